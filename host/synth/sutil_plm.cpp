// Host helpers of the pellmar carry mapper.
#include "sutil_plm.h"

#include <algorithm>
#include <unordered_set>

#include "cdb_high_speed.h"
#include "msg_service.h"
#include "rtl_family_info.h"
#include "sutil_carry.h"
#include "sutil_dff_signal.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_timing.h"

namespace {

// Null nodes and nodes that are not wysiwyg give ~0u, so callers can compare the result with a
// cell type directly, without checking the node first.
unsigned wys_kind(const CDB_SGATE_NODE* node) {
  if (!node || !node->is_wysiwyg()) return ~0u;
  return static_cast<const CDB_SGATE_WYSIWYG*>(node)->get_wysiwyg_type();
}

// Unconnected terminals never match, not even each other. Two connected terminals without a source
// are constants and match only when both are VCC or both are not. allow_inverted relaxes the
// inversion check alone, so VCC against GND still fails with it on.
bool same_signal(const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b, bool allow_inverted) {
  if (!a || !b || !cdb_is_connected(a) || !cdb_is_connected(b)) return false;
  if (a->get_source() != b->get_source()) return false;
  if (!a->get_source() && a->is_vcc() != b->is_vcc()) return false;
  return allow_inverted || a->is_inverted() == b->is_inverted();
}

}  // namespace

bool sutil_is_plm_wys_dff(const CDB_SGATE_NODE* node) {
  return node && node->get_sgate_type() == CDB_SGATE_WYSIWYG_ENUM && wys_kind(node) == RTL_WYS_PLM_FF;
}

bool sutil_is_wysiwyg_lcell(const CDB_SGATE_NODE* node) { return wys_kind(node) == CDB_DWK_LCELL_ENUM; }

bool sutil_is_a_carry_sum_buffer(const CDB_SGATE_NODE* node) {
  return node && node->get_sgate_type() == CDB_SGATE_CSUM_ENUM;
}

// The pair is matched in either pin order, but first and second are gate_a's pins 0 and 1 in that
// order. With gate_a reading (x, y) and gate_b reading (y, x) the crossed test succeeds and the
// answer is x, y as gate_a sees them. Both outputs are null whenever the answer is false. With
// allow_inverted each pin may differ in polarity on its own, so a caller that cares has to compare
// the inversions itself.
bool rtl_fed_by_common_pair(const CDB_SGATE_NODE* gate_a, const CDB_SGATE_NODE* gate_b,
                            CDB_SGATE_ITERM** first, CDB_SGATE_ITERM** second, bool allow_inverted) {
  if (first) *first = nullptr;
  if (second) *second = nullptr;
  if (!gate_a || !gate_b || gate_a->get_input_count() != 2 || gate_b->get_input_count() != 2) return false;
  CDB_SGATE_ITERM* a0 = gate_a->get_input_term(0);
  CDB_SGATE_ITERM* a1 = gate_a->get_input_term(1);
  const CDB_SGATE_ITERM* b0 = gate_b->get_input_term(0);
  const CDB_SGATE_ITERM* b1 = gate_b->get_input_term(1);
  const bool straight = same_signal(a0, b0, allow_inverted) && same_signal(a1, b1, allow_inverted);
  const bool crossed = same_signal(a0, b1, allow_inverted) && same_signal(a1, b0, allow_inverted);
  if (!straight && !crossed) return false;
  if (first) *first = a0;
  if (second) *second = a1;
  return true;
}

