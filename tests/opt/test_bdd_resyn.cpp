// BDD cone resynthesis: cone records filled from cut descriptions, the cone area estimate and its
// dump, and the carving of a netlist into comb subgraphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "gw_debug_capture.h"
#include "gw_lut_fixture.h"
#include "opt_bdd.h"
#include "gw_test_env.h"

namespace {

using gwlut::file_text;

CDB_SGATE_NODE* node_id(const CDB_SGATE_NETLIST* nl, uint32_t id) {
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_id() == id) return n;
  return nullptr;
}

CDB_SGATE_OTERM* out_of(const CDB_SGATE_NETLIST* nl, uint32_t id) { return node_id(nl, id)->get_output_term(0); }

std::vector<uint32_t> ids_of(const std::vector<CDB_SGATE_OTERM*>& terms) {
  std::vector<uint32_t> v;
  for (CDB_SGATE_OTERM* t : terms) v.push_back(t->get_my_node()->get_id());
  return v;
}

std::vector<uint32_t> sorted(std::vector<uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// a..d, clk; 10 = a&b feeds 11 (xor, to an output pin) and 12 (or); 13 = 11&12 feeds a register;
// 14 has no fanout.
const char* k_cone_net = R"(gwn 1
netlist "cone"
input 1 "a"
input 2 "b"
input 3 "c"
input 4 "d"
input 5 "clk"
lut 10 mask=0x8 : 1.0 2.0
lut 11 mask=0x6 : 10.0 3.0
lut 12 mask=0xE : 10.0 4.0
lut 13 mask=0x8 : 11.0 12.0
lut 14 mask=0x6 : 1.0 2.0
dff 20 : d=13.0 clk=5.0
output 30 "o1" : 11.0
output 31 "o2" : 20.0
end
)";

struct CONE_CASE {
  const char* name;
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> descriptions;  // output id, cut ids
  bool valid;
  std::vector<uint32_t> support;  // in order
  std::vector<uint32_t> members, outputs, exclusive;  // as sets
};

const CONE_CASE k_cone_cases[] = {
    // The exclusive walk stops at the second output 11; 10 is reached through 12.
    {"whole_cone", {{13, {1, 2, 3, 4}}}, true, {1, 2, 3, 4}, {10, 11, 12, 13}, {11, 13}, {10, 12, 13}},
    // Overlapping cuts give each shared terminal once; two descriptions give no exclusive members.
    {"two_descriptions", {{13, {10, 3, 4}}, {11, {10, 3}}}, true, {10, 3, 4}, {11, 12, 13}, {11, 13}, {}},
    // 10 is an output too (it feeds 11), so it is not exclusive.
    {"inner_member", {{12, {1, 2, 4}}}, true, {1, 2, 4}, {10, 12}, {10, 12}, {12}},
    // No fanout: no outputs and so no exclusive members.
    {"dead_output", {{14, {1, 2}}}, true, {1, 2}, {14}, {}, {}},
    // The walk reaches the input pin d, which is not in the cut.
    {"hits_pin", {{13, {1, 2, 3}}}, false, {1, 2, 3}, {}, {}, {}},
};

class ConeFill : public ::testing::TestWithParam<CONE_CASE> {};

