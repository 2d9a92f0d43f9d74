// Counter inference. A candidate is an ADD or ADDSUB whose operand A bit i is the output of a
// register whose data input is reached from output bit i through, in this order and each
// optional: a count-enable MUX (holding the register's value), a load MUX, a set OR and a clear
// AND. The other operand is the increment: 1 (or a count-enable signal on bit 0) to count up, all
// ones to count down, and for an ADDSUB the add/sub input gives the direction. The registers
// become one counter component; the old cone is killed at the end of the run.
#include "opt_counter.h"

#include <algorithm>
#include <string>

#include "cdb_component.h"
#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "msg_service.h"
#include "opt_msgs.h"
#include "rtl_component.h"
#include "rtl_host_calls.h"
#include "sutil_adder.h"
#include "sutil_arith.h"
#include "sutil_decsel.h"
#include "sutil_netlist.h"
#include "sutil_plm.h"

#define OPT_COUNTER_CHECK(cond, text)                                        \
  do {                                                                       \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", __FILE__, __LINE__); \
  } while (0)

namespace {

constexpr unsigned k_min_counter_width = 4;

CDB_SGATE_OPER_PORT_ENTRY* port_of(CDB_SGATE_NODE* op, unsigned type) {
  CDB_SGATE_OPERATOR* o = op->cast_to_operator();
  return o ? o->get_port(type) : nullptr;
}

// Two recorded signals are the same: both absent, or terminals that read the same signal.
bool same_signal(const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b) {
  if (!a || !b) return !a && !b;
  return sutil_same_source(a, b);
}

bool is_live(const CDB_SGATE_ITERM* t) { return t && t->is_connected() && !t->is_gnd(); }

// The data and select inputs of a 2:1 MUX on the feedback path, which are all connected.
struct MUX_INPUTS {
  CDB_SGATE_ITERM* d0;
  CDB_SGATE_ITERM* d1;
  CDB_SGATE_ITERM* sel;
};

MUX_INPUTS connected_mux_inputs(CDB_SGATE_NODE* mux) {
  MUX_INPUTS m{mux->get_input_term(CDB_MUX_D0), mux->get_input_term(CDB_MUX_D1), mux->get_input_term(CDB_MUX_SEL)};
  OPT_COUNTER_CHECK(cdb_is_connected(m.d0), "cdb_is_connected(data0_iterm)");
  OPT_COUNTER_CHECK(cdb_is_connected(m.d1), "cdb_is_connected(data1_iterm)");
  OPT_COUNTER_CHECK(cdb_is_connected(m.sel), "cdb_is_connected(select_iterm)");
  return m;
}

// A two-input OR (is_or) or AND, or a gate that acts as one, that `in` enters plainly: its
// connections are put in the order (in, other) and the second input is returned. Null otherwise.
CDB_SGATE_ITERM* second_input_of_two_input(CDB_SGATE_NODE* gate, CDB_SGATE_ITERM* in, bool is_or) {
  CDB_SGATE_ITERM* a = nullptr;
  CDB_SGATE_ITERM* b = nullptr;
  if (!(is_or ? rtl_node_is_2_input_or_equivalent(gate, &a, &b) : rtl_node_is_2_input_and_equivalent(gate, &a, &b)))
    return nullptr;
  if ((in != a && in != b) || in->is_inverted()) return nullptr;
  if (in == b) sutil_swap_iterm_connections(a, b);
  return b;
}

}  // namespace

OPT_COUNTER_INFERENCER::OPT_COUNTER_INFERENCER() = default;
OPT_COUNTER_INFERENCER::~OPT_COUNTER_INFERENCER() = default;

void OPT_COUNTER_INFERENCER::reset() {
  m_counter_dff_vec.clear();
  m_data_iterm_vec.clear();
  m_clock_iterm = m_clk_en_iterm = m_aclr_iterm = m_aset_iterm = m_aload_iterm = m_adata_iterm = nullptr;
  m_counter_op = nullptr;
  m_count_down = false;
  m_stage = STAGES();
  m_cnt_en_iterm = m_cnt_en2_iterm = m_sload_iterm = m_sset_iterm = m_sclr_iterm = nullptr;
  m_bit_load_data_iterm = nullptr;
  m_updown_iterm = nullptr;
}

void OPT_COUNTER_INFERENCER::infer_counters(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist,
                                            CMP_FACADE* facade, std::vector<MSG_POST*>* messages) {
  m_elab_info = elab_info;
  m_netlist = netlist;
  m_facade = facade;
  m_inference_msgs = messages;
  if (!netlist) return;
  // Components cannot be created safely while helper processes share the run.
  if (cdb_sgate_synthesis_is_running_in_parallel()) {
    opt_debug("Counter inference skipped: synthesis is running in parallel");
    return;
  }
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    CDB_SGATE_NODE* node = *it++;
    CDB_SGATE_OPERATOR* op = node->cast_to_operator();
    if (!op || (op->get_oper_type() != CDB_OPER_ADDITION && op->get_oper_type() != CDB_OPER_ADDSUB)) continue;
    reset();
    if (!match_counter(op)) continue;
    create_counter_component();
    ++m_num_counters;
  }
  for (CDB_SGATE_OTERM* q : m_orphan_dff_oterms) sutil_kill_orphaned_gates(q, netlist, false);
  m_orphan_dff_oterms.clear();
  reset();
}

