// Timing-driven LUT resynthesis: model choice, the driver's bounds and switches, expansion,
// covers, division, building and collapsing, the slack-ratio file, and the function of every
// rewritten netlist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "gw_internal_error.h"
#include "gw_test_env.h"
#include "map_lut.h"
#include "opt_fsyn_resyn.h"
#include "opt_msgs.h"
#include "sutil_tobrin.h"

namespace {

// A netlist in a hierarchy with a facade of a supported family.
struct FSYN_NET {
  CDB_SGATE_HIERARCHY hierarchy{"top"};
  CMP_FACADE_STANDIN facade{15};
  CDB_SGATE_NETLIST* nl = nullptr;
  explicit FSYN_NET(const std::string& text) {
    hierarchy.set_netlist(cdb_read_netlist_string(text, "fixture").release());
    nl = hierarchy.get_netlist();
  }
  void run() { opt_fsyn_resyn(nl, &hierarchy, &facade); }
};

class FsynTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sutil_cleanup_tobrin_estimator();
    sutil_clear_tagged_events();
  }
  void TearDown() override {
    cfg_reset();
    opt_reread_load_options();
    sutil_cleanup_tobrin_estimator();
  }
  static void set(const char* key, const char* value) { cfg_set_value(key, value); }
  static void debug_level(int level) {
    cfg_set_value("opt_fsyn_debug_level", std::to_string(level).c_str());
    opt_reread_load_options();
  }
};

std::string head(int inputs) {
  std::string s = "gwn 1\nnetlist \"t\"\n";
  for (int i = 1; i <= inputs; ++i) s += "input " + std::to_string(i) + " \"i" + std::to_string(i) + "\"\n";
  return s;
}

// A chain of four LUTs with one critical input: x (node 12) arrives late through two comb gates,
// which the pass neither resynthesises nor expands, and enters the first LUT. 20 = x ^ i1 ^ i2,
// 21 = 20 ^ (i3 & i4), 22 = 21 ^ (i5 | i6), 23 = 22 ^ (i7 & i8) drives the output. Ten shallow
// LUTs beside it (to outputs of their own) make the netlist large enough for the node limit to
// let the pass try the whole chain.
std::string padding(int luts) {
  std::string s;
  for (int i = 0; i < luts; ++i) {
    const std::string id = std::to_string(40 + i);
    s += "lut " + id + " mask=0x" + (i % 2 ? "6" : "8") + " : " + std::to_string(1 + i % 8) + ".0 " +
         std::to_string(2 + i % 8) + ".0\n";
    s += "output " + std::to_string(60 + i) + " \"p" + std::to_string(i) + "\" : " + id + ".0\n";
  }
  return s;
}

std::string chain_net() {
  return head(10) + padding(10) +
         "and 11 : 9.0 10.0\n"
         "xor 12 : 11.0 9.0\n"
         "lut 20 mask=0x96 : 12.0 1.0 2.0\n"
         "lut 21 mask=0x6A : 20.0 3.0 4.0\n"
         "lut 22 mask=0xA6 : 21.0 5.0 6.0\n"
         "lut 23 mask=0x6A : 22.0 7.0 8.0\n"
         "output 30 \"o\" : 23.0\nend\n";
}

unsigned count_resyn_luts(const CDB_SGATE_NETLIST* nl) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* node : nl->get_nodes())
    if (node->get_sgate_type() == CDB_SGATE_LUT_ENUM && node->get_string_hpath().find("RESYN") != std::string::npos) ++n;
  return n;
}

TEST_F(FsynTest, ChainIsRebuiltShallowerWithTheSameFunction) {
  FSYN_NET net(chain_net());
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*net.nl);
  net.run();
  EXPECT_TRUE(expect_same_function(*before, *net.nl));
  EXPECT_LT(map_count_luts(net.nl).m_depth, map_count_luts(before.get()).m_depth);
  EXPECT_GT(count_resyn_luts(net.nl), 0u);
  // The late signal now enters the LUT that drives the output.
  CDB_SGATE_NODE* root = nullptr;
  for (CDB_SGATE_NODE* n : net.nl->get_nodes())
    if (n->get_id() == 23) root = n;
  ASSERT_NE(root, nullptr);
  bool x_at_root = false;
  for (CDB_SGATE_ITERM* t : root->iterms())
    if (t->get_source() && t->get_source()->get_my_node()->get_id() == 12) x_at_root = true;
  EXPECT_TRUE(x_at_root);
}

CDB_SGATE_NODE* node_of(const CDB_SGATE_NETLIST* nl, uint32_t id) {
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_id() == id) return n;
  return nullptr;
}

const char* model_name(const FSYN_TIMING* t) {
  if (dynamic_cast<const FSYN_TIMING_SIMPLE*>(t)) return "simple";
  if (dynamic_cast<const FSYN_TIMING_STA*>(t)) return "sta";
  if (dynamic_cast<const FSYN_TIMING_TOBRIN*>(t)) return "tobrin";
  return "none";
}

unsigned tags_of(int tag) {
  unsigned n = 0;
  for (const SUTIL_TAGGED_EVENT& t : sutil_tagged_events()) n += t.m_tag == tag;
  return n;
}

const std::string k_small_net = head(3) + "lut 20 mask=0x96 : 1.0 2.0 3.0\noutput 30 \"o\" : 20.0\nend\n";

