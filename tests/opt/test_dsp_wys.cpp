// The DSP WYSIWYG flow on families 48, 8 and 41: multipliers and the adder trees over them become
// MAC cells of the mode that fits, register stages of the trees move behind the cells, and every
// rewrite keeps the function (the simulator evaluates the cells by their one definition).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cdb_mac.h"
#include "cfg_ini.h"
#include "cdb_yosys_json.h"
#include "dsp_flow_fixture.h"
#include "gw_equiv.h"
#include "gw_internal_error.h"
#include "opt_dsp_sum_info.h"

using namespace dsptest;

namespace {

// The trees of these tests leave their operators without instance names.
struct UNNAMED_TREE : TREE {
  // The base class gets UNNAMED here once, so the tests below build their trees without repeating
  // it.
  UNNAMED_TREE() : TREE(UNNAMED) {}
};

// Passed where the compared netlists hold registers. The purely combinational comparisons below
// leave the options out.
SIM_EQUIV_OPTIONS cycles() { return flow_cycles(48); }

// Gives the highest loaded result bit plus one, not a count of loaded bits: if only bits 0 and 36
// had loads, the answer would be 37. A cell with no loaded result bit gives 0, which is how the
// first cell of a pair shows up as "6/0" or "10/0".
unsigned result_bits_in_use(const CDB_SGATE_WYSIWYG_GENERIC* c) {
  unsigned n = 0;
  for (unsigned k = 0;; ++k) {
    // The loop has no other bound: it ends at the first index without a terminal, so the result
    // terminals must be numbered without gaps from 0.
    const CDB_SGATE_OTERM* o = c->get_oterm_by_type(DB_OPORT_DATA_OUT_A, k);
    if (!o) break;
    if (o->has_fanout()) n = k + 1;
  }
  return n;
}

// Writes each MAC cell as "mode/bits" and joins them with single spaces. The expected strings
// therefore depend on the sub-location order as well as on the cells, and a netlist without MAC
// cells gives "".
std::string modes_of(const CDB_SGATE_NETLIST* nl) {
  std::string s;
  CUT_MAC_UNIFIED_UTIL util;
  for (const CDB_SGATE_WYSIWYG_GENERIC* c : macs(nl, SUB_LOCATION_ORDER)) {
    if (!s.empty()) s += " ";
    s += std::to_string(util.get_basic_mode(c)) + "/" + std::to_string(result_bits_in_use(c));
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// Cells by tree shape, widths and family
// ---------------------------------------------------------------------------------------------

enum SHAPE { LONE, LONE_INTO_ADDER, SUM2, DIFF2, ADDSUB2, SUM4 };

// One tree and the cells expected from it. In "12/18 12/54" for 36x36, two mode 12 cells share the
// product: the first is used up to bit 17 and the second up to bit 53, together the 72 product
// bits.
struct CELL_CASE {
  const char* name;
  unsigned family;
  SHAPE shape;
  unsigned wa, wb;
  bool is_signed;
  bool promote_9x9;
  const char* cells;  // "mode/result bits in use" of each cell, sub-location order; "" none
  int sub_input;      // the subtract input of the first cell: 1 VCC, 0 GND, 2 driven, -1 unchecked
};

class DspCells : public ::testing::TestWithParam<CELL_CASE> {};

// Builds the tree of the case, keeps a copy, runs the flow in place and then checks three things:
// the cells and their used widths, the function against the copy, and the subtract input of the
// first cell.
TEST_P(DspCells, TreeBecomesCellsOfItsMode) {
  const CELL_CASE& c = GetParam();
  cfg_set_value("opt_dsp_promote_9x9", c.promote_9x9 ? "on" : "off");
  UNNAMED_TREE t;
  // Width of one product. Two p-bit products need p+1 bits and four need p+2, so the adders below,
  // p+2 and p+3 wide, have one bit to spare. For two signed 18x18 products the adder is 38 bits
  // wide: family 48 expects 37 result bits in use, family 8 all 38.
  const unsigned p = c.wa + c.wb;
  switch (c.shape) {
    case LONE: t.outs(t.mult(c.wa, c.wb, c.is_signed)); break;
    // The addend is a plain operand, so only one product enters the adder. For 9x9 the expected
    // "4/19" has the width of the adder's result, while the promoted "0/18" has only the width of
    // the product.
    case LONE_INTO_ADDER: {
      const BITS addend = t.operand(p);
      t.outs(t.add(addend, t.mult(c.wa, c.wb, c.is_signed), p + 1, c.is_signed));
      break;
    }
    case SUM2:
    // Both shapes share this code; the last argument of add makes DIFF2 subtract the second
    // product from the first.
    case DIFF2: {
      const std::vector<BITS> m = t.mults(2, c.wa, c.wb, c.is_signed);
      t.outs(t.add(m[0], m[1], p + 2, c.is_signed, c.shape == DIFF2));
      break;
    }
    // The direction comes from the input "add" and is not known while the flow runs, so the cell's
    // subtract input must have a real driver (sub_input 2) and cannot be a constant.
    case ADDSUB2: {
      const std::vector<BITS> m = t.mults(2, c.wa, c.wb, c.is_signed);
      t.outs(t.addsub(m[0], m[1], p + 2, c.is_signed, t.nb.in("add")));
      break;
    }
    case SUM4: t.outs(t.sum(t.mults(4, c.wa, c.wb, c.is_signed), p + 3, c.is_signed)); break;
  }
  CDB_SGATE_NETLIST* nl = t.nb.nl.get();
  // The flow rewrites the netlist in place, so the reference has to be copied before it runs.
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  run_flow(nl, c.family);
  // Unset before the first check: an ASSERT that fails below leaves the function at once, and the
  // option must not stay set for the cases that follow.
  cfg_unset_value("opt_dsp_promote_9x9");
  EXPECT_EQ(modes_of(nl), c.cells);
  EXPECT_TRUE(expect_same_function(*before, *nl));
  std::vector<CDB_SGATE_WYSIWYG_GENERIC*> cells = macs(nl, SUB_LOCATION_ORDER);
  // A negative sub_input skips this check, and the test for an empty list guards the access to
  // cells[0]; a missing cell has already been reported by the comparison of the mode strings.
  if (c.sub_input >= 0 && !cells.empty()) {
    const CDB_SGATE_ITERM* sub = cells[0]->get_iterm_by_type(DB_IPORT_MAC_SUB, 0);
    ASSERT_NE(sub, nullptr);
    if (c.sub_input == 2) EXPECT_NE(sub->get_source(), nullptr);
    else EXPECT_EQ(sub->is_vcc(), c.sub_input == 1);
  }
}

// Several cases differ in one property to pin down a choice: signed 19x18 gives mode 2 on family 8
// but mode 9 on family 48, and unsigned 19x18 gives mode 9 on family 8 too. The split cases show
// the partial products: 40x10 becomes 27x10 with 37 bits and 13x10 with 23 bits, and on family 8
// the four parts of 36x36 fill two mode 2 cells and one mode 7 cell that takes two of them.
INSTANTIATE_TEST_SUITE_P(
    Modes, DspCells,
    ::testing::Values(
        CELL_CASE{"f48_two_18x18_added", 48, SUM2, 18, 18, true, false, "7/37", 0},
        CELL_CASE{"f48_two_18x18_subtracted", 48, DIFF2, 18, 18, true, false, "7/37", 1},
        CELL_CASE{"f48_two_18x18_addsub", 48, ADDSUB2, 18, 18, true, false, "7/37", 2},
        CELL_CASE{"f8_two_18x18_added", 8, SUM2, 18, 18, true, false, "7/38", 0},
        CELL_CASE{"f41_two_unsigned_17x18", 41, SUM2, 17, 18, false, false, "7/37", 0},
        CELL_CASE{"f48_four_18x18", 48, SUM4, 18, 18, true, false, "6/0 6/38", 0},
        CELL_CASE{"f48_four_unsigned_12x9", 48, SUM4, 12, 9, false, false, "6/0 6/24", 0},
        CELL_CASE{"f8_four_18x18_two_trees", 8, SUM4, 18, 18, true, false, "7/0 7/39", -1},
        CELL_CASE{"f48_36x36", 48, LONE, 36, 36, false, false, "12/18 12/54", -1},
        CELL_CASE{"f48_signed_36x33", 48, LONE, 36, 33, true, false, "12/18 12/51", -1},
        CELL_CASE{"f8_36x36_split_in_four", 8, LONE, 36, 36, false, false, "2/36 2/36 7/37", -1},
        CELL_CASE{"f48_9x9_into_adder", 48, LONE_INTO_ADDER, 9, 9, true, false, "4/19", -1},
        CELL_CASE{"f48_9x9_into_adder_promoted", 48, LONE_INTO_ADDER, 9, 9, true, true, "0/18", -1},
        CELL_CASE{"f41_9x9_never_mode_0", 41, LONE_INTO_ADDER, 9, 9, true, true, "4/19", -1},
        CELL_CASE{"f8_lone_9x9", 8, LONE, 9, 9, false, false, "0/18", -1},
        CELL_CASE{"f8_signed_19x18", 8, LONE, 19, 18, true, false, "2/37", -1},
        CELL_CASE{"f8_unsigned_19x18", 8, LONE, 19, 18, false, false, "9/37", -1},
        CELL_CASE{"f48_signed_19x18", 48, LONE, 19, 18, true, false, "9/37", -1},
        CELL_CASE{"f41_27x27", 41, LONE, 27, 27, true, false, "9/54", -1},
        CELL_CASE{"f48_two_27x27", 48, SUM2, 27, 27, true, false, "10/0 10/55", -1},
        CELL_CASE{"f48_two_27x27_subtracted", 48, DIFF2, 27, 20, false, false, "10/0 10/49", -1},
        CELL_CASE{"f8_two_27x27_one_each", 8, SUM2, 27, 27, true, false, "9/0 9/56", -1},
        CELL_CASE{"f48_two_33x18", 48, SUM2, 33, 18, true, false, "11/0 11/53", -1},
        CELL_CASE{"f48_33x18", 48, LONE, 33, 18, true, false, "13/51", -1},
        CELL_CASE{"f48_1x1", 48, LONE, 1, 1, false, false, "0/2", -1},
        CELL_CASE{"f48_40x10_split_in_two", 48, LONE, 40, 10, false, false, "2/23 9/37", -1}),
    [](const ::testing::TestParamInfo<CELL_CASE>& i) { return std::string(i.param.name); });

// A tree with a multiplier of dedicated-hardware setting 2 gives cells with mode bit 119.
TEST(DspCells, DedicatedHardwareTwoMarksTheCells) {
  UNNAMED_TREE t;
  CDB_SGATE_OPERATOR* m = nullptr;
  BITS a = t.mult(18, 18, true, &m), b = t.mult(18, 18, true);
  // Only the first of the two multipliers gets the setting. Both products end up in one cell, so
  // one marked multiplier has to be enough to mark the whole cell.
  m->m_dedicated_hardware = 2;
  t.outs(t.add(a, b, 38, true));
  run_flow(t.nb.nl.get(), 48);
  std::vector<CDB_SGATE_WYSIWYG_GENERIC*> cells = macs(t.nb.nl.get(), SUB_LOCATION_ORDER);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_TRUE(cells[0]->mode_is_set(119));
}

// A multiplier kept out of DSP blocks (setting 1) stays an operator.
TEST(DspCells, DedicatedHardwareOneKeepsTheOperators) {
  UNNAMED_TREE t;
  CDB_SGATE_OPERATOR* m = nullptr;
  BITS a = t.mult(18, 18, true, &m);
  // Written straight into the operator, since these trees have no instance names by which an
  // option could be set.
  m->m_dedicated_hardware = 1;
  t.outs(a);
  run_flow(t.nb.nl.get(), 48);
  EXPECT_TRUE(macs(t.nb.nl.get()).empty());
}

// The simulator judges a cell by its mode: the same cell with another mode's text, or with its
// subtract input flipped, computes something else.
TEST(DspCells, AWrongModeModelIsFound) {
  // A named change to a finished cell; the name only serves to tell the failures apart.
  struct SPOIL {
    const char* name;
    std::function<void(CDB_SGATE_WYSIWYG_GENERIC*)> spoil;
  };
  // Each entry changes a single property of a correct cell: its mode, the direction of its sum, or
  // the signedness of one operand.
  const std::vector<SPOIL> spoils = {
      {"mode 2 for 7", [](CDB_SGATE_WYSIWYG_GENERIC* c) { c->set_param_string(WYS_PARAM_BASIC_MODE, cdb_mac_mode_text(2)); }},
      {"subtract", [](CDB_SGATE_WYSIWYG_GENERIC* c) { c->get_iterm_by_type(DB_IPORT_MAC_SUB, 0)->set_vcc(); }},
      {"unsigned AY", [](CDB_SGATE_WYSIWYG_GENERIC* c) { c->set_param_bool(WYS_PARAM_AY_SIGNED, false); }},
  };
  for (const SPOIL& s : spoils) {
    UNNAMED_TREE t;
    BITS a = t.mult(18, 18, true), b = t.mult(18, 18, true);
    t.outs(t.add(a, b, 38, true));
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*t.nb.nl);
    run_flow(t.nb.nl.get(), 48);
    std::vector<CDB_SGATE_WYSIWYG_GENERIC*> cells = macs(t.nb.nl.get(), SUB_LOCATION_ORDER);
    ASSERT_EQ(cells.size(), 1u) << s.name;
    // The untouched cell must match first. Otherwise the mismatch expected after the change could
    // come from the flow itself and would prove nothing about the simulator.
    ASSERT_TRUE(expect_same_function(*before, *t.nb.nl)) << s.name;
    s.spoil(cells[0]);
    // Here a reported difference is the passing result.
    EXPECT_FALSE(expect_same_function(*before, *t.nb.nl)) << s.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Sum-info trees
// ---------------------------------------------------------------------------------------------

// Adder B = A + M3 placed before A = M1 + M2 in the node list waits one sweep.
TEST(DspSumInfo, AdderBeforeItsChildTakesTwoSweeps) {
  // Three 18-bit products need 20 bits when summed, so 21 bits hold the result without overflow.
  UNNAMED_TREE t;
  BITS m1 = t.mult(10, 8, true), m2 = t.mult(10, 8, true), m3 = t.mult(10, 8, true);
  const unsigned w = 21;
  // Adder A is made by hand so that its output terminals exist before it is in the netlist. Adder
  // B can then read them and enter the node list first.
  auto* a = new CDB_SGATE_OPERATOR("add_a", CDB_OPER_ADDITION);
  a->set_signed(true);
  BITS a_out;
  for (unsigned i = 0; i < w; ++i) a_out.push_back(S{a->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i)});
  t.outs(t.add(a_out, m3, w, true));
  NB::port_in(a, CDB_OPER_PORT_TYPE_A, ext(m1, w, true));
  NB::port_in(a, CDB_OPER_PORT_TYPE_B, ext(m2, w, true));
  // Must come after t.add has made adder B, since this order is the point of the test, and before
  // the clone, which would otherwise lack the adder.
  t.nb.nl->add_node(a);
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*t.nb.nl);
  FLOW_RUN r = run_flow_traced(t.nb.nl.get(), 48);
  EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "Iterate the netlist 2 times to build sum_info"), r.lines.end());
  // Three products take two chained mode 6 cells. Only the last one drives the 21-bit result.
  EXPECT_EQ(modes_of(t.nb.nl.get()), "6/0 6/21");
  EXPECT_TRUE(expect_same_function(*before, *t.nb.nl));
}

