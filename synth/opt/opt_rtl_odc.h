// The observability don't-care engine and the don't-care buffer passes.
//
// For each gate the engine asks, input by input, under which condition that input is observable
// at the gate's output, states the condition as known (oterm, value) facts, propagates them, and
// either ties parts of the input's cone to the constants they carry under it or, when it can never
// hold, replaces the input by a don't-care. The same object runs the local ODC sweep and the
// don't-care steps. Marks of the region of interest live in the aux words of the netlist's output
// terminals (0 outside a per-gate step).
#pragma once

#include <cstdint>
#include <set>
#include <vector>

class CDB_SGATE_HIERARCHY;
class CDB_SGATE_ITERM;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_OTERM;
class CMP_FACADE;

constexpr uint32_t RTL_ODC_NOT_INTERESTED = 0;

// One known fact: the terminal carries the value (true = VCC).
struct RTL_OTERM_VAL_PAIR {
  CDB_SGATE_OTERM* m_oterm = nullptr;
  bool m_value = false;
};
using RTL_ODC_KNOWN = std::vector<RTL_OTERM_VAL_PAIR*>;

// One input of a gate recorded in a cone key.
struct OPT_ODC_GATE_OTERM {
  uint32_t m_ref = 0;  // external: 0 GND, 1 VCC, 2 missing, 3 + k support k; internal: gate index
  uint32_t m_port = 0;
  bool m_external = false;
  bool m_inverted = false;
};

struct OPT_ODC_GATE {
  int32_t m_type = 0;
  int32_t m_subtype = 0;
  uint32_t m_num_inputs = 0;
  uint32_t m_num_outputs = 0;
  std::vector<OPT_ODC_GATE_OTERM> m_inputs;
};

// A structural key of a gate and its nearest fan-in gates, independent of node identities.
struct OPT_ODC_CONE {
  std::vector<OPT_ODC_GATE> m_gates;
  uint32_t m_num_support = 0;
  uint32_t m_num_internal = 0;
  int32_t m_checksum = 0;
  uint32_t m_hits = 0;
  bool m_success = false;

  // Fills the empty cone from a cone list (the gate's own output first); a negative max_size
  // records the whole list.
  void build(const std::vector<CDB_SGATE_OTERM*>& cone, int max_size);
  void print() const;
};

struct OPT_ODC_CONE_CMP {
  bool operator()(const OPT_ODC_CONE* a, const OPT_ODC_CONE* b) const;
};

class RTL_ODC {
 public:
  RTL_ODC() = default;
  explicit RTL_ODC(CMP_FACADE* facade) : m_cmp_facade(facade) {}
  ~RTL_ODC();
  RTL_ODC(const RTL_ODC&) = delete;
  RTL_ODC& operator=(const RTL_ODC&) = delete;

  // The pass driver of the step "odc"; true when an XOR collapse or an ODC pass changed the
  // netlist. The hierarchy only names dumps.
  bool run(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, bool hier_mode_flag);
  // Constants for don't-cares whose consumer makes one value obviously best; the number of wires
  // changed.
  int set_wires_to_dont_care_values(CDB_SGATE_NETLIST* netlist);

  // Region of interest.
  static CDB_SGATE_OTERM* get_req_oterm(CDB_SGATE_OTERM* oterm);
  void mark_interesting(CDB_SGATE_OTERM* oterm);
  bool is_interesting(CDB_SGATE_OTERM* oterm) const;
  void clear_marks();
  void clear_all_marks(CDB_SGATE_NETLIST* netlist);
  static bool node_ok_for_cone(const CDB_SGATE_NODE* node, int level);
  bool collect_cone(CDB_SGATE_OTERM* oterm, int depth, std::vector<CDB_SGATE_OTERM*>* cone);
  bool mark_fanout_region(CDB_SGATE_OTERM* oterm, int depth);
  bool collect_chain_cone(CDB_SGATE_OTERM* oterm, int depth);

  // Known-signal sets.
  bool get_known_value(CDB_SGATE_ITERM* iterm, const RTL_ODC_KNOWN* set, bool* value) const;
  bool add_known(CDB_SGATE_OTERM* oterm, bool value, RTL_ODC_KNOWN* set, bool force);
  bool add_known_iterm(CDB_SGATE_ITERM* iterm, bool value, RTL_ODC_KNOWN* set);
  bool propagate_known_signals(RTL_ODC_KNOWN* set, int iterations);
  bool add_observability_conditions(CDB_SGATE_OTERM* oterm, RTL_ODC_KNOWN* set, int depth);
  static void clear_known(RTL_ODC_KNOWN* set);
  static void dump_known(const RTL_ODC_KNOWN* set);

