// The annotator classes, the transient mapping records and the LUT builder (map_netlist_new).
#include "map_lut.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "cdb_wysiwyg_cells.h"
#include "gen_debug.h"
#include "rtl_host_calls.h"
#include "sutil_sort.h"

// ---------------------------------------------------------------------------------------------
// Transient mapping records
// ---------------------------------------------------------------------------------------------

namespace {

class FTM_POOL {
 public:
  FTM_INFO* allocate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_free.empty()) {
      m_chunks.push_back(std::make_unique<FTM_INFO[]>(CHUNK));
      FTM_INFO* base = m_chunks.back().get();
      for (size_t i = CHUNK; i-- > 0;) m_free.push_back(base + i);
    }
    FTM_INFO* r = m_free.back();
    m_free.pop_back();
    *r = FTM_INFO();
    ++m_live;
    return r;
  }
  void release(FTM_INFO* r) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_free.push_back(r);
    --m_live;
  }
  size_t live() const { return m_live; }

 private:
  static constexpr size_t CHUNK = 4096;
  std::mutex m_mutex;
  std::vector<std::unique_ptr<FTM_INFO[]>> m_chunks;
  std::vector<FTM_INFO*> m_free;
  size_t m_live = 0;
};

FTM_POOL& ftm_pool() {
  static FTM_POOL pool;
  return pool;
}

}  // namespace

void map_ftm_allocate_transient_info(CDB_SGATE_OTERM* oterm) {
  if (oterm && !oterm->get_ftm_info()) oterm->set_ftm_info(ftm_pool().allocate());
}

void map_ftm_delete_transient_info(CDB_SGATE_OTERM* oterm) {
  if (!oterm || !oterm->get_ftm_info()) return;
  ftm_pool().release(oterm->get_ftm_info());
  oterm->set_ftm_info(nullptr);
}

size_t map_ftm_live_records() { return ftm_pool().live(); }

