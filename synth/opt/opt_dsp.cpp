// The older DSP inferencer: on families outside the DSP WYSIWYG flow, sums of two to four
// multipliers and accumulators over a multiplier or a multiplier-adder become vexmult_add and
// vexmult_accum components (opt_dsp_logic).
//
// A run makes up to 10 passes over the netlist's adders; each pass may build on the candidates
// of the one before (a sum of two under an adder with another multiplier becomes a sum of three,
// two sums of two a sum of four, a sum under an accumulator register a multiplier-adder
// accumulator). Stand-alone candidates whose registers fit the family are then implemented; the
// logic they replace is left to the closing sweep. Recognition only exchanges the operands of
// ADD operators, moves inversions to inputs and flips 2:1 MUX selects, all of which keep the
// function. Ini: rtl_no_adder_chain. Cost: linear in the netlist per pass.
#include "opt_dsp.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "gen_profiler.h"
#include "msg_internal_error.h"
#include "opt_dsp_logic.h"
#include "opt_msgs.h"
#include "rtl_family_info.h"
#include "sutil_adder.h"
#include "sutil_arith.h"
#include "sutil_decsel.h"
#include "sutil_dsp.h"
#include "sutil_events.h"
#include "sutil_ops.h"

namespace {

// The condition and the reported text are separate arguments, so a message can name other
// variables than the test uses. The do/while wrapper makes the macro one statement, which keeps it
// usable as the body of an unbraced if.
#define OPT_DSP_CHECK(cond, text)                                            \
  do {                                                                       \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", __FILE__, __LINE__); \
  } while (0)

// Null goes in and null comes out, so callers can chain this on a driver that may be missing. A
// kind of -1 accepts an operator of whatever type; another value must equal the operator's type.
CDB_SGATE_OPERATOR* as_oper(CDB_SGATE_NODE* n, int kind = -1) {
  CDB_SGATE_OPERATOR* op = n ? n->cast_to_operator() : nullptr;
  return op && (kind < 0 || op->get_oper_type() == static_cast<unsigned>(kind)) ? op : nullptr;
}
bool is_mult(CDB_SGATE_NODE* n) { return as_oper(n, CDB_OPER_MULTIPLY) != nullptr; }
// A tied terminal that still has a source does not count as constant here, so code that gets true
// may skip looking for a driver.
bool is_const(const CDB_SGATE_ITERM* t) { return t && t->is_tied() && !t->get_source(); }
CDB_SGATE_NODE* driver(const CDB_SGATE_ITERM* t) {
  return t && t->get_source() ? t->get_source()->get_my_node() : nullptr;
}
// The node driving the terminal, looking through one register to what drives its data input.
CDB_SGATE_NODE* source_through_reg(const CDB_SGATE_ITERM* t) {
  // One register is looked through at the most: with two in series the result is the second
  // register, which then matches neither a multiplier nor a candidate's root. An undriven data
  // input gives null.
  CDB_SGATE_NODE* n = driver(t);
  if (n && n->get_sgate_type() == CDB_SGATE_DFF_ENUM) n = driver(n->get_input_term(CDB_DFF_D));
  return n;
}
// Normalises adder d so that the side the test recognises on a port-B bit feeds port A: such a
// bit is exchanged with its port-A partner, and a pair of constants keeps any GND on port A.
template <class FROM_SIDE>
void side_to_port_a(CDB_SGATE_OPERATOR* d, FROM_SIDE from_side) {
  // Exchanging the two operands of single bit positions is valid for an adder alone, because each
  // position contributes a + b whichever port holds which bit. Hence the check that d adds and
  // that both ports have the same width.
  OPT_DSP_CHECK(sutil_is_a_add_op(d), "sutil_is_a_add_op(dest_oper)");
  const unsigned w = opt_dsp_port_width(d, CDB_OPER_PORT_TYPE_A);
  OPT_DSP_CHECK(w == opt_dsp_port_width(d, CDB_OPER_PORT_TYPE_B), "width_a == width_b");
  for (unsigned i = 0; i < w; ++i) {
    CDB_SGATE_ITERM* ta = opt_dsp_in_bit(d, CDB_OPER_PORT_TYPE_A, i);
    CDB_SGATE_ITERM* tb = opt_dsp_in_bit(d, CDB_OPER_PORT_TYPE_B, i);
    if (is_const(ta) && is_const(tb)) {
      // Example: A = VCC with B = GND becomes A = GND with B = VCC. A zero extension of the value
      // wanted on port A therefore ends up on port A, next to its value bits.
      if (tb->is_gnd()) sutil_swap_iterm_connections(ta, tb);
    } else if (from_side(tb)) {
      sutil_swap_iterm_connections(ta, tb);
    }
  }
}
// The recognition indexes ports A, B and O with the same bit numbers, which holds together when
// the three widths agree.
bool equal_widths(const CDB_SGATE_OPERATOR* d) {
  const unsigned w = opt_dsp_port_width(d, CDB_OPER_PORT_TYPE_A);
  return w == opt_dsp_port_width(d, CDB_OPER_PORT_TYPE_B) && w == opt_dsp_port_width(d, CDB_OPER_PORT_TYPE_O);
}
// The offset of the operand and result bits in an adder that may subtract: they start at position
// 1 there and at 0 in a plain adder. A 16-bit product thus needs ports of at least 17 bits on a
// subtractor.
unsigned sub_bit(const CDB_SGATE_OPERATOR* d) { return rtl_oper_might_be_subtractor(d) ? 1 : 0; }
// An unsigned difference that went below zero wraps at its adder's width; the block widens
// the exact difference instead, so such a sum may not be widened.
bool widening_changes(const OPT_DSP_LOGIC* c) {
  // Representation 1 is unsigned and 2 is signed. Example: 3 - 5 at 8 bits wraps to 254;
  // zero-extended to 10 bits it stays 254, while the exact difference -2 is 1022 in 10 bits. An
  // add/sub operator counts as well, since its control may select the subtraction.
  return c->get_representation() == 1 &&
         (c->root_subtracts() || c->get_root()->get_oper_type() == CDB_OPER_ADDSUB);
}

}  // namespace

// One run of the inferencer: the candidates, the map from roots to them and the scratch of one
// attempt.
class OPT_DSP_RUN {
 public:
  OPT_DSP_RUN(OPT_DSP_INFERENCER* inferencer, const OPT_DSP_BUILD_CTX& ctx, std::vector<MSG_POST*>* messages)
      : m_inferencer(inferencer), m_ctx(ctx), m_messages(messages), m_family(ctx.m_family_info) {}

  void run();

 private:
  // The facts gathered by one attempt. A width of 0 means that no multiplier has set the shape
  // yet, and representation is 0 for unset, 1 for unsigned, 2 for signed. It has to be reset
  // before each new kind of attempt, or the widths, clock groups and result registers of a failed
  // one would leak into the next.
  struct SCRATCH {
    bool m_truncated = false, m_extended = false, m_level_extended = false;
    uint32_t m_representation = 0, m_width_a = 0, m_width_b = 0;
    OPT_DSP_CLOCK_GROUPS m_groups;
    std::vector<CDB_SGATE_OTERM*> m_result_regs;
  };

  bool try_adder(CDB_SGATE_OPERATOR* d);
  // Tells whether the readers of the node's used outputs are one single node at one register
  // depth, so that absorbing the node leaves no other reader in need of its value.
  bool single_destination(CDB_SGATE_NODE* n) const;
  OPT_DSP_LOGIC* candidate_at(CDB_SGATE_NODE* n) const {
    auto it = m_map.find(n);
    return it == m_map.end() ? nullptr : it->second;
  }
  // Takes ownership of a candidate and makes it the one found at its root, replacing an earlier
  // entry for that root. The raw pointer stays valid while m_candidates grows, because the vector
  // moves the unique_ptr and not the object.
  template <class T>
  T* keep(std::unique_ptr<T> logic) {
    T* raw = logic.get();
    m_map[logic->get_root()] = raw;
    m_candidates.push_back(std::move(logic));
    return raw;
  }

