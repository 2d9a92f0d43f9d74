/*
 * Compares and merges operators, replaces them by simpler gates, and brings registers and
 * operators into the form later passes take. Much of the rewiring passes through SUTIL_SIGNAL, a
 * driver with an inversion; without a driver the inversion is itself the constant's value, so
 * complementing works alike on wires and constants. Replacing a gate means moving its fanouts to
 * another signal and leaving the old gate in place for a sweep; sutil_convert_eq_ops runs that
 * sweep itself. The fix-up passes walk the whole node list and change terminals only, without
 * adding nodes.
 */
#include "sutil_ops.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "gen_debug.h"
#include "rtl_host_calls.h"
#include "sutil_adder.h"
#include "sutil_netlist.h"

// ---------------------------------------------------------------------------------------------
// Operator comparison and merging
// ---------------------------------------------------------------------------------------------

static const CDB_SGATE_OPERATOR* op_of(const CDB_SGATE_NODE* n) {
  // A non-operator stops at this assertion, so the comparisons below need two operators and do not
  // answer false for other nodes.
  CDB_ASSERT(sutil_is_a_op(n));
  return static_cast<const CDB_SGATE_OPERATOR*>(n);
}

bool sutil_same_type_of_op(const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b) {
  return op_of(a)->get_oper_type() == op_of(b)->get_oper_type();
}

bool sutil_ops_use_same_modes(const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b) {
  const CDB_SGATE_OPERATOR* x = op_of(a);
  const CDB_SGATE_OPERATOR* y = op_of(b);
  if (x->is_signed() != y->is_signed() || x->m_sel_none_dont_care != y->m_sel_none_dont_care ||
      x->use_dedicated_hardware() != y->use_dedicated_hardware())
    return false;
  const auto& px = x->port_entries();
  const auto& py = y->port_entries();
  if (px.size() != py.size()) return false;
  // Ports are compared position by position, so the same ports listed in another order count as
  // different modes. sutil_ops_use_same_inputs finds them by type instead.
  for (size_t i = 0; i < px.size(); ++i)
    if (px[i]->get_type() != py[i]->get_type() || px[i]->get_dir() != py[i]->get_dir() ||
        px[i]->get_width() != py[i]->get_width())
      return false;
  return true;
}

bool sutil_ops_use_same_inputs(const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b) {
  const CDB_SGATE_OPERATOR* x = op_of(a);
  const CDB_SGATE_OPERATOR* y = op_of(b);
  auto covered = [](const CDB_SGATE_OPERATOR* p, const CDB_SGATE_OPERATOR* q) {
    for (CDB_SGATE_OPER_PORT_ENTRY* port : p->port_entries()) {
      if (port->get_dir() != CDB_OPER_PORT_DIR_IN) continue;
      CDB_SGATE_OPER_PORT_ENTRY* other = q->get_port(port->get_type());
      if (!other || other->get_dir() != CDB_OPER_PORT_DIR_IN || other->get_width() != port->get_width())
        return false;
      // A missing bit terminal makes the answer false even when both sides lack it, because
      // sutil_same_source rejects null. Ports are not swapped either: x + y and y + x count as
      // different inputs.
      for (unsigned i = 0; i < port->get_width(); ++i)
        if (!sutil_same_source(port->get_iterm(i), other->get_iterm(i))) return false;
    }
    return true;
  };
  // Both directions are needed: one pass over x alone would not notice an input port that only y
  // has.
  return covered(x, y) && covered(y, x);
}

// Moves the readers of each orphan output bit to the same bit of the keeper's port of that type.
// The orphan stays in the netlist with its inputs untouched.
static void annex_outputs(CDB_SGATE_NODE* keeper, CDB_SGATE_NODE* orphan, bool inverted) {
  CDB_SGATE_OPERATOR* k = keeper->cast_to_operator();
  CDB_SGATE_OPERATOR* o = orphan->cast_to_operator();
  CDB_ASSERT(k && o && k != o);
  for (CDB_SGATE_OPER_PORT_ENTRY* port : o->port_entries()) {
    if (port->get_dir() != CDB_OPER_PORT_DIR_OUT) continue;
    CDB_SGATE_OPER_PORT_ENTRY* kport = k->get_port(port->get_type());
    for (unsigned i = 0; i < port->get_width(); ++i) {
      CDB_SGATE_OTERM* from = port->get_oterm(i);
      // Bits that nobody reads are passed over, so the keeper needs a matching port and bit only
      // where there are readers to move.
      if (!from || !from->has_fanout()) continue;
      CDB_ASSERT(kport && kport->get_dir() == CDB_OPER_PORT_DIR_OUT && i < kport->get_width());
      CDB_SGATE_OTERM* to = kport->get_oterm(i);
      CDB_ASSERT(to != nullptr);
      // Readers are inverted when exactly one of the two reasons holds. With a plain merge, an
      // inverted keeper output and an uninverted orphan output the flag is true; if the merge is
      // itself inverted, the two cancel and the readers stay as they are.
      to->adopt_fanouts(from, inverted != (to->is_inverted() != from->is_inverted()));
    }
  }
}

