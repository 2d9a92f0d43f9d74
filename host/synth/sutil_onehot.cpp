/*
 * Tells which decoder outputs are one-hot together and whether a terminal feeds a gate. Both group
 * queries rest on onehot_port, so they agree on membership, and nothing is cached, so each call
 * sees the netlist as it is now.
 */
#include "sutil_onehot.h"

#include "sutil_ops.h"

namespace {

// The output port of the full decoder that oterm belongs to, or null.
const CDB_SGATE_OPER_PORT_ENTRY* onehot_port(const CDB_SGATE_OTERM* oterm) {
  // An inverted output is 0 when selected, which breaks the rule that exactly one is 1.
  if (!oterm || oterm->is_inverted()) return nullptr;
  CDB_SGATE_NODE* node = oterm->get_my_node();
  if (!sutil_is_a_decode_op(node)) return nullptr;
  CDB_SGATE_OPERATOR* dec = node->cast_to_operator();
  const CDB_SGATE_OPER_PORT_ENTRY* in = dec->get_port(CDB_OPER_PORT_TYPE_A);
  const CDB_SGATE_OPER_PORT_ENTRY* out = dec->get_port(CDB_OPER_PORT_TYPE_O);
  // The width cap comes before the shift below, which would be undefined from 32 up. A 3-bit input
  // needs exactly 8 outputs.
  if (!in || !out || in->get_width() == 0 || in->get_width() > 16) return nullptr;
  if (out->get_width() != (1u << in->get_width())) return nullptr;
  bool found = false;
  for (unsigned i = 0; i < out->get_width(); ++i) {
    const CDB_SGATE_OTERM* o = out->get_oterm(i);
    if (!o || o->is_inverted()) return nullptr;
    // The scan goes on after a match, since one missing or inverted bit disqualifies the whole
    // group.
    found = found || o == oterm;
  }
  return found ? out : nullptr;
}

}  // namespace

bool rtl_get_onehot_buddies(const CDB_SGATE_OTERM* oterm, std::vector<CDB_SGATE_OTERM*>& buddies,
                            bool include_self) {
  buddies.clear();
  const CDB_SGATE_OPER_PORT_ENTRY* out = onehot_port(oterm);
  if (!out) return false;
  for (unsigned i = 0; i < out->get_width(); ++i) {
    CDB_SGATE_OTERM* o = out->get_oterm(i);
    if (include_self || o != oterm) buddies.push_back(o);
  }
  return true;
}

bool rtl_has_onehot_buddies(const CDB_SGATE_OTERM* oterm) { return onehot_port(oterm) != nullptr; }

bool sutil_oterm_feeds_gate(const CDB_SGATE_OTERM* oterm, const CDB_SGATE_NODE* gate) {
  if (!oterm || !gate) return false;
  for (const CDB_SGATE_ITERM* f : oterm->fanouts())
    if (f->get_my_node() == gate) return true;
  return false;
}
