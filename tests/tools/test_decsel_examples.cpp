// The selector examples (a case statement, and MUX chains over one-hot selects) from their Yosys
// JSON through the host program's standard rounds, with the extra-effort selector recognition
// off and on: berkeley-abc proves the result equivalent to the imported netlist through BLIF, and
// the debug log shows the recognition at work where the design allows it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gw_tools.h"

namespace fs = std::filesystem;

namespace {

bool have_tool(const std::string& name) {
  return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

struct EXAMPLE_CASE {
  const char* name;
  bool effort;
  const char* wanted_line;  // a debug line the rounds must write ("" for none)
};

class DecselExamples : public ::testing::TestWithParam<EXAMPLE_CASE> {};

TEST_P(DecselExamples, StandardRoundsProvenEquivalentByAbc) {
#ifndef GW_TOOL
  GTEST_SKIP() << "no host program in this build";
#else
  if (!have_tool("berkeley-abc")) GTEST_SKIP() << "berkeley-abc is not installed";
  const EXAMPLE_CASE& c = GetParam();
  const std::string tool = GW_TOOL;
  const fs::path json = fs::path(GW_SOURCE_DIR) / "examples" / (std::string(c.name) + ".json");
  const fs::path dir = fs::path(GW_BINARY_DIR) / "decsel_examples" / (std::string(c.name) + (c.effort ? "_on" : "_off"));
  fs::remove_all(dir);
  fs::create_directories(dir);
  GW_RUN_RESULT in = gw_run_in(dir, gw_shell_quote(tool) + " --convert " + gw_shell_quote(json.string()) + " -o input.blif");
  ASSERT_EQ(in.status, 0) << in.output;
  GW_RUN_RESULT g = gw_run_in(dir, gw_shell_quote(tool) + " --standard --no-summary -D rtl_extra_effort_decsel_rec=" +
                          (c.effort ? "on" : "off") + " --debug-log debug.log " + gw_shell_quote(json.string()) +
                          " -o ours.blif");
  ASSERT_EQ(g.status, 0) << g.output;
  const bool sequential = gw_read_text(dir / "input.blif").find(".latch") != std::string::npos;
  GW_RUN_RESULT a = gw_run_in(dir, "berkeley-abc -c " + gw_shell_quote(std::string(sequential ? "dsec" : "cec") + " ours.blif input.blif"));
  ASSERT_EQ(a.status, 0) << a.output;
  EXPECT_NE(a.output.find("Networks are equivalent"), std::string::npos) << a.output;
  if (*c.wanted_line) {
    const std::string log = gw_read_text(dir / "debug.log");
    EXPECT_NE(log.find(c.wanted_line), std::string::npos) << c.wanted_line;
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Designs, DecselExamples,
    ::testing::Values(EXAMPLE_CASE{"case_select", false, ""}, EXAMPLE_CASE{"case_select", true, "Extra effort = ON"},
                      EXAMPLE_CASE{"onehot_sticks", false, "Converted 6 2:1 MUX sticks to selectors"},
                      EXAMPLE_CASE{"onehot_sticks", true, "1st pass Looked at 12 sels. Replaced 12 dec/sels with MUXes"}),
    [](const ::testing::TestParamInfo<EXAMPLE_CASE>& i) {
      return std::string(i.param.name) + (i.param.effort ? "_effort" : "");
    });

}  // namespace
