// Mux operator transformations.
#pragma once

class CDB_SGATE_NETLIST;

void opt_push_regs_into_const_muxes(CDB_SGATE_NETLIST* netlist);