// Stage counts on the two multiplier edges and what must be left of them: the cells, the number of
// flip-flops in the netlist afterwards, and the number of cells the flow reports as created.
struct STAGE_CASE {
  const char* name;
  unsigned stages_a, stages_b;
  const char* cells;
  unsigned registers_after;
  int created;
};

class DspStages : public ::testing::TestWithParam<STAGE_CASE> {};

// Register stages on the multiplier edges reappear behind the cells when they are balanced.
TEST_P(DspStages, RegisterStagesMoveBehindTheCells) {
  const STAGE_CASE& c = GetParam();
  UNNAMED_TREE t;
  BITS a = t.regs(t.mult(18, 18, true), c.stages_a), b = t.regs(t.mult(18, 18, true), c.stages_b);
  t.outs(t.add(a, b, 38, true));
  CDB_SGATE_NETLIST* nl = t.nb.nl.get();
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  // The traced run also returns the messages and tagged events, which are checked below against
  // the number of created cells.
  FLOW_RUN r = run_flow_traced(nl, 48);
  EXPECT_EQ(modes_of(nl), c.cells);
  EXPECT_TRUE(expect_same_function(*before, *nl, cycles()));
  EXPECT_EQ(count_type(nl, CDB_SGATE_DFF_ENUM), c.registers_after);
  bool tagged = false;
  // Looks for one event with tag 3 and the expected count; events with other tags do not matter.
  for (const SUTIL_TAGGED_EVENT& e : r.tags) tagged = tagged || (e.m_tag == 3 && e.m_count == c.created);
  EXPECT_TRUE(tagged);
  const std::string line = "Created " + std::to_string(c.created) + " MAC WYS";
  EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), line), r.lines.end());
}

