// Per-adder simplification: the fixed sequence of local rules that remove dead operand bits, tie
// constant or copied sum bits to their sources, lower adders that are wiring or plain logic and
// rewire operand bits; the ADDSUB rule beside it; and the low-end rules with window trimming.
#include <algorithm>
#include <vector>

#include "opt_op_add_int.h"

using namespace opt_add;

// ---------------------------------------------------------------------------------------------
// The rule sequence
// ---------------------------------------------------------------------------------------------

// One adder through the rules, in this order: carry-in absorption, invisible operand bits,
// constant and pass-through sum bits, equal high ends, +0, short carry chains and adders of at
// most one real input (lowered to logic), carry-only positions, the low end and window, A+B-B,
// and the grouping of operand bits by source. True when a rule changed or replaced the adder.
int RTL_OPERATOR::simplify_adder(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  opt_absorb_adder_cin(adder);
  if (!opt_gate_has_fanout(adder)) return 0;
  bool changed = ground_invisible_adder_iterms(adder);
  changed = opt_fold_constant_adder_outputs(adder) || changed;
  if (!opt_gate_has_fanout(adder)) return changed ? 1 : 0;
  changed = share_equal_high_end_sums(adder) || changed;
  if (opt_adder_adds_zero(adder)) {
    if (m_verbose) opt_debug("Adder %s implements plus zero", adder->get_name().c_str());
    convert_adder_to_logic(adder, netlist);
    return 1;
  }
  const int chain = opt_adder_max_real_chain_len(adder);
  if (chain < 2) {
    if (m_verbose) opt_debug("Adder %s only has %d max_real_chain_len", adder->get_name().c_str(), chain);
    convert_adder_to_logic(adder, netlist);
    return 1;
  }
  if (sutil_count_real_op_inputs(adder, 2) <= 1) {
    convert_adder_to_logic(adder, netlist);
    return 1;
  }
  changed = opt_drop_carry_only_adder_bits(adder) || changed;
  if (opt_simplify_adder_low_end(adder, netlist)) return 1;
  changed = remove_add_then_subtract(adder) || changed;
  opt_group_adder_bits_by_source(adder);
  return changed ? 1 : 0;
}

// Operand bits above the highest used sum bit cannot be seen (carries only travel upward): they
// are tied to GND. First the narrower operand is extended to the other's width the way the
// adder reads it (GND, or copies of its top bit when the adder is signed).
bool RTL_OPERATOR::ground_invisible_adder_iterms(CDB_SGATE_NODE* adder) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  OPT_ADD_CHECK(cout_is_unused(adder), "!cout_oterm || !cout_oterm->has_fanout()");
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(adder);
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(adder);
  const bool sgn = is_signed_op(adder);
  const unsigned wa = width_of(pa), wb = width_of(pb);
  CDB_SGATE_OPER_PORT_ENTRY* narrow = wb < wa ? pb : pa;
  const unsigned from = std::min(wa, wb), to = std::max(wa, wb);
  for (unsigned i = from; i < to; ++i) {
    CDB_SGATE_ITERM* t = new_port_iterm(narrow, i);
    if (sgn && from > 0) sutil_copy_fanin(narrow->get_iterm(from - 1), t);
    else t->set_gnd();
  }
  OPT_ADD_CHECK(width_of(pa) == width_of(pb), "wa == wb");
  const unsigned wo = width_of(po);
  OPT_ADD_CHECK(wo > 0, "wo > 0");
  int hi = -1;
  for (unsigned i = wo; i-- > 0;) {
    if (has_fanout(po->get_oterm(i))) {
      hi = static_cast<int>(i);
      break;
    }
  }
  if (hi < 0) MSG_INTERNAL_ERROR::report("Fanout free adder should have been swept already", "OPT", __FILE__, __LINE__);
  int count = 0;
  for (CDB_SGATE_OPER_PORT_ENTRY* p : {pa, pb}) {
    for (unsigned i = static_cast<unsigned>(hi) + 1; i < p->get_width(); ++i) {
      CDB_SGATE_ITERM* t = p->get_iterm(i);
      if (t->is_gnd()) continue;
      t->set_gnd();
      ++count;
    }
  }
  if (count == 0) return false;
  if (m_verbose) opt_debug("Adder %s grounded %d invisible iterms", adder->get_name().c_str(), count);
  return true;
}

