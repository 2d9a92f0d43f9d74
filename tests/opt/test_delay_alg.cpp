// The critical-signal mover, reached as the multi-level layer reaches it (callback slot 2), and its
// parts: the choice among rebuilds, the good-enough test, the encodings, the dump names and the
// trace. Every rebuild is checked against the netlist before it by the simulator, registers over
// several cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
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
#include "mls_interface.h"
#include "msg_service.h"
#include "opt_delay_alg.h"
#include "opt_other_subnet.h"
#include "opt_root.h"
#include "rtl_host_calls.h"
#include "sutil_crit_pins.h"

namespace {

// Registers are compared besides the outputs, which matters here because the rebuilt cones mostly
// end at a register input rather than at an output pin.
SIM_EQUIV_OPTIONS with_registers() {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  return o;
}

// The hierarchy receives the netlist that nl points at, so nl is only a borrowed pointer and must
// not be deleted or used once the hierarchy is gone. The before copy is a separate netlist that
// serves as the reference for the equivalence check.
struct DESIGN {
  std::unique_ptr<CDB_SGATE_HIERARCHY> hierarchy;
  CDB_SGATE_NETLIST* nl = nullptr;
  std::unique_ptr<CDB_SGATE_NETLIST> before;
};

DESIGN read_design(const std::string& text, const char* hier = "top") {
  DESIGN d;
  d.hierarchy = std::make_unique<CDB_SGATE_HIERARCHY>(hier);
  // The netlist leaves its unique_ptr here and is handed to the hierarchy on the next line. The
  // clone has to come last but before any move, since a copy taken after a rebuild would compare
  // the result with itself.
  d.nl = cdb_read_netlist_string(text, "fixture").release();
  d.hierarchy->set_netlist(d.nl);
  d.before = clone_netlist(*d.nl);
  return d;
}

// The multi-level layer's call of slot 2 on the design.
bool move_through_slot_2(DESIGN& d, CMP_FACADE* facade) {
  // Each call sets up a new interface object, and get_ready must run before the helper because it
  // supplies the netlist, hierarchy, facade and helper table. The result is true when something
  // was moved; the tests with no matching signal and with a parallel run expect false.
  MLS_INTERFACE mls;
  mls.get_ready(d.nl, d.hierarchy.get(), facade, opt_get_mls_helpers());
  return mls.helper_move_critical_signals();
}

// A linear search that gives nullptr for an unknown id. Callers look up registers and outputs
// after a move as well, so they rely on these end points keeping their ids while the gates between
// them are replaced.
CDB_SGATE_NODE* node_id(const CDB_SGATE_NETLIST* nl, uint32_t id) {
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_id() == id) return n;
  return nullptr;
}

// The node that drives the first input of the register or output pin of that id.
CDB_SGATE_NODE* driver_of(const CDB_SGATE_NETLIST* nl, uint32_t id) {
  // Each link is tested in turn, so a missing node, a missing first input or an input without a
  // source all give nullptr. Tests must therefore check the result before they read the driver.
  CDB_SGATE_NODE* n = node_id(nl, id);
  if (!n || !n->get_input_term(0) || !n->get_input_term(0)->get_source()) return nullptr;
  return n->get_input_term(0)->get_source()->get_my_node();
}

// A register r feeds a three-level cone with side inputs b..e into register q; gate 10 is also
// read by the output y, outside the cone of q.
const char* k_three_levels = R"(gwn 1
netlist "t"
input 1 "a"
input 2 "b"
input 3 "c"
input 4 "d"
input 5 "e"
input 6 "clk"
dff 7 "r" : d=1.0 clk=6.0
and 10 : 7.0 2.0 ~3.0
or 11 : 10.0 4.0
xor 12 : 11.0 5.0
dff 20 "q" : d=12.0 clk=6.0
output 30 "y" : 10.0
output 31 "z" : 20.0
end
)";

// Register r reaches two end points, y through gate 10 and q through gates 10, 11 and 12, hence
// one signal in two cones. Gate 10 has a reader outside the cone of q, so it has to be cloned
// before the cone can be absorbed; otherwise y would lose its driver or change its function.
TEST(DelayAlg, OneCriticalSignalIntoAThreeLevelConeBecomesOneLut) {
  cfg_set_value("sutil_super_critical_pins", "r");
  DESIGN d = read_design(k_three_levels);
  CMP_FACADE_STANDIN facade;
  GW_DEBUG_CAPTURE trace;
  EXPECT_TRUE(move_through_slot_2(d, &facade));
  EXPECT_EQ(cdb_check_netlist(d.nl), "");
  EXPECT_TRUE(expect_same_function(*d.before, *d.nl, with_registers()));
  // q reads one LUT of r, d, e and the AND that b and c were split off into.
  CDB_SGATE_NODE* q_driver = driver_of(d.nl, 20);
  ASSERT_NE(q_driver, nullptr);
  EXPECT_EQ(q_driver->get_sgate_type(), CDB_SGATE_LUT_ENUM);
  // The cone has five leaves: r, b, c, d and e. Taking b and ~c out into their own AND leaves r,
  // d, e and that AND, which makes four inputs.
  EXPECT_EQ(q_driver->get_input_count(), 4u);
  EXPECT_TRUE(q_driver->m_lut_flags & 4);
  EXPECT_EQ(trace.count_prefix("Splitting off AND"), 1u);
  EXPECT_EQ(trace.count_prefix("Cloning gate AND 10"), 1u);
  EXPECT_TRUE(trace.has("Result move_critical_signals: moved 1 critical signals in 2 cones"));
}


