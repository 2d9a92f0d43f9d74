// The critical-signal mover's second rebuild: the host's multi-level layer flattens and
// re-factors the sub-netlist around its critical pins, and the host's cut mapper maps it with the
// critical pins arriving last, implementing only the roots on critical paths. Also the unit-delay
// test of whether that rebuild is good enough, and the comparison of two rebuilds by the LUT
// levels their critical pins pass through.
#include <algorithm>
#include <string>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "map_lut.h"
#include "mls_interface.h"
#include "msg_internal_error.h"
#include "opt_delay_alg.h"
#include "opt_msgs.h"
#include "opt_other_subnet.h"
#include "opt_root.h"
#include "rtl_host_calls.h"
#include "sutil_delay_expert.h"
#include "sutil_stats.h"

// One statement by way of do/while(0), so it is usable without braces. The text is a fixed message
// and can say less than the condition that is tested.
#define CRIT_ASSERT(cond, text)                                                              \
  do {                                                                                       \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", "synth/opt/opt_delay_alg", __LINE__); \
  } while (0)

namespace {

// A bit mask that is OR-ed into a LUT's flags, leaving the other bits as they are.
constexpr uint8_t k_lut_dont_unmap = 4;

// The unit-delay expert of the comparisons (owns its model).
struct UNIT_DELAY {
  // Must stay declared before m_lut_delay: members are initialised in declaration order, and the
  // delay is read from this expert's model.
  SUTIL_DELAY_EXPERT m_expert;
  // Raised to at least 1 because the comparisons divide by it to turn delays into LUT levels.
  int m_lut_delay;
  UNIT_DELAY()
      : m_expert(sutil_set_fanin_delay, sutil_set_fanout_delay, sutil_get_fanin_delay, sutil_get_fanout_delay, 16, 32,
                 64, 128, new SUTIL_DELAY_MODEL_BVA(sutil_get_fanin_delay), 2),
        m_lut_delay(std::max(1, m_expert.get_model()->get_delay(CDB_SGATE_LUT_ENUM))) {}
};

}  // namespace

// Unmaps the sub-netlist to gates, lets the multi-level layer restructure it around the critical
// pins, and maps the result. fast runs parallel to critical_pins. opin may be null, which the log
// line and the marking of the roots both allow for. The result is true in every case, so it says
// nothing about quality; solution_is_good_enough judges that.
bool OPT_CRIT_SIGNAL_MOVER::fix_by_flatten_factor_map(OPT_OTHER_SUBNET* subnet, CDB_SGATE_NODE* opin,
                                                      const std::vector<CDB_SGATE_NODE*>& critical_pins,
                                                      const std::vector<bool>& fast) {
  MLS_INTERFACE mls;
  opt_debug("Fix output pin %s by flatten, factor & map", opin ? opin->get_string_hpath().c_str() : "<none>");
  m_unmapper.unmap_netlist(subnet->m_subnet, true, true, true, true, false, false);
  dump(subnet->m_subnet, "After unmapping");
  mls.get_ready(subnet->m_subnet, nullptr, m_facade, opt_get_mls_helpers());
  mls.do_critical_pin_stuff(critical_pins, fast);
  dump(subnet->m_subnet, "After flatten & refactor");
  // The multi-level layer is closed before the mapper starts to work on the same netlist.
  mls.clean_up();
  map_critical_part_to_luts(subnet, opin, critical_pins, fast);
  dump(subnet->m_subnet, "After mapping critical part to LUTs");
  return true;
}

// Three steps depend on each other: the cut mapper annotates cuts and marks the roots to
// implement, mark_critical_roots withdraws the mark from non-critical gates, and the LUT mapper
// then implements the roots that are left. The implement flag carries the decision between them,
// so it is destroyed only after the last step.
void OPT_CRIT_SIGNAL_MOVER::map_critical_part_to_luts(OPT_OTHER_SUBNET* subnet, CDB_SGATE_NODE* opin,
                                                      const std::vector<CDB_SGATE_NODE*>& critical_pins,
                                                      const std::vector<bool>& fast) {
  CDB_SGATE_NETLIST* netlist = subnet->m_subnet;
  MAP_CUTMAP cutmap(0, 0, m_facade, false);
  MAP_LUT_MAPPER mapper(0, 0, m_facade, true);
  GEN_DYN_FLAG_MANAGER& flags = netlist->get_dyn_flag_manager();
  const uint32_t implement = flags.create_flag("implement");

  // A LUT size set by ini applies to this mapping only: the process-wide LUT size and cut size
  // are restored afterwards, so later passes see the sizes they had.
  const unsigned k = CDB_LUTMASK::max_num_inputs;
  const unsigned saved_cutsize = MAP_LUT_ANNOTATOR::s_map_max_cutsize;
  MAP_LUT_ANNOTATOR::s_map_max_cutsize = k;
  const int wanted = cfg_get_int_value("smt_lut_max_inputs", static_cast<int>(k));
  // A configured size outside 2 to 6 is ignored and the present LUT size stays in force.
  if (wanted != static_cast<int>(k) && wanted >= 2 && wanted <= 6) {
    opt_debug("WARNING - the LUT size has been changed from %d to %d", static_cast<int>(k), wanted);
    MAP_LUT_ANNOTATOR::s_map_max_cutsize = static_cast<unsigned>(wanted);
    CDB_LUTMASK::max_num_inputs = static_cast<unsigned>(wanted);
  }
  CRIT_ASSERT(!cdb_sgate_synthesis_is_running_in_parallel(), "The Mappers are not made thread-safe.");
  netlist->clear_all_node_flags(implement);

  // No path can pass through more gates than the netlist has, so arrival times from twice that
  // count upwards outweigh any depth made by the logic itself. With 40 gates, fast pins arrive at
  // 80 and the other critical pins at 81, which makes the latter the most urgent.
  const int n = static_cast<int>(netlist->get_gate_count());
  MAP_ARRIVAL_MAP arrivals;
  for (size_t i = 0; i < critical_pins.size(); ++i)
    if (CDB_SGATE_OTERM* o = critical_pins[i]->get_output_term(0)) arrivals[o] = fast[i] ? 2 * n : 2 * n + 1;
  subnet->check_ftm_info();
  cutmap.annotate_network_new(netlist, implement, false, 1, false, true, &arrivals);
  // Has to stand between annotation and mapping: it reads the cuts and flags the first leaves
  // behind and changes the flags the second acts on.
  mark_critical_roots(netlist, implement, opin, critical_pins);
  mapper.go_silent();
  CDB_SGATE_NETLIST* mapped = mapper.map_netlist_new(netlist, implement, MAP_LUT_MAP_ROOTS_ONLY);
  flags.destroy_flag(implement);
  MAP_LUT_ANNOTATOR::s_map_max_cutsize = saved_cutsize;
  CDB_LUTMASK::max_num_inputs = k;
  // The mapping must happen in place, because the sub-netlist object goes on using the same
  // netlist.
  CRIT_ASSERT(netlist == mapped, "netlist == mapped_sgate_list");
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if ((*it)->get_sgate_type() == CDB_SGATE_LUT_ENUM) (*it)->m_lut_flags |= k_lut_dont_unmap;
}

// Uses the aux field of each output as its state: 0 not visited, 1 being visited, 2 critical, 3
// non-critical. The critical pins are seeded with 2 and the walk from the driver of opin spreads
// that value along the chosen cuts.
void OPT_CRIT_SIGNAL_MOVER::mark_critical_roots(CDB_SGATE_NETLIST* netlist, uint32_t implement, CDB_SGATE_NODE* opin,
                                                const std::vector<CDB_SGATE_NODE*>& critical_pins) {
  // Left-over values would pass for finished classifications, since anything other than 0 ends the
  // walk.
  clear_oterm_aux(netlist);
  for (CDB_SGATE_NODE* pin : critical_pins)
    if (CDB_SGATE_OTERM* o = pin->get_output_term(0)) o->set_aux(2);
  CDB_SGATE_ITERM* t = opin ? opin->get_input_term(0) : nullptr;
  // Without a connected opin nothing is classified, and only the seeded pins count as critical.
  if (t && cdb_is_connected(t) && t->get_source()) classify_critical_oterm(t->get_source(), implement, critical_pins, 1, 2, 3);
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (n->get_sgate_type() != CDB_SGATE_COMB_ENUM) continue;
    CDB_SGATE_OTERM* o = n->get_output_term(0);
    // Gates the walk did not reach still hold 0 and lose the mark too. Nodes of other types than
    // combinational gates were skipped above and keep theirs.
    if (o && (o->get_flags() & implement) && o->get_aux() != 2) o->get_flag_ref() &= ~implement;
  }
}

