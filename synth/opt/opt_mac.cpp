// The older multiplier-accumulator inference (ini opt_use_old_infer_dsp): every multiplier whose
// product an adder adds into (or subtracts from) registers that feed back to that adder becomes
// a vexmult_accum component. The replaced registers and what only they read are removed at the
// end of the step (sutil_kill_orphaned_gates). Cost: linear in the netlist.
#include "opt_mac.h"

#include <list>
#include <string>
#include <vector>

#include "cdb_component.h"
#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "msg_service.h"
#include "opt_dsp_logic.h"
#include "opt_msgs.h"
#include "rtl_component.h"
#include "rtl_family_info.h"
#include "rtl_host_calls.h"
#include "sutil_adder.h"
#include "sutil_arith.h"
#include "sutil_ops.h"
#include "sutil_plm.h"

namespace {

#define OPT_MAC_CHECK(cond, text)                                            \
  do {                                                                       \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", __FILE__, __LINE__); \
  } while (0)

unsigned width_of(const CDB_SGATE_OPERATOR* op, unsigned port) {
  CDB_SGATE_OPER_PORT_ENTRY* p = op->get_port(port);
  return p ? p->get_width() : 0;
}
CDB_SGATE_ITERM* in_bit(const CDB_SGATE_OPERATOR* op, unsigned port, unsigned i) {
  CDB_SGATE_OPER_PORT_ENTRY* p = op->get_port(port);
  return p && i < p->get_width() ? p->get_iterm(i) : nullptr;
}
CDB_SGATE_OTERM* out_bit(const CDB_SGATE_OPERATOR* op, unsigned i) {
  CDB_SGATE_OPER_PORT_ENTRY* p = op->get_port(CDB_OPER_PORT_TYPE_O);
  return p && i < p->get_width() ? p->get_oterm(i) : nullptr;
}
bool same_signal(const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b) {
  return rtl_iterms_have_same_source(a, b) && a->is_inverted() == b->is_inverted();
}

}  // namespace

// The accumulator finder of one step.
class OPT_MAC_ACCUMULATOR_CANDIDATE {
 public:
  OPT_MAC_ACCUMULATOR_CANDIDATE(const OPT_DSP_BUILD_CTX& ctx, std::vector<MSG_POST*>* messages)
      : m_ctx(ctx), m_messages(messages) {}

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
      if (!m || m->get_oper_type() != CDB_OPER_MULTIPLY || !m_ctx.m_netlist->contains(n)) continue;
      reset();
      if (!multiplier_check(m) || !fanout_check() || !upper_bit_check() || !feedback_check()) continue;
      if (m_accumulator_addnsub_iterm && !m_ctx.m_family_info->mac_supports_addnsub()) continue;
      if (m_multiplier_registered && !m_ctx.m_family_info->mac_has_multiplier_pipeline_registers()) continue;
      build();
      ++m_count;
    }
    for (CDB_SGATE_OTERM* o : m_kill_list) sutil_kill_orphaned_gates(o, m_ctx.m_netlist, false);
    m_kill_list.clear();
    return m_count;
  }

 private:
  bool record_register(CDB_SGATE_NODE* reg, OPT_SECONDARY_SIGNALS* record, bool first) const {
    if (!opt_dsp_dff_absorbable(reg)) return false;
    const OPT_SECONDARY_SIGNALS s = opt_dsp_dff_signals(reg);
    if (first) {
      *record = s;
      return true;
    }
    return opt_dsp_has_register(*record) && opt_dsp_same_group(*record, s);
  }

  bool multiplier_check(CDB_SGATE_OPERATOR* m) {
    const unsigned wa = width_of(m, CDB_OPER_PORT_TYPE_A), wb = width_of(m, CDB_OPER_PORT_TYPE_B);
    const unsigned wo = width_of(m, CDB_OPER_PORT_TYPE_O);
    if (wo == 0 || wo != wa + wb || !opt_dsp_node_allowed(m)) return false;
    m_multiplier = m;
    m_multiplier_output_width = wo;
    m_representation = m->is_signed() ? 2 : 1;
    const bool is_signed = m->is_signed();
    for (unsigned i = 0; i < wo; ++i) {
      CDB_SGATE_OTERM* o = out_bit(m, i);
      OPT_MAC_CHECK(o != nullptr, "oterm != NULL");
      const bool top = i + 1 == wo;
      if (o->get_fanout_count() == 1) {
        CDB_SGATE_ITERM* f = *o->fanouts().begin();
        CDB_SGATE_NODE* reg = f->get_my_node();
        if (reg->get_sgate_type() == CDB_SGATE_DFF_ENUM) {
          if (f->is_inverted() || f != reg->get_input_term(CDB_DFF_D)) return false;
          if (!record_register(reg, &m_multiplier_signals, i == 0)) return false;
          if (i == 0) m_multiplier_registered = true;
          CDB_SGATE_OTERM* q = reg->get_output_term(0);
          if (q->get_fanout_count() != 1 && !(top && is_signed)) return false;
          m_multiplier_output_bits.push_back(q);
        } else {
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

  bool fanout_check() {
    CDB_SGATE_OTERM* b0 = m_multiplier_output_bits[0];
    if (b0->get_fanout_count() == 0) return false;
    CDB_SGATE_ITERM* first = *b0->fanouts().begin();
    CDB_SGATE_OPERATOR* d = first->get_my_node()->cast_to_operator();
    if (!d || (d->get_oper_type() != CDB_OPER_ADDITION && d->get_oper_type() != CDB_OPER_ADDSUB)) return false;
    const unsigned w = width_of(d, CDB_OPER_PORT_TYPE_O);
    if (w != width_of(d, CDB_OPER_PORT_TYPE_A) || w != width_of(d, CDB_OPER_PORT_TYPE_B) || !opt_dsp_node_allowed(d))
      return false;
    // A carry into the adder would be added to every sum; the block has none.
    if (CDB_SGATE_ITERM* cin = in_bit(d, CDB_OPER_PORT_TYPE_CIN, 0))
      if (cin->is_connected() && !cin->is_gnd()) return false;
    m_accumulator_operator = d;
    CDB_SGATE_ITERM* a0 = in_bit(d, CDB_OPER_PORT_TYPE_A, 0);
    CDB_SGATE_ITERM* bb0 = in_bit(d, CDB_OPER_PORT_TYPE_B, 0);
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
      if (w < m_multiplier_output_width || d->get_oper_type() != CDB_OPER_ADDITION) return false;
      m_direction = 1;
      if (a0->get_source() == b0) m_multiplier_port = CDB_OPER_PORT_TYPE_A, m_feedback_port = CDB_OPER_PORT_TYPE_B;
      else if (bb0->get_source() == b0) m_multiplier_port = CDB_OPER_PORT_TYPE_B, m_feedback_port = CDB_OPER_PORT_TYPE_A;
      else return false;
    }
    const unsigned off = m_direction == 2 ? 1 : 0;
    for (unsigned i = 0; i < m_multiplier_output_bits.size(); ++i) {
      CDB_SGATE_ITERM* port_bit = in_bit(d, m_multiplier_port, i + off);
      if (!port_bit || port_bit->get_source() != m_multiplier_output_bits[i]) return false;
      for (CDB_SGATE_ITERM* f : m_multiplier_output_bits[i]->fanouts()) {
        if (f->get_my_node() != d) return false;
        if (f->is_inverted() != (m_direction == 2)) return false;
      }
    }
    return true;
  }

  bool upper_bit_check() {
    const CDB_SGATE_OPERATOR* d = m_accumulator_operator;
    const unsigned off = m_direction == 2 ? 1 : 0;
    const unsigned pw = width_of(d, m_multiplier_port);
    m_accumulator_width = pw - off;
    const bool is_signed = m_representation == 2;
    CDB_SGATE_ITERM* top = in_bit(d, m_multiplier_port, m_multiplier_output_width - 1 + off);
    if (!top) return false;
    // The top product bit read by the adder: its port terminal's driver.
    const CDB_SGATE_OTERM* last = top->get_source();
    if (is_signed && m_sign_oterm && last != m_sign_oterm) return false;
    unsigned count = 0;
    for (unsigned i = m_multiplier_output_width + off; i < pw; ++i) {
      CDB_SGATE_ITERM* t = in_bit(d, m_multiplier_port, i);
      if (is_signed) {
        if (!same_signal(t, top)) return false;
        ++count;
      } else if (m_direction == 2 ? !t->is_vcc() : !t->is_gnd()) {
        return false;
      }
    }
    if (is_signed) {
      OPT_MAC_CHECK(last != nullptr, "last_mult_output_oterm != NULL");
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
    CDB_SGATE_OTERM* r = out_bit(m_accumulator_operator, bit);
    if (!d || d->is_inverted() || !r || d->get_source() != r || r->get_fanout_count() != 1) return false;
    m_accumulator_registers.push_back(g->get_output_term(0));
    return true;
  }

  bool feedback_check() {
    const unsigned off = m_direction == 2 ? 1 : 0;
    bool has_load = false;
    for (unsigned i = 0; i < m_accumulator_width; ++i) {
      CDB_SGATE_ITERM* t = in_bit(m_accumulator_operator, m_feedback_port, i + off);
      if (!t || t->is_inverted() || !t->get_source()) return false;
      CDB_SGATE_NODE* n = t->get_source()->get_my_node();
      CDB_SGATE_ITERM* cand = nullptr;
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

  void build() {
    BASEX_ELABORATE_INFO* e = m_ctx.m_elab_info;
    CDB_SGATE_NODE* c =
        rtl_create_component_instance(e, m_ctx.m_facade, m_multiplier, CDB_COMPONENT_TYPE_VEXMULT_ACCUM, false);
    m_ctx.m_netlist->add_node(c, true);
    auto text = [&](const char* name, const char* value) { rtl_set_component_string_parameter(c, e, name, value); };
    rtl_set_component_int_parameter(c, e, "WIDTH_A", static_cast<int>(width_of(m_multiplier, CDB_OPER_PORT_TYPE_A)));
    rtl_set_component_int_parameter(c, e, "WIDTH_B", static_cast<int>(width_of(m_multiplier, CDB_OPER_PORT_TYPE_B)));
    rtl_set_component_int_parameter(c, e, "WIDTH_RESULT", static_cast<int>(m_accumulator_width));
    for (const char* p : {"INPUT_REG_A", "INPUT_REG_B", "ADDNSUB_REG", "ADDNSUB_PIPELINE_REG", "ACCUM_SLOAD_REG",
                          "ACCUM_SLOAD_PIPELINE_REG"})
      text(p, "UNREGISTERED");
    if (m_direction == 1) {
      text("ACCUM_DIRECTION", "ADD");
    } else if (m_direction == 2) {
      text("ACCUM_DIRECTION", "SUB");
    } else {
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
    for (unsigned i = 0; i < width_of(m_multiplier, CDB_OPER_PORT_TYPE_A); ++i)
      rtl_connect_iterm_source_to_component(e, in_bit(m_multiplier, CDB_OPER_PORT_TYPE_A, i), c, "dataa", 0, true, i);
    for (unsigned i = 0; i < width_of(m_multiplier, CDB_OPER_PORT_TYPE_B); ++i)
      rtl_connect_iterm_source_to_component(e, in_bit(m_multiplier, CDB_OPER_PORT_TYPE_B, i), c, "datab", 0, true, i);
    rtl_connect_iterm_source_to_component(e, m_accumulator_addnsub_iterm, c, "addnsub", 0, false, 0);
    if (CDB_SGATE_ITERM* t = rtl_connect_iterm_source_to_component(e, m_load_iterm, c, "accum_sload", 0, false, 0))
      t->toggle_inverted();
    const OPT_SECONDARY_SIGNALS* stages[2] = {&m_multiplier_signals, &m_accumulator_signals};
    for (unsigned k = 0; k < 2; ++k) {
      const std::string n = std::to_string(k);
      rtl_connect_iterm_source_to_component(e, stages[k]->clock_iterm, c, ("clock" + n).c_str(), 0, false, 0);
      rtl_connect_iterm_source_to_component(e, stages[k]->ena_iterm, c, ("ena" + n).c_str(), 2, false, 0);
      rtl_connect_iterm_source_to_component(e, stages[k]->clr_iterm, c, ("aclr" + n).c_str(), 1, false, 0);
    }
    for (unsigned i = 0; i < m_accumulator_registers.size(); ++i) {
      rtl_component_output_adopt_fanouts(e, m_accumulator_registers[i], c, "result", true, i);
      m_kill_list.push_back(m_accumulator_registers[i]);
    }
    const std::string path = c->get_string_hpath();
    MSG_POST* msg = opt_msg_vexmult_accum_inferred(path.c_str());
    sutil_add_location(msg, c);
    opt_add_parameter_messages(msg, c);
    if (m_messages) m_messages->push_back(msg);
    else delete msg;
  }

  OPT_DSP_BUILD_CTX m_ctx;
  std::vector<MSG_POST*>* m_messages;
  uint32_t m_count = 0;
  std::list<CDB_SGATE_OTERM*> m_kill_list;
  CDB_SGATE_OPERATOR* m_multiplier = nullptr;
  uint32_t m_multiplier_output_width = 0;
  uint32_t m_representation = 0;
  bool m_multiplier_registered = false;
  OPT_SECONDARY_SIGNALS m_multiplier_signals;
  std::vector<CDB_SGATE_OTERM*> m_multiplier_output_bits;
  CDB_SGATE_OTERM* m_sign_oterm = nullptr;
  CDB_SGATE_OPERATOR* m_accumulator_operator = nullptr;
  uint32_t m_direction = 0;
  uint32_t m_accumulator_width = 0;
  unsigned m_multiplier_port = 0, m_feedback_port = 0;
  OPT_SECONDARY_SIGNALS m_accumulator_signals;
  std::vector<CDB_SGATE_OTERM*> m_accumulator_registers;
  CDB_SGATE_ITERM* m_load_iterm = nullptr;
  CDB_SGATE_ITERM* m_accumulator_addnsub_iterm = nullptr;
};

void OPT_MAC_INFERENCER::infer_macs(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade,
                                    RTL_FAMILY_INFO* family_info, std::vector<MSG_POST*>* messages) {
  if (!netlist || !family_info) return;
  OPT_DSP_BUILD_CTX ctx{elab_info, netlist, facade, family_info};
  OPT_MAC_ACCUMULATOR_CANDIDATE accumulators(ctx, messages);
  accumulators.reset();
  m_num_mult_accums += accumulators.run();
}
