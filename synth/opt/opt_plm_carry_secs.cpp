// Secondary signals of the pellmar carry mapper: the register cell has a synchronous clear and a
// synchronous load (with load data) in front of its data input. The D cone of every register is
// read, over small cuts, as SCLR ? 0 : (SLD ? SDATA : DIN); the readings (solutions) of many
// registers are binned by their (SCLR, SLD) signals, and the worthwhile bins become register cells.
// Also the disposal of presets, which the pellmar register cell does not have.
#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "bdd_sgate.h"
#include "cdb_sgate_sys.h"
#include "cmp_facade.h"
#include "gen_profiler.h"
#include "opt_plm_carry_int.h"
#include "sutil_01tbl.h"
#include "sutil_adder.h"
#include "sutil_carry.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_plm.h"
#include "sutil_subnet.h"

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

namespace {

// The callers rely on a fresh cut having null leaves and a null link: plm_cuts_of_iterm uses it as
// the empty cut, and plm_cuts_of_oterm sets just the first leaf.
RTL_FOUR_CUT_INFO* new_cut() {
  plm_note_cut(true);
  return new RTL_FOUR_CUT_INFO();
}

RTL_FOUR_CUT_INFO* last_of(RTL_FOUR_CUT_INFO* list) {
  while (list && list->m_next) list = list->m_next;
  return list;
}

// The list takes over the cuts in more. A null more changes nothing, so a cross product that came
// out empty can be passed straight in.
void append(RTL_FOUR_CUT_INFO** list, RTL_FOUR_CUT_INFO* more) {
  if (!more) return;
  if (!*list) *list = more;
  else last_of(*list)->m_next = more;
}

// Every union of a cut of a with a cut of b that fits four leaves, newest first.
RTL_FOUR_CUT_INFO* cross(const RTL_FOUR_CUT_INFO* a, const RTL_FOUR_CUT_INFO* b) {
  RTL_FOUR_CUT_INFO* result = nullptr;
  for (const RTL_FOUR_CUT_INFO* x = a; x; x = x->m_next) {
    for (const RTL_FOUR_CUT_INFO* y = b; y; y = y->m_next) {
      // Start from the leaves of x and put the new leaves of y into free slots. {a, b} with {b, c}
      // gives {a, b, c}, since b is shared; {a, b, c} with {d, e} would need five leaves and is
      // dropped.
      CDB_SGATE_OTERM* leaf[4] = {x->m_leaf[0], x->m_leaf[1], x->m_leaf[2], x->m_leaf[3]};
      bool fits = true;
      for (CDB_SGATE_OTERM* l : y->m_leaf) {
        if (!l || std::find(std::begin(leaf), std::end(leaf), l) != std::end(leaf)) continue;
        CDB_SGATE_OTERM** slot = std::find(std::begin(leaf), std::end(leaf), nullptr);
        if (slot == std::end(leaf)) {
          fits = false;
          break;
        }
        *slot = l;
      }
      if (!fits) continue;
      RTL_FOUR_CUT_INFO* c = new_cut();
      std::copy(std::begin(leaf), std::end(leaf), c->m_leaf);
      c->m_next = result;
      result = c;
    }
  }
  return result;
}

// Crosses the list into the accumulator (freeing both old lists).
void cross_into(RTL_FOUR_CUT_INFO** acc, RTL_FOUR_CUT_INFO* more) {
  // A null accumulator means that nothing has been crossed yet, so the first list is taken over
  // whole. It does not turn null again later: each input's list holds a cut of at most one leaf,
  // and the callers cross at most four inputs, so at least that union fits.
  if (!*acc) {
    *acc = more;
    return;
  }
  RTL_FOUR_CUT_INFO* c = cross(*acc, more);
  plm_delete_cuts(*acc);
  plm_delete_cuts(more);
  *acc = c;
}

}  // namespace

void plm_delete_cuts(RTL_FOUR_CUT_INFO* list) {
  while (list) {
    // The link has to be read before the cut that holds it is freed.
    RTL_FOUR_CUT_INFO* next = list->m_next;
    delete list;
    plm_note_cut(false);
    list = next;
  }
}

// The inversion of the terminal is not recorded in a cut. It enters later, when solutions_of_cut
// reads the table of the whole cone between the leaves and its head.
RTL_FOUR_CUT_INFO* plm_cuts_of_iterm(const CDB_SGATE_ITERM* iterm, int depth) {
  PLM_CHECK(cdb_is_connected(iterm), "cdb_is_connected (iterm)");
  // A constant gives one cut without leaves. Crossing with it keeps the other inputs' cuts,
  // whereas a null list would wipe them out.
  if (iterm->is_vcc_or_gnd()) return new_cut();
  return plm_cuts_of_oterm(iterm->get_source(), depth);
}

// Collects the cuts by recursion: first the output itself as a one-leaf cut, then the cuts made
// from the cuts of the driving node's inputs, with one level less. The result is therefore never
// null, and the caller must free it with plm_delete_cuts.
RTL_FOUR_CUT_INFO* plm_cuts_of_oterm(CDB_SGATE_OTERM* oterm, int depth) {
  RTL_FOUR_CUT_INFO* result = new_cut();
  result->m_leaf[0] = oterm;
  if (depth < 1) return result;
  CDB_SGATE_NODE* n = oterm->get_my_node();
  if (!n) return result;
  switch (n->get_sgate_type()) {
    case CDB_SGATE_COMB_ENUM:
      // A one-input gate passes on the cuts of its input. Gates with three or more inputs are not
      // looked through and remain leaves.
      if (n->get_input_count() == 1) {
        append(&result, plm_cuts_of_iterm(n->get_input_term(0), depth - 1));
      } else if (n->get_input_count() == 2) {
        RTL_FOUR_CUT_INFO* a = plm_cuts_of_iterm(n->get_input_term(0), depth - 1);
        RTL_FOUR_CUT_INFO* b = plm_cuts_of_iterm(n->get_input_term(1), depth - 1);
        append(&result, cross(a, b));
        // Unlike cross_into, cross leaves its arguments to the caller, so both lists are freed
        // here.
        plm_delete_cuts(a);
        plm_delete_cuts(b);
      }
      break;
    case CDB_SGATE_LUT_ENUM: {
      // Such a LUT is not entered; the one-leaf cut made above is all it gives. With at most four
      // inputs, the inputs themselves always form a cut that fits.
      if (n->get_input_count() >= 5 || (n->m_attr[0] & 0x01)) break;
      RTL_FOUR_CUT_INFO* acc = nullptr;
      for (const CDB_SGATE_ITERM* in : n->iterms()) {
        // A constant input adds no leaf. If all inputs are skipped, acc stays null and the append
        // below does nothing.
        if (!in || !cdb_is_connected(in) || in->is_vcc_or_gnd()) continue;
        cross_into(&acc, plm_cuts_of_iterm(in, depth - 1));
      }
      append(&result, acc);
      break;
    }
    case CDB_SGATE_MUX_ENUM: {
      // The select and both data inputs take part, so a multiplexer with three distinct signals
      // gives at least the cut {select, d0, d1}.
      RTL_FOUR_CUT_INFO* acc = plm_cuts_of_iterm(n->get_input_term(CDB_MUX_SEL), depth - 1);
      cross_into(&acc, plm_cuts_of_iterm(n->get_input_term(CDB_MUX_D0), depth - 1));
      cross_into(&acc, plm_cuts_of_iterm(n->get_input_term(CDB_MUX_D1), depth - 1));
      append(&result, acc);
      break;
    }
    default:
      break;
  }
  return result;
}

// Solutions should be made here and freed through plm_delete_solution, so that the created and
// deleted counts stay in step.
RTL_SEC_SOLUTION* plm_new_solution() {
  plm_note_sol(true);
  return new RTL_SEC_SOLUTION();
}

void plm_delete_solution(RTL_SEC_SOLUTION* sol) {
  if (!sol) return;
  delete sol;
  plm_note_sol(false);
}

void plm_delete_solutions(RTL_SEC_SOLUTION* list) {
  while (list) {
    RTL_SEC_SOLUTION* next = list->next;
    plm_delete_solution(list);
    list = next;
  }
}

namespace {

// Writes a term as node id and port, such as "SLD=!12.0" for the inverted port 0 of node 12. A
// null source is a constant and inv then selects GND, the same coding that the solutions use; X
// stands for a don't-care.
std::string term_text(const char* label, const CDB_SGATE_OTERM* src, bool inv, bool dc) {
  std::string s = std::string("  ") + label + "=";
  if (dc) return s + "X";
  if (!src) return s + (inv ? "GND" : "VCC");
  if (inv) s += "!";
  return s + std::to_string(src->get_my_node() ? src->get_my_node()->get_unique_id() : 0) + "." +
         std::to_string(src->get_port_index());
}

}  // namespace

