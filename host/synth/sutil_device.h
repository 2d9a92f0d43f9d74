// The device and floorplan queries of the MAC budget: how many resources of a device element type
// the current device holds (SUTIL_DEVICE), and the floorplan regions of the action point with
// their own capacities (WTK_UTIL).
//
// The stand-in keeps one process-wide device table and one floorplan, which the host program and
// tests fill (configure_* / reset_*). The device is legal once its table has been configured.
// Floorplan regions are hierarchy subtrees: a node belongs to the region whose root path is the
// longest one that is its path or a parent of it (components split at '|'), else to region 0, the
// rest of the device. Element type 262 counts MAC blocks, 1284 the DSP blocks of regions that give
// their capacity in whole blocks.
#pragma once

#include "gw_export.h"

#include <map>
#include <string>

class CMP_FACADE;
class HDB_ACTION_PT;

constexpr unsigned DEV_ELEMENT_TYPE_MAC = 262;
constexpr unsigned DEV_ELEMENT_TYPE_DSP_BLOCK = 1284;

class GW_HOST_API SUTIL_DEVICE {
 public:
  // The stand-in's device table is process-wide; the facade that names the device is not read.
  explicit SUTIL_DEVICE(CMP_FACADE*) {}
  bool is_legal() const;
  // The device's count of the element type; -1 when the device has none of that type listed.
  int get_resource_count(unsigned element_type) const;

  // The stand-in's device table (counts by element type); makes the device legal.
  static void configure_device(const std::map<unsigned, int>& counts);
  static void reset_device();
};

class GW_HOST_API WTK_UTIL {
 public:
  // The stand-in's floorplan is process-wide; the action point that holds it is not read.
  explicit WTK_UTIL(HDB_ACTION_PT*) {}
  // The region of the node with this hierarchy path (0 when it lies in no region of its own).
  int get_floorplan_region_for_node(const std::string& hpath, unsigned element_type) const;
  // The region's capacity of the element type; -1 when the region or the type is not listed.
  int get_max_resources_in_floorplan_region_of_type(int region, unsigned element_type) const;

  // The stand-in's floorplan: a region rooted at a hierarchy path with counts by element type
  // (replacing a region of the same id). Region 0 takes no root and holds what no region claims.
  static void configure_region(int region, const std::string& root_hpath, const std::map<unsigned, int>& counts);
  static void reset_floorplan();
};
