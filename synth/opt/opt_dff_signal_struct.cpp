// Structural clock-enable patterns and asynchronous-control rewrites around one register: a
// feedback MUX, a toggle XOR or a set-only OR in front of the data input become a clock enable, a
// clear/preset pair that holds the register becomes a clock enable, a clear/preset pair that loads
// a signal becomes an asynchronous load, a clear or a preset folded into an asynchronous load is
// taken out again, and the register's own clock leaves the logic of its clock enable. Each
// rewrite checks its whole pattern before it changes anything and leaves the gates it orphans
// tied off for the sweep.
#include <vector>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_dff_signal.h"
#include "rtl_component.h"
#include "sutil_arith.h"
#include "sutil_carry.h"
#include "sutil_decsel.h"
#include "sutil_dff_signal.h"
#include "sutil_netlist.h"

namespace {

[[noreturn]] void internal_error(const char* text, int line) {
  MSG_INTERNAL_ERROR::report(text, "OPT", __FILE__, line);
}

bool is_driven(const CDB_SGATE_ITERM* t) { return t && cdb_is_connected(t) && t->get_source() != nullptr; }

// The register's value as its readers see it: output 0, when it is not inverted (the patterns
// compare the readers with the register's state).
CDB_SGATE_OTERM* plain_q(CDB_SGATE_NODE* dff) {
  CDB_SGATE_OTERM* q = dff->get_output_term(0);
  return q && !q->is_inverted() ? q : nullptr;
}

bool reads(const CDB_SGATE_ITERM* t, const CDB_SGATE_OTERM* q) { return q && t && t->get_source() == q; }

// A comb gate of the type with exactly two inputs and a plain (not inverted) output.
bool is_2_input_comb(const CDB_SGATE_NODE* n, CDB_COMB_TYPE type) {
  const CDB_SGATE_COMB* comb = n ? const_cast<CDB_SGATE_NODE*>(n)->cast_to_comb() : nullptr;
  return comb && comb->get_comb_type() == type && comb->get_input_count() == 2 && comb->get_output_count() == 1 &&
         !comb->get_output_term(0)->is_inverted();
}

// The input at the index, created tied to the constant when the register lacks it.
CDB_SGATE_ITERM* fetch_input(CDB_SGATE_NODE* dff, unsigned index, bool vcc) {
  CDB_SGATE_ITERM* t = dff->get_input_term(index);
  if (t) return t;
  t = new CDB_SGATE_ITERM(dff);
  dff->set_input_term(t, index);
  t->set_constant(vcc);
  return t;
}

// A register input that nothing sets (absent or unconnected) as GND, ready to take a signal.
CDB_SGATE_ITERM* fetch_gnd_input(CDB_SGATE_NODE* dff, unsigned index) {
  CDB_SGATE_ITERM* t = fetch_input(dff, index, false);
  if (!cdb_is_connected(t)) t->set_gnd();
  return t;
}

// The clear and preset of the register, each driven by a two-input AND of its own reading the same
// two signals; the preset's AND is flipped when the orders cross. Inputs in order: clear's AND
// 0, 1, then preset's AND 0, 1.
struct CLEAR_PRESET_ANDS {
  CDB_SGATE_ITERM* m_clear = nullptr;
  CDB_SGATE_ITERM* m_preset = nullptr;
  CDB_SGATE_NODE* m_clear_and = nullptr;
  CDB_SGATE_NODE* m_preset_and = nullptr;
  CDB_SGATE_ITERM* m_c[2] = {nullptr, nullptr};
  CDB_SGATE_ITERM* m_p[2] = {nullptr, nullptr};
};

bool find_clear_preset_ands(CDB_SGATE_NODE* dff, CLEAR_PRESET_ANDS* m) {
  m->m_clear = dff->get_input_term(CDB_DFF_ACLR);
  m->m_preset = dff->get_input_term(CDB_DFF_PRESET);
  if (!m->m_clear || !m->m_preset) return false;
  rtl_push_invert_to_inputs(m->m_clear);
  rtl_push_invert_to_inputs(m->m_preset);
  if (!is_driven(m->m_clear) || !is_driven(m->m_preset) || m->m_clear->is_inverted() || m->m_preset->is_inverted())
    return false;
  m->m_clear_and = m->m_clear->get_source()->get_my_node();
  m->m_preset_and = m->m_preset->get_source()->get_my_node();
  if (m->m_clear_and == m->m_preset_and) return false;
  if (!is_2_input_comb(m->m_clear_and, CDB_COMB_AND) || !is_2_input_comb(m->m_preset_and, CDB_COMB_AND)) return false;
  CDB_SGATE_OTERM *c0, *c1, *p0, *p1;
  if (!rtl_get_2_input_node_sources(m->m_clear_and, &m->m_c[0], &m->m_c[1], &c0, &c1) ||
      !rtl_get_2_input_node_sources(m->m_preset_and, &m->m_p[0], &m->m_p[1], &p0, &p1))
    return false;
  if (!c0 || !c1 || !p0 || !p1) return false;
  if (c0 == p0 && c1 == p1) return true;
  if (c0 == p1 && c1 == p0) {
    rtl_flip_inputs(m->m_preset_and);
    return true;
  }
  return false;
}

// The position whose signal both ANDs read with the same inversion, moved to 0 (both ANDs flipped
// when it was 1); false when both positions, or neither, agree.
bool common_signal_to_front(CLEAR_PRESET_ANDS* m) {
  const bool same0 = m->m_c[0]->is_inverted() == m->m_p[0]->is_inverted();
  const bool same1 = m->m_c[1]->is_inverted() == m->m_p[1]->is_inverted();
  if (same0 == same1) return false;
  if (same1) {
    rtl_flip_inputs(m->m_clear_and);
    rtl_flip_inputs(m->m_preset_and);
  }
  return true;
}

// Unhooks the clear and preset from their ANDs, ties both to GND and leaves the ANDs (when
// nothing else reads them) to the sweep.
void release_clear_preset(CDB_SGATE_NETLIST* netlist, CLEAR_PRESET_ANDS* m) {
  CDB_SGATE_OTERM* c_out = m->m_clear->get_source();
  CDB_SGATE_OTERM* p_out = m->m_preset->get_source();
  c_out->delete_fanout(m->m_clear);
  m->m_clear->set_gnd();
  p_out->delete_fanout(m->m_preset);
  m->m_preset->set_gnd();
  sutil_isolate_orphaned_gates(c_out, netlist, false);
  sutil_isolate_orphaned_gates(p_out, netlist, false);
}

// The clock enable, tied to VCC when the register has none (absent or unconnected), so that a
// term can be added to it.
CDB_SGATE_ITERM* fetch_enable(CDB_SGATE_NODE* dff) {
  CDB_SGATE_ITERM* t = fetch_input(dff, CDB_DFF_ENA, true);
  if (!cdb_is_connected(t)) t->set_vcc();
  return t;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Patterns on the data input
// ---------------------------------------------------------------------------------------------

void OPT_DFF_SIGNAL_CTX::find_structural_enables(CDB_SGATE_NODE* dff, bool ce_only) {
  (void)absorb_async_hold_enable(dff);
  for (;;) {
    CDB_SGATE_ITERM* data = dff->get_input_term(CDB_DFF_D);
    if (!is_driven(data)) return;
    CDB_SGATE_ITERM* ena = dff->get_input_term(CDB_DFF_ENA);
    if (ena && cdb_is_connected(ena) && !ena->is_vcc()) {
      if (ce_only || opt_dff_enable_source_is_kept(dff)) return;
    }
    CDB_SGATE_OTERM* out = data->get_source();
    CDB_SGATE_NODE* gate = out->get_my_node();
    if (!out->has_fanout_exactly(1) || out->is_inverted()) return;
    bool absorbed = false;
    if (gate->get_sgate_type() == CDB_SGATE_MUX_ENUM && gate->get_output_count() == 1)
      absorbed = absorb_mux_enable(dff, data, gate, out);
    else if (is_2_input_comb(gate, CDB_COMB_XOR))
      absorbed = absorb_xor_enable(dff, data, gate, out);
    else if (is_2_input_comb(gate, CDB_COMB_OR))
      absorbed = absorb_or_enable(dff, data, gate, out);
    if (!absorbed || ce_only) return;
  }
}

// D = sel ? x : Q becomes D = x with E = old E AND sel (Q on data 1: E = old E AND NOT sel).
bool OPT_DFF_SIGNAL_CTX::absorb_mux_enable(CDB_SGATE_NODE* dff, CDB_SGATE_ITERM* data, CDB_SGATE_NODE* mux,
                                           CDB_SGATE_OTERM* out) {
  rtl_push_invert_to_inputs(data);
  CDB_SGATE_ITERM* d0 = mux->get_input_term(CDB_MUX_D0);
  CDB_SGATE_ITERM* d1 = mux->get_input_term(CDB_MUX_D1);
  CDB_SGATE_ITERM* sel = mux->get_input_term(CDB_MUX_SEL);
  if (data->is_inverted() || !sel || !sel->get_source()) return false;
  CDB_SGATE_OTERM* q = plain_q(dff);
  if (reads(d0, q) && !d0->is_inverted()) {
    // the register holds on select 0
  } else if (reads(d1, q) && !d1->is_inverted()) {
    sutil_swap_iterm_connections(d0, d1);
    sel->toggle_inverted();
  } else {
    return false;
  }
  if (rtl_iterm_is_fed_by_carry(sel)) return false;
  sutil_copy_fanin(d1, data);
  rtl_insert_comb_gate_on_iterm(m_elab_info, m_netlist, fetch_enable(dff), sel, CDB_COMB_AND);
  if (out->has_fanout()) internal_error("!mux_output_oterm->has_fanout()", __LINE__);
  sutil_isolate_orphaned_gates(out, m_netlist, false);
  ++m_enable_count;
  return true;
}

// D = Q XOR t becomes D = NOT Q with E = old E AND t (NOT Q XOR t: E = old E AND NOT t).
bool OPT_DFF_SIGNAL_CTX::absorb_xor_enable(CDB_SGATE_NODE* dff, CDB_SGATE_ITERM* data, CDB_SGATE_NODE* gate,
                                           CDB_SGATE_OTERM* out) {
  CDB_SGATE_ITERM* in[2] = {nullptr, nullptr};
  unsigned i = 0;
  for (CDB_SGATE_ITERM* t : gate->iterms()) {
    if (i >= 2) internal_error("i < 2", __LINE__);
    in[i++] = t;
  }
  if (data->is_inverted() || i != 2) return false;
  CDB_SGATE_OTERM* q = plain_q(dff);
  const int fb = reads(in[0], q) ? 0 : reads(in[1], q) ? 1 : -1;
  if (fb < 0) return false;
  CDB_SGATE_ITERM* feedback = in[fb];
  CDB_SGATE_ITERM* toggle = in[1 - fb];
  if (rtl_iterm_is_fed_by_carry(toggle)) return false;
  if (feedback->is_inverted()) {
    feedback->toggle_inverted();
    toggle->toggle_inverted();
  }
  sutil_copy_fanin(feedback, data);
  data->toggle_inverted();
  rtl_insert_comb_gate_on_iterm(m_elab_info, m_netlist, fetch_enable(dff), toggle, CDB_COMB_AND);
  if (out->has_fanout()) internal_error("!xor_output_oterm->has_fanout()", __LINE__);
  sutil_isolate_orphaned_gates(out, m_netlist, false);
  ++m_enable_count;
  return true;
}

// D = Q OR t becomes D = 1 with E = old E AND t.
bool OPT_DFF_SIGNAL_CTX::absorb_or_enable(CDB_SGATE_NODE* dff, CDB_SGATE_ITERM* data, CDB_SGATE_NODE* gate,
                                          CDB_SGATE_OTERM* out) {
  CDB_SGATE_ITERM* in[2] = {nullptr, nullptr};
  unsigned i = 0;
  for (CDB_SGATE_ITERM* t : gate->iterms()) {
    if (i >= 2) internal_error("i < 2", __LINE__);
    in[i++] = t;
  }
  if (data->is_inverted() || i != 2) return false;
  CDB_SGATE_OTERM* q = plain_q(dff);
  const int fb = reads(in[0], q) && !in[0]->is_inverted() ? 0 : reads(in[1], q) && !in[1]->is_inverted() ? 1 : -1;
  if (fb < 0) return false;
  CDB_SGATE_ITERM* set = in[1 - fb];
  if (rtl_iterm_is_fed_by_carry(set)) return false;
  out->delete_fanout(data);
  data->set_vcc();
  rtl_insert_comb_gate_on_iterm(m_elab_info, m_netlist, fetch_enable(dff), set, CDB_COMB_AND);
  if (out->has_fanout()) internal_error("!or_output_oterm->has_fanout()", __LINE__);
  sutil_isolate_orphaned_gates(out, m_netlist, false);
  ++m_enable_count;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Clear/preset pairs
// ---------------------------------------------------------------------------------------------

// clear = x AND NOT Q, preset = x AND Q holds the register while x is on: E = old E AND NOT x.
bool OPT_DFF_SIGNAL_CTX::absorb_async_hold_enable(CDB_SGATE_NODE* dff) {
  CLEAR_PRESET_ANDS m;
  if (!find_clear_preset_ands(dff, &m) || !common_signal_to_front(&m)) return false;
  CDB_SGATE_OTERM* q = plain_q(dff);
  if (!reads(m.m_c[1], q) || !m.m_c[1]->is_inverted()) return false;
  if (rtl_iterm_is_fed_by_carry(m.m_c[0])) return false;
  CDB_SGATE_NODE* gate = rtl_insert_comb_gate_on_iterm(m_elab_info, m_netlist, fetch_enable(dff), m.m_c[0], CDB_COMB_AND);
  gate->get_input_term(1)->toggle_inverted();
  release_clear_preset(m_netlist, &m);
  ++m_enable_count;
  return true;
}

// clear = L AND d', preset = L AND NOT d' loads NOT d' while L is on: an asynchronous load.
void OPT_DFF_SIGNAL_CTX::make_aload_from_clear_preset(CDB_SGATE_NODE* dff) {
  CLEAR_PRESET_ANDS m;
  if (!find_clear_preset_ands(dff, &m) || !common_signal_to_front(&m)) return;
  CDB_SGATE_ITERM* load = m.m_c[0];
  CDB_SGATE_ITERM* value = m.m_c[1];
  if (rtl_iterm_is_fed_by_carry(load) || rtl_iterm_is_fed_by_carry(value)) return;
  CDB_SGATE_ITERM* aload = fetch_input(dff, CDB_DFF_ALOAD, false);
  CDB_SGATE_ITERM* adata = fetch_input(dff, CDB_DFF_ADATA, false);
  load->get_source()->insert_fanout(aload);
  value->get_source()->insert_fanout(adata);
  aload->set_inverted(load->is_inverted());
  adata->set_inverted(!value->is_inverted());
  release_clear_preset(m_netlist, &m);
  ++m_aload_count;
}

namespace {

// The asynchronous load and its data, each driven by a gate of its own after the inversions are
// pushed into them.
bool aload_drivers(CDB_SGATE_NODE* dff, CDB_SGATE_ITERM** aload, CDB_SGATE_ITERM** adata) {
  *aload = dff->get_input_term(CDB_DFF_ALOAD);
  *adata = dff->get_input_term(CDB_DFF_ADATA);
  if (!is_driven(*aload) || !is_driven(*adata)) return false;
  rtl_push_invert_to_inputs(*aload);
  rtl_push_invert_to_inputs(*adata);
  return !(*aload)->is_inverted() && !(*adata)->is_inverted();
}

// Takes a signal s out of AL = s OR l with AD = s' op d, where `match` pairs s with s': the
// register input at `index` (clear or preset) takes s, AL takes l and AD takes d.
bool extract_from_aload(CDB_SGATE_NODE* dff, CDB_SGATE_NETLIST* netlist, bool data_is_or, unsigned index,
                        bool (*match)(const CDB_SGATE_ITERM*, const CDB_SGATE_ITERM*), const char* gnd_check) {
  CDB_SGATE_ITERM *aload, *adata;
  if (!aload_drivers(dff, &aload, &adata)) return false;
  CDB_SGATE_OTERM* al_out = aload->get_source();
  CDB_SGATE_OTERM* ad_out = adata->get_source();
  CDB_SGATE_ITERM* o[2];
  CDB_SGATE_ITERM* a[2];
  if (!rtl_node_is_2_input_or_equivalent(al_out->get_my_node(), &o[0], &o[1])) return false;
  const bool ad_ok = data_is_or ? rtl_node_is_2_input_or_equivalent(ad_out->get_my_node(), &a[0], &a[1])
                                : rtl_node_is_2_input_and_equivalent(ad_out->get_my_node(), &a[0], &a[1]);
  if (!ad_ok) return false;
  int oi = -1, aj = -1;
  for (int i = 0; i < 2 && oi < 0; ++i)
    for (int j = 0; j < 2; ++j)
      if (match(o[i], a[j])) {
        oi = i;
        aj = j;
        break;
      }
  if (oi < 0) return false;
  CDB_SGATE_ITERM* s = o[oi];
  if (rtl_iterm_is_fed_by_carry(s)) return false;
  CDB_SGATE_ITERM* target = fetch_gnd_input(dff, index);
  if (!target->is_gnd()) internal_error(gnd_check, __LINE__);
  sutil_copy_fanin(o[1 - oi], aload);
  sutil_copy_fanin(a[1 - aj], adata);
  sutil_copy_fanin(s, target);
  sutil_isolate_orphaned_gates(al_out, netlist, false);
  sutil_isolate_orphaned_gates(ad_out, netlist, false);
  return true;
}

}  // namespace

// AL = c OR l with AD = NOT c AND d: clear c, AL = l, AD = d.
void OPT_DFF_SIGNAL_CTX::extract_clear_from_aload(CDB_SGATE_NODE* dff) {
  if (extract_from_aload(dff, m_netlist, false, CDB_DFF_ACLR, rtl_iterms_have_inverted_source, "clear_iterm->is_gnd()"))
    ++m_aload_clear_count;
}

// AL = p OR l with AD = p OR d: preset p, AL = l, AD = d.
void OPT_DFF_SIGNAL_CTX::extract_preset_from_aload(CDB_SGATE_NODE* dff) {
  if (extract_from_aload(dff, m_netlist, true, CDB_DFF_PRESET, rtl_iterms_have_same_source, "preset_iterm->is_gnd()"))
    ++m_aload_preset_count;
}

// ---------------------------------------------------------------------------------------------
// The clock in the enable logic
// ---------------------------------------------------------------------------------------------

namespace {

// Every reader of the AND is the plain clock enable of a register clocked as `clock` is.
bool and_feeds_only_enables_on_clock(const CDB_SGATE_OTERM* out, const CDB_SGATE_ITERM* clock) {
  for (CDB_SGATE_ITERM* f : out->fanouts()) {
    CDB_SGATE_NODE* n = f->get_my_node();
    if (!n || n->get_sgate_type() != CDB_SGATE_DFF_ENUM || n->get_input_term(CDB_DFF_ENA) != f || f->is_inverted())
      return false;
    if (!rtl_iterms_have_same_source(n->get_input_term(CDB_DFF_CLK), clock)) return false;
  }
  return true;
}

}  // namespace

// An enable is sampled at the active clock edge, where the clock as the register reads it is 1:
// an AND term that reads the clock the same way (same driver, same inversion) is redundant and
// is tied to VCC. When the AND also feeds other logic, the register gets a copy of its own first.
void opt_drop_clock_from_enable(CDB_SGATE_NODE* dff) {
  CDB_SGATE_ITERM* clock = dff->get_input_term(CDB_DFF_CLK);
  CDB_SGATE_ITERM* ena = dff->get_input_term(CDB_DFF_ENA);
  if (!is_driven(clock) || !is_driven(ena) || ena->is_inverted()) return;
  if (opt_dff_enable_source_is_kept(dff)) return;
  CDB_SGATE_OTERM* out = ena->get_source();
  CDB_SGATE_NODE* gate = out->get_my_node();
  const CDB_SGATE_COMB* comb = gate->cast_to_comb();
  if (!comb || comb->get_comb_type() != CDB_COMB_AND || gate->get_output_count() != 1 || out->is_inverted()) return;
  unsigned index = 0;
  for (; index < gate->get_input_count(); ++index)
    if (rtl_iterms_have_same_source(gate->get_input_term(index), clock)) break;
  if (index == gate->get_input_count()) return;
  if (!and_feeds_only_enables_on_clock(out, clock)) {
    CDB_SGATE_NETLIST* netlist = gate->get_netlist();
    gate = sutil_duplicate_gate(gate, netlist);
    gate->get_output_term(0)->insert_fanout(ena);
  }
  CDB_SGATE_ITERM* term = gate->get_input_term(index);
  term->disconnect_from_source(2);
  term->set_vcc();
}
