// 2:1 MUX triples to 4:1 mux operators, AND-OR groups to 2:1 MUXes, a 2:1 MUX cloned for one of
// its fanouts, and mux operators decomposed into trees of 2:1 MUXes.
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_mux.h"
#include "opt_op_mux.h"
#include "opt_op_mux_int.h"
#include "opt_operator.h"
#include "sutil_adder.h"
#include "sutil_decsel.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

// Restructures multiplexers in both directions: small MUXes and AND-OR logic are gathered into
// larger or plainer MUX forms, and wide mux operators are split into 2:1 MUXes. The two gathering
// passes walk the node list, let a matcher pick out the terminals, build the new gate from copies
// of those inputs and then hand it the old output's fanouts. The replaced gates stay in the list
// without readers until a sweep after the walk, so each walk passes over gates that have no
// fanout. The matching steps may reshape gates even when no replacement follows, but each such
// change keeps the values the readers see. Decomposition runs from a work list instead and does no
// sweep of its own.
CDB_SGATE_ITERM* d0_of(CDB_SGATE_NODE* m) { return m->get_input_term(CDB_MUX_D0); }
CDB_SGATE_ITERM* d1_of(CDB_SGATE_NODE* m) { return m->get_input_term(CDB_MUX_D1); }
CDB_SGATE_ITERM* sel_of(CDB_SGATE_NODE* m) { return m->get_input_term(CDB_MUX_SEL); }

// Gives null for a null terminal and for one without a source, such as a tied constant.
CDB_SGATE_NODE* driver_of(const CDB_SGATE_ITERM* t) {
  return t && t->get_source() ? t->get_source()->get_my_node() : nullptr;
}

// The 2:1 MUX driving the input through an uninverted output, else null.
CDB_SGATE_NODE* mux_child(const CDB_SGATE_ITERM* t) {
  // An inversion on the terminal itself is let through here, because opt_find_21mux_triple can
  // move it into the child's data inputs.
  CDB_SGATE_NODE* n = driver_of(t);
  if (!sutil_is_a_mux(n) || t->get_source()->is_inverted()) return nullptr;
  return n;
}

unsigned fanouts_of(const CDB_SGATE_NODE* n) { return n->get_single_oterm()->get_fanout_count(); }

bool is_and_or(const CDB_SGATE_NODE* n) { return sutil_is_a_and(n) || sutil_is_a_or(n); }

