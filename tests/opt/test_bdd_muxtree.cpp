// MUX-tree restructuring: the support records of a head, the local moves (each checked for
// function by simulation), and the random walk that rebuilds MUX sub-netlists as LUT cells.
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
#include "opt_other_subnet.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_rand.h"
#include "gw_test_env.h"

namespace {

using gwlut::CUT;
using gwlut::cost_of;
using gwlut::file_text;

std::string header(int inputs) { return gwlut::header(inputs, "m"); }

struct SUPPORT_CASE {
  const char* name;
  std::string body;
  uint32_t head;
  size_t moves;         // kind-0 moves of the head
  int first_score;
  size_t first_members;
  size_t first_support;
};

const SUPPORT_CASE k_support_cases[] = {
    // A head of pins alone: one record of its three sources, the head its only member.
    {"leaf_head", "mux 10 : 1.0 2.0 3.0\noutput 30 \"o\" : 10.0\n", 10, 1, 100, 1, 3},
    // The same head feeding only a MUX scores half.
    {"feeds_only_muxes", "mux 10 : 1.0 2.0 3.0\nmux 11 : 10.0 4.0 5.0\noutput 30 \"o\" : 11.0\n", 10, 1, 50, 1, 3},
    // Two inputs with one source take one slot.
    {"shared_source", "mux 10 : 1.0 1.0 2.0\noutput 30 \"o\" : 10.0\n", 10, 1, 100, 1, 2},
    // A 4:1 tree over seven signals: the whole tree, the cuts at either data MUX or both, each
    // with the head.
    {"seven_signals",
     "mux 10 : 1.0 2.0 3.0\nmux 11 : 4.0 5.0 6.0\nmux 12 : 10.0 11.0 7.0\noutput 30 \"o\" : 12.0\n", 12, 4, 100, 3, 7},
    // Nine signals: no record covers the whole tree (the best has three of its four MUXes); the
    // cuts at 10 or 11 need seven signals, at both five, at 12 three.
    {"nine_signals",
     "mux 10 : 1.0 2.0 3.0\nmux 11 : 4.0 5.0 6.0\nmux 12 : 10.0 11.0 7.0\nmux 13 : 12.0 8.0 9.0\n"
     "output 30 \"o\" : 13.0\n",
     13, 4, 100, 3, 7},
    // A seven-signal record whose head select is not in it is dropped: the head's select is 11,
    // a MUX member of the tree.
    {"select_not_in_support",
     "mux 10 : 1.0 2.0 3.0\nmux 11 : 4.0 5.0 6.0\nmux 12 : 10.0 7.0 11.0\noutput 30 \"o\" : 12.0\n", 12, 3, 100, 2, 5},
};

class SupportRebuilds : public ::testing::TestWithParam<SUPPORT_CASE> {};

TEST_P(SupportRebuilds, RecordsAndScores) {
  const SUPPORT_CASE& c = GetParam();
  CUT cut(header(9) + c.body + "end\n");
  move_list moves;
  cut.sub->suggest_support_rebuilds(cut.head(c.head), &moves);
  std::unique_ptr<move_list, void (*)(move_list*)> guard(&moves, opt_clear_move_list);
  ASSERT_EQ(moves.size(), c.moves) << c.name;
  for (const OPT_MUX_MOVE& m : moves) EXPECT_EQ(m.move_type, MUX_SUPPORT_REBUILD);
  const auto* first = static_cast<const OPT_MUX_SUPPORT*>(moves[0].data);
  EXPECT_EQ(moves[0].score, c.first_score) << c.name;
  EXPECT_EQ(first->m_members.size(), c.first_members) << c.name;
  size_t used = 0;
  for (CDB_SGATE_OTERM* s : first->m_support) used += s != nullptr;
  EXPECT_EQ(used, c.first_support) << c.name;
  // Scores fall with the member count; no record without members becomes a move.
  for (const OPT_MUX_MOVE& m : moves) {
    const auto* r = static_cast<const OPT_MUX_SUPPORT*>(m.data);
    EXPECT_FALSE(r->m_members.empty());
    EXPECT_LE(m.score, moves[0].score);
  }
  opt_clear_move_list(&moves);
  EXPECT_TRUE(moves.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SupportRebuilds, ::testing::ValuesIn(k_support_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SupportRecords, MergeDropsMembersFromSupport) {
  CUT cut(header(3) + "mux 10 : 1.0 2.0 3.0\nmux 11 : 10.0 1.0 2.0\noutput 30 \"o\" : 11.0\nend\n");
  CDB_SGATE_OTERM* a = cut.head(10);
  CDB_SGATE_OTERM* b = cut.head(11);
  OPT_MUX_SUPPORT x, y, out;
  x.m_support[0] = a;  // 11's cut at 10 ...
  y.m_support[0] = b;
  y.m_members.push_back(a);  // ... merged with a record that re-implements 10
  EXPECT_TRUE(opt_support_merge(x, y, &out));
  EXPECT_EQ(out.m_support[0], b);
  for (int i = 1; i < 7; ++i) EXPECT_EQ(out.m_support[i], nullptr);
  // Seven used slots take no eighth signal.
  OPT_MUX_SUPPORT full;
  std::vector<CDB_SGATE_OTERM*> pins;
  for (CDB_SGATE_NODE* n : cut.sub->m_subnet->get_nodes())
    if (n->get_sgate_type() == CDB_SGATE_IO_ENUM && n->get_output_count()) pins.push_back(n->get_output_term(0));
  for (int i = 0; i < 7; ++i) full.m_support[i] = pins[0];
  EXPECT_TRUE(opt_support_add_signal(pins[0], &full));
  EXPECT_FALSE(opt_support_add_signal(a, &full));
}

// The local moves on a 4:1 tree H = S ? B : A (A, B sharing select s), with inversions on the
// way and, in "shared", data MUXes that feed other gates too: every move keeps the function.
struct MOVE_CASE {
  const char* name;
  std::string body;
  uint32_t kind;
};

const char* const k_mux41 =
    "mux 10 : 1.0 ~2.0 3.0\nmux 11 : ~4.0 5.0 ~3.0\nmux 12 : ~10.0 11.0 6.0\noutput 30 \"o\" : 12.0\n";
const char* const k_mux41_shared =
    "mux 10 : 1.0 2.0 3.0\nmux 11 : 4.0 5.0 3.0\nmux 12 : 10.0 ~11.0 ~6.0\noutput 30 \"o\" : 12.0\n"
    "output 31 \"p\" : 10.0\noutput 32 \"q\" : ~11.0\n";

const MOVE_CASE k_move_cases[] = {
    {"select_swap", k_mux41, MUX_41_SELECT_SWAP},
    {"decomp_d0", k_mux41, MUX_41_DECOMP_D0},
    {"decomp_d1", k_mux41, MUX_41_DECOMP_D1},
    {"hoist", k_mux41, MUX_41_HOIST_D11},
    {"support_rebuild", k_mux41, MUX_SUPPORT_REBUILD},
    {"shared_select_swap", k_mux41_shared, MUX_41_SELECT_SWAP},
    {"shared_decomp_d0", k_mux41_shared, MUX_41_DECOMP_D0},
    {"shared_decomp_d1", k_mux41_shared, MUX_41_DECOMP_D1},
    {"shared_hoist", k_mux41_shared, MUX_41_HOIST_D11},
    {"xor_swap", "mux 10 : 1.0 ~1.0 2.0\noutput 30 \"o\" : 10.0\n", MUX_XOR_SWAP},
    {"xor_swap_inverted_select", "mux 10 : ~1.0 1.0 ~2.0\noutput 30 \"o\" : ~10.0\n", MUX_XOR_SWAP},
};

class Moves : public ::testing::TestWithParam<MOVE_CASE> {};

TEST_P(Moves, KeepTheFunction) {
  const MOVE_CASE& c = GetParam();
  CUT cut(header(6) + c.body + "end\n");
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*cut.sub->m_subnet);
  CDB_SGATE_OTERM* head = cut.head(c.body.find("mux 12") != std::string::npos ? 12 : 10);
  move_list moves;
  cut.sub->build_move_list(head, &moves);
  OPT_MUX_MOVE* move = nullptr;
  for (OPT_MUX_MOVE& m : moves)
    if (m.move_type == c.kind && !move) move = &m;
  ASSERT_NE(move, nullptr) << c.name;
  CDB_SGATE_OTERM* next = cut.sub->execute_move(head, move);
  opt_clear_move_list(&moves);
  EXPECT_EQ(next != nullptr, c.kind >= MUX_41_DECOMP_D0) << c.name;
  if (next) {
    // The walk goes on with the best support rebuild of the next head.
    cut.sub->suggest_support_rebuilds(next, &moves);
    ASSERT_FALSE(moves.empty());
    cut.sub->execute_move(next, &moves[0]);
    opt_clear_move_list(&moves);
  }
  cut.sub->m_subnet->prepare_for_use();
  cut.sub->m_subnet->sweep();
  EXPECT_TRUE(expect_same_function(*before, *cut.sub->m_subnet)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Moves, ::testing::ValuesIn(k_move_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MoveList, KindsInOrder) {
  CUT cut(header(6) + k_mux41 + "end\n");
  move_list moves;
  cut.sub->build_move_list(cut.head(12), &moves);
  std::vector<uint32_t> kinds;
  for (const OPT_MUX_MOVE& m : moves) kinds.push_back(m.move_type);
  ASSERT_GE(kinds.size(), 5u);
  EXPECT_EQ(std::vector<uint32_t>(kinds.begin(), kinds.begin() + 5),
            (std::vector<uint32_t>{MUX_41_HOIST_D11, MUX_41_SELECT_SWAP, MUX_41_DECOMP_D0, MUX_41_DECOMP_D1,
                                   MUX_SUPPORT_REBUILD}));
  EXPECT_EQ(moves[0].score, 75);
  EXPECT_EQ(moves[1].score, 50);
  opt_clear_move_list(&moves);
  // Inner selects from different sources: no 4:1 move.
  CUT other(header(7) + "mux 10 : 1.0 2.0 3.0\nmux 11 : 4.0 5.0 7.0\nmux 12 : 10.0 11.0 6.0\noutput 30 \"o\" : 12.0\nend\n");
  other.sub->build_move_list(other.head(12), &moves);
  for (const OPT_MUX_MOVE& m : moves) EXPECT_EQ(m.move_type, MUX_SUPPORT_REBUILD);
  opt_clear_move_list(&moves);
}

TEST(NormalizeAndMerge, EqualMuxesBecomeOne) {
  CUT cut(header(3) + "mux 10 : 1.0 2.0 3.0\nmux 11 : 1.0 2.0 3.0\nlut 12 mask=0x6 : 10.0 11.0\n"
                      "mux 13 : ~1.0 ~2.0 ~3.0\noutput 30 \"o\" : 12.0\noutput 31 \"p\" : 13.0\nend\n");
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*cut.sub->m_subnet);
  cut.sub->normalize_and_merge_muxes();
  EXPECT_EQ(cut.sub->count_21_muxes(), 2);
  for (CDB_SGATE_NODE* n : cut.sub->m_subnet->get_nodes())
    if (sutil_is_a_mux(n)) {
      EXPECT_FALSE(n->get_input_term(2)->is_inverted());
      EXPECT_FALSE(n->get_input_term(1)->is_inverted());
    }
  EXPECT_TRUE(expect_same_function(*before, *cut.sub->m_subnet));
}

// The walk on MUX sub-netlists from BDDs of random LUT netlists: every MUX is rebuilt, the
// function never changes, only a strictly cheaper trial reaches the sub-netlist, and a second run
// gives the same netlist.
TEST(RandomMuxRestructure, RandomNetlists) {
  cfg_set_value("bdd_sanity_check", "on");
  std::mt19937 rng(2312);
  int kept_count = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const int inputs = 4 + static_cast<int>(rng() % 5);
    const int luts = 2 + static_cast<int>(rng() % 4);
    std::string s = header(inputs);
    std::vector<int> signals;
    for (int i = 1; i <= inputs; ++i) signals.push_back(i);
    for (int l = 0; l < luts; ++l) {
      const unsigned k = 2 + rng() % 3;
      char hex[32];
      std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(rng() & ((1ull << (1u << k)) - 1)));
      s += "lut " + std::to_string(100 + l) + " mask=" + hex + " :";
      for (unsigned j = 0; j < k; ++j) s += " " + std::to_string(signals[rng() % signals.size()]) + ".0";
      s += "\n";
      signals.push_back(100 + l);
    }
    s += "output 900 \"o\" : " + std::to_string(100 + luts - 1) + ".0\n";
    s += "output 901 \"p\" : " + std::to_string(100 + luts / 2) + ".0\nend\n";
    const int beat = (trial % 3 == 0) ? 100000 : (trial % 3 == 1 ? 0 : 300);
    std::string written[2];
    for (int run = 0; run < 2; ++run) {
      sutil_reset_synthesized_names();
      CUT cut(s);
      ASSERT_TRUE(cut.sub->bdd_luts_to_muxes(0, nullptr)) << s;
      OPT_OTHER_SUBNET muxes(cut.sub->m_subnet, &cut.facade);
      muxes.create_from_subnet(cut.sub.get());
      std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*muxes.m_subnet);
      // In the node order the sanity check leaves.
      muxes.m_subnet->prepare_for_use();
      muxes.m_subnet->sweep();
      muxes.m_subnet->sort_by_dag_order(0);
      const std::string text = cdb_write_netlist_string(muxes.m_subnet);
      FILE* log = gw_scratch_file();
      ASSERT_TRUE(log);
      const bool kept = muxes.random_mux_restructure(beat, log);
      const std::string out = file_text(log);
      std::fclose(log);
      EXPECT_NE(out.find("  Cost to beat is " + std::to_string(beat) + " centi-ble\n"), std::string::npos);
      if (kept) {
        EXPECT_NE(out.find("Keeping this subnet for profit\n"), std::string::npos);
        EXPECT_LT(cost_of(muxes.m_subnet), beat) << s;
        EXPECT_EQ(muxes.count_21_muxes(), 0);
        kept_count += run == 0;
      } else {
        EXPECT_EQ(cdb_write_netlist_string(muxes.m_subnet), text) << s;
      }
      muxes.m_subnet->prepare_for_use();
      muxes.m_subnet->sweep();
      ASSERT_TRUE(expect_same_function(*before, *muxes.m_subnet)) << s;
      written[run] = cdb_write_netlist_string(muxes.m_subnet);
    }
    ASSERT_EQ(written[0], written[1]) << s;
  }
  EXPECT_GT(kept_count, 0);
}

TEST(RandomMuxWalk, NoMuxesOnlySweeps) {
  CUT cut(header(2) + "lut 10 mask=0x6 : 1.0 2.0\nlut 11 mask=0x6 : 1.0 2.0\noutput 30 \"o\" : 10.0\nend\n");
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*cut.sub->m_subnet);
  cut.sub->random_mux_walk();
  EXPECT_EQ(cut.sub->m_subnet->get_nodes().size(), 4u);  // two pins, one LUT, the unused copy gone
  EXPECT_TRUE(expect_same_function(*before, *cut.sub->m_subnet));
}

// A MUX of a constant function (every input tied) is rebuilt like any other.
TEST(RandomMuxWalk, ConstantMux) {
  CUT cut(header(1) + "mux 10 : GND VCC GND\nlut 11 mask=0x6 : 10.0 1.0\noutput 30 \"o\" : 11.0\nend\n");
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*cut.sub->m_subnet);
  sutil_rand_byte(true, "constant");
  cut.sub->random_mux_walk();
  EXPECT_EQ(cut.sub->count_21_muxes(), 0);
  EXPECT_TRUE(expect_same_function(*before, *cut.sub->m_subnet));
}

}  // namespace
