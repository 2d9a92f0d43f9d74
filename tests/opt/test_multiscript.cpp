// The multiscript over hierarchy chunks: the rule that lets a child replace a chunk, and whole
// runs over hierarchies of several chunks, judged by the simulator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cdb_blif.h"
#include "cdb_netlist_io.h"
#include "cdb_yosys_json.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "gw_tools.h"
#include "map_lut.h"
#include "opt_other_subnet.h"
#include "opt_root.h"
#include "plat_proc.h"

namespace {

using TRACE = GW_DEBUG_CAPTURE;

// best is the record held so far and child the challenger; beats is the expected answer when they
// are passed in that order.
struct BEATS_CASE {
  const char* name;
  OPT_CHILD_COST best, child;
  bool beats;
};

class ChildBeats : public ::testing::TestWithParam<BEATS_CASE> {};

TEST_P(ChildBeats, FollowsTheAreaAndDepthRule) {
  const BEATS_CASE& c = GetParam();
  // Area going from 100 to 90 is enough and 100 to 91 is not; 1000 to 901 saves 9.9 percent, which
  // truncates to 9 and fails. At equal area, depth 8.0 to 5.0 wins with three levels while 7.5 to
  // 5.0 does not.
  EXPECT_EQ(opt_child_beats(c.best, c.child), c.beats);
}

// Records: valid, area, match count, maximum depth, average depth.
const BEATS_CASE k_beats_cases[] = {
    {"saves_9_pct", {1, 100, 7, 5.0, 3.0}, {1, 91, 7, 5.0, 3.0}, false},
    {"saves_10_pct", {1, 100, 7, 5.0, 3.0}, {1, 90, 7, 5.0, 3.0}, true},
    {"saves_10_pct_deeper", {1, 100, 7, 5.0, 3.0}, {1, 90, 7, 6.0, 3.0}, false},
    {"saves_9_pct_truncated", {1, 1000, 7, 5.0, 3.0}, {1, 901, 7, 5.0, 3.0}, false},
    {"three_levels_less", {1, 100, 7, 8.0, 3.0}, {1, 100, 7, 5.0, 3.0}, true},
    {"two_and_a_half_levels_less", {1, 100, 7, 7.5, 3.0}, {1, 100, 7, 5.0, 3.0}, false},
    {"shallower_but_larger", {1, 100, 7, 9.0, 3.0}, {1, 101, 7, 5.0, 3.0}, false},
    {"best_invalid", {0, 100, 7, 5.0, 3.0}, {1, 10, 7, 1.0, 1.0}, false},
    {"child_invalid", {1, 100, 7, 5.0, 3.0}, {0, 10, 7, 1.0, 1.0}, false},
    {"other_match_count", {1, 100, 7, 5.0, 3.0}, {1, 10, 8, 1.0, 1.0}, false},
};

// The case name becomes part of the test name, so gtest needs it to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ChildBeats, ::testing::ValuesIn(k_beats_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChildBeatsDebug, SavingsAndDepthLines) {
  TRACE trace;
  EXPECT_TRUE(opt_child_beats({1, 100, 7, 5.0, 3.0}, {1, 80, 7, 5.0, 3.0}));
  EXPECT_TRUE(trace.has("CHILD has -20 pct area savings"));
  // Depth falls from 9.0 to 5.5, which is 3.5 levels, and the message expected below shows it
  // truncated to 3.
  EXPECT_TRUE(opt_child_beats({1, 100, 7, 9.0, 3.0}, {1, 100, 7, 5.5, 3.0}));
  EXPECT_TRUE(trace.has("CHILD has 3 hops lower max depth"));
}

