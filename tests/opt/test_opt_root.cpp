// The library entry: script choice per round, the pure-WYSIWYG test, the scripted run and the
// single-hierarchy and post-extraction entries; with the host calls they make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gw_debug_capture.h"
#include "cdb_netlist_io.h"
#include "gw_equiv.h"
#include "mls_interface.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gen_debug.h"
#include "msg_internal_error.h"
#include "msg_service.h"
#include "opt_msgs.h"
#include "opt_root.h"
#include "plat_fs.h"
#include "rtl_host_calls.h"
#include "sutil_fib_manager.h"
#include "sutil_timing.h"

namespace {

// The debug channel and the host call log as one ordered list of lines; host calls read
// "HOST <name>".
class TRACE : public GW_DEBUG_CAPTURE {
 public:
  // The hook gets this capture's own stream as its context pointer and casts it back to FILE*.
  // Host calls and debug output therefore share one file, and that is what lets a test compare
  // their relative order.
  TRACE() {
    rtl_host_set_call_hook(
        [](const char* name, void* f) { std::fprintf(static_cast<std::FILE*>(f), "HOST %s\n", name); }, file());
  }
  // A derived destructor body runs before the base destructor, so the hook is dropped while the
  // stream it writes to still exists. Registration is global and this clears it outright, so keep
  // one TRACE alive at a time, as the tests do by scoping them in blocks or loop bodies.
  ~TRACE() override { rtl_host_set_call_hook(nullptr, nullptr); }
  // Whether a line matches "Spent <n> seconds in RTL (process_sgate_netlist)." for any n.
  bool has_round_time() const {
    // A line matches when it starts with "Spent ", ends with this tail and is longer than both
    // together. The length test keeps prefix and tail from overlapping and leaves at least one
    // character for the number; that character is not checked to be a digit.
    const std::string tail = " seconds in RTL (process_sgate_netlist).";
    for (const std::string& l : lines())
      if (l.rfind("Spent ", 0) == 0 && l.size() > tail.size() + 6 &&
          l.compare(l.size() - tail.size(), tail.size(), tail) == 0)
        return true;
    return false;
  }
};

// A netlist of `wys` WYSIWYG cells, `logic` two-input AND gates and `rams` RAM nodes between
// two input pins and one output pin.
std::unique_ptr<CDB_SGATE_HIERARCHY> make_design(unsigned wys, unsigned logic, unsigned rams = 0) {
  // The gates form one chain: every AND takes the previous output and b, starting from a, and the
  // last output drives y. With `logic` at 0, y hangs directly on a. The WYSIWYG cells and RAMs
  // stay unconnected, since the purity test is about node kinds and counts. make_design(3, 0) thus
  // gives three loose cells and a wire from a to y.
  auto hierarchy = std::make_unique<CDB_SGATE_HIERARCHY>("top");
  auto* nl = new CDB_SGATE_NETLIST("top");
  hierarchy->set_netlist(nl);
  auto* a = new CDB_SGATE_IO("a", CDB_IO_INPUT);
  auto* b = new CDB_SGATE_IO("b", CDB_IO_INPUT);
  auto* y = new CDB_SGATE_IO("y", CDB_IO_OUTPUT);
  nl->add_node(a);
  nl->add_node(b);
  nl->add_node(y);
  // `last` is the output that the next gate reads; it starts at pin a, so y has a driver even when
  // no gate is made.
  CDB_SGATE_OTERM* last = a->get_output_term(0);
  for (unsigned i = 0; i < wys; ++i) {
    std::string name = "w";
    name += std::to_string(i);
    auto* cell = new CDB_SGATE_WYSIWYG(name.c_str(), CDB_DWK_LCELL_ENUM);
    nl->add_node(cell);
  }
  for (unsigned i = 0; i < logic; ++i) {
    std::string name = "g";
    name += std::to_string(i);
    auto* g = new CDB_SGATE_COMB(name.c_str(), CDB_COMB_AND);
    nl->add_node(g);
    g->insert_unordered_fanin(last);
    g->insert_unordered_fanin(b->get_output_term(0));
    last = g->create_output_term();
  }
  // RAMs are added after all other nodes, so the last of them has the highest id in the netlist.
  // The RAM message check in the almost-pure test relies on this when it computes the id as
  // next_id() - 1.
  for (unsigned i = 0; i < rams; ++i) nl->add_node(new CDB_SGATE_SIMPLE(CDB_SGATE_RAM_ENUM, "ram", 0, 1));
  last->insert_fanout(y->create_input_term());
  return hierarchy;
}

// Text without a "hierarchy" line leaves the name empty and gets "top" instead. The parsed netlist
// is released from its unique_ptr because the hierarchy takes it over; callers reach it through
// get_netlist().
std::unique_ptr<CDB_SGATE_HIERARCHY> read_design(const char* text) {
  std::string hierarchy_name;
  auto nl = cdb_read_netlist_string(text, "fixture", &hierarchy_name);
  auto hierarchy = std::make_unique<CDB_SGATE_HIERARCHY>(hierarchy_name.empty() ? "top" : hierarchy_name);
  hierarchy->set_netlist(nl.release());
  return hierarchy;
}

// Configuration, messages, host call records, process flags, the WYSIWYG and LUT size statics and
// the facade singleton are global to the process. They are put back both before and after each
// test, so no test depends on which one ran earlier.
class OptRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg_reset();
    msg_reset();
    rtl_host_calls_reset();
    // The run remembers in process-wide flags that power-up levels were loaded and corrected.
    // Without this reset a later test would find that work already done and count zero calls.
    opt_root_reset_process_flags();
    CDB_SGATE_WYSIWYG::s_use_true_wys_flow = false;
    CDB_LUTMASK::max_num_inputs = 6;
    WCU_FACADE_UTIL::get_instance()->set_facade(nullptr);
    MLS_INTERFACE::reset();
    // Runs that dump write into a directory of their own.
    m_dir = plat_make_temp_dir("gw_opt_root_");
    // An empty path means that no directory was made. The fatal check stops here, before the
    // working directory moves.
    ASSERT_FALSE(m_dir.empty());
    // The old directory has to be read before the move below, because TearDown needs it to get
    // back.
    m_old_dir = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
  }
  void TearDown() override {
    // Leave the directory before deleting it; some platforms refuse to remove the current working
    // directory of a process.
    std::filesystem::current_path(m_old_dir);
    std::filesystem::remove_all(m_dir);
    cfg_reset();
    msg_reset();
    rtl_host_calls_reset();
    opt_root_reset_process_flags();
    CDB_SGATE_WYSIWYG::s_use_true_wys_flow = false;
    CDB_LUTMASK::max_num_inputs = 6;
    // A facade that a test registered is a local object of that test and is gone by now, so its
    // address must not stay in the singleton for the next test.
    WCU_FACADE_UTIL::get_instance()->set_facade(nullptr);
  }
  std::filesystem::path m_dir, m_old_dir;
};

// ---------------------------------------------------------------------------------------------
// Constructor
// ---------------------------------------------------------------------------------------------

TEST_F(OptRoot, ConstructorForcesThePellmarLutSize) {
  // The rows fix the precedence of the switches: nothing happens without use_pellmar, with it the
  // size is 6 by default, 5 with the 5-LUT switch, and 4 as soon as the 4-LUT switch is on, even
  // beside the 5-LUT one.
  struct ROW {
    const char* settings;
    unsigned lut_size;
  };
  const ROW rows[] = {
      {"", 6},
      {"pellmar_use_4lut=on", 6},  // without use_pellmar nothing changes
      {"use_pellmar=on", 6},
      {"use_pellmar=on pellmar_use_5lut=on", 5},
      {"use_pellmar=on pellmar_use_4lut=on pellmar_use_5lut=on", 4},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.settings);
    cfg_reset();
    CDB_LUTMASK::max_num_inputs = 6;
    std::string text = row.settings;
    // Splits the row at blanks. For "use_pellmar=on pellmar_use_5lut=on" the first end is 14 and
    // the next start 15; the second find gives npos, end becomes 34, and `at` becomes 35, past the
    // size, which ends the loop. An empty row never enters it.
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find(' ', at);
      if (end == std::string::npos) end = text.size();
      ASSERT_TRUE(cfg_parse_setting(text.substr(at, end - at).c_str(), nullptr));
      at = end + 1;
    }
    CDB_LUTMASK::max_num_inputs = 3;  // a value no row gives: only a forcing constructor changes it
    // The capture has to exist before the RTL_ROOT, as the warning is written from its
    // constructor.
    TRACE trace;
    RTL_ROOT root;
    // The search includes "=on" and the full switch name, so the row with only pellmar_use_4lut=on
    // does not count as forced.
    bool forced = text.find("use_pellmar=on") != std::string::npos;
    EXPECT_EQ(CDB_LUTMASK::max_num_inputs, forced ? row.lut_size : 3u);
    // This holds in unforced rows too, where both must be 3: the LUT node's limit follows the LUT
    // mask's limit whether or not the constructor forces a size.
    EXPECT_EQ(CDB_SGATE_LUT::m_num_inputs, CDB_LUTMASK::max_num_inputs);
    EXPECT_EQ(trace.has("WARNING - forcing the LUT size to " + std::to_string(row.lut_size) + " for Pellmar"),
              forced);
  }
}

// ---------------------------------------------------------------------------------------------
// Pure and almost-pure WYSIWYG test
// ---------------------------------------------------------------------------------------------

