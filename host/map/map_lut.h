// LUT mapping: the annotators that choose, for every gate of a netlist, the cut it would be
// implemented with, and the LUT mapper that rebuilds an annotated netlist as K-input LUTs.
//
// One cut-based engine sits behind every annotator class (map_lut_engine.cpp):
// - The netlist's combinational logic (comb gates, unprotected LUTs, 2:1 MUXes, plain and soft
//   buffers) is first brought, in place, to a subject graph of two-input AND and XOR comb gates
//   with structural hashing; gates that already have that form are kept. Everything else (pins,
//   registers, operators, WYSIWYG cells, protected LUTs, other buffers) is a boundary whose
//   outputs are leaves.
// - Priority cuts: every gate keeps its C best cuts of at most K leaves (C = 8), merged from the
//   cuts of its two fanins. A depth-oriented pass first gives the best depth; area-flow passes and
//   exact local-area passes (reference counting over the current cover) then recover area, under
//   the depth target in speed mode and freely in area mode. The output of a single-output cone
//   with at most K leaves always gets the cut of its whole support (one LUT).
// - The result is written into the transient mapping data (FTM_INFO) of every gate's output
//   terminal: the chosen cut as a list of leaf terminals and its LUT depth. The roots of the
//   cover (the gates to implement) get the caller's dynamic flag on their output terminal.
//
// MAP_LUT_MAPPER::map_netlist_new then implements every flagged root as one LUT over its cut, moves
// the root's fanouts to it and deletes the logic left without fanout, so the netlist becomes LUTs of
// at most K inputs between its boundaries. It never changes the netlist's function.
//
// Process-wide state: MAP_LUT_ANNOTATOR::s_map_max_cutsize is the K of every annotation (written by
// the library after making a DAG, DPMap or cut mapper); K = 7 is mapped with K = 6, since a LUT
// sgate holds at most six inputs. The mappers are not thread-safe.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "cdb_sgate_sys.h"

class CMP_FACADE;
class CDB_SGATE_HIERARCHY;
class SUTIL_DELAY_EXPERT;

constexpr unsigned MAP_MAX_CUT_SIZE = 7;
constexpr unsigned MAP_MAX_LUT_INPUTS = 6;

// The transient mapping data of one output terminal.
struct FTM_INFO {
  // Set by library passes: the node a record stands for, and two fields they own while they run.
  CDB_SGATE_NODE* m_node_ref = nullptr;
  int32_t m_index = 0;
  int32_t m_rank = 0;
  // The annotator's choice: the leaves of the cut this terminal is implemented with (empty when
  // the terminal was not annotated, e.g. a boundary), and the LUT depth it reaches.
  uint8_t m_cut_size = 0;
  int32_t m_depth = 0;
  CDB_SGATE_OTERM* m_cut[MAP_MAX_CUT_SIZE] = {};

  CDB_SGATE_NODE* get_node_ref() const { return m_node_ref; }
  void set_node_ref(CDB_SGATE_NODE* node) { m_node_ref = node; }
  int32_t get_index() const { return m_index; }
  void set_index(int32_t v) { m_index = v; }
  int32_t get_rank() const { return m_rank; }
  void set_rank(int32_t v) { m_rank = v; }
  unsigned get_cut_size() const { return m_cut_size; }
  CDB_SGATE_OTERM* get_cut_leaf(unsigned i) const { return i < m_cut_size ? m_cut[i] : nullptr; }
  std::vector<CDB_SGATE_OTERM*> get_cut() const { return {m_cut, m_cut + m_cut_size}; }
  void clear_cut() { m_cut_size = 0; m_depth = 0; }
};

// Allocation of the records (a process-wide pool). The allocate function gives the terminal a fresh
// record when it has none; the delete function frees the terminal's record and clears it. The
// netlist hooks ftm_allocate_transient_info / ftm_delete_transient_info do the same.
GW_HOST_API void map_ftm_allocate_transient_info(CDB_SGATE_OTERM* oterm);
GW_HOST_API void map_ftm_delete_transient_info(CDB_SGATE_OTERM* oterm);
// Records live in the pool (for tests and statistics).
size_t map_ftm_live_records();

