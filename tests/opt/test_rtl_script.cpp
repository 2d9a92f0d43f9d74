// The script engine: start and stop rows, script files, the modified script and the step report,
// step dispatch and its log lines, loops, conditional blocks, statistics, state-machine statistics
// and the host stand-ins the engine drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gw_debug_capture.h"
#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gen_debug.h"
#include "gen_profiler.h"
#include "plat_fs.h"
#include "mls_interface.h"
#include "msg_internal_error.h"
#include "opt_rtl_script.h"
#include "rtl_host_calls.h"
#include "sutil_delay_expert.h"
#include "sutil_inferencers.h"
#include "sutil_stats.h"
#include "gw_internal_error.h"

namespace fs = std::filesystem;

namespace {

// The debug channel captured as lines.
using TRACE = GW_DEBUG_CAPTURE;

// A small design: two input pins, a chain of AND gates, an output pin and, when asked, a gate
// without fanout that a sweep removes.
const char* const k_chain = R"(gwn 1
hierarchy "top"
netlist "top"
input 1 "a"
input 2 "b"
and 3 : 1.0 2.0
and 4 : 3.0 2.0
output 5 "y" : 4.0
end
)";

// Gate 7 reads gate 6 and nothing reads gate 7, so neither reaches the output. Removing 7 leaves 6
// without fanout, so a complete sweep takes two gates, which is the "before - 2" of the tests that
// use this text.
const char* const k_chain_with_orphan = R"(gwn 1
hierarchy "top"
netlist "top"
input 1 "a"
input 2 "b"
and 3 : 1.0 2.0
and 4 : 3.0 2.0
output 5 "y" : 4.0
and 6 : 1.0 2.0
and 7 : 6.0 1.0
end
)";

// Parses a netlist text into a hierarchy. The name comes from the text, or is "top" when the
// reader leaves it empty. release() gives up the unique_ptr's hold, so from set_netlist on the
// netlist is reached through the hierarchy.
std::unique_ptr<CDB_SGATE_HIERARCHY> read_design(const char* text) {
  std::string hierarchy_name;
  auto nl = cdb_read_netlist_string(text, "fixture", &hierarchy_name);
  auto hierarchy = std::make_unique<CDB_SGATE_HIERARCHY>(hierarchy_name.empty() ? "top" : hierarchy_name);
  hierarchy->set_netlist(nl.release());
  return hierarchy;
}

// A netlist of `gates` one-input AND gates hanging off an input pin, each driving an output pin's
// chain through the last gate.
std::unique_ptr<CDB_SGATE_HIERARCHY> make_wide_design(unsigned gates) {
  // The gates form one series chain: each takes the output of the one before as its single fanin,
  // and the output pin reads the last. The gate count therefore equals the argument exactly, which
  // the size limit test relies on. With 0 gates the output pin reads the input pin directly.
  auto hierarchy = std::make_unique<CDB_SGATE_HIERARCHY>("top");
  auto* nl = new CDB_SGATE_NETLIST("top");
  hierarchy->set_netlist(nl);
  auto* a = new CDB_SGATE_IO("a", CDB_IO_INPUT);
  auto* y = new CDB_SGATE_IO("y", CDB_IO_OUTPUT);
  nl->add_node(a);
  nl->add_node(y);
  CDB_SGATE_OTERM* last = a->get_output_term(0);
  for (unsigned i = 0; i < gates; ++i) {
    auto* g = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND);
    nl->add_node(g);
    g->insert_unordered_fanin(last);
    // A new gate may not have an output terminal yet, so one is created only when the count is
    // zero; asking for terminal 0 first would assume it exists.
    last = g->get_output_count() ? g->get_output_term(0) : g->create_output_term();
  }
  last->insert_fanout(y->create_input_term());
  return hierarchy;
}

// The names of the calls that reached the host layer, oldest first. The log is static and grows
// over runs until it is reset or cleared, so a test that runs twice and wants the second run alone
// clears it in between.
std::vector<std::string> mls_names() {
  std::vector<std::string> names;
  for (const MLS_CALL_RECORD& r : MLS_INTERFACE::get_call_log()) names.push_back(r.m_name);
  return names;
}

class RtlScript : public ::testing::Test {
 protected:
  // The host call log, the statistics counters and the record of host calls outlive a test, so
  // they are cleared before each one. Exact counts such as "one report" hold only because of this.
  // Tests that need another design replace m_hierarchy afterwards.
  void SetUp() override {
    MLS_INTERFACE::reset();
    SUTIL_STATS::reset();
    rtl_host_calls_reset();
    m_hierarchy = read_design(k_chain);
  }
  void TearDown() override { MLS_INTERFACE::reset(); }

  // Looked up anew on each use because tests assign a new design to m_hierarchy, which destroys
  // the old one; a netlist pointer kept across such an assignment would dangle.
  CDB_SGATE_NETLIST* netlist() { return m_hierarchy->get_netlist(); }

  // Runs caller rows. Null start and stop mean the whole array. The engine is local, so switches
  // such as the sweep setting do not leak into the next call. An empty vector passes a count of
  // zero, which the engine refuses with an internal error.
  bool run(const std::vector<RTL_SCRIPT_STEP>& rows, const RTL_SCRIPT_STEP* start = nullptr,
           const RTL_SCRIPT_STEP* stop = nullptr, RTL_SCRIPT_KIND kind = SCRIPT_FROM_ARRAY) {
    RTL_SCRIPT script;
    return script.process_script(netlist(), m_hierarchy.get(), nullptr, &m_facade, kind, rows.data(),
                                 static_cast<int>(rows.size()), start, stop);
  }
  // Runs a script by kind, with no caller rows: the engine then takes its canned rows or, when the
  // kind's configuration key names a file, the rows of that file.
  bool run_kind(RTL_SCRIPT_KIND kind) {
    RTL_SCRIPT script;
    return script.process_script(netlist(), m_hierarchy.get(), nullptr, &m_facade, kind, nullptr, 0, nullptr,
                                 nullptr);
  }

  std::unique_ptr<CDB_SGATE_HIERARCHY> m_hierarchy;
  CMP_FACADE_STANDIN m_facade{6};
};

// A temporary directory that is the working directory while it lives.
class TEMP_CWD {
 public:
  // The old directory must be saved before the change, as the destructor has to return there.
  // Dumps, step reports and other files the engine writes by relative name then land in this
  // directory and not in the caller's.
  TEMP_CWD() {
    m_dir = plat_make_temp_dir("gw_rtl_script_");
    m_old = fs::current_path();
    fs::current_path(m_dir);
  }
  // The process leaves the directory first because some systems refuse to delete a current
  // directory. The error_code overload keeps a failed removal from throwing out of the destructor.
  ~TEMP_CWD() {
    fs::current_path(m_old);
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  fs::path path(const std::string& name) const { return m_dir / name; }
  std::string write(const std::string& name, const std::string& text) const {
    // Binary mode keeps the bytes as given, so the "\r\n" and exact size cases mean the same on
    // every platform. The stream is a temporary that closes at the end of this statement, so the
    // file is complete before its path is returned.
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name).string();
  }

 private:
  fs::path m_dir;
  fs::path m_old;
};

// A file that cannot be opened reads as an empty string, so a test that expects an empty file must
// also check that the file exists.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ---------------------------------------------------------------------------------------------
// Script names and row matching
// ---------------------------------------------------------------------------------------------

TEST(RtlScriptNames, KindsAndTheirNames) {
  // Indexed by the value of the kind, 0 to 16, so the order here is the order of the enumeration.
  // A new kind in the middle shifts every name after it.
  const char* expected[] = {"STANDARD",     "FASTER",      "FAST",        "WYSIWYG",         "WYS_PLUS",
                            "WYS_PLUS_SUBNET", "MINIMAL",  "PTERM",       "REVISIT_PASS",    "FINAL_PASS",
                            "SINGLE_HIER",  "SINGLE_HIER_SIMGEN", "MUX_CONVERT", "FUNC_SIM", "FROM_ARRAY",
                            "STRIP_LOGIC",  "SCRIPT_PARALLEL"};
  for (int k = 0; k <= SCRIPT_PARALLEL; ++k) EXPECT_STREQ(RTL_SCRIPT::get_script_name(k), expected[k]);
  // internal_error_of returns the text of the internal error the call raises, or an empty string
  // if it raises none. 17 is one past the last name.
  EXPECT_EQ(internal_error_of([] { RTL_SCRIPT::get_script_name(17); }),
            "which_script < static_cast<int>(sizeof(script_names) / sizeof(script_names[0]))");
  // Only that a negative index fails is required here; the text of the error is left open.
  EXPECT_NE(internal_error_of([] { RTL_SCRIPT::get_script_name(-1); }), "");
}

// One pattern tried on one script row. In a pattern a null word means "any", while an empty word
// matches only an empty word, so the two are not interchangeable.
struct MATCH_CASE {
  RTL_SCRIPT_STEP pattern;
  RTL_SCRIPT_STEP row;
  bool matches;
};

TEST(RtlScriptNames, StepMatchesByNameAndGivenWords) {
  // The pattern go_parallel, "1", null accepts the row go_parallel, "1", "x" since its qualifier
  // is open, but refuses "2". With "" as its argument it refuses "1". Names and words compare
  // without regard to case, as the GO_PARALLEL and ALWAYS rows show.
  const MATCH_CASE cases[] = {
      {{"go_parallel", nullptr, nullptr}, {"go_parallel", "1", ""}, true},
      {{"GO_PARALLEL", nullptr, nullptr}, {"go_parallel", "", ""}, true},
      {{"go_parallel", "1", nullptr}, {"go_parallel", "1", "x"}, true},
      {{"go_parallel", "1", nullptr}, {"go_parallel", "2", ""}, false},
      {{"go_parallel", "", nullptr}, {"go_parallel", "1", ""}, false},
      {{"stats", nullptr, "ALWAYS"}, {"stats", "T", "always"}, true},
      {{"stats", nullptr, "always"}, {"stats", "T", ""}, false},
      {{"stats", nullptr, nullptr}, {"start_loop", "", ""}, false},
  };
  for (const MATCH_CASE& c : cases)
    EXPECT_EQ(RTL_SCRIPT::step_matches(c.pattern, c.row), c.matches) << c.pattern.name << " vs " << c.row.name;
}

// ---------------------------------------------------------------------------------------------
// Start and stop rows
// ---------------------------------------------------------------------------------------------

struct START_STOP_CASE {
  // Names the generated test, so it has to be unique within the suite and made of letters, digits
  // and underscores.
  const char* title;
  RTL_SCRIPT_STEP start;  // name null: no start row
  RTL_SCRIPT_STEP stop;   // name null: no stop row
  // The host calls expected, in order; since every row of k_five_rows reaches the host, this is
  // also the list of rows that ran.
  std::vector<std::string> expected;
};

class RtlScriptStartStop : public RtlScript, public ::testing::WithParamInterface<START_STOP_CASE> {};

// Rows named w0..w4 reach the host layer, which records them in order.
const std::vector<RTL_SCRIPT_STEP> k_five_rows = {
    {"w0", "", ""}, {"w1", "a", ""}, {"w2", "", ""}, {"w1", "b", "q"}, {"w4", "", ""}};

// A case without a start or stop has a null name there and is passed on as a null pointer, which
// is how the engine is told that there is no such row. A row with a null name is never handed
// over.
TEST_P(RtlScriptStartStop, RunsTheRowsBetween) {
  const START_STOP_CASE& c = GetParam();
  EXPECT_TRUE(run(k_five_rows, c.start.name ? &c.start : nullptr, c.stop.name ? &c.stop : nullptr));
  EXPECT_EQ(mls_names(), c.expected);
}