void sutil_op_annex_outputs(CDB_SGATE_NODE* keeper, CDB_SGATE_NODE* orphan) {
  annex_outputs(keeper, orphan, false);
}

void sutil_op_annex_outputs_inverted(CDB_SGATE_NODE* keeper, CDB_SGATE_NODE* orphan) {
  annex_outputs(keeper, orphan, true);
}

// ---------------------------------------------------------------------------------------------
// Signals, wires and gates
// ---------------------------------------------------------------------------------------------

SUTIL_SIGNAL sutil_signal_of(const CDB_SGATE_ITERM* iterm) {
  SUTIL_SIGNAL s;
  // A null or unconnected input gives the same signal as a constant 0. Callers that must tell them
  // apart check the connection first, as rtl_flip_mux_sel_polarity does.
  if (!iterm) return s;
  if (iterm->get_source()) {
    s.m_source = iterm->get_source();
    s.m_inverted = iterm->is_inverted();
  } else if (iterm->is_tied()) {
    // The sense of the flag changes here: on a tied terminal the inversion marks GND, but in a
    // signal without a driver a set flag means 1.
    s.m_inverted = iterm->is_vcc();
  }
  return s;
}

void sutil_connect_signal(CDB_SGATE_ITERM* iterm, const SUTIL_SIGNAL& signal) {
  CDB_ASSERT(iterm != nullptr);
  if (signal.m_source) {
    signal.m_source->insert_fanout(iterm);
    iterm->set_inverted(signal.m_inverted);
  } else {
    iterm->set_constant(signal.m_inverted);
  }
}

void sutil_redirect_fanouts(CDB_SGATE_OTERM* from, const SUTIL_SIGNAL& signal) {
  CDB_ASSERT(from != nullptr);
  // Redirecting a terminal to itself moves no reader; at most their inversion changes.
  if (signal.m_source == from) {
    if (signal.m_inverted) from->adopt_fanouts(from, true);
    return;
  }
  if (signal.m_source) signal.m_source->adopt_fanouts(from, signal.m_inverted);
  else from->set_all_fanouts_constant(signal.m_inverted);
}

void sutil_short_thru(const CDB_SGATE_ITERM* iterm, CDB_SGATE_OTERM* oterm) {
  // An unconnected input is refused, since sutil_signal_of would turn it into a constant 0 and the
  // readers of oterm would silently get that value.
  CDB_ASSERT(iterm != nullptr && cdb_is_connected(iterm));
  sutil_redirect_fanouts(oterm, sutil_signal_of(iterm));
}

CDB_SGATE_NODE* sutil_synth_mux_sgate(CDB_SGATE_NETLIST* netlist, const CDB_SGATE_NODE* naming_node) {
  CDB_ASSERT(netlist != nullptr);
  CDB_SGATE_MUX* mux = new CDB_SGATE_MUX();
  sutil_create_synthesized_name(mux, naming_node, "mux");
  netlist->add_node(mux, true);
  return mux;
}

// The caller adds the inputs: two_input_gate creates two, sutil_convert_eq_ops one for each bit.
CDB_SGATE_COMB* sutil_synth_comb_sgate(CDB_SGATE_NETLIST* netlist, CDB_COMB_TYPE type,
                                       const CDB_SGATE_NODE* naming_node) {
  CDB_ASSERT(netlist != nullptr);
  CDB_SGATE_COMB* g = new CDB_SGATE_COMB(nullptr, type);
  sutil_create_synthesized_name(g, naming_node, "comb");
  netlist->add_node(g, true);
  return g;
}

