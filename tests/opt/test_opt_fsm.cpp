// Registers and state machines: the register masher, the full-subnet script, the inference report
// and state-machine processing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "msg_service.h"
#include "opt_dff_signal.h"
#include "opt_msgs.h"
#include "opt_rtl_script.h"
#include "sutil_inferencers.h"
#include "mls_interface.h"
#include "smp_root.h"
#include "tst_regtest.h"

namespace {

using TRACE = GW_DEBUG_CAPTURE;

// The hierarchy takes over the netlist that read_design releases, and nl is a plain pointer to the
// same object, so use nl only while the DESIGN lives. The facade sits here so that a test can pass
// its address along with the two others.
struct DESIGN {
  std::unique_ptr<CDB_SGATE_HIERARCHY> hierarchy;
  CDB_SGATE_NETLIST* nl = nullptr;
  CMP_FACADE_STANDIN facade;
};

// The netlist pointer is kept in nl before set_netlist hands it on, because the unique_ptr from
// the reader has already given it up.
std::unique_ptr<DESIGN> read_design(const std::string& text) {
  auto d = std::make_unique<DESIGN>();
  d->hierarchy = std::make_unique<CDB_SGATE_HIERARCHY>("top");
  d->nl = cdb_read_netlist_string(text, "fixture").release();
  d->hierarchy->set_netlist(d->nl);
  return d;
}

unsigned count_type(const CDB_SGATE_NETLIST* nl, CDB_SGATE_TYPE type) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* node : nl->get_nodes()) n += node->get_sgate_type() == type;
  return n;
}

// Switches register comparison on for expect_same_function; used where a pass may remove or
// rewrite registers and the ones left must still match.
SIM_EQUIV_OPTIONS with_registers() {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  return o;
}

// ---------------------------------------------------------------------------------------------
// Register masher
// ---------------------------------------------------------------------------------------------

// Two registers on the same data, clock and enable; a third one on other data.
const char* k_twin_registers = R"(gwn 1
netlist "m"
input 1 "a"
input 2 "b"
input 3 "clk"
input 4 "en"
and 10 : 1.0 2.0
dff 11 "q1" : d=10.0 clk=3.0 ena=4.0
dff 12 "q2" : d=10.0 clk=3.0 ena=4.0
dff 13 "q3" : d=~10.0 clk=3.0 ena=4.0
xor 14 : 12.0 1.0
output 20 "y1" : 11.0
output 21 "y2" : 14.0
output 22 "y3" : 13.0
end
)";

// A register that holds its power-up level through its own feedback.
const char* k_stuck_register = R"(gwn 1
netlist "s"
input 1 "a"
input 3 "clk"
dff 11 "q" : d=11.0 clk=3.0
xor 14 : 11.0 1.0
output 20 "y" : 14.0
end
)";

// One run of opt_register_masher: changed is its expected answer, summary a trace line it must
// write, and registers_after the register count once the netlist has been swept.
struct MASH_CASE {
  const char* name;
  const char* netlist;
  bool fast;
  bool changed;
  const char* summary;
  unsigned registers_after;
};

class Masher : public ::testing::TestWithParam<MASH_CASE> {};

TEST_P(Masher, AppliesWhatTheCopyFound) {
  const MASH_CASE& c = GetParam();
  auto d = read_design(c.netlist);
  // The masher edits the netlist in place, so the reference for the equivalence check has to be
  // cloned first.
  auto before = clone_netlist(*d->nl);
  TRACE trace;
  EXPECT_EQ(opt_register_masher(d->nl, d->hierarchy.get(), nullptr, &d->facade, c.fast), c.changed);
  EXPECT_TRUE(trace.has(std::string("Register masher is in ") + (c.fast ? "fast" : "slow") + " mode"));
  EXPECT_TRUE(trace.has(c.summary));
  // The sweep comes before the checks because registers_after describes the swept netlist, not the
  // state the masher leaves behind.
  d->nl->sweep();
  EXPECT_EQ(cdb_check_netlist(d->nl), "");
  EXPECT_EQ(count_type(d->nl, CDB_SGATE_DFF_ENUM), c.registers_after);
  // Observers are gone again.
  for (CDB_SGATE_NODE* n : d->nl->get_nodes())
    if (CDB_SGATE_BUFFER* b = n->cast_to_buffer()) {
      // cast_to_buffer gives null for other node types, so only buffers reach this check. An
      // observer left in the netlist would fail it.
      EXPECT_NE(b->get_buffer_type(), CDB_BUFFER_OBSERVER);
    }
  EXPECT_TRUE(expect_same_function(*before, *d->nl, with_registers()));
}

