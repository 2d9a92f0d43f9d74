// Choice gates: the area cost table and decision, area resolution on fixtures, offering, the
// feedback repair and splatter. Every rewrite is compared with the netlist before it by the
// simulator, registers over several cycles; choice gates are checked to have agreeing sides.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_choice_check.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "gw_internal_error.h"
#include "opt_choice.h"
#include "opt_choice_int.h"
#include "rtl_host_calls.h"
#include "sutil_choice.h"

namespace {

// Switches on the register comparison for fixtures that hold flip-flops. The two LUT-only tests
// near the end of these tests call expect_same_function without it, since they have no register
// contents to compare.
SIM_EQUIV_OPTIONS with_registers() {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  return o;
}

// Linear search by id that returns null when no node has the id. The tests lean on both outcomes:
// a null result is the evidence that a gate was removed, while calls that dereference the result
// directly require the id to be in the fixture.
CDB_SGATE_NODE* node_id(const CDB_SGATE_NETLIST* nl, uint32_t id) {
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_id() == id) return n;
  return nullptr;
}

// Counts choice gates and not choice bits, so one CHOICE operator counts once whatever its width.
unsigned count_choices(const CDB_SGATE_NETLIST& nl) {
  unsigned k = 0;
  for (CDB_SGATE_NODE* n : nl.get_nodes()) k += sutil_is_a_choice_op(n);
  return k;
}

// The (pattern, bit) pairs on which a choice gate's sides differed, over 16 cycles.
uint64_t choice_mismatches(const CDB_SGATE_NETLIST& nl) { return gw_choice_mismatches(nl, 16, 0x2545F4914F6CDD1Dull); }

// ---------------------------------------------------------------------------------------------
// The cost table and the decision
// ---------------------------------------------------------------------------------------------

const char* k_cost_gates = R"(gwn 1
netlist "c"
input 1 "a"
input 2 "b"
input 3 "c"
input 4 "d"
input 5 "e"
input 6 "f"
input 7 "clk"
lut 10 mask=0x8 : 1.0 2.0
lut 11 mask=0x80 : 1.0 2.0 3.0
lut 12 mask=0x8000 : 1.0 2.0 3.0 4.0
lut 13 mask=0x80000000 : 1.0 2.0 3.0 4.0 5.0
lut 14 mask=0x8000000000000000 : 1.0 2.0 3.0 4.0 5.0 6.0
lut 15 mask=0x2 : 1.0
and 16 : 1.0 2.0 3.0 4.0
inv 17 : 1.0
mux 18 : d0=1.0 d1=2.0 sel=3.0
op 19 kind=ADD
  port A in : 1.0 2.0 3.0
  port B in : 4.0 5.0 6.0
  port O out 3
op 20 kind=LESS_THAN
  port CIN in : GND
  port A in : 1.0 2.0
  port B in : 3.0 4.0
  port O out 1
dff 21 : d=1.0 clk=7.0
buf 22 type=plain : 1.0
op 23 kind=MUX
  port A in : 3.0
  port B in : 1.0 2.0
  port O out 1
output 30 "y" : 16.0
end
)";

// Expected prices by shape: LUTs of 1 to 6 inputs cost 0, 10, 30, 40, 50 and 90; an AND costs 10
// per input beyond the first, so four inputs give 30; ADD and LESS_THAN cost 30 per bit, so 90 for
// three bits and 60 for two. Registers, buffers, the MUX operator and input pins have no price and
// return -1, which is distinct from the inverter's true price of 0.
TEST(Choice, AreaCostTable) {
  auto nl = cdb_read_netlist_string(k_cost_gates, "cost");
  const struct {
    uint32_t id;
    int cost;
  } cases[] = {{10, 10}, {11, 30}, {12, 40}, {13, 50}, {14, 90}, {15, 0},  {16, 30}, {17, 0},
               {18, 30}, {19, 90}, {20, 60}, {21, -1}, {22, -1}, {23, -1}, {1, -1}};
  for (const auto& c : cases) EXPECT_EQ(opt_choice_gate_cost(node_id(nl.get(), c.id)), c.cost) << "gate " << c.id;
  // A cone costs the sum of its gates: 10 for the two-input LUT plus 30 for the four-input AND
  // gives 40.
  EXPECT_EQ(opt_choice_cone_cost({node_id(nl.get(), 10), node_id(nl.get(), 16)}), 40);
  // One gate without a price makes the whole cone unpriced. The -1 must not be added as a number,
  // which would give 10 - 1 = 9 and make the cone look cheap.
  EXPECT_EQ(opt_choice_cone_cost({node_id(nl.get(), 10), node_id(nl.get(), 21)}), -1) << "a register is unpriced";
}

