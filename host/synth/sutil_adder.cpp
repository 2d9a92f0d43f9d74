#include "sutil_adder.h"

#include <algorithm>

#include "msg_internal_error.h"
#include "sutil_netlist.h"

namespace {

CDB_SGATE_OPERATOR* as_operator(const CDB_SGATE_NODE* n) {
  return n ? const_cast<CDB_SGATE_NODE*>(n)->cast_to_operator() : nullptr;
}

// A bit as the operator reads it: a driver with the input's inversion, or a constant value.
struct BIT {
  CDB_SGATE_OTERM* m_source = nullptr;
  bool m_value = false;  // constant value (no source), or the inversion (with a source)
};

BIT bit_of(const CDB_SGATE_ITERM* t) {
  BIT b;
  if (!t || !t->is_connected()) return b;  // unconnected reads 0
  if (t->get_source()) {
    b.m_source = t->get_source();
    b.m_value = t->is_inverted();
  } else {
    b.m_value = t->is_vcc();
  }
  return b;
}

BIT bit_not(BIT b) {
  b.m_value = !b.m_value;
  return b;
}

void connect_bit(CDB_SGATE_ITERM* t, const BIT& b) {
  if (b.m_source) {
    b.m_source->insert_fanout(t);
    t->set_inverted(b.m_value);
  } else {
    t->set_constant(b.m_value);
  }
}

// Bit i of an operand port extended to any width the way the operator reads it.
BIT extended_bit(const CDB_SGATE_OPER_PORT_ENTRY* p, unsigned i, bool is_signed) {
  const unsigned w = p ? p->get_width() : 0;
  if (i < w) return bit_of(p->get_iterm(i));
  if (is_signed && w > 0) return bit_of(p->get_iterm(w - 1));
  return BIT{};
}

// x XOR y: a wire when one of them is a constant, else a new XOR gate named after `model`.
BIT xor_bits(const BIT& x, const BIT& y, CDB_SGATE_NETLIST* netlist, const CDB_SGATE_NODE* model) {
  if (!x.m_source) return x.m_value ? bit_not(y) : y;
  if (!y.m_source) return y.m_value ? bit_not(x) : x;
  auto* gate = new CDB_SGATE_COMB(nullptr, CDB_COMB_XOR);
  sutil_create_synthesized_name(gate, model, "xor");
  netlist->add_node(gate, true);
  connect_bit(gate->create_input_term(), x);
  connect_bit(gate->create_input_term(), y);
  BIT out;
  out.m_source = gate->get_output_term(0);
  return out;
}

}  // namespace

bool sutil_is_a_addsub_op(const CDB_SGATE_NODE* node) {
  CDB_SGATE_OPERATOR* o = as_operator(node);
  return o && o->get_oper_type() == CDB_OPER_ADDSUB;
}

bool sutil_is_a_two_and(const CDB_SGATE_NODE* node) {
  if (!node || node->get_sgate_type() != CDB_SGATE_COMB_ENUM) return false;
  const auto* comb = static_cast<const CDB_SGATE_COMB*>(node);
  return comb->get_comb_type() == CDB_COMB_AND && comb->get_input_count() == 2;
}

void sutil_grab_both_iterms(const CDB_SGATE_NODE* gate, CDB_SGATE_ITERM** first, CDB_SGATE_ITERM** second) {
  CDB_ASSERT(gate != nullptr && first != nullptr && second != nullptr);
  const bool two = gate->get_input_count() == 2;
  *first = two ? gate->get_input_term(0) : nullptr;
  *second = two ? gate->get_input_term(1) : nullptr;
}

void sutil_shift_port(CDB_SGATE_OPER_PORT_ENTRY* port, unsigned k) {
  CDB_ASSERT(port != nullptr);
  const bool in = port->get_dir() == CDB_OPER_PORT_DIR_IN;
  const unsigned w = port->get_width();
  // Grow by k empty bits, then move every terminal k places up, the top one first, so each
  // lands on a bit that is empty by then.
  for (unsigned j = 0; j < k; ++j) {
    if (in) port->set_iterm(w + j, nullptr);
    else port->set_oterm(w + j, nullptr);
  }
  for (unsigned i = w; k > 0 && i-- > 0;) {
    if (in) {
      CDB_SGATE_ITERM* t = port->get_iterm(i);
      if (!t) continue;
      port->forget(t);
      port->set_iterm(i + k, t);
    } else {
      CDB_SGATE_OTERM* t = port->get_oterm(i);
      if (!t) continue;
      port->forget(t);
      port->set_oterm(i + k, t);
    }
  }
}

