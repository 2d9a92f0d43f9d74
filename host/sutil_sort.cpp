/*
 * Ranks, splits and shuffles the nodes of a gate netlist passed in by the caller. Ranking puts
 * drivers before the gates they feed, cycles aside, and leaves its result both in the returned
 * order and in m_rank of the output terminals. Splitting turns gates with too many inputs into
 * trees, so a ranking taken before it does not cover the gates it adds. Shuffling rebuilds the
 * node list in an order drawn from a seed.
 */
#include "sutil_sort.h"

#include <algorithm>
#include <string>

#include "gen_debug.h"
#include "rtl_host_calls.h"
#include "sutil_netlist.h"
#include "sutil_rand.h"

bool sutil_sort_is_sequential(const CDB_SGATE_NODE* node) { return cdb_is_sequential(node); }

SUTIL_SORT::SUTIL_SORT(CMP_FACADE*, bool verbose) : m_verbose(verbose) {}

// Kahn's algorithm over the in-netlist driver counts. The per-node pending count lives in a vector
// indexed by the node's position in the snapshot; the position is found again through m_bookkeeping,
// which is restored to 0 afterwards.
uint32_t SUTIL_SORT::get_topological_order(CDB_SGATE_NETLIST* netlist,
                                           std::vector<CDB_SGATE_NODE*>& order, int) {
  CDB_ASSERT(netlist != nullptr);
  rtl_host_record_call("SUTIL_SORT::get_topological_order");
  std::vector<CDB_SGATE_NODE*> nodes = netlist->get_nodes();
  order.clear();
  order.reserve(nodes.size());
  std::vector<uint32_t> pending(nodes.size(), 0);
  for (size_t i = 0; i < nodes.size(); ++i) nodes[i]->m_bookkeeping = static_cast<uint32_t>(i);
  std::vector<uint32_t> queue;
  queue.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    CDB_SGATE_NODE* n = nodes[i];
    // UINT_MAX marks an output as not yet ranked, so ranks left by an earlier run are not taken
    // for this run's.
    for (CDB_SGATE_OTERM* o : n->oterms())
      if (o) o->m_rank = UINT_MAX;
    uint32_t count = 0;
    // Sequential nodes keep a count of 0 and start the order, which cuts loops that pass through
    // them. For other nodes the count is per input terminal: a gate reading one driver on two
    // inputs counts 2. Drivers outside this netlist are left out because the walk below would
    // never release them.
    if (!sutil_sort_is_sequential(n))
      for (CDB_SGATE_ITERM* t : n->iterms())
        if (t && t->get_source() && t->get_source()->get_my_node() &&
            t->get_source()->get_my_node()->get_netlist() == netlist)
          ++count;
    pending[i] = count;
    if (count == 0) queue.push_back(static_cast<uint32_t>(i));
  }
  uint32_t max_rank = 0;
  std::vector<bool> placed(nodes.size(), false);
  // Fixes a node's rank and appends it to the order. The rank is one above the highest ranked
  // driver, so drivers of rank 1 and 3 give 4; with no ranked driver, or for a sequential node, it
  // is 1.
  auto settle = [&](uint32_t i) {
    CDB_SGATE_NODE* n = nodes[i];
    uint32_t rank = 1;
    if (!sutil_sort_is_sequential(n))
      for (CDB_SGATE_ITERM* t : n->iterms()) {
        if (!t || !t->get_source()) continue;
        CDB_SGATE_NODE* src = t->get_source()->get_my_node();
        if (!src || src->get_netlist() != netlist) continue;
        uint32_t r = t->get_source()->m_rank;
        if (r != UINT_MAX) rank = std::max(rank, r + 1);
      }
    for (CDB_SGATE_OTERM* o : n->oterms())
      if (o) o->m_rank = rank;
    max_rank = std::max(max_rank, rank);
    placed[i] = true;
    order.push_back(n);
  };
  // The queue grows while it is read. Nodes that never enter it are settled afterwards in snapshot
  // order, and their ranks reflect only the drivers settled by then.
  for (size_t head = 0; head < queue.size(); ++head) {
    uint32_t i = queue[head];
    settle(i);
    for (CDB_SGATE_OTERM* o : nodes[i]->oterms()) {
      if (!o) continue;
      for (CDB_SGATE_ITERM* f : o->fanouts()) {
        CDB_SGATE_NODE* m = f->get_my_node();
        if (!m || m->get_netlist() != netlist || sutil_sort_is_sequential(m)) continue;
        uint32_t j = m->m_bookkeeping;
        if (pending[j] > 0 && --pending[j] == 0) queue.push_back(j);
      }
    }
  }
  // Nodes on combinational cycles (and nodes behind them).
  if (order.size() != nodes.size())
    for (size_t i = 0; i < nodes.size(); ++i)
      if (!placed[i]) settle(static_cast<uint32_t>(i));
  for (CDB_SGATE_NODE* n : nodes) n->m_bookkeeping = 0;
  if (m_verbose) msg_local_debug("OPT", 3, "Topological order of %zu nodes, %u ranks", order.size(), max_rank);
  return max_rank;
}

