// BDD cone resynthesis: the cone record and its traversals, the area estimate of a cone, and the
// carving of a mapped netlist into comb subgraphs.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <vector>

#include "cdb_sgate_sys.h"
#include "sutil_subnet.h"
#include "sutil_timing.h"
#include "cmp_facade.h"
#include "wtl_hash_set_lite_sys.h"

// One small cone of a mapped netlist. The record begins with its support, so it serves as the
// support argument of opt_bdd_dump_cone. One record is reused for every cone of a walk; each fill
// empties it first and its sets keep their grown buckets.
struct OPT_BDD_CONE {
  std::vector<CDB_SGATE_OTERM*> m_support_terms;
  std::vector<CDB_SGATE_OTERM*> m_member_terms;     // sorted by rank after a successful fill
  std::vector<CDB_SGATE_OTERM*> m_exclusive_terms;  // what goes away with the cone's single output
  std::vector<CDB_SGATE_OTERM*> m_output_terms;
  std::vector<CDB_SGATE_OTERM*> m_stack;
  WTL_HASH_SET_LITE<CDB_SGATE_OTERM*> m_in_support;
  WTL_HASH_SET_LITE<CDB_SGATE_OTERM*> m_in_members;
  WTL_HASH_SET_LITE<CDB_SGATE_OTERM*> m_in_exclusive;
  WTL_HASH_SET_LITE<CDB_SGATE_OTERM*> m_in_outputs;
  WTL_HASH_SET_LITE<CDB_SGATE_OTERM*> m_visited;
};

// A LUT, a COMB gate or a pellmar comb cell.
bool opt_bdd_is_cone_logic(const CDB_SGATE_NODE* gate);

// Fills the record from the cone descriptions; false when the cone reaches a gate that is neither
// cone logic nor support (the debug lines say which).
bool opt_bdd_fill_cone(const std::vector<OPT_CONE_DESCRIPTION>& descriptions, OPT_BDD_CONE* cone);
// Post-order ranks from 1 (every member after the members that feed it) and the sort by them.
void opt_bdd_rank_members(std::vector<CDB_SGATE_OTERM*>& members, const WTL_HASH_SET_LITE<CDB_SGATE_OTERM*>& in_members);
unsigned opt_bdd_rank_cone_term(CDB_SGATE_OTERM* oterm, const WTL_HASH_SET_LITE<CDB_SGATE_OTERM*>& in_members,
                                unsigned counter);
bool opt_bdd_rank_less(const CDB_SGATE_OTERM* a, const CDB_SGATE_OTERM* b);
// Estimated area of the gates of the terminals, in tenths of an ALE; LUTs and pellmar comb cells
// only (any other gate is an internal error).
int opt_bdd_cone_cost(const std::vector<CDB_SGATE_OTERM*>& terms);
// The first gate of the terminals that the estimate has no cost for, or null.
const CDB_SGATE_NODE* opt_bdd_first_uncosted_gate(const std::vector<CDB_SGATE_OTERM*>& terms);
void opt_bdd_dump_cone(const std::vector<CDB_SGATE_OTERM*>& support, const std::vector<CDB_SGATE_OTERM*>& members,
                       const std::vector<CDB_SGATE_OTERM*>& outputs, FILE* log);

// The walk of the small cone passes: over the netlist's nodes from the outputs towards the inputs,
// the largest cone of at most 7 signals behind each node that heads one (cone_output answers its
// output terminal, or null) is cut out and handed to remap with the dump file (null unless log);
// then the next cone of fewer signals than the last cut, down to m_min_size. Writes the debug line
// "Cutting <m_min_size> to 7..." and the dump file m_dump_file when log is set; answers how many
// cones remap rebuilt.
struct OPT_BDD_CONE_WALK {
  const char* m_dump_file;
  int m_min_size;               // the smallest cut size asked for
  int m_max_depth;              // the depth of the min-cut search
  int m_min_cut;                // a cut of fewer terminals ends the node's walk
  bool m_smaller_after_no_cut;  // a failed search asks for the next smaller size (else ends the walk)
};
int opt_bdd_walk_small_cones(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade, const OPT_BDD_CONE_WALK& walk, bool log,
                             const std::function<CDB_SGATE_OTERM*(CDB_SGATE_NODE*)>& cone_output,
                             const std::function<bool(const std::vector<OPT_CONE_DESCRIPTION>&, FILE*, OPT_BDD_CONE*)>& remap);

