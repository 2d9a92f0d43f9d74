// The ODC engine's lifetime, its pass driver and its region of interest.
#include "opt_rtl_odc.h"

#include <cstdlib>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_xor.h"
#include "rtl_dump.h"
#include "sutil_arith.h"
#include "sutil_ops.h"
#include "sutil_timing.h"

// Drives don't-care rewriting over a netlist and keeps the marks that outline the neighbourhood of
// a gate. The driver repairs and collapses XORs first, then hands gates to process_gate in
// repeated passes, sweeping and resetting marks after a pass that changed something. The region
// methods walk fan-in or fanout, mark what they reach and return true when they meet a terminal
// that is already marked. Marks stay set until one of the two clearing methods runs. Destruction
// empties the cone cache but leaves the aux words of the terminals as they are.
RTL_ODC::~RTL_ODC() {
  m_buddies.clear();
  m_buddy_check.clear();
  clear_cone_cache();
  m_marked_oterms.clear();
}

// One ODC optimisation of the netlist: MUX-to-XOR repair and XOR collapse, then up to
// m_max_passes passes of per-gate rewriting in alternating directions, each followed by a sweep
// and a local ODC sweep when it changed something. Another pass follows only while a pass makes
// at least m_min_mods_per_pass modifications; a pass stops its walk at m_mod_cap. Ini switches:
// rtl_odc_no_pass_cap, rtl_mega_dump, opt_odc_dump_cache_stats, rtl_no_xor_mux_fix,
// rtl_odc_ignore_synth_critical_clock, opt_odc_dont_use_cache, opt_odc_cache_max_cone_size,
// opt_odc_cache_max_cone_depth, opt_odc_dont_clear_cache_after_each_pass, rtl_odc_verbose,
// rtl_odc_spread, opt_handle_crc, opt_handle_crc_debug_stop.
bool RTL_ODC::run(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, bool hier_mode_flag) {
  const unsigned start_sgates = netlist->get_number_of_sgates();
  const bool no_pass_cap = cfg_is_on("rtl_odc_no_pass_cap");
  const bool mega_dump = cfg_is_on("rtl_mega_dump");
  const bool dump_cache_stats = cfg_is_on("opt_odc_dump_cache_stats");
  std::set<CDB_SGATE_OTERM*> critical;
  const bool no_xor_mux_fix = cfg_is_on("rtl_no_xor_mux_fix");
  const bool ignore_critical_clock = cfg_is_on("rtl_odc_ignore_synth_critical_clock");
  m_use_cone_cache = !cfg_is_on("opt_odc_dont_use_cache");
  bool restart_cache = false;
  if (m_use_cone_cache) {
    opt_debug_level(3, "Cone cache usage is ON");
    // An empty value keeps the limit the object already has, while text that is not a number
    // becomes 0 through atoi. A limit set here stays in the object for later runs.
    const char* size = cfg_get_value("opt_odc_cache_max_cone_size");
    if (size[0] != '\0') m_cache_max_cone_size = std::atoi(size);
    const char* depth = cfg_get_value("opt_odc_cache_max_cone_depth");
    if (depth[0] != '\0') m_cache_max_cone_depth = std::atoi(depth);
    opt_debug_level(3, "Max cone size in cache  = %d", m_cache_max_cone_size);
    opt_debug_level(3, "Max cone depth in cache = %d", m_cache_max_cone_depth);
    restart_cache = !cfg_is_on("opt_odc_dont_clear_cache_after_each_pass");
    if (restart_cache) opt_debug_level(3, "Restart cache after each pass");
  }
  if (cfg_is_on("rtl_odc_verbose")) m_verbose = true;
  if (mega_dump) rtl_dump_sgate_netlist(hierarchy, netlist, "pre_odc");
  if (cfg_is_on("rtl_odc_spread")) opt_odc_spread(netlist);
  opt_duplicate_big_mux_feeders(netlist);
  netlist->prepare_for_use();
  netlist->sweep();
  if (mega_dump) {
    opt_debug("Dumping to odc_cleaned");
    rtl_dump_sgate_netlist(hierarchy, netlist, "odc_cleaned");
  }
  netlist->prepare_for_use();
  // mark_interesting asserts that the aux word is 0, so values left there by earlier steps must go
  // before a region is collected.
  clear_all_marks(netlist);
  m_num_mods = 0;
  if (!no_xor_mux_fix) {
    opt_replace_muxes_acting_as_xors(netlist);
    if (mega_dump) rtl_dump_sgate_netlist(hierarchy, netlist, "post_xor_mux");
  }
  if (cfg_is_on("opt_handle_crc")) opt_widen_and_factor_xors(netlist);
  if (!hier_mode_flag && !ignore_critical_clock) {
    // The facade is needed only to fill the critical set, so an engine built without one stops
    // here unless hierarchical mode or the ignore switch is on. In those cases the collapse
    // receives an empty set.
    OPT_ASSERT(m_cmp_facade != 0);
    sutil_find_critical_oterms_for_crit_clock_assignment(m_cmp_facade, netlist, &critical, false);
  }
  bool changed = false;
  for (int i = 0; i < m_max_passes; ++i) {
    if (collapse_gates_through_fanout(netlist, hier_mode_flag, &critical) == 0) break;
    changed = true;
    netlist->prepare_for_use();
    netlist->sweep();
  }
  if (mega_dump) rtl_dump_sgate_netlist(hierarchy, netlist, "post_col_odc");
  if (cfg_is_on("opt_handle_crc_debug_stop")) {
    // A developer's stop after the collapse: the run ends here with what it changed so far.
    opt_debug("RTL ODC stopped after the XOR collapse on opt_handle_crc_debug_stop");
    return changed;
  }
  clear_all_marks(netlist);
  // Without the pass cap the counter stays put; the hard cap still bounds the passes then.
  const int hard_cap = 100 * m_max_passes;
  // With the cap, ten passes take the counter from 10 to 0 and the test at the loop top ends the
  // run. Without it, the limit is 1000 passes.
  int counter = m_max_passes;
  int passes_run = 0;
  bool go_on = true;
  do {
    if (counter < 1) break;
    if (no_pass_cap && passes_run >= hard_cap) break;
    go_on = false;
    --counter;
    if (no_pass_cap) ++counter;
    ++passes_run;
    // m_num_mods runs on over all passes; the difference from this value is what the current pass
    // did.
    const uint32_t pass_start = m_num_mods;
    opt_debug("Running an RTL ODC pass - %d - %d mods - %d sgates", counter, static_cast<int>(m_num_mods),
              static_cast<int>(netlist->get_number_of_sgates()));
    sutil_dump_time();
    bool pass_changed = false;
    if (netlist->get_number_of_sgates() != 0) {
      // The walk reads the node list as it stands; gates made during it are not visited.
      std::vector<CDB_SGATE_NODE*> nodes = netlist->get_nodes();
      // The counter's parity sets the direction: 9 on the first pass means back to front, 8 on the
      // second front to back. Without the pass cap it stays at 10, so the walk runs front to back
      // each time.
      const bool back_to_front = (counter & 1) != 0;
      if (m_verbose) opt_debug(back_to_front ? "  checking netlist back to front." : "  checking netlist front to back.");
      const size_t n = nodes.size();
      for (size_t k = 0; k < n; ++k) {
        CDB_SGATE_NODE* node = nodes[back_to_front ? n - 1 - k : k];
        // The copied list can still name gates that a rewrite earlier in this pass took out, so
        // membership is checked before the node is used.
        if (!netlist->contains(node)) continue;
        if (process_gate(node, m_cone_depth, netlist)) {
          pass_changed = true;
          go_on = true;
          // Tested only after a changed gate. Stopping here leaves gates unvisited, but the count
          // is then far above the minimum for another pass, which starts on a fresh list if the
          // pass limits allow.
          if (m_num_mods - pass_start >= m_mod_cap) {
            if (m_verbose) opt_debug("  Exiting pass early due to mod cap");
            break;
          }
        }
      }
    }
    if (pass_changed) {
      if (m_verbose) {
        opt_debug("Net was modified - sweeping");
        sutil_dump_time();
      }
      netlist->prepare_for_use();
      netlist->sweep();
      rtl_odc_local_odc_sweep(this, netlist);
      clear_all_marks(netlist);
      if (m_verbose) sutil_dump_time();
      changed = true;
      // Overrides the value set during the walk: nine modifications end the passes, ten ask for
      // another.
      go_on = m_num_mods - pass_start >= m_min_mods_per_pass;
    }
    // With the restart switched off, cones cached in one pass remain for the next, until the
    // clearing after the loop.
    if (m_use_cone_cache && restart_cache) {
      if (dump_cache_stats) print_cone_cache_stats();
      clear_cone_cache();
    }
  } while (go_on);
  // Both counts become signed before the subtraction, because duplicated gates can leave more than
  // at the start and make the result negative.
  const int removed = static_cast<int>(start_sgates) - static_cast<int>(netlist->get_number_of_sgates());
  opt_debug("Exiting RTL ODC - %d iterms modified - %d sgates removed", static_cast<int>(m_num_mods), removed);
  sutil_dump_time();
  if (m_use_cone_cache) {
    if (dump_cache_stats) print_cone_cache_stats();
    clear_cone_cache();
  }
  // Still true only when a pass limit broke the loop, since each pass resets it and sets it again
  // only if more work is wanted.
  if (go_on) opt_debug("WARNING: RTL ODC hit the maximum passes cap");
  if (mega_dump) {
    rtl_dump_sgate_netlist(hierarchy, netlist, "dc_post_odc");
    rtl_dump_sgate_netlist(hierarchy, netlist, "post_odc");
  }
  return changed;
}

