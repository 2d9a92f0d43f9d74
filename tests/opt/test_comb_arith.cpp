// Majority and XOR extraction: ripple adders written as gates come back as ADD operators, small
// majority and XOR cones become one LUT or one XOR gate, and every rewrite keeps the function.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cmp_facade.h"
#include "opt_comb_arith.h"
#include "opt_rtl_script.h"
#include "sutil_rand.h"
#include "test_op_add_net.h"

using namespace add_test;

namespace {

// maj(a, b, c) from two-input gates: ((a AND b) OR (a AND c)) OR (b AND c), five gates.
SIGNAL maj_gates(NET& n, const SIGNAL& a, const SIGNAL& b, const SIGNAL& c) {
  SIGNAL ab = n.gate(CDB_COMB_AND, {a, b});
  SIGNAL ac = n.gate(CDB_COMB_AND, {a, c});
  SIGNAL bc = n.gate(CDB_COMB_AND, {b, c});
  return n.gate(CDB_COMB_OR, {n.gate(CDB_COMB_OR, {ab, ac}), bc});
}

// A ripple adder of w bits as gates: one three-input XOR and one majority cone per bit, the sum on
// pins s[i], the last carry on pin co. A carry listed in extra_fanout also drives a pin of its own.
void ripple_adder(NET& n, unsigned w, int extra_fanout = -1) {
  BUS a = n.bus("a", w), b = n.bus("b", w);
  SIGNAL c = n.in("ci");
  for (unsigned i = 0; i < w; ++i) {
    n.out(numbered("s", i), n.gate(CDB_COMB_XOR, {c, a[i], b[i]}));
    c = maj_gates(n, c, a[i], b[i]);
    if (static_cast<int>(i) == extra_fanout) n.out(numbered("tap", i), c);
  }
  n.out("co", c);
}

unsigned count_maj_luts(const CDB_SGATE_NETLIST* nl) {
  unsigned count = 0;
  for (CDB_SGATE_NODE* node : nl->get_nodes())
    if (node->get_sgate_type() == CDB_SGATE_LUT_ENUM && node->has_fanout() &&
        (node->cast_to_lut()->get_lut_mask().get_value() & 0xffff) == 0xe8e8)
      ++count;
  return count;
}

CDB_SGATE_NODE* only_adder(const CDB_SGATE_NETLIST* nl) {
  CDB_SGATE_NODE* found = nullptr;
  for (CDB_SGATE_NODE* node : nl->get_nodes()) {
    CDB_SGATE_OPERATOR* op = node->cast_to_operator();
    if (op && op->get_oper_type() == CDB_OPER_ADDITION && node->has_fanout()) {
      if (found) return nullptr;
      found = node;
    }
  }
  return found;
}

struct RIPPLE_CASE {
  unsigned m_width;
  bool m_adder;  // three or more majorities make an ADD
};

class RippleAdders : public ::testing::TestWithParam<RIPPLE_CASE> {};

TEST_P(RippleAdders, ComeBackAsOneAdderWithCarryInAndOut) {
  const RIPPLE_CASE c = GetParam();
  NET n;
  ripple_adder(n, c.m_width);
  CDB_SGATE_NETLIST* nl = n.nl();
  int luts = 0;
  ASSERT_TRUE(keeps_function(nl, [&] { luts = opt_extract_maj3(nl); }));
  EXPECT_EQ(luts, static_cast<int>(c.m_width));
  CDB_SGATE_NODE* adder = only_adder(nl);
  if (!c.m_adder) {
    EXPECT_EQ(adder, nullptr);
    EXPECT_EQ(count_maj_luts(nl), c.m_width);
    return;
  }
  ASSERT_NE(adder, nullptr);
  EXPECT_EQ(count_maj_luts(nl), 0u);
  EXPECT_GE(width(adder, CDB_OPER_PORT_TYPE_A), c.m_width);
  // The carry-in pin reaches the adder (on its carry-in or, once absorbed, on operand bit 0).
  bool reads_ci = false;
  for (CDB_SGATE_ITERM* t : adder->iterms())
    reads_ci |= t && t->get_source() && t->get_source()->get_my_node()->get_name() == "ci";
  EXPECT_TRUE(reads_ci);
}

INSTANTIATE_TEST_SUITE_P(Widths, RippleAdders,
                         ::testing::Values(RIPPLE_CASE{1, false}, RIPPLE_CASE{2, false}, RIPPLE_CASE{3, true},
                                           RIPPLE_CASE{4, true}, RIPPLE_CASE{31, true}, RIPPLE_CASE{32, true},
                                           RIPPLE_CASE{33, true}, RIPPLE_CASE{63, true}, RIPPLE_CASE{64, true},
                                           RIPPLE_CASE{65, true}),
                         [](const ::testing::TestParamInfo<RIPPLE_CASE>& info) {
                           return numbered("w", info.param.m_width);
                         });

TEST(Majority, ThirdFanoutEndsTheChainThere) {
  NET n;
  ripple_adder(n, 6, 2);  // the carry out of bit 2 also drives a pin
  CDB_SGATE_NETLIST* nl = n.nl();
  ASSERT_TRUE(keeps_function(nl, [&] { opt_extract_maj3(nl); }));
  // Bits 0 to 2 make one adder; bit 3, whose carry-in is now that adder's carry-out, heads a
  // second chain of three.
  EXPECT_EQ(count_ops(nl, CDB_OPER_ADDITION, true), 2u);
  EXPECT_EQ(count_maj_luts(nl), 0u);
}

// Bit 3 adds the sum of bit 0: one adder over all four bits would read its own output, so the
// chain ends after bit 2.
TEST(Majority, ChainEndsBeforeABitReadingItsOwnSum) {
  NET n;
  BUS a = n.bus("a", 4), b = n.bus("b", 4);
  SIGNAL c = n.in("ci");
  BUS s;
  for (unsigned i = 0; i < 4; ++i) {
    const SIGNAL ai = i == 3 ? s[0] : a[i];
    s.push_back(n.gate(CDB_COMB_XOR, {c, ai, b[i]}));
    n.out(numbered("s", i), s.back());
    c = maj_gates(n, c, ai, b[i]);
  }
  n.out("co", c);
  CDB_SGATE_NETLIST* nl = n.nl();
  ASSERT_TRUE(keeps_function(nl, [&] { opt_extract_maj3(nl); }));
  EXPECT_EQ(cdb_check_netlist(nl), "");
  CDB_SGATE_NODE* adder = only_adder(nl);
  ASSERT_NE(adder, nullptr);
  EXPECT_EQ(count_maj_luts(nl), 1u);
}

TEST(Majority, SmallConesAndInvertedInputs) {
  struct CASE {
    const char* m_name;
    unsigned m_volume;     // 4: a three-input OR of the three ANDs; 5: two-input ORs
    bool m_invert_a;       // majority of NOT a, b, c
    int m_fanout;          // 0 a pin, 1 a carry buffer, 2 a carry-sum cell
    unsigned m_luts;
    unsigned m_buffers;    // inverting buffers added
  } cases[] = {
      {"plain", 5, false, 0, 1, 0},          {"volume four", 4, false, 0, 0, 0},
      {"inverted, no carry", 5, true, 0, 0, 0}, {"inverted into carry buffer", 5, true, 1, 1, 1},
      {"inverted into carry-sum cell", 5, true, 2, 1, 1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.m_name);
    NET n;
    SIGNAL a = n.in("a"), b = n.in("b"), ci = n.in("c");
    SIGNAL la = c.m_invert_a ? ~a : a;
    SIGNAL m;
    if (c.m_volume == 5) {
      m = maj_gates(n, la, b, ci);
    } else {
      m = n.gate(CDB_COMB_OR, {n.gate(CDB_COMB_AND, {la, b}), n.gate(CDB_COMB_AND, {la, ci}),
                               n.gate(CDB_COMB_AND, {b, ci})});
    }
    CDB_SGATE_NETLIST* nl = n.nl();
    if (c.m_fanout == 0) {
      n.out("y", m);
    } else if (c.m_fanout == 1) {
      auto* buf = new CDB_SGATE_BUFFER("cb", CDB_BUFFER_CARRY);
      nl->add_node(buf, true);
      connect(buf->get_input_term(0), m);
      n.out("y", SIGNAL{buf->get_output_term(0)});
    } else {
      auto* cs = new CDB_SGATE_CSUM("cs");
      nl->add_node(cs, true);
      connect(cs->get_input_term(0), m);
      for (unsigned i = 1; i < cs->get_input_count(); ++i) connect(cs->get_input_term(i), n.in(numbered("x", i)));
      for (unsigned i = 0; i < cs->get_output_count(); ++i) n.out(numbered("y", i), SIGNAL{cs->get_output_term(i)});
    }
    const unsigned buffers_before = count_type(nl, CDB_SGATE_BUFFER_ENUM);
    int luts = -1;
    ASSERT_TRUE(keeps_function(nl, [&] { luts = opt_extract_maj3(nl); }));
    EXPECT_EQ(luts, static_cast<int>(c.m_luts));
    EXPECT_EQ(count_maj_luts(nl), c.m_luts);
    EXPECT_EQ(count_type(nl, CDB_SGATE_BUFFER_ENUM) - buffers_before, c.m_buffers);
  }
}

// ---------------------------------------------------------------------------------------------
// XOR cones
// ---------------------------------------------------------------------------------------------

unsigned count_xor_gates(const CDB_SGATE_NETLIST* nl, unsigned inputs) {
  unsigned count = 0;
  for (CDB_SGATE_NODE* node : nl->get_nodes())
    if (node->get_sgate_type() == CDB_SGATE_COMB_ENUM && node->has_fanout() &&
        node->cast_to_comb()->get_comb_type() == CDB_COMB_XOR && node->get_input_count() == inputs)
      ++count;
  return count;
}

// x XOR y (with invert XNOR) as a sum of products of two ANDs.
SIGNAL xor_sop(NET& n, const SIGNAL& x, const SIGNAL& y, bool invert) {
  const SIGNAL yy = invert ? ~y : y;
  return n.gate(CDB_COMB_OR, {n.gate(CDB_COMB_AND, {x, ~yy}), n.gate(CDB_COMB_AND, {~x, yy})});
}
// The parity of the inputs (inverted: its complement) as nested sums of products.
SIGNAL parity(NET& n, const BUS& x, bool invert) {
  SIGNAL p = x[0];
  for (unsigned i = 1; i < x.size(); ++i) p = xor_sop(n, p, x[i], invert && i + 1 == x.size());
  return p;
}

TEST(XorCones, BecomeOneXorGate) {
  struct CASE {
    const char* m_name;
    unsigned m_inputs;
    bool m_xnor;
    bool m_mux;     // written as a 2:1 MUX of the literals of one input (volume 1)
    int m_made;     // the inner two-input cone of a three-input one is converted on its own first
    unsigned m_gates;
  } cases[] = {
      {"xor2", 2, false, false, 1, 1}, {"xnor2", 2, true, false, 1, 1}, {"xor3", 3, false, false, 2, 1},
      {"xnor3", 3, true, false, 2, 1}, {"mux of literals", 2, false, true, 0, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.m_name);
    NET n;
    BUS x = n.bus("x", c.m_inputs);
    SIGNAL y = c.m_mux ? n.mux(x[0], ~x[0], x[1]) : parity(n, x, c.m_xnor);
    n.out("y", y);
    n.out("z", ~y);
    CDB_SGATE_NETLIST* nl = n.nl();
    int made = -1;
    ASSERT_TRUE(keeps_function(nl, [&] { made = opt_extract_xors(nl); }));
    EXPECT_EQ(made, c.m_made);  // a cone converted at three leaves is not converted again at two
    EXPECT_EQ(count_xor_gates(nl, c.m_inputs), c.m_gates);
    // An XNOR's inversion sits on the fanouts, not on the gate's output.
    for (CDB_SGATE_NODE* node : nl->get_nodes()) {
      if (node->get_sgate_type() == CDB_SGATE_COMB_ENUM && node->cast_to_comb()->get_comb_type() == CDB_COMB_XOR) {
        EXPECT_FALSE(node->get_output_term(0)->is_inverted());
      }
    }
  }
}

// A ripple adder whose sums and majorities are both written as sums of products: the XORs come
// first, then the majorities and the chain.
TEST(XorCones, SumOfProductsAdderComesBackAsAdder) {
  for (unsigned w : {1u, 4u, 33u}) {
    SCOPED_TRACE(w);
    NET n;
    BUS a = n.bus("a", w), b = n.bus("b", w);
    SIGNAL c = n.in("ci");
    for (unsigned i = 0; i < w; ++i) {
      n.out(numbered("s", i), parity(n, {c, a[i], b[i]}, false));
      c = maj_gates(n, c, a[i], b[i]);
    }
    n.out("co", c);
    CDB_SGATE_NETLIST* nl = n.nl();
    ASSERT_TRUE(keeps_function(nl, [&] {
      opt_extract_xors(nl);
      nl->prepare_for_use();
      nl->sweep();
      opt_extract_maj3(nl);
    }));
    EXPECT_EQ(only_adder(nl) != nullptr, w >= 3);
  }
}

// ---------------------------------------------------------------------------------------------
// Random networks through the script engine
// ---------------------------------------------------------------------------------------------

// Random networks of ripple adders written as gates, majority and XOR cones, adders fed back
// through registers and multipliers, some of them twins behind one row of MUXes.
class ARITH_GEN {
 public:
  explicit ARITH_GEN(NET& n) : m_n(n) {
    for (unsigned i = 0; i < 8; ++i) m_pool.push_back(m_n.in(numbered("i", i)));
    m_clk = m_n.in("clk");
  }
  unsigned r(unsigned n) {
    const unsigned v = unsigned(sutil_rand_byte()) | (unsigned(sutil_rand_byte()) << 8);
    return n ? v % n : 0;
  }
  bool chance(unsigned percent) { return r(100) < percent; }
  SIGNAL pick() {
    if (chance(5)) return chance(50) ? kVcc : kGnd;
    SIGNAL s = m_pool[r(static_cast<unsigned>(m_pool.size()))];
    return chance(20) ? ~s : s;
  }
  BUS bus(unsigned w) {
    BUS b;
    for (unsigned i = 0; i < w; ++i) b.push_back(pick());
    return b;
  }
  unsigned width() {
    static const unsigned widths[] = {1, 31, 32, 33, 63, 64, 65};
    return chance(4) ? widths[r(7)] : 1 + r(6);
  }
  void ripple() {
    const unsigned w = width();
    SIGNAL c = pick();
    for (unsigned i = 0; i < w; ++i) {
      const SIGNAL a = pick(), b = pick();
      SIGNAL s = chance(50) ? m_n.gate(CDB_COMB_XOR, {c, a, b}) : parity(m_n, {c, a, b}, false);
      keep(s);
      c = maj_gates(m_n, c, a, b);
      if (chance(10)) keep(c);
    }
    keep(c);
  }
  void cones() {
    if (chance(50)) keep(maj_gates(m_n, pick(), pick(), pick()));
    else keep(parity(m_n, bus(2 + r(2)), chance(50)));
  }
  // Registers holding Q + inc, inc a constant or a signal on bit 0.
  void fed_back_adder() {
    const unsigned w = width();
    BUS q;
    std::vector<CDB_SGATE_DFF*> regs;
    for (unsigned i = 0; i < w; ++i) {
      auto* d = new CDB_SGATE_DFF(numbered("r", m_regs++).c_str());
      m_n.nl()->add_node(d, true);
      connect(d->get_input_term(CDB_DFF_CLK), m_clk);
      regs.push_back(d);
      q.push_back(SIGNAL{d->get_output_term(0)});
    }
    BUS inc(w, kGnd);
    switch (r(3)) {
      case 0: inc[0] = kVcc; break;
      case 1: inc.assign(w, kVcc); break;
      default: inc[0] = pick(); break;
    }
    CDB_SGATE_NODE* add = m_n.add(q, inc, w);
    const SIGNAL en = pick();
    for (unsigned i = 0; i < w; ++i) {
      SIGNAL next = NET::o(add, i);
      if (chance(30)) next = m_n.mux(q[i], next, en);
      connect(regs[i]->get_input_term(CDB_DFF_D), next);
      keep(q[i]);
    }
  }
  void multipliers() {
    const unsigned wa = width(), wb = chance(30) ? 1 : width(), wo = 1 + r(wa + wb);
    BUS a = bus(wa), b = bus(wb);
    if (chance(30)) a.back() = kGnd;
    CDB_SGATE_NODE* m = mult(a, b, wo, chance(30));
    if (chance(50)) {
      CDB_SGATE_NODE* t = mult(bus(wa), bus(wb), wo, m->cast_to_operator()->is_signed());
      const SIGNAL sel = pick();
      for (unsigned i = 0; i < wo; ++i) keep(m_n.mux(NET::o(m, i), NET::o(t, i), sel));
    } else {
      for (unsigned i = 0; i < wo; ++i)
        if (chance(70)) keep(NET::o(m, i));
    }
  }
  void build() {
    for (unsigned k = 0, parts = 1 + r(4); k < parts; ++k) {
      switch (r(4)) {
        case 0: ripple(); break;
        case 1: cones(); break;
        case 2: fed_back_adder(); break;
        default: multipliers(); break;
      }
    }
    for (unsigned i = 0; i < m_kept.size(); ++i) m_n.out(numbered("o", i), m_kept[i]);
  }

