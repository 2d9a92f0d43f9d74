// Adders that feed adders: cascade alignment and constant folding across a pair, A+B+c pairs,
// chain rotation, carry splicing, muxed increments, constant pushing down chains, and the
// special-adder pass that repeats the rewrites of this family until nothing changes.
#include <climits>
#include <vector>

#include "cfg_ini.h"
#include "opt_op_add_int.h"
#include "sutil_ops.h"

using namespace opt_add;

// ---------------------------------------------------------------------------------------------
// Cascaded adders
// ---------------------------------------------------------------------------------------------

namespace {

// The destination's operand port P[i] reads the source's O[j].
bool fed(CDB_SGATE_OPER_PORT_ENTRY* p, unsigned i, CDB_SGATE_OPER_PORT_ENTRY* so, unsigned j) {
  return is_fed_by(iterm_at(p, i), oterm_at(so, j));
}

// One more top position of a regular adder: new A and B bits (unconnected) and a new sum bit.
void grow_adder_top(CDB_SGATE_NODE* adder, CDB_SGATE_ITERM** a, CDB_SGATE_ITERM** b, CDB_SGATE_OTERM** o) {
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  const unsigned w = pa->get_width();
  *a = new_port_iterm(pa, w);
  *b = new_port_iterm(port_b(adder), w);
  *o = new_port_oterm(port_o(adder), w);
}

// A source adder that the cascade rules may rewrite: regular, not the destination, and with an
// unused carry-out (the rules change the carry out of the top position).
bool usable_source(CDB_SGATE_NODE* src, CDB_SGATE_NODE* dst) {
  return src != dst && is_regular(src) && cout_is_unused(src);
}

}  // namespace

bool opt_move_sign_inversion_into_constant(CDB_SGATE_NODE* dst_adder) {
  OPT_ADD_CHECK(sutil_is_a_add_op(dst_adder), "sutil_is_a_add_op (dst_adder)");
  const unsigned dst_width = width_of(port_a(dst_adder));
  // Operand ports of different widths are not aligned by these rules.
  if (width_of(port_b(dst_adder)) != dst_width || dst_width < 4) return false;
  bool changed = false;
  for (int side = 0; side < 2; ++side) {
    CDB_SGATE_OPER_PORT_ENTRY* p = side == 0 ? port_a(dst_adder) : port_b(dst_adder);
    CDB_SGATE_ITERM* t = p->get_iterm(dst_width - 1);
    CDB_SGATE_ITERM* u = p->get_iterm(dst_width - 2);
    if (!t->get_source() || !u->get_source() || !t->is_inverted() || u->is_inverted()) continue;
    CDB_SGATE_NODE* src = t->get_source()->get_my_node();
    if (src != u->get_source()->get_my_node() || !t->get_source()->has_fanout_exactly(1) || !sutil_is_a_add_op(src))
      continue;
    if (!usable_source(src, dst_adder)) continue;
    CDB_SGATE_OPER_PORT_ENTRY* so = port_o(src);
    const unsigned src_width = so->get_width();
    if (src_width < 4 || t->get_source() != so->get_oterm(src_width - 1) || u->get_source() != so->get_oterm(src_width - 2))
      continue;
    CDB_SGATE_ITERM* top_a = port_a(src)->get_iterm(src_width - 1);
    CDB_SGATE_ITERM* k = top_a->is_vcc_or_gnd() ? top_a : port_b(src)->get_iterm(src_width - 1);
    if (!k->is_vcc_or_gnd()) continue;
    k->toggle_inverted();
    t->toggle_inverted();
    changed = true;
  }
  return changed;
}

