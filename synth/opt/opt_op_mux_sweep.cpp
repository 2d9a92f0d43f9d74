// The mux sweep: a few passes that push common data and comb pairs through 2:1 MUXes, merge
// duplicates, then simplify every N:1 mux operator with a fixed chain of single-mux rules and
// every 2:1 MUX with constant or complementary data into one XOR, AND or OR gate.
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "msg_service.h"
#include "opt_msgs.h"
#include "opt_mux.h"
#include "opt_op_mux.h"
#include "opt_op_mux_int.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "sutil_decsel.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

// ---------------------------------------------------------------------------------------------
// Single-mux rules
// ---------------------------------------------------------------------------------------------

void opt_collapse_constant_select_mux(CDB_SGATE_NODE* mux) {
  const OPT_MUX_PORTS p = opt_checked_mux_ports(mux);
  unsigned index = 0;
  for (unsigned i = 0; i < p.m_sw; ++i) {
    CDB_SGATE_ITERM* s = p.sel(i);
    if (s->is_vcc())
      index |= 1u << i;
    else if (!s->is_gnd())
      MSG_INTERNAL_ERROR::report("This select port is NOT a constant", "OPT", __FILE__, __LINE__);
  }
  CDB_SGATE_ITERM* d = p.dat(index);
  OPT_ASSERT(cdb_is_connected (d));
  CDB_SGATE_OTERM* out = p.out();
  if (!d->get_source()) {
    // The data value and the output inversion combine as an exclusive or: VCC data behind an
    // inverted output gives the fanouts a constant 0.
    out->set_all_fanouts_constant(d->is_vcc() != out->is_inverted());
    return;
  }
  if (d->get_source() != out) {
    // An inversion on the data input and one on the output cancel, so the fanouts are inverted
    // only if exactly one of them is set.
    d->get_source()->adopt_fanouts(out, d->is_inverted() != out->is_inverted());
    return;
  }
  // The mux selects its own output: a combinational loop whose value is undefined. Whatever the
  // polarity, its fanouts read GND, so the mux is gone for its callers; an inverted loop is an
  // oscillator in the design, which the user hears of.
  if (d->is_inverted()) {
    MSG_POST* warning = opt_msg_mux_selects_own_inverted_output(mux->get_string_hpath().c_str());
    warning->post();
    delete warning;
  }
  // Gives the same constant as a grounded data input would in the first branch: 0 for the mux
  // value, then the output's own inversion.
  out->set_all_fanouts_constant(out->is_inverted());
}

// Clearing the inversion on select line i flips bit i of the index, so the data at j and j ^ mask
// trade places to keep the function. Returns false with nothing changed if no select line is
// inverted.
bool opt_absorb_mux_select_inversions(CDB_SGATE_NODE* mux) {
  const OPT_MUX_PORTS p = opt_checked_mux_ports(mux);
  OPT_ASSERT(p.m_sw <= MAX_SELS);
  unsigned mask = 0;
  for (unsigned i = 0; i < p.m_sw; ++i) {
    CDB_SGATE_ITERM* s = p.sel(i);
    OPT_ASSERT(cdb_is_connected (s));
    if (!s->is_inverted()) continue;
    mask |= 1u << i;
    // a tied select keeps its value: GND without the flag is VCC, so the flag stays its value
    if (s->get_source())
      s->set_inverted(false);
    else
      s->set_vcc();
  }
  if (mask == 0) return false;
  // The comparison visits each pair once; swapping from both ends would undo the exchange. With
  // four data and mask 3, slot 2 trades with 1 and slot 3 with 0, while slots 0 and 1 do nothing.
  for (unsigned j = 0; j < p.m_dw; ++j)
    if ((j ^ mask) < j) sutil_swap_iterm_connections(p.dat(j), p.dat(j ^ mask));
  return true;
}

