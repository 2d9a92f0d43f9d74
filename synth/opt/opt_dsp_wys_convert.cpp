// MAC cells back to operators: the multiplier descriptions of a cell by its basic mode, and the
// multipliers and adders that rebuild the cell (with its chained partner) from them.
#include <string>
#include <vector>

#include "cdb_mac.h"
#include "msg_internal_error.h"
#include "opt_dsp_wys_factory.h"
#include "sutil_dsp.h"

namespace {

using ITERMS = std::vector<CDB_SGATE_ITERM*>;
using OTERMS = std::vector<CDB_SGATE_OTERM*>;

// Both ends of the range are included, so 0 to 17 asks for 18 bits. Index 0 of the returned vector
// is meant as the lowest bit, the order that cat and the adder code build on.
ITERMS in_bits(CDB_SGATE_NODE* cell, unsigned port, unsigned first, unsigned last) {
  ITERMS r;
  opt_dsp_get_iterms_by_type(cell, port, first, last, &r);
  return r;
}

OTERMS out_bits(CDB_SGATE_NODE* cell, unsigned port, unsigned first, unsigned last) {
  OTERMS r;
  opt_dsp_get_oterms_by_type(cell, port, first, last, &r);
  return r;
}

// Takes the first vector by value, so the caller's copy stays as it was. The second argument lands
// above the first: cat of AX 0..17 and BX 0..17 is a 36-bit operand with BX in bits 18 to 35.
template <class V>
V cat(V a, const V& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Reads as false when the cell does not cast to a generic WYSIWYG, so an operand without that
// parameter source counts as unsigned.
bool flag(CDB_SGATE_NODE* cell, unsigned param) {
  const CDB_SGATE_WYSIWYG_GENERIC* g = cdb_cast_to_wysiwyg_generic(cell);
  return g && g->get_param_bool(param);
}

// Looks at bit 0 of the port only. False also covers a null cell, a missing terminal and an input
// driven by logic, so this is not the opposite of input_is_gnd: both can be false for the same
// pin.
bool input_is_vcc(CDB_SGATE_NODE* cell, unsigned port) {
  const CDB_SGATE_WYSIWYG* w = cell ? cell->cast_to_wysiwyg() : nullptr;
  const CDB_SGATE_ITERM* t = w ? w->get_iterm_by_type(port, 0) : nullptr;
  return t && t->is_vcc();
}

bool input_is_gnd(CDB_SGATE_NODE* cell, unsigned port) {
  const CDB_SGATE_WYSIWYG* w = cell ? cell->cast_to_wysiwyg() : nullptr;
  const CDB_SGATE_ITERM* t = w ? w->get_iterm_by_type(port, 0) : nullptr;
  return t && t->is_gnd();
}

// The cell on the first load of the chain output, or null.
CDB_SGATE_NODE* chain_out_cell(CDB_SGATE_NODE* cell) {
  // A null cell gives null, as does a chain output without loads. Only bit 0 and its first load
  // are examined, so the chain is taken to lead to a single cell.
  CDB_SGATE_WYSIWYG* w = cell ? cell->cast_to_wysiwyg() : nullptr;
  const CDB_SGATE_OTERM* o = w ? w->get_oterm_by_type(DB_OPORT_MAC_CHAIN_OUT, 0) : nullptr;
  return o && o->first_fanout() ? o->first_fanout()->get_my_node() : nullptr;
}

// The cell whose ports are read in the two-cell modes: the cell itself or its chain-out cell,
// which must be a generic MAC.
CDB_SGATE_NODE* port_cell(CDB_SGATE_NODE* cell, bool on_chain_out) {
  CDB_SGATE_NODE* c = on_chain_out ? chain_out_cell(cell) : cell;
  if (!cdb_cast_to_wysiwyg_generic(c)) MSG_INTERNAL_ERROR::report("wys_gen_mac_tmp", "OPT", __FILE__, __LINE__);
  return c;
}

// Every load the cell's outputs still have reads 0, as the cell defines them; the chain output
// into the partner keeps its load (the partner goes with the cell).
void drop_remaining_loads(CDB_SGATE_NODE* cell, CDB_SGATE_NODE* partner) {
  CDB_SGATE_WYSIWYG* w = cell ? cell->cast_to_wysiwyg() : nullptr;
  if (!w) return;
  // Runs after the result bits have handed their loads to the new operators. What still has a load
  // here is an output no multiplier description covered, and it is tied to 0.
  for (unsigned k = 0; k < w->get_output_count(); ++k) {
    CDB_SGATE_OTERM* o = w->get_output_term(k);
    if (!o || !o->has_fanout()) continue;
    if (o->get_port_type() == DB_OPORT_MAC_CHAIN_OUT && partner && o->first_fanout()->get_my_node() == partner) continue;
    o->set_all_fanouts_constant(false);
  }
}

}  // namespace

// Tells whether the multiplier descriptions capture the whole behaviour of the cell and its
// partner. Pre-adders, coefficients, accumulation and output registers have no counterpart in
// get_mac_multiplier, so a cell using one of them has to be left alone.
bool opt_dsp_mac_features_described(CDB_SGATE_NODE* cell) {
  CUT_MAC_UNIFIED_UTIL util;
  CDB_SGATE_NODE* last = cell;
  if (util.get_mode_size(cell) > 1 && chain_out_cell(cell)) last = chain_out_cell(cell);
  // For a single-cell mode both entries are the same cell and the checks simply run twice.
  for (CDB_SGATE_NODE* c : {cell, last}) {
    if (util.is_preadder_used(c) || util.is_coefficient_used(c) || util.is_chainout_accum_used(c) ||
        util.is_output_port_registered(c, DB_OPORT_DATA_OUT_A))
      return false;
  }
  // The chain adder of the first cell reads a cell outside the pair; the partner's reads the first.
  if (util.is_chainout_adder_used(cell)) return false;
  // The last cell must not feed a further one: that cell would lose its chain input when this one
  // is replaced by operators.
  return chain_out_cell(last) == nullptr;
}

// The modes listed here must stay in step with the cases of get_mac_multiplier. Mode 12 depends on
// one more pin being tied to ground, and the same test is repeated there.
bool opt_dsp_mac_mode_has_multipliers(CDB_SGATE_NODE* cell) {
  CUT_MAC_UNIFIED_UTIL util;
  switch (util.get_basic_mode(cell)) {
    case 0: case 2: case 6: case 7: case 9: case 10: case 11: case 13: return true;
    case 12: return input_is_gnd(cell, DB_IPORT_MAC_3197);
    default: return false;
  }
}

// Describes multiplier i of the cell; callers count i up from 0 until last_mult is set. False
// means there is no such multiplier. An empty result on a true return means the product is only a
// term of a running sum, and the call that fills result names the outputs that carry the finished
// sum. The three vectors must come in empty, and the cell must be the first of its pair.
bool OPT_DSP_WYS_FACTORY_TARNWICKV::get_mac_multiplier(CDB_SGATE_NODE* cell, uint16_t i, ITERMS* port_x,
                                                       bool* port_x_signed, ITERMS* port_y, bool* port_y_signed,
                                                       bool* sub, OTERMS* result, bool* last_mult) {
  if (!(port_x && port_y && result && port_x->empty() && port_y->empty() && result->empty()))
    MSG_INTERNAL_ERROR::report("port_x && port_y && result && port_x->empty() && port_y->empty() && result->empty()",
                               "OPT", __FILE__, __LINE__);
  if (!(port_x_signed && port_y_signed && sub && last_mult))
    MSG_INTERNAL_ERROR::report("port_x_signed && port_y_signed && sub && last_mult", "OPT", __FILE__, __LINE__);
  if (m_mac_util->get_mode_sub_location(cell) != 0)
    MSG_INTERNAL_ERROR::report("m_mac_util->get_mode_sub_location(wys_mac) == 0", "OPT", __FILE__, __LINE__);
  const CDB_MAC_MODE_ENUM mode = m_mac_util->get_basic_mode(cell);
  if (mode > 13) MSG_INTERNAL_ERROR::report("Invalid basic_mode setting on MAC cell", "OPT", __FILE__, __LINE__);
  *sub = false;
  *last_mult = false;
  // Selects between two output layouts: mode 2 has one multiplier with 36 result bits or two with
  // 37 each, and mode 7 has a sum of 37 or 38 bits.
  const bool f48 = m_family != 8 && m_family != 41;
  // Sign flags are read from the same cell as the operand bits, which matters in two-cell modes
  // where the partner has its own parameters.
  auto take = [&](CDB_SGATE_NODE* c, const ITERMS& x, unsigned xs_param, const ITERMS& y, unsigned ys_param) {
    *port_x = x;
    *port_y = y;
    *port_x_signed = flag(c, xs_param);
    *port_y_signed = flag(c, ys_param);
  };
  switch (mode) {
    // Three independent 9x9 products packed side by side. For i = 2 the operands are bits 18 to 26
    // and the product is output bits 36 to 53.
    case 0: {
      if (i > 2) return false;
      take(cell, in_bits(cell, DB_IPORT_DATA_AX, 9 * i, 9 * i + 8), WYS_PARAM_AX_SIGNED,
           in_bits(cell, DB_IPORT_DATA_AY, 9 * i, 9 * i + 8), WYS_PARAM_AY_SIGNED);
      *result = out_bits(cell, DB_OPORT_DATA_OUT_A, 18 * i, 18 * i + 17);
      *last_mult = i == 2;
      return true;
    }
    case 2: {
      if (i == 0) {
        take(cell, in_bits(cell, DB_IPORT_DATA_AX, 0, 17), WYS_PARAM_AX_SIGNED, in_bits(cell, DB_IPORT_DATA_AY, 0, 18),
             WYS_PARAM_AY_SIGNED);
        *result = out_bits(cell, DB_OPORT_DATA_OUT_A, 0, f48 ? 35 : 36);
        *last_mult = f48;
        return true;
      }
      if (i != 1 || f48) return false;
      take(cell, in_bits(cell, DB_IPORT_DATA_BX, 0, 17), WYS_PARAM_BX_SIGNED, in_bits(cell, DB_IPORT_DATA_BY, 0, 18),
           WYS_PARAM_BY_SIGNED);
      *result = out_bits(cell, DB_OPORT_DATA_OUT_B, 0, 36);
      *last_mult = true;
      return true;
    }
    // Sum of four 18x18 products: i = 0 and 1 use the A and B operands of the cell, 2 and 3 those
    // of its chain-out cell. Only i = 3 names the 38 result bits, on the second cell.
    case 6: {
      if (i > 3) return false;
      CDB_SGATE_NODE* c = port_cell(cell, i >= 2);
      const bool even = i % 2 == 0;
      take(c, in_bits(c, even ? DB_IPORT_DATA_AX : DB_IPORT_DATA_BX, 0, 17),
           even ? WYS_PARAM_AX_SIGNED : WYS_PARAM_BX_SIGNED, in_bits(c, even ? DB_IPORT_DATA_AY : DB_IPORT_DATA_BY, 0, 17),
           even ? WYS_PARAM_AY_SIGNED : WYS_PARAM_BY_SIGNED);
      *sub = (i >= 2 && input_is_vcc(c, DB_IPORT_MAC_NEGATE)) != (even && input_is_vcc(c, DB_IPORT_MAC_SUB));
      if (i == 3) *result = out_bits(c, DB_OPORT_DATA_OUT_A, 0, 37);
      *last_mult = i == 3;
      return true;
    }
    case 7: {
      if (i > 1) return false;
      if (i == 0) {
        take(cell, in_bits(cell, DB_IPORT_DATA_AX, 0, 17), WYS_PARAM_AX_SIGNED, in_bits(cell, DB_IPORT_DATA_AY, 0, 18),
             WYS_PARAM_AY_SIGNED);
        *sub = input_is_vcc(cell, DB_IPORT_MAC_SUB);
        return true;
      }
      take(cell, in_bits(cell, DB_IPORT_DATA_BX, 0, 17), WYS_PARAM_BX_SIGNED, in_bits(cell, DB_IPORT_DATA_BY, 0, 18),
           WYS_PARAM_BY_SIGNED);
      *result = out_bits(cell, DB_OPORT_DATA_OUT_A, 0, f48 ? 36 : 37);
      *last_mult = true;
      return true;
    }
    case 9: {
      if (i != 0) return false;
      take(cell, in_bits(cell, DB_IPORT_DATA_AX, 0, 26), WYS_PARAM_AX_SIGNED, in_bits(cell, DB_IPORT_DATA_AY, 0, 26),
           WYS_PARAM_AY_SIGNED);
      *result = out_bits(cell, DB_OPORT_DATA_OUT_A, 0, 53);
      *last_mult = true;
      return true;
    }
    // Two 54-bit products, one per cell, summed into 55 bits on the second cell. Mode 10
    // multiplies 27x27, mode 11 multiplies 36x18. Here the negate pin is read on each cell for its
    // own product.
    case 10:
    case 11: {
      if (i > 1) return false;
      CDB_SGATE_NODE* c = port_cell(cell, i == 1);
      if (mode == 10)
        take(c, in_bits(c, DB_IPORT_DATA_AX, 0, 26), WYS_PARAM_AX_SIGNED, in_bits(c, DB_IPORT_DATA_AY, 0, 26),
             WYS_PARAM_AY_SIGNED);
      else
        take(c, cat(in_bits(c, DB_IPORT_DATA_AX, 0, 17), in_bits(c, DB_IPORT_DATA_BX, 0, 17)), WYS_PARAM_BX_SIGNED,
             in_bits(c, DB_IPORT_DATA_AY, 0, 17), WYS_PARAM_AY_SIGNED);
      *sub = input_is_vcc(c, DB_IPORT_MAC_NEGATE);
      if (i == 1) *result = out_bits(c, DB_OPORT_DATA_OUT_A, 0, 54);
      *last_mult = i == 1;
      return true;
    }
    // One 36x36 product spread over two cells: Y has its low half in this cell and its high half
    // in the partner, so the sign of Y comes from the partner. The 72 result bits are 18 from this
    // cell followed by 54 from the partner.
    case 12: {
      if (i != 0 || !input_is_gnd(cell, DB_IPORT_MAC_3197)) return false;
      CDB_SGATE_NODE* b = chain_out_cell(cell);
      *port_x = cat(in_bits(cell, DB_IPORT_DATA_AX, 0, 17), in_bits(cell, DB_IPORT_DATA_BX, 0, 17));
      *port_y = cat(in_bits(cell, DB_IPORT_DATA_AY, 0, 17), in_bits(b, DB_IPORT_DATA_AY, 0, 17));
      *port_x_signed = flag(cell, WYS_PARAM_BX_SIGNED);
      *port_y_signed = flag(b, WYS_PARAM_AY_SIGNED);
      *result = cat(out_bits(cell, DB_OPORT_DATA_OUT_A, 0, 17), out_bits(b, DB_OPORT_DATA_OUT_A, 0, 53));
      *last_mult = true;
      return true;
    }
    case 13: {
      if (i != 0) return false;
      // BX holds the upper half of the 36-bit operand, so its sign parameter decides for the whole
      // of X.
      take(cell, cat(in_bits(cell, DB_IPORT_DATA_AX, 0, 17), in_bits(cell, DB_IPORT_DATA_BX, 0, 17)),
           WYS_PARAM_BX_SIGNED, in_bits(cell, DB_IPORT_DATA_AY, 0, 17), WYS_PARAM_AY_SIGNED);
      *result = out_bits(cell, DB_OPORT_DATA_OUT_A, 0, 53);
      *last_mult = true;
      return true;
    }
    default: return false;
  }
}

// Adds or subtracts one product to the running sum, then moves the loads of the result bits onto
// that sum. With an empty result only the sum is updated, ready for the next call.
void opt_dsp_convert_mac_multiplier(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* cell, const ITERMS& x, bool xs,
                                    const ITERMS& y, bool ys, bool sub, const OTERMS& result, OTERMS* sum,
                                    bool* sum_signed) {
  OTERMS product;
  CDB_SGATE_OPERATOR* mult = nullptr;
  if (!x.empty() && !y.empty()) {
    mult = opt_dsp_create_simple_mult(netlist, x, y, xs, ys);
    sutil_create_unique_synthesized_name(mult, cell, "mult");
    CDB_SGATE_OPER_PORT_ENTRY* o = mult->get_port(CDB_OPER_PORT_TYPE_O);
    for (unsigned k = 0; k < o->get_width(); ++k) product.push_back(o->get_oterm(k));
  }
  // One signed operand is enough to make the product signed.
  const bool ps = xs || ys;
  CDB_SGATE_OPERATOR* add = opt_dsp_create_simple_add(netlist, *sum, *sum_signed, product, ps, sub);
  if (add) {
    sutil_create_unique_synthesized_name(add, cell, "add");
    CDB_SGATE_OPER_PORT_ENTRY* o = add->get_port(CDB_OPER_PORT_TYPE_O);
    sum->clear();
    // For a subtraction the value starts at output bit 1 of the adder, so bit 0 is skipped;
    // keeping it would shift the sum up by one place. The sum also becomes signed, since even
    // unsigned operands can give a negative difference.
    for (unsigned k = sub ? 1 : 0; k < o->get_width(); ++k) sum->push_back(o->get_oterm(k));
    *sum_signed = *sum_signed || sub || ps;
  } else if (mult) {
    // No adder is acceptable only for the first, added product, which then becomes the sum itself.
    // A subtracted first product needs an adder to form 0 minus the product.
    if (!(sum->empty() && !sub)) MSG_INTERNAL_ERROR::report("cur_result->empty() && !(*sub)", "OPT", __FILE__, __LINE__);
    *sum = product;
    *sum_signed = ps;
  }
  for (size_t k = 0; k < result.size(); ++k) {
    // With a signed 36-bit sum and 38 result bits, the loads of bits 36 and 37 move to sum bit 35;
    // with an unsigned sum they read 0.
    CDB_SGATE_OTERM* r = result[k];
    if (!r) continue;
    if (k < sum->size() && (*sum)[k]) {
      (*sum)[k]->adopt_fanouts(r);
      if (r->get_instance_name()) r->swap_instance_name((*sum)[k]);
    } else if (r->has_fanout()) {
      // Above the sum the result bits read its extension: its sign, or 0.
      if (*sum_signed && !sum->empty()) sum->back()->adopt_fanouts(r);
      else r->set_all_fanouts_constant(false);
    }
  }
}

// Returns 0 when the cell is left as it was, otherwise the mode size, meaning how many cells the
// operators now stand in for. The cells themselves are not deleted here.
int OPT_DSP_WYS_FACTORY_TARNWICKV::convert_mac_to_operators(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* cell) {
  if (m_mac_util->get_mode_sub_location(cell) != 0)
    MSG_INTERNAL_ERROR::report("m_mac_util->get_mode_sub_location(wys_mac)==0", "OPT", __FILE__, __LINE__);
  // Both checks come before anything is built, because the loop below has no way to undo operators
  // it has already created.
  if (!opt_dsp_mac_mode_has_multipliers(cell) || !opt_dsp_mac_features_described(cell)) return 0;
  CDB_SGATE_NODE* partner = m_mac_util->get_mode_size(cell) > 1 ? chain_out_cell(cell) : nullptr;
  OTERMS sum;
  bool sum_signed = false;
  for (uint16_t i = 0;; ++i) {
    ITERMS x, y;
    OTERMS result;
    bool xs = false, ys = false, sub = false, last = false;
    if (!get_mac_multiplier(cell, i, &x, &xs, &y, &ys, &sub, &result, &last)) {
      // A refusal at i = 0 is still harmless, as nothing has been created. Later, part of the
      // logic already exists, so it is an internal error.
      if (i == 0) return 0;
      MSG_INTERNAL_ERROR::report("MAC is partially converted?!", "OPT", __FILE__, __LINE__);
    }
    opt_dsp_convert_mac_multiplier(netlist, cell, x, xs, y, ys, sub, result, &sum, &sum_signed);
    // A filled result closes the current sum. Modes 0 and 2 thus keep their products separate,
    // while mode 6 accumulates until i = 3.
    if (!result.empty()) {
      sum.clear();
      sum_signed = false;
    }
    if (last) break;
  }
  // The partner has no chain load to keep, so it is passed alone. The cell's own call names the
  // partner to spare the chain between the two.
  drop_remaining_loads(partner, nullptr);
  drop_remaining_loads(cell, partner);
  return static_cast<int>(m_mac_util->get_mode_size(cell));
}