// A chain from register r through n - 1 gates, each adding one input x<i>, into register q: a cone
// of n leaves with r as the critical signal.
std::string chain_design(unsigned n) {
  // For n = 4 the gates are 101 (or with ~x1), 102 (xor with x2) and 103 (and with ~x3), so the
  // leaves are r, x1, x2 and x3. With n = 1 there is no gate and r feeds q directly. Input ids
  // start at 11 and gate ids at 101, so n may not go above 91 or the two ranges would collide.
  std::string t = "gwn 1\nnetlist \"chain\"\ninput 1 \"clk\"\ninput 2 \"a\"\n";
  for (unsigned i = 1; i < n; ++i) t += "input " + std::to_string(10 + i) + " \"x" + std::to_string(i) + "\"\n";
  t += "dff 3 \"r\" : d=2.0 clk=1.0\n";
  std::string prev = "3.0";
  const char* kinds[] = {"and", "or", "xor"};
  for (unsigned i = 1; i < n; ++i) {
    t += std::string(kinds[i % 3]) + " " + std::to_string(100 + i) + " : " + prev + " " + (i % 2 ? "~" : "") +
         std::to_string(10 + i) + ".0\n";
    // The gate just written becomes the first operand of the next one, which puts r at the deepest
    // point of the chain. After the loop prev names the last gate, the one that q reads.
    prev = std::to_string(100 + i) + ".0";
  }
  t += "dff 4 \"q\" : d=" + prev + " clk=1.0\noutput 5 \"z\" : 4.0\nend\n";
  return t;
}

TEST(DelayAlg, ConesOfKLeavesBecomeOneLutAndOfKPlusOneDoNot) {
  struct CASE {
    unsigned k, leaves;
    bool one_lut;
  };
  // Each LUT size is tried exactly at its limit and one leaf above it: four leaves fit k = 4 and
  // five do not, six fit k = 6 and seven do not.
  const CASE cases[] = {{4, 4, true}, {4, 5, false}, {6, 6, true}, {6, 7, false}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::to_string(c.k) + "/" + std::to_string(c.leaves));
    // The LUT size and the settings are process-wide, so the reset comes first and the values of
    // this case after it. In the other order the reset could undo them.
    gw_reset_host_state();
    CDB_LUTMASK::max_num_inputs = c.k;
    cfg_set_value("sutil_super_critical_pins", "r");
    DESIGN d = read_design(chain_design(c.leaves));
    CMP_FACADE_STANDIN facade;
    GW_DEBUG_CAPTURE trace;
    EXPECT_TRUE(move_through_slot_2(d, &facade));
    EXPECT_TRUE(expect_same_function(*d.before, *d.nl, with_registers()));
    EXPECT_EQ(trace.has("Mapped cone feeding critical pin to one LUT."), c.one_lut);
    CDB_SGATE_NODE* q_driver = driver_of(d.nl, 4);
    ASSERT_NE(q_driver, nullptr);
    // The shape of the head is checked only when the cone fits one LUT, where every leaf is an
    // input and the count equals k. A larger cone can be split in several ways, so there only the
    // function and the absence of the trace line are demanded.
    if (c.one_lut) {
      EXPECT_EQ(q_driver->get_sgate_type(), CDB_SGATE_LUT_ENUM);
      EXPECT_EQ(q_driver->get_input_count(), c.k);
    }
    // The LUT size is global state that the move may not leave altered for whoever runs next.
    EXPECT_EQ(CDB_LUTMASK::max_num_inputs, c.k);
  }
}

// r (slow) and f (fast) meet b and c in a cone of four leaves.
const char* k_two_speeds = R"(gwn 1
netlist "s"
input 1 "a"
input 2 "b"
input 3 "c"
input 6 "clk"
dff 7 "r" : d=1.0 clk=6.0
dff 8 "f" : d=2.0 clk=6.0
and 10 : 7.0 2.0
xor 11 : 10.0 ~8.0
or 12 : 11.0 3.0
dff 20 "q" : d=12.0 clk=6.0
output 31 "z" : 20.0
end
)";

TEST(DelayAlg, WireLutsOnlyWhenFastAndSlowPinsMeet) {
  struct CASE {
    const char* critical;
    const char* fast;
    unsigned wire_luts;
  };
  // With no fast pin named, r and f count as equally slow and no wire LUT is needed. With f fast
  // and r slow they meet in one cone and f gets one wire LUT. When f is the only critical pin
  // there is no slow pin to set it apart from, so the count is 0 again.
  const CASE cases[] = {{"r,f", "", 0}, {"r,f", "f", 1}, {"f", "f", 0}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.critical) + " fast " + c.fast);
    gw_reset_host_state();
    cfg_set_value("sutil_super_critical_pins", c.critical);
    cfg_set_value("sutil_fast_critical_pins", c.fast);
    DESIGN d = read_design(k_two_speeds);
    CMP_FACADE_STANDIN facade;
    GW_DEBUG_CAPTURE trace;
    EXPECT_TRUE(move_through_slot_2(d, &facade));
    EXPECT_TRUE(expect_same_function(*d.before, *d.nl, with_registers()));
    EXPECT_EQ(trace.count_prefix("Inserted wire LUT"), c.wire_luts);
    // Wire LUTs are counted in the netlist as well as in the trace, so a message without a node,
    // or a node without a message, is noticed. One input alone is not enough to identify them:
    // flag bits 1 and 4 must both be set.
    unsigned wires = 0;
    for (CDB_SGATE_NODE* n : d.nl->get_nodes())
      if (CDB_SGATE_LUT* l = n->cast_to_lut())
        if (l->get_input_count() == 1 && (l->m_lut_flags & 5) == 5) ++wires;
    EXPECT_EQ(wires, c.wire_luts);
  }
}

