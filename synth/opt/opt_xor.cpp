// The XOR optimiser: collection of the XOR gates, grouping by hierarchy, the necessity check and
// the flattening of XOR trees before the factoring engine (opt_xor_factor.cpp) rebuilds a group.
//
// Reads convert_to_lut, rtl_xor_verbose, xor_ignore_hier_id and xor_quarl_cmp at the start of
// each run. A group is cut out as a sub-netlist, flattened there and, when the check passes,
// stitched back in place of the original gates, which the sweep at the end removes. Cost: one
// topological order and one delay computation of the netlist per run, and per group a delay
// computation of the netlist, the copy of the group and two delay computations of the copy.
#include "opt_xor.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gen_profiler.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_rtl_odc.h"
#include "sutil_aux.h"
#include "sutil_delay_expert.h"
#include "sutil_ops.h"
#include "sutil_sort.h"

namespace {

void require(bool cond, const char* text) {
  if (!cond) MSG_INTERNAL_ERROR::report(text, "OPT", __FILE__, __LINE__);
}

const char* on_off(bool on) { return on ? "on " : "off"; }

long long seconds_since(time_t start) { return static_cast<long long>(std::time(nullptr) - start); }

// Falls back to 1 when there is no expert or no delay model, so bounds built from it stay above
// zero: with the default m_depth_factor of 4, the netlist depth bound is then 4.
int lut_delay(const SUTIL_DELAY_EXPERT* expert) {
  return expert && expert->get_model() ? expert->get_model()->get_delay(CDB_SGATE_LUT_ENUM) : 1;
}

}  // namespace

OPT_XOR_OPTIMIZER::OPT_XOR_OPTIMIZER(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, CMP_FACADE* facade)
    : m_facade(facade), m_hierarchy(hierarchy), m_netlist(netlist), m_subnet(netlist, facade) {
  m_verbose = opt_load_options().m_rtl_verbose;
  reset();
}

// A check that stops early leaves its delay expert in m_xor_delay_expert for the next one, so an
// owned expert can still be alive here and is freed with the optimiser.
OPT_XOR_OPTIMIZER::~OPT_XOR_OPTIMIZER() {
  reset();
  if (m_own_delay_expert) delete m_xor_delay_expert;
}

// Drops the collected gates and the cut-out group but keeps the option flags and the delay expert.
// The subnet is cleared before m_subnet_gates because it refers to that vector.
void OPT_XOR_OPTIMIZER::reset() {
  m_xor_list.clear();
  m_vec_xor_vec.clear();
  m_hier_index.clear();
  m_subnet.clear();
  m_subnet_gates.clear();
}

// Flags are only ever switched on here, so one found on in an earlier run, or set by a script
// step, stays on for the later runs of the same object. The factoring engine reads its own options
// from the INI settings and takes none of these flags.
void OPT_XOR_OPTIMIZER::read_options() {
  if (cfg_is_on("convert_to_lut")) m_convert_to_lut = true;
  if (opt_load_options().m_rtl_verbose) m_verbose = true;
  if (cfg_is_on("rtl_xor_verbose")) m_xor_verbose = true;
  if (cfg_is_on("xor_ignore_hier_id")) m_ignore_hier_id = true;
  if (cfg_is_on("xor_quarl_cmp")) {
    m_single_hier = true;
    m_convert_to_lut = true;
    m_ignore_hier_id = true;
  }
  const char* sep = "+----------------------------+-----------+----------------------------+";
  opt_debug_level(3, "+---------------------------------------------------------------------+");
  opt_debug_level(3, "; XOR Optimization Related INI Usage                                  ;");
  opt_debug_level(3, "%s", sep);
  opt_debug_level(3, "; Option                     ; Usage     ; Notes                      ;");
  opt_debug_level(3, "%s", sep);
  opt_debug_level(3, "; opt_handle_xor_sgh         ; %s       ; put in single hierarchy    ;", on_off(m_single_hier));
  opt_debug_level(3, "; convert_to_lut             ; %s       ; map factor to LUT          ;", on_off(m_convert_to_lut));
  opt_debug_level(3, "; rtl_xor_verbose            ; %s       ; more information           ;", on_off(m_xor_verbose));
  opt_debug_level(3, "; xor_ignore_hier_id         ; %s       ; optimize XORs altogether   ;", on_off(m_ignore_hier_id));
  opt_debug_level(3, "%s", sep);
}

