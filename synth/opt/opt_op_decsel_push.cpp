// 2:1 MUXes pushed through selectors: a SELECT all of whose data inputs switch on one signal s
// (a 2:1 MUX on s, a two-input AND or OR with s, or s itself) becomes s ? SELECT(values at s = 1)
// : SELECT(values at s = 0), the two new SELECTs keeping the select lines.
#include <vector>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_op_decsel.h"
#include "opt_op_mux_int.h"
#include "opt_operator.h"
#include "sutil_adder.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

// The node driving a connected, untied input.
CDB_SGATE_NODE* driver_node(const CDB_SGATE_ITERM* iterm) {
  // push_mux_thru_selectors calls this before it tests for a tied input, so a missing source must
  // give null.
  return iterm->get_source() ? iterm->get_source()->get_my_node() : nullptr;
}

// Whether one of the two inputs of the gate is driven by the switch.
bool two_input_gate_on_switch(CDB_SGATE_NODE* gate, const CDB_SGATE_OTERM* switch_oterm) {
  CDB_SGATE_ITERM *a = nullptr, *b = nullptr;
  sutil_grab_both_iterms(gate, &a, &b);
  // Only the source counts here: AND(NOT s, x) qualifies too, and opt_make_data_switched_mux sorts
  // out the polarity.
  return (a && a->get_source() == switch_oterm) || (b && b->get_source() == switch_oterm);
}

// A data input that can be written as a 2:1 MUX on the switch. A data-side MUX whose output
// terminal carries an inversion is not taken: its data inputs would not be its value.
bool switchable(CDB_SGATE_ITERM* iterm, const CDB_SGATE_OTERM* switch_oterm) {
  if (!cdb_is_connected(iterm) || iterm->is_vcc_or_gnd()) return false;
  if (iterm->get_source() == switch_oterm) return true;
  CDB_SGATE_NODE* src = driver_node(iterm);
  if (sutil_is_a_mux(src)) {
    CDB_SGATE_ITERM* sel = src->get_input_term(CDB_MUX_SEL);
    OPT_ASSERT(cdb_is_connected(sel));
    return sel->get_source() == switch_oterm && !iterm->get_source()->is_inverted();
  }
  if (sutil_is_a_two_and(src) || sutil_is_a_two_or(src)) return two_input_gate_on_switch(src, switch_oterm);
  return false;
}

}  // namespace

