// Steps that run whole scripts beside the netlist: the register masher, the full-subnet script,
// and the inference report of a run.
#include <strings.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "msg_service.h"
#include "opt_counter.h"
#include "opt_dff_signal.h"
#include "opt_dsp.h"
#include "opt_mac.h"
#include "opt_msgs.h"
#include "opt_mux.h"
#include "opt_operator.h"
#include "opt_other_subnet.h"
#include "opt_rtl_script.h"
#include "rtl_dump.h"
#include "sutil_inferencers.h"
#include "sutil_masher.h"
#include "sutil_subnet.h"
#include "tst_regtest.h"

namespace {

// A netlist of exactly 300000 gates is still processed; the skip test uses a strict comparison.
constexpr int k_masher_size_limit = 300000;
constexpr uint32_t k_clone_copied_flag = 1u << 22;

// The register attribute bits that follow a register into the duplicate that replaces it.
void copy_register_attributes(const CDB_SGATE_NODE* from, CDB_SGATE_NODE* to) {
  // The mask is picked by the type of the source register: bits 0 to 2 for a DFF, bits 1 to 3 for
  // any other type.
  const uint8_t mask = from->get_sgate_type() == CDB_SGATE_DFF_ENUM ? 0x07 : 0x0E;
  // Only the masked bits are replaced and the rest of the target byte stays. With a DFF source of
  // 0xFF and a target of 0xF0 the result is 0xF7; with a source of another type it is 0xFE.
  to->m_attr[0] = static_cast<uint8_t>((to->m_attr[0] & ~mask) | (from->m_attr[0] & mask));
}

}  // namespace

