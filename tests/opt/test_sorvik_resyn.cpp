// Sea-of-MUX resynthesis: library look-ups and their statistics, the remaps and the final MUX to
// LUT remap (checked for function by the simulator), the NAND packer, the CZLE Verilog file
// (simulated by Icarus Verilog against the mask), the verification mode and the small-CZLE dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "dev_device.h"
#include "gw_test_env.h"
#include "map_lut.h"
#include "mem_tracked.h"
#include "msg_internal_error.h"
#include "opt_other_subnet.h"
#include "opt_sorvik_resyn.h"
#include "plat_fs.h"
#include "plat_proc.h"

namespace {

// The library file, the cell files and the dumps land in the current directory: each test runs in
// a directory of its own, so tests running side by side do not read each other's files.
struct PRIVATE_WORK_DIR {
  PRIVATE_WORK_DIR() : m_old(std::filesystem::current_path()), m_dir(plat_make_temp_dir("gw_som_")) {
    if (!m_dir.empty()) std::filesystem::current_path(m_dir);
  }
  ~PRIVATE_WORK_DIR() {
    std::error_code ec;
    std::filesystem::current_path(m_old, ec);
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
  }
  std::filesystem::path m_old;
  std::string m_dir;
};

// One LUT of the given mask over the first n of six inputs.
std::unique_ptr<CDB_SGATE_NETLIST> one_lut(unsigned n, uint64_t mask) {
  std::ostringstream s;
  s << "gwn 1\nnetlist \"t\"\n";
  for (unsigned i = 0; i < 6; ++i) s << "input " << i + 1 << " \"i" << i << "\"\n";
  s << "lut 10 inst=\"top|f\" mask=0x" << std::hex << mask << std::dec << " :";
  for (unsigned i = 0; i < n; ++i) s << " " << i + 1 << ".0";
  s << "\noutput 20 \"o\" : 10.0\nend\n";
  return cdb_read_netlist_string(s.str(), "t");
}

unsigned count_kind(const CDB_SGATE_NETLIST& nl, CDB_SGATE_TYPE t) {
  unsigned c = 0;
  for (CDB_SGATE_NODE* n : nl.get_nodes()) c += n->get_sgate_type() == t;
  return c;
}

void write_file(const char* name, const std::string& text) {
  std::ofstream(name, std::ios::trunc) << text;
}

std::string read_file(const std::string& name) {
  std::ifstream f(name);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

unsigned max_lut_inputs(const CDB_SGATE_NETLIST& nl) {
  unsigned m = 0;
  for (CDB_SGATE_NODE* n : nl.get_nodes())
    if (n->get_sgate_type() == CDB_SGATE_LUT_ENUM) m = std::max(m, n->get_input_count());
  return m;
}

struct SOM_CASE {
  const char* name;
  unsigned inputs;
  uint64_t mask;
  const char* library;  // null: the device records
  std::vector<std::pair<const char*, const char*>> settings;
  const char* stats;
  bool remapped;  // the LUT is replaced
};

class SeaOfMux : public ::testing::TestWithParam<SOM_CASE> {};

TEST_P(SeaOfMux, LooksUpRemapsAndKeepsTheFunction) {
  const PRIVATE_WORK_DIR work_dir;
  const SOM_CASE& c = GetParam();
  for (const auto& [k, v] : c.settings) cfg_set_value(k, v);
  if (c.library) {
    cfg_set_value("map_get_lib_from_file", "on");
    write_file("czle_lib.txt", c.library);
  }
  auto nl = one_lut(c.inputs, c.mask);
  auto before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade(30);
  GW_DEBUG_CAPTURE capture(2);
  opt_sea_of_mux(nl.get(), &facade);
  EXPECT_TRUE(capture.has(c.stats)) << c.name;
  EXPECT_TRUE(expect_same_function(*before, *nl)) << c.name;
  // Every 2:1 MUX became a LUT of at most three inputs at the end.
  EXPECT_EQ(count_kind(*nl, CDB_SGATE_MUX_ENUM), 0u) << c.name;
  bool original_kept = false;
  for (CDB_SGATE_NODE* n : nl->get_nodes()) original_kept |= n->get_id() == 10;
  EXPECT_EQ(!original_kept, c.remapped) << c.name;
  if (c.remapped && c.settings.size() && std::string(c.settings[0].first) == "opt_sorvik_resyn_remap_mux") {
    EXPECT_LE(max_lut_inputs(*nl), 3u) << c.name;
  }
  if (c.remapped && c.settings.size() && std::string(c.settings[0].first) == "opt_sorvik_resyn_remap_4lut") {
    EXPECT_LE(max_lut_inputs(*nl), 4u) << c.name;
  }
}

const char* k_one_line_lib = "3 96 2\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, SeaOfMux,
    ::testing::Values(
        // Every two-input function is one ZLE.
        SOM_CASE{"two_input_hit", 2, 0x6, nullptr, {}, "Sorvik library lookup stats - tried 1, hit 1, missed 0", false},
        // A constant-input LUT: the unused inputs go, the function is a two-input one.
        SOM_CASE{"four_inputs_two_used", 4, 0x6666, nullptr, {}, "Sorvik library lookup stats - tried 1, hit 1, missed 0", false},
        // Wire LUTs stay unless asked.
        SOM_CASE{"wire_kept", 1, 0x2, nullptr, {}, "Sorvik library lookup stats - tried 1, hit 1, missed 0", false},
        // Missing from a one-line library: remapped by each method.
        SOM_CASE{"missing_mux", 4, 0x6AC9, k_one_line_lib, {{"opt_sorvik_resyn_remap_mux", "on"}},
                 "Sorvik library lookup stats - tried 1, hit 0, missed 1", true},
        SOM_CASE{"missing_mux_wins", 4, 0x6AC9, k_one_line_lib,
                 {{"opt_sorvik_resyn_remap_mux", "on"}, {"opt_sorvik_resyn_remap_4lut", "on"}},
                 "Sorvik library lookup stats - tried 1, hit 0, missed 1", true},
        SOM_CASE{"missing_4lut", 5, 0x6AC96AC9A5A5C3C3ull & 0xFFFFFFFFull, k_one_line_lib,
                 {{"opt_sorvik_resyn_remap_4lut", "on"}}, "Sorvik library lookup stats - tried 1, hit 0, missed 1", true},
        SOM_CASE{"missing_lib_cells", 4, 0x6AC9, k_one_line_lib, {}, "Sorvik library lookup stats - tried 1, hit 0, missed 1",
                 true},
        // The one library cell is found (its canonical form is what the LUT becomes).
        SOM_CASE{"three_input_hit", 3, 0x96, k_one_line_lib, {}, "Sorvik library lookup stats - tried 1, hit 1, missed 0",
                 false},
        SOM_CASE{"device_hit", 4, 0x6AC9, nullptr, {}, "Sorvik library lookup stats - tried 1, hit 1, missed 0", false}),
    [](const ::testing::TestParamInfo<SOM_CASE>& i) { return std::string(i.param.name); });

TEST(SeaOfMuxLibrary, MalformedLinesNameTheFileAndLine) {
  const PRIVATE_WORK_DIR work_dir;
  const std::pair<std::string, const char*> cases[] = {
      {"3 96 2\n3 zz 2\n", "czle_lib.txt line 2"},
      {"3 96 2\n\n4 6AC9\n", "czle_lib.txt line 3"},
      {"4 1FFFF 2\n", "czle_lib.txt line 1"},
      {"3 96 2\n" + std::string(150, ' ') + "3 96 2\n", "czle_lib.txt line 2"},
  };
  for (const auto& [text, where] : cases) {
    gw_reset_host_state();
    cfg_set_value("map_get_lib_from_file", "on");
    write_file("czle_lib.txt", text);
    auto nl = one_lut(4, 0x6AC9);
    CMP_FACADE_STANDIN facade(30);
    try {
      opt_sea_of_mux(nl.get(), &facade);
      ADD_FAILURE() << "no error for " << where;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(where), std::string::npos) << e.what();
    }
  }
  // A ZLE count of 0 is an internal error; a one-input line is skipped.
  gw_reset_host_state();
  cfg_set_value("map_get_lib_from_file", "on");
  write_file("czle_lib.txt", "1 2 1\n3 96 0\n");
  auto nl = one_lut(3, 0x96);
  CMP_FACADE_STANDIN facade(30);
  EXPECT_THROW(opt_sea_of_mux(nl.get(), &facade), std::exception);
}

