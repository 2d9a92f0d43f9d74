// 2:1 MUXes pushed through selectors, checked by the simulator against the netlist before. The
// select lines come from a decoder, so they are one-hot and the check is strict wherever one is
// active.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "opt_operator.h"
#include "test_op_decsel_net.h"

using namespace muxnet;

namespace {

// One data input of the selector, built from the switch t, a private pin pair (a, b) and the
// register r.
enum DATA_KIND {
  MUX_T,          // MUX(t; a, b)
  MUX_NOT_T,      // MUX(!t; a, b)
  MUX_U,          // MUX(u; a, b), u another signal
  MUX_T_SHARED,   // MUX(t; a, b) that also drives a pin
  MUX_NOT_T_SHARED,  // MUX(!t; a, b) that also drives a pin
  MUX_T_SHARED_INV,  // the same, read inverted by the selector
  MUX_T_INV,      // MUX(t; a, b) read inverted
  AND_T,          // AND(t, a)
  AND_NOT_T,      // AND(!a, !t)
  OR_T,           // OR(t, a)
  OR_T_INV,       // OR(a, t) read inverted
  T_ITSELF,       // t
  T_INV,          // NOT t
  REG,            // a register
  CONST1,         // VCC
};

struct PUSH_CASE {
  const char* name;
  std::vector<DATA_KIND> data;
  bool rewritten;
  bool switch_is_register = false;  // t is the register's output
};

const PUSH_CASE k_cases[] = {
    {"muxes_and_an_and", {MUX_T, MUX_T, AND_T}, true},
    {"switch_itself", {MUX_T, MUX_T, T_ITSELF}, true},
    {"switch_inverted", {MUX_T, T_INV, MUX_T}, true},
    {"or_with_switch", {MUX_T, OR_T}, true},
    {"inverted_or", {OR_T_INV, MUX_T, AND_NOT_T}, true},
    {"inverted_select_mux", {MUX_NOT_T, MUX_T, MUX_NOT_T}, true},
    {"inverted_private_mux", {MUX_T_INV, MUX_T}, true},
    {"inverted_shared_mux", {MUX_T_SHARED_INV, MUX_T_SHARED, MUX_T}, true},
    {"shared_mux_on_inverted_switch", {MUX_NOT_T_SHARED, MUX_T}, true},
    {"two_registers", {MUX_T, REG, REG, MUX_T}, false},
    {"one_register", {MUX_T, REG, MUX_T}, false},
    {"register_is_switch", {MUX_T, REG, MUX_T}, true, true},
    {"constant_input", {MUX_T, CONST1, MUX_T}, false},
    {"other_switch_last", {MUX_T, MUX_T, MUX_U}, false},
    {"other_switch_first", {MUX_U, MUX_T, MUX_T}, false},
    {"no_mux_input", {AND_T, OR_T, AND_T}, false},
};

struct PUSH_NET {
  std::unique_ptr<CDB_SGATE_NETLIST> nl;
  CDB_SGATE_OPERATOR* sel = nullptr;
  S t;
};

PUSH_NET build(const std::vector<DATA_KIND>& kinds, bool switch_is_register) {
  NB nb;
  S clk = nb.in("clk");
  S t = nb.in("t"), u = nb.in("u");
  auto* reg = new CDB_SGATE_DFF("r");
  nb.nl->add_node(reg);
  connect(reg->get_input_term(CDB_DFF_CLK), clk);
  connect(reg->get_input_term(CDB_DFF_ENA), VCC);
  S r = out_of(reg);
  if (switch_is_register) t = r;
  std::vector<S> lines = one_hot_lines(nb, static_cast<unsigned>(kinds.size()));
  std::vector<S> dats;
  for (unsigned i = 0; i < kinds.size(); ++i) {
    S a = nb.in(numbered("a", i)), b = nb.in(numbered("b", i));
    switch (kinds[i]) {
      case MUX_T: dats.push_back(nb.mux21(t, a, b)); break;
      case MUX_NOT_T: dats.push_back(nb.mux21(~t, a, b)); break;
      case MUX_U: dats.push_back(nb.mux21(u, a, b)); break;
      case MUX_T_SHARED:
      case MUX_NOT_T_SHARED:
      case MUX_T_SHARED_INV: {
        S m = nb.mux21(kinds[i] == MUX_NOT_T_SHARED ? ~t : t, a, b);
        nb.out(numbered("shared", i), m);
        dats.push_back(kinds[i] == MUX_T_SHARED ? m : ~m);
        break;
      }
      case MUX_T_INV: dats.push_back(~nb.mux21(t, a, b)); break;
      case AND_T: dats.push_back(nb.comb(CDB_COMB_AND, {t, a})); break;
      case AND_NOT_T: dats.push_back(nb.comb(CDB_COMB_AND, {~a, ~t})); break;
      case OR_T: dats.push_back(nb.comb(CDB_COMB_OR, {t, a})); break;
      case OR_T_INV: dats.push_back(~nb.comb(CDB_COMB_OR, {a, t})); break;
      case T_ITSELF: dats.push_back(t); break;
      case T_INV: dats.push_back(~t); break;
      case REG: dats.push_back(r); break;
      case CONST1: dats.push_back(VCC); break;
    }
  }
  PUSH_NET net;
  net.sel = select_op(nb, lines, dats);
  net.t = t;
  S y = out_of(net.sel);
  nb.out("y", y);
  connect(reg->get_input_term(CDB_DFF_D), y);
  net.nl = std::move(nb.nl);
  return net;
}

SIM_EQUIV_OPTIONS options() {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  o.m_min_vectors = 4096;
  return o;
}

class PushMuxThruSelector : public ::testing::TestWithParam<PUSH_CASE> {};

}  // namespace

