// The host's reading of pellmar cells in every mode the carry mapper makes: plain adder cells
// (lower table over ports 12-15, upper table complemented over 12, 13, 14, 17), ternary cells in
// shared-arithmetic mode (both tables over 12-15, the upper one to the next cell's shared input),
// compare cells (port 9 the LUT output) and register cells. A chain wired as the masks say must
// compute its operator in the simulator and after a BLIF round trip; the same chain with its inputs
// in the wrong order must not.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cdb_blif.h"
#include "cdb_sgate_sys.h"
#include "gw_equiv.h"
#include "rtl_family_info.h"

namespace {

struct NETS {
  std::unique_ptr<CDB_SGATE_NETLIST> nl = std::make_unique<CDB_SGATE_NETLIST>("plm");
  CDB_SGATE_OTERM* in(const std::string& name) {
    auto* p = new CDB_SGATE_IO(name.c_str(), CDB_IO_INPUT);
    nl->add_node(p, true);
    return p->get_output_term(0);
  }
  std::vector<CDB_SGATE_OTERM*> bus(const std::string& name, unsigned w) {
    std::vector<CDB_SGATE_OTERM*> b;
    for (unsigned i = 0; i < w; ++i) b.push_back(in(name + "[" + std::to_string(i) + "]"));
    return b;
  }
  void out(const std::string& name, CDB_SGATE_OTERM* t) {
    auto* p = new CDB_SGATE_IO(name.c_str(), CDB_IO_OUTPUT);
    nl->add_node(p, true);
    t->insert_fanout(p->get_input_term(0));
  }
  CDB_SGATE_WYSIWYG* cell(unsigned kind, uint64_t mask) {
    auto* c = new CDB_SGATE_WYSIWYG(nullptr, kind);
    nl->add_node(c, true);
    c->set_lut_mask(mask);
    return c;
  }
  static void wire(CDB_SGATE_WYSIWYG* c, unsigned port, CDB_SGATE_OTERM* src) {
    CDB_SGATE_ITERM* t = c->fetch_create_iterm(port);
    if (src) src->insert_fanout(t);
    else t->set_gnd();
  }
  // An operator with input ports A, B (and C for a second adder) and output O of width w.
  CDB_SGATE_OPERATOR* op(unsigned kind, const std::vector<CDB_SGATE_OTERM*>& a, const std::vector<CDB_SGATE_OTERM*>& b,
                         unsigned wo) {
    auto* o = new CDB_SGATE_OPERATOR(nullptr, kind);
    nl->add_node(o, true);
    for (unsigned i = 0; i < a.size(); ++i) a[i]->insert_fanout(o->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i));
    for (unsigned i = 0; i < b.size(); ++i) b[i]->insert_fanout(o->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i));
    for (unsigned i = 0; i < wo; ++i) o->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i);
    return o;
  }
  static std::vector<CDB_SGATE_OTERM*> outs(CDB_SGATE_OPERATOR* o) {
    std::vector<CDB_SGATE_OTERM*> v;
    CDB_SGATE_OPER_PORT_ENTRY* p = o->get_port(CDB_OPER_PORT_TYPE_O);
    for (unsigned i = 0; i < p->get_width(); ++i) v.push_back(p->get_oterm(i));
    return v;
  }
};

std::unique_ptr<CDB_SGATE_NETLIST> blif_round_trip(const CDB_SGATE_NETLIST& nl) {
  std::ostringstream out;
  cdb_write_blif(&nl, out, "plm.blif");
  std::istringstream in(out.str());
  return cdb_read_blif(in, "plm.blif");
}

enum MODE { PLAIN, TERNARY, COMPARE };
enum ORDER { RIGHT, WRONG_PORTS, WRONG_OPERANDS };

// The reference: a + b, (a + b) + c, or a < b.
std::unique_ptr<CDB_SGATE_NETLIST> reference(MODE mode, unsigned w) {
  NETS n;
  auto a = n.bus("a", w), b = n.bus("b", w);
  if (mode == COMPARE) {
    CDB_SGATE_OPERATOR* lt = n.op(CDB_OPER_LESS_THAN, a, b, 1);
    n.out("o", NETS::outs(lt)[0]);
    return std::move(n.nl);
  }
  auto o = NETS::outs(n.op(CDB_OPER_ADDITION, a, b, w));
  if (mode == TERNARY) o = NETS::outs(n.op(CDB_OPER_ADDITION, o, n.bus("c", w), w));
  for (unsigned i = 0; i < w; ++i) n.out("o" + std::to_string(i), o[i]);
  return std::move(n.nl);
}

