// ADDSUB inference and replacement.
//
// infer_addsubs finds buses of 2:1 MUXes that choose, bit for bit, between A + B (select 1) and
// the matching A - B (select 0), or between X + 1 (select 0) and NOT X (select 1), and builds one
// ADDSUB operator whose add/sub control is the MUX select; the MUX outputs hand their fanouts to
// it and are left for the sweep. A subtraction reaches here as an ADD of A and NOT B, either one
// bit wider with both operands' bit 0 tied to VCC (offset 1: bit i of the adder pairs with bit
// i + 1 of the subtractor) or, when B is odd, of equal width with B bit 0 VCC in both (offset 0).
// An ADDSUB that adds to zero and feeds one adder on every bit then takes that adder's other
// operand and its fanouts. replace_addsubs_with_adders turns every ADDSUB with fanout back into an
// ADD with its carry-in absorbed.
//
// Both passes cost a walk of the node list and, per candidate MUX, a walk of the adder's output
// fanouts. A candidate that fails leaves the netlist as it was, except that the starting MUX may
// keep a flipped select polarity (its function unchanged).
#include "opt_op_add_int.h"
#include "sutil_arith.h"

using namespace opt_add;

namespace {

// Passes null through, so a data input without a driving node can be looked up and cast without a
// separate test.
CDB_SGATE_OPERATOR* as_op(CDB_SGATE_NODE* n) { return n ? n->cast_to_operator() : nullptr; }

// An ADD operator that can be read as A + B: its carry-in reads 0.
bool plain_add(const CDB_SGATE_NODE* n) { return sutil_is_a_add_op(n) && cin_is_zero(n); }

CDB_SGATE_ITERM* mux_in(CDB_SGATE_NODE* mux, unsigned i) { return mux->get_input_term(i); }

}  // namespace

// Clears what one candidate leaves behind, so that no terminal or width from a failed match
// reaches the next. m_subtractor_offset is not cleared here; check_addsub_widths assigns it on
// each path that returns true, before the output and input matching read it.
void RTL_OPERATOR::reset_addsub_matcher() {
  m_adder = nullptr;
  m_subtractor = nullptr;
  m_addsub_width = 0;
  m_addsub_select_iterm = nullptr;
  m_addsub_port_a_iterm_vec.clear();
  m_addsub_port_b_iterm_vec.clear();
  m_output_oterm_vec.clear();
  m_addsub_flipped_muxes.clear();
}

// Flips back, last first, the MUXes the current candidate flipped since `from`.
static void unflip_muxes(std::vector<CDB_SGATE_NODE*>& flipped, size_t from) {
  // A second flip of the same MUX restores it, so undoing a candidate means flipping each recorded
  // MUX once more. The size saved by the caller as `from` limits this to the flips made since
  // then.
  while (flipped.size() > from) {
    rtl_flip_mux_sel_polarity(flipped.back());
    flipped.pop_back();
  }
}

// Works in two passes over the node list. The first builds ADDSUBs from MUXes, the second tries to
// merge a following adder into each ADDSUB with fanout, whether it was just built or was there
// before. The order matters: an ADDSUB built from a muxed increment has a zero port A, which is
// what the second pass looks for.
void RTL_OPERATOR::infer_addsubs(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist) {
  m_elab_info = elab_info;
  m_netlist = netlist;
  if (!netlist) return;
  if (netlist->m_verification_mode) {
    if (m_verbose) opt_debug("Addsubs inference disabled in verification mode");
    return;
  }
  if (m_verbose) {
    opt_debug("Looking for addsubs...");
    sutil_dump_time();
  }
  uint32_t created = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    // The iterator moves on before the node is worked on, because a successful match adds nodes
    // and detaches gates while the walk is under way.
    CDB_SGATE_NODE* node = *it++;
    // One match consumes a MUX for each result bit and takes away its fanouts. When the walk later
    // meets the MUXes of the other bits, this test skips them, so a bus gives one ADDSUB and not
    // one per bit.
    if (!sutil_is_a_mux(node) || !node->has_fanout()) continue;
    reset_addsub_matcher();
    if (try_infer_addsub_at_mux(node)) {
      ++created;
      ++m_inferred_addsub_count;
    }
  }
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    CDB_SGATE_NODE* node = *it++;
    if (!sutil_is_a_addsub_op(node) || !node->has_fanout()) continue;
    reset_addsub_matcher();
    absorb_adder_into_addsub(node);
  }
  reset_addsub_matcher();
  if (m_verbose) {
    opt_debug("Created %d addsub operators", static_cast<int>(created));
    sutil_dump_time();
  }
}

