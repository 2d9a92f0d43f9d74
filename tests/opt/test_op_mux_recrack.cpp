// Select-line exchange, the select order by fanout, the select-fanout recracking and the 2:1 MUX
// clone for one fanout, checked by the simulator against the netlist before.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gw_debug_capture.h"
#include "opt_op_mux.h"
#include "opt_operator.h"
#include "rtl_family_info.h"
#include "test_op_mux_net.h"

using namespace muxnet;

// Runs the select rewrites of mux operators and the 2:1 MUX clone on small netlists and compares
// the result with a clone taken beforehand, since the rewrites change the netlist in place.
// Besides the function, the tests look at the structure: where a select line ended up, the order
// of the select pins, which terminal reads the copied MUX. Calls that break a precondition are
// checked by the text of the internal error. same_after_sweep follows the structural checks
// because it also sweeps the netlist.
TEST(SwapMuxSelectLines, EveryPairKeepsTheFunction) {
  std::mt19937 rng(138);
  for (unsigned sw = 1; sw <= 6; ++sw) {
    for (unsigned a = 0; a < sw; ++a) {
      for (unsigned b = 0; b < sw; ++b) {
        SCOPED_TRACE(std::to_string(sw) + ": " + std::to_string(a) + " <-> " + std::to_string(b));
        MUX_NET net = build_mux(random_mux_codes(rng, sw, 10));
        auto before = clone_netlist(*net.nl);
        CDB_SGATE_OTERM* sel_a = net.mux->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(a)->get_source();
        opt_swap_mux_select_lines(net.mux, a, b);
        EXPECT_EQ(net.mux->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(b)->get_source(), sel_a);
        EXPECT_TRUE(same_after_sweep(*before, net.nl.get()));
      }
    }
  }
  MUX_NET net = build_mux(random_mux_codes(rng, 2, 4));
  // A width of 2 allows indexes 0 and 1, so 2 is the first one refused.
  EXPECT_EQ(internal_error_of([&] { opt_swap_mux_select_lines(net.mux, 0, 2); }), "select_index1 < select_width");
}

namespace {

// A mux whose select pins have the given numbers of extra fanouts (a negative count: the line is
// tied to VCC). The pins are "s0", "s1", ... in select order before the ordering.
MUX_NET mux_with_select_fanouts(const std::vector<int>& extra) {
  NB nb;
  std::vector<S> sels, dats;
  for (unsigned i = 0; i < extra.size(); ++i) {
    if (extra[i] < 0) {
      sels.push_back(VCC);
      continue;
    }
    S s = nb.in(numbered("s", i));
    for (int k = 0; k < extra[i]; ++k) nb.out(numbered("f", i * 10 + static_cast<unsigned>(k)), s);
    sels.push_back(s);
  }
  // Every data input has its own pin, so data left in the old order changes the function.
  for (unsigned j = 0; j < (1u << extra.size()); ++j) dats.push_back(nb.in(numbered("d", j)));
  MUX_NET net;
  net.mux = nb.muxop(sels, dats);
  nb.out("y", out_of(net.mux));
  net.nl = std::move(nb.nl);
  return net;
}

std::vector<std::string> select_pins(CDB_SGATE_OPERATOR* mux) {
  std::vector<std::string> names;
  CDB_SGATE_OPER_PORT_ENTRY* port = mux->get_port(CDB_OPER_PORT_TYPE_A);
  for (unsigned i = 0; i < port->get_width(); ++i) {
    CDB_SGATE_ITERM* t = port->get_iterm(i);
    names.push_back(t->get_source() ? t->get_source()->get_my_node()->get_name() : "const");
  }
  return names;
}

struct ORDER_CASE {
  const char* name;
  std::vector<int> extra_fanouts;
  std::vector<std::string> order;
};

// Each select pin has one fanout into the mux besides the extra ones.
const ORDER_CASE k_order_cases[] = {
    {"five_one_three", {4, 0, 2}, {"s1", "s2", "s0"}},
    {"ties_keep_their_order", {2, 2, 0, 2}, {"s2", "s1", "s0", "s3"}},
    {"tied_line_first", {3, -1, 0}, {"const", "s2", "s0"}},
    {"already_ordered", {0, 1, 2, 3, 4, 5}, {"s0", "s1", "s2", "s3", "s4", "s5"}},
    {"reversed", {5, 4, 3, 2, 1, 0}, {"s5", "s4", "s3", "s2", "s1", "s0"}},
};

class SelectOrderByFanout : public ::testing::TestWithParam<ORDER_CASE> {};

}  // namespace

