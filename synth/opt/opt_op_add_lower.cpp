// Lowering adders to logic: a ripple of full-adder cells or one LUT per used output, the pass
// over adders too small for a carry chain, every adder of a netlist at once, and the merge of
// ADDSUB twins whose outputs meet in 2:1 MUXes.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "bdd_sgate.h"
#include "cfg_ini.h"
#include "opt_op_add_int.h"

using namespace opt_add;

namespace {

// Operand bit i as the adder reads it: GND above an unsigned operand, its top bit above a signed one.
SIG operand_bit(const CDB_SGATE_OPER_PORT_ENTRY* p, unsigned i, bool sign_extend) {
  const unsigned w = width_of(p);
  if (i < w) return sig_of(p->get_iterm(i));
  if (sign_extend && w > 0) return sig_of(p->get_iterm(w - 1));
  return SIG{};
}

}  // namespace

// Replaces the adder by a ripple of full-adder cells (or, with opt_try_single_lut_adder on and
// a small enough adder, by one LUT per used output). Every output of the old adder loses its
// fanout: sum bits up to the operands' width from the ripple, the sum bit above them from the last
// carry and higher ones GND (a signed adder that extends its operands ripples on over the
// extended bits), the carry-out from the carry out of the adder's widest port.
void RTL_OPERATOR::convert_adder_to_logic(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist) {
  const bool try_single_lut = cfg_is_on("opt_try_single_lut_adder", false);
  OPT_ADD_CHECK(adder, "adder");
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  if (m_verbose) opt_debug("   Converting adder UID %s to raw logic", adder->get_debug_name().c_str());
  if (try_single_lut && opt_convert_adder_to_parallel_luts(adder, netlist)) return;
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(adder);
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pc = port_of(adder, CDB_OPER_PORT_TYPE_COUT);
  OPT_ADD_CHECK(width_of(pc) <= 1, "cout_port->get_width() <= 1");
  const unsigned wa = width_of(pa), wb = width_of(pb), wo = width_of(po);
  const unsigned n = std::max(wa, wb);
  const unsigned all = std::max(n, wo);
  const bool extend = sign_matters(adder);
  CDB_SGATE_OTERM* cout = oterm_at(pc, 0);
  const bool cout_used = has_fanout(cout);
  // Positions that need a cell: the used width of the sums, and all of them for a used carry-out.
  const unsigned cells = extend ? (cout_used ? all : wo) : (cout_used ? n : std::min(n, wo));
  SIG carry = sig_of(sutil_fetch_cin_iterm(adder));
  for (unsigned i = 0; i < cells; ++i) {
    const SIG a = operand_bit(pa, i, extend);
    const SIG b = operand_bit(pb, i, extend);
    CDB_SGATE_OTERM* carry_out = nullptr;
    CDB_SGATE_OTERM* sum_out = nullptr;
    opt_create_full_adder_cells(carry.m_src, carry.m_inv, a.m_src, a.m_inv, b.m_src, b.m_inv, &carry_out, &sum_out,
                                netlist, adder);
    if (CDB_SGATE_OTERM* o = oterm_at(po, i)) drive_fanouts_with(o, SIG{sum_out, false});
    carry = SIG{carry_out, false};
  }
  // Above the operands of an unsigned adder each position adds 0 and 0: the first sum is the
  // last carry, the rest are 0, and so is the carry out of a wider output.
  for (unsigned i = cells; i < wo; ++i) {
    CDB_SGATE_OTERM* o = po->get_oterm(i);
    if (!has_fanout(o)) continue;
    if (i == n) drive_fanouts_with(o, carry);
    else tie_fanouts(o, false);
  }
  if (cout_used) {
    if (cells >= all) drive_fanouts_with(cout, carry);
    else tie_fanouts(cout, false);
  }
}

