// Adder bus repair: where one ADD operator's output feeds another's operand only from some bit
// upward, or where an adder's inverted top sum bit (its carry) is copied into the upper bits of
// the next operand, the adders are widened so that one whole output bus is one whole operand
// bus. Every rewrite keeps each signal's value; the old low output bits hand their fanouts to the
// widened adder, which computes them as pass-through bits.
//
// improve_adder_buses walks a topological order forward (destinations take in the low bits of
// their sources), backward (sources take in the low bits of their destinations' operands) and,
// unless ini opt_enable_80252_bus_repair is off (read once per process), backward again for
// the carry buses. ini opt_keep_bus_fixing_local (read per call) keeps a destination whose other
// operand is itself an adder bus as it is. Cost: one pass per order over the adders, each looking
// at the fanouts of one output bus.
#include <algorithm>
#include <vector>

#include "cfg_ini.h"
#include "opt_op_add_int.h"
#include "sutil_arith.h"
#include "sutil_sort.h"

using namespace opt_add;

namespace {

// Whether a rewrite that lets `node`'s outputs drive the fanouts of `from` keeps the netlist
// acyclic: no fanout of `from` is node itself or a gate that node's inputs are computed from.
bool fanouts_outside_cone(const CDB_SGATE_OTERM* from, const CDB_SGATE_NODE* node) {
  for (const CDB_SGATE_ITERM* f : from->fanouts()) {
    const CDB_SGATE_NODE* n = f->get_my_node();
    if (n == node) return false;
    for (const CDB_SGATE_ITERM* in : node->iterms())
      if (in && depends_on(in, n)) return false;
  }
  return true;
}

bool bus_demands(const SUTIL_BUS_INFO& info) { return info.m_stray_count == 0 && info.m_whole; }

// Runs the constant rewrite on a possible subtractor; true when it changed the adder.
bool try_subtractor_constant(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist) {
  return rtl_oper_might_be_subtractor(adder) && opt_subtractor_constant_to_adder(adder, netlist);
}

}  // namespace

CDB_SGATE_NODE* opt_find_bus_dest_adder(CDB_SGATE_NODE* adder, unsigned* port, SUTIL_BUS_INFO* info) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op(sgate)");
  std::vector<CDB_SGATE_OTERM*> src;
  if (!sutil_get_bus_src_oterms(adder, DB_MAX_OUTPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_O, src)) return nullptr;
  const CDB_SGATE_NODE* previous = nullptr;
  for (CDB_SGATE_OTERM* oterm : src) {
    if (!oterm || !oterm->has_fanout_exactly(1)) continue;
    CDB_SGATE_ITERM* dst_iterm = oterm->first_fanout();
    OPT_ADD_CHECK(dst_iterm, "dst_iterm");
    CDB_SGATE_NODE* node = dst_iterm->get_my_node();
    if (!sutil_is_a_add_op(node) || node == previous) continue;
    previous = node;
    unsigned type = 0;
    for (unsigned t : {CDB_OPER_PORT_TYPE_A, CDB_OPER_PORT_TYPE_B}) {
      CDB_SGATE_OPER_PORT_ENTRY* p = port_of(node, t);
      for (unsigned i = 0; !type && i < width_of(p); ++i)
        if (p->get_iterm(i) == dst_iterm) type = t;
    }
    if (!type) return nullptr;  // the carry-in or another port: no bus
    std::vector<CDB_SGATE_ITERM*> dst;
    if (!sutil_get_bus_dst_iterms(node, DB_MAX_INPUT_PORT_TYPE, type, dst)) return nullptr;
    if (sutil_check_bus_connection(src, dst, info, true, adder, node)) {
      if (port) *port = type;
      return node;
    }
  }
  return nullptr;
}

