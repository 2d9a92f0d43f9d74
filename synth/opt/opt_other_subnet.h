// Sub-netlists: a set of gates of a netlist (the members) is copied into a netlist of its own, with
// one input pin per signal that enters the members from outside and one output pin per member
// output used outside. A caller works on the copy alone (a nested script, LUT mapping, unmapping,
// resynthesis) and stitches the result back: plainly, moving the outside users of every replaced
// signal onto its new driver, or beside the members through a choice operator. The centi-BLE cost
// of a mapped sub-netlist and the LUT mapping of one live here too.
//
// Every stitch costs the fanout of the pins and the size of the sub-netlist; only the plain stitch
// that deletes the members sweeps the parent afterwards.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "bdd_wbdd.h"
#include "opt_rtl_script.h"

class BASEX_ELABORATE_INFO;
class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_OTERM;
class CDB_SGATE_OPERATOR;
class CMP_FACADE;
struct MAP_KESTRIN_EXPORTED_CUTSETS;

// A cut of the 2:1 MUX tree above a head: the head is computed from the support signals through
// the MUXes of the members. Used slots are packed to the front and sorted by gate id, then port.
struct OPT_MUX_SUPPORT {
  CDB_SGATE_OTERM* m_support[7] = {};
  std::vector<CDB_SGATE_OTERM*> m_members;  // inputs before their users
};

// Kinds of the moves of the MUX-tree walk.
enum : uint32_t {
  MUX_SUPPORT_REBUILD = 0,
  MUX_XOR_SWAP = 1,
  MUX_41_SELECT_SWAP = 2,
  MUX_41_DECOMP_D0 = 3,
  MUX_41_DECOMP_D1 = 4,
  MUX_41_HOIST_D11 = 5,
};

// One suggestion for a head; a support rebuild carries its record (owned by the list).
struct OPT_MUX_MOVE {
  uint32_t move_type = 0;
  int32_t score = 0;
  void* data = nullptr;
};
using move_list = std::vector<OPT_MUX_MOVE>;

class GW_LIB_API OPT_OTHER_SUBNET {
 public:
  OPT_OTHER_SUBNET(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade);
  ~OPT_OTHER_SUBNET();
  OPT_OTHER_SUBNET(const OPT_OTHER_SUBNET&) = delete;
  OPT_OTHER_SUBNET& operator=(const OPT_OTHER_SUBNET&) = delete;

  // Builds the sub-netlist from the given members (each once, no pins of the parent).
  void create_subnetlist(std::vector<CDB_SGATE_NODE*>* gates);
  // Builds this object from every non-pin gate of other's sub-netlist; this object must have been
  // made with other's sub-netlist as its parent.
  void create_from_subnet(OPT_OTHER_SUBNET* other);
  // Runs an RTL script on the sub-netlist; its answer is not used.
  void run_script(CDB_SGATE_HIERARCHY* hierarchy, int which_script, const RTL_SCRIPT_STEP* steps,
                  int step_count, BASEX_ELABORATE_INFO* elab_info);
  // Replaces the members by the sub-netlist's logic; without keep_members the members are deleted
  // and the parent swept; move_names gives every new driver the name of the signal it replaces.
  void stitch_back(bool keep_members, bool move_names);
  // Puts the sub-netlist's logic beside the members through one new choice operator (kind 15):
  // bit i of its ports A (old), B (new) and O belongs to the i-th fanout terminal.
  void stitch_back_with_choice();
  void delete_original_gates();
  CDB_SGATE_NODE* get_input_pin(CDB_SGATE_OTERM* oterm) const;
  CDB_SGATE_NODE* get_output_pin(CDB_SGATE_OTERM* oterm) const;
  // Deletes the sub-netlist and the sanity-check BDDs and empties every set, map and vector.
  void clear();

