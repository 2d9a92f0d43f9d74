// The host program end to end: options, errors, rounds and the equivalence command.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Runs gwhost through a shell as a user would and judges it by exit status and printed text. The
// tests pass example designs or small netlists written to the build directory to run(), then
// search the captured output. Status 0 means success, 1 differing netlists and 2 refused input.
struct RUN {
  int status;
  std::string out;
};

// The shell splits args, so one string can hold several options and its paths must contain no
// spaces. Error messages land in out too, because standard error is merged into it.
RUN run(const std::string& args) {
  std::string cmd = std::string(GW_TOOL) + " " + args + " 2>&1";
  RUN r{0, ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {-1, ""};
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  // Without a normal exit there is no exit status to take; -1 equals none of the expected values,
  // so the calling test fails.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string example(const char* name) { return std::string(GW_SOURCE_DIR) + "/examples/" + name; }
std::string temp(const char* name) { return std::string(GW_BINARY_DIR) + "/gwhost_test_" + name; }

}  // namespace

TEST(Gwhost, HelpDocumentsEveryOption) {
  RUN r = run("--help");
  EXPECT_EQ(r.status, 0);
  for (const char* opt : {"-o FILE", "--family", "--lut-size", "--ini", "-D KEY=VALUE", "-P NUMBER=VALUE",
                          "--pass N", "--standard", "--single-hier", "--debug-log", "--debug-level", "equiv"})
    EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
}

TEST(Gwhost, BadInputGivesClearErrors) {
  struct CASE {
    std::string args, expect;
    int status;
  } cases[] = {
      {"", "no netlist given", 2},
      {"--frobnicate x.gwn", "unknown option --frobnicate", 2},
      {"--lut-size 9 x.gwn", "--lut-size must lie between 2 and 6", 2},
      {"--family nosuch " + example("registers.gwn"), "unknown device family 'nosuch'", 2},
      {"-D novalue " + example("registers.gwn"), "-D novalue", 2},
      {temp("missing.gwn"), "cannot open", 2},
  };
  for (const CASE& c : cases) {
    RUN r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.args << "\n" << r.out;
  }
  // A malformed netlist file names the file and the line.
  std::string bad = temp("bad.gwn");
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // gwhost opens it. The unknown word is on the file's fourth line, hence ":4:" below.
  std::ofstream(bad) << "gwn 1\nnetlist \"bad\"\ninput 1 \"a\"\nfrobnicate 2\nend\n";
  RUN r = run(bad);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find(bad + ":4:"), std::string::npos) << r.out;
}

// A netlist the library cannot take is refused before the rounds, naming the file, line and node.
TEST(Gwhost, InvalidNetlistIsRefusedBeforeTheRounds) {
  std::string bad = temp("select_without_a.gwn");
  std::ofstream(bad) << "gwn 1\nnetlist \"bad\"\ninput 1 \"a\"\nop 2 kind=SELECT\n  port B in : 1.0\n  port O out 1\n"
                        "output 3 \"y\" : 2.0\nend\n";
  RUN r = run("--standard " + bad);
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find(bad + ":4: node UID 2 (SELECT): the SELECT operator needs its A port"), std::string::npos) << r.out;
}

// Every example design: the standard rounds keep its function, and the written netlist reads back.
TEST(Gwhost, StandardRoundsKeepTheFunctionOfTheExamples) {
  for (const char* name : {"counter.json", "accumulator.json", "adder_tree.json", "decoder.json", "fsm.json",
                           "mux_bank.json", "shifter.json", "comb_lut_mux.gwn", "registers.gwn", "operators.gwn"}) {
    std::string out = temp((std::string(name) + ".out.gwn").c_str());
    RUN r = run("--standard " + example(name) + " -o " + out);
    // A failure ends the test here, since equiv would otherwise read an absent file or one left by
    // an earlier run.
    ASSERT_EQ(r.status, 0) << name << "\n" << r.out;
    EXPECT_NE(r.out.find("Summary"), std::string::npos);
    RUN e = run("equiv " + example(name) + " " + out);
    EXPECT_EQ(e.status, 0) << name << "\n" << e.out;
  }
}

TEST(Gwhost, EquivReportsDifferences) {
  std::string a = temp("a.gwn"), b = temp("b.gwn");
  std::ofstream(a) << "gwn 1\nnetlist \"a\"\ninput 1 \"x\"\ninput 2 \"y\"\nand 3 : 1.0 2.0\noutput 4 \"z\" : 3.0\nend\n";
  std::ofstream(b) << "gwn 1\nnetlist \"b\"\ninput 1 \"x\"\ninput 2 \"y\"\nor 3 : 1.0 2.0\noutput 4 \"z\" : 3.0\nend\n";
  // The netlists differ only in gate 3: with x=1 and y=0 the AND gives 0 and the OR gives 1.
  RUN r = run("equiv " + a + " " + b);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("not equivalent"), std::string::npos) << r.out;
  EXPECT_EQ(run("equiv " + a + " " + a).status, 0);
}
