#include "sutil_bus.h"

void sutil_create_bus(CDB_SGATE_NODE* node, unsigned port_type, const std::vector<SUTIL_VIRTUAL_ITERM>& bus) {
  if (!node) return;
  for (const SUTIL_VIRTUAL_ITERM& v : bus) {
    CDB_SGATE_ITERM* t = node->create_input_term(port_type);
    if (v.oterm) {
      v.oterm->insert_fanout(t);
      t->set_inverted(v.inverted);
    } else {
      t->set_constant(!v.inverted);
    }
  }
}

void sutil_remove_bus(CDB_SGATE_NODE* node, unsigned port_type) {
  if (!node) return;
  std::vector<CDB_SGATE_ITERM*> doomed;
  for (CDB_SGATE_ITERM* t : node->iterms())
    if (t && t->get_port_type() == port_type) doomed.push_back(t);
  for (CDB_SGATE_ITERM* t : doomed) node->remove_unordered_fanin_term(t);
}

bool sutil_bus_is_constant(const CDB_SGATE_NODE* node, unsigned port_kind, unsigned port, bool is_signed,
                           int64_t* value) {
  std::vector<SUTIL_VIRTUAL_ITERM> bus;
  if (!sutil_get_virtual_bus(node, port_kind, port, bus) || bus.size() > 64) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < bus.size(); ++i) {
    if (bus[i].oterm) return false;
    if (!bus[i].inverted) v |= uint64_t{1} << i;
  }
  if (is_signed && bus.size() < 64 && !bus.back().inverted) v |= ~uint64_t{0} << bus.size();
  if (value) *value = static_cast<int64_t>(v);
  return true;
}