  // Per-gate rewriting.
  bool process_gate(CDB_SGATE_NODE* node, int depth, CDB_SGATE_NETLIST* netlist);
  bool rewrite_input(CDB_SGATE_ITERM* cond, bool value, CDB_SGATE_ITERM* check, bool& contra,
                     RTL_ODC_KNOWN* set, int depth, CDB_SGATE_NETLIST* netlist);
  bool replace_known_sources(RTL_ODC_KNOWN* set, CDB_SGATE_ITERM* head, int depth);
  bool user_assigned_register(CDB_SGATE_NODE* reg) const;
  bool rewrite_register_inputs(CDB_SGATE_NODE* node, int depth, CDB_SGATE_NETLIST* netlist);
  bool rewrite_comb_inputs(CDB_SGATE_NODE* node, int depth, CDB_SGATE_NETLIST* netlist);
  bool rewrite_mux_inputs(CDB_SGATE_NODE* node, int depth, CDB_SGATE_NETLIST* netlist);
  bool rewrite_latch_inputs(CDB_SGATE_NODE* node, int depth, CDB_SGATE_NETLIST* netlist);
  bool rewrite_selector_inputs(CDB_SGATE_NODE* node, int depth, CDB_SGATE_NETLIST* netlist);
  bool rewrite_nto1_mux_inputs(CDB_SGATE_NODE* node, int depth, CDB_SGATE_NETLIST* netlist);
  static void make_input_dont_care(CDB_SGATE_ITERM* iterm, CDB_SGATE_NETLIST* netlist);
  static void make_output_dont_care(CDB_SGATE_OTERM* oterm, CDB_SGATE_NETLIST* netlist);
  static void tie_input_constant(CDB_SGATE_ITERM* iterm, bool value);
  static bool fed_by_dont_care(CDB_SGATE_ITERM* iterm);
  static CDB_SGATE_ITERM* add_comb_input(CDB_SGATE_NODE* comb, CDB_SGATE_OTERM* oterm, bool invert);

  // Stuck signals and XOR minimisation.
  bool check_stuck_and_invisible(CDB_SGATE_NODE* node, int depth, CDB_SGATE_NETLIST* netlist);
  bool learn_register_implications(CDB_SGATE_OTERM* q, int iterations);
  bool minimize_xor(CDB_SGATE_OTERM* oterm, int iterations);
  bool dumb_stuck_check(CDB_SGATE_OTERM* oterm, int iterations);

  // Cone cache.
  void clear_cone_cache();
  void print_cone_cache_stats() const;

  // XOR collapse.
  int collapse_gates_through_fanout(CDB_SGATE_NETLIST* netlist, bool hier_mode_flag,
                                    std::set<CDB_SGATE_OTERM*>* critical);
  bool collapse_through_fanout(CDB_SGATE_NODE* gate, CDB_SGATE_NETLIST* netlist, bool hier_mode_flag,
                               std::set<CDB_SGATE_OTERM*>* critical);
  void collect_tree_leaves(CDB_SGATE_NODE* gate, std::vector<CDB_SGATE_ITERM*>* leaves, int depth,
                           unsigned max_width);

  // Rules of the local ODC sweep; each true when it changed the gate.
  bool clone_to_eliminate_fanout(CDB_SGATE_NODE* gate, CDB_SGATE_NETLIST* netlist);
  bool minimize_one_hot_buddies(CDB_SGATE_NODE* gate, CDB_SGATE_NETLIST* netlist);
  bool and_of_or_pair(CDB_SGATE_NODE* gate, CDB_SGATE_NETLIST* netlist);
  bool odc_sweep_and(CDB_SGATE_NODE* gate, CDB_SGATE_NETLIST* netlist);
  bool odc_sweep_or(CDB_SGATE_NODE* gate, CDB_SGATE_NETLIST* netlist);
  bool odc_sweep_mux(CDB_SGATE_NODE* gate, CDB_SGATE_NETLIST* netlist);
  bool mux_select_or_rewrite(CDB_SGATE_NODE* gate, CDB_SGATE_NETLIST* netlist);
  bool merge_back_to_back_muxes(CDB_SGATE_NODE* gate, CDB_SGATE_NETLIST* netlist);
  bool decoder_select_special(CDB_SGATE_NODE* gate, CDB_SGATE_NETLIST* netlist);
  bool odc_sweep_sel(CDB_SGATE_NODE* gate, CDB_SGATE_NETLIST* netlist);