// Balanced stages move behind the sum and are then as wide as the result: two stages of 37 bits
// leave 74 flip-flops. With one stage against none they cannot move, so each product gets its own
// 36-bit cell, the 36 flip-flops of the one stage remain and no cell does the adding.
INSTANTIATE_TEST_SUITE_P(
    Stages, DspStages,
    ::testing::Values(STAGE_CASE{"two_on_each_edge", 2, 2, "7/37", 2 * 37, 1},
                      STAGE_CASE{"one_on_each_edge", 1, 1, "7/37", 37, 1},
                      STAGE_CASE{"unbalanced", 1, 0, "2/36 2/36", 36, 2}),
    [](const ::testing::TestParamInfo<STAGE_CASE>& i) { return std::string(i.param.name); });

// The old registers behind the children of the root are marked for the later passes.
TEST(DspSumInfo, OldRegistersAreMarked) {
  UNNAMED_TREE t;
  BITS a = t.regs(t.mult(8, 8, false), 2), b = t.regs(t.mult(8, 8, false), 2);
  t.outs(t.add(a, b, 17, false));
  CDB_SGATE_NETLIST* nl = t.nb.nl.get();
  // Collected before the inference runs, so that registers it creates are not in the list.
  std::vector<CDB_SGATE_NODE*> old_regs;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_sgate_type() == CDB_SGATE_DFF_ENUM) old_regs.push_back(n);
  // The marks are read before the sweep takes the old registers away.
  FLOW f(nl, 48);
  EXPECT_TRUE(f.wys.infer_mac_wysiwygs());
  // Both bits of the mask must be set, 0x02 as well as 0x04; other flags on the node are ignored.
  for (CDB_SGATE_NODE* r : old_regs) EXPECT_EQ(r->m_node_flags & 0x06u, 0x06u);
}

