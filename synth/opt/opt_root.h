// The library's entry: RTL_ROOT, through which the host drives the optimiser.
//
// How a host program uses it (all calls on the host's thread):
//
//   RTL_ROOT root;                        // once; may force the LUT size (use_pellmar)
//   for each round, for each hierarchy:
//     bool ok = root.process_sgate_netlist(facade, hierarchy, elab_info, pass);
//   root.process_sgate_netlist_single_hier(facade, hierarchy, elab_info, simgen);
//   root.post_extraction_processing(hierarchy);
//
// `facade` is the compiler facade (device family, project options, compiler flag word),
// `hierarchy` holds the netlist the round rewrites in place, `elab_info` may be null. The pass
// says which round it is (RTL_PASS_ENUM); any value other than 1 to 4 is a first round. The round
// picks its script from the pass, the family, the project's synthesis effort, ini switches and
// whether the netlist is pure WYSIWYG, and returns false when a step stopped the script or when
// the true-WYSIWYG flow refused a netlist that is not pure (error 19008, netlist untouched).
//
// The library initialises itself when it is loaded (opt_msgs.h: opt_library_init); a host that
// reads its settings after loading the library calls opt_reread_load_options once they are in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gw_export.h"
#include "mls_interface.h"
#include "opt_rtl_script.h"

class BASEX_ELABORATE_INFO;
class CDB_SGATE_HIERARCHY;
class CDB_SGATE_ITERM;
class CDB_SGATE_NODE;
class CDB_SGATE_NETLIST;
class CMP_FACADE;
class THR_NAMED_PIPE;

// The rounds a host runs. Every other value counts as a first round.
enum RTL_PASS_ENUM : int {
  RTL_PASS_FIRST = 0,
  RTL_PASS_REVISIT = 1,  // logged as "LIGHT"
  RTL_PASS_FINAL = 2,
  RTL_PASS_SWEEP_ONLY = 3,
  RTL_PASS_FUNC_SIM = 4,
};

class GW_LIB_API RTL_ROOT {
 public:
  // With the ini switch use_pellmar on, forces the process's LUT size to 4 (pellmar_use_4lut),
  // 5 (pellmar_use_5lut) or 6.
  RTL_ROOT();
  ~RTL_ROOT();

  // One round on the hierarchy's netlist; the script's run flag (true when nothing had to run).
  bool process_sgate_netlist(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                             BASEX_ELABORATE_INFO* elab_info, RTL_PASS_ENUM pass);
  // The single-hierarchy script (the simulation-netlist form when simgen is set).
  void process_sgate_netlist_single_hier(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                                         BASEX_ELABORATE_INFO* elab_info, bool simgen);
  // Helper mode of a parallel synthesis run: one partition, or every partition announced on a pipe.
  bool process_parallel_helper_script(CMP_FACADE* facade, BASEX_ELABORATE_INFO* elab_info,
                                      int partition_id, int k);
  bool process_parallel_helper_script(CMP_FACADE* facade, BASEX_ELABORATE_INFO* elab_info,
                                      int helper_id, int k, THR_NAMED_PIPE* in_pipe,
                                      THR_NAMED_PIPE* out_pipe);
  // Marks the registers whose clock-enable input is in use as having a user clock enable.
  void post_extraction_processing(CDB_SGATE_HIERARCHY* hierarchy);
};

// What a round runs: the script kind and its sweep, or nothing with a given result. Choosing
// has the side effects of the round entry (compiler flag word, the true-WYSIWYG host static,
// the memory log state, message 19008).
struct RTL_ROUND_PLAN {
  bool m_run_script = true;
  RTL_SCRIPT_KIND m_kind = SCRIPT_STANDARD;
  bool m_sweep = true;
  bool m_result = true;  // the round's result when no script runs
};
RTL_ROUND_PLAN opt_plan_round(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                              RTL_PASS_ENUM pass);

// Whether the hierarchy's netlist is pure WYSIWYG (only cells, I/Os and gates that pass a value
// through). With almost_pure given (and the ini switch opt_check_almost_wys_only on), it also
// says whether the netlist is almost pure: more than 500 gates, fewer than a quarter of them
// non-WYSIWYG, no RAM, no state machine, and no timing-driven synthesis.
bool opt_check_pure_wys(CDB_SGATE_HIERARCHY* hierarchy, bool* almost_pure);

// One script run on the hierarchy, with the preparation before and the finishing after it;
// returns the script's run flag. elab_info may be null; sweep chooses the full sweep (true) or
// the wire sweep before the script.
bool opt_process_netlist_scripted(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                                  BASEX_ELABORATE_INFO* elab_info, RTL_SCRIPT_KIND which_script,
                                  bool sweep);

// Comb gates without fan-in are an internal error, after one debug line each.
void opt_check_zero_input_combs(CDB_SGATE_NETLIST* netlist);