std::unique_ptr<CDB_SGATE_NETLIST> chain(MODE mode, unsigned w, ORDER order) {
  NETS n;
  auto a = n.bus("a", w), b = n.bus("b", w);
  auto c = mode == TERNARY ? n.bus("c", w) : std::vector<CDB_SGATE_OTERM*>();
  CDB_SGATE_OTERM *carry = nullptr, *share = nullptr;
  for (unsigned i = 0; i < w; ++i) {
    CDB_SGATE_WYSIWYG* cell;
    if (mode == PLAIN) {
      cell = n.cell(RTL_WYS_PLM_COMB, 0x000000FF0000FF00ull);
      NETS::wire(cell, order == WRONG_PORTS ? DB_IPORT_DATAA : DB_IPORT_DATAD, order == WRONG_OPERANDS ? b[i] : a[i]);
      NETS::wire(cell, order == WRONG_PORTS ? DB_IPORT_DATAE : DB_IPORT_DATAF, order == WRONG_OPERANDS ? a[i] : b[i]);
    } else if (mode == TERNARY) {
      cell = n.cell(RTL_WYS_PLM_COMB, 0x0000FCC00000C33Cull);
      cell->set_mode(CDB_WYSIWYG_SHARED_ARITH);
      NETS::wire(cell, DB_IPORT_DATAD, a[i]);
      NETS::wire(cell, order == WRONG_PORTS ? DB_IPORT_DATAA : DB_IPORT_DATAC, b[i]);
      NETS::wire(cell, DB_IPORT_DATAB, c[i]);
      NETS::wire(cell, DB_IPORT_SHAREIN, order == WRONG_OPERANDS ? carry : share);
    } else {
      cell = n.cell(RTL_WYS_PLM_COMB, 0xF0F0F0F0AAAAAAAAull);
      NETS::wire(cell, order == WRONG_PORTS ? DB_IPORT_DATAB : DB_IPORT_DATAC, order == WRONG_OPERANDS ? b[i] : a[i]);
      NETS::wire(cell, DB_IPORT_DATAA, order == WRONG_OPERANDS ? a[i] : b[i]);
      cell->fetch_create_iterm(DB_IPORT_DATAF)->set_vcc();
    }
    CDB_SGATE_ITERM* cin = cell->fetch_create_iterm(DB_IPORT_CIN);
    if (carry) carry->insert_fanout(cin);
    else cin->set_gnd();
    for (unsigned t : {DB_OPORT_SUM, DB_OPORT_COMBOUT, DB_OPORT_COUT, DB_OPORT_SHAREOUT}) cell->fetch_create_oterm(t);
    if (mode != COMPARE) n.out("o" + std::to_string(i), cell->get_oterm_by_type(DB_OPORT_SUM, 0));
    carry = cell->get_oterm_by_type(DB_OPORT_COUT, 0);
    share = cell->get_oterm_by_type(DB_OPORT_SHAREOUT, 0);
  }
  if (mode == COMPARE) {
    CDB_SGATE_WYSIWYG* end = n.cell(RTL_WYS_PLM_COMB, 0x000000000000FFFFull);
    carry->insert_fanout(end->fetch_create_iterm(DB_IPORT_CIN));
    for (unsigned t : {DB_OPORT_SUM, DB_OPORT_COMBOUT, DB_OPORT_COUT, DB_OPORT_SHAREOUT}) end->fetch_create_oterm(t);
    n.out("o", end->get_oterm_by_type(DB_OPORT_SUM, 0));
  }
  return std::move(n.nl);
}

}  // namespace