// The model follows opt_fsyn_use_sta, whether the host can time the hierarchy, the two force
// switches and the LUT size (4-input LUTs combine the iterations).
TEST_F(FsynTest, ModelChoice) {
  struct CASE {
    const char* name;
    bool use_sta, can_run, force_off, force_on;
    unsigned k;
    const char* model;
    std::vector<std::string> lines;  // of the six below, exactly these
  };
  const char* const all[] = {"Using delay info", "opt-fsyn-resyn: Forcing TOBRIN off", "opt-fsyn-resyn: Forcing TOBRIN on",
                             "Using real timing info (STA)", "Using real timing info (TOBRIN)"};
  const CASE cases[] = {
      {"sta_off", false, true, true, true, 6, "simple", {"Using delay info"}},
      {"cannot_run", true, false, false, false, 6, "simple", {"Using delay info"}},
      {"k6_default", true, true, false, false, 6, "tobrin", {"Using real timing info (TOBRIN)"}},
      {"k6_force_on_alone", true, true, false, true, 6, "tobrin", {"Using real timing info (TOBRIN)"}},
      {"k6_forced_off", true, true, true, false, 6, "sta",
       {"opt-fsyn-resyn: Forcing TOBRIN off", "Using real timing info (STA)"}},
      {"k6_both", true, true, true, true, 6, "tobrin",
       {"opt-fsyn-resyn: Forcing TOBRIN off", "opt-fsyn-resyn: Forcing TOBRIN on", "Using real timing info (TOBRIN)"}},
      {"k4_default", true, true, true, false, 4, "sta", {"Using real timing info (STA)"}},
      {"k4_force_on", true, true, false, true, 4, "tobrin",
       {"opt-fsyn-resyn: Forcing TOBRIN on", "Using real timing info (TOBRIN)"}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    cfg_reset();
    sutil_clear_tagged_events();
    CDB_LUTMASK::max_num_inputs = c.k;
    set("opt_fsyn_use_sta", c.use_sta ? "on" : "off");
    set("timing_driven_synthesis", c.can_run ? "on" : "off");
    set("opt_fsyn_tobrin_force_off", c.force_off ? "on" : "off");
    set("opt_fsyn_tobrin_force_on", c.force_on ? "on" : "off");
    FSYN_NET net(k_small_net);
    GW_DEBUG_CAPTURE capture;
    OPT_FSYN_RESYN resyn(&net.facade, &net.hierarchy, net.nl);
    EXPECT_STREQ(model_name(resyn.m_fsyn_timing), c.model);
    EXPECT_EQ(capture.first_out_of_order(std::vector<GW_WANTED_LINE>(c.lines.begin(), c.lines.end())), "");
    for (const char* line : all)
      if (std::find(c.lines.begin(), c.lines.end(), line) == c.lines.end()) {
        EXPECT_FALSE(capture.has(line)) << line;
      }
    EXPECT_EQ(tags_of(55), std::string(c.model) == "tobrin" ? 1u : 0u);
    EXPECT_EQ(resyn.m_combine_iterations, c.k == 4);
  }
}

// An estimator that cannot be initialised (a netlist with a combinational cycle) leaves the model
// without LUT delay; the first refresh falls back to unit delays for good.
TEST_F(FsynTest, EstimatorThatCannotInitialiseFallsBack) {
  set("timing_driven_synthesis", "on");
  FSYN_NET net(head(2) + "lut 20 mask=0x6 : 1.0 1.0\nlut 21 mask=0x8 : 20.0 2.0\noutput 30 \"o\" : 21.0\nend\n");
  // The files cannot hold a cycle: 21 now feeds 20's first input.
  node_of(net.nl, 21)->get_output_term(0)->insert_fanout(node_of(net.nl, 20)->get_input_term(0));
  OPT_FSYN_RESYN resyn(&net.facade, &net.hierarchy, net.nl);
  ASSERT_STREQ(model_name(resyn.m_fsyn_timing), "tobrin");
  EXPECT_FALSE(resyn.m_fsyn_timing->m_lut_delay_valid);
  GW_DEBUG_CAPTURE capture;
  resyn.refresh_timing();
  EXPECT_TRUE(capture.has("Real timing analysis failed. Using delay info from now"));
  EXPECT_STREQ(model_name(resyn.m_fsyn_timing), "simple");
  EXPECT_TRUE(resyn.m_fsyn_timing->m_lut_delay_valid);
  EXPECT_EQ(resyn.m_fsyn_timing->m_lut_delay, 1.0);
}

// The static timing answers for every connection it timed; a connection into a pin that it left
// out has slack 0 and ratio 1.0, any other missing one is an internal error.
TEST_F(FsynTest, StaConnectionsLeftOut) {
  FSYN_NET net(head(2) + "lut 20 mask=0x8 : 1.0 2.0\noutput 30 \"o\" : 20.0\nend\n");
  FSYN_TIMING_STA sta(&net.facade, &net.hierarchy, net.nl);
  ASSERT_TRUE(sta.run_timing_analysis());
  EXPECT_TRUE(sta.m_lut_delay_valid);
  EXPECT_EQ(sta.m_lut_delay, 1.0);
  CDB_SGATE_ITERM* pin_in = node_of(net.nl, 30)->get_input_term(0);
  CDB_SGATE_ITERM* lut_in = node_of(net.nl, 20)->get_input_term(0);
  EXPECT_EQ(sta.slack(pin_in), 0);
  EXPECT_EQ(sta.slack_ratio(pin_in), 0.0);
  sta.m_timing_map.erase(pin_in);
  EXPECT_EQ(sta.slack(pin_in), 0);
  EXPECT_EQ(sta.slack_ratio(pin_in), 1.0);
  sta.m_timing_map.erase(lut_in);
  const char* condition = "sutil_is_a_pin( iterm->get_my_node() ) || sutil_is_a_tribus(iterm->get_my_node())";
  EXPECT_EQ(internal_error_of([&] { sta.slack(lut_in); }), condition);
  EXPECT_EQ(internal_error_of([&] { sta.slack_ratio(lut_in); }), condition);
}

// Unit delays: queries before the analysis are an internal error; a netlist without logic has a
// maximum delay of 0 and every connection ratio 1.0. The dumper's adapter takes the minimum over
// the fan-outs, and the largest value for an output without fan-out.
TEST_F(FsynTest, UnitDelaysAndTheDumperAdapter) {
  FSYN_NET wire(head(1) + "output 30 \"o\" : 1.0\nend\n");
  FSYN_TIMING_SIMPLE flat(&wire.facade, &wire.hierarchy, wire.nl);
  CDB_SGATE_ITERM* o = node_of(wire.nl, 30)->get_input_term(0);
  EXPECT_EQ(internal_error_of([&] { flat.slack(o); }), "Timing analysis has been performed");
  ASSERT_TRUE(flat.run_timing_analysis());
  EXPECT_EQ(flat.m_max_delay, 0);
  EXPECT_EQ(flat.slack(o), 0);
  EXPECT_EQ(flat.slack_ratio(o), 1.0);

  // 20 feeds 21 (two levels to o1) and the pin o2; 22 has no fan-out.
  FSYN_NET net(head(2) + "lut 20 mask=0x8 : 1.0 2.0\nlut 21 mask=0x6 : 20.0 2.0\nlut 22 mask=0x6 : 1.0 2.0\n"
                         "output 30 \"o1\" : 21.0\noutput 31 \"o2\" : 20.0\nend\n");
  FSYN_TIMING_SIMPLE unit(&net.facade, &net.hierarchy, net.nl);
  ASSERT_TRUE(unit.run_timing_analysis());
  EXPECT_EQ(unit.m_max_delay, 2);
  EXPECT_EQ(unit.m_lut_delay, 1.0);
  OPT_FSYN_CH_TIMING_INFO adapter(&unit);
  CDB_SGATE_OTERM* out20 = node_of(net.nl, 20)->get_output_term(0);
  EXPECT_EQ(adapter.get_slack_of_oterm(out20), 0);  // through 21
  EXPECT_EQ(adapter.get_slack_of_connection(node_of(net.nl, 31)->get_input_term(0)), 1);
  EXPECT_DOUBLE_EQ(adapter.get_slack_ratio_of_connection(node_of(net.nl, 31)->get_input_term(0)), 0.5);
  EXPECT_DOUBLE_EQ(adapter.get_slack_ratio_of_oterm(out20), 0.0);
  CDB_SGATE_OTERM* out22 = node_of(net.nl, 22)->get_output_term(0);
  EXPECT_EQ(adapter.get_slack_of_oterm(out22), 2147483647);
  EXPECT_EQ(adapter.get_slack_ratio_of_oterm(out22), 2147483647.0);
}

// The estimator's LUT delay is the cell delay of the first LUT atom plus one interconnect delay; a
// netlist without LUT atoms has a valid delay of 0.
TEST_F(FsynTest, EstimatorLutDelay) {
  struct CASE {
    const char* name;
    std::string text;
    double delay;
    const char* line;
  };
  const CASE cases[] = {
      {"lut", k_small_net, 500.0, "Approximate LUT delay: 300 (cell) + 200 (ic) = 500.000000"},
      {"no_lut", head(2) + "and 20 : 1.0 2.0\noutput 30 \"o\" : 20.0\nend\n", 0.0, nullptr},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    FSYN_NET net(c.text);
    GW_DEBUG_CAPTURE capture;
    FSYN_TIMING_TOBRIN model(&net.facade, &net.hierarchy, net.nl);
    EXPECT_TRUE(model.m_lut_delay_valid);
    EXPECT_EQ(model.m_lut_delay, c.delay);
    if (c.line) {
      EXPECT_TRUE(capture.has(c.line));
    }
    EXPECT_EQ(capture.count_prefix("Approximate LUT delay"), c.line ? 1u : 0u);
    ASSERT_TRUE(model.run_timing_analysis());
    // The output pin is critical; the estimator's slacks are in its own delay unit.
    EXPECT_EQ(model.slack_ratio(node_of(net.nl, 30)->get_input_term(0)), 0.0);
  }
}

std::vector<std::pair<double, double>> tag_values(int tag) {
  std::vector<std::pair<double, double>> v;
  for (const SUTIL_TAGGED_EVENT& t : sutil_tagged_events())
    if (t.m_tag == tag) v.emplace_back(t.m_a, t.m_b);
  return v;
}

// The driver: the bounds of each iteration (fraction and extra-LUT allowance per bound, recorded
// as host event tags 57 and 58), the ini switches of the loop, and the end of a pass at an
// iteration that builds nothing. Every run keeps the netlist's function.
TEST_F(FsynTest, DriverBoundsAndSwitches) {
  using PAIRS = std::vector<std::pair<double, double>>;
  struct CASE {
    const char* name;
    unsigned k;
    std::vector<std::pair<const char*, const char*>> settings;
    bool chain;                      // the chain, else the shallow LUTs alone
    PAIRS fractions, allowances;     // (slot, value) of every bound, in order
    std::vector<std::string> lines;  // in this order
    std::vector<std::string> absent;
  };
  const CASE cases[] = {
      {"k6_three_iterations", 6, {}, true, {{0, 0.12}, {0, 0.09}, {0, 0.06}}, {{0, 0}, {0, 1}, {0, 2}},
       {"do_iter: alg=RESYN, pass=0, iter=0, ops=1", "do_iter: alg=RESYN, pass=0, iter=2, ops=0",
        "Algorithm FSYN RESYN end of pass 0 iter 2 (ops 0) TERMINATE"},
       {"Changing max num literals to 5000"}},
      {"k4_one_iteration_three_bounds", 4, {}, true, {{0, 0.12}, {1, 0.09}, {2, 0.06}}, {{0, 0}, {1, 2}, {2, 4}},
       {"Bound 2: fraction to optimize is 0.06"}, {"FSYN RESYN running Pass 0 Iter 1"}},
      {"k6_combined", 6, {{"opt_fsyn_combine_iterations", "on"}}, true, {{0, 0.12}, {1, 0.09}, {2, 0.06}},
       {{0, 0}, {1, 1}, {2, 2}}, {}, {"FSYN RESYN running Pass 0 Iter 1"}},
      {"nothing_to_build", 6, {}, false, {{0, 0.12}}, {{0, 0}},
       {"do_iter: alg=RESYN, pass=0, iter=0, ops=0", "Algorithm FSYN RESYN end of pass 0 iter 0 (ops 0) TERMINATE"},
       {"FSYN RESYN running Pass 0 Iter 1", "Collapsed 0 LUTs into their fanouts in 0 seconds"}},
      {"skip_iteration", 6, {{"opt_fsyn_skip_iter_0", "on"}}, true, {{0, 0.09}, {0, 0.06}}, {{0, 1}, {0, 2}},
       {"FSYN RESYN skipping iteration 0 by INI", "FSYN RESYN running Pass 0 Iter 1"},
       {"FSYN RESYN running Pass 0 Iter 0"}},
      // Both tries of every LUT build all there is in the first iteration; the second ends the pass.
      {"aggressive", 6, {{"opt_fsyn_aggressive_resyn", "on"}}, true, {{0, 1.0}, {0, 1.0}}, {{0, 1}, {0, 1}}, {"Bound 0: fraction to optimize is 1.00, slack ratio threshold is 0.500, area threshold is 1"},
       {}},
      // The expansion of the whole chain has more literals: the second iteration finds nothing.
      {"max_literals", 6, {{"opt_fsyn_max_literals", "100"}}, true, {{0, 0.12}, {0, 0.09}}, {{0, 0}, {0, 1}},
       {"Changing max num literals to 100", "Algorithm FSYN RESYN end of pass 0 iter 1 (ops 0) TERMINATE"}, {}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    cfg_reset();
    sutil_clear_tagged_events();
    CDB_LUTMASK::max_num_inputs = c.k;
    for (auto& [key, value] : c.settings) set(key, value);
    debug_level(1);
    FSYN_NET net(c.chain ? chain_net() : head(10) + padding(10) + "end\n");
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*net.nl);
    GW_DEBUG_CAPTURE capture;
    net.run();
    EXPECT_TRUE(expect_same_function(*before, *net.nl));
    if (!c.chain) {
      EXPECT_EQ(net.nl->get_node_count(), before->get_node_count());
    }
    EXPECT_EQ(tag_values(57), c.fractions);
    EXPECT_EQ(tag_values(58), c.allowances);
    EXPECT_EQ(tags_of(56), 1u);
    std::vector<GW_WANTED_LINE> wanted;
    for (const std::string& l : c.lines) wanted.emplace_back(l);
    std::string missing = capture.first_out_of_order(wanted);
    if (!missing.empty()) {
      // A line given by its beginning.
      bool found = false;
      for (const std::string& l : capture.lines()) found = found || l.rfind(missing, 0) == 0;
      EXPECT_TRUE(found) << missing;
    }
    for (const std::string& l : c.absent) EXPECT_FALSE(capture.has(l)) << l;
    EXPECT_TRUE(capture.has("Exitting FSYN RESYN"));
  }
}

// Families the pass does not know are an internal error; LUT sizes other than 4 and 6 skip the pass
// and leave the netlist as it was.
TEST_F(FsynTest, FamilyAndLutSize) {
  {
    FSYN_NET net(chain_net());
    net.facade.set_device_family(0);
    EXPECT_EQ(internal_error_of([&] { net.run(); }), "Unexpected family");
  }
  for (unsigned k : {2u, 3u, 5u}) {
    SCOPED_TRACE(k);
    CDB_LUTMASK::max_num_inputs = k;
    FSYN_NET net(chain_net());
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*net.nl);
    GW_DEBUG_CAPTURE capture;
    net.run();
    EXPECT_TRUE(capture.has("opt_fsyn_resyn: skipped, LUT size " + std::to_string(k) + " is neither 4 nor 6"));
    EXPECT_FALSE(capture.has("Starting FSYN RESYN"));
    EXPECT_EQ(net.nl->get_node_count(), before->get_node_count());
    EXPECT_TRUE(expect_same_function(*before, *net.nl));
  }
}

