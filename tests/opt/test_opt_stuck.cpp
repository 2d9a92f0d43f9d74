// Stuck register feedback, register rings, bad clock enables, and the functional math check.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gw_debug_capture.h"
#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "gen_debug.h"
#include "gw_equiv.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "opt_rtl_script.h"
#include "sutil_stuck.h"

namespace {

using TRACE = GW_DEBUG_CAPTURE;

unsigned count_of(const CDB_SGATE_NETLIST* nl, CDB_SGATE_TYPE type) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* node : nl->get_nodes()) n += node->get_sgate_type() == type;
  return n;
}

CDB_SGATE_NODE* node_id(CDB_SGATE_NETLIST* nl, uint32_t id) {
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_id() == id) return n;
  return nullptr;
}

SIM_EQUIV_OPTIONS with_registers() {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  return o;
}

// Pins a, b, clk, r; registers and gates from the body; the output pins y0 (node 10) and y1
// (node 11) read what the body names (`y0` and `y1` stand for the node references).
std::string design(const std::string& body, const std::string& y0, const std::string& y1 = "") {
  return "gwn 1\nnetlist \"s\"\ninput 1 \"a\"\ninput 2 \"b\"\ninput 3 \"clk\"\ninput 4 \"r\"\n" + body +
         "\noutput 10 \"y0\" : " + y0 + "\n" + (y1.empty() ? "" : "output 11 \"y1\" : " + y1 + "\n") + "end\n";
}

struct STUCK_CASE {
  const char* name;
  std::string text;
  unsigned registers_left;
};

class StuckFeedback : public ::testing::TestWithParam<STUCK_CASE> {};

}  // namespace

