// The local ODC sweep: rewrites of AND and OR gates, 2:1 MUXes and selectors that each look at
// one gate and the gates feeding it, and the cloning of shared gates as ODC fodder.
#include <algorithm>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "gen_profiler.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_operator_util.h"
#include "opt_rtl_odc.h"
#include "opt_rtl_odc_int.h"
#include "sutil_adder.h"
#include "sutil_decsel.h"
#include "sutil_netlist.h"
#include "sutil_onehot.h"
#include "sutil_ops.h"
#include "sutil_plm.h"

namespace {

// Connected, with a source, not inverted.
bool plain(const CDB_SGATE_ITERM* t) { return t && t->get_source() && !t->is_inverted(); }

// Null both for a missing terminal and for one without a source, such as a tied input. Callers
// hand the result straight to the sutil_is_a_ tests, which then turn the gate down.
CDB_SGATE_NODE* source_node(const CDB_SGATE_ITERM* t) {
  return t && t->get_source() ? t->get_source()->get_my_node() : nullptr;
}

bool is_two_and(const CDB_SGATE_NODE* n) { return sutil_is_a_and(n) && n->get_input_count() == 2; }

// A new comb gate named after the gate it replaces.
CDB_SGATE_COMB* new_gate(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* naming, CDB_COMB_TYPE type,
                         const char* suffix) {
  // The gate starts with no inputs. Callers add them afterwards with add_like or add_comb_input,
  // and the order in which they do so matters where fanouts are moved as well.
  auto* g = new CDB_SGATE_COMB(nullptr, type);
  sutil_create_synthesized_name(g, naming, suffix);
  netlist->add_node(g);
  return g;
}

// A new input of the gate reading what `like` reads, inverted once more with extra_invert.
void add_like(CDB_SGATE_NODE* g, const CDB_SGATE_ITERM* like, bool extra_invert) {
  // With no source to read, the constant is encoded as a null source plus the inversion flag: not
  // inverted is 1, inverted is 0. A `like` tied to 1 with extra_invert set gives true == true, so
  // the new input is inverted and reads 0.
  if (like->get_source())
    RTL_ODC::add_comb_input(g, like->get_source(), like->is_inverted() != extra_invert);
  else
    RTL_ODC::add_comb_input(g, nullptr, like->is_vcc() == extra_invert);
}

// Every reader of `from` reads `to` instead and sees the same value when the two gates compute
// the same: the output inversions of both terminals are folded into the moved readers.
void take_fanouts(CDB_SGATE_OTERM* to, CDB_SGATE_OTERM* from) {
  // If only one of the two outputs is inverted, the readers must flip to keep their value; if both
  // or neither are, the inversions cancel and the readers move unchanged.
  to->adopt_fanouts(from, to->is_inverted() != from->is_inverted());
}

// Makes an input a constant as the gate sees it. The old inversion is cleared first so that none
// is left over from the signal the input used to read.
void tie(CDB_SGATE_ITERM* t, bool value) {
  t->disconnect_from_source();
  t->set_inverted(false);
  t->set_constant(value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Cloning
// ---------------------------------------------------------------------------------------------

CDB_SGATE_NODE* opt_clone_comb_for_iterm(CDB_SGATE_ITERM* iterm, CDB_SGATE_NETLIST* netlist) {
  // Gives one reader a private copy of the comb gate that drives it. The copy reads the same
  // signals as the original, so the logic value is unchanged, but a later rule can alter the copy
  // for this reader alone. The caller must have checked what is asserted here: a real source, a
  // comb driver, an output that is not inverted and at least two fanouts.
  OPT_ASSERT(cdb_is_connected(iterm) && !iterm->is_vcc_or_gnd());
  CDB_SGATE_OTERM* old_oterm = iterm->get_source();
  // The copy gets the gate type and the inputs but no output inversion, so an inverted original
  // would not be reproduced.
  OPT_ASSERT(!old_oterm->is_inverted());
  CDB_SGATE_NODE* old_comb = old_oterm->get_my_node();
  OPT_ASSERT(sutil_is_a_comb(old_comb));
  // With a single fanout the move would leave the original without a reader and gain nothing.
  OPT_ASSERT(!old_oterm->has_fanout_less_than(2));
  auto* comb = new CDB_SGATE_COMB(nullptr, old_comb->cast_to_comb()->get_comb_type());
  sutil_create_synthesized_name(comb, old_comb, "comb");
  netlist->add_node(comb);
  for (CDB_SGATE_ITERM* t : old_comb->iterms()) rtl_insert_comb_fanin(comb, t);
  // The reader's own inversion is saved before insert_fanout and put back after it, so the reader
  // keeps its polarity whatever the move does to the flag.
  const bool inv = iterm->is_inverted();
  comb->get_output_term(0)->insert_fanout(iterm);
  iterm->set_inverted(inv);
  return comb;
}

// The same as opt_clone_comb_for_iterm for a 2:1 MUX, with the same preconditions. The three
// inputs are copied by position, since D0, D1 and SEL are not interchangeable.
CDB_SGATE_NODE* opt_clone_mux_for_iterm(CDB_SGATE_ITERM* iterm, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(cdb_is_connected(iterm) && !iterm->is_vcc_or_gnd());
  CDB_SGATE_OTERM* old_oterm = iterm->get_source();
  OPT_ASSERT(!old_oterm->is_inverted());
  CDB_SGATE_NODE* old_mux = old_oterm->get_my_node();
  OPT_ASSERT(sutil_is_a_mux(old_mux));
  OPT_ASSERT(!old_oterm->has_fanout_less_than(2));
  CDB_SGATE_NODE* mux = sutil_synth_mux_sgate(netlist, old_mux);
  for (unsigned k : {CDB_MUX_D0, CDB_MUX_D1, CDB_MUX_SEL})
    sutil_copy_fanin(old_mux->get_input_term(k), mux->get_input_term(k));
  const bool inv = iterm->is_inverted();
  mux->get_output_term(0)->insert_fanout(iterm);
  iterm->set_inverted(inv);
  return mux;
}

// Every 2-input AND and OR gate and every 2:1 MUX whose output has exactly two fanouts gets a copy
// for its first fanout (ini rtl_odc_spread). At most one copy per gate.
void opt_odc_spread(CDB_SGATE_NETLIST* netlist) {
  // Candidates are collected before anything is cloned, so the copies made below are not
  // considered in turn.
  std::vector<CDB_SGATE_OTERM*> combs, muxes;
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    CDB_SGATE_OTERM* o = n->get_output_count() ? n->get_output_term(0) : nullptr;
    // Inverted outputs are left out because both clone functions assert that the output is not
    // inverted.
    if (!o || !o->has_fanout_exactly(2) || o->is_inverted()) continue;
    if ((sutil_is_a_and(n) || sutil_is_a_or(n)) && n->get_input_count() == 2) combs.push_back(o);
    if (sutil_is_a_mux(n)) muxes.push_back(o);
  }
  int count = 0;
  // The fanout count is tested again because copying a gate adds a reader to each signal it reads.
  // A gate with two fanouts has three once one of its readers has been copied, and is then
  // skipped.
  for (CDB_SGATE_OTERM* o : combs)
    if (o->has_fanout_exactly(2)) {
      opt_clone_comb_for_iterm(o->first_fanout(), netlist);
      ++count;
    }
  opt_debug("Cloned %d 2 input 2 output comb gates", count);
  count = 0;
  for (CDB_SGATE_OTERM* o : muxes)
    if (o->has_fanout_exactly(2)) {
      opt_debug("  cloning UID %s", o->get_my_node()->get_debug_name().c_str());
      opt_clone_mux_for_iterm(o->first_fanout(), netlist);
      ++count;
    }
  opt_debug("Cloned %d 2 output 2:1 muxes", count);
}

// A comb gate or 2:1 MUX that feeds a data input of an N:1 MUX and reads one of that MUX's select
// signals gets a copy for each such data input while it has two or more fanouts.
void opt_duplicate_big_mux_feeders(CDB_SGATE_NETLIST* netlist) {
  if (!sutil_has_operators(netlist, CDB_OPER_MUX)) return;
  int combs = 0, muxes = 0;
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    if (!sutil_is_a_nto1_mux_op(n)) continue;
    CDB_SGATE_OPERATOR* op = n->cast_to_operator();
    CDB_SGATE_OPER_PORT_ENTRY* sel = op->get_port(CDB_OPER_PORT_TYPE_A);
    CDB_SGATE_OPER_PORT_ENTRY* dat = op->get_port(CDB_OPER_PORT_TYPE_B);
    if (!sel || !dat) continue;
    const unsigned sel_width = sel->get_width(), dat_width = dat->get_width();
    // Keeps the shift on the next line within the range of unsigned. Three selects, for example,
    // require exactly eight data inputs.
    OPT_ASSERT(sel_width < 32);
    OPT_ASSERT(dat_width == ((unsigned)1 << sel_width));
    for (unsigned d = 0; d < dat_width; ++d) {
      CDB_SGATE_ITERM* dat_iterm = dat->get_iterm(d);
      if (!cdb_is_connected(dat_iterm) || !dat_iterm->get_source()) continue;
      CDB_SGATE_OTERM* oterm = dat_iterm->get_source();
      CDB_SGATE_NODE* f = oterm->get_my_node();
      // The fanout is read afresh for each data input. If a gate feeds only data inputs 0 and 3,
      // input 0 gets a copy, the count drops to one, and input 3 keeps the original.
      if ((!sutil_is_a_comb(f) && !sutil_is_a_mux(f)) || oterm->has_fanout_less_than(2) || oterm->is_inverted()) continue;
      // A data input matters only while the selects pick it, so a select signal that the feeder
      // also reads has a known value there. That knowledge holds for this one reader only, hence
      // the private copy. Only the sources are compared; polarity does not matter for this.
      bool reads_select = false;
      for (CDB_SGATE_ITERM* t : f->iterms()) {
        if (!t || !t->get_source()) continue;
        for (unsigned k = 0; k < sel_width && !reads_select; ++k) {
          CDB_SGATE_ITERM* s = sel->get_iterm(k);
          reads_select = cdb_is_connected(s) && s->get_source() == t->get_source();
        }
      }
      if (!reads_select) continue;
      OPT_ASSERT(dat_iterm->get_source() == oterm);
      OPT_ASSERT(!oterm->has_fanout_less_than(2));
      if (sutil_is_a_comb(f)) {
        opt_clone_comb_for_iterm(dat_iterm, netlist);
        ++combs;
      } else {
        opt_clone_mux_for_iterm(dat_iterm, netlist);
        ++muxes;
      }
    }
  }
  if (combs >= 1) opt_debug("Duplicated %d comb %d 21 MUX feeding big MUX ops to encourage ODC", combs, muxes);
}

// ---------------------------------------------------------------------------------------------
// Rules
// ---------------------------------------------------------------------------------------------

bool RTL_ODC::clone_to_eliminate_fanout(CDB_SGATE_NODE* sgate, CDB_SGATE_NETLIST* netlist) {
  // Prepares a 2-input gate whose two fan-in gates read a common signal: each fan-in gate that has
  // other readers too is copied for this gate. The rules that need single-fanout fan-ins, such as
  // the factoring in odc_sweep_or, can then apply.
  OPT_ASSERT(sutil_is_a_comb (sgate));
  if (sgate->get_input_count() != 2) return false;
  CDB_SGATE_ITERM* in[2] = {sgate->get_input_term(0), sgate->get_input_term(1)};
  CDB_SGATE_NODE* a = source_node(in[0]);
  CDB_SGATE_NODE* b = source_node(in[1]);
  if (!sutil_is_a_comb(a) || !sutil_is_a_comb(b) || a->get_input_count() != 2 || b->get_input_count() != 2)
    return false;
  // Two fan-in gates that compute the same are merged back by the duplicate extraction; copies
  // of them would go back and forth between the two passes.
  if (a == b || (a->cast_to_comb()->get_comb_type() == b->cast_to_comb()->get_comb_type() &&
                 opt_gates_are_duplicates(a, b)))
    return false;
  // Only the source is compared, so a signal read plain by one gate and inverted by the other
  // counts as shared. The null test keeps two constant inputs from passing as a common signal.
  bool shared = false;
  for (CDB_SGATE_ITERM* x : a->iterms())
    for (CDB_SGATE_ITERM* y : b->iterms())
      shared = shared || (x->get_source() && x->get_source() == y->get_source());
  if (!shared) return false;
  bool cloned = false;
  for (CDB_SGATE_ITERM* t : in) {
    CDB_SGATE_OTERM* s = t->get_source();
    // A fan-in with one reader is already private to this gate, and an inverted output would trip
    // the assertion in the clone function.
    if (s->has_fanout_less_than(2) || s->is_inverted()) continue;
    opt_clone_comb_for_iterm(t, netlist);
    cloned = true;
  }
  if (cloned && m_verbose) opt_debug("Cloned logic feeding UID %s to eliminate fanout", sgate->get_debug_name().c_str());
  return cloned;
}

// Handles NOT A AND B, where A and B are ORs and B has one input more than A. While NOT A holds,
// all inputs of A are 0, so those that B shares with it add nothing and only B's extra input
// counts. NOT (p OR q) AND (p OR q OR r) becomes r AND NOT (p OR q).
bool RTL_ODC::and_of_or_pair(CDB_SGATE_NODE* and_gate, CDB_SGATE_NETLIST*) {
  OPT_ASSERT(sutil_is_a_and(and_gate));
  CDB_SGATE_OTERM* out = and_gate->get_output_term(0);
  if (!out || !out->has_fanout() || and_gate->get_input_count() != 2) return false;
  CDB_SGATE_ITERM* i0 = and_gate->get_input_term(0);
  CDB_SGATE_ITERM* i1 = and_gate->get_input_term(1);
  // Exactly one input must be inverted; that one is taken as the A side, whichever position it
  // has.
  if (!i0->get_source() || !i1->get_source() || i0->is_inverted() == i1->is_inverted()) return false;
  CDB_SGATE_ITERM* iterm_a = i0->is_inverted() ? i0 : i1;
  CDB_SGATE_ITERM* iterm_b = i0->is_inverted() ? i1 : i0;
  OPT_ASSERT(iterm_a->is_inverted());
  OPT_ASSERT(!iterm_b->is_inverted());
  CDB_SGATE_NODE* a = source_node(iterm_a);
  CDB_SGATE_NODE* b = source_node(iterm_b);
  if (!sutil_is_a_or(a) || !sutil_is_a_or(b) || a == b) return false;
  // An inverted output would make the gate a NOR, and the reasoning about which inputs are 0 would
  // no longer hold.
  if (iterm_a->get_source()->is_inverted() || iterm_b->get_source()->is_inverted()) return false;
  if (b->get_input_count() != a->get_input_count() + 1) return false;
  CDB_SGATE_ITERM* oddball = nullptr;
  unsigned unmatched = 0;
  for (CDB_SGATE_ITERM* y : b->iterms()) {
    bool matched = false;
    for (CDB_SGATE_ITERM* x : a->iterms()) matched = matched || sutil_same_source(x, y);
    if (!matched) {
      oddball = y;
      ++unmatched;
    }
  }
  // At most one input of B may lack a partner in A. Two of them would need an OR of their own,
  // which this rule does not build.
  if (unmatched > 1) return false;
  OPT_ASSERT(oddball);
  CDB_SGATE_OTERM* a_out = a->get_output_term(0);
  // Both inputs are rewritten, regardless of which one read A before: i0 takes the extra signal
  // and i1 takes A inverted. Gates A and B themselves are not touched, so their other readers see
  // no change.
  sutil_copy_fanin(oddball, i0);
  a_out->insert_fanout(i1);
  i1->set_inverted(true);
  return true;
}

// Simplifies b AND (p OR q) when p and b come from the same source. Only the input of this AND is
// changed, so the OR may have any number of other readers.
bool RTL_ODC::odc_sweep_and(CDB_SGATE_NODE* and_gate, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(sutil_is_a_and(and_gate));
  CDB_SGATE_OTERM* out = and_gate->get_output_term(0);
  if (!out || !out->has_fanout() || and_gate->get_input_count() != 2) return false;
  CDB_SGATE_ITERM* in[2] = {and_gate->get_input_term(0), and_gate->get_input_term(1)};
  if (in[0]->is_inverted() && in[1]->is_inverted()) {
    // NOT a AND NOT b is NOT (a OR b). When the OR rules find nothing the gate goes back as it
    // was; otherwise the output inversion goes on to the readers, where the passes expect it.
    and_gate->cast_to_comb()->demorgan();
    // While the gate is in its OR form its output is inverted, and the later rules of odc_sweep_or
    // require an output that is not. Only the first loop there, on b OR (p AND q), can fire on
    // this path.
    if (!odc_sweep_or(and_gate, netlist)) {
      and_gate->cast_to_comb()->demorgan();
      return false;
    }
    if (and_gate->get_output_term(0)) and_gate->get_output_term(0)->move_invert_to_fanouts();
    return true;
  }
  bool changed = false;
  // Bit 1 of orient chooses which AND input is the OR side, and bit 0 chooses which OR input is
  // compared with the other side. Together the four values cover all pairings, and the loop ends
  // at the first hit because the inputs have then changed.
  for (int orient = 0; orient < 4 && !changed; ++orient) {
    CDB_SGATE_ITERM* a = orient < 2 ? in[0] : in[1];
    CDB_SGATE_ITERM* b = orient < 2 ? in[1] : in[0];
    // b may be inverted but must have a source; otherwise two constants, both with a null source,
    // would compare as the same signal below.
    if (!plain(a) || !b->get_source() || a->get_source()->is_inverted()) continue;
    CDB_SGATE_NODE* or_gate = source_node(a);
    if (!sutil_is_a_two_or(or_gate)) continue;
    CDB_SGATE_ITERM* p = or_gate->get_input_term(orient & 1 ? 1 : 0);
    CDB_SGATE_ITERM* q = or_gate->get_input_term(orient & 1 ? 0 : 1);
    if (p->get_source() != b->get_source()) continue;
    // With opposite polarity, p is 0 whenever b is 1, so x AND (NOT x OR q) becomes x AND q. With
    // equal polarity, the OR is 1 whenever b is 1, so x AND (x OR q) becomes x AND 1.
    if (p->is_inverted() != b->is_inverted())
      sutil_copy_fanin(q, a);
    else
      tie(a, true);
    changed = true;
  }
  if (changed && m_verbose) opt_debug("odc_sweep_and modified UID %s", and_gate->get_debug_name().c_str());
  return changed;
}

// The dual of odc_sweep_and, followed by two rules on pairs of fan-in gates. Also called by
// odc_sweep_and on a gate it has just turned into an OR, so it must leave the gate as it found it
// whenever it returns false.
bool RTL_ODC::odc_sweep_or(CDB_SGATE_NODE* or_gate, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(sutil_is_a_or(or_gate));
  CDB_SGATE_OTERM* out = or_gate->get_output_term(0);
  // Rules that move the fanouts away leave the old gate in the netlist until the sweep. Without
  // the fanout test such a gate would match again and be rewritten for nothing.
  if (!out || !out->has_fanout() || or_gate->get_input_count() != 2) return false;
  CDB_SGATE_ITERM* in[2] = {or_gate->get_input_term(0), or_gate->get_input_term(1)};
  bool changed = false;
  for (int orient = 0; orient < 4 && !changed; ++orient) {
    CDB_SGATE_ITERM* a = orient < 2 ? in[0] : in[1];
    CDB_SGATE_ITERM* b = orient < 2 ? in[1] : in[0];
    if (!plain(a) || !b->get_source() || a->get_source()->is_inverted()) continue;
    CDB_SGATE_NODE* and_gate = source_node(a);
    if (!is_two_and(and_gate)) continue;
    CDB_SGATE_ITERM* p = and_gate->get_input_term(orient & 1 ? 1 : 0);
    CDB_SGATE_ITERM* q = and_gate->get_input_term(orient & 1 ? 0 : 1);
    if (p->get_source() != b->get_source()) continue;
    // x OR (NOT x AND q) becomes x OR q, since q alone decides while x is 0. x OR (x AND q)
    // becomes x OR 0, since the AND can be 1 only when x already is.
    if (p->is_inverted() != b->is_inverted())
      sutil_copy_fanin(q, a);
    else
      tie(a, false);
    changed = true;
  }
  // (s AND p) OR (s AND q), both single-fanout, becomes s AND (p OR q).
  if (!changed && !out->is_inverted() && in[0]->get_source() && in[1]->get_source() && in[0]->get_source()->has_fanout_exactly(1) &&
      in[1]->get_source()->has_fanout_exactly(1) && !in[0]->get_source()->is_inverted() &&
      !in[1]->get_source()->is_inverted()) {
    CDB_SGATE_NODE* a = source_node(in[0]);
    CDB_SGATE_NODE* b = source_node(in[1]);
    // An OR read through an inversion is an AND of the inverted inputs, so it qualifies for the
    // factoring too: NOT (s OR p) is NOT s AND NOT p.
    auto inverted_or = [](CDB_SGATE_ITERM* t, CDB_SGATE_NODE* n) { return t->is_inverted() && sutil_is_a_two_or(n); };
    auto plain_and = [](CDB_SGATE_ITERM* t, CDB_SGATE_NODE* n) { return !t->is_inverted() && is_two_and(n); };
    const bool a_ok = inverted_or(in[0], a) || plain_and(in[0], a);
    const bool b_ok = inverted_or(in[1], b) || plain_and(in[1], b);
    bool shared = false;
    if (a_ok && b_ok && a != b)
      for (CDB_SGATE_ITERM* x : a->iterms())
        for (CDB_SGATE_ITERM* y : b->iterms()) shared = shared || (x->get_source() && x->get_source() == y->get_source());
    // De Morgan turns such an OR into an AND with an inverted output, and moving that inversion to
    // the readers cancels the one on in[k]. This gate is the only reader, as the single-fanout
    // test above ensures. The shared-source test comes first so that gates with nothing in common
    // are left in their old form.
    if (shared && (inverted_or(in[0], a) || inverted_or(in[1], b))) {
      for (int k = 0; k < 2; ++k) {
        CDB_SGATE_NODE* n = k ? b : a;
        if (!inverted_or(in[k], n)) continue;
        n->cast_to_comb()->demorgan();
        n->get_output_term(0)->move_invert_to_fanouts();
      }
    }
    // The shapes are tested again after the conversion, and the common input is now looked up with
    // sutil_same_source rather than by source alone.
    if (a_ok && b_ok && a != b && plain(in[0]) && plain(in[1]) && is_two_and(a) && is_two_and(b)) {
      CDB_SGATE_ITERM* s = nullptr;
      CDB_SGATE_ITERM* match = nullptr;
      for (CDB_SGATE_ITERM* x : a->iterms()) {
        if (s) break;
        for (CDB_SGATE_ITERM* y : b->iterms())
          if (!s && x->get_source() && sutil_same_source(x, y)) {
            s = x;
            match = y;
          }
      }
      if (s) {
        CDB_SGATE_COMB* n = new_gate(netlist, or_gate, CDB_COMB_AND, "and");
        // The new AND must take over the readers before it reads `out` itself. The other way round
        // it would adopt its own input and form a loop.
        n->get_output_term(0)->adopt_fanouts(out);
        // s must be copied into the new gate before it is tied below, or the new gate would read
        // the constant.
        add_like(n, s, false);
        add_comb_input(n, out, false);
        // With the common input tied to 1 in both ANDs they pass p and q, so the old OR now
        // computes p OR q and the new AND applies s once.
        tie(s, true);
        tie(match, true);
        changed = true;
      }
    }
  }
  // (x AND y) OR (x OR y) is x OR y.
  if (!changed && !out->is_inverted() && plain(in[0]) && plain(in[1])) {
    CDB_SGATE_NODE* a = source_node(in[0]);
    CDB_SGATE_NODE* b = source_node(in[1]);
    CDB_SGATE_ITERM* first = nullptr;
    CDB_SGATE_ITERM* second = nullptr;
    if (a != b && a->get_input_count() == 2 && b->get_input_count() == 2 && !in[0]->get_source()->is_inverted() &&
        !in[1]->get_source()->is_inverted() && rtl_fed_by_common_pair(a, b, &first, &second, false)) {
      // The OR fan-in already covers the AND of the same pair, so the readers move to its output
      // and this gate is left without fanout.
      if (is_two_and(a) && sutil_is_a_two_or(b)) {
        take_fanouts(b->get_output_term(0), out);
        changed = true;
      } else if (sutil_is_a_two_or(a) && is_two_and(b)) {
        take_fanouts(a->get_output_term(0), out);
        changed = true;
      }
    }
  }
  if (changed && m_verbose) opt_debug("odc_sweep_or modified UID %s", or_gate->get_debug_name().c_str());
  return changed;
}

// Handles a MUX with p OR q on one data input and p on the other. p reaches the output either way
// and q only when the OR side is selected, so the result is p OR (q AND select), with the select
// inverted if the OR is on D0. There, select 0 gives p OR q and select 1 gives p, as before.
bool RTL_ODC::odc_sweep_mux(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(sutil_is_a_mux(mux));
  CDB_SGATE_OTERM* out = mux->get_output_term(0);
  if (!out || !out->has_fanout()) return false;
  CDB_SGATE_ITERM* sel = mux->get_input_term(CDB_MUX_SEL);
  if (!cdb_is_connected(sel)) return false;
  for (int orient = 0; orient < 2; ++orient) {
    CDB_SGATE_ITERM* x = mux->get_input_term(orient ? CDB_MUX_D1 : CDB_MUX_D0);
    CDB_SGATE_ITERM* y = mux->get_input_term(orient ? CDB_MUX_D0 : CDB_MUX_D1);
    if (!plain(x) || !cdb_is_connected(y) || x->get_source()->is_inverted()) continue;
    CDB_SGATE_NODE* or_gate = source_node(x);
    if (!sutil_is_a_two_or(or_gate)) continue;
    CDB_SGATE_ITERM* p = nullptr;
    CDB_SGATE_ITERM* q = nullptr;
    for (int k = 0; k < 2 && !p; ++k)
      if (sutil_same_source(or_gate->get_input_term(k), y)) {
        p = or_gate->get_input_term(k);
        q = or_gate->get_input_term(1 - k);
      }
    if (!p) continue;
    CDB_SGATE_COMB* a = new_gate(netlist, mux, CDB_COMB_AND, "and");
    add_like(a, q, false);
    add_like(a, sel, orient == 0);
    CDB_SGATE_COMB* o = new_gate(netlist, mux, CDB_COMB_OR, "or");
    add_comb_input(o, a->get_output_term(0), false);
    add_like(o, p, false);
    // An inversion on the MUX output is folded into the moved readers here, so the rule needs no
    // test for it.
    take_fanouts(o->get_output_term(0), out);
    if (m_verbose) opt_debug("odc_sweep_mux modified UID %s", mux->get_debug_name().c_str());
    return true;
  }
  return false;
}

// Handles a MUX whose select is an OR that also reads the D1 signal. With select = d1 OR r, the
// output is d1 OR (d0 AND NOT r). If d1 is 1 both forms give 1; if d1 is 0 and r is 1 both give 0;
// if both are 0 the MUX picks d0 and so does the new logic.
bool RTL_ODC::mux_select_or_rewrite(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(sutil_is_a_mux(mux));
  CDB_SGATE_OTERM* out = mux->get_output_term(0);
  if (!out || !out->has_fanout()) return false;
  CDB_SGATE_ITERM* sel = mux->get_input_term(CDB_MUX_SEL);
  CDB_SGATE_ITERM* d0 = mux->get_input_term(CDB_MUX_D0);
  CDB_SGATE_ITERM* d1 = mux->get_input_term(CDB_MUX_D1);
  if (!plain(sel) || sel->get_source()->is_inverted() || !d1 || !d1->get_source() || !cdb_is_connected(d0))
    return false;
  CDB_SGATE_NODE* or_gate = source_node(sel);
  // At least two inputs are needed so that the OR built below still has one after the matched
  // input is left out.
  if (!sutil_is_a_or(or_gate) || or_gate->get_input_count() < 2) return false;
  CDB_SGATE_ITERM* same = nullptr;
  for (CDB_SGATE_ITERM* t : or_gate->iterms())
    if (!same && sutil_same_source(t, d1)) same = t;
  if (!same) return false;
  CDB_SGATE_COMB* r = new_gate(netlist, mux, CDB_COMB_OR, "or");
  // Just the one matched terminal is skipped. A second input with the same signal would stay in r
  // without harm, because r matters only while d1 is 0.
  for (CDB_SGATE_ITERM* t : or_gate->iterms())
    if (t != same) add_like(r, t, false);
  CDB_SGATE_COMB* a = new_gate(netlist, mux, CDB_COMB_AND, "and");
  add_like(a, d0, false);
  add_comb_input(a, r->get_output_term(0), true);
  CDB_SGATE_COMB* o = new_gate(netlist, mux, CDB_COMB_OR, "or");
  add_like(o, d1, false);
  add_comb_input(o, a->get_output_term(0), false);
  take_fanouts(o->get_output_term(0), out);
  return true;
}

// Bypasses a MUX that feeds a data input of another MUX with the same select source. Whenever the
// outer MUX looks at that side, the inner select is known, so the side can read the chosen inner
// data input directly. The inner MUX is not modified, so it may have other readers.
bool RTL_ODC::merge_back_to_back_muxes(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST*) {
  OPT_ASSERT(sutil_is_a_mux(mux));
  CDB_SGATE_OTERM* out = mux->get_output_term(0);
  CDB_SGATE_ITERM* sel_iterm = mux->get_input_term(CDB_MUX_SEL);
  if (!out || !out->has_fanout() || !sel_iterm->get_source()) return false;
  CDB_SGATE_ITERM* d0 = mux->get_input_term(CDB_MUX_D0);
  CDB_SGATE_ITERM* d1 = mux->get_input_term(CDB_MUX_D1);
  auto back_of = [&](CDB_SGATE_ITERM* d) -> CDB_SGATE_NODE* {
    CDB_SGATE_NODE* n = source_node(d);
    if (!sutil_is_a_mux(n) || n == mux) return nullptr;
    if (n->get_input_term(CDB_MUX_SEL)->get_source() != sel_iterm->get_source()) return nullptr;
    // Only the inner data input is copied below, so an inversion on the inner output would be
    // lost.
    if (n->get_output_term(0)->is_inverted()) return nullptr;
    return n;
  };
  CDB_SGATE_NODE* back_mux = back_of(d1);
  if (!back_mux) back_mux = back_of(d0);
  if (!back_mux) return false;
  CDB_SGATE_ITERM* back_sel_iterm = back_mux->get_input_term(CDB_MUX_SEL);
  OPT_ASSERT(back_sel_iterm->get_source() == sel_iterm->get_source());
  // One side is handled per call. If both data inputs read the inner MUX, d0 goes first and d1 is
  // left for a later pass.
  CDB_SGATE_ITERM* side = d0->get_source() == back_mux->get_single_oterm() ? d0 : d1;
  OPT_ASSERT(side->get_source() == back_mux->get_single_oterm());
  // v becomes the inner select value while the outer MUX picks `side`. Each inverted select flips
  // it once: with side d1, a plain outer select and an inverted inner one, the common signal is 1,
  // the inner select is 0, and D0 is taken.
  bool v = side == d1;
  if (sel_iterm->is_inverted()) v = !v;
  if (back_sel_iterm->is_inverted()) v = !v;
  // The copy replaces the side's inversion with that of the inner data input, so the old one is
  // remembered and applied on top; two inversions cancel.
  const bool was_inverted = side->is_inverted();
  sutil_copy_fanin(back_mux->get_input_term(v ? CDB_MUX_D1 : CDB_MUX_D0), side);
  if (was_inverted) side->toggle_inverted();
  return true;
}

// Handles a MUX that passes one decoder output unless another output of the same decoder is 1, in
// which case it gives 0. Two outputs of a decoder are not 1 together, so whenever d0 is 1 the
// select is already 0, and the MUX always equals d0. Tying the select to 0 states just that.
bool RTL_ODC::decoder_select_special(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST*) {
  OPT_ASSERT(sutil_is_a_mux(mux));
  CDB_SGATE_OTERM* out = mux->get_output_term(0);
  if (!out || !out->has_fanout()) return false;
  CDB_SGATE_ITERM* sel = mux->get_input_term(CDB_MUX_SEL);
  CDB_SGATE_ITERM* d0 = mux->get_input_term(CDB_MUX_D0);
  CDB_SGATE_ITERM* d1 = mux->get_input_term(CDB_MUX_D1);
  if (!plain(sel) || !plain(d0) || !cdb_is_connected(d1) || !d1->is_gnd()) return false;
  CDB_SGATE_NODE* dec = source_node(d0);
  // Select and d0 must be different outputs. With the same output on both, the MUX would be
  // constant 0 rather than d0.
  if (!sutil_is_a_decode_op(dec) || source_node(sel) != dec || sel->get_source() == d0->get_source()) return false;
  if (sel->get_source()->is_inverted() || d0->get_source()->is_inverted()) return false;
  opt_debug_level(3, "Using the ferrix special");
  tie(sel, false);
  return true;
}

// For each data input of the selector that is driven by a 2:1 MUX reading the matching select
// signal, ties the select of that MUX to the value it has while the data input counts.
bool RTL_ODC::odc_sweep_sel(CDB_SGATE_NODE* sel, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(sutil_is_a_select_op(sel));
  CDB_SGATE_OPERATOR* op = sel->cast_to_operator();
  CDB_SGATE_OPER_PORT_ENTRY* port_a = op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* port_b = op->get_port(CDB_OPER_PORT_TYPE_B);
  if (!port_a || !port_b) return false;
  const unsigned width = port_a->get_width();
  OPT_ASSERT(port_b->get_width() == width);
  if (!sutil_op_has_some_fanout(sel)) return false;
  bool changed = false;
  for (unsigned k = 0; k < width; ++k) {
    CDB_SGATE_ITERM* iterm_a = port_a->get_iterm(k);
    CDB_SGATE_ITERM* iterm_b = port_b->get_iterm(k);
    OPT_ASSERT(cdb_is_connected (iterm_a));
    OPT_ASSERT(cdb_is_connected (iterm_b));
    CDB_SGATE_NODE* b = source_node(iterm_b);
    if (!sutil_is_a_mux(b) || !iterm_a->get_source()) continue;
    if (b->get_input_term(CDB_MUX_SEL)->get_source() != iterm_a->get_source()) continue;
    if (iterm_b->get_source()->is_inverted()) continue;
    // Tying the select changes the MUX for all its readers, but the known value holds only for
    // this one, so a shared MUX is copied first.
    if (!iterm_b->get_source()->has_fanout_less_than(2)) {
      opt_debug_level(3, "Cloning B side 2:1 MUX UID %s feeding sel UID %s because it's ODC fodder",
                      b->get_debug_name().c_str(), sel->get_debug_name().c_str());
      opt_clone_mux_for_iterm(iterm_b, netlist);
    }
    OPT_ASSERT(!iterm_b->is_vcc_or_gnd());
    OPT_ASSERT(iterm_b->get_source()->has_fanout_exactly(1));
    OPT_ASSERT(sutil_is_a_mux (iterm_b->get_source()->get_my_node()));
    // The MUX is fetched again through iterm_b because after a clone `b` still points to the
    // original, which other readers use.
    CDB_SGATE_ITERM* b_sel = iterm_b->get_source()->get_my_node()->get_input_term(CDB_MUX_SEL);
    OPT_ASSERT(b_sel->get_source() == iterm_a->get_source());
    // data[k] matters only while sel[k] is 1, and then B's select is known.
    bool value = !b_sel->is_inverted();
    // If sel[k] is inverted, its being 1 means the source is 0. With a plain select on the MUX the
    // tied value is then 0; with an inverted one the two flips cancel and it is 1.
    if (iterm_a->is_inverted()) value = !value;
    tie(b_sel, value);
    changed = true;
  }
  if (changed && m_verbose) opt_debug("odc_sweep_sel modified UID %s", sel->get_debug_name().c_str());
  return changed;
}

// Replaces the majority of a one-hot set at an AND or OR with the few members that are not there.
// One member of the set is 1, so an OR of some members equals NOT the OR of the rest: with b0 to
// b3, b0 OR b1 OR b2 becomes NOT b3. An AND of inverted members is the complement and uses the OR
// of the rest plain.
bool RTL_ODC::minimize_one_hot_buddies(CDB_SGATE_NODE* sgate, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(sutil_is_a_and( sgate ) || sutil_is_a_or( sgate ));
  const bool is_and = sutil_is_a_and(sgate);
  const unsigned num_inputs = sgate->get_input_count();
  // An OR is searched for plain inputs and an AND for inverted ones; only these fit the one-hot
  // identity. Members read with the other polarity stay as they are.
  auto considered = [&](const CDB_SGATE_ITERM* t) {
    return t && t->get_source() && t->is_inverted() == is_and;
  };
  // Only the first input that has a source is looked at: if a decoder drives it and this gate
  // feeds a selector, the gate is left alone.
  for (unsigned i = 0; i < num_inputs; ++i) {
    CDB_SGATE_ITERM* t = sgate->get_input_term(i);
    if (!t->get_source()) continue;
    if (sutil_is_a_decode_op(t->get_source()->get_my_node()))
      for (CDB_SGATE_ITERM* f : sgate->get_output_term(0)->fanouts())
        if (sutil_is_a_select_op(f->get_my_node())) return false;
    break;
  }
  std::vector<bool> used(num_inputs, false);
  // These outlive the search loop because the rewrite below uses the set that was accepted last.
  std::vector<CDB_SGATE_OTERM*> buddies;
  std::vector<bool> buddies_used;
  unsigned num_found = 0;
  bool taken = false;
  for (unsigned i = 0; i < num_inputs && !taken; ++i) {
    OPT_ASSERT(i < num_inputs);
    CDB_SGATE_ITERM* t = sgate->get_input_term(i);
    if (used[i] || !considered(t)) continue;
    if (!rtl_get_onehot_buddies(t->get_source(), buddies, true)) continue;
    // From i on, at most num_inputs - i members can be found, so a larger set cannot reach a
    // majority. With three inputs left, a set of five may still pass (2 * 3 > 5) but a set of six
    // cannot.
    if (buddies.size() <= 1 || buddies.size() >= 2 * (num_inputs - i)) continue;
    buddies_used.assign(buddies.size(), false);
    num_found = 0;
    for (unsigned j = i; j < num_inputs; ++j) {
      OPT_ASSERT(j < num_inputs);
      CDB_SGATE_ITERM* u = sgate->get_input_term(j);
      if (!considered(u) || !rtl_has_onehot_buddies(u->get_source())) continue;
      const int index = sutil_index_in_oterm_vec(u->get_source(), buddies);
      if (index < 0) continue;
      OPT_ASSERT(index < (int)buddies_used.size());
      // Duplicates are marked as used too, so the same set is not tried again from them, but only
      // distinct members count as found.
      used[j] = true;
      if (!buddies_used[index]) {
        buddies_used[index] = true;
        ++num_found;
      }
    }
    // A strict majority is required, so the rest is smaller than what it replaces: three of five
    // members give way to an OR of two, while two of four are left as they are.
    taken = 2 * num_found > buddies.size();
  }
  if (!taken) return false;
  const size_t threshold = 2;
  OPT_ASSERT(buddies.size() >= threshold && buddies_used.size() == buddies.size() && 2*num_found > buddies.size());
  opt_debug_level(3, "Found %s %s fed by %d out of %d one-hot-buddies", sgate->get_type_name(),
                  sgate->get_debug_name().c_str(), static_cast<int>(num_found), static_cast<int>(buddies.size()));
  // The replaced inputs get the neutral value, 1 for an AND and 0 for an OR, so they stay in place
  // but no longer affect the result.
  for (CDB_SGATE_ITERM* t : sgate->iterms())
    if (considered(t) && sutil_in_oterm_vec(t->get_source(), buddies)) tie(t, is_and);
  CDB_SGATE_COMB* n = sutil_create_new_comb(netlist, sgate, CDB_COMB_OR);
  for (size_t k = 0; k < buddies.size(); ++k)
    if (!buddies_used[k]) add_comb_input(n, buddies[k], false);
  // With every member found the OR of them is 1, so the new gate is the constant 0.
  if (n->get_input_count() == 0) add_comb_input(n, nullptr, true);
  // An OR reads the rest inverted and an AND reads it plain. If no member was missing, this makes
  // the OR constant 1 and the AND constant 0.
  add_comb_input(sgate, n->get_output_term(0), !is_and);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The sweep
// ---------------------------------------------------------------------------------------------

// Passes over the whole netlist until one changes nothing, each followed by a sweep. Ini
// opt_odc_no_one_hot_min switches the one-hot rule off. A pass adds at most three gates per rule
// that fires; the sweep removes what the rules left without fanout.
bool rtl_odc_local_odc_sweep(RTL_ODC* odc, CDB_SGATE_NETLIST* netlist) {
  GEN_PROFILER scope("OPT", "rtl_odc_local_odc_sweep");
  const bool one_hot = !cfg_is_on("opt_odc_no_one_hot_min");
  // Bounds the number of passes in case rules keep undoing each other. With 400 gates it starts at
  // 500, and the assertion below fails at the end of the 500th pass that changed something.
  int panic_counter = static_cast<int>(netlist->get_number_of_sgates()) + 100;
  netlist->prepare_for_use();
  bool result = false;
  int passes = 0;
  for (;;) {
    ++passes;
    bool changed = false;
    for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
      if (sutil_is_a_comb(n)) {
        // The result is not counted as a change, so copies alone do not start another pass. Within
        // this pass, the rules below already see the private fan-ins.
        odc->clone_to_eliminate_fanout(n, netlist);
        if (!sutil_is_a_and(n) && !sutil_is_a_or(n)) continue;
        // After this rule fires the gate has an extra input and tied ones, so the other rules wait
        // for the next pass, which `changed` guarantees.
        if (one_hot && odc->minimize_one_hot_buddies(n, netlist)) {
          changed = true;
          continue;
        }
        if (sutil_is_a_and(n)) {
          if (odc->and_of_or_pair(n, netlist) || odc->odc_sweep_and(n, netlist)) changed = true;
        } else if (odc->odc_sweep_or(n, netlist)) {
          changed = true;
        }
      } else if (sutil_is_a_mux(n)) {
        // All four MUX rules are tried in turn. The first two move the fanouts away when they
        // fire, and the ones after them then return at their own fanout test.
        if (odc->odc_sweep_mux(n, netlist)) changed = true;
        if (odc->mux_select_or_rewrite(n, netlist)) changed = true;
        if (odc->merge_back_to_back_muxes(n, netlist)) changed = true;
        if (odc->decoder_select_special(n, netlist)) changed = true;
      } else if (sutil_is_a_select_op(n)) {
        if (odc->odc_sweep_sel(n, netlist)) changed = true;
      }
    }
    if (!changed) break;
    netlist->prepare_for_use();
    netlist->sweep();
    result = true;
    --panic_counter;
    OPT_ASSERT(panic_counter != 0);
  }
  // The last pass changes nothing but is counted, so two or more means that at least one pass
  // rewrote something.
  if (passes >= 2) opt_debug_level(3, "    local odc sweep took %d passes", passes);
  return result;
}