// Rebuilds m_xor_list from scratch with the outputs of XOR gates that have at least two inputs. It
// has to run again after anything that widens, rewires or sweeps gates, because the list holds
// plain pointers into the netlist.
void OPT_XOR_OPTIMIZER::collect_xors() {
  require(m_netlist != nullptr, "m_netlist");
  m_xor_list.clear();
  m_netlist->prepare_for_use();
  m_netlist->sweep();
  SUTIL_SORT sorter(m_facade, false);
  std::vector<CDB_SGATE_NODE*> order;
  sorter.get_topological_order(m_netlist, order);
  for (CDB_SGATE_NODE* n : order)
    if (sutil_is_a_xor(n) && n->get_input_count() >= 2 && n->get_output_term(0))
      m_xor_list.push_back(n->get_output_term(0));
  // Moving an inversion through one gate can put a new one on the input of a gate already passed,
  // so passes repeat until one moves nothing. The |= does not short-circuit, so each gate is tried
  // in each pass.
  for (bool pushed = true; pushed;) {
    pushed = false;
    for (CDB_SGATE_OTERM* o : m_xor_list) pushed |= opt_push_xor_input_inversions(o->get_my_node());
  }
}

// The name id of the parent of the gate's instance name.
uint32_t OPT_XOR_OPTIMIZER::get_hier_id(const CDB_SGATE_NODE* gate) const {
  const HDB_INSTANCE_NAME* name = gate->get_instance_name();
  if (!name) {
    if (!m_single_hier) opt_debug("Warning: There is no instance name for the node: %s", gate->get_debug_name().c_str());
    // Gates without a name share this one id and therefore end up in one common group.
    return OPT_XOR_NO_HIER_ID;
  }
  std::unique_ptr<HDB_INSTANCE_NAME> parent = name->get_parent();
  return HDB_NAME_MGR::get_iname_id(parent.get());
}

// Groups appear in the order their first gate has in m_xor_list, and gates keep that order within
// a group. For example, gates with ids 7, 9, 7 give group 0 with the first and third gate and
// group 1 with the second.
void OPT_XOR_OPTIMIZER::group_by_hierarchy() {
  m_vec_xor_vec.clear();
  m_hier_index.clear();
  for (CDB_SGATE_OTERM* o : m_xor_list) {
    const unsigned id = get_hier_id(o->get_my_node());
    unsigned* index = m_hier_index.find(id);
    if (!index) {
      m_vec_xor_vec.push_back(std::make_unique<std::vector<CDB_SGATE_OTERM*>>());
      m_hier_index[id] = static_cast<unsigned>(m_vec_xor_vec.size() - 1);
      index = m_hier_index.find(id);
    }
    m_vec_xor_vec[*index]->push_back(o);
  }
}

// Cuts the listed gates out into m_subnet, which owns the returned netlist; the pointer is good
// only until the next clear or clone. The gate list is a member rather than a local because the
// subnet goes on referring to it after this returns.
CDB_SGATE_NETLIST* OPT_XOR_OPTIMIZER::clone_xors(const std::vector<CDB_SGATE_OTERM*>& xors) {
  m_subnet.clear();
  m_subnet_gates.clear();
  m_subnet_gates.reserve(xors.size());
  for (CDB_SGATE_OTERM* o : xors) m_subnet_gates.push_back(o->get_my_node());
  m_subnet.create_subnetlist(&m_subnet_gates);
  return m_subnet.m_subnet;
}

