// Buses of cell ports made from virtual buses (SUTIL_VIRTUAL_ITERM lists).
#pragma once

#include <vector>

#include "cdb_sgate_sys.h"
#include "gw_export.h"
#include "sutil_arith.h"

// A cell port with one input per entry, bit 0 first: each input reads the entry's terminal with
// its inversion, or the constant of an entry without one. The inputs follow any the port has.
GW_HOST_API void sutil_create_bus(CDB_SGATE_NODE* node, unsigned port_type,
                                  const std::vector<SUTIL_VIRTUAL_ITERM>& bus);
