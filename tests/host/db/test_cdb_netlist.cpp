// The netlist database: building every node kind, connections, sweeps, walks and operator ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>

#include "cdb_sgate_sys.h"
#include "gw_equiv.h"
#include "sutil_sort.h"

namespace {

struct NET {
  std::unique_ptr<CDB_SGATE_NETLIST> nl = std::make_unique<CDB_SGATE_NETLIST>("t");

  CDB_SGATE_OTERM* input(const char* name) {
    auto* io = new CDB_SGATE_IO(name, CDB_IO_INPUT);
    nl->add_node(io);
    return io->get_single_oterm();
  }
  CDB_SGATE_IO* output(const char* name, CDB_SGATE_OTERM* src, bool inv = false) {
    auto* io = new CDB_SGATE_IO(name, CDB_IO_OUTPUT);
    nl->add_node(io);
    src->insert_fanout(io->get_single_iterm());
    io->get_single_iterm()->set_inverted(inv);
    return io;
  }
  CDB_SGATE_COMB* comb(CDB_COMB_TYPE t, std::initializer_list<CDB_SGATE_OTERM*> ins) {
    auto* g = new CDB_SGATE_COMB(nullptr, t);
    nl->add_node(g);
    for (CDB_SGATE_OTERM* s : ins) g->insert_unordered_fanin(s);
    return g;
  }
};

unsigned count_type(const CDB_SGATE_NETLIST* nl, CDB_SGATE_TYPE t) {
  unsigned n = 0;
  for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it)
    if ((*it)->get_sgate_type() == t) ++n;
  return n;
}

}  // namespace

TEST(CdbTerminal, ConstantsAreTiedInputsWithTheInversionFlag) {
  CDB_SGATE_ITERM t;
  EXPECT_FALSE(t.is_connected());
  EXPECT_FALSE(cdb_is_connected(&t));
  t.set_vcc();
  EXPECT_TRUE(t.is_vcc());
  EXPECT_FALSE(t.is_inverted());
  EXPECT_TRUE(cdb_is_connected(&t));
  t.toggle_inverted();  // an inverted VCC is GND
  EXPECT_TRUE(t.is_gnd());
  EXPECT_FALSE(t.is_vcc());
  t.disconnect_from_source();
  EXPECT_FALSE(t.is_vcc_or_gnd());
  EXPECT_FALSE(cdb_is_connected(&t));
}

TEST(CdbTerminal, FanoutListsMoveInConstantTime) {
  NET n;
  CDB_SGATE_OTERM* a = n.input("a");
  CDB_SGATE_OTERM* b = n.input("b");
  CDB_SGATE_COMB* g1 = n.comb(CDB_COMB_AND, {a, a});
  CDB_SGATE_COMB* g2 = n.comb(CDB_COMB_OR, {a});
  EXPECT_EQ(a->get_fanout_count(), 3u);
  g1->get_input_term(1)->set_inverted(true);

  // adopt_fanouts keeps order and toggles inversion on request.
  b->adopt_fanouts(a, true);
  EXPECT_FALSE(a->has_fanout());
  ASSERT_TRUE(b->has_fanout_exactly(3));
  std::vector<CDB_SGATE_ITERM*> f = b->get_fanout_vector();
  EXPECT_EQ(f[0], g1->get_input_term(0));
  EXPECT_EQ(f[1], g1->get_input_term(1));
  EXPECT_EQ(f[2], g2->get_input_term(0));
  EXPECT_TRUE(f[0]->is_inverted());
  EXPECT_FALSE(f[1]->is_inverted());

  // insert_fanout moves a terminal and clears its inversion.
  f[0]->set_inverted(true);
  a->insert_fanout(f[0]);
  EXPECT_EQ(f[0]->get_source(), a);
  EXPECT_FALSE(f[0]->is_inverted());
  EXPECT_TRUE(b->has_fanout_exactly(2));

  // Moving fanouts while walking them is safe.
  for (CDB_SGATE_ITERM* t : b->fanouts()) a->insert_fanout(t);
  EXPECT_FALSE(b->has_fanout());
  EXPECT_TRUE(a->has_fanout_exactly(3));

  a->set_all_fanouts_constant(false);
  EXPECT_FALSE(a->has_fanout());
  EXPECT_TRUE(g1->get_input_term(0)->is_gnd());
  EXPECT_TRUE(g2->get_input_term(0)->is_gnd());

  b->insert_fanout(g2->get_input_term(0));
  b->set_inverted(true);
  b->move_invert_to_fanouts();
  EXPECT_FALSE(b->is_inverted());
  EXPECT_TRUE(g2->get_input_term(0)->is_inverted());
  EXPECT_EQ(cdb_check_netlist(n.nl.get()), "");
}

TEST(CdbTerminal, DeletingANodeLeavesItsFanoutsUnconnected) {
  NET n;
  CDB_SGATE_OTERM* a = n.input("a");
  CDB_SGATE_COMB* g = n.comb(CDB_COMB_AND, {a});
  CDB_SGATE_COMB* h = n.comb(CDB_COMB_OR, {g->get_single_oterm()});
  n.nl->destroy_node(g);
  EXPECT_EQ(a->get_fanout_count(), 0u);
  EXPECT_EQ(h->get_input_term(0)->get_source(), nullptr);
  EXPECT_FALSE(h->get_input_term(0)->is_connected());
}

TEST(CdbNode, EveryKindBuildsWithItsTerminals) {
  NET n;
  struct CASE {
    CDB_SGATE_NODE* node;
    CDB_SGATE_TYPE type;
    unsigned ins, outs;
  };
  CASE cases[] = {
      {new CDB_SGATE_IO("i", CDB_IO_INPUT), CDB_SGATE_IO_ENUM, 0, 1},
      {new CDB_SGATE_IO("o", CDB_IO_OUTPUT), CDB_SGATE_IO_ENUM, 1, 0},
      {new CDB_SGATE_IO("b", CDB_IO_BIDIR), CDB_SGATE_IO_ENUM, 1, 1},
      {new CDB_SGATE_COMB(nullptr, CDB_COMB_XOR), CDB_SGATE_COMB_ENUM, 0, 1},
      {new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(2, 0x6)), CDB_SGATE_LUT_ENUM, 0, 1},
      {new CDB_SGATE_MUX(), CDB_SGATE_MUX_ENUM, 3, 1},
      {new CDB_SGATE_BUFFER(nullptr, CDB_BUFFER_SOFT), CDB_SGATE_BUFFER_ENUM, 1, 1},
      {new CDB_SGATE_DFF(), CDB_SGATE_DFF_ENUM, 9, 1},
      {new CDB_SGATE_CSUM(), CDB_SGATE_CSUM_ENUM, 2, 2},
      {new CDB_SGATE_SIMPLE(CDB_SGATE_STATE_ENUM, "s", 1, 1), CDB_SGATE_STATE_ENUM, 1, 1},
      {new CDB_SGATE_OPERATOR("add", CDB_OPER_ADDITION), CDB_SGATE_OPERATOR_ENUM, 0, 0},
      {new CDB_SGATE_WYSIWYG("c", CDB_DWK_LCELL_ENUM), CDB_SGATE_WYSIWYG_ENUM, 0, 0},
  };
  for (const CASE& c : cases) {
    n.nl->add_node(c.node);
    EXPECT_EQ(c.node->get_sgate_type(), c.type) << c.node->get_type_name();
    EXPECT_EQ(c.node->get_input_count(), c.ins) << c.node->get_type_name();
    EXPECT_EQ(c.node->get_output_count(), c.outs) << c.node->get_type_name();
    for (unsigned i = 0; i < c.ins; ++i) {
      EXPECT_EQ(c.node->get_input_term(i)->get_my_node(), c.node);
      EXPECT_EQ(c.node->get_input_term(i)->get_port_index(), i);
    }
  }
  EXPECT_EQ(n.nl->get_node_count(), std::size(cases));
  EXPECT_EQ(n.nl->get_gate_count(), std::size(cases) - 3);
  // Ids are unique and stable; debug names are the ids.
  EXPECT_NE(cases[0].node->get_id(), cases[1].node->get_id());
  EXPECT_EQ(cases[3].node->get_debug_name(), std::to_string(cases[3].node->get_id()));
  EXPECT_TRUE(cases[11].node->is_wysiwyg());
  EXPECT_NE(cases[10].node->cast_to_operator(), nullptr);
  EXPECT_EQ(cases[5].node->cast_to_operator(), nullptr);
}

TEST(CdbNode, SmallVectorIndexPastTheSlotsIsAnInternalError) {
  CDB_SGATE_COMB g(nullptr, CDB_COMB_AND);
  for (int i = 0; i < 3; ++i) g.create_input_term();
  EXPECT_EQ(g.iterms()[2]->get_port_index(), 2u);
  EXPECT_THROW(g.iterms()[3], MSG_INTERNAL_ERROR_EXCEPTION);
  g.create_input_term();  // spills to the heap
  EXPECT_EQ(g.iterms().size(), 4u);
  EXPECT_EQ(g.iterms()[3]->get_port_index(), 3u);
}