int opt_merge_cascaded_adders(CDB_SGATE_NODE* dst_adder) {
  OPT_ADD_CHECK(sutil_is_a_add_op(dst_adder), "sutil_is_a_add_op (dst_adder)");
  bool changed = opt_move_sign_inversion_into_constant(dst_adder);
  bool again = true;
  while (again) {
    again = false;
    CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(dst_adder);
    CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(dst_adder);
    const unsigned wd = width_of(pa);
    if (width_of(pb) != wd || wd < 4) break;
    for (int side = 0; side < 2; ++side) {
      CDB_SGATE_OPER_PORT_ENTRY* p = side == 0 ? pa : pb;
      CDB_SGATE_OPER_PORT_ENTRY* q = side == 0 ? pb : pa;
      CDB_SGATE_ITERM* probe = p->get_iterm(0);
      if (!(cdb_is_connected(probe) && probe->get_source() && sutil_is_a_add_op(driver_node(probe))))
        probe = p->get_iterm(1);
      if (!cdb_is_connected(probe) || !probe->get_source() || !sutil_is_a_add_op(driver_node(probe))) continue;
      CDB_SGATE_NODE* src = driver_node(probe);
      if (!usable_source(src, dst_adder)) continue;
      CDB_SGATE_OPER_PORT_ENTRY* sa = port_a(src);
      CDB_SGATE_OPER_PORT_ENTRY* sb = port_b(src);
      CDB_SGATE_OPER_PORT_ENTRY* so = port_o(src);
      const unsigned ws = so->get_width();
      bool applied = false;
      auto all_fed = [&](unsigned from_p, unsigned from_s, unsigned count) {
        for (unsigned i = 0; i < count; ++i)
          if (!fed(p, from_p + i, so, from_s + i)) return false;
        return true;
      };
      if (ws + 1 == wd && sa->get_iterm(ws - 1)->is_gnd() && sb->get_iterm(ws - 1)->is_gnd()) {
        // Zero extension: S grows by a top position adding GND and GND, whose sum (S's carry,
        // always 0 here) drives D's top bit, which was GND.
        CDB_SGATE_ITERM* top = p->get_iterm(wd - 1);
        if (top->is_gnd() && all_fed(0, 0, ws)) {
          CDB_SGATE_ITERM *na, *nb;
          CDB_SGATE_OTERM* no;
          grow_adder_top(src, &na, &nb, &no);
          na->set_gnd();
          nb->set_gnd();
          OPT_ADD_CHECK(top->is_gnd(), "iterm->is_gnd()");
          no->insert_fanout(top);
          applied = true;
        }
      } else if (ws == wd + 1 && sa->get_iterm(0)->is_vcc() && sb->get_iterm(0)->is_vcc()) {
        // D holds S's +1: D takes a new bit 0 reading S's unused sum bit 0.
        if (!has_fanout(so->get_oterm(0)) && all_fed(0, 1, ws - 1)) {
          CDB_SGATE_ITERM* cin = opt_fetch_or_create_cin_iterm(dst_adder);
          OPT_ADD_CHECK(cdb_is_connected(cin), "cdb_is_connected(iterm)");
          OPT_ADD_CHECK(cin->is_gnd(), "iterm->is_gnd()");
          cin->set_vcc();
          opt_absorb_adder_cin(dst_adder);
          CDB_SGATE_ITERM* p0 = p->get_iterm(0);
          CDB_SGATE_ITERM* q0 = q->get_iterm(0);
          OPT_ADD_CHECK(p0->is_vcc(), "iterm->is_vcc()");
          OPT_ADD_CHECK(q0->is_vcc(), "iterm->is_vcc()");
          p0->disconnect_from_source();
          so->get_oterm(0)->insert_fanout(p0);
          q0->set_gnd();
          applied = true;
        }
      } else if (ws + 1 == wd && cdb_is_connected(p->get_iterm(0)) && q->get_iterm(0)->is_vcc()) {
        // S shifted up by one with a +1 in Q: the +1 moves into S's new bit 0.
        if (all_fed(1, 0, ws)) {
          sutil_swap_iterm_connections(p->get_iterm(0), q->get_iterm(0));
          CDB_SGATE_ITERM* cin = opt_fetch_or_create_cin_iterm(src);
          OPT_ADD_CHECK(cdb_is_connected(cin), "cdb_is_connected(iterm)");
          OPT_ADD_CHECK(cin->is_gnd(), "iterm->is_gnd()");
          cin->set_vcc();
          opt_absorb_adder_cin(src);
          CDB_SGATE_ITERM* sb0 = sb->get_iterm(0);
          OPT_ADD_CHECK(sb0->is_vcc(), "iterm->is_vcc()");
          sb0->set_gnd();
          CDB_SGATE_OTERM* so0 = so->get_oterm(0);
          OPT_ADD_CHECK(so0 && !so0->has_fanout(), "oterm && !oterm->has_fanout()");
          CDB_SGATE_ITERM* p0 = p->get_iterm(0);
          OPT_ADD_CHECK(p0->is_vcc(), "iterm->is_vcc()");
          p0->disconnect_from_source();
          so0->insert_fanout(p0);
          applied = true;
        }
      } else if (ws == wd) {
        // Both hold a +1: S takes the +1 as its carry-in; the repeated loop then finds the rule
        // "D holds S's +1".
        CDB_SGATE_ITERM* p0 = p->get_iterm(0);
        if (p0->is_vcc() && q->get_iterm(0)->is_vcc() && sa->get_iterm(0)->is_vcc() && sb->get_iterm(0)->is_vcc() &&
            !has_fanout(so->get_oterm(0)) && all_fed(1, 1, ws - 1)) {
          CDB_SGATE_ITERM* cin = opt_fetch_or_create_cin_iterm(src);
          OPT_ADD_CHECK(cdb_is_connected(cin) && cin->is_gnd(), "cdb_is_connected (iterm)");
          cin->set_vcc();
          opt_absorb_adder_cin(src);
          CDB_SGATE_OTERM* so1 = so->get_oterm(1);
          OPT_ADD_CHECK(so1 && !so1->has_fanout(), "oterm && !oterm->has_fanout()");
          OPT_ADD_CHECK(cdb_is_connected(p0) && p0->is_vcc(), "cdb_is_connected(iterm) && iterm->is_vcc()");
          so1->insert_fanout(p0);
          again = true;
          applied = true;
        }
      }
      // Sign extension, with the width S had before the rules above.
      bool extended = false;
      if (ws + 1 == wd && ws >= 3 && width_of(so) == ws) {
        CDB_SGATE_ITERM* a1 = sa->get_iterm(ws - 1);
        CDB_SGATE_ITERM* a2 = sa->get_iterm(ws - 2);
        CDB_SGATE_ITERM* b1 = sb->get_iterm(ws - 1);
        CDB_SGATE_ITERM* b2 = sb->get_iterm(ws - 2);
        if (cdb_is_connected(a1) && cdb_is_connected(a2) && cdb_is_connected(b1) && cdb_is_connected(b2) &&
            sutil_same_source(a1, a2) && sutil_same_source(b1, b2) && all_fed(0, 0, ws) && fed(p, ws, so, ws - 1)) {
          CDB_SGATE_ITERM *na, *nb;
          CDB_SGATE_OTERM* no;
          grow_adder_top(src, &na, &nb, &no);
          sutil_copy_fanin(a1, na);
          sutil_copy_fanin(b1, nb);
          CDB_SGATE_ITERM* top = p->get_iterm(wd - 1);
          top->disconnect_from_source();
          no->insert_fanout(top);
          extended = true;
        }
      }
      if (applied || extended) {
        changed = true;
        break;
      }
    }
  }
  return changed ? 1 : 0;
}

