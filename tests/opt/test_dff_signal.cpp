// Clock-enable inference on registers: the structural enable patterns (feedback MUX, toggle XOR,
// set-only OR), the asynchronous-control rewrites (loads out of clear/preset pairs, clears and
// presets out of loads, a load of 0 as a clear), the clock taken out of enable logic, the
// classification of registers and the step's arguments. Every rewrite is compared with the
// netlist before it by the simulator over many clock cycles.
#include <gtest/gtest.h>

#include <cstdint>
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
#include "gw_script_fuzz.h"
#include "opt_dff_signal.h"
#include "opt_msgs.h"
#include "opt_rtl_script.h"

namespace {

// Wraps the body in the netlist header and footer. The footer is appended straight after the body,
// so the last line of the body must end in a newline. The caller owns the netlist returned.
std::unique_ptr<CDB_SGATE_NETLIST> read(const std::string& body) {
  return cdb_read_netlist_string("gwn 1\nnetlist \"top\"\n" + body + "end\n", "case.gwn");
}

// The case tables fill this by position, so the order of the fields is part of their meaning: {0,
// true} is family 0 with ce_only, and {0, false, false, true} is family 0 with no_bdd. A field put
// anywhere but at the end would silently change those rows.
struct RUN {
  unsigned family = 0;
  bool ce_only = false, unmap = false, no_bdd = false;
};

// Runs the driver on the netlist as the step does; returns the context's counts.
struct COUNTS {
  // infer() returns these by position in braces. Reordering them here without reordering that
  // return statement would still compile, since the four have one type.
  uint32_t enables = 0, aloads = 0, clears = 0, presets = 0;
};
// The facade passed in wins over a local one built from run.family. The family given to the driver
// still comes from run, so a caller with its own facade must keep the two in step. The hierarchy
// is a local that is never given the netlist, so the caller keeps ownership of it.
COUNTS infer(CDB_SGATE_NETLIST* nl, const RUN& run = RUN(), CMP_FACADE_STANDIN* facade = nullptr) {
  CMP_FACADE_STANDIN own(run.family);
  CMP_FACADE_STANDIN* f = facade ? facade : &own;
  WCU_FACADE_UTIL::get_instance()->set_facade(f);
  CDB_SGATE_HIERARCHY hierarchy("top");
  OPT_DFF_SIGNAL_CTX ctx(f);
  ctx.infer_dff_signals(nullptr, nl, &hierarchy, run.family, run.ce_only, run.unmap, run.no_bdd);
  // The singleton holds a bare pointer to what may be the local facade above, so it is cleared
  // before that facade goes out of scope.
  WCU_FACADE_UTIL::get_instance()->set_facade(nullptr);
  return {ctx.m_enable_count, ctx.m_aload_count, ctx.m_aload_clear_count, ctx.m_aload_preset_count};
}

// Matches the quoted node name, not the inst= path, and returns the first hit in list order. The
// result is null when no node has the name, and several tests below dereference it directly, so
// their fixtures must contain the name they ask for.
CDB_SGATE_NODE* node_named(const CDB_SGATE_NETLIST& nl, const std::string& name) {
  for (auto it = nl.begin_node_list(); it != nl.end_node_list(); ++it)
    if ((*it)->get_name() == name) return *it;
  return nullptr;
}

// MUX, XOR and OR gates that something reads (the enables the rewrites make are ANDs).
unsigned data_gates(const CDB_SGATE_NETLIST& nl) {
  // MUXes are counted by node type and the other gates through cast_to_comb(). A gate that has
  // lost its readers is skipped even while it is still in the node list, so a bypassed MUX counts
  // as gone without a sweep. A carry buffer is not expected to count: MuxSelectFromCarry holds one
  // beside its MUX and expects 1.
  unsigned n = 0;
  for (auto it = nl.begin_node_list(); it != nl.end_node_list(); ++it) {
    CDB_SGATE_NODE* g = *it;
    if (!g->has_fanout()) continue;
    if (g->get_sgate_type() == CDB_SGATE_MUX_ENUM) ++n;
    if (CDB_SGATE_COMB* c = g->cast_to_comb(); c && c->get_comb_type() != CDB_COMB_AND) ++n;
  }
  return n;
}

// A missing terminal and a terminal without a source both count as not driven, so callers can pass
// the result of get_input_term() without testing it first.
bool driven(const CDB_SGATE_ITERM* t) { return t && t->get_source() != nullptr; }

SIM_EQUIV_OPTIONS with_registers() {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  // A wrong enable may show only after the register has had to hold a value and then load a new
  // one, so the comparison runs over many clocks instead of one.
  o.m_cycles = 40;
  return o;
}

// Pins of the fixtures: 1 clk, 2 x, 3 s (select, toggle, set), 4 e (an enable), 5 y.
const char* const k_pins = R"(input 1 "clk"
input 2 "x"
input 3 "s"
input 4 "e"
input 5 "y"
)";

// ---------------------------------------------------------------------------------------------
// Patterns on the data input
// ---------------------------------------------------------------------------------------------

struct PATTERN_CASE {
  // Becomes part of the test's name through the generator below, so it must be unique in the table
  // and consist of letters and digits only. The same holds for the other case tables.
  const char* name;
  const char* body;      // register 20 "r" with its output on pin "q"; gates from 10
  RUN run;
  // Counts rewrites, not registers: MuxThenOrInTwoPasses makes 2 on a single register.
  unsigned enables;      // enables made
  // Says nothing about who made the enable. CeOnlyLeavesAnEnabledRegister expects 0 enables made
  // and still true here, because its register came with one.
  bool enable_driven;    // the register's enable is driven afterwards
  int data_gates_left;   // MUX, XOR and OR gates left with fanout (-1: not checked)
};