// Arrival times of boundary terminals, in LUT levels (or any unit larger than a LUT level).
using MAP_ARRIVAL_MAP = std::map<CDB_SGATE_OTERM*, int32_t>;

// The cut sets of the last annotation, per gate output (kestrin's export; the local search takes
// them back as candidates).
struct MAP_KESTRIN_EXPORTED_CUTSETS {
  struct ENTRY {
    CDB_SGATE_OTERM* m_root;
    std::vector<std::vector<CDB_SGATE_OTERM*>> m_cuts;  // best first
  };
  std::vector<ENTRY> m_entries;
  const ENTRY* find(const CDB_SGATE_OTERM* root) const;
};

// What an annotation did.
struct MAP_ANNOTATE_STATS {
  unsigned m_gates_before = 0;      // mappable gates found
  unsigned m_subject_nodes = 0;     // two-input gates of the subject graph
  unsigned m_gates_created = 0;     // new two-input gates made by the normalisation
  unsigned m_gates_removed = 0;     // gates replaced by the normalisation
  unsigned m_roots = 0;             // flagged roots (LUTs the mapping will make)
  unsigned m_depth = 0;             // LUT depth of the cover (with arrivals)
  double m_area = 0;                // sum of the LUT costs of the cover
};

// The engine's knobs; the annotator classes fill them.
struct MAP_ANNOTATE_OPTIONS {
  unsigned m_max_cut_size = 6;     // K (clamped to 2..6)
  unsigned m_cuts_per_node = 8;    // C
  bool m_speed = false;            // keep the best depth while recovering area
  unsigned m_depth_slack = 0;      // levels above the best depth allowed in speed mode
  bool m_balanced = false;         // speed with a quarter of the best depth as slack
  unsigned m_area_flow_passes = 2;
  unsigned m_exact_area_passes = 2;
  bool m_keep_all_cuts = false;    // up to 64 cuts per node instead of C
  double m_lut_cost[MAP_MAX_CUT_SIZE + 1] = {1, 1, 1, 1, 1, 1, 1, 1};
  const MAP_ARRIVAL_MAP* m_arrivals = nullptr;
  const MAP_KESTRIN_EXPORTED_CUTSETS* m_seed_cuts = nullptr;  // extra candidates
  bool m_seed_from_annotation = false;  // the cuts already in FTM_INFO are candidates too
  MAP_KESTRIN_EXPORTED_CUTSETS* m_export = nullptr;           // filled when given
};

// Runs the engine on the netlist: normalises it, chooses the cuts, writes FTM_INFO and sets flag
// on the roots (clearing it on every other gate output). Returns false when there was nothing to
// map.
bool map_annotate_netlist(CDB_SGATE_NETLIST* netlist, uint32_t flag, const MAP_ANNOTATE_OPTIONS& options,
                          MAP_ANNOTATE_STATS* stats = nullptr);

// Whether the mapping treats the node as logic to cover (true) or as a boundary.
GW_HOST_API bool map_is_mappable_gate(const CDB_SGATE_NODE* node);

// The base of the annotators, holding the process-wide cut size.
class GW_HOST_API MAP_LUT_ANNOTATOR {
 public:
  static unsigned s_map_max_cutsize;
  MAP_LUT_ANNOTATOR(int segment, int segment2, CMP_FACADE* facade, bool verbose);
  virtual ~MAP_LUT_ANNOTATOR() = default;
  const MAP_ANNOTATE_STATS& get_stats() const { return m_stats; }

 protected:
  // Options with K from s_map_max_cutsize (or the host's LUT size when unset).
  MAP_ANNOTATE_OPTIONS base_options() const;
  bool run(CDB_SGATE_NETLIST* netlist, uint32_t flag, const MAP_ANNOTATE_OPTIONS& options);
  CMP_FACADE* m_facade;
  bool m_verbose;
  MAP_ANNOTATE_STATS m_stats;
};

