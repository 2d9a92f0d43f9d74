// Netlist reports of the host: the statistics report (gate counts by kind) and the design-flag
// analysis that tells a script which properties a netlist has.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <string>

class CDB_SGATE_NETLIST;

// The statistics report, written to the debug log (facility "SUTIL", level 2). Level -1 reports
// in full (the gate count and a line per kind of node); level 1 and above report the gate count
// only. With list_nodes every node is listed as well.
class GW_HOST_API SUTIL_STATS {
 public:
  void report_on_netlist(const CDB_SGATE_NETLIST* netlist, int level = -1, const char* title = nullptr,
                         bool list_nodes = false);

  // What the process has reported (tests, the host program's summary).
  static unsigned get_report_count();
  static int get_last_level();
  static const std::string& get_last_title();
  static const std::string& get_last_report();  // the lines of the last report
  static void reset();
};

// Flags of the design-flag analysis.
enum SUTIL_DESIGN_FLAG : unsigned {
  SUTIL_DESIGN_FLAG_HAS_REGISTERS = 0,
  SUTIL_DESIGN_FLAG_HAS_OPERATORS = 1,
  SUTIL_DESIGN_FLAG_HAS_WYSIWYG_CELLS = 2,
  // The netlist has N:1 mux operators and every one uses all the data inputs its select can
  // address (data width = output width << select width).
  SUTIL_DESIGN_FLAG_FULLY_POPULATED_MUXES = 17,
  SUTIL_DESIGN_FLAG_COUNT = 32,
};

class GW_HOST_API SUTIL_DESIGN_FLAGS {
 public:
  // Analyses the netlist and writes one debug line of the flags under the title; returns whether
  // a netlist was given.
  bool analyze_netlist(const CDB_SGATE_NETLIST* netlist, const char* title);
  bool get_flag(unsigned flag) const { return flag < SUTIL_DESIGN_FLAG_COUNT && (m_flags >> flag) & 1u; }
  uint32_t get_flags() const { return m_flags; }
  // The counts of the analysis: valid when a netlist was given and all its logic is mapped (LUTs,
  // registers and cells between pins); area, the LUTs and cells; match count, the pins and
  // registers (the same for two versions of one design).
  bool is_valid() const { return m_valid; }
  int32_t get_area() const { return m_area; }
  int32_t get_match_count() const { return m_match_count; }

 private:
  uint32_t m_flags = 0;
  bool m_valid = false;
  int32_t m_area = 0;
  int32_t m_match_count = 0;
};
