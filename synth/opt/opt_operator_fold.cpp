// Operator folding (step sweep_nasty_operators) and the test bloater of the random_shuffle step.
#include <vector>

#include "cdb_sgate_sys.h"
#include "gen_profiler.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

constexpr int FOLD_PASS_CAP = 500;
constexpr unsigned FOLD_MAX_DIVMOD_WIDTH = 32;
constexpr unsigned FOLD_MAX_MULT_WIDTH = 16;

unsigned count_operators(const CDB_SGATE_NETLIST* netlist) {
  unsigned n = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) n += sutil_is_a_op(*it);
  return n;
}

unsigned port_width(CDB_SGATE_OPERATOR* op, unsigned type) {
  CDB_SGATE_OPER_PORT_ENTRY* p = op->get_port(type);
  return p ? p->get_width() : 0;
}

// Both operands exist and every bit of them is tied to a constant.
bool operands_are_constant(CDB_SGATE_NODE* node) {
  CDB_SGATE_OPERATOR* op = node->cast_to_operator();
  return op->get_port(CDB_OPER_PORT_TYPE_A) && op->get_port(CDB_OPER_PORT_TYPE_B) &&
         sutil_op_iport_is_constant(node, CDB_OPER_PORT_TYPE_A) && sutil_op_iport_is_constant(node, CDB_OPER_PORT_TYPE_B);
}

}  // namespace

uint32_t opt_get_constant_port_value(CDB_SGATE_OPER_PORT_ENTRY* iport) {
  OPT_ASSERT(iport);
  uint32_t value = 0;
  for (unsigned i = 0; i < iport->get_width() && i < 32; ++i) {
    CDB_SGATE_ITERM* iterm = iport->get_iterm(i);
    OPT_ASSERT(cdb_is_connected (iterm));
    if (iterm->is_vcc()) value |= 1u << i;
    else OPT_ASSERT(iterm->is_gnd());
  }
  return value;
}

void opt_set_oport_constant(CDB_SGATE_OPER_PORT_ENTRY* oport, uint32_t value) {
  OPT_ASSERT(oport);
  for (unsigned i = 0; i < oport->get_width() && i < 32; ++i) {
    CDB_SGATE_OTERM* oterm = oport->get_oterm(i);
    if (!oterm || !oterm->has_fanout()) continue;
    // The fanouts saw the bit through the output's inversion.
    bool bit = ((value >> i) & 1u) != 0;
    oterm->set_all_fanouts_constant(bit != oterm->is_inverted());
  }
}

// Folds an unsigned division or modulo of constants of at most 32 bits into its constant result
// (x / 0 and x mod 0 give 0). True when it folded.
bool opt_fold_constant_divmod(CDB_SGATE_NODE* sgate) {
  CDB_SGATE_OPERATOR* op = sgate->cast_to_operator();
  OPT_ASSERT(op);
  if (op->is_signed() || port_width(op, CDB_OPER_PORT_TYPE_A) > FOLD_MAX_DIVMOD_WIDTH ||
      port_width(op, CDB_OPER_PORT_TYPE_B) > FOLD_MAX_DIVMOD_WIDTH)
    return false;
  const uint32_t a = opt_get_constant_port_value(op->get_port(CDB_OPER_PORT_TYPE_A));
  const uint32_t b = opt_get_constant_port_value(op->get_port(CDB_OPER_PORT_TYPE_B));
  uint32_t result;
  if (sutil_is_a_divide_op(sgate)) {
    result = b == 0 ? 0 : a / b;
    opt_debug("UID %s : %d div %d = %d", sgate->get_debug_name().c_str(), a, b, result);
  } else {
    OPT_ASSERT(sutil_is_a_mod_op (sgate));
    result = b == 0 ? 0 : a % b;
    opt_debug("UID %s : %d mod %d = %d", sgate->get_debug_name().c_str(), a, b, result);
  }
  opt_set_oport_constant(op->get_port(CDB_OPER_PORT_TYPE_O), result);
  return true;
}

// A multiplier of constants: an unsigned one of at most 16-bit operands folds to its 32-bit
// product; any other is built from adders by the multiplier lowering.
bool opt_fold_constant_mult(RTL_OPERATOR* op, CDB_SGATE_NODE* sgate, CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade) {
  OPT_ASSERT(sutil_is_a_mult_op (sgate));
  CDB_SGATE_OPERATOR* mult = sgate->cast_to_operator();
  if (!mult->is_signed() && port_width(mult, CDB_OPER_PORT_TYPE_A) <= FOLD_MAX_MULT_WIDTH &&
      port_width(mult, CDB_OPER_PORT_TYPE_B) <= FOLD_MAX_MULT_WIDTH) {
    const uint32_t a = opt_get_constant_port_value(mult->get_port(CDB_OPER_PORT_TYPE_A));
    const uint32_t b = opt_get_constant_port_value(mult->get_port(CDB_OPER_PORT_TYPE_B));
    const uint32_t product = a * b;
    opt_debug("UID %s : %d * %d = %d", sgate->get_debug_name().c_str(), a, b, product);
    opt_set_oport_constant(mult->get_port(CDB_OPER_PORT_TYPE_O), product);
    return true;
  }
  opt_debug("Building adders for confusing stuck mult UID %s", sgate->get_debug_name().c_str());
  op->mult_op_to_lcs(sgate, netlist, facade);
  return true;
}