const MAP_KESTRIN_EXPORTED_CUTSETS::ENTRY* MAP_KESTRIN_EXPORTED_CUTSETS::find(const CDB_SGATE_OTERM* root) const {
  for (const ENTRY& e : m_entries)
    if (e.m_root == root) return &e;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Annotators
// ---------------------------------------------------------------------------------------------

unsigned MAP_LUT_ANNOTATOR::s_map_max_cutsize = 0;

const void* MAP_DPMAP::s_ptable = nullptr;
const void* MAP_DPMAP::s_device = nullptr;
bool MAP_DPMAP::s_use_lib_cell = false;
bool MAP_DPMAP::s_dont_prune_cutset = false;

namespace {

unsigned map_cut_size() {
  unsigned k = MAP_LUT_ANNOTATOR::s_map_max_cutsize ? MAP_LUT_ANNOTATOR::s_map_max_cutsize
                                                    : CDB_LUTMASK::max_num_inputs;
  return std::clamp(k, 2u, MAP_MAX_LUT_INPUTS);
}

}  // namespace

MAP_LUT_ANNOTATOR::MAP_LUT_ANNOTATOR(int, int, CMP_FACADE* facade, bool verbose)
    : m_facade(facade), m_verbose(verbose) {}

MAP_ANNOTATE_OPTIONS MAP_LUT_ANNOTATOR::base_options() const {
  MAP_ANNOTATE_OPTIONS o;
  o.m_max_cut_size = map_cut_size();
  return o;
}

bool MAP_LUT_ANNOTATOR::run(CDB_SGATE_NETLIST* netlist, uint32_t flag, const MAP_ANNOTATE_OPTIONS& options) {
  CDB_ASSERT(netlist != nullptr);
  bool r = map_annotate_netlist(netlist, flag, options, &m_stats);
  if (m_verbose)
    msg_local_debug("MAP", 1, "LUT annotation (K = %u): %u gates, %u roots, depth %u", options.m_max_cut_size,
                    m_stats.m_subject_nodes, m_stats.m_roots, m_stats.m_depth);
  return r;
}

MAP_DAG_MAP::MAP_DAG_MAP(int s1, int s2, CMP_FACADE* facade, bool verbose) : MAP_LUT_ANNOTATOR(s1, s2, facade, verbose) {}

bool MAP_DAG_MAP::annotate_network(CDB_SGATE_NETLIST* netlist, uint32_t flag, bool relax_depth, int passes) {
  rtl_host_record_call("MAP_DAG_MAP::annotate_network");
  MAP_ANNOTATE_OPTIONS o = base_options();
  o.m_speed = true;
  o.m_depth_slack = relax_depth ? 1 : 0;
  o.m_exact_area_passes = passes > 1 ? 3 : 2;
  return run(netlist, flag, o);
}

MAP_DPMAP::MAP_DPMAP(int s1, int s2, CMP_FACADE* facade, bool verbose) : MAP_LUT_ANNOTATOR(s1, s2, facade, verbose) {
  std::fill(m_lut_cost, m_lut_cost + MAP_MAX_CUT_SIZE + 1, 1.0);
}

void MAP_DPMAP::set_lut_cost(unsigned inputs, double cost) {
  CDB_ASSERT(inputs <= MAP_MAX_CUT_SIZE);
  m_lut_cost[inputs] = cost;
}

double MAP_DPMAP::get_lut_cost(unsigned inputs) const {
  return inputs <= MAP_MAX_CUT_SIZE ? m_lut_cost[inputs] : 0.0;
}

bool MAP_DPMAP::annotate_network(CDB_SGATE_NETLIST* netlist, uint32_t flag, bool speed, bool area_recovery,
                                 const MAP_ARRIVAL_MAP* arrivals) {
  rtl_host_record_call("MAP_DPMAP::annotate_network");
  MAP_ANNOTATE_OPTIONS o = base_options();
  o.m_speed = speed;
  o.m_exact_area_passes = area_recovery ? 2 : 1;
  o.m_keep_all_cuts = s_dont_prune_cutset;
  o.m_arrivals = arrivals;
  std::copy(m_lut_cost, m_lut_cost + MAP_MAX_CUT_SIZE + 1, o.m_lut_cost);
  return run(netlist, flag, o);
}

MAP_CUTMAP::MAP_CUTMAP(int s1, int s2, CMP_FACADE* facade, bool verbose) : MAP_LUT_ANNOTATOR(s1, s2, facade, verbose) {}

bool MAP_CUTMAP::annotate_network_new(CDB_SGATE_NETLIST* netlist, uint32_t flag, bool relax_depth, int passes,
                                      bool area_only, bool area_recovery, const MAP_ARRIVAL_MAP* arrivals) {
  rtl_host_record_call("MAP_CUTMAP::annotate_network_new");
  MAP_ANNOTATE_OPTIONS o = base_options();
  o.m_speed = !area_only;
  o.m_depth_slack = relax_depth ? 1 : 0;
  o.m_exact_area_passes = area_recovery ? (passes > 1 ? 3 : 2) : 0;
  o.m_arrivals = arrivals;
  return run(netlist, flag, o);
}

MAP_KESTRIN::MAP_KESTRIN(CMP_FACADE*, bool verbose, uint32_t flag, MAP_KESTRIN_MODE mode,
                         CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY*, bool, SUTIL_DELAY_EXPERT*)
    : m_verbose(verbose), m_flag(flag), m_mode(mode), m_netlist(netlist) {
  CDB_ASSERT(mode == MAP_KESTRIN_SPEED || mode == MAP_KESTRIN_AREA || mode == MAP_KESTRIN_BALANCED);
  // Its own costs: a LUT costs about as much whatever its size, a six-input one a little more.
  for (unsigned i = 0; i <= MAP_MAX_CUT_SIZE; ++i) m_lut_cost[i] = 1000.0 + i;
}

MAP_KESTRIN::~MAP_KESTRIN() { delete m_cutsets; }

void MAP_KESTRIN::set_lut_cost(unsigned inputs, double cost) {
  CDB_ASSERT(inputs <= MAP_MAX_CUT_SIZE);
  m_lut_cost[inputs] = cost;
}

bool MAP_KESTRIN::annotate_network(const MAP_ARRIVAL_MAP* arrivals) {
  rtl_host_record_call("MAP_KESTRIN::annotate_network");
  CDB_ASSERT(m_netlist != nullptr);
  MAP_ANNOTATE_OPTIONS o;
  o.m_max_cut_size = map_cut_size();
  o.m_speed = m_mode == MAP_KESTRIN_SPEED;
  o.m_balanced = m_mode == MAP_KESTRIN_BALANCED;
  o.m_arrivals = m_allow_timing_info ? arrivals : nullptr;
  std::copy(m_lut_cost, m_lut_cost + MAP_MAX_CUT_SIZE + 1, o.m_lut_cost);
  if (!m_cutsets) m_cutsets = new MAP_KESTRIN_EXPORTED_CUTSETS;
  o.m_export = m_cutsets;
  bool r = map_annotate_netlist(m_netlist, m_flag, o, &m_stats);
  if (m_verbose)
    msg_local_debug("MAP", 1, "kestrin annotation (mode %d): %u roots, depth %u", static_cast<int>(m_mode),
                    m_stats.m_roots, m_stats.m_depth);
  return r;
}

MAP_KESTRIN_EXPORTED_CUTSETS* MAP_KESTRIN::export_cutsets() {
  rtl_host_record_call("MAP_KESTRIN::export_cutsets");
  MAP_KESTRIN_EXPORTED_CUTSETS* r = m_cutsets ? m_cutsets : new MAP_KESTRIN_EXPORTED_CUTSETS;
  m_cutsets = nullptr;
  return r;
}

MAP_LS_MAP::MAP_LS_MAP(int s1, int s2, CMP_FACADE* facade, bool verbose) : MAP_LUT_ANNOTATOR(s1, s2, facade, verbose) {}

bool MAP_LS_MAP::annotate_network(CDB_SGATE_NETLIST* netlist, uint32_t flag, CMP_FACADE*,
                                  MAP_LS_OPT_TECHNIQUE technique, int cutset_origin, bool, const SLACK_MAP&,
                                  bool shotgun, bool, const MAP_ARRIVAL_MAP* arrivals,
                                  const MAP_KESTRIN_EXPORTED_CUTSETS* cutsets, bool) {
  rtl_host_record_call("MAP_LS_MAP::annotate_network");
  MAP_ANNOTATE_OPTIONS o = base_options();
  o.m_speed = technique == MAP_LS_SPEED;
  o.m_balanced = technique == MAP_LS_BALANCED;
  o.m_area_flow_passes = 1;
  o.m_exact_area_passes = shotgun ? 6 : 3;
  o.m_seed_from_annotation = true;
  o.m_seed_cuts = cutset_origin == 2 ? cutsets : nullptr;
  o.m_arrivals = arrivals;
  return run(netlist, flag, o);
}

// ---------------------------------------------------------------------------------------------
// LUT builder
// ---------------------------------------------------------------------------------------------

namespace {

// Truth tables of cones over at most six leaves, 64 rows in one word.
class CONE_EVALUATOR {
 public:
  explicit CONE_EVALUATOR(const CDB_SGATE_NETLIST* netlist)
      : m_netlist(netlist), m_value(netlist->next_id() + 1, 0), m_stamp(netlist->next_id() + 1, 0) {}

  // The function the root terminal delivers to a non-inverted input, over the leaves (leaf i =
  // variable i). False when a path from the root reaches a boundary that is not a leaf.
  bool evaluate(CDB_SGATE_OTERM* root, const std::vector<CDB_SGATE_OTERM*>& leaves, uint64_t* out) {
    static const uint64_t vars[6] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
                                     0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};
    ++m_current;
    m_leaves = &leaves;
    m_vars = vars;
    uint64_t v;
    if (!oterm_value(root, &v)) return false;
    *out = v;
    return true;
  }

 private:
  const CDB_SGATE_NETLIST* m_netlist;
  std::vector<uint64_t> m_value;
  std::vector<uint32_t> m_stamp;
  uint32_t m_current = 0;
  const std::vector<CDB_SGATE_OTERM*>* m_leaves = nullptr;
  const uint64_t* m_vars = nullptr;

  int leaf_index(const CDB_SGATE_OTERM* o) const {
    for (size_t i = 0; i < m_leaves->size(); ++i)
      if ((*m_leaves)[i] == o) return static_cast<int>(i);
    return -1;
  }

  bool is_inner(const CDB_SGATE_NODE* n) const {
    return n && n->get_netlist() == m_netlist && map_is_mappable_gate(n);
  }

  // Value read by a non-inverted input from o, when known; false when o is an outside boundary.
  bool ready_value(const CDB_SGATE_OTERM* o, uint64_t* v, bool* pending) const {
    *pending = false;
    int li = leaf_index(o);
    if (li >= 0) {
      *v = m_vars[li];
      return true;
    }
    const CDB_SGATE_NODE* n = o->get_my_node();
    if (!is_inner(n)) return false;
    if (m_stamp[n->get_id()] != m_current) {
      *pending = true;
      return true;
    }
    *v = m_value[n->get_id()] ^ (o->is_inverted() ? ~0ull : 0ull);
    return true;
  }

  bool input_value(const CDB_SGATE_ITERM* t, uint64_t* v) const {
    if (!t) {
      *v = 0;
      return true;
    }
    if (const CDB_SGATE_OTERM* src = t->get_source()) {
      bool pending;
      if (!ready_value(src, v, &pending) || pending) return false;
      if (t->is_inverted()) *v = ~*v;
      return true;
    }
    *v = t->is_tied() ? (t->is_inverted() ? 0 : ~0ull) : 0;
    return true;
  }

  uint64_t node_value(const CDB_SGATE_NODE* n) const {
    uint64_t in[8] = {};
    switch (n->get_sgate_type()) {
      case CDB_SGATE_COMB_ENUM: {
        const CDB_COMB_TYPE type = static_cast<const CDB_SGATE_COMB*>(n)->get_comb_type();
        uint64_t acc = (type == CDB_COMB_AND || type == CDB_COMB_INV) ? ~0ull : 0;
        unsigned count = 0;
        for (const CDB_SGATE_ITERM* t : n->iterms()) {
          if (!t) continue;
          uint64_t v = 0;
          input_value(t, &v);
          ++count;
          if (type == CDB_COMB_OR) acc |= v;
          else if (type == CDB_COMB_XOR) acc ^= v;
          else acc &= v;
        }
        if (type == CDB_COMB_INV) acc = count ? ~acc : 0;
        return acc;
      }
      case CDB_SGATE_LUT_ENUM: {
        const CDB_LUTMASK& m = static_cast<const CDB_SGATE_LUT*>(n)->get_lut_mask();
        for (unsigned i = 0; i < m.get_num_inputs(); ++i) input_value(n->get_input_term(i), &in[i]);
        return cdb_lut_eval(m.get_value(), m.get_num_inputs(), in);
      }
      case CDB_SGATE_MUX_ENUM: {
        uint64_t d0 = 0, d1 = 0, s = 0;
        input_value(n->get_input_term(CDB_MUX_D0), &d0);
        input_value(n->get_input_term(CDB_MUX_D1), &d1);
        input_value(n->get_input_term(CDB_MUX_SEL), &s);
        return (s & d1) | (~s & d0);
      }
      default: {
        uint64_t v = 0;
        input_value(n->get_input_term(0), &v);
        return v;
      }
    }
  }

  bool oterm_value(const CDB_SGATE_OTERM* root, uint64_t* out) {
    bool pending;
    if (!ready_value(root, out, &pending)) return false;
    if (!pending) return true;
    std::vector<std::pair<const CDB_SGATE_NODE*, unsigned>> stack{{root->get_my_node(), 0}};
    while (!stack.empty()) {
      auto& [n, next] = stack.back();
      if (next < n->get_input_count()) {
        const CDB_SGATE_ITERM* t = n->get_input_term(next++);
        if (!t || !t->get_source()) continue;
        uint64_t v;
        if (!ready_value(t->get_source(), &v, &pending)) return false;
        if (pending) {
          if (stack.size() > m_value.size()) return false;  // a cycle
          stack.push_back({t->get_source()->get_my_node(), 0});
        }
        continue;
      }
      const CDB_SGATE_NODE* done = n;
      stack.pop_back();
      if (m_stamp[done->get_id()] == m_current) continue;
      m_value[done->get_id()] = node_value(done);
      m_stamp[done->get_id()] = m_current;
    }
    return ready_value(root, out, &pending) && !pending;
  }
};

struct LUT_JOB {
  CDB_SGATE_OTERM* m_root;
  std::vector<CDB_SGATE_OTERM*> m_leaves;
  uint64_t m_mask = 0;
  CDB_SGATE_LUT* m_lut = nullptr;
};

// Drops the variables the table does not depend on; the kept leaves keep their order.
void compact_job(LUT_JOB& job) {
  static const uint64_t vars[6] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
                                   0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};
  const unsigned n = static_cast<unsigned>(job.m_leaves.size());
  std::vector<unsigned> keep;
  for (unsigned i = 0; i < n; ++i) {
    unsigned s = 1u << i;
    uint64_t hi = job.m_mask & vars[i], lo = job.m_mask & ~vars[i];
    if ((hi >> s) != lo) keep.push_back(i);
  }
  // Duplicate leaves (the same terminal twice) read the same value: only the first is kept.
  std::vector<unsigned> unique;
  for (unsigned i : keep) {
    bool dup = false;
    for (unsigned j : unique) dup |= job.m_leaves[j] == job.m_leaves[i];
    if (!dup) unique.push_back(i);
  }
  if (unique.size() == n) return;
  uint64_t mask = 0;
  const unsigned m = static_cast<unsigned>(unique.size());
  for (unsigned r = 0; r < (1u << m); ++r) {
    unsigned row = 0;
    for (unsigned k = 0; k < m; ++k)
      if (r & (1u << k)) {
        // every leaf equal to this one takes the value too
        for (unsigned i = 0; i < n; ++i)
          if (job.m_leaves[i] == job.m_leaves[unique[k]]) row |= 1u << i;
      }
    if ((job.m_mask >> row) & 1) mask |= 1ull << r;
  }
  std::vector<CDB_SGATE_OTERM*> leaves;
  for (unsigned i : unique) leaves.push_back(job.m_leaves[i]);
  job.m_leaves.swap(leaves);
  job.m_mask = mask;
}