// Depth-first walk towards the inputs that marks an output critical when at least one leaf of its
// cut is. It follows the cuts the mapper chose, not single gates, so it visits the outputs that
// would become LUTs.
void OPT_CRIT_SIGNAL_MOVER::classify_critical_oterm(CDB_SGATE_OTERM* oterm, uint32_t implement,
                                                    const std::vector<CDB_SGATE_NODE*>& critical_pins,
                                                    uint32_t visiting, uint32_t critical, uint32_t noncritical) {
  // Stops at the seeded critical pins and at outputs classified earlier, so shared logic is walked
  // once.
  if (oterm->get_aux() != 0) return;
  CDB_SGATE_NODE* node = oterm->get_my_node();
  // A LUT the mapper keeps as it is (a protected LUT of an earlier rebuild) is a boundary of the
  // cover: it is critical when one of its inputs is.
  const bool kept_lut = node->get_sgate_type() == CDB_SGATE_LUT_ENUM && !map_is_mappable_gate(node);
  CRIT_ASSERT((oterm->get_flags() & implement) || consider_as_hard_boundary(oterm) || kept_lut,
              "head_oterm->get_flag_ref().test( implement ) || this->consider_as_hard_boundary( head_oterm )");
  // Set before the recursion so that a loop through the cuts comes back to a value that is neither
  // critical nor non-critical and trips the assertion on the leaves instead of recursing without
  // end.
  oterm->set_aux(visiting);
  if (kept_lut) {
    bool from_critical = false;
    for (CDB_SGATE_ITERM* t : node->iterms()) {
      CDB_SGATE_OTERM* d = t && cdb_is_connected(t) ? t->get_source() : nullptr;
      if (!d) continue;
      // A kept LUT has its real inputs examined instead of a cut. The loop does not stop at the
      // first critical input: the others need their classification too, or their gates would
      // remain unvisited and lose the implement mark.
      if (d->get_aux() == 0) classify_critical_oterm(d, implement, critical_pins, visiting, critical, noncritical);
      if (d->get_aux() == critical) from_critical = true;
    }
    oterm->set_aux(from_critical ? critical : noncritical);
    return;
  }
  // The walk cannot go past such a node, so it counts as non-critical. A critical pin does not get
  // here, because its seed ends the call at the top.
  if (!look_through_sgate(oterm->get_my_node())) {
    oterm->set_aux(noncritical);
    return;
  }
  FTM_INFO* info = oterm->get_ftm_info();
  CRIT_ASSERT(info != nullptr, "ftm_info != 0");
  // An empty cut has no leaves through which a critical signal could arrive.
  if (info->get_cut_size() == 0) {
    oterm->set_aux(noncritical);
    return;
  }
  bool is_critical = false;
  for (CDB_SGATE_OTERM* leaf : info->get_cut()) {
    if (!leaf) continue;
    // Every leaf is visited even after a critical one has been found, for the same reason as with
    // the kept LUT.
    if (leaf->get_aux() == 0) classify_critical_oterm(leaf, implement, critical_pins, visiting, critical, noncritical);
    const uint32_t a = leaf->get_aux();
    CRIT_ASSERT(a == critical || a == noncritical,
                "aux == visited_critical_flag || aux == visited_non_critical_flag");
    if (a == critical) is_critical = true;
  }
  oterm->set_aux(is_critical ? critical : noncritical);
}

