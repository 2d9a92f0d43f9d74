// Step dispatch: run_step with its log lines, statistics and dumps, and the handler families that
// route every step name to its pass.
//
// Each handler family keeps its names in one registry list below (name, handler). A step is
// offered to the families in a fixed order: control steps, main passes, register-signal steps,
// WYSIWYG / extraction / carry steps, memory inference, DAZO bus steps, state-machine steps, the
// names run_step keeps for itself, and finally the host's multi-level synthesis layer, which gets
// every name nobody claims. A claimed step is finished for dispatch even when its switch is off.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gen_profiler.h"
#include "mem_tracked.h"
#include "mls_interface.h"
#include "opt_carry.h"
#include "opt_choice.h"
#include "opt_clock.h"
#include "opt_comb_arith.h"
#include "opt_counter.h"
#include "opt_dff_signal.h"
#include "opt_dsp.h"
#include "opt_dsp_wys.h"
#include "opt_fsyn_resyn.h"
#include "opt_mac.h"
#include "opt_msgs.h"
#include "opt_mux.h"
#include "opt_op_add.h"
#include "opt_op_decsel.h"
#include "opt_op_mux.h"
#include "opt_op_shift.h"
#include "opt_operator.h"
#include "opt_pending.h"
#include "opt_plm_carry.h"
#include "opt_rtl_odc.h"
#include "opt_rtl_script_int.h"
#include "opt_xor.h"
#include "rtl_dump.h"
#include "rtl_family_info.h"
#include "rtl_host_calls.h"
#include "sutil_delay_expert.h"
#include "sutil_inferencers.h"
#include "sutil_parallel.h"
#include "sutil_sld_sclr.h"
#include "sutil_sort.h"
#include "sutil_unmapper.h"