TEST_F(OptRoot, PurityByNodeKind) {
  // Each row supplies a factory instead of a node, so a node comes into being only when its row
  // runs and goes straight into that row's netlist.
  struct ROW {
    const char* label;
    std::function<CDB_SGATE_NODE*()> make;
    bool pure;
  };
  const ROW rows[] = {
      {"wysiwyg cell", [] { return new CDB_SGATE_WYSIWYG("c", CDB_DWK_LCELL_ENUM); }, true},
      {"single-input comb", [] {
         auto* g = new CDB_SGATE_COMB("g", CDB_COMB_AND);
         // A null fanin still counts as an input. The purity answer depends on the number of
         // inputs, so the gate needs no driver: one input passes as a wire would, two make it
         // logic.
         g->insert_unordered_fanin(nullptr);
         return g;
       }, true},
      {"two-input comb", [] {
         auto* g = new CDB_SGATE_COMB("g", CDB_COMB_OR);
         g->insert_unordered_fanin(nullptr);
         g->insert_unordered_fanin(nullptr);
         return g;
       }, false},
      {"plain buffer", [] { return new CDB_SGATE_BUFFER("b", CDB_BUFFER_PLAIN); }, true},
      {"soft buffer", [] { return new CDB_SGATE_BUFFER("b", CDB_BUFFER_SOFT); }, true},
      {"buffer type 11", [] { return new CDB_SGATE_BUFFER("b", 11); }, false},
      {"buffer type 12", [] { return new CDB_SGATE_BUFFER("b", 12); }, false},
      {"tri-state bus", [] { return new CDB_SGATE_SIMPLE(CDB_SGATE_TRI_BUS_ENUM, "t", 1, 1); }, true},
      {"type 4", [] { return new CDB_SGATE_SIMPLE(CDB_SGATE_IO_BUFFER_ENUM, "i", 1, 1); }, true},
      {"type 43", [] { return new CDB_SGATE_SIMPLE(CDB_SGATE_COMP_ENUM, "c", 1, 1); }, true},
      {"LUT", [] { return new CDB_SGATE_LUT("l", CDB_LUTMASK(1, 1)); }, false},
      {"register", [] { return new CDB_SGATE_DFF("r"); }, false},
      {"2:1 mux", [] { return new CDB_SGATE_MUX("m"); }, false},
      {"RAM", [] { return new CDB_SGATE_SIMPLE(CDB_SGATE_RAM_ENUM, "r", 0, 1); }, false},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.label);
    // Three cells are pure by themselves, so the single node added below decides the row.
    auto hierarchy = make_design(3, 0);
    hierarchy->get_netlist()->add_node(row.make());
    // Starts at the opposite of the expected value, so the check below fails if the function
    // leaves the output unwritten.
    bool almost = true;
    EXPECT_EQ(opt_check_pure_wys(hierarchy.get(), &almost), row.pure);
    EXPECT_FALSE(almost);  // far too few gates
    // The second argument may be null when the caller wants only the pure answer, and that answer
    // must not change.
    EXPECT_EQ(opt_check_pure_wys(hierarchy.get(), nullptr), row.pure);
  }
}

// Both limits are probed from either side. 500 gates are too few and 501 enough. The share is
// compared as if with the whole-number quarter of the gate count: 501 / 4 is 125, so 124 logic
// gates pass and 125 fail although they are only 24.95%; 600 / 4 is 150, so 149 pass and 150 fail.
// One RAM rules the answer out at any share, here with 10 logic gates of 2000.
TEST_F(OptRoot, AlmostPureNeedsMoreThan500GatesAndUnderAQuarterNonWysiwyg) {
  struct ROW {
    unsigned gates;  // non-pin nodes
    unsigned logic;  // of which two-input AND gates
    unsigned rams;
    bool almost;
  };
  const ROW rows[] = {
      {500, 1, 0, false},   {501, 1, 0, true},   {501, 124, 0, true}, {501, 125, 0, false},
      {600, 149, 0, true},  {600, 150, 0, false}, {2000, 10, 1, false},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(testing::Message() << row.gates << " gates, " << row.logic << " logic, " << row.rams
                                    << " rams");
    TRACE trace;
    // The cells fill up what logic and RAMs leave; the row with 501 gates and 124 logic gates gets
    // 377 of them.
    auto hierarchy = make_design(row.gates - row.logic - row.rams, row.logic, row.rams);
    // Guards the table's premise: the gate count leaves out the three pins that make_design adds.
    ASSERT_EQ(hierarchy->get_netlist()->get_gate_count(), row.gates);
    // Preset to the wrong answer, so both true and false have to be written by the call.
    bool almost = !row.almost;
    // Every row has at least one two-input AND, so none is strictly pure, whatever the almost flag
    // says.
    EXPECT_FALSE(opt_check_pure_wys(hierarchy.get(), &almost));
    EXPECT_EQ(almost, row.almost);
    // The message carries a percentage cut to a whole number: 149 * 100 / 600 prints as 24 and 1 *
    // 100 / 501 as 0.
    if (row.almost) {
      EXPECT_TRUE(trace.has("Found " + std::to_string(row.logic) + " non-wys non-I/O out of " +
                            std::to_string(row.gates) + " gates (" +
                            std::to_string(row.logic * 100 / row.gates) +
                            "%): calling the netlist almost-wys-only"));
    }
    if (row.rams) {
      // The message names the offending node by id, which is the newest id because RAMs are added
      // last.
      EXPECT_TRUE(trace.has("Found sync or async ram " +
                            std::to_string(hierarchy->get_netlist()->next_id() - 1) +
                            ", don't check for almost-wys-friendliness"));
    }
  }
}

// 101 logic gates of 501 qualify as almost pure, which the first call proves. Each part then
// applies a single obstacle and removes it again, so every false that follows has one cause.
TEST_F(OptRoot, AlmostPureTestSwitchedOffByIniStateMachinesAndTimingDrivenSynthesis) {
  auto hierarchy = make_design(400, 101);
  bool almost = false;
  ASSERT_FALSE(opt_check_pure_wys(hierarchy.get(), &almost));
  ASSERT_TRUE(almost);

  cfg_set_value("opt_check_almost_wys_only", "off");
  EXPECT_FALSE(opt_check_pure_wys(hierarchy.get(), &almost));
  // The flag was true after the baseline call, so this also shows that a switched-off test writes
  // false instead of leaving the old value.
  EXPECT_FALSE(almost);
  cfg_reset();

  {
    TRACE trace;
    hierarchy->get_machines().push_back(new CDB_STATE_MACHINE);
    EXPECT_FALSE(opt_check_pure_wys(hierarchy.get(), &almost));
    EXPECT_FALSE(almost);
    EXPECT_TRUE(trace.has("Found state machines, don't check for almost-wys-friendliness"));
    // The machine must go before the next part, or the refusal there could come from it and not
    // from timing-driven synthesis.
    hierarchy->clear_machines();
  }
  {
    TRACE trace;
    CMP_FACADE_STANDIN facade(2);
    // opt_check_pure_wys has no facade parameter, so the timing-driven setting can reach it only
    // through the singleton.
    WCU_FACADE_UTIL::get_instance()->set_facade(&facade);
    cfg_set_value("timing_driven_synthesis", "on");
    EXPECT_FALSE(opt_check_pure_wys(hierarchy.get(), &almost));
    EXPECT_FALSE(almost);
    // The share is worked out before the timing check turns the result down: 101 * 100 / 501 is
    // 20.
    EXPECT_TRUE(trace.has("Netlist is almost-wys-only (20% non-wys), but timing-driven synthesis is on. "
                          "Have to run the full script."));
  }
}

// ---------------------------------------------------------------------------------------------
// Script choice per round
// ---------------------------------------------------------------------------------------------

enum DESIGN_KIND { IMPURE, PURE, ALMOST };

// One expected round plan. `kind` and `sweep` are compared only when `run` is true, `result` only
// when it is false. `sweep` false also stands for the true WYSIWYG flow, since the test derives
// the expected global flag from it.
struct CHOICE_CASE {
  const char* label;
  int pass;
  unsigned family;
  int second_family;     // -1: the family's own
  const char* settings;  // ini settings, blank-separated key=value
  int effort;            // project option 496; 0: not set
  bool option_307;
  DESIGN_KIND design;
  bool run;
  RTL_SCRIPT_KIND kind;
  bool sweep;
  bool result;  // when nothing runs
};

