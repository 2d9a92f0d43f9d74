// The host program end to end: options, errors, rounds and the equivalence command.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cfg_registry.h"
#include "opt_rtl_script.h"

namespace {

struct RUN {
  int status;
  std::string out;
};

// Runs a shell command; its standard error joins the output unless stderr_too is false.
RUN run_shell(const std::string& command, bool stderr_too = true) {
  std::string cmd = command + (stderr_too ? " 2>&1" : " 2>/dev/null");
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

// Runs the program.
RUN run(const std::string& args, bool stderr_too = true) { return run_shell(std::string(GW_TOOL) + " " + args, stderr_too); }

std::string example(const char* name) { return std::string(GW_SOURCE_DIR) + "/examples/" + name; }
std::string temp(const char* name) { return std::string(GW_BINARY_DIR) + "/gwhost_test_" + name; }

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An empty directory of its own for a test.
std::string scratch(const char* name) {
  std::string dir = temp(name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The names in a directory.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// Runs the program under a file-size limit (bytes), its output thrown away; the exit status.
int run_with_file_limit(const std::vector<std::string>& args, rlim_t limit) {
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    struct rlimit rl = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    std::vector<char*> argv{const_cast<char*>(GW_TOOL)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(GW_TOOL, argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

TEST(Gwhost, HelpDocumentsEveryOption) {
  RUN r = run("--help");
  EXPECT_EQ(r.status, 0);
  for (const char* opt : {"-o FILE", "--family", "--lut-size", "--ini", "-D KEY=VALUE", "-P NUMBER=VALUE",
                          "--pass N", "--standard", "--single-hier", "--debug-log", "--debug-level", "equiv",
                          "--convert", "--format", "--input-format", "-q", "--version", "--list-project-options",
                          "--map", "--step-table", "--step-table=all", "--bdd-cones",
                          "a netlist read from standard input, a device or a pipe may have at most 256 MiB"})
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
      // The family's cells take masks of its LUT size (a database of 3-input LUTs gave family_2
      // wrong counters, and stopped the PLM families with an internal error).
      {"--family family_2 --lut-size 3 " + example("counter.json"), "--lut-size 3 is below the LUT size 4 of family_2", 2},
      {"--family family_8 --lut-size 5 " + example("counter.json"), "--lut-size 5 is below the LUT size 6 of family_8", 2},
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

// A netlist the library cannot take is refused before the rounds, naming the file, line and node.
TEST(Gwhost, InvalidNetlistIsRefusedBeforeTheRounds) {
  std::string bad = temp("select_without_a.gwn");
  std::ofstream(bad) << "gwn 1\nnetlist \"bad\"\ninput 1 \"a\"\nop 2 kind=SELECT\n  port B in : 1.0\n  port O out 1\n"
                        "output 3 \"y\" : 2.0\nend\n";
  RUN r = run("--standard " + bad);
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find(bad + ":4: node UID 2 (SELECT): the SELECT operator needs its A port"), std::string::npos) << r.out;
}

// Gates the netlist holds but the optimisation passes do not take (a comb gate without inputs,
// comparators of unequal or missing operands, a shifter's output wider than its data, BUSMUXes of
// unequal widths) are refused
// before a round, naming the node; --convert still writes them.
TEST(Gwhost, GatesTheRoundsDoNotTakeAreRefused) {
  const char* const head = "gwn 1\nnetlist \"odd\"\ninput 1 \"a0\"\ninput 2 \"a1\"\ninput 3 \"b0\"\ninput 4 \"s\"\n";
  struct CASE {
    const char* name;
    const char* op;
    const char* problem;
  } const cases[] = {
      {"eq_widths", "op 5 \"eq\" kind=EQUAL\n  port A in : 1.0 2.0\n  port B in : 3.0\n  port O out 1\n",
       "node UID 5 (EQUAL \"eq\"): a comparator needs operands A and B of one width above 0 (A has 2 bits, B 1)"},
      {"lt_no_a", "op 5 \"lt\" kind=LESS_THAN signed\n  port B in : 3.0\n  port O out 1\n",
       "node UID 5 (LESS_THAN \"lt\"): a comparator needs operands A and B of one width above 0 (A has 0 bits, B 1)"},
      {"lt_none", "op 5 \"lt\" kind=LESS_THAN\n  port O out 1\n", "(A has 0 bits, B 0)"},
      {"or_no_inputs", "or 5 \"g\"\n", "node UID 5 (OR \"g\"): a comb gate needs an input"},
      {"shl_wide_out", "op 5 \"sh\" kind=SHL\n  port A in : 1.0\n  port DIST in : 4.0\n  port O out 2\n",
       "node UID 5 (SHL \"sh\"): a shifter's output may be no wider than its data (O has 2 bits, A 1)"},
      {"busmux_widths", "op 5 \"bm\" kind=BUSMUX\n  port A in : 1.0 2.0\n  port B in : 3.0\n  port SEL in : 4.0\n  port O out 2\n",
       "node UID 5 (BUSMUX \"bm\"): a BUSMUX needs A, B and O of one width and a one-bit SEL (A has 2 bits, B 1, O 2, SEL 1)"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = temp((std::string(c.name) + ".gwn").c_str());
    std::ofstream(file) << head << c.op << "output 6 \"y\" : 5.0\nend\n";
    RUN r = run("--standard " + file + " -o " + file + ".out.gwn");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(c.problem), std::string::npos) << r.out;
    EXPECT_EQ(run("--convert " + file + " -o " + file + ".json").status, 0);
  }
}

// Every example design: the standard rounds keep its function, and the written netlist reads back.
TEST(Gwhost, StandardRoundsKeepTheFunctionOfTheExamples) {
  for (const char* name : {"counter.json", "accumulator.json", "adder_tree.json", "decoder.json", "fsm.json",
                           "mux_bank.json", "mux_heavy.json", "shifter.json", "comb_lut_mux.gwn", "registers.gwn",
                           "operators.gwn"}) {
    std::string out = temp((std::string(name) + ".out.gwn").c_str());
    RUN r = run("--standard " + example(name) + " -o " + out);
    ASSERT_EQ(r.status, 0) << name << "\n" << r.out;
    EXPECT_NE(r.out.find("Summary"), std::string::npos);
    RUN e = run("equiv " + example(name) + " " + out);
    EXPECT_EQ(e.status, 0) << name << "\n" << e.out;
  }
}

// The test bloater (-D opt_pre_maximize=on, run by the shuffle step of family_5's script)
// de-optimises the netlist and the rest of the round still keeps its function (its De Morgan
// gates left inverted outputs, which stopped the carry pass with an internal error).
TEST(Gwhost, BloatedRoundsKeepTheFunction) {
  for (const char* name : {"counter.json", "adder_tree.json", "fsm.json", "sum_eight.json"}) {
    std::string out = temp((std::string(name) + ".bloated.gwn").c_str());
    RUN r = run("--family family_5 -D opt_pre_maximize=on " + example(name) + " -o " + out);
    ASSERT_EQ(r.status, 0) << name << "\n" << r.out;
    RUN e = run("equiv " + example(name) + " " + out);
    EXPECT_EQ(e.status, 0) << name << "\n" << e.out;
  }
}

// An option of instance names from the command line reaches the library: with 406 off on one
// register's output, that register keeps its logic while the other 44 of the bin take a clear.
TEST(Gwhost, ProjectOptionOnAnInstanceName) {
  std::string text = "gwn 1\nhierarchy \"top\"\nnetlist \"secs\"\ninput 1 \"clk\"\ninput 2 \"en\"\n";
  for (int i = 0; i < 45; ++i) {
    const std::string x = std::to_string(10 + 3 * i), a = std::to_string(11 + 3 * i), r = std::to_string(12 + 3 * i);
    const std::string name = "r" + std::to_string(i);
    text += "input " + x + " \"x" + std::to_string(i) + "\"\nand " + a + " : 2.0 " + x + ".0\ndff " + r + " \"" + name +
            "\" : d=" + a + ".0 clk=1.0\n  out 0 inst=\"top|" + name + "\"\noutput " + std::to_string(500 + i) + " \"q" +
            std::to_string(i) + "\" : " + r + ".0\n";
  }
  text += "end\n";
  const std::string in = temp("secs.gwn");
  std::ofstream(in) << text;
  struct CASE {
    const char* option;
    const char* registers_left;
  } cases[] = {{"", ""}, {"-P '406@top|r3=off'", "\"r3\""}, {"-P '406@top|r3=on'", ""}};
  for (const CASE& c : cases) {
    const std::string out = temp("secs.out.gwn");
    RUN r = run("--family 8 --standard " + std::string(c.option) + " " + in + " -o " + out);
    ASSERT_EQ(r.status, 0) << c.option << "\n" << r.out;
    std::string left;
    std::istringstream lines(read_text(out));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("dff ", 0) == 0) {
        const size_t open = line.find('"');
        left += line.substr(open, line.find('"', open + 1) - open + 1);
      }
    EXPECT_EQ(left, c.registers_left) << c.option;
    EXPECT_EQ(run("equiv " + in + " " + out).status, 0) << c.option;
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
  // Latches: a register made of two latches agrees with a register; a latch that feeds its own
  // inverse while open cannot be simulated (status 2, the latch named).
  std::string reg = temp("latch_reg.gwn"), pair = temp("latch_pair.gwn"), osc = temp("latch_osc.gwn");
  std::ofstream(reg) << "gwn 1\nnetlist \"r\"\ninput 1 \"clk\"\ninput 2 \"d\"\ndff 3 : d=2.0 clk=1.0\n"
                        "output 4 \"q\" : 3.0\nend\n";
  std::ofstream(pair) << "gwn 1\nnetlist \"p\"\ninput 1 \"clk\"\ninput 2 \"d\"\nlatch 3 : 2.0 ~1.0\n"
                         "latch 5 : 3.0 1.0\noutput 4 \"q\" : 5.0\nend\n";
  std::ofstream(osc) << "gwn 1\nnetlist \"o\"\ninput 1 \"clk\"\ninput 2 \"d\"\nlatch 3 \"ring\" : ~3.0 2.0\n"
                        "output 4 \"q\" : 3.0\nend\n";
  RUN same = run("equiv " + reg + " " + pair);
  EXPECT_EQ(same.status, 0) << same.out;
  RUN bad = run("equiv " + reg + " " + osc);
  EXPECT_EQ(bad.status, 2) << bad.out;
  EXPECT_NE(bad.out.find("the latches do not settle: UID 3"), std::string::npos) << bad.out;
}

// Numbers are range-checked as a whole: nothing wraps, nothing is read in octal or hexadecimal,
// and the error names the option and its range. Help wins wherever it stands.
TEST(Gwhost, OptionValuesAreCheckedAndNamed) {
  const std::string nl = example("registers.gwn");
  struct CASE {
    std::string args, expect;
  } cases[] = {
      {"--lut-size 4294967300", "--lut-size must lie between 2 and 6, not '4294967300'"},
      {"--lut-size=1", "--lut-size must lie between 2 and 6"},
      {"--pass 4294967296", "--pass must lie between 0 and 4, not '4294967296'"},
      {"--pass 99", "--pass must lie between 0 and 4"},
      {"--pass -1", "--pass must lie between 0 and 4, not '-1'"},
      {"--pass=0x1", "--pass must lie between 0 and 4, not '0x1'"},
      {"--pass 1.5", "--pass must lie between 0 and 4"},
      {"--debug-level 1099511627776", "--debug-level must lie between 0 and 9"},
      {"--debug-level", "option --debug-level needs a value"},
      {"--convert --pass 0 -o x.gwn", "--convert runs no round"},
      {"--format vhdl -o x.gwn", "unknown output format 'vhdl' for --format (valid: gwn, json, blif)"},
      {"--input-format vhdl", "unknown input format 'vhdl' for --input-format (valid: gwn, json, blif)"},
      {"-P 496=5", "-P 496=5: project option SYNTHESIS_EFFORT (496) takes 33 (normal) or 86 (fast), not '5'"},
      {"-P 496=fast", "takes 33 (normal) or 86 (fast)"},
      {"-P 307=maybe", "project option 307 takes on or off, not 'maybe'"},
      {"-P 494=4294967296", "project option 494 takes an integer"},
      {"-P 1=2", "unknown project option 1 (known: 307, 329, 330, 332, 335, 343, 400, 403, 404, 406, 407, 489, 490, 494, 496)"},
      {"-P 496", "expected NUMBER=VALUE"},
      {"-P 406=off", "project option 406 is set on an instance name: NUMBER@INSTANCE=VALUE"},
      {"-P 496@top=33", "project option SYNTHESIS_EFFORT (496) is not set on instance names"},
      {"-P 406@=off", "project option 406: empty instance name"},
      {"-P '406@top|r=maybe'", "project option 406 takes on or off, not 'maybe'"},
      {"-P 406@top", "expected NUMBER=VALUE or NUMBER@INSTANCE=VALUE"},
      {"equiv " + nl, "equiv takes two netlists"},
      {nl, "more than one netlist given"},
  };
  for (const CASE& c : cases) {
    RUN r = run(nl + " " + c.args);
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_EQ(r.out.find("Summary"), std::string::npos) << c.args << "\n" << r.out;
  }
  for (const char* args : {"--pass 99 --help", "-h --frobnicate", "equiv --help"}) {
    RUN r = run(nl + " " + args);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.out;
    EXPECT_NE(r.out.find("usage: gwhost"), std::string::npos) << args;
  }
  RUN v = run("--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, std::string("gwhost ") + GW_VERSION + "\n");
  RUN p = run("--list-project-options");
  EXPECT_EQ(p.status, 0);
  EXPECT_NE(p.out.find("SYNTHESIS_EFFORT"), std::string::npos) << p.out;
}

// Script files named by the ini keys are checked before the round: a file that is missing, a
// directory or over the row limit is refused with its name (and the line past the limit); a
// file the engine reads runs, and step names that nobody knows are warned about by name.
TEST(Gwhost, ScriptFilesAreCheckedBeforeTheRound) {
  const std::string dir = scratch("scripts");
  const std::string nl = example("counter.json");
  auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
    return dir + "/" + name;
  };
  std::string rows_399, rows_400;
  for (int i = 0; i < 399; ++i) rows_399 += "sweep\n";
  rows_400 = "# a comment is no row\n\n" + rows_399 + "sweep\n";
  const std::string ok = write("ok.scr", rows_399);
  const std::string too_long = write("long.scr", rows_400);
  const std::string unknown = write("unknown.scr", "sweep\nfrobnicate_gates 2\nsweep\nfrobnicate_gates 3\n");
  const std::string garbage = write("garbage.scr", std::string("\x7f\x01\x02junk \xff\xfe\n\x1b[2Jzz\n", 16));
  std::filesystem::create_directory(dir + "/sub");
  struct CASE {
    std::string settings;
    int status;
    std::string expect;
  } cases[] = {
      {"-D rtl_script_standard=" + dir + "/missing.scr", 2,
       "script file " + dir + "/missing.scr (ini key rtl_script_standard): No such file or directory"},
      {"-D rtl_script_final_pass=" + dir + "/sub", 2, "(ini key rtl_script_final_pass): is a directory"},
      {"-D rtl_script_revisit_pass=" + too_long, 2,
       too_long + ":402: more than 399 rows, the most a script file may hold (ini key rtl_script_revisit_pass)"},
      {"-D rtl_script_standard=" + ok + " -D rtl_script_modified=" + dir + "/sub", 2,
       "modified script " + dir + "/sub (ini key rtl_script_modified): is a directory"},
      {"-D rtl_script_standard=" + ok + " -D rtl_script_modified=" + dir + "/none/m.scr", 2,
       "(ini key rtl_script_modified): cannot create a file in " + dir + "/none"},
      {"-D rtl_script_standard=" + ok, 0, "Summary"},
      {"-D rtl_script_standard=" + ok + " -D rtl_script_modified=" + dir + "/m.scr", 0, "Summary"},
      {"-D rtl_script_standard=" + unknown, 0,
       "Warning (0): Script step frobnicate_gates is not a step or a multi-level synthesis function"},
      {"-D rtl_script_standard=" + garbage, 0, "Script step \\x7f\\x01\\x02junk is not a step"},
  };
  for (const CASE& c : cases) {
    RUN r = run(nl + " " + c.settings);
    EXPECT_EQ(r.status, c.status) << c.settings << "\n" << r.out;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.settings << "\n" << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "control characters reach the terminal";
  }
  // One warning per unknown name, however often it runs; the canned scripts give none.
  RUN r = run(nl + " -D rtl_script_standard=" + unknown);
  EXPECT_EQ(r.out.find("frobnicate_gates"), r.out.rfind("frobnicate_gates")) << r.out;
  EXPECT_EQ(run(nl).out.find("Script step"), std::string::npos);
}

// Input a hostile user might give: each is an exit-2 error naming the file (and line) and the
// problem, or a warning where the run can go on; endless inputs end in a message, and nothing is
// left beside the output. Rows run in a shell where "GWHOST" is the program and "DIR" the
// folder of the fixtures.
TEST(Gwhost, HostileInputGivesClearMessages) {
  const std::string dir = scratch("hostile");
  const std::string out = scratch("hostile_out");
  const std::string nl = example("counter.json");
  auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
    return dir + "/" + name;
  };
  const std::string head = "gwn 1\nnetlist \"h\"\ninput 1 \"a\"\ninput 2 \"b\"\n";
  write("ok.scr", "sweep\n");
  write("long_row.scr", "sweep\n# " + std::string(100, 'c') + "\nsweep " + std::string(80, 'x') + "\n");
  write("long_comment.scr", "# " + std::string(77, 'c') + "frobnicate_tail\nsweep\n");
  write("big.scr", "sweep\n" + std::string(RTL_SCRIPT_MAX_FILE_BYTES, '\n'));
  write("bom.scr", "\xEF\xBB\xBFsweep\n");
  write("bom.ini", "\xEF\xBB\xBFrtl_allow_dumps=on\n");
  write("keys.ini", "# checked as -D settings are\nno_such_switch=1\nrtl_allow_dumps=maybe\nrtl_allow_dumps=on\n");
  write("bom.gwn", "\xEF\xBB\xBF" + head + "output 3 \"y\" : 1.0\nend\n");
  write("addsub.gwn", head + "op 3 \"as\" kind=ADDSUB\n  port A in : 1.0\n  port B in : 2.0\n  port O out 1\n"
                             "output 4 \"y\" : 3.0\nend\n");
  write("kind12.gwn", head + "op 3 kind=12\n  port A in : 1.0\n  port O out 1\noutput 4 \"y\" : 3.0\nend\n");
  write("no_outputs.gwn", head + "output 3 \"y\" : 1.0\nand 4 : 3.0 2.0\noutput 5 \"z\" : 4.0\nend\n");
  // Yosys JSON: one module "m" around the given ports, cells and netnames, and more modules.
  auto json = [](const std::string& ports, const std::string& cells = "", const std::string& netnames = "",
                 const std::string& more = "") {
    return "{\"modules\": {\"m\": {\"attributes\": {\"top\": 1},\n\"ports\": {" + ports + "},\n\"cells\": {" + cells +
           "},\n\"netnames\": {" + netnames + "}}" + more + "}}\n";
  };
  const std::string port_a = "\"a\": {\"direction\": \"input\", \"bits\": [2]}";
  const std::string port_y = "\"y\": {\"direction\": \"output\", \"bits\": [2]}";
  write("fraction_bit.json", json(port_a + ", \"y\": {\"direction\": \"output\", \"bits\": [1.5]}"));
  write("modules_array.json", "{\"modules\": []}\n");
  write("sideways.json", json(port_a + ", \"s\": {\"direction\": \"sideways\", \"bits\": [3]}"));
  write("two_tops.json", json(port_a + ", " + port_y, "", "", ",\n\"n\": {\"attributes\": {\"top\": 1}, \"ports\": {" + port_a + "}}"));
  write("twice_port.json", json(port_a + ",\n" + port_y + ",\n\"y\": {\"direction\": \"output\", \"bits\": [2]}"));
  write("twice_netname.json", json(port_a + ", " + port_y, "", "\"w\": {\"bits\": [2]},\n\"w\": {\"bits\": [2]}"));
  write("big_bit.json", json(port_a + ", \"y\": {\"direction\": \"output\", \"bits\": [4294967296]}"));
  write("no_end.blif", ".model cut\n.inputs a b\n.outputs y\n.names a b y\n11 1\n");
  write("gate_ff.blif", ".model ff\n.inputs clk d\n.outputs q\n.subckt $_DFF_P_ C=clk D=d Q=q\n.end\n");
  write("latin1.gwn", "gwn 1\nnetlist \"h\"\ninput 1 \"caf\xE9\"\ninput 2 \"\xC3\xBC" "ber\"\noutput 3 \"\xFFy\" : ~1.0\n"
                      "output 4 \"z\" : 2.0\nend\n");
  std::filesystem::copy_file(example("registers.gwn"), dir + "/-r.gwn");
  std::filesystem::create_symlink(dir + "/none/m.scr", dir + "/dangling.scr");
  const std::string modified = "GWHOST " + nl + " -D rtl_script_standard=DIR/ok.scr -D rtl_script_modified=";
  struct CASE {
    const char* what;
    std::string command;
    int status;
    std::string expect, absent;  // absent: "" when nothing is checked
  } const cases[] = {
      {"modified: dangling link", modified + "DIR/dangling.scr", 2,
       "modified script DIR/dangling.scr (ini key rtl_script_modified): is a link to nothing", ""},
      {"modified: name too long", modified + "DIR/" + std::string(300, 'm'), 2, "cannot create the file: File name too long", ""},
      {"modified: unwritable place", modified + "/proc/gw_modified.scr", 2, "cannot create the file", ""},
      {"modified: endless device", modified + "/dev/zero", 2, "/dev/zero (ini key rtl_script_modified): is not a regular file", ""},
      {"modified: full device", modified + "/dev/full", 2, "/dev/full (ini key rtl_script_modified): is not a regular file", ""},
      {"ADDSUB without its port", "GWHOST DIR/addsub.gwn", 2,
       "DIR/addsub.gwn: node UID 3 (ADDSUB \"as\"): an ADDSUB operator needs its ADDSUB port", ""},
      {"script row too wide", "GWHOST " + nl + " -D rtl_script_standard=DIR/long_row.scr", 2,
       "DIR/long_row.scr:3: the row is longer than 79 characters, the most a script row may hold (ini key "
       "rtl_script_standard)", "Summary"},
      {"long comment", "GWHOST " + nl + " -D rtl_script_standard=DIR/long_comment.scr", 0, "Summary", "frobnicate_tail"},
      {"script file too big", "GWHOST " + nl + " -D rtl_script_final_pass=DIR/big.scr", 2,
       ": the file is longer than 1048576 bytes (1 MiB), the most a script file may hold (ini key rtl_script_final_pass)",
       ""},
      {"script file endless", "GWHOST " + nl + " -D rtl_script_standard=/dev/zero", 2,
       "script file /dev/zero (ini key rtl_script_standard): is not a regular file", ""},
      {"netlist endless", "GWHOST /dev/zero", 2, "/dev/zero: longer than 268435456 bytes (256 MiB)", ""},
      {"netlist random", "GWHOST --input-format json /dev/urandom", 2, "/dev/urandom: longer than 268435456 bytes", ""},
      {"netlist endless stdin", "GWHOST - < /dev/zero", 2, "<stdin>: longer than 268435456 bytes", ""},
      {"ini endless", "GWHOST " + nl + " --ini /dev/zero", 2, "/dev/zero: longer than 1048576 bytes (1 MiB)", ""},
      {"ini folder", "GWHOST " + nl + " --ini DIR", 2, "DIR: is a directory, not an ini file", ""},
      {"ini missing", "GWHOST " + nl + " --ini DIR/none.ini", 2, "DIR/none.ini: cannot open ini file: No such file", ""},
      {"netlist folder", "GWHOST --input-format json DIR", 2, "gwhost: DIR: is a directory, not a netlist file", ""},
      {"ini keys", "GWHOST " + nl + " --no-summary --ini DIR/keys.ini", 0,
       "gwhost: warning: DIR/keys.ini:2: no_such_switch=1: unknown ini switch no_such_switch", ""},
      {"ini values", "GWHOST " + nl + " --no-summary --ini DIR/keys.ini", 0,
       "gwhost: warning: DIR/keys.ini:3: rtl_allow_dumps=maybe: ini switch rtl_allow_dumps takes on/off", "keys.ini:4"},
      {"byte-order mark: ini", "GWHOST " + nl + " --ini DIR/bom.ini", 2,
       "DIR/bom.ini:1: the file starts with a UTF-8 byte-order mark; save it without one", "\xEF"},
      {"byte-order mark: script", "GWHOST " + nl + " -D rtl_script_standard=DIR/bom.scr", 2,
       "DIR/bom.scr:1: the file starts with a UTF-8 byte-order mark", "\xEF"},
      {"byte-order mark: netlist", "GWHOST DIR/bom.gwn", 2, "DIR/bom.gwn:1: the file starts with a UTF-8 byte-order mark",
       "\xEF"},
      {"unknown operator kind", "GWHOST --convert DIR/kind12.gwn -o " + out + "/k.json", 2,
       "DIR/kind12.gwn:5: unknown operator kind '12' (known: ADD, MULT,", ""},
      {"bit not a whole number", "GWHOST DIR/fraction_bit.json", 2,
       "DIR/fraction_bit.json:2: invalid bit: the number 1.5 (expected a net number", ""},
      {"modules not an object", "GWHOST DIR/modules_array.json", 2,
       "DIR/modules_array.json:1: \"modules\" must be an object, not an array", ""},
      {"port of no direction", "GWHOST DIR/sideways.json", 2,
       "DIR/sideways.json:2: port 's' has the direction 'sideways' (expected input or output)", ""},
      {"two modules marked top", "GWHOST DIR/two_tops.json", 2,
       "DIR/two_tops.json:5: modules 'm' and 'n' are both marked top; name the top module (--top)", ""},
      {"two modules marked top, one named", "GWHOST --no-summary --top n DIR/two_tops.json", 0, "", "gwhost:"},
      {"a name twice in an object", "GWHOST DIR/twice_port.json", 2,
       "DIR/twice_port.json:4: the name \"y\" is given twice in one object (first on line 3)", ""},
      {"a name twice among the netnames", "GWHOST DIR/twice_netname.json", 2,
       "DIR/twice_netname.json:5: the name \"w\" is given twice in one object (first on line 4)", ""},
      {"bit number past 32 bits", "GWHOST DIR/big_bit.json", 2,
       "DIR/big_bit.json:2: bit number 4294967296 is past 4294967295 (2^32 - 1)", ""},
      {"BLIF cut short", "GWHOST DIR/no_end.blif", 2, "DIR/no_end.blif:1: model 'cut' has no .end: the file may be cut short", ""},
      {"BLIF of Yosys's gate-level registers", "GWHOST DIR/gate_ff.blif", 2,
       "DIR/gate_ff.blif:4: .subckt of Yosys's own cell $_DFF_P_, which BLIF cannot describe: write the design with Yosys "
       "write_json and read the .json file", ""},
      // Name bytes that are not UTF-8 are written as the Latin-1 characters of their values; UTF-8
      // stays as it is.
      {"names that are not UTF-8", "GWHOST --convert DIR/latin1.gwn -o DIR/latin1.json && python3 -c 'import json, sys; "
       "print(sorted(json.load(open(sys.argv[1], encoding=\"utf-8\"))[\"modules\"][\"h\"][\"ports\"]))' DIR/latin1.json",
       0, "['caf\u00e9', 'z', '\u00fc" "ber', '\u00ffy']", ""},
      {"source without outputs", "GWHOST DIR/no_outputs.gwn", 2, "DIR/no_outputs.gwn:6: node 3 has no outputs", "(it has"},
      {"empty option value", "GWHOST --lut-size= " + nl, 2, "option --lut-size needs a value: '--lut-size=' gives none", ""},
      {"empty value of a text option", "GWHOST --ini= " + nl, 2, "option --ini needs a value", ""},
      {"-- ends the options", "cd DIR && GWHOST --no-summary -- -r.gwn", 0, "", "gwhost:"},
      {"-- then two netlists", "cd DIR && GWHOST -- -r.gwn -r.gwn", 2, "more than one netlist given", ""},
      {"equiv after --", "cd DIR && GWHOST equiv -- -r.gwn -r.gwn", 0, "A: -r.gwn\nB: -r.gwn\nequal on", ""},
      {"debug log cannot open", "GWHOST " + nl + " --debug-log DIR/none/log.txt", 2,
       "cannot open debug log DIR/none/log.txt: No such file or directory", "Summary"},
      {"debug log write fails", "GWHOST " + nl + " --debug-log /dev/full", 2,
       "gwhost: warning: debug log /dev/full: write failed: No space left on device; the log is incomplete", ""},
      {"step table of changes", "GWHOST " + nl + " --step-table", 0, "steps changed nothing (--step-table=all lists them)",
       " stats  "},
      {"step table of every step", "GWHOST " + nl + " --step-table=all", 0, " stats  ", "changed nothing"},
      {"step table value", "GWHOST " + nl + " --step-table=some", 2, "--step-table takes no value or 'all', not 'some'", ""},
      // Killed while it reads its input, after the output was checked: nothing beside the output.
      {"killed run", "sleep 5 | GWHOST - -o " + out + "/killed.gwn & p=$!; sleep 1; kill -TERM $p; wait $p; echo status=$?",
       0, "status=143", ""},
  };
  auto expand = [&](std::string text) {
    for (size_t at; (at = text.find("GWHOST")) != std::string::npos;) text.replace(at, 6, GW_TOOL);
    for (size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, dir);
    return text;
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    RUN r = run_shell(expand(c.command));
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(expand(c.expect)), std::string::npos) << r.out;
    if (!c.absent.empty()) {
      EXPECT_EQ(r.out.find(c.absent), std::string::npos) << r.out;
    }
    EXPECT_TRUE(listing(out).empty()) << "a file was left beside the output";
  }
}

// The output is checked before the round, and a write that fails part-way leaves the old file
// (or none) and no temporary file.
TEST(Gwhost, OutputIsCheckedFirstAndReplacedWhole) {
  const std::string dir = scratch("output");
  const std::string nl = example("counter.json");
  struct CASE {
    std::string out, expect;
  } refused[] = {
      {dir, dir + ": is a directory, not an output file"},
      {dir + "/none/x.gwn", dir + "/none/x.gwn: cannot create the output in " + dir + "/none"},
      {dir + "/x.txt", dir + "/x.txt: cannot write the format of extension '.txt' (writable: gwn, json, blif"},
      {dir + "/x.V", "cannot write the format of extension '.V'"},
      {dir + "/x", "cannot write a file without an extension"},
      {"/dev/full", "/dev/full: write failed"},
  };
  for (const CASE& c : refused) {
    RUN r = run(nl + " -o " + c.out);
    EXPECT_EQ(r.status, 2) << c.out << "\n" << r.out;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.out << "\n" << r.out;
  }
  EXPECT_TRUE(listing(dir).empty());

  const std::string target = dir + "/out.gwn";
  EXPECT_EQ(run_with_file_limit({nl, "-o", target}, 512), 2);
  EXPECT_TRUE(listing(dir).empty()) << "a cut-off write left a file";
  std::ofstream(target) << "old\n";
  EXPECT_EQ(run_with_file_limit({nl, "-o", target}, 512), 2);
  EXPECT_EQ(read_text(target), "old\n");
  EXPECT_EQ(listing(dir).size(), 1u);
  EXPECT_EQ(run_with_file_limit({nl, "-o", target}, 1 << 20), 0);
  EXPECT_EQ(run("equiv " + nl + " " + target).status, 0);
  EXPECT_EQ(listing(dir).size(), 1u);
}

// No round option runs the standard rounds; --convert runs none; formats come from the
// extension in any case, from --format / --input-format, and "-" is a standard stream.
TEST(Gwhost, RoundsFormatsAndStandardStreams) {
  const std::string dir = scratch("formats");
  const std::string nl = example("counter.json");
  auto out = [&](const char* name) { return dir + "/" + name; };
  ASSERT_EQ(run(nl + " -o " + out("std.gwn") + " --standard").status, 0);
  ASSERT_EQ(run(nl + " -o " + out("default.gwn")).status, 0);
  ASSERT_EQ(run(nl + " -o " + out("pass.gwn") + " --pass=0 --pass 1 --pass 2").status, 0);
  ASSERT_EQ(run(nl + " -o " + out("convert.gwn") + " --convert").status, 0);
  EXPECT_EQ(read_text(out("default.gwn")), read_text(out("std.gwn")));
  EXPECT_EQ(read_text(out("pass.gwn")), read_text(out("std.gwn")));
  EXPECT_NE(read_text(out("convert.gwn")), read_text(out("std.gwn"))) << "the rounds change this design";
  RUN c = run(out("convert.gwn") + " --convert -o " + out("again.gwn"));
  EXPECT_EQ(read_text(out("again.gwn")), read_text(out("convert.gwn"))) << c.out;

  // The same netlist by every route to BLIF.
  ASSERT_EQ(run(out("convert.gwn") + " --convert -o " + out("a.blif")).status, 0);
  const std::string blif = read_text(out("a.blif"));
  ASSERT_NE(blif.find(".model"), std::string::npos) << blif;
  ASSERT_EQ(run(out("convert.gwn") + " --convert -o " + out("B.BLIF")).status, 0);
  EXPECT_EQ(read_text(out("B.BLIF")), blif);
  ASSERT_EQ(run(out("convert.gwn") + " --convert --format blif -o " + out("c.net")).status, 0);
  EXPECT_EQ(read_text(out("c.net")), blif);
  RUN piped = run(out("convert.gwn") + " --convert --format=blif -o -", false);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, blif);
  RUN from_stdin = run("- --convert --format blif -o - < " + out("convert.gwn"), false);
  EXPECT_EQ(from_stdin.out, blif);

  // Reading: JSON by an upper-case extension, from standard input by --input-format.
  std::filesystem::copy_file(nl, out("COUNTER.JSON"));
  ASSERT_EQ(run(out("COUNTER.JSON") + " -o " + out("upper.gwn")).status, 0);
  EXPECT_EQ(read_text(out("upper.gwn")), read_text(out("std.gwn")));
  RUN json_in = run("- --input-format json -q -o - < " + nl, false);
  EXPECT_EQ(json_in.status, 0);
  EXPECT_EQ(json_in.out, read_text(out("std.gwn")));
  // With the netlist on standard output the report goes to standard error; -q drops the summary.
  RUN report = run(nl + " -o " + out("q.gwn") + " -q");
  EXPECT_EQ(report.out.find("Summary"), std::string::npos) << report.out;
}

// -D settings are checked against the registry of ini switches: an unknown key or a value its
// reader would not take is warned about by name, and the run goes on.
TEST(Gwhost, IniSettingsAreCheckedAgainstTheRegistry) {
  const std::string nl = example("registers.gwn");
  struct CASE {
    std::string setting, warning;  // "" when no warning is due
  } cases[] = {
      {"rtl_allow_dumps=on", ""},
      {"RTL_ALLOW_DUMPS=1", ""},
      {"rtl_post_dump_script_step_range_lo=0x10", ""},
      {"rtl_pre_dump_script_step_sweep=off", ""},
      {"opt_create_buses_early_rtl=on", ""},
      {"rtl_script_modified=x.scr", ""},
      {"no_such_switch=1", "-D no_such_switch=1: unknown ini switch no_such_switch: nothing reads it"},
      {"rtl_script_standrd=a.scr", "unknown ini switch rtl_script_standrd"},
      {"rtl_allow_dumps=maybe", "ini switch rtl_allow_dumps takes on/off (or an integer), not 'maybe'"},
      {"rtl_post_dump_script_step_range_lo=4294967296", "rtl_post_dump_script_step_range_lo takes an integer"},
      {"rtl_pre_dump_script_step_sweep=sometimes", "rtl_pre_dump_script_step_sweep takes on/off"},
  };
  for (const CASE& c : cases) {
    RUN r = run(nl + " --no-summary -D " + c.setting);
    EXPECT_EQ(r.status, 0) << c.setting << "\n" << r.out;
    if (c.warning.empty()) {
      EXPECT_EQ(r.out.find("gwhost: warning"), std::string::npos) << c.setting << "\n" << r.out;
    } else {
      EXPECT_NE(r.out.find("gwhost: warning: -D " + c.setting + ": "), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(c.warning), std::string::npos) << c.setting << "\n" << r.out;
    }
  }
}

// The registry holds every key the sources read by a literal name and every script-file key,
// each with a line saying what it does.
TEST(Gwhost, RegistryHoldsEveryKeyTheSourcesRead) {
  std::set<std::string> registered;
  for (const CFG_KEY_INFO& k : cfg_key_registry()) {
    registered.insert(k.m_name);
    EXPECT_NE(*k.m_what, '\0') << k.m_name << " has no line saying what it does";
  }
  for (int kind = 0; kind < RTL_SCRIPT_KIND_COUNT; ++kind)
    EXPECT_TRUE(registered.count(rtl_script_ini_key(kind))) << rtl_script_ini_key(kind);
  // Keys read by a literal name: a reader's name, then ("key".
  auto literal_keys = [](const std::string& text) {
    std::vector<std::string> keys;
    for (const char* reader : {"cfg_is_on(\"", "cfg_get_int_value(\"", "cfg_get_value(\"", "cfg_has_value(\"",
                               " on(\"", "!on(\"", "(on(\"", "on_default(\""}) {
      for (size_t at = text.find(reader); at != std::string::npos; at = text.find(reader, at + 1)) {
        size_t start = at + std::strlen(reader), end = text.find('"', start);
        if (end != std::string::npos) keys.push_back(text.substr(start, end - start));
      }
    }
    return keys;
  };
  for (const char* dir : {"/synth/opt", "/host"}) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(std::string(GW_SOURCE_DIR) + dir)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("cfg_", 0) == 0) continue;
      const std::string text = read_text(e.path().string());
      for (std::string key : literal_keys(text)) {
        for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(registered.count(key)) << key << " (read in " << name << ")";
      }
    }
  }
  RUN list = run("--list-ini");
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("rtl_script_standard"), std::string::npos);
  RUN families = run("--list-families");
  EXPECT_EQ(families.status, 0);
  EXPECT_NE(families.out.find("carry"), std::string::npos);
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

namespace {

// The rows of the summary's step table: round, pass, step, name, gates before and after.
struct STEP_LINE {
  unsigned round = 0, index = 0, before = 0, after = 0;
  std::string pass, name;
};
std::vector<STEP_LINE> step_lines(const std::string& out) {
  std::vector<STEP_LINE> rows;
  size_t at = out.find("script steps:");
  if (at == std::string::npos) return rows;
  std::istringstream in(out.substr(at));
  std::string line;
  std::getline(in, line);
  std::getline(in, line);  // the column heads
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    STEP_LINE r;
    double seconds = 0;
    if (!(fields >> r.round >> r.pass >> r.index >> r.name >> r.before >> r.after >> seconds)) break;
    rows.push_back(r);
  }
  return rows;
}

// The before and after columns of one line of the node table.
std::pair<unsigned, unsigned> table_line(const std::string& out, const std::string& label) {
  size_t at = out.find("  " + label + " ");
  if (at == std::string::npos) return {~0u, ~0u};
  std::istringstream in(out.substr(at + 2 + label.size()));
  unsigned before = ~0u, after = ~0u;
  in >> before >> after;
  return {before, after};
}

// A value in the summary after a label, e.g. "LUTs " or "depth "; -1 when absent.
long summary_value(const std::string& out, const std::string& label) {
  size_t at = out.find("\n  " + label);
  return at == std::string::npos ? -1 : std::strtol(out.c_str() + at + 3 + label.size(), nullptr, 10);
}

// Two registers read by the outputs and one nobody reads.
const char* k_dead_register_netlist =
    "gwn 1\nnetlist \"regs\"\ninput 1 \"clk\"\ninput 2 \"a\"\ninput 3 \"b\"\nand 4 : 2.0 3.0\n"
    "dff 5 \"q_keep\" : d=4.0 clk=1.0\ndff 6 \"q_twin\" : d=4.0 clk=1.0\ndff 7 \"q_dead\" : d=4.0 clk=1.0\n"
    "xor 8 : 5.0 6.0\noutput 9 \"y\" : 8.0\noutput 10 \"z\" : 5.0\nend\n";

}  // namespace