namespace {

// The words of the row being dispatched.
struct RTL_STEP_ROW {
  // The row only borrows these pointers for the length of one handler call. rtl_run_from replaces
  // a null argument or qualifier with an empty string before it builds the row, so handlers may
  // pass m_arg and m_qual straight on to code that expects a string.
  const char* m_name;
  const char* m_arg;
  const char* m_qual;
  // Arguments go through the same rtl_script_word_is comparison that rtl_find_step uses for step
  // names, so one matching rule covers all the words of a row. A word that is not recognised
  // simply yields false; a handler that wants to reject it has to test for that itself.
  bool arg_is(const char* word) const { return rtl_script_word_is(m_arg, word); }
  bool qual_is(const char* word) const { return rtl_script_word_is(m_qual, word); }
};

using RTL_STEP_HANDLER = void (*)(RTL_SCRIPT& s, const RTL_STEP_ROW& row);

// The handler is a plain function pointer, so the lambdas in the tables below cannot capture
// anything. Whatever a handler needs must come from the RTL_SCRIPT or the row, and whatever it
// wants to keep for later steps must be stored in the RTL_SCRIPT.
struct RTL_STEP_ENTRY {
  const char* m_name;
  RTL_STEP_HANDLER m_run;
};

// The table length N is deduced from the array, so adding a row to a table needs no other change.
// The search is linear and the first match wins: a second row with the same name in one table
// would never be reached, and a name present in two families belongs to the one run_step asks
// first.
template <size_t N>
const RTL_STEP_ENTRY* rtl_find_step(const RTL_STEP_ENTRY (&table)[N], const char* name) {
  for (const RTL_STEP_ENTRY& e : table)
    if (rtl_script_word_is(e.m_name, name)) return &e;
  // Null means the name is not in this table. rtl_run_from turns it into false, and run_step then
  // offers the name to the next family.
  return nullptr;
}

// The two helpers differ only in the fallback they hand to cfg_is_on. A switch read with on()
// counts as off unless it is configured, while one read with on_default() counts as on. Changing
// the helper at a call site therefore changes what happens in a run with no settings at all.
bool on(const char* key) { return cfg_is_on(key, false); }
bool on_default(const char* key) { return cfg_is_on(key, true); }

// Used by handlers that end in a host function, often under a different name from the step. The
// argument and qualifier default to empty strings rather than null, and nothing is reported back
// to the handler.
void rtl_call_host(RTL_SCRIPT& s, const char* name, const char* arg = "", const char* qual = "") {
  s.m_mls->call_named_function(name, arg, qual);
}

// Family numbers whose DSP blocks come from the DSP WYSIWYG flow.
bool rtl_is_dsp_wys_family(unsigned family) { return family == 48 || family == 8 || family == 41; }

// A carry mapper built on the heap for one step and freed with the tracked deallocation.
template <class CARRY>
CARRY* rtl_new_carry(CMP_FACADE* facade) {
  // The caller owns the result and must free it on every path. The handlers below test their
  // switches before calling this, so no early return lies between the allocation and the matching
  // delete.
  return mem_new_object<CARRY>(MEM_SITE_HERE("OPT"), facade);
}

// ---------------------------------------------------------------------------------------------
// Main passes
// ---------------------------------------------------------------------------------------------

void rtl_step_set_dont_cares(RTL_SCRIPT& s) {
  // Up to three don't-care substitutions; each later one follows a spring cleaning and runs only
  // while the previous one replaced wires.
  int replaced = s.m_odc->set_wires_to_dont_care_values(s.m_netlist);
  // For example, if the first call replaces 5 wires, calls is 1, so a cleaning and a second
  // substitution run. If that one replaces 2, calls is 2 and a third round runs. Then calls is 3
  // and the loop ends whatever the last count was. A first result of 0 skips the loop, cleaning
  // included.
  for (int calls = 1; replaced > 0 && calls < 3; ++calls) {
    opt_spring_cleaning(s.m_operator, s.m_netlist, true, true, false);
    replaced = s.m_odc->set_wires_to_dont_care_values(s.m_netlist);
  }
  // Runs once after the last substitution, also when no wire was replaced.
  opt_soften_dont_care_buffers(s.m_netlist);
}

// Three gates are tested in turn: the global switch, the family, and the row itself. The last
// needs both the "skip_sometimes" argument and its switch, so a script can mark some masher rows
// as optional while unmarked rows still run with the switch on.
void rtl_step_register_masher(RTL_SCRIPT& s, const RTL_STEP_ROW& row) {
  if (on("opt_no_reg_mash")) return;
  if (!s.m_family_info->register_masher_allowed()) {
    opt_debug("Skipping the register masher for current family");
    return;
  }
  if (on("rtl_sometimes_skip_masher") && row.arg_is("skip_sometimes")) {
    opt_debug("Skipping the sometimes-skip register masher");
    return;
  }
  // Fast mode is the normal case; only synthesis_extra_effort clears it. The flag is passed on to
  // opt_register_masher and has no effect on whether the step runs.
  bool fast = true;
  if (on("synthesis_extra_effort")) {
    fast = false;
    opt_debug("Running extra-effort register masher");
  }
  opt_register_masher(s.m_netlist, s.m_hierarchy, s.m_elab_info, s.m_facade, fast);
}

void rtl_step_random_shuffle(RTL_SCRIPT& s, const RTL_STEP_ROW& row) {
  // atoi gives 0 for an empty or non-numeric argument, and only a positive seed shuffles. An
  // argument of "17" reorders with seed 17, while "", "abc" and "-3" leave the order alone.
  int seed = std::atoi(row.m_arg ? row.m_arg : "");
  if (seed > 0) {
    opt_debug("  reordering netlist using seed = %d", seed);
    sutil_sort_netlist_random(s.m_netlist, seed);
  }
  // Written after the seeded shuffle, so the file shows the reordered netlist, but before the
  // opt_pre_maximize block below changes it again.
  if (on("opt_binary_dump")) dump_dump_binary(s.m_netlist, "netlist.dat");
  // This test mode does not depend on the row's argument. It shuffles with the fixed seed 666 even
  // when the row gave no seed, and then enlarges the netlist, so gate counts logged by later steps
  // are not those of the design.
  if (on("opt_pre_maximize")) {
    opt_debug("  WARNING: Shuffling and bloating netlist for test");
    sutil_sort_netlist_random(s.m_netlist, 666);
    opt_bloat_netlist_for_test(s.m_operator, s.m_netlist);
  }
}

// The argument decides which families a row serves. Families 48, 8 and 41 act only on "dsp_wys"
// rows and all other families only on rows without it, so a script can carry both rows and a
// device runs one kind. For family 48, "dsp_wys" calls infer_dsp_wysiwygs and "early" does
// nothing; for family 15, "early" reaches opt_dsp_infer_dsp_blocks and "dsp_wys" returns.
void rtl_step_infer_dsp(RTL_SCRIPT& s, const RTL_STEP_ROW& row) {
  // opt_use_old_infer_dsp splits the work with infer_macs: this step returns when it is on and
  // infer_macs returns when it is off, so the two inference flows do not both run under one
  // setting.
  if (!s.m_family_info->mac_inference_allowed() || on("opt_use_old_infer_dsp")) return;
  if (row.arg_is("early") && !on_default("opt_run_early_infer_dsp")) return;
  if (cdb_sgate_synthesis_is_running_in_parallel()) {
    // The flag is static, so it is shared by all RTL_SCRIPT objects in the process. The warning is
    // printed once, and later infer_dsp steps that get this far in a parallel run return silently.
    static bool s_warned = false;
    if (!s_warned) {
      s_warned = true;
      opt_debug("**********************************************************");
      opt_debug("WARNING - synthesis is running in parallel: the parallel");
      opt_debug("script never infers DSP blocks, so this infer_dsp step");
      opt_debug("and every later one are skipped");
    }
    return;
  }
  if (rtl_is_dsp_wys_family(s.m_family_info->get_family())) {
    if (row.arg_is("dsp_wys"))
      s.m_dsp_wys->infer_dsp_wysiwygs(s.m_elab_info, s.m_netlist, s.m_facade, s.m_family_info,
                                      s.m_inference_msgs, s.m_hierarchy);
    return;
  }
  if (row.arg_is("dsp_wys")) return;
  opt_dsp_infer_dsp_blocks(s.m_dsp_inferencer, s.m_elab_info, s.m_netlist, s.m_facade,
                           s.m_family_info, s.m_inference_msgs);
}

void rtl_step_recognize_compsels(RTL_SCRIPT& s) {
  // Any one of the three switches stops the step before the carry mapper is allocated, so this
  // return has nothing to free.
  if (on("opt_no_compsel") || on("opt_disable_zr7") || on("rtl_no_wys_carry")) return;
  RTL_CARRY* carry = rtl_new_carry<RTL_CARRY>(s.m_facade);
  carry->process_compsels(s.m_netlist, s.m_hierarchy, s.m_family_info->use_plm_carry());
  // The cleaning works on the netlist as process_compsels left it. It uses the light form, with
  // the first two flags false, but sets the third flag, which the spring_cleaning step sets only
  // for "pre_bus_mux".
  opt_spring_cleaning(s.m_operator, s.m_netlist, false, false, true);
  mem_delete_object(carry);
}

// Several names share one pass and differ only in the flags they hand it, as with heavy_cleaning
// and spring_cleaning or replace_compares and replace_compares_simple. sweep_muxes and
// minimize_and_merge_mostly_muxes are the same call. A change to such a pass therefore reaches
// more than one step name.
const RTL_STEP_ENTRY rtl_main_steps[] = {
    {"sweep", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // The netlist is prepared before it is swept. The exit cleaning steps below and the sweep
       // after each step in run_step keep the same order.
       s.m_netlist->prepare_for_use();
       s.m_netlist->sweep();
     }},
    {"minimize_and_merge_mostly_muxes", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { s.m_operator->mux_sweep(s.m_netlist); }},
    {"sweep_muxes", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { s.m_operator->mux_sweep(s.m_netlist); }},
    {"heavy_cleaning", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // The first two flags are true here and false in the spring_cleaning step, which is the
       // whole difference when that step has no argument. The don't-care loop above uses this
       // heavy form too.
       opt_spring_cleaning(s.m_operator, s.m_netlist, true, true, false);
     }},
    {"spring_cleaning", [](RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
       opt_spring_cleaning(s.m_operator, s.m_netlist, false, false, r.arg_is("pre_bus_mux"));
     }},
    {"extract_21_muxes", [](RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
       // Only an empty argument or "no_fanout" is accepted. The empty form passes true to the
       // conversion and "no_fanout" passes false; any other word is reported as an internal error
       // instead of being treated as one of the two.
       if (!r.arg_is("no_fanout") && !rtl_script_word_empty(r.m_arg))
         OPT_INTERNAL_ERROR("Did not understand arg to extract_21_muxes");
       opt_convert_and_or_groups_to_21mux(s.m_netlist, rtl_script_word_empty(r.m_arg));
     }},
    {"sweep_nasty_operators", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (!on("opt_no_preclean")) opt_fold_stuck_operators(s.m_operator, s.m_netlist, s.m_facade);
     }},
    {"encourage_muxing", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { opt_grow_nto1_muxes(s.m_operator, s.m_netlist); }},
    {"find_constant_muxes", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (on("rtl_find_constant_muxes")) s.m_operator->create_constant_muxes(s.m_netlist);
     }},
    {"replace_shift_ops", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { s.m_operator->replace_shift_ops(s.m_netlist); }},
    {"push_mux_thru_sel", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { s.m_operator->push_mux_thru_selectors(s.m_netlist); }},
    {"dff_ring", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (!on("rtl_waive_dff_ring")) sutil_find_dff_rings(s.m_netlist);
     }},
    {"odc", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (on("rtl_dont_use_odc") || on("synth_faster")) return;
       // The facade and the hierarchy are both tested before they are used, because the && chain
       // stops at the first null. With either one absent the flag is false and the pass still
       // runs.
       bool flag = s.m_facade && s.m_hierarchy &&
                   s.m_facade->get_int_for_instance_name(s.m_hierarchy->get_instance_name()) == 35;
       s.m_odc->run(s.m_netlist, s.m_hierarchy, flag);
     }},
    {"xor", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // This step is on unless configured off, while xor_sgh below needs its switch turned on.
       if (on_default("opt_handle_xor")) opt_xor_factor_xor(s.m_xor_optimizer);
     }},
    {"xor_sgh", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (!on("opt_handle_xor_sgh")) return;
       // The factoring call takes nothing but the optimizer object, so the mode has to be set in
       // this field before the call.
       s.m_xor_optimizer->m_single_hier = true;
       opt_xor_factor_xor(s.m_xor_optimizer);
     }},
    {"reorder_adder_constants", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       s.m_operator->push_constants_through_adder_chains(s.m_netlist);
     }},
    {"resource_share_mults", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { s.m_operator->merge_mult_twins(s.m_netlist); }},
    {"convert_special_adders", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { s.m_operator->convert_special_adders(s.m_netlist); }},
    {"replace_decoders", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { s.m_operator->replace_decoders_with_comb(s.m_netlist); }},
    {"replace_selectors", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { s.m_operator->replace_selectors_with_comb(s.m_netlist); }},
    {"replace_compares", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { s.m_operator->implement_compares(s.m_netlist, false); }},
    {"replace_compares_simple", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { s.m_operator->implement_compares(s.m_netlist, true); }},
    {"combine_21_muxes", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { opt_merge_21mux_triples(s.m_netlist); }},
    {"exit_process_muxes", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       exit_process_muxes(s.m_operator, s.m_netlist, s.m_hierarchy);
     }},
    {"fanout_balance", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { s.m_operator->recrack_muxes_for_select_fanout(s.m_netlist); }},
    {"aggressive_adder_balancing", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // Needs both conditions: the switch must not be set and the family must use PLM carry. On
       // other families the step is claimed but leaves the netlist unchanged.
       if (!on("opt_disable_aggressive_adder_balancing") && s.m_family_info->use_plm_carry())
         s.m_adder->aggressive_adder_balancing(s.m_netlist);
     }},
    {"work_over_adders", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { rtl_operator_work_over_adders(s.m_operator, s.m_netlist); }},
    {"exit_cleaning", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       s.m_netlist->prepare_for_use();
       opt_pre_exit_cleaning(s.m_operator, s.m_netlist, s.m_hierarchy);
     }},
    {"exit_cleaning_prelim", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       s.m_netlist->prepare_for_use();
       opt_exit_premux(s.m_operator, s.m_netlist, s.m_hierarchy);
     }},
    {"recognize_decs_and_sels", [](RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
       opt_decsel_recognition(s.m_operator, s.m_netlist, r.arg_is("extra_effort"));
     }},
    // The argument "pre_bus_mux" of this row is read by nothing.
    {"replace_decsel_with_mux", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       rtl_operator_replace_dec_sels(s.m_operator, s.m_netlist);
     }},
    {"one_hot_rot_to_dec", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { opt_one_hot_shifts_to_decoders(s.m_netlist); }},
    {"absorb_add_on_mux_sel", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       s.m_operator->absorb_add_offsets_into_mux_selects(s.m_netlist);
     }},
    {"absorb_comb_on_mux_sel", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { s.m_operator->pull_comb_into_mux_selects(s.m_netlist); }},
    {"push_up_21_data", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { opt_push_up_mux_common_data(s.m_netlist); }},
    {"push_comb_thru_21", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { opt_push_comb_pair_through_mux(s.m_netlist); }},
    {"stuck_q_feedback", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // The enable check runs first, so it sees the registers with their feedback still in place.
       // The infer_dff_signals step makes the same check after its own work.
       opt_look_for_bad_enas(s.m_netlist);
       opt_remove_stuck_q_feedback(s.m_netlist);
     }},
    {"stuck_or_latch", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { sutil_find_stuck_hi_or_latch(s.m_netlist); }},
    {"extract_dupe_ops", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       opt_extract_duplicate_gates(s.m_operator, s.m_netlist, true);
     }},
    {"extract_dupe_ops_and_comb", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       opt_extract_duplicate_gates(s.m_operator, s.m_netlist, false);
     }},
    {"convert_silly_muxes", [](RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
       s.m_operator->convert_silly_muxes(s.m_netlist, r.arg_is("sweep_nasty_muxes"));
     }},
    {"convert_silly_compares", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { s.m_operator->simplify_silly_comparators(s.m_netlist); }},
    {"heavy_sweep_pass", [](RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
       opt_heavy_sweep(s.m_operator, s.m_netlist, r.arg_is("pre_bus_mux"));
     }},
    {"local_odc_sweep", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { rtl_odc_local_odc_sweep(s.m_odc, s.m_netlist); }},
    {"convert_muxes_to_sops", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { s.m_operator->convert_muxes_to_sops(s.m_netlist); }},
    {"tbl_based_resynth", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (!on("opt_no_tbl_resynth")) rtl_call_host(s, "tbl_based_resynth");
     }},
    {"special_replacements", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { special_replacements(s.m_operator, s.m_netlist); }},
    {"infer_addsubs", [](RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
       // A "dsp_wys" row is limited to families 48, 8 and 41, but a row without that argument runs
       // on every family, those three included. This differs from infer_dsp, where the two kinds
       // of row exclude each other.
       if (on("opt_no_infer_addsubs")) return;
       if (r.arg_is("dsp_wys") && !rtl_is_dsp_wys_family(s.m_family_info->get_family())) return;
       s.m_operator->infer_addsubs(s.m_elab_info, s.m_netlist);
     }},
    {"replace_addsubs", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (s.m_family_info->use_plm_carry()) s.m_operator->replace_addsubs_with_adders(s.m_elab_info, s.m_netlist);
     }},
    {"eq_ops_to_gates", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { sutil_convert_eq_ops(s.m_netlist); }},
    {"clean_bus_links", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { opt_repair_buses(s.m_operator, s.m_netlist); }},
    {"set_dont_cares", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { rtl_step_set_dont_cares(s); }},
    {"get_rid_of_selectors_dont_cares", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       opt_remove_multiple_dont_cares_driving_selectors(s.m_netlist);
     }},
    {"transform_21_muxes", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       s.m_mux_xform->merge_mux_of_muxes(s.m_elab_info, s.m_netlist);
     }},
    {"super_dupe", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // The host knows this function as super_dupe_reg, not by the step name, so the name is
       // spelled out here instead of being forwarded from the row as the buffer steps do.
       if (!on("rtl_no_super_dupe_reg")) rtl_call_host(s, "super_dupe_reg");
     }},
    {"register_masher", rtl_step_register_masher},
    {"splatter", [](RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
       // Accepts an empty argument or "unmap_wysiwyg" and reports anything else. The word becomes
       // the boolean passed to opt_splatter, so without the check a misspelt argument would
       // quietly run the plain form.
       if (!r.arg_is("unmap_wysiwyg") && !rtl_script_word_empty(r.m_arg))
         OPT_INTERNAL_ERROR("Bad argument to splatter");
       opt_splatter(s.m_netlist, s.m_facade, r.arg_is("unmap_wysiwyg"));
     }},
    {"recognize_compsels", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { rtl_step_recognize_compsels(s); }},
    {"recognize_shift_ops", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { s.m_operator->recognize_shift_ops(s.m_netlist); }},
    {"glue_muxes_together", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { s.m_operator->absorb_21muxes(s.m_netlist); }},
    {"replace_mult_lc", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       s.m_operator->replace_mult_ops_with_lcs(s.m_netlist, s.m_facade);
     }},
    {"process_buffers", [](RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
       // The argument must be one of the words "0" to "3"; an empty one is reported as well. The
       // check is made here, before the row is forwarded under its own name, and remove_buffers
       // applies the same rule.
       if (!r.arg_is("0") && !r.arg_is("1") && !r.arg_is("2") && !r.arg_is("3"))
         OPT_INTERNAL_ERROR("process_buffers and remove_buffers need a param");
       rtl_call_host(s, r.m_name, r.m_arg, r.m_qual);
     }},
    {"remove_buffers", [](RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
       if (!r.arg_is("0") && !r.arg_is("1") && !r.arg_is("2") && !r.arg_is("3"))
         OPT_INTERNAL_ERROR("process_buffers and remove_buffers need a param");
       rtl_call_host(s, r.m_name, r.m_arg, r.m_qual);
     }},
    {"handle_directional_buffers", [](RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
       if (!on("opt_disable_handle_directional_buffers")) rtl_call_host(s, r.m_name, r.m_arg, r.m_qual);
     }},
    {"lut_io_buffers", [](RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
       opt_process_lut_io_buffers(s.m_netlist, r.arg_is("ignore"));
     }},
    {"random_shuffle", rtl_step_random_shuffle},
    {"scan_chain", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // The order matters: synchronous load and clear are stripped and clock enables undone
       // before the chains go in, so insertion works on registers already reduced to a simpler
       // form. All of it is opt-in, since the step restructures the registers of the whole
       // netlist.
       if (!on("opt_scan_chain")) return;
       sutil_strip_dff_sload_sclr(s.m_netlist);
       opt_undo_all_clock_ena(s.m_netlist);
       opt_insert_scan_chains(s.m_facade, s.m_hierarchy, s.m_netlist);
     }},
    {"infer_counters", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // Needs a family that can infer counters as well as the switch being off. The inferencer
       // receives the shared m_inference_msgs, as the DSP, MAC and memory steps do.
       if (on("rtl_disable_counter_recognition") || !s.m_family_info->can_infer_counter()) return;
       s.m_counter_inferencer->infer_counters(s.m_elab_info, s.m_netlist, s.m_facade, s.m_inference_msgs);
     }},
    {"infer_macs", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // The last test is the counterpart of the one in infer_dsp: this older flow needs
       // opt_use_old_infer_dsp on. With that switch unset the step returns even on a family that
       // allows MAC inference.
       if (!s.m_family_info->mac_inference_allowed() || on("opt_dont_use_mac") || on("opt_no_fancy_mac") ||
           !on("opt_use_old_infer_dsp"))
         return;
       s.m_mac_inferencer->infer_macs(s.m_elab_info, s.m_netlist, s.m_facade, s.m_family_info,
                                      s.m_inference_msgs);
     }},
    {"infer_dsp", rtl_step_infer_dsp},
    {"fix_dazo_choice_fbks", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (on("opt_skip_dazo_choice_fbks"))
         opt_debug("Skip dazo choice feedback fixing");
       else
         opt_fix_dazo_choice_fbks(s.m_netlist);
     }},
    {"make_dazo_choices", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // The count is passed to opt_make_dazo_choices as an output and starts at zero.
       uint32_t rejects = 0;
       opt_make_dazo_choices(s.m_netlist, s.m_facade, s.m_hierarchy, rejects);
       if (rejects > 0) {
         // The mark is only ever set here, never cleared, so a later make_dazo_choices with no
         // rejects leaves an earlier mark standing.
         s.m_dazo_retry_ok = 1;
         opt_debug("Okay to run dazo retry, there are %d rejects", static_cast<int>(rejects));
       }
     }},
    {"run_full_subnet_script", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       opt_run_full_subnet_script(s.m_netlist, s.m_hierarchy, s.m_elab_info, s.m_facade);
     }},
    {"area_estimation", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { opt_estimate_area(s.m_netlist, s.m_hierarchy); }},
};