// ---------------------------------------------------------------------------------------------
// Region of interest: marks in the aux word of each node's representative output terminal
// ---------------------------------------------------------------------------------------------

CDB_SGATE_OTERM* RTL_ODC::get_req_oterm(CDB_SGATE_OTERM* oterm) {
  // All outputs of a node map to the same terminal, so marking one output marks the whole node. A
  // node without outputs fails the assertion.
  OPT_ASSERT(oterm);
  CDB_SGATE_OTERM* req_oterm = oterm;
  CDB_SGATE_NODE* node = oterm->get_my_node();
  if (sutil_is_a_state_buffer(node)) {
    // A state node stands for its whole state machine: the first state's first output.
    CDB_STATE_MACHINE* machine = nullptr;
    // Without a netlist or hierarchy no machine can be found and the assertion below fires. The
    // search runs through the states of all machines on each call for a state buffer.
    CDB_SGATE_HIERARCHY* hier = node->get_netlist() ? node->get_netlist()->m_hierarchy : nullptr;
    if (hier)
      for (CDB_STATE_MACHINE* m : hier->get_machines())
        for (CDB_SGATE_NODE* s : m->get_states())
          if (s == node) machine = m;
    OPT_ASSERT(machine);
    node = machine->get_states().front();
  }
  req_oterm = node->get_output_count() ? node->get_output_term(0) : nullptr;
  OPT_ASSERT(req_oterm);
  return req_oterm;
}

