// Sum-of-products cones over a decoder to selectors, and decoder expansion. An OR tree whose
// leaves are AND(decoder output i, x_i), one leaf for every output, is a selector over the
// decoder outputs. A decoder whose every used output is ANDed with the same further signals is a
// decoder with one more input, the AND of those signals, as its top input.
#include <set>
#include <vector>

#include "cdb_sgate_sys.h"
#include "opt_msgs.h"
#include "opt_op_decsel.h"
#include "opt_op_decsel_int.h"
#include "opt_operator.h"
#include "sutil_adder.h"
#include "sutil_decsel.h"
#include "sutil_ops.h"

namespace {

// Finds the cones by working upward from decoder output 0, counting at each gate how many AND
// leaves below it take an output of that decoder; a gate whose count equals the decoder's width is
// a candidate head. Its leaves are collected as select and data pairs, tested for repeats and
// given to a new selector that takes over the head's readers. Expansion is a separate pass that
// first checks that the gates behind the used outputs agree and then widens the decoder in place.
// Both passes leave the replaced gates in the netlist and sweep at their end if something changed.
bool driven_by(const CDB_SGATE_ITERM* t, const CDB_SGATE_NODE* node) {
  return t->get_source() && t->get_source()->get_my_node() == node;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// SOP cones
// ---------------------------------------------------------------------------------------------

unsigned RTL_OPERATOR::count_decoder_sop_leaves(CDB_SGATE_NODE* head, CDB_SGATE_NODE* which_decoder) {
  // An OR adds up the counts of its inputs, a fitting AND counts 1, and 0 stands for a cone that
  // does not fit. OR(AND(d0,x), OR(AND(d1,y), AND(d2,z))) gives 1 + 2 = 3. The same output in two
  // leaves counts twice, so a count equal to the width is not yet a match; decoder_sop_to_selector
  // tests that.
  OPT_ASSERT(head);
  OPT_ASSERT(sutil_is_a_decode_op (which_decoder));
  if (sutil_is_a_or(head)) {
    unsigned total = 0;
    for (CDB_SGATE_ITERM* iterm : head->iterms()) {
      OPT_ASSERT(cdb_is_connected(iterm) && !iterm->is_vcc_or_gnd());
      if (iterm->is_inverted()) return 0;
      const unsigned k = count_decoder_sop_leaves(iterm->get_source()->get_my_node(), which_decoder);
      // One unfit input spoils the whole OR, because a leaf without a decoder output would have no
      // select line in the selector.
      if (k == 0) return 0;
      total += k;
    }
    return total;
  }
  if (sutil_is_a_two_and(head)) {
    CDB_SGATE_ITERM* iterm_a = head->get_input_term(0);
    CDB_SGATE_ITERM* iterm_b = head->get_input_term(1);
    OPT_ASSERT(cdb_is_connected(iterm_a) && !iterm_a->is_vcc_or_gnd());
    OPT_ASSERT(cdb_is_connected(iterm_b) && !iterm_b->is_vcc_or_gnd());
    // An inverted decoder output is 1 for every code but its own, so it cannot serve as a select.
    // The other input is data and may be inverted.
    if (!iterm_a->is_inverted() && driven_by(iterm_a, which_decoder)) return 1;
    if (!iterm_b->is_inverted() && driven_by(iterm_b, which_decoder)) return 1;
    return 0;
  }
  return 0;
}

// Climbs from a cone of current leaves to the gates that read it, recounts each from scratch and
// appends those with exactly target leaves. A gate can be appended twice where paths meet again;
// the caller drops the repeats.
void RTL_OPERATOR::find_decoder_sop_heads(CDB_SGATE_OTERM* oterm, CDB_SGATE_NODE* decoder, unsigned current,
                                          unsigned target, std::vector<CDB_SGATE_NODE*>* solutions) {
  for (CDB_SGATE_ITERM* f : oterm->fanouts()) {
    CDB_SGATE_NODE* g = f->get_my_node();
    const unsigned k = count_decoder_sop_leaves(g, decoder);
    // The count has to grow with each step, which ends the climb. A gate that does not extend the
    // sum is dropped here, such as an OR reading the cone inverted, which counts 0.
    if (k <= current) continue;
    if (k == target)
      solutions->push_back(g);
    else if (g->get_single_oterm())
      find_decoder_sop_heads(g->get_single_oterm(), decoder, k, target, solutions);
  }
}

// Accepts the shapes that count_decoder_sop_leaves accepts, so the node must have had a count
// other than 0. Both vectors grow together: entry i of one belongs to entry i of the other, in the
// order of the cone's inputs and not of the decoder's outputs.
void RTL_OPERATOR::collect_decoder_sop_pairs(CDB_SGATE_NODE* node, std::vector<CDB_SGATE_ITERM*>* sel_iterms,
                                             std::vector<CDB_SGATE_ITERM*>* dat_iterms, CDB_SGATE_NODE* decoder) {
  if (sutil_is_a_two_and(node)) {
    CDB_SGATE_ITERM* a = node->get_input_term(0);
    CDB_SGATE_ITERM* b = node->get_input_term(1);
    // If both inputs are decoder outputs, input 0 becomes the select and input 1 the data.
    if (!a->is_inverted() && driven_by(a, decoder)) {
      sel_iterms->push_back(a);
      dat_iterms->push_back(b);
      return;
    }
    if (b->is_inverted() || !driven_by(b, decoder))
      MSG_INTERNAL_ERROR::report("Select leaf AND is not fed by decoder", "OPT", __FILE__, __LINE__);
    sel_iterms->push_back(b);
    dat_iterms->push_back(a);
    return;
  }
  if (!sutil_is_a_or(node)) MSG_INTERNAL_ERROR::report("Selector SOP contains non AND2/ORn gate", "OPT", __FILE__, __LINE__);
  for (CDB_SGATE_ITERM* iterm : node->iterms()) {
    OPT_ASSERT(cdb_is_connected(iterm) && !iterm->is_vcc_or_gnd());
    OPT_ASSERT(!iterm->is_inverted());
    collect_decoder_sop_pairs(iterm->get_source()->get_my_node(), sel_iterms, dat_iterms, decoder);
  }
}

bool RTL_OPERATOR::decoder_sop_to_selector(CDB_SGATE_NODE* sel_head, CDB_SGATE_NODE* decoder,
                                           CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(sutil_is_a_or(sel_head));
  OPT_ASSERT(sutil_is_a_decode_op(decoder));
  OPT_ASSERT(netlist);
  if (m_verbose)
    opt_debug("Proposed sel headed by OR UID %s from dec UID %s", sel_head->get_debug_name().c_str(),
              decoder->get_debug_name().c_str());
  std::vector<CDB_SGATE_ITERM*> sel_iterms, dat_iterms;
  collect_decoder_sop_pairs(sel_head, &sel_iterms, &dat_iterms, decoder);
  const size_t width = decoder->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_O)->get_width();
  OPT_ASSERT(sel_iterms.size() == width);
  OPT_ASSERT(dat_iterms.size() == width);
  std::set<const CDB_SGATE_OTERM*> seen;
  bool repeat = false;
  // As many selects as outputs and no source twice means that each output is used exactly once:
  // with width 4, four different sources are all four outputs. The insert stands left of the || so
  // that it also runs after a repeat was found.
  for (CDB_SGATE_ITERM* t : sel_iterms) repeat = !seen.insert(t->get_source()).second || repeat;
  // Nothing has been changed up to here, so a refused cone stays as it was.
  if (repeat) return false;
  if (m_verbose) opt_debug("  SOP connects to decoder outs 1:1.  COnverting to sel.");
  if (FILE* f = opt_mux_data_file()) {
    std::fprintf(f, "Converted sum-of-products %s to selector. Data-width %d\n", sel_head->get_string_hpath().c_str(),
                 static_cast<int>(width));
    opt_debug("CORVANE: Converted sum-of-products %s to selector. Data-width %d", sel_head->get_string_hpath().c_str(),
              static_cast<int>(width));
  }
  CDB_SGATE_OPERATOR* sel = opt_create_select_op(&sel_iterms, &dat_iterms, sel_head, netlist);
  CDB_SGATE_OTERM* head_out = sel_head->get_single_oterm();
  // The head's readers move to the selector, and the old OR stays behind until the caller sweeps.
  opt_adopt_as_seen(sel->get_single_oterm(), head_out);
  sel->get_single_oterm()->swap_instance_name(head_out);
  opt_order_selector_by_decoder(decoder, sel);
  return true;
}

// The search climbs only from the gates above decoder output 0, which every matching cone holds.
void RTL_OPERATOR::sop_cones_to_selectors(CDB_SGATE_NETLIST* netlist) {
  int count = 0;
  std::vector<CDB_SGATE_NODE*> solutions;
  // The iterator steps on before the node is worked on, as the body can add nodes to the list.
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    CDB_SGATE_NODE* dec = *it++;
    if (!sutil_is_a_decode_op(dec)) continue;
    CDB_SGATE_OPER_PORT_ENTRY* out = dec->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_O);
    const unsigned w = out->get_width();
    if (w == 0 || !out->get_oterm(0)) continue;
    OPT_ASSERT(solutions.size() == 0);
    for (CDB_SGATE_ITERM* f : out->get_oterm(0)->fanouts()) {
      CDB_SGATE_NODE* g = f->get_my_node();
      const unsigned k = count_decoder_sop_leaves(g, dec);
      if (k == 0) continue;
      // With 4 outputs, an AND over output 0 counts 1 and the climb starts from 1, looking for a
      // gate that counts 4.
      if (k == w)
        solutions.push_back(g);
      else if (g->get_single_oterm())
        find_decoder_sop_heads(g->get_single_oterm(), dec, k, w, &solutions);
    }
    // A head reached along several paths is listed once.
    std::set<CDB_SGATE_NODE*> done;
    // A second conversion of the same head would find its readers already moved to the first
    // selector.
    for (CDB_SGATE_NODE* g : solutions)
      if (done.insert(g).second && decoder_sop_to_selector(g, dec, netlist)) ++count;
    solutions.clear();
  }
  if (count != 0) {
    netlist->prepare_for_use();
    netlist->sweep();
    opt_debug("Converted %d SOP cones to selectors", count);
  }
}

