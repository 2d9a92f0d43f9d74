// Don't-care buffers: one per fanout before the script, constants chosen where a consumer makes
// one value obviously best, don't-care inputs of N:1 MUXes and selectors resolved, and soft
// buffers at the end.
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_operator.h"
#include "opt_rtl_odc.h"
#include "opt_rtl_odc_int.h"
#include "sutil_carry.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

// Every don't-care buffer whose output has several fanouts is duplicated until each copy has one,
// so that every X can take its own value. Returns the number of copies made.
int opt_insert_dont_care_buffers(CDB_SGATE_NETLIST* netlist) {
  int count = 0;
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    if (!sutil_is_a_dont_care_buffer(n)) continue;
    CDB_SGATE_OTERM* out = n->get_output_term(0);
    if (!out) continue;
    // An inverted X is still an X.
    if (out->is_inverted()) out->set_inverted(false);
    // Each round moves one fanout to a new copy, and the original keeps the last one: three
    // fanouts make two copies. A buffer with one fanout or none is left alone.
    while (!out->has_fanout_less_than(2)) {
      CDB_SGATE_NODE* new_sgate = sutil_duplicate_gate(n, netlist);
      OPT_ASSERT(sutil_is_a_dont_care_buffer (new_sgate));
      CDB_SGATE_ITERM* f = out->first_fanout();
      // The inversion belongs to the consumer's input, so it is saved before the move and set
      // again after it.
      const bool inv = f->is_inverted();
      new_sgate->get_output_term(0)->insert_fanout(f);
      f->set_inverted(inv);
      ++count;
    }
  }
  if (count >= 1) opt_debug("Inserted %d DONTCARE buffers to make X's independent", count);
  return count;
}

// Expects opt_insert_dont_care_buffers to have run: it asserts that the outputs carry no inversion
// and passes over a buffer that does not have exactly one fanout. Simple consumers are settled
// during the walk; N:1 MUXes are only collected, since their best value depends on the other data
// inputs. The result counts both kinds of change.
int RTL_ODC::set_wires_to_dont_care_values(CDB_SGATE_NETLIST* netlist) {
  GEN_DYN_FLAG_MANAGER& flags = netlist->get_dyn_flag_manager();
  const uint32_t mux_visited = flags.create_flag("mux_visited");
  std::vector<CDB_SGATE_OTERM*> muxes;
  int count = 0;
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    if (!sutil_is_a_dont_care_buffer(n)) continue;
    CDB_SGATE_OTERM* oterm = n->get_output_term(0);
    OPT_ASSERT(!oterm->is_inverted());
    if (!oterm->has_fanout_exactly(1)) {
      opt_debug_level(3, "  UID %s DONTCARE with multifanout", n->get_debug_name().c_str());
      continue;
    }
    CDB_SGATE_ITERM* f = oterm->first_fanout();
    CDB_SGATE_NODE* g = f->get_my_node();
    auto tie = [&](bool value) {
      f->disconnect_from_source();
      f->set_inverted(false);
      f->set_constant(value);
      ++count;
    };
    // A 0 settles an AND at 0 whatever its other inputs are, and takes a bit out of an addition or
    // multiplication. For an OR the settling value is 1.
    if (sutil_is_a_and(g) || sutil_is_a_add_op(g) || sutil_is_a_mult_op(g)) {
      tie(false);
    } else if (sutil_is_a_or(g)) {
      tie(true);
    } else if (sutil_is_a_xor(g)) {
      if (m_dont_care_through_xor) {
        // x XOR X is X: the don't-care takes the XOR's place.
        f->disconnect_from_source();
        f->set_inverted(false);
        f->set_gnd();
        // The buffer now drives what the XOR drove, so it may have several fanouts from here on.
        // Its old input was cut first, which leaves the XOR without a link to the buffer.
        oterm->adopt_fanouts(g->get_output_term(0));
        ++count;
      } else {
        tie(false);
      }
    } else if (sutil_is_a_nto1_mux_op(g) && g->get_output_count() != 0) {
      CDB_SGATE_OTERM* y = g->get_output_term(0);
      // A MUX can be reached through several don't-care inputs; the flag puts it in the list once.
      if (!(y->get_flags() & mux_visited)) {
        y->get_flag_ref() |= mux_visited;
        muxes.push_back(y);
      }
    }
  }
  // The marks are taken off before the flag is destroyed, so no terminal keeps a stale bit.
  for (CDB_SGATE_OTERM* y : muxes) y->get_flag_ref() &= ~mux_visited;
  flags.destroy_flag(mux_visited);
  count += opt_resolve_muxes_fed_by_dont_cares(muxes, m_dont_care_through_xor, netlist);
  opt_debug_level(3, "Changed %d wires to selected don't care values", count);
  return count;
}

