// The multi-level layer's sum-of-products functions and its re-factoring around critical inputs.
// Every function keeps the function of the netlist; what it leaves without fanout goes to the
// next sweep.
#include "mls_sop.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "cdb_sgate_sys.h"
#include "gen_debug.h"
#include "sutil_decsel.h"
#include "sutil_unmapper.h"

namespace {

bool is_gate(const CDB_SGATE_COMB* c) {
  return c && (c->get_comb_type() == CDB_COMB_AND || c->get_comb_type() == CDB_COMB_OR ||
               c->get_comb_type() == CDB_COMB_XOR);
}

std::vector<CDB_SGATE_NODE*> snapshot(const CDB_SGATE_NETLIST* netlist) {
  std::vector<CDB_SGATE_NODE*> nodes;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) nodes.push_back(*it);
  return nodes;
}

// Moves the input onto gate `to` (same source, inversion and constant) and deletes it from its gate.
void move_input(CDB_SGATE_ITERM* t, CDB_SGATE_COMB* to) {
  to->add_unordered_fanin_from_oterm(0, t->is_inverted(), t->get_source());
  CDB_SGATE_NODE* from = t->get_my_node();
  t->disconnect_from_source(2);
  from->remove_unordered_fanin_term(t);
}

// The child that feeds input t of gate g and can be merged into g: a gate of g's type whose only
// fanout is t, neither inverted on its output nor on t.
CDB_SGATE_COMB* mergeable_child(CDB_SGATE_COMB* g, CDB_SGATE_ITERM* t) {
  CDB_SGATE_OTERM* src = t->get_source();
  if (!src || t->is_inverted() || src->is_inverted() || !src->has_fanout_exactly(1)) return nullptr;
  CDB_SGATE_COMB* c = src->get_my_node()->cast_to_comb();
  if (!is_gate(c) || c == g || c->get_comb_type() != g->get_comb_type() || c->get_output_count() != 1) return nullptr;
  return c;
}

}  // namespace

int mls_mux_sgates_to_comb(CDB_SGATE_NETLIST* netlist) {
  SUTIL_WYSIWYG_UNMAPPER unmapper(false, false, false, false, 0, false, false, 0);
  int n = 0;
  for (CDB_SGATE_NODE* node : snapshot(netlist))
    if (CDB_SGATE_MUX* mux = node->cast_to_mux()) {
      unmapper.unmap_mux(mux);
      ++n;
    }
  return n;
}

int mls_widen(CDB_SGATE_NETLIST* netlist) {
  int merged = 0;
  for (CDB_SGATE_NODE* node : snapshot(netlist)) {
    CDB_SGATE_COMB* g = node->cast_to_comb();
    if (!is_gate(g) || !netlist->contains(g)) continue;
    for (bool again = true; again;) {
      again = false;
      for (CDB_SGATE_ITERM* t : g->iterms()) {
        CDB_SGATE_COMB* c = t ? mergeable_child(g, t) : nullptr;
        if (!c) continue;
        std::vector<CDB_SGATE_ITERM*> inputs(c->iterms().begin(), c->iterms().end());
        for (CDB_SGATE_ITERM* u : inputs) g->add_unordered_fanin_from_oterm(0, u->is_inverted(), u->get_source());
        t->disconnect_from_source(2);
        g->remove_unordered_fanin_term(t);
        ++merged;
        again = true;
        break;
      }
    }
  }
  return merged;
}

int mls_create_names_for_everyone(CDB_SGATE_NETLIST* netlist) {
  int named = 0;
  for (CDB_SGATE_NODE* n : snapshot(netlist)) {
    if (n->get_instance_name() || n->get_sgate_type() == CDB_SGATE_IO_ENUM || n->get_sgate_type() == CDB_SGATE_DFF_ENUM)
      continue;
    if (n->get_sgate_type() != CDB_SGATE_COMB_ENUM && n->get_sgate_type() != CDB_SGATE_LUT_ENUM &&
        n->get_sgate_type() != CDB_SGATE_MUX_ENUM)
      continue;
    n->set_instance_name("mls_" + n->get_debug_name());
    ++named;
  }
  return named;
}

int mls_make_sop(CDB_SGATE_NETLIST* netlist) {
  SUTIL_WYSIWYG_UNMAPPER unmapper(false, false, false, false, 0, false, false, 0);
  int n = 0;
  for (CDB_SGATE_NODE* node : snapshot(netlist))
    if (CDB_SGATE_LUT* lut = node->cast_to_lut()) {
      if (lut->m_lut_flags & 7u) continue;  // protected LUTs stay
      unmapper.unmap_lut(lut);
      ++n;
    }
  return n;
}

