// Buses of a WYSIWYG cell's input port: making a port from a virtual bus, removing a port, and
// reading a bus as a constant.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <vector>

#include "cdb_sgate_sys.h"
#include "sutil_arith.h"

// Appends one input of the port type to the cell per entry of the bus, in order (the port's
// terminals are indexed in creation order): connected to the entry's output terminal with its
// inversion, or, for an entry without one, tied to VCC (not inverted) or GND (inverted).
GW_HOST_API void sutil_create_bus(CDB_SGATE_NODE* node, unsigned port_type,
                                  const std::vector<SUTIL_VIRTUAL_ITERM>& bus);
// Removes every input of the port type from the cell, with its connection.
GW_HOST_API void sutil_remove_bus(CDB_SGATE_NODE* node, unsigned port_type);
// Every bit of the bus (sutil_get_virtual_bus) is a constant; value gets it, bit 0 least
// significant, extended by the top bit when is_signed. False for a missing or empty bus, a driven
// bit, or a bus wider than 64 bits.
GW_HOST_API bool sutil_bus_is_constant(const CDB_SGATE_NODE* node, unsigned port_kind, unsigned port, bool is_signed,
                                       int64_t* value);