void plm_print_solutions(const RTL_SEC_SOLUTION* list) {
  if (!opt_load_options().m_rtl_verbose) return;
  opt_debug("Solution set follows - ");
  for (const RTL_SEC_SOLUTION* s = list; s; s = s->next) {
    std::string text = term_text("SCLR", s->sclr_src, s->sclr_invert, s->sclr_dont_care) +
                       term_text("SLD", s->sload_src, s->sload_invert, s->sload_dont_care) +
                       term_text("SDTA", s->sdata_src, s->sdata_invert, s->sdata_dont_care) +
                       term_text("DIN", s->din_src, s->din_invert, s->din_dont_care);
    if (s->owner) opt_debug("%s - owner DFF %s", text.c_str(), s->owner->get_debug_name().c_str());
    else opt_debug("%s - owner NULL", text.c_str());
  }
  opt_debug("End solution set");
}

// ---------------------------------------------------------------------------------------------
// Solutions of a register
// ---------------------------------------------------------------------------------------------

namespace {

// A signal with a polarity. A constant is coded as VCC with an optional inversion, so neg works on
// constants too: neg(k_gnd) equals k_vcc.
struct LIT {
  CDB_SGATE_OTERM* src = nullptr;  // null: a constant
  bool inv = false;                // with a null source: GND when set
};
const LIT k_gnd{nullptr, true};
const LIT k_vcc{nullptr, false};
LIT neg(LIT l) {
  l.inv = !l.inv;
  return l;
}

// Collects the solutions of one register. The list behind the pointer owns what make adds, and
// each new solution goes to its front.
struct SOL_BUILDER {
  RTL_SEC_SOLUTION** list;
  CDB_SGATE_NODE* owner;
  // The arguments follow the form SCLR ? 0 : (SLD ? SDATA : DIN). Only the load data can be marked
  // don't-care here; the other don't-care flags keep the value of a new solution.
  void make(LIT sclr, LIT sld, LIT sdata, LIT din, bool sdata_dc = false) {
    RTL_SEC_SOLUTION* s = plm_new_solution();
    s->sclr_src = sclr.src;
    s->sclr_invert = sclr.inv;
    s->sload_src = sld.src;
    s->sload_invert = sld.inv;
    s->sdata_src = sdata.src;
    s->sdata_invert = sdata.inv;
    s->sdata_dont_care = sdata_dc;
    s->din_src = din.src;
    s->din_invert = din.inv;
    s->owner = owner;
    s->next = *list;
    *list = s;
  }
};

// The table restricted to x_i = v, without x_i.
SUTIL_01TBL restrict_to(const SUTIL_01TBL& t, unsigned i, bool v) {
  // Works on a copy. The variables above i move down by one, so callers have to renumber their
  // leaves in the same way.
  SUTIL_01TBL r = t;
  r.delete_var(i, v);
  return r;
}

// The literal a one-variable table equals, if any.
bool literal_of(const SUTIL_01TBL& t, CDB_SGATE_OTERM* x, LIT* out) {
  // Expects a table of one variable. A constant table matches neither polarity, and then out is
  // left alone.
  if (t.is_var(0, false)) {
    *out = LIT{x, false};
    return true;
  }
  if (t.is_var(0, true)) {
    *out = LIT{x, true};
    return true;
  }
  return false;
}

// Tests whether the table is an AND of x_c, in one polarity, with the rest. On success p is the
// value of x_c that lets the rest through; with the other value the table is 0, which is what a
// synchronous clear needs.
bool and_polarity(const SUTIL_01TBL& t, unsigned c, bool* p) {
  if (t.is_and(c, true)) *p = true;
  else if (t.is_and(c, false)) *p = false;
  else return false;
  return true;
}

// The multiplexer forms of a three-variable table over xs: (SLD, SDATA, DIN) triples.
void mux_forms(const SUTIL_01TBL& t, CDB_SGATE_OTERM* const* x, const std::function<void(LIT, LIT, LIT)>& emit) {
  // Try each variable as the select; u and w are the other two in rising order. For s = 1 that
  // gives u = 0 and w = 2.
  for (unsigned s = 0; s < 3; ++s) {
    const unsigned u = s == 0 ? 1 : 0, w = s == 2 ? 1 : 2;
    SUTIL_01TBL t0 = restrict_to(t, s, false), t1 = restrict_to(t, s, true);
    // Variables of t0 / t1: u then w, renumbered 0 and 1.
    auto only = [](const SUTIL_01TBL& f, unsigned k) { return f.is_dependent(k) && !f.is_dependent(1 - k); };
    // The select must choose between two different single variables. order is 1 when s = 1 picks w
    // and 0 when s = 1 picks u. A table such as an XOR of all three depends on two variables on
    // both sides and is skipped.
    int order;
    if (only(t0, 0) && only(t1, 1)) order = 1;
    else if (only(t0, 1) && only(t1, 0)) order = 0;
    else continue;
    // The table over (u, w, s) for the multiplexer test.
    SUTIL_01TBL m(3);
    for (unsigned r = 0; r < 8; ++r) {
      const unsigned vu = r & 1, vw = (r >> 1) & 1, vs = (r >> 2) & 1;
      // Translates a row of the (u, w, s) table into a row of the original. With s = 1, u = 0 and
      // w = 2, row 5 (u = 1, w = 0, s = 1) reads original row 1 + 2 = 3.
      const unsigned orig = vu << u | vw << w | vs << s;
      m.set_minterm(r, t.minterm(orig));
    }
    static const bool pols[4][2] = {{false, false}, {false, true}, {true, true}, {true, false}};
    int found = -1;
    for (int k = 0; k < 4 && found < 0; ++k)
      if (m.is_mux(pols[k][0], pols[k][1], order)) found = k;
    // The dependence test above has already shown a multiplexer of two literals, so one of the
    // four polarity pairs has to match.
    PLM_CHECK(found >= 0, "Something wrong with the MUX solution polarity");
    const LIT lu{x[u], !pols[found][0]}, lw{x[w], !pols[found][1]};
    const LIT xs{x[s], false};
    // Each multiplexer is given in both directions. For s ? w : u the first is SLD = s, SDATA = w,
    // DIN = u, and the second is SLD = !s, SDATA = u, DIN = w. Binning later decides which
    // direction is worth more.
    emit(order == 0 ? neg(xs) : xs, lw, lu);
    emit(order == 1 ? neg(xs) : xs, lu, lw);
  }
}

// Builds the truth table of the cone from the cut's leaves to head, then matches it against the
// forms the register cell offers for that number of leaves. Functions that match no form add
// nothing.
void solutions_of_cut(CDB_SGATE_OTERM* head, const RTL_FOUR_CUT_INFO* cut, SOL_BUILDER& out) {
  std::vector<CDB_SGATE_OTERM*> x;
  for (CDB_SGATE_OTERM* l : cut->m_leaf)
    if (l) x.push_back(l);
  const unsigned k = static_cast<unsigned>(x.size());
  // Without leaves the cone is a constant, which offers no control signal.
  if (k == 0) return;
  PLM_CHECK(k <= 4, "Cut has too many inputs");
  const SUTIL_01TBL t = sutil_cone_01tbl(head, x, nullptr);
  // A buffer or inverter gives a plain DIN with clear and load both at GND. Binning discards such
  // a solution, because neither control is a signal.
  if (k == 1) {
    LIT l;
    if (literal_of(t, x[0], &l)) out.make(k_gnd, k_gnd, k_vcc, l, true);
    return;
  }
  if (k == 2) {
    // An AND can be read as a clear, as a load of zero, or as a load of the other signal over a
    // zero DIN. For a & b with c on a: SCLR = !a, DIN = b; or SLD = !a, SDATA = GND, DIN = b; or
    // SLD = a, SDATA = b, DIN = GND. The second pass does the same with b as the control.
    for (unsigned c = 0; c < 2; ++c) {
      const unsigned d = 1 - c;
      bool p;
      LIT ld;
      if (!and_polarity(t, c, &p) || !literal_of(restrict_to(t, c, p), x[d], &ld)) continue;
      const LIT xc{x[c], p};  // active when x_c != p
      out.make(xc, k_gnd, k_vcc, ld, true);
      out.make(k_gnd, xc, k_gnd, ld);
      out.make(k_gnd, neg(xc), ld, k_gnd);
    }
    // An OR has no clear form, since a clear can only give 0. For a | b with c on a: SLD = a,
    // SDATA = VCC, DIN = b; or SLD = !a, SDATA = b, DIN = VCC. An XOR fails both loops and gives
    // nothing.
    for (unsigned c = 0; c < 2; ++c) {
      const unsigned d = 1 - c;
      bool q;
      if (t.is_or(c, true)) q = true;
      else if (t.is_or(c, false)) q = false;
      else continue;
      LIT ld;
      // With x_c at q the OR is 1 whatever the rest is, so the rest shows only when x_c is held at
      // the opposite value.
      if (!literal_of(restrict_to(t, c, !q), x[d], &ld)) continue;
      const LIT on{x[c], !q};  // active when x_c == q
      out.make(k_gnd, on, k_vcc, ld);
      out.make(k_gnd, neg(on), ld, k_vcc);
    }
    return;
  }
  if (k == 3) {
    // First the readings without a clear, where the three leaves are a select and two data
    // signals.
    mux_forms(t, x.data(), [&](LIT sld, LIT sdata, LIT din) { out.make(k_gnd, sld, sdata, din); });
    // Then the readings where one leaf is the clear and the other two form an AND or OR, which is
    // in turn spread over load, load data and DIN. For !r & a & b each leaf can serve as the clear
    // and each gives four solutions, 12 in all.
    for (unsigned c = 0; c < 3; ++c) {
      bool p;
      if (!and_polarity(t, c, &p)) continue;
      const SUTIL_01TBL g = restrict_to(t, c, p);
      const unsigned u = c == 0 ? 1 : 0, w = c == 2 ? 1 : 2;
      static const bool qs[4][2] = {{false, false}, {true, false}, {false, true}, {true, true}};
      int kind = 0;  // 1 AND, 2 OR
      LIT lu, lw;
      for (const auto& q : qs) {
        // The is_gnd and is_vcc tests keep a constant remainder from being taken for an AND or an
        // OR.
        if (!g.is_gnd() && g.is_and(0, q[0]) && g.is_and(1, q[1])) kind = 1;
        else if (!g.is_vcc() && g.is_or(0, q[0]) && g.is_or(1, q[1])) kind = 2;
        if (kind) {
          // q is the input value that counts as true in the AND or OR, so the literal is inverted
          // when q is false.
          lu = LIT{x[u], !q[0]};
          lw = LIT{x[w], !q[1]};
          break;
        }
      }
      if (!kind) continue;
      // The clear is active when x_c differs from p: for !r & a & b with c on r, p is false and
      // the clear is r itself.
      const LIT clr{x[c], p};
      if (kind == 1) {
        out.make(clr, neg(lu), k_gnd, lw);
        out.make(clr, lu, lw, k_gnd);
        out.make(clr, neg(lw), k_gnd, lu);
        out.make(clr, lw, lu, k_gnd);
      } else {
        out.make(clr, lu, k_vcc, lw);
        out.make(clr, neg(lu), lw, k_vcc);
        out.make(clr, lw, k_vcc, lu);
        out.make(clr, neg(lw), lu, k_vcc);
      }
    }
    return;
  }
  // Four leaves fit only the full form: one leaf must be the clear and the other three a
  // multiplexer. !r & (s ? d : e) gives SCLR = r with SLD = s, SDATA = d, DIN = e, and the
  // mirrored SLD = !s, SDATA = e, DIN = d.
  for (unsigned c = 0; c < 4; ++c) {
    bool p;
    if (!and_polarity(t, c, &p)) continue;
    const SUTIL_01TBL g = restrict_to(t, c, p);
    // The remaining leaves keep their order, which matches the variable numbers of g after x_c was
    // taken out.
    CDB_SGATE_OTERM* rest[3];
    for (unsigned i = 0, j = 0; i < 4; ++i)
      if (i != c) rest[j++] = x[i];
    const LIT clr{x[c], p};
    mux_forms(g, rest, [&](LIT sld, LIT sdata, LIT din) { out.make(clr, sld, sdata, din); });
  }
}

// True for a register that must power up high. One whose power-up value is don't-care is never
// held back by this.
bool flag_pair_vetoes(const CDB_SGATE_NODE* reg) {
  const auto* d = static_cast<const CDB_SGATE_DFF*>(reg);
  return d->powers_up_high() && !d->power_up_dont_care();
}

}  // namespace

