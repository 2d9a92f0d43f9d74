// Clock-network synthesis: identification of the clock network, protection of clock-generating
// registers, name buffers at register clock pins, clock-mux naming, decomposition and locking
// with duty-cycle balancing, and gated-clock conversion with its messages and report. Every
// rewrite is checked against the netlist before it by the simulator, registers over many cycles.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "msg_service.h"
#include "opt_clock.h"
#include "opt_msgs.h"
#include "rdb_report.h"
#include "sim_netlist.h"
#include "sutil_clock.h"
#include "sutil_dff.h"

namespace {

// Wraps a body in the header and the closing line. The body must end with a newline, because "end"
// is appended straight after it. The ids written in the fixtures all stay below next_id=1000.
std::unique_ptr<CDB_SGATE_NETLIST> parse(const std::string& body) {
  return cdb_read_netlist_string("gwn 1\nnetlist \"clk\" next_id=1000\n" + body + "end\n", "fixture");
}

// Returns the first node with the name, or nullptr. Several callers dereference the result at once
// because the node must exist; the check that "g" was swept relies on the nullptr instead.
CDB_SGATE_NODE* node_named(const CDB_SGATE_NETLIST& nl, const std::string& name) {
  for (CDB_SGATE_NODE* n : nl.get_nodes())
    if (n->get_name() == name) return n;
  return nullptr;
}

unsigned count_type(const CDB_SGATE_NETLIST& nl, CDB_SGATE_TYPE t) {
  unsigned k = 0;
  for (CDB_SGATE_NODE* n : nl.get_nodes()) k += n->get_sgate_type() == t;
  return k;
}

// The order is that of the node list, not root before inner, so a test with two LUTs has to find
// out from the connections which is which.
std::vector<CDB_SGATE_LUT*> locked_luts(const CDB_SGATE_NETLIST& nl) {
  std::vector<CDB_SGATE_LUT*> luts;
  for (CDB_SGATE_NODE* n : nl.get_nodes())
    if (CDB_SGATE_LUT* l = n->cast_to_lut(); l && l->is_locked()) luts.push_back(l);
  return luts;
}

// The node that drives a register's clock input.
CDB_SGATE_NODE* clock_driver(CDB_SGATE_NODE* reg) {
  // Looks one step back only: with a name buffer in front of the pin it returns the buffer, not
  // the gate behind it. A clock input without a source gives nullptr.
  CDB_SGATE_OTERM* src = sutil_get_dff_clock(reg)->get_source();
  return src ? src->get_my_node() : nullptr;
}

// Registers compared over many cycles. The clock pins are named: a gating input reaches register
// clocks too, but it is data that changes while the clocks are low.
SIM_EQUIV_OPTIONS with_registers(std::vector<std::string> clocks = {"clk", "clka", "clkb", "clk0", "clk1"}) {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  o.m_cycles = 32;
  o.m_clock_pins = std::move(clocks);
  return o;
}

// The netlists compute the same when the inputs other than the clock change while the clock is at
// the given level (the off value of the gates between them and the registers).
void expect_same_with_inputs_changing_at(const CDB_SGATE_NETLIST& before, const CDB_SGATE_NETLIST& after,
                                         bool clock_level) {
  // Runs both netlists in step and compares the outputs after each of three steps a cycle: the
  // clock goes to clock_level, the other inputs change, the clock goes to the opposite level. For
  // clock_level true that is high, new data, low. Over 200 cycles this makes 600 rounds of
  // comparison.
  SIM_NETLIST a(before, 1), b(after, 1);
  std::mt19937_64 rng(7);
  a.reset();
  b.reset();
  const int clk_a = a.find_input("clk"), clk_b = b.find_input("clk");
  ASSERT_GE(clk_a, 0);
  // All bits of the word get the same clock level, so the 64 patterns share their edges and differ
  // only in data.
  auto set_clock = [&](bool high) {
    a.input_words(clk_a)[0] = high ? ~0ull : 0;
    b.input_words(clk_b)[0] = high ? ~0ull : 0;
  };
  for (unsigned cycle = 0; cycle < 200; ++cycle) {
    for (int step = 0; step < 3; ++step) {
      if (step == 1) {
        for (unsigned i = 0; i < a.num_inputs(); ++i) {
          if (static_cast<int>(i) == clk_a) continue;
          const uint64_t v = rng();
          a.input_words(i)[0] = v;
          b.input_words(b.find_input(a.input_name(i)))[0] = v;
        }
      } else {
        set_clock(step == 0 ? clock_level : !clock_level);
      }
      a.settle();
      b.settle();
      for (unsigned k = 0; k < a.num_outputs(); ++k)
        ASSERT_EQ(a.output_words(k)[0], b.output_words(b.find_output(a.output_name(k)))[0])
            << a.output_name(k) << " cycle " << cycle << " step " << step;
    }
  }
}

// The LUT mask of "in2 ? in1 : in0" over n inputs.
CDB_LUTMASK mux_mask(unsigned n) { return CDB_LUTMASK(n, 0xCACACACACACACACAull); }

// Sets up the shared state that the pass works with: settings, posted messages, LUT size, the
// facade, STA mode and the current report. The facade and the report are members of this fixture,
// so TearDown has to unregister them before they are destroyed.
class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg_reset();
    msg_reset();
    // The old limit has to be saved before it is overwritten. TearDown writes it back, so tests
    // that set 2, 4 or 5 inputs do not affect the ones after them.
    m_lut_size = CDB_LUTMASK::max_num_inputs;
    CDB_LUTMASK::max_num_inputs = 6;
    WCU_FACADE_UTIL::get_instance()->set_facade(&m_facade);
    tdc_get_accessories()->set_sta_mode(false);
    // A static flag: a test that stopped between setting and clearing it would otherwise make
    // later timing analyses fail.
    SUTIL_SSC::s_fail_construction = false;
    rdb_set_current_report(&m_report);
  }
  void TearDown() override {
    CDB_LUTMASK::max_num_inputs = m_lut_size;
    WCU_FACADE_UTIL::get_instance()->set_facade(nullptr);
    tdc_get_accessories()->set_sta_mode(false);
    rdb_set_current_report(nullptr);
    cfg_reset();
    msg_reset();
  }
  // Writes the option into the default section. Without a call the option is absent, a third state
  // besides on and off that has its own test.
  void set_option_489(bool on) {
    m_facade.get_action_point()->get_or_create_section(HDB_DEFAULT_SECTION)->options().set_bool(
        HDB_OPTION_SYNTH_CLOCK_MUX_PROTECTION, on);
  }
  // Gated-clock conversion asked for on the clock named clock (option 490), in STA mode.
  void ask_conversion(const std::string& clock = "clk") {
    // Conversion needs the assignment and STA mode together, and on top of that the pass must be
    // run as the first call. The pin given to tdc_clock_pins is "clk" whatever the argument is. A
    // test that wants STA mode off has to switch it off after this call.
    std::string error;
    ASSERT_TRUE(m_facade.set_instance_option(HDB_OPTION_SYNTH_GATED_CLOCK_CONVERSION, clock, "on", &error)) << error;
    tdc_get_accessories()->set_sta_mode(true);
    cfg_set_value("tdc_clock_pins", "clk");
  }
  // Runs the pass and checks the function against the netlist before it.
  void run_checked(CDB_SGATE_NETLIST* nl, bool first_call, const SIM_EQUIV_OPTIONS& o = with_registers()) {
    // The pass rewrites the netlist in place, so the reference has to be cloned first. Structure
    // is checked before function, and both are EXPECTs: a failure is recorded and the test's own
    // checks still run.
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
    opt_clock_network_synthesis(nullptr, nl, &m_facade, first_call);
    EXPECT_EQ(cdb_check_netlist(nl), "");
    EXPECT_TRUE(expect_same_function(*before, *nl, o));
  }
  const RDB_TABLE_OBJECT* table() const {
    // The folder is named after the current folder plus the results title. The result is nullptr
    // both when the folder is missing and when the folder holds no such table.
    RDB_FOLDER* f = rdb_get_folder_by_name(m_report.get_current_folder(),
                                           m_report.get_current_folder()->get_name() + " " +
                                               RDB_SYNTHESIS_OPTIMIZATION_RESULTS,
                                           false);
    return f ? f->find_table(OPT_GATED_CLOCK_TABLE) : nullptr;
  }
  // The pointers refer to the message service's own records, so they must not be used after
  // msg_reset().
  std::vector<const MSG_RECORD*> posted(MSG_ID id) const {
    std::vector<const MSG_RECORD*> r;
    for (const MSG_RECORD& m : msg_get_posted())
      if (m.m_id == id) r.push_back(&m);
    return r;
  }

  CMP_FACADE_STANDIN m_facade;
  RDB_REPORT m_report;
  unsigned m_lut_size = 6;
};