// "w1" stands at rows 1 and 3. By name alone the start is row 1, giving w1 w2 w1 w4; with the
// argument "b" it is row 3, giving w1 w4. The stop row itself still runs, and it is looked for
// from the start row on, so equal start and stop rows run exactly one row. A stop that matches
// nothing lets the script run to its end.
INSTANTIATE_TEST_SUITE_P(
    Rows, RtlScriptStartStop,
    ::testing::Values(
        START_STOP_CASE{"no_rows_given", {}, {}, {"w0", "w1", "w2", "w1", "w4"}},
        START_STOP_CASE{"start_at_row_0", {"w0", nullptr, nullptr}, {}, {"w0", "w1", "w2", "w1", "w4"}},
        START_STOP_CASE{"start_by_name_takes_first", {"w1", nullptr, nullptr}, {}, {"w1", "w2", "w1", "w4"}},
        START_STOP_CASE{"start_with_argument", {"w1", "b", nullptr}, {}, {"w1", "w4"}},
        START_STOP_CASE{"stop_row_runs_and_is_last", {}, {"w2", nullptr, nullptr}, {"w0", "w1", "w2"}},
        START_STOP_CASE{"stop_never_matches", {}, {"nothing", nullptr, nullptr}, {"w0", "w1", "w2", "w1", "w4"}},
        START_STOP_CASE{"start_and_stop", {"w1", nullptr, nullptr}, {"w1", "b", "q"}, {"w1", "w2", "w1"}},
        START_STOP_CASE{"stop_is_start", {"w2", nullptr, nullptr}, {"w2", nullptr, nullptr}, {"w2"}}),
    [](const ::testing::TestParamInfo<START_STOP_CASE>& info) { return std::string(info.param.title); });

// The start row is looked up before anything runs, so a wrong name leaves the host log empty
// instead of a half-run script.
TEST_F(RtlScript, StartRowThatMatchesNothingIsAnInternalError) {
  RTL_SCRIPT_STEP start{"missing", nullptr, nullptr};
  EXPECT_EQ(internal_error_of([&] { run(k_five_rows, &start); }), "Starting script step not found.");
  EXPECT_TRUE(mls_names().empty());
}

// Rows ahead of the start row do not run as steps, yet a sweep setting among them still takes
// effect. Otherwise starting in the middle would run the later steps under other conditions than a
// full run does.
TEST_F(RtlScript, SweepSettingBeforeTheStartRowIsHonoured) {
  m_hierarchy = read_design(k_chain_with_orphan);
  const unsigned before = netlist()->get_gate_count();
  const std::vector<RTL_SCRIPT_STEP> rows = {
      {"w0", "", ""}, {"sweep_after_each_step", "on", ""}, {"w1", "", ""}, {"w2", "", ""}};
  RTL_SCRIPT_STEP start{"w2", nullptr, nullptr};
  // A local engine, as the test reads its sweep switch after the run.
  RTL_SCRIPT script;
  EXPECT_TRUE(script.process_script(netlist(), m_hierarchy.get(), nullptr, &m_facade, SCRIPT_FROM_ARRAY,
                                    rows.data(), 4, &start, nullptr));
  EXPECT_EQ(mls_names(), std::vector<std::string>{"w2"});
  EXPECT_TRUE(script.m_sweep_after_each_step);
  EXPECT_EQ(netlist()->get_gate_count(), before - 2);  // the orphan chain went with the sweep after w2
}

TEST_F(RtlScript, RowsAfterAClearedRunFlagDoNotRun) {
  // convert_ram_nodes stores the inferencer's answer in the run flag; the stand-in answers true.
  const std::vector<RTL_SCRIPT_STEP> rows = {{"convert_ram_nodes", "", ""}, {"w0", "", ""}};
  // convert_ram_nodes is handled by the engine itself, so only w0 shows up in the host log. The
  // design has no memories, hence the count of 0 in the trace line.
  TRACE trace;
  EXPECT_TRUE(run(rows));
  EXPECT_TRUE(trace.has("converted 0 vrfx ram blocks"));
  EXPECT_EQ(mls_names(), std::vector<std::string>{"w0"});
}

// An empty vector gives a row count of 0, which trips the check on its own whatever data()
// returns. The second call uses 17, the first value beyond the known kinds.
TEST_F(RtlScript, CallerRowsMustBeGiven) {
  EXPECT_EQ(internal_error_of([&] { run({}); }), "script_array != 0 && num_steps > 0");
  EXPECT_EQ(internal_error_of([&] { run_kind(static_cast<RTL_SCRIPT_KIND>(17)); }),
            "Unrecognized RTL script selected");
}

// ---------------------------------------------------------------------------------------------
// Script files, the modified script and the step report
// ---------------------------------------------------------------------------------------------

TEST_F(RtlScript, ScriptFileCommentsBlanksAndWords) {
  TEMP_CWD cwd;
  // Three of these lines are rows: w0, stats and w1. A hex escape takes in every hex digit that
  // follows, so "\x10hidden" works only because h is not one; a word starting with a to f would
  // become part of the escape.
  std::string text =
      "# comment\n"
      "// comment\n"
      "; comment\n"
      "-- comment\n"
      "\x10hidden\n"
      "\x13hidden\n"
      "\n"
      "   \t  \n"
      "w0\n"
      "stats      always\n"
      "  w1   arg   qual   extra\n";
  std::string file = cwd.write("s.rtl", text);
  // A file named under the kind's key replaces the canned table of that kind, so no "Using a
  // canned script" line may appear in the trace.
  cfg_set_value("rtl_script_fast", file.c_str());
  TRACE trace;
  EXPECT_TRUE(run_kind(SCRIPT_FAST));
  EXPECT_TRUE(trace.has("Loading SCRIPT_FAST"));
  EXPECT_TRUE(trace.has("Loading script from file " + file));
  // Steps are numbered from 0, so the second of three rows is "1 of 3". The run of blanks between
  // the words counts as one separator, which puts "always" in the argument and leaves the
  // qualifier empty.
  EXPECT_TRUE(trace.has("*** Starting script step 1 of 3 -stats-always-- "));
  // The stats row is the engine's own and leaves no host call. The fourth word of the w1 row is
  // dropped: the call has only an argument and a qualifier.
  ASSERT_EQ(mls_names(), (std::vector<std::string>{"w0", "w1"}));
  EXPECT_EQ(MLS_INTERFACE::get_call_log()[1].m_argument, "arg");
  EXPECT_EQ(MLS_INTERFACE::get_call_log()[1].m_qualifier, "qual");
  EXPECT_EQ(trace.count_prefix("Using a canned script"), 0u);
}

// Lines are read whole: a row of 79 characters runs, a comment of any length is one comment (its
// tail never runs), and a wider row, a byte-order mark or a file past the size stop the script
// with an error naming the file and the line, the same text the scan gives a host.
TEST_F(RtlScript, ScriptLinesAreReadWholeAndWideRowsAreRefused) {
  TEMP_CWD cwd;
  // One letter plus 78 makes 79 characters, the longest row accepted. In the file it ends in
  // "\r\n", so the carriage return must neither count towards the width nor end up in the name.
  const std::string row79 = "w" + std::string(78, 'y');
  std::string file = cwd.write("ok.rtl", "# " + std::string(200, 'c') + "w_tail\n" + row79 + "\r\n" +
                                             std::string(100, ' ') + "\n");
  // With this key set the file takes the place of the caller's rows, so w9 is never run.
  cfg_set_value("rtl_script_array", file.c_str());
  const std::vector<RTL_SCRIPT_STEP> ignored = {{"w9", "", ""}};
  EXPECT_TRUE(run(ignored));
  EXPECT_EQ(mls_names(), (std::vector<std::string>{row79}));
  struct CASE {
    const char* name;
    std::string text, problem;
  } const cases[] = {
      {"wide.rtl", "w0\n\n" + std::string(80, 'x') + "\n", ":3: the row is longer than 79 characters, the most a script row may hold"},
      {"indented.rtl", "w0\n" + std::string(90, ' ') + "w1\n", ":2: the row is longer than 79 characters, the most a script row may hold"},
      {"zeros.rtl", std::string(RTL_SCRIPT_MAX_FILE_BYTES + 1, '\0'), ":1: the file is longer than 1048576 bytes (1 MiB), the most a script file may hold"},
      {"bom.rtl", "\xEF\xBB\xBFw0\n", ":1: the file starts with a UTF-8 byte-order mark; save it without one"},
  };
  for (const CASE& c : cases) {
    const std::string path = cwd.write(c.name, c.text);
    cfg_set_value("rtl_script_array", path.c_str());
    EXPECT_EQ(internal_error_of([&] { run(ignored); }), path + c.problem) << c.name;
    // The same file goes through the scan directly, and its text must equal the engine's word for
    // word.
    std::vector<RTL_SCRIPT_FILE_ROW> rows;
    std::string problem;
    // The scan returns true for these files although it finds a problem, so a caller must also
    // look at the problem text before using the rows.
    EXPECT_TRUE(rtl_script_scan_file(path.c_str(), &rows, &problem));
    EXPECT_EQ(problem, path + c.problem) << c.name;
  }
}

// 399 rows are accepted and 400 are refused. The refusal comes before the first row runs, as the
// empty log at the end shows.
TEST_F(RtlScript, ScriptFileRowLimit) {
  TEMP_CWD cwd;
  // Writes one comment line and n rows, each followed by a blank line. The 399-row text thus has
  // far more lines than rows, which shows that the limit counts rows alone. The names repeat from
  // w0 to w6, so equal rows are counted separately.
  auto rows_text = [](int n) {
    std::string text = "# a comment does not count\n";
    for (int i = 0; i < n; ++i) {
      text += 'w';
      text += std::to_string(i % 7);
      text += "\n\n";
    }
    return text;
  };
  cfg_set_value("rtl_script_fast", cwd.write("ok.rtl", rows_text(399)).c_str());
  EXPECT_TRUE(run_kind(SCRIPT_FAST));
  EXPECT_EQ(MLS_INTERFACE::get_call_log().size(), 399u);

  // Drops the 399 calls of the first run; the check for an empty log below is about the second run
  // only.
  MLS_INTERFACE::clear_call_log();
  cfg_set_value("rtl_script_fast", cwd.write("big.rtl", rows_text(400)).c_str());
  EXPECT_EQ(internal_error_of([&] { run_kind(SCRIPT_FAST); }), "Script has too many steps.  Raise the limit");
  EXPECT_TRUE(MLS_INTERFACE::get_call_log().empty());
}

// The raised error does not say which file failed. The name is in the debug trace, followed by one
// line on the likely error code.
TEST_F(RtlScript, MissingScriptFile) {
  TEMP_CWD cwd;
  const std::string missing = cwd.path("none.rtl").string();
  cfg_set_value("rtl_script_minimal", missing.c_str());
  TRACE trace;
  EXPECT_EQ(internal_error_of([&] { run_kind(SCRIPT_MINIMAL); }), "Couldn't open RTL script file for read");
  EXPECT_TRUE(trace.has("Fopen RTL script " + missing + " has failed"));
  EXPECT_EQ(trace.count_prefix("Error code might be "), 1u);
}

TEST_F(RtlScript, FileScriptIgnoresStartAndStopRows) {
  TEMP_CWD cwd;
  cfg_set_value("rtl_script_array", cwd.write("f.rtl", "w0\nw1\nw2\n").c_str());
  // If these rows were honoured only w1 would run. They select among caller rows; a script taken
  // from a file runs whole.
  RTL_SCRIPT_STEP start{"w1", nullptr, nullptr}, stop{"w1", nullptr, nullptr};
  const std::vector<RTL_SCRIPT_STEP> ignored = {{"w1", "", ""}};
  EXPECT_TRUE(run(ignored, &start, &stop));
  EXPECT_EQ(mls_names(), (std::vector<std::string>{"w0", "w1", "w2"}));
}

