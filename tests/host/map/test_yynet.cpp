// Min cuts and cones of the min-cut manager, the truth table of a cone over a cut, and the
// topological order, wide-gate decomposition and random reordering of netlists. Cuts are judged by
// the simulator: the root's value on random vectors must be the cone's table at the leaves' values.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <unordered_set>

#include "bdd_sgate.h"
#include "cdb_netlist_io.h"
#include "gw_equiv.h"
#include "map_lut.h"
#include "sim_netlist.h"
#include "sutil_sort.h"
#include "sutil_yynet.h"

namespace {

// The value fanouts read from a terminal, 64 patterns per word.
uint64_t read_word(const SIM_NETLIST& sim, const CDB_SGATE_OTERM* o, unsigned w) {
  return sim.oterm_words(o)[w] ^ (o->is_inverted() ? ~0ull : 0ull);
}

// Simulates random vectors and checks that the root reads the table of the cone at the leaves.
void expect_table_matches_simulation(const CDB_SGATE_NETLIST& nl, CDB_SGATE_OTERM* root,
                                     const std::vector<CDB_SGATE_OTERM*>& leaves, uint64_t seed) {
  SUTIL_01TBL table = sutil_cone_01tbl(root, leaves);
  SIM_NETLIST sim(nl, 4);
  std::mt19937_64 rng(seed);
  for (unsigned i = 0; i < sim.num_inputs(); ++i)
    for (unsigned w = 0; w < sim.words(); ++w) sim.input_words(i)[w] = rng();
  sim.evaluate();
  for (unsigned w = 0; w < sim.words(); ++w) {
    uint64_t r = read_word(sim, root, w);
    std::vector<uint64_t> lv;
    for (CDB_SGATE_OTERM* l : leaves) lv.push_back(read_word(sim, l, w));
    for (unsigned b = 0; b < 64; ++b) {
      unsigned m = 0;
      for (size_t k = 0; k < leaves.size(); ++k) m |= ((lv[k] >> b) & 1u) << k;
      ASSERT_EQ(table.minterm(m), ((r >> b) & 1u) != 0) << "pattern " << (w * 64 + b);
    }
  }
}

std::unique_ptr<CDB_SGATE_NETLIST> random_netlist(unsigned gates, uint64_t seed) {
  MAP_RANDOM_NETLIST_SHAPE shape;
  shape.m_inputs = 12;
  shape.m_gates = gates;
  shape.m_window = 24;
  shape.m_seed = seed;
  return map_random_logic_netlist(shape);
}

bool is_gate_oterm(const CDB_SGATE_OTERM* o) {
  return SUTIL_YYNET_MANAGER::is_cone_logic(o->get_my_node(), o);
}

// ------------------------------------------------------------------------------------------------

struct MINCUT_CASE {
  int m_depth;
  int m_size;
  bool m_shared;
  uint64_t m_seed;
};

class MincutOnRandomCones : public ::testing::TestWithParam<MINCUT_CASE> {};

// Every root gets a cut within the size; its cone has the reported volume, stays fanout-free
// unless sharing is allowed, and its table (helper of the BDD package) agrees with the simulator.
TEST_P(MincutOnRandomCones, CutsAreRealAndTablesAgree) {
  const MINCUT_CASE& c = GetParam();
  auto nl = random_netlist(300, c.m_seed);
  std::vector<CDB_SGATE_NODE*> nodes = nl->get_nodes();
  unsigned checked = 0, grown = 0;
  for (size_t i = 0; i < nodes.size(); i += 7) {
    CDB_SGATE_OTERM* root = nodes[i]->get_single_oterm();
    if (!root || !is_gate_oterm(root)) continue;
    SUTIL_YYNET_MANAGER mgr;
    std::vector<CDB_SGATE_OTERM*> cut;
    int volume = -1;
    bool found = mgr.sutil_get_largest_volume_mincut_of_size(root, c.m_depth, c.m_size, cut, volume, c.m_shared,
                                                             false, false, false);
    std::vector<CDB_SGATE_OTERM*> own;
    for (CDB_SGATE_ITERM* t : nodes[i]->iterms())
      if (t && t->get_source() && std::find(own.begin(), own.end(), t->get_source()) == own.end())
        own.push_back(t->get_source());
    if (!found) {
      EXPECT_GT(own.size(), static_cast<size_t>(c.m_size));
      continue;
    }
    ASSERT_LE(cut.size(), static_cast<size_t>(c.m_size));
    std::vector<CDB_SGATE_NODE*> cone = mgr.get_cone(root, cut);
    EXPECT_EQ(static_cast<int>(cone.size()), volume);
    EXPECT_EQ(cone.back(), nodes[i]);
    if (!c.m_shared) {
      std::unordered_set<const CDB_SGATE_NODE*> in(cone.begin(), cone.end());
      for (CDB_SGATE_NODE* m : cone) {
        if (m == nodes[i]) continue;
        for (CDB_SGATE_ITERM* f : m->get_single_oterm()->fanouts()) EXPECT_TRUE(in.count(f->get_my_node()));
      }
    }
    expect_table_matches_simulation(*nl, root, cut, c.m_seed + i);
    ++checked;
    grown += volume > 1;
  }
  EXPECT_GT(checked, 10u);
  if (c.m_shared) {
    EXPECT_GT(grown, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MincutOnRandomCones,
                         ::testing::Values(MINCUT_CASE{5, 6, true, 1}, MINCUT_CASE{5, 7, true, 2},
                                           MINCUT_CASE{6, 3, false, 3}, MINCUT_CASE{4, 8, false, 4},
                                           MINCUT_CASE{10, 16, true, 5}, MINCUT_CASE{100, 16, true, 6},
                                           MINCUT_CASE{6, 2, false, 7}),
                         [](const ::testing::TestParamInfo<MINCUT_CASE>& info) {
                           const MINCUT_CASE& c = info.param;
                           return "depth" + std::to_string(c.m_depth) + "_size" + std::to_string(c.m_size) +
                                  (c.m_shared ? "_shared" : "") + "_seed" + std::to_string(c.m_seed);
                         });

// A ladder of XORs over three pins, each reading the two before it (every rung has two readers in
// the ladder): the whole ladder is one cone over the three pins, however long it is (past the few
// nodes a cone is first kept in), fanout-free or not.
TEST(Mincut, LongLadderIsOneCone) {
  for (const int length : {5, 33, 80})
    for (const bool shared : {false, true}) {
      std::string text = "gwn 1\nnetlist \"chain\"\ninput 1 \"a\"\ninput 2 \"b\"\ninput 3 \"c\"\n";
      text += "xor 10 : 1.0 2.0\nxor 11 : 10.0 3.0\n";
      for (int i = 2; i < length; ++i)
        text += "xor " + std::to_string(10 + i) + " : " + std::to_string(9 + i) + ".0 " + std::to_string(8 + i) + ".0\n";
      text += "output 500 \"y\" : " + std::to_string(9 + length) + ".0\nend\n";
      auto nl = cdb_read_netlist_string(text, "chain");
      CDB_SGATE_OTERM* root = nullptr;  // the chain's end, which the output reads
      for (CDB_SGATE_NODE* n : nl->get_nodes())
        if (n->get_sgate_type() == CDB_SGATE_IO_ENUM && n->get_input_count() == 1)
          root = n->get_input_term(0)->get_source();
      ASSERT_TRUE(root);
      SUTIL_YYNET_MANAGER mgr;
      std::vector<CDB_SGATE_OTERM*> cut;
      int volume = -1;
      ASSERT_TRUE(mgr.sutil_get_largest_volume_mincut_of_size(root, 1000, 3, cut, volume, shared, false, false, false))
          << length;
      EXPECT_EQ(volume, length) << length << " " << shared;
      EXPECT_EQ(cut.size(), 3u) << length;
      for (CDB_SGATE_OTERM* o : cut) EXPECT_EQ(o->get_my_node()->get_sgate_type(), CDB_SGATE_IO_ENUM) << length;
      expect_table_matches_simulation(*nl, root, cut, static_cast<uint64_t>(length));
    }
}

// A decoder's cut always exists: its own input drivers when they are pins, the logic in front of
// them when it fits; the leaves come in rank order when asked.
TEST(Mincut, DecoderInputCone) {
  auto nl = cdb_read_netlist_string(R"(gwn 1
netlist "d"
input 1 "a"
input 2 "b"
input 3 "c"
op 4 kind=DECODE
  port A in : 1.0 2.0
  port O out 4
and 5 : 1.0 ~2.0
xor 6 : 5.0 3.0
op 7 kind=DECODE
  port A in : 6.0 5.0
  port O out 4
output 8 "o0" : 4.0
output 9 "o1" : 7.0
output 10 "o2" : 7.1
end
)",
                                    "d.gwn");
  nl->prepare_for_use();
  CDB_SGATE_NODE* dec1 = nullptr;
  CDB_SGATE_NODE* dec2 = nullptr;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_sgate_type() == CDB_SGATE_OPERATOR_ENUM) (dec1 ? dec2 : dec1) = n;
  SUTIL_YYNET_MANAGER mgr;
  std::vector<CDB_SGATE_OTERM*> cut;
  int volume = 0;
  ASSERT_TRUE(mgr.sutil_get_largest_volume_mincut_of_size(dec1->get_output_term(0), 4, 2, cut, volume, false, false,
                                                          true, true));
  EXPECT_EQ(volume, 1);
  ASSERT_EQ(cut.size(), 2u);
  // The second decoder absorbs the AND and the XOR (the AND also feeds the XOR, both only feed it).
  ASSERT_TRUE(mgr.sutil_get_largest_volume_mincut_of_size(dec2->get_output_term(0), 4, 3, cut, volume, false, false,
                                                          true, true));
  EXPECT_EQ(volume, 3);
  ASSERT_EQ(cut.size(), 3u);
  for (size_t i = 1; i < cut.size(); ++i) EXPECT_LE(cut[i - 1]->m_rank, cut[i]->m_rank);
  for (CDB_SGATE_OTERM* l : cut) EXPECT_EQ(l->get_my_node()->get_sgate_type(), CDB_SGATE_IO_ENUM);
}

// Select logic read from a decoder's outputs: a cut may pass through the decoder only when the
// caller asks for it, and then the cone's table over the decoder's inputs is the select's function.
TEST(Mincut, ThroughDecodersOnlyWhenAsked) {
  auto nl = cdb_read_netlist_string(R"(gwn 1
netlist "d"
input 1 "a0"
input 2 "a1"
input 3 "a2"
op 4 kind=DECODE
  port A in : 1.0 2.0 3.0
  port O out 8
or 5 : 4.0 4.1 4.2 4.3 4.4 4.5
or 6 : ~4.0 4.7
output 7 "y" : 5.0
output 8 "z" : 6.0
end
)",
                                    "d.gwn");
  nl->prepare_for_use();
  // The decoder also feeds the other select, so the cone takes shared nodes (as the selector
  // passes ask).
  for (unsigned node : {5u, 6u}) {
    SCOPED_TRACE(node);
    CDB_SGATE_OTERM* root = nullptr;
    for (CDB_SGATE_NODE* n : nl->get_nodes())
      if (n->get_sgate_type() == CDB_SGATE_COMB_ENUM && n->iterms().size() == (node == 5 ? 6u : 2u))
        root = n->get_single_oterm();
    ASSERT_NE(root, nullptr);
    SUTIL_YYNET_MANAGER mgr;
    std::vector<CDB_SGATE_OTERM*> cut;
    int volume = 0;
    const bool plain = mgr.sutil_get_largest_volume_mincut_of_size(root, 4, 1, cut, volume, true, false, true, true);
    EXPECT_FALSE(plain);
    ASSERT_TRUE(mgr.sutil_get_largest_volume_mincut_of_size(root, 4, 3, cut, volume, true, true, true, true));
    ASSERT_EQ(cut.size(), 3u);
    EXPECT_EQ(volume, 2);
    for (CDB_SGATE_OTERM* l : cut) EXPECT_EQ(l->get_my_node()->get_sgate_type(), CDB_SGATE_IO_ENUM);
    expect_table_matches_simulation(*nl, root, cut, 7);
  }
}