// ---------------------------------------------------------------------------------------------
// The clock network
// ---------------------------------------------------------------------------------------------

// A divider: r1 toggles on clk and clocks r2 through a gate; r1 may no longer be merged.
const char* const k_divider = R"(input 1 "clk"
input 2 "d"
input 3 "en"
dff 10 "r1" : d=~10.0 clk=1.0
and 11 : 10.0 3.0
dff 12 "r2" : d=2.0 clk=11.0
dff 13 "r3" : d=2.0 clk=1.0
output 20 "q2" : 12.0
output 21 "q1" : 10.0
)";

// r3 is the counterpart to r1: it is clocked by the pin but clocks nothing, so it must stay
// mergeable and exactly one register may be protected. The pass runs as a later call, which keeps
// gated-clock conversion out of this test.
TEST_F(ClockTest, DividerRegisterIsProtectedAndClockNetGetsNameBuffer) {
  auto nl = parse(k_divider);
  GW_DEBUG_CAPTURE debug;
  run_checked(nl.get(), false);
  auto* r1 = node_named(*nl, "r1")->cast_to_dff();
  EXPECT_FALSE(r1->merge_allowed());
  EXPECT_TRUE(node_named(*nl, "r3")->cast_to_dff()->merge_allowed());
  EXPECT_TRUE(debug.has("\t Protect 1 clock dffs from being merged"));
  // The AND's output reaches r2's clock through a name buffer that carries the net's name.
  CDB_SGATE_NODE* buf = clock_driver(node_named(*nl, "r2"));
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(buf->get_sgate_type(), CDB_SGATE_BUFFER_ENUM);
  EXPECT_EQ(buf->get_input_term(0)->get_source()->get_my_node()->get_sgate_type(), CDB_SGATE_COMB_ENUM);
  // A register clocked straight from the pin has nothing in front of it.
  EXPECT_EQ(clock_driver(node_named(*nl, "r3"))->get_sgate_type(), CDB_SGATE_IO_ENUM);
}

struct NETWORK_CASE {
  const char* name;
  const char* netlist;
  const char* ini;           // one setting, or ""
  unsigned family;
  std::vector<const char*> lines;  // debug lines that must be there
  int buffers_added;         // buffers the pass adds
};

class ClockNetworkCases : public ClockTest, public ::testing::WithParamInterface<NETWORK_CASE> {};

TEST_P(ClockNetworkCases, FindsTheNetworkAndKeepsTheFunction) {
  const NETWORK_CASE& c = GetParam();
  if (*c.ini) cfg_parse_setting(c.ini, nullptr);
  m_facade.set_device_family(c.family);
  auto nl = parse(c.netlist);
  const unsigned buffers = count_type(*nl, CDB_SGATE_BUFFER_ENUM);
  // Taken before the pass: the count must have grown by exactly one in every row, also in those
  // whose family is refused.
  const unsigned trips = SUTIL_SSC::debug_trip_count();
  GW_DEBUG_CAPTURE debug;
  run_checked(nl.get(), false);
  for (const char* line : c.lines) EXPECT_TRUE(debug.has(line)) << line;
  // The unsigned difference is turned into an int so that a pass that removes buffers shows as a
  // negative number. The PLL row starts with two buffers and must gain none.
  EXPECT_EQ(static_cast<int>(count_type(*nl, CDB_SGATE_BUFFER_ENUM) - buffers), c.buffers_added);
  EXPECT_EQ(SUTIL_SSC::debug_trip_count(), trips + 1);
  // The refused rows contain a MUX in the clock path, so this also shows that skipping the family
  // skips the MUX protection.
  EXPECT_TRUE(posted(WOPT_OPT_PROTECT_A_CLOCK_MUX).empty());
}

// The refused rows share one netlist with a MUX in front of r's clock, where the pass would
// otherwise put a name buffer; zero added buffers therefore shows the skip as well as the debug
// line does. In everything_is_clock the register sits directly on the pin, so no buffer is due
// there either.
const NETWORK_CASE k_network_cases[] = {
    {"lut_in_clock_path", R"(input 1 "clk"
input 2 "en"
input 3 "d"
lut 10 "g" mask=0x8 : 1.0 2.0
dff 11 "r" : d=3.0 clk=10.0
output 20 "q" : 11.0
)",
     "", 0, {"Warning: g is a lut in clock network.", "\t Add g to clock network"}, 1},
    {"pll_outputs_walk_forward", R"(input 1 "clk"
input 2 "d"
wys 3 "pll" cell=902 outs=2 : 1.0@69
  out 0 type=22
  out 1 type=17
buf 4 "b0" : 3.0
buf 5 "b1" : 3.1
dff 11 "r0" : d=2.0 clk=4.0
dff 12 "r1" : d=2.0 clk=5.0
output 20 "q0" : 11.0
output 21 "q1" : 12.0
)",
     "", 0, {"\t Add PLL pll to clock network", "\t Add b0 to clock network", "\t Add b1 to clock network"}, 0},
    {"nothing_in_the_network", R"(input 1 "clk"
input 2 "d"
dff 11 "r" : d=2.0 clk=1.0
output 20 "q" : 11.0
)",
     "", 0, {"Nothing in the clock network"}, 0},
    {"refused_family_27", R"(input 1 "clk"
input 2 "en"
input 3 "d"
mux 10 "g" : d0=1.0 d1=2.0 sel=3.0
dff 11 "r" : d=3.0 clk=10.0
output 20 "q" : 11.0
)",
     "", 27, {"Unsupported family, Clock network synthesis skipped."}, 0},
    {"refused_family_2", R"(input 1 "clk"
input 2 "en"
input 3 "d"
mux 10 "g" : d0=1.0 d1=2.0 sel=3.0
dff 11 "r" : d=3.0 clk=10.0
output 20 "q" : 11.0
)",
     "", 2, {"Unsupported family, Clock network synthesis skipped."}, 0},
    {"refused_family_4", R"(input 1 "clk"
input 2 "en"
input 3 "d"
mux 10 "g" : d0=1.0 d1=2.0 sel=3.0
dff 11 "r" : d=3.0 clk=10.0
output 20 "q" : 11.0
)",
     "", 4, {"Unsupported family, Clock network synthesis skipped."}, 0},
    {"refused_family_5", R"(input 1 "clk"
input 2 "en"
input 3 "d"
mux 10 "g" : d0=1.0 d1=2.0 sel=3.0
dff 11 "r" : d=3.0 clk=10.0
output 20 "q" : 11.0
)",
     "", 5, {"Unsupported family, Clock network synthesis skipped."}, 0},
    {"refused_family_28", R"(input 1 "clk"
input 2 "en"
input 3 "d"
mux 10 "g" : d0=1.0 d1=2.0 sel=3.0
dff 11 "r" : d=3.0 clk=10.0
output 20 "q" : 11.0
)",
     "", 28, {"Unsupported family, Clock network synthesis skipped."}, 0},
    {"everything_is_clock", R"(input 1 "clk"
input 2 "d"
xor 10 "x" : 2.0 1.0
dff 11 "r" : d=10.0 clk=1.0
output 20 "q" : 11.0
)",
     "opt_everything_is_clock=on", 0, {"INI opt_everything_is_clock is on!", "\t Add node x to clock network", "\t Add node r to clock network"}, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, ClockNetworkCases, ::testing::ValuesIn(k_network_cases),
                         [](const ::testing::TestParamInfo<NETWORK_CASE>& i) { return i.param.name; });

