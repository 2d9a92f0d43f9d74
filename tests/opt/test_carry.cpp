// Carry chains of arithmetic cells. First the host's reading of the cells: a chain wired by hand
// must compute its adder in the simulator and through the BLIF writer, and the same chain with
// its inputs in the wrong order must not. Then the carry pass: adders, registers and BUSMUXes
// behind them, absorbed input logic, each rewrite checked by the simulator.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cdb_blif.h"
#include "cdb_netlist_io.h"
#include "cdb_wysiwyg_cells.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "gw_internal_error.h"
#include "gw_script_fuzz.h"
#include "opt_carry.h"
#include "opt_operator.h"
#include "opt_rtl_script.h"
#include "rtl_family_info.h"
#include "test_op_add_net.h"

using namespace add_test;

namespace {

std::unique_ptr<CDB_SGATE_NETLIST> blif_round_trip(const CDB_SGATE_NETLIST& nl) {
  std::ostringstream out;
  cdb_write_blif(&nl, out, "chain.blif");
  std::istringstream in(out.str());
  return cdb_read_blif(in, "chain.blif");
}

CDB_SGATE_WYSIWYG* lcell(NET& n, uint64_t mask) {
  auto* c = new CDB_SGATE_WYSIWYG(nullptr, RTL_WYS_LCELL);
  n.nl()->add_node(c, true);
  c->set_mode(RTL_WYS_MODE_ARITHMETIC);
  c->set_lut_mask(mask);
  return c;
}

// a - b = a + ~b + 1 as a reference operator netlist.
std::unique_ptr<CDB_SGATE_NETLIST> subtractor(unsigned w) {
  NET n;
  BUS a = n.bus("a", w), b = n.bus("b", w), nb;
  for (const SIGNAL& s : b) nb.push_back(~s);
  n.outs("s", NET::obus(n.add(a, nb, w, kVcc)));
  return clone_netlist(*n.nl());
}

// A hand-wired subtractor of one-bit cells. Each cell computes A + ~B + CIN: carry (lower half,
// indexed A + 2B + 4CIN) 0xB2, sum (upper half) 0x69. `order` says which operand goes on which
// input: the right order puts a on A and b on B; the wrong orders swap them or swap the halves.
enum WIRING { RIGHT, SWAPPED_OPERANDS, SWAPPED_HALVES };
std::unique_ptr<CDB_SGATE_NETLIST> one_bit_chain(unsigned w, WIRING order) {
  NET n;
  BUS a = n.bus("a", w), b = n.bus("b", w);
  const uint64_t mask = order == SWAPPED_HALVES ? 0xB269 : 0x69B2;
  CDB_SGATE_OTERM* carry = nullptr;
  for (unsigned i = 0; i < w; ++i) {
    CDB_SGATE_WYSIWYG* c = lcell(n, mask);
    connect(c->fetch_create_iterm(DB_IPORT_DATAA), order == SWAPPED_OPERANDS ? b[i] : a[i]);
    connect(c->fetch_create_iterm(DB_IPORT_DATAB), order == SWAPPED_OPERANDS ? a[i] : b[i]);
    CDB_SGATE_ITERM* cin = c->fetch_create_iterm(DB_IPORT_CIN);
    if (carry) carry->insert_fanout(cin);
    else cin->set_vcc();
    n.out(numbered("s[", i) + "]", SIGNAL{c->fetch_create_oterm(DB_OPORT_COMBOUT)});
    carry = c->fetch_create_oterm(DB_OPORT_COUT);
  }
  return clone_netlist(*n.nl());
}

// The same with two-bit cells: quadrants 0 and 2 pass a (main input), quadrants 1 and 3 invert
// b (0x00FF); the wrong order puts b on the passing quadrants.
std::unique_ptr<CDB_SGATE_NETLIST> two_bit_chain(unsigned w, WIRING order) {
  NET n;
  BUS a = n.bus("a", w), b = n.bus("b", w);
  CDB_SGATE_OTERM* carry = nullptr;
  const bool swap = order == SWAPPED_OPERANDS;
  for (unsigned i = 0; i < w; i += 2) {
    CDB_SGATE_WYSIWYG* c = lcell(n, 0xFF0000FFFF0000FFull);
    connect(c->fetch_create_iterm(DB_IPORT_DATAD), swap ? b[i] : a[i]);
    connect(c->fetch_create_iterm(DB_IPORT_DATAE), swap ? a[i] : b[i]);
    connect(c->fetch_create_iterm(DB_IPORT_DATAD1), swap ? b[i + 1] : a[i + 1]);
    connect(c->fetch_create_iterm(DB_IPORT_DATAF), swap ? a[i + 1] : b[i + 1]);
    CDB_SGATE_ITERM* cin = c->fetch_create_iterm(DB_IPORT_CIN);
    if (carry) carry->insert_fanout(cin);
    else cin->set_vcc();
    n.out(numbered("s[", i) + "]", SIGNAL{c->fetch_create_oterm(DB_OPORT_COMBOUT)});
    n.out(numbered("s[", i + 1) + "]", SIGNAL{c->fetch_create_oterm(DB_OPORT_COMBOUT1)});
    carry = c->fetch_create_oterm(DB_OPORT_COUT);
  }
  return clone_netlist(*n.nl());
}

TEST(CarryCells, SimulatorAndBlifReadEachInputWhereTheMaskSaysIt) {
  struct CASE {
    const char* name;
    std::unique_ptr<CDB_SGATE_NETLIST> (*build)(unsigned, WIRING);
    WIRING order;
    bool same;
  };
  const CASE cases[] = {
      {"one-bit", one_bit_chain, RIGHT, true},
      {"one-bit swapped operands", one_bit_chain, SWAPPED_OPERANDS, false},
      {"one-bit swapped halves", one_bit_chain, SWAPPED_HALVES, false},
      {"two-bit", two_bit_chain, RIGHT, true},
      {"two-bit swapped operands", two_bit_chain, SWAPPED_OPERANDS, false},
  };
  for (const CASE& c : cases) {
    for (unsigned w : {2u, 4u, 8u, 32u, 64u}) {
      std::unique_ptr<CDB_SGATE_NETLIST> ref = subtractor(w), chain = c.build(w, c.order);
      SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(w));
      EXPECT_EQ(bool(expect_same_function(*ref, *chain)), c.same);
      std::unique_ptr<CDB_SGATE_NETLIST> back = blif_round_trip(*chain);
      ASSERT_TRUE(back);
      EXPECT_EQ(bool(expect_same_function(*ref, *back)), c.same);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The carry pass
// ---------------------------------------------------------------------------------------------

constexpr unsigned ONE_BIT = 4;       // one adder bit per cell, cells with enable, preset, aload
constexpr unsigned ONE_BIT_INVA = 6;  // the same with an invert-A input
constexpr unsigned TWO_BIT = 5;       // two adder bits per cell
constexpr unsigned Q6_ONE_BIT = 44;   // one adder bit per cell beside six-input q6 comb cells

// Sets the host's LUT size for a test and puts the old one back.
struct LUT_SIZE {
  explicit LUT_SIZE(unsigned n) : m_old(CDB_LUTMASK::max_num_inputs) { CDB_LUTMASK::max_num_inputs = n; }
  ~LUT_SIZE() { CDB_LUTMASK::max_num_inputs = m_old; }
  unsigned m_old;
};

void run_carry(CDB_SGATE_NETLIST* nl, unsigned family) {
  CMP_FACADE_STANDIN facade(family);
  RTL_CARRY carry(&facade);
  CDB_SGATE_HIERARCHY hierarchy("top");
  carry.process_adders(nl, &hierarchy);
}

std::vector<CDB_SGATE_WYSIWYG*> cells_of(const CDB_SGATE_NETLIST* nl) {
  std::vector<CDB_SGATE_WYSIWYG*> cells;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->is_wysiwyg()) cells.push_back(n->cast_to_wysiwyg());
  return cells;
}

// The arithmetic cells in carry order, chain after chain (a chain starts at a cell whose carry-in
// does not come from a cell).
std::vector<CDB_SGATE_WYSIWYG*> chain_of(const CDB_SGATE_NETLIST* nl) {
  std::vector<CDB_SGATE_WYSIWYG*> order;
  for (CDB_SGATE_WYSIWYG* c : cells_of(nl)) {
    CDB_SGATE_ITERM* cin = c->get_iterm_by_type(DB_IPORT_CIN);
    if (cin && cin->get_source() && cin->get_source()->get_my_node()->is_wysiwyg()) continue;
    for (CDB_SGATE_WYSIWYG* cur = c; cur;) {
      order.push_back(cur);
      CDB_SGATE_OTERM* cout = cur->get_oterm_by_type(DB_OPORT_COUT);
      CDB_SGATE_WYSIWYG* next = nullptr;
      if (cout)
        for (CDB_SGATE_ITERM* f : cout->fanouts())
          if (f->get_my_node()->is_wysiwyg() && f->get_port_type() == DB_IPORT_CIN) next = f->get_my_node()->cast_to_wysiwyg();
      cur = next;
    }
  }
  return order;
}

bool connected(const CDB_SGATE_WYSIWYG* c, unsigned port) {
  const CDB_SGATE_ITERM* t = c->get_iterm_by_type(port);
  return t && cdb_is_connected(t);
}

BUS constant_bus(unsigned w, uint64_t value) {
  BUS b;
  for (unsigned i = 0; i < w; ++i) b.push_back(i < 64 && ((value >> i) & 1) ? kVcc : kGnd);
  return b;
}

TEST(CarryChain, FourBitAdderFromPinsGivesFullAdderCellsAndAHalfAdderAtBitZero) {
  LUT_SIZE lut(4);
  NET n;
  n.outs("s", NET::obus(n.add(n.bus("a", 4), n.bus("b", 4), 4)));
  ASSERT_TRUE(keeps_function(n.nl(), [&] { run_carry(n.nl(), ONE_BIT); }));
  std::vector<CDB_SGATE_WYSIWYG*> chain = chain_of(n.nl());
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_EQ(chain[0]->get_lut_mask(), 0x6688u);  // carry a.b, sum a^b
  EXPECT_FALSE(connected(chain[0], DB_IPORT_CIN));
  for (unsigned i = 1; i < 4; ++i) {
    EXPECT_EQ(chain[i]->get_lut_mask(), 0x96E8u) << i;
    EXPECT_TRUE(chain[i]->mode_is_set(RTL_WYS_MODE_ARITHMETIC));
    EXPECT_TRUE(chain[i]->mode_is_set(4));
  }
  EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDITION), 0u);
}

