/*
 * Orders a netlist's nodes, splits wide gates into trees and shuffles the node list. The
 * topological order is computed and kept by the netlist, and the class copies it out. The
 * splitting reads a gate's connections into plain records, builds the inner gates from them and
 * reconnects the gate itself last. The shuffle relinks the same nodes in an order fixed by the
 * seed. The public entry points other than the sequential test record their calls by name, while a
 * direct call of sort_random leaves no record.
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

// The netlist keeps its order until it is edited; this copies it out.
uint32_t SUTIL_SORT::get_topological_order(CDB_SGATE_NETLIST* netlist,
                                           std::vector<CDB_SGATE_NODE*>& order, int) {
  CDB_ASSERT(netlist != nullptr);
  rtl_host_record_call("SUTIL_SORT::get_topological_order");
  uint32_t max_rank = 0;
  const std::vector<CDB_SGATE_NODE*>& kept = netlist->get_topological_order(&max_rank);
  // The caller gets its own copy, so later edits of the netlist do not change the list it holds.
  order.assign(kept.begin(), kept.end());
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

void sort_apply_connection(CDB_SGATE_ITERM* t, const SORT_CONNECTION& c) {
  if (c.m_source) {
    c.m_source->insert_fanout(t);
  } else if (c.m_tied) {
    // A tie is rebuilt as VCC and the inversion is applied last, so a tied input recorded as
    // inverted comes back as the opposite constant.
    t->set_vcc();
  }
  t->set_inverted(c.m_inverted);
}

}  // namespace

int SUTIL_SORT::dmig(CDB_SGATE_NETLIST* netlist, int max_fanin, bool verbose) {
  CDB_ASSERT(netlist != nullptr);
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
    std::vector<SORT_CONNECTION> level;
    // Taken as values because the gate's terminals are removed before the connections are applied
    // again.
    for (CDB_SGATE_ITERM* t : gate->iterms())
      if (t) level.push_back(sort_read_connection(t));
    // Each pass groups the signals by width. Five inputs with max_fanin 2 become three signals
    // with two gates, then two signals with one more; the gate itself joins those two, so added is
    // 3.
    while (level.size() > width) {
      std::vector<SORT_CONNECTION> next;
      for (size_t i = 0; i < level.size(); i += width) {
        size_t end = std::min(level.size(), i + width);
        // A signal left alone in its group moves up as it is, inversion included, which avoids a
        // gate with one input.
        if (end - i == 1) {
          next.push_back(level[i]);
          continue;
        }
        auto* inner = new CDB_SGATE_COMB(nullptr, inner_type);
        netlist->add_node(inner);
        if (gate->get_instance_name()) sutil_create_synthesized_name(inner, gate, "comb");
        for (size_t k = i; k < end; ++k) sort_apply_connection(inner->create_input_term(), level[k]);
        // Input inversions were used up at the inner gate, so its output enters the next level
        // plain.
        next.push_back(SORT_CONNECTION{inner->get_single_oterm(), false, false});
        ++added;
      }
      level.swap(next);
    }
    while (gate->get_input_count() > 0) gate->remove_unordered_fanin_term(gate->get_input_term(0));
    // The gate node itself stays and only its inputs change, so its output terminal and readers
    // are untouched.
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
  // This restarts the shared generator, so later draws by other users also follow from this seed.
  sutil_rand_reseed(seed_text.c_str());
  // Fisher-Yates with indices built from three random bytes (enough for 16 million nodes; larger
  // lists take a fourth byte).
  auto draw = [&](size_t bound) -> size_t {
    uint64_t v = 0;
    unsigned bytes = bound > (1u << 24) ? 4 : 3;
    // Bytes 1, 2 and 3 give 66051, which for a bound of 10 picks index 1.
    for (unsigned b = 0; b < bytes; ++b) v = (v << 8) | static_cast<unsigned>(sutil_rand_byte());
    return static_cast<size_t>(v % bound);
  };
  // Position i - 1 swaps with an index from 0 to i - 1 and is then final; a list of one node or
  // none draws nothing.
  for (size_t i = nodes.size(); i > 1; --i) std::swap(nodes[i - 1], nodes[draw(i)]);
  // All nodes leave the list before the first one returns, so that it is rebuilt entirely in the
  // shuffled order.
  for (CDB_SGATE_NODE* n : nodes) netlist->unlink_node(n);
  for (CDB_SGATE_NODE* n : nodes) netlist->add_node(n);
  netlist->garbage_collect(true);
}
