// MAC cells: the multiplier-accumulator WYSIWYG cells of the DSP blocks of families 48 (cell kind
// 192), 8 (379) and 41 (431), with their parameters by number, their port map, and the one
// definition of what each basic mode computes.
//
// A MAC cell is a CDB_SGATE_WYSIWYG_GENERIC: a WYSIWYG cell with parameters by number (int, bool
// or string). Parameters read here:
//   130, 133, 653, 697   widths of AX, AY, BX, BY          6194..6197  AX, AY, BX, BY signed
//   4611                 basic mode, as its user text (cdb_mac_mode_text)
//   4372                 sub-location of the cell in its mode (0, 1)
// Terminals (port types): inputs AX 406, AY 407, BX 408, BY 409 (one terminal per bit, in bit
// order), subtract 3196, negate 3045, 3197 (mode 12 ties it to GND), chain in 541, clock 7,
// clock enable 8, clear 6; outputs result 363 (64 bits), second result 364, chain out 800. The
// cells are combinational: their clock, enable and clear inputs are not read (register stages of a
// DSP tree stay plain registers behind the cell).
//
// Function: a cell computes sums of products, each product X * Y of two operand bit lists with
// their signedness, added to or subtracted from the running sum (two's complement, exact), the
// sum tapped on result bits. cdb_mac_describe lists the products of a cell at sub-location 0 in
// order (modes with two cells describe the pair: the second cell is the node on the first fanout
// of the first cell's chain output):
//   mode 0   (three 9x9)      i = 0, 1, 2: AX[9i..9i+8] * AY[9i..9i+8], each into 363[18i..18i+17]
//   mode 2   (one 18x18)      AX[0..17] * AY[0..18] into 363[0..35] (family 48) or [0..36]; on
//                             families 8 and 41 a second product BX * BY into 364[0..36]
//   mode 6   (four 18x18,     cell A: AX*AY (subtracted when A's subtract input is 1), + BX*BY;
//             two cells)      cell B: AX*AY (subtracted when B's negate XOR subtract is 1), BX*BY
//                             (subtracted when B's negate is 1); the sum into B's 363[0..37]
//   mode 7   (two 18x18)      AX[0..17]*AY[0..18] (subtracted when the subtract input is 1) +
//                             BX[0..17]*BY[0..18] into 363[0..36] (48) or [0..37] (8, 41)
//   mode 9   (one 27x27)      AX[0..26] * AY[0..26] into 363[0..53]
//   mode 10  (two 27x27,      A: AX*AY (negated when A's negate input is 1), B: AX*AY (likewise)
//             two cells)      into B's 363[0..54]
//   mode 11  (two 36x18,      each cell (AX[0..17], BX[0..17]) * AY[0..17], X signed by 6196,
//             two cells)      Y by 6195, negated by its negate input, the sum into B's 363[0..54]
//   mode 12  (one 36x36,      (A.AX[0..17], A.BX[0..17]) * (A.AY[0..17], B.AY[0..17]), X signed by
//             two cells)      A's 6196, Y by B's 6195, into A's 363[0..17] then B's 363[0..53];
//                             only with A's input 3197 tied to GND
//   mode 13  (one 36x18)      (AX[0..17], BX[0..17]) * AY[0..17] into 363[0..53]
// Missing operand bits are not there (a narrower port gives fewer bits); an input that is not
// connected reads 0. Result bits beyond a mode's taps, and the chain output, drive nothing that
// the function defines (their loads read 0).
// Modes 4 and 8, and the pre-adder and coefficient settings: cdb_mac_preadd.h. Modes 1, 3 and 14 to 15
// have no function here.
//
// Chain-out adders, accumulators and systolic mode (cdb_mac_chain.cpp). A cell in one of the
// single-sum modes 2, 5, 7, 9 and 13 has a value of 64 bits, its result:
//   value = base + chain + (-1)^negate * own
// own is the cell's sum of products above (mode 2 on families 8 and 41: the AX * AY product; its
// BX * BY product stays on 364); chain is the 64-bit chain input 541 when parameter 6764 is set,
// else 0; base is the accumulator: with the accumulate input 3195 at 1 the cell's own result of
// the cycle before (two cycles before with parameter 1920, double accumulation: two interleaved
// sums), else with the preload input 3194 at 1 the value 2^p (p parameter 3364), else 0.
// Mode 5 (systolic, two 18x18): own is not negated as a whole; the value is
//   base + SYS(chain + (-1)^(negate XOR subtract) * AX[0..17]*AY[0..18]) + (-1)^negate * BX[0..17]*BY[0..18]
// where SYS is a register stage clocked like the result register.
// Parameter 4616 (the result register's clock, CDB_MAC_CLK_ENUM text; "none" or absent for none,
// only clock 1 is built) registers the value: clock input 7 index 0, enable 8 index 0 (an enable
// that is not connected enables), asynchronous clear 6 index 1; the register powers up at 0. The
// result is the value (registered when so) on 363[0..63], and the same bits drive the chain
// output 800[0..63]. Accumulation and mode 5 need the result register.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"