bool opt_split_4to1_mux_by_select_xor(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist) {
  const OPT_MUX_PORTS p = opt_checked_mux_ports(mux);
  if (p.m_dw != 4 || !p.out()->has_fanout()) return false;
  const bool outer = sutil_same_source(p.dat(0), p.dat(3));
  const bool inner = sutil_same_source(p.dat(1), p.dat(2));
  // At least one pair must hold equal data, as its 2:1 MUX then has no real choice to make.
  // Without that, the split would only trade one mux for three and a gate.
  if (!outer && !inner) return false;
  // Four equal data are refused: such a mux needs no select at all, and sweep_one_mux_op handles
  // it earlier in its chain.
  if (outer && inner && sutil_same_source(p.dat(0), p.dat(1))) return false;
  CDB_SGATE_COMB* x = opt_mux_new_comb(CDB_COMB_XOR, mux, "sel", netlist);
  rtl_insert_comb_fanin(x, p.sel(0));
  rtl_insert_comb_fanin(x, p.sel(1));
  CDB_SGATE_NODE* mo = opt_mux_new_21mux(mux, netlist, "out");
  sutil_copy_fanin(p.sel(1), mo->get_input_term(CDB_MUX_SEL));
  sutil_copy_fanin(p.dat(0), mo->get_input_term(CDB_MUX_D0));
  sutil_copy_fanin(p.dat(3), mo->get_input_term(CDB_MUX_D1));
  CDB_SGATE_NODE* mi = opt_mux_new_21mux(mux, netlist, "in");
  sutil_copy_fanin(p.sel(1), mi->get_input_term(CDB_MUX_SEL));
  sutil_copy_fanin(p.dat(1), mi->get_input_term(CDB_MUX_D0));
  sutil_copy_fanin(p.dat(2), mi->get_input_term(CDB_MUX_D1));
  CDB_SGATE_NODE* head = opt_mux_new_21mux(mux, netlist, "hed");
  opt_mux_drive(head->get_input_term(CDB_MUX_SEL), x->get_single_oterm());
  opt_mux_drive(head->get_input_term(CDB_MUX_D0), mo->get_single_oterm());
  opt_mux_drive(head->get_input_term(CDB_MUX_D1), mi->get_single_oterm());
  opt_mux_hand_fanouts(head->get_single_oterm(), p.out());
  return true;
}

// Data 0 is the first signal and the first data input that differs from it is the second; a third
// one ends the attempt before anything is built. The LUT decodes the select values that want the
// second signal and steers a 2:1 MUX.
bool RTL_OPERATOR::two_data_mux_to_lut(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist) {
  const OPT_MUX_PORTS p = opt_checked_mux_ports(mux);
  if (p.m_dw != 16 || !p.out()->has_fanout()) return false;
  CDB_SGATE_ITERM* src_a = p.dat(0);
  CDB_SGATE_ITERM* src_b = nullptr;
  uint32_t mask = 0;
  for (unsigned j = 0; j < 16; ++j) {
    CDB_SGATE_ITERM* iterm = p.dat(j);
    OPT_ASSERT(cdb_is_connected (iterm));
    if (sutil_same_source(src_a, iterm)) continue;
    if (!src_b) src_b = iterm;
    if (!sutil_same_source(src_b, iterm)) return false;
    // Bit j stands for select value j. If only data 3 and 5 carry the second signal, the mask is 8
    // + 32 = 40.
    mask |= 1u << j;
  }
  // No second signal means that all 16 data are equal, which is not this rule's case.
  if (!src_b) return false;
  for (unsigned j = 0; j < 16; ++j)
    if (!(mask & (1u << j))) OPT_ASSERT(sutil_same_source(src_a,p.dat(j)));
  const CDB_LUTMASK lut_mask(4, mask);
  if (m_verbose) {
    opt_debug("%d to 1 MUX UID %s has only 2 data", 16, mux->get_debug_name().c_str());
    opt_debug("  Decoder mask will be %s", lut_mask.get_string_value().c_str());
  }
  const unsigned sel_width = p.m_sw;
  OPT_ASSERT(sel_width == 4);
  auto* lut = new CDB_SGATE_LUT(nullptr, lut_mask);
  netlist->add_node(lut, true);
  sutil_create_synthesized_name(lut, mux, "lut");
  // LUT input i must come from select line i, since the mask was built with line i as bit i of the
  // index.
  for (unsigned i = 0; i < 4; ++i) sutil_copy_fanin(p.sel(i), lut->create_input_term());
  CDB_SGATE_NODE* m21 = opt_mux_new_21mux(mux, netlist, "mux");
  sutil_copy_fanin(src_a, m21->get_input_term(CDB_MUX_D0));
  sutil_copy_fanin(src_b, m21->get_input_term(CDB_MUX_D1));
  opt_mux_drive(m21->get_input_term(CDB_MUX_SEL), lut->get_single_oterm());
  opt_mux_hand_fanouts(m21->get_single_oterm(), p.out());
  return true;
}