unsigned opt_count_constant_iterms(const CDB_SGATE_OPER_PORT_ENTRY* port) {
  unsigned count = 0;
  for (unsigned i = 0; i < width_of(port); ++i) {
    const CDB_SGATE_ITERM* t = port->get_iterm(i);
    OPT_ADD_CHECK(cdb_is_connected(t), "cdb_is_connected (iterm)");
    if (t->is_vcc_or_gnd()) ++count;
  }
  return count;
}

unsigned opt_first_live_iterm_index(const CDB_SGATE_OPER_PORT_ENTRY* port) {
  for (unsigned i = 0; i < width_of(port); ++i) {
    const CDB_SGATE_ITERM* t = port->get_iterm(i);
    OPT_ADD_CHECK(cdb_is_connected(t), "cdb_is_connected (iterm)");
    if (t->get_source()) return i;
  }
  MSG_INTERNAL_ERROR::report("All bits in the port are constant", "OPT", __FILE__, __LINE__);
}

void opt_add_power_of_two_to_constant_port(CDB_SGATE_OPER_PORT_ENTRY* port, unsigned k) {
  OPT_ADD_CHECK(sutil_port_is_constant(port), "sutil_op_iport_is_constant (port)");
  const unsigned width = width_of(port);
  OPT_ADD_CHECK(width > 0, "width > 0");
  for (unsigned j = k; j < width; ++j) {
    CDB_SGATE_ITERM* t = port->get_iterm(j);
    t->toggle_inverted();
    if (!t->is_gnd()) break;
  }
}

// The three ports add up to one sum modulo 2^width; constants move into one of them.
bool opt_gather_constants_of_three_ports(CDB_SGATE_OPER_PORT_ENTRY* port_a, CDB_SGATE_OPER_PORT_ENTRY* port_b,
                                         CDB_SGATE_OPER_PORT_ENTRY* port_c) {
  const unsigned width = width_of(port_a);
  OPT_ADD_CHECK(width == width_of(port_b), "width == port_b->get_width()");
  OPT_ADD_CHECK(width == width_of(port_c), "width == port_c->get_width()");
  bool changed = false;
  CDB_SGATE_OPER_PORT_ENTRY* k = port_a;
  CDB_SGATE_OPER_PORT_ENTRY* u = port_b;
  CDB_SGATE_OPER_PORT_ENTRY* v = port_c;
  if (opt_count_constant_iterms(port_b) > opt_count_constant_iterms(k)) {
    k = port_b;
    u = port_a;
  }
  if (opt_count_constant_iterms(port_c) > opt_count_constant_iterms(k)) {
    v = k;
    k = port_c;
  }
  if (width > 0 && opt_count_constant_iterms(k) == width - 1) {
    const unsigned i = opt_first_live_iterm_index(k);
    CDB_SGATE_ITERM* x = k->get_iterm(i);
    CDB_SGATE_ITERM* y = u->get_iterm(i);
    CDB_SGATE_ITERM* z = v->get_iterm(i);
    if (y->is_vcc_or_gnd()) {
      sutil_swap_iterm_connections(x, y);
      changed = true;
    } else if (z->is_vcc_or_gnd()) {
      sutil_swap_iterm_connections(x, z);
      changed = true;
    } else if (i > 0) {
      CDB_SGATE_ITERM* y1 = u->get_iterm(i - 1);
      CDB_SGATE_ITERM* z1 = v->get_iterm(i - 1);
      if ((y1->is_gnd() && z1->is_gnd()) || (y1->is_vcc() && z1->is_vcc())) {
        // x * 2^i is x * 2^(i-1) twice, and 2^(i-1) twice is 2^i.
        sutil_copy_fanin(x, y1);
        sutil_swap_iterm_connections(x, z1);
        changed = true;
      }
    }
  }
  if (opt_count_constant_iterms(k) != width) return changed;
  for (CDB_SGATE_OPER_PORT_ENTRY* other : {u, v}) {
    for (unsigned i = 0; i < width; ++i) {
      if (sutil_port_is_all_gnds(k)) break;
      CDB_SGATE_ITERM* t = other->get_iterm(i);
      if (!t->is_vcc()) continue;
      opt_add_power_of_two_to_constant_port(k, i);
      t->set_gnd();
      changed = true;
    }
  }
  return changed;
}