// Returns one list with the solutions of all suitable registers, owned by the caller. Usually a
// register has several solutions there, and the netlist is changed only where a D input needs a
// buffer.
RTL_SEC_SOLUTION* RTL_PLM_CARRY::find_sec_solutions(CDB_SGATE_NETLIST* netlist) {
  RTL_SEC_SOLUTION* list = nullptr;
  // The registers are gathered first, because plm_insert_and_buffer can add nodes to the netlist
  // while the loop below runs.
  std::vector<CDB_SGATE_NODE*> regs;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if (sutil_is_a_dff(*it)) regs.push_back(*it);
  for (CDB_SGATE_NODE* reg : regs) {
    CDB_SGATE_OTERM* q = reg->get_single_oterm();
    // A register without fanout has nothing to serve, and implement_sec_solution insists on a
    // fanout.
    if (!q || !q->has_fanout()) continue;
    // The project can keep a register out of synchronous clear and load by its output's name.
    const HDB_BOOL_OPTION* allow = HDB_BOOL_OPTION::get_bool_option(q->get_instance_name(), HDB_OPTION_ALLOW_SEC_SIGNALS);
    if (allow && !allow->get_value()) continue;
    if (flag_pair_vetoes(reg)) continue;
    if (plm_active(reg->get_input_term(CDB_DFF_ALOAD)) && !m_fam_info->regs_have_aload()) continue;
    // implement_sec_solution refuses a register with an active preset. Those that dispose_presets
    // could rewrite have none by the time they get here.
    if (plm_active(reg->get_input_term(CDB_DFF_PRESET))) continue;
    // The cell's synchronous clear and load take the solution's signals: a register that uses
    // its own already is left as it is.
    if (plm_active(reg->get_input_term(CDB_DFF_SCLR)) || plm_active(reg->get_input_term(CDB_DFF_SLOAD))) continue;
    CDB_SGATE_ITERM* d = reg->get_input_term(CDB_DFF_D);
    if (!cdb_is_connected(d)) continue;
    // The search starts at the driving output, so an inversion on the D terminal itself would be
    // lost and a constant would have no driver. The buffer moves either one into the cone.
    if (d->is_inverted() || d->is_vcc_or_gnd()) plm_insert_and_buffer(d, reg, netlist);
    PLM_CHECK(!d->is_inverted(), "!iterm->is_inverted()");
    PLM_CHECK(!d->is_vcc_or_gnd(), "!iterm->is_vcc_or_gnd()");
    RTL_SEC_SOLUTION* mine = nullptr;
    SOL_BUILDER b{&mine, reg};
    // Looks up to four levels back from D. The solutions keep pointers to the outputs and not to
    // the cuts, so the cuts can go at once.
    RTL_FOUR_CUT_INFO* cuts = plm_cuts_of_oterm(d->get_source(), 4);
    for (const RTL_FOUR_CUT_INFO* c = cuts; c; c = c->m_next) solutions_of_cut(d->get_source(), c, b);
    plm_delete_cuts(cuts);
    const CDB_SGATE_ITERM* aload = reg->get_input_term(CDB_DFF_ALOAD);
    // The register cell has a single data input for both the asynchronous and the synchronous
    // load. With an asynchronous load in use, only solutions that load the same data, or do not
    // care, can stay. With ADATA at GND, a solution with SDATA = GND stays and one with SDATA = b
    // is removed.
    if (plm_active(aload)) {
      const CDB_SGATE_ITERM* adata = reg->get_input_term(CDB_DFF_ADATA);
      PLM_CHECK(cdb_is_connected(adata), "cdb_is_connected(iterm)");
      RTL_SEC_SOLUTION** link = &mine;
      while (*link) {
        RTL_SEC_SOLUTION* s = *link;
        // For a constant, the inversion flag of a null source means GND, so it is compared with
        // is_gnd instead of the terminal's own inversion.
        const bool same = s->sdata_dont_care ||
                          (s->sdata_src == adata->get_source() &&
                           (adata->get_source() ? s->sdata_invert == adata->is_inverted() : s->sdata_invert == adata->is_gnd()));
        if (same) {
          link = &s->next;
        } else {
          *link = s->next;
          plm_delete_solution(s);
        }
      }
    }
    // Newest first: this register's solutions go in front of the common list.
    if (mine) {
      RTL_SEC_SOLUTION* tail = mine;
      while (tail->next) tail = tail->next;
      tail->next = list;
      list = mine;
    }
  }
  if (plm_count_records())
    opt_debug_level(3, "Created %d cuts deleted %d", static_cast<int>(rtl_plm_record_stats().m_cuts_created),
                    static_cast<int>(rtl_plm_record_stats().m_cuts_deleted));
  return list;
}

// ---------------------------------------------------------------------------------------------
// Binning
// ---------------------------------------------------------------------------------------------

