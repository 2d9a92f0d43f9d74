// Locked clock muxes through the host program: the standard rounds lock the 2:1 clock mux into a
// LUT, the later rounds and the LUT mapper leave that LUT as it is, and the result computes what
// the input computes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "gw_equiv.h"
#include "gw_tools.h"

namespace fs = std::filesystem;

namespace {

// Writes small netlists to a scratch directory, runs gwhost's standard rounds on them, and reads
// input and output back to compare structure first and function second. One test follows a clock
// mux, the other a pair of equal registers used as clocks. In this netlist cm picks clka or clkb
// by s and clocks both registers, while the xor and the and are ordinary logic around them.
const char* const k_clock_mux = R"(gwn 1
netlist "clockmux" next_id=100
input 1 "clka"
input 2 "clkb"
input 3 "s"
input 4 "d"
input 5 "e"
mux 10 "cm" inst="top|cm" : d0=1.0 d1=2.0 sel=3.0
xor 11 "x" : 4.0 5.0
dff 12 "r" : d=11.0 clk=10.0
dff 13 "r2" : d=~13.0 clk=10.0
and 14 "y" : 12.0 13.0 5.0
output 20 "q" : 14.0
output 21 "q2" : 13.0
end
)";

struct ROUND_CASE {
  const char* name;
  const char* options;
  // Must agree with any --lut-size in options, because the test derives both the expected mask and
  // the expected input count from it.
  unsigned lut_size;
};

class ClockMuxThroughGwhost : public ::testing::TestWithParam<ROUND_CASE> {};

TEST_P(ClockMuxThroughGwhost, LockedLutSurvivesRoundsAndMapping) {
  const ROUND_CASE& c = GetParam();
  const fs::path dir = gw_test_scratch_dir("clock_tools");
  gw_write_text(dir / "in.gwn", k_clock_mux);
  // The options stay unquoted so that the shell splits "--map --lut-size 4" into separate words;
  // an empty string adds nothing.
  GW_RUN_RESULT r = gw_run_in(dir, gw_shell_quote(GW_TOOL) + " --standard " + c.options + " in.gwn -o out.gwn");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Warning (19016): Clock multiplexers are found and protected"), std::string::npos) << r.output;
  auto before = cdb_read_netlist_file((dir / "in.gwn").string());
  auto after = cdb_read_netlist_file((dir / "out.gwn").string());
  unsigned locked = 0;
  for (CDB_SGATE_NODE* n : after->get_nodes()) {
    CDB_SGATE_LUT* lut = n->cast_to_lut();
    if (!lut || !lut->is_locked()) continue;
    ++locked;
    // With the first input as the lowest index bit, 0xCA is a 2:1 mux: the low four entries (A)
    // follow input one while input three is 0, the high four (C) follow input two while it is 1.
    // Repeating the byte makes further inputs irrelevant.
    EXPECT_EQ(lut->get_lut_mask(), CDB_LUTMASK(c.lut_size, 0xCACACACACACACACAull));
    EXPECT_EQ(lut->get_input_count(), c.lut_size);
    ASSERT_NE(lut->get_instance_name(), nullptr);
    EXPECT_EQ(lut->get_instance_name()->get_string(), "top|cm");
  }
  EXPECT_EQ(locked, 1u);
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  // Both pins are listed because either can reach the registers through cm, depending on s.
  o.m_clock_pins = {"clka", "clkb"};
  EXPECT_TRUE(expect_same_function(*before, *after, o));
}

INSTANTIATE_TEST_SUITE_P(Rounds, ClockMuxThroughGwhost,
                         ::testing::Values(ROUND_CASE{"standard", "", 6}, ROUND_CASE{"mapped", "--map", 6},
                                           ROUND_CASE{"mapped_lut4", "--map --lut-size 4", 4}),
                         [](const ::testing::TestParamInfo<ROUND_CASE>& i) { return i.param.name; });

// Two equal registers that clock other registers through gates: clock-network synthesis keeps
// them from being merged by the standard rounds, which merge them when it is turned off.
const char* const k_dividers = R"(gwn 1
netlist "dividers" next_id=100
input 1 "clk"
input 2 "x"
input 3 "d"
input 4 "en"
dff 10 "r1a" : d=2.0 clk=1.0
dff 11 "r1b" : d=2.0 clk=1.0
and 12 "ga" : 10.0 4.0
and 13 "gb" : 11.0 ~4.0
dff 14 "r2a" : d=3.0 clk=12.0
dff 15 "r2b" : d=3.0 clk=13.0
output 20 "qa" : 14.0
output 21 "qb" : 15.0
end
)";

TEST(ClockDividersThroughGwhost, ClockRegistersAreNotMerged) {
  const fs::path dir = gw_test_scratch_dir("clock_tools");
  gw_write_text(dir / "div.gwn", k_dividers);
  auto before = cdb_read_netlist_file((dir / "div.gwn").string());
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  o.m_clock_pins = {"clk"};
  for (const bool protect : {true, false}) {
    const std::string out = protect ? "protected.gwn" : "plain.gwn";
    GW_RUN_RESULT r = gw_run_in(dir, gw_shell_quote(GW_TOOL) + " --standard " +
                                         (protect ? "" : "-D opt_protect_clock=off ") + "div.gwn -o " + out);
    ASSERT_EQ(r.status, 0) << r.output;
    auto after = cdb_read_netlist_file((dir / out).string());
    // r1a and r1b share d and clk, so merging them leaves three of the four registers. r2a and r2b
    // also share d, but their clocks are gated by opposite values of en, so they stay apart in
    // both runs.
    EXPECT_EQ(after->get_node_count_of_type(CDB_SGATE_DFF_ENUM), protect ? 4u : 3u) << out;
    EXPECT_TRUE(expect_same_function(*before, *after, o)) << out;
  }
}

}  // namespace