// A rebuild may find that the cone is a constant (the fuzz met it): its output pin is then tied,
// and a fast pin beside a slow one needs no wire LUT there.
TEST(DelayAlg, ConstantConeNeedsNoWireLut) {
  DESIGN d = read_design("gwn 1\nnetlist \"c\"\ninput 1 \"a\"\ninput 2 \"b\"\nand 10 : 1.0 2.0\noutput 20 \"y\" : 10.0\nend\n");
  CMP_FACADE_STANDIN facade;
  std::vector<CDB_SGATE_NODE*> gates{node_id(d.nl, 10)};
  OPT_OTHER_SUBNET subnet(d.nl, &facade);
  subnet.create_subnetlist(&gates);
  CDB_SGATE_NODE* opin = subnet.get_output_pin(node_id(d.nl, 10)->get_output_term(0));
  ASSERT_NE(opin, nullptr);
  std::vector<CDB_SGATE_NODE*> pins{subnet.get_input_pin(node_id(d.nl, 1)->get_output_term(0)),
                                    subnet.get_input_pin(node_id(d.nl, 2)->get_output_term(0))};
  // The constant is made by hand: the output pin is first cut from its gate and then tied to
  // ground, which gives the state a rebuild can leave behind without having to find a cone that
  // produces it.
  opin->get_input_term(0)->disconnect_from_source(2);
  opin->get_input_term(0)->set_gnd();
  // Counted after the pin is tied, so that only nodes added by the call under test can change the
  // number.
  const unsigned nodes = subnet.m_subnet->get_node_count();
  OPT_CRIT_SIGNAL_MOVER mover(&facade, d.hierarchy.get());
  GW_DEBUG_CAPTURE trace;
  // The flags run parallel to the pins: the first is fast and the second slow. This is the mix
  // that would otherwise ask for a wire LUT, so the constant output is what must stop it.
  mover.insert_wire_luts_for_fast_pins(&subnet, opin, pins, {true, false});
  EXPECT_TRUE(trace.has("The critical output is a constant: no wire LUTs"));
  EXPECT_EQ(subnet.m_subnet->get_node_count(), nodes);
}

TEST(DelayAlg, WireLutTakesOverTheInputAndItsInversion) {
  enum KIND { PLAIN, INVERTED, VCC, GND };
  struct CASE {
    KIND kind;
    uint64_t mask;
  };
  // The expected mask holds the whole behaviour of the old input: the input itself, its
  // complement, or a constant. A constant needs no source, so its LUT has no inputs at all.
  const CASE cases[] = {{PLAIN, CDB_LUTMASK::imask(1, 0).get_value()},
                        {INVERTED, (~CDB_LUTMASK::imask(1, 0)).get_value()},
                        {VCC, CDB_LUTMASK::get_vcc_mask(0).get_value()},
                        {GND, CDB_LUTMASK::get_gnd_mask(0).get_value()}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const std::string src = c.kind == VCC ? "VCC" : c.kind == GND ? "GND" : c.kind == INVERTED ? "~1.0" : "1.0";
    // The gate is an xor because it passes every change of polarity on to y. A lost or doubled
    // inversion would show on every vector, whereas an and gate could hide it whenever b is 0.
    DESIGN d = read_design("gwn 1\nnetlist \"w\"\ninput 1 \"a\"\ninput 2 \"b\"\nxor 10 : " + src +
                           " 2.0\noutput 20 \"y\" : 10.0\nend\n");
    CDB_SGATE_ITERM* in = node_id(d.nl, 10)->get_input_term(0);
    CDB_SGATE_LUT* w = OPT_CRIT_SIGNAL_MOVER::insert_wire_lut(d.nl, in);
    EXPECT_EQ(in->get_source(), w->get_output_term(0));
    // The inversion now sits in the mask of the wire LUT. If the flag stayed on the input as well,
    // the signal would be inverted twice.
    EXPECT_FALSE(in->is_inverted());
    EXPECT_EQ(w->get_lut_mask().get_value(), c.mask);
    EXPECT_EQ(w->get_input_count(), c.kind == VCC || c.kind == GND ? 0u : 1u);
    EXPECT_EQ(cdb_check_netlist(d.nl), "");
    EXPECT_TRUE(expect_same_function(*d.before, *d.nl));
  }
}

// Runs f in a fresh temporary directory and comes back.
template <class F>
void in_temp_dir(const char* name, F&& f) {
  // The current directory belongs to the whole process, so tests that use this helper cannot run
  // side by side in threads. An ASSERT that fails inside f returns only from f, and the lines
  // after the call still restore the old directory.
  const std::filesystem::path old = std::filesystem::current_path();
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  f(dir);
  // The process steps out of the directory before deleting it, since some platforms refuse to
  // remove the current directory of a running process.
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}

