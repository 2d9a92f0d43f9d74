// 2:1 MUX restructuring: common data pushed up, muxes of muxes merged, comb pairs pushed behind
// the MUX. Every rewrite is checked by the simulator against the netlist before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "opt_mux.h"
#include "test_op_mux_net.h"

using namespace muxnet;

namespace {

unsigned live(const CDB_SGATE_NETLIST& nl, CDB_SGATE_TYPE t) {
  return count_if(nl, [t](CDB_SGATE_NODE* n) { return n->get_sgate_type() == t && n->has_fanout(); });
}

// Random trees of 2:1 MUXes and two-input gates over a few pins, so that common data occurs at
// several depths; some nodes have several readers.
std::unique_ptr<CDB_SGATE_NETLIST> random_mux_tree(std::mt19937& rng, unsigned gates) {
  NB nb;
  std::vector<S> pool;
  for (unsigned i = 0; i < 5; ++i) pool.push_back(nb.in(numbered("p", i)));
  auto pick = [&](bool allow_const) {
    unsigned r = rng() % 100;
    if (allow_const && r < 8) return (r & 1) ? VCC : GND;
    S s = pool[rng() % pool.size()];
    return (rng() % 5 == 0) ? ~s : s;
  };
  for (unsigned k = 0; k < gates; ++k) {
    unsigned r = rng() % 10;
    if (r < 7) {
      pool.push_back(nb.mux21(pick(true), pick(true), pick(true)));
    } else {
      CDB_COMB_TYPE t = static_cast<CDB_COMB_TYPE>(rng() % 3);
      pool.push_back(nb.comb(t, {pick(false), pick(false)}));
    }
  }
  for (unsigned k = 5; k < pool.size(); ++k)
    if (rng() % 3 == 0 || k + 1 == pool.size()) nb.out(numbered("y", k), pool[k]);
  return std::move(nb.nl);
}

}  // namespace

TEST(MuxRestructure, RandomTreesKeepTheirFunction) {
  std::mt19937 rng(2024);
  for (int k = 0; k < 150; ++k) {
    for (int pass = 0; pass < 3; ++pass) {
      auto nl = random_mux_tree(rng, 6 + k % 20);
      auto before = clone_netlist(*nl);
      if (pass == 0) opt_push_up_mux_common_data(nl.get());
      if (pass == 1) opt_push_comb_pair_through_mux(nl.get());
      if (pass == 2) {
        OPT_MUX_XFORM x{};
        x.merge_mux_of_muxes(nullptr, nl.get());
      }
      ASSERT_TRUE(same_after_sweep(*before, nl.get())) << "tree " << k << " pass " << pass;
    }
  }
}

// On netlists of hundreds of MUXes (the walk fetches the MUXes ahead of it), many of them fed by
// gate pairs that share an input, the pass tests the same MUXes as a plain walk of the list and
// keeps the function.
TEST(MuxRestructure, CombPairPushOnLargeNetlistsMatchesAPlainWalk) {
  std::mt19937 rng(77);
  for (unsigned muxes : {20u, 300u, 900u}) {
    NB nb;
    std::vector<S> pool;
    for (unsigned i = 0; i < 6; ++i) pool.push_back(nb.in(numbered("p", i)));
    auto pick = [&] {
      S x = pool[pool.size() - 1 - rng() % std::min<size_t>(pool.size(), 24)];
      return rng() % 5 == 0 ? ~x : x;
    };
    for (unsigned k = 0; k < muxes; ++k) {
      const CDB_COMB_TYPE t = static_cast<CDB_COMB_TYPE>(rng() % 3);
      const S a = pick();
      const S d0 = nb.comb(t, {a, pick()});
      const S d1 = rng() % 3 ? nb.comb(t, {pick(), rng() % 2 ? a : pick()}) : pick();
      pool.push_back(nb.mux21(pick(), d0, d1));
      if (rng() % 4 == 0) nb.out(numbered("y", k), pool.back());
    }
    nb.out("last", pool.back());
    auto before = clone_netlist(*nb.nl);
    auto plain = clone_netlist(*nb.nl);
    int expected = 0;
    for (auto it = plain->begin_node_list(); it != plain->end_node_list();) {
      CDB_SGATE_NODE* node = *it++;
      if (node->get_sgate_type() == CDB_SGATE_MUX_ENUM && node->has_fanout() &&
          opt_push_comb_pair_at_mux(node, plain.get()))
        ++expected;
    }
    const int count = opt_push_comb_pair_through_mux(nb.nl.get());
    EXPECT_EQ(count, expected) << muxes;
    EXPECT_GT(count, static_cast<int>(muxes / 10)) << muxes;
    ASSERT_TRUE(same_after_sweep(*before, nb.nl.get())) << muxes;
  }
}

TEST(MuxRestructure, CommonDataOfOneChild) {
  NB nb;
  S s1 = nb.in("s1"), s2 = nb.in("s2"), x = nb.in("x"), y = nb.in("y");
  CDB_SGATE_NODE* head = nullptr;
  nb.out("o", nb.mux21(s1, x, nb.mux21(s2, x, y), &head));
  auto before = clone_netlist(*nb.nl);
  EXPECT_TRUE(opt_push_up_common_data_at_mux(head, nb.nl.get()));
  CDB_SGATE_NODE* sel = head->get_input_term(CDB_MUX_SEL)->get_source()->get_my_node();
  EXPECT_EQ(sel->get_sgate_type(), CDB_SGATE_COMB_ENUM);
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
}