// Depth-optimal mapping with area recovery under the best depth.
class GW_HOST_API MAP_DAG_MAP : public MAP_LUT_ANNOTATOR {
 public:
  MAP_DAG_MAP(int segment, int segment2, CMP_FACADE* facade, bool verbose);
  // The boolean asks for a depth slack of one level; passes > 1 adds exact-area passes.
  bool annotate_network(CDB_SGATE_NETLIST* netlist, uint32_t flag, bool relax_depth, int passes);
};

// Mapping with LUT costs by input count: area mode, or speed mode (best depth kept).
class GW_HOST_API MAP_DPMAP : public MAP_LUT_ANNOTATOR {
 public:
  MAP_DPMAP(int segment, int segment2, CMP_FACADE* facade, bool verbose);
  void set_lut_cost(unsigned inputs, double cost);
  double get_lut_cost(unsigned inputs) const;
  // speed keeps the best depth; area_recovery runs the exact local-area passes (off when a local
  // search follows); arrivals may be null.
  bool annotate_network(CDB_SGATE_NETLIST* netlist, uint32_t flag, bool speed, bool area_recovery,
                        const MAP_ARRIVAL_MAP* arrivals);

  // Statics the sea-of-MUX passes set: a permutation table and a device for library-cell mapping,
  // library-cell mode, and unpruned cut sets. The stand-in has no cell library: in library-cell mode
  // it maps to LUTs as usual; unpruned cut sets keep up to 64 cuts per node.
  static const void* s_ptable;
  static const void* s_device;
  static bool s_use_lib_cell;
  static bool s_dont_prune_cutset;

 private:
  double m_lut_cost[MAP_MAX_CUT_SIZE + 1];
};

// Cut mapping with arrival times: best depth from the arrivals, then area recovery.
class GW_HOST_API MAP_CUTMAP : public MAP_LUT_ANNOTATOR {
 public:
  MAP_CUTMAP(int segment, int segment2, CMP_FACADE* facade, bool verbose);
  // relax_depth allows one level above the best depth; passes > 1 adds exact-area passes;
  // area_only maps for area; area_recovery runs the exact-area passes.
  bool annotate_network_new(CDB_SGATE_NETLIST* netlist, uint32_t flag, bool relax_depth, int passes,
                            bool area_only, bool area_recovery, const MAP_ARRIVAL_MAP* arrivals);
};

// Modes of kestrin: 0 speed, 1 area, 2 balanced.
enum MAP_KESTRIN_MODE : int { MAP_KESTRIN_SPEED = 0, MAP_KESTRIN_AREA = 1, MAP_KESTRIN_BALANCED = 2 };

// The mapper that also hands out its cut sets.
class GW_HOST_API MAP_KESTRIN {
 public:
  MAP_KESTRIN(CMP_FACADE* facade, bool verbose, uint32_t flag, MAP_KESTRIN_MODE mode,
              CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, bool use_timing,
              SUTIL_DELAY_EXPERT* delay_expert);
  ~MAP_KESTRIN();
  void set_lut_cost(unsigned inputs, double cost);
  void set_dont_allow_chronwell_timing_info() { m_allow_timing_info = false; }
  bool annotate_network(const MAP_ARRIVAL_MAP* arrivals);
  // The cut sets of the annotation; the caller owns the object (delete).
  MAP_KESTRIN_EXPORTED_CUTSETS* export_cutsets();
  const MAP_ANNOTATE_STATS& get_stats() const { return m_stats; }

 private:
  bool m_verbose;
  uint32_t m_flag;
  MAP_KESTRIN_MODE m_mode;
  CDB_SGATE_NETLIST* m_netlist;
  bool m_allow_timing_info = true;
  double m_lut_cost[MAP_MAX_CUT_SIZE + 1];
  MAP_KESTRIN_EXPORTED_CUTSETS* m_cutsets = nullptr;
  MAP_ANNOTATE_STATS m_stats;
};

