// The host program end to end: options, errors, rounds and the equivalence command.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct RUN {
  int status;
  std::string out;
};

RUN run(const std::string& args) {
  std::string cmd = std::string(GW_TOOL) + " " + args + " 2>&1";
  RUN r{0, ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {-1, ""};
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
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
  std::ofstream(bad) << "gwn 1\nnetlist \"bad\"\ninput 1 \"a\"\nfrobnicate 2\nend\n";
  RUN r = run(bad);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find(bad + ":4:"), std::string::npos) << r.out;
}

// Every example design: the standard rounds keep its function, and the written netlist reads back.
TEST(Gwhost, StandardRoundsKeepTheFunctionOfTheExamples) {
  for (const char* name : {"counter.json", "accumulator.json", "adder_tree.json", "decoder.json", "fsm.json",
                           "mux_bank.json", "shifter.json", "comb_lut_mux.gwn", "registers.gwn", "operators.gwn"}) {
    std::string out = temp((std::string(name) + ".out.gwn").c_str());
    RUN r = run("--standard " + example(name) + " -o " + out);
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
  RUN r = run("equiv " + a + " " + b);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("not equivalent"), std::string::npos) << r.out;
  EXPECT_EQ(run("equiv " + a + " " + a).status, 0);
}

// The verdict says what was checked: only an exhaustive check says "equivalent". Pins that do not
// match are an error, not a difference.
TEST(Gwhost, EquivVerdictSaysWhatWasChecked) {
  auto gate = [](const char* kind, const char* out) {
    return std::string("gwn 1\nnetlist \"n\"\ninput 1 \"x\"\ninput 2 \"y\"\n") + kind + " 3 : 1.0 2.0\noutput 4 \"" +
           out + "\" : 3.0\nend\n";
  };
  std::string wide = "gwn 1\nnetlist \"w\"\n";
  for (int i = 0; i < 20; ++i) wide += "input " + std::to_string(i + 1) + " \"i" + std::to_string(i) + "\"\n";
  wide += "xor 30 :";
  for (int i = 0; i < 20; ++i) {
    wide += ' ';
    wide += std::to_string(i + 1) + ".0";
  }
  wide += "\noutput 31 \"p\" : 30.0\nend\n";
  struct CASE {
    const char* what;
    std::string a, b;
    int status;
    const char* expect;
  } cases[] = {
      {"different", gate("and", "z"), gate("or", "z"), 1, "not equivalent: output \"z\" differs"},
      {"exhaustive", gate("and", "z"), gate("and", "z"), 0, "equivalent (exhaustive): all 4 input vectors; 2 inputs, 1 output\n"},
      {"random", wide, wide, 0, " random vectors (not a proof of equivalence); 20 inputs, 1 output\n"},
      {"pins", gate("and", "z"), gate("and", "w"), 2, "error: output pin \"z\" exists only in netlist A"},
  };
  for (const CASE& c : cases) {
    std::string a = temp((std::string(c.what) + "_a.gwn").c_str()), b = temp((std::string(c.what) + "_b.gwn").c_str());
    std::ofstream(a) << c.a;
    std::ofstream(b) << c.b;
    RUN r = run("equiv " + a + " " + b);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.what << "\n" << r.out;
  }
}

// A SELECT over three of the four outputs of a 2-to-4 decoder has no active line for address 3.
// The round may give anything there (a data input, say): the three-valued check judges the result
// equal to the design and counts the vectors where the design has an X.
TEST(Gwhost, EquivAcceptsAnyValueWhereTheDesignHasAnX) {
  std::string in = temp("decsel.gwn"), out = temp("decsel.out.gwn");
  std::ofstream(in) << "gwn 1\nhierarchy \"top\"\nnetlist \"top\"\ninput 1 \"a0\"\ninput 2 \"a1\"\n"
                       "input 3 \"d0\"\ninput 4 \"d1\"\ninput 5 \"d2\"\n"
                       "op 10 \"dec\" kind=DECODE\n  port A in : 1.0 2.0\n  port O out 4\n"
                       "op 11 \"sel\" kind=SELECT\n  port A in : 10.0 10.1 10.2\n  port B in : 3.0 4.0 5.0\n"
                       "  port O out 1\noutput 20 \"y\" : 11.0\nend\n";
  RUN round = run("--standard " + in + " -o " + out);
  ASSERT_EQ(round.status, 0) << round.out;
  RUN e = run("equiv " + in + " " + out);
  EXPECT_EQ(e.status, 0) << e.out;
  EXPECT_NE(e.out.find("equivalent (exhaustive): all 32 input vectors; 5 inputs, 1 output; 8 vectors had an X in "
                       "netlist A"),
            std::string::npos)
      << e.out;
  // The other way round the design's X is no value at all.
  RUN back = run("equiv " + out + " " + in);
  EXPECT_EQ(back.status, 1) << back.out;
  EXPECT_NE(back.out.find("B = unknown"), std::string::npos) << back.out;
}