// --step-table=all gives a line per step of the script in order, and the gate counts chain from
// the node table's "before" through every step to its "after"; --step-table gives the same lines
// less those of steps that changed nothing (among them none whose gate count moved), and counts
// those; without it there is no table.
TEST(Gwhost, StepTableFollowsTheScript) {
  const std::string dir = scratch("steps");
  const std::string script = dir + "/s.scr";
  std::ofstream(script) << "sweep_after_each_step on\nrecognize_compsels\nheavy_sweep_pass\nstats STD always\n";
  struct CASE {
    std::string args;
    std::vector<std::string> names;  // of round 1; empty: the canned script
    unsigned rounds;
  } cases[] = {
      {"--pass 0 -D rtl_script_standard=" + script,
       {"sweep_after_each_step", "recognize_compsels", "heavy_sweep_pass", "stats"}, 1},
      {"--standard", {}, 3},
  };
  for (const CASE& c : cases) {
    RUN r = run(example("async_counter.json") + " --step-table=all " + c.args);
    ASSERT_EQ(r.status, 0) << c.args << "\n" << r.out;
    std::vector<STEP_LINE> rows = step_lines(r.out);
    ASSERT_FALSE(rows.empty()) << r.out;
    auto gates = table_line(r.out, "gates (total - pins)");
    EXPECT_EQ(rows.front().before, gates.first) << r.out;
    EXPECT_EQ(rows.back().after, gates.second) << r.out;
    EXPECT_EQ(rows.back().round, c.rounds) << r.out;
    EXPECT_LT(gates.second, gates.first) << "the steps remove gates of this design";
    for (size_t i = 1; i < rows.size(); ++i) {
      if (rows[i].round != rows[i - 1].round) continue;
      EXPECT_EQ(rows[i].index, rows[i - 1].index + 1) << rows[i].name;
      EXPECT_EQ(rows[i].before, rows[i - 1].after) << rows[i].name;
    }
    if (!c.names.empty()) {
      ASSERT_EQ(rows.size(), c.names.size()) << r.out;
      for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].name, c.names[i]);
      EXPECT_EQ(rows[0].pass, "0");
    }
    RUN changed = run(example("async_counter.json") + " --step-table " + c.args);
    ASSERT_EQ(changed.status, 0) << changed.out;
    std::vector<STEP_LINE> kept = step_lines(changed.out);
    size_t next = 0;
    for (const STEP_LINE& all : rows) {
      const bool listed = next < kept.size() && kept[next].round == all.round && kept[next].index == all.index;
      EXPECT_TRUE(listed || all.before == all.after) << all.name << " changed the gate count but is not listed";
      if (listed) {
        EXPECT_EQ(kept[next++].name, all.name);
      }
    }
    EXPECT_EQ(next, kept.size()) << changed.out;
    EXPECT_LT(kept.size(), rows.size()) << "some steps of this design change nothing";
    EXPECT_NE(changed.out.find("  " + std::to_string(rows.size() - kept.size()) + " of " + std::to_string(rows.size()) +
                               " steps changed nothing (--step-table=all lists them)\n"),
              std::string::npos)
        << changed.out;
  }
  EXPECT_EQ(run(example("decoder.json")).out.find("script steps"), std::string::npos);
}