// A wins only when it is at least 30 % cheaper: 70 against 100 is enough, 71 is not, and 20
// against 30 is a saving of a third. B wins when it costs no more than A, ties included. A cost of
// 0 on either side also gives B, and -1 on either side leaves the bit undecided. In the remaining
// range, such as 80 against 100, A is cheaper but not by enough, so nothing is decided.
TEST(Choice, AreaDecisionTable) {
  using A = OPT_CHOICE_AREA;
  const struct {
    int a, b;
    A want;
  } cases[] = {
      {100, 100, A::PREFER_B}, {70, 100, A::PREFER_A},  {71, 100, A::UNDECIDED}, {100, 101, A::UNDECIDED},
      {100, 99, A::PREFER_B},  {0, 50, A::PREFER_B},    {50, 0, A::PREFER_B},    {-1, 10, A::UNDECIDED},
      {10, -1, A::UNDECIDED},  {20, 30, A::PREFER_A},   {80, 100, A::UNDECIDED},
  };
  for (const auto& c : cases) EXPECT_EQ(opt_choice_area_decision(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

// ---------------------------------------------------------------------------------------------
// Area resolution
// ---------------------------------------------------------------------------------------------

// One choice bit between a side-A and a side-B cone of a..i; y reads it. `extra` adds gates.
std::string one_bit_choice(const std::string& side_a, const std::string& side_b, const std::string& a_driver,
                           const std::string& b_driver, const std::string& extra = "") {
  // Fixed ids: inputs a to i are 1 to 9, the clock is 50, the choice gate 60 and the output y 70.
  // Side and extra gates must use other ids, and their text must end in a newline because it is
  // pasted in directly. A driver is either "id.output", such as "11.0", or a constant such as GND.
  std::string t = "gwn 1\nnetlist \"ch\"\n";
  const char* names = "abcdefghi";
  for (int i = 0; i < 9; ++i) t += "input " + std::to_string(i + 1) + " \"" + names[i] + "\"\n";
  t += "input 50 \"clk\"\n";
  t += side_a + side_b + extra;
  t += "op 60 kind=CHOICE\n  port A in : " + a_driver + "\n  port B in : " + b_driver + "\n  port O out 1\n";
  t += "output 70 \"y\" : 60.0\nend\n";
  return t;
}

// One row of the area test. The kept and gone lists need not name every gate; they hold the ids
// whose survival or removal shows which side won.
struct AREA_CASE {
  const char* name;
  std::string netlist;
  // 0 decides by area alone, 10 takes side A where the areas leave the bit open, and a negative
  // value leaves the choice in place and only removes unread gates.
  int effort;
  std::vector<uint32_t> kept, gone;  // gates that stay and that go
  // True when the CHOICE operator itself must still be in the netlist after the pass, meaning that
  // the bit was not resolved.
  bool choice_left;
};

std::vector<AREA_CASE> area_cases() {
  // Side A: and(a,b) then and(.,c), cost 20. Side B: one three-input AND, cost 20.
  const std::string two_ands = "and 10 : 1.0 2.0\nand 11 : 10.0 3.0\n";
  // The thirty percent case reuses this text as side A with another id: substr(0, 4) keeps "and ",
  // "10" replaces "20" and substr(6) keeps the rest. The text must therefore keep a two-digit id
  // at position 4.
  const std::string and3 = "and 20 : 1.0 2.0 3.0\n";
  // Side B of cost 30: the two ANDs and a third that reads a again.
  const std::string three_ands = "and 20 : 1.0 2.0\nand 21 : 20.0 3.0\nand 22 : 21.0 1.0\n";
  // Cost 80 against cost 100: A is cheaper, but not by 30 %.
  const std::string and9 = "and 10 : 1.0 2.0 3.0 4.0 5.0 6.0 7.0 8.0 9.0\n";
  // The last two pins read a and b again, so the function equals that of the nine-input AND while
  // the price counts eleven pins: 10 * 10 = 100 against 10 * 8 = 80.
  const std::string and11 = "and 20 : 1.0 2.0 3.0 4.0 5.0 6.0 7.0 8.0 9.0 1.0 2.0\n";
  // Both register sides load and(a, b) on the same clock, so they agree in each cycle. The
  // flip-flop makes both cones cost -1, so effort 0 leaves the choice open and effort 10 settles
  // it for side A.
  const std::string reg_a = "and 10 : 1.0 2.0\ndff 11 \"q\" : d=10.0 clk=50.0\n";
  const std::string reg_b = "and 20 : 1.0 2.0\ndff 21 \"q2\" : d=20.0 clk=50.0\n";
  return {
      {"tie goes to B", one_bit_choice(two_ands, and3, "11.0", "20.0"), 0, {20}, {10, 11}, false},
      {"A thirty percent cheaper", one_bit_choice(and3.substr(0, 4) + "10" + and3.substr(6), three_ands, "10.0", "22.0"),
       0, {10}, {20, 21, 22}, false},
      {"eighty against a hundred stays", one_bit_choice(and9, and11, "10.0", "20.0"), 0, {10, 20}, {}, true},
      {"effort 10 forces A", one_bit_choice(and9, and11, "10.0", "20.0"), 10, {10}, {20}, false},
      {"register in cone stays", one_bit_choice(reg_a, reg_b, "11.0", "21.0"), 0, {11, 21}, {}, true},
      {"register in cone forced to A", one_bit_choice(reg_a, reg_b, "11.0", "21.0"), 10, {11}, {21}, false},
      // Side A's gate is read by another output too: its cone is empty and side B wins.
      {"empty side A", one_bit_choice(two_ands, and3, "11.0", "20.0", "output 71 \"w\" : 11.0\n"), 0, {10, 11, 20},
       {}, false},
      {"empty side B", one_bit_choice(two_ands, and3, "11.0", "20.0", "output 71 \"w\" : 20.0\n"), 0, {10, 11, 20},
       {}, false},
      // The same source on both sides: resolved at once whatever the areas.
      {"same source", one_bit_choice(two_ands, "", "11.0", "11.0"), 0, {10, 11}, {}, false},
      // A constant side: B tied to the constant the A cone computes (a & ~a).
      {"constant B", one_bit_choice("and 10 : 1.0 ~1.0\n", "", "10.0", "GND"), 0, {}, {10}, false},
      {"negative effort only sweeps", one_bit_choice(two_ands, and3, "11.0", "20.0", "and 80 : 1.0 2.0\n"), -1,
       {10, 11, 20}, {80}, true},
  };
}

// Each row runs the pass on a freshly read netlist. In the first row cone A holds ANDs 10 and 11
// at cost 20 and cone B holds AND 20 at cost 20; the tie goes to B, y then reads gate 20, and the
// unread gates 10 and 11 are swept.
TEST(Choice, AreaResolutionCases) {
  for (const AREA_CASE& c : area_cases()) {
    SCOPED_TRACE(c.name);
    auto nl = cdb_read_netlist_string(c.netlist, c.name);
    // If the sides disagreed, taking either of them could change the function and the comparison
    // below would blame the pass. Being an ASSERT, a failure here ends the whole test, so the
    // later rows do not run.
    ASSERT_EQ(choice_mismatches(*nl), 0u) << "the fixture's sides agree";
    // The pass edits the netlist in place, so the reference copy has to be taken before the call.
    auto before = clone_netlist(*nl);
    GW_DEBUG_CAPTURE trace;
    opt_decide_choices(nl.get(), c.effort);
    EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
    EXPECT_EQ(count_choices(*nl) != 0, c.choice_left);
    for (uint32_t id : c.kept) EXPECT_NE(node_id(nl.get(), id), nullptr) << "gate " << id << " stays";
    for (uint32_t id : c.gone) EXPECT_EQ(node_id(nl.get(), id), nullptr) << "gate " << id << " goes";
    // The message is expected in every row, also for negative effort and for bits that are
    // resolved without looking at areas.
    EXPECT_TRUE(trace.has("Looked at 1 choice gates"));
  }
}

// After the area decision the next pass ties both inputs of every resolved bit to VCC and the
// one after finds nothing: three calls of the pass, the last without change.
TEST(Choice, ResolvedBitsAreDetachedThenTheLoopEnds) {
  auto nl = cdb_read_netlist_string(one_bit_choice("and 10 : 1.0 2.0\nand 11 : 10.0 3.0\n", "and 20 : 1.0 2.0 3.0\n",
                                                   "11.0", "20.0"), "passes");
  // This pointer is used across all three calls. That works because opt_choice_resolve_by_area
  // only rewires the gate and leaves its removal to a later sweep.
  CDB_SGATE_OPERATOR* gate = node_id(nl.get(), 60)->cast_to_operator();
  EXPECT_TRUE(opt_choice_resolve_by_area(gate));
  // The first call has moved the reader y to the winning side, so the gate's output is unread
  // while its two inputs are still connected.
  EXPECT_FALSE(gate->has_fanout());
  EXPECT_TRUE(opt_choice_resolve_by_area(gate));
  // With port A tied to VCC, AND 11 has lost its only reader. Until this step the unread choice
  // gate would still keep the losing cone alive.
  EXPECT_TRUE(gate->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(0)->is_vcc());
  EXPECT_TRUE(gate->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(0)->is_vcc());
  EXPECT_FALSE(opt_choice_resolve_by_area(gate));
}

TEST(Choice, FanoutFreeConeLeavesTheNetlistAsItWas) {
  // The two sides do not compute the same function here, which is harmless because this test does
  // not simulate. The inverted pins matter for the compare at the end: an inversion lost while the
  // cone is collected would change the connections.
  auto nl = cdb_read_netlist_string(one_bit_choice("and 10 : 1.0 ~2.0\nand 11 : ~10.0 3.0\n", "and 20 : 1.0 2.0 3.0\n",
                                                   "11.0", "20.0"), "cone");
  // Every connection as it was (the fanout lists may come back in another order).
  auto connections = [&] {
    std::string text = cdb_write_netlist_string(nl.get()), kept;
    // The loop steps by line and relies on the text ending in a newline. Without one, find would
    // return npos, and npos + 1 wraps to 0, which would start the scan again from the top.
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at + 1);
      if (line.rfind("  fanout", 0) != 0) kept += line;
      at = end + 1;
    }
    return kept;
  };
  const std::string before = connections();
  CDB_SGATE_OPERATOR* gate = node_id(nl.get(), 60)->cast_to_operator();
  std::vector<CDB_SGATE_NODE*> cone;
  opt_choice_fanout_free_cone({gate->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(0)}, &cone);
  // Both ANDs; the pins are read by side B too.
  ASSERT_EQ(cone.size(), 2u);
  // The cone is listed from the choice input backwards: gate 11 drives the choice, and gate 10
  // follows because gate 11 is its only reader.
  EXPECT_EQ(cone[0]->get_id(), 11u);
  EXPECT_EQ(cone[1]->get_id(), 10u);
  EXPECT_EQ(connections(), before);
  // The result vector must be empty on entry. It still holds gates 11 and 10 from the first call,
  // so the second call stops with an internal error and does not append to it.
  EXPECT_EQ(internal_error_of([&] { opt_choice_fanout_free_cone({gate->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(0)}, &cone); }),
            "fo_free_gates->size() == 0");
  // Cleared so that the null terminal is what the next call trips over, and not the check for an
  // empty result vector.
  cone.clear();
  EXPECT_EQ(internal_error_of([&] { opt_choice_fanout_free_cone({nullptr}, &cone); }), "iterm");
}

// ---------------------------------------------------------------------------------------------
// Offering
// ---------------------------------------------------------------------------------------------

std::string chain_of_ands(unsigned n) {
  // Each AND takes the previous gate and b, so the chain has exactly n gates with ids from 10
  // upwards; the output is 5 to stay clear of them. For n = 2 the gates are 10 (a, b) and 11 (gate
  // 10, b), and y reads 11.
  std::string t = "gwn 1\nnetlist \"chain\"\ninput 1 \"a\"\ninput 2 \"b\"\n";
  std::string prev = "1.0";
  for (unsigned i = 0; i < n; ++i) {
    t += "and " + std::to_string(10 + i) + " : " + prev + " 2.0\n";
    prev = std::to_string(10 + i) + ".0";
  }
  return t + "output 5 \"y\" : " + prev + "\nend\n";
}

// The size limit is inclusive: 1000 gates pass and 1001 do not. A netlist with nothing but pins is
// refused, as is one that holds a LUT or a multiplier, while a single register is enough to
// qualify.
TEST(Choice, QualificationForOffering) {
  const struct {
    const char* name;
    std::string netlist;
    bool accepted;
  } cases[] = {
      {"1000 gates", chain_of_ands(1000), true},
      {"1001 gates", chain_of_ands(1001), false},
      {"pins only", "gwn 1\nnetlist \"p\"\ninput 1 \"a\"\noutput 2 \"y\" : 1.0\nend\n", false},
      {"one register", "gwn 1\nnetlist \"r\"\ninput 1 \"a\"\ninput 2 \"clk\"\ndff 3 \"q\" : d=1.0 clk=2.0\noutput 4 \"y\" : 3.0\nend\n",
       true},
      {"a LUT", "gwn 1\nnetlist \"l\"\ninput 1 \"a\"\ninput 2 \"b\"\nlut 3 mask=0x8 : 1.0 2.0\noutput 4 \"y\" : 3.0\nend\n", false},
      {"a multiplier",
       "gwn 1\nnetlist \"m\"\ninput 1 \"a\"\ninput 2 \"b\"\nop 3 kind=MULT\n  port A in : 1.0\n  port B in : 2.0\n  port O out 1\n"
       "output 4 \"y\" : 3.0\nend\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto nl = cdb_read_netlist_string(c.netlist, c.name);
    // The predicate is checked on its own first, then opt_offer_choices is run on the same
    // netlist. Its log line and the number of choice gates must tell the same story as the
    // predicate.
    EXPECT_EQ(opt_choice_netlist_qualifies(nl.get()), c.accepted);
    auto before = clone_netlist(*nl);
    CMP_FACADE_STANDIN facade;
    GW_DEBUG_CAPTURE trace;
    opt_offer_choices(nl.get(), &facade);
    EXPECT_EQ(trace.has("Accepted for choice gating."), c.accepted);
    // One choice gate is made for the netlist as a whole, even when a thousand gates were copied.
    EXPECT_EQ(count_choices(*nl), c.accepted ? 1u : 0u);
    if (!c.accepted) {
      // A refusal is compared as written text, which is stricter than a simulation: a rewrite that
      // kept the function would still fail here.
      EXPECT_EQ(cdb_write_netlist_string(nl.get()), cdb_write_netlist_string(before.get())) << "left untouched";
    }
    EXPECT_EQ(choice_mismatches(*nl), 0u);
    // A register is unpriced: effort 10 settles what the areas leave open.
    opt_decide_choices(nl.get(), 10);
    EXPECT_EQ(count_choices(*nl), 0u);
    EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  }
}

// Operators, MUXes and registers: side B is the lowered, LUT-mapped copy.
const char* k_mixed = R"(gwn 1
netlist "mixed"
input 1 "a0"
input 2 "a1"
input 3 "b0"
input 4 "b1"
input 5 "s"
input 6 "clk"
op 10 kind=ADD
  port A in : 1.0 2.0
  port B in : 3.0 4.0
  port O out 2
op 11 kind=LESS_THAN
  port CIN in : GND
  port A in : 1.0 2.0
  port B in : 3.0 4.0
  port O out 1
mux 12 : d0=10.0 d1=10.1 sel=5.0
dff 13 "q" : d=12.0 clk=6.0
xor 14 : 13.0 11.0
dff 15 "r" : d=14.0 clk=6.0
output 20 "y0" : 10.0
output 21 "y1" : 15.0
output 22 "y2" : 13.0
end
)";

// The netlist from before the offer is the reference throughout, so a mistake made while offering
// shows up as well as one made while deciding.
TEST(Choice, OfferedCopyIsMappedToLutsAndAgrees) {
  auto nl = cdb_read_netlist_string(k_mixed, "mixed");
  auto before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade;
  opt_offer_choices(nl.get(), &facade);
  ASSERT_EQ(count_choices(*nl), 1u);
  EXPECT_EQ(choice_mismatches(*nl), 0u);
  // The fixture itself has no LUT, so any LUT found now comes from the mapped copy on side B.
  EXPECT_GT(nl->get_node_count_of_type(CDB_SGATE_LUT_ENUM), 0u);
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  // The registers leave the areas unpriced: effort 0 keeps the choice, effort 10 takes side A.
  for (int effort : {0, 10}) {
    // The decision edits its netlist, so each effort gets its own clone and both start from the
    // same offered state.
    auto copy = clone_netlist(*nl);
    opt_decide_choices(copy.get(), effort);
    EXPECT_EQ(count_choices(*copy), effort == 10 ? 0u : 1u) << effort;
    EXPECT_TRUE(expect_same_function(*before, *copy, with_registers())) << effort;
  }
}

TEST(Choice, ParallelRunSkipsOfferingBeforeCutting) {
  auto nl = cdb_read_netlist_string(k_mixed, "mixed");
  const std::string before = cdb_write_netlist_string(nl.get());
  CMP_FACADE_STANDIN facade;
  GW_DEBUG_CAPTURE trace;
  // The flag outlives this test, so it has to be cleared again before the test ends.
  // EXPECT_NO_THROW also catches an exception from the call, which lets the clearing line below
  // run in that case too.
  cdb_sgate_set_synthesis_running_in_parallel();
  EXPECT_NO_THROW(opt_offer_choices(nl.get(), &facade));
  cdb_sgate_clear_synthesis_running_in_parallel();
  EXPECT_EQ(cdb_write_netlist_string(nl.get()), before);
  EXPECT_TRUE(trace.has("offer_choices skipped: synthesis runs in parallel and the mappers are not made thread-safe"));
}

// ---------------------------------------------------------------------------------------------
// Feedback repair
// ---------------------------------------------------------------------------------------------

// Two copies of one register, each fed back through the choice of the two; `w` optionally reads
// side A's next-state XOR too (then that feedback must stay).
std::string feedback_fixture(bool read_outside) {
  // The loop is a toggle: both XORs combine the choice output 30 with t, and both registers load
  // the result. The text stops before "end" so that the optional output can still be appended.
  std::string t = R"(gwn 1
netlist "fb"
input 1 "t"
input 2 "clk"
xor 10 : 30.0 1.0
dff 11 "ra" : d=10.0 clk=2.0
xor 12 : 30.0 1.0
dff 13 "rb" : d=12.0 clk=2.0
op 30 kind=CHOICE
  port A in : 11.0
  port B in : 13.0
  port O out 1
output 40 "y" : 30.0
)";
  if (read_outside) t += "output 41 \"w\" : 10.0\n";
  return t + "end\n";
}

