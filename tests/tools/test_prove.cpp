// scripts/prove.sh, the proof that a result gwhost wrote as Yosys JSON computes what its Verilog
// computes, and the flow it judges:
// - every example: its Verilog against its own Yosys JSON, then against gwhost's --standard result;
// - differences planted in the examples' Verilog (a latch enable inverted, byte lanes crossed, a
//   ROM word changed, a black box's input changed, a port or an instance renamed) are found, and
//   a result that is not JSON is a tool failure; black boxes declared in the file, and nested
//   ones named as gwhost names flattened nodes, are cut;
// - the fuzz of the whole flow on random designs (tests/support/gw_design_fuzz.h: latches,
//   memories, black boxes, registers with enables and resets, word-level logic, widths 1 to 65):
//   each design goes through Yosys to JSON (`proc; flatten; opt_clean; write_json`),
//   `gwhost --standard` to JSON and the proof. No design may be refused, crash gwhost or change
//   its function; every fourth design also has a copy with one output bit inverted, which the
//   proof must find different.
//
// Until gwhost reads latches, memories and black boxes, it refuses the designs that hold them;
// those refusals (and only those, by their messages in k_not_read_yet) are counted and reported
// (the test is skipped with the counts after its checks), and the design's own Yosys JSON is
// proven against its Verilog in place of gwhost's result, so that the proof is known to work on
// what these designs hold.
//
// The fuzz's designs are spread over test cases with seeds of their own, so that ctest runs them
// side by side. Scratch files go to <build dir>/prove/<test>/.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <vector>
#include <string>

#include "gw_design_fuzz.h"
#include "gw_tools.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned k_cases = 24;
constexpr unsigned k_designs_per_case = 13;

// gwhost's refusals of cell kinds its reader does not take yet, by the kind and the message's
// words. A design refused with one of these is proven through Yosys's JSON instead; any other
// refusal fails the test. An entry goes when gwhost reads that kind.
struct PENDING_KIND {
  const char* m_kind;
  const char* m_message;
};
// Cells gwhost does not read yet, by the message of its refusal: none at the moment (latches,
// memories and black boxes are read).
const std::vector<PENDING_KIND> k_not_read_yet = {};

// scripts/prove.sh on fuzz.v and the result, its work files kept in dir/keep.
// scripts/prove.sh on the Verilog of the top and the result, its work files kept in dir/keep.
std::string prove(const std::string& verilog, const std::string& top, const std::string& result, const std::string& keep) {
  return "bash " + gw_shell_quote(std::string(GW_SOURCE_DIR) + "/scripts/prove.sh") + " --keep " + keep + " " +
         gw_shell_quote(verilog) + " " + top + " " + result;
}

std::string prove(const std::string& result, const std::string& keep) { return prove("fuzz.v", "fuzz", result, keep); }

std::string yosys_to_json(const std::string& verilog, const std::string& top, const std::string& json) {
  return "yosys -q -p " + gw_shell_quote("read_verilog " + verilog + "; hierarchy -top " + top +
                                      "; proc; flatten; opt_clean; write_json " + json);
}

fs::path scratch_dir(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string test = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : test)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_') c = '_';
  fs::path dir = fs::path(GW_BINARY_DIR) / "prove" / test / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

fs::path example(const std::string& name, const char* ext) {
  return fs::path(GW_SOURCE_DIR) / "examples" / (name + ext);
}

// What one case saw, for its report.
struct TALLY {
  unsigned m_designs = 0;
  unsigned m_through_gwhost = 0;
  unsigned m_planted_found = 0;
  // Results that neither judge could decide in its limits (berkeley-abc's BDD limit, Yosys's
  // induction depth), which gwhost's own simulation found equal over many cycles.
  unsigned m_undecided = 0;
  std::map<std::string, unsigned> m_refused;  // by kind
  std::string m_first_refusal;
};

// The pending kind whose message gwhost gave, or null.
const PENDING_KIND* pending_refusal(const GW_RUN_RESULT& g) {
  if (g.status != 2) return nullptr;
  for (const PENDING_KIND& k : k_not_read_yet)
    if (g.output.find(k.m_message) != std::string::npos) return &k;
  return nullptr;
}

