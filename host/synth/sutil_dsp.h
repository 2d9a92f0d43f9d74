// Host services of the DSP WYSIWYG flow: MAC cell queries, the user texts of host enumerations,
// register stages by their secondary signals, adder forms and unique names.
#pragma once

#include "gw_export.h"

#include <string>
#include <vector>

#include "cdb_mac.h"
#include "cdb_sgate_sys.h"
#include "sutil_arith.h"

// The user text of a MAC basic mode (the value stored in parameter 4611).
GW_HOST_API std::string astr_get_user_string(CDB_MAC_MODE_ENUM mode);

// Queries of MAC cells.
class GW_HOST_API CUT_MAC_UNIFIED_UTIL {
 public:
  // The basic mode of the cell's parameter 4611; CDB_MAC_MODE_COUNT when it has none.
  CDB_MAC_MODE_ENUM get_basic_mode(const CDB_SGATE_NODE* cell) const;
  // Parameter 4372.
  unsigned get_mode_sub_location(const CDB_SGATE_NODE* cell) const;
  // The number of cells of the cell's mode.
  unsigned get_mode_size(const CDB_SGATE_NODE* cell) const;
  // Pre-adder and coefficient queries (sutil_dsp_preadd.cpp). The cells of this host have no
  // input registers (register stages stay plain registers in front of them): no port is
  // registered.
  bool is_input_port_registered(const CDB_SGATE_NODE* cell, unsigned port) const;
  // The width parameter of a data input port (AX, AY, BX, BY); 0 for another port.
  unsigned get_input_port_width(const CDB_SGATE_NODE* cell, unsigned port) const;
  // A cell of a family with pre-adders (48, 8, 41) in basic mode 2, 7, 8, 9 or 10.
  bool can_have_preadder_coefficient(const CDB_SGATE_NODE* cell) const;
  // A data port's source is the pre-adder, or the coefficients.
  bool is_preadder_used(const CDB_SGATE_NODE* cell) const;
  bool is_coefficient_used(const CDB_SGATE_NODE* cell) const;
  // The MAC blocks the cell's mode is estimated to use (its number of cells; 0 for no MAC cell).
  double get_usage_estimation(const CDB_SGATE_NODE* cell) const;

  // Chain-out adders, accumulators and the result register (sutil_dsp_chain.cpp). Cells at
  // sub-location 0 in modes 5, 7, 9 and 13, and in mode 2 on families 8 and 41, can add their chain
  // input, accumulate and feed the chain input of another cell.
  // The output port has its register: the result (363) when parameter 4616 names a clock.
  bool is_output_port_registered(const CDB_SGATE_NODE* cell, unsigned port_type) const;
  bool can_have_chainout_adder(const CDB_SGATE_NODE* cell) const;
  // Parameter 6764 is set.
  bool is_chainout_adder_used(const CDB_SGATE_NODE* cell) const;
  bool can_have_chainout_accum(const CDB_SGATE_NODE* cell) const;
  // The accumulate (3195) or preload (3194) input is connected and not GND.
  bool is_chainout_accum_used(const CDB_SGATE_NODE* cell) const;
  bool can_feed_chainout_adder(const CDB_SGATE_NODE* cell) const;
};

// A MAC cell's output bus of a port type (363, 800): its terminals from bit 0 up to the highest
// one with a fanout; false when none has one.
GW_HOST_API bool sutil_get_mac_bus_oterms(const CDB_SGATE_NODE* cell, unsigned port_type,
                                          std::vector<CDB_SGATE_OTERM*>& bus);
// Every bit of the output bus (sutil_get_bus_src_oterms) drives one register's data input and
// nothing else, and the registers are plain stages (clock, enable and asynchronous clear only)
// with one set of signals: a pure pipeline of one stage. The registers' outputs in bit order and
// their signals are given when asked for.
GW_HOST_API bool sutil_bus_to_pipeline_only(const CDB_SGATE_NODE* node, unsigned port_kind, unsigned port,
                                            std::vector<CDB_SGATE_OTERM*>* registers, OPT_SECONDARY_SIGNALS* signals);
// The driver of the input once registers are looked through (each register's data input in
// turn, at most 100 of them); null when an input on the way is not driven.
GW_HOST_API CDB_SGATE_OTERM* sutil_get_non_dff_src(const CDB_SGATE_ITERM* iterm);
// The node is a plain register stage (clock, enable and asynchronous clear only) whose signals
// agree with the group's; an empty group (no clock) takes the register's signals.
GW_HOST_API bool opt_check_reg_secondary(const CDB_SGATE_NODE* reg, OPT_SECONDARY_SIGNALS* group);

// The two stages have the same clock, enable and clear (same drivers or constants).
GW_HOST_API bool opt_compare_secondary_signals(const OPT_SECONDARY_SIGNALS& a, const OPT_SECONDARY_SIGNALS& b);
// A new register in the netlist clocked, enabled and cleared (asynchronously) as the signals say;
// its data input is unconnected.
GW_HOST_API CDB_SGATE_DFF* opt_create_dff(CDB_SGATE_NETLIST* netlist, const OPT_SECONDARY_SIGNALS& signals);
// The register's output (null for a node that is no register).
GW_HOST_API CDB_SGATE_OTERM* sutil_get_dff_oterm(const CDB_SGATE_NODE* reg);

// The adder computes A - B (flag set) or B - A (flag clear) with its subtracted operand read
// inverted bit for bit and the +1 on the carry-in (or on bit 0 in the one-bit-wider form).
GW_HOST_API bool sutil_is_pretty_sub(const CDB_SGATE_NODE* adder, bool* b_negated);
// An ADD or ADDSUB whose sum is a plain A + B, A - B or B - A: no carry-in but the +1 of a
// subtraction, no carry-out in use, and no operand read inverted but a subtracted one.
GW_HOST_API bool sutil_is_perfect_sub_or_add(const CDB_SGATE_NODE* node);

// A unique synthesised instance name made from the instance name (or name) of `reference` and the
// suffix, set on the node; returns it.
GW_HOST_API std::string sutil_create_unique_synthesized_name(CDB_SGATE_NODE* node, const CDB_SGATE_NODE* reference,
                                                             const char* suffix);
// The same for an output terminal.
GW_HOST_API std::string sutil_create_unique_synthesized_name(CDB_SGATE_OTERM* oterm, const CDB_SGATE_NODE* reference,
                                                             const char* suffix);
