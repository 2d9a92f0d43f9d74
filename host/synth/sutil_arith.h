// Synthesis utilities over arithmetic operators and the buses between them: input-terminal
// sources, pushing an input inversion into its driver, constant ports, the subtractor form of an
// adder, the time stamp of debug logs, and the bus analysis between an operator's output port and
// another operator's input port.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <vector>

#include "cdb_sgate_sys.h"

// The node and output terminal that drive the input; false (both null) when it is tied or
// unconnected.
GW_HOST_API bool rtl_get_iterm_source(const CDB_SGATE_ITERM* iterm, CDB_SGATE_NODE** node, CDB_SGATE_OTERM** oterm);
// The two inputs read the same signal (the same constant counts), or complementary signals.
GW_HOST_API bool rtl_iterms_have_same_source(const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b);
GW_HOST_API bool rtl_iterms_have_inverted_source(const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b);
// Clears the inversion of an input by moving it into its driver where that keeps every value:
// the driver is a comb gate (AND, OR or XOR) or a 2:1 MUX whose output has this one fanout. Any
// other input is left as it is. Returns whether the inversion went.
GW_HOST_API bool rtl_push_invert_to_inputs(CDB_SGATE_ITERM* iterm);
// Every bit of the operator's input port is a constant; value gets the port's value (bit 0
// least significant). False as well when a VCC bit sits at bit 64 or higher, which value cannot
// hold. A missing or empty port is the constant 0.
GW_HOST_API bool rtl_oper_port_has_constant_value(const CDB_SGATE_NODE* op, unsigned port_type, uint64_t* value);
// The adder may be a subtraction in the one-bit-wider form: A, B and O at least 2 bits wide and
// equally wide, A bit 0 and B bit 0 tied to VCC, O bit 0 without fanout, carry-in missing or GND.
GW_HOST_API bool rtl_oper_might_be_subtractor(const CDB_SGATE_NODE* adder);
// Writes a debug line (facility "SUTIL", level 2) with the seconds since the process started.
GW_HOST_API void sutil_dump_time();

// The clock, clock-enable and clear inputs of one register stage (null when the stage has none).
struct OPT_SECONDARY_SIGNALS {
  const CDB_SGATE_ITERM* clock_iterm = nullptr;
  const CDB_SGATE_ITERM* ena_iterm = nullptr;
  const CDB_SGATE_ITERM* clr_iterm = nullptr;
};

// A connection found between an output bus and an input bus.
struct SUTIL_BUS_INFO {
  unsigned m_src_offset = 0;   // the lowest source bit of the connection
  unsigned m_dst_offset = 0;   // the lowest destination bit it feeds
  unsigned m_length = 0;       // bits in the connection
  unsigned m_stray_count = 0;  // further destination bits fed by the source bus outside it
  bool m_inverted = false;     // every bit of the connection is read inverted
  bool m_whole = false;        // the connection runs to the top of the source or the destination
  // Filled by sutil_get_bus_src and sutil_get_bus_dst: the bits of the input port that the source
  // drives (its bits in order from bit 0, then copies of its top bit or constants that extend it
  // by its sign), the port's width, the register stages between them and their signals, whether
  // the source drives the port that way from its bit 0 (complete), and whether the stages or the
  // inversions differ from bit to bit (the connection is then unusable).
  unsigned m_src_bits = 0;
  unsigned m_port_width = 0;
  unsigned m_latency = 0;
  OPT_SECONDARY_SIGNALS m_signals;
  bool m_complete = false;
  bool m_irregular = false;
};
// The output bits of an operator's output port (port 3) as a bus (for an adder in the subtractor
// form from bit 1); false when the node is no
// operator or the port is missing or empty. The port-type argument is DB_MAX_OUTPUT_PORT_TYPE.
// For a MAC cell the port kind names the cell's output port (result 363, chain output 800): the
// bus is sutil_get_mac_bus_oterms's.
GW_HOST_API bool sutil_get_bus_src_oterms(const CDB_SGATE_NODE* node, unsigned port_kind, unsigned port_type,
                              std::vector<CDB_SGATE_OTERM*>& bus);