// Registers the rounds delete are named in the debug log (the dead one, and the twin the register
// masher merges into its first copy), the others are not.
TEST(Gwhost, RemovedRegistersAreNamedInTheLog) {
  const std::string dir = scratch("registers");
  std::ofstream(dir + "/regs.gwn") << k_dead_register_netlist;
  RUN r = run(dir + "/regs.gwn --debug-log " + dir + "/log.txt -o " + dir + "/out.gwn");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(table_line(r.out, "dff"), std::make_pair(3u, 1u)) << r.out;
  const std::string log = read_text(dir + "/log.txt");
  EXPECT_NE(log.find("gwhost: register q_dead removed in round 1"), std::string::npos) << log;
  EXPECT_NE(log.find("gwhost: register q_twin removed in round 1"), std::string::npos) << log;
  EXPECT_EQ(log.find("register q_keep"), std::string::npos) << log;
  EXPECT_EQ(run("equiv " + dir + "/regs.gwn " + dir + "/out.gwn").status, 0);
}

// --map maps the result (or with --convert the netlist as read) to LUTs: the summary gives the
// LUTs and the depth, and the written netlist keeps the function of the input.
TEST(Gwhost, MapWritesAnEquivalentLutNetlist) {
  const std::string dir = scratch("map");
  std::ofstream(dir + "/regs.gwn") << k_dead_register_netlist;
  struct CASE {
    std::string input, args;
  } cases[] = {
      {example("comb_lut_mux.gwn"), "--standard"},
      {example("comb_lut_mux.gwn"), "--convert"},
      {example("counter.json"), "--standard --lut-size 4"},
      {example("decoder.json"), "--convert --lut-size 3"},
      {dir + "/regs.gwn", "--standard"},
  };
  int n = 0;
  for (const CASE& c : cases) {
    const std::string out = dir + "/out" + std::to_string(n++) + ".gwn";
    RUN r = run(c.input + " --map " + c.args + " -o " + out);
    ASSERT_EQ(r.status, 0) << c.args << "\n" << r.out;
    long luts = summary_value(r.out, "LUTs "), depth = summary_value(r.out, "depth ");
    EXPECT_GT(luts, 0) << c.input << " " << c.args << "\n" << r.out;
    EXPECT_GT(depth, 0) << r.out;
    EXPECT_EQ(table_line(r.out, "lut").second, static_cast<unsigned>(luts)) << r.out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("  comb:", 0) != 0 && line.rfind("  mux21", 0) != 0) continue;
      std::istringstream fields(line);
      std::string kind;
      unsigned before = 0, after = 1;
      fields >> kind >> before >> after;
      EXPECT_EQ(after, 0u) << kind << " left by the mapping\n" << r.out;
    }
    RUN e = run("equiv " + c.input + " " + out);
    EXPECT_EQ(e.status, 0) << c.input << " " << c.args << "\n" << e.out;
  }
  // Without --map the summary has no LUT lines.
  EXPECT_EQ(summary_value(run(example("comb_lut_mux.gwn")).out, "LUTs "), -1);
}