// Finds select lines that are tied or make no difference to the data, and builds a smaller mux
// from the remaining lines and the data still reachable. If no line remains, the mux collapses to
// a single data input.
bool RTL_OPERATOR::remove_dumb_select_lines(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist) {
  const OPT_MUX_PORTS p = opt_checked_mux_ports(mux);
  const unsigned width_sel = p.m_sw;
  if (width_sel == 0) return false;
  std::vector<bool> removable(width_sel, false);
  unsigned num_indy_lines = 0;
  for (unsigned i = 0; i < width_sel; ++i) {
    CDB_SGATE_ITERM* s = p.sel(i);
    OPT_ASSERT(cdb_is_connected (s));
    if (s->is_vcc_or_gnd()) {
      removable[i] = true;
      ++num_indy_lines;
      continue;
    }
    bool dumb = true;
    // A line makes no difference if each slot with bit i at 0 has the same data as its partner
    // with bit i at 1. All slots are compared, including those a tied line makes unreachable, so
    // the test may keep a line that a smaller mux could do without.
    for (unsigned j = 0; j < p.m_dw && dumb; ++j)
      if (!rtl_gimmie_bit(j, i) && !sutil_same_source(p.dat(j), p.dat(j | (1u << i)))) dumb = false;
    if (dumb) {
      // Either half of the data would do. The tie to GND makes the copy loop below keep the half
      // with bit i at 0, and lets the collapse below find every select constant.
      s->set_gnd();
      removable[i] = true;
      ++num_indy_lines;
    }
  }
  if (num_indy_lines == 0) return false;
  if (num_indy_lines == width_sel) {
    opt_collapse_constant_select_mux(mux);
    return true;
  }
  CDB_SGATE_NODE* fresh = opt_create_nto1_mux_op(1u << (width_sel - num_indy_lines), width_sel - num_indy_lines, mux, netlist);
  const OPT_MUX_PORTS q = opt_mux_ports(fresh);
  unsigned i = 0;
  // The kept lines stay in their order, which is what lets the data be packed in ascending slot
  // order below.
  for (unsigned k = 0; k < width_sel; ++k)
    if (!removable[k]) sutil_copy_fanin(p.sel(k), q.sel(i++));
  OPT_ASSERT(i == (unsigned)(width_sel - num_indy_lines));
  i = 0;
  for (unsigned j = 0; j < p.m_dw; ++j) {
    bool keep = true;
    for (unsigned k = 0; k < width_sel && keep; ++k)
      if (removable[k] && rtl_gimmie_bit(j, k) != (p.sel(k)->is_vcc() ? 1u : 0u)) keep = false;
    if (keep) {
      OPT_ASSERT(i < q.m_dw);
      sutil_copy_fanin(p.dat(j), q.dat(i++));
    }
  }
  OPT_ASSERT(i== ((unsigned)1 << (unsigned)(width_sel-num_indy_lines)));
  opt_mux_hand_fanouts(q.out(), p.out());
  if (m_verbose)
    opt_debug("  Removed %d dumb select lines from UID %s to make %s", num_indy_lines, mux->get_debug_name().c_str(),
              fresh->get_debug_name().c_str());
  return true;
}

// ---------------------------------------------------------------------------------------------
// The sweep
// ---------------------------------------------------------------------------------------------

