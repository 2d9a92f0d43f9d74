// Multiplier sharing and narrowing: two multipliers whose products only meet on one row of 2:1
// MUXes with one select become one multiplier with multiplexed operands; a multiplier whose
// operands carry leading GND bits or repeated sign bits, or whose top product bits are unused, is
// rebuilt narrower; an unsigned multiplier by a one-bit operand becomes AND gates.
#include "opt_op_mult.h"

#include <algorithm>
#include <cstdint>

#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

// Shrinks multiplier operators in the netlist by two separate routes. For sharing,
// merge_mult_twins walks the node list, find_mult_twin looks for a partner through the MUX on
// product bit 0, and opt_merge_mult_twin moves the MUXes from the product to the operands. For
// narrowing, opt_simplify_mult_op first lets opt_narrow_mult_op choose new widths and signedness
// and opt_rebuild_narrow_mult build the result; only when that changes nothing does it try
// constant top bits and AND gates. Both routes work by moving fanouts, so replaced nodes stay in
// the netlist without readers until they are swept.
CDB_SGATE_OPER_PORT_ENTRY* mport(CDB_SGATE_NODE* mult, unsigned type) {
  return mult->cast_to_operator()->get_port(type);
}
unsigned mwidth(CDB_SGATE_NODE* mult, unsigned type) {
  CDB_SGATE_OPER_PORT_ENTRY* p = mport(mult, type);
  return p ? p->get_width() : 0;
}

// Sourced terminals match on source and inversion, tied ones on constant value. A sourced and a
// tied terminal never match, nor do two that are neither sourced nor tied.
bool same_signal(const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b) {
  if (!a || !b) return false;
  if (a->get_source() || b->get_source()) return a->get_source() == b->get_source() && a->is_inverted() == b->is_inverted();
  return a->is_tied() && b->is_tied() && a->is_vcc() == b->is_vcc();
}

// Top product bits, counted from the MSB down, without fanout.
unsigned dead_top_outputs(CDB_SGATE_OPER_PORT_ENTRY* o) {
  unsigned dead = 0;
  for (unsigned i = o ? o->get_width() : 0; i-- > 0;) {
    CDB_SGATE_OTERM* t = o->get_oterm(i);
    // A missing output terminal counts as unused, just like one without fanout.
    if (t && t->has_fanout()) break;
    ++dead;
  }
  return dead;
}

// Bits needed to hold v: 5 (binary 101) gives 3, and 0 gives 0.
unsigned bit_length(uint64_t v) {
  unsigned n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

}  // namespace

// With top bits s s s x the result is 2, so width minus copies still keeps one s as the sign. The
// result is at most width - 1, so dropping copies never empties an operand.
int opt_count_port_sign_copies(CDB_SGATE_OPER_PORT_ENTRY* port) {
  const unsigned w = port ? port->get_width() : 0;
  if (w < 2) return 0;
  const CDB_SGATE_ITERM* msb = port->get_iterm(w - 1);
  int copies = 0;
  for (unsigned i = w - 1; i-- > 0;) {
    if (!same_signal(port->get_iterm(i), msb)) break;
    ++copies;
  }
  return copies;
}

// Unlike the sign-copy count, this can reach the full width, which is how an operand that is
// constant zero is recognised.
int opt_count_port_gnd_msbs(CDB_SGATE_OPER_PORT_ENTRY* port) {
  int count = 0;
  for (unsigned i = port ? port->get_width() : 0; i-- > 0;) {
    const CDB_SGATE_ITERM* t = port->get_iterm(i);
    if (!t || !cdb_is_connected(t) || !t->is_gnd()) break;
    ++count;
  }
  return count;
}

bool opt_mults_have_same_shape(CDB_SGATE_NODE* mult_a, CDB_SGATE_NODE* mult_b) {
  return mwidth(mult_a, CDB_OPER_PORT_TYPE_O) == mwidth(mult_b, CDB_OPER_PORT_TYPE_O) &&
         mwidth(mult_a, CDB_OPER_PORT_TYPE_A) == mwidth(mult_b, CDB_OPER_PORT_TYPE_A) &&
         mwidth(mult_a, CDB_OPER_PORT_TYPE_B) == mwidth(mult_b, CDB_OPER_PORT_TYPE_B);
}