// The input bits of an operator's input port as a bus; for an adder in the subtractor form the
// bus starts at bit 1. False when the port is missing or the bus is empty. The port-type argument
// is DB_MAX_INPUT_PORT_TYPE. For a WYSIWYG cell the port-type argument is the cell's input port
// type and the bus its terminals of that type in index order (the port argument is not read);
// sutil_get_bus_src, sutil_get_virtual_bus and the other bus readers take cell ports this way.
GW_HOST_API bool sutil_get_bus_dst_iterms(const CDB_SGATE_NODE* node, unsigned port_kind, unsigned port_type,
                              std::vector<CDB_SGATE_ITERM*>& bus);
// Whether the source bus feeds the destination bus as one run: destination bits d..d+n-1 read
// source bits s..s+n-1 in order, all with one inversion, n at least 1, the run as long as it can
// be, starting at the lowest destination bit fed by the source bus. Fills info; the whole-bus
// flag is set when the run reaches the top of the source or of the destination bus, or when it
// reaches the bit below the source's top bit and every destination bit above it reads that top
// bit (with any inversion). The stray count is the number of destination bits above the run fed
// by the source bus otherwise. The flag
// argument and the two nodes are kept for the host's reports.
GW_HOST_API bool sutil_check_bus_connection(const std::vector<CDB_SGATE_OTERM*>& src, const std::vector<CDB_SGATE_ITERM*>& dst,
                                SUTIL_BUS_INFO* info, bool flag, const CDB_SGATE_NODE* src_node,
                                const CDB_SGATE_NODE* dst_node);

// One bit of a bus that exists only as a list: the output terminal that drives it and an
// inversion. A bit without a terminal is a constant: 1 when not inverted, 0 when inverted.
struct SUTIL_VIRTUAL_ITERM {
  CDB_SGATE_OTERM* oterm = nullptr;
  bool inverted = false;
};

// The one node that every bit of the operator's output bus (as sutil_get_bus_src_oterms gives it)
// drives, or null when a bit has no fanout or fanouts into two nodes. port_type gets the input
// port of that node that bit 0 feeds (0 when it feeds no operator port) and info the connection
// into that port's bus. The port-kind argument is DB_MAX_OUTPUT_PORT_TYPE.
GW_HOST_API CDB_SGATE_NODE* sutil_get_bus_dst(const CDB_SGATE_NODE* node, unsigned port_kind, unsigned port,
                                  unsigned* port_type, SUTIL_BUS_INFO* info);
// The one node whose output port drives every bit of the operator's input bus (as
// sutil_get_bus_dst_iterms gives it), or null. port_type gets that output port and info the
// connection. The port-kind argument is DB_MAX_INPUT_PORT_TYPE. When the bits come from plain
// registers, the same number of stages on every driven bit, each stage with one clock, enable and
// asynchronous clear and no other control, the node behind the stages is the source and the info
// gives the stages; constant bits are taken as the source's extension.
GW_HOST_API CDB_SGATE_NODE* sutil_get_bus_src(const CDB_SGATE_NODE* node, unsigned port_kind, unsigned port,
                                  unsigned* port_type, SUTIL_BUS_INFO* info);
// Every bit of the input bus is read with the same inversion; inverted gets it. False for a
// missing or empty bus.
GW_HOST_API bool sutil_bus_has_consistent_inversion(const CDB_SGATE_NODE* node, unsigned port_kind, unsigned port,
                                        bool* inverted);
// The input bus's bits (from bit 1 for an adder in the subtractor form) as drivers and
// inversions; a tied bit has no driver (VCC not inverted, GND inverted). False for a missing
// or empty bus.
GW_HOST_API bool sutil_get_virtual_bus(const CDB_SGATE_NODE* node, unsigned port_kind, unsigned port,
                           std::vector<SUTIL_VIRTUAL_ITERM>& bus);
// Widens an input port of the operator to `width` bits: each new bit copies the connection of
// the top bit when extend_top is set, else is tied to GND. An empty port gets GND bits. A port
// at least that wide is left as it is.
GW_HOST_API void sutil_extend_bus(CDB_SGATE_NODE* node, CDB_SGATE_OPER_PORT_ENTRY* port, unsigned width, bool extend_top);
