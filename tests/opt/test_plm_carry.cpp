// The pellmar carry mapper: plain adder chains, carry legality, ternary chains, de-skew and the
// pulling of gates into shared-arithmetic chains. Every rewrite is checked by the simulator.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "msg_service.h"
#include "opt_plm_carry.h"
#include "rtl_family_info.h"
#include "sutil_subnet.h"
#include "test_op_add_net.h"

using namespace add_test;

namespace {

constexpr unsigned kPlmFamily = 8;

std::vector<CDB_SGATE_WYSIWYG*> plm_cells(const CDB_SGATE_NETLIST* nl) {
  std::vector<CDB_SGATE_WYSIWYG*> out;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (sutil_is_plm_wys_comb(n)) out.push_back(n->cast_to_wysiwyg());
  return out;
}

CDB_SGATE_ITERM* in_of(CDB_SGATE_WYSIWYG* c, unsigned type) { return c->get_iterm_by_type(type, 0); }
CDB_SGATE_OTERM* out_of(CDB_SGATE_WYSIWYG* c, unsigned type) { return c->get_oterm_by_type(type, 0); }

// The cell whose sum output drives the pin of that name.
CDB_SGATE_WYSIWYG* cell_driving(const CDB_SGATE_NETLIST* nl, const std::string& pin) {
  for (CDB_SGATE_IO* p : nl->get_output_pins()) {
    if (p->get_name() != pin) continue;
    CDB_SGATE_OTERM* s = p->get_input_term(0)->get_source();
    return s && s->get_my_node()->is_wysiwyg() ? s->get_my_node()->cast_to_wysiwyg() : nullptr;
  }
  return nullptr;
}

// a + b of width w into outputs s[i], operands straight from pins.
void plain_adder(NET& n, unsigned w) {
  BUS a = n.bus("a", w), b = n.bus("b", w);
  n.outs("s", NET::obus(n.add(a, b, w)));
}

}  // namespace

// A 3-bit ADD without input absorption: three plain cells, chained, with every output created;
// bit 0 reads a constant 0 carry.
TEST(PlmCarry, ThreeBitAdderGivesThreePlainCells) {
  cfg_set_value("rtl_plm_no_absorb_input_side", "on");
  CMP_FACADE_STANDIN facade(kPlmFamily);
  RTL_PLM_CARRY carry(&facade);
  NET n;
  plain_adder(n, 3);
  ASSERT_TRUE(keeps_function(n.nl(), [&] { carry.process_adders(n.nl(), nullptr); }));
  std::vector<CDB_SGATE_WYSIWYG*> cells = plm_cells(n.nl());
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDITION), 0u);
  CDB_SGATE_WYSIWYG* bit[3];
  for (unsigned i = 0; i < 3; ++i) {
    bit[i] = cell_driving(n.nl(), numbered("s[", i) + "]");
    ASSERT_TRUE(bit[i]);
    EXPECT_EQ(bit[i]->get_lut_mask(), RTL_PLM_PLAIN_ADD_MASK);
    EXPECT_TRUE(bit[i]->get_modes().empty());
    for (unsigned t : {DB_OPORT_SUM, DB_OPORT_COMBOUT, DB_OPORT_COUT, DB_OPORT_SHAREOUT}) EXPECT_TRUE(out_of(bit[i], t));
    EXPECT_EQ(read(in_of(bit[i], DB_IPORT_DATAD)).m_src->get_my_node()->get_name(), numbered("a[", i) + "]");
    EXPECT_EQ(read(in_of(bit[i], DB_IPORT_DATAF)).m_src->get_my_node()->get_name(), numbered("b[", i) + "]");
  }
  EXPECT_TRUE(in_of(bit[0], DB_IPORT_CIN)->is_gnd());
  EXPECT_EQ(in_of(bit[1], DB_IPORT_CIN)->get_source(), out_of(bit[0], DB_OPORT_COUT));
  EXPECT_EQ(in_of(bit[2], DB_IPORT_CIN)->get_source(), out_of(bit[1], DB_OPORT_COUT));
}

