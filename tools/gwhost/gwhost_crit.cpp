/*
 * Wraps one helper call between get_ready and clean_up, keeping its result so that clean_up runs
 * before the return.
 */
#include "gwhost_crit.h"

#include "cdb_sgate_sys.h"
#include "mls_interface.h"
#include "opt_root.h"

bool gwhost_move_critical_signals(CDB_SGATE_HIERARCHY* hierarchy, CMP_FACADE* facade) {
  MLS_INTERFACE mls;
  mls.get_ready(hierarchy->get_netlist(), hierarchy, facade, opt_get_mls_helpers());
  const bool changed = mls.helper_move_critical_signals();
  mls.clean_up();
  return changed;
}