// The step runs the bad-enable check, then the stuck-feedback removal; registers are compared
// over cycles.
TEST_P(StuckFeedback, RemovesExactlyTheStuckRegisters) {
  const STUCK_CASE& c = GetParam();
  CDB_SGATE_HIERARCHY hierarchy("top");
  hierarchy.set_netlist(cdb_read_netlist_string(c.text, "fixture").release());
  auto before = clone_netlist(*hierarchy.get_netlist());
  const RTL_SCRIPT_STEP rows[] = {{"stuck_q_feedback", "", ""}};
  RTL_SCRIPT script;
  script.process_script(hierarchy.get_netlist(), &hierarchy, nullptr, nullptr, SCRIPT_FROM_ARRAY, rows, 1, nullptr,
                        nullptr);
  EXPECT_EQ(cdb_check_netlist(hierarchy.get_netlist()), "");
  EXPECT_TRUE(expect_same_function(*before, *hierarchy.get_netlist(), with_registers()));
  EXPECT_EQ(count_of(hierarchy.get_netlist(), CDB_SGATE_DFF_ENUM), c.registers_left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StuckFeedback,
    ::testing::Values(
        STUCK_CASE{"own_output", design("dff 5 \"q\" : d=5.0 clk=3.0", "5.0"), 0},
        STUCK_CASE{"own_output_high", design("dff 5 \"q\" powerup=high,has_setting : d=5.0 clk=3.0", "5.0"), 0},
        STUCK_CASE{"and_with_feedback_low", design("dff 5 \"q\" : d=6.0 clk=3.0\nand 6 : 5.0 1.0", "5.0"), 0},
        STUCK_CASE{"or_with_feedback_high",
                   design("dff 5 \"q\" powerup=high,has_setting : d=6.0 clk=3.0\nor 6 : 5.0 1.0", "5.0"), 0},
        STUCK_CASE{"or_with_feedback_low_is_sticky", design("dff 5 \"q\" : d=6.0 clk=3.0\nor 6 : 5.0 1.0", "5.0"), 1},
        STUCK_CASE{"toggle", design("dff 5 \"q\" : d=~5.0 clk=3.0", "5.0"), 1},
        STUCK_CASE{"data_from_pin", design("dff 5 \"q\" : d=1.0 clk=3.0", "5.0"), 1},
        STUCK_CASE{"ring_alike", design("dff 5 \"p\" : d=6.0 clk=3.0\ndff 6 \"q\" : d=5.0 clk=3.0", "5.0", "6.0"), 0},
        STUCK_CASE{"ring_differs",
                   design("dff 5 \"p\" powerup=high,has_setting : d=6.0 clk=3.0\ndff 6 \"q\" : d=5.0 clk=3.0", "5.0",
                          "6.0"),
                   2},
        STUCK_CASE{"ring_through_logic",
                   design("dff 5 \"p\" : d=7.0 clk=3.0\ndff 6 \"q\" : d=5.0 clk=3.0\nand 7 : 6.0 1.0", "5.0", "6.0"),
                   0},
        STUCK_CASE{"enable_off", design("dff 5 \"q\" : d=1.0 clk=3.0 ena=GND", "5.0"), 0},
        STUCK_CASE{"enable_driven", design("dff 5 \"q\" : d=5.0 clk=3.0 ena=2.0", "5.0"), 0},
        STUCK_CASE{"async_clear_keeps_low", design("dff 5 \"q\" : d=5.0 clk=3.0 aclr=4.0", "5.0"), 0},
        STUCK_CASE{"async_preset_breaks_low", design("dff 5 \"q\" : d=5.0 clk=3.0 preset=4.0", "5.0"), 1},
        STUCK_CASE{"sync_clear_breaks_high",
                   design("dff 5 \"q\" powerup=high,has_setting : d=5.0 clk=3.0 sclr=4.0", "5.0"), 1},
        STUCK_CASE{"sync_load_of_zero_keeps_low", design("dff 5 \"q\" : d=5.0 clk=3.0 sload=4.0 adata=GND", "5.0"), 0},
        STUCK_CASE{"sync_load_of_pin_breaks_low", design("dff 5 \"q\" : d=5.0 clk=3.0 sload=4.0 adata=1.0", "5.0"), 1},
        STUCK_CASE{"inverted_output", design("dff 5 \"q\" : d=6.0 clk=3.0\n  out 0 ~\nand 6 : ~5.0 1.0", "5.0"), 0}),
    [](const ::testing::TestParamInfo<STUCK_CASE>& info) { return std::string(info.param.name); });

TEST(StuckFeedbackPass, NothingStuckMeansNoSweep) {
  auto nl = cdb_read_netlist_string(design("dff 5 \"q\" : d=1.0 clk=3.0\nand 6 : 1.0 2.0", "5.0"), "fixture");
  TRACE trace;
  EXPECT_EQ(opt_remove_stuck_q_feedback(nl.get()), 0);
  EXPECT_NE(node_id(nl.get(), 6), nullptr);  // the fanout-free gate is still there
  EXPECT_FALSE(trace.has("Stuck Q working - hit it some more"));
}

TEST(StuckFeedbackPass, DeeperSearchAfterTheSweep) {
  auto nl = cdb_read_netlist_string(design("dff 5 \"q\" : d=5.0 clk=3.0", "5.0"), "fixture");
  auto before = clone_netlist(*nl);
  TRACE trace;
  EXPECT_EQ(opt_remove_stuck_q_feedback(nl.get()), 1);
  EXPECT_TRUE(trace.has("Stuck Q working - hit it some more"));
  EXPECT_EQ(count_of(nl.get(), CDB_SGATE_DFF_ENUM), 0u);
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
}

TEST(StuckFeedbackPass, RingsLatchesAndEnables) {
  // dff_ring: a ring of registers that power up alike; stuck_or_latch: a register stuck high and
  // a latch that is never open.
  struct CASE {
    const char* step;
    std::string text;
    CDB_SGATE_TYPE type;
    unsigned left;
  };
  const CASE cases[] = {
      {"dff_ring", design("dff 5 \"p\" : d=6.0 clk=3.0\ndff 6 \"q\" : d=5.0 clk=3.0", "5.0", "6.0"), CDB_SGATE_DFF_ENUM,
       0},
      {"dff_ring", design("dff 5 \"p\" : d=7.0 clk=3.0\ndff 6 \"q\" : d=5.0 clk=3.0\nand 7 : 6.0 1.0", "5.0", "6.0"),
       CDB_SGATE_DFF_ENUM, 2},
      {"stuck_or_latch", design("dff 5 \"q\" powerup=high,has_setting : d=6.0 clk=3.0\nor 6 : 5.0 1.0", "5.0"),
       CDB_SGATE_DFF_ENUM, 0},
      {"stuck_or_latch", design("latch 5 : 1.0 GND GND GND", "5.0"), CDB_SGATE_LATCH_ENUM, 0},
      {"stuck_or_latch", design("latch 5 : 1.0 2.0 GND GND", "5.0"), CDB_SGATE_LATCH_ENUM, 1},
  };
  for (const CASE& c : cases) {
    CDB_SGATE_HIERARCHY hierarchy("top");
    hierarchy.set_netlist(cdb_read_netlist_string(c.text, "fixture").release());
    auto before = clone_netlist(*hierarchy.get_netlist());
    const RTL_SCRIPT_STEP rows[] = {{c.step, "", ""}};
    RTL_SCRIPT script;
    script.process_script(hierarchy.get_netlist(), &hierarchy, nullptr, nullptr, SCRIPT_FROM_ARRAY, rows, 1, nullptr,
                          nullptr);
    EXPECT_TRUE(expect_same_function(*before, *hierarchy.get_netlist(), with_registers())) << c.step;
    EXPECT_EQ(count_of(hierarchy.get_netlist(), c.type), c.left) << c.step << " " << c.text;
  }
  // An enable tied to VCC is dropped: the register reads an always-on enable either way.
  auto nl = cdb_read_netlist_string(design("dff 5 \"q\" : d=1.0 clk=3.0 ena=VCC", "5.0"), "fixture");
  auto before = clone_netlist(*nl);
  opt_look_for_bad_enas(nl.get());
  EXPECT_FALSE(node_id(nl.get(), 5)->get_input_term(CDB_DFF_ENA)->is_connected());
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
}

// Many registers at once, so that their cones are searched several at a time: registers stuck low
// through an AND with their own output, toggling registers, and registers that are stuck as well
// but whose cone has more leaves than the search takes (an OR over 17 toggling registers), in turn.
// Exactly the first kind goes, whatever its neighbours in the search.
TEST(StuckFeedbackPass, ManyRegistersSearchedTogether) {
  std::string text = "gwn 1\nnetlist \"many\"\ninput 1 \"a\"\ninput 3 \"clk\"\n";
  unsigned outputs = 0;
  auto output = [&](unsigned id) {
    const std::string n = std::to_string(outputs++);
    text += "output " + std::to_string(5000 + outputs) + " \"y" + n + "\" : " + std::to_string(id) + ".0\n";
  };
  std::string wide = "or 900 :";
  for (unsigned j = 0; j < 17; ++j) {
    const unsigned t = 800 + j;
    text += "dff " + std::to_string(t) + " : d=~" + std::to_string(t) + ".0 clk=3.0\n";
    wide += " " + std::to_string(t) + ".0";
    output(t);
  }
  text += wide + "\n";
  unsigned stuck = 0;
  for (unsigned i = 0; i < 40; ++i) {
    const std::string q = std::to_string(10 + i), g = std::to_string(100 + i);
    switch (i % 4) {
      case 0:
      case 2:
        text += "and " + g + " : " + q + ".0 1.0\ndff " + q + " : d=" + g + ".0 clk=3.0\n";
        ++stuck;
        break;
      case 1:
        text += "dff " + q + " : d=~" + q + ".0 clk=3.0\n";
        break;
      default:
        text += "and " + g + " : " + q + ".0 900.0\ndff " + q + " : d=" + g + ".0 clk=3.0\n";
        break;
    }
    output(10 + i);
  }
  text += "end\n";
  auto nl = cdb_read_netlist_string(text, "fixture");
  const unsigned registers = count_of(nl.get(), CDB_SGATE_DFF_ENUM);
  auto before = clone_netlist(*nl);
  EXPECT_GT(opt_remove_stuck_q_feedback(nl.get()), 0);
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_EQ(count_of(nl.get(), CDB_SGATE_DFF_ENUM), registers - stuck);
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
}

// ---------------------------------------------------------------------------------------------
// The functional math check
// ---------------------------------------------------------------------------------------------

namespace {

// Appends the pieces onto `text` one by one, numbers in decimal. Appending onto the named string
// (rather than chaining `"literal" + std::to_string(n)`) keeps GCC 12 at -O3 from reporting false
// -Wrestrict overlaps.
void append_piece(std::string& text, const char* piece) { text += piece; }
void append_piece(std::string& text, unsigned n) { text += std::to_string(n); }
template <typename... PIECES>
void append(std::string& text, const PIECES&... pieces) {
  (append_piece(text, pieces), ...);
}

// An adder of width w: A from pins a0.., B bit 0 GND and the other bits from pins b1..; output bits
// drive output pins, bit 0 into the gate given (or a pin).
std::string shave_adder(unsigned w, const std::string& bit0_sink) {
  std::string text = "gwn 1\nnetlist \"fm\"\n";
  for (unsigned i = 0; i < w; ++i) {
    append(text, "input ", 1 + i, " \"a", i, "\"\n");
    append(text, "input ", 101 + i, " \"b", i, "\"\n");
  }
  text += "op 500 \"add\" kind=ADD\n  port CIN in : GND\n  port A in :";
  for (unsigned i = 0; i < w; ++i) append(text, " ", 1 + i, ".0");
  text += "\n  port B in : GND";
  for (unsigned i = 1; i < w; ++i) append(text, " ", 101 + i, ".0");
  append(text, "\n  port O out ", w, "\n");
  for (unsigned i = 1; i < w; ++i) append(text, "output ", 600 + i, " \"s", i, "\" : 500.", i, "\n");
  return text + bit0_sink + "end\n";
}

struct MATH_CASE {
  const char* name;
  std::string text;
  bool shaved;  // bit 0's fanouts read a0 directly afterwards
};

class FunctionalMath : public ::testing::TestWithParam<MATH_CASE> {};

}  // namespace

TEST_P(FunctionalMath, ShavesWhereTheRulesAllow) {
  const MATH_CASE& c = GetParam();
  auto nl = cdb_read_netlist_string(c.text, "fixture");
  auto before = clone_netlist(*nl);
  RTL_OPERATOR op;
  EXPECT_EQ(opt_functional_math_check(&op, nl.get()), c.shaved ? 1u : 0u);
  EXPECT_TRUE(expect_same_function(*before, *nl));
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  CDB_SGATE_OTERM* bit0 =
      node_id(nl.get(), 500)->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_O)->get_oterm(0);
  EXPECT_EQ(!bit0->has_fanout(), c.shaved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FunctionalMath,
    ::testing::Values(
        MATH_CASE{"narrow", shave_adder(4, "output 700 \"s0\" : 500.0\n"), true},
        MATH_CASE{"wide_two_fanouts", shave_adder(6, "output 700 \"s0\" : 500.0\noutput 701 \"t0\" : 500.0\n"), false},
        MATH_CASE{"wide_into_gate", shave_adder(6, "and 700 : 500.0 2.0\noutput 701 \"s0\" : 700.0\n"), true},
        MATH_CASE{"wide_into_mux", shave_adder(6, "mux 700 : d0=500.0 d1=2.0 sel=3.0\noutput 701 \"s0\" : 700.0\n"),
                  false},
        MATH_CASE{"into_adder", shave_adder(4,
                                            "op 700 kind=ADD\n  port A in : 500.0\n  port B in : 2.0\n  port O out 1\n"
                                            "output 701 \"s0\" : 700.0\n"),
                  false}),
    [](const ::testing::TestParamInfo<MATH_CASE>& info) { return std::string(info.param.name); });

TEST(FunctionalMathCheck, MultiplyByOneRewiresSixteenBits) {
  std::string text = "gwn 1\nnetlist \"m\"\n";
  for (unsigned i = 0; i < 17; ++i) append(text, "input ", 1 + i, " \"a", i, "\"\n");
  text += "op 500 kind=MULT\n  port A in :";
  for (unsigned i = 0; i < 17; ++i) append(text, " ", 1 + i, ".0");
  text += "\n  port B in : VCC\n  port O out 17\n";
  for (unsigned i = 0; i < 17; ++i) append(text, "output ", 600 + i, " \"p", i, "\" : 500.", i, "\n");
  text += "end\n";
  auto nl = cdb_read_netlist_string(text, "fixture");
  auto before = clone_netlist(*nl);
  RTL_OPERATOR op;
  EXPECT_EQ(opt_functional_math_check(&op, nl.get()), 1u);
  EXPECT_TRUE(expect_same_function(*before, *nl));
  CDB_SGATE_OPER_PORT_ENTRY* out = node_id(nl.get(), 500)->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_O);
  for (unsigned i = 0; i < 16; ++i) EXPECT_FALSE(out->get_oterm(i)->has_fanout()) << i;
  EXPECT_TRUE(out->get_oterm(16)->has_fanout());
}