bool opt_convert_adder_to_parallel_luts(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist) {
  std::vector<CDB_SGATE_OTERM*> support;
  for (CDB_SGATE_ITERM* t : adder->iterms()) {
    if (!t || !t->is_connected() || !t->get_source()) continue;
    if (!sutil_in_oterm_vec(t->get_source(), support)) support.push_back(t->get_source());
  }
  if (support.empty() || support.size() > 12) return false;
  const unsigned lut_size = CDB_LUTMASK::max_num_inputs;
  std::vector<CDB_SGATE_OTERM*> used;
  unsigned widest = 0;
  for (CDB_SGATE_OTERM* o : adder->oterms()) {
    if (!has_fanout(o)) continue;
    const SUTIL_01TBL table = sutil_cone_01tbl(o, support);
    widest = std::max(widest, table.num_dependent());
    used.push_back(o);
    if (widest > lut_size) return false;
  }
  opt_debug("       adder %s fits in %d parallel LUTs", adder->get_debug_name().c_str(), static_cast<int>(used.size()));
  for (CDB_SGATE_OTERM* o : used) {
    CDB_SGATE_OTERM* lut_out = opt_replace_adder_output_by_lut(o, support, netlist);
    sutil_suck_gates_into_lut(lut_out->get_my_node());
  }
  return true;
}

CDB_SGATE_OTERM* opt_replace_adder_output_by_lut(CDB_SGATE_OTERM* oterm, const std::vector<CDB_SGATE_OTERM*>& support,
                                                 CDB_SGATE_NETLIST* netlist) {
  SUTIL_01TBL table = sutil_cone_01tbl(oterm, support);
  std::vector<CDB_SGATE_OTERM*> lut_support;
  for (unsigned i = 0; i < support.size(); ++i)
    if (table.is_dependent(i)) lut_support.push_back(support[i]);
  OPT_ADD_CHECK(lut_support.size() <= CDB_LUTMASK::max_num_inputs, "lut_support.size() <= CDB_LUTMASK::max_num_inputs");
  for (unsigned i = table.num_vars(); i-- > 0;)
    if (!table.is_dependent(i)) table.delete_var(i);
  if (table.num_vars() != lut_support.size()) {
    opt_debug("LUT table depends on %d", static_cast<int>(table.num_vars()));
    opt_debug("SUpport sigs %d", static_cast<int>(lut_support.size()));
    MSG_INTERNAL_ERROR::report("Problem with adder mask", "OPT", __FILE__, __LINE__);
  }
  CDB_SGATE_NODE* adder = oterm->get_my_node();
  auto* lut = new CDB_SGATE_LUT(nullptr, table.make_lutmask());
  sutil_create_synthesized_name(lut, adder, "lut");
  netlist->add_node(lut, true);
  for (unsigned i = 0; i < lut_support.size(); ++i) {
    auto* t = new CDB_SGATE_ITERM(lut);
    lut->set_input_term(t, i);
    t->set_port_type(DB_IPORT_DATAA + i);
    lut_support[i]->insert_fanout(t);
  }
  CDB_SGATE_OTERM* out = lut->get_output_term(0);
  move_fanouts(out, oterm);
  return out;
}

// The single-output rule: an adder of at most 6 real inputs whose result is used by one output
// bit, or by single fanouts all into one comb gate, becomes logic.
bool RTL_OPERATOR::convert_single_output_adder(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(adder);
  if (width_of(po) == 0 || sutil_count_real_op_inputs(adder, UINT_MAX) > 6) return false;
  unsigned used = 0;
  bool multi = false, several_gates = false;
  CDB_SGATE_NODE* dest = nullptr;
  for (unsigned i = 0; i < po->get_width(); ++i) {
    CDB_SGATE_OTERM* o = po->get_oterm(i);
    OPT_ADD_CHECK(o, "oterm");
    if (!o->has_fanout()) continue;
    ++used;
    if (o->has_fanout_greater_than(1)) {
      multi = true;
      continue;
    }
    CDB_SGATE_NODE* gate = o->first_fanout()->get_my_node();
    OPT_ADD_CHECK(gate, "dest_gate");
    if (dest && dest != gate) several_gates = true;
    dest = gate;
  }
  const bool one_bit = used == 1;
  const bool one_comb = used >= 2 && !multi && !several_gates && dest && dest->get_sgate_type() == CDB_SGATE_COMB_ENUM;
  if (!one_bit && !one_comb) return false;
  if (m_verbose) opt_debug("Adder UID %s only generates one oterm ", adder->get_debug_name().c_str());
  convert_adder_to_logic(adder, netlist);
  return true;
}

