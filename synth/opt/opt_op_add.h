// Adder clean-up and the adder rules of the arithmetic operator optimisation.
//
// ADD operators (sgate type 44, kind 0) have ports 0 carry-in, 1 A, 2 B, 3 O and 4 carry-out;
// ADDSUB operators (kind 13) add when their one-bit port 6 is 1 and subtract when it is 0. The
// operations of the pass context RTL_OPERATOR that belong here are declared in opt_operator.h
// (block "Adder clean-up"); this header holds the free functions.
//
// The rules assume what the netlist fix-ups at the start of a scripted run establish: no adder
// carry-out has fanout, and the rules that say so see GND carry-ins. Rules built for one width
// shape (A, B and O equally wide) leave other adders alone, and so do the rules whose reasoning
// holds only for unsigned sums when a signed adder extends its operands.
#pragma once

#include <cstdint>
#include <vector>

class CDB_SGATE_ITERM;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_OPER_PORT_ENTRY;
class CDB_SGATE_OTERM;
class CMP_FACADE;
class RTL_OPERATOR;
class RTL_PLM_CARRY;
struct SUTIL_BUS_INFO;

// The whole adder clean-up over one netlist (step work_over_adders); true when anything changed.
bool rtl_operator_work_over_adders(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist);

// What one run of the adder clean-up did, for tests and reports.
struct OPT_ADDER_CLEANUP_STATS {
  std::vector<int> m_steps;                   // the steps (1 to 14) in the order they ran
  std::vector<int> m_changed_steps;           // the steps in which a rule reported a change
  std::vector<unsigned> m_loop_repetitions;   // repetitions of each simplification loop run
  unsigned m_sweeps = 0;                      // netlist sweeps
};
// The adder clean-up of RTL_OPERATOR::work_over_adders, filling stats when given.
bool opt_work_over_adders(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, OPT_ADDER_CLEANUP_STATS* stats);
// The carry-mapper hooks of the pellmar families (opt_op_add_ternary.cpp): chains of ternary cells
// that repeat the same top-end extension cell more than twice are shortened (true when one was);
// adders whose used sum bits all feed soft buffers go to the triple-add replacement (always
// false); in a netlist of exactly two adders the triple-add replacement is tried on them (true
// when it replaced one).
bool opt_trim_ternary_adder_extensions(CDB_SGATE_NETLIST* netlist);
bool opt_replace_adders_feeding_soft_buffers(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade);
bool opt_replace_triple_add_in_two_adder_netlist(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade);
bool opt_is_ternary_extension_cell(const CDB_SGATE_NODE* node);
CDB_SGATE_NODE* opt_prev_ternary_extension_cell(const CDB_SGATE_NODE* cell);
bool same_ternary_data(const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b);
// Deletes the family record a pellmar carry mapper owns and frees the mapper.
void opt_delete_plm_carry(RTL_PLM_CARRY* carry);

// ---------------------------------------------------------------------------------------------
// Construction and port operations
// ---------------------------------------------------------------------------------------------

// A new ADD operator of the given width in the netlist, named after name_gate: every A and B bit
// tied to GND, every O bit an output without fanout, no carry-in terminal.
CDB_SGATE_NODE* opt_create_adder_operator(const CDB_SGATE_NODE* name_gate, unsigned how_wide,
                                          CDB_SGATE_NETLIST* netlist);
// The operator's carry-in terminal, created tied to GND when it is missing.
CDB_SGATE_ITERM* opt_fetch_or_create_cin_iterm(CDB_SGATE_NODE* op);
// Removes the top bit (width at least 2) of an input port of node.
void opt_drop_iport_high_bit(CDB_SGATE_OPER_PORT_ENTRY* port, CDB_SGATE_NODE* node);
// Destroys an output terminal (its fanouts are left unconnected).
void opt_delete_oterm(CDB_SGATE_OTERM* oterm);
// A or B all GND (the carry-in must be GND).
bool opt_adder_adds_zero(CDB_SGATE_NODE* adder);
// A or B the constant 1 (the carry-in must be GND).
bool opt_adder_adds_one(CDB_SGATE_NODE* adder);
// The ADD operator whose output drives the whole input port bit for bit, uninverted, each
// driving bit with a single fanout, and whose A and B are as wide as the port's adder's A.
CDB_SGATE_NODE* opt_adder_feeding_iport(CDB_SGATE_OPER_PORT_ENTRY* port);
// One full-adder bit of comb gates over a, b, c (a null output terminal is VCC, with the
// inversion flags applied): carry_out receives the majority, sum_out the XOR.
void opt_create_full_adder_cells(CDB_SGATE_OTERM* a, bool invert_a, CDB_SGATE_OTERM* b, bool invert_b,
                                 CDB_SGATE_OTERM* c, bool invert_c, CDB_SGATE_OTERM** carry_out,
                                 CDB_SGATE_OTERM** sum_out, CDB_SGATE_NETLIST* netlist,
                                 const CDB_SGATE_NODE* name_gate);

// ---------------------------------------------------------------------------------------------
// Carry-in and carry-out absorption
// ---------------------------------------------------------------------------------------------

// A live carry-in becomes a new least significant operand bit pair.
bool opt_absorb_adder_cin(CDB_SGATE_NODE* adder);
// A used carry-out becomes a new most significant output bit.
bool opt_widen_adder_cout(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist);
// Makes the XOR that the carry-out drives through cin_iterm have exactly three inputs.
void opt_normalize_cout_xor(CDB_SGATE_ITERM* cin_iterm, CDB_SGATE_NETLIST* netlist);
// Merges one single-fanout fan-in gate of the same kind into the comb gate.
bool opt_flatten_nested_comb(CDB_SGATE_NODE* gate);