// Passes 7 and -1 behave as first rounds. In a first round the minimal switch beats the family's
// script, and minimal and strip-logic also win on a pure design. The PTERM family wins over
// purity, and purity over effort, which is why the pure rows carry effort 86. A forced true
// WYSIWYG flow comes before all this: it runs the WYSIWYG script without sweep on a pure design
// and refuses any other, an almost pure one included. Second family 45 forces it by itself unless
// the don't-force switch is on; option 307 forces it regardless of that switch.
const CHOICE_CASE k_choice_cases[] = {
    {"first", 0, 2, -1, "", 0, false, IMPURE, true, SCRIPT_STANDARD, true, true},
    {"pass7_first", 7, 2, -1, "", 0, false, IMPURE, true, SCRIPT_STANDARD, true, true},
    {"pass_minus1_first", -1, 2, -1, "", 0, false, IMPURE, true, SCRIPT_STANDARD, true, true},
    {"effort_normal", 0, 2, -1, "", 33, false, IMPURE, true, SCRIPT_STANDARD, true, true},
    {"effort_fast", 0, 2, -1, "", 86, false, IMPURE, true, SCRIPT_FAST, true, true},
    {"ini_fast", 0, 2, -1, "fast_rtl_script=on", 0, false, IMPURE, true, SCRIPT_FAST, true, true},
    {"pterm_family", 0, 27, -1, "", 0, false, IMPURE, true, SCRIPT_PTERM, true, true},
    {"pterm_before_purity", 0, 27, -1, "", 0, false, PURE, true, SCRIPT_PTERM, true, true},
    {"faster_family", 0, 4, -1, "", 86, false, IMPURE, true, SCRIPT_FASTER, true, true},
    {"standard_mode_clears_pterm", 0, 27, -1, "rtl_use_standard_mode=on", 0, false, IMPURE, true,
     SCRIPT_STANDARD, true, true},
    {"standard_mode_clears_faster", 0, 4, -1, "rtl_use_standard_mode=on", 0, false, IMPURE, true,
     SCRIPT_STANDARD, true, true},
    {"minimal_over_pterm", 0, 27, -1, "rtl_use_minimalist_mode=on", 0, false, IMPURE, true,
     SCRIPT_MINIMAL, true, true},
    {"minimal_over_faster", 0, 4, -1, "rtl_use_minimalist_mode=on", 0, false, PURE, true,
     SCRIPT_MINIMAL, true, true},
    {"strip_logic", 0, 2, -1, "synth_strip_logic=on", 0, false, PURE, true, SCRIPT_STRIP_LOGIC, true,
     true},
    {"pure", 0, 2, -1, "", 86, false, PURE, true, SCRIPT_WYS_PLUS, true, true},
    {"almost_pure", 0, 2, -1, "", 86, false, ALMOST, true, SCRIPT_WYS_PLUS_SUBNET, true, true},
    {"almost_pure_off", 0, 2, -1, "opt_check_almost_wys_only=off", 0, false, ALMOST, true,
     SCRIPT_STANDARD, true, true},
    {"revisit", 1, 2, -1, "", 0, false, PURE, true, SCRIPT_REVISIT_PASS, true, true},
    {"revisit_pterm", 1, 27, -1, "", 0, false, IMPURE, true, SCRIPT_REVISIT_PASS, true, true},
    {"final", 2, 2, -1, "", 0, false, IMPURE, true, SCRIPT_FINAL_PASS, true, true},
    {"final_pure", 2, 2, -1, "", 0, false, PURE, true, SCRIPT_WYS_PLUS, true, true},
    {"final_almost", 2, 2, -1, "", 0, false, ALMOST, true, SCRIPT_WYS_PLUS, true, true},
    {"final_pterm_runs_nothing", 2, 27, -1, "", 0, false, IMPURE, false, SCRIPT_STANDARD, true, true},
    {"final_pterm_minimal", 2, 27, -1, "rtl_use_minimalist_mode=on", 0, false, IMPURE, true,
     SCRIPT_FINAL_PASS, true, true},
    {"final_pterm_minimal_pure", 2, 27, -1, "rtl_use_minimalist_mode=on", 0, false, PURE, true,
     SCRIPT_WYS_PLUS, true, true},
    {"sweep_only", 3, 27, -1, "", 0, false, IMPURE, true, SCRIPT_WYSIWYG, true, true},
    {"func_sim", 4, 2, -1, "", 0, false, IMPURE, true, SCRIPT_FUNC_SIM, true, true},
    {"true_wys_by_option", 1, 2, -1, "", 0, true, PURE, true, SCRIPT_WYSIWYG, false, true},
    {"true_wys_refuses_impure", 0, 2, -1, "", 0, true, IMPURE, false, SCRIPT_STANDARD, true, false},
    {"true_wys_refuses_almost", 2, 2, -1, "", 0, true, ALMOST, false, SCRIPT_STANDARD, true, false},
    {"true_wys_by_ini", 2, 2, -1, "velmora_true_wys_flow=on", 0, false, PURE, true, SCRIPT_WYSIWYG,
     false, true},
    {"true_wys_ini_ignores_pterm_final", 2, 27, -1, "velmora_true_wys_flow=on", 0, false, PURE, true,
     SCRIPT_WYSIWYG, false, true},
    {"second_family_45_forces", 0, 2, 45, "", 0, false, PURE, true, SCRIPT_WYSIWYG, false, true},
    {"second_family_45_forced_refuses", 3, 2, 45, "", 0, false, IMPURE, false, SCRIPT_STANDARD, true,
     false},
    {"second_family_45_not_forced", 0, 2, 45, "velmora_ks_dont_force_true_wys_flow=on", 0, false,
     IMPURE, true, SCRIPT_STANDARD, true, true},
    {"second_family_45_option_forces", 0, 2, 45, "velmora_ks_dont_force_true_wys_flow=on", 0, true,
     PURE, true, SCRIPT_WYSIWYG, false, true},
    {"dont_force_switch_other_family", 0, 2, -1, "velmora_ks_dont_force_true_wys_flow=on", 0, true,
     IMPURE, false, SCRIPT_STANDARD, true, false},
};

// Inherits the resets of OptRoot, so every table row starts from an empty configuration and a
// cleared true WYSIWYG flag.
class OptRootChoice : public OptRoot, public ::testing::WithParamInterface<CHOICE_CASE> {};

// Takes blank-separated key=value pairs; empty text sets nothing. The ASSERT needs a void function
// and, on a bad pair, leaves only this helper: the calling test is marked failed but goes on.
void apply_settings(const char* settings) {
  std::string text = settings;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    ASSERT_TRUE(cfg_parse_setting(text.substr(at, end - at).c_str(), nullptr));
    // Steps over the blank. After the last pair this is size + 1, which ends the loop.
    at = end + 1;
  }
}

// The sizes follow the purity limits. 600 cells without logic are pure; 480 cells with 120 gates
// are 20% logic of 600 and so almost pure; 10 and 10 fail on both the size and the share.
std::unique_ptr<CDB_SGATE_HIERARCHY> make_kind(DESIGN_KIND kind) {
  switch (kind) {
    case PURE:
      return make_design(600, 0);
    case ALMOST:
      return make_design(480, 120);
    case IMPURE:
      break;
  }
  return make_design(10, 10);
}

TEST_P(OptRootChoice, PlanFollowsPassFamilySwitchesEffortAndPurity) {
  const CHOICE_CASE& c = GetParam();
  apply_settings(c.settings);
  CMP_FACADE_STANDIN facade(c.family);
  // A row with -1 must not touch the setting, so that the facade's own second family stays in
  // force.
  if (c.second_family >= 0) facade.set_second_family(static_cast<unsigned>(c.second_family));
  std::string error;
  // 0 leaves option 496 unset, which is a case of its own and differs from giving a value; options
  // are passed as text.
  if (c.effort) {
    ASSERT_TRUE(facade.set_project_option(496, std::to_string(c.effort).c_str(), &error)) << error;
  }
  if (c.option_307) {
    ASSERT_TRUE(facade.set_project_option(307, "on", &error)) << error;
  }
  auto hierarchy = make_kind(c.design);
  // The whole netlist as text serves as the fingerprint for the comparison at the end of the test.
  std::string before = cdb_write_netlist_string(hierarchy->get_netlist());

  RTL_ROUND_PLAN plan = opt_plan_round(&facade, hierarchy.get(), static_cast<RTL_PASS_ENUM>(c.pass));

  EXPECT_EQ(plan.m_run_script, c.run);
  if (c.run) {
    EXPECT_EQ(plan.m_kind, c.kind) << RTL_SCRIPT::get_script_name(plan.m_kind);
    EXPECT_EQ(plan.m_sweep, c.sweep);
  } else {
    EXPECT_EQ(plan.m_result, c.result);
  }
  // In a round that runs, sweep is off exactly in the true WYSIWYG flow. In one that doesn't, only
  // a false result comes from that flow: "final_pterm_runs_nothing" returns true and leaves the
  // flag off, while a refused impure design leaves it on.
  bool true_wys = c.run ? !c.sweep : !c.result;
  EXPECT_EQ(CDB_SGATE_WYSIWYG::s_use_true_wys_flow, true_wys);
  bool refused = !c.run && !c.result;
  // Running nothing is not an error in itself. One message is expected for a refusal and none for
  // the PTERM family's empty final round.
  EXPECT_EQ(msg_count_posted(MSG_POST_ERROR), refused ? 1u : 0u);
  if (refused) {
    EXPECT_EQ(msg_get_posted()[0].m_id, 19008u);
  }
  // Choosing never touches the netlist.
  EXPECT_EQ(cdb_write_netlist_string(hierarchy->get_netlist()), before);
}

// The label becomes part of the test name, so labels must be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rounds, OptRootChoice, ::testing::ValuesIn(k_choice_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// The forced flow outlives the option that caused it, because the decision is kept in the facade's
// compiler flags. The first round sets the bit; the second finds it with the option already off.
TEST_F(OptRoot, ForcingSetsFlagBit22WhichLaterRoundsKeep) {
  CMP_FACADE_STANDIN facade(2);
  // Two other bits are set beforehand to show that forcing adds its bit and keeps the rest: 0x5
  // with bit 22 (0x400000) gives the 0x400005 expected below.
  facade.set_compiler_flags(0x5);
  std::string error;
  ASSERT_TRUE(facade.set_project_option(307, "on", &error));
  auto hierarchy = make_design(20, 0);
  {
    TRACE trace;
    RTL_ROUND_PLAN plan = opt_plan_round(&facade, hierarchy.get(), RTL_PASS_FIRST);
    EXPECT_EQ(plan.m_kind, SCRIPT_WYSIWYG);
    EXPECT_EQ(facade.get_compiler_flags(), 0x400005u);
    // first_out_of_order gives an empty string when the wanted lines all occur in the given order;
    // otherwise the text shows up in the failure message.
    EXPECT_EQ(trace.first_out_of_order({"This is Tarnwick KS flow or full back annotation flow",
                                        "Forcing true WYS flow",
                                        "WARNING - WYS sweeping disabled because of TRUE_WYS mode"}),
              "");
  }
  // The option is gone, but the flag word still forces the flow.
  ASSERT_TRUE(facade.set_project_option(307, "off", &error));
  // The global is cleared by hand, so the later check that it is true can pass only if the second
  // round sets it again from the flag word.
  CDB_SGATE_WYSIWYG::s_use_true_wys_flow = false;
  TRACE trace;
  RTL_ROUND_PLAN plan = opt_plan_round(&facade, hierarchy.get(), RTL_PASS_REVISIT);
  // A revisit round would normally pick the REVISIT_PASS script, so this kind proves that the flag
  // word took over the choice.
  EXPECT_EQ(plan.m_kind, SCRIPT_WYSIWYG);
  EXPECT_FALSE(plan.m_sweep);
  // The line belongs to the moment when the bit is first set; a round that finds it already set
  // does not announce it again.
  EXPECT_FALSE(trace.has("Forcing true WYS flow"));
  EXPECT_TRUE(CDB_SGATE_WYSIWYG::s_use_true_wys_flow);
}

