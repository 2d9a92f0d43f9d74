// Parallel sections of a script: the main process's side of go_parallel (cut the netlist into
// partitions, run the rows up to stop_parallel on each, merge them back), the in-process stand-in
// for the helper processes, and the three parts of create_partition_netlists.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "gen_profiler.h"
#include "mls_interface.h"
#include "msg_internal_error.h"
#include "opt_dff_signal.h"
#include "opt_msgs.h"
#include "opt_rtl_script.h"
#include "rtl_dump.h"
#include "rtl_host_calls.h"
#include "rtl_host_pending.h"
#include "sutil_netlist.h"
#include "sutil_parallel.h"
#include "sutil_plm.h"
#include "sutil_subnet.h"

namespace {

bool g_merge_warning_written = false;

void opt_write_merge_warning() {
  if (g_merge_warning_written) return;
  g_merge_warning_written = true;
  opt_debug("WARNING: the partitions are read back into the netlist.");
  opt_debug("WARNING: node pointers taken before the partitioning do not survive it;");
  opt_debug("WARNING: clear every node pointer kept across go_parallel before the read-back");
  opt_debug("WARNING: and look the nodes up again afterwards.");
}

// The rows of one partition: go_parallel k to stop_parallel k of the parallel script.
bool opt_run_partition_script(CDB_SGATE_NETLIST* partition, CDB_SGATE_HIERARCHY* hierarchy,
                              BASEX_ELABORATE_INFO* elab_info, CMP_FACADE* facade, const char* section) {
  const RTL_SCRIPT_STEP start{"go_parallel", section, nullptr};
  const RTL_SCRIPT_STEP stop{"stop_parallel", section, nullptr};
  // Synthesized names are numbered afresh for every partition, so that a partition gets the
  // same names here as in a helper process, whichever partitions ran before it.
  sutil_reset_synthesized_names();
  RTL_SCRIPT script;
  return script.process_script(partition, hierarchy, elab_info, facade, SCRIPT_PARALLEL, nullptr, 0, &start,
                               &stop);
}

}  // namespace

bool opt_parallel_run_partitions_directly(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                                          BASEX_ELABORATE_INFO* elab_info, int num_partitions,
                                          std::vector<CDB_SGATE_NETLIST*>& partitions, const char* section) {
  GEN_PROFILER scope("OPT", "opt_parallel_run_partitions_directly");
  const bool use_pdb = partitions.empty();
  if (!(use_pdb || static_cast<size_t>(num_partitions) == partitions.size()))
    MSG_INTERNAL_ERROR::report("use_pdb || (size_t)num_partitions == partitions.size()", "OPT", __FILE__, __LINE__);
  SUTIL_REMOVED_REG_MANAGER* reg_manager = sutil_get_removed_reg_manager();
  if (reg_manager == nullptr) MSG_INTERNAL_ERROR::report("reg_manager != NULL", "OPT", __FILE__, __LINE__);
  // The mark stays for the whole run of the partitions: the passes that would need the mappers,
  // which are not made thread-safe, skip while it stands.
  if (!cdb_sgate_synthesis_is_running_in_parallel())
    MSG_INTERNAL_ERROR::report("cdb_sgate_synthesis_is_running_in_parallel()", "OPT", __FILE__, __LINE__);
  opt_debug("Running %d partitions in this process", num_partitions);
  SUTIL_REMOVED_REG_DB* main_reg_db = nullptr;
  std::string main_reg_db_name;
  if (use_pdb) {
    main_reg_db = reg_manager->get_current_removed_reg_db();
    if (!main_reg_db) MSG_INTERNAL_ERROR::report("main_reg_db", "OPT", __FILE__, __LINE__);
    main_reg_db_name = main_reg_db->get_name();
  } else {
    sutil_set_synthesis_running_with_one_process_no_pdb(true);
  }
  bool result = true;
  for (int i = 0; i < num_partitions && result; ++i) {
    const std::string fake = "Fake helper process " + std::to_string(i);
    GEN_PROFILER helper_scope("OPT", fake.c_str());
    opt_debug("Reading partition %d", i);
    CDB_SGATE_NETLIST* partition = nullptr;
    CDB_SGATE_HIERARCHY* partition_hierarchy = nullptr;
    if (use_pdb) {
      if (!sutil_parallel_read_partition("rtl", i, &partition, &partition_hierarchy)) {
        result = false;
        break;
      }
      sutil_parallel_create_removed_reg_db("rtl", partition->m_partition_id);
    } else {
      partition = partitions[i];
    }
    if (!partition) {
      result = false;
      break;
    }
    GEN_PROFILER core_scope("OPT", "Fake helper core");
    opt_debug("Running parallel script on partition %d from go_parallel(%s) to stop_parallel", i, section);
    result = opt_run_partition_script(partition, hierarchy, elab_info, facade, section);
    opt_debug("Finished parallel script partition %d from go_parallel(%s) to stop_parallel", i, section);
    if (use_pdb) {
      const int id = partition->m_partition_id;
      if (result) {
        opt_debug("Writing partition %d", i);
        result = sutil_parallel_write_and_delete_partition("rtl", i, partition_hierarchy);
        opt_debug("Writing removed register db for partition %d", i);
        sutil_parallel_write_and_delete_removed_reg_db("rtl", id);
      } else {
        // Nothing is written for a partition whose script stopped early.
        delete partition_hierarchy;
        reg_manager->delete_partition_db(id);
      }
    }
  }
  if (use_pdb) {
    reg_manager->set_current_removed_reg_db(main_reg_db);
    if (reg_manager->get_current_removed_reg_db() != main_reg_db || main_reg_db->get_name() != main_reg_db_name)
      MSG_INTERNAL_ERROR::report("reg_manager->get_current_removed_reg_db() == main_reg_db", "OPT", __FILE__,
                                 __LINE__);
  } else {
    sutil_set_synthesis_running_with_one_process_no_pdb(false);
  }
  return result;
}

