// Synthesis utilities that the selector and decoder lowering uses: a bit of an index, a port
// tied to GND throughout, and exchanging the connections of two inputs.
#pragma once

#include "gw_export.h"

#include "cdb_sgate_sys.h"

// Bit i of value (0 or 1); i of 32 or more gives 0.
inline unsigned rtl_gimmie_bit(unsigned value, unsigned i) { return i < 32 ? (value >> i) & 1u : 0u; }

// Whether every bit of the operator port is tied to GND (a missing or empty port is not).
GW_HOST_API bool sutil_port_is_all_gnds(const CDB_SGATE_OPER_PORT_ENTRY* port);

// The two inputs exchange what they read: driver or constant, and inversion flag.
GW_HOST_API void sutil_swap_iterm_connections(CDB_SGATE_ITERM* a, CDB_SGATE_ITERM* b);

// A new comb gate of the type in the netlist, without inputs, named after the naming node.
GW_HOST_API CDB_SGATE_COMB* sutil_create_new_comb(CDB_SGATE_NETLIST* netlist, const CDB_SGATE_NODE* naming_node,
                                      CDB_COMB_TYPE type);

// Whether the input is a select line (port 1) of a SELECT operator.
GW_HOST_API bool sutil_iterm_is_select_on_selector(const CDB_SGATE_ITERM* iterm);
