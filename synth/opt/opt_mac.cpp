// The older multiplier-accumulator inference (ini opt_use_old_infer_dsp): every multiplier whose
// product an adder adds into (or subtracts from) registers that feed back to that adder becomes
// a vexmult_accum component; then adder trees of three or four multipliers, and adders of two,
// become vexmult_add components, their multipliers placed so that input registers that shift
// into each other sit in neighbouring slots (unless ini rtl_dont_align_scan_chains). The
// replaced accumulator registers and what only they read are removed at the end of the
// accumulator pass (sutil_kill_orphaned_gates); what the sums leave goes to the next sweep.
// Cost: linear in the netlist.
#include "opt_mac.h"

#include <list>
#include <utility>
#include <string>
#include <vector>

#include "cdb_component.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "msg_service.h"
#include "opt_dsp_logic.h"
#include "opt_msgs.h"
#include "rtl_component.h"
#include "rtl_family_info.h"
#include "rtl_host_calls.h"
#include "sutil_adder.h"
#include "sutil_arith.h"
#include "sutil_decsel.h"
#include "sutil_dsp.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_plm.h"

namespace {

// Wrapped in do-while so that it acts as one statement after an if or in a loop body. The text is
// passed separately because it need not match the spelling of the condition.
#define OPT_MAC_CHECK(cond, text)                                            \
  do {                                                                       \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", __FILE__, __LINE__); \
  } while (0)

// Polarity has to match as well as the driver: a signal and its inverse come from the same source
// but are different values.
bool same_signal(const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b) {
  return rtl_iterms_have_same_source(a, b) && a->is_inverted() == b->is_inverted();
}

}  // namespace

// The accumulator finder of one step.
class OPT_MAC_ACCUMULATOR_CANDIDATE {
 public:
  OPT_MAC_ACCUMULATOR_CANDIDATE(const OPT_DSP_BUILD_CTX& ctx, std::vector<MSG_POST*>* messages)
      : m_ctx(ctx), m_messages(messages) {}

  // Must run before each multiplier, because the checks append to the vectors and set flags that a
  // rejected candidate leaves behind. The direction, the accumulator width and the two port fields
  // are not cleared; fanout_check and upper_bit_check write them before they are read.
  void reset() {
    m_multiplier = nullptr;
    m_multiplier_output_width = 0;
    m_representation = 0;
    m_multiplier_registered = false;
    m_multiplier_signals = OPT_SECONDARY_SIGNALS{};
    m_multiplier_output_bits.clear();
    m_sign_oterm = nullptr;
    m_accumulator_operator = nullptr;
    m_accumulator_signals = OPT_SECONDARY_SIGNALS{};
    m_accumulator_registers.clear();
    m_load_iterm = nullptr;
    m_accumulator_addnsub_iterm = nullptr;
  }

  // The accumulator pass over the netlist; returns the number of components made.
  uint32_t run() {
    for (CDB_SGATE_NODE* n : m_ctx.m_netlist->get_nodes()) {
      CDB_SGATE_OPERATOR* m = n->cast_to_operator();
      // The netlist changes while candidates are built, so a multiplier that has left it is
      // skipped.
      if (!m || m->get_oper_type() != CDB_OPER_MULTIPLY || !m_ctx.m_netlist->contains(n)) continue;
      reset();
      // The order of the checks matters, since each one uses what the earlier ones stored: the
      // product bits lead to the adder, the adder gives direction and ports, and these give the
      // accumulator width that the feedback check walks.
      if (!multiplier_check(m) || !fanout_check() || !upper_bit_check() || !feedback_check()) continue;
      if (m_accumulator_addnsub_iterm && !m_ctx.m_family_info->mac_supports_addnsub()) continue;
      if (m_multiplier_registered && !m_ctx.m_family_info->mac_has_multiplier_pipeline_registers()) continue;
      build();
      ++m_count;
    }
    // Removal waits until the loop is over, so that no node disappears while the nodes are being
    // walked.
    for (CDB_SGATE_OTERM* o : m_kill_list) sutil_kill_orphaned_gates(o, m_ctx.m_netlist, false);
    m_kill_list.clear();
    return m_count;
  }

 private:
  // The first register sets the clock, enable and clear of the group, and later ones must match
  // it. If bit 0 had no register, the record is empty and a register on a later bit is rejected,
  // so a group is registered as a whole or not at all.
  bool record_register(CDB_SGATE_NODE* reg, OPT_SECONDARY_SIGNALS* record, bool first) const {
    if (!opt_dsp_dff_absorbable(reg)) return false;
    const OPT_SECONDARY_SIGNALS s = opt_dsp_dff_signals(reg);
    if (first) {
      *record = s;
      return true;
    }
    return opt_dsp_has_register(*record) && opt_dsp_same_group(*record, s);
  }

  // Accepts a multiplier of full product width, such as 8 by 8 giving 16, and collects for each
  // product bit the output that the adder reads: the register's Q if there is one, else the
  // multiplier's own output. A bit may have one reader, except the top bit of a signed product,
  // which may also drive the sign extension. An unregistered top bit of that kind goes to
  // m_sign_oterm instead, so the vector is then one entry shorter than the product.
  bool multiplier_check(CDB_SGATE_OPERATOR* m) {
    const unsigned wa = opt_dsp_port_width(m, CDB_OPER_PORT_TYPE_A), wb = opt_dsp_port_width(m, CDB_OPER_PORT_TYPE_B);
    const unsigned wo = opt_dsp_port_width(m, CDB_OPER_PORT_TYPE_O);
    if (wo == 0 || wo != wa + wb || !opt_dsp_node_allowed(m)) return false;
    m_multiplier = m;
    m_multiplier_output_width = wo;
    m_representation = m->is_signed() ? 2 : 1;
    const bool is_signed = m->is_signed();
    for (unsigned i = 0; i < wo; ++i) {
      CDB_SGATE_OTERM* o = opt_dsp_out_bit(m, i);
      OPT_MAC_CHECK(o != nullptr, "oterm != NULL");
      const bool top = i + 1 == wo;
      if (o->get_fanout_count() == 1) {
        CDB_SGATE_ITERM* f = *o->fanouts().begin();
        CDB_SGATE_NODE* reg = f->get_my_node();
        if (reg->get_sgate_type() == CDB_SGATE_DFF_ENUM) {
          // The register has to take the bit unchanged on its D input. A product bit that drives a
          // clock, an enable or a clear is no pipeline stage.
          if (f->is_inverted() || f != reg->get_input_term(CDB_DFF_D)) return false;
          if (!record_register(reg, &m_multiplier_signals, i == 0)) return false;
          if (i == 0) m_multiplier_registered = true;
          CDB_SGATE_OTERM* q = reg->get_output_term(0);
          if (q->get_fanout_count() != 1 && !(top && is_signed)) return false;
          m_multiplier_output_bits.push_back(q);
        } else {
          // Bit 0 was registered and this bit is not, so the product would arrive in two different
          // cycles.
          if (m_multiplier_registered) return false;
          m_multiplier_output_bits.push_back(o);
        }
      } else if (top && is_signed && !m_multiplier_registered) {
        // The sign bit reaching several adder bits is checked with the upper bits.
        m_sign_oterm = o;
      } else {
        return false;
      }
    }
    return !m_multiplier_output_bits.empty();
  }