// Two-input gate over two signals, each possibly inverted; the gate's output signal.
static SUTIL_SIGNAL two_input_gate(CDB_SGATE_NETLIST* netlist, CDB_COMB_TYPE type, const CDB_SGATE_NODE* naming,
                                   const SUTIL_SIGNAL& a, const SUTIL_SIGNAL& b) {
  CDB_SGATE_COMB* g = sutil_synth_comb_sgate(netlist, type, naming);
  sutil_connect_signal(g->create_input_term(), a);
  sutil_connect_signal(g->create_input_term(), b);
  SUTIL_SIGNAL out;
  out.m_source = g->get_single_oterm();
  return out;
}

static SUTIL_SIGNAL complement(SUTIL_SIGNAL s) {
  s.m_inverted = !s.m_inverted;
  return s;
}

// Tries to express the MUX as one of its own input signals, a constant or a single two-input gate.
// On success its readers move to the result and the MUX stays behind without them; false means
// that nothing was changed. The last three parameters have no effect.
bool sutil_change_mux_to_comb(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist, MEM_SEGMENT, bool, bool) {
  CDB_ASSERT(sutil_is_a_mux(mux));
  CDB_SGATE_ITERM* d0 = mux->get_input_term(CDB_MUX_D0);
  CDB_SGATE_ITERM* d1 = mux->get_input_term(CDB_MUX_D1);
  CDB_SGATE_ITERM* sel = mux->get_input_term(CDB_MUX_SEL);
  CDB_SGATE_OTERM* out = mux->get_single_oterm();
  CDB_ASSERT(cdb_is_connected(d0) && cdb_is_connected(d1) && cdb_is_connected(sel) && out);
  const SUTIL_SIGNAL s0 = sutil_signal_of(d0), s1 = sutil_signal_of(d1), ss = sutil_signal_of(sel);
  SUTIL_SIGNAL result;
  bool done = true;
  // Without a driver the flag is the select's value: 1 picks d1, 0 picks d0.
  if (!ss.m_source) {
    result = ss.m_inverted ? s1 : s0;
  } else if (s0.m_source == s1.m_source) {
    // Null drivers compare equal, so two constants land here as well. Equal data makes the select
    // irrelevant. With d0 = 0 and d1 = 1 the MUX is the select itself, and with d0 = 1 and d1 = 0
    // its complement.
    if (s0.m_inverted == s1.m_inverted) result = s0;
    else if (!s0.m_source) result = s0.m_inverted ? complement(ss) : ss;  // d0, d1 opposite constants
    else result = two_input_gate(netlist, CDB_COMB_XOR, mux, s0, ss);    // sel ? ~d0 : d0
  } else if (s1.m_source == ss.m_source) {
    // d1 is read only while the select is 1, where it is the constant (sel inversion ^ d1 inversion ^ 1).
    bool c1 = s1.m_inverted == ss.m_inverted;
    // If d1 is the select itself, c1 is 1 and sel ? 1 : d0 becomes sel | d0. If d1 is the
    // complement of the select, c1 is 0 and the result is ~sel & d0.
    result = c1 ? two_input_gate(netlist, CDB_COMB_OR, mux, ss, s0)
                : two_input_gate(netlist, CDB_COMB_AND, mux, complement(ss), s0);
  } else if (s0.m_source == ss.m_source) {
    // d0 is read only while the select is 0, where it is the constant (sel inversion ^ d0 inversion).
    bool c0 = s0.m_inverted != ss.m_inverted;
    // If d0 is the select itself, c0 is 0 and sel ? d1 : 0 becomes sel & d1. If d0 is its
    // complement, c0 is 1 and the result is ~sel | d1.
    result = c0 ? two_input_gate(netlist, CDB_COMB_OR, mux, complement(ss), s1)
                : two_input_gate(netlist, CDB_COMB_AND, mux, ss, s1);
  } else {
    // Three unrelated drivers end here, and so does a MUX with just one constant data input, such
    // as sel ? x : 0.
    done = false;
  }
  if (!done) return false;
  // The readers are about to bypass this terminal, so its own inversion has to be folded into the
  // new signal.
  if (out->is_inverted()) result = complement(result);
  // Only the cases that build no gate can yield the MUX's own output, so returning here leaves no
  // stray gate behind.
  if (result.m_source == out) return false;  // a MUX that reads itself is left alone
  sutil_redirect_fanouts(out, result);
  return true;
}

