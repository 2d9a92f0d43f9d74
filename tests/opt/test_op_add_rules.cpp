// The adder rules: per-adder simplification, the low end and window trimming, cascaded adders,
// adder pairs, chain rotation, carry splicing, muxed increments, constant pushing, special
// adders and ADDSUB twins. Every rewrite is checked with the simulator.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cfg_ini.h"
#include "gw_debug_capture.h"
#include "opt_op_add.h"
#include "opt_operator.h"
#include "sutil_adder.h"
#include "test_op_add_net.h"

using namespace add_test;

namespace {

// The debug channel captured, with a count of the places a text occurs anywhere in it: a check may
// name the part of a line that follows an adder's name, or a word that must appear nowhere.
class TRACE : public GW_DEBUG_CAPTURE {
 public:
  unsigned occurrences(const std::string& what) const {
    std::string text;
    for (const std::string& line : lines()) {
      text += line;
      text += '\n';
    }
    unsigned n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

BUS consts(unsigned value, unsigned w) {
  BUS b;
  for (unsigned i = 0; i < w; ++i) b.push_back(i < 32 && ((value >> i) & 1) ? kVcc : kGnd);
  return b;
}

// ---------------------------------------------------------------------------------------------
// Per-adder simplification
// ---------------------------------------------------------------------------------------------

TEST(SimplifyAdder, FanoutFreeAdderIsLeftAfterCarryAbsorption) {
  NET n;
  CDB_SGATE_NODE* adder = n.add(n.bus("a", 3), n.bus("b", 3), 3, n.in("c"));
  RTL_OPERATOR op;
  EXPECT_EQ(op.simplify_adder(adder, n.nl()), 0);
  EXPECT_EQ(width(adder, CDB_OPER_PORT_TYPE_A), 4u);  // the carry-in was absorbed all the same
}

// x + 0 goes away even when wide: unsigned, its sums pass x through; signed with a wider output
// (the sums are x sign-extended) it is lowered to logic. x + x is lowered too: no carry of unknown
// value ripples through it.
TEST(SimplifyAdder, PlusZeroAndSelfAddAreLowered) {
  enum { PLUS_ZERO, SIGNED_PLUS_ZERO, SELF };
  for (unsigned w : {1u, 8u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    for (int kind : {PLUS_ZERO, SIGNED_PLUS_ZERO, SELF}) {
      SCOPED_TRACE(::testing::Message() << "width " << w);
      NET n;
      BUS x = n.bus("x", w);
      CDB_SGATE_NODE* adder = n.add(x, kind == SELF ? x : consts(0, w), kind == SIGNED_PLUS_ZERO ? w + 4 : w, SIGNAL{},
                                    kind == SIGNED_PLUS_ZERO);
      n.outs("s", NET::obus(adder));
      RTL_OPERATOR op;
      TRACE trace;
      op.m_verbose = 1;
      if (kind == SELF) {
        EXPECT_EQ(opt_adder_max_real_chain_len(adder), 0);
      }
      int result = 0;
      EXPECT_TRUE(keeps_function(n.nl(), [&] { result = op.simplify_adder(adder, n.nl()); }));
      EXPECT_EQ(result, 1) << kind;
      EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDITION), 0u) << kind;
      if (kind == SELF) {
        EXPECT_EQ(trace.occurrences("only has 0 max_real_chain_len"), 1u);
      }
      if (kind == SIGNED_PLUS_ZERO) {
        EXPECT_EQ(trace.occurrences("implements plus zero"), 1u);
      }
    }
  }
}

// Positions adding constants 1 and 0 with unused sums only pass the carry: they are removed. The
// top bit and bit 0 are never taken, nor is a position whose sum is used, nor any 2-bit adder.
TEST(SimplifyAdder, CarryOnlyPositions) {
  struct CASE {
    unsigned width, position;
    bool sum_used, dropped;
  };
  for (const CASE& c : {CASE{4, 1, false, true}, CASE{5, 2, false, true}, CASE{4, 1, true, false},
                        CASE{2, 1, false, false}, CASE{4, 3, false, false}, CASE{4, 0, false, false},
                        CASE{31, 30, false, false}, CASE{32, 16, false, true}, CASE{33, 31, false, true},
                        CASE{33, 32, false, false}, CASE{64, 32, true, false}, CASE{65, 63, false, true}}) {
    NET n;
    BUS a = n.bus("a", c.width), b = n.bus("b", c.width);
    a[c.position] = kVcc;
    b[c.position] = kGnd;
    CDB_SGATE_NODE* adder = n.add(a, b, c.width);
    for (unsigned i = 0; i < c.width; ++i)
      if (i != c.position || c.sum_used) n.out(numbered("s", i), NET::o(adder, i));
    bool dropped = false;
    EXPECT_TRUE(keeps_function(n.nl(), [&] { dropped = opt_drop_carry_only_adder_bits(adder); }, false));
    EXPECT_EQ(dropped, c.dropped) << c.width << " " << c.position;
    if (dropped) {
      EXPECT_TRUE(bit_in(adder, CDB_OPER_PORT_TYPE_A, c.width - 1)->is_gnd());
    }
  }
}

// Operand bits repeating over the top three positions share the top sums: they all take their
// fanouts from the bit one above the run's start. Two positions do nothing.
TEST(SimplifyAdder, EqualHighEndInputsShareTheTopSum) {
  for (unsigned run : {2u, 3u, 4u}) {
    NET n;
    BUS a = n.bus("a", 6), b = n.bus("b", 6);
    for (unsigned i = 6 - run; i < 6; ++i) {
      a[i] = a[5];
      b[i] = ~b[5];
    }
    CDB_SGATE_NODE* adder = n.add(a, b, 6);
    n.outs("s", NET::obus(adder));
    RTL_OPERATOR op;
    bool shared = false;
    EXPECT_TRUE(keeps_function(n.nl(), [&] { shared = op.share_equal_high_end_sums(adder); }, false));
    EXPECT_EQ(shared, run >= 3) << run;
    EXPECT_EQ(port(adder, CDB_OPER_PORT_TYPE_O)->get_oterm(5)->has_fanout(), run < 3) << run;
  }
}

// (X + Y) - X as the one-bit-wider sum of 2(X + Y) + 1 and 2(NOT X) + 1 becomes Y passed through.
TEST(SimplifyAdder, AddThenSubtractPassesTheOtherOperand) {
  for (bool mismatch : {false, true}) {
    NET n;
    BUS x = n.bus("x", 3), y = n.bus("y", 3);
    CDB_SGATE_NODE* inner = n.add(x, y, 3);
    BUS a{kVcc}, b{kVcc};
    for (unsigned i = 0; i < 3; ++i) {
      a.push_back(NET::o(inner, i));
      b.push_back(~x[i]);
    }
    if (mismatch) b[2] = ~y[1];
    CDB_SGATE_NODE* adder = n.add(a, b, 4);
    n.outs("d", NET::obus(adder, 1));
    RTL_OPERATOR op;
    bool removed = false;
    EXPECT_TRUE(keeps_function(n.nl(), [&] { removed = op.remove_add_then_subtract(adder); }, false));
    EXPECT_EQ(removed, !mismatch);
    EXPECT_EQ(sutil_port_is_all_gnds(port(inner, CDB_OPER_PORT_TYPE_A)), !mismatch);
    EXPECT_EQ(sutil_port_is_all_gnds(port(adder, CDB_OPER_PORT_TYPE_B)), !mismatch);
  }
}

// A constant paired with a live bit lands in B; bits keep to one source per port.
TEST(SimplifyAdder, GroupingPutsConstantsInB) {
  NET n;
  BUS x = n.bus("x", 3), y = n.bus("y", 3);
  CDB_SGATE_NODE* adder = n.add({kVcc, y[1], x[2]}, {x[0], x[1], kGnd}, 3);
  n.outs("s", NET::obus(adder));
  bool swapped = false;
  EXPECT_TRUE(keeps_function(n.nl(), [&] { swapped = opt_group_adder_bits_by_source(adder); }, false));
  EXPECT_TRUE(swapped);
  EXPECT_TRUE(bit_in(adder, CDB_OPER_PORT_TYPE_B, 0)->is_vcc());
  EXPECT_TRUE(bit_in(adder, CDB_OPER_PORT_TYPE_B, 2)->is_gnd());
}

TEST(SimplifyAdder, ConstantAndPassThroughSums) {
  NET n;
  BUS a = n.bus("a", 4), b = n.bus("b", 4);
  b[0] = kGnd;
  b[1] = kGnd;
  a[1] = ~a[1];
  CDB_SGATE_NODE* adder = n.add({a[0], a[1], kGnd, kGnd}, b, 6);
  n.outs("s", NET::obus(adder));
  bool changed = false;
  EXPECT_TRUE(keeps_function(n.nl(), [&] { changed = opt_fold_constant_adder_outputs(adder); }, false));
  EXPECT_TRUE(changed);
  // Sums 0 and 1 read A directly; the bound 3 + 12 = 15 grounds sums 4 and 5.
  for (unsigned i : {0u, 1u, 4u, 5u}) EXPECT_FALSE(port(adder, CDB_OPER_PORT_TYPE_O)->get_oterm(i)->has_fanout()) << i;
}

// Invisible operand bits are grounded; a narrower B is extended first, with copies of its top bit
// when the adder is signed.
TEST(SimplifyAdder, InvisibleBitsAndNarrowOperands) {
  for (bool is_signed : {false, true}) {
    NET n;
    CDB_SGATE_NODE* adder = n.add(n.bus("a", 5), n.bus("b", 3), 6, SIGNAL{}, is_signed);
    n.outs("s", NET::obus(adder, 0, 4));
    RTL_OPERATOR op;
    bool grounded = false;
    EXPECT_TRUE(keeps_function(n.nl(), [&] { grounded = op.ground_invisible_adder_iterms(adder); }, false));
    EXPECT_TRUE(grounded);
    EXPECT_EQ(width(adder, CDB_OPER_PORT_TYPE_B), 5u);
    EXPECT_TRUE(bit_in(adder, CDB_OPER_PORT_TYPE_A, 4)->is_gnd());
    EXPECT_EQ(bit_in(adder, CDB_OPER_PORT_TYPE_B, 3)->is_gnd(), !is_signed);
  }
}

// A signed adder reading extended operands goes through every simplification without an internal
// error and keeps its function.
TEST(SimplifyAdder, SignedAddersKeepTheirFunction) {
  NET n;
  BUS x = n.bus("x", 3);
  CDB_SGATE_NODE* wide = n.add(x, consts(0, 2), 6, SIGNAL{}, true);
  n.outs("w", NET::obus(wide));
  CDB_SGATE_NODE* low_gnd = n.add({kGnd, x[1], x[2]}, {kGnd, kVcc}, 5, SIGNAL{}, true);
  n.outs("l", NET::obus(low_gnd));
  RTL_OPERATOR op;
  EXPECT_TRUE(keeps_function(n.nl(), [&] {
    op.simplify_adder(wide, n.nl());
    op.simplify_adder(low_gnd, n.nl());
  }));
}

TEST(SimplifyAdder, TinyAdderToLogic) {
  NET n;
  SIGNAL p = n.in("p"), q = n.in("q");
  CDB_SGATE_NODE* adder = n.add({p, q}, {q, kVcc}, 3);
  n.outs("s", NET::obus(adder));
  RTL_OPERATOR op;
  bool lowered = false;
  EXPECT_TRUE(keeps_function(n.nl(), [&] { lowered = op.convert_tiny_adder_to_logic(adder, n.nl()); }));
  EXPECT_TRUE(lowered);
  EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDITION), 0u);
}

