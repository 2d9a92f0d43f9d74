// DAZO choice resolution: the timing, delay and register-speed votes as tables of their rules,
// and the driver on choice gates whose side B holds duplicated registers (renaming, name
// hand-back, removal of the losing registers, rejects). Every run is compared with the netlist
// before it by the simulator over several cycles.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cdb_high_speed.h"
#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "gw_internal_error.h"
#include "gw_script_fuzz.h"
#include "opt_choice.h"
#include "opt_choice_int.h"
#include "opt_msgs.h"
#include "sutil_choice.h"
#include "sutil_delay_expert.h"
#include "sutil_plm.h"

namespace {

// Null means that the node is gone, which the driver tests below use to tell which side's
// registers were removed.
CDB_SGATE_NODE* node_id(const CDB_SGATE_NETLIST* nl, uint32_t id) {
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_id() == id) return n;
  return nullptr;
}

// Dereferences the lookup directly, so the id must name an existing operator.
CDB_SGATE_OPERATOR* choice(const CDB_SGATE_NETLIST* nl, uint32_t id) { return node_id(nl, id)->cast_to_operator(); }

// Load-time switches set for one test and put back afterwards.
struct LOAD_SWITCHES {
  // The order matters: the key is written first and the options are read again afterwards. Setting
  // the key alone would leave the value read earlier in force.
  LOAD_SWITCHES(const char* key, const char* value) {
    cfg_set_value(key, value);
    opt_reread_load_options();
  }
  ~LOAD_SWITCHES() {
    // The reset takes no key, so it also drops settings that the test made by plain cfg_set_value
    // calls while this object was alive.
    cfg_reset();
    opt_reread_load_options();
  }
};

// Choice bits between plain gates: bit i reads and(a, b_i) on side A and and(b_i, a) on side B;
// the votes look only at the measures given them.
std::string plain_bits(unsigned width) {
  // Ids for bit i: input b_i is 2 + i, the side A gate 10 + i, the side B gate 30 + i and the
  // output 70 + i, with the choice gate at 60. The input ids reach 10 at the ninth bit and would
  // clash with the first AND, so the width must not exceed 8.
  std::string t = "gwn 1\nnetlist \"v\"\ninput 1 \"a\"\n";
  std::string a, b;
  for (unsigned i = 0; i < width; ++i) {
    t += "input " + std::to_string(2 + i) + " \"b" + std::to_string(i) + "\"\n";
    t += "and " + std::to_string(10 + i) + " : 1.0 " + std::to_string(2 + i) + ".0\n";
    t += "and " + std::to_string(30 + i) + " : " + std::to_string(2 + i) + ".0 1.0\n";
    a += " " + std::to_string(10 + i) + ".0";
    b += " " + std::to_string(30 + i) + ".0";
  }
  t += "op 60 kind=CHOICE\n  port A in :" + a + "\n  port B in :" + b + "\n  port O out " + std::to_string(width) + "\n";
  for (unsigned i = 0; i < width; ++i) t += "output " + std::to_string(70 + i) + " \"y" + std::to_string(i) + "\" : 60." + std::to_string(i) + "\n";
  return t + "end\n";
}

// ---------------------------------------------------------------------------------------------
// Timing vote
// ---------------------------------------------------------------------------------------------

struct TIMING_ROW {
  const char* name;
  // Slacks at the two choice inputs, A first. A larger value means more room.
  int32_t sa, sb;
  // Ratio of side B only; the test gives side A a fixed 0.5.
  float rb;
  std::vector<std::pair<const char*, const char*>> ini;
  bool want_a;
};

