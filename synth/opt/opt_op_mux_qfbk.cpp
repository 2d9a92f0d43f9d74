// Register feedback pulled out of mux operators: the data inputs that pass the register's own
// output back are grounded, a LUT over the selects decodes the select values that held the
// register, and a 2:1 MUX in front of the register picks its output for those values. The
// register-signal inference then sees a 2:1 MUX with feedback, which is a clock enable.
#include <cstdint>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_op_mux_int.h"
#include "opt_operator.h"
#include "sutil_carry.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

bool RTL_OPERATOR::extract_qfbk_from_muxes(CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(netlist);
  bool changed = false;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* node = *it;
    if (!sutil_is_a_mux_op(node) || !node->has_fanout()) continue;
    changed = extract_qfbk_from_mux(node, netlist) || changed;
  }
  return changed;
}

bool RTL_OPERATOR::extract_qfbk_from_mux(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist) {
  const OPT_MUX_PORTS p = opt_mux_ports(mux);
  if (p.m_sw > CDB_LUTMASK::max_num_inputs) return false;
  CDB_SGATE_OTERM* out = p.out();
  if (!out || !out->has_fanout_exactly(1)) return false;
  CDB_SGATE_ITERM* din = out->first_fanout();
  if (!sutil_is_a_dff_din_port(din) || din->is_inverted()) return false;
  if (p.m_dw == 0) return false;
  const OPT_MUX_PORTS c = opt_checked_mux_ports(mux);
  CDB_SGATE_NODE* reg = din->get_my_node();
  CDB_SGATE_OTERM* q = reg->get_output_term(0);
  OPT_ASSERT(q);

  auto is_feedback = [q](CDB_SGATE_ITERM* iterm) {
    return !iterm->is_vcc_or_gnd() && iterm->get_source() == q && !iterm->is_inverted();
  };
  unsigned feedbacks = 0;
  for (unsigned j = 0; j < c.m_dw; ++j) {
    CDB_SGATE_ITERM* iterm = c.dat(j);
    OPT_ASSERT(cdb_is_connected (iterm));
    if (is_feedback(iterm)) ++feedbacks;
  }
  if (feedbacks < 4) return false;

  // Bit j of the hold mask is set when select value j fed the register back.
  uint64_t mask = 0;
  for (unsigned j = c.m_dw; j-- > 0;) {
    mask <<= 1;
    CDB_SGATE_ITERM* iterm = c.dat(j);
    if (!is_feedback(iterm)) continue;
    mask |= 1;
    iterm->disconnect_from_source();
    iterm->set_gnd();
  }
  const CDB_LUTMASK hold(c.m_sw, mask);
  if (m_verbose) {
    opt_debug("Extract QFBK (%d) from %d to 1 MUX UID %s", feedbacks, c.m_dw, mux->get_debug_name().c_str());
    opt_debug("  Decoder mask will be %s", hold.get_string_value().c_str());
  }

  auto* lut = new CDB_SGATE_LUT(nullptr, hold);
  sutil_create_synthesized_name(lut, mux, "declut");
  netlist->add_node(lut, true);
  for (unsigned i = 0; i < c.m_sw; ++i) {
    CDB_SGATE_ITERM* sel = c.sel(i);
    OPT_ASSERT(cdb_is_connected (sel));
    sutil_copy_fanin(sel, lut->create_input_term());
  }

  CDB_SGATE_NODE* hold_mux = opt_mux_new_21mux(mux, netlist);
  hold_mux->get_single_oterm()->adopt_fanouts(out, false);
  opt_mux_drive(hold_mux->get_input_term(CDB_MUX_D0), out);
  opt_mux_drive(hold_mux->get_input_term(CDB_MUX_D1), q);
  opt_mux_drive(hold_mux->get_input_term(CDB_MUX_SEL), lut->get_single_oterm());
  return true;
}