// A file that cannot be opened gives an empty string, the same as an empty file, so callers see
// the failure as missing text.
std::string file_text(const std::filesystem::path& p) {
  std::string text;
  if (FILE* f = std::fopen(p.string().c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

// Eight leaves, two of them the critical registers r and s.
const char* k_eight_leaves = R"(gwn 1
netlist "e"
input 1 "a"
input 2 "b"
input 3 "c"
input 4 "d"
input 5 "e"
input 6 "g"
input 7 "h"
input 8 "i"
input 9 "clk"
dff 11 "r" : d=1.0 clk=9.0
dff 12 "s" : d=2.0 clk=9.0
and 20 : 11.0 3.0
xor 21 : 12.0 4.0
or 22 : 20.0 5.0
and 23 : 21.0 22.0
xor 24 : 23.0 6.0
or 25 : 24.0 ~7.0
and 26 : 25.0 8.0
dff 30 "q" : d=26.0 clk=9.0
output 31 "z" : 30.0
end
)";

// The design mapped to LUTs of k inputs, as the multi-level layer hands it over.
void map_to_luts(CDB_SGATE_NETLIST* nl, unsigned k) {
  // The cut size is a static that stays set after the return, so the caller's later mapping sees
  // it too. The flag links the two steps: the annotator and the mapper get the same one, and it
  // can be destroyed only when the mapper is done.
  MAP_LUT_ANNOTATOR::s_map_max_cutsize = k;
  const uint32_t flag = nl->get_dyn_flag_manager().create_flag("test_map");
  MAP_DPMAP dp(0, 0, nullptr, false);
  dp.annotate_network(nl, flag, true, true, nullptr);
  MAP_LUT_MAPPER(0, 0, nullptr, false).map_netlist_new(nl, flag, MAP_LUT_MAP_ALL);
  nl->get_dyn_flag_manager().destroy_flag(flag);
}

TEST(DelayAlg, EightLeavesAreDecomposedByEncodingAndCompared) {
  struct CASE {
    bool factor;
    const char* critical;
    bool mapped;  // LUTs of four inputs first
  };
  // Without factoring the BDD rebuild is the one tried; with it, four critical pins of which the
  // flatten-factor-map rebuild leaves two at level three make the BDD rebuild run and compare.
  const CASE cases[] = {{false, "r,s", false}, {true, "r,s,c,d", true}};
  // Eight leaves cannot fit a LUT of four inputs, so the one-LUT rebuild is ruled out in both
  // cases and one of the larger rebuilds has to do the work.
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.critical);
    // The reset also matters for opt_crit_signal_dont_factor: the first case turns it on and the
    // second never turns it off, so without a reset the second case would run without factoring
    // too.
    gw_reset_host_state();
    in_temp_dir("crit_eight", [&](const std::filesystem::path&) {
      CDB_LUTMASK::max_num_inputs = 4;
      cfg_set_value("sutil_super_critical_pins", c.critical);
      cfg_set_value("opt_crit_sig_debug", "on");
      cfg_set_value("opt_crit_sig_dump_netlist", "on");
      if (!c.factor) cfg_set_value("opt_crit_signal_dont_factor", "on");
      DESIGN d = read_design(k_eight_leaves);
      if (c.mapped) {
        map_to_luts(d.nl, 4);
        // The reference is taken again after the mapping, so the later comparison covers the mover
        // alone and not the mapper that prepared its input.
        d.before = clone_netlist(*d.nl);
      }
      CMP_FACADE_STANDIN facade;
      GW_DEBUG_CAPTURE trace;
      EXPECT_TRUE(move_through_slot_2(d, &facade));
      EXPECT_EQ(cdb_check_netlist(d.nl), "");
      EXPECT_TRUE(expect_same_function(*d.before, *d.nl, with_registers()));
      const auto lines = trace.lines();
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.find("Dummy_var_0") != std::string::npos; }));
      EXPECT_EQ(trace.count_prefix("New head node = "), 1u);
      EXPECT_EQ(trace.has("Comparing two subnetlists"), c.factor);
      if (c.factor) {
        // The three verdicts exclude each other, so their counts must add up to exactly one: one
        // comparison was made and it reached one result.
        EXPECT_EQ(trace.count_prefix("First is better") + trace.count_prefix("Second is better") +
                      trace.count_prefix("Delays are equal."),
                  1u);
      }
      EXPECT_FALSE(trace.has("Could not fix iterm DFF 30"));
    });
  }
}

TEST(DelayAlg, ChoiceTable) {
  struct ROW {
    bool one_lut, factoring, good_enough;
    int bdd;
    bool first_better;
    OPT_CRIT_CHOICE chosen;
  };
  // Read from the top: a single LUT wins whatever else holds; a factored result that is good
  // enough is kept with the BDD rebuild at -1, not run; if both exist, the better one wins and a
  // tie goes to B. When the BDD rebuild gives 0, B is used if factoring is on, and nothing is
  // chosen if it is off.
  const ROW rows[] = {
      {true, true, false, -1, false, OPT_CRIT_SUBNET_A},  {true, false, false, -1, false, OPT_CRIT_SUBNET_A},
      {false, true, true, -1, false, OPT_CRIT_SUBNET_B},  {false, true, false, 1, true, OPT_CRIT_SUBNET_A},
      {false, true, false, 1, false, OPT_CRIT_SUBNET_B},  {false, true, false, 0, false, OPT_CRIT_SUBNET_B},
      {false, false, false, 1, false, OPT_CRIT_SUBNET_A}, {false, false, false, 0, false, OPT_CRIT_NONE},
  };
  for (const ROW& r : rows)
    EXPECT_EQ(OPT_CRIT_SIGNAL_MOVER::choose_rebuild(r.one_lut, r.factoring, r.good_enough, r.bdd, r.first_better),
              r.chosen);
}