// With the modified key set, the engine first writes an altered copy of the source file and then
// loads that copy, so the trace names the copy as the file it runs.
TEST_F(RtlScript, ModifiedScriptSwapsTwoRowsAndRunsThem) {
  TEMP_CWD cwd;
  std::string source = cwd.write("src.rtl", "# head\nw0\nw1 a\nw2 b c\nw3\nw4\n");
  std::string modified = cwd.path("mod.rtl").string();
  cfg_set_value("rtl_script_fast", source.c_str());
  cfg_set_value("rtl_script_modified", modified.c_str());
  TRACE trace;
  EXPECT_TRUE(run_kind(SCRIPT_FAST));
  EXPECT_TRUE(trace.has("Create modified script " + modified + " from " + source));
  EXPECT_TRUE(trace.has("Loading script from file " + modified));
  // The copy holds the same rows, at most two of them swapped, and that is what ran.
  std::vector<std::string> lines;
  std::istringstream in(read_text(modified));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // The copy has no comment lines and writes each row as name, argument and qualifier with one
  // blank between them. Empty words leave their blanks, so "w0" is written with two trailing
  // blanks.
  const std::vector<std::string> original = {"w0  ", "w1 a ", "w2 b c", "w3  ", "w4  "};
  ASSERT_EQ(lines.size(), original.size());
  // Exchanging two of these five different rows changes exactly two lines, and exchanging a row
  // with itself changes none. One changed line, or three, would mean that a row was lost or
  // rewritten, so both results are accepted and no others.
  int moved = 0;
  for (size_t i = 0; i < lines.size(); ++i) moved += lines[i] != original[i];
  EXPECT_TRUE(moved == 0 || moved == 2);
  EXPECT_TRUE(std::is_permutation(lines.begin(), lines.end(), original.begin()));
  auto names = mls_names();
  ASSERT_EQ(names.size(), 5u);
  // The first two characters of a line are its step name, so this ties the order in the written
  // file to the order of the calls made.
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(lines[i].substr(0, 2), names[i]);
}

TEST_F(RtlScript, ModifiedScriptOfAnEmptyFileIsEmpty) {
  TEMP_CWD cwd;
  RTL_SCRIPT script;
  // A source without rows gives an empty copy and no error; there is nothing to swap, so the
  // choice of two rows must cope with a count of zero.
  script.create_modified_script(cwd.write("e.rtl", "# nothing\n\n").c_str(), cwd.path("e2.rtl").string().c_str());
  EXPECT_EQ(read_text(cwd.path("e2.rtl")), "");
  // The source can be read this time, but the target lies in a directory that does not exist, so
  // it is the write that fails.
  EXPECT_EQ(internal_error_of([&] { script.create_modified_script(cwd.path("e.rtl").string().c_str(), "/nonexistent/x"); }),
            "Couldn't open RTL script file for write");
}

TEST_F(RtlScript, StepReportListsCallerRowsAndIsEmptyForAFileScript) {
  TEMP_CWD cwd;
  // The report is named after the kind and goes to the working directory, here the temporary one:
  // FROM_ARRAY.script for the first run and STANDARD.script for the second.
  cfg_set_value("rtl_report_steps", "on");
  EXPECT_TRUE(run({{"w0", "", ""}, {"w1", "a", "b"}}));
  EXPECT_EQ(read_text(cwd.path("FROM_ARRAY.script")), "w0  \nw1 a b\n");

  cfg_set_value("rtl_script_standard", cwd.write("std.rtl", "w0\n").c_str());
  EXPECT_TRUE(run_kind(SCRIPT_STANDARD));
  // Needed before the read, as a missing file would also read as an empty string and the next
  // check would pass without a report.
  ASSERT_TRUE(fs::exists(cwd.path("STANDARD.script")));
  EXPECT_EQ(read_text(cwd.path("STANDARD.script")), "");
}

// ---------------------------------------------------------------------------------------------
// Choice of the canned rows
// ---------------------------------------------------------------------------------------------

struct STANDARD_CHOICE_CASE {
  // Names the generated test; the rest of the case holds the family, the switches turned on, the
  // expected size of the table and whether the parallel line is logged.
  const char* title;
  unsigned family;
  std::vector<const char*> switches;
  // The size of the table picked, taken from the "canned script" line; this is how the test tells
  // which table was used.
  int rows;
  bool parallel_line;
};

class RtlScriptStandardChoice : public RtlScript, public ::testing::WithParamInterface<STANDARD_CHOICE_CASE> {};

// The table for the standard kind depends on the device family and on switches. All of them must
// be set before the run, because the rows are chosen when the script is loaded.
TEST_P(RtlScriptStandardChoice, PicksTheTable) {
  const STANDARD_CHOICE_CASE& c = GetParam();
  m_facade.set_device_family(c.family);
  for (const char* s : c.switches) cfg_set_value(s, "on");
  TRACE trace;
  EXPECT_TRUE(run_kind(SCRIPT_STANDARD));
  EXPECT_TRUE(trace.has("Loading SCRIPT_STANDARD"));
  EXPECT_TRUE(trace.has("Using a canned script (" + std::to_string(c.rows) + " lines)"));
  EXPECT_EQ(trace.has("Using SCRIPT_PARALLEL for new families"), c.parallel_line);
}

// Family 8 gets the 195-row parallel table and family 6 the 226-row standard one.
// rtl_use_super_standard brings family 8 back to 226 rows. synth_faster and rtl_script_mimic_old
// both lead to a 46-row table, the size the FASTER kind logs too. A row added to a canned table
// changes these numbers.
INSTANTIATE_TEST_SUITE_P(
    Tables, RtlScriptStandardChoice,
    ::testing::Values(STANDARD_CHOICE_CASE{"older_family", 6, {}, 226, false},
                      STANDARD_CHOICE_CASE{"new_family", 8, {}, 195, true},
                      STANDARD_CHOICE_CASE{"new_family_super_standard", 8, {"rtl_use_super_standard"}, 226, false},
                      STANDARD_CHOICE_CASE{"synth_faster", 8, {"synth_faster"}, 46, false},
                      STANDARD_CHOICE_CASE{"mimic_old", 6, {"rtl_script_mimic_old"}, 46, false}),
    [](const ::testing::TestParamInfo<STANDARD_CHOICE_CASE>& info) { return std::string(info.param.title); });

// Every canned script runs from its first row to its last on a small design of the families
// that steer its steps, and leaves the netlist valid.
struct KIND_CASE {
  // The kind to run. FROM_ARRAY is not among the cases, as it has no canned rows.
  RTL_SCRIPT_KIND kind;
  const char* loading_line;
  int rows;
};

class RtlScriptKinds : public RtlScript, public ::testing::WithParamInterface<std::tuple<KIND_CASE, unsigned>> {};

// Three things are checked: the table loaded has the expected size, its last row was started
// exactly once, and the netlist is still well formed. Steps count from 0, so for a 46-row table
// the line looked for is "step 45 of 46".
TEST_P(RtlScriptKinds, RunsToTheEnd) {
  const KIND_CASE& c = std::get<0>(GetParam());
  m_facade.set_device_family(std::get<1>(GetParam()));
  TRACE trace;
  RTL_SCRIPT script;
  EXPECT_TRUE(script.process_script(netlist(), m_hierarchy.get(), nullptr, &m_facade, c.kind, nullptr, 0, nullptr,
                                    nullptr));
  EXPECT_TRUE(trace.has(c.loading_line));
  EXPECT_TRUE(trace.has("Using a canned script (" + std::to_string(c.rows) + " lines)"));
  // The row count in the line tells this run's last row from a nested run's (the full-subnet
  // script of the subnet kind runs a script of its own).
  EXPECT_EQ(trace.count_prefix("*** Starting script step " + std::to_string(c.rows - 1) + " of " +
                               std::to_string(c.rows) + " "),
            1u);
  // The checker returns a description of what is wrong, so an empty string means that it found
  // nothing.
  EXPECT_EQ(cdb_check_netlist(netlist()), "");
  // A canned table must close each conditional block it opens; an open one would still be flagged
  // here.
  EXPECT_FALSE(script.m_in_flag_block);
}

// Sixteen kinds times four families give 64 tests. The STANDARD case expects 226 rows for each of
// these families. Family 8 would break it, since there the standard kind loads the 195-row table.
INSTANTIATE_TEST_SUITE_P(
    Canned, RtlScriptKinds,
    ::testing::Combine(::testing::Values(KIND_CASE{SCRIPT_FASTER, "Loading SCRIPT_FASTER", 46},
                                         KIND_CASE{SCRIPT_FAST, "Loading SCRIPT_FAST", 50},
                                         KIND_CASE{SCRIPT_WYSIWYG, "Loading SCRIPT_WYSIWYG", 1},
                                         KIND_CASE{SCRIPT_WYS_PLUS, "Loading SCRIPT_WYSIWYG_PLUS", 8},
                                         KIND_CASE{SCRIPT_WYS_PLUS_SUBNET, "Loading SCRIPT_WYSIWYG_PLUS_SUBNET", 9},
                                         KIND_CASE{SCRIPT_MINIMAL, "Loading SCRIPT_MINIMAL", 10},
                                         KIND_CASE{SCRIPT_PTERM, "Loading SCRIPT_PTERM", 46},
                                         KIND_CASE{SCRIPT_REVISIT_PASS, "Loading SCRIPT_REVISIT_PASS", 21},
                                         KIND_CASE{SCRIPT_FINAL_PASS, "Loading SCRIPT_FINAL_PASS", 21},
                                         KIND_CASE{SCRIPT_SINGLE_HIER, "Loading SCRIPT_SINGLE_HIER", 10},
                                         KIND_CASE{SCRIPT_SINGLE_HIER_SIMGEN, "Loading SCRIPT_SINGLE_HIER_SIMGEN", 11},
                                         KIND_CASE{SCRIPT_MUX_CONVERT, "Loading script SCRIPT_MUX_CONVERSION", 9},
                                         KIND_CASE{SCRIPT_FUNC_SIM, "Loading SCRIPT_FUNC_SIM", 20},
                                         KIND_CASE{SCRIPT_STRIP_LOGIC, "Loading SCRIPT_STRIP_LOGIC", 8},
                                         KIND_CASE{SCRIPT_PARALLEL, "Loading SCRIPT_PARALLEL", 195},
                                         KIND_CASE{SCRIPT_STANDARD, "Loading SCRIPT_STANDARD", 226}),
                       ::testing::Values(0u, 6u, 14u, 31u)),
    [](const ::testing::TestParamInfo<std::tuple<KIND_CASE, unsigned>>& info) {
      // The test name is the last word of the loading line plus the family, for example
      // SCRIPT_FAST_family6. Taking the text after the last blank also handles the line that reads
      // "Loading script SCRIPT_MUX_CONVERSION".
      const std::string line = std::get<0>(info.param).loading_line;
      return line.substr(line.rfind(' ') + 1) + "_family" + std::to_string(std::get<1>(info.param));
    });

TEST_F(RtlScript, SingleHierarchyKindsSwitchTheRamInferencerMode) {
  // One engine makes both runs on purpose. The mode lives in its inferencer, so the second run
  // shows that a kind without single-hierarchy mode turns it off again and does not inherit it.
  RTL_SCRIPT script;
  script.process_script(netlist(), m_hierarchy.get(), nullptr, &m_facade, SCRIPT_SINGLE_HIER, nullptr, 0, nullptr,
                        nullptr);
  EXPECT_TRUE(script.m_ram_inferencer->is_single_hierarchy_mode());
  const std::vector<RTL_SCRIPT_STEP> rows = {{"w0", "", ""}};
  script.process_script(netlist(), m_hierarchy.get(), nullptr, &m_facade, SCRIPT_FROM_ARRAY, rows.data(), 1, nullptr,
                        nullptr);
  EXPECT_FALSE(script.m_ram_inferencer->is_single_hierarchy_mode());
}

