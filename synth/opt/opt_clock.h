// Clock-network synthesis and gated-clock conversion.
#pragma once

class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;
class CMP_FACADE;

void opt_clock_network_synthesis(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist,
                                 CMP_FACADE* facade, bool first_call);
