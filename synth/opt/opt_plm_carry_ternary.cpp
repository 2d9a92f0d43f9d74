// Ternary adders of the pellmar carry mapper: chains of cells in shared-arithmetic mode for
// A + B + C, the recognition of one adder feeding an operand of another, and adders whose least
// significant bits only add a constant carry (A + B + 1 on the upper bits).
#include <vector>

#include "cdb_sgate_sys.h"
#include "opt_plm_carry_int.h"
#include "sutil_adder.h"
#include "sutil_carry.h"
#include "sutil_decsel.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

// Turns adders into chains of shared-arithmetic cells, one cell per bit, built from the lowest bit
// up. Two patterns are recognised: an adder with an operand that is the sum of another adder, and
// an adder whose unread lowest bit adds two ones. Once a pattern matches, the cells are created
// and the readers of the sum bits are moved onto them; the old adders are not removed here. The
// netlist-wide pass tries the first pattern on both operands, then the second, and finally lets
// small gates be folded into the chains.
CDB_SGATE_OPER_PORT_ENTRY* port_of(CDB_SGATE_NODE* node, unsigned type) {
  CDB_SGATE_OPERATOR* op = node ? node->cast_to_operator() : nullptr;
  return op ? op->get_port(type) : nullptr;
}
// A missing port counts as zero bits wide, so a single width comparison rejects both missing and
// mismatched ports.
unsigned width_of(const CDB_SGATE_OPER_PORT_ENTRY* p) { return p ? p->get_width() : 0; }

// The carry-in of an adder that the ternary forms may ignore: missing, unconnected or GND.
bool cin_idle(const CDB_SGATE_NODE* adder) {
  const CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(adder);
  return !cin || !cdb_is_connected(cin) || cin->is_gnd();
}

// Bits of the port driven by comb gates or 2:1 MUXes.
unsigned logic_driven_bits(const CDB_SGATE_OPER_PORT_ENTRY* p) {
  unsigned n = 0;
  for (unsigned i = 0; i < width_of(p); ++i) {
    const CDB_SGATE_ITERM* t = p->get_iterm(i);
    const CDB_SGATE_NODE* src = t && t->get_source() ? t->get_source()->get_my_node() : nullptr;
    if (src && (src->get_sgate_type() == CDB_SGATE_COMB_ENUM || src->get_sgate_type() == CDB_SGATE_MUX_ENUM)) ++n;
  }
  return n;
}

}  // namespace

// Operands a and b must be connected; c may be null or unconnected and then reads as GND. prev is
// the cell one bit lower, whose carry and share outputs feed this one, so a chain has to be built
// in ascending bit order. Without prev the cell starts a chain, with both inputs at GND.
CDB_SGATE_WYSIWYG* RTL_PLM_CARRY::make_ternary_cell(CDB_SGATE_NETLIST* netlist, CDB_SGATE_WYSIWYG* prev,
                                                    CDB_SGATE_ITERM* a, CDB_SGATE_ITERM* b, CDB_SGATE_ITERM* c) {
  PLM_CHECK(netlist != nullptr, "netlist");
  PLM_CHECK(cdb_is_connected(a), "cdb_is_connected (addend_potato)");
  PLM_CHECK(cdb_is_connected(b), "cdb_is_connected (addend_rhubarb)");
  CDB_SGATE_WYSIWYG* cell = m_fam_info->make_family_wys_lc_comb();
  sutil_copy_fanin(a, plm_iterm(cell, DB_IPORT_DATAD));
  sutil_copy_fanin(b, plm_iterm(cell, DB_IPORT_DATAC));
  if (c && cdb_is_connected(c)) sutil_copy_fanin(c, plm_iterm(cell, DB_IPORT_DATAB));
  else plm_iterm(cell, DB_IPORT_DATAB)->set_gnd();
  CDB_SGATE_ITERM* cin = plm_iterm(cell, DB_IPORT_CIN);
  CDB_SGATE_ITERM* share = plm_iterm(cell, DB_IPORT_SHAREIN);
  if (prev) {
    plm_connect(cin, plm_oterm(prev, DB_OPORT_COUT));
    plm_connect(share, plm_oterm(prev, DB_OPORT_SHAREOUT));
  } else {
    cin->set_gnd();
    share->set_gnd();
  }
  plm_create_outputs(cell);
  cell->set_lut_mask(RTL_PLM_TERNARY_MASK);
  cell->set_mode(CDB_WYSIWYG_SHARED_ARITH);
  netlist->add_node(cell, true);
  return cell;
}

