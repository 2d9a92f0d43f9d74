// The adder clean-up: adder construction and port operations, carry-in and carry-out absorption,
// value bounds and ranking, lowering to logic, silly adders, all adders to logic, and the driver
// of the step work_over_adders with the engine steps that reach these passes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gen_profiler.h"
#include "gw_debug_capture.h"
#include "gw_script_fuzz.h"
#include "opt_op_add.h"
#include "opt_operator.h"
#include "opt_rtl_script.h"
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

// ---------------------------------------------------------------------------------------------
// Construction and port operations
// ---------------------------------------------------------------------------------------------

TEST(AdderConstruction, CreatedAdderHasGroundedOperandsAndFreeOutputs) {
  NET n;
  SIGNAL x = n.in("x");
  n.out("y", x);
  CDB_SGATE_NODE* adder = opt_create_adder_operator(x.m_src->get_my_node(), 1, n.nl());
  EXPECT_TRUE(n.nl()->contains(adder));
  ASSERT_EQ(width(adder, CDB_OPER_PORT_TYPE_A), 1u);
  EXPECT_TRUE(bit_in(adder, CDB_OPER_PORT_TYPE_A, 0)->is_gnd());
  EXPECT_TRUE(bit_in(adder, CDB_OPER_PORT_TYPE_B, 0)->is_gnd());
  ASSERT_EQ(width(adder, CDB_OPER_PORT_TYPE_O), 1u);
  EXPECT_FALSE(port(adder, CDB_OPER_PORT_TYPE_O)->get_oterm(0)->has_fanout());
  EXPECT_EQ(sutil_fetch_cin_iterm(adder), nullptr);
  EXPECT_EQ(internal_error_of([&] { opt_create_adder_operator(adder, 0, n.nl()); }), "how_wide > 0");
}

TEST(AdderConstruction, CarryInIsFetchedOrCreatedGrounded) {
  NET n;
  BUS a = n.bus("a", 2);
  CDB_SGATE_NODE* with = n.add(a, a, 2, n.in("c"));
  CDB_SGATE_NODE* without = n.add(a, a, 2);
  EXPECT_EQ(opt_fetch_or_create_cin_iterm(with), sutil_fetch_cin_iterm(with));
  CDB_SGATE_ITERM* made = opt_fetch_or_create_cin_iterm(without);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->is_gnd());
  EXPECT_EQ(opt_fetch_or_create_cin_iterm(without), made);
}

TEST(AdderConstruction, DropHighBitNeedsTwoBits) {
  NET n;
  CDB_SGATE_NODE* adder = n.add(n.bus("a", 3), {n.in("b")}, 3);
  opt_drop_iport_high_bit(port(adder, CDB_OPER_PORT_TYPE_A), adder);
  EXPECT_EQ(width(adder, CDB_OPER_PORT_TYPE_A), 2u);
  EXPECT_EQ(internal_error_of([&] { opt_drop_iport_high_bit(port(adder, CDB_OPER_PORT_TYPE_B), adder); }), "width >= 2");
}