// The register masher: a clean-up script runs on a copy of the netlist with an observer on every
// register, and only what happened to the registers (stuck at a constant, merged into a
// duplicate) is applied to the netlist. The watched registers lose their fanouts and go at the next
// sweep. Reads rtl_masher_verbose, rtl_faster_masher and rtl_masher_dont_check_size. Costs one copy
// of the netlist and one script run on it.
bool opt_register_masher(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, BASEX_ELABORATE_INFO* elab_info,
                         CMP_FACADE* facade, bool fast) {
  const bool verbose = opt_load_options().m_rtl_verbose || cfg_is_on("rtl_masher_verbose", false);
  // The switch can only force fast mode on; when it is off, the caller's choice stands.
  if (cfg_is_on("rtl_faster_masher", false)) fast = true;
  const int gates = static_cast<int>(netlist->get_gate_count());
  if (!cfg_is_on("rtl_masher_dont_check_size", false) && gates > k_masher_size_limit) {
    opt_debug("Skipping register masher because design has %d gates (threshold is %d)", gates, k_masher_size_limit);
    return false;
  }
  opt_debug("Register masher is in %s mode", fast ? "fast" : "slow");
  netlist->prepare_for_use();
  netlist->sweep();
  // The observers go into the real netlist before it is cloned, so that each one has a counterpart
  // in the copy. Comparing the two inputs of such a pair afterwards shows what the script did to
  // the watched register.
  std::vector<CDB_SGATE_NODE*> observers = rtl_add_register_observers(netlist);
  int stuck = 0, duplicates = 0;
  if (observers.empty()) {
    opt_debug("Skip register mashing because no observers have been inserted");
  } else {
    opt_debug("Inserted %d register observers", static_cast<int>(observers.size()));
    CDB_SGATE_NETLIST* clone = netlist->clone(0, true, true);
    clone->m_is_temporary = true;
    const RTL_SCRIPT_TABLE& table = rtl_script_table(fast ? RTL_TABLE_MASHER_FAST : RTL_TABLE_MASHER_SLOW);
    {
      // The inner block ends the script object's life before the clone is examined and, further
      // down, deleted.
      RTL_SCRIPT script;
      (void)script.process_script(clone, hierarchy, elab_info, facade, SCRIPT_FROM_ARRAY, table.m_rows,
                                  table.m_num_rows, nullptr, nullptr);
    }
    // Leads from a node of the real netlist to its copy. Nodes the script created itself have no
    // source node and stay out of the map.
    std::unordered_map<const CDB_SGATE_NODE*, CDB_SGATE_NODE*> copy_of;
    for (CDB_SGATE_NODE* n : clone->get_nodes())
      if (n->m_source_node) copy_of[n->m_source_node] = n;

    for (CDB_SGATE_NODE* obs : observers) {
      auto it = copy_of.find(obs);
      // An observer whose copy is gone gives no evidence, so its register is left as it is.
      if (it == copy_of.end()) continue;
      CDB_SGATE_ITERM* orig_iterm = obs->get_input_term(0);
      CDB_SGATE_ITERM* clone_iterm = it->second->get_input_term(0);
      // The real netlist has not been touched by the script, so its observer must still read a
      // register directly; this check and the next one hold that rule before any fanout is moved.
      if (orig_iterm->is_vcc_or_gnd())
        MSG_INTERNAL_ERROR::report("!orig_iterm->is_vcc_or_gnd()", "OPT", __FILE__, __LINE__);
      CDB_SGATE_NODE* sgate = orig_iterm->get_source() ? orig_iterm->get_source()->get_my_node() : nullptr;
      if (!rtl_is_ff_for_masher(sgate))
        MSG_INTERNAL_ERROR::report("rtl_is_ff_for_masher(sgate)", "OPT", __FILE__, __LINE__);
      // This is the output pin that loses its fanouts in both outcomes below.
      CDB_SGATE_OTERM* watched_q = orig_iterm->get_source();

      // The constant case comes first because a constant input has no driving register for the
      // duplicate test to look at.
      if (clone_iterm->is_vcc_or_gnd()) {
        if (verbose) {
          opt_debug("Looking at what happened to reg %s %s", sgate->get_type_name(), sgate->get_string_hpath().c_str());
          opt_debug("  copy back stuck value");
        }
        // The observer reads the constant through its own inversion; the register's fanouts see it
        // through theirs.
        watched_q->set_all_fanouts_constant(clone_iterm->is_vcc() != orig_iterm->is_inverted());
        ++stuck;
        continue;
      }
      CDB_SGATE_NODE* r = clone_iterm->get_source() ? clone_iterm->get_source()->get_my_node() : nullptr;
      // When the copy is now driven by something other than a register, or by a register the
      // script created, there is no register in the real netlist that could take over, so nothing
      // is applied.
      if (!rtl_is_ff_for_masher(r) || !r->m_source_node) continue;
      CDB_SGATE_NODE* d = r->m_source_node;
      // The flag bit must agree between the surviving copy and its original; a pair that differs
      // in it is not used as a replacement.
      if ((r->m_node_flags & k_clone_copied_flag) != (d->m_node_flags & k_clone_copied_flag)) continue;
      // The copy still reads the watched register's own counterpart, so it was neither merged nor
      // replaced.
      if (d == sgate) continue;
      if (!rtl_is_ff_for_masher(d)) MSG_INTERNAL_ERROR::report("rtl_is_ff_for_masher (sgate)", "OPT", __FILE__, __LINE__);
      if (verbose) {
        opt_debug("Looking at what happened to reg %s %s", sgate->get_type_name(), sgate->get_string_hpath().c_str());
        opt_debug("  adopted by duplicate %s %s", d->get_type_name(), d->get_string_hpath().c_str());
      }
      // The attributes are taken from the clone's register, which holds their state after the
      // script, and written to the same register in the real netlist.
      copy_register_attributes(r, d);
      // The fanouts are adopted with inversion exactly when one of the two observer pins is
      // inverted and the other is not. For example, a register merged into its complement may be
      // read inverted in the clone and plainly in the original, which passes true; two inverted
      // pins cancel out and pass false.
      rtl_register_q(d)->adopt_fanouts(watched_q, clone_iterm->is_inverted() != orig_iterm->is_inverted());
      ++duplicates;
    }
    // Observers and clone are released only after the loop, since it reads pins of both up to its
    // last turn. The copies of the observers go with the clone.
    rtl_rm_register_observers(netlist, observers);
    delete clone;
  }
  opt_debug("Register masher stuck %d registers to constants and removed %d duplicate registers", stuck, duplicates);
  // True means that at least one register was applied as stuck or duplicate; gates removed by the
  // sweep above are not counted.
  return stuck + duplicates > 0;
}