// Covers of function intervals: cube and literal counts, the don't-care variable dropped, and the
// cache that starts with the interval (false, true) in every bucket.
TEST_F(FsynTest, CoverCountsAndCache) {
  FSYN_NET net(k_small_net);
  OPT_FSYN_RESYN resyn(&net.facade, &net.hierarchy, net.nl);
  BDD_WBDD_MGR* m = resyn.m_bdd_mgr;
  int32_t cubes = -1, literals = -1;
  resyn.cover(m->false_bdd(), m->true_bdd(), &cubes, &literals);
  EXPECT_EQ(resyn.m_cache_lookups, 1);
  EXPECT_EQ(resyn.m_cache_hits, 1);
  const BDD_WBDD x = m->ithvar(0), y = m->ithvar(1), z = m->ithvar(2);
  struct CASE {
    const char* name;
    BDD_WBDD lower, upper;
    int32_t cubes, literals;
    BDD_WBDD cover;  // null: any cover inside the interval
  };
  const CASE cases[] = {
      {"false", m->false_bdd(), m->false_bdd(), 0, 0, m->false_bdd()},
      {"true", m->true_bdd(), m->true_bdd(), 1, 0, m->true_bdd()},
      {"variable", x, x, 1, 1, x},
      {"and", x & y, x & y, 1, 2, x & y},
      {"mux", (x & y) | ((!x) & z), (x & y) | ((!x) & z), 2, 4, (x & y) | ((!x) & z)},
      {"or_absorbs", x | y, x | y, 2, 2, x | y},
      // x only matters where the lower bound is don't care: the cover is y alone.
      {"dont_care_drops_x", x & y, y | !x, 1, 1, y},
      {"xor3", x ^ y ^ z, x ^ y ^ z, 4, 12, x ^ y ^ z},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const BDD_WBDD cov = resyn.cover(c.lower, c.upper, &cubes, &literals);
    EXPECT_EQ(cubes, c.cubes);
    EXPECT_EQ(literals, c.literals);
    EXPECT_TRUE(cov == c.cover);
    // Asked again, the interval comes from the cache.
    const int32_t hits = resyn.m_cache_hits;
    int32_t cubes2 = -1, literals2 = -1;
    EXPECT_TRUE(resyn.cover(c.lower, c.upper, &cubes2, &literals2) == cov);
    EXPECT_EQ(resyn.m_cache_hits, hits + 1);
    EXPECT_EQ(cubes2, c.cubes);
    EXPECT_EQ(literals2, c.literals);
  }
}

