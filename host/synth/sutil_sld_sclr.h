// Host services around registers with a synchronous clear or load: turning them back into logic
// in front of the data input (the whole netlist, or one register), the q6 register-cell test and
// the cell-output fetch-or-create of the family-cell wraps.
#pragma once

#include "gw_export.h"

#include "cdb_sgate_sys.h"

// Every register (sgate type 2) whose synchronous clear or load is in use (connected and not GND)
// computes them in logic instead: D becomes sclr ? 0 : (sload ? load data : D) through a 2:1 MUX
// and an AND, and the synchronous inputs are tied to GND. The load data is tied to GND too unless
// the asynchronous load still reads it. The function of every register stays the same; gates left
// without fanout go to the next sweep.
GW_HOST_API void sutil_strip_dff_sload_sclr(CDB_SGATE_NETLIST* netlist);
// The same for one register; nothing for a node that is not a register or uses neither.
GW_HOST_API void sutil_strip_single_sload_sclr(CDB_SGATE_NODE* reg, CDB_SGATE_NETLIST* netlist);

// The q6 register cell (WYSIWYG kind 3).
GW_HOST_API bool sutil_is_q6_wys_dff(const CDB_SGATE_NODE* node);
// The cell's first output terminal of the port type, created when it has none.
GW_HOST_API CDB_SGATE_OTERM* sutil_fetch_create_wys_oterm(CDB_SGATE_WYSIWYG* cell, unsigned port_type);
