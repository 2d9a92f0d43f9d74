// The mux sweep and its single-mux rules, checked by the simulator against the netlist before.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gw_debug_capture.h"
#include "msg_service.h"
#include "opt_op_mux.h"
#include "opt_operator.h"
#include "test_op_mux_net.h"

using namespace muxnet;

namespace {

// Random and hand-made mux netlists go through the sweep, or through one of its rules called
// directly, and most of them are then compared with a clone. The clone has to be taken first
// because the sweep rewrites its netlist in place. Small signed numbers describe the muxes, so
// that a case and its expected gates fit on one line. The random netlists look for broken
// functions, the tables pin down the resulting gates, and the self-selecting loop is judged by
// structure and posted messages instead of by simulation.
unsigned count_type(const CDB_SGATE_NETLIST& nl, CDB_SGATE_TYPE t) {
  return count_if(nl, [t](CDB_SGATE_NODE* n) { return n->get_sgate_type() == t && n->has_fanout(); });
}

// A netlist of several muxes and 2:1 MUXes sharing pins, some feeding each other.
std::unique_ptr<CDB_SGATE_NETLIST> random_mux_netlist(std::mt19937& rng, unsigned sw_max) {
  NB nb;
  std::vector<S> pool;
  for (unsigned i = 0; i < 6; ++i) pool.push_back(nb.in(numbered("p", i)));
  // Draws one signal: 6% GND, 6% VCC, otherwise a pool entry, which is inverted in a quarter of
  // the cases.
  auto pick = [&]() {
    unsigned r = rng() % 100;
    if (r < 12) return (r & 1) ? VCC : GND;
    S s = pool[rng() % pool.size()];
    return (rng() % 4 == 0) ? ~s : s;
  };
  // A new output joins the pool only after its gate is built, so a gate can read earlier gates but
  // not later ones, and no loop arises.
  for (unsigned k = 0; k < 6; ++k) {
    if (rng() % 3 == 0) {
      pool.push_back(nb.mux21(pick(), pick(), pick()));
    } else {
      unsigned sw = 1 + rng() % sw_max;
      std::vector<S> sels, dats;
      for (unsigned i = 0; i < sw; ++i) sels.push_back(pick());
      for (unsigned i = 0; i < (1u << sw); ++i) dats.push_back(pick());
      pool.push_back(out_of(nb.muxop(sels, dats)));
    }
  }
  // Pool entries 0 to 5 are the input pins. The six gate outputs behind them get a pin each, so a
  // wrong inner mux shows even if no other gate reads it.
  for (unsigned k = 6; k < pool.size(); ++k) nb.out(numbered("y", k), pool[k]);
  return std::move(nb.nl);
}

}  // namespace

TEST(MuxSweep, RandomMuxNetlistsKeepTheirFunction) {
  std::mt19937 rng(7);
  for (int k = 0; k < 120; ++k) {
    // Netlists 0 to 99 have muxes of up to 4 selects, the last 20 of up to 6, which means 64 data
    // inputs.
    auto nl = random_mux_netlist(rng, k < 100 ? 4 : 6);
    auto before = clone_netlist(*nl);
    RTL_OPERATOR op;
    op.mux_sweep(nl.get());
    ASSERT_TRUE(same_after_sweep(*before, nl.get())) << "netlist " << k;
  }
}

