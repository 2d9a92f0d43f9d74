// Control steps: loops, conditional blocks, statistics reports, the sweep-after-each-step switch
// and the end of a parallel section.
//
// Loops do not nest: start_loop notes the row after it as the loop head and the statistics taken
// before it; each loop test either jumps back to the head (the head statistics then become those
// of the test row, so every pass is measured against the one before it) or ends the loop.
// Conditional blocks do not nest either: a conditional row opens a block, end_if closes it, and
// while its condition is false every row inside is swallowed here (run_step logs it inactive).
#include <cstdlib>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "opt_msgs.h"
#include "opt_rtl_script_int.h"
#include "rtl_host_calls.h"
#include "sutil_stats.h"

namespace {

bool on(const char* key) { return cfg_is_on(key, false); }
bool on_default(const char* key) { return cfg_is_on(key, true); }

// The conditional rows and their conditions.
using RTL_CONDITION = bool (*)(RTL_SCRIPT& s, const char* argument);

// Tests are plain function pointers, so a lambda here cannot capture: it reads the engine through
// s, the row's argument, and global state such as the ini.
struct RTL_CONDITION_ENTRY {
  const char* m_name;
  RTL_CONDITION m_test;
};

const RTL_CONDITION_ENTRY rtl_conditions[] = {
    {"if_unmap_mults", [](RTL_SCRIPT&, const char*) { return on("opt_unmap_mults"); }},
    {"if_early_smp", [](RTL_SCRIPT&, const char*) {
       return !on("opt_later_smp") && !cdb_sgate_synthesis_is_running_in_parallel();
     }},
    {"if_design_not_huge", [](RTL_SCRIPT& s, const char*) {
       // The always-skip switch is tested first and beats the ignore switch. Otherwise 149999
       // gates pass, while 150000 pass only with the ignore switch on.
       if (on("opt_rtl_always_skip_if_huge")) return false;
       return s.m_netlist->get_gate_count() < 150000 || on("opt_rtl_ignore_skip_if_huge");
     }},
    {"if_running_in_parallel", [](RTL_SCRIPT&, const char*) { return cdb_sgate_synthesis_is_running_in_parallel(); }},
    {"if_flag_set", [](RTL_SCRIPT& s, const char* argument) {
       // Only this one flag word is known; any other argument is an internal error, not a false
       // condition.
       if (!rtl_script_word_is(argument, "fully_populated_muxes")) OPT_INTERNAL_ERROR("Checking unrecognized flag");
       SUTIL_DESIGN_FLAGS flags;
       flags.analyze_netlist(s.m_netlist, "flag_check");
       return flags.get_flag(SUTIL_DESIGN_FLAG_FULLY_POPULATED_MUXES);
     }},
    {"if_old_ram_flow", [](RTL_SCRIPT&, const char*) { return !on_default("opt_new_ram_flow_script"); }},
    {"if_new_ram_flow", [](RTL_SCRIPT&, const char*) {
       // For any setting of the two ini keys exactly one of if_old_ram_flow, if_new_ram_flow and
       // if_resource_aware_flow holds, so a script can give each flow its own block without
       // overlap.
       return on_default("opt_new_ram_flow_script") && !on_default("opt_new_ram_inference_flow");
     }},
    {"if_resource_aware_flow", [](RTL_SCRIPT&, const char*) {
       return on_default("opt_new_ram_flow_script") && on_default("opt_new_ram_inference_flow");
     }},
    {"if_old_ram_flow_with_rom", [](RTL_SCRIPT&, const char*) {
       return !on_default("opt_new_ram_flow_script") && on("opt_second_rom_inference_step");
     }},
    {"if_run_dazo_retry", [](RTL_SCRIPT& s, const char*) {
       // The permission is read before it is cleared, and cleared even when the ini key is off, so
       // one grant serves at most one test of this condition.
       bool retry = s.m_dazo_retry_ok && on("opt_allow_dazo_retry");
       s.m_dazo_retry_ok = 0;
       return retry;
     }},
};

// Multiplies before dividing and truncates toward zero: 1 of 30 gives 3. A zero whole gives 0
// rather than a division by zero.
int rtl_percent(long long part, long long whole) { return whole ? static_cast<int>(part * 100 / whole) : 0; }

}  // namespace