// Tries the adder/subtractor pair first, then the muxed increment. The four tests of the first
// form must run in this order, since each uses matcher state set by the one before. The reset
// between the two forms drops the pair's adders and terminals, and find_muxed_increment reads the
// MUX inputs afresh because the width check may have flipped the MUX.
bool RTL_OPERATOR::try_infer_addsub_at_mux(CDB_SGATE_NODE* mux) {
  if (find_adder_and_subtractor(mux) && check_addsub_widths(mux) && match_addsub_outputs() && match_addsub_inputs()) {
    create_addsub();
    return true;
  }
  reset_addsub_matcher();
  if (find_muxed_increment(mux)) {
    create_increment_addsub();
    return true;
  }
  reset_addsub_matcher();
  return false;
}

// Takes the ADD behind D1 as the adder and the one behind D0 as the subtractor. This is only a
// first assignment from the MUX polarity; check_addsub_widths may swap the two.
bool RTL_OPERATOR::find_adder_and_subtractor(CDB_SGATE_NODE* mux) {
  CDB_SGATE_NODE* d0 = nullptr;
  CDB_SGATE_NODE* d1 = nullptr;
  rtl_get_iterm_source(mux_in(mux, CDB_MUX_D0), &d0, nullptr);
  rtl_get_iterm_source(mux_in(mux, CDB_MUX_D1), &d1, nullptr);
  if (!sutil_is_a_add_op(d0) || !sutil_is_a_add_op(d1)) return false;
  m_adder = as_op(d1);
  m_subtractor = as_op(d0);
  m_addsub_select_iterm = mux_in(mux, CDB_MUX_SEL);
  return cdb_is_connected(m_addsub_select_iterm);
}

// Settles which ADD is the subtractor and at which offset its bits pair with the adder's. Both
// must agree in signedness, because the new ADDSUB has one signed flag, copied from the adder.
bool RTL_OPERATOR::check_addsub_widths(CDB_SGATE_NODE* mux) {
  OPT_ADD_CHECK(m_adder && m_subtractor, "m_adder && m_subtractor");
  if (m_adder->is_signed() != m_subtractor->is_signed()) return false;
  if (!is_regular(m_adder) || !is_regular(m_subtractor)) return false;
  // A live carry-in would be added on one side of the MUX only.
  if (!plain_add(m_adder) || !plain_add(m_subtractor)) return false;
  const unsigned wa = width_of(port_o(m_adder));
  const unsigned ws = width_of(port_o(m_subtractor));
  if (ws == wa + 1) {
    m_subtractor_offset = 1;
  } else if (wa == ws + 1) {
    // Only the subtraction form carries the extra low bit, so the wider ADD has to be the
    // subtractor. The MUX is flipped together with the swap to keep the adder on D1, where the
    // output matching expects it.
    std::swap(m_adder, m_subtractor);
    rtl_flip_mux_sel_polarity(mux);
    m_subtractor_offset = 1;
  } else if (wa == ws) {
    // Equal widths need no swap, as negating an odd number works the same both ways. With 4 bits,
    // 3 is 0011 and -3 is 1101: bit 0 stays 1 and the others invert. If D1 holds A + 1101 and D0
    // holds A + 0011, an ADDSUB with B = 1101 still gives A - 3 when adding and A + 3 when
    // subtracting.
    m_subtractor_offset = 0;
  } else {
    return false;
  }
  // The smaller width is the width of the result proper; with offset 1 the subtractor's extra low
  // bit is left out.
  m_addsub_width = std::min(wa, ws);
  return true;
}

