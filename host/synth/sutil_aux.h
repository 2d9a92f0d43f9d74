// The two auxiliary integers of output terminals, which passes use as marks.
#pragma once

#include "gw_export.h"

class CDB_SGATE_NETLIST;

// Sets the first and second auxiliary integer of every output terminal of the netlist to 0.
GW_HOST_API void sutil_reset_aux_and_aux2_values(CDB_SGATE_NETLIST* netlist);