// Cell kinds.
constexpr unsigned CDB_WYS_MAC_FAMILY_48 = 192;
constexpr unsigned CDB_WYS_MAC_FAMILY_8 = 379;
constexpr unsigned CDB_WYS_MAC_FAMILY_41 = 431;
GW_HOST_API bool cdb_is_mac_type(unsigned wysiwyg_type);

// Port types.
enum : unsigned {
  DB_IPORT_DATA_AX = 406,
  DB_IPORT_DATA_AY = 407,
  DB_IPORT_DATA_BX = 408,
  DB_IPORT_DATA_BY = 409,
  DB_IPORT_MAC_SUB = 3196,
  DB_IPORT_MAC_NEGATE = 3045,
  DB_IPORT_MAC_3197 = 3197,
  DB_IPORT_MAC_CHAIN_IN = 541,
  DB_IPORT_MAC_ACCUMULATE = 3195,
  DB_IPORT_MAC_PRELOAD = 3194,
  DB_IPORT_MAC_CLK = 7,
  DB_IPORT_MAC_ENA = 8,
  DB_IPORT_MAC_CLR = 6,
  DB_OPORT_DATA_OUT_A = 363,
  DB_OPORT_DATA_OUT_B = 364,
  DB_OPORT_MAC_CHAIN_OUT = 800,
};

// Parameter numbers.
enum WYS_PARAM_TYPE : unsigned {
  WYS_PARAM_AX_WIDTH = 130,
  WYS_PARAM_AY_WIDTH = 133,
  WYS_PARAM_BX_WIDTH = 653,
  WYS_PARAM_BY_WIDTH = 697,
  WYS_PARAM_AX_SIGNED = 6194,
  WYS_PARAM_AY_SIGNED = 6195,
  WYS_PARAM_BX_SIGNED = 6196,
  WYS_PARAM_BY_SIGNED = 6197,
  WYS_PARAM_BASIC_MODE = 4611,
  WYS_PARAM_SUB_LOCATION = 4372,
  WYS_PARAM_5742 = 5742,
  WYS_PARAM_5743 = 5743,
  WYS_PARAM_USE_CHAINADDER_ENUM = 6764,
  WYS_PARAM_DOUBLE_ACCUM = 1920,
  WYS_PARAM_PRELOAD_POSITION = 3364,
  WYS_PARAM_OUTPUT_CLOCK = 4616,
};

// Clocks of a MAC cell's register (CDB_MAC_CLK_ENUM): 0 none, 1 to 3 the clock inputs 0 to 2.
using CDB_MAC_CLK_ENUM = unsigned;
constexpr unsigned CDB_MAC_CLK_COUNT = 4;
GW_HOST_API const char* cdb_mac_clock_text(CDB_MAC_CLK_ENUM clock);

// Basic modes (CDB_MAC_MODE_ENUM): 0 to 15.
using CDB_MAC_MODE_ENUM = unsigned;
constexpr unsigned CDB_MAC_MODE_COUNT = 16;
// The user text of a mode ("" beyond the last), and the mode of a text (CDB_MAC_MODE_COUNT when
// none).
GW_HOST_API const char* cdb_mac_mode_text(CDB_MAC_MODE_ENUM mode);
GW_HOST_API CDB_MAC_MODE_ENUM cdb_mac_mode_of_text(const std::string& text);
// How many cells a mode occupies (2 for modes 6, 10, 11 and 12, else 1).
GW_HOST_API unsigned cdb_mac_mode_size(CDB_MAC_MODE_ENUM mode);

struct CDB_WYS_PARAM {
  enum KIND : uint8_t { INT, BOOL, STRING };
  unsigned m_number = 0;
  KIND m_kind = INT;
  int64_t m_int = 0;  // the value of INT and BOOL
  std::string m_text;
};