// Marking twice is an error, also through another output of the same node, so callers ask
// is_interesting first. The representative is what gets listed, which lets clear_marks undo
// exactly these marks.
void RTL_ODC::mark_interesting(CDB_SGATE_OTERM* oterm) {
  OPT_ASSERT(oterm);
  oterm = get_req_oterm(oterm);
  OPT_ASSERT(oterm->get_aux() == RTL_ODC_NOT_INTERESTED);
  oterm->set_aux(1);
  m_marked_oterms.push_back(oterm);
}

bool RTL_ODC::is_interesting(CDB_SGATE_OTERM* oterm) const {
  const uint32_t i = get_req_oterm(oterm)->get_aux();
  if (i == 1) return true;
  OPT_ASSERT(i == RTL_ODC_NOT_INTERESTED);
  return false;
}

// Costs only as much as was marked, but writes through the stored pointers, so the marked nodes
// must still exist.
void RTL_ODC::clear_marks() {
  for (CDB_SGATE_OTERM* o : m_marked_oterms) o->set_aux(RTL_ODC_NOT_INTERESTED);
  m_marked_oterms.clear();
}

// Drops the list without touching its pointers and resets the aux words through the netlist
// instead. That makes it the one to use after a sweep, when listed terminals may be gone.
void RTL_ODC::clear_all_marks(CDB_SGATE_NETLIST* netlist) {
  netlist->prepare_for_use();
  m_marked_oterms.clear();
  m_marked_oterms.shrink_to_fit();
  for (CDB_SGATE_NODE* node : netlist->get_nodes())
    for (CDB_SGATE_OTERM* o : node->oterms())
      if (o) o->set_aux(RTL_ODC_NOT_INTERESTED);
}

bool RTL_ODC::node_ok_for_cone(const CDB_SGATE_NODE* node, int level) {
  if (node->get_input_count() > 500) return false;
  if (node->is_wysiwyg()) return false;
  switch (node->get_sgate_type()) {
    case CDB_SGATE_BUFFER_ENUM: {
      const unsigned t = static_cast<const CDB_SGATE_BUFFER*>(node)->get_buffer_type();
      if (t == 9 || t == 10) return true;
      if (t <= CDB_BUFFER_MAX) return false;
      opt_debug("What kind of gate is this? %s", node->get_type_name());
      MSG_INTERNAL_ERROR::report("Unexpected buffer type", "OPT", __FILE__, __LINE__);
    }
    case CDB_SGATE_DFF_ENUM:
      // collect_fanin passes its level plus one, so a register is expanded only as the starting
      // gate, at level 1. Deeper registers can be marked as sources, but the walk does not go
      // through them.
      return level < 2;
    case CDB_SGATE_IO_ENUM:
    case CDB_SGATE_IO_BUFFER_ENUM:
    case CDB_SGATE_TYPE6_ENUM:
    case CDB_SGATE_STATE_ENUM:
    case CDB_SGATE_CSUM_ENUM:
    case CDB_SGATE_TRI_BUS_ENUM:
    case CDB_SGATE_COMP_ENUM:
    case CDB_SGATE_RAM_ENUM:
    case CDB_SGATE_SYNCHRONOUS_RAM:
      return false;
    default:
      return true;
  }
}

