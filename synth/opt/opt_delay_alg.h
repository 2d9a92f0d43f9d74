// The critical-signal mover: after the host's multi-level layer has mapped a hierarchy, the cone
// that feeds every hard-boundary input (register port, I/O, cell input that logic is not pushed
// through) reached by super-critical signals is cut out and rebuilt so that the critical signals
// pass through as few LUT levels as possible: as one LUT, by the host's flatten, factor and map
// with the critical inputs arriving last, or by BDD decomposition with the critical variables at
// the bottom of the order and the variables above a cut replaced by encoding bits. The best
// rebuild is stitched back; the replaced gates fall away in the final sweep.
//
// Ini switches (all default off): opt_crit_sig_debug (more lines, crit_sig.txt, dot dumps with
// ftm_bdd_dump_tables), opt_crit_sig_dump_netlist, opt_crit_sig_dont_decompose_fanout_nodes,
// opt_crit_signal_dont_factor, opt_crit_signal_dont_duplicate_gates,
// opt_crit_signal_dont_fix_different_speeds, opt_crit_signal_move_crit_to_top,
// opt_critical_try_one_order; opt_bdd_order_heuristic (text), smt_lut_max_inputs (integer).
//
// Cost: one discovery walk per critical signal over its fanout graph, then per boundary input the
// size of its cone; the BDD rebuild is exponential only in the free variables of its cut search
// (at most K - 1 of them).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "bdd_wbdd.h"
#include "sutil_unmapper.h"

class CDB_SGATE_HIERARCHY;
class CDB_SGATE_ITERM;
class CDB_SGATE_LUT;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_OTERM;
class CMP_FACADE;
class OPT_OTHER_SUBNET;

using OPT_CRIT_BOUNDARY_MAP = std::map<CDB_SGATE_ITERM*, std::vector<CDB_SGATE_OTERM*>>;

// What one call changed and chose.
struct OPT_CRIT_SIGNAL_STATS {
  unsigned m_inputs_fixed = 0;       // boundary inputs whose cone was rebuilt
  unsigned m_inputs_failed = 0;      // "Could not fix iterm"
  unsigned m_inputs_unreached = 0;   // the critical signals no longer reach the input
  unsigned m_one_lut = 0;            // rebuilt as one LUT
  unsigned m_factored = 0;           // flatten, factor and map chosen
  unsigned m_bdd = 0;                // BDD decomposition chosen
  unsigned m_clones = 0;             // gates duplicated for outside fanouts
  unsigned m_split_gates = 0;        // comb gates decomposed on critical fanout graphs
  unsigned m_wire_luts = 0;
  unsigned m_encoding_bits = 0;      // encoding bits of BDD decompositions
};

// Rebuild chosen for one input: none, subnet A (one LUT or BDD), subnet B (flatten, factor, map).
enum OPT_CRIT_CHOICE : int { OPT_CRIT_NONE = 0, OPT_CRIT_SUBNET_A = 1, OPT_CRIT_SUBNET_B = 2 };

class OPT_CRIT_SIGNAL_MOVER {
 public:
  OPT_CRIT_SIGNAL_MOVER(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy);
  OPT_CRIT_SIGNAL_MOVER(const OPT_CRIT_SIGNAL_MOVER&) = delete;
  OPT_CRIT_SIGNAL_MOVER& operator=(const OPT_CRIT_SIGNAL_MOVER&) = delete;

  // Driver and fixing loop.
  bool move_critical_signals(CDB_SGATE_NETLIST* netlist);
  int fix_all_critical_signals(CDB_SGATE_NETLIST* netlist, const std::vector<CDB_SGATE_ITERM*>& critical_iterms,
                               const std::vector<CDB_SGATE_OTERM*>& critical_signals,
                               const OPT_CRIT_BOUNDARY_MAP& boundary_map, const std::set<CDB_SGATE_OTERM*>& fast);
  bool fix_critical_iterm(CDB_SGATE_NETLIST* netlist, CDB_SGATE_ITERM* iterm,
                          const std::vector<CDB_SGATE_OTERM*>& signals, const std::set<CDB_SGATE_OTERM*>& fast,
                          FILE* trace);
  static bool netlist_has_one_output_pin(const CDB_SGATE_NETLIST* netlist);
  // The choice among the rebuilds of one input: bdd is -1 when not tried, 0 failed, 1 succeeded;
  // first_better is the comparison's answer (BDD rebuild first).
  static OPT_CRIT_CHOICE choose_rebuild(bool one_lut, bool factoring, bool good_enough, int bdd, bool first_better);