bool plm_node_is_packable(const CDB_SGATE_NODE* n) {
  if (!n) return false;
  const unsigned t = n->get_sgate_type();
  if (t == CDB_SGATE_DFF_ENUM || sutil_is_plm_wys_dff(n)) return false;
  if (n->is_wysiwyg()) {
    const auto* w = static_cast<const CDB_SGATE_WYSIWYG*>(n);
    if (w->is_lcell_ff() || w->is_ff()) return false;
  }
  if (t == CDB_SGATE_BUFFER_ENUM || t == CDB_SGATE_IO_ENUM || t == CDB_SGATE_CSUM_ENUM || t == CDB_SGATE_COMP_ENUM)
    return false;
  if (t == CDB_SGATE_COMB_ENUM || t == CDB_SGATE_MUX_ENUM || sutil_is_a_add_op(n)) return true;
  // At most four used inputs are accepted, which can be fewer than the LUT has.
  if (t == CDB_SGATE_LUT_ENUM) return sutil_count_used_lut_inputs(n) < 5;
  // A mapped arithmetic cell counts only when its sum output is used.
  if (sutil_is_plm_wys_comb(n)) return plm_has_fanout(plm_find_oterm(n, DB_OPORT_SUM));
  if (t == CDB_SGATE_RAM_ENUM || n->is_wysiwyg() || t == CDB_SGATE_OPERATOR_ENUM) return false;
  if (t == CDB_SGATE_BOUNDARY_ENUM) return false;
  return true;
}

// One register can appear several times in a bin with different data readings, so the owners' ids
// are put in a set. Solutions without an owner are not counted.
unsigned plm_unique_ff_count(const RTL_SEC_SOLUTION* list) {
  std::set<uint32_t> ids;
  for (const RTL_SEC_SOLUTION* s = list; s; s = s->next)
    if (s->owner) ids.insert(s->owner->get_unique_id());
  return static_cast<unsigned>(ids.size());
}

void plm_sort_bins(unsigned bins_used, std::vector<RTL_SEC_SOLUTION*>* bins, std::vector<unsigned>* members) {
  // The counts are computed afresh, so callers need not keep them current before sorting.
  for (unsigned i = 0; i < bins_used; ++i) (*members)[i] = plm_unique_ff_count((*bins)[i]);
  for (unsigned i = 1; i < bins_used; ++i) {
    RTL_SEC_SOLUTION* b = (*bins)[i];
    const unsigned m = (*members)[i];
    unsigned j = i;
    // The strict comparison keeps bins of equal size in their order: sizes 2, 5, 5 become 5, 5, 2
    // with the two fives unswapped.
    while (j > 0 && (*members)[j - 1] < m) {
      (*bins)[j] = (*bins)[j - 1];
      (*members)[j] = (*members)[j - 1];
      --j;
    }
    (*bins)[j] = b;
    (*members)[j] = m;
  }
}

namespace {

bool is_signal(const CDB_SGATE_OTERM* src, bool dc) { return src && !dc; }

// An uninverted bit of an ADD operator with exactly one fanout.
bool single_fanout_adder_bit(const CDB_SGATE_OTERM* src, bool inv, bool dc) {
  return src && !dc && !inv && sutil_is_a_add_op(src->get_my_node()) && src->has_fanout_exactly(1);
}

// Also true for a constant or a don't-care, because there is no logic to absorb in either case.
bool not_packable_term(const CDB_SGATE_OTERM* src, bool dc) {
  return dc || !src || !plm_node_is_packable(src->get_my_node());
}

// Says whether a bin should give way to another reading of the same registers. It relies on
// solutions_of_cut offering most readings in mirrored pairs, with load data and DIN swapped and
// the load inverted. It looks at this bin alone and does not check that the other bin still
// exists.
bool has_better_alternate(const RTL_SEC_SOLUTION* bin) {
  unsigned n = 0, s_count = 0, d_count = 0;
  bool all_sdata_signal = true, all_din_const = true, all_din_adder = true, all_sdata_adder = true;
  bool all_load_of_zero = true;
  for (const RTL_SEC_SOLUTION* s = bin; s; s = s->next) {
    ++n;
    const bool sdata_np = not_packable_term(s->sdata_src, s->sdata_dont_care);
    if (sdata_np) ++s_count;
    if (not_packable_term(s->din_src, s->din_dont_care)) ++d_count;
    else if (s->din_src->get_fanout_count() > 1 && s->sdata_src && !s->sdata_dont_care &&
             s->sdata_src->has_fanout_exactly(1))
      ++d_count;
    all_sdata_signal = all_sdata_signal && is_signal(s->sdata_src, s->sdata_dont_care);
    all_din_const = all_din_const && !s->din_src && !s->din_dont_care;
    all_din_adder = all_din_adder && single_fanout_adder_bit(s->din_src, s->din_invert, s->din_dont_care);
    all_sdata_adder = all_sdata_adder && single_fanout_adder_bit(s->sdata_src, s->sdata_invert, s->sdata_dont_care);
    const bool sdata_gnd = !s->sdata_src && s->sdata_invert && !s->sdata_dont_care;
    const bool sclr_gnd = !s->sclr_src && s->sclr_invert && !s->sclr_dont_care;
    // A load of GND without a clear does the work of a clear, and the clear reading of the same
    // AND leaves the load data free.
    all_load_of_zero = all_load_of_zero && sdata_gnd && sclr_gnd;
  }
  // An empty bin would divide by zero below, and its all_ flags would still be true.
  if (n == 0) return false;
  if (all_load_of_zero) return true;
  // A constant DIN with signals as load data is the mirrored form of a load of a constant, which
  // puts the signal on DIN.
  if (all_din_const && all_sdata_signal) return true;
  // An adder bit is better placed on DIN, so a bin that has the adder bits on the load data side
  // is dropped.
  if (all_sdata_adder && !all_din_adder) return true;
  // The shares are per solution and rounded down. With five solutions, four poor DINs (80) and one
  // poor load data (20) drop the bin; with four solutions, three poor DINs give 75 and keep it.
  return d_count * 100 / n >= 80 && s_count * 100 / n <= 20;
}

bool present(const CDB_SGATE_OTERM* src) { return src != nullptr; }

}  // namespace

// Takes the list apart: each solution ends in a bin or is deleted, so the caller must not use the
// list afterwards. Both vectors must come in empty, and they return with one entry per surviving
// bin, largest first.
unsigned RTL_PLM_CARRY::bin_sclr_sload_candidates(RTL_SEC_SOLUTION* list, std::vector<RTL_SEC_SOLUTION*>* bins,
                                                  std::vector<unsigned>* bin_members, int fanout_rule) {
  GEN_PROFILER profile("OPT", "\"RTL_PLM_CARRY::bin_sclr_sload_candidates\"");
  PLM_CHECK(bins->size() == 0, "bins->size() == 0");
  PLM_CHECK(bin_members->size() == 0, "bin_members->size() == 0");
  opt_debug_level(3, "Binning sld-sclr candidates...");
  // Rule 0 uses the lower fanout threshold and rule 1 the higher one. Other values of the rule
  // apply no fanout test.
  const unsigned threshold = fanout_rule == 0 ? 4 : 8;
  // The key is the pair of controls with their polarities, so a signal and its inverse go to
  // different bins. The map is used only for lookup; bins are numbered as they first appear, so
  // the result does not depend on pointer order.
  std::map<std::tuple<const CDB_SGATE_OTERM*, bool, const CDB_SGATE_OTERM*, bool>, unsigned> keys;
  RTL_SEC_SOLUTION* discarded = nullptr;
  int seen = 0;
  while (list) {
    RTL_SEC_SOLUTION* s = list;
    list = list->next;
    s->next = nullptr;
    ++seen;
    bool keep = !s->sclr_dont_care && !s->sload_dont_care;
    const bool clr = present(s->sclr_src), ld = present(s->sload_src);
    if (keep && !clr && !ld) keep = false;
    if (keep) {
      // Under rule 0 one control with enough fanout is sufficient; under rule 1 every control
      // present needs it. A clear with fanout 10 and a load with fanout 3 passes rule 0 (10 >= 4)
      // and fails rule 1 (3 < 8).
      if (fanout_rule == 0)
        keep = (clr && s->sclr_src->get_fanout_count() >= threshold) || (ld && s->sload_src->get_fanout_count() >= threshold);
      else if (fanout_rule == 1)
        keep = (!clr || s->sclr_src->get_fanout_count() >= threshold) && (!ld || s->sload_src->get_fanout_count() >= threshold);
    }
    if (!keep) {
      s->next = discarded;
      discarded = s;
      continue;
    }
    auto key = std::make_tuple(s->sclr_src, bool(s->sclr_invert), s->sload_src, bool(s->sload_invert));
    auto it = keys.find(key);
    if (it != keys.end()) {
      s->next = (*bins)[it->second];
      (*bins)[it->second] = s;
      ++(*bin_members)[it->second];
    } else {
      keys.emplace(key, static_cast<unsigned>(bins->size()));
      bins->push_back(s);
      bin_members->push_back(1);
    }
  }
  unsigned used = static_cast<unsigned>(bins->size());
  opt_debug_level(3, "Divided %d solutions into %d bins", seen, static_cast<int>(used));
  plm_delete_solutions(discarded);
  // Up to here the counts were of solutions. From now on they are of distinct registers, which the
  // size limits refer to.
  for (unsigned i = 0; i < used; ++i) (*bin_members)[i] = plm_unique_ff_count((*bins)[i]);
  // Deletes the bins that drop selects and closes the gaps in place. last_used never runs ahead of
  // i, so drop still sees the untouched entry i and its count.
  auto remove_if = [&](const std::function<bool(unsigned)>& drop) {
    unsigned last_used = 0, removed = 0;
    for (unsigned i = 0; i < used; ++i) {
      if (drop(i)) {
        plm_delete_solutions((*bins)[i]);
        ++removed;
        continue;
      }
      (*bins)[last_used] = (*bins)[i];
      (*bin_members)[last_used] = (*bin_members)[i];
      ++last_used;
    }
    PLM_CHECK(last_used + removed == used, "last_used + removed == bins_used");
    used = last_used;
    bins->resize(used);
    bin_members->resize(used);
  };
  // A single register is not worth a bin, even when it has several solutions with the same
  // controls.
  remove_if([&](unsigned i) { return (*bin_members)[i] == 1; });
  opt_debug_level(3, "Removed singletons.  Now %d bins", static_cast<int>(used));
  remove_if([&](unsigned i) { return has_better_alternate((*bins)[i]); });
  opt_debug_level(3, "Removed some bins with better alternates.  Now %d bins", static_cast<int>(used));
  plm_sort_bins(used, bins, bin_members);
  opt_debug_level(3, "Done binning sld-sclr candidates...");
  return used;
}