// Keeps the function while changing the select's polarity: sel ? d1 : d0 equals ~sel ? d0 : d1, so
// the data inputs trade places.
void rtl_flip_mux_sel_polarity(CDB_SGATE_NODE* mux) {
  CDB_ASSERT(sutil_is_a_mux(mux));
  CDB_SGATE_ITERM* d0 = mux->get_input_term(CDB_MUX_D0);
  CDB_SGATE_ITERM* d1 = mux->get_input_term(CDB_MUX_D1);
  // Both signals are read before either input is rewired, since the first write would destroy the
  // value the second one needs.
  const SUTIL_SIGNAL s0 = sutil_signal_of(d0), s1 = sutil_signal_of(d1);
  // Remembered separately because a signal cannot express "unconnected"; without these flags an
  // open data input would come out of the swap tied to GND.
  const bool c0 = cdb_is_connected(d0), c1 = cdb_is_connected(d1);
  if (c1) sutil_connect_signal(d0, s1);
  else d0->disconnect_from_source();
  if (c0) sutil_connect_signal(d1, s0);
  else d1->disconnect_from_source();
  mux->get_input_term(CDB_MUX_SEL)->toggle_inverted();
}

CDB_SGATE_ITERM* rtl_insert_comb_fanin(CDB_SGATE_NODE* comb, const CDB_SGATE_ITERM* model) {
  CDB_ASSERT(sutil_is_a_comb(comb) && model != nullptr);
  // The new input takes the model's port type, so a cascade input stays one and
  // sutil_has_cascade_fanout still finds it.
  CDB_SGATE_ITERM* t = comb->create_input_term(model->get_port_type());
  sutil_copy_fanin(model, t);
  return t;
}

CDB_SGATE_ITERM* sutil_insert_comb_fanin(CDB_SGATE_NODE* comb, CDB_SGATE_OTERM* source, bool inverted) {
  CDB_ASSERT(sutil_is_a_comb(comb) && source != nullptr);
  return comb->insert_unordered_fanin(source, inverted);
}

bool sutil_has_cascade_fanout(const CDB_SGATE_OTERM* oterm) {
  if (!oterm) return false;
  for (CDB_SGATE_ITERM* f : oterm->fanouts())
    if (f->get_port_type() == SUTIL_IPORT_CASCADE) return true;
  return false;
}

std::string sutil_describe_iterm(const CDB_SGATE_ITERM* iterm) {
  if (!iterm) return "  input <none>";
  char buf[256];
  const CDB_SGATE_NODE* n = iterm->get_my_node();
  std::string what;
  if (iterm->get_source()) {
    const CDB_SGATE_OTERM* s = iterm->get_source();
    what = "UID " + s->get_my_node()->get_debug_name() + "." + std::to_string(s->get_port_index());
  } else if (iterm->is_tied()) {
    what = iterm->is_vcc() ? "VCC" : "GND";
  } else {
    what = "unconnected";
  }
  // A line longer than the buffer is cut at 255 characters, so very long debug names shorten the
  // text.
  std::snprintf(buf, sizeof buf, "  input %u of UID %s%s: %s", iterm->get_port_index(),
                n ? n->get_debug_name().c_str() : "?", iterm->is_inverted() ? " (inverted)" : "",
                what.c_str());
  return buf;
}

void sutil_vdebug_iterm(const CDB_SGATE_ITERM* iterm) {
  msg_local_debug("SUTIL", 2, "%s", sutil_describe_iterm(iterm).c_str());
}

// ---------------------------------------------------------------------------------------------
// Fix-ups
// ---------------------------------------------------------------------------------------------

void rtl_fix_unused_dff_terms(CDB_SGATE_NETLIST* netlist) {
  rtl_host_record_call("rtl_fix_unused_dff_terms");
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (!sutil_is_a_dff(n)) continue;
    // Inputs numbered below CDB_DFF_ACLR are left alone even when open. The second bound covers a
    // register with fewer input terminals than the full set.
    for (unsigned i = CDB_DFF_ACLR; i < CDB_DFF_NUM_INPUTS && i < n->get_input_count(); ++i) {
      CDB_SGATE_ITERM* t = n->get_input_term(i);
      if (!t || t->is_connected()) continue;
      // An open enable has to read 1, or the register would never load; the other inputs rest at
      // 0.
      if (i == CDB_DFF_ENA) t->set_vcc();
      else t->set_gnd();
    }
  }
}