TEST(CdbOperator, PortsGrowBitByBitAndJoinTheTerminalLists) {
  NET n;
  auto* op = new CDB_SGATE_OPERATOR("add", CDB_OPER_ADDITION);
  n.nl->add_node(op);
  CDB_SGATE_OPER_PORT_ENTRY* a = op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* o = op->get_port(CDB_OPER_PORT_TYPE_O);
  ASSERT_TRUE(a && op->get_port(CDB_OPER_PORT_TYPE_B) && o && op->get_port(CDB_OPER_PORT_TYPE_CIN) &&
              op->get_port(CDB_OPER_PORT_TYPE_COUT));
  EXPECT_EQ(op->get_port(CDB_OPER_PORT_TYPE_ADDSUB), nullptr);
  EXPECT_EQ(a->get_dir(), CDB_OPER_PORT_DIR_IN);
  EXPECT_EQ(o->get_dir(), CDB_OPER_PORT_DIR_OUT);
  EXPECT_EQ(a->get_width(), 0u);

  for (unsigned i = 0; i < 4; ++i) {
    auto* t = new CDB_SGATE_ITERM(op);
    a->set_iterm(i, t);  // index == width grows the port
    t->set_vcc();
    o->create_oterm(i);
  }
  EXPECT_EQ(a->get_width(), 4u);
  EXPECT_EQ(op->get_input_count(), 4u);
  EXPECT_EQ(op->get_output_count(), 4u);
  EXPECT_EQ(a->get_iterm(4), nullptr);
  EXPECT_EQ(a->get_oterm(0), nullptr);  // wrong direction
  auto stray = std::make_unique<CDB_SGATE_ITERM>(op);
  EXPECT_THROW(a->set_iterm(6, stray.get()), MSG_INTERNAL_ERROR_EXCEPTION);

  // Replacing a bit destroys the old terminal.
  auto* repl = new CDB_SGATE_ITERM(op);
  a->set_iterm(1, repl);
  EXPECT_EQ(a->get_iterm(1), repl);
  EXPECT_EQ(op->get_input_count(), 4u);

  a->drop_high_bit();
  EXPECT_EQ(a->get_width(), 3u);
  EXPECT_EQ(op->get_input_count(), 3u);
  for (unsigned i = 0; i < op->get_input_count(); ++i)
    EXPECT_EQ(op->get_input_term(i)->get_port_index(), i);
  EXPECT_EQ(a->get_iterm(1), repl);

  // A clone copies the ports bit for bit.
  CDB_SGATE_NODE* c = nullptr;
  op->clone_node(0, &c, 2);
  std::unique_ptr<CDB_SGATE_NODE> owned(c);
  CDB_SGATE_OPERATOR* cop = c->cast_to_operator();
  ASSERT_NE(cop, nullptr);
  EXPECT_EQ(cop->get_port(CDB_OPER_PORT_TYPE_A)->get_width(), 3u);
  EXPECT_EQ(cop->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(0)->get_my_node(), c);
  EXPECT_TRUE(cop->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(0)->is_vcc());
  EXPECT_EQ(c->m_source_node, op);
}

TEST(CdbWysiwyg, ModesMaskAndTerminalsByPortType) {
  CDB_SGATE_WYSIWYG w("c", CDB_DWK_LCELL_ENUM);
  w.set_mode(CDB_WYSIWYG_SHARED_ARITH);
  w.set_mode(4);
  EXPECT_TRUE(w.mode_is_set(118));
  EXPECT_FALSE(w.mode_is_set(8));
  w.clear_mode(4);
  EXPECT_FALSE(w.mode_is_set(4));
  w.set_lut_mask(0x0000FCC00000C33Cull);
  EXPECT_EQ(w.get_lut_mask(), 0x0000FCC00000C33Cull);
  CDB_SGATE_ITERM* a = w.fetch_create_iterm(DB_IPORT_DATAA);
  EXPECT_EQ(w.fetch_create_iterm(DB_IPORT_DATAA), a);
  EXPECT_EQ(w.get_iterm_by_type(DB_IPORT_DATAB), nullptr);
  EXPECT_TRUE(w.is_lcell_comb());
  w.fetch_create_oterm(DB_OPORT_REGOUT);
  EXPECT_TRUE(w.is_lcell_ff());
}

TEST(CdbLutmask, CofactorsIndependenceAndInversion) {
  CDB_LUTMASK and2(2, 0x8);
  EXPECT_EQ(and2.get_value(), 0x8888888888888888ull);  // smaller masks repeat across the word
  EXPECT_FALSE(and2.is_independent_of(0));
  EXPECT_TRUE(and2.is_independent_of(3));
  CDB_LUTMASK c1 = and2;
  c1.make_independent_of(1);  // a & 1 = a
  EXPECT_EQ(c1, CDB_LUTMASK::imask(2, 0));
  CDB_LUTMASK c0 = and2;
  c0.make_independent_of_bar(1);  // a & 0 = 0
  EXPECT_EQ(c0, CDB_LUTMASK::get_gnd_mask(2));
  CDB_LUTMASK inv = and2;
  inv.invert_input(0);  // !a & b
  EXPECT_EQ(inv.get_value() & 0xF, 0x4u);
  EXPECT_EQ((CDB_LUTMASK::imask(2, 0) & CDB_LUTMASK::imask(2, 1)), and2);
  EXPECT_EQ((~and2).get_value() & 0xF, 0x7u);
  EXPECT_EQ(CDB_LUTMASK(4, 0x96E8).get_string_value(), "96E8");
}

// The 64-bit masks give the same words on every target (no operation may go through a long or
// a pointer-sized word).
TEST(CdbLutmask, SixtyFourBitWordsOnEveryTarget) {
  const uint64_t imasks[6] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
                              0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};
  for (unsigned i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(CDB_LUTMASK::imask(6, i).get_value(), imasks[i]);
    EXPECT_EQ(CDB_LUTMASK::imask(i + 1, i).get_value(), imasks[i]);
  }
  EXPECT_EQ(CDB_LUTMASK::get_vcc_mask(6).get_value(), ~0ull);
  EXPECT_EQ(CDB_LUTMASK::get_gnd_mask(6).get_value(), 0ull);
  struct ROW {
    const char* op;
    uint64_t in, out;
  };
  const ROW rows[] = {
      {"cofactor5=1", 0x0123456789ABCDEFull, 0x0123456701234567ull},
      {"cofactor5=0", 0x0123456789ABCDEFull, 0x89ABCDEF89ABCDEFull},
      {"invert5", 0x0123456789ABCDEFull, 0x89ABCDEF01234567ull},
      {"not", 0x0123456789ABCDEFull, 0xFEDCBA9876543210ull},
  };
  for (const ROW& r : rows) {
    SCOPED_TRACE(r.op);
    CDB_LUTMASK m(6, r.in);
    const std::string op = r.op;
    if (op == "cofactor5=1") m.make_independent_of(5);
    if (op == "cofactor5=0") m.make_independent_of_bar(5);
    if (op == "invert5") m.invert_input(5);
    if (op == "not") m.invert();
    EXPECT_EQ(m.get_value(), r.out);
  }
  EXPECT_EQ(CDB_LUTMASK(6, 0x8000000000000001ull).get_string_value(), "8000000000000001");
  EXPECT_TRUE(CDB_LUTMASK(6, 0xFFFFFFFF00000000ull).is_independent_of(4));
  EXPECT_FALSE(CDB_LUTMASK(6, 0xFFFFFFFF00000000ull).is_independent_of(5));
}

TEST(CdbNetlist, WalksSurviveAdditionsAndDeletions) {
  NET n;
  CDB_SGATE_OTERM* a = n.input("a");
  std::vector<CDB_SGATE_COMB*> gates;
  for (int i = 0; i < 250; ++i) gates.push_back(n.comb(CDB_COMB_AND, {a}));
  // Delete the node just passed, and add a node for every tenth: added nodes are visited later.
  unsigned visited = 0, added = 0;
  for (auto it = n.nl->begin_node_list(); it != n.nl->end_node_list();) {
    CDB_SGATE_NODE* node = *it++;
    ++visited;
    if (node->get_sgate_type() != CDB_SGATE_COMB_ENUM) continue;
    if (node->get_id() % 10 == 0 && added < 30) {
      n.comb(CDB_COMB_OR, {a});
      ++added;
    }
    if (node->get_id() % 2 == 0) n.nl->destroy_node(node);
  }
  EXPECT_EQ(visited, 1u + 250u + added);
  unsigned live = 0;
  for (auto it = n.nl->begin_node_list(); it != n.nl->end_node_list(); ++it) ++live;
  EXPECT_EQ(live, n.nl->get_node_count());

  // Stepping back visits the same nodes in reverse.
  std::vector<CDB_SGATE_NODE*> fwd = n.nl->get_nodes(), back;
  auto it = n.nl->end_node_list();
  for (--it; it != n.nl->end_node_list(); --it) back.push_back(*it);
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(fwd, back);

  // Garbage collection keeps ids and order.
  n.nl->garbage_collect(true);
  EXPECT_EQ(n.nl->get_nodes(), fwd);
  EXPECT_EQ(cdb_check_netlist(n.nl.get()), "");
}

