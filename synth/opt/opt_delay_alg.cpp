// The critical-signal mover: entry, driver and fixing loop; discovery of the hard boundaries
// that critical signals reach and of the critical part of a cone; decomposition of comb gates on
// the critical fanout graphs; duplication of shared cone gates; critical sub-netlists, the
// one-LUT rebuild and wire LUTs; the debug listing and report.
#include "opt_delay_alg.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "map_lut.h"
#include "mem_tracked.h"
#include "mls_interface.h"
#include "msg_internal_error.h"
#include "opt_bdd.h"
#include "opt_msgs.h"
#include "opt_other_subnet.h"
#include "rtl_host_calls.h"
#include "sutil_crit_pins.h"
#include "sutil_tobrin.h"
#include "sutil_decsel.h"
#include "sutil_dff.h"
#include "sutil_netlist.h"
#include "sutil_stats.h"
#include "sutil_subnet.h"

// The do/while body makes the macro a single statement, so it can be the sole branch of an
// unbraced if, as in fix_critical_iterm. The report carries the line where the macro is used.
#define CRIT_ASSERT(cond, text)                                                              \
  do {                                                                                       \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", "synth/opt/opt_delay_alg", __LINE__); \
  } while (0)

namespace {

// Both switches are process-wide and are read again from the settings at the start of
// move_critical_signals. They keep the values of the latest run and are false before the first.
bool g_debug = false;
bool g_dump = false;

// These are separate bits of m_lut_flags. Set them with |= so that other bits survive; together
// they give 1 | 4 = 5.
constexpr uint8_t k_lut_dont_unmap = 4;
constexpr uint8_t k_lut_carry_flag = 1;

// Looks at input 0 alone, which is enough for an output pin. A null pin gives null, which driven()
// then turns into false.
CDB_SGATE_ITERM* single_iterm(const CDB_SGATE_NODE* pin) { return pin ? pin->get_input_term(0) : nullptr; }

// Null, unconnected and sourceless inputs give false, so get_source() may be dereferenced after a
// true result.
bool driven(const CDB_SGATE_ITERM* t) { return t && cdb_is_connected(t) && t->get_source() != nullptr; }

std::string hpath(const CDB_SGATE_OTERM* o) { return o ? o->get_string_hpath() : std::string("<none>"); }

}  // namespace

bool opt_crit_sig_debug() { return g_debug; }
bool opt_crit_sig_dump_netlist() { return g_dump; }

OPT_CRIT_SIGNAL_MOVER::OPT_CRIT_SIGNAL_MOVER(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy)
    : m_facade(facade),
      m_sgate_hier(hierarchy),
      m_unmapper(false, false, false, false, 1, true, false, 58) {}

// Does nothing unless the dump switch is on, so callers can put dumps between steps without a test
// of their own. A null netlist is skipped as well.
void OPT_CRIT_SIGNAL_MOVER::dump(const CDB_SGATE_NETLIST* netlist, const char* label) const {
  if (!g_dump || !netlist) return;
  sutil_print_nodes(netlist, label, nullptr);
  MLS_INTERFACE::dump_netlist_for_viewer(netlist);
}

// ---------------------------------------------------------------------------------------------
// Entry and driver
// ---------------------------------------------------------------------------------------------

bool opt_move_critical_signals(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist) {
  // Every rebuild but the one-LUT check maps through the host mappers, which may not run while
  // synthesis runs in parallel: the whole move is refused then, before anything changes.
  if (!opt_mappers_may_run("move_critical_signals")) return false;
  OPT_CRIT_SIGNAL_MOVER mover(facade, hierarchy);
  return mover.move_critical_signals(netlist);
}

// Collects the critical signals, finds the boundary inputs they reach, splits side inputs off the
// comb gates on the way, then rebuilds one cone per boundary input. The result is true if at least
// one cone was rebuilt.
bool OPT_CRIT_SIGNAL_MOVER::move_critical_signals(CDB_SGATE_NETLIST* netlist) {
  const bool dont_decompose = cfg_is_on("opt_crit_sig_dont_decompose_fanout_nodes", false);
  g_debug = cfg_is_on("opt_crit_sig_debug", false);
  g_dump = cfg_is_on("opt_crit_sig_dump_netlist", false);
  CRIT_ASSERT(m_sgate_hier != nullptr, "m_sgate_hier != 0");

  bool warn = true;
  const std::string& short_path = m_sgate_hier->get_short_path();
  if (short_path.find('|') != std::string::npos) {
    // A hierarchy below the top: its path names its parent.
    opt_debug("No warnings for critical pins not found since we're in subhierarchy %s", short_path.c_str());
    warn = false;
  } else if (IDU_PARTITION_MANAGER* pm = IDU_PARTITION_MANAGER::get_instance(1, false, false)) {
    IDU_PARTITION* part = pm->find_partition_by_short_hpath(short_path);
    // A partition with id 0, or none found for the path, keeps the warnings on.
    if (part && part->get_id() != 0) {
      opt_debug("No warnings for critical pins not found since we're in subpartition %s", part->get_name().c_str());
      warn = false;
    }
  }
  m_partition_id = netlist->m_partition_id;

  std::vector<CDB_SGATE_OTERM*> critical;
  std::set<CDB_SGATE_OTERM*> fast;
  // The fast set is only ever asked whether a given critical signal is in it, so an entry that is
  // not critical has no effect later.
  sutil_find_super_critical_pins(m_facade, netlist, critical, &fast, nullptr, warn);

  int n = 0;
  if (!critical.empty()) {
    dump(netlist, "Before critical signal move");
    if (g_debug) SUTIL_STATS().report_on_netlist(netlist);
    OPT_CRIT_BOUNDARY_MAP map;
    std::vector<CDB_SGATE_ITERM*> iterms;
    // Leaves non-zero aux marks on the outputs that critical signals reach. The decomposition
    // reads them to tell critical from side inputs, so nothing that clears aux may come between
    // the two calls.
    find_critical_iterms(netlist, critical, iterms, map);
    if (!dont_decompose) {
      decompose_fanout_comb_gates(netlist);
      dump(netlist, "After decomposing");
    }
    if (g_debug) print_hard_boundaries(iterms, map, fast);
    n = fix_all_critical_signals(netlist, iterms, critical, map, fast);
    if (n > 0) {
      netlist->prepare_for_use();
      netlist->sweep();
      dump(netlist, "After critical signal move");
      if (g_debug) report_critical_signals(netlist, iterms, critical, map);
    }
  }
  if (g_debug) SUTIL_STATS().report_on_netlist(netlist);
  opt_debug("Result move_critical_signals: moved %d critical signals in %d cones", static_cast<int>(critical.size()),
            n);
  return n > 0;
}

int OPT_CRIT_SIGNAL_MOVER::fix_all_critical_signals(CDB_SGATE_NETLIST* netlist,
                                                    const std::vector<CDB_SGATE_ITERM*>& critical_iterms,
                                                    const std::vector<CDB_SGATE_OTERM*>& critical_signals,
                                                    const OPT_CRIT_BOUNDARY_MAP& boundary_map,
                                                    const std::set<CDB_SGATE_OTERM*>& fast) {
  FILE* trace = nullptr;
  if (g_debug) {
    // Opening for write discards the previous trace, so the file holds one run.
    trace = std::fopen("crit_sig.txt", "w");
    // The trace is for reading afterwards only: the move goes on without it.
    if (!trace) opt_debug("Cannot open crit_sig.txt for writing; going on without trace");
  }
  opt_debug("Statistics before start: %s", sutil_get_net_stats(netlist).c_str());
  int count = 0;
  // Walks the list and not the map: the list is in netlist order, so the order of rebuilding does
  // not depend on how the map sorts its keys. A later cone sees the netlist as the earlier
  // rebuilds left it.
  for (CDB_SGATE_ITERM* iterm : critical_iterms) {
    auto it = boundary_map.find(iterm);
    if (it == boundary_map.end()) continue;
    if (fix_critical_iterm(netlist, iterm, it->second, fast, trace)) ++count;
  }
  opt_debug("Done fixing %d critical signals. Changed %d out of %d cones", static_cast<int>(critical_signals.size()),
            count, static_cast<int>(boundary_map.size()));
  if (trace) std::fclose(trace);
  return count;
}

// bdd is -1 when the decomposition was not tried, 0 when it failed and 1 when it worked. With
// factoring on, the second sub-netlist is the fallback, so NONE needs factoring off: (false, true,
// false, 0, false) gives B, while (false, false, false, 0, false) gives NONE.
OPT_CRIT_CHOICE OPT_CRIT_SIGNAL_MOVER::choose_rebuild(bool one_lut, bool factoring, bool good_enough, int bdd,
                                                      bool first_better) {
  if (one_lut) return OPT_CRIT_SUBNET_A;
  if (factoring && good_enough) return OPT_CRIT_SUBNET_B;
  if (factoring && bdd > 0) return first_better ? OPT_CRIT_SUBNET_A : OPT_CRIT_SUBNET_B;
  if (factoring) return OPT_CRIT_SUBNET_B;
  return bdd > 0 ? OPT_CRIT_SUBNET_A : OPT_CRIT_NONE;
}

// Rebuilds the cone in front of one boundary input. Up to two sub-netlists are made from the same
// gates as rival results: A for the one-LUT and BDD attempts, B for factoring. At most one of them
// is stitched back.
bool OPT_CRIT_SIGNAL_MOVER::fix_critical_iterm(CDB_SGATE_NETLIST* netlist, CDB_SGATE_ITERM* iterm,
                                               const std::vector<CDB_SGATE_OTERM*>& signals,
                                               const std::set<CDB_SGATE_OTERM*>& fast, FILE* trace) {
  const bool factoring = !cfg_is_on("opt_crit_signal_dont_factor", false);
  // Factoring switches duplication on, whatever the duplication option says.
  const bool duplicate = factoring || !cfg_is_on("opt_crit_signal_dont_duplicate_gates", false);
  const bool wire_luts = !cfg_is_on("opt_crit_signal_dont_fix_different_speeds", false);
  CDB_SGATE_NODE* node = iterm->get_my_node();

  OPT_OTHER_SUBNET subnet_a(netlist, m_facade);
  OPT_OTHER_SUBNET subnet_b(netlist, m_facade);
  if (trace) {
    std::fprintf(trace, "===============================================\n");
    std::fprintf(trace, "Fixing critical signals for iterm on %s %s\n", node->get_type_name(),
                 node->get_debug_name().c_str());
  }
  opt_debug("Fixing %d critical signals for iterm on %s %s", static_cast<int>(signals.size()), node->get_type_name(),
            node->get_debug_name().c_str());

  // Marks left by the boundary search or by the previous cone could equal the values 1 to 4 used
  // for this one.
  clear_oterm_aux(netlist);
  uint32_t marker = 1;
  std::vector<CDB_SGATE_NODE*> gates;
  if (driven(iterm)) {
    // Mark 1 is the whole fan-in cone and mark 2 the part of it that the critical signals reach. 3
    // is then the first value free for the duplication.
    mark_fanin_cone(iterm->get_source(), 1);
    mark_critical_part_of_cone(signals, gates, 1, 2);
    marker = 3;
  }
  // An undriven input ends here, and so does one that an earlier rebuild made independent of its
  // critical signals.
  if (gates.empty()) {
    // Nothing to rebuild, so nothing changed: the input does not count as fixed.
    opt_debug("Mm the critical signals don't feed this iterm anymore. Done.");
    ++m_stats.m_inputs_unreached;
    return false;
  }
  if (duplicate) duplicate_critical_cone(netlist, iterm, gates, marker);

  // pins_a and fast_a run in parallel: fast_a[i] tells whether the signal behind pins_a[i] is
  // fast.
  CDB_SGATE_NODE* opin_a = nullptr;
  std::vector<CDB_SGATE_NODE*> pins_a;
  std::vector<bool> fast_a;
  create_critical_subnet(gates, iterm, signals, fast, &subnet_a, &opin_a, &pins_a, fast_a);
  // Without duplication an inner gate of the cone may still feed readers elsewhere, which gives
  // the sub-netlist further output pins. The check therefore applies only after duplication.
  if (duplicate)
    CRIT_ASSERT(netlist_has_one_output_pin(subnet_a.m_subnet),
                "this->netlist_has_one_output_pin(subnet.get_cloned_subnetlist())");

  // Wraps a rebuild in sanity checks of its sub-netlist and sweeps of the surrounding netlist,
  // then hands back the rebuild's own result.
  auto around = [&](OPT_OTHER_SUBNET& s, auto&& rebuild) {
    s.bdd_sanity_check(trace);
    netlist->sweep_if_dirty();
    auto r = rebuild();
    s.bdd_sanity_check(trace);
    netlist->sweep_if_dirty();
    return r;
  };

  // Tried first, since a single LUT leaves nothing for the other methods to gain. A false result
  // comes back before the sub-netlist is changed, which is why the BDD decomposition below can
  // still start from subnet_a.
  const bool one_lut = around(subnet_a, [&] { return map_cone_to_one_lut(&subnet_a, opin_a); });
  bool good_enough = false, first_better = false;
  int bdd = -1;
  CDB_SGATE_NODE* opin_b = nullptr;
  std::vector<CDB_SGATE_NODE*> pins_b;
  std::vector<bool> fast_b;
  if (!one_lut) {
    if (factoring) {
      create_critical_subnet(gates, iterm, signals, fast, &subnet_b, &opin_b, &pins_b, fast_b);
      around(subnet_b, [&] { return fix_by_flatten_factor_map(&subnet_b, opin_b, pins_b, fast_b); });
      // A good enough factored result skips the BDD attempt, and bdd then stays -1.
      good_enough = solution_is_good_enough(&subnet_b, pins_b);
    }
    if (!(factoring && good_enough)) {
      bdd = around(subnet_a, [&] { return fix_by_bdd_decomposition(&subnet_a, opin_a, pins_a, trace); }) ? 1 : 0;
      // This is the one case in which two finished results compete. Elsewhere first_better stays
      // false, and choose_rebuild does not get as far as reading it.
      if (factoring && bdd > 0) first_better = first_subnet_is_better(&subnet_a, pins_a, fast_a, &subnet_b, pins_b, fast_b);
    }
  }
  const OPT_CRIT_CHOICE choice = choose_rebuild(one_lut, factoring, good_enough, bdd, first_better);
  subnet_a.bdd_sanity_check(trace);
  const bool success = choice != OPT_CRIT_NONE;
  OPT_OTHER_SUBNET* chosen = choice == OPT_CRIT_SUBNET_A ? &subnet_a : choice == OPT_CRIT_SUBNET_B ? &subnet_b : nullptr;
  CRIT_ASSERT(!success || chosen != nullptr, "!success || (subnet_to_use != 0)");

  if (!success) {
    opt_debug("Could not fix iterm %s %s", node->get_type_name(), node->get_debug_name().c_str());
    ++m_stats.m_inputs_failed;
    return false;
  }
  CDB_SGATE_NODE* opin = chosen == &subnet_a ? opin_a : opin_b;
  // The wire LUTs go into the sub-netlist, so they must be in place before stitch_back brings it
  // into the netlist.
  if (wire_luts)
    insert_wire_luts_for_fast_pins(chosen, opin, chosen == &subnet_a ? pins_a : pins_b,
                                   chosen == &subnet_a ? fast_a : fast_b);
  if (g_debug) {
    SUTIL_STATS stats;
    opt_debug("Successfully replaced subnet for iterm %s %s", node->get_type_name(), node->get_debug_name().c_str());
    stats.report_on_netlist(subnet_a.m_subnet);
  }
  dump(chosen->m_subnet, "Cloned netlist");
  if (one_lut) ++m_stats.m_one_lut;
  else if (chosen == &subnet_a) ++m_stats.m_bdd;
  else ++m_stats.m_factored;
  chosen->m_subnet->reset_info_functions_and_delete();
  chosen->stitch_back(true, false);
  ++m_stats.m_inputs_fixed;
  return true;
}

// Counting stops at the second pin, since 0, 1 or 2 is enough to decide. A null netlist gives
// false, which the assertions around the calls then report.
bool OPT_CRIT_SIGNAL_MOVER::netlist_has_one_output_pin(const CDB_SGATE_NETLIST* netlist) {
  if (!netlist) return false;
  int count = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list() && count < 2; ++it)
    if (sutil_is_a_output_pin(*it)) ++count;
  return count == 1;
}