// Random logic in hierarchy levels top|u<k>|g<i>, registers at the chunk boundaries.
std::unique_ptr<CDB_SGATE_HIERARCHY> make_design(const std::vector<unsigned>& chunk_gates, bool state_buffer) {
  auto hierarchy = std::make_unique<CDB_SGATE_HIERARCHY>("top");
  auto* nl = new CDB_SGATE_NETLIST("top");
  hierarchy->set_netlist(nl);
  auto* clk = new CDB_SGATE_IO("clk", CDB_IO_INPUT);
  nl->add_node(clk);
  // Outputs that later gates may read. A node's own output is added only after its inputs are
  // connected, so the logic has no loops.
  std::vector<CDB_SGATE_OTERM*> live;
  for (int i = 0; i < 12; ++i) {
    std::string pin = "i";
    pin += std::to_string(i);
    auto* io = new CDB_SGATE_IO(pin.c_str(), CDB_IO_INPUT);
    nl->add_node(io);
    live.push_back(io->get_single_oterm());
  }
  // A fixed seed makes the same arguments build the same design on each run.
  uint64_t seed = 99;
  auto rnd = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // Keeps the upper 31 bits, because the low bits of a generator with a power-of-two modulus
    // repeat with short periods.
    return static_cast<unsigned>(seed >> 33);
  };
  for (size_t k = 0; k < chunk_gates.size(); ++k) {
    const std::string level = "top|u" + std::to_string(k) + "|";
    for (unsigned g = 0; g < chunk_gates[k]; ++g) {
      CDB_SGATE_NODE* n;
      // The last of every fifty gates is a register: a level of 520 gates gets ten, at g49, g99
      // and so on up to g499.
      if (g % 50 == 49) {
        auto* r = new CDB_SGATE_DFF();
        nl->add_node(r);
        // Picks one of the newest 40 outputs, or of all of them while there are fewer. With only
        // the 12 pins the offset is 0 to 11, so the index cannot go below zero. The short reach
        // also means a level reads from earlier levels only near its start.
        live[live.size() - 1 - rnd() % std::min<size_t>(live.size(), 40)]->insert_fanout(r->get_input_term(CDB_DFF_D));
        clk->get_single_oterm()->insert_fanout(r->get_input_term(CDB_DFF_CLK));
        n = r;
      } else if (state_buffer && k == 0 && g == 10) {
        // Placed once, as gate 10 of the first level, so that level and top both contain state
        // machine content.
        n = new CDB_SGATE_SIMPLE(CDB_SGATE_STATE_ENUM, nullptr, 1, 1);
        nl->add_node(n);
        live.back()->insert_fanout(n->get_input_term(0));
      } else {
        n = new CDB_SGATE_COMB(nullptr, static_cast<CDB_COMB_TYPE>(rnd() % 3));
        nl->add_node(n);
        for (int j = 0; j < 2; ++j)
          n->insert_unordered_fanin(live[live.size() - 1 - rnd() % std::min<size_t>(live.size(), 40)], rnd() & 1);
      }
      std::string name = level + "g" + std::to_string(g);
      // Node and output carry the same full name, such as top|u0|g49; its prefix is what puts the
      // gate into a hierarchy level.
      n->set_instance_name(name);
      n->get_output_term(0)->set_instance_name(name);
      live.push_back(n->get_output_term(0));
    }
  }
  for (int o = 0; o < 16; ++o) {
    std::string pin = "o";
    pin += std::to_string(o);
    auto* io = new CDB_SGATE_IO(pin.c_str(), CDB_IO_OUTPUT);
    nl->add_node(io);
    // Output o reads the value 7 * o places from the end, 105 places back for the last pin. live
    // therefore needs at least 106 entries, that is 94 gates besides the 12 input pins; fewer
    // would wrap the unsigned index.
    live[live.size() - 1 - static_cast<size_t>(o) * 7]->insert_fanout(io->get_input_term(0));
  }
  return hierarchy;
}

SIM_EQUIV_OPTIONS with_registers() {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  o.m_min_vectors = 4000;
  return o;
}

TEST(Multiscript, ChunksRunFiveScriptsEachAndKeepTheFunction) {
  CDB_LUTMASK::max_num_inputs = 4;
  auto hierarchy = make_design({520, 540, 200}, false);
  CDB_SGATE_NETLIST* nl = hierarchy->get_netlist();
  // The chunks are rewritten in nl itself, so the reference copy must be taken before the run.
  auto before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade;
  TRACE trace;
  opt_chunk_by_hierarchy(nl, hierarchy.get(), nullptr, &facade);
  // u0 and u1 are chunks, u2 is too small, top holds them all.
  EXPECT_EQ(trace.count_prefix("Looking at gates with prefix "), 3u);
  EXPECT_TRUE(trace.has("Looking at gates with prefix top|u0|..."));
  EXPECT_TRUE(trace.has("Looking at gates with prefix top|u1|..."));
  EXPECT_FALSE(trace.has("Looking at gates with prefix top|u2|..."));
  // One start and one end for each of the three prefixes shows that no chunk was skipped or left
  // halfway.
  EXPECT_EQ(trace.count(" starting multiscript"), 3u);
  EXPECT_EQ(trace.count(" end of multiscript"), 3u);
  EXPECT_EQ(cdb_check_netlist(nl), "");
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
}

