// Less-than comparators (operator kind 8, O = A < B + cin, unsigned, ports 0 cin, 1 A, 2 B, 3 O):
// their lowering to carry chains, adders or gate ripples, the simplification of comparators whose
// operands decide or waste the result, and the rewrites of small gates fed by comparators.
// The pass-context operations are declared in opt_operator.h; this header holds the free functions.
#pragma once

#include <cstdint>

class CDB_SGATE_ITERM;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_OPER_PORT_ENTRY;
class CDB_SGATE_OTERM;

// Lowering
// Replaces the comparator by an ADD of width w + 1 computing NOT A + B + cin, whose inverted top
// sum bit takes over the comparator's fanouts. The comparator is left without fanout.
void opt_compare_to_adder(CDB_SGATE_NODE* compare, CDB_SGATE_NETLIST* netlist);
// Replaces the comparator by a ripple of four gates per bit; left without fanout.
void opt_compare_to_comb(CDB_SGATE_NODE* compare, CDB_SGATE_NETLIST* netlist);
// One ripple bit: (NOT a AND b) OR (NOT (a XOR b) AND carry); the new carry's output terminal.
CDB_SGATE_OTERM* opt_build_less_than_bit(CDB_SGATE_ITERM* a, CDB_SGATE_ITERM* b, CDB_SGATE_OTERM* carry,
                                         bool carry_inverted, CDB_SGATE_NETLIST* netlist,
                                         CDB_SGATE_NODE* compare);
// At least 6 bits wide and every operand bit (and a live carry-in) a distinct real signal.
bool opt_compare_worth_carry_chain(CDB_SGATE_NODE* compare);

// Silly comparators
// Whether the result is constant for every input; the constant goes to value.
bool opt_compare_is_stuck(CDB_SGATE_NODE* compare, bool* value);
// Splits at the first bit above 0 where an operand turns from constant to real or back.
bool opt_split_fragmented_compare(CDB_SGATE_NODE* compare, CDB_SGATE_NETLIST* netlist);
// Splits into a low comparator of bits 0..k-1 whose result is the carry-in of a high one.
void opt_split_compare(CDB_SGATE_NODE* compare, unsigned split_bit, CDB_SGATE_NETLIST* netlist);
// A new comparator of the width in the netlist, every input tied to GND, named after name_gate.
CDB_SGATE_NODE* opt_create_compare_operator(const CDB_SGATE_NODE* name_gate, unsigned width,
                                            CDB_SGATE_NETLIST* netlist);

// Comparator-fed logic
bool opt_compares_are_opposite(CDB_SGATE_NODE* compare_a, CDB_SGATE_NODE* compare_b);
bool opt_compares_are_chained(CDB_SGATE_NODE* compare_a, CDB_SGATE_NODE* compare_b,
                              CDB_SGATE_OPER_PORT_ENTRY** port_x, CDB_SGATE_OPER_PORT_ENTRY** port_z);
bool opt_compare_matches_ports(CDB_SGATE_NODE* compare, CDB_SGATE_OPER_PORT_ENTRY* port_p,
                               CDB_SGATE_OPER_PORT_ENTRY* port_q);
CDB_SGATE_ITERM* opt_find_iterm_fed_by_compare(CDB_SGATE_NODE* gate, CDB_SGATE_OPER_PORT_ENTRY* port_p,
                                               CDB_SGATE_OPER_PORT_ENTRY* port_q);
// The output terminal of new gates computing A = B (an AND of inverted bitwise XORs).
CDB_SGATE_OTERM* opt_build_equality_comb(CDB_SGATE_OPER_PORT_ENTRY* port_a, CDB_SGATE_OPER_PORT_ENTRY* port_b,
                                         const CDB_SGATE_NODE* name_gate, CDB_SGATE_NETLIST* netlist);
// Rewrites X < C into NOT (C' < X) with the constant on port A; true when it changed the comparator.
bool opt_move_compare_constant_to_a(CDB_SGATE_NODE* compare);
// Subtracts one from a constant port; true when it wrapped from 0 to all ones.
bool opt_decrement_constant_port(CDB_SGATE_OPER_PORT_ENTRY* port);