// Forgets the once-per-process marks of the scripted run (the default power-up correction, the
// single load of power-up levels, the pins warned about and the power-up regression lines): a new
// host run, or a test.
void opt_root_reset_process_flags();

// Power-up levels (opt_load_pwrup_flags and opt_mux_patch are declared in opt_dff_signal.h).
// A register or registered logic cell without a power-up setting takes option 343 of its output's
// instance name; a register without it powers up don't care when dont_care_allowed.
void opt_set_dff_pwrup_from_acf(CDB_SGATE_NODE* dff, bool dont_care_allowed);
void opt_set_lcell_pwrup_from_acf(CDB_SGATE_NODE* wys_reg);
// The levels of the top hierarchy's pins (option 343 on their instance names) onto the registers
// they are wired to, through wires, inverters, I/O buffers and, for bidirectional pins, a
// tri-state bus; warnings 19012 to 19014, each pin at most once per process.
void opt_move_pin_pwrup_to_dffs(CDB_SGATE_NETLIST* netlist);
void opt_move_output_pin_pwrup(CDB_SGATE_NODE* io, bool level_high);
void opt_move_input_pin_pwrup(CDB_SGATE_NODE* dff);
bool opt_trace_back_through_wires(CDB_SGATE_ITERM* iterm, CDB_SGATE_ITERM** end, bool* parity,
                                  bool stop_at_inversions, std::vector<CDB_SGATE_ITERM*>* visited);
CDB_SGATE_ITERM* opt_next_iterm_back(CDB_SGATE_NODE* node, const std::vector<CDB_SGATE_ITERM*>& visited);
bool opt_iterm_vec_contains(const CDB_SGATE_ITERM* iterm, const std::vector<CDB_SGATE_ITERM*>& vec);
// Hands a regression-test value to the host under the section "General Section".
void opt_set_regtest_value(const char* key, const char* value);

// The callbacks of the host's multi-level synthesis layer. The host calls the four operations by
// slot, so their order is fixed; the object has no state and there is one of it.
class OPT_MLS_HELPERS : public MLS_HELPERS {
 public:
  // Slot 0: merges the duplicates of the gate into it; the number merged.
  uint32_t merge_duplicate_gates(CDB_SGATE_NODE* gate) override;
  // Slot 1: runs the rows as a caller-array script on a sub-netlist of the gates and stitches it
  // back; nothing happens for no gates.
  void run_script_on_gates(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade,
                           const std::vector<CDB_SGATE_NODE*>& gates, const RTL_SCRIPT_STEP* rows,
                           int num_rows) override;
  // Slot 2: the timing-driven critical-signal moves.
  bool move_critical_signals(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist) override;
  // Slot 3: a revisit round (the WYSIWYG-plus script on pure or almost pure netlists).
  bool run_revisit_pass(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy) override;
};

// The one instance, handed to every MLS_INTERFACE::get_ready.
GW_LIB_API MLS_HELPERS* opt_get_mls_helpers();

// ---------------------------------------------------------------------------------------------
// Multiscript over hierarchy chunks (ini opt_chunk, standard runs)
// ---------------------------------------------------------------------------------------------

class OPT_OTHER_SUBNET;

// The cost of one child of a chunk: from the host's design-flag analysis (valid, area, match
// count) and its delay report (maximum and average depth).
struct OPT_CHILD_COST {
  uint8_t m_valid = 0;
  int32_t m_area = 0;
  int32_t m_match_count = 0;
  double m_max_depth = 0;
  double m_avg_depth = 0;
};

// Every hierarchy level of 500 to 5000 nodes goes through opt_multiscript_chunk.
void opt_chunk_by_hierarchy(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy,
                            BASEX_ELABORATE_INFO* elab_info, CMP_FACADE* facade);
// Cuts out the nodes whose path begins with prefix (unless they hold state-machine content) and
// puts the best child back in their place when one beat the reference.
void opt_multiscript_chunk(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, BASEX_ELABORATE_INFO* elab_info,
                           CMP_FACADE* facade, const std::string& prefix, int expected_members);
// The five children of a chunk; whether one was stitched into the chunk's sub-netlist.
bool opt_multiscript(OPT_OTHER_SUBNET& chunk, CDB_SGATE_HIERARCHY* hierarchy, BASEX_ELABORATE_INFO* elab_info,
                     CMP_FACADE* facade);
void opt_run_preprocessing_script(OPT_OTHER_SUBNET& chunk, CDB_SGATE_HIERARCHY* hierarchy,
                                  BASEX_ELABORATE_INFO* elab_info, CMP_FACADE* facade);
void opt_map_child(OPT_OTHER_SUBNET& child);
void opt_cost_child(OPT_OTHER_SUBNET& child, OPT_CHILD_COST& cost);
// Whether child replaces best: both valid with equal match counts, and either at least 10 % less
// area without more depth, or at least 3 levels less depth without more area.
bool opt_child_beats(const OPT_CHILD_COST& best, const OPT_CHILD_COST& child);
