/*
 * Looks up cell terminals, tests node kinds and rewires the gate netlist in place. The rewiring
 * functions carry an inversion along with each connection; a tied input stands for 1, or for 0
 * when inverted. Complementing a register changes its inputs, its state and its readers together,
 * so it must not be done in part.
 */
#include "sutil_carry.h"

#include <vector>

CDB_SGATE_ITERM* rtl_fetch_create_wys_iterm(CDB_SGATE_WYSIWYG* cell, unsigned port_type) {
  CDB_ASSERT(cell != nullptr);
  return cell->fetch_create_iterm(port_type);
}

CDB_SGATE_OTERM* rtl_fetch_create_wys_oterm(CDB_SGATE_WYSIWYG* cell, unsigned port_type, bool fetch_only) {
  CDB_ASSERT(cell != nullptr);
  return fetch_only ? cell->get_oterm_by_type(port_type) : cell->fetch_create_oterm(port_type);
}

bool sutil_is_a_buffer_of_type(const CDB_SGATE_NODE* node, unsigned buffer_type) {
  if (!node || node->get_sgate_type() != CDB_SGATE_BUFFER_ENUM) return false;
  // The kind test above must come first, because the cast applies only to buffer nodes.
  return const_cast<CDB_SGATE_NODE*>(node)->cast_to_buffer()->get_buffer_type() == buffer_type;
}

bool sutil_is_a_dont_care_buffer(const CDB_SGATE_NODE* node) {
  return sutil_is_a_buffer_of_type(node, CDB_BUFFER_DONT_CARE);
}

bool sutil_is_a_busmux_op(const CDB_SGATE_NODE* node) {
  if (!node || node->get_sgate_type() != CDB_SGATE_OPERATOR_ENUM) return false;
  return const_cast<CDB_SGATE_NODE*>(node)->cast_to_operator()->get_oper_type() == CDB_OPER_BUSMUX;
}

bool sutil_is_a_dff_din_port(const CDB_SGATE_ITERM* iterm) {
  if (!iterm) return false;
  const CDB_SGATE_NODE* n = iterm->get_my_node();
  return n && n->get_sgate_type() == CDB_SGATE_DFF_ENUM && n->get_input_term(CDB_DFF_D) == iterm;
}

void sutil_move_fanin(CDB_SGATE_ITERM* from, CDB_SGATE_ITERM* to) {
  CDB_ASSERT(from != nullptr && to != nullptr);
  // Without this exit the disconnect at the end would drop the connection just made.
  if (from == to) return;
  const bool inv = from->is_inverted();
  if (from->get_source()) to->insert_fanin(from->get_source());
  else if (from->is_tied()) to->set_vcc();
  else to->disconnect_from_source();
  // Applied after either branch: VCC plus an inversion reproduces a GND input.
  to->set_inverted(inv);
  from->disconnect_from_source();
  from->set_inverted(false);
}

unsigned sutil_count_total_fanout(const CDB_SGATE_NODE* node) {
  unsigned n = 0;
  if (!node) return 0;
  // Counts reading terminals, so a node that reads two of the outputs counts twice.
  for (const CDB_SGATE_OTERM* t : node->oterms())
    if (t) n += t->get_fanout_count();
  return n;
}

void sutil_excise_buffer(CDB_SGATE_NODE* buffer) {
  CDB_ASSERT(buffer != nullptr);
  CDB_SGATE_ITERM* in = buffer->get_input_term(0);
  CDB_SGATE_OTERM* out = buffer->get_output_term(0);
  if (!in || !out) return;
  const bool out_inv = out->is_inverted();
  for (CDB_SGATE_ITERM* f : out->get_fanout_vector()) {
    // Two inversions cancel: an inverted fanout behind an inverted buffer input (1 ^ 0 ^ 1 = 0)
    // reads the source directly.
    const bool inv = f->is_inverted() ^ out_inv ^ in->is_inverted();
    if (in->get_source()) {
      f->insert_fanin(in->get_source());
    } else {
      // A tied or unconnected buffer input passes its constant (unconnected reads GND).
      const bool value = in->is_tied() ? !in->is_inverted() : false;
      out->delete_fanout(f);
      // The fanout's inversion is folded into the constant: a GND buffer input read inverted gives
      // 0 ^ 1 ^ 0 = 1.
      f->set_constant(value ^ f->is_inverted() ^ out_inv);
      continue;
    }
    f->set_inverted(inv);
  }
}

CDB_SGATE_NODE* sutil_duplicate_gate(const CDB_SGATE_NODE* gate, CDB_SGATE_NETLIST* netlist) {
  CDB_ASSERT(gate != nullptr && netlist != nullptr);
  CDB_SGATE_NODE* copy = gate->clone_node(0, nullptr, 0);
  copy->m_source_node = nullptr;
  netlist->add_node(copy, true);
  return copy;
}

void sutil_not_gate_push(CDB_SGATE_NODE* reg) {
  CDB_ASSERT(reg != nullptr && reg->get_sgate_type() == CDB_SGATE_DFF_ENUM);
  CDB_SGATE_DFF* d = reg->cast_to_dff();
  for (unsigned port : {unsigned(CDB_DFF_D), unsigned(CDB_DFF_ADATA)}) {
    CDB_SGATE_ITERM* t = reg->get_input_term(port);
    if (t && cdb_is_connected(t)) t->toggle_inverted();
  }
  // Synchronous load data is the data input's business on plain registers; clear and preset swap.
  CDB_SGATE_ITERM* clr = reg->get_input_term(CDB_DFF_ACLR);
  CDB_SGATE_ITERM* pre = reg->get_input_term(CDB_DFF_PRESET);
  if (clr && pre) {
    // Both connections are saved before either terminal is cut, since each one is overwritten with
    // the other's. A pin neither driven nor tied hands over an unconnected state.
    CDB_SGATE_OTERM* cs = clr->get_source();
    const bool ct = clr->is_tied(), ci = clr->is_inverted();
    CDB_SGATE_OTERM* ps = pre->get_source();
    const bool pt = pre->is_tied(), pi = pre->is_inverted();
    clr->disconnect_from_source();
    pre->disconnect_from_source();
    if (ps) clr->insert_fanin(ps);
    else if (pt) clr->set_vcc();
    clr->set_inverted(pi);
    if (cs) pre->insert_fanin(cs);
    else if (ct) pre->set_vcc();
    pre->set_inverted(ci);
  }
  // A don't-care power-up has no level to complement, so it stays as it is.
  if (!d->power_up_dont_care()) d->set_power_up_high(!d->powers_up_high());
  // Toggled rather than set, so a second push clears the mark again.
  reg->m_node_flags ^= SUTIL_FLAG_COMPLEMENT_REG;
  CDB_SGATE_OTERM* out = reg->get_output_term(0);
  // The readers' inversion cancels the stored complement: a signal of 1 is held as 0 and read back
  // as 1.
  if (out)
    for (CDB_SGATE_ITERM* f : out->get_fanout_vector()) f->toggle_inverted();
}

bool opt_dff_is_io_register_or_has_sync_sec_disallowed(const CDB_SGATE_NODE* reg) {
  // A null register gives false.
  return reg && (reg->m_node_flags & SUTIL_FLAG_IO_REGISTER);
}