 private:
  CDB_SGATE_NODE* mult(const BUS& a, const BUS& b, unsigned wo, bool is_signed) {
    auto* op = new CDB_SGATE_OPERATOR(numbered("mul", m_regs++).c_str(), CDB_OPER_MULTIPLY);
    op->set_signed(is_signed);
    m_n.nl()->add_node(op, true);
    for (unsigned i = 0; i < a.size(); ++i) connect(op->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i), a[i]);
    for (unsigned i = 0; i < b.size(); ++i) connect(op->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i), b[i]);
    for (unsigned i = 0; i < wo; ++i) op->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i);
    return op;
  }
  void keep(const SIGNAL& s) {
    m_pool.push_back(s);
    if (chance(60)) m_kept.push_back(s);
  }
  NET& m_n;
  BUS m_pool, m_kept;
  SIGNAL m_clk;
  unsigned m_regs = 0;
};

TEST(ArithFuzz, RandomNetworksKeepTheirFunctionThroughTheSteps) {
  sutil_rand_reseed("majority, xor and multiplier fuzz");
  CMP_FACADE_STANDIN facade(6);
  const std::vector<RTL_SCRIPT_STEP> rows = {{"extract_xors", "", ""},         {"sweep", "", ""},
                                             {"extract_maj3", "", ""},         {"resource_share_mults", "", ""},
                                             {"heavy_sweep_pass", "", ""}};
  SIM_EQUIV_OPTIONS options;
  options.m_compare_registers = true;
  options.m_min_vectors = 2000;
  options.m_cycles = 64;
  for (unsigned trial = 0; trial < 500; ++trial) {
    NET n;
    ARITH_GEN gen(n);
    gen.build();
    CDB_SGATE_NETLIST* nl = n.nl();
    ASSERT_EQ(cdb_check_netlist(nl), "") << "trial " << trial;
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
    const std::string error = internal_error_of([&] {
      CDB_SGATE_HIERARCHY hierarchy("top");
      hierarchy.set_netlist(nl);
      RTL_SCRIPT script;
      script.process_script(nl, &hierarchy, nullptr, &facade, SCRIPT_FROM_ARRAY, rows.data(),
                            static_cast<unsigned>(rows.size()), nullptr, nullptr);
      hierarchy.release_netlist();
    });
    ASSERT_EQ(error, "") << "trial " << trial;
    ASSERT_TRUE(expect_same_function(*before, *nl, options)) << "trial " << trial;
    ASSERT_EQ(cdb_check_netlist(nl), "") << "trial " << trial;
  }
}

}  // namespace