TEST(SeaOfMuxDevice, TwoInputFunctionIsOneZle) {
  const PRIVATE_WORK_DIR work_dir;
  auto nl = one_lut(4, 0x6666);
  CMP_FACADE_STANDIN facade(30);
  OPT_SORVIK_RESYN ctx(nl.get(), &facade);
  for (CDB_SGATE_NODE* n : nl->get_nodes()) {
    if (n->get_id() != 10) continue;
    int32_t ins = 0, zles = 0;
    EXPECT_TRUE(ctx.find_in_library(n, ins, zles));
    EXPECT_EQ(ins, 2);
    EXPECT_EQ(zles, 1);
  }
}

TEST(SeaOfMuxDevice, LaterRecordWins) {
  const PRIVATE_WORK_DIR work_dir;
  CMP_FACADE_STANDIN facade(3);
  DMGR_UTILITY::create_typical_device(3);
  DEV_KS_INFO* ks = DMGR_UTILITY::get_current_device()->get_ks_info();
  const CDB_LUTMASK m(3, 0x96);
  ks->add_record(0, m.get_value(), 3, 4);
  ks->add_record(0, m.get_value(), 3, 5);
  auto nl = one_lut(3, 0x96);
  OPT_SORVIK_RESYN ctx(nl.get(), &facade);
  int32_t zles = 0;
  ASSERT_TRUE(ctx.lookup_lib_cell(m, zles));
  EXPECT_EQ(zles, 5);
}

