// The library entry: RTL_ROOT, the choice of script per round, the pure-WYSIWYG test, the
// scripted netlist run and the single-hierarchy and post-extraction entries.
#include "opt_root.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gen_profiler.h"
#include "gen_string.h"
#include "msg_internal_error.h"
#include "mls_interface.h"
#include "msg_service.h"
#include "opt_delay_alg.h"
#include "opt_dff_signal.h"
#include "opt_msgs.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "opt_other_subnet.h"
#include "opt_pending.h"
#include "sutil_subnet.h"
#include "opt_rtl_odc.h"
#include "rtl_dump.h"
#include "rtl_family_info.h"
#include "rtl_host_calls.h"
#include "sutil_adder.h"
#include "sutil_fib_manager.h"
#include "sutil_lcell.h"
#include "sutil_timing.h"
#include "tst_regtest.h"

namespace {

// The synthesis-effort values of project option 496.
constexpr int k_effort_normal = 33;
constexpr int k_effort_fast = 86;

// Process-wide: the default power-up correction and the single load of power-up levels happen at
// most once per process.
bool s_default_pwrup_corrected = false;
// Looked at only when rtl_no_pwrup_fix is on. In the default flow the levels are loaded in each
// run that is not a single-hierarchy one, and this flag stays as it is.
bool s_pwrup_loaded_once = false;

// Whole seconds, so a run that starts and ends within one tick counts as 0. The single-hierarchy
// entry relies on this to stay silent about short runs.
long long opt_wall_seconds() { return static_cast<long long>(std::time(nullptr)); }

// These kinds skip the power-up loading of the default flow, the host register, DSP and RAM
// fix-ups and the LUTRAM stitching. Of the two dump switches only rtl_mega_dump applies to them.
bool opt_is_single_hier_kind(RTL_SCRIPT_KIND kind) {
  return kind == SCRIPT_SINGLE_HIER || kind == SCRIPT_SINGLE_HIER_SIMGEN;
}

// For these kinds the scripted run asks the fib manager for a sub-netlist before the script and
// stitches it back afterwards. The other kinds work on the hierarchy's own netlist throughout.
bool opt_is_rapid_recompile_kind(RTL_SCRIPT_KIND kind) {
  return kind == SCRIPT_STANDARD || kind == SCRIPT_FAST || kind == SCRIPT_FINAL_PASS;
}

// Whether a non-WYSIWYG node leaves the netlist pure: pins, tri-state buses, nodes of types 4 and
// 43, single-input comb gates and buffers other than types 11 and 12 pass values through.
bool opt_node_keeps_purity(const CDB_SGATE_NODE* node) {
  switch (node->get_sgate_type()) {
    case CDB_SGATE_IO_ENUM:
    case CDB_SGATE_TRI_BUS_ENUM:
    case CDB_SGATE_IO_BUFFER_ENUM:
    case CDB_SGATE_COMP_ENUM:
      return true;
    case CDB_SGATE_COMB_ENUM:
      // Exactly one input is required: a gate with several inputs computes something, and one with
      // none has no value to pass through, so both end purity.
      return node->get_number_of_fanin() == 1;
    case CDB_SGATE_BUFFER_ENUM: {
      unsigned type = static_cast<const CDB_SGATE_BUFFER*>(node)->get_buffer_type();
      return type != 11 && type != 12;
    }
    default:
      return false;
  }
}

// The synthesis effort of the first round: true for fast effort.
bool opt_read_fast_effort(CMP_FACADE* facade) {
  HDB_ACTION_PT* action_point = facade->get_action_point();
  // A missing action point gives a null section, so both cases stop at the same assertion. A
  // missing effort option, in contrast, is accepted and means normal effort.
  HDB_SECTION* default_section = action_point ? action_point->find_section(HDB_DEFAULT_SECTION) : nullptr;
  OPT_ASSERT(default_section);
  bool fast = false;
  const HDB_ENUM_OPTION* effort =
      HDB_ENUM_OPTION::get_enum_option(default_section, HDB_OPTION_SYNTHESIS_EFFORT);
  if (effort) {
    if (effort->get_value() == k_effort_fast) {
      fast = true;
      opt_debug("Use the FAST RTL script by project setting");
    } else if (effort->get_value() != k_effort_normal) {
      MSG_INTERNAL_ERROR::report("Unexpected value for SYNTHESIS_EFFORT setting", "OPT", __FILE__,
                                 __LINE__);
    }
  }
  // The INI switch can only add fast effort. With the project already set to fast, leaving the
  // switch off does not bring the run back to normal.
  if (cfg_is_on("fast_rtl_script", false)) {
    fast = true;
    opt_debug("Use the FAST RTL script by INI");
  }
  return fast;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// RTL_ROOT
// ---------------------------------------------------------------------------------------------

RTL_ROOT::RTL_ROOT() {
  // Without use_pellmar the constructor changes nothing. With it, the LUT size is 6 unless a
  // narrower switch is on, and the 4-input switch wins when both are. The size goes into a static
  // member, so it outlasts this object, and the destructor does not restore it.
  if (!cfg_is_on("use_pellmar", false)) return;
  unsigned lut_size = 6;
  if (cfg_is_on("pellmar_use_4lut", false)) lut_size = 4;
  else if (cfg_is_on("pellmar_use_5lut", false)) lut_size = 5;
  // CDB_SGATE_LUT::m_num_inputs shares this storage.
  CDB_LUTMASK::max_num_inputs = lut_size;
  opt_debug("WARNING - forcing the LUT size to %d for Pellmar", static_cast<int>(lut_size));
}

RTL_ROOT::~RTL_ROOT() = default;

// Steps 2 to 8 of a round: what it runs. Errors in the project settings are internal errors.
RTL_ROUND_PLAN opt_plan_round(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                              RTL_PASS_ENUM pass) {
  OPT_ASSERT(facade != nullptr);
  OPT_ASSERT(hierarchy != nullptr);
  RTL_ROUND_PLAN plan;

  // The family proposes the pterm or faster script, and the two INI modes below can only take that
  // away. Minimalist mode is tested last and also sets its own flag, so it wins over standard mode
  // when both are on.
  RTL_FAMILY_INFO family_info(facade);
  bool pterm = family_info.use_pterm_script();
  bool faster = family_info.use_faster_script();
  bool minimal = false;
  if (cfg_is_on("rtl_use_standard_mode", false)) pterm = faster = false;
  if (cfg_is_on("rtl_use_minimalist_mode", false)) {
    pterm = faster = false;
    minimal = true;
  }

  HDB_ACTION_PT_INSTANCE* cap_inst = facade->get_capability_instance();
  OPT_ASSERT(cap_inst != 0);
  const HDB_BOOL_OPTION* option_307 =
      HDB_BOOL_OPTION::get_bool_option(cap_inst, HDB_OPTION_FORCE_TRUE_WYS_FLOW);
  bool force_option = option_307 && option_307->get_value();

  bool force;
  // For this family the flow is forced by default, and just one combination avoids it: the INI
  // switch on and option 307 off or absent. With the switch on and the option on, the inner term
  // is false and force is true. Other families follow the option alone.
  if (family_info.get_second_family() == 45)
    force = !(cfg_is_on("velmora_ks_dont_force_true_wys_flow", false) && !force_option);
  else
    force = force_option;
  if (force) {
    opt_debug("This is Tarnwick KS flow or full back annotation flow");
    opt_debug("Forcing true WYS flow");
    // The flag is stored in the facade and read back by the next test, so a flag that was already
    // set there leads into the same branch even when force is false here.
    facade->set_compiler_flags(facade->get_compiler_flags() | CMP_FLAG_FORCE_TRUE_WYS_FLOW);
  }

  if ((facade->get_compiler_flags() & CMP_FLAG_FORCE_TRUE_WYS_FLOW) ||
      cfg_is_on("velmora_true_wys_flow", false)) {
    // The true-WYSIWYG flow ignores the pass.
    bool pure = opt_check_pure_wys(hierarchy, nullptr);
    // The switch is a static member and is set before the purity result is looked at, so it is on
    // for the failing plan as well. Nothing in this function turns it off again.
    CDB_SGATE_WYSIWYG::s_use_true_wys_flow = true;
    opt_debug("WARNING - WYS sweeping disabled because of TRUE_WYS mode");
    if (!pure) {
      MSG_POST* msg = opt_msg_rtl_fail_true_wysiwyg_flow();
      msg->post();
      delete msg;
      // With m_run_script off, process_sgate_netlist returns m_result without touching the
      // netlist, so a design that is not pure makes the round return false after the message is
      // posted.
      plan.m_run_script = false;
      plan.m_result = false;
      return plan;
    }
    plan.m_kind = SCRIPT_WYSIWYG;
    plan.m_sweep = false;
    return plan;
  }

  bool almost_pure = false;
  // The passes handled here return before the effort option is read, so a wrong effort value is
  // noticed only in a first round. The revisit, sweep-only and simulation passes also skip the
  // walk over the netlist that the purity test needs.
  switch (pass) {
    case RTL_PASS_REVISIT:
      opt_debug_level(3, "Next round should be LIGHT");
      mem_set_log_state("RTL_REVISIT");
      plan.m_kind = SCRIPT_REVISIT_PASS;
      return plan;
    case RTL_PASS_FINAL:
      // The pterm flow has no final round: the plan runs nothing and reports success.
      if (pterm) {
        plan.m_run_script = false;
        plan.m_result = true;
        return plan;
      }
      opt_debug_level(3, "Next round should be FINAL");
      mem_set_log_state("RTL_FINAL");
      // The order of the two operands matters. The call fills almost_pure and returns false for an
      // almost pure netlist, so the variable may only be read after the call.
      if (opt_check_pure_wys(hierarchy, &almost_pure) || almost_pure) {
        opt_debug("...Using the WYSIWYG PLUS script because design is pure or almost pure WYS");
        plan.m_kind = SCRIPT_WYS_PLUS;
      } else {
        plan.m_kind = SCRIPT_FINAL_PASS;
      }
      return plan;
    case RTL_PASS_SWEEP_ONLY:
      opt_debug_level(3, "Next round should be SWEEP_ONLY");
      plan.m_kind = SCRIPT_WYSIWYG;
      return plan;
    case RTL_PASS_FUNC_SIM:
      opt_debug_level(3, "Next round should be for FUNC_SIM");
      plan.m_kind = SCRIPT_FUNC_SIM;
      return plan;
    default:
      break;
  }

  // A first round.
  bool fast = opt_read_fast_effort(facade);
  opt_debug_level(3, "Next round should be FIRST");
  // The order of the tests is the priority: pterm, faster, minimal, strip-logic, pure, almost
  // pure, fast, standard. A pure design therefore gets the WYSIWYG script even with fast effort,
  // and the netlist is walked for purity only when none of the first four applies.
  if (pterm) {
    opt_debug_level(3, "...Using the PTERM script due to family config");
    plan.m_kind = SCRIPT_PTERM;
  } else if (faster) {
    opt_debug_level(3, "...Using the FASTER script due to family config");
    plan.m_kind = SCRIPT_FASTER;
  } else if (minimal) {
    opt_debug_level(3, "...Using the MINIMAL script due to INI config");
    plan.m_kind = SCRIPT_MINIMAL;
  } else {
    mem_set_log_state("RTL_NORMAL");
    if (cfg_is_on("synth_strip_logic", false)) {
      opt_debug("...Using the STRIP_LOGIC script");
      plan.m_kind = SCRIPT_STRIP_LOGIC;
    } else if (opt_check_pure_wys(hierarchy, &almost_pure)) {
      opt_debug("...Using the WYSIWYG_PLUS script because design is pure WYS");
      plan.m_kind = SCRIPT_WYS_PLUS;
    } else if (almost_pure) {
      opt_debug("...Using the WYSIWYG_PLUS_SUBNET script because design is almost pure WYS");
      plan.m_kind = SCRIPT_WYS_PLUS_SUBNET;
    } else if (fast) {
      opt_debug_level(3, "...Using fast script due to synthesis effort setting");
      plan.m_kind = SCRIPT_FAST;
    } else {
      opt_debug_level(3, "...Using full standard script");
      plan.m_kind = SCRIPT_STANDARD;
    }
  }
  return plan;
}

bool RTL_ROOT::process_sgate_netlist(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                                     BASEX_ELABORATE_INFO* elab_info, RTL_PASS_ENUM pass) {
  // Declared outside the block so that the profiler in it is destroyed, and its measurement
  // closed, before the function returns.
  bool result;
  {
    GEN_PROFILER profile("OPT", "RTL");
    long long start = opt_wall_seconds();
    RTL_ROUND_PLAN plan = opt_plan_round(facade, hierarchy, pass);
    // Only the true-WYSIWYG plan clears m_sweep; the other plans leave the default of
    // RTL_ROUND_PLAN in place.
    result = plan.m_run_script
                 ? opt_process_netlist_scripted(facade, hierarchy, elab_info, plan.m_kind, plan.m_sweep)
                 : plan.m_result;
    opt_debug("Spent %d seconds in RTL (process_sgate_netlist).",
              static_cast<int>(opt_wall_seconds() - start));
  }
  return result;
}

// Does not go through opt_plan_round: the kind depends on simgen alone, there is no purity test,
// and the netlist is always swept when the script runs. The script's result is dropped, so a
// caller learns nothing about success.
void RTL_ROOT::process_sgate_netlist_single_hier(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                                                 BASEX_ELABORATE_INFO* elab_info, bool simgen) {
  GEN_PROFILER profile("OPT", "RTL Single Hierarchy");
  long long start = opt_wall_seconds();
  OPT_ASSERT(facade != nullptr);
  RTL_FAMILY_INFO family_info(facade);
  // Nothing runs in minimalist mode, nor for a pterm family unless standard mode overrides it. If
  // both INI modes are on, minimalist mode wins, as it does in opt_plan_round.
  if (!cfg_is_on("rtl_use_minimalist_mode", false) &&
      (!family_info.use_pterm_script() || cfg_is_on("rtl_use_standard_mode", false))) {
    (void)opt_process_netlist_scripted(facade, hierarchy, elab_info,
                                       simgen ? SCRIPT_SINGLE_HIER_SIMGEN : SCRIPT_SINGLE_HIER, true);
  }
  long long spent = opt_wall_seconds() - start;
  if (spent >= 1) opt_debug("Spent %d seconds in single-hierarchy RTL", static_cast<int>(spent));
}

void RTL_ROOT::post_extraction_processing(CDB_SGATE_HIERARCHY* hierarchy) {
  OPT_ASSERT(hierarchy != nullptr);
  // Has to exist before the marking call and stays alive until that call has returned.
  OPT_DFF_SIGNAL_CTX context;
  opt_mark_user_clock_enables(hierarchy->get_netlist());
}

// ---------------------------------------------------------------------------------------------
// Pure and almost-pure WYSIWYG test
// ---------------------------------------------------------------------------------------------

bool opt_check_pure_wys(CDB_SGATE_HIERARCHY* hierarchy, bool* almost_pure) {
  OPT_ASSERT(hierarchy != nullptr);
  CDB_SGATE_NETLIST* netlist = hierarchy->get_netlist();
  OPT_ASSERT(netlist != nullptr);

  // The almost-pure test needs both a caller that asks for it and the INI switch, which is on by
  // default. A null almost_pure turns it off, and the walk can then stop at the first impure node.
  bool check_almost = almost_pure != nullptr && cfg_is_on("opt_check_almost_wys_only", true);
  if (check_almost && hierarchy->has_machines()) {
    opt_debug_level(3, "Found state machines, don't check for almost-wys-friendliness");
    check_almost = false;
  }
  // Cleared before the walk, so a caller that passes a pointer can read it after any return, also
  // after a pure result.
  if (almost_pure) *almost_pure = false;

  bool pure = true;
  unsigned non_wys = 0;
  // Once the netlist is known to be impure, the walk goes on only to count for the almost-pure
  // test. The count is complete only if check_almost is still true at the end, which is why the
  // code below returns early otherwise.
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list() && (pure || check_almost);) {
    const CDB_SGATE_NODE* node = *it++;
    if (node->is_wysiwyg()) continue;
    if (!opt_node_keeps_purity(node)) pure = false;
    if (!check_almost) continue;
    CDB_SGATE_TYPE type = node->get_sgate_type();
    // A RAM has already cleared pure through the default case above, so clearing check_almost here
    // ends the loop and the result is plainly impure.
    if (type == CDB_SGATE_RAM_ENUM || type == CDB_SGATE_SYNCHRONOUS_RAM) {
      opt_debug("Found sync or async ram %s, don't check for almost-wys-friendliness",
                node->get_debug_name().c_str());
      check_almost = false;
    } else if (type != CDB_SGATE_IO_ENUM) {
      // Counts pass-through nodes too: a single-input gate or a tri-state bus keeps the netlist
      // pure but still adds to the share. Only I/O pins and WYSIWYG nodes stay out of it.
      ++non_wys;
    }
  }
  if (pure || !check_almost) return pure;

  unsigned gates = netlist->get_gate_count();
  // Needs at least 501 gates and a count strictly below a quarter, rounded down. With 1001 gates
  // the limit is 250, so 249 other nodes pass and 250 do not.
  if (gates < 501 || non_wys >= gates / 4) return false;
  // The product is formed in 64 bits because the count times 100 could overflow 32 bits on a very
  // large netlist. 249 of 1001 gates gives 24, rounded down.
  int percent = static_cast<int>(static_cast<unsigned long long>(non_wys) * 100 / gates);
  // An almost pure netlist gets the shorter script only when timing analysis cannot run. The
  // function returns false either way, so callers must test both the result and almost_pure.
  if (!sutil_ssc_can_run_timing_analysis(WCU_FACADE_UTIL::get_instance()->get_facade(), hierarchy)) {
    *almost_pure = true;
    opt_debug("Found %d non-wys non-I/O out of %d gates (%d%%): calling the netlist almost-wys-only",
              static_cast<int>(non_wys), static_cast<int>(gates), percent);
  } else {
    opt_debug("Netlist is almost-wys-only (%d%% non-wys), but timing-driven synthesis is on. Have "
              "to run the full script.",
              percent);
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Scripted netlist run
// ---------------------------------------------------------------------------------------------

void opt_check_zero_input_combs(CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(netlist != nullptr);
  unsigned found = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    const CDB_SGATE_NODE* node = *it;
    // Each gate found is logged before the single error at the end, so the log names all of them.
    // WYSIWYG cells and other node types are not looked at.
    if (node->get_sgate_type() != CDB_SGATE_COMB_ENUM || node->get_number_of_fanin() != 0) continue;
    opt_debug("Look at 0 input comb gate UID %s", node->get_debug_name().c_str());
    ++found;
  }
  if (found) MSG_INTERNAL_ERROR::report("Found 0 input combs on the netlist", "OPT", __FILE__, __LINE__);
}

namespace {

void opt_print_netlist(const CDB_SGATE_NETLIST* netlist, const char* title) {
  sutil_print_nodes(netlist, title, nullptr);
  sutil_print_netlist_statistics(netlist);
}

}  // namespace

// Prepares the netlist (rapid-recompile sub-netlist, power-up levels, host fix-ups, don't-care
// buffers, checks, the multi-level synthesis layer's own preparation, a sweep and the extra passes
// of standard runs), runs the script, then lowers what a standard run must not leave, stitches a
// rapid-recompile sub-netlist back and removes the protection buffers. Reads rtl_mega_dump,
// rtl_no_pwrup_default_correction, rtl_no_pwrup_fix, synth_dump_minimal and the switches of the
// optional steps.
bool opt_process_netlist_scripted(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                                  BASEX_ELABORATE_INFO* elab_info, RTL_SCRIPT_KIND which_script,
                                  bool sweep) {
  // 1. The run's objects and switches.
  RTL_OPERATOR op;
  RTL_SCRIPT script;
  GEN_PROFILER profile("OPT", RTL_SCRIPT::get_script_name(which_script));
  // The switches are read once here, so that the entry and exit steps of one run agree with each
  // other.
  const bool mega_dump = cfg_is_on("rtl_mega_dump", false);
  const bool no_default_correction = cfg_is_on("rtl_no_pwrup_default_correction", false);
  const bool no_pwrup_fix = cfg_is_on("rtl_no_pwrup_fix", false);
  const bool dump_minimal = cfg_is_on("synth_dump_minimal", false);
  if (!facade) MSG_INTERNAL_ERROR::report("cmp != 0", "OPT", __FILE__, __LINE__);
  if (!hierarchy) MSG_INTERNAL_ERROR::report("hierarchy != 0", "OPT", __FILE__, __LINE__);
  const bool single_hier = opt_is_single_hier_kind(which_script);
  const bool rapid_kind = opt_is_rapid_recompile_kind(which_script);
  const char* kind_name = RTL_SCRIPT::get_script_name(which_script);

  // 2. Parallel synthesis may run again unless a rapid recompile says otherwise below.
  sutil_clear_disable_flag(3);

  // 3. Rapid recompile.
  const bool llis_dump = rapid_kind && cfg_is_on("llis_dump_netlist", false);
  // Stays null for kinds without rapid recompile. Step 21 tests this pointer and not the result of
  // the construction, so stitching back is called for each rapid-recompile kind, even when no
  // sub-netlist was reported.
  SUTIL_FIB_MANAGER* fib_manager = nullptr;
  if (rapid_kind) {
    fib_manager = sutil_use_fib_manager();
    // The two functions are handed over before the construction, so the manager has them while it
    // builds the sub-netlist.
    fib_manager->set_transient_info_functions(ftm_allocate_transient_info, ftm_delete_transient_info);
    if (fib_manager->construct_and_return_subnetlist(hierarchy)) {
      // Undoes the clearing of step 2 for this run. The flag is not cleared at the end; the next
      // scripted run does that when it starts.
      sutil_set_disable_flag(3);
      opt_debug("Turning off new parallel synthesis as rapid recompile is on");
    }
  }

  // 4. The hierarchy's current netlist.
  CDB_SGATE_NETLIST* netlist = hierarchy->get_netlist();
  // Fetched only after the construction, which may have changed what the hierarchy returns. A
  // pointer taken earlier could name the wrong netlist for all steps up to the stitching.
  OPT_ASSERT(netlist != nullptr);
  if (llis_dump)
    opt_print_netlist(netlist, "After construct_and_return_subnetlist -- opt_process_netlist_scripted()");

  // 5.
  opt_debug("***** Welcome to RTL script %s. Hierarchy is %s. %d gates on netlist.", kind_name,
            hierarchy->get_short_path().c_str(), static_cast<int>(netlist->get_gate_count()));

  // 6. Naming.
  bool reset_naming = false;
  // Remembers whether this run installed the naming function. Only then is it reset in step 24, so
  // a run started from inside another one, as run_revisit_pass allows, does not take away the
  // function the outer run is using.
  if (sutil_get_name_function_status() == 0) {
    sutil_set_syn_id_naming_function();
    reset_naming = true;
  }

  // 7. Default power-up correction, once per process.
  if (!no_default_correction && !s_default_pwrup_corrected &&
      (which_script == SCRIPT_WYSIWYG || which_script == SCRIPT_FUNC_SIM)) {
    // Set before the family is asked, so the question is settled once per process even if the
    // answer is that no correction is needed. Later netlists in the process are not corrected.
    s_default_pwrup_corrected = true;
    auto family_info = std::make_unique<RTL_FAMILY_INFO>(facade);
    if (family_info->needs_default_pwrup_correction()) {
      opt_debug_level(3, "Correcting default power up");
      rtl_correct_default_pwrup_flags(netlist);
    } else {
      opt_debug_level(3, "No need to correct default power up");
    }
  }

  // 8. Power-up levels.
  HDB_ACTION_PT* action_point = facade->get_action_point();
  // Repeated loading does not disturb levels already decided, because registers and cells marked
  // as having a setting are skipped. Those without one are looked up again in each run, which
  // covers registers that appeared since the last one.
  if (!no_pwrup_fix) {
    opt_debug_level(3, "Default flow - calling load_pwrup_flags multiple times");
    if (!single_hier) opt_load_pwrup_flags(netlist, action_point);
  } else if ((which_script == SCRIPT_WYSIWYG || which_script == SCRIPT_FUNC_SIM) &&
             !s_pwrup_loaded_once) {
    // Unlike the default flow this does not test for single hierarchy, since neither of the two
    // kinds allowed here is one. The load happens for the first such netlist in the process only.
    opt_load_pwrup_flags(netlist, action_point);
    opt_debug("single-load flow - calling load_pwrup_flags once");
    s_pwrup_loaded_once = true;
  }

  // 9. Host register, DSP and RAM fix-ups.
  if (!single_hier) {
    opt_set_dff_flags(netlist, action_point);
    cdb_sgate_mac_fix_up_loadable_accum(netlist);
    cdb_sgate_mac_fix_up_limited_one_level_adder(netlist);
    cdb_sgate_mac_fix_up_36_bit_multiplier_with_operand_swapping(netlist);
    cdb_sgate_mac_fix_up_four_mult_accum(netlist);
    cdb_sgate_ram_block_fix_up(netlist);
  }

  // 10. Protection and checks.
  rtl_armor_smeks(hierarchy, netlist);
  // Runs directly after the protection step, and once more in step 23 if buffers were removed
  // there, so the netlist is checked both before the script and after the last change to the
  // buffers.
  rtl_sanity_check_smeks(hierarchy, netlist);
  opt_insert_dont_care_buffers(netlist);
  netlist->prepare_for_use();

  // 11, 12.
  opt_check_zero_input_combs(netlist);
  opt_rtl_netlist_fixups(&op, netlist);

  // 13. Entry dump.
  const bool dumps = mega_dump || (dump_minimal && !single_hier);
  // Taken before the sweep, so it still shows the gates that step 15 removes. The same flag
  // controls the exit dump, so the two come as a pair.
  if (dumps) rtl_dump_sgate_netlist(hierarchy, netlist, "entry_unswept");

  // 14. The multi-level synthesis layer's own preparation.
  netlist->prepare_for_use();
  // This object serves the preparation only. It reads the options, inserts its buffers and is
  // cleaned up before the sweep, so it holds no state while the script changes the netlist.
  auto mls = std::make_unique<MLS_INTERFACE>();
  mls->get_ready(netlist, hierarchy, facade, opt_get_mls_helpers());
  mls->call_named_function("read_logic_options", "", "");
  mls->call_named_function("insert_buffers", "", "");
  mls->clean_up();

  // 15. Sweep.
  if (sweep) {
    netlist->sweep();
    netlist->garbage_collect(true);
  } else {
    // The lighter branch for a plan with sweep off, which is the true-WYSIWYG flow. Only wires are
    // swept there and the general sweep with its garbage collection is left out.
    rtl_sweep_wires(netlist);
  }

  // 16. Extra passes of standard runs.
  if (which_script == SCRIPT_STANDARD) {
    if (cfg_is_on("opt_garbage_collect_names", false)) {
      opt_debug("Garbage collect names");
      if (action_point) action_point->get_name_mgr()->garbage_collect();
    }
    if (cfg_is_on("opt_chunk", false)) opt_chunk_by_hierarchy(netlist, hierarchy, elab_info, facade);
    // Only reports what it finds; the netlist goes to the next step unchanged.
    if (cfg_is_on("mux_patch", false)) opt_mux_patch(netlist);
  }

  // 17. LUTRAM depth stitching.
  if (!cfg_is_on("zr3_use_full_lutram", false) && !single_hier &&
      (facade->get_second_family() == 51 || facade->get_second_family() == 31)) {
    const bool debug_stitching = cfg_is_on("wis_debug_lutram_stitching", false);
    if (debug_stitching) sutil_print_nodes(netlist, "Before LUTRAM stitching", nullptr);
    opt_debug("****** Started depth stitching normal ... but unsupported LUTRAMs");
    sutil_depth_stitch_deep_lutram(netlist);
    opt_debug("****** Done depth stitching LUTRAMs");
    if (debug_stitching) sutil_print_nodes(netlist, "After LUTRAM stitching", nullptr);
  }

  // 18. Timing warm-up; the slacks are not kept.
  if (sutil_enforce_timing_analysis() &&
      (which_script == SCRIPT_STANDARD || which_script == SCRIPT_WYSIWYG ||
       which_script == SCRIPT_WYS_PLUS || which_script == SCRIPT_WYS_PLUS_SUBNET)) {
    SSC_TIMING_MAP slacks;
    sutil_ssc_perform_timing_analysis(facade, hierarchy, netlist, &slacks);
  }

  // 19. The script.
  bool run_flag =
      script.process_script(netlist, hierarchy, elab_info, facade, which_script, nullptr, 0, nullptr, nullptr);

  // 20. No selector or decoder operator leaves a standard run.
  if (which_script == SCRIPT_STANDARD) {
    op.replace_selectors_with_comb(netlist);
    op.replace_decoders_with_comb(netlist);
  }

  // 21. Rapid recompile: the sub-netlist goes back.
  if (fib_manager) {
    if (llis_dump)
      opt_print_netlist(netlist,
                        "Before stitch_back_and_return_full_netlist -- opt_process_netlist_scripted()");
    fib_manager->stitch_back_and_return_full_netlist(hierarchy);
    // Until here the pointer named the netlist fetched before stitching. The steps below estimate,
    // check, dump and count gates, and must see the full netlist, so it has to be fetched again.
    netlist = hierarchy->get_netlist();
    if (llis_dump)
      opt_print_netlist(netlist,
                        "After stitch_back_and_return_full_netlist -- opt_process_netlist_scripted()");
  }

  // 22. Area estimate.
  if (cfg_is_on("opt_area_estimate", false) &&
      (which_script == SCRIPT_STANDARD || which_script == SCRIPT_REVISIT_PASS ||
       which_script == SCRIPT_FINAL_PASS))
    opt_estimate_area(netlist, hierarchy);

  // 23. Protection buffers stay only around recognised state machines.
  if (!hierarchy->has_machines() && rtl_excise_protect_buffers(netlist) > 0)
    rtl_sanity_check_smeks(hierarchy, netlist);

  // 24, 25.
  if (reset_naming) sutil_reset_sgate_naming_function();
  if (dumps) rtl_dump_sgate_netlist(hierarchy, netlist, "exit");

  // 26.
  opt_debug("***** Now leaving RTL script %s. Hierarchy is %s. %d gates on netlist.", kind_name,
            hierarchy->get_short_path().c_str(), static_cast<int>(netlist->get_gate_count()));
  // The script's own result. None of the steps after it, such as operator replacement, stitching
  // or buffer removal, changes it.
  return run_flag;
}

// ---------------------------------------------------------------------------------------------
// Power-up levels: the project's settings onto registers and cells, pin levels onto registers
// ---------------------------------------------------------------------------------------------

namespace {

// Power-up flag bits of a registered logic cell.
constexpr uint8_t k_lcell_pwrup_high = 0x02;
constexpr uint8_t k_lcell_pwrup_dont_care = 0x04;
// Marks a cell whose level is decided. opt_load_pwrup_flags skips such cells, and
// opt_set_lcell_pwrup_from_acf treats being called for one as an internal error.
constexpr uint8_t k_lcell_pwrup_has_setting = 0x08;

constexpr char k_regtest_section[] = "General Section";

// Process-wide: the pins that got one of the warnings 19012 to 19014, by hierarchical path, so that
// a pin of a later netlist that reuses a node id still gets its own; and whether the regression
// lines of the register levels were written.
std::set<std::string> s_reported_pins;
bool s_pwrup_regtest_done = false;

// Must not return: callers go on to use the pointer they have just checked without a second test.
// The line is a parameter so that the report shows the place of the failed check and not this
// helper.
[[noreturn]] void opt_pwrup_internal_error(const char* condition, int line) {
  MSG_INTERNAL_ERROR::report(condition, "OPT", __FILE__, line);
}

// Whether option 343 asks for the high level; any value but high and low is an internal error.
bool opt_pwrup_level_is_high(const HDB_ENUM_OPTION* level) {
  if (level->get_value() == OPTION_ENUM_VALUE_HIGH) return true;
  if (level->get_value() != OPTION_ENUM_VALUE_LOW)
    opt_pwrup_internal_error("power_up_level == OPTION_ENUM_VALUE_LOW", __LINE__);
  return false;
}

const HDB_ENUM_OPTION* opt_pwrup_option(const HDB_INSTANCE_NAME* name) {
  return HDB_ENUM_OPTION::get_enum_option(name, HDB_OPTION_POWER_UP_LEVEL);
}

// A pin of the top hierarchy with an instance name and a power-up level setting: the setting.
const HDB_ENUM_OPTION* opt_pin_pwrup_option(CDB_SGATE_IO* pin) {
  if (pin->get_hierarchy_io() != nullptr || !pin->get_instance_name()) return nullptr;
  return opt_pwrup_option(pin->get_instance_name());
}

// After a true result the callers read the source and its node without testing the source again,
// so all three conditions are needed.
bool opt_is_driven(const CDB_SGATE_ITERM* iterm) {
  return iterm && cdb_is_connected(iterm) && iterm->get_source() != nullptr;
}

bool opt_is_bidir_pin(const CDB_SGATE_NODE* node) {
  return node && node->get_sgate_type() == CDB_SGATE_IO_ENUM &&
         static_cast<const CDB_SGATE_IO*>(node)->get_io_type() == CDB_IO_BIDIR;
}

// The register's level as its output shows it.
bool opt_dff_shown_level(CDB_SGATE_NODE* reg) {
  // Comparing two booleans with != acts as an exclusive or. A register stored as high with the
  // inversion flag set shows low, and one stored as low with the flag set shows high.
  return reg->cast_to_dff()->powers_up_high() != ((reg->m_node_flags & CDB_SGATE_DFF::FLAG_INVERTED_POWER_UP) != 0);
}

// Posts one of the pin warnings unless the pin got one before in this process.
void opt_post_pin_warning(CDB_SGATE_IO* pin, MSG_POST* msg) {
  const std::string path = pin->get_string_hpath();
  // The insertion both tests and records the path. The message is owned here and deleted on both
  // paths, so a caller must not use it after the call.
  if (!s_reported_pins.insert(path).second) {
    delete msg;
    return;
  }
  cdb_add_msg_location(msg, pin);
  msg->post();
  delete msg;
}

// Lets callers avoid building a message that opt_post_pin_warning would only delete again.
bool opt_pin_was_reported(CDB_SGATE_IO* pin) { return s_reported_pins.count(pin->get_string_hpath()) != 0; }

// A register without a setting of its own takes the level of its pin. The level is a setting, so
// the register no longer powers up don't care (which the loading gave it where allowed): a
// don't-care register would drop the level the pin asks for.
void opt_dff_take_pin_level(CDB_SGATE_DFF* reg, bool level) {
  reg->set_power_up_high(level);
  reg->set_power_up_dont_care(false);
  // From here on the register counts as decided. A second pin that reaches it no longer overwrites
  // the level but is compared with it and warned about if the two disagree.
  reg->m_power_up |= CDB_SGATE_DFF::PWRUP_HAS_SETTING;
}

}  // namespace

// Compares terminal addresses, not names or sources, by a linear search. The paths walked back
// through wires are what it is used on.
bool opt_iterm_vec_contains(const CDB_SGATE_ITERM* iterm, const std::vector<CDB_SGATE_ITERM*>& vec) {
  return std::find(vec.begin(), vec.end(), iterm) != vec.end();
}

// One step of the walk back: returns the input terminal from which a wire-like node takes its
// value. A pin continues in the enclosing hierarchy and a node with one input has no choice. With
// two inputs only a tri-state bus is accepted, and visited then decides which side the walk came
// from.
CDB_SGATE_ITERM* opt_next_iterm_back(CDB_SGATE_NODE* node, const std::vector<CDB_SGATE_ITERM*>& visited) {
  if (CDB_SGATE_IO* io = node->cast_to_io()) {
    CDB_SGATE_ITERM* next = io->get_hierarchy_io();
    if (!next) opt_pwrup_internal_error("node != 0", __LINE__);
    return next;
  }
  if (node->get_number_of_fanin() == 1) return node->get_input_term(0);
  if (node->get_number_of_fanin() != 2) opt_pwrup_internal_error("node->get_number_of_fanin() == 2", __LINE__);
  if (node->get_number_of_fanout() > 2) opt_pwrup_internal_error("node->get_number_of_fanout() <= 2", __LINE__);
  if (node->get_sgate_type() != CDB_SGATE_TRI_BUS_ENUM)
    opt_pwrup_internal_error("node->get_sgate_type() == CDB_SGATE_TRI_BUS_ENUM", __LINE__);
  // A bus that is a wire passes its one real driver; the other input is its own value coming
  // back, through a bidirectional pin it drives or straight from its output.
  CDB_SGATE_ITERM* designated = nullptr;
  // With inputs X and Y and Y as the feedback, X is chosen. Several fanouts may lead here, so
  // choosing the same input twice is fine, while a different second choice means the bus has no
  // single driver and is an internal error.
  auto designate_other_than = [&](const CDB_SGATE_ITERM* feedback) {
    for (CDB_SGATE_ITERM* input : node->iterms()) {
      if (input == feedback) continue;
      if (designated && designated != input)
        opt_pwrup_internal_error("More than one iterm found on tri_bus that doesn't feedback to bidir.", __LINE__);
      designated = input;
    }
  };
  CDB_SGATE_OTERM* out = node->get_output_term(0);
  if (out) {
    for (CDB_SGATE_ITERM* next_iterm : out->fanouts()) {
      if (!cdb_is_connected(next_iterm)) opt_pwrup_internal_error("cdb_is_connected(next_iterm)", __LINE__);
      CDB_SGATE_NODE* next_node = next_iterm->get_my_node();
      if (!next_node) opt_pwrup_internal_error("next_node != 0", __LINE__);
      if (opt_is_bidir_pin(next_node)) {
        CDB_SGATE_OTERM* pin_out = next_node->get_output_term(0);
        CDB_SGATE_ITERM* first = pin_out ? pin_out->first_fanout() : nullptr;
        // If the walk did not come through this pin, the value enters from the pin, so the bus
        // input fed by the pin is taken. If the pin's own input was visited, the walk started at
        // the pin and is going inwards. Following the feedback would lead straight back, so the
        // other input is taken.
        if (!opt_iterm_vec_contains(next_iterm, visited)) designated = first;
        else designate_other_than(first);
      } else if (next_node == node) {
        // The bus drives one of its own inputs directly. That input only repeats the bus value, so
        // the driver is the other one.
        designate_other_than(next_iterm);
      }
    }
  }
  if (!designated) opt_pwrup_internal_error("TRI_BUS that is wire never fed back to itself!", __LINE__);
  return designated;
}

// Walks back from iterm through wire-like gates (not through pins) and leaves in *end the terminal
// where it stopped: one that is not driven, or whose source is no wire. Every inversion passed
// (terminals, wire outputs, inverters) toggles *parity. With stop_at_inversions the walk also
// stops at a terminal where it would pass an inversion. False when the walk ran into a loop.
bool opt_trace_back_through_wires(CDB_SGATE_ITERM* iterm, CDB_SGATE_ITERM** end, bool* parity,
                                  bool stop_at_inversions, std::vector<CDB_SGATE_ITERM*>* visited) {
  // *end is written at the top of each round, so it is valid on each return and may be null or
  // undriven. An unconnected terminal and one tied to VCC or GND are regular ends, not failures.
  while (true) {
    *end = iterm;
    if (!iterm || !cdb_is_connected(iterm) || iterm->is_vcc_or_gnd()) return true;
    CDB_SGATE_OTERM* source = iterm->get_source();
    CDB_SGATE_NODE* prev_node = source ? source->get_my_node() : nullptr;
    if (!prev_node) opt_pwrup_internal_error("prev_node != 0", __LINE__);
    // Pins are excluded even if they would count as wires, so the walk ends with a pin as the
    // source and the caller can look at its type and setting.
    const bool wire = prev_node->is_wire(false) && prev_node->get_sgate_type() != CDB_SGATE_IO_ENUM;
    const bool inverter = prev_node->get_sgate_type() == CDB_SGATE_COMB_ENUM &&
                          prev_node->cast_to_comb()->get_comb_type() == CDB_COMB_INV;
    // Returns before any part of this inversion is added, so parity covers only what lies between
    // the start and *end. The inversions of the terminal, its source and an inverter gate are
    // tested together because passing the gate would pass all three.
    if (wire && stop_at_inversions && (iterm->is_inverted() || source->is_inverted() || inverter)) return true;
    *parity ^= iterm->is_inverted();
    // At a regular end the terminal's own inversion is already in parity but that of its source is
    // not. Callers that use the source must add source->is_inverted() themselves, as both pin
    // functions do.
    if (!wire) return true;
    // Has to come before the step back: opt_next_iterm_back checks this very terminal to tell
    // whether a bidirectional pin was the way in.
    visited->push_back(iterm);
    CDB_SGATE_ITERM* next = opt_next_iterm_back(prev_node, *visited);
    // No terminal is passed twice, so the walk ends on any netlist. On a loop parity is incomplete
    // and must not be used.
    if (opt_iterm_vec_contains(next, *visited)) return false;
    *parity ^= source->is_inverted();
    if (inverter) *parity = !*parity;
    iterm = next;
  }
}

void opt_set_regtest_value(const char* key, const char* value) { tst_set_value(k_regtest_section, key, value); }

// Gives an undecided register the level set for the name of its preferred output. Calling it for
// another node type or for a register that already has a setting is an internal error, so callers
// test first.
void opt_set_dff_pwrup_from_acf(CDB_SGATE_NODE* dff, bool dont_care_allowed) {
  if (!dff || dff->get_sgate_type() != CDB_SGATE_DFF_ENUM) opt_pwrup_internal_error("sutil_is_a_dff(dff)", __LINE__);
  CDB_SGATE_DFF* reg = dff->cast_to_dff();
  if (reg->has_power_up_setting())
    opt_pwrup_internal_error("! dff->cast_to_dff()->has_power_up_setting()", __LINE__);
  CDB_SGATE_OTERM* out = dff->get_preferred_oterm();
  const HDB_ENUM_OPTION* level = opt_pwrup_option(out ? out->get_instance_name() : nullptr);
  if (level) {
    const bool high = opt_pwrup_level_is_high(level);
    opt_debug_level(3, high ? "%s %s should power up HI" : "%s %s should power up LO", dff->get_type_name(),
                    dff->get_string_hpath().c_str());
    reg->set_power_up_high(high);
    reg->m_power_up |= CDB_SGATE_DFF::PWRUP_HAS_SETTING;
  }
  // Also called when a level was found, to clear an earlier don't-care. A register without a level
  // is not marked as having a setting, so a pin can still give it one in
  // opt_move_pin_pwrup_to_dffs.
  reg->set_power_up_dont_care(dont_care_allowed && !level);
}

// The counterpart for logic cells. A cell without a level for its name is left untouched and is
// never made don't care here, unlike a register.
void opt_set_lcell_pwrup_from_acf(CDB_SGATE_NODE* wys_reg) {
  CDB_SGATE_WYSIWYG* cell = wys_reg ? wys_reg->cast_to_wysiwyg() : nullptr;
  if (!cell) opt_pwrup_internal_error("wys_reg->is_wysiwyg()", __LINE__);
  if (cell->m_power_up & k_lcell_pwrup_has_setting)
    opt_pwrup_internal_error("! wys_reg->cast_to_wysiwyg()->has_power_up_setting()", __LINE__);
  CDB_SGATE_OTERM* out = cell->get_preferred_oterm();
  const HDB_ENUM_OPTION* level = opt_pwrup_option(out ? out->get_instance_name() : nullptr);
  if (!level) return;
  const bool high = opt_pwrup_level_is_high(level);
  opt_debug(high ? "%s %s should power up HI" : "%s %s should power up LO", cell->get_type_name(),
            cell->get_string_hpath().c_str());
  // A cell with flags 0x04 and level high goes to 0x06 here, to 0x02 when don't care is cleared
  // and to 0x0A with the setting mark. With level low it ends at 0x08. The casts bring the
  // complement, which is formed as an int, back to eight bits.
  if (high) cell->m_power_up |= k_lcell_pwrup_high;
  else cell->m_power_up &= static_cast<uint8_t>(~k_lcell_pwrup_high);
  cell->m_power_up &= static_cast<uint8_t>(~k_lcell_pwrup_dont_care);
  cell->m_power_up |= k_lcell_pwrup_has_setting;
}

// Walks back from the D input and, if it ends at an input pin that feeds nothing else, moves the
// pin's level onto the register. A loop or any other source ends the function quietly; pins that
// reach no register are reported later by opt_move_pin_pwrup_to_dffs.
void opt_move_input_pin_pwrup(CDB_SGATE_NODE* dff) {
  if (!dff) opt_pwrup_internal_error("dff != 0", __LINE__);
  bool parity = false;
  std::vector<CDB_SGATE_ITERM*> visited;
  CDB_SGATE_ITERM* end = nullptr;
  if (!opt_trace_back_through_wires(dff->get_input_term(CDB_DFF_D), &end, &parity, false, &visited)) return;
  if (!opt_is_driven(end)) return;
  // Adds the inversion of the output the walk stopped at, which the walk itself leaves out.
  parity ^= end->get_source()->is_inverted();
  CDB_SGATE_NODE* node = end->get_source()->get_my_node();
  if (!node) opt_pwrup_internal_error("node != 0", __LINE__);
  CDB_SGATE_IO* pin = node->cast_to_io();
  if (!pin || pin->get_io_type() != CDB_IO_INPUT) return;
  // Set before the fanout test on purpose: a pin with several fanouts does not pass on its level,
  // but it does reach a register and so must not get the warning for pins without one.
  pin->m_pin_flags |= CDB_SGATE_IO::PIN_FLAG_DRIVES_A_REGISTER;
  CDB_SGATE_OTERM* pin_out = pin->get_output_term(0);
  if (!pin_out || pin_out->get_fanout_count() != 1) return;
  const HDB_ENUM_OPTION* option = opt_pin_pwrup_option(pin);
  if (!option) return;
  // Each inversion between pin and register flips the level. A pin set high behind one inverter
  // has parity true, so the register gets low; with two inverters it gets high.
  const bool level = opt_pwrup_level_is_high(option) != parity;
  CDB_SGATE_DFF* reg = dff->cast_to_dff();
  if (!reg->has_power_up_setting()) {
    opt_dff_take_pin_level(reg, level);
    return;
  }
  // A setting of the register itself, or one taken from an earlier pin, stays in force. The pin
  // gets a warning only if the level shown by the register differs from the one asked for.
  if (opt_dff_shown_level(dff) != level && !opt_pin_was_reported(pin))
    opt_post_pin_warning(pin, opt_msg_dff_overrode_pin(pin->get_string_hpath().c_str(), dff->get_string_hpath().c_str()));
}

// Walks from an output or bidirectional pin back to the register that drives it and gives the
// register the level the pin asks for. If the register already has another level, or none is
// reached, the pin gets a warning, at most once per process.
void opt_move_output_pin_pwrup(CDB_SGATE_NODE* io, bool level_high) {
  if (!io) opt_pwrup_internal_error("io != 0", __LINE__);
  CDB_SGATE_IO* pin = io->cast_to_io();
  if (!pin) opt_pwrup_internal_error("Invalid IO type!", __LINE__);
  if (pin->get_io_type() == CDB_IO_INPUT) opt_pwrup_internal_error("Trying to move power_up from an input pin!", __LINE__);
  if (pin->get_io_type() != CDB_IO_OUTPUT && pin->get_io_type() != CDB_IO_BIDIR)
    opt_pwrup_internal_error("Invalid IO type!", __LINE__);

  bool parity = false;
  bool loop_found = false;
  std::vector<CDB_SGATE_ITERM*> visited;
  CDB_SGATE_ITERM* end = nullptr;
  // Starts at the pin's input terminal, which becomes the first entry of visited if a wire drives
  // it. That entry is how a bidirectional bus that is a wire is later recognised as entered from
  // the pin side.
  loop_found = !opt_trace_back_through_wires(pin->get_input_term(0), &end, &parity, false, &visited);
  // From the pin inwards: at most one core-side I/O buffer, then at most one pad buffer, and on a
  // bidirectional pin at most one tri-state bus, before the register.
  CDB_SGATE_NODE* reg = nullptr;
  bool passed_buffer = false, passed_pad_buffer = false, passed_bus = false;
  // Each round finds the register, gives up, or crosses one buffer or bus and walks on. The three
  // flags allow each kind of crossing once, so the number of rounds is limited.
  while (!loop_found && opt_is_driven(end)) {
    CDB_SGATE_OTERM* source = end->get_source();
    CDB_SGATE_NODE* node = source->get_my_node();
    // The walk's terminals carry their own inversions; the output it reached may carry one too.
    parity ^= source->is_inverted();
    if (node->get_sgate_type() == CDB_SGATE_DFF_ENUM) {
      reg = node;
      break;
    }
    CDB_SGATE_ITERM* next = nullptr;
    if (CDB_SGATE_SIMPLE* buffer = cdb_cast_to_io_buffer(node)) {
      // A buffer with further fanouts serves more than this pin, so the level of one pin must not
      // go through it to the register.
      if (source->get_fanout_count() != 1) break;
      const unsigned type = buffer->get_io_buffer_type();
      if (type == CDB_IO_BUFFER_CORE && !passed_buffer) {
        passed_buffer = true;
      } else if (type == CDB_IO_BUFFER_PAD && !passed_pad_buffer) {
        // Setting both flags fixes the order: after the pad buffer no core buffer is accepted any
        // more, while a pad buffer without a core buffer before it is.
        passed_buffer = passed_pad_buffer = true;
      } else {
        break;
      }
      next = node->get_input_term(0);
    } else if (node->get_sgate_type() == CDB_SGATE_TRI_BUS_ENUM && node->get_number_of_fanout() <= 3 &&
               node->get_number_of_fanin() <= 2 && pin->get_io_type() == CDB_IO_BIDIR && !passed_bus) {
      passed_bus = true;
      // Looks for the input that carries the core's value, skipping undriven ones and the one fed
      // back from a bidirectional pin. If more than one qualifies, the last is taken.
      for (CDB_SGATE_ITERM* input : node->iterms())
        if (opt_is_driven(input) && !opt_is_bidir_pin(input->get_source()->get_my_node())) next = input;
      if (!next) break;
    } else {
      break;
    }
    // Continues with the same parity and visited, so inversions add up over all stretches and a
    // loop that spans a buffer or bus is found too.
    loop_found = !opt_trace_back_through_wires(next, &end, &parity, false, &visited);
  }

  // An output pin takes its register directly; a bidirectional one only through its pad buffer.
  if (reg && !(pin->get_io_type() == CDB_IO_OUTPUT || passed_pad_buffer)) reg = nullptr;
  // The register must feed this path and nothing else, because its level would otherwise change
  // for its other readers as well. It is then handled as if no register had been found.
  if (reg && (!reg->get_output_term(0) || reg->get_output_term(0)->get_fanout_count() != 1)) reg = nullptr;
  bool conflict = false;
  if (reg && !loop_found) {
    // The same rule as for input pins: a pin set low with one inversion on the way needs a
    // register that powers up high.
    const bool level = level_high != parity;
    CDB_SGATE_DFF* dff = reg->cast_to_dff();
    if (!dff->has_power_up_setting()) {
      opt_dff_take_pin_level(dff, level);
      return;
    }
    // An existing setting wins. If the register already shows the level asked for, nothing is left
    // to do and the pin gets no warning.
    conflict = opt_dff_shown_level(reg) != level;
    if (!conflict) return;
  }
  // Three outcomes come here: a loop, a register that keeps another level, and no usable register.
  // The loop is tested first because it leaves the search unfinished, and the conflict case is the
  // only one that reads reg, which is set there.
  if (opt_pin_was_reported(pin)) return;
  const std::string pin_path = pin->get_string_hpath();
  if (loop_found) opt_post_pin_warning(pin, opt_msg_loop_found_to_dff(pin_path.c_str()));
  else if (conflict)
    opt_post_pin_warning(pin, opt_msg_dff_overrode_pin(pin_path.c_str(), reg->get_string_hpath().c_str()));
  else opt_post_pin_warning(pin, opt_msg_dff_not_found_from_pin(pin_path.c_str()));
}

// Works in three passes over one list of nodes: registers back to input pins, input pins that
// reached no register, then output and bidirectional pins. Since input pins come first, a register
// between two pins takes the input pin's level, and an output pin that disagrees gets the warning.
void opt_move_pin_pwrup_to_dffs(CDB_SGATE_NETLIST* netlist) {
  if (!netlist) opt_pwrup_internal_error("netlist != 0", __LINE__);
  opt_debug_level(3, "Setting power up from pins onto their DFFs");
  const std::vector<CDB_SGATE_NODE*> nodes = netlist->get_nodes();
  // Must finish for all registers before the next loop, which reads the flag set on the pins here.
  for (CDB_SGATE_NODE* node : nodes)
    if (node->get_sgate_type() == CDB_SGATE_DFF_ENUM) opt_move_input_pin_pwrup(node);

  for (CDB_SGATE_NODE* node : nodes) {
    CDB_SGATE_IO* pin = node->cast_to_io();
    if (!pin || pin->get_io_type() != CDB_IO_INPUT) continue;
    if (!(pin->m_pin_flags & CDB_SGATE_IO::PIN_FLAG_DRIVES_A_REGISTER) && opt_pin_pwrup_option(pin) &&
        !opt_pin_was_reported(pin))
      opt_post_pin_warning(pin, opt_msg_dff_not_found_from_pin(pin->get_string_hpath().c_str()));
    // The flag belongs to one call only. It is cleared for each input pin, with or without a
    // setting, so that the next load does not take an old mark for a register that is gone.
    pin->m_pin_flags &= ~CDB_SGATE_IO::PIN_FLAG_DRIVES_A_REGISTER;
  }

  for (CDB_SGATE_NODE* node : nodes) {
    CDB_SGATE_IO* pin = node->cast_to_io();
    if (!pin || (pin->get_io_type() != CDB_IO_OUTPUT && pin->get_io_type() != CDB_IO_BIDIR)) continue;
    if (const HDB_ENUM_OPTION* option = opt_pin_pwrup_option(pin))
      opt_move_output_pin_pwrup(pin, opt_pwrup_level_is_high(option));
  }

  // Written at most once per process and only in regression mode, after all pins were handled, so
  // the lines show the final levels. They give the stored level, not the one seen after an
  // inverted output.
  if (tst_is_regtest_mode() && !s_pwrup_regtest_done &&
      gen_stricmp(tst_get_value(k_regtest_section, "OPT_POWER_UP_PIN_REGTEST").c_str(), "ON") == 0) {
    s_pwrup_regtest_done = true;
    for (CDB_SGATE_NODE* node : nodes) {
      if (node->get_sgate_type() != CDB_SGATE_DFF_ENUM) continue;
      const std::string line = "DFF " + node->get_string_hpath() + " powers up " +
                               (node->cast_to_dff()->powers_up_high() ? "HIGH" : "LOW");
      opt_set_regtest_value("SCL_POWER_UP_PIN_REGTEST", line.c_str());
    }
  }
  opt_debug_level(3, "Done setting power up from pins onto their DFFs");
}

// Before a script runs: every register and registered logic cell without a power-up setting takes
// the project's level for its name (option 343), registers without one power up don't care when
// the project allows it (option 332, and ini rtl_no_powerup_dont_care off), and the levels of pins
// move onto the registers they are wired to (opt_move_pin_pwrup_to_dffs). Changes power-up flags
// only.
void opt_load_pwrup_flags(CDB_SGATE_NETLIST* netlist, HDB_ACTION_PT* action_point) {
  if (!netlist) opt_pwrup_internal_error("netlist != 0", __LINE__);
  bool dont_care_allowed = false;
  if (!cfg_is_on("rtl_no_powerup_dont_care", false)) {
    HDB_SECTION* default_section =
        action_point ? HDB_SECTION::find_section(action_point->get_sections(), HDB_DEFAULT_SECTION) : nullptr;
    // The section is needed only while the INI switch leaves the question open. With
    // rtl_no_powerup_dont_care on, don't care is not allowed and a null action point is accepted
    // up to here.
    if (!default_section) opt_pwrup_internal_error("default_section", __LINE__);
    const HDB_BOOL_OPTION* allow_pudc = HDB_BOOL_OPTION::get_bool_option(default_section, HDB_OPTION_ALLOW_PUDC);
    if (!allow_pudc) {
      opt_debug_level(3, "WARNING - Can't read the allow_pudc setting");
      // A setting that cannot be read counts as permission, in contrast to the INI switch, which
      // forbids don't care without looking at the project.
      dont_care_allowed = true;
    } else {
      dont_care_allowed = allow_pudc->get_value();
    }
  }
  opt_debug("Power up don't care is - %s", dont_care_allowed ? "allowed" : "NOT ALLOWED");

  int dffs = 0, dont_cares = 0, lcells = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* node = *it;
    if (CDB_SGATE_DFF* reg = node->cast_to_dff()) {
      ++dffs;
      if (!reg->has_power_up_setting()) opt_set_dff_pwrup_from_acf(node, dont_care_allowed);
      // Counted after the lookup, so it includes registers that have just become don't care. The
      // pin step below may still give some of them a level, so the logged number can be higher
      // than the final one.
      if (reg->power_up_dont_care()) ++dont_cares;
    } else if (node->is_wysiwyg() && sutil_is_a_registered_lcell(node)) {
      ++lcells;
      if (!(node->cast_to_wysiwyg()->m_power_up & k_lcell_pwrup_has_setting)) opt_set_lcell_pwrup_from_acf(node);
    }
  }
  opt_debug_level(3, "DFF sgate = %d  num with don't care powerup = %d", dffs, dont_cares);
  opt_debug_level(3, "Registered LCELL sgate = %d", lcells);
  // Has to come last: a register's own setting goes before that of a pin, and only after the loop
  // is it known which registers have none.
  opt_move_pin_pwrup_to_dffs(netlist);
}

// ---------------------------------------------------------------------------------------------
// OR-stick bus report
// ---------------------------------------------------------------------------------------------

namespace {

bool opt_is_comb_of_type(const CDB_SGATE_NODE* node, CDB_COMB_TYPE type) {
  return node && node->get_sgate_type() == CDB_SGATE_COMB_ENUM &&
         static_cast<const CDB_SGATE_COMB*>(node)->get_comb_type() == type;
}

// An OR whose output carries this bit does not start a chain, but it can still be a link inside a
// chain that starts at another OR.
constexpr uint32_t k_no_real_name_mark = 0x02;

}  // namespace

// Reports the OR-stick buses of the netlist: chains of two-input ORs in which each OR takes an AND
// and the next OR, grouped by the bus name of the OR a chain starts at, with their width (chains)
// and length (ORs), into the debug log and the MUX data file. Every named OR starts a chain, so
// the ORs inside a long chain add their shorter ones. Changes nothing. When the MUX data file
// cannot be opened the report goes to the debug log only.
void opt_mux_patch(CDB_SGATE_NETLIST* netlist) {
  if (!netlist) opt_pwrup_internal_error("netlist != 0", __LINE__);
  // Opened before the search and closed at the end on the only way out. The stream may be null, so
  // each write to it is guarded while the debug log gets the same lines regardless.
  opt_open_mux_data_file();
  FILE* f_debug = opt_mux_data_file();
  std::map<std::string, std::vector<int>> buses;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* node = *it;
    if (!opt_is_comb_of_type(node, CDB_COMB_OR) || !node->get_instance_name()) continue;
    CDB_SGATE_OTERM* out = node->get_output_term(0);
    if (!out || (out->get_flags() & k_no_real_name_mark)) continue;
    // group_name may refer to the object held here, so this pointer has to live until the name has
    // been used as the key below. An OR without a group is filed under its own name.
    std::unique_ptr<HDB_INSTANCE_NAME> group = node->get_instance_name()->get_group();
    const HDB_INSTANCE_NAME& group_name = group ? *group : *node->get_instance_name();
    int length = 1;
    CDB_SGATE_NODE* g = node;
    // Follows the OR input as long as the other input is an AND, in either order. Two ANDs, two
    // ORs, an undriven input or another gate type end the chain. The starting OR counts as 1, so
    // OR(AND, OR(AND, OR(AND, AND))) gives 3.
    while (g->get_number_of_fanin() == 2) {
      CDB_SGATE_ITERM* a = nullptr;
      CDB_SGATE_ITERM* b = nullptr;
      sutil_grab_both_iterms(g, &a, &b);
      if (!opt_is_driven(a) || !opt_is_driven(b)) break;
      CDB_SGATE_NODE* na = a->get_source()->get_my_node();
      CDB_SGATE_NODE* nb = b->get_source()->get_my_node();
      if (opt_is_comb_of_type(na, CDB_COMB_AND) && opt_is_comb_of_type(nb, CDB_COMB_OR)) g = nb;
      else if (opt_is_comb_of_type(nb, CDB_COMB_AND) && opt_is_comb_of_type(na, CDB_COMB_OR)) g = na;
      else break;
      ++length;
    }
    // Chains of one or two ORs are dropped. Four named ORs in a row in one group give lengths 4,
    // 3, 2 and 1, of which 4 and 3 stay, so the group is reported with width 2 and average length
    // 3.5.
    if (length >= 3) buses[group_name.get_short_hpath()].push_back(length);
  }
  opt_debug("CORVANE: Found %d or-stick buses", static_cast<int>(buses.size()));
  for (const auto& [key, lengths] : buses) {
    std::string text;
    int total = 0, longest = 0, shortest = 10000;
    for (int length : lengths) {
      text += std::to_string(length) + " ";
      total += length;
      longest = std::max(longest, length);
      shortest = std::min(shortest, length);
    }
    // At least 1, since a group is created only when a length is added to it, so the division
    // below never meets zero.
    const int width = static_cast<int>(lengths.size());
    if (shortest == longest) {
      if (f_debug) std::fprintf(f_debug, "Identified OR-stick-bus %s: width %d, length %d\n", key.c_str(), width, longest);
      opt_debug("CORVANE: Identified OR-stick-bus %s: width %d, length %d", key.c_str(), width, longest);
    } else {
      const float average = static_cast<float>(total) / static_cast<float>(width);
      opt_debug("CORVANE: Identified OR-stick-bus %s: width %d, avg length %.1f: %s", key.c_str(), width,
                static_cast<double>(average), text.c_str());
      if (f_debug)
        std::fprintf(f_debug, "Identified OR-stick-bus %s: width %d, avg length %.1f: %s\n", key.c_str(), width,
                     static_cast<double>(average), text.c_str());
    }
  }
  opt_close_mux_data_file();
}

