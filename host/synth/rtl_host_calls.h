// Host calls of the scripted netlist run and the script engine that have no larger home: the
// elaboration information, the parallel-synthesis state, naming, register/MAC/RAM fix-ups,
// state-machine armouring and protection buffers, the wire sweep, the area estimate, LUTRAM
// depth stitching, the bus-experiment helper, node prints and the memory log state.
//
// Each does what the library relies on and no more; the fix-ups that have nothing to do on the
// stand-in's cells say so where they are defined. Every call is entered in the host call log
// (rtl_host_calls_made), which the host program can print and tests read to check what the
// library called and in which order.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_OTERM;
class HDB_ACTION_PT;

// ---------------------------------------------------------------------------------------------
// Elaboration information
// ---------------------------------------------------------------------------------------------

// What the elaboration step knows of the design. The library only passes it through (it may be
// null); host components that create logic for the library may read it.
class BASEX_ELABORATE_INFO {
 public:
  explicit BASEX_ELABORATE_INFO(std::string design_name = "") : m_design_name(std::move(design_name)) {}
  const std::string& get_design_name() const { return m_design_name; }

 private:
  std::string m_design_name;
};

// ---------------------------------------------------------------------------------------------
// Host call log
// ---------------------------------------------------------------------------------------------

// Appends a call to the log (the stand-ins do this themselves) and runs the hook, if any. The log
// keeps each distinct name once and a 4-byte entry per call: a round on a large netlist makes
// about a million calls of the cut search alone.
void rtl_host_record_call(const char* name);
// The calls recorded since the last clear, in order.
std::vector<std::string> rtl_host_calls_made();
void rtl_host_clear_calls();
// A hook run on every recorded call (tests interleave it with the debug log); null removes it.
using RTL_HOST_CALL_HOOK = void (*)(const char* name, void* context);
void rtl_host_set_call_hook(RTL_HOST_CALL_HOOK hook, void* context);

// ---------------------------------------------------------------------------------------------
// Parallel synthesis
// ---------------------------------------------------------------------------------------------

// Whether synthesis runs in parallel (helper processes working on partitions).
GW_HOST_API bool cdb_sgate_synthesis_is_running_in_parallel();
GW_HOST_API void cdb_sgate_set_synthesis_running_in_parallel();
GW_HOST_API void cdb_sgate_clear_synthesis_running_in_parallel();

// Reasons that switch the new parallel synthesis off (3: a rapid recompile is in force).
GW_HOST_API void sutil_set_disable_flag(int reason);
GW_HOST_API void sutil_clear_disable_flag(int reason);
bool sutil_disable_flag_is_set(int reason);
// Whether any reason is set.
bool sutil_new_parallel_synthesis_disabled();

// ---------------------------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------------------------

// 0 when no synthesised-name function is set, 1 while the syn-id naming function is set.
GW_HOST_API int sutil_get_name_function_status();
// Sets the syn-id naming function (new gates are named from their ids).
GW_HOST_API void sutil_set_syn_id_naming_function();
GW_HOST_API void sutil_reset_sgate_naming_function();

// Creates the mutex that guards the generation of new names (once per script run); an existing
// one is kept. The count of calls is kept for reports.
GW_HOST_API void sutil_create_generate_string_name_mutex();
bool sutil_generate_string_name_mutex_exists();
unsigned sutil_generate_string_name_mutex_requests();

// The highest node id of the netlist, and the check made after a parallel run that the nodes
// created since (ids above saved_id) have ids of their own: a repeated id is an internal error.
GW_HOST_API uint32_t sutil_get_max_name_id(const CDB_SGATE_NETLIST* netlist);
GW_HOST_API void sutil_check_name_ids(const CDB_SGATE_NETLIST* netlist, uint32_t saved_id);

// ---------------------------------------------------------------------------------------------
// Netlist dumper registration
// ---------------------------------------------------------------------------------------------

using SUTIL_NETLIST_DUMPER = void (*)(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist,
                                      const char* name);
// The function host components call to dump a netlist (null: none registered).
GW_HOST_API void sutil_set_netlist_dumper(SUTIL_NETLIST_DUMPER dumper);
SUTIL_NETLIST_DUMPER sutil_get_netlist_dumper();

// ---------------------------------------------------------------------------------------------
// Register, DSP and RAM fix-ups; power-up correction
// ---------------------------------------------------------------------------------------------

