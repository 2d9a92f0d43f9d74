/*
 * Gives MAC cells their numbered parameters and port map, describes what a cell computes as a list
 * of products, and replaces the cells by operators that compute the same sums. cdb_mac_describe
 * turns the mode text, the signedness parameters and the terminals present into CDB_MAC_PRODUCT
 * records, which both the netlist check and MAC_LOWERING read. cdb_lower_mac_cells checks the
 * whole netlist first, then builds operators from the cells at sub-location 0, and destroys the
 * old cells last. The second cell of a two-cell mode is found from the first through its chain
 * output. Cells with a chain function are handed to cdb_mac_lower_chain_function instead.
 */
#include "cdb_mac.h"

#include <algorithm>
#include <unordered_set>

#include "cdb_component.h"
#include "cdb_mac_preadd.h"
#include "msg_internal_error.h"

namespace {

// Indexed by mode number, and compared as exact text by cdb_mac_mode_of_text. Moving an entry
// changes the mode that a cell's stored basic-mode text selects.
const char* const k_mode_texts[CDB_MAC_MODE_COUNT] = {
    "three_9x9",       "mode_1",          "one_18x18",         "mode_3",
    "mode_4",          "mode_5",          "sum_of_four_18x18", "sum_of_two_18x18",
    "mode_8",          "one_27x27",       "sum_of_two_27x27",  "sum_of_two_36x18",
    "one_36x36",       "one_36x18",       "mode_14",           "mode_15",
};

constexpr unsigned k_result_width = 64;
// 37 bits hold the full product of an 18-bit and a 19-bit operand, which is what mode 2 taps on
// the second result port.
constexpr unsigned k_result_b_width = 37;
constexpr unsigned k_chain_width = 64;

// Built once and shared: WYS_INFO::get_port_map hands out its address, so the map has to live as
// long as the process.
const WYS_PORT_MAP& mac_port_map() {
  static const WYS_PORT_MAP map = [] {
    WYS_PORT_MAP m;
    // Inputs come first and outputs follow, so the two counts below must match the split of this
    // list: entry(10) is the first output port. A port added here also needs its case in
    // get_input_port_number, get_output_port_width or is_variable_input_port.
    m.m_entries = {DB_IPORT_MAC_SUB,    DB_IPORT_MAC_NEGATE, DB_IPORT_MAC_3197,   DB_IPORT_DATA_AX,
                   DB_IPORT_DATA_AY,    DB_IPORT_DATA_BX,    DB_IPORT_DATA_BY,    DB_IPORT_MAC_CHAIN_IN,
                   DB_IPORT_MAC_ACCUMULATE, DB_IPORT_MAC_PRELOAD,
                   DB_OPORT_DATA_OUT_A, DB_OPORT_MAC_CHAIN_OUT, DB_OPORT_DATA_OUT_B};
    m.m_inputs = 10;
    m.m_outputs = 3;
    return m;
  }();
  return map;
}

bool is_family_48(const CDB_SGATE_WYSIWYG* cell) { return cell->get_wysiwyg_type() == CDB_WYS_MAC_FAMILY_48; }

// Reads bits lo to hi inclusive, with the position in the list as the bit's weight. It stops at
// the first absent terminal, so a 12-bit port asked for 0 to 17 gives 12 bits, and a gap in the
// indices hides the bits above it.
std::vector<const CDB_SGATE_ITERM*> in_bits(const CDB_SGATE_WYSIWYG* cell, unsigned type, unsigned lo, unsigned hi) {
  std::vector<const CDB_SGATE_ITERM*> bits;
  for (unsigned i = lo; i <= hi; ++i) {
    const CDB_SGATE_ITERM* t = cell->get_iterm_by_type(type, i);
    if (!t) break;
    bits.push_back(t);
  }
  return bits;
}

// The output counterpart of in_bits, with the same stop at the first gap. The length of the list
// matters beyond the tap itself: MAC_LOWERING takes the width of its arithmetic from it.
std::vector<CDB_SGATE_OTERM*> out_bits(const CDB_SGATE_WYSIWYG* cell, unsigned type, unsigned lo, unsigned hi) {
  std::vector<CDB_SGATE_OTERM*> bits;
  for (unsigned i = lo; i <= hi; ++i) {
    CDB_SGATE_OTERM* t = cell->get_oterm_by_type(type, i);
    if (!t) break;
    bits.push_back(t);
  }
  return bits;
}

template <class T>
void append(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// Whether an input reads 1 as a constant (tied, no driver).
const CDB_SGATE_ITERM* ctl(const CDB_SGATE_WYSIWYG* cell, unsigned type) { return cell->get_iterm_by_type(type, 0); }

// The value of an input copied onto another input, inverted when asked; an input that is absent or
// not connected reads 0.
void copy_input(const CDB_SGATE_ITERM* from, CDB_SGATE_ITERM* to, bool invert = false) {
  if (!from || !from->is_connected()) {
    // The missing input stands for 0, so the copy is the constant 0, or 1 when inverted.
    to->set_constant(invert);
    return;
  }
  if (from->get_source()) {
    from->get_source()->insert_fanout(to);
    // Two inversions cancel: an inverted source terminal copied with invert set reads the driver
    // directly.
    to->set_inverted(from->is_inverted() != invert);
    return;
  }
  to->set_constant(from->is_vcc() != invert);
}

}  // namespace

bool cdb_is_mac_type(unsigned t) {
  return t == CDB_WYS_MAC_FAMILY_48 || t == CDB_WYS_MAC_FAMILY_8 || t == CDB_WYS_MAC_FAMILY_41;
}

const char* cdb_mac_mode_text(CDB_MAC_MODE_ENUM mode) { return mode < CDB_MAC_MODE_COUNT ? k_mode_texts[mode] : ""; }

// A linear search for an exact match. An unset mode parameter reads as "", which matches no entry
// and gives CDB_MAC_MODE_COUNT, so callers must test the result before using it as a mode.
CDB_MAC_MODE_ENUM cdb_mac_mode_of_text(const std::string& text) {
  for (unsigned m = 0; m < CDB_MAC_MODE_COUNT; ++m)
    if (text == k_mode_texts[m]) return m;
  return CDB_MAC_MODE_COUNT;
}

const char* cdb_mac_clock_text(CDB_MAC_CLK_ENUM clock) {
  static const char* const texts[CDB_MAC_CLK_COUNT] = {"none", "0", "1", "2"};
  return clock < CDB_MAC_CLK_COUNT ? texts[clock] : "";
}

unsigned cdb_mac_mode_size(CDB_MAC_MODE_ENUM mode) {
  return mode == 6 || mode == 10 || mode == 11 || mode == 12 ? 2 : 1;
}

// ---------------------------------------------------------------------------------------------
// The generic cell
// ---------------------------------------------------------------------------------------------

CDB_SGATE_WYSIWYG_GENERIC::CDB_SGATE_WYSIWYG_GENERIC(const char* name, unsigned wysiwyg_type)
    : CDB_SGATE_WYSIWYG(name, wysiwyg_type) {}

// Finds the parameter or appends a zero INT entry, which keeps one entry per number and the order
// of first setting. The reference points into m_params and is valid only until the next append, so
// setters use it at once.
CDB_WYS_PARAM& CDB_SGATE_WYSIWYG_GENERIC::slot(unsigned param) {
  for (CDB_WYS_PARAM& p : m_params)
    if (p.m_number == param) return p;
  m_params.push_back(CDB_WYS_PARAM{param, CDB_WYS_PARAM::INT, 0, ""});
  return m_params.back();
}

// The setters write the kind, the number and the text together, so a parameter set again with
// another kind keeps nothing of its former value.
void CDB_SGATE_WYSIWYG_GENERIC::set_param_int(unsigned param, int64_t value) {
  CDB_WYS_PARAM& p = slot(param);
  p.m_kind = CDB_WYS_PARAM::INT;
  p.m_int = value;
  p.m_text.clear();
}

void CDB_SGATE_WYSIWYG_GENERIC::set_param_bool(unsigned param, bool value) {
  CDB_WYS_PARAM& p = slot(param);
  p.m_kind = CDB_WYS_PARAM::BOOL;
  p.m_int = value ? 1 : 0;
  p.m_text.clear();
}

void CDB_SGATE_WYSIWYG_GENERIC::set_param_string(unsigned param, const std::string& value) {
  CDB_WYS_PARAM& p = slot(param);
  p.m_kind = CDB_WYS_PARAM::STRING;
  p.m_int = 0;
  p.m_text = value;
}

const CDB_WYS_PARAM* CDB_SGATE_WYSIWYG_GENERIC::find_param(unsigned param) const {
  for (const CDB_WYS_PARAM& p : m_params)
    if (p.m_number == param) return &p;
  return nullptr;
}

// BOOL and INT share m_int, so a BOOL reads as 0 or 1 here, and an INT of 2 reads as true through
// get_param_bool. A STRING parameter reads as 0 even when its text is a numeral.
int64_t CDB_SGATE_WYSIWYG_GENERIC::get_param_int(unsigned param) const {
  const CDB_WYS_PARAM* p = find_param(param);
  return p && p->m_kind != CDB_WYS_PARAM::STRING ? p->m_int : 0;
}

bool CDB_SGATE_WYSIWYG_GENERIC::get_param_bool(unsigned param) const { return get_param_int(param) != 0; }

std::string CDB_SGATE_WYSIWYG_GENERIC::get_param_string(unsigned param) const {
  const CDB_WYS_PARAM* p = find_param(param);
  return p && p->m_kind == CDB_WYS_PARAM::STRING ? p->m_text : std::string();
}

// These five ports and the five controls numbered by get_input_port_number together make up the
// ten inputs of the port map. A port belongs to one group or the other.
bool CDB_SGATE_WYSIWYG_GENERIC::is_variable_input_port(unsigned t) const {
  return t == DB_IPORT_DATA_AX || t == DB_IPORT_DATA_AY || t == DB_IPORT_DATA_BX || t == DB_IPORT_DATA_BY ||
         t == DB_IPORT_MAC_CHAIN_IN;
}

const char* CDB_SGATE_WYSIWYG_GENERIC::get_type_name() const {
  return cdb_is_mac_type(get_wysiwyg_type()) ? "MAC" : CDB_SGATE_WYSIWYG::get_type_name();
}

// The override is needed for the copy to be of the generic class and to carry m_params; without
// them cdb_cast_to_mac would not recognise the clone, and its mode would be lost. The parameters
// are copied by value, so later changes to one cell do not reach the other.
CDB_SGATE_NODE* CDB_SGATE_WYSIWYG_GENERIC::clone_node_shape() const {
  auto* copy = new CDB_SGATE_WYSIWYG_GENERIC(m_name.c_str(), get_wysiwyg_type());
  copy->set_lut_mask(get_lut_mask());
  for (unsigned m : get_modes()) copy->set_mode(m);
  copy->m_power_up = m_power_up;
  copy->m_merge_setting = m_merge_setting;
  copy->m_params = m_params;
  copy_base_to(copy);
  return copy;
}

CDB_SGATE_WYSIWYG_GENERIC* cdb_cast_to_wysiwyg_generic(CDB_SGATE_NODE* n) {
  // The const_cast takes off only the const that this overload put on to reuse the const version.
  return const_cast<CDB_SGATE_WYSIWYG_GENERIC*>(cdb_cast_to_wysiwyg_generic(static_cast<const CDB_SGATE_NODE*>(n)));
}

const CDB_SGATE_WYSIWYG_GENERIC* cdb_cast_to_wysiwyg_generic(const CDB_SGATE_NODE* n) {
  return dynamic_cast<const CDB_SGATE_WYSIWYG_GENERIC*>(n);
}

// Both conditions count: a cell of a MAC kind built as a plain CDB_SGATE_WYSIWYG has no parameters
// and gives null here. The factory builds the generic class for these kinds. A null node also
// gives null, through the dynamic_cast.
CDB_SGATE_WYSIWYG_GENERIC* cdb_cast_to_mac(CDB_SGATE_NODE* n) {
  CDB_SGATE_WYSIWYG_GENERIC* g = cdb_cast_to_wysiwyg_generic(n);
  return g && cdb_is_mac_type(g->get_wysiwyg_type()) ? g : nullptr;
}

const CDB_SGATE_WYSIWYG_GENERIC* cdb_cast_to_mac(const CDB_SGATE_NODE* n) {
  const CDB_SGATE_WYSIWYG_GENERIC* g = cdb_cast_to_wysiwyg_generic(n);
  return g && cdb_is_mac_type(g->get_wysiwyg_type()) ? g : nullptr;
}

// Ownership of the path passes to this call, which frees it before either kind of cell is built;
// the caller must not use it afterwards.
CDB_SGATE_WYSIWYG* CDB_SGATE_WYSIWYG_FACTORY::create_wysiwyg(int, unsigned type, const char* name, FIO_PATH* path) {
  delete path;
  if (!cdb_is_mac_type(type)) return new CDB_SGATE_WYSIWYG(name, type);
  auto* cell = new CDB_SGATE_WYSIWYG_GENERIC(name, type);
  const WYS_PORT_MAP& map = mac_port_map();
  // Sums the widths of the three output ports, 64 + 64 + 37 = 165 terminals to create. Input
  // terminals are not created here; the caller adds those it needs.
  unsigned outs = 0;
  for (unsigned i = 0; i < map.get_max_add_output(); ++i) outs += map.get_output_port_width(map.entry(map.get_maximum_input() + i));
  for (unsigned i = 0; i < outs; ++i) cell->create_output_term(0);
  return cell;
}

// Data ports, the chain input and output port types have no fixed index and give CDB_ILLEGAL_PORT,
// so the result needs a test before it is used as an index.
unsigned WYS_PORT_MAP::get_input_port_number(unsigned port_type) const {
  switch (port_type) {
    case DB_IPORT_MAC_SUB: return 0;
    case DB_IPORT_MAC_NEGATE: return 1;
    case DB_IPORT_MAC_3197: return 2;
    case DB_IPORT_MAC_ACCUMULATE: return 3;
    case DB_IPORT_MAC_PRELOAD: return 4;
    default: return CDB_ILLEGAL_PORT;
  }
}

unsigned WYS_PORT_MAP::get_output_port_width(unsigned port_type) const {
  switch (port_type) {
    case DB_OPORT_DATA_OUT_A: return k_result_width;
    case DB_OPORT_MAC_CHAIN_OUT: return k_chain_width;
    case DB_OPORT_DATA_OUT_B: return k_result_b_width;
    default: return 0;
  }
}

const WYS_PORT_MAP* WYS_INFO::get_port_map(unsigned type, int) {
  return cdb_is_mac_type(type) ? &mac_port_map() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Function
// ---------------------------------------------------------------------------------------------

CDB_SGATE_WYSIWYG_GENERIC* cdb_mac_chain_out_cell(const CDB_SGATE_WYSIWYG_GENERIC* cell) {
  // Only the first load of chain bit 0 is looked at. A partner must therefore be the first fanout
  // there: if another node comes first the result is null, or a different MAC cell.
  const CDB_SGATE_OTERM* o = cell ? cell->get_oterm_by_type(DB_OPORT_MAC_CHAIN_OUT, 0) : nullptr;
  const CDB_SGATE_ITERM* f = o ? o->first_fanout() : nullptr;
  return f ? cdb_cast_to_mac(f->get_my_node()) : nullptr;
}

// Checks the cell first, then lists its products in the order they enter the running sum. A
// product without m_result passes its sum on to the next one, and a product with m_result ends
// that sum. The products pointer must not be null, while error may be.
bool cdb_mac_describe(const CDB_SGATE_WYSIWYG_GENERIC* cell, std::vector<CDB_MAC_PRODUCT>* products,
                      std::string* error) {
  products->clear();
  // Emptying the list on failure keeps a caller from reading half a description, such as the one a
  // delegated mode may have begun.
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    products->clear();
    return false;
  };
  if (!cell || !cdb_is_mac_type(cell->get_wysiwyg_type())) return fail("not a MAC cell");
  const CDB_MAC_MODE_ENUM mode = cdb_mac_mode_of_text(cell->get_param_string(WYS_PARAM_BASIC_MODE));
  if (mode >= CDB_MAC_MODE_COUNT)
    return fail("basic mode \"" + cell->get_param_string(WYS_PARAM_BASIC_MODE) + "\" is not known");
  if (cell->get_param_int(WYS_PARAM_SUB_LOCATION) != 0) return fail("the cell is not at sub-location 0");
  const bool f48 = is_family_48(cell);
  const CDB_SGATE_WYSIWYG_GENERIC* b = nullptr;
  if (cdb_mac_mode_size(mode) == 2) {
    b = cdb_mac_chain_out_cell(cell);
    if (!b) return fail("the cell's chain output drives no second cell of its mode");
    // A first cell's chain output may feed an unrelated MAC cell, so the partner must have the
    // same mode text and sub-location 1 before its ports are read as the other half.
    if (cdb_mac_mode_of_text(b->get_param_string(WYS_PARAM_BASIC_MODE)) != mode ||
        b->get_param_int(WYS_PARAM_SUB_LOCATION) != 1)
      return fail("the cell's chain-out cell is not the second cell of its mode");
  }
  // Builds a product whose operands each come from one port. The operand sources are applied last,
  // when bits and signedness are already filled in. Modes that slice or join ports (0, 11, 12 and
  // 13) fill the record by hand, and their operand forms stay plain bits.
  auto product = [&](const CDB_SGATE_WYSIWYG_GENERIC* c, unsigned xport, unsigned xhi, unsigned xsign,
                     unsigned yport, unsigned yhi, unsigned ysign) {
    CDB_MAC_PRODUCT p;
    p.m_x = in_bits(c, xport, 0, xhi);
    p.m_y = in_bits(c, yport, 0, yhi);
    p.m_x_signed = c->get_param_bool(xsign);
    p.m_y_signed = c->get_param_bool(ysign);
    cdb_mac_apply_operand_sources(c, xport, &p);
    return p;
  };
  auto& out = *products;
  switch (mode) {
    case 0:
      // Three independent products, each with its own tap: for i = 1, AX[9..17] * AY[9..17] goes
      // to result bits 18 to 35. Eighteen bits hold a 9x9 product exactly.
      for (unsigned i = 0; i < 3; ++i) {
        CDB_MAC_PRODUCT p;
        p.m_x = in_bits(cell, DB_IPORT_DATA_AX, 9 * i, 9 * i + 8);
        p.m_y = in_bits(cell, DB_IPORT_DATA_AY, 9 * i, 9 * i + 8);
        p.m_x_signed = cell->get_param_bool(WYS_PARAM_AX_SIGNED);
        p.m_y_signed = cell->get_param_bool(WYS_PARAM_AY_SIGNED);
        p.m_result = out_bits(cell, DB_OPORT_DATA_OUT_A, 18 * i, 18 * i + 17);
        out.push_back(p);
      }
      break;
    case 2: {
      CDB_MAC_PRODUCT p = product(cell, DB_IPORT_DATA_AX, 17, WYS_PARAM_AX_SIGNED, DB_IPORT_DATA_AY, 18, WYS_PARAM_AY_SIGNED);
      p.m_result = out_bits(cell, DB_OPORT_DATA_OUT_A, 0, f48 ? 35 : 36);
      out.push_back(p);
      // The second product has its own tap, so it starts a new sum and is not added to the first.
      if (!f48) {
        CDB_MAC_PRODUCT q = product(cell, DB_IPORT_DATA_BX, 17, WYS_PARAM_BX_SIGNED, DB_IPORT_DATA_BY, 18, WYS_PARAM_BY_SIGNED);
        q.m_result = out_bits(cell, DB_OPORT_DATA_OUT_B, 0, 36);
        out.push_back(q);
      }
      break;
    }
    case 5: {
      // The register between the two products is the chain function's (cdb_mac_chain.cpp).
      CDB_MAC_PRODUCT p = product(cell, DB_IPORT_DATA_AX, 17, WYS_PARAM_AX_SIGNED, DB_IPORT_DATA_AY, 18, WYS_PARAM_AY_SIGNED);
      // Negate acts on both products and subtract on the first alone. With both inputs at 1, the
      // AX * AY product is added, as 1 XOR 1 is 0, and BX * BY is subtracted.
      p.m_sub = {ctl(cell, DB_IPORT_MAC_NEGATE), ctl(cell, DB_IPORT_MAC_SUB)};
      CDB_MAC_PRODUCT q = product(cell, DB_IPORT_DATA_BX, 17, WYS_PARAM_BX_SIGNED, DB_IPORT_DATA_BY, 18, WYS_PARAM_BY_SIGNED);
      q.m_sub = {ctl(cell, DB_IPORT_MAC_NEGATE)};
      q.m_result = out_bits(cell, DB_OPORT_DATA_OUT_A, 0, 63);
      out.push_back(p);
      out.push_back(q);
      break;
    }
    case 6:
      // The first cell must come before the second, since only the last of the four products
      // carries the tap. Its 38 bits are the 36 bits of an 18x18 product plus two for adding four
      // of them.
      for (const CDB_SGATE_WYSIWYG_GENERIC* c : {cell, b}) {
        CDB_MAC_PRODUCT p = product(c, DB_IPORT_DATA_AX, 17, WYS_PARAM_AX_SIGNED, DB_IPORT_DATA_AY, 17, WYS_PARAM_AY_SIGNED);
        CDB_MAC_PRODUCT q = product(c, DB_IPORT_DATA_BX, 17, WYS_PARAM_BX_SIGNED, DB_IPORT_DATA_BY, 17, WYS_PARAM_BY_SIGNED);
        p.m_sub.push_back(ctl(c, DB_IPORT_MAC_SUB));
        if (c == b) {
          p.m_sub.push_back(ctl(c, DB_IPORT_MAC_NEGATE));
          q.m_sub.push_back(ctl(c, DB_IPORT_MAC_NEGATE));
          q.m_result = out_bits(c, DB_OPORT_DATA_OUT_A, 0, 37);
        }
        out.push_back(p);
        out.push_back(q);
      }
      break;
    case 7: {
      CDB_MAC_PRODUCT p = product(cell, DB_IPORT_DATA_AX, 17, WYS_PARAM_AX_SIGNED, DB_IPORT_DATA_AY, 18, WYS_PARAM_AY_SIGNED);
      p.m_sub.push_back(ctl(cell, DB_IPORT_MAC_SUB));
      CDB_MAC_PRODUCT q = product(cell, DB_IPORT_DATA_BX, 17, WYS_PARAM_BX_SIGNED, DB_IPORT_DATA_BY, 18, WYS_PARAM_BY_SIGNED);
      // The tap sits on the second product, so the first, signed by the subtract input, is still
      // in the sum when the result is read. Its width is 37 bits on family 48 and 38 on the
      // others.
      q.m_result = out_bits(cell, DB_OPORT_DATA_OUT_A, 0, f48 ? 36 : 37);
      out.push_back(p);
      out.push_back(q);
      break;
    }
    case 9: {
      CDB_MAC_PRODUCT p = product(cell, DB_IPORT_DATA_AX, 26, WYS_PARAM_AX_SIGNED, DB_IPORT_DATA_AY, 26, WYS_PARAM_AY_SIGNED);
      p.m_result = out_bits(cell, DB_OPORT_DATA_OUT_A, 0, 53);
      out.push_back(p);
      break;
    }
    case 10:
    case 11:
      for (const CDB_SGATE_WYSIWYG_GENERIC* c : {cell, b}) {
        CDB_MAC_PRODUCT p;
        if (mode == 10) {
          p = product(c, DB_IPORT_DATA_AX, 26, WYS_PARAM_AX_SIGNED, DB_IPORT_DATA_AY, 26, WYS_PARAM_AY_SIGNED);
        } else {
          // AX gives the low 18 bits and BX the bits above, so BX[0] has weight 2^18 only when AX
          // has all 18 terminals. The top bit of X comes from BX, which is why the BX signedness
          // applies to the whole operand.
          p.m_x = in_bits(c, DB_IPORT_DATA_AX, 0, 17);
          append(p.m_x, in_bits(c, DB_IPORT_DATA_BX, 0, 17));
          p.m_y = in_bits(c, DB_IPORT_DATA_AY, 0, 17);
          p.m_x_signed = c->get_param_bool(WYS_PARAM_BX_SIGNED);
          p.m_y_signed = c->get_param_bool(WYS_PARAM_AY_SIGNED);
        }
        p.m_sub.push_back(ctl(c, DB_IPORT_MAC_NEGATE));
        // One tap on the second cell closes the sum of both products: 54 bits for a 27x27 or 36x18
        // product, and one more for adding two.
        if (c == b) p.m_result = out_bits(c, DB_OPORT_DATA_OUT_A, 0, 54);
        out.push_back(p);
      }
      break;
    case 12: {
      const CDB_SGATE_ITERM* t = ctl(cell, DB_IPORT_MAC_3197);
      // An absent terminal is refused as well as one that is not at GND.
      if (!t || !t->is_gnd()) return fail("a mode-12 cell has input 3197 tied to GND");
      CDB_MAC_PRODUCT p;
      p.m_x = in_bits(cell, DB_IPORT_DATA_AX, 0, 17);
      append(p.m_x, in_bits(cell, DB_IPORT_DATA_BX, 0, 17));
      p.m_y = in_bits(cell, DB_IPORT_DATA_AY, 0, 17);
      append(p.m_y, in_bits(b, DB_IPORT_DATA_AY, 0, 17));
      p.m_x_signed = cell->get_param_bool(WYS_PARAM_BX_SIGNED);
      p.m_y_signed = b->get_param_bool(WYS_PARAM_AY_SIGNED);
      // The 72 result bits of a 36x36 product are split over the pair: bits 0 to 17 on the first
      // cell, and bits 18 to 71 on bits 0 to 53 of the second.
      p.m_result = out_bits(cell, DB_OPORT_DATA_OUT_A, 0, 17);
      append(p.m_result, out_bits(b, DB_OPORT_DATA_OUT_A, 0, 53));
      out.push_back(p);
      break;
    }
    case 13: {
      CDB_MAC_PRODUCT p;
      p.m_x = in_bits(cell, DB_IPORT_DATA_AX, 0, 17);
      append(p.m_x, in_bits(cell, DB_IPORT_DATA_BX, 0, 17));
      p.m_y = in_bits(cell, DB_IPORT_DATA_AY, 0, 17);
      p.m_x_signed = cell->get_param_bool(WYS_PARAM_BX_SIGNED);
      p.m_y_signed = cell->get_param_bool(WYS_PARAM_AY_SIGNED);
      p.m_result = out_bits(cell, DB_OPORT_DATA_OUT_A, 0, 53);
      out.push_back(p);
      break;
    }
    case 4:
    case 8: {
      std::string why;
      if (!cdb_mac_describe_addend_modes(cell, mode, products, &why)) return fail(why);
      break;
    }
    // Modes 1, 3, 14 and 15 have a text but no product list, so they end here.
    default:
      return fail(std::string("basic mode \"") + cdb_mac_mode_text(mode) + "\" has no function");
  }
  return true;
}

bool cdb_netlist_has_mac_cells(const CDB_SGATE_NETLIST* netlist) {
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if (cdb_cast_to_mac(*it)) return true;
  return false;
}

// Returns the first problem found. The chain function is checked on cells at both sub-locations,
// the description only from sub-location 0.
std::string cdb_check_mac_cells(const CDB_SGATE_NETLIST* netlist) {
  std::unordered_set<const CDB_SGATE_NODE*> partners;
  std::vector<CDB_MAC_PRODUCT> products;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    const CDB_SGATE_WYSIWYG_GENERIC* c = cdb_cast_to_mac(*it);
    if (c) {
      const std::string chain = cdb_mac_check_chain_function(c);
      if (!chain.empty()) return "MAC cell " + c->get_string_hpath() + ": " + chain;
    }
    if (!c || c->get_param_int(WYS_PARAM_SUB_LOCATION) != 0) continue;
    std::string error;
    if (!cdb_mac_describe(c, &products, &error)) return "MAC cell " + c->get_string_hpath() + ": " + error;
    for (const CDB_SGATE_NODE* b : cdb_mac_group_partners(c)) partners.insert(b);
  }
  // A second walk is needed because a second cell may stand before its first cell in the node
  // list; the partners are complete only after the first walk.
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    const CDB_SGATE_WYSIWYG_GENERIC* c = cdb_cast_to_mac(*it);
    if (c && c->get_param_int(WYS_PARAM_SUB_LOCATION) != 0 && !partners.count(c))
      return "MAC cell " + c->get_string_hpath() + " is the second cell of its mode but no first cell drives its chain input";
  }
  return "";
}