// The PLL passes its clock in the simulator: r0 follows d on clk's edges.
TEST_F(ClockTest, SimulatorPassesClockThroughPll) {
  // Checks the simulator rather than the pass: the PLL row above is only a valid comparison if the
  // model carries a clock edge through the PLL. r1 sits on the pin in both netlists as a
  // reference.
  auto nl = parse(R"(input 1 "clk"
input 2 "d"
wys 3 "pll" cell=902 outs=1 : 1.0@69
  out 0 type=22
dff 11 "r0" : d=2.0 clk=3.0
dff 12 "r1" : d=2.0 clk=1.0
output 20 "q0" : 11.0
output 21 "q1" : 12.0
)");
  // The same netlist with the register on the pin computes the same.
  auto direct = parse(R"(input 1 "clk"
input 2 "d"
dff 11 "r0" : d=2.0 clk=1.0
dff 12 "r1" : d=2.0 clk=1.0
output 20 "q0" : 11.0
output 21 "q1" : 12.0
)");
  EXPECT_TRUE(expect_same_function(*direct, *nl, with_registers()));
  auto* pll = node_named(*nl, "pll")->cast_to_wysiwyg();
  EXPECT_TRUE(pll->is_pll());
  EXPECT_FALSE(pll->is_clkbuf());
}

// ---------------------------------------------------------------------------------------------
// Clock muxes
// ---------------------------------------------------------------------------------------------

const char* const k_one_mux = R"(input 1 "clka"
input 2 "clkb"
input 3 "s"
input 4 "d"
mux 10 "cm" inst="top|cm" : d0=1.0 d1=2.0 sel=3.0
  out 0 inst="top|cm~out" flags=0x2
dff 11 "r" : d=4.0 clk=10.0
dff 12 "r2" : d=~11.0 clk=10.0
output 20 "q" : 11.0
output 21 "q2" : 12.0
)";

class ClockMuxLutSize : public ClockTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(ClockMuxLutSize, OneMuxBecomesLockedLutWithItsNamesAndFanouts) {
  const unsigned size = GetParam();
  CDB_LUTMASK::max_num_inputs = size;
  auto nl = parse(k_one_mux);
  run_checked(nl.get(), false);
  std::vector<CDB_SGATE_LUT*> luts = locked_luts(*nl);
  ASSERT_EQ(luts.size(), 1u);
  CDB_SGATE_LUT* lut = luts[0];
  // The mask repeats 0xCA in every byte. With in2 at 0 the low half 1010 gives in0; with in2 at 1
  // the high half 1100 gives in1. The repetition makes further inputs irrelevant, so the same
  // function holds for 4, 5 and 6 inputs.
  EXPECT_EQ(lut->get_lut_mask(), mux_mask(size));
  EXPECT_EQ(lut->get_input_count(), size);
  EXPECT_EQ(count_type(*nl, CDB_SGATE_MUX_ENUM), 0u);
  ASSERT_NE(lut->get_instance_name(), nullptr);
  EXPECT_EQ(lut->get_instance_name()->get_string(), "top|cm");
  // The synthesised output name was replaced by a real one, which moved to the LUT.
  ASSERT_NE(lut->get_output_term(0)->get_instance_name(), nullptr);
  EXPECT_EQ(lut->get_output_term(0)->get_instance_name()->get_string(), "top|cm");
  EXPECT_FALSE(lut->get_output_term(0)->get_flags() & 0x02u);
  // Both registers are clocked from the LUT's net (through the name buffer).
  for (const char* r : {"r", "r2"}) {
    CDB_SGATE_NODE* b = clock_driver(node_named(*nl, r));
    ASSERT_EQ(b->get_sgate_type(), CDB_SGATE_BUFFER_ENUM) << r;
    EXPECT_EQ(b->get_input_term(0)->get_source()->get_my_node(), lut) << r;
  }
  auto w = posted(WOPT_OPT_PROTECT_A_CLOCK_MUX);
  ASSERT_EQ(w.size(), 1u);
  ASSERT_EQ(w[0]->m_subs.size(), 1u);
  EXPECT_EQ(w[0]->m_subs[0].m_text, "Found clock multiplexer top|cm");
}

INSTANTIATE_TEST_SUITE_P(Sizes, ClockMuxLutSize, ::testing::Values(4u, 5u, 6u));

TEST_F(ClockTest, OptionOffLeavesMuxesAndMessagesButInsertsBuffers) {
  // Switching the option off stops only the locking and its message. The name buffers do not
  // depend on it, so the two rewrites can be told apart here.
  set_option_489(false);
  auto nl = parse(k_one_mux);
  GW_DEBUG_CAPTURE debug;
  run_checked(nl.get(), false);
  EXPECT_TRUE(locked_luts(*nl).empty());
  EXPECT_EQ(count_type(*nl, CDB_SGATE_MUX_ENUM), 1u);
  EXPECT_TRUE(posted(WOPT_OPT_PROTECT_A_CLOCK_MUX).empty());
  EXPECT_EQ(clock_driver(node_named(*nl, "r"))->get_sgate_type(), CDB_SGATE_BUFFER_ENUM);
  EXPECT_FALSE(debug.has("WARNING - Can't read the SYNTH_CLOCK_MUX_PROTECTION setting"));
}

// No option is set here, so the pass warns that it cannot read it and still locks the MUX. A
// project without the setting is therefore treated as one that asks for protection.
TEST_F(ClockTest, OptionAbsentCountsAsOn) {
  auto nl = parse(k_one_mux);
  GW_DEBUG_CAPTURE debug(2);
  run_checked(nl.get(), false);
  EXPECT_TRUE(debug.has("WARNING - Can't read the SYNTH_CLOCK_MUX_PROTECTION setting"));
  EXPECT_EQ(locked_luts(*nl).size(), 1u);
}

TEST_F(ClockTest, SuppressedSubMessagesPostNoParent) {
  // Disables the sub-message for this one instance name. The parent would then have nothing under
  // it and is not posted, but the locking itself goes on: messages do not steer the rewrite.
  HUT_UTIL::disable_message_for_iname("top|cm", WOPT_OPT_PROTECT_A_CLOCK_MUX_SUB);
  auto nl = parse(k_one_mux);
  run_checked(nl.get(), false);
  EXPECT_TRUE(posted(WOPT_OPT_PROTECT_A_CLOCK_MUX).empty());
  EXPECT_EQ(locked_luts(*nl).size(), 1u);
}

// m1 feeds only data0 of m2: a tree of two muxes.
const char* const k_mux_chain = R"(input 1 "a"
input 2 "b"
input 3 "c"
input 4 "s1"
input 5 "s2"
input 6 "d"
mux 10 "m1" : d0=1.0 d1=2.0 sel=4.0
mux 11 "m2" : d0=10.0 d1=3.0 sel=5.0
dff 12 "r" : d=6.0 clk=11.0
dff 13 "r2" : d=~13.0 clk=11.0
output 20 "q" : 12.0
output 21 "q2" : 13.0
)";

struct CHAIN_CASE {
  const char* name;
  bool balance;
  uint64_t root_code, inner_code;
};

class ClockMuxChain : public ClockTest, public ::testing::WithParamInterface<CHAIN_CASE> {};

// Applies inversions to the plain MUX mask: 1 inverts the output, 2 inverts in0, 4 inverts in1.
// Code 5 turns each byte 0xCA first into 0x35 and then into 0xC5, which reads in2 ? in1 : ~in0.
CDB_LUTMASK coded_mask(unsigned code) {
  CDB_LUTMASK m = mux_mask(6);
  if (code & 1) m.invert();
  if (code & 2) m.invert_input(0);
  if (code & 4) m.invert_input(1);
  return m;
}

// In the balanced case m1 puts out its value inverted (code 1), and the root's inverted output
// undoes this. Input c does not pass m1, so the root also inverts it on data1 (code 5) to bring it
// out upright. Each of the three clocks thus passes two inversions; with balancing off they pass
// none.
TEST_P(ClockMuxChain, TreeIsLockedWithCompensatingInversions) {
  const CHAIN_CASE& c = GetParam();
  cfg_set_value("opt_clock_balance_duty_cycle", c.balance ? "on" : "off");
  auto nl = parse(k_mux_chain);
  run_checked(nl.get(), false);
  std::vector<CDB_SGATE_LUT*> luts = locked_luts(*nl);
  ASSERT_EQ(luts.size(), 2u);
  // The root drives the registers' name buffer; the inner LUT drives the root's data0.
  CDB_SGATE_NODE* root = clock_driver(node_named(*nl, "r"))->get_input_term(0)->get_source()->get_my_node();
  CDB_SGATE_LUT* inner = luts[0] == root ? luts[1] : luts[0];
  EXPECT_EQ(root->get_input_term(0)->get_source()->get_my_node(), inner);
  EXPECT_EQ(root->cast_to_lut()->get_lut_mask(), coded_mask(c.root_code));
  EXPECT_EQ(inner->get_lut_mask(), coded_mask(c.inner_code));
}