// Puts the state kept here for the whole process back to its start, so that a further run loads,
// warns and writes its regression lines as the first one did. The static LUT size and the
// true-WYSIWYG switch, which belong to other classes, keep their values.
void opt_root_reset_process_flags() {
  s_default_pwrup_corrected = false;
  s_pwrup_loaded_once = false;
  s_reported_pins.clear();
  s_pwrup_regtest_done = false;
}

// ---------------------------------------------------------------------------------------------
// Callbacks of the multi-level synthesis layer
// ---------------------------------------------------------------------------------------------

namespace {
OPT_MLS_HELPERS opt_mls_helpers;
}  // namespace

// Hands out the address of one object shared by all runs. It lives as long as the process, so a
// caller must not delete it.
MLS_HELPERS* opt_get_mls_helpers() { return &opt_mls_helpers; }

uint32_t OPT_MLS_HELPERS::merge_duplicate_gates(CDB_SGATE_NODE* gate) {
  RTL_OPERATOR op;
  return static_cast<uint32_t>(opt_extract_duplicates_of_gate(gate, false));
}

// Runs the given script rows on a part of the netlist: the gates are taken into a sub-netlist, the
// script runs there, and the result is stitched back. An empty list returns at once and leaves the
// netlist alone.
void OPT_MLS_HELPERS::run_script_on_gates(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist,
                                          CMP_FACADE* facade, const std::vector<CDB_SGATE_NODE*>& gates,
                                          const RTL_SCRIPT_STEP* rows, int num_rows) {
  if (gates.empty()) return;
  // A copy, because create_subnetlist takes a pointer to a vector it may change, while the
  // caller's list is constant.
  std::vector<CDB_SGATE_NODE*> members(gates);
  OPT_OTHER_SUBNET subnet(netlist, facade);
  subnet.create_subnetlist(&members);
  // Needs the sub-netlist to exist and has to precede the script, so that the script finds the
  // compatible-register data of the full netlist there.
  CDB_SGATE_COMPATIBLE_REGISTERS::clone(netlist, subnet.m_subnet);
  subnet.run_script(hierarchy, SCRIPT_FROM_ARRAY, rows, num_rows, nullptr);
  subnet.stitch_back(false, false);
}

bool OPT_MLS_HELPERS::move_critical_signals(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                                            CDB_SGATE_NETLIST* netlist) {
  return opt_move_critical_signals(facade, hierarchy, netlist);
}

// Differs from the revisit pass of opt_plan_round, which does not test purity: a pure or almost
// pure design gets the WYSIWYG script here. Neither kind is a rapid-recompile one, so no second
// sub-netlist is cut out when this runs inside another script.
bool OPT_MLS_HELPERS::run_revisit_pass(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy) {
  GEN_PROFILER profile("OPT", "RTL REVISIT_PASS inside MLS");
  bool almost_pure = false;
  const bool pure = opt_check_pure_wys(hierarchy, &almost_pure);
  RTL_SCRIPT_KIND kind;
  if (pure || almost_pure) {
    opt_debug("...Using the WYSIWYG PLUS script because design is pure or almost pure WYS");
    kind = SCRIPT_WYS_PLUS;
  } else {
    opt_debug_level(3, "Next round should be LIGHT");
    mem_set_log_state("RTL_REVISIT");
    kind = SCRIPT_REVISIT_PASS;
  }
  return opt_process_netlist_scripted(facade, hierarchy, nullptr, kind, true);
}