TEST(CarryChain, FiveBitsOnTwoBitCellsAreWidenedAndTheLutSizeRestored) {
  for (unsigned size : {4u, 5u, 6u}) {
    SCOPED_TRACE("LUT size " + std::to_string(size));
    LUT_SIZE lut(size);
    NET n;
    n.outs("s", NET::obus(n.add(n.bus("a", 5), n.bus("b", 5), 5)));
    GW_DEBUG_CAPTURE debug;
    ASSERT_TRUE(keeps_function(n.nl(), [&] { run_carry(n.nl(), TWO_BIT); }));
    EXPECT_EQ(CDB_LUTMASK::max_num_inputs, size);
    const bool warned = size != 6;
    EXPECT_EQ(debug.has("WARNING - Adjusting the LUT mask size from " + std::to_string(size) +
                        " to 6 for carry processing"), warned);
    EXPECT_EQ(debug.has("WARNING - Restoring the LUT mask size to " + std::to_string(size)), warned);
    std::vector<CDB_SGATE_WYSIWYG*> chain = chain_of(n.nl());
    ASSERT_EQ(chain.size(), 3u);
    for (CDB_SGATE_WYSIWYG* c : chain) {
      EXPECT_FALSE(connected(c, DB_IPORT_DATAA));
      EXPECT_FALSE(connected(c, DB_IPORT_DATAB));
    }
    EXPECT_EQ(chain[0]->get_lut_mask(), 0xFF00FF00FF00FF00ull);
    // The top cell adds GND + GND in its second bit: those quadrants are constant and clipped.
    EXPECT_FALSE(connected(chain[2], DB_IPORT_DATAD1));
    EXPECT_FALSE(connected(chain[2], DB_IPORT_DATAF));
  }
}