// Carving into comb subgraphs. Group numbers live in the output terminals' aux words.
// Reads carve_exclude_plm_arithmetic, carve_larger_subgraphs, carve_larger_subgraphs_max_fanout.
bool opt_bdd_is_carvable(const CDB_SGATE_NODE* gate);
void opt_bdd_flood_group(CDB_SGATE_NODE* seed, unsigned group, uint32_t todo_flag);
void opt_bdd_carve_groups(CDB_SGATE_NETLIST* netlist, std::vector<CDB_SGATE_OTERM*>* nodes);
bool opt_bdd_carve_order(const CDB_SGATE_OTERM* a, const CDB_SGATE_OTERM* b);
void opt_bdd_build_subgraphs(CDB_SGATE_NETLIST* netlist, std::vector<CDB_SGATE_OTERM*>& nodes,
                             std::vector<OPT_SUBGRAPH_DESCRIPTION>* subs);
void opt_bdd_make_subgraph(int32_t group, const std::vector<CDB_SGATE_OTERM*>& run,
                           std::vector<OPT_SUBGRAPH_DESCRIPTION>* subs, uint32_t member_flag, uint32_t support_flag);
int opt_bdd_compare_subgraphs(const OPT_SUBGRAPH_DESCRIPTION& a, const OPT_SUBGRAPH_DESCRIPTION& b);
bool opt_bdd_subgraph_less(const OPT_SUBGRAPH_DESCRIPTION& a, const OPT_SUBGRAPH_DESCRIPTION& b);
void opt_bdd_dump_subgraphs(FILE* f, std::vector<OPT_SUBGRAPH_DESCRIPTION>* subs);
void opt_bdd_carve(CDB_SGATE_NETLIST* netlist, std::vector<OPT_SUBGRAPH_DESCRIPTION>* subs, FILE* f);

// Variable orders of the BDD rebuilding. The cofactor percentage of a terminal lives in its
// scratch word while the inputs are ordered.
void opt_propagate_lut_cofactor_pct(CDB_SGATE_NODE* lut);
bool opt_pin_pct_greater(const CDB_SGATE_OTERM* a, const CDB_SGATE_OTERM* b);
bool opt_oterm_rank_less(const CDB_SGATE_OTERM* a, const CDB_SGATE_OTERM* b);
class BDD_WBDD_MGR;
int opt_bdd_widest_level(BDD_WBDD_MGR* mgr);
// Ten adjacent swaps around the widest level and at drawn levels; keeps the smallest order seen.
// With fewer than two variables there is nothing to reorder.
void opt_bdd_improve_order_by_swaps(BDD_WBDD_MGR* mgr);
// Puts a one-input AND between every output pin and an input pin that drives it directly.
void opt_wire_outputs_fed_by_inputs(CDB_SGATE_NETLIST* netlist);

class OPT_OTHER_SUBNET;
// Distinct sources of the counting inputs of the terminals' gates; used_inputs receives the sum
// of their used LUT inputs.
int opt_count_unique_sources(const std::vector<CDB_SGATE_OTERM*>& terms, int* used_inputs);
// Every LUT with single-fanout LUT sources that share inputs is resynthesised with them as one
// chunk (bdd_resynthesize_rounds); the random swaps repeat from run to run.
void opt_small_lut_chunks(OPT_OTHER_SUBNET* subnet, FILE* log);
// Removes every CUT buffer (buffer type 3) of the netlist; returns how many.
int opt_remove_cut_buffers(CDB_SGATE_NETLIST* netlist);

// 53 balance: LUT size classes of a netlist (pins are not counted) and its cost in centi-BLE under
// the 5-LUT and 3-LUT counts of the rest of the design; -1 when it holds arithmetic cells or other
// gates.
void opt_bdd_count_lut_classes(CDB_SGATE_NETLIST* netlist, uint32_t* num_3s, uint32_t* num_4s, uint32_t* num_5s,
                               uint32_t* num_6s, uint32_t* num_7s, uint32_t* num_ari, uint32_t* num_cons);