TEST(Multiscript, StateContentIsNeverCut) {
  // A level of 520 gates is tried in the test above, so size alone does not explain a rejection
  // here.
  auto hierarchy = make_design({520}, true);
  CDB_SGATE_NETLIST* nl = hierarchy->get_netlist();
  const std::string text = cdb_write_netlist_string(nl);
  CMP_FACADE_STANDIN facade;
  TRACE trace;
  opt_chunk_by_hierarchy(nl, hierarchy.get(), nullptr, &facade);
  EXPECT_GE(trace.count("  rejected for state machine content"), 1u);
  EXPECT_EQ(trace.count(" starting multiscript"), 0u);
  // No multiscript may start, and the written netlist must stay identical, not merely equivalent.
  EXPECT_EQ(cdb_write_netlist_string(nl), text);
}

TEST(Multiscript, LevelsOutOfRangeTryNothing) {
  // Neither level nor their sum of 450 gates is large enough, while 520 is in the tests above; the
  // two sizes bracket the lower limit.
  auto hierarchy = make_design({300, 150}, false);
  CMP_FACADE_STANDIN facade;
  TRACE trace;
  opt_chunk_by_hierarchy(hierarchy->get_netlist(), hierarchy.get(), nullptr, &facade);
  EXPECT_EQ(trace.count_prefix("Looking at gates with prefix "), 0u);  // top holds 450
}

// The example designs: all their logic as one chunk, the five children, and the chunk stitched
// back (with the best child in it when one won); the simulator and berkeley-abc's dsec judge.
class MultiscriptExample : public ::testing::TestWithParam<const char*> {};

TEST_P(MultiscriptExample, KeepsTheFunction) {
  namespace fs = std::filesystem;
  const std::string name = GetParam();
  auto nl = cdb_read_yosys_json_file(std::string(GW_SOURCE_DIR) + "/examples/" + name + ".json");
  auto before = clone_netlist(*nl);
  CDB_SGATE_HIERARCHY hierarchy("top");
  CMP_FACADE_STANDIN facade;
  std::vector<CDB_SGATE_NODE*> gates;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_sgate_type() != CDB_SGATE_IO_ENUM) gates.push_back(n);
  // The order matters from here on: the subnetlist is created from the gates, the multiscript
  // works on that chunk, and stitch_back returns the result to nl before nl is checked.
  OPT_OTHER_SUBNET chunk(nl.get(), &facade);
  chunk.create_subnetlist(&gates);
  TRACE trace;
  (void)opt_multiscript(chunk, &hierarchy, nullptr, &facade);
  EXPECT_EQ(trace.count(" end of multiscript"), 1u);
  chunk.stitch_back(false, false);
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));

  // Comes after the simulator checks, so those have run whether or not the tool is present.
  GW_REQUIRE_TOOL("berkeley-abc");
  const fs::path dir = fs::path(GW_BINARY_DIR) / "multiscript_examples" / name;
  // Starting from an empty directory keeps files of an earlier run from being taken for this
  // one's. Each example has its own directory, so the examples do not overwrite each other.
  fs::remove_all(dir);
  fs::create_directories(dir);
  cdb_write_blif_file(before.get(), (dir / "before.blif").string());
  cdb_write_blif_file(nl.get(), (dir / "after.blif").string());
  bool sequential = false;
  // One register in the reference netlist is enough to need the sequential check, dsec; purely
  // combinational designs use cec.
  for (CDB_SGATE_NODE* n : before->get_nodes()) sequential = sequential || cdb_is_sequential(n);
  const std::string cmd = "cd '" + dir.string() + "' && berkeley-abc -c '" + (sequential ? "dsec" : "cec") +
                          " before.blif after.blif' > abc.txt 2>&1";
  // The exit status only tells that the command ran, so the verdict is looked up in the captured
  // text below, which is also printed on a mismatch.
  ASSERT_EQ(plat_run(cmd), 0);
  std::ifstream in(dir / "abc.txt");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Networks are equivalent"), std::string::npos) << text.str();
}

// Each name serves as the stem of the JSON file under examples and as the name of the output
// directory.
INSTANTIATE_TEST_SUITE_P(Examples, MultiscriptExample,
                         ::testing::Values("counter", "accumulator", "fsm", "adder_tree", "mux_bank", "decoder",
                                           "shifter"));

}  // namespace
