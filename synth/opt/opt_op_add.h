// Adder clean-up and the adder rules of the arithmetic operator optimisation.
#pragma once

class CDB_SGATE_NETLIST;
class CMP_FACADE;
class RTL_OPERATOR;
class RTL_PLM_CARRY;

// The per-adder clean-up over every adder (step work_over_adders); true when anything changed.
bool rtl_operator_work_over_adders(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist);
void opt_trim_ternary_adder_extensions(CDB_SGATE_NETLIST* netlist);
void opt_splice_cout_cin_adder_links(CDB_SGATE_NETLIST* netlist);
void opt_replace_adders_feeding_soft_buffers(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade);
void opt_replace_triple_add_in_two_adder_netlist(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade);
// Deletes the family record a pellmar carry mapper owns and frees the mapper.
void opt_delete_plm_carry(RTL_PLM_CARRY* carry);
