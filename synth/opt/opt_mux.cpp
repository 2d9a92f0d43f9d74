// 2:1 MUX restructuring: pushing a data signal common to two child MUXes above them, merging a
// MUX of two MUXes that differ in one input, and moving a comb gate pair that shares an input
// behind the MUX it feeds.
#include "opt_mux.h"

#include <utility>
#include <vector>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_op_mux_int.h"
#include "opt_operator_util.h"
#include "rtl_component.h"
#include "sutil_adder.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

// Null when the terminal has no source, as with an input tied to a constant; callers that
// dereference the result test the source first.
CDB_SGATE_NODE* driver_of(const CDB_SGATE_ITERM* t) { return t->get_source() ? t->get_source()->get_my_node() : nullptr; }

// A data input's child: a 2:1 MUX other than the head driving it uninverted.
CDB_SGATE_NODE* child_of(CDB_SGATE_NODE* head, CDB_SGATE_ITERM* t) {
  // An inversion on either side of the connection would mean that the head reads the complement of
  // the child, and the rewrites below move the child's data inputs without correcting for that.
  if (!t->get_source() || t->is_inverted() || t->get_source()->is_inverted()) return nullptr;
  CDB_SGATE_NODE* n = driver_of(t);
  // Excluding the head keeps a MUX that feeds itself from being treated as its own child.
  return (sutil_is_a_mux(n) && n != head) ? n : nullptr;
}

// These give the terminals themselves, not what drives them, so a pointer kept across a rewiring
// shows the terminal's new source.
CDB_SGATE_ITERM* d0_of(CDB_SGATE_NODE* m) { return m->get_input_term(CDB_MUX_D0); }
CDB_SGATE_ITERM* d1_of(CDB_SGATE_NODE* m) { return m->get_input_term(CDB_MUX_D1); }
CDB_SGATE_ITERM* sel_of(CDB_SGATE_NODE* m) { return m->get_input_term(CDB_MUX_SEL); }

// A new unnamed 2:1 MUX named after the model node, in the netlist.
CDB_SGATE_NODE* new_named_mux(CDB_SGATE_NETLIST* netlist, const CDB_SGATE_NODE* model) {
  // The MUX starts without a name; sutil_create_synthesized_name then derives one from the model.
  auto* mux = new CDB_SGATE_MUX(nullptr);
  sutil_create_synthesized_name(mux, model, "mux");
  netlist->add_node(mux, true);
  return mux;
}

// An inversion on a head's data input moves into the driving 2:1 MUX when the head is its only
// reader: the MUX's data inputs take the inversion.
void push_invert_to_inputs(CDB_SGATE_ITERM* t) {
  // Uses NOT(s ? y : x) = s ? NOT y : NOT x, so the select stays as it is. With a second reader
  // the change would invert what that reader sees, hence the fanout test. An output that is itself
  // inverted is left alone.
  if (!t->is_inverted() || !t->get_source()) return;
  CDB_SGATE_NODE* n = driver_of(t);
  if (!sutil_is_a_mux(n) || n->get_number_of_fanout() != 1 || t->get_source()->is_inverted()) return;
  d0_of(n)->toggle_inverted();
  d1_of(n)->toggle_inverted();
  t->set_inverted(false);
}

}  // namespace

CDB_SGATE_NODE* opt_create_21mux_from_iterms(CDB_SGATE_NETLIST* netlist, CDB_SGATE_ITERM* sel, CDB_SGATE_ITERM* d0,
                                             CDB_SGATE_ITERM* d1) {
  // All three terminals must be connected, which includes being tied. The new MUX gets copies of
  // the connections, and the terminals passed in keep theirs.
  OPT_ASSERT(netlist);
  OPT_ASSERT(cdb_is_connected (sel));
  OPT_ASSERT(cdb_is_connected (d0));
  OPT_ASSERT(cdb_is_connected (d1));
  CDB_SGATE_NODE* mux = new_named_mux(netlist, sel->get_my_node());
  sutil_copy_fanin(d0, d0_of(mux));
  sutil_copy_fanin(d1, d1_of(mux));
  sutil_copy_fanin(sel, sel_of(mux));
  return mux;
}