TEST(DelayAlg, GoodEnoughByLevels) {
  struct ROW {
    unsigned k;
    std::vector<int> levels;
    bool good;
  };
  // The deepest level does not decide alone. With k = 4 the levels 1, 1, 1, 2 pass although one
  // pin is at level two, while 1, 2 fail. With k = 6 two pins at level two among four are too
  // many. An empty list has no pin to improve and passes.
  const ROW rows[] = {
      {6, {1, 1, 2, 2}, false}, {6, {0, 1, 1, 0}, true}, {6, {1, 3}, false},
      {4, {1, 1, 1, 2}, true},  {4, {1, 2}, false},       {6, {}, true},
  };
  for (const ROW& r : rows) EXPECT_EQ(OPT_CRIT_SIGNAL_MOVER::levels_are_good_enough(r.levels, r.k), r.good);
}

TEST(DelayAlg, FiftyOneCriticalPinsAreGoodEnoughWithoutLevels) {
  // The limit is strict: 50 pins are still judged by their levels and 51 are not. The single-input
  // and gates 101 to 103 only add depth, so the levels alone would reject both designs.
  for (unsigned pins : {50u, 51u}) {
    std::string t = "gwn 1\nnetlist \"wide\"\n";
    std::string ins;
    for (unsigned i = 1; i <= pins; ++i) {
      t += "input " + std::to_string(i) + " \"i" + std::to_string(i) + "\"\n";
      ins += " " + std::to_string(i) + ".0";
    }
    t += "and 100 :" + ins + "\nand 101 : 100.0\nand 102 : 101.0\nand 103 : 102.0\noutput 200 \"y\" : 103.0\nend\n";
    DESIGN d = read_design(t);
    CMP_FACADE_STANDIN facade;
    std::vector<CDB_SGATE_NODE*> gates{node_id(d.nl, 100), node_id(d.nl, 101), node_id(d.nl, 102), node_id(d.nl, 103)};
    OPT_OTHER_SUBNET subnet(d.nl, &facade);
    subnet.create_subnetlist(&gates);
    std::vector<CDB_SGATE_NODE*> critical;
    for (CDB_SGATE_NODE* n : subnet.m_subnet->get_nodes())
      if (n->get_sgate_type() == CDB_SGATE_IO_ENUM && n->cast_to_io()->get_io_type() == CDB_IO_INPUT) critical.push_back(n);
    ASSERT_EQ(critical.size(), pins);
    OPT_CRIT_SIGNAL_MOVER mover(&facade, d.hierarchy.get());
    GW_DEBUG_CAPTURE trace;
    // Four levels of gates: every pin is at level 4 when the levels are looked at.
    EXPECT_EQ(mover.solution_is_good_enough(&subnet, critical), pins > 50);
    EXPECT_EQ(trace.has("Solution is good enough: we have 51 critical pins, BDDs won't help"), pins > 50);
    // With 50 pins there are 50 messages, one for each pin, so the level check goes through the
    // whole list instead of stopping at the first deep pin.
    EXPECT_EQ(trace.count_prefix("Solution can get better since we have pin"), pins > 50 ? 0u : pins);
  }
}

// The head over the code bits selects cut node min(code, k - 1).
TEST(DelayAlg, EncodingsOfTwoThreeAndFiveCutNodes) {
  struct CASE {
    unsigned k;
    bool with_false, with_true;
    unsigned bits;
  };
  const CASE cases[] = {{2, true, true, 1}, {3, false, true, 2}, {5, true, false, 3}, {5, false, false, 3}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.k);
    BDD_WBDD_MGR bm(16, 1000, 5000, false, false);
    std::vector<BDD_WBDD> cut;
    // The constants are put in the wrong places on purpose, true first and false last, so the
    // ordering call has to move them. For k = 2 the list true, false must come back as false,
    // true.
    if (c.with_true) cut.push_back(bm.true_bdd());
    // The loop leaves room for the false that is added afterwards. Each xor of two neighbouring
    // variables is a different function, so the cut nodes can be told apart. At most variables 0
    // to 5 are used, well clear of the code variables from 10 up.
    for (unsigned i = 0; cut.size() + (c.with_false ? 1 : 0) < c.k; ++i) cut.push_back(bm.ithvar(static_cast<int>(i)) ^ bm.ithvar(static_cast<int>(i + 1)));
    if (c.with_false) cut.push_back(bm.false_bdd());
    ASSERT_EQ(cut.size(), c.k);
    OPT_CRIT_SIGNAL_MOVER::order_constant_cut_nodes(&bm, cut);
    if (c.with_false) {
      EXPECT_TRUE(cut.front().is_false());
    }
    if (c.with_true) {
      EXPECT_TRUE(cut.back().is_true());
    }
    const unsigned e = OPT_CRIT_SIGNAL_MOVER::encoding_bits(c.k);
    EXPECT_EQ(e, c.bits);
    std::vector<int> enc;
    for (unsigned b = 0; b < e; ++b) enc.push_back(10 + static_cast<int>(b));
    BDD_WBDD head = OPT_CRIT_SIGNAL_MOVER::compose_encoded_head(&bm, cut, enc, e);
    // A cube fixes every code bit, so constraining the head with it must leave one plain cut node.
    // For k = 3 there are two bits, and codes 0, 1, 2, 3 give nodes 0, 1, 2, 2: the unused code 3
    // falls to the last node.
    for (unsigned code = 0; code < (1u << e); ++code) {
      BDD_WBDD cube = bm.true_bdd();
      for (unsigned b = 0; b < e; ++b) cube &= ((code >> b) & 1) ? bm.ithvar(enc[b]) : !bm.ithvar(enc[b]);
      EXPECT_EQ(head.Constrain(cube), cut[std::min<size_t>(code, c.k - 1)]) << "code " << code;
    }
  }
}

