// Helpers shared by the files of the ODC engine.
#pragma once

#include "cdb_sgate_sys.h"
#include "sutil_ops.h"

// An N:1 MUX operator (kind 9).
inline bool sutil_is_a_nto1_mux_op(const CDB_SGATE_NODE* node) { return sutil_is_a_mux_op(node); }
