/*
 * Supports DSP inference by reading MAC cell modes, comparing and copying register control
 * signals, recognising adders that act as subtractors, and making unique names. The adder tests
 * build on small port helpers that check inversion bit by bit, and the broader add-or-subtract
 * test calls the subtractor test first. The naming functions share one process-wide counter.
 */
#include "sutil_dsp.h"

#include <vector>

#include "sutil_events.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

// Never reset, and shared by both naming overloads, so no two generated names end in the same
// number until it wraps.
unsigned s_unique_name_counter = 0;

const CDB_SGATE_OPER_PORT_ENTRY* port_of(const CDB_SGATE_NODE* node, unsigned type) {
  CDB_SGATE_OPERATOR* op = node ? const_cast<CDB_SGATE_NODE*>(node)->cast_to_operator() : nullptr;
  return op ? op->get_port(type) : nullptr;
}

// Two unconnected or missing inputs count as equal, but an unconnected one never equals a
// connected one, even one tied to a constant.
bool same_signal(const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b) {
  const bool ua = !a || !a->is_connected(), ub = !b || !b->is_connected();
  if (ua || ub) return ua == ub;
  return sutil_same_source(a, b);
}

// Every bit of the port is read inverted, but bit 0 in the one-bit-wider form.
bool all_inverted(const CDB_SGATE_OPER_PORT_ENTRY* p, unsigned from) {
  // A port with no bits from the starting position on is refused, so that an empty range does not
  // pass as inverted.
  if (!p || p->get_width() <= from) return false;
  for (unsigned i = from; i < p->get_width(); ++i) {
    const CDB_SGATE_ITERM* t = p->get_iterm(i);
    if (!t || !t->is_connected()) return false;
    // A driven bit must carry the inversion flag. An undriven one must be VCC, the complement of a
    // constant 0.
    if (t->get_source() ? !t->is_inverted() : !t->is_vcc()) return false;
  }
  return true;
}

// Looks at driven bits only: constants and unconnected inputs pass, whereas a missing port fails.
bool none_inverted(const CDB_SGATE_OPER_PORT_ENTRY* p, unsigned from) {
  if (!p) return false;
  for (unsigned i = from; i < p->get_width(); ++i) {
    const CDB_SGATE_ITERM* t = p->get_iterm(i);
    if (t && t->get_source() && t->is_inverted()) return false;
  }
  return true;
}

bool cout_unused(const CDB_SGATE_NODE* n) {
  const CDB_SGATE_OTERM* c = sutil_fetch_cout_oterm(n);
  return !c || !c->has_fanout();
}

std::string base_name(const CDB_SGATE_NODE* reference) {
  if (!reference) return "synth";
  return reference->get_string_hpath();
}

}  // namespace

std::string astr_get_user_string(CDB_MAC_MODE_ENUM mode) { return cdb_mac_mode_text(mode); }

// CDB_MAC_MODE_COUNT marks a node that is not a generic WYSIWYG cell.
CDB_MAC_MODE_ENUM CUT_MAC_UNIFIED_UTIL::get_basic_mode(const CDB_SGATE_NODE* cell) const {
  const CDB_SGATE_WYSIWYG_GENERIC* g = cdb_cast_to_wysiwyg_generic(cell);
  return g ? cdb_mac_mode_of_text(g->get_param_string(WYS_PARAM_BASIC_MODE)) : CDB_MAC_MODE_COUNT;
}

unsigned CUT_MAC_UNIFIED_UTIL::get_mode_sub_location(const CDB_SGATE_NODE* cell) const {
  const CDB_SGATE_WYSIWYG_GENERIC* g = cdb_cast_to_wysiwyg_generic(cell);
  return g ? static_cast<unsigned>(g->get_param_int(WYS_PARAM_SUB_LOCATION)) : 0;
}

unsigned CUT_MAC_UNIFIED_UTIL::get_mode_size(const CDB_SGATE_NODE* cell) const {
  return cdb_mac_mode_size(get_basic_mode(cell));
}

// Data inputs play no part: just clock, enable and clear have to match.
bool opt_compare_secondary_signals(const OPT_SECONDARY_SIGNALS& a, const OPT_SECONDARY_SIGNALS& b) {
  return same_signal(a.clock_iterm, b.clock_iterm) && same_signal(a.ena_iterm, b.ena_iterm) &&
         same_signal(a.clr_iterm, b.clr_iterm);
}

// The caller still has to connect the data input. Control signals that are absent or unconnected
// are skipped, leaving those inputs as the new register has them.
CDB_SGATE_DFF* opt_create_dff(CDB_SGATE_NETLIST* netlist, const OPT_SECONDARY_SIGNALS& s) {
  auto* reg = new CDB_SGATE_DFF(nullptr);
  netlist->add_node(reg, true);
  reg->create_output_term();
  auto copy = [&](const CDB_SGATE_ITERM* from, unsigned index) {
    if (from && from->is_connected()) sutil_copy_fanin(from, reg->get_input_term(index));
  };
  copy(s.clock_iterm, 1);
  copy(s.clr_iterm, 2);
  copy(s.ena_iterm, 4);
  return reg;
}

