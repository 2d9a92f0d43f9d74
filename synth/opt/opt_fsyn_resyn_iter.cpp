// Timing-driven LUT resynthesis: one iteration. The bounds of the iteration, the slack ratio of
// every LUT output, the bottom-up visit of the candidates, and the choice and building of the
// solutions reached from the outputs of the improved logic.
#include <algorithm>
#include <chrono>
#include <vector>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_fsyn_resyn.h"
#include "rtl_host_pending.h"
#include "sutil_subnet.h"
#include "sutil_tobrin.h"

namespace {

// Runs one pass of the optimization over the whole netlist. do_iter sets the bounds, records the
// slack ratio of the LUT outputs, visits the candidates and builds the solutions that are needed.
// visit_node and get_oterm_record call each other, so the drivers of a node are handled before the
// node itself and their gains flow into its ratio. Solutions are only recorded during the visit;
// the netlist is edited at the end by implement_solutions, after which the records are freed.
void check(bool ok, const char* condition, int line) {
  if (!ok) MSG_INTERNAL_ERROR::report(condition, "OPT", __FILE__, line);
}

long long now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Ordering by node id instead of address keeps the sequence independent of memory layout. A key
// with nothing but its node set is enough to find a solution.
bool RESYN_SOLN_COMP_PTR::operator()(const RESYN_SOLN* a, const RESYN_SOLN* b) const {
  check(a->node && b->node, "node_a && node_b", __LINE__);
  return a->node->get_id() < b->node->get_id();
}

bool OPT_FSYN_RESYN::is_lut_like(const CDB_SGATE_NODE* node) const {
  return node->get_sgate_type() == CDB_SGATE_LUT_ENUM || sutil_is_plm_wys_comb_normal(node, true, true) ||
         sutil_is_q6_wys_comb_normal(node, true);
}

// Returns the number of solutions built. When iterations are combined, all bounds are active
// together; otherwise slot 0 holds the bound of the current iteration alone.
int32_t OPT_FSYN_RESYN::do_iter() {
  const long long t0 = now_seconds();
  check(!m_combine_iterations || m_max_iterations <= static_cast<int>(OPT_MAX_BOUNDS),
        "!m_combine_iterations || m_max_iterations <= (int)OPT_MAX_BOUNDS", __LINE__);
  const int32_t n = m_max_iterations;
  m_num_bounds = m_combine_iterations ? n : 1;
  for (int32_t slot = 0; slot < m_num_bounds; ++slot) {
    const int32_t b = m_combine_iterations ? slot : m_iteration;
    // Moves evenly from start to end: from 0.1 to 0.5 over 5 iterations, b = 2 gives 0.1 + 0.4 * 2
    // / 4 = 0.3. A single iteration uses the start value, which also avoids dividing by n - 1 = 0.
    const double fraction =
        n == 1 ? m_fraction_start : m_fraction_start + (m_fraction_end - m_fraction_start) * b / (n - 1);
    double threshold = compute_threshold(fraction, &m_node_limits[slot]);
    if (threshold > m_max_sr_threshold) threshold = m_max_sr_threshold;
    if (threshold < m_min_sr_threshold) threshold = m_min_sr_threshold;
    m_sr_thresholds[slot] = threshold;
    // The cast drops the fraction of the step: from 0 to 5 over 4 iterations, b = 1 gives 1.67 and
    // so an allowance of 1.
    const int32_t allowance =
        n == 1 ? m_area_threshold_start
               : m_area_threshold_start + static_cast<int32_t>((m_area_threshold_end - m_area_threshold_start) *
                                                               static_cast<double>(b) / (n - 1));
    m_area_thresholds[slot] = allowance;
    fsyn_debug(0, "Bound %d: fraction to optimize is %.2f, slack ratio threshold is %.3f, area threshold is %d", slot,
               fraction, threshold, allowance);
    tag_it(57, slot, fraction);
    tag_it(58, slot, allowance);
  }
  // The visit looks up these records, and the choice follows both records and solutions, so they
  // may be cleared only after the building is done.
  build_oterm_records();
  resynthesize_nodes();
  const int32_t ops = choose_solutions();
  clear_iteration_records();
  fsyn_debug(0, "FSYN spent %d seconds in iteration %d", static_cast<int>(now_seconds() - t0), m_iteration);
  return ops;
}

// Sorts the worst input ratio of the LUTs and takes the value at the given fraction. For 200 nodes
// and a fraction of 0.1 that is entry 20, with a node limit of 0.3 * 200 = 60.
double OPT_FSYN_RESYN::compute_threshold(double fraction, int32_t* node_limit) {
  std::vector<double> minima;
  for (CDB_SGATE_NODE* node : m_netlist->get_nodes()) {
    if (!is_lut_like(node)) continue;
    double least = 1.0;
    for (CDB_SGATE_ITERM* t : node->iterms())
      if (cdb_is_connected(t)) least = std::min(least, connection_sr(t));
    minima.push_back(least);
  }
  const size_t count = minima.size();
  *node_limit = static_cast<int32_t>((fraction + 0.2) * static_cast<double>(count));
  if (count == 0) return 0.0;
  std::sort(minima.begin(), minima.end());
  size_t at = static_cast<size_t>(static_cast<double>(count) * fraction);
  if (at > count - 1) at = count - 1;
  // The small floor keeps the returned threshold above zero, so that nodes with a ratio of exactly
  // 0 still lie below it.
  return std::max(minima[at], 0.00001);
}

void OPT_FSYN_RESYN::build_oterm_records() {
  for (CDB_SGATE_NODE* node : m_netlist->get_nodes()) {
    if (!is_lut_like(node)) continue;
    for (CDB_SGATE_OTERM* o : node->oterms()) {
      if (!o) continue;
      auto* r = new RESYN_OTERM();
      r->oterm = o;
      double sr = 1.0;
      // A cell output gets its ratio only from the inputs it depends on, so one output does not
      // inherit a critical path of another.
      for (CDB_SGATE_ITERM* t : node->iterms())
        if (cdb_is_connected(t) && sutil_oterm_depends_on_iterm(node, o, t, true, true))
          sr = std::min(sr, connection_sr(t));
      // Equal values mean no gain yet. Readers add sr_after - sr, which is 0 until the driver has
      // been visited.
      r->sr = r->sr_after = sr;
      if (!m_oterm_records.insert(r).second) delete r;
    }
  }
}

// The queue holds pointers into the records and m_cur_soln points into the solutions, so they are
// reset along with their targets.
void OPT_FSYN_RESYN::clear_iteration_records() {
  for (RESYN_OTERM* r : m_oterm_records) delete r;
  m_oterm_records.clear();
  for (RESYN_SOLN* s : m_solutions) delete s;
  m_solutions.clear();
  m_oterm_queue.clear();
  m_cur_soln = nullptr;
}

bool OPT_FSYN_RESYN::is_resynthesis_candidate(CDB_SGATE_NODE* node) {
  check(node != nullptr, "node", __LINE__);
  if (!is_lut_like(node)) return false;
  if (node->get_output_count() > 0) {
    if (node->get_sgate_type() == CDB_SGATE_LUT_ENUM && (node->m_lut_flags & 2)) return false;
    if (node->is_wysiwyg() && static_cast<CDB_SGATE_WYSIWYG*>(node)->mode_is_set(119)) return false;
  }
  return true;
}

void OPT_FSYN_RESYN::resynthesize_nodes() {
  m_num_resynthesized = 0;
  int32_t tried = 0;
  for (CDB_SGATE_NODE* node : m_netlist->get_nodes()) {
    if (!is_resynthesis_candidate(node)) continue;
    ++tried;
    double sr = 0.0, area = 0.0;
    visit_node(node, nullptr, &sr, &area, true);
    // One visit can work through a whole cone of drivers, so the count may pass the limit by more
    // than one before this test sees it.
    if (m_num_resynthesized > m_node_limits[0]) {
      fsyn_debug(0, "Stopped trying to resynthesize: reached limit of %d nodes", m_num_resynthesized);
      break;
    }
  }
  fsyn_debug(0, "Tried to resynthesize %d nodes out of %d", m_num_resynthesized, tried);
}

// Returns null for a signal without a record, which readers take as having no gain and no area.
// The driver is visited on the first request only.
RESYN_OTERM* OPT_FSYN_RESYN::get_oterm_record(CDB_SGATE_OTERM* oterm) {
  check(oterm != nullptr, "oterm", __LINE__);
  RESYN_OTERM key;
  key.oterm = oterm;
  auto it = m_oterm_records.find(&key);
  if (it == m_oterm_records.end()) return nullptr;
  RESYN_OTERM* r = *it;
  if (r->visited) return r;
  // Set before the visit so that a loop in the logic ends: a request from inside the loop gets the
  // record with its starting values.
  r->visited = true;
  if (CDB_SGATE_NODE* node = oterm->get_my_node()) {
    double sr = 1.0, area = 0.0;
    const bool candidate = is_resynthesis_candidate(node);
    visit_node(node, candidate ? nullptr : oterm, &sr, &area, false);
    r->sr_after = sr;
    // The area is shared among the readers: 3.0 with two readers counts 1.5 for each. The lower
    // limit of 1 avoids a division by zero.
    r->area_per_fanout = area / std::max(1u, oterm->get_fanout_count());
  }
  return r;
}

// Given an output, it only passes ratio and area through a node that is not to be resynthesized.
// Without one, it finds or creates the node's solution, and later calls return the stored values.
void OPT_FSYN_RESYN::visit_node(CDB_SGATE_NODE* node, CDB_SGATE_OTERM* oterm, double* sr_out, double* area_out,
                                bool top) {
  check(node != nullptr, "node", __LINE__);
  if (oterm) {
    double sr = 1.0, area = 1.0;
    for (CDB_SGATE_ITERM* t : node->iterms()) {
      if (!cdb_is_connected(t) || !t->get_source() || !sutil_oterm_depends_on_iterm(node, oterm, t, true, true))
        continue;
      double s = connection_sr(t);
      if (RESYN_OTERM* r = get_oterm_record(t->get_source())) {
        s += r->sr_after - r->sr;
        area += r->area_per_fanout;
      }
      sr = std::min(sr, s);
    }
    *sr_out = sr;
    *area_out = area;
    return;
  }
  RESYN_SOLN key;
  key.node = node;
  auto it = m_solutions.find(&key);
  RESYN_SOLN* soln = nullptr;
  if (it != m_solutions.end()) {
    soln = *it;
  } else {
    soln = new RESYN_SOLN();
    soln->node = node;
    m_solutions.insert(soln);
    const unsigned k = static_cast<unsigned>(m_num_data_ports);
    // The solution is already in the set when the drivers are visited, so a loop back to this node
    // would read it. It therefore gets a ratio from the plain connections first.
    double provisional = 1.0;
    for (unsigned i = 0; i < k && i < node->get_input_count(); ++i) {
      CDB_SGATE_ITERM* t = node->get_input_term(i);
      if (cdb_is_connected(t)) provisional = std::min(provisional, connection_sr(t));
    }
    soln->sr = provisional;
    double area = 1.0, through = 1.0;
    for (unsigned i = 0; i < k && i < node->get_input_count(); ++i) {
      CDB_SGATE_ITERM* t = node->get_input_term(i);
      if (!cdb_is_connected(t) || !t->get_source()) continue;
      double s = connection_sr(t);
      if (RESYN_OTERM* r = get_oterm_record(t->get_source())) {
        s += r->sr_after - r->sr;
        area += r->area_per_fanout;
      }
      through = std::min(through, s);
    }
    soln->area = area;
    soln->sr = through;
    // These members describe the node in work, and visiting the drivers above overwrites them.
    // They must be set after that loop and directly before the resynthesis.
    m_sr_to_base = through;
    m_cur_soln = soln;
    m_stage_sr = compute_stage_sr(node);
    if (m_stage_sr < 0.01) m_stage_sr = m_default_stage_sr;
    m_duplicate_sr = m_stage_sr * m_duplicate_factor;
    m_noise_sr = m_stage_sr * m_noise_factor;
    fsyn_debug(100, "using a stage/duplicate/noise sr of %.3f/%.3f/%.3f", m_stage_sr, m_duplicate_sr, m_noise_sr);
    if (m_sr_thresholds[0] > m_sr_to_base) {
      m_speed_mode = true;
      resynthesize_node(node);
    } else {
      m_speed_mode = false;
      fsyn_debug(100, "Skipping node %s with slack ratio %.3f", node->get_string_hpath().c_str(), m_sr_to_base);
    }
  }
  // A node reached from a reader is no starting point for the choice, even if it was visited from
  // the top earlier.
  if (!top) soln->root = false;
  *sr_out = soln->sr;
  *area_out = soln->area;
}

double OPT_FSYN_RESYN::compute_stage_sr(CDB_SGATE_NODE* node) {
  struct SAMPLE {
    double sr;
    int32_t slack;
  };
  std::vector<SAMPLE> samples;
  const unsigned k = static_cast<unsigned>(m_num_data_ports);
  for (unsigned i = 0; i < k && i < node->get_input_count(); ++i) {
    CDB_SGATE_ITERM* t = node->get_input_term(i);
    if (cdb_is_connected(t)) samples.push_back({connection_sr(t), m_fsyn_timing->slack(t)});
  }
  const SAMPLE* least = nullptr;
  for (const SAMPLE& s : samples)
    if (s.sr < 1.01 && (!least || s.sr < least->sr)) least = &s;
  if (!least) return 0.0;
  const SAMPLE* second = nullptr;
  // The second sample must lie clearly apart from the first, since a slope from two nearly equal
  // ratios would say little.
  for (const SAMPLE& s : samples)
    if (s.sr > least->sr + 0.005 && s.sr < 1.01 && (!second || s.sr < second->sr)) second = &s;
  if (!second) return 0.0;
  if (least->sr < 0.9 && second->sr < 0.9 && second->slack > least->slack)
    return (second->sr - least->sr) * m_stage_delay / static_cast<double>(second->slack - least->slack);
  return 0.0;
}

// Each record enters the queue once per iteration, because its mark is not taken back when it is
// removed. This also ends loops. Signals without a record are ignored.
void OPT_FSYN_RESYN::queue_oterm(CDB_SGATE_OTERM* oterm) {
  check(oterm != nullptr, "oterm", __LINE__);
  RESYN_OTERM key;
  key.oterm = oterm;
  auto it = m_oterm_records.find(&key);
  if (it == m_oterm_records.end() || (*it)->queued) return;
  (*it)->queued = true;
  m_oterm_queue.push_back(*it);
}

void OPT_FSYN_RESYN::select_solution(RESYN_SOLN* soln) {
  soln->selected = true;
  // A solution with LUTs asks only for the signals its function depends on, so drivers it no
  // longer reads are not requested from here. Without LUTs the node stays as it is and asks for
  // the sources of its present inputs.
  if (!soln->luts.empty()) {
    for (const RESYN_SOLN_INPUT& in : soln->inputs)
      if (in.in_support && in.oterm) queue_oterm(in.oterm);
    return;
  }
  CDB_SGATE_NODE* node = soln->node;
  const unsigned k = static_cast<unsigned>(m_num_data_ports);
  for (unsigned i = 0; i < k && i < node->get_input_count(); ++i) {
    CDB_SGATE_ITERM* t = node->get_input_term(i);
    if (cdb_is_connected(t) && t->get_source()) queue_oterm(t->get_source());
  }
}

// Walks from the roots towards the inputs and selects only what the improved logic still reads. A
// solution for a node that was absorbed everywhere is never reached and so not built.
int32_t OPT_FSYN_RESYN::choose_solutions() {
  for (RESYN_SOLN* s : m_solutions)
    if (s->root) select_solution(s);
  while (!m_oterm_queue.empty()) {
    RESYN_OTERM* r = m_oterm_queue.front();
    m_oterm_queue.pop_front();
    CDB_SGATE_NODE* node = r->oterm->get_my_node();
    if (!node) continue;
    RESYN_SOLN key;
    key.node = node;
    auto it = m_solutions.find(&key);
    if (it == m_solutions.end()) {
      // A node without a solution is kept unchanged, so the walk passes through it to the inputs
      // this output depends on.
      for (CDB_SGATE_ITERM* t : node->iterms())
        if (cdb_is_connected(t) && t->get_source() && sutil_oterm_depends_on_iterm(node, r->oterm, t, true, true))
          queue_oterm(t->get_source());
    } else if (!(*it)->selected) {
      select_solution(*it);
    }
  }
  return implement_solutions();
}

int32_t OPT_FSYN_RESYN::implement_solutions() {
  int32_t counted = 0, implemented = 0;
  // The solutions can be built in any sequence: the root keeps its node and output, so signals
  // recorded as inputs of another solution remain valid.
  for (RESYN_SOLN* s : m_solutions) {
    if (s->luts.empty()) continue;
    ++counted;
    if (!s->selected) continue;
    // With three LUTs, 0 and 1 become new nodes and 2 is written into the existing node.
    for (size_t j = 0; j + 1 < s->luts.size(); ++j) make_lut(s, j, s->node);
    make_root(s, s->luts.size() - 1, s->node);
    ++implemented;
  }
  fsyn_debug(100, "selected %d of %d nodes for implementation", implemented, counted);
  return implemented;
}