namespace {

// Moves the fanouts of the operator output onto the cell's sum and names the cell after it.
void take_over_output(CDB_SGATE_WYSIWYG* cell, CDB_SGATE_OTERM* oterm) {
  CDB_SGATE_OTERM* sum = plm_oterm(cell, DB_OPORT_SUM);
  // Without an output bit there are no readers to move. The cell still belongs in the chain,
  // because the higher bits need its carry and share.
  if (!oterm) return;
  // The readers are moved without any adjustment, which keeps their value only if neither terminal
  // inverts.
  PLM_CHECK(!oterm->is_inverted(), "!oterm->is_inverted()");
  PLM_CHECK(!sum->is_inverted(), "!wys_oterm->is_inverted()");
  sum->adopt_fanouts(oterm, false);
  sutil_create_synthesized_name(cell, oterm->get_my_node(), "wys");
}

}  // namespace

// Needs three different operand ports, all as wide as the output. Nothing here reads the top
// cell's carry, so the result is A + B + C modulo 2 to the power of the width, like that of the
// adders it replaces.
void RTL_PLM_CARRY::build_ternary_chain(CDB_SGATE_NETLIST* netlist, CDB_SGATE_OPER_PORT_ENTRY* port_a,
                                        CDB_SGATE_OPER_PORT_ENTRY* port_b, CDB_SGATE_OPER_PORT_ENTRY* port_c,
                                        CDB_SGATE_OPER_PORT_ENTRY* port_o) {
  PLM_CHECK(port_a != port_b, "port_a != port_b");
  PLM_CHECK(port_b != port_c, "port_b != port_c");
  PLM_CHECK(port_a != port_c, "port_a != port_c");
  const unsigned width = width_of(port_a);
  PLM_CHECK(width == width_of(port_b), "width == port_b->get_width()");
  PLM_CHECK(width == width_of(port_c), "width == port_c->get_width()");
  PLM_CHECK(width == width_of(port_o), "width == port_o->get_width()");
  CDB_SGATE_WYSIWYG* prev = nullptr;
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_WYSIWYG* cell = make_ternary_cell(netlist, prev, port_a->get_iterm(i), port_b->get_iterm(i),
                                                port_c->get_iterm(i));
    PLM_CHECK(cell != nullptr, "prev_cell");
    take_over_output(cell, port_o->get_oterm(i));
    prev = cell;
  }
  netlist->set_dirty();
}