int mls_eliminate(CDB_SGATE_NETLIST* netlist, int) {
  // One-input AND and OR gates are wires: their readers read the input directly.
  int removed = 0;
  for (CDB_SGATE_NODE* node : snapshot(netlist)) {
    CDB_SGATE_COMB* g = node->cast_to_comb();
    if (!g || g->get_input_count() != 1 || g->get_output_count() != 1) continue;
    if (g->get_comb_type() != CDB_COMB_AND && g->get_comb_type() != CDB_COMB_OR) continue;
    CDB_SGATE_ITERM* in = g->get_input_term(0);
    CDB_SGATE_OTERM* out = g->get_output_term(0);
    if (!in || !out || !in->get_source() || in->get_source() == out) continue;
    const bool inv = in->is_inverted() != out->is_inverted();
    for (CDB_SGATE_ITERM* f : out->get_fanout_vector()) {
      const bool finv = f->is_inverted() != inv;
      f->disconnect_from_source(2);
      f->insert_fanin(in->get_source());
      f->set_inverted(finv);
    }
    ++removed;
  }
  return removed;
}

int mls_check_sop(const CDB_SGATE_NETLIST* netlist) {
  int problems = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if (const CDB_SGATE_COMB* g = (*it)->cast_to_comb())
      for (const CDB_SGATE_ITERM* t : g->iterms())
        if (!t || !cdb_is_connected(t)) ++problems;
  return problems;
}

int mls_minimize_all_sop(CDB_SGATE_NETLIST* netlist) {
  // x AND x = x, x OR x = x, x XOR x = 0: repeated literals of one gate go.
  int removed = 0;
  for (CDB_SGATE_NODE* node : snapshot(netlist)) {
    CDB_SGATE_COMB* g = node->cast_to_comb();
    if (!is_gate(g)) continue;
    std::map<std::pair<CDB_SGATE_OTERM*, bool>, CDB_SGATE_ITERM*> seen;
    std::vector<CDB_SGATE_ITERM*> drop;
    for (CDB_SGATE_ITERM* t : g->iterms()) {
      if (!t || !t->get_source()) continue;
      auto key = std::make_pair(t->get_source(), t->is_inverted());
      auto it = seen.find(key);
      if (it == seen.end()) {
        seen.emplace(key, t);
        continue;
      }
      drop.push_back(t);
      if (g->get_comb_type() == CDB_COMB_XOR) {
        drop.push_back(it->second);
        seen.erase(it);
      }
    }
    if (drop.size() >= g->get_input_count()) continue;  // keep at least one input
    for (CDB_SGATE_ITERM* t : drop) {
      t->disconnect_from_source(2);
      g->remove_unordered_fanin_term(t);
      ++removed;
    }
  }
  return removed;
}

int mls_refactor_critical_pins(CDB_SGATE_NETLIST* netlist, const std::vector<CDB_SGATE_NODE*>& critical_pins) {
  mls_widen(netlist);
  // Late signals: the critical pins and everything that depends on them.
  std::set<const CDB_SGATE_OTERM*> late;
  for (CDB_SGATE_NODE* pin : critical_pins)
    if (pin && pin->get_output_term(0)) late.insert(pin->get_output_term(0));
  const std::vector<CDB_SGATE_NODE*> order = netlist->get_topological_order();
  for (CDB_SGATE_NODE* n : order) {
    bool is_late = false;
    for (CDB_SGATE_ITERM* t : n->iterms())
      if (t && t->get_source() && late.count(t->get_source())) is_late = true;
    if (is_late && n->get_sgate_type() != CDB_SGATE_IO_ENUM)
      for (CDB_SGATE_OTERM* o : n->oterms()) late.insert(o);
  }
  // A gate that reads late signals and two or more early ones combines the early ones first, so
  // the late signals pass through it alone.
  int split = 0;
  for (CDB_SGATE_NODE* n : std::vector<CDB_SGATE_NODE*>(order)) {
    CDB_SGATE_COMB* g = n->cast_to_comb();
    if (!is_gate(g)) continue;
    std::vector<CDB_SGATE_ITERM*> early;
    bool some_late = false;
    for (CDB_SGATE_ITERM* t : g->iterms()) {
      if (t && t->get_source() && late.count(t->get_source())) some_late = true;
      else if (t) early.push_back(t);
    }
    if (!some_late || early.size() < 2) continue;
    CDB_SGATE_COMB* e = sutil_create_new_comb(netlist, g, g->get_comb_type());
    for (CDB_SGATE_ITERM* t : early) move_input(t, e);
    g->add_unordered_fanin_from_comb(0, false, e);
    ++split;
  }
  msg_local_debug("MLS", 2, "MLS split %d gates around %d critical pins", split, static_cast<int>(critical_pins.size()));
  return split;
}