// A MUX pair where one MUX has a constant data input: the packer saves one ZLE and keeps the
// function of the subnet.
TEST(SeaOfMuxPacking, NandPackerSavesOnConstantDataInput) {
  const PRIVATE_WORK_DIR work_dir;
  const char* text = R"(gwn 1
netlist "s"
input 1 "a"
input 2 "b"
input 3 "s0"
input 4 "s1"
mux 10 inst="top|m0" : d0=VCC d1=~2.0 sel=3.0
mux 11 inst="top|m1" : d0=~1.0 d1=10.0 sel=4.0
output 20 "o" : 11.0
end
)";
  auto nl = cdb_read_netlist_string(text, "s");
  nl->set_info_functions_and_allocate(map_ftm_allocate_transient_info, map_ftm_delete_transient_info);
  auto before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade(30);
  OPT_SORVIK_RESYN ctx(nl.get(), &facade);
  EXPECT_EQ(ctx.pack_nand_gates(nl.get(), false), 1);
  EXPECT_EQ(count_kind(*nl, CDB_SGATE_MUX_ENUM), 2u);  // apply off: nothing changes
  EXPECT_EQ(ctx.pack_nand_gates(nl.get(), true), 1);
  EXPECT_EQ(count_kind(*nl, CDB_SGATE_MUX_ENUM), 1u);
  EXPECT_TRUE(expect_same_function(*before, *nl));
  // Without a constant data input nothing packs.
  cfg_set_value("opt_sea_of_mux_pack_nand_gates_simple", "on");
  const char* none = R"(gwn 1
netlist "s"
input 1 "a"
input 2 "b"
input 3 "s0"
mux 10 : d0=~1.0 d1=~2.0 sel=3.0
mux 11 : d0=~1.0 d1=~10.0 sel=2.0
output 20 "o" : 11.0
end
)";
  auto nl2 = cdb_read_netlist_string(none, "s");
  nl2->set_info_functions_and_allocate(map_ftm_allocate_transient_info, map_ftm_delete_transient_info);
  EXPECT_EQ(ctx.pack_nand_gates(nl2.get(), false), 0);
  nl->reset_info_functions_and_delete();
  nl2->reset_info_functions_and_delete();
}

// The packer's two tries: a MUX with a constant data input packs into the ZLE of the MUX it feeds
// (upstream) only without the simple switch, and into the ZLE of a MUX feeding it (downstream)
// with or without it.
TEST(SeaOfMuxPacking, SimpleSwitchKeepsOnlyTheDownstreamTry) {
  const PRIVATE_WORK_DIR work_dir;
  const char* upstream = R"(gwn 1
netlist "s"
input 1 "a"
input 2 "b"
input 3 "s0"
input 4 "s1"
mux 10 : d0=VCC d1=~2.0 sel=3.0
mux 11 : d0=~1.0 d1=10.0 sel=4.0
output 20 "o" : 11.0
end
)";
  const char* downstream = R"(gwn 1
