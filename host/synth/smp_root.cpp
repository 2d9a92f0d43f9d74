// The stand-in state-machine processor.
#include "smp_root.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

// Built on first use and shared by the whole process. Each SMP_ROOT::start replaces the entire
// vector, so a reference obtained from last_results shows the newest run rather than the one it
// was taken after.
std::vector<SMP_STATE_RESULT>& last_results_store() {
  static std::vector<SMP_STATE_RESULT> s;
  return s;
}

// 16 terminals mean at most 65536 rows, each evaluated over the whole cone. The value must stay
// below 32, since both the row count and the row are 32-bit words with one bit per terminal.
constexpr unsigned k_max_support = 16;

// Truth table evaluation of the cone over the support by recursion with memo per assignment.
struct COLLAPSER {
  uint32_t m_stop_mask;
  std::vector<CDB_SGATE_OTERM*> m_support;
  // Maps a support terminal to its position in m_support, which is also its bit number in a row.
  std::unordered_map<const CDB_SGATE_OTERM*, unsigned> m_index;
  bool m_ok = true;

  bool is_stop(const CDB_SGATE_OTERM* o) const { return (o->get_flags() & m_stop_mask) != 0; }

  // Depth-first walk that numbers stop terminals in the order first reached; seen keeps a shared
  // terminal from getting two variables. The stop test comes before the node test, so a marked
  // register output is a variable while an unmarked one fails the cone.
  void find_support(CDB_SGATE_OTERM* o, std::unordered_set<const CDB_SGATE_OTERM*>& seen) {
    if (!m_ok || !seen.insert(o).second) return;
    if (is_stop(o)) {
      m_index[o] = static_cast<unsigned>(m_support.size());
      m_support.push_back(o);
      return;
    }
    CDB_SGATE_NODE* n = o->get_my_node();
    const bool comb = n->get_sgate_type() == CDB_SGATE_COMB_ENUM;
    const bool wire = n->get_sgate_type() == CDB_SGATE_BUFFER_ENUM && n->get_input_count() == 1;
    if (!comb && !wire) {
      m_ok = false;
      return;
    }
    // Constant and unconnected inputs have no source and so add no variable; value() works them
    // out later.
    for (CDB_SGATE_ITERM* t : n->iterms())
      if (t && t->get_source()) find_support(t->get_source(), seen);
  }

  // The value of o under the assignment (bit i of row = support terminal i).
  bool value(const CDB_SGATE_OTERM* o, uint32_t row, std::unordered_map<const CDB_SGATE_OTERM*, bool>& memo) {
    // The memo holds for a single row, because every entry depends on the assignment.
    if (auto it = memo.find(o); it != memo.end()) return it->second;
    bool v;
    if (auto it = m_index.find(o); it != m_index.end()) {
      // A support terminal reads as its variable to an uninverted reader.
      v = (((row >> it->second) & 1) != 0) != o->is_inverted();
    } else {
      CDB_SGATE_NODE* n = o->get_my_node();
      auto in = [&](const CDB_SGATE_ITERM* t) {
        if (!t || !cdb_is_connected(t)) return false;
        // An input's value passes two inversions: the driver terminal's, then its own. A connected
        // input without a source starts as 1, so its inversion flag makes it 0.
        const bool base = t->get_source() ? value(t->get_source(), row, memo) != t->get_source()->is_inverted() : true;
        return base != t->is_inverted();
      };
      if (n->get_sgate_type() == CDB_SGATE_BUFFER_ENUM) {
        v = in(n->get_input_term(0));
      } else {
        const CDB_COMB_TYPE type = n->cast_to_comb()->get_comb_type();
        // The accumulator starts at the gate's neutral value, so an AND without inputs gives 1 and
        // an OR or XOR without inputs gives 0.
        bool acc = type == CDB_COMB_AND || type == CDB_COMB_INV;
        if (type == CDB_COMB_OR || type == CDB_COMB_XOR) acc = false;
        for (const CDB_SGATE_ITERM* t : n->iterms()) {
          const bool x = in(t);
          if (type == CDB_COMB_OR) acc = acc || x;
          else if (type == CDB_COMB_XOR) acc = acc != x;
          else acc = acc && x;
        }
        v = type == CDB_COMB_INV ? (n->get_input_count() == 0 ? false : !acc) : acc;
      }
    }
    memo[o] = v;
    return v;
  }
};

