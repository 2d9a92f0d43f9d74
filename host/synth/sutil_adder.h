// Synthesis utilities over adders and operator ports: ADDSUB and two-input AND tests, port
// shifting and swapping, constant-port queries, the port and bit of an operator output, the
// carry-in terminal on demand, and the replacement of an ADDSUB by an equivalent ADD.
//
// Every call that rewrites a netlist leaves it valid: inputs it touched are driven or tied, and a
// replaced operator is left without fanout for the next sweep.
#pragma once

#include "gw_export.h"

#include <vector>

#include "cdb_sgate_sys.h"
#include "sutil_decsel.h"

// ADDSUB operator (sgate type 44, kind 13).
GW_HOST_API bool sutil_is_a_addsub_op(const CDB_SGATE_NODE* node);
// Comb AND of exactly two inputs.
GW_HOST_API bool sutil_is_a_two_and(const CDB_SGATE_NODE* node);
// The two input terminals of a two-input gate (null when the gate has another input count).
GW_HOST_API void sutil_grab_both_iterms(const CDB_SGATE_NODE* gate, CDB_SGATE_ITERM** first, CDB_SGATE_ITERM** second);

// Every bit of the port moves k places up; the k low bits are left empty (no terminal) for the
// caller to fill. The terminals keep their connections.
GW_HOST_API void sutil_shift_port(CDB_SGATE_OPER_PORT_ENTRY* port, unsigned k);
// The two input ports exchange their connections bit for bit (connection and inversion). Ports A
// and B of one operator may differ in width; any other pair must be equally wide.
GW_HOST_API void sutil_swap_ports(CDB_SGATE_OPER_PORT_ENTRY* a, CDB_SGATE_OPER_PORT_ENTRY* b, bool verbose);

// Every bit is a constant and exactly one is VCC; its bit index goes to position.
GW_HOST_API bool sutil_port_is_one_hot(const CDB_SGATE_OPER_PORT_ENTRY* port, unsigned* position);
// Every bit of the input port is a constant (an empty port qualifies).
GW_HOST_API bool sutil_port_is_constant(const CDB_SGATE_OPER_PORT_ENTRY* port);
// The number of bits of the input port that are not constants.
GW_HOST_API unsigned sutil_count_real_port_iterms(const CDB_SGATE_OPER_PORT_ENTRY* port);

// The operator port that holds the output terminal and its bit index; false (port null) when the
// terminal belongs to no port of an operator.
GW_HOST_API bool sutil_get_oterm_port_and_index(const CDB_SGATE_OTERM* oterm, CDB_SGATE_OPER_PORT_ENTRY** port,
                                    unsigned* index);
// The operator that owns the port.
GW_HOST_API CDB_SGATE_NODE* sutil_get_port_owner(const CDB_SGATE_OPER_PORT_ENTRY* port);
// Whether the output terminal is in the vector.
GW_HOST_API bool sutil_in_oterm_vec(const CDB_SGATE_OTERM* oterm, const std::vector<CDB_SGATE_OTERM*>& vec);
// The index of the output terminal in the vector, or -1 when it is not there.
GW_HOST_API int sutil_index_in_oterm_vec(const CDB_SGATE_OTERM* oterm, const std::vector<CDB_SGATE_OTERM*>& vec);

// Ties every bit of an input port to GND.
GW_HOST_API void rtl_gnd_port(CDB_SGATE_OPER_PORT_ENTRY* port);
// The input terminal at bit `index` of the port, created and tied to GND when it is missing (a
// missing port is added to the operator as an input port of the carry-in type). Bits below the
// index must exist.
GW_HOST_API CDB_SGATE_ITERM* rtl_check_create_iterm(CDB_SGATE_OPER_PORT_ENTRY* port, CDB_SGATE_NODE* node, unsigned index,
                                        bool flag);

// Replaces an ADDSUB operator by an ADD operator computing the same outputs: A + B + cin when the
// control (port 6) is 1, A + NOT B + NOT cin when it is 0. The operands are widened to the widest
// of A, B and O the way the operator extends them; each bit of B is fed as B XOR NOT control (a
// wire when either is a constant, an XOR gate otherwise) and the carry-in as cin XOR NOT control.
// The ADD takes over every output fanout and is returned; the ADDSUB is left without fanout.
GW_HOST_API CDB_SGATE_NODE* rtl_replace_addsub_with_opadd(CDB_SGATE_NODE* addsub, CDB_SGATE_NETLIST* netlist);

// Absorbs feeding gates into a new LUT. The stand-in keeps the LUT as it is, which leaves the
// function unchanged.
GW_HOST_API void sutil_suck_gates_into_lut(CDB_SGATE_NODE* lut);