// ---------------------------------------------------------------------------------------------
// Discovery
// ---------------------------------------------------------------------------------------------

void OPT_CRIT_SIGNAL_MOVER::clear_oterm_aux(CDB_SGATE_NETLIST* netlist) {
  // aux is one scratch field shared by the marking walks. Their values have a meaning only
  // relative to this reset, after which 0 stands for not reached.
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    for (CDB_SGATE_OTERM* o : (*it)->oterms())
      if (o) o->set_aux(0);
}

// Decides whether a path may run through the node, for the marking, collecting and duplicating
// walks alike. At most one output may have fanout: the walks mark outputs but collect nodes, and
// with a second used output collect_cone could list the same node twice. A null node gives false.
bool OPT_CRIT_SIGNAL_MOVER::look_through_sgate(const CDB_SGATE_NODE* node) {
  if (!node) return false;
  if (!node->is_wysiwyg()) {
    const CDB_SGATE_TYPE t = node->get_sgate_type();
    if (t != CDB_SGATE_COMB_ENUM && t != CDB_SGATE_LUT_ENUM && t != CDB_SGATE_MUX_ENUM) return false;
  } else if (!sutil_is_plm_wys_comb_normal(node, false, true) && !sutil_is_q6_wys_comb_normal(node, true)) {
    // A cell that neither test above accepts can still pass as an lcell, unless its mode, one
    // particular input or the port type of an output rules it out.
    const CDB_SGATE_WYSIWYG* w = const_cast<CDB_SGATE_NODE*>(node)->cast_to_wysiwyg();
    if (!w || !w->is_lcell()) return false;
    if (w->mode_is_set(1) || w->get_iterm_by_type(2, 0)) return false;
    for (const CDB_SGATE_OTERM* o : w->oterms())
      if (o && (o->get_port_type() == 10 || o->get_port_type() == 0)) return false;
  }
  // Counts the outputs in use, not those present: a cell with two outputs passes if one has no
  // fanout, and a node with no output in use passes too.
  int used = 0;
  for (const CDB_SGATE_OTERM* o : node->oterms())
    if (o && o->has_fanout()) ++used;
  return used <= 1;
}