TEST(CdbNetlist, SweepRemovesFanoutFreeConesTransitively) {
  NET n;
  CDB_SGATE_OTERM* a = n.input("a");
  CDB_SGATE_OTERM* b = n.input("b");
  CDB_SGATE_COMB* used = n.comb(CDB_COMB_XOR, {a, b});
  n.output("y", used->get_single_oterm());
  // A dead cone of three levels and a dead register.
  CDB_SGATE_COMB* d1 = n.comb(CDB_COMB_AND, {a, b});
  CDB_SGATE_COMB* d2 = n.comb(CDB_COMB_OR, {d1->get_single_oterm(), a});
  auto* lut = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(1, 0x1));
  n.nl->add_node(lut);
  lut->insert_unordered_fanin(d2->get_single_oterm());
  auto* reg = new CDB_SGATE_DFF();
  n.nl->add_node(reg);
  a->insert_fanout(reg->get_input_term(CDB_DFF_D));
  b->insert_fanout(reg->get_input_term(CDB_DFF_CLK));
  // A kept register stays.
  auto* kept = new CDB_SGATE_DFF();
  n.nl->add_node(kept);
  kept->m_attr[0] |= 0x04;
  a->insert_fanout(kept->get_input_term(CDB_DFF_D));
  b->insert_fanout(kept->get_input_term(CDB_DFF_CLK));

  EXPECT_EQ(n.nl->sweep(), 4);
  EXPECT_EQ(count_type(n.nl.get(), CDB_SGATE_COMB_ENUM), 1u);
  EXPECT_EQ(count_type(n.nl.get(), CDB_SGATE_LUT_ENUM), 0u);
  EXPECT_EQ(count_type(n.nl.get(), CDB_SGATE_DFF_ENUM), 1u);
  EXPECT_EQ(count_type(n.nl.get(), CDB_SGATE_IO_ENUM), 3u);  // unused inputs stay
  EXPECT_EQ(a->get_fanout_count(), 2u);
  EXPECT_EQ(cdb_check_netlist(n.nl.get()), "");
  EXPECT_FALSE(n.nl->sweep_if_dirty());
}

// Constant folding of comb inputs: (gate type, constant inputs, expected output at the pin).
struct FOLD_CASE {
  CDB_COMB_TYPE type;
  bool in0_const, in0_value;  // first input: constant or driven by pin a
  bool out_inv;
  int expect;  // -1: the pin sees a itself (wire), -2: the pin sees !a, else a constant 0/1
};

class CdbSweepFold : public ::testing::TestWithParam<FOLD_CASE> {};

TEST_P(CdbSweepFold, ConstantInputsFoldOutOfCombGates) {
  const FOLD_CASE& c = GetParam();
  NET n;
  CDB_SGATE_OTERM* a = n.input("a");
  auto* g = new CDB_SGATE_COMB(nullptr, c.type);
  n.nl->add_node(g);
  CDB_SGATE_ITERM* k = g->create_input_term();
  if (c.in0_const) k->set_constant(c.in0_value);
  else a->insert_fanout(k);
  g->insert_unordered_fanin(a);
  g->get_single_oterm()->set_inverted(c.out_inv);
  CDB_SGATE_IO* y = n.output("y", g->get_single_oterm());
  n.nl->sweep();
  CDB_SGATE_ITERM* t = y->get_single_iterm();
  EXPECT_EQ(count_type(n.nl.get(), CDB_SGATE_COMB_ENUM), 0u);
  if (c.expect >= 0) {
    ASSERT_TRUE(t->is_vcc_or_gnd());
    EXPECT_EQ(t->is_vcc(), c.expect == 1);
  } else {
    ASSERT_EQ(t->get_source(), a);
    EXPECT_EQ(t->is_inverted(), c.expect == -2);
  }
  EXPECT_EQ(cdb_check_netlist(n.nl.get()), "");
}

static std::string fold_case_name(const ::testing::TestParamInfo<FOLD_CASE>& info) {
  static const char* const k_types[] = {"and", "or", "xor", "inv"};
  const FOLD_CASE& c = info.param;
  return std::string(k_types[c.type]) + (!c.in0_const ? "_a" : c.in0_value ? "_vcc" : "_gnd") + (c.out_inv ? "_inv" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CdbSweepFold,
    ::testing::Values(FOLD_CASE{CDB_COMB_AND, true, false, false, 0},  // a & 0
                      FOLD_CASE{CDB_COMB_AND, true, false, true, 1},   // !(a & 0)
                      FOLD_CASE{CDB_COMB_AND, true, true, false, -1},  // a & 1
                      FOLD_CASE{CDB_COMB_OR, true, true, false, 1},    // a | 1
                      FOLD_CASE{CDB_COMB_OR, true, false, true, -2},   // !(a | 0)
                      FOLD_CASE{CDB_COMB_XOR, true, true, false, -2},  // a ^ 1
                      FOLD_CASE{CDB_COMB_XOR, true, true, true, -1},   // !(a ^ 1)
                      FOLD_CASE{CDB_COMB_XOR, true, false, false, -1},
                      FOLD_CASE{CDB_COMB_INV, true, true, false, -2},  // !(a & 1)
                      FOLD_CASE{CDB_COMB_INV, true, false, false, 1}),  // !(a & 0)
    fold_case_name);

TEST(CdbNetlist, SweepFoldsConstantsThroughChains) {
  // AND(x, OR(y, VCC)) becomes x once swept.
  NET n;
  CDB_SGATE_OTERM* x = n.input("x");
  CDB_SGATE_OTERM* y = n.input("y");
  CDB_SGATE_COMB* o = n.comb(CDB_COMB_OR, {y});
  o->create_input_term()->set_vcc();
  CDB_SGATE_COMB* g = n.comb(CDB_COMB_AND, {x, o->get_single_oterm()});
  CDB_SGATE_IO* out = n.output("z", g->get_single_oterm());
  n.nl->sweep();
  EXPECT_EQ(out->get_single_iterm()->get_source(), x);
  EXPECT_FALSE(out->get_single_iterm()->is_inverted());
  EXPECT_EQ(n.nl->get_gate_count(), 0u);
}

// A VCC input folded out of an XOR that keeps two inputs inverts its value: the inversion goes to
// the fanouts, so the sweep leaves the output terminal uninverted (the passes after a sweep rely
// on that); an output that was inverted before loses its inversion to the fold.
TEST(CdbNetlist, SweepHandsAnXorsFoldedInversionToItsFanouts) {
  for (bool out_inv : {false, true}) {
    NET n;
    CDB_SGATE_OTERM* a = n.input("a");
    CDB_SGATE_OTERM* b = n.input("b");
    CDB_SGATE_COMB* x = n.comb(CDB_COMB_XOR, {a, b});
    x->create_input_term()->set_vcc();
    x->get_single_oterm()->set_inverted(out_inv);
    CDB_SGATE_IO* y = n.output("y", x->get_single_oterm());
    CDB_SGATE_IO* z = n.output("z", x->get_single_oterm(), true);
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*n.nl);
    n.nl->sweep();
    ASSERT_EQ(x->get_input_count(), 2u);
    EXPECT_FALSE(x->get_single_oterm()->is_inverted());
    EXPECT_EQ(y->get_single_iterm()->is_inverted(), !out_inv);
    EXPECT_EQ(z->get_single_iterm()->is_inverted(), out_inv);
    EXPECT_TRUE(expect_same_function(*before, *n.nl));
  }
}

TEST(CdbNetlist, PrepareForUseRanksInTopologicalOrder) {
  NET n;
  CDB_SGATE_OTERM* a = n.input("a");
  CDB_SGATE_COMB* g1 = n.comb(CDB_COMB_AND, {a});
  auto* reg = new CDB_SGATE_DFF();
  n.nl->add_node(reg);
  g1->get_single_oterm()->insert_fanout(reg->get_input_term(CDB_DFF_D));
  a->insert_fanout(reg->get_input_term(CDB_DFF_CLK));
  CDB_SGATE_COMB* g2 = n.comb(CDB_COMB_XOR, {reg->get_single_oterm(), g1->get_single_oterm()});
  // The register's feedback does not make a combinational cycle.
  g2->get_single_oterm()->insert_fanout(reg->get_input_term(CDB_DFF_ENA));
  EXPECT_THROW(g2->get_single_oterm()->get_rank(), MSG_INTERNAL_ERROR_EXCEPTION);
  n.nl->prepare_for_use();
  EXPECT_EQ(a->get_rank(), 1u);
  EXPECT_EQ(reg->get_single_oterm()->get_rank(), 1u);
  EXPECT_EQ(g1->get_single_oterm()->get_rank(), 2u);
  EXPECT_EQ(g2->get_single_oterm()->get_rank(), 3u);
  EXPECT_EQ(cdb_check_netlist(n.nl.get()), "");

  n.nl->sort_by_dag_order(0);
  std::vector<CDB_SGATE_NODE*> order = n.nl->get_nodes();
  auto pos = [&](CDB_SGATE_NODE* x) { return std::find(order.begin(), order.end(), x) - order.begin(); };
  EXPECT_LT(pos(g1), pos(g2));
  EXPECT_LT(pos(reg), pos(g2));
}