// Two side effects of the choice are tied down: the debug lines with their order, and the memory
// log state. The PTERM and FASTER family scripts, the sweep-only and simulation passes and the
// empty final round set no state, hence the empty strings.
TEST_F(OptRoot, ChoiceDebugLinesAndMemoryLogStates) {
  struct ROW {
    int pass;
    unsigned family;
    int effort;
    DESIGN_KIND design;
    std::vector<GW_WANTED_LINE> lines;
    const char* memory_state;
  };
  const ROW rows[] = {
      {0, 2, 0, IMPURE, {"Next round should be FIRST", "...Using full standard script"}, "RTL_NORMAL"},
      {0, 2, 86, IMPURE,
       {"Use the FAST RTL script by project setting", "Next round should be FIRST",
        "...Using fast script due to synthesis effort setting"},
       "RTL_NORMAL"},
      {0, 2, 0, PURE, {"...Using the WYSIWYG_PLUS script because design is pure WYS"}, "RTL_NORMAL"},
      {0, 2, 0, ALMOST, {"...Using the WYSIWYG_PLUS_SUBNET script because design is almost pure WYS"},
       "RTL_NORMAL"},
      {0, 27, 0, IMPURE, {"Next round should be FIRST", "...Using the PTERM script due to family config"}, ""},
      {0, 4, 0, IMPURE, {"...Using the FASTER script due to family config"}, ""},
      {1, 2, 0, IMPURE, {"Next round should be LIGHT"}, "RTL_REVISIT"},
      {2, 2, 0, IMPURE, {"Next round should be FINAL"}, "RTL_FINAL"},
      {2, 2, 0, ALMOST,
       {"Next round should be FINAL",
        "...Using the WYSIWYG PLUS script because design is pure or almost pure WYS"},
       "RTL_FINAL"},
      {2, 27, 0, IMPURE, {}, ""},
      {3, 2, 0, IMPURE, {"Next round should be SWEEP_ONLY"}, ""},
      {4, 2, 0, IMPURE, {"Next round should be for FUNC_SIM"}, ""},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(testing::Message() << "pass " << row.pass << " family " << row.family);
    // The memory log state is part of what this clears. Without it a row that expects an empty
    // state would see the one left by the row before.
    rtl_host_calls_reset();
    CMP_FACADE_STANDIN facade(row.family);
    std::string error;
    if (row.effort) {
      ASSERT_TRUE(facade.set_project_option(496, std::to_string(row.effort).c_str(), &error));
    }
    auto hierarchy = make_kind(row.design);
    TRACE trace;
    opt_plan_round(&facade, hierarchy.get(), static_cast<RTL_PASS_ENUM>(row.pass));
    EXPECT_EQ(trace.first_out_of_order(row.lines), "");
    EXPECT_STREQ(mem_get_log_state(), row.memory_state);
    // An empty list of wanted lines is satisfied by any output, so the round that runs nothing
    // needs this separate check that it stayed silent.
    if (row.lines.empty()) {
      EXPECT_TRUE(trace.lines().empty());
    }
  }
  // Set only after the loop, since it would turn the standard rows above into fast ones. The INI
  // switch has its own wording, different from the project setting's.
  cfg_set_value("fast_rtl_script", "on");
  CMP_FACADE_STANDIN facade(2);
  auto hierarchy = make_design(5, 5);
  TRACE trace;
  opt_plan_round(&facade, hierarchy.get(), RTL_PASS_FIRST);
  EXPECT_TRUE(trace.has("Use the FAST RTL script by INI"));
}

// A project that lacks what the choice reads is stopped by an internal error, not given a default.
// Each case breaks one thing in a fresh facade and checks the failed condition by its text.
TEST_F(OptRoot, BrokenProjectSettingsAreInternalErrors) {
  auto hierarchy = make_design(5, 5);
  // The plan has to throw. A normal return reaches ADD_FAILURE; an exception of another type is
  // not caught here and fails the test by itself.
  auto expect_internal_error = [&](CMP_FACADE* facade, RTL_PASS_ENUM pass, const std::string& condition) {
    try {
      opt_plan_round(facade, hierarchy.get(), pass);
      ADD_FAILURE() << "no internal error, expected " << condition;
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION& e) {
      EXPECT_EQ(e.condition(), condition);
      EXPECT_EQ(e.facility(), "OPT");
    }
  };
  // The capability instance is needed in every kind of round, so a revisit, which never looks at
  // the effort, is enough to trip over its absence.
  CMP_FACADE_STANDIN no_cap(2);
  no_cap.remove_capability_instance();
  expect_internal_error(&no_cap, RTL_PASS_REVISIT, "cap_inst != 0");

  CMP_FACADE_STANDIN no_section(2);
  no_section.get_action_point()->remove_section(HDB_DEFAULT_SECTION);
  expect_internal_error(&no_section, RTL_PASS_FIRST, "default_section");
  // Only a first round reads the synthesis effort.
  EXPECT_EQ(opt_plan_round(&no_section, hierarchy.get(), RTL_PASS_FINAL).m_kind, SCRIPT_FINAL_PASS);

  // With the action point gone there is no section to find either, so the condition is the same as
  // for the missing section.
  CMP_FACADE_STANDIN no_action_point(2);
  no_action_point.remove_action_point();
  expect_internal_error(&no_action_point, RTL_PASS_FIRST, "default_section");

  CMP_FACADE_STANDIN bad_effort(27);
  // Written straight into the section's options, not through set_project_option. 34 is neither 33
  // nor 86, the two values that the choice table uses. Family 27 would take the PTERM script in
  // any case, so the error shows that the effort is read and checked before the family decides.
  bad_effort.get_action_point()->get_or_create_section(HDB_DEFAULT_SECTION)->options().set_enum(496, 34);
  expect_internal_error(&bad_effort, RTL_PASS_FIRST, "Unexpected value for SYNTHESIS_EFFORT setting");
}


// ---------------------------------------------------------------------------------------------
// Host stand-ins the scripted run calls
// ---------------------------------------------------------------------------------------------

// Wires with inversions on either side, a wire from a constant and a wire into an inverted
// fanout, a dangling gate the wire sweep must leave, and a soft buffer that is no wire.
const char* const k_wires = R"(gwn 1
hierarchy "top"
netlist "wires"
input 1 "a"
input 2 "b"
buf 3 : ~1.0
  out 0 ~
buf 4 : ~2.0
buf 5 : VCC
  out 0 ~
buf 6 : GND
and 7 : 3.0 ~4.0 ~5.0
xor 8 : 7.0 ~6.0 6.0
buf 9 type=soft : 8.0
buf 10 : 9.0
or 11 "dangling" : 1.0 2.0
output 12 "y" : ~10.0
output 13 "z" : 4.0
end
)";

// Buffers 3, 4, 5, 6 and 10 are plain and go; 9 is soft and stays. Inversions on a removed buffer
// must move to its readers: buffer 4 gives ~b and the AND reads ~4.0, so b has to arrive there;
// buffer 5 turns VCC into 0, which the AND reads inverted as 1. The AND therefore stays a & b.
TEST_F(OptRoot, WireSweepBypassesPlainBuffersOnly) {
  auto hierarchy = read_design(k_wires);
  CDB_SGATE_NETLIST* nl = hierarchy->get_netlist();
  // The sweep edits the netlist in place, so the reference for the comparison has to be a copy
  // taken first.
  auto before = clone_netlist(*nl);
  EXPECT_EQ(rtl_sweep_wires(nl), 5);
  EXPECT_TRUE(expect_same_function(*before, *nl));
  // An empty string means that the structural check found nothing to report.
  EXPECT_EQ(cdb_check_netlist(nl), "");
  auto kinds = cdb_count_nodes_by_kind(nl);
  unsigned buffers = 0;
  // Counts by kind name, so any buffer that survives is found whatever its type.
  for (auto& [kind, count] : kinds)
    if (kind.find("buf") != std::string::npos) buffers += count;
  EXPECT_EQ(buffers, 1u);  // the soft buffer
  EXPECT_EQ(nl->get_gate_count(), 4u);  // and, xor, soft buffer, dangling or
}

const char* const k_state_machine = R"(gwn 1
hierarchy "top"
netlist "fsm"
input 1 "clk"
input 2 "go"
state 3 "s0" : 6.0
state 4 "s1" : 7.0
and 5 : 3.0 ~2.0
dff 6 "r0" : d=5.0 clk=1.0
dff 7 "r1" : d=~4.0 clk=1.0
output 8 "y0" : ~3.0
output 9 "y1" : 4.0
end
)";

// Protection buffers are put around the state nodes and taken out again. Function is compared
// after both steps, since neither may alter what the machine computes.
TEST_F(OptRoot, ArmourAndExcisionOfProtectionBuffersKeepTheFunction) {
  auto hierarchy = read_design(k_state_machine);
  CDB_SGATE_NETLIST* nl = hierarchy->get_netlist();
  auto before = clone_netlist(*nl);
  auto* machine = new CDB_STATE_MACHINE;
  // Nothing here recognises machines from the netlist, so the test builds the record itself. The
  // states are collected in node order, s0 before s1, and the last part relies on that index.
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_sgate_type() == CDB_SGATE_STATE_ENUM) machine->get_states().push_back(n);
  hierarchy->get_machines().push_back(machine);

  rtl_armor_smeks(hierarchy.get(), nl);
  rtl_armor_smeks(hierarchy.get(), nl);  // protected states are not protected twice
  unsigned protect = 0;
  for (CDB_SGATE_NODE* n : nl->get_nodes()) protect += sutil_is_a_protect_buffer(n);
  // One buffer for each of the two states, even after the second call.
  EXPECT_EQ(protect, 2u);
  EXPECT_TRUE(expect_same_function(*before, *nl, SIM_EQUIV_OPTIONS()));
  rtl_sanity_check_smeks(hierarchy.get(), nl);

  // The return value is the number of buffers removed, so a repeated call reports 0.
  EXPECT_EQ(rtl_excise_protect_buffers(nl), 2);
  EXPECT_EQ(rtl_excise_protect_buffers(nl), 0);
  EXPECT_TRUE(expect_same_function(*before, *nl));
  EXPECT_EQ(cdb_check_netlist(nl), "");

  // A machine whose state left the netlist fails the sanity check.
  CDB_SGATE_NODE* s1 = machine->get_states()[1];
  // unlink_node takes s1 out of the netlist but leaves it in the machine's list. That mismatch is
  // what the sanity check must catch.
  nl->unlink_node(s1);
  EXPECT_THROW(rtl_sanity_check_smeks(hierarchy.get(), nl), MSG_INTERNAL_ERROR_EXCEPTION);
  // Puts the state back, so it is not left outside the netlist when the hierarchy is destroyed.
  nl->add_node(s1);
}