// Lowers adders with fewer real inputs than the threshold (the LUT size plus one, or ini
// rtl_add_enough_inputs_for_wys) and, unless rtl_no_single_fo_add is on, adders used by one
// output bit or one comb gate; up to four sweeps, each followed by a netlist sweep.
void RTL_OPERATOR::convert_silly_adders(CDB_SGATE_NETLIST* netlist) {
  int threshold = static_cast<int>(CDB_LUTMASK::max_num_inputs) + 1;
  const char* value = cfg_get_value("rtl_add_enough_inputs_for_wys");
  if (value && *value) threshold = static_cast<int>(std::strtol(value, nullptr, 10));
  const bool single_output_rule = !cfg_is_on("rtl_no_single_fo_add", false);
  opt_debug("Adders with less than %d inputs will be converted to logic", threshold);
  int total = 0;
  for (int sweep = 0; sweep < 4; ++sweep) {
    int lowered = 0;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
      CDB_SGATE_NODE* node = *it++;
      if (!sutil_is_a_add_op(node) || !node->has_fanout()) continue;
      if (single_output_rule && convert_single_output_adder(node, netlist)) {
        ++lowered;
        continue;
      }
      const unsigned limit = threshold > 0 ? static_cast<unsigned>(threshold) : 0;
      const int real = static_cast<int>(sutil_count_real_op_inputs(node, limit));
      if (real >= threshold) continue;
      if (m_verbose) opt_debug("Adder %s has only %d real inputs", node->get_name().c_str(), real);
      convert_adder_to_logic(node, netlist);
      ++lowered;
    }
    total += lowered;
    if (lowered == 0) break;
    netlist->prepare_for_use();
    netlist->sweep();
  }
  opt_debug("Converted %d silly adders to logic.", total);
}

// Lowers every ADD operator and deletes it.
void RTL_OPERATOR::convert_all_adders_to_logic(CDB_SGATE_NETLIST* netlist) {
  int count = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    CDB_SGATE_NODE* sgate = *it++;
    if (!sutil_is_a_add_op(sgate)) continue;
    convert_adder_to_logic(sgate, netlist);
    ++count;
    OPT_ADD_CHECK(!sgate->has_fanout(), "!sgate->has_fanout()");
    sutil_isolate_orphaned_gates(sgate->get_single_oterm(), netlist, false);
    netlist->destroy_node(sgate);
  }
  if (count >= 1) {
    netlist->prepare_for_use();
    netlist->sweep();
    opt_debug("Converted ALL (%d) adders to comb logic", count);
  }
}

// ---------------------------------------------------------------------------------------------
// ADDSUB twins
// ---------------------------------------------------------------------------------------------