  // Finds the adder through the first reader of product bit 0, then settles the direction and
  // which port holds the product. Directions are 1 for add, 2 for subtract and 3 for an adder with
  // an add/sub control. At the end it verifies that the product bits enter that port in order and
  // go nowhere else.
  bool fanout_check() {
    CDB_SGATE_OTERM* b0 = m_multiplier_output_bits[0];
    if (b0->get_fanout_count() == 0) return false;
    CDB_SGATE_ITERM* first = *b0->fanouts().begin();
    CDB_SGATE_OPERATOR* d = first->get_my_node()->cast_to_operator();
    if (!d || (d->get_oper_type() != CDB_OPER_ADDITION && d->get_oper_type() != CDB_OPER_ADDSUB)) return false;
    const unsigned w = opt_dsp_port_width(d, CDB_OPER_PORT_TYPE_O);
    if (w != opt_dsp_port_width(d, CDB_OPER_PORT_TYPE_A) || w != opt_dsp_port_width(d, CDB_OPER_PORT_TYPE_B) || !opt_dsp_node_allowed(d))
      return false;
    // A carry into the adder would be added to every sum; the block has none.
    if (CDB_SGATE_ITERM* cin = opt_dsp_in_bit(d, CDB_OPER_PORT_TYPE_CIN, 0))
      if (cin->is_connected() && !cin->is_gnd()) return false;
    m_accumulator_operator = d;
    CDB_SGATE_ITERM* a0 = opt_dsp_in_bit(d, CDB_OPER_PORT_TYPE_A, 0);
    CDB_SGATE_ITERM* bb0 = opt_dsp_in_bit(d, CDB_OPER_PORT_TYPE_B, 0);
    // With an add/sub control the operands cannot be exchanged, so the product is expected on port
    // B and the feedback on port A.
    if (d->get_oper_type() == CDB_OPER_ADDSUB && w >= m_multiplier_output_width) {
      m_direction = 3;
      CDB_SGATE_OPER_PORT_ENTRY* addnsub = d->get_port(CDB_OPER_PORT_TYPE_ADDSUB);
      OPT_MAC_CHECK(addnsub != nullptr, "addnsub_port != NULL");
      m_accumulator_addnsub_iterm = addnsub->get_width() > 0 ? addnsub->get_iterm(0) : nullptr;
      OPT_MAC_CHECK(m_accumulator_addnsub_iterm != nullptr, "this->m_accumulator_addnsub_iterm != NULL");
      m_multiplier_port = CDB_OPER_PORT_TYPE_B;
      m_feedback_port = CDB_OPER_PORT_TYPE_A;
    } else if (d->get_oper_type() == CDB_OPER_ADDITION && a0->is_vcc() && bb0->is_vcc() &&
               w >= m_multiplier_output_width + 1) {
      m_direction = 2;
      m_multiplier_port = CDB_OPER_PORT_TYPE_B;
      m_feedback_port = CDB_OPER_PORT_TYPE_A;
    } else {
      // Also catches an add/sub adder narrower than the product, which the first branch passed
      // over.
      if (w < m_multiplier_output_width || d->get_oper_type() != CDB_OPER_ADDITION) return false;
      m_direction = 1;
      if (a0->get_source() == b0) m_multiplier_port = CDB_OPER_PORT_TYPE_A, m_feedback_port = CDB_OPER_PORT_TYPE_B;
      else if (bb0->get_source() == b0) m_multiplier_port = CDB_OPER_PORT_TYPE_B, m_feedback_port = CDB_OPER_PORT_TYPE_A;
      else return false;
    }
    // In a subtraction the operands start at bit 1, above the carry position, so each port index
    // is shifted by one.
    const unsigned off = m_direction == 2 ? 1 : 0;
    for (unsigned i = 0; i < m_multiplier_output_bits.size(); ++i) {
      CDB_SGATE_ITERM* port_bit = opt_dsp_in_bit(d, m_multiplier_port, i + off);
      if (!port_bit || port_bit->get_source() != m_multiplier_output_bits[i]) return false;
      for (CDB_SGATE_ITERM* f : m_multiplier_output_bits[i]->fanouts()) {
        if (f->get_my_node() != d) return false;
        // Product bits must be inverted for a subtraction and not inverted otherwise. A mix would
        // be neither a sum nor a difference.
        if (f->is_inverted() != (m_direction == 2)) return false;
      }
    }
    return true;
  }

  // Checks the adder bits above the product. A signed product must repeat its top bit there, and
  // an unsigned one must be padded with zeros, which appear as ones when the product is inverted
  // for a subtraction. The accumulator width set here leaves out the carry position.
  bool upper_bit_check() {
    const CDB_SGATE_OPERATOR* d = m_accumulator_operator;
    const unsigned off = m_direction == 2 ? 1 : 0;
    const unsigned pw = opt_dsp_port_width(d, m_multiplier_port);
    m_accumulator_width = pw - off;
    const bool is_signed = m_representation == 2;
    CDB_SGATE_ITERM* top = opt_dsp_in_bit(d, m_multiplier_port, m_multiplier_output_width - 1 + off);
    if (!top) return false;
    // The top product bit read by the adder: its port terminal's driver.
    const CDB_SGATE_OTERM* last = top->get_source();
    // If the sign bit was set aside by multiplier_check, the adder has to read that very output at
    // the top product position.
    if (is_signed && m_sign_oterm && last != m_sign_oterm) return false;
    unsigned count = 0;
    for (unsigned i = m_multiplier_output_width + off; i < pw; ++i) {
      CDB_SGATE_ITERM* t = opt_dsp_in_bit(d, m_multiplier_port, i);
      if (is_signed) {
        if (!same_signal(t, top)) return false;
        ++count;
      } else if (m_direction == 2 ? !t->is_vcc() : !t->is_gnd()) {
        return false;
      }
    }
    if (is_signed) {
      OPT_MAC_CHECK(last != nullptr, "last_mult_output_oterm != NULL");
      // The sign bit may be read by the extension bits and its own position, and by nothing else.
      // A signed 16-bit product in a 24-bit accumulator has 8 extension bits, so the fanout has to
      // be 9.
      if (last->get_fanout_count() != count + 1) return false;
      for (CDB_SGATE_ITERM* f : last->fanouts())
        if (f->get_my_node() != d || f->is_inverted() != (m_direction == 2)) return false;
    }
    return true;
  }

  // The register step of the feedback: g may be absorbed and holds the adder's result bit.
  bool feedback_register(CDB_SGATE_NODE* g, unsigned bit, unsigned i) {
    if (!g || g->get_sgate_type() != CDB_SGATE_DFF_ENUM) return false;
    if (!record_register(g, &m_accumulator_signals, i == 0)) return false;
    CDB_SGATE_ITERM* d = g->get_input_term(CDB_DFF_D);
    CDB_SGATE_OTERM* r = opt_dsp_out_bit(m_accumulator_operator, bit);
    if (!d || d->is_inverted() || !r || d->get_source() != r || r->get_fanout_count() != 1) return false;
    m_accumulator_registers.push_back(g->get_output_term(0));
    return true;
  }

  // For each accumulator bit, follows the feedback operand back to its register. Three forms are
  // accepted: the register directly, an AND of the register with a control, and a mux that chooses
  // between the register and zero. A control that blocks the feedback makes the adder pass the
  // product alone, which is a load. The same control has to be present on all bits or on none.
  bool feedback_check() {
    const unsigned off = m_direction == 2 ? 1 : 0;
    bool has_load = false;
    for (unsigned i = 0; i < m_accumulator_width; ++i) {
      CDB_SGATE_ITERM* t = opt_dsp_in_bit(m_accumulator_operator, m_feedback_port, i + off);
      if (!t || t->is_inverted() || !t->get_source()) return false;
      CDB_SGATE_NODE* n = t->get_source()->get_my_node();
      CDB_SGATE_ITERM* cand = nullptr;
      // Tries one gate input as the register. When a try fails on bit 0, its signals may remain in
      // the record; the try of the other input overwrites them, because bit 0 counts as the first
      // register again.
      auto reg_input = [&](CDB_SGATE_ITERM* x) {
        return x && !x->is_inverted() && x->get_source() && !x->get_source()->is_inverted() &&
               feedback_register(x->get_source()->get_my_node(), i + off, i);
      };
      if (n->get_sgate_type() == CDB_SGATE_DFF_ENUM) {
        if (t->get_source()->is_inverted() || !feedback_register(n, i + off, i)) return false;
      } else if (sutil_is_a_two_and(n) && !t->get_source()->is_inverted()) {
        if (reg_input(n->get_input_term(0))) cand = n->get_input_term(1);
        else if (reg_input(n->get_input_term(1))) cand = n->get_input_term(0);
        else return false;
      } else if (n->get_sgate_type() == CDB_SGATE_MUX_ENUM && !t->get_source()->is_inverted()) {
        // Brings a mux with zero on D1 to the form with zero on D0, so that a high select means
        // accumulate, as a high control does for the AND gate. The change to the netlist stays
        // even if a later bit rejects the candidate.
        if (n->get_input_term(CDB_MUX_D1)->is_gnd()) rtl_flip_mux_sel_polarity(n);
        if (!n->get_input_term(CDB_MUX_D0)->is_gnd() || !reg_input(n->get_input_term(CDB_MUX_D1))) return false;
        cand = n->get_input_term(CDB_MUX_SEL);
      } else {
        return false;
      }
      if (i == 0) {
        has_load = cand != nullptr;
        m_load_iterm = cand;
      } else if ((cand != nullptr) != has_load || (cand && !same_signal(cand, m_load_iterm))) {
        return false;
      }
    }
    return m_accumulator_registers.size() == m_accumulator_width;
  }

