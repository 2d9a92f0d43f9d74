// Builders of the DSP WYSIWYG flow: MAC cells with their ports and parameters, the chain between
// two cells, and plain multipliers, adders and register stages.
#include <cstdio>
#include <string>

#include "msg_internal_error.h"
#include "opt_dsp_wys_factory.h"
#include "sutil_dff.h"
#include "sutil_dsp.h"
#include "sutil_netlist.h"

namespace {

// Builds the cells that the rest of the flow edits: a MAC cell is created, added to the netlist,
// given its fixed terminals, and then given one data terminal per operand bit, with the bit counts
// recorded as width parameters. The terminal getters and the chain connector work on such finished
// cells and stop at the first index that has no terminal. Plain multipliers, adders and register
// stages are built bit by bit from existing drivers. A source bit that is missing or unconnected
// becomes a constant 0 where this helper is used.
void copy_fanin_or_gnd(const CDB_SGATE_ITERM* from, CDB_SGATE_ITERM* to) {
  if (from && from->is_connected()) sutil_copy_fanin(from, to);
  else to->set_gnd();
}

}  // namespace

// Bit ranges are inclusive, and ax starts at bit 0. The bx/by pair is optional, but bx without by
// trips the assertion. The fixed terminals must exist before the controls are set, because those
// are looked up and not created.
CDB_SGATE_WYSIWYG_GENERIC* opt_dsp_create_mac_cell(
    OPT_DSP_WYS_FACTORY* factory, CDB_SGATE_NETLIST* netlist, CDB_SGATE_OPER_PORT_ENTRY* ax, int ax_high,
    bool ax_signed, CDB_SGATE_OPER_PORT_ENTRY* ay, int ay_low, int ay_high, bool ay_signed,
    CDB_SGATE_OPER_PORT_ENTRY* bx, int bx_low, int bx_high, bool bx_signed, CDB_SGATE_OPER_PORT_ENTRY* by,
    int by_low, int by_high, bool by_signed, CDB_MAC_MODE_ENUM mode, unsigned sub_location,
    const CDB_SGATE_ITERM* sub_ctl, bool sub_const, const CDB_SGATE_ITERM* negate_ctl, bool negate_const) {
  unsigned type = 0;
  switch (factory->m_family) {
    case 8: type = CDB_WYS_MAC_FAMILY_8; break;
    case 41: type = CDB_WYS_MAC_FAMILY_41; break;
    case 48: type = CDB_WYS_MAC_FAMILY_48; break;
    default: MSG_INTERNAL_ERROR::report("Not support family detected in OPT_DSP_WYS flow", "OPT", __FILE__, __LINE__);
  }
  CDB_SGATE_WYSIWYG* w = CDB_SGATE_WYSIWYG_FACTORY::create_wysiwyg(0, type, nullptr, new FIO_PATH());
  CDB_SGATE_WYSIWYG_GENERIC* cell = cdb_cast_to_wysiwyg_generic(w);
  OPT_ASSERT(cell);
  netlist->add_node(cell, true);
  opt_dsp_setup_mac_ports(cell);
  OPT_ASSERT(ax && ay);
  const unsigned nax = opt_dsp_add_port_bits(ax, 0, ax_high, cell, DB_IPORT_DATA_AX);
  const unsigned nay = opt_dsp_add_port_bits(ay, ay_low, ay_high, cell, DB_IPORT_DATA_AY);
  cell->set_param_int(WYS_PARAM_AX_WIDTH, nax);
  cell->set_param_int(WYS_PARAM_AY_WIDTH, nay);
  if (ax_signed) cell->set_param_bool(WYS_PARAM_AX_SIGNED, true);
  if (ay_signed) cell->set_param_bool(WYS_PARAM_AY_SIGNED, true);
  if (bx) {
    OPT_ASSERT(by);
    const unsigned nbx = opt_dsp_add_port_bits(bx, bx_low, bx_high, cell, DB_IPORT_DATA_BX);
    const unsigned nby = opt_dsp_add_port_bits(by, by_low, by_high, cell, DB_IPORT_DATA_BY);
    cell->set_param_int(WYS_PARAM_BX_WIDTH, nbx);
    cell->set_param_int(WYS_PARAM_BY_WIDTH, nby);
    if (bx_signed) cell->set_param_bool(WYS_PARAM_BX_SIGNED, true);
    if (by_signed) cell->set_param_bool(WYS_PARAM_BY_SIGNED, true);
  }
  cell->set_param_string(WYS_PARAM_BASIC_MODE, astr_get_user_string(mode));
  cell->set_param_int(WYS_PARAM_SUB_LOCATION, sub_location);
  auto control = [&](unsigned port, const CDB_SGATE_ITERM* ctl, bool constant) {
    CDB_SGATE_ITERM* t = cell->get_iterm_by_type(port, 0);
    OPT_ASSERT(t);
    // A control signal arrives with the opposite sense, so it is inverted. For a constant the
    // inverse is written outright: a control tied to 1 gives 0, and one tied to 0 or left open
    // gives 1.
    if (ctl) {
      copy_fanin_or_gnd(ctl, t);
      t->toggle_inverted();
      if (!t->get_source()) t->set_constant(!ctl->is_vcc());
    } else {
      t->set_constant(constant);
    }
  };
  control(DB_IPORT_MAC_SUB, sub_ctl, sub_const);
  control(DB_IPORT_MAC_NEGATE, negate_ctl, negate_const);
  cell->set_param_int(WYS_PARAM_5742, 64);
  cell->set_param_int(WYS_PARAM_5743, 0);
  return cell;
}