// The twins start with three registers: q1 and q2 agree on data, clock and enable, so one goes and
// two stay, while q3 has inverted data and is no duplicate. The stuck netlist has a single
// register, which becomes a constant and leaves none. Without registers there is nothing to
// observe, and the masher answers false.
const MASH_CASE k_mash_cases[] = {
    {"twins_fast", k_twin_registers, true, true,
     "Register masher stuck 0 registers to constants and removed 1 duplicate registers", 2},
    {"twins_slow", k_twin_registers, false, true,
     "Register masher stuck 0 registers to constants and removed 1 duplicate registers", 2},
    {"stuck", k_stuck_register, true, true,
     "Register masher stuck 1 registers to constants and removed 0 duplicate registers", 0},
    {"no_registers", R"(gwn 1
netlist "n"
input 1 "a"
and 10 : 1.0 1.0
output 20 "y" : 10.0
end
)",
     true, false, "Skip register mashing because no observers have been inserted", 0},
};

// The case name becomes the suffix of the test name, so it must be unique within the table and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Masher, ::testing::ValuesIn(k_mash_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The threshold counts gates: pins beside them do not push a netlist over it.
TEST(MasherSize, SkipsNetlistsAboveTheThresholdUnlessAsked) {
  // The two sizes sit on either side of the limit, which is exclusive: 300000 gates are allowed
  // and 300001 are one too many. With the 8 pins the smaller netlist has 300008 nodes, so a count
  // of nodes instead of gates would put it over.
  for (unsigned gates : {300000u, 300001u}) {
    for (bool dont_check : {false, true}) {
      // Written as on or off in every round, so that the value from the round before does not
      // carry over.
      cfg_set_value("rtl_masher_dont_check_size", dont_check ? "on" : "off");
      CMP_FACADE_STANDIN facade;
      CDB_SGATE_HIERARCHY hierarchy("top");
      auto* nl = new CDB_SGATE_NETLIST("big");
      hierarchy.set_netlist(nl);
      for (unsigned i = 0; i < 8; ++i) nl->add_node(new CDB_SGATE_IO(nullptr, CDB_IO_INPUT));
      for (unsigned i = 0; i < gates; ++i) nl->add_node(new CDB_SGATE_COMB(nullptr, CDB_COMB_AND));
      TRACE trace;
      opt_register_masher(nl, &hierarchy, nullptr, &facade, true);
      const bool skipped = trace.has("Skipping register masher because design has 300001 gates (threshold is 300000)");
      // Of the four combinations only 300001 gates with the option off expects the message.
      EXPECT_EQ(skipped, gates > 300000 && !dont_check) << gates << " " << dont_check;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Full-subnet script
// ---------------------------------------------------------------------------------------------

TEST(FullSubnetScript, NestedFastScriptKeepsTheFunction) {
  cfg_set_value("ftm_subnet_debug", "on");
  // The VCC input of gate 10 and the GND input of gate 11 have no effect, so register 12 simply
  // loads a & b. That leaves the nested script logic to simplify without changing the function.
  auto d = read_design(R"(gwn 1
netlist "f"
input 1 "a"
input 2 "b"
input 3 "clk"
and 10 : 1.0 VCC 2.0
or 11 : 10.0 GND
dff 12 "q" : d=11.0 clk=3.0
wys 13 cell=10 mask=0x6 outs=1 : 12.0@dataa 1.0@datab
  out 0 type=combout
output 20 "y" : 13.0
end
)");
  auto before = clone_netlist(*d->nl);
  TRACE trace;
  opt_run_full_subnet_script(d->nl, d->hierarchy.get(), nullptr, &d->facade);
  // first_out_of_order answers an empty string when the lines appear in the listed order.
  EXPECT_EQ(trace.first_out_of_order({"Creating subnetlist... ", "Subnetlist created. Dumping."}), "");
  // Only the prefix is matched, so the test does not depend on how many steps the script has.
  EXPECT_GT(trace.count_prefix("*** Starting script step 0 of "), 0u);
  EXPECT_EQ(cdb_check_netlist(d->nl), "");
  EXPECT_TRUE(expect_same_function(*before, *d->nl, with_registers()));
  // The cell stays where it was, outside the nested run.
  EXPECT_EQ(count_type(d->nl, CDB_SGATE_WYSIWYG_ENUM), 1u);
}

TEST(FullSubnetScript, NothingToCutStopsEarly) {
  // Set here as in the test above, so that a missing trace line comes from the netlist and not
  // from a different setting.
  cfg_set_value("ftm_subnet_debug", "on");
  // The input drives the output pin directly. With no gate between them there is no logic to put
  // into a subnetlist.
  auto d = read_design("gwn 1\nnetlist \"e\"\ninput 1 \"a\"\noutput 20 \"y\" : 1.0\nend\n");
  TRACE trace;
  opt_run_full_subnet_script(d->nl, d->hierarchy.get(), nullptr, &d->facade);
  EXPECT_EQ(trace.count("Creating subnetlist... "), 0u);
}

// ---------------------------------------------------------------------------------------------
// Inference report
// ---------------------------------------------------------------------------------------------

struct REPORT_FIXTURE {
  RTL_SCRIPT script;
  OPT_DFF_SIGNAL_CTX dff;
  // The fixture owns these messages. A report that posts them empties the list, and the destructor
  // deletes whatever is still there.
  std::vector<MSG_POST*> msgs;
  // Only the clock enables and the rtl ram blocks get a count; the other figures stay at zero,
  // which the expected report lines rely on.
  REPORT_FIXTURE(unsigned enables, unsigned rams) {
    dff.m_enable_count = enables;
    script.m_dff_signal_ctx = &dff;
    script.m_ram_inferencer->set_rtl_ram_block_count(rams);
    script.m_inference_msgs = &msgs;
  }
  // Members are destroyed in reverse order, so msgs and dff go before script. The script's
  // pointers to them are cleared here, or its own destructor would run with dangling ones.
  ~REPORT_FIXTURE() {
    for (MSG_POST* m : msgs) delete m;
    script.m_dff_signal_ctx = nullptr;
    script.m_inference_msgs = nullptr;
  }
};

TEST(InferenceReport, LinesWithAndWithoutFull) {
  {
    REPORT_FIXTURE f(3, 2);
    TRACE trace;
    f.script.inference_report(true);
    // The full report lists every category, zeros included, in this fixed order.
    EXPECT_EQ(trace.first_out_of_order({"combined 0 2:1 mux inputs", "found 3 clock enables",
                                        "found 0 asynchronous loads", "found 0 clears on the asynchronous load",
                                        "found 0 presets on the asynchronous load", "found 0 adder/subtractors",
                                        "found 0 counters", "found 2 rtl ram blocks", "found 0 vrfx ram blocks",
                                        "found 0 rom blocks", "found 0 multiplier/accumulator blocks",
                                        "found 0 multiplier/adder blocks", "found 0 shift registers"}),
              "");
  }
  {
    REPORT_FIXTURE f(3, 2);
    TRACE trace;
    f.script.inference_report(false);
    // The whole list of lines is compared, so a zero count that slipped into the short report
    // would fail the test.
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"found 3 clock enables", "found 2 rtl ram blocks"}));
  }
  {
    REPORT_FIXTURE f(0, 0);
    TRACE trace;
    f.script.inference_report(false);
    EXPECT_TRUE(trace.lines().empty());
  }
}

