// Multiplier sharing and narrowing.
#pragma once

class CDB_SGATE_ITERM;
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
