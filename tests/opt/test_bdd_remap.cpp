// Per-group BDD remap, the BDD cone export and the 53-balance pass: only strictly cheaper variants
// replace a subgraph, the function never changes (checked by simulation), runs repeat exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "gw_lut_fixture.h"
#include "map_lut.h"
#include "opt_bdd.h"
#include "opt_other_subnet.h"
#include "plat_fs.h"
#include "sutil_netlist.h"
#include "sutil_rand.h"
#include "gw_test_env.h"

namespace {

using gwlut::SCRATCH_DIR;
using gwlut::cost_of;
using gwlut::file_text;
using gwlut::mapped;
using gwlut::read_file;

// Inputs take the ids 1 to inputs, so a netlist body can name them as 1.0, 2.0 and so on.
std::string header(int inputs) { return gwlut::header(inputs, "g"); }

// A chain of n two-input ANDs over n + 1 inputs (n LUTs of 2 inputs).
std::string and_chain(int n) {
  // LUT 1000 starts the chain on inputs 1 and 2. Mask 0x8 sets only row 3, where both pins are
  // one, which is an AND.
  std::string s = header(n + 1) + "lut 1000 mask=0x8 : 1.0 2.0\n";
  // Each later LUT reads the one before it and one fresh input. For n = 5 the last step, i = 4,
  // writes LUT 1004 over LUT 1003 and input 6, the last of the n + 1 inputs.
  for (int i = 1; i < n; ++i)
    s += "lut " + std::to_string(1000 + i) + " mask=0x8 : " + std::to_string(999 + i) + ".0 " + std::to_string(i + 2) + ".0\n";
  // 999 + n is the last LUT of the chain; for n = 1 that is LUT 1000 itself, because the loop adds
  // nothing.
  return s + "output 9999 \"o\" : " + std::to_string(999 + n) + ".0\nend\n";
}

// One netlist that must carve into a single group. cheaper says whether the remap has to replace
// it; when false, the netlist must come back unchanged as text.
struct REMAP_CASE {
  const char* name;
  std::string text;
  bool cheaper;
};

const REMAP_CASE k_remap_cases[] = {
    // Five ANDs over six inputs fit one 6-LUT.
    {"and_chain_5", and_chain(5), true},
    // One LUT: nothing cheaper than itself.
    {"single_lut", header(2) + "lut 10 mask=0x6 : 1.0 2.0\noutput 30 \"o\" : 10.0\nend\n", false},
    // Two LUTs of one 4-input function: one 4-LUT is cheaper.
    {"two_luts_one_function",
     header(4) + "lut 10 mask=0x6 : 1.0 2.0\nlut 11 mask=0x96 : 10.0 3.0 4.0\noutput 30 \"o\" : 11.0\nend\n", true},
    // 2:1 MUX gates: the cost model cannot price the subgraph, which is passed over.
    {"mux_tree",
     header(6) + "mux 10 : 1.0 2.0 3.0\nmux 11 : 4.0 5.0 3.0\nmux 12 : 10.0 11.0 6.0\noutput 30 \"o\" : 12.0\nend\n", false},
    {"and_chain_31", and_chain(31), true},
    {"and_chain_32", and_chain(32), true},
    {"and_chain_33", and_chain(33), true},
};

class RemapGroup : public ::testing::TestWithParam<REMAP_CASE> {};

// Runs carve and remap twice on the same text. The log tells whether a replacement happened, the
// cost and the netlist text confirm it, and the simulator compares the result with a copy taken at
// the start.
TEST_P(RemapGroup, OnlyStrictlyCheaperReplaces) {
  const REMAP_CASE& c = GetParam();
  cfg_set_value("bdd_sanity_check", "on");
  std::string written[2];
  for (int run = 0; run < 2; ++run) {
    // Both runs must start from the same naming state, since their written netlists are compared
    // as text at the end.
    sutil_reset_synthesized_names();
    std::unique_ptr<CDB_SGATE_NETLIST> nl = mapped(c.text);
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
    // The sweep comes before the text and the cost are taken, and another follows the remap. Both
    // sides of the later comparisons are thus swept, and a difference can only come from the
    // remap.
    nl->sweep();
    const std::string text = cdb_write_netlist_string(nl.get());
    const int entry = cost_of(nl.get());
    CMP_FACADE_STANDIN facade;
    std::vector<OPT_SUBGRAPH_DESCRIPTION> subs;
    opt_bdd_carve(nl.get(), &subs, nullptr);
    // With a single group, the group's standing cost in the log can be checked against the cost of
    // the whole netlist.
    ASSERT_EQ(subs.size(), 1u);
    FILE* log = gw_scratch_file();
    ASSERT_TRUE(log);
    opt_bdd_remap_group(nl.get(), &subs[0], &facade, log);
    // Logic that the remap left without readers has to go before the cost is measured, or the old
    // LUTs would be counted beside the new ones.
    nl->sweep();
    const std::string out = file_text(log);
    std::fclose(log);
    // Checks both directions: a priced netlist must log exactly its entry cost, and one that
    // cannot be priced (entry is -1, as for the MUX gates) must not log -1 as a standing cost.
    EXPECT_EQ(out.find("  standing cost is " + std::to_string(entry) + " centi-ble\n") != std::string::npos, entry != -1)
        << out;
    EXPECT_NE(out.find(" seconds final\n"), std::string::npos);
    if (c.cheaper) {
      EXPECT_NE(out.find("  Stitching back cheaper subnet\n"), std::string::npos) << out;
      EXPECT_LT(cost_of(nl.get()), entry);
    } else {
      EXPECT_EQ(out.find("  Stitching back cheaper subnet\n"), std::string::npos) << out;
      // Without a replacement, an equal cost is not enough: the written netlist must match the
      // entry text character for character.
      EXPECT_EQ(cdb_write_netlist_string(nl.get()), text);
    }
    ASSERT_TRUE(expect_same_function(*before, *nl)) << c.name;
    written[run] = cdb_write_netlist_string(nl.get());
  }
  EXPECT_EQ(written[0], written[1]);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemapGroup, ::testing::ValuesIn(k_remap_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// 300 members are too many; 299 are remapped. 24 members try the mutant, 25 do not.
TEST(RemapGroup, SizeLimits) {
  // members is the number of LUTs in the chain, and so in the group. passed_over expects the group
  // to be refused before it is priced; mutant expects the log line that gives the cost to beat.
  struct LIMIT {
    int members;
    bool passed_over;
    bool mutant;
  };
  for (const LIMIT& l : {LIMIT{300, true, false}, LIMIT{299, false, false}, LIMIT{25, false, false},
                         LIMIT{24, false, true}}) {
    // Chains of XORs: every group is a mux-heavy BDD, and the chunks cannot shrink them.
    std::string s = header(l.members + 1) + "lut 1000 mask=0x6 : 1.0 2.0\n";
    // Mask 0x6 sets rows 1 and 2, an XOR. With 299 members the LUTs run from 1000 to 1298, and the
    // last one reads input 300.
    for (int i = 1; i < l.members; ++i)
      s += "lut " + std::to_string(1000 + i) + " mask=0x6 : " + std::to_string(999 + i) + ".0 " + std::to_string(i + 2) + ".0\n";
    s += "output 9999 \"o\" : " + std::to_string(999 + l.members) + ".0\nend\n";
    std::unique_ptr<CDB_SGATE_NETLIST> nl = mapped(s);
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
    const std::string text = cdb_write_netlist_string(nl.get());
    CMP_FACADE_STANDIN facade;
    std::vector<OPT_SUBGRAPH_DESCRIPTION> subs;
    opt_bdd_carve(nl.get(), &subs, nullptr);
    // The limits apply to one group, so the whole chain has to land in a single one for l.members
    // to be the size under test.
    ASSERT_EQ(subs.size(), 1u);
    FILE* log = gw_scratch_file();
    opt_bdd_remap_group(nl.get(), &subs[0], &facade, log);
    const std::string out = file_text(log);
    std::fclose(log);
    EXPECT_EQ(out.find("  too big - pass\n") != std::string::npos, l.passed_over) << l.members;
    EXPECT_EQ(out.find("  standing cost is") != std::string::npos, !l.passed_over) << l.members;
    if (!l.passed_over) {
      EXPECT_NE(out.find("    used BDD method "), std::string::npos) << out;
    }
    // The line must appear at 24 members and be absent at 25, 299 and 300, which pins the limit
    // from both sides.
    EXPECT_EQ(out.find("  Cost to beat is") != std::string::npos, l.mutant) << l.members << out;
    if (l.passed_over) {
      // No sweep runs in this test, so even a node left dangling by a group that was passed over
      // would show up in the text.
      EXPECT_EQ(cdb_write_netlist_string(nl.get()), text);
    }
    ASSERT_TRUE(expect_same_function(*before, *nl)) << l.members;
  }
}

// The export: without ftm_carve only the LUT records and a sweep; with it the carve dump and,
// with ftm_subnet, the remap of every subgraph.
TEST(BddEntry, CarveAndRemapSwitches) {
  // The dumps are opened by relative names, so the scratch directory has to last as long as the
  // test reads and removes them.
  SCRATCH_DIR scratch("gw_bdd_remap_");
  // Register 20 feeds both cones: LUTs 10 to 12 are ANDs over signals 20, 2, 3 and 4, and LUTs 13
  // and 14 are XORs over 20, 5 and 6. The cones share no LUT, so they carve into two groups, or
  // into one with carve_larger_subgraphs. Input 7 is only the clock.
  const std::string text = header(7) +
                           "dff 20 : d=1.0 clk=7.0\n"
                           "lut 10 mask=0x8 : 20.0 2.0\nlut 11 mask=0x8 : 10.0 3.0\nlut 12 mask=0x8 : 11.0 4.0\n"
                           "lut 13 mask=0x6 : 20.0 5.0\nlut 14 mask=0x6 : 13.0 6.0\n"
                           "output 30 \"o\" : 14.0\noutput 31 \"p\" : 12.0\nend\n";
  struct SWITCHES {
    bool carve, subnet, larger;
    int subnets;  // -1: no carving
  };
  for (const SWITCHES& sw : {SWITCHES{false, false, false, -1}, SWITCHES{true, false, false, 2},
                             SWITCHES{true, false, true, 1}, SWITCHES{true, true, false, 2},
                             SWITCHES{true, true, true, 1}}) {
    // The rows only switch settings on, so those of the previous row must be cleared first.
    cfg_reset();
    cfg_set_value("bdd_sanity_check", "on");
    if (sw.carve) cfg_set_value("ftm_carve", "on");
    if (sw.subnet) cfg_set_value("ftm_subnet", "on");
    if (sw.larger) cfg_set_value("carve_larger_subgraphs", "on");
    // A dump left by the previous row would make the checks for an empty or missing dump read old
    // text.
    std::remove("carve_dump.txt");
    std::remove("subnet_dump.txt");
    std::unique_ptr<CDB_SGATE_NETLIST> nl = mapped(text);
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
    // Captures nl by reference, so the same lambda counts the LUTs before and after the export.
    auto luts = [&] {
      int n = 0;
      for (CDB_SGATE_NODE* g : nl->get_nodes()) n += g->get_sgate_type() == CDB_SGATE_LUT_ENUM;
      return n;
    };
    const int entry = luts();
    CMP_FACADE_STANDIN facade;
    GW_DEBUG_CAPTURE capture(2);
    opt_bdd_entry(nl.get(), &facade);
    EXPECT_EQ(capture.first_out_of_order({"Entering Son of MUX LUT...", "Leaving Son of MUX LUT."}), "");
    if (sw.subnets < 0) {
      EXPECT_FALSE(capture.has("Carving into comb subgraphs..."));
      EXPECT_TRUE(read_file("carve_dump.txt").empty());
    } else {
      // The lambda after << runs only when the check fails; it then prints every captured line.
      EXPECT_TRUE(capture.has("Identified " + std::to_string(sw.subnets) + " subnets")) << [&] {
        std::string all;
        for (const std::string& l : capture.lines()) all += l + "\n";
        return all;
      }();
      EXPECT_NE(read_file("carve_dump.txt").find("group id "), std::string::npos);
    }
    const std::string dump = read_file("subnet_dump.txt");
    EXPECT_EQ(dump.find("Looking at group ID") != std::string::npos, sw.subnet);
    // Either group becomes one LUT: three ANDs over four signals, two XORs over three.
    EXPECT_EQ(luts(), sw.subnet ? 2 : entry);
    for (CDB_SGATE_NODE* n : nl->get_nodes())
      if (n->get_sgate_type() == CDB_SGATE_LUT_ENUM) {
        // The record on each LUT's output must point back to the LUT that drives it. This holds in
        // every row, so LUTs created by the remap need a record as well.
        EXPECT_EQ(n->get_output_term(0)->get_ftm_info()->get_node_ref(), n);
      }
    SIM_EQUIV_OPTIONS options;
    options.m_compare_registers = true;
    ASSERT_TRUE(expect_same_function(*before, *nl, options));
  }
  std::remove("carve_dump.txt");
  std::remove("subnet_dump.txt");
}

// Carving takes COMB gates and 2:1 MUXes into its groups; the carve dump gives such a group no
// cost estimate (its other lines stand), and the export keeps the function.
TEST(BddEntry, CarveDumpOfGroupsWithCombAndMuxGates) {
  // Gates 10 to 13 form one group of four members over six inputs, with kinds the estimate cannot
  // price. LUTs 14 and 15 form a second group that is priced: two small LUTs at half an ALE each
  // give the 1.0 ALE in the dump.
  SCRATCH_DIR scratch("gw_bdd_remap_");
  const std::string text = header(6) +
                           "and 10 : 1.0 ~2.0\nxor 11 : 10.0 3.0\nlut 12 mask=0x8 : 11.0 4.0\n"
                           "mux 13 : 12.0 5.0 6.0\nlut 14 mask=0x6 : 1.0 5.0\nlut 15 mask=0x9 : 14.0 6.0\n"
                           "output 30 \"o\" : 13.0\noutput 31 \"p\" : 15.0\nend\n";
  for (bool subnet : {false, true}) {
    cfg_reset();
    cfg_set_value("ftm_carve", "on");
    if (subnet) cfg_set_value("ftm_subnet", "on");
    std::unique_ptr<CDB_SGATE_NETLIST> nl = mapped(text);
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
    CMP_FACADE_STANDIN facade;
    GW_DEBUG_CAPTURE capture(2);
    opt_bdd_entry(nl.get(), &facade);
    const std::string dump = read_file("carve_dump.txt");
    EXPECT_NE(dump.find("  Subnet is 6 ins 4 members 1 outs\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("  Estimated cost is 1.0 ALE\n"), std::string::npos) << dump;
    // Exactly one message is expected, for the group with the COMB and MUX gates; the all-LUT
    // group must not cause one, with or without the remap.
    EXPECT_EQ(capture.count_prefix("No cost estimate for the cone: UID "), 1u);
    ASSERT_TRUE(expect_same_function(*before, *nl)) << subnet;
  }
  // Clears the carve switches so that they do not carry over into later tests.
  cfg_reset();
}

// 53 costs of small netlists, by the 5-LUT and 3-LUT counts of the design.
struct COST_CASE {
  const char* name;
  std::string body;
  // The 5-LUT and 3-LUT counts handed in for the whole design; they may exceed what the body
  // holds. In lone_5lut_spare_3s_outside the body has no 3-LUT but g3 is 2, and the cost falls
  // from 140 to 100.
  int g5, g3;
  bool subtract_own;
  // In centi-BLE, or -1 when the netlist holds something that cannot be priced, such as a used
  // carry output or a COMB gate.
  int cost;
};

// count LUTs of the parity of `inputs` inputs, each on an output of its own.
std::string luts_of(int count, int inputs, int first_id) {
  // Sets the bit of every row with an odd number of ones: two inputs give 0x6 (rows 1 and 2),
  // three give 0x96 (rows 1, 2, 4 and 7). The 64-bit mask holds at most six inputs.
  uint64_t parity = 0;
  for (unsigned row = 0; row < (1u << inputs); ++row)
    if (__builtin_popcount(row) & 1) parity |= uint64_t(1) << row;
  char hex[24];
  std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(parity));
  std::string s;
  for (int i = 0; i < count; ++i) {
    s += "lut " + std::to_string(first_id + i) + " mask=" + hex + " :";
    for (int k = 1; k <= inputs; ++k) s += " " + std::to_string(k) + ".0";
    // Output ids are derived from the LUT ids, so two calls in one body need ranges that do not
    // overlap; the table uses 100 and 200.
    s += "\noutput " + std::to_string(5000 + first_id + i) + " \"o" + std::to_string(first_id + i) + "\" : " +
         std::to_string(first_id + i) + ".0\n";
  }
  return s;
}

// The costs scale with the LUTs: ten 6-LUTs at 185 give 1850, and three 4-LUTs at 102 give 306.
// With a 2-input LUT beside them, the four LUTs come to 400.
const COST_CASE k_cost_cases[] = {
    {"ten_6luts", luts_of(10, 6, 100), 0, 0, true, 1850},
    {"pair_5_3", luts_of(1, 5, 100) + luts_of(1, 3, 200), 1, 1, true, 200},
    {"lone_5lut", luts_of(1, 5, 100), 1, 0, true, 140},
    {"lone_5lut_spare_3s_outside", luts_of(1, 5, 100), 1, 2, true, 100},
    {"4luts_no_spare", luts_of(3, 4, 100), 0, 0, true, 306},
    {"4luts_with_spare", luts_of(3, 4, 100) + luts_of(1, 2, 200), 0, 1, true, 400},
    {"7input_cell",
     "wys 100 cell=0 modes=120 mask=0xFF outs=1 : 1.0@dataa 2.0@datab 3.0@datac 4.0@datad 5.0@datae 6.0@dataf "
     "7.0@datag\n  out 0 type=combout\noutput 300 \"o\" : 100.0\n",
     0, 0, true, 200},
    {"carry_used",
     "wys 100 cell=0 mask=0x000000FF0000FF00 outs=2 : 4.0@datad 1.0@dataf\n  out 0 type=combout\n  out 1 type=cout\n"
     "output 300 \"o\" : 100.1\n",
     0, 0, true, -1},
    {"other_gate", "and 100 : 1.0 2.0\noutput 300 \"o\" : 100.0\n", 0, 0, true, -1},
    {"no_subtract", luts_of(1, 5, 100), 1, 0, false, 140},
};

class Cost53 : public ::testing::TestWithParam<COST_CASE> {};

TEST_P(Cost53, Table) {
  const COST_CASE& c = GetParam();
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_string(header(7) + c.body + "end\n", "cost");
  // Starting at -1 lets the checks at the end show that both counts were written, even when the
  // cost itself is -1.
  int own5 = -1, own3 = -1;
  FILE* log = gw_scratch_file();
  EXPECT_EQ(opt_bdd_53_cost(nl.get(), c.g5, c.g3, &own5, &own3, c.subtract_own, log), c.cost) << c.name;
  const std::string out = file_text(log);
  std::fclose(log);
  EXPECT_NE(out.find("  sub cost is ~" + std::to_string(c.cost) + " centi-BLE - 3=>"), std::string::npos) << out;
  EXPECT_GE(own5, 0);
  EXPECT_GE(own3, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Cost53, ::testing::ValuesIn(k_cost_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Random LUT netlists of 4 to 12 inputs through the export (carving and remap on) and the
// 53-balance pass: the function never changes and a second run gives the same netlist.
std::string random_lut_netlist(std::mt19937& rng, int luts_wanted) {
  // Between 4 and 12 data inputs. The header gets one more as the clock, which never enters
  // signals and so never feeds a LUT.
  const int inputs = 4 + static_cast<int>(rng() % 9);
  const int luts = luts_wanted > 0 ? luts_wanted : 2 + static_cast<int>(rng() % 6);
  std::string s = header(inputs + 1);
  std::vector<int> signals;
  for (int i = 1; i <= inputs; ++i) signals.push_back(i);
  for (int l = 0; l < luts; ++l) {
    const unsigned k = 2 + rng() % 4;
    char hex[40];
    // Keeps one bit for each row of a k-input LUT: 4 bits for k = 2, and the full 32-bit draw for
    // k = 5.
    const uint64_t bits = (k >= 6) ? rng() * 0x100000001ull : (rng() & ((1ull << (1u << k)) - 1));
    std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(bits));
    s += "lut " + std::to_string(100 + l) + " mask=" + hex + " :";
    // Draws from the six newest signals, which makes the netlist deep rather than wide. The same
    // signal may be drawn twice, so a LUT can have repeated inputs.
    for (unsigned j = 0; j < k; ++j)
      s += " " + std::to_string(signals[signals.size() - 1 - rng() % std::min<size_t>(signals.size(), 6)]) + ".0";
    s += "\n";
    signals.push_back(100 + l);
    // Now and then a register between two LUTs.
    if (rng() % 5 == 0) {
      s += "dff " + std::to_string(600 + l) + " : d=" + std::to_string(100 + l) + ".0 clk=" + std::to_string(inputs + 1) + ".0\n";
      signals.push_back(600 + l);
    }
  }
  // One output reads the last LUT and the other the middle one; with a single LUT both read LUT
  // 100. LUTs that reach neither output are dead logic in the input.
  s += "output 900 \"o\" : " + std::to_string(100 + luts - 1) + ".0\n";
  s += "output 901 \"p\" : " + std::to_string(100 + luts / 2) + ".0\nend\n";
  return s;
}

TEST(BddEntryFuzz, RandomLutNetlists) {
  SCRATCH_DIR scratch("gw_bdd_remap_");
  cfg_set_value("ftm_carve", "on");
  cfg_set_value("ftm_subnet", "on");
  // The fixed seed makes every run of the test see the same netlists, and a failing check prints
  // the netlist text.
  std::mt19937 rng(2323);
  SIM_EQUIV_OPTIONS options;
  options.m_compare_registers = true;
  const int widths[] = {1, 31, 32, 33, 63, 64, 65};
  for (int trial = 0; trial < 500; ++trial) {
    // The first netlists have as many LUTs as the widths real buses use.
    const std::string s = random_lut_netlist(rng, trial < 7 ? widths[trial] : 0);
    std::string written[2];
    for (int run = 0; run < 2; ++run) {
      sutil_reset_synthesized_names();
      std::unique_ptr<CDB_SGATE_NETLIST> nl = mapped(s);
      std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
      const int entry = cost_of(nl.get());
      CMP_FACADE_STANDIN facade;
      opt_bdd_entry(nl.get(), &facade);
      // A netlist that cannot be priced has cost -1, which would make the comparison meaningless.
      // Equal cost is allowed, since a group without a cheaper variant stays as it is.
      if (entry >= 0) {
        ASSERT_LE(cost_of(nl.get()), entry) << s;
      }
      ASSERT_TRUE(expect_same_function(*before, *nl, options)) << s;
      written[run] = cdb_write_netlist_string(nl.get());
    }
    ASSERT_EQ(written[0], written[1]) << s;
  }
  std::remove("carve_dump.txt");
  std::remove("subnet_dump.txt");
}

TEST(Balance53Fuzz, RandomLutNetlists) {
  SCRATCH_DIR scratch("gw_bdd_remap_");
  std::mt19937 rng(5353);
  SIM_EQUIV_OPTIONS options;
  options.m_compare_registers = true;
  for (int trial = 0; trial < 60; ++trial) {
    // The switches depend on trial, so they are reset each time. Six trials in a row cover both
    // settings of opt_several_decomps with each of the three targets; the timing switch is on
    // exactly when the target is 35.
    cfg_reset();
    if (trial % 2) cfg_set_value("opt_several_decomps", "on");
    if (trial % 3 == 1) cfg_set_value("opt_soml_use_timing_info", "on");
    const int target = trial % 3 == 0 ? 34 : (trial % 3 == 1 ? 35 : 66);
    const std::string s = random_lut_netlist(rng, 0);
    std::string written[2];
    for (int run = 0; run < 2; ++run) {
      sutil_reset_synthesized_names();
      std::unique_ptr<CDB_SGATE_NETLIST> nl = mapped(s);
      std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
      CMP_FACADE_STANDIN facade;
      GW_DEBUG_CAPTURE capture(3);
      opt_bdd_53_balance(nl.get(), nullptr, &facade, target);
      // The pass must report its total exactly once per run, whether or not it changed anything.
      EXPECT_EQ(capture.count_prefix("53bal modified "), 1u);
      ASSERT_TRUE(expect_same_function(*before, *nl, options)) << s;
      written[run] = cdb_write_netlist_string(nl.get());
    }
    ASSERT_EQ(written[0], written[1]) << s;
  }
}

// The 53-balance pass replaces a subgraph when a variant is cheaper under its costs: five ANDs
// (five 2-input LUTs, 500) become one 6-LUT (185).
TEST(Balance53, CheaperVariantReplaces) {
  SCRATCH_DIR scratch("gw_bdd_remap_");
  std::unique_ptr<CDB_SGATE_NETLIST> nl = mapped(and_chain(5));
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade;
  // Must be set before the pass runs, because the check for the replacement line reads the dump
  // file.
  cfg_set_value("opt_53bal_dump", "on");
  GW_DEBUG_CAPTURE capture(3);
  opt_bdd_53_balance(nl.get(), nullptr, &facade, 34);
  EXPECT_TRUE(capture.has("53bal modified 1 subs."));
  const std::string dump = read_file("53bal.txt");
  EXPECT_NE(dump.find("IMPROVED using 53 wt change - replacing\n"), std::string::npos) << dump;
  uint32_t n3, n4, n5, n6, n7, na, nc;
  opt_bdd_count_lut_classes(nl.get(), &n3, &n4, &n5, &n6, &n7, &na, &nc);
  // The four class counts must add up to one, so the five LUTs of the chain have become a single
  // LUT.
  EXPECT_EQ(n6 + n5 + n4 + n3, 1u);
  EXPECT_TRUE(expect_same_function(*before, *nl));
  std::remove("53bal.txt");
}

}  // namespace