TEST(AdderConstruction, AddsZeroAndAddsOne) {
  struct CASE {
    unsigned value;
    bool zero, one;
  };
  for (unsigned w : {2u, 3u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    for (const CASE& c : {CASE{0, true, false}, CASE{1, false, true}, CASE{2, false, false}, CASE{3, false, false}}) {
      NET n;
      BUS k;
      for (unsigned i = 0; i < w; ++i) k.push_back(i < 32 && ((c.value >> i) & 1) ? kVcc : kGnd);
      CDB_SGATE_NODE* adder = n.add(n.bus("x", w), k, w);
      EXPECT_EQ(opt_adder_adds_zero(adder), c.zero) << w << " " << c.value;
      EXPECT_EQ(opt_adder_adds_one(adder), c.one) << w << " " << c.value;
    }
  }
  NET n;
  CDB_SGATE_NODE* live_cin = n.add(n.bus("x", 2), {kVcc, kGnd}, 2, n.in("c"));
  EXPECT_EQ(internal_error_of([&] { opt_adder_adds_one(live_cin); }), "!cin_iterm || cin_iterm->is_gnd()");
}

// The full-adder cells compute what a one-bit adder with carry-in and carry-out computes.
TEST(AdderConstruction, FullAdderCellsAreAFullAdder) {
  NET ref;
  SIGNAL a = ref.in("a"), b = ref.in("b"), c = ref.in("c");
  CDB_SGATE_NODE* adder = ref.add({a}, {b}, 1, c, false, true);
  ref.out("sum", NET::o(adder, 0));
  ref.out("carry", NET::cout(adder));

  for (bool inv_b : {false, true}) {
    NET cells;
    SIGNAL ca = cells.in("a"), cb = cells.in("b"), cc = cells.in("c");
    CDB_SGATE_OTERM* carry = nullptr;
    CDB_SGATE_OTERM* sum = nullptr;
    opt_create_full_adder_cells(ca.m_src, false, cb.m_src, inv_b, cc.m_src, false, &carry, &sum, cells.nl(),
                                ca.m_src->get_my_node());
    cells.out("sum", SIGNAL{sum, inv_b});  // b inverted flips the sum
    cells.out("carry", SIGNAL{carry});
    EXPECT_EQ(count_type(cells.nl(), CDB_SGATE_COMB_ENUM), 5u);
    if (!inv_b) {
      EXPECT_TRUE(expect_same_function(*ref.nl(), *cells.nl()));
    }
  }
  // With no driver the inputs are constants: a + 1 + 0 carries a.
  NET cells;
  SIGNAL ca = cells.in("a");
  CDB_SGATE_OTERM* carry = nullptr;
  CDB_SGATE_OTERM* sum = nullptr;
  opt_create_full_adder_cells(ca.m_src, false, nullptr, false, nullptr, true, &carry, &sum, cells.nl(),
                              ca.m_src->get_my_node());
  cells.out("carry", SIGNAL{carry});
  cells.out("sum", SIGNAL{sum});
  NET wire;
  SIGNAL wa = wire.in("a");
  wire.out("carry", wa);
  wire.out("sum", ~wa);
  EXPECT_TRUE(expect_same_function(*wire.nl(), *cells.nl()));
}

TEST(AdderConstruction, AdderFeedingPortNeedsAWholePortOfSingleFanouts) {
  NET n;
  BUS x = n.bus("x", 3), y = n.bus("y", 3), z = n.bus("z", 3);
  CDB_SGATE_NODE* inner = n.add(x, y, 3);
  CDB_SGATE_NODE* outer = n.add(NET::obus(inner), z, 3);
  n.outs("s", NET::obus(outer));
  EXPECT_EQ(opt_adder_feeding_iport(port(outer, CDB_OPER_PORT_TYPE_A)), inner);
  EXPECT_EQ(opt_adder_feeding_iport(port(outer, CDB_OPER_PORT_TYPE_B)), nullptr);
  n.out("tap", NET::o(inner, 1));  // a second fanout
  EXPECT_EQ(opt_adder_feeding_iport(port(outer, CDB_OPER_PORT_TYPE_A)), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Carry-in and carry-out absorption
// ---------------------------------------------------------------------------------------------

enum CIN_KIND { CIN_MISSING, CIN_GND, CIN_VCC, CIN_SIGNAL, CIN_INVERTED, CIN_AND2, CIN_SHARED_AND2 };

class CarryIn : public ::testing::TestWithParam<CIN_KIND> {};

TEST_P(CarryIn, BecomesANewLowBit) {
  for (unsigned w : {1u, 3u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    SCOPED_TRACE(::testing::Message() << "width " << w);
    NET n;
    BUS a = n.bus("a", w), b = n.bus("b", w);
    SIGNAL p = n.in("p"), q = n.in("q");
    SIGNAL cin;
    switch (GetParam()) {
      case CIN_MISSING: break;
      case CIN_GND: cin = kGnd; break;
      case CIN_VCC: cin = kVcc; break;
      case CIN_SIGNAL: cin = p; break;
      case CIN_INVERTED: cin = ~p; break;
      case CIN_AND2: cin = n.gate(CDB_COMB_AND, {p, ~q}); break;
      case CIN_SHARED_AND2:
        cin = n.gate(CDB_COMB_AND, {p, q});
        n.out("and", cin);
        break;
    }
    CDB_SGATE_NODE* adder = n.add(a, b, w, cin);
    n.outs("s", NET::obus(adder));
    const bool absorbs = GetParam() != CIN_MISSING && GetParam() != CIN_GND;
    bool result = false;
    EXPECT_TRUE(keeps_function(n.nl(), [&] { result = opt_absorb_adder_cin(adder); }));
    EXPECT_EQ(result, absorbs);
    if (!absorbs) {
      EXPECT_EQ(width(adder, CDB_OPER_PORT_TYPE_A), w);
      continue;
    }
    ASSERT_EQ(width(adder, CDB_OPER_PORT_TYPE_A), w + 1);
    EXPECT_EQ(width(adder, CDB_OPER_PORT_TYPE_O), w + 1);
    EXPECT_TRUE(sutil_fetch_cin_iterm(adder)->is_gnd());
    const SIGNAL a0 = read(bit_in(adder, CDB_OPER_PORT_TYPE_A, 0)), b0 = read(bit_in(adder, CDB_OPER_PORT_TYPE_B, 0));
    if (GetParam() == CIN_AND2) {
      EXPECT_TRUE(same(a0, p));
      EXPECT_TRUE(same(b0, ~q));
    } else {
      EXPECT_TRUE(same(b0, kVcc));
      if (GetParam() == CIN_VCC) {
        EXPECT_TRUE(same(a0, kVcc));
      }
      if (GetParam() == CIN_INVERTED) {
        EXPECT_TRUE(same(a0, ~p));
      }
    }
  }
}

std::string cin_kind_name(const ::testing::TestParamInfo<CIN_KIND>& info) {
  static const char* const k_names[] = {"missing", "gnd", "vcc", "signal", "inverted", "and2", "shared_and2"};
  return k_names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Kinds, CarryIn,
                         ::testing::Values(CIN_MISSING, CIN_GND, CIN_VCC, CIN_SIGNAL, CIN_INVERTED, CIN_AND2,
                                           CIN_SHARED_AND2),
                         cin_kind_name);

// A carry-out feeding an XOR of `xor_inputs` inputs (0: two plain gates) becomes a new top bit.
class CarryOut : public ::testing::TestWithParam<unsigned> {};

TEST_P(CarryOut, BecomesANewTopBit) {
  const unsigned xor_inputs = GetParam();
  for (unsigned w : {1u, 3u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    SCOPED_TRACE(::testing::Message() << "width " << w);
    NET n;
    BUS a = n.bus("a", w), b = n.bus("b", w), x = n.bus("x", 4);
    CDB_SGATE_NODE* adder = n.add(a, b, w, SIGNAL{}, false, true);
    n.outs("s", NET::obus(adder));
    if (xor_inputs == 0) {
      n.out("c1", n.gate(CDB_COMB_AND, {NET::cout(adder), x[0]}));
      n.out("c2", n.gate(CDB_COMB_OR, {NET::cout(adder), x[1]}));
    } else {
      BUS ins{~NET::cout(adder)};
      for (unsigned i = 1; i < xor_inputs; ++i) ins.push_back(x[i - 1]);
      n.out("x", n.gate(CDB_COMB_XOR, ins));
    }
    bool widened = false;
    EXPECT_TRUE(keeps_function(n.nl(), [&] { widened = opt_widen_adder_cout(adder, n.nl()); }));
    EXPECT_TRUE(widened);
    EXPECT_EQ(width(adder, CDB_OPER_PORT_TYPE_O), w + 1);
    EXPECT_FALSE(NET::cout(adder).m_src->has_fanout());
    EXPECT_TRUE(port(adder, CDB_OPER_PORT_TYPE_O)->get_oterm(w)->has_fanout());
    // A five-input XOR keeps three inputs and hands the rest to a new XOR feeding it.
    if (xor_inputs == 5) {
      EXPECT_EQ(count_type(n.nl(), CDB_SGATE_COMB_ENUM), 1u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fanouts, CarryOut, ::testing::Values(0u, 2u, 3u, 5u),
                         [](const auto& info) { return "xor" + std::to_string(info.param); });

TEST(CarryOut, UnusedCarryOutStays) {
  NET n;
  CDB_SGATE_NODE* adder = n.add(n.bus("a", 2), n.bus("b", 2), 2, SIGNAL{}, false, true);
  n.outs("s", NET::obus(adder));
  EXPECT_FALSE(opt_widen_adder_cout(adder, n.nl()));
}

// An adder whose output is wider than its operands: the carry-out is the carry out of the output.
TEST(CarryOut, WideOutputAdderIsWidenedByItsOwnWidth) {
  NET n;
  CDB_SGATE_NODE* adder = n.add(n.bus("a", 2), n.bus("b", 3), 4, SIGNAL{}, true, true);
  n.outs("s", NET::obus(adder));
  n.out("c", NET::cout(adder));
  EXPECT_TRUE(keeps_function(n.nl(), [&] { opt_widen_adder_cout(adder, n.nl()); }));
  EXPECT_EQ(width(adder, CDB_OPER_PORT_TYPE_A), 5u);
  EXPECT_EQ(width(adder, CDB_OPER_PORT_TYPE_O), 5u);
}

TEST(CarryOut, AbsorbCoutsCountsCarryPortsNotMuxes) {
  NET n;
  SIGNAL s = n.in("s");
  CDB_SGATE_NODE* twice = n.add(n.bus("a", 2), n.bus("b", 2), 2, SIGNAL{}, false, true);
  n.outs("t", NET::obus(twice));
  n.out("m", n.mux(NET::cout(twice), s, NET::cout(twice)));  // select and data from the carry-out
  CDB_SGATE_NODE* live = n.add(n.bus("c", 2), n.bus("d", 2), 2, n.in("ci"));
  n.outs("u", NET::obus(live));
  RTL_OPERATOR op;
  TRACE trace;
  int count = 0;
  EXPECT_TRUE(keeps_function(n.nl(), [&] { count = op.absorb_adder_couts(n.nl()); }));
  EXPECT_EQ(count_type(n.nl(), CDB_SGATE_MUX_ENUM), 0u);
  EXPECT_EQ(count, 2);  // the second adder's carry-in, the first one's carry-out
  EXPECT_EQ(trace.occurrences("Changed 2 adder cin/cout ports to wider data"), 1u);
}

TEST(CarryOut, ConstantOperandMovesToB) {
  NET n;
  CDB_SGATE_NODE* adder = n.add({kVcc, kGnd}, n.bus("x", 2), 2);
  n.outs("s", NET::obus(adder));
  RTL_OPERATOR op;
  int swapped = 0;
  EXPECT_TRUE(keeps_function(n.nl(), [&] { swapped = op.move_constant_port_to_b(adder); }));
  EXPECT_EQ(swapped, 1);
  EXPECT_TRUE(bit_in(adder, CDB_OPER_PORT_TYPE_B, 0)->is_vcc());
  EXPECT_EQ(op.move_constant_port_to_b(adder), 0);
}

TEST(CarryOut, FlattenMergesOneSameKindGate) {
  NET n;
  BUS x = n.bus("x", 4);
  SIGNAL inner = n.gate(CDB_COMB_AND, {x[0], ~x[1]});
  SIGNAL other = n.gate(CDB_COMB_OR, {x[2], x[3]});
  SIGNAL top = n.gate(CDB_COMB_AND, {other, inner, kVcc});
  n.out("y", top);
  CDB_SGATE_NODE* gate = top.m_src->get_my_node();
  bool merged = false;
  EXPECT_TRUE(keeps_function(n.nl(), [&] { merged = opt_flatten_nested_comb(gate); }, false));
  EXPECT_TRUE(merged);
  EXPECT_EQ(gate->get_number_of_fanin(), 4u);
  EXPECT_FALSE(opt_flatten_nested_comb(gate));  // the OR is of another kind
}

// ---------------------------------------------------------------------------------------------
// Value bounds and ranking
// ---------------------------------------------------------------------------------------------

TEST(AdderBounds, FourBitOperandsBoundAnEightBitSum) {
  NET n;
  CDB_SGATE_NODE* adder = n.add(n.bus("a", 4), n.bus("b", 4), 8);
  n.outs("s", NET::obus(adder));
  uint32_t max_out = 0;
  ASSERT_TRUE(opt_adder_simple_max_out(adder, &max_out));
  EXPECT_EQ(max_out, 30u);
  RTL_OPERATOR op;
  bool pulled = false;
  EXPECT_TRUE(keeps_function(n.nl(), [&] { pulled = op.pull_fanout_off_bounded_adders(n.nl()); }));
  EXPECT_TRUE(pulled);
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(port(adder, CDB_OPER_PORT_TYPE_O)->get_oterm(i)->has_fanout(), i < 5) << i;
  EXPECT_EQ(adder->get_single_oterm()->get_aux(), ADD_VALID_NUM);
  EXPECT_TRUE(opt_adder_sum_fits_output(adder));
}

// A port read bit for bit from an adder whose outputs 0 to 2 carry at most 5 is at most 5.
TEST(AdderBounds, FeedingAdderBoundsThePort) {
  for (bool inverted : {false, true}) {
    NET n;
    SIGNAL x0 = n.in("x0"), x2 = n.in("x2");
    CDB_SGATE_NODE* src = n.add({x0, kGnd, x2}, {kGnd, kGnd, kGnd}, 3);
    BUS p = NET::obus(src);
    if (inverted) p[1] = ~p[1];
    CDB_SGATE_NODE* dst = n.add(p, n.bus("y", 3), 4);
    n.outs("s", NET::obus(dst));
    RTL_OPERATOR op;
    op.pull_fanout_off_bounded_adders(n.nl());
    EXPECT_EQ(src->get_single_oterm()->get_rank(false), 5u);
    const uint32_t port_max = opt_bounded_iport_max_value(port(dst, CDB_OPER_PORT_TYPE_A));
    EXPECT_EQ(port_max, inverted ? 7u : 5u);
    EXPECT_EQ(dst->get_single_oterm()->get_rank(false), port_max + 7);
  }
}

TEST(AdderBounds, WideOperandsAreBoundedByTheUsedOutputs) {
  NET n;
  CDB_SGATE_NODE* adder = n.add(n.bus("a", 32), n.bus("b", 32), 8);
  n.out("s1", NET::o(adder, 1));
  n.out("s3", NET::o(adder, 3));
  uint32_t max_out = 0;
  ASSERT_TRUE(opt_adder_simple_max_out(adder, &max_out));
  EXPECT_EQ(max_out, 0xAu);
  CDB_SGATE_NODE* wide = n.add(n.bus("c", 33), n.bus("d", 33), 33);
  n.out("w", NET::o(wide, 0));
  EXPECT_FALSE(opt_adder_simple_max_out(wide, &max_out));
}

// A signed adder that sign-extends its operands gets no bound (its high bits can be 1); a signed
// adder of one width is bounded like an unsigned one.
TEST(AdderBounds, SignedAddersAreBoundedOnlyWhereSignednessDoesNotMatter) {
  NET n;
  CDB_SGATE_NODE* extend = n.add(n.bus("a", 4), n.bus("b", 4), 8, SIGNAL{}, true);
  n.outs("s", NET::obus(extend));
  CDB_SGATE_NODE* plain = n.add({n.in("p"), kGnd}, {n.in("q"), kGnd}, 2, SIGNAL{}, true);
  n.outs("t", NET::obus(plain));
  uint32_t max_out = 0;
  EXPECT_FALSE(opt_adder_simple_max_out(extend, &max_out));
  EXPECT_TRUE(opt_adder_simple_max_out(plain, &max_out));
  EXPECT_EQ(max_out, 2u);
  EXPECT_FALSE(opt_adder_sum_fits_output(extend));
  RTL_OPERATOR op;
  EXPECT_TRUE(keeps_function(n.nl(), [&] { op.pull_fanout_off_bounded_adders(n.nl()); }));
  EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDITION), 2u);
}

TEST(AdderBounds, RecordedBoundsNeverGrow) {
  NET n;
  CDB_SGATE_NODE* adder = n.add(n.bus("a", 3), n.bus("b", 3), 3);
  n.outs("s", NET::obus(adder));
  RTL_OPERATOR op;
  adder->get_single_oterm()->set_aux(ADD_VALID_NUM);
  adder->get_single_oterm()->set_rank(3);
  EXPECT_EQ(internal_error_of([&] { op.tighten_adder_max_out(adder); }), "max_out == oterm->get_rank(false)");
}

// Word-boundary widths: every used output bit of a w-bit sum may be 1, so nothing is pulled, and
// a 32-bit output whose bits are all used records no bound (its mask of all ones bounds nothing).
// Shapes: a + b, a + 1, (a + b) + c, and an accumulator q + d into registers q.
enum BOUND_SHAPE { SHAPE_PLUS, SHAPE_INCREMENT, SHAPE_THREE, SHAPE_ACCUMULATOR };

TEST(AdderBounds, WordBoundaryWidthsKeepTheirFunction) {
  for (unsigned w : {1u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    for (BOUND_SHAPE shape : {SHAPE_PLUS, SHAPE_INCREMENT, SHAPE_THREE, SHAPE_ACCUMULATOR}) {
      SCOPED_TRACE(::testing::Message() << "width " << w << " shape " << shape);
      NET n;
      BUS a = n.bus("a", w);
      BUS one(w, kGnd);
      one[0] = kVcc;
      CDB_SGATE_NODE* adder = n.add(a, shape == SHAPE_INCREMENT ? one : n.bus("b", w), w);
      CDB_SGATE_NODE* last = adder;
      if (shape == SHAPE_THREE) last = n.add(NET::obus(adder), n.bus("c", w), w);
      if (shape == SHAPE_ACCUMULATOR) {
        SIGNAL clk = n.in("clk");
        BUS q;
        for (unsigned i = 0; i < w; ++i) q.push_back(n.reg(numbered("q", i), NET::o(adder, i), clk));
        for (unsigned i = 0; i < w; ++i) connect(bit_in(adder, CDB_OPER_PORT_TYPE_A, i), q[i]);
        n.outs("q", q);
      } else {
        n.outs("s", NET::obus(last));
      }
      RTL_OPERATOR op;
      bool pulled = true;
      std::string error;
      EXPECT_TRUE(keeps_function(n.nl(), [&] {
        error = internal_error_of([&] { pulled = op.pull_fanout_off_bounded_adders(n.nl()); });
      }));
      EXPECT_EQ(error, "");
      EXPECT_FALSE(pulled);
      if (w == 32) {
        EXPECT_NE(last->get_single_oterm()->get_aux(), ADD_VALID_NUM);
      }
      // The passes that reach the bounds: the clean-up driver and the special adders.
      OPT_ADDER_CLEANUP_STATS stats;
      EXPECT_TRUE(keeps_function(n.nl(), [&] {
        error = internal_error_of([&] {
          opt_work_over_adders(&op, n.nl(), &stats);
          op.convert_special_adders(n.nl());
        });
      }));
      EXPECT_EQ(error, "");
    }
  }
}

// An index of k bits, zero-extended to a 32-bit sum s + 1 and negated (NOT s + 1 with a VCC
// carry-in), as an indexed part-select with a 32-bit index reads; indexes of every width up to
// 32 bits go through the bounds, the clean-up driver and the special adders.
TEST(AdderBounds, IndexWidthsUpTo32Bits) {
  for (unsigned k : {1u, 2u, 8u, 29u, 30u, 31u, 32u}) {
    SCOPED_TRACE(::testing::Message() << "index width " << k);
    NET n;
    BUS s = n.bus("s", k);
    s.resize(32, kGnd);
    BUS one(32, kGnd);
    one[0] = kVcc;
    CDB_SGATE_NODE* next = n.add(s, one, 32);
    BUS inv;
    for (const SIGNAL& x : NET::obus(next)) inv.push_back(~x);
    CDB_SGATE_NODE* negate = n.add(inv, BUS(32, kGnd), 32, kVcc);
    n.outs("p", NET::obus(next));
    n.outs("m", NET::obus(negate));
    RTL_OPERATOR op;
    OPT_ADDER_CLEANUP_STATS stats;
    std::string error;
    EXPECT_TRUE(keeps_function(n.nl(), [&] {
      error = internal_error_of([&] {
        op.pull_fanout_off_bounded_adders(n.nl());
        opt_work_over_adders(&op, n.nl(), &stats);
        op.convert_special_adders(n.nl());
      });
    }));
    EXPECT_EQ(error, "");
  }
}

// Adders feeding each other in a cycle are ranked depth first without endless recursion; a
// chain is ranked feeders first.
TEST(AdderBounds, RankingFollowsFeedersAndSurvivesCycles) {
  NET n;
  BUS x = n.bus("x", 2);
  CDB_SGATE_NODE* s = n.add({x[0], x[1]}, {x[0], x[1]}, 2);
  CDB_SGATE_NODE* t = n.add(NET::obus(s), x, 2);
  CDB_SGATE_NODE* u = n.add(NET::obus(t), x, 2);
  // s's B reads u: a cycle s -> t -> u -> s.
  connect(bit_in(s, CDB_OPER_PORT_TYPE_B, 0), NET::o(u, 0));
  RTL_OPERATOR op;
  std::vector<CDB_SGATE_NODE*> adders;
  op.collect_ranked_adders(n.nl(), adders);
  ASSERT_EQ(adders.size(), 3u);
  EXPECT_EQ(adders[0], t);  // s waits for u, u for t, t for s (being ranked)
  EXPECT_EQ(adders[1], u);
  EXPECT_EQ(adders[2], s);
  EXPECT_EQ(s->get_single_oterm()->get_rank(false), 3u);
}

// ---------------------------------------------------------------------------------------------
// Lowering to logic
// ---------------------------------------------------------------------------------------------

struct LOWER_CASE {
  unsigned wa, wb, wo;
  bool is_signed, live_cin, used_cout;
};

class LowerAdder : public ::testing::TestWithParam<LOWER_CASE> {};

// Every shape of adder lowers to a ripple that computes what it computed; the old adder keeps no
// fanout, whatever its output width (the sum bit above the operands is the last carry).
TEST_P(LowerAdder, RippleKeepsTheFunction) {
  const LOWER_CASE c = GetParam();
  NET n;
  CDB_SGATE_NODE* adder = n.add(n.bus("a", c.wa), n.bus("b", c.wb), c.wo, c.live_cin ? n.in("ci") : SIGNAL{}, c.is_signed,
                                c.used_cout);
  n.outs("s", NET::obus(adder));
  if (c.used_cout) n.out("co", NET::cout(adder));
  RTL_OPERATOR op;
  EXPECT_TRUE(keeps_function(n.nl(), [&] { op.convert_adder_to_logic(adder, n.nl()); }));
  EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDITION), 0u);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LowerAdder,
                         ::testing::Values(LOWER_CASE{4, 4, 4, false, false, false}, LOWER_CASE{4, 2, 4, false, false, false},
                                           LOWER_CASE{31, 31, 31, false, true, true}, LOWER_CASE{32, 32, 32, false, false, false},
                                           LOWER_CASE{32, 31, 33, true, true, false}, LOWER_CASE{33, 33, 33, false, true, true},
                                           LOWER_CASE{63, 63, 64, false, false, true}, LOWER_CASE{64, 64, 64, true, true, true},
                                           LOWER_CASE{65, 64, 65, false, true, false}, LOWER_CASE{65, 65, 66, true, false, true},
                                           LOWER_CASE{4, 4, 8, false, false, true}, LOWER_CASE{4, 4, 2, false, true, true},
                                           LOWER_CASE{3, 3, 3, false, true, true}, LOWER_CASE{4, 2, 7, true, true, true},
                                           LOWER_CASE{3, 3, 6, true, false, false}, LOWER_CASE{1, 1, 1, true, false, true},
                                           LOWER_CASE{2, 0, 3, false, true, false}),
                         [](const ::testing::TestParamInfo<LOWER_CASE>& info) {
                           const LOWER_CASE& c = info.param;
                           std::string name = "a";
                           name += std::to_string(c.wa);
                           name += "_b";
                           name += std::to_string(c.wb);
                           name += "_o";
                           name += std::to_string(c.wo);
                           if (c.is_signed) name += "_signed";
                           if (c.live_cin) name += "_cin";
                           if (c.used_cout) name += "_cout";
                           return name;
                         });

TEST(LowerAdder, ParallelLutsWhenAllowedAndSmall) {
  cfg_set_value("opt_try_single_lut_adder", "on");
  NET n;
  CDB_SGATE_NODE* small = n.add(n.bus("a", 2), n.bus("b", 2), 3);
  n.outs("s", NET::obus(small));
  CDB_SGATE_NODE* big = n.add(n.bus("c", 7), n.bus("d", 7), 7);
  n.outs("t", NET::obus(big));
  RTL_OPERATOR op;
  EXPECT_TRUE(keeps_function(n.nl(), [&] {
    op.convert_adder_to_logic(small, n.nl());
    op.convert_adder_to_logic(big, n.nl());
  }));
  // The small adder's outputs fit one LUT each; the big one (14 inputs) ripples.
  EXPECT_EQ(count_type(n.nl(), CDB_SGATE_LUT_ENUM), 3u);
  EXPECT_GT(count_type(n.nl(), CDB_SGATE_COMB_ENUM), 0u);
  EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDITION), 0u);
}

TEST(SillyAdders, ThresholdFromTheIniSwitch) {
  cfg_set_value("rtl_add_enough_inputs_for_wys", "3");
  cfg_set_value("rtl_no_single_fo_add", "on");
  NET n;
  SIGNAL p = n.in("p"), q = n.in("q"), r = n.in("r");
  CDB_SGATE_NODE* two = n.add({p, q}, {q, p}, 2);
  n.outs("s", NET::obus(two));
  CDB_SGATE_NODE* three = n.add({p, q}, {r, kGnd}, 2);
  n.outs("t", NET::obus(three));
  RTL_OPERATOR op;
  TRACE trace;
  EXPECT_TRUE(keeps_function(n.nl(), [&] { op.convert_silly_adders(n.nl()); }));
  EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDITION), 1u);
  EXPECT_EQ(trace.occurrences("Adders with less than 3 inputs will be converted to logic"), 1u);
  EXPECT_EQ(trace.occurrences("Converted 1 silly adders to logic."), 1u);
}

TEST(SillyAdders, SingleOutputRule) {
  cfg_set_value("rtl_add_enough_inputs_for_wys", "2");  // the threshold rule takes no adder here
  NET n;
  BUS a = n.bus("a", 3), b = n.bus("b", 3), c = n.bus("c", 4), d = n.bus("d", 4);
  // One used bit feeding two gates: lowered.
  CDB_SGATE_NODE* one_bit = n.add(a, b, 3);
  n.out("x", n.gate(CDB_COMB_AND, {NET::o(one_bit, 2), a[0]}));
  n.out("y", n.gate(CDB_COMB_OR, {NET::o(one_bit, 2), a[1]}));
  // Two used bits into two different gates: kept.
  CDB_SGATE_NODE* two_gates = n.add({c[0], c[1], c[2]}, {d[0], d[1], d[2]}, 3);
  n.out("z", n.gate(CDB_COMB_AND, {NET::o(two_gates, 1), a[0]}));
  n.out("w", n.gate(CDB_COMB_AND, {NET::o(two_gates, 2), a[0]}));
  RTL_OPERATOR op;
  EXPECT_TRUE(keeps_function(n.nl(), [&] { op.convert_silly_adders(n.nl()); }));
  EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDITION), 1u);
  EXPECT_FALSE(op.convert_single_output_adder(two_gates, n.nl()));
}