  // Components, in the order the operations above call them.
  void fill_sets(std::vector<CDB_SGATE_NODE*>* gates);
  void clone_subnetlist();
  void connect_fanouts_to_clones(CDB_SGATE_OTERM* parent_oterm, CDB_SGATE_OTERM* driver);
  void name_pin(CDB_SGATE_NODE* pin, int index, const std::string* parent_name);
  void stitch_back_fanout_connections(bool move_names);
  void stitch_back_fanin_connections(bool keep_member_inputs);
  void stitch_back_fanouts_through_choice(CDB_SGATE_OPERATOR* choice_gate);
  void move_gates_to_netlist();

  // Area of a sub-netlist mapped to LUTs or pellmar comb cells, in centi-BLE; -1 when it holds a
  // gate the model cannot price.
  int compute_cost();
  bool count_packing_units(int& a, int& b);

  // LUT mapping: method 0 DAG, 1 DPMap, 2 and 3 DPMap with low or high 5-input costs, 4 cut
  // mapping, 5 and 6 as 2 and 3 with a local search; target 34 area, 35 speed, 66 balanced.
  void lut_map(unsigned method, unsigned max_inputs, unsigned opt_target);
  void unmap_wysiwyg_subnet();
  bool unmap_and_lut_map(unsigned max_inputs);
  void check_ftm_info();
  bool is_all_luts();
  int count_21_muxes();
  int count_luts_with_inputs(int n);

  // BDD resynthesis (opt_bdd_resyn.cpp). With bdd_sanity_check on, the first sanity check records
  // the BDDs of the outputs and every later one verifies them (internal error "Mismatch").
  void bdd_sanity_check(FILE* log);
  // A one-input AND reading i's source inverted, placed in front of i with i's inversion toggled:
  // the value i sees is unchanged. Returns the new gate.
  CDB_SGATE_NODE* insert_inverter(CDB_SGATE_ITERM* iterm);
  void order_inputs_by_cofactor_pct(std::vector<CDB_SGATE_OTERM*>* inputs);
  // Rebuilds a sub-netlist of LUTs as 2:1 MUXes from the BDDs of its outputs, variables in the
  // order of bdd_method (0 node order, 1 and 2 cofactor percentage down and up, 3 and 4 rank down
  // and up). False, with nothing changed, when the BDDs outgrow their node limit.
  bool bdd_luts_to_muxes(unsigned bdd_method, FILE* stream);
  BDD_WBDD_MGR* bdd_outputs_to_muxes(unsigned bdd_method, std::vector<CDB_SGATE_OTERM*>* inputs,
                                     std::vector<CDB_SGATE_OTERM*>* gates, std::vector<CDB_SGATE_OTERM*>* outputs,
                                     std::vector<BDD_WBDD>* table, FILE* stream);
  void implement_bdds_as_muxes(std::vector<CDB_SGATE_OTERM*>* inputs, std::vector<CDB_SGATE_OTERM*>* outputs,
                               BDD_WBDD_MGR* mgr, std::vector<BDD_WBDD>* table, FILE* stream);

  // Every LUT and pellmar comb cell rebuilt as a 2:1 MUX tree from its BDD; any other gate but
  // pins is an internal error. The replaced gates fall away in the sweep at the end.
  void unmap_plm_wys_combs(bool use_complement_edges, bool remove_cut_buffers);
  void unmap_gate_through_bdd(CDB_SGATE_OTERM* head, bool use_complement_edges);
  // 25 rounds of rebuilding a sub-netlist of LUTs from its BDDs as MUXes and mapping it again,
  // with a variable order that drifts by one adjacent swap per round; the cheapest strictly below
  // the entry cost is stitched back into the parent (the replaced gates stay for its sweep).
  void bdd_resynthesize_rounds(FILE* log, CDB_SGATE_NODE* naming_gate);
  // Multi-level resynthesis by one of five sequences chosen by the seed; true when the number of
  // COMB gates changed.
  bool random_resynthesize(int seed, FILE* log);