// Variable-width ports are passed over, since opt_dsp_add_port_bits later creates as many
// terminals as the operand has bits.
void opt_dsp_setup_mac_ports(CDB_SGATE_WYSIWYG_GENERIC* cell) {
  const WYS_PORT_MAP* map = WYS_INFO::get_port_map(cell->get_wysiwyg_type(), 1);
  OPT_ASSERT(map);
  for (unsigned i = 0; i < map->get_maximum_input(); ++i) {
    const unsigned type = map->entry(i);
    if ((type >= 49 && type <= 52) || cell->is_variable_input_port(type)) continue;
    const unsigned number = map->get_input_port_number(type);
    OPT_ASSERT(number != CDB_ILLEGAL_PORT);
    auto* t = new CDB_SGATE_ITERM(cell);
    t->set_port_type(type);
    cell->set_input_term(t, number);
  }
  // One running index crosses all output ports, so terminals are typed in map order: two ports of
  // 64 bits would take outputs 0 to 63 and 64 to 127.
  unsigned next = 0;
  for (unsigned i = 0; i < map->get_max_add_output(); ++i) {
    const unsigned type = map->entry(map->get_maximum_input() + i);
    const unsigned width = map->get_output_port_width(type);
    for (unsigned k = 0; k < width && next < cell->get_output_count(); ++k)
      cell->get_output_term(next++)->set_port_type(type);
  }
  // These terminals start unconnected. opt_dsp_register_mac_output expects clock 0, enable 0 and
  // clear 1 to be there when it gives the cell an output register.
  for (unsigned k = 0; k < 3; ++k) cell->create_input_term(DB_IPORT_MAC_CLK);
  for (unsigned k = 0; k < 3; ++k) cell->create_input_term(DB_IPORT_MAC_ENA);
  for (unsigned k = 0; k < 2; ++k) cell->create_input_term(DB_IPORT_MAC_CLR);
}

// Returns high - low + 1, or 0 for an empty range. A position beyond the port or without a driver
// still gets a terminal and is counted, so the width parameter matches the terminals: bits 18 to
// 35 give 18.
unsigned opt_dsp_add_port_bits(CDB_SGATE_OPER_PORT_ENTRY* port, int low, int high, CDB_SGATE_WYSIWYG_GENERIC* cell,
                               unsigned port_type) {
  unsigned added = 0;
  for (int i = low; i <= high; ++i) {
    CDB_SGATE_ITERM* t = cell->create_input_term(port_type);
    const CDB_SGATE_ITERM* from = port && unsigned(i) < port->get_width() ? port->get_iterm(unsigned(i)) : nullptr;
    if (from && from->is_connected()) sutil_copy_fanin(from, t);
    ++added;
  }
  return added;
}