// A read carry-out on a two-bit family is the widening's internal error when the fix-ups have not
// made it a data bit; the host's LUT size is back all the same.
TEST(CarryChain, InternalErrorLeavesTheLutSizeAsItWas) {
  LUT_SIZE lut(4);
  NET n;
  CDB_SGATE_NODE* add = n.add(n.bus("a", 3), n.bus("b", 3), 3, SIGNAL{}, false, true);
  n.outs("s", NET::obus(add));
  n.out("co", NET::cout(add));
  EXPECT_EQ(internal_error_of([&] { run_carry(n.nl(), TWO_BIT); }), "!cout_oterm || !cout_oterm->has_fanout()");
  EXPECT_EQ(CDB_LUTMASK::max_num_inputs, 4u);
}

// Adders of every width on both styles, and on the family whose comb cells are q6 cells: pins, a
// constant operand, an operand read inverted.
TEST(CarryChain, AddersOfEveryWidthKeepTheirFunction) {
  struct STYLE {
    unsigned family, lut;
  };
  const STYLE styles[] = {{ONE_BIT, 4}, {TWO_BIT, 4}, {TWO_BIT, 5}, {TWO_BIT, 6}, {Q6_ONE_BIT, 6}};
  for (const STYLE& st : styles)
    for (unsigned w : {1u, 2u, 3u, 8u, 31u, 32u, 33u, 63u, 64u, 65u})
      for (unsigned shape = 0; shape < 3; ++shape) {
        SCOPED_TRACE("family " + std::to_string(st.family) + " lut " + std::to_string(st.lut) + " width " +
                     std::to_string(w) + " shape " + std::to_string(shape));
        LUT_SIZE lut(st.lut);
        NET n;
        BUS a = n.bus("a", w), b;
        if (shape == 1) b = constant_bus(w, 0x5A3C96E1F00FAA55ull);
        else b = n.bus("b", w);
        if (shape == 2)
          for (SIGNAL& s : b) s = ~s;
        n.outs("s", NET::obus(n.add(a, b, w)));
        ASSERT_TRUE(keeps_function(n.nl(), [&] { run_carry(n.nl(), st.family); }));
        EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDITION), 0u);
        const unsigned per_cell = st.family == TWO_BIT ? 2 : 1;
        EXPECT_EQ(chain_of(n.nl()).size(), (w + per_cell - 1) / per_cell);
        if (shape == 1 && st.family == ONE_BIT) {
          for (CDB_SGATE_WYSIWYG* c : cells_of(n.nl())) EXPECT_FALSE(connected(c, DB_IPORT_DATAB));
        }
      }
}

// ---------------------------------------------------------------------------------------------
// Registers and BUSMUXes behind adders
// ---------------------------------------------------------------------------------------------

unsigned count_regs(const CDB_SGATE_NETLIST* nl) { return count_type(nl, CDB_SGATE_DFF_ENUM); }

// Every cell of the chain has the port connected (or not), read from the given source.
::testing::AssertionResult all_cells(const CDB_SGATE_NETLIST* nl, unsigned port, bool want) {
  for (CDB_SGATE_WYSIWYG* c : chain_of(nl))
    if (connected(c, port) != want)
      return ::testing::AssertionFailure() << "cell " << c->get_debug_name() << " port " << port
                                           << (want ? " unconnected" : " connected");
  return ::testing::AssertionSuccess();
}

struct REG_CASE {
  const char* name;
  unsigned family;
  // Builds the design around a + b (w bits); returns nothing, puts pins and registers in n.
  void (*build)(NET& n, unsigned w);
  unsigned port;  // a cell port that must be connected on every cell (0: none)
  unsigned absent_port;  // a cell port that must stay unconnected (0: none)
};

SIGNAL sum_bit(NET&, CDB_SGATE_NODE* add, unsigned i) { return NET::o(add, i); }

