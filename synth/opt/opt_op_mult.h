// Multiplier sharing and narrowing, and multipliers to AND gates and adder trees.
#pragma once

#include <vector>

class CDB_SGATE_ITERM;
class CDB_SGATE_OTERM;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_OPER_PORT_ENTRY;

// Equal widths of product, A and B.
bool opt_mults_have_same_shape(CDB_SGATE_NODE* mult_a, CDB_SGATE_NODE* mult_b);
// Multiplexes the operands of mult_a between its own and mult_b's with the select (mult_a's bits on
// data 0 unless backwards) and moves the fanouts of the product MUXes onto mult_a's product bits.
void opt_merge_mult_twin(CDB_SGATE_NODE* mult_a, CDB_SGATE_NODE* mult_b, CDB_SGATE_ITERM* sel_iterm, bool backwards,
                         CDB_SGATE_NETLIST* netlist);
// Rebuilds the multiplier narrower when its operands or used product allow it.
bool opt_narrow_mult_op(CDB_SGATE_NODE* mult, CDB_SGATE_NETLIST* netlist);
// Bits below the MSB, counted downward, reading the MSB's signal (0 below width 2).
int opt_count_port_sign_copies(CDB_SGATE_OPER_PORT_ENTRY* port);
// Top bits, counted from the MSB down, that are tied to GND.
int opt_count_port_gnd_msbs(CDB_SGATE_OPER_PORT_ENTRY* port);
void opt_rebuild_narrow_mult(CDB_SGATE_NODE* mult, unsigned new_wa, unsigned new_wb, unsigned new_wo, bool is_signed,
                             CDB_SGATE_NETLIST* netlist);

// ---------------------------------------------------------------------------------------------
// Multipliers to AND gates and adder trees (opt_op_mult_lc.cpp)
// ---------------------------------------------------------------------------------------------

// A new two-input AND (named after name_gate, suffix "and") of the two bits, each read with its
// own source and inversion; its output.
CDB_SGATE_OTERM* opt_create_partial_product_and(CDB_SGATE_ITERM* a_bit, CDB_SGATE_ITERM* b_bit,
                                                CDB_SGATE_NODE* name_gate, CDB_SGATE_NETLIST* netlist);
// The adder of a signed multiplier's last word: the last word, sign-extended by one bit, plus the
// carry-in bit; its sum bits are appended to result.
void opt_build_last_word_adder(std::vector<CDB_SGATE_OTERM*>* last_word, std::vector<CDB_SGATE_OTERM*>* result,
                               CDB_SGATE_ITERM* cin, CDB_SGATE_NODE* name_gate, CDB_SGATE_NETLIST* netlist);
// An adder of bits[a_start..a_start+a_len) and bits[b_start..b_start+b_len), one bit wider than the
// longer, the shorter operand extended with its top bit (sign_extend) or GND; its sum bits, each
// behind a new soft buffer when buffer_outputs is set, are appended to result.
void opt_build_partial_adder(std::vector<CDB_SGATE_OTERM*>* bits, int a_start, int a_len, int b_start, int b_len,
                             std::vector<CDB_SGATE_OTERM*>* result, CDB_SGATE_NODE* name_gate,
                             CDB_SGATE_NETLIST* netlist, bool sign_extend, bool buffer_outputs);
// a + b + (c << c_offset) as two chained adders shaped for the ternary-adder replacement; the sum
// bits, each behind a new soft buffer, are appended to result.
void opt_build_triple_partial_adder(std::vector<CDB_SGATE_OTERM*>* bits, int a_start, int a_len, int b_start,
                                    int b_len, int c_start, int c_len, int c_offset,
                                    std::vector<CDB_SGATE_OTERM*>* result, CDB_SGATE_NODE* name_gate,
                                    CDB_SGATE_NETLIST* netlist, bool sign_extend);
// A new soft buffer (named after name_gate, suffix "buf") that takes over the terminal's fanouts
// and reads the terminal; the buffer's output.
CDB_SGATE_OTERM* opt_insert_buffer_after(CDB_SGATE_OTERM* oterm, CDB_SGATE_NODE* name_gate,
                                         CDB_SGATE_NETLIST* netlist);
// A new soft buffer whose input is tied to GND; its output.
CDB_SGATE_OTERM* opt_create_gnd_buffer(CDB_SGATE_NODE* name_gate, CDB_SGATE_NETLIST* netlist);