// ---------------------------------------------------------------------------------------------
// Lowering
// ---------------------------------------------------------------------------------------------

namespace {

// Lowers the function that starts at one cell, including its partner's share. It adds operators
// and moves loads but leaves the old cells in place, as cdb_lower_mac_cells still needs them.
class MAC_LOWERING {
 public:
  MAC_LOWERING(CDB_SGATE_NETLIST* netlist, CDB_SGATE_WYSIWYG_GENERIC* cell) : m_nl(netlist), m_cell(cell) {}

  void run(std::vector<CDB_LOWERED_OUTPUT>* moved) {
    if (cdb_mac_has_chain_function(m_cell)) {
      cdb_mac_lower_chain_function(m_nl, m_cell, moved);
      return;
    }
    std::vector<CDB_MAC_PRODUCT> products;
    std::string error;
    if (!cdb_mac_describe(m_cell, &products, &error)) CDB_ASSERT(error.empty());
    std::vector<CDB_SGATE_OTERM*> sum;  // the running sum, m_width bits
    for (size_t i = 0; i < products.size(); ++i) {
      if (sum.empty()) {
        m_width = 0;
        // A new sum takes its width from the next tapped product. In mode 6 the first three
        // products have no tap and the fourth has 38 bits, so all four are computed in 38 bits.
        // Without a tap ahead there is nothing to drive, and the loop ends.
        for (size_t j = i; j < products.size() && m_width == 0; ++j) m_width = unsigned(products[j].m_result.size());
        if (m_width == 0) break;
      }
      const CDB_MAC_PRODUCT& p = products[i];
      // The addend goes in as a separate step with no subtract inputs, so the product's own sign
      // control does not touch it.
      if (!p.m_addend.empty()) sum = accumulate(sum, cdb_mac_lower_addend(m_nl, p, m_width), {});
      std::vector<CDB_SGATE_OTERM*> prod = multiply(p);
      sum = accumulate(sum, prod, p.m_sub);
      if (p.m_result.empty()) continue;
      tap(p.m_result, sum, moved);
      sum.clear();
    }
  }

