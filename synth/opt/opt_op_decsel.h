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

#include <vector>

#include "sutil_01tbl.h"

class CDB_SGATE_ITERM;
class CDB_SGATE_NETLIST;
class CDB_SGATE_NODE;
class CDB_SGATE_OPERATOR;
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
