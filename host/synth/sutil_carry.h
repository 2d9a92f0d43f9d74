// Host helpers of the carry mapper: terminals of WYSIWYG cells by port type, buffer and operator
// kind tests, moving and duplicating gates, and the node flags the mapper writes on registers.
#pragma once

#include "gw_export.h"

#include "cdb_sgate_sys.h"

// Node flags (CDB_SGATE_NODE::m_node_flags) of registers.
constexpr uint32_t SUTIL_FLAG_REPLACED_BY_WYS = 1u << 10;  // a WYS cell took over the register
constexpr uint32_t SUTIL_FLAG_COMPLEMENT_REG = 1u << 11;   // the register holds its signal's complement
constexpr uint32_t SUTIL_FLAG_IO_REGISTER = 1u << 12;      // an I/O register: keep out of cells

// The cell's first input terminal of the port type, created when it has none.
GW_HOST_API CDB_SGATE_ITERM* rtl_fetch_create_wys_iterm(CDB_SGATE_WYSIWYG* cell, unsigned port_type);
// The cell's first output terminal of the port type; created when it has none unless fetch_only
// (then null).
GW_HOST_API CDB_SGATE_OTERM* rtl_fetch_create_wys_oterm(CDB_SGATE_WYSIWYG* cell, unsigned port_type,
                                            bool fetch_only = false);

GW_HOST_API bool sutil_is_a_buffer_of_type(const CDB_SGATE_NODE* node, unsigned buffer_type);
GW_HOST_API bool sutil_is_a_dont_care_buffer(const CDB_SGATE_NODE* node);
GW_HOST_API bool sutil_is_a_busmux_op(const CDB_SGATE_NODE* node);
// Whether the input is the data input (index 0) of a register.
GW_HOST_API bool sutil_is_a_dff_din_port(const CDB_SGATE_ITERM* iterm);

// `to` takes from's source (or constant) and inversion; `from` is left unconnected, not inverted.
GW_HOST_API void sutil_move_fanin(CDB_SGATE_ITERM* from, CDB_SGATE_ITERM* to);
// The number of fanouts of all of the node's outputs.
GW_HOST_API unsigned sutil_count_total_fanout(const CDB_SGATE_NODE* node);
// Every fanout of the buffer's output reads the buffer's input instead (its inversion folded in);
// the buffer keeps no fanout.
GW_HOST_API void sutil_excise_buffer(CDB_SGATE_NODE* buffer);
// A copy of the gate with the same inputs and settings and no fanout, added to the netlist.
GW_HOST_API CDB_SGATE_NODE* sutil_duplicate_gate(const CDB_SGATE_NODE* gate, CDB_SGATE_NETLIST* netlist);
// Pushes a NOT gate through a register: it stores the complement of its data from now on (data,
// synchronous and asynchronous load data inverted, clear and preset exchanged, power-up level
// flipped, complement flag toggled) and its fanouts read its output inverted, so that what they
// see is unchanged.
GW_HOST_API void sutil_not_gate_push(CDB_SGATE_NODE* reg);
// Whether the register is marked as an I/O register (SUTIL_FLAG_IO_REGISTER), which must not
// take synchronous secondary signals.
GW_HOST_API bool opt_dff_is_io_register_or_has_sync_sec_disallowed(const CDB_SGATE_NODE* reg);