 private:
  CDB_SGATE_OPERATOR* new_op(unsigned kind) {
    auto* op = new CDB_SGATE_OPERATOR(kind == CDB_OPER_MULTIPLY ? "mac_mult" : "mac_add", kind);
    m_nl->add_node(op, true);
    return op;
  }

  // X * Y modulo 2^m_width, both extended to that width by their signedness.
  std::vector<CDB_SGATE_OTERM*> multiply(const CDB_MAC_PRODUCT& p) {
    std::vector<CDB_SGATE_OTERM*> out;
    // An operand that is not present makes the product zero. The empty list says so, and
    // accumulate then leaves the sum unchanged without building an operator.
    if (!cdb_mac_operand_present(p, true) || !cdb_mac_operand_present(p, false)) return out;
    CDB_SGATE_OPERATOR* m = new_op(CDB_OPER_MULTIPLY);
    cdb_mac_lower_operand(m_nl, p, true, m_width, m->get_port(CDB_OPER_PORT_TYPE_A));
    cdb_mac_lower_operand(m_nl, p, false, m_width, m->get_port(CDB_OPER_PORT_TYPE_B));
    for (unsigned i = 0; i < m_width; ++i) out.push_back(m->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i));
    return out;
  }

  // sum +/- prod; the control is the XOR of the inputs in `sub`.
  std::vector<CDB_SGATE_OTERM*> accumulate(const std::vector<CDB_SGATE_OTERM*>& sum,
                                           const std::vector<CDB_SGATE_OTERM*>& prod,
                                           const std::vector<const CDB_SGATE_ITERM*>& sub) {
    // Folds the tied controls into one constant and keeps the driven ones. Two inputs at VCC
    // cancel to 0, and unconnected inputs count as 0.
    bool constant = false;
    std::vector<const CDB_SGATE_ITERM*> driven;
    for (const CDB_SGATE_ITERM* t : sub) {
      if (!t || !t->is_connected()) continue;
      if (t->get_source()) driven.push_back(t);
      else constant = constant != t->is_vcc();
    }
    // A missing product with no sum yet gives m_width null bits, which stand for zero. The list is
    // then not empty, so run sees a sum in progress, and tap turns null bits into constants.
    if (prod.empty()) return sum.empty() ? std::vector<CDB_SGATE_OTERM*>(m_width, nullptr) : sum;
    // The first product, when added, becomes the sum as it is, with no adder. When it is or may be
    // subtracted it needs the operator below, which computes 0 - prod because the A side is tied
    // to GND.
    if (sum.empty() && driven.empty() && !constant) return prod;
    const bool fixed = driven.empty();
    CDB_SGATE_OPERATOR* a = new_op(fixed && !constant ? CDB_OPER_ADDITION : CDB_OPER_ADDSUB);
    CDB_SGATE_OPER_PORT_ENTRY* pa = a->get_port(CDB_OPER_PORT_TYPE_A);
    CDB_SGATE_OPER_PORT_ENTRY* pb = a->get_port(CDB_OPER_PORT_TYPE_B);
    for (unsigned i = 0; i < m_width; ++i) {
      CDB_SGATE_ITERM* ta = pa->create_iterm(i);
      if (i < sum.size() && sum[i]) sum[i]->insert_fanout(ta);
      else ta->set_gnd();
      CDB_SGATE_ITERM* tb = pb->create_iterm(i);
      if (i < prod.size() && prod[i]) prod[i]->insert_fanout(tb);
      else tb->set_gnd();
    }
    if (a->get_type() == CDB_OPER_ADDSUB) {
      // The control adds when 1: it reads the complement of the subtraction.
      CDB_SGATE_ITERM* c = a->get_port(CDB_OPER_PORT_TYPE_ADDSUB)->create_iterm(0);
      // With no driven control, an ADDSUB is chosen only when the folded constant is 1, so the
      // operation is a plain subtraction and the control is 0.
      if (fixed) {
        c->set_constant(false);
      } else if (driven.size() == 1) {
        // Subtraction is the driver XOR the constant, and the control is its complement. With
        // constant 0 the driver is inverted; with constant 1 the two inversions cancel and it is
        // copied as it stands.
        copy_input(driven[0], c, !constant);
      } else {
        auto* x = new CDB_SGATE_COMB("mac_sub", CDB_COMB_XOR);
        m_nl->add_node(x, true);
        for (const CDB_SGATE_ITERM* t : driven) copy_input(t, x->create_input_term());
        CDB_SGATE_OTERM* o = x->get_output_term(0);
        o->insert_fanout(c);
        // The XOR gate covers the driven inputs alone, so the constant enters here through the
        // inversion, by the same rule as for a single input.
        c->set_inverted(!constant);
      }
    }
    std::vector<CDB_SGATE_OTERM*> out;
    for (unsigned i = 0; i < m_width; ++i) out.push_back(a->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i));
    return out;
  }

  // Moves the loads and the instance name of each result bit to the matching sum bit, so what
  // follows the cell keeps its connections and names. A bit with no sum behind it gives its loads
  // constant 0 and gets no entry in moved.
  void tap(const std::vector<CDB_SGATE_OTERM*>& result, const std::vector<CDB_SGATE_OTERM*>& sum,
           std::vector<CDB_LOWERED_OUTPUT>* moved) {
    for (size_t k = 0; k < result.size(); ++k) {
      CDB_SGATE_OTERM* r = result[k];
      CDB_SGATE_OTERM* s = k < sum.size() ? sum[k] : nullptr;
      if (!s) {
        r->set_all_fanouts_constant(false);
        continue;
      }
      s->adopt_fanouts(r);
      s->swap_instance_name(r);
      if (moved) {
        CDB_SGATE_NODE* owner = r->get_my_node();
        // The entry records the old node's id and output index rather than a pointer to the
        // terminal, because the cell is destroyed after lowering.
        for (unsigned i = 0; i < owner->get_output_count(); ++i)
          if (owner->get_output_term(i) == r) moved->push_back(CDB_LOWERED_OUTPUT{owner->get_id(), i, s});
      }
    }
  }

  CDB_SGATE_NETLIST* m_nl;
  CDB_SGATE_WYSIWYG_GENERIC* m_cell;
  unsigned m_width = 0;
};

}  // namespace

void cdb_lower_mac_cells(CDB_SGATE_NETLIST* netlist, std::vector<CDB_LOWERED_OUTPUT>* moved) {
  if (!cdb_netlist_has_mac_cells(netlist)) return;
  const std::string problem = cdb_check_mac_cells(netlist);
  if (!problem.empty()) CDB_ASSERT(problem.empty());
  // The cells are gathered before any lowering, since lowering adds nodes to the netlist and would
  // change the list being walked.
  std::vector<CDB_SGATE_WYSIWYG_GENERIC*> cells;
  for (CDB_SGATE_NODE* n : netlist->get_nodes())
    if (CDB_SGATE_WYSIWYG_GENERIC* c = cdb_cast_to_mac(n)) cells.push_back(c);
  for (CDB_SGATE_WYSIWYG_GENERIC* c : cells)
    if (c->get_param_int(WYS_PARAM_SUB_LOCATION) == 0) MAC_LOWERING(netlist, c).run(moved);
  // Destruction waits until the last cell is lowered: a first cell reads its partner's terminals
  // and finds it through the chain connection, both of which must still exist at that time.
  for (CDB_SGATE_WYSIWYG_GENERIC* c : cells) netlist->destroy_node(c);
}