namespace {

// Read once at the start of mux_sweep and then passed down. The two m_no switches turn their rule
// off when true; the debugging one has effect only together with m_verbose.
struct SWEEP_SWITCHES {
  bool m_no_2data_mux_to_lut = false;
  bool m_no_special_21_mux_to_comb = false;
  bool m_more_debugging = false;
};

// Rule chain of one N:1 mux operator with fanout; whether a rule fired.
bool sweep_one_mux_op(RTL_OPERATOR* op, CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist, const SWEEP_SWITCHES& sw) {
  const OPT_MUX_PORTS p = opt_checked_mux_ports(mux);
  bool changed = false;
  // Equal data make the select irrelevant. Grounding the select lines lets the constant-select
  // rule right below finish the job, so this step has to come first.
  if (opt_mux_data_range_uniform(mux, 0, p.m_dw) && !sutil_op_iport_is_constant(mux, CDB_OPER_PORT_TYPE_A)) {
    opt_ground_mux_selects(mux);
    changed = true;
  }
  if (sutil_op_iport_is_constant(mux, CDB_OPER_PORT_TYPE_A)) {
    opt_collapse_constant_select_mux(mux);
    return true;
  }
  // A true result here, as in the rules further down that return at once, means the output has
  // gone to other logic, so the rest of the chain has nothing left to work on.
  if (op->remove_dumb_select_lines(mux, netlist)) return true;
  if (p.m_dw == 2) return opt_convert_21mux_op_to_mux(mux, netlist) || changed;
  // This rule keeps the mux and only reorders its data, so the chain goes on and its result is
  // carried in changed. The rules after it then see selects without inversions.
  changed = opt_absorb_mux_select_inversions(mux) || changed;
  if (opt_convert_oddball_mux_op(mux, netlist) || opt_split_4to1_mux_by_select_xor(mux, netlist)) return true;
  if (!sw.m_no_2data_mux_to_lut && op->two_data_mux_to_lut(mux, netlist)) return true;
  return changed;
}

// An output replaced by a new comb gate of two inputs.
void replace_21mux(CDB_SGATE_NODE* m, CDB_COMB_TYPE type, const char* suffix, CDB_SGATE_ITERM* a, bool flip_a,
                   CDB_SGATE_ITERM* b, CDB_SGATE_NETLIST* netlist, bool trace, const char* what) {
  // The inversion asked for by flip_a is toggled on the new gate's own input, on top of whatever
  // polarity was copied from a, so the terminal of the old mux stays as it is.
  CDB_SGATE_COMB* g = opt_mux_new_comb(type, m, suffix, netlist);
  CDB_SGATE_ITERM* ta = rtl_insert_comb_fanin(g, a);
  if (flip_a) ta->toggle_inverted();
  rtl_insert_comb_fanin(g, b);
  opt_mux_hand_fanouts(g->get_single_oterm(), m->get_single_oterm());
  if (trace) opt_debug("Replaced 2:1 MUX UID %s with %s UID %s", m->get_debug_name().c_str(), what, g->get_debug_name().c_str());
}

// Rule chain of one 2:1 MUX with fanout; whether a rule fired.
bool sweep_one_21mux(CDB_SGATE_NODE* m, CDB_SGATE_NETLIST* netlist, bool trace) {
  // These pointers name the ports, not the signals on them. After a polarity flip the two data
  // connections have changed places, so iterm_a is still D0 but reads what D1 read before.
  CDB_SGATE_ITERM* iterm_a = m->get_input_term(CDB_MUX_D0);
  CDB_SGATE_ITERM* iterm_b = m->get_input_term(CDB_MUX_D1);
  CDB_SGATE_ITERM* sel = m->get_input_term(CDB_MUX_SEL);
  OPT_ASSERT(cdb_is_connected (iterm_a));
  OPT_ASSERT(cdb_is_connected (iterm_b));
  OPT_ASSERT(cdb_is_connected (sel));
  bool changed = false;
  if (sel->is_inverted()) {
    rtl_flip_mux_sel_polarity(m);
    changed = true;
  }
  // Two inverted data inputs equal one inversion behind the mux, which is pushed on to the
  // fanouts. A GND tie counts as an inverted VCC, so GND against an inverted signal becomes VCC
  // against the plain signal and ends up in the OR case below.
  if (iterm_a->is_inverted() && iterm_b->is_inverted()) {
    iterm_a->toggle_inverted();
    iterm_b->toggle_inverted();
    m->get_single_oterm()->toggle_inverted();
    m->get_single_oterm()->move_invert_to_fanouts();
    changed = true;
  }
  // D1 is the complement of D0, so the output is D0 when the select is 0 and its complement when
  // the select is 1, which is the select XOR D0. The inversion on D0 is copied along with it.
  if (iterm_a->get_source() && iterm_a->get_source() == iterm_b->get_source() &&
      iterm_a->is_inverted() != iterm_b->is_inverted()) {
    replace_21mux(m, CDB_COMB_XOR, "xm", sel, false, iterm_a, netlist, trace, "XOR");
    return true;
  }
  if (!iterm_a->is_vcc() && !iterm_b->is_vcc()) {
    if (!iterm_a->is_gnd() && !iterm_b->is_gnd()) return changed;
    // Brings the constant to D0. With D0 at GND the output is 0 for select 0 and D1 for select 1,
    // which is select AND D1.
    if (iterm_b->is_gnd()) {
      rtl_flip_mux_sel_polarity(m);
      OPT_ASSERT(iterm_a->is_gnd());
    }
    replace_21mux(m, CDB_COMB_AND, "am", sel, false, iterm_b, netlist, trace, "AND");
    return true;
  }
  // With VCC on D0 the output is 1 for select 0 and D1 for select 1, which is inverted select OR
  // D1. This also covers VCC against GND: D0 at GND and D1 at VCC flip into D0 at VCC and D1 at
  // GND, and the OR reduces to the original select.
  if (iterm_b->is_vcc()) {
    rtl_flip_mux_sel_polarity(m);
    OPT_ASSERT(iterm_a->is_vcc());
  }
  replace_21mux(m, CDB_COMB_OR, "om", sel, true, iterm_b, netlist, trace, "OR");
  return true;
}

}  // namespace

