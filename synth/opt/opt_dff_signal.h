// Register control signals: clock-enable inference, structural enables and asynchronous-control
// rewrites, synchronous load and clear, power-up levels.
//
// Register inputs are read by index (CDB_DFF_PORT): 0 data, 1 clock, 2 asynchronous clear,
// 3 preset, 4 clock enable, 5 load data (of the asynchronous and the synchronous load),
// 6 asynchronous load, 7 synchronous clear, 8 synchronous load.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "bdd_wbdd.h"

class BASEX_ELABORATE_INFO;
class CDB_SGATE_HIERARCHY;
class CDB_SGATE_ITERM;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_OTERM;
class CDB_SGATE_WYSIWYG;
class CMP_FACADE;
class HDB_ACTION_PT;
class HDB_INSTANCE_NAME;
class RTL_FAMILY_INFO;
class SUTIL_DELAY_EXPERT;

// Why registers were refused a clock enable, or how many were allowed, over one classification run.
struct OPT_DFF_ENABLE_COUNTS {
  uint32_t m_user_ce = 0;
  uint32_t m_sld_sclr = 0;
  uint32_t m_io_reg = 0;
  uint32_t m_setting_off = 0;
  uint32_t m_high_speed = 0;
  uint32_t m_allowed = 0;
};

// What the register control-signal passes share during one script run: the netlist of the call,
// the counters of the inference report, and the working sets of the BDD extraction. The script
// engine builds one with the facade per run; post-extraction and the inference report build one
// without. The context owns its BDD manager and delay expert, not the netlist, nodes or names.
class OPT_DFF_SIGNAL_CTX {
 public:
  OPT_DFF_SIGNAL_CTX();
  explicit OPT_DFF_SIGNAL_CTX(CMP_FACADE* facade);
  ~OPT_DFF_SIGNAL_CTX();
  OPT_DFF_SIGNAL_CTX(const OPT_DFF_SIGNAL_CTX&) = delete;
  OPT_DFF_SIGNAL_CTX& operator=(const OPT_DFF_SIGNAL_CTX&) = delete;

  // The step infer_dff_signals: decides per register whether it may take a clock enable and runs
  // the BDD extraction, the structural enable patterns and the asynchronous-control rewrites.
  void infer_dff_signals(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist,
                         CDB_SGATE_HIERARCHY* hierarchy, unsigned family, bool ce_only, bool unmap,
                         bool no_bdd_ce);
  void process_unique_clock_enables(CDB_SGATE_NETLIST* netlist);
  void recognize_dff_sld_sclr(CDB_SGATE_NETLIST* netlist, bool accept_sld_as_ena);
  bool implement_dff_sld_sclr(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy,
                              RTL_FAMILY_INFO* family_info);

  // The counting classification (first matching rule wins) and the non-counting one of the BDD
  // extraction and the removal of rarely used enables.
  bool dff_allows_clock_enable(CDB_SGATE_NODE* dff, OPT_DFF_ENABLE_COUNTS* counts, bool high_speed_check);
  bool dff_may_take_clock_enable(CDB_SGATE_NODE* dff, bool high_speed_check);

  // BDD clock-enable extraction (built later; the driver calls them).
  void unmap_clock_enables(bool high_speed_check);
  bool create_bdd_clock_enables(unsigned family, bool high_speed_check);
  // Turns the register's clock enable back into a feedback MUX (D = E ? D : Q).
  void unmap_clock_enable(CDB_SGATE_NODE* dff);
  // Replaces the delay expert by a unit-delay one over the run's netlist; returns the maximum delay.
  int make_unit_delay_expert();