// Rejects any signal at level three or deeper. Signals at level two are tolerated only if enough
// others sit at level one; with none at level two the result is good. An empty list passes. k must
// be at least 2, since k - 1 is a divisor.
bool OPT_CRIT_SIGNAL_MOVER::levels_are_good_enough(const std::vector<int>& levels, unsigned k) {
  const int n = static_cast<int>(levels.size());
  int m0 = 0, m1 = 0, m2 = 0;
  bool deep = false;
  for (int l : levels) {
    if (l == 0) ++m0;
    else if (l == 1) ++m1;
    else if (l == 2) ++m2;
    else deep = true;
  }
  if (deep) {
    opt_debug("Solution can get better: %d critical signals of which some are on level three.", n);
    return false;
  }
  const int kk = static_cast<int>(k);
  // This is k - ceil(n / (k - 1)) + 1. For k = 6 and n = 8 the quotient 12 / 5 is 2 and t is 5:
  // with three signals at level two, five at level one pass, while four at level one and one at
  // level zero do not. The bound falls as n grows.
  const int t = kk - (n + kk - 2) / (kk - 1) + 1;
  if (m2 > 0 && m1 < t) {
    opt_debug("Solution can get better: %d critical signals of which %d at level zero, %d at level one & %d at level two.",
              n, m0, m1, m2);
    return false;
  }
  opt_debug("Solution is good enough: %d critical signals of which %d at level zero, %d at level one & %d at level two.",
            n, m0, m1, m2);
  return true;
}