// One mux per case; the sweep must keep the function and leave the expected gates.
TEST(MuxSweep, RulesGiveTheirForms) {
  struct CASE {
    const char* what;
    // Selects first, then data; select i weighs 2^i in the data index. With selects {2, 1}, select
    // 1 is VCC, so the index is 2 or 3 and data codes 5 and 6 remain. In {5, 6, 5, 6, 7, 8, 7, 8}
    // data j and j + 2 agree, so select 1 has no effect.
    MUX_CODES codes;
    unsigned mux_ops, muxes21, luts, xors;  // live gates afterwards
  } cases[] = {
      {"uniform data is a wire", {{2, 3}, {4, 4, 4, 4}}, 0, 0, 0, 0},
      {"select 1 VCC keeps data 2, 3", {{2, 1}, {3, 4, 5, 6}}, 0, 1, 0, 0},
      {"a useless select", {{2, 3, 4}, {5, 6, 5, 6, 7, 8, 7, 8}}, 1, 0, 0, 0},
      {"2:1 operator to a MUX", {{2}, {3, 4}}, 0, 1, 0, 0},
      {"complementary 2:1 data is an XOR", {{2}, {3, -3}}, 0, 0, 0, 1},
      {"d0 = d3, d1 = d2 splits by XOR", {{2, 3}, {4, 5, 5, 4}}, 0, 3, 0, 1},
      {"inverted selects are absorbed", {{-2, -3}, {4, 5, 6, 7}}, 1, 0, 0, 0},
      {"two-valued 16:1 is a LUT and a MUX", {{2, 3, 4, 5}, {6, 7, 7, 6, 6, 6, 7, 6, 7, 7, 6, 6, 7, 6, 6, 6}}, 0, 1, 1, 0},
      {"three-valued 16:1 stays", {{2, 3, 4, 5}, {6, 7, 8, 6, 6, 6, 7, 6, 7, 7, 6, 6, 7, 6, 6, 6}}, 1, 0, 0, 0},
  };
  for (const CASE& c : cases) {
    MUX_NET net = build_mux(c.codes);
    auto before = clone_netlist(*net.nl);
    RTL_OPERATOR op;
    op.mux_sweep(net.nl.get());
    EXPECT_TRUE(same_after_sweep(*before, net.nl.get())) << c.what;
    EXPECT_EQ(count_live_mux_ops(*net.nl), c.mux_ops) << c.what;
    EXPECT_EQ(count_type(*net.nl, CDB_SGATE_MUX_ENUM), c.muxes21) << c.what;
    EXPECT_EQ(count_type(*net.nl, CDB_SGATE_LUT_ENUM), c.luts) << c.what;
    // Unlike count_type, this count takes in XOR gates without fanout too.
    EXPECT_EQ(count_if(*net.nl, [](CDB_SGATE_NODE* n) {
                return n->get_sgate_type() == CDB_SGATE_COMB_ENUM && n->cast_to_comb()->get_comb_type() == CDB_COMB_XOR;
              }),
              c.xors)
        << c.what;
  }
}

TEST(MuxSweep, TwoOneMuxesWithConstantDataBecomeGates) {
  // sel ? d1 : d0 with constants and inversions; each becomes one gate or stays
  const std::vector<std::vector<int>> cases = {
      {2, 0, 1}, {2, 1, 0}, {2, 0, 3}, {2, 3, 0}, {2, 1, 3}, {2, 3, 1}, {-2, 0, 3}, {2, -3, -4}, {-2, 3, 4},
  };
  for (const auto& c : cases) {
    NB nb;
    S p[3] = {nb.in("a"), nb.in("b"), nb.in("c")};
    auto sig = [&](int v) {
      if (v == 0) return GND;
      if (v == 1) return VCC;
      // Codes 2, 3 and 4 are pins a, b and c, and a minus sign inverts, so -3 is ~b. Code -1 must
      // not be used: it would index below the array.
      S s = p[std::abs(v) - 2];
      return v < 0 ? ~s : s;
    };
    nb.out("y", nb.mux21(sig(c[0]), sig(c[1]), sig(c[2])));
    auto before = clone_netlist(*nb.nl);
    RTL_OPERATOR op;
    op.mux_sweep(nb.nl.get());
    EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
  }
}

