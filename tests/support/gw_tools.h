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

#include <filesystem>

// Files and commands of the tests that drive the tools through a shell.
std::string gw_read_text(const std::filesystem::path& p);
void gw_write_text(const std::filesystem::path& p, const std::string& text);
// The text as one word of a POSIX shell command.
std::string gw_shell_quote(const std::string& s);

struct GW_RUN_RESULT {
  int status;  // the command's exit status, or -1 when it did not end normally
  std::string output;
};

// Runs a command in dir, its standard output and error to the file named log there, and gives
// the exit status and that output.
GW_RUN_RESULT gw_run_in(const std::filesystem::path& dir, const std::string& cmd,
                        const std::string& log = "run_output.txt");

// An empty folder of the current test, <build dir>/<folder>/<suite>.<test> (characters other than
// letters, digits, '.' and '_' made '_'), made anew.
std::filesystem::path gw_test_scratch_dir(const char* folder);
