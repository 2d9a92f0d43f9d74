/*
 * Finds the signals worth speeding up first and offers small look-up services around that work.
 * Critical signals are taken from an ini list of names if it holds any; otherwise a timing
 * analysis gives slacks and a depth, and a delay expert gives arrival levels to filter by. The
 * partition manager is one shared object that owns its partitions and must be created before
 * get_instance can return it. The remaining functions are independent helpers for hierarchy paths,
 * netlist statistics and vectors of nodes.
 */
#include "sutil_crit_pins.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <memory>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "msg_service.h"
#include "sutil_delay_expert.h"
#include "sutil_timing.h"

namespace {

// Runs of separators yield no empty names: "a, b" gives a and b. A null text gives an empty list,
// so an unset ini key needs no check by the caller.
std::vector<std::string> split_names(const char* text) {
  std::vector<std::string> names;
  std::string cur;
  for (const char* p = text; p && *p; ++p) {
    if (*p == ',' || *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
      if (!cur.empty()) names.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  if (!cur.empty()) names.push_back(cur);
  return names;
}

// Every output terminal by its path, and by its node's path for the node's first output.
std::map<std::string, CDB_SGATE_OTERM*> oterms_by_name(const CDB_SGATE_NETLIST* netlist) {
  std::map<std::string, CDB_SGATE_OTERM*> by_name;
  // emplace keeps an existing entry, so when two terminals share a name the one earlier in the
  // node list is found.
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    for (CDB_SGATE_OTERM* o : n->oterms())
      if (o) by_name.emplace(o->get_string_hpath(), o);
    if (CDB_SGATE_OTERM* o = n->get_output_term(0)) {
      by_name.emplace(n->get_string_hpath(), o);
      if (!n->get_name().empty()) by_name.emplace(n->get_name(), o);
    }
  }
  return by_name;
}

bool is_path_start(const CDB_SGATE_NODE* n) {
  if (SUTIL_DELAY_MODEL_BVA::is_path_boundary(n) || cdb_is_sequential(n)) return true;
  SUTIL_DELAY_MODEL_BVA model(sutil_get_fanin_delay);
  // A node without delay of its own also starts a path, except a buffer, which is left to pass on
  // the arrival of its driver.
  return model.get_node_delay(n) == 0 && n->get_sgate_type() != CDB_SGATE_BUFFER_ENUM;
}

void warn_missing(const std::string& name) {
  MSG_W msg;
  msg.fill_args("Critical signal %1!s! is not in the netlist", name);
  msg.post();
}

}  // namespace

void sutil_find_super_critical_pins(CMP_FACADE* facade, CDB_SGATE_NETLIST* netlist,
                                    std::vector<CDB_SGATE_OTERM*>& critical, std::set<CDB_SGATE_OTERM*>* fast,
                                    std::vector<int>* per_pin, bool warn) {
  // The results are emptied before any early return, so a missing netlist or a failed analysis
  // leaves them empty rather than stale.
  critical.clear();
  if (fast) fast->clear();
  if (per_pin) per_pin->clear();
  if (!netlist) return;
  const std::vector<std::string> named = split_names(cfg_get_value("sutil_super_critical_pins"));
  // A single name is enough to switch the timing analysis off, even if the netlist holds none of
  // the names.
  if (!named.empty()) {
    const std::vector<std::string> fast_names = split_names(cfg_get_value("sutil_fast_critical_pins"));
    const std::map<std::string, CDB_SGATE_OTERM*> by_name = oterms_by_name(netlist);
    std::set<CDB_SGATE_OTERM*> seen;
    for (const std::string& name : named) {
      auto it = by_name.find(name);
      if (it == by_name.end()) {
        if (warn) warn_missing(name);
        continue;
      }
      // A signal may be listed under its terminal path and its node path; the first mention is
      // kept and later ones are dropped.
      if (!seen.insert(it->second).second) continue;
      critical.push_back(it->second);
      // Pushed together with critical so that the same index serves both vectors.
      if (per_pin) per_pin->push_back(0);
      // Matched as text, so the fast list has to spell the signal as the critical list does.
      if (fast && std::find(fast_names.begin(), fast_names.end(), name) != fast_names.end())
        fast->insert(it->second);
    }
    return;
  }
  SSC_TIMING_MAP timing;
  int depth = 0;
  if (!sutil_ssc_perform_timing_analysis(facade, nullptr, netlist, &timing, nullptr, &depth)) return;
  const int limit = cfg_get_int_value("sutil_super_critical_slack", 0);
  const int window = cfg_get_int_value("sutil_super_critical_depth", 2);
  // With depth 5 and window 2 the target level is 3. A window larger than the depth gives 0, the
  // level of the path starts, and a negative window counts as 0.
  const int target = std::max(0, depth - std::max(window, 0));
  std::unique_ptr<SUTIL_DELAY_EXPERT> expert(sutil_get_default_delay_expert(netlist));
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    // Pins that are not path starts are skipped.
    if (n->get_sgate_type() == CDB_SGATE_IO_ENUM && !is_path_start(n)) continue;
    for (CDB_SGATE_OTERM* o : n->oterms()) {
      if (!o || !o->has_fanout()) continue;
      // The arrival must equal the target exactly; signals nearer to or further from the path end
      // are passed over even if their slack is low.
      const int arrival = is_path_start(n) ? 0 : expert->compute_fanin_delay(o, depth + 1);
      if (arrival != target) continue;
      // The worst fanout decides: slacks of 2 and 0 give 0. The infinite value survives when no
      // fanout was timed, and such a signal is dropped below.
      int slack = SSC_INFINITE_SLACK;
      bool feeds_logic = false;
      for (CDB_SGATE_ITERM* f : o->fanouts()) {
        auto t = timing.find(f);
        if (t != timing.end()) slack = std::min(slack, t->second.m_slack);
        // A signal that drives nothing but path starts, such as registers, has no logic behind it
        // and is not reported.
        if (!is_path_start(f->get_my_node())) feeds_logic = true;
      }
      if (!feeds_logic || slack == SSC_INFINITE_SLACK || slack > limit) continue;
      critical.push_back(o);
      if (per_pin) per_pin->push_back(slack);
      // With the default limit of 0 nothing becomes fast here, since a positive slack was already
      // rejected. With a limit of 2, a slack of 1 is both critical and fast.
      if (fast && slack > 0) fast->insert(o);
    }
  }
}