// The De Morgan form of an AND or OR gate, with the output inversion it brings moved into the
// gate's readers, so that the gate keeps an uninverted output and every reader its value.
void demorgan_gate(CDB_SGATE_NODE* gate) {
  CDB_SGATE_COMB* comb = gate->cast_to_comb();
  // AND(x, y) turns into OR(!x, !y) with an inverted output, and an OR likewise into an AND. The
  // inversion then goes to every reader, including those outside the group being rewritten.
  comb->demorgan();
  comb->get_single_oterm()->move_invert_to_fanouts();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Building blocks
// ---------------------------------------------------------------------------------------------

CDB_SGATE_NODE* opt_create_41mux_op(CDB_SGATE_ITERM* sel0, CDB_SGATE_ITERM* sel1, CDB_SGATE_ITERM* d0,
                                    CDB_SGATE_ITERM* d1, CDB_SGATE_ITERM* d2, CDB_SGATE_ITERM* d3,
                                    CDB_SGATE_NODE* model, CDB_SGATE_NETLIST* netlist) {
  CDB_SGATE_NODE* mux = opt_create_nto1_mux_op(4, 2, model, netlist);
  const OPT_MUX_PORTS p = opt_mux_ports(mux);
  sutil_copy_fanin(sel0, p.sel(0));
  sutil_copy_fanin(sel1, p.sel(1));
  // The data index is 2 * sel1 + sel0: with sel1 = 1 and sel0 = 0 the operator passes d2.
  CDB_SGATE_ITERM* data[4] = {d0, d1, d2, d3};
  for (unsigned i = 0; i < 4; ++i) sutil_copy_fanin(data[i], p.dat(i));
  return mux;
}

// ---------------------------------------------------------------------------------------------
// 2:1 MUX triples
// ---------------------------------------------------------------------------------------------

bool opt_find_21mux_triple(CDB_SGATE_NODE* sgate, bool thru_fanout, CDB_SGATE_NETLIST* netlist,
                           CDB_SGATE_NODE** d1_child_out, CDB_SGATE_NODE** d0_child_out) {
  OPT_ASSERT(sutil_is_a_mux (sgate));
  *d1_child_out = nullptr;
  *d0_child_out = nullptr;
  CDB_SGATE_ITERM* sel = sel_of(sgate);
  CDB_SGATE_ITERM* d0 = d0_of(sgate);
  CDB_SGATE_ITERM* d1 = d1_of(sgate);
  // The caller has to rule out a tied or open select beforehand, as opt_merge_21mux_triples does.
  OPT_ASSERT(cdb_is_connected(sel));
  OPT_ASSERT(!sel->is_vcc_or_gnd());
  OPT_ASSERT(cdb_is_connected(d0) && cdb_is_connected(d1));

  CDB_SGATE_NODE* d0_child = mux_child(d0);
  CDB_SGATE_NODE* d1_child = mux_child(d1);
  if (!d0_child || !d1_child || d0_child == sgate || d1_child == sgate) return false;
  CDB_SGATE_ITERM* d0_sel = sel_of(d0_child);
  CDB_SGATE_ITERM* d1_sel = sel_of(d1_child);
  // A child on a tied select is a wire the mux sweep folds: no triple.
  if (!cdb_is_connected(d0_sel) || !cdb_is_connected(d1_sel)) return false;
  if (d0_sel->is_vcc_or_gnd() || d1_sel->is_vcc_or_gnd()) return false;
  // Only the sources are compared here; selects that differ in inversion are still accepted and
  // brought into line below.
  if (d0_sel->get_source() != d1_sel->get_source()) return false;

  if (thru_fanout) {
    // The fanout count for d0 is read after the d1 clone, since one child may drive both inputs.
    // If those are its only two fanouts, the clone takes d1 and leaves the original with d0 alone,
    // so no second clone is made.
    if (fanouts_of(d1_child) > 1) d1_child = opt_clone_21mux_for_fanout(d1, netlist);
    if (fanouts_of(d0_child) > 1) d0_child = opt_clone_21mux_for_fanout(d0, netlist);
    // The selects are fetched again because a clone has its own terminals; with the old pointers
    // the edits below would land on the shared original.
    d0_sel = sel_of(d0_child);
    d1_sel = sel_of(d1_child);
  }
  // Inverting the select and swapping the data inputs cancel out: !s ? x : y equals s ? y : x. The
  // child's output is unchanged, so this holds even if it has other readers.
  if (d0_sel->is_inverted() != d1_sel->is_inverted()) {
    d0_sel->toggle_inverted();
    sutil_swap_iterm_connections(d0_of(d0_child), d1_of(d0_child));
  }
  // Uses !(s ? x : y) = s ? !x : !y. The child's output changes value here, so the move is limited
  // to a child that nothing else reads.
  if (d0->is_inverted() && fanouts_of(d0_child) == 1) {
    d0->set_inverted(false);
    d0_of(d0_child)->toggle_inverted();
    d1_of(d0_child)->toggle_inverted();
  }
  if (d1->is_inverted() && fanouts_of(d1_child) == 1) {
    d1->set_inverted(false);
    d0_of(d1_child)->toggle_inverted();
    d1_of(d1_child)->toggle_inverted();
  }
  // Shared children end here when cloning is off, since their other readers still need them. An
  // inversion that could not be moved also ends the match, because the 4:1 operator reads the
  // children's data inputs directly and would lose it.
  if (d0->is_inverted() || d1->is_inverted() || fanouts_of(d0_child) != 1 || fanouts_of(d1_child) != 1 ||
      d0_child == d1_child || !sutil_same_source(d0_sel, d1_sel))
    return false;
  *d1_child_out = d1_child;
  *d0_child_out = d0_child;
  return true;
}

// Replaced heads and their children keep reading their inputs until the sweep, so a MUX below them
// counts the new operator as an additional fanout. Without cloning, this can keep that MUX out of
// a later triple in the same walk.
void opt_merge_21mux_triples(CDB_SGATE_NETLIST* netlist) {
  const bool thru_fanout = cfg_is_on("rtl_21mux_thru_fanout", false);
  netlist->sort_by_dag_order(0);
  int count = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* head = *it;
    if (!sutil_is_a_mux(head) || !head->get_single_oterm()->has_fanout()) continue;
    // A head whose select is not a signal is the mux sweep's to fold.
    if (!cdb_is_connected(sel_of(head)) || sel_of(head)->is_vcc_or_gnd()) continue;
    CDB_SGATE_NODE* d1_child = nullptr;
    CDB_SGATE_NODE* d0_child = nullptr;
    if (!opt_find_21mux_triple(head, thru_fanout, netlist, &d1_child, &d0_child)) continue;
    // The shared child select becomes the low select bit and the head's select the high one. With
    // the head's select at 1 and the child select at 0, index 2 is chosen, which is d0 of the d1
    // child, just as in the original tree.
    CDB_SGATE_NODE* quad = opt_create_41mux_op(sel_of(d0_child), sel_of(head), d0_of(d0_child), d1_of(d0_child),
                                               d0_of(d1_child), d1_of(d1_child), head, netlist);
    opt_mux_hand_fanouts(quad->get_single_oterm(), head->get_single_oterm());
    ++count;
  }
  // The sweep waits for the end of the walk, because removing nodes earlier could pull them out
  // from under the iterator.
  if (count > 0) {
    netlist->prepare_for_use();
    netlist->sweep();
    opt_debug_level(3, "Changed %d 2:1 MUX triples into 4:1 MUXes", count);
  }
}