INSTANTIATE_TEST_SUITE_P(Cases, ClockMuxChain,
                         ::testing::Values(CHAIN_CASE{"balanced", true, 1 | 4, 1}, CHAIN_CASE{"plain", false, 0, 0}),
                         [](const ::testing::TestParamInfo<CHAIN_CASE>& i) { return i.param.name; });

// Deeper trees alternate states 1, 3, 2, 1: a chain of four muxes keeps its function.
TEST_F(ClockTest, DeepMuxTreeKeepsFunction) {
  // The chain enters m2 and m4 on data1 and m3 on data0, so the compensation has to work on either
  // data input. One wrong inversion would turn a clock's edges round at r.
  auto nl = parse(R"(input 1 "a"
input 2 "b"
input 3 "c"
input 4 "e"
input 5 "f"
input 6 "s1"
input 7 "s2"
input 8 "s3"
input 9 "s4"
input 30 "d"
mux 10 "m1" : d0=1.0 d1=2.0 sel=6.0
mux 11 "m2" : d0=3.0 d1=10.0 sel=7.0
mux 12 "m3" : d0=11.0 d1=4.0 sel=8.0
mux 13 "m4" : d0=5.0 d1=12.0 sel=9.0
dff 14 "r" : d=30.0 clk=13.0
output 20 "q" : 14.0
)");
  run_checked(nl.get(), false);
  EXPECT_EQ(locked_luts(*nl).size(), 4u);
}

TEST_F(ClockTest, MuxOnSelectIsItsOwnRootAndConstantMuxIsNotLocked) {
  // m1 feeds a select, not a data input, so it does not join m2's tree and gets no compensating
  // inversion. m2 feeds m3, which is not locked because of its GND, so m2 is a root too. Both LUTs
  // therefore keep the plain mask.
  auto nl = parse(R"(input 1 "a"
input 2 "b"
input 3 "c"
input 4 "s1"
input 6 "d"
mux 10 "m1" : d0=1.0 d1=2.0 sel=4.0
mux 11 "m2" : d0=3.0 d1=2.0 sel=10.0
mux 12 "m3" : d0=11.0 d1=GND sel=4.0
dff 13 "r" : d=6.0 clk=12.0
output 20 "q" : 13.0
)");
  run_checked(nl.get(), false);
  std::vector<CDB_SGATE_LUT*> luts = locked_luts(*nl);
  ASSERT_EQ(luts.size(), 2u);
  for (CDB_SGATE_LUT* l : luts) EXPECT_EQ(l->get_lut_mask(), mux_mask(6));
  EXPECT_EQ(count_type(*nl, CDB_SGATE_MUX_ENUM), 1u);  // m3 has a constant input
}

// The locking compacts the node list only when it locked something, unless mls_no_filter_gcs asks
// for it every time; locking a mux compacts it either way.
TEST_F(ClockTest, NodeListCompactedAfterLockingOrWhenAskedTo) {
  // with_mux chooses whether there is anything to lock, and no_filter turns on mls_no_filter_gcs.
  // Only the row with neither leaves the dead node in the list.
  struct CASE {
    bool with_mux, no_filter, compacted;
  } cases[] = {{false, false, false}, {false, true, true}, {true, false, true}, {true, true, true}};
  for (const CASE& c : cases) {
    cfg_reset();
    if (c.no_filter) cfg_set_value("mls_no_filter_gcs", "on");
    auto nl = parse(c.with_mux ? k_one_mux : "input 1 \"clk\"\ninput 2 \"d\"\ndff 11 \"r\" : d=2.0 clk=1.0\noutput 20 \"q\" : 11.0\n");
    auto before = clone_netlist(*nl);
    // A node added and destroyed at once leaves a dead entry, without which compaction could not
    // be seen. The clone for the function check is taken before this.
    auto* spare = new CDB_SGATE_COMB("spare", CDB_COMB_AND);
    nl->add_node(spare);
    nl->destroy_node(spare);
    ASSERT_GT(nl->get_dead_node_count(), 0u);
    OPT_CLOCK_NETWORK network;
    opt_identify_clock_network(nl.get(), &network);
    EXPECT_EQ(opt_protect_clock_muxes(nl.get(), &network, false), c.with_mux);
    EXPECT_EQ(nl->get_dead_node_count() == 0, c.compacted) << c.with_mux << c.no_filter;
    EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  }
}

TEST_F(ClockTest, NTo1ClockMuxIsDecomposedThenLocked) {
  auto nl = parse(R"(input 1 "c0"
input 2 "c1"
input 3 "c2"
input 4 "c3"
input 5 "s0"
input 6 "s1"
input 7 "d"
op 10 "cm" kind=MUX inst="top|cm"
  port A in : 5.0 6.0
  port B in : 1.0 2.0 3.0 4.0
  port O out 1
dff 11 "r" : d=7.0 clk=10.0
output 20 "q" : 11.0
)");
  GW_DEBUG_CAPTURE debug;
  run_checked(nl.get(), false);
  EXPECT_EQ(count_type(*nl, CDB_SGATE_OPERATOR_ENUM), 0u);
  // A 4:1 choice takes three 2:1 MUXes, two for one select bit and one for the other, so three
  // LUTs are locked. They come from one operator, and the user sees one sub-message, not three.
  EXPECT_EQ(locked_luts(*nl).size(), 3u);
  EXPECT_TRUE(debug.has("Decompose mux op 10."));
  auto w = posted(WOPT_OPT_PROTECT_A_CLOCK_MUX);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0]->m_subs.size(), 1u);
}

TEST_F(ClockTest, LockFailsBelowThreeInputsAndMuxStays) {
  // A 2:1 MUX has three inputs, two data and one select, which is more than a two-input LUT can
  // take. The lock must then fail with one warning and leave the MUX working.
  CDB_LUTMASK::max_num_inputs = 2;
  auto nl = parse(k_one_mux);
  GW_DEBUG_CAPTURE debug(2);
  run_checked(nl.get(), false);
  EXPECT_TRUE(locked_luts(*nl).empty());
  EXPECT_EQ(count_type(*nl, CDB_SGATE_MUX_ENUM), 1u);
  EXPECT_EQ(debug.count_prefix("WARNING: 2:1 MUX "), 1u);
}

// ---------------------------------------------------------------------------------------------
// Gated clocks
// ---------------------------------------------------------------------------------------------

struct GATED_CASE {
  const char* name;
  const char* netlist;
  unsigned converted_rows;   // rows with "Yes"
  std::vector<std::string> reasons;  // reasons of the rows with "No", in table order
  bool changes;              // the registers move to the base clock
};

class GatedClockCases : public ClockTest, public ::testing::WithParamInterface<GATED_CASE> {};

// Reads the outcome from three places that have to agree: the report table, the posted message
// (one parent with a sub-message for each converted row) and the actual clock driver of r1. Each
// netlist in the table therefore has to contain a register named r1.
TEST_P(GatedClockCases, ConvertsWholeTreesOrReportsWhy) {
  const GATED_CASE& c = GetParam();
  ask_conversion();
  auto nl = parse(c.netlist);
  run_checked(nl.get(), true);
  const RDB_TABLE_OBJECT* t = table();
  if (!t) {  // no gated clock at all: the empty table is dropped
    EXPECT_EQ(c.converted_rows, 0u);
    EXPECT_TRUE(c.reasons.empty());
    EXPECT_TRUE(posted(IOPT_OPT_CONVERT_GATED_CLOCK).empty());
    return;
  }
  unsigned yes = 0;
  std::vector<std::string> reasons;
  for (const auto& row : t->get_rows()) {
    // The columns are the gated clock, the base clock, Yes or No, and the reason; a converted row
    // holds a single blank as its reason.
    EXPECT_EQ(row[1], "clk");
    if (row[2] == RDB_CAP_Y_YES) {
      ++yes;
      EXPECT_EQ(row[3], " ");
    } else {
      reasons.push_back(row[3]);
    }
  }
  EXPECT_EQ(yes, c.converted_rows);
  EXPECT_EQ(reasons, c.reasons);
  const auto info = posted(IOPT_OPT_CONVERT_GATED_CLOCK);
  EXPECT_EQ(info.size(), c.converted_rows ? 1u : 0u);
  if (!info.empty()) {
    EXPECT_EQ(info[0]->m_subs.size(), c.converted_rows);
  }
  CDB_SGATE_NODE* r1 = node_named(*nl, "r1");
  EXPECT_EQ(clock_driver(r1) == node_named(*nl, "clk"), c.changes);
}

