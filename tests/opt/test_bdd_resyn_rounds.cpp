// BDD resynthesis rounds, small LUT chunks and random multi-level resynthesis of sub-netlists:
// only strictly cheaper results reach the parent, the function never changes, runs repeat exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_equiv.h"
#include "gw_lut_fixture.h"
#include "opt_bdd.h"
#include "opt_other_subnet.h"
#include "sutil_netlist.h"
#include "sutil_rand.h"
#include "gw_test_env.h"

namespace {

using gwlut::CUT;
using gwlut::cost_of;
using gwlut::file_text;

std::string header(int inputs) { return gwlut::header(inputs, "r"); }

struct ROUND_CASE {
  const char* name;
  std::string body;
  bool cheaper;  // a strictly cheaper result exists and reaches the parent
};

const ROUND_CASE k_round_cases[] = {
    // Five two-input ANDs in a chain over six inputs fit one 6-LUT.
    {"and_chain",
     "lut 10 mask=0x8 : 1.0 2.0\nlut 11 mask=0x8 : 10.0 3.0\nlut 12 mask=0x8 : 11.0 4.0\nlut 13 mask=0x8 : 12.0 5.0\n"
     "lut 14 mask=0x8 : 13.0 6.0\noutput 30 \"o\" : 14.0\n",
     true},
    // One LUT: the rebuild costs the same and the parent keeps its gate.
    {"single_lut", "lut 10 mask=0x6 : 1.0 2.0\noutput 30 \"o\" : 10.0\n", false},
    // One variable: nothing to swap.
    {"one_variable", "lut 10 mask=0x1 : 1.0\nlut 11 mask=0x1 : 10.0\noutput 30 \"o\" : 11.0\n", true},
    // No variables: a constant cone.
    {"zero_variables", "lut 10 mask=0x6 : 1.0 1.0\nlut 11 mask=0x2 : 10.0\noutput 30 \"o\" : 11.0\n", true},
    // An output fed by an input pin keeps its connection.
    {"pin_through",
     "lut 10 mask=0x8 : 1.0 2.0\nlut 11 mask=0x8 : 10.0 3.0\noutput 30 \"o\" : 11.0\noutput 31 \"p\" : 4.0\n", true},
};

class Rounds : public ::testing::TestWithParam<ROUND_CASE> {};

TEST_P(Rounds, OnlyStrictlyCheaperReachesTheParent) {
  const ROUND_CASE& c = GetParam();
  cfg_set_value("bdd_sanity_check", "on");
  CUT cut(header(6) + c.body + "end\n");
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*cut.nl);
  const std::string text = cdb_write_netlist_string(cut.nl.get());
  const int entry = cut.sub->compute_cost();
  FILE* log = gw_scratch_file();
  ASSERT_TRUE(log);
  sutil_rand_byte(true, "rounds");
  cut.sub->bdd_resynthesize_rounds(log, cut.gates[0]);
  const std::string out = file_text(log);
  std::fclose(log);
  const std::string text_after = cdb_write_netlist_string(cut.nl.get());
  EXPECT_NE(out.find("On entry cost - " + std::to_string(entry) + " centi-ble"), std::string::npos) << out;
  EXPECT_NE(out.find("    round 24 : "), std::string::npos) << out;
  cut.nl->prepare_for_use();
  cut.nl->sweep();
  EXPECT_TRUE(expect_same_function(*before, *cut.nl)) << c.name;
  const int after = cost_of(cut.nl.get());
  if (c.cheaper) {
    EXPECT_NE(out.find(" - KEEPER"), std::string::npos) << out;
    EXPECT_LT(after, entry) << c.name;
  } else {
    EXPECT_EQ(out.find(" - KEEPER"), std::string::npos) << out;
    EXPECT_EQ(text_after, text);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Rounds, ::testing::ValuesIn(k_round_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UniqueSources, CountsEachSourceOnce) {
  CUT cut(header(3) + "lut 10 mask=0x8 : 1.0 2.0\nlut 11 mask=0x6 : 1.0 3.0\nlut 12 mask=0xA : 10.0 11.0\n"
                      "output 30 \"o\" : 12.0\nend\n");
  std::vector<CDB_SGATE_OTERM*> terms;
  for (CDB_SGATE_NODE* g : cut.gates) terms.push_back(g->get_output_term(0));
  int used = -1;
  // Sources 1, 2, 3, 10, 11; used inputs 2 + 2 + 1 (12 ignores its second input).
  EXPECT_EQ(opt_count_unique_sources(terms, &used), 5);
  EXPECT_EQ(used, 5);
  EXPECT_EQ(opt_count_unique_sources({}, &used), 0);
  EXPECT_EQ(used, 0);
}

// A chunk of a LUT and its single-fanout LUT sources that share an input is resynthesised; a LUT
// whose sources have other fanouts is skipped.
TEST(SmallLutChunks, SharedInputsAreResynthesised) {
  cfg_set_value("bdd_sanity_check", "on");
  const std::string text = header(4) +
                           "lut 10 mask=0x8 : 1.0 2.0\nlut 11 mask=0x8 : 1.0 3.0\nlut 12 mask=0x8 : 10.0 11.0\n"
                           "lut 13 mask=0x6 : 12.0 4.0\nlut 14 mask=0x6 : 12.0 1.0\n"
                           "output 30 \"o1\" : 13.0\noutput 31 \"o2\" : 14.0\nend\n";
  std::string written[2];
  for (int run = 0; run < 2; ++run) {
    sutil_reset_synthesized_names();
    CUT cut(text);
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*cut.sub->m_subnet);
    const int entry = cut.sub->compute_cost();
    FILE* log = gw_scratch_file();
    ASSERT_TRUE(log);
    opt_small_lut_chunks(cut.sub.get(), log);
    const std::string out = file_text(log);
    std::fclose(log);
    // 12 with 10 and 11: sources 1, 2, 3, 10, 11 for 6 used inputs.
    // Only 12's chunk (13 and 14 read 12, which has two fanouts); gates are renumbered in the copy.
    EXPECT_NE(out.find(" and single fo srces  using 5 unique support of possible 6"), std::string::npos) << out;
    EXPECT_EQ(out.find("Looking at 2-LUT "), out.rfind("Looking at 2-LUT ")) << out;
    EXPECT_NE(out.find(" - KEEPER"), std::string::npos) << out;
    EXPECT_NE(out.find("Small lut chunks - cost " + std::to_string(entry) + " to "), std::string::npos) << out;
    EXPECT_NE(out.find("VERF - Verified BDD (2 outs) OK\n"), std::string::npos) << out;
    EXPECT_LE(cut.sub->compute_cost(), entry);
    EXPECT_TRUE(expect_same_function(*before, *cut.sub->m_subnet));
    written[run] = cdb_write_netlist_string(cut.sub->m_subnet);
  }
  EXPECT_EQ(written[0], written[1]);
}

// Seed 7 runs the third sequence; on LUTs alone there are no COMB gates to change.
TEST(RandomResynthesize, SeedPicksSequence) {
  CUT cut(header(3) + "lut 10 mask=0x96 : 1.0 2.0 3.0\noutput 30 \"o\" : 10.0\nend\n");
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*cut.sub->m_subnet);
  FILE* log = gw_scratch_file();
  ASSERT_TRUE(log);
  EXPECT_FALSE(cut.sub->random_resynthesize(7, log));
  EXPECT_EQ(file_text(log), "    Using seed 7 - 0 entry gates 0 widened 0 decomp\n");
  std::fclose(log);
  EXPECT_TRUE(expect_same_function(*before, *cut.sub->m_subnet));
}

