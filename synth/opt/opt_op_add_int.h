// Private helpers of the adder clean-up files (opt_op_add*.cpp).
#pragma once

#include <cstdint>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_op_add.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "sutil_adder.h"
#include "sutil_decsel.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

// An internal error with the condition text the system reports for it.
#define OPT_ADD_CHECK(cond, text)                                          \
  do {                                                                     \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", __FILE__, __LINE__); \
  } while (0)

namespace opt_add {

inline CDB_SGATE_OPER_PORT_ENTRY* port_of(const CDB_SGATE_NODE* node, unsigned type) {
  CDB_SGATE_OPERATOR* op = node ? const_cast<CDB_SGATE_NODE*>(node)->cast_to_operator() : nullptr;
  return op ? op->get_port(type) : nullptr;
}
inline CDB_SGATE_OPER_PORT_ENTRY* port_a(const CDB_SGATE_NODE* n) { return port_of(n, CDB_OPER_PORT_TYPE_A); }
inline CDB_SGATE_OPER_PORT_ENTRY* port_b(const CDB_SGATE_NODE* n) { return port_of(n, CDB_OPER_PORT_TYPE_B); }
inline CDB_SGATE_OPER_PORT_ENTRY* port_o(const CDB_SGATE_NODE* n) { return port_of(n, CDB_OPER_PORT_TYPE_O); }
inline unsigned width_of(const CDB_SGATE_OPER_PORT_ENTRY* p) { return p ? p->get_width() : 0; }
inline CDB_SGATE_ITERM* iterm_at(const CDB_SGATE_OPER_PORT_ENTRY* p, unsigned i) {
  return p && i < p->get_width() ? p->get_iterm(i) : nullptr;
}
inline CDB_SGATE_OTERM* oterm_at(const CDB_SGATE_OPER_PORT_ENTRY* p, unsigned i) {
  return p && i < p->get_width() ? p->get_oterm(i) : nullptr;
}
inline bool has_fanout(const CDB_SGATE_OTERM* t) { return t && t->has_fanout(); }
inline bool is_signed_op(const CDB_SGATE_NODE* n) {
  CDB_SGATE_OPERATOR* op = n ? const_cast<CDB_SGATE_NODE*>(n)->cast_to_operator() : nullptr;
  return op && op->is_signed();
}

// The carry-in reads 0: missing, unconnected (the operator reads that as 0) or tied to GND.
inline bool cin_is_zero(const CDB_SGATE_NODE* adder) {
  const CDB_SGATE_ITERM* c = sutil_fetch_cin_iterm(adder);
  return !c || !c->is_connected() || c->is_gnd();
}
inline bool cout_is_unused(const CDB_SGATE_NODE* adder) { return !has_fanout(sutil_fetch_cout_oterm(adder)); }
// A, B and O equally wide and not empty.
inline bool is_regular(const CDB_SGATE_NODE* adder) {
  const unsigned w = width_of(port_a(adder));
  return w > 0 && width_of(port_b(adder)) == w && width_of(port_o(adder)) == w;
}
// A signed operator reads an operand narrower than max(|A|, |B|, |O|) sign-extended; only then
// does its signedness change its outputs.
inline bool sign_matters(const CDB_SGATE_NODE* adder) {
  if (!is_signed_op(adder)) return false;
  const unsigned wa = width_of(port_a(adder)), wb = width_of(port_b(adder)), wo = width_of(port_o(adder));
  return wa != wb || wo > wa;
}

// Every bit tied to GND; an empty or missing port adds zero too.
inline bool port_is_zero(const CDB_SGATE_OPER_PORT_ENTRY* p) { return width_of(p) == 0 || sutil_port_is_all_gnds(p); }

// The node that drives the terminal, or null.
inline CDB_SGATE_NODE* driver_node(const CDB_SGATE_ITERM* t) {
  return t && t->get_source() ? t->get_source()->get_my_node() : nullptr;
}
// The terminal reads the output terminal's value as it is: connected to it, neither inverted.
inline bool is_fed_by(const CDB_SGATE_ITERM* t, const CDB_SGATE_OTERM* o) {
  return t && o && t->get_source() == o && !t->is_inverted() && !o->is_inverted();
}

// Every fanout of `from` moves to `to` and keeps seeing the value it saw, given that the value
// computed at `from` equals the value computed at `to` XOR extra (output inversions folded in).
inline void move_fanouts(CDB_SGATE_OTERM* to, CDB_SGATE_OTERM* from, bool extra = false) {
  to->adopt_fanouts(from, extra != (from->is_inverted() != to->is_inverted()));
}
// Every fanout of the output terminal sees the constant `value` computed there.
inline void tie_fanouts(CDB_SGATE_OTERM* oterm, bool value) {
  oterm->set_all_fanouts_constant(value != oterm->is_inverted());
}
// Every fanout of the output terminal sees, from now on, what the input terminal t sees.
inline void drive_fanouts_like(CDB_SGATE_OTERM* oterm, const CDB_SGATE_ITERM* t) {
  if (t->get_source()) {
    t->get_source()->adopt_fanouts(oterm, t->is_inverted() != oterm->is_inverted());
  } else {
    tie_fanouts(oterm, t->is_vcc());
  }
}

// A new input terminal at bit i of the operator's port (i at most the width).
inline CDB_SGATE_ITERM* new_port_iterm(CDB_SGATE_OPER_PORT_ENTRY* p, unsigned i) { return p->create_iterm(i); }
inline CDB_SGATE_OTERM* new_port_oterm(CDB_SGATE_OPER_PORT_ENTRY* p, unsigned i) { return p->create_oterm(i); }

// A bit signal inside the lowering: a driver with an inversion, or with no driver VCC when not
// inverted and GND when inverted (the convention of opt_add_comb_input).
struct SIG {
  CDB_SGATE_OTERM* m_src = nullptr;
  bool m_inv = true;  // GND
};
inline SIG sig_of(const CDB_SGATE_ITERM* t) {
  SIG s;
  if (!t || !t->is_connected()) return s;
  s.m_src = t->get_source();
  s.m_inv = t->is_inverted();
  return s;
}
// The fanouts of oterm see the signal from now on.
inline void drive_fanouts_with(CDB_SGATE_OTERM* oterm, const SIG& s) {
  if (!has_fanout(oterm)) return;
  if (s.m_src) s.m_src->adopt_fanouts(oterm, s.m_inv != oterm->is_inverted());
  else tie_fanouts(oterm, !s.m_inv);
}

// Whether the signal the terminal reads is computed from `node` through combinational logic. The
// search visits at most a few hundred nodes; one that runs out answers yes, the safe answer for
// callers that are about to let `node` read the signal.
bool depends_on(const CDB_SGATE_ITERM* t, const CDB_SGATE_NODE* node);

}  // namespace opt_add