// ---------------------------------------------------------------------------------------------
// Register-signal steps
// ---------------------------------------------------------------------------------------------

const RTL_STEP_ENTRY rtl_dff_signal_steps[] = {
    {"infer_dff_signals", [](RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
       // The switch is tested before the argument, so with opt_no_dff_signals on even an unknown
       // argument passes without an error.
       if (on("opt_no_dff_signals")) return;
       if (!r.arg_is("no_bddce") && !r.arg_is("ce_only") && !r.arg_is("all"))
         OPT_INTERNAL_ERROR("Expected CE_ONLY or ALL as argument");
       // The argument is split into two separate booleans, and "all" is the case where both are
       // false. For example, "ce_only" with qualifier "unmap" passes true, true, false, and
       // "no_bddce" with no qualifier passes false, false, true.
       s.m_dff_signal_ctx->infer_dff_signals(s.m_elab_info, s.m_netlist, s.m_hierarchy,
                                             s.m_family_info->get_family(), r.arg_is("ce_only"),
                                             r.qual_is("unmap"), r.arg_is("no_bddce"));
       opt_look_for_bad_enas(s.m_netlist);
     }},
    {"process_unique_ce", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       s.m_dff_signal_ctx->process_unique_clock_enables(s.m_netlist);
     }},
    {"recog_dff_sld_sclr", [](RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
       if (on("opt_no_find_sld_sclr")) return;
       // Only the word "ena" makes the recogniser accept a synchronous load that acts as an
       // enable. Every other argument, the empty one included, selects the veto and is not
       // reported as an error.
       if (r.arg_is("ena"))
         opt_debug("SLD acting as ENA will be accepted");
       else
         opt_debug("SLD acting as ENA will be vetoed");
       s.m_dff_signal_ctx->recognize_dff_sld_sclr(s.m_netlist, r.arg_is("ena"));
     }},
    {"impl_dff_sld_sclr", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // m_run_flag keeps the outcome for later steps. convert_ram_nodes and go_parallel write the
       // same field, so it holds the result of whichever of them ran last.
       s.m_run_flag = s.m_dff_signal_ctx->implement_dff_sld_sclr(s.m_netlist, s.m_hierarchy, s.m_family_info);
     }},
    {"unmap_sld_sclr", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { sutil_strip_dff_sload_sclr(s.m_netlist); }},
    {"sload_31_muxes", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // opt_dont_create_carry_chains also stops this step, because the 3:1 mux work is done by
       // the carry mapper. A run that forbids carry chains must not reach it.
       if (on("opt_no_31_mux") || on("opt_dont_create_carry_chains")) return;
       RTL_CARRY* carry = rtl_new_carry<RTL_CARRY>(s.m_facade);
       carry->process_31_muxes(s.m_netlist);
       mem_delete_object(carry);
     }},
};

