/*
 * Computes slacks over a netlist with a unit-delay model, in which a gate costs one unit and
 * registers, memories and pins start paths at time zero. A forward pass in topological order gives
 * each node its arrival time, and the latest arrival at a path end becomes the critical length. A
 * backward pass over the same order turns that length, or a caller's own requirements, into
 * required times. The difference at each input terminal is its slack. Small configuration queries
 * tell callers whether to run the analysis at all.
 */
#include "sutil_timing.h"

#include <algorithm>
#include <limits>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "rtl_host_calls.h"

namespace {

// Marks a node or terminal that no path end sets a deadline for. Code compares against it before
// doing arithmetic on a required time.
constexpr int64_t k_infinite = std::numeric_limits<int64_t>::max() / 4;

// Nodes whose outputs start paths: they do not pass a value through in the same cycle.
bool starts_paths(const CDB_SGATE_NODE* n) {
  switch (n->get_sgate_type()) {
    case CDB_SGATE_DFF_ENUM:
    case CDB_SGATE_LATCH_ENUM:
    case CDB_SGATE_STATE_ENUM:
    case CDB_SGATE_RAM_ENUM:
    case CDB_SGATE_SYNCHRONOUS_RAM:
      return true;
    // I/O nodes of every direction count here, output pins included, so a pin never passes an
    // arrival on to its readers.
    case CDB_SGATE_IO_ENUM:
      return true;
    default:
      break;
  }
  if (n->is_wysiwyg()) return static_cast<const CDB_SGATE_WYSIWYG*>(n)->is_ff();
  return false;
}

// Any I/O type other than input qualifies, which is wider than a test for the output type alone.
bool is_output_pin(const CDB_SGATE_NODE* n) {
  return n->get_sgate_type() == CDB_SGATE_IO_ENUM &&
         static_cast<const CDB_SGATE_IO*>(n)->get_io_type() != CDB_IO_INPUT;
}

// Unit delay of a node that passes values through.
int64_t node_delay(const CDB_SGATE_NODE* n) {
  switch (n->get_sgate_type()) {
    case CDB_SGATE_COMB_ENUM:
    case CDB_SGATE_LUT_ENUM:
    case CDB_SGATE_MUX_ENUM:
    case CDB_SGATE_OPERATOR_ENUM:
    case CDB_SGATE_COMP_ENUM:
      return 1;
    default:
      break;
  }
  return n->is_wysiwyg() ? 1 : 0;
}

}  // namespace

bool sutil_ssc_can_run_timing_analysis(CMP_FACADE* facade, CDB_SGATE_HIERARCHY*) {
  return facade != nullptr && cfg_is_on("timing_driven_synthesis", false);
}

bool sutil_ssc_can_run_timing_analysis_in_opt_fsyn(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy) {
  return sutil_ssc_can_run_timing_analysis(facade, hierarchy);
}

bool sutil_enforce_timing_analysis() { return cfg_is_on("enforce_timing_analysis", false); }