TEST(Choice, FeedbacksThroughChoiceReadTheirOwnRegister) {
  for (bool outside : {false, true}) {
    SCOPED_TRACE(outside ? "side A's feedback also read outside" : "plain");
    auto nl = cdb_read_netlist_string(feedback_fixture(outside), "fb");
    auto before = clone_netlist(*nl);
    GW_DEBUG_CAPTURE trace;
    opt_fix_dazo_choice_fbks(nl.get());
    EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
    EXPECT_EQ(choice_mismatches(*nl), 0u);
    const CDB_SGATE_NODE* xa = node_id(nl.get(), 10);
    const CDB_SGATE_NODE* xb = node_id(nl.get(), 12);
    // Pin 0 is the one the fixture wires to the choice output. In the plain case it moves to
    // register 11; when w also reads XOR 10 it stays on gate 30, because changing the XOR would
    // change what w sees before the choice is decided. Side B moves to register 13 either way.
    EXPECT_EQ(xa->get_input_term(0)->get_source()->get_my_node()->get_id(), outside ? 30u : 11u);
    EXPECT_EQ(xb->get_input_term(0)->get_source()->get_my_node()->get_id(), 13u);
    // The logged count is 1 in both rounds, although with w present only side B's feedback pin is
    // moved. It is therefore not a count of rewired pins.
    EXPECT_TRUE(trace.has("Replaced 1 qfbks on choice gates"));
    // Either decision keeps the function.
    for (int effort : {10, 0}) {
      auto copy = clone_netlist(*nl);
      opt_decide_choices(copy.get(), effort);
      EXPECT_TRUE(expect_same_function(*before, *copy, with_registers()));
    }
  }
}

