// MAC cells back to operators: every mode the flow builds becomes the multipliers and adders of
// its products, a two-cell mode converts as one, the result bits keep their loads, and the
// rebuilt netlist computes what the cells did (the simulator evaluates the cells by their one
// definition). Also the random trees of the flow run with a budget that converts cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cfg_ini.h"
#include "dsp_flow_fixture.h"
#include "gw_equiv.h"
#include "gw_internal_error.h"
#include "sutil_dsp.h"

using namespace dsptest;

namespace {

SIM_EQUIV_OPTIONS cycles() { return flow_cycles(48); }

unsigned count_ops(const CDB_SGATE_NETLIST* nl, unsigned kind) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* node : nl->get_nodes()) {
    CDB_SGATE_OPERATOR* op = node->cast_to_operator();
    if (op && op->get_type() == kind) ++n;
  }
  return n;
}

// A mode-0 cell with all three 9x9 products in use, its result bits on pins.
void build_mode0_cell(TREE& t, OPT_DSP_WYS_FACTORY* factory, bool is_signed) {
  CDB_SGATE_OPERATOR* src = t.nb.op(CDB_OPER_MULTIPLY, "operands");
  NB::port_in(src, CDB_OPER_PORT_TYPE_A, t.operand(27));
  NB::port_in(src, CDB_OPER_PORT_TYPE_B, t.operand(27));
  CDB_SGATE_WYSIWYG_GENERIC* cell = opt_dsp_create_mac_cell(
      factory, t.nb.nl.get(), src->get_port(CDB_OPER_PORT_TYPE_A), 26, is_signed, src->get_port(CDB_OPER_PORT_TYPE_B),
      0, 26, is_signed, nullptr, 0, -1, false, nullptr, 0, -1, false, 0, 0, nullptr, false, nullptr, false);
  cell->set_instance_name("top|mac0");
  for (unsigned k = 0; k < 54; ++k) t.nb.out("y" + std::to_string(k), S{cell->get_oterm_by_type(DB_OPORT_DATA_OUT_A, k)});
}

enum SHAPE { LONE, SUM2, DIFF2, SUM4, MODE0_CELL };

struct CONVERT_CASE {
  const char* name;
  unsigned family;
  SHAPE shape;
  unsigned wa, wb;
  bool is_signed;
  unsigned stages;
  unsigned mode;       // of the cell at sub-location 0
  int replaced;        // what the conversion answers
  unsigned mults, adds;  // operators after the conversion
};

class DspConvert : public ::testing::TestWithParam<CONVERT_CASE> {};

TEST_P(DspConvert, CellBecomesItsProducts) {
  const CONVERT_CASE& c = GetParam();
  TREE t;
  CDB_SGATE_NETLIST* nl = t.nb.nl.get();
  FLOW f(nl, c.family);
  const unsigned p = c.wa + c.wb;
  switch (c.shape) {
    case LONE: t.outs(t.regs(t.mult(c.wa, c.wb, c.is_signed), c.stages)); break;
    case SUM2:
    case DIFF2: {
      const std::vector<BITS> m = t.mults(2, c.wa, c.wb, c.is_signed, c.stages);
      t.outs(t.add(m[0], m[1], p + 2, c.is_signed, c.shape == DIFF2));
      break;
    }
    case SUM4: t.outs(t.sum(t.mults(4, c.wa, c.wb, c.is_signed), p + 3, c.is_signed)); break;
    case MODE0_CELL: build_mode0_cell(t, f.wys.m_wys_factory, c.is_signed); break;
  }
  // The arithmetic groups are read from the netlist as it now stands.
  delete f.wys.m_arith_mgr;
  f.wys.m_arith_mgr = new ALGS_ARITH_MGR(nl);
  if (c.shape != MODE0_CELL) f.wys.infer_mac_wysiwygs();
  nl->sweep();
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  CUT_MAC_UNIFIED_UTIL util;
  std::vector<CDB_SGATE_WYSIWYG_GENERIC*> first;
  for (CDB_SGATE_WYSIWYG_GENERIC* m : macs(nl))
    if (util.get_mode_sub_location(m) == 0) first.push_back(m);
  ASSERT_EQ(first.size(), 1u) << c.name;
  ASSERT_EQ(util.get_basic_mode(first[0]), c.mode) << c.name;
  const unsigned mults_before = count_ops(nl, CDB_OPER_MULTIPLY), adds_before = count_ops(nl, CDB_OPER_ADDITION);
  EXPECT_EQ(f.wys.m_wys_factory->convert_mac_to_operators(nl, first[0]), c.replaced);
  nl->sweep();
  EXPECT_TRUE(macs(nl).empty()) << c.name;
  EXPECT_EQ(count_ops(nl, CDB_OPER_MULTIPLY) - mults_before, c.mults) << c.name;
  EXPECT_EQ(count_ops(nl, CDB_OPER_ADDITION) - adds_before, c.adds) << c.name;
  EXPECT_TRUE(expect_same_function(*before, *nl, cycles())) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DspConvert,
    ::testing::Values(
        CONVERT_CASE{"f48_mode0_three_9x9", 48, MODE0_CELL, 27, 27, false, 0, 0, 1, 3, 0},
        CONVERT_CASE{"f48_mode0_three_signed_9x9", 48, MODE0_CELL, 27, 27, true, 0, 0, 1, 3, 0},
        CONVERT_CASE{"f48_lone_9x9", 48, LONE, 9, 9, true, 1, 0, 1, 1, 0},
        CONVERT_CASE{"f48_signed_10x12_mode2", 48, LONE, 10, 12, true, 0, 2, 1, 1, 0},
        CONVERT_CASE{"f48_unsigned_10x12_mode2", 48, LONE, 10, 12, false, 0, 2, 1, 1, 0},
        CONVERT_CASE{"f8_signed_19x18_mode2", 8, LONE, 19, 18, true, 0, 2, 1, 1, 0},
        CONVERT_CASE{"f48_sum_18x18_mode7", 48, SUM2, 18, 18, true, 0, 7, 1, 2, 1},
        CONVERT_CASE{"f48_difference_18x18_mode7", 48, DIFF2, 18, 18, true, 0, 7, 1, 2, 2},
        CONVERT_CASE{"f8_difference_unsigned_17x18_mode7", 8, DIFF2, 17, 18, false, 2, 7, 1, 2, 2},
        CONVERT_CASE{"f8_27x27_mode9", 8, LONE, 27, 27, true, 0, 9, 1, 1, 0},
        CONVERT_CASE{"f48_two_27x27_mode10_pair", 48, SUM2, 27, 27, true, 0, 10, 2, 2, 1},
        CONVERT_CASE{"f48_difference_27x20_mode10_pair", 48, DIFF2, 27, 20, false, 0, 10, 2, 2, 1},
        CONVERT_CASE{"f48_four_18x18_mode6_pair", 48, SUM4, 18, 18, true, 0, 6, 2, 4, 3},
        CONVERT_CASE{"f48_two_33x18_mode11_pair", 48, SUM2, 33, 18, true, 0, 11, 2, 2, 1},
        CONVERT_CASE{"f48_36x36_mode12_pair", 48, LONE, 36, 36, false, 0, 12, 2, 1, 0},
        CONVERT_CASE{"f48_33x18_mode13", 48, LONE, 33, 18, true, 0, 13, 1, 1, 0}),
    [](const ::testing::TestParamInfo<CONVERT_CASE>& i) { return std::string(i.param.name); });

