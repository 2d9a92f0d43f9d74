// Shifter recognition and lowering.
#pragma once

class CDB_SGATE_NETLIST;

void opt_one_hot_shifts_to_decoders(CDB_SGATE_NETLIST* netlist);