// The early cut-off's estimate of the LUT levels of a function.
TEST_F(FsynTest, DivisionLevels) {
  struct CASE {
    int vars, k, levels;
  };
  const CASE cases[] = {{6, 6, 1}, {11, 6, 1}, {12, 6, 1}, {13, 6, 1}, {14, 6, 2}, {16, 6, 2}, {20, 6, 3},
                        {7, 4, 1}, {8, 4, 1}, {10, 4, 2}, {12, 4, 3}};
  for (const CASE& c : cases)
    EXPECT_EQ(OPT_FSYN_RESYN::division_levels(c.vars, c.k, c.k), c.levels) << c.vars << " variables, k " << c.k;
}

// LUTs with a single LUT fan-out merge into it when their inputs together fit one LUT; the
// absorbed connection disappears and shared signals count once.
TEST_F(FsynTest, CollapseIntoFanouts) {
  struct CASE {
    const char* name;
    std::string body;
    bool merged;
    unsigned inputs_of_22;  // after
    uint8_t flags20 = 0, flags22 = 0;
  };
  const CASE cases[] = {
      // 4 + 3 - 2 = 5: 20 (i1..i4) into 22 (20, i3, i4, i5).
      {"shared_two", "lut 20 mask=0x6996 : 1.0 2.0 3.0 4.0\nlut 22 mask=0xCAFE : 20.0 3.0 4.0 5.0\n", true, 5},
      {"too_wide", "lut 20 mask=0x6996 : 1.0 2.0 3.0 4.0\nlut 22 mask=0xCAFE : 20.0 5.0 6.0 7.0\n", false, 4},
      {"second_fanout", "lut 20 mask=0x8 : 1.0 2.0\nlut 22 mask=0x96 : 20.0 3.0 4.0\noutput 33 \"q\" : 20.0\n", false, 3},
      {"protected_driver", "lut 20 mask=0x8 : 1.0 2.0\nlut 22 mask=0x96 : 20.0 3.0 4.0\n", false, 3, 1, 0},
      {"marked_fanout_may_receive", "lut 20 mask=0x8 : 1.0 2.0\nlut 22 mask=0x96 : 20.0 3.0 4.0\n", true, 4, 0, 1},
      {"protected_fanout", "lut 20 mask=0x8 : 1.0 2.0\nlut 22 mask=0x96 : 20.0 3.0 4.0\n", false, 3, 0, 2},
      // Inverted connections and outputs: A's inversion enters B's mask, B keeps its own.
      {"inverted", "lut 20 mask=0x8 : ~1.0 2.0\n  out 0 ~\nlut 22 mask=0x96 : ~20.0 3.0 ~4.0\n  out 0 ~\n", true, 4},
      {"constant_input_refused", "lut 20 mask=0x8 : 1.0 VCC\nlut 22 mask=0x96 : 20.0 3.0 4.0\n", false, 3},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    FSYN_NET net(head(7) + c.body + "output 30 \"o\" : 22.0\nend\n");
    node_of(net.nl, 20)->m_lut_flags = c.flags20;
    node_of(net.nl, 22)->m_lut_flags = c.flags22;
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*net.nl);
    debug_level(100);
    GW_DEBUG_CAPTURE capture;
    opt_fsyn_collapse_luts_into_fanouts(net.nl);
    EXPECT_TRUE(expect_same_function(*before, *net.nl));
    EXPECT_EQ(node_of(net.nl, 20) == nullptr, c.merged);
    ASSERT_NE(node_of(net.nl, 22), nullptr);
    EXPECT_EQ(node_of(net.nl, 22)->get_input_count(), c.inputs_of_22);
    EXPECT_TRUE(capture.has(std::string("Collapsed ") + (c.merged ? "1" : "0") + " LUTs into their fanouts in 0 seconds"));
  }
}