void registered(NET& n, unsigned w) {
  SIGNAL clk = n.in("clk");
  CDB_SGATE_NODE* add = n.add(n.bus("a", w), n.bus("b", w), w);
  for (unsigned i = 0; i < w; ++i) n.out(numbered("q", i), n.reg(numbered("r", i), sum_bit(n, add, i), clk));
}
void load_bank(NET& n, unsigned w) {
  SIGNAL clk = n.in("clk"), sel = n.in("load");
  BUS d = n.bus("d", w);
  CDB_SGATE_NODE* add = n.add(n.bus("a", w), n.bus("b", w), w);
  for (unsigned i = 0; i < w; ++i)
    n.out(numbered("q", i), n.reg(numbered("r", i), n.mux(sum_bit(n, add, i), d[i], sel), clk));
}
void and_bank(NET& n, unsigned w) {
  SIGNAL clk = n.in("clk"), keep = n.in("keep");
  CDB_SGATE_NODE* add = n.add(n.bus("a", w), n.bus("b", w), w);
  for (unsigned i = 0; i < w; ++i)
    n.out(numbered("q", i), n.reg(numbered("r", i), n.gate(CDB_COMB_AND, {sum_bit(n, add, i), keep}), clk));
}
void load_then_clear(NET& n, unsigned w) {
  SIGNAL clk = n.in("clk"), sel = n.in("load"), keep = n.in("keep");
  BUS d = n.bus("d", w);
  CDB_SGATE_NODE* add = n.add(n.bus("a", w), n.bus("b", w), w);
  for (unsigned i = 0; i < w; ++i)
    n.out(numbered("q", i),
          n.reg(numbered("r", i), n.gate(CDB_COMB_AND, {n.mux(sum_bit(n, add, i), d[i], sel), keep}), clk));
}
// A counter q <= hold ? q : q + b: the MUX feeds the register back (a clock enable).
void feedback(NET& n, unsigned w) {
  SIGNAL clk = n.in("clk"), hold = n.in("hold");
  std::vector<CDB_SGATE_DFF*> regs;
  BUS q;
  for (unsigned i = 0; i < w; ++i) {
    auto* r = new CDB_SGATE_DFF(numbered("r", i).c_str());
    n.nl()->add_node(r, true);
    connect(r->get_input_term(CDB_DFF_CLK), clk);
    r->get_input_term(CDB_DFF_ENA)->set_vcc();
    regs.push_back(r);
    q.push_back(SIGNAL{r->get_output_term(0)});
  }
  CDB_SGATE_NODE* add = n.add(q, n.bus("b", w), w);
  for (unsigned i = 0; i < w; ++i) {
    connect(regs[i]->get_input_term(CDB_DFF_D), n.mux(sum_bit(n, add, i), q[i], hold));
    n.out(numbered("q", i), q[i]);
  }
}
void soft_buffered(NET& n, unsigned w) {
  SIGNAL clk = n.in("clk");
  CDB_SGATE_NODE* add = n.add(n.bus("a", w), n.bus("b", w), w);
  for (unsigned i = 0; i < w; ++i) {
    auto* buf = new CDB_SGATE_BUFFER(nullptr, CDB_BUFFER_SOFT, true);
    n.nl()->add_node(buf, true);
    connect(buf->get_input_term(0), sum_bit(n, add, i));
    n.out(numbered("q", i), n.reg(numbered("r", i), SIGNAL{buf->get_output_term(0)}, clk));
  }
}
// Registers reading the sum inverted, and one bit without a register.
void inverted_regs(NET& n, unsigned w) {
  SIGNAL clk = n.in("clk");
  CDB_SGATE_NODE* add = n.add(n.bus("a", w), n.bus("b", w), w);
  for (unsigned i = 0; i + 1 < w || (w == 1 && i == 0); ++i)
    n.out(numbered("q", i), n.reg(numbered("r", i), i % 2 ? ~sum_bit(n, add, i) : sum_bit(n, add, i), clk));
}

TEST(CarryRegisters, BanksBehindAddersGoIntoTheCells) {
  const REG_CASE cases[] = {
      {"registered one-bit", ONE_BIT, registered, DB_IPORT_CLK, DB_IPORT_SLOAD},
      {"registered two-bit", TWO_BIT, registered, DB_IPORT_CLK, DB_IPORT_SLOAD},
      {"load bank one-bit", ONE_BIT, load_bank, DB_IPORT_SLOAD, DB_IPORT_SCLR},
      {"load bank two-bit", TWO_BIT, load_bank, DB_IPORT_SLOAD, DB_IPORT_SCLR},
      {"AND bank one-bit", ONE_BIT, and_bank, DB_IPORT_SCLR, DB_IPORT_SLOAD},
      {"AND bank two-bit", TWO_BIT, and_bank, DB_IPORT_SCLR, DB_IPORT_SLOAD},
      {"load then clear", ONE_BIT, load_then_clear, DB_IPORT_SCLR, 0},
      {"load then clear two-bit", TWO_BIT, load_then_clear, DB_IPORT_SLOAD, 0},
      {"feedback gives the enable", ONE_BIT, feedback, DB_IPORT_ENA, DB_IPORT_SLOAD},
      // Odd widths are widened first: the extra bit has no register and no enable is found; the
      // cells hold through their load, reading their own outputs.
      {"feedback two-bit", TWO_BIT, feedback, DB_IPORT_CLK, 0},
      {"soft buffers are shorted", ONE_BIT, soft_buffered, DB_IPORT_CLK, 0},
      {"inverted register inputs", ONE_BIT, inverted_regs, DB_IPORT_CLK, 0},
  };
  for (const REG_CASE& c : cases)
    for (unsigned w : {1u, 4u, 33u}) {
      if (c.family == TWO_BIT && c.build == inverted_regs) continue;
      SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(w));
      LUT_SIZE lut(4);
      NET n;
      c.build(n, w);
      ASSERT_TRUE(keeps_function(n.nl(), [&] { run_carry(n.nl(), c.family); }));
      EXPECT_EQ(count_regs(n.nl()), 0u);
      EXPECT_EQ(count_ops(n.nl(), CDB_OPER_BUSMUX), 0u);
      EXPECT_EQ(count_type(n.nl(), CDB_SGATE_MUX_ENUM), 0u);
      if (c.port) {
        EXPECT_TRUE(all_cells(n.nl(), c.port, true));
      }
      if (c.absent_port) {
        EXPECT_TRUE(all_cells(n.nl(), c.absent_port, false));
      }
      for (CDB_SGATE_WYSIWYG* cell : chain_of(n.nl())) EXPECT_TRUE(cell->mode_is_set(8));
    }
}

TEST(CarryRegisters, InvertedRegisterInputsGiveTheInvertedSumMask) {
  LUT_SIZE lut(4);
  NET n;
  SIGNAL clk = n.in("clk");
  CDB_SGATE_NODE* add = n.add(n.bus("a", 4), n.bus("b", 4), 4, kGnd);
  for (unsigned i = 0; i < 4; ++i) n.out(numbered("q", i), n.reg(numbered("r", i), i == 2 ? ~NET::o(add, i) : NET::o(add, i), clk));
  ASSERT_TRUE(keeps_function(n.nl(), [&] { run_carry(n.nl(), ONE_BIT); }));
  std::vector<CDB_SGATE_WYSIWYG*> chain = chain_of(n.nl());
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_EQ(chain[1]->get_lut_mask(), 0x96E8u);
  EXPECT_EQ(chain[2]->get_lut_mask(), 0x69E8u);
  EXPECT_EQ(chain[3]->get_lut_mask(), 0x96E8u);
}

