// Recracking for select fanout: trees of small muxes are flattened again and cracked anew with
// the select lines ordered by the fanout of their signals, low fanout on the low select bits, so
// that widely used signals end up on the top bits of the new pieces.
#include <vector>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_op_mux.h"
#include "opt_op_mux_int.h"
#include "opt_operator.h"
#include "sutil_decsel.h"
#include "sutil_ops.h"

// The number of fanouts of the signal on a select line; a tied line counts 0.
static unsigned select_fanout(CDB_SGATE_ITERM* iterm) {
  return iterm->get_source() ? iterm->get_source()->get_fanout_count() : 0;
}

void opt_order_mux_selects_by_fanout(CDB_SGATE_NODE* mux, bool verbose) {
  const OPT_MUX_PORTS p = opt_checked_mux_ports(mux);
  for (unsigned i = 0; i < p.m_sw; ++i) {
    for (unsigned j = i + 1; j < p.m_sw; ++j) {
      CDB_SGATE_ITERM* iterm = p.sel(i);
      CDB_SGATE_ITERM* iterm_b = p.sel(j);
      OPT_ASSERT(cdb_is_connected(iterm));
      OPT_ASSERT(cdb_is_connected(iterm_b));
      if (select_fanout(iterm_b) < select_fanout(iterm)) opt_swap_mux_select_lines(mux, i, j);
    }
    if (!verbose) continue;
    CDB_SGATE_ITERM* iterm = p.sel(i);
    if (iterm->is_vcc_or_gnd())
      opt_debug("    sel %d : const", i);
    else
      opt_debug("    sel %d : %d fo", i, select_fanout(iterm));
  }
}

void RTL_OPERATOR::recrack_muxes_for_select_fanout(CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(netlist);
  if (!flatten_mux_children(netlist)) return;
  opt_debug("Recracking to modify select fo balance...");
  // The muxes of the netlist as it is now: the pieces the cracking makes are not visited.
  std::vector<CDB_SGATE_NODE*> muxes;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if (sutil_is_a_mux_op(*it)) muxes.push_back(*it);
  for (CDB_SGATE_NODE* mux : muxes) {
    CDB_SGATE_OTERM* out = mux->get_single_oterm();
    if (!out || !out->has_fanout()) continue;
    if (m_verbose) opt_debug("  fiddling with select order %s", mux->get_debug_name().c_str());
    opt_order_mux_selects_by_fanout(mux, m_verbose);
    if (m_verbose) opt_debug("  cracking %s", mux->get_debug_name().c_str());
    crack_one_mux(mux, netlist);
  }
}