// The flow's frame: the greeting and tag 0 on any netlist, nothing on the wrong stage.
TEST(DspFlow, EmptyNetlistAndEarlyStage) {
  {
    // With nothing to convert the flow still greets and reports, but every reported count is 0 and
    // no node is added.
    NB nb;
    FLOW_RUN r = run_flow_traced(nb.nl.get(), 48);
    EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "Using OPT_DSP_WYS..."), r.lines.end());
    ASSERT_FALSE(r.tags.empty());
    EXPECT_EQ(r.tags[0].m_tag, 0);
    EXPECT_EQ(r.tags[0].m_text, "WYSIWYGs");
    for (const SUTIL_TAGGED_EVENT& e : r.tags) EXPECT_EQ(e.m_count, 0);
    EXPECT_EQ(nb.nl->get_node_count(), 0u);
  }
  // One condition is wrong at a time: family 48 at the stage "early", then family 30 at the stage
  // "dsp_wys". In both runs the netlist must keep its nodes and the greeting must be absent, so
  // the flow has to give up before it starts.
  for (unsigned family : {48u, 30u}) {
    UNNAMED_TREE t;
    t.outs(t.add(t.mult(18, 18, true), t.mult(18, 18, true), 38, true));
    const unsigned nodes = t.nb.nl->get_node_count();
    FLOW_RUN r = run_flow_traced(t.nb.nl.get(), family, family == 48 ? "early" : "dsp_wys");
    EXPECT_EQ(t.nb.nl->get_node_count(), nodes) << family;
    EXPECT_TRUE(macs(t.nb.nl.get()).empty()) << family;
    EXPECT_EQ(std::find(r.lines.begin(), r.lines.end(), "Using OPT_DSP_WYS..."), r.lines.end()) << family;
  }
}

