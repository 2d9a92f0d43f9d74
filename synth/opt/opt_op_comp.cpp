// Less-than comparators: lowering to carry chains of logic cells, adders or gate ripples; the
// simplification of comparators whose operands waste logic or decide the result; the rewrites of
// small gates fed by comparators and the report of range tests.
//
// A comparator computes O = A < B + cin on unsigned operands of one width (cin 1: less than or
// equal). Per bit, from bit 0 up: lt(-1) = cin, lt(i) = (NOT a AND b) OR (a XNOR b AND lt(i-1)).
#include "opt_op_comp.h"

#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_op_add.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "rtl_family_info.h"
#include "sutil_adder.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

// Turns unsigned less-than operators into gates, logic-cell chains or adders, and shrinks those
// whose result can be had with less logic. A lowering builds the new logic beside the comparator,
// moves the readers of the result onto it and leaves the old operator unread, to be deleted by
// implement_compares or dropped by a sweep. check_compare states what the steps rely on, including
// a result terminal without inversion, so inversions are pushed into the readers at once. Several
// rewrites also need a GND carry-in; clear_compare_vcc_cin supplies it where the carry-in is VCC
// and has to run before them.
#define OPT_COMP_CHECK(cond, text)                                            \
  do {                                                                        \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", __FILE__, __LINE__); \
  } while (0)

namespace {

// The host codes of the logic-cell terminals a chain cell uses.
constexpr unsigned COMP_CELL_IN_A = 12;
constexpr unsigned COMP_CELL_IN_B = 13;
constexpr unsigned COMP_CELL_IN_CARRY = 2;
constexpr unsigned COMP_CELL_OUT_CARRY = 0;
constexpr unsigned COMP_CELL_OUT_CASCADE = 2;
constexpr unsigned COMP_CELL_OUT_COMB = 9;
// A fresh logic cell may already own an output of this type; build_less_than_cell then retypes it
// as the comb output instead of adding a second one.
constexpr unsigned COMP_CELL_OUT_GENERIC = 16;
constexpr unsigned COMP_CELL_MODE = 4;

CDB_SGATE_OPERATOR* as_op(CDB_SGATE_NODE* node) { return node ? node->cast_to_operator() : nullptr; }
CDB_SGATE_OPER_PORT_ENTRY* port_of(CDB_SGATE_NODE* node, unsigned type) {
  CDB_SGATE_OPERATOR* op = as_op(node);
  return op ? op->get_port(type) : nullptr;
}
CDB_SGATE_OPER_PORT_ENTRY* port_a(CDB_SGATE_NODE* n) { return port_of(n, CDB_OPER_PORT_TYPE_A); }
CDB_SGATE_OPER_PORT_ENTRY* port_b(CDB_SGATE_NODE* n) { return port_of(n, CDB_OPER_PORT_TYPE_B); }
unsigned width_of(const CDB_SGATE_OPER_PORT_ENTRY* p) { return p ? p->get_width() : 0; }

// The result terminal of a comparator.
CDB_SGATE_OTERM* result_of(CDB_SGATE_NODE* compare) { return compare->get_output_term(0); }

// The invariants every operation on a comparator relies on; returns the operand width.
unsigned check_compare(CDB_SGATE_NODE* compare) {
  OPT_COMP_CHECK(compare, "compare");
  OPT_COMP_CHECK(sutil_is_a_less_than_op(compare), "sutil_is_a_less_than_op (compare)");
  // The ripple formula holds for unsigned operands; a signed top bit would reverse the order
  // there.
  OPT_COMP_CHECK(!as_op(compare)->is_signed(), "!compare->is_signed()");
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(compare);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(compare);
  OPT_COMP_CHECK(pa && pb, "port_a && port_b");
  const unsigned w = pa->get_width();
  OPT_COMP_CHECK(w > 0, "width > 0");
  OPT_COMP_CHECK(pb->get_width() == w, "width == port_b->get_width()");
  CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(compare);
  // Constants count as connected, since callers go on to test this input for GND or VCC. What
  // fails here is an input left open.
  OPT_COMP_CHECK(cin && cdb_is_connected(cin), "cdb_is_connected (cin_iterm)");
  for (unsigned i = 0; i < w; ++i) {
    OPT_COMP_CHECK(cdb_is_connected(pa->get_iterm(i)), "cdb_is_connected (iterm_a)");
    OPT_COMP_CHECK(cdb_is_connected(pb->get_iterm(i)), "cdb_is_connected (iterm_b)");
  }
  CDB_SGATE_OTERM* result = result_of(compare);
  OPT_COMP_CHECK(result, "oterm");
  // The lowerings hand the readers to new terminals without looking at the result's own inversion,
  // so one left here would be lost and flip the value seen.
  OPT_COMP_CHECK(!result->is_inverted(), "!oterm->is_inverted()");
  return w;
}

bool has_fanout(const CDB_SGATE_OTERM* t) { return t && t->has_fanout(); }

// The comparator driving the input (its result terminal is the input's source), or null.
CDB_SGATE_NODE* compare_driving(const CDB_SGATE_ITERM* t) {
  if (!t || !t->get_source()) return nullptr;
  CDB_SGATE_NODE* n = t->get_source()->get_my_node();
  // An input fed by another output of the operator would not carry the less-than result, so only
  // output 0 qualifies.
  if (!sutil_is_a_less_than_op(n) || t->get_source() != n->get_output_term(0)) return nullptr;
  return n;
}

bool cin_is_gnd(CDB_SGATE_NODE* compare) {
  const CDB_SGATE_ITERM* c = sutil_fetch_cin_iterm(compare);
  return c && c->is_gnd();
}

// Toggles the result's inversion and moves it into the fanouts.
void invert_result(CDB_SGATE_NODE* compare) {
  CDB_SGATE_OTERM* r = result_of(compare);
  // Moving the inversion out at once leaves the result terminal plain, as the next check_compare
  // demands.
  r->toggle_inverted();
  r->move_invert_to_fanouts();
}

CDB_SGATE_COMB* new_comb(CDB_COMB_TYPE type, const char* suffix, const CDB_SGATE_NODE* name_gate,
                         CDB_SGATE_NETLIST* netlist) {
  auto* g = new CDB_SGATE_COMB(nullptr, type, true);
  sutil_create_synthesized_name(g, name_gate, suffix);
  netlist->add_node(g, true);
  return g;
}

// Adds an input reading what t reads (its driver or constant, with its inversion), complemented
// when asked.
void add_input_like(CDB_SGATE_NODE* gate, const CDB_SGATE_ITERM* t, bool complement) {
  // Two inversions cancel: an input already inverted and wanted complemented (true != true) is
  // added plain. For a constant the source is null and the inversion flag alone tells VCC from
  // GND.
  opt_add_comb_input(gate, t->get_source(), t->is_inverted() != complement);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lowering
// ---------------------------------------------------------------------------------------------

bool opt_compare_worth_carry_chain(CDB_SGATE_NODE* compare) {
  const unsigned w = check_compare(compare);
  if (w < 6) return false;
  const CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(compare);
  // Each operand bit must be a real signal, and so must a carry-in that is not constant: at width
  // 8 that makes 16 inputs with a constant carry-in and 17 otherwise. One constant operand bit
  // lowers the count, and implement_compares then falls back to gates.
  const unsigned want = 2 * w + (cin->is_vcc_or_gnd() ? 0 : 1);
  return sutil_count_real_op_inputs(compare, 0) == want;
}

// Lowers every comparator of the netlist: a chain of logic cells on families with one-bit carry
// chains of logic cells (unless rtl_no_chain_compares or opt_dont_create_carry_chains), an adder
// on pellmar families when rtl_allow_add_for_compare is on, a gate ripple otherwise and always
// with simple set. Each comparator is deleted once replaced; the netlist is swept at the end when
// any was. Linear in the netlist.
int RTL_OPERATOR::implement_compares(CDB_SGATE_NETLIST* netlist, bool simple) {
  OPT_COMP_CHECK(netlist, "netlist");
  bool allow_chain = !cfg_is_on("rtl_no_chain_compares", false) && !cfg_is_on("opt_dont_create_carry_chains", false);
  bool allow_adder = cfg_is_on("rtl_allow_add_for_compare", false);
  if (simple) allow_chain = allow_adder = false;
  // The chain cell's function is that of a one-bit arithmetic logic cell; families whose
  // one-bit chains are built of other cells get the other forms.
  const bool chain_family = m_fam_info && m_fam_info->use_zorvane_carry() &&
                            m_fam_info->get_cell_arch() == RTL_CELLS_LCELL;
  // Without family information both family flags are false and each comparator is lowered to
  // gates.
  const bool adder_family = m_fam_info && m_fam_info->use_plm_carry();
  int raw = 0, chains = 0, adders = 0;
  if (sutil_has_operators(netlist, CDB_OPER_LESS_THAN))
    for (CDB_NODE_LIST_ITERATOR it = netlist->begin_node_list(); it != netlist->end_node_list();) {
      // The position is kept for the deletion because the iterator has to move on first; stepping
      // from an entry already removed would be invalid.
      CDB_NODE_LIST_ITERATOR pos = it;
      CDB_SGATE_NODE* sgate = *it;
      if (!sutil_is_a_less_than_op(sgate)) {
        ++it;
        continue;
      }
      if (allow_chain && chain_family && opt_compare_worth_carry_chain(sgate)) {
        compare_to_carry_chain(sgate, netlist);
        ++chains;
      } else if (allow_adder && adder_family && opt_compare_worth_carry_chain(sgate)) {
        opt_compare_to_adder(sgate, netlist);
        ++adders;
      } else {
        opt_compare_to_comb(sgate, netlist);
        ++raw;
      }
      // The lowering must have taken over each reader, as deleting a comparator that is still read
      // would leave inputs pointing at freed memory.
      OPT_COMP_CHECK(!sgate->has_fanout(), "!compare->has_fanout()");
      ++it;
      sutil_isolate_orphaned_gates(result_of(sgate), netlist, false);
      netlist->delete_node(pos);
      delete sgate;
    }
  if (raw + chains + adders > 0) {
    opt_debug("Replaced %d comparators with raw comb", raw);
    opt_debug("Replaced %d comparators with carry chains", chains);
    opt_debug("Replaced %d comparators with adders", adders);
    netlist->prepare_for_use();
    netlist->sweep();
  }
  return raw + chains + adders;
}

// A chain of one logic cell per bit; the carry runs from the comparator's carry-in through every
// cell and the last cell's comb output carries the result.
bool RTL_OPERATOR::compare_to_carry_chain(CDB_SGATE_NODE* compare, CDB_SGATE_NETLIST* netlist) {
  OPT_COMP_CHECK(m_fam_info, "m_fam_info");
  OPT_COMP_CHECK(m_fam_info->use_zorvane_carry(), "m_fam_info->use_zorvane_carry()");
  OPT_COMP_CHECK(netlist, "netlist");
  const unsigned w = check_compare(compare);
  CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(compare);
  // For a constant carry-in the source is null and the inversion flag holds the value;
  // build_less_than_cell handles that case for the first cell.
  CDB_SGATE_OTERM* carry = cin->get_source();
  bool carry_inv = cin->is_inverted();
  for (unsigned i = 0; i < w; ++i) {
    carry = build_less_than_cell(port_a(compare)->get_iterm(i), port_b(compare)->get_iterm(i), carry, carry_inv,
                                 netlist, compare, i + 1 == w);
    OPT_COMP_CHECK(carry, "carry");
    // The inversion belongs to the comparator's own carry-in. From the second cell on the carry
    // arrives plain from the cell below, and keeping the flag would complement it at each bit.
    carry_inv = false;
  }
  carry->adopt_fanouts(result_of(compare), false);
  return true;
}

CDB_SGATE_OTERM* RTL_OPERATOR::build_less_than_cell(CDB_SGATE_ITERM* a, CDB_SGATE_ITERM* b, CDB_SGATE_OTERM* carry,
                                                    bool carry_inverted, CDB_SGATE_NETLIST* netlist,
                                                    CDB_SGATE_NODE* compare, bool last) {
  OPT_COMP_CHECK(m_fam_info, "m_fam_info");
  CDB_SGATE_WYSIWYG* cell = m_fam_info->make_family_wys_lc(nullptr);
  sutil_create_synthesized_name(cell, compare, "wys");
  netlist->add_node(cell, true);
  m_fam_info->flag_as_arith(cell);
  cell->set_mode(COMP_CELL_MODE);
  const unsigned n = CDB_LUTMASK::max_num_inputs;
  const CDB_LUTMASK i0 = CDB_LUTMASK::imask(n, 0), i1 = CDB_LUTMASK::imask(n, 1), i2 = CDB_LUTMASK::imask(n, 2);
  // Inputs 0, 1 and 2 of the table are A, B and the carry. A = 0, B = 1 gives 1; A = 1, B = 0
  // gives 0; equal bits pass the carry through.
  const CDB_LUTMASK lt = (~i0 & i1) | (~(i0 ^ i1) & i2);
  cell->set_lut_mask(lt.get_value());
  sutil_copy_fanin(a, cell->fetch_create_iterm(COMP_CELL_IN_A));
  sutil_copy_fanin(b, cell->fetch_create_iterm(COMP_CELL_IN_B));
  CDB_SGATE_ITERM* cin = cell->fetch_create_iterm(COMP_CELL_IN_CARRY);
  if (carry) {
    carry->insert_fanout(cin);
    cin->set_inverted(carry_inverted);
  } else {
    // A null source stands for a constant, plain for VCC and inverted for GND, hence the negation.
    cin->set_constant(!carry_inverted);
  }
  CDB_SGATE_OTERM* cout = cell->fetch_create_oterm(COMP_CELL_OUT_CARRY);
  CDB_SGATE_OTERM* comb = cell->get_oterm_by_type(COMP_CELL_OUT_GENERIC);
  if (comb) comb->set_port_type(COMP_CELL_OUT_COMB);
  else comb = cell->fetch_create_oterm(COMP_CELL_OUT_COMB);
  if (m_fam_info->cells_have_cascade_out()) cell->fetch_create_oterm(COMP_CELL_OUT_CASCADE);
  // Inner cells hand their carry output to the next cell. The top cell returns the comb output
  // instead, because the readers of the result are ordinary inputs; its own carry output stays
  // unread.
  return last ? comb : cout;
}

void opt_compare_to_adder(CDB_SGATE_NODE* compare, CDB_SGATE_NETLIST* netlist) {
  OPT_COMP_CHECK(netlist, "netlist");
  const unsigned w = check_compare(compare);
  // The adder forms NOT A + B + carry-in, which carries out of w bits exactly when A < B +
  // carry-in. The extra bit makes that carry visible as a sum bit. With w = 2, A = 1 and B = 2,
  // NOT A is 2, and 2 + 2 = 4 carries out, so the comparison is true.
  CDB_SGATE_NODE* adder = opt_create_adder_operator(compare, w + 1, netlist);
  CDB_SGATE_OPER_PORT_ENTRY* aa = port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* ab = port_b(adder);
  for (unsigned i = 0; i < w; ++i) {
    sutil_copy_fanin(port_a(compare)->get_iterm(i), aa->get_iterm(i));
    aa->get_iterm(i)->toggle_inverted();
    sutil_copy_fanin(port_b(compare)->get_iterm(i), ab->get_iterm(i));
  }
  // VCC plus GND in the top position gives a sum bit of 1 without an incoming carry and 0 with
  // one, so sum bit w is the complement of the comparison.
  aa->get_iterm(w)->set_vcc();
  ab->get_iterm(w)->set_gnd();
  CDB_SGATE_ITERM* cin = opt_fetch_or_create_cin_iterm(adder);
  OPT_COMP_CHECK(cin && cdb_is_connected(cin) && cin->is_gnd(), "cin_iterm->is_gnd()");
  sutil_copy_fanin(sutil_fetch_cin_iterm(compare), cin);
  // The readers take bit w inverted to undo that complement. For A = B = 2 at width 2 with
  // carry-in 0, the adder sees 5 + 2 = 7; bit 2 is 1 and the readers get 0.
  port_of(adder, CDB_OPER_PORT_TYPE_O)->get_oterm(w)->adopt_fanouts(result_of(compare), true);
  opt_absorb_adder_cin(adder);
}

// Builds one ripple step out of four gates and returns the OR's output. When the bits differ, pass
// is 0 and lt_here equals B. When they match, lt_here is 0 and pass equals the incoming carry, so
// the OR never has both inputs high.
CDB_SGATE_OTERM* opt_build_less_than_bit(CDB_SGATE_ITERM* a, CDB_SGATE_ITERM* b, CDB_SGATE_OTERM* carry,
                                         bool carry_inverted, CDB_SGATE_NETLIST* netlist,
                                         CDB_SGATE_NODE* compare) {
  OPT_COMP_CHECK(a && b && netlist && compare, "iterm_a && iterm_b");
  CDB_SGATE_COMB* lt_here = new_comb(CDB_COMB_AND, "and", compare, netlist);
  add_input_like(lt_here, a, true);
  add_input_like(lt_here, b, false);
  CDB_SGATE_COMB* any = new_comb(CDB_COMB_OR, "or", compare, netlist);
  CDB_SGATE_COMB* diff = new_comb(CDB_COMB_XOR, "xor", compare, netlist);
  add_input_like(diff, a, false);
  add_input_like(diff, b, false);
  CDB_SGATE_COMB* pass = new_comb(CDB_COMB_AND, "and", compare, netlist);
  opt_add_comb_input(pass, diff->get_single_oterm(), true);
  opt_add_comb_input(pass, carry, carry_inverted);
  opt_add_comb_input(any, lt_here->get_single_oterm(), false);
  opt_add_comb_input(any, pass->get_single_oterm(), false);
  return any->get_single_oterm();
}

void opt_compare_to_comb(CDB_SGATE_NODE* compare, CDB_SGATE_NETLIST* netlist) {
  OPT_COMP_CHECK(netlist, "netlist");
  const unsigned w = check_compare(compare);
  CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(compare);
  CDB_SGATE_OTERM* carry = cin->get_source();
  bool carry_inv = cin->is_inverted();
  // The order from bit 0 up matters, because a higher bit that differs overrides what the lower
  // ones decided. For A = 2 (10) and B = 1 (01), bit 0 yields 1, then bit 1 with A = 1 and B = 0
  // yields 0.
  for (unsigned i = 0; i < w; ++i) {
    carry = opt_build_less_than_bit(port_a(compare)->get_iterm(i), port_b(compare)->get_iterm(i), carry, carry_inv,
                                    netlist, compare);
    OPT_COMP_CHECK(carry, "carry");
    carry_inv = false;
  }
  OPT_COMP_CHECK(!carry_inv, "!carry_inv");
  carry->adopt_fanouts(result_of(compare), false);
}

// A < B + 1 = NOT (B < A): a carry-in of VCC becomes GND with the operands exchanged and the
// result inverted in its fanouts.
bool RTL_OPERATOR::clear_compare_vcc_cin(CDB_SGATE_NODE* compare) {
  check_compare(compare);
  CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(compare);
  // A carry-in driven by a signal is left alone: exchanging the operands would then need the
  // complement of that signal, not GND.
  if (!cin->is_vcc()) return false;
  // For A = B = 3 with a VCC carry-in the result is true. After the exchange 3 < 3 is false, and
  // the inversion in the readers restores true. Exchange, inversion and the new carry-in belong
  // together; any one alone changes the function.
  sutil_swap_ports(port_a(compare), port_b(compare), m_verbose);
  invert_result(compare);
  cin->set_gnd();
  return true;
}

bool RTL_OPERATOR::less_than_comparator_to_logic(CDB_SGATE_NODE* compare, CDB_SGATE_NETLIST* netlist) {
  if (!sutil_op_has_some_fanout(compare)) return false;
  const unsigned real = sutil_count_real_op_inputs(compare, 3);
  if (real > 2) return false;
  if (m_verbose)
    opt_debug("Less than Comparator %s only %d in sigs -> logic", compare->get_debug_name().c_str(),
              static_cast<int>(real));
  opt_compare_to_comb(compare, netlist);
  return true;
}

// An equality comparator with few real inputs, or with a constant operand, becomes an AND of
// XNORs; the comparator is left without fanout for the caller's sweep.
bool RTL_OPERATOR::equal_comparator_to_logic(CDB_SGATE_NODE* compare, CDB_SGATE_NETLIST* netlist) {
  OPT_COMP_CHECK(sutil_is_a_equal_op(compare), "sutil_is_a_equal_op (compare)");
  if (!sutil_op_has_some_fanout(compare)) return false;
  const unsigned real = sutil_count_real_op_inputs(compare, 8);
  // A constant operand lifts the limit on inputs, since each XNOR with a constant bit is just a
  // wire or an inverter and what remains is a plain AND over the other operand.
  if (real > 7 && !sutil_op_iport_is_constant(compare, CDB_OPER_PORT_TYPE_A) &&
      !sutil_op_iport_is_constant(compare, CDB_OPER_PORT_TYPE_B))
    return false;
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(compare);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(compare);
  // The operator reads a missing bit of the narrower operand as GND; the gates need equal widths.
  if (width_of(pa) != width_of(pb) || width_of(pa) == 0) return false;
  if (m_verbose)
    opt_debug("Equal Comparator %s only %d in sigs -> logic", compare->get_debug_name().c_str(),
              static_cast<int>(real));
  CDB_SGATE_OTERM* eq = opt_build_equality_comb(pa, pb, compare, netlist);
  CDB_SGATE_OTERM* result = result_of(compare);
  // check_compare is not run on equality operators, so the result may itself be inverted, and that
  // inversion has to go along to the readers.
  eq->adopt_fanouts(result, result->is_inverted());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Silly comparators
// ---------------------------------------------------------------------------------------------

// Normalises and simplifies every comparator with fanout, sweep after sweep until one changes
// nothing: VCC carry-ins become GND, duplicated sign bits are cleared, stuck results become
// constants, fragmented operands are split, gates fed by comparators are simplified, and
// comparators with a constant operand or fewer than five real inputs become gates. Each sweep is
// linear in the netlist.
int RTL_OPERATOR::simplify_silly_comparators(CDB_SGATE_NETLIST* netlist) {
  OPT_COMP_CHECK(netlist, "netlist");
  int total = 0;
  bool changed = true;
  while (changed) {
    changed = false;
    int count = 0;
    if (sutil_has_operators(netlist, CDB_OPER_LESS_THAN))
      for (CDB_NODE_LIST_ITERATOR it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
        CDB_SGATE_NODE* compare = *it;
        if (!sutil_is_a_less_than_op(compare)) continue;
        // A converted comparator has lost its readers but stays in the list until the netlist is
        // swept; this test keeps it from being converted a second time.
        if (!has_fanout(result_of(compare))) continue;
        // Comes before the other steps because opposite and chained comparators are recognised
        // only with a GND carry-in.
        clear_compare_vcc_cin(compare);
        if (remove_compare_sign_extension(compare)) changed = true;
        const std::string name = compare->get_debug_name();
        bool value = false;
        // The order of these cases matters. The split comes before the test for a constant port,
        // since an operand that is constant in some of its bits passes that test only once those
        // bits sit in a comparator of their own.
        if (opt_compare_is_stuck(compare, &value)) {
          if (m_verbose) opt_debug("Comparator %s is stuck", name.c_str());
          result_of(compare)->set_all_fanouts_constant(value);
          ++count;
        } else if (opt_split_fragmented_compare(compare, netlist)) {
          if (m_verbose) opt_debug("Comparator %s fragmented", name.c_str());
          ++count;
        } else if (simplify_comb_fed_by_compare(compare, netlist)) {
          // Not counted, since the comparator itself stays and only a gate reading it changed; the
          // round is still marked as changed, so another follows.
          if (m_verbose) opt_debug("Tinkered with comb fed by Comparator %s", name.c_str());
        } else if (sutil_op_iport_is_constant(compare, CDB_OPER_PORT_TYPE_A) ||
                   sutil_op_iport_is_constant(compare, CDB_OPER_PORT_TYPE_B)) {
          if (m_verbose) opt_debug("Comparator %s has a const port", name.c_str());
          opt_compare_to_comb(compare, netlist);
          ++count;
        } else {
          const unsigned real = sutil_count_real_op_inputs(compare, 5);
          // The continue skips the changed flag at the end of the body. A comparator left as it is
          // must not ask for another round, or the loop would never end.
          if (real >= 5) continue;
          if (m_verbose) opt_debug("Comparator %s has only %d real inputs", name.c_str(), static_cast<int>(real));
          opt_compare_to_comb(compare, netlist);
          ++count;
        }
        changed = true;
      }
    if (count > 0) {
      netlist->prepare_for_use();
      netlist->sweep();
      total += count;
    }
  }
  if (total > 0) opt_debug("Converted %d silly comparators to simpler equivx", total);
  return total;
}

// Top bits that repeat the bit below them in both operands decide nothing the bit below does not;
// they are tied to GND, from the top down. Bit 0 stays.
bool RTL_OPERATOR::remove_compare_sign_extension(CDB_SGATE_NODE* compare) {
  const unsigned w = check_compare(compare);
  if (w < 2) return false;
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(compare);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(compare);
  bool changed = false;
  // Walks down so that bit i is compared with a neighbour that still has its original source;
  // tying the lower bit first would hide the repetition above it.
  for (unsigned i = w - 1; i >= 1; --i) {
    CDB_SGATE_ITERM* ai = pa->get_iterm(i);
    CDB_SGATE_ITERM* bi = pb->get_iterm(i);
    // Top bits that are already GND end the walk without reporting a change. Otherwise a second
    // call would clear the same bits again, and the caller's loop would keep running.
    if (ai->is_gnd() && bi->is_gnd()) break;
    // Both operands have to repeat, because then bit i - 1 reaches the same verdict and a GND pair
    // above passes it on. A = 110 and B = 001 become 010 and 001: 6 < 1 and 2 < 1 are both false.
    if (!sutil_same_source(pa->get_iterm(i - 1), ai) || !sutil_same_source(pb->get_iterm(i - 1), bi)) break;
    ai->disconnect_from_source();
    ai->set_gnd();
    bi->disconnect_from_source();
    bi->set_gnd();
    changed = true;
  }
  if (changed && m_verbose) opt_debug("Removed sign extend bits from comp %s", compare->get_debug_name().c_str());
  return changed;
}

namespace {

// Operand `sum` is the sum of an adder that cannot overflow and has an operand like `other`.
bool is_non_overflowing_sum_of(CDB_SGATE_OPER_PORT_ENTRY* sum, CDB_SGATE_OPER_PORT_ENTRY* other) {
  uint32_t wires = 0;
  CDB_SGATE_OPER_PORT_ENTRY* src = opt_get_dominant_source_oport(sum, &wires);
  if (!src) return false;
  CDB_SGATE_NODE* adder = sutil_get_port_owner(src);
  if (!sutil_is_a_add_op(adder)) return false;
  if (!opt_iport_fed_by_oport(sum, src, false)) return false;
  if (!opt_operator_has_data_port_like(adder, other)) return false;
  // Overflow would break the conclusion: in 3 bits 6 + 5 = 11 wraps to 3, which is less than the
  // operand 5.
  return opt_adder_sum_fits_output(adder);
}

}  // namespace

bool opt_compare_is_stuck(CDB_SGATE_NODE* compare, bool* value) {
  const unsigned w = check_compare(compare);
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(compare);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(compare);
  bool same = true, a_gnd = true, b_gnd = true, a_vcc = true, b_vcc = true;
  for (unsigned i = 0; i < w; ++i) {
    const CDB_SGATE_ITERM* a = pa->get_iterm(i);
    const CDB_SGATE_ITERM* b = pb->get_iterm(i);
    same = same && sutil_same_source(a, b);
    a_gnd = a_gnd && a->is_gnd();
    b_gnd = b_gnd && b->is_gnd();
    a_vcc = a_vcc && a->is_vcc();
    b_vcc = b_vcc && b->is_vcc();
  }
  const CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(compare);
  // A < B is false for equal operands, for B = 0 and for A all ones, the largest value of the
  // width.
  if (cin->is_gnd() && (same || b_gnd || a_vcc)) {
    *value = false;
    return true;
  }
  // With a VCC carry-in the test is A <= B, which is true for equal operands, for A = 0 and for B
  // all ones. A carry-in driven by a signal fits neither branch, as equal operands then return the
  // carry-in itself.
  if (cin->is_vcc() && (same || a_gnd || b_vcc)) {
    *value = true;
    return true;
  }
  if (w < 2) return false;
  // A sum that does not wrap is at least as large as either operand, so sum < operand is false and
  // operand <= sum is true. With 3 + 4 = 7, 7 < 3 fails and 3 <= 7 holds.
  const bool stuck_at_gnd = cin->is_gnd() && is_non_overflowing_sum_of(pa, pb);
  const bool stuck_at_vcc = cin->is_vcc() && is_non_overflowing_sum_of(pb, pa);
  OPT_COMP_CHECK(!stuck_at_vcc || !stuck_at_gnd, "!stuck_at_vcc || !stuck_at_gnd");
  if (stuck_at_gnd || stuck_at_vcc) {
    *value = stuck_at_vcc;
    return true;
  }
  return false;
}

bool opt_split_fragmented_compare(CDB_SGATE_NODE* compare, CDB_SGATE_NETLIST* netlist) {
  const unsigned w = check_compare(compare);
  if (w < 2) return false;
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(compare);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(compare);
  const bool a0 = pa->get_iterm(0)->is_vcc_or_gnd(), b0 = pb->get_iterm(0)->is_vcc_or_gnd();
  for (unsigned i = 1; i < w; ++i) {
    if (pa->get_iterm(i)->is_vcc_or_gnd() != a0 || pb->get_iterm(i)->is_vcc_or_gnd() != b0) {
      // Cuts at the first bit where either operand switches between constant and signal, so the
      // low part is uniform. The high part may still be mixed and needs another call. An operand
      // with signals in bits 0 and 1 and constants in bits 2 and 3 is cut at 2, provided the other
      // operand does not switch earlier.
      opt_split_compare(compare, i, netlist);
      return true;
    }
  }
  return false;
}

// A < B + cin over bits 0..w-1 is A_hi < B_hi + (A_lo < B_lo + cin).
void opt_split_compare(CDB_SGATE_NODE* compare, unsigned split_bit, CDB_SGATE_NETLIST* netlist) {
  const unsigned w = check_compare(compare);
  const unsigned k = split_bit;
  // Each half needs at least one bit, so the cut lies between 1 and w - 1.
  if (k < 1 || k >= w) {
    opt_debug("Requested split 0..%d and %d..%d", static_cast<int>(k) - 1, static_cast<int>(k), static_cast<int>(w));
    MSG_INTERNAL_ERROR::report("Illegal argument to comp split", "OPT", __FILE__, __LINE__);
  }
  CDB_SGATE_NODE* low = opt_create_compare_operator(compare, k, netlist);
  CDB_SGATE_NODE* high = opt_create_compare_operator(compare, w - k, netlist);
  for (unsigned i = 0; i < k; ++i) {
    sutil_copy_fanin(port_a(compare)->get_iterm(i), port_a(low)->get_iterm(i));
    sutil_copy_fanin(port_b(compare)->get_iterm(i), port_b(low)->get_iterm(i));
  }
  for (unsigned i = k; i < w; ++i) {
    sutil_copy_fanin(port_a(compare)->get_iterm(i), port_a(high)->get_iterm(i - k));
    sutil_copy_fanin(port_b(compare)->get_iterm(i), port_b(high)->get_iterm(i - k));
  }
  sutil_copy_fanin(sutil_fetch_cin_iterm(compare), sutil_fetch_cin_iterm(low));
  CDB_SGATE_ITERM* high_cin = sutil_fetch_cin_iterm(high);
  high_cin->disconnect_from_source();
  // The low result decides only when the high parts are equal, which is just what a carry-in does.
  // For A = 4 (100) and B = 5 (101) cut at 1, low is 0 < 1 and gives 1; high is 2 < 2 + 1 and
  // gives 1.
  result_of(low)->insert_fanout(high_cin);
  // The input was GND until now, and a constant keeps its value in the inversion flag, so the flag
  // is cleared explicitly; left set, it would complement the low result.
  high_cin->set_inverted(false);
  result_of(high)->adopt_fanouts(result_of(compare), false);
}

CDB_SGATE_NODE* opt_create_compare_operator(const CDB_SGATE_NODE* name_gate, unsigned width,
                                            CDB_SGATE_NETLIST* netlist) {
  OPT_COMP_CHECK(name_gate && netlist, "name_gate && netlist");
  OPT_COMP_CHECK(width > 0, "width > 0");
  auto* compare = new CDB_SGATE_OPERATOR(name_gate->get_name().c_str(), CDB_OPER_LESS_THAN);
  netlist->add_node(compare, true);
  CDB_SGATE_OPER_PORT_ENTRY* pc = compare->get_port(CDB_OPER_PORT_TYPE_CIN);
  CDB_SGATE_OPER_PORT_ENTRY* pa = compare->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* pb = compare->get_port(CDB_OPER_PORT_TYPE_B);
  CDB_SGATE_OPER_PORT_ENTRY* po = compare->get_port(CDB_OPER_PORT_TYPE_O);
  OPT_COMP_CHECK(pc && pa && pb && po, "port");
  for (unsigned i = 0; i < width; ++i) {
    // GND on each input lets the new operator pass check_compare before the caller has copied in
    // the real sources.
    pa->create_iterm(i)->set_gnd();
    pb->create_iterm(i)->set_gnd();
  }
  pc->create_iterm(0)->set_gnd();
  OPT_COMP_CHECK(po->create_oterm(0), "oterm");
  rtl_synth_op_name(compare, name_gate);
  return compare;
}

// ---------------------------------------------------------------------------------------------
// Comparator-fed logic
// ---------------------------------------------------------------------------------------------

bool RTL_OPERATOR::simplify_comb_fed_by_compare(CDB_SGATE_NODE* compare, CDB_SGATE_NETLIST* netlist) {
  check_compare(compare);
  // At most one rewrite is done per call. It returns right after a change because the readers and
  // gates seen so far may have been altered; the caller's next round looks again.
  for (CDB_SGATE_ITERM* t : result_of(compare)->get_fanout_vector()) {
    CDB_SGATE_NODE* gate = t->get_my_node();
    if (!gate || gate->get_sgate_type() != CDB_SGATE_COMB_ENUM) continue;
    // A gate nobody reads may be the remainder of an earlier rewrite; working on it again would
    // report a change that has no effect.
    if (!has_fanout(gate->get_output_term(0))) continue;
    if (simplify_opposite_compares(gate, netlist)) return true;
    if (simplify_compare_range_in_and(gate)) return true;
    if (opt_flatten_nested_comb(gate)) return true;
  }
  return false;
}

bool opt_compares_are_opposite(CDB_SGATE_NODE* compare_a, CDB_SGATE_NODE* compare_b) {
  check_compare(compare_a);
  check_compare(compare_b);
  // With VCC carry-ins the pair would be X <= Y and Y <= X, which both hold for equal operands and
  // so do not exclude each other.
  if (!cin_is_gnd(compare_a) || !cin_is_gnd(compare_b)) return false;
  return opt_ports_have_same_sources(port_a(compare_a), port_b(compare_b)) &&
         opt_ports_have_same_sources(port_b(compare_a), port_a(compare_b));
}

// A two-input gate of X < Y and Y < X: the two never hold together, so an XOR of them is their
// OR, the OR is an AND of their complements, and the AND of any polarities is X = Y, one of its
// inputs, or 0. The gate's fanouts keep the value they saw; true when the netlist changed.
bool RTL_OPERATOR::simplify_opposite_compares(CDB_SGATE_NODE* gate, CDB_SGATE_NETLIST* netlist) {
  CDB_SGATE_COMB* comb = gate ? gate->cast_to_comb() : nullptr;
  OPT_COMP_CHECK(comb, "sutil_is_a_comb (gate)");
  if (comb->get_input_count() != 2) return false;
  CDB_SGATE_ITERM* in_a = comb->get_input_term(0);
  CDB_SGATE_ITERM* in_b = comb->get_input_term(1);
  CDB_SGATE_NODE* x = compare_driving(in_a);
  CDB_SGATE_NODE* y = compare_driving(in_b);
  if (!x || !y || x == y) return false;
  if (!opt_compares_are_opposite(x, y)) return false;
  CDB_SGATE_OTERM* out = comb->get_output_term(0);
  if (comb->get_comb_type() == CDB_COMB_XOR) {
    for (CDB_SGATE_ITERM* t : {in_a, in_b}) {
      // Inverting an XOR input is the same as inverting its output, so each inversion moves there
      // and two of them cancel. The change to OR is valid only with plain inputs, because only the
      // plain comparators exclude each other.
      if (!t->is_inverted()) continue;
      t->set_inverted(false);
      out->toggle_inverted();
    }
    out->move_invert_to_fanouts();
    OPT_COMP_CHECK(!in_a->is_inverted() && !in_b->is_inverted(), "!iterm->is_inverted()");
    comb->set_comb_type(CDB_COMB_OR);
  }
  // The OR becomes an AND with its inputs and output complemented, so an XOR or OR of plain
  // comparators arrives at the case below where both inputs are inverted.
  if (comb->get_comb_type() == CDB_COMB_OR) comb->demorgan();
  OPT_COMP_CHECK(comb->get_comb_type() == CDB_COMB_AND, "sutil_is_a_and (gate)");
  // The fanouts read the AND itself from here on.
  out->move_invert_to_fanouts();
  if (m_verbose) {
    opt_debug("Comparator comb is %s %s (UID %s)", comb->get_type_name(), comb->get_name().c_str(),
              comb->get_debug_name().c_str());
    opt_debug("   Iterm A is (%s)", in_a->is_inverted() ? "!" : "+");
    opt_debug("   Iterm B is (%s)", in_b->is_inverted() ? "!" : "+");
  }
  const bool inv_a = in_a->is_inverted(), inv_b = in_b->is_inverted();
  if (inv_a && inv_b) {
    // Neither X < Y nor Y < X holds exactly when X = Y. The new gates take over the readers, while
    // the old AND keeps its inputs and is left unread.
    CDB_SGATE_OTERM* eq = opt_build_equality_comb(port_a(x), port_b(x), comb, netlist);
    eq->adopt_fanouts(out, false);
  } else if (inv_a) {
    in_a->disconnect_from_source();
    // The other input, Y < X, already implies NOT (X < Y), so the inverted input adds nothing and
    // becomes VCC, the neutral value of an AND.
    in_a->set_vcc();
  } else if (inv_b) {
    in_b->disconnect_from_source();
    in_b->set_vcc();
  } else {
    out->set_all_fanouts_constant(false);
  }
  return true;
}

// An AND of X < Y, Y < Z and X < Z with the first two of one polarity: the third is implied by
// them (constant 1) when it has their polarity and contradicts them (constant 0) otherwise.
bool RTL_OPERATOR::simplify_compare_range_in_and(CDB_SGATE_NODE* gate) {
  if (!sutil_is_a_and(gate)) return false;
  const unsigned n = gate->get_input_count();
  for (unsigned i = 0; i < n; ++i) {
    CDB_SGATE_ITERM* i1 = gate->get_input_term(i);
    OPT_COMP_CHECK(cdb_is_connected(i1), "cdb_is_connected (iterm)");
    CDB_SGATE_NODE* u = compare_driving(i1);
    if (!u) continue;
    // j runs over all other inputs, not just those after i, because the pair has a direction: u
    // has to be X < Y and v has to be Y < Z, in whatever order the gate lists them.
    for (unsigned j = 0; j < n; ++j) {
      if (j == i) continue;
      CDB_SGATE_ITERM* i2 = gate->get_input_term(j);
      OPT_COMP_CHECK(cdb_is_connected(i2), "cdb_is_connected (iterm)");
      CDB_SGATE_NODE* v = compare_driving(i2);
      if (!v) continue;
      CDB_SGATE_OPER_PORT_ENTRY* px = nullptr;
      CDB_SGATE_OPER_PORT_ENTRY* pz = nullptr;
      if (!opt_compares_are_chained(u, v, &px, &pz)) continue;
      // Mixed polarities, such as X < Y together with NOT (Y < Z), say nothing about X against Z.
      if (i1->is_inverted() != i2->is_inverted()) continue;
      CDB_SGATE_ITERM* i3 = opt_find_iterm_fed_by_compare(gate, px, pz);
      // The implication needs a third input; an input of the pair itself proves nothing.
      if (!i3 || i3 == i1 || i3 == i2) continue;
      if (m_verbose) {
        opt_debug("Found compare range UID %s and UID %s", u->get_debug_name().c_str(), v->get_debug_name().c_str());
        opt_debug("  used to modify comb UID %s", gate->get_debug_name().c_str());
      }
      // X = 2, Y = 5, Z = 9 meets X < Y and Y < Z and so X < Z: a plain third input is 1 and an
      // inverted one 0. With the pair inverted, X >= Y and Y >= Z give X >= Z, so it is the
      // inverted third input that becomes 1.
      const bool value = i3->is_inverted() == i1->is_inverted();
      i3->disconnect_from_source();
      i3->set_constant(value);
      return true;
    }
  }
  return false;
}

bool opt_compares_are_chained(CDB_SGATE_NODE* compare_a, CDB_SGATE_NODE* compare_b,
                              CDB_SGATE_OPER_PORT_ENTRY** port_x, CDB_SGATE_OPER_PORT_ENTRY** port_z) {
  *port_x = nullptr;
  *port_z = nullptr;
  check_compare(compare_a);
  check_compare(compare_b);
  // Only strict comparisons are chained here; the ports handed back stand for X < Z and could not
  // express a carry-in of another value.
  if (!cin_is_gnd(compare_a) || !cin_is_gnd(compare_b)) return false;
  if (!opt_ports_have_same_sources(port_b(compare_a), port_a(compare_b))) return false;
  *port_x = port_a(compare_a);
  *port_z = port_b(compare_b);
  return true;
}

bool opt_compare_matches_ports(CDB_SGATE_NODE* compare, CDB_SGATE_OPER_PORT_ENTRY* port_p,
                               CDB_SGATE_OPER_PORT_ENTRY* port_q) {
  check_compare(compare);
  if (!cin_is_gnd(compare)) return false;
  if (width_of(port_p) != width_of(port_a(compare)) || width_of(port_q) != width_of(port_b(compare))) return false;
  return opt_ports_have_same_sources(port_a(compare), port_p) && opt_ports_have_same_sources(port_b(compare), port_q);
}

CDB_SGATE_ITERM* opt_find_iterm_fed_by_compare(CDB_SGATE_NODE* gate, CDB_SGATE_OPER_PORT_ENTRY* port_p,
                                               CDB_SGATE_OPER_PORT_ENTRY* port_q) {
  // The first match is returned. When X, Y and Z share their sources it can be an input of the
  // pair the search began with, so the caller has to rule that out.
  for (CDB_SGATE_ITERM* t : gate->iterms()) {
    CDB_SGATE_NODE* c = compare_driving(t);
    if (c && opt_compare_matches_ports(c, port_p, port_q)) return t;
  }
  return nullptr;
}

CDB_SGATE_OTERM* opt_build_equality_comb(CDB_SGATE_OPER_PORT_ENTRY* port_a, CDB_SGATE_OPER_PORT_ENTRY* port_b,
                                         const CDB_SGATE_NODE* name_gate, CDB_SGATE_NETLIST* netlist) {
  OPT_COMP_CHECK(port_a && port_b && netlist, "port_a && port_b && netlist");
  const unsigned w = port_a->get_width();
  OPT_COMP_CHECK(w > 0, "width > 0");
  OPT_COMP_CHECK(port_b->get_width() == w, "width == port_b->get_width()");
  CDB_SGATE_COMB* all = new_comb(CDB_COMB_AND, "and", name_gate, netlist);
  for (unsigned i = 0; i < w; ++i) {
    CDB_SGATE_COMB* diff = new_comb(CDB_COMB_XOR, "xor", name_gate, netlist);
    add_input_like(diff, port_a->get_iterm(i), false);
    add_input_like(diff, port_b->get_iterm(i), false);
    // An inverted XOR is high for equal bits, and a single unequal bit pulls the AND low. At width
    // 1 the AND has just one input.
    opt_add_comb_input(all, diff->get_single_oterm(), true);
  }
  return all->get_single_oterm();
}

// The step of range tests: reports each pair of comparators that alone feed a two-input AND and
// normalises them; the AND's function is left as it was. Never reports a change.
bool RTL_OPERATOR::merge_compares_feeding_and2(CDB_SGATE_NETLIST* netlist) {
  OPT_COMP_CHECK(netlist, "netlist");
  if (sutil_has_operators(netlist, CDB_OPER_LESS_THAN))
    for (CDB_NODE_LIST_ITERATOR it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
      CDB_SGATE_NODE* x = *it;
      if (!sutil_is_a_less_than_op(x)) continue;
      CDB_SGATE_OTERM* rx = result_of(x);
      // With one reader each, both comparators serve this AND alone, so inverting or exchanging
      // them touches no other logic.
      if (!rx || !rx->has_fanout_exactly(1)) continue;
      CDB_SGATE_ITERM* tx = rx->first_fanout();
      CDB_SGATE_NODE* gate = tx->get_my_node();
      if (!sutil_is_a_two_and(gate)) continue;
      CDB_SGATE_ITERM* other = gate->get_input_term(0) == tx ? gate->get_input_term(1) : gate->get_input_term(0);
      CDB_SGATE_NODE* y = compare_driving(other);
      if (!y || y == x || !result_of(y)->has_fanout_exactly(1)) continue;
      opt_debug("Compares %s and %s feed AND2 %s", x->get_debug_name().c_str(), y->get_debug_name().c_str(),
                gate->get_debug_name().c_str());
      report_compare_range(gate, x, y);
    }
  return false;
}

void RTL_OPERATOR::report_compare_range(CDB_SGATE_NODE* gate, CDB_SGATE_NODE* compare_x, CDB_SGATE_NODE* compare_y) {
  OPT_COMP_CHECK(sutil_is_a_two_and(gate), "sutil_is_a_two_and (gate)");
  OPT_COMP_CHECK(compare_x && compare_y, "compare_x && compare_y");
  OPT_COMP_CHECK(!as_op(compare_x)->is_signed() && !as_op(compare_y)->is_signed(), "!compare->is_signed()");
  // This happens before the checks below, so a pair that is then turned away still leaves with VCC
  // carry-ins cleared and operands exchanged; the value reaching the AND is unchanged.
  clear_compare_vcc_cin(compare_x);
  clear_compare_vcc_cin(compare_y);
  const unsigned w = width_of(port_a(compare_x));
  if (width_of(port_b(compare_x)) != w || width_of(port_a(compare_y)) != w || width_of(port_b(compare_y)) != w)
    return;
  // Each comparator tests one bus against one constant.
  auto bus_of = [](CDB_SGATE_NODE* c) -> CDB_SGATE_OPER_PORT_ENTRY* {
    const bool ca = sutil_op_iport_is_constant(c, CDB_OPER_PORT_TYPE_A);
    const bool cb = sutil_op_iport_is_constant(c, CDB_OPER_PORT_TYPE_B);
    if (ca == cb) return nullptr;
    return ca ? port_b(c) : port_a(c);
  };
  CDB_SGATE_OPER_PORT_ENTRY* bus_x = bus_of(compare_x);
  CDB_SGATE_OPER_PORT_ENTRY* bus_y = bus_of(compare_y);
  if (!bus_x || !bus_y || !opt_ports_have_same_sources(bus_x, bus_y)) return;
  // A carry-in driven by a signal survives clear_compare_vcc_cin and is stopped here, because
  // opt_move_compare_constant_to_a insists on GND.
  if (!cin_is_gnd(compare_x) || !cin_is_gnd(compare_y)) return;
  opt_move_compare_constant_to_a(compare_x);
  opt_move_compare_constant_to_a(compare_y);
  for (CDB_SGATE_NODE* c : {compare_x, compare_y}) {
    CDB_SGATE_OTERM* r = result_of(c);
    OPT_COMP_CHECK(r->has_fanout_exactly(1), "oterm->has_fanout_exactly(1)");
    OPT_COMP_CHECK(r->first_fanout()->get_my_node() == gate, "fanout->get_my_node() == gate");
  }
  for (CDB_SGATE_NODE* c : {compare_x, compare_y}) {
    // With the constant in A and a GND carry-in the comparator says constant < bus. A plain input
    // of the AND therefore asks for a bus above the constant, an inverted one for a bus at or
    // below it.
    opt_debug(result_of(c)->first_fanout()->is_inverted() ? "Bus must be <=" : "Bus must be >");
    CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(c);
    std::string bits;
    for (unsigned i = pa->get_width(); i-- > 0;) bits += pa->get_iterm(i)->is_vcc() ? '1' : '0';
    opt_debug("  constant %s", bits.c_str());
  }
}

bool opt_move_compare_constant_to_a(CDB_SGATE_NODE* compare) {
  check_compare(compare);
  CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(compare);
  OPT_COMP_CHECK(cin->is_gnd(), "cin_iterm->is_gnd()");
  if (!sutil_op_iport_is_constant(compare, CDB_OPER_PORT_TYPE_A)) {
    // Bus < C is rewritten as NOT (C <= bus): the operands change places, the result is inverted
    // and the carry-in becomes VCC until the constant has been adjusted.
    sutil_swap_ports(port_a(compare), port_b(compare), false);
    invert_result(compare);
    cin->set_vcc();
  }
  OPT_COMP_CHECK(sutil_op_iport_is_constant(compare, CDB_OPER_PORT_TYPE_A),
                 "sutil_op_iport_is_constant (compare, CDB_OPER_PORT_TYPE_A)");
  if (cin->is_gnd()) return false;
  // C <= bus equals C - 1 < bus, so lowering the constant by one lets the carry-in return to GND:
  // bus < 5 ends as NOT (4 < bus). For C = 0 the constant wraps to all ones, making the comparison
  // false where 0 <= bus is true, and the extra inversion corrects that.
  if (opt_decrement_constant_port(port_a(compare))) invert_result(compare);
  cin->set_gnd();
  return true;
}

// Subtracts one in place by flipping bits from bit 0 up to and including the lowest 1. 5 (101)
// flips bit 0 alone and becomes 4 (100); 4 flips all three bits and becomes 3 (011).
bool opt_decrement_constant_port(CDB_SGATE_OPER_PORT_ENTRY* port) {
  OPT_COMP_CHECK(port && port->get_width() > 0, "port->get_width() > 0");
  for (unsigned i = 0; i < port->get_width(); ++i) {
    CDB_SGATE_ITERM* t = port->get_iterm(i);
    OPT_COMP_CHECK(t->is_vcc_or_gnd(), "iterm->is_vcc_or_gnd()");
    const bool was_one = t->is_vcc();
    t->toggle_inverted();
    if (was_one) return false;
  }
  // No 1 was found, so the port held 0 and is now all ones. True reports that wrap, and the caller
  // has to make up for it.
  return true;
}