// True if the path of a critical signal ends at this input and counts there. False has two
// meanings: the node can be looked through, or the signal arrives at an input that is neither an
// end nor a way on, such as a register input outside those tested below. Callers tell the two
// apart with look_through_sgate.
bool OPT_CRIT_SIGNAL_MOVER::iterm_is_hard_boundary(CDB_SGATE_ITERM* iterm) {
  CDB_SGATE_NODE* n = iterm->get_my_node();
  if (look_through_sgate(n)) return false;
  CDB_SGATE_WYSIWYG* w = n->is_wysiwyg() ? n->cast_to_wysiwyg() : nullptr;
  // Register cells are sorted out first, so the port types further down apply to lcells that are
  // not registers.
  const bool is_register = n->get_sgate_type() == CDB_SGATE_DFF_ENUM || (w && (w->is_lcell_ff() || w->is_ff()));
  if (is_register) {
    if (iterm == sutil_get_dff_data(n) || iterm == sutil_get_dff_enable(n) || iterm == sutil_get_dff_sclear(n) ||
        iterm == sutil_get_dff_sload(n))
      return true;
    // adata counts as a boundary while sload is connected and not ground. With sload grounded, the
    // same input falls through to the final false.
    if (iterm == sutil_get_dff_adata(n)) {
      CDB_SGATE_ITERM* sload = sutil_get_dff_sload(n);
      if (sload && cdb_is_connected(sload) && !sload->is_gnd()) return true;
    }
  } else if (!w || !w->is_lcell()) {
    return true;
  } else {
    // The port types not listed are no boundary. Type 1 depends on the rest of the cell: it counts
    // when input 31 is connected and not ground.
    switch (iterm->get_port_type()) {
      case 8: case 12: case 13: case 14: case 15: case 16: case 17: case 29: case 31: case 168:
        return true;
      case 1: {
        // A cell with a shorter input list has no such input: no hard boundary.
        CDB_SGATE_ITERM* t = n->get_input_count() > 31 ? n->get_input_term(31) : nullptr;
        if (t && t->is_connected() && !t->is_gnd()) return true;
        break;
      }
      default:
        break;
    }
  }
  // The driver is looked up for the message alone; the answer is already settled as false.
  CDB_SGATE_OTERM* feeder = iterm->get_source();
  CRIT_ASSERT(feeder != nullptr, "feeder_oterm != 0");
  opt_debug("Iterm fed by %s %s on sgate %s %s is not a look-through gate and also not a hard boundary",
            feeder->get_my_node()->get_type_name(), feeder->get_my_node()->get_debug_name().c_str(),
            n->get_type_name(), n->get_debug_name().c_str());
  return false;
}

