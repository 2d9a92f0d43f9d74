/*
 * Describes MAC products whose operands come from a pre-adder or a coefficient table, and turns
 * such operands into netlist logic. The describing half fills CDB_MAC_PRODUCT records from a
 * cell's parameters and ports, for a product with an addend (mode 4) and for a group of three
 * chained cells (mode 8). The lowering half reads those records and creates the input terminals of
 * an operator port, with any adder or table logic they need. The records hold pointers to the
 * cells' own terminals, so the cells must outlive them.
 */
#include "cdb_mac_preadd.h"

#include <algorithm>
#include <utility>

#include "cdb_rom_node.h"

namespace {

// A source's number is its position here, and the constants below index the same order, so both
// must change together.
const char* const k_src_texts[CDB_MAC_OP_SRC_COUNT] = {"coef", "direct", "preadder", "unused"};

constexpr unsigned k_src_coef = 0, k_src_preadder = 2;

// Collects bits from 0 upwards and stops at the first one missing, so the list's length is the
// port's real width, capped at `count`.
std::vector<const CDB_SGATE_ITERM*> port_bits(const CDB_SGATE_WYSIWYG* cell, unsigned type, unsigned count = 64) {
  std::vector<const CDB_SGATE_ITERM*> bits;
  for (unsigned i = 0; i < count; ++i) {
    const CDB_SGATE_ITERM* t = cell->get_iterm_by_type(type, i);
    if (!t) break;
    bits.push_back(t);
  }
  return bits;
}

std::vector<CDB_SGATE_OTERM*> result_bits(const CDB_SGATE_WYSIWYG* cell, unsigned count) {
  std::vector<CDB_SGATE_OTERM*> bits;
  for (unsigned i = 0; i < count; ++i) {
    CDB_SGATE_OTERM* t = cell->get_oterm_by_type(DB_OPORT_DATA_OUT_A, i);
    if (!t) break;
    bits.push_back(t);
  }
  return bits;
}

// Copies an input's reading onto another input; absent or unconnected reads 0.
void copy_input(const CDB_SGATE_ITERM* from, CDB_SGATE_ITERM* to) {
  if (!from || !from->is_connected()) {
    to->set_gnd();
  } else if (from->get_source()) {
    from->get_source()->insert_fanout(to);
    to->set_inverted(from->is_inverted());
  } else {
    to->set_constant(from->is_vcc());
  }
}

// Bit i of the bits extended by their signedness (null when it reads 0).
const CDB_SGATE_ITERM* ext_bit(const std::vector<const CDB_SGATE_ITERM*>& bits, unsigned i, bool is_signed) {
  if (i < bits.size()) return bits[i];
  return is_signed && !bits.empty() ? bits.back() : nullptr;
}

CDB_SGATE_OPERATOR* new_op(CDB_SGATE_NETLIST* nl, unsigned kind, const char* name) {
  auto* op = new CDB_SGATE_OPERATOR(name, kind);
  nl->add_node(op, true);
  return op;
}

}  // namespace

const char* cdb_mac_op_src_text(unsigned source) { return source < CDB_MAC_OP_SRC_COUNT ? k_src_texts[source] : ""; }

// An unknown text gives CDB_MAC_OP_SRC_COUNT, which matches no source, so callers can compare the
// result without a separate error test.
unsigned cdb_mac_op_src_of_text(const std::string& text) {
  for (unsigned s = 0; s < CDB_MAC_OP_SRC_COUNT; ++s)
    if (text == k_src_texts[s]) return s;
  return CDB_MAC_OP_SRC_COUNT;
}

// The source parameters are found by offset from the AX one, so they must be numbered in the same
// order as the data ports from AX to BY.
unsigned cdb_mac_port_source(const CDB_SGATE_WYSIWYG_GENERIC* cell, unsigned port) {
  if (!cell || port < DB_IPORT_DATA_AX || port > DB_IPORT_DATA_BY) return CDB_MAC_OP_SRC_COUNT;
  return cdb_mac_op_src_of_text(cell->get_param_string(WYS_PARAM_AX_SOURCE + (port - DB_IPORT_DATA_AX)));
}