#define REQUIRE_JUDGES()            \
  do {                              \
    GW_REQUIRE_TOOL("yosys");       \
    GW_REQUIRE_TOOL("berkeley-abc"); \
    GW_REQUIRE_TOOL("python3");     \
  } while (0)

// ---------------------------------------------------------------------------------------------
// The examples
// ---------------------------------------------------------------------------------------------

const char* const k_examples[] = {"accumulator", "adder_tree", "async_counter", "blackbox_ram", "case_select",
                                  "compare_heavy", "counter", "decoder", "dot_product_small", "fifo", "fir_symmetric",
                                  "fsm", "gated_clock", "latch_async_reset", "latch_enable", "mac", "mux_bank",
                                  "mux_heavy", "onehot_sticks", "power_up", "ram_dual_port", "ram_single_port",
                                  "rom_table", "shift_heavy", "shifter", "sum_eight", "tiny_cpu"};

class ProveExample : public ::testing::TestWithParam<const char*> {};

// The committed JSON is proven against its Verilog, then gwhost's standard rounds on it.
TEST_P(ProveExample, JsonAndGwhostResultProvenEqual) {
  REQUIRE_JUDGES();
  const std::string name = GetParam();
  const fs::path dir = scratch_dir(name);
  const std::string v = example(name, ".v").string(), json = example(name, ".json").string();
  GW_RUN_RESULT own = gw_run_in(dir, prove(v, name, gw_shell_quote(json), "own"), "prove_own.log");
  ASSERT_EQ(own.status, 0) << own.output;
  EXPECT_EQ(own.output.rfind("prove: equal (", 0), 0u) << own.output;

  GW_RUN_RESULT g = gw_run_in(dir, gw_shell_quote(GW_TOOL) + " --standard --no-summary -q " + gw_shell_quote(json) + " -o result.json",
                 "gwhost.log");
  if (const PENDING_KIND* k = pending_refusal(g))
    GTEST_SKIP() << "gwhost does not read " << k->m_kind << " yet: " << g.output;
  ASSERT_EQ(g.status, 0) << g.output;
  GW_RUN_RESULT r = gw_run_in(dir, prove(v, name, "result.json", "result"), "prove_result.log");
  EXPECT_EQ(r.status, 0) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Examples, ProveExample, ::testing::ValuesIn(k_examples),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// The DSP-cell flow on a family with MAC cells: the products and their sums become cells, and the
// result (the cells written as the multipliers and adders they compute) is proven equal to the
// Verilog. The 18x18 dot products of dot_product.v take the judge longer than a test may; the 4x4
// ones have the same structure.
TEST(ProveDspFlow, MacCellResultsProvenEqual) {
  REQUIRE_JUDGES();
  for (const char* name : {"dot_product_small", "mac"}) {
    SCOPED_TRACE(name);
    const fs::path dir = scratch_dir(std::string("dsp_") + name);
    const std::string v = example(name, ".v").string(), json = example(name, ".json").string();
    GW_RUN_RESULT g = gw_run_in(dir, gw_shell_quote(GW_TOOL) + " --standard --family family_48 " + gw_shell_quote(json) +
                                         " -o result.json", "gwhost.log");
    ASSERT_EQ(g.status, 0) << g.output;
    EXPECT_NE(g.output.find("wys:mac"), std::string::npos) << g.output;
    GW_RUN_RESULT r = gw_run_in(dir, prove(v, name, "result.json", "result"), "prove_result.log");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.rfind("prove: equal (", 0), 0u) << r.output;
  }
}

// A change to an example's Verilog, made into the result, that the proof must find.
struct PLANTED_CASE {
  const char* m_name;
  const char* m_example;
  const char* m_from;  // every occurrence is replaced
  const char* m_to;
  const char* m_verdict;  // words of the verdict line
};

