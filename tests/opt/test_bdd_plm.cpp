// Small cone resynthesis for six-input LUT devices: the decision for one cone at each bound of its
// cost, the walk over the heads, the export's switches, and random netlists; every rewrite is
// checked for function by the simulator.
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
#include "msg_internal_error.h"
#include "opt_bdd.h"
#include "plat_fs.h"
#include "rtl_host_calls.h"
#include "sutil_netlist.h"
#include "gw_test_env.h"

namespace {

using gwlut::mapped;
using gwlut::read_file;

std::string header(int inputs) { return gwlut::header(inputs, "t"); }

int count_kind(const CDB_SGATE_NETLIST& nl, CDB_SGATE_TYPE type) {
  int n = 0;
  for (CDB_SGATE_NODE* g : nl.get_nodes()) n += g->get_sgate_type() == type;
  return n;
}

int count_luts(const CDB_SGATE_NETLIST& nl) { return count_kind(nl, CDB_SGATE_LUT_ENUM); }

int count_cells(const CDB_SGATE_NETLIST& nl) {
  int n = 0;
  for (CDB_SGATE_NODE* g : nl.get_nodes()) n += g->is_wysiwyg();
  return n;
}

CDB_SGATE_NODE* node_of(const CDB_SGATE_NETLIST& nl, uint32_t id) {
  for (CDB_SGATE_NODE* g : nl.get_nodes())
    if (g->get_id() == id) return g;
  return nullptr;
}

// Six-input LUTs for the test's duration, a directory of its own for the dump files and the ini
// switches at their defaults.
class PlmConeTest : public gwlut::LUT_DIR_TEST {
 protected:
  PlmConeTest() : LUT_DIR_TEST(6, "gw_bdd_plm_", true) {}
};

// The decision for one cone: its cut is every input pin, in order; its head is node 50, which
// output 99 reads. cost is the exclusive members' cost in tenths of an ALE.
struct DECISION_CASE {
  const char* name;
  int inputs;
  std::string body;
  int real_inputs;  // -1: the cone is refused before its BDD is built
  bool rebuilt;
  const char* log_line;  // a line the log must hold, or ""
  int luts_after;
  int cells_after;
};

const DECISION_CASE k_decisions[] = {
    // At most six real inputs: one LUT replaces the cone when the cone costs more than that LUT,
    // or as much when it has two or more exclusive members.
    {"s6_one_member_cost10", 6, "lut 50 mask=0x6996966996696996 : 1.0 2.0 3.0 4.0 5.0 6.0\n", 6, false, "", 1, 0},
    {"s6_two_members_cost10", 6, "lut 48 mask=0x6996 : 1.0 2.0 3.0 4.0\nlut 50 mask=0x96 : 48.0 5.0 6.0\n", 6, true,
     "  Replaced as 6 LUT\n", 1, 0},
    {"s6_plm_cell_cost7", 6,
     "wys 50 cell=0 mask=0x6996966996696996 outs=1 : 1.0@dataa 2.0@datab 3.0@datac 4.0@datad 5.0@datae 6.0@dataf\n"
     "  out 0 type=combout\n",
     6, false, "", 0, 1},
    {"s5_one_member_cost8", 5, "lut 50 mask=0x96696996 : 1.0 2.0 3.0 4.0 5.0\n", 5, false, "", 1, 0},
    {"s5_two_members_cost8", 5, "lut 48 mask=0x96696996 : 1.0 2.0 3.0 4.0 5.0\nlut 50 mask=0x1 : 48.0\n", 5, true,
     "  Replaced as 6 LUT\n", 1, 0},
    {"s5_cost10", 5, "lut 48 mask=0x6996 : 1.0 2.0 3.0 4.0\nlut 50 mask=0x6 : 48.0 5.0\n", 5, true,
     "  Replaced as 6 LUT\n", 1, 0},
    {"s4_one_member_cost5", 4, "lut 50 mask=0x6996 : 1.0 2.0 3.0 4.0\n", 4, false, "", 1, 0},
    {"s4_two_members_cost5", 4, "lut 48 mask=0x6996 : 1.0 2.0 3.0 4.0\nlut 50 mask=0x1 : 48.0\n", 4, true,
     "  Replaced as 6 LUT\n", 1, 0},
    {"s3_cost10", 3, "lut 48 mask=0x8 : 1.0 2.0\nlut 50 mask=0x6 : 48.0 3.0\n", 3, true, "  Replaced as 6 LUT\n", 1, 0},
    // x1 & !x1: a constant LUT.
    {"s0_constant", 1, "lut 48 mask=0x1 : 1.0\nlut 50 mask=0x8 : 1.0 48.0\n", 0, true, "  Replaced as 6 LUT\n", 1, 0},
    // Seven real inputs: the seven-input cell above cost 10, when the function fits it.
    // p ? a : (q ? b : (r ? c : z)) with z=1, c=2, r=3, b=4, q=5, a=6, p=7 (cost 15).
    {"s7_cell_cost15", 7,
     "lut 47 mask=0xCA : 1.0 2.0 3.0\nlut 48 mask=0xCA : 47.0 4.0 5.0\nlut 50 mask=0xCA : 48.0 6.0 7.0\n", 7, true,
     "  Replaced as 7 input PLM cell\n", 0, 1},
    // (e ? g : c) ^ a ^ b ^ d ^ f fits the cell; at cost 10 it is not tried, at 12 (a six-input
    // comb cell and a LUT) it is built.
    {"s7_cell_fits_cost10", 7, "lut 48 mask=0x35CA : 1.0 2.0 3.0 4.0\nlut 50 mask=0x6996 : 48.0 5.0 6.0 7.0\n", 7,
     false, "    7 input PLM reorder failed\n", 2, 0},
    {"s7_cell_fits_cost12", 7,
     "wys 48 cell=0 mask=0x35CACA35CA3535CA outs=1 : 1.0@dataa 2.0@datab 3.0@datac 4.0@datad 5.0@datae 6.0@dataf\n"
     "  out 0 type=combout\nlut 50 mask=0x6 : 48.0 7.0\n",
     7, true, "  Replaced as 7 input PLM cell\n", 0, 1},
    // p(1..7) & x1 fits no cell: it stays at cost 25 and becomes MUX(6,6) at 26.
    {"s7_no_cell_cost25", 7,
     "lut 46 mask=0x6996 : 1.0 2.0 3.0 4.0\nlut 47 mask=0x6 : 46.0 5.0\nlut 48 mask=0x6 : 47.0 6.0\n"
     "lut 49 mask=0x6 : 48.0 7.0\nlut 50 mask=0x8 : 49.0 1.0\n",
     7, false, "    7 input PLM reorder failed\n", 5, 0},
    {"s7_no_cell_cost26", 7,
     "lut 47 mask=0x96696996 : 1.0 2.0 3.0 4.0 5.0\nlut 48 mask=0x96969696 : 47.0 6.0 7.0 1.0 2.0\n"
     "lut 49 mask=0x8 : 48.0 1.0\nlut 50 mask=0x8 : 49.0 1.0\n",
     7, true, "  Replaced as MUX(6,6)\n", 3, 0},
    // Eight real inputs: p(1..8) & x1 stays at cost 50 and becomes MUX(6,6,6,6) at 51.
    {"s8_cost50", 8,
     "lut 40 mask=0x6996 : 1.0 2.0 3.0 4.0\nlut 41 mask=0x6996 : 40.0 5.0 6.0 7.0\nlut 42 mask=0x6 : 41.0 8.0\n"
     "lut 43 mask=0x8 : 42.0 1.0\nlut 44 mask=0x8 : 43.0 1.0\nlut 45 mask=0x8 : 44.0 1.0\nlut 46 mask=0x8 : 45.0 1.0\n"
     "lut 47 mask=0x8 : 46.0 1.0\nlut 48 mask=0x8 : 47.0 1.0\nlut 50 mask=0x8 : 48.0 1.0\n",
     8, false, "", 10, 0},
    {"s8_cost51", 8,
     "lut 40 mask=0x96696996 : 1.0 2.0 3.0 4.0 5.0\nlut 41 mask=0x69966996 : 40.0 6.0 7.0 8.0 1.0\n"
     "lut 43 mask=0x8 : 41.0 1.0\nlut 44 mask=0x8 : 43.0 1.0\nlut 45 mask=0x8 : 44.0 1.0\nlut 46 mask=0x8 : 45.0 1.0\n"
     "lut 47 mask=0x8 : 46.0 1.0\nlut 48 mask=0x8 : 47.0 1.0\nlut 50 mask=0x8 : 48.0 1.0\n",
     8, true, "  Replaced as MUX(6,6,6,6)\n", 5, 0},
    // Nine real inputs: nothing.
    {"s9_nothing", 9,
     "lut 48 mask=0x6996 : 1.0 2.0 3.0 4.0\nlut 49 mask=0x6996 : 48.0 5.0 6.0 7.0\nlut 50 mask=0x96 : 49.0 8.0 9.0\n", 9,
     false, "", 3, 0},
    // A 2:1 MUX gate is not cone logic: the cone is invalid and stays.
    {"invalid_cone", 3, "mux 48 : 1.0 2.0 3.0\nlut 50 mask=0x6 : 48.0 1.0\n", -1, false, "", 1, 0},
    // A COMB gate is cone logic but has no cost: with it among the exclusive members the cone
    // stays; shared with another output (not exclusive) the LUT alone is weighed (cost 5 in one
    // member over three inputs: it stays), and the dump leaves out its estimate.
    {"comb_exclusive_member", 3, "and 48 : 1.0 ~2.0\nlut 50 mask=0x6 : 48.0 3.0\n", -1, false, "", 1, 0},
    {"comb_shared_member", 3, "and 48 : 1.0 ~2.0\nlut 50 mask=0x6 : 48.0 3.0\noutput 98 \"p\" : 48.0\n", 3, false,
     "  Subnet is 3 ins 2 members 2 outs\n", 1, 0},
};

class PlmDecisions : public PlmConeTest, public ::testing::WithParamInterface<DECISION_CASE> {};

TEST_P(PlmDecisions, OneCone) {
  const DECISION_CASE& c = GetParam();
  sutil_reset_synthesized_names();
  std::unique_ptr<CDB_SGATE_NETLIST> nl = mapped(header(c.inputs) + c.body + "output 99 \"o\" : 50.0\nend\n");
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  std::vector<CDB_SGATE_OTERM*> cut;
  for (int i = 1; i <= c.inputs; ++i) cut.push_back(node_of(*nl, static_cast<uint32_t>(i))->get_output_term(0));
  CDB_SGATE_NODE* head = node_of(*nl, 50);
  ASSERT_TRUE(head);
  CDB_SGATE_OTERM* out = head->get_output_term(0);
  const std::vector<OPT_CONE_DESCRIPTION> descriptions{OPT_CONE_DESCRIPTION{out, 0, cut}};
  OPT_BDD_CONE cone;
  CMP_FACADE_STANDIN facade;
  std::FILE* log = gw_scratch_file();
  ASSERT_TRUE(log);
  const bool rebuilt = opt_bdd_remap_small_plm_cone(descriptions, nl.get(), &facade, log, &cone);
  std::string text(static_cast<size_t>(std::ftell(log)), '\0');
  std::rewind(log);
  ASSERT_EQ(std::fread(text.data(), 1, text.size(), log), text.size());
  std::fclose(log);
  EXPECT_EQ(rebuilt, c.rebuilt) << c.name << "\n" << text;
  if (c.real_inputs >= 0) {
    EXPECT_NE(text.find("    " + std::to_string(c.real_inputs) + " real dependent inputs\n"), std::string::npos)
        << c.name << "\n" << text;
  } else {
    EXPECT_EQ(text.find("real dependent inputs"), std::string::npos) << c.name << "\n" << text;
  }
  if (*c.log_line) {
    EXPECT_NE(text.find(c.log_line), std::string::npos) << c.name << "\n" << text;
  }
  if (!c.rebuilt) {
    EXPECT_EQ(text.find("  Replaced as"), std::string::npos) << c.name << "\n" << text;
    EXPECT_GT(out->get_fanout_count(), 0u) << c.name;
  }
  nl->sweep();
  EXPECT_EQ(count_luts(*nl), c.luts_after) << c.name << "\n" << text;
  EXPECT_EQ(count_cells(*nl), c.cells_after) << c.name;
  for (CDB_SGATE_NODE* g : nl->get_nodes())
    if (g->get_sgate_type() == CDB_SGATE_LUT_ENUM) {
      EXPECT_LE(g->get_input_count(), 6u) << c.name;
    }
  ASSERT_TRUE(expect_same_function(*before, *nl)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PlmDecisions, ::testing::ValuesIn(k_decisions),
                         [](const auto& info) { return std::string(info.param.name); });

// Heads of the walk: LUTs without their three protecting flag bits, and comb cells used only
// through their LUT output. A protected LUT can still be a member of another head's cone.
struct HEAD_CASE {
  const char* name;
  int inputs;
  std::string body;
  int redone;
  int luts_after;
};

const HEAD_CASE k_heads[] = {
    {"no_logic", 2, "output 30 \"o\" : 1.0\n", 0, 0},
    {"plain_head", 3, "lut 48 mask=0x8 : 1.0 2.0\nlut 50 mask=0x6 : 48.0 3.0\noutput 30 \"o\" : 50.0\n", 1, 1},
    {"flag_bit0", 3, "lut 48 mask=0x8 : 1.0 2.0\nlut 50 mask=0x6 lutflags=0x1 : 48.0 3.0\noutput 30 \"o\" : 50.0\n", 0, 2},
    {"locked_mux", 3, "lut 48 mask=0x8 : 1.0 2.0\nlut 50 mask=0x6 lutflags=0x2 : 48.0 3.0\noutput 30 \"o\" : 50.0\n", 0, 2},
    {"dont_unmap", 3, "lut 48 mask=0x8 : 1.0 2.0\nlut 50 mask=0x6 lutflags=0x4 : 48.0 3.0\noutput 30 \"o\" : 50.0\n", 0, 2},
    {"other_flag_bits", 3, "lut 48 mask=0x8 : 1.0 2.0\nlut 50 mask=0x6 lutflags=0xF8 : 48.0 3.0\noutput 30 \"o\" : 50.0\n",
     1, 1},
    {"protected_member", 3, "lut 48 mask=0x8 lutflags=0x4 : 1.0 2.0\nlut 50 mask=0x6 : 48.0 3.0\noutput 30 \"o\" : 50.0\n",
     1, 1},
    // A comb cell over two LUTs (cost 17 over five signals) becomes one LUT.
    {"plm_cell_head", 5,
     "lut 46 mask=0x8 : 1.0 2.0\nlut 47 mask=0x6 : 3.0 4.0\n"
     "wys 50 cell=0 mask=0x00000000000000E8 outs=1 : 46.0@dataa 47.0@datab 5.0@datac\n  out 0 type=combout\n"
     "output 30 \"o\" : 50.0\n",
     1, 1},
    // The same cell with its sum output in use is arithmetic: no head.
    {"plm_cell_with_sum", 5,
     "lut 46 mask=0x8 : 1.0 2.0\nlut 47 mask=0x6 : 3.0 4.0\n"
     "wys 50 cell=0 mask=0x000000FF000000E8 outs=2 : 46.0@dataa 47.0@datab 5.0@datac\n  out 0 type=combout\n"
     "  out 1 type=sum\noutput 30 \"o\" : 50.0\noutput 31 \"s\" : 50.1\n",
     0, 2},
    // With only its carry out in use, the LUT output has no fanout: no head.
    // A COMB gate behind the head: that cone stays, the walk goes on without an error.
    {"comb_behind_head", 3, "and 48 : 1.0 2.0\nlut 50 mask=0x6 : 48.0 3.0\noutput 30 \"o\" : 50.0\n", 0, 1},
    {"plm_cell_with_carry_only", 5,
     "lut 46 mask=0x8 : 1.0 2.0\nlut 47 mask=0x6 : 3.0 4.0\n"
     "wys 50 cell=0 mask=0x000000FF000000E8 outs=2 : 46.0@dataa 47.0@datab 5.0@datac\n  out 0 type=combout\n"
     "  out 1 type=cout\noutput 31 \"c\" : 50.1\n",
     0, 2},
};

class PlmHeads : public PlmConeTest, public ::testing::WithParamInterface<HEAD_CASE> {};

TEST_P(PlmHeads, Walk) {
  const HEAD_CASE& c = GetParam();
  std::unique_ptr<CDB_SGATE_NETLIST> nl = mapped(header(c.inputs) + c.body + "end\n");
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade;
  GW_DEBUG_CAPTURE capture(2);
  opt_bdd_small_plm_cones(nl.get(), &facade, false);
  EXPECT_TRUE(capture.has("Cutting 6 to 7...")) << c.name;
  EXPECT_TRUE(capture.has("Done - Redid " + std::to_string(c.redone) + " small PLM cones")) << c.name;
  EXPECT_FALSE(std::filesystem::exists("cut_dump.txt"));
  nl->sweep();
  EXPECT_EQ(count_luts(*nl), c.luts_after) << c.name;
  ASSERT_TRUE(expect_same_function(*before, *nl)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PlmHeads, ::testing::ValuesIn(k_heads),
                         [](const auto& info) { return std::string(info.param.name); });

// A 7-signal cone that stays is followed by an attempt with at most six signals on the same head,
// which rebuilds the part behind x1: the log says so in that order.
TEST_F(PlmConeTest, SecondAttemptWithFewerSignals) {
  std::unique_ptr<CDB_SGATE_NETLIST> nl =
      mapped(header(7) +
             "lut 46 mask=0x6996 : 1.0 2.0 3.0 4.0\nlut 47 mask=0x6 : 46.0 5.0\nlut 48 mask=0x6 : 47.0 6.0\n"
             "lut 49 mask=0x6 : 48.0 7.0\nlut 50 mask=0x8 : 49.0 1.0\noutput 99 \"o\" : 50.0\nend\n");
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade;
  opt_bdd_small_plm_cones(nl.get(), &facade, true);
  const std::string dump = read_file("cut_dump.txt");
  const std::string name = node_of(*before, 50)->get_debug_name();
  const size_t first = dump.find("Looking at " + name + " headed cone 7 ins");
  const size_t failed = dump.find("    7 input PLM reorder failed\n");
  const size_t second = dump.find("Looking at " + name + " headed cone ", first + 1);
  const size_t replaced = dump.find("  Replaced as 6 LUT\n");
  ASSERT_NE(first, std::string::npos) << dump;
  EXPECT_LT(first, failed) << dump;
  ASSERT_NE(second, std::string::npos) << dump;
  EXPECT_LT(failed, second) << dump;
  EXPECT_LT(second, replaced) << dump;
  EXPECT_EQ(dump.find(name + " headed cone 7 ins", second), std::string::npos) << dump;
  EXPECT_NE(dump.find("  Subnet is "), std::string::npos) << dump;
  EXPECT_NE(dump.find("BDD manager: "), std::string::npos) << dump;
  nl->sweep();
  EXPECT_LT(count_luts(*nl), 5);
  ASSERT_TRUE(expect_same_function(*before, *nl));
}

// The export: its debug lines, the switches that skip the 53-balance pass, the statistics reports.
TEST_F(PlmConeTest, EntrySwitches) {
  struct SWITCH_CASE {
    const char* ini;  // switched on, or ""
    bool run_53_balance;
    bool balance_runs;
  };
  const SWITCH_CASE cases[] = {{"", true, true},
                               {"ftm_no_53_balance", true, false},
                               {"", false, false},
                               {"opt_dump_soml_stats", true, true},
                               {"ftm_bdd_log", false, false}};
  for (const SWITCH_CASE& c : cases) {
    cfg_reset();
    if (*c.ini) cfg_set_value(c.ini, "on");
    std::remove("cut_dump.txt");
    std::unique_ptr<CDB_SGATE_NETLIST> nl =
        mapped(header(4) + "lut 48 mask=0x8 : 1.0 2.0\nlut 49 mask=0x6 : 48.0 3.0\nlut 50 mask=0xE : 49.0 4.0\n"
                           "output 99 \"o\" : 50.0\nend\n");
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
    CMP_FACADE_STANDIN facade;
    GW_DEBUG_CAPTURE capture(3);
    opt_bdd_small_plm_entry(nl.get(), nullptr, &facade, 35, c.run_53_balance);
    const std::string which = std::string(c.ini) + (c.run_53_balance ? " balance" : " no balance");
    EXPECT_EQ(capture.first_out_of_order({"Entering Son of MUX LUT Pellmar...", "Cutting 6 to 7...",
                                          "Leaving Son of MUX LUT Pellmar."}),
              "")
        << which;
    EXPECT_EQ(capture.count_prefix("Done - Redid "), 1u) << which;
    EXPECT_EQ(capture.count_prefix("Spent "), 1u) << which;
    EXPECT_EQ(capture.count_prefix("53bal is running."), c.balance_runs ? 1u : 0u) << which;
    const bool stats = std::string(c.ini) == "opt_dump_soml_stats";
    for (const char* title : {"Statistics BEFORE_53_BAL:", "Statistics BEFORE_SMALL_CONES:", "Statistics AFTER_SOML:"})
      EXPECT_EQ(capture.count_prefix(title), stats ? 1u : 0u) << which << " " << title;
    EXPECT_EQ(std::filesystem::exists("cut_dump.txt"), std::string(c.ini) == "ftm_bdd_log") << which;
    EXPECT_EQ(count_luts(*nl), 1) << which;
    ASSERT_TRUE(expect_same_function(*before, *nl)) << which;
  }
}

// While synthesis runs in parallel the host mappers cannot run: the export leaves the netlist as it is.
TEST_F(PlmConeTest, EntryLeavesTheNetlistWhileSynthesisRunsInParallel) {
  std::unique_ptr<CDB_SGATE_NETLIST> nl =
      mapped(header(4) + "lut 48 mask=0x8 : 1.0 2.0\nlut 49 mask=0x6 : 48.0 3.0\nlut 50 mask=0xE : 49.0 4.0\n"
                         "output 99 \"o\" : 50.0\nend\n");
  CMP_FACADE_STANDIN facade;
  cdb_sgate_set_synthesis_running_in_parallel();
  opt_bdd_small_plm_entry(nl.get(), nullptr, &facade, 35, true);
  cdb_sgate_clear_synthesis_running_in_parallel();
  EXPECT_EQ(count_luts(*nl), 3);
}

TEST_F(PlmConeTest, OtherLutSizeIsAnInternalError) {
  std::unique_ptr<CDB_SGATE_NETLIST> nl =
      mapped(header(3) + "lut 48 mask=0x8 : 1.0 2.0\nlut 50 mask=0x6 : 48.0 3.0\noutput 99 \"o\" : 50.0\nend\n");
  CMP_FACADE_STANDIN facade;
  for (unsigned size : {4u, 5u}) {
    CDB_LUTMASK::max_num_inputs = size;
    EXPECT_THROW(opt_bdd_small_plm_entry(nl.get(), nullptr, &facade, 35, true), MSG_INTERNAL_ERROR_EXCEPTION) << size;
  }
  CDB_LUTMASK::max_num_inputs = 6;
  EXPECT_EQ(count_luts(*nl), 2);
}

// A cut dump that cannot be opened (a directory of that name) is an internal error.
TEST_F(PlmConeTest, UnopenableCutDumpIsAnInternalError) {
  std::filesystem::create_directory("cut_dump.txt");
  std::unique_ptr<CDB_SGATE_NETLIST> nl =
      mapped(header(3) + "lut 48 mask=0x8 : 1.0 2.0\nlut 50 mask=0x6 : 48.0 3.0\noutput 99 \"o\" : 50.0\nend\n");
  CMP_FACADE_STANDIN facade;
  EXPECT_THROW(opt_bdd_small_plm_cones(nl.get(), &facade, true), MSG_INTERNAL_ERROR_EXCEPTION);
  EXPECT_EQ(count_luts(*nl), 2);
}

// Random netlists of LUTs of 2 to 6 inputs, comb cells, COMB gates and registers over 4 to 12 inputs, through
// the export as the host calls it: the function never changes, and two runs agree.
TEST_F(PlmConeTest, RandomNetlistsFuzz) {
  std::mt19937 rng(2140);
  const int widths[] = {1, 31, 32, 33, 63, 64, 65};
  SIM_EQUIV_OPTIONS options;
  options.m_compare_registers = true;
  int fewer = 0;
  for (int trial = 0; trial < 500; ++trial) {
    const int inputs = 4 + static_cast<int>(rng() % 9);
    const int gates = trial < 7 ? widths[trial] : 2 + static_cast<int>(rng() % 10);
    std::string s = header(inputs + 1);
    std::vector<int> signals;
    for (int i = 1; i <= inputs; ++i) signals.push_back(i);
    auto pick = [&] { return std::to_string(signals[signals.size() - 1 - rng() % std::min<size_t>(signals.size(), 7)]) + ".0"; };
    for (int l = 0; l < gates; ++l) {
      const int id = 100 + l;
      const unsigned k = 1 + rng() % 6;
      const uint64_t bits = (uint64_t(rng()) << 32) | rng();
      char hex[40];
      if (rng() % 9 == 0) {
        // A COMB gate, which the cones take in but the cost estimate does not price.
        static const char* const k_gates[3] = {"and", "or", "xor"};
        const char* gate = k_gates[rng() % 3];
        const std::string a = pick();
        const char* invert = rng() % 2 ? "~" : "";
        const std::string b = pick();
        s += std::string(gate) + " " + std::to_string(id) + " : " + a + " " + invert + b + "\n";
      } else if (rng() % 6 == 0) {
        // A comb cell used through its LUT output.
        static const char* const k_ports[6] = {"dataa", "datab", "datac", "datad", "datae", "dataf"};
        std::snprintf(hex, sizeof hex, "0x%016llX", static_cast<unsigned long long>(bits));
        s += "wys " + std::to_string(id) + " cell=0 mask=" + hex + " outs=1 :";
        for (unsigned j = 0; j < k; ++j) s += " " + pick() + "@" + k_ports[j];
        s += "\n  out 0 type=combout\n";
      } else {
        const uint64_t mask = k == 6 ? bits : bits & ((uint64_t(1) << (1u << k)) - 1);
        std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(mask));
        s += "lut " + std::to_string(id) + " mask=" + hex + " :";
        for (unsigned j = 0; j < k; ++j) s += " " + pick();
        s += "\n";
      }
      signals.push_back(id);
      if (rng() % 7 == 0) {
        s += "dff " + std::to_string(600 + l) + " : d=" + std::to_string(id) + ".0 clk=" + std::to_string(inputs + 1) + ".0\n";
        signals.push_back(600 + l);
      }
    }
    s += "output 900 \"o\" : " + std::to_string(100 + gates - 1) + ".0\n";
    s += "output 901 \"p\" : " + std::to_string(100 + gates / 2) + ".0\n";
    s += "output 902 \"q\" : " + std::to_string(100 + gates / 3) + ".0\nend\n";
    // The 53-balance pass runs in every fourth trial, with the targets the host passes.
    const bool balance = trial % 4 == 0;
    const int target = (trial / 4) % 3 == 0 ? 34 : (trial / 4) % 3 == 1 ? 35 : 66;
    std::string written[2];
    for (int run = 0; run < 2; ++run) {
      sutil_reset_synthesized_names();
      std::unique_ptr<CDB_SGATE_NETLIST> nl = mapped(s);
      std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
      CMP_FACADE_STANDIN facade;
      opt_bdd_small_plm_entry(nl.get(), nullptr, &facade, target, balance);
      ASSERT_TRUE(expect_same_function(*before, *nl, options)) << s;
      for (CDB_SGATE_NODE* g : nl->get_nodes())
        if (g->get_sgate_type() == CDB_SGATE_LUT_ENUM) {
          ASSERT_LE(g->get_input_count(), 6u) << s;
        }
      written[run] = cdb_write_netlist_string(nl.get());
      fewer += run == 0 && count_luts(*nl) + count_cells(*nl) < count_luts(*before) + count_cells(*before);
    }
    ASSERT_EQ(written[0], written[1]) << s;
  }
  EXPECT_GT(fewer, 50);
}

}  // namespace
