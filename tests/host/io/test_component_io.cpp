// Counter components in netlist files, BLIF and Yosys JSON: the `.gwn` text round-trips, a
// malformed counter names file, line and problem, and the writers' registers-and-gates form
// computes what the component computes.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "cdb_blif.h"
#include "cdb_component.h"
#include "cdb_netlist_io.h"
#include "cdb_yosys_json.h"
#include "gw_equiv.h"
#include "rtl_component.h"
#include "sim_netlist.h"

namespace {

// An up/down counter of width 6 with every control, an inverted clear and a constant data bit.
const char* const k_counter_text =
    "gwn 1\n"
    "netlist \"cnt\" next_id=18\n"
    "input 1 \"clk\"\n"
    "input 2 \"ce\"\n"
    "input 3 \"en\"\n"
    "input 4 \"up\"\n"
    "input 5 \"clr_n\"\n"
    "input 6 \"set\"\n"
    "input 7 \"ld\"\n"
    "input 8 \"d0\"\n"
    "input 9 \"d1\"\n"
    "component 10 \"c\" type=6 inst=\"top|c\" outs=6 : clock=1.0 clk_en=2.0 cnt_en=3.0 updown=4.0 sclr=~5.0 "
    "sset=6.0 sload=7.0 data[0]=8.0 data[1]=~9.0 data[2]=VCC\n"
    "  param LPM_WIDTH=6\n"
    "  param LPM_DIRECTION=\"UNUSED\"\n"
    "  param LPM_TYPE=\"LPM_COUNTER\"\n"
    "  out 0 port=q[0] inst=\"top|q[0]\"\n"
    "  out 1 port=q[1]\n"
    "  out 2 port=q[2]\n"
    "  out 3 ~ port=q[3]\n"
    "  out 4 port=q[4]\n"
    "  out 5 port=q[5]\n"
    "output 11 \"q0\" : 10.0\n"
    "output 12 \"q1\" : 10.1\n"
    "output 13 \"q2\" : 10.2\n"
    "output 14 \"q3\" : 10.3\n"
    "output 15 \"q4\" : 10.4\n"
    "output 16 \"q5\" : 10.5\n"
    "output 17 \"wrap\" : ~10.5\n"
    "end\n";

// The text in k_counter_text must already be in the exact form the writer produces, down to
// spacing and the order of ports and parameters, because it is compared as a whole string. The
// second half clocks the component in the simulator and checks the count after each control
// change. Inputs keep their level from one step to the next, so the steps depend on their order.
TEST(ComponentIo, CounterFileRoundTripsAndCounts) {
  auto nl = cdb_read_netlist_string(k_counter_text, "cnt.gwn");
  EXPECT_EQ(cdb_write_netlist_string(nl.get()), k_counter_text);
  // Copies keep the parameters and the port bits.
  EXPECT_EQ(cdb_write_netlist_string(clone_netlist(*nl).get()), k_counter_text);
  // This clone hands back a raw pointer, so the unique_ptr takes it over here. clone_netlist above
  // returns its own holder.
  std::unique_ptr<CDB_SGATE_NETLIST> copy(nl->clone(0, true, true));
  EXPECT_EQ(cdb_write_netlist_string(copy.get()), k_counter_text);
  // The copy that the writers emit computes what the simulator makes of the component.
  std::unique_ptr<CDB_SGATE_NETLIST> lowered = cdb_lowered_copy(nl.get());
  // The lowered form has to be a valid netlist in its own right and hold no component at all,
  // since it stands in for the counter when the writers emit registers and gates.
  EXPECT_EQ(cdb_check_netlist(lowered.get()), "");
  EXPECT_FALSE(cdb_netlist_has_components(lowered.get()));

  // A load of 7 (d0 = 1, d1 = 0 read inverted, data[2] tied to VCC), up to 9, down to 8.
  SIM_NETLIST sim(*nl, 1);
  // A level fills all 64 bits of the input word, so every simulated pattern carries the same
  // stimulus and value() may look at bit 0 alone.
  auto set = [&](const char* pin, bool v) { sim.input_words(sim.find_input(pin))[0] = v ? ~0ull : 0; };
  // Gathers outputs q0 to q5 into one number, q0 as the lowest bit. It reads the pins as seen
  // outside, with the inversion on q[3] still in it.
  auto value = [&] {
    unsigned v = 0;
    for (unsigned i = 0; i < 6; ++i)
      if (sim.output_words(sim.find_output("q" + std::to_string(i)))[0] & 1) v |= 1u << i;
    return v;
  };
  // clr_n starts high because sclr reads it inverted, so the clear is off. ld starts high as well,
  // which makes the first clock a load and not a count.
  for (const char* p : {"ce", "en", "up", "clr_n", "ld", "d0"}) set(p, true);
  for (const char* p : {"set", "d1"}) set(p, false);
  sim.reset();
  EXPECT_EQ(value(), 8u);  // q[3] is written inverted: 0 reads 8
  // Runs one full clock period, settling after each level, so inputs must be set before the call.
  // The XOR with 8 undoes the inverted q[3] and gives the true count: a count of 9 (binary 001001)
  // reads as 1 on the pins, and 1 ^ 8 is 9 again.
  auto clock = [&] {
    sim.set_clocks(true);
    sim.settle();
    sim.set_clocks(false);
    sim.settle();
    return value() ^ 8u;
  };
  EXPECT_EQ(clock(), 7u);  // the load: bit 2 is tied to VCC
  set("ld", false);
  // Counting from 7 to 8 carries through the three low bits into q[3], the inverted output, so
  // both the carry chain and the inversion are exercised here.
  EXPECT_EQ(clock(), 8u);
  EXPECT_EQ(clock(), 9u);
  set("up", false);
  EXPECT_EQ(clock(), 8u);
  set("en", false);
  // With cnt_en low the counter holds 8, although the clock enable is still on and the direction
  // is down.
  EXPECT_EQ(clock(), 8u);
  set("en", true);
  set("ce", false);
  set("set", true);
  EXPECT_EQ(clock(), 8u);  // no clock enable: nothing happens
  set("ce", true);
  // The set level raised in the previous step takes effect only now that the clock enable is back.
  // Counting is enabled with the direction down, so a plain count would give 7; 63, all six bits
  // high, shows that set goes before counting.
  EXPECT_EQ(clock(), 63u);
  set("clr_n", false);  // clear wins over set
  EXPECT_EQ(clock(), 0u);
}

// The original netlist, component included, is the reference on the left of both comparisons. Each
// format is written to memory and read back, so a fault in either the writer or the reader shows
// up as a difference in function.
TEST(ComponentIo, WritersEmitTheCountersFunction) {
  auto nl = cdb_read_netlist_string(k_counter_text, "cnt.gwn");
  SIM_EQUIV_OPTIONS opt;
  opt.m_cycles = 64;
  std::ostringstream blif;
  cdb_write_blif(nl.get(), blif, "cnt.blif");
  std::istringstream blif_in(blif.str());
  auto from_blif = cdb_read_blif(blif_in, "cnt.blif");
  EXPECT_TRUE(expect_same_function(*nl, *from_blif, opt));
  std::ostringstream json;
  cdb_write_yosys_json(nl.get(), json, "cnt.json");
  auto from_json = cdb_read_yosys_json(json.str(), "cnt.json");
  EXPECT_TRUE(expect_same_function(*nl, *from_json, opt));
}

// Asynchronous controls reach the JSON writer's registers.
TEST(ComponentIo, AsynchronousControlsSurviveTheJsonWriter) {
  // The data pins are wired so that the one input d selects between two load values: d = 1 loads
  // binary 1001, which is 9, and d = 0 loads binary 0010, which is 2. There is no updown input, so
  // the direction comes from LPM_DIRECTION alone. q[1] drives no output and shows only through its
  // effect on the higher bits.
  const std::string text =
      "gwn 1\nnetlist next_id=10\ninput 1 \"clk\"\ninput 2 \"ar\"\ninput 3 \"as\"\ninput 4 \"al\"\ninput 5 \"d\"\n"
      "component 6 type=6 outs=4 : clock=1.0 aclr=2.0 aset=3.0 aload=4.0 data[0]=5.0 data[1]=~5.0 data[2]=GND "
      "data[3]=5.0\n  param LPM_TYPE=\"LPM_COUNTER\"\n  param LPM_WIDTH=4\n  param LPM_DIRECTION=\"DOWN\"\n"
      "  out 0 port=q[0]\n  out 1 port=q[1]\n  out 2 port=q[2]\n  out 3 port=q[3]\n"
      "output 7 \"q0\" : 6.0\noutput 8 \"q2\" : 6.2\noutput 9 \"q3\" : 6.3\nend\n";
  auto nl = cdb_read_netlist_string(text, "a.gwn");
  // LPM_TYPE comes first here and last in k_counter_text, and both texts must come back unchanged,
  // so the parameters have to keep the order in which they were read.
  EXPECT_EQ(cdb_write_netlist_string(nl.get()), text);
  std::ostringstream json;
  cdb_write_yosys_json(nl.get(), json, "a.json");
  auto from_json = cdb_read_yosys_json(json.str(), "a.json");
  SIM_EQUIV_OPTIONS opt;
  opt.m_cycles = 64;
  EXPECT_TRUE(expect_same_function(*nl, *from_json, opt));
}

// One malformed file and the error it must give. The label becomes part of the test's name, so it
// has to be unique and made of letters, digits and underscores.
struct BAD_COUNTER {
  const char* label;
  const char* body;  // after "gwn 1\nnetlist\ninput 1\n"
  size_t line;
  // Only a part of the message, looked for anywhere in it.
  const char* problem;
};

// A row reaches its check only if the body passes the checks made before it. That is why the rows
// from width_missing on all carry a valid LPM_TYPE, and those from bad_direction on a valid width
// too. A new row should have a single fault for the same reason.
const BAD_COUNTER k_bad_counters[] = {
    {"unlabelled_input", "component 2 type=6 : 1.0\nend\n", 4, "a component input reads <port>=<input>"},
    {"bad_port_label", "component 2 type=6 : clock[x=1.0\nend\n", 4, "bad component port 'clock[x'"},
    {"port_twice", "component 2 type=6 : clock=1.0 clock=1.0\nend\n", 4, "component port 'clock' given twice"},
    {"absent_input", "component 2 type=6 : clock=absent\nend\n", 4, "takes no 'absent'"},
    {"output_without_port", "component 2 type=6 outs=1 : clock=1.0\n  param LPM_TYPE=\"LPM_COUNTER\"\nend\n", 4,
     "output 0 of component 2 needs an 'out 0 port=<name>[<bit>]' line"},
    {"output_port_type", "component 2 type=6 outs=1 : clock=1.0\n  out 0 type=sum\nend\n", 5, "takes port=, not type="},
    {"param_on_other_node", "and 2 : 1.0\n  param LPM_WIDTH=4\nend\n", 5, "which is not a component"},
    {"param_twice", "component 2 type=6 : clock=1.0\n  param LPM_WIDTH=4\n  param LPM_WIDTH=5\nend\n", 6,
     "parameter 'LPM_WIDTH' given twice"},
    {"param_not_a_number", "component 2 type=6 : clock=1.0\n  param LPM_WIDTH=four\nend\n", 5, "parameter value"},
    {"no_type_param", "component 2 type=6 : clock=1.0\nend\n", 4, "a component needs the parameter LPM_TYPE"},
    {"unknown_type",
     "component 2 type=6 : clock=1.0\n  param LPM_TYPE=\"LPM_RAM\"\nend\n", 4, "is not known (only \"LPM_COUNTER\")"},
    {"width_missing", "component 2 type=6 : clock=1.0\n  param LPM_TYPE=\"LPM_COUNTER\"\nend\n", 4,
     "a counter needs LPM_WIDTH, a number from 1 to 65535"},
    {"width_too_large",
     "component 2 type=6 : clock=1.0\n  param LPM_TYPE=\"LPM_COUNTER\"\n  param LPM_WIDTH=65536\nend\n", 4,
     "a counter needs LPM_WIDTH"},
    {"bad_direction",
     "component 2 type=6 outs=1 : clock=1.0\n  param LPM_TYPE=\"LPM_COUNTER\"\n  param LPM_WIDTH=1\n"
     "  param LPM_DIRECTION=\"SIDEWAYS\"\n  out 0 port=q[0]\nend\n",
     4, "LPM_DIRECTION must be \"UP\", \"DOWN\" or \"UNUSED\""},
    {"data_beyond_width",
     "component 2 type=6 outs=1 : clock=1.0 data[1]=1.0\n  param LPM_TYPE=\"LPM_COUNTER\"\n  param LPM_WIDTH=1\n"
     "  out 0 port=q[0]\nend\n",
     4, "port data[1] lies beyond the counter's width 1"},
    {"missing_q_bit",
     "component 2 type=6 outs=1 : clock=1.0\n  param LPM_TYPE=\"LPM_COUNTER\"\n  param LPM_WIDTH=2\n"
     "  out 0 port=q[1]\nend\n",
     4, "the counter has no output q[0]"},
    {"no_clock",
     "component 2 type=6 outs=1 : sclr=1.0\n  param LPM_TYPE=\"LPM_COUNTER\"\n  param LPM_WIDTH=1\n"
     "  out 0 port=q[0]\nend\n",
     4, "a counter needs its clock input"},
    {"unknown_port",
     "component 2 type=6 outs=1 : clock=1.0 reset=1.0\n  param LPM_TYPE=\"LPM_COUNTER\"\n  param LPM_WIDTH=1\n"
     "  out 0 port=q[0]\nend\n",
     4, "a counter has no port reset"},
    {"scalar_as_bus",
     "component 2 type=6 outs=1 : clock=1.0 sclr[0]=1.0\n  param LPM_TYPE=\"LPM_COUNTER\"\n  param LPM_WIDTH=1\n"
     "  out 0 port=q[0]\nend\n",
     4, "port sclr of a counter is a single bit, not sclr[0]"},
    {"q_as_input",
     "component 2 type=6 outs=1 : clock=1.0 q[0]=1.0\n  param LPM_TYPE=\"LPM_COUNTER\"\n  param LPM_WIDTH=1\n"
     "  out 0 port=data[0]\nend\n",
     4, "of a counter is an output"},
    {"open_input",
     "component 2 type=6 outs=1 : clock=1.0 sload=-\n  param LPM_TYPE=\"LPM_COUNTER\"\n  param LPM_WIDTH=1\n"
     "  out 0 port=q[0]\nend\n",
     4, "input sload is neither driven nor tied"},
};

class ComponentIoBadFile : public ::testing::TestWithParam<BAD_COUNTER> {};

TEST_P(ComponentIoBadFile, ErrorNamesFileLineAndProblem) {
  const BAD_COUNTER& c = GetParam();
  // These three lines fix the numbering that the table's line fields rely on; adding or removing
  // one shifts every expected line.
  const std::string text = "gwn 1\nnetlist\ninput 1\n" + std::string(c.body);
  try {
    auto nl = cdb_read_netlist_string(text, "bad.gwn");
    // Reached only when the reader accepts the bad text. It records a failure without throwing, so
    // the handler below is not entered.
    ADD_FAILURE() << "no error for:\n" << text;
  } catch (const CDB_NETLIST_FILE_ERROR& e) {
    EXPECT_EQ(e.line(), c.line) << e.what();
    EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.what();
    // The full message is pinned exactly as file, line and problem joined by colons, unlike the
    // fragment match above.
    EXPECT_EQ(std::string(e.what()), "bad.gwn:" + std::to_string(c.line) + ": " + e.problem());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ComponentIoBadFile, ::testing::ValuesIn(k_bad_counters),
                         [](const ::testing::TestParamInfo<BAD_COUNTER>& info) { return std::string(info.param.label); });

// The host calls the counter inference builds its counters with.
TEST(ComponentApi, ConnectIgnoresWhatTheModeSaysAndOutputsKeepTheirNames) {
  CDB_SGATE_NETLIST nl("api");
  auto* clk = new CDB_SGATE_IO("clk", CDB_IO_INPUT);
  nl.add_node(clk, true);
  auto* reg = new CDB_SGATE_DFF("r");
  nl.add_node(reg, true);
  // The register's inputs cover the kinds of source tried below: a driven clock, data and enable
  // tied high, an asynchronous clear tied low, and a synchronous clear that is given no source at
  // all.
  clk->get_output_term(0)->insert_fanout(reg->get_input_term(CDB_DFF_CLK));
  reg->get_input_term(CDB_DFF_D)->set_vcc();
  reg->get_input_term(CDB_DFF_ACLR)->set_gnd();
  reg->get_input_term(CDB_DFF_ENA)->set_vcc();
  auto* out = new CDB_SGATE_IO("y", CDB_IO_OUTPUT);
  nl.add_node(out, true);
  reg->get_output_term(0)->insert_fanout(out->get_input_term(0));
  out->get_input_term(0)->set_inverted(true);

  CDB_SGATE_NODE* c = rtl_create_component_instance(nullptr, nullptr, reg, CDB_COMPONENT_TYPE_LPM, false);
  nl.add_node(c, true);
  rtl_set_component_int_parameter(c, "LPM_WIDTH", 1);
  rtl_set_component_string_parameter(c, "LPM_TYPE", "LPM_COUNTER");
  // A driven source yields a new input term on the component, and clk then feeds both the register
  // and the component.
  EXPECT_NE(rtl_connect_iterm_source_to_component(nullptr, reg->get_input_term(CDB_DFF_CLK), c, "clock", 0, false, 0),
            nullptr);
  // The argument after the port name selects which tie is dropped: with 1 a source tied to GND
  // makes no connection, with 2 one tied to VCC makes none. A clear that stays low or an enable
  // that stays high has no effect, so the port can be left out.
  EXPECT_EQ(rtl_connect_iterm_source_to_component(nullptr, reg->get_input_term(CDB_DFF_ACLR), c, "aclr", 1, false, 0),
            nullptr);
  EXPECT_EQ(rtl_connect_iterm_source_to_component(nullptr, reg->get_input_term(CDB_DFF_ENA), c, "clk_en", 2, false, 0),
            nullptr);
  // A source that is neither driven nor tied gives no connection even with 0.
  EXPECT_EQ(rtl_connect_iterm_source_to_component(nullptr, reg->get_input_term(CDB_DFF_SCLR), c, "sclr", 0, false, 0),
            nullptr);
  // With 0 a tie is kept, so the register's constant data input arrives as a cnt_en input that is
  // itself tied to VCC.
  CDB_SGATE_ITERM* one = rtl_connect_iterm_source_to_component(nullptr, reg->get_input_term(CDB_DFF_D), c, "cnt_en", 0, false, 0);
  ASSERT_NE(one, nullptr);
  EXPECT_TRUE(one->is_vcc());
  // Moves what the register output drove over to the component's q, which also takes the name "r".
  // This has to come before the register is removed, because y would otherwise still hang on it.
  CDB_SGATE_OTERM* q = rtl_component_output_adopt_fanouts(nullptr, reg->get_output_term(0), c, "q", true, 0);
  EXPECT_FALSE(reg->get_output_term(0)->has_fanout());
  ASSERT_NE(q->get_instance_name(), nullptr);
  EXPECT_EQ(q->get_instance_name()->get_string(), "r");
  EXPECT_EQ(cdb_check_netlist(&nl), "");
  sutil_kill_orphaned_gates(reg->get_output_term(0), &nl, false);
  // Four nodes were added and only the register goes, leaving clk, y and the component. clk stays
  // because the component's clock input still uses it.
  EXPECT_EQ(nl.get_node_count(), 3u);
  EXPECT_EQ(cdb_check_netlist(&nl), "");
}

}  // namespace