// Returns true when the row is claimed, including rows that are swallowed. The order of the tests
// matters: parallel skipping comes first, then stop_parallel, then a false conditional block, then
// the ordinary steps. next_index is written only when a loop test jumps back.
bool RTL_SCRIPT::run_control_step(const char* name, const char* argument, const char* qualifier, int index,
                                  int& next_index, RTL_STEP_STATS& stats) {
  const bool net_stats = on("rtl_net_stats");

  // The end of a parallel section: its time, size and partition id.
  auto end_parallel_section = [this]() {
    // A start time below 1 means no section is being timed. Resetting it to -1 below keeps a later
    // stop_parallel from reporting the same section twice.
    if (m_parallel_start_usec < 1) return;
    double seconds = static_cast<double>(rtl_script_now_usec() - m_parallel_start_usec) / 1e6;
    opt_debug("Finished parallel section after %.1f seconds, partition size %d, partition id %d", seconds,
              static_cast<int>(m_parallel_start_gates), m_netlist ? m_netlist->m_partition_id : -1);
    m_parallel_start_usec = -1;
  };
  auto is = [name](const char* word) { return rtl_script_word_is(name, word); };

  // While skipping, even end_if, start_loop and the conditional rows are swallowed, so block and
  // loop state stay as they were until stop_parallel arrives.
  if (m_skip_until_stop_parallel) {
    if (!is("stop_parallel")) return true;
    m_skip_until_stop_parallel = 0;
    end_parallel_section();
    return true;
  }
  // Tested ahead of the false-block check, so a stop_parallel inside a conditional block is an
  // error whether or not its condition holds.
  if (is("stop_parallel")) {
    if (m_in_flag_block) OPT_INTERNAL_ERROR("!m_in_flag_block");
    end_parallel_section();
    return true;
  }
  if (m_in_flag_block && !m_flag_value) {
    if (is("end_if")) {
      m_in_flag_block = 0;
      m_flag_value = 0;
    }
    return true;
  }
  if (is("end_if")) {
    if (!m_in_flag_block) OPT_INTERNAL_ERROR("Ending a flag block that never started");
    m_in_flag_block = 0;
    m_flag_value = 0;
    return true;
  }
  if (is("stats")) {
    SUTIL_STATS report;
    // The ini switch overrides the qualifier. With it off and neither qualifier word given,
    // nothing is reported, yet the row still counts as handled.
    if (net_stats || rtl_script_word_is(qualifier, "always"))
      report.report_on_netlist(m_netlist, -1, argument);
    else if (rtl_script_word_is(qualifier, "always_limited"))
      report.report_on_netlist(m_netlist, 1, argument);
    return true;
  }
  if (is("inference_report")) {
    if (rtl_script_word_is(argument, "full")) {
      inference_report(true);
    } else if (rtl_script_word_is(argument, "single_hier_rtl")) {
      inference_report(false);
    } else {
      opt_debug("WARNING - No argument. Assuming FULL");
      inference_report(true);
    }
    return true;
  }
  if (is("sweep_after_each_step")) {
    if (rtl_script_word_is(argument, "on"))
      m_sweep_after_each_step = 1;
    else if (rtl_script_word_is(argument, "off"))
      m_sweep_after_each_step = 0;
    else
      OPT_INTERNAL_ERROR("Expected ON or OFF as argument");
    return true;
  }
  if (is("start_loop")) {
    // loop_while_saving_significant_registers needs per-kind counts at the head as well as at its
    // own row; this argument makes sure the head has them.
    if (rtl_script_word_is(argument, "need_detailed_stats") && !stats.detailed_stats_valid)
      gather_step_stats(stats, false, true);
    m_loop_head_gate_count = stats;
    // The head is the row after this one, so a jump does not rerun start_loop and reset the pass
    // count: start_loop at row 10 gives head 11.
    m_loop_head = index + 1;
    m_loop_pass = 0;
    return true;
  }
  for (const RTL_CONDITION_ENTRY& condition : rtl_conditions) {
    if (!is(condition.m_name)) continue;
    if (m_in_flag_block) OPT_INTERNAL_ERROR("Nested if_flag blocks not allowed");
    m_in_flag_block = 1;
    m_flag_value = 0;
    // Evaluated once, when the block opens. Steps inside the block may change the gate count or
    // other inputs without changing the outcome before end_if.
    m_flag_value = condition.m_test(*this, argument) ? 1 : 0;
    return true;
  }

  // Jumps back to the loop head; a test row that would jump without an open loop is an error.
  auto jump_to_head = [this, &next_index]() {
    // -1 marks that no loop is open; every loop test restores it when it stops looping.
    if (m_loop_head == -1) OPT_INTERNAL_ERROR("Loop end without start");
    next_index = m_loop_head;
  };
  if (is("loop_while_saving_gates")) {
    ++m_loop_pass;
    // Equal or higher counts stop the loop. With 1000 gates at the head, 990 jumps back and
    // becomes the new reference; 990 again on the next pass stops.
    if (stats.num_gates < m_loop_head_gate_count.num_gates) {
      jump_to_head();
      opt_debug("Loop pass %d: saved %d gates, keep looping", static_cast<int>(m_loop_pass),
                static_cast<int>(m_loop_head_gate_count.num_gates - stats.num_gates));
    } else {
      opt_debug("Loop pass %d: saved 0 gates, stop loop", static_cast<int>(m_loop_pass));
      m_loop_head = -1;
    }
    m_loop_head_gate_count = stats;
    return true;
  }
  if (is("loop_while_saving_significant_registers")) {
    ++m_loop_pass;
    if (!stats.detailed_stats_valid) gather_step_stats(stats, false, true);
    if (!(stats.detailed_stats_valid && m_loop_head_gate_count.detailed_stats_valid))
      OPT_INTERNAL_ERROR("current->detailed_stats_valid && m_loop_head_gate_count.detailed_stats_valid");
    // Widened to signed 64 bits so the products below cannot overflow and a rise in registers
    // shows as a negative saving.
    const long long head = m_loop_head_gate_count.num_dffs;
    const long long current = stats.num_dffs;
    // Continues only when more than 5% of the registers went. From 1000, 950 stops (19000 >=
    // 19000) and 949 loops (18980 < 19000). A head count of 0 always stops.
    if (20 * current >= 19 * head) {
      m_loop_head = -1;
      if (head == 0)
        opt_debug("Loop pass %d: no registers, stop loop", static_cast<int>(m_loop_pass));
      else
        opt_debug("Loop pass %d: saved %d dffs (%d%%), stop loop", static_cast<int>(m_loop_pass),
                  static_cast<int>(head - current), rtl_percent(head - current, head));
    } else {
      jump_to_head();
      opt_debug("Loop pass %d: saved %d dffs (%d%%), keep looping", static_cast<int>(m_loop_pass),
                static_cast<int>(head - current), rtl_percent(head - current, head));
    }
    m_loop_head_gate_count = stats;
    return true;
  }
  if (is("loop_while_modified")) {
    // A null, empty or non-numeric argument reads as 0 and fails the range check; valid caps are 1
    // to 49.
    const int cap_num = std::atoi(argument ? argument : "");
    if (!(cap_num > 0 && cap_num < 50)) OPT_INTERNAL_ERROR("cap_num > 0 && cap_num < 50");
    ++m_loop_pass;
    // The cap bounds how often the body runs: with 3, passes 1 and 2 may jump back and pass 3
    // stops. A changed gate count, up or down, is what counts as modified.
    if (m_loop_pass < static_cast<uint32_t>(cap_num) && stats.num_gates != m_loop_head_gate_count.num_gates) {
      jump_to_head();
      opt_debug("Loop pass %d: modified netlist has %d more gates, keep looping", static_cast<int>(m_loop_pass),
                static_cast<int>(static_cast<long long>(stats.num_gates) - m_loop_head_gate_count.num_gates));
    } else {
      opt_debug("Loop pass %d: modified 0 gates, stop loop", static_cast<int>(m_loop_pass));
      m_loop_head = -1;
    }
    m_loop_head_gate_count = stats;
    return true;
  }
  if (is("state_machine_stats")) {
    // The row is claimed even when no report is made, so it never falls through to the other
    // handler families.
    if (on("synth_analyze_state_machines") && !cdb_sgate_synthesis_is_running_in_parallel())
      opt_report_state_machine_stats(m_hierarchy, m_netlist);
    return true;
  }
  if (is("netlist_properties")) {
    SUTIL_DESIGN_FLAGS flags;
    flags.analyze_netlist(m_netlist, argument);
    return true;
  }
  // An unclaimed name goes back to run_step, which can offer it to the next family.
  return false;
}
