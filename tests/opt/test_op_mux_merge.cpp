// Mux merging: 2:1 MUXes absorbed into mux operators and mux trees flattened, checked by the
// simulator against the netlist before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfg_ini.h"
#include "opt_op_mux.h"
#include "opt_operator.h"
#include "test_op_mux_net.h"

using namespace muxnet;

namespace {

// An ADD operator of two buses; its output bits.
std::vector<S> add(NB& nb, const std::vector<S>& a, const std::vector<S>& b) {
  auto* op = new CDB_SGATE_OPERATOR("add", CDB_OPER_ADDITION);
  nb.nl->add_node(op);
  for (unsigned i = 0; i < a.size(); ++i) connect(op->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i), a[i]);
  for (unsigned i = 0; i < b.size(); ++i) connect(op->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i), b[i]);
  std::vector<S> o;
  for (unsigned i = 0; i < a.size(); ++i) o.push_back(S{op->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i)});
  return o;
}

std::vector<S> pins(NB& nb, const char* stem, unsigned n) {
  std::vector<S> v;
  for (unsigned i = 0; i < n; ++i) v.push_back(nb.in(numbered(stem, i)));
  return v;
}

CDB_SGATE_OPERATOR* only_live_mux_op(const CDB_SGATE_NETLIST& nl) {
  for (CDB_SGATE_NODE* n : nl.get_nodes())
    if (is_mux_op(n) && n->has_fanout()) return n->cast_to_operator();
  return nullptr;
}

SIM_EQUIV_OPTIONS sequential_options() {
  SIM_EQUIV_OPTIONS o;
  o.m_cycles = 24;
  o.m_min_vectors = 2048;
  return o;
}

}  // namespace

// A 2:1 MUX over two 4:1 muxes with the same selects is one 8:1 mux; selects that differ stop it.
TEST(MuxMerge, PairsWithTheSameSelectsBecomeOneWiderMux) {
  for (int same : {1, 0}) {
    NB nb;
    std::vector<S> s = pins(nb, "s", 3), d = pins(nb, "d", 8);
    S a = out_of(nb.muxop({s[0], s[1]}, {d[0], d[1], ~d[2], d[3]}));
    S b = out_of(nb.muxop({s[0], same ? s[1] : ~s[1]}, {d[4], d[5], d[6], ~d[7]}));
    nb.out("o", ~nb.mux21(s[2], a, b));
    auto before = clone_netlist(*nb.nl);
    RTL_OPERATOR op;
    EXPECT_EQ(op.merge_mux_pair_into_mux(nb.nl.get()), same);
    ASSERT_TRUE(same_after_sweep(*before, nb.nl.get())) << same;
    if (!same) continue;
    CDB_SGATE_OPERATOR* m = only_live_mux_op(*nb.nl);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(mux_data_width(m), 8u);
    EXPECT_EQ(m->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(2)->get_source(), s[2].o);
    EXPECT_EQ(m->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(4)->get_source(), d[4].o);
  }
}

// A 2:1 MUX between a mux and one of the mux's own data signals grows the mux by a select.
TEST(MuxMerge, FanoutSideMuxesAreAbsorbedWhereTheyMay) {
  struct CASE {
    const char* what;
    int form;  // 0 other input is a data signal of the mux; 1 it is not; 2 mux on input 1, input 0
               // shared; 3 top select from an adder; 4 other input from a register; 5 tied other
    bool no_absorb;  // rtl_no_21_mux_absorb
    int absorbed;
  } cases[] = {
      {"other input is data of the mux", 0, false, 1}, {"other input feeds the mux nowhere", 1, false, 0},
      {"exchanged inputs, inverted top select", 2, false, 1}, {"top select from an adder", 3, false, 0},
      {"other input from a register", 4, false, 0},    {"tied other input", 5, false, 1},
      {"switched off by ini", 0, true, 0},
  };
  for (const CASE& c : cases) {
    cfg_set_value("rtl_no_21_mux_absorb", c.no_absorb ? "on" : "off");
    NB nb;
    std::vector<S> s = pins(nb, "s", 3), d = pins(nb, "d", 4);
    S clk = nb.in("clk");
    S x = c.form == 4 ? nb.dff(d[1], clk) : d[1];
    std::vector<S> sels = {s[0], s[1]};
    if (c.form == 3) {
      std::vector<S> sum = add(nb, {s[0], s[1]}, {VCC, GND});
      sels = {sum[0], sum[1]};
    }
    S mux = out_of(nb.muxop(sels, {d[0], x, d[2], d[3]}));
    S other = x;
    if (c.form == 1) other = nb.in("z");
    if (c.form == 5) other = VCC;
    S y = c.form == 2 ? nb.mux21(s[2], other, mux) : nb.mux21(s[2], mux, other);
    nb.out("o", y);
    auto before = clone_netlist(*nb.nl);
    RTL_OPERATOR op;
    EXPECT_EQ(op.absorb_21muxes(nb.nl.get()), c.absorbed) << c.what;
    ASSERT_TRUE(same_after_sweep(*before, nb.nl.get(), c.form == 4 ? sequential_options() : exhaustive_options()))
        << c.what;
    if (c.absorbed == 0) continue;
    CDB_SGATE_OPERATOR* m = only_live_mux_op(*nb.nl);
    ASSERT_NE(m, nullptr) << c.what;
    EXPECT_EQ(mux_data_width(m), 8u) << c.what;
    CDB_SGATE_ITERM* top = m->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(2);
    EXPECT_EQ(top->get_source(), s[2].o) << c.what;
    EXPECT_EQ(top->is_inverted(), c.form == 2) << c.what;
  }
}