// Widens every XOR gate through its XOR fan-in until a pass widens nothing, then sweeps.
bool OPT_XOR_OPTIMIZER::collapse_netlist(CDB_SGATE_NETLIST* netlist) {
  bool changed = false;
  for (bool again = true; again;) {
    again = false;
    for (CDB_SGATE_NODE* n : netlist->get_nodes())
      if (sutil_is_a_xor(n)) again |= opt_widen_xor(n);
    changed |= again;
  }
  netlist->prepare_for_use();
  // Gates whose inputs were absorbed by a wider XOR may now drive nothing and go here. A sweep
  // that removes something counts as a change even if no gate was widened.
  if (netlist->sweep() > 0) changed = true;
  return changed;
}

// Below the bound and a small part of the netlist's depth (a depth of 0 is always too shallow).
bool OPT_XOR_OPTIMIZER::too_shallow(int depth, int bound, int netlist_depth) const {
  // The test for 0 comes first and also guards the division. The quotient is truncated: with a
  // ratio of 2, a bound of 4 and a depth of 3, a netlist depth of 8 gives 2 and passes, while 9
  // gives 3 and is too shallow.
  return depth < bound && (depth == 0 || netlist_depth / depth > static_cast<int>(m_depth_ratio));
}

bool OPT_XOR_OPTIMIZER::close_to_optimal(int before, int after) const {
  // With the factor of 2, depth 7 before and 4 after counts as close (7 < 8), while 8 before does
  // not, so flattening must at least halve the depth to be worth it.
  return before < static_cast<int>(m_optimal_factor) * after;
}

// The tests run from cheap to costly: gate count, depth in the netlist, then depth of a clone
// before and after flattening. Only the clone is flattened, so a rejected group leaves the
// netlist's gates as they were.
bool OPT_XOR_OPTIMIZER::necessity_check(const std::vector<CDB_SGATE_OTERM*>& xors, int netlist_depth) {
  const time_t start = std::time(nullptr);
  time_t step = start;
  auto spent = [&](const char* what) {
    if (m_verbose) opt_debug_level(3, "Spent %llds in %s", seconds_since(step), what);
    step = std::time(nullptr);
  };
  if (m_verbose) opt_debug_level(3, "Checking the number of xors: %d", static_cast<int>(xors.size()));
  // The limit itself is rejected: with the default of 20, a group needs at least 21 XORs.
  if (xors.size() <= m_min_xors) {
    opt_debug_level(3, "Not enough number of xors to work on");
    return false;
  }
  spent("checking the number of xors");

  // The delay table is shared by every expert, and computing another netlist's delays replaces
  // it, so a kept expert computes the netlist's delays again before they are read.
  if (!m_xor_delay_expert) {
    m_xor_delay_expert = sutil_get_default_delay_expert(m_netlist);
    m_own_delay_expert = true;
  } else {
    m_xor_delay_expert->compute_all_delays(true);
  }
  require(m_xor_delay_expert != nullptr, "m_xor_delay_expert != 0");
  int xor_depth = 0;
  // The delay into an output plus the delay onward from it is the length of the longest path
  // through that gate, so 3 in and 4 out count as 7. The group is judged by its deepest gate.
  for (CDB_SGATE_OTERM* o : xors)
    xor_depth = std::max(xor_depth, m_xor_delay_expert->compute_fanin_delay(o, 300) +
                                        m_xor_delay_expert->compute_fanout_delay(o, 300));
  if (m_verbose) opt_debug_level(3, "Checking the max depth of xors in the netlist: %d", xor_depth);
  const int lut = lut_delay(m_xor_delay_expert);
  if (too_shallow(xor_depth, static_cast<int>(m_depth_factor) * lut, netlist_depth)) {
    opt_debug_level(3, "Not deep enough in the netlist");
    // The expert is kept on this exit, and the next check recomputes its delays instead of
    // creating another.
    return false;
  }
  spent("checking max xor depth");

  CDB_SGATE_NETLIST* clone = clone_xors(xors);
  spent("subnet cloning");
  SUTIL_DELAY_EXPERT* sub_expert = sutil_get_default_delay_expert(clone);
  const int before = sub_expert->compute_all_delays(true);
  if (m_verbose) opt_debug_level(3, "Checking the depth of xor subnet before collapsing: %d", before);
  // The bound is a single LUT delay here, so with a delay of 1 only a subnet of depth 0 is turned
  // away.
  if (too_shallow(before, lut, netlist_depth)) {
    opt_debug_level(3, "Not deep enough in the xor subnet");
    delete sub_expert;
    return false;
  }
  spent("computing logic depth before collapsing");
  // The clone is flattened in place under the same expert, so the second computation gives the
  // depth that the first one is compared with.
  collapse_netlist(clone);
  spent("collapsing");
  const int after = sub_expert->compute_all_delays(true);
  if (m_verbose) {
    spent("computing logic depth after collapsing");
    opt_debug_level(3, "After collapsing: xor subnetlist has depth %d (optimal)", after);
    opt_debug_level(3, "Checking how close the xor subnet has been to the optimal");
  }
  bool worth = true;
  if (close_to_optimal(before, after)) {
    opt_debug_level(3, "Already close to optimal");
    worth = false;
  }
  // Once a group has been fully measured the expert is dropped, whatever the verdict, and the next
  // check creates a new one. On success the caller goes on to change the netlist this expert was
  // made for.
  if (m_own_delay_expert) delete m_xor_delay_expert;
  m_xor_delay_expert = nullptr;
  m_own_delay_expert = false;
  delete sub_expert;
  if (m_verbose) opt_debug_level(3, "Spent %llds in total in necessity check", seconds_since(start));
  return worth;
}

