// Mux operators expanded into plain logic: wide muxes into trees of 2:1 MUXes and the others into
// sums of products, with sweeps and a stop when the netlist grows much; and every mux operator
// into a sum of products.
#include <cstdint>
#include <cstdlib>
#include <unordered_set>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_op_mux.h"
#include "opt_op_mux_int.h"
#include "opt_operator.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

// The select count from which a mux counts as wide. The ini value is read once per process: the
// first call that finds it set fixes the threshold for every later call.
struct BIG_MUX_THRESHOLD {
  bool m_not_yet_read = true;
  int m_threshold = 6;
};
// The static lives for the whole process and is handed out by reference, so what unmap_wide_muxes
// writes into it is seen by later calls, whichever netlist they work on.
BIG_MUX_THRESHOLD& big_mux_threshold() {
  static BIG_MUX_THRESHOLD t;
  return t;
}

// A null source stands for a constant: 1 when not inverted, 0 when inverted.
void set_source(CDB_SGATE_ITERM* t, CDB_SGATE_OTERM* source, bool inverted) {
  if (source) {
    source->insert_fanout(t);
    t->set_inverted(inverted);
  } else {
    t->set_constant(!inverted);
  }
}

void copy_source(const CDB_SGATE_ITERM* from, CDB_SGATE_ITERM* to) { sutil_copy_fanin(from, to); }

}  // namespace

// Builds the subtree for the select bits from select_bit up and returns its root; value holds the
// lower bits already fixed on the way down. Bit 0 switches at the root and the top bit at the
// leaves. With 3 selects, taking D1 at the root and D0 below reaches a leaf with value 1, which
// chooses between data 1 and 1 | 4 = 5. The full tree has 2^3 - 1 = 7 MUXes.
CDB_SGATE_NODE* opt_build_21mux_tree(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* mux,
                                     unsigned select_bit, unsigned value) {
  (void)op;
  const OPT_MUX_PORTS p = opt_mux_ports(mux);
  CDB_SGATE_OPER_PORT_ENTRY* port_dat = p.m_dat;
  const unsigned sel_width = p.m_sw;
  const unsigned next_select_bit = select_bit;
  const unsigned value_0 = value;
  const unsigned value_1 = value | (1u << select_bit);
  CDB_SGATE_NODE* m21 = sutil_synth_mux_sgate(netlist, mux);
  if (next_select_bit + 1 == sel_width) {
    // The data port must cover each select value, since a leaf has no fill for a missing input.
    OPT_ASSERT(value_0 < port_dat->get_width() && value_1 < port_dat->get_width());
    CDB_SGATE_ITERM* iterm_0 = port_dat->get_iterm(value_0);
    CDB_SGATE_ITERM* iterm_1 = port_dat->get_iterm(value_1);
    OPT_ASSERT(cdb_is_connected( iterm_0 ) && cdb_is_connected( iterm_1 ));
    copy_source(iterm_0, m21->get_input_term(CDB_MUX_D0));
    copy_source(iterm_1, m21->get_input_term(CDB_MUX_D1));
  } else {
    // Also catches a mux without selects, for which there is no leaf level to stop at.
    OPT_ASSERT(next_select_bit+1 < sel_width);
    CDB_SGATE_NODE* lo = opt_build_21mux_tree(op, netlist, mux, select_bit + 1, value_0);
    CDB_SGATE_NODE* hi = opt_build_21mux_tree(op, netlist, mux, select_bit + 1, value_1);
    set_source(m21->get_input_term(CDB_MUX_D0), lo->get_single_oterm(), false);
    set_source(m21->get_input_term(CDB_MUX_D1), hi->get_single_oterm(), false);
  }
  CDB_SGATE_ITERM* sel_iterm = p.sel(select_bit);
  OPT_ASSERT(cdb_is_connected( sel_iterm ));
  copy_source(sel_iterm, m21->get_input_term(CDB_MUX_SEL));
  return m21;
}

