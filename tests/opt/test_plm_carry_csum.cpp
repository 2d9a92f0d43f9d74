// Carry-sum translation: the logic in front of carry-sum buffers becomes one-bit ADD operators,
// chained ones are spliced, lone carry buffers in front of adder carry-ins are bypassed. Every
// case is checked by the simulator.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "opt_plm_carry.h"
#include "sutil_ops.h"
#include "test_op_add_net.h"

using namespace add_test;

namespace {

struct CSUM_OUT {
  SIGNAL sum, carry;
};

CSUM_OUT csum(NET& n, const SIGNAL& s, const SIGNAL& c) {
  auto* b = new CDB_SGATE_CSUM("csum");
  n.nl()->add_node(b, true);
  connect(b->get_input_term(CDB_CSUM_SUM), s);
  connect(b->get_input_term(CDB_CSUM_CARRY), c);
  return {SIGNAL{b->get_output_term(CDB_CSUM_SUM)}, SIGNAL{b->get_output_term(CDB_CSUM_CARRY)}};
}

SIGNAL majority_lut(NET& n, const SIGNAL& a, const SIGNAL& b, const SIGNAL& c) {
  auto* l = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(3, 0xE8));
  n.nl()->add_node(l, true);
  for (const SIGNAL& s : {a, b, c}) connect(l->create_input_term(), s);
  return SIGNAL{l->get_output_term(0)};
}

// A ripple of w full-adder bits made of gates and carry-sum buffers; bit 0 is a half adder.
void ripple(NET& n, unsigned w, bool lut_majority) {
  BUS a = n.bus("a", w), b = n.bus("b", w);
  SIGNAL carry;
  for (unsigned i = 0; i < w; ++i) {
    CSUM_OUT o;
    if (i == 0) {
      o = csum(n, n.gate(CDB_COMB_XOR, {a[0], b[0]}), n.gate(CDB_COMB_AND, {a[0], b[0]}));
    } else if (lut_majority) {
      o = csum(n, n.gate(CDB_COMB_XOR, {a[i], b[i], carry}), majority_lut(n, a[i], b[i], carry));
    } else {
      SIGNAL ab_or = n.gate(CDB_COMB_OR, {a[i], b[i]});
      SIGNAL maj = n.gate(CDB_COMB_OR, {n.gate(CDB_COMB_AND, {carry, ab_or}), n.gate(CDB_COMB_AND, {a[i], b[i]})});
      o = csum(n, n.gate(CDB_COMB_XOR, {n.gate(CDB_COMB_XOR, {a[i], b[i]}), carry}), maj);
    }
    n.out(numbered("s", i), o.sum);
    carry = o.carry;
  }
  n.out("co", carry);
}

}  // namespace

TEST(PlmCsum, RipplesBecomeOneAdder) {
  for (bool lut : {false, true}) {
    for (unsigned w : {1u, 2u, 31u, 32u, 33u}) {
      SCOPED_TRACE("width " + std::to_string(w) + (lut ? " majority LUT" : " majority gates"));
      CMP_FACADE_STANDIN facade(8);
      RTL_PLM_CARRY carry(&facade);
      NET n;
      ripple(n, w, lut);
      int made = 0;
      ASSERT_TRUE(keeps_function(n.nl(), [&] { made = carry.translate_csum_buffers(n.nl()); }));
      EXPECT_EQ(made, static_cast<int>(w));
      EXPECT_EQ(count_type(n.nl(), CDB_SGATE_CSUM_ENUM), 0u);
      EXPECT_EQ(count_ops(n.nl(), CDB_OPER_ADDITION, true), 1u) << "spliced into one adder";
    }
  }
}