// ADDSUBs: a constant control or a constant operand makes an ADD; a live control with live
// operands stays an ADDSUB.
TEST(SimplifyAdder, SimpleAddsubsBecomeAdders) {
  enum { CTL_ADD, CTL_SUB, LIVE_CONST_B, LIVE_CONST_A, LIVE_LIVE };
  for (int kind : {CTL_ADD, CTL_SUB, LIVE_CONST_B, LIVE_CONST_A, LIVE_LIVE}) {
    for (bool is_signed : {false, true}) {
      NET n;
      BUS a = n.bus("a", 4), b = n.bus("b", 4);
      SIGNAL ctl = kind == CTL_ADD ? kVcc : kind == CTL_SUB ? kGnd : n.in("ctl");
      if (kind == LIVE_CONST_B) b = consts(5, 4);
      if (kind == LIVE_CONST_A) a = consts(9, 4);
      CDB_SGATE_NODE* addsub = n.addsub(a, b, 4, ctl, is_signed);
      n.outs("s", NET::obus(addsub));
      bool replaced = false;
      EXPECT_TRUE(keeps_function(n.nl(), [&] { replaced = opt_replace_simple_addsub(addsub, n.nl()); }));
      EXPECT_EQ(replaced, kind != LIVE_LIVE) << kind;
      EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDSUB), kind == LIVE_LIVE ? 1u : 0u) << kind;
    }
  }
}