TEST(DelayAlg, CutNodesOfAFunctionAndItsComplement) {
  for (bool complement_edges : {false, true}) {
    BDD_WBDD_MGR bm(3, 1000, 5000, complement_edges, false);
    const BDD_WBDD y = bm.ithvar(1) & bm.ithvar(2);
    // Variable 0 chooses between y and its complement, so the cut below it has two nodes. With
    // complement edges both can share one stored node and differ only in the edge, and they must
    // still count as two, or the code bit between them would be missing.
    const BDD_WBDD f = bm.ithvar(0).Ite(y, !y);
    std::vector<BDD_WBDD> cut;
    f.get_cut_nodes(1, &cut);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_NE(cut[0], cut[1]);
    EXPECT_EQ(OPT_CRIT_SIGNAL_MOVER::encoding_bits(cut.size()), 1u);
  }
  // One cut node needs no code (it is the head below the cut), none neither.
  EXPECT_EQ(OPT_CRIT_SIGNAL_MOVER::encoding_bits(1), 0u);
  EXPECT_EQ(OPT_CRIT_SIGNAL_MOVER::encoding_bits(0), 0u);
  // The bit count is the logarithm to base two, rounded up: 2^31 nodes just fit 31 bits, and one
  // node more would need 32, which is refused with an internal error.
  EXPECT_EQ(OPT_CRIT_SIGNAL_MOVER::encoding_bits(size_t{1} << 31), 31u);
  EXPECT_EQ(internal_error_of([] { (void)OPT_CRIT_SIGNAL_MOVER::encoding_bits((size_t{1} << 31) + 1); }),
            "Can't handle 32 or more encoding bits");
}

TEST(DelayAlg, ThousandVariablesAreRefused) {
  for (unsigned old_vars : {999u, 1000u}) {
    SCOPED_TRACE(old_vars);
    BDD_WBDD_MGR bm(old_vars, 1000, 5000, false, false);
    const int last = static_cast<int>(old_vars) - 1;
    // Variable 0 picks one of the last two variables, so the cut at last - 1 has two nodes and
    // needs exactly one code bit. The total then grows from 999 to 1000, which is accepted, or
    // from 1000 to 1001, which is not.
    std::vector<BDD_WBDD> bdds{bm.ithvar(0).Ite(bm.ithvar(last - 1), bm.ithvar(last))};
    std::vector<BDD_WBDD> cut;
    bdds[0].get_cut_nodes(last - 1, &cut);
    ASSERT_EQ(cut.size(), 2u);
    std::vector<CDB_SGATE_OTERM*> vars(old_vars, nullptr), heads{nullptr};
    DESIGN d = read_design("gwn 1\nnetlist \"v\"\ninput 1 \"a\"\noutput 2 \"y\" : 1.0\nend\n");
    OPT_OTHER_SUBNET subnet(d.nl, nullptr);
    std::vector<CDB_SGATE_NODE*> none;
    subnet.create_subnetlist(&none);
    OPT_CRIT_SIGNAL_MOVER mover(nullptr, d.hierarchy.get());
    auto run = [&] { mover.decompose_by_encoding(&bm, last - 1, 0, cut, &subnet, bdds, heads, vars, nullptr); };
    if (old_vars == 999) {
      run();
      EXPECT_EQ(vars.size(), 1000u);
      EXPECT_EQ(bm.num_vars(), 1000);
      ASSERT_EQ(subnet.m_subnet->get_node_count(), 2u);
      // The code bit adds one function to the list. It may not read variable last - 1, because
      // that variable lies on the far side of the cut and is read through the cut nodes.
      EXPECT_EQ(bdds.size(), 2u);
      EXPECT_FALSE(bdds[1].depends_on(last - 1));
    } else {
      EXPECT_EQ(internal_error_of(run), "new_num_vars <= max_vars");
    }
    bdds.clear();
    cut.clear();
  }
}

TEST(DelayAlg, DotDumpNamesByPartition) {
  // Partition -1 means none and gives the plural prefix without a PART suffix; from 0 upwards the
  // partition is added, so 0 is a real partition. Numbers are padded to three digits. In these
  // rows the last argument does not affect the name.
  EXPECT_EQ(OPT_CRIT_SIGNAL_MOVER::bdd_dump_name(0, -1, false), "bdds_000.dot");
  EXPECT_EQ(OPT_CRIT_SIGNAL_MOVER::bdd_dump_name(12, -1, true), "bdds_012.dot");
  EXPECT_EQ(OPT_CRIT_SIGNAL_MOVER::bdd_dump_name(0, 2, false), "bdd_000_PART002.dot");
  EXPECT_EQ(OPT_CRIT_SIGNAL_MOVER::bdd_dump_name(3, 0, true), "bdd_003_PART000.dot");
  EXPECT_EQ(internal_error_of([] { (void)OPT_CRIT_SIGNAL_MOVER::bdd_dump_name(0, -2, false); }), "partition_id >= -1");
}