TEST(SillyAdders, SevenInputsNeverGoBySingleOutput) {
  NET n;
  BUS a = n.bus("a", 4), b = n.bus("b", 3);
  CDB_SGATE_NODE* adder = n.add(a, b, 4);
  n.out("y", NET::o(adder, 3));
  RTL_OPERATOR op;
  EXPECT_FALSE(op.convert_single_output_adder(adder, n.nl()));
}

// Every adder is lowered and deleted; an output wider than the operands takes the last carry and
// GND above it (the sum's value), so no lowered adder keeps fanout.
TEST(AllAddersToLogic, EveryShapeIsLoweredAndDeleted) {
  NET n;
  CDB_SGATE_NODE* wide = n.add(n.bus("a", 4), n.bus("b", 4), 8);
  n.outs("s", NET::obus(wide));
  CDB_SGATE_NODE* narrow = n.add(n.bus("c", 5), n.bus("d", 5), 3, n.in("ci"));
  n.outs("t", NET::obus(narrow));
  CDB_SGATE_NODE* sgn = n.add(n.bus("e", 3), n.bus("f", 2), 5, SIGNAL{}, true);
  n.outs("u", NET::obus(sgn));
  RTL_OPERATOR op;
  TRACE trace;
  EXPECT_TRUE(keeps_function(n.nl(), [&] { op.convert_all_adders_to_logic(n.nl()); }));
  EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDITION), 0u);
  EXPECT_EQ(trace.occurrences("Converted ALL (3) adders to comb logic"), 1u);
}