// Turns the delay from each critical pin to the outputs into a number of LUT levels and leaves the
// verdict to levels_are_good_enough. More than 50 critical pins are accepted without looking at
// their levels.
bool OPT_CRIT_SIGNAL_MOVER::solution_is_good_enough(OPT_OTHER_SUBNET* subnet,
                                                    const std::vector<CDB_SGATE_NODE*>& critical_pins) {
  UNIT_DELAY ud;
  ud.m_expert.set_netlist(subnet->m_subnet);
  ud.m_expert.compute_all_delays(true);
  if (critical_pins.size() > 50) {
    opt_debug("Solution is good enough: we have %d critical pins, BDDs won't help", static_cast<int>(critical_pins.size()));
    return true;
  }
  std::vector<int> levels;
  for (CDB_SGATE_NODE* pin : critical_pins) {
    // The division rounds down, so a part of a LUT delay is not counted as a level here;
    // first_subnet_is_better rounds up.
    const int level = ud.m_expert.compute_fanout_delay(pin->get_output_term(0), 300) / ud.m_lut_delay;
    if (level >= 3)
      opt_debug("Solution can get better since we have pin %s go through %d levels of LUTs", pin->get_debug_name().c_str(),
                level);
    levels.push_back(level);
  }
  return levels_are_good_enough(levels, CDB_LUTMASK::max_num_inputs);
}