CDB_SGATE_OTERM* sutil_get_dff_oterm(const CDB_SGATE_NODE* reg) {
  return reg && reg->get_sgate_type() == CDB_SGATE_DFF_ENUM ? reg->get_output_term(0) : nullptr;
}

// Relies on a - b = a + ~b + 1. In 4 bits, 5 - 3 is 0101 + 1100 + 1 = 1 0010, which is 2 once the
// carry is dropped. The out parameter tells which operand is complemented (true for B) and is
// written only on success.
bool sutil_is_pretty_sub(const CDB_SGATE_NODE* adder, bool* b_negated) {
  if (!sutil_is_a_add_op(adder)) return false;
  const CDB_SGATE_OPER_PORT_ENTRY* pa = port_of(adder, CDB_OPER_PORT_TYPE_A);
  const CDB_SGATE_OPER_PORT_ENTRY* pb = port_of(adder, CDB_OPER_PORT_TYPE_B);
  if (!pa || !pb || !pa->get_width() || !pb->get_width()) return false;
  unsigned from = 0;
  if (rtl_oper_might_be_subtractor(adder)) {
    // In the wider form bit 0 is not part of the operands proper, so the inversion checks start at
    // bit 1.
    from = 1;
  } else {
    // Without that extra bit, the + 1 has to come from a carry-in tied to VCC.
    const CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(adder);
    if (!cin || !cin->is_vcc()) return false;
  }
  // Both operands must be as wide as the sum, so that no implicit extension reads a complement.
  const CDB_SGATE_OPER_PORT_ENTRY* po = port_of(adder, CDB_OPER_PORT_TYPE_O);
  if (!po || pa->get_width() < po->get_width() || pb->get_width() < po->get_width()) return false;
  // Exactly one operand may be complemented, so the other must have no inverted driven bit. If
  // both are entirely VCC, either reading would fit and B is chosen.
  bool neg_b = all_inverted(pb, from) && none_inverted(pa, from);
  bool neg_a = !neg_b && all_inverted(pa, from) && none_inverted(pb, from);
  if (!neg_a && !neg_b) return false;
  if (b_negated) *b_negated = neg_b;
  return true;
}

bool sutil_is_perfect_sub_or_add(const CDB_SGATE_NODE* node) {
  const CDB_SGATE_OPERATOR* op = node ? const_cast<CDB_SGATE_NODE*>(node)->cast_to_operator() : nullptr;
  if (!op || (op->get_type() != CDB_OPER_ADDITION && op->get_type() != CDB_OPER_ADDSUB)) return false;
  // A used carry-out rules the node out, as that output would also have to be reproduced.
  if (!cout_unused(node)) return false;
  const CDB_SGATE_OPER_PORT_ENTRY* pa = op->get_port(CDB_OPER_PORT_TYPE_A);
  const CDB_SGATE_OPER_PORT_ENTRY* pb = op->get_port(CDB_OPER_PORT_TYPE_B);
  if (!pa || !pb || !pa->get_width() || !pb->get_width()) return false;
  // Must precede the carry-in test, which would reject a subtractor whose carry-in is VCC.
  if (op->get_type() == CDB_OPER_ADDITION && sutil_is_pretty_sub(node, nullptr)) return true;
  const CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(node);
  // A plain addition may leave the carry-in unconnected or tie it to GND; anything else adds to
  // the sum.
  if (cin && cin->is_connected() && !cin->is_gnd()) return false;
  if (op->get_type() == CDB_OPER_ADDSUB) {
    const CDB_SGATE_OPER_PORT_ENTRY* c = op->get_port(CDB_OPER_PORT_TYPE_ADDSUB);
    // An add/subtract operator also needs a single connected bit to choose its direction.
    if (!c || c->get_width() != 1 || !c->get_iterm(0) || !c->get_iterm(0)->is_connected()) return false;
  }
  return none_inverted(pa, 0) && none_inverted(pb, 0);
}

std::string sutil_create_unique_synthesized_name(CDB_SGATE_NODE* node, const CDB_SGATE_NODE* reference,
                                                 const char* suffix) {
  // With reference path "top|u1", suffix "mac" and counter 7 the name is "top|u1~mac_7"; without a
  // reference it starts with "synth". The number is used up even when node is null and the name is
  // merely returned.
  std::string name = base_name(reference) + "~" + (suffix ? suffix : "") + "_" + std::to_string(s_unique_name_counter++);
  if (node) node->set_instance_name(name);
  return name;
}

std::string sutil_create_unique_synthesized_name(CDB_SGATE_OTERM* oterm, const CDB_SGATE_NODE* reference,
                                                 const char* suffix) {
  std::string name = base_name(reference) + "~" + (suffix ? suffix : "") + "_" + std::to_string(s_unique_name_counter++);
  if (oterm) {
    oterm->set_instance_name(name);
    // The bit is OR-ed in so that the terminal's other flags survive.
    oterm->set_flags(oterm->get_flags() | 0x02u);
  }
  return name;
}