// Appends to the list without clearing it. The last index may exceed the port width, and a null or
// non-WYSIWYG node adds nothing.
void opt_dsp_get_iterms_by_type(CDB_SGATE_NODE* cell, unsigned port_type, unsigned first, unsigned last,
                                std::vector<CDB_SGATE_ITERM*>* out) {
  CDB_SGATE_WYSIWYG* w = cell ? cell->cast_to_wysiwyg() : nullptr;
  for (unsigned i = first; w && i <= last; ++i) {
    CDB_SGATE_ITERM* t = w->get_iterm_by_type(port_type, i);
    if (!t) break;
    out->push_back(t);
  }
}

void opt_dsp_get_oterms_by_type(CDB_SGATE_NODE* cell, unsigned port_type, unsigned first, unsigned last,
                                std::vector<CDB_SGATE_OTERM*>* out) {
  CDB_SGATE_WYSIWYG* w = cell ? cell->cast_to_wysiwyg() : nullptr;
  for (unsigned i = first; w && i <= last; ++i) {
    CDB_SGATE_OTERM* t = w->get_oterm_by_type(port_type, i);
    if (!t) break;
    out->push_back(t);
  }
}

// Pairs chain bits by index, creating the lower cell's inputs on demand. The upper cell's chain
// output width decides how many are joined.
void opt_dsp_connect_chain(CDB_SGATE_NODE* upper, CDB_SGATE_NODE* lower) {
  CDB_SGATE_WYSIWYG* u = upper->cast_to_wysiwyg();
  CDB_SGATE_WYSIWYG* l = lower->cast_to_wysiwyg();
  OPT_ASSERT(u && l);
  for (unsigned i = 0;; ++i) {
    CDB_SGATE_OTERM* o = u->get_oterm_by_type(DB_OPORT_MAC_CHAIN_OUT, i);
    if (!o) break;
    o->insert_fanout(l->fetch_create_iterm(DB_IPORT_MAC_CHAIN_IN, i));
  }
}

// The operator has one sign setting for both operands, so with mixed signs the unsigned one gets a
// 0 on top: 1111 stays 15 as 01111 instead of reading as -1.
CDB_SGATE_OPERATOR* opt_dsp_create_simple_mult(CDB_SGATE_NETLIST* netlist, const std::vector<CDB_SGATE_ITERM*>& x,
                                               const std::vector<CDB_SGATE_ITERM*>& y, bool xs, bool ys) {
  OPT_ASSERT(x.size() > 0 && y.size() > 0);
  auto* op = new CDB_SGATE_OPERATOR("simple_mult", CDB_OPER_MULTIPLY);
  netlist->add_node(op, true);
  op->set_signed(xs || ys);
  op->m_dedicated_hardware = 1;
  auto fill = [&](unsigned type, const std::vector<CDB_SGATE_ITERM*>& bits, bool extra_gnd) {
    CDB_SGATE_OPER_PORT_ENTRY* p = op->get_port(type);
    unsigned i = 0;
    for (const CDB_SGATE_ITERM* t : bits) copy_fanin_or_gnd(t, p->create_iterm(i++));
    if (extra_gnd) p->create_iterm(i)->set_gnd();
  };
  fill(CDB_OPER_PORT_TYPE_A, x, !xs && ys);
  fill(CDB_OPER_PORT_TYPE_B, y, xs && !ys);
  CDB_SGATE_OPER_PORT_ENTRY* o = op->get_port(CDB_OPER_PORT_TYPE_O);
  // The added 0 does not widen the product, which fits the sum of the original widths: 15 times -8
  // is -120, within 8 signed bits.
  for (unsigned i = 0; i < x.size() + y.size(); ++i) o->create_oterm(i);
  return op;
}

