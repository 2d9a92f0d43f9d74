// Multiplier sharing and narrowing: twins meeting on one row of MUXes become one multiplier with
// multiplexed operands, multipliers are rebuilt narrower and one-bit multipliers become AND gates;
// every rewrite keeps the function.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "opt_op_mult.h"
#include "opt_operator.h"
#include "test_op_add_net.h"

using namespace add_test;

namespace {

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

std::vector<CDB_SGATE_NODE*> live_mults(const CDB_SGATE_NETLIST* nl) {
  std::vector<CDB_SGATE_NODE*> found;
  for (CDB_SGATE_NODE* node : nl->get_nodes()) {
    CDB_SGATE_OPERATOR* op = node->cast_to_operator();
    if (op && op->get_oper_type() == CDB_OPER_MULTIPLY && node->has_fanout()) found.push_back(node);
  }
  return found;
}

// ---------------------------------------------------------------------------------------------
// Twins
// ---------------------------------------------------------------------------------------------

struct TWIN_CASE {
  const char* m_name;
  unsigned m_wa, m_wb, m_wo;
  unsigned m_twin_wa;       // the twin's A width (differs: not the same shape)
  bool m_twin_signed;       // the first one is unsigned
  int m_odd_select_bit;     // this bit's MUX has a select of its own
  int m_flipped_bit;        // this bit's MUX has the first multiplier on d1
  bool m_backwards;         // the first multiplier on d1 of every MUX
  bool m_merged;
};

class MultTwins : public ::testing::TestWithParam<TWIN_CASE> {};

TEST_P(MultTwins, ShareOneMultiplierOrStayApart) {
  const TWIN_CASE c = GetParam();
  NET n;
  CDB_SGATE_NODE* m = mult(n, n.bus("a", c.m_wa), n.bus("b", c.m_wb), c.m_wo, false);
  CDB_SGATE_NODE* t = mult(n, n.bus("c", c.m_twin_wa), n.bus("d", c.m_wb), c.m_wo, c.m_twin_signed);
  SIGNAL sel = n.in("sel"), other = n.in("sel2");
  for (unsigned i = 0; i < c.m_wo; ++i) {
    const SIGNAL s = static_cast<int>(i) == c.m_odd_select_bit ? other : sel;
    const bool back = c.m_backwards != (static_cast<int>(i) == c.m_flipped_bit);
    n.out(numbered("p", i), back ? n.mux(NET::o(t, i), NET::o(m, i), s) : n.mux(NET::o(m, i), NET::o(t, i), s));
  }
  CDB_SGATE_NETLIST* nl = n.nl();
  RTL_OPERATOR op;
  bool merged = false;
  ASSERT_TRUE(keeps_function(nl, [&] { merged = op.merge_mult_twins(nl); }));
  EXPECT_EQ(merged, c.m_merged);
  EXPECT_EQ(live_mults(nl).size(), c.m_merged ? 1u : 2u);
  if (c.m_merged) {
    EXPECT_EQ(count_type(nl, CDB_SGATE_MUX_ENUM), c.m_wa + c.m_wb);  // the operand MUXes
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MultTwins,
    ::testing::Values(TWIN_CASE{"w8x8", 8, 8, 16, 8, false, -1, -1, false, true},
                      TWIN_CASE{"backwards", 8, 8, 16, 8, false, -1, -1, true, true},
                      TWIN_CASE{"w1", 1, 1, 1, 1, false, -1, -1, false, true},
                      TWIN_CASE{"w32", 32, 32, 32, 32, false, -1, -1, false, true},
                      TWIN_CASE{"w33x31", 33, 31, 64, 33, false, -1, -1, false, true},
                      TWIN_CASE{"w65x2", 65, 2, 65, 65, false, -1, -1, true, true},
                      TWIN_CASE{"w63x1", 63, 1, 63, 63, false, -1, -1, false, true},
                      TWIN_CASE{"other_select", 8, 8, 16, 8, false, 9, -1, false, false},
                      TWIN_CASE{"side_flipped", 8, 8, 16, 8, false, -1, 3, false, false},
                      TWIN_CASE{"signedness", 8, 8, 16, 8, true, -1, -1, false, false},
                      TWIN_CASE{"operand_width", 8, 8, 16, 7, false, -1, -1, false, false}),
    [](const ::testing::TestParamInfo<TWIN_CASE>& info) { return std::string(info.param.m_name); });

// ---------------------------------------------------------------------------------------------
// Narrowing and one-bit multipliers
// ---------------------------------------------------------------------------------------------

struct NARROW_CASE {
  const char* m_name;
  unsigned m_wa, m_wb, m_wo;
  bool m_signed;
  unsigned m_gnd_a;         // top bits of A tied to GND
  unsigned m_copies_a;      // bits below A's MSB repeating it
  unsigned m_used;          // product bits with fanout, from bit 0
  bool m_changed;
  // The multiplier left (0 0 0: none).
  unsigned m_new_wa, m_new_wb, m_new_wo;
  bool m_new_signed;
  unsigned m_ands;          // AND gates made for a one-bit operand
  unsigned m_gnd_b = 0;     // top bits of B tied to GND
  uint32_t m_gnd_mask_a = 0;  // further A bits tied to GND
};

class MultNarrowing : public ::testing::TestWithParam<NARROW_CASE> {};

TEST_P(MultNarrowing, KeepsTheProduct) {
  const NARROW_CASE c = GetParam();
  NET n;
  BUS a = n.bus("a", c.m_wa), b = n.bus("b", c.m_wb);
  for (unsigned i = 0; i < c.m_gnd_a; ++i) a[c.m_wa - 1 - i] = kGnd;
  for (unsigned i = 0; i < c.m_copies_a; ++i) a[c.m_wa - 2 - i] = a[c.m_wa - 1];
  for (unsigned i = 0; i < c.m_gnd_b; ++i) b[c.m_wb - 1 - i] = kGnd;
  for (unsigned i = 0; i < 32 && i < c.m_wa; ++i)
    if (c.m_gnd_mask_a & (1u << i)) a[i] = kGnd;
  CDB_SGATE_NODE* m = mult(n, a, b, c.m_wo, c.m_signed);
  for (unsigned i = 0; i < c.m_used; ++i) n.out(numbered("p", i), NET::o(m, i));
  CDB_SGATE_NETLIST* nl = n.nl();
  bool changed = false;
  ASSERT_TRUE(keeps_function(nl, [&] { changed = opt_simplify_mult_op(m, nl); }));
  EXPECT_EQ(changed, c.m_changed);
  const std::vector<CDB_SGATE_NODE*> left = live_mults(nl);
  if (c.m_new_wo == 0) {
    EXPECT_TRUE(left.empty());
  } else {
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(width(left[0], CDB_OPER_PORT_TYPE_A), c.m_new_wa);
    EXPECT_EQ(width(left[0], CDB_OPER_PORT_TYPE_B), c.m_new_wb);
    EXPECT_EQ(width(left[0], CDB_OPER_PORT_TYPE_O), c.m_new_wo);
    EXPECT_EQ(left[0]->cast_to_operator()->is_signed(), c.m_new_signed);
  }
  unsigned ands = 0;
  for (CDB_SGATE_NODE* node : nl->get_nodes())
    ands += node->get_sgate_type() == CDB_SGATE_COMB_ENUM && node->has_fanout() &&
            node->cast_to_comb()->get_comb_type() == CDB_COMB_AND;
  EXPECT_EQ(ands, c.m_ands);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MultNarrowing,
    ::testing::Values(
        // A bits 3 and 2 GND: 2 x 4 with a 6-bit product, bits 6 and 7 constant 0.
        NARROW_CASE{"gnd_msbs_4x4", 4, 4, 8, false, 2, 0, 8, true, 2, 4, 6, false, 0},
        // A bits 2 and 1 GND below a live MSB: no narrowing; 9 x 3 = 27 clears bit 5 only.
        NARROW_CASE{"largest_product", 4, 2, 6, false, 0, 0, 6, true, 4, 2, 6, false, 0, 0, 0x6},
        NARROW_CASE{"one_bit_b", 5, 1, 6, false, 0, 0, 6, true, 0, 0, 0, false, 5},
        NARROW_CASE{"one_bit_both", 1, 1, 1, false, 0, 0, 1, true, 0, 0, 0, false, 1},
        NARROW_CASE{"no_fanout", 8, 8, 16, false, 3, 0, 0, false, 0, 0, 0, false, 0},
        NARROW_CASE{"a_all_gnd", 6, 6, 12, false, 6, 0, 12, true, 0, 0, 0, false, 0},
        NARROW_CASE{"signed_all_gnd", 33, 31, 64, true, 33, 0, 64, true, 0, 0, 0, false, 0},
        // A bits 7..4 repeat bit 3: 4 x 8 signed, product bits from 12 up sign-extended.
        NARROW_CASE{"signed_copies_8x8", 8, 8, 16, true, 0, 4, 16, true, 4, 8, 12, true, 0},
        NARROW_CASE{"signed_copies_65", 65, 3, 68, true, 0, 33, 68, true, 32, 3, 35, true, 0},
        NARROW_CASE{"signed_gnd_msb_64", 64, 64, 64, true, 1, 0, 64, false, 64, 64, 64, true, 0},
        // Both operands positive and wide enough for the used bits: unsigned without the GND MSBs.
        NARROW_CASE{"signed_to_unsigned", 33, 33, 32, true, 1, 0, 32, true, 32, 32, 32, false, 0, 1},
        // An unsigned multiplier whose A repeats its top bit becomes signed.
        NARROW_CASE{"unsigned_to_signed", 32, 32, 31, false, 0, 2, 31, true, 30, 31, 31, true, 0},
        NARROW_CASE{"unused_top_outputs", 32, 32, 64, false, 0, 0, 33, true, 32, 32, 33, false, 0},
        NARROW_CASE{"gnd_msbs_65", 65, 63, 128, false, 33, 0, 128, true, 32, 63, 95, false, 0},
        NARROW_CASE{"nothing_to_do_31", 31, 31, 62, false, 0, 0, 62, false, 31, 31, 62, false, 0},
        NARROW_CASE{"nothing_to_do_signed", 33, 33, 66, true, 0, 0, 66, false, 33, 33, 66, true, 0}),
    [](const ::testing::TestParamInfo<NARROW_CASE>& info) { return std::string(info.param.m_name); });

TEST(MultNarrowing, NotAMultiplierIsAnInternalError) {
  NET n;
  CDB_SGATE_NODE* add = n.add(n.bus("a", 2), n.bus("b", 2), 2);
  EXPECT_NE(internal_error_of([&] { opt_simplify_mult_op(add, n.nl()); }), "");
}

}  // namespace
