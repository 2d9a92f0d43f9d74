// XOR, OR and AND trees collapsed through their fanout, and 2:1 MUXes acting as XOR gates.
#include <algorithm>
#include <cstdint>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "mem_tracked.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_operator_util.h"
#include "opt_rtl_odc.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

// Every 2:1 MUX whose data inputs are one signal and its inverse becomes an XOR of the select and
// that signal (the inversion moved to the MUX's fanouts first when d0 is the inverted one), and
// the XOR's duplicates are merged into it. Repeats until an iteration replaces nothing.
void opt_replace_muxes_acting_as_xors(CDB_SGATE_NETLIST* netlist) {
  for (;;) {
    int count = 0;
    for (CDB_SGATE_NODE* mux : netlist->get_nodes()) {
      if (!sutil_is_a_mux(mux)) continue;
      CDB_SGATE_OTERM* out = mux->get_output_term(0);
      CDB_SGATE_ITERM* d0 = mux->get_input_term(CDB_MUX_D0);
      CDB_SGATE_ITERM* d1 = mux->get_input_term(CDB_MUX_D1);
      if (!out || !out->has_fanout() || !d0 || !d1 || !d0->get_source()) continue;
      if (d0->get_source() != d1->get_source() || d0->is_inverted() == d1->is_inverted()) continue;
      if (d0->is_inverted()) {
        d0->toggle_inverted();
        d1->toggle_inverted();
        out->toggle_inverted();
        out->move_invert_to_fanouts();
      }
      CDB_SGATE_ITERM* reader = out->first_fanout();
      if (!sutil_change_mux_to_comb(mux, netlist, MEM_MANAGER::get_default_segment(), false, true)) continue;
      CDB_SGATE_NODE* gate = reader->get_source() ? reader->get_source()->get_my_node() : nullptr;
      if (sutil_is_a_xor(gate))
        opt_extract_duplicates_of_gate(gate, false);
      else
        opt_debug("Warning - Replacement is not an XOR???");
      ++count;
    }
    if (count < 1) return;
    netlist->prepare_for_use();
    netlist->sweep();
    opt_debug("Replaced %d 2:1 MUXes acting as XOR gates", count);
  }
}

int RTL_ODC::collapse_gates_through_fanout(CDB_SGATE_NETLIST* netlist, bool hier_mode_flag,
                                           std::set<CDB_SGATE_OTERM*>* critical) {
  const bool no_xor = cfg_is_on("rtl_no_odc_xor_col");
  int count = 0;
  for (CDB_SGATE_NODE* node : netlist->get_nodes()) {
    if (!sutil_is_a_comb(node) || node->get_output_count() == 0) continue;
    CDB_SGATE_OTERM* oterm = node->get_output_term(0);
    // An output inversion hides the tree's function from its fanouts; such gates stay.
    if (!oterm || oterm->is_inverted() || !oterm->has_fanout()) continue;
    if (no_xor && sutil_is_a_xor(node)) continue;
    if (collapse_through_fanout(node, netlist, hier_mode_flag, critical)) ++count;
  }
  if (count >= 1 && m_verbose) opt_debug("Collapsed %d gates through fanout to remove terms.", count);
  return count;
}

void RTL_ODC::collect_tree_leaves(CDB_SGATE_NODE* sgate, std::vector<CDB_SGATE_ITERM*>* leaves, int depth,
                                  unsigned max_width) {
  OPT_ASSERT(sutil_is_a_comb (sgate));
  const CDB_COMB_TYPE type = sgate->cast_to_comb()->get_comb_type();
  for (CDB_SGATE_ITERM* iterm : sgate->iterms()) {
    OPT_ASSERT(cdb_is_connected (iterm));
    CDB_SGATE_OTERM* oterm = iterm->get_source();
    if (oterm && !iterm->is_inverted() && depth >= 1 && !oterm->is_inverted()) {
      CDB_SGATE_NODE* s = oterm->get_my_node();
      if (sutil_is_comb_of_type(s, type) && s->get_input_count() + leaves->size() <= max_width) {
        collect_tree_leaves(s, leaves, depth - 1, max_width);
        continue;
      }
    }
    leaves->push_back(iterm);
  }
}

