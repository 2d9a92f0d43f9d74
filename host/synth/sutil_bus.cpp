/*
 * Turns a list of drivers and constants into new input terminals of one node, created in list
 * order.
 */
#include "sutil_bus.h"

#include "msg_internal_error.h"

void sutil_create_bus(CDB_SGATE_NODE* node, unsigned port_type, const std::vector<SUTIL_VIRTUAL_ITERM>& bus) {
  CDB_ASSERT(node);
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