  // Discovery and fanout-graph decomposition.
  static void clear_oterm_aux(CDB_SGATE_NETLIST* netlist);
  static bool look_through_sgate(const CDB_SGATE_NODE* node);
  static bool iterm_is_hard_boundary(CDB_SGATE_ITERM* iterm);
  static bool consider_as_hard_boundary(const CDB_SGATE_OTERM* oterm);
  void collect_hard_boundaries(CDB_SGATE_OTERM* signal, OPT_CRIT_BOUNDARY_MAP& map, uint32_t cur_aux);
  void find_critical_iterms(CDB_SGATE_NETLIST* netlist, const std::vector<CDB_SGATE_OTERM*>& signals,
                            std::vector<CDB_SGATE_ITERM*>& critical_iterms, OPT_CRIT_BOUNDARY_MAP& map);
  int decompose_fanout_comb_gates(CDB_SGATE_NETLIST* netlist);
  void mark_fanin_cone(CDB_SGATE_OTERM* head, uint32_t marker);
  void mark_critical_part_of_cone(const std::vector<CDB_SGATE_OTERM*>& signals, std::vector<CDB_SGATE_NODE*>& gates,
                                  uint32_t cone_marker, uint32_t cur_aux);

  // Cone duplication, critical sub-netlists, one LUT and wire LUTs.
  void duplicate_critical_cone(CDB_SGATE_NETLIST* netlist, CDB_SGATE_ITERM* iterm,
                               const std::vector<CDB_SGATE_NODE*>& gates, uint32_t& marker);
  void duplicate_cone(CDB_SGATE_NETLIST* netlist, CDB_SGATE_OTERM* head, uint32_t& marker,
                      std::vector<CDB_SGATE_NODE*>* out);
  void collect_cone(CDB_SGATE_OTERM* oterm, uint32_t marker, std::vector<CDB_SGATE_NODE*>& cone);
  void create_critical_subnet(std::vector<CDB_SGATE_NODE*>& gates, CDB_SGATE_ITERM* iterm,
                              const std::vector<CDB_SGATE_OTERM*>& signals, const std::set<CDB_SGATE_OTERM*>& fast,
                              OPT_OTHER_SUBNET* subnet, CDB_SGATE_NODE** opin,
                              std::vector<CDB_SGATE_NODE*>* critical_pins, std::vector<bool>& fast_flags);
  bool map_cone_to_one_lut(OPT_OTHER_SUBNET* subnet, CDB_SGATE_NODE* opin);
  void map_cone_in_sub_subnet(OPT_OTHER_SUBNET* subnet, CDB_SGATE_NODE* opin,
                              const std::vector<CDB_SGATE_OTERM*>& leaves);
  void insert_wire_luts_for_fast_pins(OPT_OTHER_SUBNET* subnet, CDB_SGATE_NODE* opin,
                                      const std::vector<CDB_SGATE_NODE*>& critical_pins,
                                      const std::vector<bool>& fast_flags);
  static CDB_SGATE_LUT* insert_wire_lut(CDB_SGATE_NETLIST* netlist, CDB_SGATE_ITERM* iterm);

  // Flatten, factor and map; the good-enough test; the comparison.
  bool fix_by_flatten_factor_map(OPT_OTHER_SUBNET* subnet, CDB_SGATE_NODE* opin,
                                 const std::vector<CDB_SGATE_NODE*>& critical_pins, const std::vector<bool>& fast);
  void map_critical_part_to_luts(OPT_OTHER_SUBNET* subnet, CDB_SGATE_NODE* opin,
                                 const std::vector<CDB_SGATE_NODE*>& critical_pins, const std::vector<bool>& fast);
  void mark_critical_roots(CDB_SGATE_NETLIST* netlist, uint32_t implement, CDB_SGATE_NODE* opin,
                           const std::vector<CDB_SGATE_NODE*>& critical_pins);
  void classify_critical_oterm(CDB_SGATE_OTERM* oterm, uint32_t implement,
                               const std::vector<CDB_SGATE_NODE*>& critical_pins, uint32_t visiting,
                               uint32_t critical, uint32_t noncritical);
  bool solution_is_good_enough(OPT_OTHER_SUBNET* subnet, const std::vector<CDB_SGATE_NODE*>& critical_pins);
  bool first_subnet_is_better(OPT_OTHER_SUBNET* first, const std::vector<CDB_SGATE_NODE*>& first_pins,
                              const std::vector<bool>& first_fast, OPT_OTHER_SUBNET* second,
                              const std::vector<CDB_SGATE_NODE*>& second_pins, const std::vector<bool>& second_fast);
  // The decision of the good-enough test from the LUT levels of the critical pins.
  static bool levels_are_good_enough(const std::vector<int>& levels, unsigned k);

