// Multipliers to AND gates and adder trees: signed and unsigned multipliers of every shape keep
// their product (exhaustively where small, on random vectors up to 65 bits), with pairwise trees,
// ternary trees and the pellmar ternary-adder replacement; multipliers without fanout are deleted
// but not counted as built.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "opt_op_mult.h"
#include "opt_operator.h"
#include "test_op_add_net.h"

using namespace add_test;

namespace {

constexpr unsigned kNoFamily = 0;       // no family record: pairwise trees only
constexpr unsigned kTernaryFamily = 42;  // pellmar, adds three operands in one chain
constexpr unsigned kPlainPlmFamily = 31;  // pellmar without ternary adds

CDB_SGATE_NODE* mult(NET& n, const BUS& a, const BUS& b, unsigned wo, bool is_signed) {
  static unsigned count = 0;
  auto* op = new CDB_SGATE_OPERATOR(numbered("mul", ++count).c_str(), CDB_OPER_MULTIPLY);
  op->set_signed(is_signed);
  n.nl()->add_node(op, true);
  for (unsigned i = 0; i < a.size(); ++i) connect(op->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i), a[i]);
  for (unsigned i = 0; i < b.size(); ++i) connect(op->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i), b[i]);
  for (unsigned i = 0; i < wo; ++i) op->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i);
  return op;
}

// A multiplier of two input buses whose every product bit drives an output pin.
CDB_SGATE_NODE* mult_with_pins(NET& n, unsigned wa, unsigned wb, unsigned wo, bool is_signed) {
  CDB_SGATE_NODE* m = mult(n, n.bus("a", wa), n.bus("b", wb), wo, is_signed);
  n.outs("p", NET::obus(m));
  return m;
}

unsigned count_comb(const CDB_SGATE_NETLIST* nl, CDB_COMB_TYPE type) {
  unsigned found = 0;
  for (CDB_SGATE_NODE* node : nl->get_nodes())
    found += node->get_sgate_type() == CDB_SGATE_COMB_ENUM && node->cast_to_comb()->get_comb_type() == type;
  return found;
}

std::vector<unsigned> adder_widths(const CDB_SGATE_NETLIST* nl) {
  std::vector<unsigned> widths;
  for (CDB_SGATE_NODE* node : nl->get_nodes()) {
    CDB_SGATE_OPERATOR* op = node->cast_to_operator();
    if (op && op->get_oper_type() == CDB_OPER_ADDITION) widths.push_back(width(node, CDB_OPER_PORT_TYPE_O));
  }
  return widths;
}

// Adders whose operand A is driven straight by another adder's sum: the second adder of a triple.
unsigned chained_adders(const CDB_SGATE_NETLIST* nl) {
  unsigned found = 0;
  for (CDB_SGATE_NODE* node : nl->get_nodes()) {
    CDB_SGATE_OPERATOR* op = node->cast_to_operator();
    if (!op || op->get_oper_type() != CDB_OPER_ADDITION) continue;
    const CDB_SGATE_ITERM* a0 = bit_in(node, CDB_OPER_PORT_TYPE_A, 0);
    const CDB_SGATE_OPERATOR* src = a0->get_source() ? a0->get_source()->get_my_node()->cast_to_operator() : nullptr;
    found += src && src->get_oper_type() == CDB_OPER_ADDITION;
  }
  return found;
}

// ---------------------------------------------------------------------------------------------
// Function
// ---------------------------------------------------------------------------------------------

// How the multiplier is lowered: the pass on a family without ternary adds, the pass on a family
// with them (ternary trees, then the carry mapper's triple-add replacement), or the ternary tree
// alone (built directly, no replacement).
enum LOWERING { PAIRWISE, TERNARY_MAPPED, TERNARY_TREE };

struct LOWER_MODE {
  const char* m_name;
  LOWERING m_lowering;
  bool m_signed;
};