// ---------------------------------------------------------------------------------------------
// Implementation
// ---------------------------------------------------------------------------------------------

void RTL_PLM_CARRY::dispose_presets(CDB_SGATE_NETLIST* netlist) {
  // Tries up to three rewrites for each active preset and leaves the register alone when none
  // applies. The registers are gathered first because the last rewrite adds gates to the netlist.
  int count = 0;
  std::vector<CDB_SGATE_NODE*> regs;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if (sutil_is_a_dff(*it)) regs.push_back(*it);
  const bool aload_regs = m_fam_info->regs_have_aload();
  for (CDB_SGATE_NODE* reg : regs) {
    CDB_SGATE_ITERM* pre = reg->get_input_term(CDB_DFF_PRESET);
    if (!plm_active(pre)) continue;
    CDB_SGATE_ITERM* aload = reg->get_input_term(CDB_DFF_ALOAD);
    CDB_SGATE_ITERM* adata = reg->get_input_term(CDB_DFF_ADATA);
    const bool sload = plm_active(reg->get_input_term(CDB_DFF_SLOAD));
    // With the asynchronous load free, the preset becomes a load of constant 1: ALOAD takes the
    // preset signal and ADATA is tied to VCC.
    if (aload_regs && !plm_active(aload) && !sload) {
      // The preset connection has to be copied before it is cut a few lines below.
      sutil_copy_fanin(pre, aload);
      if (cdb_is_connected(adata)) adata->disconnect_from_source();
      adata->set_vcc();
      adata->set_inverted(false);
      pre->disconnect_from_source();
      pre->set_gnd();
    } else if (!plm_active(reg->get_input_term(CDB_DFF_ACLR)) && !sload &&
               !plm_active(reg->get_input_term(CDB_DFF_SCLR))) {
      sutil_not_gate_push(reg);
    } else if (aload_regs && !sload) {
      // The asynchronous load is already taken, so the preset is ORed into both its data and its
      // enable. With the preset at 1 the register loads 1; with it at 0 both inputs keep their
      // former values.
      for (CDB_SGATE_ITERM* t : {adata, aload}) {
        auto* gate = new CDB_SGATE_COMB(nullptr, CDB_COMB_OR, true);
        sutil_create_synthesized_name(gate, reg, "comb");
        netlist->add_node(gate, true);
        // An unconnected input counts as 0, which leaves the preset alone in control of that gate.
        if (cdb_is_connected(t)) rtl_insert_comb_fanin(gate, t);
        else gate->create_input_term()->set_gnd();
        rtl_insert_comb_fanin(gate, pre);
        // The gate has taken over the old connection by now, so the terminal can be freed for the
        // gate's output.
        if (cdb_is_connected(t)) t->disconnect_from_source();
        gate->get_single_oterm()->insert_fanout(t);
        t->set_inverted(false);
      }
      pre->disconnect_from_source();
      pre->set_gnd();
    } else {
      // The preset stays, for instance next to an active synchronous load. find_sec_solutions
      // later skips the register.
      continue;
    }
    ++count;
  }
  opt_debug("        Disposed of %d unwanted presets", count);
}

