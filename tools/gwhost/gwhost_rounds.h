// The host program's calls into the library: one round per pass number, or the single-hierarchy entry.
#pragma once

#include <vector>

#include "cdb_sgate_sys.h"
#include "cmp_facade.h"

class GWHOST_WATCH;

// Runs the rounds in order on the hierarchy's netlist; false when a round reports failure. The
// watch, when given, is told when each round starts.
bool gwhost_run_rounds(CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy, const std::vector<int>& passes,
                       bool single_hier, GWHOST_WATCH* watch = nullptr);
