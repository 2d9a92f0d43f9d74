// Messages, debug print and load-time initialisation of the library.
#include "opt_msgs.h"

#include <cstdarg>
#include <string>

#include "cfg_ini.h"
#include "cdb_sgate_sys.h"
#include "gen_debug.h"
#include "mem_tracked.h"
#include "msg_service.h"
#include "rtl_host_calls.h"

// ---------------------------------------------------------------------------------------------
// Registering table
// ---------------------------------------------------------------------------------------------

const unsigned opt_msg_ids[OPT_NUM_MSG_IDS] = {
    19000, 19001, 19002, 19003, 19004, 19005, 19006, 19007, 19008, 19009,
    19011, 19012, 19013, 19014, 19015, 19016, 19017, 19018, 19019,
};

// Paired with opt_msg_ids by position, not by ID. Both tables skip 19010, so index 8 is 19008
// (error) but index 10 is 19011 (error) and index 16 is 19017 (warning). A new ID needs an entry
// at the same place in both arrays and a larger OPT_NUM_MSG_IDS; a short initialiser still
// compiles and fills the tail with zeros, and zero is the post type of an error.
const int opt_msg_post_types[OPT_NUM_MSG_IDS] = {
    MSG_POST_INFO,    MSG_POST_INFO,    MSG_POST_INFO,    MSG_POST_INFO,  MSG_POST_INFO,
    MSG_POST_INFO,    MSG_POST_INFO,    MSG_POST_INFO,    MSG_POST_ERROR, MSG_POST_INFO,
    MSG_POST_ERROR,   MSG_POST_WARNING, MSG_POST_WARNING, MSG_POST_WARNING, MSG_POST_WARNING,
    MSG_POST_WARNING, MSG_POST_WARNING, MSG_POST_INFO,    MSG_POST_INFO,
};

// ---------------------------------------------------------------------------------------------
// Texts, with the ID name appended after a slash as the host expects
// ---------------------------------------------------------------------------------------------

