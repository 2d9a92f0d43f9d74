// The canned script tables: row counts, the structure the control steps rely on, sample rows,
// and every table (the caller tables of the multiscript and the register masher included) run
// from its first row to its last.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gen_debug.h"
#include "mls_interface.h"
#include "msg_internal_error.h"
#include "opt_rtl_script.h"
#include "rtl_host_calls.h"

namespace {

// One expectation per table: the id passed to rtl_script_table and the exact number of rows it
// must hold. Both parameterized suites take this type, though the run suite reads only the id.
struct TABLE_CASE {
  RTL_SCRIPT_TABLE_ID id;
  int rows;
};

// Names each test instance after the table instead of its position in the list. GoogleTest accepts
// only unique names made of letters, digits and underscores, so every m_name has to keep to that.
// The lookup happens while tests are being registered, before any test body runs.
std::string table_name(const ::testing::TestParamInfo<TABLE_CASE>& info) {
  return rtl_script_table(info.param.id).m_name;
}

// Drives both parameterized suites, so a table left out here gets neither the structure check nor
// the run. The counts are exact: adding or removing a row in a table means changing its number
// here as well.
const TABLE_CASE k_tables[] = {
    {RTL_TABLE_STANDARD, 226},        {RTL_TABLE_FASTER, 46},
    {RTL_TABLE_FAST, 50},             {RTL_TABLE_WYSIWYG, 1},
    {RTL_TABLE_WYS_PLUS, 8},          {RTL_TABLE_WYS_PLUS_SUBNET, 9},
    {RTL_TABLE_MINIMAL, 10},          {RTL_TABLE_PTERM, 46},
    {RTL_TABLE_REVISIT_PASS, 21},     {RTL_TABLE_FINAL_PASS, 21},
    {RTL_TABLE_SINGLE_HIER, 10},      {RTL_TABLE_SINGLE_HIER_SIMGEN, 11},
    {RTL_TABLE_MUX_CONVERT, 9},       {RTL_TABLE_FUNC_SIM, 20},
    {RTL_TABLE_STRIP_LOGIC, 8},       {RTL_TABLE_PARALLEL, 195},
    {RTL_TABLE_MULTI_PREPROC_A, 13},  {RTL_TABLE_MULTI_PREPROC_B, 11},
    {RTL_TABLE_MULTI_CHILD_0, 129},   {RTL_TABLE_MULTI_CHILD_1, 22},
    {RTL_TABLE_MULTI_CHILD_2, 17},    {RTL_TABLE_MULTI_CHILD_3, 20},
    {RTL_TABLE_MULTI_CHILD_4, 109},   {RTL_TABLE_MASHER_FAST, 23},
    {RTL_TABLE_MASHER_SLOW, 23},
};

// rfind with start position 0 can match only at the very beginning, so the text is not searched
// any further. "if_" therefore matches a name that begins with it but not "end_if".
bool starts_with(const char* text, const char* prefix) { return std::string(text).rfind(prefix, 0) == 0; }

// The full names of the rows that close a loop. A new kind of loop test must be added here,
// otherwise its loop still counts as open and the structure test fails at the next start_loop or
// at the end of the table.
bool is_loop_test(const char* name) {
  return std::string(name) == "loop_while_modified" || std::string(name) == "loop_while_saving_gates" ||
         std::string(name) == "loop_while_saving_significant_registers";
}

class RtlScriptTables : public ::testing::TestWithParam<TABLE_CASE> {};

// Walks the rows once with two flags, one for loops and one for conditional blocks. Neither kind
// may nest within itself, but the flags ignore each other, so a loop inside a block is accepted.
TEST_P(RtlScriptTables, RowCountAndStructure) {
  const RTL_SCRIPT_TABLE& t = rtl_script_table(GetParam().id);
  // Stops the test on a mismatch, since row positions reported for a table of the wrong length
  // would mislead.
  ASSERT_EQ(t.m_num_rows, GetParam().rows);
  bool loop_open = false;
  bool block_open = false;
  for (int i = 0; i < t.m_num_rows; ++i) {
    const RTL_SCRIPT_STEP& row = t.m_rows[i];
    ASSERT_TRUE(row.name && row.argument && row.qualifier) << i;  // absent words are empty, never null
    ASSERT_NE(row.name[0], '\0') << i;
    const std::string name = row.name;
    if (name == "start_loop") {
      EXPECT_FALSE(loop_open) << "row " << i << ": start_loop before the previous loop's test";
      // Set even after a failed expectation, so the walk carries on and can report later rows too.
      loop_open = true;
    } else if (is_loop_test(row.name)) {
      EXPECT_TRUE(loop_open) << "row " << i;
      loop_open = false;
      if (name == "loop_while_modified") {
        // atoi gives 0 for an empty or non-numeric argument, so a missing cap fails the lower
        // bound. A cap of 3 passes, while 0 and 50 both fail. The other two loop tests are not
        // held to a cap.
        const int cap = std::atoi(row.argument);
        EXPECT_TRUE(cap > 0 && cap < 50) << i;
      }
    } else if (starts_with(row.name, "if_")) {
      EXPECT_FALSE(block_open) << "row " << i << ": conditional row inside a block";
      block_open = true;
    } else if (name == "end_if") {
      EXPECT_TRUE(block_open) << "row " << i;
      block_open = false;
    }
  }
  // Catches a loop or block still open after the last row, which no check inside the walk would
  // see.
  EXPECT_FALSE(loop_open);
  EXPECT_FALSE(block_open);
}

INSTANTIATE_TEST_SUITE_P(All, RtlScriptTables, ::testing::ValuesIn(k_tables), table_name);

// One expected row, with all three words compared exactly. The index counts from zero, so the last
// of the 226 standard rows is 225. Inserting a row into a table shifts every later sample of that
// table.
struct ROW_SAMPLE {
  RTL_SCRIPT_TABLE_ID id;
  int index;
  const char* name;
  const char* argument;
  const char* qualifier;
};

// Rows typed from the tables: the first and last of each and the rows the flow hinges on.
const ROW_SAMPLE k_samples[] = {
    {RTL_TABLE_STANDARD, 0, "sweep_after_each_step", "on", ""},
    {RTL_TABLE_STANDARD, 1, "stats", "STD_ENTRY", "always"},
    {RTL_TABLE_STANDARD, 25, "infer_dff_signals", "no_bddce", "unmap"},
    {RTL_TABLE_STANDARD, 41, "start_loop", "", ""},
    {RTL_TABLE_STANDARD, 50, "loop_while_modified", "3", ""},
    {RTL_TABLE_STANDARD, 95, "dazo_mux_dump_buses", "dazo_bus_muxes_found_dump.txt", ""},
    {RTL_TABLE_STANDARD, 105, "dazo_mux_resynthesize_buses", "retry_registered", ""},
    {RTL_TABLE_STANDARD, 143, "loop_while_saving_gates", "", ""},
    {RTL_TABLE_STANDARD, 194, "sweep_after_each_step", "off", ""},
    {RTL_TABLE_STANDARD, 195, "state_machine_processing", "", ""},
    {RTL_TABLE_STANDARD, 196, "sweep_after_each_step", "on", ""},
    {RTL_TABLE_STANDARD, 198, "register_masher", "skip_sometimes", ""},
    {RTL_TABLE_STANDARD, 218, "recog_dff_sld_sclr", "ena", ""},
    {RTL_TABLE_STANDARD, 225, "inference_report", "full", ""},
    {RTL_TABLE_FASTER, 0, "sweep", "", ""},
    {RTL_TABLE_FASTER, 2, "stats", "", "always"},
    {RTL_TABLE_FASTER, 45, "inference_report", "full", ""},
    {RTL_TABLE_FAST, 0, "stats", "FAST_ENTRY", "always"},
    {RTL_TABLE_FAST, 17, "loop_while_modified", "3", ""},
    {RTL_TABLE_FAST, 49, "inference_report", "full", ""},
    {RTL_TABLE_WYSIWYG, 0, "stats", "WYSIWYG", "always"},
    {RTL_TABLE_WYS_PLUS, 1, "remove_buffers", "2", ""},
    {RTL_TABLE_WYS_PLUS, 7, "stats", "WYSPLUS_EXIT", "always"},
    {RTL_TABLE_WYS_PLUS_SUBNET, 2, "run_full_subnet_script", "", ""},
    {RTL_TABLE_WYS_PLUS_SUBNET, 8, "stats", "WYSPLUS_EXIT", "always"},
    {RTL_TABLE_MINIMAL, 0, "stats", "", ""},
    {RTL_TABLE_MINIMAL, 9, "stats", "", ""},
    {RTL_TABLE_PTERM, 4, "process_buffers", "2", ""},
    {RTL_TABLE_PTERM, 45, "inference_report", "full", ""},
    {RTL_TABLE_REVISIT_PASS, 0, "sweep_after_each_step", "on", ""},
    {RTL_TABLE_REVISIT_PASS, 20, "stats", "", "always"},
    {RTL_TABLE_SINGLE_HIER, 1, "infer_dff_signals", "ce_only", ""},
    {RTL_TABLE_SINGLE_HIER, 4, "inference_report", "single_hier_rtl", ""},
    {RTL_TABLE_SINGLE_HIER, 9, "stats", "", "always_limited"},
    {RTL_TABLE_SINGLE_HIER_SIMGEN, 4, "infer_shift_regs", "", "singlehier_simgen"},
    {RTL_TABLE_SINGLE_HIER_SIMGEN, 6, "convert_ram_nodes", "", "singlehier_simgen"},
    {RTL_TABLE_MUX_CONVERT, 3, "create_names_for_everyone", "", ""},
    {RTL_TABLE_FUNC_SIM, 10, "replace_compares_simple", "", ""},
    {RTL_TABLE_FUNC_SIM, 19, "create_real_names", "", ""},
    {RTL_TABLE_STRIP_LOGIC, 2, "strip_logic", "", ""},
    {RTL_TABLE_STRIP_LOGIC, 7, "stats", "STRIP_LOGIC_EXIT", "always"},
    {RTL_TABLE_PARALLEL, 5, "create_buses", "early_rtl", ""},
    {RTL_TABLE_PARALLEL, 30, "create_partition_netlists", "", ""},
    {RTL_TABLE_PARALLEL, 31, "go_parallel", "1", ""},
    {RTL_TABLE_PARALLEL, 33, "stats", "PARALLEL_START", "always"},
    {RTL_TABLE_PARALLEL, 190, "stop_parallel", "1", ""},
    {RTL_TABLE_PARALLEL, 191, "remove_boundary", "", ""},
    {RTL_TABLE_PARALLEL, 194, "inference_report", "full", ""},
    {RTL_TABLE_MULTI_PREPROC_A, 5, "csum_translation", "", ""},
    {RTL_TABLE_MULTI_PREPROC_A, 12, "dazo_mux_convert_tristates_to_logic", "", ""},
    {RTL_TABLE_MULTI_PREPROC_B, 10, "dazo_mux_convert_tristates_to_logic", "", ""},
    {RTL_TABLE_MULTI_CHILD_0, 12, "stuck_or_latch", "", ""},
    {RTL_TABLE_MULTI_CHILD_0, 128, "spring_cleaning", "", ""},
    {RTL_TABLE_MULTI_CHILD_1, 21, "infer_dff_signals", "all", ""},
    {RTL_TABLE_MULTI_CHILD_2, 8, "loop_while_saving_gates", "", ""},
    {RTL_TABLE_MULTI_CHILD_3, 11, "loop_while_modified", "3", ""},
    {RTL_TABLE_MULTI_CHILD_4, 65, "absorb_add_on_mux_sel", "", ""},
    {RTL_TABLE_MULTI_CHILD_4, 108, "spring_cleaning", "", ""},
    {RTL_TABLE_MASHER_FAST, 14, "start_loop", "need_detailed_stats", ""},
    {RTL_TABLE_MASHER_FAST, 21, "loop_while_saving_significant_registers", "", ""},
    {RTL_TABLE_MASHER_FAST, 22, "end_if", "", ""},
    {RTL_TABLE_MASHER_SLOW, 14, "start_loop", "", ""},
    {RTL_TABLE_MASHER_SLOW, 21, "loop_while_saving_gates", "", ""},
};

TEST(RtlScriptTableRows, SampleRows) {
  for (const ROW_SAMPLE& s : k_samples) {
    const RTL_SCRIPT_TABLE& t = rtl_script_table(s.id);
    // Guards the array access below. A failure here ends the whole test, while a wrong word is
    // reported and the remaining samples are still compared.
    ASSERT_LT(s.index, t.m_num_rows);
    const RTL_SCRIPT_STEP& row = t.m_rows[s.index];
    EXPECT_STREQ(row.name, s.name) << t.m_name << " row " << s.index;
    EXPECT_STREQ(row.argument, s.argument) << t.m_name << " row " << s.index;
    EXPECT_STREQ(row.qualifier, s.qualifier) << t.m_name << " row " << s.index;
  }
}

// Returns whether the row counts match, not whether the contents do: true with entries in
// differing means equal length but different words. Positions are appended in ascending order and
// the vector is not cleared, so callers pass an empty one. On a count mismatch nothing is added.
bool same_rows(const RTL_SCRIPT_TABLE& a, const RTL_SCRIPT_TABLE& b, std::vector<int>* differing) {
  if (a.m_num_rows != b.m_num_rows) return false;
  // The std::string on the left makes each comparison look at characters; comparing the raw
  // pointers would only tell whether both tables share the same literal.
  for (int i = 0; i < a.m_num_rows; ++i)
    if (std::string(a.m_rows[i].name) != b.m_rows[i].name || std::string(a.m_rows[i].argument) != b.m_rows[i].argument ||
        std::string(a.m_rows[i].qualifier) != b.m_rows[i].qualifier)
      differing->push_back(i);
  return true;
}

// The two passes have separate ids but must stay identical, so an edit to one has to be repeated
// in the other.
TEST(RtlScriptTableRows, RevisitAndFinalAreEqual) {
  std::vector<int> differing;
  ASSERT_TRUE(same_rows(rtl_script_table(RTL_TABLE_REVISIT_PASS), rtl_script_table(RTL_TABLE_FINAL_PASS), &differing));
  EXPECT_TRUE(differing.empty());
}

// Row 14 differs in its argument, "need_detailed_stats" against an empty word, and row 21 in its
// name, the significant registers test against the gates test. Comparing the whole list also fails
// if one of these differences disappears.
TEST(RtlScriptTableRows, MasherModesDifferInRows14And21Only) {
  std::vector<int> differing;
  ASSERT_TRUE(same_rows(rtl_script_table(RTL_TABLE_MASHER_FAST), rtl_script_table(RTL_TABLE_MASHER_SLOW), &differing));
  EXPECT_EQ(differing, (std::vector<int>{14, 21}));
}

TEST(RtlScriptTableRows, ParallelSectionIsBoundedByGoAndStop) {
  const RTL_SCRIPT_TABLE& t = rtl_script_table(RTL_TABLE_PARALLEL);
  std::vector<int> go, stop;
  for (int i = 0; i < t.m_num_rows; ++i) {
    if (std::string(t.m_rows[i].name) == "go_parallel") go.push_back(i);
    if (std::string(t.m_rows[i].name) == "stop_parallel") stop.push_back(i);
  }
  // Exactly one of each is required, which also makes the go[0] and stop[0] accesses below valid.
  // With the sampled rows, go is 31 and stop is 190.
  ASSERT_EQ(go.size(), 1u);
  ASSERT_EQ(stop.size(), 1u);
  EXPECT_LT(go[0], stop[0]);
  EXPECT_STREQ(t.m_rows[go[0]].argument, "1");
  EXPECT_STREQ(t.m_rows[stop[0]].argument, "1");
}

// RTL_TABLE_COUNT is not the id of a table, and the lookup must throw for it instead of returning
// a reference to some row set.
TEST(RtlScriptTableRows, UnknownTableIdIsAnInternalError) {
  EXPECT_THROW(rtl_script_table(RTL_TABLE_COUNT), MSG_INTERNAL_ERROR_EXCEPTION);
}

// Every table, the caller tables included, runs through the engine from its first row to its
// last on a small design: every argument word its rows carry is one its handler accepts.
class RtlScriptTableRuns : public ::testing::TestWithParam<TABLE_CASE> {};

TEST_P(RtlScriptTableRuns, RunToTheEnd) {
  // Clears state that outlives a single test, so one table's run does not start from what an
  // earlier one left behind.
  MLS_INTERFACE::reset();
  rtl_host_calls_reset();
  std::string hierarchy_name;
  // Node 3 combines both inputs and feeds the data pin of register 4, whose output drives "y".
  // Input "b" is also the clock, so the design has combinational logic and a register in very few
  // nodes.
  auto nl = cdb_read_netlist_string(R"(gwn 1
netlist "top"
input 1 "a"
input 2 "b"
and 3 : 1.0 2.0
dff 4 "r" : d=3.0 clk=2.0
output 5 "y" : 4.0
end
)",
                                    "fixture", &hierarchy_name);
  CDB_SGATE_HIERARCHY hierarchy("top");
  // release() empties nl, so from here on the netlist is reached through the hierarchy.
  hierarchy.set_netlist(nl.release());
  CMP_FACADE_STANDIN facade(6);
  const RTL_SCRIPT_TABLE& t = rtl_script_table(GetParam().id);
  RTL_SCRIPT script;
  // The rows are passed with their count, taken from the same table. A false result does not stop
  // the test, so the netlist check below still runs.
  EXPECT_TRUE(script.process_script(hierarchy.get_netlist(), &hierarchy, nullptr, &facade, SCRIPT_FROM_ARRAY, t.m_rows,
                                    t.m_num_rows, nullptr, nullptr));
  EXPECT_EQ(cdb_check_netlist(hierarchy.get_netlist()), "");
  // Skipped if the script throws, which is why the reset at the start of the test is needed as
  // well.
  MLS_INTERFACE::reset();
}

INSTANTIATE_TEST_SUITE_P(All, RtlScriptTableRuns, ::testing::ValuesIn(k_tables), table_name);

}  // namespace
