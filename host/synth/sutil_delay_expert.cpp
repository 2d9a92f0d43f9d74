// The unit-delay expert.
#include "sutil_delay_expert.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "cdb_sgate_sys.h"

namespace {

// Both delays start at 0, so storing just one of them leaves the other reading as 0.
struct DELAY_PAIR {
  int m_fanin = 0;
  int m_fanout = 0;
};

// One table serves the whole process, so experts see each other's results. It is keyed by terminal
// address, and an entry stays until sutil_clear_delays even if its terminal is deleted before
// that.
std::unordered_map<const CDB_SGATE_OTERM*, DELAY_PAIR>& delay_table() {
  static std::unordered_map<const CDB_SGATE_OTERM*, DELAY_PAIR> s_table;
  return s_table;
}

}  // namespace

void sutil_set_fanin_delay(const CDB_SGATE_OTERM* oterm, int delay) { delay_table()[oterm].m_fanin = delay; }
void sutil_set_fanout_delay(const CDB_SGATE_OTERM* oterm, int delay) { delay_table()[oterm].m_fanout = delay; }

// Looks up with find rather than operator[], so that a query for an unknown terminal returns 0
// without adding an entry.
int sutil_get_fanin_delay(const CDB_SGATE_OTERM* oterm) {
  auto it = delay_table().find(oterm);
  return it == delay_table().end() ? 0 : it->second.m_fanin;
}

int sutil_get_fanout_delay(const CDB_SGATE_OTERM* oterm) {
  auto it = delay_table().find(oterm);
  return it == delay_table().end() ? 0 : it->second.m_fanout;
}

void sutil_clear_delays() { delay_table().clear(); }

int SUTIL_DELAY_MODEL_BVA::get_delay(unsigned sgate_type) const {
  switch (sgate_type) {
    case CDB_SGATE_COMB_ENUM:
    case CDB_SGATE_LUT_ENUM:
    case CDB_SGATE_MUX_ENUM:
    case CDB_SGATE_COMP_ENUM:
    case CDB_SGATE_OPERATOR_ENUM:
    case CDB_SGATE_WYSIWYG_ENUM:
    case CDB_SGATE_WYSIWYG_OTHER_ENUM:
      return 1;
    default:
      return 0;
  }
}

bool SUTIL_DELAY_MODEL_BVA::is_path_boundary(const CDB_SGATE_NODE* node) {
  switch (node->get_sgate_type()) {
    case CDB_SGATE_DFF_ENUM:
    case CDB_SGATE_LATCH_ENUM:
    case CDB_SGATE_STATE_ENUM:
    case CDB_SGATE_RAM_ENUM:
    case CDB_SGATE_SYNCHRONOUS_RAM:
    case CDB_SGATE_BOUNDARY_ENUM:
    case CDB_SGATE_IO_ENUM:
    case CDB_SGATE_WYSIWYG_REG_ENUM:
      return true;
    default:
      break;
  }
  // The sgate type alone does not settle it for a WYSIWYG cell: one whose type is not listed above
  // still bounds paths when its register is in use.
  if (node->is_wysiwyg()) {
    const CDB_SGATE_WYSIWYG* cell = static_cast<const CDB_SGATE_WYSIWYG*>(node);
    return cell->is_ff() || cell->is_lcell_ff();
  }
  return false;
}

// The boundary test has to come first: a registered cell of a plain WYSIWYG type would otherwise
// be charged 1 and lengthen the paths that start at it.
int SUTIL_DELAY_MODEL_BVA::get_node_delay(const CDB_SGATE_NODE* node) const {
  if (is_path_boundary(node)) return 0;
  if (node->is_wysiwyg()) return 1;
  return get_delay(node->get_sgate_type());
}

SUTIL_DELAY_EXPERT::SUTIL_DELAY_EXPERT(SUTIL_SET_DELAY_FN set_fanin, SUTIL_SET_DELAY_FN set_fanout,
                                       SUTIL_GET_DELAY_FN get_fanin, SUTIL_GET_DELAY_FN get_fanout,
                                       uint32_t mask0, uint32_t mask1, uint32_t mask2, uint32_t mask3,
                                       SUTIL_DELAY_MODEL_BVA* model, int mode)
    : m_set_fanin(set_fanin),
      m_set_fanout(set_fanout),
      m_get_fanin(get_fanin),
      m_get_fanout(get_fanout),
      m_masks{mask0, mask1, mask2, mask3},
      m_model(model),
      m_mode(mode) {}