bool opt_fold_constants_across_adder_pair(CDB_SGATE_NODE* dst_adder) {
  OPT_ADD_CHECK(sutil_is_a_add_op(dst_adder), "sutil_is_a_add_op (dst_adder)");
  CDB_SGATE_ITERM* cin_iterm = sutil_fetch_cin_iterm(dst_adder);
  OPT_ADD_CHECK(!cdb_is_connected(cin_iterm) || cin_iterm->is_gnd(), "!cdb_is_connected(cin_iterm) || cin_iterm->is_gnd()");
  OPT_ADD_CHECK(cout_is_unused(dst_adder), "!cout_oterm || !cout_oterm->has_fanout()");
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(dst_adder);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(dst_adder);
  const unsigned dst_width = width_of(pa);
  // Operand ports of different widths, a sum bit above them (it reads how the sum splits into
  // carries) or extended signed operands are left alone.
  if (width_of(pb) != dst_width || width_of(port_o(dst_adder)) > dst_width || sign_matters(dst_adder)) return false;
  if (dst_width < 4) return false;
  bool changed = false;
  for (int side = 0; side < 2; ++side) {
    CDB_SGATE_OPER_PORT_ENTRY* p = side == 0 ? pa : pb;
    CDB_SGATE_OPER_PORT_ENTRY* q = side == 0 ? pb : pa;
    CDB_SGATE_ITERM* p0 = p->get_iterm(0);
    if (!cdb_is_connected(p0) || !sutil_is_a_add_op(driver_node(p0))) continue;
    CDB_SGATE_NODE* src = driver_node(p0);
    if (src == dst_adder) continue;
    CDB_SGATE_ITERM* src_cin = sutil_fetch_cin_iterm(src);
    OPT_ADD_CHECK(!cdb_is_connected(src_cin) || src_cin->is_gnd(), "!cdb_is_connected(cin_iterm) || cin_iterm->is_gnd()");
    OPT_ADD_CHECK(cout_is_unused(src), "!cout_oterm || !cout_oterm->has_fanout()");
    if (!is_regular(src)) continue;
    CDB_SGATE_OPER_PORT_ENTRY* so = port_o(src);
    const unsigned ws = so->get_width();
    if (ws != dst_width) continue;
    bool all = true;
    for (unsigned i = 0; i < ws && all; ++i) all = fed(p, i, so, i) && so->get_oterm(i)->has_fanout_exactly(1);
    if (!all) continue;
    changed = opt_gather_constants_of_three_ports(port_a(src), port_b(src), q) || changed;
  }
  return changed;
}

// ---------------------------------------------------------------------------------------------
// Adder pairs, chain rotation and carry splicing
// ---------------------------------------------------------------------------------------------

bool opt_find_adder_pair_cin(CDB_SGATE_NODE* adder, CDB_SGATE_OPER_PORT_ENTRY** ret_port_o, CDB_SGATE_ITERM** ret_cin_iterm) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  CDB_SGATE_ITERM* cin_iterm = sutil_fetch_cin_iterm(adder);
  OPT_ADD_CHECK(!cdb_is_connected(cin_iterm) || cin_iterm->is_gnd(), "!cdb_is_connected(cin_iterm) || cin_iterm->is_gnd()");
  OPT_ADD_CHECK(cout_is_unused(adder), "!cout_oterm || !cout_oterm->has_fanout()");
  OPT_ADD_CHECK(ret_port_o && ret_cin_iterm, "ret_port_o && ret_cin_iterm");
  *ret_port_o = nullptr;
  *ret_cin_iterm = nullptr;
  if (!is_regular(adder)) return false;
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(adder);
  const unsigned w = po->get_width();
  if (sutil_count_real_port_iterms(port_a(adder)) + sutil_count_real_port_iterms(port_b(adder)) < w) return false;
  CDB_SGATE_NODE* second = nullptr;
  for (unsigned i = 0; i < w; ++i) {
    CDB_SGATE_OTERM* o = po->get_oterm(i);
    if (!o || !o->has_fanout_exactly(1)) return false;
    CDB_SGATE_NODE* n = o->first_fanout()->get_my_node();
    if (!sutil_is_a_add_op(n) || (second && n != second)) return false;
    second = n;
  }
  if (second == adder) return false;
  // The second adder reads only the sum bits and the one extra bit: a wider output of its own
  // would see the carry the first adder drops, and extended signed operands read differently.
  if (width_of(port_o(second)) > w || sign_matters(second)) return false;
  CDB_SGATE_ITERM* bit = nullptr;
  for (int side = 0; side < 2 && !bit; ++side) {
    CDB_SGATE_OPER_PORT_ENTRY* fed_port = side == 0 ? port_a(second) : port_b(second);
    CDB_SGATE_OPER_PORT_ENTRY* other = side == 0 ? port_b(second) : port_a(second);
    if (width_of(other) == 0 || !opt_iport_fed_by_oport(fed_port, po, true)) continue;
    bool as_is = true;
    for (unsigned i = 0; i < w && as_is; ++i) as_is = !po->get_oterm(i)->is_inverted();
    if (as_is) bit = opt_get_zero_extended_bit(other);
  }
  if (!bit) return false;
  *ret_port_o = port_o(second);
  *ret_cin_iterm = bit;
  return true;
}