// A mux whose data all come from child muxes with common selects is flattened; the absorption
// counts a flattening even when no 2:1 MUX was absorbed.
TEST(MuxMerge, ChildMuxesWithCommonSelectsAreFlattened) {
  struct CASE {
    const char* what;
    unsigned child_sw, parent_sw;
    bool same_selects;
    unsigned width;  // data width of the live mux afterwards (0: several muxes stay)
  } cases[] = {
      {"2:1 of two 2:1 muxes", 1, 1, true, 4},
      {"4:1 of four 4:1 muxes", 2, 2, true, 16},
      {"2:1 of two 8:1 muxes", 3, 1, true, 16},
      {"children on different selects", 1, 1, false, 0},
  };
  for (const CASE& c : cases) {
    NB nb;
    std::vector<S> cs = pins(nb, "c", c.child_sw), ps = pins(nb, "p", c.parent_sw);
    std::vector<S> d = pins(nb, "d", 1u << (c.child_sw + c.parent_sw));
    std::vector<S> kids;
    for (unsigned k = 0; k < (1u << c.parent_sw); ++k) {
      std::vector<S> sels = cs, dats;
      if (!c.same_selects && k == 1) sels[0] = ~sels[0];
      for (unsigned i = 0; i < (1u << c.child_sw); ++i) {
        const unsigned j = (k << c.child_sw) + i;
        dats.push_back(j % 5 == 0 ? ~d[j] : d[j]);
      }
      kids.push_back(out_of(nb.muxop(sels, dats)));
    }
    nb.out("o", out_of(nb.muxop(ps, kids)));
    auto before = clone_netlist(*nb.nl);
    RTL_OPERATOR op;
    const int n = op.absorb_21muxes(nb.nl.get());
    ASSERT_TRUE(same_after_sweep(*before, nb.nl.get())) << c.what;
    if (c.width == 0) {
      EXPECT_EQ(n, 0) << c.what;
      EXPECT_EQ(count_live_mux_ops(*nb.nl), (1u << c.parent_sw) + 1) << c.what;
      continue;
    }
    EXPECT_GE(n, 1) << c.what;
    EXPECT_EQ(count_live_mux_ops(*nb.nl), 1u) << c.what;
    EXPECT_EQ(mux_data_width(only_live_mux_op(*nb.nl)), c.width) << c.what;
  }
}

// Random trees of mux operators and 2:1 MUXes over shared selects keep their function.
TEST(MuxMerge, RandomMuxTreesKeepTheirFunction) {
  std::mt19937 rng(2201);
  for (int k = 0; k < 150; ++k) {
    NB nb;
    std::vector<S> s = pins(nb, "s", 4), d = pins(nb, "d", 6);
    auto pick = [&]() { S v = d[rng() % d.size()]; return rng() % 4 == 0 ? ~v : v; };
    std::vector<S> level;
    for (unsigned i = 0; i < 4; ++i) {
      const unsigned sw = 1 + rng() % 2;
      std::vector<S> sels, dats;
      for (unsigned j = 0; j < sw; ++j) sels.push_back(s[(j + (rng() % 3 == 0)) % 4]);
      for (unsigned j = 0; j < (1u << sw); ++j) dats.push_back(pick());
      level.push_back(out_of(nb.muxop(sels, dats)));
    }
    S y1 = nb.mux21(s[2 + rng() % 2], level[0], rng() % 2 ? level[1] : pick());
    S y2 = nb.mux21(s[3], rng() % 2 ? level[2] : d[0], level[3]);
    nb.out("o1", y1);
    nb.out("o2", y2);
    if (rng() % 3 == 0) nb.out("o3", level[1]);
    auto before = clone_netlist(*nb.nl);
    RTL_OPERATOR op;
    op.absorb_21muxes(nb.nl.get());
    ASSERT_TRUE(same_after_sweep(*before, nb.nl.get())) << k;
  }
}