// Finds for each result bit a MUX that reads the adder's bit on D1 and the subtractor's paired bit
// on D0, under the same select as the starting MUX. On success m_output_oterm_vec[i] is the MUX
// output of bit i, an order create_addsub relies on. One bit without such a MUX rejects the whole
// candidate.
bool RTL_OPERATOR::match_addsub_outputs() {
  OPT_ADD_CHECK(m_adder && m_subtractor, "m_adder && m_subtractor");
  OPT_ADD_CHECK(m_subtractor_offset <= 1, "m_subtractor_offset == 0 || m_subtractor_offset == 1");
  CDB_SGATE_OPER_PORT_ENTRY* ao = port_o(m_adder);
  CDB_SGATE_OPER_PORT_ENTRY* so = port_o(m_subtractor);
  // The extra low bit of the subtractor has no counterpart among the ADDSUB's outputs, so a reader
  // of that bit could not be moved over.
  if (m_subtractor_offset == 1 && has_fanout(so->get_oterm(0))) return false;
  const size_t flips = m_addsub_flipped_muxes.size();
  m_output_oterm_vec.clear();
  for (unsigned i = 0; i < m_addsub_width; ++i) {
    CDB_SGATE_OTERM* abit = oterm_at(ao, i);
    CDB_SGATE_OTERM* sbit = oterm_at(so, i + m_subtractor_offset);
    OPT_ADD_CHECK(abit && sbit, "adder_oterm && subtractor_oterm");
    bool matched = false;
    // A snapshot: flipping a MUX reconnects its data inputs.
    for (CDB_SGATE_ITERM* f : abit->get_fanout_vector()) {
      CDB_SGATE_NODE* mux = f->get_my_node();
      if (f->is_inverted() || !sutil_is_a_mux(mux)) continue;
      if (match_addsub_output_mux(mux, abit, sbit)) {
        matched = true;
        break;
      }
    }
    if (!matched) {
      unflip_muxes(m_addsub_flipped_muxes, flips);
      m_output_oterm_vec.clear();
      return false;
    }
  }
  return true;
}

// Checks one MUX for one bit and appends its output as the last step, so a rejected MUX leaves no
// entry and bit positions stay aligned. A MUX with the opposite select is flipped first and
// recorded, which lets the caller undo it if the bus fails.
bool RTL_OPERATOR::match_addsub_output_mux(CDB_SGATE_NODE* mux, CDB_SGATE_OTERM* adder_bit,
                                           CDB_SGATE_OTERM* subtractor_bit) {
  CDB_SGATE_ITERM* sel = mux_in(mux, CDB_MUX_SEL);
  if (rtl_iterms_have_inverted_source(sel, m_addsub_select_iterm)) {
    rtl_flip_mux_sel_polarity(mux);
    m_addsub_flipped_muxes.push_back(mux);
  }
  if (sel != m_addsub_select_iterm && !rtl_iterms_have_same_source(sel, m_addsub_select_iterm)) return false;
  CDB_SGATE_ITERM* d0 = mux_in(mux, CDB_MUX_D0);
  CDB_SGATE_ITERM* d1 = mux_in(mux, CDB_MUX_D1);
  if (!cdb_is_connected(d0) || !cdb_is_connected(d1) || d0->is_vcc_or_gnd() || d1->is_vcc_or_gnd()) return false;
  rtl_push_invert_to_inputs(d0);
  if (d0->is_inverted() || d1->is_inverted()) return false;
  if (!is_fed_by(d0, subtractor_bit) || !is_fed_by(d1, adder_bit)) return false;
  m_output_oterm_vec.push_back(mux->get_output_term(0));
  return true;
}