// sel ? a : a + k: the BUSMUX goes and the constant is added only while sel is 0.
TEST(CarryRegisters, BusmuxChoosingTheOperandIsFoldedIntoTheAdder) {
  for (unsigned family : {ONE_BIT, TWO_BIT}) {
    LUT_SIZE lut(4);
    NET n;
    SIGNAL sel = n.in("sel");
    BUS a = n.bus("a", 6);
    CDB_SGATE_NODE* add = n.add(a, constant_bus(6, 0x2B), 6);
    for (unsigned i = 0; i < 6; ++i) n.out(numbered("s", i), n.mux(NET::o(add, i), a[i], sel));
    GW_DEBUG_CAPTURE debug;
    ASSERT_TRUE(keeps_function(n.nl(), [&] { run_carry(n.nl(), family); }));
    EXPECT_EQ(debug.count_prefix("Converting BUSMUX after ADD UID"), 1u);
    EXPECT_EQ(count_type(n.nl(), CDB_SGATE_MUX_ENUM), 0u);
  }
}

// A BUSMUX whose select the clean-ups tied to a constant (a decoder output that cannot be active,
// say) in front of a register bank with enables: no enable to make of it, the carry pass leaves
// it to the lowering, which makes it the wire it is.
TEST(CarryRegisters, BusmuxWithATiedSelectIsNoEnable) {
  for (const char* sel : {"GND", "VCC"}) {
    SCOPED_TRACE(sel);
    LUT_SIZE lut(4);
    auto nl = cdb_read_netlist_string(std::string("gwn 1\nnetlist \"tied\"\ninput 1 \"clk\"\n"
                                                  "input 2 \"a0\"\ninput 3 \"a1\"\n"
                                                  "op 10 \"bm\" kind=BUSMUX\n  port A in : 2.0 3.0\n"
                                                  "  port B in : 20.0 21.0\n  port SEL in : ") + sel +
                                          "\n  port O out 2\n"
                                          "dff 20 \"r0\" : d=10.0 clk=1.0 ena=VCC\ndff 21 \"r1\" : d=10.1 clk=1.0 ena=VCC\n"
                                          "output 30 \"q0\" : 20.0\noutput 31 \"q1\" : 21.0\nend\n",
                                      "tied");
    ASSERT_TRUE(keeps_function(nl.get(), [&] { run_carry(nl.get(), ONE_BIT); }));
    EXPECT_EQ(count_ops(nl.get(), CDB_OPER_BUSMUX), 0u);
  }
}

// Registers on other clocks, a register that powers up high, and bits with two readers stay
// registers; the adder still becomes cells.
TEST(CarryRegisters, BanksTheCellsCannotTakeStay) {
  for (unsigned shape = 0; shape < 3; ++shape) {
    LUT_SIZE lut(4);
    NET n;
    SIGNAL clk = n.in("clk"), clk2 = n.in("clk2");
    CDB_SGATE_NODE* add = n.add(n.bus("a", 4), n.bus("b", 4), 4);
    for (unsigned i = 0; i < 4; ++i) {
      SIGNAL q = n.reg(numbered("r", i), NET::o(add, i), shape == 0 && i == 3 ? clk2 : clk);
      if (shape == 1 && i == 2) q.m_src->get_my_node()->cast_to_dff()->set_power_up_high(true);
      n.out(numbered("q", i), q);
    }
    if (shape == 2) n.out("tap", NET::o(add, 1));
    ASSERT_TRUE(keeps_function(n.nl(), [&] { run_carry(n.nl(), ONE_BIT); })) << shape;
    EXPECT_EQ(count_regs(n.nl()), 4u) << shape;
    EXPECT_EQ(chain_of(n.nl()).size(), 4u) << shape;
  }
}

// ---------------------------------------------------------------------------------------------
// Absorption of input-side logic
// ---------------------------------------------------------------------------------------------

// 1 + XOR(a, b) in a one-bit cell: a and b on A and B, carry a^b (0x66), sum ~(a^b) (0x99).
TEST(CarryAbsorb, OneBitCellTakesTheGateBesideAConstant) {
  struct CASE {
    CDB_COMB_TYPE type;
    SIGNAL constant;
    uint64_t mask;
  };
  const CASE cases[] = {
      {CDB_COMB_XOR, kVcc, 0x9966}, {CDB_COMB_AND, kVcc, 0x7788}, {CDB_COMB_OR, kGnd, 0xEE00}};
  for (const CASE& c : cases) {
    LUT_SIZE lut(4);
    NET n;
    SIGNAL g = n.gate(c.type, {n.in("a"), n.in("b")});
    n.outs("s", NET::obus(n.add({g}, {c.constant}, 1)));
    ASSERT_TRUE(keeps_function(n.nl(), [&] { run_carry(n.nl(), ONE_BIT); }));
    std::vector<CDB_SGATE_WYSIWYG*> chain = chain_of(n.nl());
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0]->get_lut_mask(), c.mask) << c.type;
    EXPECT_TRUE(connected(chain[0], DB_IPORT_DATAA));
    EXPECT_TRUE(connected(chain[0], DB_IPORT_DATAB));
    EXPECT_EQ(count_type(n.nl(), CDB_SGATE_COMB_ENUM), 0u);
  }
}

// A bit whose sum nobody reads gets an all-ones upper half.
TEST(CarryAbsorb, UnusedSumGetsAnAllOnesUpperHalf) {
  LUT_SIZE lut(4);
  NET n;
  CDB_SGATE_NODE* add = n.add(n.bus("a", 3), n.bus("b", 3), 3);
  n.out("s0", NET::o(add, 0));
  n.out("s2", NET::o(add, 2));
  ASSERT_TRUE(keeps_function(n.nl(), [&] { run_carry(n.nl(), ONE_BIT); }));
  std::vector<CDB_SGATE_WYSIWYG*> chain = chain_of(n.nl());
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[1]->get_lut_mask(), 0xFFE8u);
}

