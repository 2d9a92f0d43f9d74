// BDD rebuilding of sub-netlists: LUTs to 2:1 MUX trees under every variable order, the cofactor
// percentages behind two of the orders, the swap search, the sanity check of output functions, and
// a fuzz run over random LUT netlists. The simulator judges every rebuild.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bdd_wbdd.h"
#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "gw_lut_fixture.h"
#include "mem_tracked.h"
#include "msg_internal_error.h"
#include "opt_bdd.h"
#include "opt_other_subnet.h"
#include "sutil_netlist.h"
#include "sutil_subnet.h"
#include "gw_test_env.h"

namespace {

using gwlut::CUT;
using gwlut::file_text;

unsigned count_non_mux_gates(const CDB_SGATE_NETLIST* nl) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* g : nl->get_nodes())
    n += g->get_sgate_type() != CDB_SGATE_IO_ENUM && g->get_sgate_type() != CDB_SGATE_MUX_ENUM;
  return n;
}

std::string header(int inputs) { return gwlut::header(inputs, "b"); }

struct MUX_CASE {
  const char* name;
  std::string body;  // gates and outputs over inputs 1..4
};

const MUX_CASE k_mux_cases[] = {
    // Three LUTs computing one four-input function: (a & b) | (c ^ d).
    {"three_luts_one_function",
     "lut 10 mask=0x8 : 1.0 2.0\nlut 11 mask=0x6 : 3.0 4.0\nlut 12 mask=0xE : 10.0 11.0\noutput 30 \"o\" : 12.0\n"},
    // Two outputs sharing logic, one of them also used inside.
    {"shared_outputs",
     "lut 10 mask=0x96 : 1.0 2.0 3.0\nlut 11 mask=0xCA : 10.0 4.0 1.0\noutput 30 \"o1\" : 10.0\noutput 31 \"o2\" : 11.0\n"},
    // A LUT that ignores one input, one reading a signal twice, inverted LUT inputs.
    {"odd_inputs",
     "lut 10 mask=0xA : 1.0 2.0\nlut 11 mask=0x6 : 3.0 3.0\nlut 12 mask=0x8 : ~10.0 ~11.0\noutput 30 \"o\" : 12.0\n"},
    // Constant functions and a single-input LUT.
    {"constants", "lut 10 mask=0x6 : 1.0 1.0\nlut 11 mask=0x1 : 2.0\noutput 30 \"o1\" : 10.0\noutput 31 \"o2\" : 11.0\n"},
};

class LutsToMuxes : public ::testing::TestWithParam<std::tuple<MUX_CASE, unsigned>> {};

TEST_P(LutsToMuxes, RebuildKeepsFunctionAndVerifiesBdds) {
  const auto& [c, method] = GetParam();
  cfg_set_value("bdd_sanity_check", "on");
  CUT cut(header(4) + c.body + "end\n");
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*cut.sub->m_subnet);
  FILE* log = gw_scratch_file();
  ASSERT_TRUE(log);
  ASSERT_TRUE(cut.sub->bdd_luts_to_muxes(method, log));
  const std::string text = file_text(log);
  std::fclose(log);
  EXPECT_TRUE(expect_same_function(*before, *cut.sub->m_subnet)) << c.name << " method " << method;
  EXPECT_EQ(count_non_mux_gates(cut.sub->m_subnet), 0u) << c.name;
  EXPECT_NE(text.find("VERF - Saved golden BDD\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    BDD using "), std::string::npos) << text;
  EXPECT_NE(text.find("nodes after 10 improvement swaps\n"), std::string::npos) << text;
  EXPECT_NE(text.find("2:1 MUX sgate\n"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.rfind("VERF")), "VERF - Verified BDD (" +
                                                  std::to_string(cut.sub->m_sanity_bdd_heads.size()) + " outs) OK\n")
      << text;
  // Stitched back, the parent computes what it computed.
  std::unique_ptr<CDB_SGATE_NETLIST> parent = clone_netlist(*cut.nl);
  cut.sub->stitch_back(false, false);
  EXPECT_TRUE(expect_same_function(*parent, *cut.nl)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LutsToMuxes,
                         ::testing::Combine(::testing::ValuesIn(k_mux_cases), ::testing::Values(0u, 1u, 2u, 3u, 4u)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_m" +
                                  std::to_string(std::get<1>(info.param));
                         });