// Local-search techniques: 0 speed, 1 area, 2 balanced.
enum MAP_LS_OPT_TECHNIQUE : int { MAP_LS_SPEED = 0, MAP_LS_AREA = 1, MAP_LS_BALANCED = 2 };

// Iterative improvement of an annotation: more exact-area passes starting from the cuts already
// chosen, with the exported cut sets as further candidates.
class GW_HOST_API MAP_LS_MAP : public MAP_LUT_ANNOTATOR {
 public:
  MAP_LS_MAP(int segment, int segment2, CMP_FACADE* facade, bool verbose);
  using SLACK_MAP = std::map<CDB_SGATE_ITERM*, double>;
  // cutset_origin: 1 the annotation's own cuts, 2 also the given kestrin cut sets. shotgun runs
  // twice as many passes. The remaining arguments are accepted as the callers pass them.
  bool annotate_network(CDB_SGATE_NETLIST* netlist, uint32_t flag, CMP_FACADE* facade,
                        MAP_LS_OPT_TECHNIQUE technique, int cutset_origin, bool use_slacks,
                        const SLACK_MAP& slacks, bool shotgun, bool final_recovery,
                        const MAP_ARRIVAL_MAP* arrivals, const MAP_KESTRIN_EXPORTED_CUTSETS* cutsets,
                        bool verbose_dump);
};

// What a LUT build did.
struct MAP_LUT_STATS {
  unsigned m_luts_made = 0;
  unsigned m_gates_deleted = 0;
  unsigned m_max_inputs = 0;
};

// Map types of map_netlist_new: 0 every gate ends in a LUT; 4 only the flagged roots become LUTs
// and unflagged logic stays as it is.
enum MAP_LUT_MAP_TYPE : int { MAP_LUT_MAP_ALL = 0, MAP_LUT_MAP_ROOTS_ONLY = 4 };

class GW_HOST_API MAP_LUT_MAPPER {
 public:
  MAP_LUT_MAPPER(int segment, int segment2, CMP_FACADE* facade, bool verbose);
  void go_silent() { m_verbose = false; }
  // Implements the annotation of the netlist (an area annotation is made first when no gate
  // carries the flag) and returns the netlist.
  CDB_SGATE_NETLIST* map_netlist_new(CDB_SGATE_NETLIST* netlist, uint32_t flag, int map_type);
  const MAP_LUT_STATS& get_stats() const { return m_stats; }

 private:
  CMP_FACADE* m_facade;
  bool m_verbose;
  MAP_LUT_STATS m_stats;
};

// Random combinational logic for tests and benchmarks (deterministic for a seed): input pins, gates
// of every mappable kind (AND, OR, XOR and NAND comb gates of 1 to 5 inputs, LUTs of 1 to 6 inputs,
// 2:1 MUXes, plain buffers) with random input and output inversions and a few constant inputs,
// optionally registers, and output pins on the gates nobody reads plus a few more. Gates draw their
// inputs mostly from the recent gates, so the logic is deep and reconvergent like real designs.
struct MAP_RANDOM_NETLIST_SHAPE {
  unsigned m_inputs = 16;
  unsigned m_gates = 200;
  unsigned m_outputs = 8;        // extra outputs on random gates
  unsigned m_registers = 0;      // registers fed by gates, read by later gates
  unsigned m_window = 64;        // most inputs come from the last m_window signals
  bool m_aig_only = false;       // two-input AND gates with inversions only
  uint64_t m_seed = 1;
};
std::unique_ptr<CDB_SGATE_NETLIST> map_random_logic_netlist(const MAP_RANDOM_NETLIST_SHAPE& shape);

// LUT count and the most inputs of any LUT of a netlist.
struct MAP_LUT_COUNT {
  unsigned m_luts = 0;
  unsigned m_max_inputs = 0;
  unsigned m_other_logic = 0;    // mappable gates that are not LUTs
  unsigned m_depth = 0;          // LUT levels between boundaries
};
GW_HOST_API MAP_LUT_COUNT map_count_luts(const CDB_SGATE_NETLIST* netlist);