// Adders of every width, plain and with logic in front (absorbed or not), with a live carry-in
// and a used carry-out, through the three passes.
TEST(PlmCarry, AddersOfEveryWidthKeepTheirFunction) {
  for (bool absorb : {true, false}) {
    cfg_set_value("rtl_plm_no_absorb_input_side", absorb ? "off" : "on");
    for (unsigned w : {1u, 2u, 31u, 32u, 33u, 63u, 64u, 65u}) {
      SCOPED_TRACE("width " + std::to_string(w) + (absorb ? " absorbing" : ""));
      CMP_FACADE_STANDIN facade(kPlmFamily);
      NET n;
      BUS a = n.bus("a", w), b = n.bus("b", w), c = n.bus("c", w);
      BUS x, y;
      for (unsigned i = 0; i < w; ++i) {
        x.push_back(i % 3 == 0 ? n.gate(CDB_COMB_AND, {a[i], c[i]}) : a[i]);
        y.push_back(i % 2 == 0 ? n.gate(CDB_COMB_XOR, {b[i], ~c[(i + 1) % w]}) : ~b[i]);
      }
      SIGNAL ci = n.in("ci");
      CDB_SGATE_NODE* add = n.add(x, y, w, ci, false, true);
      n.outs("s", NET::obus(add));
      n.out("co", NET::cout(add));
      RTL_PLM_CARRY carry(&facade);
      EXPECT_TRUE(keeps_function(n.nl(), [&] { carry.process_adders(n.nl(), nullptr); }));
      EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDITION), 0u);
      // The live carry-in and the carry-out leave the chain through cells of their own.
      for (CDB_SGATE_WYSIWYG* cell : plm_cells(n.nl())) {
        CDB_SGATE_ITERM* cin = in_of(cell, DB_IPORT_CIN);
        if (cin && cin->get_source()) {
          EXPECT_EQ(cin->get_source()->get_port_type(), unsigned(DB_OPORT_COUT));
        }
      }
    }
  }
}

// Carry legality: a carry out into two cells gets a carry-out cell, a carry in from VCC gets a
// carry-in cell (port 15 VCC, port 17 the old carry in), a carry in from a gate too.
TEST(PlmCarry, CarryLegalityAddsCarryCells) {
  CMP_FACADE_STANDIN facade(kPlmFamily);
  RTL_PLM_CARRY carry(&facade);
  NET n;
  SIGNAL a = n.in("a"), b = n.in("b"), c = n.in("c"), d = n.in("d");
  RTL_FAMILY_INFO fam(kPlmFamily);
  auto cell = [&](const SIGNAL& x, const SIGNAL& y, const SIGNAL& ci) {
    CDB_SGATE_WYSIWYG* w = fam.make_family_wys_lc_comb();
    n.nl()->add_node(w, true);
    connect(w->fetch_create_iterm(DB_IPORT_DATAD), x);
    connect(w->fetch_create_iterm(DB_IPORT_DATAF), y);
    connect(w->fetch_create_iterm(DB_IPORT_CIN), ci);
    for (unsigned t : {DB_OPORT_SUM, DB_OPORT_COMBOUT, DB_OPORT_COUT, DB_OPORT_SHAREOUT}) w->fetch_create_oterm(t);
    w->set_lut_mask(RTL_PLM_PLAIN_ADD_MASK);
    return w;
  };
  CDB_SGATE_WYSIWYG* head = cell(a, b, kVcc);
  SIGNAL co{out_of(head, DB_OPORT_COUT)};
  CDB_SGATE_WYSIWYG* next1 = cell(c, d, co);
  CDB_SGATE_WYSIWYG* next2 = cell(d, c, co);
  CDB_SGATE_WYSIWYG* from_gate = cell(a, d, n.gate(CDB_COMB_AND, {b, c}));
  for (CDB_SGATE_WYSIWYG* w : {head, next1, next2, from_gate})
    n.out("s" + std::to_string(w->get_id()), SIGNAL{out_of(w, DB_OPORT_SUM)});
  GW_DEBUG_CAPTURE log;
  ASSERT_TRUE(keeps_function(n.nl(), [&] { carry.check_cin_cout(n.nl()); }));
  EXPECT_TRUE(log.has("  PLM_COMB UID " + head->get_debug_name() + " has cout fanout too high"));
  EXPECT_TRUE(log.has("  PLM_COMB UID " + head->get_debug_name() + " has cin from VCC"));
  EXPECT_TRUE(log.has("  PLM_COMB UID " + from_gate->get_debug_name() + " has cin from a non-COUT"));
  // The head's carry in now comes from a carry-in cell fed by VCC on both operands.
  CDB_SGATE_NODE* cin_cell = in_of(head, DB_IPORT_CIN)->get_source()->get_my_node();
  ASSERT_TRUE(sutil_is_plm_wys_comb(cin_cell));
  EXPECT_EQ(cin_cell->cast_to_wysiwyg()->get_lut_mask(), RTL_PLM_PLAIN_ADD_MASK);
  EXPECT_TRUE(in_of(cin_cell->cast_to_wysiwyg(), DB_IPORT_DATAD)->is_vcc());
  EXPECT_TRUE(in_of(cin_cell->cast_to_wysiwyg(), DB_IPORT_DATAF)->is_vcc());
  // Its carry out feeds one carry-out cell only.
  EXPECT_TRUE(out_of(head, DB_OPORT_COUT)->has_fanout_exactly(1));
  CDB_SGATE_NODE* cout_cell = out_of(head, DB_OPORT_COUT)->first_fanout()->get_my_node();
  EXPECT_EQ(cout_cell->cast_to_wysiwyg()->get_lut_mask(), RTL_PLM_ZEROS_MASK);
}