// --bdd-cones runs the BDD cone export on the mapped netlist: the written netlist keeps the
// function and the summary gives the LUTs and centi-BLE around it. It needs --map.
TEST(Gwhost, BddConesKeepTheFunction) {
  const std::string dir = scratch("bdd_cones");
  for (const char* input : {"comb_lut_mux.gwn", "decoder.json"}) {
    const std::string out = dir + "/out.gwn";
    RUN r = run(example(input) + " --convert --map --bdd-cones -D ftm_carve=on -D ftm_subnet=on -o " + out);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("  BDD cones: LUTs "), std::string::npos) << r.out;
    EXPECT_EQ(run("equiv " + example(input) + " " + out).status, 0) << input;
  }
  RUN bad = run(example("comb_lut_mux.gwn") + " --bdd-cones");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.out.find("--bdd-cones needs --map"), std::string::npos) << bad.out;
}

// The progress line (round and step) goes to standard error only when that is a terminal.
TEST(Gwhost, ProgressOnlyOnATerminal) {
  const std::string nl = example("counter.json");
  RUN piped = run(nl + " --no-summary");
  EXPECT_EQ(piped.status, 0) << piped.out;
  EXPECT_EQ(piped.out.find("gwhost: round"), std::string::npos) << piped.out;
  // On a terminal (a pseudo-terminal of the script tool, where installed) it shows, and -q drops it.
  if (run_shell("command -v script").status != 0) GTEST_SKIP() << "no script tool for a terminal";
  auto on_tty = [](const std::string& args) {
    return run_shell("script -qec '" + std::string(GW_TOOL) + " " + args + "' /dev/null");
  };
  RUN tty = on_tty(nl + " --no-summary");
  EXPECT_EQ(tty.status, 0) << tty.out;
  EXPECT_NE(tty.out.find("gwhost: round 1 of 3 (pass 0), step 1 "), std::string::npos) << tty.out;
  EXPECT_EQ(on_tty(nl + " -q").out.find("gwhost: round"), std::string::npos);
}

