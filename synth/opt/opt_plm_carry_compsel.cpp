// Pellmar compare-select chains: the comparison becomes a carry chain of pellmar cells whose LUT
// outputs pass A through, and each register of the bank becomes a register cell that loads B
// under the select and otherwise takes A from the chain.
#include <vector>

#include "cdb_sgate_sys.h"
#include "opt_plm_carry_int.h"
#include "sutil_adder.h"
#include "sutil_carry.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

// Returns null for a null node or one that is not an operator; build_compare_chain reads a null
// port as width 0, which its width check rejects.
CDB_SGATE_OPER_PORT_ENTRY* port_of(CDB_SGATE_NODE* node, unsigned type) {
  CDB_SGATE_OPERATOR* op = node ? node->cast_to_operator() : nullptr;
  return op ? op->get_port(type) : nullptr;
}

}  // namespace

// The comparator's carry-in counts as GND when it is missing or unconnected (an operator's carry-in
// may be left open).
bool plm_compare_cin_is_gnd(CDB_SGATE_NODE* comp) {
  const CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(comp);
  return !cin || !cdb_is_connected(cin) || cin->is_gnd();
}

// Builds one bit of the chain. The mask belongs to this pin assignment, A on DATAC and B on DATAA,
// so pins and mask have to change together. For bit 0 the caller passes a null carry_source with
// carry_invert true, for later bits the uninverted COUT of the cell before.
CDB_SGATE_WYSIWYG* RTL_PLM_CARRY::make_compare_cell(CDB_SGATE_NETLIST* netlist, CDB_SGATE_OTERM* carry_source,
                                                    bool carry_invert, CDB_SGATE_ITERM* input_a,
                                                    CDB_SGATE_ITERM* input_b) {
  PLM_CHECK(netlist != nullptr, "netlist");
  PLM_CHECK(cdb_is_connected(input_a), "cdb_is_connected (input_a)");
  PLM_CHECK(cdb_is_connected(input_b), "cdb_is_connected (input_b)");
  CDB_SGATE_WYSIWYG* cell = m_fam_info->make_family_wys_lc_comb();
  sutil_copy_fanin(input_a, plm_iterm(cell, DB_IPORT_DATAC));
  sutil_copy_fanin(input_b, plm_iterm(cell, DB_IPORT_DATAA));
  plm_iterm(cell, DB_IPORT_DATAF)->set_vcc();
  plm_connect(plm_iterm(cell, DB_IPORT_CIN), carry_source, carry_invert);
  plm_create_outputs(cell);
  cell->set_lut_mask(RTL_PLM_COMPARE_MASK);
  netlist->add_node(cell, true);
  return cell;
}

// Closes the chain: the cell is wired only to the last carry, and its SUM output serves the
// readers of the comparison. A null carry is refused, so at least one compare cell has to come
// first.
CDB_SGATE_WYSIWYG* RTL_PLM_CARRY::make_carry_source_cell(CDB_SGATE_NETLIST* netlist, CDB_SGATE_OTERM* carry_source,
                                                         bool carry_invert) {
  PLM_CHECK(netlist != nullptr, "netlist");
  PLM_CHECK(carry_source != nullptr, "carry_source");
  PLM_CHECK(!carry_invert, "!carry_invert");
  CDB_SGATE_WYSIWYG* cell = m_fam_info->make_family_wys_lc_comb();
  plm_connect(plm_iterm(cell, DB_IPORT_CIN), carry_source, false);
  plm_create_outputs(cell);
  cell->set_lut_mask(RTL_PLM_ONES_MASK);
  netlist->add_node(cell, true);
  return cell;
}