// Two-bit cells: operand gates go into their quadrants; a signal feeding all four gates sits on
// A once; with absorption off the quadrants stay wires.
TEST(CarryAbsorb, TwoBitCellTakesOperandGatesIntoItsQuadrants) {
  for (bool off : {false, true}) {
    LUT_SIZE lut(6);
    cfg_set_value("rtl_carry_no_comb_absorb", off ? "on" : "off");
    NET n;
    SIGNAL s = n.in("s");
    BUS x = n.bus("x", 2), y = n.bus("y", 2);
    BUS a = {n.gate(CDB_COMB_AND, {s, x[0]}), n.mux(x[1], y[0], s)};
    BUS b = {n.gate(CDB_COMB_XOR, {s, ~y[0]}), n.gate(CDB_COMB_OR, {~s, y[1]})};
    n.outs("o", NET::obus(n.add(a, b, 2)));
    ASSERT_TRUE(keeps_function(n.nl(), [&] { run_carry(n.nl(), TWO_BIT); }));
    std::vector<CDB_SGATE_WYSIWYG*> chain = chain_of(n.nl());
    ASSERT_EQ(chain.size(), 1u);
    if (off) {
      EXPECT_EQ(chain[0]->get_lut_mask(), 0xFF00FF00FF00FF00ull);
      EXPECT_FALSE(connected(chain[0], DB_IPORT_DATAA));
    } else {
      EXPECT_EQ(count_type(n.nl(), CDB_SGATE_COMB_ENUM) + count_type(n.nl(), CDB_SGATE_MUX_ENUM), 0u);
      EXPECT_EQ(chain[0]->get_iterm_by_type(DB_IPORT_DATAA)->get_source(), s.m_src);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Netlists the pass does not expect
// ---------------------------------------------------------------------------------------------

// Not swept: an adder nobody reads, an adder behind which a MUX bank reads nothing, and one
// whose sum nobody reads but whose carry-out is read. The BUSMUX extraction and the
// register-bank test skip them; the adders become plain chains.
TEST(CarryUnswept, DeadAddersAndDeadBanksArePlainChains) {
  for (unsigned family : {ONE_BIT}) {
    LUT_SIZE lut(4);
    NET n;
    SIGNAL sel = n.in("sel");
    n.add(n.bus("a", 4), n.bus("b", 4), 4);  // read by nobody
    CDB_SGATE_NODE* add = n.add(n.bus("c", 4), n.bus("d", 4), 4);
    for (unsigned i = 0; i < 4; ++i) n.mux(NET::o(add, i), kGnd, sel);  // MUXes read by nobody
    CDB_SGATE_NODE* live = n.add(n.bus("e", 4), n.bus("f", 4), 4);
    n.outs("s", NET::obus(live));
    n.out("co", NET::cout(n.add(n.bus("g", 3), n.bus("h", 3), 3, SIGNAL{}, false, true)));
    GW_DEBUG_CAPTURE debug;
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*n.nl());
    EXPECT_EQ(internal_error_of([&] { run_carry(n.nl(), family); }), "");
    EXPECT_TRUE(expect_same_function(*before, *n.nl()));
    EXPECT_TRUE(debug.has("Width = 4 dangling_outs = 4"));
    EXPECT_TRUE(debug.has("        reg bank not there: no bit has a register"));
    EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDITION), 1u);  // kept for its carry-out
  }
}

RTL_SCRIPT_STEP step(const char* name) { return RTL_SCRIPT_STEP{name, "", ""}; }

void run_rows(CDB_SGATE_NETLIST* nl, unsigned family, const std::vector<RTL_SCRIPT_STEP>& rows) {
  CMP_FACADE_STANDIN facade(family);
  gw_run_script_rows(nl, &facade, rows.data(), static_cast<int>(rows.size()));
}

// A live carry-in reaching the step from a script row: the line is written and the adder left.
TEST(CarryScript, LiveCarryInIsLeftToTheLowering) {
  for (unsigned family : {ONE_BIT, TWO_BIT}) {
    LUT_SIZE lut(4);
    NET n;
    CDB_SGATE_NODE* add = n.add(n.bus("a", 4), n.bus("b", 4), 4, n.in("ci"));
    n.outs("s", NET::obus(add));
    GW_DEBUG_CAPTURE debug;
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*n.nl());
    EXPECT_EQ(internal_error_of([&] { run_rows(n.nl(), family, {step("wysiwyg_carry")}); }), "");
    EXPECT_TRUE(expect_same_function(*before, *n.nl()));
    EXPECT_TRUE(debug.has("UID " + add->get_debug_name() + " has non-GND cin"));
    EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDITION), 1u);
  }
}

// Through the script engine's fix-ups: a narrower operand, a used carry-out, ADDSUBs.
TEST(CarryScript, FixedUpAddersBecomeCells) {
  for (unsigned family : {ONE_BIT, ONE_BIT_INVA, TWO_BIT})
    for (unsigned shape = 0; shape < 4; ++shape)
      for (unsigned w : {1u, 5u, 32u, 33u}) {
        SCOPED_TRACE("family " + std::to_string(family) + " shape " + std::to_string(shape) + " width " +
                     std::to_string(w));
        LUT_SIZE lut(4);
        NET n;
        SIGNAL clk = n.in("clk");
        BUS a = n.bus("a", w), b = n.bus("b", w);
        CDB_SGATE_NODE* op = nullptr;
        if (shape == 0) op = n.add(a, BUS(b.begin(), b.begin() + (w + 1) / 2), w);
        if (shape == 1) op = n.add(a, b, w, SIGNAL{}, false, true);
        if (shape == 2) op = n.addsub(a, b, w, n.in("add"));
        if (shape == 3) op = n.addsub(a, constant_bus(w, 0x35), w, n.in("add"));
        for (unsigned i = 0; i < w; ++i) n.out(numbered("q", i), n.reg(numbered("r", i), NET::o(op, i), clk));
        if (shape == 1) n.out("co", NET::cout(op));
        std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*n.nl());
        EXPECT_EQ(internal_error_of([&] {
                    RTL_OPERATOR rop;
                    opt_rtl_netlist_fixups(&rop, n.nl());
                    run_rows(n.nl(), family, {step("wysiwyg_carry")});
                  }),
                  "");
        EXPECT_TRUE(expect_same_function(*before, *n.nl()));
        // Plain ADDSUBs become cells only where the family has an invert-A input. An ADDSUB with
        // a constant B becomes an ADD whose carry-in is the control: a one-bit chain starts from
        // it (B's bit 0 reads the control too); two-bit chains take no carry-in.
        const bool cells = (shape != 2 || family == ONE_BIT_INVA) && (shape != 3 || family != TWO_BIT);
        EXPECT_EQ(!chain_of(n.nl()).empty(), cells);
      }
}