TEST(MuxSweep, PassesAreBounded) {
  MUX_NET net = build_mux({{2, 3}, {4, 5, 6, 7}});
  RTL_OPERATOR op;
  op.m_verbose = 1;
  GW_DEBUG_CAPTURE log;
  op.mux_sweep(net.nl.get());
  // Four different data signals on two plain selects leave nothing to rewrite, so the first pass
  // is also the last.
  EXPECT_EQ(log.count_prefix("MUX sweep starting pass"), 1u);
  EXPECT_EQ(log.count_prefix("MUX sweep exiting 1 - "), 1u);
  std::mt19937 rng(3);
  for (int k = 0; k < 20; ++k) {
    auto nl = random_mux_netlist(rng, 4);
    // A new capture for each netlist makes the limit of 3 passes hold per sweep and not for the
    // sum of twenty.
    GW_DEBUG_CAPTURE l2;
    op.mux_sweep(nl.get());
    EXPECT_LE(l2.count_prefix("MUX sweep starting pass"), 3u);
  }
}

// A mux whose constant select chooses its own output: the loop is cut and every fanout reads
// GND, whatever the loop's polarity; the inverted loop (an oscillator) is reported.
TEST(MuxSweep, SelfSelectingMuxCollapsesToGround) {
  for (bool inverted : {false, true}) {
    NB nb;
    S a = nb.in("a"), b = nb.in("b");
    // Select 0 is VCC and select 1 is GND, so the mux reads data 1. That input stays open here,
    // because the output it has to be tied to exists only once the mux is built.
    CDB_SGATE_OPERATOR* m = nb.muxop({VCC, GND}, {a, S{}, b, a});
    CDB_SGATE_ITERM* loop = m->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(1);
    connect(loop, inverted ? ~out_of(m) : out_of(m));
    nb.out("y", out_of(m));
    nb.out("z", nb.comb(CDB_COMB_AND, {out_of(m), b}));
    // Messages posted by earlier tests or by the first round would otherwise be counted below.
    msg_clear_posted();
    RTL_OPERATOR op;
    op.mux_sweep(nb.nl.get());
    EXPECT_EQ(cdb_check_netlist(nb.nl.get()), "");
    EXPECT_EQ(count_live_mux_ops(*nb.nl), 0u);
    for (CDB_SGATE_IO* pin : nb.nl->get_output_pins())
      if (pin->get_name() == "y") {
        EXPECT_TRUE(pin->get_input_term(0)->is_gnd()) << inverted;
      }
    EXPECT_EQ(msg_count_posted(MSG_POST_WARNING), inverted ? 1u : 0u);
    if (inverted) {
      ASSERT_EQ(msg_get_posted().size(), 1u);
      EXPECT_EQ(msg_get_posted()[0].m_id, 19015u);
    }
  }
}

TEST(MuxSweep, DumbSelectLinesAlone) {
  RTL_OPERATOR op;
  // select 1 tied VCC: rebuilt over select 0 with data 2, 3; true although no line was dumb
  MUX_NET net = build_mux({{2, 1}, {3, 4, 5, 6}});
  auto before = clone_netlist(*net.nl);
  EXPECT_TRUE(op.remove_dumb_select_lines(net.mux, net.nl.get()));
  // The rule moves the readers to the rebuilt mux and leaves the old one without fanout.
  EXPECT_FALSE(net.mux->has_fanout());
  EXPECT_TRUE(same_after_sweep(*before, net.nl.get()));
  MUX_NET plain = build_mux({{2, 3}, {4, 5, 6, 7}});
  EXPECT_FALSE(op.remove_dumb_select_lines(plain.mux, plain.nl.get()));
  std::mt19937 rng(11);
  for (unsigned sw = 1; sw <= 4; ++sw)
    for (int k = 0; k < 20; ++k) {
      MUX_NET r = build_mux(random_mux_codes(rng, sw, 3));
      auto ref = clone_netlist(*r.nl);
      // The result is ignored, as random codes may or may not give the rule something to change.
      op.remove_dumb_select_lines(r.mux, r.nl.get());
      ASSERT_TRUE(same_after_sweep(*ref, r.nl.get()));
    }
}