CDB_SGATE_NODE* opt_create_21mux_from_oterms(CDB_SGATE_NETLIST* netlist, CDB_SGATE_OTERM* sel, CDB_SGATE_OTERM* d0,
                                             bool d0_inverted, CDB_SGATE_OTERM* d1) {
  OPT_ASSERT(netlist);
  CDB_SGATE_NODE* model = sel ? sel->get_my_node() : (d0 ? d0->get_my_node() : nullptr);
  CDB_SGATE_NODE* mux = new_named_mux(netlist, model);
  // Grounding all inputs first gives a defined value to any whose source is passed as null. Only
  // d0 can be given an inversion, and d0_inverted is ignored when d0 is null.
  for (unsigned i = 0; i < 3; ++i) mux->get_input_term(i)->set_gnd();
  if (sel) opt_mux_drive(sel_of(mux), sel);
  if (d0) {
    opt_mux_drive(d0_of(mux), d0);
    d0_of(mux)->set_inverted(d0_inverted);
  }
  if (d1) opt_mux_drive(d1_of(mux), d1);
  return mux;
}

// ---------------------------------------------------------------------------------------------
// Common data
// ---------------------------------------------------------------------------------------------

bool opt_push_up_common_data_at_mux(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist) {
  // Looks for a signal x read by both levels and rewires so that it passes one MUX instead of two.
  // Polarity flips made while lining up the inputs stay in place even when the result is false, so
  // false does not mean that nothing was touched; the code relies on a flip exchanging the data
  // inputs together with the select, which keeps the function.
  OPT_ASSERT(sutil_is_a_mux (mux));
  CDB_SGATE_ITERM* head_d0 = d0_of(mux);
  CDB_SGATE_ITERM* head_d1 = d1_of(mux);
  CDB_SGATE_ITERM* head_sel = sel_of(mux);
  OPT_ASSERT(cdb_is_connected (head_d0));
  OPT_ASSERT(cdb_is_connected (head_d1));
  OPT_ASSERT(cdb_is_connected (head_sel));
  CDB_SGATE_NODE* a = child_of(mux, head_d0);
  CDB_SGATE_NODE* b = child_of(mux, head_d1);
  if (!a && !b) return false;
  // Puts a lone child on the d1 side, so the code below handles one arrangement instead of two.
  if (!b) {
    rtl_flip_mux_sel_polarity(mux);
    b = a;
    a = nullptr;
  }
  // One child: S ? (T ? y : x) : x equals (S AND T) ? y : x. With S=1 and T=0 the old child gave
  // x, and the new select is 0 and also gives x. The child is not removed, since it may have other
  // readers.
  if (!a) {
    CDB_SGATE_NODE* c = b;
    if (sutil_same_source(head_d0, d1_of(c))) rtl_flip_mux_sel_polarity(c);
    if (!sutil_same_source(head_d0, d0_of(c))) return false;
    CDB_SGATE_COMB* gate = opt_mux_new_comb(CDB_COMB_AND, mux, "and", netlist);
    // The gate must copy the head's select before that terminal is disconnected and driven by the
    // gate.
    rtl_insert_comb_fanin(gate, head_sel);
    rtl_insert_comb_fanin(gate, sel_of(c));
    head_sel->disconnect_from_source();
    opt_mux_drive(head_sel, gate->get_single_oterm());
    head_d1->disconnect_from_source();
    sutil_copy_fanin(d1_of(c), head_d1);
    return true;
  }
  // Brings the common signal to d0 of both children. If it is already there on both and no other
  // pair matches, nothing is flipped.
  if (sutil_same_source(d0_of(a), d1_of(b))) {
    rtl_flip_mux_sel_polarity(b);
  } else if (sutil_same_source(d1_of(a), d0_of(b))) {
    rtl_flip_mux_sel_polarity(a);
  } else if (sutil_same_source(d1_of(a), d1_of(b))) {
    rtl_flip_mux_sel_polarity(a);
    // Both head inputs may read the same child; a second flip would undo the first.
    if (b != a) rtl_flip_mux_sel_polarity(b);
  }
  if (!sutil_same_source(d0_of(a), d0_of(b))) return false;
  // With children Ta ? ya : x and Tb ? yb : x, s picks the active child's select, d its other data
  // input, and r is s ? d : x. For S=1 and Tb=0, s is 0 and r gives x, as before.
  CDB_SGATE_NODE* s = opt_create_21mux_from_iterms(netlist, head_sel, sel_of(a), sel_of(b));
  CDB_SGATE_NODE* d = opt_create_21mux_from_iterms(netlist, head_sel, d1_of(a), d1_of(b));
  CDB_SGATE_NODE* r = opt_create_21mux_from_oterms(netlist, s->get_single_oterm(), d0_of(a)->get_source(),
                                                   d0_of(a)->is_inverted(), d->get_single_oterm());
  // a tied common signal reads the same constant
  if (!d0_of(a)->get_source()) sutil_copy_fanin(d0_of(a), d0_of(r));
  // The readers move to r, leaving the old head without fanout; the caller's sweep clears it away.
  opt_mux_hand_fanouts(r->get_single_oterm(), mux->get_single_oterm());
  return true;
}