namespace {
// Experts prepared for an analysis and not yet cleaned up.
int& prepared_experts() {
  static int count = 0;
  return count;
}
}  // namespace

// A prepared expert gives up its share of the count through the clean-up. An unprepared one may
// clear the table only while no other expert is prepared, since those still rely on the stored
// delays.
SUTIL_DELAY_EXPERT::~SUTIL_DELAY_EXPERT() {
  delete m_model;
  if (m_prepared) clean_up_after_delay_analysis();
  else if (prepared_experts() == 0) sutil_clear_delays();
}

// The flag makes repeated calls count once per expert, which keeps the shared count in step with
// the single decrement in the clean-up.
void SUTIL_DELAY_EXPERT::prepare_netlist_for_delay_analysis() {
  if (m_prepared) return;
  m_prepared = true;
  ++prepared_experts();
}

void SUTIL_DELAY_EXPERT::clean_up_after_delay_analysis() {
  if (!m_prepared) return;
  m_prepared = false;
  if (--prepared_experts() == 0) sutil_clear_delays();
}

int SUTIL_DELAY_EXPERT::compute_fanin_delay(const CDB_SGATE_ITERM* iterm, int limit) const {
  if (!iterm || !iterm->get_source()) return 0;
  return compute_fanin_delay(iterm->get_source(), limit);
}

// Works from the stored depths of the reading node's outputs, so compute_all_delays must have run.
// With a LUT whose deepest output has depth 2, the connection has depth 1 + 2 = 3, or 2 when limit
// is 2.
int SUTIL_DELAY_EXPERT::compute_fanout_delay(const CDB_SGATE_ITERM* iterm, int limit) const {
  const CDB_SGATE_NODE* node = iterm ? iterm->get_my_node() : nullptr;
  if (!node || !m_model || SUTIL_DELAY_MODEL_BVA::is_path_boundary(node)) return 0;
  int deepest = 0;
  for (const CDB_SGATE_OTERM* o : node->oterms())
    if (o) deepest = std::max(deepest, m_get_fanout(o));
  return std::min(m_model->get_node_delay(node) + deepest, limit);
}