// Sum bits at or above the bound's bit length are GND; below the lowest live bit of one operand
// the sum bits copy the other operand (no carry is made there).
bool opt_fold_constant_adder_outputs(CDB_SGATE_NODE* adder) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  // The sums reason about unsigned values and a 0 carry into bit 0; a signed adder that extends
  // an operand, or a live carry-in, is left alone.
  if (sign_matters(adder) || !cin_is_zero(adder)) return false;
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(adder);
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(adder);
  bool changed = false;
  uint32_t max_out = 0;
  if (opt_adder_simple_max_out(adder, &max_out)) {
    unsigned n = 0;
    for (uint32_t v = max_out; v; v >>= 1) ++n;
    for (unsigned i = n; i < width_of(po); ++i) {
      CDB_SGATE_OTERM* t = po->get_oterm(i);
      if (!has_fanout(t)) continue;
      tie_fanouts(t, false);
      changed = true;
    }
  }
  const unsigned a = width_of(pa) ? opt_count_low_gnd_bits(pa) : 0;
  const unsigned b = width_of(pb) ? opt_count_low_gnd_bits(pb) : 0;
  CDB_SGATE_OPER_PORT_ENTRY* src = a > b ? pb : pa;
  const unsigned k = a > b ? a : b;
  for (unsigned i = 0; i < k && i < width_of(src); ++i) {
    CDB_SGATE_ITERM* iterm = src->get_iterm(i);
    OPT_ADD_CHECK(cdb_is_connected(iterm), "cdb_is_connected(iterm)");
    CDB_SGATE_OTERM* o = oterm_at(po, i);
    if (!has_fanout(o)) continue;
    drive_fanouts_like(o, iterm);
    changed = true;
  }
  return changed;
}

// From the top down, operand bits that repeat the top pair sign-extend the sum: every sum bit
// from one above the run's start up has the same value, so one of them drives all.
bool RTL_OPERATOR::share_equal_high_end_sums(CDB_SGATE_NODE* adder) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  // Built for A, B and O of one width; an adder of another shape is left alone.
  if (!is_regular(adder)) return false;
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(adder);
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(adder);
  const unsigned width = pa->get_width();
  const unsigned top = width - 1;
  unsigned i = top;
  while (i > 0 && sutil_same_source(pa->get_iterm(i - 1), pa->get_iterm(top)) &&
         sutil_same_source(pb->get_iterm(i - 1), pb->get_iterm(top)))
    --i;
  const unsigned run = width - i;
  if (run < 3) return false;
  if (m_verbose) {
    opt_debug("Adder UID %s has %d same inputs on the high end", adder->get_debug_name().c_str(), static_cast<int>(run));
    opt_debug("Oterm %d will be used to drive %d..%d", static_cast<int>(i + 1), static_cast<int>(i + 2),
              static_cast<int>(width - 1));
  }
  bool moved = false;
  CDB_SGATE_OTERM* keep = po->get_oterm(i + 1);
  for (unsigned k = i + 2; k < width; ++k) {
    CDB_SGATE_OTERM* t = po->get_oterm(k);
    if (!has_fanout(t)) continue;
    move_fanouts(keep, t);
    moved = true;
  }
  return moved;
}

// The longest run of positions through which a carry of unknown value ripples.
int opt_adder_max_real_chain_len(CDB_SGATE_NODE* adder) {
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(adder);
  const unsigned width = width_of(pa);
  OPT_ADD_CHECK(width == width_of(pb), "width == port_b->get_width()");
  OPT_ADD_CHECK(width > 0, "width > 0");
  int run = 0, best = 0;
  bool cin_vcc = false, cin_gnd = true;
  for (unsigned i = 0; i < width; ++i) {
    best = std::max(best, run);
    OPT_ADD_CHECK(!cin_vcc || !cin_gnd, "!cin_vcc || !cin_gnd");
    CDB_SGATE_ITERM* a = pa->get_iterm(i);
    CDB_SGATE_ITERM* b = pb->get_iterm(i);
    OPT_ADD_CHECK(cdb_is_connected(a), "cdb_is_connected(iterm_a)");
    OPT_ADD_CHECK(cdb_is_connected(b), "cdb_is_connected(iterm_b)");
    if (a->get_source() != b->get_source()) {
      if (cin_vcc && (a->is_vcc() || b->is_vcc())) {
        run = 0;
      } else {
        cin_vcc = cin_gnd = false;
        ++run;
      }
    } else if (a->is_inverted() == b->is_inverted()) {
      run = 0;
      if (a->is_vcc()) {
        cin_vcc = true;
        cin_gnd = false;
      } else {
        cin_vcc = false;
        cin_gnd = a->is_gnd();
      }
    } else if (cin_vcc || cin_gnd) {
      run = 0;
    } else {
      ++run;
    }
  }
  return std::max(best, run);
}