// Judges a driver by its node alone, while iterm_is_hard_boundary also weighs which input of the
// node is reached.
bool OPT_CRIT_SIGNAL_MOVER::consider_as_hard_boundary(const CDB_SGATE_OTERM* oterm) {
  return !look_through_sgate(oterm->get_my_node());
}

// Depth-first walk from one signal through look-through gates to the boundary inputs. cur_aux must
// grow from signal to signal: an output counts as unvisited while its mark is smaller, so no
// clearing is needed between walks. In the walk of the third signal, an output marked 2 by the
// second is entered again and marked 3.
void OPT_CRIT_SIGNAL_MOVER::collect_hard_boundaries(CDB_SGATE_OTERM* signal, OPT_CRIT_BOUNDARY_MAP& map,
                                                    uint32_t cur_aux) {
  std::vector<CDB_SGATE_OTERM*> stack;
  signal->set_aux(cur_aux);
  stack.push_back(signal);
  while (!stack.empty()) {
    CDB_SGATE_OTERM* o = stack.back();
    stack.pop_back();
    CRIT_ASSERT(o->get_aux() == cur_aux, "oterm->get_aux() == cur_aux");
    for (CDB_SGATE_ITERM* i : o->get_fanout_vector()) {
      CDB_SGATE_NODE* n = i->get_my_node();
      if (iterm_is_hard_boundary(i)) {
        // No gate lies between the signal and this input, so there is no cone to rebuild.
        if (i->get_source() == signal) {
          opt_debug("Ignoring iterm on sgate %s %s as fanout of critical signal %s %s because it is fed directly by it",
                    n->get_type_name(), n->get_debug_name().c_str(), signal->get_my_node()->get_type_name(),
                    hpath(signal).c_str());
        } else {
          // An input has one driver, and a driver is expanded once per walk. The search matters
          // when the same signal is listed twice and so gets two walks.
          std::vector<CDB_SGATE_OTERM*>& v = map[i];
          if (std::find(v.begin(), v.end(), signal) == v.end()) v.push_back(signal);
        }
      } else if (look_through_sgate(n)) {
        // The walk goes on through an output only if its function depends on this input. An output
        // computed from other inputs alone stays unmarked.
        for (CDB_SGATE_OTERM* p : n->oterms())
          if (p && p->get_aux() < cur_aux && sutil_oterm_depends_on_iterm(n, p, i, true, true)) {
            p->set_aux(cur_aux);
            stack.push_back(p);
          }
      }
    }
  }
}

void OPT_CRIT_SIGNAL_MOVER::find_critical_iterms(CDB_SGATE_NETLIST* netlist,
                                                 const std::vector<CDB_SGATE_OTERM*>& signals,
                                                 std::vector<CDB_SGATE_ITERM*>& critical_iterms,
                                                 OPT_CRIT_BOUNDARY_MAP& map) {
  clear_oterm_aux(netlist);
  // Marks start at 1 because 0 means not reached: signals[0] gets 1 and signals[4] gets 5.
  for (size_t i = 0; i < signals.size(); ++i) collect_hard_boundaries(signals[i], map, static_cast<uint32_t>(i + 1));
  critical_iterms.clear();
  // This pass brings the map's keys into netlist order. It only reads, so the marks of the walks
  // stay in place for the decomposition.
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    for (CDB_SGATE_ITERM* t : (*it)->iterms())
      if (t && map.count(t)) critical_iterms.push_back(t);
}

// Separates side inputs from critical ones. A 5-input AND with critical input c and side inputs w,
// x, y, z becomes AND(c, AND(w, x, y, z)), which leaves two inputs on the critical gate. This
// relies on the marks set by find_critical_iterms and on gate types whose inputs may be regrouped.
int OPT_CRIT_SIGNAL_MOVER::decompose_fanout_comb_gates(CDB_SGATE_NETLIST* netlist) {
  // A copy of the node list, because gates are added to the netlist inside the loop. The new gates
  // are not visited themselves.
  std::vector<CDB_SGATE_NODE*> nodes = netlist->get_nodes();
  int split = 0;
  for (CDB_SGATE_NODE* node : nodes) {
    CDB_SGATE_COMB* gate = node->cast_to_comb();
    // Mark 0 on the output means that no critical signal reaches this gate.
    if (!gate || !gate->get_output_term(0) || gate->get_output_term(0)->get_aux() == 0) continue;
    std::vector<CDB_SGATE_ITERM*> side;
    for (CDB_SGATE_ITERM* t : gate->iterms()) {
      CRIT_ASSERT(cdb_is_connected(t), "cdb_is_connected( iterm )");
      // A constant counts as a side input. It is tested first, so the driver's mark is read only
      // for an input that is not constant.
      if (t->is_vcc_or_gnd() || t->get_source()->get_aux() == 0) side.push_back(t);
    }
    // Splitting off a single side input would put a one-input gate in front of it without taking
    // an input off the critical gate.
    if (side.size() < 2) continue;
    CDB_SGATE_COMB* fresh = sutil_create_new_comb(netlist, gate, gate->get_comb_type());
    opt_debug("Splitting off %s %s from %s %s for %d fanin", fresh->get_type_name(), fresh->get_debug_name().c_str(),
              gate->get_type_name(), gate->get_debug_name().c_str(), static_cast<int>(side.size()));
    for (CDB_SGATE_ITERM* t : side) {
      // Source and inversion must be taken over before the disconnect, after which the source is
      // gone. The inversion moves along with the input, so the link from the new gate to the old
      // one is not inverted.
      fresh->add_unordered_fanin_from_oterm(0, t->is_inverted(), t->get_source());
      t->disconnect_from_source(2);
      gate->remove_unordered_fanin_term(t);
    }
    gate->add_unordered_fanin_from_comb(0, false, fresh);
    ++split;
  }
  opt_debug("Decomposed %d comb gates in the fanout graph", split);
  m_stats.m_split_gates += static_cast<unsigned>(split);
  return split;
}

// Marks backwards what the head depends on. A driver that cannot be looked through, such as a
// register, is marked but not passed, so it forms the rim of the cone. That is how a critical
// signal coming from a register is later recognised as feeding this cone.
void OPT_CRIT_SIGNAL_MOVER::mark_fanin_cone(CDB_SGATE_OTERM* head, uint32_t marker) {
  std::vector<CDB_SGATE_OTERM*> stack;
  if (head->get_aux() != marker) {
    head->set_aux(marker);
    stack.push_back(head);
  }
  while (!stack.empty()) {
    CDB_SGATE_OTERM* o = stack.back();
    stack.pop_back();
    CDB_SGATE_NODE* n = o->get_my_node();
    if (!look_through_sgate(n)) continue;
    for (CDB_SGATE_ITERM* i : n->iterms()) {
      if (!driven(i) || !sutil_oterm_depends_on_iterm(n, o, i, true, true)) continue;
      CDB_SGATE_OTERM* d = i->get_source();
      if (d->get_aux() != marker) {
        d->set_aux(marker);
        stack.push_back(d);
      }
    }
  }
}