int opt_bdd_53_cost(CDB_SGATE_NETLIST* netlist, int g5, int g3, int* own5, int* own3, bool subtract_own, FILE* log);
class CMP_FACADE;
class CDB_SGATE_HIERARCHY;
// Up to five random multi-level decompositions of d (seeds from the running counter), each mapped
// to LUTs; the cheapest under the 53 cost is stitched back into d.
void opt_bdd_try_decomps(OPT_OTHER_SUBNET* d, CMP_FACADE* facade, int ctx3, int ctx5, FILE* log, unsigned* seed);
// Terminals whose worst fanout slack is below the target's share of the base value.
void opt_bdd_find_critical_oterms(const SSC_TIMING_MAP& timing, int target, CDB_SGATE_NETLIST* netlist, int base,
                                  std::set<CDB_SGATE_OTERM*>* critical);
// Target 34 area, 35 speed, 66 balanced. Reads the opt_soml_* switches, opt_several_decomps and
// opt_53bal_dump.
void opt_bdd_53_balance(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, CMP_FACADE* facade, int target);

// One carved subgraph re-implemented through its cheapest variant, when that is strictly cheaper
// than the subgraph; every step is logged. The replaced gates are deleted; what they leave without
// fanout stays for the caller's sweep, so the descriptions of the other subgraphs stay valid.
void opt_bdd_remap_group(CDB_SGATE_NETLIST* netlist, OPT_SUBGRAPH_DESCRIPTION* subgraph, CMP_FACADE* facade, FILE* log);
// Each LUT's mapping record of its first output names the LUT when it names no node yet.
void opt_bdd_record_luts_in_ftm_info(CDB_SGATE_NETLIST* netlist);
// Export: with ftm_carve the netlist is carved (dump "carve_dump.txt"), with ftm_subnet as well
// every subgraph is remapped (dump "subnet_dump.txt"); then the LUT records and a sweep.
GW_LIB_API void opt_bdd_entry(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade);

// Cone resynthesis for six-input LUT devices. A pellmar comb cell heads a cone when only its LUT
// output is used (no carry, sum or shared-arithmetic fanout). The remap answers whether the cone
// was rebuilt.
bool opt_bdd_is_plm_cone_head(const CDB_SGATE_NODE* node);
bool opt_bdd_remap_small_plm_cone(const std::vector<OPT_CONE_DESCRIPTION>& descriptions, CDB_SGATE_NETLIST* netlist,
                                  CMP_FACADE* facade, FILE* log, OPT_BDD_CONE* cone);
// Log file "cut_dump.txt" when log is set.
void opt_bdd_small_plm_cones(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade, bool log);
// Export for six-input LUT devices (internal error unless the LUT size is 6): the 53-balance pass
// with option_value as its target (unless run_53_balance is false or ftm_no_53_balance is on),
// then the small cones. Reads opt_dump_soml_stats and ftm_bdd_log.
void opt_bdd_small_plm_entry(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, CMP_FACADE* facade,
                             OPTION_ENUM_VALUE option_value, bool run_53_balance);

// Cone resynthesis for four-input LUT devices. A bridge answers Y's output, or null when no split
// of the cone's support gives one.
class BDD_WBDD;
CDB_SGATE_OTERM* opt_bdd_bridge_44_2(CDB_SGATE_OTERM* output, OPT_BDD_CONE* cone, const BDD_WBDD& fn,
                                     BDD_WBDD_MGR* mgr, CDB_SGATE_NETLIST* netlist);
CDB_SGATE_OTERM* opt_bdd_bridge_44_1(CDB_SGATE_OTERM* output, OPT_BDD_CONE* cone, const BDD_WBDD& fn,
                                     BDD_WBDD_MGR* mgr, CDB_SGATE_NETLIST* netlist);
CDB_SGATE_OTERM* opt_bdd_bridge_44_0(CDB_SGATE_OTERM* output, OPT_BDD_CONE* cone, const BDD_WBDD& fn,
                                     BDD_WBDD_MGR* mgr, CDB_SGATE_NETLIST* netlist);
bool opt_bdd_remap_small_tarn_cone(const std::vector<OPT_CONE_DESCRIPTION>& descriptions, CDB_SGATE_NETLIST* netlist,
                                   FILE* log, OPT_BDD_CONE* cone);
void opt_bdd_small_tarn_cones(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade, bool log);
// Export for four-input LUT devices (internal error unless the LUT size is 4); log file
// "tarn_bdd_dump.txt" under opt_tarn_bdd_debug.
void opt_tarnwick_bdd_entry(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade, OPTION_ENUM_VALUE option_value);
