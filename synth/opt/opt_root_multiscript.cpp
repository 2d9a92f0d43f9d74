// The multiscript over hierarchy chunks: a pre-pass of standard runs (ini opt_chunk). Every level
// of the design hierarchy that holds 500 to 5000 nodes is cut out into a sub-netlist; five
// different scripts run on five copies of it, each copy is LUT-mapped and costed, and the best
// copy replaces the chunk when it beats the first script's result clearly in area or depth.
// Costs five script runs and five LUT mappings per chunk tried, and one walk of the netlist per
// chunk to find its members.
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_other_subnet.h"
#include "opt_root.h"
#include "rtl_host_calls.h"
#include "sutil_stats.h"
#include "sutil_subnet.h"

namespace {

// Counts the nodes under each hierarchy level, keeps the levels of suitable size and tries each as
// one chunk. A chunk is a sub-netlist that is preprocessed once and then copied into five
// children; each child goes through its script, LUT mapping and costing before it meets the best
// one so far. A winner travels back in two steps: the child is stitched into the chunk, then the
// chunk into the design. Chunks run one after another on the same live netlist, so a later chunk
// sees what earlier ones changed.
constexpr int k_min_chunk = 500;
constexpr int k_max_chunk = 5000;
constexpr int k_children = 5;

// Falls back to the plain name when there is no instance name. Level counting and member selection
// both read this text, so a change here must suit both.
std::string node_path(const CDB_SGATE_NODE* n) {
  if (n->get_instance_name()) return n->get_string_hpath();
  return n->get_name();
}

// The text before the last "|", or "" without one.
std::string cut_last_level(const std::string& path) {
  const size_t bar = path.rfind('|');
  return bar == std::string::npos ? std::string() : path.substr(0, bar);
}

const RTL_SCRIPT_TABLE& child_table(int child) {
  static const RTL_SCRIPT_TABLE_ID k_tables[k_children] = {RTL_TABLE_MULTI_CHILD_0, RTL_TABLE_MULTI_CHILD_1,
                                                          RTL_TABLE_MULTI_CHILD_2, RTL_TABLE_MULTI_CHILD_3,
                                                          RTL_TABLE_MULTI_CHILD_4};
  if (child < 0 || child >= k_children) MSG_INTERNAL_ERROR::report("Bad script selection", "OPT", __FILE__, __LINE__);
  return rtl_script_table(k_tables[child]);
}

// Whatever the script returns is dropped: a child is judged by its cost alone.
void run_rows(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, BASEX_ELABORATE_INFO* elab_info,
              CMP_FACADE* facade, const RTL_SCRIPT_TABLE& table) {
  RTL_SCRIPT script;
  (void)script.process_script(netlist, hierarchy, elab_info, facade, SCRIPT_FROM_ARRAY, table.m_rows, table.m_num_rows,
                              nullptr, nullptr);
}

}  // namespace

void opt_chunk_by_hierarchy(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, BASEX_ELABORATE_INFO* elab_info,
                            CMP_FACADE* facade) {
  std::vector<std::pair<std::string, int>> levels;
  std::unordered_map<std::string, size_t> where;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    // A node counts once for each level above it: a|b|n adds one to a|b and one to a. Nested
    // levels can therefore both qualify, and a name without a bar counts nowhere.
    for (std::string prefix = cut_last_level(node_path(*it)); !prefix.empty(); prefix = cut_last_level(prefix)) {
      auto [pos, fresh] = where.emplace(prefix, levels.size());
      if (fresh) levels.emplace_back(prefix, 1);
      else ++levels[pos->second].second;
    }
  }
  for (size_t i = 0; i < levels.size();) {
    if (levels[i].second >= k_min_chunk && levels[i].second <= k_max_chunk) {
      ++i;
      continue;
    }
    // The last entry fills the gap and i stays put, so the moved entry gets its own size test.
    // This invalidates the indices held in where, which is not read after this point.
    levels[i] = levels.back();
    levels.pop_back();
  }
  for (const auto& [prefix, count] : levels) opt_debug("%s - %d", prefix.c_str(), count);
  // The added bar keeps level a|b from also taking in the nodes of a|bc.
  for (const auto& [prefix, count] : levels) opt_multiscript_chunk(netlist, hierarchy, elab_info, facade, prefix + "|", count);
}

void opt_multiscript_chunk(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, BASEX_ELABORATE_INFO* elab_info,
                           CMP_FACADE* facade, const std::string& prefix, int expected) {
  opt_debug("Looking at gates with prefix %s...", prefix.c_str());
  std::vector<CDB_SGATE_NODE*> members;
  bool state_content = false;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    // Pins are never members: a chunk's pins are made for it.
    if (n->get_sgate_type() == CDB_SGATE_IO_ENUM) continue;
    if (node_path(n).compare(0, prefix.size(), prefix) != 0) continue;
    members.push_back(n);
    // One such node rejects the whole chunk, but the walk goes on so that the message below gives
    // the full member count.
    if (sutil_is_a_protect_buffer(n) || n->get_sgate_type() == CDB_SGATE_STATE_ENUM) state_content = true;
  }
  // The two numbers may differ: the expected count includes pins, and an earlier chunk may have
  // changed the netlist since it was taken.
  opt_debug("Found %d of %d expected members", static_cast<int>(members.size()), expected);
  if (state_content) {
    opt_debug("  rejected for state machine content");
    return;
  }
  OPT_OTHER_SUBNET chunk(netlist, facade);
  chunk.create_subnetlist(&members);
  // True means that a child already sits in the chunk. Otherwise the chunk goes out of scope
  // without being stitched, preprocessing included.
  if (opt_multiscript(chunk, hierarchy, elab_info, facade)) chunk.stitch_back(false, false);
}