// Tests whether one operand of tail is the sum of another adder: operand A if port_flag is
// non-zero, otherwise B. The remaining operand becomes out_c. The out pointers can be written even
// when the result is false, so callers may use them only after true.
bool RTL_PLM_CARRY::find_triple_add(CDB_SGATE_NODE* tail, int port_flag, CDB_SGATE_OPER_PORT_ENTRY** out_a,
                                    CDB_SGATE_OPER_PORT_ENTRY** out_b, CDB_SGATE_OPER_PORT_ENTRY** out_c) {
  PLM_CHECK(sutil_is_a_add_op(tail), "sutil_is_a_add_op (add_head)");
  CDB_SGATE_OPER_PORT_ENTRY* x = port_of(tail, port_flag ? CDB_OPER_PORT_TYPE_A : CDB_OPER_PORT_TYPE_B);
  CDB_SGATE_OPER_PORT_ENTRY* y = port_of(tail, port_flag ? CDB_OPER_PORT_TYPE_B : CDB_OPER_PORT_TYPE_A);
  const unsigned w = width_of(x);
  // The chain replaces the tail's sum bits and adds no carry-in: both adders must have none, and
  // the tail's sum must be as wide as its operand.
  if (w == 0 || !cin_idle(tail) || width_of(port_of(tail, CDB_OPER_PORT_TYPE_O)) != w) return false;
  const CDB_SGATE_ITERM* x0 = x->get_iterm(0);
  CDB_SGATE_NODE* head = x0 && x0->get_source() ? x0->get_source()->get_my_node() : nullptr;
  if (!sutil_is_a_add_op(head) || head == tail || !cin_idle(head)) return false;
  CDB_SGATE_OPER_PORT_ENTRY* ho = port_of(head, CDB_OPER_PORT_TYPE_O);
  // Bit i must come directly from bit i of the head's sum, since a shift or an inversion would
  // change the value added. With fewer than two fanouts the tail is the only reader; any other
  // reader would still need the head's own sum.
  auto bit_ok = [&](unsigned i) {
    const CDB_SGATE_ITERM* t = x->get_iterm(i);
    const CDB_SGATE_OTERM* o = ho->get_oterm(i);
    return t && cdb_is_connected(t) && !t->is_inverted() && o && t->get_source() == o && o->get_fanout_count() < 2;
  };
  // With equal widths the head's lost overflow does no harm: it lies above bit w-1, and the tail
  // drops everything there as well.
  if (width_of(ho) == w) {
    for (unsigned i = 0; i < w; ++i)
      if (!bit_ok(i)) return false;
  } else if (width_of(ho) + 1 == w && w >= 2) {
    // Here the head is one bit narrower and its sum is extended with GND, so an overflow of the
    // head would be lost where the chain would keep it. The top operand bits must rule that out:
    // for w = 8 the head has 7 bits and bit 6 of both operands is GND, so the sum is at most 63 +
    // 63 = 126 and fits.
    for (unsigned i = 0; i + 1 < w; ++i)
      if (!bit_ok(i)) return false;
    const CDB_SGATE_ITERM* top = x->get_iterm(w - 1);
    CDB_SGATE_OPER_PORT_ENTRY* ha = port_of(head, CDB_OPER_PORT_TYPE_A);
    CDB_SGATE_OPER_PORT_ENTRY* hb = port_of(head, CDB_OPER_PORT_TYPE_B);
    if (!top || !top->is_gnd() || width_of(ha) != w - 1 || width_of(hb) != w - 1) return false;
    const CDB_SGATE_ITERM* a_top = ha->get_iterm(w - 2);
    const CDB_SGATE_ITERM* b_top = hb->get_iterm(w - 2);
    if (!a_top || !a_top->is_gnd() || !b_top || !b_top->is_gnd()) return false;
    // The head adds two (w-2)-bit values: widening it by a bit of GND inputs changes nothing.
    PLM_CHECK(!ho->get_oterm(w - 1), "!port_tmp->get_oterm(width-1)");
    // Brings the head's ports to w bits, as the width comparison below requires. The wider ports
    // remain even if a later test turns the match down.
    ha->create_iterm(w - 1)->set_gnd();
    hb->create_iterm(w - 1)->set_gnd();
    ho->create_oterm(w - 1);
  } else {
    return false;
  }
  *out_a = port_of(head, CDB_OPER_PORT_TYPE_A);
  *out_b = port_of(head, CDB_OPER_PORT_TYPE_B);
  *out_c = y;
  if (width_of(*out_a) == w && width_of(*out_b) == w && width_of(*out_c) == w) {
    // Adders of one to three bits are turned down even when everything else matches.
    if (w < 4) {
      opt_debug_level(3, "x3 Adder waived due to low width");
      return false;
    }
    // If one operand is all GND, only two values are left to add and a three-operand chain gains
    // nothing.
    return !sutil_port_is_all_gnds(*out_a) && !sutil_port_is_all_gnds(*out_b) && !sutil_port_is_all_gnds(*out_c);
  }
  opt_debug_level(3, "Looking for x3 on adder UID %s port %s", tail->get_debug_name().c_str(), port_flag ? "A" : "B");
  opt_debug_level(3, "  waived due to irregular input widths");
  opt_debug_level(3, "  please show to Ostrel for enhancement");
  return false;
}

// Handles a single adder and tries operand A before B. The A + B + 1 form and the folding of gates
// are not attempted here.
bool RTL_PLM_CARRY::replace_triple_add(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist) {
  if (!sutil_is_a_add_op(adder)) return false;
  CDB_SGATE_OPER_PORT_ENTRY *a = nullptr, *b = nullptr, *c = nullptr;
  if (!find_triple_add(adder, 1, &a, &b, &c) && !find_triple_add(adder, 0, &a, &b, &c)) return false;
  opt_debug_level(3, "UID %s smells like triple add.  Replacing it", adder->get_debug_name().c_str());
  build_ternary_chain(netlist, a, b, c, port_of(adder, CDB_OPER_PORT_TYPE_O));
  return true;
}

