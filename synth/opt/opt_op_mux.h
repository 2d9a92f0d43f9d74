// Mux operator transformations: the single-mux rewrites of N:1 mux operators, their creation,
// select ordering and cracking into fractions, the mux sweep rules, constant 64:1 muxes, select
// reduction, 4:1 muxes to LUTs and sums of products, and the family-aware cracking helpers.
//
// An N:1 mux operator (kind 9) has port 1 select (s bits), port 2 data (2^s bits) and port 3 one
// output: data j is passed when the select value is j. A rewrite that replaces a mux moves its
// fanouts to the replacement and leaves it, still wired, for the next sweep.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

class CDB_SGATE_ITERM;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_OPER_PORT_ENTRY;
class CDB_SGATE_OTERM;
class CDB_SGATE_LUT;
class RTL_OPERATOR;

void opt_push_regs_into_const_muxes(CDB_SGATE_NETLIST* netlist);

// --- Single-mux rewrites ---
// OR over i of (data i AND select == i); the mux's fanouts move to the OR.
void opt_convert_mux_op_to_sop(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist);
// A half (the low sel_width-1 selects) or quarter (the low sel_width-2) of the mux's data,
// upper or lower, first or second quarter of that half; a new mux operator in the netlist.
CDB_SGATE_NODE* opt_create_partial_mux_op(CDB_SGATE_NODE* mux, bool do_a_half, bool do_a_quarter,
                                          bool upper, bool second_quarter, CDB_SGATE_NETLIST* netlist);
// All data inputs first_index .. last_index-1 read one signal.
bool opt_mux_data_range_uniform(CDB_SGATE_NODE* mux, unsigned first_index, unsigned last_index);
// Two halves under a 2:1 MUX on the top select; the halves go to the work list (upper, lower).
CDB_SGATE_NODE* opt_halve_mux_op(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist,
                                 std::vector<CDB_SGATE_NODE*>* work_list);
// Four quarters under a 4:1 mux on the two top selects; the quarters go to the work list.
void opt_quarter_mux_op(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist,
                        std::vector<CDB_SGATE_NODE*>* work_list);
// A 1-select mux operator becomes a 2:1 MUX sgate.
bool opt_convert_21mux_op_to_mux(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist);
// Distinct lower-half data signals that the upper half reads too.
unsigned opt_count_mux_halves_shared_sources(CDB_SGATE_NODE* mux);
// Every select tied to GND: the mux passes data 0.
void opt_ground_mux_selects(CDB_SGATE_NODE* mux);
// Exactly one data input differs from all others (at least 4 data inputs, output with fanout).
bool opt_find_oddball_mux_data(CDB_SGATE_NODE* mux, CDB_SGATE_ITERM** iterm_odd,
                               CDB_SGATE_ITERM** iterm_rest, unsigned* oddball_index);
// sel == odd index ? odd : rest, as a 2:1 MUX and an AND decoding the index.
bool opt_convert_oddball_mux_op(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist);

// --- Creation, select ordering, fraction cracking ---
// A mux operator with unconnected select, data and output terminals, named after the reference.
CDB_SGATE_NODE* opt_create_nto1_mux_op(unsigned dat_width, unsigned sel_width, CDB_SGATE_NODE* reference,
                                       CDB_SGATE_NETLIST* netlist);
// Moves the select lines that best separate the data values to the top (2, 4 or 8 parts).
void opt_order_selects_for_fraction(CDB_SGATE_NODE* mux, unsigned num_parts);
// Part muxes over the low selects under a top mux over the top selects; the part outputs and
// then the top output are appended to outs when given.
bool opt_crack_mux_by_fraction(CDB_SGATE_NODE* mux, unsigned num_parts, CDB_SGATE_NETLIST* netlist,
                               std::vector<CDB_SGATE_OTERM*>* outs);

// --- Mux sweep rules ---
void opt_collapse_constant_select_mux(CDB_SGATE_NODE* mux);
bool opt_absorb_mux_select_inversions(CDB_SGATE_NODE* mux);
bool opt_split_4to1_mux_by_select_xor(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist);