TEST(InferenceReport, SummaryOnlyWithMessages) {
  // The posted messages outlive a single test, so the checks compare against the size at the start
  // rather than against zero.
  const size_t posted = msg_get_posted().size();
  {
    REPORT_FIXTURE f(5, 4);
    f.script.inference_report(true);
    // Nonzero counts alone, here 5 enables and 4 ram blocks, do not cause a summary to be posted.
    EXPECT_EQ(msg_get_posted().size(), posted) << "19000 without inferencer messages";
  }
  {
    REPORT_FIXTURE f(0, 4);
    f.msgs.push_back(opt_msg_opt_convert_gated_clock());
    f.msgs.push_back(opt_msg_opt_convert_gated_clock());
    f.script.inference_report(true);
    // This must hold before back() is read below, hence an assertion that stops the test.
    ASSERT_EQ(msg_get_posted().size(), posted + 1);
    EXPECT_EQ(msg_get_posted().back().m_id, 19000u);
    // Both queued messages hang below the one summary instead of being posted separately.
    EXPECT_EQ(msg_get_posted().back().m_subs.size(), 2u);
    // The report has taken the messages over, so the fixture's destructor finds nothing to delete
    // a second time.
    EXPECT_TRUE(f.msgs.empty());
  }
}

TEST(InferenceReport, RegressionCounts) {
  tst_set_regtest_mode(true);
  for (bool full : {true, false}) {
    // The report replaces this value with its text, so the key has to be set to on again for each
    // round.
    tst_set_value("General Section", "RTL_INFER_COUNTS", "on");
    REPORT_FIXTURE f(3, 2);
    f.script.inference_report(full);
    // The regression text has a single ram entry, while the trace reports rtl and vrfx ram blocks
    // on separate lines. The short form again drops the zero counts.
    EXPECT_EQ(tst_get_value("General Section", "RTL_INFER_COUNTS"),
              full ? "0 2:1 mux inputs, 3 clock enables, 0 asynchronous loads, 0 clears on asynchronous load, 0 "
                     "presets on asynchronous load, 0 adder/subtractors, 0 counters, 2 ram blocks, 0 rom blocks, 0 "
                     "multiplier/accumulator blocks, 0 multiplier/adder blocks, 0 shift registers"
                   : "3 clock enables, 2 ram blocks");
  }
  tst_reset();
}