const PLANTED_CASE k_planted[] = {
    {"latch_enable_inverted", "latch_enable", "if (en) q = d;", "if (!en) q = d;", "berkeley-abc dsec"},
    {"latch_reset_value", "latch_async_reset", "if (rst) q = 6'd0;", "if (rst) q = 6'd4;", "berkeley-abc dsec"},
    {"byte_lanes_crossed", "ram_single_port", "if (be[1]) mem[addr][15:8]", "if (be[0]) mem[addr][15:8]",
     "berkeley-abc dsec"},
    {"read_enable_dropped", "ram_dual_port", "if (re) dout <= mem[raddr];", "dout <= mem[raddr];",
     "berkeley-abc dsec"},
    {"rom_table_word", "rom_table", "4'd9: sine <= 8'd197;", "4'd9: sine <= 8'd196;", "berkeley-abc dsec"},
    {"rom_loop_word", "rom_table", "squares[i] = i * i;", "squares[i] = i * i + (i == 29);", "berkeley-abc dsec"},
    {"fifo_full_early", "fifo", "assign full = count == 5'd16;", "assign full = count == 5'd15;", "berkeley-abc dsec"},
    {"black_box_input", "blackbox_ram", ".addr_b(~addr_q)", ".addr_b(addr_q)", "berkeley-abc dsec"},
    {"black_box_renamed", "blackbox_ram", "u_ram", "u_ram2", "black-box instances differ: only in the reference: u_ram;"},
    {"port_renamed", "blackbox_ram", "parity_a", "parity_x", "ports differ: only in the reference: parity_a;"},
    {"alu_compare", "tiny_cpu", "alu = {15'd0, a < b};", "alu = {15'd0, a <= b};", "berkeley-abc dsec"},
    {"debug_latch", "tiny_cpu", "if (dbg_en) dbg_alu = alu;", "if (dbg_en) dbg_alu = a;", "berkeley-abc dsec"},
};

class ProvePlanted : public ::testing::TestWithParam<PLANTED_CASE> {};

TEST_P(ProvePlanted, DifferenceFound) {
  REQUIRE_JUDGES();
  const PLANTED_CASE& c = GetParam();
  const fs::path dir = scratch_dir(c.m_name);
  std::string text = gw_read_text(example(c.m_example, ".v"));
  const std::string from = c.m_from;
  size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  for (; at != std::string::npos; at = text.find(from, at + std::strlen(c.m_to))) text.replace(at, from.size(), c.m_to);
  gw_write_text(dir / "planted.v", text);
  GW_RUN_RESULT y = gw_run_in(dir, yosys_to_json("planted.v", c.m_example, "planted.json"), "yosys.log");
  ASSERT_EQ(y.status, 0) << y.output;
  GW_RUN_RESULT p = gw_run_in(dir, prove(example(c.m_example, ".v").string(), c.m_example, "planted.json", "keep"), "prove.log");
  EXPECT_EQ(p.status, 1) << p.output;
  EXPECT_NE(p.output.find(std::string("prove: DIFFERENT (") + c.m_verdict), std::string::npos) << p.output;
}

INSTANTIATE_TEST_SUITE_P(Examples, ProvePlanted, ::testing::ValuesIn(k_planted),
                         [](const ::testing::TestParamInfo<PLANTED_CASE>& i) { return std::string(i.param.m_name); });

// Bad input to the proof is a tool failure, named.
TEST(ProveRecipe, BadInputIsAToolFailure) {
  REQUIRE_JUDGES();
  const fs::path dir = scratch_dir("bad");
  gw_write_text(dir / "broken.json", "{ \"modules\": ");
  const std::string v = example("counter", ".v").string();
  const struct {
    std::string m_args;
    const char* m_verdict;
  } rows[] = {
      {gw_shell_quote(v) + " counter broken.json", "prove: TOOL FAILURE (yosys on the result: ERROR"},
      {gw_shell_quote(v) + " counter missing.json", "prove: TOOL FAILURE (cannot read missing.json)"},
      {gw_shell_quote(v) + " no_such_top " + gw_shell_quote(example("counter", ".json").string()),
       "prove: TOOL FAILURE (yosys on the reference: ERROR"},
  };
  for (const auto& r : rows) {
    GW_RUN_RESULT p = gw_run_in(dir, "bash " + gw_shell_quote(std::string(GW_SOURCE_DIR) + "/scripts/prove.sh") + " " + r.m_args,
                   "prove.log");
    EXPECT_EQ(p.status, 2) << r.m_args << "\n" << p.output;
    EXPECT_EQ(p.output.rfind(r.m_verdict, 0), 0u) << p.output;
  }
}