// ---------------------------------------------------------------------------------------------
// WYSIWYG, extraction and carry steps
// ---------------------------------------------------------------------------------------------

unsigned rtl_device_family(const RTL_SCRIPT& s) { return s.m_facade ? s.m_facade->get_device_family() : 0; }

// Two independent parts: an optional removal of the adders, then the translation of carry-sum
// buffers. The first part does not return, so translation and fixups still follow after the adders
// have become logic.
void rtl_step_csum_translation(RTL_SCRIPT& s) {
  bool remove_add_ops = false;
  // The action point, the section and the option may each be absent, and each is tested before
  // use. Anything missing leaves remove_add_ops false, so adders are kept unless the option is
  // present and set.
  if (s.m_facade && s.m_facade->get_action_point()) {
    const HDB_SECTION* section = s.m_facade->get_action_point()->find_section(HDB_DEFAULT_SECTION);
    const HDB_BOOL_OPTION* option =
        section ? HDB_BOOL_OPTION::get_bool_option(section, HDB_OPTION_REMOVE_ADD_OPS) : nullptr;
    remove_add_ops = option && option->get_value();
  }
  // Any one of the three sources is enough: either switch, or the option found in the action
  // point. Setting the option to false does not override a switch that is on.
  if (on("no_add_ops") || on("opt_dont_create_carry_chains") || remove_add_ops) {
    opt_debug("Removing ADD ops due to setting.");
    s.m_operator->convert_all_adders_to_logic(s.m_netlist);
  }
  if (on("rtl_no_xlat_csum")) return;
  if (!s.m_family_info->use_plm_carry() && !s.m_family_info->use_zorvane_carry()) return;
  // This mapper lives on the stack and is destroyed when the function returns, so unlike the
  // heap-built ones it needs no delete call.
  RTL_PLM_CARRY carry(s.m_facade);
  int translated = carry.translate_csum_buffers(s.m_netlist);
  // The fixups run even when nothing was translated. The splice of carry-out to carry-in links
  // follows them and is skipped when the translation count is zero.
  opt_rtl_netlist_fixups(s.m_operator, s.m_netlist);
  if (translated > 0) opt_splice_cout_cin_adder_links(s.m_netlist);
}

// The family picks one of two mappers. Families without PLM carry use RTL_CARRY and return from
// the middle of the function; the rest go on to RTL_PLM_CARRY. Both paths process the adders and
// then run the same light cleaning, so a change to that cleaning has to be made twice.
void rtl_step_wysiwyg_carry(RTL_SCRIPT& s) {
  if (on("opt_no_wys_carry") || on("opt_dont_create_carry_chains")) return;
  if (!s.m_family_info->use_plm_carry()) {
    RTL_CARRY* carry = rtl_new_carry<RTL_CARRY>(s.m_facade);
    carry->process_adders(s.m_netlist, s.m_hierarchy);
    opt_spring_cleaning(s.m_operator, s.m_netlist, false, false, false);
    mem_delete_object(carry);
    return;
  }
  // Turning the adders into logic does not end the step. The mapper still runs afterwards, on a
  // netlist whose adders were handed to the conversion first.
  if (on("rtl_no_plm_carry")) s.m_operator->convert_all_adders_to_logic(s.m_netlist);
  RTL_PLM_CARRY* carry = rtl_new_carry<RTL_PLM_CARRY>(s.m_facade);
  carry->process_adders(s.m_netlist, s.m_hierarchy);
  opt_spring_cleaning(s.m_operator, s.m_netlist, false, false, false);
  opt_delete_plm_carry(carry);
}

// Shared body of the two PLM carry steps, with secs choosing the half. Each call builds and frees
// its own mapper, so nothing kept inside that object passes from the secs step to the cells step;
// what one leaves for the other has to be in the netlist or the hierarchy.
void rtl_step_plm_carry_part(RTL_SCRIPT& s, bool secs) {
  // Unlike the other carry steps, which quietly do nothing on a family without PLM carry, these
  // two treat it as an internal error. A script must not list them for such a family.
  if (!s.m_family_info->use_plm_carry()) OPT_INTERNAL_ERROR("m_family_info->use_plm_carry()");
  RTL_PLM_CARRY* carry = rtl_new_carry<RTL_PLM_CARRY>(s.m_facade);
  if (secs)
    carry->process_secs(s.m_netlist, s.m_hierarchy);
  else
    carry->process_cells(s.m_netlist, s.m_hierarchy);
  mem_delete_object(carry);
}

// Either switch disables the triple-adder rewrites. Both single_triple_add and protected_triples
// ask here, so the two stay in step.
bool rtl_plm_dont_work_x3(void) { return on("rtl_plm_dont_work_x3") || on("opt_disable_zr7"); }

