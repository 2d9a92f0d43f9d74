// Synthesis utilities over gates and operators: kind tests, operator comparison and output
// annexing, 2:1 MUX construction and conversion to logic, comb-gate input insertion, the
// fix-ups of unused operator and register terminals, and the equality-comparator lowering.
//
// Every call that rewrites a netlist leaves it valid: inputs it touched are driven or tied, and
// gates it replaces are left without fanout for the next sweep.
#pragma once

#include "gw_export.h"

#include <string>

#include "cdb_sgate_sys.h"
#include "mem_tracked.h"

// ---------------------------------------------------------------------------------------------
// Kind tests (a null node is of no kind)
// ---------------------------------------------------------------------------------------------

// The kind tests are inline: the passes call them on every node of their walks, and a call
// across the library boundary per node costs more than the test itself.
inline bool sutil_is_of_sgate_type(const CDB_SGATE_NODE* node, CDB_SGATE_TYPE type) {
  return node && node->get_sgate_type() == type;
}
inline bool sutil_is_comb_of_type(const CDB_SGATE_NODE* node, CDB_COMB_TYPE type) {
  return sutil_is_of_sgate_type(node, CDB_SGATE_COMB_ENUM) &&
         static_cast<const CDB_SGATE_COMB*>(node)->get_comb_type() == type;
}
// word-level operator (sgate type 44)
inline bool sutil_is_a_op(const CDB_SGATE_NODE* node) { return sutil_is_of_sgate_type(node, CDB_SGATE_OPERATOR_ENUM); }
// comb gate (sgate type 1)
inline bool sutil_is_a_comb(const CDB_SGATE_NODE* node) { return sutil_is_of_sgate_type(node, CDB_SGATE_COMB_ENUM); }
inline bool sutil_is_a_and(const CDB_SGATE_NODE* node) { return sutil_is_comb_of_type(node, CDB_COMB_AND); }
inline bool sutil_is_a_or(const CDB_SGATE_NODE* node) { return sutil_is_comb_of_type(node, CDB_COMB_OR); }
inline bool sutil_is_a_xor(const CDB_SGATE_NODE* node) { return sutil_is_comb_of_type(node, CDB_COMB_XOR); }
// comb XOR or OR of exactly two inputs
inline bool sutil_is_a_two_xor(const CDB_SGATE_NODE* node) { return sutil_is_a_xor(node) && node->get_input_count() == 2; }
inline bool sutil_is_a_two_or(const CDB_SGATE_NODE* node) { return sutil_is_a_or(node) && node->get_input_count() == 2; }
// 2:1 MUX (sgate type 23)
inline bool sutil_is_a_mux(const CDB_SGATE_NODE* node) { return sutil_is_of_sgate_type(node, CDB_SGATE_MUX_ENUM); }
// LUT (sgate type 5)
inline bool sutil_is_a_lut(const CDB_SGATE_NODE* node) { return sutil_is_of_sgate_type(node, CDB_SGATE_LUT_ENUM); }
// register (sgate type 2)
inline bool sutil_is_a_dff(const CDB_SGATE_NODE* node) { return sutil_is_of_sgate_type(node, CDB_SGATE_DFF_ENUM); }
// state buffer (sgate type 7)
inline bool sutil_is_a_state_buffer(const CDB_SGATE_NODE* node) { return sutil_is_of_sgate_type(node, CDB_SGATE_STATE_ENUM); }
// I/O pin (sgate type 3)
inline bool sutil_is_a_pin(const CDB_SGATE_NODE* node) { return sutil_is_of_sgate_type(node, CDB_SGATE_IO_ENUM); }
// Whether the netlist holds any word-level operator (a count the netlist keeps): walks that look
// only at operators skip the netlist when there is none.
inline bool sutil_has_operators(const CDB_SGATE_NETLIST* netlist) {
  return netlist->get_node_count_of_type(CDB_SGATE_OPERATOR_ENUM) != 0;
}
// The same for operators of one kind or of either of two kinds.
inline bool sutil_has_operators(const CDB_SGATE_NETLIST* netlist, unsigned kind) {
  return netlist->get_operator_count_of_kind(kind) != 0;
}
inline bool sutil_has_operators(const CDB_SGATE_NETLIST* netlist, unsigned kind, unsigned other) {
  return netlist->get_operator_count_of_kind(kind) != 0 || netlist->get_operator_count_of_kind(other) != 0;
}
// Operators of one kind.
inline bool sutil_is_a_op_of_kind(const CDB_SGATE_NODE* node, unsigned kind) {
  return sutil_is_a_op(node) && static_cast<const CDB_SGATE_OPERATOR*>(node)->get_oper_type() == kind;
}
inline bool sutil_is_a_add_op(const CDB_SGATE_NODE* node) { return sutil_is_a_op_of_kind(node, CDB_OPER_ADDITION); }
inline bool sutil_is_a_mult_op(const CDB_SGATE_NODE* node) { return sutil_is_a_op_of_kind(node, CDB_OPER_MULTIPLY); }
inline bool sutil_is_a_divide_op(const CDB_SGATE_NODE* node) { return sutil_is_a_op_of_kind(node, CDB_OPER_DIVIDE); }
inline bool sutil_is_a_mod_op(const CDB_SGATE_NODE* node) { return sutil_is_a_op_of_kind(node, CDB_OPER_MODULO); }
inline bool sutil_is_a_mux_op(const CDB_SGATE_NODE* node) { return sutil_is_a_op_of_kind(node, CDB_OPER_MUX); }
inline bool sutil_is_a_select_op(const CDB_SGATE_NODE* node) { return sutil_is_a_op_of_kind(node, CDB_OPER_SELECT); }
inline bool sutil_is_a_decode_op(const CDB_SGATE_NODE* node) { return sutil_is_a_op_of_kind(node, CDB_OPER_DECODE); }
// kinds 4 to 7
inline bool sutil_is_a_shift_op(const CDB_SGATE_NODE* node) {
  if (!sutil_is_a_op(node)) return false;
  const unsigned k = static_cast<const CDB_SGATE_OPERATOR*>(node)->get_oper_type();
  return k >= CDB_OPER_SHIFT_LEFT && k <= CDB_OPER_ROTATE_RIGHT;
}
inline bool sutil_is_a_equal_op(const CDB_SGATE_NODE* node) { return sutil_is_a_op_of_kind(node, CDB_OPER_EQUAL); }
inline bool sutil_is_a_less_than_op(const CDB_SGATE_NODE* node) { return sutil_is_a_op_of_kind(node, CDB_OPER_LESS_THAN); }