// ---------------------------------------------------------------------------------------------
// AND-OR groups
// ---------------------------------------------------------------------------------------------

bool opt_demorgan_and_or_group(CDB_SGATE_NODE* head_comb) {
  OPT_ASSERT(sutil_is_a_comb (head_comb));
  if (!is_and_or(head_comb) || !head_comb->has_fanout() || head_comb->get_input_count() != 2) return false;
  CDB_SGATE_NODE* fanin[2];
  for (unsigned i = 0; i < 2; ++i) {
    CDB_SGATE_ITERM* t = head_comb->get_input_term(i);
    if (!t || t->is_vcc_or_gnd()) return false;
    fanin[i] = driver_of(t);
    if (!is_and_or(fanin[i]) || fanin[i]->get_input_count() != 2) return false;
    for (unsigned k = 0; k < 2; ++k) {
      CDB_SGATE_ITERM* u = fanin[i]->get_input_term(k);
      if (!u || !cdb_is_connected(u) || u->is_vcc_or_gnd()) return false;
    }
  }
  // Inversion is ignored, so s in one gate and !s in the other count as shared, which is the case
  // a MUX needs.
  bool shared = false;
  for (unsigned a = 0; a < 2 && !shared; ++a)
    for (unsigned b = 0; b < 2 && !shared; ++b)
      shared = fanin[0]->get_input_term(a)->get_source() == fanin[1]->get_input_term(b)->get_source();
  if (!shared) return false;
  bool changed = false;
  if (sutil_is_a_and(head_comb)) {
    demorgan_gate(head_comb);
    changed = true;
  }
  // The type is tested again because the head may just have turned from AND into OR. If both
  // inputs come from one OR gate, the first round makes it an AND and the second leaves it alone.
  if (sutil_is_a_or(head_comb)) {
    for (CDB_SGATE_NODE* g : fanin)
      if (sutil_is_a_or(g)) {
        demorgan_gate(g);
        changed = true;
      }
  }
  return changed;
}

bool opt_match_and_or_mux(CDB_SGATE_NODE* head_or, CDB_SGATE_ITERM** select, CDB_SGATE_ITERM** d0,
                          CDB_SGATE_ITERM** d1, bool allow_fanout) {
  OPT_ASSERT(sutil_is_a_or (head_or));
  OPT_ASSERT(select && d0 && d1);
  OPT_ASSERT(!head_or->get_single_oterm()->is_inverted());
  if (head_or->get_input_count() != 2) return false;
  CDB_SGATE_NODE* ands[2];
  for (unsigned i = 0; i < 2; ++i) {
    CDB_SGATE_ITERM* t = head_or->get_input_term(i);
    // An inverted reading would turn the product into its complement, which is no longer a term of
    // the sum.
    if (!t->get_source() || t->is_inverted()) return false;
    // An inverted AND output is a NAND: no product term.
    if (t->get_source()->is_inverted()) return false;
    // Without allow_fanout, an AND with another reader is refused, since it would have to remain
    // beside the new MUX.
    if (!allow_fanout && !t->get_source()->has_fanout_exactly(1)) return false;
    ands[i] = driver_of(t);
    if (!sutil_is_a_two_and(ands[i])) return false;
  }
  if (ands[0] == ands[1]) return false;
  CDB_SGATE_ITERM *a, *b, *c, *d;
  sutil_grab_both_iterms(ands[0], &a, &b);
  sutil_grab_both_iterms(ands[1], &c, &d);
  // Two terminals form a pair when they read one source with opposite inversion. The null test
  // keeps two constants, which have no source, from passing as a pair.
  auto pair = [](const CDB_SGATE_ITERM* x, const CDB_SGATE_ITERM* y) {
    return x->get_source() && x->get_source() == y->get_source() && x->is_inverted() != y->is_inverted();
  };
  // The swaps move the complementary pair to a and c; they exchange local pointers only and leave
  // the gates untouched. For the ANDs (x, s) and (y, !s) the pair is b and d, so both swap and
  // give a = s, b = x, c = !s, d = y.
  if (pair(a, d)) std::swap(c, d);
  if (pair(c, b)) std::swap(a, b);
  if (pair(b, d)) {
    std::swap(a, b);
    std::swap(c, d);
  }
  if (!pair(a, c)) return false;
  // The uninverted terminal of the pair serves as the select, and the AND that holds it supplies
  // d1. With a = s and b = x this gives s ? x : y.
  if (a->is_inverted()) {
    *select = c;
    *d0 = b;
    *d1 = d;
  } else {
    *select = a;
    *d1 = b;
    *d0 = d;
  }
  return true;
}