// Collects the operands for the new ADDSUB bit by bit: the minuend for port A, the subtrahend for
// port B. The lists may be partly filled on failure; try_infer_addsub_at_mux then resets them.
bool RTL_OPERATOR::match_addsub_inputs() {
  OPT_ADD_CHECK(m_adder && m_subtractor, "m_adder && m_subtractor");
  OPT_ADD_CHECK(m_subtractor_offset <= 1, "m_subtractor_offset == 0 || m_subtractor_offset == 1");
  CDB_SGATE_OPER_PORT_ENTRY* aa = port_a(m_adder);
  CDB_SGATE_OPER_PORT_ENTRY* ab = port_b(m_adder);
  CDB_SGATE_OPER_PORT_ENTRY* sa = port_a(m_subtractor);
  CDB_SGATE_OPER_PORT_ENTRY* sb = port_b(m_subtractor);
  if (m_subtractor_offset == 1) {
    CDB_SGATE_ITERM* sa0 = iterm_at(sa, 0);
    CDB_SGATE_ITERM* sb0 = iterm_at(sb, 0);
    // Two ones at bit 0 add to 2 and so carry 1 into bit 1, which supplies the +1 of A + NOT B +
    // 1. For 5 - 3 in 4 bits the operands are 01011 and 11001; their sum is 36, or 00100 in 5
    // bits, and bits 4 to 1 read 0010, which is 2. Without both ones the upper bits would be no
    // true difference.
    if (!cdb_is_connected(sa0) || !cdb_is_connected(sb0) || !sa0->is_vcc() || !sb0->is_vcc()) return false;
  }
  m_addsub_port_a_iterm_vec.clear();
  m_addsub_port_b_iterm_vec.clear();
  for (unsigned i = 0; i < m_addsub_width; ++i) {
    const unsigned j = i + m_subtractor_offset;
    if (!match_addsub_input_bit(i, iterm_at(aa, i), iterm_at(ab, i), iterm_at(sa, j), iterm_at(sb, j))) return false;
  }
  return true;
}

// Addition does not care which port holds which operand, so the four pairings are tried for each
// bit separately. The ADDSUB does care: the bit with equal polarity in both ADDs is the minuend
// and goes to A, the one that appears inverted is the subtrahend and goes to B. Both are taken
// from the adder, where the subtrahend is not yet negated, since the ADDSUB negates it itself.
bool RTL_OPERATOR::match_addsub_input_bit(unsigned bit, CDB_SGATE_ITERM* adder_a, CDB_SGATE_ITERM* adder_b,
                                          CDB_SGATE_ITERM* subtractor_a, CDB_SGATE_ITERM* subtractor_b) {
  auto take = [&](CDB_SGATE_ITERM* a, CDB_SGATE_ITERM* b) {
    m_addsub_port_a_iterm_vec.push_back(a);
    m_addsub_port_b_iterm_vec.push_back(b);
    return true;
  };
  if (!adder_a || !adder_b || !subtractor_a || !subtractor_b) return false;
  // With equal widths no low bit pair supplies the +1, so bit 0 follows its own rule: the
  // subtrahend bit must be VCC in both ADDs, not inverted between them.
  if (bit == 0 && m_subtractor_offset == 0) {
    if (!cdb_is_connected(adder_a) || !cdb_is_connected(adder_b) || !cdb_is_connected(subtractor_a) ||
        !cdb_is_connected(subtractor_b))
      return false;
    // The subtrahend is odd: its negation keeps bit 0 at 1.
    if (rtl_iterms_have_same_source(adder_a, subtractor_a) && adder_b->is_vcc() && subtractor_b->is_vcc())
      return take(adder_a, adder_b);
    if (rtl_iterms_have_same_source(adder_a, subtractor_b) && adder_b->is_vcc() && subtractor_a->is_vcc())
      return take(adder_a, adder_b);
    if (rtl_iterms_have_same_source(adder_b, subtractor_a) && adder_a->is_vcc() && subtractor_b->is_vcc())
      return take(adder_b, adder_a);
    if (rtl_iterms_have_same_source(adder_b, subtractor_b) && adder_a->is_vcc() && subtractor_a->is_vcc())
      return take(adder_b, adder_a);
    return false;
  }
  if (rtl_iterms_have_same_source(adder_a, subtractor_a) && rtl_iterms_have_inverted_source(adder_b, subtractor_b))
    return take(adder_a, adder_b);
  if (rtl_iterms_have_same_source(adder_a, subtractor_b) && rtl_iterms_have_inverted_source(adder_b, subtractor_a))
    return take(adder_a, adder_b);
  if (rtl_iterms_have_same_source(adder_b, subtractor_a) && rtl_iterms_have_inverted_source(adder_a, subtractor_b))
    return take(adder_b, adder_a);
  if (rtl_iterms_have_same_source(adder_b, subtractor_b) && rtl_iterms_have_inverted_source(adder_a, subtractor_a))
    return take(adder_b, adder_a);
  return false;
}

// A new ADDSUB of m_addsub_width bits named after the adder, its control copying the select and
// its outputs taking over the fanouts of the matched MUX outputs.