// Rewrites the operands of a product whose plain port bits and signedness are already filled in.
// It must run after those are set, because the squaring case copies Y's signedness to X. A port
// other than AX or BX leaves the product untouched.
void cdb_mac_apply_operand_sources(const CDB_SGATE_WYSIWYG_GENERIC* cell, unsigned x_port, CDB_MAC_PRODUCT* p) {
  if (x_port != DB_IPORT_DATA_AX && x_port != DB_IPORT_DATA_BX) return;
  const bool side_a = x_port == DB_IPORT_DATA_AX;
  const unsigned y_port = side_a ? DB_IPORT_DATA_AY : DB_IPORT_DATA_BY;
  const unsigned z_port = side_a ? DB_IPORT_DATA_AZ : DB_IPORT_DATA_BZ;
  const bool f48 = cell->get_wysiwyg_type() == CDB_WYS_MAC_FAMILY_48;
  const unsigned x_src = cdb_mac_port_source(cell, x_port);
  const bool y_pre = cdb_mac_port_source(cell, y_port) == k_src_preadder;
  if (y_pre) {
    // On family 48 the pre-adder combines the X and Y ports; on the others it combines Y and Z.
    p->m_y = port_bits(cell, f48 ? x_port : y_port);
    p->m_y_form.m_kind = CDB_MAC_OPERAND_FORM::PREADDER;
    p->m_y_form.m_second = port_bits(cell, f48 ? y_port : z_port);
    p->m_y_form.m_subtract = cell->get_param_bool(side_a ? WYS_PARAM_AY_PREADD_SUB : WYS_PARAM_BY_PREADD_SUB);
  }
  if (x_src == k_src_coef) {
    // A coefficient operand has no port bits. The three select inputs pick one of eight values,
    // and the first select is bit 0 of the index, as long as the table builder takes its inputs
    // lowest first.
    p->m_x.clear();
    p->m_x_form = CDB_MAC_OPERAND_FORM();
    p->m_x_form.m_kind = CDB_MAC_OPERAND_FORM::COEFFICIENT;
    const unsigned first = side_a ? WYS_PARAM_AX_COEF_0 : WYS_PARAM_BX_COEF_0;
    for (unsigned i = 0; i < 8; ++i) p->m_x_form.m_coef[i] = cell->get_param_int(first + i);
    for (unsigned k = 0; k < 3; ++k)
      p->m_x_form.m_select.push_back(cell->get_iterm_by_type(side_a ? DB_IPORT_COEF_SEL_A : DB_IPORT_COEF_SEL_B, k));
  } else if (x_src == k_src_preadder && y_pre) {
    // Both operands read the same pre-adder, so the product is a square: with inputs 3 and 4 it is
    // 7 * 7 = 49. This relies on Y having been rewritten above.
    p->m_x = p->m_y;
    p->m_x_form = p->m_y_form;
    p->m_x_signed = p->m_y_signed;
  } else if (y_pre && f48) {
    // The family 48 pre-adder has taken the X port, so the multiplier's X comes from AZ. Side B
    // gets an empty X.
    p->m_x = side_a ? port_bits(cell, DB_IPORT_DATA_AZ) : std::vector<const CDB_SGATE_ITERM*>();
  }
}

// Lists the cells that the chain output leads to. Outside mode 8 that is at most one cell; in mode
// 8 it is the cells at locations 1 and 2.
std::vector<const CDB_SGATE_WYSIWYG_GENERIC*> cdb_mac_group_partners(const CDB_SGATE_WYSIWYG_GENERIC* cell) {
  std::vector<const CDB_SGATE_WYSIWYG_GENERIC*> out;
  if (!cell) return out;
  const CDB_MAC_MODE_ENUM mode = cdb_mac_mode_of_text(cell->get_param_string(WYS_PARAM_BASIC_MODE));
  if (mode != 8) {
    if (const CDB_SGATE_WYSIWYG_GENERIC* b = cdb_mac_chain_out_cell(cell)) out.push_back(b);
    return out;
  }
  // Bit 0 stands for the whole chain bus; the other bits are not looked at.
  const CDB_SGATE_OTERM* o = cell->get_oterm_by_type(DB_OPORT_MAC_CHAIN_OUT, 0);
  // Searching by location first fixes the order as 1, then 2, whatever order the fanouts are in. A
  // missing location shortens the list, which the mode 8 description then rejects.
  for (unsigned loc = 1; loc <= 2; ++loc)
    for (const CDB_SGATE_ITERM* f = o ? o->first_fanout() : nullptr; f; f = f->next_fanout()) {
      const CDB_SGATE_WYSIWYG_GENERIC* c = cdb_cast_to_mac(f->get_my_node());
      if (c && c != cell && cdb_mac_mode_of_text(c->get_param_string(WYS_PARAM_BASIC_MODE)) == 8 &&
          c->get_param_int(WYS_PARAM_SUB_LOCATION) == loc) {
        out.push_back(c);
        break;
      }
    }
  return out;
}