::testing::AssertionResult lowers_correctly(unsigned wa, unsigned wb, unsigned wo, const LOWER_MODE& mode) {
  NET n;
  CDB_SGATE_NODE* m = mult_with_pins(n, wa, wb, wo, mode.m_signed);
  CDB_SGATE_NETLIST* nl = n.nl();
  CMP_FACADE_STANDIN facade(mode.m_lowering == TERNARY_MAPPED ? kTernaryFamily : kNoFamily);
  RTL_OPERATOR op;
  bool changed = false;
  ::testing::AssertionResult same = keeps_function(nl, [&] {
    if (mode.m_lowering == TERNARY_TREE) {
      CDB_SGATE_OPERATOR* o = m->cast_to_operator();
      auto* pa = o->get_port(CDB_OPER_PORT_TYPE_A);
      auto* pb = o->get_port(CDB_OPER_PORT_TYPE_B);
      auto* po = o->get_port(CDB_OPER_PORT_TYPE_O);
      if (mode.m_signed) op.build_signed_mult(pa, pb, po, m, nl, true);
      else op.build_unsigned_mult(pa, pb, po, m, nl, true);
      changed = !m->has_fanout();
    } else {
      changed = op.replace_mult_ops_with_lcs(nl, &facade);
    }
  });
  if (!same) return same << " (" << wa << "x" << wb << "->" << wo << ")";
  if (!changed) return ::testing::AssertionFailure() << "not lowered: " << wa << "x" << wb << "->" << wo;
  if (count_ops(nl, CDB_OPER_MULTIPLY, true) != 0)
    return ::testing::AssertionFailure() << "a multiplier with fanout is left: " << wa << "x" << wb << "->" << wo;
  return ::testing::AssertionSuccess();
}

class MultToLogic : public ::testing::TestWithParam<LOWER_MODE> {};

// Every operand shape from 1x1 to 8x8, with the full product, a narrower one, a one-bit one and a
// wider one, checked on every input vector.
TEST_P(MultToLogic, SmallMultipliersExhaustively) {
  for (unsigned wa = 1; wa <= 8; ++wa) {
    for (unsigned wb = 1; wb <= 8; ++wb) {
      const unsigned full = wa + wb;
      for (unsigned wo : {full, (full + 1) / 2, 1u, full + 2}) {
        if (wo == full + 2 && (wa + wb) % 3 != 0) continue;  // wider products on a sample of shapes
        if (wo == 1 && full == 2) continue;
        ASSERT_TRUE(lowers_correctly(wa, wb, wo, GetParam()));
      }
    }
  }
}