// A + B whose whole sum enters a second adder that adds one more bit c: the first adder takes c
// as its carry-in (then absorbed as a new low bit) and the second is left adding zero.
bool RTL_OPERATOR::absorb_adder_pair_cin(CDB_SGATE_NODE* adder) {
  if (!sutil_op_has_some_fanout(adder)) return false;
  // An adder that has a carry-in of its own, or whose carry-out is read, takes no other carry-in;
  // the special-adder pass offers every adder.
  if (!cin_is_zero(adder) || !cout_is_unused(adder)) return false;
  CDB_SGATE_OPER_PORT_ENTRY* second_o = nullptr;
  CDB_SGATE_ITERM* bit = nullptr;
  if (!opt_find_adder_pair_cin(adder, &second_o, &bit)) return false;
  if (m_verbose) opt_debug("Recognized adder pair used as A+B+Cin following %s", adder->get_name().c_str());
  CDB_SGATE_ITERM* cin_iterm = opt_fetch_or_create_cin_iterm(adder);
  OPT_ADD_CHECK(cdb_is_connected(cin_iterm), "cdb_is_connected (cin_iterm)");
  OPT_ADD_CHECK(cin_iterm->is_gnd(), "cin_iterm->is_gnd()");
  sutil_copy_fanin(bit, cin_iterm);
  if (bit->is_gnd()) return false;
  bit->set_gnd();
  opt_absorb_adder_cin(adder);
  return true;
}

// ((P + Q) + Y) + X becomes (P + Q) + (Y + X): the inner adder's output and X swap places.
bool RTL_OPERATOR::rotate_adder_chain_operands(CDB_SGATE_NODE* adder) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  // The total is kept modulo 2^width: no sum bit above the operands, no used carry-out, and no
  // extended signed operands.
  if (width_of(port_o(adder)) > width_of(port_a(adder)) || !cout_is_unused(adder) || sign_matters(adder)) return false;
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(adder);
  CDB_SGATE_NODE* fa = opt_adder_feeding_iport(pa);
  CDB_SGATE_NODE* fb = opt_adder_feeding_iport(pb);
  if ((fa != nullptr) == (fb != nullptr)) return false;
  CDB_SGATE_NODE* f = fa ? fa : fb;
  CDB_SGATE_OPER_PORT_ENTRY* x = fa ? pb : pa;
  if (f == adder || !cout_is_unused(f)) return false;
  CDB_SGATE_NODE* ga = opt_adder_feeding_iport(port_a(f));
  CDB_SGATE_NODE* gb = opt_adder_feeding_iport(port_b(f));
  if ((ga != nullptr) == (gb != nullptr)) return false;
  CDB_SGATE_OPER_PORT_ENTRY* q = ga ? port_a(f) : port_b(f);
  sutil_swap_ports(q, x, m_verbose);
  return true;
}

CDB_SGATE_OTERM* opt_adder_top_carry_oterm(CDB_SGATE_ITERM* iterm) {
  if (!cdb_is_connected(iterm) || !iterm->get_source()) return nullptr;
  CDB_SGATE_OTERM* o = iterm->get_source();
  CDB_SGATE_NODE* src = o->get_my_node();
  // The top position of a regular adder with an unused carry-out; splicing grows it.
  if (!sutil_is_a_add_op(src) || !is_regular(src) || !cout_is_unused(src) || o->is_inverted()) return nullptr;
  const unsigned w = width_of(port_o(src));
  if (o != port_o(src)->get_oterm(w - 1)) return nullptr;
  CDB_SGATE_ITERM* ta = port_a(src)->get_iterm(w - 1);
  CDB_SGATE_ITERM* tb = port_b(src)->get_iterm(w - 1);
  if (!cdb_is_connected(ta) || !ta->is_gnd() || !cdb_is_connected(tb) || !tb->is_gnd()) return nullptr;
  return o;
}