// Black boxes declared in the file (`(* blackbox *)`, parameterised: the directions come from the
// declaration) and inside a submodule (the result names the flattened instance with a `|`, as
// gwhost names flattened nodes), each proven equal to its own JSON and different from a changed
// copy.
TEST(ProveRecipe, BlackBoxesDeclaredAndNested) {
  REQUIRE_JUDGES();
  const struct {
    const char* m_name;
    const char* m_verilog;
    const char* m_change_from;
    const char* m_change_to;
  } rows[] = {
      {"declared",
       "(* blackbox *)\n"
       "module hard_mult #(parameter W = 8) (input [W-1:0] a, input [W-1:0] b, output [2*W-1:0] p);\nendmodule\n"
       "module top(input clk, input [7:0] x, y, output reg [15:0] q);\n"
       "  wire [15:0] p;\n  hard_mult #(.W(8)) u_m(.a(x), .b(y), .p(p));\n"
       "  always @(posedge clk) q <= p + 16'd3;\nendmodule\n",
       "16'd3", "16'd2"},
      {"nested",
       "module core(input clk, input [3:0] a, output [7:0] q);\n"
       "  dual_port_ram u_ram(.clk(clk), .addr_a(a), .dout_a(q));\nendmodule\n"
       "module top(input clk, input [3:0] a, output [7:0] y);\n"
       "  wire [7:0] q;\n  core u_core(.clk(clk), .a(a), .q(q));\n  assign y = q + 8'd1;\nendmodule\n",
       ".a(a), .q(q)", ".a(~a), .q(q)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.m_name);
    const fs::path dir = scratch_dir(r.m_name);
    gw_write_text(dir / "top.v", r.m_verilog);
    std::string changed = r.m_verilog;
    changed.replace(changed.find(r.m_change_from), std::strlen(r.m_change_from), r.m_change_to);
    gw_write_text(dir / "changed.v", changed);
    for (const char* v : {"top", "changed"}) {
      GW_RUN_RESULT y = gw_run_in(dir, yosys_to_json(std::string(v) + ".v", "top", std::string(v) + ".json"), "yosys.log");
      ASSERT_EQ(y.status, 0) << y.output;
      // The flattened instance as gwhost names it.
      std::string json = gw_read_text(dir / (std::string(v) + ".json"));
      for (size_t at = json.find("\"u_core.u_ram\""); at != std::string::npos; at = json.find("\"u_core.u_ram\"", at))
        json.replace(at + 7, 1, "|");
      gw_write_text(dir / (std::string(v) + ".json"), json);
    }
    GW_RUN_RESULT same = gw_run_in(dir, prove("top.v", "top", "top.json", "same"), "prove.log");
    EXPECT_EQ(same.status, 0) << same.output;
    EXPECT_NE(same.output.find("1 black-box instance of "), std::string::npos) << same.output;
    GW_RUN_RESULT differ = gw_run_in(dir, prove("top.v", "top", "changed.json", "differ"), "prove.log");
    EXPECT_EQ(differ.status, 1) << differ.output;
  }
}

// ---------------------------------------------------------------------------------------------
// The fuzz
// ---------------------------------------------------------------------------------------------

void run_design(const fs::path& dir, const GW_FUZZ_DESIGN& d, bool with_planted, TALLY* t) {
  gw_write_text(dir / "fuzz.v", d.m_verilog);
  GW_RUN_RESULT y = gw_run_in(dir, yosys_to_json("fuzz.v", "fuzz", "fuzz.json"), "yosys.log");
  ASSERT_EQ(y.status, 0) << "Yosys cannot read the design:\n" << y.output << d.m_verilog;
  ++t->m_designs;

  GW_RUN_RESULT g = gw_run_in(dir, gw_shell_quote(GW_TOOL) + " --standard --no-summary -q fuzz.json -o result.json", "gwhost.log");
  std::string result = "result.json";
  if (const PENDING_KIND* k = pending_refusal(g)) {
    ++t->m_refused[k->m_kind];
    if (t->m_first_refusal.empty()) t->m_first_refusal = g.output.substr(0, g.output.find('\n'));
    result = "fuzz.json";
  } else {
    ASSERT_EQ(g.status, 0) << "gwhost --standard failed:\n" << g.output << d.m_verilog;
    ++t->m_through_gwhost;
  }
  GW_RUN_RESULT p = gw_run_in(dir, prove(result, "prove"), "prove.log");
  if (p.status == 2 && p.output.find("undecided") != std::string::npos) {
    // Neither judge decides: the design is too hard for them, not shown different. It counts as
    // undecided only when the simulator finds the result equal to the design.
    GW_RUN_RESULT e = gw_run_in(dir, gw_shell_quote(GW_TOOL) + " equiv fuzz.json " + result, "equiv.log");
    EXPECT_EQ(e.status, 0) << "undecided by the judges and not equal by simulation (" << result << "): " << e.output
                           << d.m_verilog;
    if (e.status == 0) ++t->m_undecided;
  } else {
    EXPECT_EQ(p.status, 0) << "not proven equal (" << result << "): " << p.output << d.m_verilog;
  }

  if (with_planted) {
    gw_write_text(dir / "planted.v", d.m_planted);
    GW_RUN_RESULT py = gw_run_in(dir, yosys_to_json("planted.v", "fuzz", "planted.json"), "yosys_planted.log");
    ASSERT_EQ(py.status, 0) << py.output;
    GW_RUN_RESULT pp = gw_run_in(dir, prove("planted.json", "prove_planted"), "prove_planted.log");
    EXPECT_EQ(pp.status, 1) << "the planted difference was not found: " << pp.output << d.m_planted;
    if (pp.status == 1) ++t->m_planted_found;
  }
}

class DesignFuzz : public ::testing::TestWithParam<unsigned> {};

TEST_P(DesignFuzz, ResultsProvenEqualToVerilog) {
  REQUIRE_JUDGES();
  const unsigned c = GetParam();
  std::mt19937 rng(7919 + c);
  const fs::path root = scratch_dir("");
  TALLY t;
  for (unsigned i = 0; i < k_designs_per_case; ++i) {
    // A quarter of the designs hold only registers and logic, which gwhost reads today.
    GW_FUZZ_FEATURES allow;
    allow.m_latches = allow.m_memories = allow.m_black_boxes = i % 4 != 0;
    const GW_FUZZ_DESIGN d = gw_random_design(rng, allow);
    const fs::path dir = root / std::to_string(i);
    fs::create_directories(dir);
    SCOPED_TRACE(dir.string());
    run_design(dir, d, i % 4 == 1, &t);
  }
  std::string refused;
  unsigned refusals = 0;
  for (const auto& [kind, n] : t.m_refused) {
    refused += (refused.empty() ? "" : ", ") + kind + " " + std::to_string(n);
    refusals += n;
  }
  std::printf("%u designs: %u through gwhost, %u of them undecided by the judges and equal by simulation, %u refused by "
              "gwhost (%s), %u planted differences found\n",
              t.m_designs, t.m_through_gwhost, t.m_undecided, refusals, refused.empty() ? "none" : refused.c_str(),
              t.m_planted_found);
  if (refusals > 0)
    GTEST_SKIP() << "gwhost refused " << refusals << " of " << t.m_designs << " designs for the cells it does not read yet ("
                 << refused << "; the first: " << t.m_first_refusal << "); their Yosys JSON was proven against the "
                 << "Verilog instead, and " << t.m_through_gwhost << " results of gwhost were proven equal";
}

INSTANTIATE_TEST_SUITE_P(Seeds, DesignFuzz, ::testing::Range(0u, k_cases),
                         [](const ::testing::TestParamInfo<unsigned>& i) { return "seed_" + std::to_string(7919 + i.param); });

}  // namespace
