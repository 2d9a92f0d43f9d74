// Host services of the register masher: observer buffers on register outputs, the registers it
// looks at, and a copy of a netlist whose nodes remember their originals.
#pragma once

#include "gw_export.h"

#include <vector>

#include "cdb_sgate_sys.h"

// A register (sgate type 2) or a WYSIWYG cell with a register (an LCELL register or a register
// cell).
GW_HOST_API bool rtl_is_ff_for_masher(const CDB_SGATE_NODE* node);
// The output of a register that its fanouts read as its Q (output 0 of a register; the register
// output of a cell).
GW_HOST_API CDB_SGATE_OTERM* rtl_register_q(CDB_SGATE_NODE* node);
// Puts an observer buffer (buffer type 16, kept by the sweep) on the Q of every register with one
// and returns the observers; each observer's single input is driven by its register.
GW_HOST_API std::vector<CDB_SGATE_NODE*> rtl_add_register_observers(CDB_SGATE_NETLIST* netlist);
// Destroys the observers that are still in the netlist.
GW_HOST_API void rtl_rm_register_observers(CDB_SGATE_NETLIST* netlist, const std::vector<CDB_SGATE_NODE*>& observers);
// Merges registers with identical inputs, settings and output inversion into the first of them
// in node-list order (the host's duplicate-register removal); the merged ones lose their fanouts.
// Returns how many were merged.
int sutil_merge_duplicate_registers(CDB_SGATE_NETLIST* netlist);