// The registered dot products of the examples, as Yosys elaborates them, become cells on family
// 48 and keep their function over many cycles.
TEST(DspFlow, DotProductExampleKeepsItsFunction) {
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_yosys_json_file(std::string(GW_SOURCE_DIR) + "/examples/dot_product.json");
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  run_flow(nl.get(), 48);
  // Without this check a flow that did nothing would pass, because an unchanged netlist trivially
  // has the same function.
  EXPECT_FALSE(macs(nl.get()).empty());
  EXPECT_TRUE(expect_same_function(*before, *nl, cycles()));
}

// ---------------------------------------------------------------------------------------------
// Pre-adder and coefficient checks
// ---------------------------------------------------------------------------------------------

struct PREADDER_CASE {
  // A cell and an adder in front of one of its inputs, with the expected answer whether the adder
  // fits into the cell. The flags each break one property of an otherwise regular adder.
  const char* name;
  unsigned family;
  unsigned mode;
  bool ay_signed;
  unsigned result_width;
  bool subtractor_form;  // one bit wider, bit 0 the +1 of a subtraction
  int idle_bit;          // this result bit has no fanout (-1 none)
  bool operand_msb_differs;
  bool expected;
};

class DspPreadder : public ::testing::TestWithParam<PREADDER_CASE> {};

// Calls the check directly, without a flow. The adder is not wired to the cell; the port it would
// feed is passed as an argument, so the answer rests on the shape of the adder, the parameters of
// the cell and the family.
TEST_P(DspPreadder, WidthAndShapeDecide) {
  const PREADDER_CASE& c = GetParam();
  NB nb;
  // The cell type is the same in all cases; the family of the case reaches the check through
  // m_family of the factory.
  auto* cell = new CDB_SGATE_WYSIWYG_GENERIC(nullptr, CDB_WYS_MAC_FAMILY_48);
  nb.nl->add_node(cell);
  cell->set_param_string(WYS_PARAM_BASIC_MODE, cdb_mac_mode_text(c.mode));
  cell->set_param_bool(WYS_PARAM_AY_SIGNED, c.ay_signed);
  CDB_SGATE_OPERATOR* adder = nb.op(CDB_OPER_ADDITION, "pre");
  const unsigned w = c.result_width;
  // One bit narrower than the result, because the top bit is added below. A width of 1 would leave
  // an empty bus, so it keeps its single bit and gets no extension.
  BITS a = nb.bus("a", w > 1 ? w - 1 : 1), b = nb.bus("b", w > 1 ? w - 1 : 1);
  if (w > 1) {
    // Repeating the top bit makes both operands sign-extended, which is the regular form. With
    // operand_msb_differs the top bit of B is an unrelated input, so B is no longer an extended
    // operand and the adder must be refused.
    a.push_back(a.back());
    b.push_back(c.operand_msb_differs ? nb.in("other") : b.back());
  }
  // Two ones at bit 0 always carry into bit 1 and so supply the +1 of a two's complement
  // subtraction. Bit 0 of the sum is not part of the result, which is why the loop over the
  // outputs starts at 1 in this form.
  if (c.subtractor_form) {
    a[0] = VCC;
    b[0] = VCC;
  }
  NB::port_in(adder, CDB_OPER_PORT_TYPE_A, a);
  NB::port_in(adder, CDB_OPER_PORT_TYPE_B, b);
  BITS o = NB::port_out(adder, CDB_OPER_PORT_TYPE_O, w);
  // The selected idle bit stays without a load. The cast keeps the comparison signed, so -1
  // matches no bit.
  for (unsigned i = c.subtractor_form ? 1 : 0; i < w; ++i)
    if (static_cast<int>(i) != c.idle_bit) nb.out("o" + std::to_string(i), o[i]);
  OPT_DSP_WYS_FACTORY_TARNWICKV f;
  // No flow sets this factory up, so its family and MAC utility are assigned by hand before the
  // call.
  f.m_family = c.family;
  f.m_mac_util = new CUT_MAC_UNIFIED_UTIL();
  EXPECT_EQ(f.can_pack_preadder(cell, DB_IPORT_DATA_AY, adder), c.expected);
}

