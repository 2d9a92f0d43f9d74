// The library's user messages, debug print helpers and load-time state.
//
// Messages: the library owns the IDs 19000 to 19019 (19010 unused). They are registered with the
// host's message service when the library is loaded; each ID with a text has one factory below
// that returns a new post (tracked allocation) which the caller may extend, posts and deletes.
// Warnings and infos whose ID the host's message index flags come back as null posts without
// text; 19017 is instead null when the host disables it for the given instance.
//
// Load time: opt_library_init runs once when the library is loaded (a static initialiser calls
// it; calling it again does nothing). It creates the memory-tracking facility "OPT", reads the
// options the library reads only once, registers the message IDs and notes whether synthesis runs
// in parallel. The once-read options do not change afterwards, whatever the ini settings do.
#pragma once

#include "gw_export.h"

#include <cstdint>

class HDB_INSTANCE_NAME;
class MSG_POST;

// ---------------------------------------------------------------------------------------------
// Message IDs
// ---------------------------------------------------------------------------------------------

enum OPT_MSG_ID : unsigned {
  IOPT_INFERENCING_SUMMARY = 19000,
  IOPT_LPM_COUNTER_INFERRED = 19001,
  IOPT_VEXMULT_ACCUM_INFERRED = 19002,
  IOPT_VEXMULT_ADD_INFERRED = 19003,
  EOPT_RTL_FAIL_TRUE_WYSIWYG_FLOW = 19008,
  WOPT_DSP_RESOURCES_NOT_SATISFIED = 19010,
  EOPT_OPT_BAD_SHARE_CHAIN = 19011,
  WOPT_LOOP_FOUND_TO_DFF = 19012,
  WOPT_DFF_OVERRODE_PIN = 19013,
  WOPT_DFF_NOT_FOUND_FROM_PIN = 19014,
  WOPT_MUX_SELECTS_OWN_INVERTED_OUTPUT = 19015,
  WOPT_OPT_PROTECT_A_CLOCK_MUX = 19016,
  WOPT_OPT_PROTECT_A_CLOCK_MUX_SUB = 19017,
  IOPT_OPT_CONVERT_GATED_CLOCK = 19018,
  IOPT_OPT_CONVERT_GATED_CLOCK_SUB = 19019,
};

// The registering table: the IDs and their post types (error 0, info 1, warning 2), in the order
// they are handed to the host.
constexpr int OPT_NUM_MSG_IDS = 19;
extern const unsigned opt_msg_ids[OPT_NUM_MSG_IDS];
extern const int opt_msg_post_types[OPT_NUM_MSG_IDS];

// ---------------------------------------------------------------------------------------------
// Message factories (the caller posts and deletes the result)
// ---------------------------------------------------------------------------------------------

MSG_POST* opt_msg_inferencing_summary(uint32_t count);                             // 19000
MSG_POST* opt_msg_lpm_counter_inferred(const char* logic_name, uint32_t width);    // 19001
MSG_POST* opt_msg_vexmult_accum_inferred(const char* logic_name);                  // 19002
MSG_POST* opt_msg_vexmult_add_inferred(const char* logic_name);                    // 19003
MSG_POST* opt_msg_rtl_fail_true_wysiwyg_flow();                                    // 19008
MSG_POST* opt_msg_opt_bad_share_chain(const char* node_name);                      // 19011
MSG_POST* opt_msg_loop_found_to_dff(const char* pin_name);                         // 19012
MSG_POST* opt_msg_dff_overrode_pin(const char* pin_name, const char* reg_name);    // 19013
MSG_POST* opt_msg_dff_not_found_from_pin(const char* pin_name);                    // 19014
MSG_POST* opt_msg_mux_selects_own_inverted_output(const char* mux_name);           // 19015
MSG_POST* opt_msg_opt_protect_a_clock_mux();                                       // 19016
// The instance may be null: then the message is never suppressed and has no hierarchy path.
MSG_POST* opt_msg_opt_protect_a_clock_mux_sub(const HDB_INSTANCE_NAME* instance,
                                              const char* mux_name);               // 19017
MSG_POST* opt_msg_opt_convert_gated_clock();                                       // 19018
MSG_POST* opt_msg_opt_convert_gated_clock_sub(const char* clock_name);             // 19019
// The MAC cells left after resource fitting exceed a budget (not in the registering table).
MSG_POST* opt_msg_dsp_resources_not_satisfied(int used, int available);            // 19010

// ---------------------------------------------------------------------------------------------
// Debug print
// ---------------------------------------------------------------------------------------------

// One printf-style line on the host's debug channel under facility "OPT" at level 2; returns what
// the channel returns.
int opt_debug(const char* format, ...) GW_PRINTF_FORMAT(1, 2);
// The same at the given level.
void opt_debug_level(int level, const char* format, ...) GW_PRINTF_FORMAT(2, 3);

// The developer greeting that the standard script writes to the debug log when asked: only with
// the ini switch debug_msg or opt_debug_msg on and the environment variable VCSID naming a user
// of the greeting table. The library's own table is empty, so it greets nobody.
void opt_debug_greeting();

// One row of a greeting table. A null greeting writes the picture without the framed greeting;
// a non-null odd picture replaces the picture when the time in seconds is odd.
struct OPT_GREETING {
  const char* m_user;  // compared with VCSID ignoring case
  const char* m_greeting;
  const char* m_picture;  // lines separated by '\n'
  const char* m_odd_picture;
};
// The greeting over a given table at a given time (the switches and VCSID are read here).
void opt_debug_greeting_from(const OPT_GREETING* table, unsigned count, long long now_seconds);

// ---------------------------------------------------------------------------------------------
// Load-time state
// ---------------------------------------------------------------------------------------------

// The options read once at load.
struct OPT_LOAD_OPTIONS {
  bool m_rtl_verbose = false;          // rtl_verbose: verbose flag of pass contexts and mappers
  bool m_rtl_ignore_user_ce = false;   // rtl_ignore_user_ce: user clock enables are not special
  bool m_synthesis_in_parallel = false;  // the host ran synthesis in parallel at load
  // Switches of the DAZO choice resolution.
  bool m_dazo_choice_always_pick_dazo = false;  // opt_dazo_choice_always_pick_dazo
  bool m_dazo_choice_mls_delay_off = true;      // true when opt_dazo_choice_mls_delay is off
  bool m_dazo_choice_balanced_off = true;       // true when opt_dazo_choice_balanced is off
  bool m_dazo_force_choice = false;             // opt_dazo_force_choice
  bool m_tds_dazo_relaxed_slacks = false;       // opt_tds_dazo_relaxed_slacks
  bool m_tds_dazo_create_high_speed_regs = false;  // opt_tds_dazo_create_high_speed_regs
  bool m_dazo_delay_choices_for_high_speed_regs = false;  // dazo_delay_choices_for_high_speed_regs
  int m_fsyn_debug_level = 0;          // opt_fsyn_debug_level
};

// Runs the load-time initialisation once per process; later calls do nothing.
void opt_library_init();
// The options read at load (the initialisation runs first if it has not).
const OPT_LOAD_OPTIONS& opt_load_options();
// Reads the once-read options again. A host that links the library before it has read its own
// settings (our host program, tests) calls this once its settings are in place, to stand for a
// host that loads the library afterwards.
GW_LIB_API void opt_reread_load_options();
