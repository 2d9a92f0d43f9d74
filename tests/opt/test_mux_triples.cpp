// 2:1 MUX triples to 4:1 mux operators, AND-OR groups to 2:1 MUXes, clones of 2:1 MUXes and the
// decomposition of mux operators, checked by the simulator against the netlist before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfg_ini.h"
#include "opt_mux.h"
#include "opt_operator.h"
#include "test_op_mux_net.h"

using namespace muxnet;

namespace {

// Builds small netlists by hand, clones each, runs mux passes on it and has the simulator compare
// the result with the clone, then looks at the structure that is left, since equal function alone
// would not show that a pass did anything. The helpers judge structure by fanout and by the node
// behind an output pin. The mux counts come after same_after_sweep, because the children of a
// replaced mux can go on feeding it, and so look live, until dead nodes are swept.
unsigned live_muxes21(const CDB_SGATE_NETLIST& nl) {
  return count_if(nl, [](CDB_SGATE_NODE* n) { return n->get_sgate_type() == CDB_SGATE_MUX_ENUM && n->has_fanout(); });
}

// The node that drives the output pin of that name.
CDB_SGATE_NODE* driver_of_pin(const CDB_SGATE_NETLIST& nl, const std::string& name) {
  // Gives null when no output pin has the name; the callers use the result at once, so their pin
  // must exist. An inversion on the pin is not reported: the same node comes back for y and for
  // ~y.
  for (CDB_SGATE_NODE* n : nl.get_nodes()) {
    CDB_SGATE_IO* io = n->cast_to_io();
    if (io && io->get_io_type() == CDB_IO_OUTPUT && n->get_name() == name)
      return n->get_input_term(0)->get_source()->get_my_node();
  }
  return nullptr;
}

}  // namespace

// A head over two child MUXes; each case bends one condition of the triple.
TEST(MuxTriples, HeadsOverTwoChildMuxesBecome41Muxes) {
  struct CASE {
    const char* what;
    bool d0_sel_inv, d1_sel_inv, head_d0_inv, head_d1_inv, same_child, extra_reader, other_select, thru;
    unsigned quads;  // live 4:1 mux operators afterwards
  } cases[] = {
      {"plain triple", false, false, false, false, false, false, false, false, 1},
      {"children selects of opposite polarity", false, true, false, false, false, false, false, false, 1},
      {"both children selects inverted", true, true, false, false, false, false, false, false, 1},
      {"head d0 inverted", false, false, true, false, false, false, false, false, 1},
      {"head d0 and d1 inverted", true, false, true, true, false, false, false, false, 1},
      {"one child on both data, no thru-fanout", false, false, false, false, true, false, false, false, 0},
      {"one child on both data, thru-fanout", false, false, false, false, true, false, false, true, 1},
      {"child with another reader", false, false, false, false, false, true, false, false, 0},
      {"child with another reader, thru-fanout", false, false, false, false, false, true, false, true, 1},
      {"children on different selects", false, false, false, false, false, false, true, false, 0},
  };
  for (const CASE& c : cases) {
    cfg_set_value("rtl_21mux_thru_fanout", c.thru ? "on" : "off");
    NB nb;
    S s = nb.in("s"), t = nb.in("t"), u = nb.in("u");
    S a = nb.in("a"), b = nb.in("b"), x = nb.in("x"), y = nb.in("y");
    S c0 = nb.mux21(c.d0_sel_inv ? ~t : t, a, b);
    S c1 = c.same_child ? c0 : nb.mux21(c.d1_sel_inv ? ~t : (c.other_select ? u : t), x, y);
    nb.out("o", nb.mux21(s, c.head_d0_inv ? ~c0 : c0, c.head_d1_inv ? ~c1 : c1));
    if (c.extra_reader) nb.out("r", c1);
    auto before = clone_netlist(*nb.nl);
    opt_merge_21mux_triples(nb.nl.get());
    ASSERT_TRUE(same_after_sweep(*before, nb.nl.get())) << c.what;
    EXPECT_EQ(count_live_mux_ops(*nb.nl), c.quads) << c.what;
    if (c.quads) {
      CDB_SGATE_NODE* quad = driver_of_pin(*nb.nl, "o");
      ASSERT_TRUE(is_mux_op(quad)) << c.what;
      // select 0 comes from the d0 child, whose select took the d1 child's polarity
      CDB_SGATE_ITERM* sel0 = quad->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(0);
      // With t on the d0 child and ~t on the d1 child, select 0 becomes ~t. The d0 child gave a at
      // t = 0, so a now belongs where select 0 is 1.
      EXPECT_EQ(sel0->is_inverted(), c.d1_sel_inv) << c.what;
    }
  }
}

