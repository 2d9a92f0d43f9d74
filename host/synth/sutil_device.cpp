// The stand-in's device table and floorplan regions.
#include "sutil_device.h"

#include <vector>

namespace {

// Legality is held apart from the counts, so a device configured with an empty map is still legal.
struct DEVICE_TABLE {
  bool m_legal = false;
  std::map<unsigned, int> m_counts;
};
DEVICE_TABLE& device_table() {
  static DEVICE_TABLE s_table;
  return s_table;
}

struct REGION {
  int m_id = 0;
  std::string m_root;
  std::map<unsigned, int> m_counts;
};
std::vector<REGION>& floorplan() {
  static std::vector<REGION> s_regions;
  return s_regions;
}

// The path is the root or lies below it.
bool under(const std::string& path, const std::string& root) {
  // The character after the root must be '|', so "top|ab" is not below "top|a" while "top|a|b" is.
  // An empty root matches nothing, which keeps a region without a root from claiming nodes.
  if (root.empty() || path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
  return path.size() == root.size() || path[root.size()] == '|';
}

}  // namespace

bool SUTIL_DEVICE::is_legal() const { return device_table().m_legal; }

// A listed count of 0 is returned as 0 and stays distinct from the -1 of an unlisted type.
int SUTIL_DEVICE::get_resource_count(unsigned element_type) const {
  const auto& counts = device_table().m_counts;
  auto it = counts.find(element_type);
  return it == counts.end() ? -1 : it->second;
}

void SUTIL_DEVICE::configure_device(const std::map<unsigned, int>& counts) {
  device_table().m_legal = true;
  device_table().m_counts = counts;
}

void SUTIL_DEVICE::reset_device() { device_table() = DEVICE_TABLE(); }

// The deepest enclosing root wins whatever the order of the list: for "top|a|b|c", the root
// "top|a|b" (length 7) beats "top|a" (length 5).
int WTK_UTIL::get_floorplan_region_for_node(const std::string& hpath, unsigned) const {
  int best = 0;
  size_t best_len = 0;
  for (const REGION& r : floorplan())
    if (r.m_id != 0 && under(hpath, r.m_root) && r.m_root.size() > best_len) {
      best = r.m_id;
      best_len = r.m_root.size();
    }
  return best;
}

int WTK_UTIL::get_max_resources_in_floorplan_region_of_type(int region, unsigned element_type) const {
  for (const REGION& r : floorplan())
    if (r.m_id == region) {
      auto it = r.m_counts.find(element_type);
      return it == r.m_counts.end() ? -1 : it->second;
    }
  return -1;
}

// Replaces both root and counts without merging, and keeps ids unique, which lets the capacity
// lookup stop at its first match.
void WTK_UTIL::configure_region(int region, const std::string& root_hpath, const std::map<unsigned, int>& counts) {
  for (REGION& r : floorplan())
    if (r.m_id == region) {
      r.m_root = root_hpath;
      r.m_counts = counts;
      return;
    }
  floorplan().push_back(REGION{region, root_hpath, counts});
}

void WTK_UTIL::reset_floorplan() { floorplan().clear(); }