// Arrivals in topological order of the logic (Kahn's order over the edges between logic nodes),
// then depths to the path ends in the reverse order.
int SUTIL_DELAY_EXPERT::compute_all_delays(bool) {
  // Clears before the null checks, so a call without a netlist or model returns 0 and leaves no
  // stale delays behind.
  sutil_clear_delays();
  if (!m_netlist || !m_model) return 0;
  const std::vector<CDB_SGATE_NODE*> nodes = m_netlist->get_nodes();
  std::unordered_map<const CDB_SGATE_NODE*, size_t> index;
  index.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) index[nodes[i]] = i;

  std::vector<char> boundary(nodes.size());
  std::vector<int> cost(nodes.size());
  std::vector<unsigned> pending(nodes.size(), 0);
  for (size_t i = 0; i < nodes.size(); ++i) {
    boundary[i] = SUTIL_DELAY_MODEL_BVA::is_path_boundary(nodes[i]);
    cost[i] = m_model->get_node_delay(nodes[i]);
  }
  // False for an input without a driver and for a driver that is not in the node list; callers
  // then treat the input as arriving at 0.
  auto source_index = [&](const CDB_SGATE_ITERM* t, size_t& out) {
    if (!t || !t->get_source()) return false;
    auto it = index.find(t->get_source()->get_my_node());
    if (it == index.end()) return false;
    out = it->second;
    return true;
  };
  // Counts connections, not distinct drivers: a node that reads one logic output on two inputs
  // waits for 2, and the fanout walk below takes off one for each. Boundary drivers are left out
  // because they never enter the order and so would never be taken off.
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (boundary[i]) continue;
    for (const CDB_SGATE_ITERM* t : nodes[i]->iterms()) {
      size_t s;
      if (source_index(t, s) && !boundary[s]) ++pending[i];
    }
  }
  // Serves as both the work queue and the record of the order, which the depth pass later walks
  // backwards.
  std::vector<size_t> order;
  order.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i)
    if (!boundary[i] && pending[i] == 0) order.push_back(i);
  // Boundary nodes keep arrival 0, so paths restart at their outputs.
  std::vector<int> arrival(nodes.size(), 0);
  // The size is read again on every turn because the body appends nodes that have become ready.
  for (size_t k = 0; k < order.size(); ++k) {
    const size_t i = order[k];
    int latest = 0;
    for (const CDB_SGATE_ITERM* t : nodes[i]->iterms()) {
      size_t s;
      if (source_index(t, s)) latest = std::max(latest, arrival[s]);
    }
    // All logic drivers are final by now. For register -> LUT a -> LUT b, a arrives at 0 + 1 = 1
    // and b at 1 + 1 = 2, even if b also reads the register directly.
    arrival[i] = latest + cost[i];
    for (const CDB_SGATE_OTERM* o : nodes[i]->oterms()) {
      if (!o) continue;
      for (CDB_SGATE_ITERM* f : o->fanouts()) {
        auto it = index.find(f->get_my_node());
        if (it == index.end() || boundary[it->second]) continue;
        // A node is queued when its last logic driver is done. Nodes on a cycle never get to 0,
        // nor do the logic nodes fed from one, so they all keep arrival and depth 0.
        if (--pending[it->second] == 0) order.push_back(it->second);
      }
    }
  }
  // Depth to the path ends: a fanout into a boundary node ends the path there.
  std::vector<int> depth(nodes.size(), 0);
  // Depth excludes the node's own cost and counts just the logic after it. Each reader must
  // already have its final depth, which is why the order of the two loops below matters.
  auto depth_through = [&](size_t i) {
    int deepest = 0;
    for (const CDB_SGATE_OTERM* o : nodes[i]->oterms()) {
      if (!o) continue;
      for (CDB_SGATE_ITERM* f : o->fanouts()) {
        auto it = index.find(f->get_my_node());
        if (it == index.end() || boundary[it->second]) continue;
        deepest = std::max(deepest, cost[it->second] + depth[it->second]);
      }
    }
    return deepest;
  };
  // In reverse order the readers come before their drivers. For register -> a -> b -> register
  // with unit costs, b gets 0 and a gets 1.
  for (size_t k = order.size(); k-- > 0;) depth[order[k]] = depth_through(order[k]);
  // Boundary nodes come last, as their outputs need the finished depths of the logic they feed;
  // the starting register in that example gets 2.
  for (size_t i = 0; i < nodes.size(); ++i)
    if (boundary[i]) depth[i] = depth_through(i);

  int total = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    for (const CDB_SGATE_OTERM* o : nodes[i]->oterms()) {
      if (!o) continue;
      // All outputs of a node share its values; the model does not tell them apart.
      m_set_fanin(o, arrival[i]);
      m_set_fanout(o, depth[i]);
    }
    total = std::max(total, arrival[i]);
  }
  return total;
}

// The limit caps the result without changing the table: a stored 5 with limit 3 reads as 3.
int SUTIL_DELAY_EXPERT::compute_fanin_delay(const CDB_SGATE_OTERM* oterm, int limit) const {
  return std::min(m_get_fanin(oterm), limit);
}

int SUTIL_DELAY_EXPERT::compute_fanout_delay(const CDB_SGATE_OTERM* oterm, int limit) const {
  return std::min(m_get_fanout(oterm), limit);
}

// The netlist must be set before the computation, which otherwise returns 0 and stores nothing.
// The expert is not prepared here, so deleting it forgets the delays unless another expert is
// prepared at that time.
SUTIL_DELAY_EXPERT* sutil_get_default_delay_expert(CDB_SGATE_NETLIST* netlist) {
  auto* expert = new SUTIL_DELAY_EXPERT(sutil_set_fanin_delay, sutil_set_fanout_delay, sutil_get_fanin_delay,
                                        sutil_get_fanout_delay, 0, 0, 0, 0,
                                        new SUTIL_DELAY_MODEL_BVA(sutil_get_fanin_delay), 0);
  expert->set_netlist(netlist);
  expert->compute_all_delays(true);
  return expert;
}