TEST(AllAddersToLogic, NoAddersNoLineNoSweep) {
  NET n;
  SIGNAL x = n.in("x");
  n.gate(CDB_COMB_AND, {x, x});  // dead, stays without a sweep
  n.out("y", x);
  const unsigned nodes = n.nl()->get_node_count();
  RTL_OPERATOR op;
  TRACE trace;
  op.convert_all_adders_to_logic(n.nl());
  EXPECT_EQ(n.nl()->get_node_count(), nodes);
  EXPECT_EQ(trace.occurrences("Converted ALL"), 0u);
}

// ---------------------------------------------------------------------------------------------
// The driver
// ---------------------------------------------------------------------------------------------

TEST(WorkOverAdders, WithoutAddersNothingChangesAndNothingIsSwept) {
  NET n;
  SIGNAL x = n.in("x");
  n.gate(CDB_COMB_OR, {x, x});  // dead: a sweep would remove it
  n.out("y", x);
  const unsigned nodes = n.nl()->get_node_count();
  RTL_OPERATOR op;
  OPT_ADDER_CLEANUP_STATS stats;
  gen_profile_reset();
  EXPECT_FALSE(opt_work_over_adders(&op, n.nl(), &stats));
  EXPECT_EQ(n.nl()->get_node_count(), nodes);
  EXPECT_EQ(stats.m_sweeps, 0u);
  EXPECT_EQ(stats.m_steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  EXPECT_EQ(stats.m_loop_repetitions, (std::vector<unsigned>{1, 1, 1}));
  EXPECT_TRUE(stats.m_changed_steps.empty());
  const GEN_PROFILE_RECORD* rec = gen_profile_find("OPT", "rtl_operator_work_over_adders");
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->m_calls, 1u);
  EXPECT_FALSE(op.work_over_adders(n.nl()));
  EXPECT_EQ(gen_profile_find("OPT", "rtl_operator_work_over_adders")->m_calls, 2u);
}