  // Creates the component from the recorded candidate. Clock, enable and clear number 0 belong to
  // the product registers and number 1 to the accumulator registers, in the parameters as well as
  // in the connections.
  void build() {
    BASEX_ELABORATE_INFO* e = m_ctx.m_elab_info;
    CDB_SGATE_NODE* c =
        rtl_create_component_instance(e, m_ctx.m_facade, m_multiplier, CDB_COMPONENT_TYPE_VEXMULT_ACCUM, false);
    m_ctx.m_netlist->add_node(c, true);
    auto text = [&](const char* name, const char* value) { rtl_set_component_string_parameter(c, e, name, value); };
    rtl_set_component_int_parameter(c, e, "WIDTH_A", static_cast<int>(opt_dsp_port_width(m_multiplier, CDB_OPER_PORT_TYPE_A)));
    rtl_set_component_int_parameter(c, e, "WIDTH_B", static_cast<int>(opt_dsp_port_width(m_multiplier, CDB_OPER_PORT_TYPE_B)));
    rtl_set_component_int_parameter(c, e, "WIDTH_RESULT", static_cast<int>(m_accumulator_width));
    // None of these stages is absorbed by the checks above, so they are set to unregistered
    // explicitly.
    for (const char* p : {"INPUT_REG_A", "INPUT_REG_B", "ADDNSUB_REG", "ADDNSUB_PIPELINE_REG", "ACCUM_SLOAD_REG",
                          "ACCUM_SLOAD_PIPELINE_REG"})
      text(p, "UNREGISTERED");
    if (m_direction == 1) {
      text("ACCUM_DIRECTION", "ADD");
    } else if (m_direction == 2) {
      text("ACCUM_DIRECTION", "SUB");
    } else {
      // No ACCUM_DIRECTION is written in this case: the addnsub input selects the direction at run
      // time.
      OPT_MAC_CHECK(m_direction == 3, "bad accumulator operator type");
      OPT_MAC_CHECK(m_accumulator_addnsub_iterm != nullptr, "this->m_accumulator_addnsub_iterm != NULL");
    }
    OPT_MAC_CHECK(m_representation == 1 || m_representation == 2, "bad operator representation");
    text("REPRESENTATION_A", m_representation == 2 ? "SIGNED" : "UNSIGNED");
    text("REPRESENTATION_B", m_representation == 2 ? "SIGNED" : "UNSIGNED");
    if (m_multiplier_registered) {
      text("MULTIPLIER_REG", "CLOCK0");
      text("MULTIPLIER_ACLR", "ACLR0");
    } else {
      text("MULTIPLIER_REG", "UNREGISTERED");
    }
    text("OUTPUT_REG", "CLOCK1");
    text("OUTPUT_ACLR", "ACLR1");
    for (unsigned i = 0; i < opt_dsp_port_width(m_multiplier, CDB_OPER_PORT_TYPE_A); ++i)
      rtl_connect_iterm_source_to_component(e, opt_dsp_in_bit(m_multiplier, CDB_OPER_PORT_TYPE_A, i), c, "dataa", 0, true, i);
    for (unsigned i = 0; i < opt_dsp_port_width(m_multiplier, CDB_OPER_PORT_TYPE_B); ++i)
      rtl_connect_iterm_source_to_component(e, opt_dsp_in_bit(m_multiplier, CDB_OPER_PORT_TYPE_B, i), c, "datab", 0, true, i);
    rtl_connect_iterm_source_to_component(e, m_accumulator_addnsub_iterm, c, "addnsub", 0, false, 0);
    // The recorded control is high while accumulating, but accum_sload is high to load, so the new
    // input is inverted.
    if (CDB_SGATE_ITERM* t = rtl_connect_iterm_source_to_component(e, m_load_iterm, c, "accum_sload", 0, false, 0))
      t->toggle_inverted();
    // The index in this array becomes the digit in the port names, so its order must agree with
    // CLOCK0 and CLOCK1 above.
    const OPT_SECONDARY_SIGNALS* stages[2] = {&m_multiplier_signals, &m_accumulator_signals};
    for (unsigned k = 0; k < 2; ++k) {
      const std::string n = std::to_string(k);
      rtl_connect_iterm_source_to_component(e, stages[k]->clock_iterm, c, ("clock" + n).c_str(), 0, false, 0);
      rtl_connect_iterm_source_to_component(e, stages[k]->ena_iterm, c, ("ena" + n).c_str(), 2, false, 0);
      rtl_connect_iterm_source_to_component(e, stages[k]->clr_iterm, c, ("aclr" + n).c_str(), 1, false, 0);
    }
    // The readers of each accumulator register move to the result bit of the same index. The
    // registers are just noted here and removed at the end of run.
    for (unsigned i = 0; i < m_accumulator_registers.size(); ++i) {
      rtl_component_output_adopt_fanouts(e, m_accumulator_registers[i], c, "result", true, i);
      m_kill_list.push_back(m_accumulator_registers[i]);
    }
    opt_dsp_report_inferred(c, true, m_messages);
  }

  OPT_DSP_BUILD_CTX m_ctx;
  std::vector<MSG_POST*>* m_messages;
  uint32_t m_count = 0;
  // Accumulator register outputs whose readers have moved to a component, kept until the pass has
  // finished its walk.
  std::list<CDB_SGATE_OTERM*> m_kill_list;
  CDB_SGATE_OPERATOR* m_multiplier = nullptr;
  uint32_t m_multiplier_output_width = 0;
  // 1 is unsigned, 2 is signed and 0 is not yet known.
  uint32_t m_representation = 0;
  bool m_multiplier_registered = false;
  OPT_SECONDARY_SIGNALS m_multiplier_signals;
  std::vector<CDB_SGATE_OTERM*> m_multiplier_output_bits;
  // Set when the unregistered sign bit of a signed product does not have exactly one reader.
  // m_multiplier_output_bits then lacks that bit.
  CDB_SGATE_OTERM* m_sign_oterm = nullptr;
  CDB_SGATE_OPERATOR* m_accumulator_operator = nullptr;
  uint32_t m_direction = 0;
  uint32_t m_accumulator_width = 0;
  unsigned m_multiplier_port = 0, m_feedback_port = 0;
  OPT_SECONDARY_SIGNALS m_accumulator_signals;
  std::vector<CDB_SGATE_OTERM*> m_accumulator_registers;
  // The control that lets the feedback through, taken from bit 0 as the reference for the other
  // bits. It stays null for an accumulator without load.
  CDB_SGATE_ITERM* m_load_iterm = nullptr;
  CDB_SGATE_ITERM* m_accumulator_addnsub_iterm = nullptr;
};


// ---------------------------------------------------------------------------------------------
// Sums of multipliers
// ---------------------------------------------------------------------------------------------

namespace {

CDB_SGATE_NODE* driver_of(const CDB_SGATE_ITERM* t) {
  return t && t->get_source() ? t->get_source()->get_my_node() : nullptr;
}
// Looks back through at most one register, since one pipeline stage is what can be absorbed at
// each place. The register's D input may be undriven, and the result is then null.
CDB_SGATE_NODE* through_reg(const CDB_SGATE_ITERM* t) {
  CDB_SGATE_NODE* n = driver_of(t);
  if (n && n->get_sgate_type() == CDB_SGATE_DFF_ENUM) n = driver_of(n->get_input_term(CDB_DFF_D));
  return n;
}
// The const_cast is needed because cast_to_operator is called on a non-const node. A null node
// gives false, so callers can pass the result of driver_of or through_reg directly.
bool is_kind(const CDB_SGATE_NODE* n, unsigned kind) {
  const CDB_SGATE_OPERATOR* op = n ? const_cast<CDB_SGATE_NODE*>(n)->cast_to_operator() : nullptr;
  return op && op->get_oper_type() == kind;
}
bool is_adder(const CDB_SGATE_NODE* n) { return is_kind(n, CDB_OPER_ADDITION) || is_kind(n, CDB_OPER_ADDSUB); }
bool equal_widths(const CDB_SGATE_OPERATOR* d) {
  const unsigned w = opt_dsp_port_width(d, CDB_OPER_PORT_TYPE_A);
  return w > 0 && w == opt_dsp_port_width(d, CDB_OPER_PORT_TYPE_B) && w == opt_dsp_port_width(d, CDB_OPER_PORT_TYPE_O);
}
// Tied inputs without a driver. A terminal that is merely unconnected is not a constant.
bool is_const(const CDB_SGATE_ITERM* t) { return t && t->is_tied() && !t->get_source(); }

}  // namespace

// The multiply-add finder: one sum of two, three or four multipliers at a time.
class OPT_MAC_CANDIDATE {
 public:
  OPT_MAC_CANDIDATE(const OPT_DSP_BUILD_CTX& ctx, std::vector<MSG_POST*>* messages)
      : m_ctx(ctx), m_messages(messages), m_family_info(ctx.m_family_info) {}

