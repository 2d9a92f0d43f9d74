// Known-signal sets of the ODC engine and the implication rules over them.
//
// A known set lists (oterm, value) facts in the order they were added. Facts are accepted only
// about output terminals in the region of interest (unless forced) and only about terminals
// without an output inversion: a terminal with one stays outside every set, which can only hide
// contradictions, never make one.
#include <algorithm>
#include <map>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_rtl_odc.h"
#include "sutil_decsel.h"
#include "sutil_netlist.h"
#include "sutil_onehot.h"
#include "sutil_ops.h"

namespace {

// A linear search is enough for the answer to be unique, because add_known stores at most one fact
// per terminal. Null means unknown, not 0.
const RTL_OTERM_VAL_PAIR* find_fact(const RTL_ODC_KNOWN* set, const CDB_SGATE_OTERM* oterm) {
  for (const RTL_OTERM_VAL_PAIR* p : *set)
    if (p->m_oterm == oterm) return p;
  return nullptr;
}

CDB_SGATE_OPER_PORT_ENTRY* port_of(CDB_SGATE_NODE* node, unsigned type) {
  return node->cast_to_operator()->get_port(type);
}

// The decoder's output port, checked.
CDB_SGATE_OPER_PORT_ENTRY* decoder_out_port(CDB_SGATE_NODE* dec) {
  // With 3 inputs the decoder must have 8 outputs. The rules depend on this, since they read the
  // bits of an output's index as the input values.
  OPT_ASSERT(sutil_is_a_decode_op (dec));
  CDB_SGATE_OPER_PORT_ENTRY* in = port_of(dec, CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* out = port_of(dec, CDB_OPER_PORT_TYPE_O);
  OPT_ASSERT(in && out);
  const unsigned in_width = in->get_width();
  const unsigned out_width = out->get_width();
  OPT_ASSERT(in_width <= 16);
  OPT_ASSERT(((unsigned)1<<in_width) == out_width);
  return out;
}

}  // namespace

// True means that the value is known, while true from the add functions means a contradiction. On
// false, value is left untouched. The input must be connected; constants are answered without the
// set.
bool RTL_ODC::get_known_value(CDB_SGATE_ITERM* target, const RTL_ODC_KNOWN* set, bool* value) const {
  OPT_ASSERT(cdb_is_connected (target));
  if (target->is_vcc()) {
    *value = true;
    return true;
  }
  if (target->is_gnd()) {
    *value = false;
    return true;
  }
  // Facts describe the source terminal, so the input's own inversion is applied here: a source
  // known 1 reads as 0 through an inverted input.
  const RTL_OTERM_VAL_PAIR* p = find_fact(set, target->get_source());
  if (!p) return false;
  *value = p->m_value != target->is_inverted();
  return true;
}

// Returns true only when the set already holds the opposite value. False covers a new fact, a
// repeated one, and one refused because the set is full or the terminal lies outside the region,
// so a caller cannot take false as proof that the fact was stored. force lifts the region test but
// not the size limit.
bool RTL_ODC::add_known(CDB_SGATE_OTERM* oterm, bool value, RTL_ODC_KNOWN* set, bool force) {
  OPT_ASSERT(!oterm->is_inverted());
  // The lookup comes before the limits, so a contradiction is still found when the set is full.
  if (const RTL_OTERM_VAL_PAIR* p = find_fact(set, oterm)) return p->m_value != value;
  if (set->size() >= m_max_known) return false;
  if (!force && !is_interesting(oterm)) return false;
  // The set owns the pair; clear_known frees it.
  set->push_back(new RTL_OTERM_VAL_PAIR{oterm, value});
  return false;
}

// Turns a value wanted at an input into a fact about its source: 1 at an inverted input means the
// source is 0. A constant input stores nothing and contradicts when it has the other value.
bool RTL_ODC::add_known_iterm(CDB_SGATE_ITERM* iterm, bool value, RTL_ODC_KNOWN* set) {
  OPT_ASSERT(cdb_is_connected(iterm));
  if (iterm->is_vcc_or_gnd()) return iterm->is_vcc() != value;
  CDB_SGATE_OTERM* src = iterm->get_source();
  if (src->is_inverted()) return false;
  return add_known(src, value != iterm->is_inverted(), set, false);
}

void RTL_ODC::clear_known(RTL_ODC_KNOWN* set) {
  while (!set->empty()) {
    delete set->back();
    set->pop_back();
  }
}

void RTL_ODC::dump_known(const RTL_ODC_KNOWN* set) {
  opt_debug_level(3, "      %d pairs -", static_cast<int>(set->size()));
  for (const RTL_OTERM_VAL_PAIR* p : *set) {
    const CDB_SGATE_NODE* n = p->m_oterm->get_my_node();
    opt_debug_level(3, "        ot.%d %s UID %s : %s", static_cast<int>(p->m_oterm->get_port_index()),
                    n->get_type_name(), n->get_debug_name().c_str(), p->m_value ? "VCC" : "GND");
  }
}

// ---------------------------------------------------------------------------------------------
// Propagation
// ---------------------------------------------------------------------------------------------

namespace {

// Adds a fact about an output terminal unless it carries an output inversion.
bool add_out(RTL_ODC* odc, CDB_SGATE_OTERM* o, bool v, RTL_ODC_KNOWN* set) {
  if (!o || o->is_inverted()) return false;
  return odc->add_known(o, v, set, false);
}

}  // namespace

// Draws what follows from one fact, first backwards into the gate that drives the terminal, then
// forwards into its fanouts. Returns true at the first contradiction; facts added up to then stay
// in the set.
bool RTL_ODC::pair_rules(RTL_OTERM_VAL_PAIR pair, RTL_ODC_KNOWN* set) {
  CDB_SGATE_OTERM* o = pair.m_oterm;
  const bool v = pair.m_value;
  CDB_SGATE_NODE* n = o->get_my_node();
  if (v && rtl_get_onehot_buddies(o, m_buddies, false)) {
    bool contra = false;
    // A 1 on one terminal of a one-hot group makes its buddies 0. m_buddies is a shared scratch
    // list, so it is emptied before the return on a contradiction too.
    for (CDB_SGATE_OTERM* b : m_buddies)
      if (!contra && b->has_fanout()) contra = add_out(this, b, false, set);
    m_buddies.clear();
    if (contra) return true;
  }
  // An AND at 1 needs 1 on each input and an OR at 0 needs 0 on each, so in both cases the inputs
  // take the output's own value v.
  if ((sutil_is_a_and(n) && v) || (sutil_is_a_or(n) && !v)) {
    for (CDB_SGATE_ITERM* t : n->iterms())
      if (cdb_is_connected(t) && add_known_iterm(t, v, set)) return true;
  }
  if (sutil_is_a_mux(n)) {
    CDB_SGATE_ITERM* d0 = n->get_input_term(CDB_MUX_D0);
    CDB_SGATE_ITERM* d1 = n->get_input_term(CDB_MUX_D1);
    CDB_SGATE_ITERM* sel = n->get_input_term(CDB_MUX_SEL);
    if (cdb_is_connected(d0) && cdb_is_connected(d1) && cdb_is_connected(sel)) {
      bool x = false;
      // A data input that differs from the output cannot be the selected one. With output 1 and d0
      // = 0, the select must be 1 and d1 must be 1; if d1 is known 0 as well, adding that fact
      // reports the contradiction.
      if (get_known_value(d0, set, &x) && x != v) {
        if (add_known_iterm(sel, true, set) || add_known_iterm(d1, v, set)) return true;
      }
      if (get_known_value(d1, set, &x) && x != v) {
        if (add_known_iterm(sel, false, set) || add_known_iterm(d0, v, set)) return true;
      }
      // This comes last so that a select value found by the two tests above is used at once.
      if (get_known_value(sel, set, &x) && add_known_iterm(x ? d1 : d0, v, set)) return true;
    }
  }
  if (sutil_is_a_decode_op(n) && v) {
    CDB_SGATE_OPER_PORT_ENTRY* out = decoder_out_port(n);
    CDB_SGATE_OPER_PORT_ENTRY* in = port_of(n, CDB_OPER_PORT_TYPE_A);
    bool found = false;
    unsigned h = 0;
    for (unsigned k = 0; k < out->get_width(); ++k)
      if (out->get_oterm(k) == o) {
        found = true;
        h = k;
      }
    OPT_ASSERT(found);
    // The hot output's index spells the input values: output 5 of a 3-input decoder means inputs
    // 0, 1 and 2 are 1, 0 and 1.
    for (unsigned j = 0; j < in->get_width(); ++j) {
      CDB_SGATE_ITERM* t = in->get_iterm(j);
      if (cdb_is_connected(t) && add_known_iterm(t, rtl_gimmie_bit(h, j) != 0, set)) return true;
    }
  }
  unsigned seen = 0;
  for (CDB_SGATE_ITERM* f : o->fanouts()) {
    // The cap bounds the work on wide nets. Fanouts past it are not looked at, which can lose
    // facts but cannot make a false one.
    if (seen++ >= 300) break;
    CDB_SGATE_NODE* fn = f->get_my_node();
    // The value as this consumer sees it, after its input inversion. The forward rules below use
    // fv, not v.
    const bool fv = v != f->is_inverted();
    if (sutil_is_a_decode_op(fn) && sutil_op_has_some_fanout(fn)) {
      CDB_SGATE_OPER_PORT_ENTRY* in = port_of(fn, CDB_OPER_PORT_TYPE_A);
      CDB_SGATE_OPER_PORT_ENTRY* out = port_of(fn, CDB_OPER_PORT_TYPE_O);
      OPT_ASSERT(in && out);
      const unsigned width = in->get_width();
      OPT_ASSERT(width <= 16);
      OPT_ASSERT((unsigned)1<<width == out->get_width());
      bool found = false;
      unsigned k = 0;
      for (unsigned j = 0; j < width; ++j)
        if (in->get_iterm(j) == f) {
          found = true;
          k = j;
        }
      OPT_ASSERT(found);
      // Outputs whose index disagrees with the known input bit cannot be hot. In a 2-input decoder
      // with input 1 known 1, outputs 0 and 1 become 0, while 2 and 3 stay open.
      for (unsigned idx = 0; idx < out->get_width(); ++idx)
        if ((rtl_gimmie_bit(idx, k) != 0) != fv && add_out(this, out->get_oterm(idx), false, set)) return true;
    } else if (m_one_hot_selects && sutil_is_a_select_op(fn) && fv) {
      // With one-hot selects, an active select k means that no other data input takes part, so the
      // output equals data k. Without that guarantee another active select could change the
      // result, hence the m_one_hot_selects condition.
      CDB_SGATE_OPER_PORT_ENTRY* sel = port_of(fn, CDB_OPER_PORT_TYPE_A);
      CDB_SGATE_OPER_PORT_ENTRY* dat = port_of(fn, CDB_OPER_PORT_TYPE_B);
      CDB_SGATE_OPER_PORT_ENTRY* out = port_of(fn, CDB_OPER_PORT_TYPE_O);
      CDB_SGATE_OTERM* y = out && out->get_width() ? out->get_oterm(0) : nullptr;
      if (sel && dat && y && y->has_fanout()) {
        for (unsigned k = 0; k < sel->get_width(); ++k) {
          if (sel->get_iterm(k) != f || k >= dat->get_width()) continue;
          CDB_SGATE_ITERM* d = dat->get_iterm(k);
          bool x = false;
          if (cdb_is_connected(d) && get_known_value(d, set, &x) && add_out(this, y, x, set)) return true;
        }
      }
    } else if (sutil_is_a_and(fn) && !fv) {
      // One 0 settles an AND and one 1 settles an OR, whatever the other inputs are.
      // completion_rules relies on these two cases being handled here.
      CDB_SGATE_OTERM* y = fn->get_output_term(0);
      if (y && y->has_fanout() && add_out(this, y, false, set)) return true;
    } else if (sutil_is_a_or(fn) && fv) {
      CDB_SGATE_OTERM* y = fn->get_output_term(0);
      if (y && y->has_fanout() && add_out(this, y, true, set)) return true;
    }
  }
  if (sutil_is_a_decode_op(n) && v) {
    CDB_SGATE_OPER_PORT_ENTRY* out = decoder_out_port(n);
    // Exactly one output of a decoder is hot, so a 1 on this one makes the others 0.
    for (unsigned k = 0; k < out->get_width(); ++k) {
      CDB_SGATE_OTERM* x = out->get_oterm(k);
      if (x && x != o && x->has_fanout() && add_out(this, x, false, set)) return true;
    }
  }
  return false;
}

// Holds the rules that need several facts at once, where pair_rules starts from a single one. Each
// group of rules is skipped once the set is full. As there, true means a contradiction.
bool RTL_ODC::completion_rules(RTL_ODC_KNOWN* set) {
  // Decoder completion: a decoder with outputs known 0 and none known 1.
  if (set->size() < m_max_known) {
    // Decoders are gathered before facts are added, because growing the set would invalidate a
    // range loop over it. One with a known 1 is left out, since pair_rules already sets its other
    // outputs to 0.
    std::vector<CDB_SGATE_NODE*> hot, cold;
    for (const RTL_OTERM_VAL_PAIR* p : *set) {
      CDB_SGATE_NODE* n = p->m_oterm->get_my_node();
      if (!sutil_is_a_decode_op(n)) continue;
      std::vector<CDB_SGATE_NODE*>& list = p->m_value ? hot : cold;
      if (std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
    }
    for (CDB_SGATE_NODE* dec : cold) {
      if (std::find(hot.begin(), hot.end(), dec) != hot.end()) continue;
      CDB_SGATE_OPER_PORT_ENTRY* out = decoder_out_port(dec);
      std::vector<CDB_SGATE_OTERM*> open;
      bool missing = false;
      for (unsigned k = 0; k < out->get_width(); ++k) {
        CDB_SGATE_OTERM* x = out->get_oterm(k);
        if (!x) {
          missing = true;
          continue;
        }
        if (!find_fact(set, x)) open.push_back(x);
      }
      if (missing) continue;  // an output without a terminal may be the hot one
      // With no open output, every output is known 0, which a decoder cannot show. With one left,
      // that one must be hot: outputs 0, 1 and 2 of four known 0 make output 3 a 1.
      if (open.empty()) return true;
      if (open.size() == 1 && add_out(this, open[0], true, set)) return true;
      if (set->size() >= m_max_known) break;
    }
  }
  // OR of decoder outputs known 1: the outputs it does not read are 0.
  if (set->size() < m_max_known) {
    // The count is fixed before the loop, so facts added by this rule wait for the next round.
    const size_t n_facts = set->size();
    for (size_t i = 0; i < n_facts; ++i) {
      const RTL_OTERM_VAL_PAIR p = *(*set)[i];
      CDB_SGATE_NODE* g = p.m_oterm->get_my_node();
      if (!p.m_value || !sutil_is_a_or(g) || !p.m_oterm->has_fanout()) continue;
      CDB_SGATE_NODE* dec = nullptr;
      bool all = g->get_input_count() != 0;
      for (CDB_SGATE_ITERM* t : g->iterms()) {
        OPT_ASSERT(cdb_is_connected (t));
        CDB_SGATE_NODE* src = t->get_source() ? t->get_source()->get_my_node() : nullptr;
        // The rule needs plain reads of one decoder. An inverted input would make the OR 1 while
        // that output is 0, and a constant or a second decoder would leave open where the hot
        // output is.
        if (t->is_inverted() || t->is_vcc_or_gnd() || !sutil_is_a_decode_op(src) || (dec && src != dec)) {
          all = false;
          break;
        }
        dec = src;
      }
      if (!all) continue;
      CDB_SGATE_OPER_PORT_ENTRY* out = port_of(dec, CDB_OPER_PORT_TYPE_O);
      // If the OR reads outputs 1 and 2 of a 4-output decoder and is 1, the hot output is one of
      // these two, so outputs 0 and 3 are 0.
      for (unsigned k = 0; k < out->get_width(); ++k) {
        CDB_SGATE_OTERM* x = out->get_oterm(k);
        if (x && x->has_fanout() && !sutil_oterm_feeds_gate(x, g) && add_out(this, x, false, set)) return true;
      }
      if (set->size() >= m_max_known) break;
    }
  }
  // Comb evaluation.
  if (set->size() < m_max_known) {
    std::vector<CDB_SGATE_NODE*> gates;
    for (const RTL_OTERM_VAL_PAIR* p : *set) {
      unsigned seen = 0;
      for (CDB_SGATE_ITERM* f : p->m_oterm->fanouts()) {
        if (seen++ >= 500) break;
        CDB_SGATE_NODE* g = f->get_my_node();
        if (!sutil_is_a_comb(g) || g->get_output_count() == 0) continue;
        CDB_SGATE_OTERM* c = g->get_output_term(0);
        if (!c || !c->has_fanout() || !is_interesting(c)) continue;
        if (std::find(gates.begin(), gates.end(), g) == gates.end()) gates.push_back(g);
      }
    }
    for (CDB_SGATE_NODE* g : gates) {
      if (set->size() >= m_max_known) break;
      const CDB_COMB_TYPE type = g->cast_to_comb()->get_comb_type();
      if (type != CDB_COMB_AND && type != CDB_COMB_OR && type != CDB_COMB_XOR) continue;
      CDB_SGATE_OTERM* c = g->get_output_term(0);
      if (c->is_inverted()) continue;
      unsigned num_vcc = 0, num_gnd = 0, unknown = 0;
      CDB_SGATE_ITERM* u = nullptr;
      for (CDB_SGATE_ITERM* t : g->iterms()) {
        OPT_ASSERT(cdb_is_connected(t));
        bool x = false;
        if (get_known_value(t, set, &x)) {
          (x ? num_vcc : num_gnd)++;
        } else {
          u = t;
          // Two unknown inputs end the count, as this rule solves for one at most. A settling 0 on
          // an AND or 1 on an OR is not lost, since pair_rules carries it forward.
          if (++unknown == 2) break;
        }
      }
      if (unknown >= 2) continue;
      const RTL_OTERM_VAL_PAIR* cp = find_fact(set, c);
      const bool c_known = cp != nullptr;
      const bool cv = cp && cp->m_value;
      if (unknown == 1) {
        // With one input open, only a known output can fix it. An OR at 1 whose other inputs are 0
        // needs a 1 there, and an AND at 0 whose other inputs are 1 needs a 0.
        if (!c_known) continue;
        if (type == CDB_COMB_OR && cv && num_vcc == 0) {
          if (add_known_iterm(u, true, set)) return true;
        } else if (type == CDB_COMB_AND && !cv && num_gnd == 0) {
          if (add_known_iterm(u, false, set)) return true;
        } else if (type == CDB_COMB_XOR) {
          // The open input makes up the parity: output 1 with known inputs 1 and 1 has an even
          // count of ones, so the open input must be 1.
          if (add_known_iterm(u, cv != ((num_vcc & 1) != 0), set)) return true;
        }
      } else {
        // Each input is known here, so the output can be computed: an OR without a 1 is 0, an AND
        // without a 0 is 1, and an XOR is 1 for an odd number of ones.
        OPT_ASSERT(num_vcc + num_gnd > 0);
        if (type == CDB_COMB_OR && num_vcc == 0) {
          if (add_out(this, c, false, set)) return true;
        } else if (type == CDB_COMB_AND && num_gnd == 0) {
          if (add_out(this, c, true, set)) return true;
        } else if (type == CDB_COMB_XOR) {
          if (add_out(this, c, (num_vcc & 1) != 0, set)) return true;
        }
      }
    }
  }
  // 2:1 MUX evaluation.
  if (set->size() < m_max_known) {
    std::vector<CDB_SGATE_NODE*> muxes;
    for (const RTL_OTERM_VAL_PAIR* p : *set) {
      unsigned seen = 0;
      for (CDB_SGATE_ITERM* f : p->m_oterm->fanouts()) {
        if (seen++ >= 200) break;
        CDB_SGATE_NODE* g = f->get_my_node();
        if (!sutil_is_a_mux(g)) continue;
        CDB_SGATE_OTERM* c = g->get_output_term(0);
        if (!c || !c->has_fanout() || !is_interesting(c)) continue;
        if (std::find(muxes.begin(), muxes.end(), g) == muxes.end()) muxes.push_back(g);
      }
    }
    for (CDB_SGATE_NODE* g : muxes) {
      if (set->size() >= m_max_known) break;
      CDB_SGATE_ITERM* d0 = g->get_input_term(CDB_MUX_D0);
      CDB_SGATE_ITERM* d1 = g->get_input_term(CDB_MUX_D1);
      CDB_SGATE_ITERM* sel = g->get_input_term(CDB_MUX_SEL);
      if (!cdb_is_connected(d0) || !cdb_is_connected(d1) || !cdb_is_connected(sel)) continue;
      CDB_SGATE_OTERM* c = g->get_output_term(0);
      bool v0 = false, v1 = false, s = false;
      const bool k0 = get_known_value(d0, set, &v0), k1 = get_known_value(d1, set, &v1);
      const bool ks = get_known_value(sel, set, &s);
      // Equal data values fix the output even when the select is unknown. Otherwise the select and
      // the data input it picks must both be known.
      if (k0 && k1 && v0 == v1) {
        if (add_out(this, c, v0, set)) return true;
      } else if (ks && !s && k0) {
        if (add_out(this, c, v0, set)) return true;
      } else if (ks && s && k1) {
        if (add_out(this, c, v1, set)) return true;
      }
    }
  }
  // Adder evaluation: the low sum bits while both operand bits are known.
  if (set->size() < m_max_known) {
    const std::vector<CDB_SGATE_OTERM*> marked = m_marked_oterms;
    for (CDB_SGATE_OTERM* m : marked) {
      CDB_SGATE_NODE* add = m->get_my_node();
      if (!sutil_is_a_add_op(add)) continue;
      CDB_SGATE_OPER_PORT_ENTRY* a = port_of(add, CDB_OPER_PORT_TYPE_A);
      CDB_SGATE_OPER_PORT_ENTRY* b = port_of(add, CDB_OPER_PORT_TYPE_B);
      CDB_SGATE_OPER_PORT_ENTRY* o = port_of(add, CDB_OPER_PORT_TYPE_O);
      if (!a || !b || !o) continue;
      const unsigned width = a->get_width();
      OPT_ASSERT(b->get_width() == width);
      CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(add);
      // The carry below starts at 0, so an adder whose carry-in is connected to anything but
      // ground is left out.
      if (cin && cdb_is_connected(cin) && !cin->is_gnd()) continue;
      bool carry = false;
      for (unsigned i = 0; i < width; ++i) {
        CDB_SGATE_ITERM* ai = a->get_iterm(i);
        CDB_SGATE_ITERM* bi = b->get_iterm(i);
        bool x = false, y = false;
        if (!cdb_is_connected(ai) || !cdb_is_connected(bi)) break;
        // The walk ends at the first unknown operand bit, because the carry into the bits above it
        // is then unknown too.
        if (!get_known_value(ai, set, &x) || !get_known_value(bi, set, &y)) break;
        // The sum bit uses the carry coming in, so it is computed before the carry is updated. For
        // 3 + 1, bit 0 gives sum 0 and carry 1, and bit 1 gives 1 + 0 + 1, again sum 0 and carry
        // 1.
        const bool sum = x != y ? !carry : carry;
        carry = (x && y) || (x && carry) || (y && carry);
        CDB_SGATE_OTERM* s = i < o->get_width() ? o->get_oterm(i) : nullptr;
        if (s && s->has_fanout() && add_out(this, s, sum, set)) return true;
      }
    }
  }
  return false;
}

// Finds the contradiction in which a whole one-hot group is known 0. A single unknown or 1 among
// the buddies clears the group.
bool RTL_ODC::one_hot_check(RTL_ODC_KNOWN* set) {
  CDB_SGATE_OTERM* previous = nullptr;
  bool contra = false;
  for (size_t i = 0; i < set->size() && !contra; ++i) {
    const RTL_OTERM_VAL_PAIR* p = (*set)[i];
    if (p->m_value || !rtl_get_onehot_buddies(p->m_oterm, m_buddy_check, false)) continue;
    // An empty list is skipped because it would pass as all zero. The first buddy serves as a mark
    // of the group, which saves scanning it again for the next fact when that mark is the same.
    if (m_buddy_check.empty() || m_buddy_check.front() == previous) continue;
    previous = m_buddy_check.front();
    bool all_zero = true;
    for (CDB_SGATE_OTERM* b : m_buddy_check) {
      const RTL_OTERM_VAL_PAIR* q = find_fact(set, b);
      if (!q || q->m_value) {
        all_zero = false;
        break;
      }
    }
    contra = all_zero;
  }
  m_buddy_check.clear();
  return contra;
}

// Repeats both kinds of rules until a round adds nothing, the set is full or the iterations run
// out. True means that the facts cannot hold together. The set keeps what was derived, and the
// caller still has to clear it.
bool RTL_ODC::propagate_known_signals(RTL_ODC_KNOWN* set, int iterations) {
  OPT_ASSERT(set);
  bool contra = false;
  while (iterations > 0 && !contra) {
    --iterations;
    const size_t before = set->size();
    // Only facts present at the start of the round are visited, by index because the set grows
    // meanwhile. Older facts are visited again in later rounds, as a rule may need a second fact
    // that was missing before.
    for (size_t i = 0; i < before && !contra; ++i) contra = pair_rules(*(*set)[i], set);
    if (!contra) contra = completion_rules(set);
    if (contra) return true;
    // Facts are not removed during propagation, so an unchanged size means that nothing new was
    // stored.
    if (set->size() == before || set->size() >= m_max_known) break;
  }
  // The group check runs once at the end, over the finished set, and also when iterations is 0.
  return one_hot_check(set) || contra;
}

// Adds what must hold for a change of oterm to be seen further on, following the path while it has
// a single fanout. At a branch the walk stops, since a change blocked on one way could still be
// seen on another. The conditions can contradict the set, which then returns true, but the walk
// goes on and adds the rest.
bool RTL_ODC::add_observability_conditions(CDB_SGATE_OTERM* oterm, RTL_ODC_KNOWN* set, int depth) {
  OPT_ASSERT(oterm);
  OPT_ASSERT(set);
  bool contra = false;
  CDB_SGATE_OTERM* cur = oterm;
  while (cur && cur->has_fanout_exactly(1)) {
    CDB_SGATE_ITERM* f = cur->first_fanout();
    CDB_SGATE_NODE* fn = f->get_my_node();
    if (sutil_is_a_mux(fn)) {
      CDB_SGATE_ITERM* sel = fn->get_input_term(CDB_MUX_SEL);
      // A signal on D1 is seen only with the select at 1, one on D0 only with 0. If the signal is
      // the select itself, no condition is added.
      if (f != sel && cdb_is_connected(sel))
        contra = add_known_iterm(sel, f == fn->get_input_term(CDB_MUX_D1), set) || contra;
    } else if (sutil_is_a_and(fn) || sutil_is_a_or(fn)) {
      // The side inputs must not settle the gate: 1 for an AND, 0 for an OR. The add call stands
      // before contra in the expression, so it is made even after a contradiction.
      const bool nc = sutil_is_a_and(fn);
      for (CDB_SGATE_ITERM* t : fn->iterms())
        if (t != f && cdb_is_connected(t)) contra = add_known_iterm(t, nc, set) || contra;
    } else if (!sutil_is_a_comb(fn)) {
      break;
    }
    // depth counts the gates after the first: 0 handles one gate, 2 handles up to three. Other
    // comb gates, such as an XOR, are passed without a condition but still use up depth.
    if (depth < 1) break;
    --depth;
    cur = fn->get_output_count() ? fn->get_output_term(0) : nullptr;
  }
  return contra;
}