// Follows one full cycle: swap the sub-netlist in, edit it, stitch it back. The hierarchy points
// at the sub-netlist in between, so code that holds the full netlist's pointer sees an empty one
// until the stitch.
TEST_F(OptRoot, RapidRecompileManagerSwapsInASubnetlistOnlyWhenSwitchedOn) {
  auto hierarchy = read_design(k_wires);
  CDB_SGATE_NETLIST* full = hierarchy->get_netlist();
  auto before = clone_netlist(*full);
  SUTIL_FIB_MANAGER* manager = sutil_use_fib_manager();
  // With the switch off, false means that nothing was swapped, and the hierarchy still holds the
  // same netlist object.
  EXPECT_FALSE(manager->construct_and_return_subnetlist(hierarchy.get()));
  EXPECT_EQ(hierarchy->get_netlist(), full);

  cfg_set_value("rapid_recompile", "on");
  ASSERT_TRUE(manager->construct_and_return_subnetlist(hierarchy.get()));
  CDB_SGATE_NETLIST* sub = hierarchy->get_netlist();
  EXPECT_NE(sub, full);
  EXPECT_TRUE(sub->m_is_subnet);
  // The nodes are moved, not copied, so the full netlist is empty while the sub-netlist is out.
  EXPECT_EQ(full->get_node_count(), 0u);
  // Only one sub-netlist may be out per hierarchy; asking for a second before the stitch is an
  // internal error.
  EXPECT_THROW(manager->construct_and_return_subnetlist(hierarchy.get()), MSG_INTERNAL_ERROR_EXCEPTION);
  // Work on the sub-netlist lands in the full netlist; new nodes get fresh ids.
  auto* extra = new CDB_SGATE_BUFFER("extra", CDB_BUFFER_SOFT);
  sub->add_node(extra);
  // The extra buffer reads GND and drives nothing, so it can't affect the function compared at the
  // end.
  extra->get_input_term(0)->set_gnd();
  // The fixture's ids run up to 13. A new node must get a higher one, or it would collide with an
  // old node once both are in the full netlist.
  EXPECT_GT(extra->get_id(), 13u);
  rtl_sweep_wires(sub);
  // Afterwards the hierarchy holds the original netlist object again, with the wire sweep's result
  // and the extra buffer in it.
  manager->stitch_back_and_return_full_netlist(hierarchy.get());
  EXPECT_EQ(hierarchy->get_netlist(), full);
  EXPECT_FALSE(manager->has_subnetlist(hierarchy.get()));
  EXPECT_TRUE(full->contains(extra));
  EXPECT_TRUE(expect_same_function(*before, *full));
  manager->stitch_back_and_return_full_netlist(hierarchy.get());  // nothing out: nothing happens
  EXPECT_EQ(hierarchy->get_netlist(), full);
}

TEST_F(OptRoot, UnitDelayTimingAnalysis) {
  // a -> g1 -> g2 -> y is the critical path (2); b -> g2 has one unit of slack; the register
  // ends a path at its D input and starts one at its output.
  auto hierarchy = read_design(R"(gwn 1
netlist "t"
input 1 "a"
input 2 "b"
input 3 "clk"
and 4 "g1" : 1.0 1.0
or 5 "g2" : 4.0 2.0
buf 6 : 5.0
dff 7 "r" : d=2.0 clk=3.0
output 8 "y" : 6.0
output 9 "q" : 7.0
end
)");
  CDB_SGATE_NETLIST* nl = hierarchy->get_netlist();
  SSC_TIMING_MAP map;
  // Both outputs start at -1, which no valid result gives, so the checks below show that the call
  // filled them in.
  int base = -1;
  double depth = -1;
  ASSERT_TRUE(sutil_ssc_perform_timing_analysis(nullptr, hierarchy.get(), nl, &map, nullptr, &base, &depth));
  // g1 and g2 count one unit each; the plain buffer in front of y adds nothing, or this would be
  // 3.
  EXPECT_EQ(base, 2);
  EXPECT_EQ(depth, 1.0);  // one LUT stage
  // Looks a node up by the id in the text above. An unknown id gives null, and the callers use the
  // result unchecked, so pass only ids that the fixture has.
  auto node = [&](uint32_t id) {
    for (CDB_SGATE_NODE* n : nl->get_nodes())
      if (n->get_id() == id) return n;
    return static_cast<CDB_SGATE_NODE*>(nullptr);
  };
  EXPECT_EQ(map.at(node(4)->get_input_term(0)).m_slack, 0);
  EXPECT_EQ(map.at(node(5)->get_input_term(0)).m_slack, 0);
  // Slack is required time minus arrival. b arrives at 0 and g2 needs its inputs at 1 to finish by
  // 2, which leaves 1; the ratio below is that slack over the base, 1 / 2.
  EXPECT_EQ(map.at(node(5)->get_input_term(1)).m_slack, 1);
  EXPECT_FLOAT_EQ(map.at(node(5)->get_input_term(1)).m_slack_ratio, 0.5f);
  // b reaches the D input with no gate on the way, so the whole base of 2 is left. The same holds
  // for q, which the register drives directly.
  EXPECT_EQ(map.at(node(7)->get_input_term(CDB_DFF_D)).m_slack, 2);
  EXPECT_EQ(map.at(node(7)->get_input_term(CDB_DFF_ACLR)).m_slack, SSC_INFINITE_SLACK);  // unconnected
  EXPECT_EQ(map.at(node(9)->get_input_term(0)).m_slack, 2);

  // A requirement tighter than the path fails it.
  SSC_REQUIREMENT_MAP need{{node(8)->get_input_term(0), 1}};
  SSC_FAILING_PAIRS failing;
  // The explicit requirement of 1 at y replaces the computed one for that end point. The two null
  // outputs show that base and depth may be left out.
  ASSERT_TRUE(sutil_ssc_perform_timing_analysis(nullptr, hierarchy.get(), nl, &map, &failing, nullptr,
                                                nullptr, true, &need));
  ASSERT_EQ(failing.size(), 1u);
  // A failing pair names the end point of the path in its second member.
  EXPECT_EQ(failing[0].second, node(8)->get_input_term(0));
  // The shortage is carried back along the path to its first gate: required 1 minus path length 2
  // is -1.
  EXPECT_EQ(map.at(node(4)->get_input_term(0)).m_slack, -1);

  EXPECT_FALSE(sutil_enforce_timing_analysis());
  cfg_set_value("enforce_timing_analysis", "on");
  EXPECT_TRUE(sutil_enforce_timing_analysis());
  CMP_FACADE_STANDIN facade(2);
  // Timing analysis needs both a facade and timing_driven_synthesis. Here the facade is given but
  // the switch is off; the last line has the switch on but no facade.
  EXPECT_FALSE(sutil_ssc_can_run_timing_analysis(&facade, hierarchy.get()));
  cfg_set_value("timing_driven_synthesis", "on");
  EXPECT_TRUE(sutil_ssc_can_run_timing_analysis(&facade, hierarchy.get()));
  EXPECT_FALSE(sutil_ssc_can_run_timing_analysis(nullptr, hierarchy.get()));
}

// Only d becomes a bus. e has a single member, x has no index, and the index of f[a] is not a
// number.
TEST_F(OptRoot, BusHelperGroupsIndexedNames) {
  auto hierarchy = read_design(R"(gwn 1
netlist "t"
input 1 "d[0]"
input 2 "d[1]"
input 3 "d[3]"
input 4 "e[2]"
input 5 "x"
input 6 "f[a]"
end
)");
  SUTIL_SMT_EXPERIMENT_BUS bus(hierarchy->get_netlist());
  ASSERT_EQ(bus.identify_buses(), 1u);
  EXPECT_EQ(bus.get_buses()[0].m_name, "d");
  // The width counts the members found, not the index range: 0, 1 and 3 give 3 although the
  // highest index is 3 and index 2 is absent.
  EXPECT_EQ(bus.get_buses()[0].m_width, 3u);
  EXPECT_EQ(bus.get_buses()[0].m_high, 3);
  // A relative name is enough, as the fixture has made a temporary directory the current one.
  EXPECT_TRUE(bus.write_report("pre_rtl.rpt"));
  std::FILE* f = std::fopen("pre_rtl.rpt", "r");
  ASSERT_NE(f, nullptr);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  std::fclose(f);
  // fgets keeps the line end, so it belongs to the expected text. The range comes from the indices
  // and the width from the count, hence "width 3" beside [3:0].
  EXPECT_STREQ(line, "bus d width 3 [3:0]\n");
}

// ---------------------------------------------------------------------------------------------
// Scripted run
// ---------------------------------------------------------------------------------------------

// A small design with a plain buffer (a wire) and a gate without fanout.
const char* const k_design = R"(gwn 1
hierarchy "top"
netlist "top"
input 1 "a"
input 2 "b"
buf 3 : 1.0
and 4 : 3.0 ~2.0
or 5 "dangling" : 1.0 2.0
output 6 "y" : 4.0
end
)";

// A decoder that drives a selector, an AND gate with an inverted output and a gate without fanout.
const char* const k_decsel_design = R"(gwn 1
hierarchy "top"
netlist "top"
input 1 "s[0]"
input 2 "s[1]"
input 3 "d[0]"
input 4 "d[1]"
input 5 "d[2]"
input 6 "d[3]"
op 7 "dec" kind=DECODE
  port A in : 1.0 2.0
  port O out 4