TEST(CdbNetlist, CheckFindsBrokenNetlists) {
  NET n;
  CDB_SGATE_OTERM* a = n.input("a");
  CDB_SGATE_COMB* g = n.comb(CDB_COMB_AND, {a});
  g->create_input_term();  // neither driven nor tied
  EXPECT_NE(cdb_check_netlist(n.nl.get()).find("neither driven nor tied"), std::string::npos);
  g->get_input_term(1)->set_vcc();
  EXPECT_EQ(cdb_check_netlist(n.nl.get()), "");
  CDB_SGATE_COMB* h = n.comb(CDB_COMB_OR, {g->get_single_oterm()});
  h->get_single_oterm()->insert_fanout(g->get_input_term(1));
  EXPECT_NE(cdb_check_netlist(n.nl.get()).find("combinational cycle"), std::string::npos);
  // A register's asynchronous clear reaches its output at once: a loop through it is a cycle, a
  // loop through its D input is not; a bidirectional pin's output does not follow its input.
  NET r;
  CDB_SGATE_OTERM* clk = r.input("clk");
  auto* reg = new CDB_SGATE_DFF("r");
  r.nl->add_node(reg);
  clk->insert_fanout(reg->get_input_term(CDB_DFF_CLK));
  CDB_SGATE_COMB* inv = r.comb(CDB_COMB_AND, {reg->get_single_oterm()});
  inv->get_single_oterm()->insert_fanout(reg->get_input_term(CDB_DFF_D));
  EXPECT_EQ(cdb_check_netlist(r.nl.get()), "");
  inv->get_single_oterm()->insert_fanout(reg->get_input_term(CDB_DFF_ACLR));
  CDB_NETLIST_PROBLEM p = cdb_find_netlist_problem(r.nl.get());
  EXPECT_EQ(p.m_node, reg);
  EXPECT_NE(p.m_text.find("asynchronous inputs is a combinational cycle"), std::string::npos) << p.m_text;
  NET io;
  auto* pin = new CDB_SGATE_IO("p", CDB_IO_BIDIR);
  io.nl->add_node(pin);
  pin->get_single_oterm()->insert_fanout(pin->get_single_iterm());
  EXPECT_EQ(cdb_check_netlist(io.nl.get()), "");
}

// A parallel section's partition numbers its few nodes from high up in the id range: the check
// finds a cycle there as well, without room for every id below the next one.
TEST(CdbNetlist, CheckFindsCyclesAmongIdsFromHighUp) {
  for (uint32_t first : {1u, 4000000000u}) {
    NET n;
    n.nl->set_next_id(first);
    CDB_SGATE_OTERM* a = n.input("a");
    CDB_SGATE_COMB* g = n.comb(CDB_COMB_AND, {a, a});
    CDB_SGATE_COMB* h = n.comb(CDB_COMB_OR, {g->get_single_oterm()});
    n.output("y", h->get_single_oterm());
    EXPECT_EQ(cdb_check_netlist(n.nl.get()), "") << first;
    g->get_input_term(1)->disconnect_from_source();
    h->get_single_oterm()->insert_fanout(g->get_input_term(1));
    EXPECT_NE(cdb_check_netlist(n.nl.get()).find("combinational cycle"), std::string::npos) << first;
  }
}

// The operator port rules at the widths real RTL uses: an operator of `kind` whose ports have the
// given widths (0: the port is left empty), every input bit tied.
std::string port_rule_problem(unsigned kind, std::initializer_list<std::pair<unsigned, unsigned>> widths) {
  CDB_SGATE_NETLIST nl("ports");
  auto* op = new CDB_SGATE_OPERATOR("op", kind);
  nl.add_node(op);
  for (auto [type, width] : widths) {
    const bool out = type == CDB_OPER_PORT_TYPE_O || type == CDB_OPER_PORT_TYPE_COUT;
    CDB_SGATE_OPER_PORT_ENTRY* p = op->add_port(type, out ? CDB_OPER_PORT_DIR_OUT : CDB_OPER_PORT_DIR_IN);
    for (unsigned b = 0; b < width; ++b)
      if (out) p->create_oterm(b);
      else p->create_iterm(b)->set_gnd();
  }
  std::string problem = cdb_check_operator_ports(op);
  EXPECT_EQ(problem.empty(), cdb_check_netlist(&nl).empty()) << problem;  // the netlist check applies the rules
  return problem;
}

TEST(CdbNetlist, OperatorPortRulesAtRealWidths) {
  constexpr unsigned A = CDB_OPER_PORT_TYPE_A, B = CDB_OPER_PORT_TYPE_B, O = CDB_OPER_PORT_TYPE_O;
  constexpr unsigned CIN = CDB_OPER_PORT_TYPE_CIN, COUT = CDB_OPER_PORT_TYPE_COUT, DIST = CDB_OPER_PORT_TYPE_DIST;
  for (unsigned w : {1u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    SCOPED_TRACE(w);
    EXPECT_EQ(port_rule_problem(CDB_OPER_SELECT, {{A, w}, {B, w}, {O, 1}}), "");
    EXPECT_NE(port_rule_problem(CDB_OPER_SELECT, {{A, w}, {B, w + 1}, {O, 1}}).find("differ in width"), std::string::npos);
    EXPECT_NE(port_rule_problem(CDB_OPER_SELECT, {{B, w}, {O, 1}}).find("needs its A port"), std::string::npos);
    EXPECT_NE(port_rule_problem(CDB_OPER_SELECT, {{A, w}, {B, w}, {O, 1}, {CIN, 1}}).find("has no CIN port"),
              std::string::npos);
    EXPECT_EQ(port_rule_problem(CDB_OPER_ADDITION, {{CIN, 1}, {A, w}, {B, w}, {O, w}, {COUT, 1}}), "");
    EXPECT_EQ(port_rule_problem(CDB_OPER_SHIFT_LEFT, {{A, w}, {DIST, 5}, {O, w}}), "");
    EXPECT_EQ(port_rule_problem(CDB_OPER_EQUAL, {{A, w}, {B, w}, {O, 1}}), "");
  }
  // DECODE: n inputs and exactly 2^n outputs, n at most 16; MUX: 2^s data bits for s selects.
  for (unsigned n : {1u, 5u, 10u, 16u}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(port_rule_problem(CDB_OPER_DECODE, {{A, n}, {O, 1u << n}}), "");
    EXPECT_NE(port_rule_problem(CDB_OPER_DECODE, {{A, n}, {O, (1u << n) - 1}}).find("needs 2^"), std::string::npos);
  }
  EXPECT_NE(port_rule_problem(CDB_OPER_DECODE, {{A, 17}, {O, 1}}).find("at most 16"), std::string::npos);
  EXPECT_EQ(port_rule_problem(CDB_OPER_MUX, {{A, 5}, {B, 32}, {O, 1}}), "");
  EXPECT_NE(port_rule_problem(CDB_OPER_MUX, {{A, 5}, {B, 33}, {O, 1}}).find("needs 2^5 data bits"), std::string::npos);
  EXPECT_NE(port_rule_problem(CDB_OPER_ADDITION, {{CIN, 2}, {A, 4}, {B, 4}, {O, 4}}).find("at most 1"), std::string::npos);
}

// Ids run to 4294967294 and the counter never wraps onto ids in use.
TEST(CdbNetlist, NodeIdsStopBeforeTheCounterWraps) {
  CDB_SGATE_NETLIST nl("ids");
  nl.set_next_id(4294967293u);
  auto* a = new CDB_SGATE_IO("a", CDB_IO_INPUT);
  nl.add_node(a);
  auto* b = new CDB_SGATE_IO("b", CDB_IO_INPUT);
  nl.add_node(b);
  EXPECT_EQ(a->get_id(), 4294967293u);
  EXPECT_EQ(b->get_id(), 4294967294u);
  EXPECT_NE(cdb_check_netlist(&nl).find("no node ids are left"), std::string::npos);
  auto c = std::make_unique<CDB_SGATE_IO>("c", CDB_IO_INPUT);
  EXPECT_THROW(nl.add_node(c.get()), MSG_INTERNAL_ERROR_EXCEPTION);
  EXPECT_EQ(c->get_netlist(), nullptr);
}

TEST(CdbNetlist, DynamicFlagsAreDistinctBits) {
  CDB_SGATE_NETLIST nl;
  uint32_t f1 = nl.get_dyn_flag_manager().create_flag("keep_flag");
  uint32_t f2 = nl.get_dyn_flag_manager().create_flag("todo");
  EXPECT_NE(f1, f2);
  EXPECT_EQ(f1 & 1u, 0u);  // never the inversion bit
  nl.get_dyn_flag_manager().destroy_flag(f1);
  EXPECT_EQ(nl.get_dyn_flag_manager().create_flag("again"), f1);
}

TEST(CdbNetlist, FoldedConstantsKeepEachFanoutsInversion) {
  // and(a, GND) feeds an inverted and a plain fanout: both keep seeing the constant correctly.
  NET n;
  CDB_SGATE_OTERM* a = n.input("a");
  CDB_SGATE_COMB* g = n.comb(CDB_COMB_AND, {a});
  g->create_input_term()->set_gnd();
  CDB_SGATE_COMB* h = n.comb(CDB_COMB_OR, {a, g->get_single_oterm()});
  h->get_input_term(1)->set_inverted(true);
  n.output("y", h->get_single_oterm());
  n.output("z", g->get_single_oterm(), true);
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*n.nl);
  n.nl->sweep();
  EXPECT_TRUE(expect_same_function(*before, *n.nl));
  EXPECT_EQ(n.nl->get_gate_count(), 0u);
}