// ---------------------------------------------------------------------------------------------
// 3:1 MUX registers and lone carry buffers
// ---------------------------------------------------------------------------------------------

void run_31(CDB_SGATE_NETLIST* nl, unsigned family) {
  CMP_FACADE_STANDIN facade(family);
  RTL_CARRY carry(&facade);
  carry.process_31_muxes(nl);
}

// Registers fed by load ? c : (s ? b : a), the outer select shared by a bus of `bus` MUXes; with
// `cleared`, behind an AND with a shared clear.
void mux31_bus(NET& n, unsigned bus, bool cleared) {
  SIGNAL clk = n.in("clk"), load = n.in("load"), keep = n.in("keep");
  for (unsigned i = 0; i < bus; ++i) {
    SIGNAL inner = n.mux(n.in(numbered("a", i)), n.in(numbered("b", i)), n.in(numbered("s", i)));
    SIGNAL outer = n.mux(inner, n.in(numbered("c", i)), load);
    if (cleared) outer = n.gate(CDB_COMB_AND, {outer, keep});
    n.out(numbered("q", i), n.reg(numbered("r", i), outer, clk));
  }
}

TEST(Carry31Mux, BusesOfFourBecomeCellsAndThreeStay) {
  struct CASE {
    unsigned bus;
    bool cleared, no_sclr;
    unsigned cells;
  };
  const CASE cases[] = {{3, false, false, 0}, {4, false, false, 4}, {5, false, false, 5},
                        {4, true, false, 4},  {4, true, true, 0},   {3, true, false, 0}};
  for (const CASE& c : cases) {
    SCOPED_TRACE("bus " + std::to_string(c.bus) + (c.cleared ? " cleared" : "") + (c.no_sclr ? " no sclr" : ""));
    cfg_set_value("opt_31_no_sclr", c.no_sclr ? "on" : "off");
    NET n;
    mux31_bus(n, c.bus, c.cleared);
    ASSERT_TRUE(keeps_function(n.nl(), [&] { run_31(n.nl(), ONE_BIT); }));
    std::vector<CDB_SGATE_WYSIWYG*> cells = cells_of(n.nl());
    EXPECT_EQ(cells.size(), c.cells);
    for (CDB_SGATE_WYSIWYG* cell : cells) {
      EXPECT_EQ(cell->get_lut_mask(), 0xCCAAu);
      EXPECT_TRUE(cell->mode_is_set(8) && cell->mode_is_set(104));
      EXPECT_TRUE(connected(cell, DB_IPORT_SLOAD));
      EXPECT_EQ(connected(cell, DB_IPORT_SCLR), c.cleared);
    }
  }
}

TEST(Carry31Mux, TwoBitFamiliesAreLeftAlone) {
  NET n;
  mux31_bus(n, 4, false);
  ASSERT_TRUE(keeps_function(n.nl(), [&] { run_31(n.nl(), TWO_BIT); }));
  EXPECT_TRUE(cells_of(n.nl()).empty());
}

TEST(CarryBuffers, LoneCarryBuffersGoWhereTheyCannotStartAChain) {
  struct CASE {
    const char* name;
    bool xor_fed, feeds_multiplier;
    bool excised;
  };
  const CASE cases[] = {{"AND into ADD", false, false, false},
                        {"XOR into ADD", true, false, true},
                        {"AND into multiplier", false, true, true}};
  for (unsigned family : {ONE_BIT, TWO_BIT})
    for (const CASE& c : cases) {
      SCOPED_TRACE(c.name);
      NET n;
      SIGNAL x = n.gate(c.xor_fed ? CDB_COMB_XOR : CDB_COMB_AND, {n.in("x"), n.in("y")});
      auto* buf = new CDB_SGATE_BUFFER(nullptr, CDB_BUFFER_CARRY, true);
      n.nl()->add_node(buf, true);
      connect(buf->get_input_term(0), x);
      SIGNAL carried{buf->get_output_term(0)};
      BUS a = n.bus("a", 2);
      CDB_SGATE_NODE* op = n.add({carried, a[0]}, {a[1], n.in("b")}, 2, SIGNAL{}, false, false,
                                 c.feeds_multiplier ? CDB_OPER_MULTIPLY : CDB_OPER_ADDITION);
      n.outs("s", NET::obus(op));
      ASSERT_TRUE(keeps_function(n.nl(), [&] {
        CMP_FACADE_STANDIN facade(family);
        RTL_CARRY carry(&facade);
        carry.remove_single_carries(n.nl());
      }));
      const bool gone = family == ONE_BIT && c.excised;
      EXPECT_EQ(count_type(n.nl(), CDB_SGATE_BUFFER_ENUM), gone ? 0u : 1u);
    }
}