namespace {

// Whether none of the operand bits of t other than the link reads s or anything s drives, so that s
// can take them over without reading its own outputs. Ranks are topological: a signal behind s
// ranks above s. Within one walk of splices the ranks may be stale, but only low for s and for the
// nodes behind it, which keeps the test on the safe side (an unranked signal counts as behind s).
bool operands_independent_of(CDB_SGATE_NODE* t, const CDB_SGATE_ITERM* link, const CDB_SGATE_OTERM* s_out) {
  // Output terminals made since the ranks were set have none; the node's first one has.
  const uint32_t s_rank = s_out->get_my_node()->get_single_oterm()->get_rank(true);
  if (s_rank == UINT_MAX) return false;
  for (CDB_SGATE_OPER_PORT_ENTRY* p : {port_a(t), port_b(t)}) {
    for (unsigned i = 0; i < p->get_width(); ++i) {
      const CDB_SGATE_ITERM* it = p->get_iterm(i);
      if (it == link || !it->get_source()) continue;
      const CDB_SGATE_OTERM* src = it->get_source();
      if (src->get_my_node() == s_out->get_my_node() || src->get_rank(true) > s_rank) return false;
    }
  }
  return true;
}

}  // namespace

// An adder whose top position adds GND and GND (its sum is the carry) and feeds only bit 0 of
// another adder absorbs that adder's positions above its own, unless one of those positions reads
// the first adder's own outputs (it would then read itself). Returns the number of splices.
int opt_splice_cout_cin_adder_links(CDB_SGATE_NETLIST* netlist) {
  int count = 0;
  netlist->prepare_for_use();
  if (sutil_has_operators(netlist, CDB_OPER_ADDITION))
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
      CDB_SGATE_NODE* t = *it++;
      if (!sutil_is_a_add_op(t)) continue;
      CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(t);
      CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(t);
      CDB_SGATE_OPER_PORT_ENTRY* po = port_o(t);
      // Only an adder whose A, B and O are equally wide hands its positions over one for one.
      if (!is_regular(t)) continue;
      CDB_SGATE_ITERM* a0 = pa->get_iterm(0);
      CDB_SGATE_ITERM* b0 = pb->get_iterm(0);
      CDB_SGATE_OTERM* k = opt_adder_top_carry_oterm(a0);
      CDB_SGATE_ITERM* link = a0;
      if (!k || !k->has_fanout_exactly(1) || a0->is_inverted()) {
        k = opt_adder_top_carry_oterm(b0);
        link = b0;
        if (!k || !k->has_fanout_exactly(1) || b0->is_inverted()) continue;
      }
      CDB_SGATE_NODE* s = k->get_my_node();
      if (s == t || !operands_independent_of(t, link, k)) continue;
      CDB_SGATE_ITERM* cin_iterm = sutil_fetch_cin_iterm(t);
      OPT_ADD_CHECK(!cin_iterm || !cdb_is_connected(cin_iterm) || cin_iterm->is_gnd(), "!cin_iterm || cin_iterm->is_gnd()");
      OPT_ADD_CHECK(!link->is_inverted(), "!iterm_a->is_inverted()");
      link->disconnect_from_source();
      link->set_gnd();
      CDB_SGATE_OPER_PORT_ENTRY* top_a = port_a(s);
      CDB_SGATE_OPER_PORT_ENTRY* top_b = port_b(s);
      CDB_SGATE_OPER_PORT_ENTRY* top_o = port_o(s);
      OPT_ADD_CHECK(top_a->get_width() == top_o->get_width(), "top_port_a->get_width() == top_port_o->get_width()");
      OPT_ADD_CHECK(pa->get_width() == po->get_width(), "port_a->get_width() == port_o->get_width()");
      unsigned p = top_o->get_width() - 1;
      for (unsigned j = 0; j < po->get_width(); ++j, ++p) {
        if (j > 0) {
          new_port_iterm(top_a, p);
          new_port_iterm(top_b, p);
          new_port_oterm(top_o, p);
        }
        CDB_SGATE_ITERM* iterm_a = pa->get_iterm(j);
        CDB_SGATE_ITERM* iterm_b = pb->get_iterm(j);
        OPT_ADD_CHECK(cdb_is_connected(iterm_a), "cdb_is_connected (iterm_a)");
        OPT_ADD_CHECK(cdb_is_connected(iterm_b), "cdb_is_connected (iterm_b)");
        sutil_copy_fanin(iterm_a, top_a->get_iterm(p));
        sutil_copy_fanin(iterm_b, top_b->get_iterm(p));
        CDB_SGATE_OTERM* oterm = po->get_oterm(j);
        OPT_ADD_CHECK(oterm, "oterm");
        CDB_SGATE_OTERM* top_oterm = top_o->get_oterm(p);
        OPT_ADD_CHECK(!top_oterm->has_fanout(), "!top_oterm->has_fanout()");
        if (oterm->has_fanout()) move_fanouts(top_oterm, oterm);
        iterm_a->disconnect_from_source();
        iterm_a->set_gnd();
        iterm_b->disconnect_from_source();
        iterm_b->set_gnd();
      }
      ++count;
    }
  if (count >= 1) opt_debug("Spliced %d MSB COUT -> LSB CIN adder links", count);
  return count;
}

// ---------------------------------------------------------------------------------------------
// Muxed increments and constants down adder chains
// ---------------------------------------------------------------------------------------------