// A bdd_luts_to_muxes run that the sanity check catches: the golden BDDs are of another function.
TEST(SanityCheck, MismatchIsAnInternalError) {
  cfg_set_value("bdd_sanity_check", "on");
  CUT cut(header(2) + "lut 10 mask=0x8 : 1.0 2.0\noutput 30 \"o\" : 10.0\nend\n");
  cut.sub->bdd_sanity_check(nullptr);
  ASSERT_NE(cut.sub->m_sanity_bdd_mgr, nullptr);
  cut.sub->bdd_sanity_check(nullptr);  // unchanged: verifies
  for (CDB_SGATE_NODE* n : cut.sub->m_subnet->get_nodes())
    if (CDB_SGATE_LUT* l = n->cast_to_lut()) l->set_lut_mask(CDB_LUTMASK(2, 0xE));
  EXPECT_THROW(cut.sub->bdd_sanity_check(nullptr), MSG_INTERNAL_ERROR_EXCEPTION);
  // clear releases the recording.
  cut.sub->clear();
  EXPECT_EQ(cut.sub->m_sanity_bdd_mgr, nullptr);
  EXPECT_TRUE(cut.sub->m_sanity_bdd_heads.empty());
}

// Off, the check reads nothing; on, an output pin driven inverted gets an inverter in front.
TEST(SanityCheck, OffDoesNothingOnInsertsInverters) {
  CUT cut(header(2) + "lut 10 mask=0x8 : 1.0 2.0\noutput 30 \"o\" : 10.0\nend\n");
  CDB_SGATE_NODE* opin = nullptr;
  for (CDB_SGATE_NODE* n : cut.sub->m_subnet->get_nodes())
    if (sutil_is_a_output_pin(n)) opin = n;
  ASSERT_TRUE(opin);
  opin->get_input_term(0)->set_inverted(true);
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*cut.sub->m_subnet);
  const std::string text = cdb_write_netlist_string(cut.sub->m_subnet);
  cut.sub->bdd_sanity_check(nullptr);
  EXPECT_EQ(cdb_write_netlist_string(cut.sub->m_subnet), text);
  EXPECT_EQ(cut.sub->m_sanity_bdd_mgr, nullptr);
  cfg_set_value("bdd_sanity_check", "on");
  cut.sub->bdd_sanity_check(nullptr);
  EXPECT_FALSE(opin->get_input_term(0)->is_inverted());
  EXPECT_EQ(opin->get_input_term(0)->get_source()->get_my_node()->get_sgate_type(), CDB_SGATE_COMB_ENUM);
  EXPECT_TRUE(expect_same_function(*before, *cut.sub->m_subnet));
  cut.sub->bdd_sanity_check(nullptr);  // verifies against the recording
}

// Percentages: an AND gives each source 50, an XOR 100, an ignored input 0; an input that reaches
// no output keeps -1 and sorts last (method 1 order).
TEST(CofactorPct, ByLutFunction) {
  CUT cut(header(5) +
          "lut 10 mask=0x8 : 1.0 2.0\nlut 11 mask=0x6 : 3.0 10.0\nlut 12 mask=0xA : 4.0 1.0\n"
          "lut 13 mask=0x8 : 11.0 12.0\noutput 30 \"o\" : 13.0\nlut 14 mask=0x2 : 5.0\nend\n");
  // Input 5 feeds only 14, which is dead and swept.
  std::vector<CDB_SGATE_OTERM*> inputs;
  cut.sub->order_inputs_by_cofactor_pct(&inputs);
  ASSERT_EQ(inputs.size(), 5u);
  std::vector<int> pct;
  for (CDB_SGATE_OTERM* t : inputs) pct.push_back(t->get_scratch());
  // 13 = AND: 11 and 12 at 50. 11 = XOR: i3 and 10 at 50. 12 = i4 alone: i4 50, i1 0 from it.
  // 10 = AND at 50: i1 and i2 at 25.
  EXPECT_EQ(pct, (std::vector<int>{50, 50, 25, 25, -1}));
  EXPECT_EQ(cut.sub->m_ipin_to_oterm.at(inputs.back()->get_my_node())->get_my_node()->get_id(), 5u);
  EXPECT_THROW(cut.sub->order_inputs_by_cofactor_pct(&inputs), MSG_INTERNAL_ERROR_EXCEPTION);
}