  // BDD decomposition.
  bool fix_by_bdd_decomposition(OPT_OTHER_SUBNET* subnet, CDB_SGATE_NODE* opin,
                                const std::vector<CDB_SGATE_NODE*>& critical_pins, FILE* trace);
  BDD_WBDD_MGR* build_bdds(OPT_OTHER_SUBNET* subnet, std::vector<CDB_SGATE_OTERM*>& vars,
                           std::vector<CDB_SGATE_OTERM*>& internals, std::vector<CDB_SGATE_OTERM*>& heads,
                           std::vector<BDD_WBDD>& bdds, FILE* trace);
  void flag_critical_variables(BDD_WBDD_MGR* bm, const std::vector<CDB_SGATE_OTERM*>& vars,
                               const std::vector<CDB_SGATE_NODE*>& critical_pins, std::vector<bool>& flags);
  void find_best_cut_level(BDD_WBDD_MGR* bm, const BDD_WBDD& head, const std::vector<bool>& flags,
                           const std::vector<CDB_SGATE_OTERM*>& vars, unsigned num_crit, int& level,
                           std::vector<BDD_WBDD>& cut, FILE* trace);
  void find_best_cut_with_reordering(BDD_WBDD_MGR* bm, const BDD_WBDD& head, unsigned num_levels, int critical_level,
                                     int& best_level, std::vector<BDD_WBDD>& cut, FILE* trace);
  void search_cut_orders(BDD_WBDD_MGR* bm, const BDD_WBDD& head, unsigned num_levels, int level,
                         const std::vector<int>& free_vars, unsigned start, std::vector<int>& best_order,
                         int& best_level, int& best_inputs, int& best_bits);
  void find_best_cut_for_order(BDD_WBDD_MGR* bm, const BDD_WBDD& head, unsigned num_levels, int start_level,
                               int& best_level, std::vector<BDD_WBDD>& cut, FILE* trace);
  void move_critical_variables_to_top(BDD_WBDD_MGR* bm, const std::vector<CDB_SGATE_OTERM*>& vars,
                                      const std::vector<bool>& flags, unsigned num_crit);
  // The dump file names; a partition id below -1 is an internal error.
  static std::string bdd_dump_name(uint32_t counter, int partition_id, bool table);
  void dump_bdd_dot(const BDD_WBDD& bdd, FILE* trace, uint32_t& counter, int partition_id);
  void dump_bdd_table_dot(BDD_WBDD_MGR* bm, const std::vector<BDD_WBDD>& bdds, FILE* trace, uint32_t& counter,
                          int partition_id);
  // Encoding bits of k cut nodes: 0 for k = 0 and k = 1, else the ceiling of log2(k); 32 or more
  // is an internal error.
  static unsigned encoding_bits(size_t k);

  // Functional decomposition by encoding.
  void decompose_by_encoding(BDD_WBDD_MGR* bm, int level, unsigned h, std::vector<BDD_WBDD>& cut,
                             OPT_OTHER_SUBNET* subnet, std::vector<BDD_WBDD>& bdds,
                             std::vector<CDB_SGATE_OTERM*>& heads, std::vector<CDB_SGATE_OTERM*>& vars, FILE* trace);
  static void order_constant_cut_nodes(BDD_WBDD_MGR* bm, std::vector<BDD_WBDD>& cut);
  static BDD_WBDD compose_encoded_head(BDD_WBDD_MGR* bm, const std::vector<BDD_WBDD>& cut,
                                       const std::vector<int>& enc_vars, unsigned e);
  void create_encoding_nodes(const std::vector<BDD_WBDD>& encoding, OPT_OTHER_SUBNET* subnet,
                             std::vector<CDB_SGATE_OTERM*>& heads, std::vector<CDB_SGATE_OTERM*>& vars,
                             std::vector<BDD_WBDD>& bdds);

  // Debug listing and report.
  void print_hard_boundaries(const std::vector<CDB_SGATE_ITERM*>& critical_iterms, const OPT_CRIT_BOUNDARY_MAP& map,
                             const std::set<CDB_SGATE_OTERM*>& fast);
  void report_critical_signals(CDB_SGATE_NETLIST* netlist, const std::vector<CDB_SGATE_ITERM*>& critical_iterms,
                               const std::vector<CDB_SGATE_OTERM*>& critical_signals,
                               const OPT_CRIT_BOUNDARY_MAP& map);

  const OPT_CRIT_SIGNAL_STATS& get_stats() const { return m_stats; }

  static constexpr int k_max_vars = 1000;

 private:
  void dump(const CDB_SGATE_NETLIST* netlist, const char* label) const;

  CMP_FACADE* m_facade;
  CDB_SGATE_HIERARCHY* m_sgate_hier;
  SUTIL_WYSIWYG_UNMAPPER m_unmapper;
  int32_t m_partition_id = -1;
  uint32_t m_bdd_dump_count = 0;
  uint32_t m_bdd_table_dump_count = 0;
  OPT_CRIT_SIGNAL_STATS m_stats;
};

// The process-wide switches of the mover, rewritten by every driver call.
bool opt_crit_sig_debug();
bool opt_crit_sig_dump_netlist();

// The entry of the multi-level layer's callback (slot 2): true when at least one cone changed.
// Refuses (false, nothing changed) while synthesis runs in parallel: the host mappers it needs
// are not made thread-safe.
bool opt_move_critical_signals(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist);
