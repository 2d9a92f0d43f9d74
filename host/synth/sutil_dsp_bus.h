// Host services on the operator buses of the DSP flow: adder operand repair and the register
// pipeline behind a bus.
#pragma once

#include "gw_export.h"

#include <vector>

#include "cdb_sgate_sys.h"
#include "sutil_arith.h"

// Ties every operand and carry-in bit of an adder that is neither driven nor tied to GND (the
// value such a bit reads), so that the adder's buses hold only driven or constant bits. True when
// a bit was tied.
GW_HOST_API bool sutil_fix_constant_adder_bus(CDB_SGATE_NODE* adder);

// One register stage behind the bus: every bit has exactly one load, the uninverted data input of
// a plain register (clock, enable and asynchronous clear in use, no other control), all with the
// same secondary signals. Fills the registers' outputs (bit for bit) and the signals; false with
// both untouched when the bus is empty or the stage is not there.
GW_HOST_API bool sutil_bus_get_simple_pipeline(const std::vector<CDB_SGATE_OTERM*>& bus,
                                               std::vector<CDB_SGATE_OTERM*>* stage,
                                               OPT_SECONDARY_SIGNALS* signals);