// Works on each MUX in three steps: drop select bits that no longer matter, with propagate fill
// further don't-care data inputs, then ground select inputs that are don't-cares themselves. Each
// listed terminal must belong to an N:1 MUX; one without a select or data port is skipped.
int opt_resolve_muxes_fed_by_dont_cares(const std::vector<CDB_SGATE_OTERM*>& muxes, bool propagate,
                                        CDB_SGATE_NETLIST* netlist) {
  opt_debug_level(3, "Looking at %d MUXes fed by user don't cares", static_cast<int>(muxes.size()));
  int count = 0;
  auto dc = [](CDB_SGATE_ITERM* t) { return cdb_is_connected(t) && RTL_ODC::fed_by_dont_care(t); };
  for (CDB_SGATE_OTERM* o : muxes) {
    CDB_SGATE_NODE* mux_gate = o->get_my_node();
    OPT_ASSERT(sutil_is_a_nto1_mux_op (mux_gate));
    CDB_SGATE_OPERATOR* op = mux_gate->cast_to_operator();
    CDB_SGATE_OPER_PORT_ENTRY* sel = op->get_port(CDB_OPER_PORT_TYPE_A);
    CDB_SGATE_OPER_PORT_ENTRY* dat = op->get_port(CDB_OPER_PORT_TYPE_B);
    if (!sel || !dat) continue;
    const unsigned s = sel->get_width();
    const unsigned dat_width = dat->get_width();
    const unsigned half_dat_width = dat_width / 2;
    OPT_ASSERT((half_dat_width + half_dat_width) == dat_width);
    for (int k = static_cast<int>(s) - 1; k >= 0; --k) {
      const unsigned m = 1u << k;
      bool broken = false, covered = false;
      // Select bit k chooses between data j and j + m. The bit is needless when each such pair has
      // equal sources or a don't-care. With data a, X, a, b and k = 1 the pairs are (a, a) and (X,
      // b), so the bit can go; at least one pair must hold a don't-care.
      for (unsigned j = 0; j + m < dat_width && !broken; ++j) {
        if (j & m) continue;
        CDB_SGATE_ITERM* a = dat->get_iterm(j);
        CDB_SGATE_ITERM* b = dat->get_iterm(j + m);
        if (dc(a) || dc(b))
          covered = true;
        else if (!sutil_same_source(a, b))
          broken = true;
      }
      if (broken || !covered) continue;
      // The select bit will be 0, so only the lower input of a pair stays reachable and must take
      // over the upper one's source if it is a don't-care. In the example the data becomes a, b,
      // a, b.
      for (unsigned j = 0; j + m < dat_width; ++j) {
        if (j & m) continue;
        CDB_SGATE_ITERM* a = dat->get_iterm(j);
        if (!dc(a)) continue;
        a->disconnect_from_source();
        sutil_copy_fanin(dat->get_iterm(j + m), a);
        ++count;
      }
      CDB_SGATE_ITERM* sk = sel->get_iterm(static_cast<unsigned>(k));
      if (!sk->is_gnd()) {
        sk->disconnect_from_source();
        sk->set_inverted(false);
        sk->set_gnd();
      }
    }
    if (propagate) {
      for (unsigned k = 0; k < s; ++k) {
        for (unsigned b = 0; b < 2; ++b) {
          std::vector<CDB_SGATE_ITERM*> group;
          // The group holds the data inputs still reachable when select bit k equals b. If its
          // real sources agree, the don't-cares take that source: for k = 0 and b = 1 in a 4:1
          // MUX, inputs 1 and 3 holding X and c become c and c.
          for (unsigned j = 0; j < dat_width; ++j)
            if (((j >> k) & 1u) == b) group.push_back(dat->get_iterm(j));
          CDB_SGATE_ITERM* rep = nullptr;
          bool any_dc = false, uniform = true;
          for (CDB_SGATE_ITERM* t : group) {
            if (dc(t)) {
              any_dc = true;
              continue;
            }
            if (!rep)
              rep = t;
            else if (!sutil_same_source(rep, t))
              uniform = false;
          }
          if (!any_dc || !uniform) continue;
          // A group of nothing but don't-cares shares its last one. The loop below must skip rep,
          // or it would cut the source it is about to copy.
          if (!rep) rep = group.back();
          for (CDB_SGATE_ITERM* t : group) {
            if (t == rep || !dc(t)) continue;
            t->disconnect_from_source();
            sutil_copy_fanin(rep, t);
            ++count;
          }
        }
      }
    }
    for (unsigned k = 0; k < s; ++k) {
      CDB_SGATE_ITERM* sk = sel->get_iterm(k);
      if (!dc(sk)) continue;
      sk->disconnect_from_source();
      sk->set_inverted(false);
      sk->set_gnd();
      ++count;
    }
  }
  if (count >= 1) {
    RTL_OPERATOR op;
    for (CDB_SGATE_OTERM* o : muxes) {
      CDB_SGATE_NODE* mux_gate = o->get_my_node();
      OPT_ASSERT(sutil_is_a_nto1_mux_op (mux_gate));
      op.remove_dumb_select_lines(mux_gate, netlist);
    }
  }
  netlist->prepare_for_use();
  return count;
}