  // BDD clock-enable extraction: registers whose data is computed from their own output are
  // collected with the fan-in cone between the two, registers whose cones read common logic share
  // a label group, and each group's data functions are split by BDDs into an enable and new data.
  bool collect_enable_dffs(bool high_speed_check);
  void clear_oterm_labels();
  bool find_search_depth(CDB_SGATE_NODE* dff);
  bool label_dff_cone(CDB_SGATE_NODE* dff);
  bool label_cone(CDB_SGATE_OTERM* oterm, CDB_SGATE_OTERM* q_oterm, int depth);
  void merge_label(CDB_SGATE_OTERM* oterm, int label);
  bool collect_cone(CDB_SGATE_OTERM* oterm, CDB_SGATE_OTERM* q_oterm, int depth);
  // A single-fanout input whose walk found no way to the register output stays in the cone with
  // its own single-fanout fan-in, so that the BDDs see the signals it is made of.
  void collect_side_cone(CDB_SGATE_OTERM* oterm, CDB_SGATE_OTERM* q_oterm, int depth);
  void add_support_oterm(CDB_SGATE_OTERM* oterm);
  void add_member_oterm(CDB_SGATE_OTERM* oterm);
  bool build_label_group_enables(unsigned family);
  void collapse_label_map();
  void assign_dff_labels();
  bool add_dff_to_group(CDB_SGATE_NODE* dff);
  // Enable functions of one label group, their selection and their gates.
  bool process_label_group(unsigned family);
  bool prepare_bdd_manager();
  bool compute_enable_bdds();
  bool select_enables();
  void find_common_enable_terms();
  bool keep_enable(CDB_SGATE_NODE* dff, const BDD_WBDD& ena, const BDD_WBDD& new_d, const BDD_WBDD& old_d);
  int report_support_delays(CDB_SGATE_NODE* dff, const BDD_WBDD& bdd, const char* label);
  void implement_enables(unsigned family);
  void save_dff_ids();
  void restore_dff_ids();
  // Registers with a synchronous load or clear copied into family cells, and the usage counts of
  // the clock-enable signals (m_enable_usage_map, m_inverted_enable_usage_map).
  void wrap_dff_in_lcell_ff(CDB_SGATE_NODE* dff, CDB_SGATE_WYSIWYG* cell);
  void wrap_dff_in_lcell(CDB_SGATE_NODE* dff, CDB_SGATE_WYSIWYG* cell, RTL_FAMILY_INFO* family_info);
  void absorb_logic_into_lcell(CDB_SGATE_WYSIWYG* cell, bool c_reserved);
  void count_clock_enables();

  // Structural enable patterns and asynchronous-control rewrites of one register.
  void find_structural_enables(CDB_SGATE_NODE* dff, bool ce_only);
  bool absorb_mux_enable(CDB_SGATE_NODE* dff, CDB_SGATE_ITERM* data, CDB_SGATE_NODE* mux, CDB_SGATE_OTERM* out);
  bool absorb_xor_enable(CDB_SGATE_NODE* dff, CDB_SGATE_ITERM* data, CDB_SGATE_NODE* gate, CDB_SGATE_OTERM* out);
  bool absorb_or_enable(CDB_SGATE_NODE* dff, CDB_SGATE_ITERM* data, CDB_SGATE_NODE* gate, CDB_SGATE_OTERM* out);
  bool absorb_async_hold_enable(CDB_SGATE_NODE* dff);
  void make_aload_from_clear_preset(CDB_SGATE_NODE* dff);
  void extract_clear_from_aload(CDB_SGATE_NODE* dff);
  void extract_preset_from_aload(CDB_SGATE_NODE* dff);

  CDB_SGATE_NETLIST* m_netlist = nullptr;
  BASEX_ELABORATE_INFO* m_elab_info = nullptr;
  CDB_SGATE_HIERARCHY* m_hierarchy = nullptr;
  uint32_t m_enable_count = 0;        // "found %d clock enables"
  uint32_t m_aload_count = 0;         // "found %d asynchronous loads"
  uint32_t m_aload_clear_count = 0;   // "found %d clears on the asynchronous load"
  uint32_t m_aload_preset_count = 0;  // "found %d presets on the asynchronous load"
  BDD_WBDD_MGR* m_bdd_mgr = nullptr;  // owned; exists only inside create_bdd_clock_enables
  std::vector<BDD_WBDD> m_bdd_old_d_vec, m_bdd_ena_vec, m_bdd_new_d_vec, m_bdd_table_vec;
  std::map<CDB_SGATE_OTERM*, int> m_visited_oterm_map, m_support_oterm_map, m_member_oterm_map;
  std::map<CDB_SGATE_OTERM*, int> m_support_oterm_index_map;
  std::map<int, int> m_label_map, m_search_depth_map;
  std::map<int, int> m_ena_usage_map;
  std::map<uint32_t, bool> m_debug_number_used_map;
  std::vector<CDB_SGATE_OTERM*> m_support_oterm_vec, m_member_oterm_vec, m_extern_oterm_vec, m_q_oterm_vec,
      m_ena_oterm_vec;
  std::vector<CDB_SGATE_NODE*> m_ena_dff_vec, m_dff_change_vec;
  std::vector<int> m_label_vec, m_debug_number_vec, m_support_var_vec;
  std::map<int, int> m_support_usage_map;
  uint32_t m_gc_node_count = 0;
  uint32_t m_next_label = 0;
  bool m_allow_singleton_enables = false;
  bool m_verbose = false;  // opt_dff_signal_verbose
  int32_t m_max_search_depth = 16;
  std::map<CDB_SGATE_OTERM*, int> m_enable_usage_map, m_inverted_enable_usage_map;
  SUTIL_DELAY_EXPERT* m_delay_expert = nullptr;  // owned
  std::set<const HDB_INSTANCE_NAME*> m_critical_reg_names;  // filled and emptied within one call
  CMP_FACADE* m_facade = nullptr;  // not owned; null after the default constructor
  int32_t m_min_enable_width = 2;
  double m_gc_ratio = 2.0;
};