int opt_push_up_mux_common_data(CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(netlist);
  // Pushes add MUXes that could match in turn, so the work is capped by the gate count at entry.
  // Each success is charged 3, the MUXes a two-child push creates. With 10 gates the charge goes
  // 3, 6, 9, 12 and the walk stops after four pushes.
  const unsigned budget = netlist->get_gate_count();
  netlist->prepare_for_use();
  netlist->sweep_if_dirty();
  int count = 0;
  unsigned spent = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list() && spent < budget;) {
    // The iterator moves on before the node is rewired. A head whose readers were handed over has
    // no fanout and is skipped if met again.
    CDB_SGATE_NODE* node = *it++;
    if (!sutil_is_a_mux(node) || !node->has_fanout()) continue;
    if (opt_push_up_common_data_at_mux(node, netlist)) {
      ++count;
      spent += 3;
    }
  }
  if (count > 0) {
    opt_debug_level(3, "Pushed up %d 2:1 MUX common data signals", count);
    netlist->prepare_for_use();
    netlist->sweep();
  }
  return count;
}

// ---------------------------------------------------------------------------------------------
// Mux of muxes
// ---------------------------------------------------------------------------------------------

bool opt_muxes_differ_in_one_input(CDB_SGATE_NODE* mux_a, CDB_SGATE_NODE* mux_b, CDB_SGATE_ITERM** iterm_a,
                                   CDB_SGATE_ITERM** iterm_b) {
  // Compares position by position, so two MUXes with the same data in swapped places count as
  // differing in two inputs. The output pointers hold the last mismatch and are meaningful only
  // when the result is true.
  unsigned differ = 0;
  for (unsigned i = 0; i < 3; ++i) {
    CDB_SGATE_ITERM* x = mux_a->get_input_term(i);
    CDB_SGATE_ITERM* y = mux_b->get_input_term(i);
    if (sutil_same_source(x, y)) continue;
    ++differ;
    *iterm_a = x;
    *iterm_b = y;
  }
  // The count is tested first because identical MUXes leave the output pointers unset.
  return differ == 1 && cdb_is_connected(*iterm_a) && cdb_is_connected(*iterm_b);
}

