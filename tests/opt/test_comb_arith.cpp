// Majority and XOR extraction: ripple adders written as gates come back as ADD operators, small
// majority and XOR cones become one LUT or one XOR gate, and every rewrite keeps the function.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "opt_comb_arith.h"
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

}  // namespace
