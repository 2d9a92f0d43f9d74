// Compare-select recognition: an unsigned comparator whose result selects, bit by bit, between its
// own operands through 2:1 MUXes into a register bank (optionally through the ANDs of an active-low
// synchronous clear). Depending on the family and the switches the comparator becomes an adder,
// a chain of viterbi-mode one-bit cells, or a pellmar compare-select chain.
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "opt_carry.h"
#include "opt_carry_int.h"
#include "opt_op_comp.h"
#include "opt_operator.h"
#include "opt_plm_carry.h"
#include "opt_plm_carry_int.h"
#include "rtl_dump.h"
#include "sutil_adder.h"
#include "sutil_carry.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_plm.h"
#include "sutil_subnet.h"

bool plm_compare_cin_is_gnd(CDB_SGATE_NODE* comp);

namespace {

// Returns null for a null node or one that is not an operator. Together with width_of, which turns
// a null port into width 0, this lets recognize_compsel reject a comparator without operand ports
// through its width test.
CDB_SGATE_OPER_PORT_ENTRY* port_of(CDB_SGATE_NODE* node, unsigned type) {
  CDB_SGATE_OPERATOR* op = node ? node->cast_to_operator() : nullptr;
  return op ? op->get_port(type) : nullptr;
}
unsigned width_of(const CDB_SGATE_OPER_PORT_ENTRY* p) { return p ? p->get_width() : 0; }

// The other input of a two-input gate.
CDB_SGATE_ITERM* other_input(CDB_SGATE_NODE* gate, const CDB_SGATE_ITERM* one) {
  CDB_SGATE_ITERM *a = nullptr, *b = nullptr;
  sutil_grab_both_iterms(gate, &a, &b);
  // The match is on the terminal pointer, not on its source. A terminal that does not belong to
  // this gate matches neither input and gets the first one back, so callers need a current
  // terminal after a gate was rewritten.
  return a == one ? b : a;
}

}  // namespace

// Matches by source alone and takes the operands on D0 and D1 in either order. Inversions on the
// select and the data inputs are ignored here; compsel_bank_packs and the mask choice deal with
// them later. Returns the first match, or null.
CDB_SGATE_NODE* find_compsel_mux(CDB_SGATE_OTERM* sel_src, CDB_SGATE_OTERM* d0_src, CDB_SGATE_OTERM* d1_src) {
  OPT_CARRY_CHECK(sel_src && d0_src && d1_src, "sel_src && d0_src && d1_src");
  // A matching MUX reads both nets, so walking either fanout list finds it. The shorter list is
  // taken because a comparator result fans out to a whole bank while an operand bit may have few
  // readers, or the reverse.
  CDB_SGATE_OTERM* walk = sel_src->get_fanout_count() < d0_src->get_fanout_count() ? sel_src : d0_src;
  for (CDB_SGATE_ITERM* f : walk->fanouts()) {
    CDB_SGATE_NODE* mux = f->get_my_node();
    if (!sutil_is_a_mux(mux)) continue;
    CDB_SGATE_ITERM* d0 = mux->get_input_term(CDB_MUX_D0);
    CDB_SGATE_ITERM* d1 = mux->get_input_term(CDB_MUX_D1);
    CDB_SGATE_ITERM* sel = mux->get_input_term(CDB_MUX_SEL);
    OPT_CARRY_CHECK(cdb_is_connected(d0), "cdb_is_connected (d0)");
    OPT_CARRY_CHECK(cdb_is_connected(d1), "cdb_is_connected (d1)");
    OPT_CARRY_CHECK(cdb_is_connected(sel), "cdb_is_connected (sel)");
    if (sel->get_source() != sel_src) continue;
    const CDB_SGATE_OTERM *s0 = d0->get_source(), *s1 = d1->get_source();
    if ((s0 == d0_src && s1 == d1_src) || (s0 == d1_src && s1 == d0_src)) return mux;
  }
  return nullptr;
}

