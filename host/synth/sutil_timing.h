// Timing-analysis queries of the host: whether timing analysis can and must run, and a static
// timing analysis of an sgate netlist under the unit-delay model.
//
// Settings (ini, both default off): "timing_driven_synthesis" says that the project has timing
// constraints and timing-driven synthesis, so timing analysis can run for every hierarchy;
// "enforce_timing_analysis" makes the host require a timing analysis before the script runs.
//
// The analysis: every logic node (comb gate, LUT, 2:1 MUX, operator, RAM, WYSIWYG comb cell)
// costs one unit; buffers, carry-sum cells and pins cost none; registers, latches, state nodes,
// RAMs and input pins start paths at time 0; register inputs and output pins end them. The
// required time of a path end is the requirement given for it, else the critical path delay
// (the largest arrival at any path end). The slack of an input terminal is its required time
// minus the arrival at its driver; its slack ratio is slack divided by the critical path delay
// (1 when that delay is 0). Constant and unconnected inputs have infinite slack (2147483647).
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <set>
#include <vector>

class CMP_FACADE;
class CDB_SGATE_HIERARCHY;
class CDB_SGATE_ITERM;
class CDB_SGATE_NETLIST;
class CDB_SGATE_OTERM;

constexpr int32_t SSC_INFINITE_SLACK = 2147483647;

struct SSC_ITERM_TIMING_INFO {
  float m_slack_ratio = 1.0f;
  int32_t m_slack = SSC_INFINITE_SLACK;
};

using SSC_TIMING_MAP = std::unordered_map<const CDB_SGATE_ITERM*, SSC_ITERM_TIMING_INFO>;
// Required arrival times of path ends, by the ending input terminal.
using SSC_REQUIREMENT_MAP = std::unordered_map<const CDB_SGATE_ITERM*, int32_t>;
// Failing paths: (driver of the path end, path end) for every path end with negative slack, in
// node-list order.
using SSC_FAILING_PAIRS = std::vector<std::pair<const CDB_SGATE_OTERM*, const CDB_SGATE_ITERM*>>;

// Whether timing analysis can run for the hierarchy (the facade is the process's current one).
GW_HOST_API bool sutil_ssc_can_run_timing_analysis(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy);
// Whether the timing-driven LUT resynthesis may use the analysis for the hierarchy: as
// sutil_ssc_can_run_timing_analysis.
GW_HOST_API bool sutil_ssc_can_run_timing_analysis_in_opt_fsyn(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy);
// Whether the host requires a timing analysis before the RTL script.
GW_HOST_API bool sutil_enforce_timing_analysis();

// Runs the analysis; fills the map (cleared first) with every input terminal of the netlist,
// the failing pairs, the critical path delay (base) and the delay of one LUT stage (lut_delay, 1).
// Any output may be null. Returns false for a netlist with a combinational cycle (nothing is
// filled then), true otherwise. Without include_io_paths, output pins end no path (their inputs
// get infinite slack). relaxed_slacks adds one unit to every required time.
GW_HOST_API bool sutil_ssc_perform_timing_analysis(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                                       CDB_SGATE_NETLIST* netlist, SSC_TIMING_MAP* timing_map,
                                       SSC_FAILING_PAIRS* failing_pairs = nullptr,
                                       int* base = nullptr, double* lut_delay = nullptr,
                                       bool include_io_paths = true,
                                       const SSC_REQUIREMENT_MAP* requirements = nullptr,
                                       bool relaxed_slacks = false);

// The terminals that the critical-clock assignment marks as critical. The stand-in host assigns no
// critical clocks, so the set is left as it is.
GW_HOST_API void sutil_find_critical_oterms_for_crit_clock_assignment(CMP_FACADE* facade, CDB_SGATE_NETLIST* netlist,
                                                          std::set<CDB_SGATE_OTERM*>* critical, bool verbose);