// Turns S ? (T ? r : p) : (T ? q : p) into T ? (S ? r : q) : p: the head now picks between the two
// differing inputs and c0 takes the outer place. The differing input may equally be the select.
bool opt_merge_mux_of_muxes_at(CDB_SGATE_NODE* head, std::vector<CDB_SGATE_OTERM*>* kill_list) {
  OPT_ASSERT(sutil_is_a_mux (head));
  CDB_SGATE_ITERM* hd0 = d0_of(head);
  CDB_SGATE_ITERM* hd1 = d1_of(head);
  // These pushes can take effect even if a later test refuses the merge; the logic stays the same.
  push_invert_to_inputs(hd0);
  push_invert_to_inputs(hd1);
  CDB_SGATE_OTERM* out = head->get_single_oterm();
  if (!out->has_fanout() || !hd0->get_source() || !hd1->get_source()) return false;
  if (hd0->is_inverted() || hd1->is_inverted()) return false;
  CDB_SGATE_NODE* c0 = driver_of(hd0);
  CDB_SGATE_NODE* c1 = driver_of(hd1);
  if (c0 == head || c1 == head || c0 == c1) return false;
  // c0 is rewired and c1 is given up, so neither may have a reader besides the head.
  if (c0->get_number_of_fanout() != 1 || c1->get_number_of_fanout() != 1) return false;
  if (!sutil_is_a_mux(c0) || !sutil_is_a_mux(c1)) return false;
  if (hd0->get_source()->is_inverted() || hd1->get_source()->is_inverted()) return false;
  CDB_SGATE_ITERM* x = nullptr;
  CDB_SGATE_ITERM* y = nullptr;
  if (!opt_muxes_differ_in_one_input(c0, c1, &x, &y)) return false;
  hd0->get_source()->delete_fanout(hd0);
  hd1->get_source()->delete_fanout(hd1);
  sutil_copy_fanin(x, hd0);
  sutil_copy_fanin(y, hd1);
  // Grounding y drops c1's hold on that source, which the head now reads directly, so destroying
  // c1 later does not count it as an input.
  y->disconnect_from_source();
  y->set_gnd();
  // The head's readers must move before x is connected to the head's output. In the other order x
  // would move along with them and c0 would feed itself.
  opt_mux_hand_fanouts(c0->get_single_oterm(), out);
  opt_mux_drive(x, out);
  // If the head's output carries an inversion, inverting x as well cancels it, so c0 reads the
  // plain selected value.
  x->set_inverted(out->is_inverted());
  kill_list->push_back(c1->get_single_oterm());
  return true;
}

void OPT_MUX_XFORM::merge_mux_of_muxes(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(netlist);
  m_elab_info = elab_info;
  m_netlist = netlist;
  // Children are destroyed only after the walk, because the iterator already stands on the next
  // node and that may be one of them. One met in the meantime has no fanout and cannot merge.
  std::vector<CDB_SGATE_OTERM*> kill_list;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    CDB_SGATE_NODE* node = *it++;
    // The same head is tried again after each merge, since its new inputs may again be two MUXes
    // that differ in one input.
    if (!sutil_is_a_mux(node)) continue;
    while (opt_merge_mux_of_muxes_at(node, &kill_list)) ++m_num_merged_21mux_inputs;
  }
  // The merged d1 children are left without fanout: they and the gates that only fed them are
  // destroyed at once, without a sweep.
  for (auto k = kill_list.rbegin(); k != kill_list.rend(); ++k) sutil_kill_orphaned_gates(*k, netlist, false);
}

// ---------------------------------------------------------------------------------------------
// Comb pairs
// ---------------------------------------------------------------------------------------------

namespace {

// Ignores polarity, unlike sutil_same_source, and two tied inputs do not count as a match.
bool same_driver(const CDB_SGATE_ITERM* x, const CDB_SGATE_ITERM* y) {
  return x->get_source() && x->get_source() == y->get_source();
}

// For XOR, inverting any two of its two inputs and its output leaves the function unchanged.
void invert_both(CDB_SGATE_ITERM* x, CDB_SGATE_ITERM* y) {
  x->toggle_inverted();
  y->toggle_inverted();
}

}  // namespace

