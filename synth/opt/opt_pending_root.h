// Passes the library entry reaches that are not built yet (defined in opt_pending_root.cpp,
// where each writes "pass not built: <name>" and returns false). A pass leaves this file when
// it is built in its own component.
#pragma once

class BASEX_ELABORATE_INFO;
class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CMP_FACADE;

// The multiscript over hierarchy chunks of standard runs (ini opt_chunk).
void opt_chunk_by_hierarchy(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy,
                            BASEX_ELABORATE_INFO* elab_info, CMP_FACADE* facade);