op 8 "sel" kind=SELECT
  port A in : 7.0 7.1 7.2 7.3
  port B in : 3.0 4.0 5.0 6.0
  port O out 1
and 9 : 3.0 ~4.0
  out 0 ~
or 10 "dangling" : 5.0 6.0
output 11 "y" : 8.0
output 12 "z" : 9.0
end
)";

// cast_to_operator gives null for a node that is no operator; the && turns that into 0 before the
// type is read.
unsigned operators_of_kind(const CDB_SGATE_NETLIST& nl, unsigned kind) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* node : nl.get_nodes()) {
    CDB_SGATE_OPERATOR* op = node->cast_to_operator();
    n += op && op->get_oper_type() == kind;
  }
  return n;
}

// The output list may hold empty slots, so each terminal is tested before use.
unsigned inverted_outputs(const CDB_SGATE_NETLIST& nl) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* node : nl.get_nodes())
    for (CDB_SGATE_OTERM* oterm : node->oterms()) n += oterm && oterm->is_inverted();
  return n;
}

// A one-row script file keeps the engine's part of a run short.
void use_script_file(const char* key) {
  // Written to the current directory, which the fixture has set to the test's own temporary one.
  // `key` names the script setting of one script kind; a run of another kind does not read this
  // file unless its key is set too.
  std::FILE* f = std::fopen("one_step.rtl", "w");
  ASSERT_NE(f, nullptr);
  // A single "stats" row, so what a test sees changed in the netlist comes from the steps around
  // the script.
  std::fputs("stats\n", f);
  std::fclose(f);
  cfg_set_value(key, "one_step.rtl");
}

// Turns on every switch that guards an optional step and uses a design with something for the
// steps to do: a decoder, a selector, an inverted output and a dangling gate. The order of the log
// then stands for the order of the steps.
TEST_F(OptRoot, StandardRunMakesItsTwentySixStepsInOrder) {
  for (const char* key : {"rapid_recompile", "llis_dump_netlist", "rtl_mega_dump", "opt_garbage_collect_names",
                          "opt_chunk", "mux_patch", "enforce_timing_analysis", "opt_area_estimate"})
    cfg_set_value(key, "on");
  use_script_file("rtl_script_standard");
  CMP_FACADE_STANDIN facade(2);
  facade.set_second_family(51);
  auto hierarchy = read_design(k_decsel_design);
  // Kept because rapid recompile replaces the hierarchy's netlist during the run; the test later
  // checks that this same object came back.
  CDB_SGATE_NETLIST* full = hierarchy->get_netlist();
  auto before = clone_netlist(*full);
  TRACE trace;
  EXPECT_TRUE(opt_process_netlist_scripted(&facade, hierarchy.get(), nullptr, SCRIPT_STANDARD, true));
  // Marks a line that may be missing without failing the order check. It is used for the notices
  // of passes that are not built.
  const auto optional = GW_DEBUG_CAPTURE::optional;
  // The trailing numbers are step numbers. Steps without a line here leave no trace in the log;
  // the dump files and the missing dangling gate show some of them further down. The list is built
  // after the run because its last line needs the final gate count.
  const std::vector<GW_WANTED_LINE> steps = {
      "HOST sutil_clear_disable_flag",                                      // 2
      "HOST SUTIL_FIB_MANAGER::set_transient_info_functions",               // 3
      "HOST SUTIL_FIB_MANAGER::construct_and_return_subnetlist",
      "HOST sutil_set_disable_flag",
      "Turning off new parallel synthesis as rapid recompile is on",
      "---- After construct_and_return_subnetlist -- opt_process_netlist_scripted() ----",  // 4
      "***** Welcome to RTL script STANDARD. Hierarchy is top. 4 gates on netlist.",        // 5
      "HOST sutil_set_syn_id_naming_function",                              // 6
      "Default flow - calling load_pwrup_flags multiple times",            // 8
      "Power up don't care is - allowed",
      "HOST opt_set_dff_flags",                                             // 9
      "HOST cdb_sgate_mac_fix_up_loadable_accum",
      "HOST cdb_sgate_mac_fix_up_limited_one_level_adder",
      "HOST cdb_sgate_mac_fix_up_36_bit_multiplier_with_operand_swapping",
      "HOST cdb_sgate_mac_fix_up_four_mult_accum",
      "HOST cdb_sgate_ram_block_fix_up",
      "HOST rtl_armor_smeks",                                               // 10
      "HOST rtl_sanity_check_smeks",
      optional("pass not built: opt_insert_dont_care_buffers"),
      "HOST rtl_fix_unused_dff_terms",                                      // 12
      "HOST rtl_add_missing_oterms",
      "HOST rtl_protect_carrys",
      "MLS function read_logic_options ---",                                // 14
      "MLS function insert_buffers ---",
      "Garbage collect names",                                              // 16
      optional("pass not built: opt_chunk_by_hierarchy"),
      "CORVANE: Found 0 or-stick buses",
      "****** Started depth stitching normal ... but unsupported LUTRAMs",  // 17
      "HOST sutil_depth_stitch_deep_lutram",
      "****** Done depth stitching LUTRAMs",
      "HOST sutil_ssc_perform_timing_analysis",                             // 18
      "Loading script from file one_step.rtl",                              // 19
      "Replaced 1 selectors with raw comb",                                 // 20
      "Replaced 1 decoders with raw comb",
      "---- Before stitch_back_and_return_full_netlist -- opt_process_netlist_scripted() ----",  // 21
      "HOST SUTIL_FIB_MANAGER::stitch_back_and_return_full_netlist",
      "---- After stitch_back_and_return_full_netlist -- opt_process_netlist_scripted() ----",
      "HOST opt_estimate_area",                                             // 22
      "HOST rtl_excise_protect_buffers",                                    // 23
      "HOST sutil_reset_sgate_naming_function",                             // 24
      "***** Now leaving RTL script STANDARD. Hierarchy is top. " + std::to_string(full->get_gate_count()) +
          " gates on netlist.",  // 26
  };
  // The four gates in the welcome line are the decoder, the selector, the AND and the OR; pins are
  // not counted.
  EXPECT_EQ(trace.first_out_of_order(steps), "");
  // Step 12 moved the output inversion to the fanouts, step 15 swept the dangling gate, step 20
  // left no selector or decoder, and step 21 put the full netlist back.
  EXPECT_EQ(hierarchy->get_netlist(), full);
  EXPECT_FALSE(full->m_is_subnet);
  EXPECT_TRUE(expect_same_function(*before, *full));
  EXPECT_EQ(inverted_outputs(*full), 0u);
  EXPECT_EQ(operators_of_kind(*full, CDB_OPER_SELECT), 0u);
  EXPECT_EQ(operators_of_kind(*full, CDB_OPER_DECODE), 0u);
  for (CDB_SGATE_NODE* n : full->get_nodes()) EXPECT_NE(n->get_name(), "dangling");
  // The flag is cleared at the start of a run and set again by the rapid recompile step. It stays
  // set when the run has ended.
  EXPECT_TRUE(sutil_disable_flag_is_set(3));
  EXPECT_EQ(sutil_get_name_function_status(), 0);
  // The entry dump is taken before the sweep and the exit dump near the end, so the two files
  // bracket the work of the run.
  EXPECT_TRUE(std::filesystem::exists("entry_unswept.gwn"));  // 13
  EXPECT_TRUE(std::filesystem::exists("exit.gwn"));           // 25
  EXPECT_TRUE(CDB_SGATE_WYSIWYG::s_use_true_wys_flow == false);
}

// With sweep on, the dangling OR goes and the plain buffer stays. The next test runs the same
// design with sweep off and gets the opposite result.
TEST_F(OptRoot, SweepKeepsTheFunction) {
  use_script_file("rtl_script_standard");
  CMP_FACADE_STANDIN facade(2);
  auto hierarchy = read_design(k_design);
  auto before = clone_netlist(*hierarchy->get_netlist());
  EXPECT_TRUE(opt_process_netlist_scripted(&facade, hierarchy.get(), nullptr, SCRIPT_STANDARD, true));
  EXPECT_TRUE(expect_same_function(*before, *hierarchy->get_netlist()));
  EXPECT_EQ(hierarchy->get_netlist()->get_gate_count(), 2u);  // the buffer and the AND
}

// With sweep off only wires are bypassed: the buffer goes, and the OR stays although nothing reads
// it. Both variants end at two gates, so the counts alone would not tell them apart; the host call
// does.
TEST_F(OptRoot, WireSweepOnlyWhenSweepIsOff) {
  use_script_file("rtl_script_wysiwyg");
  CMP_FACADE_STANDIN facade(2);
  auto hierarchy = read_design(k_design);
  auto before = clone_netlist(*hierarchy->get_netlist());
  TRACE trace;
  EXPECT_TRUE(opt_process_netlist_scripted(&facade, hierarchy.get(), nullptr, SCRIPT_WYSIWYG, false));
  EXPECT_TRUE(trace.has("HOST rtl_sweep_wires"));
  EXPECT_TRUE(expect_same_function(*before, *hierarchy->get_netlist()));
  EXPECT_EQ(hierarchy->get_netlist()->get_gate_count(), 2u);  // the AND and the dangling OR
}

