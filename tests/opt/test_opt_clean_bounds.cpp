// The bounds of the clean-up loops: spring cleaning stops once the netlist has grown to twice its
// gate count at entry, and the special replacements stop when a pass changes nothing (or after
// 10 changing passes).
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "opt_operator.h"
#include "sutil_ops.h"

namespace {

const char* const k_spring_cap = "WARNING - spring cleaning hit the # passes cap";
const char* const k_special_cap = "WARNING - special_replacements hit the pass cap";

std::string ref(int node, int out = 0) { return std::to_string(node) + "." + std::to_string(out); }

unsigned adder_count(const CDB_SGATE_NETLIST& nl) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* node : nl.get_nodes()) n += sutil_is_a_add_op(node);
  return n;
}

// `adders` 4-bit adders whose operands share the sources of bits 1 and 3 (x + x carries x on, so
// no carry runs across two positions): the heavy sweep lowers each to a ripple of full-adder cells,
// many gates for one. `ands` independent 2-input AND gates nothing simplifies pad the entry count.
std::string short_chain_adders(int adders, int ands) {
  std::string t = "gwn 1\nnetlist \"grow\"\n";
  const int inputs = 6 * adders + 2 * ands;
  for (int i = 1; i <= inputs; ++i) t += "input " + std::to_string(i) + " \"i" + std::to_string(i) + "\"\n";
  for (int k = 0; k < adders; ++k) {
    const int b = 1 + 6 * k;
    const int id = 1000 + k;
    t += "op " + std::to_string(id) + " kind=ADD\n  port CIN in : GND\n";
    t += "  port A in : " + ref(b) + " " + ref(b + 1) + " " + ref(b + 2) + " " + ref(b + 3) + "\n";
    t += "  port B in : " + ref(b + 4) + " " + ref(b + 1) + " " + ref(b + 5) + " " + ref(b + 3) + "\n";
    t += "  port O out 4\n  port COUT out 1\n";
    for (int j = 0; j < 4; ++j)
      t += "output " + std::to_string(2000 + 4 * k + j) + " \"s" + std::to_string(k) + "_" + std::to_string(j) +
           "\" : " + ref(id, j) + "\n";
  }
  for (int k = 0; k < ands; ++k) {
    const int b = 1 + 6 * adders + 2 * k;
    t += "and " + std::to_string(3000 + k) + " : " + ref(b) + " " + ref(b + 1) + "\n";
    t += "output " + std::to_string(4000 + k) + " \"z" + std::to_string(k) + "\" : " + ref(3000 + k) + "\n";
  }
  return t + "end\n";
}

// A one-bit adder whose sum port also gives the carry: lowered, it is one XOR and one AND, exactly
// twice the one operator it replaces.
const char* const k_one_bit_adder = R"(gwn 1
netlist "one"
input 1 "a"
input 2 "b"
op 10 kind=ADD
  port CIN in : GND
  port A in : 1.0
  port B in : 2.0
  port O out 2
  port COUT out 1
output 20 "s" : 10.0
output 21 "c" : 10.1
end
)";