CDB_SGATE_NODE* RTL_OPERATOR::find_mult_twin(CDB_SGATE_NODE* mult, CDB_SGATE_ITERM** sel_iterm, bool* backwards) {
  OPT_ASSERT(sel_iterm && backwards);
  OPT_ASSERT(sutil_is_a_mult_op(mult));
  CDB_SGATE_OPER_PORT_ENTRY* o = mport(mult, CDB_OPER_PORT_TYPE_O);
  const unsigned wo = o ? o->get_width() : 0;
  if (wo == 0) return nullptr;
  CDB_SGATE_OTERM* bit0 = o->get_oterm(0);
  // Bit 0 must feed nothing but the MUX: any other reader would still need the unmultiplexed
  // product after a merge.
  if (!bit0 || !bit0->has_fanout_exactly(1)) return nullptr;
  CDB_SGATE_ITERM* f = bit0->first_fanout();
  if (f->is_inverted() || !sutil_is_a_mux(f->get_my_node())) return nullptr;
  CDB_SGATE_ITERM* other = opt_get_other_mux_data_iterm(f);
  if (!other || !other->get_source()) return nullptr;
  CDB_SGATE_NODE* twin = other->get_source()->get_my_node();
  // The merged multiplier has a single signedness, so a twin of the other kind can't share it.
  if (twin == mult || !sutil_is_a_mult_op(twin) ||
      twin->cast_to_operator()->is_signed() != mult->cast_to_operator()->is_signed())
    return nullptr;
  if (m_verbose) opt_debug("If there is a multiply twin it's %s", twin->get_name().c_str());
  CDB_SGATE_OPER_PORT_ENTRY* to = mport(twin, CDB_OPER_PORT_TYPE_O);
  OPT_ASSERT(to && to->get_width() > 0);
  // A twin of another product width is returned before sel_iterm and backwards are written.
  // Callers must compare shapes before they use either value.
  if (to->get_width() != wo) return twin;
  *sel_iterm = nullptr;
  *backwards = false;
  // Every product bit has to pass, because one select and one direction will steer the whole
  // operand row; a single failing bit rejects the twin.
  for (unsigned i = 0; i < wo; ++i) {
    CDB_SGATE_OTERM* a = o->get_oterm(i);
    CDB_SGATE_OTERM* b = to->get_oterm(i);
    if (!a || !b || !opt_oterms_feed_one_mux(a, b, sel_iterm, backwards)) return nullptr;
  }
  return twin;
}

void opt_merge_mult_twin(CDB_SGATE_NODE* mult_a, CDB_SGATE_NODE* mult_b, CDB_SGATE_ITERM* sel_iterm, bool backwards,
                         CDB_SGATE_NETLIST* netlist) {
  // Choosing the operands ahead of mult_a gives the same value as choosing between the two
  // finished products, so the product MUXes become redundant.
  opt_insert_muxes_before_iport(mport(mult_a, CDB_OPER_PORT_TYPE_A), mport(mult_b, CDB_OPER_PORT_TYPE_A), sel_iterm,
                                backwards, netlist);
  opt_insert_muxes_before_iport(mport(mult_a, CDB_OPER_PORT_TYPE_B), mport(mult_b, CDB_OPER_PORT_TYPE_B), sel_iterm,
                                backwards, netlist);
  CDB_SGATE_OPER_PORT_ENTRY* o = mport(mult_a, CDB_OPER_PORT_TYPE_O);
  for (unsigned i = 0; i < o->get_width(); ++i) {
    CDB_SGATE_OTERM* bit = o->get_oterm(i);
    OPT_ASSERT(bit);
    OPT_ASSERT(bit->has_fanout_exactly(1) && sutil_is_a_mux(bit->first_fanout()->get_my_node()));
    CDB_SGATE_NODE* mux = bit->first_fanout()->get_my_node();
    // The MUX loses its readers but remains in place, as does mult_b; the caller's sweep has to
    // clear them.
    bit->adopt_fanouts(mux->get_output_term(0), false);
  }
}

bool RTL_OPERATOR::merge_mult_twins(CDB_SGATE_NETLIST* netlist) {
  bool changed = false;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    CDB_SGATE_NODE* node = *it++;
    if (!sutil_is_a_mult_op(node)) continue;
    CDB_SGATE_ITERM* sel = nullptr;
    bool backwards = false;
    CDB_SGATE_NODE* twin = find_mult_twin(node, &sel, &backwards);
    if (!twin) continue;
    if (m_verbose) {
      opt_debug("Found a multiplier  %s", node->get_name().c_str());
      opt_debug("  and a twin %s", twin->get_name().c_str());
    }
    // This check must come before the merge, since find_mult_twin can return a twin without having
    // set the select.
    if (!opt_mults_have_same_shape(node, twin)) continue;
    opt_merge_mult_twin(node, twin, sel, backwards, netlist);
    changed = true;
  }
  // Cleanup waits for the end of the walk, because removing nodes earlier could invalidate the
  // iterator.
  if (changed) {
    netlist->prepare_for_use();
    netlist->sweep();
  }
  return changed;
}