// The single forms: half adder (0x6688), constant-operand forms (0x5AA0, 0xA5FA, 0x99EE), the
// inverted carry, a sum-only buffer, a registered sum, and what stays.
TEST(PlmCsum, SingleForms) {
  enum SHAPE { HALF, HALF_CARRY_IN, PLUS_ONE_CARRY, PLUS_ONE, INVERTED_CARRY, SUM_ONLY, REGISTERED, NO_MATCH };
  struct CASE {
    const char* name;
    SHAPE shape;
    int made;
  };
  const CASE cases[] = {
      {"half adder", HALF, 1},          {"a + carry", HALF_CARRY_IN, 2},  {"a + carry + 1", PLUS_ONE_CARRY, 2},
      {"a + b + 1", PLUS_ONE, 1},       {"inverted carry", INVERTED_CARRY, 2}, {"sum only", SUM_ONLY, 0},
      {"registered sum", REGISTERED, 1}, {"no match", NO_MATCH, 0},
  };
  for (const CASE& k : cases) {
    SCOPED_TRACE(k.name);
    CMP_FACADE_STANDIN facade(8);
    RTL_PLM_CARRY carry(&facade);
    NET n;
    SIGNAL a = n.in("a"), b = n.in("b"), x = n.in("x"), y = n.in("y"), clk = n.in("clk");
    // A previous bit whose carry output is carry-driven.
    CSUM_OUT prev = csum(n, n.gate(CDB_COMB_XOR, {x, y}), n.gate(CDB_COMB_AND, {x, y}));
    n.out("ps", prev.sum);
    CSUM_OUT o;
    switch (k.shape) {
      case HALF: o = csum(n, n.gate(CDB_COMB_XOR, {a, b}), n.gate(CDB_COMB_AND, {b, a})); break;
      case HALF_CARRY_IN: o = csum(n, n.gate(CDB_COMB_XOR, {a, prev.carry}), n.gate(CDB_COMB_AND, {a, prev.carry})); break;
      case PLUS_ONE_CARRY: o = csum(n, n.gate(CDB_COMB_XOR, {~a, prev.carry}), n.gate(CDB_COMB_OR, {prev.carry, a})); break;
      case PLUS_ONE: o = csum(n, n.gate(CDB_COMB_XOR, {~a, b}), n.gate(CDB_COMB_OR, {a, b})); break;
      case INVERTED_CARRY: o = csum(n, ~prev.carry, prev.carry); break;
      case SUM_ONLY: o = csum(n, ~n.gate(CDB_COMB_XOR, {a, b}), kGnd); break;
      case REGISTERED:
        o = csum(n, n.reg("r", n.gate(CDB_COMB_XOR, {a, b}), clk), n.gate(CDB_COMB_AND, {a, b}));
        break;
      case NO_MATCH: o = csum(n, n.gate(CDB_COMB_XOR, {a, b}), n.gate(CDB_COMB_AND, {a, x})); break;
    }
    n.out("s", o.sum);
    if (k.shape != SUM_ONLY) n.out("c", o.carry);
    else n.out("pc", prev.carry);
    int made = -1;
    ASSERT_TRUE(keeps_function(n.nl(), [&] { made = carry.translate_csum_buffers(n.nl()); }));
    // The previous bit is a half adder too, unless it feeds a form that consumes its carry.
    const int expect = k.shape == SUM_ONLY ? 1 : k.shape == NO_MATCH || k.shape == HALF || k.shape == PLUS_ONE ||
                                                         k.shape == REGISTERED
                                                     ? k.made + 1
                                                     : k.made;
    EXPECT_EQ(made, expect);
  }
}

// A carry buffer whose only fanout is an adder's carry-in is bypassed, also through a chain of
// them; its input is tied to VCC.
TEST(PlmCsum, LoneCarryBuffersAreBypassed) {
  for (unsigned chain : {1u, 3u}) {
    SCOPED_TRACE(std::to_string(chain) + " buffers");
    NET n;
    SIGNAL c = ~n.in("c");
    for (unsigned i = 0; i < chain; ++i) {
      auto* buf = new CDB_SGATE_BUFFER(nullptr, CDB_BUFFER_CARRY);
      n.nl()->add_node(buf, true);
      connect(buf->get_input_term(0), c);
      c = SIGNAL{buf->get_output_term(0)};
    }
    CDB_SGATE_NODE* add = n.add(n.bus("a", 4), n.bus("b", 4), 4, c);
    n.outs("s", NET::obus(add));
    GW_DEBUG_CAPTURE log;
    ASSERT_TRUE(keeps_function(n.nl(), [&] { opt_short_single_carry_buffers(n.nl()); }));
    EXPECT_EQ(sutil_fetch_cin_iterm(add)->get_source()->get_my_node()->get_sgate_type(), CDB_SGATE_IO_ENUM);
    EXPECT_EQ(log.count_prefix("Shorted - Single CAR UID"), chain);
  }
}

// XOR(a, b) and AND(a, b) match as a half adder with mask 0x6688; the cell is normalised to the
// full adder 0x96E8 with its carry-in tied to GND and then becomes a one-bit ADD operator.
TEST(PlmCsum, HalfAdderCellIsNormalisedAndBecomesAnAddBit) {
  NET n;
  SIGNAL a = n.in("a"), b = n.in("b");
  CSUM_OUT o = csum(n, n.gate(CDB_COMB_XOR, {a, b}), n.gate(CDB_COMB_AND, {a, b}));
  n.out("s", o.sum);
  n.out("c", o.carry);
  CDB_SGATE_NODE* buf = o.sum.m_src->get_my_node();
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*n.nl());
  CDB_SGATE_ITERM *ia = nullptr, *ib = nullptr, *ic = nullptr;
  unsigned mask = 0;
  ASSERT_TRUE(opt_csum_match_inputs(buf->get_input_term(CDB_CSUM_CARRY), buf->get_input_term(CDB_CSUM_SUM), &ia, &ib,
                                    &ic, &mask, n.nl()));
  EXPECT_EQ(mask, 0x6688u);
  EXPECT_EQ(ic, nullptr);
  CDB_SGATE_WYSIWYG* cell = opt_csum_to_lcell(buf, ia, ib, ic, &mask, n.nl());
  EXPECT_EQ(cell->get_lut_mask(), 0x96E8u);
  EXPECT_TRUE(cell->get_iterm_by_type(DB_IPORT_CIN, 0)->is_gnd());
  for (unsigned m : {1u, 4u, 105u}) EXPECT_TRUE(cell->mode_is_set(m));
  EXPECT_TRUE(expect_same_function(*before, *n.nl()));
  CDB_SGATE_NODE* add = opt_full_adder_lcell_to_add_bit(cell, n.nl());
  EXPECT_TRUE(sutil_is_a_add_op(add));
  EXPECT_TRUE(expect_same_function(*before, *n.nl()));
}