// Works on the chunk in place before any child is filled, so all five scripts start from the same
// gates. One CSUM gate is enough to select table A.
void opt_run_preprocessing_script(OPT_OTHER_SUBNET& chunk, CDB_SGATE_HIERARCHY* hierarchy,
                                  BASEX_ELABORATE_INFO* elab_info, CMP_FACADE* facade) {
  bool has_csum = false;
  for (auto it = chunk.m_subnet->begin_node_list(); it != chunk.m_subnet->end_node_list() && !has_csum; ++it)
    has_csum = (*it)->get_sgate_type() == CDB_SGATE_CSUM_ENUM;
  run_rows(chunk.m_subnet, hierarchy, elab_info, facade,
           rtl_script_table(has_csum ? RTL_TABLE_MULTI_PREPROC_A : RTL_TABLE_MULTI_PREPROC_B));
  SUTIL_STATS().report_on_netlist(chunk.m_subnet, -1, "preproc sub");
}

// The object mapped here is the one that is costed and, if it wins, stitched back, so whatever
// this step does to it reaches the design.
void opt_map_child(OPT_OTHER_SUBNET& child) {
  SUTIL_STATS().report_on_netlist(child.m_subnet, -1, "pre_lutmap");
  child.lut_map(true, CDB_LUTMASK::max_num_inputs, 66);
  for (CDB_SGATE_NODE* n : child.m_subnet->get_nodes())
    if (n->get_sgate_type() == CDB_SGATE_DFF_ENUM || n->get_sgate_type() == CDB_SGATE_LUT_ENUM)
      for (CDB_SGATE_ITERM* t : n->iterms())
        if (t) t->set_port_type(DB_IPORT_GENERIC);
  child.m_subnet->reset_info_functions_and_delete();
}

void opt_cost_child(OPT_OTHER_SUBNET& child, OPT_CHILD_COST& cost) {
  SUTIL_DESIGN_FLAGS flags;
  flags.analyze_netlist(child.m_subnet, "cost rpt");
  cost.m_valid = flags.is_valid() ? 1 : 0;
  cost.m_area = flags.get_area();
  cost.m_match_count = flags.get_match_count();
  sutil_dump_delay_info(child.m_subnet, "cost rpt", &cost.m_max_depth, &cost.m_avg_depth);
}

bool opt_child_beats(const OPT_CHILD_COST& best, const OPT_CHILD_COST& child) {
  // Costs are compared only between valid children with equal match counts. If child 0 is invalid,
  // no other child can displace it and nothing is stitched.
  if (!best.m_valid || !child.m_valid || best.m_match_count != child.m_match_count) return false;
  bool better = false;
  if (child.m_area < best.m_area && best.m_max_depth >= child.m_max_depth) {
    // Integer division cuts toward zero, so a saving must reach a full 10 percent: from 1000 to
    // 900 gives -10 and wins, from 1000 to 905 gives -9 and does not.
    const int32_t pct = ((child.m_area - best.m_area) * 100) / best.m_area;
    if (pct <= -10) {
      opt_debug("CHILD has %d pct area savings", pct);
      better = true;
    }
  }
  // Depth alone can win when area does not grow: 12 against 9 is enough, 12 against 10 is not.
  if (best.m_max_depth > child.m_max_depth && child.m_area <= best.m_area &&
      best.m_max_depth - child.m_max_depth >= 3.0) {
    opt_debug("CHILD has %d hops lower max depth", static_cast<int>(best.m_max_depth - child.m_max_depth));
    return true;
  }
  return better;
}

bool opt_multiscript(OPT_OTHER_SUBNET& chunk, CDB_SGATE_HIERARCHY* hierarchy, BASEX_ELABORATE_INFO* elab_info,
                     CMP_FACADE* facade) {
  // Every child is LUT-mapped to be costed.
  if (!opt_mappers_may_run("Multiscript")) return false;
  std::vector<std::unique_ptr<OPT_OTHER_SUBNET>> children;
  for (int i = 0; i < k_children; ++i) children.push_back(std::make_unique<OPT_OTHER_SUBNET>(chunk.m_subnet, facade));
  opt_debug("***********************************");
  opt_debug(" starting multiscript");
  opt_debug("***********************************");
  SUTIL_STATS().report_on_netlist(chunk.m_subnet, -1, "extracted sub");
  opt_run_preprocessing_script(chunk, hierarchy, elab_info, facade);
  OPT_CHILD_COST costs[k_children];
  int best = 0;
  for (int i = 0; i < k_children; ++i) {
    OPT_OTHER_SUBNET& child = *children[i];
    child.create_from_subnet(&chunk);
    run_rows(child.m_subnet, hierarchy, elab_info, facade, child_table(i));
    opt_map_child(child);
    std::string label = "CHILD_";
    label += std::to_string(i);
    SUTIL_STATS().report_on_netlist(child.m_subnet, -1, label.c_str());
    opt_cost_child(child, costs[i]);
    // The rival is the best child so far, not always child 0. With equal depths and areas 1000,
    // 890 and 850, child 1 wins with -11 percent, but child 2 gains only 4 percent on child 1 and
    // loses, although it is the smallest.
    if (i >= 1 && opt_child_beats(costs[best], costs[i])) {
      opt_debug("CHILD %d beats CHILD %d", i, best);
      best = i;
    }
  }
  bool stitched = false;
  // Child 0 serves as the yardstick and is never stitched; if it stays best, the caller gets false
  // and the design keeps its own gates.
  if (best != 0) {
    opt_debug("Stitching CHILD %d", best);
    children[best]->stitch_back(false, false);
    stitched = true;
  }
  opt_debug("***********************************");
  opt_debug(" end of multiscript");
  opt_debug("***********************************");
  return stitched;
}