// A chain of n 4-bit adders, each adding a constant to the one before it (the first to input x):
// constants alternate between the low and the high nibble of `constants`.
std::string constant_chain(int n, unsigned constants) {
  std::string t = "gwn 1\nnetlist \"chain\"\n";
  for (int i = 0; i < 4; ++i) t += "input " + std::to_string(1 + i) + " \"x" + std::to_string(i) + "\"\n";
  for (int k = 0; k < n; ++k) {
    const unsigned c = k % 2 ? constants >> 4 : constants & 15;
    t += "op " + std::to_string(100 + k) + " kind=ADD\n  port CIN in : GND\n  port A in :";
    for (int i = 0; i < 4; ++i) {
      t += ' ';
      t += k == 0 ? ref(1 + i) : ref(100 + k - 1, i);
    }
    t += "\n  port B in :";
    for (int i = 0; i < 4; ++i) t += (c >> i) & 1 ? " VCC" : " GND";
    t += "\n  port O out 4\n  port COUT out 1\n";
  }
  for (int i = 0; i < 4; ++i)
    t += "output " + std::to_string(50 + i) + " \"y" + std::to_string(i) + "\" : " + ref(100 + n - 1, i) + "\n";
  return t + "end\n";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Spring cleaning: the growth bound
// ---------------------------------------------------------------------------------------------

struct GROWTH_CASE {
  const char* name;
  std::string text;
  bool long_run;
  unsigned passes;    // "Spring cleaning pass" lines
  bool stops_on_growth;
};
void PrintTo(const GROWTH_CASE& c, std::ostream* os) { *os << c.name; }

class SpringCleaningGrowth : public ::testing::TestWithParam<GROWTH_CASE> {};

TEST_P(SpringCleaningGrowth, StopsAtTwiceTheEntryCountWithTheWarning) {
  const GROWTH_CASE& c = GetParam();
  auto nl = cdb_read_netlist_string(c.text, "fixture");
  auto before = clone_netlist(*nl);
  const unsigned entry = nl->get_gate_count();
  RTL_OPERATOR op;
  op.m_verbose = 1;
  GW_DEBUG_CAPTURE capture;
  opt_spring_cleaning(&op, nl.get(), c.long_run, false, false);

  EXPECT_TRUE(expect_same_function(*before, *nl));
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_EQ(adder_count(*nl), 0u);  // every adder was lowered to gates
  EXPECT_EQ(capture.count_prefix("Spring cleaning pass"), c.passes);
  const std::string first = "Spring cleaning pass " + std::to_string(c.long_run ? 9 : 2) + " - " +
                            std::to_string(entry) + " gates on net";
  if (c.stops_on_growth) {
    // The one pass grew the netlist to at least twice its entry count; the loop ended although
    // the pass changed something and passes were left, which the cap warning reports.
    EXPECT_GE(nl->get_gate_count(), 2 * entry);
    EXPECT_EQ(capture.first_out_of_order({first, "  reentry based on adder", "  will reenter based on heavy sweep",
                                          k_spring_cap}),
              "");
    EXPECT_EQ(capture.count(k_spring_cap), 1u);
  } else {
    EXPECT_LT(nl->get_gate_count(), 2 * entry);
    EXPECT_TRUE(capture.has(first));
    EXPECT_EQ(capture.count(k_spring_cap), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, SpringCleaningGrowth,
    ::testing::Values(GROWTH_CASE{"OneAdderShortRun", short_chain_adders(1, 0), false, 1, true},
                      GROWTH_CASE{"OneAdderLongRun", short_chain_adders(1, 0), true, 1, true},
                      GROWTH_CASE{"ThreeAdders", short_chain_adders(3, 0), false, 1, true},
                      GROWTH_CASE{"ExactlyTwice", k_one_bit_adder, false, 1, true},
                      // The same growth below twice the entry count: the loop goes on and ends
                      // when a pass changes nothing.
                      GROWTH_CASE{"PaddedShortRun", short_chain_adders(1, 20), false, 3, false},
                      GROWTH_CASE{"PaddedLongRun", short_chain_adders(1, 20), true, 3, false}),
    [](const ::testing::TestParamInfo<GROWTH_CASE>& info) { return std::string(info.param.name); });

TEST(SpringCleaningGrowth, ExactlyTwiceIsTwoGates) {
  // The boundary case above only tests "reaches twice" if the lowering really gives 2 gates.
  auto nl = cdb_read_netlist_string(k_one_bit_adder, "fixture");
  RTL_OPERATOR op;
  opt_spring_cleaning(&op, nl.get(), false, false, false);
  EXPECT_EQ(nl->get_gate_count(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Special replacements: the end of the loop
// ---------------------------------------------------------------------------------------------

// With selector-decoder pairs and multiplier twins still unhandled, only constant pushing through
// adder chains and the special adders change anything. Both run to their own fixed point, so a
// further pass changes something only through what the spring cleaning in between folded: a pair
// of constants becomes one constant, and the chain of adders halves. The sum of two odd constants
// is even, and a constant with a GND low bit lets the adder read that operand bit directly, which
// ends the pushing: two changing passes at most, below the cap of 10.
struct SPECIAL_CASE {
  const char* name;
  int adders;
  unsigned constants;
  unsigned changing_passes;
};
void PrintTo(const SPECIAL_CASE& c, std::ostream* os) { *os << c.name; }

class SpecialReplacementsEnd : public ::testing::TestWithParam<SPECIAL_CASE> {};

TEST_P(SpecialReplacementsEnd, EndsOnTheFirstPassThatChangesNothing) {
  const SPECIAL_CASE& c = GetParam();
  auto nl = cdb_read_netlist_string(constant_chain(c.adders, c.constants), "fixture");
  auto before = clone_netlist(*nl);
  RTL_OPERATOR op;
  op.m_verbose = 1;
  GW_DEBUG_CAPTURE capture;
  const uint32_t any = special_replacements(&op, nl.get());

  EXPECT_TRUE(expect_same_function(*before, *nl));
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_EQ(any, c.changing_passes > 0 ? 1u : 0u);
  // Every pass asks the special adders once; the last one changed nothing.
  EXPECT_EQ(capture.count_prefix("Converted "), c.changing_passes + 1);
  EXPECT_EQ(capture.count("Converted 0 special adders to alternate wiring"), c.changing_passes + 1);
  // One short spring cleaning after each changing pass, none after the last.
  EXPECT_EQ(capture.count_prefix("Spring cleaning pass 2 - "), c.changing_passes);
  EXPECT_EQ(capture.count(k_special_cap), 0u);
  if (c.changing_passes > 0) EXPECT_LT(adder_count(*nl), static_cast<unsigned>(c.adders));
  else EXPECT_EQ(adder_count(*nl), static_cast<unsigned>(c.adders));
}

INSTANTIATE_TEST_SUITE_P(Bounds, SpecialReplacementsEnd,
                         ::testing::Values(SPECIAL_CASE{"SingleAdder", 1, 0x11, 0},
                                           SPECIAL_CASE{"OnePair", 2, 0x21, 1},
                                           SPECIAL_CASE{"TwoLevels", 8, 0x21, 2},
                                           SPECIAL_CASE{"LongChainStillTwo", 32, 0x21, 2},
                                           SPECIAL_CASE{"EvenPairSumsStopAfterOne", 13, 0x55, 1}),
                         [](const ::testing::TestParamInfo<SPECIAL_CASE>& info) {
                           return std::string(info.param.name);
                         });

TEST(SpecialReplacementsEnd, NoAddersRunsOnePassAndNoCleaning) {
  auto nl = cdb_read_netlist_string(short_chain_adders(0, 2), "fixture");
  auto before = clone_netlist(*nl);
  RTL_OPERATOR op;
  op.m_verbose = 1;
  GW_DEBUG_CAPTURE capture;
  EXPECT_EQ(special_replacements(&op, nl.get()), 0u);
  EXPECT_TRUE(expect_same_function(*before, *nl));
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_EQ(capture.count_prefix("Converted "), 1u);
  EXPECT_EQ(capture.count_prefix("Spring cleaning pass"), 0u);
  EXPECT_EQ(capture.count(k_special_cap), 0u);
}