void rtl_sanity_check_ce_iterms(CDB_SGATE_NETLIST* netlist) {
  rtl_host_record_call("rtl_sanity_check_ce_iterms");
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (!sutil_is_a_dff(n)) continue;
    CDB_SGATE_ITERM* ena = n->get_input_term(CDB_DFF_ENA);
    // Only a driven enable is checked: its driver must belong to this same netlist. A tied or open
    // enable passes.
    if (ena && ena->get_source()) CDB_ASSERT(ena->get_source()->get_my_node()->get_netlist() == netlist);
  }
}

// Shared by the fix-up passes below, which differ in the predicate they pass. Inputs already
// driven or tied keep their value, and missing terminals are skipped, not created.
static void tie_unused_operator_inputs(CDB_SGATE_NETLIST* netlist, bool (*kind)(const CDB_SGATE_NODE*)) {
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (!kind(n)) continue;
    for (CDB_SGATE_ITERM* t : n->iterms())
      if (t && !t->is_connected()) t->set_gnd();
  }
}

static bool is_compare(const CDB_SGATE_NODE* n) { return sutil_is_a_equal_op(n) || sutil_is_a_less_than_op(n); }

void rtl_fix_unused_selector_terms(CDB_SGATE_NETLIST* netlist) {
  rtl_host_record_call("rtl_fix_unused_selector_terms");
  tie_unused_operator_inputs(netlist, sutil_is_a_select_op);
}
void rtl_fix_unused_mux_terms(CDB_SGATE_NETLIST* netlist) {
  rtl_host_record_call("rtl_fix_unused_mux_terms");
  tie_unused_operator_inputs(netlist, sutil_is_a_mux_op);
}
void rtl_fix_unused_decoder_terms(CDB_SGATE_NETLIST* netlist) {
  rtl_host_record_call("rtl_fix_unused_decoder_terms");
  tie_unused_operator_inputs(netlist, sutil_is_a_decode_op);
}
// A less-than comparator in the form the comparator passes take: operands of one width (the
// narrower one extended as the operator reads it), a carry-in (GND when missing), an uninverted
// result and unsigned operands (a signed comparator has its sign bits inverted, which maps the
// two's complement order onto the unsigned one).
static void normalize_less_than(CDB_SGATE_OPERATOR* op) {
  CDB_SGATE_OPER_PORT_ENTRY* a = op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* b = op->get_port(CDB_OPER_PORT_TYPE_B);
  if (!a || !b) return;
  const unsigned w = std::max(a->get_width(), b->get_width());
  // An operand without bits has no sign bit to extend from, so such a comparator is left as it
  // was.
  if (a->get_width() == 0 || b->get_width() == 0) return;
  for (CDB_SGATE_OPER_PORT_ENTRY* p : {a, b}) {
    // The width is taken before bits are added, so pw - 1 remains the original top bit. With
    // widths 3 and 5 the narrower operand gains bits 3 and 4: copies of bit 2 when signed, 0
    // otherwise.
    const unsigned pw = p->get_width();
    for (unsigned i = pw; i < w; ++i) {
      CDB_SGATE_ITERM* t = p->create_iterm(i);
      if (op->is_signed()) sutil_copy_fanin(p->get_iterm(pw - 1), t);
      else t->set_gnd();
    }
  }
  if (!sutil_fetch_cin_iterm(op)) rtl_check_create_iterm(op->add_port(CDB_OPER_PORT_TYPE_CIN, CDB_OPER_PORT_DIR_IN), op, 0, false);
  // The inversion moves to the readers, so they still see the same value.
  if (CDB_SGATE_OTERM* r = op->get_output_term(0)) r->move_invert_to_fanouts();
  if (op->is_signed()) {
    // Comes after the extension, which must copy the sign bit unflipped. In 3 bits -1 is 111 and 1
    // is 001; with the top bits flipped they are 011 and 101, and 3 < 5 agrees with -1 < 1.
    // Clearing the signed mode also keeps a second run from flipping the bits back.
    a->get_iterm(w - 1)->toggle_inverted();
    b->get_iterm(w - 1)->toggle_inverted();
    op->set_signed(false);
  }
}