// MuxHoldsOnData0 reads q while s is 0, so s becomes the enable and x the data. In MuxReadInverted
// the two inversions cancel and q is still held; in MuxFeedbackInverted a single one remains, so s
// = 0 toggles the register and there is no hold. XorFeedbackInverted holds at s = 1, since NOT q
// XOR 1 is q. XorReadInverted has that same function, yet is expected to stay as it is.
// MuxThenOrInTwoPasses first takes s from the MUX, which leaves data q OR x, and then takes x from
// the OR; with ce_only the OR remains.
const PATTERN_CASE k_pattern_cases[] = {
    {"MuxHoldsOnData0", "mux 10 : d0=20.0 d1=2.0 sel=3.0\ndff 20 \"r\" : d=10.0 clk=1.0\n", {}, 1, true, 0},
    {"MuxHoldsOnData1", "mux 10 : d0=2.0 d1=20.0 sel=3.0\ndff 20 \"r\" : d=10.0 clk=1.0\n", {}, 1, true, 0},
    {"MuxReadInverted", "mux 10 : d0=~20.0 d1=2.0 sel=3.0\ndff 20 \"r\" : d=~10.0 clk=1.0\n", {}, 1, true, 0},
    {"MuxWithUserStyleEnable", "mux 10 : d0=20.0 d1=2.0 sel=3.0\ndff 20 \"r\" : d=10.0 clk=1.0 ena=4.0\n", {}, 1,
     true, 0},
    {"MuxSelectFromCarry", "buf 9 type=carry : 3.0\nmux 10 : d0=20.0 d1=2.0 sel=9.0\ndff 20 \"r\" : d=10.0 clk=1.0\n",
     {}, 0, false, 1},
    {"MuxFeedbackInverted", "mux 10 : d0=~20.0 d1=2.0 sel=3.0\ndff 20 \"r\" : d=10.0 clk=1.0\n", {}, 0, false, 1},
    {"MuxWithoutFeedback", "mux 10 : d0=5.0 d1=2.0 sel=3.0\ndff 20 \"r\" : d=10.0 clk=1.0\n", {}, 0, false, 1},
    {"MuxReadElsewhere", "mux 10 : d0=20.0 d1=2.0 sel=3.0\ndff 20 \"r\" : d=10.0 clk=1.0\noutput 31 \"m\" : 10.0\n",
     {}, 0, false, 1},
    {"MuxOnInvertedRegisterOutput", "mux 10 : d0=20.0 d1=2.0 sel=3.0\ndff 20 \"r\" : d=10.0 clk=1.0\n  out 0 ~\n", {},
     0, false, 1},
    {"XorToggles", "xor 10 : 20.0 3.0\ndff 20 \"r\" : d=10.0 clk=1.0\n", {}, 1, true, 0},
    {"XorFeedbackSecond", "xor 10 : 3.0 20.0\ndff 20 \"r\" : d=10.0 clk=1.0\n", {}, 1, true, 0},
    {"XorFeedbackInverted", "xor 10 : ~20.0 3.0\ndff 20 \"r\" : d=10.0 clk=1.0\n", {}, 1, true, 0},
    {"XorReadInverted", "xor 10 : 20.0 3.0\ndff 20 \"r\" : d=~10.0 clk=1.0\n", {}, 0, false, 1},
    {"XorToggleFromCarry", "buf 9 type=carry : 3.0\nxor 10 : 20.0 9.0\ndff 20 \"r\" : d=10.0 clk=1.0\n", {}, 0, false,
     1},
    {"OrSets", "or 10 : 20.0 3.0\ndff 20 \"r\" : d=10.0 clk=1.0\n", {}, 1, true, 0},
    {"OrFeedbackInverted", "or 10 : ~20.0 3.0\ndff 20 \"r\" : d=10.0 clk=1.0\n", {}, 0, false, 1},
    {"OrOfThreeInputs", "or 10 : 20.0 3.0 2.0\ndff 20 \"r\" : d=10.0 clk=1.0\n", {}, 0, false, 1},
    {"AndIsNoPattern", "and 10 : 20.0 3.0\ndff 20 \"r\" : d=10.0 clk=1.0\n", {}, 0, false, -1},
    {"MuxThenOrInTwoPasses", "or 9 : 20.0 2.0\nmux 10 : d0=20.0 d1=9.0 sel=3.0\ndff 20 \"r\" : d=10.0 clk=1.0\n", {}, 2,
     true, 0},
    {"MuxThenOrOnePassWithCeOnly",
     "or 9 : 20.0 2.0\nmux 10 : d0=20.0 d1=9.0 sel=3.0\ndff 20 \"r\" : d=10.0 clk=1.0\n", {0, true}, 1, true, 1},
    {"CeOnlyLeavesAnEnabledRegister", "mux 10 : d0=20.0 d1=2.0 sel=3.0\ndff 20 \"r\" : d=10.0 clk=1.0 ena=4.0\n",
     {0, true}, 0, true, 1},
    {"NoBddMakesTheSame", "xor 10 : 20.0 3.0\ndff 20 \"r\" : d=10.0 clk=1.0\n", {0, false, false, true}, 1, true, 0},
};

class DffPattern : public ::testing::TestWithParam<PATTERN_CASE> {};