TEST_P(SelectOrderByFanout, SmallestFanoutFirst) {
  const ORDER_CASE& c = GetParam();
  MUX_NET net = mux_with_select_fanouts(c.extra_fanouts);
  auto before = clone_netlist(*net.nl);
  // Has to exist before the ordering runs, or the verbose lines counted below would be missed.
  GW_DEBUG_CAPTURE log;
  opt_order_mux_selects_by_fanout(net.mux, true);
  EXPECT_EQ(select_pins(net.mux), c.order);
  EXPECT_TRUE(same_after_sweep(*before, net.nl.get()));
  // One verbose line per settled position.
  EXPECT_EQ(log.count_prefix("    sel "), c.order.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectOrderByFanout, ::testing::ValuesIn(k_order_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A lone mux has no mux operator feeding it, so the recracking must leave gate count and select
// order as they were, even when the selects differ in fanout.
TEST(RecrackForSelectFanout, NothingToFlattenChangesNothing) {
  std::mt19937 rng(1381);
  MUX_NET net = build_mux(random_mux_codes(rng, 4, 8));
  auto before = clone_netlist(*net.nl);
  const unsigned gates = net.nl->get_gate_count();
  const std::vector<std::string> selects = select_pins(net.mux);
  GW_DEBUG_CAPTURE log;
  RTL_OPERATOR op;
  op.recrack_muxes_for_select_fanout(net.nl.get());
  EXPECT_FALSE(log.has("Recracking to modify select fo balance..."));
  EXPECT_EQ(net.nl->get_gate_count(), gates);
  EXPECT_EQ(select_pins(net.mux), selects);
  EXPECT_TRUE(same_after_sweep(*before, net.nl.get()));
}

TEST(Clone21MuxForFanout, TheTerminalGetsAPrivateCopy) {
  for (bool inverted : {false, true}) {
    SCOPED_TRACE(inverted);
    NB nb;
    CDB_SGATE_NODE* mux = nullptr;
    S m = nb.mux21(nb.in("s"), ~nb.in("a"), nb.in("b"), &mux);
    nb.out("y0", m);
    nb.out("y1", inverted ? ~m : m);
    nb.out("y2", m);
    auto before = clone_netlist(*nb.nl);
    // Of the three readers y1 is the middle one, so the second fanout is y1, and the inverted
    // variant tests that the terminal keeps its inversion.
    CDB_SGATE_ITERM* t = mux->get_single_oterm()->first_fanout()->next_fanout();
    CDB_SGATE_NODE* copy = opt_clone_21mux_for_fanout(t, nb.nl.get());
    ASSERT_TRUE(copy && copy != mux);
    EXPECT_EQ(t->get_source(), copy->get_single_oterm());
    EXPECT_EQ(t->is_inverted(), inverted);
    EXPECT_EQ(mux->get_single_oterm()->get_fanout_count(), 2u);
    EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
  }
  NB nb;
  CDB_SGATE_NODE* mux = nullptr;
  S m = nb.mux21(nb.in("s"), nb.in("a"), nb.in("b"), &mux);
  nb.out("y", m);
  EXPECT_EQ(internal_error_of([&] { opt_clone_21mux_for_fanout(mux->get_single_oterm()->first_fanout(), nb.nl.get()); }),
            "old_oterm->has_fanout_greater_than (1)");
}

// Trees of mux operators on shared selects, flattened and cracked again on every family kind.
TEST(RecrackForSelectFanout, MuxTreesKeepTheirFunction) {
  std::mt19937 rng(5138);
  for (unsigned family : {4u, 8u, 14u}) {
    for (int k = 0; k < 12; ++k) {
      SCOPED_TRACE(std::to_string(family) + "/" + std::to_string(k));
      NB nb;
      std::vector<S> pins;
      for (unsigned i = 0; i < 10; ++i) pins.push_back(nb.in(numbered("p", i)));
      auto pin = [&] { return pins[rng() % pins.size()]; };
      // Children share their selects; some select pins fan out widely.
      const unsigned child_sw = 1 + rng() % 2, top_sw = 1 + rng() % 2;
      std::vector<S> child_sels, top_sels;
      for (unsigned i = 0; i < child_sw; ++i) child_sels.push_back(pin());
      for (unsigned i = 0; i < top_sw; ++i) top_sels.push_back(pin());
      std::vector<S> children;
      // The tree has between 2 x 2 and 4 x 4 data inputs, drawn with repeats, so a pin may be
      // select and data at once.
      for (unsigned j = 0; j < (1u << top_sw); ++j) {
        std::vector<S> dats;
        for (unsigned i = 0; i < (1u << child_sw); ++i) dats.push_back(pin());
        children.push_back(out_of(nb.muxop(child_sels, dats)));
      }
      nb.out("y", out_of(nb.muxop(top_sels, children)));
      for (unsigned i = 0; i < 5; ++i) nb.out(numbered("f", i), child_sels[0]);
      auto before = clone_netlist(*nb.nl);
      // The operator is given only the address, so fam is declared first and outlives it.
      RTL_FAMILY_INFO fam(family);
      RTL_OPERATOR op;
      op.m_fam_info = &fam;
      op.recrack_muxes_for_select_fanout(nb.nl.get());
      EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
    }
  }
}