// The conversion reads cells at sub-location 0 only, and a mode-12 cell whose input 3197 is not
// GND has no description: it stays.
TEST(DspConvert, SecondCellAndUndescribedModeAreLeft) {
  TREE t;
  t.outs(t.mult(36, 36, false));
  CDB_SGATE_NETLIST* nl = t.nb.nl.get();
  FLOW f(nl, 48);
  f.wys.infer_mac_wysiwygs();
  nl->sweep();
  CUT_MAC_UNIFIED_UTIL util;
  std::vector<CDB_SGATE_WYSIWYG_GENERIC*> cells = macs(nl);
  ASSERT_EQ(cells.size(), 2u);
  CDB_SGATE_WYSIWYG_GENERIC* second = util.get_mode_sub_location(cells[0]) == 1 ? cells[0] : cells[1];
  CDB_SGATE_WYSIWYG_GENERIC* first = second == cells[0] ? cells[1] : cells[0];
  EXPECT_EQ(internal_error_of([&] { f.wys.m_wys_factory->convert_mac_to_operators(nl, second); }),
            "m_mac_util->get_mode_sub_location(wys_mac)==0");
  first->get_iterm_by_type(DB_IPORT_MAC_3197, 0)->set_vcc();
  const size_t nodes = nl->get_nodes().size();
  EXPECT_EQ(f.wys.m_wys_factory->convert_mac_to_operators(nl, first), 0);
  EXPECT_EQ(nl->get_nodes().size(), nodes);
}

// Random multiplier and adder trees, wide enough to be split, through the whole flow with a MAC
// budget that converts some or all of the cells again.
TEST(DspFuzz, SplitAndConvertedTreesKeepTheirFunction) {
  std::mt19937 rng(20261229u);
  auto pick = [&](unsigned lo, unsigned hi) { return lo + static_cast<unsigned>(rng() % (hi - lo + 1)); };
  const unsigned widths[] = {1, 2, 9, 17, 18, 19, 26, 27, 28, 31, 32, 33, 36, 37, 54, 55, 63, 64, 65};
  for (unsigned round = 0; round < 160; ++round) {
    const unsigned families[3] = {48, 8, 41};
    const unsigned family = families[pick(0, 2)];
    const unsigned n = pick(1, 4);
    const bool is_signed = pick(0, 1) == 1;
    const unsigned stages = pick(0, 2);
    const unsigned wa = widths[pick(0, static_cast<unsigned>(std::size(widths)) - 1)];
    const unsigned wb = std::min(wa, widths[pick(0, static_cast<unsigned>(std::size(widths)) - 1)]);
    const int budget = static_cast<int>(pick(0, 4)) - 1;
    TREE t;
    std::vector<BITS> prods;
    for (unsigned i = 0; i < n; ++i) {
      BITS a = t.operand(wa), b = t.operand(wb);
      if (pick(0, 3) == 0 && a.size() > 1) a.back() = GND;
      prods.push_back(t.regs(t.mult(a, b, is_signed), stages));
    }
    const unsigned w = wa + wb + 2;
    t.outs(t.sum(prods, w, is_signed, n == 2 && pick(0, 3) == 0));
    CDB_SGATE_NETLIST* nl = t.nb.nl.get();
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
    if (budget >= 0) cfg_set_value("opt_num_mac_available", std::to_string(budget).c_str());
    run_flow(nl, family);
    cfg_unset_value("opt_num_mac_available");
    SIM_EQUIV_OPTIONS o;
    o.m_min_vectors = 256;
    o.m_cycles = 12;
    ASSERT_TRUE(expect_same_function(*before, *nl, o))
        << "round " << round << " family " << family << " n " << n << " " << wa << "x" << wb
        << (is_signed ? " signed" : " unsigned") << " stages " << stages << " budget " << budget;
  }
}

}  // namespace