// ---------------------------------------------------------------------------------------------
// State-machine processing
// ---------------------------------------------------------------------------------------------

CDB_SGATE_NODE* node_id(const CDB_SGATE_NETLIST* nl, uint32_t id) {
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_id() == id) return n;
  // The tests use the result without a null check, so the ids they ask for must exist in the
  // netlist text.
  return nullptr;
}

// The value of a sum of products under values of its terminals (as uninverted readers see them).
bool eval_sop(const SUTIL_SOP& sop, const std::function<bool(const CDB_SGATE_OTERM*)>& value) {
  // Cubes are ORed and the literals within a cube are ANDed, so an empty sum is false and an empty
  // cube is true.
  for (const SUTIL_CUBE& cube : sop) {
    bool all = true;
    // A literal holds when its terminal's value differs from its inversion flag. A null terminal
    // is a constant whose value is the flag itself: {nullptr, true} is 1.
    for (const SGATE_OTERM_INV_PAIR& lit : cube) all = all && (lit.first ? value(lit.first) != lit.second : lit.second);
    if (all) return true;
  }
  return false;
}

// Two state registers: s0' = a & !s1 through a protection buffer, s1' = s0 | (b ^ s0); a third
// register whose next state is the constant 0 (read inverted: 1).
const char* k_machine = R"(gwn 1
netlist "fsm"
input 1 "a"
input 2 "b"
input 3 "clk"
and 10 : 1.0 ~12.0
buf 15 type=12 : 10.0
dff 11 "s0" : d=15.0 clk=3.0
xor 13 : 2.0 11.0
or 14 : 11.0 13.0
dff 12 "s1" : d=14.0 clk=3.0
and 16 : 1.0 GND
dff 17 "s2" : d=~16.0 clk=3.0
output 20 "y" : 12.0
output 21 "z" : 17.0
end
)";