// A position adding the constants 1 and 0 with an unused sum only passes the carry on: it is
// removed and the positions above move down by one (bit 0 and the top bit are never taken).
bool opt_drop_carry_only_adder_bits(CDB_SGATE_NODE* adder) {
  // Moving sums down needs A, B and O of one width (no sum bit above the operands).
  if (!is_regular(adder)) return false;
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(adder);
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(adder);
  const unsigned width = pa->get_width();
  if (width < 3) return false;
  const unsigned top = width - 1;
  bool removed = false;
  for (unsigned i = 1; i + 1 < width; ++i) {
    CDB_SGATE_ITERM* a = pa->get_iterm(i);
    CDB_SGATE_ITERM* b = pb->get_iterm(i);
    if (!cdb_is_connected(a) || !cdb_is_connected(b) || !a->is_vcc_or_gnd() || !b->is_vcc_or_gnd()) continue;
    if (a->is_inverted() == b->is_inverted() || has_fanout(po->get_oterm(i))) continue;
    for (unsigned j = i; j <= top; ++j) {
      CDB_SGATE_ITERM* aj = pa->get_iterm(j);
      CDB_SGATE_ITERM* bj = pb->get_iterm(j);
      CDB_SGATE_OTERM* oj = po->get_oterm(j);
      aj->disconnect_from_source();
      bj->disconnect_from_source();
      OPT_ADD_CHECK(oj, "oterm");
      OPT_ADD_CHECK(!oj->has_fanout(), "!oterm->has_fanout()");
      if (j == top) {
        aj->set_gnd();
        bj->set_gnd();
        continue;
      }
      sutil_copy_fanin(pa->get_iterm(j + 1), aj);
      sutil_copy_fanin(pb->get_iterm(j + 1), bj);
      CDB_SGATE_OTERM* above = po->get_oterm(j + 1);
      if (has_fanout(above)) move_fanouts(oj, above);
    }
    removed = true;
  }
  return removed;
}