// (a + b) + c of 8 bits: eight ternary cells in mode 118 with the ternary mask, chained on both the
// carry and the shared-arithmetic links; A on port 15, B on 14, C on 13.
TEST(PlmCarry, TernaryAdderOfEightBits) {
  cfg_set_value("rtl_plm_no_absorb_input_side", "on");
  CMP_FACADE_STANDIN facade(kPlmFamily);
  RTL_PLM_CARRY carry(&facade);
  NET n;
  BUS a = n.bus("a", 8), b = n.bus("b", 8), c = n.bus("c", 8);
  CDB_SGATE_NODE* ab = n.add(a, b, 8);
  n.outs("s", NET::obus(n.add(NET::obus(ab), c, 8)));
  ASSERT_TRUE(keeps_function(n.nl(), [&] { carry.process_cells(n.nl(), nullptr); }));
  std::vector<CDB_SGATE_WYSIWYG*> cells = plm_cells(n.nl());
  ASSERT_EQ(cells.size(), 8u);
  CDB_SGATE_WYSIWYG* prev = nullptr;
  for (unsigned i = 0; i < 8; ++i) {
    CDB_SGATE_WYSIWYG* w = cell_driving(n.nl(), numbered("s[", i) + "]");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->get_lut_mask(), RTL_PLM_TERNARY_MASK);
    EXPECT_TRUE(w->mode_is_set(CDB_WYSIWYG_SHARED_ARITH));
    EXPECT_EQ(read(in_of(w, DB_IPORT_DATAD)).m_src->get_my_node()->get_name(), numbered("a[", i) + "]");
    EXPECT_EQ(read(in_of(w, DB_IPORT_DATAC)).m_src->get_my_node()->get_name(), numbered("b[", i) + "]");
    EXPECT_EQ(read(in_of(w, DB_IPORT_DATAB)).m_src->get_my_node()->get_name(), numbered("c[", i) + "]");
    if (prev) {
      EXPECT_EQ(in_of(w, DB_IPORT_CIN)->get_source(), out_of(prev, DB_OPORT_COUT));
      EXPECT_EQ(in_of(w, DB_IPORT_SHAREIN)->get_source(), out_of(prev, DB_OPORT_SHAREOUT));
    } else {
      EXPECT_TRUE(in_of(w, DB_IPORT_CIN)->is_gnd());
      EXPECT_TRUE(in_of(w, DB_IPORT_SHAREIN)->is_gnd());
    }
    prev = w;
  }
}