// Counts the distinct output terminals reachable backwards from head, head included, stopping at
// the leaves. Example: head is a gate reading a register output r and a leaf y; head and r are
// counted, y is not, so the result is 2.
unsigned sutil_dfs_cone(CDB_SGATE_OTERM* head, const std::vector<CDB_SGATE_OTERM*>& leaves,
                        std::vector<CDB_SGATE_OTERM*>* members) {
  if (members) members->clear();
  if (!head) return 0;
  // Seeding the visited set with the leaves makes them look already handled, so they are neither
  // counted nor walked through. A head that is itself a leaf therefore gives 0.
  std::unordered_set<const CDB_SGATE_OTERM*> seen(leaves.begin(), leaves.end());
  std::vector<CDB_SGATE_OTERM*> found;
  std::vector<CDB_SGATE_OTERM*> work{head};
  while (!work.empty()) {
    CDB_SGATE_OTERM* t = work.back();
    work.pop_back();
    // The insert both tests and marks, so a signal reached along several paths is counted once and
    // a loop cannot keep the walk going.
    if (!t || !seen.insert(t).second) continue;
    found.push_back(t);
    const CDB_SGATE_NODE* n = t->get_my_node();
    // Wysiwyg cells, sequential nodes and IOs end the walk. Their outputs are already in found at
    // this point, so they count as members although nothing behind them does.
    if (!n || n->is_wysiwyg() || cdb_is_sequential(n) || n->get_sgate_type() == CDB_SGATE_IO_ENUM) continue;
    for (const CDB_SGATE_ITERM* in : n->iterms())
      if (in && in->get_source()) work.push_back(in->get_source());
  }
  if (members) *members = found;
  return static_cast<unsigned>(found.size());
}

CDB_SGATE_WYSIWYG* sutil_create_new_lc_comb(const char* name, unsigned device_family) {
  return RTL_FAMILY_INFO::make_lc_comb_for_family(device_family, name);
}

CDB_SGATE_ITERM* sutil_fetch_create_wys_iterm(CDB_SGATE_WYSIWYG* cell, unsigned port_type) {
  return rtl_fetch_create_wys_iterm(cell, port_type);
}

void sutil_compute_high_speed_regs(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist) {
  if (!netlist) return;
  // Set before the early returns: sutil_dff_is_critical honours the node flags only while this is
  // true, so flags already on the registers count even when the timing analysis below does not
  // run.
  netlist->m_high_speed_register_data = true;
  if (!sutil_ssc_can_run_timing_analysis(facade, hierarchy)) return;
  SSC_TIMING_MAP timing;
  int critical = 0;
  if (!sutil_ssc_perform_timing_analysis(facade, hierarchy, netlist, &timing, nullptr, &critical)) return;
  // A terminal on a longest path has no slack left; with no logic at all no path is critical.
  auto on_longest_path = [&](const CDB_SGATE_ITERM* t) {
    if (critical <= 0 || !t) return false;
    auto it = timing.find(t);
    return it != timing.end() && it->second.m_slack <= 0;
  };
  CDB_SGATE_HIGH_SPEED_REGISTERS* set = netlist->get_high_speed_registers();
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    if (!sutil_is_a_dff(n)) continue;
    // The end of a longest path (an input without slack) or its start (a reader without slack).
    bool destination = false, source = false;
    for (const CDB_SGATE_ITERM* t : n->iterms()) destination = destination || on_longest_path(t);
    for (const CDB_SGATE_OTERM* o : n->oterms())
      if (o)
        for (const CDB_SGATE_ITERM* f : o->fanouts()) source = source || on_longest_path(f);
    // Both branches write the flag, so a repeated run also drops the mark of a register that is no
    // longer on a longest path.
    if (source || destination)
      n->m_node_flags |= SUTIL_FLAG_HIGH_SPEED_REG;
    else
      n->m_node_flags &= ~SUTIL_FLAG_HIGH_SPEED_REG;
    // A netlist that keeps a high-speed register set learns which end each register is.
    if (set && (source || destination)) set->add(cdb_instance_name_id(n->get_instance_name()), source, destination);
  }
}