CDB_SGATE_NODE* RTL_OPERATOR::find_addsub_twin(CDB_SGATE_NODE* addsub_a, CDB_SGATE_ITERM** select, bool* backwards) {
  OPT_ADD_CHECK(sutil_is_a_addsub_op(addsub_a), "sutil_is_a_addsub_op (addsub_a)");
  OPT_ADD_CHECK(select && backwards, "select && backwards");
  *select = nullptr;
  *backwards = false;
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(addsub_a);
  const unsigned width = width_of(po);
  OPT_ADD_CHECK(width > 0, "width > 0");
  CDB_SGATE_OTERM* o0 = po->get_oterm(0);
  if (!o0 || !o0->has_fanout_exactly(1)) return nullptr;
  CDB_SGATE_ITERM* f = o0->first_fanout();
  if (f->is_inverted() || !sutil_is_a_mux(f->get_my_node())) return nullptr;
  CDB_SGATE_ITERM* other = opt_get_other_mux_data_iterm(f);
  if (!other || !cdb_is_connected(other) || !other->get_source()) return nullptr;
  CDB_SGATE_NODE* twin = other->get_source()->get_my_node();
  if (!sutil_is_a_addsub_op(twin) || twin == addsub_a) return nullptr;
  if (m_verbose) opt_debug("If there is a addsub twin it's %s", twin->get_name().c_str());
  CDB_SGATE_OPER_PORT_ENTRY* tpo = port_o(twin);
  const unsigned width_b = width_of(tpo);
  OPT_ADD_CHECK(width_b > 0, "width_b > 0");
  if (width_b != width) return nullptr;
  CDB_SGATE_ITERM* sel = nullptr;
  bool back = false;
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_OTERM* oterm = po->get_oterm(i);
    CDB_SGATE_OTERM* oterm_b = tpo->get_oterm(i);
    OPT_ADD_CHECK(oterm && oterm_b, "oterm && oterm_b");
    if (oterm->is_inverted() || oterm_b->is_inverted()) return nullptr;
    if (!opt_oterms_feed_one_mux(oterm, oterm_b, &sel, &back)) return nullptr;
  }
  *select = sel;
  *backwards = back;
  return twin;
}

// Two ADDSUBs with one control whose outputs meet bit for bit in 2:1 MUXes under one select
// become one: MUXes move in front of the first one's operands, and it drives the MUX outputs.
bool RTL_OPERATOR::merge_addsub_twins(CDB_SGATE_NODE* addsub, CDB_SGATE_NETLIST* netlist) {
  CDB_SGATE_ITERM* select = nullptr;
  bool backwards = false;
  CDB_SGATE_NODE* twin = find_addsub_twin(addsub, &select, &backwards);
  if (!twin) return false;
  CDB_SGATE_ITERM* ctl_a = iterm_at(port_of(addsub, CDB_OPER_PORT_TYPE_ADDSUB), 0);
  CDB_SGATE_ITERM* ctl_b = iterm_at(port_of(twin, CDB_OPER_PORT_TYPE_ADDSUB), 0);
  if (!sutil_same_source(ctl_a, ctl_b)) return false;
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(addsub);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(addsub);
  CDB_SGATE_OPER_PORT_ENTRY* ta = port_a(twin);
  CDB_SGATE_OPER_PORT_ENTRY* tb = port_b(twin);
  if (width_of(pa) != width_of(ta) || width_of(pb) != width_of(tb)) return false;
  // Only the operands are muxed: the twins must also agree on the rest of what they compute.
  if (is_signed_op(addsub) != is_signed_op(twin) || !cout_is_unused(addsub) || !cout_is_unused(twin)) return false;
  const bool both_zero = cin_is_zero(addsub) && cin_is_zero(twin);
  if (!both_zero && !sutil_same_source(sutil_fetch_cin_iterm(addsub), sutil_fetch_cin_iterm(twin))) return false;
  if (width_of(pa) > 0) opt_insert_muxes_before_iport(pa, ta, select, backwards, netlist);
  if (width_of(pb) > 0) opt_insert_muxes_before_iport(pb, tb, select, backwards, netlist);
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(addsub);
  for (unsigned i = 0; i < po->get_width(); ++i) {
    CDB_SGATE_OTERM* oterm = po->get_oterm(i);
    OPT_ADD_CHECK(oterm->has_fanout_exactly(1), "oterm->has_fanout_exactly (1)");
    CDB_SGATE_ITERM* iterm = oterm->first_fanout();
    CDB_SGATE_NODE* mux = iterm->get_my_node();
    OPT_ADD_CHECK(sutil_is_a_mux(mux), "sutil_is_a_mux (iterm->get_my_node())");
    move_fanouts(oterm, mux->get_output_term(0));
  }
  return true;
}
