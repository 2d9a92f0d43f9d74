// The carry-mapper hooks of the arithmetic passes on pellmar families: adders feeding soft
// buffers, netlists of two adders, and the trimming of over-extended ternary chains. Every rewrite
// is checked by the simulator.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "opt_op_add.h"
#include "opt_plm_carry.h"
#include "sutil_subnet.h"
#include "test_op_add_net.h"

using namespace add_test;

namespace {

unsigned ternary_cells_in_use(const CDB_SGATE_NETLIST* nl) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* node : nl->get_nodes())
    if (sutil_is_plm_wys_comb(node) && node->cast_to_wysiwyg()->mode_is_set(CDB_WYSIWYG_SHARED_ARITH) &&
        node->cast_to_wysiwyg()->get_oterm_by_type(DB_OPORT_SUM, 0)->has_fanout())
      ++n;
  return n;
}

SIGNAL soft(NET& n, const SIGNAL& s) {
  auto* b = new CDB_SGATE_BUFFER(nullptr, CDB_BUFFER_SOFT);
  n.nl()->add_node(b, true);
  connect(b->get_input_term(0), s);
  return SIGNAL{b->get_output_term(0)};
}

}  // namespace

// (a + b) + c whose used sum bits go to soft buffers is replaced; one bit into a register as
// well keeps it.
TEST(PlmHooks, AddersFeedingSoftBuffers) {
  for (bool one_into_register : {false, true}) {
    SCOPED_TRACE(one_into_register ? "a bit into a register" : "soft buffers only");
    CMP_FACADE_STANDIN facade(8);
    NET n;
    SIGNAL clk = n.in("clk");
    BUS a = n.bus("a", 8), b = n.bus("b", 8), c = n.bus("c", 8);
    CDB_SGATE_NODE* tail = n.add(NET::obus(n.add(a, b, 8)), c, 8);
    for (unsigned i = 0; i < 7; ++i) {  // bit 7 unused
      const SIGNAL s = NET::o(tail, i);
      n.out(numbered("s", i), one_into_register && i == 3 ? n.reg("r", s, clk) : soft(n, s));
    }
    bool result = true;
    ASSERT_TRUE(keeps_function(n.nl(), [&] { result = opt_replace_adders_feeding_soft_buffers(n.nl(), &facade); }));
    EXPECT_FALSE(result);
    EXPECT_EQ(ternary_cells_in_use(n.nl()), one_into_register ? 0u : 7u);
  }
}

// Exactly two adders: the triple-add replacement; three adders, or a multiplier on families 8,
// 41 and 48, block it.
TEST(PlmHooks, TwoAdderNetlist) {
  struct CASE {
    const char* name;
    unsigned family;
    bool third_adder, multiplier;
    bool replaced;
  };
  const CASE cases[] = {
      {"two adders", 8, false, false, true},
      {"three adders", 8, true, false, false},
      {"multiplier on family 8", 8, false, true, false},
      {"multiplier on family 48", 48, false, true, false},
      {"multiplier on family 31", 31, false, true, true},
  };
  for (const CASE& k : cases) {
    SCOPED_TRACE(k.name);
    CMP_FACADE_STANDIN facade(k.family);
    NET n;
    BUS a = n.bus("a", 6), b = n.bus("b", 6), c = n.bus("c", 6);
    n.outs("s", NET::obus(n.add(NET::obus(n.add(a, b, 6)), c, 6)));
    if (k.third_adder) n.outs("t", NET::obus(n.add(n.bus("x", 4), n.bus("y", 4), 4)));
    if (k.multiplier) {
      auto* m = new CDB_SGATE_OPERATOR("mul", CDB_OPER_MULTIPLY);
      n.nl()->add_node(m, true);
      BUS x = n.bus("m", 2);
      for (unsigned i = 0; i < 2; ++i) {
        connect(m->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i), x[i]);
        connect(m->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i), x[1 - i]);
      }
      n.out("p", SIGNAL{m->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(0)});
    }
    bool result = false;
    ASSERT_TRUE(keeps_function(n.nl(), [&] { result = opt_replace_triple_add_in_two_adder_netlist(n.nl(), &facade); }));
    EXPECT_EQ(result, k.replaced);
    EXPECT_EQ(ternary_cells_in_use(n.nl()), k.replaced ? 6u : 0u);
  }
}

// a + b + c of 4-bit signed operands extended to 4 + e bits: the top cells repeat the sign
// bits' data; with more than two extension cells before the tail, all but three hand their sums
// on.
TEST(PlmHooks, TrimTernaryExtensions) {
  for (unsigned e : {1u, 2u, 3u, 5u, 28u, 60u}) {
    SCOPED_TRACE(std::to_string(e) + " extension bits");
    CMP_FACADE_STANDIN facade(8);
    RTL_PLM_CARRY carry(&facade);
    NET n;
    const unsigned w = 4 + e;
    BUS a = n.bus("a", 4), b = n.bus("b", 4), c = n.bus("c", 4);
    for (BUS* bus : {&a, &b, &c})
      while (bus->size() < w) bus->push_back(bus->at(3));
    CDB_SGATE_NODE* ab = n.add(a, b, w);
    CDB_SGATE_NODE* abc = n.add(c, NET::obus(ab), w);
    n.outs("s", NET::obus(abc));
    carry.build_ternary_chain(n.nl(), port(ab, CDB_OPER_PORT_TYPE_A), port(ab, CDB_OPER_PORT_TYPE_B),
                              port(abc, CDB_OPER_PORT_TYPE_A), port(abc, CDB_OPER_PORT_TYPE_O));
    n.nl()->prepare_for_use();
    n.nl()->sweep();
    GW_DEBUG_CAPTURE log;
    bool result = false;
    ASSERT_TRUE(keeps_function(n.nl(), [&] { result = opt_trim_ternary_adder_extensions(n.nl()); }));
    // The cells from the sign position up all have the same data: e of them before the tail.
    const bool trims = e > 2;
    EXPECT_EQ(result, trims);
    EXPECT_EQ(log.has("Trimming over extended ternary adder (" + std::to_string(e) + " ext)"), trims);
    EXPECT_EQ(ternary_cells_in_use(n.nl()), trims ? 4u + 2u : w);
  }
}