  // MUX-tree restructuring (opt_bdd_muxtree.cpp): a random walk of local moves that rebuilds a
  // sub-netlist of 2:1 MUXes into 6-LUTs and seven-input pellmar cells. random_mux_restructure
  // runs it on up to ten copies and stitches back the first that is strictly cheaper.
  bool random_mux_restructure(int cost_to_beat, FILE* log);
  void random_mux_walk();
  void build_move_list(CDB_SGATE_OTERM* head, move_list* moves);
  CDB_SGATE_OTERM* execute_move(CDB_SGATE_OTERM* head, OPT_MUX_MOVE* move);
  CDB_SGATE_NODE* pick_random_mux();
  CDB_SGATE_NODE* pick_closed_mux_tree();
  bool get_tree_support(CDB_SGATE_OTERM* head, std::vector<CDB_SGATE_OTERM*>* support,
                        std::vector<CDB_SGATE_OTERM*>* exclusive_support);
  void normalize_and_merge_muxes();
  void make_single_fanout(CDB_SGATE_ITERM* iterm);
  int rank_members(CDB_SGATE_OTERM* head, std::vector<CDB_SGATE_OTERM*>* members, int counter);
  void suggest_xor_swap(CDB_SGATE_OTERM* head, move_list* moves);
  void suggest_select_swap(CDB_SGATE_OTERM* head, move_list* moves);
  void suggest_mux41_decomp(CDB_SGATE_OTERM* head, move_list* moves);
  void suggest_mux41_hoist(CDB_SGATE_OTERM* head, move_list* moves);
  void execute_xor_swap(CDB_SGATE_OTERM* head);
  void execute_select_swap(CDB_SGATE_OTERM* head);
  CDB_SGATE_OTERM* execute_mux41_decomp(CDB_SGATE_OTERM* head, OPT_MUX_MOVE* move);
  CDB_SGATE_OTERM* execute_mux41_hoist(CDB_SGATE_OTERM* head);
  void rebuild_from_support(CDB_SGATE_OTERM* head, OPT_MUX_SUPPORT* record);
  // Support search of the MUX tree above a head (opt_bdd_muxtree.cpp).
  void collect_mux_tree(CDB_SGATE_OTERM* oterm, int depth, std::vector<CDB_SGATE_OTERM*>* tree);
  void suggest_support_rebuilds(CDB_SGATE_OTERM* head, move_list* moves);
  bool arrange_mux41_support(CDB_SGATE_OTERM* head, OPT_MUX_SUPPORT* record);
  int count_support_hits(CDB_SGATE_OTERM* oterm, OPT_MUX_SUPPORT* record, bool* hits);
  void search_support(CDB_SGATE_OTERM* oterm, OPT_MUX_SUPPORT* record, bool* hits,
                      std::vector<CDB_SGATE_OTERM*>* visited);

  // Fields in this order.
  CDB_SGATE_NETLIST* m_netlist;
  CDB_SGATE_NETLIST* m_subnet;
  CMP_FACADE* m_facade;
  std::set<CDB_SGATE_NODE*> m_member_set;
  std::set<CDB_SGATE_OTERM*> m_fanin_set;
  std::set<CDB_SGATE_OTERM*> m_fanout_set;
  std::vector<CDB_SGATE_NODE*>* m_member_vec;
  std::vector<CDB_SGATE_OTERM*> m_fanin_vec;
  std::vector<CDB_SGATE_OTERM*> m_fanout_vec;
  std::map<CDB_SGATE_NODE*, CDB_SGATE_OTERM*> m_ipin_to_oterm;
  std::map<CDB_SGATE_NODE*, CDB_SGATE_OTERM*> m_opin_to_oterm;
  std::map<CDB_SGATE_OTERM*, CDB_SGATE_NODE*> m_oterm_to_ipin;
  std::map<CDB_SGATE_OTERM*, CDB_SGATE_NODE*> m_oterm_to_opin;
  std::map<CDB_SGATE_NODE*, CDB_SGATE_NODE*> m_clone_map;
  BDD_WBDD_MGR* m_sanity_bdd_mgr;
  std::vector<BDD_WBDD> m_sanity_bdd_heads;
  bool m_debug;

