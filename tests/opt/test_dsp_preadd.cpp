// Second multipliers, pre-adders and coefficients of MAC cells: adders after a cell become its
// addend, adders and ROMs before it its pre-adder and coefficient table, and every rewrite keeps
// the function (the simulator evaluates the cells by their one definition).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cdb_mac.h"
#include "cdb_mac_preadd.h"
#include "cdb_rom_node.h"
#include "dsp_flow_fixture.h"
#include "gw_equiv.h"

using namespace dsptest;

namespace {

// Builds small netlists around multipliers and MAC cells, runs the whole DSP flow or a single
// packing step on them, and checks the cells that result. BUILDER makes operators and registers
// for tests that start from plain logic, while new_cell() and add_port() make finished cells for
// tests that call one step directly. Each test clones its netlist before the step, because the
// step edits in place, and compares function afterwards. Cell modes, widths and flags are checked
// as well, since a step that refused everything would still keep the function.
BITS inverted(BITS b) {
  for (S& s : b) s = ~s;
  return b;
}

struct BUILDER {
  NB nb;
  S clk;
  // The clock input exists from the start, so reg() can be called at any point and its registers
  // share one clock.
  BUILDER() { clk = nb.in("clk"); }

  BITS mult(const BITS& a, const BITS& b, bool is_signed) {
    CDB_SGATE_OPERATOR* m = nb.op(CDB_OPER_MULTIPLY, "mult");
    m->set_signed(is_signed);
    NB::port_in(m, CDB_OPER_PORT_TYPE_A, a);
    NB::port_in(m, CDB_OPER_PORT_TYPE_B, b);
    // The output has the full product width, so no product bit is lost: 12 by 10 bits gives 22.
    return NB::port_out(m, CDB_OPER_PORT_TYPE_O, unsigned(a.size() + b.size()));
  }
  // a + b at width w.
  BITS add(const BITS& a, const BITS& b, unsigned w, bool is_signed) {
    CDB_SGATE_OPERATOR* s = nb.op(CDB_OPER_ADDITION, "add");
    s->set_signed(is_signed);
    // Both operands are brought to w bits by the adder's own signedness; a carry beyond bit w-1 is
    // dropped.
    NB::port_in(s, CDB_OPER_PORT_TYPE_A, ext(a, w, is_signed));
    NB::port_in(s, CDB_OPER_PORT_TYPE_B, ext(b, w, is_signed));
    return NB::port_out(s, CDB_OPER_PORT_TYPE_O, w);
  }
  // a - b at width w in the one-bit-wider form: (2a + 1) + (2~b + 1), the result from bit 1.
  BITS sub_wide(const BITS& a, const BITS& b, unsigned w, bool is_signed) {
    CDB_SGATE_OPERATOR* s = nb.op(CDB_OPER_ADDITION, "sub");
    s->set_signed(is_signed);
    // The two ones in bit 0 add up to a carry into bit 1, which completes the two's complement of
    // b. For a = 5, b = 3, w = 4: 11 + 25 = 36, which is 4 in five bits, and without bit 0 the
    // result is 2.
    BITS pa = {VCC}, pb = {VCC};
    BITS ea = ext(a, w, is_signed), eb = inverted(ext(b, w, is_signed));
    pa.insert(pa.end(), ea.begin(), ea.end());
    pb.insert(pb.end(), eb.begin(), eb.end());
    NB::port_in(s, CDB_OPER_PORT_TYPE_A, pa);
    NB::port_in(s, CDB_OPER_PORT_TYPE_B, pb);
    BITS o = NB::port_out(s, CDB_OPER_PORT_TYPE_O, w + 1);
    // Bit 0 only served to create the carry, so readers of the difference start at bit 1.
    return BITS(o.begin() + 1, o.end());
  }
  // a - b at width w as a + ~b with the carry-in set.
  BITS sub_cin(const BITS& a, const BITS& b, unsigned w, bool is_signed) {
    CDB_SGATE_OPERATOR* s = nb.op(CDB_OPER_ADDITION, "sub");
    s->set_signed(is_signed);
    // The carry-in supplies the +1 of the two's complement: at w = 4, 5 + 12 + 1 = 18, which is 2
    // modulo 16. The function matches sub_wide(), but the structure the flow has to recognise
    // differs.
    NB::port_in(s, CDB_OPER_PORT_TYPE_CIN, {VCC});
    NB::port_in(s, CDB_OPER_PORT_TYPE_A, ext(a, w, is_signed));
    NB::port_in(s, CDB_OPER_PORT_TYPE_B, inverted(ext(b, w, is_signed)));
    return NB::port_out(s, CDB_OPER_PORT_TYPE_O, w);
  }
  // The choice between sum and difference is a signal here, so it cannot be settled when the
  // netlist is built.
  BITS addsub(const BITS& a, const BITS& b, unsigned w, bool is_signed, const S& add_when_1) {
    CDB_SGATE_OPERATOR* s = nb.op(CDB_OPER_ADDSUB, "addsub");
    s->set_signed(is_signed);
    NB::port_in(s, CDB_OPER_PORT_TYPE_A, ext(a, w, is_signed));
    NB::port_in(s, CDB_OPER_PORT_TYPE_B, ext(b, w, is_signed));
    NB::port_in(s, CDB_OPER_PORT_TYPE_ADDSUB, {add_when_1});
    return NB::port_out(s, CDB_OPER_PORT_TYPE_O, w);
  }
  BITS reg(const BITS& d) {
    BITS q;
    for (const S& b : d) {
      auto* r = new CDB_SGATE_DFF(nullptr);
      nb.nl->add_node(r);
      r->create_output_term();
      // Input 0 takes the data bit and input 1 the shared clock; the other register inputs are not
      // connected here.
      gwnet::connect(r->get_input_term(0), b);
      gwnet::connect(r->get_input_term(1), clk);
      q.push_back(S{r->get_output_term(0)});
    }
    return q;
  }
  void outs(const BITS& y, const std::string& stem = "y") {
    for (unsigned i = 0; i < y.size(); ++i) nb.out(stem + std::to_string(i), y[i]);
  }
};

SIM_EQUIV_OPTIONS cycles() { return flow_cycles(32); }

std::string modes_of(const CDB_SGATE_NETLIST* nl) {
  std::string s;
  CUT_MAC_UNIFIED_UTIL util;
  // Modes appear in the order macs() returns the cells, separated by blanks. Comparing with "8 8
  // 8" therefore checks the number of cells too, and a netlist without cells gives an empty
  // string.
  for (const CDB_SGATE_WYSIWYG_GENERIC* c : macs(nl)) s += (s.empty() ? "" : " ") + std::to_string(util.get_basic_mode(c));
  return s;
}

// A MAC cell built by hand, with the terminals of its port map.
CDB_SGATE_WYSIWYG_GENERIC* new_cell(NB& nb, unsigned family, unsigned mode) {
  // A family other than 48 or 8 gets the cell kind of family 41.
  const unsigned kind = family == 48 ? CDB_WYS_MAC_FAMILY_48 : family == 8 ? CDB_WYS_MAC_FAMILY_8 : CDB_WYS_MAC_FAMILY_41;
  auto* cell = cdb_cast_to_mac(CDB_SGATE_WYSIWYG_FACTORY::create_wysiwyg(0, kind, nullptr, nullptr));
  nb.nl->add_node(cell);
  opt_dsp_setup_mac_ports(cell);
  // Needs the terminals made by the port setup above, as the lookup result is used without a null
  // check. These controls are tied to ground because no hand-built case drives them.
  for (unsigned t : {DB_IPORT_MAC_SUB, DB_IPORT_MAC_NEGATE, DB_IPORT_MAC_3197}) cell->get_iterm_by_type(t, 0)->set_gnd();
  cell->set_param_string(WYS_PARAM_BASIC_MODE, cdb_mac_mode_text(mode));
  // Position 0 suits a cell on its own; a test that builds a chained group overwrites it with each
  // cell's place.
  cell->set_param_int(WYS_PARAM_SUB_LOCATION, 0);
  return cell;
}

void add_port(CDB_SGATE_WYSIWYG_GENERIC* cell, unsigned port, const BITS& bits, bool is_signed) {
  // Terminals are appended, lowest bit first. Call this once per port: a second call would add
  // more terminals while the width parameter recorded only the later bits.
  for (const S& s : bits) gwnet::connect(cell->create_input_term(port), s);
  // The port's distance from AX indexes the width table and is also added to WYS_PARAM_AX_SIGNED.
  // This relies on AX, AY, BX and BY being numbered in a row, with their sign flags in the same
  // order. AY gives 1, hence the second width and the second flag. Other ports must not be passed.
  const unsigned i = port - DB_IPORT_DATA_AX;
  const unsigned widths[4] = {WYS_PARAM_AX_WIDTH, WYS_PARAM_AY_WIDTH, WYS_PARAM_BX_WIDTH, WYS_PARAM_BY_WIDTH};
  cell->set_param_int(widths[i], int64_t(bits.size()));
  cell->set_param_bool(WYS_PARAM_AX_SIGNED + i, is_signed);
}

BITS result(CDB_SGATE_WYSIWYG_GENERIC* cell, unsigned w) {
  BITS r;
  // Takes the low w result bits; the cell must already have its output terminals.
  for (unsigned i = 0; i < w; ++i) r.push_back(S{cell->get_oterm_by_type(DB_OPORT_DATA_OUT_A, i)});
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// An adder after a mode-2 cell becomes its addend (mode 4)
// ---------------------------------------------------------------------------------------------

enum ADDER_FORM { PLAIN, CONSTANT_ON_B, SUB_WIDE, SUB_CIN, ADDSUB };

// Each row combines one 12 by 10 product with an addend. Rows ending in mode 4 expect the adder
// inside the cell, rows ending in mode 2 expect it to stay outside.
struct MERGE_CASE {
  const char* name;
  unsigned family;
  bool is_signed;
  // Width in bits of the addend, or of the constant when the form is CONSTANT_ON_B.
  unsigned addend;
  ADDER_FORM form;
  unsigned mode;  // of the cell afterwards
  int sub;        // the cell's subtract input afterwards: 0 GND, 1 VCC, 2 driven, -1 unchecked
};

// The rows differ only in their data, so a new adder form needs an enumerator, a branch in the
// switch and a row.
class DspSecondMultiplier : public ::testing::TestWithParam<MERGE_CASE> {};

TEST_P(DspSecondMultiplier, AddendUpTo36BitsJoinsTheCell) {
  const MERGE_CASE& c = GetParam();
  BUILDER b;
  BITS p = b.mult(b.nb.bus("x", 12), b.nb.bus("y", 10), c.is_signed);
  BITS z = b.nb.bus("z", c.addend);
  // One bit more than the wider operand, so the sum cannot overflow: an 8-bit addend gives w = 23
  // and a 36-bit one gives 37.
  const unsigned w = std::max<unsigned>(c.addend, 22) + 1;
  switch (c.form) {
    case PLAIN: b.outs(b.add(z, p, w, c.is_signed)); break;
    case CONSTANT_ON_B: {
      // The product on A and a constant on B: the adder's ports are swapped first.
      BITS k;
      // Sets bits 0, 3, 6 and so on. With 21 bits the highest one set is 18, so the top bit is 0
      // and the value, 299593, is positive in a signed adder too.
      for (unsigned i = 0; i < c.addend; ++i) k.push_back(i % 3 == 0 ? VCC : GND);
      b.outs(b.add(p, k, w, c.is_signed));
      break;
    }
    // The product is the operand taken away, z - p, so a merged cell must subtract its product;
    // the row expects the subtract input at VCC.
    case SUB_WIDE: b.outs(b.sub_wide(z, p, w, c.is_signed)); break;
    case SUB_CIN: b.outs(b.sub_cin(z, p, w, c.is_signed)); break;
    case ADDSUB: b.outs(b.addsub(z, p, w, c.is_signed, b.nb.in("add"))); break;
  }
  CDB_SGATE_NETLIST* nl = b.nb.nl.get();
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  run_flow(nl, c.family);
  // Comparing the whole string also fails when the flow leaves two cells or none.
  EXPECT_EQ(modes_of(nl), std::to_string(c.mode));
  EXPECT_TRUE(expect_same_function(*before, *nl, cycles()));
  std::vector<CDB_SGATE_WYSIWYG_GENERIC*> cells = macs(nl);
  ASSERT_EQ(cells.size(), 1u);
  if (c.mode == 4) {
    // The low 18 bits of the addend on BY, the rest on BX.
    EXPECT_EQ(cells[0]->get_param_int(WYS_PARAM_BY_WIDTH), 18);
    // Counts the extension bits of the adder's operand. A 20-bit addend is added at w = 23, so BX
    // holds 5 bits. A 36-bit one has w = 37, which is capped at 36 and leaves 18.
    EXPECT_EQ(cells[0]->get_param_int(WYS_PARAM_BX_WIDTH), int64_t(std::min(w, 36u)) - 18);
    // A positive constant reads as unsigned, however the adder is flagged.
    EXPECT_EQ(cells[0]->get_param_bool(WYS_PARAM_BX_SIGNED), c.is_signed && c.form != CONSTANT_ON_B);
  }
  // Rows that leave the adder outside carry -1, and the subtract input is then not examined.
  if (c.sub >= 0) {
    const CDB_SGATE_ITERM* sub = cells[0]->get_iterm_by_type(DB_IPORT_MAC_SUB, 0);
    // An add/subtract chosen at run time has to arrive as a real signal, so a source is required
    // and not a constant level.
    if (c.sub == 2) EXPECT_NE(sub->get_source(), nullptr);
    else EXPECT_EQ(sub->is_vcc(), c.sub == 1);
  }
}

// Rows 36 and 37 pin both sides of the width limit. The two subtractor forms sit side by side
// because they compute the same difference, yet only the wide form is expected to merge.
INSTANTIATE_TEST_SUITE_P(
    Cases, DspSecondMultiplier,
    ::testing::Values(MERGE_CASE{"f48_signed_36", 48, true, 36, PLAIN, 4, 0},
                      MERGE_CASE{"f48_signed_37_stays", 48, true, 37, PLAIN, 2, -1},
                      MERGE_CASE{"f48_signed_20", 48, true, 20, PLAIN, 4, 0},
                      MERGE_CASE{"f48_unsigned_8", 48, false, 8, PLAIN, 4, 0},
                      MERGE_CASE{"f41_unsigned_33", 41, false, 33, PLAIN, 4, 0},
                      MERGE_CASE{"f48_constant_addend_swapped", 48, true, 21, CONSTANT_ON_B, 4, 0},
                      MERGE_CASE{"f48_subtracted", 48, true, 24, SUB_WIDE, 4, 1},
                      MERGE_CASE{"f41_addsub", 41, true, 31, ADDSUB, 4, 2},
                      MERGE_CASE{"f48_carry_in_subtractor_stays", 48, true, 20, SUB_CIN, 2, -1}),
    [](const ::testing::TestParamInfo<MERGE_CASE>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// Pre-adders in front of a cell
// ---------------------------------------------------------------------------------------------

enum PRE_FORM { PRE_ADD, PRE_SUB, PRE_ADD_REGISTERED };

// Each row describes c * (a + b) or c * (a - b), with a and b of n bits.
struct PRE_CASE {
  const char* name;
  unsigned family;
  bool is_signed;
  unsigned n, other;  // pre-adder operand width (its sum is one wider), the other factor's width
  PRE_FORM form;
  // False means that the product still becomes a cell while the adder remains in front of it.
  bool packed;
};

class DspPreadderPacking : public ::testing::TestWithParam<PRE_CASE> {};

TEST_P(DspPreadderPacking, AdderInFrontOfTheMultiplierMovesIntoTheCell) {
  const PRE_CASE& c = GetParam();
  BUILDER b;
  BITS a = b.nb.bus("a", c.n), bb = b.nb.bus("b", c.n);
  // One extra bit holds the carry or the sign: two 19-bit operands give a 20-bit sum.
  BITS sum = c.form == PRE_SUB ? b.sub_wide(a, bb, c.n + 1, c.is_signed) : b.add(a, bb, c.n + 1, c.is_signed);
  // The register sits between adder and multiplier. Absorbing the adder past it would change the
  // cycle in which the operands are used, so the row expects a refusal.
  if (c.form == PRE_ADD_REGISTERED) sum = b.reg(sum);
  b.outs(b.mult(b.nb.bus("c", c.other), sum, c.is_signed));
  CDB_SGATE_NETLIST* nl = b.nb.nl.get();
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  run_flow(nl, c.family);
  EXPECT_TRUE(expect_same_function(*before, *nl, cycles()));
  std::vector<CDB_SGATE_WYSIWYG_GENERIC*> cells = macs(nl);
  // Holds for refused rows too, and guards the accesses to cells[0] below.
  ASSERT_EQ(cells.size(), 1u) << modes_of(nl);
  CUT_MAC_UNIFIED_UTIL util;
  EXPECT_EQ(util.is_preadder_used(cells[0]), c.packed);
  if (c.packed) {
    // The cell must record which operation it absorbed, as a sum and a difference use the same
    // operand ports.
    EXPECT_EQ(cells[0]->get_param_bool(WYS_PARAM_AY_PREADD_SUB), c.form == PRE_SUB);
    // The pre-adder's operands without their repeated sign bit.
    const unsigned first = c.family == 48 ? DB_IPORT_DATA_AX : DB_IPORT_DATA_AY;
    // Together these two checks fix the operand at exactly n bits: for n = 19 terminal 18 exists
    // and terminal 19 does not.
    EXPECT_NE(cells[0]->get_iterm_by_type(first, c.n - 1), nullptr);
    EXPECT_EQ(cells[0]->get_iterm_by_type(first, c.n), nullptr);
  }
}

// On family 48 operands of 19 bits fit, while 26 bits, with a 27-bit sum, do not. In the unsigned
// difference row 3 - 5 reads as 8190 on the 13-bit result, a value that depends on the wrap at
// that width.
INSTANTIATE_TEST_SUITE_P(
    Cases, DspPreadderPacking,
    ::testing::Values(PRE_CASE{"f48_wide_sum", 48, true, 19, 12, PRE_ADD, true},
                      PRE_CASE{"f48_wide_difference", 48, true, 19, 12, PRE_SUB, true},
                      PRE_CASE{"f48_sum_of_26_too_wide", 48, true, 26, 12, PRE_ADD, false},
                      PRE_CASE{"f8_18_bit_sum", 8, true, 17, 18, PRE_ADD, true},
                      PRE_CASE{"f41_difference", 41, true, 12, 14, PRE_SUB, true},
                      PRE_CASE{"f8_unsigned_difference_refused", 8, false, 12, 14, PRE_SUB, false},
                      PRE_CASE{"f48_through_a_register_refused", 48, true, 19, 12, PRE_ADD_REGISTERED, false}),
    [](const ::testing::TestParamInfo<PRE_CASE>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// Coefficient ROMs
// ---------------------------------------------------------------------------------------------

TEST(DspCoefficientPacking, TwoBitAddressRomBecomesCoefficientsZeroToThree) {
  // The same stored words are read both ways: 7 is binary 111 and 6 is 110, so as signed 3-bit
  // coefficients they become -1 and -2, while 3 and 1 stay as they are.
  for (bool is_signed : {true, false}) {
    SCOPED_TRACE(is_signed ? "signed" : "unsigned");
    BUILDER b;
    BITS addr = b.nb.bus("addr", 2);
    auto* rom = new CDB_SGATE_SYNC_ROM("rom", 2, 3);
    b.nb.nl->add_node(rom);
    // The word at index i is the one read at address i, so coefficient i must equal entry i.
    rom->m_contents = {3, 7, 1, 6};
    for (const S& s : addr) gwnet::connect(rom->create_input_term(CDB_ROM_PORT_ADDRESS), s);
    // With writes tied off the contents are constant, which is what allows a fixed table to stand
    // in for the memory.
    rom->create_input_term(CDB_ROM_PORT_WRITE_ENABLE)->set_gnd();
    BITS data;
    for (unsigned j = 0; j < 3; ++j) data.push_back(S{rom->create_output_term()});
    b.outs(b.mult(data, b.nb.bus("y", 12), is_signed));
    CDB_SGATE_NETLIST* nl = b.nb.nl.get();
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
    run_flow(nl, 48);
    EXPECT_TRUE(expect_same_function(*before, *nl, cycles()));
    std::vector<CDB_SGATE_WYSIWYG_GENERIC*> cells = macs(nl);
    ASSERT_EQ(cells.size(), 1u);
    const CDB_SGATE_WYSIWYG_GENERIC* cell = cells[0];
    ASSERT_EQ(cdb_mac_port_source(cell, DB_IPORT_DATA_AX), 0u);
    const std::vector<int64_t> expected =
        is_signed ? std::vector<int64_t>{3, -1, 1, -2, 0, 0, 0, 0} : std::vector<int64_t>{3, 7, 1, 6, 0, 0, 0, 0};
    // All eight coefficients are compared. A two-bit address reaches only the first four, and the
    // rest must be zero.
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(cell->get_param_int(WYS_PARAM_AX_COEF_0 + i), expected[i]) << i;
    EXPECT_EQ(cell->get_param_int(WYS_PARAM_AX_WIDTH), 0);
    // The two address bits drive the lower select inputs; the third has to be grounded or the
    // selection could leave entries 0 to 3.
    EXPECT_TRUE(cell->get_iterm_by_type(DB_IPORT_COEF_SEL_A, 2)->is_gnd());
    // The memory itself must be gone, not merely copied into the cell.
    EXPECT_EQ(cdb_netlist_has_rom_nodes(nl), false);
  }
}

// Calls the packing step alone on a hand-built cell, so the outcome does not depend on what the
// rest of the flow would do.
TEST(DspCoefficientPacking, ConstantOperandIsCoefficientZero) {
  NB nb;
  CDB_SGATE_WYSIWYG_GENERIC* cell = new_cell(nb, 48, 2);
  // Lowest bit first, so the pattern 1, 0, 1, 0 is the value 5.
  add_port(cell, DB_IPORT_DATA_AX, {VCC, GND, VCC, GND}, false);
  add_port(cell, DB_IPORT_DATA_AY, nb.bus("y", 10), true);
  for (unsigned i = 0; i < 36; ++i) nb.out("r" + std::to_string(i), S{cell->get_oterm_by_type(DB_OPORT_DATA_OUT_A, i)});
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nb.nl);
  // The operand starts out as a direct input; the step reports its success by changing source_mode
  // in this structure.
  OPT_DSP_MAC_OPERAND_INFO info{CDB_MAC_OP_SRC_DIRECT, nullptr};
  opt_dsp_pack_coefficient(cell, DB_IPORT_DATA_AX, &info);
  EXPECT_EQ(info.source_mode, CDB_MAC_OP_SRC_COEF);
  EXPECT_EQ(cell->get_param_int(WYS_PARAM_AX_COEF_0), 5);
  // With three grounded selects the cell reads coefficient 0, the one that now holds the constant.
  for (unsigned k = 0; k < 3; ++k) EXPECT_TRUE(cell->get_iterm_by_type(DB_IPORT_COEF_SEL_A, k)->is_gnd());
  EXPECT_TRUE(expect_same_function(*before, *nb.nl));
}

// ---------------------------------------------------------------------------------------------
// Operand swap
// ---------------------------------------------------------------------------------------------

// A 19-bit Y does not fit the X side on families 8 and 41, nor in a mode with an 18-bit X.
TEST(DspOperandSwap, YOf19BitsStaysWhereXIsNarrower) {
  struct CASE {
    unsigned family, mode;
    bool swaps;
  };
  // Only the first row swaps. The same family in mode 2 refuses, which shows that the limit
  // follows the mode as well as the family.
  for (const CASE& c : {CASE{48, 9, true}, CASE{48, 2, false}, CASE{8, 9, false}, CASE{41, 2, false}}) {
    const unsigned family = c.family;
    SCOPED_TRACE(std::to_string(family) + " mode " + std::to_string(c.mode));
    NB nb;
    CDB_SGATE_WYSIWYG_GENERIC* cell = new_cell(nb, family, c.mode);
    // X and Y differ in width and in signedness, so a swap that moved the wires but forgot a
    // parameter would show up below.
    add_port(cell, DB_IPORT_DATA_AX, nb.bus("x", 11), false);
    add_port(cell, DB_IPORT_DATA_AY, nb.bus("y", 19), true);
    // The mode-9 cells are observed on 54 result bits, the others on 36.
    for (unsigned i = 0; i < (c.mode == 9 ? 54u : 36u); ++i) nb.out("r" + std::to_string(i), S{cell->get_oterm_by_type(DB_OPORT_DATA_OUT_A, i)});
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nb.nl);
    FLOW flow(nb.nl.get(), family);
    // Called directly on the factory, so a refusal comes from this method and not from an earlier
    // step of the flow.
    const bool swapped = flow.wys.m_wys_factory->swap_mult_operands(cell, DB_IPORT_DATA_AX, DB_IPORT_DATA_AY);
    EXPECT_EQ(swapped, c.swaps);
    // The sign flag has to travel with its operand: AX starts unsigned with 11 bits and is signed
    // with 19 after a swap. A refusal must leave both parameters as they were.
    EXPECT_EQ(cell->get_param_bool(WYS_PARAM_AX_SIGNED), swapped);
    EXPECT_EQ(cell->get_param_int(WYS_PARAM_AX_WIDTH), swapped ? 19 : 11);
    EXPECT_TRUE(expect_same_function(*before, *nb.nl));
  }
}

// ---------------------------------------------------------------------------------------------
// Triples of mode-9 cells with pre-adders (family 48)
// ---------------------------------------------------------------------------------------------

struct TRIPLE_CASE {
  const char* name;
  unsigned pre1, pre2, pre3;  // the pre-adders' sum widths
  // Puts the sum on AX and the plain factor on AY in the third cell only, so the pass has to
  // exchange the two operands before it can group the cells.
  bool third_on_ax;           // the third cell's pre-adder arrives on AX (swapped first)
  bool packed;
};

class DspTriplePreadder : public ::testing::TestWithParam<TRIPLE_CASE> {};

TEST_P(DspTriplePreadder, ThreeCellsBecomeOneGroup) {
  const TRIPLE_CASE& c = GetParam();
  BUILDER b;
  CDB_SGATE_WYSIWYG_GENERIC* cells[3];
  const unsigned pre[3] = {c.pre1, c.pre2, c.pre3};
  // Widths of the plain factors, which stay the same in all rows; only the pre-adder sums vary.
  const unsigned xw[3] = {18, 25, 25};
  for (unsigned i = 0; i < 3; ++i) {
    const std::string k = std::to_string(i);
    // Operands are one bit narrower than their sum: a 26-bit sum comes from two 25-bit inputs.
    BITS a = b.nb.bus(("a" + k).c_str(), pre[i] - 1), bb = b.nb.bus(("b" + k).c_str(), pre[i] - 1);
    BITS sum = b.add(a, bb, pre[i], true);
    cells[i] = new_cell(b.nb, 48, 9);
    const bool on_ax = i == 2 && c.third_on_ax;
    add_port(cells[i], on_ax ? DB_IPORT_DATA_AY : DB_IPORT_DATA_AX, b.nb.bus(("x" + k).c_str(), xw[i]), true);
    add_port(cells[i], on_ax ? DB_IPORT_DATA_AX : DB_IPORT_DATA_AY, sum, true);
  }
  // The first cell feeds both sums, s = p0 + p1 and t = p0 + p2. That shared product ties the
  // three cells together as one candidate group.
  b.outs(b.add(result(cells[0], 54), result(cells[1], 54), 56, true), "s");
  b.outs(b.add(result(cells[0], 54), result(cells[2], 54), 56, true), "t");
  CDB_SGATE_NETLIST* nl = b.nb.nl.get();
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  {
    FLOW flow(nl, 48);
    // Only this pass runs, so its return value and the cell modes below describe the same
    // decision.
    EXPECT_EQ(flow.wys.pack_triple_preadder_coefs(), c.packed);
  }
  // Sweeping comes before the cells are counted, so that nodes left without use do not enter the
  // mode string.
  nl->sweep();
  // The group changes as a whole or not at all: one sum that is too wide leaves all three cells in
  // mode 9.
  EXPECT_EQ(modes_of(nl), c.packed ? "8 8 8" : "9 9 9");
  EXPECT_TRUE(expect_same_function(*before, *nl, cycles()));
  if (c.packed) {
    CUT_MAC_UNIFIED_UTIL util;
    for (const CDB_SGATE_WYSIWYG_GENERIC* cell : macs(nl)) EXPECT_TRUE(util.is_preadder_used(cell));
  }
}

// The refused rows each exceed one limit by a single bit: 27 instead of 26 in the first cell, 20
// instead of 19 in the second.
INSTANTIATE_TEST_SUITE_P(Cases, DspTriplePreadder,
                         ::testing::Values(TRIPLE_CASE{"widths_26_19_19", 26, 19, 19, false, true},
                                           TRIPLE_CASE{"third_swapped", 26, 19, 19, true, true},
                                           TRIPLE_CASE{"first_27_refused", 27, 19, 19, false, false},
                                           TRIPLE_CASE{"second_20_refused", 26, 20, 19, false, false}),
                         [](const ::testing::TestParamInfo<TRIPLE_CASE>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// A direct X beside a Y pre-adder on family 48 moves to AZ when it fits
// ---------------------------------------------------------------------------------------------

TEST(DspPreadderPacking, DirectXMovesToAzUpTo22BitsOr25InMode8) {
  struct CASE {
    unsigned mode, width;
    bool packed;
  };
  // A 24-bit X appears in both modes and is accepted only in mode 8. The rows with 26 and 22 bits
  // show that mode 8 has a limit too and that mode 9 can accept.
  for (const CASE& c : {CASE{8, 24, true}, CASE{9, 24, false}, CASE{8, 26, false}, CASE{9, 22, true}}) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " AX " + std::to_string(c.width));
    BUILDER b;
    BITS a = b.nb.bus("a", 11), bb = b.nb.bus("b", 11);
    BITS sum = b.add(a, bb, 12, true);
    // The packing step wants the adder node itself, which is reached through the driver of the
    // sum's lowest bit.
    CDB_SGATE_NODE* adder = sum[0].o->get_my_node();
    CDB_SGATE_WYSIWYG_GENERIC* cells[3];
    // Mode 8 is built as a chained group of three, mode 9 as a single cell.
    const unsigned group = c.mode == 8 ? 3 : 1;
    for (unsigned i = 0; i < group; ++i) {
      const std::string k = std::to_string(i);
      cells[i] = new_cell(b.nb, 48, c.mode);
      cells[i]->set_param_int(WYS_PARAM_SUB_LOCATION, i);
      // Only the first cell carries the width under test and the pre-adder; the other two get
      // 9-bit operands to complete the group.
      add_port(cells[i], DB_IPORT_DATA_AX, b.nb.bus(("x" + k).c_str(), i ? 9 : c.width), true);
      add_port(cells[i], DB_IPORT_DATA_AY, i ? b.nb.bus(("y" + k).c_str(), 9) : sum, true);
      // Cell 0 exists by the time the later cells are linked to it, which is why the loop skips
      // the link for i = 0.
      if (i) opt_dsp_connect_chain(cells[0], cells[i]);
      b.outs(result(cells[i], 54), "r" + k + "_");
    }
    CDB_SGATE_NETLIST* nl = b.nb.nl.get();
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
    FLOW flow(nl, 48);
    // These descriptions are filled in by hand because the step is called without the rest of the
    // flow: X is a direct input with no node, Y comes from the adder.
    OPT_DSP_MAC_OPERAND_INFO ax{CDB_MAC_OP_SRC_DIRECT, nullptr}, ay{CDB_MAC_OP_SRC_PREADDER, adder};
    OPT_DSP_MAC_OPERAND_INFO bx, by;
    EXPECT_EQ(flow.wys.m_wys_factory->pack_preadder_coef(cells[0], &ax, &ay, &bx, &by), c.packed);
    nl->sweep();
    // On success X moves to AZ with its width, freeing AX for a pre-adder operand. On refusal AZ
    // stays at 0 and AX keeps its old width.
    EXPECT_EQ(cells[0]->get_param_int(WYS_PARAM_AZ_WIDTH_ENUM), c.packed ? int64_t(c.width) : 0);
    // The pre-adder's two 11-bit operands, without their repeated sign bits.
    EXPECT_EQ(cells[0]->get_param_int(WYS_PARAM_AX_WIDTH), c.packed ? 11 : int64_t(c.width));
    EXPECT_TRUE(expect_same_function(*before, *nl, cycles()));
  }
}

// ---------------------------------------------------------------------------------------------
// One adder on both operands of a product
// ---------------------------------------------------------------------------------------------

// (a + b)^2 + (c + d)^2 on family 48 (mode 7, pre-adders on all four ports) is packed; family 8
// refuses X and Y pre-adders, and so does family 48 when only one product is a square.
TEST(DspPreadderPacking, SquaresOfPreaddersOnlyInMode7OnFamily48) {
  // Each row sums two products at 36 bits and changes either the family or the second factor, so a
  // refusal can be traced to one of them.
  struct CASE {
    unsigned family;
    bool both_squares, packed;
  };
  for (const CASE& c : {CASE{48, true, true}, CASE{8, true, false}, CASE{48, false, false}}) {
    SCOPED_TRACE(std::to_string(c.family) + (c.both_squares ? " two squares" : " one square"));
    BUILDER b;
    BITS s0 = b.add(b.nb.bus("a", 16), b.nb.bus("b", 16), 17, true);
    BITS s1 = b.add(b.nb.bus("c", 16), b.nb.bus("d", 16), 17, true);
    // The same bus goes to both multiplier ports, so a single adder feeds X and Y.
    BITS p0 = b.mult(s0, s0, true);
    // Without the second square the sum c + d meets a direct 17-bit input, and only the first
    // product still has one adder on both operands.
    BITS p1 = b.mult(s1, c.both_squares ? s1 : b.nb.bus("e", 17), true);
    // Each product of two 17-bit factors has 34 bits, so 36 bits hold the sum without overflow.
    b.outs(b.add(p0, p1, 36, true));
    CDB_SGATE_NETLIST* nl = b.nb.nl.get();
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
    run_flow(nl, c.family);
    EXPECT_TRUE(expect_same_function(*before, *nl, cycles()));
    std::vector<CDB_SGATE_WYSIWYG_GENERIC*> cells = macs(nl);
    ASSERT_EQ(cells.size(), 1u) << modes_of(nl);
    // Mode 7 is expected even where the pre-adders are refused: both products still share one cell
    // and only the adders stay outside.
    EXPECT_EQ(modes_of(nl), "7");
    CUT_MAC_UNIFIED_UTIL util;
    EXPECT_EQ(util.is_preadder_used(cells[0]), c.packed);
  }
}