// The function of a node over its signals: tied inputs are constants, mask bits past the inputs
// fold in by OR, inverted connections read complements; a signal met twice keeps one variable.
TEST_F(FsynTest, NodeFunctionAndVariables) {
  FSYN_NET net(head(3) +
               "lut 20 mask=0x8 : 1.0 VCC\n"         // i1 & 1
               "lut 21 mask=0x8 : 1.0 2.0\n"         // made a 3-input AND below: i1 & i2
               "lut 22 mask=0x6 : ~1.0 3.0\n"        // !i1 ^ i3
               "lut 23 mask=0x8 : 1.0 1.0\n"         // i1 twice
               "output 30 \"a\" : 20.0\noutput 31 \"b\" : 21.0\noutput 32 \"c\" : 22.0\noutput 33 \"d\" : 23.0\nend\n");
  static_cast<CDB_SGATE_LUT*>(node_of(net.nl, 21))->set_lut_mask(CDB_LUTMASK(3, 0x80));
  OPT_FSYN_RESYN resyn(&net.facade, &net.hierarchy, net.nl);
  ASSERT_TRUE(resyn.m_fsyn_timing->run_timing_analysis());
  resyn.m_stage_sr = 0.25;
  BDD_WBDD_MGR* m = resyn.m_bdd_mgr;
  auto fresh = [&] {
    for (RESYN_VAR* v : resyn.m_vars) delete v;
    resyn.m_vars.clear();
    resyn.m_var_set.clear();
  };
  EXPECT_TRUE(resyn.node_function(node_of(net.nl, 20), 0.0, false, -1) == m->ithvar(0));
  fresh();
  EXPECT_TRUE(resyn.node_function(node_of(net.nl, 21), 0.0, false, -1) == (m->ithvar(0) & m->ithvar(1)));
  fresh();
  EXPECT_TRUE(resyn.node_function(node_of(net.nl, 22), 0.0, false, -1) == (!m->ithvar(0) ^ m->ithvar(1)));
  fresh();
  EXPECT_TRUE(resyn.node_function(node_of(net.nl, 23), 0.5, false, -1) == m->ithvar(0));
  ASSERT_EQ(resyn.m_vars.size(), 1u);
  EXPECT_EQ(resyn.m_vars[0]->uses, 2);
  EXPECT_DOUBLE_EQ(resyn.m_vars[0]->sr_to_base, 0.75);  // offset + one stage
  // A second use keeps the smaller slack ratio and the larger distance to the base.
  RESYN_VAR templ;
  templ.oterm = node_of(net.nl, 1)->get_output_term(0);
  templ.sr = -1.0;
  templ.sr_to_base = 0.1;
  RESYN_VAR* v = resyn.get_var(templ);
  EXPECT_EQ(v, resyn.m_vars[0]);
  EXPECT_EQ(v->uses, 3);
  EXPECT_DOUBLE_EQ(v->sr, -1.0);
  EXPECT_DOUBLE_EQ(v->sr_to_base, 0.75);
  fresh();
}