// Random netlists of comb gates, LUTs, MUXes and registers with constants and inversions: the
// sweep keeps the function of every output.
TEST(CdbNetlist, SweepKeepsTheFunctionOfRandomNetlists) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 200; ++round) {
    NET n;
    std::vector<CDB_SGATE_OTERM*> sig;
    for (int i = 0; i < 6; ++i) {
      std::string name = "i";
      name += std::to_string(i);
      sig.push_back(n.input(name.c_str()));
    }
    CDB_SGATE_OTERM* clk = n.input("clk");
    auto connect = [&](CDB_SGATE_ITERM* t) {
      unsigned r = rng() % 10;
      if (r == 0) t->set_vcc();
      else if (r == 1) t->set_gnd();
      else sig[rng() % sig.size()]->insert_fanout(t);
      if (rng() % 3 == 0) t->toggle_inverted();
    };
    int gates = 4 + rng() % 20;
    for (int k = 0; k < gates; ++k) {
      CDB_SGATE_NODE* node;
      switch (rng() % 6) {
        case 0: node = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(3, rng())); break;
        case 1: node = new CDB_SGATE_MUX(); break;
        case 2: node = new CDB_SGATE_DFF(); break;
        default: node = new CDB_SGATE_COMB(nullptr, static_cast<CDB_COMB_TYPE>(rng() % 4)); break;
      }
      n.nl->add_node(node);
      if (CDB_SGATE_DFF* d = node->cast_to_dff()) {
        connect(d->get_input_term(CDB_DFF_D));
        clk->insert_fanout(d->get_input_term(CDB_DFF_CLK));
        if (rng() % 2) d->set_power_up_high(true);
      } else if (node->get_sgate_type() == CDB_SGATE_MUX_ENUM) {
        for (CDB_SGATE_ITERM* t : node->iterms()) connect(t);
      } else {
        unsigned k_in = node->get_sgate_type() == CDB_SGATE_LUT_ENUM ? 3 : 1 + rng() % 3;
        for (unsigned i = 0; i < k_in; ++i) connect(node->create_input_term());
      }
      if (rng() % 4 == 0) node->get_single_oterm()->set_inverted(true);
      sig.push_back(node->get_single_oterm());
    }
    for (int o = 0; o < 3; ++o) {
      std::string name = "o";
      name += std::to_string(o);
      n.output(name.c_str(), sig[6 + rng() % gates], rng() % 2);
    }
    ASSERT_EQ(cdb_check_netlist(n.nl.get()), "");
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*n.nl);
    n.nl->sweep();
    ASSERT_EQ(cdb_check_netlist(n.nl.get()), "") << "round " << round;
    ASSERT_TRUE(expect_same_function(*before, *n.nl)) << "round " << round;
  }
}

// The topological order is kept until the netlist is edited. Every kind of edit below changes the
// order or a rank; after it, the order the netlist hands out must be the one a fresh computation
// gives, and every rank must be the longest path from a source.
namespace {

struct ORDER_NET {
  std::unique_ptr<CDB_SGATE_NETLIST> other = std::make_unique<CDB_SGATE_NETLIST>("other");  // outlives n
  NET n;
  CDB_SGATE_OTERM* a = nullptr;
  CDB_SGATE_OTERM* b = nullptr;
  CDB_SGATE_COMB *g1 = nullptr, *g2 = nullptr, *g3 = nullptr, *g4 = nullptr;
  CDB_SGATE_DFF* reg = nullptr;
  CDB_SGATE_WYSIWYG* cell = nullptr;
  CDB_SGATE_CSUM* csum = nullptr;
  CDB_SGATE_COMB* after_cell = nullptr;
  CDB_SGATE_COMB* after_carry = nullptr;

  ORDER_NET() {
    a = n.input("a");
    b = n.input("b");
    g1 = n.comb(CDB_COMB_AND, {a, b});
    g2 = n.comb(CDB_COMB_OR, {g1->get_single_oterm(), a});
    g3 = n.comb(CDB_COMB_XOR, {g2->get_single_oterm(), b});
    reg = new CDB_SGATE_DFF();
    n.nl->add_node(reg);
    g3->get_single_oterm()->insert_fanout(reg->get_input_term(CDB_DFF_D));
    a->insert_fanout(reg->get_input_term(CDB_DFF_CLK));
    g4 = n.comb(CDB_COMB_AND, {reg->get_single_oterm(), g1->get_single_oterm()});
    n.output("z", g4->get_single_oterm());
    // A logic cell behind g3: combinational while it has no register output.
    cell = new CDB_SGATE_WYSIWYG(nullptr, CDB_DWK_LCELL_ENUM);
    n.nl->add_node(cell);
    g3->get_single_oterm()->insert_fanout(cell->fetch_create_iterm(DB_IPORT_DATAA));
    cell->fetch_create_oterm(DB_OPORT_COMBOUT);
    after_cell = n.comb(CDB_COMB_AND, {cell->get_oterm_by_type(DB_OPORT_COMBOUT), a});
    n.output("y", after_cell->get_single_oterm());
    // A carry-sum buffer whose carry output feeds a gate.
    csum = new CDB_SGATE_CSUM();
    n.nl->add_node(csum);
    g2->get_single_oterm()->insert_fanout(csum->get_input_term(CDB_CSUM_SUM));
    g3->get_single_oterm()->insert_fanout(csum->get_input_term(CDB_CSUM_CARRY));
    after_carry = n.comb(CDB_COMB_OR, {csum->get_output_term(CDB_CSUM_CARRY), b});
    n.output("x", after_carry->get_single_oterm());
  }
};

// Ranks by their definition: 1 for a sequential node or one without in-netlist drivers, else one
// more than the highest driver rank (the test netlists have no combinational cycles).
uint32_t reference_rank(const CDB_SGATE_NETLIST* nl, CDB_SGATE_NODE* n, std::map<CDB_SGATE_NODE*, uint32_t>& memo) {
  auto it = memo.find(n);
  if (it != memo.end()) return it->second;
  uint32_t r = 1;
  if (!cdb_is_sequential(n))
    for (CDB_SGATE_ITERM* t : n->iterms())
      if (t && t->get_source() && t->get_source()->get_my_node()->get_netlist() == nl)
        r = std::max(r, reference_rank(nl, t->get_source()->get_my_node(), memo) + 1);
  memo[n] = r;
  return r;
}

// The order and ranks the netlist hands out now, then the ones it computes afresh.
// Every live node's ranks against their definition.
void expect_ranks_by_definition(CDB_SGATE_NETLIST* nl, const std::string& what) {
  std::map<CDB_SGATE_NODE*, uint32_t> memo;
  for (CDB_SGATE_NODE* n : nl->get_nodes()) {
    for (CDB_SGATE_OTERM* o : n->oterms()) {
      if (!o) continue;
      EXPECT_EQ(o->m_rank, reference_rank(nl, n, memo)) << what << " node " << n->get_id();
    }
  }
}

void expect_order_is_fresh(CDB_SGATE_NETLIST* nl, const char* what) {
  // The ranks prepare_for_use keeps up to date edit by edit, before the order is asked for.
  nl->prepare_for_use();
  expect_ranks_by_definition(nl, what);
  std::vector<CDB_SGATE_NODE*> kept = nl->get_topological_order();
  std::vector<uint32_t> kept_ranks;
  for (CDB_SGATE_NODE* n : kept)
    for (CDB_SGATE_OTERM* o : n->oterms()) kept_ranks.push_back(o->m_rank);
  nl->note_edit();
  const std::vector<CDB_SGATE_NODE*>& fresh = nl->get_topological_order();
  EXPECT_EQ(kept, fresh) << what;
  std::vector<uint32_t> fresh_ranks;
  for (CDB_SGATE_NODE* n : fresh)
    for (CDB_SGATE_OTERM* o : n->oterms()) fresh_ranks.push_back(o->m_rank);
  EXPECT_EQ(kept_ranks, fresh_ranks) << what;
  std::vector<CDB_SGATE_NODE*> live = nl->get_nodes();
  std::sort(live.begin(), live.end());
  std::vector<CDB_SGATE_NODE*> sorted(fresh.begin(), fresh.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, live) << what;
  // Every combinational node comes after the drivers it reads in this netlist.
  std::map<const CDB_SGATE_NODE*, size_t> position;
  for (size_t i = 0; i < fresh.size(); ++i) position[fresh[i]] = i;
  for (CDB_SGATE_NODE* x : fresh) {
    if (cdb_is_sequential(x)) continue;
    for (CDB_SGATE_ITERM* t : x->iterms()) {
      if (t && t->get_source() && t->get_source()->get_my_node()->get_netlist() == nl) {
        EXPECT_LT(position[t->get_source()->get_my_node()], position[x]) << what << " node " << x->get_id();
      }
    }
  }
  // The gate count and the counts by type are kept alongside.
  EXPECT_EQ(nl->get_gate_count(), nl->get_node_count() - count_type(nl, CDB_SGATE_IO_ENUM)) << what;
  for (CDB_SGATE_TYPE t : {CDB_SGATE_IO_ENUM, CDB_SGATE_COMB_ENUM, CDB_SGATE_DFF_ENUM, CDB_SGATE_WYSIWYG_ENUM,
                           CDB_SGATE_CSUM_ENUM, CDB_SGATE_OPERATOR_ENUM})
    EXPECT_EQ(nl->get_node_count_of_type(t), count_type(nl, t)) << what << " type " << static_cast<int>(t);
  std::map<CDB_SGATE_NODE*, uint32_t> memo;
  for (CDB_SGATE_NODE* n : fresh)
    for (CDB_SGATE_OTERM* o : n->oterms()) EXPECT_EQ(o->m_rank, reference_rank(nl, n, memo)) << what;
}

struct ORDER_EDIT {
  const char* m_name;
  std::function<void(ORDER_NET&)> m_edit;
};

}  // namespace

