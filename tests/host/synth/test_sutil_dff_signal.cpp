// Host queries of the register control-signal passes: carry-fed inputs, the two inputs of a gate
// with their drivers, swapping them, and the names of timing-critical registers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cdb_netlist_io.h"
#include "gw_equiv.h"
#include "sutil_dff_signal.h"
#include "sutil_plm.h"

namespace {

const char* const k_net = R"(gwn 1
netlist "top"
input 1 "a"
input 2 "b"
buf 3 type=carry : 1.0
buf 4 : 1.0
csum 5 : s=1.0 c=2.0
op 6 "add" kind=ADD
  port CIN in : GND
  port A in : 1.0
  port B in : 2.0
  port O out 1
  port COUT out 1
dff 7 "hot" inst="top|hot" flags=0x2000 : d=1.0 clk=2.0
dff 8 "cold" inst="top|cold" : d=1.0 clk=2.0
dff 9 "hot_unnamed" flags=0x2000 : d=1.0 clk=2.0
and 10 "readers" : 3.0 4.0 5.0 5.1 6.0 6.1 1.0 7.0 8.0 9.0
xor 11 "x" : ~1.0 2.0
output 20 "y" : 10.0
output 21 "z" : 11.0
end
)";

CDB_SGATE_NODE* named(const CDB_SGATE_NETLIST& nl, const std::string& name) {
  for (auto it = nl.begin_node_list(); it != nl.end_node_list(); ++it)
    if ((*it)->get_name() == name) return *it;
  return nullptr;
}

TEST(SutilDffSignal, CarryFedInputs) {
  auto nl = cdb_read_netlist_string(k_net, "net.gwn");
  const CDB_SGATE_NODE* g = named(*nl, "readers");
  // Inputs in order: carry buffer, plain buffer, carry-sum sum, carry-sum carry, adder sum,
  // adder carry-out, a pin.
  const bool carry[] = {true, false, false, true, false, true, false};
  for (unsigned i = 0; i < 7; ++i) EXPECT_EQ(rtl_iterm_is_fed_by_carry(g->get_input_term(i)), carry[i]) << i;
  EXPECT_FALSE(rtl_iterm_is_fed_by_carry(nullptr));
}

TEST(SutilDffSignal, TwoInputSourcesAndFlip) {
  auto nl = cdb_read_netlist_string(k_net, "net.gwn");
  auto before = clone_netlist(*nl);
  CDB_SGATE_NODE* x = named(*nl, "x");
  CDB_SGATE_ITERM *i0, *i1;
  CDB_SGATE_OTERM *s0, *s1;
  ASSERT_TRUE(rtl_get_2_input_node_sources(x, &i0, &i1, &s0, &s1));
  EXPECT_EQ(s0->get_my_node()->get_name(), "a");
  EXPECT_EQ(s1->get_my_node()->get_name(), "b");
  EXPECT_FALSE(rtl_get_2_input_node_sources(named(*nl, "readers"), &i0, &i1, &s0, &s1));
  EXPECT_EQ(i0, nullptr);
  ASSERT_TRUE(rtl_flip_inputs(x));
  EXPECT_EQ(x->get_input_term(0)->get_source()->get_my_node()->get_name(), "b");
  EXPECT_FALSE(x->get_input_term(0)->is_inverted());
  EXPECT_TRUE(x->get_input_term(1)->is_inverted());
  EXPECT_TRUE(expect_same_function(*before, *nl));
  EXPECT_FALSE(rtl_flip_inputs(named(*nl, "readers")));
}

TEST(SutilDffSignal, CriticalRegisterNames) {
  auto nl = cdb_read_netlist_string(k_net, "net.gwn");
  SUTIL_CRITICAL_REG_NAMES names;
  sutil_find_critical_register_names_for_enable(nullptr, nl.get(), &names, false);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ((*names.begin())->get_string(), "top|hot");
  // With the set, the named high-speed register is critical even where the netlist holds no
  // high-speed data; without it the netlist's marks decide.
  EXPECT_TRUE(sutil_dff_is_critical(nl.get(), named(*nl, "hot"), &names, nullptr));
  EXPECT_FALSE(sutil_dff_is_critical(nl.get(), named(*nl, "cold"), &names, nullptr));
  EXPECT_FALSE(sutil_dff_is_critical(nl.get(), named(*nl, "hot"), nullptr, nullptr));
}

}  // namespace