TEST_P(PushMuxThruSelector, SplitsTheSelectorOnTheSwitch) {
  const PUSH_CASE& c = GetParam();
  PUSH_NET net = build(c.data, c.switch_is_register);
  auto before = clone_netlist(*net.nl);
  const unsigned selectors_before = count_if(*net.nl, [](CDB_SGATE_NODE* n) { return is_op_of_kind(n, CDB_OPER_SELECT); });
  RTL_OPERATOR op;
  EXPECT_EQ(op.push_mux_thru_selectors(net.nl.get()), c.rewritten);
  if (c.rewritten) {
    // The output is a 2:1 MUX on t over two new selectors; the old one has no fanout.
    EXPECT_FALSE(net.sel->has_fanout());
    CDB_SGATE_NODE* top = nullptr;
    for (CDB_SGATE_NODE* n : net.nl->get_nodes())
      if (n->get_sgate_type() == CDB_SGATE_IO_ENUM && n->get_name() == "y") top = n->get_input_term(0)->get_source()->get_my_node();
    ASSERT_TRUE(top);
    ASSERT_EQ(top->get_sgate_type(), CDB_SGATE_MUX_ENUM);
    EXPECT_EQ(top->get_input_term(CDB_MUX_SEL)->get_source(), net.t.o);
    EXPECT_FALSE(top->get_input_term(CDB_MUX_SEL)->is_inverted());
    for (unsigned k : {CDB_MUX_D0, CDB_MUX_D1}) {
      CDB_SGATE_NODE* s = top->get_input_term(k)->get_source()->get_my_node();
      EXPECT_TRUE(is_op_of_kind(s, CDB_OPER_SELECT));
      EXPECT_EQ(s->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_A)->get_width(), c.data.size());
    }
  } else {
    EXPECT_TRUE(net.sel->has_fanout());
    EXPECT_EQ(count_if(*net.nl, [](CDB_SGATE_NODE* n) { return is_op_of_kind(n, CDB_OPER_SELECT); }), selectors_before);
  }
  EXPECT_TRUE(same_after_sweep(*before, net.nl.get(), options()));
}

INSTANTIATE_TEST_SUITE_P(Cases, PushMuxThruSelector, ::testing::ValuesIn(k_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the two new selectors read for the data inputs that are no MUXes.
TEST(PushMuxThruSelectorData, ConstantsAndValuesOfTheHalves) {
  PUSH_NET net = build({MUX_T, T_ITSELF, OR_T, AND_T}, false);
  RTL_OPERATOR op;
  ASSERT_TRUE(op.push_mux_thru_selectors(net.nl.get()));
  CDB_SGATE_NODE* top = nullptr;
  for (CDB_SGATE_NODE* n : net.nl->get_nodes())
    if (n->get_sgate_type() == CDB_SGATE_IO_ENUM && n->get_name() == "y") top = n->get_input_term(0)->get_source()->get_my_node();
  ASSERT_TRUE(top);
  auto data = [&](unsigned side, unsigned i) {
    return top->get_input_term(side)->get_source()->get_my_node()->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(i);
  };
  // t: GND when t is 0, VCC when 1.
  EXPECT_TRUE(data(CDB_MUX_D0, 1)->is_gnd());
  EXPECT_TRUE(data(CDB_MUX_D1, 1)->is_vcc());
  // OR(t, a): a, then VCC.
  EXPECT_EQ(data(CDB_MUX_D0, 2)->get_source()->get_my_node()->get_name(), "a2");
  EXPECT_FALSE(data(CDB_MUX_D0, 2)->is_inverted());
  EXPECT_TRUE(data(CDB_MUX_D1, 2)->is_vcc());
  // AND(t, a): GND, then a.
  EXPECT_TRUE(data(CDB_MUX_D0, 3)->is_gnd());
  EXPECT_EQ(data(CDB_MUX_D1, 3)->get_source()->get_my_node()->get_name(), "a3");
}

// Wide selectors of MUX, AND and OR data on one switch.
TEST(PushMuxThruSelectorWide, KeepsFunctionAtEveryWidth) {
  // The switch itself is a data input the pass does not count as good, so there is one of it.
  const DATA_KIND cycle[] = {MUX_T, AND_T, MUX_NOT_T, OR_T, MUX_T_INV, OR_T_INV, AND_NOT_T};
  for (unsigned w : {2u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    SCOPED_TRACE(w);
    std::vector<DATA_KIND> kinds;
    for (unsigned i = 0; i < w; ++i) kinds.push_back(i == w / 2 && w > 2 ? T_ITSELF : cycle[i % 7]);
    PUSH_NET net = build(kinds, false);
    auto before = clone_netlist(*net.nl);
    RTL_OPERATOR op;
    EXPECT_TRUE(op.push_mux_thru_selectors(net.nl.get()));
    EXPECT_TRUE(same_after_sweep(*before, net.nl.get(), options()));
  }
}