// Sets the user-clock-enable mark on every register whose clock enable is in use (connected and
// not tied to VCC). opt_mark_user_clock_enables is the same pass under its other name.
void opt_mark_dffs_with_used_clock_enable(CDB_SGATE_NETLIST* netlist);
void opt_mark_user_clock_enables(CDB_SGATE_NETLIST* netlist);

// Register predicates of the control-signal passes.
// The clock enable is driven by a node that keeps the enables it drives (bool option 404 on).
bool opt_dff_enable_source_is_kept(const CDB_SGATE_NODE* dff);
// A register whose synchronous clear or load is connected and not GND (false for other nodes).
bool is_a_dff_using_sld_sclr(const CDB_SGATE_NODE* node);
// The synchronous load (clear) alone; a node that is not a register is an internal error.
bool opt_dff_uses_sld(const CDB_SGATE_NODE* node);
bool opt_dff_uses_sclr(const CDB_SGATE_NODE* node);
// A register next to the pins: its data comes straight from an input pin, or its output reaches
// output pins only.
bool opt_dff_is_io_register(const CDB_SGATE_NODE* reg);
// Drops the register's own clock from the AND that drives its clock enable.
void opt_drop_clock_from_enable(CDB_SGATE_NODE* dff);
// A synchronous load of the register's own value becomes a clock enable; true when it did.
bool opt_change_sld_to_ena(CDB_SGATE_NODE* dff, CDB_SGATE_NETLIST* netlist);
// The cone from t reaches the cut within depth levels through comb gates, 2:1 MUXes and LUTs; the
// terminals passed on the way are appended to collected.
bool opt_cone_reaches_cut(CDB_SGATE_OTERM* t, const std::vector<CDB_SGATE_OTERM*>& cut, int depth,
                          std::vector<CDB_SGATE_OTERM*>* collected);

// Helpers of the BDD clock-enable extraction.
// Some fan-in source node of the gate carries bool option 404 (keep the enables it drives) on.
bool opt_node_has_kept_fanin(const CDB_SGATE_NODE* gate);
// The gate is a 2:1 MUX and the terminal drives its data input 0 or 1.
bool opt_oterm_is_mux_data_of(const CDB_SGATE_OTERM* oterm, const CDB_SGATE_NODE* gate);
// Output label descending, then node id descending.
bool opt_dff_label_greater(const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b);
// DAG rank ascending, then node id, then port index (opt_oterm_rank_less of the BDD resynthesis
// compares ranks alone).
bool opt_oterm_rank_id_less(const CDB_SGATE_OTERM* a, const CDB_SGATE_OTERM* b);
// Names the comb gates of a new enable or data function after the naming terminal ("bdd_ena").
void opt_name_bdd_enable_gates(CDB_SGATE_OTERM* oterm, CDB_SGATE_OTERM* name_oterm);

void opt_load_pwrup_flags(CDB_SGATE_NETLIST* netlist, HDB_ACTION_PT* action_point);
void opt_mux_patch(CDB_SGATE_NETLIST* netlist);