void sutil_swap_ports(CDB_SGATE_OPER_PORT_ENTRY* a, CDB_SGATE_OPER_PORT_ENTRY* b, bool) {
  CDB_ASSERT(a != nullptr && b != nullptr);
  CDB_ASSERT(a->get_dir() == CDB_OPER_PORT_DIR_IN && b->get_dir() == CDB_OPER_PORT_DIR_IN);
  if (a == b) return;
  CDB_SGATE_OPERATOR* owner = a->get_owner();
  const bool ab_pair = owner == b->get_owner() &&
                       ((a->get_type() == CDB_OPER_PORT_TYPE_A && b->get_type() == CDB_OPER_PORT_TYPE_B) ||
                        (a->get_type() == CDB_OPER_PORT_TYPE_B && b->get_type() == CDB_OPER_PORT_TYPE_A));
  if (ab_pair) {
    owner->swap_port_a_b();
    return;
  }
  CDB_ASSERT(a->get_width() == b->get_width());
  for (unsigned i = 0; i < a->get_width(); ++i) sutil_swap_iterm_connections(a->get_iterm(i), b->get_iterm(i));
}

bool sutil_port_is_one_hot(const CDB_SGATE_OPER_PORT_ENTRY* port, unsigned* position) {
  if (!port) return false;
  unsigned ones = 0, where = 0;
  for (unsigned i = 0; i < port->get_width(); ++i) {
    const CDB_SGATE_ITERM* t = port->get_iterm(i);
    if (!t || !t->is_vcc_or_gnd()) return false;
    if (t->is_vcc()) {
      ++ones;
      where = i;
    }
  }
  if (ones != 1) return false;
  if (position) *position = where;
  return true;
}

bool sutil_port_is_constant(const CDB_SGATE_OPER_PORT_ENTRY* port) {
  if (!port) return true;
  for (unsigned i = 0; i < port->get_width(); ++i) {
    const CDB_SGATE_ITERM* t = port->get_iterm(i);
    if (t && !t->is_vcc_or_gnd()) return false;
  }
  return true;
}

unsigned sutil_count_real_port_iterms(const CDB_SGATE_OPER_PORT_ENTRY* port) {
  unsigned n = 0;
  for (unsigned i = 0; port && i < port->get_width(); ++i) {
    const CDB_SGATE_ITERM* t = port->get_iterm(i);
    if (t && t->get_source()) ++n;
  }
  return n;
}

bool sutil_get_oterm_port_and_index(const CDB_SGATE_OTERM* oterm, CDB_SGATE_OPER_PORT_ENTRY** port,
                                    unsigned* index) {
  CDB_ASSERT(port != nullptr && index != nullptr);
  *port = nullptr;
  *index = 0;
  CDB_SGATE_OPERATOR* op = oterm ? as_operator(oterm->get_my_node()) : nullptr;
  if (!op) return false;
  auto search = [&](CDB_SGATE_OPER_PORT_ENTRY* p) {
    if (!p || p->get_dir() != CDB_OPER_PORT_DIR_OUT) return false;
    for (unsigned i = 0; i < p->get_width(); ++i) {
      if (p->get_oterm(i) != oterm) continue;
      *port = p;
      *index = i;
      return true;
    }
    return false;
  };
  // The terminal's port type names its port when it was made by the port; any port otherwise.
  if (search(op->get_port(oterm->get_port_type()))) return true;
  for (CDB_SGATE_OPER_PORT_ENTRY* p : op->port_entries())
    if (search(p)) return true;
  return false;
}

CDB_SGATE_NODE* sutil_get_port_owner(const CDB_SGATE_OPER_PORT_ENTRY* port) {
  return port ? port->get_owner() : nullptr;
}

bool sutil_in_oterm_vec(const CDB_SGATE_OTERM* oterm, const std::vector<CDB_SGATE_OTERM*>& vec) {
  return std::find(vec.begin(), vec.end(), oterm) != vec.end();
}

int sutil_index_in_oterm_vec(const CDB_SGATE_OTERM* oterm, const std::vector<CDB_SGATE_OTERM*>& vec) {
  auto it = std::find(vec.begin(), vec.end(), oterm);
  return it == vec.end() ? -1 : static_cast<int>(it - vec.begin());
}

void rtl_gnd_port(CDB_SGATE_OPER_PORT_ENTRY* port) {
  CDB_ASSERT(port != nullptr && port->get_dir() == CDB_OPER_PORT_DIR_IN);
  for (unsigned i = 0; i < port->get_width(); ++i)
    if (CDB_SGATE_ITERM* t = port->get_iterm(i)) t->set_gnd();
}