// Tests below use rows 0 and 1 by index, so new rows belong at the end. In xor_in_tree r1 hangs on
// a plain AND, yet it stays, as the XOR on the same net blocks the whole tree. In and_then_or, g1
// blocks the clock by holding it at 0 and g2 by holding it at 1, a mix that is refused. A MUX with
// d0=GND works like clk AND en.
const GATED_CASE k_gated_cases[] = {
    {"and_two_registers", R"(input 1 "clk"
input 2 "en"
input 3 "d"
and 10 "g" : 1.0 2.0
dff 11 "r1" : d=3.0 clk=10.0
dff 12 "r2" : d=~12.0 clk=10.0
output 20 "q1" : 11.0
output 21 "q2" : 12.0
)",
     1, {}, true},
    {"cascaded_ands", R"(input 1 "clk"
input 2 "en1"
input 3 "en2"
input 4 "d"
and 10 "g1" : 1.0 2.0
and 11 "g2" : 10.0 ~3.0
dff 12 "r1" : d=4.0 clk=10.0
dff 13 "r2" : d=~13.0 clk=11.0
output 20 "q1" : 12.0
output 21 "q2" : 13.0
)",
     2, {}, true},
    {"and_then_or", R"(input 1 "clk"
input 2 "en1"
input 3 "en2"
input 4 "d"
and 10 "g1" : 1.0 2.0
or 11 "g2" : 10.0 3.0
dff 12 "r1" : d=4.0 clk=11.0
output 20 "q1" : 12.0
)",
     0, {"Found unsupported cascaded clock from g1 to g2"}, false},
    {"register_data_on_gated_clock", R"(input 1 "clk"
input 2 "en"
input 3 "d"
and 10 "g" : 1.0 2.0
dff 11 "r1" : d=3.0 clk=10.0
dff 12 "r2" : d=10.0 clk=1.0
output 20 "q1" : 11.0
output 21 "q2" : 12.0
)",
     0, {"Found unsupported gate r2 in the gated clock tree"}, false},
    {"gated_clock_to_pin", R"(input 1 "clk"
input 2 "en"
input 3 "d"
and 10 "g" : 1.0 2.0
dff 11 "r1" : d=3.0 clk=10.0
output 20 "q1" : 11.0
output 21 "gclk" : 10.0
)",
     0, {"Found unconvertable I/O pin gclk fed by the gated clock tree"}, false},
    {"xor_in_tree", R"(input 1 "clk"
input 2 "en"
input 3 "d"
input 4 "x"
and 10 "g" : 1.0 2.0
xor 11 "gx" : 10.0 4.0
dff 12 "r1" : d=3.0 clk=10.0
dff 13 "r2" : d=3.0 clk=11.0
output 20 "q1" : 12.0
output 21 "q2" : 13.0
)",
     0, {"Found unsupported gate gx in the gated clock tree", "Found unsupported gate gx in the gated clock tree"}, false},
    {"clock_twice_on_root", R"(input 1 "clk"
input 3 "d"
and 10 "g" : 1.0 1.0
dff 11 "r1" : d=3.0 clk=10.0
output 20 "q1" : 11.0
)",
     0, {"Found unsupported gate g in the gated clock tree"}, false},
    {"gated_clock_twice_on_cascade", R"(input 1 "clk"
input 2 "en"
input 3 "d"
and 10 "g" : 1.0 2.0
and 11 "g2" : 10.0 10.0
dff 12 "r1" : d=3.0 clk=11.0
output 20 "q1" : 12.0
)",
     0, {"Found unsupported gate g2 in the gated clock tree"}, false},
    {"mux_with_constant", R"(input 1 "clk"
input 2 "en"
input 3 "d"
mux 10 "g" : d0=GND d1=1.0 sel=2.0
dff 11 "r1" : d=3.0 clk=10.0
output 20 "q1" : 11.0
)",
     1, {}, true},
    {"mux_with_signal_is_no_gate", R"(input 1 "clk"
input 2 "en"
input 3 "d"
input 4 "other"
mux 10 "g" : d0=4.0 d1=1.0 sel=2.0
dff 11 "r1" : d=3.0 clk=10.0
output 20 "q1" : 11.0
)",
     0, {}, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, GatedClockCases, ::testing::ValuesIn(k_gated_cases),
                         [](const ::testing::TestParamInfo<GATED_CASE>& i) { return i.param.name; });

TEST_F(ClockTest, GatedAndMovesRegistersToBaseClockWithAutoEna) {
  ask_conversion();
  auto nl = parse(k_gated_cases[0].netlist);
  GW_DEBUG_CAPTURE debug(2);
  run_checked(nl.get(), true);
  CDB_SGATE_NODE* clk = node_named(*nl, "clk");
  for (const char* r : {"r1", "r2"}) {
    CDB_SGATE_NODE* reg = node_named(*nl, r);
    EXPECT_EQ(clock_driver(reg), clk) << r;
    EXPECT_FALSE(sutil_get_dff_clock(reg)->is_inverted()) << r;
    // The enable is en, through the "auto_ena" gate unless the sweep folded the one-input AND.
    CDB_SGATE_NODE* ena = sutil_get_dff_enable(reg)->get_source()->get_my_node();
    if (ena->get_sgate_type() == CDB_SGATE_COMB_ENUM) {
      ASSERT_NE(ena->get_instance_name(), nullptr);
      EXPECT_NE(ena->get_instance_name()->get_string().find("~auto_ena"), std::string::npos);
      ASSERT_EQ(ena->get_input_count(), 1u);
      ena = ena->get_input_term(0)->get_source()->get_my_node();
    }
    EXPECT_EQ(ena, node_named(*nl, "en")) << r;
  }
  EXPECT_EQ(node_named(*nl, "g"), nullptr);  // swept
  EXPECT_TRUE(debug.has("Gated Clock: Gated clock conversion done. Converted 1 gated clocks, untouched 0"));
  EXPECT_TRUE(debug.has("Got base clock info from STA, with 1 base clocks"));
}

TEST_F(ClockTest, CascadedGateCollectsBothEnables) {
  ask_conversion();
  auto nl = parse(k_gated_cases[1].netlist);
  run_checked(nl.get(), true);
  CDB_SGATE_NODE* r2 = node_named(*nl, "r2");
  // The enable of r2 gathers the gating inputs on the way from its clock pin back to the base
  // clock: g2's ~en2 first, then g1's en1. The inversion has to travel along, so r2 loads only
  // while en2 is low and en1 is high.
  CDB_SGATE_NODE* ena = sutil_get_dff_enable(r2)->get_source()->get_my_node();
  std::vector<std::string> inputs;
  for (CDB_SGATE_ITERM* t : ena->iterms())
    inputs.push_back(std::string(t->is_inverted() ? "~" : "") + t->get_source()->get_my_node()->get_name());
  EXPECT_EQ(inputs, (std::vector<std::string>{"~en2", "en1"}));
}

TEST_F(ClockTest, ExistingEnableIsCombinedAndInvertedClockStaysInverted) {
  ask_conversion();
  // The gate passes ~clk while en is high. r1 on its rising edge therefore fires on clk's falling
  // edge and ends with an inverted clock. r2 inverts the gate's output again, so the two
  // inversions cancel and it fires on clk's rising edge.
  auto nl = parse(R"(input 1 "clk"
input 2 "en"
input 3 "d"
input 4 "ce"
and 10 "g" : ~1.0 2.0
dff 11 "r1" : d=3.0 clk=10.0 ena=4.0
dff 12 "r2" : d=~12.0 clk=~10.0 ena=VCC
output 20 "q1" : 11.0
output 21 "q2" : 12.0
)");
  GW_DEBUG_CAPTURE debug(2);
  // The pass is called directly, because run_checked() changes data while the clock is low, which
  // is when this gate is open. The clone is kept for the check at the end.
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  opt_clock_network_synthesis(nullptr, nl.get(), &m_facade, true);
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  CDB_SGATE_NODE* r1 = node_named(*nl, "r1");
  CDB_SGATE_NODE* r2 = node_named(*nl, "r2");
  EXPECT_EQ(clock_driver(r1), node_named(*nl, "clk"));
  EXPECT_TRUE(sutil_get_dff_clock(r1)->is_inverted());
  EXPECT_FALSE(sutil_get_dff_clock(r2)->is_inverted());
  CDB_SGATE_NODE* combine = sutil_get_dff_enable(r1)->get_source()->get_my_node();
  ASSERT_NE(combine->get_instance_name(), nullptr);
  EXPECT_NE(combine->get_instance_name()->get_string().find("~combine_ena"), std::string::npos);
  EXPECT_EQ(combine->get_input_term(0)->get_source()->get_my_node(), node_named(*nl, "ce"));
  // The register whose enable was tied to VCC takes the gated-clock enable as it is.
  EXPECT_EQ(sutil_get_dff_enable(r2)->get_source(), combine->get_input_term(1)->get_source());
  // Only r1 counts: r2's VCC is a constant that enables at all times, so nothing has to be
  // combined there.
  EXPECT_TRUE(debug.has("\tconvert 1 gated clock with in use clock enable."));
  // The gating input changes while the clock is high (the gate's off value for an inverted clock).
  expect_same_with_inputs_changing_at(*before, *nl, true);
}