// Returns null for an empty b, or for an empty a unless subtracting, where the result is 0 - b.
CDB_SGATE_OPERATOR* opt_dsp_create_simple_add(CDB_SGATE_NETLIST* netlist, const std::vector<CDB_SGATE_OTERM*>& a,
                                              bool as, const std::vector<CDB_SGATE_OTERM*>& b, bool bs, bool sub) {
  if (b.empty() || (a.empty() && !sub)) return nullptr;
  auto* op = new CDB_SGATE_OPERATOR("simple_add", CDB_OPER_ADDITION);
  netlist->add_node(op, true);
  const bool any = as || bs || sub;
  const size_t wa = a.size() + (any && !as ? 1 : 0);
  const size_t wb = b.size() + (any && !bs ? 1 : 0);
  // One position is for the carry, and a subtraction takes one more at the bottom. Two unsigned
  // 4-bit operands need 5 positions to add; subtracting them needs 7, as both also get a sign
  // position.
  const size_t positions = std::max(wa, wb) + 1 + (sub ? 1 : 0);
  CDB_SGATE_OPER_PORT_ENTRY* pa = op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* pb = op->get_port(CDB_OPER_PORT_TYPE_B);
  CDB_SGATE_OPER_PORT_ENTRY* po = op->get_port(CDB_OPER_PORT_TYPE_O);
  for (unsigned i = 0; i < positions; ++i) {
    CDB_SGATE_ITERM* ta = pa->create_iterm(i);
    CDB_SGATE_ITERM* tb = pb->create_iterm(i);
    po->create_oterm(i);
    // Adding 1 + 1 here carries into position 1 and supplies the +1 that completes the negation of
    // the inverted b. For 5 - 3 the upper positions add 000101, 111100 and the carry, giving 2, so
    // the result starts at output bit 1.
    if (sub && i == 0) {
      ta->set_vcc();
      tb->set_vcc();
      continue;
    }
    const size_t k = sub ? i - 1 : i;
    if (k < a.size()) a[k]->insert_fanout(ta);
    else if (as && !a.empty()) a.back()->insert_fanout(ta);
    else ta->set_gnd();
    if (k < b.size()) {
      b[k]->insert_fanout(tb);
      tb->set_inverted(sub);
    } else if (bs) {
      b.back()->insert_fanout(tb);
      tb->set_inverted(sub);
    } else {
      // An unsigned b is extended with 0, which becomes 1 when b is inverted for a subtraction.
      tb->set_constant(sub);
    }
  }
  return op;
}

// Needs a clock and a latency of at least 1. On return out holds the outputs of the last stage, in
// the bit order of the sources.
void opt_dsp_add_pipeline_registers(CDB_SGATE_NETLIST* netlist, const OPT_SECONDARY_SIGNALS* signals, uint32_t latency,
                                    const std::vector<CDB_SGATE_OTERM*>* sources,
                                    std::vector<CDB_SGATE_OTERM*>* out) {
  OPT_ASSERT(signals && signals->clock_iterm && latency > 0 && sources && out);
  *out = *sources;
  char suffix[48];
  for (uint32_t s = 0; s < latency; ++s)
    for (size_t j = 0; j < out->size(); ++j) {
      CDB_SGATE_DFF* reg = opt_create_dff(netlist, *signals);
      std::snprintf(suffix, sizeof suffix, "_pl[%u][%u]", unsigned(s), unsigned(j));
      // Names come from the original driver and not from the previous stage, so bit 0 of the
      // second stage ends in _pl[1][0] after that driver.
      const CDB_SGATE_NODE* driver = (*sources)[j]->get_my_node();
      const std::string name = sutil_create_unique_synthesized_name(reg, driver, suffix);
      CDB_SGATE_OTERM* q = sutil_get_dff_oterm(reg);
      q->set_instance_name(name);
      (*out)[j]->insert_fanout(sutil_get_dff_data(reg));
      (*out)[j] = q;
    }
}
