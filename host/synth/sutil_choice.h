// Host queries of the choice-gate passes: choice operators, registers and buffers in the sense of
// those passes, and the timing analysis that DAZO choice resolution runs.
#pragma once

#include "gw_export.h"

#include <utility>
#include <vector>

#include "cdb_sgate_sys.h"
#include "sutil_timing.h"

class CMP_FACADE;
class CDB_SGATE_HIERARCHY;

// A choice gate: a word-level operator (sgate type 44) of kind 15.
GW_HOST_API bool sutil_is_a_choice_op(const CDB_SGATE_NODE* node);
// A register (sgate type 2); with cells also a WYSIWYG cell that holds one (is_lcell_ff or is_ff).
GW_HOST_API bool sutil_is_a_dff(const CDB_SGATE_NODE* node, bool cells);
// A buffer (sgate type 0); with carry_sums also a carry-sum buffer (type 24), which passes its
// inputs through as well.
GW_HOST_API bool sutil_is_a_buffer(const CDB_SGATE_NODE* node, bool carry_sums);

// Pairs of register outputs (original, copy) of registers that one register was duplicated into.
using SSC_DUPLICATE_REGISTER_PAIRS = std::vector<std::pair<CDB_SGATE_OTERM*, CDB_SGATE_OTERM*>>;

// Whether DAZO choice resolution may time the hierarchy: as sutil_ssc_can_run_timing_analysis.
GW_HOST_API bool sutil_ssc_can_run_timing_analysis_in_dazo(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy);
// The analysis of sutil_timing.h for a netlist that holds duplicated registers: every pair must be
// two register outputs (an internal error otherwise); the stand-in times each copy on its own
// paths (a caller that passes no list of pairs names its type, as both forms take a pointer
// there). The ini switch "ssc_dazo_timing_fails" (default off) makes it answer false, as the
// host's analysis does when it cannot time a netlist.
GW_HOST_API bool sutil_ssc_perform_timing_analysis(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                                                   CDB_SGATE_NETLIST* netlist, SSC_TIMING_MAP* timing_map,
                                                   const SSC_DUPLICATE_REGISTER_PAIRS* pairs, int* base,
                                                   double* lut_delay, bool include_io_paths,
                                                   const SSC_REQUIREMENT_MAP* requirements, bool relaxed_slacks);
