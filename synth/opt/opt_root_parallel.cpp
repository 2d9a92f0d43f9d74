// The helper mode of a parallel synthesis run: a helper process runs the rows from go_parallel to
// stop_parallel on one partition file, or on every partition the main process announces on a pipe,
// and writes each partition back.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "cdb_sgate_sys.h"
#include "gen_profiler.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_root.h"
#include "opt_rtl_script.h"
#include "plat_pipe.h"
#include "rtl_host_calls.h"
#include "sutil_fib_manager.h"
#include "sutil_netlist.h"
#include "sutil_parallel.h"

namespace {

constexpr int k_pipe_read_max = 512;
constexpr char k_finished_all[] = "Finished all partitions";

// One announcement: "Partition %4d is ready" and an optional word. Parsed by hand so that no
// number or word can run past its bounds; false when the text is not of that form.
bool opt_parse_partition_message(const char* text, long long& partition, bool& last) {
  static constexpr char k_head[] = "Partition";
  static constexpr char k_tail[] = "is ready";
  const char* p = text;
  if (std::strncmp(p, k_head, sizeof k_head - 1) != 0) return false;
  p += sizeof k_head - 1;
  while (*p == ' ') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  long long value = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    value = value * 10 + (*p++ - '0');
    if (value > INT_MAX) return false;
  }
  partition = negative ? -value : value;
  while (*p == ' ') ++p;
  if (std::strncmp(p, k_tail, sizeof k_tail - 1) != 0) return false;
  p += sizeof k_tail - 1;
  // The optional word, at most 63 characters.
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  char word[64] = {0};
  size_t n = 0;
  while (*p && !std::isspace(static_cast<unsigned char>(*p)) && n < sizeof word - 1) word[n++] = *p++;
  last = std::strcmp(word, "Finished") == 0;
  return true;
}

}  // namespace

bool RTL_ROOT::process_parallel_helper_script(CMP_FACADE* facade, BASEX_ELABORATE_INFO* elab_info, int partition_id,
                                              int k) {
  GEN_PROFILER scope("OPT", "RTL_ROOT::process_parallel_helper_script");
  const std::string section = std::to_string(k);
  CDB_SGATE_NETLIST* netlist = nullptr;
  CDB_SGATE_HIERARCHY* hierarchy = nullptr;
  if (!sutil_parallel_read_partition("rtl", partition_id, &netlist, &hierarchy)) return false;
  const int id = netlist->m_partition_id;
  sutil_parallel_create_removed_reg_db("rtl", id);

  // A helper keeps this mark for its whole life: the passes that would need the mappers, which
  // are not made thread-safe, skip while it stands.
  cdb_sgate_set_synthesis_running_in_parallel();
  sutil_set_syn_id_naming_function();
  SUTIL_FIB_MANAGER* fibs = sutil_use_fib_manager();
  const RTL_SCRIPT_STEP start{"go_parallel", section.c_str(), nullptr};
  const RTL_SCRIPT_STEP stop{"stop_parallel", section.c_str(), nullptr};
  bool run_flag = false;
  {
    // Numbered afresh per partition, as the main process does when it runs them itself.
    sutil_reset_synthesized_names();
    RTL_SCRIPT script;
    run_flag = script.process_script(netlist, hierarchy, elab_info, facade, SCRIPT_PARALLEL, nullptr, 0, &start, &stop);
  }
  if (!run_flag) {
    // Nothing is written; the partition's memory goes.
    delete hierarchy;
    return false;
  }
  // The file the partition came from takes it back, whatever id the netlist carries.
  if (!sutil_parallel_write_and_delete_partition("rtl", partition_id, hierarchy)) return false;
  if (!sutil_parallel_write_and_delete_removed_reg_db("rtl", id)) return false;
  fibs->dump_fibs_to_invalidate(nullptr, "rtl", id);
  return true;
}

bool RTL_ROOT::process_parallel_helper_script(CMP_FACADE* facade, BASEX_ELABORATE_INFO* elab_info, int helper_id,
                                              int k, THR_NAMED_PIPE* in_pipe, THR_NAMED_PIPE* out_pipe) {
  bool result = true;
  bool done = false;
  while (result && !done) {
    char buffer[k_pipe_read_max + 1];
    int got = in_pipe->read(buffer, k_pipe_read_max);
    if (got <= 0) {
      // Nothing came: the main process closed its end or stopped talking. No partition runs.
      opt_debug("Helper %4d got no message and stops", helper_id);
      return false;
    }
    if (got > k_pipe_read_max) got = k_pipe_read_max;
    buffer[got] = '\0';
    if (!(buffer[0] == 'P' && buffer[1] == 'a')) {
      if (std::strcmp(buffer, k_finished_all) == 0) break;
      MSG_INTERNAL_ERROR::report((std::string("buffer actually reads as: ") + buffer).c_str(), "OPT", __FILE__,
                                 __LINE__);
    }
    long long partition_id = -1;
    bool last = false;
    if (!opt_parse_partition_message(buffer, partition_id, last))
      MSG_INTERNAL_ERROR::report((std::string("buffer actually reads as: ") + buffer).c_str(), "OPT", __FILE__,
                                 __LINE__);
    if (partition_id < 0) MSG_INTERNAL_ERROR::report("partition_id >= 0", "OPT", __FILE__, __LINE__);
    done = last;
    result = process_parallel_helper_script(facade, elab_info, static_cast<int>(partition_id), k);
    if (result) {
      char answer[32];
      const int length = std::snprintf(answer, sizeof answer, "Helper %4d is done", helper_id);
      if (length <= 0 || out_pipe->write(answer, length) != length) result = false;
    }
  }
  return result;
}