CDB_SGATE_NODE* opt_find_bus_source_adder(CDB_SGATE_NODE* adder, unsigned port, unsigned* src_port,
                                          SUTIL_BUS_INFO* info) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op(dst_sgate)");
  std::vector<CDB_SGATE_ITERM*> dst;
  if (!sutil_get_bus_dst_iterms(adder, DB_MAX_INPUT_PORT_TYPE, port, dst)) return nullptr;
  const CDB_SGATE_NODE* previous = nullptr;
  for (CDB_SGATE_ITERM* iterm : dst) {
    if (!iterm || !iterm->get_source()) continue;  // missing, unconnected or constant
    CDB_SGATE_OTERM* oterm = iterm->get_source();
    OPT_ADD_CHECK(oterm, "oterm");
    CDB_SGATE_NODE* node = oterm->get_my_node();
    if (!sutil_is_a_add_op(node) || node == previous) continue;
    previous = node;
    CDB_SGATE_OPER_PORT_ENTRY* po = port_o(node);
    bool in_o = false;
    for (unsigned i = 0; !in_o && i < width_of(po); ++i) in_o = po->get_oterm(i) == oterm;
    if (!in_o) return nullptr;
    std::vector<CDB_SGATE_OTERM*> src;
    if (!sutil_get_bus_src_oterms(node, DB_MAX_OUTPUT_PORT_TYPE, CDB_OPER_PORT_TYPE_O, src)) return nullptr;
    if (sutil_check_bus_connection(src, dst, info, true, node, adder)) {
      if (src_port) *src_port = CDB_OPER_PORT_TYPE_O;
      return node;
    }
  }
  return nullptr;
}

// A + 1 + (NOT K) + 1 with both bit 0s VCC equals A + (-K) on the upper bits: the bits of NOT K
// from bit 1 up to its first 0 flip (adding the one), and bit 0 becomes GND + GND.
bool opt_subtractor_constant_to_adder(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op(node)");
  if (!rtl_oper_might_be_subtractor(adder) || !cout_is_unused(adder)) return false;
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(adder);
  if (!sutil_op_iport_is_constant(adder, CDB_OPER_PORT_TYPE_B)) {
    if (!sutil_op_iport_is_constant(adder, CDB_OPER_PORT_TYPE_A)) return false;
    sutil_swap_ports(pa, pb, false);
  }
  for (unsigned i = 1; i < pb->get_width(); ++i) {
    CDB_SGATE_ITERM* t = pb->get_iterm(i);
    const bool was_gnd = t->is_gnd();
    t->toggle_inverted();
    if (was_gnd) break;
  }
  pa->get_iterm(0)->set_gnd();
  pb->get_iterm(0)->set_gnd();
  if (opt_gate_has_fanout(adder)) opt_simplify_adder_low_end(adder, netlist);
  return true;
}

bool opt_extend_dest_adder_low_bits(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op(sgate)");
  unsigned xt = 0;
  SUTIL_BUS_INFO info;
  CDB_SGATE_NODE* dst = opt_find_bus_dest_adder(adder, &xt, &info);
  auto wanted = [&] { return dst && bus_demands(info) && info.m_src_offset > 0 && info.m_dst_offset == 0; };
  if (!wanted()) return false;
  bool changed = false;
  if (try_subtractor_constant(dst, netlist)) {
    changed = true;
    // The rewrite may have replaced the destination: look again.
    dst = opt_find_bus_dest_adder(adder, &xt, &info);
    if (!wanted()) return changed;
  }
  if (rtl_oper_might_be_subtractor(dst)) return changed;
  const unsigned yt = xt == CDB_OPER_PORT_TYPE_A ? CDB_OPER_PORT_TYPE_B : CDB_OPER_PORT_TYPE_A;
  if (cfg_is_on("opt_keep_bus_fixing_local", false)) {
    SUTIL_BUS_INFO other;
    if (opt_find_bus_source_adder(dst, yt, nullptr, &other)) return changed;
  }
  // The destination's carry-in would enter below the new low bits.
  if (!cin_is_zero(dst)) return changed;
  const unsigned k = info.m_src_offset;
  const unsigned s = rtl_oper_might_be_subtractor(adder) ? 1 : 0;
  CDB_SGATE_OPER_PORT_ENTRY* so = port_o(adder);
  for (unsigned j = 0; j < k; ++j)
    if (!oterm_at(so, j + s) || !fanouts_outside_cone(so->get_oterm(j + s), dst)) return changed;
  CDB_SGATE_OPER_PORT_ENTRY* px = port_of(dst, xt);
  CDB_SGATE_OPER_PORT_ENTRY* py = port_of(dst, yt);
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(dst);
  sutil_shift_port(px, k);
  sutil_shift_port(py, k);
  sutil_shift_port(po, k);
  CDB_SGATE_ITERM* first_bus_iterm = iterm_at(px, k);
  OPT_ADD_CHECK(first_bus_iterm, "first_bus_iterm");
  const bool inv = first_bus_iterm->is_inverted();
  for (unsigned j = k; j-- > 0;) {
    CDB_SGATE_OTERM* from = so->get_oterm(j + s);
    CDB_SGATE_OTERM* o = new_port_oterm(po, j);
    o->adopt_fanouts(from, inv);
    CDB_SGATE_ITERM* x = new_port_iterm(px, j);
    from->insert_fanout(x);
    x->set_inverted(inv);
    new_port_iterm(py, j)->set_gnd();
  }
  return true;
}