TEST_P(ConeFill, SupportMembersOutputsAndExclusiveMembers) {
  const CONE_CASE& c = GetParam();
  auto nl = cdb_read_netlist_string(k_cone_net, "cone");
  nl->prepare_for_use();
  std::vector<OPT_CONE_DESCRIPTION> d;
  for (const auto& [out, cut] : c.descriptions) {
    OPT_CONE_DESCRIPTION x;
    x.m_output = out_of(nl.get(), out);
    for (uint32_t id : cut) x.m_cut.push_back(out_of(nl.get(), id));
    d.push_back(x);
  }
  OPT_BDD_CONE cone;
  // The record is reused: a first fill of another cone must leave nothing behind.
  ASSERT_TRUE(opt_bdd_fill_cone({{out_of(nl.get(), 14), 0, {out_of(nl.get(), 1), out_of(nl.get(), 2)}}}, &cone));
  GW_DEBUG_CAPTURE capture(2);
  const bool ok = opt_bdd_fill_cone(d, &cone);
  ASSERT_EQ(ok, c.valid) << c.name;
  EXPECT_EQ(ids_of(cone.m_support_terms), c.support);
  if (!ok) {
    EXPECT_TRUE(capture.has("Results are being flagged invalid"));
    return;
  }
  EXPECT_EQ(sorted(ids_of(cone.m_member_terms)), c.members);
  EXPECT_EQ(sorted(ids_of(cone.m_output_terms)), c.outputs);
  EXPECT_EQ(sorted(ids_of(cone.m_exclusive_terms)), c.exclusive);
  // Members are in rank order: each after the members that feed it.
  std::set<CDB_SGATE_OTERM*> seen;
  for (CDB_SGATE_OTERM* m : cone.m_member_terms) {
    for (CDB_SGATE_ITERM* in : m->get_my_node()->iterms()) {
      CDB_SGATE_OTERM* s = in->get_source();
      if (s && cone.m_in_members.contains(s)) {
        EXPECT_TRUE(seen.count(s)) << c.name;
      }
    }
    seen.insert(m);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConeFill, ::testing::ValuesIn(k_cone_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConeFill, RegisterInTheConeIsFlagged) {
  auto nl = cdb_read_netlist_string(k_cone_net, "cone");
  nl->prepare_for_use();
  OPT_BDD_CONE cone;
  GW_DEBUG_CAPTURE capture(2);
  // The cut misses the register's input: 20 is reached from the output pin side only through 13's
  // fanout, so the cone of a gate fed by the register is used here.
  auto nl2 = cdb_read_netlist_string(R"(gwn 1
netlist "r"
input 1 "a"
input 2 "clk"
dff 20 : d=1.0 clk=2.0
lut 10 mask=0x6 : 20.0 1.0
output 30 "o" : 10.0
end
)",
                                     "r");
  nl2->prepare_for_use();
  EXPECT_FALSE(opt_bdd_fill_cone({{out_of(nl2.get(), 10), 0, {out_of(nl2.get(), 1)}}}, &cone));
  EXPECT_TRUE(capture.has("Traversal hit UID 20.0"));
  EXPECT_TRUE(capture.has("Not in support and not a recognized COMB equivalent"));
}

// Cost in tenths of an ALE by gate, and the dump's text.
TEST(ConeCost, TenthsOfAnAleByGate) {
  auto nl = cdb_read_netlist_string(R"(gwn 1
netlist "c"
input 1 "a"
input 2 "b"
input 3 "c"
input 4 "d"
input 5 "e"
input 6 "f"
input 7 "g"
lut 10 mask=0x6996699669966996 : 1.0 2.0 3.0 4.0 5.0 6.0
lut 11 mask=0x6996 : 1.0 2.0 3.0 4.0
lut 12 mask=0x6 : 1.0 1.0
lut 13 mask=0x2 : 1.0
lut 14 mask=0x96696996 : 1.0 2.0 3.0 4.0 5.0
wys 15 cell=0 mask=0xFF outs=1 : 1.0@dataa 2.0@datab 3.0@datac
  out 0 type=combout
wys 16 cell=0 modes=120 mask=0xFF outs=1 : 1.0@dataa 2.0@datab 3.0@datac 4.0@datad 5.0@datae 6.0@dataf 7.0@datag
  out 0 type=combout
output 30 "o0" : 10.0
output 31 "o1" : 11.0
output 32 "o2" : 12.0
output 33 "o3" : 13.0
output 34 "o4" : 14.0
output 35 "o5" : 15.0
output 36 "o6" : 16.0
end
)",
                                    "c");
  struct CASE {
    std::vector<uint32_t> gates;
    int tenths;
  } cases[] = {{{10, 11}, 15}, {{12}, 5}, {{13}, 0}, {{14}, 8}, {{15}, 7}, {{16}, 10}, {{}, 0}};
  for (const CASE& c : cases) {
    std::vector<CDB_SGATE_OTERM*> terms;
    for (uint32_t id : c.gates) terms.push_back(out_of(nl.get(), id));
    EXPECT_EQ(opt_bdd_cone_cost(terms), c.tenths) << c.gates.size();
  }
  FILE* f = gw_scratch_file();
  ASSERT_TRUE(f);
  opt_bdd_dump_cone({out_of(nl.get(), 1)}, {out_of(nl.get(), 10), out_of(nl.get(), 11)}, {out_of(nl.get(), 11)}, f);
  EXPECT_EQ(file_text(f),
            "  Subnet is 1 ins 2 members 1 outs\n    members -  10  11 \n    support -  1.0 \n"
            "    outputs -  11 \n  Estimated cost is 1.5 ALE\n");
  std::fclose(f);
  opt_bdd_dump_cone({}, {}, {}, nullptr);  // no log: nothing
}