// If bit 0 of both operands is 1, it always carries into bit 1, so the upper bits form A + B + 1.
// For example 7 + 5 = 12: without bit 0 the operands are 3 and 2, and 3 + 2 + 1 = 6, which is 12
// without its bit 0. A false result means that the adder was left as it was.
bool RTL_PLM_CARRY::replace_ab_bit_add(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist) {
  PLM_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_of(adder, CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_of(adder, CDB_OPER_PORT_TYPE_B);
  CDB_SGATE_OPER_PORT_ENTRY* po = port_of(adder, CDB_OPER_PORT_TYPE_O);
  if (!pa || !pb || !po || width_of(po) == 0 || width_of(pa) == 0 || width_of(pb) == 0) return false;
  CDB_SGATE_OTERM* o0 = po->get_oterm(0);
  CDB_SGATE_ITERM* a0 = pa->get_iterm(0);
  CDB_SGATE_ITERM* b0 = pb->get_iterm(0);
  // The chain starts at bit 1 and does not produce bit 0 of the sum, so that bit must have no
  // readers. Its two operand bits must be constants for the carry to be known.
  if (!o0 || o0->has_fanout() || !a0 || !b0 || !a0->is_vcc_or_gnd() || !b0->is_vcc_or_gnd()) return false;
  if (logic_driven_bits(pa) >= 3 || logic_driven_bits(pb) >= 3) return false;
  // The chain adds no carry-in of the adder's own.
  if (!cin_idle(adder)) return false;
  // A GND on either side means that bit 0 passes on no carry, since 1 + 0 stays below 2, and the +
  // 1 form does not apply.
  if (a0->is_gnd() || b0->is_gnd()) {
    opt_debug("Check out the LSB of adder UID %s", adder->get_debug_name().c_str());
    return false;
  }
  PLM_CHECK(a0->is_vcc() && b0->is_vcc(), "LSB iterms misunderstood");
  const unsigned w = width_of(pa);
  // Operands of another width than the sum are left to the plain conversion.
  if (w != width_of(pb) || w != width_of(po)) return false;
  // The only bit of a one-bit adder is the unread one, so there is nothing to build and the adder
  // counts as handled.
  if (w < 2) return true;
  CDB_SGATE_WYSIWYG* prev = nullptr;
  for (unsigned i = 1; i < w; ++i) {
    // b0 is known to be VCC here and supplies the carried 1 at the lowest cell. The third operand
    // of the higher cells is GND.
    CDB_SGATE_WYSIWYG* cell = make_ternary_cell(netlist, prev, pa->get_iterm(i), pb->get_iterm(i), i == 1 ? b0 : nullptr);
    PLM_CHECK(cell != nullptr, "prev_cell");
    take_over_output(cell, po->get_oterm(i));
    prev = cell;
  }
  netlist->set_dirty();
  return true;
}

void RTL_PLM_CARRY::replace_triple_adds(CDB_SGATE_NETLIST* netlist) {
  // The setting is a negative switch: turning it on disables the A + B + 1 form, which is
  // otherwise tried.
  const bool ab_bit = !cfg_is_on("opt_plm_no_ab_bit", false);
  // Visiting order matters: once an adder is converted, the readers of its sum are driven by
  // cells, so it no longer qualifies as the head of an adder visited later.
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* node = *it;
    if (!sutil_is_a_add_op(node)) continue;
    CDB_SGATE_OPER_PORT_ENTRY *a = nullptr, *b = nullptr, *c = nullptr;
    // The A + B + 1 form is tried only if neither operand gives a triple add, so an adder gets one
    // chain at most.
    if (find_triple_add(node, 1, &a, &b, &c) || find_triple_add(node, 0, &a, &b, &c)) {
      opt_debug_level(3, "UID %s smells like triple add.  Replacing it", node->get_debug_name().c_str());
      build_ternary_chain(netlist, a, b, c, port_of(node, CDB_OPER_PORT_TYPE_O));
    } else if (ab_bit && replace_ab_bit_add(node, netlist)) {
      opt_debug_level(3, "UID %s implemented as A+B+bit ternary", node->get_debug_name().c_str());
    }
  }
  // Comes last so that the chains just built are covered too. It scans the whole netlist and
  // therefore also reaches shared-arithmetic chains that were there before.
  pull_gates_into_share_chains(netlist);
}