// A run counts from zero so that its messages speak of that run alone, and afterwards the caller's
// counts are put back. Four different values are used so that a count restored into the wrong
// place would show.
TEST_F(RtlScript, InferencerCountsAreRestoredAroundARun) {
  RTL_SCRIPT script;
  script.m_ram_inferencer->set_rtl_ram_block_count(3);
  script.m_ram_inferencer->set_vrfx_ram_block_count(4);
  script.m_rom_inferencer->set_rom_block_count(5);
  script.m_shift_reg_inferencer->set_shift_reg_count(6);
  const std::vector<RTL_SCRIPT_STEP> rows = {{"convert_ram_nodes", "", ""}};
  TRACE trace;
  script.process_script(netlist(), m_hierarchy.get(), nullptr, &m_facade, SCRIPT_FROM_ARRAY, rows.data(), 1, nullptr,
                        nullptr);
  EXPECT_TRUE(trace.has("converted 0 vrfx ram blocks"));  // zeroed for the run
  EXPECT_EQ(script.m_ram_inferencer->get_rtl_ram_block_count(), 3u);
  EXPECT_EQ(script.m_ram_inferencer->get_vrfx_ram_block_count(), 4u);
  EXPECT_EQ(script.m_rom_inferencer->get_rom_block_count(), 5u);
  EXPECT_EQ(script.m_shift_reg_inferencer->get_shift_reg_count(), 6u);
}

TEST_F(RtlScript, RunAsksForTheNameMutexAndReleasesThePassObjects) {
  // The request counter is not reset between tests, so the check is on the difference: one run,
  // one request.
  const unsigned before = sutil_generate_string_name_mutex_requests();
  RTL_SCRIPT script;
  const std::vector<RTL_SCRIPT_STEP> rows = {{"w0", "", ""}};
  script.process_script(netlist(), m_hierarchy.get(), nullptr, &m_facade, SCRIPT_FROM_ARRAY, rows.data(), 1, nullptr,
                        nullptr);
  EXPECT_EQ(sutil_generate_string_name_mutex_requests(), before + 1);
  // The objects made for a pass are gone and their pointers null after the run, so the same engine
  // can start another. Code that needs them has to run inside process_script.
  EXPECT_EQ(script.m_operator, nullptr);
  EXPECT_EQ(script.m_mls, nullptr);
  EXPECT_EQ(script.m_inference_msgs, nullptr);
  // The netlist dumper is different: it is still set once the run is over.
  EXPECT_EQ(sutil_get_netlist_dumper() != nullptr, true);
}

// ---------------------------------------------------------------------------------------------
// Dispatch, log lines and statistics
// ---------------------------------------------------------------------------------------------

TEST_F(RtlScript, UnclaimedNamesReachTheHostLayerByName) {
  TRACE trace;
  // Two of these rows are the engine's own although their case is unusual; the other two are
  // unknown to it and go to the host layer by name with their words.
  EXPECT_TRUE(run({{"widen", "a", "q"}, {"read_logic_options", "", ""}, {"Sweep", "", ""}, {"SPRING_CLEANING", "", ""}}));
  const auto& log = MLS_INTERFACE::get_call_log();
  ASSERT_EQ(log.size(), 2u);  // Sweep and SPRING_CLEANING are the library's own
  EXPECT_EQ(log[0].m_name, "widen");
  EXPECT_EQ(log[0].m_argument, "a");
  EXPECT_EQ(log[0].m_qualifier, "q");
  EXPECT_TRUE(log[0].m_known);  // the stand-in layer widens
  EXPECT_EQ(log[1].m_name, "read_logic_options");
  EXPECT_TRUE(log[1].m_known);
  // The two lines differ in form: the first gives the step number out of the total, the second the
  // script name and the gate count, here the two ANDs of the chain.
  EXPECT_TRUE(trace.has("*** Starting script step 0 of 4 -widen-a-q- "));
  EXPECT_TRUE(trace.has("*** RTL FROM_ARRAY calling -widen-a-q- 2 gates"));
  // The library ran SPRING_CLEANING itself: it is logged as a step and never reached the host.
  auto lines = trace.lines();
  // Only the start of the line is compared, which leaves the gate count after it open. The three
  // dashes are the separators around an empty argument and an empty qualifier.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("*** RTL FROM_ARRAY calling -SPRING_CLEANING--- ", 0) == 0;
  }));
}

// The argument and qualifier words the handlers test are matched ignoring case: rows whose words
// would be refused if compared exactly run, and take the branch their word names.
TEST_F(RtlScript, ArgumentWordsIgnoreCase) {
  RTL_SCRIPT script;
  // The row vector is a temporary that lives until the end of the full expression, so data() stays
  // valid for the whole call. Storing the pointer for use after it would leave it dangling.
  EXPECT_TRUE(script.process_script(netlist(), m_hierarchy.get(), nullptr, &m_facade, SCRIPT_FROM_ARRAY,
                                    std::vector<RTL_SCRIPT_STEP>{{"sweep_after_each_step", "ON", ""}}.data(), 1,
                                    nullptr, nullptr));
  EXPECT_TRUE(script.m_sweep_after_each_step);
  TRACE trace;
  // Most of these handlers raise an internal error on a word they do not know, so reaching the end
  // already proves that the words were understood. The if_flag_set row needs its end_if, because a
  // block left open at the end of the script is an error.
  EXPECT_TRUE(run({{"extract_21_muxes", "No_Fanout", ""},
                   {"splatter", "UNMAP_WYSIWYG", ""},
                   {"infer_dff_signals", "All", "UNMAP"},
                   {"infer_ram", "DFF_ONLY", ""},
                   {"recog_dff_sld_sclr", "ENA", ""},
                   {"if_flag_set", "Fully_Populated_Muxes", ""},
                   {"end_if", "", ""},
                   {"stats", "T", "ALWAYS"},
                   {"sweep_after_each_step", "Off", ""}}));
  // This line comes only from the branch for the word ENA, so it shows that the word was acted on
  // and not just let through.
  EXPECT_TRUE(trace.has("SLD acting as ENA will be accepted"));
  // One report at level -1 is what the qualifier "always" gives in lower case as well.
  EXPECT_EQ(SUTIL_STATS::get_report_count(), 1u);
  EXPECT_EQ(SUTIL_STATS::get_last_level(), -1);
  EXPECT_EQ(SUTIL_STATS::get_last_title(), "T");
}

TEST_F(RtlScript, StatisticsLines) {
  // These two switches add separate parts to the step line: the counts by kind, and the logic
  // depths at the end.
  cfg_set_value("rtl_dump_detailed_stats", "on");
  cfg_set_value("rtl_dump_delays", "on");
  TRACE trace;
  EXPECT_TRUE(run({{"w0", "", ""}}));
  // The depth is 2.0 because gate 4 reads gate 3. The design has one output, so the average equals
  // the maximum.
  EXPECT_TRUE(trace.has(" *** RTL FROM_ARRAY calling -w0--- 2 gates 2 comb 0 ops 0 2:1 0 comp 0 DFF 0 BOUNDARY_IN "
                        "0 BOUNDARY_OUT, 2.0 lut depth, 2.0 average lut depth"));
}

TEST_F(RtlScript, NetStatsGivesTheCountsLine) {
  // This switch alone gives the counts without the depths, and the line starts without the leading
  // blank of the detailed form.
  cfg_set_value("rtl_net_stats", "on");
  TRACE trace;
  EXPECT_TRUE(run({{"w0", "", ""}}));
  EXPECT_TRUE(trace.has("*** RTL FROM_ARRAY calling -w0--- 2 gates 2 comb 0 ops 0 2:1 0 comp 0 DFF 0 BOUNDARY_IN 0 "
                        "BOUNDARY_OUT"));
}

TEST_F(RtlScript, GatherStepStatsCountsByKindAndDepth) {
  // One node of most kinds, so a swapped counter shows as a wrong number. Nodes may be named
  // before they are declared: gate 3 reads the register 5. Boundary 9 has a fanin and boundary 10
  // has none, which gives one boundary in and one boundary out.
  m_hierarchy = read_design(R"(gwn 1
netlist "t"
input 1 "a"
input 2 "clk"
and 3 : 1.0 5.0
mux 4 : 3.0 1.0 5.0
dff 5 "r" : d=4.0 clk=2.0
lut 6 mask=0x6 : 5.0 3.0
op 7 kind=ADD
  port A in : 6.0
  port B in : 1.0
  port O out 1
comp 8 : 7.0
boundary 9 : 8.0
boundary 10
output 11 "y" : 8.0
output 12 "z" : 10.0
end
)");
  RTL_SCRIPT script;
  // process_script normally sets the netlist. This test calls gather_step_stats directly, so it
  // has to set the pointer itself.
  script.m_netlist = netlist();
  RTL_STEP_STATS stats;
  // The first flag asks for the depths, the second for the counts by kind. With both off only the
  // gate count is filled in; the others keep their starting values, among them -1 for a depth that
  // was not measured.
  script.gather_step_stats(stats, false, false);
  EXPECT_EQ(stats.num_gates, netlist()->get_gate_count());
  EXPECT_FALSE(stats.detailed_stats_valid);
  EXPECT_EQ(stats.num_comb, 0u);
  EXPECT_EQ(stats.lut_depth, -1.0);
  // The depth walk counts the nodes too, but only the counts asked for are marked valid.
  script.gather_step_stats(stats, true, false);
  EXPECT_FALSE(stats.detailed_stats_valid);
  EXPECT_EQ(stats.num_comb, 1u);
  EXPECT_EQ(stats.num_dffs, 1u);
  EXPECT_DOUBLE_EQ(stats.lut_depth, 4.0);
  // The same object is filled a third time and each count is still 1, so gathering starts over and
  // does not add to earlier values.
  script.gather_step_stats(stats, true, true);
  EXPECT_TRUE(stats.detailed_stats_valid);
  EXPECT_EQ(stats.num_comb, 1u);
  EXPECT_EQ(stats.num_21muxes, 1u);
  EXPECT_EQ(stats.num_dffs, 1u);
  EXPECT_EQ(stats.num_ops, 1u);
  EXPECT_EQ(stats.num_comp, 1u);
  EXPECT_EQ(stats.num_boundary_in, 1u);
  EXPECT_EQ(stats.num_boundary_out, 1u);
  // The longest path: pin a, AND, LUT, ADD, comp (4 levels).
  EXPECT_DOUBLE_EQ(stats.lut_depth, 4.0);
  // The exact average is not fixed here, just its range: above 0 and at most the longest path.
  EXPECT_GT(stats.avg_lut_depth, 0.0);
  EXPECT_LE(stats.avg_lut_depth, 4.0);
}

TEST_F(RtlScript, PreAndPostDumps) {
  TEMP_CWD cwd;
  // Dumps are written only with this on. The per-step switches name a step and give files with the
  // script name, the step number and "pre" or "post".
  cfg_set_value("rtl_allow_dumps", "on");
  cfg_set_value("rtl_pre_dump_script_step_w1", "on");
  cfg_set_value("rtl_post_dump_script_step_w1", "on");
  // The range is inclusive and counts from 0: steps 1 and 2 are w1 and w2, so post_w1 and post_w2
  // are written, and w0 and w3 on either side are not.
  cfg_set_value("rtl_post_dump_script_step_range_lo", "1");
  cfg_set_value("rtl_post_dump_script_step_range_hi", "2");
  cfg_set_value("rtl_post_dump_script_FROM_ARRAY", "on");
  EXPECT_TRUE(run({{"w0", "", ""}, {"w1", "", ""}, {"w2", "", ""}, {"w3", "", ""}}));
  EXPECT_TRUE(fs::exists(cwd.path("FROM_ARRAY_1_pre_w1.gwn")));
  EXPECT_TRUE(fs::exists(cwd.path("FROM_ARRAY_1_post_w1.gwn")));
  EXPECT_FALSE(fs::exists(cwd.path("post_w0.gwn")));
  EXPECT_TRUE(fs::exists(cwd.path("post_w1.gwn")));
  EXPECT_TRUE(fs::exists(cwd.path("post_w2.gwn")));
  EXPECT_FALSE(fs::exists(cwd.path("post_w3.gwn")));
  // The form without "pre" or "post" belongs to the dump after each step, which this test does not
  // ask for.
  EXPECT_FALSE(fs::exists(cwd.path("FROM_ARRAY_0_w0.gwn")));
}