netlist "s"
input 1 "a"
input 2 "b"
input 3 "s0"
input 4 "s1"
mux 10 : d0=~1.0 d1=~2.0 sel=3.0
mux 11 : d0=VCC d1=~10.0 sel=4.0
output 20 "o" : 11.0
end
)";
  const struct {
    const char* text;
    bool simple;
    int saved;
  } cases[] = {{upstream, false, 1}, {upstream, true, 0}, {downstream, false, 1}, {downstream, true, 1}};
  for (const auto& c : cases) {
    gw_reset_host_state();
    if (c.simple) cfg_set_value("opt_sea_of_mux_pack_nand_gates_simple", "on");
    auto nl = cdb_read_netlist_string(c.text, "s");
    nl->set_info_functions_and_allocate(map_ftm_allocate_transient_info, map_ftm_delete_transient_info);
    auto before = clone_netlist(*nl);
    CMP_FACADE_STANDIN facade(30);
    OPT_SORVIK_RESYN ctx(nl.get(), &facade);
    EXPECT_EQ(ctx.pack_nand_gates(nl.get(), true), c.saved) << c.simple;
    EXPECT_EQ(count_kind(*nl, CDB_SGATE_MUX_ENUM), 2u - c.saved);
    EXPECT_TRUE(expect_same_function(*before, *nl));
    nl->reset_info_functions_and_delete();
  }
}

TEST(SeaOfMuxRemap, MuxWithVccDataBecomesTwoInputLut) {
  const PRIVATE_WORK_DIR work_dir;
  const char* text = R"(gwn 1
netlist "m"
input 1 "a"
input 2 "s"
mux 10 : d0=1.0 d1=VCC sel=2.0
output 20 "o" : 10.0
end
)";
  auto nl = cdb_read_netlist_string(text, "m");
  auto before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade(30);
  OPT_SORVIK_RESYN ctx(nl.get(), &facade);
  ctx.remap_muxes_to_luts(nl.get());
  EXPECT_EQ(count_kind(*nl, CDB_SGATE_MUX_ENUM), 0u);
  ASSERT_EQ(count_kind(*nl, CDB_SGATE_LUT_ENUM), 1u);
  EXPECT_EQ(max_lut_inputs(*nl), 2u);
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

TEST(SeaOfMuxRemap, RandomLogicKeepsItsFunction) {
  const PRIVATE_WORK_DIR work_dir;
  for (const char* method : {"opt_sorvik_resyn_remap_mux", "opt_sorvik_resyn_remap_4lut", ""}) {
    for (uint64_t seed : {1u, 2u, 3u}) {
      gw_reset_host_state();
      if (*method) cfg_set_value(method, "on");
      MAP_RANDOM_NETLIST_SHAPE shape;
      shape.m_inputs = 8;
      shape.m_gates = 40;
      shape.m_outputs = 4;
      shape.m_seed = seed;
      auto nl = map_random_logic_netlist(shape);
      auto before = clone_netlist(*nl);
      CMP_FACADE_STANDIN facade(30);
      opt_sea_of_mux(nl.get(), &facade);
      EXPECT_TRUE(expect_same_function(*before, *nl)) << method << " seed " << seed;
      EXPECT_EQ(count_kind(*nl, CDB_SGATE_MUX_ENUM), 0u);
    }
  }
}

