/*
 * Runs the requested library rounds one after another with one root object and one elaboration
 * record shared by them all, telling the watch about each round before it starts and combining the
 * results into one success flag.
 */
#include "gwhost_rounds.h"

#include "gwhost_watch.h"
#include "opt_msgs.h"
#include "opt_root.h"
#include "rtl_host_calls.h"

bool gwhost_run_rounds(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy, const std::vector<int>& passes,
                       bool single_hier, GWHOST_WATCH* watch) {
  if (passes.empty() && !single_hier) return true;
  // Settings were loaded after the library: the options it reads once at load are read again.
  opt_reread_load_options();
  BASEX_ELABORATE_INFO elab_info(facade->get_design_name());
  RTL_ROOT root;
  bool ok = true;
  const unsigned rounds = static_cast<unsigned>(passes.size()) + (single_hier ? 1u : 0u);
  unsigned round = 0;
  if (single_hier) {
    if (watch) watch->start_round(++round, rounds, -1);
    root.process_sgate_netlist_single_hier(facade, hierarchy, &elab_info, false);
  }
  for (int pass : passes) {
    if (watch) watch->start_round(++round, rounds, pass);
    // The call stands left of the &&, so a later round still runs after an earlier one failed.
    ok = root.process_sgate_netlist(facade, hierarchy, &elab_info, static_cast<RTL_PASS_ENUM>(pass)) && ok;
  }
  return ok;
}