void opt_rebuild_narrow_mult(CDB_SGATE_NODE* mult, unsigned na, unsigned nb, unsigned no, bool is_signed,
                             CDB_SGATE_NETLIST* netlist) {
  CDB_SGATE_OPERATOR* old = mult->cast_to_operator();
  CDB_SGATE_OPER_PORT_ENTRY* pa = old->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* pb = old->get_port(CDB_OPER_PORT_TYPE_B);
  CDB_SGATE_OPER_PORT_ENTRY* po = old->get_port(CDB_OPER_PORT_TYPE_O);
  const unsigned wo = po->get_width();
  OPT_ASSERT(na <= pa->get_width());
  OPT_ASSERT(nb <= pb->get_width());
  OPT_ASSERT(no <= wo);
  CDB_SGATE_OPERATOR* fresh = nullptr;
  // With no == 0 the product is constant zero: no new multiplier is built, and the loop at the end
  // ties every read bit to 0.
  if (no > 0) {
    fresh = new CDB_SGATE_OPERATOR(old->get_name().c_str(), CDB_OPER_MULTIPLY);
    netlist->add_node(fresh, true);
    fresh->set_signed(is_signed);
    fresh->m_attribute = old->m_attribute;
    fresh->m_partition = old->m_partition;
    fresh->m_dedicated_hardware = old->m_dedicated_hardware;
    for (unsigned i = 0; i < na; ++i)
      sutil_copy_fanin(pa->get_iterm(i), fresh->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i));
    for (unsigned i = 0; i < nb; ++i)
      sutil_copy_fanin(pb->get_iterm(i), fresh->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i));
    for (unsigned i = 0; i < no; ++i) {
      CDB_SGATE_OTERM* t = fresh->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i);
      if (po->get_oterm(i)) t->adopt_fanouts(po->get_oterm(i), false);
    }
    rtl_synth_op_name(fresh, old);
  }
  // Old product bits above the new width still need a driver. A signed product repeats its new top
  // bit, an unsigned one is 0: when a signed 12-bit product shrinks to 8 bits, old bits 8 to 11
  // read new bit 7.
  for (unsigned i = no; i < wo; ++i) {
    CDB_SGATE_OTERM* t = po->get_oterm(i);
    if (!t || !t->has_fanout()) continue;
    if (is_signed) {
      OPT_ASSERT(fresh);
      fresh->get_port(CDB_OPER_PORT_TYPE_O)->get_oterm(no - 1)->adopt_fanouts(t, false);
    } else {
      t->set_all_fanouts_constant(false);
    }
  }
}

bool opt_narrow_mult_op(CDB_SGATE_NODE* mult, CDB_SGATE_NETLIST* netlist) {
  // A rebuilt multiplier has lost its fanout, so a second visit stops here.
  if (!mult->has_fanout()) return false;
  CDB_SGATE_OPERATOR* op = mult->cast_to_operator();
  CDB_SGATE_OPER_PORT_ENTRY* pa = op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* pb = op->get_port(CDB_OPER_PORT_TYPE_B);
  CDB_SGATE_OPER_PORT_ENTRY* po = op->get_port(CDB_OPER_PORT_TYPE_O);
  const unsigned wa = pa ? pa->get_width() : 0;
  const unsigned wb = pb ? pb->get_width() : 0;
  const unsigned wo = po ? po->get_width() : 0;
  const unsigned ga = static_cast<unsigned>(opt_count_port_gnd_msbs(pa));
  const unsigned gb = static_cast<unsigned>(opt_count_port_gnd_msbs(pb));
  const unsigned sa = static_cast<unsigned>(opt_count_port_sign_copies(pa));
  const unsigned sb = static_cast<unsigned>(opt_count_port_sign_copies(pb));
  // A 16-bit product whose top 4 bits are unread gives 12.
  const unsigned used = wo - dead_top_outputs(po);
  bool is_signed = op->is_signed();
  unsigned na = 0;
  unsigned nb = 0;
  auto drop_gnd = [&] {
    na = wa - ga;
    nb = wb - gb;
  };
  auto drop_sign = [&] {
    na = wa - sa;
    nb = wb - sb;
  };
  // An operand that is entirely GND makes the product zero. Dropping its GND bits yields width 0,
  // which leads to no == 0 below.
  if (ga == wa || gb == wb) {
    is_signed = false;
    drop_gnd();
  } else if (wa >= used && wb >= used && is_signed && ga > 0 && gb > 0) {
    // Both operands have a 0 sign bit, so their values are the same read unsigned. That saves one
    // more bit each: 8 bits with 3 leading GNDs become 5, where a signed operand would keep 6.
    is_signed = false;
    drop_gnd();
  } else if (wa >= used && wb >= used && !is_signed && ga == 0 && gb == 0 && (sa > 0 || sb > 0)) {
    // Reading an unsigned operand as signed changes it by 0 or 2^wa. As wa and wb are at least
    // used, the product bits that are read don't change, and repeated top bits can go: 8 bits with
    // 3 copies become 5.
    is_signed = true;
    drop_sign();
  } else if (is_signed) {
    drop_sign();
  } else {
    drop_gnd();
  }
  // Operand bits at position used or higher affect only product bits at that position or higher,
  // which nobody reads.
  na = std::min(used, na);
  nb = std::min(used, nb);
  unsigned no = 0;
  if (na == 0 || nb == 0) {
    OPT_ASSERT(ga == wa || gb == wb);
    OPT_ASSERT(!is_signed);
  } else {
    // A product never needs more than na + nb bits: 5 by 3 with 12 bits used gives 8, and the
    // rebuild fills the other four.
    no = std::min(used, std::min(na + nb, wo));
  }
  // Rebuilding at unchanged widths would report progress on each call without gaining anything.
  if (na >= wa && nb >= wb && no >= wo) return false;
  opt_rebuild_narrow_mult(mult, na, nb, no, is_signed, netlist);
  return true;
}

