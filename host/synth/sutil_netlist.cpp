/*
 * Copies, compares and names connections, and cuts off logic that nothing reads any more. A
 * constant input has no driver and is told apart by its inversion flag alone, which both the
 * copying and the comparing rely on. The port lookups go through as_operator, so a null or
 * non-operator node yields null or a default answer. Synthesised names all draw their number from
 * one counter, so they depend on the order of calls since the last reset.
 */
#include "sutil_netlist.h"

#include <algorithm>
#include <vector>

void sutil_copy_fanin(const CDB_SGATE_ITERM* from, CDB_SGATE_ITERM* to) {
  CDB_ASSERT(from != nullptr && to != nullptr);
  if (from == to) return;
  if (from->get_source()) {
    from->get_source()->insert_fanout(to);
  } else if (from->is_tied()) {
    to->set_vcc();
  } else {
    to->disconnect_from_source();
  }
  // Set last, for all three cases: a GND input arrives as tied with its inversion set, so this
  // step makes the VCC above a GND.
  to->set_inverted(from->is_inverted());
}

void sutil_set_invert_flag(CDB_SGATE_ITERM* t, bool invert) { t->set_inverted(invert); }

bool sutil_same_source(const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b) {
  if (!a || !b) return false;
  // Two unconnected inputs match whatever their inversion flags say, while an unconnected one
  // never matches a driven or tied one.
  if (!a->is_connected() || !b->is_connected()) return !a->is_connected() && !b->is_connected();
  return a->get_source() == b->get_source() && a->is_inverted() == b->is_inverted();
}

bool sutil_opposite_source(const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b) {
  if (!a || !b || !a->is_connected() || !b->is_connected()) return false;
  // Two constants both have a null driver and so pass the first test; VCC against GND then counts
  // as opposite.
  return a->get_source() == b->get_source() && a->is_inverted() != b->is_inverted();
}

static CDB_SGATE_OPERATOR* as_operator(const CDB_SGATE_NODE* n) {
  return n ? const_cast<CDB_SGATE_NODE*>(n)->cast_to_operator() : nullptr;
}

CDB_SGATE_ITERM* sutil_fetch_cin_iterm(const CDB_SGATE_NODE* op) {
  CDB_SGATE_OPERATOR* o = as_operator(op);
  CDB_SGATE_OPER_PORT_ENTRY* p = o ? o->get_port(CDB_OPER_PORT_TYPE_CIN) : nullptr;
  return p ? p->get_iterm(0) : nullptr;
}

CDB_SGATE_OTERM* sutil_fetch_cout_oterm(const CDB_SGATE_NODE* op) {
  CDB_SGATE_OPERATOR* o = as_operator(op);
  CDB_SGATE_OPER_PORT_ENTRY* p = o ? o->get_port(CDB_OPER_PORT_TYPE_COUT) : nullptr;
  return p ? p->get_oterm(0) : nullptr;
}

bool sutil_op_has_some_fanout(const CDB_SGATE_NODE* op) { return op && op->has_fanout(); }

bool sutil_op_iport_is_constant(const CDB_SGATE_NODE* op, unsigned port_type) {
  CDB_SGATE_OPERATOR* o = as_operator(op);
  CDB_SGATE_OPER_PORT_ENTRY* p = o ? o->get_port(port_type) : nullptr;
  if (!p) return true;
  for (unsigned i = 0; i < p->get_width(); ++i) {
    CDB_SGATE_ITERM* t = p->get_iterm(i);
    if (t && !t->is_vcc_or_gnd()) return false;
  }
  return true;
}

unsigned sutil_count_real_op_inputs(const CDB_SGATE_NODE* op, unsigned limit) {
  std::vector<const CDB_SGATE_OTERM*> seen;
  for (const CDB_SGATE_ITERM* t : op->iterms()) {
    if (!t || !t->get_source()) continue;
    // Inversion is ignored: an operator fed by x, ~x and y has two real inputs.
    if (std::find(seen.begin(), seen.end(), t->get_source()) != seen.end()) continue;
    seen.push_back(t->get_source());
    // The search stops at limit + 1, so with a limit of 4 a result of 5 means only "more than 4".
    if (limit != 0 && seen.size() > limit) break;  // 0: the exact count
  }
  return static_cast<unsigned>(seen.size());
}

bool sutil_is_a_compare_op(const CDB_SGATE_NODE* node) {
  CDB_SGATE_OPERATOR* o = as_operator(node);
  // Equality operators answer false here; only less-than counts.
  return o && o->get_type() == CDB_OPER_LESS_THAN;
}

static unsigned s_synth_name_counter = 0;

void sutil_reset_synthesized_names() { s_synth_name_counter = 0; }

void sutil_create_synthesized_name(CDB_SGATE_NODE* node, const CDB_SGATE_NODE* reference,
                                   const char* suffix) {
  CDB_ASSERT(node != nullptr);
  std::string base = reference ? reference->get_string_hpath() : std::string("synth");
  // With the path u1, suffix "mux" and the counter at 3 the name is u1~mux3 and the counter moves
  // to 4; without a reference it is synth~mux3.
  node->set_instance_name(base + "~" + (suffix ? suffix : "") + std::to_string(s_synth_name_counter++));
}

void rtl_synth_op_name(CDB_SGATE_NODE* node, const CDB_SGATE_NODE* model) {
  CDB_ASSERT(node != nullptr);
  if (model) node->set_string_name(model->get_name());
  sutil_create_synthesized_name(node, model, "");
}

void sutil_isolate_orphaned_gates(CDB_SGATE_OTERM* oterm, CDB_SGATE_NETLIST*, bool) {
  if (!oterm || !oterm->get_my_node()) return;
  // The type tests in the loop apply to drivers only, so the starting node is cut whatever its
  // type, provided it has no fanout.
  std::vector<CDB_SGATE_NODE*> work{oterm->get_my_node()};
  while (!work.empty()) {
    CDB_SGATE_NODE* n = work.back();
    work.pop_back();
    if (n->has_fanout()) continue;
    for (CDB_SGATE_ITERM* t : n->iterms()) {
      if (!t || !t->get_source()) continue;
      CDB_SGATE_NODE* d = t->get_source()->get_my_node();
      // The driver is fetched before the tie, which drops the link to it, and its fanout is tested
      // after. A driver that feeds two inputs of n is therefore followed only at the second cut.
      t->set_gnd();  // tied, so the netlist stays valid until the sweep
      // Pins and registers are the sweep's to judge; only plain logic is followed. Cells the sweep
      // keeps (black boxes, whose inputs are observed) keep their inputs too.
      if (d && !d->has_fanout() && d->get_sgate_type() != CDB_SGATE_IO_ENUM &&
          d->get_sgate_type() != CDB_SGATE_DFF_ENUM && !(d->is_wysiwyg() && (d->m_attr[0] & 0x08)))
        work.push_back(d);
    }
  }
}