GW_HOST_API void rtl_correct_default_pwrup_flags(CDB_SGATE_NETLIST* netlist);
GW_HOST_API void opt_set_dff_flags(CDB_SGATE_NETLIST* netlist, HDB_ACTION_PT* action_point);
GW_HOST_API void cdb_sgate_mac_fix_up_loadable_accum(CDB_SGATE_NETLIST* netlist);
GW_HOST_API void cdb_sgate_mac_fix_up_limited_one_level_adder(CDB_SGATE_NETLIST* netlist);
GW_HOST_API void cdb_sgate_mac_fix_up_36_bit_multiplier_with_operand_swapping(CDB_SGATE_NETLIST* netlist);
GW_HOST_API void cdb_sgate_mac_fix_up_four_mult_accum(CDB_SGATE_NETLIST* netlist);
GW_HOST_API void cdb_sgate_ram_block_fix_up(CDB_SGATE_NETLIST* netlist);

// ---------------------------------------------------------------------------------------------
// State machines and protection buffers
// ---------------------------------------------------------------------------------------------

// The buffer type of the protection buffers that keep state machines' states apart from the
// logic they feed.
constexpr unsigned RTL_PROTECT_BUFFER_TYPE = 12;
GW_HOST_API bool sutil_is_a_protect_buffer(const CDB_SGATE_NODE* node);

// Puts a protection buffer behind every state of every recognised state machine of the
// hierarchy whose output is not yet protected (its only fanout is a protection buffer).
GW_HOST_API void rtl_armor_smeks(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist);
// Every state of every recognised machine must be a node of the netlist: internal error otherwise.
GW_HOST_API void rtl_sanity_check_smeks(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist);
// Bypasses and destroys every protection buffer; returns the number removed.
GW_HOST_API int rtl_excise_protect_buffers(CDB_SGATE_NETLIST* netlist);

// ---------------------------------------------------------------------------------------------
// Other whole-netlist host passes
// ---------------------------------------------------------------------------------------------

// Bypasses and destroys the wires: plain buffers (buffer type 0) whose input is connected. Their
// fanouts read the buffer's source (or constant) with the inversions folded in. Returns the
// number removed; nothing else changes.
GW_HOST_API int rtl_sweep_wires(CDB_SGATE_NETLIST* netlist);

// The area estimate: the number of logic gates (pins and buffers not counted); written to the
// debug log under facility "SUTIL".
GW_HOST_API unsigned opt_estimate_area(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy);

// Depth stitching of deep LUTRAMs.
GW_HOST_API void sutil_depth_stitch_deep_lutram(CDB_SGATE_NETLIST* netlist);

// ---------------------------------------------------------------------------------------------
// Bus-experiment helper
// ---------------------------------------------------------------------------------------------

// Finds buses: nodes whose names end in "[<index>]" grouped by the text before the bracket.
class GW_HOST_API SUTIL_SMT_EXPERIMENT_BUS {
 public:
  struct BUS {
    std::string m_name;
    unsigned m_width = 0;     // number of bits found
    int m_low = 0, m_high = 0;  // lowest and highest index
  };
  explicit SUTIL_SMT_EXPERIMENT_BUS(CDB_SGATE_NETLIST* netlist);
  // Identifies the buses of the netlist (sorted by name); returns how many.
  unsigned identify_buses();
  const std::vector<BUS>& get_buses() const { return m_buses; }
  // Writes one line per bus ("bus <name> width <w> [<high>:<low>]"); false when the file
  // cannot be opened.
  bool write_report(const char* file_name) const;

 private:
  CDB_SGATE_NETLIST* m_netlist;
  std::vector<BUS> m_buses;
};

// ---------------------------------------------------------------------------------------------
// Debug prints and the memory log state
// ---------------------------------------------------------------------------------------------

// Prints every node (debug name, type, inputs with their sources) under a title, to the file
// when one is given, else to the debug log at level 2 under facility "SUTIL".
GW_HOST_API void sutil_print_nodes(const CDB_SGATE_NETLIST* netlist, const char* title, std::FILE* file);
// Prints the netlist's gate counts by kind to the debug log at level 2.
GW_HOST_API void sutil_print_netlist_statistics(const CDB_SGATE_NETLIST* netlist);

// The label the host's memory log files its figures under ("RTL_NORMAL", ...).
GW_HOST_API void mem_set_log_state(const char* label);
const char* mem_get_log_state();

// Resets the state of this file (call log and hook, parallel flags, disable reasons, naming,
// mutex, dumper, memory log state): a new host run or a test.
void rtl_host_calls_reset();