// Wide multipliers on random vectors.
TEST_P(MultToLogic, WideMultipliersOnRandomVectors) {
  struct SHAPE {
    unsigned m_wa, m_wb, m_wo;
  };
  for (const SHAPE& s : {SHAPE{31, 33, 64}, SHAPE{32, 32, 64}, SHAPE{33, 33, 66}, SHAPE{32, 32, 32}, SHAPE{63, 65, 64},
                         SHAPE{64, 64, 128}, SHAPE{65, 1, 66}, SHAPE{1, 64, 65}, SHAPE{33, 31, 33}})
    ASSERT_TRUE(lowers_correctly(s.m_wa, s.m_wb, s.m_wo, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Modes, MultToLogic,
                         ::testing::Values(LOWER_MODE{"unsigned_pairwise", PAIRWISE, false},
                                           LOWER_MODE{"signed_pairwise", PAIRWISE, true},
                                           LOWER_MODE{"unsigned_ternary_mapped", TERNARY_MAPPED, false},
                                           LOWER_MODE{"signed_ternary_mapped", TERNARY_MAPPED, true},
                                           LOWER_MODE{"unsigned_ternary_tree", TERNARY_TREE, false},
                                           LOWER_MODE{"signed_ternary_tree", TERNARY_TREE, true}),
                         [](const ::testing::TestParamInfo<LOWER_MODE>& info) { return std::string(info.param.m_name); });

// Operand bits read inverted or tied to constants reach the AND gates as they are.
TEST(MultToLogic, InvertedAndConstantOperandBits) {
  for (bool is_signed : {false, true}) {
    NET n;
    BUS a = n.bus("a", 6), b = n.bus("b", 5);
    a[1] = ~a[1];
    a[5] = ~a[5];
    b[0] = kVcc;
    b[3] = kGnd;
    b[4] = ~b[4];
    CDB_SGATE_NODE* m = mult(n, a, b, 11, is_signed);
    n.outs("p", NET::obus(m));
    CDB_SGATE_NETLIST* nl = n.nl();
    CMP_FACADE_STANDIN facade(kTernaryFamily);
    RTL_OPERATOR op;
    ASSERT_TRUE(keeps_function(nl, [&] { op.replace_mult_ops_with_lcs(nl, &facade); })) << is_signed;
  }
}

// ---------------------------------------------------------------------------------------------
// Shape of what is built
// ---------------------------------------------------------------------------------------------

TEST(MultToLogicShape, OneBitMultiplierIsOneAnd) {
  NET n;
  CDB_SGATE_NODE* m = mult_with_pins(n, 1, 1, 1, false);
  CDB_SGATE_NETLIST* nl = n.nl();
  RTL_OPERATOR op;
  ASSERT_TRUE(keeps_function(nl, [&] { op.mult_op_to_lcs(m, nl, nullptr); }, false));
  EXPECT_EQ(count_comb(nl, CDB_COMB_AND), 1u);
  EXPECT_TRUE(adder_widths(nl).empty());
  EXPECT_FALSE(m->has_fanout());
}

// Three partials of 3 bits with shifts 0, 1, 2: a 2-bit + 3-bit adder (width 4) after one bit
// falls through, then partial 2 added to that as a pair (two bits fall through, width 4).
TEST(MultToLogicShape, ThreeByThreeUnsigned) {
  for (unsigned family : {kNoFamily, kTernaryFamily}) {
    NET n;
    CDB_SGATE_NODE* m = mult_with_pins(n, 3, 3, 6, false);
    CDB_SGATE_NETLIST* nl = n.nl();
    CMP_FACADE_STANDIN facade(family);
    RTL_OPERATOR op;
    ASSERT_TRUE(keeps_function(nl, [&] { op.mult_op_to_lcs(m, nl, &facade); }, false));
    EXPECT_EQ(count_comb(nl, CDB_COMB_AND), 9u);
    EXPECT_EQ(adder_widths(nl), (std::vector<unsigned>{4, 4})) << family;
    EXPECT_EQ(count_type(nl, CDB_SGATE_BUFFER_ENUM), 8u);
  }
}

// Signed 4x4 into 8 bits: operands extended to 8 bits, 7 rows of 8 ANDs and a last word of 8 ANDs
// of the sign bit with the inverted B bits, summed by a 9-bit last-word adder whose B0 is the
// sign bit; eight partials in a pairwise tree of 4 + 2 + 1 adders.
TEST(MultToLogicShape, SignedFourByFour) {
  NET n;
  BUS a = n.bus("a", 4);
  CDB_SGATE_NODE* m = mult(n, a, n.bus("b", 4), 8, true);
  n.outs("p", NET::obus(m));
  CDB_SGATE_NETLIST* nl = n.nl();
  RTL_OPERATOR op;
  ASSERT_TRUE(keeps_function(nl, [&] { op.mult_op_to_lcs(m, nl, nullptr); }, false));
  EXPECT_EQ(width(m, CDB_OPER_PORT_TYPE_A), 8u);
  EXPECT_EQ(width(m, CDB_OPER_PORT_TYPE_B), 8u);
  EXPECT_EQ(count_comb(nl, CDB_COMB_AND), 7u * 8u + 8u);
  const std::vector<unsigned> widths = adder_widths(nl);
  ASSERT_EQ(widths.size(), 1u + 4u + 2u + 1u);
  EXPECT_EQ(widths[0], 9u);
  CDB_SGATE_NODE* last_word = nullptr;
  for (CDB_SGATE_NODE* node : nl->get_nodes())
    if (node->cast_to_operator() && node->cast_to_operator()->get_oper_type() == CDB_OPER_ADDITION) {
      last_word = node;
      break;
    }
  ASSERT_NE(last_word, nullptr);
  EXPECT_TRUE(same(read(bit_in(last_word, CDB_OPER_PORT_TYPE_B, 0)), a[3]));
}

// Triples after the first level: 7 rows give 4 partials (one triple, one carried over, then a
// pair); 9 rows give 5 (a triple and two carried over, then a triple); 12 rows give 6 (two
// triples, then a pair). Without ternary adds the tree stays pairwise.
TEST(MultToLogicShape, TernaryLevelsAddTriples) {
  struct CASE {
    unsigned m_wa;
    bool m_ternary;
    unsigned m_triples;
  };
  for (const CASE& c : {CASE{7, true, 1}, CASE{9, true, 2}, CASE{12, true, 2}, CASE{5, true, 1}, CASE{9, false, 0},
                        CASE{3, true, 0}}) {
    NET n;
    CDB_SGATE_NODE* m = mult_with_pins(n, c.m_wa, 4, c.m_wa + 4, false);
    CDB_SGATE_NETLIST* nl = n.nl();
    RTL_OPERATOR op;
    CDB_SGATE_OPERATOR* o = m->cast_to_operator();
    ASSERT_TRUE(keeps_function(nl, [&] {
      op.build_unsigned_mult(o->get_port(CDB_OPER_PORT_TYPE_A), o->get_port(CDB_OPER_PORT_TYPE_B),
                             o->get_port(CDB_OPER_PORT_TYPE_O), m, nl, c.m_ternary);
    }, false)) << c.m_wa;
    EXPECT_EQ(chained_adders(nl), c.m_triples) << c.m_wa << " " << c.m_ternary;
  }
}

// On a family with ternary adds the triple becomes a chain of pellmar cells; on one without, the
// tree is pairwise and no adder is offered for the replacement.
TEST(MultToLogicShape, TernaryReplacementOnlyWithTheFamilyTrait) {
  for (unsigned family : {kTernaryFamily, kPlainPlmFamily}) {
    NET n;
    mult_with_pins(n, 8, 8, 16, false);
    CDB_SGATE_NETLIST* nl = n.nl();
    CMP_FACADE_STANDIN facade(family);
    RTL_OPERATOR op;
    ASSERT_TRUE(keeps_function(nl, [&] { op.replace_mult_ops_with_lcs(nl, &facade); }));
    // Eight rows: four partials after the first level, so one triple, replaced by cells.
    EXPECT_EQ(count_type(nl, CDB_SGATE_WYSIWYG_ENUM) > 0, family == kTernaryFamily) << family;
    EXPECT_EQ(chained_adders(nl), 0u) << family;
  }
}

// The node that was last in the list before the build is offered for the replacement too: here
// an adder fed by another adder, which becomes a ternary chain with the family trait only.
TEST(MultToLogicShape, NodeLastBeforeTheBuildIsOffered) {
  for (unsigned family : {kTernaryFamily, kPlainPlmFamily}) {
    NET n;
    mult_with_pins(n, 2, 2, 4, false);
    CDB_SGATE_NODE* head = n.add(n.bus("x", 6), n.bus("y", 6), 6);
    CDB_SGATE_NODE* tail = n.add(NET::obus(head), n.bus("z", 6), 6);
    n.outs("s", NET::obus(tail));
    CDB_SGATE_NETLIST* nl = n.nl();
    // The output pins come after the tail adder: move it to the end of the list.
    nl->unlink_node(tail);
    nl->add_node(tail, true);
    CMP_FACADE_STANDIN facade(family);
    RTL_OPERATOR op;
    ASSERT_TRUE(keeps_function(nl, [&] { op.replace_mult_ops_with_lcs(nl, &facade); }));
    EXPECT_EQ(count_type(nl, CDB_SGATE_WYSIWYG_ENUM) > 0, family == kTernaryFamily) << family;
  }
}

// b shorter than c plus its offset: b is padded with constant 0 and the second adder is one bit
// wider than the first; the sum is a + b + (c << offset).
TEST(MultToLogicShape, TriplePartialAdderPadsB) {
  NET ref;
  {
    BUS a = ref.bus("a", 2), b = ref.bus("b", 2), c = ref.bus("c", 2);
    CDB_SGATE_NODE* ab = ref.add(a, b, 5);
    CDB_SGATE_NODE* sum = ref.add(NET::obus(ab), BUS{kGnd, c[0], c[1]}, 5);
    ref.outs("s", NET::obus(sum));
  }
  NET n;
  std::vector<CDB_SGATE_OTERM*> bits;
  for (const char* name : {"a", "b", "c"})
    for (const SIGNAL& s : n.bus(name, 2)) bits.push_back(s.m_src);
  CDB_SGATE_NETLIST* nl = n.nl();
  auto* name_gate = new CDB_SGATE_COMB("namer", CDB_COMB_AND, true);
  nl->add_node(name_gate, true);
  std::vector<CDB_SGATE_OTERM*> result;
  opt_build_triple_partial_adder(&bits, 0, 2, 2, 2, 4, 2, 1, &result, name_gate, nl, false);
  ASSERT_EQ(result.size(), 5u);
  for (unsigned i = 0; i < result.size(); ++i) n.out(numbered("s[", i) + "]", SIGNAL{result[i]});
  nl->destroy_node(name_gate);
  EXPECT_EQ(adder_widths(nl), (std::vector<unsigned>{4, 5}));
  EXPECT_TRUE(expect_same_function(*ref.nl(), *nl));
}

// ---------------------------------------------------------------------------------------------
// The pass
// ---------------------------------------------------------------------------------------------

// A multiplier without fanout is deleted (and the logic that only fed it swept) but not built,
// and the summary counts only the multipliers built.
TEST(ReplaceMultOps, MultipliersWithoutFanoutAreDeletedNotCounted) {
  struct CASE {
    unsigned m_live, m_dead;
    bool m_result;
    const char* m_line;  // the summary line, or "" for none
  };
  for (const CASE& c : {CASE{1, 1, true, "Converted 1 MULT OP to LC's"}, CASE{2, 0, true, "Converted 2 MULT OP to LC's"},
                        CASE{0, 1, true, "Converted 0 MULT OP to LC's"}, CASE{0, 0, false, ""}}) {
    NET n;
    BUS a = n.bus("a", 4), b = n.bus("b", 4);
    for (unsigned i = 0; i < c.m_live; ++i) {
      CDB_SGATE_NODE* m = mult(n, a, b, 8, i % 2 == 1);
      n.outs(numbered("p", i), NET::obus(m));
    }
    for (unsigned i = 0; i < c.m_dead; ++i) mult(n, BUS{n.gate(CDB_COMB_XOR, {a[0], b[0]})}, b, 5, false);
    n.out("q", n.gate(CDB_COMB_OR, {a[1], b[1]}));
    CDB_SGATE_NETLIST* nl = n.nl();
    CMP_FACADE_STANDIN facade(kNoFamily);
    RTL_OPERATOR op;
    GW_DEBUG_CAPTURE debug;
    bool result = false;
    ASSERT_TRUE(keeps_function(nl, [&] { result = op.replace_mult_ops_with_lcs(nl, &facade); }));
    EXPECT_EQ(result, c.m_result);
    EXPECT_EQ(count_ops(nl, CDB_OPER_MULTIPLY), 0u);
    EXPECT_EQ(count_comb(nl, CDB_COMB_XOR), 0u) << "the logic feeding only a deleted multiplier stays";
    EXPECT_EQ(debug.count_prefix("Converted "), c.m_line[0] ? 1u : 0u);
    if (c.m_line[0]) {
      EXPECT_TRUE(debug.has(c.m_line));
    }
  }
}

}  // namespace