bool opt_simplify_mult_op(CDB_SGATE_NODE* mult, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(sutil_is_a_mult_op(mult));
  // After a rebuild this node no longer drives anything, so the steps below would have no effect
  // on it; the new multiplier needs a call of its own.
  if (opt_narrow_mult_op(mult, netlist)) return true;
  CDB_SGATE_OPERATOR* op = mult->cast_to_operator();
  // The steps below rely on unsigned values: a signed one-bit operand means 0 or -1, not 0 or 1.
  if (op->is_signed()) return false;
  CDB_SGATE_OPER_PORT_ENTRY* pa = op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* pb = op->get_port(CDB_OPER_PORT_TYPE_B);
  CDB_SGATE_OPER_PORT_ENTRY* po = op->get_port(CDB_OPER_PORT_TYPE_O);
  OPT_ASSERT(pa && pb && pa->get_width() >= 1 && pb->get_width() >= 1);
  // Makes pb the narrower operand, so testing wb alone finds a one-bit operand on either port.
  if (pa->get_width() < pb->get_width()) std::swap(pa, pb);
  const unsigned wa = pa->get_width();
  const unsigned wb = pb->get_width();
  const unsigned wo = po ? po->get_width() : 0;
  bool changed = false;
  if (wa + wb < 32) {
    const uint64_t largest = static_cast<uint64_t>(max_iport_value(pa)) * max_iport_value(pb);
    // Bits beyond the largest possible product are 0. Operands of 3 and 1 bits reach at most 7 * 1
    // = 7, which has bit length 3, so bit 3 is constant although the widths add up to 4.
    for (unsigned i = bit_length(largest); i < wo; ++i) {
      CDB_SGATE_OTERM* t = po->get_oterm(i);
      if (!t || !t->has_fanout()) continue;
      t->set_all_fanouts_constant(false);
      changed = true;
    }
  }
  if (wb == 1) {
    CDB_SGATE_ITERM* b0 = pb->get_iterm(0);
    OPT_ASSERT(cdb_is_connected(b0));
    // Multiplying by one bit yields either A or 0, so each product bit is that A bit ANDed with
    // b0. Unread bits get no gate.
    for (unsigned i = 0; i < wa && i < wo; ++i) {
      CDB_SGATE_ITERM* ai = pa->get_iterm(i);
      OPT_ASSERT(cdb_is_connected(ai));
      CDB_SGATE_OTERM* t = po->get_oterm(i);
      if (!t || !t->has_fanout()) continue;
      auto* gate = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND, true);
      sutil_create_synthesized_name(gate, mult, "and");
      netlist->add_node(gate, true);
      sutil_copy_fanin(ai, gate->create_input_term());
      sutil_copy_fanin(b0, gate->create_input_term());
      gate->get_output_term(0)->adopt_fanouts(t, false);
      changed = true;
    }
    // The product can't exceed A, so bits from wa up are 0. This matters for wide operands, where
    // the sum of widths skipped the largest-value step.
    for (unsigned i = wa; i < wo; ++i) {
      CDB_SGATE_OTERM* t = po->get_oterm(i);
      OPT_ASSERT(t);
      if (!t->has_fanout()) continue;
      t->set_all_fanouts_constant(false);
      changed = true;
    }
  }
  return changed;
}
