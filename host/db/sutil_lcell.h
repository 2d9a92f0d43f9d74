// Tests of logic cells (WYSIWYG cells of the logic-cell kinds) that the register passes use.
#pragma once

#include "gw_export.h"

class CDB_SGATE_NODE;

// A registered logic cell: a WYSIWYG logic cell that holds a register (a register cell kind, or a
// logic cell with a registered output). Its power-up level is the cell's m_power_up byte.
GW_HOST_API bool sutil_is_a_registered_lcell(const CDB_SGATE_NODE* node);
