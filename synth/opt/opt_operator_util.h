// Small exact helpers over operator ports, terminals and gates that the operator passes share,
// the duplicate tests and merges of duplicate-gate extraction, and the single-gate rewrites of the
// heavy sweep and of operator folding.
//
// Terms: a terminal is connected when it is driven or tied to a constant; a real source is a
// driver, not a constant tie. A 2:1 MUX has inputs d0, d1, select in that order. Every violated
// precondition is an internal error (facility "OPT") with the condition's text.
#pragma once

#include <cstdint>
#include <vector>

class CDB_SGATE_ITERM;
class CDB_SGATE_LUT;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_OPER_PORT_ENTRY;
class CDB_SGATE_OTERM;
class CMP_FACADE;
class RTL_OPERATOR;

constexpr int RTL_BITS_IN_UINT = 32;

// ---------------------------------------------------------------------------------------------
// Ports
// ---------------------------------------------------------------------------------------------

// Bit i set when input bit i is not tied to ground (1 to 32 bits, every bit connected).
uint32_t opt_get_iport_bit_mask(CDB_SGATE_OPER_PORT_ENTRY* iport);
// The same mask under the name the operator passes use.
uint32_t max_iport_value(CDB_SGATE_OPER_PORT_ENTRY* iport);
// Bit i set when output bit i has fanout (1 to 32 bits, a terminal on every bit).
uint32_t opt_get_oport_used_mask(CDB_SGATE_OPER_PORT_ENTRY* oport);
// Consecutive ground-tied bits from bit 0 upward (0 for an empty port).
uint32_t opt_count_low_gnd_bits(CDB_SGATE_OPER_PORT_ENTRY* iport);
// Bit 0 when it is connected and every higher bit is a connected ground tie; else null.
CDB_SGATE_ITERM* opt_get_zero_extended_bit(CDB_SGATE_OPER_PORT_ENTRY* port_in);
// Equal non-zero widths, and every input bit i driven uninverted by output bit i (a constant tie
// fails); with single_fanout no output bit may have two or more fanouts.
bool opt_iport_fed_by_oport(CDB_SGATE_OPER_PORT_ENTRY* port_in, CDB_SGATE_OPER_PORT_ENTRY* port_out,
                            bool single_fanout);
// The output port (of width 2 or more) that drives the most bits of the input port in place
// (bit i from bit i, uninverted, from a real source); ties go to the port that reached the highest
// count first. The count is written to num_wires (0 and null when no port drives any bit).
CDB_SGATE_OPER_PORT_ENTRY* opt_get_dominant_source_oport(CDB_SGATE_OPER_PORT_ENTRY* port_in,
                                                         uint32_t* num_wires);
// Equal widths and every bit pair with the same source and inversion.
bool opt_ports_have_same_sources(CDB_SGATE_OPER_PORT_ENTRY* port_a, CDB_SGATE_OPER_PORT_ENTRY* port_b);
// Operand port 1 or 2 of the operator has the same sources as the port.
bool opt_operator_has_data_port_like(CDB_SGATE_NODE* op, CDB_SGATE_OPER_PORT_ENTRY* port);

// ---------------------------------------------------------------------------------------------
// Gates and 2:1 MUXes
// ---------------------------------------------------------------------------------------------

// A new input of the comb gate driven by source (VCC without one), inverted when asked.
CDB_SGATE_ITERM* opt_add_comb_input(CDB_SGATE_NODE* comb, CDB_SGATE_OTERM* source, bool invert);
// Any output terminal of the gate has fanout.
bool opt_gate_has_fanout(const CDB_SGATE_NODE* sgate);
// New LUTs named after the naming node (suffix "lut"), not added to a netlist: a 4-input LUT of
// the mask over copies of a, b, c, d, and a 6-input LUT that is the 4:1 MUX
// f ? (e ? d : c) : (e ? b : a) (mask 0xFF00F0F0CCCCAAAA; inputs 4 and 5 of port types 16, 17).
CDB_SGATE_LUT* opt_create_lut4(CDB_SGATE_ITERM* a, CDB_SGATE_ITERM* b, CDB_SGATE_ITERM* c,
                               CDB_SGATE_ITERM* d, uint32_t mask, const CDB_SGATE_NODE* naming_node);
CDB_SGATE_LUT* opt_create_lut6(CDB_SGATE_ITERM* a, CDB_SGATE_ITERM* b, CDB_SGATE_ITERM* c,
                               CDB_SGATE_ITERM* d, CDB_SGATE_ITERM* e, CDB_SGATE_ITERM* f,
                               const CDB_SGATE_NODE* naming_node);
// The other data input of a 2:1 MUX (d1 for d0, d0 for d1); null for the select.
CDB_SGATE_ITERM* opt_get_other_mux_data_iterm(CDB_SGATE_ITERM* iterm_a);
// Whether a and b each have exactly one fanout, uninverted, into d0 and d1 of one 2:1 MUX. With
// *sel null the MUX's select and whether a feeds d1 are stored; otherwise the MUX's select must
// read the stored select's signal and a must feed d0 exactly when *swapped is false.
bool opt_oterms_feed_one_mux(CDB_SGATE_OTERM* a, CDB_SGATE_OTERM* b, CDB_SGATE_ITERM** sel, bool* swapped);
// A new 2:1 MUX in front of every bit of port A: d0 from A[i], d1 from B[i] (exchanged with swap),
// select as sel; A[i] then reads the MUX uninverted.
void opt_insert_muxes_before_iport(CDB_SGATE_OPER_PORT_ENTRY* port_a, CDB_SGATE_OPER_PORT_ENTRY* port_b,
                                   CDB_SGATE_ITERM* sel, bool swap, CDB_SGATE_NETLIST* netlist);