// The expansion takes the most critical signal whose driver it may expand.
TEST_F(FsynTest, ExpansionVariableChoice) {
  // 20 feeds 22 and an output pin; 21 feeds 22 only.
  const std::string text = head(3) +
                           "lut 20 mask=0x8 : 1.0 2.0\nlut 21 mask=0x6 : 2.0 3.0\nlut 22 mask=0x96 : 20.0 21.0 1.0\n"
                           "output 30 \"o\" : 22.0\noutput 31 \"p\" : 20.0\nend\n";
  struct CASE {
    const char* name;
    double sr20, sr21;    // slack ratios (sr_to_base 0)
    bool expanded20;
    uint8_t flags20;
    double duplicate_sr;  // the allowance for expanding a driver with fan-out elsewhere
    int chosen;           // node id of the chosen driver, 0: none
  };
  const CASE cases[] = {
      {"most_critical", 0.1, 0.3, false, 0, 0.5, 20},
      {"tie_keeps_first", 0.2, 0.2, false, 0, 0.5, 20},
      {"expanded_skipped", 0.1, 0.3, true, 0, 0.5, 21},
      {"protected_driver_skipped", 0.1, 0.3, false, 4, 0.5, 21},
      // 20 has a second fan-out: expanding it duplicates it, only while it is critical enough.
      {"duplicate_beyond_allowance", 0.1, 0.3, false, 0, 0.05, 21},
      {"pins_only", 0.1, 0.3, true, 1, 0.5, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    FSYN_NET net(text);
    OPT_FSYN_RESYN resyn(&net.facade, &net.hierarchy, net.nl);
    node_of(net.nl, 20)->m_lut_flags = c.flags20;
    resyn.m_sr_to_base = 0.0;
    resyn.m_duplicate_sr = c.duplicate_sr;
    std::vector<int> support;
    for (uint32_t id : {20u, 21u, 1u}) {
      RESYN_VAR t;
      t.oterm = node_of(net.nl, id)->get_output_term(0);
      t.sr = id == 20 ? c.sr20 : id == 21 ? c.sr21 : 0.0;
      support.push_back(resyn.get_var(t)->index);
    }
    resyn.m_vars[0]->expanded = c.expanded20;
    if (std::string(c.name) == "pins_only") resyn.m_vars[1]->expanded = true;
    RESYN_VAR* v = resyn.choose_expansion_var(support);
    EXPECT_EQ(v ? static_cast<int>(v->oterm->get_my_node()->get_id()) : 0, c.chosen);
    for (RESYN_VAR* r : resyn.m_vars) delete r;
    resyn.m_vars.clear();
    resyn.m_var_set.clear();
  }
}

// Files the pass writes land in the test's own directory.
class FsynFiles : public GW_PRIVATE_DIR_TEST {
 protected:
  void TearDown() override {
    cfg_reset();
    opt_reread_load_options();
    sutil_cleanup_tobrin_estimator();
    GW_PRIVATE_DIR_TEST::TearDown();
  }
  static void set(const char* key, const char* value) { cfg_set_value(key, value); }
  static std::vector<std::string> files_starting(const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("."))
      if (e.path().filename().string().rfind(prefix, 0) == 0) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string text_of(const std::string& name) {
    std::ifstream in(name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

// a and b feed r1 through 20; r1 and a feed r2 through 22 and 23 (the critical path, two levels);
// b also enters 23. Both registers are clocked by the pin clk.
const std::string k_sr_net = head(2) +
                             "input 3 \"clk\"\n"
                             "lut 20 mask=0x8 : 1.0 2.0\n"
                             "dff 21 \"r1\" : d=20.0 clk=3.0\n"
                             "lut 22 mask=0x6 : 21.0 1.0\n"
                             "lut 23 mask=0x8 : 22.0 2.0\n"
                             "dff 24 \"r2\" : d=23.0 clk=3.0\n"
                             "output 30 \"o\" : 24.0\nend\n";

// Start and end points by ascending slack ratio; equal ratios share a row; depths in LUT stages.
TEST_F(FsynFiles, SlackRatioFileRows) {
  FSYN_NET net(k_sr_net);
  FSYN_TIMING_SIMPLE timing(&net.facade, &net.hierarchy, net.nl);
  ASSERT_TRUE(timing.run_timing_analysis());
  GW_DEBUG_CAPTURE capture;
  opt_fsyn_write_slack_ratios(net.nl, &timing);
  const std::vector<std::string> files = files_starting("opt_fsyn_sr_");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(capture.has("Dumping slack ratios to " + files[0]));
  std::istringstream in(text_of(files[0]));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0].rfind("There are 3 constrained start points, ", 0), 0u);
  EXPECT_EQ(lines[1], "There are 2 constrained end points, 3 unconstrained end points");
  EXPECT_EQ(lines[2], "The maximum path delay is 2.0");
  EXPECT_EQ(lines[3], std::string(136, '-'));
  auto start = [&](uint32_t id) { return opt_fsyn_start_point_label(node_of(net.nl, id)->get_output_term(0)); };
  auto end = [&](uint32_t id) { return opt_fsyn_end_point_label(node_of(net.nl, id)->get_input_term(0)); };
  auto row = [](const char* sr, const std::string& sp, const std::string& ep, const char* sd, const char* ed) {
    char buf[512];
    std::snprintf(buf, sizeof buf, " %s | %50s | %50s |%s|%s|", sr, sp.c_str(), ep.c_str(), sd, ed);
    return std::string(buf);
  };
  // a (ratio 0) shares its row with r2's data input; r1 (0) stands alone; b (0.5) shares with r1's
  // data input.
  EXPECT_EQ(lines[6], row("0.000", start(1), end(24), "    2.0   ", "    2.0   "));
  EXPECT_EQ(lines[7], row("0.000", start(21), "--", "    2.0   ", "          "));
  EXPECT_EQ(lines[8], row("0.500", start(2), end(21), "    1.0   ", "    1.0   "));
  EXPECT_EQ(lines[9], std::string(136, '-'));
}

// Labels: type, path, port and, for registers, the clock; a long path is cut from the left so that
// the label keeps 50 characters.
TEST_F(FsynFiles, PointLabels) {
  FSYN_NET net(k_sr_net);
  CDB_SGATE_NODE* lut = node_of(net.nl, 22);
  const std::string type = lut->get_type_name();
  EXPECT_EQ(opt_fsyn_end_point_label(lut->get_input_term(1)), type + " " + lut->get_string_hpath() + "[IN1]");
  EXPECT_EQ(opt_fsyn_start_point_label(lut->get_output_term(0)), type + " " + lut->get_string_hpath() + "[IN0]");
  const std::string d = opt_fsyn_end_point_label(node_of(net.nl, 24)->get_input_term(CDB_DFF_D));
  EXPECT_NE(d.find("[DATAIN] - IN " + node_of(net.nl, 3)->get_string_hpath()), std::string::npos) << d;
  EXPECT_NE(opt_fsyn_start_point_label(node_of(net.nl, 24)->get_output_term(0)).find("[REGOUT] - IN "), std::string::npos);
  node_of(net.nl, 24)->get_input_term(CDB_DFF_CLK)->set_inverted(true);
  EXPECT_NE(opt_fsyn_end_point_label(node_of(net.nl, 24)->get_input_term(CDB_DFF_D)).find(" - !IN "), std::string::npos);

  const std::string long_path = "top|" + std::string(70, 'u') + "|leaf";
  lut->set_instance_name(long_path);
  const std::string cut = opt_fsyn_end_point_label(lut->get_input_term(1));
  EXPECT_EQ(cut.size(), 50u) << cut;
  EXPECT_EQ(cut.rfind(type + " ...", 0), 0u) << cut;
  EXPECT_EQ(cut.substr(cut.size() - 9), "leaf[IN1]");
}

// A slack-ratio file that cannot be opened is skipped with a debug line.
TEST_F(FsynFiles, SlackRatioFileThatCannotBeOpened) {
  FSYN_NET net(k_sr_net);
  FSYN_TIMING_SIMPLE timing(&net.facade, &net.hierarchy, net.nl);
  ASSERT_TRUE(timing.run_timing_analysis());
  opt_fsyn_write_slack_ratios(net.nl, &timing);
  const std::vector<std::string> first = files_starting("opt_fsyn_sr_");
  ASSERT_EQ(first.size(), 1u);
  const int next = std::atoi(first[0].c_str() + std::strlen("opt_fsyn_sr_")) + 1;
  char name[32];
  std::snprintf(name, sizeof name, "opt_fsyn_sr_%03d.txt", next);
  std::filesystem::create_directory(name);
  GW_DEBUG_CAPTURE capture;
  opt_fsyn_write_slack_ratios(net.nl, &timing);
  EXPECT_TRUE(capture.has(std::string("Cannot open slack ratio file ") + name + "; skipped"));
  EXPECT_FALSE(capture.has(std::string("Dumping slack ratios to ") + name));
  // The timing of the model is still there.
  EXPECT_DOUBLE_EQ(timing.slack_ratio(node_of(net.nl, 24)->get_input_term(CDB_DFF_D)), 0.0);
}

// With the dumps on, the driver writes a slack-ratio file and a timing-netlist dump before every
// iteration and once at the end; the dump prefix must be a plain file name. The graph file holds
// one graph per accepted expansion.
TEST_F(FsynFiles, DriverDumps) {
  struct CASE {
    const char* name;
    const char* prefix;  // null: not set
    const char* written;
  };
  const CASE cases[] = {{"default_prefix", nullptr, "opt_fsyn"},
                        {"plain_prefix", "chdump_", "chdump_"},
                        {"path_refused", "../chescape_", "opt_fsyn"}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
    cfg_reset();
    set("opt_fsyn_dump_slack_ratios", "on");
    set("opt_fsyn_ch", "on");
    set("fsyn_resyn_dump_dot", "on");
    if (c.prefix) set("opt_fsyn_ch_file", c.prefix);
    FSYN_NET net(chain_net());
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*net.nl);
    GW_DEBUG_CAPTURE capture;
    net.run();
    EXPECT_TRUE(expect_same_function(*before, *net.nl));
    // Three iterations and the end.
    EXPECT_EQ(files_starting("opt_fsyn_sr_").size(), 4u);
    std::vector<std::string> dumps;
    for (const std::string& f : files_starting(c.written))
      if (f.rfind("opt_fsyn_sr_", 0) != 0) dumps.push_back(f);
    ASSERT_EQ(dumps.size(), 4u);
    for (const std::string& f : dumps) {
      EXPECT_EQ(text_of(f).rfind("timing_netlist 1\nfamily 15\n", 0), 0u) << f;
      EXPECT_NE(text_of(f).find(" ratio "), std::string::npos) << f;
    }
    EXPECT_FALSE(std::filesystem::exists("../chescape_0"));
    EXPECT_EQ(capture.has("opt_fsyn_resyn: opt_fsyn_ch_file \"../chescape_\" is not a plain file name; using opt_fsyn"),
              std::string(c.name) == "path_refused");
    const std::string dot = text_of("resynth.dot");
    EXPECT_EQ(dot.rfind("digraph G0 {\n  size = \"7.5,10\";\n  rankdir = LR;\n", 0), 0u);
    EXPECT_NE(dot.find("digraph G1 {"), std::string::npos);
  }
}

}  // namespace