bool opt_oport_muxed_against_iport(CDB_SGATE_OPER_PORT_ENTRY* port_x, CDB_SGATE_OPER_PORT_ENTRY* port_o,
                                   bool adder_on_data0) {
  for (unsigned i = 0; i < width_of(port_o); ++i) {
    CDB_SGATE_OTERM* o = port_o->get_oterm(i);
    if (!has_fanout(o)) continue;
    if (o->has_fanout_greater_than(1))
      MSG_INTERNAL_ERROR::report("The output port has multi fanout.  Should be single to a MUX", "OPT", __FILE__,
                                 __LINE__);
    CDB_SGATE_ITERM* f = o->first_fanout();
    CDB_SGATE_NODE* mux = f->get_my_node();
    OPT_ADD_CHECK(sutil_is_a_mux(mux), "sutil_is_a_mux (mux)");
    const unsigned want = adder_on_data0 ? CDB_MUX_D0 : CDB_MUX_D1;
    if (f->get_port_index() != want || f->is_inverted() || o->is_inverted()) return false;
    if (!sutil_same_source(opt_get_other_mux_data_iterm(f), iterm_at(port_x, i))) return false;
  }
  return true;
}

namespace {

bool select_is_register(const CDB_SGATE_ITERM* sel) {
  CDB_SGATE_NODE* drv = driver_node(sel);
  if (!drv) return false;
  if (drv->get_sgate_type() == CDB_SGATE_DFF_ENUM) return true;
  if (!drv->is_wysiwyg()) return false;
  CDB_SGATE_WYSIWYG* cell = drv->cast_to_wysiwyg();
  return cell && (cell->is_lcell_ff() || cell->is_ff());
}

// The +1 adder (with a 0 carry-in) whose MUX bus takes this bus's MUX outputs bit for bit.
bool feeds_muxed_increment(CDB_SGATE_NODE* next, const std::vector<CDB_SGATE_NODE*>& muxes) {
  if (!sutil_is_a_add_op(next) || !cin_is_zero(next) || !opt_adder_adds_one(next)) return false;
  std::vector<CDB_SGATE_NODE*> next_muxes;
  bool multi = false, non_mux = false;
  opt_collect_muxes_fed_by_oport(port_o(next), &next_muxes, nullptr, &multi, &non_mux);
  if (multi || non_mux || next_muxes.size() != muxes.size()) return false;
  CDB_SGATE_ITERM* first_sel = next_muxes.front()->get_input_term(CDB_MUX_SEL);
  for (unsigned i = 0; i < next_muxes.size(); ++i) {
    CDB_SGATE_ITERM* sel = next_muxes[i]->get_input_term(CDB_MUX_SEL);
    if (!sutil_same_source(sel, first_sel) && !sutil_opposite_source(sel, first_sel)) return false;
    CDB_SGATE_OTERM* out = muxes[i]->get_output_term(0);
    CDB_SGATE_ITERM* d0 = next_muxes[i]->get_input_term(CDB_MUX_D0);
    CDB_SGATE_ITERM* d1 = next_muxes[i]->get_input_term(CDB_MUX_D1);
    if (d0->get_source() != out && d1->get_source() != out) return false;
  }
  return true;
}

}  // namespace

// A bus of 2:1 MUXes choosing between X and X + 1 becomes the adder X + select, and every MUX
// passes the adder. Ini allow_dff_sel_only (default on) asks for a register select unless
// check_feeding_node (default on) finds the MUX outputs feeding an adder.
bool RTL_OPERATOR::restructure_muxed_increment(CDB_SGATE_NODE* adder) {
  const bool allow_dff_sel_only = cfg_is_on("allow_dff_sel_only", true);
  const bool check_feeding_node = cfg_is_on("check_feeding_node", true);
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  const bool a_const = sutil_op_iport_is_constant(adder, CDB_OPER_PORT_TYPE_A);
  const bool b_const = sutil_op_iport_is_constant(adder, CDB_OPER_PORT_TYPE_B);
  if (a_const == b_const) return false;
  CDB_SGATE_OPER_PORT_ENTRY* x = a_const ? port_b(adder) : port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* one = a_const ? port_a(adder) : port_b(adder);
  // A live carry-in adds to the sum: such an adder is no plain +1. A read carry-out would see
  // X + select instead of X + 1.
  if (!cin_is_zero(adder) || !cout_is_unused(adder) || !opt_adder_adds_one(adder)) return false;
  if (m_verbose) opt_debug("Adder %s implements +1", adder->get_name().c_str());
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(adder);
  std::vector<CDB_SGATE_NODE*> muxes;
  bool multi = false, non_mux = false;
  opt_collect_muxes_fed_by_oport(po, &muxes, nullptr, &multi, &non_mux);
  if (multi || non_mux || muxes.empty()) return false;
  CDB_SGATE_ITERM* ref = muxes.front()->get_input_term(CDB_MUX_SEL);
  if (!cdb_is_connected(ref) || ref->is_vcc_or_gnd()) return false;
  for (CDB_SGATE_NODE* mux : muxes) {
    CDB_SGATE_ITERM* sel = mux->get_input_term(CDB_MUX_SEL);
    if (!sutil_same_source(sel, ref) && !sutil_opposite_source(sel, ref)) return false;
  }
  if (m_verbose) opt_debug("+1 adder %s is bus muxed with something", adder->get_name().c_str());
  for (CDB_SGATE_NODE* mux : muxes)
    if (mux != muxes.front() && sutil_opposite_source(mux->get_input_term(CDB_MUX_SEL), ref)) rtl_flip_mux_sel_polarity(mux);
  if (allow_dff_sel_only && !select_is_register(ref)) {
    bool lifted = false;
    if (check_feeding_node) {
      CDB_SGATE_OTERM* out = muxes.front()->get_output_term(0);
      for (CDB_SGATE_ITERM* f : out->fanouts()) {
        CDB_SGATE_NODE* next = f->get_my_node();
        if (sutil_is_a_add_op(next) && out->has_fanout_exactly(1)) lifted = true;
        else if (feeds_muxed_increment(next, muxes)) lifted = true;
        if (lifted) break;
      }
    }
    if (!lifted) return false;
  }
  bool on_data0 = false;
  if (opt_oport_muxed_against_iport(x, po, false)) on_data0 = false;
  else if (opt_oport_muxed_against_iport(x, po, true)) on_data0 = true;
  else return false;
  CDB_SGATE_ITERM* one_iterm = one->get_iterm(0);
  OPT_ADD_CHECK(cdb_is_connected(one_iterm) && one_iterm->is_vcc(), "cdb_is_connected (one_iterm) && one_iterm->is_vcc()");
  sutil_copy_fanin(ref, one_iterm);
  if (on_data0) one_iterm->toggle_inverted();
  for (CDB_SGATE_NODE* mux : muxes) mux->get_input_term(CDB_MUX_SEL)->set_constant(!on_data0);
  return true;
}