TEST(DelayAlg, DebugTraceAndReport) {
  for (bool blocked : {false, true}) {
    SCOPED_TRACE(blocked);
    gw_reset_host_state();
    in_temp_dir("crit_trace", [&](const std::filesystem::path& dir) {
      // A folder of that name cannot be opened for writing: the move goes on without its trace.
      if (blocked) std::filesystem::create_directory(dir / "crit_sig.txt");
      cfg_set_value("opt_crit_sig_debug", "on");
      cfg_set_value("sutil_super_critical_pins", "r,f");
      cfg_set_value("sutil_fast_critical_pins", "f");
      DESIGN d = read_design(k_two_speeds);
      CMP_FACADE_STANDIN facade;
      GW_DEBUG_CAPTURE trace;
      EXPECT_TRUE(move_through_slot_2(d, &facade));
      EXPECT_TRUE(expect_same_function(*d.before, *d.nl, with_registers()));
      EXPECT_TRUE(trace.has("  Hard boundaries and their critical signals (1)"));
      EXPECT_EQ(trace.count_prefix("   Reporting for critical signal"), 2u);
      EXPECT_EQ(trace.count_prefix("  Distance from"), 2u);
      EXPECT_EQ(trace.has("Cannot open crit_sig.txt for writing; going on without trace"), blocked);
      if (!blocked) {
        const std::string text = file_text(dir / "crit_sig.txt");
        EXPECT_NE(text.find("Fixing critical signals for iterm on DFF 20"), std::string::npos);
      }
    });
  }
}

TEST(DelayAlg, HierarchiesAndPartitionsThatDoNotWarn) {
  struct CASE {
    const char* hierarchy;
    int partition;  // -1: no partition manager
    const char* line;
    unsigned warnings;
  };
  // Each case names one pin that does not exist, so a warning is due unless the design is only
  // part of a whole, where the pin may be elsewhere. A hierarchy below the top and partition 2 are
  // silent; partition 0 warns just as a run without partitions does.
  const CASE cases[] = {
      {"top", -1, nullptr, 1},
      {"top|sub", -1, "No warnings for critical pins not found since we're in subhierarchy top|sub", 0},
      {"top", 2, "No warnings for critical pins not found since we're in subpartition part2", 0},
      {"top", 0, nullptr, 1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.hierarchy + std::to_string(c.partition));
    gw_reset_host_state();
    if (c.partition >= 0)
      IDU_PARTITION_MANAGER::create_instance()->add_partition(c.hierarchy, "part" + std::to_string(c.partition),
                                                              c.partition);
    cfg_set_value("sutil_super_critical_pins", "r,nothing_of_that_name");
    DESIGN d = read_design(k_three_levels, c.hierarchy);
    CMP_FACADE_STANDIN facade;
    GW_DEBUG_CAPTURE trace;
    EXPECT_TRUE(move_through_slot_2(d, &facade));
    EXPECT_TRUE(expect_same_function(*d.before, *d.nl, with_registers()));
    if (c.line) {
      EXPECT_TRUE(trace.has(c.line));
    }
    EXPECT_EQ(msg_count_posted(MSG_POST_WARNING), c.warnings);
    // The partition manager is a single shared instance, so it is removed at the end of each case;
    // the next case must not inherit its partition.
    IDU_PARTITION_MANAGER::destroy_instance();
  }
}

TEST(DelayAlg, NoCriticalSignalsLeaveTheNetlistAlone) {
  cfg_set_value("sutil_super_critical_pins", "nothing_of_that_name");
  DESIGN d = read_design(k_three_levels);
  // The written text is compared rather than the function, which is stricter: even a rebuild with
  // the same function would show up as a difference.
  const std::string text = cdb_write_netlist_string(d.nl);
  CMP_FACADE_STANDIN facade;
  GW_DEBUG_CAPTURE trace;
  EXPECT_FALSE(move_through_slot_2(d, &facade));
  EXPECT_EQ(cdb_write_netlist_string(d.nl), text);
  EXPECT_TRUE(trace.has("Result move_critical_signals: moved 0 critical signals in 0 cones"));
}

// Faults of the mover's first form, each with the behaviour that replaced it.
TEST(DelayAlg, ShortLcellInputListIsNoHardBoundary) {
  DESIGN d = read_design("gwn 1\nnetlist \"l\"\ninput 1 \"a\"\nend\n");
  auto* cell = new CDB_SGATE_WYSIWYG("cell", CDB_DWK_LCELL_ENUM);
  cell->set_mode(1);
  d.nl->add_node(cell, true);
  CDB_SGATE_ITERM* aload = cell->fetch_create_iterm(DB_IPORT_ALOAD, 0);
  node_id(d.nl, 1)->get_output_term(0)->insert_fanout(aload);
  cell->fetch_create_oterm(DB_OPORT_COMBOUT, 0);
  // The test depends on the cell having a short input list, so this is checked first. If creating
  // the input ever filled the list up to 32, the next check would no longer cover the case in the
  // test's name.
  ASSERT_LT(cell->get_input_count(), 32u);
  GW_DEBUG_CAPTURE trace;
  EXPECT_FALSE(OPT_CRIT_SIGNAL_MOVER::iterm_is_hard_boundary(aload));
  EXPECT_EQ(trace.count_prefix("Iterm fed by IO 1 on sgate"), 1u);
}

