// Decoder and selector recognition and implementation.
//
// A SELECT operator (kind 10) passes the data bit of its active select line: port 1 holds the n
// select bits, port 2 the n data bits (pair i = select i, data i), port 3 the one output. The
// select lines are taken to be one-hot; with none active the output is free when the pass
// context's m_sel_none_dont_care is set. A DECODE operator (kind 11) has n inputs on port 1 and
// 2^n outputs on port 3; output k is 1 exactly when the inputs, input 0 least significant, read k.
//
// The lowering of both to gates is made of RTL_OPERATOR operations (opt_operator.h: the block
// "Selector and decoder lowering") and of the free functions below.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "sutil_01tbl.h"

class CDB_SGATE_ITERM;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_OPERATOR;
class CDB_SGATE_OPER_PORT_ENTRY;
class CDB_SGATE_OTERM;
class RTL_OPERATOR;

// Minimises selectors and turns selector-decoder pairs into binary muxes; the number replaced.
int rtl_operator_replace_dec_sels(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist);

// ---------------------------------------------------------------------------------------------
// Selectors
// ---------------------------------------------------------------------------------------------

// The ini switches of the selector implementations, read when an implementation starts.
struct OPT_SEL_OPTIONS {
  bool m_optimize_area = false;    // opt_sel_optimize_area: the MUX stick drops the least-fanout select
  bool m_old_style = false;        // opt_sel_old_style: the older drop rule (wins over the area rule)
  bool m_small_mux_for_sel = false;  // opt_small_mux_for_sel: selectors of 3 pairs or fewer as MUX sticks
};
OPT_SEL_OPTIONS opt_read_sel_options();

// A new SELECT operator in the netlist whose pair i reads what (*sel_iterms)[i] and
// (*dat_iterms)[i] read; it takes the name text of `model` and a synthesised instance name.
CDB_SGATE_OPERATOR* opt_create_select_op(const std::vector<CDB_SGATE_ITERM*>* sel_iterms,
                                         const std::vector<CDB_SGATE_ITERM*>* dat_iterms,
                                         CDB_SGATE_NODE* model, CDB_SGATE_NETLIST* netlist);

// The selector as OR(GND, AND(sel i, data i) ...): 0 when no select is active.
void opt_selector_to_sop(CDB_SGATE_NODE* sel, CDB_SGATE_NETLIST* netlist);
// The selector as AND(VCC, OR(!sel i, data i) ...): 1 when no select is active.
void opt_selector_to_pos(CDB_SGATE_NODE* sel, CDB_SGATE_NETLIST* netlist);

// The index of the pair a MUX stick drops (the pair it passes when no other select is active),
// with the fanout and size of its select signal as the rule saw them. Prints the all-constants
// line when no select is a signal.
struct OPT_SEL_DROP_CHOICE {
  unsigned m_index = 0;
  unsigned m_fanout = 1000;
  unsigned m_size = 0;
};
OPT_SEL_DROP_CHOICE opt_choose_dropped_select(CDB_SGATE_NODE* sel, const OPT_SEL_OPTIONS& options);

// Votes of a selector's constant pairs for the two two-level forms.
struct OPT_SEL_VOTES {
  int m_sop = 0;
  int m_pos = 0;
};
OPT_SEL_VOTES opt_count_selector_votes(CDB_SGATE_NODE* sel);

// ---------------------------------------------------------------------------------------------
// Decoders
// ---------------------------------------------------------------------------------------------

// Appends to *outputs the output terminals of the 2^g minterm LUTs of the group (g = inputs->size(),
// 4 to 6), LUT m being 1 exactly when group input i equals bit i of m. The LUTs are named after
// `model` and added to the netlist.
void opt_create_minterm_luts(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* model,
                             const std::vector<CDB_SGATE_ITERM*>* inputs,
                             std::vector<CDB_SGATE_OTERM*>* outputs);

// One truth table per load terminal: the function of the load's source over the support. With
// collect set, the loads (the first fanout of every used decoder output, in output order) and the
// support (the sources of the decoder's non-constant inputs, in input order) are gathered first.
void opt_decoder_truth_tables(CDB_SGATE_NODE* dec, std::vector<SUTIL_01TBL>* truth_tables,
                              std::vector<CDB_SGATE_ITERM*>* fanout_iterms,
                              std::vector<CDB_SGATE_OTERM*>* support, bool collect);

// The sizes of the minterm-LUT groups that the LUT form of decoder lowering cuts an n-input
// decoder into for a LUT size (4, 5 or 6); the inputs after the groups go to the AND gates
// directly. Empty for a LUT size outside 4 to 6 or when n is below it.
std::vector<unsigned> opt_decoder_lut_groups(unsigned n, unsigned lut_size);

// ---------------------------------------------------------------------------------------------
// Decoder construction (opt_op_decsel_build.cpp)
// ---------------------------------------------------------------------------------------------