CDB_SGATE_ITERM* rtl_check_create_iterm(CDB_SGATE_OPER_PORT_ENTRY* port, CDB_SGATE_NODE* node, unsigned index,
                                        bool) {
  CDB_SGATE_OPERATOR* op = as_operator(node);
  CDB_ASSERT(op != nullptr);
  if (!port) port = op->add_port(CDB_OPER_PORT_TYPE_CIN, CDB_OPER_PORT_DIR_IN);
  CDB_ASSERT(port->get_owner() == op && port->get_dir() == CDB_OPER_PORT_DIR_IN);
  CDB_ASSERT(index <= port->get_width());
  if (CDB_SGATE_ITERM* t = port->get_iterm(index)) return t;
  CDB_SGATE_ITERM* t = port->create_iterm(index);
  t->set_gnd();
  return t;
}

CDB_SGATE_NODE* rtl_replace_addsub_with_opadd(CDB_SGATE_NODE* addsub, CDB_SGATE_NETLIST* netlist) {
  CDB_ASSERT(sutil_is_a_addsub_op(addsub) && netlist != nullptr);
  CDB_SGATE_OPERATOR* old_op = addsub->cast_to_operator();
  CDB_SGATE_OPER_PORT_ENTRY* pa = old_op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* pb = old_op->get_port(CDB_OPER_PORT_TYPE_B);
  CDB_SGATE_OPER_PORT_ENTRY* po = old_op->get_port(CDB_OPER_PORT_TYPE_O);
  CDB_SGATE_OPER_PORT_ENTRY* pc = old_op->get_port(CDB_OPER_PORT_TYPE_ADDSUB);
  const bool is_signed = old_op->is_signed();
  const unsigned wa = pa ? pa->get_width() : 0, wb = pb ? pb->get_width() : 0;
  const unsigned wo = po ? po->get_width() : 0;
  const unsigned n = std::max({wa, wb, wo});

  // Subtracting: add NOT B and NOT cin, i.e. XOR both with the complement of the control.
  const BIT sub = bit_not(bit_of(pc ? pc->get_iterm(0) : nullptr));
  const BIT cin = bit_of(sutil_fetch_cin_iterm(addsub));

  auto* add = new CDB_SGATE_OPERATOR(addsub->get_name().c_str(), CDB_OPER_ADDITION);
  add->set_signed(is_signed);
  netlist->add_node(add, true);
  rtl_synth_op_name(add, addsub);
  CDB_SGATE_OPER_PORT_ENTRY* na = add->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* nb = add->get_port(CDB_OPER_PORT_TYPE_B);
  CDB_SGATE_OPER_PORT_ENTRY* no = add->get_port(CDB_OPER_PORT_TYPE_O);
  for (unsigned i = 0; i < n; ++i) {
    connect_bit(na->create_iterm(i), extended_bit(pa, i, is_signed));
    connect_bit(nb->create_iterm(i), xor_bits(extended_bit(pb, i, is_signed), sub, netlist, addsub));
  }
  const BIT new_cin = xor_bits(cin, sub, netlist, addsub);
  if (new_cin.m_source || new_cin.m_value)
    connect_bit(rtl_check_create_iterm(add->get_port(CDB_OPER_PORT_TYPE_CIN), add, 0, false), new_cin);
  // Outputs: each fanout keeps seeing the value it saw.
  for (unsigned i = 0; i < wo; ++i) {
    CDB_SGATE_OTERM* from = po->get_oterm(i);
    CDB_SGATE_OTERM* to = no->create_oterm(i);
    if (from) to->adopt_fanouts(from, from->is_inverted());
  }
  // A used carry-out becomes sum bit n over operand bits tied to GND (bit n adds 0 and 0 to the
  // carry out of bit n - 1), the form the adder passes take: they expect a run's adders to have
  // no carry-out with fanout once their carry-outs were widened at its start.
  if (CDB_SGATE_OTERM* cout = sutil_fetch_cout_oterm(addsub)) {
    if (cout->has_fanout()) {
      for (unsigned i = wo; i < n; ++i) no->create_oterm(i);
      na->create_iterm(n)->set_gnd();
      nb->create_iterm(n)->set_gnd();
      CDB_SGATE_OTERM* to = no->create_oterm(n);
      to->adopt_fanouts(cout, cout->is_inverted());
    }
  }
  return add;
}

void sutil_suck_gates_into_lut(CDB_SGATE_NODE*) {}