// A bus of four-input LUTs over a window of the inputs (at width 1 every LUT reads the one input
// four times, so duplicate inputs merge), remapped by each method.
TEST(SeaOfMuxRemap, BusesOfEveryWidthKeepTheirFunction) {
  const PRIVATE_WORK_DIR work_dir;
  for (unsigned width : {1u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    for (const char* method : {"opt_sorvik_resyn_remap_mux", "opt_sorvik_resyn_remap_4lut", ""}) {
      gw_reset_host_state();
      if (*method) cfg_set_value(method, "on");
      cfg_set_value("map_get_lib_from_file", "on");
      write_file("czle_lib.txt", k_one_line_lib);
      std::ostringstream t;
      t << "gwn 1\nnetlist \"bus\"\n";
      for (unsigned i = 0; i < width; ++i) t << "input " << i + 1 << " \"i" << i << "\"\n";
      for (unsigned k = 0; k < width; ++k) {
        t << "lut " << 1000 + k << " mask=0x6AC9 :";
        for (unsigned j = 0; j < 4; ++j) t << " " << (k + j) % width + 1 << ".0";
        t << "\noutput " << 2000 + k << " \"o" << k << "\" : " << 1000 + k << ".0\n";
      }
      t << "end\n";
      auto nl = cdb_read_netlist_string(t.str(), "bus");
      auto before = clone_netlist(*nl);
      CMP_FACADE_STANDIN facade(30);
      opt_sea_of_mux(nl.get(), &facade);
      EXPECT_TRUE(expect_same_function(*before, *nl)) << width << " " << method;
      EXPECT_EQ(count_kind(*nl, CDB_SGATE_MUX_ENUM), 0u);
    }
  }
}

// Pellmar comb cells, six-input LUTs and comb gates beside LUTs, through each remap method and the
// early six-input passes, verbose or not.
TEST(SeaOfMuxRemap, CombCellsSixInputLutsAndGatesKeepTheirFunction) {
  const PRIVATE_WORK_DIR work_dir;
  const char* text = R"(gwn 1
netlist "mix"
input 1 "a"
input 2 "b"
input 3 "c"
input 4 "d"
input 5 "e"
input 6 "f"
input 7 "g"
lut 10 inst="top|l6" mask=0x8E3C5A96F0E1D2C3 : 1.0 2.0 3.0 4.0 5.0 6.0
wys 11 inst="top|w4" cell=0 mask=0x6AC96AC96AC96AC9 outs=1 : 1.0@dataa 2.0@datab 3.0@datac 4.0@datad
  out 0 type=combout
wys 12 inst="top|w7" cell=0 modes=120 mask=0xFF00FF00F0F0D8D8 outs=1 : 1.0@dataa 2.0@datab 3.0@datac 4.0@datad 5.0@datae 6.0@dataf 7.0@datag
  out 0 type=combout
xor 13 inst="top|x" : 1.0 ~2.0 3.0
and 14 inst="top|y" : 13.0 ~4.0 5.0 6.0 7.0
output 30 "o0" : 10.0
output 31 "o1" : 11.0
output 32 "o2" : 12.0
output 33 "o3" : ~14.0
end
)";
  const std::vector<std::vector<std::pair<const char*, const char*>>> settings = {
      {{"opt_sorvik_resyn_remap_mux", "on"}},
      {{"opt_sorvik_resyn_remap_4lut", "on"}, {"opt_replace_7luts_with_4luts", "on"}},
      {},
      {{"opt_direct_map", "on"}, {"opt_sorvik_resyn_verbose", "on"}},
      {{"opt_remap_unclusterable_6lut_first", "on"}, {"opt_sorvik_dont_keep_wire_luts", "on"}},
      {{"opt_czle_accum_mode", "on"}, {"opt_remap_unclusterable_6lut_first", "on"}, {"opt_sorvik_resyn_verbose", "on"}},
  };
  for (size_t i = 0; i < settings.size(); ++i) {
    const auto& set = settings[i];
    gw_reset_host_state();
    for (const auto& [k, v] : set) cfg_set_value(k, v);
    auto nl = cdb_read_netlist_string(text, "mix");
    auto before = clone_netlist(*nl);
    CMP_FACADE_STANDIN facade(30);
    GW_DEBUG_CAPTURE capture(2);
    opt_sea_of_mux(nl.get(), &facade);
    // Both comb cells are remapped as cells unless an early pass made them LUTs first (the
    // seven-input one with opt_replace_7luts_with_4luts, both with the six-input passes).
    if (i < 3) {
      EXPECT_EQ(capture.count_prefix("WYS COMB cell top|w"), i == 1 ? 1u : 2u) << i;
    }
    EXPECT_TRUE(expect_same_function(*before, *nl)) << (set.empty() ? "default" : set[0].first);
    EXPECT_EQ(count_kind(*nl, CDB_SGATE_MUX_ENUM), 0u);
  }
}

TEST(SeaOfMuxVerify, VerificationModeReportsBothOutcomes) {
  const PRIVATE_WORK_DIR work_dir;
  CDB_LUTMASK canon(3, 0x96);
  uint16_t* table = cdb_build_perm_table();
  CDB_LUTMASK::minimize(canon, table);
  mem_delete_wrapper(table);
  std::string hex;
  opt_mask_to_hex(canon, hex);
  for (bool match : {true, false}) {
    gw_reset_host_state();
    cfg_set_value("opt_czle_verf_mode", "on");
    cfg_set_value("map_get_lib_from_file", "on");
    write_file("czle_lib.txt", "3 96 2\n");
    CMP_FACADE_STANDIN facade(30, std::string("design_x_") + (match ? hex : std::string("00")) + "_v");
    auto nl = one_lut(3, 0x96);
    GW_DEBUG_CAPTURE capture(2);
    opt_sea_of_mux(nl.get(), &facade);
    EXPECT_TRUE(capture.has(match ? "CZLE verf - MATCH" : "CZLE verf - BUMMER"));
    EXPECT_TRUE(capture.has("Current MASK string = " + hex));
  }
}

