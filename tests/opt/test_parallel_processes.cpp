// Parallel sections in helper processes: the host program's helper mode runs the partitions the
// main process announces on the pipes, and the merged netlist is the one the in-process run gives.
// A helper that ends early, is killed or never answers is noticed within the time limit: the
// section fails with an error naming the helper, every partition is merged back as it was cut,
// and no helper process is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "gw_parallel_design.h"
#include "gw_tools.h"
#include "mls_interface.h"
#include "msg_service.h"
#include "opt_rtl_script.h"
#include "plat_fs.h"
#include "plat_proc.h"
#include "rtl_host_calls.h"
#include "sutil_netlist.h"
#include "sutil_parallel.h"

namespace {

// The register design with a copy of r0 whose D input computes r0's through a gate of its own:
// the rows before the section keep it, and the section's clean-ups (in a partition) remove it.
std::string design_with_late_duplicate() {
  std::string t = gw_parallel_design(33);
  t.erase(t.rfind("end\n"));
  return t + "xor 902 : 10.0 334.0\nor 903 : 11.0 902.0\ndff 904 \"dup\" : d=903.0 clk=1.0 ena=2.0\n"
             "and 905 : 904.0 20.0\noutput 906 \"w\" : 905.0\nend\n";
}

struct RUN {
  std::unique_ptr<CDB_SGATE_HIERARCHY> m_hierarchy;
  std::unique_ptr<CDB_SGATE_NETLIST> m_before;
  bool m_run_flag = false;
  std::vector<std::string> m_trace;
  CDB_SGATE_NETLIST* netlist() const { return m_hierarchy->get_netlist(); }
};

// The parallel script on the design, with the ini settings given.
RUN run_parallel_script(const std::vector<std::pair<const char*, const char*>>& ini) {
  cfg_set_value("parallel_synthesis", "on");
  for (const auto& [key, value] : ini) cfg_set_value(key, value);
  MLS_INTERFACE::reset();
  rtl_host_calls_reset();
  // Synthesized names carry a process-wide counter; every run starts it afresh, as a helper does.
  sutil_reset_synthesized_names();
  RUN r;
  r.m_hierarchy = std::make_unique<CDB_SGATE_HIERARCHY>("top");
  r.m_hierarchy->set_netlist(cdb_read_netlist_string(design_with_late_duplicate(), "par").release());
  r.m_before = clone_netlist(*r.netlist());
  CMP_FACADE_STANDIN facade{6};
  GW_DEBUG_CAPTURE trace;
  RTL_SCRIPT script;
  r.m_run_flag =
      script.process_script(r.netlist(), r.m_hierarchy.get(), nullptr, &facade, SCRIPT_PARALLEL, nullptr, 0, nullptr, nullptr);
  r.m_trace = trace.lines();
  MLS_INTERFACE::reset();
  return r;
}

bool has_line(const RUN& r, const std::string& line) {
  return std::find(r.m_trace.begin(), r.m_trace.end(), line) != r.m_trace.end();
}

std::string posted_errors() {
  std::string all;
  for (const MSG_RECORD& m : msg_get_posted())
    if (m.m_type == MSG_POST_ERROR) all += m.m_text + "\n";
  return all;
}

TEST(ParallelProcesses, HelpersGiveTheNetlistOfTheInProcessRun) {
  sutil_parallel_set_helper_program(GW_TOOL);
  RUN helpers = run_parallel_script({});
  EXPECT_TRUE(helpers.m_run_flag) << posted_errors();
  EXPECT_FALSE(plat_has_child_processes());
  EXPECT_TRUE(sutil_parallel_get_partition_dir().empty());
  // Two helpers, each told of two partitions in turn (the second one marked as its last), each
  // answering for each; their debug lines come back into this process's log.
  for (const char* line : {"To helper 0: Partition    0 is ready", "From helper 0: Helper    0 is done",
                           "To helper 0: Partition    2 is ready Finished", "To helper 1: Partition    1 is ready",
                           "To helper 1: Partition    3 is ready Finished", "From helper 1: Helper    1 is done",
                           "Skipping all steps until stop_parallel"})
    EXPECT_TRUE(has_line(helpers, line)) << line;
  // Helper 1 ran the section on partition 3 and said so in its own log.
  EXPECT_NE(std::find_if(helpers.m_trace.begin(), helpers.m_trace.end(),
                         [](const std::string& l) {
                           return l.rfind("[helper 1] Finished parallel section after ", 0) == 0 &&
                                  l.size() > 14 && l.compare(l.size() - 14, 14, "partition id 3") == 0;
                         }),
            helpers.m_trace.end());
  EXPECT_EQ(cdb_check_netlist(helpers.netlist()), "");
  EXPECT_TRUE(expect_same_function(*helpers.m_before, *helpers.netlist()));
  // The register the section removed in a helper is in this process's record.
  const std::vector<std::string>& removed = sutil_get_removed_reg_manager()->get_main_removed_reg_db()->get_removed();
  EXPECT_NE(std::find(removed.begin(), removed.end(), "dup"), removed.end());
  for (CDB_SGATE_NODE* n : helpers.netlist()->get_nodes()) EXPECT_NE(n->get_name(), "dup");

  sutil_get_removed_reg_manager()->reset();
  RUN in_process = run_parallel_script({{"prtl_processes", "off"}});
  EXPECT_TRUE(in_process.m_run_flag);
  EXPECT_TRUE(has_line(in_process, "Running parallel script on partition 3 from go_parallel(1) to stop_parallel"));
  EXPECT_EQ(cdb_write_netlist_string(in_process.netlist()), cdb_write_netlist_string(helpers.netlist()));
  // Both ran the section's rows for a run in parallel (its if_running_in_parallel block).
  auto has_prefix = [](const RUN& r, const std::string& prefix) {
    return std::any_of(r.m_trace.begin(), r.m_trace.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  EXPECT_TRUE(has_prefix(helpers, "[helper 0] Statistics PARALLEL_START:"));
  EXPECT_TRUE(has_prefix(in_process, "Statistics PARALLEL_START:"));
}

struct FAILURE_CASE {
  const char* name;
  const char* script;                // a POSIX shell script as the helper program; null: gwhost
  std::vector<std::string> args;     // more arguments for each helper
  std::string error;                 // in the error posted
};

class ParallelHelperFailure : public ::testing::TestWithParam<FAILURE_CASE> {};

TEST_P(ParallelHelperFailure, IsNoticedAndLosesNothing) {
  const FAILURE_CASE& c = GetParam();
  const std::string dir = plat_make_temp_dir("gw_helpers_");
  ASSERT_FALSE(dir.empty());
  if (c.script) {
    GW_REQUIRE_TOOL("sh");
    const std::string path = dir + "/helper.sh";
    std::ofstream(path) << "#!/bin/sh\n" << c.script << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    sutil_parallel_set_helper_program(path, c.args);
  } else {
    sutil_parallel_set_helper_program(GW_TOOL, c.args);
  }
  RUN r = run_parallel_script({{"prtl_helper_time_limit", "1"}});
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(r.m_run_flag);
  // One error, naming the helper and what went wrong.
  EXPECT_EQ(posted_errors().rfind("Parallel synthesis: helper ", 0), 0u) << posted_errors();
  EXPECT_NE(posted_errors().find(c.error), std::string::npos) << posted_errors();
  EXPECT_NE(posted_errors().find(" partition "), std::string::npos) << posted_errors();
  EXPECT_FALSE(plat_has_child_processes());
  EXPECT_TRUE(sutil_parallel_get_partition_dir().empty());
  EXPECT_FALSE(cdb_sgate_synthesis_is_running_in_parallel());
  EXPECT_EQ(cdb_check_netlist(r.netlist()), "");
  EXPECT_TRUE(expect_same_function(*r.m_before, *r.netlist()));
}

const FAILURE_CASE k_failures[] = {
    // The helper refuses its arguments and ends (before it takes its partition, or before it
    // answers when the message was already in the pipe), saying why.
    {"ends_before_answering", nullptr, {"--lut-size", "9"}, " exited with status 2 "},
    {"killed", "kill -KILL $$", {}, " was killed (signal 9) without answering for partition "},
    {"never_answers", "exec sleep 600", {}, " within 1 seconds (prtl_helper_time_limit)"},
    // The helper answers as another helper would.
    {"answers_wrongly", "printf 'Helper    7 is done' > \"${11}\"; exec sleep 600", {},
     " answered \"Helper    7 is done\" for partition "},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParallelHelperFailure, ::testing::ValuesIn(k_failures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
