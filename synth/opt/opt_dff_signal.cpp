// The register control-signal context, its classification of registers and the driver of the
// step infer_dff_signals; the register predicates the control-signal passes share.
#include "opt_dff_signal.h"

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "sutil_carry.h"
#include "sutil_delay_expert.h"
#include "sutil_dff_signal.h"
#include "sutil_netlist.h"
#include "sutil_plm.h"

namespace {

// Families whose registers take an asynchronous clear in place of an asynchronous load of 0, and
// those that do unless opt_dont_convert_aload_gnd_to_clear says otherwise.
constexpr unsigned k_aload_to_clear_families[] = {51, 14, 48, 8, 41, 50, 42, 31, 32};
constexpr unsigned k_aload_to_clear_unless_ini_families[] = {56, 15, 6, 30};

bool family_in(unsigned family, const unsigned* first, const unsigned* last) {
  for (const unsigned* f = first; f != last; ++f)
    if (*f == family) return true;
  return false;
}

bool aload_conversion_is_on(unsigned family) {
  if (family_in(family, std::begin(k_aload_to_clear_families), std::end(k_aload_to_clear_families))) return true;
  if (family_in(family, std::begin(k_aload_to_clear_unless_ini_families),
                std::end(k_aload_to_clear_unless_ini_families)))
    return !cfg_is_on("opt_dont_convert_aload_gnd_to_clear", false);
  return false;
}

// In use: present, connected and not tied to GND (a clear, preset, load or synchronous control).
bool control_in_use(const CDB_SGATE_ITERM* t) { return t && cdb_is_connected(t) && !t->is_gnd(); }
// Driven: connected to a driving output terminal (not tied to a constant).
bool is_driven(const CDB_SGATE_ITERM* t) { return t && cdb_is_connected(t) && t->get_source() != nullptr; }

bool user_clock_enable_in_use(const CDB_SGATE_ITERM* ena) { return ena && cdb_is_connected(ena) && !ena->is_vcc(); }

const HDB_BOOL_OPTION* bool_option(const HDB_INSTANCE_NAME* name, int number) {
  return HDB_BOOL_OPTION::get_bool_option(name, number);
}

bool is_register(const CDB_SGATE_NODE* n) { return n && n->get_sgate_type() == CDB_SGATE_DFF_ENUM; }

// A plain buffer passes its input through: the I/O-register test looks through it.
bool is_plain_buffer(const CDB_SGATE_NODE* n) {
  return n && n->get_sgate_type() == CDB_SGATE_BUFFER_ENUM &&
         const_cast<CDB_SGATE_NODE*>(n)->cast_to_buffer()->get_buffer_type() == CDB_BUFFER_PLAIN &&
         n->get_input_count() == 1 && n->get_output_count() == 1;
}

const CDB_SGATE_NODE* source_through_buffers(const CDB_SGATE_ITERM* t) {
  for (unsigned depth = 0; t && t->get_source() && depth < 64; ++depth) {
    const CDB_SGATE_NODE* n = t->get_source()->get_my_node();
    if (!is_plain_buffer(n)) return n;
    t = n->get_input_term(0);
  }
  return nullptr;
}

// Every reader of the output terminal, through plain buffers, is an output pin; false when there
// is no reader at all.
bool reaches_only_output_pins(const CDB_SGATE_OTERM* q, unsigned depth) {
  if (!q || !q->has_fanout() || depth > 64) return false;
  for (CDB_SGATE_ITERM* f : q->fanouts()) {
    CDB_SGATE_NODE* n = f->get_my_node();
    if (is_plain_buffer(n)) {
      if (!reaches_only_output_pins(n->get_output_term(0), depth + 1)) return false;
      continue;
    }
    CDB_SGATE_IO* io = n ? n->cast_to_io() : nullptr;
    if (!io || io->get_io_type() == CDB_IO_INPUT) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The context
// ---------------------------------------------------------------------------------------------

OPT_DFF_SIGNAL_CTX::OPT_DFF_SIGNAL_CTX() : OPT_DFF_SIGNAL_CTX(nullptr) {}

// opt_dff_signal_verbose switches the detail lines on; opt_dff_signal_gc_ratio gives the growth
// that triggers a garbage collection of the BDD extraction (absent or 0: 2.0).
OPT_DFF_SIGNAL_CTX::OPT_DFF_SIGNAL_CTX(CMP_FACADE* facade) : m_facade(facade) {
  m_verbose = cfg_is_on("opt_dff_signal_verbose", false);
  m_gc_ratio = std::atof(cfg_get_value("opt_dff_signal_gc_ratio"));
  if (m_gc_ratio == 0.0) m_gc_ratio = 2.0;
}

OPT_DFF_SIGNAL_CTX::~OPT_DFF_SIGNAL_CTX() {
  // The handles go back to the manager before it goes.
  m_bdd_old_d_vec.clear();
  m_bdd_ena_vec.clear();
  m_bdd_new_d_vec.clear();
  m_bdd_table_vec.clear();
  delete m_bdd_mgr;
  delete m_delay_expert;
}

// The BDD extraction and the removal of late enables both compare arrival times in unit delays:
// every gate counts 2, and the marks 0x10-0x80 are the expert's own.
int OPT_DFF_SIGNAL_CTX::make_unit_delay_expert() {
  delete m_delay_expert;
  // The model is owned by the expert.
  auto* model = new SUTIL_DELAY_MODEL_BVA(sutil_get_fanin_delay, false);
  m_delay_expert = new SUTIL_DELAY_EXPERT(sutil_set_fanin_delay, sutil_set_fanout_delay, sutil_get_fanin_delay,
                                          sutil_get_fanout_delay, 0x10, 0x20, 0x40, 0x80, model, 2);
  m_delay_expert->set_netlist(m_netlist);
  return m_delay_expert->compute_all_delays(true);
}

// ---------------------------------------------------------------------------------------------
// Classification
// ---------------------------------------------------------------------------------------------

bool OPT_DFF_SIGNAL_CTX::dff_allows_clock_enable(CDB_SGATE_NODE* dff, OPT_DFF_ENABLE_COUNTS* counts,
                                                 bool high_speed_check) {
  const HDB_INSTANCE_NAME* name = dff->get_instance_name();
  const bool named = name != nullptr;
  HDB_INSTANCE_NAME hierarchy_name(m_hierarchy ? m_hierarchy->get_instance_name() : std::string());
  if (!named && m_hierarchy) name = &hierarchy_name;
  const CDB_SGATE_DFF* reg = dff->cast_to_dff();
  if (reg && (reg->m_control & CDB_SGATE_DFF::CTRL_USER_CE) && !opt_load_options().m_rtl_ignore_user_ce) {
    ++counts->m_user_ce;
    return false;
  }
  if (is_a_dff_using_sld_sclr(dff)) {
    ++counts->m_sld_sclr;
    return false;
  }
  if (const HDB_BOOL_OPTION* allow = bool_option(name, HDB_OPTION_ALLOW_CLOCK_ENABLE); allow && !allow->get_value()) {
    ++counts->m_setting_off;
    return false;
  }
  if (named && opt_dff_is_io_register_or_has_sync_sec_disallowed(dff)) {
    ++counts->m_io_reg;
    return false;
  }
  if (named && high_speed_check && sutil_dff_is_critical(m_netlist, dff, &m_critical_reg_names, nullptr)) {
    ++counts->m_high_speed;
    return false;
  }
  ++counts->m_allowed;
  return true;
}

bool OPT_DFF_SIGNAL_CTX::dff_may_take_clock_enable(CDB_SGATE_NODE* dff, bool high_speed_check) {
  const CDB_SGATE_DFF* reg = dff->cast_to_dff();
  if (reg && (reg->m_control & CDB_SGATE_DFF::CTRL_USER_CE) && !opt_load_options().m_rtl_ignore_user_ce) return false;
  if (is_a_dff_using_sld_sclr(dff)) return false;
  if (opt_dff_enable_source_is_kept(dff)) return false;
  if (!dff->get_instance_name()) return true;
  if (high_speed_check && sutil_dff_is_critical(m_netlist, dff, &m_critical_reg_names, nullptr)) return false;
  return !opt_dff_is_io_register_or_has_sync_sec_disallowed(dff);
}

// ---------------------------------------------------------------------------------------------
// The driver
// ---------------------------------------------------------------------------------------------

// Reads rtl_use_bdd_clock_enables, rtl_use_new_then_old_clock_enable (both on by default, off
// with no_bdd_ce), rtl_max_bdd_ena_search_depth, rtl_ce_dont_check_critical_registers and
// opt_dont_convert_aload_gnd_to_clear. Every register the classification allows goes through the
// structural patterns, the asynchronous-control rewrites and the clock removal; the gates they
// leave without fanout go to the sweep at the end. Cost: a few gates per register at most.
void OPT_DFF_SIGNAL_CTX::infer_dff_signals(BASEX_ELABORATE_INFO* elab_info, CDB_SGATE_NETLIST* netlist,
                                           CDB_SGATE_HIERARCHY* hierarchy, unsigned family, bool ce_only,
                                           bool unmap, bool no_bdd_ce) {
  bool use_bdd = cfg_is_on("rtl_use_bdd_clock_enables", true);
  bool new_then_old = cfg_is_on("rtl_use_new_then_old_clock_enable", true);
  bool high_speed_check = !ce_only;
  if (no_bdd_ce) {
    use_bdd = new_then_old = false;
    high_speed_check = false;
  }
  m_max_search_depth = cfg_get_int_value("rtl_max_bdd_ena_search_depth", 16);
  m_elab_info = elab_info;
  m_hierarchy = hierarchy;
  m_netlist = netlist;
  netlist->prepare_for_use();
  netlist->sweep();
  netlist->garbage_collect(false);

  if (!ce_only && !cfg_is_on("rtl_ce_dont_check_critical_registers", false)) {
    if (!m_critical_reg_names.empty())
      MSG_INTERNAL_ERROR::report("this->m_critical_reg_names.empty()", "OPT", __FILE__, __LINE__);
    if (!m_facade) MSG_INTERNAL_ERROR::report("m_facade!=0", "OPT", __FILE__, __LINE__);
    sutil_find_critical_register_names_for_enable(m_facade, netlist, &m_critical_reg_names, unmap && !no_bdd_ce);
  }
  if (high_speed_check) sutil_compute_high_speed_regs(m_facade, hierarchy, netlist);

  if (!ce_only && use_bdd) {
    if (unmap) unmap_clock_enables(high_speed_check);
    if (create_bdd_clock_enables(family, high_speed_check)) {
      netlist->prepare_for_use();
      netlist->sweep();
    }
  }

  const bool convert_aload = aload_conversion_is_on(family);
  // The registers as they stand: the rewrites add gates, never registers.
  std::vector<CDB_SGATE_NODE*> registers;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if (is_register(*it)) registers.push_back(*it);

  OPT_DFF_ENABLE_COUNTS counts;
  unsigned conversions = 0;
  for (CDB_SGATE_NODE* r : registers) {
    if (!dff_allows_clock_enable(r, &counts, high_speed_check)) continue;
    if (new_then_old || !use_bdd || ce_only) find_structural_enables(r, ce_only);
    if (!ce_only) {
      if (!control_in_use(r->get_input_term(CDB_DFF_ALOAD))) make_aload_from_clear_preset(r);
      CDB_SGATE_ITERM* aload = r->get_input_term(CDB_DFF_ALOAD);
      CDB_SGATE_ITERM* adata = r->get_input_term(CDB_DFF_ADATA);
      const bool clear_free = !control_in_use(r->get_input_term(CDB_DFF_ACLR));
      const bool preset_free = !control_in_use(r->get_input_term(CDB_DFF_PRESET));
      if (convert_aload && is_driven(aload) && adata && cdb_is_connected(adata) && adata->is_gnd() && clear_free &&
          preset_free) {
        CDB_SGATE_ITERM* clear = r->get_input_term(CDB_DFF_ACLR);
        if (!clear) {
          clear = new CDB_SGATE_ITERM(r);
          r->set_input_term(clear, CDB_DFF_ACLR);
          clear->set_gnd();
        }
        sutil_copy_fanin(aload, clear);
        adata->set_vcc();
        aload->set_gnd();
        ++conversions;
      }
      if (is_driven(r->get_input_term(CDB_DFF_ALOAD)) && is_driven(r->get_input_term(CDB_DFF_ADATA)) &&
          !control_in_use(r->get_input_term(CDB_DFF_ACLR)) && !control_in_use(r->get_input_term(CDB_DFF_PRESET)))
        extract_clear_from_aload(r);
      if (is_driven(r->get_input_term(CDB_DFF_ALOAD)) && is_driven(r->get_input_term(CDB_DFF_ADATA)) &&
          !control_in_use(r->get_input_term(CDB_DFF_PRESET)))
        extract_preset_from_aload(r);
    }
    opt_drop_clock_from_enable(r);
  }

  if (!ce_only)
    opt_debug("Clock enable allowed stats: allowed: %d, disallowed: %d for user ce, %d for sld-sclr, %d for io reg, "
              "%d for setting off, %d for high-speed",
              static_cast<int>(counts.m_allowed), static_cast<int>(counts.m_user_ce),
              static_cast<int>(counts.m_sld_sclr), static_cast<int>(counts.m_io_reg),
              static_cast<int>(counts.m_setting_off), static_cast<int>(counts.m_high_speed));
  netlist->prepare_for_use();
  netlist->sweep();
  m_critical_reg_names.clear();
  if (conversions) opt_debug("        Converted %d aload gnd to aclr", static_cast<int>(conversions));
}

// ---------------------------------------------------------------------------------------------
// Register predicates
// ---------------------------------------------------------------------------------------------

bool opt_dff_enable_source_is_kept(const CDB_SGATE_NODE* dff) {
  const CDB_SGATE_ITERM* ena = dff ? dff->get_input_term(CDB_DFF_ENA) : nullptr;
  if (!ena || !cdb_is_connected(ena) || !ena->get_source()) return false;
  const CDB_SGATE_NODE* driver = ena->get_source()->get_my_node();
  const HDB_BOOL_OPTION* keep = driver ? bool_option(driver->get_instance_name(), HDB_OPTION_KEEP_ENABLE_SOURCE) : nullptr;
  return keep && keep->get_value();
}

bool is_a_dff_using_sld_sclr(const CDB_SGATE_NODE* node) {
  if (!is_register(node)) return false;
  return control_in_use(node->get_input_term(CDB_DFF_SCLR)) || control_in_use(node->get_input_term(CDB_DFF_SLOAD));
}

bool opt_dff_uses_sld(const CDB_SGATE_NODE* node) {
  if (!is_register(node)) MSG_INTERNAL_ERROR::report("sutil_is_a_dff (sgate)", "OPT", __FILE__, __LINE__);
  return control_in_use(node->get_input_term(CDB_DFF_SLOAD));
}

bool opt_dff_uses_sclr(const CDB_SGATE_NODE* node) {
  if (!is_register(node)) MSG_INTERNAL_ERROR::report("sutil_is_a_dff (sgate)", "OPT", __FILE__, __LINE__);
  return control_in_use(node->get_input_term(CDB_DFF_SCLR));
}

bool opt_dff_is_io_register(const CDB_SGATE_NODE* reg) {
  if (!is_register(reg)) return false;
  const CDB_SGATE_NODE* from = source_through_buffers(reg->get_input_term(CDB_DFF_D));
  if (const CDB_SGATE_IO* io = from ? const_cast<CDB_SGATE_NODE*>(from)->cast_to_io() : nullptr;
      io && io->get_io_type() != CDB_IO_OUTPUT)
    return true;
  return reaches_only_output_pins(reg->get_output_term(0), 0);
}

// Marks the registers whose clock enable came from the design, so that clock-enable inference
// leaves them alone (unless rtl_ignore_user_ce was on at load).
void opt_mark_dffs_with_used_clock_enable(CDB_SGATE_NETLIST* netlist) {
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_DFF* reg = is_register(*it) ? (*it)->cast_to_dff() : nullptr;
    if (reg && user_clock_enable_in_use(reg->get_input_term(CDB_DFF_ENA)))
      reg->m_control |= CDB_SGATE_DFF::CTRL_USER_CE;
  }
}

void opt_mark_user_clock_enables(CDB_SGATE_NETLIST* netlist) { opt_mark_dffs_with_used_clock_enable(netlist); }