// The cell file of a four-input mask with three ZLEs, read and simulated by Icarus Verilog with
// small models of the cells it instantiates.
TEST(SeaOfMuxVerilog, CellFileSimulatesToTheMask) {
  const PRIVATE_WORK_DIR work_dir;
  // Position names, and UID names, which are escaped identifiers and need their blank.
  for (bool uid : {false, true}) {
    gw_reset_host_state();
    cfg_set_value("opt_dont_minimize_mask", "on");
    if (uid) cfg_set_value("cdb_dump_uid_names", "on");
    auto nl = one_lut(4, 0x6AC9);
    CMP_FACADE_STANDIN facade(30);
    OPT_SORVIK_RESYN ctx(nl.get(), &facade);
    CDB_SGATE_NODE* lut = nullptr;
    for (CDB_SGATE_NODE* n : nl->get_nodes())
      if (n->get_id() == 10) lut = n;
    ASSERT_TRUE(lut);
    std::remove("CZLE_4_3_6AC9_0.v");
    OPT_OTHER_SUBNET subnet(nl.get(), &facade);
    ctx.build_lut_subnet(lut, &subnet, true);
    const CDB_LUTMASK mask = opt_sorvik_reduce_mask(lut->cast_to_lut()->get_lut_mask(), nullptr);
    ASSERT_EQ(mask.get_value() & 0xFFFF, 0x6AC9u);
    ctx.write_czle_verilog(mask, &subnet, 3);
    const std::string v = read_file("CZLE_4_3_6AC9_0.v");
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.rfind("module CZLE_4_3_6AC9_0 (A, B, C, D, OUT);\n\tinput A;\n\tinput B;\n\tinput C;\n\tinput D;\n"
                      "\toutput OUT;\n\n",
                      0),
              0u)
        << v;
    EXPECT_NE(v.find("\tMUX21 "), std::string::npos) << v;
    EXPECT_EQ(v.find("\\:UID") != std::string::npos, uid) << v;
    EXPECT_EQ(v.substr(v.size() - 10), "endmodule\n");
#ifndef _WIN32
    if (plat_run("command -v iverilog >/dev/null 2>&1") != 0) GTEST_SKIP() << "iverilog not installed";
    write_file("czle_cells.v",
               "module MUX21(input D0, input D1, input SEL, output OUT); assign OUT = SEL ? D1 : D0; endmodule\n"
               "module NAND(input A, input B, output OUT); assign OUT = ~(A & B); endmodule\n"
               "module INV(input A, output OUT); assign OUT = ~A; endmodule\n");
    write_file("czle_tb.v",
               "module tb; reg [3:0] x; wire o; integer i, bad;\n"
               "CZLE_4_3_6AC9_0 u(x[0], x[1], x[2], x[3], o);\n"
               "initial begin bad = 0; for (i = 0; i < 16; i = i + 1) begin x = i; #1;\n"
               "if (o !== ((16'h6AC9 >> i) & 1)) bad = bad + 1; end\n"
               "if (bad == 0) $display(\"CZLE PASS\"); else $display(\"CZLE FAIL %0d\", bad); end endmodule\n");
    std::string output;
    ASSERT_EQ(plat_run_program(
                  {"iverilog", "-g2005", "-o", "czle_tb.vvp", "czle_tb.v", "czle_cells.v", "CZLE_4_3_6AC9_0.v"}, &output),
              0)
        << output << "\n"
        << v;
    output.clear();
    ASSERT_EQ(plat_run_program({"vvp", "-n", "czle_tb.vvp"}, &output), 0) << output;
    EXPECT_NE(output.find("CZLE PASS"), std::string::npos) << output << "\n" << v;
#endif
  }
}

TEST(SeaOfMuxAccum, SmallCzleDumpLeavesTheDesignAlone) {
  const PRIVATE_WORK_DIR work_dir;
  cfg_set_value("opt_dump_small_czles_get_masks_from_file", "on");
  write_file("czle.txt", "4 6AC9 3\n4 8000 2\n1 2 1\n");
  auto nl = one_lut(6, 0x6AC96AC9ull);
  auto before = clone_netlist(*nl);
  const uint64_t mask_before = [&] {
    for (CDB_SGATE_NODE* n : nl->get_nodes())
      if (n->get_id() == 10) return n->cast_to_lut()->get_lut_mask().get_value();
    return uint64_t{0};
  }();
  CMP_FACADE_STANDIN facade(30);
  OPT_SORVIK_RESYN ctx(nl.get(), &facade);
  GW_DEBUG_CAPTURE capture(2);
  ctx.dump_small_czles();
  EXPECT_TRUE(capture.has("The mask string is 6AC9"));
  EXPECT_EQ(ctx.m_mask_count[4].size(), 2u);
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_id() == 10) {
      EXPECT_EQ(n->cast_to_lut()->get_lut_mask().get_value(), mask_before);
    }
  EXPECT_TRUE(expect_same_function(*before, *nl));
  EXPECT_EQ(nl->get_node_count(), before->get_node_count());
  // Enumerating five-input masks is skipped with a debug line.
  cfg_set_value("opt_dump_small_czles_get_masks_from_file", "off");
  cfg_set_value("opt_dump_small_czles_do_5luts", "on");
  ctx.dump_small_czles();
  EXPECT_TRUE(capture.has("Small-CZLE dump: the enumeration of 5-input masks is skipped"));
}