// `cmake --install` of this build: the host program, the two libraries under versioned names,
// every header, the docs and the package file. The installed program runs a round from where it
// is, and a project of its own finds the package, builds on the installed headers and libraries
// and runs a round through them.
TEST(Gwhost, InstallGivesAProgramAndAPackageToBuildOn) {
  namespace fs = std::filesystem;
  const std::string prefix = scratch("install");
  RUN installed = run_shell(std::string("'") + GW_CMAKE_COMMAND + "' --install '" + GW_BINARY_DIR + "' --prefix '" +
                            prefix + "'");
  ASSERT_EQ(installed.status, 0) << installed.out;
  const std::string lib = prefix + "/" + GW_INSTALL_LIBDIR + "/", cmake_dir = prefix + "/" + GW_INSTALL_CMAKEDIR + "/";
  const std::string version = GW_VERSION, major = version.substr(0, version.find('.'));
  std::vector<std::string> files = {prefix + "/" + GW_INSTALL_BINDIR + "/gwhost",
                                    prefix + "/" + GW_INSTALL_INCLUDEDIR + "/opt_root.h",
                                    prefix + "/" + GW_INSTALL_INCLUDEDIR + "/cdb_sgate_sys.h",
                                    prefix + "/" + GW_INSTALL_INCLUDEDIR + "/cmp_facade.h",
                                    prefix + "/" + GW_INSTALL_DOCDIR + "/README.md",
                                    prefix + "/" + GW_INSTALL_DOCDIR + "/netlist-kinds.md",
                                    cmake_dir + "gatewrightConfig.cmake",
                                    cmake_dir + "gatewrightConfigVersion.cmake",
                                    cmake_dir + "gatewrightTargets.cmake"};
  for (const char* name : {"libgatewright", "libgatewright_host"})
    for (const std::string& suffix : {std::string(".so"), ".so." + major, ".so." + version}) files.push_back(lib + name + suffix);
  for (const std::string& f : files) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_FALSE(fs::exists(lib + "libgwhost.so")) << "the host library is named apart from the program";

  const std::string program = prefix + "/" + GW_INSTALL_BINDIR + "/gwhost";
  RUN v = run_shell("'" + program + "' --version");
  EXPECT_EQ(v.status, 0) << v.out;
  EXPECT_NE(v.out.find(version), std::string::npos) << v.out;
  RUN round = run_shell("'" + program + "' -q --no-summary " + example("counter.json") + " -o '" + prefix + "/counter.gwn'");
  ASSERT_EQ(round.status, 0) << round.out;
  EXPECT_EQ(run("equiv " + example("counter.json") + " '" + prefix + "/counter.gwn'").status, 0);

  const std::string src = prefix + "/consumer", build = prefix + "/consumer/build";
  fs::create_directories(src);
  std::ofstream(src + "/CMakeLists.txt") << "cmake_minimum_required(VERSION 3.20)\nproject(consumer LANGUAGES CXX)\n"
                                            "set(CMAKE_CXX_STANDARD 20)\nfind_package(gatewright " << version
                                         << " REQUIRED)\nadd_executable(consumer main.cpp)\n"
                                            "target_link_libraries(consumer PRIVATE gatewright::gatewright)\n";
  // The consumer reads an example as a user's program would, runs the standard rounds through the
  // library and writes the result in the three formats the installed headers declare.
  std::ofstream(src + "/main.cpp") << R"(#include <cstdio>
#include <string>
#include "cdb_blif.h"
#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cdb_yosys_json.h"
#include "cmp_facade.h"
#include "opt_msgs.h"
#include "opt_root.h"
#include "rtl_host_calls.h"
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto nl = cdb_read_yosys_json_file(argv[1]);
  const unsigned before = nl->get_node_count();
  opt_reread_load_options();
  CMP_FACADE_STANDIN facade(0, "top");
  CDB_SGATE_HIERARCHY hierarchy("top");
  hierarchy.set_netlist(nl.release());
  BASEX_ELABORATE_INFO elab(facade.get_design_name());
  RTL_ROOT root;
  for (int pass : {0, 1, 2}) root.process_sgate_netlist(&facade, &hierarchy, &elab, static_cast<RTL_PASS_ENUM>(pass));
  const std::string out = argv[2];
  cdb_write_yosys_json_file(hierarchy.get_netlist(), out + ".json");
  cdb_write_blif_file(hierarchy.get_netlist(), out + ".blif");
  cdb_write_netlist_file(hierarchy.get_netlist(), out + ".gwn");
  std::printf("nodes %u -> %u\n", before, hierarchy.get_netlist()->get_node_count());
  return 0;
}
)";
  std::string args;
  std::ifstream arg_file(std::string(GW_BINARY_DIR) + "/gw_install_consumer_args.txt");
  for (std::string line; std::getline(arg_file, line);)
    if (!line.empty()) args += " '" + line + "'";
  RUN configured = run_shell(std::string("'") + GW_CMAKE_COMMAND + "' -S '" + src + "' -B '" + build + "'" + args +
                             " '-DCMAKE_PREFIX_PATH=" + prefix + "'");
  ASSERT_EQ(configured.status, 0) << configured.out;
  RUN built = run_shell(std::string("'") + GW_CMAKE_COMMAND + "' --build '" + build + "'");
  ASSERT_EQ(built.status, 0) << built.out;
  RUN ran = run_shell("'" + build + "/consumer' " + example("decoder.json") + " '" + prefix + "/decoder'");
  ASSERT_EQ(ran.status, 0) << ran.out;
  EXPECT_NE(ran.out.find("nodes "), std::string::npos) << ran.out;
  // What it wrote is the example's function, in each format.
  for (const char* ext : {".json", ".blif", ".gwn"})
    EXPECT_EQ(run("equiv " + example("decoder.json") + " '" + prefix + "/decoder" + ext + "'").status, 0) << ext;
}