bool OPT_COUNTER_INFERENCER::match_counter(CDB_SGATE_NODE* op) {
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_of(op, CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_of(op, CDB_OPER_PORT_TYPE_B);
  CDB_SGATE_OPER_PORT_ENTRY* po = port_of(op, CDB_OPER_PORT_TYPE_O);
  OPT_COUNTER_CHECK(pa != nullptr, "input_a_port != NULL");
  // An adder without a B port adds nothing to A: no counter.
  if (!pb || !po) return false;
  const unsigned width = po->get_width();
  if (pa->get_width() != width || pb->get_width() != width || width < k_min_counter_width) return false;
  // A carry-in would add to every count; the counter has none.
  if (CDB_SGATE_OPER_PORT_ENTRY* cin = port_of(op, CDB_OPER_PORT_TYPE_CIN))
    if (cin->get_width() && cin->get_iterm(0) && cin->get_iterm(0)->is_connected() && !cin->get_iterm(0)->is_gnd())
      return false;
  const bool is_add = op->cast_to_operator()->get_oper_type() == CDB_OPER_ADDITION;
  m_counter_op = op;

  CDB_SGATE_ITERM* increment_bit0 = nullptr;  // a count-enable signal on the increment's bit 0
  unsigned vcc_bits = 0;
  for (unsigned i = 0; i < width; ++i) {
    const bool first = i == 0;
    CDB_SGATE_ITERM* a = pa->get_iterm(i);
    CDB_SGATE_ITERM* b = pb->get_iterm(i);
    CDB_SGATE_OTERM* o = po->get_oterm(i);
    if (!a || !b || !o || o->is_inverted()) return false;
    CDB_SGATE_ITERM* increment = nullptr;
    if (match_register_bit(a, o, first)) {
      increment = b;
    } else if (is_add && match_register_bit(b, o, first)) {
      sutil_swap_iterm_connections(a, b);
      increment = b;
    } else {
      return false;
    }
    if (first) {
      if (!increment->is_connected()) return false;
      if (increment->get_source()) increment_bit0 = increment;
      else if (!increment->is_vcc()) return false;
    } else {
      if (!increment->is_vcc_or_gnd()) return false;
      if (increment->is_vcc()) ++vcc_bits;
    }
    if (m_bit_load_data_iterm && m_adata_iterm && !sutil_same_source(m_bit_load_data_iterm, m_adata_iterm))
      return false;
    if (m_bit_load_data_iterm) m_data_iterm_vec.push_back(m_bit_load_data_iterm);
    else if (m_adata_iterm) m_data_iterm_vec.push_back(m_adata_iterm);
  }
  if (vcc_bits > 0) {
    if (vcc_bits != width - 1 || increment_bit0 || !is_add) return false;
    m_count_down = true;
  } else if (increment_bit0) {
    if (m_cnt_en_iterm) m_cnt_en2_iterm = increment_bit0;
    else m_cnt_en_iterm = increment_bit0;
  }
  normalise_count_enables();
  if (!is_add) {
    // Without its add/sub bit an ADDSUB has no direction to give the counter.
    CDB_SGATE_OPER_PORT_ENTRY* addnsub_port = port_of(op, CDB_OPER_PORT_TYPE_ADDSUB);
    if (!addnsub_port || addnsub_port->get_width() == 0 || !addnsub_port->get_iterm(0)) return false;
    m_updown_iterm = addnsub_port->get_iterm(0);
  }
  return true;
}

// Operand bit `operand` is the output of a register that is bit i of the counter: it passes the
// register tests and its output comes back to its data input from output bit `out_bit`.
bool OPT_COUNTER_INFERENCER::match_register_bit(CDB_SGATE_ITERM* operand, CDB_SGATE_OTERM* out_bit, bool first) {
  if (operand->is_inverted() || !operand->get_source()) return false;
  CDB_SGATE_OTERM* q = operand->get_source();
  CDB_SGATE_NODE* reg = q->get_my_node();
  if (!reg || !reg->cast_to_dff() || reg->get_output_term(0) != q || q->is_inverted()) return false;
  if (std::find(m_counter_dff_vec.begin(), m_counter_dff_vec.end(), reg) != m_counter_dff_vec.end()) return false;
  if (!match_counter_dff(reg, first) || !match_feedback_path(out_bit, reg, first)) return false;
  m_counter_dff_vec.push_back(reg);
  return true;
}

bool OPT_COUNTER_INFERENCER::match_counter_dff(CDB_SGATE_NODE* reg, bool first) {
  CDB_SGATE_DFF* dff = reg->cast_to_dff();
  CDB_SGATE_ITERM* clock = reg->get_input_term(CDB_DFF_CLK);
  CDB_SGATE_ITERM* clk_en = reg->get_input_term(CDB_DFF_ENA);
  CDB_SGATE_ITERM* aclr = reg->get_input_term(CDB_DFF_ACLR);
  CDB_SGATE_ITERM* aset = reg->get_input_term(CDB_DFF_PRESET);
  CDB_SGATE_ITERM* aload = reg->get_input_term(CDB_DFF_ALOAD);
  // The counter starts at 0 and has no per-bit synchronous clear or load of the register's own.
  if (dff->powers_up_high() && !dff->power_up_dont_care()) return false;
  if (is_live(reg->get_input_term(CDB_DFF_SCLR)) || is_live(reg->get_input_term(CDB_DFF_SLOAD))) return false;
  if (first) {
    if (!clock || !clock->get_source()) return false;
    m_clock_iterm = clock;
    m_clk_en_iterm = clk_en;
    m_aclr_iterm = aclr;
    m_aset_iterm = aset;
    m_aload_iterm = aload;
  } else if (!same_signal(clock, m_clock_iterm) || !same_signal(clk_en, m_clk_en_iterm) ||
             !same_signal(aclr, m_aclr_iterm) || !same_signal(aset, m_aset_iterm) ||
             !same_signal(aload, m_aload_iterm)) {
    return false;
  }
  m_adata_iterm = is_live(aload) ? reg->get_input_term(CDB_DFF_ADATA) : nullptr;
  return true;
}

bool OPT_COUNTER_INFERENCER::match_feedback_path(CDB_SGATE_OTERM* out_bit, CDB_SGATE_NODE* reg, bool first) {
  m_stage = STAGES();
  m_bit_load_data_iterm = nullptr;
  bool found = false;
  // A snapshot: the stage tests may exchange the connections of the fanouts they look at.
  for (CDB_SGATE_ITERM* f : out_bit->get_fanout_vector()) {
    m_stage = STAGES();
    if (f->get_source() == out_bit && follow_path(f, reg)) {
      found = true;
      break;
    }
  }
  if (!found) return false;
  if (first) {
    m_cnt_en_iterm = m_stage.m_cnt_en;
    m_sload_iterm = m_stage.m_load;
    m_sset_iterm = m_stage.m_set;
    m_sclr_iterm = m_stage.m_clear;
  } else if (!same_signal(m_stage.m_cnt_en, m_cnt_en_iterm) || !same_signal(m_stage.m_load, m_sload_iterm) ||
             !same_signal(m_stage.m_set, m_sset_iterm) || !same_signal(m_stage.m_clear, m_sclr_iterm)) {
    return false;
  }
  m_bit_load_data_iterm = m_stage.m_load_data;
  return true;
}

// Follows one fanout through the stages, each at most once and in their order, to the register's
// data input.
bool OPT_COUNTER_INFERENCER::follow_path(CDB_SGATE_ITERM* in, CDB_SGATE_NODE* reg) {
  enum { CNT_EN_MUX, LOAD_MUX, SET_OR, CLEAR_AND, DONE };
  CDB_SGATE_ITERM* d = reg->get_input_term(CDB_DFF_D);
  int next_stage = CNT_EN_MUX;
  for (;;) {
    if (in == d) return !in->is_inverted();
    if (next_stage == DONE) return false;
    CDB_SGATE_NODE* gate = in->get_my_node();
    if (!gate || gate == reg || gate->get_output_count() != 1) return false;
    CDB_SGATE_OTERM* out = gate->get_output_term(0);
    if (!out || out->is_inverted() || !out->has_fanout_exactly(1)) return false;
    CDB_SGATE_ITERM* dest = out->first_fanout();
    rtl_push_invert_to_inputs(dest);
    int matched = -1;
    if (gate->get_sgate_type() == CDB_SGATE_MUX_ENUM) {
      if (next_stage <= CNT_EN_MUX && match_count_enable_mux(gate, in, reg)) matched = CNT_EN_MUX;
      else if (next_stage <= LOAD_MUX && match_load_mux(gate, in)) matched = LOAD_MUX;
      if (matched >= 0) OPT_COUNTER_CHECK(!dest->is_inverted(), "!mux_dest_iterm->is_inverted()");
    }
    if (matched < 0 && next_stage <= SET_OR && match_set_or(gate, in)) matched = SET_OR;
    if (matched < 0 && next_stage <= CLEAR_AND && match_clear_and(gate, in)) matched = CLEAR_AND;
    if (matched < 0) return false;
    if (matched >= SET_OR && dest->is_inverted()) return false;
    if (matched == CLEAR_AND && dest != d) return false;
    next_stage = matched + 1;
    in = dest;
  }
}

bool OPT_COUNTER_INFERENCER::match_count_enable_mux(CDB_SGATE_NODE* mux, CDB_SGATE_ITERM* in, CDB_SGATE_NODE* reg) {
  const auto [data0_iterm, data1_iterm, select_iterm] = connected_mux_inputs(mux);
  if (in != data0_iterm && in != data1_iterm) return false;
  if (data0_iterm->is_inverted() || data1_iterm->is_inverted()) return false;
  CDB_SGATE_ITERM* hold = in == data0_iterm ? data1_iterm : data0_iterm;
  if (hold->get_source() != reg->get_output_term(0)) return false;
  if (in == data0_iterm) {
    // The increment goes to data 1 and the register's value to data 0.
    sutil_swap_iterm_connections(data0_iterm, data1_iterm);
    select_iterm->toggle_inverted();
  }
  m_stage.m_cnt_en = select_iterm;
  return true;
}

bool OPT_COUNTER_INFERENCER::match_load_mux(CDB_SGATE_NODE* mux, CDB_SGATE_ITERM* in) {
  const auto [data0_iterm, data1_iterm, select_iterm] = connected_mux_inputs(mux);
  if (in == data0_iterm && !data0_iterm->is_inverted() && data1_iterm->get_source()) {
    // already in the load form
  } else if (in == data1_iterm && !data1_iterm->is_inverted() && data0_iterm->get_source()) {
    sutil_swap_iterm_connections(data0_iterm, data1_iterm);
    select_iterm->toggle_inverted();
  } else {
    return false;
  }
  m_stage.m_load = select_iterm;
  m_stage.m_load_data = data1_iterm;
  return true;
}

bool OPT_COUNTER_INFERENCER::match_set_or(CDB_SGATE_NODE* gate, CDB_SGATE_ITERM* in) {
  CDB_SGATE_ITERM* set = second_input_of_two_input(gate, in, true);
  if (set) m_stage.m_set = set;
  return set != nullptr;
}

bool OPT_COUNTER_INFERENCER::match_clear_and(CDB_SGATE_NODE* gate, CDB_SGATE_ITERM* in) {
  CDB_SGATE_ITERM* clear = second_input_of_two_input(gate, in, false);
  if (clear) m_stage.m_clear = clear;
  return clear != nullptr;
}

void OPT_COUNTER_INFERENCER::normalise_count_enables() {
  if (m_sload_iterm || m_sset_iterm || m_sclr_iterm) return;
  const bool has_clock_enable = m_clk_en_iterm && m_clk_en_iterm->is_connected() && !m_clk_en_iterm->is_vcc();
  if (m_cnt_en_iterm && !has_clock_enable) {
    // Without synchronous controls a count enable and a clock enable do the same.
    m_clk_en_iterm = m_cnt_en_iterm;
    m_cnt_en_iterm = m_cnt_en2_iterm;
    m_cnt_en2_iterm = nullptr;
  } else if (has_clock_enable && !m_cnt_en_iterm) {
    rtl_push_invert_to_inputs(m_clk_en_iterm);
    CDB_SGATE_NODE* driver = nullptr;
    rtl_get_iterm_source(m_clk_en_iterm, &driver, nullptr);
    if (driver && !m_clk_en_iterm->is_inverted() && sutil_is_a_two_and(driver) &&
        !driver->get_output_term(0)->is_inverted()) {
      m_cnt_en_iterm = driver->get_input_term(0);
      m_clk_en_iterm = driver->get_input_term(1);
    }
  }
}

void OPT_COUNTER_INFERENCER::create_counter_component() {
  const unsigned width = static_cast<unsigned>(m_counter_dff_vec.size());
  CDB_SGATE_NODE* comp =
      rtl_create_component_instance(m_elab_info, m_facade, m_counter_dff_vec[0], CDB_COMPONENT_TYPE_LPM, false);
  m_netlist->add_node(comp, true);
  report_counter(comp, width);

  const bool is_addsub = m_counter_op->cast_to_operator()->get_oper_type() == CDB_OPER_ADDSUB;
  rtl_set_component_int_parameter(comp, "LPM_WIDTH", static_cast<int>(width));
  rtl_set_component_string_parameter(comp, "LPM_DIRECTION", is_addsub ? "UNUSED" : m_count_down ? "DOWN" : "UP");
  rtl_set_component_string_parameter(comp, "LPM_TYPE", "LPM_COUNTER");

  rtl_connect_iterm_source_to_component(m_elab_info, m_clock_iterm, comp, "clock", 0, false, 0);
  rtl_connect_iterm_source_to_component(m_elab_info, m_clk_en_iterm, comp, "clk_en", 2, false, 0);
  CDB_SGATE_ITERM* cnt_en = rtl_connect_iterm_source_to_component(m_elab_info, m_cnt_en_iterm, comp, "cnt_en", 0, false, 0);
  if (m_cnt_en2_iterm) {
    OPT_COUNTER_CHECK(cdb_is_connected(cnt_en), "cdb_is_connected(new_iterm)");
    rtl_insert_comb_gate_on_iterm(m_elab_info, m_netlist, cnt_en, m_cnt_en2_iterm, CDB_COMB_AND);
  }
  rtl_connect_iterm_source_to_component(m_elab_info, m_updown_iterm, comp, "updown", 0, false, 0);
  rtl_connect_iterm_source_to_component(m_elab_info, m_aclr_iterm, comp, "aclr", 1, false, 0);
  rtl_connect_iterm_source_to_component(m_elab_info, m_aset_iterm, comp, "aset", 1, false, 0);
  rtl_connect_iterm_source_to_component(m_elab_info, m_aload_iterm, comp, "aload", 1, false, 0);
  // The clear found on the path is active low.
  if (CDB_SGATE_ITERM* sclr = rtl_connect_iterm_source_to_component(m_elab_info, m_sclr_iterm, comp, "sclr", 0, false, 0))
    sclr->toggle_inverted();
  rtl_connect_iterm_source_to_component(m_elab_info, m_sset_iterm, comp, "sset", 0, false, 0);
  rtl_connect_iterm_source_to_component(m_elab_info, m_sload_iterm, comp, "sload", 0, false, 0);

  std::string sigs;
  if (cdb_is_connected(m_updown_iterm)) sigs += " UPDN";
  if (is_live(m_aclr_iterm)) sigs += " ACLR";
  if (is_live(m_aset_iterm)) sigs += " ASET";
  if (is_live(m_aload_iterm)) sigs += " ALOAD";
  if (cdb_is_connected(m_sclr_iterm)) sigs += " SCLR";
  if (cdb_is_connected(m_sset_iterm)) sigs += " SSET";
  if (cdb_is_connected(m_sload_iterm)) sigs += " SLOAD";
  opt_debug("  inferred counter sec sigs - %s", sigs.c_str());

  if (!m_data_iterm_vec.empty()) {
    OPT_COUNTER_CHECK(m_data_iterm_vec.size() == m_counter_dff_vec.size(),
                      "this->m_data_iterm_vec.size() == this->m_counter_dff_vec.size()");
    for (unsigned i = 0; i < width; ++i)
      rtl_connect_iterm_source_to_component(m_elab_info, m_data_iterm_vec[i], comp, "data", 0, true, i);
  }
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_OTERM* q = m_counter_dff_vec[i]->get_output_term(0);
    rtl_component_output_adopt_fanouts(m_elab_info, q, comp, "q", true, i);
    m_orphan_dff_oterms.push_back(q);
  }
}

void OPT_COUNTER_INFERENCER::report_counter(CDB_SGATE_NODE* component, unsigned width) {
  const std::string path = component->get_string_hpath();
  MSG_POST* msg = opt_msg_lpm_counter_inferred(path.c_str(), width);
  // The counter's source location goes with the message, as with the library's other messages.
  sutil_add_location(msg, component);
  if (m_inference_msgs) m_inference_msgs->push_back(msg);
  else delete msg;
}