// With library-cell mapping the dump writes one "new_czle.txt" line per new mask: its input
// count, the mask text and ZLE count of its "czle.txt" line, and the library-cell LUTs it took.
TEST(SeaOfMuxAccum, SmallCzleDumpWritesNewCellLines) {
  const PRIVATE_WORK_DIR work_dir;
  cfg_set_value("opt_dump_small_czles_get_masks_from_file", "on");
  cfg_set_value("opt_map_subnet_to_lib_cells", "on");
  write_file("czle.txt", "4 6AC9 3\n3 E8 2\n4 6AC9 3\n");
  std::remove("new_czle.txt");
  auto nl = one_lut(6, 0x6AC96AC9ull);
  auto before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade(30);
  {
    OPT_SORVIK_RESYN ctx(nl.get(), &facade);
    ctx.dump_small_czles();
    EXPECT_EQ(ctx.m_mask_count[4].begin()->second, 2);
  }
  std::istringstream lines(read_file("new_czle.txt"));
  std::string line;
  std::vector<std::string> got;
  while (std::getline(lines, line)) got.push_back(line);
  ASSERT_EQ(got.size(), 2u) << read_file("new_czle.txt");
  EXPECT_EQ(got[0].rfind("4\t6AC9\t3\t", 0), 0u) << got[0];
  EXPECT_EQ(got[1].rfind("3\tE8\t2\t", 0), 0u) << got[1];
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

// The masks file is read once over the whole dump: the first LUT takes every mask, the later LUTs
// find the file at its end, so a mask's count does not grow with the number of LUTs.
TEST(SeaOfMuxAccum, SmallCzleDumpReadsTheMasksFileOnce) {
  const PRIVATE_WORK_DIR work_dir;
  cfg_set_value("opt_dump_small_czles_get_masks_from_file", "on");
  write_file("czle.txt", "4 6AC9 3\n3 E8 2\n");
  auto nl = cdb_read_netlist_string(R"(gwn 1
netlist "two"
input 1 "a"
input 2 "b"
input 3 "c"
input 4 "d"
input 5 "e"
input 6 "f"
lut 10 inst="top|f" mask=0x6AC96AC96AC96AC9 : 1.0 2.0 3.0 4.0 5.0 6.0
lut 11 inst="top|g" mask=0x8E3C5A96F0E1D2C3 : 6.0 5.0 4.0 3.0 2.0 1.0
output 20 "o" : 10.0
output 21 "p" : 11.0
end
)",
                                    "two");
  auto before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade(30);
  OPT_SORVIK_RESYN ctx(nl.get(), &facade);
  ctx.dump_small_czles();
  ASSERT_EQ(ctx.m_mask_count[4].size(), 1u);
  EXPECT_EQ(ctx.m_mask_count[4].begin()->second, 1);
  ASSERT_EQ(ctx.m_mask_count[3].size(), 1u);
  EXPECT_EQ(ctx.m_mask_count[3].begin()->second, 1);
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

TEST(SeaOfMuxAccum, AccumulationCountsMasksAndKeepsTheFunction) {
  const PRIVATE_WORK_DIR work_dir;
  cfg_set_value("opt_czle_accum_mode", "on");
  cfg_set_value("map_get_lib_from_file", "on");
  write_file("czle_lib.txt", "3 96 2\n");
  // Three LUTs of one five-input function and one small LUT that is replaced by its MUXes.
  const char* text = R"(gwn 1
netlist "a"
input 1 "a"
input 2 "b"
input 3 "c"
input 4 "d"
input 5 "e"
lut 10 inst="top|x" mask=0x80000000 : 1.0 2.0 3.0 4.0 5.0
lut 11 inst="top|y" mask=0x80000000 : 2.0 3.0 4.0 5.0 1.0
lut 12 inst="top|z" mask=0x80000000 : 3.0 4.0 5.0 1.0 2.0
lut 13 inst="top|w" mask=0x6AC9 : 1.0 2.0 3.0 4.0
output 20 "o1" : 10.0
output 21 "o2" : 11.0
output 22 "o3" : 12.0
output 23 "o4" : 13.0
end
)";
  auto nl = cdb_read_netlist_string(text, "a");
  auto before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade(30);
  GW_DEBUG_CAPTURE capture(2);
  opt_sea_of_mux(nl.get(), &facade);
  EXPECT_TRUE(expect_same_function(*before, *nl));
  EXPECT_EQ(capture.count_prefix("SMT-OPT_BDD: Writing to file"), 1u);
  EXPECT_EQ(capture.count_prefix("MASK STATS: 80000000 (num_ins = 5)"), 1u);
  bool three = false;
  for (const std::string& l : capture.lines()) three |= l.find("MASK STATS: 80000000") == 0 && l.find("occurs 3 times") != std::string::npos;
  EXPECT_TRUE(three);
  EXPECT_EQ(count_kind(*nl, CDB_SGATE_MUX_ENUM), 0u);
}

}  // namespace