TEST(Choice, FeedbackRepairChecksItsInputs) {
  auto nl = cdb_read_netlist_string(feedback_fixture(false), "fb");
  CDB_SGATE_OPERATOR* gate = node_id(nl.get(), 30)->cast_to_operator();
  // The fixture is read with both sides connected and then broken by hand. The repair demands a
  // source on each side of the bit and stops with an internal error otherwise.
  gate->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(0)->disconnect_from_source(2);
  EXPECT_EQ(internal_error_of([&] { opt_fix_dazo_choice_fbks(nl.get()); }),
            "cdb_is_connected(iterm_a) && cdb_is_connected(iterm_b)");
  // Calls the helper directly with XOR 10 where it expects a register, which its first argument
  // check rejects.
  EXPECT_EQ(internal_error_of([&] { opt_choice_repair_feedbacks(node_id(nl.get(), 10), gate->get_output_term(0), 1); }),
            "sutil_is_a_dff(dff,true)");
}

// ---------------------------------------------------------------------------------------------
// Splatter
// ---------------------------------------------------------------------------------------------

const char* k_operators = R"(gwn 1
netlist "ops"
input 1 "a0"
input 2 "a1"
input 3 "b0"
input 4 "b1"
input 5 "s"
input 6 "clk"
op 10 kind=ADD
  port A in : 1.0 2.0
  port B in : 3.0 4.0
  port O out 2