TEST_F(RtlScript, DumpsNeedTheDumpSwitches) {
  TEMP_CWD cwd;
  cfg_set_value("rtl_post_dump_script_step_w0", "on");
  cfg_set_value("rtl_dump_after_each_step", "on");
  EXPECT_TRUE(run({{"w0", "", ""}}));
  // The directory was empty at the start and no script file was put in it, so one stray dump would
  // be seen.
  EXPECT_TRUE(fs::is_empty(cwd.path("")));
  // The two switches from above are still set. With this one on, the same run writes its dump of
  // step 0.
  cfg_set_value("rtl_mega_dump", "on");
  EXPECT_TRUE(run({{"w0", "", ""}}));
  EXPECT_TRUE(fs::exists(cwd.path("FROM_ARRAY_0_w0.gwn")));
}

struct BAD_ROW_CASE {
  const char* title;
  RTL_SCRIPT_STEP row;
  unsigned family;
  // The exact text of the internal error. Some are messages and others the condition that failed,
  // so rewording a check in the engine changes this table.
  const char* condition;
};

class RtlScriptBadRows : public RtlScript, public ::testing::WithParamInterface<BAD_ROW_CASE> {};

// Each bad row runs as a script of its own, so the error can come only from that row or, for the
// open block, from the check at the end of the script.
TEST_P(RtlScriptBadRows, AreInternalErrors) {
  const BAD_ROW_CASE& c = GetParam();
  m_facade.set_device_family(c.family);
  EXPECT_EQ(internal_error_of([&] { run({c.row}); }), c.condition);
}

// The loop cap is tried just outside both ends: 0 and 50 are refused, so 1 to 49 are allowed. The
// last case is the one whose row is valid by itself: it opens a block and the script ends without
// an end_if.
INSTANTIATE_TEST_SUITE_P(
    Rows, RtlScriptBadRows,
    ::testing::Values(
        BAD_ROW_CASE{"extract_21_muxes", {"extract_21_muxes", "all", ""}, 6, "Did not understand arg to extract_21_muxes"},
        BAD_ROW_CASE{"splatter", {"splatter", "x", ""}, 6, "Bad argument to splatter"},
        BAD_ROW_CASE{"process_buffers", {"process_buffers", "4", ""}, 6, "process_buffers and remove_buffers need a param"},
        BAD_ROW_CASE{"remove_buffers", {"remove_buffers", "", ""}, 6, "process_buffers and remove_buffers need a param"},
        BAD_ROW_CASE{"infer_dff_signals", {"infer_dff_signals", "some", ""}, 6, "Expected CE_ONLY or ALL as argument"},
        // Tested before the family condition: family 27 infers no memories.
        BAD_ROW_CASE{"infer_ram_no_memory_family", {"infer_ram", "", ""}, 27, "Expected CE_ONLY or ALL as argument"},
        BAD_ROW_CASE{"plm_secs", {"wysiwyg_carry_plm_secs", "", ""}, 6, "m_family_info->use_plm_carry()"},
        BAD_ROW_CASE{"plm_cells", {"wysiwyg_carry_plm_cells", "", ""}, 6, "m_family_info->use_plm_carry()"},
        BAD_ROW_CASE{"crazy_fnet", {"crazy_fnet", "", ""}, 6,
                     "This is disabled. To enable uncomment some stuff in the makefile and in opt_rtl_script"},
        BAD_ROW_CASE{"sweep_after_each_step", {"sweep_after_each_step", "yes", ""}, 6, "Expected ON or OFF as argument"},
        BAD_ROW_CASE{"loop_cap_0", {"loop_while_modified", "0", ""}, 6, "cap_num > 0 && cap_num < 50"},
        BAD_ROW_CASE{"loop_cap_50", {"loop_while_modified", "50", ""}, 6, "cap_num > 0 && cap_num < 50"},
        BAD_ROW_CASE{"end_if_alone", {"end_if", "", ""}, 6, "Ending a flag block that never started"},
        BAD_ROW_CASE{"flag_unknown", {"if_flag_set", "something", ""}, 6, "Checking unrecognized flag"},
        BAD_ROW_CASE{"open_block", {"if_unmap_mults", "", ""}, 6, "!m_in_flag_block"}),
    [](const ::testing::TestParamInfo<BAD_ROW_CASE>& info) { return std::string(info.param.title); });

TEST_F(RtlScript, StepsWithSwitchesOffAreClaimedAndLogged) {
  TRACE trace;
  // All four steps belong to the engine and are logged as steps even when a switch or argument
  // leaves them nothing to do. They must not fall through to the host layer, which would treat
  // them as unknown names.
  EXPECT_TRUE(run({{"print_stamp_info", "1", ""}, {"odc", "", ""}, {"decide_choices", "0", ""}, {"power_screening", "", ""}}));
  EXPECT_TRUE(MLS_INTERFACE::get_call_log().empty());
  EXPECT_TRUE(trace.has("*** RTL FROM_ARRAY calling -print_stamp_info-1-- 2 gates"));
  // The odc step made AND(AND(a, b), b) one gate.
  EXPECT_TRUE(trace.has("*** RTL FROM_ARRAY calling -decide_choices-0-- 1 gates"));
  EXPECT_EQ(trace.count_prefix("Exiting RTL ODC - "), 1u);
  EXPECT_EQ(trace.count_prefix("pass not built: opt_decide_choices"), 0u);
  // Turns the odc step off: the row is still accepted, but its exit line must be missing.
  cfg_set_value("synth_faster", "on");
  MLS_INTERFACE::clear_call_log();
  // A second capture starts empty, so the count below covers only the second run. The first one
  // still holds that run's exit line.
  TRACE trace2;
  EXPECT_TRUE(run({{"odc", "", ""}}));
  EXPECT_EQ(trace2.count_prefix("Exiting RTL ODC - "), 0u);
}

TEST_F(RtlScript, HostNamedFunctionsOfTheSteps) {
  // Script names and host function names are not always the same: super_dupe calls super_dupe_reg,
  // eat_mcnc calls eat_toy_comb_net, and the tristate row calls early_process_tri. The buffer row
  // passes its argument and qualifier on unchanged.
  EXPECT_TRUE(run({{"tbl_based_resynth", "", ""}, {"super_dupe", "", ""}, {"eat_mcnc", "", ""},
                   {"remove_buffers", "2", "x"}, {"dazo_mux_convert_tristates_to_logic", "", ""}}));
  EXPECT_EQ(mls_names(), (std::vector<std::string>{"tbl_based_resynth", "super_dupe_reg", "eat_toy_comb_net",
                                                   "remove_buffers", "early_process_tri"}));
  EXPECT_EQ(MLS_INTERFACE::get_call_log()[3].m_argument, "2");
  EXPECT_EQ(MLS_INTERFACE::get_call_log()[3].m_qualifier, "x");
  MLS_INTERFACE::clear_call_log();
  // With these switches on, both rows are still accepted as steps but make no host call.
  cfg_set_value("opt_no_dazo", "on");
  cfg_set_value("opt_no_tbl_resynth", "on");
  EXPECT_TRUE(run({{"tbl_based_resynth", "", ""}, {"dazo_mux_convert_tristates_to_logic", "", ""}}));
  EXPECT_TRUE(MLS_INTERFACE::get_call_log().empty());
}

struct DSP_CASE {
  const char* title;
  unsigned family;
  const char* argument;
  // Turns off the early inference switch, which concerns only rows with the argument "early".
  bool early_off;
  const char* expected;  // the pass reached, or null for none
};

class RtlScriptInferDsp : public RtlScript, public ::testing::WithParamInterface<DSP_CASE> {};

// The pass that ran is recognised by the line it writes. Both lines are tested each time, so a
// case fails if the wrong pass runs and also if both do.
TEST_P(RtlScriptInferDsp, RoutesByFamilyAndArgument) {
  const DSP_CASE& c = GetParam();
  m_facade.set_device_family(c.family);
  if (c.early_off) cfg_set_value("opt_run_early_infer_dsp", "off");
  TRACE trace;
  EXPECT_TRUE(run({{"infer_dsp", c.argument, ""}}));
  const bool wys = trace.has("Using OPT_DSP_WYS...");
  const bool blocks = trace.has("using new DSP inferencer");
  // The null test must come first: making a std::string from a null pointer is undefined, and null
  // is how a case says that no pass is expected.
  EXPECT_EQ(wys, c.expected && std::string(c.expected) == "wys");
  EXPECT_EQ(blocks, c.expected && std::string(c.expected) == "blocks");
}

// Family 8 answers only to "dsp_wys", and family 6 to the other two arguments. The switch stops
// the early row of family 6 but not the late one with the empty argument. Family 0 infers nothing.
INSTANTIATE_TEST_SUITE_P(
    Families, RtlScriptInferDsp,
    ::testing::Values(DSP_CASE{"wys_family_dsp_wys", 8, "dsp_wys", false, "wys"},
                      DSP_CASE{"wys_family_early", 8, "early", false, nullptr},
                      DSP_CASE{"wys_family_none", 8, "", false, nullptr},
                      DSP_CASE{"older_family_dsp_wys", 6, "dsp_wys", false, nullptr},
                      DSP_CASE{"older_family_early", 6, "early", false, "blocks"},
                      DSP_CASE{"older_family_early_off", 6, "early", true, nullptr},
                      DSP_CASE{"older_family_late", 6, "", true, "blocks"},
                      DSP_CASE{"no_dsp_family", 0, "", false, nullptr}),
    [](const ::testing::TestParamInfo<DSP_CASE>& info) { return std::string(info.param.title); });

TEST_F(RtlScript, DazoRejectsAllowTheRetryBlock) {
  RTL_SCRIPT script;
  script.m_netlist = netlist();
  // Set by hand to the state in which a retry is allowed. The configuration switch below is needed
  // as well; either one alone leaves the block inactive.
  script.m_dazo_retry_ok = 1;
  cfg_set_value("opt_allow_dazo_retry", "on");
  RTL_STEP_STATS stats;
  int next = 1;
  // Opening the block uses up the permission, so one set of rejects leads to one retry and not to
  // a retry at each such row.
  EXPECT_TRUE(script.run_control_step("if_run_dazo_retry", "", "", 0, next, stats));
  EXPECT_TRUE(script.m_in_flag_block && script.m_flag_value);
  EXPECT_FALSE(script.m_dazo_retry_ok);
  // The block has to be closed before the next one, because a second block inside an active one is
  // an internal error.
  EXPECT_TRUE(script.run_control_step("end_if", "", "", 1, next, stats));
  EXPECT_TRUE(script.run_control_step("if_run_dazo_retry", "", "", 2, next, stats));
  EXPECT_FALSE(script.m_flag_value);  // the flag was cleared by the first block
}

// dazo_mux_resynthesize_buses: its own switch turns the whole row off; opt_no_dazo only the bus
// resynthesis, not the operator dump and area estimate that come first.
struct DAZO_RESYN_CASE {
  const char* title;
  std::vector<const char*> switches;
  // Whether the operator dump and the area estimate that precede the resynthesis are reached.
  bool dump_and_estimate;
  bool resynthesize;
};

class RtlScriptDazoResynthesis : public RtlScript, public ::testing::WithParamInterface<DAZO_RESYN_CASE> {};