// Marks all direct sources of the gate before going deeper. The budget is shared by reference
// across the recursion, so it limits the whole cone and not each branch. A depth of 0 still marks
// the direct sources.
bool RTL_ODC::collect_fanin(CDB_SGATE_OTERM* oterm, int level, int depth, int& budget,
                            std::vector<CDB_SGATE_OTERM*>* cone) {
  // Limits what is recorded for the cache key, not what is marked. With the default of 1 only the
  // starting gate's sources are recorded; -1 records every level.
  const bool record = cone && (m_cache_max_cone_depth == -1 || level + 1 <= m_cache_max_cone_depth);
  CDB_SGATE_NODE* node = oterm->get_my_node();
  if (node->get_input_count() > 1000) return false;
  if (!node_ok_for_cone(node, level + 1)) return false;
  bool found = false;
  std::vector<CDB_SGATE_OTERM*> local;
  const bool is_reg = sutil_is_a_dff(node);
  for (unsigned i = 0; i < node->get_input_count() && budget >= 1; ++i) {
    CDB_SGATE_ITERM* t = node->get_input_term(i);
    if (!t || !t->is_connected() || t->is_vcc_or_gnd()) continue;
    if (is_reg && i == CDB_DFF_CLK) continue;
    CDB_SGATE_OTERM* src = t->get_source();
    // A marked source shows that paths meet again, even when two inputs of one gate share a
    // driver. It is not entered a second time, which also keeps loops from running on.
    if (is_interesting(src)) {
      found = true;
      continue;
    }
    mark_interesting(src);
    local.push_back(src);
    --budget;
    if (record) cone->push_back(src);
  }
  if (depth > 0)
    for (CDB_SGATE_OTERM* o : local) {
      if (budget < 1) break;
      if (collect_fanin(o, level + 1, depth - 1, budget, cone)) found = true;
    }
  return found;
}

// The starting output goes first in the list, as OPT_ODC_CONE::build expects, but is not itself
// marked here. At most 500 sources are marked.
bool RTL_ODC::collect_cone(CDB_SGATE_OTERM* oterm, int depth, std::vector<CDB_SGATE_OTERM*>* cone) {
  int budget = 500;
  if (cone) cone->push_back(oterm);
  return collect_fanin(oterm, 0, depth, budget, cone);
}

bool RTL_ODC::mark_fanout_region(CDB_SGATE_OTERM* oterm, int depth) {
  // A wide net is given up before anything is marked, and the result then reads the same as no
  // meeting found.
  if (oterm->get_fanout_count() > 30) return false;
  bool found = false;
  std::vector<CDB_SGATE_OTERM*> local;
  for (CDB_SGATE_ITERM* f : oterm->fanouts()) {
    CDB_SGATE_NODE* node = f->get_my_node();
    if (!sutil_is_a_comb(node) && !sutil_is_a_mux(node)) continue;
    CDB_SGATE_OTERM* out = node->get_output_term(0);
    if (!out) continue;
    if (is_interesting(out)) {
      found = true;
    } else {
      mark_interesting(out);
      local.push_back(out);
    }
  }
  // Only outputs newly marked at this step are followed, so a region already covered is not walked
  // again.
  if (depth >= 1)
    for (CDB_SGATE_OTERM* o : local)
      if (mark_fanout_region(o, depth - 1)) found = true;
  return found;
}

// Moves forward along single-fanout gates for at most depth steps, then collects fan-in from the
// end of that chain, so that side inputs along the way are covered too.
bool RTL_ODC::collect_chain_cone(CDB_SGATE_OTERM* oterm, int depth) {
  int count = 1;
  CDB_SGATE_OTERM* cur = oterm;
  while (cur->has_fanout_exactly(1)) {
    CDB_SGATE_NODE* next = cur->first_fanout()->get_my_node();
    if (next->get_output_count() != 1) break;
    CDB_SGATE_OTERM* out = next->get_output_term(0);
    if (!out || !out->has_fanout_exactly(1)) break;
    if (depth < 1) break;
    --depth;
    // Each step forward adds one level to the later backward walk. After two steps count is 3, and
    // the walk still reaches the starting gate's sources and one level behind them, as it does
    // with no step and count 1, if budget and gate types allow.
    ++count;
    cur = out;
  }
  int budget = 500;
  return collect_fanin(cur, 0, count, budget, nullptr);
}