// Presets on a family whose cells have an asynchronous load but no preset become asynchronous
// loads of VCC; a bank mixing presets and clears of one reset becomes pure asynchronous load.
TEST(CarryRegisters, PresetsTheCellsLackBecomeAsynchronousLoads) {
  constexpr unsigned ALOAD_NO_PRESET = 30;
  for (unsigned mix = 0; mix < 2; ++mix) {
    LUT_SIZE lut(4);
    NET n;
    SIGNAL clk = n.in("clk"), rst = n.in("rst");
    CDB_SGATE_NODE* add = n.add(n.bus("a", 4), n.bus("b", 4), 4);
    for (unsigned i = 0; i < 4; ++i) {
      auto* r = new CDB_SGATE_DFF(numbered("r", i).c_str());
      n.nl()->add_node(r, true);
      connect(r->get_input_term(CDB_DFF_D), NET::o(add, i));
      connect(r->get_input_term(CDB_DFF_CLK), clk);
      connect(r->get_input_term(mix && i % 2 ? CDB_DFF_ACLR : CDB_DFF_PRESET), rst);
      n.out(numbered("q", i), SIGNAL{r->get_output_term(0)});
    }
    ASSERT_TRUE(keeps_function(n.nl(), [&] { run_carry(n.nl(), ALOAD_NO_PRESET); })) << mix;
    EXPECT_EQ(count_regs(n.nl()), 0u) << mix;
    EXPECT_TRUE(all_cells(n.nl(), DB_IPORT_ALOAD, true)) << mix;
    EXPECT_TRUE(all_cells(n.nl(), DB_IPORT_PRESET, false)) << mix;
  }
}

// A family without a carry style: the pass changes nothing.
TEST(CarryChain, FamilyWithoutCarryCellsKeepsItsAdders) {
  constexpr unsigned NO_CARRY = 14;
  NET n;
  SIGNAL clk = n.in("clk");
  CDB_SGATE_NODE* add = n.add(n.bus("a", 4), n.bus("b", 4), 4);
  for (unsigned i = 0; i < 4; ++i) n.out(numbered("q", i), n.reg(numbered("r", i), NET::o(add, i), clk));
  const unsigned nodes = n.nl()->get_node_count();
  ASSERT_TRUE(keeps_function(n.nl(), [&] { run_carry(n.nl(), NO_CARRY); }));
  EXPECT_EQ(n.nl()->get_node_count(), nodes);
  EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDITION), 1u);
}

// An inner MUX that also drives a pin keeps driving it through the cell's combinational output.
TEST(Carry31Mux, InnerMuxWithMoreReadersKeepsThemThroughTheCombOutput) {
  NET n;
  mux31_bus(n, 4, false);
  CDB_SGATE_NODE* inner = nullptr;
  for (CDB_SGATE_NODE* node : n.nl()->get_nodes())
    if (node->get_sgate_type() == CDB_SGATE_MUX_ENUM && !inner) inner = node;
  ASSERT_NE(inner, nullptr);
  n.out("tap", SIGNAL{inner->get_output_term(0)});
  ASSERT_TRUE(keeps_function(n.nl(), [&] { run_31(n.nl(), ONE_BIT); }));
  unsigned with_comb = 0;
  for (CDB_SGATE_WYSIWYG* cell : cells_of(n.nl())) {
    const CDB_SGATE_OTERM* comb = cell->get_oterm_by_type(DB_OPORT_COMBOUT);
    if (comb && comb->has_fanout()) ++with_comb;
  }
  EXPECT_EQ(cells_of(n.nl()).size(), 4u);
  EXPECT_EQ(with_comb, 1u);
}

// Registers whose outputs are inverted, feeding an adder, through the whole standard table as the
// script engine runs it, on families with and without carry cells: no internal error, and the
// function of the registers' outputs over many cycles is kept.
TEST(CarryScript, StandardTableTakesRegistersWithInvertedOutputs) {
  const std::string text = R"(gwn 1
netlist "invreg"
input 1 "clk"
input 2 "a[0]"
input 3 "a[1]"
input 4 "a[2]"
input 5 "b[0]"
dff 6 "r[0]" : d=2.0 clk=1.0
  out 0 ~
dff 7 "r[1]" : d=3.0 clk=1.0
  out 0 ~
dff 8 "r[2]" powerup=high,has_setting : d=~4.0 clk=1.0
  out 0 ~
op 9 "add" kind=ADD
  port A in : 6.0 7.0 8.0
  port B in : 5.0 ~6.0 4.0
  port O out 3
dff 10 "s[0]" : d=9.0 clk=1.0
dff 11 "s[1]" : d=9.1 clk=1.0
dff 12 "s[2]" : d=9.2 clk=1.0
output 13 "y[0]" : 10.0
output 14 "y[1]" : 11.0
output 15 "y[2]" : 12.0
output 16 "r2" : 8.0
end
)";
  const RTL_SCRIPT_TABLE& standard = rtl_script_table(RTL_TABLE_STANDARD);
  for (unsigned family : {ONE_BIT, ONE_BIT_INVA, TWO_BIT, 2u, 8u, 14u}) {  // 2, 8: carry by the PLM cells; 14: none
    SCOPED_TRACE("family " + std::to_string(family));
    LUT_SIZE lut(family == 8 ? 6 : 4);  // the LUT size of the family's cells
    std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_string(text, "invreg.gwn");
    CMP_FACADE_STANDIN facade(family);
    EXPECT_TRUE(gw_fuzz_trial(nl.get(), [&] { gw_run_script_rows(nl.get(), &facade, standard.m_rows, standard.m_num_rows); }));
  }
  // An internal error half-way through a script leaves the netlist with its owner, valid and
  // destroyed once (the hierarchy that lent it to the script gives it back while unwinding).
  LUT_SIZE lut(4);
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_string(text, "invreg.gwn");
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade(ONE_BIT);
  const std::vector<RTL_SCRIPT_STEP> rows = {{"sweep", "", ""}, {"wysiwyg_carry_plm_secs", "", ""}};
  EXPECT_EQ(internal_error_of([&] { gw_run_script_rows(nl.get(), &facade, rows.data(), static_cast<int>(rows.size())); }),
            "m_family_info->use_plm_carry()");
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

}  // namespace
