// Cell helpers of the sea-of-MUX pass: buffer excisions over a whole netlist and the adder-bit
// test of six-input comb cells.
#pragma once

#include "gw_export.h"

#include "cdb_sgate_sys.h"

// Every CUT buffer (buffer type 3) of the netlist is excised (its fanouts read its input) and
// deleted. Returns the number removed.
GW_HOST_API int sutil_excise_cut_buffers(CDB_SGATE_NETLIST* netlist);
// Every LCELL (cell kind 10) that only passes one data input through is excised the same way: a
// cell in normal LUT mode whose register output drives nothing, whose mask is the identity of one
// connected data input and whose other outputs carry that LUT. Returns the number removed.
GW_HOST_API int sutil_excise_lcell_buffers(CDB_SGATE_NETLIST* netlist);
// A six-input comb cell (pellmar, q6 or sea-of-MUX cell) that takes part in arithmetic: shared
// arithmetic mode (118), the arithmetic mode bit, a connected carry or shared input, or a fanout
// on its carry, sum or shared output.
GW_HOST_API bool sutil_wys_is_an_adder_bit(const CDB_SGATE_NODE* node);
