// Registers whose value never changes: stuck-feedback finders, register rings, bad clock enables.
//
// A register is stuck at v when it powers up at v, its asynchronous controls can never make its
// output differ from v, and its next state is v whenever it (and every other register found
// stuck at v with it) holds v: a register that only feeds back its own output, or whose data
// input is constant through its feedback, never leaves its power-up level. The finders look at
// the registers' next-state cones (clock enable, synchronous clear and load, load data and data)
// up to a depth, as truth tables over at most 16 free signals, and find the largest set of
// registers that hold each other at v. Every fanout of a stuck register's output is tied to the
// constant it sees, so the register is left without fanout for the next sweep.
#pragma once

#include "gw_export.h"

class CDB_SGATE_NETLIST;

// Registers stuck at 0 (power-up low or don't care), searching next-state cones `effort` gates
// deep. Returns the number of registers whose fanouts were tied.
GW_HOST_API int sutil_find_stuck_low_qfbk(CDB_SGATE_NETLIST* netlist, int effort);
// Registers stuck at 1 (power-up high, its level not a don't care).
GW_HOST_API int sutil_find_stuck_hi_qfbk(CDB_SGATE_NETLIST* netlist, int effort);
// Registers stuck high (as above, 16 deep), and latches whose enable and preset are tied
// inactive, which hold their power-up low level: their fanouts are tied; the netlist is swept when
// any was found.
GW_HOST_API void sutil_find_stuck_hi_or_latch(CDB_SGATE_NETLIST* netlist);
// Clock enables that are tied to VCC are disconnected (an unconnected enable reads 1), so later
// passes see an always-enabled register as one without an enable.
GW_HOST_API void opt_look_for_bad_enas(CDB_SGATE_NETLIST* netlist);
// Rings of registers that feed each other directly (data input read uninverted from the previous
// register's output, no asynchronous control in use) and that all power up at the same level hold
// that level forever: their fanouts are tied to it, and the netlist is swept.
GW_HOST_API void sutil_find_dff_rings(CDB_SGATE_NETLIST* netlist);