  // Clears what the recognition of one sum records, since a rejected sum leaves partial entries.
  // The scan-chain fields are not touched, because align_scan_chains initializes them itself.
  void reset() {
    m_root = nullptr;
    m_level[0] = m_level[1] = nullptr;
    for (unsigned i = 0; i < 4; ++i) {
      m_mults[i] = nullptr;
      m_multiplier_is_registered[i] = false;
      m_multiplier_pipeline_signals[i] = OPT_SECONDARY_SIGNALS{};
    }
    m_width_a = m_width_b = m_representation = m_count = 0;
    for (unsigned j = 0; j < 2; ++j) {
      m_level_one_oper_is_registered[j] = false;
      m_level_one_oper_pipeline_signals[j] = OPT_SECONDARY_SIGNALS{};
    }
    m_root_input_extended = m_multiplier_extended = m_truncated = false;
    m_level_widened[0] = m_level_widened[1] = m_level_exact[0] = m_level_exact[1] = false;
    m_cur_level = 0;
  }

  // The two passes; returns the number of components made.
  uint32_t run() {
    // Sums of three or four are sought first. In the opposite order the inner adders would be
    // turned into separate sums of two, and the outer adder would no longer find them.
    uint32_t made = 0;
    bool no_align = cfg_is_on("rtl_dont_align_scan_chains");
    for (CDB_SGATE_NODE* n : m_ctx.m_netlist->get_nodes()) {
      CDB_SGATE_OPERATOR* d = n->cast_to_operator();
      // The outer adder of a larger sum must be a plain addition, while the inner adders may also
      // subtract. The fanout test leaves out adders whose readers have already moved to a
      // component.
      if (!d || d->get_oper_type() != CDB_OPER_ADDITION || rtl_oper_might_be_subtractor(d) || !n->has_fanout() ||
          !opt_dsp_node_allowed(d))
        continue;
      reset();
      // Legality comes before alignment: it may move registers between stages by index, and it
      // needs multipliers 2j and 2j + 1 still paired with adder j.
      if (!recognise_sum_of_three_or_four(d) || !register_legality()) continue;
      if (!no_align) align_scan_chains();
      build();
      ++made;
    }
    no_align = cfg_is_on("rtl_dont_align_scan_chains");
    for (CDB_SGATE_NODE* n : m_ctx.m_netlist->get_nodes()) {
      CDB_SGATE_OPERATOR* d = n->cast_to_operator();
      if (!d || !is_adder(d) || !n->has_fanout() || !opt_dsp_node_allowed(d)) continue;
      reset();
      if (!level_one(d, 0) || !register_legality()) continue;
      if (!no_align) align_scan_chains();
      build();
      ++made;
    }
    return made;
  }

 private:
  // Shared by the product stage and the adder stage. The first register of a group must find an
  // empty record, or reset was missed; later registers must have the same control signals as the
  // first.
  bool record(CDB_SGATE_NODE* reg, OPT_SECONDARY_SIGNALS* rec, bool* registered, bool first, const char* e1,
              const char* e2, const char* e3, const char* e4) const {
    if (first) {
      OPT_MAC_CHECK(!*registered, e1);
      OPT_MAC_CHECK(rec->clock_iterm == nullptr, e2);
      OPT_MAC_CHECK(rec->ena_iterm == nullptr, e3);
      OPT_MAC_CHECK(rec->clr_iterm == nullptr, e4);
    }
    if (!opt_dsp_dff_absorbable(reg)) return false;
    const OPT_SECONDARY_SIGNALS s = opt_dsp_dff_signals(reg);
    if (first) {
      *registered = true;
      *rec = s;
      return true;
    }
    return *registered && opt_dsp_same_group(*rec, s);
  }
  bool record_mult(unsigned n, CDB_SGATE_NODE* reg, bool first) {
    OPT_MAC_CHECK(n < 4, "mult_index < 4");
    return record(reg, &m_multiplier_pipeline_signals[n], &m_multiplier_is_registered[n], first,
                  "!this->m_multiplier_is_registered[mult_index]",
                  "this->m_multiplier_pipeline_signals[mult_index].clock_iterm == NULL",
                  "this->m_multiplier_pipeline_signals[mult_index].clock_enable_iterm == NULL",
                  "this->m_multiplier_pipeline_signals[mult_index].clear_iterm == NULL");
  }
  bool record_level(unsigned k, CDB_SGATE_NODE* reg, bool first) {
    OPT_MAC_CHECK(k < 2, "level_one_oper_index < 2");
    return record(reg, &m_level_one_oper_pipeline_signals[k], &m_level_one_oper_is_registered[k], first,
                  "!this->m_level_one_oper_is_registered[level_one_oper_index]",
                  "this->m_level_one_oper_pipeline_signals[level_one_oper_index].clock_iterm == NULL",
                  "this->m_level_one_oper_pipeline_signals[level_one_oper_index].clock_enable_iterm == NULL",
                  "this->m_level_one_oper_pipeline_signals[level_one_oper_index].clear_iterm == NULL");
  }

  // Bit by bit, the operands of an ADD are exchanged so that `level` feeds port A.
  void normalise(CDB_SGATE_OPERATOR* d, const CDB_SGATE_NODE* level) const {
    OPT_MAC_CHECK(sutil_is_a_add_op(d), "sutil_is_a_add_op(dest_oper)");
    const unsigned w = opt_dsp_port_width(d, CDB_OPER_PORT_TYPE_A);
    OPT_MAC_CHECK(w == opt_dsp_port_width(d, CDB_OPER_PORT_TYPE_B), "width_a == width_b");
    for (unsigned i = 0; i < w; ++i) {
      CDB_SGATE_ITERM* ta = opt_dsp_in_bit(d, CDB_OPER_PORT_TYPE_A, i);
      CDB_SGATE_ITERM* tb = opt_dsp_in_bit(d, CDB_OPER_PORT_TYPE_B, i);
      if (is_const(ta) && is_const(tb)) {
        // Puts the zero of a constant column on port A. In a subtraction with unsigned operands
        // the padding is then zero on A and one on the inverted port B, which is the form that
        // extension accepts.
        if (tb->is_gnd()) sutil_swap_iterm_connections(ta, tb);
      } else if (through_reg(tb) == level) {
        sutil_swap_iterm_connections(ta, tb);
      }
    }
  }