TEST(MuxRestructure, CommonDataOfTwoChildren) {
  // s ? (t ? y : x) : (u ? x : z)
  NB nb;
  S s = nb.in("s"), t = nb.in("t"), u = nb.in("u"), x = nb.in("x"), y = nb.in("y"), z = nb.in("z");
  CDB_SGATE_NODE* head = nullptr;
  nb.out("o", nb.mux21(s, nb.mux21(u, z, x), nb.mux21(t, x, y), &head));
  auto before = clone_netlist(*nb.nl);
  EXPECT_TRUE(opt_push_up_common_data_at_mux(head, nb.nl.get()));
  EXPECT_FALSE(head->has_fanout());
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
  // tied common data reads the same constant
  NB nc;
  S s2 = nc.in("s"), t2 = nc.in("t"), u2 = nc.in("u"), y2 = nc.in("y"), z2 = nc.in("z");
  CDB_SGATE_NODE* h2 = nullptr;
  nc.out("o", nc.mux21(s2, nc.mux21(u2, VCC, z2), nc.mux21(t2, VCC, y2), &h2));
  auto before2 = clone_netlist(*nc.nl);
  EXPECT_TRUE(opt_push_up_common_data_at_mux(h2, nc.nl.get()));
  EXPECT_TRUE(same_after_sweep(*before2, nc.nl.get()));
}

TEST(MuxRestructure, PushUpBudgetIsThreeGatesPerRewrite) {
  // five gates: one child and four heads that could all be rewritten
  NB nb;
  S t = nb.in("t"), x = nb.in("x"), y = nb.in("y");
  S child = nb.mux21(t, x, y);
  for (unsigned i = 0; i < 4; ++i) nb.out(numbered("o", i), nb.mux21(nb.in(numbered("s", i)), x, child));
  ASSERT_EQ(nb.nl->get_gate_count(), 5u);
  auto before = clone_netlist(*nb.nl);
  EXPECT_EQ(opt_push_up_mux_common_data(nb.nl.get()), 2);
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
}

TEST(MuxRestructure, MuxOfMuxesMerges) {
  // H = s ? (t ? c : a) : (t ? b : a)
  NB nb;
  S s = nb.in("s"), t = nb.in("t"), a = nb.in("a"), b = nb.in("b"), c = nb.in("c");
  nb.out("o", nb.mux21(s, nb.mux21(t, a, b), nb.mux21(t, a, c)));
  auto before = clone_netlist(*nb.nl);
  OPT_MUX_XFORM x{};
  x.merge_mux_of_muxes(nullptr, nb.nl.get());
  EXPECT_EQ(x.m_num_merged_21mux_inputs, 1u);
  // The merged child is gone from the netlist before any sweep.
  EXPECT_EQ(nb.nl->get_gate_count(), 2u);
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
  EXPECT_EQ(live(*nb.nl, CDB_SGATE_MUX_ENUM), 2u);
  // children differing in two inputs stay
  NB nd;
  S s2 = nd.in("s"), t2 = nd.in("t"), a2 = nd.in("a"), b2 = nd.in("b"), c2 = nd.in("c"), e2 = nd.in("e");
  nd.out("o", nd.mux21(s2, nd.mux21(t2, a2, b2), nd.mux21(t2, e2, c2)));
  OPT_MUX_XFORM y{};
  y.merge_mux_of_muxes(nullptr, nd.nl.get());
  EXPECT_EQ(y.m_num_merged_21mux_inputs, 0u);
}

TEST(MuxRestructure, CombPairsMoveBehindTheMux) {
  struct CASE {
    CDB_COMB_TYPE t0, t1;
    bool inv_x0;  // the d0 gate reads !x
  } cases[] = {
      {CDB_COMB_AND, CDB_COMB_AND, false},
      {CDB_COMB_OR, CDB_COMB_OR, false},
      {CDB_COMB_XOR, CDB_COMB_XOR, true},
      {CDB_COMB_XOR, CDB_COMB_XOR, false},
  };
  for (const CASE& c : cases) {
    NB nb;
    S s = nb.in("s"), x = nb.in("x"), y = nb.in("y"), z = nb.in("z");
    CDB_SGATE_NODE* m = nullptr;
    nb.out("o", nb.mux21(s, nb.comb(c.t0, {c.inv_x0 ? ~x : x, y}), nb.comb(c.t1, {x, z}), &m));
    auto before = clone_netlist(*nb.nl);
    EXPECT_TRUE(opt_push_comb_pair_at_mux(m, nb.nl.get()));
    EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
  }
  // AND against OR with opposite data polarity: De Morgan makes them one type
  NB nb;
  S s = nb.in("s"), x = nb.in("x"), y = nb.in("y"), z = nb.in("z");
  CDB_SGATE_NODE* m = nullptr;
  nb.out("o", nb.mux21(s, ~nb.comb(CDB_COMB_AND, {x, y}), nb.comb(CDB_COMB_OR, {~x, z}), &m));
  auto before = clone_netlist(*nb.nl);
  EXPECT_TRUE(opt_push_comb_pair_at_mux(m, nb.nl.get()));
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
}