TEST(CdbNetlist, KeptOrderFollowsEveryKindOfEdit) {
  const ORDER_EDIT edits[] = {
      {"node added", [](ORDER_NET& o) { o.n.input("c"); }},
      {"node destroyed", [](ORDER_NET& o) { o.n.nl->destroy_node(o.g2); }},
      {"pin destroyed", [](ORDER_NET& o) { o.n.nl->destroy_node(o.b->get_my_node()); }},
      {"pin deleted while listed", [](ORDER_NET& o) { delete o.a->get_my_node(); }},
      {"node deleted while listed", [](ORDER_NET& o) { delete o.g4; }},
      {"node moved to another netlist",
       [](ORDER_NET& o) {
         o.n.nl->unlink_node(o.g1);
         o.other->add_node(o.g1);
       }},
      {"list entry deleted",
       [](ORDER_NET& o) {
         for (auto it = o.n.nl->begin_node_list(); it != o.n.nl->end_node_list(); ++it)
           if (*it == o.g4) {
             o.n.nl->delete_node(it);
             break;
           }
         delete o.g4;
       }},
      {"input connected", [](ORDER_NET& o) { o.g4->insert_unordered_fanin(o.g3->get_single_oterm()); }},
      {"input moved to another driver",
       [](ORDER_NET& o) { o.g3->get_single_oterm()->insert_fanout(o.g4->get_input_term(1)); }},
      {"input connected through insert_fanin",
       [](ORDER_NET& o) { o.g4->get_input_term(1)->insert_fanin(o.g3->get_single_oterm()); }},
      {"input disconnected", [](ORDER_NET& o) { o.g3->get_input_term(0)->disconnect_from_source(); }},
      {"input tied", [](ORDER_NET& o) { o.g3->get_input_term(0)->set_gnd(); }},
      {"fanout deleted", [](ORDER_NET& o) { o.g2->get_single_oterm()->delete_fanout(o.g3->get_input_term(0)); }},
      {"fanouts adopted", [](ORDER_NET& o) { o.a->adopt_fanouts(o.g2->get_single_oterm()); }},
      {"fanouts made constant", [](ORDER_NET& o) { o.g2->get_single_oterm()->set_all_fanouts_constant(true); }},
      {"input terminal removed", [](ORDER_NET& o) { o.g3->remove_unordered_fanin_term(o.g3->get_input_term(0)); }},
      {"input terminal placed",
       [](ORDER_NET& o) {
         auto* t = new CDB_SGATE_ITERM(nullptr);
         o.g3->get_single_oterm()->insert_fanout(t);
         o.g4->set_input_term(t, 5);
       }},
      {"output terminal removed",
       [](ORDER_NET& o) { o.csum->remove_unordered_fanout_term(o.csum->get_output_term(CDB_CSUM_CARRY)); }},
      {"register output added", [](ORDER_NET& o) { o.cell->fetch_create_oterm(DB_OPORT_REGOUT); }},
      {"output terminal retyped",
       [](ORDER_NET& o) { o.cell->get_oterm_by_type(DB_OPORT_COMBOUT)->set_port_type(DB_OPORT_REGOUT); }},
      {"rank set by hand", [](ORDER_NET& o) { o.g3->get_single_oterm()->set_rank(99); }},
      {"list sorted", [](ORDER_NET& o) { o.n.nl->sort_by_dag_order(0); }},
      {"list shuffled", [](ORDER_NET& o) { sutil_sort_netlist_random(o.n.nl.get(), 7); }},
      {"swept", [](ORDER_NET& o) {
         o.g4->get_input_term(0)->set_gnd();
         o.n.nl->sweep();
       }},
  };
  for (const ORDER_EDIT& e : edits) {
    ORDER_NET o;
    o.n.nl->prepare_for_use();
    const uint64_t before = o.n.nl->get_edit_count();
    e.m_edit(o);
    EXPECT_NE(o.n.nl->get_edit_count(), before) << e.m_name;
    expect_order_is_fresh(o.n.nl.get(), e.m_name);
    EXPECT_EQ(cdb_check_netlist(o.n.nl.get()).find("cycle"), std::string::npos) << e.m_name;
  }
}

TEST(CdbNetlist, OrderIsKeptWhileNothingChanges) {
  ORDER_NET o;
  const std::vector<CDB_SGATE_NODE*>& first = o.n.nl->get_topological_order();
  const uint64_t count = o.n.nl->get_edit_count();
  // Walks, inversions, a sweep with nothing to remove and a check leave the order as it is.
  o.g1->get_input_term(0)->toggle_inverted();
  o.g2->get_single_oterm()->toggle_inverted();
  o.n.nl->sweep();
  EXPECT_EQ(cdb_check_netlist(o.n.nl.get()), "");
  o.n.nl->prepare_for_use();
  EXPECT_EQ(o.n.nl->get_edit_count(), count);
  EXPECT_EQ(&o.n.nl->get_topological_order(), &first);
  expect_order_is_fresh(o.n.nl.get(), "no edit");
}

// Ranks kept up to date edit by edit through a long random run of edits on a netlist of gates
// that read only earlier signals (so it stays acyclic), registers fed back from later gates, and
// one edit that closes a combinational cycle and is then undone.
TEST(CdbNetlist, KeptRanksMatchTheirDefinitionThroughRandomEdits) {
  std::mt19937 rng(2024);
  NET n;
  CDB_SGATE_NETLIST parking("parking");
  std::vector<CDB_SGATE_OTERM*> pins;
  for (int i = 0; i < 8; ++i) pins.push_back(n.input(("i" + std::to_string(i)).c_str()));
  std::vector<CDB_SGATE_COMB*> gates;   // in creation order: a gate reads only earlier ones
  std::vector<CDB_SGATE_DFF*> regs;
  auto earlier_signal = [&](size_t before) -> CDB_SGATE_OTERM* {
    const size_t choices = pins.size() + regs.size() + before;
    const size_t k = rng() % choices;
    if (k < pins.size()) return pins[k];
    if (k < pins.size() + regs.size()) return regs[k - pins.size()]->get_single_oterm();
    return gates[k - pins.size() - regs.size()]->get_single_oterm();
  };
  auto add_gate = [&] {
    static const CDB_COMB_TYPE k_types[] = {CDB_COMB_AND, CDB_COMB_OR, CDB_COMB_XOR};
    auto* g = new CDB_SGATE_COMB(nullptr, k_types[rng() % 3]);
    n.nl->add_node(g);
    const unsigned ins = 1 + rng() % 3;
    for (unsigned k = 0; k < ins; ++k) g->insert_unordered_fanin(earlier_signal(gates.size()));
    gates.push_back(g);
  };
  for (int i = 0; i < 120; ++i) add_gate();
  for (int i = 0; i < 6; ++i) {
    auto* r = new CDB_SGATE_DFF();
    n.nl->add_node(r);
    gates[rng() % gates.size()]->get_single_oterm()->insert_fanout(r->get_input_term(CDB_DFF_D));
    pins[0]->insert_fanout(r->get_input_term(CDB_DFF_CLK));
    regs.push_back(r);
  }
  for (int i = 0; i < 10; ++i) n.output(("o" + std::to_string(i)).c_str(), gates[gates.size() - 1 - i]->get_single_oterm());
  n.nl->prepare_for_use();
  expect_ranks_by_definition(n.nl.get(), "start");

  for (int step = 0; step < 400; ++step) {
    const size_t gi = rng() % gates.size();
    CDB_SGATE_COMB* g = gates[gi];
    std::string what = "step " + std::to_string(step);
    switch (rng() % 9) {
      case 0:  // an input moves to another earlier signal
        if (g->get_input_count()) earlier_signal(gi)->insert_fanout(g->get_input_term(rng() % g->get_input_count()));
        what += " reconnect";
        break;
      case 1:  // an input tied off or disconnected
        if (g->get_input_count()) {
          CDB_SGATE_ITERM* t = g->get_input_term(rng() % g->get_input_count());
          if (rng() % 2) t->set_vcc();
          else t->disconnect_from_source();
        }
        what += " tie";
        break;
      case 2:
        g->insert_unordered_fanin(earlier_signal(gi));
        what += " input added";
        break;
      case 3:
        if (g->get_input_count() > 1) g->remove_unordered_fanin_term(g->get_input_term(0));
        what += " input removed";
        break;
      case 4:  // a gate leaves for another netlist and comes back: its readers lose and regain it
        n.nl->unlink_node(g);
        parking.add_node(g);
        n.nl->prepare_for_use();
        expect_ranks_by_definition(n.nl.get(), what + " parked");
        parking.unlink_node(g);
        n.nl->add_node(g);
        what += " moved";
        break;
      case 5:  // a register reads a later gate: no combinational cycle
        gates[rng() % gates.size()]->get_single_oterm()->insert_fanout(regs[rng() % regs.size()]->get_input_term(CDB_DFF_D));
        what += " feedback";
        break;
      case 6:
        g->get_single_oterm()->set_rank(7);
        what += " rank by hand";
        break;
      case 7:
        add_gate();
        what += " gate added";
        break;
      default:  // a gate destroyed, once nothing reads it; its readers read an earlier signal
        for (CDB_SGATE_ITERM* f : g->get_single_oterm()->get_fanout_vector()) earlier_signal(gi)->insert_fanout(f);
        n.nl->destroy_node(g);
        gates.erase(gates.begin() + static_cast<std::ptrdiff_t>(gi));
        what += " gate destroyed";
        break;
    }
    // Several edits between two updates as well as one.
    if (rng() % 3 == 0) continue;
    n.nl->prepare_for_use();
    expect_ranks_by_definition(n.nl.get(), what);
  }

  // A combinational cycle: the ranks are those of the full computation; undone, by definition again.
  CDB_SGATE_COMB* first = gates[0];
  CDB_SGATE_COMB* last = gates.back();
  last->insert_unordered_fanin(first->get_single_oterm());
  CDB_SGATE_ITERM* back_edge = first->insert_unordered_fanin(last->get_single_oterm());
  n.nl->prepare_for_use();
  std::vector<uint32_t> kept;
  for (CDB_SGATE_NODE* x : n.nl->get_nodes())
    for (CDB_SGATE_OTERM* o : x->oterms()) kept.push_back(o->m_rank);
  n.nl->note_edit();
  n.nl->get_topological_order();
  std::vector<uint32_t> fresh;
  for (CDB_SGATE_NODE* x : n.nl->get_nodes())
    for (CDB_SGATE_OTERM* o : x->oterms()) fresh.push_back(o->m_rank);
  EXPECT_EQ(kept, fresh);
  first->remove_unordered_fanin_term(back_edge);
  n.nl->prepare_for_use();
  expect_ranks_by_definition(n.nl.get(), "cycle undone");
  n.nl->prepare_for_use();
  first->get_input_term(0)->set_gnd();
  n.nl->prepare_for_use();
  expect_ranks_by_definition(n.nl.get(), "after the cycle");
}