bool opt_extend_source_adder_low_bits(CDB_SGATE_NODE* adder, unsigned port, CDB_SGATE_NETLIST* netlist) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op(dst_sgate)");
  SUTIL_BUS_INFO info;
  CDB_SGATE_NODE* src = opt_find_bus_source_adder(adder, port, nullptr, &info);
  auto wanted = [&] { return src && bus_demands(info) && info.m_src_offset == 0 && info.m_dst_offset > 0; };
  if (!wanted()) return false;
  bool changed = false;
  if (try_subtractor_constant(src, netlist)) {
    changed = true;
    src = opt_find_bus_source_adder(adder, port, nullptr, &info);
    if (!wanted()) return changed;
  }
  if (rtl_oper_might_be_subtractor(src)) return changed;
  if (!cin_is_zero(src)) return changed;
  const unsigned k = info.m_dst_offset;
  const unsigned s = rtl_oper_might_be_subtractor(adder) ? 1 : 0;
  CDB_SGATE_OPER_PORT_ENTRY* pp = port_of(adder, port);
  for (unsigned j = 0; j < k; ++j) {
    CDB_SGATE_ITERM* t = iterm_at(pp, j + s);
    // The source will read what t reads: that must not come from the source itself.
    if (!t || depends_on(t, src)) return changed;
  }
  CDB_SGATE_OPER_PORT_ENTRY* sa = port_a(src);
  CDB_SGATE_OPER_PORT_ENTRY* sb = port_b(src);
  CDB_SGATE_OPER_PORT_ENTRY* so = port_o(src);
  CDB_SGATE_ITERM* first_bus_iterm = iterm_at(pp, k + s);
  OPT_ADD_CHECK(first_bus_iterm, "first_bus_iterm");
  const bool inv = first_bus_iterm->is_inverted();
  sutil_shift_port(sa, k);
  sutil_shift_port(sb, k);
  sutil_shift_port(so, k);
  for (unsigned j = k; j-- > 0;) {
    CDB_SGATE_ITERM* t = pp->get_iterm(j + s);
    CDB_SGATE_ITERM* a = new_port_iterm(sa, j);
    if (t->get_source()) {
      t->get_source()->insert_fanout(a);
      a->set_inverted(t->is_inverted() != inv);
    } else {
      // A tied input reads its constant, an unconnected one GND.
      a->set_constant((t->is_connected() && t->is_vcc()) != inv);
    }
    new_port_iterm(sb, j)->set_gnd();
    CDB_SGATE_OTERM* o = new_port_oterm(so, j);
    t->disconnect_from_source();
    o->insert_fanout(t);
    t->set_inverted(inv);
  }
  return true;
}