// The cases sit on both sides of each limit. Family 48 takes 26 bits but not 27 in the wide modes,
// while family 8 takes 27. A subtracting adder has one bit that does not count: 27 wide means 26
// result bits and passes on family 48, 28 wide means 27 and fails. With a signed AY, family 41
// takes 19 bits in mode 2 and family 48 only 18 in mode 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, DspPreadder,
    ::testing::Values(PREADDER_CASE{"wide_27_f8", 8, 9, false, 27, false, -1, false, true},
                      PREADDER_CASE{"wide_27_f48", 48, 9, false, 27, false, -1, false, false},
                      PREADDER_CASE{"wide_27_subtracting_f48", 48, 9, false, 27, true, -1, false, true},
                      PREADDER_CASE{"wide_28_subtracting_f48", 48, 9, false, 28, true, -1, false, false},
                      PREADDER_CASE{"wide_26_f48", 48, 0, false, 26, false, -1, false, true},
                      PREADDER_CASE{"idle_middle_bit", 8, 9, false, 20, false, 7, false, false},
                      PREADDER_CASE{"msb_differs", 8, 9, false, 20, false, -1, true, false},
                      PREADDER_CASE{"one_bit_operand", 8, 9, false, 1, false, -1, false, false},
                      PREADDER_CASE{"signed_19_f41", 41, 2, true, 19, false, -1, false, true},
                      PREADDER_CASE{"unsigned_19_f41", 41, 2, false, 19, false, -1, false, false},
                      PREADDER_CASE{"signed_19_f48", 48, 7, true, 19, false, -1, false, false},
                      PREADDER_CASE{"signed_18_f48", 48, 7, true, 18, false, -1, false, true}),
    [](const ::testing::TestParamInfo<PREADDER_CASE>& i) { return std::string(i.param.name); });

// The subtract input is a control input and not a data operand, so asking for a pre-adder there is
// a caller's mistake and must raise the error with exactly this text instead of returning false.
TEST(DspPreadder, UnexpectedPortIsAnInternalError) {
  NB nb;
  auto* cell = new CDB_SGATE_WYSIWYG_GENERIC(nullptr, CDB_WYS_MAC_FAMILY_8);
  nb.nl->add_node(cell);
  cell->set_param_string(WYS_PARAM_BASIC_MODE, cdb_mac_mode_text(2));
  CDB_SGATE_OPERATOR* adder = nb.op(CDB_OPER_ADDITION, "pre");
  NB::port_out(adder, CDB_OPER_PORT_TYPE_O, 4);
  OPT_DSP_WYS_FACTORY_TARNWICKV f;
  f.m_family = 8;
  f.m_mac_util = new CUT_MAC_UNIFIED_UTIL();
  EXPECT_EQ(internal_error_of([&] { f.can_pack_preadder(cell, DB_IPORT_MAC_SUB, adder); }), "Preadder on unexpected port");
}

// A ROM in front of a coefficient input and whether the cell can absorb it. The last two flags
// each rule the ROM out whatever its size.
struct ROM_CASE {
  const char* name;
  unsigned mode;
  unsigned address_bits, data_bits;
  bool write_side_driven, not_coefficient;
  bool expected;
};

class DspCoefficient : public ::testing::TestWithParam<ROM_CASE> {};

TEST_P(DspCoefficient, AddressAndDataWidthsDecide) {
  const ROM_CASE& c = GetParam();
  NB nb;
  auto* cell = new CDB_SGATE_WYSIWYG_GENERIC(nullptr, CDB_WYS_MAC_FAMILY_48);
  nb.nl->add_node(cell);
  cell->set_param_string(WYS_PARAM_BASIC_MODE, cdb_mac_mode_text(c.mode));
  auto* rom = new CDB_SGATE_SYNC_ROM("rom", c.address_bits, c.data_bits);
  nb.nl->add_node(rom);
  rom->m_not_coefficient = c.not_coefficient;
  CDB_SGATE_ITERM* we = rom->create_input_term(32);
  // A tie to GND leaves this input inactive; a real driver must make the ROM unfit as a
  // coefficient store.
  gwnet::connect(we, c.write_side_driven ? nb.in("we") : GND);
  OPT_DSP_WYS_FACTORY_TARNWICKV f;
  f.m_family = 48;
  f.m_mac_util = new CUT_MAC_UNIFIED_UTIL();
  EXPECT_EQ(f.can_pack_coefficient(cell, DB_IPORT_DATA_AX, rom), c.expected);
}

