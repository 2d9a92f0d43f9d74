// The build machine's tools (Yosys, berkeley-abc, Icarus Verilog) are independent judges of some
// tests. They run through a POSIX shell, so those tests run on Linux only; elsewhere, and where a
// tool is not installed, they are skipped with the reason.
#pragma once

#include <gtest/gtest.h>

#include <string>

// "" when the tool can run here; otherwise why it cannot ("Linux only: ..." on Windows).
std::string gw_tool_missing(const std::string& name);

// Skips the current test, with the reason, unless the tool can run here.
#define GW_REQUIRE_TOOL(name)                                                \
  do {                                                                       \
    if (const std::string gw_why = gw_tool_missing(name); !gw_why.empty())   \
      GTEST_SKIP() << gw_why;                                                \
  } while (0)