const RTL_STEP_ENTRY rtl_wysiwyg_steps[] = {
    {"wys_translation", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (s.m_family_info->use_plm_carry()) sutil_xlat_dwk_arith_to_plm(s.m_netlist, rtl_device_family(s));
     }},
    {"wys_splitting", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // The device family comes from the facade and is 0 when there is none, which matches no
       // branch. Family 15 passes false to the translation, 14 and 44 pass true, and 56 gets a
       // different repair altogether. All other families are left as they are.
       unsigned family = rtl_device_family(s);
       if (family == 15)
         sutil_xlat_wys_for_korvath(s.m_netlist, false);
       else if (family == 14 || family == 44)
         sutil_xlat_wys_for_korvath(s.m_netlist, true);
       else if (family == 56)
         opt_fix_deviant_inverta(s.m_netlist);
     }},
    {"unmap_wysiwyg", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // Covers families 14 and 15 only; 44, which wys_splitting treats like 14, is not unmapped.
       // The switch has to be turned on, and the warning goes to the log because the cells are
       // really replaced.
       unsigned family = rtl_device_family(s);
       if ((family == 14 || family == 15) && on("q6_unmap_func")) {
         opt_debug("WARNING:  Unmapping WYS for Korvath Func");
         sutil_unmap_netlist(s.m_netlist, true, false, false, true, false, false);
       }
     }},
    {"convert_plm_wys_lcell", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (rtl_device_family(s) == 30 && !on("opt_dont_convert_plm_wys_lcell")) {
         opt_debug("WARNING:  Converting Pellmar WYS for Sorvik Func");
         opt_convert_plm_wys_lcell(s.m_netlist);
       }
     }},
    {"csum_translation", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { rtl_step_csum_translation(s); }},
    {"unskew_plm_chains", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // Both tests come before the mapper is built, so families without PLM carry never construct
       // one here.
       if (!s.m_family_info->use_plm_carry() || on("opt_skip_unskew_plm_chains")) return;
       RTL_PLM_CARRY carry(s.m_facade);
       carry.unskew_chains(s.m_netlist);
     }},
    {"remove_plm_adders", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (s.m_family_info->use_plm_carry()) s.m_operator->convert_all_adders_to_logic(s.m_netlist);
     }},
    {"remove_q6_adders", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // The same conversion as remove_plm_adders, but selected by device family number rather
       // than by the carry type. The two steps let one script remove adders for either group.
       unsigned family = rtl_device_family(s);
       if (family == 14 || family == 15) s.m_operator->convert_all_adders_to_logic(s.m_netlist);
     }},
    {"extract_xors", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (!on("opt_no_xor")) opt_extract_xors(s.m_netlist);
     }},
    {"extract_maj3", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (!on("opt_no_maj3") && !on("opt_dont_create_carry_chains")) opt_extract_maj3(s.m_netlist);
     }},
    {"single_triple_add", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (s.m_family_info->use_plm_carry() && !rtl_plm_dont_work_x3())
         opt_replace_triple_add_in_two_adder_netlist(s.m_netlist, s.m_facade);
     }},
    {"minimize_ternary_wys", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (s.m_family_info->use_plm_carry() && !on("no_wendals_special"))
         opt_trim_ternary_adder_extensions(s.m_netlist);
     }},
    {"protected_triples", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (s.m_family_info->use_plm_carry() && !rtl_plm_dont_work_x3())
         opt_replace_adders_feeding_soft_buffers(s.m_netlist, s.m_facade);
     }},
    {"silly_single_carry", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // No switch or family test guards this step, so wherever a script lists it the single-carry
       // removal runs.
       RTL_CARRY* carry = rtl_new_carry<RTL_CARRY>(s.m_facade);
       carry->remove_single_carries(s.m_netlist);
       mem_delete_object(carry);
     }},
    {"wysiwyg_carry", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { rtl_step_wysiwyg_carry(s); }},
    {"wysiwyg_carry_plm_secs", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { rtl_step_plm_carry_part(s, true); }},
    {"wysiwyg_carry_plm_cells", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { rtl_step_plm_carry_part(s, false); }},
    {"7lut_prio_muxes", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // The switch is tested first, so the skip message appears only when it is off. With the
       // switch on, a family without PLM carry returns without a log line.
       if (!on("opt_7lut_mux")) {
         opt_debug("-- Skipping 7lut_prio_muxes");
         return;
       }
       if (!s.m_family_info->use_plm_carry()) return;
       opt_debug("Converting priority muxes into 7 LUTs");
       s.m_mux_xform->prio_muxes_to_lut7(s.m_netlist, s.m_facade, s.m_family_info->get_family());
     }},
};

// ---------------------------------------------------------------------------------------------
// Memory inference
// ---------------------------------------------------------------------------------------------

bool rtl_memory_family(const RTL_SCRIPT& s) { return s.m_family_info->memory_inference_allowed(); }

// Both conversion steps, convert_ram_nodes and convert_rom_nodes, call this before converting. It
// is also a step of its own, so a script may run the search without any conversion.
void rtl_find_sync_rams(RTL_SCRIPT& s) {
  s.m_ram_inferencer->find_sync_rams(s.m_elab_info, s.m_netlist, s.m_facade, s.m_hierarchy, s.m_family_info);
}

// The resource-aware flow: RAM, ROM and shift-register candidates are gathered into one list,
// a decision is made over all of them, and the chosen ones are converted.
void rtl_step_infer_for_ram_blocks(RTL_SCRIPT& s) {
  // The list lives on this stack frame while the three inferencers hold its address. It must stay
  // alive until the conversion is done, and the pointers must be cleared before the function
  // returns.
  INFER_CANDIDATE_LIST candidates;
  const bool memory_family = rtl_memory_family(s);
  // Registers are moved for the ROM search before the RAM search as well, so neither search has
  // listed a candidate when the netlist changes. The switches for ROM inference and for retiming
  // both have to allow it.
  if (memory_family && !on("opt_no_infer_rom") && !on("opt_no_retime_for_rom"))
    opt_push_regs_into_const_muxes(s.m_netlist);
  if (memory_family && !on("opt_no_infer_ram")) {
    // The list is attached before the call, which makes RAM inference add to the shared
    // collection. The final false is the flag that the infer_ram step sets for "dff_only", so this
    // flow does not use that restriction.
    s.m_ram_inferencer->set_candidate_list(&candidates);
    s.m_ram_inferencer->infer_rams(s.m_elab_info, s.m_netlist, s.m_facade, s.m_hierarchy, s.m_family_info,
                                   s.m_inference_msgs, false);
  }
  if (memory_family && !on("opt_no_infer_rom")) {
    s.m_rom_inferencer->set_candidate_list(&candidates);
    s.m_rom_inferencer->infer_roms(s.m_elab_info, s.m_netlist, s.m_facade, s.m_hierarchy, s.m_family_info,
                                   s.m_inference_msgs);
  }
  // Shift registers depend only on their own switch, not on memory_family. On a family without
  // memory inference this can be the only part that fills the list.
  if (!on("opt_no_infer_shift")) {
    // The map is moved, not shared: releasing it from the ROM inferencer and setting it in the
    // shift-register inferencer leaves one owner. That is what allows a single delete at the end.
    if (s.m_rom_inferencer->get_rom_map()) s.m_shift_reg_inferencer->set_rom_map(s.m_rom_inferencer->release_rom_map());
    s.m_shift_reg_inferencer->set_candidate_list(&candidates);
    // The two literals stand where the infer_shift_regs step passes its "crit_oterms" argument and
    // its "singlehier_simgen" qualifier. This flow behaves like a row with the first word and
    // without the second.
    s.m_shift_reg_inferencer->infer_shift_regs(s.m_elab_info, s.m_netlist, s.m_facade, s.m_hierarchy,
                                               s.m_family_info, s.m_inference_msgs, true, false);
  }
  if (on_default("opt_ram_make_resource_aware_decision"))
    opt_decide_candidates_to_infer_resource_aware(candidates, s.m_netlist, s.m_family_info, s.m_facade,
                                                  s.m_hierarchy);
  else
    opt_mark_all_candidates_for_ram(candidates);
  // Conversion has to wait until every candidate has been gathered and decided on; converting
  // earlier would change the netlist under candidates still being weighed. The report on RAMs that
  // were not inferred comes after it.
  opt_convert_candidates(candidates);
  opt_report_uninferred_rams(s.m_ram_inferencer->get_uninferred_rams());
  // The map may be in either place. If shift-register inference took it over, the first release
  // finds it; if that part was switched off, it is still with the ROM inferencer and the second
  // release gets it. Either way it is taken from its owner before it is deleted.
  INFER_ROM_MAP* map = s.m_shift_reg_inferencer->release_rom_map();
  if (!map) map = s.m_rom_inferencer->release_rom_map();
  infer_delete_rom_map(map);
  // The inferencers outlive this call but the list does not. Without these resets a later
  // infer_ram, infer_rom or infer_shift_regs step would hold a pointer to a destroyed list.
  s.m_ram_inferencer->set_candidate_list(nullptr);
  s.m_rom_inferencer->set_candidate_list(nullptr);
  s.m_shift_reg_inferencer->set_candidate_list(nullptr);
}

const RTL_STEP_ENTRY rtl_memory_steps[] = {
    {"find_sync_ram", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { rtl_find_sync_rams(s); }},
    {"infer_ram", [](RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
       // The argument is checked before the family and the switch, so a wrong word in the script
       // is reported even on a device where the step would do nothing.
       if (!r.arg_is("dff_only") && !r.arg_is("all")) OPT_INTERNAL_ERROR("Expected CE_ONLY or ALL as argument");
       if (!rtl_memory_family(s) || on("opt_no_infer_ram")) return;
       s.m_ram_inferencer->infer_rams(s.m_elab_info, s.m_netlist, s.m_facade, s.m_hierarchy, s.m_family_info,
                                      s.m_inference_msgs, r.arg_is("dff_only"));
     }},
    {"convert_ram_nodes", [](RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
       // The synchronous RAM search is repeated just before conversion, so it reflects the netlist
       // as the steps in between have left it. No family or switch test precedes it.
       rtl_find_sync_rams(s);
       s.m_run_flag = s.m_ram_inferencer->convert_ram_nodes(s.m_elab_info, s.m_netlist, s.m_facade, s.m_hierarchy,
                                                            s.m_family_info, r.qual_is("singlehier_simgen"));
       opt_debug("converted %d vrfx ram blocks", static_cast<int>(s.m_ram_inferencer->get_vrfx_ram_block_count()));
     }},
    {"infer_rom", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (!rtl_memory_family(s) || on("opt_no_infer_rom")) return;
       // Registers are moved before the ROM search so that the search sees the moved positions.
       // infer_for_ram_blocks keeps the same order under the same switches.
       if (!on("opt_no_retime_for_rom")) opt_push_regs_into_const_muxes(s.m_netlist);
       s.m_rom_inferencer->infer_roms(s.m_elab_info, s.m_netlist, s.m_facade, s.m_hierarchy, s.m_family_info,
                                      s.m_inference_msgs);
     }},
    {"convert_rom_nodes", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       rtl_find_sync_rams(s);
       s.m_rom_inferencer->convert_rom_nodes(s.m_elab_info, s.m_netlist, s.m_facade, s.m_hierarchy, s.m_family_info);
     }},
    {"infer_shift_regs", [](RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
       if (on("opt_no_infer_shift")) return;
       s.m_shift_reg_inferencer->infer_shift_regs(s.m_elab_info, s.m_netlist, s.m_facade, s.m_hierarchy,
                                                  s.m_family_info, s.m_inference_msgs, r.arg_is("crit_oterms"),
                                                  r.qual_is("singlehier_simgen"));
     }},
    {"infer_for_ram_blocks", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { rtl_step_infer_for_ram_blocks(s); }},
};