// ---------------------------------------------------------------------------------------------
// Carving
// ---------------------------------------------------------------------------------------------

// 10 alone between pins; 11 -> register 20, which feeds 12 and 17; 13 and 14 chained, 13 also
// feeding register 21; 15 is a pellmar comb cell whose sum output feeds 16 (arithmetic mode). Pin a
// has 5 fanouts, b 6, register 20 two.
const char* k_carve_net = R"(gwn 1
netlist "carve"
input 1 "a"
input 2 "b"
input 3 "clk"
lut 10 mask=0x8 : 1.0 2.0
lut 11 mask=0x6 : 1.0 2.0
dff 20 : d=11.0 clk=3.0
lut 12 mask=0x6 : 20.0 1.0
lut 17 mask=0x8 : 20.0 2.0
lut 13 mask=0xE : 1.0 2.0
lut 14 mask=0x8 : 13.0 2.0
dff 21 : d=13.0 clk=3.0
wys 15 cell=0 mask=0x000000FF0000FF00 outs=1 : 14.0@datad 1.0@dataf
  out 0 type=sum
lut 16 mask=0x6 : 15.0 2.0
output 30 "o0" : 10.0
output 31 "o1" : 12.0
output 32 "o2" : 16.0
output 33 "o3" : 21.0
output 34 "o4" : 17.0
end
)";

struct CARVE_CASE {
  const char* name;
  std::vector<std::pair<const char*, const char*>> settings;
  int groups;
  std::vector<std::vector<uint32_t>> together;  // the members of each subgraph
};

const std::vector<std::vector<uint32_t>> k_plain_groups = {{10}, {11}, {12}, {17}, {13, 14, 15, 16}};
const CARVE_CASE k_carve_cases[] = {
    {"plain", {}, 5, k_plain_groups},
    // Gates that read one driver of at most max_fanout fanouts join: at 50 the pins join all.
    {"larger", {{"carve_larger_subgraphs", "on"}}, 1, {{10, 11, 12, 13, 14, 15, 16, 17}}},
    {"larger_fanout_2", {{"carve_larger_subgraphs", "on"}, {"carve_larger_subgraphs_max_fanout", "2"}}, 4,
     {{10}, {11}, {12, 17}, {13, 14, 15, 16}}},
    {"larger_fanout_1", {{"carve_larger_subgraphs", "on"}, {"carve_larger_subgraphs_max_fanout", "1"}}, 5,
     k_plain_groups},
    {"larger_fanout_text", {{"carve_larger_subgraphs", "on"}, {"carve_larger_subgraphs_max_fanout", "many"}}, 5,
     k_plain_groups},
    {"fanout_without_larger", {{"carve_larger_subgraphs_max_fanout", "2"}}, 5, k_plain_groups},
    // The arithmetic cell is left out and separates 13-14 from 16.
    {"exclude_arith", {{"carve_exclude_plm_arithmetic", "on"}}, 6, {{10}, {11}, {12}, {17}, {13, 14}, {16}}},
};

class Carve : public ::testing::TestWithParam<CARVE_CASE> {};

