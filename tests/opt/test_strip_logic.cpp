// strip_logic: what stays (periphery, registers wired straight to it, their clock cones), what goes,
// and how the kept gates are protected. The stripped netlist is checked by the simulator against
// the netlist that should be left.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "opt_rtl_script.h"

namespace {

SIM_EQUIV_OPTIONS with_registers() {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  return o;
}

CDB_SGATE_NODE* find_named(const CDB_SGATE_NETLIST& nl, const std::string& name) {
  for (CDB_SGATE_NODE* n : nl.get_nodes())
    if (n->get_name() == name) return n;
  return nullptr;
}

// q_pin drives an output directly and is clocked through a gate; q_in takes its data straight from
// a pin; q_comb reaches an output only through a comb gate and its data comes from logic; the AND
// between q_in and q_pin is logic between two kept registers; the I/O buffer loses its only load.
const char* k_design = R"(gwn 1
netlist "s"
input 1 "a"
input 2 "b"
input 3 "clk_a"
input 4 "clk_b"
input 5 "en"
and 10 : 3.0 4.0
dff 11 "q_in" : d=2.0 clk=3.0 ena=5.0
and 12 : 11.0 1.0
dff 13 "q_pin" : d=12.0 clk=10.0 ena=5.0
and 14 : 1.0 2.0
dff 15 "q_comb" : d=14.0 clk=3.0
xor 16 : 15.0 1.0
iobuf 17 : 1.0
or 18 : 17.0 2.0
output 20 "y1" : 13.0
output 21 "y2" : 16.0
output 22 "y3" : 18.0
end
)";

// What strip_logic leaves of k_design.
const char* k_expected = R"(gwn 1
netlist "s"
input 1 "a"
input 2 "b"
input 3 "clk_a"
input 4 "clk_b"
input 5 "en"
and 10 : 3.0 4.0
dff 11 "q_in" : d=2.0 clk=3.0 ena=VCC
dff 13 "q_pin" : d=GND clk=10.0 ena=VCC
output 20 "y1" : 13.0
output 21 "y2" : GND
output 22 "y3" : GND
end
)";

TEST(StripLogic, KeepsPeripheryRegistersAndClockConesOnly) {
  auto nl = cdb_read_netlist_string(k_design, "design");
  GW_DEBUG_CAPTURE trace;
  opt_strip_logic(nl.get());
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_TRUE(trace.has("Shrunk netlist from size 9 to 4")) << ::testing::PrintToString(trace.lines());
  EXPECT_TRUE(trace.has("Inserted 1 observer buffers. Marked 2 registers as no-prune"));

  // The clock gate of q_pin stays; q_comb and every gate off the periphery go.
  EXPECT_EQ(find_named(*nl, "q_comb"), nullptr);
  ASSERT_NE(find_named(*nl, "q_pin"), nullptr);
  EXPECT_EQ(find_named(*nl, "q_pin")->get_input_term(CDB_DFF_CLK)->get_source()->get_my_node()->get_unique_id(), 10u);

  // The kept registers survive a sweep although q_in has no load left; the observer keeps the
  // I/O buffer. With the observer out of the way the rest computes what should be left.
  nl->sweep();
  ASSERT_NE(find_named(*nl, "q_in"), nullptr);
  CDB_SGATE_NODE* iobuf = nullptr;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_sgate_type() == CDB_SGATE_IO_BUFFER_ENUM) iobuf = n;
  ASSERT_NE(iobuf, nullptr);
  ASSERT_TRUE(iobuf->get_output_term(0)->has_fanout_exactly(1));
  CDB_SGATE_NODE* load = iobuf->get_output_term(0)->first_fanout()->get_my_node();
  ASSERT_NE(load->cast_to_buffer(), nullptr);
  EXPECT_EQ(load->cast_to_buffer()->get_buffer_type(), CDB_BUFFER_OBSERVER);
  nl->destroy_node(load);
  nl->destroy_node(iobuf);
  auto expected = cdb_read_netlist_string(k_expected, "expected");
  EXPECT_TRUE(expect_same_function(*expected, *nl, with_registers()));
}

TEST(StripLogic, EmptyNetlistWritesBothLines) {
  CDB_SGATE_NETLIST nl("empty");
  GW_DEBUG_CAPTURE trace;
  opt_strip_logic(&nl);
  EXPECT_TRUE(trace.has("Shrunk netlist from size 0 to 0"));
  EXPECT_TRUE(trace.has("Inserted 0 observer buffers. Marked 0 registers as no-prune"));
}

// A bus of n bits: register r<i> between pin a<i> and pin y<i> stays; register s<i> on logic that
// reaches pin z<i> only through an XOR goes. A deep clock chain of n inverters feeds every register.
std::string bus_design(unsigned n, bool stripped) {
  std::string t = "gwn 1\nnetlist \"bus\"\ninput 1 \"clk\"\n";
  unsigned clk = 1;
  for (unsigned i = 0; i < n; ++i) {
    unsigned id = 100000 + i;
    t += "inv " + std::to_string(id) + " : " + std::to_string(clk) + ".0\n";
    clk = id;
  }
  for (unsigned i = 0; i < n; ++i) {
    const std::string s = std::to_string(i);
    const unsigned a = 10 + 10 * i;
    t += "input " + std::to_string(a) + " \"a" + s + "\"\n";
    t += "dff " + std::to_string(a + 1) + " \"r" + s + "\" : d=" + std::to_string(a) + ".0 clk=" +
         std::to_string(clk) + ".0\n";
    t += "output " + std::to_string(a + 2) + " \"y" + s + "\" : " + std::to_string(a + 1) + ".0\n";
    const unsigned next = 10 + 10 * ((i + 1) % n);
    if (stripped) {
      t += "output " + std::to_string(a + 6) + " \"z" + s + "\" : GND\n";
      continue;
    }
    t += "and " + std::to_string(a + 3) + " : " + std::to_string(a) + ".0 " + std::to_string(next) + ".0\n";
    t += "dff " + std::to_string(a + 4) + " \"s" + s + "\" : d=" + std::to_string(a + 3) + ".0 clk=" +
         std::to_string(clk) + ".0\n";
    t += "xor " + std::to_string(a + 5) + " : " + std::to_string(a + 4) + ".0 " + std::to_string(a) + ".0\n";
    t += "output " + std::to_string(a + 6) + " \"z" + s + "\" : " + std::to_string(a + 5) + ".0\n";
  }
  return t + "end\n";
}

class StripLogicBus : public ::testing::TestWithParam<unsigned> {};

TEST_P(StripLogicBus, DirectRegistersStayOthersGo) {
  const unsigned n = GetParam();
  auto nl = cdb_read_netlist_string(bus_design(n, false), "bus");
  GW_DEBUG_CAPTURE trace;
  opt_strip_logic(nl.get());
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_TRUE(trace.has("Shrunk netlist from size " + std::to_string(5 * n) + " to " + std::to_string(2 * n)));
  EXPECT_TRUE(trace.has("Inserted 0 observer buffers. Marked " + std::to_string(n) + " registers as no-prune"));
  auto expected = cdb_read_netlist_string(bus_design(n, true), "expected");
  EXPECT_TRUE(expect_same_function(*expected, *nl, with_registers()));
}

INSTANTIATE_TEST_SUITE_P(Widths, StripLogicBus, ::testing::Values(1u, 31u, 32u, 33u, 63u, 64u, 65u),
                         [](const auto& info) { return "w" + std::to_string(info.param); });

}  // namespace
