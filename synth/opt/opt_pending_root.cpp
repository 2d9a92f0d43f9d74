// Passes of the library entry that are not built yet. Each writes the debug line
// "pass not built: <name>" and returns false.
#include "opt_msgs.h"
#include "opt_pending_root.h"
#include "opt_root.h"

namespace {

bool not_built(const char* name) {
  opt_debug("pass not built: %s", name);
  return false;
}

}  // namespace

void opt_chunk_by_hierarchy(CDB_SGATE_NETLIST*, CDB_SGATE_HIERARCHY*, BASEX_ELABORATE_INFO*,
                            CMP_FACADE*) {
  not_built("opt_chunk_by_hierarchy");
}

bool RTL_ROOT::process_parallel_helper_script(CMP_FACADE*, BASEX_ELABORATE_INFO*, int, int) {
  return not_built("RTL_ROOT::process_parallel_helper_script");
}

bool RTL_ROOT::process_parallel_helper_script(CMP_FACADE*, BASEX_ELABORATE_INFO*, int, int,
                                              THR_NAMED_PIPE*, THR_NAMED_PIPE*) {
  return not_built("RTL_ROOT::process_parallel_helper_script");
}