// Rewrites the driver in steps, each leaving a form that the next one takes: s becomes an AND, an
// AND or OR becomes a MUX, the MUX gets an uninverted select, and an inversion at the head goes
// into the MUX data. For OR(s, x) the result is s ? 1 : x. The input must be one that switchable
// accepts; afterwards head_iterm reads a MUX on s without inversion.
void opt_make_data_switched_mux(CDB_SGATE_ITERM* head_iterm, CDB_SGATE_OTERM* switch_oterm, CDB_SGATE_NODE* selector,
                                CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(cdb_is_connected(head_iterm));
  OPT_ASSERT(!head_iterm->is_vcc_or_gnd());
  OPT_ASSERT(switch_oterm);

  if (head_iterm->get_source() == switch_oterm) {
    // s is AND(s, VCC).
    auto* and_gate = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND, true);
    netlist->add_node(and_gate, true);
    and_gate->insert_unordered_fanin(switch_oterm, false);
    and_gate->insert_unordered_fanin(nullptr, false);
    // The terminal's inversion is saved and put back, so that NOT s still reads as NOT AND(s, VCC)
    // once rewired.
    const bool inverted = head_iterm->is_inverted();
    and_gate->get_single_oterm()->insert_fanout(head_iterm);
    head_iterm->set_inverted(inverted);
  }

  CDB_SGATE_NODE* g = driver_node(head_iterm);
  // OR(s, x) becomes NOT AND(NOT s, NOT x) in place, so one branch below serves both gates; other
  // readers see the same value through the output inversion.
  if (sutil_is_a_two_or(g)) g->cast_to_comb()->demorgan();
  if (sutil_is_a_two_and(g)) {
    CDB_SGATE_ITERM *first = nullptr, *second = nullptr;
    sutil_grab_both_iterms(g, &first, &second);
    // For AND(s, s) the second input serves as the switch and the first as the value.
    CDB_SGATE_ITERM* switch_in = second->get_source() == switch_oterm ? second : first;
    CDB_SGATE_ITERM* value_in = switch_in == first ? second : first;
    // AND(s, x) is s ? x : 0. The gate's output inversion (De Morgan leaves one) moves onto the
    // head terminal, which reads the new MUX instead.
    auto* mux = new CDB_SGATE_MUX();
    sutil_create_synthesized_name(mux, selector, "mux");
    sutil_copy_fanin(switch_in, mux->get_input_term(CDB_MUX_SEL));
    sutil_copy_fanin(value_in, mux->get_input_term(CDB_MUX_D1));
    mux->get_input_term(CDB_MUX_D0)->set_gnd();
    // Two inversions cancel. An OR turned by De Morgan and read plainly gives false != true, so
    // the head terminal becomes inverted.
    const bool inverted = head_iterm->is_inverted() != g->get_single_oterm()->is_inverted();
    mux->get_single_oterm()->insert_fanout(head_iterm);
    head_iterm->set_inverted(inverted);
    netlist->add_node(mux, true);
  }

  CDB_SGATE_NODE* src_gate = driver_node(head_iterm);
  OPT_ASSERT(sutil_is_a_mux (src_gate));
  // NOT s ? a : b is s ? b : a. The data inputs must agree on polarity, because one final MUX on s
  // serves them all.
  if (src_gate->get_input_term(CDB_MUX_SEL)->is_inverted()) rtl_flip_mux_sel_polarity(src_gate);
  {
    CDB_SGATE_ITERM* iterm = src_gate->get_input_term(CDB_MUX_SEL);
    OPT_ASSERT(iterm->get_source() == switch_oterm);
    OPT_ASSERT(!iterm->is_inverted());
  }

  if (head_iterm->is_inverted()) {
    // NOT(s ? a : b) is s ? NOT a : NOT b.
    if (head_iterm->get_source()->has_fanout_greater_than(1)) opt_clone_21mux_for_fanout(head_iterm, netlist);
    // The clone may have changed the driver, so it is looked up again. A MUX with other readers
    // can't be toggled in place, as they would see the inverted value too.
    CDB_SGATE_OTERM* oterm = head_iterm->get_source();
    src_gate = oterm->get_my_node();
    OPT_ASSERT(oterm->has_fanout_exactly(1));
    OPT_ASSERT(sutil_is_a_mux (src_gate));
    src_gate->get_input_term(CDB_MUX_D1)->toggle_inverted();
    src_gate->get_input_term(CDB_MUX_D0)->toggle_inverted();
    head_iterm->toggle_inverted();
  }
}

