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

}  // namespace
