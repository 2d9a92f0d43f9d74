// Host services of the register masher.
#include "sutil_masher.h"

#include <map>
#include <tuple>
#include <unordered_map>

// The plain register type is tested first, so only a cell that reports itself as WYSIWYG reaches
// the cast. A null node answers false, which lets callers pass any list entry.
bool rtl_is_ff_for_masher(const CDB_SGATE_NODE* node) {
  if (!node) return false;
  if (node->get_sgate_type() == CDB_SGATE_DFF_ENUM) return true;
  if (!node->is_wysiwyg()) return false;
  CDB_SGATE_WYSIWYG* w = const_cast<CDB_SGATE_NODE*>(node)->cast_to_wysiwyg();
  return w && (w->is_lcell_ff() || w->is_ff());
}

// Any node that is not a WYSIWYG cell gets its output 0, register or not, so the kind has to be
// checked with rtl_is_ff_for_masher before the result is read as a Q.
CDB_SGATE_OTERM* rtl_register_q(CDB_SGATE_NODE* node) {
  if (!node) return nullptr;
  if (node->is_wysiwyg()) return node->cast_to_wysiwyg()->get_oterm_by_type(DB_OPORT_REGOUT, 0);
  return node->get_output_term(0);
}

std::vector<CDB_SGATE_NODE*> rtl_add_register_observers(CDB_SGATE_NETLIST* netlist) {
  std::vector<CDB_SGATE_NODE*> observers;
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    if (!rtl_is_ff_for_masher(n)) continue;
    CDB_SGATE_OTERM* q = rtl_register_q(n);
    // A register without such a terminal gets no observer, so the returned list can be shorter
    // than the number of registers and must not be indexed in step with them.
    if (!q) continue;
    auto* obs = new CDB_SGATE_BUFFER(nullptr, CDB_BUFFER_OBSERVER);
    netlist->add_node(obs);
    q->insert_fanout(obs->get_input_term(0));
    observers.push_back(obs);
  }
  return observers;
}

void rtl_rm_register_observers(CDB_SGATE_NETLIST* netlist, const std::vector<CDB_SGATE_NODE*>& observers) {
  // An observer may have left the netlist since it was added; the membership test skips it instead
  // of destroying it twice.
  for (CDB_SGATE_NODE* obs : observers)
    if (netlist->contains(obs)) netlist->destroy_node(obs);
}

// A netlist copy: every node through clone_node_shape, ids, names and instance names kept,
// connections rebuilt between the copies, and each copy's m_source_node set to its original.
CDB_SGATE_NETLIST* CDB_SGATE_NETLIST::clone(int, bool, bool) const {
  auto* copy = new CDB_SGATE_NETLIST(m_name.c_str());
  std::unordered_map<const CDB_SGATE_NODE*, CDB_SGATE_NODE*> map;
  std::vector<CDB_SGATE_NODE*> nodes = get_nodes();
  // Two passes are needed: a driver may stand after its reader in the list, and registers can
  // close loops, so every copy must exist before the first connection is made.
  for (CDB_SGATE_NODE* n : nodes) {
    CDB_SGATE_NODE* c = n->clone_node_shape();
    c->m_id = n->m_id;
    c->m_source_node = n;
    if (n->get_instance_name()) c->set_instance_name(n->get_instance_name()->get_string());
    for (unsigned i = 0; i < n->get_output_count(); ++i)
      if (HDB_INSTANCE_NAME* name = n->get_output_term(i)->get_instance_name())
        c->get_output_term(i)->set_instance_name(name->get_string());
    copy->add_node(c, true);
    map[n] = c;
  }
  for (CDB_SGATE_NODE* n : nodes) {
    CDB_SGATE_NODE* c = map[n];
    for (unsigned i = 0; i < n->get_input_count(); ++i) {
      CDB_SGATE_ITERM* from = n->get_input_term(i);
      CDB_SGATE_ITERM* to = c->get_input_term(i);
      if (!from || !to) continue;
      if (CDB_SGATE_OTERM* s = from->get_source()) {
        auto it = map.find(s->get_my_node());
        // A driver outside this netlist is not in the map; the copied input then gets no driver.
        if (it != map.end()) it->second->get_output_term(s->get_port_index())->insert_fanout(to);
      } else if (from->is_tied()) {
        // Both constants take this branch. The inversion copied below turns the VCC into GND where
        // the original input was GND.
        to->set_vcc();
      }
      to->set_inverted(from->is_inverted());
    }
  }
  // The copies carry the original ids, so the counter must move along too, or nodes added later to
  // the copy could repeat an id.
  copy->set_next_id(m_next_id);
  copy->m_is_subnet = m_is_subnet;
  copy->m_verification_mode = m_verification_mode;
  copy->m_high_speed_register_data = m_high_speed_register_data;
  copy->m_partition_id = m_partition_id;
  copy->m_hierarchy = m_hierarchy;
  copy->m_source_attributes = m_source_attributes;
  return copy;
}

int sutil_merge_duplicate_registers(CDB_SGATE_NETLIST* netlist) {
  using INPUT_KEY = std::tuple<uint32_t, unsigned, int, bool>;  // source id, port, state, inversion
  using KEY = std::tuple<std::vector<INPUT_KEY>, uint8_t, uint8_t, uint8_t, bool>;
  std::map<KEY, CDB_SGATE_DFF*> first;
  int merged = 0;
  // The netlist counts its registers: the walk ends at the last one (the sorts by topological order
  // put registers at the front). A merge moves fanouts only, so the list walked stays as it is.
  const size_t registers = netlist->get_node_count_of_type(CDB_SGATE_DFF_ENUM);
  size_t registers_seen = 0;
  for (auto n = netlist->begin_node_list(); n != netlist->end_node_list() && registers_seen < registers; ++n) {
    CDB_SGATE_DFF* r = (*n)->cast_to_dff();
    if (!r) continue;
    // Counted before the tests below, because the total also covers registers that may not merge;
    // counting after them would carry the walk past the last register.
    ++registers_seen;
    if (!r->merge_allowed() || !r->get_output_term(0)->has_fanout()) continue;
    std::vector<INPUT_KEY> ins;
    for (CDB_SGATE_ITERM* t : r->iterms()) {
      if (!t) {
        ins.emplace_back(0, 0, -1, false);
        continue;
      }
      const CDB_SGATE_OTERM* s = t->get_source();
      // The state (2 driven, 1 tied, 0 unconnected, -1 no terminal) keeps a tied input apart from
      // a driver whose id is 0. Inputs are read at the time of the visit, so merges cascade down
      // the list: once r2 is merged into r1, a later r4 that read r2 now reads r1 and can match
      // r3, which read r1 from the start.
      ins.emplace_back(s ? s->get_my_node()->get_id() : 0, s ? s->get_port_index() : 0,
                       s ? 2 : (t->is_tied() ? 1 : 0), t->is_inverted());
    }
    KEY key{ins, r->m_power_up, r->m_control, r->m_attr[0], r->get_output_term(0)->is_inverted()};
    auto [it, fresh] = first.emplace(key, r);
    if (fresh) continue;
    // No inversion is needed on the moved fanouts, since the key already demands equal output
    // inversion.
    it->second->get_output_term(0)->adopt_fanouts(r->get_output_term(0), false);
    ++merged;
  }
  return merged;
}
