// The fuzz of the whole flow on random designs (tests/support/gw_design_fuzz.h: latches, memories,
// black boxes, registers with enables and resets, word-level logic, widths 1 to 65): each design
// goes through Yosys to JSON (`proc; flatten; opt_clean; write_json`), `gwhost --standard` to JSON,
// and scripts/prove.sh, which must prove the result equal to the Verilog. No design may be
// refused, crash gwhost or change its function.
//
// Until gwhost reads latches, memories and black boxes, it refuses the designs that hold them;
// those refusals (and only those, by their messages in k_not_read_yet) are counted, reported, and
// the design's own Yosys JSON is proven against its Verilog in place of gwhost's result, so that
// the recipe is known to prove what these designs hold. Every fourth design also has a copy with
// one output bit inverted, which the recipe must find different.
//
// The designs are spread over test cases with seeds of their own, so that ctest runs them side by
// side; scratch files go to <build dir>/design_fuzz/<case>/<design>/.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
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
const PENDING_KIND k_not_read_yet[] = {
    {"latches", "latches and flip-flops without a clock are not supported"},
    {"memories", "memories are not supported"},
    {"black boxes", "which is not in the file"},
};

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_text(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct RUN {
  int status;  // the exit status, or -1 when the command did not end normally
  std::string output;
};

// Runs a command in dir, its output (stdout and stderr) to the file named log there.
RUN run_in(const fs::path& dir, const std::string& cmd, const std::string& log) {
  const std::string full = "cd " + shell_quote(dir.string()) + " && (" + cmd + ") > " + log + " 2>&1";
  const int raw = std::system(full.c_str());
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return {status, read_text(dir / log)};
}

// scripts/prove.sh on fuzz.v and the result, its work files kept in dir/keep.
std::string prove(const std::string& result, const std::string& keep) {
  return "bash " + shell_quote(std::string(GW_SOURCE_DIR) + "/scripts/prove.sh") + " --keep " + keep + " fuzz.v fuzz " +
         result;
}

// What one case saw, for its report.
struct TALLY {
  unsigned m_designs = 0;
  unsigned m_through_gwhost = 0;
  unsigned m_planted_found = 0;
  std::map<std::string, unsigned> m_refused;  // by kind
  std::string m_first_refusal;
};

// The pending kind whose message gwhost gave, or null.
const PENDING_KIND* pending_refusal(const RUN& g) {
  if (g.status != 2) return nullptr;
  for (const PENDING_KIND& k : k_not_read_yet)
    if (g.output.find(k.m_message) != std::string::npos) return &k;
  return nullptr;
}

void run_design(const fs::path& dir, const GW_FUZZ_DESIGN& d, bool with_planted, TALLY* t) {
  write_text(dir / "fuzz.v", d.m_verilog);
  const std::string to_json = "yosys -q -p 'read_verilog fuzz.v; hierarchy -top fuzz; proc; flatten; opt_clean; write_json fuzz.json'";
  RUN y = run_in(dir, to_json, "yosys.log");
  ASSERT_EQ(y.status, 0) << "Yosys cannot read the design:\n" << y.output << d.m_verilog;
  ++t->m_designs;

  RUN g = run_in(dir, shell_quote(GW_TOOL) + " --standard --no-summary -q fuzz.json -o result.json", "gwhost.log");
  std::string result = "result.json";
  if (const PENDING_KIND* k = pending_refusal(g)) {
    ++t->m_refused[k->m_kind];
    if (t->m_first_refusal.empty()) t->m_first_refusal = g.output.substr(0, g.output.find('\n'));
    result = "fuzz.json";
  } else {
    ASSERT_EQ(g.status, 0) << "gwhost --standard failed:\n" << g.output << d.m_verilog;
    ++t->m_through_gwhost;
  }
  RUN p = run_in(dir, prove(result, "prove"), "prove.log");
  EXPECT_EQ(p.status, 0) << "not proven equal (" << result << "): " << p.output << d.m_verilog;

  if (with_planted) {
    write_text(dir / "planted.v", d.m_planted);
    RUN py = run_in(dir, "yosys -q -p 'read_verilog planted.v; hierarchy -top fuzz; proc; flatten; opt_clean; write_json planted.json'",
                    "yosys_planted.log");
    ASSERT_EQ(py.status, 0) << py.output;
    RUN pp = run_in(dir, prove("planted.json", "prove_planted"), "prove_planted.log");
    EXPECT_EQ(pp.status, 1) << "the planted difference was not found: " << pp.output << d.m_planted;
    if (pp.status == 1) ++t->m_planted_found;
  }
}

class DesignFuzz : public ::testing::TestWithParam<unsigned> {};

TEST_P(DesignFuzz, ResultsProvenEqualToVerilog) {
  GW_REQUIRE_TOOL("yosys");
  GW_REQUIRE_TOOL("berkeley-abc");
  GW_REQUIRE_TOOL("python3");
  const unsigned c = GetParam();
  std::mt19937 rng(7919 + c);
  const fs::path root = fs::path(GW_BINARY_DIR) / "design_fuzz" / ("case_" + std::to_string(c));
  fs::remove_all(root);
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
  std::printf("%u designs: %u through gwhost proven equal, %u refused by gwhost (%s), %u planted differences found\n",
              t.m_designs, t.m_through_gwhost, refusals, refused.empty() ? "none" : refused.c_str(), t.m_planted_found);
  if (refusals > 0)
    GTEST_SKIP() << "gwhost refused " << refusals << " of " << t.m_designs << " designs for the cells it does not read yet ("
                 << refused << "; the first: " << t.m_first_refusal << "); their Yosys JSON was proven against the "
                 << "Verilog instead, and " << t.m_through_gwhost << " results of gwhost were proven equal";
}

INSTANTIATE_TEST_SUITE_P(Seeds, DesignFuzz, ::testing::Range(0u, k_cases),
                         [](const ::testing::TestParamInfo<unsigned>& i) { return "seed_" + std::to_string(7919 + i.param); });

}  // namespace