// The comb cone of a terminal back to registers, pins and other sequential nodes.
void collect_cone(CDB_SGATE_OTERM* o, std::unordered_set<CDB_SGATE_NODE*>& seen, std::vector<CDB_SGATE_NODE*>& gates) {
  CDB_SGATE_NODE* n = o->get_my_node();
  if (n->get_sgate_type() == CDB_SGATE_IO_ENUM || cdb_is_sequential(n) || !seen.insert(n).second) return;
  for (CDB_SGATE_ITERM* t : n->iterms())
    if (t && t->get_source()) collect_cone(t->get_source(), seen, gates);
  // Appended after its fan-in, so drivers stand before the gates that read them.
  gates.push_back(n);
}

}  // namespace

void sutil_create_constant_sop(SUTIL_SOP* sop, bool value) {
  sop->clear();
  sop->push_back(SUTIL_CUBE{SGATE_OTERM_INV_PAIR(nullptr, value)});
}

// Lists one full cube per true row and does no minimising. For a XOR b, with a as bit 0, rows 1
// and 2 are true and give the cubes a·NOT b and NOT a·b. Without support there is one row:
// constant 1 becomes one empty cube, constant 0 an empty sop.
bool sutil_collapse_node(CDB_SGATE_OTERM* driver, bool invert, uint32_t stop_mask, uint32_t limit_a, SUTIL_SOP* sop,
                         int limit_b, uint32_t, bool, int, bool) {
  sop->clear();
  COLLAPSER c{stop_mask, {}, {}, true};
  std::unordered_set<const CDB_SGATE_OTERM*> seen;
  c.find_support(driver, seen);
  const unsigned cap = limit_a == 0 ? k_max_support : std::min<unsigned>(limit_a, k_max_support);
  if (!c.m_ok || c.m_support.size() > cap) return false;
  const uint32_t rows = 1u << c.m_support.size();
  for (uint32_t row = 0; row < rows; ++row) {
    std::unordered_map<const CDB_SGATE_OTERM*, bool> memo;
    const bool v = (c.value(driver, row, memo) != driver->is_inverted()) != invert;
    if (!v) continue;
    SUTIL_CUBE cube;
    // A clear bit in the row makes the literal inverted.
    for (unsigned i = 0; i < c.m_support.size(); ++i) cube.emplace_back(c.m_support[i], !((row >> i) & 1));
    sop->push_back(std::move(cube));
    // Tested after the push, so a limit of 2 accepts two cubes and fails on the third.
    if (limit_b > 0 && sop->size() > static_cast<size_t>(limit_b)) {
      sop->clear();
      return false;
    }
  }
  return true;
}

SMP_ROOT::SMP_ROOT(CMP_FACADE* facade, int, int) : m_facade(facade) {}

bool SMP_ROOT::start(CDB_SGATE_HIERARCHY* hierarchy, SMP_COLLAPSE_HELPER* helper) {
  bool all = true;
  m_results.clear();
  CDB_SGATE_NETLIST* netlist = hierarchy->get_netlist();
  const uint32_t stop_mask = 1u << 30;
  for (CDB_STATE_MACHINE* machine : hierarchy->get_machines())
    for (CDB_SGATE_NODE* state : machine->get_states()) {
      CDB_SGATE_ITERM* d = state->get_input_term(0);
      if (!d || !d->get_source()) continue;
      std::unordered_set<CDB_SGATE_NODE*> seen;
      std::vector<CDB_SGATE_NODE*> gates;
      collect_cone(d->get_source(), seen, gates);
      // A register fed directly by a pin or another register has no gates; it gets no record and
      // does not affect the return value.
      if (gates.empty()) continue;
      SMP_STATE_RESULT r;
      r.m_state = state;
      r.m_collapsed = helper->collapse(d->get_source(), d->is_inverted(), netlist, m_facade, &gates, stop_mask, 0, 0, 0,
                                       &r.m_sop);
      // A failed collapse does not end the loop, so later registers still get their records.
      all = all && r.m_collapsed;
      m_results.push_back(std::move(r));
    }
  last_results_store() = m_results;
  return all;
}

const std::vector<SMP_STATE_RESULT>& SMP_ROOT::last_results() { return last_results_store(); }
