// Majority and XOR extraction from comb logic.
#pragma once

#include <vector>

class CDB_SGATE_ITERM;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_OTERM;

// AND/OR cones computing the majority of three signals become majority LUTs (mask 0xE8); chains
// of three or more with their sum XORs become ADD operators. Returns the LUTs made.
int opt_extract_maj3(CDB_SGATE_NETLIST* netlist);
// Cones computing the XOR of two or three signals become one XOR gate. Returns the gates made.
int opt_extract_xors(CDB_SGATE_NETLIST* netlist);

// Inner operations.
CDB_SGATE_OTERM* opt_create_maj3_lut(const std::vector<CDB_SGATE_OTERM*>* support, CDB_SGATE_NETLIST* netlist,
                                     CDB_SGATE_OTERM* root);
CDB_SGATE_OTERM* opt_insert_inverting_buffer(CDB_SGATE_OTERM* oterm, CDB_SGATE_NETLIST* netlist);
CDB_SGATE_OTERM* opt_next_maj3_in_chain(CDB_SGATE_OTERM* maj);
unsigned opt_maj3_chain_length(CDB_SGATE_OTERM* maj);
CDB_SGATE_OTERM* opt_find_maj3_sum_xor(CDB_SGATE_OTERM* maj);
void opt_get_maj3_data_inputs(CDB_SGATE_NODE* maj_lut, CDB_SGATE_OTERM* carry, CDB_SGATE_ITERM** a,
                              CDB_SGATE_ITERM** b);
unsigned opt_maj3_chain_to_adder(CDB_SGATE_NODE* head_lut, CDB_SGATE_NETLIST* netlist);
void opt_create_adder_for_maj3_chain(CDB_SGATE_NETLIST* netlist, CDB_SGATE_ITERM* cin_iterm,
                                     const std::vector<CDB_SGATE_ITERM*>& dat_a,
                                     const std::vector<CDB_SGATE_ITERM*>& dat_b,
                                     const std::vector<CDB_SGATE_OTERM*>& sum, CDB_SGATE_OTERM* cout);
int opt_maj3_chains_to_adders(const std::vector<CDB_SGATE_OTERM*>& maj_oterms, CDB_SGATE_NETLIST* netlist);
CDB_SGATE_OTERM* opt_create_xor_gate(const std::vector<CDB_SGATE_OTERM*>* support, CDB_SGATE_NETLIST* netlist,
                                     CDB_SGATE_OTERM* root);
