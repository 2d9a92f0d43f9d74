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
#include "cdb_wysiwyg_cells.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "opt_carry.h"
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

// Adders of every width on both styles: pins, a constant operand, an operand read inverted.
TEST(CarryChain, AddersOfEveryWidthKeepTheirFunction) {
  struct STYLE {
    unsigned family, lut;
  };
  const STYLE styles[] = {{ONE_BIT, 4}, {TWO_BIT, 4}, {TWO_BIT, 5}, {TWO_BIT, 6}};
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

}  // namespace