// Takes an unsigned comparison with equal operand widths. Entry i of a_thru_outputs becomes the
// COMBOUT of the cell for bit i, so the vector must arrive empty: an older entry would shift the
// indexes that implement_compsel uses.
void RTL_PLM_CARRY::build_compare_chain(CDB_SGATE_NODE* comp, CDB_SGATE_NETLIST* netlist,
                                        std::vector<CDB_SGATE_OTERM*>* a_thru_outputs) {
  PLM_CHECK(m_fam_info->use_plm_carry(), "m_fam_info->use_plm_carry()");
  PLM_CHECK(sutil_is_a_compare_op(comp), "sutil_is_a_compare_op (comp)");
  PLM_CHECK(comp->cast_to_operator()->is_signed() == false, "comp->cast_to_operator()->is_signed() == false");
  PLM_CHECK(plm_compare_cin_is_gnd(comp), "cin_iterm->is_gnd()");
  PLM_CHECK(a_thru_outputs != nullptr, "a_thru_outputs");
  PLM_CHECK(a_thru_outputs->size() == 0, "a_thru_outputs->size() == 0");
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_of(comp, CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_of(comp, CDB_OPER_PORT_TYPE_B);
  const unsigned width_a = pa ? pa->get_width() : 0, width_b = pb ? pb->get_width() : 0;
  PLM_CHECK(width_a > 0, "width_a > 0");
  PLM_CHECK(width_a == width_b, "width_a == width_b");
  CDB_SGATE_OTERM* carry = nullptr;
  // Each COUT feeds the next cell's CIN; a three-bit comparison gives three cells here and a
  // fourth that closes the chain.
  for (unsigned i = 0; i < width_a; ++i) {
    CDB_SGATE_WYSIWYG* cell = make_compare_cell(netlist, carry, i == 0, pa->get_iterm(i), pb->get_iterm(i));
    sutil_create_synthesized_name(cell, comp, "comb");
    a_thru_outputs->push_back(plm_oterm(cell, DB_OPORT_COMBOUT));
    carry = plm_oterm(cell, DB_OPORT_COUT);
  }
  CDB_SGATE_WYSIWYG* end = make_carry_source_cell(netlist, carry, false);
  sutil_create_synthesized_name(end, comp, "comb");
  plm_oterm(end, DB_OPORT_SUM)->adopt_fanouts(comp->get_output_term(0), false);
}

// Replaces a bank in which register i takes B bit i when the mux picks D1 and A bit i otherwise,
// with an optional clear through an AND. regs must be in bit order and no longer than the
// operands, since i also indexes the ports and a_thru. A carry-in that is not GND gives false;
// other departures from the pattern trip a check.
bool RTL_PLM_CARRY::implement_compsel(CDB_SGATE_NODE* comp, std::vector<CDB_SGATE_NODE*>* regs,
                                      CDB_SGATE_NETLIST* netlist, CDB_SGATE_ITERM* sclrn) {
  PLM_CHECK(sutil_is_a_compare_op(comp), "sutil_is_a_compare_op (comp)");
  // This exit has to come before build_compare_chain, which changes the netlist, so that false
  // means nothing was touched.
  if (!plm_compare_cin_is_gnd(comp)) return false;
  std::vector<CDB_SGATE_OTERM*> a_thru;
  build_compare_chain(comp, netlist, &a_thru);
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_of(comp, CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_of(comp, CDB_OPER_PORT_TYPE_B);
  CDB_SGATE_ITERM* sample_sel = nullptr;
  for (size_t i = 0; i < regs->size(); ++i) {
    CDB_SGATE_NODE* dff = (*regs)[i];
    PLM_CHECK(sutil_is_a_dff(dff), "sutil_is_a_dff (dff)");
    CDB_SGATE_ITERM* d = dff->get_input_term(CDB_DFF_D);
    PLM_CHECK(cdb_is_connected(d), "cdb_is_connected (d_iterm)");
    PLM_CHECK(!d->is_vcc_or_gnd(), "!d_iterm->is_vcc_or_gnd()");
    PLM_CHECK(!d->is_inverted(), "!d_iterm->is_inverted()");
    CDB_SGATE_OTERM* oterm = d->get_source();
    if (sutil_is_a_two_and(oterm->get_my_node())) {
      CDB_SGATE_ITERM *and_a = nullptr, *and_b = nullptr;
      sutil_grab_both_iterms(oterm->get_my_node(), &and_a, &and_b);
      // After the swap and_b is the clear and and_a the data, whichever way round the gate was
      // wired.
      if (sutil_same_source(and_a, sclrn)) std::swap(and_a, and_b);
      PLM_CHECK(sutil_same_source(and_b, sclrn), "sutil_same_source (and_a,sclrn_iterm)");
      PLM_CHECK(!and_a->is_inverted(), "!and_a->is_inverted()");
      PLM_CHECK(!and_a->is_vcc_or_gnd(), "!and_a->is_vcc_or_gnd()");
      oterm = and_a->get_source();
    }
    PLM_CHECK(oterm->has_fanout_exactly(1), "oterm->has_fanout_exactly (1)");
    CDB_SGATE_NODE* mux = oterm->get_my_node();
    PLM_CHECK(sutil_is_a_mux(mux), "sutil_is_a_mux (mux)");
    CDB_SGATE_ITERM* d0 = mux->get_input_term(CDB_MUX_D0);
    CDB_SGATE_ITERM* d1 = mux->get_input_term(CDB_MUX_D1);
    CDB_SGATE_ITERM* sel = mux->get_input_term(CDB_MUX_SEL);
    PLM_CHECK(cdb_is_connected(d0), "cdb_is_connected (d0_iterm)");
    PLM_CHECK(sutil_same_source(d0, pa->get_iterm(static_cast<unsigned>(i))), "sutil_same_source(d0_iterm,iterm_a)");
    PLM_CHECK(cdb_is_connected(d1), "cdb_is_connected (d1_iterm)");
    // Only the driver of D1 has to agree with B, because the polarity of D1 itself is passed on as
    // sdata_invert below.
    PLM_CHECK(pb->get_iterm(static_cast<unsigned>(i))->get_source() == d1->get_source(),
              "iterm_b->get_source() == d1_iterm->get_source()");
    if (!sample_sel) sample_sel = sel;
    PLM_CHECK(sutil_same_source(sample_sel, sel), "sutil_same_source(sample_sel_iterm, sel_iterm)");
    CDB_SGATE_OTERM* q = dff->get_single_oterm();
    if (!q->has_fanout()) continue;
    RTL_SEC_SOLUTION* sol = plm_new_solution();
    if (sclrn) {
      sol->sclr_src = sclrn->get_source();
      // sclrn clears at 0 and sclr at 1, so an uninverted sclrn gives sclr_invert true and an
      // inverted one gives false.
      sol->sclr_invert = !sclrn->is_inverted();
    }
    // A select that read comp now has the SUM output of the closing cell as its source, since
    // build_compare_chain has moved the fanout.
    sol->sload_src = sample_sel->get_source();
    sol->sload_invert = sample_sel->is_inverted();
    sol->sdata_src = d1->get_source();
    sol->sdata_invert = d1->is_inverted();
    sol->din_src = a_thru[i];
    sol->din_invert = false;
    sol->owner = dff;
    CDB_SGATE_WYSIWYG* cell = implement_sec_solution(sol, netlist, false);
    plm_oterm(cell, DB_OPORT_REGOUT)->adopt_fanouts(q, false);
    plm_delete_solution(sol);
  }
  // Nothing is deleted here: the comparison and the registers stay in the netlist, and these
  // checks confirm that nothing reads them any more.
  PLM_CHECK(!sutil_op_has_some_fanout(comp), "!sutil_op_has_some_fanout (comp)");
  for (CDB_SGATE_NODE* dff : *regs) PLM_CHECK(!dff->get_single_oterm()->has_fanout(), "!oterm->has_fanout()");
  return true;
}