// ---------------------------------------------------------------------------------------------
// Operator comparison and merging
// ---------------------------------------------------------------------------------------------

// Both operators of the same kind.
GW_HOST_API bool sutil_same_type_of_op(const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b);
// The same settings: signedness, the SELECT none-active flag, the dedicated-hardware setting, and
// the same port table (types, directions and widths, in order), so that equal inputs give equal
// outputs bit for bit.
GW_HOST_API bool sutil_ops_use_same_modes(const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b);
// Every input port of a has an equal-width port of the same type in b and every bit pair has
// the same source (sutil_same_source), and b has no input port that a lacks.
GW_HOST_API bool sutil_ops_use_same_inputs(const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b);
// The keeper takes over the fanouts of every output bit of the orphan (port by port, bit by bit),
// so that each fanout keeps seeing the value it saw (differing output inversions are folded into
// the moved fanouts). With inverted, the fanouts see the complement. Ports of the orphan that the
// keeper lacks, or bits beyond the keeper's width, are an internal error.
GW_HOST_API void sutil_op_annex_outputs(CDB_SGATE_NODE* keeper, CDB_SGATE_NODE* orphan);
GW_HOST_API void sutil_op_annex_outputs_inverted(CDB_SGATE_NODE* keeper, CDB_SGATE_NODE* orphan);

// ---------------------------------------------------------------------------------------------
// Signals, wires and gates
// ---------------------------------------------------------------------------------------------

// A signal as fanouts see it: the value of an output terminal (its inversion flag included)
// XOR m_inverted, or, without a source, the constant m_inverted.
struct SUTIL_SIGNAL {
  CDB_SGATE_OTERM* m_source = nullptr;
  bool m_inverted = false;
};
// The signal an input reads: a tied input gives its constant, an unconnected one GND.
GW_HOST_API SUTIL_SIGNAL sutil_signal_of(const CDB_SGATE_ITERM* iterm);
// Connects iterm to the signal (a constant ties it).
GW_HOST_API void sutil_connect_signal(CDB_SGATE_ITERM* iterm, const SUTIL_SIGNAL& signal);
// Every fanout of `from` reads the signal instead of from's value, through its own inversion.
GW_HOST_API void sutil_redirect_fanouts(CDB_SGATE_OTERM* from, const SUTIL_SIGNAL& signal);
// Every fanout of oterm reads what iterm reads (its driver with its inversion, or its constant)
// instead, through its own inversion: the gate between them is bypassed.
GW_HOST_API void sutil_short_thru(const CDB_SGATE_ITERM* iterm, CDB_SGATE_OTERM* oterm);