// Gives every word-level operator its cheapest reduction, pass after pass while the number of
// operators falls (or a constant multiplier is being expanded), at most 500 passes: decoders,
// muxes, selectors, adders and comparators with few real inputs become logic, divisions, modulos
// and multiplications of constants fold. Sweeps after every pass once anything changed.
void opt_fold_stuck_operators(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade) {
  GEN_PROFILER scope("OPT", "opt_fold_stuck_operators");
  int cap = FOLD_PASS_CAP;
  unsigned before = count_operators(netlist);
  bool changed = false;
  for (;;) {
    bool constant_mult = false;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
      CDB_SGATE_NODE* node = *it++;
      CDB_SGATE_OPERATOR* oper = node->cast_to_operator();
      if (!oper) continue;
      bool did = false;
      switch (oper->get_oper_type()) {
        case CDB_OPER_DECODE:
          did = opt_reduce_decoder_inputs(node, netlist) != 0;
          did = (op->dec_single_output_to_comb(node, netlist) != 0) || did;
          break;
        case CDB_OPER_MUX:
          did = opt_reduce_mux_selects(node, netlist);
          did = op->small_mux_op_to_logic(node, netlist) || did;
          break;
        case CDB_OPER_SELECT:
          if (sutil_op_has_some_fanout(node) && opt_ground_dead_select_pairs(node)) {
            op->implement_selector(node, netlist);
            did = true;
          }
          break;
        case CDB_OPER_ADDITION:
          did = op->convert_tiny_adder_to_logic(node, netlist);
          did = (op->simplify_adder(node, netlist) != 0) || did;
          break;
        case CDB_OPER_LESS_THAN:
          did = op->less_than_comparator_to_logic(node, netlist);
          break;
        case CDB_OPER_DIVIDE:
        case CDB_OPER_MODULO:
          if (sutil_op_has_some_fanout(node) && sutil_count_real_op_inputs(node, true) == 0 &&
              operands_are_constant(node))
            did = opt_fold_constant_divmod(node);
          break;
        case CDB_OPER_MULTIPLY:
          if (sutil_op_has_some_fanout(node) && sutil_count_real_op_inputs(node, true) == 0 &&
              operands_are_constant(node)) {
            did = opt_fold_constant_mult(op, node, netlist, facade);
            constant_mult = true;
          }
          break;
        case CDB_OPER_EQUAL:
          if (sutil_op_has_some_fanout(node)) did = op->equal_comparator_to_logic(node, netlist);
          break;
        default:
          break;
      }
      if (did) changed = true;
    }
    if (changed) {
      netlist->prepare_for_use();
      netlist->sweep();
    }
    const unsigned after = count_operators(netlist);
    if (after >= before && !constant_mult) break;
    before = after;
    if (--cap == 0) {
      opt_debug("WARNING - hit the pass cap");
      break;
    }
  }
}

// The test bloater: de-optimises the first 51 of every 100 nodes in list order so that later steps
// have work to do, without changing the function: De Morgan on ANDs and ORs, repeated inputs and
// flattening on XORs, adders and N:1 muxes to logic or cracked (every third), and a 2:1 MUX with
// several fanouts cloned for its first fanout.
void opt_bloat_netlist_for_test(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist) {
  GEN_PROFILER scope("OPT", "opt_bloat_netlist_for_test");
  unsigned c = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); c = (c + 1) % 100) {
    CDB_SGATE_NODE* node = *it++;
    if (c > 50) continue;
    if (sutil_is_a_and(node) || sutil_is_a_or(node)) {
      // De Morgan inverts the gate's output too; the inversion goes on into its readers, since
      // the passes after the run's start (the carry passes among them) take no inverted output.
      node->cast_to_comb()->demorgan();
      node->get_single_oterm()->move_invert_to_fanouts();
    } else if (sutil_is_a_xor(node)) {
      CDB_SGATE_ITERM* first = node->get_input_term(0);
      if (c % 3 == 0 && cdb_is_connected(first)) {
        rtl_insert_comb_fanin(node, first);
        rtl_insert_comb_fanin(node, first);
      }
      if (c % 4 == 0) opt_collapse_xor_fanin(node);
    } else if (sutil_is_a_add_op(node)) {
      if (c % 3 == 0) op->convert_adder_to_logic(node, netlist);
    } else if (sutil_is_a_mux_op(node)) {
      if (c % 3 == 0) op->crack_mux_low_select(node);
    } else if (sutil_is_a_mux(node)) {
      CDB_SGATE_OTERM* o = node->get_single_oterm();
      if (o && o->has_fanout_greater_than(1)) opt_clone_21mux_for_fanout(o->first_fanout(), netlist);
    }
  }
}
