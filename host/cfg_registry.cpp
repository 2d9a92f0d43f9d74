/*
 * Lists the ini switches that the program reads and checks a user's setting against that list. One
 * table holds full names with their type, default and readers; a second holds prefixes for
 * switches whose name ends in a step, script kind or argument. The checker lower-cases the key,
 * looks for an exact name, then for a prefix, and tests the value against the type it found. It
 * answers with an empty string or a message to show, and neither stores nor changes a setting.
 * Both tables are built on first use and stay constant afterwards.
 */
#include "cfg_registry.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "cfg_ini.h"

// Each row gives the name, the value type, the default as text, the modules that read the key, and
// a note that may be empty. Names must be written in lower case, because cfg_check_setting lowers
// the user's key and then compares exactly; a row with a capital letter would never match. The
// type must agree with how the key is read, or good values would be reported as bad. The sorted
// order serves readers of the table, as the lookup below scans it from the start.
const std::vector<CFG_KEY_INFO>& cfg_key_registry() {
  // Sorted by name; collected from every literal key passed to cfg_is_on, cfg_get_int_value,
  // cfg_get_value and cfg_has_value in synth/opt and host. A key a pass starts to read belongs
  // here too.
  static const std::vector<CFG_KEY_INFO> keys = {
    {"allow_dff_sel_only", CFG_KEY_BOOL, "true", "opt_op_add_chain", ""},
    {"check_feeding_node", CFG_KEY_BOOL, "true", "opt_op_add_chain", ""},
    {"dazo_delay_choices_for_high_speed_regs", CFG_KEY_BOOL, "false", "opt_msgs", ""},
    {"dazo_mux_disable_extract_shifters", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"dazo_mux_disable_merge_adders", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"dazo_mux_disable_resynthesize_buses", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"dazo_mux_dump_buses", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"dazo_stats_late_rtl", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"debug_msg", CFG_KEY_BOOL, "false", "opt_greeting", ""},
    {"enforce_timing_analysis", CFG_KEY_BOOL, "false", "sutil_timing", ""},
    {"fast_rtl_script", CFG_KEY_BOOL, "false", "opt_root", ""},
    {"llis_dump_netlist", CFG_KEY_BOOL, "false", "opt_root", ""},
    {"mux_patch", CFG_KEY_BOOL, "false", "opt_root", ""},
    {"no_add_ops", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"no_wendals_special", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_31_no_sclr", CFG_KEY_BOOL, "false", "opt_carry", ""},
    {"opt_7lut_mux", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_activity", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_allow_dazo_retry", CFG_KEY_BOOL, "false", "opt_rtl_script_control", ""},
    {"opt_area_estimate", CFG_KEY_BOOL, "false", "opt_root, opt_rtl_script_dispatch", ""},
    {"opt_binary_dump", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_check_almost_wys_only", CFG_KEY_BOOL, "true", "opt_root", ""},
    {"opt_choice_gates", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_chunk", CFG_KEY_BOOL, "false", "opt_root", ""},
    {"opt_coco_wrapper", CFG_KEY_BOOL, "false", "opt_rtl_script", ""},
    {"opt_compare_experiment", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_create_buses", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_dazo_choice_always_pick_dazo", CFG_KEY_BOOL, "false", "opt_msgs", ""},
    {"opt_dazo_choice_balanced", CFG_KEY_BOOL, "false", "opt_msgs", ""},
    {"opt_dazo_choice_mls_delay", CFG_KEY_BOOL, "false", "opt_msgs", ""},
    {"opt_dazo_force_choice", CFG_KEY_BOOL, "false", "opt_msgs", ""},
    {"opt_debug_msg", CFG_KEY_BOOL, "false", "opt_greeting", ""},
    {"opt_dec_reorder", CFG_KEY_BOOL, "true", "opt_op_decsel_decoder", ""},
    {"opt_dec_reorder_sanity_check", CFG_KEY_BOOL, "false", "opt_op_decsel_decoder", ""},
    {"opt_disable_aggressive_adder_balancing", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_disable_handle_directional_buffers", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_disable_zr7", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_dont_convert_plm_wys_lcell", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_dont_convert_tristates_to_logic", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_dont_create_carry_chains", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_dont_use_mac", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_dump_operators", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_early_luts", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_fsyn_debug_level", CFG_KEY_INT, "0", "opt_msgs", ""},
    {"opt_garbage_collect_names", CFG_KEY_BOOL, "false", "opt_root", ""},
    {"opt_handle_xor", CFG_KEY_BOOL, "true", "opt_rtl_script_dispatch", ""},
    {"opt_handle_xor_sgh", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_later_smp", CFG_KEY_BOOL, "false", "opt_rtl_script_control", ""},
    {"opt_new_ram_flow_script", CFG_KEY_BOOL, "true", "opt_rtl_script_control", ""},
    {"opt_new_ram_inference_flow", CFG_KEY_BOOL, "true", "opt_rtl_script_control", ""},
    {"opt_no_31_mux", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_no_compsel", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_no_dazo", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_no_dff_signals", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_no_eat_mcnc", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_no_fancy_mac", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_no_find_sld_sclr", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_no_func_math", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_no_heavy_sweep_states", CFG_KEY_BOOL, "false", "opt_operator_sweep", ""},
    {"opt_no_infer_addsubs", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_no_infer_ram", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_no_infer_rom", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_no_infer_shift", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_no_maj3", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_no_mux_sel_fo_bal", CFG_KEY_BOOL, "false", "opt_operator_clean", ""},
    {"opt_no_preclean", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_no_reg_mash", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_no_retime_for_rom", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_no_tbl_resynth", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_no_wys_carry", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_no_xor", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_pre_maximize", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_protect_clock", CFG_KEY_BOOL, "true", "opt_rtl_script_dispatch", ""},
    {"opt_pscreen", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_ram_make_resource_aware_decision", CFG_KEY_BOOL, "true", "opt_rtl_script_dispatch", ""},
    {"opt_remove_buses_post_rtl", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_rtl_always_skip_if_huge", CFG_KEY_BOOL, "false", "opt_rtl_script_control", ""},
    {"opt_rtl_ignore_skip_if_huge", CFG_KEY_BOOL, "false", "opt_rtl_script_control", ""},
    {"opt_run_early_infer_dsp", CFG_KEY_BOOL, "true", "opt_rtl_script_dispatch", ""},
    {"opt_scan_chain", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_second_rom_inference_step", CFG_KEY_BOOL, "false", "opt_rtl_script_control", ""},
    {"opt_sel_old_style", CFG_KEY_BOOL, "false", "opt_op_decsel", ""},
    {"opt_sel_optimize_area", CFG_KEY_BOOL, "false", "opt_op_decsel", ""},
    {"opt_skip_dazo_choice_fbks", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_skip_unskew_plm_chains", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"opt_small_mux_for_sel", CFG_KEY_BOOL, "false", "opt_op_decsel", ""},
    {"opt_smt_bus_before_rtl", CFG_KEY_BOOL, "false", "opt_rtl_script", ""},
    {"opt_tds_dazo_create_high_speed_regs", CFG_KEY_BOOL, "false", "opt_msgs", ""},
    {"opt_tds_dazo_relaxed_slacks", CFG_KEY_BOOL, "false", "opt_msgs", ""},
    {"opt_try_single_lut_adder", CFG_KEY_BOOL, "false", "opt_op_add_lower", ""},
    {"opt_unmap_mults", CFG_KEY_BOOL, "false", "opt_rtl_script_control", ""},
    {"opt_use_old_infer_dsp", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"pellmar_carry_no_a", CFG_KEY_BOOL, "false", "opt_carry", ""},
    {"pellmar_carry_no_b", CFG_KEY_BOOL, "false", "opt_carry", ""},
    {"pellmar_use_4lut", CFG_KEY_BOOL, "false", "opt_root", ""},
    {"pellmar_use_5lut", CFG_KEY_BOOL, "false", "opt_root", ""},
    {"q6_unmap_func", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"rapid_recompile", CFG_KEY_BOOL, "false", "sutil_fib_manager", ""},
    {"rtl_add_enough_inputs_for_wys", CFG_KEY_TEXT, "", "opt_op_add_lower", ""},
    {"rtl_allow_dumps", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"rtl_carry_lut_data_can_be_const", CFG_KEY_BOOL, "false", "opt_carry", ""},
    {"rtl_carry_no_comb_absorb", CFG_KEY_BOOL, "false", "opt_carry, opt_carry_util", ""},
    {"rtl_carry_sdata_can_be_const", CFG_KEY_BOOL, "false", "opt_carry", ""},
    {"rtl_disable_counter_recognition", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"rtl_dont_use_odc", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"rtl_dump_after_each_step", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"rtl_dump_delays", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"rtl_dump_detailed_stats", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"rtl_find_constant_muxes", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"rtl_force_generic_decoder", CFG_KEY_BOOL, "false", "opt_op_decsel_decoder", ""},
    {"rtl_ignore_user_ce", CFG_KEY_BOOL, "false", "opt_msgs", ""},
    {"rtl_leave_small_adders", CFG_KEY_BOOL, "false", "opt_operator_clean", ""},
    {"rtl_mega_dump", CFG_KEY_BOOL, "false", "opt_carry, opt_operator_clean, opt_plm_carry, opt_root, opt_rtl_script_dispatch", ""},
    {"rtl_mux_dump_for_zandor", CFG_KEY_BOOL, "false", "opt_operator_clean", ""},
    {"rtl_net_stats", CFG_KEY_BOOL, "false", "opt_rtl_script_control, opt_rtl_script_dispatch", ""},
    {"rtl_no_lut_for_mux", CFG_KEY_BOOL, "false", "opt_operator_clean", ""},
    {"rtl_no_mux_break_cleaning", CFG_KEY_BOOL, "false", "opt_operator_clean", ""},
    {"rtl_no_new_mux_cracker", CFG_KEY_BOOL, "false", "opt_operator_clean", ""},
    {"rtl_no_plm_carry", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"rtl_no_pwrup_default_correction", CFG_KEY_BOOL, "false", "opt_root", ""},
    {"rtl_no_pwrup_fix", CFG_KEY_BOOL, "false", "opt_root", ""},
    {"rtl_no_single_fo_add", CFG_KEY_BOOL, "false", "opt_op_add_lower", ""},
    {"rtl_no_super_dupe_reg", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"rtl_no_wys_carry", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"rtl_no_xlat_csum", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"rtl_plm_dont_work_x3", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"rtl_post_dump_script_step_range_hi", CFG_KEY_INT, "-1", "opt_rtl_script_dispatch", ""},
    {"rtl_post_dump_script_step_range_lo", CFG_KEY_INT, "-1", "opt_rtl_script_dispatch", ""},
    {"rtl_report_steps", CFG_KEY_BOOL, "false", "opt_rtl_script", ""},
    {"rtl_script_array", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the ARRAY kind (a file in place of the canned script)"},
    {"rtl_script_fast", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the FAST kind (a file in place of the canned script)"},
    {"rtl_script_faster", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the FASTER kind (a file in place of the canned script)"},
    {"rtl_script_final_pass", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the FINAL_PASS kind (a file in place of the canned script)"},
    {"rtl_script_func_sim", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the FUNC_SIM kind (a file in place of the canned script)"},
    {"rtl_script_mimic_old", CFG_KEY_BOOL, "false", "opt_rtl_script", ""},
    {"rtl_script_minimal", CFG_KEY_TEXT, "", "opt_rtl_script", "script file of the MINIMAL kind (a file in place of the canned script)"},
    {"rtl_script_modified", CFG_KEY_TEXT, "", "opt_rtl_script", ""},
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
    {"rtl_sometimes_skip_masher", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"rtl_squash_xors", CFG_KEY_BOOL, "false", "opt_operator_clean", ""},
    {"rtl_use_minimalist_mode", CFG_KEY_BOOL, "false", "opt_root", ""},
    {"rtl_use_standard_mode", CFG_KEY_BOOL, "false", "opt_root", ""},
    {"rtl_use_super_standard", CFG_KEY_BOOL, "false", "opt_rtl_script", ""},
    {"rtl_verbose", CFG_KEY_BOOL, "false", "opt_msgs", ""},
    {"rtl_waive_dff_ring", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"stamp_delete_inside", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"stamp_flexible_prototype", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"stamp_just_buses_no_bound", CFG_KEY_BOOL, "true", "opt_rtl_script_dispatch", ""},
    {"stamp_remove_common_constants", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"synth_analyze_state_machines", CFG_KEY_BOOL, "false", "opt_rtl_script_control", ""},
    {"synth_dump_minimal", CFG_KEY_BOOL, "false", "opt_operator_clean, opt_root", ""},
    {"synth_faster", CFG_KEY_BOOL, "false", "opt_rtl_script, opt_rtl_script_dispatch", ""},
    {"synth_leave_mux_ops_for_mls", CFG_KEY_BOOL, "false", "opt_operator_clean", ""},
    {"synth_strip_logic", CFG_KEY_BOOL, "false", "opt_root", ""},
    {"synthesis_extra_effort", CFG_KEY_BOOL, "false", "opt_rtl_script_dispatch", ""},
    {"timing_driven_synthesis", CFG_KEY_BOOL, "false", "sutil_timing", ""},
    {"use_pellmar", CFG_KEY_BOOL, "false", "opt_root", ""},
    {"velmora_ks_dont_force_true_wys_flow", CFG_KEY_BOOL, "false", "opt_root", ""},
    {"velmora_lib_map_flow", CFG_KEY_BOOL, "false", "opt_operator_clean", ""},
    {"velmora_true_wys_flow", CFG_KEY_BOOL, "false", "opt_root", ""},
    {"wis_debug_lutram_stitching", CFG_KEY_BOOL, "false", "opt_root", ""},
    {"zr3_use_full_lutram", CFG_KEY_BOOL, "false", "opt_root", ""},
  };
  // The static vector is built once, on the first call, and later calls return the same one, so
  // references to it and its rows stay valid until the program shuts down.
  return keys;
}

// Keys whose tail varies, matched by prefix once no full name in the registry fits. The first
// matching row decides, so the longer rtl_post_dump_script_step_ stands before
// rtl_post_dump_script_, which is a prefix of it; in the other order the step row would never be
// reached. The registry goes first for a reason too: rtl_post_dump_script_step_range_lo also
// starts with the step prefix, but takes an integer and not a Boolean.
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
  // Shared in the same way as the registry: one constant vector for all callers.
  return patterns;
}

// Returns string literals, so the caller frees nothing and may keep the pointer.
const char* cfg_key_type_name(CFG_KEY_TYPE type) {
  // The switch has no default label, which lets a compiler warn here when a new CFG_KEY_TYPE
  // enumerator is added without a name.
  switch (type) {
    case CFG_KEY_BOOL:
      return "bool";
    case CFG_KEY_INT:
      return "int";
    case CFG_KEY_TEXT:
      return "text";
  }
  // Reached only by a value outside the three enumerators, such as a bad cast; the caller still
  // gets a valid, empty string and not a null pointer.
  return "";
}

namespace {

// Whether the value reads as the type does (cfg_is_on takes a Boolean word or an integer,
// cfg_get_int_value a decimal or 0x integer of int range).
bool cfg_value_fits(CFG_KEY_TYPE type, const std::string& value) {
  // Text keys take whatever is given, the empty value included, so the messages in
  // cfg_check_setting never have to describe a text type.
  if (type == CFG_KEY_TEXT) return true;
  if (type == CFG_KEY_BOOL) {
    // Only the success of the parse matters here; the parsed Boolean is dropped.
    bool b = false;
    // A failed word parse is not yet a refusal: a Boolean key falls through to the integer test
    // below, so a value such as 0x10 is accepted for it as well.
    if (cfg_parse_bool(value.c_str(), &b)) return true;
  }
  // Nothing to read as a number, be it for an integer key or for a Boolean key whose word parse
  // failed.
  if (value.empty()) return false;
  const char* s = value.c_str();
  // Steps over one sign just to look at the first digits; strtoll below still starts at s and
  // handles the sign itself.
  const char* digits = s + (*s == '+' || *s == '-' ? 1 : 0);
  // The base is picked by hand because base 0 would read a leading zero as octal. Here 010 stays
  // decimal ten, while -0x1F selects base 16 and gives -31.
  int base = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X') ? 16 : 10;
  // strtoll would skip leading blanks, so a value like " 5" is refused here by requiring a digit
  // straight after the optional sign. A blank before 0x is caught as well, since it leaves the
  // base at 10. The cast is needed because isdigit is undefined for negative char values.
  if (base == 10 && !std::isdigit(static_cast<unsigned char>(*digits))) return false;
  // strtoll sets errno on overflow but never clears it, so an older error left there would make a
  // good number look bad.
  errno = 0;
  char* end = nullptr;
  // Parsing into long long keeps numbers just beyond int intact, so they can be refused by the
  // range test and not wrapped into a wrong int.
  long long v = std::strtoll(s, &end, base);
  // All the parts are needed: errno catches numbers too large even for long long, the end test
  // refuses leftovers such as 12ab or a bare 0x (which stops at the x), and the limits refuse
  // 2147483648, one past INT_MAX where int has 32 bits.
  return errno == 0 && *end == '\0' && v >= INT_MIN && v <= INT_MAX;
}

}  // namespace

// Returns an empty string when the setting is acceptable and otherwise one message without a line
// end. The caller must apply or drop the setting itself, since only the text is produced here.
std::string cfg_check_setting(const std::string& key_text, const std::string& value) {
  std::string key = key_text;
  // Makes the key match whatever its case, and the messages below therefore show the lowered form.
  // The value keeps its case. The inner cast keeps tolower defined for bytes above 127.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Full names are tried before the prefixes, so a registered key is judged by its own type even
  // when a pattern would cover it too.
  for (const CFG_KEY_INFO& info : cfg_key_registry()) {
    // m_name is compared as text with the whole key, so a longer or shorter name does not match
    // here.
    if (key != info.m_name) continue;
    // A known name ends the search either way: a value that fits returns at once, and one that
    // does not is reported without trying the patterns.
    if (cfg_value_fits(info.m_type, value)) return "";
    // Text values fit without a test, so only Boolean and integer keys get this far and two
    // wordings are enough. Setting opt_fsyn_debug_level to high gives "ini switch
    // opt_fsyn_debug_level takes an integer, not 'high'; it keeps its default 0". A further type
    // with its own value check would need its own wording here.
    return "ini switch " + key + " takes " +
           (info.m_type == CFG_KEY_BOOL ? std::string("on/off (or an integer)") : std::string("an integer")) +
           ", not '" + value + "'; it keeps its default " + info.m_default;
  }
  // Reached only when no full name matched.
  for (const CFG_KEY_PATTERN& p : cfg_key_patterns()) {
    // rfind with position 0 can match only at the start, which makes it a starts-with test that
    // does not search the rest of the key. The size test then asks for at least one character
    // after the prefix, so a key equal to a prefix does not match that row.
    if (key.rfind(p.m_prefix, 0) != 0 || key.size() == std::string(p.m_prefix).size()) continue;
    // The tail itself is not checked against real step or script names, so a misspelled step name
    // still passes as long as the value fits.
    if (cfg_value_fits(p.m_type, value)) return "";
    // The wording is fixed because the pattern rows are all Boolean; a row of another type would
    // need its own text. Patterns carry no default, so none is named.
    return "ini switch " + key + " takes on/off, not '" + value + "'";
  }
  // Neither table knows the key. A switch that is read but was left out of the tables ends up here
  // too, which is why a new key must be added to them.
  return "unknown ini switch " + key + ": nothing reads it (see --list-ini)";
}