// Every don't-care buffer becomes a soft buffer (type 4); the sweep then removes those without
// fanout. Returns the number changed.
int opt_soften_dont_care_buffers(CDB_SGATE_NETLIST* netlist) {
  int count = 0;
  for (CDB_SGATE_NODE* n : netlist->get_nodes())
    if (sutil_is_a_dont_care_buffer(n)) {
      n->cast_to_buffer()->set_buffer_type(CDB_BUFFER_SOFT);
      ++count;
    }
  if (count >= 1) {
    // The sweep waits until the walk over the nodes is done, as it can remove some of them.
    opt_debug("Changed %d DONTCARE buffers to soft", count);
    netlist->sweep();
  }
  return count;
}

// Lists selectors with more don't-care inputs than others, or more than 200 of them. The total
// also counts selectors that are not listed. The list may be filled even when the result is false.
bool opt_find_selectors_with_dont_cares(CDB_SGATE_NETLIST* netlist, std::vector<CDB_SGATE_NODE*>* list) {
  const unsigned threshold = static_cast<unsigned>(netlist->get_number_of_sgates() * 0.25);
  unsigned total = 0;
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    if (!sutil_is_a_select_op(n)) continue;
    unsigned dc = 0, others = 0;
    for (CDB_SGATE_ITERM* t : n->iterms()) {
      if (!t || !t->get_source()) continue;
      if (RTL_ODC::fed_by_dont_care(t))
        ++dc;
      else
        ++others;
    }
    if (dc > others || dc > 200) list->push_back(n);
    total += dc;
  }
  // The threshold is cut to a whole number, so it is 0 below four gates; the test for an empty
  // list keeps such a netlist from passing without a selector.
  return !list->empty() && total >= threshold;
}

// The first don't-care input found is the source for the later ones, so the X's of one selector
// can no longer take different values.
void opt_merge_selector_dont_cares(const std::vector<CDB_SGATE_NODE*>& list) {
  for (CDB_SGATE_NODE* sgate : list) {
    OPT_ASSERT(sutil_is_a_select_op(sgate));
    CDB_SGATE_ITERM* first = nullptr;
    for (CDB_SGATE_ITERM* t : sgate->iterms()) {
      if (!t || !t->get_source() || !RTL_ODC::fed_by_dont_care(t)) continue;
      if (!first) {
        first = t;
        continue;
      }
      sutil_copy_fanin(first, t);
    }
  }
}

// The step get_rid_of_selectors_dont_cares: where don't-cares make up a quarter of the netlist
// across selectors, the don't-care inputs of each listed selector share one buffer. Ini
// opt_odc_get_rid_of_multiple_dont_cares_driving_selectors (default on).
void opt_remove_multiple_dont_cares_driving_selectors(CDB_SGATE_NETLIST* netlist) {
  if (!cfg_is_on("opt_odc_get_rid_of_multiple_dont_cares_driving_selectors", true)) return;
  std::vector<CDB_SGATE_NODE*> list;
  if (!opt_find_selectors_with_dont_cares(netlist, &list)) return;
  opt_merge_selector_dont_cares(list);
  netlist->sweep();
}