// The setup script of the example, as a user without root and without sudo meets it: with packages
// missing it names them in the apt-get line to run, and stops.
TEST(Gwhost, SetupWithoutRootOrSudoNamesTheMissingPackagesAndStops) {
  namespace fs = std::filesystem;
  const std::string bin = scratch("nosudo_bin");
  fs::create_directories(bin);
  // A path that holds only an id that answers a user's number: no sudo, no compiler, no CMake.
  std::ofstream(bin + "/id") << "#!/bin/sh\necho 1000\n";
  fs::permissions(bin + "/id", fs::perms::owner_all);
  RUN r = run_shell("PATH='" + bin + "' /bin/bash '" + std::string(GW_SOURCE_DIR) + "/scripts/install_deps.sh' --example");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("apt-get install -y cmake ninja-build g++"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("installing:"), std::string::npos) << r.out;
}

// The LUTs and depth the --map summary gives for a BLIF it writes are those of the written file,
// operators and cells the writer lowers to gates included, as scripts/blif_luts.awk counts them.
TEST(Gwhost, MapSummaryCountsTheWrittenBlif) {
  namespace fs = std::filesystem;
  const std::string dir = scratch("map_summary");
  unsigned compared = 0;
  for (const auto& entry : fs::directory_iterator(std::string(GW_SOURCE_DIR) + "/examples")) {
    const std::string path = entry.path().string(), ext = entry.path().extension().string();
    if (ext != ".json" && ext != ".gwn") continue;
    SCOPED_TRACE(path);
    const std::string out = dir + "/" + entry.path().filename().string() + ".blif";
    RUN r = run("--standard --map '" + path + "' -o '" + out + "'");
    if (r.status == 2 && r.out.find("BLIF") != std::string::npos) continue;  // no BLIF form
    ASSERT_EQ(r.status, 0) << r.out;
    unsigned luts = 0, depth = 0;
    ASSERT_EQ(std::sscanf(r.out.substr(r.out.find("  LUTs ")).c_str(), "  LUTs %u", &luts), 1) << r.out;
    ASSERT_EQ(std::sscanf(r.out.substr(r.out.find("  depth ")).c_str(), "  depth %u", &depth), 1) << r.out;
    RUN awk = run_shell("awk -f '" + std::string(GW_SOURCE_DIR) + "/scripts/blif_luts.awk' '" + out + "'");
    ASSERT_EQ(awk.status, 0) << awk.out;
    EXPECT_EQ(awk.out, std::to_string(luts) + " " + std::to_string(depth) + "\n");
    ++compared;
  }
  EXPECT_GT(compared, 10u);
}