// ---------------------------------------------------------------------------------------------
// Value bounds and ranking
// ---------------------------------------------------------------------------------------------

// Auxiliary word of an adder's first output terminal whose rank holds its maximum output value.
constexpr uint32_t ADD_VALID_NUM = 2;
// Rank value of an adder being ranked.
constexpr uint32_t ADD_BEING_RANKED = 12345;

CDB_SGATE_NODE* opt_first_unranked_fanin_adder(CDB_SGATE_NODE* adder);
bool opt_adder_rank_less(const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b);
// A bound on the adder's output from its operands' live bits and its used outputs.
bool opt_adder_simple_max_out(CDB_SGATE_NODE* adder, uint32_t* max_out);
// The port's largest value under the recorded bounds of the adders that drive it.
uint32_t opt_bounded_iport_max_value(const CDB_SGATE_OPER_PORT_ENTRY* iport);
// Whether the adder's output is wide enough for the sum of its operands.
bool opt_adder_sum_fits_output(CDB_SGATE_NODE* adder);

// ---------------------------------------------------------------------------------------------
// Lowering
// ---------------------------------------------------------------------------------------------

bool opt_convert_adder_to_parallel_luts(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist);
CDB_SGATE_OTERM* opt_replace_adder_output_by_lut(CDB_SGATE_OTERM* oterm, const std::vector<CDB_SGATE_OTERM*>& support,
                                                 CDB_SGATE_NETLIST* netlist);

// ---------------------------------------------------------------------------------------------
// Per-adder simplification and the low end
// ---------------------------------------------------------------------------------------------

bool opt_fold_constant_adder_outputs(CDB_SGATE_NODE* adder);
int opt_adder_max_real_chain_len(CDB_SGATE_NODE* adder);
bool opt_drop_carry_only_adder_bits(CDB_SGATE_NODE* adder);
bool opt_group_adder_bits_by_source(CDB_SGATE_NODE* adder);
bool opt_replace_simple_addsub(CDB_SGATE_NODE* addsub, CDB_SGATE_NETLIST* netlist);
// True only when the adder was replaced by a narrower one (left without fanout).
bool opt_simplify_adder_low_end(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist);

// ---------------------------------------------------------------------------------------------
// Cascaded adders
// ---------------------------------------------------------------------------------------------

// opt_merge_cascaded_adders (declared in opt_operator.h) aligns an adder with the adder feeding it.
bool opt_move_sign_inversion_into_constant(CDB_SGATE_NODE* dst_adder);
bool opt_fold_constants_across_adder_pair(CDB_SGATE_NODE* dst_adder);
bool opt_gather_constants_of_three_ports(CDB_SGATE_OPER_PORT_ENTRY* port_a, CDB_SGATE_OPER_PORT_ENTRY* port_b,
                                         CDB_SGATE_OPER_PORT_ENTRY* port_c);
unsigned opt_count_constant_iterms(const CDB_SGATE_OPER_PORT_ENTRY* port);
unsigned opt_first_live_iterm_index(const CDB_SGATE_OPER_PORT_ENTRY* port);
void opt_add_power_of_two_to_constant_port(CDB_SGATE_OPER_PORT_ENTRY* port, unsigned k);

// ---------------------------------------------------------------------------------------------
// Adder pairs, chains and carry splicing
// ---------------------------------------------------------------------------------------------

bool opt_find_adder_pair_cin(CDB_SGATE_NODE* adder, CDB_SGATE_OPER_PORT_ENTRY** ret_port_o,
                             CDB_SGATE_ITERM** ret_cin_iterm);
// Joins adders whose top sum bit (their carry in effect) feeds bit 0 of another adder; returns
// the number of splices.
int opt_splice_cout_cin_adder_links(CDB_SGATE_NETLIST* netlist);
CDB_SGATE_OTERM* opt_adder_top_carry_oterm(CDB_SGATE_ITERM* iterm);

// ---------------------------------------------------------------------------------------------
// Muxed increments
// ---------------------------------------------------------------------------------------------

bool opt_oport_muxed_against_iport(CDB_SGATE_OPER_PORT_ENTRY* port_x, CDB_SGATE_OPER_PORT_ENTRY* port_o,
                                   bool adder_on_data0);

// ---------------------------------------------------------------------------------------------
// Adder bus repair (RTL_ADDER::improve_adder_buses)
// ---------------------------------------------------------------------------------------------

// The ADD operator whose operand port A or B (written to port) is fed by the adder's output bus.
CDB_SGATE_NODE* opt_find_bus_dest_adder(CDB_SGATE_NODE* adder, unsigned* port, SUTIL_BUS_INFO* info);
// The ADD operator whose output bus feeds the adder's operand port (1 or 2); its port goes to
// src_port.
CDB_SGATE_NODE* opt_find_bus_source_adder(CDB_SGATE_NODE* adder, unsigned port, unsigned* src_port,
                                          SUTIL_BUS_INFO* info);
// A subtractor-form adder with a constant operand adds the negated constant directly.
bool opt_subtractor_constant_to_adder(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist);
bool opt_extend_dest_adder_low_bits(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist);
bool opt_extend_source_adder_low_bits(CDB_SGATE_NODE* adder, unsigned port, CDB_SGATE_NETLIST* netlist);
bool opt_widen_adder_for_inverted_carry_bus(CDB_SGATE_NODE* adder);