// A repetition whose rules fire but whose sweep removes nothing ends the loop: sum bit 0 passes
// A[0] through (B[0] is GND), so its fanout moves to A[0]'s driver and no node goes away.
TEST(WorkOverAdders, LoopEndsOnFirstUnchangedNodeCount) {
  NET n;
  BUS a = n.bus("a", 4), b = n.bus("b", 4);
  b[0] = kGnd;
  CDB_SGATE_NODE* adder = n.add(a, b, 4);
  n.outs("s", NET::obus(adder));
  RTL_OPERATOR op;
  OPT_ADDER_CLEANUP_STATS stats;
  EXPECT_TRUE(keeps_function(n.nl(), [&] { EXPECT_TRUE(opt_work_over_adders(&op, n.nl(), &stats)); }));
  ASSERT_FALSE(stats.m_loop_repetitions.empty());
  EXPECT_EQ(stats.m_loop_repetitions.front(), 1u);
  ASSERT_FALSE(stats.m_changed_steps.empty());
  EXPECT_EQ(stats.m_changed_steps.front(), 2);
}

// Lowering x + 0 in one repetition leaves a wire that the sweep folds; the next repetition then
// finds the second adder adding a signal to itself and lowers it; a third finds nothing.
TEST(WorkOverAdders, LoopRepeatsWhileSweepsShrinkTheNetlist) {
  NET n;
  BUS x = n.bus("x", 3);
  CDB_SGATE_NODE* plus_zero = n.add(x, {kGnd, kGnd, kGnd}, 3);
  CDB_SGATE_NODE* twice = n.add(NET::obus(plus_zero), x, 3);
  n.outs("s", NET::obus(twice));
  RTL_OPERATOR op;
  OPT_ADDER_CLEANUP_STATS stats;
  EXPECT_TRUE(keeps_function(n.nl(), [&] { opt_work_over_adders(&op, n.nl(), &stats); }));
  EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDITION), 0u);
  ASSERT_FALSE(stats.m_loop_repetitions.empty());
  EXPECT_GE(stats.m_loop_repetitions.front(), 2u);
}