// (X + Y) - X built as the one-bit-wider sum of 2(X + Y) + 1 and 2(NOT X) + 1: the inner adder
// drops X and this adder drops its B, so that its bits 1 upward pass Y through.
bool RTL_OPERATOR::remove_add_then_subtract(CDB_SGATE_NODE* adder) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(adder);
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(adder);
  const unsigned width = width_of(pa);
  if (width < 2 || width_of(pb) != width) return false;
  // A sum bit above the operands would see the dropped carry; a signed adder of that shape reads
  // extended operands.
  if (width_of(po) > width || sign_matters(adder)) return false;
  CDB_SGATE_ITERM* a0 = pa->get_iterm(0);
  CDB_SGATE_ITERM* b0 = pb->get_iterm(0);
  OPT_ADD_CHECK(cdb_is_connected(a0), "cdb_is_connected (iterm_a)");
  OPT_ADD_CHECK(cdb_is_connected(b0), "cdb_is_connected (iterm_b)");
  if (has_fanout(oterm_at(po, 0)) || !a0->is_vcc() || !b0->is_vcc()) return false;
  for (unsigned i = 1; i < width; ++i) {
    CDB_SGATE_ITERM* b = pb->get_iterm(i);
    OPT_ADD_CHECK(cdb_is_connected(b), "cdb_is_connected (iterm_b)");
    if (!b->get_source() || !b->is_inverted()) return false;
  }
  CDB_SGATE_ITERM* a1 = pa->get_iterm(1);
  if (!a1->get_source() || !sutil_is_a_op(a1->get_source()->get_my_node())) return false;
  CDB_SGATE_OPER_PORT_ENTRY* uo = nullptr;
  unsigned index = 0;
  sutil_get_oterm_port_and_index(a1->get_source(), &uo, &index);
  if (!uo || uo->get_width() + 1 != width || uo->get_type() != CDB_OPER_PORT_TYPE_O) return false;
  CDB_SGATE_NODE* inner = sutil_get_port_owner(uo);
  if (!sutil_is_a_add_op(inner) || inner == adder || !cout_is_unused(inner)) return false;
  for (unsigned i = 1; i < width; ++i) {
    CDB_SGATE_ITERM* a = pa->get_iterm(i);
    OPT_ADD_CHECK(cdb_is_connected(a), "cdb_is_connected (iterm_a)");
    CDB_SGATE_OTERM* o = uo->get_oterm(i - 1);
    OPT_ADD_CHECK(o, "oterm");
    if (!is_fed_by(a, o) || o->has_fanout_greater_than(1)) return false;
  }
  CDB_SGATE_OPER_PORT_ENTRY* ua = port_a(inner);
  CDB_SGATE_OPER_PORT_ENTRY* ub = port_b(inner);
  const unsigned uw = uo->get_width();
  if (width_of(ua) != uw || width_of(ub) != uw) return false;
  bool all_a = true, all_b = true;
  for (unsigned j = 0; j < uw; ++j) {
    CDB_SGATE_ITERM* x = ua->get_iterm(j);
    CDB_SGATE_ITERM* y = ub->get_iterm(j);
    OPT_ADD_CHECK(cdb_is_connected(x), "cdb_is_connected(iterm_a)");
    OPT_ADD_CHECK(cdb_is_connected(y), "cdb_is_connected(iterm_b)");
    CDB_SGATE_OTERM* neg = pb->get_iterm(j + 1)->get_source();
    if (all_a && !(x->get_source() == neg && !x->is_inverted())) all_a = false;
    if (all_b && !(y->get_source() == neg && !y->is_inverted())) all_b = false;
    if (!all_a && !all_b) return false;
  }
  if (m_verbose) opt_debug("Found A+B-B .. GND B's");
  rtl_gnd_port(all_a ? ua : ub);
  rtl_gnd_port(pb);
  return true;
}

// Swaps A/B bit pairs (adding is symmetric per position) so that each port keeps to one driving
// node where it can, with constants in B.
bool opt_group_adder_bits_by_source(CDB_SGATE_NODE* adder) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(adder);
  const unsigned width = width_of(pa);
  OPT_ADD_CHECK(width == width_of(pb), "width == port_b->get_width()");
  if (width == 0) return false;
  auto key = [](const CDB_SGATE_ITERM* t) -> uint64_t {
    if (!t->get_source()) return t->is_gnd() ? 0 : 1;
    return uint64_t(t->get_source()->get_my_node()->get_id()) + 2;
  };
  uint64_t prev_a = 0, prev_b = 0, first_a = 0, first_b = 0;
  bool track_a = true, track_b = true, swapped = false;
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_ITERM* ta = pa->get_iterm(i);
    CDB_SGATE_ITERM* tb = pb->get_iterm(i);
    OPT_ADD_CHECK(cdb_is_connected(ta), "cdb_is_connected(iterm_a)");
    OPT_ADD_CHECK(cdb_is_connected(tb), "cdb_is_connected(iterm_b)");
    const uint64_t ka = key(ta), kb = key(tb);
    bool swap = false;
    if (prev_a > 1 && ka == prev_a) swap = false;
    else if (prev_b > 1 && kb == prev_b) swap = false;
    else if (prev_a > 1 && ka != prev_a && kb == prev_a) swap = true;
    else if (prev_b > 1 && kb != prev_b && ka == prev_b) swap = true;
    else swap = ka < kb;
    if (swap) {
      sutil_swap_iterm_connections(ta, tb);
      swapped = true;
    }
    prev_a = key(ta);
    prev_b = key(tb);
    if (track_a && first_a == 0 && prev_a >= 2) first_a = prev_a;
    if (track_b && first_b == 0 && prev_b >= 2) first_b = prev_b;
    if (track_a && first_a >= 2 && prev_a >= 2 && first_a != prev_a) {
      if (!track_b && prev_b < 2) {
        sutil_swap_iterm_connections(ta, tb);
        swapped = true;
        continue;
      }
      track_a = false;
    }
    if (track_b && first_b >= 2 && prev_b >= 2 && first_b != prev_b) {
      if (!track_a && prev_a < 2) {
        sutil_swap_iterm_connections(ta, tb);
        swapped = true;
        continue;
      }
      track_b = false;
    }
  }
  return swapped;
}