// Rewrites S ? (a op d) : (a op b) as a op (S ? d : b), for two gates of the same type. The
// original gates stay in place for any other readers.
bool opt_push_comb_pair_at_mux(CDB_SGATE_NODE* muxie, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(sutil_is_a_mux (muxie));
  CDB_SGATE_ITERM* d0_iterm = d0_of(muxie);
  CDB_SGATE_ITERM* d1_iterm = d1_of(muxie);
  OPT_ASSERT(cdb_is_connected (d0_iterm));
  OPT_ASSERT(cdb_is_connected (d1_iterm));
  if (!d0_iterm->get_source() || !d1_iterm->get_source()) return false;
  CDB_SGATE_NODE* n0 = driver_of(d0_iterm);
  CDB_SGATE_NODE* n1 = driver_of(d1_iterm);
  if (n0 == n1 || !sutil_is_a_comb(n0) || !sutil_is_a_comb(n1)) return false;
  if (n0->get_input_count() != 2 || n1->get_input_count() != 2) return false;
  CDB_SGATE_COMB* g0 = n0->cast_to_comb();
  CDB_SGATE_COMB* g1 = n1->cast_to_comb();
  if (g0->get_comb_type() > CDB_COMB_XOR || g1->get_comb_type() > CDB_COMB_XOR) return false;
  if (g0->get_single_oterm()->is_inverted() || g1->get_single_oterm()->is_inverted()) return false;
  CDB_SGATE_ITERM *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  sutil_grab_both_iterms(g0, &a, &b);
  sutil_grab_both_iterms(g1, &c, &d);
  if (!a || !b || !c || !d) return false;
  // A cheap refusal before the first edit: without a shared driver, no polarity change below can
  // help.
  if (!same_driver(a, c) && !same_driver(a, d) && !same_driver(b, c) && !same_driver(b, d)) return false;
  // The two data inputs must agree in polarity. For XOR the inversion moves into a gate input,
  // which needs a gate read by this MUX alone. For an AND with an OR, De Morgan changes g0's type
  // and sends its output inversion to all its readers, so a AND b becomes an inverted (NOT a OR
  // NOT b) and both type and polarity can match.
  if (d0_iterm->is_inverted() != d1_iterm->is_inverted()) {
    const CDB_COMB_TYPE t0 = g0->get_comb_type(), t1 = g1->get_comb_type();
    if (t0 == CDB_COMB_XOR && t1 == CDB_COMB_XOR) {
      if (g0->get_single_oterm()->has_fanout_exactly(1)) {
        invert_both(a, d0_iterm);
      } else if (g1->get_single_oterm()->has_fanout_exactly(1)) {
        invert_both(c, d1_iterm);
      }
    } else if ((t0 == CDB_COMB_AND && t1 == CDB_COMB_OR) || (t0 == CDB_COMB_OR && t1 == CDB_COMB_AND)) {
      g0->demorgan();
      g0->get_single_oterm()->move_invert_to_fanouts();
    }
  }
  if (d0_iterm->is_inverted() != d1_iterm->is_inverted() || g0->get_comb_type() != g1->get_comb_type()) return false;
  CDB_SGATE_ITERM* common = nullptr;
  // AND and OR need the shared signal in the same polarity on both gates, because a AND b has no
  // common factor with NOT a AND d.
  if (g0->get_comb_type() != CDB_COMB_XOR) {
    if (sutil_same_source(a, c) || sutil_same_source(a, d))
      common = a;
    else if (sutil_same_source(b, c) || sutil_same_source(b, d))
      common = b;
  } else {
    CDB_SGATE_ITERM* partner = same_driver(a, c) ? c : (same_driver(a, d) ? d : nullptr);
    if (partner) {
      common = a;
      // a XOR b equals NOT a XOR NOT b, so inverting both inputs of g0 lines up the shared signal
      // without changing the gate's result.
      if (a->is_inverted() != partner->is_inverted()) invert_both(a, b);
    }
    partner = same_driver(b, c) ? c : (same_driver(b, d) ? d : nullptr);
    if (partner) {
      common = b;
      if (b->is_inverted() != partner->is_inverted()) invert_both(a, b);
    }
  }
  if (!common) return false;
  opt_debug_level(3, "MUX UID %s fed by common input two input comb pair", muxie->get_debug_name().c_str());
  // After these swaps a and c are the shared signal and b and d are the inputs left for the MUX.
  if (common == b) std::swap(a, b);
  if (sutil_same_source(a, d)) std::swap(c, d);
  OPT_ASSERT(sutil_same_source(a,c));
  OPT_ASSERT(d0_iterm->is_inverted() == d1_iterm->is_inverted());
  OPT_ASSERT(g0->get_comb_type() == g1->get_comb_type());
  CDB_SGATE_OTERM* out = muxie->get_single_oterm();
  // Equal inversions on both data inputs are one inversion on the output, which is then passed to
  // the readers so the new gate is built on plain values.
  if (d0_iterm->is_inverted()) {
    d0_iterm->set_inverted(false);
    d1_iterm->set_inverted(false);
    out->toggle_inverted();
    out->move_invert_to_fanouts();
  }
  OPT_ASSERT(!d0_iterm->is_inverted() && !d1_iterm->is_inverted());
  const char* suffix = "comb";
  CDB_SGATE_COMB* n = opt_mux_new_comb(g0->get_comb_type(), muxie, suffix, netlist);
  // As in the merge above, the readers move before the new gate reads the MUX; otherwise the
  // gate's own input would be handed over too.
  opt_mux_hand_fanouts(n->get_single_oterm(), out);
  rtl_insert_comb_fanin(n, a);
  opt_add_comb_input(n, out, out->is_inverted());
  d0_iterm->disconnect_from_source();
  sutil_copy_fanin(b, d0_iterm);
  d1_iterm->disconnect_from_source();
  sutil_copy_fanin(d, d1_iterm);
  return true;
}