// The steps run in order and each reports its own change: the splice (1), then the pair whose
// extra bit becomes a carry-in (11), then the adder left adding zero is lowered (13).
TEST(WorkOverAdders, StepsRunInOrder) {
  NET n;
  BUS a = n.bus("a", 4), b = n.bus("b", 4), c = n.bus("c", 3);
  SIGNAL z = n.in("z");
  // A 3-bit sum whose top position adds GND and GND (a carry) feeding bit 0 of another adder.
  CDB_SGATE_NODE* low = n.add({a[0], a[1], kGnd}, {b[0], b[1], kGnd}, 3);
  n.outs("l", NET::obus(low, 0, 2));
  CDB_SGATE_NODE* high = n.add({NET::o(low, 2), c[0], c[1]}, {c[2], a[2], a[3]}, 3);
  n.outs("h", NET::obus(high));
  // A + B, then + z.
  CDB_SGATE_NODE* first = n.add(a, b, 4);
  CDB_SGATE_NODE* second = n.add(NET::obus(first), {z, kGnd, kGnd, kGnd}, 4);
  n.outs("p", NET::obus(second));
  RTL_OPERATOR op;
  OPT_ADDER_CLEANUP_STATS stats;
  TRACE trace;
  EXPECT_TRUE(keeps_function(n.nl(), [&] { EXPECT_TRUE(opt_work_over_adders(&op, n.nl(), &stats)); }));
  EXPECT_EQ(trace.occurrences("Spliced 1 MSB COUT -> LSB CIN adder links"), 1u);
  ASSERT_GE(stats.m_changed_steps.size(), 2u);
  EXPECT_EQ(stats.m_changed_steps.front(), 1);
  for (size_t i = 1; i < stats.m_changed_steps.size(); ++i)
    EXPECT_LT(stats.m_changed_steps[i - 1], stats.m_changed_steps[i]);
  EXPECT_NE(std::find(stats.m_changed_steps.begin(), stats.m_changed_steps.end(), 11), stats.m_changed_steps.end());
}