  // Recognition pieces.
  bool register_check(CDB_SGATE_NODE* reg, OPT_SECONDARY_SIGNALS* record, bool first) const;
  bool reads_result_bits(CDB_SGATE_OPERATOR* d, unsigned port, unsigned first, unsigned count, bool negated,
                         bool push, const CDB_SGATE_OPERATOR* src, unsigned src_first,
                         OPT_SECONDARY_SIGNALS* record) const;
  bool extension_bit(CDB_SGATE_ITERM* t, const CDB_SGATE_OTERM* top_driver, bool negated, bool push);
  void normalise_for_sum(CDB_SGATE_OPERATOR* d, const CDB_SGATE_NODE* n) const;
  void normalise_for_accumulator(CDB_SGATE_OPERATOR* d, const CDB_SGATE_NODE* n) const;
  bool multiplier_check(CDB_SGATE_OPERATOR* m, CDB_SGATE_OPERATOR* d, unsigned port, OPT_SECONDARY_SIGNALS* record,
                        bool level);
  bool level_check(const OPT_DSP_LOGIC* c, CDB_SGATE_OPERATOR* d, unsigned port, OPT_SECONDARY_SIGNALS* record);
  bool feed_check(CDB_SGATE_NODE* n, const OPT_DSP_LOGIC* fed, CDB_SGATE_OPERATOR* d, OPT_SECONDARY_SIGNALS* record);
  bool feedback_check(CDB_SGATE_OPERATOR* d, OPT_SECONDARY_SIGNALS* acc, CDB_SGATE_ITERM** load);

  bool try_sum_of_two(CDB_SGATE_OPERATOR* d, CDB_SGATE_OPERATOR* a, CDB_SGATE_OPERATOR* b);
  bool try_sum_of_three(CDB_SGATE_OPERATOR* d, OPT_SUM_OF_TWO_MULTIPLIER_ADDER* c, CDB_SGATE_OPERATOR* m);
  bool try_sum_of_four(CDB_SGATE_OPERATOR* d, OPT_SUM_OF_TWO_MULTIPLIER_ADDER* a, OPT_SUM_OF_TWO_MULTIPLIER_ADDER* b);
  bool try_accumulator(CDB_SGATE_OPERATOR* d, CDB_SGATE_NODE* src_a, CDB_SGATE_NODE* src_b, OPT_DSP_LOGIC* ca,
                       OPT_DSP_LOGIC* cb);
  // What one port of a possible chain adder reads, walking back from the adder: an optional zero
  // gate, up to two register stages, then a candidate's root. Near is the stage next to the adder
  // and far the one behind it; the two vectors hold the outputs of those registers in bit order.
  struct SIDE {
    CDB_SGATE_NODE* m_node = nullptr;
    OPT_DSP_LOGIC* m_block = nullptr;
    CDB_SGATE_ITERM* m_zero = nullptr;
    unsigned m_levels = 0;
    OPT_SECONDARY_SIGNALS m_near, m_far;
    std::vector<CDB_SGATE_OTERM*> m_near_vec, m_far_vec;
  };
  bool find_side(CDB_SGATE_OPERATOR* d, unsigned port, SIDE* side) const;
  bool link_check(CDB_SGATE_OPERATOR* d, unsigned port, SIDE* side);
  bool try_chain(CDB_SGATE_OPERATOR* d);
  // The conditions on the adder that joins existing sums: a plain, non-subtracting addition with
  // equal port widths. Because of them level_check can start at port bit 0 and expect uninverted
  // operands.
  bool top_adder_ok(const CDB_SGATE_OPERATOR* d) const {
    return sutil_is_a_add_op(d) && !rtl_oper_might_be_subtractor(d) && opt_dsp_node_allowed(d) && equal_widths(d);
  }

