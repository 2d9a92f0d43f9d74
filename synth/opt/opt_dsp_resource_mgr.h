// The MAC budget of the DSP WYSIWYG flow: how many MAC blocks the design (or its partition) and
// each floorplan region may use, and how many the MAC cells of the netlist are estimated to use.
#pragma once

#include <map>

class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CMP_FACADE;
class CUT_MAC_UNIFIED_UTIL;

// Budget and usage of one floorplan region (region -1 is the whole design or partition).
struct OPT_DSP_FGR_RESOURCE_INFO {
  double available = 0.0;
  double used = 0.0;
};

// One counted MAC cell.
struct OPT_DSP_WYS_RESOURCE_INFO {
  double usage = 0.0;
  int fgr_id = 0;
  bool converted = false;
};

// One entry of the conversion lists of fit_mac_resources.
struct OPT_DSP_CONVERSION_ELEMENT {
  CDB_SGATE_NODE* cell = nullptr;
  int priority = 0;
};

// The region id of the whole design or partition.
constexpr int OPT_DSP_WHOLE_DESIGN = -1;

// The budgets, built once per run of fit_mac_resources; usage only falls afterwards.
class OPT_DSP_RESOURCE_MGR {
 public:
  // Reads the design's budget (partition option 330, the device's element type 262, or 1e6; ini
  // opt_num_mac_available overrides it) and counts every MAC cell at sub-location 0 into its
  // floorplan region.
  OPT_DSP_RESOURCE_MGR(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy);
  OPT_DSP_RESOURCE_MGR(const OPT_DSP_RESOURCE_MGR&) = delete;
  OPT_DSP_RESOURCE_MGR& operator=(const OPT_DSP_RESOURCE_MGR&) = delete;

  bool region_has_room(int fgr_id) const;
  // The whole design, or the cell's own region, has no room.
  bool is_over_budget(const CDB_SGATE_NODE* cell) const;
  void mark_converted(const CDB_SGATE_NODE* cell);
  // Some region (the whole design included) uses more than it may; *first gets the first such.
  bool any_region_over(int* first = nullptr) const;
  const std::map<int, OPT_DSP_FGR_RESOURCE_INFO>& regions() const { return m_fgr_map; }

  CDB_SGATE_NETLIST* m_netlist;
  CMP_FACADE* m_facade;
  CDB_SGATE_HIERARCHY* m_hierarchy;

 private:
  OPT_DSP_WYS_RESOURCE_INFO& entry_of(const CDB_SGATE_NODE* cell);
  const OPT_DSP_WYS_RESOURCE_INFO& entry_of(const CDB_SGATE_NODE* cell) const;
  std::map<int, OPT_DSP_FGR_RESOURCE_INFO> m_fgr_map;
  std::map<unsigned, OPT_DSP_WYS_RESOURCE_INFO> m_wys_map;
};

// A node that the budget counts: a MAC cell at mode sub-location 0 (a MAC that is no generic
// WYSIWYG is an internal error).
bool opt_dsp_is_counted_mac(const CDB_SGATE_NODE* node, const CUT_MAC_UNIFIED_UTIL* util);
// The MAC blocks option 330 gives the partition that holds the hierarchy; -1 when there is no
// partitioned compile, no root instance or no such option.
int opt_dsp_get_partition_mac_count(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy);
// A connected dynamic negate or subtract input (3045, 3196).
bool opt_dsp_has_dynamic_addsub(const CDB_SGATE_NODE* cell);
// Whether the cell may go back to operators, and whether the project forces it (option 329):
// not with mode bit 119, option 329 = 56, a mode that has no multiplier description, or a
// dynamic add/sub input on the cell or any cell down its chain.
bool opt_dsp_mac_can_be_unmapped(CDB_SGATE_NODE* cell, bool* forced);