// Compares in a fixed sequence and lets the first difference decide: deepest slow pin, deepest
// fast pin, number of slow pins per level from the deepest up, the same for fast pins, and finally
// the gate count. A complete tie goes to the second sub-netlist.
bool OPT_CRIT_SIGNAL_MOVER::first_subnet_is_better(OPT_OTHER_SUBNET* first, const std::vector<CDB_SGATE_NODE*>& first_pins,
                                                   const std::vector<bool>& first_fast, OPT_OTHER_SUBNET* second,
                                                   const std::vector<CDB_SGATE_NODE*>& second_pins,
                                                   const std::vector<bool>& second_fast) {
  UNIT_DELAY ud;
  const int u = ud.m_lut_delay;
  const bool debug = opt_crit_sig_debug();
  if (debug) {
    opt_debug("Comparing two subnetlists");
    opt_debug("-------------------------");
    opt_debug("First subnetlist");
    SUTIL_STATS().report_on_netlist(first->m_subnet);
    if (opt_crit_sig_dump_netlist()) MLS_INTERFACE::dump_netlist_for_viewer(first->m_subnet);
    opt_debug("Second subnetlist");
    SUTIL_STATS().report_on_netlist(second->m_subnet);
    if (opt_crit_sig_dump_netlist()) MLS_INTERFACE::dump_netlist_for_viewer(second->m_subnet);
  }
  struct PROFILE {
    int gates = 0, max_fast = 0, max_slow = 0;
    std::vector<int> fast, slow;
  } prof[2];
  OPT_OTHER_SUBNET* subs[2] = {first, second};
  const std::vector<CDB_SGATE_NODE*>* pins[2] = {&first_pins, &second_pins};
  const std::vector<bool>* fasts[2] = {&first_fast, &second_fast};
  for (int x = 0; x < 2; ++x) {
    const char* which = x == 0 ? "First" : "Second";
    ud.m_expert.set_netlist(subs[x]->m_subnet);
    const int d = ud.m_expert.compute_all_delays(true);
    // Rounded up: a delay of 7 with a LUT delay of 3 gives 3 levels. The histograms get one more
    // entry than that, for levels 0 to l.
    const int l = (d + u - 1) / u;
    PROFILE& p = prof[x];
    p.gates = static_cast<int>(subs[x]->m_subnet->get_gate_count());
    p.fast.assign(static_cast<size_t>(l) + 1, 0);
    p.slow.assign(static_cast<size_t>(l) + 1, 0);
    if (debug)
      opt_debug("%s subnet has %d gates and maximum delay %d which is at most %d lut levels", which, p.gates, d, l);
    for (size_t i = 0; i < pins[x]->size(); ++i) {
      const int fd = ud.m_expert.compute_fanout_delay((*pins[x])[i]->get_output_term(0), 300);
      // Limited to l so that it remains a valid index into the histograms.
      const int level = std::min((fd + u - 1) / u, l);
      if ((*fasts[x])[i]) {
        ++p.fast[static_cast<size_t>(level)];
        p.max_fast = std::max(p.max_fast, level);
      } else {
        ++p.slow[static_cast<size_t>(level)];
        p.max_slow = std::max(p.max_slow, level);
      }
    }
    if (debug) {
      std::string f = std::string(which) + " subnet # fast pins per level: ";
      std::string s = std::string(which) + " subnet # slow pins per level: ";
      for (size_t lv = 0; lv < p.fast.size(); ++lv) {
        f += "(" + std::to_string(lv) + ":" + std::to_string(p.fast[lv]) + ") ";
        s += "(" + std::to_string(lv) + ":" + std::to_string(p.slow[lv]) + ") ";
      }
      opt_debug("%s", f.c_str());
      opt_debug("%s", s.c_str());
    }
  }
  auto say = [&](const char* text) {
    if (debug) opt_debug("%s", text);
  };
  // The two histograms can differ in length, as each is sized by its own netlist's delay; a level
  // beyond the end counts as having no pins.
  auto at = [](const std::vector<int>& v, int lv) { return lv < static_cast<int>(v.size()) ? v[static_cast<size_t>(lv)] : 0; };
  const PROFILE& a = prof[0];
  const PROFILE& b = prof[1];
  // The comma operator writes the message first and then yields the value to return.
  if (a.max_slow < b.max_slow) return say("First is better because it has less lut levels on slow pins"), true;
  if (a.max_slow > b.max_slow) return say("Second is better because it has less lut levels on slow or fast pins"), false;
  if (a.max_fast < b.max_fast) return say("First is better because it has less lut levels on fast pins"), true;
  if (a.max_fast > b.max_fast) return say("Second is better because it has less lut levels on slow or fast pins"), false;
  // Both maxima are equal by now, so one start level serves both sides. If the first has one slow
  // pin at level two and the second has two, the first wins whatever the counts at level one are.
  for (int lv = a.max_slow; lv >= 0; --lv) {
    if (at(a.slow, lv) < at(b.slow, lv)) {
      if (debug) opt_debug("First is better because it has less slow inputs at level %d", lv);
      return true;
    }
    if (at(a.slow, lv) > at(b.slow, lv)) {
      if (debug) opt_debug("Second is better because it has less slow inputs at level %d", lv);
      return false;
    }
  }
  for (int lv = a.max_fast; lv >= 0; --lv) {
    if (at(a.fast, lv) < at(b.fast, lv)) {
      if (debug) opt_debug("First is better because it has less fast inputs at level %d", lv);
      return true;
    }
    if (at(a.fast, lv) > at(b.fast, lv)) {
      if (debug) opt_debug("Second is better because it has less fast inputs at level %d", lv);
      return false;
    }
  }
  // Strictly fewer gates are needed here, so with equal counts the function returns false and the
  // second is chosen.
  if (a.gates < b.gates) {
    if (debug) opt_debug("Delays are equal. First is better because it has less gates (%d < %d)", a.gates, b.gates);
    return true;
  }
  if (debug) opt_debug("Delays are equal. Second is better because it has less gates (%d <= %d)", b.gates, a.gates);
  return false;
}