// A WYSIWYG cell with parameters by number.
class GW_HOST_API CDB_SGATE_WYSIWYG_GENERIC : public CDB_SGATE_WYSIWYG {
 public:
  CDB_SGATE_WYSIWYG_GENERIC(const char* name, unsigned wysiwyg_type);
  void set_param_int(unsigned param, int64_t value);
  void set_param_bool(unsigned param, bool value);
  void set_param_string(unsigned param, const std::string& value);
  // The value, or 0 / false / "" when the parameter is not set.
  int64_t get_param_int(unsigned param) const;
  bool get_param_bool(unsigned param) const;
  std::string get_param_string(unsigned param) const;
  const CDB_WYS_PARAM* find_param(unsigned param) const;
  // In the order they were first set.
  const std::vector<CDB_WYS_PARAM>& params() const { return m_params; }
  bool is_variable_input_port(unsigned port_type) const;
  // "MAC" for the MAC cell kinds (the netlist summaries count them as wys:MAC).
  const char* get_type_name() const override;
  CDB_SGATE_NODE* clone_node_shape() const override;

 private:
  CDB_WYS_PARAM& slot(unsigned param);
  std::vector<CDB_WYS_PARAM> m_params;
};

// The cell's generic view, or null.
GW_HOST_API CDB_SGATE_WYSIWYG_GENERIC* cdb_cast_to_wysiwyg_generic(CDB_SGATE_NODE* n);
GW_HOST_API const CDB_SGATE_WYSIWYG_GENERIC* cdb_cast_to_wysiwyg_generic(const CDB_SGATE_NODE* n);
// A MAC cell (generic view of a MAC cell kind), or null.
GW_HOST_API CDB_SGATE_WYSIWYG_GENERIC* cdb_cast_to_mac(CDB_SGATE_NODE* n);
GW_HOST_API const CDB_SGATE_WYSIWYG_GENERIC* cdb_cast_to_mac(const CDB_SGATE_NODE* n);

// Where new cells come from in the host's database.
struct GW_HOST_API FIO_PATH {
  std::string m_path;
};
class GW_HOST_API CDB_SGATE_WYSIWYG_FACTORY {
 public:
  // A new cell of the kind, not in any netlist: a MAC cell (generic, with the output terminals of
  // its port map, port types not yet given) for the MAC kinds, a plain cell otherwise. Takes the
  // path (may be null).
  static CDB_SGATE_WYSIWYG* create_wysiwyg(int segment, unsigned wysiwyg_type, const char* name, FIO_PATH* path);
};

// Port map of a cell kind: the input port types (first get_maximum_input entries) followed by the
// output port types (get_max_add_output entries).
class GW_HOST_API WYS_PORT_MAP {
 public:
  std::vector<unsigned> m_entries;
  unsigned m_inputs = 0;
  unsigned m_outputs = 0;
  unsigned get_maximum_input() const { return m_inputs; }
  unsigned get_max_add_output() const { return m_outputs; }
  unsigned entry(unsigned i) const { return i < m_entries.size() ? m_entries[i] : CDB_ILLEGAL_PORT; }
  // The terminal index of a fixed input port type, CDB_ILLEGAL_PORT when it has none.
  unsigned get_input_port_number(unsigned port_type) const;
  // The number of output terminals of an output port type.
  unsigned get_output_port_width(unsigned port_type) const;
};
class GW_HOST_API WYS_INFO {
 public:
  // Null for kinds without a port map (only the MAC kinds have one).
  static const WYS_PORT_MAP* get_port_map(unsigned wysiwyg_type, int variant);
};

