// Host helpers of the registered-ROM assistance: constant-data muxes, the registers the ROM
// inference accepts, stripping a register down to data and clock, pushing it back through the
// logic in front of it, and naming register outputs after the design.
#pragma once

#include "gw_export.h"

#include "cdb_sgate_sys.h"

// A mux operator (kind 9) whose data port is tied to constants throughout.
GW_HOST_API bool rtl_is_constant_data_mux(const CDB_SGATE_NODE* node);

// The ROM inference takes a register that is a plain register: clock driven, no asynchronous
// control in use (clear, preset and load GND or unconnected), clock enable VCC or unconnected,
// synchronous clear and load GND or unconnected, and pruning allowed.
GW_HOST_API bool opt_dff_can_be_used_to_infer(const CDB_SGATE_NODE* reg);

// Drops the register's power-up setting (its level becomes a don't care) and ties its unused
// controls to their inactive values; returns the register to push. A register with a control in
// use is an internal error: callers ask opt_dff_can_be_used_to_infer first.
GW_HOST_API CDB_SGATE_NODE* sutil_strip_sec_sigs_and_pwrup(CDB_SGATE_NODE* reg);

// Moves the register back across the logic in front of its data input: the cone of comb gates,
// LUTs, 2:1 MUXes and mux operators whose outputs feed only that cone. Every signal that enters
// the cone (other than a constant) gets a register of its own, clocked as the old one and
// powering up as a don't care, and the cone's readers of it read that register; the cone's
// output takes over the old register's fanouts and the old register is left for the sweep.
// Returns whether the register moved (false when its data input is not driven by such logic).
GW_HOST_API bool sutil_push_register_back(CDB_SGATE_NODE* reg, CDB_SGATE_NETLIST* netlist);

// Gives the output terminal an instance name after its node's path when it has none or only a
// synthesised one (no-real-name mark, which it clears); returns
// whether it named it.
GW_HOST_API bool sutil_create_real_name_for_oterm(CDB_SGATE_OTERM* oterm);