TEST(StateMachines, NextStatesCollapseOverTheParentsSignals) {
  auto d = read_design(k_machine);
  auto* machine = new CDB_STATE_MACHINE();
  // The order of the states fixes the order of the results: index 0 is s0, 1 is s1 and 2 is s2.
  for (uint32_t id : {11u, 12u, 17u}) machine->get_states().push_back(node_id(d->nl, id));
  d->hierarchy->get_machines().push_back(machine);
  // The written text is a snapshot of the parent netlist; comparing it after the run shows that
  // the collapsing left the parent unchanged.
  const std::string text = cdb_write_netlist_string(d->nl);
  // The call log is static and may hold entries from earlier tests.
  MLS_INTERFACE::clear_call_log();
  EXPECT_TRUE(opt_process_state_machines(&d->facade, d->hierarchy.get(), d->nl, nullptr));
  EXPECT_FALSE(d->hierarchy->has_machines());
  EXPECT_EQ(cdb_write_netlist_string(d->nl), text);
  ASSERT_FALSE(MLS_INTERFACE::get_call_log().empty());
  EXPECT_EQ(MLS_INTERFACE::get_call_log().back().m_name, "one_hot_minimize");
  EXPECT_EQ(MLS_INTERFACE::get_call_log().back().m_argument, "1");

  const std::vector<SMP_STATE_RESULT>& results = SMP_ROOT::last_results();
  ASSERT_EQ(results.size(), 3u);
  CDB_SGATE_OTERM* a = node_id(d->nl, 1)->get_output_term(0);
  CDB_SGATE_OTERM* b = node_id(d->nl, 2)->get_output_term(0);
  CDB_SGATE_OTERM* s0 = node_id(d->nl, 11)->get_output_term(0);
  CDB_SGATE_OTERM* s1 = node_id(d->nl, 12)->get_output_term(0);
  // The four signals give 16 rows: bit 0 is a, bit 1 is b, bit 2 is s0 and bit 3 is s1.
  for (unsigned row = 0; row < 16; ++row) {
    auto value = [&](const CDB_SGATE_OTERM* o) {
      if (o == a) return bool(row & 1);
      if (o == b) return bool(row & 2);
      if (o == s0) return bool(row & 4);
      if (o == s1) return bool(row & 8);
      // Reached when a product still names an inner terminal, such as that of gate 10 or 13, which
      // collapsing should have replaced by the signals feeding it.
      ADD_FAILURE() << "a literal outside the parent's signals";
      return false;
    };
    const bool va = row & 1, vb = row & 2, v0 = row & 4, v1 = row & 8;
    EXPECT_TRUE(results[0].m_collapsed);
    // In row 1 only a is set and the next state is 1; in row 9 s1 is set as well and it drops to
    // 0.
    EXPECT_EQ(eval_sop(results[0].m_sop, value), va && !v1) << row;
    // The expression equals s0 | b: in row 2 b alone sets it through the xor, and in row 4 s0
    // alone does.
    EXPECT_EQ(eval_sop(results[1].m_sop, value), v0 || (vb != v0)) << row;
  }
  // The constant next state: one cube of one constant, inverted by the register's input.
  ASSERT_TRUE(results[2].m_collapsed);
  ASSERT_EQ(results[2].m_sop.size(), 1u);
  ASSERT_EQ(results[2].m_sop[0].size(), 1u);
  // Gate 16 has a GND input and is always 0, and the register reads it inverted. The result is a
  // null terminal with the inversion flag set, which eval_sop evaluates to 1.
  EXPECT_EQ(results[2].m_sop[0][0].first, nullptr);
  EXPECT_TRUE(results[2].m_sop[0][0].second);
}

TEST(StateMachines, NoMachinesRunsOnlyTheOneHotMinimisation) {
  // The netlist has the same registers as above, but no CDB_STATE_MACHINE is added to the
  // hierarchy, so there is no next state to collapse.
  auto d = read_design(k_machine);
  MLS_INTERFACE::clear_call_log();
  MLS_INTERFACE mls;
  mls.get_ready(d->nl, d->hierarchy.get(), &d->facade, nullptr);
  EXPECT_TRUE(opt_process_state_machines(&d->facade, d->hierarchy.get(), d->nl, &mls));
  // The log was cleared before get_ready, so the size of one also shows that get_ready adds no
  // entry.
  ASSERT_EQ(MLS_INTERFACE::get_call_log().size(), 1u);
  EXPECT_EQ(MLS_INTERFACE::get_call_log()[0].m_name, "one_hot_minimize");
}

// Next-state cones the lowering cannot bring to comb gates answer false after one log line.
struct NS_CASE {
  const char* name;
  const char* gate;  // node 30, read by the next state
};

class NextStateLowering : public ::testing::TestWithParam<NS_CASE> {};