// The list is emptied first, so a false return leaves no products behind. `error` may be null.
bool cdb_mac_describe_addend_modes(const CDB_SGATE_WYSIWYG_GENERIC* cell, CDB_MAC_MODE_ENUM mode,
                                   std::vector<CDB_MAC_PRODUCT>* products, std::string* error) {
  auto product = [](const CDB_SGATE_WYSIWYG_GENERIC* c, unsigned xw, unsigned yw) {
    CDB_MAC_PRODUCT p;
    p.m_x = port_bits(c, DB_IPORT_DATA_AX, xw);
    p.m_y = port_bits(c, DB_IPORT_DATA_AY, yw);
    p.m_x_signed = c->get_param_bool(WYS_PARAM_AX_SIGNED);
    p.m_y_signed = c->get_param_bool(WYS_PARAM_AY_SIGNED);
    cdb_mac_apply_operand_sources(c, DB_IPORT_DATA_AX, &p);
    return p;
  };
  products->clear();
  if (mode == 4) {
    CDB_MAC_PRODUCT p = product(cell, 18, 19);
    p.m_sub.push_back(cell->get_iterm_by_type(DB_IPORT_MAC_SUB, 0));
    p.m_addend = port_bits(cell, DB_IPORT_DATA_BY, 18);
    // BY is padded to 18 entries so that BX always starts at bit 18. With a 10-bit BY, entries 10
    // to 17 are null and read 0, and bit 0 of BX still weighs 2^18.
    p.m_addend.resize(18, nullptr);
    const std::vector<const CDB_SGATE_ITERM*> high = port_bits(cell, DB_IPORT_DATA_BX);
    p.m_addend.insert(p.m_addend.end(), high.begin(), high.end());
    // Without BX bits the top entry belongs to BY or is padding, so it must not be repeated as a
    // sign.
    p.m_addend_signed = !high.empty() && cell->get_param_bool(WYS_PARAM_BX_SIGNED);
    p.m_result = result_bits(cell, 64);
    products->push_back(p);
    return true;
  }
  if (mode != 8) {
    if (error) *error = "basic mode \"" + std::string(cdb_mac_mode_text(mode)) + "\" has no function";
    return false;
  }
  const std::vector<const CDB_SGATE_WYSIWYG_GENERIC*> partners = cdb_mac_group_partners(cell);
  if (partners.size() != 2) {
    if (error) *error = "the cell's chain output drives no second and third cell of its mode";
    return false;
  }
  // The list becomes P0; P0, P1; P0, P2. The repeated P0 has no result bits, which marks it as
  // part of the sum that ends at the next product with some. Each partner's result is therefore P0
  // plus or minus its own product, as its own negate input decides.
  CDB_MAC_PRODUCT first = product(cell, 27, 27);
  first.m_result = result_bits(cell, 64);
  products->push_back(first);
  for (const CDB_SGATE_WYSIWYG_GENERIC* c : partners) {
    CDB_MAC_PRODUCT again = product(cell, 27, 27);
    products->push_back(again);
    CDB_MAC_PRODUCT own = product(c, 27, 27);
    own.m_sub.push_back(c->get_iterm_by_type(DB_IPORT_MAC_NEGATE, 0));
    own.m_result = result_bits(c, 64);
    products->push_back(own);
  }
  return true;
}

// An empty bit list doesn't mean that the operand is absent: a coefficient never has bits, and a
// pre-adder works with either input alone.
bool cdb_mac_operand_present(const CDB_MAC_PRODUCT& p, bool x_side) {
  const CDB_MAC_OPERAND_FORM& f = x_side ? p.m_x_form : p.m_y_form;
  const auto& bits = x_side ? p.m_x : p.m_y;
  switch (f.m_kind) {
    case CDB_MAC_OPERAND_FORM::COEFFICIENT: return true;
    case CDB_MAC_OPERAND_FORM::PREADDER: return !bits.empty() || !f.m_second.empty();
    default: return !bits.empty();
  }
}