// The result reports MUX conversions only: a gate that was reshaped by De Morgan but then failed
// to match stays reshaped and is not counted.
bool opt_convert_and_or_groups_to_21mux(CDB_SGATE_NETLIST* netlist, bool allow_fanout) {
  int count = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* gate = *it;
    if (!sutil_is_a_comb(gate)) continue;
    opt_demorgan_and_or_group(gate);
    // This test has to follow the De Morgan step, which can turn an AND head into the OR that is
    // wanted here.
    if (!sutil_is_a_two_or(gate) || !gate->has_fanout()) continue;
    // A NOR is no sum of products.
    if (gate->get_single_oterm()->is_inverted()) continue;
    CDB_SGATE_ITERM *select = nullptr, *d0 = nullptr, *d1 = nullptr;
    if (!opt_match_and_or_mux(gate, &select, &d0, &d1, allow_fanout)) continue;
    CDB_SGATE_NODE* mux = sutil_synth_mux_sgate(netlist, gate);
    sutil_copy_fanin(select, sel_of(mux));
    sutil_copy_fanin(d0, d0_of(mux));
    sutil_copy_fanin(d1, d1_of(mux));
    opt_mux_hand_fanouts(mux->get_single_oterm(), gate->get_single_oterm());
    ++count;
  }
  if (count == 0) return false;
  netlist->prepare_for_use();
  netlist->sweep();
  opt_debug("Changed %d AND OR groups to 2:1 MUXes", count);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Mux operator decomposition
// ---------------------------------------------------------------------------------------------

void opt_decompose_mux_op(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* mux_op) {
  if (!sutil_is_a_mux_op(mux_op))
    MSG_INTERNAL_ERROR::report("sutil_is_a_nto1_mux_op(mux_op)", "OPT", __FILE__, __LINE__);
  opt_debug_level(3, "Decompose mux op %s.", mux_op->get_debug_name().c_str());
  std::vector<CDB_SGATE_NODE*> work_list{mux_op};
  while (!work_list.empty()) {
    CDB_SGATE_NODE* mux = work_list.back();
    // The entry is removed before the split, because opt_halve_mux_op is handed the same list and
    // may append to it.
    work_list.pop_back();
    const unsigned dat_width = opt_mux_ports(mux).m_dw;
    // Width 8 goes through 4 to 2, and at 2 the operator is replaced by a plain MUX, which ends
    // that branch.
    if (dat_width >= 4) {
      CDB_SGATE_NODE* m21 = opt_halve_mux_op(mux, netlist, &work_list);
      opt_debug_level(3, "\t Produce 2to1 mux %s.", m21->get_debug_name().c_str());
    } else if (dat_width == 2) {
      opt_debug_level(3, "\t 2to1 mux op %s is replaced by sgate", mux->get_debug_name().c_str());
      opt_convert_21mux_op_to_mux(mux, netlist);
    } else {
      // Widths 0, 1 and 3 end up here, as they can neither be halved nor replaced by a single 2:1
      // MUX.
      opt_debug("%s", mux->get_debug_name().c_str());
      MSG_INTERNAL_ERROR::report("Weird mux, can't be decomposed.", "OPT", __FILE__, __LINE__);
    }
  }
}
