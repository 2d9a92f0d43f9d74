// gwhost --fsyn: the timing-driven LUT resynthesis after --map, judged by berkeley-abc cec and
// gwhost equiv.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gw_tools.h"

namespace fs = std::filesystem;

namespace {

std::string host_program() {
#ifdef GW_TOOL
  return GW_TOOL;
#else
  const char* env = std::getenv("GW_TOOL");
  return env ? env : "";
#endif
}

std::string example(const char* name) { return std::string(GW_SOURCE_DIR) + "/examples/" + name; }

// The mapped netlist before and after the export compute the same; the summary gives the LUTs and
// depth around the export. Without --map the option is refused.
TEST(GwhostFsyn, ResultProvenEqual) {
  GW_REQUIRE_TOOL("berkeley-abc");
  const std::string gwhost = host_program();
  if (gwhost.empty()) GTEST_SKIP() << "no host program";
  const fs::path dir = gw_test_scratch_dir("gwhost_fsyn");
  for (const char* input : {"mux_heavy.json", "shift_heavy.json", "comb_lut_mux.gwn"}) {
    SCOPED_TRACE(input);
    const std::string base = gw_shell_quote(gwhost) + " " + gw_shell_quote(example(input)) + " --family 15 --map";
    GW_RUN_RESULT before = gw_run_in(dir, base + " -o before.blif");
    ASSERT_EQ(before.status, 0) << before.output;
    GW_RUN_RESULT after = gw_run_in(dir, base + " --fsyn -o after.blif");
    ASSERT_EQ(after.status, 0) << after.output;
    EXPECT_NE(after.output.find("  timing-driven resynthesis: LUTs "), std::string::npos) << after.output;
    GW_RUN_RESULT cec = gw_run_in(dir, "berkeley-abc -c " + gw_shell_quote("cec before.blif after.blif"));
    ASSERT_EQ(cec.status, 0) << cec.output;
    EXPECT_NE(cec.output.find("Networks are equivalent"), std::string::npos) << cec.output;
    EXPECT_EQ(gw_run_in(dir, gw_shell_quote(gwhost) + " equiv before.blif after.blif").status, 0);
  }
  GW_RUN_RESULT bad = gw_run_in(dir, gw_shell_quote(gwhost) + " " + gw_shell_quote(example("comb_lut_mux.gwn")) + " --fsyn");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.output.find("--fsyn needs --map"), std::string::npos) << bad.output;
}

}  // namespace