CDB_SGATE_NODE* RTL_OPERATOR::create_addsub() {
  OPT_ADD_CHECK(m_adder && m_subtractor, "m_adder && m_subtractor");
  OPT_ADD_CHECK(m_addsub_width > 0, "m_addsub_width > 0");
  OPT_ADD_CHECK(m_addsub_port_a_iterm_vec.size() == m_addsub_width && m_addsub_port_b_iterm_vec.size() == m_addsub_width &&
                    m_output_oterm_vec.size() == m_addsub_width,
                "m_addsub_port_a_iterm_vec.size() == m_addsub_width");
  auto* addsub = new CDB_SGATE_OPERATOR(m_adder->get_name().c_str(), CDB_OPER_ADDSUB);
  m_netlist->add_node(addsub, true);
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(addsub);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(addsub);
  for (unsigned i = 0; i < m_addsub_width; ++i) {
    // Operands and select are copied before any fanout moves, because the source terminals belong
    // to the old ADDs and the starting MUX, which become orphans in the output loop below. Note
    // the argument orders: sutil_copy_fanin takes the source first, move_fanouts the receiving
    // terminal first.
    sutil_copy_fanin(m_addsub_port_a_iterm_vec[i], new_port_iterm(pa, i));
    sutil_copy_fanin(m_addsub_port_b_iterm_vec[i], new_port_iterm(pb, i));
  }
  sutil_copy_fanin(m_addsub_select_iterm, addsub->get_port(CDB_OPER_PORT_TYPE_ADDSUB)->create_iterm(0));
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(addsub);
  for (unsigned i = 0; i < m_addsub_width; ++i) {
    move_fanouts(new_port_oterm(po, i), m_output_oterm_vec[i]);
    sutil_isolate_orphaned_gates(m_output_oterm_vec[i], m_netlist, false);
  }
  if (addsub->get_name().empty()) addsub->set_string_name("inferred_addsub");
  rtl_synth_op_name(addsub, m_adder);
  addsub->set_signed(m_adder->is_signed());
  if (m_verbose) opt_debug("Inferred addsub %s from adder %s", addsub->get_debug_name().c_str(), m_adder->get_debug_name().c_str());
  return addsub;
}

// Looks for X + 1 on D0 and NOT X on D1, first as the MUX stands and then with its polarity
// flipped. d1 was fetched before the flip, so it names the driver that the flip brings to D0. If
// neither way matches, the second flip restores the MUX.
bool RTL_OPERATOR::find_muxed_increment(CDB_SGATE_NODE* mux) {
  CDB_SGATE_NODE* d0 = nullptr;
  CDB_SGATE_NODE* d1 = nullptr;
  if (!rtl_get_iterm_source(mux_in(mux, CDB_MUX_D0), &d0, nullptr) ||
      !rtl_get_iterm_source(mux_in(mux, CDB_MUX_D1), &d1, nullptr))
    return false;
  m_addsub_select_iterm = mux_in(mux, CDB_MUX_SEL);
  if (!cdb_is_connected(m_addsub_select_iterm)) return false;
  if (is_muxed_increment_adder(d0)) {
    m_adder = as_op(d0);
    return true;
  }
  rtl_flip_mux_sel_polarity(mux);
  if (is_muxed_increment_adder(d1)) {
    m_adder = as_op(d1);
    return true;
  }
  rtl_flip_mux_sel_polarity(mux);
  return false;
}

// The constant 1 is looked for on port B only; an increment with its constant on port A is not
// matched. The width is set last, once all outputs have matched.
bool RTL_OPERATOR::is_muxed_increment_adder(CDB_SGATE_NODE* node) {
  if (!plain_add(node) || !is_regular(node)) return false;
  uint64_t value = 0;
  if (!rtl_oper_port_has_constant_value(node, CDB_OPER_PORT_TYPE_B, &value) || value != 1) return false;
  if (!match_increment_outputs(node)) return false;
  m_addsub_width = width_of(port_o(node));
  return true;
}