// Fanout-free cuts: equal-length lists, the trivial cut first, volumes of the cones, every cut a
// real cut with a fanout-free cone.
TEST(Mincut, AllFanoutFreeCuts) {
  auto nl = random_netlist(200, 11);
  unsigned with_more = 0;
  for (CDB_SGATE_NODE* n : nl->get_nodes()) {
    CDB_SGATE_OTERM* root = n->get_single_oterm();
    if (!root || !is_gate_oterm(root)) continue;
    SUTIL_YYNET_MANAGER mgr;
    std::vector<SUTIL_YYNET_CUT> cuts;
    std::vector<int> volumes;
    mgr.get_all_ff_cuts(root, 6, 6, cuts, volumes);
    ASSERT_EQ(cuts.size(), volumes.size());
    if (cuts.empty()) continue;
    EXPECT_EQ(volumes[0], 1);
    with_more += cuts.size() > 1;
    for (size_t i = 0; i < cuts.size(); ++i) {
      EXPECT_LE(cuts[i].size(), 6u);
      std::vector<CDB_SGATE_NODE*> cone = mgr.get_cone(cuts[i]);
      EXPECT_EQ(static_cast<int>(cone.size()), volumes[i]);
      std::unordered_set<const CDB_SGATE_NODE*> in(cone.begin(), cone.end());
      for (CDB_SGATE_NODE* m : cone) {
        if (m == n) continue;
        for (CDB_SGATE_ITERM* f : m->get_single_oterm()->fanouts()) EXPECT_TRUE(in.count(f->get_my_node()));
      }
      for (size_t j = 0; j < i; ++j) EXPECT_NE(cuts[i].m_leaves, cuts[j].m_leaves);
    }
  }
  EXPECT_GT(with_more, 5u);
}