TEST(DelayAlg, InputTheSignalsNoLongerReachIsNotCounted) {
  DESIGN d = read_design(k_three_levels);
  const std::string text = cdb_write_netlist_string(d.nl);
  CMP_FACADE_STANDIN facade;
  OPT_CRIT_SIGNAL_MOVER mover(&facade, d.hierarchy.get());
  // Input a feeds only register r: it is not in the cone of q.
  std::vector<CDB_SGATE_OTERM*> signals{node_id(d.nl, 1)->get_output_term(0)};
  GW_DEBUG_CAPTURE trace;
  EXPECT_FALSE(mover.fix_critical_iterm(d.nl, node_id(d.nl, 20)->get_input_term(0), signals, {}, nullptr));
  EXPECT_TRUE(trace.has("Mm the critical signals don't feed this iterm anymore. Done."));
  EXPECT_EQ(mover.get_stats().m_inputs_fixed, 0u);
  EXPECT_EQ(cdb_write_netlist_string(d.nl), text);
}

TEST(DelayAlg, LutSizeFromIniHoldsForOneMappingOnly) {
  cfg_set_value("smt_lut_max_inputs", "4");
  cfg_set_value("sutil_super_critical_pins", "r");
  DESIGN d = read_design(chain_design(8));
  // The cut size is set to 5, which differs from both the default LUT size 6 and the requested 4.
  // Finding 5 at the end therefore proves that the old value was saved and put back, not replaced
  // by one of the LUT sizes.
  MAP_LUT_ANNOTATOR::s_map_max_cutsize = 5;
  CMP_FACADE_STANDIN facade;
  GW_DEBUG_CAPTURE trace;
  EXPECT_TRUE(move_through_slot_2(d, &facade));
  EXPECT_TRUE(expect_same_function(*d.before, *d.nl, with_registers()));
  EXPECT_TRUE(trace.has("WARNING - the LUT size has been changed from 6 to 4"));
  EXPECT_EQ(CDB_LUTMASK::max_num_inputs, 6u);
  EXPECT_EQ(MAP_LUT_ANNOTATOR::s_map_max_cutsize, 5u);
}

TEST(DelayAlg, ParallelRunIsRefusedUnchanged) {
  cfg_set_value("sutil_super_critical_pins", "r");
  DESIGN d = read_design(k_three_levels);
  const std::string text = cdb_write_netlist_string(d.nl);
  CMP_FACADE_STANDIN facade;
  cdb_sgate_set_synthesis_running_in_parallel();
  // An EXPECT is used so that a failure does not leave the test early: the parallel flag is global
  // and must be cleared on the next line, or later tests would be refused as well.
  EXPECT_FALSE(move_through_slot_2(d, &facade));
  cdb_sgate_clear_synthesis_running_in_parallel();
  EXPECT_EQ(cdb_write_netlist_string(d.nl), text);
}

// Random mapped netlists with registers; the timing analysis picks the critical signals at a
// random depth before the path ends, with a random slack limit (fast signals above 0).
TEST(DelayAlg, FuzzKeepsTheFunction) {
  // The fixed seed makes every run draw the same cases. All values come from one generator in
  // order, so an added or removed draw changes each case after it; the round number in the trace
  // is what identifies a failing one.
  std::mt19937 rng(20261228u);
  unsigned moved = 0;
  for (unsigned round = 0; round < 500; ++round) {
    gw_reset_host_state();
    const unsigned k = round % 2 ? 6 : 4;
    CDB_LUTMASK::max_num_inputs = k;
    MAP_RANDOM_NETLIST_SHAPE shape;
    shape.m_inputs = 6 + rng() % 6;
    shape.m_gates = 20 + rng() % 40;
    shape.m_registers = rng() % 4;
    shape.m_outputs = 2 + rng() % 3;
    shape.m_seed = rng();
    auto nl = map_random_logic_netlist(shape);
    // Mapping comes before the clone below, so the reference is the mapped netlist and a mismatch
    // points to the mover.
    map_to_luts(nl.get(), k);
    cfg_set_value("sutil_super_critical_depth", std::to_string(1 + rng() % 3).c_str());
    cfg_set_value("sutil_super_critical_slack", std::to_string(rng() % 2).c_str());
    if (rng() % 4 == 0) cfg_set_value("opt_crit_signal_dont_factor", "on");
    SCOPED_TRACE("round " + std::to_string(round));
    DESIGN d;
    d.hierarchy = std::make_unique<CDB_SGATE_HIERARCHY>("top");
    d.nl = nl.release();
    d.hierarchy->set_netlist(d.nl);
    d.before = clone_netlist(*d.nl);
    CMP_FACADE_STANDIN facade;
    moved += move_through_slot_2(d, &facade);
    ASSERT_EQ(cdb_check_netlist(d.nl), "");
    SIM_EQUIV_OPTIONS o = with_registers();
    o.m_min_vectors = 2000;
    ASSERT_TRUE(expect_same_function(*d.before, *d.nl, o));
  }
  // Rounds that move nothing pass the equivalence check trivially. Requiring more than half of the
  // 500 rounds to move something keeps the test from passing with little real work done.
  EXPECT_GT(moved, 250u);
}

}  // namespace