// ---------------------------------------------------------------------------------------------

namespace {
// Returns a reference to the pointer so that creating and destroying can assign through it.
IDU_PARTITION_MANAGER*& partition_manager() {
  static IDU_PARTITION_MANAGER* s_manager = nullptr;
  return s_manager;
}
}  // namespace

// Ignores its arguments, including create: it never makes a manager.
IDU_PARTITION_MANAGER* IDU_PARTITION_MANAGER::get_instance(int, bool, bool) { return partition_manager(); }

IDU_PARTITION_MANAGER* IDU_PARTITION_MANAGER::create_instance() {
  if (!partition_manager()) partition_manager() = new IDU_PARTITION_MANAGER();
  return partition_manager();
}

// Also deletes the partitions, so pointers to them obtained earlier become invalid. Resetting the
// pointer lets a later create_instance start afresh; without a manager the call does nothing.
void IDU_PARTITION_MANAGER::destroy_instance() {
  delete partition_manager();
  partition_manager() = nullptr;
}

IDU_PARTITION_MANAGER::~IDU_PARTITION_MANAGER() {
  for (auto& [path, p] : m_partitions) delete p;
}

// Replacing deletes the old partition, so pointers to it must not be kept across this call. The
// entry keeps its place in the list, and a path occurs once.
void IDU_PARTITION_MANAGER::add_partition(const std::string& short_hpath, const std::string& name, int id) {
  for (auto& [path, p] : m_partitions)
    if (path == short_hpath) {
      delete p;
      p = new IDU_PARTITION(name, id);
      return;
    }
  m_partitions.emplace_back(short_hpath, new IDU_PARTITION(name, id));
}