TEST_P(Carve, GroupsByFloodFill) {
  const CARVE_CASE& c = GetParam();
  for (const auto& [k, v] : c.settings) cfg_set_value(k, v);
  auto nl = cdb_read_netlist_string(k_carve_net, "carve");
  GW_DEBUG_CAPTURE capture(2);
  std::vector<OPT_SUBGRAPH_DESCRIPTION> subs;
  opt_bdd_carve(nl.get(), &subs, nullptr);
  EXPECT_TRUE(capture.has("Identified " + std::to_string(c.groups) + " subnets")) << c.name;
  ASSERT_EQ(static_cast<int>(subs.size()), c.groups) << c.name;
  // Group numbers run from 1 without gaps; every subgraph is one of the expected sets.
  std::set<int> numbers;
  std::set<std::vector<uint32_t>> got;
  for (const OPT_SUBGRAPH_DESCRIPTION& d : subs) {
    numbers.insert(d.m_group);
    got.insert(sorted(ids_of(d.m_members)));
    for (CDB_SGATE_OTERM* m : d.m_members) EXPECT_EQ(static_cast<int>(m->get_aux()), d.m_group);
  }
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), c.groups);
  EXPECT_EQ(got, std::set<std::vector<uint32_t>>(c.together.begin(), c.together.end())) << c.name;
  // Smallest support first.
  for (size_t i = 1; i < subs.size(); ++i) EXPECT_LE(subs[i - 1].m_support.size(), subs[i].m_support.size());
  // Flags are all released.
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    for (CDB_SGATE_OTERM* o : n->oterms()) EXPECT_EQ(o->get_flags() & 0xFFFFFF00u, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Carve, ::testing::ValuesIn(k_carve_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Support, outputs and signature of one subgraph; equal subgraphs are dumped as friends.
TEST(Carve, DescriptionsAndDump) {
  auto nl = cdb_read_netlist_string(R"(gwn 1
netlist "d"
input 1 "a"
input 2 "b"
input 3 "clk"
lut 10 mask=0xE : 1.0 2.0
lut 11 mask=0x8 : 10.0 2.0
dff 20 : d=10.0 clk=3.0
lut 12 mask=0xE : 1.0 2.0
lut 13 mask=0x8 : 12.0 2.0
output 30 "o0" : 11.0
output 31 "o1" : 13.0
output 32 "o2" : 20.0
dff 22 : d=12.0 clk=3.0
output 33 "o3" : 22.0
lut 14 mask=0x6 : 1.0 1.0
lut 15 mask=0x8 : 14.0 2.0
output 34 "o4" : 15.0
end
)",
                                    "d");
  std::vector<OPT_SUBGRAPH_DESCRIPTION> subs;
  FILE* f = gw_scratch_file();
  ASSERT_TRUE(f);
  opt_bdd_carve(nl.get(), &subs, f);
  ASSERT_EQ(subs.size(), 3u);
  // 14-15 (one output; 14, reading a twice, feeds only 15) first; then the two equal pairs.
  EXPECT_EQ(ids_of(subs[0].m_members), (std::vector<uint32_t>{15, 14}));
  EXPECT_EQ(ids_of(subs[0].m_support), (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(ids_of(subs[0].m_outputs), std::vector<uint32_t>{15});
  EXPECT_EQ(opt_bdd_compare_subgraphs(subs[1], subs[2]), 0);
  EXPECT_EQ(opt_bdd_compare_subgraphs(subs[0], subs[1]), -1);
  EXPECT_EQ(opt_bdd_compare_subgraphs(subs[2], subs[0]), 1);
  for (const OPT_SUBGRAPH_DESCRIPTION& d : subs) {
    const std::vector<uint32_t> m = sorted(ids_of(d.m_members));
    if (m == std::vector<uint32_t>{10, 11}) {
      // 10 feeds the register: an output; 11 feeds a pin.
      EXPECT_EQ(sorted(ids_of(d.m_outputs)), (std::vector<uint32_t>{10, 11}));
      EXPECT_EQ(ids_of(d.m_support), (std::vector<uint32_t>{2, 1}));
    }
  }
  // Members are listed by descending id, so the signature mixes 11's mask, then 10's.
  uint64_t h = 0;
  for (uint64_t mask : {CDB_LUTMASK(2, 0x8).get_value(), CDB_LUTMASK(2, 0xE).get_value()}) {
    h ^= mask;
    h = (h << 16) | (h >> 48);
  }
  EXPECT_EQ(subs[1].m_signature, h);
  const std::string text = file_text(f);
  std::fclose(f);
  EXPECT_NE(text.find("  1 friends with the same stats\n"), std::string::npos) << text;
  // The support lists each signal once, so no subgraph has common inputs.
  EXPECT_EQ(text.find("  some common inputs\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  fully independent\n"), std::string::npos) << text;
  EXPECT_NE(text.find("group id "), std::string::npos);
}

}  // namespace