// The forms of the triple-add recognition, each checked by the simulator.
TEST(PlmCarry, TripleAddRecognition) {
  struct CASE {
    const char* name;
    unsigned w;
    int shape;  // 0: (a+b)+c; 1: (a+b) of w-1 bits widened; 2: a bit of a+b also elsewhere; 3: A+B+1
    bool no_ab_bit;
    unsigned ternary_cells;
  };
  const CASE cases[] = {
      {"eight bits", 8, 0, false, 8},   {"three bits waived", 3, 0, false, 0},
      {"32 bits", 32, 0, false, 32},    {"65 bits", 65, 0, false, 65},
      {"widened head", 8, 1, false, 8}, {"two fanouts", 8, 2, false, 0},
      {"a+b+bit", 8, 3, false, 7},      {"a+b+bit off", 8, 3, true, 0},
      {"a+b+bit 33", 33, 3, false, 32},
  };
  for (const CASE& k : cases) {
    SCOPED_TRACE(k.name);
    cfg_set_value("opt_plm_no_ab_bit", k.no_ab_bit ? "on" : "off");
    CMP_FACADE_STANDIN facade(kPlmFamily);
    RTL_PLM_CARRY carry(&facade);
    NET n;
    BUS a = n.bus("a", k.w), b = n.bus("b", k.w), c = n.bus("c", k.w);
    if (k.shape == 3) {
      BUS x = a, y = b;
      x[0] = kVcc;
      y[0] = kVcc;
      BUS s = NET::obus(n.add(x, y, k.w));
      s.erase(s.begin());
      n.outs("s", s);
    } else if (k.shape == 1) {
      BUS x(a.begin(), a.end() - 1), y(b.begin(), b.end() - 1);
      x.back() = kGnd;
      y.back() = kGnd;
      BUS h = NET::obus(n.add(x, y, k.w - 1));
      h.push_back(kGnd);
      n.outs("s", NET::obus(n.add(h, c, k.w)));
    } else {
      CDB_SGATE_NODE* ab = n.add(a, b, k.w);
      n.outs("s", NET::obus(n.add(NET::obus(ab), c, k.w)));
      if (k.shape == 2) n.out("tap", NET::o(ab, 2));
    }
    unsigned before_ternary = 0;
    ASSERT_TRUE(keeps_function(n.nl(), [&] { carry.replace_triple_adds(n.nl()); }));
    for (CDB_SGATE_WYSIWYG* w : plm_cells(n.nl()))
      if (w->mode_is_set(CDB_WYSIWYG_SHARED_ARITH) && out_of(w, DB_OPORT_SUM)->has_fanout()) ++before_ternary;
    EXPECT_EQ(before_ternary, k.ternary_cells);
  }
}

// The triple-add replacement of a single adder, as the arithmetic passes call it.
TEST(PlmCarry, ReplaceTripleAddOfOneAdder) {
  CMP_FACADE_STANDIN facade(kPlmFamily);
  RTL_PLM_CARRY carry(&facade);
  NET n;
  BUS a = n.bus("a", 6), b = n.bus("b", 6), c = n.bus("c", 6);
  CDB_SGATE_NODE* ab = n.add(a, b, 6);
  CDB_SGATE_NODE* tail = n.add(c, NET::obus(ab), 6);
  n.outs("s", NET::obus(tail));
  GW_DEBUG_CAPTURE log;
  const std::string name = tail->get_debug_name();
  EXPECT_FALSE(carry.replace_triple_add(ab, n.nl()));
  ASSERT_TRUE(keeps_function(n.nl(), [&] { EXPECT_TRUE(carry.replace_triple_add(tail, n.nl())); }, false));
  EXPECT_TRUE(log.has("UID " + name + " smells like triple add.  Replacing it"));
  EXPECT_FALSE(sutil_op_has_some_fanout(tail));
}