  OPT_DSP_INFERENCER* m_inferencer;
  OPT_DSP_BUILD_CTX m_ctx;
  std::vector<MSG_POST*>* m_messages;
  const RTL_FAMILY_INFO* m_family;
  SCRATCH m_s;
  // Root node to the candidate that currently stands for it. The pointers are not owned, and an
  // entry is redirected when a sum of four becomes the first link of a chain.
  std::map<CDB_SGATE_NODE*, OPT_DSP_LOGIC*> m_map;
  // Owns the candidates, including those absorbed into larger ones, since a larger candidate keeps
  // pointers to its parts. They must live until the run ends.
  std::vector<std::unique_ptr<OPT_DSP_LOGIC>> m_candidates;
};

bool OPT_DSP_RUN::single_destination(CDB_SGATE_NODE* n) const {
  const CDB_SGATE_NODE* dest = nullptr;
  int depth = -1;
  for (CDB_SGATE_OTERM* o : n->oterms()) {
    // Outputs without readers do not count against the node, so a product with unused top bits can
    // still pass.
    if (!o || o->get_fanout_count() == 0) continue;
    CDB_SGATE_OTERM* cur = o;
    int d = 0;
    CDB_SGATE_NODE* reached = (*cur->fanouts().begin())->get_my_node();
    // A register is looked through when it is the output's sole reader. If the output also feeds
    // something else, the register itself counts as a destination and the comparison below fails.
    if (reached->get_sgate_type() == CDB_SGATE_DFF_ENUM && cur->get_fanout_count() == 1) {
      cur = reached->get_output_term(0);
      if (!cur || cur->get_fanout_count() == 0) return false;
      d = 1;
    }
    for (CDB_SGATE_ITERM* f : cur->fanouts()) {
      if (!dest) dest = f->get_my_node(), depth = d;
      // The depth has to agree too: with bit 0 read directly (0) and bit 1 through a register (1),
      // the node is refused even though both end in the same adder.
      if (f->get_my_node() != dest || d != depth) return false;
    }
  }
  return dest != nullptr;
}

// The first bit of a vector fills the record and the later bits are compared with it, which makes
// the whole vector one register stage. A record can serve one vector: passing a filled one with
// first set trips the checks.
bool OPT_DSP_RUN::register_check(CDB_SGATE_NODE* reg, OPT_SECONDARY_SIGNALS* record, bool first) const {
  if (first) {
    OPT_DSP_CHECK(record->clock_iterm == nullptr, "pipeline_signals->clock_iterm == NULL");
    OPT_DSP_CHECK(record->ena_iterm == nullptr, "pipeline_signals->clock_enable_iterm == NULL");
    OPT_DSP_CHECK(record->clr_iterm == nullptr, "pipeline_signals->clear_iterm == NULL");
  }
  if (!opt_dsp_dff_absorbable(reg)) return false;
  const OPT_SECONDARY_SIGNALS s = opt_dsp_dff_signals(reg);
  OPT_DSP_CHECK(s.clock_iterm != nullptr, "clock_iterm != NULL");
  if (first) {
    *record = s;
    return true;
  }
  return opt_dsp_same_group(*record, s);
}

// Bits first..first+count-1 of d's port read src's result bits src_first and up, in order, each
// with the given inversion (pushed to the inputs first when asked), either all directly or all
// through one register stage whose signals agree with the record.
bool OPT_DSP_RUN::reads_result_bits(CDB_SGATE_OPERATOR* d, unsigned port, unsigned first, unsigned count, bool negated,
                                    bool push, const CDB_SGATE_OPERATOR* src, unsigned src_first,
                                    OPT_SECONDARY_SIGNALS* record) const {
  bool registered = false;
  for (unsigned i = 0; i < count; ++i) {
    CDB_SGATE_ITERM* t = opt_dsp_in_bit(d, port, i + first);
    // Inversions are moved before the polarity test, so that an inverted terminal gets the chance
    // to become a plain one. Without the push the terminal is judged as it stands.
    if (t && push) rtl_push_invert_to_inputs(t);
    if (!t || t->is_inverted() != negated || !t->get_source()) return false;
    CDB_SGATE_NODE* n = driver(t);
    const bool is_reg = n->get_sgate_type() == CDB_SGATE_DFF_ENUM;
    // Bit 0 decides whether the whole value is registered. A mix of direct and registered bits
    // would put parts of one value in different clock cycles.
    if (i == 0) registered = is_reg;
    if (is_reg != registered) return false;
    if (is_reg) {
      if (!register_check(n, record, i == 0)) return false;
      t = n->get_input_term(CDB_DFF_D);
      // The polarity was compared at the port, so another inversion in front of the register would
      // turn the bit over unnoticed.
      if (!t || t->is_inverted()) return false;
    }
    // Order matters as well as origin. With src_first = 1, as for a subtracting source, the first
    // port bit must read result bit 1, the next one result bit 2 and so on.
    if (t->get_source() != opt_dsp_out_bit(src, i + src_first)) return false;
  }
  return true;
}

// An extension bit above a value whose top bit was read from top_driver: a constant (ground, or
// power on a negated port) makes the value unsigned, a copy of the top bit signed.
bool OPT_DSP_RUN::extension_bit(CDB_SGATE_ITERM* t, const CDB_SGATE_OTERM* top_driver, bool negated, bool push) {
  if (push) rtl_push_invert_to_inputs(t);
  if (is_const(t)) {
    // Zero-extending a signed value would change the negative ones: -1 in 8 bits would read as
    // 255. The callers set the representation beforehand, so in practice an extension confirms the
    // sign or refuses the match.
    if (m_s.m_representation == 2) return false;
    // A negated port carries the complement of its operand, so the extension zero appears there as
    // power.
    if (negated ? !t->is_vcc() : !t->is_gnd()) return false;
    m_s.m_representation = 1;
    return true;
  }
  // The copy must come from the very output that drives the top value bit, with the port's
  // inversion. For a registered value that output belongs to the register and not to the logic
  // before it.
  if (!t->get_source() || t->get_source() != top_driver || t->is_inverted() != negated) return false;
  if (m_s.m_representation == 1) return false;
  m_s.m_representation = 2;
  return true;
}

void OPT_DSP_RUN::normalise_for_sum(CDB_SGATE_OPERATOR* d, const CDB_SGATE_NODE* n) const {
  // Collects the bits of n, direct or through one register, on port A. The callers then check n
  // against port A and the other operand against port B without trying both arrangements.
  side_to_port_a(d, [n](CDB_SGATE_ITERM* tb) { return source_through_reg(tb) == n; });
}

// The opposite direction to the sum case: the fed value and its constant extension bits go to port
// B, which leaves port A for the accumulator's feedback, as feedback_check and feed_check expect.
void OPT_DSP_RUN::normalise_for_accumulator(CDB_SGATE_OPERATOR* d, const CDB_SGATE_NODE* n) const {
  const unsigned w = opt_dsp_port_width(d, CDB_OPER_PORT_TYPE_A);
  OPT_DSP_CHECK(w == opt_dsp_port_width(d, CDB_OPER_PORT_TYPE_B), "width_a == width_b");
  for (unsigned i = 0; i < w; ++i) {
    CDB_SGATE_ITERM* ta = opt_dsp_in_bit(d, CDB_OPER_PORT_TYPE_A, i);
    CDB_SGATE_ITERM* tb = opt_dsp_in_bit(d, CDB_OPER_PORT_TYPE_B, i);
    if (is_const(ta) || source_through_reg(ta) == n) sutil_swap_iterm_connections(ta, tb);
  }
}

// Verifies that the product of m forms one operand of d and adds its shape to the scratch. The
// level flag tells which adder is meant, the first above the products or the second, and so which
// of the two extension flags a wider port sets.
bool OPT_DSP_RUN::multiplier_check(CDB_SGATE_OPERATOR* m, CDB_SGATE_OPERATOR* d, unsigned port,
                                   OPT_SECONDARY_SIGNALS* record, bool level) {
  if (!opt_dsp_node_allowed(m)) return false;
  uint64_t va = 0, vb = 0;
  const bool ca = rtl_oper_port_has_constant_value(m, CDB_OPER_PORT_TYPE_A, &va);
  const bool cb = rtl_oper_port_has_constant_value(m, CDB_OPER_PORT_TYPE_B, &vb);
  // A product of two constants, or one with a zero factor, is itself a constant and is not worth a
  // multiplier.
  if ((ca && cb) || (ca && va == 0) || (cb && vb == 0)) return false;
  const uint32_t rep = m->is_signed() ? 2 : 1;
  const uint32_t wa = opt_dsp_port_width(m, CDB_OPER_PORT_TYPE_A), wb = opt_dsp_port_width(m, CDB_OPER_PORT_TYPE_B);
  // The first multiplier sets the common shape, unless the caller has taken it from an existing
  // candidate. Later ones must match operand by operand: 9 x 12 does not match 12 x 9, because the
  // operands are not exchanged.
  if (m_s.m_width_a == 0) {
    m_s.m_width_a = wa;
    m_s.m_width_b = wb;
    m_s.m_representation = rep;
  } else if (m_s.m_width_a != wa || m_s.m_width_b != wb || m_s.m_representation != rep) {
    return false;
  }
  const unsigned r = opt_dsp_port_width(m, CDB_OPER_PORT_TYPE_O);
  // A product port wider than both operands together is refused, and a narrower one is noted as
  // truncated. Example: 8 x 8 with a 12-bit result has lost 4 of its 16 bits.
  if (wa + wb < r || r == 0) return false;
  if (wa + wb > r) m_s.m_truncated = true;
  const unsigned s = sub_bit(d), w = opt_dsp_port_width(d, port);
  if (w < s + r) return false;
  // Example: a 16-bit product on an 18-bit subtracting port starts at bit 1, so 17 positions are
  // there for 16 bits; the value is marked extended and bit 17 has to pass extension_bit.
  if (w - s != r) (level ? m_s.m_level_extended : m_s.m_extended) = true;
  // In a subtraction port B holds the complemented operand, so its bits are expected inverted;
  // port A is read plain.
  const bool negated = s && port == CDB_OPER_PORT_TYPE_B;
  if (!reads_result_bits(d, port, s, r, negated, false, m, 0, record)) return false;
  // The driver is taken from the port and not from the multiplier, because behind a register stage
  // the extension bits copy the register's output. The line relies on reads_result_bits having
  // proved that this bit has a source.
  const CDB_SGATE_OTERM* top = opt_dsp_in_bit(d, port, s + r - 1)->get_source();
  for (unsigned i = s + r; i < w; ++i)
    if (!extension_bit(opt_dsp_in_bit(d, port, i), top, negated, false)) return false;
  return true;
}

// The counterpart of multiplier_check for a candidate's sum as an operand. A subtracting root has
// its first useful result bit at position 1, so the match starts there, while port bits of d start
// at 0.
bool OPT_DSP_RUN::level_check(const OPT_DSP_LOGIC* c, CDB_SGATE_OPERATOR* d, unsigned port,
                              OPT_SECONDARY_SIGNALS* record) {
  const unsigned r = c->root_width(), w = opt_dsp_port_width(d, port), cs = c->root_subtracts() ? 1 : 0;
  if (w < r || r == 0) return false;
  if (w != r) m_s.m_level_extended = true;
  if (!reads_result_bits(d, port, 0, r, false, true, c->get_root(), cs, record)) return false;
  const CDB_SGATE_OTERM* top = opt_dsp_in_bit(d, port, r - 1)->get_source();
  for (unsigned i = r; i < w; ++i)
    if (!extension_bit(opt_dsp_in_bit(d, port, i), top, false, true)) return false;
  return true;
}

bool OPT_DSP_RUN::try_sum_of_two(CDB_SGATE_OPERATOR* d, CDB_SGATE_OPERATOR* a, CDB_SGATE_OPERATOR* b) {
  // The bits are sorted for a plain addition alone. In an add/sub operator the ports have
  // different roles, and moving bits across would change the result whenever it subtracts.
  if (d->get_oper_type() == CDB_OPER_ADDITION) normalise_for_sum(d, a);
  OPT_SECONDARY_SIGNALS ra, rb;
  if (!multiplier_check(a, d, CDB_OPER_PORT_TYPE_A, &ra, false)) return false;
  if (!multiplier_check(b, d, CDB_OPER_PORT_TYPE_B, &rb, false)) return false;
  // Both register stages have to find room in the clock groups collected for the block; one that
  // does not fit refuses the sum.
  if (!m_s.m_groups.add(ra) || !m_s.m_groups.add(rb)) return false;
  if (m_family->mac_shares_multiplier_register_signals() && !opt_compare_secondary_signals(ra, rb)) return false;
  // Example: 255 x 255 = 65025 cut to 12 bits is 3585, and a 14-bit adder would add 3585. A block
  // widening the full product would add 65025 modulo 16384 = 15873 instead.
  if (m_s.m_truncated && m_s.m_extended) return false;
  if (d->get_oper_type() == CDB_OPER_ADDSUB && !m_family->mac_supports_addnsub()) return false;
  keep(std::make_unique<OPT_SUM_OF_TWO_MULTIPLIER_ADDER>(d, m_s.m_width_a, m_s.m_width_b, m_s.m_representation,
                                                         m_s.m_groups, a, b, ra, rb, m_s.m_truncated, m_s.m_extended));
  return true;
}

// Adds a multiplier to an existing sum of two. The caller may have found the sum on either port;
// the normalisation brings it to port A, so the checks below have one arrangement to handle.
bool OPT_DSP_RUN::try_sum_of_three(CDB_SGATE_OPERATOR* d, OPT_SUM_OF_TWO_MULTIPLIER_ADDER* c, CDB_SGATE_OPERATOR* m) {
  if (!top_adder_ok(d) || c->get_user()) return false;
  // Taking the shape from the sum makes multiplier_check compare the third multiplier with it
  // instead of letting that one define a new shape.
  m_s.m_representation = c->get_representation();
  m_s.m_width_a = c->get_width_a();
  m_s.m_width_b = c->get_width_b();
  normalise_for_sum(d, c->get_root());
  OPT_SECONDARY_SIGNALS l, mr;
  if (!level_check(c, d, CDB_OPER_PORT_TYPE_A, &l)) return false;
  if (!multiplier_check(m, d, CDB_OPER_PORT_TYPE_B, &mr, true)) return false;
  if (!m_s.m_groups.merge(c->groups()) || !m_s.m_groups.add(l) || !m_s.m_groups.add(mr)) return false;
  // The block registers the products, not an add/sub sum whose control changes with them.
  if (opt_dsp_has_register(l) && c->get_root()->get_oper_type() == CDB_OPER_ADDSUB) return false;
  // On such a family the multipliers share their register signals, so the third product's stage
  // must equal those of the first two, and no extra stage may sit between the two adders. The
  // second comparison is a mere check, as try_sum_of_two has already required both stages of the
  // inner sum to agree.
  if (m_family->mac_shares_multiplier_register_signals()) {
    if (opt_dsp_has_register(l)) return false;
    if (!opt_compare_secondary_signals(*c->get_mult_a_pipeline_signals(), mr)) return false;
    OPT_DSP_CHECK(opt_compare_secondary_signals(*c->get_mult_b_pipeline_signals(), mr),
                  "opt_compare_secondary_signals(*dsp_logic_a->get_mult_b_pipeline_signals(), mult_b_pipeline_signals)");
  }
  // The inner sum must have been wide enough not to wrap. Two products of 65025 in a 16-bit adder
  // give 64514 and not 130050, and widening that wrapped value differs from widening the exact
  // one.
  if (m_s.m_level_extended && (c->is_truncated() || !c->is_extended() || widening_changes(c))) return false;
  // A cut product widened by the adder would be widened from its full width in the block.
  if (m_s.m_level_extended && m_s.m_truncated) return false;
  auto* x = keep(std::make_unique<OPT_SUM_OF_THREE_MULTIPLIER_ADDER>(d, m_s.m_width_a, m_s.m_width_b,
                                                                     m_s.m_representation, m_s.m_groups, c, m, l, mr));
  // Marks the inner sum as absorbed: later attempts skip it and the run does not implement it on
  // its own.
  c->set_user(x);
  return true;
}

bool OPT_DSP_RUN::try_sum_of_four(CDB_SGATE_OPERATOR* d, OPT_SUM_OF_TWO_MULTIPLIER_ADDER* a,
                                  OPT_SUM_OF_TWO_MULTIPLIER_ADDER* b) {
  // The same candidate on both ports is refused, since the four multipliers have to be distinct
  // parts.
  if (!top_adder_ok(d) || a->get_user() || b->get_user() || a == b) return false;
  if (a->get_representation() != b->get_representation() || a->get_width_a() != b->get_width_a() ||
      a->get_width_b() != b->get_width_b())
    return false;
  m_s.m_representation = a->get_representation();
  m_s.m_width_a = a->get_width_a();
  m_s.m_width_b = a->get_width_b();
  normalise_for_sum(d, a->get_root());
  OPT_SECONDARY_SIGNALS la, lb;
  if (!level_check(a, d, CDB_OPER_PORT_TYPE_A, &la) || !level_check(b, d, CDB_OPER_PORT_TYPE_B, &lb)) return false;
  if (!m_s.m_groups.merge(a->groups()) || !m_s.m_groups.merge(b->groups()) || !m_s.m_groups.add(la) ||
      !m_s.m_groups.add(lb))
    return false;
  if (m_family->mac_shares_multiplier_register_signals() && !opt_compare_secondary_signals(la, lb)) return false;
  if ((opt_dsp_has_register(la) && a->get_root()->get_oper_type() == CDB_OPER_ADDSUB) ||
      (opt_dsp_has_register(lb) && b->get_root()->get_oper_type() == CDB_OPER_ADDSUB))
    return false;
  // The level flag does not tell which of the two sides was widened, so both sums have to meet the
  // conditions for widening.
  if (m_s.m_level_extended && (a->is_truncated() || b->is_truncated() || !a->is_extended() || !b->is_extended() ||
                                widening_changes(a) || widening_changes(b)))
    return false;
  auto* x = keep(std::make_unique<OPT_SUM_OF_FOUR_MULTIPLIER_ADDER>(d, m_s.m_width_a, m_s.m_width_b,
                                                                    m_s.m_representation, m_s.m_groups, a, b, la, lb));
  a->set_user(x);
  b->set_user(x);
  return true;
}

// The fed node's result on port B of the accumulator adder d (through an optional register
// stage F), extended to the port's width.
bool OPT_DSP_RUN::feed_check(CDB_SGATE_NODE* n, const OPT_DSP_LOGIC* fed, CDB_SGATE_OPERATOR* d,
                             OPT_SECONDARY_SIGNALS* record) {
  // A null fed means that n is a bare multiplier whose full result port is read; otherwise n is
  // the root of the candidate, and the bits are counted from the candidate's own offset.
  CDB_SGATE_OPERATOR* op = as_oper(n);
  const unsigned ns = fed && fed->root_subtracts() ? 1 : 0;
  const unsigned r = fed ? fed->root_width() : opt_dsp_port_width(op, CDB_OPER_PORT_TYPE_O);
  const unsigned s = sub_bit(d), w = opt_dsp_port_width(d, CDB_OPER_PORT_TYPE_B);
  if (r == 0 || r + s > w) return false;
  const bool negated = s != 0;
  if (!reads_result_bits(d, CDB_OPER_PORT_TYPE_B, s, r, negated, false, op, ns, record)) return false;
  if (r + s < w) {
    // The block widens the full product or sum: a cut product, or a sum that may have wrapped
    // at the adder's width, would be widened differently.
    if (!fed && opt_dsp_port_width(op, CDB_OPER_PORT_TYPE_A) + opt_dsp_port_width(op, CDB_OPER_PORT_TYPE_B) != r) return false;
    if (fed) {
      // Of the sums, a sum of two is the one kind accepted with extension bits, and it must itself
      // be widened and uncut. Sums of three or four have to fill the port exactly.
      const auto* two = fed->is_sum_of_two() ? static_cast<const OPT_SUM_OF_TWO_MULTIPLIER_ADDER*>(fed) : nullptr;
      if (!two || !two->is_extended() || two->is_truncated() || widening_changes(two)) return false;
    }
  }
  const CDB_SGATE_OTERM* top = opt_dsp_in_bit(d, CDB_OPER_PORT_TYPE_B, s + r - 1)->get_source();
  for (unsigned i = s + r; i < w; ++i)
    if (!extension_bit(opt_dsp_in_bit(d, CDB_OPER_PORT_TYPE_B, i), top, negated, false)) return false;
  return true;
}

// Every result bit of d goes to one register whose output comes back to d's port A, directly or
// through an AND or a 2:1 MUX gated by one load signal.
bool OPT_DSP_RUN::feedback_check(CDB_SGATE_OPERATOR* d, OPT_SECONDARY_SIGNALS* acc, CDB_SGATE_ITERM** load) {
  // The walk starts above the subtractor's extra position, so entry 0 of the collected registers
  // holds the lowest useful bit of the accumulator.
  const unsigned s = sub_bit(d), wo = opt_dsp_port_width(d, CDB_OPER_PORT_TYPE_O);
  bool has_load = false;
  for (unsigned i = s; i < wo; ++i) {
    CDB_SGATE_OTERM* o = opt_dsp_out_bit(d, i);
    // The adder's result may go to the accumulator register and nowhere else, because the value in
    // front of the register disappears inside the block.
    if (!o || o->get_fanout_count() != 1) return false;
    CDB_SGATE_ITERM* f = *o->fanouts().begin();
    CDB_SGATE_NODE* g = f->get_my_node();
    if (g->get_sgate_type() != CDB_SGATE_DFF_ENUM || f != g->get_input_term(CDB_DFF_D) || f->is_inverted())
      return false;
    // The result bits must share one set of register signals; the first bit fills the record.
    if (!register_check(g, acc, i == s)) return false;
    CDB_SGATE_OTERM* q = g->get_output_term(0);
    CDB_SGATE_ITERM* t = opt_dsp_in_bit(d, CDB_OPER_PORT_TYPE_A, i);
    if (!t || t->is_inverted() || !t->get_source()) return false;
    CDB_SGATE_ITERM* cand = nullptr;
    // Without a gate the register output feeds the adder directly and there is no load signal.
    // With one, the other AND input or the MUX select becomes the candidate: while it is 0 the
    // feedback is 0, and the sum starts again from the fed value.
    if (t->get_source() != q) {
      CDB_SGATE_NODE* gate = driver(t);
      if (t->get_source()->is_inverted()) return false;
      auto reads_q = [&](const CDB_SGATE_ITERM* x) { return x && !x->is_inverted() && x->get_source() == q; };
      if (sutil_is_a_two_and(gate)) {
        if (reads_q(gate->get_input_term(0))) cand = gate->get_input_term(1);
        else if (reads_q(gate->get_input_term(1))) cand = gate->get_input_term(0);
      } else if (gate->get_sgate_type() == CDB_SGATE_MUX_ENUM) {
        // Flipping puts GND on data 0, so a select of 1 passes the register. That is the same
        // polarity as in the AND form, and one load terminal can describe both.
        if (gate->get_input_term(CDB_MUX_D1)->is_gnd()) rtl_flip_mux_sel_polarity(gate);
        if (gate->get_input_term(CDB_MUX_D0)->is_gnd() && reads_q(gate->get_input_term(CDB_MUX_D1)))
          cand = gate->get_input_term(CDB_MUX_SEL);
      }
      if (!cand) return false;
    }
    // The first bit settles whether a load exists and which one. A later bit with no gate, another
    // source or another inversion would load separately from the rest, so it ends the match.
    if (i == s) {
      has_load = cand != nullptr;
      *load = cand;
    } else if ((cand != nullptr) != has_load ||
               (cand && (!rtl_iterms_have_same_source(cand, *load) || cand->is_inverted() != (*load)->is_inverted()))) {
      return false;
    }
    m_s.m_result_regs.push_back(q);
  }
  return !m_s.m_result_regs.empty();
}

// Builds an accumulator over a multiplier or over an earlier sum. It first picks the fed operand,
// then proves the register loop on port A and the fed value on port B, and finally fits the clock
// groups before a candidate is kept.
bool OPT_DSP_RUN::try_accumulator(CDB_SGATE_OPERATOR* d, CDB_SGATE_NODE* src_a, CDB_SGATE_NODE* src_b,
                                  OPT_DSP_LOGIC* ca, OPT_DSP_LOGIC* cb) {
  CDB_SGATE_OPERATOR* mult = nullptr;
  OPT_DSP_LOGIC* inner = nullptr;
  // A candidate that is already part of a larger one cannot be taken a second time, and
  // accumulators and chain adders are not accepted as the inner sum.
  auto usable = [](const OPT_DSP_LOGIC* c) {
    return c && !c->get_user() && (c->is_sum_of_two() || c->is_sum_of_three() || c->is_sum_of_four());
  };
  // A multiplier takes precedence over a candidate, and port A over port B. The other operand is
  // not examined here; feedback_check decides whether it is the accumulator's own register.
  if (is_mult(src_a)) mult = as_oper(src_a);
  else if (is_mult(src_b)) mult = as_oper(src_b);
  else if (usable(ca)) inner = ca;
  else if (usable(cb)) inner = cb;
  else return false;
  CDB_SGATE_NODE* fed = mult ? static_cast<CDB_SGATE_NODE*>(mult) : inner->get_root();
  if (!opt_dsp_node_allowed(d) || (mult && !opt_dsp_node_allowed(mult))) return false;
  // The block's accumulator of a multiplier-adder only adds or subtracts as its adder is built.
  if (inner && d->get_oper_type() != CDB_OPER_ADDITION) return false;
  if (d->get_oper_type() == CDB_OPER_ADDSUB && !m_family->mac_supports_addnsub()) return false;
  if (d->get_oper_type() == CDB_OPER_ADDITION) normalise_for_accumulator(d, fed);
  m_s.m_representation = mult ? (mult->is_signed() ? 2 : 1) : inner->get_representation();
  OPT_SECONDARY_SIGNALS acc, feed;
  CDB_SGATE_ITERM* load = nullptr;
  if (!feedback_check(d, &acc, &load)) return false;
  if (!feed_check(fed, inner, d, &feed)) return false;
  if (inner) {
    // No register stage is accepted between an inner sum and the accumulator adder, whereas for a
    // single multiplier the feed record is handed on to the candidate.
    if (opt_dsp_has_register(feed)) return false;
    const DEV_FAMILY_ENUM fam = m_family->get_family();
    // These two family codes refuse an accumulator over a sum of products; one over a single
    // multiplier can still be built for them.
    if (fam == 6 || fam == 30) {
      opt_debug("This accumulator allows only one multiplier");
      return false;
    }
  }
  bool fits = true;
  if (ca && !m_s.m_groups.merge(ca->groups())) fits = false;
  if (cb && !m_s.m_groups.merge(cb->groups())) fits = false;
  if (!m_s.m_groups.add(feed)) fits = false;
  if (!m_s.m_groups.add(acc)) return false;
  // On such a family a subtracting accumulator is accepted with signed operands alone.
  if (m_family->mac_refuses_unsigned_subtracting_accumulator() && rtl_oper_might_be_subtractor(d) &&
      m_s.m_representation == 1)
    return false;
  if (!fits) return false;
  if (inner) {
    auto* x = keep(std::make_unique<OPT_MULTIPLIER_ADDER_ACCUMULATOR>(
        d, inner->get_width_a(), inner->get_width_b(), m_s.m_representation, m_s.m_groups, inner, m_s.m_result_regs,
        acc, load));
    // From here the inner sum belongs to the accumulator and is not implemented separately.
    inner->set_user(x);
  } else {
    keep(std::make_unique<OPT_SINGLE_MULTIPLIER_ACCUMULATOR>(
        d, opt_dsp_port_width(mult, CDB_OPER_PORT_TYPE_A), opt_dsp_port_width(mult, CDB_OPER_PORT_TYPE_B), m_s.m_representation,
        m_s.m_groups, mult, m_s.m_result_regs, feed, acc, load));
  }
  return true;
}


// ---------------------------------------------------------------------------------------------
// Chain adders
// ---------------------------------------------------------------------------------------------

namespace {

// The block of a chain: a sum of four, or a chain adder over one.
bool four_multiplier_block(const OPT_DSP_LOGIC* c) {
  // A chain adder is judged by the sum it wraps, so chains and plain sums of four can be asked
  // with the same call. Null gives false.
  if (!c) return false;
  if (c->is_a_chain_adder()) return static_cast<const OPT_CHAIN_ADDER*>(c)->get_inner()->is_sum_of_four();
  return c->is_sum_of_four();
}

// The gate between a block and the chain adder: bit 0 and bit 1 are both 2-input ANDs (or both
// 2:1 MUXes with a data input tied to GND) sharing one input, the zero signal; the other input
// leads on to the block. Returns the node behind the gate of bit 0 and sets zero; else null.
CDB_SGATE_NODE* behind_zero_gate(CDB_SGATE_ITERM* bit0, CDB_SGATE_ITERM* bit1, CDB_SGATE_ITERM** zero) {
  // Two bits are needed to tell the zero signal from the data: one gate alone has two
  // equal-looking inputs, and the shared one is found by comparison with the second gate. Both
  // bits on the same gate would prove nothing.
  CDB_SGATE_NODE* g0 = driver(bit0);
  CDB_SGATE_NODE* g1 = driver(bit1);
  if (!g0 || !g1 || g0 == g1) return nullptr;
  auto same = [](const CDB_SGATE_ITERM* x, const CDB_SGATE_ITERM* y) {
    return rtl_iterms_have_same_source(x, y) && x->is_inverted() == y->is_inverted();
  };
  if (sutil_is_a_two_and(g0) && sutil_is_a_two_and(g1)) {
    for (unsigned k = 0; k < 2; ++k) {
      // Either input of the first AND may be the shared one, and it may sit on either input of the
      // second. The inversion has to agree too, or the two bits would be zeroed at opposite times.
      CDB_SGATE_ITERM* z = g0->get_input_term(k);
      if (same(z, g1->get_input_term(0)) || same(z, g1->get_input_term(1))) {
        *zero = z;
        return driver(g0->get_input_term(1 - k));
      }
    }
    return nullptr;
  }
  if (g0->get_sgate_type() == CDB_SGATE_MUX_ENUM && g1->get_sgate_type() == CDB_SGATE_MUX_ENUM) {
    // The MUX passes data 1 while the select is 1 and gives 0 otherwise (data 0 tied to GND,
    // after a select flip when data 1 was the tied one).
    for (CDB_SGATE_NODE* g : {g0, g1})
      if (g->get_input_term(CDB_MUX_D1)->is_gnd()) rtl_flip_mux_sel_polarity(g);
    if (!g0->get_input_term(CDB_MUX_D0)->is_gnd() || !g1->get_input_term(CDB_MUX_D0)->is_gnd()) return nullptr;
    if (!same(g0->get_input_term(CDB_MUX_SEL), g1->get_input_term(CDB_MUX_SEL))) return nullptr;
    *zero = g0->get_input_term(CDB_MUX_SEL);
    return driver(g0->get_input_term(CDB_MUX_D1));
  }
  return nullptr;
}

// The node a terminal reads through the zero gate (when zero is given) of its bit.
CDB_SGATE_ITERM* through_gate(CDB_SGATE_ITERM* t, const CDB_SGATE_ITERM* zero) {
  // Gives the data input behind the bit's zero gate. If there is no zero signal, or the gate does
  // not use this one, the terminal comes back unchanged and the caller's comparison with the
  // block's result then fails.
  CDB_SGATE_NODE* g = driver(t);
  if (!zero || !g || t->get_source()->is_inverted()) return t;
  auto is_zero = [&](const CDB_SGATE_ITERM* x) {
    return rtl_iterms_have_same_source(x, zero) && x->is_inverted() == zero->is_inverted();
  };
  if (sutil_is_a_two_and(g)) {
    if (is_zero(g->get_input_term(0))) return g->get_input_term(1);
    if (is_zero(g->get_input_term(1))) return g->get_input_term(0);
  } else if (g->get_sgate_type() == CDB_SGATE_MUX_ENUM && g->get_input_term(CDB_MUX_D0)->is_gnd() &&
             is_zero(g->get_input_term(CDB_MUX_SEL))) {
    return g->get_input_term(CDB_MUX_D1);
  }
  return t;
}

}  // namespace

// Finds the candidate behind a port from its lowest bits and counts the registers on the way. It
// is a quick guess: link_check later proves the connection for the full width.
bool OPT_DSP_RUN::find_side(CDB_SGATE_OPERATOR* d, unsigned port, SIDE* side) const {
  CDB_SGATE_ITERM* b0 = opt_dsp_in_bit(d, port, 0);
  CDB_SGATE_NODE* n = driver(b0);
  if (!n) return false;
  if (sutil_is_a_two_and(n) || n->get_sgate_type() == CDB_SGATE_MUX_ENUM)
    if (CDB_SGATE_NODE* behind = behind_zero_gate(b0, opt_dsp_in_bit(d, port, 1), &side->m_zero)) n = behind;
  // Two stages are the most a link can have: one for the block's own output and one for the value
  // passed along the chain.
  for (unsigned k = 0; k < 2 && n && n->get_sgate_type() == CDB_SGATE_DFF_ENUM; ++k) {
    n = driver(n->get_input_term(CDB_DFF_D));
    ++side->m_levels;
  }
  side->m_node = n;
  side->m_block = n ? candidate_at(n) : nullptr;
  return side->m_block != nullptr;
}

// Proves bit by bit what find_side assumed: the block's result reaches the port in order, through
// the same gate and the same register stages, and the outputs of those stages are collected on the
// way.
bool OPT_DSP_RUN::link_check(CDB_SGATE_OPERATOR* d, unsigned port, SIDE* side) {
  const OPT_DSP_LOGIC* c = side->m_block;
  const unsigned r = opt_dsp_port_width(c->get_root(), CDB_OPER_PORT_TYPE_O), w = opt_dsp_port_width(d, port);
  if (w < r || r == 0) return false;
  // Extension bits are still checked below, but the flag makes try_chain turn the match down
  // afterwards.
  if (w > r) m_s.m_level_extended = true;
  bool near = false, far = false;
  for (unsigned i = 0; i < r; ++i) {
    CDB_SGATE_ITERM* t = opt_dsp_in_bit(d, port, i);
    rtl_push_invert_to_inputs(t);
    if (t->is_inverted() || !t->get_source()) return false;
    t = through_gate(t, side->m_zero);
    if (t->is_inverted() || !t->get_source()) return false;
    unsigned levels = 0;
    while (levels < 2 && driver(t)->get_sgate_type() == CDB_SGATE_DFF_ENUM) {
      CDB_SGATE_NODE* reg = driver(t);
      // The stage nearest the adder is visited first, so level 0 goes into the near record and
      // level 1 into the far one.
      OPT_SECONDARY_SIGNALS* record = levels == 0 ? &side->m_near : &side->m_far;
      (levels == 0 ? side->m_near_vec : side->m_far_vec).push_back(reg->get_output_term(0));
      if (t->get_source() != reg->get_output_term(0)) return false;
      if (!register_check(reg, record, i == 0)) return false;
      t = reg->get_input_term(CDB_DFF_D);
      if (!t || t->is_inverted() || !t->get_source()) return false;
      ++levels;
    }
    // Bit 0 fixes the number of stages; a bit with fewer or more would arrive in another clock
    // cycle than its neighbours.
    if (i == 0) near = levels > 0, far = levels > 1;
    if ((levels > 0) != near || (levels > 1) != far) return false;
    if (t->get_source() != opt_dsp_out_bit(c->get_root(), i)) return false;
  }
  for (unsigned i = r; i < w; ++i) {
    CDB_SGATE_ITERM* t = opt_dsp_in_bit(d, port, i);
    rtl_push_invert_to_inputs(t);
    if (is_const(t)) {
      if (!t->is_gnd() || m_s.m_representation == 2) return false;
      continue;
    }
    if (m_s.m_representation == 1 || t->is_inverted() || t->get_source() != opt_dsp_in_bit(d, port, r - 1)->get_source())
      return false;
  }
  return true;
}

// Joins blocks of four multipliers through their chain connections. Either an existing chain is
// extended at its open end, or two sums of four start a new one; in both cases side a ends up as
// the earlier link and side b as the block added by d.
bool OPT_DSP_RUN::try_chain(CDB_SGATE_OPERATOR* d) {
  m_s = SCRATCH{};
  SIDE sa, sb;
  if (!find_side(d, CDB_OPER_PORT_TYPE_A, &sa) || !find_side(d, CDB_OPER_PORT_TYPE_B, &sb)) return false;
  SIDE* a = &sa;
  SIDE* b = &sb;
  bool new_chain = false;
  // A chain can be extended where no next link has been set, so its sum feeds one further adder at
  // the most.
  auto chain_end = [](const OPT_DSP_LOGIC* c) {
    return c->is_a_chain_adder() && !static_cast<const OPT_CHAIN_ADDER*>(c)->m_next_chain_logic;
  };
  const bool fa = four_multiplier_block(a->m_block) && !a->m_block->is_a_chain_adder();
  const bool fb = four_multiplier_block(b->m_block) && !b->m_block->is_a_chain_adder();
  // Side a is an open chain and side b a fresh sum of four. Each may have one register stage, and
  // the zero gate is accepted on the chain side alone.
  if (chain_end(a->m_block) && fb && a->m_levels <= 1 && b->m_levels <= 1 && !b->m_zero) {
  } else if (fa && chain_end(b->m_block) && a->m_levels <= 1 && b->m_levels <= 1 && !a->m_zero) {
    std::swap(a, b);
  } else if (fa && fb) {
    // With two fresh sums either can come first. The one taken as b must have at most one stage
    // and no zero gate; the other may have two stages, the far one as its own output register and
    // the near one on the chain.
    if (b->m_levels <= 1 && !b->m_zero) {
    } else if (a->m_levels <= 1 && !a->m_zero) {
      std::swap(a, b);
    } else {
      return false;
    }
    new_chain = true;
  } else {
    return false;
  }
  // A block already used elsewhere cannot join, and one block cannot be both ends of the link.
  if (a->m_block == b->m_block || a->m_block->get_user() || b->m_block->get_user()) return false;
  if (!top_adder_ok(d)) return false;
  if (a->m_block->get_representation() != b->m_block->get_representation() ||
      a->m_block->get_width_a() != b->m_block->get_width_a() || a->m_block->get_width_b() != b->m_block->get_width_b())
    return false;
  // Normalisation: the chain side feeds port A.
  side_to_port_a(d, [&](CDB_SGATE_ITERM* tb) {
    // This is the same walk as in find_side, through the gate and up to two registers, so that
    // gated and registered bits of the chain side are recognised too and moved to port A.
    CDB_SGATE_NODE* n = driver(through_gate(tb, a->m_zero));
    for (unsigned k = 0; k < 2 && n && n->get_sgate_type() == CDB_SGATE_DFF_ENUM; ++k)
      n = driver(n->get_input_term(CDB_DFF_D));
    return n && n == a->m_block->get_root();
  });
  m_s.m_representation = a->m_block->get_representation();
  if (!link_check(d, CDB_OPER_PORT_TYPE_A, a) || !link_check(d, CDB_OPER_PORT_TYPE_B, b)) return false;
  // The block adds the exact sums; a side widened by the adder could have wrapped at its own
  // width.
  if (m_s.m_level_extended) return false;
  // A zero gate passes the value on to every reader of the link's outputs: they must be the gates.
  if (a->m_zero) {
    const std::vector<CDB_SGATE_OTERM*>& outs = opt_dsp_has_register(a->m_near) ? a->m_near_vec : a->m_far_vec;
    for (CDB_SGATE_OTERM* o : outs)
      for (CDB_SGATE_ITERM* f : o->fanouts()) {
        const CDB_SGATE_NODE* g = f->get_my_node();
        if (!sutil_is_a_two_and(g) && g->get_sgate_type() != CDB_SGATE_MUX_ENUM) return false;
        if (g->get_output_term(0)->get_fanout_count() != 1 ||
            (*g->get_output_term(0)->fanouts().begin())->get_my_node() != d)
          return false;
      }
    // A zero gate is accepted only on a registered chain output.
    if (!opt_dsp_has_register(a->m_near)) return false;
  }
  bool fits = m_s.m_groups.merge(a->m_block->groups()) && m_s.m_groups.merge(b->m_block->groups());
  for (const OPT_SECONDARY_SIGNALS* rec : {&a->m_near, &b->m_near, &a->m_far, &b->m_far})
    if (!m_s.m_groups.add(*rec)) fits = false;
  // Besides the merged groups of the whole link, each block must have room for its own output
  // stage. The test works on copies, which are stored back after the last refusal, so a failed
  // attempt leaves the candidates' groups as they were.
  OPT_DSP_CLOCK_GROUPS own_b = b->m_block->groups(), own_a = a->m_block->groups();
  if (!own_b.add(b->m_near)) return false;
  if (new_chain && !own_a.add(a->m_far)) return false;
  // The cases above limit side b to one register stage, so its far record has to be empty here.
  OPT_DSP_CHECK(!opt_dsp_has_register(b->m_far), "output_signals_b.clock_iterm == NULL");
  if (!fits) return false;

  std::vector<CDB_SGATE_OTERM*> d_outs;
  for (unsigned i = 0; i < opt_dsp_port_width(d, CDB_OPER_PORT_TYPE_O); ++i) d_outs.push_back(opt_dsp_out_bit(d, i));
  const unsigned wa = b->m_block->get_width_a(), wb = b->m_block->get_width_b();
  // Both links carry the result bit for bit: their widths must agree.
  const uint32_t width_x = std::max<uint32_t>({wa + wb + 8, opt_dsp_port_width(d, CDB_OPER_PORT_TYPE_O),
                                               static_cast<uint32_t>(d_outs.size())});
  std::vector<CDB_SGATE_OTERM*> a_outs;
  if (new_chain) {
    // The earlier block's outputs are those of the register nearest the adder if there is one, and
    // the bare result bits of its root otherwise.
    a_outs = opt_dsp_has_register(a->m_near) ? a->m_near_vec
             : opt_dsp_has_register(a->m_far) ? a->m_far_vec
                                               : std::vector<CDB_SGATE_OTERM*>{};
    if (a_outs.empty())
      for (unsigned i = 0; i < a->m_block->root_width(); ++i) a_outs.push_back(opt_dsp_out_bit(a->m_block->get_root(), i));
    const uint32_t width_y =
        std::max<uint32_t>({wa + wb + 8, a->m_block->root_width(), static_cast<uint32_t>(a_outs.size())});
    // Example: 18 x 18 operands give at least 18 + 18 + 8 = 44 bits. An adder of 40 bits on both
    // links keeps both at 44, while a 46-bit d makes its own link 46 and the pair is refused.
    if (width_y != width_x) return false;
  } else if (a->m_block->get_width_result() != width_x) {
    return false;
  }
  b->m_block->groups() = own_b;
  // The new link is made around block b but has d as its root, so a later adder that reads d finds
  // the chain and can extend it.
  auto* x = keep(std::make_unique<OPT_CHAIN_ADDER>(d, wa, wb, b->m_block->get_representation(), m_s.m_groups,
                                                   b->m_block, &b->m_near, nullptr, nullptr, d_outs));
  b->m_block->set_user(x);
  if (!new_chain) {
    auto* prev = static_cast<OPT_CHAIN_ADDER*>(a->m_block);
    OPT_DSP_CHECK(prev->is_a_chain_adder(), "dsp_logic_a->is_a_chain_adder()");
    OPT_DSP_CHECK(!opt_dsp_has_register(a->m_far), "output_signals_a.clock_iterm == NULL");
    if (opt_dsp_has_register(a->m_near) && prev->groups().find(a->m_near) < 0 && !prev->groups().add(a->m_near))
      return true;
    // The register and the zero signal between the two adders become properties of the earlier
    // link, which drives the chain connection. With a register there, its outputs also replace the
    // earlier link's output list.
    prev->m_chainout_signals = a->m_near;
    OPT_DSP_CHECK(prev->m_zero_chainout_iterm == nullptr, "this->m_zero_chainout_iterm == NULL");
    prev->m_zero_chainout_iterm = a->m_zero;
    if (opt_dsp_has_register(a->m_near)) prev->m_output_oterm_vec = a->m_near_vec;
    x->m_prev_chain_logic = prev;
    // Records that this block's sum depends on the one before it. The run uses the flag to drop
    // the block if its predecessor is not implemented.
    x->m_needs_prev = true;
    prev->m_next_chain_logic = x;
  } else {
    a->m_block->groups() = own_a;
    auto it = m_map.find(a->m_block->get_root());
    OPT_DSP_CHECK(it != m_map.end(), "iter != this->m_dsp_logic_map.end()");
    // The first sum of four gets a chain adder of its own with the same root, carrying the far
    // stage as its output register and the near stage and zero signal for the chain.
    auto y = std::make_unique<OPT_CHAIN_ADDER>(a->m_block->get_root(), a->m_block->get_width_a(),
                                               a->m_block->get_width_b(), a->m_block->get_representation(),
                                               m_s.m_groups, a->m_block, &a->m_far, &a->m_near, a->m_zero, a_outs);
    OPT_CHAIN_ADDER* yr = y.get();
    // Redirects the root to the new link, so that a lookup no longer returns the plain sum, which
    // now has a user.
    it->second = yr;
    m_candidates.push_back(std::move(y));
    a->m_block->set_user(yr);
    x->m_prev_chain_logic = yr;
    x->m_needs_prev = true;
    yr->m_next_chain_logic = x;
  }
  return true;
}

// Tries to make d the root of a candidate, in the order sum, accumulator, chain. An adder that
// already is a root is skipped, which is why repeated passes come to an end.
bool OPT_DSP_RUN::try_adder(CDB_SGATE_OPERATOR* d) {
  m_s = SCRATCH{};
  if (m_map.count(d)) return false;
  const unsigned w = opt_dsp_port_width(d, CDB_OPER_PORT_TYPE_O);
  if (!equal_widths(d) || w < 3) return false;
  const unsigned s = sub_bit(d);
  CDB_SGATE_ITERM* ta = opt_dsp_in_bit(d, CDB_OPER_PORT_TYPE_A, s);
  CDB_SGATE_ITERM* tb = opt_dsp_in_bit(d, CDB_OPER_PORT_TYPE_B, s);
  // In a subtractor the inverted operand is the subtracted one. All positions are exchanged
  // together, the extra low one included, so later checks can expect the inversion on port B.
  if (s && ta->is_inverted() && !tb->is_inverted()) {
    // The subtracted operand goes to port B.
    for (unsigned i = 0; i < w; ++i)
      sutil_swap_iterm_connections(opt_dsp_in_bit(d, CDB_OPER_PORT_TYPE_A, i), opt_dsp_in_bit(d, CDB_OPER_PORT_TYPE_B, i));
    ta = opt_dsp_in_bit(d, CDB_OPER_PORT_TYPE_A, s);
    tb = opt_dsp_in_bit(d, CDB_OPER_PORT_TYPE_B, s);
  }
  CDB_SGATE_NODE* src_a = source_through_reg(ta);
  CDB_SGATE_NODE* src_b = source_through_reg(tb);
  if (!src_a || !src_b) return false;
  OPT_DSP_LOGIC* ca = candidate_at(src_a);
  OPT_DSP_LOGIC* cb = candidate_at(src_b);
  // The test applies to sums alone. Accumulators and chains are still tried when a source has
  // other readers, and they rely on checks of their own.
  if (single_destination(src_a) && single_destination(src_b)) {
    bool done = false;
    if (is_mult(src_a) && is_mult(src_b)) {
      done = try_sum_of_two(d, as_oper(src_a), as_oper(src_b));
    } else if (ca && ca->is_sum_of_two() && is_mult(src_b)) {
      done = try_sum_of_three(d, static_cast<OPT_SUM_OF_TWO_MULTIPLIER_ADDER*>(ca), as_oper(src_b));
    } else if (is_mult(src_a) && cb && cb->is_sum_of_two()) {
      // The sum is on port B here; it is passed first all the same, because try_sum_of_three moves
      // its bits to port A.
      done = try_sum_of_three(d, static_cast<OPT_SUM_OF_TWO_MULTIPLIER_ADDER*>(cb), as_oper(src_a));
    } else if (ca && cb && ca->is_sum_of_two() && cb->is_sum_of_two()) {
      done = try_sum_of_four(d, static_cast<OPT_SUM_OF_TWO_MULTIPLIER_ADDER*>(ca),
                             static_cast<OPT_SUM_OF_TWO_MULTIPLIER_ADDER*>(cb));
    }
    if (done) return true;
  }
  // A failed sum may have left widths, clock groups and flags behind, and the accumulator has to
  // start without them.
  m_s = SCRATCH{};
  if (try_accumulator(d, src_a, src_b, ca, cb)) return true;
  if (cfg_is_on("rtl_no_adder_chain") || !m_family->mac_supports_chainout_adder()) return false;
  return try_chain(d);
}

// Recognition runs to completion before anything is built, so a candidate can still be absorbed
// into a larger one. Then come selection, the repair of broken chains, the building of components,
// the chain connections and the sweep, in that order.
void OPT_DSP_RUN::run() {
  opt_debug("using new DSP inferencer");
  tag_it(0, 0, "old");
  unsigned found = 0;
  // An adder visited before its operand has become a candidate gets another chance in the next
  // pass. The loop stops early once a pass finds nothing new.
  for (unsigned passes_left = 10; passes_left > 0;) {
    bool changed = false;
    // The loop walks a copy of the node list, so changes that recognition makes to the netlist do
    // not disturb the iteration.
    const std::vector<CDB_SGATE_NODE*> nodes = m_ctx.m_netlist->get_nodes();
    for (CDB_SGATE_NODE* n : nodes) {
      CDB_SGATE_OPERATOR* d = as_oper(n);
      if (!d || !n->has_fanout()) continue;
      const unsigned kind = d->get_oper_type();
      if (kind != CDB_OPER_ADDITION && !(kind == CDB_OPER_ADDSUB && m_family->mac_supports_addnsub())) continue;
      if (!opt_dsp_node_allowed(d)) continue;
      if (try_adder(d)) {
        changed = true;
        ++found;
      }
    }
    --passes_left;
    if (!changed) break;
  }
  if (found > 0) {
    for (const auto& c : m_candidates) {
      // An absorbed candidate is not retimed, as the short-circuit skips the call. A stand-alone
      // one is selected when its registers can be arranged for the family.
      if (!c->get_user() && c->retime_pipeline_registers(m_family)) {
        c->set_selected(true);
      } else if (c->is_a_chain_adder()) {
        auto* x = static_cast<OPT_CHAIN_ADDER*>(c.get());
        // A chain link that failed is cut out of both neighbours, so neither of them refers to a
        // component that will not exist.
        if (x->m_next_chain_logic) x->m_next_chain_logic->m_prev_chain_logic = nullptr;
        if (x->m_prev_chain_logic) x->m_prev_chain_logic->m_next_chain_logic = nullptr;
      }
    }
    // A chain block whose previous block is not implemented would lose that block's sum.
    for (bool changed = true; changed;) {
      // Dropping one link can leave the next without its predecessor, so the scan repeats until
      // nothing changes. In a chain P, Q, R a failed P takes Q with it, and the loss of Q then
      // takes R; their adders stay as ordinary logic.
      changed = false;
      for (const auto& c : m_candidates) {
        if (!c->is_selected() || !c->is_a_chain_adder()) continue;
        auto* x = static_cast<OPT_CHAIN_ADDER*>(c.get());
        if (!x->m_needs_prev || (x->m_prev_chain_logic && x->m_prev_chain_logic->is_selected())) continue;
        x->set_selected(false);
        if (x->m_next_chain_logic) x->m_next_chain_logic->m_prev_chain_logic = nullptr;
        if (x->m_prev_chain_logic) x->m_prev_chain_logic->m_next_chain_logic = nullptr;
        x->m_next_chain_logic = x->m_prev_chain_logic = nullptr;
        changed = true;
      }
    }
    for (const auto& c : m_candidates) {
      if (!c->is_selected()) continue;
      // Preparation comes directly before the component is created from the same candidate, and
      // after the selection is final.
      c->prepare(m_family);
      OPT_DSP_LOGIC::create_old_family_component(c.get(), m_ctx, m_messages);
      if (c->is_multiplier_adder()) {
        ++m_inferencer->m_num_mult_adds;
      } else if (c->is_accumulator()) {
        ++m_inferencer->m_num_mult_accums;
        tag_it(7);
      }
    }
  }
  tag_it(6, static_cast<int>(m_inferencer->m_num_mult_adds));
  tag_it(7, static_cast<int>(m_inferencer->m_num_mult_accums));
  if (found > 0) {
    // The links are connected in a second loop because neighbours can be stored in either order:
    // for a new chain the later link is added to the list before the earlier one.
    for (const auto& c : m_candidates)
      if (c->is_a_chain_adder()) static_cast<OPT_CHAIN_ADDER*>(c.get())->connect_to_next_chain_logic();
    // The sweep runs last, once the new components are connected, so that logic still needed by a
    // chain connection keeps its readers until then.
    m_ctx.m_netlist->prepare_for_use();
    m_ctx.m_netlist->sweep();
  }
}

void opt_dsp_infer_dsp_blocks(OPT_DSP_INFERENCER* inferencer, BASEX_ELABORATE_INFO* elab_info,
                              CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade, RTL_FAMILY_INFO* family_info,
                              std::vector<MSG_POST*>* messages) {
  GEN_PROFILER profile("OPT", "opt_dsp_infer_dsp_blocks");
  // Without an inferencer, a netlist or family data the call does nothing and leaves the counters
  // alone. The other arguments are passed on without a test.
  if (!inferencer || !netlist || !family_info) return;
  OPT_DSP_BUILD_CTX ctx{elab_info, netlist, facade, family_info};
  // The run object is a temporary, so its candidates are freed at the end of this statement; what
  // remains is the changed netlist, the counters in the inferencer and the messages.
  OPT_DSP_RUN(inferencer, ctx, messages).run();
}