// The host's replacement of an ADDSUB by an ADD is exact for every width shape and signedness,
// with and without a carry-in and a used carry-out. The carry-out comes back as the top sum bit:
// the adder passes after it take no adder whose carry-out has fanout.
TEST(SimplifyAdder, AddsubReplacementIsExactForEveryShape) {
  struct CASE {
    unsigned wa, wb, wo;
    bool is_signed;
  };
  for (const CASE& c : {CASE{3, 3, 3, false}, CASE{3, 2, 5, false}, CASE{3, 2, 5, true}, CASE{4, 4, 2, true},
                        CASE{1, 1, 1, true}, CASE{31, 31, 32, false}, CASE{32, 32, 32, true}, CASE{33, 31, 33, false},
                        CASE{63, 64, 64, true}, CASE{64, 64, 65, false}, CASE{65, 33, 65, true}}) {
    for (bool carries : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.wa << "/" << c.wb << "/" << c.wo << (c.is_signed ? " signed" : "")
                                        << (carries ? " with carries" : ""));
      NET n;
      CDB_SGATE_NODE* addsub = n.add(n.bus("a", c.wa), n.bus("b", c.wb), c.wo, carries ? n.in("cin") : SIGNAL{},
                                     c.is_signed, carries, CDB_OPER_ADDSUB, n.in("ctl"));
      n.outs("s", NET::obus(addsub));
      if (carries) n.out("co", NET::cout(addsub));
      CDB_SGATE_NODE* add = nullptr;
      EXPECT_TRUE(keeps_function(n.nl(), [&] { add = rtl_replace_addsub_with_opadd(addsub, n.nl()); }));
      EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDSUB), 0u);
      ASSERT_NE(add, nullptr);
      CDB_SGATE_OTERM* cout = sutil_fetch_cout_oterm(add);
      EXPECT_TRUE(!cout || !cout->has_fanout());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The low end and the window
// ---------------------------------------------------------------------------------------------

struct LOW_CASE {
  const char* name;
  int a0, b0, a1, b1;  // -1 live input, else the constant; 2: B[0] reads A[0]
  bool sum0_used;
  bool trimmed;
};

class LowEnd : public ::testing::TestWithParam<LOW_CASE> {};