namespace {

const char* const k_text_19000 =
    "Inferred %1!d! library functions from design logic/IOPT_INFERENCING_SUMMARY";
// Prints its second argument before its first: the name "cnt" with width 8 gives LPM_WIDTH=8 and
// then "cnt". The factory still passes the name first.
const char* const k_text_19001 =
    "Inferred lpm_counter library function (LPM_WIDTH=%2!d!) from the following logic: "
    "\"%1!s!\"/IOPT_LPM_COUNTER_INFERRED";
const char* const k_text_19002 =
    "Inferred vexmult_accum library function from the following logic: \"%1!s!\" "
    "/IOPT_VEXMULT_ACCUM_INFERRED";
const char* const k_text_19003 =
    "Inferred vexmult_add library function from following the logic: \"%1!s!\" "
    "/IOPT_VEXMULT_ADD_INFERRED";
const char* const k_text_19008 =
    "Cannot compile Kilnset Tarnwick design that contains primitives that are not WYSIWYG or I/O "
    "primitives. Kilnset Tarnwick device cannot be directly specified as current design's target "
    "device. Specify a Tarnwick FPGA device as the target device, and migrate the current design "
    "to a Kilnset Tarnwick design using the Kilnset Timing Optimization "
    "wizard./EOPT_RTL_FAIL_TRUE_WYSIWYG_FLOW";
const char* const k_text_19011 =
    "Cannot place carry chain starting with node \"%1!s!\" due to invalid transitions of chain "
    "into and out of shared arithmetic mode/EOPT_OPT_BAD_SHARE_CHAIN";
const char* const k_text_19012 =
    "Logic between pin \"%1!s!\" and its register contains a loop -- cannot implement power-up "
    "level setting/WOPT_LOOP_FOUND_TO_DFF";
// The register is argument 2 although it is printed first; the factory passes the pin, then the
// register.
const char* const k_text_19013 =
    "Power-up level setting on register \"%2!s!\" will override power-up level setting on pin "
    "\"%1!s!\"/WOPT_DFF_OVERRODE_PIN";
const char* const k_text_19014 =
    "Pin \"%1!s!\" has no register for power-up level setting/WOPT_DFF_NOT_FOUND_FROM_PIN";
const char* const k_text_19015 =
    "N to 1 MUX \"%1!s!\" selects its own inverted output (a combinational oscillator); its fanouts are "
    "tied to GND/WOPT_MUX_SELECTS_OWN_INVERTED_OUTPUT";
const char* const k_text_19016 =
    "Clock multiplexers are found and protected/WOPT_OPT_PROTECT_A_CLOCK_MUX";
const char* const k_text_19017 = "Found clock multiplexer %1!s!/WOPT_OPT_PROTECT_A_CLOCK_MUX_SUB";
const char* const k_text_19018 =
    "Gated clocks are found and converted to use clock enables/IOPT_OPT_CONVERT_GATED_CLOCK";
// This ID is in neither registering table, so the registrar is not given it; the post gets its
// text straight from the factory.
const char* const k_text_19010 =
    "Design needs %1!d! DSP block MAC resources but only %2!d! are available -- resource constraints are not "
    "satisfied/WOPT_DSP_RESOURCES_NOT_SATISFIED";
const char* const k_text_19019 = "Convert gated clock %1!s!/IOPT_OPT_CONVERT_GATED_CLOCK_SUB";

// A null text argument is passed on as an empty text.
const char* opt_text_arg(const char* s) { return s ? s : ""; }

// Builds a full post in tracked memory, which passes to the caller. The arguments reach fill_args
// in call order, and that order is what %1 and %2 refer to.
template <class POST, class... A>
MSG_POST* opt_make_post(unsigned id, const char* text, const A&... args) {
  MSG_POST* post = MEM_NEW(POST);
  post->fill_args(text, args...);
  post->set_id(id);
  return post;
}

// Errors are never suppressed.
template <class... A>
MSG_POST* opt_make_error(unsigned id, const char* text, const A&... args) {
  return opt_make_post<MSG_E>(id, text, args...);
}

// Warnings and infos become empty posts when the host's message index flags their ID.
template <class POST, class NULL_POST, class... A>
MSG_POST* opt_make_suppressible(unsigned id, const char* text, const A&... args) {
  // The index is asked before anything is formatted, so a suppressed message costs no text work.
  // The result is an empty post object and not a null pointer, which lets callers post and delete
  // it like any other.
  if (MSG_INDEX::get_default_index()->is_suppressed(id)) return MEM_NEW(NULL_POST);
  return opt_make_post<POST>(id, text, args...);
}

template <class... A>
MSG_POST* opt_make_info(unsigned id, const char* text, const A&... args) {
  return opt_make_suppressible<MSG_I, MSG_I_NULL>(id, text, args...);
}

template <class... A>
MSG_POST* opt_make_warning(unsigned id, const char* text, const A&... args) {
  return opt_make_suppressible<MSG_W, MSG_W_NULL>(id, text, args...);
}

}  // namespace

MSG_POST* opt_msg_inferencing_summary(uint32_t count) {
  return opt_make_info(IOPT_INFERENCING_SUMMARY, k_text_19000, count);
}

MSG_POST* opt_msg_lpm_counter_inferred(const char* logic_name, uint32_t width) {
  return opt_make_info(IOPT_LPM_COUNTER_INFERRED, k_text_19001, opt_text_arg(logic_name), width);
}

MSG_POST* opt_msg_vexmult_accum_inferred(const char* logic_name) {
  return opt_make_info(IOPT_VEXMULT_ACCUM_INFERRED, k_text_19002, opt_text_arg(logic_name));
}

MSG_POST* opt_msg_vexmult_add_inferred(const char* logic_name) {
  return opt_make_info(IOPT_VEXMULT_ADD_INFERRED, k_text_19003, opt_text_arg(logic_name));
}

// Goes through opt_make_error, which does not ask the message index, so the host's suppression
// flags have no effect here.
MSG_POST* opt_msg_rtl_fail_true_wysiwyg_flow() {
  return opt_make_error(EOPT_RTL_FAIL_TRUE_WYSIWYG_FLOW, k_text_19008);
}