// An ADDSUB whose control is a constant, or that has a constant operand, becomes an ADD.
bool opt_replace_simple_addsub(CDB_SGATE_NODE* addsub, CDB_SGATE_NETLIST* netlist) {
  OPT_ADD_CHECK(sutil_is_a_addsub_op(addsub), "sutil_is_a_addsub_op (addsub)");
  if (!sutil_op_has_some_fanout(addsub)) return false;
  CDB_SGATE_ITERM* iterm = iterm_at(port_of(addsub, CDB_OPER_PORT_TYPE_ADDSUB), 0);
  OPT_ADD_CHECK(cdb_is_connected(iterm), "cdb_is_connected (iterm)");
  if (iterm->get_source() && !sutil_op_iport_is_constant(addsub, CDB_OPER_PORT_TYPE_A) &&
      !sutil_op_iport_is_constant(addsub, CDB_OPER_PORT_TYPE_B))
    return false;
  CDB_SGATE_NODE* adder = rtl_replace_addsub_with_opadd(addsub, netlist);
  opt_absorb_adder_cin(adder);
  return true;
}

bool RTL_OPERATOR::convert_tiny_adder_to_logic(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist) {
  if (!sutil_op_has_some_fanout(adder)) return false;
  const unsigned n = sutil_count_real_op_inputs(adder, 4);
  if (n > 3) return false;
  if (m_verbose) opt_debug("Adder %s only %d in sigs -> logic", adder->get_debug_name().c_str(), static_cast<int>(n));
  convert_adder_to_logic(adder, netlist);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The low end and the window of used positions
// ---------------------------------------------------------------------------------------------

// Simplifies bit positions 0 and 1 of an adder with a GND carry-in, then replaces the adder by a
// narrower one when positions below its window add GND to GND with unused sums and positions above
// it have unused sums. True only for the replacement; the old adder is left without fanout.
bool opt_simplify_adder_low_end(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  OPT_ADD_CHECK(opt_gate_has_fanout(adder), "gate_has_some_fanout(adder)");
  OPT_ADD_CHECK(cin_is_zero(adder), "!cin_iterm || cin_iterm->is_gnd()");
  OPT_ADD_CHECK(cout_is_unused(adder), "!cout_oterm || !cout_oterm->has_fanout()");
  // Rewriting bits of a signed adder that extends an operand would change the extension.
  if (sign_matters(adder)) return false;
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(adder);
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(adder);
  const unsigned wa = width_of(pa), wb = width_of(pb), wo = width_of(po);
  // Bit 0 and 1 of both operands are read below; an operand without them reads GND there.
  auto a_bit = [&](unsigned i) {
    CDB_SGATE_ITERM* t = iterm_at(pa, i);
    OPT_ADD_CHECK(i >= wa || cdb_is_connected(t), "cdb_is_connected(iterm_a)");
    return t;
  };
  auto b_bit = [&](unsigned i) {
    CDB_SGATE_ITERM* t = iterm_at(pb, i);
    OPT_ADD_CHECK(i >= wb || cdb_is_connected(t), "cdb_is_connected(iterm_b)");
    return t;
  };
  if (wa >= 1 && wb >= 1) {
    CDB_SGATE_ITERM* a0 = a_bit(0);
    CDB_SGATE_ITERM* b0 = b_bit(0);
    const bool o0_unused = wo > 0 && !has_fanout(po->get_oterm(0));
    // 1. Opposite constants at bit 0 with an unused sum: the carry into bit 1 stays 0.
    if (o0_unused && a0->is_vcc_or_gnd() && b0->is_vcc_or_gnd() && a0->is_inverted() != b0->is_inverted()) {
      a0->set_gnd();
      b0->set_gnd();
    }
    // 2. x + x carries x, as x + 1 does.
    if (o0_unused && !a0->is_vcc_or_gnd() && sutil_same_source(a0, b0)) b0->set_vcc();
    if (wa >= 2 && wb >= 2) {
      CDB_SGATE_ITERM* a1 = a_bit(1);
      CDB_SGATE_ITERM* b1 = b_bit(1);
      OPT_ADD_CHECK(cdb_is_connected(a1), "cdb_is_connected(new_iterm_a)");
      OPT_ADD_CHECK(cdb_is_connected(b1), "cdb_is_connected(new_iterm_b)");
      // 3. 1 + 1 at bit 0: the 2 moves into a GND operand bit of position 1.
      if (a0->is_vcc() && b0->is_vcc()) {
        CDB_SGATE_ITERM* target = b1->is_gnd() ? b1 : a1->is_gnd() ? a1 : nullptr;
        if (target) {
          target->set_vcc();
          a0->set_gnd();
          b0->set_gnd();
        }
      }
      // 4. x + 1 at bit 0 with an unused sum: its carry x enters at position 1.
      if (o0_unused && !a0->is_vcc_or_gnd() && b0->is_vcc()) {
        CDB_SGATE_ITERM* target = b1->is_gnd() ? b1 : a1->is_gnd() ? a1 : nullptr;
        if (target) {
          sutil_copy_fanin(a0, target);
          a0->disconnect_from_source();
          a0->set_gnd();
          b0->set_gnd();
        }
      }
    }
  }
  // Window trimming.
  unsigned hi = 0;
  for (unsigned i = wo; i-- > 0;) {
    CDB_SGATE_OTERM* o = po->get_oterm(i);
    OPT_ADD_CHECK(o, "oterm");
    if (o->has_fanout()) {
      hi = i + 1;
      break;
    }
  }
  // Missing operand bits read GND (the adder is unsigned, or its signedness does not matter).
  auto gnd_at = [&](CDB_SGATE_OPER_PORT_ENTRY* p, unsigned w, unsigned i, const char* text) {
    if (i >= w) return true;
    CDB_SGATE_ITERM* t = p->get_iterm(i);
    if (!cdb_is_connected(t)) MSG_INTERNAL_ERROR::report(text, "OPT", __FILE__, __LINE__);
    return t->is_gnd();
  };
  unsigned lo = 0;
  while (lo < hi) {
    CDB_SGATE_OTERM* o = po->get_oterm(lo);
    OPT_ADD_CHECK(o, "oterm");
    if (!gnd_at(pa, wa, lo, "cdb_is_connected (iterm_a)") || !gnd_at(pb, wb, lo, "cdb_is_connected (iterm_b)") ||
        o->has_fanout())
      break;
    ++lo;
  }
  if (lo == 0 && hi == wo) return false;  // the window is the whole adder
  OPT_ADD_CHECK(hi - lo >= 1, "hi_end-lo_end >= 1");
  const unsigned n = hi - lo;
  CDB_SGATE_NODE* narrow = opt_create_adder_operator(adder, n, netlist);
  CDB_SGATE_OPER_PORT_ENTRY* na = port_a(narrow);
  CDB_SGATE_OPER_PORT_ENTRY* nb = port_b(narrow);
  CDB_SGATE_OPER_PORT_ENTRY* no = port_o(narrow);
  for (unsigned k = 0; k < n; ++k) {
    const unsigned j = lo + k;
    CDB_SGATE_OTERM* oterm = po->get_oterm(j);
    CDB_SGATE_ITERM* new_a = na->get_iterm(k);
    CDB_SGATE_ITERM* new_b = nb->get_iterm(k);
    CDB_SGATE_OTERM* new_o = no->get_oterm(k);
    OPT_ADD_CHECK(new_a && new_b && new_o, "new_iterm_a && new_iterm_b && new_oterm");
    if (j < wa) sutil_copy_fanin(pa->get_iterm(j), new_a);
    if (j < wb) sutil_copy_fanin(pb->get_iterm(j), new_b);
    if (oterm->has_fanout()) move_fanouts(new_o, oterm);
  }
  return true;
}