// ---------------------------------------------------------------------------------------------
// DAZO bus steps
// ---------------------------------------------------------------------------------------------

void rtl_step_dazo_resynthesize_buses(RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
  // The step's own switch turns all of it off; the operator dump and the area estimate run
  // whatever opt_no_dazo says.
  if (on("dazo_mux_disable_resynthesize_buses")) return;
  if (on("opt_dump_operators")) opt_dump_operators(s.m_netlist);
  if (on("opt_area_estimate")) {
    // The dump is taken before the estimate, so it shows the netlist the estimate is based on. It
    // needs opt_area_estimate and rtl_mega_dump together.
    if (on("rtl_mega_dump")) rtl_dump_sgate_netlist(s.m_hierarchy, s.m_netlist, "pre_area_est");
    opt_estimate_area(s.m_netlist, s.m_hierarchy);
  }
  if (on("opt_no_dazo")) return;
  dazo_resynthesize_buses(s.m_family_info, s.m_facade, s.m_hierarchy, s.m_netlist, r.arg_is("retry_registered"));
}

// opt_no_dazo is tested by every handler here, but it is not the only gate. The bus dump and the
// late statistics must also be turned on by name, whereas shifter extraction, adder merging and
// tristate conversion run unless their own switch turns them off.
const RTL_STEP_ENTRY rtl_dazo_steps[] = {
    {"dazo_mux_dump_buses", [](RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
       if (!on("opt_no_dazo") && on("dazo_mux_dump_buses"))
         dazo_dump_bus_muxes_to_file(s.m_family_info, s.m_facade, s.m_hierarchy, s.m_netlist, r.m_arg);
     }},
    {"dazo_mux_extract_shifters", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (!on("opt_no_dazo") && !on("dazo_mux_disable_extract_shifters"))
         dazo_extract_shifters(s.m_family_info, s.m_facade, s.m_hierarchy, s.m_netlist);
     }},
    {"dazo_mux_resynthesize_buses", rtl_step_dazo_resynthesize_buses},
    {"dazo_mux_merge_adders", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (on("opt_no_dazo") || on("dazo_mux_disable_merge_adders")) return;
       // The helper is built fresh for each step and passed by address, so it is valid only during
       // the merge call and keeps nothing for the next one.
       OPT_DAZO_ADDER_HELPER helper;
       dazo_merge_adders(s.m_family_info, s.m_facade, s.m_hierarchy, s.m_netlist, &helper);
     }},
    {"dazo_mux_convert_tristates_to_logic", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (!on("opt_no_dazo") && !on("opt_dont_convert_tristates_to_logic")) rtl_call_host(s, "early_process_tri");
     }},
    {"dazo_stats_late_rtl", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (!on("opt_no_dazo") && on("dazo_stats_late_rtl")) dazo_late_rtl(s.m_family_info, s.m_facade, s.m_netlist);
     }},
};

// ---------------------------------------------------------------------------------------------
// State-machine steps
// ---------------------------------------------------------------------------------------------

const RTL_STEP_ENTRY rtl_state_machine_steps[] = {
    {"remove_smek_protection", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // The sanity check runs only when at least one protection buffer was removed. With a count
       // of zero the netlist has not been changed by this step and the check is skipped.
       if (rtl_excise_protect_buffers(s.m_netlist) > 0) rtl_sanity_check_smeks(s.m_hierarchy, s.m_netlist);
     }},
    {"state_machine_processing", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       opt_process_state_machines(s.m_facade, s.m_hierarchy, s.m_netlist, s.m_mls);
       // The activity dump is written after the state machines have been processed and before the
       // estimate, so both describe the same netlist.
       if (on("opt_activity")) {
         rtl_dump_sgate_netlist(s.m_hierarchy, s.m_netlist, "activity");
         sutil_activity_estimate(s.m_netlist);
       }
     }},
    // The hierarchy's machine objects are deleted and its list emptied.
    {"clear_machines", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { opt_clear_state_machines(s.m_hierarchy); }},
};

// ---------------------------------------------------------------------------------------------
// Names run_step handles itself
// ---------------------------------------------------------------------------------------------

void rtl_step_create_partition_netlists(RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
  GEN_PROFILER scope("OPT", r.m_name, 0x7fffffff, "SGN - OPT Parallel");
  // Partitioning needs permission for the parallel flow and at least two partitions. A netlist
  // with a single partition takes the other branch even when the flow is allowed.
  if (sutil_parallel_flow_allowed(0) && sutil_get_num_partitions(s.m_netlist) > 1) {
    opt_debug("Will partition the netlist.");
    // Order matters: the global data is prepared and the I/O registers are marked while the
    // netlist is still whole, and only then is it split.
    opt_prepare_partition_globals(s.m_hierarchy, s.m_netlist, s.m_facade);
    opt_mark_io_registers(s.m_netlist);
    opt_parallel_partition(s.m_hierarchy, s.m_netlist);
  } else {
    // The reasons are printed before the two flags are cleared; the other way round, the log could
    // no longer show those two.
    sutil_print_disable_reasons();
    sutil_clear_disable_flag(5);
    sutil_clear_disable_flag(4);
  }
}

void rtl_step_go_parallel(RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
  // Time and gate count are recorded before any of the tests, so they are fresh even when the step
  // decides not to go parallel.
  s.m_parallel_start_usec = rtl_script_now_usec();
  s.m_parallel_start_gates = static_cast<int32_t>(s.m_netlist->get_gate_count());
  // A run that is already parallel must not start another one, and a netlist without boundary
  // nodes has nothing to divide. On this return m_run_flag keeps whatever an earlier step stored.
  if (cdb_sgate_synthesis_is_running_in_parallel() || !sutil_parallel_flow_allowed(0) ||
      !sutil_netlist_has_boundary_sgates(s.m_netlist))
    return;
  // m_skip_until_stop_parallel is handed to the call and read again right after it. Once it is
  // set, run_step treats the following steps as inactive until it is cleared.
  s.m_run_flag = opt_parallel_run(s.m_hierarchy, s.m_netlist, s.m_facade, s.m_elab_info, r.m_arg,
                                  s.m_skip_until_stop_parallel);
  if (s.m_run_flag && s.m_skip_until_stop_parallel) opt_debug("Skipping all steps until stop_parallel");
}

void rtl_step_create_buses(RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
  if (!on("opt_create_buses")) return;
  // Two switches must agree: the general one above and one for the place in the script. The
  // argument "late" reads opt_create_buses_late, and an empty argument falls back to
  // opt_create_buses_early_rtl.
  std::string key = std::string("opt_create_buses_") + (rtl_script_word_empty(r.m_arg) ? "early_rtl" : r.m_arg);
  if (cfg_is_on(key.c_str(), false)) {
    opt_debug("INI %s is on. Create buses", key.c_str());
    algs_create_buses(s.m_netlist);
  } else {
    opt_debug("INI %s is off. Don't create buses", key.c_str());
  }
}

