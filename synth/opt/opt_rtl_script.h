// The RTL script engine: one RTL_SCRIPT runs one script (an ordered list of named steps) over one
// netlist. process_script builds the pass objects the steps share for the length of the run,
// chooses the rows (a canned table, a script file named by an ini switch, or rows passed by the
// caller), honours an optional start and stop row and hands every row to run_step, which routes
// the step to its handler family and returns the index of the next row.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <string>
#include <vector>

#include "smp_root.h"

class BASEX_ELABORATE_INFO;
class CDB_SGATE_HIERARCHY;
class CDB_SGATE_ITERM;
class CDB_SGATE_NODE;
class CDB_STATE_MACHINE;
class CDB_SGATE_NETLIST;
class CMP_FACADE;
class INFER_RAM_INFERENCER;
class INFER_ROM_INFERENCER;
class INFER_SHIFT_REG_INFERENCER;
class MLS_INTERFACE;
class MSG_POST;
class OPT_COUNTER_INFERENCER;
class OPT_DFF_SIGNAL_CTX;
class OPT_DSP_INFERENCER;
class OPT_DSP_WYS;
class OPT_MAC_INFERENCER;
class OPT_MUX_XFORM;
class OPT_XOR_OPTIMIZER;
class RTL_ADDER;
class RTL_FAMILY_INFO;
class RTL_ODC;
class RTL_OPERATOR;
class SUTIL_DELAY_EXPERT;

// One script row: the step name and up to two words. In canned tables an absent word is the
// empty string; in a start or stop row a null argument or qualifier matches any word.
struct RTL_SCRIPT_STEP {
  const char* name;
  const char* argument;
  const char* qualifier;
};

// The script kinds (the which_script argument of process_script).
enum RTL_SCRIPT_KIND : int {
  SCRIPT_STANDARD = 0,
  SCRIPT_FASTER = 1,
  SCRIPT_FAST = 2,
  SCRIPT_WYSIWYG = 3,
  SCRIPT_WYS_PLUS = 4,
  SCRIPT_WYS_PLUS_SUBNET = 5,
  SCRIPT_MINIMAL = 6,
  SCRIPT_PTERM = 7,
  SCRIPT_REVISIT_PASS = 8,
  SCRIPT_FINAL_PASS = 9,
  SCRIPT_SINGLE_HIER = 10,
  SCRIPT_SINGLE_HIER_SIMGEN = 11,
  SCRIPT_MUX_CONVERT = 12,
  SCRIPT_FUNC_SIM = 13,
  SCRIPT_FROM_ARRAY = 14,
  SCRIPT_STRIP_LOGIC = 15,
  SCRIPT_PARALLEL = 16,
};

// Statistics of the netlist taken before a step runs.
struct RTL_STEP_STATS {
  uint32_t num_gates = 0;
  uint32_t num_comb = 0;
  uint32_t num_ops = 0;
  uint32_t num_21muxes = 0;
  uint32_t num_comp = 0;  // gates of sgate type 43
  uint32_t num_dffs = 0;
  uint32_t num_boundary_in = 0;
  uint32_t num_boundary_out = 0;
  double lut_depth = -1.0;
  double avg_lut_depth = -1.0;
  bool detailed_stats_valid = false;  // the per-kind counts were taken
};

class RTL_SCRIPT {
 public:
  RTL_SCRIPT();
  ~RTL_SCRIPT();
  RTL_SCRIPT(const RTL_SCRIPT&) = delete;
  RTL_SCRIPT& operator=(const RTL_SCRIPT&) = delete;

  // Runs the script and returns the run flag (false when a step stopped the script early).
  // script_array and num_steps matter only for SCRIPT_FROM_ARRAY; start_step and stop_step may
  // be null.
  bool process_script(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy,
                      BASEX_ELABORATE_INFO* elab_info, CMP_FACADE* facade,
                      RTL_SCRIPT_KIND which_script, const RTL_SCRIPT_STEP* script_array,
                      int num_steps, const RTL_SCRIPT_STEP* start_step,
                      const RTL_SCRIPT_STEP* stop_step);