// Per output bit: two or more fanouts set *saw_multi_fanout_oterms; one fanout into a 2:1 MUX
// appends the MUX to muxes, into anything else appends that gate to others (when given) and sets
// *saw_fanout_to_non_mux.
void opt_collect_muxes_fed_by_oport(CDB_SGATE_OPER_PORT_ENTRY* port, std::vector<CDB_SGATE_NODE*>* muxes,
                                    std::vector<CDB_SGATE_NODE*>* others, bool* saw_multi_fanout_oterms,
                                    bool* saw_fanout_to_non_mux);
// A two-input AND or OR one of whose inputs reads the select's source becomes a 2:1 MUX on that
// select (AND: d1 = other input, d0 = GND; OR: d0 = other input, d1 = VCC), with the select's
// polarity made the given terminal's; the MUX takes the gate's fanouts. Null when the gate is no
// such gate or the select is a constant.
CDB_SGATE_NODE* opt_and_or_to_mux_on_select(CDB_SGATE_NODE* sgate, CDB_SGATE_ITERM* sel_iterm,
                                            CDB_SGATE_NETLIST* netlist);

// ---------------------------------------------------------------------------------------------
// Bus links
// ---------------------------------------------------------------------------------------------

// True when iterm already reads oterm uninverted; otherwise, when oterm is sum bit 0 of an adder
// that adds 1 to A (B0 VCC, no live carry-in) and iterm reads A0's source inverted relative to A0,
// iterm is rewired to the sum bit and true is returned.
bool opt_repair_bus_wire(RTL_OPERATOR* op, CDB_SGATE_OTERM* oterm, CDB_SGATE_ITERM* iterm);
// opt_repair_bus_wire over every bit; false when a bit is missing on either side or cannot be linked.
bool opt_link_bus_ports(RTL_OPERATOR* op, CDB_SGATE_OPER_PORT_ENTRY* port_src,
                        CDB_SGATE_OPER_PORT_ENTRY* port_dst);
// Where the bits of an output port feed 2:1 MUXes on one select and other gates, turns the ANDs
// and ORs of that select among the others into MUXes; the number turned.
int opt_bus_mux_and_or_to_muxes(CDB_SGATE_OPER_PORT_ENTRY* port, CDB_SGATE_NETLIST* netlist);

// ---------------------------------------------------------------------------------------------
// Duplicate gates
// ---------------------------------------------------------------------------------------------

// Same sgate type; LUTs with equal masks; comb gates of one comb type; operators of one kind and
// the same modes. Other gate types of equal type are an internal error.
bool same_kind_of_gate(const CDB_SGATE_NODE* sgate_a, const CDB_SGATE_NODE* sgate_b);
// Gates of the same kind that read the same inputs (operators port by port; other gates input by
// input, by position, with the same source and inversion).
bool opt_gates_are_duplicates(const CDB_SGATE_NODE* sgate_a, const CDB_SGATE_NODE* sgate_b);
// The keeper takes over the orphan's fanouts (the complement of its outputs for the inverted form).
void opt_merge_duplicate(CDB_SGATE_NODE* sgate_piggy, CDB_SGATE_NODE* sgate_orphan);
void opt_merge_inverted_duplicate(CDB_SGATE_NODE* sgate_piggy, CDB_SGATE_NODE* sgate_orphan);
// Merges into the gate every duplicate found through the fanouts of its least-used source; with
// rank order only gates not earlier in the topological order. The number merged.
int opt_extract_duplicates_of_gate(CDB_SGATE_NODE* sgate, bool rank_order);
// XORs of an adder's A0 and B0 sources take the adder's sum bit 0 instead; the number moved.
int opt_extract_xors_to_adder_sum0(CDB_SGATE_NODE* adder);

// ---------------------------------------------------------------------------------------------
// Heavy sweep rewrites
// ---------------------------------------------------------------------------------------------

bool opt_normalize_xor_inversions(CDB_SGATE_NODE* sgate);
bool opt_simplify_21mux(CDB_SGATE_NODE* sgate, CDB_SGATE_NETLIST* netlist);
void opt_collect_comb_tree_leaves(RTL_OPERATOR* op, CDB_SGATE_NODE* sgate, std::vector<CDB_SGATE_ITERM*>* leaves,
                                  int depth);
bool opt_simplify_comb_tree_pairs(RTL_OPERATOR* op, CDB_SGATE_NODE* sgate);
bool opt_propagate_state_constant(CDB_SGATE_NODE* sgate);

// ---------------------------------------------------------------------------------------------
// XOR flattening and operator folding
// ---------------------------------------------------------------------------------------------

int opt_squash_xors(CDB_SGATE_NETLIST* netlist);
bool opt_collapse_xor_fanin(CDB_SGATE_NODE* sgate);
uint32_t opt_get_constant_port_value(CDB_SGATE_OPER_PORT_ENTRY* iport);
void opt_set_oport_constant(CDB_SGATE_OPER_PORT_ENTRY* oport, uint32_t value);
bool opt_fold_constant_divmod(CDB_SGATE_NODE* sgate);
bool opt_fold_constant_mult(RTL_OPERATOR* op, CDB_SGATE_NODE* sgate, CDB_SGATE_NETLIST* netlist,
                            CMP_FACADE* facade);

// ---------------------------------------------------------------------------------------------
// Functional math check
// ---------------------------------------------------------------------------------------------

void opt_collect_arith_support(CDB_SGATE_OTERM* oterm, std::vector<CDB_SGATE_OTERM*>* support,
                               std::vector<CDB_SGATE_OTERM*>* expanded, int depth);
void opt_ground_inputs_from(CDB_SGATE_NODE* sgate, CDB_SGATE_OTERM* oterm);
void opt_free_idle_adder_inputs(CDB_SGATE_NODE* adder);