bool RTL_OPERATOR::push_constants_into_feeding_adders(CDB_SGATE_NODE* adder) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  // The total is kept modulo 2^width only: no sum bit above the operands, no used carry-out, no
  // extended signed operands.
  if (width_of(port_o(adder)) > width_of(port_a(adder)) || !cout_is_unused(adder) || sign_matters(adder)) return false;
  bool changed = false;
  for (int side = 0; side < 2; ++side) {
    CDB_SGATE_OPER_PORT_ENTRY* p = side == 0 ? port_a(adder) : port_b(adder);
    CDB_SGATE_OPER_PORT_ENTRY* q = side == 0 ? port_b(adder) : port_a(adder);
    CDB_SGATE_NODE* u = opt_adder_feeding_iport(p);
    if (!u || u == adder || !cout_is_unused(u)) continue;
    const bool ua = sutil_op_iport_is_constant(u, CDB_OPER_PORT_TYPE_A);
    const bool ub = sutil_op_iport_is_constant(u, CDB_OPER_PORT_TYPE_B);
    if (ua == ub) continue;
    CDB_SGATE_OPER_PORT_ENTRY* u_const = ua ? port_a(u) : port_b(u);
    CDB_SGATE_OPER_PORT_ENTRY* u_live = ua ? port_b(u) : port_a(u);
    sutil_swap_ports(q, sutil_port_is_constant(q) ? u_live : u_const, m_verbose);
    changed = true;
  }
  return changed;
}

int RTL_OPERATOR::push_constants_through_adder_chains(CDB_SGATE_NETLIST* netlist) {
  std::vector<CDB_SGATE_NODE*> adders;
  if (sutil_has_operators(netlist, CDB_OPER_ADDITION))
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
      CDB_SGATE_NODE* node = *it++;
      if (sutil_is_a_add_op(node)) adders.push_back(node);
    }
  bool changed = false;
  for (int iteration = 0; iteration < 1000; ++iteration) {
    bool any = false;
    for (CDB_SGATE_NODE* adder : adders) any = push_constants_into_feeding_adders(adder) || any;
    if (!any) break;
    changed = true;
  }
  return changed ? 1 : 0;
}

// Repeats, over the whole netlist, the muxed-increment rewrite, A+B+c pair absorption and chain
// rotation on adders and the twin merge on ADDSUBs, sweeping after each iteration that changed
// something and pulling fanout off bounded adders after every iteration, until one iteration
// changes nothing.
bool RTL_OPERATOR::convert_special_adders(CDB_SGATE_NETLIST* netlist) {
  int total = 0;
  for (;;) {
    int count = 0;
    if (sutil_has_operators(netlist, CDB_OPER_ADDITION, CDB_OPER_ADDSUB))
      for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
        CDB_SGATE_NODE* node = *it++;
        if (sutil_is_a_add_op(node)) {
          if (restructure_muxed_increment(node) || absorb_adder_pair_cin(node) || rotate_adder_chain_operands(node)) ++count;
        } else if (sutil_is_a_addsub_op(node)) {
          if (merge_addsub_twins(node, netlist)) ++count;
        }
      }
    if (count > 0) {
      netlist->prepare_for_use();
      netlist->sweep();
    }
    pull_fanout_off_bounded_adders(netlist);
    total += count;
    if (count == 0) break;
  }
  opt_debug("Converted %d special adders to alternate wiring", total);
  return total > 0;
}
