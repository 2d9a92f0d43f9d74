// Synchronous clear and load: the clear ? 0 : x and load ? y : x structures in front of register
// data inputs move onto the registers' SCLR and SLD inputs (with the step argument "ena" a load of
// the register's own value becomes a clock enable); the step impl_dff_sld_sclr then strips these
// inputs back into logic or copies each such register into a logic or register cell of the
// family, whose LUT absorbs up to four leaves of the data logic; and clock enables that too few
// registers use (or that arrive later than the data) go back into logic.
#include <string>
#include <vector>

#include "bdd_sgate.h"
#include "cdb_sgate_sys.h"
#include "cdb_wysiwyg_cells.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "msg_internal_error.h"
#include "opt_dff_signal.h"
#include "opt_msgs.h"
#include "opt_operator_util.h"
#include "rtl_family_info.h"
#include "sutil_01tbl.h"
#include "sutil_adder.h"
#include "sutil_delay_expert.h"
#include "sutil_dff_signal.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_plm.h"
#include "sutil_sld_sclr.h"
#include "sutil_yynet.h"

namespace {

[[noreturn]] void internal_error(const char* text, int line) {
  MSG_INTERNAL_ERROR::report(text, "OPT", __FILE__, line);
}

// A control signal is wide from this many fanouts on; one driven by logic needs more than
// k_logic_fanout.
constexpr unsigned k_wide_fanout = 16;
constexpr unsigned k_logic_fanout = 100;
constexpr int k_max_passes = 20;

bool in_use(const CDB_SGATE_ITERM* t) { return t && cdb_is_connected(t) && !t->is_gnd(); }
bool is_driven(const CDB_SGATE_ITERM* t) { return t && cdb_is_connected(t) && t->get_source() != nullptr; }
bool tied_without_driver(const CDB_SGATE_ITERM* t) { return cdb_is_connected(t) && !t->get_source(); }
unsigned fanout_of_driver(const CDB_SGATE_ITERM* t) { return t->get_source() ? t->get_source()->get_fanout_count() : 0; }
CDB_SGATE_NODE* driver_node(const CDB_SGATE_ITERM* t) {
  return t && t->get_source() ? t->get_source()->get_my_node() : nullptr;
}

// LUT, comb gate, 2:1 MUX or word-level operator.
bool is_logic(const CDB_SGATE_NODE* n) {
  return sutil_is_a_lut(n) || sutil_is_a_comb(n) || sutil_is_a_mux(n) || sutil_is_a_op(n);
}

// A register input that nothing sets reads its inactive value: VCC for the clock enable, GND for
// the others. The rewiring below needs it tied so (readers of Yosys JSON and BLIF leave unused
// controls and the load data unconnected).
void tie_unconnected(CDB_SGATE_ITERM* t, bool vcc) {
  if (t && !cdb_is_connected(t)) t->set_constant(vcc);
}
void tie_unconnected_controls(CDB_SGATE_NODE* dff) {
  tie_unconnected(dff->get_input_term(CDB_DFF_ENA), true);
  for (unsigned i : {CDB_DFF_ACLR, CDB_DFF_PRESET, CDB_DFF_ADATA, CDB_DFF_ALOAD, CDB_DFF_SCLR, CDB_DFF_SLOAD})
    tie_unconnected(dff->get_input_term(i), false);
}

// The register's own value: its first output, when that output is not inverted.
bool reads_own_value(const CDB_SGATE_ITERM* t, const CDB_SGATE_NODE* dff) {
  const CDB_SGATE_OTERM* q = dff->get_output_term(0);
  return q && t && t->get_source() == q && !q->is_inverted();
}
bool reads_q(const CDB_SGATE_ITERM* t, const CDB_SGATE_NODE* dff) {
  return t && t->get_source() && t->get_source() == dff->get_output_term(0);
}

// The checks of opt_change_sld_to_ena that do not depend on the load: a load of the register's
// own (uninverted) output can become its enable.
bool held_load_can_be_enable(const CDB_SGATE_NODE* dff) {
  const CDB_SGATE_OTERM* q = dff->get_output_term(0);
  if (!q || q->is_inverted()) return false;
  if (const HDB_INSTANCE_NAME* name = dff->get_instance_name()) {
    const HDB_BOOL_OPTION* allow = HDB_BOOL_OPTION::get_bool_option(name, HDB_OPTION_ALLOW_CLOCK_ENABLE);
    if (allow && !allow->get_value()) return false;
  }
  return !in_use(dff->get_input_term(CDB_DFF_ALOAD)) && !opt_dff_enable_source_is_kept(dff);
}

// Adds an input to the comb gate reading what `model` reads, complemented when asked; a tied
// model gives a tied input.
void add_fanin_like(CDB_SGATE_NODE* comb, const CDB_SGATE_ITERM* model, bool complement) {
  if (model->get_source()) {
    sutil_insert_comb_fanin(comb, model->get_source(), model->is_inverted() != complement);
    return;
  }
  CDB_SGATE_ITERM* t = comb->create_input_term();
  t->set_constant(model->is_vcc() != complement);
}

// What the search found in front of one register.
struct SLD_SCLR_FIND {
  CDB_SGATE_ITERM* m_sclr = nullptr;  // the SCLR signal (an input of the gate in front)
  bool m_sclr_active_low = false;
  CDB_SGATE_ITERM* m_sld = nullptr;  // the SLD select
  CDB_SGATE_ITERM* m_sdata = nullptr;  // the load data
  bool m_sld_active_low = false;
  CDB_SGATE_ITERM* m_data = nullptr;  // what feeds the data input afterwards
};

// The data input's gate is a clear in front of the register: AND(clear, x) or a MUX with a GND data
// input. The signals must be wide unless the user forces the clear.
void find_sclr(CDB_SGATE_NODE* gate, bool forced, SLD_SCLR_FIND* f) {
  if (sutil_is_a_two_and(gate)) {
    CDB_SGATE_ITERM *i0 = nullptr, *i1 = nullptr;
    sutil_grab_both_iterms(gate, &i0, &i1);
    if (!cdb_is_connected(i0)) internal_error("cdb_is_connected (d0_iterm)", __LINE__);
    if (!cdb_is_connected(i1)) internal_error("cdb_is_connected (d1_iterm)", __LINE__);
    if (!i0->get_source() || !i1->get_source()) return;
    const unsigned f0 = fanout_of_driver(i0), f1 = fanout_of_driver(i1);
    CDB_SGATE_ITERM *sig = nullptr, *data = nullptr;
    if (f0 >= k_wide_fanout && f1 == 1) {
      sig = i0;
      data = i1;
    } else if (f1 >= k_wide_fanout && f0 == 1) {
      sig = i1;
      data = i0;
    } else if (forced) {
      sig = f0 > f1 ? i0 : i1;
      data = f0 > f1 ? i1 : i0;
    } else {
      return;
    }
    f->m_sclr = sig;
    f->m_sclr_active_low = true;
    f->m_data = data;
    return;
  }
  if (sutil_is_a_mux(gate)) {
    CDB_SGATE_ITERM* sel = gate->get_input_term(CDB_MUX_SEL);
    CDB_SGATE_ITERM* d0 = gate->get_input_term(CDB_MUX_D0);
    CDB_SGATE_ITERM* d1 = gate->get_input_term(CDB_MUX_D1);
    if (!is_driven(sel) || (!forced && fanout_of_driver(sel) < k_wide_fanout)) return;
    if (d0 && cdb_is_connected(d0) && d0->is_gnd() && is_driven(d1) && (forced || fanout_of_driver(d1) == 1)) {
      f->m_sclr = sel;
      f->m_sclr_active_low = true;
      f->m_data = d1;
    } else if (d1 && cdb_is_connected(d1) && d1->is_gnd() && is_driven(d0) && (forced || fanout_of_driver(d0) == 1)) {
      f->m_sclr = sel;
      f->m_sclr_active_low = false;
      f->m_data = d0;
    }
  }
}

// A MUX in front of the data terminal whose select is wide and whose one leaf input becomes the
// load data. A leaf is a constant, a shared signal, or anything that is not logic.
void find_sld(CDB_SGATE_NODE* dff, bool accept_sld_as_ena, SLD_SCLR_FIND* f) {
  CDB_SGATE_ITERM* dt = f->m_data;
  if (dt->is_inverted() || !is_driven(dt) || fanout_of_driver(dt) > 1) return;
  // An inverted driver reads the complement of the MUX: no load there.
  if (dt->get_source()->is_inverted()) return;
  CDB_SGATE_NODE* mux = dt->get_source()->get_my_node();
  if (!sutil_is_a_mux(mux)) return;
  CDB_SGATE_ITERM* sel = mux->get_input_term(CDB_MUX_SEL);
  if (!is_driven(sel) || fanout_of_driver(sel) < k_wide_fanout) return;
  CDB_SGATE_ITERM* d0 = mux->get_input_term(CDB_MUX_D0);
  CDB_SGATE_ITERM* d1 = mux->get_input_term(CDB_MUX_D1);
  if (!cdb_is_connected(d0)) internal_error("cdb_is_connected (d0_iterm)", __LINE__);
  if (!cdb_is_connected(d1)) internal_error("cdb_is_connected (d1_iterm)", __LINE__);
  auto leaf = [](const CDB_SGATE_ITERM* t) {
    return !t->get_source() || fanout_of_driver(t) > 1 || !is_logic(t->get_source()->get_my_node());
  };
  bool leaf0 = leaf(d0), leaf1 = leaf(d1);
  if (leaf0 && leaf1 && accept_sld_as_ena) {
    const bool q1 = reads_q(d1, dff), q0 = reads_q(d0, dff);
    if (q1) leaf0 = false;
    if (q0) leaf1 = false;
  }
  if (leaf0 == leaf1) return;
  f->m_sld = sel;
  f->m_sld_active_low = leaf0;
  f->m_sdata = leaf1 ? d1 : d0;
  f->m_data = leaf1 ? d0 : d1;
}

// The vetoes of one candidate; true when the register must stay as it is (unless forced).
bool vetoed(OPT_DFF_SIGNAL_CTX* ctx, CDB_SGATE_NODE* dff, bool accept_sld_as_ena, const SLD_SCLR_FIND& f,
            unsigned* high_speed_refusals) {
  if (!cdb_is_connected(f.m_data)) internal_error("cdb_is_connected (other_iterm)", __LINE__);
  if (tied_without_driver(f.m_data)) return true;
  bool veto = false;
  auto narrow_control = [](const CDB_SGATE_ITERM* t) {
    if (!t) return false;
    if (tied_without_driver(t)) return true;
    return is_logic(driver_node(t)) && fanout_of_driver(t) <= k_logic_fanout;
  };
  if (narrow_control(f.m_sld)) veto = true;
  if (narrow_control(f.m_sclr)) veto = true;
  const bool load_of_q = f.m_sdata && reads_q(f.m_sdata, dff);
  // A load of the register's own output is taken only when it becomes an enable at once: the
  // load data is also the asynchronous load's, and a register reading its own output there would
  // loop.
  if (f.m_sdata && (is_logic(driver_node(f.m_sdata)) || (load_of_q && !(accept_sld_as_ena && held_load_can_be_enable(dff)))))
    veto = true;
  if (!veto && sutil_dff_is_critical(ctx->m_netlist, dff, &ctx->m_critical_reg_names, nullptr)) {
    ++*high_speed_refusals;
    veto = true;
  }
  const CDB_SGATE_NODE* d = driver_node(f.m_data);
  if (sutil_is_a_lut(d) || sutil_is_a_comb(d) || sutil_is_a_mux(d)) return veto;
  if (sutil_is_a_op(d)) return veto || sutil_is_a_add_op(d);
  return veto || !(accept_sld_as_ena && load_of_q);
}

// Looks for a clear and a load in front of one register and moves them onto its SCLR and SLD;
// true when it did.
bool recognize_one(OPT_DFF_SIGNAL_CTX* ctx, CDB_SGATE_NODE* dff, bool accept_sld_as_ena,
                   unsigned* high_speed_refusals) {
  if (!sutil_is_a_dff(dff) || opt_dff_uses_sld(dff)) return false;
  CDB_SGATE_ITERM* d = dff->get_input_term(CDB_DFF_D);
  if (!cdb_is_connected(d)) internal_error("cdb_is_connected (iterm)", __LINE__);
  if (d->is_inverted() || !d->get_source() || fanout_of_driver(d) > 1) return false;
  CDB_SGATE_OTERM* q = dff->get_output_term(0);
  const CDB_SGATE_NODE* q_reader = q && q->has_fanout_exactly(1) ? q->first_fanout()->get_my_node() : nullptr;

  const HDB_INSTANCE_NAME* name = dff->get_instance_name();
  HDB_INSTANCE_NAME hierarchy_name(ctx->m_hierarchy ? ctx->m_hierarchy->get_instance_name() : std::string());
  if (!name && ctx->m_hierarchy) name = &hierarchy_name;
  const std::string uid = dff->get_string_hpath();
  const HDB_BOOL_OPTION* allow = HDB_BOOL_OPTION::get_bool_option(name, HDB_OPTION_ALLOW_SEC_SIGNALS);
  const CDB_SGATE_DFF* reg = dff->cast_to_dff();
  if ((allow && !allow->get_value()) || (reg->powers_up_high() && !reg->power_up_dont_care())) {
    opt_debug_level(3, "  DFF UID %s forbidden to sec-sig due to power up setting", uid.c_str());
    return false;
  }
  if (sutil_is_a_mult_op(q_reader)) {
    opt_debug_level(3, "  DFF UID %s forbidden to sec-sig due to feeding multipler", uid.c_str());
    return false;
  }
  // A gate whose output is inverted computes the complement of what its structure says.
  if (d->get_source()->is_inverted()) return false;

  SLD_SCLR_FIND f;
  f.m_data = d;
  bool forced = false;
  if (!opt_dff_uses_sclr(dff)) {
    const HDB_BOOL_OPTION* force = HDB_BOOL_OPTION::get_bool_option(name, HDB_OPTION_FORCE_SCLR);
    forced = force && force->get_value();
    if (forced) opt_debug("The user wants to force DFF UID %s as SCLR", uid.c_str());
    find_sclr(d->get_source()->get_my_node(), forced, &f);
  }
  if (!forced) find_sld(dff, accept_sld_as_ena, &f);
  if (!f.m_sclr && !f.m_sld) return false;
  if (vetoed(ctx, dff, accept_sld_as_ena, f, high_speed_refusals) && !forced) return false;
  if (in_use(dff->get_input_term(CDB_DFF_ALOAD)) || in_use(dff->get_input_term(CDB_DFF_PRESET))) return false;

  if (ctx->m_verbose) {
    opt_debug("SCLR SLD SDT DIN For DFF %s...", uid.c_str());
    sutil_vdebug_iterm(f.m_sclr);
    sutil_vdebug_iterm(f.m_sld);
    sutil_vdebug_iterm(f.m_sdata);
    sutil_vdebug_iterm(f.m_data);
  }

  tie_unconnected_controls(dff);
  CDB_SGATE_ITERM* dff_sld = dff->get_input_term(CDB_DFF_SLOAD);
  CDB_SGATE_ITERM* dff_sclr = dff->get_input_term(CDB_DFF_SCLR);
  CDB_SGATE_ITERM* dff_sdt = dff->get_input_term(CDB_DFF_ADATA);
  if (!cdb_is_connected(dff_sld)) internal_error("cdb_is_connected (dff_sld)", __LINE__);
  if (!cdb_is_connected(dff_sclr)) internal_error("cdb_is_connected (dff_sclr)", __LINE__);
  if (!cdb_is_connected(dff_sdt)) internal_error("cdb_is_connected (dff_sdt)", __LINE__);
  if (!dff_sld->is_gnd()) internal_error("dff_sld->is_gnd()", __LINE__);
  if (f.m_sclr && !dff_sclr->is_gnd()) internal_error("!sclr_iterm || dff_sclr->is_gnd()", __LINE__);
  if (f.m_sld) {
    dff_sld->disconnect_from_source(2);
    dff_sdt->disconnect_from_source(2);
    sutil_copy_fanin(f.m_sld, dff_sld);
    sutil_copy_fanin(f.m_sdata, dff_sdt);
    if (f.m_sld_active_low) dff_sld->toggle_inverted();
  }
  if (f.m_sclr) {
    dff_sclr->disconnect_from_source(2);
    sutil_copy_fanin(f.m_sclr, dff_sclr);
    if (f.m_sclr_active_low) dff_sclr->toggle_inverted();
  }
  CDB_SGATE_OTERM* old = d->get_source();
  d->disconnect_from_source(2);
  sutil_copy_fanin(f.m_data, d);
  sutil_isolate_orphaned_gates(old, ctx->m_netlist, false);
  if (accept_sld_as_ena) opt_change_sld_to_ena(dff, ctx->m_netlist);
  return true;
}

// The terminal is one of the list's (cuts and collected terminals are a few entries long).
bool cut_has(const std::vector<CDB_SGATE_OTERM*>& cut, const CDB_SGATE_OTERM* t) {
  for (const CDB_SGATE_OTERM* c : cut)
    if (c == t) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Recognition
// ---------------------------------------------------------------------------------------------

// Reads rtl_ce_dont_check_critical_registers. Passes over every register until one recognises
// nothing (at most 20); a pass costs one look at the gates in front of each register, and each
// recognition leaves the gates it bypassed to the sweep at the end of the pass.
void OPT_DFF_SIGNAL_CTX::recognize_dff_sld_sclr(CDB_SGATE_NETLIST* netlist, bool accept_sld_as_ena) {
  m_netlist = netlist;
  if (!cfg_is_on("rtl_ce_dont_check_critical_registers", false)) {
    if (!m_critical_reg_names.empty())
      MSG_INTERNAL_ERROR::report("this->m_critical_reg_names.empty()", "OPT", __FILE__, __LINE__);
    if (!m_facade) MSG_INTERNAL_ERROR::report("m_facade!=0", "OPT", __FILE__, __LINE__);
    sutil_find_critical_register_names_for_enable(m_facade, netlist, &m_critical_reg_names, false);
  }
  sutil_compute_high_speed_regs(m_facade, m_hierarchy, netlist);
  unsigned high_speed_refusals = 0;
  for (int pass = 0; pass < k_max_passes; ++pass) {
    std::vector<CDB_SGATE_NODE*> regs;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
      if (sutil_is_a_dff(*it)) regs.push_back(*it);
    unsigned recognized = 0;
    for (CDB_SGATE_NODE* r : regs)
      if (recognize_one(this, r, accept_sld_as_ena, &high_speed_refusals)) ++recognized;
    if (recognized) {
      opt_debug("Recognized %d DFF sgate SLD/SCLRs", static_cast<int>(recognized));
      netlist->prepare_for_use();
      netlist->sweep();
    }
    if (high_speed_refusals)
      opt_debug("Disallowed SLD/SCLR on %d registers due to high-speed", static_cast<int>(high_speed_refusals));
    if (!recognized) break;
  }
  m_critical_reg_names.clear();
}

// A synchronous load of the register's own value holds the register: the enable becomes
// (SCLR OR NOT SLD) AND the old enable, and the load goes. The new gates are merged with
// duplicates already in the netlist.
bool opt_change_sld_to_ena(CDB_SGATE_NODE* dff, CDB_SGATE_NETLIST* netlist) {
  if (!sutil_is_a_dff(dff)) internal_error("sutil_is_a_dff (dff)", __LINE__);
  if (!opt_dff_uses_sld(dff)) return false;
  CDB_SGATE_ITERM* sdt = dff->get_input_term(CDB_DFF_ADATA);
  if (!cdb_is_connected(sdt) || sdt->is_inverted() || !reads_own_value(sdt, dff)) return false;
  const HDB_INSTANCE_NAME* name = dff->get_instance_name();
  if (name) {
    const HDB_BOOL_OPTION* allow = HDB_BOOL_OPTION::get_bool_option(name, HDB_OPTION_ALLOW_CLOCK_ENABLE);
    if (allow && !allow->get_value()) return false;
  }
  if (in_use(dff->get_input_term(CDB_DFF_ALOAD)) || opt_dff_enable_source_is_kept(dff)) return false;
  tie_unconnected_controls(dff);
  CDB_SGATE_ITERM* sclr = dff->get_input_term(CDB_DFF_SCLR);
  CDB_SGATE_ITERM* ena = dff->get_input_term(CDB_DFF_ENA);
  CDB_SGATE_ITERM* sld = dff->get_input_term(CDB_DFF_SLOAD);
  if (!cdb_is_connected(sclr)) internal_error("cdb_is_connected (dff_sclr)", __LINE__);
  if (!cdb_is_connected(ena)) internal_error("cdb_is_connected (dff_ena)", __LINE__);
  if (!cdb_is_connected(sld)) internal_error("cdb_is_connected (dff_sld)", __LINE__);

  CDB_SGATE_COMB* or_gate = new CDB_SGATE_COMB(nullptr, CDB_COMB_OR);
  sutil_create_synthesized_name(or_gate, dff, "or");
  netlist->add_node(or_gate, true);
  add_fanin_like(or_gate, sclr, false);
  add_fanin_like(or_gate, sld, true);
  CDB_SGATE_NODE* new_ena = or_gate;
  if (!ena->is_vcc()) {
    CDB_SGATE_COMB* and_gate = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND);
    sutil_create_synthesized_name(and_gate, dff, "and");
    netlist->add_node(and_gate, true);
    sutil_insert_comb_fanin(and_gate, or_gate->get_output_term(0), false);
    add_fanin_like(and_gate, ena, false);
    new_ena = and_gate;
  }
  ena->disconnect_from_source(2);
  new_ena->get_output_term(0)->insert_fanout(ena);
  ena->set_inverted(false);
  if (new_ena != or_gate) opt_extract_duplicates_of_gate(or_gate, false);
  opt_extract_duplicates_of_gate(new_ena, false);
  sdt->disconnect_from_source(2);
  sdt->set_vcc();
  sld->disconnect_from_source(2);
  sld->set_gnd();
  if (opt_load_options().m_rtl_verbose) opt_debug("   changed SLD to ENA on DFF %s", dff->get_string_hpath().c_str());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Implementation in family cells
// ---------------------------------------------------------------------------------------------

bool opt_cone_reaches_cut(CDB_SGATE_OTERM* t, const std::vector<CDB_SGATE_OTERM*>& cut, int depth,
                          std::vector<CDB_SGATE_OTERM*>* collected) {
  if (depth < 1) return false;
  if (cut_has(cut, t) || cut_has(*collected, t)) return true;
  CDB_SGATE_NODE* n = t->get_my_node();
  if (!sutil_is_a_comb(n) && !sutil_is_a_mux(n) && !sutil_is_a_lut(n)) return false;
  for (CDB_SGATE_ITERM* in : n->iterms())
    if (is_driven(in) && !opt_cone_reaches_cut(in->get_source(), cut, depth - 1, collected)) return false;
  collected->push_back(t);
  return true;
}

// Reads opt_nix_dff_sld_sclr. Families without carry chains of either style, or whose registers
// are not wrapped, get every synchronous load and clear stripped into logic; otherwise each
// register using them is copied into a cell (the register itself loses its readers and goes to the
// next sweep). Always true: the step never ends the script.
bool OPT_DFF_SIGNAL_CTX::implement_dff_sld_sclr(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy,
                                                RTL_FAMILY_INFO* family_info) {
  m_netlist = netlist;
  m_hierarchy = hierarchy;
  if (cfg_is_on("opt_nix_dff_sld_sclr", false) || (!family_info->use_zorvane_carry() && !family_info->use_plm_carry()) ||
      !family_info->lcell_wrap_sld_sclr()) {
    sutil_strip_dff_sload_sclr(netlist);
    return true;
  }
  std::vector<CDB_SGATE_NODE*> regs;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if (is_a_dff_using_sld_sclr(*it)) regs.push_back(*it);
  for (CDB_SGATE_NODE* r : regs) {
    if (family_info->dff_ok_for_family(r)) {
      if (family_info->use_lcell_ff()) {
        wrap_dff_in_lcell_ff(r, family_info->make_family_wys_lc_ff(static_cast<const char*>(nullptr)));
      } else {
        CDB_SGATE_WYSIWYG* cell = family_info->make_family_wys_lc(nullptr);
        cell->set_mode(0);
        wrap_dff_in_lcell(r, cell, family_info);
      }
      r->cast_to_dff()->m_control |= CDB_SGATE_DFF::CTRL_WRAPPED;
    } else {
      opt_debug("WARNING - unable to honor SLD/SCLR because the DFF uses sec sigs not supported by family");
      sutil_strip_single_sload_sclr(r, netlist);
    }
  }
  return true;
}

// The register's inputs go onto the logic cell: data through LUT input A (mask 0xaaaa, then the
// absorption), the load data on C, the controls on their ports; the cell's registered output takes
// the register's readers.
void OPT_DFF_SIGNAL_CTX::wrap_dff_in_lcell(CDB_SGATE_NODE* dff, CDB_SGATE_WYSIWYG* cell, RTL_FAMILY_INFO* family_info) {
  if (!is_a_dff_using_sld_sclr(dff)) internal_error("is_a_dff_using_sld_sclr (dff)", __LINE__);
  if (!m_netlist) internal_error("m_netlist", __LINE__);
  tie_unconnected_controls(dff);
  if (dff->get_instance_name()) cell->set_instance_name(dff->get_instance_name()->get_string());
  cell->copy_flags_from_other_ff(dff);
  cell->set_mode(8);
  cell->set_mode(CDB_WYS_MODE_NORMAL_LUT);
  cell->set_lut_mask(0xaaaa);
  auto copy = [&](unsigned input, unsigned port) {
    sutil_copy_fanin(dff->get_input_term(input), sutil_fetch_create_wys_iterm(cell, port));
  };
  copy(CDB_DFF_D, DB_IPORT_DATAA);
  copy(CDB_DFF_CLK, DB_IPORT_CLK);
  copy(CDB_DFF_ENA, DB_IPORT_ENA);
  copy(CDB_DFF_SLOAD, DB_IPORT_SLOAD);
  copy(CDB_DFF_SCLR, DB_IPORT_SCLR);
  copy(CDB_DFF_ADATA, DB_IPORT_DATAC);
  copy(CDB_DFF_ACLR, DB_IPORT_ACLR);
  bool c_reserved = opt_dff_uses_sld(dff);
  if (family_info->cells_have_preset())
    copy(CDB_DFF_PRESET, DB_IPORT_PRESET);
  else if (in_use(dff->get_input_term(CDB_DFF_PRESET)))
    internal_error("This DFF is using unsupported preset", __LINE__);
  // An asynchronous load goes on the cell only when it is in use: a tied-off one would still make
  // the load data on C an asynchronous input of the register, and C may read the cell's output.
  if (family_info->cells_have_aload()) {
    if (in_use(dff->get_input_term(CDB_DFF_ALOAD))) {
      copy(CDB_DFF_ALOAD, DB_IPORT_ALOAD);
      c_reserved = true;
    }
  } else if (in_use(dff->get_input_term(CDB_DFF_ALOAD))) {
    internal_error("This DFF is using unsupported aload", __LINE__);
  }
  CDB_SGATE_OTERM* out = cell->get_oterm_by_type(DB_OPORT_GENERIC0);
  if (out)
    out->set_port_type(DB_OPORT_REGOUT);
  else
    out = sutil_fetch_create_wys_oterm(cell, DB_OPORT_REGOUT);
  if (!out) internal_error("oterm", __LINE__);
  out->adopt_fanouts(dff->get_output_term(0));
  if (family_info->cells_have_cascade_out()) cell->create_output_term(DB_OPORT_CASCADE);
  m_netlist->add_node(cell, true);
  absorb_logic_into_lcell(cell, c_reserved);
}

// Finds the cut of at most four leaves (three when a reserved C is a constant, holding C's signal
// when C is driven) that covers the most logic behind input A, and puts that logic into the LUT.
void OPT_DFF_SIGNAL_CTX::absorb_logic_into_lcell(CDB_SGATE_WYSIWYG* cell, bool c_reserved) {
  if (cell->get_lut_mask() != 0xaaaa) internal_error("wys->cast_to_wysiwyg()->get_lut_mask() == 0xaaaa", __LINE__);
  CDB_SGATE_ITERM* ports[4];
  for (unsigned k = 0; k < 4; ++k) ports[k] = sutil_fetch_create_wys_iterm(cell, DB_IPORT_DATAA + k);
  CDB_SGATE_ITERM* a = ports[0];
  CDB_SGATE_ITERM* c = ports[2];
  if (!cdb_is_connected(a)) internal_error("cdb_is_connected (a_iterm)", __LINE__);
  CDB_SGATE_OTERM* r0 = a->get_source();
  if (!r0) return;
  CDB_SGATE_OTERM* required = nullptr;
  int cut_size = 4;
  if (c_reserved) {
    if (!cdb_is_connected(c)) internal_error("cdb_is_connected (c_iterm)", __LINE__);
    required = c->get_source();
    if (!required) cut_size = 3;
  }
  SUTIL_YYNET_MANAGER cuts_of;
  const std::vector<SUTIL_YYNET_CUT> cuts = cuts_of.get_all_cuts(r0, 6, cut_size, required);
  std::vector<CDB_SGATE_OTERM*> best;
  size_t best_covered = 0;
  for (const SUTIL_YYNET_CUT& cut : cuts) {
    std::vector<CDB_SGATE_OTERM*> leaves = cut.m_leaves;
    if (leaves.size() > 4) continue;
    leaves.resize(4, nullptr);
    for (unsigned k : {0u, 1u, 3u})
      if (leaves[k] == required) std::swap(leaves[k], leaves[2]);
    std::vector<CDB_SGATE_OTERM*> collected;
    std::vector<CDB_SGATE_OTERM*> real;
    for (CDB_SGATE_OTERM* l : leaves)
      if (l) real.push_back(l);
    if (opt_cone_reaches_cut(r0, real, 7, &collected) && collected.size() > best_covered) {
      best_covered = collected.size();
      best = leaves;
    }
  }
  if (best_covered == 0) return;

  // The cone's table over the leaves present, spread onto the four LUT inputs.
  std::vector<CDB_SGATE_OTERM*> real;
  std::vector<unsigned> position;
  for (unsigned k = 0; k < 4; ++k)
    if (best[k]) {
      real.push_back(best[k]);
      position.push_back(k);
    }
  const SUTIL_01TBL compact = sutil_cone_01tbl(r0, real);
  SUTIL_01TBL table(4);
  for (unsigned m = 0; m < 16; ++m) {
    unsigned cm = 0;
    for (unsigned j = 0; j < position.size(); ++j)
      if (m & (1u << position[j])) cm |= 1u << j;
    table.set_minterm(m, compact.minterm(cm));
  }
  if (a->is_inverted()) table.inv();
  // A kept C reads its signal through its own inversion.
  if (c_reserved && cdb_is_connected(c) && c->is_inverted()) table.inv(2);
  cell->set_lut_mask(table.make_lutmask().get_value() & 0xffff);
  for (unsigned k = 0; k < 4; ++k) {
    if (k == 2 && c_reserved) continue;
    CDB_SGATE_ITERM* t = ports[k];
    t->disconnect_from_source(2);
    t->set_inverted(false);
    if (best[k]) best[k]->insert_fanout(t);
  }
}

// The register's inputs go onto the family's register cell, whose output takes the register's
// readers and output name.
void OPT_DFF_SIGNAL_CTX::wrap_dff_in_lcell_ff(CDB_SGATE_NODE* dff, CDB_SGATE_WYSIWYG* cell) {
  if (!is_a_dff_using_sld_sclr(dff)) internal_error("is_a_dff_using_sld_sclr (dff)", __LINE__);
  if (!cell || !cell->is_wysiwyg() || !(cell->is_lcell_ff() || cell->is_ff()))
    internal_error("wys->is_wysiwyg() && (wys->cast_to_wysiwyg()->is_lcell_ff() || wys->cast_to_wysiwyg()->is_ff())",
                   __LINE__);
  if (!m_netlist) internal_error("m_netlist", __LINE__);
  tie_unconnected_controls(dff);
  if (dff->get_instance_name()) cell->set_instance_name(dff->get_instance_name()->get_string());
  cell->copy_flags_from_other_ff(dff);
  auto copy = [&](unsigned input, unsigned port) {
    sutil_copy_fanin(dff->get_input_term(input), sutil_fetch_create_wys_iterm(cell, port));
  };
  copy(CDB_DFF_D, DB_IPORT_DATAIN);
  copy(CDB_DFF_CLK, DB_IPORT_CLK);
  copy(CDB_DFF_ENA, DB_IPORT_ENA);
  copy(CDB_DFF_SLOAD, DB_IPORT_SLOAD);
  copy(CDB_DFF_SCLR, DB_IPORT_SCLR);
  const bool q6 = sutil_is_q6_wys_dff(cell) && cell->is_lcell_ff();
  copy(CDB_DFF_ADATA, sutil_is_plm_wys_dff(cell) || !q6 ? DB_IPORT_ADATA : DB_IPORT_ADATA_Q6);
  copy(CDB_DFF_ACLR, DB_IPORT_ACLR);
  if (in_use(dff->get_input_term(CDB_DFF_PRESET))) internal_error("This DFF is using unsupported preset", __LINE__);
  if (!q6) {
    if (in_use(dff->get_input_term(CDB_DFF_ALOAD))) copy(CDB_DFF_ALOAD, DB_IPORT_ALOAD);
  } else if (in_use(dff->get_input_term(CDB_DFF_ALOAD)))
    internal_error("This DFF is using unsupported aload", __LINE__);
  CDB_SGATE_OTERM* out = sutil_fetch_create_wys_oterm(cell, DB_OPORT_REGOUT);
  CDB_SGATE_OTERM* q = dff->get_output_term(0);
  out->adopt_fanouts(q);
  out->swap_instance_name(q);
  m_netlist->add_node(cell, true);
}

// ---------------------------------------------------------------------------------------------
// Rarely used and late clock enables
// ---------------------------------------------------------------------------------------------

void OPT_DFF_SIGNAL_CTX::count_clock_enables() {
  m_enable_usage_map.clear();
  m_inverted_enable_usage_map.clear();
  int registers = 0, enabled = 0;
  for (auto it = m_netlist->begin_node_list(); it != m_netlist->end_node_list(); ++it) {
    if (!sutil_is_a_dff(*it)) continue;
    ++registers;
    const CDB_SGATE_ITERM* ena = (*it)->get_input_term(CDB_DFF_ENA);
    if (!is_driven(ena)) continue;
    ++enabled;
    ++(ena->is_inverted() ? m_inverted_enable_usage_map : m_enable_usage_map)[ena->get_source()];
  }
  opt_debug("there are %d enable sgate DFFs out of %d", enabled, registers);
  opt_debug("there are %u unique clock enables in the netlist",
            static_cast<unsigned>(m_enable_usage_map.size() + m_inverted_enable_usage_map.size()));
}

// Reads rtl_remove_unique_clock_enables, rtl_minimum_enable_usage, rtl_check_clock_enable_delay,
// rtl_unmap_deep_clock_enables and rtl_unmap_deep_clock_enable_delta. An enable signal that fewer
// registers than the minimum use (uninverted or inverted) turns back into a feedback MUX at every
// register that reads it; with the delay switches, so does an enable that arrives later than the
// data. Cost: two counts of the registers and one MUX per unmapped register.
void OPT_DFF_SIGNAL_CTX::process_unique_clock_enables(CDB_SGATE_NETLIST* netlist) {
  const bool removal = cfg_is_on("rtl_remove_unique_clock_enables", true);
  const int minimum = cfg_get_int_value("rtl_minimum_enable_usage", 2);
  const bool delay_check = cfg_is_on("rtl_check_clock_enable_delay", false);
  const bool unmap_deep = cfg_is_on("rtl_unmap_deep_clock_enables", false);
  const int delta = cfg_get_int_value("rtl_unmap_deep_clock_enable_delta", 0);
  m_netlist = netlist;
  count_clock_enables();
  if (!removal && !delay_check) return;
  if (delay_check) opt_debug("DELAY: max_delay = %d", make_unit_delay_expert());

  std::vector<CDB_SGATE_NODE*> regs;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if (sutil_is_a_dff(*it) && dff_may_take_clock_enable(*it, true)) regs.push_back(*it);
  int unmapped_for_delay = 0;
  for (CDB_SGATE_NODE* r : regs) {
    CDB_SGATE_OTERM* s = r->get_input_term(CDB_DFF_ENA) ? r->get_input_term(CDB_DFF_ENA)->get_source() : nullptr;
    if (!s || sutil_is_of_sgate_type(s->get_my_node(), CDB_SGATE_BOUNDARY_ENUM)) continue;
    bool unmapped = false;
    if (removal) {
      auto plain = m_enable_usage_map.find(s);
      if (plain != m_enable_usage_map.end() && plain->second < minimum) {
        unmap_clock_enable(r);
        unmapped = true;
      }
      auto inverted = m_inverted_enable_usage_map.find(s);
      if (inverted != m_inverted_enable_usage_map.end() && inverted->second < minimum) {
        unmap_clock_enable(r);
        unmapped = true;
      }
    }
    if (!m_delay_expert || unmapped) continue;
    const int ena_in = m_delay_expert->compute_fanin_delay(s, 300);
    const int ena_out = m_delay_expert->compute_fanout_delay(s, 300);
    int d_in = 0, d_out = 0;
    if (const CDB_SGATE_OTERM* d = r->get_input_term(CDB_DFF_D)->get_source()) {
      d_in = m_delay_expert->compute_fanin_delay(d, 300);
      d_out = m_delay_expert->compute_fanout_delay(d, 300);
    }
    opt_debug("DELAY: UID %s    d_in %d + %d    ce %d + %d", r->get_string_hpath().c_str(), d_in, d_out, ena_in,
              ena_out);
    if (unmap_deep && d_out == 0 && ena_out == 0 && delta + d_in < ena_in) {
      unmap_clock_enable(r);
      ++unmapped_for_delay;
    }
  }
  count_clock_enables();
  if (m_delay_expert) opt_debug("DELAY: unmapped %d ces for delay", unmapped_for_delay);
}
