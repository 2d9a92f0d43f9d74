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

namespace fs = std::filesystem;

namespace {

bool have_tool(const std::string& name) {
  return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct RUN {
  int status;
  std::string output;
};

RUN run_in(const fs::path& dir, const std::string& cmd) {
  const std::string full = "cd " + quoted(dir.string()) + " && (" + cmd + ") > run_output.txt 2>&1";
  const int status = std::system(full.c_str());
  return {status, read_text(dir / "run_output.txt")};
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
  RUN in = run_in(dir, quoted(tool) + " --convert " + quoted(json.string()) + " -o input.blif");
  ASSERT_EQ(in.status, 0) << in.output;
  RUN g = run_in(dir, quoted(tool) + " --standard --no-summary -D rtl_extra_effort_decsel_rec=" +
                          (c.effort ? "on" : "off") + " --debug-log debug.log " + quoted(json.string()) +
                          " -o ours.blif");
  ASSERT_EQ(g.status, 0) << g.output;
  const bool sequential = read_text(dir / "input.blif").find(".latch") != std::string::npos;
  RUN a = run_in(dir, "berkeley-abc -c " + quoted(std::string(sequential ? "dsec" : "cec") + " ours.blif input.blif"));
  ASSERT_EQ(a.status, 0) << a.output;
  EXPECT_NE(a.output.find("Networks are equivalent"), std::string::npos) << a.output;
  if (*c.wanted_line) {
    const std::string log = read_text(dir / "debug.log");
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