// The swap search: nothing with fewer than two variables (zero or one) or 1000 and more; never a
// larger BDD than on entry; every function kept.
TEST(SwapSearch, NeverGrowsAndKeepsFunctions) {
  for (unsigned vars : {0u, 1u}) {
    BDD_WBDD_MGR mgr(vars, 1000, 50000, true, false);
    std::vector<BDD_WBDD> keep;
    if (vars) keep.push_back(mgr.ithvar(0));
    const int size = mgr.size();
    opt_bdd_improve_order_by_swaps(&mgr);
    EXPECT_EQ(mgr.size(), size);
    EXPECT_EQ(opt_bdd_widest_level(&mgr), 0);
  }
  std::mt19937 rng(7);
  for (int trial = 0; trial < 40; ++trial) {
    const unsigned n = 2 + trial % 9;
    BDD_WBDD_MGR mgr(n, 1000, 50000, true, false);
    std::vector<BDD_WBDD> f;
    for (int k = 0; k < 3; ++k) {
      BDD_WBDD x = mgr.false_bdd();
      for (int t = 0; t < 5; ++t) {
        BDD_WBDD cube = mgr.true_bdd();
        for (unsigned v = 0; v < n; ++v)
          if (rng() % 3 == 0) cube &= (rng() & 1) ? mgr.ithvar(v) : mgr.nithvar(v);
        x |= cube;
      }
      f.push_back(x);
    }
    const std::vector<uint32_t> ids = {f[0].node_index(), f[1].node_index(), f[2].node_index()};
    mgr.garbage_collect();
    const int size = mgr.size();
    opt_bdd_improve_order_by_swaps(&mgr);
    EXPECT_LE(mgr.size(), size);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f[k].node_index(), ids[k]);
  }
  BDD_WBDD_MGR big(1000, 1000, 50000, true, false);
  std::vector<BDD_WBDD> keep = {big.ithvar(0) & big.ithvar(999)};
  const int size = big.size();
  opt_bdd_improve_order_by_swaps(&big);
  EXPECT_EQ(big.level_of_var(999), 999);
  EXPECT_EQ(big.size(), size);
}

// The split form: an output pin fed straight by an input pin gets an AND first; the BDDs are then
// implemented as MUXes beside the old gates.
TEST(OutputsToMuxes, WiresPinsAndImplements) {
  CUT cut(header(3) + "lut 10 mask=0x96 : 1.0 2.0 3.0\noutput 30 \"o\" : 10.0\nend\n");
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*cut.sub->m_subnet);
  // An extra output pin fed directly by the first input pin.
  CDB_SGATE_NODE* ipin = nullptr;
  for (CDB_SGATE_NODE* n : cut.sub->m_subnet->get_nodes())
    if (sutil_is_a_input_pin(n) && !ipin) ipin = n;
  auto* extra = new CDB_SGATE_IO(nullptr, CDB_IO_OUTPUT);
  extra->set_input_term(new CDB_SGATE_ITERM(extra), 0);
  extra->set_instance_name("top|extra_pin");
  cut.sub->m_subnet->add_node(extra, true);
  ipin->get_output_term(0)->insert_fanout(extra->get_input_term(0));
  extra->get_input_term(0)->set_inverted(true);
  std::unique_ptr<CDB_SGATE_NETLIST> with_extra = clone_netlist(*cut.sub->m_subnet);
  std::vector<CDB_SGATE_OTERM*> inputs, gates, outputs;
  std::vector<BDD_WBDD> table;
  for (unsigned method : {0u}) {
    BDD_WBDD_MGR* mgr = cut.sub->bdd_outputs_to_muxes(method, &inputs, &gates, &outputs, &table, nullptr);
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(outputs.size(), 2u);
    EXPECT_EQ(extra->get_input_term(0)->get_source()->get_my_node()->get_sgate_type(), CDB_SGATE_COMB_ENUM);
    cut.sub->implement_bdds_as_muxes(&inputs, &outputs, mgr, &table, nullptr);
    table.clear();
    mem_delete_object(mgr);
  }
  cut.sub->m_subnet->prepare_for_use();
  cut.sub->m_subnet->sweep();
  EXPECT_EQ(count_non_mux_gates(cut.sub->m_subnet), 0u);
  EXPECT_TRUE(expect_same_function(*with_extra, *cut.sub->m_subnet));
}