// Collects, checks and rebuilds the XOR groups; true when the netlist changed.
bool OPT_XOR_OPTIMIZER::opt_xor_factor_xor() {
  GEN_PROFILER scope("OPT", "opt_xor_factor_xor");
  const time_t start = std::time(nullptr);
  m_whole_netlist = false;
  m_netlist->garbage_collect(false);
  read_options();
  collect_xors();
  bool changed = false;
  if (!m_xor_list.empty()) {
    opt_debug_level(3, "Initial: %d XORs found in total", static_cast<int>(m_xor_list.size()));
    SUTIL_DELAY_EXPERT* expert = sutil_get_default_delay_expert(m_netlist);
    // Measured once, before any group is rebuilt; every check in this run compares against this
    // depth, even after earlier groups have changed the netlist.
    const int depth = expert->compute_all_delays(true);
    delete expert;
    opt_debug_level(3, "Initial: entire netlist has depth %d", depth);

    if (!m_single_hier && !m_ignore_hier_id) {
      group_by_hierarchy();
      // A single group covers all the XORs, so it takes the whole-netlist path below, which
      // flattens in place instead of stitching a clone back.
      if (m_vec_xor_vec.size() == 1) {
        m_whole_netlist = true;
      } else {
        for (auto& group : m_vec_xor_vec) {
          std::vector<CDB_SGATE_OTERM*>& xors = *group;
          require(!xors.empty(), "num_xors > 0");
          CDB_SGATE_NODE* first = xors.front()->get_my_node();
          if (const HDB_INSTANCE_NAME* name = first->get_instance_name()) {
            std::unique_ptr<HDB_INSTANCE_NAME> parent = name->get_parent();
            opt_debug_level(3, "Hierarchy %s: found %d XORs", parent->c_str(), static_cast<int>(xors.size()));
          }
          if (!necessity_check(xors, depth)) {
            opt_debug_level(3, "Skipping Quarl's algorithm");
            continue;
          }
          opt_debug_level(3, "Performing Quarl's algorithm ...");
          // The engine's fan-in walk takes an auxiliary value of 1 as already visited, and its
          // single-use test reads the second value. A stale mark could cut the walk short and hide
          // a row that feeds a divisor, so this must precede the engine's constructor, which does
          // the walk.
          sutil_reset_aux_and_aux2_values(m_netlist);
          CDB_SGATE_NETLIST* clone = m_subnet.m_subnet;
          require(clone != nullptr, "cloned_xor_subnet");
          // The old entries point at the gates being replaced. The list is refilled from the
          // flattened clone before stitching, so the engine then works on the gates that took
          // their place.
          xors.clear();
          for (CDB_SGATE_NODE* n : clone->get_nodes()) {
            if (sutil_is_a_pin(n)) continue;
            require(sutil_is_a_xor(n), "sutil_is_a_pin(sgate)");
            xors.push_back(n->get_output_term(0));
          }
          m_subnet.stitch_back(true, true);
          // Stitching has already replaced the gates, so the run counts as a change even when the
          // engine extracts no divisor.
          changed = true;
          if (xors.empty()) continue;
          OPT_XOR_FACTOR_ENGINE engine(&xors, get_hier_id(xors.front()->get_my_node()), m_facade, m_hierarchy,
                                       m_netlist);
          engine.run();
        }
      }
    }
    // Frees an expert left by a group rejected early, so the whole-netlist check does not start
    // from one kept across the rebuilding of other groups.
    if (m_own_delay_expert) delete m_xor_delay_expert;
    m_xor_delay_expert = nullptr;
    m_own_delay_expert = false;
    if (m_single_hier || m_ignore_hier_id || m_whole_netlist) {
      if (!necessity_check(m_xor_list, depth)) {
        opt_debug_level(3, "Skipping Quarl's algorithm");
      } else {
        opt_debug_level(3, "Performing Quarl's algorithm ...");
        sutil_reset_aux_and_aux2_values(m_netlist);
        if (collapse_netlist(m_netlist)) changed = true;
        // Flattening widens and sweeps gates, so the outputs collected earlier may be gone and the
        // engine needs a new list.
        collect_xors();
        if (!m_xor_list.empty()) {
          OPT_XOR_FACTOR_ENGINE engine(&m_xor_list, get_hier_id(m_xor_list.front()->get_my_node()), m_facade,
                                       m_hierarchy, m_netlist);
          if (engine.run()) changed = true;
        }
      }
    }
    if (changed) {
      // The sweep inside this call clears the grounded inputs and dead gates that the engine's
      // rewiring leaves behind, so the final count covers live XORs only.
      collect_xors();
      sutil_reset_aux_and_aux2_values(m_netlist);
      opt_debug_level(3, "End: %d XORs found in total", static_cast<int>(m_xor_list.size()));
      if (m_verbose && !m_xor_list.empty()) {
        CDB_SGATE_NETLIST* clone = clone_xors(m_xor_list);
        SUTIL_DELAY_EXPERT* sub_expert = sutil_get_default_delay_expert(clone);
        opt_debug_level(3, "End: xor subnetlist has depth %d", sub_expert->compute_all_delays(true));
        // The expert goes before the clone it was built on is cleared.
        delete sub_expert;
        m_subnet.clear();
        SUTIL_DELAY_EXPERT* end_expert = sutil_get_default_delay_expert(m_netlist);
        opt_debug_level(3, "End: entire netlist has depth %d", end_expert->compute_all_delays(true));
        delete end_expert;
      }
      m_netlist->prepare_for_use();
      m_netlist->sweep();
    }
  }
  opt_debug_level(3, "Spent %llds in Quarl's xor optimization", seconds_since(start));
  return changed;
}

bool opt_xor_factor_xor(OPT_XOR_OPTIMIZER* optimizer) { return optimizer->opt_xor_factor_xor(); }