MSG_POST* opt_msg_opt_bad_share_chain(const char* node_name) {
  return opt_make_error(EOPT_OPT_BAD_SHARE_CHAIN, k_text_19011, opt_text_arg(node_name));
}

MSG_POST* opt_msg_loop_found_to_dff(const char* pin_name) {
  return opt_make_warning(WOPT_LOOP_FOUND_TO_DFF, k_text_19012, opt_text_arg(pin_name));
}

MSG_POST* opt_msg_dff_overrode_pin(const char* pin_name, const char* reg_name) {
  return opt_make_warning(WOPT_DFF_OVERRODE_PIN, k_text_19013, opt_text_arg(pin_name),
                          opt_text_arg(reg_name));
}

MSG_POST* opt_msg_dff_not_found_from_pin(const char* pin_name) {
  return opt_make_warning(WOPT_DFF_NOT_FOUND_FROM_PIN, k_text_19014, opt_text_arg(pin_name));
}

MSG_POST* opt_msg_mux_selects_own_inverted_output(const char* mux_name) {
  return opt_make_warning(WOPT_MUX_SELECTS_OWN_INVERTED_OUTPUT, k_text_19015, opt_text_arg(mux_name));
}

MSG_POST* opt_msg_opt_protect_a_clock_mux() {
  return opt_make_warning(WOPT_OPT_PROTECT_A_CLOCK_MUX, k_text_19016);
}

// 19017 asks the per-instance disabling, not the message index, and carries the instance's path.
MSG_POST* opt_msg_opt_protect_a_clock_mux_sub(const HDB_INSTANCE_NAME* instance,
                                              const char* mux_name) {
  // With no instance there is nothing to ask the host about, so the test is skipped and the full
  // warning is built.
  if (instance && HUT_UTIL::is_message_disabled_for_iname(instance, WOPT_OPT_PROTECT_A_CLOCK_MUX_SUB))
    return MEM_NEW(MSG_W_NULL);
  // Calls opt_make_post directly because opt_make_warning would also ask the message index, and
  // this ID is governed by the instance alone.
  MSG_POST* post =
      opt_make_post<MSG_W>(WOPT_OPT_PROTECT_A_CLOCK_MUX_SUB, k_text_19017, opt_text_arg(mux_name));
  // The host's instance name holds the whole path from the root.
  if (instance) post->set_hierarchy_path(instance->get_string());
  return post;
}

MSG_POST* opt_msg_opt_convert_gated_clock() {
  return opt_make_info(IOPT_OPT_CONVERT_GATED_CLOCK, k_text_19018);
}

MSG_POST* opt_msg_opt_convert_gated_clock_sub(const char* clock_name) {
  return opt_make_info(IOPT_OPT_CONVERT_GATED_CLOCK_SUB, k_text_19019, opt_text_arg(clock_name));
}

// Both counts are signed and go in as %1 (needed) and %2 (available). The comparison that decides
// whether to warn is left to the caller.
MSG_POST* opt_msg_dsp_resources_not_satisfied(int used, int available) {
  return opt_make_warning(WOPT_DSP_RESOURCES_NOT_SATISFIED, k_text_19010, used, available);
}

// ---------------------------------------------------------------------------------------------
// Debug print
// ---------------------------------------------------------------------------------------------

int opt_debug(const char* format, ...) {
  // The variable arguments are handed on as a va_list, so va_end may only run after the channel
  // has returned.
  va_list args;
  va_start(args, format);
  int result = msg_local_vdebug("OPT", 2, format, args);
  va_end(args);
  return result;
}

void opt_debug_level(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  msg_local_vdebug("OPT", level, format, args);
  va_end(args);
}

// ---------------------------------------------------------------------------------------------
// Load-time initialisation
// ---------------------------------------------------------------------------------------------