  // Checks one bit above an operand and learns the number format from it. Constant padding means
  // unsigned, a copy of the top bit means signed, and a contradiction with what is already
  // recorded rejects the sum. On a negated operand the padding is one and the copy is inverted.
  // The format may still be unknown here, as the inner adder's connection is checked before its
  // multipliers.
  bool extension(CDB_SGATE_ITERM* t, const CDB_SGATE_OTERM* top, bool negated, bool push) {
    if (push) rtl_push_invert_to_inputs(t);
    if (is_const(t)) {
      if (m_representation == 2 || (negated ? !t->is_vcc() : !t->is_gnd())) return false;
      m_representation = 1;
      return true;
    }
    if (t->is_inverted() != negated || !t->get_source() || t->get_source() != top || m_representation == 1)
      return false;
    m_representation = 2;
    return true;
  }

  // Looks behind bit 0 of both ports for an inner adder and either a multiplier (a sum of three)
  // or a second inner adder (a sum of four). The inner adder is brought to port A and checked
  // first, so its multipliers get indexes 0 and 1 and the other operand supplies index 2, or 2 and
  // 3.
  bool recognise_sum_of_three_or_four(CDB_SGATE_OPERATOR* d) {
    if (!equal_widths(d)) return false;
    m_root = d;
    CDB_SGATE_NODE* na = through_reg(opt_dsp_in_bit(d, CDB_OPER_PORT_TYPE_A, 0));
    CDB_SGATE_NODE* nb = through_reg(opt_dsp_in_bit(d, CDB_OPER_PORT_TYPE_B, 0));
    if (!na || !nb || !na->cast_to_operator() || !nb->cast_to_operator()) return false;
    CDB_SGATE_NODE* level = nullptr;
    CDB_SGATE_NODE* other = nullptr;
    if (!is_adder(na)) {
      if (!is_kind(na, CDB_OPER_MULTIPLY) || !is_adder(nb)) return false;
      level = nb, other = na;
    } else {
      if (!is_adder(nb) && !is_kind(nb, CDB_OPER_MULTIPLY)) return false;
      level = na, other = nb;
    }
    normalise(d, level);
    if (!level_connection(level->cast_to_operator(), d, CDB_OPER_PORT_TYPE_A) || !level_one(level->cast_to_operator(), 0))
      return false;
    if (is_kind(other, CDB_OPER_MULTIPLY)) {
      if (!multiplier_check(other->cast_to_operator(), d, CDB_OPER_PORT_TYPE_B, true)) return false;
    } else if (!level_connection(other->cast_to_operator(), d, CDB_OPER_PORT_TYPE_B) ||
               !level_one(other->cast_to_operator(), 1)) {
      return false;
    }
    // Widening after an adder that can overflow is not the same as a full-width sum. Two unsigned
    // products of 65025 make 130050, but a 16-bit adder yields 64514, and extending that cannot
    // restore the lost carry.
    if (m_root_input_extended && !m_multiplier_extended) return false;
    // Each widened sum of two must be exact: a product narrower than its adder's inputs.
    for (unsigned j = 0; j < 2; ++j)
      if (m_level_widened[j] && !m_level_exact[j]) return false;
    // A product cut to fewer bits is correct only modulo its width. Cutting does no harm while the
    // whole sum stays that narrow, but extension would make the missing high bits visible.
    if (m_truncated && (m_root_input_extended || m_multiplier_extended)) return false;
    // An unsigned difference that went below zero wraps at its adder's width; the block would
    // widen the exact difference.
    if (m_root_input_extended && m_representation == 1)
      for (const CDB_SGATE_OPERATOR* l : m_level)
        if (l && (rtl_oper_might_be_subtractor(l) || l->get_oper_type() == CDB_OPER_ADDSUB)) return false;
    return true;
  }

  // Checks that the result of an inner adder reaches one port of the outer adder in bit order,
  // either directly throughout or through one uniform group of registers. A subtractor's lowest
  // result bit belongs to the carry position and is left out, so its 17-bit result counts as 16
  // bits.
  bool level_connection(CDB_SGATE_OPERATOR* s, CDB_SGATE_OPERATOR* d, unsigned port) {
    OPT_MAC_CHECK(port == CDB_OPER_PORT_TYPE_A || port == CDB_OPER_PORT_TYPE_B, "input_port_type == CDB_OPER_PORT_TYPE_B");
    if (!s) return false;
    const unsigned ss = rtl_oper_might_be_subtractor(s) ? 1 : 0;
    const unsigned wo = opt_dsp_port_width(s, CDB_OPER_PORT_TYPE_O);
    if (wo <= ss) return false;
    const unsigned r = wo - ss, w = opt_dsp_port_width(d, port);
    if (w < r) return false;
    const unsigned k = port == CDB_OPER_PORT_TYPE_A ? 0 : 1;
    if (w > r) m_root_input_extended = m_level_widened[k] = true;
    bool registered = false;
    for (unsigned i = 0; i < r; ++i) {
      CDB_SGATE_ITERM* t = opt_dsp_in_bit(d, port, i);
      // Moves an inversion off this terminal where possible. One that remains afterwards rejects
      // the sum.
      rtl_push_invert_to_inputs(t);
      if (t->is_inverted() || !t->get_source()) return false;
      CDB_SGATE_NODE* n = driver_of(t);
      const bool is_reg = n->get_sgate_type() == CDB_SGATE_DFF_ENUM;
      if (i == 0) registered = is_reg;
      if (is_reg != registered) return false;
      if (is_reg) {
        if (!record_level(k, n, i == 0)) return false;
        t = n->get_input_term(CDB_DFF_D);
        if (!t || t->is_inverted()) return false;
      }
      if (t->get_source() != opt_dsp_out_bit(s, i + ss)) return false;
    }
    // Read from the port again because the loop may have stepped behind a register. The extension
    // bits have to come from the same register output as the top bit.
    const CDB_SGATE_OTERM* top = opt_dsp_in_bit(d, port, r - 1)->get_source();
    for (unsigned i = r; i < w; ++i)
      if (!extension(opt_dsp_in_bit(d, port, i), top, false, true)) return false;
    return true;
  }

  // Recognises an adder of two multipliers and stores it as adder k. The product on port A is
  // recorded before the one on port B, so the even index holds the first operand and the odd index
  // the one that may be subtracted. Alignment and the direction parameters of build rely on this.
  bool level_one(CDB_SGATE_OPERATOR* o, unsigned k) {
    if (!o || !equal_widths(o)) return false;
    m_level[k] = o;
    m_cur_level = k;
    const bool sub = rtl_oper_might_be_subtractor(o);
    const unsigned b = sub ? 1 : 0, w = opt_dsp_port_width(o, CDB_OPER_PORT_TYPE_A);
    if (w <= b) return false;
    CDB_SGATE_ITERM* ta = opt_dsp_in_bit(o, CDB_OPER_PORT_TYPE_A, b);
    CDB_SGATE_ITERM* tb = opt_dsp_in_bit(o, CDB_OPER_PORT_TYPE_B, b);
    // In a subtraction the inverted operand has to be on port B. If it is on A, the whole ports
    // are exchanged, which gives the same sum.
    if (sub && ta->is_inverted() && !tb->is_inverted())
      for (unsigned i = 0; i < w; ++i)
        sutil_swap_iterm_connections(opt_dsp_in_bit(o, CDB_OPER_PORT_TYPE_A, i), opt_dsp_in_bit(o, CDB_OPER_PORT_TYPE_B, i));
    CDB_SGATE_NODE* a = through_reg(opt_dsp_in_bit(o, CDB_OPER_PORT_TYPE_A, b));
    CDB_SGATE_NODE* bm = through_reg(opt_dsp_in_bit(o, CDB_OPER_PORT_TYPE_B, b));
    // One multiplier feeding both ports is rejected, since a multiplier can fill just one slot.
    if (!is_kind(a, CDB_OPER_MULTIPLY) || !is_kind(bm, CDB_OPER_MULTIPLY) || a == bm) return false;
    // An adder with an add/sub control is left as it is, because exchanging its operands would
    // change the difference.
    if (o->get_oper_type() == CDB_OPER_ADDITION) normalise(o, a);
    if (!multiplier_check(a->cast_to_operator(), o, CDB_OPER_PORT_TYPE_A, false)) return false;
    if (!multiplier_check(bm->cast_to_operator(), o, CDB_OPER_PORT_TYPE_B, false)) return false;
    return !(m_truncated && m_multiplier_extended);
  }