TEST(SimPlmCells, ChainsComputeTheirOperatorsOnlyWhenWiredAsTheMasksSay) {
  struct CASE {
    const char* name;
    MODE mode;
    ORDER order;
    bool same;
  };
  const CASE cases[] = {
      {"plain", PLAIN, RIGHT, true},
      {"plain, operands on the wrong ports", PLAIN, WRONG_PORTS, false},
      {"plain, operands swapped", PLAIN, WRONG_OPERANDS, true},  // a + b = b + a
      {"ternary", TERNARY, RIGHT, true},
      {"ternary, B on the wrong port", TERNARY, WRONG_PORTS, false},
      {"ternary, carry on the shared input", TERNARY, WRONG_OPERANDS, false},
      {"compare", COMPARE, RIGHT, true},
      {"compare, A on the wrong port", COMPARE, WRONG_PORTS, false},
      {"compare, operands swapped", COMPARE, WRONG_OPERANDS, false},
  };
  for (const CASE& k : cases) {
    for (unsigned w : {1u, 2u, 5u, 31u, 32u, 33u, 64u, 65u}) {
      if (k.mode == TERNARY && k.order == WRONG_OPERANDS && w == 1) continue;  // no shared link
      SCOPED_TRACE(std::string(k.name) + " width " + std::to_string(w));
      std::unique_ptr<CDB_SGATE_NETLIST> ref = reference(k.mode, w), cells = chain(k.mode, w, k.order);
      EXPECT_EQ(bool(expect_same_function(*ref, *cells)), k.same);
      std::unique_ptr<CDB_SGATE_NETLIST> back = blif_round_trip(*cells);
      ASSERT_TRUE(back);
      EXPECT_EQ(bool(expect_same_function(*ref, *back)), k.same);
    }
  }
}

// The register cell: data on port 19, synchronous clear 29 over load 31 with load data 0, clock
// enable 8; a hold that loads the cell's own output through port 0 is no combinational loop when
// no asynchronous load is connected. Over several cycles, in the simulator and through BLIF.
TEST(SimPlmCells, RegisterCellHoldThroughItsLoadData) {
  NETS ref, cells;
  // Reference: q <= clr ? 0 : (ld ? q : d) with a plain register.
  {
    CDB_SGATE_OTERM *clk = ref.in("clk"), *d = ref.in("d"), *clr = ref.in("clr"), *ld = ref.in("ld");
    auto* r = new CDB_SGATE_DFF("q");
    ref.nl->add_node(r, true);
    auto* m = new CDB_SGATE_MUX(nullptr);
    ref.nl->add_node(m, true);
    d->insert_fanout(m->get_input_term(CDB_MUX_D0));
    r->get_output_term(0)->insert_fanout(m->get_input_term(CDB_MUX_D1));
    ld->insert_fanout(m->get_input_term(CDB_MUX_SEL));
    auto* g = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND, true);
    ref.nl->add_node(g, true);
    m->get_output_term(0)->insert_fanout(g->create_input_term());
    CDB_SGATE_ITERM* gc = g->create_input_term();
    clr->insert_fanout(gc);
    gc->set_inverted(true);
    g->get_output_term(0)->insert_fanout(r->get_input_term(CDB_DFF_D));
    clk->insert_fanout(r->get_input_term(CDB_DFF_CLK));
    ref.out("o", r->get_output_term(0));
  }
  {
    CDB_SGATE_OTERM *clk = cells.in("clk"), *d = cells.in("d"), *clr = cells.in("clr"), *ld = cells.in("ld");
    CDB_SGATE_WYSIWYG* ff = cells.cell(RTL_WYS_PLM_FF, 0);
    CDB_SGATE_OTERM* q = ff->fetch_create_oterm(DB_OPORT_REGOUT);
    NETS::wire(ff, DB_IPORT_DATAIN, d);
    NETS::wire(ff, DB_IPORT_CLK, clk);
    NETS::wire(ff, DB_IPORT_SCLR, clr);
    NETS::wire(ff, DB_IPORT_SLOAD, ld);
    NETS::wire(ff, DB_IPORT_ADATA, q);
    cells.out("o", q);
  }
  EXPECT_EQ(cdb_check_netlist(cells.nl.get()), "");
  EXPECT_TRUE(expect_same_function(*ref.nl, *cells.nl));
  std::unique_ptr<CDB_SGATE_NETLIST> back = blif_round_trip(*cells.nl);
  ASSERT_TRUE(back);
  EXPECT_TRUE(expect_same_function(*ref.nl, *back));
}