IDU_PARTITION* IDU_PARTITION_MANAGER::find_partition_by_short_hpath(const std::string& short_hpath) const {
  for (const auto& [path, p] : m_partitions)
    if (path == short_hpath) return p;
  return nullptr;
}

IDU_PARTITION* IDU_PARTITION_MANAGER::get_partition_by_short_hpath(const std::string& short_hpath) const {
  std::string path = short_hpath;
  for (;;) {
    // The longest path is tried first, so the nearest root wins: "a|b|c", then "a|b", then "a".
    if (IDU_PARTITION* p = find_partition_by_short_hpath(path)) return p;
    const size_t bar = path.rfind('|');
    if (bar == std::string::npos) return nullptr;
    path.resize(bar);
  }
}

std::string IDU_PARTITION_MANAGER::get_partition_short_hpath(const IDU_PARTITION* partition) const {
  // Compares addresses, not names or ids: an equal copy of a partition is not found.
  for (const auto& [path, p] : m_partitions)
    if (p == partition) return path;
  return "";
}

// Works on the path text alone: the result does not prove that the instance exists. The caller
// owns the new name object.
std::unique_ptr<HDB_INSTANCE_NAME> hdb_find_in_descendants(const HDB_INSTANCE_NAME* root,
                                                           const std::string& short_hpath) {
  if (!root) return nullptr;
  const std::string r = root->get_short_hpath();
  if (short_hpath.size() < r.size() || short_hpath.compare(0, r.size(), r) != 0) return nullptr;
  // The prefix has to end at a component boundary: root "a|b" accepts "a|b|c" but not "a|bc".
  if (short_hpath.size() != r.size() && short_hpath[r.size()] != '|') return nullptr;
  return std::make_unique<HDB_INSTANCE_NAME>(short_hpath);
}

// ---------------------------------------------------------------------------------------------

std::string sutil_get_net_stats(const CDB_SGATE_NETLIST* netlist) {
  if (!netlist) return "no netlist";
  unsigned luts = 0, combs = 0, muxes = 0, regs = 0, pins = 0, other = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    const CDB_SGATE_NODE* n = *it;
    switch (n->get_sgate_type()) {
      case CDB_SGATE_LUT_ENUM: ++luts; break;
      case CDB_SGATE_COMB_ENUM: ++combs; break;
      case CDB_SGATE_MUX_ENUM: ++muxes; break;
      case CDB_SGATE_DFF_ENUM: ++regs; break;
      case CDB_SGATE_IO_ENUM: ++pins; break;
      default: ++other; break;
    }
  }
  char text[200];
  // Pins are left out of the gate total: 3 LUTs, 2 registers and 4 pins give "5 gates".
  std::snprintf(text, sizeof text, "%u gates: %u LUTs, %u comb gates, %u 2:1 MUXes, %u registers, %u other, %u pins",
                luts + combs + muxes + regs + other, luts, combs, muxes, regs, other, pins);
  return text;
}

// With duplicates the first position is returned.
int sutil_index_in_sgate_vec(const CDB_SGATE_NODE* node, const std::vector<CDB_SGATE_NODE*>& vec) {
  auto it = std::find(vec.begin(), vec.end(), node);
  return it == vec.end() ? -1 : static_cast<int>(it - vec.begin());
}

bool sutil_in_sgate_vec(const CDB_SGATE_NODE* node, const std::vector<CDB_SGATE_NODE*>& vec) {
  return sutil_index_in_sgate_vec(node, vec) >= 0;
}

std::string sutil_create_name_under_action_point(CMP_FACADE* facade, const std::string& leaf) {
  HDB_ACTION_PT_INSTANCE* inst = facade ? facade->get_capability_instance() : nullptr;
  HDB_INSTANCE_NAME* root = inst ? inst->get_rooted_at() : nullptr;
  // A root with an empty name is treated like no root, which avoids a name that starts with '|'.
  if (!root || root->get_string().empty()) return leaf;
  return root->get_string() + "|" + leaf;
}