  // Adds one multiplier to the sum after checking its format, its widths and its path to the adder
  // port. The first multiplier fixes the widths, and the others must match them in the same order:
  // 8 by 9 and 9 by 8 do not go together. The root flag tells whether the product enters the outer
  // adder directly or an inner one.
  bool multiplier_check(CDB_SGATE_OPERATOR* m, CDB_SGATE_OPERATOR* d, unsigned port, bool root) {
    if (!opt_dsp_node_allowed(m)) return false;
    for (unsigned i = 0; i < m_count; ++i)
      if (m_mults[i] == m) return false;
    const uint32_t rep = m->is_signed() ? 2 : 1;
    const unsigned wa = opt_dsp_port_width(m, CDB_OPER_PORT_TYPE_A), wb = opt_dsp_port_width(m, CDB_OPER_PORT_TYPE_B);
    const unsigned r = opt_dsp_port_width(m, CDB_OPER_PORT_TYPE_O);
    if (m_count == 0) m_width_a = wa, m_width_b = wb;
    // A product may be narrower than both operand widths together, which is recorded as truncated
    // below, but not wider.
    if ((m_representation && m_representation != rep) || wa + wb < r || r == 0 || wa != m_width_a ||
        wb != m_width_b)
      return false;
    m_representation = rep;
    if (wa + wb > r) m_truncated = true;
    OPT_MAC_CHECK(m_count < 4, "mult_index < 4");
    m_mults[m_count++] = m;
    const unsigned s = rtl_oper_might_be_subtractor(d) ? 1 : 0;
    const unsigned pw = opt_dsp_port_width(d, port);
    if (pw < s + r) return false;
    if (pw - s > r) {
      (root ? m_root_input_extended : m_multiplier_extended) = true;
      // The product is narrower than the adder, so the sum of two has a spare bit and cannot
      // overflow. This is what a later widening of that sum requires.
      if (!root) m_level_exact[m_cur_level] = true;
    }
    // The second operand of a subtraction arrives inverted, and its extension bits must be
    // inverted as well.
    const bool negated = s && port == CDB_OPER_PORT_TYPE_B;
    bool registered = false;
    for (unsigned i = 0; i < r; ++i) {
      CDB_SGATE_ITERM* t = opt_dsp_in_bit(d, port, i + s);
      if (!t || t->is_inverted() != negated || !t->get_source()) return false;
      CDB_SGATE_NODE* n = driver_of(t);
      const bool is_reg = n->get_sgate_type() == CDB_SGATE_DFF_ENUM;
      if (i == 0) registered = is_reg;
      if (is_reg != registered) return false;
      if (is_reg) {
        if (!record_mult(m_count - 1, n, i == 0)) return false;
        t = n->get_input_term(CDB_DFF_D);
        if (!t || t->is_inverted()) return false;
      }
      if (t->get_source() != opt_dsp_out_bit(m, i)) return false;
    }
    const CDB_SGATE_OTERM* top = opt_dsp_in_bit(d, port, s + r - 1)->get_source();
    for (unsigned i = s + r; i < pw; ++i)
      if (!extension(opt_dsp_in_bit(d, port, i), top, negated, false)) return false;
    return true;
  }

  // Fits the recorded registers to the stages the family offers, after the products or after the
  // inner adders, and rejects what does not fit. Unless the ini forbids it, registers are first
  // moved across an inner adder. This changes the records alone; the netlist keeps its registers.
  bool register_legality() {
    const bool mult_sites = m_family_info->mac_has_multiplier_pipeline_registers();
    const bool level_sites = m_family_info->mac_has_level_one_oper_pipeline_registers();
    // The add/sub control reaches the block's adder unregistered: no register moves across an
    // add/sub adder, and none may sit behind one.
    auto addsub = [&](unsigned j) { return m_level[j] && m_level[j]->get_oper_type() == CDB_OPER_ADDSUB; };
    if (!cfg_is_on("opt_dont_retime_mac_pipeline_registers")) {
      for (unsigned j = 0; j < 2; ++j) {
        const unsigned m0 = 2 * j, m1 = 2 * j + 1;
        if (addsub(j) || !m_level[j]) continue;
        // A register behind an adder equals one on each of its inputs with the same controls, and
        // the latency stays the same. Both products must be unregistered, or two registers would
        // share one place.
        if (mult_sites && !level_sites && m_level_one_oper_is_registered[j] && !m_multiplier_is_registered[m0] &&
            !m_multiplier_is_registered[m1] && m_mults[m0] && m_mults[m1]) {
          m_multiplier_is_registered[m0] = m_multiplier_is_registered[m1] = true;
          m_multiplier_pipeline_signals[m0] = m_multiplier_pipeline_signals[m1] = m_level_one_oper_pipeline_signals[j];
          m_level_one_oper_is_registered[j] = false;
          m_level_one_oper_pipeline_signals[j] = OPT_SECONDARY_SIGNALS{};
        } else if (level_sites && !mult_sites && !m_level_one_oper_is_registered[j] &&
                   m_multiplier_is_registered[m0] && m_multiplier_is_registered[m1] &&
                   opt_compare_secondary_signals(m_multiplier_pipeline_signals[m0], m_multiplier_pipeline_signals[m1])) {
          m_level_one_oper_is_registered[j] = true;
          m_level_one_oper_pipeline_signals[j] = m_multiplier_pipeline_signals[m0];
          m_multiplier_is_registered[m0] = m_multiplier_is_registered[m1] = false;
          m_multiplier_pipeline_signals[m0] = m_multiplier_pipeline_signals[m1] = OPT_SECONDARY_SIGNALS{};
        }
      }
    }
    for (unsigned j = 0; j < 2; ++j) {
      if (addsub(j) && (!m_family_info->mac_supports_addnsub() || m_level_one_oper_is_registered[j])) return false;
      if (!level_sites && m_level_one_oper_is_registered[j]) return false;
    }
    for (unsigned i = 0; i < 4; ++i)
      if (!mult_sites && m_multiplier_is_registered[i]) return false;
    return true;
  }