// Every data input is tested before the first is rewritten, so a return of 0 leaves the netlist
// unchanged. With selects {p, q} and data {s ? a : b, AND(s, c)}, s0 takes data {b, 0}, s1 takes
// {a, c}, and the last MUX passes s1 when s is 1. Only the source of mux_sel matters, not its
// inversion.
int RTL_OPERATOR::push_mux_thru_selector(CDB_SGATE_NODE* selector, CDB_SGATE_ITERM* mux_sel,
                                         CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(cdb_is_connected(mux_sel));
  if (mux_sel->is_vcc_or_gnd()) return 0;
  CDB_SGATE_OTERM* switch_oterm = mux_sel->get_source();
  CDB_SGATE_OPERATOR* sel = selector->cast_to_operator();
  CDB_SGATE_OPER_PORT_ENTRY* port_sel = sel->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* port_dat = sel->get_port(CDB_OPER_PORT_TYPE_B);
  OPT_ASSERT(port_sel && port_dat);
  const unsigned width = port_dat->get_width();
  OPT_ASSERT(width == port_sel->get_width());
  for (unsigned i = 0; i < width; ++i)
    if (!switchable(port_dat->get_iterm(i), switch_oterm)) return 0;

  std::vector<CDB_SGATE_ITERM*> sels, d0s, d1s;
  for (unsigned i = 0; i < width; ++i) {
    sels.push_back(port_sel->get_iterm(i));
    CDB_SGATE_ITERM* iterm = port_dat->get_iterm(i);
    opt_make_data_switched_mux(iterm, switch_oterm, selector, netlist);
    OPT_ASSERT(!iterm->is_inverted());
    CDB_SGATE_NODE* src_gate = driver_node(iterm);
    OPT_ASSERT(sutil_is_a_mux (src_gate));
    CDB_SGATE_ITERM* s = src_gate->get_input_term(CDB_MUX_SEL);
    OPT_ASSERT(!s->is_inverted());
    OPT_ASSERT(s->get_source() == switch_oterm);
    d0s.push_back(src_gate->get_input_term(CDB_MUX_D0));
    d1s.push_back(src_gate->get_input_term(CDB_MUX_D1));
  }
  CDB_SGATE_OPERATOR* s0 = opt_create_select_op(&sels, &d0s, selector, netlist);
  CDB_SGATE_OPERATOR* s1 = opt_create_select_op(&sels, &d1s, selector, netlist);
  // Both halves keep the old selector's setting, since either can be the one the MUX passes.
  s0->m_sel_none_dont_care = s1->m_sel_none_dont_care = sel->m_sel_none_dont_care;
  CDB_SGATE_NODE* mux = sutil_synth_mux_sgate(netlist, selector);
  opt_mux_drive(mux->get_input_term(CDB_MUX_SEL), switch_oterm);
  opt_mux_drive(mux->get_input_term(CDB_MUX_D0), s0->get_single_oterm());
  opt_mux_drive(mux->get_input_term(CDB_MUX_D1), s1->get_single_oterm());
  // The old selector loses its readers but isn't deleted here; the iterator in
  // push_mux_thru_selectors still stands on it.
  opt_mux_hand_fanouts(mux->get_single_oterm(), sel->get_single_oterm());
  if (m_verbose) {
    opt_debug("Pushed 2:1 MUX fd thru SEL UID %s", selector->get_debug_name().c_str());
    opt_debug("  replaced with sels %s %s 21MUX %s", s0->get_debug_name().c_str(), s1->get_debug_name().c_str(),
              mux->get_debug_name().c_str());
  }
  return 1;
}

bool RTL_OPERATOR::push_mux_thru_selectors(CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(netlist);
  bool changed = false;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* node = *it;
    if (!sutil_is_a_select_op(node)) continue;
    CDB_SGATE_OPER_PORT_ENTRY* port_dat = node->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_B);
    if (!port_dat) continue;
    // The counts are a cheap first look; push_mux_thru_selector makes the exact test. Data {s ? a
    // : b, AND(s, c), s} with s from a register counts 2 good, 1 bad and 1 MUX and is tried,
    // because the bare s is counted as bad. A constant fits the same allowance but is refused
    // later.
    unsigned bad = 0, good = 0, mux_inputs = 0;
    CDB_SGATE_ITERM* mux_sel = nullptr;
    for (unsigned i = 0; i < port_dat->get_width(); ++i) {
      CDB_SGATE_ITERM* iterm = port_dat->get_iterm(i);
      OPT_ASSERT(iterm);
      OPT_ASSERT(cdb_is_connected(iterm));
      CDB_SGATE_NODE* src = driver_node(iterm);
      if (iterm->is_vcc_or_gnd()) {
        ++bad;
      } else if (sutil_is_a_mux(src)) {
        ++good;
        ++mux_inputs;
        mux_sel = src->get_input_term(CDB_MUX_SEL);
      } else if (sutil_is_a_two_and(src) || sutil_is_a_two_or(src)) {
        ++good;
      } else {
        ++bad;
      }
    }
    // At least one MUX is also what makes mux_sel non-null for the call.
    if (bad <= 1 && good >= 2 && mux_inputs >= 1 && push_mux_thru_selector(node, mux_sel, netlist) == 1)
      changed = true;
  }
  return changed;
}