// Walks the operands bit by bit from bit 0 and follows MUX, optional AND and register D input,
// collecting one register per bit, so regs[i] belongs to operand bit i. On false, regs may hold
// the bits found so far and sclrn may be set, so neither may be used. A MUX turned into an AND
// during the search is not turned back.
bool RTL_CARRY::recognize_compsel(CDB_SGATE_NODE* comp, std::vector<CDB_SGATE_NODE*>* regs, CDB_SGATE_ITERM** sclrn,
                                  CDB_SGATE_NETLIST* netlist) {
  OPT_CARRY_CHECK(sutil_is_a_compare_op(comp), "sutil_is_a_compare_op (comp)");
  OPT_CARRY_CHECK(regs != nullptr, "regs");
  OPT_CARRY_CHECK(regs->size() == 0, "regs->size() == 0");
  OPT_CARRY_CHECK(sclrn != nullptr, "sclrn");
  *sclrn = nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_of(comp, CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_of(comp, CDB_OPER_PORT_TYPE_B);
  const unsigned width_a = width_of(pa);
  // Comparators of unequal operand widths, signed comparators and those without an output
  // are no compare-selects (the conversions assume equal unsigned operands).
  if (width_a == 0 || width_a != width_of(pb) || comp->cast_to_operator()->is_signed()) return false;
  CDB_SGATE_OTERM* result = comp->get_output_term(0);
  if (!result) return false;
  if (m_debug) opt_debug("Looking at comparator UID %s width=%d", comp->get_debug_name().c_str(), static_cast<int>(width_a));
  // One-bit comparators are turned away here, and compsel_to_viterbi_cells checks for the same
  // minimum of two bits.
  if (width_a < 2) return false;
  bool ok = true;
  for (unsigned i = 0; i < width_a && ok; ++i) {
    CDB_SGATE_ITERM* a = pa->get_iterm(i);
    CDB_SGATE_ITERM* b = pb->get_iterm(i);
    OPT_CARRY_CHECK(cdb_is_connected(a), "cdb_is_connected (iterm_a)");
    OPT_CARRY_CHECK(cdb_is_connected(b), "cdb_is_connected (iterm_b)");
    if (a->is_vcc_or_gnd() || b->is_vcc_or_gnd()) {
      if (m_debug) opt_debug("  Compare has VCC/GND inputs");
      ok = false;
      break;
    }
    CDB_SGATE_NODE* mux = find_compsel_mux(result, a->get_source(), b->get_source());
    if (!mux) {
      if (m_debug) opt_debug("  No MUX found bit %d", static_cast<int>(i));
      ok = false;
      break;
    }
    CDB_SGATE_OTERM* out = mux->get_single_oterm();
    // The cell takes over the MUX function together with the register, so nothing else may read
    // the MUX; later steps check for exactly one fanout. A MUX without fanout passes this test but
    // leaves t null and fails at the register test below.
    if (out->get_fanout_count() > 1) {
      if (m_debug) opt_debug("  MUX has multi fanout bit %d", static_cast<int>(i));
      ok = false;
      break;
    }
    CDB_SGATE_ITERM* t = out->first_fanout();
    auto gate_after = [&](CDB_SGATE_ITERM* in) -> CDB_SGATE_NODE* {
      if (!in) return nullptr;
      CDB_SGATE_NODE* g = in->get_my_node();
      // A 2:1 MUX behind the selecting MUX may be a clear in disguise, such as one with a constant
      // zero data input. It is rewritten as an AND where possible, so that one test covers both
      // forms.
      if (sutil_is_a_mux(g)) g = rtl_turn_21mux_to_2and(g, netlist);
      return g;
    };
    // Bit 0 decides for the whole bank whether there is a synchronous clear. If it has no AND, an
    // AND at a higher bit fails the register test; if it has one, the higher bits must have it
    // too.
    if (i == 0 && t) {
      CDB_SGATE_NODE* g = gate_after(t);
      // The rewrite may have replaced the terminal that the MUX drives, so t is read again before
      // it is compared with the inputs of the gate.
      t = out->first_fanout();
      if (sutil_is_a_two_and(g)) {
        if (m_debug) opt_debug("  found SCLR hardware");
        *sclrn = other_input(g, t);
      }
    }
    if (*sclrn && t) {
      CDB_SGATE_NODE* g = gate_after(t);
      t = out->first_fanout();
      // An inverted MUX output at the AND is refused because compsel_bank_packs and the cell
      // conversion require the data input of the AND to be uninverted.
      if (!sutil_is_a_two_and(g) || t->is_inverted()) {
        if (m_debug) opt_debug("  Bit %d no SCLR AND", static_cast<int>(i));
        ok = false;
        break;
      }
      // The bank is packed with one clear signal, so the AND of this bit must use the one found at
      // bit 0.
      if (!sutil_same_source(other_input(g, t), *sclrn)) {
        if (m_debug) opt_debug("  Bit %d SCLR sig damaged", static_cast<int>(i));
        ok = false;
        break;
      }
      if (!g->get_single_oterm()->has_fanout_exactly(1)) {
        if (m_debug) opt_debug("  AND has multi fanout bit %d", static_cast<int>(i));
        ok = false;
        break;
      }
      t = g->get_single_oterm()->first_fanout();
    }
    if (!t || !sutil_is_a_dff_din_port(t)) {
      if (m_debug) opt_debug("  MUX @ Bit %d is not registered", static_cast<int>(i));
      ok = false;
      break;
    }
    // With an inversion after the AND, an active clear would load 1 instead of 0: NOT (data AND 0)
    // is 1. The synchronous clear of the cell cannot express that.
    if (*sclrn && t->is_inverted()) {
      if (m_debug) opt_debug("  SCLR->!DFF bit %d", static_cast<int>(i));
      ok = false;
      break;
    }
    regs->push_back(t->get_my_node());
  }
  if (!ok) return false;
  OPT_CARRY_CHECK(regs->size() == width_a, "regs->size() == width_a");
  if (m_debug) opt_debug("Recognized compare-select on compare OP UID %s", comp->get_debug_name().c_str());
  return true;
}

// Besides testing the bank, this brings its MUXes into the form that the conversions expect. The
// edits keep the logic function, so those made before a failing bit can stay; the loop stops there
// and leaves later bits untouched. It relies on the structure that recognize_compsel accepted and
// checks it again.
bool RTL_CARRY::compsel_bank_packs(CDB_SGATE_NODE* comp, std::vector<CDB_SGATE_NODE*>* regs, CDB_SGATE_ITERM* sclrn) {
  const bool plm = m_fam_info->use_plm_carry();
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_of(comp, CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_ITERM* sample_sel = nullptr;
  CDB_SGATE_NODE* first = regs->empty() ? nullptr : (*regs)[0];
  bool ok = true;
  for (size_t i = 0; i < regs->size() && ok; ++i) {
    CDB_SGATE_NODE* dff = (*regs)[i];
    OPT_CARRY_CHECK(sutil_is_a_dff(dff), "sutil_is_a_dff (dff)");
    CDB_SGATE_ITERM* d = dff->get_input_term(CDB_DFF_D);
    OPT_CARRY_CHECK(cdb_is_connected(d), "cdb_is_connected (d_iterm)");
    OPT_CARRY_CHECK(!d->is_vcc_or_gnd(), "!d_iterm->is_vcc_or_gnd()");
    CDB_SGATE_OTERM* oterm = d->get_source();
    OPT_CARRY_CHECK(oterm->has_fanout_exactly(1), "oterm->has_fanout_exactly(1)");
    // Steps back over the clear AND to the MUX. The AND inputs come in no fixed order, so they are
    // swapped until and_b is the clear and and_a the data.
    if (sclrn) {
      CDB_SGATE_NODE* g = oterm->get_my_node();
      OPT_CARRY_CHECK(sutil_is_a_two_and(g), "sutil_is_a_two_and (sgate)");
      CDB_SGATE_ITERM *and_a = nullptr, *and_b = nullptr;
      sutil_grab_both_iterms(g, &and_a, &and_b);
      if (sutil_same_source(sclrn, and_a)) std::swap(and_a, and_b);
      OPT_CARRY_CHECK(sutil_same_source(sclrn, and_b), "sutil_same_source (sclrn,and_b)");
      OPT_CARRY_CHECK(!and_a->is_vcc_or_gnd(), "!and_a->is_vcc_or_gnd()");
      OPT_CARRY_CHECK(!and_a->is_inverted(), "!and_a->is_inverted()");
      oterm = and_a->get_source();
      OPT_CARRY_CHECK(oterm->has_fanout_exactly(1), "oterm->has_fanout_exactly(1)");
    }
    CDB_SGATE_NODE* mux = oterm->get_my_node();
    OPT_CARRY_CHECK(sutil_is_a_mux(mux), "sutil_is_a_mux (mux)");
    CDB_SGATE_ITERM* d0 = mux->get_input_term(CDB_MUX_D0);
    CDB_SGATE_ITERM* d1 = mux->get_input_term(CDB_MUX_D1);
    CDB_SGATE_ITERM* sel = mux->get_input_term(CDB_MUX_SEL);
    // An inversion at the register input moves through the MUX onto both data inputs, since NOT
    // mux(s, x, y) equals mux(s, NOT x, NOT y). It cannot occur with a clear, because recognition
    // rejects that pair.
    if (d->is_inverted()) {
      OPT_CARRY_CHECK(!sclrn, "!sclrn");
      d0->toggle_inverted();
      d1->toggle_inverted();
      d->set_inverted(false);
    }
    if (plm) {
      CDB_SGATE_ITERM* a = pa->get_iterm(static_cast<unsigned>(i));
      OPT_CARRY_CHECK(cdb_is_connected(a), "cdb_is_connected(a_iterm)");
      // For this carry type operand A has to sit on D0. Swapping the data inputs and toggling the
      // select together leaves the MUX output unchanged; if D0 still does not match A afterwards,
      // the bank is refused.
      if (!sutil_same_source(d0, a)) {
        sel->toggle_inverted();
        sutil_swap_iterm_connections(d0, d1);
      }
      if (sutil_same_source(d0, a)) {
        // The first bit sets the reference select and the others must agree with it, since one
        // comparison result steers the whole bank.
        if (!sample_sel) sample_sel = sel;
        if (!sutil_same_source(sample_sel, sel)) ok = false;
      } else {
        ok = false;
      }
    } else if (sel->is_inverted()) {
      // An inverted select is replaced by swapped data inputs: mux(NOT s, x, y) equals mux(s, y,
      // x). The viterbi cells use the select directly as their synchronous load and check that it
      // is not inverted.
      sel->set_inverted(false);
      sutil_swap_iterm_connections(d0, d1);
    }
    // The cells' own synchronous load and clear carry the selection and the clear: a register
    // that already uses its own cannot be packed.
    const CDB_SGATE_ITERM* own_sclr = dff->get_input_term(CDB_DFF_SCLR);
    const CDB_SGATE_ITERM* own_sload = dff->get_input_term(CDB_DFF_SLOAD);
    const CDB_SGATE_ITERM* aload = dff->get_input_term(CDB_DFF_ALOAD);
    // The registers must also suit the family and share their secondary signals with the first
    // register. Load and clear ports count as free when they are absent, unconnected or tied to
    // ground.
    if (!m_fam_info->dff_ok_for_family(dff) || !regs_use_same_secs(first, dff) ||
        (aload && cdb_is_connected(aload) && !aload->is_gnd()) ||
        (own_sclr && cdb_is_connected(own_sclr) && !own_sclr->is_gnd()) ||
        (own_sload && cdb_is_connected(own_sload) && !own_sload->is_gnd()))
      ok = false;
  }
  return ok;
}

// Builds one cell per bit from bit 0 upwards. The carry chain computes the comparison, while the
// register either keeps the LUT output, which is D0, or synchronously loads D1 when the select is
// 1. A closing cell brings the final carry out as the new select. The bank must have passed
// compsel_bank_packs.
void RTL_CARRY::compsel_to_viterbi_cells(CDB_SGATE_NODE* comp, std::vector<CDB_SGATE_NODE*>* regs,
                                         CDB_SGATE_NETLIST* netlist, CDB_SGATE_ITERM* sclrn) {
  OPT_CARRY_CHECK(sutil_is_a_compare_op(comp), "sutil_is_a_compare_op (comp)");
  OPT_CARRY_CHECK(comp->cast_to_operator()->is_signed() == false, "comp->cast_to_operator()->is_signed() == false");
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_of(comp, CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_of(comp, CDB_OPER_PORT_TYPE_B);
  const unsigned width_a = width_of(pa);
  OPT_CARRY_CHECK(width_a > 0 && width_a == width_of(pb), "width_a == width_b");
  OPT_CARRY_CHECK(regs->size() == width_a, "regs->size() == width_a");
  OPT_CARRY_CHECK(width_a >= 2, "width_a >= 2");
  opt_debug("Converting compsel UID %s to WYS", comp->get_debug_name().c_str());
  CDB_SGATE_OTERM* sel_oterm = comp->get_output_term(0);
  CDB_SGATE_ITERM vcc_term(nullptr);
  vcc_term.set_vcc();
  const CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(comp);
  CDB_SGATE_OTERM* carry = cin && cdb_is_connected(cin) ? cin->get_source() : nullptr;
  // Without a connected carry-in the chain starts with a null source and the inversion flag set.
  // Otherwise the comparator's own carry-in and its polarity enter bit 0.
  bool carry_inv = cin && cdb_is_connected(cin) ? cin->is_inverted() : true;
  for (unsigned i = 0; i < width_a; ++i) {
    CDB_SGATE_NODE* dff = (*regs)[i];
    CDB_SGATE_ITERM* d = dff->get_input_term(CDB_DFF_D);
    OPT_CARRY_CHECK(cdb_is_connected(d) && !d->is_vcc_or_gnd(), "!d_iterm->is_vcc_or_gnd()");
    OPT_CARRY_CHECK(!d->is_inverted(), "!d_iterm->is_inverted()");
    CDB_SGATE_OTERM* oterm = d->get_source();
    CDB_SGATE_ITERM* clear_in = nullptr;
    if (sutil_is_a_two_and(oterm->get_my_node())) {
      CDB_SGATE_ITERM *and_a = nullptr, *and_b = nullptr;
      sutil_grab_both_iterms(oterm->get_my_node(), &and_a, &and_b);
      if (sutil_same_source(and_a, sclrn)) std::swap(and_a, and_b);
      OPT_CARRY_CHECK(sutil_same_source(and_b, sclrn), "sutil_same_source (and_a,sclrn_iterm)");
      OPT_CARRY_CHECK(!and_a->is_inverted(), "!and_a->is_inverted()");
      OPT_CARRY_CHECK(!and_a->is_vcc_or_gnd(), "!and_a->is_vcc_or_gnd()");
      clear_in = and_b;
      oterm = and_a->get_source();
    }
    OPT_CARRY_CHECK(oterm->has_fanout_exactly(1), "oterm->has_fanout_exactly (1)");
    CDB_SGATE_NODE* mux = oterm->get_my_node();
    OPT_CARRY_CHECK(sutil_is_a_mux(mux), "sutil_is_a_mux (mux)");
    CDB_SGATE_ITERM* d0 = mux->get_input_term(CDB_MUX_D0);
    CDB_SGATE_ITERM* d1 = mux->get_input_term(CDB_MUX_D1);
    CDB_SGATE_ITERM* sel = mux->get_input_term(CDB_MUX_SEL);
    OPT_CARRY_CHECK(!sel->is_inverted(), "!sel_iterm->is_inverted()");
    // This still holds at the last bit because the comparator output is handed over only by the
    // closing cell, after the loop.
    OPT_CARRY_CHECK(sel->get_source() == sel_oterm, "sel_iterm->get_source() == sel_oterm");
    OPT_CARRY_CHECK(cdb_is_connected(d0), "cdb_is_connected (d0_iterm)");
    OPT_CARRY_CHECK(cdb_is_connected(d1), "cdb_is_connected (d1_iterm)");
    CDB_SGATE_ITERM* a = pa->get_iterm(i);
    CDB_SGATE_ITERM* b = pb->get_iterm(i);
    OPT_CARRY_CHECK(a->get_source() == d0->get_source() || a->get_source() == d1->get_source(),
                    "iterm_a->get_source() == d0_iterm->get_source() || iterm_a->get_source() == d1_iterm->get_source()");
    OPT_CARRY_CHECK(b->get_source() == d0->get_source() || b->get_source() == d1->get_source(),
                    "iterm_b->get_source() == d0_iterm->get_source() || iterm_b->get_source() == d1_iterm->get_source()");
    OPT_CARRY_CHECK(CDB_LUTMASK::max_num_inputs == 4, "CDB_LUTMASK::max_num_inputs == 4");
    // The select goes to the synchronous load and D1 to its data input, so the LUT has to supply
    // D0. The register and its output are passed along, so that the cell takes over the register's
    // readers.
    CDB_SGATE_WYSIWYG* wys = make_one_bit_cell(a, b, carry, carry_inv, sel, d1, clear_in, dff,
                                               dff->get_single_oterm(), netlist, false);
    if (clear_in) {
      CDB_SGATE_ITERM* tmp = rtl_fetch_create_wys_iterm(wys, DB_IPORT_SCLR);
      OPT_CARRY_CHECK(sutil_same_source(sclrn, tmp), "sutil_same_source (sclrn_iterm,tmp_iterm)");
      // The AND clears when its input is low, whereas the SCLR port clears when high, so the
      // polarity is flipped once the connection is confirmed.
      tmp->toggle_inverted();
    }
    // With a, b and carry as index bits 0, 1 and 2, the low byte 0xD4 is the majority of NOT a, b
    // and carry. Equal bits pass the carry on, a=0 b=1 gives 1, and a=1 b=0 gives 0. For a=2, b=3
    // and carry-in 1, bit 0 reads index 6 and bit 1 index 7, both 1; for a=3, b=2 they read
    // indexes 5 and 3, both 0.
    uint64_t mask;
    // The high byte makes the LUT output equal to D0: 0xAA passes a and 0xCC passes b. Their
    // complements 0x55 and 0x33 serve when D0 reads the operand with the opposite polarity.
    if (d0->get_source() == a->get_source()) {
      mask = d0->is_inverted() == a->is_inverted() ? 0xAAD4 : 0x55D4;
    } else {
      OPT_CARRY_CHECK(d0->get_source() == b->get_source(), "d0_iterm->get_source() == iterm_b->get_source()");
      mask = d0->is_inverted() == b->is_inverted() ? 0xCCD4 : 0x33D4;
    }
    wys->set_lut_mask(mask);
    if (dff->get_instance_name()) wys->set_instance_name(dff->get_instance_name()->get_string());
    CDB_SGATE_OTERM* cout = rtl_fetch_create_wys_oterm(wys, DB_OPORT_COUT);
    // A name already on the carry output is kept. Otherwise it derives from the register output,
    // so an output named q gives q~cout, with the register's path as the fallback.
    if (!cout->get_instance_name()) {
      const CDB_SGATE_OTERM* q = dff->get_single_oterm();
      std::string base = q->get_instance_name() ? q->get_instance_name()->get_string() : dff->get_string_hpath();
      cout->set_instance_name(base + "~cout");
    }
    carry = cout;
    // The inversion applies to the comparator's carry-in at bit 0; from there on the cells hand
    // over a true carry.
    carry_inv = false;
  }
  OPT_CARRY_CHECK(carry != nullptr, "cin_source");
  // The carry of the top bit cannot feed the MUX selects directly, so one more cell without a
  // register turns it into a normal output, which replaces the comparator output.
  CDB_SGATE_WYSIWYG* last = make_one_bit_cell(&vcc_term, &vcc_term, carry, false, nullptr, nullptr, nullptr, nullptr,
                                              sel_oterm, netlist, false);
  rtl_fetch_create_wys_oterm(last, DB_OPORT_COUT);
  // The high byte 0xF0 passes index bit 2, the incoming carry, to the output. The low byte 0xFF
  // holds this cell's own carry-out at 1.
  last->set_lut_mask(0xF0FF);
  // The comparator and the old registers must have lost their readers by now. They are not deleted
  // here but stay for the sweep in process_compsels.
  OPT_CARRY_CHECK(!sutil_op_has_some_fanout(comp), "!sutil_op_has_some_fanout (comp)");
  for (CDB_SGATE_NODE* dff : *regs) OPT_CARRY_CHECK(!dff->get_single_oterm()->has_fanout(), "!oterm->has_fanout()");
}

// Takes the comparators one by one through recognition, the packing test and one of the
// conversions. Those that fail a step stay comparators. The hierarchy is kept in the object for
// the dumps.
void RTL_CARRY::process_compsels(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, bool use_plm) {
  const bool no_wys = cfg_is_on("rtl_no_wys_compsel", false);
  const bool force_wys = cfg_is_on("rtl_force_wys_compsel", false);
  const bool force_adder = cfg_is_on("rtl_force_adder_for_compsel", false);
  const bool no_adder = cfg_is_on("rtl_no_adder_for_compsel", false);
  OPT_CARRY_CHECK(netlist != nullptr, "netlist");
  m_hierarchy = hierarchy;
  // Families with one of these two carry types convert unless rtl_no_wys_compsel is on; others
  // convert only with rtl_force_wys_compsel.
  const bool convert = (m_fam_info->use_zorvane_carry() || m_fam_info->use_plm_carry()) ? !no_wys : force_wys;
  // Where viterbi cells are the default, adders need rtl_force_adder_for_compsel. Elsewhere adders
  // are the default and rtl_no_adder_for_compsel turns them off.
  const bool to_adders = m_fam_info->compsel_viterbi_default() ? force_adder : !no_adder;
  if (convert) opt_debug("Compsels are converted to %s", to_adders ? "adders" : "viterbi mode wysiwygs");
  else opt_debug("Compsels are not converted to adders or viterbi mode wysiwygs");
  // Nothing is rewritten without the conversion, so inverted outputs (registers read inverted,
  // what the sweep folded into outputs) may stay; the conversion moves them into the fanouts.
  if (!convert) return;
  plm_move_output_inversions(netlist);
  // Recognition and packing look at inversions on input terminals and never on outputs, so an
  // inverted output left here would change the logic unnoticed.
  opt_carry_check_no_inverted_oterms(netlist);
  if (m_mega_dump) rtl_dump_sgate_netlist(m_hierarchy, netlist, "compsel_alpha");
  // The comparators are collected first because the conversions add and rewire nodes, which would
  // disturb a walk over the live node list.
  std::vector<CDB_SGATE_NODE*> compares;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if (sutil_is_a_compare_op(*it)) compares.push_back(*it);
  RTL_PLM_CARRY* plm = nullptr;
  int looked = 0, converted = 0, via_adder = 0;
  std::vector<CDB_SGATE_NODE*> regs;
  for (CDB_SGATE_NODE* comp : compares) {
    ++looked;
    regs.clear();
    CDB_SGATE_ITERM* sclrn = nullptr;
    if (!recognize_compsel(comp, &regs, &sclrn, netlist)) continue;
    if (!compsel_bank_packs(comp, &regs, sclrn)) {
      if (m_debug) opt_debug("  the register bank doesn't pack");
      continue;
    }
    // The adder route replaces just the comparator; the registers are not handed over. It still
    // comes after the packing test, so a bank that does not pack keeps its comparator.
    if (to_adders) {
      RTL_OPERATOR op;
      opt_compare_to_adder(comp, netlist);
      ++converted;
    } else if (use_plm) {
      // Built for the first comparator that needs it, shared by the later ones, and released after
      // the loop.
      if (!plm) plm = mem_new_object<RTL_PLM_CARRY>(MEM_SITE_HERE("OPT"), m_facade);
      // A comparator with a live carry-in is left as it is, and not counted.
      if (plm->implement_compsel(comp, &regs, netlist, sclrn)) ++converted;
    } else if (CDB_LUTMASK::max_num_inputs != 4) {
      // Viterbi-mode cells need four-input LUTs: with another LUT size the comparison runs on
      // an adder's carry chain instead, decided before any cell is built.
      opt_debug("  LUT size %d has no viterbi mode cells: compsel UID %s becomes an adder",
                static_cast<int>(CDB_LUTMASK::max_num_inputs), comp->get_debug_name().c_str());
      RTL_OPERATOR op;
      opt_compare_to_adder(comp, netlist);
      ++via_adder;
    } else {
      compsel_to_viterbi_cells(comp, &regs, netlist, sclrn);
      ++converted;
    }
  }
  if (converted > 0) opt_debug("Looked at %d comparators. Converted %d to %s", looked, converted, to_adders ? "add" : "WYS");
  if (via_adder > 0) opt_debug("Looked at %d comparators. Converted %d to %s", looked, via_adder, "add");
  if (plm) opt_delete_plm_carry(plm);
  // Converted logic leaves gates without readers behind, so the netlist is prepared again and
  // swept once for all conversions. If nothing was converted, both steps are skipped.
  if (converted + via_adder > 0) {
    netlist->prepare_for_use();
    netlist->sweep();
  }
  if (m_mega_dump) rtl_dump_sgate_netlist(m_hierarchy, netlist, "compsel_bravo");
}