// S's top sum bit m is its carry (A[m] = B[m] = GND) and the next operand reads it inverted on
// every bit from m up. Extending one complemented operand with ones and the other with zeros makes
// S's sum bits from m up equal that inverted carry, so the copies become plain bus bits.
bool opt_widen_adder_for_inverted_carry_bus(CDB_SGATE_NODE* adder) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op(sgate)");
  unsigned xt = 0;
  SUTIL_BUS_INFO info;
  CDB_SGATE_NODE* dst = opt_find_bus_dest_adder(adder, &xt, &info);
  if (!dst || !bus_demands(info) || info.m_src_offset != 0 || info.m_dst_offset != 0) return false;
  // Equal widths keep the signedness out of it; a used carry-out would change.
  if (!is_regular(adder) || !cout_is_unused(adder)) return false;
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(adder);
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(adder);
  const unsigned m = width_of(po) - 1;
  CDB_SGATE_OPER_PORT_ENTRY* px = port_of(dst, xt);
  const unsigned w = width_of(px);
  if (w <= m || !pa->get_iterm(m)->is_gnd() || !pb->get_iterm(m)->is_gnd()) return false;
  CDB_SGATE_OTERM* carry = po->get_oterm(m);
  if (!carry || carry->is_inverted()) return false;
  for (unsigned i = m; i < w; ++i) {
    CDB_SGATE_ITERM* t = px->get_iterm(i);
    if (!t || t->get_source() != carry || !t->is_inverted()) return false;
  }
  auto all_inverted = [&](CDB_SGATE_OPER_PORT_ENTRY* p) {
    for (unsigned i = 0; i < m; ++i)
      if (!p->get_iterm(i)->is_inverted()) return false;
    return true;
  };
  CDB_SGATE_OPER_PORT_ENTRY* ones = all_inverted(pa) ? pa : (all_inverted(pb) ? pb : nullptr);
  if (!ones) return false;
  CDB_SGATE_OPER_PORT_ENTRY* zeros = ones == pa ? pb : pa;
  // Other readers of the top bit keep seeing the carry.
  for (CDB_SGATE_ITERM* f : carry->get_fanout_vector()) {
    bool in_bus = false;
    for (unsigned i = m; i < w && !in_bus; ++i) in_bus = px->get_iterm(i) == f;
    if (!in_bus) f->toggle_inverted();
  }
  ones->get_iterm(m)->set_vcc();
  for (unsigned j = m + 1; j < w; ++j) {
    new_port_iterm(ones, j)->set_vcc();
    new_port_iterm(zeros, j)->set_gnd();
  }
  px->get_iterm(m)->set_inverted(false);
  for (unsigned j = m + 1; j < w; ++j) {
    CDB_SGATE_OTERM* o = new_port_oterm(po, j);
    CDB_SGATE_ITERM* t = px->get_iterm(j);
    t->disconnect_from_source();
    o->insert_fanout(t);
  }
  return true;
}

bool RTL_ADDER::improve_adder_buses(CDB_SGATE_NETLIST* netlist) {
  static const bool carry_bus_repair = cfg_is_on("opt_enable_80252_bus_repair", true);
  SUTIL_SORT sort(m_facade, false);
  std::vector<CDB_SGATE_NODE*> order;
  sort.get_topological_order(netlist, order);
  bool changed = false;
  auto live_adder = [](CDB_SGATE_NODE* n) { return sutil_is_a_add_op(n) && n->has_fanout(); };
  for (CDB_SGATE_NODE* n : order)
    if (live_adder(n)) changed = opt_extend_dest_adder_low_bits(n, netlist) || changed;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (!live_adder(*it)) continue;
    changed = opt_extend_source_adder_low_bits(*it, CDB_OPER_PORT_TYPE_A, netlist) || changed;
    if (live_adder(*it)) changed = opt_extend_source_adder_low_bits(*it, CDB_OPER_PORT_TYPE_B, netlist) || changed;
  }
  if (carry_bus_repair)
    for (auto it = order.rbegin(); it != order.rend(); ++it)
      if (live_adder(*it)) changed = opt_widen_adder_for_inverted_carry_bus(*it) || changed;
  return changed;
}