// The counting script on hand-made files: inverters count and wires and constants do not; a chain
// ends at a latch's input, at an output and at the nets of a .subckt instance (the flip-flop cells
// another tool writes), and starts again at the instance's outputs.
TEST(Gwhost, BlifLutCountEndsChainsAtLatchesOutputsAndInstances) {
  struct CASE {
    const char* name;
    const char* body;
    const char* want;
  };
  const CASE cases[] = {
      {"wires_and_constants", ".inputs a\n.outputs y z\n.names a y\n1 1\n.names z\n1\n", "0 0\n"},
      {"inverter_chain", ".inputs a b\n.outputs y\n.names a t\n0 1\n.names t b y\n11 1\n", "2 2\n"},
      {"into_a_latch", ".inputs a b\n.outputs q\n.names a b t\n11 1\n.names t u\n0 1\n.latch u q re clk 0\n", "2 2\n"},
      {"into_an_instance",
       ".inputs a b c\n.outputs q\n.names a b t\n11 1\n.names t c u\n10 1\n.subckt DFF C=c D=u Q=q\n", "2 2\n"},
      {"from_an_instance", ".inputs a c\n.outputs y\n.subckt DFF C=c D=a Q=q\n.names q a y\n11 1\n", "1 1\n"},
  };
  const std::string dir = scratch("blif_luts");
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/" + c.name + ".blif";
    std::ofstream(file, std::ios::binary) << ".model m\n" << c.body << ".end\n";
    RUN awk = run_shell("awk -f '" + std::string(GW_SOURCE_DIR) + "/scripts/blif_luts.awk' '" + file + "'");
    ASSERT_EQ(awk.status, 0) << awk.out;
    EXPECT_EQ(awk.out, c.want);
  }
}

