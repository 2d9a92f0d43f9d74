// Parallel sections of the parallel script: the netlist is cut at register outputs, the rows from
// go_parallel to stop_parallel run on each partition, and the partitions are merged back into a
// netlist that computes what the input computed.
#include <gtest/gtest.h>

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
#include "mls_interface.h"
#include "opt_rtl_script.h"
#include "rtl_host_calls.h"
#include "sutil_parallel.h"

namespace {

struct PARALLEL_CASE {
  const char* name;
  std::vector<const char*> ini;  // key=value pairs
  bool run_flag;                 // the script runs to its end
  bool partitioned;              // "Will partition the netlist." is written
  bool partitions_run;           // the section's rows ran on partitions
};

class ParallelSection : public ::testing::TestWithParam<PARALLEL_CASE> {};

TEST_P(ParallelSection, MergedNetlistKeepsTheFunction) {
  const PARALLEL_CASE& c = GetParam();
  for (const char* kv : c.ini) {
    const std::string s(kv);
    cfg_set_value(s.substr(0, s.find('=')).c_str(), s.substr(s.find('=') + 1).c_str());
  }
  MLS_INTERFACE::reset();
  rtl_host_calls_reset();
  auto hierarchy = std::make_unique<CDB_SGATE_HIERARCHY>("top");
  hierarchy->set_netlist(cdb_read_netlist_string(gw_parallel_design(33), "par").release());
  CDB_SGATE_NETLIST* nl = hierarchy->get_netlist();
  auto before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade{6};

  GW_DEBUG_CAPTURE trace;
  RTL_SCRIPT script;
  EXPECT_EQ(script.process_script(nl, hierarchy.get(), nullptr, &facade, SCRIPT_PARALLEL, nullptr, 0, nullptr, nullptr),
            c.run_flag);
  EXPECT_EQ(trace.has("Will partition the netlist."), c.partitioned);
  EXPECT_EQ(trace.has("Running parallel script on partition 0 from go_parallel(1) to stop_parallel"), c.partitions_run);
  EXPECT_EQ(trace.has("Finished parallel script partition 3 from go_parallel(1) to stop_parallel"), c.partitions_run);
  if (c.partitions_run) {
    EXPECT_EQ(trace.first_out_of_order({"Will partition the netlist.", "Reading partition 0",
                                        "Running parallel script on partition 0 from go_parallel(1) to stop_parallel",
                                        "Reading partition 1", "Skipping all steps until stop_parallel"}),
              "");
  }
  EXPECT_FALSE(cdb_sgate_synthesis_is_running_in_parallel());
  EXPECT_EQ(cdb_check_netlist(nl), "");
  if (c.run_flag) {
    EXPECT_FALSE(sutil_netlist_has_boundary_sgates(nl));
  }
  EXPECT_TRUE(expect_same_function(*before, *nl));
  MLS_INTERFACE::reset();
}

const PARALLEL_CASE k_cases[] = {
    {"in_process", {"parallel_synthesis=on", "prtl_processes=off"}, true, true, true},
    {"cut_and_merge_only", {"parallel_synthesis=on", "prtl_scripts=off"}, true, true, false},
    {"not_allowed", {}, true, false, false},
    // Without helper processes the run of the partitions fails: the script ends after go_parallel
    // with every partition merged back.
    {"helpers_unavailable", {"parallel_synthesis=on"}, false, true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParallelSection, ::testing::ValuesIn(k_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