  // The name of a script kind ("STANDARD", ..., "SCRIPT_PARALLEL").
  static const char* get_script_name(int which_script);
  // Whether a row matches a start or stop row: names equal ignoring case; an argument or
  // qualifier given in the wanted step must be present in the row and equal ignoring case.
  static bool step_matches(const RTL_SCRIPT_STEP& want, const RTL_SCRIPT_STEP& row);

  // Reads a script file and runs its rows from the first to the last.
  void load_script_file(const char* path);
  // Writes a copy of a script file with two randomly chosen rows swapped.
  void create_modified_script(const char* from, const char* to);

  // Runs the row at index of num_steps rows; steps_run counts the rows handled before it.
  // Returns the index of the next row.
  int run_step(const char* name, const char* argument, const char* qualifier, int index,
               int num_steps, int steps_run);
  void gather_step_stats(RTL_STEP_STATS& stats, bool with_depth, bool with_counts);

  // Handler families, in dispatch order; each returns whether it claimed the step.
  bool run_control_step(const char* name, const char* argument, const char* qualifier, int index,
                        int& next_index, RTL_STEP_STATS& stats);
  bool run_main_step(const char* name, const char* argument, const char* qualifier);
  bool run_dff_signal_step(const char* name, const char* argument, const char* qualifier);
  bool run_wysiwyg_step(const char* name);
  bool run_memory_step(const char* name, const char* argument, const char* qualifier);
  bool run_dazo_step(const char* name, const char* argument);
  bool run_state_machine_step(const char* name);

  // The inference report of the step inference_report: full, or the single-hierarchy form.
  void inference_report(bool full);

  // Fields of the run, in this order. The pass objects live on the frame of process_script;
  // the pointers refer to them only while it runs.
  CDB_SGATE_NETLIST* m_netlist;
  BASEX_ELABORATE_INFO* m_elab_info;
  CMP_FACADE* m_facade;
  CDB_SGATE_HIERARCHY* m_hierarchy;
  RTL_FAMILY_INFO* m_family_info;
  RTL_OPERATOR* m_operator;
  RTL_ADDER* m_adder;
  RTL_ODC* m_odc;
  OPT_XOR_OPTIMIZER* m_xor_optimizer;
  OPT_MUX_XFORM* m_mux_xform;
  OPT_DFF_SIGNAL_CTX* m_dff_signal_ctx;
  OPT_COUNTER_INFERENCER* m_counter_inferencer;
  INFER_RAM_INFERENCER* m_ram_inferencer;  // owned
  INFER_ROM_INFERENCER* m_rom_inferencer;  // owned
  OPT_MAC_INFERENCER* m_mac_inferencer;
  OPT_DSP_INFERENCER* m_dsp_inferencer;
  OPT_DSP_WYS* m_dsp_wys;
  INFER_SHIFT_REG_INFERENCER* m_shift_reg_inferencer;  // owned
  std::vector<MSG_POST*>* m_inference_msgs;
  MLS_INTERFACE* m_mls;
  SUTIL_DELAY_EXPERT* m_delay_expert;  // owned, made on first use
  uint8_t m_skip_until_stop_parallel;
  int64_t m_parallel_start_usec;
  int32_t m_parallel_start_gates;
  int32_t m_loop_head;
  RTL_STEP_STATS m_loop_head_gate_count;
  uint32_t m_loop_pass;
  uint8_t m_sweep_after_each_step;
  uint8_t m_in_flag_block;
  uint8_t m_flag_value;
  uint32_t m_which_script;
  uint8_t m_run_flag;
  uint8_t m_dazo_retry_ok;
  uint8_t m_parallel_bins_open;

 private:
  // Runs rows[0..num_rows) honouring the start and stop rows.
  void run_rows(const RTL_SCRIPT_STEP* rows, int num_rows, const RTL_SCRIPT_STEP* start_step,
                const RTL_SCRIPT_STEP* stop_step);
  // The handlers of the names run_step keeps for itself; true when the name is one of them.
  bool run_inline_step(const char* name, const char* argument, const char* qualifier);
};