// De-skew: a chain whose first shared cell is at position 1 gets a filler; a chain that mixes
// modes within an element raises error 19011 naming its head.
TEST(PlmCarry, UnskewChains) {
  struct CASE {
    const char* name;
    std::vector<bool> shared;
    bool vcc_head;
    bool filler;
    bool error;
  };
  const CASE cases[] = {
      {"first shared at 1", {false, true, true, false}, false, true, false},
      {"first shared at 0", {true, true, false, false}, false, false, false},
      {"first shared at 2", {false, false, true, true}, true, false, false},
      {"no shared cell", {false, false, false}, false, false, false},
      {"mixed element", {false, false, true, false}, false, false, true},
      {"first at 1, vcc head", {false, true, true}, true, true, false},
  };
  for (const CASE& k : cases) {
    SCOPED_TRACE(k.name);
    msg_clear_posted();
    CMP_FACADE_STANDIN facade(kPlmFamily);
    RTL_PLM_CARRY carry(&facade);
    RTL_FAMILY_INFO fam(kPlmFamily);
    NET n;
    CDB_SGATE_OTERM* prev = nullptr;
    CDB_SGATE_WYSIWYG* head = nullptr;
    for (size_t i = 0; i < k.shared.size(); ++i) {
      SIGNAL x = n.in("x" + std::to_string(i)), y = n.in("y" + std::to_string(i));
      CDB_SGATE_WYSIWYG* w = fam.make_family_wys_lc_comb();
      n.nl()->add_node(w, true);
      connect(w->fetch_create_iterm(DB_IPORT_DATAD), x);
      connect(w->fetch_create_iterm(DB_IPORT_DATAF), y);
      CDB_SGATE_ITERM* cin = w->fetch_create_iterm(DB_IPORT_CIN);
      if (prev) prev->insert_fanout(cin);
      else if (k.vcc_head) cin->set_vcc();
      else cin->set_gnd();
      for (unsigned t : {DB_OPORT_SUM, DB_OPORT_COMBOUT, DB_OPORT_COUT, DB_OPORT_SHAREOUT}) w->fetch_create_oterm(t);
      w->set_lut_mask(RTL_PLM_PLAIN_ADD_MASK);
      if (k.shared[i]) w->set_mode(CDB_WYSIWYG_SHARED_ARITH);
      n.out("s" + std::to_string(i), SIGNAL{out_of(w, DB_OPORT_SUM)});
      prev = out_of(w, DB_OPORT_COUT);
      if (!head) head = w;
    }
    n.out("co", SIGNAL{prev});
    const unsigned before = static_cast<unsigned>(plm_cells(n.nl()).size());
    GW_DEBUG_CAPTURE log;
    std::unique_ptr<CDB_SGATE_NETLIST> ref = clone_netlist(*n.nl());
    EXPECT_FALSE(carry.unskew_chains(n.nl()));
    EXPECT_TRUE(expect_same_function(*ref, *n.nl()));
    EXPECT_EQ(plm_cells(n.nl()).size(), before + (k.filler ? 1 : 0));
    EXPECT_EQ(log.has("unskew_plm_chains: 1 chains de-skewed."), k.filler);
    if (k.filler) {
      CDB_SGATE_WYSIWYG* f = in_of(head, DB_IPORT_CIN)->get_source()->get_my_node()->cast_to_wysiwyg();
      EXPECT_EQ(f->get_lut_mask(), k.vcc_head ? RTL_PLM_ONES_MASK : RTL_PLM_ZEROS_MASK);
      EXPECT_TRUE(f->mode_is_set(RTL_PLM_MODE_FILLER));
      EXPECT_FALSE(f->get_iterm_by_type(DB_IPORT_CIN, 0));
    }
    unsigned errors = 0;
    for (const MSG_RECORD& r : msg_get_posted())
      if (r.m_id == 19011) ++errors;
    EXPECT_EQ(errors, k.error ? 1u : 0u);
    EXPECT_EQ(bool(carry.m_bad_chains), k.error);
    // A second run on the same mapper after a failed check does nothing.
    if (k.error) {
      EXPECT_FALSE(carry.unskew_chains(n.nl()));
      EXPECT_EQ(msg_get_posted().size(), 1u);
    }
  }
}

// Gates in front of a shared-arithmetic pair fold into the pair's masks while the signals fit: a
// gate over signals the pair already reads always fits; a gate over two new signals overflows a
// pair's six inputs and fits only a cell without buddy (the last one of an odd chain).
TEST(PlmCarry, PullGatesIntoShareChains) {
  for (bool own_signals : {true, false}) {
    for (unsigned w : {2u, 3u, 8u, 33u}) {
      SCOPED_TRACE("width " + std::to_string(w) + (own_signals ? " own signals" : " new signals"));
      CMP_FACADE_STANDIN facade(kPlmFamily);
      RTL_PLM_CARRY carry(&facade);
      NET n;
      BUS a = n.bus("a", w), b = n.bus("b", w), c = n.bus("c", w), p = n.bus("p", w);
      BUS x;
      for (unsigned i = 0; i < w; ++i)
        x.push_back(own_signals ? n.gate(CDB_COMB_XOR, {b[i], ~c[i]}) : n.gate(CDB_COMB_AND, {a[i], p[i]}));
      CDB_SGATE_NODE* ab = n.add(x, b, w);
      CDB_SGATE_NODE* abc = n.add(NET::obus(ab), c, w);
      n.outs("s", NET::obus(abc));
      CDB_SGATE_OPER_PORT_ENTRY* pa = port(ab, CDB_OPER_PORT_TYPE_A);
      CDB_SGATE_OPER_PORT_ENTRY* pb = port(ab, CDB_OPER_PORT_TYPE_B);
      CDB_SGATE_OPER_PORT_ENTRY* pc = port(abc, CDB_OPER_PORT_TYPE_B);
      CDB_SGATE_OPER_PORT_ENTRY* po = port(abc, CDB_OPER_PORT_TYPE_O);
      int pulled = 0;
      ASSERT_TRUE(keeps_function(n.nl(), [&] {
        carry.build_ternary_chain(n.nl(), pa, pb, pc, po);
        n.nl()->prepare_for_use();
        n.nl()->sweep();
        pulled = carry.pull_gates_into_share_chains(n.nl());
      }));
      const unsigned expected = own_signals ? w : w % 2;
      EXPECT_EQ(pulled, static_cast<int>(expected));
      EXPECT_EQ(count_type(n.nl(), CDB_SGATE_COMB_ENUM), w - expected);
    }
  }
}