// The full-subnet script: a whole nested script (the standard one under
// opt_rtl_run_full_subnet_script, else the fast one) on a sub-netlist of the gates that are not
// WYSIWYG cells, stitched back in place. Reads rtl_mega_dump.
void opt_run_full_subnet_script(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy,
                                BASEX_ELABORATE_INFO* elab_info, CMP_FACADE* facade) {
  // The switch selects between two script kinds, so the nested run further down needs no row table
  // and passes null and 0 for it.
  const bool standard = cfg_is_on("opt_rtl_run_full_subnet_script", false);
  const bool mega_dump = cfg_is_on("rtl_mega_dump", false);
  netlist->prepare_for_use();
  netlist->sweep();
  std::vector<CDB_SGATE_NODE*> gates = opt_get_interesting_non_wys_gates(netlist);
  // With nothing to extract the function ends here, before any subnet is built, but the sweep
  // above has already taken effect.
  if (gates.empty()) return;
  // The compatible-register data is built on the whole netlist first, because it is cloned into
  // the subnet once that exists.
  sutil_ssc_build_comp_reg_info(facade, hierarchy, netlist, false);
  OPT_OTHER_SUBNET subnet(netlist, facade);
  subnet.create_subnetlist(&gates);
  if (mega_dump) rtl_dump_sgate_netlist(hierarchy, netlist, "original_netlist_after_subnet_creation");
  // This has to come after the subnet is created and before its script runs, so that the nested
  // steps find the register data in place.
  CDB_SGATE_COMPATIBLE_REGISTERS::clone(netlist, subnet.m_subnet);
  subnet.run_script(hierarchy, standard ? SCRIPT_STANDARD : SCRIPT_FAST, nullptr, 0, elab_info);
  if (mega_dump) rtl_dump_sgate_netlist(hierarchy, netlist, "original_netlist_before_stitch_back");
  subnet.stitch_back(false, false);
}