// The counterpart of match_addsub_outputs for a single adder: D0 must read sum bit i and D1 the
// complement of the adder's A bit i. Each matched bit adds exactly one output, and a failed bit
// undoes the flips made here and empties the list.
bool RTL_OPERATOR::match_increment_outputs(CDB_SGATE_NODE* adder) {
  m_output_oterm_vec.clear();
  const size_t flips = m_addsub_flipped_muxes.size();
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  for (unsigned i = 0; i < width_of(po); ++i) {
    CDB_SGATE_OTERM* obit = po->get_oterm(i);
    OPT_ADD_CHECK(obit, "adder_oterm");
    bool matched = false;
    for (CDB_SGATE_ITERM* f : obit->get_fanout_vector()) {
      CDB_SGATE_NODE* mux = f->get_my_node();
      if (!sutil_is_a_mux(mux)) continue;
      CDB_SGATE_ITERM* sel = mux_in(mux, CDB_MUX_SEL);
      if (rtl_iterms_have_inverted_source(sel, m_addsub_select_iterm)) {
        rtl_flip_mux_sel_polarity(mux);
        m_addsub_flipped_muxes.push_back(mux);
      }
      if (sel != m_addsub_select_iterm && !rtl_iterms_have_same_source(sel, m_addsub_select_iterm)) continue;
      if (!is_fed_by(mux_in(mux, CDB_MUX_D0), obit)) continue;
      if (!rtl_iterms_have_inverted_source(pa->get_iterm(i), mux_in(mux, CDB_MUX_D1))) continue;
      m_output_oterm_vec.push_back(mux->get_output_term(0));
      matched = true;
      break;
    }
    if (!matched) {
      unflip_muxes(m_addsub_flipped_muxes, flips);
      m_output_oterm_vec.clear();
      return false;
    }
  }
  return true;
}

// Builds 0 ± NOT X. Adding gives NOT X, and subtracting gives -(NOT X), which is X + 1 in two's
// complement. In 4 bits with X = 5, NOT X is 10, and 0 - 10 wraps to 6.
CDB_SGATE_NODE* RTL_OPERATOR::create_increment_addsub() {
  OPT_ADD_CHECK(m_adder, "m_adder");
  OPT_ADD_CHECK(m_addsub_width > 0 && m_output_oterm_vec.size() == m_addsub_width,
                "m_output_oterm_vec.size() == m_addsub_width");
  CDB_SGATE_OPER_PORT_ENTRY* xa = port_a(m_adder);
  OPT_ADD_CHECK(width_of(xa) == m_addsub_width, "port_a->get_width() == m_addsub_width");
  auto* addsub = new CDB_SGATE_OPERATOR(m_adder->get_name().c_str(), CDB_OPER_ADDSUB);
  m_netlist->add_node(addsub, true);
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(addsub);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(addsub);
  for (unsigned i = 0; i < m_addsub_width; ++i) {
    new_port_iterm(pa, i)->set_gnd();
    CDB_SGATE_ITERM* b = new_port_iterm(pb, i);
    sutil_copy_fanin(xa->get_iterm(i), b);
    b->toggle_inverted();
  }
  sutil_copy_fanin(m_addsub_select_iterm, addsub->get_port(CDB_OPER_PORT_TYPE_ADDSUB)->create_iterm(0));
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(addsub);
  for (unsigned i = 0; i < m_addsub_width; ++i) {
    move_fanouts(new_port_oterm(po, i), m_output_oterm_vec[i]);
    sutil_isolate_orphaned_gates(m_output_oterm_vec[i], m_netlist, false);
  }
  rtl_synth_op_name(addsub, m_adder);
  addsub->set_signed(m_adder->is_signed());
  if (m_verbose)
    opt_debug("Inferred increment addsub %s from adder %s", addsub->get_debug_name().c_str(),
              m_adder->get_debug_name().c_str());
  return addsub;
}

void RTL_OPERATOR::absorb_adder_into_addsub(CDB_SGATE_NODE* addsub) {
  // An ADDSUB of other widths extends its operands; it is left as it is.
  if (!is_regular(addsub)) return;
  uint64_t value = 1;
  // Port A must be the constant 0, so that the ADDSUB yields just +B or -B and the following
  // adder's other operand can take the place of the zero.
  if (!rtl_oper_port_has_constant_value(addsub, CDB_OPER_PORT_TYPE_A, &value) || value != 0) return;
  CDB_SGATE_OTERM* o0 = port_o(addsub)->get_oterm(0);
  if (!o0) return;
  // An adder that can be absorbed reads every output bit, so it must be among the fanouts of bit 0
  // and no other bit needs searching. The search ends after one merge, which fills port A with
  // that adder's operand.
  for (CDB_SGATE_ITERM* f : o0->get_fanout_vector()) {
    CDB_SGATE_NODE* node = f->get_my_node();
    if (!sutil_is_a_add_op(node) || !node->has_fanout()) continue;
    if (match_adder_after_addsub(addsub, node)) {
      merge_adder_into_addsub(addsub, node);
      return;
    }
  }
}