 private:
  void dump(const CDB_SGATE_NETLIST* netlist, const char* title) const;
};

// Appends one bit to the choice operator: a new O bit (returned), an A bit driven by replaced
// (VCC when null, not inverted) and a B bit driven by feeder (VCC when null) with inversion
// `inverted`.
CDB_SGATE_OTERM* opt_add_choice_gate_bit(CDB_SGATE_OPERATOR* choice_gate, CDB_SGATE_OTERM* replaced,
                                         CDB_SGATE_OTERM* feeder, bool inverted);
// Support records of the MUX-tree search.
using OPT_MUX_SUPPORT_SET = std::vector<OPT_MUX_SUPPORT>;
using OPT_MUX_SUPPORT_MAP = std::map<CDB_SGATE_OTERM*, OPT_MUX_SUPPORT_SET*>;
bool opt_support_add_signal(CDB_SGATE_OTERM* sig, OPT_MUX_SUPPORT* record);
void opt_support_sort_signals(OPT_MUX_SUPPORT* record);
bool opt_support_merge(const OPT_MUX_SUPPORT& a, const OPT_MUX_SUPPORT& b, OPT_MUX_SUPPORT* out);
void opt_merge_support_sets(OPT_MUX_SUPPORT_SET* set_a, OPT_MUX_SUPPORT_SET* set_b, OPT_MUX_SUPPORT_SET* merge_set);
OPT_MUX_SUPPORT_SET* opt_get_support_sets(CDB_SGATE_OTERM* oterm, OPT_MUX_SUPPORT_MAP* map);
bool opt_support_less(const OPT_MUX_SUPPORT& a, const OPT_MUX_SUPPORT& b);
bool opt_support_rank_less(const OPT_MUX_SUPPORT& a, const OPT_MUX_SUPPORT& b);
// Brings a 2:1 MUX to the form with select and d1 not inverted; true when its output inversion
// was toggled (and moved onto its fanouts).
bool opt_normalize_mux(CDB_SGATE_OTERM* mux_out);
// Frees the records of the list's support rebuilds and empties it.
void opt_clear_move_list(move_list* moves);
// True when a percentage draw of the shared generator is below p.
bool opt_percent_chance(int p);

// Order of output terminals by hierarchical path.
bool opt_oterm_hpath_less(const CDB_SGATE_OTERM* a, const CDB_SGATE_OTERM* b);

// Pellmar comb-cell queries of the cost model.
bool opt_plm_wys_comb_is_cheap(const CDB_SGATE_NODE* gate);
int opt_count_plm_wys_comb_inputs(const CDB_SGATE_NODE* gate);
bool opt_plm_gates_share_two_sources(const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b);
// The six-input class of the packing count: its size less the 6-LUT pairs found.
int opt_count_six_input_slots(const std::vector<CDB_SGATE_NODE*>& six);
bool opt_try_pair_six_luts(std::vector<CDB_SGATE_NODE*>& luts, const std::vector<int>& keys, int n, int k);

// kestrin mapping of a sub-netlist; returns the exported cut sets when asked for (caller deletes).
MAP_KESTRIN_EXPORTED_CUTSETS* opt_map_subnet_with_kestrin(CDB_SGATE_NETLIST* netlist, uint32_t implement_flag,
                                                          unsigned opt_target, bool export_cutsets,
                                                          bool set_lut_costs, CMP_FACADE* facade, bool verbose);

// Export: replaces each given WYSIWYG gate by its logic, one sub-netlist per gate. The replaced
// gates stay without outside fanouts for the host's next sweep.
// Whether the host's mappers may run now. They are not made thread-safe, so while synthesis runs
// in parallel (in a helper process, or in the in-process stand-in for the helpers) they may not:
// the pass named skips, with a debug line, instead of ending the process.
bool opt_mappers_may_run(const char* pass);

void opt_other_subnet_lut_unmap(CDB_SGATE_NETLIST** netlist, CMP_FACADE* facade,
                                std::vector<CDB_SGATE_NODE*>* gates, unsigned int unused);
