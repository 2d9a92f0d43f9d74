// Host queries of the choice-gate passes.
#include "sutil_choice.h"

#include "cfg_ini.h"
#include "msg_internal_error.h"

// The type test has to come first, since the static_cast is valid for operator nodes only. A null
// node answers false.
bool sutil_is_a_choice_op(const CDB_SGATE_NODE* node) {
  return node && node->get_sgate_type() == CDB_SGATE_OPERATOR_ENUM &&
         static_cast<const CDB_SGATE_OPERATOR*>(node)->get_oper_type() == CDB_OPER_CHOICE;
}

bool sutil_is_a_dff(const CDB_SGATE_NODE* node, bool cells) {
  if (!node) return false;
  if (node->get_sgate_type() == CDB_SGATE_DFF_ENUM) return true;
  if (!cells || !node->is_wysiwyg()) return false;
  // Reached for WYSIWYG nodes only, which the cast relies on. With cells false, a register inside
  // a cell is not reported.
  const auto* cell = static_cast<const CDB_SGATE_WYSIWYG*>(node);
  return cell->is_lcell_ff() || cell->is_ff();
}

bool sutil_is_a_buffer(const CDB_SGATE_NODE* node, bool carry_sums) {
  if (!node) return false;
  return node->get_sgate_type() == CDB_SGATE_BUFFER_ENUM ||
         (carry_sums && node->get_sgate_type() == CDB_SGATE_CSUM_ENUM);
}

bool sutil_ssc_can_run_timing_analysis_in_dazo(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy) {
  return sutil_ssc_can_run_timing_analysis(facade, hierarchy);
}

// Checks the pairs, then hands the work to the analysis of sutil_timing.h; the pairs themselves
// are not passed on.
bool sutil_ssc_perform_timing_analysis(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                                       CDB_SGATE_NETLIST* netlist, SSC_TIMING_MAP* timing_map,
                                       const SSC_DUPLICATE_REGISTER_PAIRS* pairs, int* base, double* lut_delay,
                                       bool include_io_paths, const SSC_REQUIREMENT_MAP* requirements,
                                       bool relaxed_slacks) {
  // The check runs before the ini switch is read, so a bad pair is caught even when the analysis
  // is told to fail.
  if (pairs)
    for (const auto& [original, copy] : *pairs)
      CDB_ASSERT(original && copy && sutil_is_a_dff(original->get_my_node(), true) &&
                 sutil_is_a_dff(copy->get_my_node(), true));
  if (cfg_is_on("ssc_dazo_timing_fails", false)) {
    // Emptied so that a caller reusing the map can't take slacks of an earlier run for results of
    // this one.
    if (timing_map) timing_map->clear();
    return false;
  }
  // The typed null selects the overload that takes failing pairs. A bare nullptr would fit both
  // forms, and passing pairs would call this function again.
  return sutil_ssc_perform_timing_analysis(facade, hierarchy, netlist, timing_map,
                                           static_cast<SSC_FAILING_PAIRS*>(nullptr), base, lut_delay,
                                           include_io_paths, requirements, relaxed_slacks);
}