// A new decoder over the inputs of an AND or OR gate: gate input j drives input bit n-1-j, read
// uninverted for an AND and inverted for an OR, so that the gate is output (polarity code) of
// the decoder, or its complement for an OR. Named after the gate, then added to the netlist.
CDB_SGATE_OPERATOR* opt_create_decoder_from_gate(CDB_SGATE_NODE* input_gate, CDB_SGATE_NETLIST* netlist);
// A new decoder in the netlist whose input bit i reads (*sources)[i] uninverted.
CDB_SGATE_OPERATOR* opt_create_decoder_from_vector(CDB_SGATE_NETLIST* netlist,
                                                   const std::vector<CDB_SGATE_OTERM*>* sources,
                                                   CDB_SGATE_NODE* name_gate);
CDB_SGATE_OPERATOR* opt_create_decoder_from_list(CDB_SGATE_NETLIST* netlist,
                                                 const std::vector<CDB_SGATE_OTERM*>& sources,
                                                 CDB_SGATE_NODE* name_gate);
// The first input of the comb gate that is driven by oterm uninverted, or null.
CDB_SGATE_ITERM* opt_find_comb_input_from_oterm(CDB_SGATE_NODE* sgate, CDB_SGATE_OTERM* oterm);
// A new N:1 mux in the netlist whose selects copy the port's bits and whose data are all GND.
CDB_SGATE_OPERATOR* opt_create_constant_data_mux_op(CDB_SGATE_OPER_PORT_ENTRY* port, CDB_SGATE_NETLIST* netlist,
                                                    CDB_SGATE_NODE* name_gate);
// Moves the decoder back over the largest-volume cut of its input logic: a new decoder over the
// cut, and each used old output an OR of the new outputs that map onto it.
void opt_absorb_decoder_input_cone(CDB_SGATE_NODE* dec, CDB_SGATE_NETLIST* netlist);

// ---------------------------------------------------------------------------------------------
// Decoder recognition in AND/OR logic (opt_op_decsel_recog.cpp)
// ---------------------------------------------------------------------------------------------

// Finds groups of AND (or OR) gates of num_ins inputs over the same sources and replaces each
// group that uses enough of the 2^num_ins combinations by a decoder. True when one was built.
bool opt_recognize_decoders(CDB_SGATE_NETLIST* netlist, unsigned num_ins);
// The same among the given gates (in list order; gates that are not AND or OR gates of num_ins
// inputs with an uninverted output are passed over).
bool opt_recognize_decoders_among(CDB_SGATE_NETLIST* netlist, unsigned num_ins,
                                  const std::vector<CDB_SGATE_NODE*>& gates);
// by_inputs[k] receives the AND and OR gates of k inputs, in list order, for k up to max_ins: one
// walk of the list gives the gates of every count, valid until a recognition builds a decoder
// (which removes gates).
void opt_collect_and_or_gates_by_inputs(CDB_SGATE_NETLIST* netlist, unsigned max_ins,
                                        std::vector<std::vector<CDB_SGATE_NODE*>>* by_inputs);
// True when the terminal has fewer than min_total fanouts, or fewer uninverted or inverted
// fanouts than the two minimums (the minimums count only when one of them is nonzero).
bool opt_oterm_lacks_fanout(CDB_SGATE_OTERM* oterm, int min_total, int min_uninverted, int min_inverted);
// One bit per input, the first input most significant: 1 uninverted, 0 inverted.
unsigned opt_and_or_polarity_code(CDB_SGATE_NODE* sgate);
bool opt_gates_have_same_sources(CDB_SGATE_NODE* sgate_a, CDB_SGATE_NODE* sgate_b);
// The order that brings gates over the same sources in the same polarity together.
bool opt_decoder_candidate_less(CDB_SGATE_NODE* lhs, CDB_SGATE_NODE* rhs);

// ---------------------------------------------------------------------------------------------
// Decoder input reduction and MUXes through selectors (opt_op_decsel_reduce.cpp,
// opt_op_decsel_push.cpp)
// ---------------------------------------------------------------------------------------------

// A new decoder in the netlist with one input per source, in order, named after name_gate; no
// sources give a decoder of one output, the constant 1.
CDB_SGATE_OPERATOR* opt_create_decoder_op(CDB_SGATE_NODE* name_gate, const std::vector<CDB_SGATE_OTERM*>& sources,
                                          CDB_SGATE_NETLIST* netlist);
// Afterwards head_iterm reads, uninverted, a 2:1 MUX whose select reads switch_oterm uninverted;
// it reads the same value as before.
void opt_make_data_switched_mux(CDB_SGATE_ITERM* head_iterm, CDB_SGATE_OTERM* switch_oterm,
                                CDB_SGATE_NODE* selector, CDB_SGATE_NETLIST* netlist);

// Widens every decoder whose used outputs are each ANDed with the same further signals (or, by De
// Morgan, ORed inverted into a select line): their AND becomes the decoder's new top input.
void opt_expand_decoders(CDB_SGATE_NETLIST* netlist);
// Whether a fanout of the terminal is a select line of a SELECT or the select of a 2:1 MUX.
bool opt_oterm_feeds_select_input(CDB_SGATE_OTERM* oterm);