// A connection as an input terminal holds it: the driver (or none), the constant tie, the inversion.
namespace {

struct SORT_CONNECTION {
  CDB_SGATE_OTERM* m_source;
  bool m_tied;
  bool m_inverted;
};

SORT_CONNECTION sort_read_connection(const CDB_SGATE_ITERM* t) {
  return SORT_CONNECTION{t->get_source(), t->is_tied(), t->is_inverted()};
}

// A driver takes precedence over a tie; with neither, only the inversion is set.
void sort_apply_connection(CDB_SGATE_ITERM* t, const SORT_CONNECTION& c) {
  if (c.m_source) {
    c.m_source->insert_fanout(t);
  } else if (c.m_tied) {
    t->set_vcc();
  }
  t->set_inverted(c.m_inverted);
}

}  // namespace

int SUTIL_SORT::dmig(CDB_SGATE_NETLIST* netlist, int max_fanin, bool verbose) {
  CDB_ASSERT(netlist != nullptr);
  // With a limit of 1 each chunk would pass through unchanged, the level would never shrink and
  // the loop below would not end.
  CDB_ASSERT(max_fanin >= 2);
  rtl_host_record_call("SUTIL_SORT::dmig");
  const unsigned width = static_cast<unsigned>(max_fanin);
  int added = 0;
  for (CDB_SGATE_NODE* node : netlist->get_nodes()) {
    CDB_SGATE_COMB* gate = node->cast_to_comb();
    if (!gate || gate->get_input_count() <= width) continue;
    const CDB_COMB_TYPE type = gate->get_comb_type();
    // A NAND is NOT(AND): the inner gates are ANDs, the gate itself stays a NAND.
    const CDB_COMB_TYPE inner_type = type == CDB_COMB_INV ? CDB_COMB_AND : type;
    // The connections are copied out first because the gate's own inputs are removed once the tree
    // is built. The gate stays as the root, so the readers of its output need no rewiring.
    std::vector<SORT_CONNECTION> level;
    for (CDB_SGATE_ITERM* t : gate->iterms())
      if (t) level.push_back(sort_read_connection(t));
    // Each pass replaces up to width connections by one gate output. With 10 inputs and a limit of
    // 4 the chunks are 4, 4 and 2: three gates are added and the original gate ends with 3 inputs.
    while (level.size() > width) {
      std::vector<SORT_CONNECTION> next;
      for (size_t i = 0; i < level.size(); i += width) {
        size_t end = std::min(level.size(), i + width);
        if (end - i == 1) {
          next.push_back(level[i]);
          continue;
        }
        auto* inner = new CDB_SGATE_COMB(nullptr, inner_type);
        netlist->add_node(inner);
        if (gate->get_instance_name()) sutil_create_synthesized_name(inner, gate, "comb");
        for (size_t k = i; k < end; ++k) sort_apply_connection(inner->create_input_term(), level[k]);
        // The inner gate's inputs already carry the inversions, so its output goes on without one.
        next.push_back(SORT_CONNECTION{inner->get_single_oterm(), false, false});
        ++added;
      }
      level.swap(next);
    }
    while (gate->get_input_count() > 0) gate->remove_unordered_fanin_term(gate->get_input_term(0));
    for (const SORT_CONNECTION& c : level) sort_apply_connection(gate->create_input_term(), c);
  }
  if (verbose || m_verbose) msg_local_debug("OPT", 3, "Decomposed wide gates: %d gates added", added);
  return added;
}

void sutil_sort_netlist_random(CDB_SGATE_NETLIST* netlist, int seed) {
  rtl_host_record_call("sutil_sort_netlist_random");
  SUTIL_SORT::sort_random(netlist, seed);
}

void SUTIL_SORT::sort_random(CDB_SGATE_NETLIST* netlist, int seed) {
  CDB_ASSERT(netlist != nullptr);
  std::vector<CDB_SGATE_NODE*> nodes = netlist->get_nodes();
  const std::string seed_text = std::to_string(seed);
  sutil_rand_reseed(seed_text.c_str());
  // Fisher-Yates with indices built from three random bytes (enough for 16 million nodes; larger
  // lists take a fourth byte).
  auto draw = [&](size_t bound) -> size_t {
    uint64_t v = 0;
    unsigned bytes = bound > (1u << 24) ? 4 : 3;
    for (unsigned b = 0; b < bytes; ++b) v = (v << 8) | static_cast<unsigned>(sutil_rand_byte());
    // The first byte drawn ends up on top: 0, 1, 4 give 260, which for a bound of 100 becomes
    // index 60.
    return static_cast<size_t>(v % bound);
  };
  for (size_t i = nodes.size(); i > 1; --i) std::swap(nodes[i - 1], nodes[draw(i)]);
  // All nodes are taken out before the first goes back, so they are added again purely in shuffled
  // order.
  for (CDB_SGATE_NODE* n : nodes) netlist->unlink_node(n);
  for (CDB_SGATE_NODE* n : nodes) netlist->add_node(n);
  netlist->garbage_collect(true);
}