void rtl_fix_unused_compare_terms(CDB_SGATE_NETLIST* netlist) {
  rtl_host_record_call("rtl_fix_unused_compare_terms");
  // Runs before the normalising, so that an open sign bit is already GND when it is copied into
  // the added bits or inverted. Equality comparators get this step only.
  tie_unused_operator_inputs(netlist, is_compare);
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if (sutil_is_a_less_than_op(*it)) normalize_less_than((*it)->cast_to_operator());
}
void rtl_fix_unused_add_terms(CDB_SGATE_NETLIST* netlist) {
  rtl_host_record_call("rtl_fix_unused_add_terms");
  tie_unused_operator_inputs(netlist, sutil_is_a_add_op);
}

void rtl_add_missing_oterms(CDB_SGATE_NETLIST* netlist) {
  rtl_host_record_call("rtl_add_missing_oterms");
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_OPERATOR* op = (*it)->cast_to_operator();
    if (!op) continue;
    // Fills the empty bits of output ports, so that passes that follow find a terminal on each
    // one. Existing terminals and input ports are not touched.
    for (CDB_SGATE_OPER_PORT_ENTRY* p : op->port_entries()) {
      if (p->get_dir() != CDB_OPER_PORT_DIR_OUT) continue;
      for (unsigned i = 0; i < p->get_width(); ++i)
        if (!p->get_oterm(i)) {
          CDB_SGATE_OTERM* t = new CDB_SGATE_OTERM(op);
          t->set_port_type(p->get_type());
          t->set_port_index(UINT32_MAX);
          p->set_oterm(i, t);
        }
    }
  }
}

void rtl_protect_carrys(CDB_SGATE_NETLIST*, bool) { rtl_host_record_call("rtl_protect_carrys"); }

// ---------------------------------------------------------------------------------------------
// Equality comparators to gates
// ---------------------------------------------------------------------------------------------

void sutil_convert_eq_ops(CDB_SGATE_NETLIST* netlist) {
  rtl_host_record_call("sutil_convert_eq_ops");
  // The comparators are collected first because the conversion adds gates to the netlist, which
  // would disturb a walk of the node list. Those without readers are not worth converting and are
  // skipped.
  std::vector<CDB_SGATE_NODE*> ops;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if (sutil_is_a_equal_op(*it) && (*it)->has_fanout()) ops.push_back(*it);
  for (CDB_SGATE_NODE* n : ops) {
    CDB_SGATE_OPERATOR* op = n->cast_to_operator();
    CDB_SGATE_OPER_PORT_ENTRY* a = op->get_port(CDB_OPER_PORT_TYPE_A);
    CDB_SGATE_OPER_PORT_ENTRY* b = op->get_port(CDB_OPER_PORT_TYPE_B);
    CDB_SGATE_OPER_PORT_ENTRY* o = op->get_port(CDB_OPER_PORT_TYPE_O);
    // Operands must already have equal width; nothing is extended here.
    CDB_ASSERT(a && b && o && a->get_width() == b->get_width());
    // Equal exactly when no bit pair differs: the AND of the complemented bitwise XORs.
    CDB_SGATE_COMB* all = sutil_synth_comb_sgate(netlist, CDB_COMB_AND, n);
    // For 10 against 11 the XOR of bit 0 is 1, its complement feeds 0 into the AND, and the result
    // is 0. An open bit takes part as 0, as sutil_signal_of reads it.
    for (unsigned i = 0; i < a->get_width(); ++i) {
      SUTIL_SIGNAL x = two_input_gate(netlist, CDB_COMB_XOR, n, sutil_signal_of(a->get_iterm(i)),
                                      sutil_signal_of(b->get_iterm(i)));
      sutil_connect_signal(all->create_input_term(), complement(x));
    }
    SUTIL_SIGNAL result;
    result.m_source = all->get_single_oterm();
    for (unsigned i = 0; i < o->get_width(); ++i) {
      CDB_SGATE_OTERM* t = o->get_oterm(i);
      if (!t || !t->has_fanout()) continue;
      SUTIL_SIGNAL bit = result;
      if (i > 0) bit = SUTIL_SIGNAL{};  // bits above the result read 0
      // Applied after the choice of the bit, so an inverted terminal above bit 0 gives its readers
      // 1.
      if (t->is_inverted()) bit = complement(bit);
      sutil_redirect_fanouts(t, bit);
    }
  }
  // The sweep waits until all comparators are done, since ops holds plain node pointers that a
  // sweep inside the loop could leave dangling. With nothing converted the netlist is not swept.
  if (!ops.empty()) {
    netlist->prepare_for_use();
    netlist->sweep();
  }
}