// Random LUT netlists of 4 to 12 inputs through the small LUT chunks: the function never changes,
// the cost never rises, and two runs give the same text.
TEST(BddRoundsFuzz, RandomLutNetlists) {
  std::mt19937 rng(1226);
  for (int trial = 0; trial < 500; ++trial) {
    const int inputs = 4 + static_cast<int>(rng() % 9);
    const int luts = 2 + static_cast<int>(rng() % 5);
    std::string s = header(inputs);
    std::vector<int> signals;
    for (int i = 1; i <= inputs; ++i) signals.push_back(i);
    for (int l = 0; l < luts; ++l) {
      const unsigned k = 2 + rng() % 3;
      char hex[32];
      std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(rng() & ((1ull << (1u << k)) - 1)));
      s += "lut " + std::to_string(100 + l) + " mask=" + hex + " :";
      for (unsigned j = 0; j < k; ++j) s += " " + std::to_string(signals[signals.size() - 1 - rng() % std::min<size_t>(signals.size(), 5)]) + ".0";
      s += "\n";
      signals.push_back(100 + l);
    }
    s += "output 900 \"o\" : " + std::to_string(100 + luts - 1) + ".0\nend\n";
    std::string written[2];
    for (int run = 0; run < 2; ++run) {
      sutil_reset_synthesized_names();
      CUT cut(s);
      std::unique_ptr<CDB_SGATE_NETLIST> parent = clone_netlist(*cut.nl);
      const int entry = cut.sub->compute_cost();
      opt_small_lut_chunks(cut.sub.get(), nullptr);
      ASSERT_LE(cut.sub->compute_cost(), entry) << s;
      cut.sub->stitch_back(false, false);
      ASSERT_TRUE(expect_same_function(*parent, *cut.nl)) << s;
      written[run] = cdb_write_netlist_string(cut.nl.get());
    }
    ASSERT_EQ(written[0], written[1]) << s;
  }
}

}  // namespace