const RTL_STEP_ENTRY rtl_inline_steps[] = {
    {"protect_clock", [](RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
       if (!on_default("opt_protect_clock")) {
         opt_debug("Clock Synthesis is turned off by INI.");
         return;
       }
       opt_debug_level(3, "Clock Synthesis is on.");
       opt_clock_network_synthesis(s.m_hierarchy, s.m_netlist, s.m_facade, r.arg_is("first_call"));
     }},
    {"eat_mcnc", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (!on("opt_no_eat_mcnc")) rtl_call_host(s, "eat_toy_comb_net");
     }},
    {"create_partition_netlists", rtl_step_create_partition_netlists},
    {"remove_boundary", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // With flow 0 disallowed nothing is removed. With flow 0 allowed and flow 1 not, the
       // boundaries go. With both allowed they stay, unless the netlist is to be repartitioned
       // before multi-level synthesis.
       if (sutil_parallel_flow_allowed(0) && (!sutil_parallel_flow_allowed(1) || sutil_repartition_before_mls())) {
         opt_debug("Will remove the boundary nodes.");
         sutil_delete_partition_on_reg_boundary(s.m_netlist);
       }
     }},
    {"go_parallel", rtl_step_go_parallel},
    {"print_stamp_info", [](RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
       if (!on("stamp_flexible_prototype")) return;
       int level = std::atoi(r.m_arg ? r.m_arg : "");
       opt_debug("Printing stamp info at level %d", level);
       sutil_print_stamp_info(s.m_netlist, level);
     }},
    {"create_buses", rtl_step_create_buses},
    {"remove_buses", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (on("opt_create_buses") && on("opt_remove_buses_post_rtl")) sutil_remove_bus_ops(s.m_netlist);
     }},
    {"propagate_stamp_cst", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (on("stamp_flexible_prototype") && on("stamp_remove_common_constants"))
         sutil_stamp_propagate_common_constants(s.m_netlist);
     }},
    {"delete_inside_stamp_copies", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // Both switches are needed to delete the duplicates. The boundary removal after it is on by
       // default, so it has to be switched off explicitly if the boundaries should survive this
       // step.
       if (!on("stamp_flexible_prototype") || !on("stamp_delete_inside")) return;
       sutil_stamp_delete_inside_duplicates(s.m_netlist);
       if (on_default("stamp_just_buses_no_bound")) sutil_delete_partition_on_reg_boundary(s.m_netlist);
     }},
    {"crazy_fnet", [](RTL_SCRIPT&, const RTL_STEP_ROW&) {
       OPT_INTERNAL_ERROR("This is disabled. To enable uncomment some stuff in the makefile and in opt_rtl_script");
     }},
    {"range_compares", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (on("opt_compare_experiment")) s.m_operator->merge_compares_feeding_and2(s.m_netlist);
     }},
    {"functional_math", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (!on("opt_no_func_math")) opt_functional_math_check(s.m_operator, s.m_netlist);
     }},
    {"create_real_names", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       // The names are made from the synthesis ids first, and the naming function is reset only
       // after that.
       sutil_create_real_names_from_syn_ids(s.m_netlist);
       sutil_reset_sgate_naming_function();
     }},
    {"early_luts", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (on("opt_early_luts") && s.m_family_info->use_plm_carry()) opt_sgate_lutability(s.m_netlist, s.m_facade);
     }},
    {"power_screening", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (on("opt_pscreen")) opt_find_screened_ops(s.m_netlist);
     }},
    {"offer_choices", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) {
       if (on("opt_choice_gates")) opt_offer_choices(s.m_netlist, s.m_facade);
     }},
    {"decide_choices", [](RTL_SCRIPT& s, const RTL_STEP_ROW& r) {
       // An empty or non-numeric argument becomes 0 through atoi and is passed on as such. The
       // switch is the one offer_choices uses, so choices are offered and decided under the same
       // setting.
       if (on("opt_choice_gates")) opt_decide_choices(s.m_netlist, std::atoi(r.m_arg ? r.m_arg : ""));
     }},
    {"strip_logic", [](RTL_SCRIPT& s, const RTL_STEP_ROW&) { opt_strip_logic(s.m_netlist); }},
};

