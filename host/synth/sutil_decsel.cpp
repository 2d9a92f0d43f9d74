#include "sutil_decsel.h"

bool sutil_port_is_all_gnds(const CDB_SGATE_OPER_PORT_ENTRY* port) {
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
  t->set_inverted(r.m_inverted);
}

}  // namespace

void sutil_swap_iterm_connections(CDB_SGATE_ITERM* a, CDB_SGATE_ITERM* b) {
  CDB_ASSERT(a != nullptr && b != nullptr);
  if (a == b) return;
  const READS ra = reads_of(a);
  const READS rb = reads_of(b);
  connect(a, rb);
  connect(b, ra);
}