// ---------------------------------------------------------------------------------------------
// Decoder expansion
// ---------------------------------------------------------------------------------------------

namespace {

// A signal with the polarity in which it is needed. Equality takes both, so x and its complement
// are different extra inputs.
struct SGATE_OTERM_INV_PAIR {
  CDB_SGATE_OTERM* m_oterm = nullptr;
  bool m_inverted = false;
  bool operator==(const SGATE_OTERM_INV_PAIR& o) const { return m_oterm == o.m_oterm && m_inverted == o.m_inverted; }
};

// The extra inputs of the gate of one decoder output, or false when the gate does not qualify.
bool extra_inputs(CDB_SGATE_OTERM* out, std::vector<SGATE_OTERM_INV_PAIR>* extra) {
  // The output must have a fanout, as the first one is read without a test; the caller has also
  // checked that there is no second.
  extra->clear();
  CDB_SGATE_ITERM* in = out->first_fanout();
  CDB_SGATE_NODE* gate = in->get_my_node();
  bool toggle = false;
  if (sutil_is_a_and(gate) && !in->is_inverted()) {
    toggle = false;
  } else if (sutil_is_a_or(gate) && in->is_inverted() && gate->get_single_oterm() &&
             opt_oterm_feeds_select_input(gate->get_single_oterm())) {
    // OR(!d, x) is the complement of AND(d, !x), so this OR counts as an AND with an inverted
    // output, and the polarity of its other inputs is flipped to match.
    toggle = true;
  } else {
    return false;
  }
  for (CDB_SGATE_ITERM* t : gate->iterms()) {
    if (t == in) continue;
    // The != works as an exclusive or: on an OR, x is recorded as inverted and !x as uninverted;
    // on an AND both stay as they are.
    extra->push_back(SGATE_OTERM_INV_PAIR{t->get_source(), t->is_inverted() != toggle});
  }
  return true;
}

// Order is ignored, since it does not matter to an AND: {a, !b} and {!b, a} match.
bool same_set(const std::vector<SGATE_OTERM_INV_PAIR>& common, const std::vector<SGATE_OTERM_INV_PAIR>& other) {
  if (common.size() != other.size()) return false;
  for (const SGATE_OTERM_INV_PAIR& e : common) {
    bool found = false;
    for (const SGATE_OTERM_INV_PAIR& x : other) found = found || x == e;
    if (!found) return false;
  }
  return true;
}

// The new input is the highest bit, so old outputs keep their numbers and output num_outs + i is
// old output i AND the common signals. With 2 inputs and 4 outputs, the new one is input 2, and
// output 5 is old output 1 with the common signals true.
void expand_decoder(CDB_SGATE_NODE* dec, const std::vector<SGATE_OTERM_INV_PAIR>& common,
                    CDB_SGATE_NETLIST* netlist) {
  CDB_SGATE_OPERATOR* op = dec->cast_to_operator();
  CDB_SGATE_OPER_PORT_ENTRY* port_in = op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* port_out = op->get_port(CDB_OPER_PORT_TYPE_O);
  const unsigned num_ins = port_in->get_width();
  const unsigned num_outs = port_out->get_width();
  OPT_ASSERT((int)num_outs == (1 << num_ins));
  CDB_SGATE_ITERM* new_in = port_in->create_iterm(num_ins);
  CDB_SGATE_COMB* gate = sutil_create_new_comb(netlist, dec, CDB_COMB_AND);
  for (const SGATE_OTERM_INV_PAIR& e : common) gate->add_unordered_fanin_from_oterm(0, e.m_inverted, e.m_oterm);
  gate->get_single_oterm()->insert_fanout(new_in);
  int used = 0;
  for (unsigned i = 0; i < num_outs; ++i) {
    // Made for unused outputs too, since a decoder needs two to the power of its inputs as its
    // output count.
    CDB_SGATE_OTERM* new_out = port_out->create_oterm(num_outs + i);
    CDB_SGATE_OTERM* oterm = port_out->get_oterm(i);
    if (!oterm || !oterm->has_fanout()) continue;
    OPT_ASSERT(oterm->has_fanout_exactly(1));
    CDB_SGATE_NODE* fo_sgate = oterm->first_fanout()->get_my_node();
    OPT_ASSERT(sutil_is_a_and( fo_sgate ) || sutil_is_a_or( fo_sgate ));
    // Old output i is from now on 1 just when the common AND is 0. No result changes, because its
    // single reader is this gate, whose own readers move to the new output here. For an OR they
    // are moved with an inversion, as the OR is the complement of the product.
    opt_adopt_as_seen(new_out, fo_sgate->get_single_oterm(), sutil_is_a_or(fo_sgate));
    ++used;
  }
  OPT_ASSERT((int)port_out->get_width() == (1 << port_in->get_width()));
  opt_debug_level(3, "Expanded decoder with %d inputs to decoder with %d inputs (%d outputs used)",
                  static_cast<int>(num_ins), static_cast<int>(num_ins + 1), used);
}

}  // namespace