op 11 kind=LESS_THAN
  port CIN in : GND
  port A in : 1.0 2.0
  port B in : 3.0 4.0
  port O out 1
op 12 kind=MUX
  port A in : 5.0 ~1.0
  port B in : 1.0 2.0 3.0 4.0
  port O out 1
op 13 kind=DECODE
  port A in : 1.0 5.0
  port O out 4
op 14 kind=MULT
  port A in : 1.0 2.0
  port B in : 3.0 4.0
  port O out 2
op 15 kind=SHL
  port A in : 1.0 2.0 3.0
  port DIST in : 5.0
  port O out 3
buf 20 type=soft : VCC
buf 21 type=plain : ~5.0
buf 22 type=carry : 11.0
and 23 : 20.0 21.0 22.0
dff 24 "q" : d=23.0 clk=6.0
output 30 "y0" : 10.0
output 31 "y1" : 10.1
output 32 "y2" : 12.0
output 33 "y3" : 13.2
output 34 "y4" : 14.1
output 35 "y5" : 15.2
output 36 "y6" : 24.0
output 37 "y7" : 21.0
output 38 "y8" : 20.0
end
)";

TEST(Choice, SplatterLowersEveryOperatorAndBypassesBuffers) {
  auto nl = cdb_read_netlist_string(k_operators, "ops");
  auto before = clone_netlist(*nl);
  // Set before the run, because the step messages checked further down are written while
  // opt_splatter is working.
  cfg_set_value("rtl_splatter_verbose", "on");
  CMP_FACADE_STANDIN facade;
  GW_DEBUG_CAPTURE trace;
  opt_splatter(nl.get(), &facade, false);
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  EXPECT_EQ(nl->get_node_count_of_type(CDB_SGATE_OPERATOR_ENUM), 0u);
  // The fixture's buffers are bypassed and swept (a lowering stage may make buffers of its own).
  for (uint32_t id : {20u, 21u, 22u}) EXPECT_EQ(node_id(nl.get(), id), nullptr) << "buffer " << id;
  // The inverted buffer's reader y7 reads s inverted; the soft buffer's reader is tied to VCC.
  const CDB_SGATE_ITERM* y7 = node_id(nl.get(), 37)->get_input_term(0);
  // Bypassing must combine both inversions on the way: y7 read buffer 21 plainly and the buffer
  // read s inverted, so y7 ends on input 5 with its own pin inverted.
  EXPECT_EQ(y7->get_source()->get_my_node()->get_id(), 5u);
  EXPECT_TRUE(y7->is_inverted());
  EXPECT_TRUE(node_id(nl.get(), 38)->get_input_term(0)->is_vcc());
  EXPECT_EQ(trace.count_prefix("Netlist has "), 10u);
  auto logged_step = [&](int step) {
    // The gate count in the middle of the message is left unchecked, so only the prefix and this
    // tail are matched. Comparing at the end of the line keeps step 1 apart from step 11: " gates
    // at step 1" is not a suffix of a line ending in "step 11".
    const std::string tail = " gates at step " + std::to_string(step);
    for (const std::string& l : trace.lines())
      if (l.rfind("Netlist has ", 0) == 0 && l.size() > tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0)
        return true;
    return false;
  };
  for (int step : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11}) EXPECT_TRUE(logged_step(step)) << "step " << step;
  // Together with the count of ten messages this fixes the set exactly: steps 1 and 3 to 11, each
  // logged once.
  EXPECT_FALSE(logged_step(2));
}