namespace {

// Shared by the load-time constructor and opt_reread_load_options, so both use the same keys and
// defaults. An option added here is picked up by both paths.
void opt_read_once_options(OPT_LOAD_OPTIONS& o) {
  o.m_dazo_choice_always_pick_dazo = cfg_is_on("opt_dazo_choice_always_pick_dazo", false);
  // Stored negated: the ini switch turns the feature on while the field says it is off. With the
  // switch unset, cfg_is_on gives its default false and the field becomes true, the same value as
  // the member's own initialiser.
  o.m_dazo_choice_mls_delay_off = !cfg_is_on("opt_dazo_choice_mls_delay", false);
  o.m_dazo_choice_balanced_off = !cfg_is_on("opt_dazo_choice_balanced", false);
  o.m_dazo_force_choice = cfg_is_on("opt_dazo_force_choice", false);
  o.m_tds_dazo_relaxed_slacks = cfg_is_on("opt_tds_dazo_relaxed_slacks", false);
  o.m_tds_dazo_create_high_speed_regs = cfg_is_on("opt_tds_dazo_create_high_speed_regs", false);
  o.m_dazo_delay_choices_for_high_speed_regs =
      cfg_is_on("dazo_delay_choices_for_high_speed_regs", false);
  o.m_fsyn_debug_level = cfg_get_int_value("opt_fsyn_debug_level", 0);
}

// Everything that exists from load to unload, built in the order the host expects: the memory
// facility first, then the two register-related options, the message IDs, the parallel flag,
// the choice switches and the timing-driven debug level.
struct OPT_LIBRARY_STATICS {
  // Members are constructed in declaration order and destroyed in reverse, so the memory facility
  // exists before anything else here and outlives it. Moving a member changes the start-up order.
  MEM_INITIALIZER m_memory{"OPT"};
  OPT_LOAD_OPTIONS m_options;
  // This bool exists only for its initialiser, which runs code between the construction of two
  // members. The lambda writes to m_options, so it has to stay below that member.
  bool m_options_read = [this] {
    m_options.m_rtl_verbose = cfg_is_on("rtl_verbose", false);
    m_options.m_rtl_ignore_user_ce = cfg_is_on("rtl_ignore_user_ce", false);
    return true;
  }();
  // Reads both tables while the library loads. They hold only constants, so they are filled in
  // before any dynamic initialiser runs.
  MSG_ID_REGISTRAR m_registrar{opt_msg_ids, opt_msg_post_types, OPT_NUM_MSG_IDS};
  // A second initialiser used as a step, placed after the registrar so that the parallel flag and
  // the remaining switches are read once the IDs are registered.
  bool m_rest_read = [this] {
    m_options.m_synthesis_in_parallel = cdb_sgate_synthesis_is_running_in_parallel();
    opt_read_once_options(m_options);
    return true;
  }();
};

// The function-local static is built on the first call, whichever caller that is, and the language
// makes this happen once even with several threads. A static initialiser in another source file
// can therefore ask for the options before s_library_loaded has run.
OPT_LIBRARY_STATICS& opt_library_statics() {
  static OPT_LIBRARY_STATICS statics;
  return statics;
}

// Runs the initialisation when the host loads the library.
[[maybe_unused]] const bool s_library_loaded = (opt_library_init(), true);

}  // namespace

void opt_library_init() { (void)opt_library_statics(); }

// Returns a reference to the one shared object, so a reference kept by a caller shows the new
// values after opt_reread_load_options.
const OPT_LOAD_OPTIONS& opt_load_options() { return opt_library_statics().m_options; }

// Assigns every field of the options again, in place and without a lock, so it belongs before
// other threads read them. If nothing is initialised yet, the first line does that. The memory
// facility and the ID registration are left as they are.
void opt_reread_load_options() {
  OPT_LOAD_OPTIONS& o = opt_library_statics().m_options;
  o.m_rtl_verbose = cfg_is_on("rtl_verbose", false);
  o.m_rtl_ignore_user_ce = cfg_is_on("rtl_ignore_user_ce", false);
  o.m_synthesis_in_parallel = cdb_sgate_synthesis_is_running_in_parallel();
  opt_read_once_options(o);
}