// Random LUT netlists of 4 to 12 inputs through every BDD method: the function never changes and
// two runs give the same netlist text.
std::string random_lut_netlist(std::mt19937& rng) {
  const int inputs = 4 + static_cast<int>(rng() % 9);
  const int luts = 2 + static_cast<int>(rng() % 9);
  std::string s = header(inputs);
  std::vector<int> signals;
  for (int i = 1; i <= inputs; ++i) signals.push_back(i);
  for (int l = 0; l < luts; ++l) {
    const int id = 100 + l;
    const unsigned k = 1 + rng() % 4;
    uint64_t mask = (static_cast<uint64_t>(rng()) << 32) | rng();
    if (k < 6) mask &= (1ull << (1u << k)) - 1;
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(mask));
    s += "lut " + std::to_string(id) + " mask=" + hex + " :";
    for (unsigned j = 0; j < k; ++j) {
      // Mostly recent signals, so that the LUTs chain into cones.
      const size_t at = signals.size() - 1 - rng() % std::min<size_t>(signals.size(), 6);
      s += std::string(" ") + (rng() % 4 == 0 ? "~" : "") + std::to_string(signals[at]) + ".0";
    }
    s += "\n";
    signals.push_back(id);
  }
  s += "output 900 \"o0\" : " + std::to_string(100 + luts - 1) + ".0\n";
  const int extra = static_cast<int>(rng() % 3);
  for (int e = 0; e < extra; ++e)
    s += "output " + std::to_string(901 + e) + " \"o" + std::to_string(1 + e) + "\" : " +
         std::to_string(100 + rng() % luts) + ".0\n";
  return s + "end\n";
}

TEST(BddResynFuzz, RandomLutNetlistsKeepTheirFunction) {
  std::mt19937 rng(20261226);
  for (int trial = 0; trial < 500; ++trial) {
    const std::string text = random_lut_netlist(rng);
    const unsigned method = trial % 5;
    std::string written[2];
    for (int run = 0; run < 2; ++run) {
      sutil_reset_synthesized_names();
      CUT cut(text);
      std::unique_ptr<CDB_SGATE_NETLIST> parent = clone_netlist(*cut.nl);
      if (cut.sub->bdd_luts_to_muxes(method, nullptr)) {
        EXPECT_EQ(count_non_mux_gates(cut.sub->m_subnet), 0u) << text;
      }
      cut.sub->stitch_back(false, false);
      ASSERT_TRUE(expect_same_function(*parent, *cut.nl)) << "method " << method << "\n" << text;
      written[run] = cdb_write_netlist_string(cut.nl.get());
    }
    ASSERT_EQ(written[0], written[1]) << text;
  }
}

}  // namespace