TEST_P(RtlScriptDazoResynthesis, SwitchesGateItsParts) {
  const DAZO_RESYN_CASE& c = GetParam();
  // The dump and the estimate are switched on for every case, so a missing one can be due only to
  // the switches of the case.
  cfg_set_value("opt_dump_operators", "on");
  cfg_set_value("opt_area_estimate", "on");
  for (const char* s : c.switches) cfg_set_value(s, "on");
  TRACE trace;
  EXPECT_TRUE(run({{"dazo_mux_resynthesize_buses", "", ""}}));
  const auto& calls = rtl_host_calls_made();
  // The area estimate is seen in the record of host calls. The other two parts are seen by their
  // "pass not built" lines, which here serve as proof that the step got as far as calling them.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "opt_estimate_area") == 1, c.dump_and_estimate);
  EXPECT_EQ(trace.has("pass not built: opt_dump_operators"), c.dump_and_estimate);
  EXPECT_EQ(trace.has("pass not built: dazo_resynthesize_buses"), c.resynthesize);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, RtlScriptDazoResynthesis,
    ::testing::Values(DAZO_RESYN_CASE{"defaults", {}, true, true},
                      DAZO_RESYN_CASE{"no_dazo", {"opt_no_dazo"}, true, false},
                      DAZO_RESYN_CASE{"disabled", {"dazo_mux_disable_resynthesize_buses"}, false, false}),
    [](const ::testing::TestParamInfo<DAZO_RESYN_CASE>& info) { return std::string(info.param.title); });

// ---------------------------------------------------------------------------------------------
// Loops
// ---------------------------------------------------------------------------------------------

// Drives the loop rows directly with chosen statistics.
class RtlScriptLoops : public RtlScript {
 protected:
  // The base has to run first, as it reads the design that m_script is pointed at. The loop rows
  // are called without process_script, so nothing else sets the netlist; the register loop needs
  // it when it gathers counts itself.
  void SetUp() override {
    RtlScript::SetUp();
    m_script.m_netlist = netlist();
  }
  // By default the counts are marked valid, so the loop rows use the numbers given here. With
  // detailed false a row that needs register counts gathers them from the real netlist and ignores
  // the value passed.
  RTL_STEP_STATS stats(uint32_t gates, uint32_t dffs = 0, bool detailed = true) {
    RTL_STEP_STATS s;
    s.num_gates = gates;
    s.num_dffs = dffs;
    s.detailed_stats_valid = detailed;
    return s;
  }
  // Runs one control row and returns the row to run next. It starts as index + 1 and a loop row
  // that jumps overwrites it, so 5 after row 9 means "back to the head" and 10 means "go on". The
  // statistics are a copy, so counts gathered by the row do not come back to the caller.
  int step(const char* name, const char* arg, int index, RTL_STEP_STATS s) {
    int next = index + 1;
    EXPECT_TRUE(m_script.run_control_step(name, arg, "", index, next, s));
    return next;
  }
  RTL_SCRIPT m_script;
};

TEST_F(RtlScriptLoops, SavingGatesLoopsWhileEveryPassRemovesGates) {
  TRACE trace;
  // The head is row 4 with 100 gates. The loop returns to row 5, the one after it, so the head is
  // not run again and the starting count is not taken anew.
  step("start_loop", "", 4, stats(100));
  EXPECT_EQ(m_script.m_loop_head, 5);
  EXPECT_EQ(step("loop_while_saving_gates", "", 9, stats(90)), 5);
  EXPECT_TRUE(trace.has("Loop pass 1: saved 10 gates, keep looping"));
  // Each pass is compared with the one before it and not with the head: 90 to 89 saves 1 and
  // loops, 89 to 89 saves 0 and stops.
  EXPECT_EQ(step("loop_while_saving_gates", "", 9, stats(89)), 5);
  EXPECT_TRUE(trace.has("Loop pass 2: saved 1 gates, keep looping"));
  EXPECT_EQ(step("loop_while_saving_gates", "", 9, stats(89)), 10);
  EXPECT_TRUE(trace.has("Loop pass 3: saved 0 gates, stop loop"));
  // The end of the loop clears the head, so a later test row cannot jump back into a finished
  // loop.
  EXPECT_EQ(m_script.m_loop_head, -1);
  // A pass that adds gates ends the loop too.
  step("start_loop", "", 4, stats(100));
  EXPECT_EQ(step("loop_while_saving_gates", "", 9, stats(120)), 10);
}

TEST_F(RtlScriptLoops, ModifiedLoopsUpToItsCap) {
  TRACE trace;
  step("start_loop", "", 0, stats(50));
  // This loop goes on for a change in either direction: 50 to 40 loops, and so does 40 to 45,
  // which the trace reports as 5 more gates. It could run for ever, hence the cap.
  EXPECT_EQ(step("loop_while_modified", "3", 5, stats(40)), 1);
  EXPECT_EQ(step("loop_while_modified", "3", 5, stats(45)), 1);
  EXPECT_TRUE(trace.has("Loop pass 2: modified netlist has 5 more gates, keep looping"));
  // 45 to 30 is a change too, but this is the third pass of a cap of 3, so the loop ends. The line
  // still reads "modified 0 gates", so it does not tell a cap from an unchanged netlist.
  EXPECT_EQ(step("loop_while_modified", "3", 5, stats(30)), 6);  // third pass: the cap
  EXPECT_TRUE(trace.has("Loop pass 3: modified 0 gates, stop loop"));
  step("start_loop", "", 0, stats(50));
  EXPECT_EQ(step("loop_while_modified", "10", 5, stats(50)), 6);  // same gate count
  EXPECT_TRUE(trace.has("Loop pass 1: modified 0 gates, stop loop"));
}

TEST_F(RtlScriptLoops, SignificantRegisters) {
  TRACE trace;
  step("start_loop", "need_detailed_stats", 0, stats(500, 100));
  // 100 to 94 registers is 6 %, enough for another pass. The gate count falls as well but plays no
  // part in this test.
  EXPECT_EQ(step("loop_while_saving_significant_registers", "", 7, stats(400, 94)), 1);
  EXPECT_TRUE(trace.has("Loop pass 1: saved 6 dffs (6%), keep looping"));
  // Each pass is measured against the one before: 94 -> 90 saves 4 %, which ends the loop.
  EXPECT_EQ(step("loop_while_saving_significant_registers", "", 7, stats(400, 90)), 8);
  EXPECT_TRUE(trace.has("Loop pass 2: saved 4 dffs (4%), stop loop"));
  step("start_loop", "", 0, stats(500, 100));
  // Exactly 5 % is not enough: 100 to 95 stops, so a pass has to save more than that.
  EXPECT_EQ(step("loop_while_saving_significant_registers", "", 7, stats(400, 95)), 8);
  EXPECT_TRUE(trace.has("Loop pass 1: saved 5 dffs (5%), stop loop"));
  // With no registers at the head a percentage would divide by zero, so this case ends the loop
  // with a line of its own.
  step("start_loop", "", 0, stats(500, 0));
  EXPECT_EQ(step("loop_while_saving_significant_registers", "", 7, stats(400, 0)), 8);
  EXPECT_TRUE(trace.has("Loop pass 1: no registers, stop loop"));
}

TEST_F(RtlScriptLoops, SignificantRegistersTakeTheirCounts) {
  // The test row gathers its own counts; a head without counts is an internal error.
  step("start_loop", "", 0, stats(500, 0, false));
  // The test row can count the netlist as it is now, but the registers at the head can no longer
  // be found out once the loop body has run. A head without counts is therefore an error and not
  // taken as zero.
  EXPECT_EQ(internal_error_of([&] { step("loop_while_saving_significant_registers", "", 3, stats(2, 0, false)); }),
            "current->detailed_stats_valid && m_loop_head_gate_count.detailed_stats_valid");
  // The argument makes the head gather counts at once. The 7 passed in is marked invalid and
  // replaced by the 0 of the real netlist.
  step("start_loop", "need_detailed_stats", 0, stats(500, 7, false));
  EXPECT_TRUE(m_script.m_loop_head_gate_count.detailed_stats_valid);
  EXPECT_EQ(m_script.m_loop_head_gate_count.num_dffs, 0u);  // taken from the netlist, which has none
}

TEST_F(RtlScriptLoops, TestRowWithoutLoopIsAnErrorOnlyWhenItWouldJump) {
  // No loop was started. The row saves nothing, so it moves on to row 4 without looking for a
  // head.
  EXPECT_EQ(step("loop_while_saving_gates", "", 3, stats(5)), 4);  // would not jump
  // A count of 10 at the head makes the same row see 5 gates saved. It now wants to jump, finds no
  // head row and raises the error.
  m_script.m_loop_head_gate_count = stats(10);
  EXPECT_EQ(internal_error_of([&] { step("loop_while_saving_gates", "", 3, stats(5)); }), "Loop end without start");
}

TEST_F(RtlScript, LoopInAScriptEndsWhenASweepSavesNothing) {
  m_hierarchy = read_design(k_chain_with_orphan);
  TRACE trace;
  // The first pass sweeps the two orphan gates, 4 to 2, and loops; the second finds nothing and
  // stops. That makes w0 run twice and w1, which stands after the loop, once.
  EXPECT_TRUE(run({{"start_loop", "", ""}, {"w0", "", ""}, {"sweep", "", ""}, {"loop_while_saving_gates", "", ""},
                   {"w1", "", ""}}));
  EXPECT_TRUE(trace.has("Loop pass 1: saved 2 gates, keep looping"));
  EXPECT_TRUE(trace.has("Loop pass 2: saved 0 gates, stop loop"));
  EXPECT_EQ(mls_names(), (std::vector<std::string>{"w0", "w0", "w1"}));
}

TEST_F(RtlScript, ModifiedLoopInAScriptStopsAtItsCap) {
  TRACE trace;
  // Nothing changes the netlist, so the first test ends the loop.
  EXPECT_TRUE(run({{"start_loop", "", ""}, {"w0", "", ""}, {"loop_while_modified", "3", ""}}));
  EXPECT_TRUE(trace.has("Loop pass 1: modified 0 gates, stop loop"));
  EXPECT_EQ(mls_names(), std::vector<std::string>{"w0"});
}

// ---------------------------------------------------------------------------------------------
// Conditional blocks
// ---------------------------------------------------------------------------------------------

struct BLOCK_CASE {
  const char* title;
  const char* row;
  const char* argument;
  // Configuration set before the run; a case without any shows the default of its condition.
  std::vector<std::pair<const char*, const char*>> settings;
  // True if the block is active, so that its inner row reaches the host.
  bool runs;
};

class RtlScriptBlocks : public RtlScript, public ::testing::WithParamInterface<BLOCK_CASE> {};

// The inner and outer rows have names the engine does not know, so each leaves one host call if it
// runs. "after" is expected in every case: a block that stays closed beyond its end_if would
// swallow it.
TEST_P(RtlScriptBlocks, RunOrSwallowTheirRows) {
  const BLOCK_CASE& c = GetParam();
  for (const auto& [key, value] : c.settings) cfg_set_value(key, value);
  TRACE trace;
  RTL_SCRIPT script;
  const std::vector<RTL_SCRIPT_STEP> rows = {
      {c.row, c.argument, ""}, {"inside", "", ""}, {"end_if", "", ""}, {"after", "", ""}};
  EXPECT_TRUE(script.process_script(netlist(), m_hierarchy.get(), nullptr, &m_facade, SCRIPT_FROM_ARRAY, rows.data(),
                                    4, nullptr, nullptr));
  EXPECT_EQ(mls_names(), c.runs ? (std::vector<std::string>{"inside", "after"}) : std::vector<std::string>{"after"});
  // A swallowed row is not silent: the trace marks it as inactive, and an active block must leave
  // no such mark.
  EXPECT_EQ(trace.has("  <inactive>"), !c.runs);
  EXPECT_FALSE(script.m_in_flag_block);
}

