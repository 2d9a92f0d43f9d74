// Register terminals by role, for sgate registers (type 2) and registered WYSIWYG cells alike.
#pragma once

#include "gw_export.h"

class CDB_SGATE_ITERM;
class CDB_SGATE_NODE;

// The register's data, clock and clock-enable inputs, or null when the register has none (a
// WYSIWYG cell whose data comes from its own LUT has no data input). Null for a node that is not
// a register.
GW_HOST_API CDB_SGATE_ITERM* sutil_get_dff_data(const CDB_SGATE_NODE* reg);
GW_HOST_API CDB_SGATE_ITERM* sutil_get_dff_clock(const CDB_SGATE_NODE* reg);
GW_HOST_API CDB_SGATE_ITERM* sutil_get_dff_enable(const CDB_SGATE_NODE* reg);
// The synchronous clear, synchronous load and load-data inputs, null as above.
GW_HOST_API CDB_SGATE_ITERM* sutil_get_dff_sclear(const CDB_SGATE_NODE* reg);
GW_HOST_API CDB_SGATE_ITERM* sutil_get_dff_sload(const CDB_SGATE_NODE* reg);
GW_HOST_API CDB_SGATE_ITERM* sutil_get_dff_adata(const CDB_SGATE_NODE* reg);