// Standard input and names whose extension says no format are read in the format their content
// shows; Verilog is refused with the Yosys command that makes JSON of it.
TEST(Gwhost, InputFormatFollowsTheContentWhereTheNameSaysNone) {
  const std::string dir = scratch("by_content");
  ASSERT_EQ(run("--convert -q " + example("decoder.json") + " -o '" + dir + "/d.blif'").status, 0);
  ASSERT_EQ(run("--convert -q " + example("decoder.json") + " -o '" + dir + "/d.gwn'").status, 0);
  std::filesystem::copy_file(dir + "/d.blif", dir + "/d.net");
  std::filesystem::copy_file(example("decoder.json"), dir + "/d.txt");
  std::filesystem::copy_file(example("decoder.v"), dir + "/d.design");
  struct ROW {
    std::string input;
    int status;
    const char* text;  // in the output
  };
  const ROW rows[] = {
      {"- < " + example("decoder.json"), 0, ""},
      {"- < '" + dir + "/d.blif'", 0, ""},
      {"- < '" + dir + "/d.gwn'", 0, ""},
      {"'" + dir + "/d.net'", 0, ""},
      {"'" + dir + "/d.txt'", 0, ""},
      {"'" + dir + "/d.design'", 2, "this is Verilog, which gwhost does not read; make Yosys JSON of it with: yosys -p"},
      {"- < " + example("decoder.v"), 2, "<stdin>: this is Verilog"},
  };
  for (const ROW& r : rows) {
    SCOPED_TRACE(r.input);
    const std::string out = dir + "/out.gwn";
    std::filesystem::remove(out);
    RUN got = run("--convert -q " + r.input + " -o '" + out + "'");
    EXPECT_EQ(got.status, r.status) << got.out;
    EXPECT_NE(got.out.find(r.text), std::string::npos) << got.out;
    if (r.status == 0) {
      EXPECT_EQ(run("equiv " + example("decoder.json") + " '" + out + "'").status, 0);
    }
  }
}