// One reader on a select is enough; the others may be anything.
bool opt_oterm_feeds_select_input(CDB_SGATE_OTERM* oterm) {
  for (CDB_SGATE_ITERM* f : oterm->fanouts()) {
    if (sutil_iterm_is_select_on_selector(f)) return true;
    if (sutil_is_a_mux(f->get_my_node()) && f->get_my_node()->get_input_term(CDB_MUX_SEL) == f) return true;
  }
  return false;
}

// Decoders are widened up to 12 inputs. A decoder none of whose outputs is used is left for the
// sweep. Cost: O(outputs * extra inputs^2) per decoder.
void opt_expand_decoders(CDB_SGATE_NETLIST* netlist) {
  int count = 0;
  std::vector<SGATE_OTERM_INV_PAIR> common, extra;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    CDB_SGATE_NODE* dec = *it++;
    if (!sutil_is_a_decode_op(dec)) continue;
    CDB_SGATE_OPERATOR* op = dec->cast_to_operator();
    CDB_SGATE_OPER_PORT_ENTRY* port_in = op->get_port(CDB_OPER_PORT_TYPE_A);
    CDB_SGATE_OPER_PORT_ENTRY* port_out = op->get_port(CDB_OPER_PORT_TYPE_O);
    const unsigned n = port_in->get_width();
    // Each widening doubles the outputs: 11 inputs with 2048 outputs may still become 12 with
    // 4096.
    if (n >= 12) continue;
    bool failed = false, first = true;
    // The first used output sets the common signals and each later one must match them, as the new
    // input acts on all outputs at once. One used output with a second reader or an unfit gate
    // rules the decoder out.
    for (unsigned i = 0; i < port_out->get_width() && !failed; ++i) {
      CDB_SGATE_OTERM* oterm = port_out->get_oterm(i);
      if (!oterm || !oterm->has_fanout()) continue;
      OPT_ASSERT(!oterm->is_inverted());
      if (!oterm->has_fanout_exactly(1) || !extra_inputs(oterm, &extra)) {
        failed = true;
      } else if (first) {
        common = extra;
        first = false;
      } else if (!same_set(common, extra)) {
        failed = true;
      }
    }
    // If first is still set, no output has a fanout, and common holds at most what an earlier
    // decoder left in it.
    if (failed || first) continue;
    expand_decoder(dec, common, netlist);
    ++count;
  }
  if (count >= 1) {
    netlist->prepare_for_use();
    netlist->sweep();
  }
  opt_debug("Expanded %d decoders", count);
}