// s.x + !s.y in every arrangement of the ANDs and their inputs is s ? x : y.
TEST(MuxTriples, AndOrGroupsInAnyOrderBecomeMuxes) {
  // Bits 0 and 1 of code swap the inputs of the two ANDs, bit 2 those of the OR: code 5 is x.s and
  // !s.y, with the second AND first.
  for (unsigned code = 0; code < 8; ++code) {
    NB nb;
    S s = nb.in("s"), x = nb.in("x"), y = nb.in("y");
    std::vector<S> one = {s, x}, two = {~s, y};
    if (code & 1) std::swap(one[0], one[1]);
    if (code & 2) std::swap(two[0], two[1]);
    S p = nb.comb(CDB_COMB_AND, one), q = nb.comb(CDB_COMB_AND, two);
    nb.out("o", (code & 4) ? nb.comb(CDB_COMB_OR, {q, p}) : nb.comb(CDB_COMB_OR, {p, q}));
    auto before = clone_netlist(*nb.nl);
    EXPECT_TRUE(opt_convert_and_or_groups_to_21mux(nb.nl.get(), true)) << code;
    ASSERT_TRUE(same_after_sweep(*before, nb.nl.get())) << code;
    CDB_SGATE_NODE* mux = driver_of_pin(*nb.nl, "o");
    ASSERT_EQ(mux->get_sgate_type(), CDB_SGATE_MUX_ENUM) << code;
    CDB_SGATE_ITERM* sel = mux->get_input_term(CDB_MUX_SEL);
    EXPECT_EQ(sel->get_source(), s.o) << code;
    // ~s with x and y exchanged would compute the same and pass the simulator, so select and data
    // are checked here: the AND with the plain s must give D1.
    EXPECT_FALSE(sel->is_inverted()) << code;
    EXPECT_EQ(mux->get_input_term(CDB_MUX_D1)->get_source(), x.o) << code;
    EXPECT_EQ(mux->get_input_term(CDB_MUX_D0)->get_source(), y.o) << code;
  }
}

TEST(MuxTriples, AndOrGroupsThatAreNoMuxOrAreSharedStay) {
  struct CASE {
    const char* what;
    int form;  // 0 AND(OR, OR) sharing s; 1 ANDs without a complementary pair; 2 an AND read elsewhere
    bool allow_fanout;
    unsigned muxes;
  } cases[] = {
      {"AND of ORs sharing an input", 0, true, 1},
      {"no complementary pair", 1, true, 0},
      {"shared AND, fanout allowed", 2, true, 1},
      {"shared AND, no_fanout", 2, false, 0},
  };
  for (const CASE& c : cases) {
    NB nb;
    S s = nb.in("s"), x = nb.in("x"), y = nb.in("y");
    if (c.form == 0) {
      // (s + x).(!s + y) is a mux too: s = 1 leaves y and s = 0 leaves x.
      nb.out("o", nb.comb(CDB_COMB_AND, {nb.comb(CDB_COMB_OR, {s, x}), nb.comb(CDB_COMB_OR, {~s, y})}));
    } else if (c.form == 1) {
      nb.out("o", nb.comb(CDB_COMB_OR, {nb.comb(CDB_COMB_AND, {s, x}), nb.comb(CDB_COMB_AND, {s, y})}));
    } else {
      // The OR and the pin r both read p. A mux can replace the OR, but the AND has to stay for r,
      // so the group is left alone when fanout is not allowed.
      S p = nb.comb(CDB_COMB_AND, {s, x});
      nb.out("o", nb.comb(CDB_COMB_OR, {p, nb.comb(CDB_COMB_AND, {~s, y})}));
      nb.out("r", p);
    }
    auto before = clone_netlist(*nb.nl);
    EXPECT_EQ(opt_convert_and_or_groups_to_21mux(nb.nl.get(), c.allow_fanout), c.muxes > 0) << c.what;
    ASSERT_TRUE(same_after_sweep(*before, nb.nl.get())) << c.what;
    EXPECT_EQ(live_muxes21(*nb.nl), c.muxes) << c.what;
  }
}