TEST(Choice, SplatterWithoutOperatorsOnlyUnmapsAndSweeps) {
  auto nl = cdb_read_netlist_string(R"(gwn 1
netlist "l"
input 1 "a"
input 2 "b"
lut 3 mask=0x6 : 1.0 2.0
and 4 : 1.0 2.0
output 5 "y" : 3.0
end
)", "luts");
  auto before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade;
  opt_splatter(nl.get(), &facade, false);
  EXPECT_TRUE(expect_same_function(*before, *nl));
  // No LUT may be left, yet the function is unchanged, so LUT 3 must have been rewritten as plain
  // gates.
  EXPECT_EQ(nl->get_node_count_of_type(CDB_SGATE_LUT_ENUM), 0u);
  EXPECT_EQ(node_id(nl.get(), 4), nullptr) << "the unread AND is swept";
}

// A buffer that splatter bypasses must have a connected input.
TEST(Choice, SplatterRefusesAnUnconnectedBuffer) {
  auto nl = cdb_read_netlist_string("gwn 1\nnetlist \"b\"\ninput 1 \"a\"\nbuf 2 type=soft : 1.0\noutput 3 \"y\" : 2.0\nend\n",
                                    "buf");
  node_id(nl.get(), 2)->get_input_term(0)->disconnect_from_source(2);
  CMP_FACADE_STANDIN facade;
  // The expected string is the text of the failed check itself, including the blank before the
  // parenthesis, so rewording that check breaks this line.
  EXPECT_EQ(internal_error_of([&] { opt_splatter(nl.get(), &facade, false); }), "cdb_is_connected (iterm)");
}