// Input absorption: a one-bit adder whose operand A is x AND y and whose operand B is z becomes
// one cell reading x and y on two LUT inputs and z on port 17; its lower table is their AND.
TEST(PlmAbsorb, AndInFrontOfOperandIsFolded) {
  CMP_FACADE_STANDIN facade(kPlmFamily);
  RTL_PLM_CARRY carry(&facade);
  NET n;
  SIGNAL x = n.in("x"), y = n.in("y"), z = n.in("z");
  n.outs("s", NET::obus(n.add({n.gate(CDB_COMB_AND, {x, y})}, {z}, 1)));
  ASSERT_TRUE(keeps_function(n.nl(), [&] { carry.process_cells(n.nl(), nullptr); }));
  std::vector<CDB_SGATE_WYSIWYG*> cells = plm_cells(n.nl());
  ASSERT_EQ(cells.size(), 1u);
  CDB_SGATE_WYSIWYG* c = cells[0];
  EXPECT_EQ(count_type(n.nl(), CDB_SGATE_COMB_ENUM), 0u);
  EXPECT_EQ(in_of(c, DB_IPORT_DATAF)->get_source(), z.m_src);
  // The lower table is the AND of the two inputs that read x and y.
  int px = -1, py = -1;
  for (unsigned k = 0; k < 4; ++k) {
    const CDB_SGATE_ITERM* t = in_of(c, DB_IPORT_DATAA + k);
    if (t && t->get_source() == x.m_src) px = static_cast<int>(k);
    if (t && t->get_source() == y.m_src) py = static_cast<int>(k);
  }
  ASSERT_GE(px, 0);
  ASSERT_GE(py, 0);
  uint64_t expect = 0;
  for (unsigned r = 0; r < 16; ++r)
    if (((r >> px) & 1) && ((r >> py) & 1)) expect |= 1ull << r;
  EXPECT_EQ(c->get_lut_mask() & 0xFFFF, expect);
}

// Whether logic in front of an adder could be folded into its cells: no for operands straight
// from registers, yes for gates over signals the pair shares; odd widths end with a lone bit.
TEST(PlmAbsorb, AdderCanAbsorbInputs) {
  struct CASE {
    const char* name;
    unsigned w;
    bool gates;
    bool expect;
  };
  const CASE cases[] = {
      {"registers, 4 bits", 4, false, false},
      {"registers, 33 bits", 33, false, false},
      {"gates, 2 bits", 2, true, true},
      {"gates, 1 bit", 1, true, true},
  };
  for (const CASE& k : cases) {
    SCOPED_TRACE(k.name);
    NET n;
    SIGNAL clk = n.in("clk"), s = n.in("s");
    BUS a, b;
    for (unsigned i = 0; i < k.w; ++i) {
      SIGNAL ra = n.reg(numbered("ra", i), n.in(numbered("a", i)), clk);
      SIGNAL rb = n.reg(numbered("rb", i), n.in(numbered("b", i)), clk);
      a.push_back(k.gates ? n.gate(CDB_COMB_AND, {ra, s}) : ra);
      b.push_back(k.gates ? n.gate(CDB_COMB_XOR, {rb, s}) : rb);
    }
    CDB_SGATE_NODE* add = n.add(a, b, k.w);
    n.outs("o", NET::obus(add));
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*n.nl());
    EXPECT_EQ(opt_plm_adder_can_absorb_inputs(add), k.expect);
    EXPECT_TRUE(expect_same_function(*before, *n.nl()));
  }
}