// A new 2:1 MUX in the netlist, named after the naming node (suffix "mux"), with unconnected
// inputs d0, d1, select and one output.
GW_HOST_API CDB_SGATE_NODE* sutil_synth_mux_sgate(CDB_SGATE_NETLIST* netlist, const CDB_SGATE_NODE* naming_node);
// A new comb gate of the type in the netlist, named after the naming node (suffix "comb").
CDB_SGATE_COMB* sutil_synth_comb_sgate(CDB_SGATE_NETLIST* netlist, CDB_COMB_TYPE type,
                                       const CDB_SGATE_NODE* naming_node);

// Turns a 2:1 MUX into simpler logic when its inputs allow: a constant select (a wire to the
// chosen data), equal data sources (a wire, or d0 XOR select when the data are complementary),
// or a data input read from the select's own source (an AND or an OR with the select). The new
// logic takes the MUX's fanouts and the MUX is left without fanout. Returns whether it did; any
// other MUX is left as it is. The segment and the two flags are accepted as the callers pass them.
GW_HOST_API bool sutil_change_mux_to_comb(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist, MEM_SEGMENT segment,
                              bool flag_a, bool flag_b);
// Exchanges a 2:1 MUX's data inputs and toggles its select inversion; the function is unchanged.
GW_HOST_API void rtl_flip_mux_sel_polarity(CDB_SGATE_NODE* mux);

// Adds an input to the comb gate with the connection and inversion of model; returns it.
GW_HOST_API CDB_SGATE_ITERM* rtl_insert_comb_fanin(CDB_SGATE_NODE* comb, const CDB_SGATE_ITERM* model);
// Adds an input to the comb gate driven by source, inverted when asked; returns it.
GW_HOST_API CDB_SGATE_ITERM* sutil_insert_comb_fanin(CDB_SGATE_NODE* comb, CDB_SGATE_OTERM* source, bool inverted);

// The input port type of a cascade-chain input.
constexpr unsigned SUTIL_IPORT_CASCADE = 3;
// Whether some fanout of the output is a cascade-chain input.
GW_HOST_API bool sutil_has_cascade_fanout(const CDB_SGATE_OTERM* oterm);

// One debug line (facility "SUTIL", level 2) describing an input: its node, index, inversion and
// what drives it.
GW_HOST_API void sutil_vdebug_iterm(const CDB_SGATE_ITERM* iterm);
std::string sutil_describe_iterm(const CDB_SGATE_ITERM* iterm);

// ---------------------------------------------------------------------------------------------
// Fix-ups of a fresh netlist
// ---------------------------------------------------------------------------------------------

// Optional register inputs left unconnected are tied to their inactive value (clock enable to
// VCC, the other controls and the load data to GND), which the register already reads there.
GW_HOST_API void rtl_fix_unused_dff_terms(CDB_SGATE_NETLIST* netlist);
// A register's clock enable must be absent, tied or driven from inside the netlist.
GW_HOST_API void rtl_sanity_check_ce_iterms(CDB_SGATE_NETLIST* netlist);
// Unconnected input bits of SELECT, N:1 mux, DECODE, comparator and ADD operators are tied to GND
// (an unconnected bit already reads 0).
GW_HOST_API void rtl_fix_unused_selector_terms(CDB_SGATE_NETLIST* netlist);
GW_HOST_API void rtl_fix_unused_mux_terms(CDB_SGATE_NETLIST* netlist);
GW_HOST_API void rtl_fix_unused_decoder_terms(CDB_SGATE_NETLIST* netlist);
// The comparator fix-up also brings less-than comparators into the form the comparator passes
// take: equal operand widths, a carry-in (GND when missing), an uninverted result and unsigned
// operands (sign bits inverted), without changing what they compute.
GW_HOST_API void rtl_fix_unused_compare_terms(CDB_SGATE_NETLIST* netlist);
GW_HOST_API void rtl_fix_unused_add_terms(CDB_SGATE_NETLIST* netlist);
// Every output port bit of an operator that has no terminal gets one.
GW_HOST_API void rtl_add_missing_oterms(CDB_SGATE_NETLIST* netlist);
// Carry buffers (buffer type 1) are kept as they are; the stand-in's cells need no further
// protection of carry chains, so this only notes the call.
GW_HOST_API void rtl_protect_carrys(CDB_SGATE_NETLIST* netlist, bool verbose);

// ---------------------------------------------------------------------------------------------
// Operator lowering
// ---------------------------------------------------------------------------------------------

// Replaces every equality comparator (kind 16) that has fanout by gates: the AND of the bitwise
// XNORs of A and B (constant 1 for empty operands).
GW_HOST_API void sutil_convert_eq_ops(CDB_SGATE_NETLIST* netlist);