// The export: the given cells get their unmapped copy as side B.
TEST(Choice, UnmappedCopiesOfCellsAgree) {
  auto nl = cdb_read_netlist_string(R"(gwn 1
netlist "w"
input 1 "a"
input 2 "b"
input 3 "c"
lut 10 mask=0x96 : 1.0 2.0 3.0
lut 11 mask=0x8 : 10.0 1.0
output 20 "y" : 11.0
output 21 "z" : 10.0
end
)", "cells");
  auto before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade;
  // LUT 10 drives both LUT 11 and the output z. A cell that is read inside the group as well as
  // outside it is thus part of the case.
  std::vector<CDB_SGATE_NODE*> gates = {node_id(nl.get(), 10), node_id(nl.get(), 11)};
  opt_create_choices_for_all_sgates_based_on_unmapping(nl.get(), &facade, gates);
  ASSERT_EQ(count_choices(*nl), 1u);
  EXPECT_EQ(choice_mismatches(*nl), 0u);
  EXPECT_TRUE(expect_same_function(*before, *nl));
  // Effort 0 is enough here, unlike in the register fixtures above, where the unpriced flip-flops
  // keep the choice open.
  opt_decide_choices(nl.get(), 0);
  EXPECT_EQ(count_choices(*nl), 0u);
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

}  // namespace