// By default the resource-aware memory flow is the active one, and the old and new flow blocks are
// both skipped. Each of those runs once its own switch is set to "off": opt_new_ram_flow_script
// for the old flow and opt_new_ram_inference_flow for the new one. The last case shows that
// allowing a retry is not enough when nothing was rejected.
INSTANTIATE_TEST_SUITE_P(
    Conditions, RtlScriptBlocks,
    ::testing::Values(
        BLOCK_CASE{"unmap_mults_off", "if_unmap_mults", "", {}, false},
        BLOCK_CASE{"unmap_mults_on", "if_unmap_mults", "", {{"opt_unmap_mults", "on"}}, true},
        BLOCK_CASE{"early_smp", "if_early_smp", "", {}, true},
        BLOCK_CASE{"later_smp", "if_early_smp", "", {{"opt_later_smp", "on"}}, false},
        BLOCK_CASE{"not_huge", "if_design_not_huge", "", {}, true},
        BLOCK_CASE{"always_skip_if_huge", "if_design_not_huge", "", {{"opt_rtl_always_skip_if_huge", "on"}}, false},
        BLOCK_CASE{"not_parallel", "if_running_in_parallel", "", {}, false},
        BLOCK_CASE{"flag_not_set", "if_flag_set", "fully_populated_muxes", {}, false},
        BLOCK_CASE{"old_ram_flow_default", "if_old_ram_flow", "", {}, false},
        BLOCK_CASE{"old_ram_flow", "if_old_ram_flow", "", {{"opt_new_ram_flow_script", "off"}}, true},
        BLOCK_CASE{"new_ram_flow_default", "if_new_ram_flow", "", {}, false},
        BLOCK_CASE{"new_ram_flow", "if_new_ram_flow", "", {{"opt_new_ram_inference_flow", "off"}}, true},
        BLOCK_CASE{"resource_aware_default", "if_resource_aware_flow", "", {}, true},
        BLOCK_CASE{"old_with_rom_default", "if_old_ram_flow_with_rom", "", {}, false},
        BLOCK_CASE{"old_with_rom", "if_old_ram_flow_with_rom", "",
                   {{"opt_new_ram_flow_script", "off"}, {"opt_second_rom_inference_step", "on"}}, true},
        BLOCK_CASE{"dazo_retry_without_rejects", "if_run_dazo_retry", "", {{"opt_allow_dazo_retry", "on"}}, false}),
    [](const ::testing::TestParamInfo<BLOCK_CASE>& info) { return std::string(info.param.title); });

TEST_F(RtlScript, HugeDesignLimit) {
  // The limit is tested from both sides: 149999 gates still run the block and 150000 do not.
  for (auto [gates, runs] : {std::pair<unsigned, bool>{149999, true}, {150000, false}}) {
    m_hierarchy = make_wide_design(gates);
    ASSERT_EQ(netlist()->get_gate_count(), gates);
    MLS_INTERFACE::clear_call_log();
    EXPECT_TRUE(run({{"if_design_not_huge", "", ""}, {"inside", "", ""}, {"end_if", "", ""}}));
    EXPECT_EQ(mls_names().size(), runs ? 1u : 0u) << gates;
  }
  // m_hierarchy still holds the design of the last round, with 150000 gates, so it is the switch
  // that makes the block run.
  cfg_set_value("opt_rtl_ignore_skip_if_huge", "on");
  MLS_INTERFACE::clear_call_log();
  EXPECT_TRUE(run({{"if_design_not_huge", "", ""}, {"inside", "", ""}, {"end_if", "", ""}}));
  EXPECT_EQ(mls_names().size(), 1u);
}

TEST_F(RtlScript, FlagSetWithFullyPopulatedMuxes) {
  // The MUX has one select line and two data inputs, one for each select value, which makes it
  // fully populated. The plain AND chain has no such MUX and leaves the same block inactive.
  m_hierarchy = read_design(R"(gwn 1
netlist "t"
input 1 "s"
input 2 "a"
input 3 "b"
op 4 kind=MUX
  port A in : 1.0
  port B in : 2.0 3.0
  port O out 1
output 5 "y" : 4.0
end
)");
  EXPECT_TRUE(run({{"if_flag_set", "fully_populated_muxes", ""}, {"inside", "", ""}, {"end_if", "", ""}}));
  EXPECT_EQ(mls_names(), std::vector<std::string>{"inside"});
}

TEST_F(RtlScript, NestedBlocksAreRefused) {
  // The first condition is true by default, and it has to be: inside a false block the second row
  // would be swallowed and no error raised.
  EXPECT_EQ(internal_error_of([&] { run({{"if_early_smp", "", ""}, {"if_unmap_mults", "", ""}}); }),
            "Nested if_flag blocks not allowed");
}

TEST_F(RtlScript, FalseBlockSwallowsControlRowsUntilEndIf) {
  TRACE trace;
  RTL_SCRIPT script;
  // Inside a false block even a bad control row is swallowed.
  const std::vector<RTL_SCRIPT_STEP> rows = {{"if_unmap_mults", "", ""},
                                             {"sweep_after_each_step", "maybe", ""},
                                             {"if_early_smp", "", ""},
                                             {"end_if", "", ""},
                                             {"after", "", ""}};
  EXPECT_TRUE(script.process_script(netlist(), m_hierarchy.get(), nullptr, &m_facade, SCRIPT_FROM_ARRAY, rows.data(),
                                    5, nullptr, nullptr));
  EXPECT_EQ(mls_names(), std::vector<std::string>{"after"});
}

TEST_F(RtlScript, StopParallelInsideABlockIsRefused) {
  // The block is active by default, so the stop_parallel row is really reached and its check sees
  // the open block.
  EXPECT_EQ(internal_error_of([&] { run({{"if_early_smp", "", ""}, {"stop_parallel", "1", ""}}); }),
            "!m_in_flag_block");
}

// ---------------------------------------------------------------------------------------------
// Parallel sections, statistics reports, sweep switch
// ---------------------------------------------------------------------------------------------

TEST_F(RtlScript, GoParallelNotesTheTimeAndStopParallelReportsIt) {
  TRACE trace;
  RTL_SCRIPT script;
  const std::vector<RTL_SCRIPT_STEP> rows = {{"go_parallel", "1", ""}, {"w0", "", ""}, {"stop_parallel", "1", ""}};
  EXPECT_TRUE(script.process_script(netlist(), m_hierarchy.get(), nullptr, &m_facade, SCRIPT_FROM_ARRAY, rows.data(),
                                    3, nullptr, nullptr));
  // The time in the line differs from run to run, so its start and its end are matched separately
  // and the seconds between them are left out.
  bool found = false;
  for (const std::string& l : trace.lines())
    if (l.rfind("Finished parallel section after ", 0) == 0 &&
        l.find(" seconds, partition size 2, partition id -1") != std::string::npos)
      found = true;
  EXPECT_TRUE(found);
  // Stopping the section puts the start time back to -1 and closes the profile bins. A bin left
  // open would be found by the static check below even after the engine is gone.
  EXPECT_EQ(script.m_parallel_start_usec, -1);
  EXPECT_FALSE(script.m_parallel_bins_open);
  EXPECT_FALSE(GEN_PROFILE_BINS::is_open("go_parallel"));
  // Closing does not delete the bin: the profile still has an entry for the section.
  EXPECT_NE(gen_profile_find("OPT", "go_parallel"), nullptr);
  EXPECT_EQ(mls_names(), std::vector<std::string>{"w0"});
}

TEST_F(RtlScript, SkippedParallelSectionSwallowsRows) {
  RTL_SCRIPT script;
  script.m_netlist = netlist();
  // Puts the engine in the state of one that leaves a parallel section out. The start time of -1
  // means that no section is being timed.
  script.m_skip_until_stop_parallel = 1;
  script.m_parallel_start_usec = -1;
  RTL_STEP_STATS stats;
  int next = 0;
  // True means that the row is dealt with and must not be dispatched, so a row of the skipped
  // section runs nowhere. The end_if is swallowed in the same way, although it would be an
  // internal error outside a section.
  EXPECT_TRUE(script.run_control_step("widen", "", "", 0, next, stats));
  EXPECT_TRUE(script.run_control_step("end_if", "", "", 1, next, stats));
  // The one row that is not swallowed: it ends the skipping.
  EXPECT_TRUE(script.run_control_step("stop_parallel", "1", "", 2, next, stats));
  EXPECT_FALSE(script.m_skip_until_stop_parallel);
  // False is the normal answer for a row that is no control row; it goes on to the step dispatch
  // again.
  EXPECT_FALSE(script.run_control_step("widen", "", "", 3, next, stats));
}

TEST_F(RtlScript, StatsRowsReportByQualifier) {
  // The report count adds up over the runs of this test, so a row that reports nothing shows as an
  // unchanged count.
  EXPECT_TRUE(run({{"stats", "T1", "always"}}));
  EXPECT_EQ(SUTIL_STATS::get_report_count(), 1u);
  EXPECT_EQ(SUTIL_STATS::get_last_level(), -1);
  EXPECT_EQ(SUTIL_STATS::get_last_title(), "T1");
  // Without a qualifier the row is silent as long as rtl_net_stats is off.
  EXPECT_TRUE(run({{"stats", "T2", ""}}));
  EXPECT_EQ(SUTIL_STATS::get_report_count(), 1u);
  // The limited form reports at level 1, where "always" uses -1. With rtl_net_stats on, further
  // down, the same qualifier gives -1 too.
  EXPECT_TRUE(run({{"stats", "T3", "always_limited"}}));
  EXPECT_EQ(SUTIL_STATS::get_report_count(), 2u);
  EXPECT_EQ(SUTIL_STATS::get_last_level(), 1);
  cfg_set_value("rtl_net_stats", "on");
  EXPECT_TRUE(run({{"stats", "T4", "always_limited"}}));
  EXPECT_EQ(SUTIL_STATS::get_last_level(), -1);
  EXPECT_EQ(SUTIL_STATS::get_last_title(), "T4");
}

TEST_F(RtlScript, InferenceReportArguments) {
  TRACE trace;
  // The third row has no argument: it warns and then acts as "full".
  EXPECT_TRUE(run({{"inference_report", "full", ""}, {"inference_report", "single_hier_rtl", ""},
                   {"inference_report", "", ""}}));
  EXPECT_EQ(trace.count_prefix("WARNING - No argument. Assuming FULL"), 1u);
  // Two full reports (the explicit one and the default) and one single-hierarchy report, which
  // writes nothing for a run that found no clock enables and no RAM.
  EXPECT_EQ(trace.count("combined 0 2:1 mux inputs"), 2u);
  EXPECT_EQ(trace.count("found 0 clock enables"), 2u);
}

TEST_F(RtlScript, SweepSwitchSweepsAfterActiveRowsOnly) {
  m_hierarchy = read_design(k_chain_with_orphan);
  const unsigned before = netlist()->get_gate_count();
  // The switch off leaves the orphan gates in place, so the second run still has something to
  // sweep.
  EXPECT_TRUE(run({{"sweep_after_each_step", "off", ""}, {"w0", "", ""}}));
  EXPECT_EQ(netlist()->get_gate_count(), before);
  // The w0 row stands in a false block and is swallowed.
  EXPECT_TRUE(run({{"sweep_after_each_step", "on", ""}, {"if_unmap_mults", "", ""}, {"w0", "", ""},
                   {"end_if", "", ""}}));
  // end_if is active again (the block is closed after it), so the sweep runs there.
  EXPECT_EQ(netlist()->get_gate_count(), before - 2);
}

TEST_F(RtlScript, NetlistPropertiesAndStateMachineStatsAreClaimed) {
  // Both rows are accepted by the engine with their switches off. Neither may turn up in the host
  // log.
  EXPECT_TRUE(run({{"netlist_properties", "rtl_entry", ""}, {"state_machine_stats", "", ""}}));
  EXPECT_TRUE(MLS_INTERFACE::get_call_log().empty());
}