TEST(MuxTriples, MuxOperatorsDecomposeIntoTreesOf21Muxes) {
  for (unsigned sw = 1; sw <= 5; ++sw) {
    NB nb;
    std::vector<S> sels, dats;
    for (unsigned i = 0; i < sw; ++i) sels.push_back(nb.in(numbered("s", i)));
    // Every third data input is inverted, so the tree must carry each inversion to the right leaf.
    for (unsigned i = 0; i < (1u << sw); ++i) dats.push_back(i % 3 == 0 ? ~nb.in(numbered("d", i)) : nb.in(numbered("d", i)));
    CDB_SGATE_OPERATOR* op = nb.muxop(sels, dats);
    op->set_instance_name("top|m");
    op->get_single_oterm()->set_instance_name("top|m_out");
    nb.out("o", out_of(op));
    auto before = clone_netlist(*nb.nl);
    opt_decompose_mux_op(nb.nl.get(), op);
    ASSERT_TRUE(same_after_sweep(*before, nb.nl.get(), SIM_EQUIV_OPTIONS())) << sw;
    // Each 2:1 MUX joins two values into one, so 8 data take 4 + 2 + 1 = 7. The count is exact
    // because the data are distinct pins, with nothing to fold.
    EXPECT_EQ(live_muxes21(*nb.nl), (1u << sw) - 1) << sw;
    EXPECT_EQ(count_live_mux_ops(*nb.nl), 0u) << sw;
    CDB_SGATE_NODE* root = driver_of_pin(*nb.nl, "o");
    ASSERT_EQ(root->get_sgate_type(), CDB_SGATE_MUX_ENUM);
    // The last mux of the tree takes the operator's place, so it must carry on the names of both
    // the node and its output.
    EXPECT_EQ(root->get_string_hpath(), "top|m") << sw;
    EXPECT_EQ(root->get_single_oterm()->get_string_hpath(), "top|m_out") << sw;
  }
  MUX_NET one = build_mux({{}, {2}});
  EXPECT_EQ(internal_error_of([&] { opt_decompose_mux_op(one.nl.get(), one.mux); }), "Weird mux, can't be decomposed.");
}

TEST(MuxTriples, CloneDrivesTheGivenFanoutAlone) {
  NB nb;
  S s = nb.in("s"), a = nb.in("a"), b = nb.in("b");
  CDB_SGATE_NODE* m = nullptr;
  S y = nb.mux21(~s, a, ~b, &m);
  nb.out("o1", y);
  nb.out("o2", ~y);
  auto before = clone_netlist(*nb.nl);
  CDB_SGATE_ITERM* second = m->get_single_oterm()->get_fanout_vector()[1];
  CDB_SGATE_NODE* clone = opt_clone_21mux_for_fanout(second, nb.nl.get());
  EXPECT_EQ(second->get_source(), clone->get_single_oterm());
  EXPECT_TRUE(m->get_single_oterm()->has_fanout_exactly(1));
  ASSERT_TRUE(same_after_sweep(*before, nb.nl.get()));
  // The clone now drives this reader and no other, and the pass demands more than one fanout, so a
  // second call on the same reader ends in an internal error.
  EXPECT_EQ(internal_error_of([&] { opt_clone_21mux_for_fanout(second, nb.nl.get()); }),
            "old_oterm->has_fanout_greater_than (1)");
}

// Buses of the widths real RTL uses: every bit a triple and an AND-OR group, all converted.
TEST(MuxTriples, BusesOfTriplesAndAndOrGroupsConvertEveryBit) {
  // Besides a single bit, the widths lie just below, at and just above 32 and 64, where code that
  // packs bits into words is most likely to slip.
  for (unsigned width : {1u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    NB nb;
    S s = nb.in("s"), t = nb.in("t"), u = nb.in("u");
    for (unsigned i = 0; i < width; ++i) {
      S a = nb.in(numbered("a", i)), b = nb.in(numbered("b", i));
      // The children read t and ~t, so every bit needs its select polarities evened out before the
      // merge.
      S c0 = nb.mux21(t, a, ~b), c1 = nb.mux21(~t, b, a);
      nb.out(numbered("m", i), nb.mux21(s, c0, c1));
      S p = nb.comb(CDB_COMB_AND, {u, a}), q = nb.comb(CDB_COMB_AND, {b, ~u});
      nb.out(numbered("g", i), nb.comb(CDB_COMB_OR, {i % 2 ? q : p, i % 2 ? p : q}));
    }
    auto before = clone_netlist(*nb.nl);
    opt_merge_21mux_triples(nb.nl.get());
    EXPECT_TRUE(opt_convert_and_or_groups_to_21mux(nb.nl.get(), false)) << width;
    SIM_EQUIV_OPTIONS o;
    o.m_min_vectors = 1024;
    ASSERT_TRUE(same_after_sweep(*before, nb.nl.get(), o)) << width;
    EXPECT_EQ(count_live_mux_ops(*nb.nl), width) << width;
    // Each triple's three MUXES went into one operator and each AND-OR group left one MUX, so 64
    // bits give 64 of both; a triple left unmerged would add 3 here.
    EXPECT_EQ(live_muxes21(*nb.nl), width) << width;
  }
}