// Walks forward from the signals but steps only onto outputs that hold cone_marker. What remains
// are the gates that lie both behind a critical signal and in front of the boundary input. Their
// outputs change to cur_aux, and gates lists them in the order found.
void OPT_CRIT_SIGNAL_MOVER::mark_critical_part_of_cone(const std::vector<CDB_SGATE_OTERM*>& signals,
                                                       std::vector<CDB_SGATE_NODE*>& gates, uint32_t cone_marker,
                                                       uint32_t cur_aux) {
  gates.clear();
  std::vector<CDB_SGATE_OTERM*> stack;
  // Signals that no longer feed this cone lack cone_marker and are left out. The starting signals
  // are marked before the walk begins, so a gate whose only used output is one of them is not
  // collected, and that signal stays an input of the part to rebuild.
  for (CDB_SGATE_OTERM* s : signals)
    if (s->get_aux() == cone_marker) {
      s->set_aux(cur_aux);
      stack.push_back(s);
    }
  while (!stack.empty()) {
    CDB_SGATE_OTERM* o = stack.back();
    stack.pop_back();
    CRIT_ASSERT(o->get_aux() == cur_aux, "oterm->get_aux() == cur_aux");
    for (CDB_SGATE_ITERM* i : o->get_fanout_vector()) {
      CDB_SGATE_NODE* n = i->get_my_node();
      if (!look_through_sgate(n)) continue;
      // already is taken before an output changes its mark, so a node enters gates with its first
      // newly reached output and not again with a later one.
      bool already = false, added = false;
      for (CDB_SGATE_OTERM* p : n->oterms())
        if (p && p->get_aux() == cur_aux) already = true;
      for (CDB_SGATE_OTERM* p : n->oterms()) {
        if (!p) continue;
        const uint32_t a = p->get_aux();
        if (!sutil_oterm_depends_on_iterm(n, p, i, true, true)) continue;
        if (a == cone_marker) {
          p->set_aux(cur_aux);
          stack.push_back(p);
          added = true;
        } else if (a != cur_aux && a >= cone_marker) {
          // Outputs outside the cone hold less than cone_marker and are passed over. With markers
          // 1 and 2, an output marked 3 ends up here: it means aux was not cleared or the markers
          // were mixed up.
          MSG_INTERNAL_ERROR::report("aux == cur_aux || aux < marker", "OPT", "synth/opt/opt_delay_alg", __LINE__);
        }
      }
      if (added && !already) gates.push_back(n);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Duplication, critical sub-netlists, one LUT, wire LUTs
// ---------------------------------------------------------------------------------------------

void OPT_CRIT_SIGNAL_MOVER::duplicate_critical_cone(CDB_SGATE_NETLIST* netlist, CDB_SGATE_ITERM* iterm,
                                                    const std::vector<CDB_SGATE_NODE*>& gates, uint32_t& marker) {
  // Prepares the marks for duplicate_cone. Entered with marker 3, the outputs of the critical
  // gates get 3; drivers of their inputs that hold less than 3 lie outside that part and get 4,
  // where the walk back from the boundary input stops. The side logic behind them is therefore not
  // duplicated. marker comes back as 5.
  CRIT_ASSERT(cdb_is_connected(iterm) && !iterm->is_vcc_or_gnd(), "cdb_is_connected( iterm ) && !iterm->is_vcc_or_gnd()");
  // The outputs of the gates need their mark before the drivers are tested below, or a gate that
  // feeds another gate would be taken for an outside driver.
  for (CDB_SGATE_NODE* g : gates)
    for (CDB_SGATE_OTERM* o : g->oterms())
      if (o) o->set_aux(marker);
  ++marker;
  for (CDB_SGATE_NODE* g : gates)
    for (CDB_SGATE_ITERM* t : g->iterms())
      if (driven(t) && t->get_source()->get_aux() < marker - 1) t->get_source()->set_aux(marker);
  duplicate_cone(netlist, iterm->get_source(), marker, nullptr);
}

// Frees the inner gates of the cone behind head from readers outside it by moving those readers to
// clones. Outputs where the cone is to end must already hold marker, because the walk back stops
// there; if head holds it, the cone is empty. marker is raised by one in either case, so the
// caller has an unused value.
void OPT_CRIT_SIGNAL_MOVER::duplicate_cone(CDB_SGATE_NETLIST* netlist, CDB_SGATE_OTERM* head, uint32_t& marker,
                                           std::vector<CDB_SGATE_NODE*>* out) {
  const uint32_t m = marker;
  std::vector<CDB_SGATE_NODE*> cone;
  if (head->get_aux() == m) {
    opt_debug("Cone is empty");
  } else {
    collect_cone(head, m, cone);
    // collect_cone lists drivers before their readers. Reversed, a gate is handled before the
    // gates that drive it, so changes that its cloning makes to their fanout are seen when their
    // turn comes.
    std::reverse(cone.begin(), cone.end());
  }
  int clones = 0;
  for (CDB_SGATE_NODE* g : cone) {
    CRIT_ASSERT(look_through_sgate(g), "this->look_through_sgate( sgate )");
    for (CDB_SGATE_OTERM* p : g->oterms()) {
      // head is the output of the cone and may keep its outside readers.
      if (!p || p == head) continue;
      // The outside readers are gathered first, because moving them changes the fanout list that
      // is being walked.
      std::vector<CDB_SGATE_ITERM*> outside;
      for (CDB_SGATE_ITERM* f : p->fanouts()) {
        CDB_SGATE_NODE* fn = f->get_my_node();
        bool in_cone = false;
        // The output of a register can hold the mark as an end of the cone although the register
        // is not part of it. The mark therefore counts only on nodes that can be looked through.
        if (look_through_sgate(fn))
          for (CDB_SGATE_OTERM* q : fn->oterms())
            if (q && q->get_aux() == m) in_cone = true;
        if (!in_cone) outside.push_back(f);
      }
      if (outside.empty()) continue;
      CDB_SGATE_NODE* clone = nullptr;
      g->clone_node(MEM_MANAGER::get_default_segment(), &clone, 1);
      netlist->add_node(clone, true);
      // Taking the output by port index gives the counterpart of p even on a cell with several
      // outputs.
      CDB_SGATE_OTERM* to = clone->get_output_term(p->get_port_index());
      opt_debug("Cloning gate %s %s to %s for %d fanout outside cone", g->get_type_name(), g->get_debug_name().c_str(),
                clone->get_debug_name().c_str(), static_cast<int>(outside.size()));
      for (CDB_SGATE_ITERM* f : outside) {
        // The inversion belongs to the reading input and not to the driver. It is saved and set
        // again around the change of driver, since losing it would complement the value read.
        const bool invert = f->is_inverted();
        f->disconnect_from_source(2);
        to->insert_fanout(f);
        f->set_inverted(invert);
        CRIT_ASSERT(f->is_inverted() == invert, "fanout_iterm->is_inverted() == invert");
      }
      ++clones;
    }
  }
  opt_debug("Duplicated %d gates", clones);
  m_stats.m_clones += static_cast<unsigned>(clones);
  // The list runs from head towards the ends of the cone and holds the original gates; clones are
  // not in it.
  if (out) *out = cone;
  ++marker;
}

// Recursive walk that lists a gate after its drivers. The mark is set before descending, so a gate
// shared by two paths is listed once. The loop reads the mark of each driver afresh, because the
// descent through an earlier input may have reached that driver already.
void OPT_CRIT_SIGNAL_MOVER::collect_cone(CDB_SGATE_OTERM* oterm, uint32_t marker, std::vector<CDB_SGATE_NODE*>& cone) {
  CRIT_ASSERT(oterm->get_aux() != marker, "oterm->get_aux() != cur_aux");
  oterm->set_aux(marker);
  CDB_SGATE_NODE* n = oterm->get_my_node();
  CRIT_ASSERT(look_through_sgate(n), "this->look_through_sgate(sgate)");
  for (CDB_SGATE_ITERM* i : n->iterms())
    if (driven(i) && sutil_oterm_depends_on_iterm(n, oterm, i, true, true) && i->get_source()->get_aux() != marker)
      collect_cone(i->get_source(), marker, cone);
  cone.push_back(n);
}

// Builds one sub-netlist from the gates and finds its contact points: opin for the signal that
// feeds the boundary input, critical_pins for the critical signals. fix_critical_iterm may call it
// twice with the same gates to get its two rivals.
void OPT_CRIT_SIGNAL_MOVER::create_critical_subnet(std::vector<CDB_SGATE_NODE*>& gates, CDB_SGATE_ITERM* iterm,
                                                   const std::vector<CDB_SGATE_OTERM*>& signals,
                                                   const std::set<CDB_SGATE_OTERM*>& fast, OPT_OTHER_SUBNET* subnet,
                                                   CDB_SGATE_NODE** opin, std::vector<CDB_SGATE_NODE*>* critical_pins,
                                                   std::vector<bool>& fast_flags) {
  CRIT_ASSERT(subnet != nullptr && opin != nullptr && critical_pins != nullptr,
              "subnet != 0 && opin != 0 && critical_pins != 0");
  subnet->create_subnetlist(&gates);
  CDB_SGATE_OTERM* driver = iterm->get_source();
  CRIT_ASSERT(driver != nullptr, "fanout_oterm != 0");
  *opin = subnet->get_output_pin(driver);
  if (g_debug && *opin) {
    CDB_SGATE_ITERM* t = single_iterm(*opin);
    opt_debug("Outpin corresponding to hard boundary = %s %s and is fed by oterm %s", (*opin)->get_string_hpath().c_str(),
              (*opin)->get_debug_name().c_str(),
              t && t->get_source() ? t->get_source()->get_my_node()->get_debug_name().c_str() : "<const> ");
  }
  critical_pins->clear();
  fast_flags.clear();
  CDB_SGATE_NODE* node = iterm->get_my_node();
  for (CDB_SGATE_OTERM* s : signals) {
    CDB_SGATE_NODE* pin = subnet->get_input_pin(s);
    // A signal that does not feed these gates has no pin. It is left out of both vectors, which
    // keeps them equally long but possibly shorter than signals: of three signals with the second
    // missing, index 1 belongs to the third.
    if (!pin) {
      if (g_debug)
        opt_debug("Iterm on sgate %s %s does not depend on critical signal %s anymore", node->get_type_name(),
                  node->get_string_hpath().c_str(), hpath(s).c_str());
      continue;
    }
    const bool is_fast = fast.count(s) != 0;
    critical_pins->push_back(pin);
    fast_flags.push_back(is_fast);
    if (g_debug)
      opt_debug("Critical signal %s corresponds to input pin %s %s%s", hpath(s).c_str(), pin->get_string_hpath().c_str(),
                pin->get_debug_name().c_str(), is_fast ? " (fast)" : "");
  }
  if (g_debug) SUTIL_STATS().report_on_netlist(subnet->m_subnet);
  dump(subnet->m_subnet, "Subnetlist");
}

// A function with no more inputs than a LUT fits into one LUT, however many gates it has, so the
// number of input pins decides. With a limit of 6, a cone with five inputs is mapped and one with
// seven is refused before anything is changed.
bool OPT_CRIT_SIGNAL_MOVER::map_cone_to_one_lut(OPT_OTHER_SUBNET* subnet, CDB_SGATE_NODE* opin) {
  CDB_SGATE_NETLIST* sub = subnet->m_subnet;
  std::vector<CDB_SGATE_OTERM*> leaves;
  int counted = 0, luts = 0;
  CDB_SGATE_NODE* only = nullptr;
  for (auto it = sub->begin_node_list(); it != sub->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (sutil_is_a_input_pin(n)) {
      leaves.push_back(n->get_output_term(0));
    } else if (!sutil_is_a_output_pin(n)) {
      ++counted;
      // Holds the last inner node seen, which is used only if the count shows that it is the
      // single one.
      only = n;
      if (n->get_sgate_type() == CDB_SGATE_LUT_ENUM) ++luts;
    }
  }
  if (counted == 1 && luts == 1) {
    // Nothing needs mapping here; the flag asks for the LUT to be left whole.
    only->m_lut_flags |= k_lut_dont_unmap;
    opt_debug("Subnet consists of one LUT. We're done.");
    return true;
  }
  if (leaves.size() > CDB_LUTMASK::max_num_inputs) return false;
  // Existing LUTs are broken up into gates first, so that the mapper can cover the whole cone
  // afresh.
  m_unmapper.unmap_netlist(sub, true, true, false, true, false, false);
  map_cone_in_sub_subnet(subnet, opin, leaves);
  opt_debug("Mapped cone feeding critical pin to one LUT.");
  return true;
}

// Works one level deeper than the caller: the gates between the leaves and the output pin are cut
// out into a sub-netlist of their own, mapped there and stitched back into subnet, not into the
// netlist around it.
void OPT_CRIT_SIGNAL_MOVER::map_cone_in_sub_subnet(OPT_OTHER_SUBNET* subnet, CDB_SGATE_NODE* opin,
                                                   const std::vector<CDB_SGATE_OTERM*>& leaves) {
  CDB_SGATE_NETLIST* sub = subnet->m_subnet;
  clear_oterm_aux(sub);
  // The leaves get the same value that is passed on as marker, so duplicate_cone ends the cone at
  // them.
  for (CDB_SGATE_OTERM* l : leaves) l->set_aux(1);
  uint32_t marker = 1;
  CDB_SGATE_ITERM* t = single_iterm(opin);
  if (!driven(t)) return;
  std::vector<CDB_SGATE_NODE*> gates;
  duplicate_cone(sub, t->get_source(), marker, &gates);
  dump(sub, "After duplicating gates");
  // This happens when a leaf feeds the output pin directly, with no gate between.
  if (gates.empty()) {
    opt_debug("Critical subnet is empty -- don't do anything");
    return;
  }
  OPT_OTHER_SUBNET nested(sub, m_facade);
  nested.create_subnetlist(&gates);
  dump(nested.m_subnet, "After creating sub-subnetlist");
  CRIT_ASSERT(netlist_has_one_output_pin(nested.m_subnet), "this->netlist_has_one_output_pin( critical_netlist )");
  nested.m_subnet->garbage_collect(true);
  const unsigned k = CDB_LUTMASK::max_num_inputs;
  // The mapping sets the process-wide cut size; later passes get theirs back.
  const unsigned saved_cutsize = MAP_LUT_ANNOTATOR::s_map_max_cutsize;
  nested.lut_map(4, k, 34);
  MAP_LUT_ANNOTATOR::s_map_max_cutsize = saved_cutsize;
  // Runs before the loop that sets the flags, so LUTs it leaves in the sub-netlist are flagged as
  // well.
  if (k == 6) opt_bdd_small_plm_entry(nested.m_subnet, m_sgate_hier, m_facade, 35, true);
  for (auto it = nested.m_subnet->begin_node_list(); it != nested.m_subnet->end_node_list(); ++it)
    if ((*it)->get_sgate_type() == CDB_SGATE_LUT_ENUM) (*it)->m_lut_flags |= k_lut_dont_unmap;
  dump(sub, "After mapping sub-subnetlist");
  nested.stitch_back(true, false);
}

// Sends a fast signal through an extra LUT where it would enter the last LUT beside slower ones.
// This needs both kinds: with flags {true, false, false} the inputs fed by the first pin get a
// wire LUT, while {true, true} returns early.
void OPT_CRIT_SIGNAL_MOVER::insert_wire_luts_for_fast_pins(OPT_OTHER_SUBNET* subnet, CDB_SGATE_NODE* opin,
                                                           const std::vector<CDB_SGATE_NODE*>& critical_pins,
                                                           const std::vector<bool>& fast_flags) {
  CRIT_ASSERT(fast_flags.size() == critical_pins.size(), "fast_critical_pins.size() == critical_pins.size()");
  int nfast = 0, nslow = 0;
  for (bool f : fast_flags) (f ? nfast : nslow)++;
  if (nfast < 1 || nslow < 1) return;
  opt_debug("Subnet has %d slow critical signals and %d fast critical signals. Need some wire LUTs", nslow, nfast);
  CDB_SGATE_ITERM* t = single_iterm(opin);
  CRIT_ASSERT(t && cdb_is_connected(t), "cdb_is_connected( iterm )");
  // A rebuild may find that the cone is a constant: no signal is left to wait for.
  if (t->is_vcc_or_gnd()) {
    opt_debug("The critical output is a constant: no wire LUTs");
    return;
  }
  // The LUT that drives the output is the one that matters: a fast pin entering further back
  // already passes at least one more gate.
  CDB_SGATE_NODE* lut = t->get_source()->get_my_node();
  if (lut->get_sgate_type() != CDB_SGATE_LUT_ENUM) {
    opt_debug("That's weird, the critical output is not fed by a LUT");
    return;
  }
  std::vector<CDB_SGATE_ITERM*> inputs(lut->iterms().begin(), lut->iterms().end());
  for (CDB_SGATE_ITERM* i : inputs) {
    if (!driven(i) || !sutil_is_a_input_pin(i->get_source()->get_my_node())) continue;
    CDB_SGATE_NODE* pin = i->get_source()->get_my_node();
    // The range test covers pins that are not in critical_pins and has to come before fast_flags
    // is read with the index.
    const int k = sutil_index_in_sgate_vec(pin, critical_pins);
    if (k < 0 || k >= static_cast<int>(critical_pins.size()) || !fast_flags[static_cast<size_t>(k)]) continue;
    CDB_SGATE_LUT* w = insert_wire_lut(subnet->m_subnet, i);
    w->m_lut_flags |= k_lut_carry_flag | k_lut_dont_unmap;
    ++m_stats.m_wire_luts;
    opt_debug("Inserted wire LUT %s %s for fast critical input pin %s %s", w->get_debug_name().c_str(),
              w->get_string_hpath().c_str(), pin->get_debug_name().c_str(), pin->get_string_hpath().c_str());
  }
}

// Puts a LUT in front of iterm without changing the value that iterm sees. An inversion moves into
// the mask: the identity 0 to 0, 1 to 1 becomes 0 to 1, 1 to 0, and iterm then reads the LUT
// output uninverted. A constant becomes a LUT without inputs whose mask holds the value.
CDB_SGATE_LUT* OPT_CRIT_SIGNAL_MOVER::insert_wire_lut(CDB_SGATE_NETLIST* netlist, CDB_SGATE_ITERM* iterm) {
  CRIT_ASSERT(iterm != nullptr, "iterm");
  CDB_LUTMASK mask = CDB_LUTMASK::imask(1, 0);
  CDB_SGATE_LUT* lut = new CDB_SGATE_LUT(nullptr, mask);
  sutil_create_synthesized_name(lut, iterm->get_my_node(), "lut");
  netlist->add_node(lut, true);
  const bool constant = iterm->is_vcc_or_gnd();
  if (constant) {
    // The constant must be read before the disconnect, which takes away what is_vcc looks at.
    mask = iterm->is_vcc() ? CDB_LUTMASK::get_vcc_mask(0) : CDB_LUTMASK::get_gnd_mask(0);
    iterm->disconnect_from_source(2);
    iterm->set_inverted(false);
  } else {
    CDB_SGATE_ITERM* in = lut->create_input_term(12);
    lut->set_input_term(in, 0);
    if (iterm->is_inverted()) {
      iterm->set_inverted(false);
      mask = ~mask;
    }
  }
  lut->set_lut_mask(mask);
  if (constant) {
    lut->get_output_term(0)->insert_fanout(iterm);
  } else {
    // The driver is remembered first, because iterm no longer leads to it after the disconnect.
    CDB_SGATE_OTERM* old = iterm->get_source();
    old->insert_fanout(lut->get_input_term(0));
    iterm->disconnect_from_source(2);
    lut->get_output_term(0)->insert_fanout(iterm);
  }
  return lut;
}

// ---------------------------------------------------------------------------------------------
// Debug listing and report
// ---------------------------------------------------------------------------------------------

void OPT_CRIT_SIGNAL_MOVER::print_hard_boundaries(const std::vector<CDB_SGATE_ITERM*>& critical_iterms,
                                                  const OPT_CRIT_BOUNDARY_MAP& map,
                                                  const std::set<CDB_SGATE_OTERM*>& fast) {
  // Both come from find_critical_iterms, which lists the map's keys that it finds in the netlist.
  // Different sizes mean that a key belongs to a node outside it.
  CRIT_ASSERT(critical_iterms.size() == map.size(), "critical_iterm_vec.size() == iterm_to_critical_signal_map.size()");
  const char* sep = "--------------------------------------------------";
  opt_debug("%s", sep);
  opt_debug("  Hard boundaries and their critical signals (%d)", static_cast<int>(map.size()));
  opt_debug("%s", sep);
  for (CDB_SGATE_ITERM* i : critical_iterms) {
    auto it = map.find(i);
    if (it == map.end()) continue;
    CDB_SGATE_NODE* n = i->get_my_node();
    char head[512];
    // The buffer cuts this first part at 511 characters if names are long. The signals are
    // appended to a string and are not cut.
    std::snprintf(head, sizeof head, "  %s %s (%d) : ", n->get_type_name(), n->get_debug_name().c_str(),
                  static_cast<int>(it->second.size()));
    std::string line = head;
    for (CDB_SGATE_OTERM* s : it->second) {
      line += " " + hpath(s);
      if (fast.count(s)) line += "(fast) ";
    }
    opt_debug("%s", line.c_str());
  }
  opt_debug("%s", sep);
}

// Measures, for each critical signal, the longest path in look-through gates to the boundaries it
// reaches after the rebuild, then compares the number of signals per boundary with the number
// found before it. The walk ends only if there is no loop through look-through gates.
void OPT_CRIT_SIGNAL_MOVER::report_critical_signals(CDB_SGATE_NETLIST* netlist,
                                                    const std::vector<CDB_SGATE_ITERM*>& critical_iterms,
                                                    const std::vector<CDB_SGATE_OTERM*>& critical_signals,
                                                    const OPT_CRIT_BOUNDARY_MAP& map) {
  const char* sep = "----------------------------------------------";
  std::map<CDB_SGATE_OTERM*, int> boundary_counter;
  for (CDB_SGATE_OTERM* s : critical_signals) {
    clear_oterm_aux(netlist);
    std::map<CDB_SGATE_OTERM*, int> distance, boundary_distance;
    std::map<int, int> histogram;
    std::set<CDB_SGATE_OTERM*> visited, bad;
    const std::string spath = hpath(s);
    opt_debug("%s", sep);
    opt_debug("   Reporting for critical signal %s", s->get_my_node()->get_string_hpath().c_str());
    opt_debug("%s", sep);
    std::vector<CDB_SGATE_OTERM*> work{s};
    distance[s] = 0;
    // The list grows while it is walked, so it is indexed: push_back may move the storage and
    // would invalidate an iterator.
    for (size_t w = 0; w < work.size(); ++w) {
      CDB_SGATE_OTERM* o = work[w];
      const int d = distance[o];
      for (CDB_SGATE_ITERM* i : o->get_fanout_vector()) {
        CDB_SGATE_NODE* n = i->get_my_node();
        // Distances are kept per node, under its preferred output, so a register reached at both
        // data and enable has one entry.
        CDB_SGATE_OTERM* p = n->get_preferred_oterm();
        if (!p) continue;
        auto dp = distance.find(p);
        const int D = dp == distance.end() ? 0 : dp->second;
        p->set_aux(p->get_aux() + 1);
        visited.insert(p);
        if (iterm_is_hard_boundary(i)) {
          // The boundary adds no step of its own: a register fed directly is at distance 0, one
          // behind two gates at distance 2.
          if (d > D) distance[p] = d;
          boundary_distance[p] = std::max(d, D);
        } else if (look_through_sgate(n)) {
          // A longer path puts the output back into the list, so its readers are raised too. If
          // the signal feeds gate B directly and also through gate A, B first gets 1 and then 2
          // once A is expanded.
          if (d + 1 > D) {
            distance[p] = d + 1;
            work.push_back(p);
          }
          if (n->get_sgate_type() != CDB_SGATE_LUT_ENUM)
            opt_debug("Found gate %s %s on path from critical signal %s", n->get_type_name(), n->get_debug_name().c_str(),
                      s->get_my_node()->get_string_hpath().c_str());
          else if (!(n->m_lut_flags & k_lut_dont_unmap))
            opt_debug("Found LUT %s on path from critical signal %s that does not have the don't unmap flag set",
                      n->get_debug_name().c_str(), s->get_my_node()->get_string_hpath().c_str());
        } else {
          // The path ends at an input that is neither a boundary nor a way on. The output is
          // remembered, and the listing below marks it if the same node was also reached as a
          // boundary through another input.
          if (d > D) distance[p] = d;
          opt_debug(" -- Found gate %s %s on distance %d from signal %s", n->get_type_name(), n->get_debug_name().c_str(),
                    std::max(d, D), s->get_my_node()->get_type_name());
          bad.insert(p);
        }
      }
    }
    opt_debug("%s", sep);
    opt_debug("   Distances for %s", s->get_my_node()->get_string_hpath().c_str());
    opt_debug("%s", sep);
    for (auto& [t, dist] : boundary_distance) {
      // Counts boundaries by distance: distances 1, 2 and 2 give one entry for 1 and two for 2.
      ++histogram[dist];
      CDB_SGATE_NODE* tn = t->get_my_node();
      opt_debug("  Distance from %s to %s %s %s is %d%s", s->get_my_node()->get_string_hpath().c_str(),
                tn->get_type_name(), tn->get_debug_name().c_str(), tn->get_string_hpath().c_str(), dist,
                bad.count(t) ? " -- bad sgate on path" : "");
      // A boundary occurs once in each signal's table, so over the outer loop this adds up to the
      // number of signals that reach it.
      ++boundary_counter[t];
    }
    opt_debug("%s", sep);
    opt_debug("   Distance histogram for %s", s->get_my_node()->get_string_hpath().c_str());
    opt_debug("%s", sep);
    for (auto& [dist, c] : histogram) opt_debug("  Distance %d: %d", dist, c);
    opt_debug("%s", sep);
  }
  for (CDB_SGATE_ITERM* i : critical_iterms) {
    auto it = map.find(i);
    if (it == map.end()) continue;
    CDB_SGATE_NODE* n = i->get_my_node();
    // count is per node and includes signals that feed it directly, while before is per input and
    // leaves those out. A count above before can therefore come from a direct feed or from another
    // input of the same register.
    const int count = boundary_counter[n->get_preferred_oterm()];
    const int before = static_cast<int>(it->second.size());
    if (count < before)
      opt_debug("Sgate %s %s %s only depends on %d out of the %d original critical signals", n->get_type_name(),
                n->get_string_hpath().c_str(), n->get_debug_name().c_str(), count, before);
    else if (count > before)
      opt_debug("Sgate %s %s %s only depends on %d critical signals, which is more than the original %d",
                n->get_type_name(), n->get_string_hpath().c_str(), n->get_debug_name().c_str(), count, before);
  }
}