// synth_dump_minimal and rapid_recompile are switched on to prove that these two kinds ignore
// them. Protection of state machines is not among the skipped steps.
TEST_F(OptRoot, SingleHierarchyKindsSkipPowerUpFixUpsStitchingAndMinimalDumps) {
  for (RTL_SCRIPT_KIND kind : {SCRIPT_SINGLE_HIER, SCRIPT_SINGLE_HIER_SIMGEN}) {
    SCOPED_TRACE(RTL_SCRIPT::get_script_name(kind));
    cfg_reset();
    cfg_set_value("synth_dump_minimal", "on");
    cfg_set_value("rapid_recompile", "on");
    // Each kind reads its own key, so the one-row file has to be set under the name that belongs
    // to the kind of this turn.
    use_script_file(kind == SCRIPT_SINGLE_HIER ? "rtl_script_single_hier" : "rtl_script_single_hier_simgen");
    CMP_FACADE_STANDIN facade(2);
    facade.set_second_family(31);
    auto hierarchy = read_design(k_design);
    TRACE trace;
    opt_process_netlist_scripted(&facade, hierarchy.get(), nullptr, kind, true);
    // The line about loading is still written, but the "allowed" line that comes with an actual
    // load is not, so both have to be checked.
    EXPECT_TRUE(trace.has("Default flow - calling load_pwrup_flags multiple times"));
    EXPECT_FALSE(trace.has("Power up don't care is - allowed"));
    EXPECT_FALSE(trace.has("HOST opt_set_dff_flags"));
    EXPECT_FALSE(trace.has("HOST sutil_depth_stitch_deep_lutram"));
    EXPECT_FALSE(trace.has("HOST SUTIL_FIB_MANAGER::construct_and_return_subnetlist"));
    EXPECT_TRUE(trace.has("HOST rtl_armor_smeks"));
    EXPECT_FALSE(std::filesystem::exists("entry_unswept.gwn"));
    // The same two files are absent here and present after the loop. The earlier turns leave none
    // behind, so the later check can't pass on old files.
    EXPECT_FALSE(std::filesystem::exists("exit.gwn"));
  }
  // rtl_mega_dump dumps whatever the kind.
  cfg_set_value("rtl_mega_dump", "on");
  CMP_FACADE_STANDIN facade(2);
  auto hierarchy = read_design(k_design);
  opt_process_netlist_scripted(&facade, hierarchy.get(), nullptr, SCRIPT_SINGLE_HIER, true);
  EXPECT_TRUE(std::filesystem::exists("entry_unswept.gwn"));
  EXPECT_TRUE(std::filesystem::exists("exit.gwn"));
}

// The process flags are shared by all runs of a process, so the order of the run() calls matters:
// each expected pair depends on the ones before it.
TEST_F(OptRoot, PowerUpLevelsAndDefaultCorrectionOncePerProcess) {
  use_script_file("rtl_script_wysiwyg");
  cfg_set_value("rtl_script_func_sim", "one_step.rtl");
  cfg_set_value("rtl_script_fast", "one_step.rtl");
  CMP_FACADE_STANDIN facade(14);  // a family whose default power-up needs correcting
  // Every call takes a fresh design and a fresh capture, so the pair counts the loads and
  // corrections of that one run. The facade and the process flags carry over.
  auto run = [&](RTL_SCRIPT_KIND kind) {
    auto hierarchy = read_design(k_design);
    TRACE trace;
    opt_process_netlist_scripted(&facade, hierarchy.get(), nullptr, kind, true);
    return std::make_pair(trace.count("Power up don't care is - allowed"),
                          trace.count("HOST rtl_correct_default_pwrup_flags"));
  };
  // FAST loads the levels but never triggers the correction, so it is still open for the WYSIWYG
  // run that follows.
  EXPECT_EQ(run(SCRIPT_FAST), std::make_pair(1u, 0u));
  EXPECT_EQ(run(SCRIPT_WYSIWYG), std::make_pair(1u, 1u));
  EXPECT_EQ(run(SCRIPT_FUNC_SIM), std::make_pair(1u, 0u));  // corrected once per process

  // Without this the correction already made above would hide the effect of the two switches set
  // next.
  opt_root_reset_process_flags();
  cfg_set_value("rtl_no_pwrup_fix", "on");
  cfg_set_value("rtl_no_pwrup_default_correction", "on");
  // With rtl_no_pwrup_fix on, levels are loaded at most once per process. FAST does not take that
  // turn, FUNC_SIM does, and the WYSIWYG run after it finds the load done.
  EXPECT_EQ(run(SCRIPT_FAST), std::make_pair(0u, 0u));
  EXPECT_EQ(run(SCRIPT_FUNC_SIM), std::make_pair(1u, 0u));
  EXPECT_EQ(run(SCRIPT_WYSIWYG), std::make_pair(0u, 0u));  // loaded once per process

  // Opens the correction check again for a family that doesn't need it. rtl_no_pwrup_fix stays on,
  // which is why the last line expects the single-load wording.
  opt_root_reset_process_flags();
  cfg_unset_value("rtl_no_pwrup_default_correction");
  CMP_FACADE_STANDIN plain(2);
  auto hierarchy = read_design(k_design);
  TRACE trace;
  opt_process_netlist_scripted(&plain, hierarchy.get(), nullptr, SCRIPT_WYSIWYG, true);
  EXPECT_TRUE(trace.has("No need to correct default power up"));
  EXPECT_TRUE(trace.has("single-load flow - calling load_pwrup_flags once"));
}

// A gate without inputs has no defined function, so the run stops before it changes anything that
// could hide the cause. The OR with its inverted output serves as a marker: a later step would
// have moved that inversion.
TEST_F(OptRoot, ZeroInputCombGatesAreAnInternalError) {
  auto hierarchy = read_design(R"(gwn 1
netlist "t"
input 1 "a"
and 2 "empty"
or 3 : 2.0 1.0
  out 0 ~
output 4 "y" : 3.0
end
)");
  CMP_FACADE_STANDIN facade(2);
  TRACE trace;
  try {
    opt_process_netlist_scripted(&facade, hierarchy.get(), nullptr, SCRIPT_FAST, true);
    ADD_FAILURE() << "no internal error";
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& e) {
    // The 0 is part of the fixed wording, meaning gates with zero inputs; it is not the number
    // found, which is one here.
    EXPECT_EQ(e.condition(), "Found 0 input combs on the netlist");
  }
  EXPECT_TRUE(trace.has("Look at 0 input comb gate UID 2"));
  // The check comes after the don't-care buffers and before the fix-ups: the host repairs were not
  // called and the OR still has its inverted output.
  EXPECT_EQ(trace.first_out_of_order({"HOST rtl_sanity_check_smeks",
                                      GW_DEBUG_CAPTURE::optional("pass not built: opt_insert_dont_care_buffers"),
                                      "Look at 0 input comb gate UID 2"}),
            "");
  EXPECT_FALSE(trace.has("HOST rtl_fix_unused_dff_terms"));
  // The inversion is still on the OR, so the step that pushes output inversions to the fanouts was
  // not reached.
  EXPECT_EQ(inverted_outputs(*hierarchy->get_netlist()), 1u);
}

// Each pointer is checked by its own condition, so the text tells which one was null. The third
// argument is null in both calls and raises nothing.
TEST_F(OptRoot, NullFacadeOrHierarchyAreInternalErrors) {
  CMP_FACADE_STANDIN facade(2);
  auto hierarchy = read_design(k_design);
  try {
    opt_process_netlist_scripted(nullptr, hierarchy.get(), nullptr, SCRIPT_FAST, true);
    ADD_FAILURE();
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& e) {
    EXPECT_EQ(e.condition(), "cmp != 0");
  }
  try {
    opt_process_netlist_scripted(&facade, nullptr, nullptr, SCRIPT_FAST, true);
    ADD_FAILURE();
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& e) {
    EXPECT_EQ(e.condition(), "hierarchy != 0");
  }
}

// After its script a STANDARD run lowers the selectors and decoders and runs the passes behind its
// switches; a FAST run keeps both operators and runs none of those passes.
TEST_F(OptRoot, OnlyStandardRunsLowerSelectorsAndDecodersAndRunTheExtraPasses) {
  for (RTL_SCRIPT_KIND kind : {SCRIPT_STANDARD, SCRIPT_FAST}) {
    SCOPED_TRACE(RTL_SCRIPT::get_script_name(kind));
    const bool standard = kind == SCRIPT_STANDARD;
    // Drops the other kind's script key from the turn before; the pass switches are then set again
    // for both kinds.
    cfg_reset();
    for (const char* key : {"opt_garbage_collect_names", "opt_chunk", "mux_patch", "opt_area_estimate"})
      cfg_set_value(key, "on");
    use_script_file(standard ? "rtl_script_standard" : "rtl_script_fast");
    CMP_FACADE_STANDIN facade(2);
    auto hierarchy = read_design(k_decsel_design);
    auto before = clone_netlist(*hierarchy->get_netlist());
    TRACE trace;
    EXPECT_TRUE(opt_process_netlist_scripted(&facade, hierarchy.get(), nullptr, kind, true));
    const CDB_SGATE_NETLIST& after = *hierarchy->get_netlist();
    EXPECT_TRUE(expect_same_function(*before, after));
    EXPECT_EQ(cdb_check_netlist(hierarchy->get_netlist()), "");
    // The function is the same in both kinds, so only the operator counts show whether the
    // lowering took place.
    EXPECT_EQ(operators_of_kind(after, CDB_OPER_SELECT), standard ? 0u : 1u);
    EXPECT_EQ(operators_of_kind(after, CDB_OPER_DECODE), standard ? 0u : 1u);
    // Compared with `standard`, not just expected true, so the line must appear in one kind and be
    // absent in the other.
    EXPECT_EQ(trace.has("Garbage collect names"), standard);
    EXPECT_EQ(trace.has("HOST opt_estimate_area"), standard);
    // The facade is new in each turn, so its counter starts over and shows exactly one collection
    // per STANDARD run.
    EXPECT_EQ(facade.get_action_point()->get_name_mgr()->get_garbage_collection_count(), standard ? 1u : 0u);
    if (!standard) {
      // Asserted for FAST only. In a STANDARD run the notice depends on whether the pass is built,
      // so nothing is claimed about it there.
      EXPECT_FALSE(trace.has("pass not built: opt_chunk_by_hierarchy"));
    }
  }
}