bool opt_parallel_run(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade,
                      BASEX_ELABORATE_INFO* elab_info, const char* section, uint8_t& skip_parallel_steps) {
  GEN_PROFILER scope("OPT", "opt_parallel_run");
  if (skip_parallel_steps) MSG_INTERNAL_ERROR::report("!skip_parallel_steps", "OPT", __FILE__, __LINE__);
  skip_parallel_steps = 0;
  sutil_set_netlist_dumper(rtl_dump_sgate_netlist);
  const char* k_text = section ? section : "";
  const int k = std::atoi(k_text);
  sutil_parallel_dump(hierarchy, netlist, "%s%d_before_split", "rtl", k, -1);

  SUTIL_PARTITION_BOUNDARIES boundaries;
  std::vector<CDB_SGATE_NETLIST*> partitions;
  sutil_get_partition_netlists(hierarchy, netlist, boundaries, partitions, k >= 2);
  const int n = static_cast<int>(partitions.size());
  bool result = sutil_parallel_serialize(facade, "rtl", k, hierarchy, partitions);
  if (cfg_is_on("prtl_scripts", true)) {
    skip_parallel_steps = 1;
    if (result) {
      if (cfg_is_on("prtl_processes", true)) {
        result = sutil_parallel_run_partitions_in_processes(facade, "rtl", k_text, n);
      } else {
        result = opt_parallel_run_partitions_directly(facade, hierarchy, elab_info, n, partitions, k_text);
      }
    }
  }

  GEN_PROFILER post("OPT", "opt_parallel_post_processing");
  // The partitions go back into the netlist whatever the run answered, so that a failed run loses
  // no gate: after a failed run, or when the files cannot be read back, the partitions as they
  // were cut; the answer stays false then and the script ends after the step.
  if (result) result = sutil_parallel_deserialize("rtl", k, hierarchy, partitions, n);
  opt_write_merge_warning();
  const bool merged = sutil_merge_netlists(netlist, boundaries, partitions);
  sutil_check_name_ids(netlist, boundaries.m_first_new_id);
  sutil_fix_new_dff_and_latch_names(netlist, boundaries.m_first_new_id);
  if (hierarchy) hierarchy->set_hierarchy_pointers(netlist);
  cdb_sgate_clear_synthesis_running_in_parallel();
  if (!result || !merged) return false;
  sutil_parallel_dump(hierarchy, netlist, "%s%d_after_merge", "rtl", k, -1);
  return true;
}

void opt_prepare_partition_globals(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade) {
  GEN_PROFILER scope("OPT", "Prepare globals");
  sutil_ssc_build_comp_reg_info(facade, hierarchy, netlist, false);
  sutil_compute_high_speed_regs(facade, hierarchy, netlist);
}

void opt_mark_io_registers(CDB_SGATE_NETLIST* netlist) {
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* node = *it;
    if (!node) MSG_INTERNAL_ERROR::report("node", "OPT", __FILE__, __LINE__);
    if (node->get_sgate_type() == CDB_SGATE_DFF_ENUM) (void)opt_dff_is_io_register(node);
  }
}

void opt_parallel_partition(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist) {
  GEN_PROFILE_BINS::open_with_tag("OPT", "opt_parallel_partition", 0x7fffffff, "SGN - OPT Parallel");
  if (MLS_INTERFACE::get_helpers() == nullptr) {
    GEN_PROFILE_BINS::close("opt_parallel_partition");
    MSG_INTERNAL_ERROR::report("MLS_INTERFACE::get_helpers() != 0", "OPT", __FILE__, __LINE__);
  }
  tag_it(66);
  sutil_partition_on_reg_boundary(netlist, hierarchy, false);
  GEN_PROFILE_BINS::close("opt_parallel_partition");
}