// Creates exactly `width` inputs on the port. Plain bits are connected directly; the other forms
// first build their logic and then connect its outputs.
void cdb_mac_lower_operand(CDB_SGATE_NETLIST* nl, const CDB_MAC_PRODUCT& p, bool x_side, unsigned width,
                           CDB_SGATE_OPER_PORT_ENTRY* port) {
  const CDB_MAC_OPERAND_FORM& f = x_side ? p.m_x_form : p.m_y_form;
  const auto& bits = x_side ? p.m_x : p.m_y;
  const bool is_signed = x_side ? p.m_x_signed : p.m_y_signed;
  if (f.m_kind == CDB_MAC_OPERAND_FORM::BITS) {
    for (unsigned i = 0; i < width; ++i) copy_input(ext_bit(bits, i, is_signed), port->create_iterm(i));
    return;
  }
  // The operand's bits (an output, or a constant when null); those above read as its top bit.
  std::vector<std::pair<CDB_SGATE_OTERM*, bool>> value;
  bool value_signed = is_signed;
  if (f.m_kind == CDB_MAC_OPERAND_FORM::PREADDER) {
    // Operands extended by their sign, one bit wider than the wider: the sum or difference is
    // exact as a signed value.
    const unsigned w = unsigned(std::max(bits.size(), f.m_second.size())) + 1;
    CDB_SGATE_OPERATOR* a = new_op(nl, CDB_OPER_ADDSUB, "mac_preadd");
    for (unsigned i = 0; i < w; ++i) {
      copy_input(ext_bit(bits, i, true), a->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i));
      copy_input(ext_bit(f.m_second, i, true), a->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i));
      value.emplace_back(a->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i), false);
    }
    // The control adds when 1.
    a->get_port(CDB_OPER_PORT_TYPE_ADDSUB)->create_iterm(0)->set_constant(!f.m_subtract);
  } else {
    // The coefficients are values already: every bit up to 64 from the table.
    value_signed = true;
    for (unsigned j = 0; j < width && j < 64; ++j) {
      std::vector<bool> table(8);
      // Table j holds bit j of each of the eight coefficients, indexed by the select value. The
      // unsigned cast gives negative values their two's complement bits: -3 ends in 101, so it
      // puts 1, 0, 1 into tables 0, 1 and 2.
      for (unsigned i = 0; i < 8; ++i) table[i] = (static_cast<uint64_t>(f.m_coef[i]) >> j) & 1;
      bool constant = false;
      CDB_SGATE_OTERM* o = cdb_build_table_output(nl, f.m_select, table, &constant);
      value.emplace_back(o, constant);
    }
  }
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_ITERM* t = port->create_iterm(i);
    // Above the built bits, a signed value repeats its top bit and an unsigned one reads 0. For
    // coefficients this only matters when width exceeds 64.
    const std::pair<CDB_SGATE_OTERM*, bool>* v = i < value.size()                    ? &value[i]
                                                 : value_signed && !value.empty() ? &value.back()
                                                                                  : nullptr;
    if (v && v->first) v->first->insert_fanout(t);
    else t->set_constant(v && v->second);
  }
}

// Adds 0 to the addend so that each bit, even a constant or inverted one, is available as a plain
// output terminal. The result is empty if the product has no addend; otherwise it has `width`
// bits, extended by the addend's signedness.
std::vector<CDB_SGATE_OTERM*> cdb_mac_lower_addend(CDB_SGATE_NETLIST* nl, const CDB_MAC_PRODUCT& p, unsigned width) {
  std::vector<CDB_SGATE_OTERM*> out;
  if (p.m_addend.empty()) return out;
  CDB_SGATE_OPERATOR* a = new_op(nl, CDB_OPER_ADDITION, "mac_addend");
  for (unsigned i = 0; i < width; ++i) {
    copy_input(ext_bit(p.m_addend, i, p.m_addend_signed), a->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i));
    a->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i)->set_gnd();
    out.push_back(a->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i));
  }
  return out;
}