// Each pass pushes logic through the muxes, merges duplicates and then runs the rule chains, so
// that one pass can open up cases for the next. The gate count decides whether another pass
// follows.
void RTL_OPERATOR::mux_sweep(CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(netlist);
  SWEEP_SWITCHES sw;
  sw.m_no_2data_mux_to_lut = cfg_is_on("rtl_no_2data_mux_to_lut", false);
  sw.m_no_special_21_mux_to_comb = cfg_is_on("rtl_no_special_21_mux_to_comb", false);
  sw.m_more_debugging = cfg_is_on("opt_mux_more_debugging", false);
  const bool trace = sw.m_more_debugging && m_verbose;
  const uint32_t entry_count = netlist->get_gate_count();
  uint32_t previous_start = 0;
  unsigned passes = 0;
  for (unsigned pass = 1;; ++pass) {
    if (pass > 1) {
      const uint32_t now = netlist->get_gate_count();
      // Stops after three passes, when the last pass left the gate count where it began, or when
      // the netlist has reached twice its size on entry, for example 2000 gates from 1000.
      if (passes >= 3 || now == previous_start || now >= 2u * entry_count) break;
    }
    if (m_verbose) opt_debug("MUX sweep starting pass %d - %d on netlist", pass, netlist->get_gate_count());
    previous_start = netlist->get_gate_count();
    ++passes;
    const int pushed = opt_push_up_mux_common_data(netlist);
    const int pairs = opt_push_comb_pair_through_mux(netlist);
    // The first pass does this even if nothing was pushed, so the rules start from a prepared
    // netlist.
    if (pushed > 0 || pairs > 0 || pass == 1) {
      netlist->prepare_for_use();
      netlist->sweep();
    }
    bool changed = opt_extract_duplicate_gates(this, netlist, false) > 0;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
      // The iterator moves on before the rules run, so stepping does not depend on what they do to
      // the current node.
      CDB_SGATE_NODE* node = *it++;
      // Skips muxes whose fanouts an earlier rule has already handed to a replacement; the rule
      // chains expect a mux that is still read.
      if (!node->has_fanout()) continue;
      if (sutil_is_a_mux_op(node)) {
        // The call stands to the left of the or, so the rule still runs after an earlier change.
        changed = sweep_one_mux_op(this, node, netlist, sw) || changed;
      } else if (sutil_is_a_mux(node) && !sw.m_no_special_21_mux_to_comb) {
        changed = sweep_one_21mux(node, netlist, trace) || changed;
      }
    }
    // Without a change there is nothing to clean up. This goes on to the gate count test at the
    // loop head and does not leave the loop itself, since the pushes may have changed the count.
    if (!changed) continue;
    netlist->prepare_for_use();
    netlist->sweep();
  }
  if (m_verbose) opt_debug("MUX sweep exiting %d - %d on netlist", passes, netlist->get_gate_count());
}