// ---------------------------------------------------------------------------------------------
// Selector recognition: one-hot runs of sticks (opt_op_decsel_onehot.cpp)
// ---------------------------------------------------------------------------------------------

// The key of a cone table: the tabulated output terminal (by address) and the support it is
// tabulated over. The table rides along and takes no part in the order.
struct OPT_CONE_TABLE {
  uint64_t m_id = 0;
  std::vector<CDB_SGATE_OTERM*> m_support;
  SUTIL_01TBL m_table;
};
// By id, then by support length, then by the support terminals' addresses in order.
struct OPT_CONE_TABLE_CMP {
  bool operator()(const OPT_CONE_TABLE& a, const OPT_CONE_TABLE& b) const;
};
// Cone tables shared by the candidate sticks of one pass run, each with its hit count. Entries
// name terminals by address, so the cache lives only while the netlist is not swept.
struct OPT_CONE_TABLE_CACHE {
  std::map<OPT_CONE_TABLE, uint32_t, OPT_CONE_TABLE_CMP> m_entries;
};
SUTIL_01TBL opt_copy_cached_table(const OPT_CONE_TABLE& entry);
void opt_print_table_cache_stats(const OPT_CONE_TABLE_CACHE* cache);
// Replaces the longest free runs [start, end) of the stick by SELECT operators; the number made.
int opt_replace_one_hot_subsequences(CDB_SGATE_NETLIST* netlist, const std::vector<CDB_SGATE_NODE*>* muxes,
                                     const std::vector<CDB_SGATE_ITERM*>* sel_iterms,
                                     const std::vector<CDB_SGATE_ITERM*>* dat_iterms,
                                     const std::vector<uint32_t>* one_hot_start,
                                     const std::vector<uint32_t>* one_hot_end);

// ---------------------------------------------------------------------------------------------
// Selector recognition: MUX and OR sticks (opt_op_decsel_sticks.cpp)
// ---------------------------------------------------------------------------------------------

bool opt_is_mux_stick_link(CDB_SGATE_NODE* node, bool decoder, bool side);
bool opt_is_or_stick_link(CDB_SGATE_NODE* node);
bool opt_split_and_term(CDB_SGATE_NODE* and_gate, CDB_SGATE_ITERM** dat_iterm, CDB_SGATE_ITERM** sel_iterm);
bool opt_is_data_source_gate(CDB_SGATE_NODE* node);

// ---------------------------------------------------------------------------------------------
// Decoder-fed selectors (opt_op_decsel_fed.cpp)
// ---------------------------------------------------------------------------------------------

// Adds a pair (decoder output, copy of the default) for every decoder output that drives none of
// the selector's select lines, until it has one pair per output; the number added.
unsigned opt_complete_selector_from_decoder(CDB_SGATE_NODE* sel, CDB_SGATE_OPER_PORT_ENTRY* dec_out_port,
                                            CDB_SGATE_ITERM* default_iterm);
// Adds the pair whose select is 1 exactly when no other select is: AND of their complements,
// with a copy of the default as data (GND without one).
void opt_add_none_selected_pair(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* sel, CDB_SGATE_ITERM* default_iterm);
void opt_order_selector_by_decoder(CDB_SGATE_NODE* dec, CDB_SGATE_NODE* sel);
CDB_SGATE_NODE* opt_select_port_decoder(CDB_SGATE_OPER_PORT_ENTRY* sel_port);
void opt_order_selector_by_its_decoder(CDB_SGATE_NODE* sel);
bool opt_selects_fed_by_one_decoder(CDB_SGATE_OPER_PORT_ENTRY* sel_port);
bool opt_iterm_fed_by_state(CDB_SGATE_ITERM* iterm);
bool opt_selects_fed_by_state_machine(CDB_SGATE_OPER_PORT_ENTRY* sel_port);
// A new 2:1 MUX in the netlist with unconnected inputs, named after the gate.
CDB_SGATE_NODE* opt_create_21mux(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* name_gate);
// The cut size that decoder insertion looks for on a selector of the width.
unsigned opt_selector_cut_size(unsigned width, bool tighter, bool allow_all);

// ---------------------------------------------------------------------------------------------
// Selector-decoder pairs (opt_op_decsel_pairs.cpp)
// ---------------------------------------------------------------------------------------------

CDB_SGATE_OPERATOR* opt_create_binary_mux_op(CDB_SGATE_OPER_PORT_ENTRY* sel_sources,
                                             CDB_SGATE_OPER_PORT_ENTRY* data_sources, CDB_SGATE_NETLIST* netlist,
                                             CDB_SGATE_NODE* name_gate);
CDB_SGATE_OPERATOR* opt_selector_decoder_pair_to_mux(CDB_SGATE_NODE* sel, CDB_SGATE_NETLIST* netlist);