// Ranks of a whole netlist brought up to date at once (after an edit of unknown extent, or an edit
// that reaches most of the nodes), with the node list in topological order, reversed, shuffled, or
// sorted with a few late nodes that earlier ones read; a long chain listed backwards as well.
TEST(CdbNetlist, RanksOfTheWholeNetlistMatchTheirDefinitionInAnyListOrder) {
  enum LIST_ORDER { SORTED, REVERSED, SHUFFLED, LATE_FEW };
  for (LIST_ORDER list_order : {SORTED, REVERSED, SHUFFLED, LATE_FEW}) {
    for (size_t count : {size_t{40}, size_t{2000}}) {
      const std::string what = "order " + std::to_string(list_order) + " gates " + std::to_string(count);
      std::mt19937 rng(static_cast<unsigned>(7 + count + list_order));
      NET n;
      std::vector<CDB_SGATE_OTERM*> pins;
      for (int i = 0; i < 6; ++i) pins.push_back(n.input(("i" + std::to_string(i)).c_str()));
      // Gate k of the DAG reads pins and gates below k; the list holds the gates in `place` order.
      std::vector<size_t> place(count);
      std::iota(place.begin(), place.end(), size_t{0});
      if (list_order == REVERSED) std::reverse(place.begin(), place.end());
      if (list_order == SHUFFLED) std::shuffle(place.begin(), place.end(), rng);
      if (list_order == LATE_FEW)
        for (size_t k = 0; k < count / 20; ++k) std::swap(place[rng() % count], place[count - 1 - k]);
      std::vector<CDB_SGATE_COMB*> gates(count);
      for (size_t k : place) {
        gates[k] = new CDB_SGATE_COMB(nullptr, (k % 2) ? CDB_COMB_AND : CDB_COMB_OR);
        n.nl->add_node(gates[k]);
      }
      auto signal_below = [&](size_t k) -> CDB_SGATE_OTERM* {
        // Mostly a near gate, so that paths are long.
        if (k == 0 || rng() % 8 == 0) return pins[rng() % pins.size()];
        return gates[k - 1 - rng() % std::min<size_t>(k, 4)]->get_single_oterm();
      };
      for (size_t k = 0; k < count; ++k)
        for (int in = 0; in < 2; ++in) gates[k]->insert_unordered_fanin(signal_below(k));
      n.output("z", gates[count - 1]->get_single_oterm());
      n.nl->note_edit();
      expect_order_is_fresh(n.nl.get(), (what + " whole").c_str());
      // A list in topological order is the order itself: walks in the order then go through the
      // nodes as the list holds them.
      if (list_order == SORTED) {
        EXPECT_EQ(n.nl->get_topological_order(), n.nl->get_nodes()) << what;
      }
      // An edit of most gates' first input.
      for (size_t k = 1; k < count; k += 2) {
        CDB_SGATE_ITERM* t = gates[k]->get_input_term(0);
        signal_below(k)->insert_fanout(t);
      }
      expect_order_is_fresh(n.nl.get(), (what + " edited").c_str());
    }
  }
  // A chain listed from its end: the walk in list order reaches each gate before its drivers.
  NET n;
  CDB_SGATE_OTERM* a = n.input("a");
  std::vector<CDB_SGATE_COMB*> chain(1000);
  for (size_t k = chain.size(); k-- > 0;) {
    chain[k] = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND);
    n.nl->add_node(chain[k]);
  }
  for (size_t k = 0; k < chain.size(); ++k)
    chain[k]->insert_unordered_fanin(k ? chain[k - 1]->get_single_oterm() : a);
  n.output("z", chain.back()->get_single_oterm());
  n.nl->note_edit();
  n.nl->prepare_for_use();
  EXPECT_EQ(chain.back()->get_single_oterm()->m_rank, 1001u);
  expect_order_is_fresh(n.nl.get(), "chain");
}

// Sorting the list keeps the order it computed: the order and ranks kept after the sort are those a
// fresh computation on the sorted list gives, on a shuffled random netlist and with a
// combinational cycle (whose nodes come last, in list order).
TEST(CdbNetlist, SortedListKeepsItsOrder) {
  for (bool cycle : {false, true}) {
    std::mt19937 rng(cycle ? 77 : 76);
    NET n;
    std::vector<CDB_SGATE_OTERM*> signals;
    for (int i = 0; i < 6; ++i) signals.push_back(n.input(("i" + std::to_string(i)).c_str()));
    std::vector<CDB_SGATE_COMB*> gates;
    for (int i = 0; i < 200; ++i) {
      auto* g = new CDB_SGATE_COMB(nullptr, i % 2 ? CDB_COMB_AND : CDB_COMB_XOR);
      n.nl->add_node(g);
      for (unsigned k = 0, ins = 1 + rng() % 3; k < ins; ++k) g->insert_unordered_fanin(signals[rng() % signals.size()]);
      signals.push_back(g->get_single_oterm());
      gates.push_back(g);
    }
    for (int i = 0; i < 8; ++i) n.output(("o" + std::to_string(i)).c_str(), gates[gates.size() - 1 - i]->get_single_oterm());
    if (cycle) {
      gates[40]->insert_unordered_fanin(gates[120]->get_single_oterm());
      gates[120]->insert_unordered_fanin(gates[40]->get_single_oterm());
    }
    const char* what = cycle ? "cycle" : "acyclic";
    for (unsigned seed : {3u, 9u}) {
      sutil_sort_netlist_random(n.nl.get(), seed);
      n.nl->sort_by_dag_order(0);
      std::vector<CDB_SGATE_NODE*> list = n.nl->get_nodes();
      const std::vector<CDB_SGATE_NODE*> kept = n.nl->get_topological_order();
      EXPECT_EQ(kept, list) << what;
      std::vector<uint32_t> kept_ranks;
      for (CDB_SGATE_NODE* x : kept)
        for (CDB_SGATE_OTERM* o : x->oterms()) kept_ranks.push_back(o->m_rank);
      n.nl->note_edit();
      const std::vector<CDB_SGATE_NODE*>& fresh = n.nl->get_topological_order();
      EXPECT_EQ(kept, fresh) << what;
      std::vector<uint32_t> fresh_ranks;
      for (CDB_SGATE_NODE* x : fresh)
        for (CDB_SGATE_OTERM* o : x->oterms()) fresh_ranks.push_back(o->m_rank);
      EXPECT_EQ(kept_ranks, fresh_ranks) << what;
    }
  }
}