  bool m_verbose = false;
  std::vector<CDB_SGATE_OTERM*> m_marked_oterms;
  const int32_t m_implication_depth = 4;
  const int32_t m_cone_depth = 6;
  const int32_t m_max_passes = 10;
  const uint32_t m_max_known = 200;
  const int32_t m_xor_collapse_depth = 4;
  const uint32_t m_xor_collapse_max_width = 50;
  const int32_t m_observe_depth = 6;
  const uint32_t m_mod_cap = 4000;
  const uint32_t m_min_mods_per_pass = 10;
  uint32_t m_num_mods = 0;
  const bool m_dont_care_through_xor = true;
  const bool m_one_hot_selects = true;
  bool m_use_cone_cache = true;
  std::set<OPT_ODC_CONE*, OPT_ODC_CONE_CMP> m_cone_cache;
  int32_t m_cache_max_cone_size = 20;
  int32_t m_cache_max_cone_depth = 1;
  CMP_FACADE* m_cmp_facade = nullptr;  // not owned
  std::vector<CDB_SGATE_OTERM*> m_buddies;
  std::vector<CDB_SGATE_OTERM*> m_buddy_check;

 private:
  bool collect_fanin(CDB_SGATE_OTERM* oterm, int level, int depth, int& budget,
                     std::vector<CDB_SGATE_OTERM*>* cone);
  bool pair_rules(RTL_OTERM_VAL_PAIR pair, RTL_ODC_KNOWN* set);
  bool completion_rules(RTL_ODC_KNOWN* set);
  bool one_hot_check(RTL_ODC_KNOWN* set);
  bool m_cone_messages = false;
};

// The local ODC sweep; true when it changed the netlist.
bool rtl_odc_local_odc_sweep(RTL_ODC* odc, CDB_SGATE_NETLIST* netlist);

// 2:1 MUXes whose data are a signal and its inverse become XOR gates.
void opt_replace_muxes_acting_as_xors(CDB_SGATE_NETLIST* netlist);

// Wide XOR trees flattened and factored (run by the ODC driver on opt_handle_crc); true when
// some XOR was widened. The parts below also serve the XOR optimiser. Each XOR argument must be
// an XOR comb gate (an internal error otherwise).
bool opt_widen_and_factor_xors(CDB_SGATE_NETLIST* netlist);
// Input inversions of an XOR with fanout move to its output and from there into its fanouts;
// true when an output inversion had to be moved.
bool opt_push_xor_input_inversions(CDB_SGATE_NODE* xor_gate);
// The gate's own sweep, then the inversion push; true when either did something.
bool opt_sweep_xor(CDB_SGATE_NODE* xor_gate);
// Absorbs the XOR gates that drive uninverted inputs of the XOR; true when it widened.
bool opt_widen_xor(CDB_SGATE_NODE* xor_gate);
// Outputs of the XOR gates of at least two inputs, in netlist order, with inversions pushed.
void opt_collect_xors(CDB_SGATE_NETLIST* netlist, std::vector<CDB_SGATE_OTERM*>* xor_list);
// Each listed driver leaves the XOR when it reads it (first match), else joins it.
void opt_toggle_xor_inputs(CDB_SGATE_NODE* xor_gate, std::vector<CDB_SGATE_OTERM*>* oterms);
// The drivers read by A only, by B only and by both.
void opt_split_xor_inputs(CDB_SGATE_NODE* a, CDB_SGATE_NODE* b, std::vector<CDB_SGATE_OTERM*>* a_only,
                          std::vector<CDB_SGATE_OTERM*>* b_only, std::vector<CDB_SGATE_OTERM*>* common);
// Reuses one XOR inside the other when one input set holds the other; true when it did.
bool opt_factor_xor_pair(CDB_SGATE_NODE* a, CDB_SGATE_NODE* b);
bool opt_factor_xors_with_sub_xors(std::vector<CDB_SGATE_OTERM*>* xor_list);
// Debug report of the listed XORs; returns false.
bool opt_report_xors(std::vector<CDB_SGATE_OTERM*>* xor_list);

// Cloning shared gates so that each copy serves one fanout.
CDB_SGATE_NODE* opt_clone_comb_for_iterm(CDB_SGATE_ITERM* iterm, CDB_SGATE_NETLIST* netlist);
CDB_SGATE_NODE* opt_clone_mux_for_iterm(CDB_SGATE_ITERM* iterm, CDB_SGATE_NETLIST* netlist);
void opt_odc_spread(CDB_SGATE_NETLIST* netlist);
void opt_duplicate_big_mux_feeders(CDB_SGATE_NETLIST* netlist);

// Don't-care buffers.
int opt_insert_dont_care_buffers(CDB_SGATE_NETLIST* netlist);
int opt_soften_dont_care_buffers(CDB_SGATE_NETLIST* netlist);
void opt_remove_multiple_dont_cares_driving_selectors(CDB_SGATE_NETLIST* netlist);
int opt_resolve_muxes_fed_by_dont_cares(const std::vector<CDB_SGATE_OTERM*>& muxes, bool propagate,
                                        CDB_SGATE_NETLIST* netlist);
bool opt_find_selectors_with_dont_cares(CDB_SGATE_NETLIST* netlist, std::vector<CDB_SGATE_NODE*>* list);
void opt_merge_selector_dont_cares(const std::vector<CDB_SGATE_NODE*>& list);