TEST_F(ClockTest, OrGateWithEnableHighWhileClockHigh) {
  ask_conversion();
  // The OR gate holds its output at 1 while en is high and passes clk while en is low, so changes
  // of en are hidden only while clk is high.
  auto nl = parse(R"(input 1 "clk"
input 2 "en"
input 3 "d"
or 10 "g" : 1.0 2.0
dff 11 "r1" : d=3.0 clk=10.0
output 20 "q1" : 11.0
)");
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  opt_clock_network_synthesis(nullptr, nl.get(), &m_facade, true);
  CDB_SGATE_NODE* r1 = node_named(*nl, "r1");
  ASSERT_EQ(clock_driver(r1), node_named(*nl, "clk"));
  EXPECT_NE(sutil_get_dff_enable(r1)->get_source(), nullptr);  // the clock passes while en is low
  expect_same_with_inputs_changing_at(*before, *nl, true);
  // With the enable changing while the clock is low the OR gate lets glitches through, which no
  // enable reproduces: the check tells the two protocols apart.
  SIM_EQUIV_OPTIONS o = with_registers();
  // A non-empty m_signal means that a difference was found, here the expected one: with clk low,
  // en rising lifts g from 0 to 1 and clocks r1 in the old netlist, while the converted register
  // sees no edge.
  EXPECT_FALSE(sim_check_equivalence(*before, *nl, o).m_signal.empty());
}

// Each block takes away one of the three conditions: first the assignment, then STA mode, then the
// first call. The order matters, because the assignment stays once it is made. All three run on
// one netlist, which must still have its gated clock at the end.
TEST_F(ClockTest, NoConversionWithoutAssignmentOrOutsideStaMode) {
  auto nl = parse(k_gated_cases[0].netlist);
  {
    tdc_get_accessories()->set_sta_mode(true);
    GW_DEBUG_CAPTURE debug(2);
    run_checked(nl.get(), true);
    EXPECT_TRUE(debug.has("Didn't find SYNTH_GATED_CLOCK_CONVERSION assginment, skip gated clock conversion."));
  }
  {
    ask_conversion();
    tdc_get_accessories()->set_sta_mode(false);
    GW_DEBUG_CAPTURE debug(2);
    run_checked(nl.get(), true);
    EXPECT_TRUE(debug.has("Not in STA mode, skip gated clock conversion."));
  }
  {
    // Not the first call of the script: no conversion either.
    tdc_get_accessories()->set_sta_mode(true);
    run_checked(nl.get(), false);
  }
  EXPECT_NE(clock_driver(node_named(*nl, "r1")), node_named(*nl, "clk"));
  EXPECT_EQ(table(), nullptr);
  EXPECT_TRUE(posted(IOPT_OPT_CONVERT_GATED_CLOCK).empty());
}

TEST_F(ClockTest, FailedTimingAnalysisConvertsNothing) {
  ask_conversion();
  // Makes the timing analysis fail to build. The flag is static, so it is cleared right after the
  // pass, before the checks. Without the base clocks the pass has to keep the gated clock and
  // leave r1 where it is.
  SUTIL_SSC::s_fail_construction = true;
  auto nl = parse(k_gated_cases[0].netlist);
  GW_DEBUG_CAPTURE debug(2);
  run_checked(nl.get(), true);
  SUTIL_SSC::s_fail_construction = false;
  EXPECT_TRUE(debug.has("Error: fail to build TDB netlist or read SDC constraint in gated clock conversion."));
  EXPECT_NE(clock_driver(node_named(*nl, "r1")), node_named(*nl, "clk"));
}

// A clock buffer behind the base clock is a base clock of its own.
TEST_F(ClockTest, ClockBufferOutputIsBaseClock) {
  ask_conversion();
  // The assignment names clk, but the base clock behind g is the output of cb; this setting lifts
  // the need for a matching assignment.
  cfg_set_value("opt_gated_clock_skip_assignment_check", "on");
  auto nl = parse(R"(input 1 "clk"
input 2 "en"
input 3 "d"
wys 4 "cb" cell=903 outs=1 : 1.0@69
  out 0 type=22
and 10 "g" : 4.0 2.0
dff 11 "r1" : d=3.0 clk=10.0
output 20 "q1" : 11.0
)");
  GW_DEBUG_CAPTURE debug(2);
  run_checked(nl.get(), true);
  EXPECT_TRUE(debug.has("Got base clock info from STA, with 2 base clocks"));
  // The register moves back only as far as the clock buffer, not to the pin behind it.
  EXPECT_EQ(clock_driver(node_named(*nl, "r1")), node_named(*nl, "cb"));
}

// ---------------------------------------------------------------------------------------------
// RAM blocks on a gated clock
// ---------------------------------------------------------------------------------------------

// A RAM block with the clock and enable inputs the conversion reads (clock ports 0 and 1, their
// enables, the further enables 41 and 42), fed by a gated clock on clock port 1.
struct RAM_FIXTURE {
  // The nodes are handed over with add_node() and not deleted here; use the raw pointers below
  // only as long as this netlist lives.
  std::unique_ptr<CDB_SGATE_NETLIST> nl = std::make_unique<CDB_SGATE_NETLIST>("ram");
  CDB_SGATE_OTERM* clk = nullptr;
  CDB_SGATE_OTERM* en = nullptr;
  CDB_SGATE_NODE* gate = nullptr;
  CDB_SGATE_WYSIWYG_RAM_BLOCK* ram = nullptr;
  CDB_SGATE_ITERM* port(unsigned t) const { return ram->get_iterm_by_type(t); }

  explicit RAM_FIXTURE(bool old_family) {
    auto* c = new CDB_SGATE_IO("clk", CDB_IO_INPUT);
    auto* e = new CDB_SGATE_IO("en", CDB_IO_INPUT);
    nl->add_node(c);
    nl->add_node(e);
    clk = c->get_output_term(0);
    en = e->get_output_term(0);
    auto* g = new CDB_SGATE_COMB("g", CDB_COMB_AND);
    nl->add_node(g);
    g->add_unordered_fanin_from_oterm(0, false, clk);
    g->add_unordered_fanin_from_oterm(0, false, en);
    gate = g;
    ram = new CDB_SGATE_WYSIWYG_RAM_BLOCK("ram", 1, 2, 1, 0);
    // The input ports are created before the block joins the netlist. The old family goes without
    // ENA3, the lack that leads to code 6 in RamGatedCases.
    for (unsigned t : {DB_IPORT_CLK0, DB_IPORT_CLK1, DB_IPORT_ENA0, DB_IPORT_ENA1, DB_IPORT_ENA2, DB_IPORT_ENA3})
      if (!(old_family && t == DB_IPORT_ENA3)) ram->create_input_term(t);
    ram->create_output_term(0);
    nl->add_node(ram);
    // Only clock port 1 is driven; port 0 exists but stays unconnected, so the conversion has to
    // pick the right port.
    g->get_output_term(0)->insert_fanout(port(DB_IPORT_CLK1));
  }
};