namespace {

// Connects a solution term to a register cell input.
void connect_term(CDB_SGATE_ITERM* iterm, CDB_SGATE_OTERM* src, bool inv, bool dc, bool replace) {
  if (cdb_is_connected(iterm) && !replace) {
    // A null source asks for a constant, where inv means GND, so the constant's value is compared
    // and not the inversion.
    const bool same = src ? iterm->get_source() == src && iterm->is_inverted() == inv
                          : iterm->is_vcc_or_gnd() && iterm->is_gnd() == inv;
    if (same || dc) return;
    opt_debug("ITerm on UID %s", plm_name(iterm->get_my_node()).c_str());
    opt_debug("  Current source %08x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(iterm->get_source())));
    opt_debug("  Current invert %s", iterm->is_inverted() ? "true" : "false");
    opt_debug("  Request source %08x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(src)));
    opt_debug("  Request invert %s", inv ? "true" : "false");
    PLM_CHECK(false, "Iterm is already connected to a different src");
  }
  if (cdb_is_connected(iterm)) iterm->disconnect_from_source();
  if (dc) {
    // A don't-care is tied to VCC, so no input is left open.
    iterm->set_vcc();
    iterm->set_inverted(false);
  } else if (!src) {
    // VCC with the inversion set is GND, the same coding as in the solutions.
    iterm->set_vcc();
    iterm->set_inverted(inv);
  } else {
    src->insert_fanout(iterm);
    iterm->set_inverted(inv);
  }
}

// Returns the output of a two-input OR of both terminals, reusing an existing gate when there is
// one. The registers of one bin ask for the same pair, so later ones can share the gate made for
// the first.
CDB_SGATE_OTERM* find_or_make_or(CDB_SGATE_ITERM* a, CDB_SGATE_ITERM* b, CDB_SGATE_NODE* reg,
                                  CDB_SGATE_NETLIST* netlist) {
  PLM_CHECK(cdb_is_connected(a) || cdb_is_connected(b), "cdb_is_connected (iterm_a) || cdb_is_connected (iterm_b)");
  // A matching gate must be a fanout of both signals, so scanning either is enough; the one with
  // fewer fanouts is the shorter scan. If just one terminal has a source, that one is scanned.
  const CDB_SGATE_OTERM* scan = a->get_source();
  if (!scan || (b->get_source() && b->get_source()->get_fanout_count() < scan->get_fanout_count()))
    scan = b->get_source() ? b->get_source() : scan;
  if (scan) {
    for (CDB_SGATE_ITERM* f : scan->fanouts()) {
      CDB_SGATE_NODE* g = f->get_my_node();
      if (!sutil_is_a_two_or(g)) continue;
      CDB_SGATE_ITERM *x = nullptr, *y = nullptr;
      sutil_grab_both_iterms(g, &x, &y);
      // The inputs of the OR may be in either order.
      if ((sutil_same_source(x, a) && sutil_same_source(y, b)) || (sutil_same_source(x, b) && sutil_same_source(y, a)))
        return g->get_single_oterm();
    }
  }
  auto* gate = new CDB_SGATE_COMB(nullptr, CDB_COMB_OR, true);
  sutil_create_synthesized_name(gate, reg, "a");
  netlist->add_node(gate, true);
  for (CDB_SGATE_ITERM* t : {a, b}) {
    if (cdb_is_connected(t)) {
      rtl_insert_comb_fanin(gate, t);
    } else {
      // A terminal that is not connected enters the OR as 0.
      CDB_SGATE_ITERM* n = gate->create_input_term();
      n->set_gnd();
      PLM_CHECK(n->is_gnd(), "new_iterm->is_gnd()");
    }
  }
  CDB_SGATE_OTERM* out = gate->get_single_oterm();
  PLM_CHECK(out != nullptr, "or_oterm");
  return out;
}

}  // namespace

// Builds the register cell for one solution and adds it to the netlist. The old register keeps its
// fanouts and stays in place; implement_sec_bin moves them to the new output.
CDB_SGATE_WYSIWYG* RTL_PLM_CARRY::implement_sec_solution(RTL_SEC_SOLUTION* sol, CDB_SGATE_NETLIST* netlist,
                                                         bool enable_like) {
  PLM_CHECK(sol && netlist, "sol && netlist");
  CDB_SGATE_NODE* dff = sol->owner;
  PLM_CHECK(sutil_is_a_dff(dff), "sutil_is_a_dff (dff)");
  PLM_CHECK(dff->has_fanout(), "dff->has_fanout()");
  CDB_SGATE_WYSIWYG* cell = m_fam_info->make_family_wys_lc_ff(dff->get_instance_name());
  dff->m_node_flags |= SUTIL_FLAG_REPLACED_BY_WYS;
  // The controls outside the solution are copied from the old register; clear, load, load data and
  // DIN then come from the solution.
  cell->copy_flags_from_other_ff(dff);
  sutil_copy_fanin(dff->get_input_term(CDB_DFF_CLK), plm_iterm(cell, DB_IPORT_CLK));
  sutil_copy_fanin(dff->get_input_term(CDB_DFF_ENA), plm_iterm(cell, DB_IPORT_ENA));
  sutil_copy_fanin(dff->get_input_term(CDB_DFF_ACLR), plm_iterm(cell, DB_IPORT_ACLR));
  const bool aload_active = plm_active(dff->get_input_term(CDB_DFF_ALOAD));
  // An asynchronous load not in use stays off the cell: its load data then serves only the
  // synchronous load, which may read the cell's own output (a hold).
  if (aload_active) sutil_copy_fanin(dff->get_input_term(CDB_DFF_ALOAD), plm_iterm(cell, DB_IPORT_ALOAD));
  sutil_copy_fanin(dff->get_input_term(CDB_DFF_ADATA), plm_iterm(cell, DB_IPORT_ADATA));
  PLM_CHECK(!plm_active(dff->get_input_term(CDB_DFF_PRESET)), "Preset use where no hardware preset is available");
  connect_term(plm_iterm(cell, DB_IPORT_DATAIN), sol->din_src, sol->din_invert, sol->din_dont_care, false);
  connect_term(plm_iterm(cell, DB_IPORT_SCLR), sol->sclr_src, sol->sclr_invert, sol->sclr_dont_care, false);
  connect_term(plm_iterm(cell, DB_IPORT_SLOAD), sol->sload_src, sol->sload_invert, sol->sload_dont_care, false);
  // The register's old ADATA may be overwritten only when no asynchronous load reads it. Otherwise
  // connect_term demands that it equals the solution's load data, which the filter in
  // find_sec_solutions provides for.
  connect_term(plm_iterm(cell, DB_IPORT_ADATA), sol->sdata_src, sol->sdata_invert, sol->sdata_dont_care, !aload_active);
  // A load of the register's own output is a hold, so the load can become a clock enable: ENA =
  // !SLD | SCLR. With SLD = 1 and SCLR = 0 the cell holds. With both at 1 the enable is on, so
  // that the clear, which goes before the load, still takes effect.
  if (enable_like) {
    CDB_SGATE_ITERM* ena = plm_iterm(cell, DB_IPORT_ENA);
    CDB_SGATE_ITERM* sld = plm_iterm(cell, DB_IPORT_SLOAD);
    CDB_SGATE_ITERM* ld = plm_iterm(cell, DB_IPORT_ADATA);
    // These conditions are what holds and no_enable establish for the whole bin: a free enable, a
    // real load signal, and the old register's uninverted output as load data.
    PLM_CHECK(!cdb_is_connected(ena) || ena->is_vcc(), "!cdb_is_connected (iterm) || iterm->is_vcc()");
    PLM_CHECK(cdb_is_connected(sld) && !sld->is_vcc_or_gnd(), "cdb_is_connected (iterm) && !iterm->is_vcc_or_gnd()");
    PLM_CHECK(!ld->is_inverted(), "!iterm->is_inverted()");
    PLM_CHECK(ld->get_source() == dff->get_single_oterm(), "iterm->get_source() == dff->get_single_oterm()");
    // The inversion is put on the load terminal so that the OR picks up !SLD. It must come before
    // the gate is made, and the terminal is released only after that.
    sld->toggle_inverted();
    CDB_SGATE_OTERM* or_out = find_or_make_or(sld, plm_iterm(cell, DB_IPORT_SCLR), dff, netlist);
    sld->disconnect_from_source();
    sld->set_inverted(false);
    if (cdb_is_connected(ena)) ena->disconnect_from_source();
    or_out->insert_fanout(ena);
    ena->set_inverted(false);
    // The load data served only the hold, which the enable now does. An active asynchronous load
    // still needs it, so then it stays.
    if (!aload_active) {
      ld->disconnect_from_source();
      ld->set_inverted(false);
    }
  }
  plm_oterm(cell, DB_OPORT_REGOUT);
  netlist->add_node(cell, true);
  return cell;
}

namespace {

using TERM_MAP = std::map<CDB_SGATE_OTERM*, CDB_SGATE_OTERM*>;

// Redirects the terms from replaced register outputs to the new cells' outputs. One lookup is
// enough, because the map leads from old registers to cells and a cell's output is never a key.
void map_terms(RTL_SEC_SOLUTION* s, const TERM_MAP& map) {
  for (CDB_SGATE_OTERM** t : {&s->sdata_src, &s->sload_src, &s->sclr_src, &s->din_src}) {
    auto it = *t ? map.find(*t) : map.end();
    if (it != map.end()) *t = it->second;
  }
}

// A missing or unconnected input gives null, so single_source treats such registers as having the
// same source.
const CDB_SGATE_OTERM* fanin_source(const CDB_SGATE_NODE* reg, unsigned k) {
  const CDB_SGATE_ITERM* t = reg->get_input_term(k);
  return t && cdb_is_connected(t) ? t->get_source() : nullptr;
}

bool single_source(const RTL_SEC_SOLUTION* bin, unsigned k) {
  std::set<const CDB_SGATE_OTERM*> values;
  for (const RTL_SEC_SOLUTION* s = bin; s; s = s->next) values.insert(fanin_source(s->owner, k));
  return values.size() <= 1;
}

// An enable tied to VCC counts as none, because it never stops the register.
bool no_enable(const RTL_SEC_SOLUTION* bin) {
  for (const RTL_SEC_SOLUTION* s = bin; s; s = s->next) {
    const CDB_SGATE_ITERM* e = s->owner->get_input_term(CDB_DFF_ENA);
    if (e && cdb_is_connected(e) && !e->is_vcc()) return false;
  }
  return true;
}

// True when every solution loads its register's own uninverted output, so that an active load
// means hold. An empty bin gives false.
bool holds(const RTL_SEC_SOLUTION* bin) {
  if (!bin) return false;
  for (const RTL_SEC_SOLUTION* s = bin; s; s = s->next)
    if (s->sdata_dont_care || s->sdata_invert || !s->sdata_src || s->sdata_src != s->owner->get_single_oterm())
      return false;
  return true;
}

bool dins_not_packable(const RTL_SEC_SOLUTION* bin) {
  unsigned n = 0, bad = 0;
  for (const RTL_SEC_SOLUTION* s = bin; s; s = s->next) {
    ++n;
    if (not_packable_term(s->din_src, s->din_dont_care)) ++bad;
  }
  // The share is rounded down: one poor DIN of four is 25 and passes, two of seven are 28 and
  // fail.
  return n > 0 && bad * 100 / n > 25;
}

bool high_speed(const RTL_SEC_SOLUTION* bin, const CDB_SGATE_NETLIST* netlist) {
  // Without the timing data no register counts as critical.
  if (!netlist->m_high_speed_register_data) return false;
  for (const RTL_SEC_SOLUTION* s = bin; s; s = s->next)
    if (sutil_dff_is_critical(netlist, s->owner, nullptr, nullptr)) return true;
  return false;
}

bool unfriendly_din(const RTL_SEC_SOLUTION* bin) {
  unsigned n = 0, bad = 0;
  for (const RTL_SEC_SOLUTION* s = bin; s; s = s->next) {
    // This test is meant for bins that only clear. A load signal here means the caller did not
    // sort out the bin first.
    PLM_CHECK(!s->sload_src || s->sload_dont_care, "!sol->sload_src || sol->sload_dont_care");
    ++n;
    const CDB_SGATE_NODE* d = s->din_src ? s->din_src->get_my_node() : nullptr;
    if (s->din_dont_care || !s->din_src ||
        (d && d->get_sgate_type() == CDB_SGATE_LUT_ENUM && sutil_count_used_lut_inputs(d) >= 6) ||
        (d && d->get_sgate_type() == CDB_SGATE_RAM_ENUM) ||
        (sutil_is_plm_wys_comb(d) && static_cast<const CDB_SGATE_WYSIWYG*>(d)->mode_is_set(120)))
      ++bad;
  }
  // One poor DIN of ten is 10 and passes; one of nine is 11 and fails.
  return n > 0 && bad * 100 / n > 10;
}

// Counts registers whose asynchronous load brings in constant 1, the shape that dispose_presets
// gives to a preset.
unsigned emulated_presets(const RTL_SEC_SOLUTION* bin) {
  unsigned n = 0;
  for (const RTL_SEC_SOLUTION* s = bin; s; s = s->next) {
    const CDB_SGATE_ITERM* adata = s->owner->get_input_term(CDB_DFF_ADATA);
    if (plm_active(s->owner->get_input_term(CDB_DFF_ALOAD)) && adata && adata->is_vcc()) ++n;
  }
  return n;
}

bool counts_as_din(const RTL_SEC_SOLUTION* bin, const CDB_SGATE_OTERM* t) {
  for (const RTL_SEC_SOLUTION* s = bin; s; s = s->next)
    if (s->din_src == t && !s->din_invert && !s->din_dont_care) return true;
  return false;
}

// Whether the listed outputs are (almost) all DINs of the bin: only the first and last may be
// missing, and at least min_len must count.
bool walk_counts(const RTL_SEC_SOLUTION* bin, const std::vector<CDB_SGATE_OTERM*>& outs, unsigned min_len) {
  unsigned counted = 0;
  // With outputs o0 to o3 and min_len 3, a bin that lacks only o0 passes, while one that lacks o1
  // fails because the gap is inside.
  for (size_t i = 0; i < outs.size(); ++i) {
    if (outs[i] && counts_as_din(bin, outs[i])) ++counted;
    else if (i != 0 && i + 1 != outs.size()) return false;
  }
  return counted >= min_len;
}

// Looks for an adder whose bits feed the DINs of the bin, starting from each uninverted DIN. The
// first one that passes walk_counts decides; adders that are too short are passed over.
bool adder_bin(const RTL_SEC_SOLUTION* bin, unsigned min_len) {
  for (const RTL_SEC_SOLUTION* s = bin; s; s = s->next) {
    if (!s->din_src || s->din_invert || s->din_dont_care) continue;
    CDB_SGATE_NODE* n = s->din_src->get_my_node();
    std::vector<CDB_SGATE_OTERM*> outs;
    if (sutil_is_a_add_op(n)) {
      // An ADD operator that is not yet mapped lists all its bits in the output port, so no chain
      // has to be followed.
      CDB_SGATE_OPER_PORT_ENTRY* o = n->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_O);
      const unsigned w = o ? o->get_width() : 0;
      if (w < min_len) continue;
      for (unsigned i = 0; i < w; ++i) outs.push_back(o->get_oterm(i));
    } else if (n && n->is_wysiwyg()) {
      // Sum outputs along the carry chain: down from the cell, then up from it.
      const size_t limit = 1u << 20;
      for (CDB_SGATE_NODE* c = n; c && plm_find_iterm(c, DB_IPORT_CIN) && outs.size() < limit;) {
        outs.push_back(plm_find_oterm(c, DB_OPORT_SUM));
        const CDB_SGATE_OTERM* src = plm_find_iterm(c, DB_IPORT_CIN)->get_source();
        c = src && src->get_my_node()->is_wysiwyg() ? src->get_my_node() : nullptr;
      }
      const CDB_SGATE_OTERM* cout = plm_find_oterm(n, DB_OPORT_COUT);
      if (cout) {
        CDB_SGATE_NODE* c = cout->has_fanout() && cout->first_fanout()->get_my_node()->is_wysiwyg()
                                ? cout->first_fanout()->get_my_node()
                                : n;
        while (c && plm_find_oterm(c, DB_OPORT_COUT) && outs.size() < limit) {
          outs.push_back(plm_find_oterm(c, DB_OPORT_SUM));
          const CDB_SGATE_OTERM* co = plm_find_oterm(c, DB_OPORT_COUT);
          c = co->has_fanout() && co->first_fanout()->get_my_node()->is_wysiwyg() ? co->first_fanout()->get_my_node()
                                                                                  : nullptr;
        }
      }
      if (outs.size() < min_len) continue;
    } else {
      continue;
    }
    if (walk_counts(bin, outs, min_len)) return true;
  }
  return false;
}

}  // namespace

// Checks what implement_sec_bin has to leave behind: no empty bins, sizes in falling order, owners
// that still have fanout, and counts equal to the distinct registers.
void RTL_PLM_CARRY::check_bins(unsigned bins_used, std::vector<RTL_SEC_SOLUTION*>* bins,
                               std::vector<unsigned>* bin_members) {
  for (unsigned i = 0; i < bins_used; ++i) {
    PLM_CHECK((*bins)[i] != nullptr, "Bin should contain a solution");
    PLM_CHECK(i == 0 || (*bin_members)[i] <= (*bin_members)[i - 1], "Bins should be sorted from larger to smaller size");
    for (const RTL_SEC_SOLUTION* s = (*bins)[i]; s; s = s->next)
      PLM_CHECK(s->owner && s->owner->has_fanout(), "Each solution should have a DFF with fanout");
    const unsigned unique = plm_unique_ff_count((*bins)[i]);
    if (unique != (*bin_members)[i]) {
      opt_debug("Something wrong with bin %d: num_unique = %d but bin_member = %d", static_cast<int>(i),
                static_cast<int>(unique), static_cast<int>((*bin_members)[i]));
      plm_print_solutions((*bins)[i]);
      PLM_CHECK(false, "bin_members should match the number of solutions in a bin");
    }
  }
}

// Turns the registers of one bin into cells and then repairs all the other bins, whose solutions
// may name the same registers. Bins move and vanish in the process, so the caller must go on with
// the returned count and forget its old indexes.
unsigned RTL_PLM_CARRY::implement_sec_bin(unsigned do_bin, unsigned bins_used, std::vector<RTL_SEC_SOLUTION*>* bins,
                                          std::vector<unsigned>* bin_members, CDB_SGATE_NETLIST* netlist) {
  PLM_CHECK(do_bin < bins_used, "do_bin < bins_used");
  PLM_CHECK(bins && bin_members, "bins && bin_members");
  RTL_SEC_SOLUTION* bin = (*bins)[do_bin];
  // Decided once for the whole bin and before any replacement, while the load data can still be
  // compared with the owners' own outputs.
  const bool enable_like = holds(bin) && no_enable(bin);
  TERM_MAP map;
  for (RTL_SEC_SOLUTION* s = bin; s; s = s->next) {
    // A register with several solutions in the bin is replaced by the first one. That takes its
    // fanouts away, so the others are skipped here.
    if (!s->owner->has_fanout()) continue;
    // A register replaced earlier in this loop may feed this one, for example in a shift register,
    // so its output is exchanged for that of its cell.
    map_terms(s, map);
    CDB_SGATE_WYSIWYG* cell = implement_sec_solution(s, netlist, enable_like);
    if (m_debug) opt_debug("Upgraded DFF %s to WYS %s", plm_name(s->owner).c_str(), plm_name(cell).c_str());
    CDB_SGATE_OTERM* q = s->owner->get_single_oterm();
    CDB_SGATE_OTERM* out = plm_oterm(cell, DB_OPORT_REGOUT);
    out->adopt_fanouts(q, false);
    map[q] = out;
  }
  // The solutions of every bin, including those not chosen, must stop referring to the old
  // outputs, which have lost their fanouts.
  for (unsigned i = 0; i < bins_used; ++i)
    for (RTL_SEC_SOLUTION* s = (*bins)[i]; s; s = s->next) map_terms(s, map);
  // Prune: solutions whose register went, and bins left with fewer than two registers.
  unsigned changed = 0, removed = 0, last_used = 0;
  for (unsigned i = 0; i < bins_used; ++i) {
    bool any = false;
    RTL_SEC_SOLUTION** link = &(*bins)[i];
    while (*link) {
      RTL_SEC_SOLUTION* s = *link;
      // Having no fanout is the sign that a register was replaced. The implemented bin loses all
      // its solutions this way and goes too.
      if (!s->owner->has_fanout()) {
        *link = s->next;
        plm_delete_solution(s);
        any = true;
      } else {
        link = &s->next;
      }
    }
    if (any) {
      ++changed;
      (*bin_members)[i] = plm_unique_ff_count((*bins)[i]);
    }
    if ((*bin_members)[i] < 2) {
      // Bins had at least two registers before, so one that was not touched should not be this
      // small. It is counted as changed to keep removed from exceeding changed.
      if (!any) {
        opt_debug("Hey bin %d is a singleton bin (%d unique FFs). That wasn't expected", static_cast<int>(i),
                  static_cast<int>((*bin_members)[i]));
        plm_print_solutions((*bins)[i]);
        ++changed;
      }
      plm_delete_solutions((*bins)[i]);
      (*bins)[i] = nullptr;
      ++removed;
      continue;
    }
    (*bins)[last_used] = (*bins)[i];
    (*bin_members)[last_used] = (*bin_members)[i];
    ++last_used;
  }
  PLM_CHECK(removed <= changed, "removed <= changed");
  PLM_CHECK(last_used + removed == bins_used, "last_used + removed == bins_used");
  // Closing the gaps leaves old pointers behind the last bin. They are cleared so that no solution
  // can be reached twice.
  for (unsigned i = last_used; i < bins_used; ++i) (*bins)[i] = nullptr;
  // Removing bins keeps the order, so sorting is needed only if a surviving bin shrank. With two
  // bins changed and one removed, one survivor has a new count.
  if (removed < changed) plm_sort_bins(last_used, bins, bin_members);
  if (m_debug) check_bins(last_used, bins, bin_members);
  return last_used;
}

// Picks bins in four phases: load with clear, clear alone, whole adders, then any large bin. An
// earlier phase takes registers away from the bins of the later ones, so their order affects the
// result. The bins not chosen keep their solutions.
unsigned RTL_PLM_CARRY::implement_good_sec_bins(unsigned bins_used, std::vector<RTL_SEC_SOLUTION*>* bins,
                                                std::vector<unsigned>* bin_members, CDB_SGATE_NETLIST* netlist) {
  GEN_PROFILER profile("OPT", "\"RTL_PLM_CARRY::implement_good_sec_bins\"");
  const unsigned adder_width = static_cast<unsigned>(cfg_get_int_value("opt_sec_adder_width", 4));
  const unsigned both_count = static_cast<unsigned>(cfg_get_int_value("opt_sec_sload_sclr_ff_count", 40));
  const unsigned sclr_count = static_cast<unsigned>(cfg_get_int_value("opt_sec_sclr_ff_count", 40));
  const unsigned gen_count = static_cast<unsigned>(cfg_get_int_value("opt_sec_sload_ff_count", 200));
  const bool no_both = cfg_is_on("opt_plm_sec_no_both", false);
  const bool no_sclr = cfg_is_on("opt_plm_sec_no_sclr", false);
  const bool no_adders = cfg_is_on("opt_plm_sec_no_adders", false);
  const bool no_gen = cfg_is_on("opt_plm_sec_no_gen", false);
  const bool hs_ena = cfg_is_on("opt_plm_sec_check_hs_regs_sclr_ena", false);
  opt_debug("Implementing some of the sec-bins...");
  auto reject = [&](const char* fmt, unsigned i) {
    if (m_debug) opt_debug(fmt, static_cast<int>(i), static_cast<int>((*bin_members)[i]));
  };
  // Implements one accepted bin at a time and then starts over from the largest, because
  // implement_sec_bin renumbers and shrinks the bins. The phase ends when a full pass accepts
  // nothing.
  auto run_phase = [&](const std::function<bool(unsigned)>& accept, int* bins_done, unsigned* flops) {
    bool again = true;
    while (again && bins_used > 0) {
      again = false;
      for (unsigned i = 0; i < bins_used; ++i) {
        if (!accept(i)) continue;
        *flops += (*bin_members)[i];
        ++*bins_done;
        bins_used = implement_sec_bin(i, bins_used, bins, bin_members, netlist);
        again = true;
        break;
      }
    }
  };
  int n = 0;
  unsigned flops = 0;
  if (!no_both) {
    run_phase([&](unsigned i) {
      const RTL_SEC_SOLUTION* b = (*bins)[i];
      if ((*bin_members)[i] < both_count || !b->sclr_src || !b->sload_src) return false;
      // A bin that can use the clock enable is accepted before the tests on DIN and presets. It
      // needs a free enable and one clock, and the high-speed test applies only if configured.
      if (no_enable(b) && single_source(b, CDB_DFF_CLK) && holds(b)) {
        if (hs_ena && high_speed(b, netlist)) {
          reject("  SLD+SCLR solution working like CLOCK ENA in bin %d (%d members) discarded because some registers are high-speed", i);
          return false;
        }
        if (m_debug) opt_debug("  Accept SLD+SCLR working like CLOCK ENA in bin %d", static_cast<int>(i));
        return true;
      }
      // Without the enable form, the registers must share both the clock and the enable source.
      if (!single_source(b, CDB_DFF_ENA) || !single_source(b, CDB_DFF_CLK)) {
        reject("  SLD+SCLR solution in bin %d (%d members) discarded for mixed Clock / CE", i);
        return false;
      }
      if (dins_not_packable(b)) {
        reject("  SLD+SCLR solution in bin %d (%d members) discarded because DIN's don't look like packable LUTs", i);
        return false;
      }
      if (high_speed(b, netlist)) {
        reject("  SLD+SCLR solution in bin %d (%d members) discarded because some registers are high-speed", i);
        return false;
      }
      if (emulated_presets(b) > 5) {
        reject("  SLD+SCLR solution in bin %d (%d members) discarded because some DFFs look not-push friendly", i);
        return false;
      }
      if (m_debug) opt_debug("  Accept SLD+SCLR in bin %d", static_cast<int>(i));
      return true;
    }, &n, &flops);
  }
  opt_debug("%d bins implemented (%d flops) with SLOAD+SCLR members >= %d", n, static_cast<int>(flops),
            static_cast<int>(both_count));
  n = 0;
  flops = 0;
  if (!no_sclr) {
    run_phase([&](unsigned i) {
      const RTL_SEC_SOLUTION* b = (*bins)[i];
      // A null load source means a constant, so only pure clears pass. This also meets the
      // condition that unfriendly_din checks.
      if ((*bin_members)[i] < sclr_count || !b->sclr_src || b->sload_src) return false;
      if (unfriendly_din(b)) {
        reject("  SCLR solution in bin %d (%d members) discarded for unfriendly DIN", i);
        return false;
      }
      unsigned regs = 0;
      for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
        if (sutil_is_a_dff(*it)) ++regs;
      // Different enables are tolerated when the bin covers at least 80% of the registers: of 100,
      // a bin of 80 may mix them and one of 79 may not. The clock source must be single in either
      // case.
      if (((*bin_members)[i] < regs * 80 / 100 && !single_source(b, CDB_DFF_ENA)) || !single_source(b, CDB_DFF_CLK)) {
        reject("  SCLR solution in bin %d (%d members) discarded for mixed Clock / CE", i);
        return false;
      }
      if (high_speed(b, netlist)) {
        reject("  SCLR solution in bin %d (%d members) discarded because some registers are high-speed", i);
        return false;
      }
      if (emulated_presets(b) > 5) {
        reject("  SCLR solution in bin %d (%d members) discarded because some DFFs look not-push friendly", i);
        return false;
      }
      opt_debug_level(3, "  Accept pure SCLR in bin %d", static_cast<int>(i));
      return true;
    }, &n, &flops);
  }
  opt_debug("%d bins implemented (%d flops) with pure SCLR members >= %d", n, static_cast<int>(flops),
            static_cast<int>(sclr_count));
  n = 0;
  flops = 0;
  if (!no_adders) {
    // No register count is asked for here; the adder width alone decides, so small bins can be
    // taken as well.
    run_phase([&](unsigned i) {
      if (!adder_bin((*bins)[i], adder_width)) return false;
      if (m_debug) opt_debug_level(3, "  Accept whole (or almost whole) adder in bin %d", static_cast<int>(i));
      return true;
    }, &n, &flops);
  }
  opt_debug("%d bins implemented (%d flops) with adders len >= %d", n, static_cast<int>(flops),
            static_cast<int>(adder_width));
  n = 0;
  flops = 0;
  if (!no_gen) {
    // Takes any mix of controls that the earlier phases left, but with the default limits it needs
    // 200 registers instead of 40.
    run_phase([&](unsigned i) {
      const RTL_SEC_SOLUTION* b = (*bins)[i];
      if ((*bin_members)[i] < gen_count) return false;
      if (!single_source(b, CDB_DFF_ENA) || !single_source(b, CDB_DFF_CLK)) {
        reject("  General solution in bin %d (%d members) discarded for mixed Clock / CE", i);
        return false;
      }
      if (dins_not_packable(b)) {
        reject("  General solution in bin %d (%d members) discarded because DIN's don't look like packable LUTs", i);
        return false;
      }
      if (high_speed(b, netlist)) {
        reject("  General solution in bin %d (%d members) discarded because some registers are high-speed", i);
        return false;
      }
      if (emulated_presets(b) > 5) {
        reject("  General solution in bin %d (%d members) discarded because some DFFs look not-push friendly", i);
        return false;
      }
      opt_debug("  Accept general solution in bin %d", static_cast<int>(i));
      return true;
    }, &n, &flops);
  }
  opt_debug("%d bins implemented (%d flops) with general members >= %d", n, static_cast<int>(flops),
            static_cast<int>(gen_count));
  return bins_used;
}