TEST_P(LowEnd, RulesKeepTheFunction) {
  const LOW_CASE c = GetParam();
  for (unsigned w : {3u, 4u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    SCOPED_TRACE(::testing::Message() << "width " << w);
    NET n;
    BUS a = n.bus("a", w), b = n.bus("b", w);
    auto pick = [](const BUS& bus, unsigned i, int v) { return v < 0 ? bus[i] : v == 1 ? kVcc : kGnd; };
    BUS pa = a, pb = b;
    pa[0] = pick(a, 0, c.a0);
    pa[1] = pick(a, 1, c.a1);
    pb[0] = c.b0 == 2 ? pa[0] : pick(b, 0, c.b0);
    pb[1] = pick(b, 1, c.b1);
    CDB_SGATE_NODE* adder = n.add(pa, pb, w);
    n.outs("s", NET::obus(adder, c.sum0_used ? 0 : 1));
    bool trimmed = false;
    EXPECT_TRUE(keeps_function(n.nl(), [&] { trimmed = opt_simplify_adder_low_end(adder, n.nl()); }, false));
    EXPECT_EQ(trimmed, c.trimmed) << c.name;
    EXPECT_EQ(adder->has_fanout(), !trimmed);
    EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDITION, true), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, LowEnd,
    ::testing::Values(LOW_CASE{"opposite_constants", 1, 0, -1, -1, false, true},
                      LOW_CASE{"x_plus_x", -1, 2, -1, 0, false, true},
                      LOW_CASE{"one_plus_one", 1, 1, -1, 0, true, false},
                      LOW_CASE{"one_plus_one_stuck", 1, 1, -1, -1, true, false},
                      LOW_CASE{"x_plus_one", -1, 1, 0, -1, false, true},
                      LOW_CASE{"x_plus_one_no_room", -1, 1, -1, -1, false, false},
                      LOW_CASE{"all_used_live", -1, -1, -1, -1, true, false}),
    [](const ::testing::TestParamInfo<LOW_CASE>& info) { return std::string(info.param.name); });

TEST(LowEnd, OnePlusOneMovesIntoPositionOne) {
  NET n;
  BUS a = n.bus("a", 3), b = n.bus("b", 3);
  CDB_SGATE_NODE* adder = n.add({kVcc, a[1], a[2]}, {kVcc, kGnd, b[2]}, 3);
  n.outs("s", NET::obus(adder));
  EXPECT_TRUE(keeps_function(n.nl(), [&] { opt_simplify_adder_low_end(adder, n.nl()); }, false));
  EXPECT_TRUE(bit_in(adder, CDB_OPER_PORT_TYPE_B, 1)->is_vcc());
  EXPECT_TRUE(bit_in(adder, CDB_OPER_PORT_TYPE_A, 0)->is_gnd());
}

// A window wider than the operands (an unsigned sum bit above them) is trimmed with GND operands.
TEST(LowEnd, WindowOfAWideOutputAdder) {
  NET n;
  BUS a = n.bus("a", 3), b = n.bus("b", 3);
  CDB_SGATE_NODE* adder = n.add({kGnd, a[1], a[2]}, {kGnd, b[1], b[2]}, 5);
  n.outs("s", NET::obus(adder, 1, 4));
  bool trimmed = false;
  EXPECT_TRUE(keeps_function(n.nl(), [&] { trimmed = opt_simplify_adder_low_end(adder, n.nl()); }));
  EXPECT_TRUE(trimmed);
}

// ---------------------------------------------------------------------------------------------
// Cascaded adders
// ---------------------------------------------------------------------------------------------

enum CASCADE { ZERO_EXTENSION, DST_HOLDS_PLUS_ONE, SRC_SHIFTED, BOTH_PLUS_ONE, SIGN_EXTENSION, SMALL };

class Cascade : public ::testing::TestWithParam<CASCADE> {};

// Adders differing by a bit are aligned until D's port reads S's output bit for bit.
TEST_P(Cascade, AlignsTheSourceWithTheDestination) {
  for (unsigned w : {5u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    if (GetParam() == SMALL && w != 5) continue;
    SCOPED_TRACE(::testing::Message() << "width " << w);
    NET n;
    const unsigned wd = GetParam() == SMALL ? 3 : w;
    BUS x = n.bus("x", wd + 1), y = n.bus("y", wd + 1), q = n.bus("q", wd);
    // Bits from..to-1 of a bus.
    auto bits = [](const BUS& b, unsigned from, unsigned to) { return BUS(b.begin() + from, b.begin() + to); };
    CDB_SGATE_NODE* src = nullptr;
    BUS p;
    switch (GetParam()) {
      case ZERO_EXTENSION:
      case SMALL: {
        const unsigned ws = wd - 1;
        BUS sa = bits(x, 0, ws), sb = bits(y, 0, ws);
        sa[ws - 1] = kGnd;
        sb[ws - 1] = kGnd;
        src = n.add(sa, sb, ws);
        p = NET::obus(src);
        p.push_back(kGnd);
        break;
      }
      case DST_HOLDS_PLUS_ONE: {
        BUS sa = x, sb = y;
        sa[0] = kVcc;
        sb[0] = kVcc;
        src = n.add(sa, sb, wd + 1);
        p = NET::obus(src, 1);
        break;
      }
      case SRC_SHIFTED:
        src = n.add(bits(x, 0, wd - 1), bits(y, 0, wd - 1), wd - 1);
        p = {x[wd - 1]};
        for (SIGNAL s : NET::obus(src)) p.push_back(s);
        q[0] = kVcc;
        break;
      case BOTH_PLUS_ONE: {
        BUS sa = bits(x, 0, wd), sb = bits(y, 0, wd);
        sa[0] = kVcc;
        sb[0] = kVcc;
        src = n.add(sa, sb, wd);
        p = NET::obus(src);
        p[0] = kVcc;
        q[0] = kVcc;
        break;
      }
      case SIGN_EXTENSION: {
        BUS sa = bits(x, 0, wd - 1), sb = bits(y, 0, wd - 1);
        sa[wd - 2] = sa[wd - 3];
        sb[wd - 2] = sb[wd - 3];
        src = n.add(sa, sb, wd - 1);
        p = NET::obus(src);
        p.push_back(NET::o(src, wd - 2));
        break;
      }
    }
    CDB_SGATE_NODE* dst = n.add(p, q, wd);
    n.outs("d", NET::obus(dst));
    int merged = 0;
    EXPECT_TRUE(keeps_function(n.nl(), [&] { merged = opt_merge_cascaded_adders(dst); }, false));
    EXPECT_EQ(merged != 0, GetParam() != SMALL);
    if (GetParam() == SMALL) continue;
    // D's operand now reads S bit for bit at D's width.
    CDB_SGATE_OPER_PORT_ENTRY* dp = port(dst, CDB_OPER_PORT_TYPE_A);
    CDB_SGATE_OPER_PORT_ENTRY* so = port(src, CDB_OPER_PORT_TYPE_O);
    ASSERT_EQ(so->get_width(), dp->get_width());
    for (unsigned i = 0; i < dp->get_width(); ++i) EXPECT_EQ(dp->get_iterm(i)->get_source(), so->get_oterm(i)) << i;
  }
}

std::string cascade_name(const ::testing::TestParamInfo<CASCADE>& info) {
  static const char* const k_names[] = {"zero_extension", "dst_holds_plus_one", "src_shifted",
                                        "both_plus_one",  "sign_extension",     "small"};
  return k_names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Rules, Cascade,
                         ::testing::Values(ZERO_EXTENSION, DST_HOLDS_PLUS_ONE, SRC_SHIFTED, BOTH_PLUS_ONE, SIGN_EXTENSION,
                                           SMALL),
                         cascade_name);

TEST(Cascade, SignInversionMovesIntoTheConstant) {
  NET n;
  BUS x = n.bus("x", 4);
  CDB_SGATE_NODE* src = n.add(x, {kVcc, kGnd, kGnd, kVcc}, 4);
  BUS p = NET::obus(src);
  p[3] = ~p[3];
  CDB_SGATE_NODE* dst = n.add(p, n.bus("q", 4), 4);
  n.outs("d", NET::obus(dst));
  bool moved = false;
  EXPECT_TRUE(keeps_function(n.nl(), [&] { moved = opt_move_sign_inversion_into_constant(dst); }, false));
  EXPECT_TRUE(moved);
  EXPECT_FALSE(bit_in(dst, CDB_OPER_PORT_TYPE_A, 3)->is_inverted());
  EXPECT_TRUE(bit_in(src, CDB_OPER_PORT_TYPE_B, 3)->is_gnd());
}

// The constants of S's operands and D's other operand gather in one port.
TEST(Cascade, ConstantsGatherAcrossTheAdderPair) {
  NET n;
  BUS x = n.bus("x", 4), y = n.bus("y", 4);
  CDB_SGATE_NODE* src = n.add(x, consts(3, 4), 4);
  CDB_SGATE_NODE* dst = n.add(NET::obus(src), {y[0], kVcc, y[2], kGnd}, 4);
  n.outs("d", NET::obus(dst));
  bool folded = false;
  EXPECT_TRUE(keeps_function(n.nl(), [&] { folded = opt_fold_constants_across_adder_pair(dst); }, false));
  EXPECT_TRUE(folded);
  // D's +2 went into S's constant 3, which is now 5.
  EXPECT_TRUE(bit_in(dst, CDB_OPER_PORT_TYPE_B, 1)->is_gnd());
  unsigned value = 0;
  for (unsigned i = 0; i < 4; ++i) value |= bit_in(src, CDB_OPER_PORT_TYPE_B, i)->is_vcc() ? 1u << i : 0u;
  EXPECT_EQ(value, 5u);
}

TEST(Cascade, PowerOfTwoWrapsAroundTheTop) {
  NET n;
  CDB_SGATE_NODE* adder = n.add(n.bus("x", 4), consts(0xC, 4), 4);
  opt_add_power_of_two_to_constant_port(port(adder, CDB_OPER_PORT_TYPE_B), 2);
  EXPECT_TRUE(sutil_port_is_all_gnds(port(adder, CDB_OPER_PORT_TYPE_B)));
  opt_add_power_of_two_to_constant_port(port(adder, CDB_OPER_PORT_TYPE_B), 1);
  EXPECT_TRUE(bit_in(adder, CDB_OPER_PORT_TYPE_B, 1)->is_vcc());
}

// ---------------------------------------------------------------------------------------------
// Adder pairs, chain rotation and carry splicing
// ---------------------------------------------------------------------------------------------

TEST(AdderPair, ExtraBitBecomesTheCarryIn) {
  for (bool gnd_bit : {false, true}) {
    NET n;
    BUS a = n.bus("a", 4), b = n.bus("b", 4);
    CDB_SGATE_NODE* first = n.add(a, b, 4);
    CDB_SGATE_NODE* second = n.add(NET::obus(first), {gnd_bit ? kGnd : n.in("z"), kGnd, kGnd, kGnd}, 4);
    n.outs("s", NET::obus(second));
    RTL_OPERATOR op;
    bool joined = false;
    EXPECT_TRUE(keeps_function(n.nl(), [&] { joined = op.absorb_adder_pair_cin(first); }, false));
    EXPECT_EQ(joined, !gnd_bit);
    EXPECT_EQ(width(first, CDB_OPER_PORT_TYPE_A), gnd_bit ? 4u : 5u);
    if (!gnd_bit) {
      EXPECT_TRUE(opt_adder_adds_zero(second));
    }
  }
}

TEST(AdderPair, TooFewLiveOperandBitsAreNotJoined) {
  NET n;
  BUS a = n.bus("a", 3);
  CDB_SGATE_NODE* first = n.add({a[0], a[1], a[2], kGnd}, consts(0, 4), 4);  // 3 live bits, 4 wide
  CDB_SGATE_NODE* second = n.add(NET::obus(first), {n.in("z"), kGnd, kGnd, kGnd}, 4);
  n.outs("s", NET::obus(second));
  CDB_SGATE_OPER_PORT_ENTRY* second_o = nullptr;
  CDB_SGATE_ITERM* bit = nullptr;
  EXPECT_FALSE(opt_find_adder_pair_cin(first, &second_o, &bit));
}

// ((P + Q) + Y) + X becomes (P + Q) + (Y + X); a balanced tree stays.
TEST(ChainRotation, RotatesAnUnbalancedChain) {
  for (bool balanced : {false, true}) {
    NET n;
    BUS p = n.bus("p", 4), q = n.bus("q", 4), y = n.bus("y", 4), x = n.bus("x", 4);
    CDB_SGATE_NODE* inner = n.add(p, q, 4);
    CDB_SGATE_NODE* middle = n.add(NET::obus(inner), y, 4);
    BUS other = x;
    if (balanced) other = NET::obus(n.add(x, n.bus("w", 4), 4));
    CDB_SGATE_NODE* top = n.add(NET::obus(middle), other, 4);
    n.outs("s", NET::obus(top));
    RTL_OPERATOR op;
    bool rotated = false;
    EXPECT_TRUE(keeps_function(n.nl(), [&] { rotated = op.rotate_adder_chain_operands(top); }, false));
    EXPECT_EQ(rotated, !balanced);
    if (!balanced) {
      EXPECT_EQ(opt_adder_feeding_iport(port(top, CDB_OPER_PORT_TYPE_B)), inner);
    }
  }
}

// A carry in effect (top position adding GND and GND) feeding bit 0 of another adder is spliced.
TEST(CarrySplice, JoinsCarryLinkedAdders) {
  NET n;
  BUS a = n.bus("a", 6), b = n.bus("b", 6);
  CDB_SGATE_NODE* low = n.add({a[0], a[1], kGnd}, {b[0], b[1], kGnd}, 3);
  n.outs("l", NET::obus(low, 0, 2));
  CDB_SGATE_NODE* mid = n.add({NET::o(low, 2), a[2], kGnd}, {b[2], b[3], kGnd}, 3);
  n.outs("m", NET::obus(mid, 0, 2));
  CDB_SGATE_NODE* high = n.add({b[4], a[4], a[5]}, {NET::o(mid, 2), b[5], a[3]}, 3);
  n.outs("h", NET::obus(high));
  TRACE trace;
  int spliced = 0;
  EXPECT_TRUE(keeps_function(n.nl(), [&] { spliced = opt_splice_cout_cin_adder_links(n.nl()); }));
  EXPECT_EQ(spliced, 2);
  EXPECT_EQ(trace.occurrences("Spliced 2 MSB COUT -> LSB CIN adder links"), 1u);
  EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDITION), 1u);
  EXPECT_EQ(width(low, CDB_OPER_PORT_TYPE_O), 7u);
}