bool RTL_OPERATOR::unmap_wide_muxes(CDB_SGATE_NETLIST* netlist) {
  const char* text = cfg_get_value("opt_big_mux_select_size");
  const bool dont_limit = cfg_is_on("opt_big_mux_dont_limit", false);
  BIG_MUX_THRESHOLD& big = big_mux_threshold();
  // An unset or empty value leaves the flag up, so a later call looks again. Text that is not a
  // number reads as 0, which makes each mux with a select wide.
  if (big.m_not_yet_read && text && *text) {
    big.m_not_yet_read = false;
    big.m_threshold = std::atoi(text);
  }
  const int threshold = big.m_threshold;
  if (m_verbose) opt_debug("Large muxes have %d or more selects", threshold);

  // entry_count stays fixed and judges the total growth; base moves to the new size after each
  // sweep and judges the growth since then.
  const int entry_count = static_cast<int>(netlist->get_gate_count());
  int base = entry_count;
  int trees = 0, sops = 0, skipped = 0;
  std::unordered_set<uint32_t> skipped_ids;
  bool stop = false, changed = false;
  auto it = netlist->begin_node_list();
  while (it != netlist->end_node_list()) {
    CDB_SGATE_NODE* sgate = *it;
    if (!sutil_is_a_mux_op(sgate) || !sgate->has_fanout()) {
      ++it;
      continue;
    }
    const OPT_MUX_PORTS p = opt_mux_ports(sgate);
    const int sel_width = static_cast<int>(p.m_sw);
    // A mux without selects is a wire: its sum of products is that wire.
    if (sel_width >= threshold && sel_width > 0) {
      // Past 32 selects the shift that forms value_1 would leave the 32-bit word. After a stop,
      // wide muxes stay as operators while narrow ones are still converted.
      if (sel_width > 32 || stop) {
        // A restart after a growth sweep meets the skipped muxes again: each counts once.
        if (skipped_ids.insert(sgate->get_id()).second) ++skipped;
        ++it;
        continue;
      }
      CDB_SGATE_NODE* root = opt_build_21mux_tree(this, netlist, sgate, 0, 0);
      opt_mux_hand_fanouts(root->get_single_oterm(), p.out());
      ++trees;
    } else {
      opt_convert_mux_op_to_sop(sgate, netlist);
      ++sops;
    }
    if (sgate->has_fanout())
      MSG_INTERNAL_ERROR::report("!sgate->has_fanout()", "OPT", __FILE__, __LINE__);
    // The iterator moves on before its node leaves the list. The gates feeding the mux are dealt
    // with while it still exists, because p.out() belongs to it.
    CDB_NODE_LIST_ITERATOR pos = it;
    ++it;
    sutil_isolate_orphaned_gates(p.out(), netlist, false);
    netlist->delete_node(pos);
    delete sgate;
    changed = true;

    const int count = static_cast<int>(netlist->get_gate_count());
    const int grown = count - base;
    // Both limits must be passed: from a base of 4000 the sweep waits for 14001 gates, from 30000
    // for 60001.
    if (grown > 10000 && grown > base) {
      netlist->prepare_for_use();
      netlist->sweep();
      const int after = static_cast<int>(netlist->get_gate_count());
      opt_debug("Netlist has grown from size %d to %d: sweep to get back to %d", base, count, after);
      base = after;
      changed = false;
      // The sweep may have removed the node the iterator stood on, so the walk starts over; muxes
      // already converted are gone from the list.
      it = netlist->begin_node_list();
      // Starting from 20000 gates, more than 50000 must remain after the sweep to stop; starting
      // from 30000, more than 60000.
      if (!dont_limit && !stop && after > 2 * entry_count && after > 50000) {
        stop = true;
        opt_debug("Stop unmapping wide muxes. Netlist has grown from %d to %d", entry_count, after);
      }
    }
  }
  // Skipped when a growth sweep has already cleaned up after the last conversion.
  if (changed) {
    netlist->prepare_for_use();
    netlist->sweep();
  }
  opt_debug("Converted %d n:1 muxes into logic and skipped %d. %d into trees of 2:1 muxes and %d into sum-of-products",
            trees + sops, skipped, trees, sops);
  return trees + sops > 0;
}

bool RTL_OPERATOR::convert_muxes_to_sops(CDB_SGATE_NETLIST* netlist) {
  if (!netlist) MSG_INTERNAL_ERROR::report("netlist", "OPT", __FILE__, __LINE__);
  mux_sweep(netlist);
  int count = 0;
  unsigned widest = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* mux = *it;
    if (!sutil_is_a_mux_op(mux)) continue;
    const unsigned width = opt_mux_ports(mux).m_dw;
    // The loop steps on from this mux afterwards, so the conversion must leave it in the list.
    // Unlike unmap_wide_muxes, nothing is deleted or swept here after converting.
    opt_convert_mux_op_to_sop(mux, netlist);
    if (width > widest) widest = width;
    ++count;
  }
  // The size shown is that of the widest mux converted.
  if (m_verbose) opt_debug("Converted %d %u:1 muxes to SOPs", count, widest);
  return count > 0;
}