TEST_P(NextStateLowering, AnswersFalse) {
  // The raw string after the gate text begins with a newline, which ends the gate's last line. The
  // case strings therefore carry no newline of their own at the end.
  const std::string text = std::string(R"(gwn 1
netlist "ns"
input 1 "a"
input 2 "b"
input 3 "clk"
)") + GetParam().gate + R"(
and 31 : 30.0 1.0
dff 32 "s" : d=31.0 clk=3.0
output 20 "y" : 32.0
end
)";
  auto d = read_design(text);
  // The cone to collapse consists of node 30 and the gate 31 that reads it; the root passed below
  // is the output of 31, which is the data of register 32.
  std::vector<CDB_SGATE_NODE*> gates{node_id(d->nl, 30), node_id(d->nl, 31)};
  OPT_SMP_COLLAPSE_HELPER helper;
  SUTIL_SOP sop;
  const uint32_t stop = 1u << 30;
  TRACE trace;
  EXPECT_FALSE(helper.collapse(node_id(d->nl, 31)->get_output_term(0), false, d->nl, &d->facade, &gates, stop, 0, 0, 0,
                               &sop));
  // Exactly one line is expected, so the lowering must give up at the first node it cannot handle
  // and not report it again.
  EXPECT_EQ(trace.count_prefix("  Not sure how to undo "), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, NextStateLowering,
                         ::testing::Values(NS_CASE{"register", "dff 30 : d=1.0 clk=3.0"},
                                           NS_CASE{"divide", "op 30 kind=DIV\n  port A in : 1.0 2.0\n  port B in : 2.0 1.0\n  port O out 2"},
                                           NS_CASE{"ram", "ram 30"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Shift operators and multipliers in a next-state cone are lowered to logic:
// s' = (a << b)[0] & a = a & !b, and s' = ((a + 2b) * (b + 2a))[0] & a = a & b.
struct NS_OPERATOR_CASE {
  const char* name;
  const char* op;  // node 30, read by the next state through bit 0
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  bool (*next)(bool a, bool b);
};

class NextStateThroughOperator : public ::testing::TestWithParam<NS_OPERATOR_CASE> {};

TEST_P(NextStateThroughOperator, Collapses) {
  auto d = read_design(std::string(R"(gwn 1
netlist "ns"
input 1 "a"
input 2 "b"
input 3 "clk"
)") + GetParam().op + R"(
and 31 : 30.0 1.0
dff 32 "s" : d=31.0 clk=3.0
output 20 "y" : 32.0
end
)");
  std::vector<CDB_SGATE_NODE*> gates{node_id(d->nl, 30), node_id(d->nl, 31)};
  OPT_SMP_COLLAPSE_HELPER helper;
  SUTIL_SOP sop;
  // The sum is evaluated below, which makes sense only after a successful collapse, so a failure
  // ends the test here.
  ASSERT_TRUE(helper.collapse(node_id(d->nl, 31)->get_output_term(0), false, d->nl, &d->facade, &gates, 1u << 30, 0,
                              0, 0, &sop));
  CDB_SGATE_OTERM* a = node_id(d->nl, 1)->get_output_term(0);
  CDB_SGATE_OTERM* b = node_id(d->nl, 2)->get_output_term(0);
  for (unsigned row = 0; row < 4; ++row) {
    auto value = [&](const CDB_SGATE_OTERM* o) {
      // The failure is recorded without stopping the row; the unknown terminal is then read as b.
      if (o != a && o != b) ADD_FAILURE() << "a literal outside the parent's signals";
      return o == a ? bool(row & 1) : bool(row & 2);
    };
    // With a = b = 1 the shift gives 3 << 1 = 6, whose bit 0 is 0, and the product 3 * 3 = 9 has
    // bit 0 set. With only a set, the shift by 0 leaves 1, while the product 1 * 2 = 2 has bit 0
    // clear.
    EXPECT_EQ(eval_sop(sop, value), GetParam().next(row & 1, row & 2)) << row;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NextStateThroughOperator,
    ::testing::Values(
        NS_OPERATOR_CASE{"shift", "op 30 kind=SHL\n  port A in : 1.0 2.0\n  port DIST in : 2.0\n  port O out 2",
                         [](bool a, bool b) { return a && !b; }},
        NS_OPERATOR_CASE{"multiply", "op 30 kind=MULT\n  port A in : 1.0 2.0\n  port B in : 2.0 1.0\n  port O out 2",
                         [](bool a, bool b) { return a && b; }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