// Cuts with a required leaf all hold it and are real cuts.
TEST(Mincut, AllCutsWithRequiredLeaf) {
  auto nl = random_netlist(150, 12);
  unsigned found = 0;
  for (CDB_SGATE_NODE* n : nl->get_nodes()) {
    CDB_SGATE_OTERM* root = n->get_single_oterm();
    if (!root || !is_gate_oterm(root) || n->get_input_count() == 0) continue;
    CDB_SGATE_ITERM* first = n->get_input_term(0);
    if (!first || !first->get_source()) continue;
    CDB_SGATE_OTERM* required = first->get_source();
    SUTIL_YYNET_MANAGER mgr;
    for (const SUTIL_YYNET_CUT& c : mgr.get_all_cuts(root, 6, 4, required)) {
      EXPECT_NE(std::find(c.m_leaves.begin(), c.m_leaves.end(), required), c.m_leaves.end());
      EXPECT_LE(c.size(), 4u);
      expect_table_matches_simulation(*nl, root, c.m_leaves, n->get_id());
      ++found;
    }
  }
  EXPECT_GT(found, 20u);
}

// A leaf list that does not cut the cone is an internal error.
TEST(Mincut, ConeOfANonCutIsAnError) {
  auto nl = random_netlist(50, 13);
  CDB_SGATE_NODE* last_gate = nullptr;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_single_oterm() && is_gate_oterm(n->get_single_oterm()) && n->get_input_count() > 0) last_gate = n;
  ASSERT_NE(last_gate, nullptr);
  SUTIL_YYNET_MANAGER mgr;
  EXPECT_THROW(mgr.get_cone(last_gate->get_single_oterm(), {}), MSG_INTERNAL_ERROR_EXCEPTION);
}