TEST(DazoChoice, TimingVoteRules) {
  const int32_t inf = SSC_INFINITE_SLACK;
  const std::vector<TIMING_ROW> rows = {
      {"within 100 of A", 500, 400, 0.5f, {}, false},
      {"B worse, no ratio rule", 600, 400, 0.5f, {}, true},
      {"B slack above the threshold", 3000, 1600, 0.5f, {}, false},
      {"B infinite", 10, inf, 1.0f, {}, false},
      {"A infinite, B not", inf, 0, 0.5f, {}, true},
      {"ratio good enough", 0, -300, 0.95f, {{"opt_dazo_choice_slack_ratio_threshold", "90"}}, false},
      {"ratio good, slack override", 200, -300, 0.95f,
       {{"opt_dazo_choice_slack_ratio_threshold", "90"}, {"opt_dazo_choice_use_slack_threshold_for_slack_ratio", "on"}},
       true},
      {"override needs A above S0", -2100, -2600, 0.95f,
       {{"opt_dazo_choice_slack_ratio_threshold", "90"}, {"opt_dazo_choice_use_slack_threshold_for_slack_ratio", "on"}},
       false},
      {"ratio really good", 0, -300, 0.95f,
       {{"opt_dazo_choice_slack_ratio_threshold", "90"}, {"opt_dazo_choice_second_slack_ratio_threshold", "92"}}, false},
      {"ratio below the threshold", 0, -300, 0.85f, {{"opt_dazo_choice_slack_ratio_threshold", "90"}}, true},
      {"always pick DAZO", 600, 400, 0.5f, {{"opt_dazo_choice_always_pick_dazo", "on"}}, false},
      {"never pick DAZO", 500, 400, 0.5f, {{"opt_dazo_choice_never_pick_dazo", "on"}}, true},
      {"both: never wins", 600, 400, 0.5f,
       {{"opt_dazo_choice_always_pick_dazo", "on"}, {"opt_dazo_choice_never_pick_dazo", "on"}}, true},
  };
  for (const TIMING_ROW& r : rows) {
    SCOPED_TRACE(r.name);
    // Clears the keys of the previous row, which would otherwise carry over into rows that expect
    // the defaults.
    cfg_reset();
    for (auto& [k, v] : r.ini) cfg_set_value(k, v);
    auto nl = cdb_read_netlist_string(plain_bits(1), "timing");
    CDB_SGATE_OPERATOR* g = choice(nl.get(), 60);
    SSC_TIMING_MAP map;
    // Entries are a ratio and a slack, stored under the input terminal of the choice gate and not
    // under the gate that drives it.
    map[g->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(0)] = {0.5f, r.sa};
    map[g->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(0)] = {r.rb, r.sb};
    EXPECT_EQ(opt_dazo_timing_vote(g, map, 1500), r.want_a);
  }
}

TEST(DazoChoice, TimingVoteHasEveryLookupInTheMap) {
  auto nl = cdb_read_netlist_string(plain_bits(1), "timing");
  SSC_TIMING_MAP map;
  // A terminal missing from the map is an internal error and does not count as infinite slack, so
  // callers have to fill in each terminal that the vote looks up.
  EXPECT_EQ(internal_error_of([&] { opt_dazo_timing_vote(choice(nl.get(), 60), map, 1500); }),
            "timing_info_iter != timing_info_map.end()");
}

// ---------------------------------------------------------------------------------------------
// Delay vote
// ---------------------------------------------------------------------------------------------

// A delay expert over the netlist whose stored arrivals at the drivers of bit 0 are dA and dB,
// with no depth after the choice.
struct DELAYS {
  // Owns the expert and works on a netlist it does not own. The tests declare it after the
  // netlist, so it is destroyed first and its clean-up still finds the nodes alive.
  explicit DELAYS(CDB_SGATE_NETLIST* nl) {
    expert = new SUTIL_DELAY_EXPERT(sutil_set_fanin_delay, sutil_set_fanout_delay, sutil_get_fanin_delay,
                                    sutil_get_fanout_delay, 16, 32, 64, 128,
                                    new SUTIL_DELAY_MODEL_BVA(sutil_get_fanin_delay, true), 2);
    expert->set_netlist(nl);
    expert->prepare_netlist_for_delay_analysis();
    // The regular computation has to be finished before set_bit is called, since set_bit replaces
    // single stored delays with the values a test wants to see.
    expert->compute_all_delays(true);
  }
  ~DELAYS() {
    // The clean-up comes before the delete because it is the expert that releases what the
    // preparation set up.
    expert->clean_up_after_delay_analysis();
    delete expert;
  }
  void set_bit(CDB_SGATE_OPERATOR* g, unsigned bit, int da, int db) {
    // The arrival is stored at the output that drives the choice input, so inputs that share a
    // driver also share the value written last.
    sutil_set_fanin_delay(g->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(bit)->get_source(), da);
    sutil_set_fanin_delay(g->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(bit)->get_source(), db);
    // Zero depth after the choice makes the total path equal to the arrival, so da and db are
    // compared directly.
    sutil_set_fanout_delay(g->get_port(CDB_OPER_PORT_TYPE_O)->get_oterm(bit), 0);
  }
  SUTIL_DELAY_EXPERT* expert;
};