bool sutil_ssc_perform_timing_analysis(CMP_FACADE*, CDB_SGATE_HIERARCHY*, CDB_SGATE_NETLIST* netlist,
                                       SSC_TIMING_MAP* timing_map, SSC_FAILING_PAIRS* failing_pairs,
                                       int* base, double* lut_delay, bool include_io_paths,
                                       const SSC_REQUIREMENT_MAP* requirements, bool relaxed_slacks) {
  CDB_ASSERT(netlist != nullptr);
  rtl_host_record_call("sutil_ssc_perform_timing_analysis");
  if (timing_map) timing_map->clear();
  if (failing_pairs) failing_pairs->clear();

  std::vector<CDB_SGATE_NODE*> nodes = netlist->get_nodes();
  std::unordered_map<const CDB_SGATE_NODE*, size_t> index;
  index.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) index.emplace(nodes[i], i);
  // SIZE_MAX stands for no usable driver: the terminal is absent or has no source, or the source's
  // node is not in this netlist's list.
  auto driver_index = [&](const CDB_SGATE_ITERM* t) -> size_t {
    if (!t || !t->get_source()) return SIZE_MAX;
    auto it = index.find(t->get_source()->get_my_node());
    return it == index.end() ? SIZE_MAX : it->second;
  };

  // Arrival times in topological order of the pass-through nodes.
  std::vector<int64_t> arrival(nodes.size(), 0);
  // Counts terminals, not distinct drivers. A gate reading one source on two inputs starts at 2
  // and is decremented twice, once for each fanout entry. Path starters stay at 0 and are queued
  // at once.
  std::vector<unsigned> pending(nodes.size(), 0);
  std::vector<size_t> order;
  order.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!starts_paths(nodes[i]))
      for (const CDB_SGATE_ITERM* t : nodes[i]->iterms())
        if (driver_index(t) != SIZE_MAX) ++pending[i];
    if (pending[i] == 0) order.push_back(i);
  }
  // The order vector is also the work queue and grows while the loop runs. A node enters it once
  // its last driver has been processed, so the arrivals read below are final.
  for (size_t head = 0; head < order.size(); ++head) {
    size_t i = order[head];
    const CDB_SGATE_NODE* n = nodes[i];
    if (!starts_paths(n)) {
      int64_t latest = 0;
      for (const CDB_SGATE_ITERM* t : n->iterms()) {
        size_t d = driver_index(t);
        if (d != SIZE_MAX) latest = std::max(latest, arrival[d]);
      }
      arrival[i] = latest + node_delay(n);
    }
    for (const CDB_SGATE_OTERM* o : n->oterms()) {
      if (!o) continue;
      for (CDB_SGATE_ITERM* f : o->fanouts()) {
        auto it = index.find(f->get_my_node());
        // Path starters are already queued with a count of 0; decrementing that unsigned count
        // would wrap it.
        if (it == index.end() || starts_paths(nodes[it->second])) continue;
        if (--pending[it->second] == 0) order.push_back(it->second);
      }
    }
  }
  // Nodes on a cycle never reach a count of 0, so they are missing from the order. The map and the
  // pairs are then empty, and base and lut_delay are not written. A loop through a register is no
  // cycle here, because registers wait for no input.
  if (order.size() != nodes.size()) return false;  // a combinational cycle

  auto ends_path = [&](const CDB_SGATE_NODE* n) {
    // The pin test has to come first: starts_paths() is also true for pins and would make them
    // path ends even without include_io_paths.
    return is_output_pin(n) ? include_io_paths : starts_paths(n);
  };
  // For register, LUT, LUT, register the arrivals are 0, 1 and 2, so the critical length is 2.
  int64_t critical = 0;
  for (size_t i = 0; i < nodes.size(); ++i)
    if (ends_path(nodes[i]))
      for (const CDB_SGATE_ITERM* t : nodes[i]->iterms()) {
        size_t d = driver_index(t);
        if (d != SIZE_MAX) critical = std::max(critical, arrival[d]);
      }
  int64_t relax = relaxed_slacks ? 1 : 0;

  // Required times, latest first: a node must deliver by the earliest time any reader needs it.
  std::vector<int64_t> required(nodes.size(), k_infinite);
  auto iterm_required = [&](const CDB_SGATE_NODE* reader, size_t reader_index,
                            const CDB_SGATE_ITERM* t) -> int64_t {
    if (ends_path(reader)) {
      // A requirement given for this very terminal replaces the critical length. The relaxation is
      // added in both cases.
      if (requirements) {
        auto r = requirements->find(t);
        if (r != requirements->end()) return r->second + relax;
      }
      return critical + relax;
    }
    // Output pins reach this line when I/O paths are excluded, and then they set no deadline for
    // their driver.
    if (starts_paths(reader) || required[reader_index] >= k_infinite) return k_infinite;
    return required[reader_index] - node_delay(reader);
  };
  // Going backwards, every pass-through reader has its final required time before its driver asks
  // for it.
  for (size_t k = order.size(); k-- > 0;) {
    size_t i = order[k];
    for (const CDB_SGATE_OTERM* o : nodes[i]->oterms()) {
      if (!o) continue;
      for (CDB_SGATE_ITERM* f : o->fanouts()) {
        auto it = index.find(f->get_my_node());
        if (it == index.end()) continue;
        required[i] = std::min(required[i], iterm_required(nodes[it->second], it->second, f));
      }
    }
  }

  for (size_t i = 0; i < nodes.size(); ++i) {
    for (const CDB_SGATE_ITERM* t : nodes[i]->iterms()) {
      if (!t) continue;
      SSC_ITERM_TIMING_INFO info;
      size_t d = driver_index(t);
      int64_t need = d == SIZE_MAX ? k_infinite : iterm_required(nodes[i], i, t);
      // A missing driver gives k_infinite above, so arrival is never indexed with SIZE_MAX here.
      if (need < k_infinite) {
        int64_t slack = need - arrival[d];
        // Keeps the value within 32 bits and below SSC_INFINITE_SLACK. With a critical length of
        // 2, a register fed through one LUT has slack 2 - 1 = 1 and ratio 0.5.
        slack = std::clamp<int64_t>(slack, -SSC_INFINITE_SLACK, SSC_INFINITE_SLACK - 1);
        info.m_slack = static_cast<int32_t>(slack);
        info.m_slack_ratio = critical > 0 ? static_cast<float>(slack) / static_cast<float>(critical) : 1.0f;
        // Failures are recorded only at path ends, so a late path is not listed again at each gate
        // along it.
        if (failing_pairs && slack < 0 && ends_path(nodes[i]))
          failing_pairs->emplace_back(t->get_source(), t);
      }
      // Terminals without a deadline are entered too, with the default values of the info record.
      if (timing_map) (*timing_map)[t] = info;
    }
  }
  if (base) *base = static_cast<int>(critical);
  if (lut_delay) *lut_delay = 1.0;  // a LUT costs one unit
  return true;
}

void sutil_find_critical_oterms_for_crit_clock_assignment(CMP_FACADE*, CDB_SGATE_NETLIST*, std::set<CDB_SGATE_OTERM*>*,
                                                          bool) {}