// Accepts the adder only if each bit position has the ADDSUB's bit on one operand and something
// else on the other, and collects those other terminals. The ADDSUB's bit may sit on A in one
// position and on B in the next.
bool RTL_OPERATOR::match_adder_after_addsub(CDB_SGATE_NODE* addsub, CDB_SGATE_NODE* adder) {
  CDB_SGATE_OPER_PORT_ENTRY* so = port_o(addsub);
  const unsigned w = width_of(so);
  if (width_of(port_a(adder)) != w || width_of(port_b(adder)) != w || width_of(port_o(adder)) != w) return false;
  // A live carry-in would be lost when the adder goes.
  if (!cin_is_zero(adder)) return false;
  m_addsub_port_a_iterm_vec.clear();
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(adder);
  for (unsigned i = 0; i < w; ++i) {
    CDB_SGATE_OTERM* o = so->get_oterm(i);
    // After the merge this output carries the full sum instead of ±B, so a second reader would get
    // a different value.
    if (!o || !o->has_fanout_exactly(1)) return false;
    CDB_SGATE_ITERM* a = pa->get_iterm(i);
    CDB_SGATE_ITERM* b = pb->get_iterm(i);
    if (!a || !b || a->is_inverted() || b->is_inverted()) return false;
    if (is_fed_by(a, o)) m_addsub_port_a_iterm_vec.push_back(b);
    else if (is_fed_by(b, o)) m_addsub_port_a_iterm_vec.push_back(a);
    else return false;
  }
  return true;
}

// Turns Y + (±B) into Y ± B by overwriting the zero port A with the collected operand Y. That copy
// comes first, since the terminals it reads belong to the adder that loses its fanouts in the loop
// after it.
void RTL_OPERATOR::merge_adder_into_addsub(CDB_SGATE_NODE* addsub, CDB_SGATE_NODE* adder) {
  CDB_SGATE_OPER_PORT_ENTRY* so = port_o(addsub);
  const unsigned w = width_of(so);
  OPT_ADD_CHECK(m_addsub_port_a_iterm_vec.size() == w, "m_addsub_port_a_iterm_vec.size() == width");
  CDB_SGATE_OPER_PORT_ENTRY* sa = port_a(addsub);
  for (unsigned i = 0; i < w; ++i) sutil_copy_fanin(m_addsub_port_a_iterm_vec[i], sa->get_iterm(i));
  CDB_SGATE_OPER_PORT_ENTRY* ao = port_o(adder);
  for (unsigned i = 0; i < w; ++i) {
    move_fanouts(so->get_oterm(i), ao->get_oterm(i));
    sutil_isolate_orphaned_gates(ao->get_oterm(i), m_netlist, false);
  }
  if (m_verbose)
    opt_debug("Merged adder %s into addsub %s", adder->get_debug_name().c_str(), addsub->get_debug_name().c_str());
}

// Undoes the inference, so it belongs after any step that wants to see ADDSUB operators. It also
// converts those that infer_addsubs did not create.
void RTL_OPERATOR::replace_addsubs_with_adders(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist) {
  m_elab_info = elab_info;
  m_netlist = netlist;
  int count = 0;
  if (netlist) {
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
      CDB_SGATE_NODE* node = *it++;
      if (!sutil_is_a_addsub_op(node) || !sutil_op_has_some_fanout(node)) continue;
      CDB_SGATE_NODE* adder = rtl_replace_addsub_with_opadd(node, netlist);
      // Folding the carry-in into a low operand bit pair straight away leaves an adder that the
      // rules needing a GND carry-in can work on.
      if (adder) opt_absorb_adder_cin(adder);
      ++count;
    }
  }
  opt_debug("Replaced %d addsubs with adder logic", count);
}