namespace {

// Unmapping of LUTs and pellmar comb cells into MUX trees, with and without CUT buffers and
// complement edges; a register is refused.
struct UNMAP_CASE {
  const char* name;
  std::string body;
  bool remove_cut;
  unsigned cut_buffers_left;
};

const UNMAP_CASE k_unmap_cases[] = {
    {"luts", "lut 10 mask=0x96 : 1.0 2.0 3.0\nlut 11 mask=0xCA : 10.0 4.0 1.0\noutput 30 \"o\" : 11.0\n", false, 0},
    {"seven_support",
     "lut 10 mask=0x6996699669966996 : 1.0 2.0 3.0 4.0 5.0 6.0\nlut 11 mask=0x8 : 10.0 7.0\noutput 30 \"o\" : 11.0\n",
     false, 0},
    {"cut_buffers_removed",
     "lut 10 mask=0x8 : 1.0 2.0\nbuf 11 type=cut : ~10.0\nlut 12 mask=0x6 : 11.0 3.0\noutput 30 \"o\" : 12.0\n", true,
     0},
    {"cut_buffers_kept",
     "lut 10 mask=0x8 : 1.0 2.0\nbuf 11 type=cut : ~10.0\nlut 12 mask=0x6 : 11.0 3.0\noutput 30 \"o\" : 12.0\n", false,
     1},
    {"pellmar_cell",
     "wys 10 cell=0 mask=0xFE80FE80FE80FE80 outs=1 : 1.0@dataa 2.0@datab 3.0@datac 4.0@datad\n  out 0 type=combout\n"
     "output 30 \"o\" : 10.0\n",
     false, 0},
};

unsigned count_cut_buffers(const CDB_SGATE_NETLIST* nl) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* g : nl->get_nodes())
    if (CDB_SGATE_BUFFER* b = g->cast_to_buffer()) n += b->get_buffer_type() == CDB_BUFFER_CUT;
  return n;
}

class UnmapThroughBdd : public ::testing::TestWithParam<std::tuple<UNMAP_CASE, bool>> {};

TEST_P(UnmapThroughBdd, GatesBecomeMuxTrees) {
  const auto& [c, complement] = GetParam();
  CUT cut(header(7) + c.body + "end\n");
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*cut.sub->m_subnet);
  if (!c.remove_cut && c.cut_buffers_left) {
    EXPECT_THROW(cut.sub->unmap_plm_wys_combs(complement, false), MSG_INTERNAL_ERROR_EXCEPTION);
    return;
  }
  cut.sub->unmap_plm_wys_combs(complement, c.remove_cut);
  EXPECT_TRUE(expect_same_function(*before, *cut.sub->m_subnet)) << c.name;
  EXPECT_EQ(count_non_mux_gates(cut.sub->m_subnet), 0u) << c.name;
  EXPECT_EQ(count_cut_buffers(cut.sub->m_subnet), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnmapThroughBdd, ::testing::Combine(::testing::ValuesIn(k_unmap_cases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_c" : "");
                         });

TEST(UnmapThroughBdd, RegisterIsRefused) {
  CUT cut(header(2) + "dff 10 : d=1.0 clk=2.0\noutput 30 \"o\" : 10.0\nend\n");
  GW_DEBUG_CAPTURE capture(2);
  EXPECT_THROW(cut.sub->unmap_plm_wys_combs(false, true), MSG_INTERNAL_ERROR_EXCEPTION);
  EXPECT_EQ(capture.count_prefix("What is "), 1u);
}

// CUT buffers go, with the signal they carried (inverted or constant) passed on.
TEST(RemoveCutBuffers, ExcisedWithTheirSignal) {
  auto nl = cdb_read_netlist_string(header(2) + "lut 10 mask=0x8 : 1.0 2.0\nbuf 11 type=cut : ~10.0\n"
                                                "buf 12 type=cut : 11.0\nbuf 13 type=cut : GND\nbuf 14 type=plain : 1.0\n"
                                                "lut 15 mask=0x6 : 12.0 13.0\noutput 30 \"o\" : 15.0\noutput 31 \"p\" : 14.0\nend\n",
                                    "cut");
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  GW_DEBUG_CAPTURE capture(2);
  EXPECT_EQ(opt_remove_cut_buffers(nl.get()), 3);
  EXPECT_TRUE(capture.has("Removed 3 CUT buffers from the netlist"));
  EXPECT_EQ(count_cut_buffers(nl.get()), 0u);
  EXPECT_TRUE(expect_same_function(*before, *nl));
  EXPECT_EQ(opt_remove_cut_buffers(nl.get()), 0);
}

}  // namespace