// --- Constant 64:1 muxes, select reduction ---
CDB_SGATE_LUT* opt_const_mux_to_6lut(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist);
CDB_SGATE_NODE* opt_create_mux_over_signals(CDB_SGATE_NODE* old_mux, const std::vector<CDB_SGATE_OTERM*>& signals,
                                            CDB_SGATE_NETLIST* netlist);

// --- 4:1 muxes to LUTs and SOPs, mux services ---
bool opt_convert_41mux_op_to_luts(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist, unsigned lut_size);
void opt_convert_all_muxes_to_sops(CDB_SGATE_NETLIST* netlist);
bool opt_mux_ops_have_same_selects(CDB_SGATE_NODE* mux_a, CDB_SGATE_NODE* mux_b);
bool opt_mux_ops_have_inverted_data(CDB_SGATE_NODE* mux_a, CDB_SGATE_NODE* mux_b);
void opt_dump_mux_op(CDB_SGATE_NODE* mux, std::FILE* f);
void opt_dump_mux_input(CDB_SGATE_ITERM* iterm, bool is_data, unsigned index, std::FILE* f);

// --- Mux merging (opt_op_mux_merge.cpp) ---
// Every data input is fed by a child mux operator used only there, all children with the same
// selects.
bool mux_has_flattenable_children(CDB_SGATE_NODE* mux);
// One mux over the children's selects (low) and the mux's own (high); not yet given fanouts.
CDB_SGATE_NODE* opt_flatten_mux_children(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist);
// A new mux operator whose select i and data i copy the listed inputs, named after name_gate.
CDB_SGATE_NODE* opt_create_mux_op_from_terms(CDB_SGATE_NODE* name_gate, const std::vector<CDB_SGATE_ITERM*>* sels,
                                             const std::vector<CDB_SGATE_ITERM*>* dats, CDB_SGATE_NETLIST* netlist);

// --- Wide-mux unmapping (opt_op_mux_unmap.cpp) ---
// The 2:1 MUX tree of the data indices agreeing with value below select_bit (root on select_bit).
CDB_SGATE_NODE* opt_build_21mux_tree(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* mux,
                                     unsigned select_bit, unsigned value);

// --- Logic on selects (opt_op_mux_select.cpp) ---
// The comb gate driving the select input gets a private copy for the other readers.
void opt_dupe_comb_for_select(CDB_SGATE_ITERM* select, CDB_SGATE_NETLIST* netlist);

// --- Constant-data muxes (opt_op_mux_const.cpp) ---
bool opt_is_constant_mux_term(CDB_SGATE_ITERM* iterm, unsigned* term_size);
// The signals of the term sorted by node id and port index; false for a tied input or a signal
// read twice.
bool opt_collect_term_signals(CDB_SGATE_ITERM* iterm, std::vector<CDB_SGATE_OTERM*>* signals);
// Exchanges two select lines and permutes the data so that the function stays.
void opt_swap_mux_select_lines(CDB_SGATE_NODE* mux, unsigned select_index0, unsigned select_index1);

// --- 8:1 muxes to logic cells ---
void opt_build_81_mux_three_cells(CDB_SGATE_NODE* mux, CDB_SGATE_OPER_PORT_ENTRY* port_dat,
                                  CDB_SGATE_OPER_PORT_ENTRY* port_sel, CDB_SGATE_NETLIST* netlist,
                                  unsigned family);
void opt_build_81_mux_two_cells(CDB_SGATE_NODE* mux, CDB_SGATE_OPER_PORT_ENTRY* port_dat,
                                CDB_SGATE_OPER_PORT_ENTRY* port_sel, CDB_SGATE_NETLIST* netlist,
                                unsigned family);

// --- Select-fanout recracking ---
// Orders the select lines by the fanout of their signals, smallest first (a tied line counts 0);
// lines of equal fanout keep their order.
void opt_order_mux_selects_by_fanout(CDB_SGATE_NODE* mux, bool verbose);