TEST(CarrySplice, NoLinkNoLine) {
  NET n;
  BUS a = n.bus("a", 3), b = n.bus("b", 3);
  CDB_SGATE_NODE* low = n.add({a[0], a[1], kGnd}, {b[0], b[1], b[2]}, 3);  // top position not GND + GND
  CDB_SGATE_NODE* high = n.add({NET::o(low, 2), a[2]}, {b[0], b[1]}, 2);
  n.outs("h", NET::obus(high));
  TRACE trace;
  EXPECT_EQ(opt_splice_cout_cin_adder_links(n.nl()), 0);
  EXPECT_EQ(trace.occurrences("Spliced"), 0u);
}

// ---------------------------------------------------------------------------------------------
// Muxed increments, constant pushing and special adders
// ---------------------------------------------------------------------------------------------

enum SELECT_KIND { SEL_REGISTER, SEL_COMB, SEL_COMB_FEEDS_ADDER, SEL_COMB_SWITCH_OFF };

class MuxedIncrement : public ::testing::TestWithParam<SELECT_KIND> {};

// A MUX bus choosing X or X + 1 becomes X + select; a select from logic needs the MUX outputs to
// feed an adder, or allow_dff_sel_only off. A MUX on the complement select is flipped first.
TEST_P(MuxedIncrement, BecomesXPlusSelect) {
  if (GetParam() == SEL_COMB_SWITCH_OFF) cfg_set_value("allow_dff_sel_only", "off");
  for (unsigned w : {1u, 3u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    SCOPED_TRACE(::testing::Message() << "width " << w);
    NET n;
    BUS x = n.bus("x", w);
    SIGNAL e = n.in("e"), f = n.in("f");
    SIGNAL sel = GetParam() == SEL_REGISTER ? n.reg("r", e, n.in("clk")) : n.gate(CDB_COMB_AND, {e, f});
    BUS one(w, kGnd);
    one[0] = kVcc;
    CDB_SGATE_NODE* inc = n.add(x, one, w);
    BUS muxed;
    for (unsigned i = 0; i < w; ++i)
      muxed.push_back(i == 1 ? n.mux(NET::o(inc, i), x[i], ~sel) : n.mux(x[i], NET::o(inc, i), sel));
    if (GetParam() == SEL_COMB_FEEDS_ADDER) {
      n.outs("s", NET::obus(n.add(muxed, n.bus("y", w), w)));
    } else {
      n.outs("m", muxed);
    }
    RTL_OPERATOR op;
    bool rewritten = false;
    EXPECT_TRUE(keeps_function(n.nl(), [&] { rewritten = op.restructure_muxed_increment(inc); }, false));
    EXPECT_EQ(rewritten, GetParam() != SEL_COMB);
    if (rewritten) {
      EXPECT_EQ(bit_in(inc, CDB_OPER_PORT_TYPE_B, 0)->get_source(), sel.m_src);
    }
  }
}

std::string select_kind_name(const ::testing::TestParamInfo<SELECT_KIND>& info) {
  static const char* const k_names[] = {"register", "comb", "comb_feeds_adder", "comb_switch_off"};
  return k_names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Selects, MuxedIncrement,
                         ::testing::Values(SEL_REGISTER, SEL_COMB, SEL_COMB_FEEDS_ADDER, SEL_COMB_SWITCH_OFF),
                         select_kind_name);

TEST(MuxedIncrement, BothOrNeitherOperandConstantIsNotRewritten) {
  NET n;
  CDB_SGATE_NODE* none = n.add(n.bus("x", 2), n.bus("y", 2), 2);
  CDB_SGATE_NODE* both = n.add(consts(2, 2), consts(1, 2), 2);
  RTL_OPERATOR op;
  EXPECT_FALSE(op.restructure_muxed_increment(none));
  EXPECT_FALSE(op.restructure_muxed_increment(both));
}

// An adder of X and a constant with a carry-in that is not GND adds more than the constant: behind
// a MUX bus choosing X or its sum it is no +1 and is left alone, by the rewrite and by the
// special-adder pass that calls it (whose pair absorption also meets adders with a carry-in or
// a read carry-out). Nor is a +1 whose carry-out is read: X + select would change it.
TEST(MuxedIncrement, LiveCarryInIsNotAnIncrement) {
  struct CASE {
    unsigned constant;
    bool vcc_cin, gnd_cin_used_cout;
  };
  for (unsigned w : {1u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    for (const CASE& c : {CASE{1, false, false}, CASE{0, false, false}, CASE{0, true, false}, CASE{1, true, false},
                          CASE{1, false, true}}) {
      SCOPED_TRACE(::testing::Message() << "width " << w << " constant " << c.constant << " vcc " << c.vcc_cin
                                        << " cout " << c.gnd_cin_used_cout);
      NET n;
      BUS x = n.bus("x", w);
      SIGNAL sel = n.reg("r", n.in("e"), n.in("clk"));
      BUS k(w, kGnd);
      k[0] = c.constant ? kVcc : kGnd;
      CDB_SGATE_NODE* inc = n.add(x, k, w, c.gnd_cin_used_cout ? kGnd : c.vcc_cin ? kVcc : n.in("ci"), false,
                                  c.gnd_cin_used_cout);
      BUS muxed;
      for (unsigned i = 0; i < w; ++i) muxed.push_back(n.mux(x[i], NET::o(inc, i), sel));
      n.outs("m", muxed);
      if (c.gnd_cin_used_cout) n.out("co", NET::cout(inc));
      RTL_OPERATOR op;
      bool rewritten = true;
      std::string error;
      EXPECT_TRUE(keeps_function(
          n.nl(), [&] { error = internal_error_of([&] { rewritten = op.restructure_muxed_increment(inc); }); }, false));
      EXPECT_EQ(error, "");
      EXPECT_FALSE(rewritten);
      EXPECT_TRUE(
          keeps_function(n.nl(), [&] { error = internal_error_of([&] { op.convert_special_adders(n.nl()); }); }));
      EXPECT_EQ(error, "");
    }
  }
}

// Constants gather in the feeding adder, or move up into the adder whose other operand is live.
TEST(ConstantPushing, ConstantsMoveDownTheChain) {
  NET n;
  BUS x = n.bus("x", 4), y = n.bus("y", 4);
  CDB_SGATE_NODE* u = n.add(x, consts(3, 4), 4);
  CDB_SGATE_NODE* mid = n.add(NET::obus(u), y, 4);
  CDB_SGATE_NODE* top = n.add(NET::obus(mid), consts(6, 4), 4);
  n.outs("s", NET::obus(top));
  RTL_OPERATOR op;
  int changed = 0;
  EXPECT_TRUE(keeps_function(n.nl(), [&] { changed = op.push_constants_through_adder_chains(n.nl()); }, false));
  EXPECT_EQ(changed, 1);
  // Both constants end in the middle adder, where the constant folding finds them.
  EXPECT_TRUE(sutil_port_is_constant(port(mid, CDB_OPER_PORT_TYPE_A)));
  EXPECT_TRUE(sutil_port_is_constant(port(mid, CDB_OPER_PORT_TYPE_B)));
  EXPECT_FALSE(sutil_port_is_constant(port(u, CDB_OPER_PORT_TYPE_B)));
}

TEST(SpecialAdders, CountsEveryRewriteOfEveryIteration) {
  NET n;
  BUS a = n.bus("a", 4), b = n.bus("b", 4);
  CDB_SGATE_NODE* first = n.add(a, b, 4);
  CDB_SGATE_NODE* second = n.add(NET::obus(first), {n.in("z"), kGnd, kGnd, kGnd}, 4);
  n.outs("s", NET::obus(second));
  RTL_OPERATOR op;
  TRACE trace;
  bool changed = false;
  EXPECT_TRUE(keeps_function(n.nl(), [&] { changed = op.convert_special_adders(n.nl()); }));
  EXPECT_TRUE(changed);
  EXPECT_EQ(trace.occurrences("Converted 1 special adders to alternate wiring"), 1u);
}

// ---------------------------------------------------------------------------------------------
// ADDSUB twins
// ---------------------------------------------------------------------------------------------

enum TWIN { TWIN_MERGED, TWIN_WIDTHS, TWIN_MIXED, TWIN_CONTROLS, TWIN_COMPLEMENT, TWIN_OPERAND_WIDTH };

class AddsubTwins : public ::testing::TestWithParam<TWIN> {};

TEST_P(AddsubTwins, MergeOnlyRealTwins) {
  const TWIN t = GetParam();
  for (unsigned w : {1u, 3u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    // One bit cannot mix orders or selects: its twins are real.
    if (w == 1 && (t == TWIN_MIXED || t == TWIN_COMPLEMENT)) continue;
    SCOPED_TRACE(::testing::Message() << "width " << w);
    NET n;
    BUS a = n.bus("a", w), b = n.bus("b", w), c = n.bus("c", w), d = n.bus("d", w);
    SIGNAL ctl = n.in("ctl"), sel = n.in("sel");
    CDB_SGATE_NODE* first = n.addsub(a, b, w, ctl);
    BUS tb = d;
    if (t == TWIN_OPERAND_WIDTH) tb.pop_back();
    CDB_SGATE_NODE* twin = n.addsub(c, tb, t == TWIN_WIDTHS ? w + 1 : w, t == TWIN_CONTROLS ? n.in("ctl2") : ctl);
    for (unsigned i = 0; i < w; ++i) {
      SIGNAL s = t == TWIN_COMPLEMENT && i == w - 1 ? ~sel : sel;
      SIGNAL m = t == TWIN_MIXED && i == w / 2 ? n.mux(NET::o(twin, i), NET::o(first, i), s)
                                                : n.mux(NET::o(first, i), NET::o(twin, i), s);
      n.out(numbered("m", i), m);
    }
    RTL_OPERATOR op;
    bool merged = false;
    EXPECT_TRUE(keeps_function(n.nl(), [&] { merged = op.merge_addsub_twins(first, n.nl()); }));
    EXPECT_EQ(merged, t == TWIN_MERGED);
    EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDSUB), t == TWIN_MERGED ? 1u : 2u);
  }
}

std::string twin_name(const ::testing::TestParamInfo<TWIN>& info) {
  static const char* const k_names[] = {"merged", "widths", "mixed", "controls", "complement", "operand_width"};
  return k_names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Cases, AddsubTwins,
                         ::testing::Values(TWIN_MERGED, TWIN_WIDTHS, TWIN_MIXED, TWIN_CONTROLS, TWIN_COMPLEMENT,
                                           TWIN_OPERAND_WIDTH),
                         twin_name);

}  // namespace