TEST_F(ClockTest, RamRewiredOnClockPortOneWithFlags) {
  RAM_FIXTURE f(false);
  f.ram->set_ram_mode(11, 0);
  f.ram->set_ram_mode(24, 0);
  f.ram->set_ram_mode(9, 1);
  f.ram->set_ram_mode(26, 1);
  // An enable tied to VCC counts as free, so the gating enable may replace it. The in_use_enable
  // case below drives the same port by a signal and is refused.
  f.port(DB_IPORT_ENA1)->set_vcc();
  std::vector<CDB_SGATE_NODE*> gates;
  CDB_SGATE_NODE* bad = nullptr;
  CDB_SGATE_NODE* bad2 = nullptr;
  // Returns 0 on success, the same code that the report turns into Yes; the other codes stand for
  // the reasons of a refusal.
  EXPECT_EQ(opt_convert_a_gated_clock_tree(f.nl.get(), f.gate, f.clk, &gates, &bad, &bad2), 0u);
  EXPECT_EQ(f.port(DB_IPORT_CLK1)->get_source(), f.clk);
  CDB_SGATE_OTERM* ena = f.port(DB_IPORT_ENA1)->get_source();
  ASSERT_NE(ena, nullptr);
  EXPECT_EQ(ena->get_my_node()->get_input_term(0)->get_source(), f.en);
  // Flags 66 and 70 have to be set in mode 0 and 74 in mode 1, while 65, 69 and 73 stay clear. Of
  // these, 66 and 65 are the write guards for clock ports 1 and 0, so a mix-up of the two ports
  // would show here.
  EXPECT_TRUE(f.ram->ram_mode_is(66, 0) && f.ram->ram_mode_is(70, 0));
  EXPECT_FALSE(f.ram->ram_mode_is(65, 0) || f.ram->ram_mode_is(69, 0));
  EXPECT_TRUE(f.ram->ram_mode_is(74, 1));
  EXPECT_FALSE(f.ram->ram_mode_is(73, 1));
}

struct RAM_CASE {
  const char* name;
  bool old_family, enable_in_use, ram_option;
  unsigned code;
};

class RamGatedCases : public ClockTest, public ::testing::WithParamInterface<RAM_CASE> {};

TEST_P(RamGatedCases, RamProblemsLeaveTheTree) {
  const RAM_CASE& c = GetParam();
  if (!c.ram_option) cfg_set_value("opt_gated_clock_conversion_on_ram", "off");
  RAM_FIXTURE f(c.old_family);
  f.ram->set_ram_mode(11, 0);
  f.ram->set_ram_mode(24, 0);
  f.ram->set_ram_mode(66, 0);
  if (c.enable_in_use) f.en->insert_fanout(f.port(DB_IPORT_ENA1));
  std::vector<CDB_SGATE_NODE*> gates;
  CDB_SGATE_NODE* bad = nullptr;
  CDB_SGATE_NODE* bad2 = nullptr;
  EXPECT_EQ(opt_convert_a_gated_clock_tree(f.nl.get(), f.gate, f.clk, &gates, &bad, &bad2), c.code);
  // A refusal leaves the wiring as it was: the block is named as the obstacle, its clock still
  // comes from the gate, and the gate is still listed as part of the tree.
  EXPECT_EQ(bad, f.ram);
  EXPECT_EQ(f.port(DB_IPORT_CLK1)->get_source(), f.gate->get_output_term(0));
  EXPECT_EQ(gates, std::vector<CDB_SGATE_NODE*>{f.gate});
}

INSTANTIATE_TEST_SUITE_P(Cases, RamGatedCases,
                         ::testing::Values(RAM_CASE{"in_use_enable", false, true, true, 5},
                                           RAM_CASE{"old_family", true, false, true, 6},
                                           RAM_CASE{"ram_option_off", false, false, false, 7}),
                         [](const ::testing::TestParamInfo<RAM_CASE>& i) { return i.param.name; });

// A device RAM (clock-port form) written and read on a gated clock: the conversion moves its clock
// port to the base clock and guards its write and read registers by the gating enable. The
// simulator reads the block through the same flags, so the function is checked over many cycles;
// a guard flag dropped afterwards shows as a difference.
struct RAM_SIM_CASE {
  const char* name;
  const char* gate;  // the gate from clk (1.0) and en (2.0)
  bool on_clock1;
};

class RamGatedSimulated : public ClockTest, public ::testing::WithParamInterface<RAM_SIM_CASE> {};

TEST_P(RamGatedSimulated, KeepsTheFunction) {
  const RAM_SIM_CASE& c = GetParam();
  ask_conversion();
  const std::string clk0 = c.on_clock1 ? "-" : "10.0", clk1 = c.on_clock1 ? "10.0" : "-";
  const std::string flags = c.on_clock1 ? "9,11,24,26" : "9,11";
  const std::string text = std::string(R"(input 1 "clk"
input 2 "en"
input 3 "a"
input 4 "d"
input 5 "we"
input 6 "d1"
)") + c.gate + "\nwys 20 \"mem\" cell=900 sgate=45 outs=2 : -@1000 3.0@1001 4.0@1002 6.0@1002 5.0@1003 5.0@1003 "
               "-@1004 -@1005 -@1006 -@1007 3.0@1008 " + clk0 + "@33 " + clk1 + "@34 -@39 -@40 -@41 -@42\n"
               "  ram_block width=2 size=2 abits=1 init=0110 mode0=" + flags + "\n"
               "  ram_write clk=rise\n  ram_read clk=rise init=00\n"
               "output 30 \"q0\" : 20.0\noutput 31 \"q1\" : 20.1\n";
  auto nl = parse(text);
  ASSERT_EQ(cdb_check_netlist(nl.get()), "");
  run_checked(nl.get(), true);
  auto* ram = cdb_cast_to_ram_block(node_named(*nl, "mem"));
  ASSERT_NE(ram, nullptr);
  const CDB_SGATE_ITERM* clock = ram->get_iterm_by_type(c.on_clock1 ? DB_IPORT_CLK1 : DB_IPORT_CLK0);
  EXPECT_EQ(clock->get_source(), node_named(*nl, "clk")->get_output_term(0));
  const CDB_SGATE_ITERM* enable = ram->get_iterm_by_type(c.on_clock1 ? DB_IPORT_ENA1 : DB_IPORT_ENA0);
  EXPECT_TRUE(cdb_is_connected(enable));
  // Without the write guard the RAM would write at every edge of the base clock.
  ram->set_ram_mode(c.on_clock1 ? 66 : 65, 0, false);
  // nl has been rewritten and its flag cleared, so the reference comes from a fresh parse of the
  // text.
  auto before = parse(text);
  EXPECT_FALSE(sim_check_equivalence(*before, *nl, with_registers()).m_signal.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RamGatedSimulated,
                         ::testing::Values(RAM_SIM_CASE{"and_clock0", "and 10 \"g\" : 1.0 2.0", false},
                                           RAM_SIM_CASE{"and_clock1", "and 10 \"g\" : 1.0 2.0", true},
                                           RAM_SIM_CASE{"mux_clock0", "mux 10 \"g\" : d0=GND d1=1.0 sel=2.0", false}),
                         [](const ::testing::TestParamInfo<RAM_SIM_CASE>& i) { return i.param.name; });

// ---------------------------------------------------------------------------------------------
// Report, messages and internal errors
// ---------------------------------------------------------------------------------------------

TEST_F(ClockTest, ReportRowsAreSortedAndEmptyTableIsDropped) {
  auto* a = new CDB_SGATE_IO("b_clk", CDB_IO_INPUT);
  auto* g1 = new CDB_SGATE_COMB("z_gate", CDB_COMB_AND);
  auto* g2 = new CDB_SGATE_COMB("a_gate", CDB_COMB_AND);
  CDB_SGATE_NETLIST nl("report");
  nl.add_node(a);
  nl.add_node(g1);
  nl.add_node(g2);
  // A record holds the base clock, the gated clock, a result code and the nodes that the reason
  // may name. Code 0 means converted; code 8 is an I/O pin fed by the tree, here with b_clk as the
  // pin to name.
  OPT_GATED_CLOCK_MSG r1{a->get_output_term(0), g1->get_output_term(0), 0, {}};
  OPT_GATED_CLOCK_MSG r2{a->get_output_term(0), g2->get_output_term(0), 8, {a}};
  // z_gate goes in first and must come out second, which shows that the table is sorted and not
  // left in record order.
  std::vector<OPT_GATED_CLOCK_MSG*> records{&r1, &r2};
  opt_post_conversion_msg_and_report(&records, &m_facade);
  const RDB_TABLE_OBJECT* t = table();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->get_rows().size(), 2u);
  EXPECT_EQ(t->get_rows()[0], (std::vector<std::string>{"a_gate", "b_clk", "No",
                                                        "Found unconvertable I/O pin b_clk fed by the gated clock tree"}));
  EXPECT_EQ(t->get_rows()[1], (std::vector<std::string>{"z_gate", "b_clk", "Yes", " "}));
  auto info = posted(IOPT_OPT_CONVERT_GATED_CLOCK);
  ASSERT_EQ(info.size(), 1u);
  ASSERT_EQ(info[0]->m_subs.size(), 1u);
  EXPECT_EQ(info[0]->m_subs[0].m_text, "Convert gated clock z_gate");

  RDB_REPORT other;
  // A second report keeps the table from above out of the way: with no records, the folder must
  // exist but hold no table.
  rdb_set_current_report(&other);
  std::vector<OPT_GATED_CLOCK_MSG*> none;
  opt_post_conversion_msg_and_report(&none, &m_facade);
  RDB_FOLDER* f = rdb_get_folder_by_name(other.get_current_folder(),
                                         other.get_current_folder()->get_name() + " " + RDB_SYNTHESIS_OPTIMIZATION_RESULTS, false);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->find_table(OPT_GATED_CLOCK_TABLE), nullptr);

  // Code 9 is not a supported result, so it must raise an internal error rather than yield a row
  // without a reason.
  OPT_GATED_CLOCK_MSG bad{a->get_output_term(0), g1->get_output_term(0), 9, {}};
  std::vector<OPT_GATED_CLOCK_MSG*> odd{&bad};
  EXPECT_EQ(internal_error_of([&] { opt_post_conversion_msg_and_report(&odd, &m_facade); }),
            "Unsupported conversion result found in opt_post_conversion_msg_and_report");
  EXPECT_EQ(internal_error_of([] { opt_create_gated_clock_enable(nullptr); }), "ena_info && !ena_info->empty()");
}