  // Multipliers whose input registers form a shift chain go to neighbouring slots.
  void align_scan_chains() {
    for (unsigned i = 0; i < 4; ++i) {
      m_data_a_reg[i] = m_data_b_reg[i] = nullptr;
      m_data_a0_scan_source[i] = m_data_b0_scan_source[i] = -1;
      m_slot_of[i] = m_mult_of[i] = m_best_mult_index[i] = -1;
    }
    for (unsigned i = 0; i < m_count; ++i) {
      for (unsigned side = 0; side < 2; ++side) {
        // Bit 0 stands for the whole operand when looking for a chain. The operand must come
        // straight from a register.
        CDB_SGATE_ITERM* t = opt_dsp_in_bit(m_mults[i], side ? CDB_OPER_PORT_TYPE_B : CDB_OPER_PORT_TYPE_A, 0);
        CDB_SGATE_NODE* n = driver_of(t);
        if (n && n->get_sgate_type() == CDB_SGATE_DFF_ENUM) (side ? m_data_b_reg : m_data_a_reg)[i] = t->get_source();
      }
    }
    m_scan_links = 0;
    for (unsigned i = 0; i < m_count; ++i)
      for (unsigned side = 0; side < 2; ++side) {
        CDB_SGATE_OTERM* reg = (side ? m_data_b_reg : m_data_a_reg)[i];
        if (!reg) continue;
        const CDB_SGATE_OTERM* src = reg->get_my_node()->get_input_term(CDB_DFF_D)->get_source();
        int32_t* scan = side ? m_data_b0_scan_source : m_data_a0_scan_source;
        // Looks for the multiplier whose input register loads this one. If the A register of
        // multiplier 1 takes its data from the A register of multiplier 0,
        // m_data_a0_scan_source[1] becomes 0. The source may be on either operand of the other
        // multiplier.
        for (unsigned j = 0; j < m_count; ++j) {
          if (j == i || !src || (src != m_data_a_reg[j] && src != m_data_b_reg[j])) continue;
          if (scan[i] != -1) {
            // Two multipliers load this one's register: no chain order to keep.
            opt_debug("multiplier %s has two scan sources; its sum keeps recognition order",
                      opt_dsp_debug_name(m_mults[i]));
            return;
          }
          scan[i] = static_cast<int32_t>(j);
          ++m_scan_links;
        }
      }
    // Without links between the registers the order of recognition is kept.
    if (m_scan_links == 0) return;
    m_best_metric = -1;
    place(0);
    // The order of recognition is itself valid, so the search must find something with a metric of
    // at least 0.
    OPT_MAC_CHECK(m_best_metric >= 0, "this->m_best_metric >= 0");
    CDB_SGATE_OPERATOR* mults[4];
    bool regd[4];
    OPT_SECONDARY_SIGNALS sigs[4];
    // The new order is built in copies, because writing into the members directly would overwrite
    // entries not yet moved. m_best_mult_index[i] is the slot of multiplier i.
    for (unsigned i = 0; i < m_count; ++i) {
      OPT_MAC_CHECK(m_best_mult_index[i] != -1, "this->m_best_mult_index[i] != -1");
      const unsigned k = static_cast<unsigned>(m_best_mult_index[i]);
      mults[k] = m_mults[i];
      regd[k] = m_multiplier_is_registered[i];
      sigs[k] = m_multiplier_pipeline_signals[i];
    }
    // The second multiplier of one pair has gone to the odd slot of the other pair, so the adders
    // change places to keep their directions and registers with their slots.
    const bool exchange = m_count == 4 && (m_best_mult_index[1] == 3 || m_best_mult_index[3] == 1);
    for (unsigned k = 0; k < m_count; ++k) {
      m_mults[k] = mults[k];
      m_multiplier_is_registered[k] = regd[k];
      m_multiplier_pipeline_signals[k] = sigs[k];
    }
    if (exchange) {
      std::swap(m_level[0], m_level[1]);
      std::swap(m_level_one_oper_is_registered[0], m_level_one_oper_is_registered[1]);
      std::swap(m_level_one_oper_pipeline_signals[0], m_level_one_oper_pipeline_signals[1]);
    }
  }

  // Depth-first over the assignments of multipliers to slots, multiplier 0 first, lower slots
  // first; keeps the first valid one with the most chain neighbours.
  void place(unsigned m) {
    if (m == m_count) {
      // The component subtracts the product in an odd slot from the one just below it. A pair
      // whose adder subtracts or has an add/sub control must therefore stay together and in order,
      // while a pair that is simply added may be split up.
      for (unsigned odd = 1; odd < m_count; odd += 2) {
        const CDB_SGATE_OPERATOR* l = m_level[odd / 2];
        OPT_MAC_CHECK(l != nullptr, "level_one_oper != NULL");
        if (!rtl_oper_might_be_subtractor(l) && l->get_oper_type() != CDB_OPER_ADDSUB) continue;
        if (m_slot_of[odd] % 2 != 1 || m_slot_of[odd - 1] != m_slot_of[odd] - 1) return;
      }
      int32_t metric = 0;
      // Counts the slots whose A register is loaded from the multiplier one slot below. A chain 0,
      // 1, 2 placed in that order scores 2.
      for (unsigned k = 1; k < m_count; ++k) {
        const int32_t src = m_data_a0_scan_source[m_mult_of[k]];
        if (src >= 0 && m_slot_of[src] == static_cast<int32_t>(k) - 1) ++metric;
      }
      // The strict comparison keeps the first of equal results. The order of recognition is tried
      // first, so multipliers move just when this gains a neighbour.
      if (metric > m_best_metric) {
        m_best_metric = metric;
        for (unsigned i = 0; i < m_count; ++i) m_best_mult_index[i] = m_slot_of[i];
      }
      return;
    }
    for (unsigned k = 0; k < m_count; ++k) {
      // Takes a free slot, places the remaining multipliers and then frees the slot again for the
      // next try. With four multipliers there are at most 24 assignments.
      if (m_mult_of[k] != -1) continue;
      m_mult_of[k] = static_cast<int32_t>(m);
      m_slot_of[m] = static_cast<int32_t>(k);
      place(m + 1);
      m_mult_of[k] = -1;
      m_slot_of[m] = -1;
    }
  }