// The expert's delays are read at most 300 deep, so the rows use a tenth of the scale of the
// allowance's own table below.
TEST(DazoChoice, DelayVoteRules) {
  // In speed mode A wins only when B is strictly deeper. In balanced mode B may be deeper up to a
  // limit, 62 for an arrival of 50, and loses from 63 on. With A at 95, beyond the threshold of
  // 90, no extra depth is allowed, so 96 loses by a single level.
  const struct {
    const char* name;
    bool balanced;
    int da, db;
    bool want_a;
  } rows[] = {
      {"speed: B deeper", false, 50, 56, true},
      {"speed: tie to B", false, 50, 50, false},
      {"speed: B shallower", false, 50, 40, false},
      {"balanced: within the allowance 62", true, 50, 56, false},
      {"balanced: at the allowance", true, 50, 62, false},
      {"balanced: past the allowance", true, 50, 63, true},
      {"balanced: beyond the threshold", true, 95, 96, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Lives for one row only, so each row starts from the default options. It must exist before
    // the vote, which sees the balanced mode only after the options have been read again.
    LOAD_SWITCHES sw("opt_dazo_choice_balanced", r.balanced ? "on" : "off");
    auto nl = cdb_read_netlist_string(plain_bits(1), "delay");
    CDB_SGATE_OPERATOR* g = choice(nl.get(), 60);
    DELAYS d(nl.get());
    d.set_bit(g, 0, r.da, r.db);
    // The last two arguments are the threshold and the maximum delay, the same pair that gives the
    // limit of 62 in the allowance table.
    EXPECT_EQ(opt_dazo_delay_vote(g, d.expert, 1, 90, 100), r.want_a);
  }
}

// The expected limits fit da + 0.6 * da * (threshold - da) / max with the fraction dropped. For
// 333, 900 and 1000 that is 333 + 113.29, so 446. When da equals the threshold the second term
// vanishes and the limit is da itself, as in the row with 500 and 500.
TEST(DazoChoice, BalancedAllowance) {
  const struct {
    int da, threshold, max;
    double limit;
  } rows[] = {{500, 900, 1000, 620.0}, {50, 90, 100, 62.0}, {500, 500, 1000, 500.0}, {333, 900, 1000, 446.0}};
  for (const auto& r : rows) EXPECT_EQ(opt_dazo_balanced_limit(r.da, r.threshold, r.max), r.limit) << r.da;
}

TEST(DazoChoice, DelayVoteOverridesAndBalancedLine) {
  // With both switches on, the delay vote comes out opposite to the plain one: 50/56 goes to B and
  // 50/50 to A. The timing vote treats the same pair of switches differently, since never simply
  // wins there.
  const struct {
    const char* always;
    const char* never;
    int da, db;  // B wins with 50/50, A with 50/56
    bool want_a;
  } rows[] = {
      {"on", "off", 50, 56, false}, {"off", "on", 50, 50, true}, {"on", "on", 50, 56, false},
      {"on", "on", 50, 50, true},
  };
  for (const auto& r : rows) {
    cfg_reset();
    cfg_set_value("opt_dazo_choice_always_pick_dazo", r.always);
    cfg_set_value("opt_dazo_choice_never_pick_dazo", r.never);
    auto nl = cdb_read_netlist_string(plain_bits(1), "delay");
    CDB_SGATE_OPERATOR* g = choice(nl.get(), 60);
    DELAYS d(nl.get());
    d.set_bit(g, 0, r.da, r.db);
    EXPECT_EQ(opt_dazo_delay_vote(g, d.expert, 1, 90, 100), r.want_a) << r.always << r.never << r.db;
  }
  // The always and never keys from the last row are still set at this point. The vote's result is
  // ignored for that reason, and only the log line about the single bit is checked.
  LOAD_SWITCHES sw("opt_dazo_choice_balanced", "on");
  auto nl = cdb_read_netlist_string(plain_bits(1), "delay");
  CDB_SGATE_OPERATOR* g = choice(nl.get(), 60);
  DELAYS d(nl.get());
  d.set_bit(g, 0, 50, 56);
  // Written directly, not through the configuration, so the LOAD_SWITCHES object is not relied on
  // to put it back. It is cleared right after the vote to keep later tests quiet.
  g_opt_dazo_choice_verbose = true;
  GW_DEBUG_CAPTURE trace;
  opt_dazo_delay_vote(g, d.expert, 1, 90, 100);
  g_opt_dazo_choice_verbose = false;
  // B is deeper by 6 but within the limit of 62, so the bit counts for the smaller side B.
  EXPECT_TRUE(trace.has("   Choice gate 60 bit 0: B better due to area (A:50.0, B:56.0, threshold:62.0)"));
}

// Four bits, two for each side: the timing and delay votes give B, the register-speed vote A;
// bits of one source on both sides are don't cares with the same outcomes.
TEST(DazoChoice, TiesGoToBExceptForRegisterSpeed) {
  auto nl = cdb_read_netlist_string(plain_bits(4), "tie");
  CDB_SGATE_OPERATOR* g = choice(nl.get(), 60);
  SSC_TIMING_MAP map;
  DELAYS d(nl.get());
  for (unsigned i = 0; i < 4; ++i) {
    // Bits 0 and 1 favour A by both measures: slack 600 against 400 and depth 50 against 56. Bits
    // 2 and 3 favour B: the slack differs by only 50 and the depth is 50 against 40. That makes
    // two votes each.
    const bool a_better = i < 2;
    map[g->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(i)] = {0.5f, 600};
    map[g->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(i)] = {0.5f, a_better ? 400 : 550};
    d.set_bit(g, i, 50, a_better ? 56 : 40);
  }
  EXPECT_FALSE(opt_dazo_timing_vote(g, map, 1500));
  EXPECT_FALSE(opt_dazo_delay_vote(g, d.expert, 1, 90, 100));
  // Register speed counts plain-logic bits for B, so its tie comes from don't cares: every bit
  // with one source on both sides.
  for (unsigned i = 0; i < 4; ++i) {
    CDB_SGATE_ITERM* b = g->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(i);
    // The old source has to be released before the new one is connected. The terminal stays the
    // same object, so the slack map filled above still has an entry for it.
    b->disconnect_from_source(2);
    b->insert_fanin(g->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(i)->get_source());
  }
  EXPECT_FALSE(opt_dazo_timing_vote(g, map, 1500));
  EXPECT_FALSE(opt_dazo_delay_vote(g, d.expert, 1, 90, 100));
  EXPECT_TRUE(opt_dazo_register_speed_vote(nl.get(), g, d.expert, 1));
}

// ---------------------------------------------------------------------------------------------
// Register-speed vote
// ---------------------------------------------------------------------------------------------

// Bit i chooses between registers ra<i> (side A, behind one AND) and rb<i> (side B, behind two).
std::string register_bits(unsigned width, const std::string& extra = "") {
  // Bit i uses the ids from 10 + 10 * i: an AND and register +1 for side A, then two ANDs and
  // register +4 for side B. The choice gate is 90 and the outputs start at 100, so the width must
  // not exceed 8; a ninth bit would begin at 90.
  std::string t = "gwn 1\nnetlist \"r\"\ninput 1 \"a\"\ninput 2 \"b\"\ninput 3 \"clk\"\n";
  std::string a, b;
  for (unsigned i = 0; i < width; ++i) {
    // Both registers of a bit carry the same instance name, on the node and on its output. This is
    // the state from which the driver has to rename one of them.
    const std::string k = std::to_string(i), n = "\"top|q" + k + "\"";
    const unsigned base = 10 + 10 * i;
    t += "and " + std::to_string(base) + " : 1.0 2.0\n";
    t += "dff " + std::to_string(base + 1) + " inst=" + n + " : d=" + std::to_string(base) + ".0 clk=3.0\n  out 0 inst=" + n + "\n";
    t += "and " + std::to_string(base + 2) + " : 1.0 2.0\n";
    t += "and " + std::to_string(base + 3) + " : " + std::to_string(base + 2) + ".0 2.0\n";
    t += "dff " + std::to_string(base + 4) + " inst=" + n + " : d=" + std::to_string(base + 3) + ".0 clk=3.0\n  out 0 inst=" + n + "\n";
    a += " " + std::to_string(base + 1) + ".0";
    b += " " + std::to_string(base + 4) + ".0";
  }
  t += "op 90 kind=CHOICE\n  port A in :" + a + "\n  port B in :" + b + "\n  port O out " + std::to_string(width) + "\n";
  for (unsigned i = 0; i < width; ++i) t += "output " + std::to_string(100 + i) + " \"y" + std::to_string(i) + "\" : 90." + std::to_string(i) + "\n";
  // Extra lines come after all gates and before "end", so they may refer to any id defined above.
  return t + extra + "end\n";
}

// Without an entry the vote goes to B and the log says that register 11 is not high-speed. As a
// source, side A wins outright. As a destination the depth in front of the registers decides, and
// B loses with two ANDs against one.
TEST(DazoChoice, RegisterSpeedVoteRules) {
  const struct {
    const char* name;
    int entry;  // 0 none, 1 source, 2 destination
    bool want_a;
    const char* line;
  } rows[] = {
      {"not critical", 0, false, "Hey register 11 DFF top|q0 feeding choice gate 90 is not high-speed. That's odd."},
      {"high-speed source", 1, true, nullptr},
      {"destination, B deeper", 2, true, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto nl = cdb_read_netlist_string(register_bits(1), "speed");
    auto* set = new CDB_SGATE_HIGH_SPEED_REGISTERS();
    // The set works by name and not by node, so this one entry covers both registers 11 and 14.
    if (r.entry) set->add(cdb_instance_name_id(node_id(nl.get(), 11)->get_instance_name()), r.entry == 1, r.entry == 2);
    // The set is handed over to the netlist and is not deleted by the test, whereas the expert
    // made below is the test's own to delete.
    nl->set_high_speed_registers(set);
    auto* expert = sutil_get_default_delay_expert(nl.get());
    GW_DEBUG_CAPTURE trace;
    EXPECT_EQ(opt_dazo_register_speed_vote(nl.get(), choice(nl.get(), 90), expert, 1), r.want_a);
    if (r.line) {
      EXPECT_TRUE(trace.has(r.line));
    }
    delete expert;
  }
  // A destination register whose copy is shallower loses to it; a bit of plain logic votes B.
  auto nl = cdb_read_netlist_string(register_bits(1), "speed");
  CDB_SGATE_OPERATOR* g = choice(nl.get(), 90);
  CDB_SGATE_ITERM* a = g->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(0);
  CDB_SGATE_ITERM* b = g->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(0);
  // Both sources are fetched before either input is disconnected, since afterwards the terminals
  // no longer lead to them.
  CDB_SGATE_OTERM* qa = a->get_source();
  CDB_SGATE_OTERM* qb = b->get_source();
  a->disconnect_from_source(2);
  b->disconnect_from_source(2);
  // After the swap, side A reads the register behind two ANDs and side B the one behind a single
  // AND, which reverses the depths of the destination row above.
  a->insert_fanin(qb);
  b->insert_fanin(qa);
  auto* set = new CDB_SGATE_HIGH_SPEED_REGISTERS();
  set->add(cdb_instance_name_id(qb->get_instance_name()), false, true);
  nl->set_high_speed_registers(set);
  auto* expert = sutil_get_default_delay_expert(nl.get());
  EXPECT_FALSE(opt_dazo_register_speed_vote(nl.get(), g, expert, 1)) << "the copy behind one AND is shallower";
  delete expert;
  auto plain = cdb_read_netlist_string(plain_bits(1), "plain");
  expert = sutil_get_default_delay_expert(plain.get());
  GW_DEBUG_CAPTURE trace;
  // With no register on the bit there is no speed to protect, so the vote is for B and only a
  // message is logged.
  EXPECT_FALSE(opt_dazo_register_speed_vote(plain.get(), choice(plain.get(), 60), expert, 1));
  EXPECT_TRUE(trace.has("Hey there is not register feeding choice gate 60"));
  delete expert;
}

// Register bits compare the slacks at the registers' inputs; with the output check on, the slacks
// at the choice inputs themselves can keep side A.
TEST(DazoChoice, TimingVoteOnRegisterBits) {
  // da and db are the slacks at the registers' data pins, oa and ob those at the choice inputs.
  // 500 against 400 alone gives B. With the output check on, 800/650 keeps A, and so does 700/800
  // even though B has the larger output slack there; 800/800 leaves the decision with B.
  const struct {
    int32_t da, db;
    bool check_output;
    int32_t oa, ob;
    bool want_a;
  } rows[] = {
      {600, 400, false, 0, 0, true},     {500, 400, false, 0, 0, false}, {500, 400, true, 800, 650, true},
      {500, 400, true, 700, 800, true},  {500, 400, true, 800, 800, false},
  };
  for (const auto& r : rows) {
    cfg_reset();
    if (r.check_output) cfg_set_value("opt_dazo_choice_check_output_slack", "on");
    auto nl = cdb_read_netlist_string(register_bits(1), "regs");
    CDB_SGATE_OPERATOR* g = choice(nl.get(), 90);
    SSC_TIMING_MAP map;
    // Gives each connected terminal an entry first, because a missing one is an internal error.
    // The four values under test are written afterwards so that they replace these defaults.
    // Terminal slots can be null and are skipped.
    for (CDB_SGATE_NODE* n : nl->get_nodes())
      for (CDB_SGATE_ITERM* t : n->iterms())
        if (t) map[t] = {1.0f, SSC_INFINITE_SLACK};
    map[node_id(nl.get(), 11)->get_input_term(0)] = {0.5f, r.da};
    map[node_id(nl.get(), 14)->get_input_term(0)] = {0.5f, r.db};
    map[g->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(0)] = {0.5f, r.oa};
    map[g->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(0)] = {0.5f, r.ob};
    EXPECT_EQ(opt_dazo_timing_vote(g, map, 1500), r.want_a) << r.da << " " << r.db << " " << r.oa << " " << r.ob;
  }
}

// ---------------------------------------------------------------------------------------------
// The driver
// ---------------------------------------------------------------------------------------------

struct RUN {
  uint32_t rejects = 0;
  bool had_choices = false;
};

// Bundles the two results, since the pass returns one as its value and the other through a
// reference. The hierarchy is named "top" to match the registers' "top|q" names and the value that
// the fallback test stores for that instance.
RUN make_choices(CDB_SGATE_NETLIST* nl, CMP_FACADE* facade) {
  CDB_SGATE_HIERARCHY hierarchy("top");
  RUN r;
  r.had_choices = opt_make_dazo_choices(nl, facade, &hierarchy, r.rejects);
  return r;
}

TEST(DazoChoice, TimingKeepsTheDazoCopyUnderItsOwnName) {
  cfg_set_value("timing_driven_synthesis", "on");
  auto nl = cdb_read_netlist_string(register_bits(2), "timing");
  auto before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade;
  GW_DEBUG_CAPTURE trace;
  const RUN r = make_choices(nl.get(), &facade);
  EXPECT_TRUE(r.had_choices);
  EXPECT_EQ(r.rejects, 0u);
  // Compared without the register option: one register of each pair is removed by the pass, so the
  // outputs are what must stay equal.
  EXPECT_TRUE(expect_same_function(*before, *nl));
  for (uint32_t id : {11u, 21u}) EXPECT_EQ(node_id(nl.get(), id), nullptr) << "side A register " << id << " removed";
  for (uint32_t id : {14u, 24u}) {
    const CDB_SGATE_NODE* q = node_id(nl.get(), id);
    ASSERT_NE(q, nullptr);
    // Maps the id back to its bit: 14 gives q0 and 24 gives q1. Both the node and its output must
    // carry the name again, as both had it in the fixture.
    const std::string want = "top|q" + std::to_string((id - 14) / 10);
    EXPECT_EQ(q->get_instance_name()->get_string(), want) << "the name handed back";
    EXPECT_EQ(q->get_output_term(0)->get_instance_name()->get_string(), want);
  }
  EXPECT_TRUE(trace.has("Renamed 2 registers"));
  EXPECT_TRUE(trace.has("Flagged 2 registers for silent removal, and removed 2"));
  // Picks are counted per choice gate and removals per register, so one gate of two bits gives one
  // pick for B but two removed registers.
  EXPECT_TRUE(trace.has("Make-dazo-choices picked A 0 times and B 1 times. Switched for constant 0 times"));
  EXPECT_TRUE(trace.has("Rejected 0 registered buses"));
}

// A registered bus whose DAZO side lost counts one reject, and the script step asks for a retry;
// with the high-speed set asked for, the kept registers enter it.
TEST(DazoChoice, RejectedRegisteredBusAsksForARetry) {
  cfg_set_value("timing_driven_synthesis", "on");
  cfg_set_value("opt_dazo_choice_never_pick_dazo", "on");
  // When this object goes out of scope it resets the whole configuration, including the two timing
  // keys set in this test.
  LOAD_SWITCHES sw("opt_tds_dazo_create_high_speed_regs", "on");
  cfg_set_value("timing_driven_synthesis", "on");
  cfg_set_value("opt_dazo_choice_never_pick_dazo", "on");
  auto nl = cdb_read_netlist_string(register_bits(2), "reject");
  auto before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade;
  GW_DEBUG_CAPTURE trace;
  const RTL_SCRIPT_STEP row = {"make_dazo_choices", "", ""};
  gw_run_script_rows(nl.get(), &facade, &row, 1);
  EXPECT_TRUE(expect_same_function(*before, *nl));
  // A reject is counted per bus: both bits belong to one choice gate, so there is 1 reject
  // although two registers lost.
  EXPECT_TRUE(trace.has("Okay to run dazo retry, there are 1 rejects"));
  EXPECT_TRUE(trace.has("Rejected 1 registered buses"));
  ASSERT_NE(nl->get_high_speed_registers(), nullptr);
  EXPECT_EQ(nl->get_high_speed_registers()->size(), 2u);
  EXPECT_TRUE(trace.has("Created high-s_speed register set with 2 names"));
  for (uint32_t id : {14u, 24u}) EXPECT_EQ(node_id(nl.get(), id), nullptr) << "side B copy " << id << " removed";
  // Register 11 won, so its name went into the high-speed set and it now counts as critical. The
  // lookup also requires that side A's register still exists.
  EXPECT_TRUE(sutil_dff_is_critical(nl.get(), node_id(nl.get(), 11), nullptr, nullptr));
}

TEST(DazoChoice, FallbacksWhenTimingCannotDecide) {
  // Side A sits behind one AND and side B behind two, so a delay vote keeps A, while falling back
  // to the DAZO result keeps B. The surviving ids therefore show which fallback was used,
  // independent of the log line.
  const struct {
    const char* name;
    bool timing, fails;
    // Value given to the instance "top". When timing fails, 35 leads to the delay vote and 0 to
    // the DAZO result.
    int instance_value;
    const char* line;
    bool keeps_a;
  } rows[] = {
      {"no timing: delay vote", false, false, 0, "DAZO Choice is using Ostrel's delay model", true},
      {"timing fails, speed target: delay vote", true, true, 35,
       "Can't run timing analysis in DAZO choice. Reverting to delay decision.", true},
      {"timing fails: DAZO result", true, true, 0, "Can't run timing analysis in DAZO choice. Reverting to DAZO result.",
       false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    cfg_reset();
    if (r.timing) cfg_set_value("timing_driven_synthesis", "on");
    if (r.fails) cfg_set_value("ssc_dazo_timing_fails", "on");
    auto nl = cdb_read_netlist_string(register_bits(2), "fallback");
    auto before = clone_netlist(*nl);
    CMP_FACADE_STANDIN facade;
    facade.set_int_for_instance_name("top", r.instance_value);
    GW_DEBUG_CAPTURE trace;
    const RUN run = make_choices(nl.get(), &facade);
    EXPECT_EQ(run.rejects, 0u) << "only a timing vote rejects";
    EXPECT_TRUE(trace.has(r.line));
    EXPECT_TRUE(expect_same_function(*before, *nl));
    // Compares existence with the expectation, so the losing registers must be gone and the
    // winning ones must still be there.
    for (uint32_t id : {11u, 21u}) EXPECT_EQ(node_id(nl.get(), id) != nullptr, r.keeps_a) << id;
    for (uint32_t id : {14u, 24u}) EXPECT_EQ(node_id(nl.get(), id) != nullptr, !r.keeps_a) << id;
    EXPECT_TRUE(trace.has("Flagged 2 registers for silent removal, and removed 2"));
  }
}

TEST(DazoChoice, LosingRegisterStillReadElsewhereStays) {
  // The added output reads the side B register directly, past the choice gate, so register 14
  // keeps a reader after side A has won.
  auto nl = cdb_read_netlist_string(register_bits(1, "output 120 \"w\" : 14.0\n"), "huh");
  auto before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade;
  GW_DEBUG_CAPTURE trace;
  make_choices(nl.get(), &facade);  // the delay vote keeps side A
  EXPECT_TRUE(expect_same_function(*before, *nl));
  EXPECT_NE(node_id(nl.get(), 14), nullptr);
  EXPECT_TRUE(trace.has("Huh? Register DFF 14 has silently-destroy flag but it is ranked in DFS (top|q0)"));
  // Flagging and removing are counted apart: the register was marked as a loser, but its remaining
  // reader keeps it in the netlist.
  EXPECT_TRUE(trace.has("Flagged 1 registers for silent removal, and removed 0"));
}

TEST(DazoChoice, ConstantSideIsTakenInstead) {
  // Forces the vote to A, so that ending up with the constant on side B can only come from the
  // switch for constants.
  cfg_set_value("opt_dazo_choice_never_pick_dazo", "on");
  auto nl = cdb_read_netlist_string(R"(gwn 1
netlist "c"
input 1 "a"
and 10 : 1.0 ~1.0
op 60 kind=CHOICE
  port A in : 10.0
  port B in : GND
  port O out 1
output 70 "y" : 60.0
end
)", "constant");
  auto before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade;
  GW_DEBUG_CAPTURE trace;
  make_choices(nl.get(), &facade);
  EXPECT_TRUE(expect_same_function(*before, *nl));
  EXPECT_TRUE(node_id(nl.get(), 70)->get_input_term(0)->is_gnd());
  // The pick is still booked for A and the switch is counted on top of it. The output reads GND,
  // which equals a & ~a, so the function is unchanged.
  EXPECT_TRUE(trace.has("Make-dazo-choices picked A 1 times and B 0 times. Switched for constant 1 times"));
}

TEST(DazoChoice, NoChoiceGateOnlySkips) {
  auto nl = cdb_read_netlist_string("gwn 1\nnetlist \"n\"\ninput 1 \"a\"\nand 2 : 1.0 1.0\noutput 3 \"y\" : 2.0\nend\n", "none");
  const std::string before = cdb_write_netlist_string(nl.get());
  CMP_FACADE_STANDIN facade;
  GW_DEBUG_CAPTURE trace(2);
  EXPECT_FALSE(make_choices(nl.get(), &facade).had_choices);
  EXPECT_EQ(cdb_write_netlist_string(nl.get()), before);
  // The whole log is compared, so with no choice gate the pass may write this one line and nothing
  // else.
  EXPECT_EQ(trace.lines(), std::vector<std::string>{"Skip choice-making because there are no choice gates"});
}

// The threshold delay is nine tenths of the maximum delay, truncated.
TEST(DazoChoice, ThresholdDelayFromTheMaximum) {
  // 1000 gives a threshold of 900 exactly; 999 * 9 / 10 is 899.1 and has to come out as 899, which
  // shows the truncation.
  for (unsigned depth : {1000u, 999u}) {
    // A chain of inverters into the choice gate, which is one level itself.
    std::string t = "gwn 1\nnetlist \"deep\"\ninput 1 \"a\"\n";
    std::string prev = "1.0";
    // Makes depth - 1 inverters; the choice gate adds the last level. Their ids start at 10, clear
    // of the choice gate 5 and the output 6.
    for (unsigned i = 0; i + 1 < depth; ++i) {
      t += "inv " + std::to_string(10 + i) + " : " + prev + "\n";
      prev = std::to_string(10 + i) + ".0";
    }
    t += "op 5 kind=CHOICE\n  port A in : " + prev + "\n  port B in : " + prev + "\n  port O out 1\noutput 6 \"y\" : 5.0\nend\n";
    auto nl = cdb_read_netlist_string(t, "deep");
    auto before = clone_netlist(*nl);
    CMP_FACADE_STANDIN facade;
    GW_DEBUG_CAPTURE trace;
    make_choices(nl.get(), &facade);
    // Multiplies before dividing. In integers 999 / 10 * 9 would give 891 instead of 899.
    const unsigned threshold = depth * 9 / 10;
    EXPECT_TRUE(trace.has("Max circuit delay = " + std::to_string(depth) + " (" + std::to_string(depth) +
                          ".0 LUTs), threshold delay = " + std::to_string(threshold) + " (" +
                          std::to_string(threshold) + ".0). LUT delay = 1"))
        << depth;
    EXPECT_TRUE(expect_same_function(*before, *nl));
  }
}

}  // namespace
