// Majority and XOR extraction from comb logic.
#pragma once

class CDB_SGATE_NETLIST;

void opt_extract_maj3(CDB_SGATE_NETLIST* netlist);
void opt_extract_xors(CDB_SGATE_NETLIST* netlist);
