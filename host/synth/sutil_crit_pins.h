// Host services of the critical-signal moves: the super-critical signals of a netlist, the
// partition manager of a partitioned compile, a one-line netlist statistic, vector look-ups of
// sgates, the dependence of a node's output on one of its inputs and new names rooted at the
// action point.
//
// Super-critical signals come from one of two sources:
// - names: the ini text "sutil_super_critical_pins" lists signals (output-terminal or node paths,
//   separated by commas or blanks); "sutil_fast_critical_pins" lists those of them that count as
//   fast. A name the netlist does not hold is warned about when the caller asks for warnings.
// - the timing analysis (without names): the unit-delay analysis of sutil_timing.h with critical
//   path delay D; a signal is super-critical when it feeds logic, arrives at D - w (w: the ini
//   integer "sutil_super_critical_depth", default 2; path starts arrive at 0, and at most D levels
//   are counted back), and its slack (the smallest slack of its fanouts) is at most the ini
//   integer "sutil_super_critical_slack" (default 0). These are the signals w levels before the
//   ends of the critical paths. The ones with a slack above 0 have time to spare: they are the
//   fast ones.
// Signals are given in node-list order, each once.
#pragma once

#include "gw_export.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class CMP_FACADE;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_ITERM;
class CDB_SGATE_OTERM;
class HDB_INSTANCE_NAME;

// Fills critical (emptied first) and fast (when given; a subset of critical). per_pin, when
// given, receives the slack of each critical signal (0 for named ones). Warnings "Critical
// signal %1!s! is not in the netlist" are posted only with warn.
GW_HOST_API void sutil_find_super_critical_pins(CMP_FACADE* facade, CDB_SGATE_NETLIST* netlist,
                                                std::vector<CDB_SGATE_OTERM*>& critical,
                                                std::set<CDB_SGATE_OTERM*>* fast, std::vector<int>* per_pin,
                                                bool warn);

// One partition of a partitioned compile.
class GW_HOST_API IDU_PARTITION {
 public:
  IDU_PARTITION(std::string name, int id) : m_name(std::move(name)), m_id(id) {}
  const std::string& get_name() const { return m_name; }
  int get_id() const { return m_id; }

 private:
  std::string m_name;
  int m_id;
};

// The partitions of the compile by the short hierarchy path of their root. The manager exists
// only when a partitioned compile made it (create_instance); get_instance answers null otherwise.
class GW_HOST_API IDU_PARTITION_MANAGER {
 public:
  // The manager, or null; the arguments are accepted as the callers pass them.
  static IDU_PARTITION_MANAGER* get_instance(int kind, bool create, bool verbose);
  static IDU_PARTITION_MANAGER* create_instance();
  static void destroy_instance();

  // A partition rooted at the hierarchy path (replacing one of the same path).
  void add_partition(const std::string& short_hpath, const std::string& name, int id);
  // The partition whose root is the path, or null.
  IDU_PARTITION* find_partition_by_short_hpath(const std::string& short_hpath) const;
  // The partition that holds the hierarchy path: the one rooted at the path or at its nearest
  // parent (components split at '|'), or null.
  IDU_PARTITION* get_partition_by_short_hpath(const std::string& short_hpath) const;
  // The root path of a partition of this manager ("" for one it does not hold).
  std::string get_partition_short_hpath(const IDU_PARTITION* partition) const;

 private:
  std::vector<std::pair<std::string, IDU_PARTITION*>> m_partitions;
  ~IDU_PARTITION_MANAGER();
};

// The instance below (or at) root whose short hierarchy path is short_hpath, or null when the path
// does not lie in root's subtree.
GW_HOST_API std::unique_ptr<HDB_INSTANCE_NAME> hdb_find_in_descendants(const HDB_INSTANCE_NAME* root,
                                                                      const std::string& short_hpath);

// "N gates: a LUTs, c comb gates, m 2:1 MUXes, r registers, o other, p pins".
GW_HOST_API std::string sutil_get_net_stats(const CDB_SGATE_NETLIST* netlist);

// The position of node in vec, or -1; whether it is there.
GW_HOST_API int sutil_index_in_sgate_vec(const CDB_SGATE_NODE* node, const std::vector<CDB_SGATE_NODE*>& vec);
GW_HOST_API bool sutil_in_sgate_vec(const CDB_SGATE_NODE* node, const std::vector<CDB_SGATE_NODE*>& vec);

// A new instance name for a leaf below the root of the facade's action point (its capability
// instance): "<root>|<leaf>", or the leaf alone without a facade or root.
GW_HOST_API std::string sutil_create_name_under_action_point(CMP_FACADE* facade, const std::string& leaf);