TEST(FunctionalMathCheck, NestedAddersAndDividers) {
  // (a + 0) feeding a divider by one: every used quotient bit is a wire to a.
  const char* text = R"(gwn 1
netlist "n"
input 1 "a0"
input 2 "a1"
op 3 kind=ADD
  port A in : 1.0 2.0
  port B in : GND GND
  port O out 2
op 4 kind=DIV
  port A in : 3.0 3.1
  port B in : VCC GND
  port O out 2
output 5 "q0" : 4.0
output 6 "q1" : 4.1
end
)";
  auto nl = cdb_read_netlist_string(text, "fixture");
  auto before = clone_netlist(*nl);
  RTL_OPERATOR op;
  EXPECT_EQ(opt_functional_math_check(&op, nl.get()), 1u);
  EXPECT_TRUE(expect_same_function(*before, *nl));
  EXPECT_EQ(count_of(nl.get(), CDB_SGATE_OPERATOR_ENUM), 0u);
}

TEST(FunctionalMathCheck, StepAndItsSwitch) {
  for (bool off : {false, true}) {
    CDB_SGATE_HIERARCHY hierarchy("top");
    hierarchy.set_netlist(cdb_read_netlist_string(shave_adder(3, "output 700 \"s0\" : 500.0\n"), "fixture").release());
    auto before = clone_netlist(*hierarchy.get_netlist());
    if (off) cfg_set_value("opt_no_func_math", "on");
    const RTL_SCRIPT_STEP rows[] = {{"functional_math", "", ""}};
    RTL_SCRIPT script;
    script.process_script(hierarchy.get_netlist(), &hierarchy, nullptr, nullptr, SCRIPT_FROM_ARRAY, rows, 1, nullptr,
                          nullptr);
    EXPECT_TRUE(expect_same_function(*before, *hierarchy.get_netlist()));
    CDB_SGATE_OTERM* bit0 =
        node_id(hierarchy.get_netlist(), 500)->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_O)->get_oterm(0);
    EXPECT_EQ(bit0->has_fanout(), off);
  }
}