  // Creates the component from the records of the sum: parameters first, then operands and
  // controls, and at the end the result bits. For a sum of two there is no outer adder, and the
  // inner one supplies the result.
  void build() {
    BASEX_ELABORATE_INFO* e = m_ctx.m_elab_info;
    CDB_SGATE_OPERATOR* last = m_root ? m_root : m_level[0];
    OPT_MAC_CHECK(last != nullptr, "last_oper != NULL");
    // A subtractor has one extra low bit for the carry, which belongs neither to the result width
    // nor to the result bits.
    const unsigned s = rtl_oper_might_be_subtractor(last) ? 1 : 0;
    const unsigned wr = opt_dsp_port_width(last, CDB_OPER_PORT_TYPE_O) - s;
    CDB_SGATE_NODE* c = rtl_create_component_instance(e, m_ctx.m_facade, last, CDB_COMPONENT_TYPE_VEXMULT_ADD, false);
    m_ctx.m_netlist->add_node(c, true);
    auto text = [&](const std::string& name, const std::string& value) {
      rtl_set_component_string_parameter(c, e, name.c_str(), value.c_str());
    };
    auto connect_stage = [&](unsigned n, const OPT_SECONDARY_SIGNALS& sig) {
      const std::string d = std::to_string(n);
      rtl_connect_iterm_source_to_component(e, sig.clock_iterm, c, ("clock" + d).c_str(), 0, false, 0);
      rtl_connect_iterm_source_to_component(e, sig.ena_iterm, c, ("ena" + d).c_str(), 2, false, 0);
      rtl_connect_iterm_source_to_component(e, sig.clr_iterm, c, ("aclr" + d).c_str(), 1, false, 0);
    };
    rtl_set_component_int_parameter(c, e, "NUMBER_OF_MULTIPLIERS", static_cast<int>(m_count));
    rtl_set_component_int_parameter(c, e, "WIDTH_A", static_cast<int>(m_width_a));
    rtl_set_component_int_parameter(c, e, "WIDTH_B", static_cast<int>(m_width_b));
    rtl_set_component_int_parameter(c, e, "WIDTH_RESULT", static_cast<int>(wr));
    OPT_MAC_CHECK(m_representation == 1 || m_representation == 2, "bad operator representation");
    text("REPRESENTATION_A", m_representation == 2 ? "SIGNED" : "UNSIGNED");
    text("REPRESENTATION_B", m_representation == 2 ? "SIGNED" : "UNSIGNED");
    if (m_family_info->mac_has_multiplier_pipeline_registers()) {
      // The parameters MULTIPLIER_REGISTERn describe one stage, so a family with both kinds of
      // register sites cannot be expressed here.
      OPT_MAC_CHECK(!m_family_info->mac_has_level_one_oper_pipeline_registers(),
                    "!this->m_family_info->mac_has_level_one_oper_pipeline_registers()");
      for (unsigned n = 0; n < m_count; ++n) {
        const std::string d = std::to_string(n);
        if (m_multiplier_is_registered[n]) {
          text("MULTIPLIER_REGISTER" + d, "CLOCK" + d);
          text("MULTIPLIER_ACLR" + d, "ACLR" + d);
          connect_stage(n, m_multiplier_pipeline_signals[n]);
        } else {
          text("MULTIPLIER_REGISTER" + d, "UNREGISTERED");
        }
      }
      for (unsigned j = 0; j < 2; ++j)
        OPT_MAC_CHECK(!m_level_one_oper_is_registered[j], "!this->m_level_one_oper_is_registered[level_one_oper_index]");
    } else if (m_family_info->mac_has_level_one_oper_pipeline_registers()) {
      for (unsigned i = 0; i < 4; ++i)
        OPT_MAC_CHECK(!m_multiplier_is_registered[i], "!this->m_multiplier_is_registered[mult_index]");
      for (unsigned j = 0; j < 2; ++j) {
        const std::string d = std::to_string(j);
        // A register behind an inner adder is described through both multipliers of its pair:
        // adder 1 sets the parameters of multipliers 2 and 3 to CLOCK1, and stage 1 is connected
        // once.
        for (unsigned n = 2 * j; n <= 2 * j + 1; ++n) {
          text("MULTIPLIER_REGISTER" + std::to_string(n), m_level_one_oper_is_registered[j] ? "CLOCK" + d : "UNREGISTERED");
          if (m_level_one_oper_is_registered[j]) text("MULTIPLIER_ACLR" + std::to_string(n), "ACLR" + d);
        }
        if (m_level_one_oper_is_registered[j]) connect_stage(j, m_level_one_oper_pipeline_signals[j]);
      }
    }
    // The direction belongs to the odd multiplier of a pair, so adder 0 sets MULTIPLIER1_DIRECTION
    // and adder 1 sets MULTIPLIER3_DIRECTION. Adders with an add/sub control get no direction and
    // are steered by addnsub1 or addnsub3 below.
    for (unsigned j = 0; j < 2; ++j)
      if (m_level[j] && m_level[j]->get_oper_type() == CDB_OPER_ADDITION)
        text("MULTIPLIER" + std::to_string(2 * j + 1) + "_DIRECTION",
             rtl_oper_might_be_subtractor(m_level[j]) ? "SUB" : "ADD");
    for (const char* p : {"SIGNED_REGISTER_A", "SIGNED_REGISTER_B", "SIGNED_PIPELINE_REGISTER_A",
                          "SIGNED_PIPELINE_REGISTER_B", "ADDNSUB_MULTIPLIER_REGISTER1", "ADDNSUB_MULTIPLIER_REGISTER3",
                          "ADDNSUB_MULTIPLIER_PIPELINE_REGISTER1", "ADDNSUB_MULTIPLIER_PIPELINE_REGISTER3",
                          "OUTPUT_REGISTER"})
      text(p, "UNREGISTERED");
    for (unsigned n = 0; n < 4; ++n) {
      text("INPUT_REGISTER_A" + std::to_string(n), "UNREGISTERED");
      text("INPUT_REGISTER_B" + std::to_string(n), "UNREGISTERED");
    }
    // The operands are packed into one bus by slot: with width 8, bit 3 of slot 2 is bit 19 of
    // dataa. This is why the multipliers must have equal widths and why alignment has to be
    // finished by now.
    for (unsigned n = 0; n < m_count; ++n) {
      for (unsigned b = 0; b < opt_dsp_port_width(m_mults[n], CDB_OPER_PORT_TYPE_A); ++b)
        rtl_connect_iterm_source_to_component(e, opt_dsp_in_bit(m_mults[n], CDB_OPER_PORT_TYPE_A, b), c, "dataa", 0, true,
                                              m_width_a * n + b);
      for (unsigned b = 0; b < opt_dsp_port_width(m_mults[n], CDB_OPER_PORT_TYPE_B); ++b)
        rtl_connect_iterm_source_to_component(e, opt_dsp_in_bit(m_mults[n], CDB_OPER_PORT_TYPE_B, b), c, "datab", 0, true,
                                              m_width_b * n + b);
    }
    for (unsigned j = 0; j < 2; ++j)
      if (m_level[j] && m_level[j]->get_oper_type() == CDB_OPER_ADDSUB)
        rtl_connect_iterm_source_to_component(e, opt_dsp_in_bit(m_level[j], CDB_OPER_PORT_TYPE_ADDSUB, 0), c,
                                              ("addnsub" + std::to_string(2 * j + 1)).c_str(), 0, false, 0);
    for (unsigned b = 0; b < wr; ++b) {
      // Result bit b replaces bit b + s of the old adder. The gates left without readers are
      // detached here and not deleted, as the caller is still walking the nodes.
      CDB_SGATE_OTERM* old = opt_dsp_out_bit(last, b + s);
      if (!old) continue;
      rtl_component_output_adopt_fanouts(e, old, c, "result", true, b);
      sutil_isolate_orphaned_gates(old, m_ctx.m_netlist, false);
    }
    opt_dsp_report_inferred(c, false, m_messages);
  }

  OPT_DSP_BUILD_CTX m_ctx;
  std::vector<MSG_POST*>* m_messages;
  RTL_FAMILY_INFO* m_family_info;
  CDB_SGATE_OPERATOR* m_root = nullptr;
  // Inner adders. Entry j belongs to multipliers 2j and 2j + 1, and entry 1 stays null for sums of
  // two or three.
  CDB_SGATE_OPERATOR* m_level[2] = {nullptr, nullptr};
  CDB_SGATE_OPERATOR* m_mults[4] = {nullptr, nullptr, nullptr, nullptr};
  // The format is 0 until an extension bit or a multiplier decides it, then 1 for unsigned or 2
  // for signed. The widths are those of the first multiplier.
  uint32_t m_width_a = 0, m_width_b = 0, m_representation = 0, m_count = 0;
  bool m_multiplier_is_registered[4] = {false, false, false, false};
  OPT_SECONDARY_SIGNALS m_multiplier_pipeline_signals[4];
  bool m_level_one_oper_is_registered[2] = {false, false};
  OPT_SECONDARY_SIGNALS m_level_one_oper_pipeline_signals[2];
  bool m_root_input_extended = false, m_multiplier_extended = false, m_truncated = false;
  // Per first-level adder: its input to the root is widened; its products are narrower than it.
  bool m_level_widened[2] = {false, false}, m_level_exact[2] = {false, false};
  // The inner adder being checked, so that multiplier_check knows whose m_level_exact to set.
  unsigned m_cur_level = 0;
  CDB_SGATE_OTERM* m_data_a_reg[4] = {nullptr, nullptr, nullptr, nullptr};
  CDB_SGATE_OTERM* m_data_b_reg[4] = {nullptr, nullptr, nullptr, nullptr};
  int32_t m_data_a0_scan_source[4] = {-1, -1, -1, -1};
  int32_t m_data_b0_scan_source[4] = {-1, -1, -1, -1};
  // m_slot_of maps a multiplier to its slot and m_mult_of a slot to its multiplier. place updates
  // both together, and -1 means not assigned.
  int32_t m_slot_of[4] = {-1, -1, -1, -1};
  int32_t m_mult_of[4] = {-1, -1, -1, -1};
  int32_t m_best_mult_index[4] = {-1, -1, -1, -1};
  int32_t m_best_metric = -1;
  uint32_t m_scan_links = 0;
};

// Accumulators are built first, and their leftovers are removed before sums are sought. The counts
// are added to the members, so repeated calls accumulate. Without a netlist or family information
// nothing is done and the counts stay unchanged.
void OPT_MAC_INFERENCER::infer_macs(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade,
                                    RTL_FAMILY_INFO* family_info, std::vector<MSG_POST*>* messages) {
  if (!netlist || !family_info) return;
  OPT_DSP_BUILD_CTX ctx{elab_info, netlist, facade, family_info};
  OPT_MAC_ACCUMULATOR_CANDIDATE accumulators(ctx, messages);
  OPT_MAC_CANDIDATE sums(ctx, messages);
  accumulators.reset();
  m_num_mult_accums += accumulators.run();
  m_num_mult_adds += sums.run();
}