// Sea-of-mux library cells (kind 326): their unused inputs are dropped and their masks minimised
// before the look-up; a constant cell hands its value to its readers, a one-input cell stays, and
// one that the library lacks is remapped. The function is kept throughout.
TEST(SeaOfMuxRemap, LibraryCellsAreCompactedFoldedOrRemapped) {
  const PRIVATE_WORK_DIR work_dir;
  const char* text = R"(gwn 1
netlist "cells"
input 1 "a"
input 2 "b"
input 3 "c"
input 4 "d"
input 5 "e"
input 6 "f"
wys 10 inst="top|zero" cell=326 mask=0x0000000000000000 outs=1 : 1.0@dataa 2.0@datab 3.0@datac
  out 0 type=combout
wys 11 inst="top|ones" cell=326 mask=0xFFFFFFFFFFFFFFFF outs=1 : 1.0@dataa 2.0@datab
  out 0 type=combout
wys 12 inst="top|two" cell=326 mask=0x0FF00FF00FF00FF0 outs=1 : 1.0@dataa 2.0@datab 3.0@datac 4.0@datad 5.0@datae 6.0@dataf
  out 0 type=combout
wys 13 inst="top|one" cell=326 mask=0x00FF00FF00FF00FF outs=1 : 1.0@dataa 2.0@datab 3.0@datac 4.0@datad
  out 0 type=combout
wys 14 inst="top|wide" cell=326 mask=0x8E3C5A96F0E1D2C3 outs=1 : 1.0@dataa 2.0@datab 3.0@datac 4.0@datad 5.0@datae 6.0@dataf
  out 0 type=combout
output 30 "o0" : 10.0
output 31 "o1" : 11.0
output 32 "o2" : 12.0
output 33 "o3" : ~13.0
output 34 "o4" : 14.0
end
)";
  auto nl = cdb_read_netlist_string(text, "cells");
  auto before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade(30);
  opt_sea_of_mux(nl.get(), &facade);
  EXPECT_TRUE(expect_same_function(*before, *nl));
  // The constant cells: their readers are tied instead.
  const CDB_SGATE_NODE* o0 = nullptr;
  const CDB_SGATE_NODE* o1 = nullptr;
  const CDB_SGATE_NODE* two = nullptr;
  const CDB_SGATE_NODE* wide = nullptr;
  for (CDB_SGATE_NODE* n : nl->get_nodes()) {
    if (n->get_id() == 30) o0 = n;
    if (n->get_id() == 31) o1 = n;
    if (n->get_id() == 12) two = n;
    if (n->get_id() == 14) wide = n;
  }
  ASSERT_TRUE(o0 && o1);
  EXPECT_TRUE(o0->get_input_term(0)->is_gnd());
  EXPECT_TRUE(o1->get_input_term(0)->is_vcc());
  // The two-input function is one ZLE: the cell stays, over its two used inputs only.
  ASSERT_NE(two, nullptr);
  unsigned connected = 0;
  for (const CDB_SGATE_ITERM* t : two->iterms()) connected += t && cdb_is_connected(t);
  EXPECT_EQ(connected, 2u);
  // The six-input function is in no library: the cell is remapped.
  EXPECT_EQ(wide, nullptr);
}