// Adders in chains, signed ones reading their operands sign-extended: the bits the check finds to be
// constants or wires (the sign copies of a signed sum over a zero operand, the low bits of a sum
// with zero) are replaced, and the function stays.
TEST(FunctionalMathCheck, SignedAndChainedAddersKeepTheFunction) {
  struct CASE {
    const char* name;
    const char* first;   // kind and flags of the first adder
    const char* second;  // of the adder reading it
    unsigned width;      // output width of both
  };
  const CASE cases[] = {
      {"unsigned_chain", "kind=ADD", "kind=ADD", 4},
      {"signed_first", "kind=ADD signed", "kind=ADD", 4},
      {"signed_both", "kind=ADD signed", "kind=ADD signed", 5},
      {"signed_wide", "kind=ADD signed", "kind=ADD signed", 9},
  };
  for (const CASE& c : cases) {
    // First adder: a0 a1 + 0, output `width` bits (wires to a0 and a1, above them constants or,
    // signed, copies of a1); second: the first sum's three low bits + b0.
    std::string text = "gwn 1\nnetlist \"c\"\ninput 1 \"a0\"\ninput 2 \"a1\"\ninput 3 \"b0\"\n";
    append(text, "op 10 ", c.first, "\n  port A in : 1.0 2.0\n  port B in : GND GND\n  port O out ", c.width, "\n");
    append(text, "op 11 ", c.second, "\n  port A in : 10.0 10.1 10.2\n  port B in : 3.0 GND GND\n  port O out ",
           c.width, "\n");
    for (unsigned i = 0; i < c.width; ++i) append(text, "output ", 20 + i, " \"y", i, "\" : 11.", i, " \n");
    append(text, "output 40 \"t\" : ~10.", c.width - 1, "\n");
    text += "end\n";
    auto nl = cdb_read_netlist_string(text, "fixture");
    auto before = clone_netlist(*nl);
    RTL_OPERATOR op;
    EXPECT_EQ(opt_functional_math_check(&op, nl.get()), 1u) << c.name;
    EXPECT_EQ(cdb_check_netlist(nl.get()), "") << c.name;
    EXPECT_TRUE(expect_same_function(*before, *nl)) << c.name;
  }
}
