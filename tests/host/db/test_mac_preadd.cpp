// MAC cells with pre-adders, coefficients and addends, and ROM nodes: each cell built by hand is
// compared by the simulator with the same arithmetic built of plain operators and gates.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cdb_mac.h"
#include "cdb_mac_preadd.h"
#include "cdb_netlist_io.h"
#include "cdb_rom_node.h"
#include "gw_equiv.h"
#include "gw_net_builder.h"

using gwnet::GND;
using gwnet::NB;
using gwnet::S;
using gwnet::VCC;

namespace {

using gwnet::BITS;
using gwnet::ext;

// A MAC cell of the family with its port map's terminals.
CDB_SGATE_WYSIWYG_GENERIC* new_cell(NB& nb, unsigned family, unsigned mode, unsigned sub_location = 0) {
  // Any number other than 48 or 8 gives family 41, so a mistyped family is not caught here.
  const unsigned kind = family == 48 ? CDB_WYS_MAC_FAMILY_48 : family == 8 ? CDB_WYS_MAC_FAMILY_8 : CDB_WYS_MAC_FAMILY_41;
  auto* cell = cdb_cast_to_mac(CDB_SGATE_WYSIWYG_FACTORY::create_wysiwyg(0, kind, "mac", nullptr));
  nb.nl->add_node(cell);
  const WYS_PORT_MAP* map = WYS_INFO::get_port_map(kind, 1);
  // These inputs go to the slots the port map assigns them and start at GND, so a new cell adds
  // and does not negate. A test that wants another value reconnects the existing terminal, as the
  // mode 4 test does with the subtract input.
  for (unsigned type : {DB_IPORT_MAC_SUB, DB_IPORT_MAC_NEGATE, DB_IPORT_MAC_3197}) {
    auto* t = new CDB_SGATE_ITERM(cell);
    t->set_port_type(type);
    cell->set_input_term(t, map->get_input_port_number(type));
    t->set_gnd();
  }
  // Gives each output terminal its port type, in map order and with as many terminals as the port
  // is wide. cell_result depends on it to find the result bits by type.
  unsigned next = 0;
  for (unsigned i = 0; i < map->get_max_add_output(); ++i) {
    const unsigned type = map->entry(map->get_maximum_input() + i);
    for (unsigned k = 0; k < map->get_output_port_width(type); ++k) cell->get_output_term(next++)->set_port_type(type);
  }
  cell->set_param_string(WYS_PARAM_BASIC_MODE, cdb_mac_mode_text(mode));
  cell->set_param_int(WYS_PARAM_SUB_LOCATION, sub_location);
  return cell;
}

// The port becomes as wide as the vector, element 0 first. An empty vector adds no terminal.
void add_port(CDB_SGATE_WYSIWYG_GENERIC* cell, unsigned type, const BITS& bits) {
  for (const S& s : bits) gwnet::connect(cell->create_input_term(type), s);
}

void outs(NB& nb, const std::string& stem, const BITS& y) {
  for (unsigned i = 0; i < y.size(); ++i) nb.out(stem + std::to_string(i), y[i]);
}

// Takes the low w result bits only; the reference must be built at the same w so that the outputs
// pair up.
BITS cell_result(CDB_SGATE_WYSIWYG_GENERIC* cell, unsigned w) {
  BITS r;
  for (unsigned i = 0; i < w; ++i) r.push_back(S{cell->get_oterm_by_type(DB_OPORT_DATA_OUT_A, i)});
  return r;
}

// Reference arithmetic at width w, operands extended by their signedness.
BITS mult(NB& nb, const BITS& a, bool as, const BITS& b, bool bs, unsigned w) {
  // Each operand is extended by its own sign flag, so mixed products work: with a signed, 4 bits
  // of 1111 count as -1, otherwise as 15. The result is the product modulo 2^w.
  CDB_SGATE_OPERATOR* m = nb.op(CDB_OPER_MULTIPLY, "ref_mult");
  NB::port_in(m, CDB_OPER_PORT_TYPE_A, ext(a, w, as));
  NB::port_in(m, CDB_OPER_PORT_TYPE_B, ext(b, w, bs));
  return NB::port_out(m, CDB_OPER_PORT_TYPE_O, w);
}
// a + b (add_when_1 high) or a - b.
BITS addsub(NB& nb, const BITS& a, bool as, const BITS& b, bool bs, unsigned w, const S& add_when_1) {
  CDB_SGATE_OPERATOR* s = nb.op(CDB_OPER_ADDSUB, "ref_add");
  NB::port_in(s, CDB_OPER_PORT_TYPE_A, ext(a, w, as));
  NB::port_in(s, CDB_OPER_PORT_TYPE_B, ext(b, w, bs));
  NB::port_in(s, CDB_OPER_PORT_TYPE_ADDSUB, {add_when_1});
  return NB::port_out(s, CDB_OPER_PORT_TYPE_O, w);
}
// Bit j of table[select] as a sum of minterms of the select signals.
S table_bit(NB& nb, const BITS& select, const std::vector<int64_t>& table, unsigned j) {
  // One AND term for each entry whose bit j is 1. For the table 3, -1, 7, -8 and j = 3, the
  // entries 1 and 3 have the bit set, which gives two terms under an OR.
  BITS terms;
  for (size_t i = 0; i < table.size(); ++i) {
    // The cast makes the shift work on the two's complement pattern, so negative entries give
    // their sign bits: -8 has bits 0 to 2 clear and bit 3 set.
    if (!((static_cast<uint64_t>(table[i]) >> j) & 1)) continue;
    BITS lits;
    // Index bits above the select signals are not looked at, so a nonzero entry past
    // 2^select.size() would answer to the same select value as a lower one. Callers keep such
    // entries at 0.
    for (size_t k = 0; k < select.size(); ++k) lits.push_back(((i >> k) & 1) ? select[k] : ~select[k]);
    terms.push_back(lits.empty() ? VCC : nb.comb(CDB_COMB_AND, lits));
  }
  // No entry with the bit set means a constant 0, and a single term needs no OR gate.
  if (terms.empty()) return GND;
  return terms.size() == 1 ? terms[0] : nb.comb(CDB_COMB_OR, terms);
}

SIM_EQUIV_OPTIONS vectors() {
  SIM_EQUIV_OPTIONS o;
  o.m_min_vectors = 4096;
  return o;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ROM nodes
// ---------------------------------------------------------------------------------------------

TEST(RomNode, ContentsLandByDataBitThenWord) {
  CDB_SGATE_SYNC_ROM rom("rom", 2, 3);
  rom.m_contents = {1, 2, 7, 5};
  WTL_BOOL_VECTOR bits;
  // Four words of three bits need exactly 12 positions.
  bits.resize(12);
  ASSERT_TRUE(cdb_set_ram_content(&rom, &bits, 0, 3, nullptr));
  std::string got;
  // Word w's data bit j is expected at position 4 * j + w. The third word, 7, therefore sets
  // positions 2, 6 and 10.
  for (uint32_t i = 0; i < 12; ++i) got += bits.test(i) ? '1' : '0';
  // Data bit 0 of words 0..3, then bit 1, then bit 2.
  EXPECT_EQ(got, "1011" "0110" "0011");
  WTL_BOOL_VECTOR small;
  // One position short of the 12 needed, so the call must report failure.
  small.resize(11);
  EXPECT_FALSE(cdb_set_ram_content(&rom, &small, 0, 3, nullptr));
  EXPECT_FALSE(cdb_set_ram_content(&rom, &bits, 3, 2, nullptr));
}

struct ROM_CASE {
  const char* name;
  unsigned address_bits, data_bits;
  // May hold fewer words than the address can reach; the words left out are expected to read as 0.
  std::vector<uint64_t> contents;
  int tied_address;  // an address bit tied to VCC, -1 none
};

class RomNodeFunction : public ::testing::TestWithParam<ROM_CASE> {};

TEST_P(RomNodeFunction, ReadsTheAddressedWord) {
  const ROM_CASE& c = GetParam();
  NB rom_nb, ref_nb;
  BITS addr = rom_nb.bus("a", c.address_bits), ref_addr = ref_nb.bus("a", c.address_bits);
  // The address pin still exists in both netlists but is no longer read. With bit 1 of three tied
  // to 1, only words 2, 3, 6 and 7 can be reached.
  if (c.tied_address >= 0) addr[unsigned(c.tied_address)] = ref_addr[unsigned(c.tied_address)] = VCC;
  auto* rom = new CDB_SGATE_SYNC_ROM("rom", c.address_bits, c.data_bits);
  rom_nb.nl->add_node(rom);
  rom->m_contents = c.contents;
  // Address terminals share one port type, so the order of creation gives their weight: bit 0
  // comes first.
  for (unsigned k = 0; k < c.address_bits; ++k) gwnet::connect(rom->create_input_term(CDB_ROM_PORT_ADDRESS), addr[k]);
  rom->create_input_term(CDB_ROM_PORT_WRITE_ENABLE)->set_gnd();
  std::vector<int64_t> table(c.contents.begin(), c.contents.end());
  // Pads the reference to the full address range: three words with three address bits become
  // eight, of which words 3 to 7 are 0.
  table.resize(size_t{1} << c.address_bits, 0);
  for (unsigned j = 0; j < c.data_bits; ++j) {
    // The j-th output terminal created stands for data bit j, so these must be made in rising
    // order.
    rom_nb.out("q" + std::to_string(j), S{rom->create_output_term()});
    ref_nb.out("q" + std::to_string(j), table_bit(ref_nb, ref_addr, table, j));
  }
  EXPECT_TRUE(expect_same_function(*ref_nb.nl, *rom_nb.nl));
  // A copy keeps the contents.
  std::unique_ptr<CDB_SGATE_NETLIST> copy = clone_netlist(*rom_nb.nl);
  EXPECT_TRUE(expect_same_function(*ref_nb.nl, *copy));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RomNodeFunction,
    ::testing::Values(ROM_CASE{"four_words", 2, 3, {1, 2, 7, 5}, -1},
                      ROM_CASE{"short_contents_read_0", 3, 4, {9, 15, 3}, -1},
                      ROM_CASE{"constant_bit", 2, 2, {2, 2, 3, 2}, -1},
                      ROM_CASE{"tied_address_bit", 3, 5, {1, 2, 3, 4, 17, 18, 19, 31}, 1},
                      ROM_CASE{"one_address_bit_wide_word", 1, 33, {0x1FFFFFFFFull, 0x100000001ull}, -1}),
    [](const ::testing::TestParamInfo<ROM_CASE>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// Pre-adders and coefficients
// ---------------------------------------------------------------------------------------------

enum X_SOURCE { X_DIRECT, X_AZ, X_COEF, X_SAME_PREADDER };

// The first operand X comes from AX, from AZ, from the coefficient table or from the pre-adder
// that also feeds the second operand. A width of 0 marks a bus that the case does not use.
struct OPERAND_CASE {
  const char* name;
  unsigned family, mode;
  bool preadder;       // AY's source is the pre-adder
  bool subtract;       // ... and subtracts
  X_SOURCE x;
  bool x_signed, y_signed;
  unsigned wx, wa, wb;  // X (or AZ) width; the pre-adder's operand widths (wa alone: plain AY)
};

class MacOperandForms : public ::testing::TestWithParam<OPERAND_CASE> {};

TEST_P(MacOperandForms, ProductReadsItsOperandsAsTheSourcesSay) {
  const OPERAND_CASE& c = GetParam();
  const bool f48 = c.family == 48;
  NB cell_nb, ref_nb;
  // Run once for each netlist so that both get the same pins. The select pins are made in each
  // case, read or not.
  auto inputs = [&](NB& nb, BITS* x, BITS* a, BITS* b, BITS* sel) {
    *x = nb.bus("x", c.wx);
    *a = nb.bus("a", c.wa);
    *b = nb.bus("b", c.preadder ? c.wb : 0);
    *sel = nb.bus("s", 2);
  };
  BITS x, a, b, sel;
  inputs(cell_nb, &x, &a, &b, &sel);
  CDB_SGATE_WYSIWYG_GENERIC* cell = new_cell(cell_nb, c.family, c.mode);
  cell->set_param_bool(WYS_PARAM_AX_SIGNED, c.x_signed);
  cell->set_param_bool(WYS_PARAM_AY_SIGNED, c.y_signed);
  // Only the first four entries can be selected, as the third select bit is tied to GND below.
  // They lie between -8 and 7 and so fit the 4 signed bits the reference reads.
  const std::vector<int64_t> coef = {3, -1, 7, -8, 0, 0, 0, 0};
  if (c.preadder) {
    cell->set_param_string(WYS_PARAM_AY_SOURCE, cdb_mac_op_src_text(2));
    cell->set_param_bool(WYS_PARAM_AY_PREADD_SUB, c.subtract);
    // The operand ports depend on the family: in 48 the pre-adder reads AX and AY, which leaves AZ
    // for X; in the others it reads AY and AZ, which leaves AX.
    add_port(cell, f48 ? DB_IPORT_DATA_AX : DB_IPORT_DATA_AY, a);
    add_port(cell, f48 ? unsigned(DB_IPORT_DATA_AY) : unsigned(DB_IPORT_DATA_AZ), b);
  } else {
    add_port(cell, DB_IPORT_DATA_AY, a);
  }
  switch (c.x) {
    case X_DIRECT: add_port(cell, DB_IPORT_DATA_AX, x); break;
    case X_AZ: add_port(cell, DB_IPORT_DATA_AZ, x); break;
    case X_COEF:
      cell->set_param_string(WYS_PARAM_AX_SOURCE, cdb_mac_op_src_text(0));
      // The eight coefficient parameters are numbered consecutively, so the index is added to the
      // first one.
      for (unsigned i = 0; i < 8; ++i) cell->set_param_int(WYS_PARAM_AX_COEF_0 + i, coef[i]);
      add_port(cell, DB_IPORT_COEF_SEL_A, {sel[0], sel[1], GND});
      break;
    // No port is added for X: both factors come from the one pre-adder, and the cell squares its
    // sum.
    case X_SAME_PREADDER: cell->set_param_string(WYS_PARAM_AX_SOURCE, cdb_mac_op_src_text(2)); break;
  }
  // The mode's result taps.
  const unsigned w = c.mode == 9 ? 54 : c.mode == 7 ? (f48 ? 37 : 38) : (f48 ? 36 : 37);
  outs(cell_nb, "y", cell_result(cell, w));

  // Overwrites the signals of the cell's netlist with those of the reference, so the cell must be
  // fully wired before this point.
  inputs(ref_nb, &x, &a, &b, &sel);
  BITS y = a;
  bool y_signed = c.y_signed;
  if (c.preadder) {
    // One bit wider than the wider operand, both extended by their sign.
    const unsigned pw = std::max(c.wa, c.wb) + 1;
    // The extra bit keeps the result from wrapping: two 11 bit operands can reach -1024 - 1023 =
    // -2047, which needs 12 bits. The operands are signed here whatever y_signed says; that flag
    // only decides how the sum is extended for the product.
    y = addsub(ref_nb, a, true, b, true, pw, c.subtract ? GND : VCC);
  }
  BITS xv = x;
  bool x_signed = c.x_signed;
  if (c.x == X_COEF) {
    xv.clear();
    // Four bits are enough for -8 to 7, and they are read as signed even if the case's own flag
    // for X were false.
    for (unsigned j = 0; j < 4; ++j) xv.push_back(table_bit(ref_nb, sel, coef, j));
    x_signed = true;
  } else if (c.x == X_SAME_PREADDER) {
    xv = y;
    // Both factors are the same sum, so they must share its signedness; the case's flag for X does
    // not count here.
    x_signed = y_signed;
  }
  outs(ref_nb, "y", mult(ref_nb, xv, x_signed, y, y_signed, w));
  EXPECT_TRUE(expect_same_function(*ref_nb.nl, *cell_nb.nl, vectors()));
  // The settings travel with the cell through a netlist file.
  std::unique_ptr<CDB_SGATE_NETLIST> back = cdb_read_netlist_string(cdb_write_netlist_string(cell_nb.nl.get()), "mac.gwn");
  EXPECT_TRUE(expect_same_function(*ref_nb.nl, *back, vectors()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MacOperandForms,
    ::testing::Values(
        OPERAND_CASE{"f48_preadder_times_az", 48, 9, true, false, X_AZ, true, true, 10, 12, 9},
        OPERAND_CASE{"f48_presubtract_times_az", 48, 9, true, true, X_AZ, false, true, 7, 11, 11},
        OPERAND_CASE{"f48_preadder_unsigned_port", 48, 2, true, false, X_AZ, false, false, 6, 8, 8},
        OPERAND_CASE{"f8_preadder_times_ax", 8, 2, true, false, X_DIRECT, true, true, 9, 9, 6},
        OPERAND_CASE{"f41_presubtract_times_ax", 41, 9, true, true, X_DIRECT, true, true, 12, 13, 13},
        OPERAND_CASE{"f48_coefficients_times_ay", 48, 2, false, false, X_COEF, true, true, 0, 12, 0},
        OPERAND_CASE{"f8_coefficients_times_preadder", 8, 9, true, true, X_COEF, true, true, 0, 10, 10},
        OPERAND_CASE{"f48_preadder_squared", 48, 7, true, false, X_SAME_PREADDER, true, true, 0, 9, 9}),
    [](const ::testing::TestParamInfo<OPERAND_CASE>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// Basic modes 4 and 8
// ---------------------------------------------------------------------------------------------

// Mode 4: Z +/- AX * AY with Z = BY (18 bits, unsigned) + BX * 2^18.
TEST(MacAddendMode, ProductAddedToOrSubtractedFromTheAddend) {
  struct CASE {
    unsigned family, wby, wbx;
    bool bx_signed;
    int sub;  // 0 GND, 1 VCC, 2 a pin
  };
  // The rows cover a low part narrower than 18 bits, high parts from 1 to 18 bits of both signs,
  // and the subtract input as constant 0, constant 1 and a pin.
  for (const CASE& c : {CASE{48, 18, 2, true, 0}, CASE{48, 8, 1, false, 1}, CASE{8, 18, 18, true, 2},
                        CASE{41, 18, 5, false, 2}}) {
    SCOPED_TRACE(std::to_string(c.family) + " " + std::to_string(c.wbx) + " sub " + std::to_string(c.sub));
    NB cell_nb, ref_nb;
    BITS ax = cell_nb.bus("x", 10), ay = cell_nb.bus("y", 9), by = cell_nb.bus("zl", c.wby), bx = cell_nb.bus("zh", c.wbx);
    S sub = c.sub == 2 ? cell_nb.in("sub") : c.sub ? VCC : GND;
    CDB_SGATE_WYSIWYG_GENERIC* cell = new_cell(cell_nb, c.family, 4);
    // AY gets no such setting, and the reference accordingly reads it as unsigned.
    cell->set_param_bool(WYS_PARAM_AX_SIGNED, true);
    cell->set_param_bool(WYS_PARAM_BX_SIGNED, c.bx_signed);
    add_port(cell, DB_IPORT_DATA_AX, ax);
    add_port(cell, DB_IPORT_DATA_AY, ay);
    add_port(cell, DB_IPORT_DATA_BY, by);
    add_port(cell, DB_IPORT_DATA_BX, bx);
    // Replaces the GND that new_cell put on this terminal; adding a second subtract terminal would
    // leave the first one at 0.
    gwnet::connect(cell->get_iterm_by_type(DB_IPORT_MAC_SUB, 0), sub);
    // Wider than the addend, at most 36 bits, and the 19 bit product, so the upper result bits
    // check the sign extension too.
    const unsigned w = 48;
    outs(cell_nb, "r", cell_result(cell, w));

    BITS rax = ref_nb.bus("x", 10), ray = ref_nb.bus("y", 9), rby = ref_nb.bus("zl", c.wby), rbx = ref_nb.bus("zh", c.wbx);
    S rsub = c.sub == 2 ? ref_nb.in("sub") : c.sub ? VCC : GND;
    // BY is filled with zeros to 18 bits so that BX starts at weight 2^18 even when BY is
    // narrower. BY = 5 and BX = 1 give 262144 + 5 = 262149.
    BITS z = ext(rby, 18, false);
    z.insert(z.end(), rbx.begin(), rbx.end());
    BITS p = mult(ref_nb, rax, true, ray, false, w);
    // The addend takes its sign from the top bit of BX if that is signed: a 2 bit BX of 11 counts
    // as -1 and gives BY - 262144. The last argument is inverted because 1 means add.
    outs(ref_nb, "r", addsub(ref_nb, z, c.bx_signed, p, true, w, ~rsub));
    EXPECT_TRUE(expect_same_function(*ref_nb.nl, *cell_nb.nl, vectors()));
    std::unique_ptr<CDB_SGATE_NETLIST> back = cdb_read_netlist_string(cdb_write_netlist_string(cell_nb.nl.get()), "mac.gwn");
    EXPECT_TRUE(expect_same_function(*ref_nb.nl, *back, vectors()));
  }
}

// Mode 8: three cells over the first one's chain output: P0, P0 + P1, P0 + P2.
TEST(MacTripleMode, SecondAndThirdCellsAddTheFirstProduct) {
  for (bool pre : {false, true}) {
    SCOPED_TRACE(pre ? "with pre-adders" : "plain");
    NB cell_nb, ref_nb;
    CDB_SGATE_WYSIWYG_GENERIC* cells[3];
    for (unsigned i = 0; i < 3; ++i) {
      const std::string k = std::to_string(i);
      BITS x = cell_nb.bus(("x" + k).c_str(), 8), a = cell_nb.bus(("a" + k).c_str(), 7), b = cell_nb.bus(("b" + k).c_str(), 7);
      cells[i] = new_cell(cell_nb, 48, 8, i);
      cells[i]->set_param_bool(WYS_PARAM_AX_SIGNED, true);
      cells[i]->set_param_bool(WYS_PARAM_AY_SIGNED, true);
      if (pre) {
        cells[i]->set_param_string(WYS_PARAM_AY_SOURCE, cdb_mac_op_src_text(2));
        // Only the middle cell subtracts in its pre-adder, so a setting read from the wrong cell
        // would change the results.
        cells[i]->set_param_bool(WYS_PARAM_AY_PREADD_SUB, i == 1);
        add_port(cells[i], DB_IPORT_DATA_AX, a);
        add_port(cells[i], DB_IPORT_DATA_AY, b);
        add_port(cells[i], DB_IPORT_DATA_AZ, x);
      } else {
        add_port(cells[i], DB_IPORT_DATA_AX, x);
        add_port(cells[i], DB_IPORT_DATA_AY, a);
      }
    }
    // Each chain output of the first cell drives two inputs, one in each later cell. The second
    // cell's own product does not reach the third.
    for (unsigned i = 1; i < 3; ++i)
      for (unsigned k = 0; k < 64; ++k)
        cells[0]->get_oterm_by_type(DB_OPORT_MAC_CHAIN_OUT, k)->insert_fanout(cells[i]->fetch_create_iterm(DB_IPORT_MAC_CHAIN_IN, k));
    const unsigned w = 40;
    for (unsigned i = 0; i < 3; ++i) outs(cell_nb, "r" + std::to_string(i) + "_", cell_result(cells[i], w));

    BITS p[3];
    for (unsigned i = 0; i < 3; ++i) {
      const std::string k = std::to_string(i);
      BITS x = ref_nb.bus(("x" + k).c_str(), 8), a = ref_nb.bus(("a" + k).c_str(), 7), b = ref_nb.bus(("b" + k).c_str(), 7);
      // 7 bit operands need 8 bits for their sum or difference, and cell 1 subtracts as set above.
      BITS y = pre ? addsub(ref_nb, a, true, b, true, 8, i == 1 ? GND : VCC) : a;
      p[i] = mult(ref_nb, x, true, y, true, w);
    }
    outs(ref_nb, "r0_", p[0]);
    outs(ref_nb, "r1_", addsub(ref_nb, p[0], true, p[1], true, w, VCC));
    outs(ref_nb, "r2_", addsub(ref_nb, p[0], true, p[2], true, w, VCC));
    EXPECT_TRUE(expect_same_function(*ref_nb.nl, *cell_nb.nl, vectors()));
    std::unique_ptr<CDB_SGATE_NETLIST> back = cdb_read_netlist_string(cdb_write_netlist_string(cell_nb.nl.get()), "mac.gwn");
    EXPECT_TRUE(expect_same_function(*ref_nb.nl, *back, vectors()));
  }
}

TEST(MacTripleMode, MissingThirdCellIsRejected) {
  NB nb;
  CDB_SGATE_WYSIWYG_GENERIC* first = new_cell(nb, 48, 8, 0);
  CDB_SGATE_WYSIWYG_GENERIC* second = new_cell(nb, 48, 8, 1);
  // One chain bit links the second cell to the first, and nothing stands in the third place. The
  // description must fail with a message that names the third cell.
  first->get_oterm_by_type(DB_OPORT_MAC_CHAIN_OUT, 0)->insert_fanout(second->fetch_create_iterm(DB_IPORT_MAC_CHAIN_IN, 0));
  std::vector<CDB_MAC_PRODUCT> products;
  std::string error;
  EXPECT_FALSE(cdb_mac_describe(first, &products, &error));
  EXPECT_NE(error.find("third"), std::string::npos) << error;
}
