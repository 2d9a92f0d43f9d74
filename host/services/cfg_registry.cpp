/*
 * Describes the ini switches the program knows and checks a setting against that description. One
 * table lists switches by full name, and a second lists name prefixes whose tail is a step, script
 * or argument name. cfg_check_setting lowers the key, tries the full names, then the prefixes, and
 * lets cfg_value_fits judge the value by the type of the entry it found. Its answer is a text,
 * empty when the setting is good. Nothing here reads or changes the stored settings, and the
 * readers in cfg_ini.cpp do not consult these tables, so types and defaults must be kept in step
 * with the calling code by hand.
 */
#include "cfg_registry.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "cfg_ini.h"

// A row holds the name, the type, the default as text, the place or places that read the switch,
// and what it does. Names must be written in lower case, because cfg_check_setting lowers the key
// it is given and then compares exactly; a row with a capital letter would not be found. The
// default is there for messages and listings: the readers take theirs as an argument, so changing
// it here alone changes no behaviour. A row typed CFG_KEY_TEXT has its value accepted unchecked
// even if the default is a number, as with rtl_mux_cut_depth and its "10".
const std::vector<CFG_KEY_INFO>& cfg_key_registry() {
  // Sorted by name; collected from every literal key passed to cfg_is_on, cfg_get_int_value,
  // cfg_get_value and cfg_has_value in synth/opt and host. A key a pass starts to read belongs
  // here too.
  static const std::vector<CFG_KEY_INFO> keys = {
    {"allow_dff_sel_only", CFG_KEY_BOOL, "true", "opt_op_add_chain", "restructure a MUX-fed increment only when its select is a register"},
    {"bdd_sanity_check", CFG_KEY_BOOL, "false", "opt_bdd", "record the BDDs of a sub-netlist's outputs before a BDD resynthesis and verify them afterwards"},
    {"carve_exclude_plm_arithmetic", CFG_KEY_BOOL, "false", "opt_bdd", "carving leaves out comb cells in arithmetic mode, so they separate subgraphs"},
    {"carve_larger_subgraphs", CFG_KEY_BOOL, "false", "opt_bdd", "carving joins subgraphs across a non-comb driver with few fanouts"},
    {"carve_larger_subgraphs_max_fanout", CFG_KEY_TEXT, "50", "opt_bdd", "with carve_larger_subgraphs, the most fanouts a driver may have to join subgraphs"},
    {"check_feeding_node", CFG_KEY_BOOL, "true", "opt_op_add_chain", "with allow_dff_sel_only, also accept a select that is not a register when the MUX feeds the adder"},
    {"dazo_delay_choices_for_high_speed_regs", CFG_KEY_BOOL, "false", "opt_msgs", "DAZO choices weigh delay for high-speed registers (read once at load)"},
    {"dazo_mux_disable_extract_shifters", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step dazo_mux_extract_shifters (shifters out of MUX buses)"},
    {"dazo_mux_disable_merge_adders", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step dazo_mux_merge_adders"},
    {"dazo_mux_disable_resynthesize_buses", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step dazo_mux_resynthesize_buses"},
    {"dazo_mux_dump_buses", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "the step dazo_mux_dump_buses writes the MUX buses it finds to its file"},
    {"dazo_stats_late_rtl", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "the step dazo_stats_late_rtl runs the late DAZO statistics"},
    {"debug_msg", CFG_KEY_BOOL, "false", "opt_rtl_script_greeting", "print the greeting line of the debug log (also opt_debug_msg)"},
    {"enforce_timing_analysis", CFG_KEY_BOOL, "false", "sutil_timing", "the timing service always runs its analysis"},
    {"fast_rtl_script", CFG_KEY_BOOL, "false", "opt_root", "run the FAST script, as the fast synthesis effort does"},
    {"ftm_carve", CFG_KEY_BOOL, "false", "opt_bdd_remap", "the BDD cone export carves the netlist into comb subgraphs (dump carve_dump.txt)"},
    {"ftm_kestrin", CFG_KEY_BOOL, "false", "opt_other_subnet", "subnet LUT mapping uses the kestrin mapper"},
    {"ftm_subnet", CFG_KEY_BOOL, "false", "opt_bdd_remap", "with ftm_carve, the BDD cone export remaps every subgraph (dump subnet_dump.txt)"},
    {"ftm_subnet_debug", CFG_KEY_BOOL, "false", "opt_other_subnet", "sub-netlists log their cutting and stitching"},
    {"kestrin_iterative_improvement", CFG_KEY_BOOL, "false", "opt_other_subnet", "the kestrin subnet mapping improves its result iteratively"},
    {"llis_dump_netlist", CFG_KEY_BOOL, "false", "opt_root", "dump the netlist in a rapid-recompile run"},
    {"map_ls_shotgun_subs", CFG_KEY_BOOL, "false", "opt_other_subnet", "subnet LUT mapping tries shotgun substitutions"},
    {"mux_patch", CFG_KEY_BOOL, "false", "opt_root", "run the MUX patch before the standard script"},
    {"no_add_ops", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "the adder steps turn every ADD operator into logic"},
    {"no_wendals_special", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step minimize_ternary_wys (ternary adder extensions)"},
    {"opt_31_no_sclr", CFG_KEY_BOOL, "false", "opt_carry", "3:1 MUX register buses are packed without their synchronous clear"},
    {"opt_53bal_dump", CFG_KEY_BOOL, "false", "opt_bdd_balance", "the 53-balance pass writes its trials to 53bal.txt"},
    {"opt_6lutmux_agro", CFG_KEY_BOOL, "false", "opt_op_mux_lut", "a constant 64:1 mux becomes 6-LUTs more eagerly"},
    {"opt_7lut_mux", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "the step 7lut_prio_muxes builds priority MUXes of seven-input LUTs"},
    {"opt_absorb_input_logic", CFG_KEY_BOOL, "true", "opt_op_add_balance_tree", "adder balancing packs no addition whose adder can absorb its input logic into the carry cells"},
    {"opt_activity", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "after state-machine processing, dump the netlist and estimate signal activity"},
    {"opt_adder_balancing_dump_msg", CFG_KEY_BOOL, "false", "opt_op_add_balance_tree", "adder balancing writes per-head debug lines (head, operand lists, each addition)"},
    {"opt_adder_balancing_dump_netlist", CFG_KEY_BOOL, "false", "opt_op_add_balance_tree", "adder balancing dumps the netlist before and after restructuring and after building ternary chains"},
    {"opt_allow_all_size_cuts", CFG_KEY_BOOL, "false", "opt_op_decsel_fed", "decoder insertion for a selector may look for a cut as large as the base size plus two, even above the width minus two"},
    {"opt_allow_dazo_retry", CFG_KEY_BOOL, "false", "opt_rtl_script_control", "the script condition if_run_dazo_retry may hold (a second DAZO try)"},
    {"opt_area_estimate", CFG_KEY_BOOL, "false", "opt_root, opt_rtl_script_dispatch", "estimate the area after the standard, revisit and final rounds"},
    {"opt_big_mux_dont_limit", CFG_KEY_BOOL, "false", "opt_op_mux_unmap", "wide-mux unmapping keeps building 2:1 MUX trees however much the netlist grows"},
    {"opt_big_mux_select_size", CFG_KEY_TEXT, "6", "opt_op_mux_unmap", "wide-mux unmapping turns muxes with at least this many selects into 2:1 MUX trees (read once per process)"},
    {"opt_binary_dump", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "write the netlist to netlist.dat before the bus resynthesis"},
    {"opt_check_almost_wys_only", CFG_KEY_BOOL, "true", "opt_root", "a netlist of almost only cells may take the WYSIWYG script (not with state machines)"},
    {"opt_choice_gates", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "the steps offer_choices and decide_choices build and settle choice gates"},
    {"opt_chunk", CFG_KEY_BOOL, "false", "opt_root", "split the netlist by hierarchy into chunks before the standard script"},
    {"opt_coco_wrapper", CFG_KEY_BOOL, "false", "opt_rtl_script", "the standard script first logs its guess of module instances"},
    {"opt_compare_experiment", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "the step range_compares merges compares that feed a two-input AND"},
    {"opt_create_buses", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "the step create_buses may build bus operators (see opt_create_buses_<arg>)"},
    {"opt_dazo_choice_always_pick_dazo", CFG_KEY_BOOL, "false", "opt_msgs", "a DAZO choice always takes the DAZO side (read once at load)"},
    {"opt_dazo_choice_balanced", CFG_KEY_BOOL, "false", "opt_msgs", "DAZO choices are balanced between area and delay (read once at load)"},
    {"opt_dazo_choice_mls_delay", CFG_KEY_BOOL, "false", "opt_msgs", "DAZO choices use the multi-level synthesis delay (read once at load)"},
    {"opt_dazo_force_choice", CFG_KEY_BOOL, "false", "opt_msgs", "force the DAZO choice (read once at load)"},
    {"opt_debug_msg", CFG_KEY_BOOL, "false", "opt_rtl_script_greeting", "print the greeting line of the debug log (also debug_msg)"},
    {"opt_dec_reorder", CFG_KEY_BOOL, "true", "opt_op_decsel_decoder", "reorder decoder inputs before a decoder becomes LUTs"},
    {"opt_dec_reorder_sanity_check", CFG_KEY_BOOL, "false", "opt_op_decsel_decoder", "check each reordered decoder against the original"},
    {"opt_dec_sel_print_too_much", CFG_KEY_BOOL, "false", "opt_op_decsel_fed", "the selector recognition passes print every select line truth table"},
    {"opt_dec_sel_skip_extract_head_mux", CFG_KEY_BOOL, "false", "opt_op_decsel_fed", "decoder insertion for a selector builds no head 2:1 MUXes"},
    {"opt_decsel_extra_verbose", CFG_KEY_BOOL, "false", "opt_op_decsel_recog", "decoder recognition prints every merged and absorbed gate"},
    {"opt_disable_aggressive_adder_balancing", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step aggressive_adder_balancing"},
    {"opt_disable_handle_directional_buffers", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step handle_directional_buffers"},
    {"opt_disable_improve_adder_buses", CFG_KEY_BOOL, "false", "opt_op_add_balance_tree", "adder balancing skips the adder bus repair it runs first"},
    {"opt_disable_reduce_operands", CFG_KEY_BOOL, "false", "opt_op_add_balance_tree", "adder balancing skips the operand reduction (merging, cancelling, constant folding)"},
    {"opt_disable_wysiwyging", CFG_KEY_BOOL, "false", "opt_op_add_balance_tree", "adder balancing packs no three-input additions and builds no ternary chains"},
    {"opt_disable_zr7", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip compare-select recognition and the three-input carry work"},
    {"opt_discard_small_adder_heads", CFG_KEY_BOOL, "true", "opt_op_add_balance_tree", "adder balancing takes no adder with fewer than 5 real inputs as a head"},
    {"opt_discard_small_adders", CFG_KEY_BOOL, "true", "opt_op_add_balance_tree", "adder balancing packs no addition whose adder has fewer real inputs than rtl_add_enough_inputs_for_wys"},
    {"opt_discard_wide_adders", CFG_KEY_BOOL, "false", "opt_op_add_balance_tree", "adder balancing packs no addition whose required width exceeds rtl_add_enough_inputs_for_wys"},
    {"opt_dont_convert_plm_wys_lcell", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "keep the family's carry cells in the step convert_plm_wys_lcell"},
    {"opt_dont_convert_tristates_to_logic", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step dazo_mux_convert_tristates_to_logic"},
    {"opt_dont_create_carry_chains", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "build no carry chains: adders become logic, carry and MAJ3 steps are skipped"},
    {"opt_dont_pull_out_qfbk", CFG_KEY_BOOL, "false", "opt_operator_decsel", "encourage_muxing does not extract register feedback from muxes"},
    {"opt_dont_use_mac", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "the step infer_macs infers no multiply-accumulates"},
    {"opt_dump_operators", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "log the operators before the bus resynthesis"},
    {"opt_early_luts", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "the step early_luts packs logic into LUTs early (carry-chain families)"},
    {"opt_enable_80252_bus_repair", CFG_KEY_BOOL, "true", "opt_op_add_bus", "the adder bus repair also widens adders whose inverted carry is copied into the next operand (read once per process)"},
    {"opt_fsyn_debug_level", CFG_KEY_INT, "0", "opt_msgs", "debug level of the functional resynthesis (read once at load)"},
    {"opt_garbage_collect_names", CFG_KEY_BOOL, "false", "opt_root", "the standard round first collects the unused names"},
    {"opt_handle_xor", CFG_KEY_BOOL, "true", "opt_rtl_script_dispatch", "the step xor factors XOR trees"},
    {"opt_handle_xor_sgh", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "the step xor_sgh factors XOR trees in single-hierarchy mode"},
    {"opt_keep_bus_fixing_local", CFG_KEY_BOOL, "false", "opt_op_add_bus", "the adder bus repair leaves a destination adder alone when its other operand is an adder bus too"},
    {"opt_later_smp", CFG_KEY_BOOL, "false", "opt_rtl_script_control", "the script condition if_early_smp fails (state machines are processed later)"},
    {"opt_min_stick_length", CFG_KEY_TEXT, "3", "opt_op_decsel_sticks", "the fewest data inputs of a MUX or OR stick that the one-hot search looks at and replaces"},
    {"opt_mux_more_debugging", CFG_KEY_BOOL, "false", "opt_op_mux_sweep", "with rtl_verbose, the mux sweep traces every rule it tries"},
    {"opt_new_ram_flow_script", CFG_KEY_BOOL, "true", "opt_rtl_script_control", "the script takes the new RAM-inference branch"},
    {"opt_new_ram_inference_flow", CFG_KEY_BOOL, "true", "opt_rtl_script_control", "with opt_new_ram_flow_script, take the resource-aware RAM branch"},
    {"opt_no_31_mux", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step sload_31_muxes (3:1 MUXes into carry chains)"},
    {"opt_no_check_p7_dests", CFG_KEY_BOOL, "false", "opt_mux_lut7", "7lut_prio_muxes also packs a chain whose head feeds only one 2:1 MUX or pellmar logic cell"},
    {"opt_no_compsel", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip compare-select recognition (step recognize_compsels)"},
    {"opt_no_dazo", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip every DAZO step (bus resynthesis, shifters, adder merging, tristates)"},
    {"opt_no_dff_signals", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step infer_dff_signals (register enables, clears and loads)"},
    {"opt_no_eat_mcnc", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step eat_mcnc"},
    {"opt_no_fancy_mac", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "the step infer_macs infers no multiply-accumulates"},
    {"opt_no_find_sld_sclr", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step recog_dff_sld_sclr (synchronous loads and clears)"},
    {"opt_no_func_math", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step functional_math"},
    {"opt_no_heavy_sweep_states", CFG_KEY_BOOL, "false", "opt_operator_sweep", "the heavy sweep leaves state-machine registers alone"},
    {"opt_no_infer_addsubs", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step infer_addsubs (adder-subtractors)"},
    {"opt_no_infer_ram", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "infer no RAMs"},
    {"opt_no_infer_rom", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "infer no ROMs"},
    {"opt_no_infer_shift", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "infer no shift registers"},
    {"opt_no_maj3", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step extract_maj3 (majority gates)"},
    {"opt_no_mux_sel_fo_bal", CFG_KEY_BOOL, "false", "opt_operator_clean", "skip the fanout balancing of MUX selects in the exit cleaning"},
    {"opt_no_preclean", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step sweep_nasty_operators (folding stuck operators)"},
    {"opt_no_reg_mash", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the register masher"},
    {"opt_no_retime_for_rom", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "ROM inference does not first push registers into constant MUXes"},
    {"opt_no_tbl_resynth", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step tbl_based_resynth"},
    {"opt_no_wys_carry", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step wysiwyg_carry (carry chains of cells)"},
    {"opt_no_xor", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step extract_xors"},
    {"opt_plm_81_557", CFG_KEY_BOOL, "false", "opt_op_mux_crack", "an 8:1 mux with eleven real inputs becomes three cells instead of two (pellmar)"},
    {"opt_plm_no_ab_bit", CFG_KEY_BOOL, "false", "opt_plm_carry_ternary", "adders whose least significant inputs are both VCC are not made ternary chains"},
    {"opt_plm_sec_check_hs_regs_sclr_ena", CFG_KEY_BOOL, "false", "opt_plm_carry_secs", "bins working like clock enables are also refused for high-speed registers"},
    {"opt_plm_sec_no_adders", CFG_KEY_BOOL, "false", "opt_plm_carry_secs", "skip the phase of bins behind whole adders"},
    {"opt_plm_sec_no_both", CFG_KEY_BOOL, "false", "opt_plm_carry_secs", "skip the phase of bins with both synchronous load and clear"},
    {"opt_plm_sec_no_gen", CFG_KEY_BOOL, "false", "opt_plm_carry_secs", "skip the phase of general bins"},
    {"opt_plm_sec_no_sclr", CFG_KEY_BOOL, "false", "opt_plm_carry_secs", "skip the phase of pure synchronous-clear bins"},
    {"opt_pre_maximize", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "test aid: shuffle and bloat the netlist before the bus resynthesis"},
    {"opt_protect_clock", CFG_KEY_BOOL, "true", "opt_rtl_script_dispatch", "the step protect_clock runs clock-network synthesis"},
    {"opt_pscreen", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "the step power_screening finds screened operators"},
    {"opt_ram_make_resource_aware_decision", CFG_KEY_BOOL, "true", "opt_rtl_script_dispatch", "choose the RAM candidates to infer by the resources they use"},
    {"opt_remove_buses_post_rtl", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "with opt_create_buses, the step remove_buses removes the bus operators"},
    {"opt_rtl_always_skip_if_huge", CFG_KEY_BOOL, "false", "opt_rtl_script_control", "the script condition if_design_not_huge always fails"},
    {"opt_rtl_ignore_skip_if_huge", CFG_KEY_BOOL, "false", "opt_rtl_script_control", "the script condition if_design_not_huge holds however large the netlist"},
    {"opt_rtl_run_full_subnet_script", CFG_KEY_BOOL, "false", "opt_rtl_script_masher", "the full-subnet script runs the standard script rather than the fast one"},
    {"opt_run_early_infer_dsp", CFG_KEY_BOOL, "true", "opt_rtl_script_dispatch", "the step infer_dsp with argument early runs"},
    {"opt_scan_chain", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "the step scan_chain strips synchronous loads and clears from registers"},
    {"opt_sec_adder_width", CFG_KEY_INT, "4", "opt_plm_carry_secs", "minimum adder length of the adder phase of synchronous load and clear bins"},
    {"opt_sec_sclr_ff_count", CFG_KEY_INT, "40", "opt_plm_carry_secs", "minimum register count of a pure synchronous-clear bin"},
    {"opt_sec_sload_ff_count", CFG_KEY_INT, "200", "opt_plm_carry_secs", "minimum register count of a general synchronous load and clear bin"},
    {"opt_sec_sload_sclr_ff_count", CFG_KEY_INT, "40", "opt_plm_carry_secs", "minimum register count of a bin with both synchronous load and clear"},
    {"opt_second_rom_inference_step", CFG_KEY_BOOL, "false", "opt_rtl_script_control", "in the old RAM flow, run a second ROM inference"},
    {"opt_sel_old_style", CFG_KEY_BOOL, "false", "opt_op_decsel", "selectors become logic the old way"},
    {"opt_sel_optimize_area", CFG_KEY_BOOL, "false", "opt_op_decsel", "selectors become logic for area"},
    {"opt_several_decomps", CFG_KEY_BOOL, "false", "opt_bdd_balance", "the 53-balance pass also tries random multi-level decompositions"},
    {"opt_shift_allow_shrink", CFG_KEY_BOOL, "true", "opt_op_shift", "shift lowering takes select lines that do not matter off each new mux at once"},
    {"opt_shifters_faster_dupe_extract", CFG_KEY_BOOL, "true", "opt_op_shift", "shift lowering merges duplicate muxes through their sources rather than by comparing every pair"},
    {"opt_skip_dazo_choice_fbks", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step fix_dazo_choice_fbks"},
    {"opt_skip_unskew_plm_chains", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step unskew_plm_chains"},
    {"opt_small_mux_for_sel", CFG_KEY_BOOL, "false", "opt_op_decsel", "selectors become small MUXes"},
    {"opt_smt_bus_before_rtl", CFG_KEY_BOOL, "false", "opt_rtl_script", "the standard round first reports the netlist's buses to pre_rtl.rpt"},
    {"opt_soml_allow_dagmap", CFG_KEY_BOOL, "false", "opt_bdd_balance", "the 53-balance pass tries a DAG mapping for critical and speed subgraphs"},
    {"opt_soml_disable_dagmap", CFG_KEY_BOOL, "false", "opt_bdd_balance", "the 53-balance pass tries no DAG mapping for other subgraphs"},
    {"opt_soml_dump_more", CFG_KEY_BOOL, "false", "opt_bdd_balance", "the 53-balance pass logs every trial"},
    {"opt_soml_ignore_synth_critical_clock", CFG_KEY_BOOL, "false", "opt_bdd_balance", "the 53-balance pass leaves the critical-clock terminals out of its critical set"},
    {"opt_soml_lsmap", CFG_KEY_BOOL, "false", "opt_bdd_balance", "the 53-balance mappings use the local search for every target"},
    {"opt_soml_no_lsmap", CFG_KEY_BOOL, "false", "opt_bdd_balance", "the balanced 53-balance mappings use no local search"},
    {"opt_soml_remove_dups", CFG_KEY_BOOL, "false", "opt_bdd_balance", "the 53-balance pass merges duplicate gates of a subgraph before mapping it"},
    {"opt_soml_use_timing_info", CFG_KEY_BOOL, "false", "opt_bdd_balance", "the 53-balance pass runs timing analysis and maps subgraphs of critical terminals for speed"},
    {"opt_sop_mux_only", CFG_KEY_BOOL, "false", "opt_op_mux_crack", "family-aware cracking first turns every mux into sums of products"},
    {"opt_subnet_lutmap_bal_speed", CFG_KEY_BOOL, "false", "opt_other_subnet", "subnet LUT mapping balances for speed"},
    {"opt_subnet_lutmap_speed_area", CFG_KEY_BOOL, "false", "opt_other_subnet", "subnet LUT mapping trades area for speed"},
    {"opt_subnet_lutmap_verbose", CFG_KEY_BOOL, "false", "opt_other_subnet", "subnet LUT mapping logs what it does"},
    {"opt_tarn_bdd_debug", CFG_KEY_BOOL, "false", "opt_bdd_tarn", "the four-input LUT cone pass writes its cones to tarn_bdd_dump.txt"},
    {"opt_tds_dazo_create_high_speed_regs", CFG_KEY_BOOL, "false", "opt_msgs", "timing-driven DAZO creates high-speed registers (read once at load)"},
    {"opt_tds_dazo_relaxed_slacks", CFG_KEY_BOOL, "false", "opt_msgs", "timing-driven DAZO uses relaxed slacks (read once at load)"},
    {"opt_tight_decoder_rules", CFG_KEY_BOOL, "false", "opt_op_decsel_recog", "decoder recognition keeps the full output and per-polarity fanout thresholds above 6 inputs"},
    {"opt_tight_selector_rules", CFG_KEY_BOOL, "false", "opt_op_decsel_sticks", "a decoder MUX stick must cover more than half the decoder outputs however wide the decoder (no cap at 50)"},
    {"opt_tighter_cut_sizes", CFG_KEY_BOOL, "false", "opt_op_decsel_fed", "decoder insertion for a selector looks for the base cut size, not the base plus two"},
    {"opt_try_single_lut_adder", CFG_KEY_BOOL, "false", "opt_op_add_lower", "an adder becoming logic is first tried as a single LUT"},
    {"opt_unmap_mults", CFG_KEY_BOOL, "false", "opt_rtl_script_control", "the script condition if_unmap_mults holds (multipliers are unmapped)"},
    {"opt_use_old_infer_dsp", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "use the old DSP inference: the step infer_macs instead of infer_dsp"},
    {"pellmar_carry_no_a", CFG_KEY_BOOL, "false", "opt_carry", "two-bit cells absorb no logic into their A inputs"},
    {"pellmar_carry_no_b", CFG_KEY_BOOL, "false", "opt_carry", "two-bit cells absorb no logic into their B inputs"},
    {"pellmar_use_4lut", CFG_KEY_BOOL, "false", "opt_root", "with use_pellmar, resynthesise with four-input LUTs"},
    {"pellmar_use_5lut", CFG_KEY_BOOL, "false", "opt_root", "with use_pellmar, resynthesise with five-input LUTs"},
    {"q6_unmap_func", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "the families 14 and 15 unmap their cells for functional simulation"},
    {"rapid_recompile", CFG_KEY_BOOL, "false", "sutil_fib_manager", "build the sub-netlist for a rapid recompile"},
    {"rtl_21mux_thru_fanout", CFG_KEY_BOOL, "false", "opt_mux_triples", "2:1 MUX triples may clone child MUXes that have other readers"},
    {"rtl_add_enough_inputs_for_wys", CFG_KEY_TEXT, "", "opt_op_add_lower", "adders with fewer inputs than this become logic (default: LUT size + 1)"},
    {"rtl_allow_add_for_compare", CFG_KEY_BOOL, "false", "opt_op_comp", "comparators on pellmar families may become adders"},
    {"rtl_allow_dumps", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "allow the netlist dumps of the dump switches"},
    {"rtl_barrel_no_21", CFG_KEY_BOOL, "false", "opt_op_shift", "shift lowering on a family with a record builds 4:1 mux blocks as well as 2:1 MUXes"},
    {"rtl_carry_lut_data_can_be_const", CFG_KEY_BOOL, "false", "opt_carry", "a 3:1 MUX bus may have a constant LUT data input"},
    {"rtl_carry_no_comb_absorb", CFG_KEY_BOOL, "false", "opt_carry, opt_carry_util", "no gate is absorbed into an arithmetic cell beside a constant operand"},
    {"rtl_carry_sdata_can_be_const", CFG_KEY_BOOL, "false", "opt_carry", "a 3:1 MUX bus may have a constant synchronous-load data input"},
    {"rtl_disable_counter_recognition", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step infer_counters"},
    {"rtl_dont_expand_decoders", CFG_KEY_BOOL, "false", "opt_operator_decsel", "decoder and selector recognition skips decoder expansion"},
    {"rtl_dont_recognize_barrels", CFG_KEY_BOOL, "false", "opt_op_shift", "skip the recognition of rotators written as groups of N:1 muxes"},
    {"rtl_dont_use_odc", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step odc (observability don't-cares)"},
    {"rtl_dump_after_each_step", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "with dumps allowed, dump the netlist after every step"},
    {"rtl_dump_delays", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "the debug line of each step gives the LUT depth and the average depth"},
    {"rtl_dump_detailed_stats", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "the debug line of each step gives the counts by kind of gate"},
    {"rtl_extra_effort_decsel_rec", CFG_KEY_BOOL, "false", "opt_operator_decsel", "decoder and selector recognition always runs its extra-effort passes"},
    {"rtl_faster_masher", CFG_KEY_BOOL, "false", "opt_rtl_script_masher", "the register masher takes its faster road"},
    {"rtl_find_constant_muxes", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "the step find_constant_muxes builds constant MUXes"},
    {"rtl_force_4lut_4to1_mux", CFG_KEY_BOOL, "false", "opt_op_mux_lut", "a 4:1 mux becomes a pair of 4-LUTs even where a 6-LUT fits"},
    {"rtl_force_adder_for_compsel", CFG_KEY_BOOL, "false", "opt_carry_compsel", "compare-selects become adders on families with viterbi-mode cells too"},
    {"rtl_force_generic_decoder", CFG_KEY_BOOL, "false", "opt_op_decsel_decoder", "decoders always become the generic logic"},
    {"rtl_force_wys_compsel", CFG_KEY_BOOL, "false", "opt_carry_compsel", "compare-selects are converted on every family"},
    {"rtl_ignore_user_ce", CFG_KEY_BOOL, "false", "opt_msgs", "ignore clock enables the user wrote (read once at load)"},
    {"rtl_leave_small_adders", CFG_KEY_BOOL, "false", "opt_operator_clean", "the exit cleaning leaves small adders as operators"},
    {"rtl_masher_dont_check_size", CFG_KEY_BOOL, "false", "opt_rtl_script_masher", "the register masher runs on netlists above its size limit too"},
    {"rtl_masher_verbose", CFG_KEY_BOOL, "false", "opt_rtl_script_masher", "the register masher logs each merge"},
    {"rtl_mega_dump", CFG_KEY_BOOL, "false", "opt_carry, opt_operator_clean, opt_plm_carry, opt_root, opt_rtl_script_dispatch", "dump the netlist at many points of the rounds"},
    {"rtl_mux_cut_depth", CFG_KEY_TEXT, "10", "opt_op_decsel_onehot", "depth of the min cut of the selector searches (default 10, 100 under mux_patch)"},
    {"rtl_mux_dump_for_zandor", CFG_KEY_BOOL, "false", "opt_operator_clean", "the exit cleaning logs the MUXes"},
    {"rtl_net_stats", CFG_KEY_BOOL, "false", "opt_rtl_script_control, opt_rtl_script_dispatch", "the step stats reports always, and each step's debug line gives the counts by kind"},
    {"rtl_no_21_mux_absorb", CFG_KEY_BOOL, "false", "opt_op_mux_merge", "mux merging absorbs no 2:1 MUX that chooses between a mux and one of its data signals"},
    {"rtl_no_2data_mux_to_lut", CFG_KEY_BOOL, "false", "opt_op_mux_sweep", "the mux sweep keeps two-data muxes rather than making them LUTs"},
    {"rtl_no_adder_for_compsel", CFG_KEY_BOOL, "false", "opt_carry_compsel", "compare-selects become cell chains rather than adders"},
    {"rtl_no_chain_compares", CFG_KEY_BOOL, "false", "opt_op_comp", "comparators are not lowered to chains of logic cells"},
    {"rtl_no_lut_for_mux", CFG_KEY_BOOL, "false", "opt_operator_clean", "the exit cleaning does not turn small MUXes into LUTs"},
    {"rtl_no_mux_break_cleaning", CFG_KEY_BOOL, "false", "opt_operator_clean", "no cleaning after MUX operators are broken down"},
    {"rtl_no_new_mux_cracker", CFG_KEY_BOOL, "false", "opt_operator_clean", "skip the family-aware MUX cracking for area"},
    {"rtl_no_plm_carry", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "the carry-chain step turns every adder into logic"},
    {"rtl_no_pwrup_default_correction", CFG_KEY_BOOL, "false", "opt_root", "leave register power-up defaults as they are"},
    {"rtl_no_pwrup_fix", CFG_KEY_BOOL, "false", "opt_root", "skip the power-up fix of registers"},
    {"rtl_no_shift_mins", CFG_KEY_BOOL, "false", "opt_op_shift", "skip the minimisation of shift operators"},
    {"rtl_no_single_fo_add", CFG_KEY_BOOL, "false", "opt_op_add_lower", "turn off the single-fanout rule of adders becoming logic"},
    {"rtl_no_special_21_mux_to_comb", CFG_KEY_BOOL, "false", "opt_op_mux_sweep", "the mux sweep keeps its special 2:1 mux forms rather than making them gates"},
    {"rtl_no_super_dupe_reg", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step super_dupe (duplicate registers)"},
    {"rtl_no_wys_carry", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip compare-select recognition (cell carry chains)"},
    {"rtl_no_wys_compsel", CFG_KEY_BOOL, "false", "opt_carry_compsel", "compare-selects are not converted on the one-bit and pellmar families"},
    {"rtl_no_xlat_csum", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step csum_translation"},
    {"rtl_or_stick_decsel_rec", CFG_KEY_BOOL, "false", "opt_operator_decsel", "extra-effort recognition also turns OR sticks into selectors"},
    {"rtl_plm_absorb_info", CFG_KEY_BOOL, "false", "opt_plm_carry_absorb", "trace the input absorption of pellmar adder cells"},
    {"rtl_plm_dont_work_secs", CFG_KEY_BOOL, "false", "opt_plm_carry", "the pellmar carry passes skip the synchronous load and clear work"},
    {"rtl_plm_dont_work_x3", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "the carry-chain passes leave three-input carry work alone"},
    {"rtl_plm_no_absorb_input_side", CFG_KEY_BOOL, "false", "opt_plm_carry", "pellmar adder cells keep plain masks: no input logic is folded into them"},
    {"rtl_post_dump_script_step_range_hi", CFG_KEY_INT, "-1", "opt_rtl_script_dispatch", "last step index of the range dumps (see rtl_post_dump_script_<kind>)"},
    {"rtl_post_dump_script_step_range_lo", CFG_KEY_INT, "-1", "opt_rtl_script_dispatch", "first step index of the range dumps; -1 turns them off"},
    {"rtl_report_steps", CFG_KEY_BOOL, "false", "opt_rtl_script", "write the steps of each script run to <kind>.script in the working folder"},
    {"rtl_script_array", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the ARRAY kind (a file in place of the canned script)"},
    {"rtl_script_fast", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the FAST kind (a file in place of the canned script)"},
    {"rtl_script_faster", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the FASTER kind (a file in place of the canned script)"},
    {"rtl_script_final_pass", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the FINAL_PASS kind (a file in place of the canned script)"},
    {"rtl_script_func_sim", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the FUNC_SIM kind (a file in place of the canned script)"},
    {"rtl_script_mimic_old", CFG_KEY_BOOL, "false", "opt_rtl_script", "the standard round runs the FASTER script"},
    {"rtl_script_minimal", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the MINIMAL kind (a file in place of the canned script)"},
    {"rtl_script_modified", CFG_KEY_TEXT, "", "opt_rtl_script", "with a script file, run a copy written here with two rows swapped (debug aid)"},
    {"rtl_script_mux_conversion", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the MUX_CONVERSION kind (a file in place of the canned script)"},
    {"rtl_script_parallel", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the PARALLEL kind (a file in place of the canned script)"},
    {"rtl_script_pterm", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the PTERM kind (a file in place of the canned script)"},
    {"rtl_script_revisit_pass", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the REVISIT_PASS kind (a file in place of the canned script)"},
    {"rtl_script_single_hier", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the SINGLE_HIER kind (a file in place of the canned script)"},
    {"rtl_script_single_hier_simgen", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the SINGLE_HIER_SIMGEN kind (a file in place of the canned script)"},
    {"rtl_script_standard", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the STANDARD kind (a file in place of the canned script)"},
    {"rtl_script_strip_logic", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the STRIP_LOGIC kind (a file in place of the canned script)"},
    {"rtl_script_wysiwyg", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the WYSIWYG kind (a file in place of the canned script)"},
    {"rtl_script_wysiwyg_plus", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the WYSIWYG_PLUS kind (a file in place of the canned script)"},
    {"rtl_script_wysiwyg_plus_subnet", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the WYSIWYG_PLUS_SUBNET kind (a file in place of the canned script)"},
    {"rtl_sel_cut_width", CFG_KEY_TEXT, "16", "opt_op_decsel_onehot", "largest min cut of the one-hot stick search (above 0)"},
    {"rtl_select_limit_search", CFG_KEY_BOOL, "false", "opt_op_decsel_onehot", "the one-hot stick search restarts its window at the conflicting line (runs never overlap)"},
    {"rtl_skip_decsel_rec", CFG_KEY_BOOL, "false", "opt_operator_decsel", "recognize_decs_and_sels recognises nothing"},
    {"rtl_skip_extra_effort_decsel_rec", CFG_KEY_BOOL, "false", "opt_operator_decsel", "extra_effort of recognize_decs_and_sels does not turn on the extra recognition passes"},
    {"rtl_sometimes_skip_masher", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the register-masher steps with argument skip_sometimes"},
    {"rtl_squash_xors", CFG_KEY_BOOL, "false", "opt_operator_clean", "the exit cleaning first squashes XOR trees"},
    {"rtl_use_minimalist_mode", CFG_KEY_BOOL, "false", "opt_root", "run the MINIMAL script instead of the family's"},
    {"rtl_use_standard_mode", CFG_KEY_BOOL, "false", "opt_root", "run the standard script even on families with another"},
    {"rtl_use_super_standard", CFG_KEY_BOOL, "false", "opt_rtl_script", "newer families run the STANDARD script instead of PARALLEL"},
    {"rtl_use_table_cache", CFG_KEY_BOOL, "false", "opt_op_decsel_onehot", "the one-hot stick search shares select truth tables among the sticks of one pass run"},
    {"rtl_verbose", CFG_KEY_BOOL, "false", "opt_msgs", "more debug lines from the passes (read once at load)"},
    {"rtl_waive_dff_ring", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "skip the step dff_ring (finding register rings)"},
    {"smt_lut_max_inputs", CFG_KEY_INT, "6", "opt_plm_carry", "LUT size the pellmar carry mapper expects; the process-wide LUT size must equal it"},
    {"stamp_delete_inside", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "with stamp_flexible_prototype, delete the duplicates inside stamps"},
    {"stamp_flexible_prototype", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "the stamp steps run (print, constants, duplicates)"},
    {"stamp_just_buses_no_bound", CFG_KEY_BOOL, "true", "opt_rtl_script_dispatch", "after deleting stamp duplicates, also remove the partition boundary"},
    {"stamp_remove_common_constants", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "with stamp_flexible_prototype, propagate constants common to stamps"},
    {"synth_analyze_state_machines", CFG_KEY_BOOL, "false", "opt_rtl_script_control", "the step state_machine_stats reports how states feed the logic"},
    {"synth_dump_minimal", CFG_KEY_BOOL, "false", "opt_operator_clean, opt_root", "dump the netlist at a few key points (before the exit cleaning)"},
    {"synth_faster", CFG_KEY_BOOL, "false", "opt_rtl_script, opt_rtl_script_dispatch", "the standard round runs the FASTER script and skips the step odc"},
    {"synth_leave_mux_ops_for_mls", CFG_KEY_BOOL, "false", "opt_operator_clean", "leave MUX operators for multi-level synthesis (minimised first)"},
    {"synth_strip_logic", CFG_KEY_BOOL, "false", "opt_root", "run the STRIP_LOGIC script"},
    {"synthesis_extra_effort", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", "the register masher runs with extra effort"},
    {"timing_driven_synthesis", CFG_KEY_BOOL, "false", "sutil_timing", "the timing service may run its analysis"},
    {"use_pellmar", CFG_KEY_BOOL, "false", "opt_root", "the rounds resynthesise logic with the cone resynthesiser (LUT size 6, or pellmar_use_4lut/5lut)"},
    {"velmora_ks_dont_force_true_wys_flow", CFG_KEY_BOOL, "false", "opt_root", "on the second family 45, do not force the true-WYSIWYG flow"},
    {"velmora_lib_map_flow", CFG_KEY_BOOL, "false", "opt_operator_clean", "the exit cleaning leaves MUXes for the library-cell mapping"},
    {"velmora_true_wys_flow", CFG_KEY_BOOL, "false", "opt_root", "run the true-WYSIWYG flow (the round's pass is ignored)"},
    {"wis_debug_lutram_stitching", CFG_KEY_BOOL, "false", "opt_root", "log the nodes before LUTRAM depth stitching"},
    {"zr3_use_full_lutram", CFG_KEY_BOOL, "false", "opt_root", "skip LUTRAM depth stitching (use full LUTRAMs)"},
  };
  // The table is a constant local static, built on the first call and shared by later ones, so
  // callers may keep references to its rows until the program ends.
  return keys;
}

// Covers switches whose full names cannot be listed because the tail is supplied by a script. A
// row holds the prefix, a description of the tail, the type and the meaning; there is no default
// field. Prefixes need lower case for the same reason as the full names. They may overlap:
// "rtl_post_dump_script_step_odc" begins with both the second and the third prefix.
// cfg_check_setting judges by the first one that fits, so a longer prefix belongs before a shorter
// one that it contains, as here.
const std::vector<CFG_KEY_PATTERN>& cfg_key_patterns() {
  static const std::vector<CFG_KEY_PATTERN> patterns = {
      {"rtl_pre_dump_script_step_", "a step name", CFG_KEY_BOOL,
       "dump the netlist before each run of the step (with rtl_allow_dumps)"},
      {"rtl_post_dump_script_step_", "a step name", CFG_KEY_BOOL,
       "dump the netlist after each run of the step (with rtl_allow_dumps)"},
      {"rtl_post_dump_script_", "a script-kind name", CFG_KEY_BOOL,
       "dump after the steps of rtl_post_dump_script_step_range_lo..hi of that script kind"},
      {"opt_create_buses_", "the argument of a create_buses step", CFG_KEY_BOOL,
       "let that create_buses step run"},
  };
  // Shared in the same way as the registry: one constant table, returned by reference.
  return patterns;
}

// Gives the short word for a type, for use in text shown to people. The results are string
// literals, so the caller neither frees them nor needs to copy them.
const char* cfg_key_type_name(CFG_KEY_TYPE type) {
  // There is no default label on purpose of coverage: with switch warnings turned on, a compiler
  // can then point out an enumerator that was added without a case here.
  switch (type) {
    case CFG_KEY_BOOL:
      return "bool";
    case CFG_KEY_INT:
      return "int";
    case CFG_KEY_TEXT:
      return "text";
  }
  // Reached when the value matches none of the three cases, for instance after a cast from a
  // number. The empty text keeps the result printable, so callers need no null test.
  return "";
}

namespace {

// Whether the value reads as the type does (cfg_is_on takes a Boolean word or an integer,
// cfg_get_int_value a decimal or 0x integer of int range).
bool cfg_value_fits(CFG_KEY_TYPE type, const std::string& value) {
  // Any text suits a text switch, the empty one included, so a row of this type cannot lead to a
  // message about its value.
  if (type == CFG_KEY_TEXT) return true;
  // A Boolean switch gets two chances: the words first, then the integer test shared with
  // CFG_KEY_INT. That follows cfg_is_on, where "2" means on. An integer switch skips this block,
  // so "on" is refused for opt_sec_adder_width.
  if (type == CFG_KEY_BOOL) {
    // A place for the parsed result, which is not used; what matters is whether cfg_parse_bool
    // recognised the word.
    bool b = false;
    // The words are matched without regard to case, so "ON" and "False" fit. A value that is no
    // such word is not refused yet but falls through to the integer test.
    if (cfg_parse_bool(value.c_str(), &b)) return true;
  }
  // An empty value is neither a word nor an integer. This agrees with the readers, where cfg_is_on
  // and cfg_get_int_value return their default for a key set to nothing.
  if (value.empty()) return false;
  // From here the steps mirror cfg_parse_int in cfg_ini.cpp, which cannot be called from here
  // because it sits in an unnamed namespace. A change to the number syntax has to be made in both
  // places, or this check will accept texts that the readers ignore, or the reverse.
  const char* s = value.c_str();
  // Moves past one sign so that the prefix and digit tests see the number itself. s keeps pointing
  // at the sign, which strtoll needs: "-40" is tested from '4' but converted as -40.
  const char* digits = s + (*s == '+' || *s == '-' ? 1 : 0);
  // digits[1] is looked at after digits[0] has proved to be '0', so the access goes no further
  // than the terminating null. A plain leading zero keeps base 10, and "010" is therefore ten.
  int base = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X') ? 16 : 10;
  // Refuses what strtoll would tolerate or read as nothing: leading blanks, a sign without digits,
  // and words. Values from the ini loaders arrive trimmed, but this function trims nothing itself,
  // so " 5" does not fit.
  if (base == 10 && !std::isdigit(static_cast<unsigned char>(*digits))) return false;
  // Has to be cleared just before the call, because strtoll sets errno on overflow and leaves an
  // older value in place on success.
  errno = 0;
  char* end = nullptr;
  // Converted as long long so that a value a little outside the int range is still held exactly
  // and can be compared with the limits below.
  long long v = std::strtoll(s, &end, base);
  // Three ways to fail: the number overflows long long, text is left over after it, or it lies
  // outside int. With a 32-bit int, "2147483647" fits an integer switch and "2147483648" does not,
  // just as cfg_get_int_value would return its default for the second. A bare "0x" leaves the 'x'
  // unread and fails the middle test.
  return errno == 0 && *end == '\0' && v >= INT_MIN && v <= INT_MAX;
}

}  // namespace

// Returns an empty string when the setting is known and its value can be read, and otherwise a
// sentence to show the user. It is advice only: it neither stores nor removes the setting, and
// cfg_parse_setting and the ini loaders do not call it, so the caller decides when to ask and what
// to do with the answer. The value is judged as given, so it should already be trimmed, as the ini
// functions deliver it.
std::string cfg_check_setting(const std::string& key_text, const std::string& value) {
  // Works on a copy, which also means that the messages show the key in the lower-case form the
  // tables use, not as the user typed it.
  std::string key = key_text;
  // Lowered as cfg_ini.cpp does it, so "OPT_Chunk" is judged as the same switch the readers would
  // find. The unsigned char cast keeps std::tolower within its defined range for bytes above 127.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Full names go before the prefixes because some names match both.
  // "rtl_post_dump_script_step_range_lo" is an integer row here, but it also begins with the
  // Boolean prefix "rtl_post_dump_script_step_"; with the order reversed, the value "on" would
  // pass for it. The search is a plain scan, so it does not depend on the table being sorted, and
  // if a name stood there twice the first row would decide.
  for (const CFG_KEY_INFO& info : cfg_key_registry()) {
    // The whole name must match; "opt_create_buses" is found here, while "opt_create_buses_x" goes
    // on to the prefixes.
    if (key != info.m_name) continue;
    // Once the name is found this row decides alone: either the value fits and the answer is
    // empty, or the message below is returned. The prefixes are not tried as a second chance.
    if (cfg_value_fits(info.m_type, value)) return "";
    // Two wordings are enough, since a text row has already returned. For opt_sec_adder_width with
    // the value "abc" the result is "ini switch opt_sec_adder_width takes an integer, not 'abc';
    // it keeps its default 4". The default quoted is the text of the row, which is why it has to
    // agree with the one the reading code passes.
    return "ini switch " + key + " takes " +
           (info.m_type == CFG_KEY_BOOL ? std::string("on/off (or an integer)") : std::string("an integer")) +
           ", not '" + value + "'; it keeps its default " + info.m_default;
  }
  // Tried in table order after no full name has matched. With the present rows, which are all
  // Boolean, overlapping prefixes lead to the same verdict; with mixed types the order of the rows
  // would decide.
  for (const CFG_KEY_PATTERN& p : cfg_key_patterns()) {
    // rfind with position 0 can match at the start only, which makes it a starts-with test without
    // searching the rest of the key. The size test demands a tail: "opt_create_buses_" by itself
    // names no step argument and ends up as an unknown switch. The tail is taken as it stands and
    // is not compared with a list of steps or script kinds.
    if (key.rfind(p.m_prefix, 0) != 0 || key.size() == std::string(p.m_prefix).size()) continue;
    // The value rules are those of a full-name row of the same type, so "on", "no" and "3" fit a
    // Boolean prefix and "maybe" does not.
    if (cfg_value_fits(p.m_type, value)) return "";
    // No default is quoted because the prefix rows have none. The wording assumes a Boolean
    // prefix; a row of type CFG_KEY_INT would need the choice of words made for full names above.
    return "ini switch " + key + " takes on/off, not '" + value + "'";
  }
  // Reached when neither table knows the key, most often through a misspelling such as
  // "opt_chunks" for "opt_chunk". The value plays no part in this answer. A switch that code has
  // begun to read but that has no row yet lands here too, so a new switch needs its row along with
  // its first reader.
  return "unknown ini switch " + key + ": nothing reads it (see --list-ini)";
}