// Three address bits are accepted and four are not. Up to 18 data bits fit in mode 7, 27 need a
// wide mode such as 10, and 28 are refused even there. The "written" and "marked" cases stay
// inside these sizes, so only their flag can cause the refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, DspCoefficient,
    ::testing::Values(ROM_CASE{"data_18_any_mode", 7, 3, 18, false, false, true},
                      ROM_CASE{"data_27_wide_mode", 10, 3, 27, false, false, true},
                      ROM_CASE{"data_27_narrow_mode", 7, 3, 27, false, false, false},
                      ROM_CASE{"data_28", 10, 3, 28, false, false, false},
                      ROM_CASE{"address_4", 7, 4, 8, false, false, false},
                      ROM_CASE{"written", 7, 3, 8, true, false, false},
                      ROM_CASE{"marked", 7, 3, 8, false, true, false}),
    [](const ::testing::TestParamInfo<ROM_CASE>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// Builders
// ---------------------------------------------------------------------------------------------

// "simple_add" of unsigned operands, with and without subtraction, against the operands' values.
TEST(DspBuilders, SimpleAddComputesSumAndDifference) {
  // Covers adding and subtracting with A signed or unsigned; B is unsigned throughout.
  for (bool sub : {false, true})
    for (bool as : {false, true}) {
      NB nb;
      BITS a = nb.bus("a", 4), b = nb.bus("b", 3);
      std::vector<CDB_SGATE_OTERM*> ao, bo;
      for (const S& s : a) ao.push_back(s.o);
      for (const S& s : b) bo.push_back(s.o);
      CDB_SGATE_OPERATOR* add = opt_dsp_create_simple_add(nb.nl.get(), ao, as, bo, false, sub);
      ASSERT_NE(add, nullptr);
      const unsigned w = add->get_port(CDB_OPER_PORT_TYPE_O)->get_width();
      // When subtracting, bit 0 of the adder only produces the carry for the +1, so the result
      // starts at bit 1.
      for (unsigned i = sub ? 1 : 0; i < w; ++i) nb.out("y" + std::to_string(i), S{add->get_port(CDB_OPER_PORT_TYPE_O)->get_oterm(i)});
      // The reference: the same arithmetic at the same width, by an ADD/ADDSUB with extended operands.
      NB ref;
      BITS ra = ref.bus("a", 4), rb = ref.bus("b", 3);
      // As soon as A is signed or the operation subtracts, the arithmetic is signed and an
      // unsigned operand needs a leading zero.
      const bool any = as || sub;
      const unsigned rw = w - (sub ? 1 : 0);
      CDB_SGATE_OPERATOR* r = ref.op(CDB_OPER_ADDSUB, "ref");
      NB::port_in(r, CDB_OPER_PORT_TYPE_A, ext(ra, rw, as));
      NB::port_in(r, CDB_OPER_PORT_TYPE_B, ext(rb, rw, false));
      // VCC on this port selects addition and GND subtraction.
      NB::port_in(r, CDB_OPER_PORT_TYPE_ADDSUB, {sub ? GND : VCC});
      BITS ry = NB::port_out(r, CDB_OPER_PORT_TYPE_O, rw);
      // Shifted by one when subtracting, so that the output names match those of the adder under
      // test.
      for (unsigned i = 0; i < rw; ++i) ref.out("y" + std::to_string(i + (sub ? 1 : 0)), ry[i]);
      // The wider operand after its leading zero, plus a carry bit, plus the extra bit 0 of a
      // subtraction. With A unsigned, adding gives max(4, 3) + 1 = 5 and subtracting gives max(5,
      // 4) + 1 + 1 = 7; with A signed the widths are 5 and 6.
      EXPECT_EQ(w, std::max(4u + (any && !as ? 1u : 0u), 3u + (any ? 1u : 0u)) + 1u + (sub ? 1u : 0u)) << sub << as;
      EXPECT_TRUE(expect_same_function(*ref.nl, *nb.nl)) << sub << as;
    }
  NB nb;
  BITS a = nb.bus("a", 2);
  std::vector<CDB_SGATE_OTERM*> ao{a[0].o, a[1].o};
  // Adding with one side empty needs no adder, so the builder returns null and a caller has to
  // expect that. Subtracting from an empty A is different: it negates B and still needs an adder.
  EXPECT_EQ(opt_dsp_create_simple_add(nb.nl.get(), ao, false, {}, false, false), nullptr);
  EXPECT_EQ(opt_dsp_create_simple_add(nb.nl.get(), {}, false, ao, false, false), nullptr);
  EXPECT_NE(opt_dsp_create_simple_add(nb.nl.get(), {}, false, ao, false, true), nullptr);
}

// A signed 18-bit by unsigned 9-bit multiplier: 18 A inputs, 10 B inputs (one GND), 27 bits.
TEST(DspBuilders, SimpleMultExtendsTheUnsignedSide) {
  NB nb;
  BITS x = nb.bus("x", 18), y = nb.bus("y", 9);
  // This multiplier only provides input terminals, because the builder takes its operands as
  // terminals of an existing operator.
  CDB_SGATE_OPERATOR* m0 = nb.op(CDB_OPER_MULTIPLY, "m");
  NB::port_in(m0, CDB_OPER_PORT_TYPE_A, x);
  NB::port_in(m0, CDB_OPER_PORT_TYPE_B, y);
  std::vector<CDB_SGATE_ITERM*> xi, yi;
  for (unsigned i = 0; i < 18; ++i) xi.push_back(m0->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(i));
  for (unsigned i = 0; i < 9; ++i) yi.push_back(m0->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(i));
  CDB_SGATE_OPERATOR* m = opt_dsp_create_simple_mult(nb.nl.get(), xi, yi, true, false);
  EXPECT_EQ(m->get_port(CDB_OPER_PORT_TYPE_A)->get_width(), 18u);
  EXPECT_EQ(m->get_port(CDB_OPER_PORT_TYPE_B)->get_width(), 10u);
  // The added top bit is 0, so the unsigned operand keeps its value in a signed multiplication:
  // nine ones stay 511 instead of reading as -1.
  EXPECT_TRUE(m->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(9)->is_gnd());
  // The leading zero adds nothing to the product, so the width is 18 + 9 = 27 and not 28.
  EXPECT_EQ(m->get_port(CDB_OPER_PORT_TYPE_O)->get_width(), 27u);
  // Setting 1 keeps a multiplier out of DSP blocks, so the flow will not turn the new operator
  // into a cell again.
  EXPECT_EQ(m->use_dedicated_hardware(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Random trees through the script engine
// ---------------------------------------------------------------------------------------------

TEST(DspFuzz, RandomMultiplierAdderTreesKeepTheirFunction) {
  // The fixed seed, with plain modulo instead of a library distribution, gives the same trees on
  // every platform. Adding, removing or reordering a draw changes all the rounds after it.
  std::mt19937 rng(20261228u);
  // Both bounds are included and lo must not exceed hi, since the unsigned difference would wrap.
  auto pick = [&](unsigned lo, unsigned hi) { return lo + static_cast<unsigned>(rng() % (hi - lo + 1)); };
  unsigned with_cells = 0;
  for (unsigned round = 0; round < 500; ++round) {
    const unsigned families[3] = {48, 8, 41};
    const unsigned family = families[pick(0, 2)];
    const unsigned n = pick(1, 4);
    const bool is_signed = pick(0, 1) == 1;
    const unsigned stages = pick(0, 2);
    const unsigned wa = pick(2, 40);
    // B is at most four bits wider than A: for a 2-bit A it has 2 to 6 bits.
    const unsigned wb = pick(2, std::min(40u, wa + 4));
    UNNAMED_TREE t;
    // All products of a round get the same number of stages, so the trees are balanced.
    const std::vector<BITS> prods = t.mults(n, wa, wb, is_signed, stages);
    // Two bits above the product width hold the sum of up to four products; the random extra bit
    // also tries an adder wider than needed.
    const unsigned w = wa + wb + 2 + pick(0, 1);
    // Subtraction is tried only with two products, in about one of four such rounds.
    t.outs(t.sum(prods, w, is_signed, n == 2 && pick(0, 3) == 0));
    CDB_SGATE_NETLIST* nl = t.nb.nl.get();
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
    run_flow(nl, family);
    if (!macs(nl).empty()) ++with_cells;
    SIM_EQUIV_OPTIONS o;
    o.m_min_vectors = 512;
    // A tree has at most two register stages, so 16 cycles let input values pass through to the
    // outputs many times.
    o.m_cycles = 16;
    // Stops at the first failing round. As the seed is fixed, the printed round number is enough
    // to find the same tree again.
    ASSERT_TRUE(expect_same_function(*before, *nl, o))
        << "round " << round << " family " << family << " n " << n << " " << wa << "x" << wb
        << (is_signed ? " signed" : " unsigned") << " stages " << stages;
  }
  // Guards against a run in which the flow converted nothing and every comparison held for that
  // reason.
  EXPECT_GT(with_cells, 0u);
}

}  // namespace
