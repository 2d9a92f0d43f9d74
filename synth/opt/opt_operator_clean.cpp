// Spring cleaning (the library's bounded fixed-point clean-up), the exit cleanings, the final MUX
// processing for area, the repeated special replacements and XOR flattening.
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "gen_profiler.h"
#include "opt_mux.h"
#include "opt_op_decsel.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "opt_rtl_odc.h"
#include "rtl_dump.h"
#include "sutil_ops.h"

namespace {

// Passes of one spring cleaning, and rounds of its stuck-feedback search.
constexpr int SPRING_LONG_PASSES = 10;
constexpr int SPRING_SHORT_PASSES = 3;
constexpr int SPECIAL_REPLACEMENT_PASSES = 10;
constexpr uint32_t EXIT_MUX_MAX_DATA_WIDTH = 16;

void mega_dump(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist, const char* name) {
  if (cfg_is_on("rtl_mega_dump")) rtl_dump_sgate_netlist(hierarchy, netlist, name);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// XOR flattening
// ---------------------------------------------------------------------------------------------

// The XOR gate absorbs the inputs of every XOR that drives it (the source keeps its other
// fanouts): one new input per input of the source, the first also taking the absorbed input's
// inversion and the source's output inversion; the absorbed input is tied to ground.
bool opt_collapse_xor_fanin(CDB_SGATE_NODE* sgate) {
  OPT_ASSERT(sutil_is_a_xor (sgate));
  if (!sgate->has_fanout()) return false;
  bool absorbed = false;
  for (;;) {
    CDB_SGATE_ITERM* victim = nullptr;
    for (CDB_SGATE_ITERM* iterm : sgate->iterms()) {
      OPT_ASSERT(cdb_is_connected(iterm));
      if (iterm->get_source() && sutil_is_a_xor(iterm->get_source()->get_my_node())) {
        victim = iterm;
        break;
      }
    }
    if (!victim) break;
    CDB_SGATE_OTERM* src = victim->get_source();
    CDB_SGATE_NODE* src_gate = src->get_my_node();
    OPT_ASSERT(src_gate != sgate);
    bool carry = victim->is_inverted() != src->is_inverted();
    // A copy: the source's inputs do not change, but the walk must not see our new ones.
    std::vector<CDB_SGATE_ITERM*> ins(src_gate->iterms().begin(), src_gate->iterms().end());
    for (CDB_SGATE_ITERM* t : ins) {
      CDB_SGATE_ITERM* copy = rtl_insert_comb_fanin(sgate, t);
      if (carry) {
        copy->toggle_inverted();
        carry = false;
      }
    }
    if (carry) opt_add_comb_input(sgate, nullptr, false);  // an XOR of nothing, inverted: 1
    victim->set_gnd();
    absorbed = true;
  }
  return absorbed;
}

int opt_squash_xors(CDB_SGATE_NETLIST* netlist) {
  int collapsed = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    CDB_SGATE_NODE* node = *it++;
    if (sutil_is_a_xor(node) && opt_collapse_xor_fanin(node)) ++collapsed;
  }
  if (collapsed > 0) {
    opt_debug("Collapsed %d XOR gates through fanout.", collapsed);
    netlist->prepare_for_use();
    netlist->sweep();
  }
  return collapsed;
}

// ---------------------------------------------------------------------------------------------
// Spring cleaning
// ---------------------------------------------------------------------------------------------

// The bounded fixed-point clean-up: 10 passes for a long run, else 3, and never past twice the
// gate count at entry. Each pass tries mux select absorption, 2:1 MUX data push-up (unless off),
// comb pairs through 2:1 MUXes, stuck register feedback, duplicate extraction (operators only, or
// operators and comb gates), silly muxes and compares and the heavy sweep (leaving 2:1 MUXes
// alone when data push-up is off), and another pass follows while any of them changed something.
// A local ODC sweep and the AND-OR groups to 2:1 MUXes end the run. Ini rtl_squash_xors flattens
// XOR trees first.
void opt_spring_cleaning(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, bool long_run, bool operators_only,
                         bool data_push_up_off) {
  GEN_PROFILER scope("OPT", "opt_spring_cleaning");
  RTL_ODC odc;
  int passes_left = long_run ? SPRING_LONG_PASSES : SPRING_SHORT_PASSES;
  bool changed = true;
  bool sweep_pending = true;
  if (cfg_is_on("rtl_squash_xors") && opt_squash_xors(netlist) > 0) sweep_pending = false;
  const unsigned entry_gates = netlist->get_gate_count();
  int passes_run = 0;
  while (passes_left > 0 && netlist->get_gate_count() < 2 * entry_gates) {
    --passes_left;
    ++passes_run;
    changed = false;
    if (sweep_pending) {
      netlist->prepare_for_use();
      netlist->sweep();
      sweep_pending = false;
    }
    if (op->m_verbose) opt_debug("Spring cleaning pass %d - %d gates on net", passes_left, netlist->get_gate_count());
    auto reason = [&](const char* line) {
      if (!changed && op->m_verbose) opt_debug("%s", line);
      changed = true;
    };
    if (op->absorb_add_offsets_into_mux_selects(netlist)) {
      changed = true;
      sweep_pending = true;
    }
    if (op->pull_comb_into_mux_selects(netlist)) {
      changed = true;
      sweep_pending = true;
    }
    if (!data_push_up_off && opt_push_up_mux_common_data(netlist) > 0) {
      reason("  will reenter based on 21 data push up");
      sweep_pending = false;
    }
    if (opt_push_comb_pair_through_mux(netlist) > 0) {
      reason("  will reenter based on comb push through 21");
      sweep_pending = true;
    }
    if (opt_remove_stuck_q_feedback(netlist) > 0) {
      reason("  will reenter based on loqfbk");
      sweep_pending = true;
    }
    if (opt_extract_duplicate_gates(op, netlist, operators_only) > 0) {
      reason("  will reenter based on duplicate ext");
      sweep_pending = true;
    }
    if (op->convert_silly_muxes(netlist, false)) {
      changed = true;
      sweep_pending = false;
    }
    if (op->simplify_silly_comparators(netlist) > 0) {
      reason("  will reenter based on silly compares");
      sweep_pending = false;
    }
    if (opt_heavy_sweep(op, netlist, data_push_up_off)) {
      reason("  will reenter based on heavy sweep");
      sweep_pending = false;
      continue;
    }
    if (!changed) break;
  }
  const bool odc_changed = rtl_odc_local_odc_sweep(&odc, netlist);
  const bool groups_changed = opt_convert_and_or_groups_to_21mux(netlist, true);
  if (!odc_changed && !groups_changed && sweep_pending) {
    netlist->prepare_for_use();
    netlist->sweep();
  }
  if (passes_run > 0 && changed && op->m_verbose) opt_debug("WARNING - spring cleaning hit the # passes cap");
}

// ---------------------------------------------------------------------------------------------
// Exit processing
// ---------------------------------------------------------------------------------------------

// Final MUX processing for area: family-aware cracking, break-down of mux operators wider than 16
// data inputs, a spring cleaning, select fan-out balancing, and 4:1 muxes to LUTs (4- or 6-input
// LUTs only) and to sums of products. Ini switches: rtl_no_new_mux_cracker,
// rtl_no_mux_break_cleaning, opt_no_mux_sel_fo_bal, velmora_lib_map_flow, rtl_no_lut_for_mux,
// rtl_mega_dump.
void exit_process_muxes(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy) {
  GEN_PROFILER scope("OPT", "exit_process_muxes");
  if (op->m_verbose) opt_debug("************ Starting exit_process_muxes for AREA ******************");
  if (!cfg_is_on("rtl_no_new_mux_cracker")) {
    op->family_aware_mux_cracking(netlist);
    mega_dump(hierarchy, netlist, "exit_mux_cracked");
  }
  for (uint32_t width = opt_get_max_mux_data_width(netlist); width > EXIT_MUX_MAX_DATA_WIDTH;
       width = opt_get_max_mux_data_width(netlist)) {
    op->break_down_mux_ops(netlist, true, width);
    // A break-down that cannot narrow the widest mux would repeat for ever.
    if (opt_get_max_mux_data_width(netlist) >= width) break;
  }
  op->break_down_mux_ops(netlist, false, 0);
  if (!cfg_is_on("rtl_no_mux_break_cleaning")) opt_spring_cleaning(op, netlist, false, false, false);
  if (!cfg_is_on("opt_no_mux_sel_fo_bal")) {
    mega_dump(hierarchy, netlist, "fanout_balance_pre");
    op->recrack_muxes_for_select_fanout(netlist);
    // The recracking cracks each flattened mux once and leaves its pieces as they come (2:1 or
    // wider mux operators among them); the LUT and sum-of-products steps below take 4:1 muxes
    // only, so the pieces are broken down to 4:1 muxes (2:1 ones to 2:1 MUXes) once more.
    op->break_down_mux_ops(netlist, false, 0);
  }
  if (!cfg_is_on("velmora_lib_map_flow")) {
    if (!cfg_is_on("rtl_no_lut_for_mux")) {
      const unsigned k = CDB_LUTMASK::max_num_inputs;
      if (k == 4 || k == 6) {
        opt_debug_level(3, "RTL speaks %d-LUT and will try using them for 4:1 MUXes", k);
        op->convert_41muxes_to_luts(netlist, k);
      } else {
        opt_debug("Leaving MUXes in gate form due to LUT size = %d", k);
      }
    }
    opt_convert_41muxes_to_sops(netlist);
  }
  if (op->m_verbose) opt_debug("************ Done with exit_process_muxes for AREA ******************");
}

namespace {

// Steps 2 to 6 of the exit cleaning: small adders, selectors, decoders and compares to logic,
// 2:1 MUX triples, shift operators. The MUX dump only for the full exit cleaning.
void exit_premux_steps(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy,
                       bool full) {
  if (!cfg_is_on("rtl_leave_small_adders")) op->convert_silly_adders(netlist);
  op->replace_selectors_with_comb(netlist);
  op->replace_decoders_with_comb(netlist);
  op->implement_compares(netlist, false);
  mega_dump(hierarchy, netlist, "exit_premux");
  opt_merge_21mux_triples(netlist);
  if (full && cfg_is_on("rtl_mux_dump_for_zandor")) opt_dump_muxes(netlist);
  op->recognize_shift_ops(netlist);
  op->replace_shift_ops(netlist);
}

}  // namespace

// The pre-exit clean-up (step exit_cleaning): operators to logic, MUX processing (or, with ini
// synth_leave_mux_ops_for_mls, a mux sweep that leaves mux operators to the host), spring cleaning.
void opt_pre_exit_cleaning(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy) {
  GEN_PROFILER scope("OPT", "opt_pre_exit_cleaning");
  if (cfg_is_on("synth_dump_minimal") || cfg_is_on("rtl_mega_dump"))
    rtl_dump_sgate_netlist(hierarchy, netlist, "pre_exit_cleaning");
  exit_premux_steps(op, netlist, hierarchy, true);
  if (cfg_is_on("synth_leave_mux_ops_for_mls")) {
    opt_debug("Leave mux operators for MLS. Minimize them first");
    op->mux_sweep(netlist);
  } else {
    exit_process_muxes(op, netlist, hierarchy);
  }
  opt_spring_cleaning(op, netlist, false, false, false);
}

// The preliminary exit clean-up (step exit_cleaning_prelim).
void opt_exit_premux(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy) {
  GEN_PROFILER scope("OPT", "opt_exit_premux");
  exit_premux_steps(op, netlist, hierarchy, false);
}

// ---------------------------------------------------------------------------------------------
// Special replacements
// ---------------------------------------------------------------------------------------------

// At most 10 passes of selector-decoder pairs to binary MUXes, constant pushing through adder
// chains, multiplier twins and special adders; a spring cleaning follows every pass that changed
// something. 1 when anything changed.
uint32_t special_replacements(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist) {
  GEN_PROFILER scope("OPT", "special_replacements");
  uint32_t any = 0;
  for (int pass = 0; pass < SPECIAL_REPLACEMENT_PASSES; ++pass) {
    bool changed = rtl_operator_replace_dec_sels(op, netlist) > 0;
    changed = (op->push_constants_through_adder_chains(netlist) != 0) || changed;
    changed = op->merge_mult_twins(netlist) || changed;
    changed = op->convert_special_adders(netlist) || changed;
    if (!changed) return any;
    opt_spring_cleaning(op, netlist, false, false, false);
    any = 1;
  }
  if (op->m_verbose) opt_debug("WARNING - special_replacements hit the pass cap");
  return any;
}