// ------------------------------------------------------------------------------------------------
// Topological order, decomposition of wide gates and random reordering.

TEST(Sort, OrderAndRanks) {
  MAP_RANDOM_NETLIST_SHAPE shape;
  shape.m_gates = 400;
  shape.m_registers = 6;
  shape.m_seed = 21;
  auto nl = map_random_logic_netlist(shape);
  SUTIL_SORT::sort_random(nl.get(), 5);
  SUTIL_SORT sorter(nullptr, false);
  std::vector<CDB_SGATE_NODE*> order;
  uint32_t top = sorter.get_topological_order(nl.get(), order);
  ASSERT_EQ(order.size(), nl->get_node_count());
  std::unordered_set<const CDB_SGATE_NODE*> seen;
  for (CDB_SGATE_NODE* n : order) {
    uint32_t rank = n->get_output_count() ? n->get_output_term(0)->m_rank : 0;
    if (n->get_output_count()) {
      EXPECT_LE(rank, top);
    }
    if (!sutil_sort_is_sequential(n)) {
      for (CDB_SGATE_ITERM* t : n->iterms()) {
        if (!t || !t->get_source()) continue;
        EXPECT_TRUE(seen.count(t->get_source()->get_my_node())) << "driver after reader";
        if (n->get_output_count()) {
          EXPECT_LT(t->get_source()->m_rank, rank);
        }
      }
    }
    seen.insert(n);
  }
}