// ---------------------------------------------------------------------------------------------
// State-machine statistics
// ---------------------------------------------------------------------------------------------

const char* const k_machine = R"(gwn 1
hierarchy "top"
netlist "top"
input 1 "a"
state 2 "s0"
state 3 "s1"
buf 4 type=12 : 2.0
or 5 : 4.0 3.0
op 6 kind=SELECT
  port A in : 5.0 3.0
  port B in : 1.0 GND
  port O out 1
and 7 : ~2.0 3.0 1.0
mux 8 : 2.0 1.0 1.0
dff 9 "r" : d=4.0 clk=1.0
output 10 "y" : 6.0
output 11 "z" : 7.0
output 12 "w" : 8.0
output 13 "v" : 9.0
end
)";

TEST_F(RtlScript, StateMachineStatsReport) {
  m_hierarchy = read_design(k_machine);
  auto* machine = new CDB_STATE_MACHINE();
  machine->m_path = "top|fsm";
  // The states are added in netlist order, s0 and then s1, and the report follows that order.
  for (CDB_SGATE_NODE* n : netlist()->get_nodes())
    if (n->get_sgate_type() == CDB_SGATE_STATE_ENUM) machine->m_states.push_back(n);
  m_hierarchy->get_machines().push_back(machine);
  // The report is off by default, so the row would print nothing without this.
  cfg_set_value("synth_analyze_state_machines", "on");
  TRACE trace;
  EXPECT_TRUE(run({{"state_machine_stats", "", ""}}));
  // The text up to the first ": " carries a number that changes with each call, so it is cut off
  // before the lines are compared.
  std::vector<std::string> stats;
  for (const std::string& l : trace.lines())
    if (l.rfind("STATS_", 0) == 0) stats.push_back(l.substr(l.find(": ") + 2));
  // s0 has three readers: the buffer 4, the AND and the MUX. The report follows the buffer to its
  // own two, the OR and the register. For the SELECT, the OR brings both states to the first
  // select input and s1 drives the second, giving 3 states on 2 inputs; "(1:2)" is data from node
  // 1 under two states, and "(!CONST:1)" is the ground under one. The AND has s0 inverted, hence
  // one negative and one positive state.
  const std::vector<std::string> expected = {
      "-------------------------------------------------",
      "Stats for machine top|fsm with 2 states ",
      "-------------------------------------------------",
      "* State 2 s0 has fanout 3",
      "      - going through protect buffer 4 with fanout 2",
      "   - state 2 feeds OR 5 UID 5",
      "   - state 2 feeds DFF 9 r",
      "   - state 2 feeds AND 7 UID 7",
      "   - state 2 feeds MUX21 8 UID 8",
      "* State 3 s1 has fanout 3",
      "   - state 3 feeds OR 5 UID 5",
      "   - state 3 feeds SELECT 6 UID 6",
      "   - state 3 feeds AND 7 UID 7",
      "Machine top|fsm with 2 states is feeding 5 gates:",
      " +++ Gate OR 5 is fed by 2 out of 2 states, width = 2, 0 states feed negative, 2 states feed positive. Gate "
      "feeds 1 other gates: SELECT ",
      " +++ Gate SELECT 6 is fed by 1 out of 2 states, width = 2, 0 states feed 0 data iterms (through 0 ORs), 3 "
      "states feed 2 select iterms (through 1 ORs) data = [(1:2) (!CONST:1) ]. Gate feeds 1 other gates: IO ",
      " +++ Gate AND 7 is fed by 2 out of 2 states, width = 3, 1 states feed negative, 1 states feed positive. Gate "
      "feeds 1 other gates: IO ",
      " +++ Gate MUX21 8 is fed by 1 out of 2 states, 1 states feed data, 0 states feed select. Gate feeds 1 other "
      "gates: IO ",
      " +++ Gate DFF 9 is fed by 1 out of 2 states, 1 states feed data, 0 states feed other iterms. Gate feeds 1 "
      "other gates: IO ",
      "-------------------------------------------------",
  };
  EXPECT_EQ(stats, expected);
  // Every line carries the same prefix of this call.
  const std::string prefix = trace.lines().empty() ? "" : [&] {
    // Takes the prefix from the first report line; an empty string would fail the check below.
    for (const std::string& l : trace.lines())
      if (l.rfind("STATS_", 0) == 0) return l.substr(0, l.find(": ") + 2);
    return std::string();
  }();
  // The prefix holds the index of the machine, 0, and its number of states, 2.
  EXPECT_NE(prefix.find("_SM_0_states_2: "), std::string::npos);
}

TEST_F(RtlScript, StateMachineStatsCallsAreNumbered) {
  m_hierarchy = read_design(k_machine);
  auto* machine = new CDB_STATE_MACHINE();
  for (CDB_SGATE_NODE* n : netlist()->get_nodes())
    if (n->get_sgate_type() == CDB_SGATE_STATE_ENUM) machine->m_states.push_back(n);
  m_hierarchy->get_machines().push_back(machine);
  // The call number starts at character 6, after "STATS_", and atoi stops at the first character
  // that is no digit. -1 means that the capture has no report line.
  auto first_prefix = [](const TRACE& t) {
    for (const std::string& l : t.lines())
      if (l.rfind("STATS_", 0) == 0) return std::atoi(l.c_str() + 6);
    return -1;
  };
  TRACE t1;
  opt_report_state_machine_stats(m_hierarchy.get(), netlist());
  // The number goes up over the whole process, so its value depends on the tests run before; only
  // the step of 1 to the next call is checked.
  const int n1 = first_prefix(t1);
  TRACE t2;
  opt_report_state_machine_stats(m_hierarchy.get(), netlist());
  EXPECT_EQ(first_prefix(t2), n1 + 1);
  // Without machines only the node print and the viewer dump happen.
  CDB_SGATE_HIERARCHY empty("e");
  TRACE t3;
  opt_report_state_machine_stats(&empty, netlist());
  EXPECT_EQ(t3.count_prefix("STATS_"), 0u);
  EXPECT_FALSE(MLS_INTERFACE::get_call_log().empty());
}

TEST_F(RtlScript, StateMachineStatsNeedTheSwitch) {
  m_hierarchy = read_design(k_machine);
  // The hierarchy does have a machine, so the missing lines are due to the switch and not to an
  // empty list.
  m_hierarchy->get_machines().push_back(new CDB_STATE_MACHINE());
  TRACE trace;
  EXPECT_TRUE(run({{"state_machine_stats", "", ""}}));
  EXPECT_EQ(trace.count_prefix("STATS_"), 0u);
}

// ---------------------------------------------------------------------------------------------
// Host stand-ins
// ---------------------------------------------------------------------------------------------

TEST_F(RtlScript, HostLayerRunsOnlyItsOwnFunctions) {
  m_hierarchy = read_design(k_chain_with_orphan);
  const unsigned before = netlist()->get_gate_count();
  MLS_INTERFACE mls;
  // The call is refused but still recorded: it is the first of the three entries counted below.
  EXPECT_FALSE(mls.call_named_function("sweep", "", ""));  // not ready: nothing to run on
  mls.get_ready(netlist(), m_hierarchy.get(), &m_facade, nullptr);
  // Null words are accepted by this call. The sweep takes both orphan gates.
  EXPECT_TRUE(mls.call_named_function("sweep", nullptr, nullptr));
  EXPECT_EQ(netlist()->get_gate_count(), before - 2);
  TRACE trace;
  // The name is only looked up among the functions of the layer and is not passed to the system.
  // An unknown one is recorded, reported in the trace and answered with false.
  EXPECT_FALSE(mls.call_named_function("/bin/rm", "-rf", "x"));
  EXPECT_TRUE(trace.has("MLS has no function /bin/rm --rf-x-: call recorded, nothing run"));
  mls.clean_up();
  EXPECT_FALSE(mls.is_ready());
  // Cleaning up does not empty the log. Entry 1 is the sweep that ran and entry 2 the unknown
  // name.
  ASSERT_EQ(MLS_INTERFACE::get_call_log().size(), 3u);
  EXPECT_TRUE(MLS_INTERFACE::get_call_log()[1].m_known);
  EXPECT_FALSE(MLS_INTERFACE::get_call_log()[2].m_known);
}

TEST_F(RtlScript, DelayExpertCountsLogicLevels) {
  // Two levels of logic between the pins; the register splits a three-level path in two parts.
  m_hierarchy = read_design(R"(gwn 1
netlist "t"
input 1 "a"
and 2 : 1.0 1.0
xor 3 : 2.0 1.0
dff 4 "r" : d=3.0 clk=1.0
or 5 : 4.0 1.0
output 6 "y" : 5.0
output 7 "x" : 3.0
end
)");
  SUTIL_DELAY_EXPERT expert(sutil_set_fanin_delay, sutil_set_fanout_delay, sutil_get_fanin_delay,
                            sutil_get_fanout_delay, 16, 32, 64, 128, new SUTIL_DELAY_MODEL_BVA(sutil_get_fanin_delay),
                            2);
  expert.set_netlist(netlist());
  // The longest stretch of logic between pins and registers is AND then XOR. The register ends
  // that stretch, so the OR behind it does not make it three.
  EXPECT_EQ(expert.compute_all_delays(true), 2);
  // Finds a node's first output by the number it has in the text. The cast of the null pointer
  // gives both returns the same type, which the deduced return type of a lambda requires.
  auto oterm = [&](uint32_t id) {
    for (CDB_SGATE_NODE* n : netlist()->get_nodes())
      if (n->get_id() == id) return n->get_output_term(0);
    return static_cast<CDB_SGATE_OTERM*>(nullptr);
  };
  // The fanin delay includes the gate itself: 1 at the AND and 2 at the XOR.
  EXPECT_EQ(expert.compute_fanin_delay(oterm(2), 300), 1);
  EXPECT_EQ(expert.compute_fanin_delay(oterm(3), 300), 2);
  EXPECT_EQ(expert.compute_fanout_delay(oterm(1), 300), 2);
  // The XOR feeds just the register and an output pin, so no logic level follows it.
  EXPECT_EQ(expert.compute_fanout_delay(oterm(3), 300), 0);
  // A register starts a new path: 0 levels before its output, and 1 after it for the OR.
  EXPECT_EQ(expert.compute_fanin_delay(oterm(4), 300), 0);
  EXPECT_EQ(expert.compute_fanout_delay(oterm(4), 300), 1);
  // The last argument bounds the search: with 1 in place of 300 the answer for pin a is 1 and not
  // 2.
  EXPECT_EQ(expert.compute_fanout_delay(oterm(1), 1), 1);
  EXPECT_EQ(expert.get_model()->get_delay(CDB_SGATE_LUT_ENUM), 1);
}

TEST_F(RtlScript, ResourceAwareMemoryFlowCallsTheHost) {
  // The record of host calls is compared in order, so it must hold this run alone.
  rtl_host_clear_calls();
  m_facade.set_device_family(6);
  EXPECT_TRUE(run({{"infer_for_ram_blocks", "", ""}}));
  const std::vector<std::string> expected = {"infer_rams(all)", "infer_roms", "infer_shift_regs(crit_oterms)",
                                             "opt_decide_candidates_to_infer_resource_aware",
                                             "opt_convert_candidates", "opt_report_uninferred_rams"};
  // Other host calls of the step are filtered out and only the names in the list are kept. The
  // order and the number of these calls still count: one made twice or out of turn fails the
  // comparison.
  std::vector<std::string> calls;
  for (const std::string& c : rtl_host_calls_made())
    if (std::find(expected.begin(), expected.end(), c) != expected.end()) calls.push_back(c);
  EXPECT_EQ(calls, expected);
}

}  // namespace