// A script file as the engine reads it, without running it (for a host that checks its
// configuration before a round). Rows are read exactly as load_script_file reads them; the line
// each row starts on is kept. Reading stops after one row more than the limit, so a file over
// the limit shows as RTL_SCRIPT_MAX_FILE_ROWS + 1 rows. False when the file cannot be opened or
// a read fails (a directory, an I/O error): the engine would run such a file as no rows. A file
// the engine refuses (more rows than the limit, a row wider than RTL_SCRIPT_MAX_ROW_CHARS, more
// bytes than RTL_SCRIPT_MAX_FILE_BYTES, a leading byte-order mark) gives "<path>:<line>:
// <problem>" in *problem, the text of the engine's internal error for it ("" when none).
struct RTL_SCRIPT_FILE_ROW {
  std::string m_name;
  std::string m_argument;
  std::string m_qualifier;
  int m_line = 0;
};
GW_LIB_API bool rtl_script_scan_file(const char* path, std::vector<RTL_SCRIPT_FILE_ROW>* rows,
                                     std::string* problem = nullptr);

// The most rows a script file may hold.
constexpr int RTL_SCRIPT_MAX_FILE_ROWS = 399;
// The most characters a row (a line that is not blank or a comment) may have, "\r" not counted.
constexpr int RTL_SCRIPT_MAX_ROW_CHARS = 79;
// The most bytes a script file may have (comments and blank lines count).
constexpr int RTL_SCRIPT_MAX_FILE_BYTES = 1 << 20;

// The number of script kinds, and the ini key that names a kind's script file
// ("rtl_script_standard", ...; the key of SCRIPT_FROM_ARRAY is "rtl_script_array").
constexpr int RTL_SCRIPT_KIND_COUNT = SCRIPT_PARALLEL + 1;
GW_LIB_API const char* rtl_script_ini_key(int which_script);

// The compiled-in tables: those of the script kinds and those that callers pass as rows of
// SCRIPT_FROM_ARRAY (the multiscript over hierarchy chunks and the register masher).
enum RTL_SCRIPT_TABLE_ID : int {
  RTL_TABLE_STANDARD,
  RTL_TABLE_FASTER,
  RTL_TABLE_FAST,
  RTL_TABLE_WYSIWYG,
  RTL_TABLE_WYS_PLUS,
  RTL_TABLE_WYS_PLUS_SUBNET,
  RTL_TABLE_MINIMAL,
  RTL_TABLE_PTERM,
  RTL_TABLE_REVISIT_PASS,
  RTL_TABLE_FINAL_PASS,
  RTL_TABLE_SINGLE_HIER,
  RTL_TABLE_SINGLE_HIER_SIMGEN,
  RTL_TABLE_MUX_CONVERT,
  RTL_TABLE_FUNC_SIM,
  RTL_TABLE_STRIP_LOGIC,
  RTL_TABLE_PARALLEL,
  RTL_TABLE_MULTI_PREPROC_A,  // multiscript preprocessing when the netlist has a carry-sum node
  RTL_TABLE_MULTI_PREPROC_B,  // multiscript preprocessing otherwise
  RTL_TABLE_MULTI_CHILD_0,
  RTL_TABLE_MULTI_CHILD_1,
  RTL_TABLE_MULTI_CHILD_2,
  RTL_TABLE_MULTI_CHILD_3,
  RTL_TABLE_MULTI_CHILD_4,
  RTL_TABLE_MASHER_FAST,
  RTL_TABLE_MASHER_SLOW,
  RTL_TABLE_COUNT,
};

struct RTL_SCRIPT_TABLE {
  const char* m_name;  // for reports and tests
  const RTL_SCRIPT_STEP* m_rows;
  int m_num_rows;
};

// A table by id; an id out of range is an internal error.
const RTL_SCRIPT_TABLE& rtl_script_table(RTL_SCRIPT_TABLE_ID id);

// ---------------------------------------------------------------------------------------------
// Steps of the flow driver that run beside the engine
// ---------------------------------------------------------------------------------------------