// The inference report: the counts of what the run inferred, the regression-test record, and
// message 19000 with the inferencers' messages under it when they left any.
void RTL_SCRIPT::inference_report(bool full) {
  // A pass that has no object in this run counts as 0, here and in the lines below, so the report
  // needs no record of which steps were run.
  const int muxes = m_mux_xform ? static_cast<int>(m_mux_xform->m_num_merged_21mux_inputs) : 0;
  const int enables = m_dff_signal_ctx ? static_cast<int>(m_dff_signal_ctx->m_enable_count) : 0;
  const int aloads = m_dff_signal_ctx ? static_cast<int>(m_dff_signal_ctx->m_aload_count) : 0;
  const int aload_clears = m_dff_signal_ctx ? static_cast<int>(m_dff_signal_ctx->m_aload_clear_count) : 0;
  const int aload_presets = m_dff_signal_ctx ? static_cast<int>(m_dff_signal_ctx->m_aload_preset_count) : 0;
  const int addsubs = m_operator ? static_cast<int>(m_operator->m_num_addsubs) : 0;
  const int counters = m_counter_inferencer ? static_cast<int>(m_counter_inferencer->m_num_counters) : 0;
  const int rtl_rams = m_ram_inferencer ? static_cast<int>(m_ram_inferencer->get_rtl_ram_block_count()) : 0;
  const int vrfx_rams = m_ram_inferencer ? static_cast<int>(m_ram_inferencer->get_vrfx_ram_block_count()) : 0;
  const int roms = m_rom_inferencer ? static_cast<int>(m_rom_inferencer->get_rom_block_count()) : 0;
  const int shift_regs = m_shift_reg_inferencer ? static_cast<int>(m_shift_reg_inferencer->get_shift_reg_count()) : 0;
  int mult_accums = 0, mult_adds = 0;
  // Only one of the two inferencers is read, chosen by the switch and not by which one exists.
  // With the switch on and no MAC inferencer, both counts stay 0 even if the DSP inferencer found
  // blocks.
  if (cfg_is_on("opt_use_old_infer_dsp", false)) {
    if (m_mac_inferencer) {
      mult_accums = static_cast<int>(m_mac_inferencer->m_num_mult_accums);
      mult_adds = static_cast<int>(m_mac_inferencer->m_num_mult_adds);
    }
  } else if (m_dsp_inferencer) {
    mult_accums = static_cast<int>(m_dsp_inferencer->m_num_mult_accums);
    mult_adds = static_cast<int>(m_dsp_inferencer->m_num_mult_adds);
  }

  // The full report prints zero counts too; the short one prints clock enables and rtl rams only
  // when there are some.
  if (full) {
    opt_debug("combined %d 2:1 mux inputs", muxes);
    opt_debug("found %d clock enables", enables);
    opt_debug("found %d asynchronous loads", aloads);
    opt_debug("found %d clears on the asynchronous load", aload_clears);
    opt_debug("found %d presets on the asynchronous load", aload_presets);
    opt_debug("found %d adder/subtractors", addsubs);
    opt_debug("found %d counters", counters);
    opt_debug("found %d rtl ram blocks", rtl_rams);
    opt_debug("found %d vrfx ram blocks", vrfx_rams);
    opt_debug("found %d rom blocks", roms);
    opt_debug("found %d multiplier/accumulator blocks", mult_accums);
    opt_debug("found %d multiplier/adder blocks", mult_adds);
    opt_debug("found %d shift registers", shift_regs);
  } else {
    if (enables > 0) opt_debug("found %d clock enables", enables);
    if (rtl_rams > 0) opt_debug("found %d rtl ram blocks", rtl_rams);
  }

  static const char k_section[] = "General Section";
  static const char k_key[] = "RTL_INFER_COUNTS";
  // The same key serves as request and answer: the value ON, in any case, asks for the counts, and
  // the text written below takes its place.
  if (tst_is_regtest_mode() && strcasecmp(tst_get_value(k_section, k_key).c_str(), "ON") == 0) {
    // The twelve counts with their labels fit even if every number takes the full width of an int.
    char text[512];
    if (full)
      std::snprintf(text, sizeof text,
                    "%d 2:1 mux inputs, %d clock enables, %d asynchronous loads, %d clears on asynchronous load, %d "
                    "presets on asynchronous load, %d adder/subtractors, %d counters, %d ram blocks, %d rom blocks, "
                    "%d multiplier/accumulator blocks, %d multiplier/adder blocks, %d shift registers",
                    muxes, enables, aloads, aload_clears, aload_presets, addsubs, counters, rtl_rams + vrfx_rams, roms,
                    mult_accums, mult_adds, shift_regs);
    else
      std::snprintf(text, sizeof text, "%d clock enables, %d ram blocks", enables, rtl_rams);
    tst_set_value(k_section, k_key, text);
  }

  if (m_inference_msgs && !m_inference_msgs->empty()) {
    // The total covers inferred blocks only; mux inputs, clock enables, asynchronous loads and
    // adders are left out. With 2 counters, 1 rtl ram and 3 shift registers the full report gives
    // 6 and the short one, which ignores counters, gives 4.
    const int total = full ? counters + rtl_rams + shift_regs + roms + vrfx_rams + mult_adds + mult_accums
                           : shift_regs + rtl_rams;
    MSG_POST* summary = opt_msg_inferencing_summary(static_cast<uint32_t>(total));
    for (MSG_POST* m : *m_inference_msgs) summary->add_msg(m);
    // Emptying the list keeps a later report of the same run from attaching these messages again.
    m_inference_msgs->clear();
    summary->post();
    delete summary;
  }
}
