/*
 * Helpers for operator ports and their inputs: recognising grounded ports and select inputs,
 * exchanging what two inputs read, and creating gates. The swap copies both connections into READS
 * records first and then applies them crosswise through connect.
 */
#include "sutil_decsel.h"

#include "sutil_ops.h"

bool sutil_port_is_all_gnds(const CDB_SGATE_OPER_PORT_ENTRY* port) {
  // A port of width 0 answers false, although the loop below would find nothing against it.
  if (!port || port->get_width() == 0 || port->get_dir() != CDB_OPER_PORT_DIR_IN) return false;
  for (unsigned i = 0; i < port->get_width(); ++i) {
    const CDB_SGATE_ITERM* t = port->get_iterm(i);
    if (!t || !t->is_gnd()) return false;
  }
  return true;
}

namespace {

// What an input reads, apart from the terminal itself.
struct READS {
  CDB_SGATE_OTERM* m_source;
  bool m_tied;
  bool m_inverted;
};

READS reads_of(const CDB_SGATE_ITERM* t) { return {t->get_source(), t->is_tied(), t->is_inverted()}; }

void connect(CDB_SGATE_ITERM* t, const READS& r) {
  if (r.m_source)
    r.m_source->insert_fanout(t);
  else if (r.m_tied)
    t->set_vcc();
  else
    t->disconnect_from_source();
  // Set after the connection is made, so that the copied inversion is what remains whichever
  // branch ran.
  t->set_inverted(r.m_inverted);
}

}  // namespace

void sutil_swap_iterm_connections(CDB_SGATE_ITERM* a, CDB_SGATE_ITERM* b) {
  CDB_ASSERT(a != nullptr && b != nullptr);
  if (a == b) return;
  // Both states are recorded before either input changes; otherwise b would get back its own
  // connection.
  const READS ra = reads_of(a);
  const READS rb = reads_of(b);
  connect(a, rb);
  connect(b, ra);
}

CDB_SGATE_COMB* sutil_create_new_comb(CDB_SGATE_NETLIST* netlist, const CDB_SGATE_NODE* naming_node,
                                      CDB_COMB_TYPE type) {
  return sutil_synth_comb_sgate(netlist, type, naming_node);
}

// Only inputs of port A count as selects; any other input of the selector answers false.
bool sutil_iterm_is_select_on_selector(const CDB_SGATE_ITERM* iterm) {
  if (!iterm) return false;
  CDB_SGATE_NODE* node = iterm->get_my_node();
  if (!sutil_is_a_select_op(node)) return false;
  const CDB_SGATE_OPER_PORT_ENTRY* port = node->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_A);
  if (!port) return false;
  for (unsigned i = 0; i < port->get_width(); ++i)
    if (port->get_iterm(i) == iterm) return true;
  return false;
}