// The test at each MUX follows a chain of objects, each found through the one before: its data
// input terminals, their sources, the gates driving them, those gates' input terminals. On a large
// netlist each link waits for memory, so the MUXes ahead of the walk are fetched link by link, one
// link per stage (the stage reads what the stage before fetched). The walk takes its MUXes from
// the look-ahead, and tests each as it stands when its turn comes. The nodes that the pushes add
// are comb gates, which the walk passes over: the look-ahead, which reaches the end of the list
// before the walk, misses none it would test.
int opt_push_comb_pair_through_mux(CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(netlist);
  // Sixteen places cover four fetch stages spaced four MUXes apart. MUX 20 has its terminals
  // fetched at place 4, their sources at 8, the driving gates at 12 and those gates' inputs at 16,
  // and is tested at 20.
  constexpr unsigned k_ahead = 16;
  CDB_SGATE_NODE* ahead[k_ahead] = {};
  auto far = netlist->begin_node_list();
  // Stores the next MUX of the list in the ring, or null once the list has ended. Later calls then
  // store null too, so the first null slot the walk meets marks the end.
  auto take_far = [&](unsigned place) {
    CDB_SGATE_NODE* m = nullptr;
    while (!m && far != netlist->end_node_list()) {
      CDB_SGATE_NODE* node = *far++;
      if (sutil_is_a_mux(node)) m = node;
    }
    ahead[place % k_ahead] = m;
    if (m)
      for (const CDB_SGATE_ITERM* t : m->iterms()) __builtin_prefetch(t);
  };
  auto data_sources = [](const CDB_SGATE_NODE* m, auto&& fetch) {
    for (unsigned i : {CDB_MUX_D0, CDB_MUX_D1}) {
      const CDB_SGATE_ITERM* t = i < m->get_input_count() ? m->get_input_term(i) : nullptr;
      if (t && t->get_source()) fetch(t->get_source());
    }
  };
  // The first MUXes miss some of the fetch stages. That costs only time, since the test does not
  // depend on a fetch.
  for (unsigned place = 0; place < k_ahead; ++place) take_far(place);
  int count = 0;
  for (unsigned place = 0;; ++place) {
    CDB_SGATE_NODE* node = ahead[place % k_ahead];
    if (!node) break;
    if (const CDB_SGATE_NODE* m = ahead[(place + 12) % k_ahead])
      data_sources(m, [](const CDB_SGATE_OTERM* o) { __builtin_prefetch(o); });
    if (const CDB_SGATE_NODE* m = ahead[(place + 8) % k_ahead])
      data_sources(m, [](const CDB_SGATE_OTERM* o) { __builtin_prefetch(o->get_my_node()); });
    if (const CDB_SGATE_NODE* m = ahead[(place + 4) % k_ahead])
      data_sources(m, [](const CDB_SGATE_OTERM* o) {
        if (const CDB_SGATE_NODE* d = o->get_my_node())
          for (const CDB_SGATE_ITERM* t : d->iterms()) __builtin_prefetch(t);
      });
    // Overwrites the slot that node came from, as place + 16 and place share it; node was copied
    // out beforehand. The fanout is checked only now, because earlier pushes may have changed it.
    take_far(place + k_ahead);
    if (node->has_fanout() && opt_push_comb_pair_at_mux(node, netlist)) ++count;
  }
  return count;
}