// The same netlist goes through two runs. While the hierarchy lists the machine, its two buffers
// survive the first run; once the machine is gone, the second run takes them out.
TEST_F(OptRoot, ProtectionBuffersStayAroundRecognisedStateMachines) {
  use_script_file("rtl_script_fast");
  CMP_FACADE_STANDIN facade(2);
  auto hierarchy = read_design(k_state_machine);
  CDB_SGATE_NETLIST* nl = hierarchy->get_netlist();
  auto* machine = new CDB_STATE_MACHINE;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_sgate_type() == CDB_SGATE_STATE_ENUM) machine->get_states().push_back(n);
  hierarchy->get_machines().push_back(machine);
  opt_process_netlist_scripted(&facade, hierarchy.get(), nullptr, SCRIPT_FAST, true);
  unsigned protect = 0;
  for (CDB_SGATE_NODE* n : nl->get_nodes()) protect += sutil_is_a_protect_buffer(n);
  // One buffer for each of s0 and s1, still there after the run has ended.
  EXPECT_EQ(protect, 2u);

  // Forgets the machine but leaves its state nodes and their buffers in the netlist, so the second
  // run starts with buffers that protect nothing.
  hierarchy->clear_machines();
  TRACE trace;
  opt_process_netlist_scripted(&facade, hierarchy.get(), nullptr, SCRIPT_FAST, true);
  // The removal comes ahead of the sanity check, so it happens in the early protection step and
  // not only near the end of the run.
  EXPECT_EQ(trace.first_out_of_order({"HOST rtl_excise_protect_buffers", "HOST rtl_sanity_check_smeks"}), "");
  for (CDB_SGATE_NODE* n : nl->get_nodes()) EXPECT_FALSE(sutil_is_a_protect_buffer(n));
}

// ---------------------------------------------------------------------------------------------
// Round entry
// ---------------------------------------------------------------------------------------------

TEST_F(OptRoot, TrueWysiwygRoundRefusesAnImpureNetlistUntouched) {
  // The design has two-input gates and is therefore not pure. Option 307 forces the true WYSIWYG
  // flow, so the round must give up before the scripted run starts.
  CMP_FACADE_STANDIN facade(2);
  std::string error;
  ASSERT_TRUE(facade.set_project_option(307, "on", &error));
  auto hierarchy = read_design(k_design);
  std::string before = cdb_write_netlist_string(hierarchy->get_netlist());
  TRACE trace;
  RTL_ROOT root;
  EXPECT_FALSE(root.process_sgate_netlist(&facade, hierarchy.get(), nullptr, RTL_PASS_REVISIT));
  EXPECT_EQ(cdb_write_netlist_string(hierarchy->get_netlist()), before);
  ASSERT_EQ(msg_get_posted().size(), 1u);
  EXPECT_EQ(msg_get_posted()[0].m_id, 19008u);
  EXPECT_EQ(msg_get_posted()[0].m_type, MSG_POST_ERROR);
  // The scripted run begins with a host call, so an empty list shows that it was never entered.
  EXPECT_TRUE(rtl_host_calls_made().empty());
  // The time is reported for a refused round as well.
  EXPECT_TRUE(trace.has_round_time());
}

// Goes through the real round entry, where the choice test looks only at the plan. The welcome
// line names the script that ran, and its three gates are the buffer, the AND and the dangling OR
// of k_design.
TEST_F(OptRoot, RoundsRunTheirScripts) {
  struct ROW {
    int pass;
    unsigned family;
    const char* script_key;
    const char* kind_name;
  };
  const ROW rows[] = {
      {0, 2, "rtl_script_standard", "STANDARD"},  {7, 2, "rtl_script_standard", "STANDARD"},
      {1, 2, "rtl_script_revisit_pass", "REVISIT_PASS"}, {2, 2, "rtl_script_final_pass", "FINAL_PASS"},
      {3, 2, "rtl_script_wysiwyg", "WYSIWYG"},    {4, 2, "rtl_script_func_sim", "FUNC_SIM"},
      {0, 27, "rtl_script_pterm", "PTERM"},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.kind_name);
    cfg_reset();
    // Only the expected kind's key is set; the welcome line below is what proves that this kind
    // was chosen.
    use_script_file(row.script_key);
    CMP_FACADE_STANDIN facade(row.family);
    auto hierarchy = read_design(k_design);
    TRACE trace;
    RTL_ROOT root;
    EXPECT_TRUE(root.process_sgate_netlist(&facade, hierarchy.get(), nullptr, static_cast<RTL_PASS_ENUM>(row.pass)));
    EXPECT_TRUE(trace.has(std::string("***** Welcome to RTL script ") + row.kind_name +
                          ". Hierarchy is top. 3 gates on netlist."));
    EXPECT_TRUE(trace.has_round_time());
  }
}

// Success here means that there was nothing to do: true is returned, the netlist text is
// unchanged, and the time report is the only line written.
TEST_F(OptRoot, FinalRoundOnPtermFamilyRunsNothing) {
  CMP_FACADE_STANDIN facade(27);
  auto hierarchy = read_design(k_design);
  std::string before = cdb_write_netlist_string(hierarchy->get_netlist());
  TRACE trace;
  RTL_ROOT root;
  EXPECT_TRUE(root.process_sgate_netlist(&facade, hierarchy.get(), nullptr, RTL_PASS_FINAL));
  EXPECT_EQ(cdb_write_netlist_string(hierarchy->get_netlist()), before);
  EXPECT_EQ(trace.lines().size(), 1u);
  EXPECT_TRUE(trace.has_round_time());
}

// This entry returns nothing, so the log alone shows what ran. Minimalist mode or the PTERM family
// makes it do nothing, and standard mode lifts the family's exclusion.
TEST_F(OptRoot, SingleHierarchyEntry) {
  struct ROW {
    unsigned family;
    const char* settings;
    bool simgen;
    const char* runs;  // the kind name, or null
  };
  const ROW rows[] = {
      {2, "", false, "SINGLE_HIER"},
      {2, "", true, "SINGLE_HIER_SIMGEN"},
      {2, "rtl_use_minimalist_mode=on", false, nullptr},
      {27, "", false, nullptr},
      {27, "rtl_use_standard_mode=on", true, "SINGLE_HIER_SIMGEN"},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(testing::Message() << row.family << " " << row.settings << " " << row.simgen);
    cfg_reset();
    apply_settings(row.settings);
    use_script_file("rtl_script_single_hier");
    // Both keys point to the same file, so either kind can run whatever `simgen` says.
    cfg_set_value("rtl_script_single_hier_simgen", "one_step.rtl");
    CMP_FACADE_STANDIN facade(row.family);
    auto hierarchy = read_design(k_design);
    TRACE trace;
    RTL_ROOT root;
    root.process_sgate_netlist_single_hier(&facade, hierarchy.get(), nullptr, row.simgen);
    if (row.runs) {
      EXPECT_TRUE(trace.has(std::string("***** Welcome to RTL script ") + row.runs +
                            ". Hierarchy is top. 3 gates on netlist."));
    } else {
      // Complete silence is expected: this entry skips without even the time line that
      // process_sgate_netlist writes.
      EXPECT_TRUE(trace.lines().empty());
    }
  }
}

// Registers whose enable is driven or tied to GND get the user-clock-enable mark; an enable tied
// to VCC or left unconnected is no enable.
TEST_F(OptRoot, PostExtractionMarksUserClockEnables) {
  // The four registers differ only in their enable and bear the name of their case, which later
  // serves as the map key.
  auto hierarchy = read_design(R"(gwn 1
hierarchy "top"
netlist "top"
input 1 "clk"
input 2 "d"
input 3 "e"
dff 4 "driven" : d=2.0 clk=1.0 ena=3.0
dff 5 "gnd" : d=2.0 clk=1.0 ena=GND
dff 6 "vcc" : d=2.0 clk=1.0 ena=VCC
dff 7 "none" : d=2.0 clk=1.0
output 8 "q4" : 4.0
output 9 "q5" : 5.0
output 10 "q6" : 6.0
output 11 "q7" : 7.0
end
)");
  RTL_ROOT root;
  root.post_extraction_processing(hierarchy.get());
  std::map<std::string, bool> marked;
  CDB_SGATE_NETLIST* nl = hierarchy->get_netlist();
  // Collects the mark of every register by name; nodes that are no registers cast to null and are
  // passed over.
  for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it)
    if (CDB_SGATE_DFF* r = (*it)->cast_to_dff()) marked[r->get_name()] = r->m_control & CDB_SGATE_DFF::CTRL_USER_CE;
  // Comparing whole maps also catches a register that is missing or extra. "gnd" counts as marked
  // because an enable tied low still holds the register, while one tied to VCC never does.
  EXPECT_EQ(marked, (std::map<std::string, bool>{{"driven", true}, {"gnd", true}, {"vcc", false}, {"none", false}}));
}


// Every round on the shipped examples, with the canned scripts: the run flag holds and the
// function is kept.
TEST_F(OptRoot, RoundsOnTheExampleNetlistsKeepTheFunction) {
  // All passes run on family 2, for which each of them has a script, so true is expected
  // throughout. The netlist is read again for every pass, because a round changes it.
  for (const char* example : {"comb_lut_mux.gwn", "operators.gwn", "registers.gwn"}) {
    for (int pass : {0, 1, 2, 3, 4, 7}) {
      SCOPED_TRACE(testing::Message() << example << " pass " << pass);
      std::string hierarchy_name;
      // The path is built from GW_SOURCE_DIR because the fixture has moved the working directory
      // away from the sources.
      auto nl = cdb_read_netlist_file(std::string(GW_SOURCE_DIR) + "/examples/" + example, &hierarchy_name);
      auto hierarchy = std::make_unique<CDB_SGATE_HIERARCHY>(hierarchy_name);
      hierarchy->set_netlist(nl.release());
      auto before = clone_netlist(*hierarchy->get_netlist());
      CMP_FACADE_STANDIN facade(2);
      RTL_ROOT root;
      EXPECT_TRUE(root.process_sgate_netlist(&facade, hierarchy.get(), nullptr, static_cast<RTL_PASS_ENUM>(pass)));
      EXPECT_TRUE(expect_same_function(*before, *hierarchy->get_netlist()));
      EXPECT_EQ(cdb_check_netlist(hierarchy->get_netlist()), "");
    }
  }
}

}  // namespace