// The engine's steps reach the passes: work_over_adders, convert_special_adders and
// reorder_adder_constants rows of a script array.
TEST(WorkOverAdders, EngineStepsRunThePasses) {
  NET n;
  BUS x = n.bus("x", 4);
  CDB_SGATE_NODE* plus_zero = n.add(x, {kGnd, kGnd, kGnd, kGnd}, 4);
  n.outs("s", NET::obus(plus_zero));
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*n.nl());
  CMP_FACADE_STANDIN facade(6);
  const std::vector<RTL_SCRIPT_STEP> rows = {
      {"reorder_adder_constants", "", ""}, {"convert_special_adders", "", ""}, {"work_over_adders", "", ""}};
  TRACE trace;
  CDB_SGATE_NETLIST* nl = n.nl();
  gw_run_script_rows(nl, &facade, rows.data(), static_cast<int>(rows.size()));
  EXPECT_TRUE(expect_same_function(*before, *nl));
  EXPECT_EQ(count_ops(nl, CDB_OPER_ADDITION), 0u);
  EXPECT_EQ(trace.occurrences("Converted 0 special adders to alternate wiring"), 1u);
  for (const char* pass : {"push_constants_through_adder_chains", "convert_special_adders", "work_over_adders"})
    EXPECT_EQ(trace.occurrences(std::string("pass not built: ") + pass), 0u) << pass;
}

}  // namespace
