// LUT mapping: every annotator followed by the LUT builder keeps the function (simulator), leaves
// only LUTs of at most K inputs between the boundaries, keeps the transient mapping data, and maps
// a single-output cone of at most K leaves into one LUT.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cdb_blif.h"
#include "cdb_netlist_io.h"
#include "gw_equiv.h"
#include "map_lut.h"
#include "sutil_sort.h"

namespace {

class LutMapTest : public ::testing::Test {
 protected:
  void SetUp() override { MAP_LUT_ANNOTATOR::s_map_max_cutsize = 0; }
  void TearDown() override { MAP_LUT_ANNOTATOR::s_map_max_cutsize = 0; }
};

std::unique_ptr<CDB_SGATE_NETLIST> parse(const char* text) {
  return cdb_read_netlist_string(text, "test.gwn");
}

// Every LUT has at most k inputs, every mappable gate is a LUT, and every LUT output the mapper
// made (the unprotected ones) carries its transient mapping record.
void expect_lut_netlist(const CDB_SGATE_NETLIST& nl, unsigned k) {
  MAP_LUT_COUNT c = map_count_luts(&nl);
  EXPECT_LE(c.m_max_inputs, k);
  EXPECT_EQ(c.m_other_logic, 0u);
  for (CDB_SGATE_NODE* n : nl.get_nodes()) {
    if (n->get_sgate_type() != CDB_SGATE_LUT_ENUM || n->m_lut_flags) continue;
    EXPECT_LE(n->get_input_count(), k);
    EXPECT_NE(n->get_single_oterm()->get_ftm_info(), nullptr);
  }
  EXPECT_EQ(cdb_check_netlist(&nl), "");
}

// ------------------------------------------------------------------------------------------------
// The LUT mapper on random logic, every K.

struct RANDOM_CASE {
  unsigned m_k;
  unsigned m_inputs;
  unsigned m_gates;
  unsigned m_registers;
  bool m_aig;
  uint64_t m_seed;
};

class RandomLutMap : public LutMapTest, public ::testing::WithParamInterface<RANDOM_CASE> {};

TEST_P(RandomLutMap, KeepsFunctionAndCutSize) {
  const RANDOM_CASE& c = GetParam();
  MAP_RANDOM_NETLIST_SHAPE shape;
  shape.m_inputs = c.m_inputs;
  shape.m_gates = c.m_gates;
  shape.m_registers = c.m_registers;
  shape.m_aig_only = c.m_aig;
  shape.m_seed = c.m_seed;
  auto nl = map_random_logic_netlist(shape);
  auto before = clone_netlist(*nl);
  CDB_LUTMASK::max_num_inputs = c.m_k;
  MAP_LUT_MAPPER mapper(0, 0, nullptr, false);
  uint32_t flag = nl->get_dyn_flag_manager().create_flag("implement");
  EXPECT_EQ(mapper.map_netlist_new(nl.get(), flag, 0), nl.get());
  expect_lut_netlist(*nl, c.m_k);
  SIM_EQUIV_OPTIONS opt;
  opt.m_compare_registers = c.m_registers > 0;
  EXPECT_TRUE(expect_same_function(*before, *nl, opt));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RandomLutMap,
    ::testing::Values(RANDOM_CASE{4, 8, 60, 0, false, 1}, RANDOM_CASE{5, 8, 60, 0, false, 2},
                      RANDOM_CASE{6, 8, 60, 0, false, 3}, RANDOM_CASE{4, 12, 300, 0, false, 4},
                      RANDOM_CASE{6, 12, 300, 0, false, 5}, RANDOM_CASE{6, 30, 800, 0, false, 6},
                      RANDOM_CASE{5, 30, 800, 0, true, 7}, RANDOM_CASE{6, 24, 1500, 0, true, 8},
                      RANDOM_CASE{2, 6, 40, 0, false, 9}, RANDOM_CASE{3, 10, 200, 0, false, 10},
                      RANDOM_CASE{6, 10, 400, 12, false, 11}, RANDOM_CASE{4, 10, 400, 12, false, 12}),
    [](const ::testing::TestParamInfo<RANDOM_CASE>& info) {
      const RANDOM_CASE& c = info.param;
      std::string name = "k";
      name += std::to_string(c.m_k);
      name += "_in";
      name += std::to_string(c.m_inputs);
      name += "_g";
      name += std::to_string(c.m_gates);
      if (c.m_registers) name += "_r" + std::to_string(c.m_registers);
      if (c.m_aig) name += "_aig";
      name += "_s";
      name += std::to_string(c.m_seed);
      return name;
    });

// ------------------------------------------------------------------------------------------------
// Annotate, then map: each annotator the library constructs, as the subnet mapping calls it.

enum ANNOTATOR { ANN_DAG, ANN_DPMAP_OWN, ANN_DPMAP_LOW5, ANN_DPMAP_HIGH5_SPEED, ANN_CUTMAP, ANN_KESTRIN_LS,
                 ANN_LS_ONLY };

struct ANNOTATE_CASE {
  ANNOTATOR m_annotator;
  unsigned m_k;
  uint64_t m_seed;
};

class AnnotateThenMap : public LutMapTest, public ::testing::WithParamInterface<ANNOTATE_CASE> {};

TEST_P(AnnotateThenMap, LeavesTheSameNetlistAsLuts) {
  const ANNOTATE_CASE& c = GetParam();
  MAP_RANDOM_NETLIST_SHAPE shape;
  shape.m_inputs = 14;
  shape.m_gates = 400;
  shape.m_seed = c.m_seed;
  auto nl = map_random_logic_netlist(shape);
  auto before = clone_netlist(*nl);
  uint32_t flag = nl->get_dyn_flag_manager().create_flag("implement");
  MAP_LUT_MAPPER mapper(0, 0, nullptr, true);
  nl->clear_all_node_flags();
  switch (c.m_annotator) {
    case ANN_DAG: {
      MAP_DAG_MAP m(0, 0, nullptr, false);
      MAP_LUT_ANNOTATOR::s_map_max_cutsize = c.m_k;
      m.annotate_network(nl.get(), flag, false, 1);
      break;
    }
    case ANN_DPMAP_OWN:
    case ANN_DPMAP_LOW5:
    case ANN_DPMAP_HIGH5_SPEED: {
      MAP_DPMAP m(0, 0, nullptr, false);
      MAP_LUT_ANNOTATOR::s_map_max_cutsize = c.m_k;
      static const double low5[8] = {100.0, 100.1, 100.2, 100.3, 100.4, 100.5, 185.0, 200.0};
      static const double high5[8] = {100.0, 101.0, 102.0, 103.0, 104.0, 170.0, 185.0, 200.0};
      if (c.m_annotator != ANN_DPMAP_OWN)
        for (unsigned i = 0; i < 8; ++i) m.set_lut_cost(i, c.m_annotator == ANN_DPMAP_LOW5 ? low5[i] : high5[i]);
      m.annotate_network(nl.get(), flag, c.m_annotator == ANN_DPMAP_HIGH5_SPEED, true, nullptr);
      break;
    }
    case ANN_CUTMAP: {
      MAP_CUTMAP m(0, 0, nullptr, false);
      MAP_LUT_ANNOTATOR::s_map_max_cutsize = c.m_k;
      MAP_ARRIVAL_MAP arrivals;
      for (CDB_SGATE_IO* pin : nl->get_input_pins())
        if (pin->get_id() % 3 == 0) arrivals[pin->get_single_oterm()] = 40;
      m.annotate_network_new(nl.get(), flag, false, 1, false, true, &arrivals);
      break;
    }
    case ANN_KESTRIN_LS: {
      MAP_LUT_ANNOTATOR::s_map_max_cutsize = c.m_k;
      MAP_KESTRIN k(nullptr, false, flag, MAP_KESTRIN_BALANCED, nl.get(), nullptr, false, nullptr);
      for (unsigned i = 0; i <= 6; ++i) k.set_lut_cost(i, 1000 + i);
      k.set_dont_allow_chronwell_timing_info();
      k.annotate_network(nullptr);
      std::unique_ptr<MAP_KESTRIN_EXPORTED_CUTSETS> cutsets(k.export_cutsets());
      ASSERT_FALSE(cutsets->m_entries.empty());
      for (const auto& e : cutsets->m_entries)
        for (const auto& cut : e.m_cuts) EXPECT_LE(cut.size(), c.m_k);
      MAP_LS_MAP ls(0, 0, nullptr, false);
      ls.annotate_network(nl.get(), flag, nullptr, MAP_LS_AREA, 2, false, MAP_LS_MAP::SLACK_MAP(), true, true,
                          nullptr, cutsets.get(), false);
      break;
    }
    case ANN_LS_ONLY: {
      MAP_LUT_ANNOTATOR::s_map_max_cutsize = c.m_k;
      MAP_DPMAP m(0, 0, nullptr, false);
      m.annotate_network(nl.get(), flag, true, false, nullptr);
      MAP_LS_MAP ls(0, 0, nullptr, false);
      ls.annotate_network(nl.get(), flag, nullptr, MAP_LS_SPEED, 1, false, MAP_LS_MAP::SLACK_MAP(), false, true,
                          nullptr, nullptr, false);
      break;
    }
  }
  // Every flagged root holds a cut of at most K leaves, each a boundary or another root.
  for (CDB_SGATE_NODE* n : nl->get_nodes()) {
    if (!map_is_mappable_gate(n)) continue;
    CDB_SGATE_OTERM* o = n->get_single_oterm();
    ASSERT_NE(o->get_ftm_info(), nullptr);
    if (!(o->get_flags() & flag)) continue;
    EXPECT_GE(o->get_ftm_info()->get_cut_size(), 1u);
    EXPECT_LE(o->get_ftm_info()->get_cut_size(), c.m_k);
    for (CDB_SGATE_OTERM* leaf : o->get_ftm_info()->get_cut()) {
      CDB_SGATE_NODE* ln = leaf->get_my_node();
      EXPECT_TRUE(!map_is_mappable_gate(ln) || (leaf->get_flags() & flag));
    }
  }
  mapper.go_silent();
  EXPECT_EQ(mapper.map_netlist_new(nl.get(), flag, 0), nl.get());
  nl->get_dyn_flag_manager().destroy_flag(flag);
  expect_lut_netlist(*nl, c.m_k);
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

std::string annotate_case_name(const ::testing::TestParamInfo<ANNOTATE_CASE>& info) {
  static const char* const k_names[] = {"dag",    "dpmap_own",  "dpmap_low5", "dpmap_high5_speed",
                                        "cutmap", "kestrin_ls", "ls_only"};
  return k_names[info.param.m_annotator] + std::string("_k") + std::to_string(info.param.m_k);
}

INSTANTIATE_TEST_SUITE_P(
    Annotators, AnnotateThenMap,
    ::testing::Values(ANNOTATE_CASE{ANN_DAG, 6, 21}, ANNOTATE_CASE{ANN_DAG, 4, 22}, ANNOTATE_CASE{ANN_DPMAP_OWN, 6, 23},
                      ANNOTATE_CASE{ANN_DPMAP_LOW5, 6, 24}, ANNOTATE_CASE{ANN_DPMAP_HIGH5_SPEED, 5, 25},
                      ANNOTATE_CASE{ANN_CUTMAP, 6, 26}, ANNOTATE_CASE{ANN_CUTMAP, 4, 27},
                      ANNOTATE_CASE{ANN_KESTRIN_LS, 6, 28}, ANNOTATE_CASE{ANN_LS_ONLY, 5, 29}),
    annotate_case_name);

// ------------------------------------------------------------------------------------------------
// A single-output cone over at most K leaves becomes exactly one LUT fed by the leaves.

struct CONE_CASE {
  const char* m_name;
  unsigned m_k;
  const char* m_text;
};

class ConeToOneLut : public LutMapTest, public ::testing::WithParamInterface<CONE_CASE> {};

TEST_P(ConeToOneLut, OneLut) {
  auto nl = parse(GetParam().m_text);
  ASSERT_TRUE(nl);
  auto before = clone_netlist(*nl);
  MAP_LUT_ANNOTATOR::s_map_max_cutsize = GetParam().m_k;
  MAP_CUTMAP cutmap(0, 0, nullptr, false);
  uint32_t flag = nl->get_dyn_flag_manager().create_flag("implement");
  nl->clear_all_node_flags();
  cutmap.annotate_network_new(nl.get(), flag, false, 1, false, true, nullptr);
  MAP_LUT_MAPPER mapper(0, 0, nullptr, true);
  mapper.map_netlist_new(nl.get(), flag, MAP_LUT_MAP_ROOTS_ONLY);
  MAP_LUT_COUNT count = map_count_luts(nl.get());
  EXPECT_EQ(count.m_luts, 1u);
  EXPECT_EQ(count.m_other_logic, 0u);
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

INSTANTIATE_TEST_SUITE_P(
    Cones, ConeToOneLut,
    ::testing::Values(
        // A deep reconvergent cone over six inputs: XOR of ANDs and a MUX on top.
        CONE_CASE{"deep6", 6, R"(gwn 1
netlist "c"
input 1 "a"
input 2 "b"
input 3 "c"
input 4 "d"
input 5 "e"
input 6 "f"
and 7 : 1.0 ~2.0
or 8 : 2.0 3.0
xor 9 : 7.0 8.0 4.0
and 10 : 9.0 5.0
or 11 : ~9.0 6.0 ~1.0
mux 12 : d0=10.0 d1=11.0 sel=3.0
lut 13 mask=0x6 : 12.0 7.0
and 14 : 13.0 ~8.0 6.0
output 15 "y" : ~14.0
end
)"},
        // Four leaves under K = 4, through a wide AND and inverted outputs.
        CONE_CASE{"wide4", 4, R"(gwn 1
netlist "c"
input 1 "a"
input 2 "b"
input 3 "c"
input 4 "d"
and 5 : 1.0 2.0 3.0 4.0 ~1.0
  out 0 ~
xor 6 : 5.0 2.0 3.0
or 7 : 6.0 4.0 ~5.0 1.0
buf 8 : 7.0
output 9 "y" : 8.0
end
)"},
        // A six-input LUT and a second level over the same inputs.
        CONE_CASE{"lut6", 6, R"(gwn 1
netlist "c"
input 1 "a"
input 2 "b"
input 3 "c"
input 4 "d"
input 5 "e"
input 6 "f"
lut 7 mask=0x123456789ABCDEF0 : 1.0 2.0 3.0 4.0 5.0 6.0
lut 8 mask=0xE8 : 7.0 1.0 6.0
output 9 "y" : 8.0
end
)"}),
    [](const ::testing::TestParamInfo<CONE_CASE>& info) { return std::string(info.param.m_name); });

// ------------------------------------------------------------------------------------------------

// Roots whose flag the caller took away after the annotation stay as gates with map type 4 and
// become LUTs with map type 0; the function is kept either way.
TEST_F(LutMapTest, ClearedRootsStayWithMapTypeFour) {
  for (int map_type : {MAP_LUT_MAP_ROOTS_ONLY, MAP_LUT_MAP_ALL}) {
    MAP_RANDOM_NETLIST_SHAPE shape;
    shape.m_inputs = 12;
    shape.m_gates = 300;
    shape.m_seed = 41;
    auto nl = map_random_logic_netlist(shape);
    auto before = clone_netlist(*nl);
    MAP_LUT_ANNOTATOR::s_map_max_cutsize = 4;
    uint32_t flag = nl->get_dyn_flag_manager().create_flag("implement");
    MAP_CUTMAP cutmap(0, 0, nullptr, false);
    cutmap.annotate_network_new(nl.get(), flag, false, 1, false, true, nullptr);
    unsigned cleared = 0;
    for (CDB_SGATE_NODE* n : nl->get_nodes())
      if (n->get_sgate_type() == CDB_SGATE_COMB_ENUM && (n->get_single_oterm()->get_flags() & flag) &&
          n->get_id() % 2 == 0) {
        n->get_single_oterm()->set_flags(n->get_single_oterm()->get_flags() & ~flag);
        ++cleared;
      }
    ASSERT_GT(cleared, 0u);
    MAP_LUT_MAPPER mapper(0, 0, nullptr, false);
    mapper.map_netlist_new(nl.get(), flag, map_type);
    MAP_LUT_COUNT count = map_count_luts(nl.get());
    if (map_type == MAP_LUT_MAP_ROOTS_ONLY) {
      EXPECT_GT(count.m_other_logic, 0u);
    } else {
      EXPECT_EQ(count.m_other_logic, 0u);
    }
    EXPECT_LE(count.m_max_inputs, 4u);
    EXPECT_TRUE(expect_same_function(*before, *nl)) << "map type " << map_type;
  }
}

// Boundaries stay as they are: registers, protected LUTs, operators and WYSIWYG cells; their
// outputs are leaves and their inputs are driven by the new LUTs.
TEST_F(LutMapTest, BoundariesStay) {
  auto nl = parse(R"(gwn 1
netlist "b"
input 1 "a"
input 2 "b"
input 3 "c"
input 4 "clk"
and 5 : 1.0 2.0
xor 6 : 5.0 3.0
dff 7 "r" : d=6.0 clk=4.0
lut 8 lutflags=0x4 mask=0x8 : 7.0 1.0
or 9 : 8.0 ~6.0 2.0
op 10 kind=ADD
  port A in : 9.0 5.0
  port B in : 3.0 GND
  port O out 2
and 11 : 10.0 10.1 ~7.0
wys 12 cell=10 mask=0x96E8 outs=1 : 11.0@dataa 1.0@datab 2.0@datac
  out 0 type=combout
output 13 "y" : 12.0
output 14 "z" : 9.0
end
)");
  ASSERT_TRUE(nl);
  auto before = clone_netlist(*nl);
  MAP_LUT_MAPPER mapper(0, 0, nullptr, false);
  uint32_t flag = nl->get_dyn_flag_manager().create_flag("implement");
  mapper.map_netlist_new(nl.get(), flag, 0);
  unsigned regs = 0, protected_luts = 0, ops = 0, cells = 0;
  for (CDB_SGATE_NODE* n : nl->get_nodes()) {
    regs += n->get_sgate_type() == CDB_SGATE_DFF_ENUM;
    protected_luts += n->get_sgate_type() == CDB_SGATE_LUT_ENUM && n->m_lut_flags == 0x4;
    ops += n->get_sgate_type() == CDB_SGATE_OPERATOR_ENUM;
    cells += n->is_wysiwyg();
  }
  EXPECT_EQ(regs, 1u);
  EXPECT_EQ(protected_luts, 1u);
  EXPECT_EQ(ops, 1u);
  EXPECT_EQ(cells, 1u);
  expect_lut_netlist(*nl, 6);
  SIM_EQUIV_OPTIONS opt;
  opt.m_compare_registers = true;
  EXPECT_TRUE(expect_same_function(*before, *nl, opt));
}

// Constant and trivial logic: outputs that fold to constants, wires and inverters need no LUT,
// and their loads read the right values.
TEST_F(LutMapTest, ConstantsAndWires) {
  auto nl = parse(R"(gwn 1
netlist "k"
input 1 "a"
input 2 "b"
and 3 : 1.0 ~1.0
or 4 : 3.0 2.0
xor 5 : 1.0 1.0 VCC
buf 6 : 5.0
and 7 : GND 2.0
inv 8 : 1.0
output 9 "o_or" : 4.0
output 10 "o_xor" : ~6.0
output 11 "o_gnd" : ~7.0
output 12 "o_inv" : 8.0
end
)");
  ASSERT_TRUE(nl);
  auto before = clone_netlist(*nl);
  MAP_LUT_MAPPER mapper(0, 0, nullptr, false);
  uint32_t flag = nl->get_dyn_flag_manager().create_flag("implement");
  mapper.map_netlist_new(nl.get(), flag, 0);
  EXPECT_EQ(map_count_luts(nl.get()).m_luts, 0u);
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

// A LUT whose pin and register readers would all read it inverted takes the inversion into its mask
// (each such reader would need an inverter of its own), and its LUT readers take the other polarity.
// The 2:1 MUX comes out of the two-input AND form as an inverted AND; its wide readers keep it a
// LUT of its own.
TEST_F(LutMapTest, PinAndRegisterReadersGetTheTruePolarity) {
  std::ostringstream text;
  text << "gwn 1\nnetlist \"p\"\ninput 1 \"clk\"\n";
  for (int i = 0; i < 8; ++i) text << "input " << 2 + i << " \"i" << i << "\"\n";
  text << "mux 10 : d0=2.0 d1=3.0 sel=4.0\n"
          "or 11 : 10.0 5.0 6.0 7.0 8.0 9.0\n"
          "and 12 : 10.0 5.0 ~6.0 7.0 ~8.0 9.0\n"
          "xor 13 : 10.0 5.0 6.0 ~7.0 8.0 9.0\n"
          "dff 14 \"q\" : d=10.0 clk=1.0\n"
          "output 15 \"o_mux\" : 10.0\n"
          "output 16 \"o_mux2\" : 10.0\n"
          "output 18 \"o_or\" : 11.0\n"
          "output 19 \"o_and\" : 12.0\n"
          "output 20 \"o_xor\" : 13.0\n"
          "output 21 \"o_q\" : 14.0\n"
          "end\n";
  auto nl = parse(text.str().c_str());
  ASSERT_TRUE(nl);
  auto before = clone_netlist(*nl);
  MAP_LUT_MAPPER mapper(0, 0, nullptr, false);
  uint32_t flag = nl->get_dyn_flag_manager().create_flag("implement");
  mapper.map_netlist_new(nl.get(), flag, 0);
  expect_lut_netlist(*nl, 6);
  unsigned inverted_readers = 0;
  for (CDB_SGATE_NODE* n : nl->get_nodes()) {
    if (n->get_sgate_type() == CDB_SGATE_LUT_ENUM) continue;
    for (CDB_SGATE_ITERM* t : n->iterms())
      if (t && t->get_source() && t->get_source()->get_my_node()->get_sgate_type() == CDB_SGATE_LUT_ENUM &&
          t->is_inverted())
        ++inverted_readers;
  }
  EXPECT_EQ(inverted_readers, 0u);
  SIM_EQUIV_OPTIONS opt;
  opt.m_compare_registers = true;
  EXPECT_TRUE(expect_same_function(*before, *nl, opt));
}

// The normalisation keeps a netlist that is already two-input logic: annotating twice finds the
// same gates, so exported cut sets stay valid for a later local search.
TEST_F(LutMapTest, AnnotationIsStable) {
  MAP_RANDOM_NETLIST_SHAPE shape;
  shape.m_inputs = 16;
  shape.m_gates = 500;
  shape.m_seed = 51;
  auto nl = map_random_logic_netlist(shape);
  uint32_t flag = nl->get_dyn_flag_manager().create_flag("implement");
  MAP_DPMAP m(0, 0, nullptr, false);
  m.annotate_network(nl.get(), flag, false, true, nullptr);
  const std::string first = cdb_write_netlist_string(nl.get());
  const MAP_ANNOTATE_STATS s1 = m.get_stats();
  m.annotate_network(nl.get(), flag, false, true, nullptr);
  EXPECT_EQ(cdb_write_netlist_string(nl.get()), first);
  EXPECT_EQ(m.get_stats().m_gates_created, 0u);
  EXPECT_EQ(m.get_stats().m_roots, s1.m_roots);
}

// Speed mode keeps the best depth, area mode does not use more LUTs than speed mode.
TEST_F(LutMapTest, SpeedAndAreaModes) {
  MAP_RANDOM_NETLIST_SHAPE shape;
  shape.m_inputs = 32;
  shape.m_gates = 3000;
  shape.m_aig_only = true;
  shape.m_seed = 61;
  auto make = [&](bool speed) {
    auto nl = map_random_logic_netlist(shape);
    uint32_t flag = nl->get_dyn_flag_manager().create_flag("implement");
    MAP_DAG_MAP depth_only(0, 0, nullptr, false);
    MAP_DPMAP dp(0, 0, nullptr, false);
    dp.annotate_network(nl.get(), flag, speed, true, nullptr);
    MAP_LUT_MAPPER mapper(0, 0, nullptr, false);
    mapper.map_netlist_new(nl.get(), flag, 0);
    return map_count_luts(nl.get());
  };
  MAP_LUT_COUNT speed = make(true), area = make(false);
  EXPECT_LE(area.m_luts, speed.m_luts);
  EXPECT_LE(speed.m_depth, area.m_depth);
}

// A wide AND that restates logic built elsewhere shares it. The next state of an 8-bit counter with
// enable and clear (carry chain of two-input ANDs) and its wrap output (one nine-input AND of the
// bits and the enable): with the wide AND decomposed over the existing chain, the wrap output reads
// a carry the next-state LUTs already need, and 6-input LUTs cover it all with 11 (8 next-state
// bits, wrap, and two carries).
TEST_F(LutMapTest, WideAndSharesAnExistingChain) {
  std::ostringstream text;
  text << "gwn 1\nnetlist \"cnt\"\n";
  for (int i = 0; i < 8; ++i) text << "input " << i + 1 << " \"c" << i << "\"\n";
  text << "input 9 \"en\"\ninput 10 \"clr\"\n";
  // carry(i) = c0 & ... & c(i-1): node 9 + i for i >= 2.
  auto carry = [](int i) { return i == 1 ? 1 : 9 + i; };
  for (int i = 2; i < 8; ++i) text << "and " << 9 + i << " : " << carry(i - 1) << ".0 " << i << ".0\n";
  int id = 17;
  std::vector<int> outs;
  for (int i = 0; i < 8; ++i) {
    text << "xor " << id << " : " << i + 1 << ".0 ";
    if (i == 0) text << "VCC\n";
    else text << carry(i) << ".0\n";
    text << "mux " << id + 1 << " : d0=" << i + 1 << ".0 d1=" << id << ".0 sel=9.0\n";
    text << "and " << id + 2 << " : " << id + 1 << ".0 ~10.0\n";
    outs.push_back(id + 2);
    id += 3;
  }
  text << "and " << id << " :";
  for (int i = 1; i <= 9; ++i) text << ' ' << i << ".0";
  text << '\n';
  outs.push_back(id++);
  for (int o : outs) text << "output " << id++ << " \"o" << o << "\" : " << o << ".0\n";
  text << "end\n";
  auto nl = parse(text.str().c_str());
  ASSERT_TRUE(nl);
  auto before = clone_netlist(*nl);
  MAP_LUT_ANNOTATOR::s_map_max_cutsize = 6;
  MAP_LUT_MAPPER mapper(0, 0, nullptr, false);
  uint32_t flag = nl->get_dyn_flag_manager().create_flag("implement");
  mapper.map_netlist_new(nl.get(), flag, 0);
  expect_lut_netlist(*nl, 6);
  EXPECT_LE(map_count_luts(nl.get()).m_luts, 11u);
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

// Transient records are reused: mapping frees the records of the gates it deletes.
TEST_F(LutMapTest, RecordsOfDeletedGatesAreFreed) {
  const size_t live0 = map_ftm_live_records();
  {
    MAP_RANDOM_NETLIST_SHAPE shape;
    shape.m_gates = 400;
    shape.m_seed = 71;
    auto nl = map_random_logic_netlist(shape);
    MAP_LUT_MAPPER mapper(0, 0, nullptr, false);
    uint32_t flag = nl->get_dyn_flag_manager().create_flag("implement");
    mapper.map_netlist_new(nl.get(), flag, 0);
    EXPECT_EQ(map_ftm_live_records() - live0, map_count_luts(nl.get()).m_luts);
    for (CDB_SGATE_NODE* n : nl->get_nodes())
      for (CDB_SGATE_OTERM* o : n->oterms()) map_ftm_delete_transient_info(o);
  }
  EXPECT_EQ(map_ftm_live_records(), live0);
}

// Circuits of the EPFL suite (when the shared benchmarks are beside the checkout): mapped for area
// with K = 6 and K = 4, same function, only LUTs.
class EpflLutMap : public LutMapTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EpflLutMap, KeepsFunction) {
  std::string path;
  for (const char* dir : {GW_SOURCE_DIR "/../shared/benchmarks/epfl/", "/work/shared/benchmarks/epfl/"}) {
    std::string p = std::string(dir) + GetParam() + ".blif";
    if (FILE* f = std::fopen(p.c_str(), "r")) {
      std::fclose(f);
      path = p;
      break;
    }
  }
  if (path.empty()) GTEST_SKIP() << "EPFL circuits not found";
  for (unsigned k : {6u, 4u}) {
    auto nl = cdb_read_blif_file(path);
    auto before = clone_netlist(*nl);
    MAP_LUT_ANNOTATOR::s_map_max_cutsize = k;
    uint32_t flag = nl->get_dyn_flag_manager().create_flag("implement");
    MAP_DPMAP dp(0, 0, nullptr, false);
    dp.annotate_network(nl.get(), flag, false, true, nullptr);
    MAP_LUT_MAPPER mapper(0, 0, nullptr, false);
    mapper.map_netlist_new(nl.get(), flag, 0);
    expect_lut_netlist(*nl, k);
    SIM_EQUIV_OPTIONS opt;
    opt.m_min_vectors = 4096;
    EXPECT_TRUE(expect_same_function(*before, *nl, opt)) << GetParam() << " K = " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Circuits, EpflLutMap,
                         ::testing::Values("ctrl", "cavlc", "int2float", "router", "dec", "i2c", "priority"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