// The common end of all the family methods below. It returns true as soon as the name is found,
// without asking the handler whether it did any work, so run_step offers the step to nobody else.
template <size_t N>
bool rtl_run_from(const RTL_STEP_ENTRY (&table)[N], RTL_SCRIPT& s, const char* name, const char* arg,
                  const char* qual) {
  const RTL_STEP_ENTRY* entry = rtl_find_step(table, name);
  if (!entry) return false;
  entry->m_run(s, RTL_STEP_ROW{name, arg ? arg : "", qual ? qual : ""});
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Handler families
// ---------------------------------------------------------------------------------------------

bool RTL_SCRIPT::run_main_step(const char* name, const char* argument, const char* qualifier) {
  return rtl_run_from(rtl_main_steps, *this, name, argument, qualifier);
}

bool RTL_SCRIPT::run_dff_signal_step(const char* name, const char* argument, const char* qualifier) {
  return rtl_run_from(rtl_dff_signal_steps, *this, name, argument, qualifier);
}

// Takes only the name, so its handlers see an empty argument and qualifier whatever the script row
// says. A new step in that table that needs an argument would first need this signature and the
// call in run_step changed.
bool RTL_SCRIPT::run_wysiwyg_step(const char* name) {
  return rtl_run_from(rtl_wysiwyg_steps, *this, name, "", "");
}

bool RTL_SCRIPT::run_memory_step(const char* name, const char* argument, const char* qualifier) {
  return rtl_run_from(rtl_memory_steps, *this, name, argument, qualifier);
}

// The qualifier is not passed to this family; a handler in its table that tests qual_is would be
// comparing with an empty string.
bool RTL_SCRIPT::run_dazo_step(const char* name, const char* argument) {
  return rtl_run_from(rtl_dazo_steps, *this, name, argument, "");
}

bool RTL_SCRIPT::run_state_machine_step(const char* name) {
  return rtl_run_from(rtl_state_machine_steps, *this, name, "", "");
}

bool RTL_SCRIPT::run_inline_step(const char* name, const char* argument, const char* qualifier) {
  return rtl_run_from(rtl_inline_steps, *this, name, argument, qualifier);
}

// ---------------------------------------------------------------------------------------------
// Statistics
// ---------------------------------------------------------------------------------------------

// Gate count always. With either flag the nodes are walked and counted by kind (the counts are
// marked valid only with with_counts); with with_depth also the LUT depth and the average LUT
// depth under the host's unit-delay model.
void RTL_SCRIPT::gather_step_stats(RTL_STEP_STATS& stats, bool with_depth, bool with_counts) {
  // Everything is reset first, so the counts and depths not asked for hold their initial values
  // and nothing is left from an earlier step.
  stats = RTL_STEP_STATS();
  stats.num_gates = m_netlist ? m_netlist->get_gate_count() : 0;
  // Set before the early return, so with no netlist and with_counts requested the counts are
  // marked valid and are those of the freshly reset structure.
  stats.detailed_stats_valid = with_counts;
  if ((!with_depth && !with_counts) || !m_netlist) return;

  double lut_delay = 1.0;
  if (with_depth) {
    // The expert is built on first use and kept in the script, so only the first step that asks
    // for depth pays for the construction.
    if (!m_delay_expert) {
      // The model is owned by the expert.
      SUTIL_DELAY_MODEL_BVA* model = new SUTIL_DELAY_MODEL_BVA(sutil_get_fanin_delay);
      m_delay_expert = new SUTIL_DELAY_EXPERT(sutil_set_fanin_delay, sutil_set_fanout_delay,
                                              sutil_get_fanin_delay, sutil_get_fanout_delay, 16, 32, 64,
                                              128, model, 2);
    }
    // Set on every call, because the expert is kept from step to step and must look at the netlist
    // as it is now.
    m_delay_expert->set_netlist(m_netlist);
    lut_delay = m_delay_expert->get_model()->get_delay(CDB_SGATE_LUT_ENUM);
    // Guards the divisions below against a zero or negative LUT delay. In that case the raw delays
    // are reported as if a LUT cost 1.0.
    if (lut_delay <= 0.0) lut_delay = 1.0;
    // Dividing by the delay of one LUT turns a delay into a number of levels: a total of 6.0 with
    // a LUT delay of 2.0 gives a depth of 3.0.
    stats.lut_depth = m_delay_expert->compute_all_delays(true) / lut_delay;
  }

  double delay_sum = 0.0;
  long long delay_count = 0;
  for (CDB_NODE_LIST_ITERATOR it = m_netlist->begin_node_list(); it != m_netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* node = *it;
    switch (node->get_sgate_type()) {
      case CDB_SGATE_COMB_ENUM: ++stats.num_comb; break;
      case CDB_SGATE_DFF_ENUM: ++stats.num_dffs; break;
      case CDB_SGATE_MUX_ENUM: ++stats.num_21muxes; break;
      case CDB_SGATE_COMP_ENUM: ++stats.num_comp; break;
      case CDB_SGATE_OPERATOR_ENUM: ++stats.num_ops; break;
      case CDB_SGATE_BOUNDARY_ENUM:
        // The host's boundary nodes carry no direction field: one that takes a signal (has an
        // input terminal) is a boundary output, one that only drives is an input.
        if (node->get_input_count() > 0)
          ++stats.num_boundary_out;
        else
          ++stats.num_boundary_in;
        break;
      default:
        // A WYSIWYG cell that holds a flip-flop is added to the same counter as the plain DFF
        // gates. Other WYSIWYG cells, and types without a case here, show up only in the total, so
        // the separate counts need not add up to num_gates.
        if (node->is_wysiwyg()) {
          CDB_SGATE_WYSIWYG* cell = node->cast_to_wysiwyg();
          if (cell && (cell->is_lcell_ff() || cell->is_ff())) ++stats.num_dffs;
        }
        break;
    }
    if (with_depth) {
      for (CDB_SGATE_OTERM* oterm : node->oterms()) {
        // Outputs that drive nothing are left out of both the sum and the count, so dangling gates
        // do not pull the average down.
        if (!oterm || !oterm->has_fanout()) continue;
        delay_sum += m_delay_expert->compute_fanin_delay(oterm, 300) + m_delay_expert->compute_fanout_delay(oterm, 300);
        ++delay_count;
      }
    }
  }
  // With a sum of 12.0 over 4 outputs and a LUT delay of 1.5, the average is 3.0 / 1.5 = 2.0. A
  // netlist with no driving output gives 0.0 instead of a division by zero.
  if (with_depth) stats.avg_lut_depth = delay_count ? (delay_sum / static_cast<double>(delay_count)) / lut_delay : 0.0;
}

// ---------------------------------------------------------------------------------------------
// run_step
// ---------------------------------------------------------------------------------------------

int RTL_SCRIPT::run_step(const char* name, const char* argument, const char* qualifier, int index,
                         int num_steps, int steps_run) {
  // Nulls are replaced at once because all three words are printed with %s, and the name is
  // appended to std::string dump names; neither accepts a null pointer.
  name = name ? name : "";
  argument = argument ? argument : "";
  qualifier = qualifier ? qualifier : "";

  // This profiling bin spans many run_step calls, from go_parallel to stop_parallel, so a scoped
  // profiler cannot hold it. If someone else already has the bin open, m_parallel_bins_open stays
  // 0 and stop_parallel will not close a bin this script did not open.
  if (rtl_script_word_is(name, "go_parallel") && !m_parallel_bins_open && !GEN_PROFILE_BINS::is_open("go_parallel")) {
    GEN_PROFILE_BINS::open_with_tag("OPT", "go_parallel", 0x7fffffff, "SGN - OPT Parallel");
    m_parallel_bins_open = 1;
  } else if (rtl_script_word_is(name, "stop_parallel") && m_parallel_bins_open) {
    GEN_PROFILE_BINS::close("go_parallel");
    m_parallel_bins_open = 0;
  }

  GEN_PROFILER scope("OPT", name, 0x7ffffeff);
  // Steps normally advance by one. run_control_step also receives this variable, which makes it
  // the only handler that can take part in choosing where the script goes next.
  int next_index = index + 1;

  const bool allow_dumps = cfg_is_on("rtl_allow_dumps", false);
  const bool mega_dump = cfg_is_on("rtl_mega_dump", false);
  const bool dump_after_each_step = cfg_is_on("rtl_dump_after_each_step", false);
  const bool dump_delays = cfg_is_on("rtl_dump_delays", false);
  const bool detailed_stats = cfg_is_on("rtl_dump_detailed_stats", false);
  // The two statistics switches produce the same log line, so the second is not even read when the
  // first is on.
  const bool net_stats = detailed_stats ? false : cfg_is_on("rtl_net_stats", false);
  const bool dumps_on = mega_dump || allow_dumps;
  const long long start_seconds = rtl_script_now_seconds();
  const char* kind_name = get_script_name(static_cast<int>(m_which_script));

  opt_debug_level(3, "*** Starting script step %d of %d -%s-%s-%s- ", index, num_steps, name, argument,
                  qualifier);

  RTL_STEP_STATS stats;
  const bool with_counts = detailed_stats || net_stats;
  // Gathered before the step is dispatched, so the line logged for a step describes the netlist it
  // starts from. The effect of a step is seen by comparing its line with that of the next one.
  gather_step_stats(stats, dump_delays, with_counts);
  std::string line;
  if (with_counts)
    line = rtl_script_format(
        "*** RTL %s calling -%s-%s-%s- %d gates %d comb %d ops %d 2:1 %d comp %d DFF %d BOUNDARY_IN %d "
        "BOUNDARY_OUT",
        kind_name, name, argument, qualifier, static_cast<int>(stats.num_gates), static_cast<int>(stats.num_comb),
        static_cast<int>(stats.num_ops), static_cast<int>(stats.num_21muxes), static_cast<int>(stats.num_comp),
        static_cast<int>(stats.num_dffs), static_cast<int>(stats.num_boundary_in),
        static_cast<int>(stats.num_boundary_out));
  else
    line = rtl_script_format("*** RTL %s calling -%s-%s-%s- %d gates", kind_name, name, argument, qualifier,
                             static_cast<int>(stats.num_gates));
  if (dump_delays)
    opt_debug(" %s, %.1f lut depth, %.1f average lut depth", line.c_str(), stats.lut_depth, stats.avg_lut_depth);
  else
    opt_debug("%s", line.c_str());

  // Per-step pre-dumps are left out when every step is dumped afterwards. For the step "sweep"
  // with steps_run at 12 the name is the script kind followed by _12_pre_sweep; the number counts
  // executed steps and is not the row index.
  if (dumps_on && !dump_after_each_step && rtl_script_ini_on("rtl_pre_dump_script_step_", name)) {
    std::string dump_name = std::string(kind_name) + "_" + std::to_string(steps_run) + "_pre_" + name;
    rtl_dump_sgate_netlist(m_hierarchy, m_netlist, dump_name.c_str());
  }

  // The && chain stops at the first family that returns true, so at most one handler runs. The
  // control family has to come first because it manages the script's own flow, and it alone
  // receives the indexes and the statistics.
  if (!run_control_step(name, argument, qualifier, index, next_index, stats) &&
      !run_main_step(name, argument, qualifier) && !run_dff_signal_step(name, argument, qualifier) &&
      !run_wysiwyg_step(name) && !run_memory_step(name, argument, qualifier) && !run_dazo_step(name, argument) &&
      !run_state_machine_step(name) && !run_inline_step(name, argument, qualifier)) {
    m_mls->call_named_function(name, argument, qualifier);
  }

  // Evaluated after dispatch, so a step is judged by the state it leaves behind. A go_parallel
  // that sets m_skip_until_stop_parallel is itself logged as inactive and gets no sweep or dump.
  const bool active = !(m_in_flag_block && !m_flag_value) && !m_skip_until_stop_parallel;
  if (active) {
    // Placed before the dumps so that they show the swept netlist. The netlist is prepared first,
    // as in the sweep step, but sweep_if_dirty is used here in place of the unconditional sweep.
    if (m_sweep_after_each_step) {
      m_netlist->prepare_for_use();
      m_netlist->sweep_if_dirty();
    }
    if (dumps_on) {
      if (dump_after_each_step) {
        std::string dump_name = std::string(kind_name) + "_" + std::to_string(steps_run) + "_" + name;
        rtl_dump_sgate_netlist(m_hierarchy, m_netlist, dump_name.c_str());
      } else if (rtl_script_ini_on("rtl_post_dump_script_step_", name)) {
        std::string dump_name = std::string(kind_name) + "_" + std::to_string(steps_run) + "_post_" + name;
        rtl_dump_sgate_netlist(m_hierarchy, m_netlist, dump_name.c_str());
      }
      // This range uses the row index, unlike the dump names above, which carry steps_run. Both
      // ends are inclusive, so 10 and 12 cover rows 10, 11 and 12. A low end of -1 turns it off,
      // and with only the low end set the high end stays -1 and no row matches.
      const int range_lo = cfg_get_int_value("rtl_post_dump_script_step_range_lo", -1);
      const int range_hi = cfg_get_int_value("rtl_post_dump_script_step_range_hi", -1);
      // The range applies only to script kinds whose own switch is on, since the same row index
      // means a different step in each script. This dump comes in addition to one already written
      // above for the same step.
      if (range_lo != -1 && range_lo <= index && index <= range_hi &&
          rtl_script_ini_on("rtl_post_dump_script_", kind_name)) {
        std::string dump_name = std::string("post_") + name;
        rtl_dump_sgate_netlist(m_hierarchy, m_netlist, dump_name.c_str());
      }
    }
  } else {
    opt_debug("  <inactive>");
  }

  // The clock counts whole seconds and was read before the statistics were gathered, so the figure
  // includes statistics and dumps. Steps that start and end within the same second are not
  // reported.
  const long long elapsed = rtl_script_now_seconds() - start_seconds;
  if (elapsed >= 1)
    opt_debug("*** Spent %d seconds in script step %d of %d -%s-%s-%s- ", static_cast<int>(elapsed), index,
              num_steps, name, argument, qualifier);
  return next_index;
}