// The sweep visits only what was edited since the last sweep. Two copies of a netlist go through
// the same random edits; after every few, one is swept as it stands and the other after an edit of
// unknown extent (a visit of every node): the two must come out alike, node by node and fanout by
// fanout in list order. The edits cover connections, ties, inputs added and removed, fanouts
// deleted, adopted and made constant, gates added, and the keep bit of fanout-free registers.
namespace {

// The netlist as text: every node in list order with its inputs' drivers and its fanout lists.
std::string sweep_fingerprint(const CDB_SGATE_NETLIST* nl) {
  std::string text;
  for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it) {
    const CDB_SGATE_NODE* n = *it;
    text += std::to_string(n->get_id()) + ":" + std::to_string(n->get_sgate_type()) + " in";
    for (const CDB_SGATE_ITERM* t : n->iterms()) {
      if (!t) {
        text += " -";
        continue;
      }
      const CDB_SGATE_OTERM* s = t->get_source();
      text += " " + (s ? std::to_string(s->get_my_node()->get_id()) + "." + std::to_string(s->get_port_index())
                       : std::string(t->is_tied() ? "tie" : "open"));
      if (t->is_inverted()) text += "~";
    }
    text += " out";
    for (const CDB_SGATE_OTERM* o : n->oterms()) {
      if (!o) continue;
      text += o->is_inverted() ? " [~" : " [";
      for (const CDB_SGATE_ITERM* f = o->first_fanout(); f; f = f->next_fanout())
        text += " " + std::to_string(f->get_my_node()->get_id()) + "." + std::to_string(f->get_port_index());
      text += "]";
    }
    text += "\n";
  }
  return text;
}

// Gates read only signals earlier in the list, so the netlist stays acyclic; registers are fed
// from gates and read by any gate.
struct SWEEP_NET {
  NET n;
  std::vector<CDB_SGATE_NODE*> of_type(CDB_SGATE_TYPE t) const {
    std::vector<CDB_SGATE_NODE*> v;
    for (CDB_SGATE_NODE* x : n.nl->get_nodes())
      if (x->get_sgate_type() == t) v.push_back(x);
    return v;
  }
  // A signal before list position `limit` (pins, registers and gates).
  CDB_SGATE_OTERM* earlier_signal(size_t limit, uint32_t r) const {
    std::vector<CDB_SGATE_OTERM*> v;
    size_t pos = 0;
    for (CDB_SGATE_NODE* x : n.nl->get_nodes()) {
      const bool reg = x->get_sgate_type() == CDB_SGATE_DFF_ENUM;
      const bool in = x->get_sgate_type() == CDB_SGATE_IO_ENUM && x->get_output_count() > 0;
      if (reg || in || (x->get_sgate_type() == CDB_SGATE_COMB_ENUM && pos < limit)) v.push_back(x->get_output_term(0));
      ++pos;
    }
    return v[r % v.size()];
  }
  size_t position(const CDB_SGATE_NODE* x) const {
    size_t pos = 0;
    for (auto it = n.nl->begin_node_list(); it != n.nl->end_node_list(); ++it, ++pos)
      if (*it == x) return pos;
    return pos;
  }
  void add_gate(uint32_t r) {
    static const CDB_COMB_TYPE k_types[] = {CDB_COMB_AND, CDB_COMB_OR, CDB_COMB_XOR};
    auto* g = new CDB_SGATE_COMB(nullptr, k_types[r % 3]);
    const size_t limit = n.nl->get_node_count();
    n.nl->add_node(g);
    for (unsigned k = 0; k < 1 + (r >> 4) % 3; ++k) g->insert_unordered_fanin(earlier_signal(limit, r >> (8 + k)));
  }
  SWEEP_NET() {
    for (int i = 0; i < 6; ++i) n.input(("i" + std::to_string(i)).c_str());
    for (uint32_t i = 0; i < 60; ++i) add_gate(i * 2654435761u);
    std::vector<CDB_SGATE_NODE*> gates = of_type(CDB_SGATE_COMB_ENUM);
    CDB_SGATE_OTERM* clk = of_type(CDB_SGATE_IO_ENUM)[0]->get_output_term(0);
    for (int i = 0; i < 4; ++i) {
      auto* reg = new CDB_SGATE_DFF();
      n.nl->add_node(reg);
      gates[gates.size() - 1 - 3 * i]->get_output_term(0)->insert_fanout(reg->get_input_term(CDB_DFF_D));
      clk->insert_fanout(reg->get_input_term(CDB_DFF_CLK));
    }
    for (int i = 0; i < 8; ++i) n.output(("o" + std::to_string(i)).c_str(), gates[gates.size() - 1 - 2 * i]->get_output_term(0));
  }
  // One edit chosen by r: the same r makes the same edit on a copy.
  void edit(uint32_t r, uint32_t s) {
    std::vector<CDB_SGATE_NODE*> gates = of_type(CDB_SGATE_COMB_ENUM);
    std::vector<CDB_SGATE_NODE*> regs = of_type(CDB_SGATE_DFF_ENUM);
    if (gates.size() < 2) return add_gate(s);
    CDB_SGATE_NODE* g = gates[s % gates.size()];
    CDB_SGATE_ITERM* t = g->get_input_count() ? g->get_input_term((s >> 8) % g->get_input_count()) : nullptr;
    CDB_SGATE_OTERM* out = g->get_output_term(0);
    switch (r % 11) {
      case 0:
        if (t) earlier_signal(position(g), s >> 12)->insert_fanout(t);
        break;
      case 1:
        if (t) (s & 1) ? t->set_vcc() : t->set_gnd();
        break;
      case 2:
        if (t) t->disconnect_from_source();
        break;
      case 3:
        g->insert_unordered_fanin(earlier_signal(position(g), s >> 12));
        break;
      case 4:
        if (t) g->remove_unordered_fanin_term(t);
        break;
      case 5:
        while (out->first_fanout()) out->delete_fanout(out->first_fanout());
        break;
      case 6:
        out->set_all_fanouts_constant(s & 1);
        break;
      case 7: {  // an earlier gate takes over a later one's fanouts
        CDB_SGATE_NODE* later = gates[(s >> 12) % gates.size()];
        if (position(later) > position(g)) out->adopt_fanouts(later->get_output_term(0), s & 1);
        break;
      }
      case 8:
        add_gate(s);
        break;
      case 9:  // a register's keep bit, while it may have no fanout
        if (!regs.empty()) regs[s % regs.size()]->m_attr[0] ^= 0x04;
        break;
      case 10:
        if (!regs.empty()) {
          CDB_SGATE_OTERM* q = regs[s % regs.size()]->get_output_term(0);
          while (q->first_fanout()) q->delete_fanout(q->first_fanout());
        }
        break;
    }
  }
};

}  // namespace

TEST(CdbNetlist, SweepOfTheEditedNodesMatchesASweepOfAll) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SWEEP_NET kept, full;
    ASSERT_EQ(sweep_fingerprint(kept.n.nl.get()), sweep_fingerprint(full.n.nl.get()));
    std::mt19937 rng(seed);
    for (int step = 0; step < 300; ++step) {
      const uint32_t r = rng(), s = rng();
      kept.edit(r, s);
      full.edit(r, s);
      if (rng() % 4) continue;
      const int removed = kept.n.nl->sweep();
      full.n.nl->note_edit();
      EXPECT_EQ(removed, full.n.nl->sweep()) << "seed " << seed << " step " << step;
      ASSERT_EQ(sweep_fingerprint(kept.n.nl.get()), sweep_fingerprint(full.n.nl.get()))
          << "seed " << seed << " step " << step;
      EXPECT_EQ(cdb_check_netlist(kept.n.nl.get()).find("cycle"), std::string::npos);
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool k_sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool k_sanitized = true;
#else
constexpr bool k_sanitized = false;
#endif
#else
constexpr bool k_sanitized = false;
#endif

// Nodes and terminals come from the database's pool: objects of every size class (and past the
// largest) are aligned for any member, those of 128 bytes or more on a cache line, live objects
// never share bytes, and what is freed is handed out again. Writing each live object whole and reading it back finds any overlap.
TEST(CdbPool, ObjectsAreAlignedDistinctAndReused) {
  std::mt19937 rng(11);
  struct LIVE {
    unsigned char* p;
    size_t size;
    unsigned char fill;
  };
  std::vector<LIVE> live;
  auto check = [&](const LIVE& o) {
    for (size_t i = 0; i < o.size; ++i)
      if (o.p[i] != o.fill) return false;
    return true;
  };
  for (int round = 0; round < 20000; ++round) {
    if (!live.empty() && rng() % 3 == 0) {
      const size_t k = rng() % live.size();
      ASSERT_TRUE(check(live[k])) << "object of " << live[k].size << " bytes overwritten";
      cdb_pool_release(live[k].p, live[k].size);
      live[k] = live.back();
      live.pop_back();
      continue;
    }
    const size_t size = rng() % 8 == 0 ? 1000 + rng() % 200 : 1 + rng() % 400;
    auto* p = static_cast<unsigned char*>(cdb_pool_allocate(size));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size << " bytes";
    // Objects the size of nodes start on a cache line (the bytes skipped to get there go to the
    // smaller classes, which the overlap check covers).
    if (!k_sanitized && size >= 128 && size <= 960) {
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << size << " bytes";
    }
    const auto fill = static_cast<unsigned char>(rng());
    std::fill(p, p + size, fill);
    live.push_back({p, size, fill});
  }
  for (const LIVE& o : live) {
    EXPECT_TRUE(check(o)) << "object of " << o.size << " bytes overwritten";
    cdb_pool_release(o.p, o.size);
  }
  // A freed object of a class is the next one of that class handed out (outside sanitizer builds,
  // where every object comes from the general heap).
  void* a = cdb_pool_allocate(48);
  cdb_pool_release(a, 48);
  void* b = cdb_pool_allocate(40);
  cdb_pool_release(b, 40);
  if (!k_sanitized) {
    EXPECT_EQ(a, b);
  }
}