// Parallel sections: the main process's side of go_parallel and the three parts of
// create_partition_netlists.
bool opt_parallel_run(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist,
                      CMP_FACADE* facade, BASEX_ELABORATE_INFO* elab_info, const char* section,
                      uint8_t& skip_parallel_steps);
void opt_prepare_partition_globals(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist,
                                   CMP_FACADE* facade);
void opt_mark_io_registers(CDB_SGATE_NETLIST* netlist);
void opt_parallel_partition(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist);
// The in-process stand-in for the helper processes: the section's rows run on each partition in
// turn, from memory (partitions) or, with an empty vector, from partition files.
bool opt_parallel_run_partitions_directly(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                                          BASEX_ELABORATE_INFO* elab_info, int num_partitions,
                                          std::vector<CDB_SGATE_NETLIST*>& partitions, const char* section);

// State-machine processing (exported): the host's processor with the library's collapse helper,
// then the one-hot minimisation of the multi-level layer (a temporary one when mls is null). The
// hierarchy holds no state machines afterwards. True when the hierarchy had none.
bool opt_process_state_machines(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                                CDB_SGATE_NETLIST* netlist, MLS_INTERFACE* mls);
// Deletes every state-machine object of the hierarchy and empties its list.
void opt_clear_state_machines(CDB_SGATE_HIERARCHY* hierarchy);
// Lowers every word-level operator of a next-state sub-netlist to gates; whether only comb gates
// and I/O pins are left (else the first other node is logged).
bool opt_lower_ns_logic(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade);
// Bypasses the buffers the collapse cannot look through.
void opt_bypass_ns_buffers(CDB_SGATE_NETLIST* netlist);

// The collapse of one next-state terminal: its gates are cut out, lowered and collapsed into a sum
// of products over the parent's terminals; the parent netlist is not changed.
class OPT_SMP_COLLAPSE_HELPER final : public SMP_COLLAPSE_HELPER {
 public:
  bool collapse(CDB_SGATE_OTERM* next_state, bool invert, CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade,
                std::vector<CDB_SGATE_NODE*>* gates, const uint32_t& stop_mask, uint32_t limit_a, int limit_b,
                uint32_t limit_c, SUTIL_SOP* sop) override;
};
// The debug report of the step state_machine_stats: how the states of every machine feed logic.
void opt_report_state_machine_stats(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist);
// Whether the node is one of the machine's states.
bool opt_state_in_machine(const CDB_SGATE_NODE* node, CDB_STATE_MACHINE* machine);
// Whether the input, followed back through protect buffers, is driven by a state of the machine;
// inverted (may be null) receives the XOR of the input inversions met on the way.
bool opt_iterm_from_state_of_machine(const CDB_SGATE_ITERM* iterm, CDB_STATE_MACHINE* machine, bool* inverted);
// Whether the input's source is an OR gate (or an AND gate read inverted) all of whose inputs come
// from states of the machine; each such input adds one to count.
bool opt_comb_fed_by_states(const CDB_SGATE_ITERM* iterm, CDB_STATE_MACHINE* machine, uint32_t& count);
// The number of fanout gates of the node counted through protect buffers, with their type names
// (of the last output visited) in text.
uint32_t opt_describe_state_fanout(const CDB_SGATE_NODE* node, CDB_STATE_MACHINE* machine, std::string& text);

// The register masher (true when a register was made constant or merged) and the full-subnet
// script.
bool opt_register_masher(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy,
                         BASEX_ELABORATE_INFO* elab_info, CMP_FACADE* facade, bool fast);
void opt_run_full_subnet_script(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy,
                                BASEX_ELABORATE_INFO* elab_info, CMP_FACADE* facade);
// Strips the logic of the netlist down to what the strip-logic flow keeps: the periphery, the
// registers wired straight to it and their clock cones.
void opt_strip_logic(CDB_SGATE_NETLIST* netlist);
// Pins, tri-state buses, I/O buffers, periphery buffers and the WYSIWYG cells that are neither
// logic cells, registers, MAC parts nor RAMs.
bool opt_is_periphery_node(const CDB_SGATE_NODE* node);
