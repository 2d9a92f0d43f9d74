/*
 * Runs script rows over a borrowed netlist and judges a rewrite against a copy taken beforehand. A
 * trial checks the input first, so that a broken generator is not blamed on the rewrite, then
 * copies, runs, compares and checks again. The first step that fails ends the trial with its own
 * message.
 */
#include "gw_script_fuzz.h"

#include <memory>
#include <string>

#include "gw_equiv.h"
#include "msg_internal_error.h"

void gw_run_script_rows(CDB_SGATE_NETLIST* nl, CMP_FACADE* facade, const RTL_SCRIPT_STEP* rows, int count) {
  // The hierarchy gives the netlist back however the run ends: on an internal error the caller
  // still owns it (and destroys it once).
  struct LENT {
    CDB_SGATE_HIERARCHY m_hierarchy{"top"};
    // Members are destroyed after this body, so the netlist is already released when the hierarchy
    // goes.
    ~LENT() { m_hierarchy.release_netlist(); }
  } lent;
  lent.m_hierarchy.set_netlist(nl);
  RTL_SCRIPT script;
  script.process_script(nl, &lent.m_hierarchy, nullptr, facade, SCRIPT_FROM_ARRAY, rows, count, nullptr, nullptr);
}

::testing::AssertionResult gw_fuzz_trial(CDB_SGATE_NETLIST* nl, const std::function<void()>& run,
                                         const std::function<void(const CDB_SGATE_NETLIST& before)>& look,
                                         const GW_SAME_FUNCTION& same) {
  std::string bad = cdb_check_netlist(nl);
  if (!bad.empty()) return ::testing::AssertionFailure() << "the generated netlist is invalid: " << bad;
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  try {
    run();
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& e) {
    return ::testing::AssertionFailure() << "internal error: " << e.condition();
  }
  // This precedes the comparison, so look also sees results that then fail it.
  if (look) look(*before);
  ::testing::AssertionResult r = same ? same(*before, nl) : expect_same_function(*before, *nl);
  if (!r) return r;
  bad = cdb_check_netlist(nl);
  if (!bad.empty()) return ::testing::AssertionFailure() << "the result is invalid: " << bad;
  return ::testing::AssertionSuccess();
}