// Despite their types, from_path is an optional set of critical register names and to_path an
// optional record that is written to, so it must point to a modifiable
// CDB_SGATE_HIGH_SPEED_REGISTER. The record is reset first and stays at its defaults when the
// answer is false. The netlist's set is asked before the names and the flag because it alone knows
// which end of the path the register is.
bool sutil_dff_is_critical(const CDB_SGATE_NETLIST* netlist, const CDB_SGATE_NODE* reg, const void* from_path,
                           const void* to_path) {
  if (!reg) return false;
  auto* record = static_cast<CDB_SGATE_HIGH_SPEED_REGISTER*>(const_cast<void*>(to_path));
  if (record) *record = CDB_SGATE_HIGH_SPEED_REGISTER();
  // The netlist's set names the register by its own name or by its output's.
  if (const CDB_SGATE_HIGH_SPEED_REGISTERS* set = netlist ? netlist->get_high_speed_registers() : nullptr) {
    const CDB_SGATE_OTERM* q = reg->get_output_term(0);
    for (const HDB_INSTANCE_NAME* name : {reg->get_instance_name(), q ? q->get_instance_name() : nullptr}) {
      if (const CDB_SGATE_HIGH_SPEED_REGISTER* entry = set->find(cdb_instance_name_id(name))) {
        if (record) *record = *entry;
        return true;
      }
    }
  }
  const auto* names = static_cast<const SUTIL_CRITICAL_REG_NAMES*>(from_path);
  const bool named = names && reg->get_instance_name() && names->count(reg->get_instance_name());
  const bool marked =
      netlist && netlist->m_high_speed_register_data && (reg->m_node_flags & SUTIL_FLAG_HIGH_SPEED_REG);
  // A mark does not say which end of the critical path the register is on: it stands for both.
  if ((named || marked) && record) record->m_is_high_speed_source = record->m_is_high_speed_destination = true;
  return named || marked;
}

void sutil_add_location(MSG_POST* msg, const CDB_SGATE_NODE* node) { cdb_add_msg_location(msg, node); }

// Answers the new AND gate, or the mux itself when nothing was changed, so the caller can tell by
// comparing pointers. The replaced mux is not removed here; it stays behind with its inputs
// grounded.
CDB_SGATE_NODE* rtl_turn_21mux_to_2and(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist) {
  if (!mux || mux->get_sgate_type() != CDB_SGATE_MUX_ENUM || !netlist) return mux;
  CDB_SGATE_ITERM* d0 = mux->get_input_term(CDB_MUX_D0);
  CDB_SGATE_ITERM* d1 = mux->get_input_term(CDB_MUX_D1);
  CDB_SGATE_ITERM* sel = mux->get_input_term(CDB_MUX_SEL);
  CDB_SGATE_OTERM* out = mux->get_single_oterm();
  if (!d0 || !d1 || !sel || !out || !cdb_is_connected(sel) || sel->is_vcc_or_gnd()) return mux;
  // sel ? d1 : GND = sel AND d1; sel ? GND : d0 = (NOT sel) AND d0.
  const CDB_SGATE_ITERM* data = nullptr;
  bool invert_sel = false;
  // Exactly one data input must be GND and the other a real signal. With both at GND neither
  // branch matches, and the mux is returned untouched.
  if (d0->is_gnd() && cdb_is_connected(d1) && !d1->is_vcc_or_gnd()) {
    data = d1;
  } else if (d1->is_gnd() && cdb_is_connected(d0) && !d0->is_vcc_or_gnd()) {
    data = d0;
    invert_sel = true;
  } else {
    return mux;
  }
  CDB_SGATE_COMB* gate = sutil_synth_comb_sgate(netlist, CDB_COMB_AND, mux);
  // The gate's inputs are made from the mux's own terminals, so this has to happen before the loop
  // below disconnects them.
  CDB_SGATE_ITERM* s = rtl_insert_comb_fanin(gate, sel);
  // The inversion is flipped rather than set, so a pin that is already inverted becomes plain
  // again.
  if (invert_sel) s->toggle_inverted();
  rtl_insert_comb_fanin(gate, data);
  gate->get_single_oterm()->adopt_fanouts(out, false);
  // The MUX keeps no reader of the signals (so that their fanout counts stay as they were).
  for (CDB_SGATE_ITERM* t : {d0, d1, sel}) {
    t->disconnect_from_source();
    t->set_gnd();
  }
  return gate;
}
