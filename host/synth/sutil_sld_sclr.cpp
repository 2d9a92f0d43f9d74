/*
 * Replaces a register's synchronous clear and load by gates in front of its data input. The
 * netlist-wide strip collects the registers and passes them one by one to the single-register
 * strip, which builds the new data signal, connects it to D and only then ties off the old
 * controls. A register already treated has both controls at GND, so a repeated call leaves it
 * alone. Two small WYSIWYG cell helpers complete the set.
 */
#include "sutil_sld_sclr.h"

#include <vector>

#include "rtl_family_info.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

// In use: connected and not tied to GND.
bool in_use(const CDB_SGATE_ITERM* t) { return t && cdb_is_connected(t) && !t->is_gnd(); }

// A register input that is connected to nothing reads its inactive value; tie it so.
void tie_to_gnd(CDB_SGATE_ITERM* t) {
  if (!t) return;
  // The source has to drop the terminal first, or it would go on counting it as a fanout.
  if (t->get_source()) t->get_source()->delete_fanout(t);
  t->set_gnd();
}

}  // namespace

void sutil_strip_single_sload_sclr(CDB_SGATE_NODE* reg, CDB_SGATE_NETLIST* netlist) {
  if (!sutil_is_a_dff(reg) || !netlist) return;
  CDB_SGATE_ITERM* d = reg->get_input_term(CDB_DFF_D);
  CDB_SGATE_ITERM* sclr = reg->get_input_term(CDB_DFF_SCLR);
  CDB_SGATE_ITERM* sload = reg->get_input_term(CDB_DFF_SLOAD);
  CDB_SGATE_ITERM* adata = reg->get_input_term(CDB_DFF_ADATA);
  const bool use_sclr = in_use(sclr), use_sload = in_use(sload);
  if (!use_sclr && !use_sload) return;
  // The data the register loads at a clock edge, built from the data input outwards.
  SUTIL_SIGNAL data = sutil_signal_of(d);
  // The load MUX is built before the clear gate so that the clear wins: with sclr = 1 and sload =
  // 1 the MUX passes the load data, and the AND still gives 0.
  if (use_sload) {
    CDB_SGATE_NODE* mux = sutil_synth_mux_sgate(netlist, reg);
    sutil_connect_signal(mux->get_input_term(CDB_MUX_D0), data);
    sutil_connect_signal(mux->get_input_term(CDB_MUX_D1), sutil_signal_of(adata));
    sutil_connect_signal(mux->get_input_term(CDB_MUX_SEL), sutil_signal_of(sload));
    data = SUTIL_SIGNAL{mux->get_output_term(0), false};
  }
  if (use_sclr) {
    CDB_SGATE_COMB* gate = sutil_synth_comb_sgate(netlist, CDB_COMB_AND, reg);
    SUTIL_SIGNAL keep = sutil_signal_of(sclr);
    // The AND needs the clear active low: sclr = 1 turns into 0 and forces the output to 0, while
    // sclr = 0 lets the data through.
    keep.m_inverted = !keep.m_inverted;
    sutil_connect_signal(gate->create_input_term(), keep);
    sutil_connect_signal(gate->create_input_term(), data);
    data = SUTIL_SIGNAL{gate->get_output_term(0), false};
  }
  // Read before D is reconnected, because afterwards its source is the new logic.
  CDB_SGATE_OTERM* old = d ? d->get_source() : nullptr;
  if (!d) {
    d = new CDB_SGATE_ITERM(reg);
    reg->set_input_term(d, CDB_DFF_D);
  }
  sutil_connect_signal(d, data);
  tie_to_gnd(sclr);
  tie_to_gnd(sload);
  // Both loads take their value from ADATA, so it must stay connected while the asynchronous load
  // is in use.
  if (!in_use(reg->get_input_term(CDB_DFF_ALOAD))) tie_to_gnd(adata);
  if (old && !old->has_fanout()) sutil_isolate_orphaned_gates(old, netlist, false);
}

void sutil_strip_dff_sload_sclr(CDB_SGATE_NETLIST* netlist) {
  if (!netlist) return;
  // The registers as they stand: the strip adds gates, never registers.
  std::vector<CDB_SGATE_NODE*> regs;
  // Collected first because the strip adds nodes to the list that this loop walks.
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if (sutil_is_a_dff(*it)) regs.push_back(*it);
  for (CDB_SGATE_NODE* r : regs) sutil_strip_single_sload_sclr(r, netlist);
}

bool sutil_is_q6_wys_dff(const CDB_SGATE_NODE* node) {
  // The kind may be read only after is_wysiwyg, since the cast is valid for those nodes alone.
  return node && node->is_wysiwyg() &&
         static_cast<const CDB_SGATE_WYSIWYG*>(node)->get_wysiwyg_type() == RTL_WYS_Q6_FF;
}

CDB_SGATE_OTERM* sutil_fetch_create_wys_oterm(CDB_SGATE_WYSIWYG* cell, unsigned port_type) {
  return cell ? cell->fetch_create_oterm(port_type) : nullptr;
}
