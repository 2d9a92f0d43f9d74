// Wiring helpers of the synthesis utilities: copying connections, comparing sources, operator
// port queries, naming new gates after the gates they replace, and isolating orphaned cones.
#pragma once

#include "gw_export.h"

#include "cdb_sgate_sys.h"

// Gives `to` the driver (or constant) and the inversion of `from`.
GW_HOST_API void sutil_copy_fanin(const CDB_SGATE_ITERM* from, CDB_SGATE_ITERM* to);
// Sets or clears the inversion flag of an input.
GW_HOST_API void sutil_set_invert_flag(CDB_SGATE_ITERM* t, bool invert);
// Same signal: same driver and inversion, the same constant, or both unconnected.
GW_HOST_API bool sutil_same_source(const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b);
// Complementary signals: same driver with opposite inversion, or opposite constants.
GW_HOST_API bool sutil_opposite_source(const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b);

// Carry-in input (bit 0 of port 0) and carry-out output (bit 0 of port 4), or null.
GW_HOST_API CDB_SGATE_ITERM* sutil_fetch_cin_iterm(const CDB_SGATE_NODE* op);
GW_HOST_API CDB_SGATE_OTERM* sutil_fetch_cout_oterm(const CDB_SGATE_NODE* op);
// Whether any output of the operator has fanout.
GW_HOST_API bool sutil_op_has_some_fanout(const CDB_SGATE_NODE* op);
// Whether every bit of an input port is tied to a constant (a missing or empty port counts as constant).
GW_HOST_API bool sutil_op_iport_is_constant(const CDB_SGATE_NODE* op, unsigned port_type);
// Number of distinct real (driven) input signals of an operator; counting stops past `limit`
// (a limit of 0 counts them all).
GW_HOST_API unsigned sutil_count_real_op_inputs(const CDB_SGATE_NODE* op, unsigned limit);
GW_HOST_API bool sutil_is_a_compare_op(const CDB_SGATE_NODE* node);

// Names `node` after `reference` with a suffix: "<reference path>~<suffix><n>", n counted from the last reset.
GW_HOST_API void sutil_create_synthesized_name(CDB_SGATE_NODE* node, const CDB_SGATE_NODE* reference,
                                   const char* suffix);
// A new operator takes the name text of the model and a synthesised instance name.
GW_HOST_API void rtl_synth_op_name(CDB_SGATE_NODE* node, const CDB_SGATE_NODE* model);
// Resets the synthesised-name counter (host program start, every partition of a parallel
// section, tests).
GW_HOST_API void sutil_reset_synthesized_names();

// The node of `oterm` and, transitively, every driver that is left without fanout have their inputs
// tied to GND, so that the next sweep removes them. Nothing is deleted here, so a walk of the node
// list in progress stays valid.
GW_HOST_API void sutil_isolate_orphaned_gates(CDB_SGATE_OTERM* oterm, CDB_SGATE_NETLIST* netlist, bool verbose);