// Whether a reader takes an inverted input at no cost: LUTs and logic gates fold it into their
// function, while pins, registers, operators and cells need an inverter in front.
bool reader_absorbs_inversion(const CDB_SGATE_NODE* n) {
  switch (n->get_sgate_type()) {
    case CDB_SGATE_LUT_ENUM:
    case CDB_SGATE_COMB_ENUM:
    case CDB_SGATE_MUX_ENUM: return true;
    default: return false;
  }
}

// The distinct drivers of a gate's inputs (its own cut).
std::vector<CDB_SGATE_OTERM*> own_cut(const CDB_SGATE_NODE* n) {
  std::vector<CDB_SGATE_OTERM*> leaves;
  for (const CDB_SGATE_ITERM* t : n->iterms())
    if (t && t->get_source() && std::find(leaves.begin(), leaves.end(), t->get_source()) == leaves.end())
      leaves.push_back(t->get_source());
  return leaves;
}

}  // namespace

MAP_LUT_MAPPER::MAP_LUT_MAPPER(int, int, CMP_FACADE* facade, bool verbose) : m_facade(facade), m_verbose(verbose) {}

namespace {

// Implements the jobs (given in topological order): computes every mask before anything changes,
// makes the LUTs, moves the roots' fanouts, and deletes the replaced logic that has no fanout left.
void build_luts(CDB_SGATE_NETLIST* netlist, std::vector<LUT_JOB>& jobs, const std::vector<CDB_SGATE_NODE*>& order,
                MAP_LUT_STATS& stats) {
  CONE_EVALUATOR eval(netlist);
  for (LUT_JOB& job : jobs) {
    if (job.m_leaves.size() > MAP_MAX_LUT_INPUTS)
      MSG_INTERNAL_ERROR::report("cut of a LUT root has more than six leaves", "MAP", __FILE__, __LINE__);
    if (!eval.evaluate(job.m_root, job.m_leaves, &job.m_mask))
      MSG_INTERNAL_ERROR::report("cut of a LUT root does not cover its cone", "MAP", __FILE__, __LINE__);
    compact_job(job);
  }
  std::unordered_map<const CDB_SGATE_OTERM*, CDB_SGATE_OTERM*> replacement;
  for (LUT_JOB& job : jobs) {
    const unsigned n = static_cast<unsigned>(job.m_leaves.size());
    job.m_lut = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(n, job.m_mask));
    netlist->add_node(job.m_lut);
    replacement.emplace(job.m_root, job.m_lut->get_single_oterm());
    stats.m_max_inputs = std::max(stats.m_max_inputs, n);
    ++stats.m_luts_made;
  }
  for (LUT_JOB& job : jobs)
    for (unsigned i = 0; i < job.m_leaves.size(); ++i) {
      CDB_SGATE_ITERM* t = job.m_lut->create_input_term(DB_IPORT_DATAA + i);
      auto r = replacement.find(job.m_leaves[i]);
      (r != replacement.end() ? r->second : job.m_leaves[i])->insert_fanout(t);
    }
  for (LUT_JOB& job : jobs) {
    CDB_SGATE_OTERM* out = job.m_lut->get_single_oterm();
    CDB_SGATE_NODE* root_node = job.m_root->get_my_node();
    out->adopt_fanouts(job.m_root, false);
    job.m_lut->swap_instance_name(root_node);
    out->swap_instance_name(job.m_root);
    out->set_ftm_info(job.m_root->get_ftm_info());
    job.m_root->set_ftm_info(nullptr);
    map_ftm_allocate_transient_info(out);
    FTM_INFO* info = out->get_ftm_info();
    info->m_cut_size = 0;
    for (CDB_SGATE_ITERM* t : job.m_lut->iterms())
      if (t && t->get_source() && info->m_cut_size < MAP_MAX_CUT_SIZE) info->m_cut[info->m_cut_size++] = t->get_source();
  }
  // Sinks first, so every gate sees only the readers that survive.
  for (size_t i = order.size(); i-- > 0;) {
    CDB_SGATE_NODE* n = order[i];
    if (n->has_fanout()) continue;
    for (CDB_SGATE_OTERM* o : n->oterms())
      if (o) map_ftm_delete_transient_info(o);
    netlist->destroy_node(n);
    ++stats.m_gates_deleted;
  }
  // An output read only through inverted inputs takes the inversion into its mask. So does one
  // whose readers that cannot take an inversion themselves (pins, registers, operators, cells:
  // each inverted one costs an inverter) all read it inverted: the LUT and gate readers take the
  // other polarity for free, and no such reader gains an inversion it did not have.
  for (LUT_JOB& job : jobs) {
    CDB_SGATE_OTERM* out = job.m_lut->get_single_oterm();
    if (!out->has_fanout()) continue;
    bool all_inverted = true;
    unsigned fixed_inverted = 0, fixed_plain = 0;
    for (CDB_SGATE_ITERM* t : out->fanouts()) {
      all_inverted &= t->is_inverted();
      if (!reader_absorbs_inversion(t->get_my_node())) ++(t->is_inverted() ? fixed_inverted : fixed_plain);
    }
    if (!all_inverted && (fixed_inverted == 0 || fixed_plain > 0)) continue;
    CDB_LUTMASK m = job.m_lut->get_lut_mask();
    m.invert();
    job.m_lut->set_lut_mask(m);
    for (CDB_SGATE_ITERM* t : out->fanouts()) t->set_inverted(!t->is_inverted());
  }
}

}  // namespace