TEST_F(ClockTest, MissingDefaultSectionIsInternalError) {
  // Removing the whole section differs from leaving the option out: an absent option counts as on,
  // while an absent section is an internal error.
  m_facade.get_action_point()->remove_section(HDB_DEFAULT_SECTION);
  auto nl = parse(k_one_mux);
  EXPECT_EQ(internal_error_of([&] { opt_clock_network_synthesis(nullptr, nl.get(), &m_facade, false); }),
            "default_section");
}

// ---------------------------------------------------------------------------------------------
// Fuzz: random clock networks through the first call
// ---------------------------------------------------------------------------------------------

// A random netlist of clock pins, gating enables, AND gates, 2:1 MUX gates with a constant, clock
// muxes, LUTs, dividers and registers. Gating inputs change only while the clock is low (the
// simulator's protocol), so the gates whose clock off value is 0 are the ones drawn (AND and MUX
// gates with a plain clock input, OR gates with an inverted one).
std::string random_clock_netlist(std::mt19937& rng) {
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  std::string t;
  unsigned id = 1;
  // clocks holds the nets that may drive a clock: the pins at first, then gate and divider outputs
  // too. Enables and data sit in lists of their own, so the registers r0 onwards never read a
  // clock net as data, which would block a conversion.
  std::vector<std::string> clocks, enables, datas;
  const unsigned nclk = 1 + pick(2);
  for (unsigned i = 0; i < nclk; ++i, ++id) {
    t += "input " + std::to_string(id) + " \"clk" + std::to_string(i) + "\"\n";
    clocks.push_back(std::to_string(id) + ".0");
  }
  for (unsigned i = 0; i < 3; ++i, ++id) {
    t += "input " + std::to_string(id) + " \"e" + std::to_string(i) + "\"\n";
    enables.push_back(std::to_string(id) + ".0");
  }
  for (unsigned i = 0; i < 2; ++i, ++id) {
    t += "input " + std::to_string(id) + " \"d" + std::to_string(i) + "\"\n";
    datas.push_back(std::to_string(id) + ".0");
  }
  // The net is drawn when the lambda is called, so a gate can build on the gates before it. Ids
  // only grow, so no combinational loop can form.
  auto clock = [&] { return clocks[pick(static_cast<unsigned>(clocks.size()))]; };
  auto enable = [&] { return (pick(3) == 0 ? "~" : "") + enables[pick(3)]; };
  const unsigned ngates = 1 + pick(6);
  for (unsigned g = 0; g < ngates; ++g, ++id) {
    const std::string name = " \"n" + std::to_string(id) + "\"";
    switch (pick(6)) {
      case 0:
      case 1:
        t += "and " + std::to_string(id) + name + " : " + clock() + " " + enable() + (pick(2) ? " " + enable() : "") + "\n";
        break;
      case 2:
        // With its clock net low, the inverted input holds the output at 1, so an enable that
        // changes then does no harm, just as the AND holds 0.
        t += "or " + std::to_string(id) + name + " : ~" + clock() + " " + enable() + "\n";
        break;
      case 3:
        t += "mux " + std::to_string(id) + name + " : d0=GND d1=" + clock() + " sel=" + enables[pick(3)] + "\n";
        break;
      case 4:
        t += "mux " + std::to_string(id) + name + " : d0=" + clock() + " d1=" + clock() + " sel=" + enables[pick(3)] + "\n";
        break;
      default:  // a divider on some clock
        t += "dff " + std::to_string(id) + name + " : d=~" + std::to_string(id) + ".0 clk=" + clock() + "\n";
        break;
    }
    // Gates of gates make trees and cascades.
    if (pick(3) == 0) clocks.push_back(std::to_string(id) + ".0");
    else clocks[pick(static_cast<unsigned>(clocks.size()))] = std::to_string(id) + ".0";
    // The list never shrinks: a third of the time the new net is appended, otherwise it replaces a
    // random entry, and here it may be added once more, which makes it likelier to be drawn. A pin
    // that was replaced reaches later registers only through earlier gates, if at all.
    if (pick(2)) clocks.push_back(std::to_string(id) + ".0");
  }
  const unsigned nregs = 1 + pick(4);
  std::vector<unsigned> regs;
  for (unsigned r = 0; r < nregs; ++r, ++id) {
    std::string ena = pick(3) == 0 ? " ena=" + enables[pick(3)] : "";
    // About half of the registers toggle on their own output. An extra or lost clock edge then
    // flips the state from there on, where a register on data could hide it by loading the same
    // value.
    std::string d = pick(2) ? datas[pick(2)] : "~" + std::to_string(id) + ".0";
    t += "dff " + std::to_string(id) + " \"r" + std::to_string(r) + "\" : d=" + d + " clk=" + clock() + ena + "\n";
    regs.push_back(id);
  }
  // Every register gets an output of its own, so none is dead and a wrong state is visible.
  for (size_t r = 0; r < regs.size(); ++r, ++id)
    t += "output " + std::to_string(id) + " \"q" + std::to_string(r) + "\" : " + std::to_string(regs[r]) + ".0\n";
  return t;
}

TEST_F(ClockTest, FuzzRandomClockNetworksKeepTheirFunction) {
  // Takes the place of the assignment, so ask_conversion() is not needed; STA mode and both clock
  // pins are set by hand.
  cfg_set_value("opt_gated_clock_skip_assignment_check", "on");
  cfg_set_value("tdc_clock_pins", "clk0,clk1");
  tdc_get_accessories()->set_sta_mode(true);
  std::mt19937 rng(20261228);
  SIM_EQUIV_OPTIONS o = with_registers();
  o.m_min_vectors = 1024;
  unsigned converted = 0, locked = 0;
  for (int i = 0; i < 500; ++i) {
    const std::string text = random_clock_netlist(rng);
    auto nl = parse(text);
    ASSERT_TRUE(nl) << text;
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
    // Messages of earlier trials would otherwise be counted as conversions of this one.
    msg_reset();
    // Called directly rather than through run_checked(), so that a failure stops the loop and
    // prints the netlist's text.
    opt_clock_network_synthesis(nullptr, nl.get(), &m_facade, true);
    ASSERT_EQ(cdb_check_netlist(nl.get()), "") << text;
    ASSERT_TRUE(expect_same_function(*before, *nl, o)) << text;
    converted += !posted(IOPT_OPT_CONVERT_GATED_CLOCK).empty();
    locked += !locked_luts(*nl).empty();
  }
  // The generator reaches both rewrites.
  EXPECT_GT(converted, 0u);
  // If either count stayed at zero, the 500 comparisons would say nothing about that rewrite.
  EXPECT_GT(locked, 0u);
}

}  // namespace