TEST_P(DffPattern, KeepsTheFunction) {
  const PATTERN_CASE& c = GetParam();
  // Pin "q" is added to every case, so the register always has a reader outside its own feedback
  // and its value can be observed.
  auto nl = read(std::string(k_pins) + c.body + "output 30 \"q\" : 20.0\n");
  // The rewrite works in place, so the copy to compare with has to be taken before infer() runs.
  auto before = clone_netlist(*nl);
  const COUNTS n = infer(nl.get(), c.run);
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  // The simulator comparison also passes when nothing was rewritten. The count, the enable and the
  // remaining gates are what show that the pattern was taken, or was left alone where it must be.
  EXPECT_EQ(n.enables, c.enables);
  CDB_SGATE_NODE* r = node_named(*nl, "r");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(driven(r->get_input_term(CDB_DFF_ENA)), c.enable_driven);
  // A row with -1 leaves the gates unchecked. AndIsNoPattern uses it because data_gates() does not
  // count ANDs.
  if (c.data_gates_left >= 0) {
    EXPECT_EQ(data_gates(*nl), static_cast<unsigned>(c.data_gates_left));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DffPattern, ::testing::ValuesIn(k_pattern_cases),
                         [](const ::testing::TestParamInfo<PATTERN_CASE>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// The clock in the enable logic
// ---------------------------------------------------------------------------------------------

// Whether the input reads the pin's output, with any inversion.
bool reads_node(const CDB_SGATE_ITERM* t, unsigned id) {
  // Compares node ids, which are the numbers written in the fixture text: 1 is the clock pin. An
  // input without a source reads nothing and gives false.
  return t && t->get_source() && t->get_source()->get_my_node()->get_id() == id;
}

// Whether the node's inputs read node `id`.
bool gate_reads(const CDB_SGATE_NODE* g, unsigned id) {
  // Looks at the direct inputs only. A clock term one gate further back in the cone would not be
  // seen, so the clock cases keep it on the gate that drives the enable.
  for (const CDB_SGATE_ITERM* t : g->iterms())
    if (reads_node(t, id)) return true;
  return false;
}

// The two flags differ when the enable's AND has other readers: the register can be given logic
// without the clock while the shared gate keeps its clock term for the others.
struct CLOCK_CASE {
  const char* name;
  const char* body;           // register 20 "r"; its enable's AND is gate 10
  bool enable_reads_clock;    // the register's enable logic still reads the clock afterwards
  bool pin_and_reads_clock;   // gate 10, read by pin "a" too, still reads the clock
};

const CLOCK_CASE k_clock_cases[] = {
    {"ClockTermDropped", "and 10 : 1.0 4.0\ndff 20 \"r\" : d=5.0 clk=1.0 ena=10.0\n", false, false},
    {"ClockTermSecond", "and 10 : 4.0 1.0\ndff 20 \"r\" : d=5.0 clk=1.0 ena=10.0\n", false, false},
    {"InvertedClockInvertedTerm", "and 10 : ~1.0 4.0\ndff 20 \"r\" : d=5.0 clk=~1.0 ena=10.0\n", false, false},
    {"InvertedClockPlainTermKept", "and 10 : 1.0 4.0\ndff 20 \"r\" : d=5.0 clk=~1.0 ena=10.0\n", true, true},
    {"NotClockTermKept", "and 10 : ~1.0 4.0\ndff 20 \"r\" : d=5.0 clk=1.0 ena=10.0\n", true, true},
    {"InvertedEnableKept", "and 10 : 1.0 4.0\ndff 20 \"r\" : d=5.0 clk=1.0 ena=~10.0\n", true, true},
    {"SharedAndCopied", "and 10 : 1.0 4.0\ndff 20 \"r\" : d=5.0 clk=1.0 ena=10.0\noutput 31 \"a\" : 10.0\n", false,
     true},
    {"SharedWithRegisterOnOtherClock",
     "and 10 : 1.0 4.0\ndff 20 \"r\" : d=5.0 clk=1.0 ena=10.0\ndff 21 \"o\" : d=2.0 clk=~1.0 ena=10.0\n"
     "output 32 \"p\" : 21.0\n",
     false, true},
    {"SharedByRegistersOnTheClock",
     "and 10 : 1.0 4.0\ndff 20 \"r\" : d=5.0 clk=1.0 ena=10.0\ndff 21 \"o\" : d=2.0 clk=1.0 ena=10.0\n"
     "output 32 \"p\" : 21.0\n",
     false, false},
};

class DffClockInEnable : public ::testing::TestWithParam<CLOCK_CASE> {};

TEST_P(DffClockInEnable, KeepsTheFunction) {
  const CLOCK_CASE& c = GetParam();
  auto nl = read(std::string(k_pins) + c.body + "output 30 \"q\" : 20.0\n");
  auto before = clone_netlist(*nl);
  (void)infer(nl.get());
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  CDB_SGATE_NODE* r = node_named(*nl, "r");
  const CDB_SGATE_ITERM* ena = r->get_input_term(CDB_DFF_ENA);
  // The next check follows the enable's source, so an enable that has been lost must end the test
  // here.
  ASSERT_TRUE(driven(ena));
  // Once the clock term is gone, the source may be pin "e" itself. A pin has no inputs to look
  // through, so gate_reads() then gives false, which is the answer wanted.
  EXPECT_EQ(gate_reads(ena->get_source()->get_my_node(), 1), c.enable_reads_clock);
  // The gate carries no name in the fixtures, so it is looked up by its id. It may also be absent
  // from the netlist after the rewrite.
  CDB_SGATE_NODE* shared = nullptr;
  for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it)
    if ((*it)->get_id() == 10) shared = *it;
  // pin_and_reads_clock is checked only while gate 10 still has a reader. In a row where the
  // register was its only reader, the flag may therefore go untested.
  if (shared && shared->has_fanout()) {
    EXPECT_EQ(gate_reads(shared, 1), c.pin_and_reads_clock);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DffClockInEnable, ::testing::ValuesIn(k_clock_cases),
                         [](const ::testing::TestParamInfo<CLOCK_CASE>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// Asynchronous controls
// ---------------------------------------------------------------------------------------------

struct ASYNC_CASE {
  // Each row gives both the rewrites counted and the controls driven at the end. The two are
  // independent: ClearOutOfLoad counts a clear but no load, and still ends with its load driven,
  // because the second half of the OR goes on loading.
  const char* name;
  const char* body;  // register 20 "r"
  RUN run;
  uint32_t aloads, clears, presets;
  bool clear_driven, preset_driven, aload_driven;  // afterwards
};

// In ClearPresetLoad the clear is x AND s and the preset x AND NOT s. While x is 1 exactly one of
// them is on: s = 1 gives 0 and s = 0 gives 1, which is an asynchronous load of NOT s controlled
// by x. ClearPresetLoadOnLow does the same while x is 0 and loads s. In ClearPresetSameSignalsKept
// both controls come on together, and in ClearPresetOtherSignalsKept s and NOT e are no
// complementary pair, so neither stands for a load.
const ASYNC_CASE k_async_cases[] = {
    {"ClearPresetLoad", "and 10 : 2.0 3.0\nand 11 : 2.0 ~3.0\ndff 20 \"r\" : d=5.0 clk=1.0 aclr=10.0 preset=11.0\n",
     {}, 1, 0, 0, false, false, true},
    {"ClearPresetLoadCrossed",
     "and 10 : 2.0 3.0\nand 11 : ~3.0 2.0\ndff 20 \"r\" : d=5.0 clk=1.0 aclr=10.0 preset=11.0\n", {}, 1, 0, 0,
     false, false, true},
    {"ClearPresetLoadOnLow",
     "and 10 : ~2.0 ~3.0\nand 11 : ~2.0 3.0\ndff 20 \"r\" : d=5.0 clk=1.0 aclr=10.0 preset=11.0\n", {}, 1, 0, 0,
     false, false, true},
    {"ClearPresetLoadSignalSecond",
     "and 10 : ~3.0 2.0\nand 11 : 3.0 2.0\ndff 20 \"r\" : d=5.0 clk=1.0 aclr=10.0 preset=11.0\n", {}, 1, 0, 0,
     false, false, true},
    {"ClearPresetSameSignalsKept",
     "and 10 : 2.0 3.0\nand 11 : 2.0 3.0\ndff 20 \"r\" : d=5.0 clk=1.0 aclr=10.0 preset=11.0\n", {}, 0, 0, 0, true,
     true, false},
    {"ClearPresetOtherSignalsKept",
     "and 10 : 2.0 3.0\nand 11 : 2.0 ~4.0\ndff 20 \"r\" : d=5.0 clk=1.0 aclr=10.0 preset=11.0\n", {}, 0, 0, 0, true,
     true, false},
    {"ClearPresetLoadFromCarryKept",
     "buf 9 type=carry : 2.0\nand 10 : 9.0 3.0\nand 11 : 9.0 ~3.0\ndff 20 \"r\" : d=5.0 clk=1.0 aclr=10.0 "
     "preset=11.0\n",
     {}, 0, 0, 0, true, true, false},
    {"ClearPresetNotWithCeOnly",
     "and 10 : 2.0 3.0\nand 11 : 2.0 ~3.0\ndff 20 \"r\" : d=5.0 clk=1.0 aclr=10.0 preset=11.0\n", {0, true}, 0, 0,
     0, true, true, false},
    {"ClearOutOfLoad", "or 10 : 2.0 3.0\nand 11 : ~2.0 4.0\ndff 20 \"r\" : d=5.0 clk=1.0 aload=10.0 adata=11.0\n", {},
     0, 1, 0, true, false, true},
    {"ClearOutOfLoadSecondInputs",
     "or 10 : 3.0 2.0\nand 11 : 4.0 ~2.0\ndff 20 \"r\" : d=5.0 clk=1.0 aload=10.0 adata=11.0\n", {}, 0, 1, 0, true,
     false, true},
    {"ClearOutOfMuxLoad",
     "mux 10 : d0=2.0 d1=VCC sel=3.0\nand 11 : 4.0 ~3.0\ndff 20 \"r\" : d=5.0 clk=1.0 aload=10.0 adata=11.0\n", {},
     0, 1, 0, true, false, true},
    {"ClearNeedsInvertedPair",
     "or 10 : 2.0 3.0\nand 11 : 2.0 4.0\ndff 20 \"r\" : d=5.0 clk=1.0 aload=10.0 adata=11.0\n", {}, 0, 0, 0, false,
     false, true},
    {"ClearNotBesideAClear",
     "or 10 : 2.0 3.0\nand 11 : ~2.0 4.0\ndff 20 \"r\" : d=5.0 clk=1.0 aclr=5.0 aload=10.0 adata=11.0\n", {}, 0, 0,
     0, true, false, true},
    {"PresetOutOfLoad", "or 10 : 2.0 3.0\nor 11 : 2.0 4.0\ndff 20 \"r\" : d=5.0 clk=1.0 aload=10.0 adata=11.0\n", {},
     0, 0, 1, false, true, true},
    {"PresetOutOfLoadBesideAClear",
     "or 10 : 2.0 3.0\nor 11 : 4.0 2.0\ndff 20 \"r\" : d=5.0 clk=1.0 aclr=5.0 aload=10.0 adata=11.0\n", {}, 0, 0, 1,
     true, true, true},
    {"PresetFromCarryKept",
     "buf 9 type=carry : 2.0\nor 10 : 9.0 3.0\nor 11 : 9.0 4.0\ndff 20 \"r\" : d=5.0 clk=1.0 aload=10.0 "
     "adata=11.0\n",
     {}, 0, 0, 0, false, false, true},
};

class DffAsync : public ::testing::TestWithParam<ASYNC_CASE> {};

// For the loads, take ClearOutOfLoad: load = x OR s and data = NOT x AND e. With x = 1 the value
// loaded is 0, so x moves to the clear and s stays as a load of e. In PresetOutOfLoad the data is
// x OR e, so x = 1 loads 1 and x moves to the preset. ClearNeedsInvertedPair has data x AND e,
// where x = 1 loads e, so nothing can move. ClearOutOfMuxLoad hides its OR in a MUX: d1=VCC makes
// it s OR x.
TEST_P(DffAsync, KeepsTheFunction) {
  const ASYNC_CASE& c = GetParam();
  auto nl = read(std::string(k_pins) + c.body + "output 30 \"q\" : 20.0\n");
  auto before = clone_netlist(*nl);
  const COUNTS n = infer(nl.get(), c.run);
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  EXPECT_EQ(n.aloads, c.aloads);
  EXPECT_EQ(n.clears, c.clears);
  EXPECT_EQ(n.presets, c.presets);
  CDB_SGATE_NODE* r = node_named(*nl, "r");
  // A register that already has a clear is not expected to gain another from its load
  // (ClearNotBesideAClear), while a preset may be taken out beside a clear
  // (PresetOutOfLoadBesideAClear).
  EXPECT_EQ(driven(r->get_input_term(CDB_DFF_ACLR)), c.clear_driven);
  EXPECT_EQ(driven(r->get_input_term(CDB_DFF_PRESET)), c.preset_driven);
  EXPECT_EQ(driven(r->get_input_term(CDB_DFF_ALOAD)), c.aload_driven);
}

INSTANTIATE_TEST_SUITE_P(Cases, DffAsync, ::testing::ValuesIn(k_async_cases),
                         [](const ::testing::TestParamInfo<ASYNC_CASE>& i) { return std::string(i.param.name); });

// An asynchronous load of 0 becomes a clear on the families whose registers take one.
struct ALOAD_GND_CASE {
  const char* name;
  unsigned family;
  bool ini_keeps;  // opt_dont_convert_aload_gnd_to_clear on
  bool converted;
};

// The ini key holds the conversion back for families 56 and 6 but not for 51, which converts
// either way. Families 0 and 33 keep the load even without the key.
const ALOAD_GND_CASE k_aload_gnd_cases[] = {
    {"Family51", 51, false, true},       {"Family51EvenWithIni", 51, true, true}, {"Family14", 14, false, true},
    {"Family32", 32, false, true},       {"Family56", 56, false, true},           {"Family56WithIniKept", 56, true, false},
    {"Family30", 30, false, true},       {"Family6WithIniKept", 6, true, false},  {"OtherFamilyKept", 0, false, false},
    {"Family33Kept", 33, false, false},
};

class DffAloadGnd : public ::testing::TestWithParam<ALOAD_GND_CASE> {};

TEST_P(DffAloadGnd, ConvertsByFamilyAndIni) {
  const ALOAD_GND_CASE& c = GetParam();
  // The key has to be set before infer() builds its context and runs the driver.
  if (c.ini_keeps) cfg_set_value("opt_dont_convert_aload_gnd_to_clear", "on");
  auto nl = read(std::string(k_pins) + "dff 20 \"r\" : d=5.0 clk=1.0 aload=2.0 adata=GND\noutput 30 \"q\" : 20.0\n");
  auto before = clone_netlist(*nl);
  // The capture must exist before infer() runs, since the message is looked up in it afterwards.
  GW_DEBUG_CAPTURE log(2);
  RUN run;
  run.family = c.family;
  (void)infer(nl.get(), run);
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  CDB_SGATE_NODE* r = node_named(*nl, "r");
  EXPECT_EQ(driven(r->get_input_term(CDB_DFF_ACLR)), c.converted);
  // The conversion moves the signal from one control to the other, so exactly one of the two is
  // driven in every row.
  EXPECT_EQ(driven(r->get_input_term(CDB_DFF_ALOAD)), !c.converted);
  EXPECT_EQ(log.has("        Converted 1 aload gnd to aclr"), c.converted);
}

INSTANTIATE_TEST_SUITE_P(Cases, DffAloadGnd, ::testing::ValuesIn(k_aload_gnd_cases),
                         [](const ::testing::TestParamInfo<ALOAD_GND_CASE>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// Which registers may take an enable, and the statistics line
// ---------------------------------------------------------------------------------------------

struct CLASS_CASE {
  const char* name;
  // The line must declare node 20: the MUX reads its feedback from 20.0, and the output pin reads
  // the same node.
  const char* reg;        // the register line of "r", its data from MUX 10 (feedback on data 0)
  const char* option;     // a -P setting for the facade, or ""
  const char* ini;        // an ini key switched on, or ""
  // Not the same as being allowed in the statistics. KeptEnableSource is counted as allowed and
  // still gets no enable, because its present enable source is refused later.
  bool enabled;           // the MUX became an enable
  const char* stats;      // the statistics line's counts after "allowed: "
};

// Several rows come in pairs that differ in one thing. The flag 0x1000 refuses a register that has
// an inst= name, but the same register without one is allowed. A synchronous clear on a signal
// refuses the register, while one tied to GND counts as no clear. Option 403 works on the
// register's own path and also when it is set on the hierarchy "top". For the enable source, only
// the value of option 404 differs between the last two rows.
const CLASS_CASE k_class_cases[] = {
    {"Allowed", "dff 20 \"r\" inst=\"top|r\" : d=10.0 clk=1.0\n", "", "", true,
     "1, disallowed: 0 for user ce, 0 for sld-sclr, 0 for io reg, 0 for setting off, 0 for high-speed"},
    {"UserEnable", "dff 20 \"r\" control=0x10 : d=10.0 clk=1.0 ena=4.0\n", "", "", false,
     "0, disallowed: 1 for user ce, 0 for sld-sclr, 0 for io reg, 0 for setting off, 0 for high-speed"},
    {"UserEnableIgnored", "dff 20 \"r\" control=0x10 : d=10.0 clk=1.0 ena=4.0\n", "", "rtl_ignore_user_ce", true,
     "1, disallowed: 0 for user ce, 0 for sld-sclr, 0 for io reg, 0 for setting off, 0 for high-speed"},
    {"SynchronousLoad", "dff 20 \"r\" : d=10.0 clk=1.0 adata=2.0 sload=5.0\n", "", "", false,
     "0, disallowed: 0 for user ce, 1 for sld-sclr, 0 for io reg, 0 for setting off, 0 for high-speed"},
    {"SynchronousClear", "dff 20 \"r\" : d=10.0 clk=1.0 sclr=5.0\n", "", "", false,
     "0, disallowed: 0 for user ce, 1 for sld-sclr, 0 for io reg, 0 for setting off, 0 for high-speed"},
    {"SynchronousClearTiedLow", "dff 20 \"r\" : d=10.0 clk=1.0 sclr=GND\n", "", "", true,
     "1, disallowed: 0 for user ce, 0 for sld-sclr, 0 for io reg, 0 for setting off, 0 for high-speed"},
    {"SettingOff", "dff 20 \"r\" inst=\"top|r\" : d=10.0 clk=1.0\n", "403@top|r=off", "", false,
     "0, disallowed: 0 for user ce, 0 for sld-sclr, 0 for io reg, 1 for setting off, 0 for high-speed"},
    {"SettingOn", "dff 20 \"r\" inst=\"top|r\" : d=10.0 clk=1.0\n", "403@top|r=on", "", true,
     "1, disallowed: 0 for user ce, 0 for sld-sclr, 0 for io reg, 0 for setting off, 0 for high-speed"},
    {"SettingOffOnTheHierarchy", "dff 20 \"r\" : d=10.0 clk=1.0\n", "403@top=off", "", false,
     "0, disallowed: 0 for user ce, 0 for sld-sclr, 0 for io reg, 1 for setting off, 0 for high-speed"},
    {"IoRegister", "dff 20 \"r\" inst=\"top|r\" flags=0x1000 : d=10.0 clk=1.0\n", "", "", false,
     "0, disallowed: 0 for user ce, 0 for sld-sclr, 1 for io reg, 0 for setting off, 0 for high-speed"},
    {"UnnamedIoRegister", "dff 20 \"r\" flags=0x1000 : d=10.0 clk=1.0\n", "", "", true,
     "1, disallowed: 0 for user ce, 0 for sld-sclr, 0 for io reg, 0 for setting off, 0 for high-speed"},
    {"Critical", "dff 20 \"r\" inst=\"top|r\" flags=0x2000 : d=10.0 clk=1.0\n", "", "", false,
     "0, disallowed: 0 for user ce, 0 for sld-sclr, 0 for io reg, 0 for setting off, 1 for high-speed"},
    {"KeptEnableSource", "and 11 \"keep\" inst=\"top|keep\" : 4.0 1.0\ndff 20 \"r\" : d=10.0 clk=1.0 ena=11.0\n",
     "404@top|keep=on", "", false,
     "1, disallowed: 0 for user ce, 0 for sld-sclr, 0 for io reg, 0 for setting off, 0 for high-speed"},
    {"EnableSourceNotKept", "and 11 \"keep\" inst=\"top|keep\" : 4.0 1.0\ndff 20 \"r\" : d=10.0 clk=1.0 ena=11.0\n",
     "404@top|keep=off", "", true,
     "1, disallowed: 0 for user ce, 0 for sld-sclr, 0 for io reg, 0 for setting off, 0 for high-speed"},
};

class DffClassification : public ::testing::TestWithParam<CLASS_CASE> {};

TEST_P(DffClassification, DecidesAndCounts) {
  const CLASS_CASE& c = GetParam();
  // The key is set before the options are read again, so that the reread picks it up.
  if (*c.ini) cfg_set_value(c.ini, "on");
  opt_reread_load_options();
  CMP_FACADE_STANDIN facade(0);
  std::string error;
  if (*c.option) {
    ASSERT_TRUE(facade.parse_project_option(c.option, &error)) << error;
  }
  auto nl = read(std::string(k_pins) + "mux 10 : d0=20.0 d1=2.0 sel=3.0\n" + c.reg + "output 30 \"q\" : 20.0\n");
  auto before = clone_netlist(*nl);
  GW_DEBUG_CAPTURE log(2);
  const COUNTS n = infer(nl.get(), RUN(), &facade);
  // Undone in the order in which it was set up: first the settings, then the reread, so that the
  // options return to the default settings and later tests do not see this row's key.
  cfg_reset();
  opt_reread_load_options();
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  // Judged by the MUX having lost its readers and not by the enable being driven, because some
  // rows, such as UserEnable, start with an enable of their own.
  EXPECT_EQ(data_gates(*nl) == 0, c.enabled);
  EXPECT_EQ(n.enables, c.enabled ? 1u : 0u);
  EXPECT_TRUE(log.has(std::string("Clock enable allowed stats: allowed: ") + c.stats));
  // The kept enable source keeps its clock term as well.
  if (std::string(c.name) == "KeptEnableSource") {
    // Gate 11 ANDs e with the clock the register loads on. Without the keep setting, that is the
    // kind of term k_clock_cases expects to be dropped.
    EXPECT_TRUE(gate_reads(node_named(*nl, "keep"), 1));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DffClassification, ::testing::ValuesIn(k_class_cases),
                         [](const ::testing::TestParamInfo<CLASS_CASE>& i) { return std::string(i.param.name); });

TEST(DffSignal, EmptyNetlistStatisticsShowSixZeros) {
  // With ce_only neither of the two writers of the line is expected to run, hence zero lines
  // against two.
  for (bool ce_only : {false, true}) {
    auto nl = read("");
    GW_DEBUG_CAPTURE log(2);
    RUN run;
    run.ce_only = ce_only;
    (void)infer(nl.get(), run);
    // The BDD extraction's collection writes the line over its own classification, then the driver.
    EXPECT_EQ(log.count("Clock enable allowed stats: allowed: 0, disallowed: 0 for user ce, 0 for sld-sclr, "
                        "0 for io reg, 0 for setting off, 0 for high-speed"),
              ce_only ? 0u : 2u);
    // The same number as the exact match above, so no further statistics line with other figures
    // was written.
    EXPECT_EQ(log.count_prefix("Clock enable allowed stats:"), ce_only ? 0u : 2u);
  }
}

// The hold pattern (clear = x AND NOT Q, preset = x AND Q) loops through the asynchronous inputs,
// which the simulator refuses; its result is compared with the register it stands for, one that
// loads only while x is off. The Icarus Verilog test in tests/tools compares both sides.
TEST(DffSignal, AsynchronousHoldBecomesAnEnable) {
  // Trace of the first form: with x = 1, q = 0 turns the clear on and q = 1 turns the preset on,
  // so q keeps its value. With x = 0 both are off and the clock loads y. The enable is therefore
  // NOT x. The third form tests x inverted, so its reference enable is x itself. The last one adds
  // a gate that reads x but has no part in the pattern.
  struct FORM {
    const char* gates;
    const char* reg_extra;
    const char* reference_ena;
  } forms[] = {
      {"and 10 : 2.0 ~20.0\nand 11 : 2.0 20.0\n", "", "~2.0"},
      {"and 10 : ~20.0 2.0\nand 11 : 2.0 20.0\n", "", "~2.0"},
      {"and 10 : ~2.0 ~20.0\nand 11 : ~2.0 20.0\n", "", "2.0"},
      {"and 10 : 2.0 ~20.0\nand 11 : 2.0 20.0\nand 12 : 4.0 2.0\n", "", "~2.0"},
  };
  for (const FORM& f : forms) {
    SCOPED_TRACE(f.gates);
    auto nl = cdb_read_netlist_string(std::string("gwn 1\nnetlist \"top\"\n") + k_pins + f.gates +
                                          "dff 20 \"r\" : d=5.0 clk=1.0 aclr=10.0 preset=11.0\n"
                                          "output 30 \"q\" : 20.0\nend\n",
                                      "hold.gwn", nullptr, CDB_READ_AS_WRITTEN);
    const COUNTS n = infer(nl.get());
    EXPECT_EQ(n.enables, 1u);
    auto reference = read(std::string(k_pins) + "dff 20 \"r\" : d=5.0 clk=1.0 ena=" + f.reference_ena +
                          "\noutput 30 \"q\" : 20.0\n");
    // This also shows that the loop is gone, since the simulator would refuse the rewritten
    // netlist if its asynchronous inputs still read q.
    EXPECT_TRUE(expect_same_function(*reference, *nl, with_registers()));
  }
  // With an enable of its own, the register loads when it is on and x is off.
  auto nl = cdb_read_netlist_string(std::string("gwn 1\nnetlist \"top\"\n") + k_pins +
                                        "and 10 : 2.0 ~20.0\nand 11 : 2.0 20.0\n"
                                        "dff 20 \"r\" : d=5.0 clk=1.0 aclr=10.0 preset=11.0 ena=4.0\n"
                                        "output 30 \"q\" : 20.0\nend\n",
                                    "hold.gwn", nullptr, CDB_READ_AS_WRITTEN);
  EXPECT_EQ(infer(nl.get()).enables, 1u);
  auto reference = read(std::string(k_pins) + "and 10 : 4.0 ~2.0\ndff 20 \"r\" : d=5.0 clk=1.0 ena=10.0\n"
                                              "output 30 \"q\" : 20.0\n");
  EXPECT_TRUE(expect_same_function(*reference, *nl, with_registers()));
}

// The step's arguments through the script engine, with the structural patterns only where the
// argument runs them: with rtl_use_new_then_old_clock_enable off, "all" leaves them to the BDD
// extraction, "no_bddce" runs them all and "ce_only" one per register.
TEST(DffSignal, StepArguments) {
  // The ini text here is a whole "key=value" setting for cfg_parse_setting(), unlike the bare key
  // that CLASS_CASE switches on. An empty string leaves the defaults in place.
  struct ROW {
    const char* argument;
    const char* qualifier;
    const char* ini;
    // The fixture starts with 2 such gates, the OR inside the MUX. Both gone gives 0, one pattern
    // taken gives 1 with the OR left as data, and 2 means that the step left them alone.
    unsigned gates_left;
  } rows[] = {
      {"all", "", "", 0},
      {"all", "unmap", "", 0},
      {"all", "", "rtl_use_new_then_old_clock_enable=off", 2},
      {"no_bddce", "", "rtl_use_new_then_old_clock_enable=off", 0},
      {"ce_only", "", "rtl_use_new_then_old_clock_enable=off", 1},
      {"all", "", "opt_no_dff_signals=on", 2},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(std::string(row.argument) + " " + row.ini);
    // Clears the setting of the row before, since each row must start from the defaults.
    cfg_reset();
    if (*row.ini) {
      std::string error;
      ASSERT_TRUE(cfg_parse_setting(row.ini, &error)) << error;
    }
    auto nl = read(std::string(k_pins) +
                   "or 9 : 20.0 2.0\nmux 10 : d0=20.0 d1=9.0 sel=3.0\ndff 20 \"r\" : d=10.0 clk=1.0\n"
                   "output 30 \"q\" : 20.0\n");
    auto before = clone_netlist(*nl);
    CMP_FACADE_STANDIN facade(0);
    const RTL_SCRIPT_STEP step[] = {{"infer_dff_signals", row.argument, row.qualifier}};
    gw_run_script_rows(nl.get(), &facade, step, 1);
    EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
    EXPECT_EQ(data_gates(*nl), row.gates_left);
  }
  // The hierarchy owns the netlist here: the internal error leaves the script engine early.
  cfg_reset();
  CDB_SGATE_HIERARCHY hierarchy("top");
  // release() hands the netlist to the hierarchy, so no unique_ptr may hold it as well.
  hierarchy.set_netlist(read(std::string(k_pins) + "output 30 \"q\" : 2.0\n").release());
  CMP_FACADE_STANDIN facade(0);
  const RTL_SCRIPT_STEP bad[] = {{"infer_dff_signals", "bogus", ""}};
  RTL_SCRIPT script;
  // internal_error_of() runs the call and returns the message of the internal error, so the test
  // fixes the exact wording as well as the fact that "bogus" is refused.
  EXPECT_EQ(internal_error_of([&] {
              script.process_script(hierarchy.get_netlist(), &hierarchy, nullptr, &facade, SCRIPT_FROM_ARRAY, bad, 1,
                                    nullptr, nullptr);
            }),
            "Expected CE_ONLY or ALL as argument");
}

TEST(DffSignal, ContextSettingsAndChecks) {
  // A null value leaves the key unset. Both that and "0" give the default of 2.0, so zero cannot
  // be used as a ratio. Whole numbers are read too: "3" gives 3.0.
  struct GC {
    const char* value;
    double ratio;
  } gcs[] = {{nullptr, 2.0}, {"0", 2.0}, {"1.5", 1.5}, {"3", 3.0}};
  for (const GC& g : gcs) {
    cfg_reset();
    // Must come before the context is built, since the ratio is checked right after construction,
    // with no run in between.
    if (g.value) cfg_set_value("opt_dff_signal_gc_ratio", g.value);
    OPT_DFF_SIGNAL_CTX ctx;
    EXPECT_EQ(ctx.m_gc_ratio, g.ratio);
    EXPECT_EQ(ctx.m_max_search_depth, 16);
    EXPECT_EQ(ctx.m_min_enable_width, 2);
    EXPECT_EQ(ctx.m_facade, nullptr);
  }
  cfg_reset();
  auto nl = read(std::string(k_pins) + "output 30 \"q\" : 2.0\n");
  CDB_SGATE_HIERARCHY hierarchy("top");
  OPT_DFF_SIGNAL_CTX no_facade;
  // The expected text is the failed condition itself. The fifth argument is ce_only: false here
  // needs the facade, while the call further down passes true and does without it.
  EXPECT_EQ(internal_error_of([&] { no_facade.infer_dff_signals(nullptr, nl.get(), &hierarchy, 0, false, false, false); }),
            "m_facade!=0");
  // Without the critical-register search (ce_only) no facade is needed.
  EXPECT_EQ(internal_error_of([&] { no_facade.infer_dff_signals(nullptr, nl.get(), &hierarchy, 0, true, false, false); }),
            "");
  CMP_FACADE_STANDIN facade(0);
  OPT_DFF_SIGNAL_CTX ctx(&facade);
  // Stands for a name left behind by an earlier run. The set stores pointers, and the driver
  // insists on finding it empty instead of adding to what is there.
  HDB_INSTANCE_NAME left_over("top|stale");
  ctx.m_critical_reg_names.insert(&left_over);
  EXPECT_EQ(internal_error_of([&] { ctx.infer_dff_signals(nullptr, nl.get(), &hierarchy, 0, false, false, false); }),
            "this->m_critical_reg_names.empty()");
  // An input pin, so not a register. The two opt_ predicates treat that as an internal error,
  // while is_a_dff_using_sld_sclr() simply answers false and can be called on any kind of node in
  // the netlist.
  CDB_SGATE_NODE* pin = node_named(*nl, "x");
  EXPECT_EQ(internal_error_of([&] { (void)opt_dff_uses_sld(pin); }), "sutil_is_a_dff (sgate)");
  EXPECT_EQ(internal_error_of([&] { (void)opt_dff_uses_sclr(pin); }), "sutil_is_a_dff (sgate)");
  EXPECT_FALSE(is_a_dff_using_sld_sclr(pin));
}

// The classification of the BDD extraction and the removal of rarely used enables: no counts, no
// option 403, a kept enable source refused, an unnamed register never critical.
TEST(DffSignal, MayTakeClockEnable) {
  auto nl = cdb_read_netlist_string(std::string("gwn 1\nnetlist \"top\" hs_reg_data\n") + k_pins +
                                        "and 9 \"keep\" inst=\"top|keep\" : 4.0 2.0\n"
                                        "dff 20 \"plain\" inst=\"top|plain\" : d=5.0 clk=1.0\n"
                                        "dff 21 \"user\" control=0x10 : d=5.0 clk=1.0 ena=4.0\n"
                                        "dff 22 \"sclr\" : d=5.0 clk=1.0 sclr=3.0\n"
                                        "dff 23 \"kept\" : d=5.0 clk=1.0 ena=9.0\n"
                                        "dff 24 \"hot\" inst=\"top|hot\" flags=0x2000 : d=5.0 clk=1.0\n"
                                        "dff 25 \"hot_unnamed\" flags=0x2000 : d=5.0 clk=1.0\n"
                                        "dff 26 \"io\" inst=\"top|io\" flags=0x1000 : d=5.0 clk=1.0\n"
                                        "dff 27 \"off\" inst=\"top|off\" : d=5.0 clk=1.0\n"
                                        "output 30 \"q\" : 20.0\nend\n",
                                    "may.gwn");
  CMP_FACADE_STANDIN facade(0);
  std::string error;
  // The option names the gate that drives the enable of register "kept", not the register itself.
  ASSERT_TRUE(facade.parse_project_option("404@top|keep=on", &error)) << error;
  ASSERT_TRUE(facade.parse_project_option("403@top|off=off", &error)) << error;
  // This test calls the context directly and not through infer(), so it installs the facade, and
  // below sets the netlist, by hand. The facade is a local, which is why the pointer is cleared
  // again at the end.
  WCU_FACADE_UTIL::get_instance()->set_facade(&facade);
  OPT_DFF_SIGNAL_CTX ctx(&facade);
  ctx.m_netlist = nl.get();
  struct ROW {
    const char* name;
    // The two answers to the second argument of dff_may_take_clock_enable(). They differ only for
    // "hot", which is refused when the check is on; "hot_unnamed" has the same flag but no inst=
    // name and passes. "off" passes both ways although option 403 is off for it, whereas the
    // driver's own classification refuses such a register in the SettingOff case.
    bool with_check, without_check;
  } rows[] = {{"plain", true, true},        {"user", false, false}, {"sclr", false, false},
              {"kept", false, false},       {"hot", false, true},   {"hot_unnamed", true, true},
              {"io", false, false},         {"off", true, true}};
  for (const ROW& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(ctx.dff_may_take_clock_enable(node_named(*nl, r.name), true), r.with_check);
    EXPECT_EQ(ctx.dff_may_take_clock_enable(node_named(*nl, r.name), false), r.without_check);
  }
  WCU_FACADE_UTIL::get_instance()->set_facade(nullptr);
}

// The fixture separates the ways a register can touch a pin. "from_pin_by_wire" reaches its input
// pin through a buffer. "to_pins" takes its data from a gate but is read by pins only, one of them
// through a buffer. "to_pin_and_gate" is read by a pin and also by gate 25, which is enough to
// make it no I/O register.
TEST(DffSignal, RegisterPredicates) {
  auto nl = read(std::string(k_pins) +
                 "buf 8 : 2.0\n"
                 "and 9 : 2.0 3.0\n"
                 "dff 20 \"from_pin\" : d=2.0 clk=1.0\n"
                 "dff 21 \"from_pin_by_wire\" : d=8.0 clk=1.0\n"
                 "dff 22 \"to_pins\" : d=9.0 clk=1.0\n"
                 "dff 23 \"inside\" : d=9.0 clk=1.0\n"
                 "dff 24 \"to_pin_and_gate\" : d=9.0 clk=1.0 sclr=GND sload=5.0\n"
                 "and 25 : 23.0 24.0\n"
                 "buf 26 : 22.0\n"
                 "output 30 \"q0\" : 20.0\noutput 31 \"q1\" : 21.0\noutput 32 \"q2\" : 26.0\noutput 33 \"q3\" : 22.0\n"
                 "output 34 \"q4\" : 25.0\noutput 35 \"q5\" : 24.0\n");
  struct ROW {
    const char* name;
    // "to_pin_and_gate" covers both load predicates at once: sload on a signal counts as used,
    // while sclr tied to GND does not.
    bool io, sld, sclr;
  } rows[] = {{"from_pin", true, false, false},         {"from_pin_by_wire", true, false, false},
              {"to_pins", true, false, false},          {"inside", false, false, false},
              {"to_pin_and_gate", false, true, false}};
  for (const ROW& r : rows) {
    SCOPED_TRACE(r.name);
    CDB_SGATE_NODE* n = node_named(*nl, r.name);
    EXPECT_EQ(opt_dff_is_io_register(n), r.io);
    EXPECT_EQ(opt_dff_uses_sld(n), r.sld);
    EXPECT_EQ(opt_dff_uses_sclr(n), r.sclr);
    EXPECT_EQ(is_a_dff_using_sld_sclr(n), r.sld || r.sclr);
  }
  // On a node that is not a register this predicate answers false and raises no internal error,
  // unlike opt_dff_uses_sld() and opt_dff_uses_sclr().
  EXPECT_FALSE(opt_dff_is_io_register(node_named(*nl, "x")));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Fuzz
// ---------------------------------------------------------------------------------------------

namespace {

// Random registered netlists around the patterns: feedback MUXes (either data input, read
// inverted or not), toggle XORs, set-only ORs and chains of them, enables with and without the
// clock in them, asynchronous clears, clear/preset pairs that load a signal, loads with a clear or
// a preset folded in, loads of 0, registers on either clock edge. The asynchronous controls read
// input pins only: a loop through them is no netlist the simulator takes.
class DFF_FUZZ_NET {
 public:
  // Keeps a reference to the caller's engine, so successive generators continue one random
  // sequence and give different netlists. The engine must outlive the generator.
  explicit DFF_FUZZ_NET(std::mt19937* rng) : m_rng(*rng) {}

  // Ids come from separate ranges that must not meet: the clock is 1, the inputs are 2 to 7, the
  // registers start at 100, the gates at 200 and the output pins at 900. Call it once per object,
  // since the register list and the extra outputs are only ever appended to.
  std::string build() {
    const unsigned regs = 1 + pick(4);
    m_text = "input 1 \"clk\"\n";
    for (unsigned i = 0; i < k_inputs; ++i) m_text += "input " + std::to_string(2 + i) + " \"i" + std::to_string(i) + "\"\n";
    // All register ids are entered before the first register is written, because signal() may pick
    // any of them, including one whose line comes later in the text.
    for (unsigned r = 0; r < regs; ++r) m_regs.push_back(100 + r);
    for (unsigned r = 0; r < regs; ++r) add_register(r);
    unsigned pin = 900;
    for (unsigned r = 0; r < regs; ++r)
      m_text += "output " + std::to_string(pin++) + " \"q" + std::to_string(r) + "\" : " + std::to_string(m_regs[r]) + ".0\n";
    // Runs after all registers are written, since data() fills this list as it goes. Such a pin is
    // a second reader of a pattern gate, the situation in which MuxReadElsewhere expects no
    // rewrite.
    for (const std::string& extra : m_extra_outputs) {
      m_text += "output " + std::to_string(pin) + " \"x" + std::to_string(pin) + "\" : " + extra + "\n";
      ++pin;
    }
    return m_text;
  }

 private:
  static constexpr unsigned k_inputs = 6;

  // The upper bound of the distribution is inclusive, hence n - 1. n must be at least 1, since 0
  // would wrap round to the largest unsigned value.
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(m_rng); }
  bool coin() { return pick(2) == 0; }
  std::string inv() { return coin() ? "~" : ""; }
  // Yields pins 2 to 7 and so never the clock; the clock enters enable logic only where
  // add_register() writes it out.
  std::string input() { return std::to_string(2 + pick(k_inputs)) + ".0"; }
  // An input pin or a register's output.
  std::string signal() { return coin() ? input() : std::to_string(m_regs[pick(static_cast<unsigned>(m_regs.size()))]) + ".0"; }
  // Puts a fresh id after the gate kind: with m_next at 205, "mux : d0=..." is written as "mux 205
  // : d0=..." and "205.0" is returned for use as an input. The line must contain a space after the
  // kind. The gate goes into the text at once, ahead of whatever reads it.
  std::string gate(const std::string& line) {
    const unsigned id = m_next++;
    m_text += line.substr(0, line.find(' ')) + " " + std::to_string(id) + line.substr(line.find(' ')) + "\n";
    return std::to_string(id) + ".0";
  }

  // The data of register q: a pattern with q's feedback, nested up to depth.
  // Each random choice is drawn in a statement of its own, so that every compiler builds the same
  // netlists from the seed.
  std::string data(const std::string& q, unsigned depth) {
    // At depth 0 no coin is drawn, which ends the recursion. add_register() starts with depth 1,
    // so a pattern holds at most one other inside it.
    const bool nested = depth > 0 && coin();
    // The inner pattern gets the same q, which produces chains such as a feedback MUX whose other
    // data input is an OR that reads q too.
    const std::string other = nested ? data(q, depth - 1) : signal();
    const unsigned form = pick(6);
    const std::string qi = inv();
    const std::string si = inv();
    // A feedback MUX with the hold on data 0 is selected by an input pin only. The other forms
    // that use a select may read a register's output, even that of the register being built.
    const std::string sel = form == 0 ? input() : signal();
    std::string d;
    switch (form) {
      case 0: d = gate("mux : d0=" + qi + q + " d1=" + other + " sel=" + si + sel); break;
      case 1: d = gate("mux : d0=" + other + " d1=" + qi + q + " sel=" + si + sel); break;
      case 2: d = gate("xor : " + qi + q + " " + other); break;
      case 3: d = gate("or : " + qi + q + " " + other); break;
      case 4: d = gate("or : " + other + " " + q); break;
      // The one form that does not put in q by itself. It mixes in data without a feedback
      // pattern, though q can still arrive through the random signals or the nested part.
      default: d = gate("and : " + si + other + " " + sel); break;
    }
    if (pick(8) == 0) m_extra_outputs.push_back(d);
    return d;
  }

  void add_register(unsigned r) {
    const std::string q = std::to_string(m_regs[r]) + ".0";
    std::string line = "dff " + std::to_string(m_regs[r]) + " \"r" + std::to_string(r) + "\"";
    if (pick(4) == 0) line += " inst=\"top|r" + std::to_string(r) + "\"";
    const bool data_inverted = pick(4) == 0 && coin();
    // Writes the gates of the data into the text right here, while the register's own line is held
    // in local strings and appended at the end.
    std::string ins = " : d=" + std::string(data_inverted ? "~" : "") + data(q, 1);
    const bool falling = pick(4) == 0;
    ins += std::string(" clk=") + (falling ? "~" : "") + "1.0";
    const unsigned ena_form = pick(5);
    const std::string ena_inv = inv();
    const std::string ena_in = input();
    const std::string ena_sig = signal();
    switch (ena_form) {
      // The clock term has the inversion of the register's own clock, so it is true at the loading
      // edge and may be dropped from the enable.
      case 0: ins += " ena=" + ena_inv + ena_in; break;
      case 1: ins += " ena=" + gate("and : " + std::string(falling ? "~" : "") + "1.0 " + ena_sig); break;
      // Here the inversion of the clock term is random. When it does not match the register's
      // edge, the term has to stay, so this form exercises both outcomes.
      case 2: ins += " ena=" + gate("and : " + ena_sig + " " + ena_inv + "1.0"); break;
      default: break;
    }
    const std::string l = input();
    const std::string v = input();
    const std::string w = input();
    const std::string li = inv();
    const std::string vi = inv();
    // Always the opposite of vi, and ln below the opposite of li. That makes v and its complement
    // in the clear/preset pair, and the load signal and its complement in the folded clear.
    const std::string vn = vi.empty() ? "~" : "";
    const std::string ln = li.empty() ? "~" : "";
    const unsigned async_form = pick(8);
    const bool crossed = coin();
    const bool with_clear = coin();
    switch (async_form) {
      case 0: ins += " aclr=" + vi + v; break;
      // While the load signal is active, exactly one of the two gates is on. With li empty and vi
      // "~", the clear is l AND NOT v and the preset is l AND v, which together load v. With
      // crossed set, the preset lists its inputs in the other order.
      case 1: {
        const std::string clear = gate("and : " + li + l + " " + vi + v);
        const std::string preset = gate(crossed ? "and : " + vn + v + " " + li + l : "and : " + li + l + " " + vn + v);
        ins += " aclr=" + clear + " preset=" + preset;
        break;
      }
      // With l active the load is on and the value is 0, whatever w is: a clear folded into a load
      // that v also triggers.
      case 2: {
        const std::string load = gate("or : " + li + l + " " + v);
        const std::string value = gate("and : " + ln + l + " " + w);
        ins += " aload=" + load + " adata=" + value;
        break;
      }
      // The preset counterpart: l active loads 1. Half of these registers also get a clear of
      // their own, as in PresetOutOfLoadBesideAClear.
      case 3: {
        const std::string load = gate("or : " + li + l + " " + v);
        const std::string value = gate("or : " + li + l + " " + w);
        ins += " aload=" + load + " adata=" + value;
        if (with_clear) ins += " aclr=" + w;
        break;
      }
      case 4: ins += " aload=" + li + l + " adata=GND"; break;
      case 5: ins += " aload=" + li + l + " adata=" + v; break;
      default: break;
    }
    // Appended last, after the gates that the register's inputs refer to.
    m_text += line + ins + "\n";
  }

  std::mt19937& m_rng;
  std::string m_text;
  std::vector<unsigned> m_regs;
  std::vector<std::string> m_extra_outputs;
  unsigned m_next = 200;
};

TEST(DffSignalFuzz, RandomRegisteredNetlistsKeepTheirFunction) {
  std::mt19937 rng(0xD1FF5EEDu);
  const char* arguments[] = {"all", "no_bddce", "ce_only"};
  const unsigned families[] = {0, 51, 56};
  unsigned gates_before = 0, gates_after = 0;
  for (unsigned trial = 0; trial < 500; ++trial) {
    DFF_FUZZ_NET gen(&rng);
    const std::string text = gen.build();
    auto nl = read(text);
    const char* first = arguments[rng() % 3];
    const char* second = arguments[rng() % 3];
    CMP_FACADE_STANDIN facade(families[rng() % 3]);
    // Two steps run one after the other, with arguments drawn separately, so the second meets
    // registers that the first has already rewritten.
    const RTL_SCRIPT_STEP rows[] = {{"infer_dff_signals", first, ""}, {"infer_dff_signals", second, ""}};
    gates_before += data_gates(*nl);
    // Stops at the first failure and prints the netlist text and both arguments, so the trial can
    // be repeated without replaying the random sequence up to it.
    ASSERT_TRUE(gw_fuzz_trial(nl.get(), [&] { gw_run_script_rows(nl.get(), &facade, rows, 2); }))
        << "trial " << trial << " (" << first << ", " << second << ")\n" << text;
    gates_after += data_gates(*nl);
  }
  // The trials did rewrite: feedback gates went into enables.
  EXPECT_LT(gates_after, gates_before) << gates_before;
}

}  // namespace

// The unit-delay expert of the enable passes: the maximum delay grows with every gate level.
TEST(DffSignal, UnitDelayExpertMeasuresDepth) {
  // The first body has one AND between pins and output, the second three in a row (10, 11, 12).
  // Only the order of the two delays is tested, not their values, so the test does not depend on
  // what the expert charges for a pin.
  int delays[2] = {0, 0};
  const char* bodies[2] = {"and 10 : 2.0 3.0\noutput 30 \"q\" : 10.0\n",
                           "and 10 : 2.0 3.0\nand 11 : 10.0 4.0\nand 12 : 11.0 5.0\noutput 30 \"q\" : 12.0\n"};
  for (int i = 0; i < 2; ++i) {
    auto nl = read(std::string(k_pins) + bodies[i]);
    OPT_DFF_SIGNAL_CTX ctx;
    // The expert is asked for directly, without the driver, so the netlist has to be set on the
    // context first.
    ctx.m_netlist = nl.get();
    delays[i] = ctx.make_unit_delay_expert();
    EXPECT_NE(ctx.m_delay_expert, nullptr);
    // A second call replaces the expert.
    EXPECT_EQ(ctx.make_unit_delay_expert(), delays[i]);
  }
  // Rules out an expert that reports no delay at all for a netlist with a gate in it.
  EXPECT_GT(delays[0], 0);
  EXPECT_GT(delays[1], delays[0]);
}