// map_netlist_new: every flagged root (a mappable gate whose output carries the flag and a cut)
// becomes one LUT over its cut's leaves, the leaves that are roots themselves read the new LUTs,
// and the replaced logic without fanout is deleted. With map type 0 a mappable gate left in use
// (its flag taken away after annotation) becomes a LUT over its own inputs, so that only LUTs
// remain between the boundaries; with map type 4 it stays as it is. Cost: one cone evaluation per
// root, linear in the size of the covered logic.
CDB_SGATE_NETLIST* MAP_LUT_MAPPER::map_netlist_new(CDB_SGATE_NETLIST* netlist, uint32_t flag, int map_type) {
  CDB_ASSERT(netlist != nullptr);
  rtl_host_record_call("MAP_LUT_MAPPER::map_netlist_new");
  m_stats = MAP_LUT_STATS();
  bool annotated = false;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list() && !annotated; ++it)
    if (map_is_mappable_gate(*it) && ((*it)->get_single_oterm()->get_flags() & flag)) annotated = true;
  if (!annotated) {
    MAP_ANNOTATE_OPTIONS o;
    o.m_max_cut_size = map_cut_size();
    map_annotate_netlist(netlist, flag, o);
  }
  const unsigned k = map_cut_size();
  bool reannotated = false;
  for (int round = 0; round < 2; ++round) {
    SUTIL_SORT sorter(m_facade, false);
    std::vector<CDB_SGATE_NODE*> all;
    sorter.get_topological_order(netlist, all);
    std::vector<CDB_SGATE_NODE*> order;
    std::vector<LUT_JOB> jobs;
    bool too_wide = false;
    for (CDB_SGATE_NODE* n : all) {
      if (!map_is_mappable_gate(n)) continue;
      order.push_back(n);
      CDB_SGATE_OTERM* o = n->get_single_oterm();
      LUT_JOB job;
      job.m_root = o;
      if (round == 0) {
        if (!(o->get_flags() & flag)) continue;
        FTM_INFO* info = o->get_ftm_info();
        job.m_leaves = info && info->m_cut_size ? info->get_cut() : own_cut(n);
      } else {
        // Leftovers of map type 0: gates still read that no root replaced.
        if (!o->has_fanout() || n->get_sgate_type() == CDB_SGATE_LUT_ENUM) continue;
        job.m_leaves = own_cut(n);
      }
      too_wide |= job.m_leaves.size() > k;
      jobs.push_back(std::move(job));
    }
    if (round == 1 && jobs.empty()) break;
    if (too_wide) {
      // Logic that no annotation prepared: annotate it now and implement that.
      CDB_ASSERT(!reannotated);
      reannotated = true;
      MAP_ANNOTATE_OPTIONS o;
      o.m_max_cut_size = k;
      map_annotate_netlist(netlist, flag, o);
      round = -1;
      continue;
    }
    build_luts(netlist, jobs, order, m_stats);
    for (LUT_JOB& job : jobs) {
      CDB_SGATE_OTERM* out = job.m_lut->get_single_oterm();
      out->set_flags(out->get_flags() & ~flag);
    }
    if (map_type != MAP_LUT_MAP_ALL) break;
  }
  if (m_verbose)
    msg_local_debug("MAP", 1, "LUT mapping: %u LUTs made, %u gates deleted", m_stats.m_luts_made,
                    m_stats.m_gates_deleted);
  return netlist;
}