TEST(Sort, RandomOrderRepeatsAndKeepsFunction) {
  auto a = random_netlist(300, 22);
  auto b = random_netlist(300, 22);
  auto c = random_netlist(300, 22);
  auto reference = clone_netlist(*a);
  SUTIL_SORT::sort_random(a.get(), 666);
  SUTIL_SORT::sort_random(b.get(), 666);
  SUTIL_SORT::sort_random(c.get(), 667);
  auto ids = [](const CDB_SGATE_NETLIST& nl) {
    std::vector<uint32_t> v;
    for (CDB_SGATE_NODE* n : nl.get_nodes()) v.push_back(n->get_id());
    return v;
  };
  EXPECT_EQ(ids(*a), ids(*b));
  EXPECT_NE(ids(*a), ids(*c));
  EXPECT_NE(ids(*a), ids(*reference));
  EXPECT_TRUE(expect_same_function(*reference, *a));
  // The host pass is the same reordering.
  auto d = random_netlist(300, 22);
  sutil_sort_netlist_random(d.get(), 666);
  EXPECT_EQ(ids(*d), ids(*a));
}

TEST(Sort, DecomposeWideGates) {
  auto nl = cdb_read_netlist_string(R"(gwn 1
netlist "w"
input 1 "a"
input 2 "b"
input 3 "c"
input 4 "d"
input 5 "e"
and 6 : 1.0 ~2.0 3.0 4.0 5.0
  out 0 ~
or 7 : 1.0 2.0 ~3.0 4.0 5.0 GND
xor 8 : 1.0 2.0 3.0 4.0 5.0 VCC 1.0
output 10 "o6" : 6.0
output 11 "o7" : ~7.0
output 12 "o8" : 8.0
end
)",
                                    "w.gwn");
  // A four-input NAND (comb type 3), which the file form writes only with one input.
  std::vector<CDB_SGATE_NODE*> pins = nl->get_nodes();
  auto* nand = new CDB_SGATE_COMB(nullptr, CDB_COMB_INV);
  for (int i = 0; i < 4; ++i) nand->insert_unordered_fanin(pins[i]->get_single_oterm(), i == 3);
  nl->add_node(nand);
  auto* out = new CDB_SGATE_IO(nullptr, CDB_IO_OUTPUT);
  out->set_instance_name("o9");
  nand->get_single_oterm()->insert_fanout(out->get_input_term(0));
  nl->add_node(out);
  auto before = clone_netlist(*nl);
  SUTIL_SORT sorter(nullptr, false);
  EXPECT_GT(sorter.dmig(nl.get(), 2, false), 0);
  for (CDB_SGATE_NODE* n : nl->get_nodes()) {
    if (n->get_sgate_type() == CDB_SGATE_COMB_ENUM) {
      EXPECT_LE(n->get_input_count(), 2u);
    }
  }
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_TRUE(expect_same_function(*before, *nl));
  EXPECT_EQ(sorter.dmig(nl.get(), 2, false), 0);
}

}  // namespace