// Flattens the tree of gates of G's comb type below G (through gates that also feed elsewhere)
// and, when two leaves cancel or repeat, rebuilds it as one wide gate that takes G's fanouts.
// Ini opt_always_xor_col drops the width test of XOR trees. True when a new gate replaced G.
bool RTL_ODC::collapse_through_fanout(CDB_SGATE_NODE* sgate, CDB_SGATE_NETLIST* netlist, bool hier_mode_flag,
                                      std::set<CDB_SGATE_OTERM*>* critical) {
  const bool width_test = !cfg_is_on("opt_always_xor_col") && !hier_mode_flag;
  OPT_ASSERT(sutil_is_a_comb (sgate));
  const CDB_COMB_TYPE c_type = sgate->cast_to_comb()->get_comb_type();
  CDB_SGATE_OTERM* oterm = sgate->get_output_term(0);
  const bool is_critical = critical && critical->count(oterm) != 0;
  std::vector<CDB_SGATE_ITERM*> leaves;
  if (sgate->get_input_count() >= m_xor_collapse_max_width) return false;
  collect_tree_leaves(sgate, &leaves, m_xor_collapse_depth, m_xor_collapse_max_width);
  std::vector<CDB_SGATE_NODE*> tree;
  for (CDB_SGATE_ITERM* leaf : leaves) {
    if (leaf->is_vcc_or_gnd()) return false;
    if (std::find(tree.begin(), tree.end(), leaf->get_my_node()) == tree.end()) tree.push_back(leaf->get_my_node());
  }
  std::vector<bool> removed(leaves.size(), false);
  bool found = false, parity = false, stuck_at_vcc = false, stuck_at_gnd = false;
  if (c_type == CDB_COMB_XOR || c_type == CDB_COMB_OR || c_type == CDB_COMB_AND) {
    for (size_t i = 0; i < leaves.size() && !stuck_at_vcc && !stuck_at_gnd; ++i) {
      for (size_t j = i + 1; j < leaves.size() && !removed[i]; ++j) {
        if (removed[j] || !leaves[i]->get_source() || leaves[i]->get_source() != leaves[j]->get_source()) continue;
        const bool same = leaves[i]->is_inverted() == leaves[j]->is_inverted();
        found = true;
        if (c_type == CDB_COMB_XOR) {
          removed[i] = removed[j] = true;
          if (!same) parity = !parity;
        } else if (same) {
          removed[j] = true;
        } else {
          (c_type == CDB_COMB_OR ? stuck_at_vcc : stuck_at_gnd) = true;
          break;
        }
      }
    }
  }
  if (!found) return false;
  auto* n = new CDB_SGATE_COMB(nullptr, c_type);
  sutil_create_synthesized_name(n, sgate, "comb");
  netlist->add_node(n);
  CDB_SGATE_ITERM* identity = nullptr;
  if (c_type == CDB_COMB_AND) {
    identity = add_comb_input(n, nullptr, false);
  } else {
    OPT_ASSERT(c_type == CDB_COMB_OR || c_type == CDB_COMB_XOR);
    identity = add_comb_input(n, nullptr, true);
  }
  if (parity) {
    OPT_ASSERT(c_type == CDB_COMB_XOR);
    identity->toggle_inverted();
  }
  if (stuck_at_vcc || stuck_at_gnd) {
    OPT_ASSERT(!stuck_at_vcc || !stuck_at_gnd);
    OPT_ASSERT(c_type == CDB_COMB_OR || c_type == CDB_COMB_AND);
    identity->toggle_inverted();
  } else {
    for (size_t i = 0; i < leaves.size(); ++i)
      if (!removed[i]) add_comb_input(n, leaves[i]->get_source(), leaves[i]->is_inverted());
  }
  CDB_SGATE_OTERM* n_out = n->get_output_term(0);
  if (width_test && !is_critical && c_type == CDB_COMB_XOR && n->get_input_count() > 8) {
    uint64_t total_inputs = 0, fanout = 0;
    for (CDB_SGATE_NODE* g : tree) {
      total_inputs += g->get_input_count();
      fanout += g->get_output_term(0)->get_fanout_count();
    }
    const uint64_t buried = fanout - oterm->get_fanout_count();
    if (m_verbose) {
      opt_debug("XOR replacement -");
      opt_debug("  %d collapsed iterms on %d gates (%d in %d burried fanout)", static_cast<int>(leaves.size()),
                static_cast<int>(tree.size()), static_cast<int>(total_inputs), static_cast<int>(buried));
      opt_debug("  resulting in one wide gate approx %d ins", static_cast<int>(n->get_input_count()));
    }
    const uint64_t excess = buried - tree.size() + 1;
    const bool reject = buried > 100 || (excess > 5 && n->get_input_count() > 20 &&
                                         n->get_input_count() > total_inputs * 60 / 100);
    if (m_verbose) opt_debug(reject ? "    reject" : "    accept");
    if (reject) {
      // The refused gate goes again; the tree is left as it was, so nothing changed.
      sutil_isolate_orphaned_gates(n_out, netlist, false);
      return false;
    }
  }
  n_out->adopt_fanouts(oterm);
  sutil_isolate_orphaned_gates(oterm, netlist, false);
  if (is_critical) critical->insert(n_out);
  return true;
}