// How a product reads one operand: its bits (m_x or m_y) as they are; a pre-adder, the bits plus
// (or minus) the bits of m_second, one bit wider than the wider of the two, both extended by
// their sign and the sum read with the operand's signedness; or a coefficient, entry m_select of m_coef (the
// select inputs bit 0 first; an input that is absent or not connected reads 0).
struct CDB_MAC_OPERAND_FORM {
  enum KIND : uint8_t { BITS, PREADDER, COEFFICIENT };
  KIND m_kind = BITS;
  std::vector<const CDB_SGATE_ITERM*> m_second;
  bool m_subtract = false;
  int64_t m_coef[8] = {};
  std::vector<const CDB_SGATE_ITERM*> m_select;
};
// One product of a MAC cell (see the function above). The product is subtracted when the XOR of
// the `m_sub` inputs reads 1 (each input read as its driver or constant, with its inversion; an
// input that is not connected reads 0).
struct CDB_MAC_PRODUCT {
  std::vector<const CDB_SGATE_ITERM*> m_x, m_y;
  bool m_x_signed = false, m_y_signed = false;
  std::vector<const CDB_SGATE_ITERM*> m_sub;
  // The sum so far is tapped here (and starts afresh after); empty when not tapped.
  std::vector<CDB_SGATE_OTERM*> m_result;
  // Operand forms of the pre-adder and coefficient settings (cdb_mac_preadd.h); plain bits when
  // BITS.
  CDB_MAC_OPERAND_FORM m_x_form, m_y_form;
  // An addend summed in before the product (mode 4): its bits, bit 0 first (null bits read 0).
  std::vector<const CDB_SGATE_ITERM*> m_addend;
  bool m_addend_signed = false;
};
// The products of a cell at sub-location 0, in order. False, with the reason, for a cell whose
// mode has no function, that is not at sub-location 0 or whose chain partner is missing.
GW_HOST_API bool cdb_mac_describe(const CDB_SGATE_WYSIWYG_GENERIC* cell, std::vector<CDB_MAC_PRODUCT>* products,
                                  std::string* error);
// The chain-out cell of a cell (the node on the first fanout of its chain output), or null.
GW_HOST_API CDB_SGATE_WYSIWYG_GENERIC* cdb_mac_chain_out_cell(const CDB_SGATE_WYSIWYG_GENERIC* cell);

// The chain-out adder, accumulator and systolic function (cdb_mac_chain.cpp): whether the cell
// has it (a single-sum mode with one of its parts in use, or mode 5), what is wrong with it (""
// when nothing), and its lowering into operators, registers and MUXes.
GW_HOST_API bool cdb_mac_has_chain_function(const CDB_SGATE_WYSIWYG_GENERIC* cell);
GW_HOST_API std::string cdb_mac_check_chain_function(const CDB_SGATE_WYSIWYG_GENERIC* cell);
struct CDB_LOWERED_OUTPUT;
void cdb_mac_lower_chain_function(CDB_SGATE_NETLIST* netlist, CDB_SGATE_WYSIWYG_GENERIC* cell,
                                  std::vector<CDB_LOWERED_OUTPUT>* moved);

// Whether the netlist holds a MAC cell.
GW_HOST_API bool cdb_netlist_has_mac_cells(const CDB_SGATE_NETLIST* netlist);
// What is wrong with the MAC cells of the netlist ("" when nothing): every cell at sub-location 0
// can be described, and every cell at sub-location 1 is the chain-out cell of one.
GW_HOST_API std::string cdb_check_mac_cells(const CDB_SGATE_NETLIST* netlist);
struct CDB_LOWERED_OUTPUT;
// Replaces every MAC cell by multipliers and adders of its function (the one definition above,
// which the simulator evaluates and the writers emit) and destroys it; the result outputs'
// fanouts and instance names move to the new operators (listed in `moved` when given). A cell
// that cdb_check_mac_cells rejects is an internal error.
GW_HOST_API void cdb_lower_mac_cells(CDB_SGATE_NETLIST* netlist, std::vector<CDB_LOWERED_OUTPUT>* moved = nullptr);

// A synchronous ROM as the DSP flow sees it: its read address and data widths, and a flag that
// keeps it from serving as a MAC cell's coefficient table. Input terminals carry port types; type
// 32 is its write-enable side, which a ROM ties to GND.
class GW_HOST_API CDB_SGATE_SYNC_ROM : public CDB_SGATE_NODE {
 public:
  CDB_SGATE_SYNC_ROM(const char* name, unsigned address_width, unsigned data_width)
      : CDB_SGATE_NODE(CDB_SGATE_SYNCHRONOUS_RAM, name), m_address_width(address_width), m_data_width(data_width) {}
  unsigned get_read_address_width() const { return m_address_width; }
  unsigned get_data_width() const { return m_data_width; }
  bool m_not_coefficient = false;
  // Initial contents (cdb_rom_node.h): word i, bit j of its data at bit j.
  std::vector<uint64_t> m_contents;
  CDB_SGATE_NODE* clone_node_shape() const override;
  CDB_SGATE_ITERM* get_iterm_by_type(unsigned port_type, unsigned index = 0) const {
    for (CDB_SGATE_ITERM* t : m_iterms)
      if (t && t->get_port_type() == port_type && index-- == 0) return t;
    return nullptr;
  }

 private:
  unsigned m_address_width, m_data_width;
};
