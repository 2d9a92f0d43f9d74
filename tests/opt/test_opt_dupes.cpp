// Duplicate-gate extraction.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "msg_internal_error.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "opt_rtl_script.h"
#include "sutil_ops.h"
#include "gw_internal_error.h"

namespace {

// The debug channel captured as lines.
using TRACE = GW_DEBUG_CAPTURE;

unsigned live_nodes_of(const CDB_SGATE_NETLIST* nl, CDB_SGATE_TYPE type) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* node : nl->get_nodes()) n += node->get_sgate_type() == type;
  return n;
}

// Runs the pass on the fixture and checks that the result keeps the fixture's function; returns
// the pass's count, the rewritten netlist in *result.
int extract_keeping_function(const std::string& text, bool operators_only,
                             std::unique_ptr<CDB_SGATE_NETLIST>* result, const std::string& what = "") {
  auto before = cdb_read_netlist_string(text, "fixture");
  *result = cdb_read_netlist_string(text, "fixture");
  RTL_OPERATOR op;
  const int count = opt_extract_duplicate_gates(&op, result->get(), operators_only);
  EXPECT_TRUE(expect_same_function(*before, **result)) << what;
  return count;
}

// Pins a, b, c, clk; the two gates under test are nodes 10 and 11 (bodies given without the id),
// each driving an output pin.
std::string two_gates(const std::string& first, const std::string& second) {
  return "gwn 1\nnetlist \"d\"\ninput 1 \"a\"\ninput 2 \"b\"\ninput 3 \"c\"\ninput 4 \"clk\"\n" +
         first.substr(0, first.find(' ')) + " 10" + first.substr(first.find(' ')) + "\n" +
         second.substr(0, second.find(' ')) + " 11" + second.substr(second.find(' ')) + "\n" +
         "output 20 \"y0\" : 10.0\noutput 21 \"y1\" : 11.0\nend\n";
}

struct DUPE_CASE {
  const char* name;
  std::string first, second;
  CDB_SGATE_TYPE type;
  bool merged;
};

std::string adder(const char* attrs, const char* a) {
  return std::string("op ") + attrs + "\n  port A in : " + a + "\n  port B in : 2.0 3.0\n  port O out 2";
}

class OptDupes : public ::testing::TestWithParam<DUPE_CASE> {};

}  // namespace

TEST_P(OptDupes, MergesExactDuplicatesOnly) {
  const DUPE_CASE& c = GetParam();
  auto before = cdb_read_netlist_string(two_gates(c.first, c.second), "fixture");
  auto nl = cdb_read_netlist_string(two_gates(c.first, c.second), "fixture");
  const unsigned kind_before = live_nodes_of(nl.get(), c.type);
  RTL_OPERATOR op;
  const int merged = opt_extract_duplicate_gates(&op, nl.get(), false);
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  SIM_EQUIV_OPTIONS options;
  options.m_compare_registers = true;
  EXPECT_TRUE(expect_same_function(*before, *nl, options));
  EXPECT_EQ(merged, c.merged ? 1 : 0);
  EXPECT_EQ(live_nodes_of(nl.get(), c.type), kind_before - (c.merged ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptDupes,
    ::testing::Values(
        DUPE_CASE{"and", "and : 1.0 2.0", "and : 1.0 2.0", CDB_SGATE_COMB_ENUM, true},
        DUPE_CASE{"and_inverted_output", "and : 1.0 2.0\n  out 0 ~", "and : 1.0 2.0", CDB_SGATE_COMB_ENUM, true},
        DUPE_CASE{"and_swapped_inputs", "and : 1.0 2.0", "and : 2.0 1.0", CDB_SGATE_COMB_ENUM, false},
        DUPE_CASE{"and_one_input_differs", "and : 1.0 2.0", "and : 1.0 3.0", CDB_SGATE_COMB_ENUM, false},
        DUPE_CASE{"and_inversion_differs", "and : 1.0 2.0", "and : 1.0 ~2.0", CDB_SGATE_COMB_ENUM, false},
        DUPE_CASE{"and_vs_or", "and : 1.0 2.0", "or : 1.0 2.0", CDB_SGATE_COMB_ENUM, false},
        DUPE_CASE{"xor_with_constant", "xor : 1.0 2.0 VCC", "xor : 1.0 2.0 VCC", CDB_SGATE_COMB_ENUM, true},
        DUPE_CASE{"mux", "mux : d0=1.0 d1=2.0 sel=3.0", "mux : d0=1.0 d1=2.0 sel=3.0", CDB_SGATE_MUX_ENUM, true},
        DUPE_CASE{"mux_select_differs", "mux : d0=1.0 d1=2.0 sel=3.0", "mux : d0=1.0 d1=2.0 sel=~3.0",
                  CDB_SGATE_MUX_ENUM, false},
        // LUT merges are not counted (see below): these LUTs must stay apart.
        DUPE_CASE{"lut_mask_differs", "lut mask=0x6 : 1.0 2.0", "lut mask=0x8 : 1.0 2.0", CDB_SGATE_LUT_ENUM, false},
        DUPE_CASE{"luts_on_constants_only", "lut mask=0x1 : VCC", "lut mask=0x1 : VCC", CDB_SGATE_LUT_ENUM, false},
        // Registers are the register masher's: even exact twins are kept.
        DUPE_CASE{"registers_are_kept", "dff : d=1.0 clk=4.0 ena=2.0", "dff : d=1.0 clk=4.0 ena=2.0",
                  CDB_SGATE_DFF_ENUM, false},
        DUPE_CASE{"register_power_up_differs", "dff powerup=high,has_setting : d=1.0 clk=4.0",
                  "dff : d=1.0 clk=4.0", CDB_SGATE_DFF_ENUM, false},
        DUPE_CASE{"register_enable_differs", "dff : d=1.0 clk=4.0 ena=2.0", "dff : d=1.0 clk=4.0 ena=3.0",
                  CDB_SGATE_DFF_ENUM, false},
        DUPE_CASE{"adder", adder("kind=ADD", "1.0 2.0"), adder("kind=ADD", "1.0 2.0"), CDB_SGATE_OPERATOR_ENUM,
                  true},
        DUPE_CASE{"adder_signed_differs", adder("kind=ADD signed", "1.0 2.0"), adder("kind=ADD", "1.0 2.0"),
                  CDB_SGATE_OPERATOR_ENUM, false},
        DUPE_CASE{"adder_input_differs", adder("kind=ADD", "1.0 2.0"), adder("kind=ADD", "1.0 ~2.0"),
                  CDB_SGATE_OPERATOR_ENUM, false},
        DUPE_CASE{"adder_partition_differs", adder("kind=ADD partition=1", "1.0 2.0"),
                  adder("kind=ADD partition=2", "1.0 2.0"), CDB_SGATE_OPERATOR_ENUM, false}),
    [](const ::testing::TestParamInfo<DUPE_CASE>& info) { return std::string(info.param.name); });

// LUT merges happen but are not counted, and a pass that merged only LUTs ends the loop.
TEST(OptDupesPass, LutMergesAreNotCounted) {
  const std::string text = two_gates("lut mask=0x6 : 1.0 2.0", "lut mask=0x6 : 1.0 2.0");
  auto before = cdb_read_netlist_string(text, "fixture");
  auto nl = cdb_read_netlist_string(text, "fixture");
  RTL_OPERATOR op;
  TRACE trace;
  EXPECT_EQ(opt_extract_duplicate_gates(&op, nl.get(), false), 0);
  EXPECT_TRUE(expect_same_function(*before, *nl));
  EXPECT_EQ(live_nodes_of(nl.get(), CDB_SGATE_LUT_ENUM), 1u);
  EXPECT_TRUE(trace.has("Extracted 1 duplicate gates in pass 1 in 0 seconds: 0 ops, 0 xors, 0 combs, 0 muxes, 1 LUTs"));
  EXPECT_TRUE(trace.has("  dupe extract took 1 passes"));
  // A LUT whose flag byte has bit 1 set, or a locked one (bit 2, a clock mux), is left alone.
  for (const char* flags : {"lutflags=2", "lutflags=4"}) {
    auto flagged = cdb_read_netlist_string(
        two_gates(std::string("lut mask=0x6 ") + flags + " : 1.0 2.0", "lut mask=0x6 : 1.0 2.0"), "fixture");
    opt_extract_duplicate_gates(&op, flagged.get(), false);
    EXPECT_EQ(live_nodes_of(flagged.get(), CDB_SGATE_LUT_ENUM), 2u) << flags;
  }
}

TEST(OptDupesPass, OperatorsOnlyLeavesCombGates) {
  const std::string text = two_gates("and : 1.0 2.0", "and : 1.0 2.0");
  auto nl = cdb_read_netlist_string(text, "fixture");
  RTL_OPERATOR op;
  EXPECT_EQ(opt_extract_duplicate_gates(&op, nl.get(), true), 0);
  EXPECT_EQ(live_nodes_of(nl.get(), CDB_SGATE_COMB_ENUM), 2u);
}

// Chains of duplicates collapse over several passes: the second pass merges the gates that read
// the first pass's merged gates.
TEST(OptDupesPass, RepeatsUntilNothingMerges) {
  const char* text = R"(gwn 1
netlist "chain"
input 1 "a"
input 2 "b"
and 3 : 1.0 2.0
and 4 : 1.0 2.0
or 5 : 3.0 1.0
or 6 : 4.0 1.0
xor 7 : 5.0 2.0
xor 8 : 6.0 2.0
output 9 "y0" : 7.0
output 10 "y1" : 8.0
end
)";
  std::unique_ptr<CDB_SGATE_NETLIST> nl;
  EXPECT_EQ(extract_keeping_function(text, false, &nl), 3);
  EXPECT_EQ(live_nodes_of(nl.get(), CDB_SGATE_COMB_ENUM), 3u);
}

// Among many gates with keys of their own, a pair of duplicates is found wherever it stands in the
// list, and so is a pair that only the first pass's merges make (the readers of the merged twins).
TEST(OptDupesPass, FindsPairsAmongManyDistinctGates) {
  for (int place : {0, 37, 79}) {
    std::string text = "gwn 1\nnetlist \"many\"\n";
    for (int i = 1; i <= 9; ++i) text += "input " + std::to_string(i) + " \"i" + std::to_string(i) + "\"\n";
    int id = 100, outs = 0;
    auto gate = [&](const std::string& body) {
      text += body.substr(0, body.find(' ')) + " " + std::to_string(id) + body.substr(body.find(' ')) + "\n";
      text += "output " + std::to_string(5000 + outs) + " \"o" + std::to_string(outs) + "\" : " + std::to_string(id) + ".0\n";
      ++outs;
      return id++;
    };
    int twins[2] = {0, 0};
    for (int k = 0; k < 80; ++k) {
      if (k == place || k == 79 - place / 2) twins[k != place] = gate("and : 3.0 4.0");
      const int a = 1 + k % 9, b = 1 + (k / 9 + k % 9 + 1) % 9;
      if (a != 3 || b != 4) gate(std::string(k % 2 ? "or" : "xor") + " : " + std::to_string(a) + ".0 " + std::to_string(b) + ".0");
    }
    // Readers of the two twins: duplicates once the twins are one.
    gate("or : " + std::to_string(twins[0]) + ".0 5.0");
    gate("or : " + std::to_string(twins[1]) + ".0 5.0");
    text += "end\n";
    std::unique_ptr<CDB_SGATE_NETLIST> nl;
    EXPECT_EQ(extract_keeping_function(text, false, &nl, std::to_string(place)), 2) << place;
  }
}

// Random logic with planted twins: copies of earlier gates, and gates that read different twins
// of one gate and so become duplicates only once those merge, at every depth of the netlist. With
// and without an adder beside it (operators take the pass through the whole netlist in order),
// every twin goes, the function stays, and no two gates with fanout are left alike. The larger
// netlist needs a key table of several megabytes, which comes from storage of its own.
TEST(OptDupesPass, LeavesNoDuplicatesInRandomLogic) {
  struct INPUT {
    int m_source;
    bool m_inverted;
  };
  struct RUN {
    int m_size;
    bool m_with_adder;
    unsigned m_seed;
  };
  for (const RUN run : {RUN{1500, false, 76}, RUN{1500, true, 77}, RUN{30000, false, 78}, RUN{30000, true, 79}}) {
    const int size = run.m_size;
    const bool with_adder = run.m_with_adder;
    const std::string label = std::to_string(size) + (with_adder ? " gates with adder" : " gates");
    std::mt19937 rng(run.m_seed);
    std::string text = "gwn 1\nnetlist \"r\"\n";
    const int inputs = 24;
    for (int i = 1; i <= inputs; ++i) text += "input " + std::to_string(i) + " \"i" + std::to_string(i) + "\"\n";
    std::vector<int> signals;
    for (int i = 1; i <= inputs; ++i) signals.push_back(i);
    std::map<int, std::vector<int>> twins;  // a gate and its copies, by the gate's id
    int id = 1000;
    // A gate's text names each source through one of its twins, picked afresh for every copy.
    auto emit = [&](const std::string& kind, const std::vector<INPUT>& ins) {
      std::vector<std::string> refs;
      for (const INPUT& in : ins) {
        int source = in.m_source;
        if (twins.count(source)) source = twins[source][rng() % twins[source].size()];
        refs.push_back((in.m_inverted ? "~" : "") + std::to_string(source) + ".0");
      }
      std::string body = kind + " " + std::to_string(id);
      if (kind == "mux") body += " : d0=" + refs[0] + " d1=" + refs[1] + " sel=" + refs[2];
      else body += (kind == "lut" ? " mask=0x6 :" : " :") + (" " + refs[0] + " " + refs[1]);
      text += body + "\n";
      return id++;
    };
    for (int g = 0; g < size; ++g) {
      static const char* kinds[] = {"and", "or", "xor", "mux", "lut"};
      const std::string kind = kinds[rng() % 5];
      std::vector<INPUT> ins(kind == "mux" ? 3 : 2);
      for (INPUT& in : ins) {
        const size_t window = std::min<size_t>(signals.size(), 64);
        in = INPUT{signals[signals.size() - 1 - rng() % window], rng() % 4 == 0};
      }
      const int gate = emit(kind, ins);
      twins[gate] = {gate};
      signals.push_back(gate);
      // One gate in five gets a copy right behind it.
      if (rng() % 5 == 0) twins[gate].push_back(emit(kind, ins));
    }
    if (with_adder)
      text += "op " + std::to_string(id++) + " kind=ADD\n  port A in : 1.0 2.0\n  port B in : 3.0 4.0\n  port O out 2\n";
    for (int g = 1000; g < id; ++g)
      text += "output " + std::to_string(99000 + g) + " \"o" + std::to_string(g) + "\" : " + std::to_string(g) + ".0\n";
    text += "end\n";
    std::unique_ptr<CDB_SGATE_NETLIST> nl;
    const int merged = extract_keeping_function(text, false, &nl, label);
    EXPECT_GT(merged, size / 10) << label;
    // No two gates with fanout of the same kind read the same inputs. Every input of these gates
    // is driven, so two such gates are both readers of their first input's source.
    int alike = 0;
    auto counts = [](const CDB_SGATE_NODE* n) {
      return (sutil_is_a_comb(n) || sutil_is_a_mux(n) || sutil_is_a_lut(n)) && n->has_fanout();
    };
    for (CDB_SGATE_NODE* a : nl->get_nodes()) {
      if (!counts(a)) continue;
      ASSERT_TRUE(a->get_input_term(0)->get_source()) << label;
      for (CDB_SGATE_ITERM* r : a->get_input_term(0)->get_source()->fanouts()) {
        CDB_SGATE_NODE* b = r->get_my_node();
        alike += b != a && a->get_id() < b->get_id() && counts(b) && same_kind_of_gate(a, b) &&
                 opt_gates_are_duplicates(a, b);
      }
    }
    EXPECT_EQ(alike, 0) << label;
  }
}

TEST(OptDupesPass, WidelyUsedSourcesAreNotScanned) {
  // Both inputs of the two ANDs come from sources with 600 fanouts each.
  std::string text = "gwn 1\nnetlist \"w\"\ninput 1 \"a\"\ninput 2 \"b\"\nand 3 : 1.0 2.0\nand 4 : 1.0 2.0\n";
  for (int i = 0; i < 600; ++i) text += "output " + std::to_string(100 + i) + " \"o" + std::to_string(i) + "\" : " +
                                        std::to_string(1 + i % 2) + ".0\n";
  text += "output 5 \"y0\" : 3.0\noutput 6 \"y1\" : 4.0\nend\n";
  // Pin fanouts: each pin drives 300 outputs plus the ANDs: make both exceed 512.
  for (int i = 0; i < 600; ++i) text.insert(text.rfind("end"), "output " + std::to_string(1000 + i) + " \"p" +
                                                                   std::to_string(i) + "\" : " +
                                                                   std::to_string(1 + i % 2) + ".0\n");
  auto nl = cdb_read_netlist_string(text, "fixture");
  RTL_OPERATOR op;
  EXPECT_EQ(opt_extract_duplicate_gates(&op, nl.get(), false), 0);
  EXPECT_EQ(live_nodes_of(nl.get(), CDB_SGATE_COMB_ENUM), 2u);
}

// Duplicates with one widely used source and one that is not are merged, also when the pass finds
// them only after merging the gates that feed them.
TEST(OptDupesPass, OneNarrowSourceIsEnoughToMerge) {
  std::string text = "gwn 1\nnetlist \"n\"\ninput 1 \"a\"\ninput 2 \"b\"\ninput 7 \"c\"\n"
                     "and 3 : 1.0 2.0\nand 4 : 1.0 2.0\nor 8 : 3.0 1.0\nor 9 : 4.0 1.0\n"
                     "xor 10 : 1.0 7.0\nxor 11 : 1.0 7.0\n";
  for (int i = 0; i < 600; ++i) text += "output " + std::to_string(100 + i) + " \"o" + std::to_string(i) + "\" : 1.0\n";
  for (int i = 0; i < 600; ++i) text += "output " + std::to_string(1000 + i) + " \"p" + std::to_string(i) + "\" : 2.0\n";
  text += "output 20 \"y0\" : 8.0\noutput 21 \"y1\" : 9.0\noutput 22 \"y2\" : 10.0\noutput 23 \"y3\" : 11.0\nend\n";
  std::unique_ptr<CDB_SGATE_NETLIST> nl;
  // The ANDs (both sources widely used) stay two; the XORs (c is narrow) merge. The ORs read the
  // wide a and one AND each: they are duplicates only if the ANDs merge, which they do not.
  EXPECT_EQ(extract_keeping_function(text, false, &nl), 1);
  EXPECT_EQ(live_nodes_of(nl.get(), CDB_SGATE_COMB_ENUM), 5u);
}

TEST(OptDupesPass, CascadeChainsAreWaived) {
  const char* text = R"(gwn 1
netlist "casc"
input 1 "a"
input 2 "b"
and 3 : 1.0 2.0
and 4 : 1.0 2.0
and 5 : 3.0@3 1.0
and 6 : 4.0@3 2.0
output 7 "y0" : 5.0
output 8 "y1" : 6.0
end
)";
  auto nl = cdb_read_netlist_string(text, "fixture");
  RTL_OPERATOR op;
  TRACE trace;
  EXPECT_EQ(opt_extract_duplicate_gates(&op, nl.get(), false), 0);
  EXPECT_TRUE(trace.has("WARNING - dupe extract waived due to cascade"));
  EXPECT_EQ(live_nodes_of(nl.get(), CDB_SGATE_COMB_ENUM), 4u);
}

TEST(OptDupesPass, XorsOfTheLowBitsMoveToTheAdderSum) {
  const char* text = R"(gwn 1
netlist "x"
input 1 "a0"
input 2 "a1"
input 3 "b0"
op 4 "add" kind=ADD
  port CIN in : GND
  port A in : 1.0 2.0
  port B in : ~3.0 GND
  port O out 2
xor 5 : 1.0 3.0
xor 6 : ~3.0 1.0
output 7 "s" : 4.1
output 8 "x0" : 5.0
output 9 "x1" : 6.0
end
)";
  std::unique_ptr<CDB_SGATE_NETLIST> nl;
  EXPECT_EQ(extract_keeping_function(text, true, &nl), 2);
  EXPECT_EQ(live_nodes_of(nl.get(), CDB_SGATE_COMB_ENUM), 0u);
}

// The XOR feeds the adder's own upper operand bit: the adder keeps reading the XOR (moving that
// fanout would make the adder read its own sum), while the readers outside the adder's fanin (the
// output pin and a gate behind the adder) move to the sum.
TEST(OptDupesPass, XorReadByItsAdderKeepsThatFanout) {
  const char* text = R"(gwn 1
netlist "x"
input 1 "a0"
input 2 "a1"
input 3 "b0"
op 4 "add" kind=ADD
  port CIN in : GND
  port A in : 1.0 5.0
  port B in : 3.0 2.0
  port O out 2
xor 5 : ~1.0 ~3.0
and 6 : 5.0 4.1
output 7 "s1" : 4.1
output 8 "x0" : 5.0
output 9 "y" : 6.0
end
)";
  std::unique_ptr<CDB_SGATE_NETLIST> nl;
  EXPECT_EQ(extract_keeping_function(text, true, &nl), 1);
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  ASSERT_EQ(live_nodes_of(nl.get(), CDB_SGATE_COMB_ENUM), 2u);
  for (CDB_SGATE_NODE* n : nl->get_nodes()) {
    if (n->get_name() == "add") {
      EXPECT_EQ(n->get_output_term(0)->get_fanout_count(), 2u);
    } else if (sutil_is_a_two_xor(n)) {
      EXPECT_EQ(n->get_single_oterm()->get_fanout_count(), 1u);
    }
  }
}

TEST(OptDupesPass, AdderWithLiveCarryIn) {
  const char* text = R"(gwn 1
netlist "x"
input 1 "a0"
input 2 "b0"
input 3 "ci"
op 4 "add" kind=ADD
  port CIN in : 3.0
  port A in : 1.0
  port B in : 2.0
  port O out 1
xor 5 : 1.0 2.0
output 7 "s" : 4.0
output 8 "x0" : 5.0
end
)";
  auto before = cdb_read_netlist_string(text, "fixture");
  auto nl = cdb_read_netlist_string(text, "fixture");
  CDB_SGATE_NODE* add = nullptr;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_name() == "add") add = n;
  EXPECT_EQ(internal_error_of([&] { opt_extract_xors_to_adder_sum0(add); }), "The carry in should be stripped already");
  // The pass skips the folding for such an adder (its sum bit 0 is not A0 XOR B0), so a legal
  // netlist runs through and keeps its function.
  RTL_OPERATOR op;
  EXPECT_EQ(opt_extract_duplicate_gates(&op, nl.get(), true), 0);
  EXPECT_EQ(live_nodes_of(nl.get(), CDB_SGATE_COMB_ENUM), 1u);
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

TEST(OptDupesPass, KindChecks) {
  auto nl = cdb_read_netlist_string(two_gates("buf : 1.0", "buf : 1.0"), "fixture");
  std::vector<CDB_SGATE_NODE*> bufs;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_sgate_type() == CDB_SGATE_BUFFER_ENUM) bufs.push_back(n);
  ASSERT_EQ(bufs.size(), 2u);
  EXPECT_EQ(internal_error_of([&] { same_kind_of_gate(bufs[0], bufs[1]); }),
            "sutil_is_a_op (sgate_a) || sutil_is_a_comb (sgate_a) || sutil_is_a_mux (sgate_a) || sutil_is_a_lut (sgate_a)");
  EXPECT_EQ(internal_error_of([&] { same_kind_of_gate(bufs[0], nullptr); }), "sgate_a && sgate_b");
  // Registers are not a kind that duplicate extraction merges.
  auto regs = cdb_read_netlist_string(two_gates("dff : d=1.0 clk=4.0", "dff : d=1.0 clk=4.0"), "fixture");
  std::vector<CDB_SGATE_NODE*> dffs;
  for (CDB_SGATE_NODE* n : regs->get_nodes())
    if (n->get_sgate_type() == CDB_SGATE_DFF_ENUM) dffs.push_back(n);
  ASSERT_EQ(dffs.size(), 2u);
  EXPECT_EQ(internal_error_of([&] { same_kind_of_gate(dffs[0], dffs[1]); }),
            "sutil_is_a_op (sgate_a) || sutil_is_a_comb (sgate_a) || sutil_is_a_mux (sgate_a) || sutil_is_a_lut (sgate_a)");
  EXPECT_EQ(internal_error_of([&] { opt_extract_duplicates_of_gate(dffs[0], true); }),
            "sutil_is_a_op (sgate) || sutil_is_a_comb (sgate) || sutil_is_a_mux (sgate) || sutil_is_a_lut (sgate)");
}

TEST(OptDupesPass, InvertedMergeComplementsTheFanouts) {
  // The twin's fanouts read the complement of the keeper afterwards.
  auto nl = cdb_read_netlist_string(two_gates("and : 1.0 2.0", "and : 1.0 2.0"), "fixture");
  auto reference = cdb_read_netlist_string(two_gates("and : 1.0 2.0", "and : 1.0 2.0\n  out 0 ~"), "fixture");
  std::vector<CDB_SGATE_NODE*> gates;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_sgate_type() == CDB_SGATE_COMB_ENUM) gates.push_back(n);
  opt_merge_inverted_duplicate(gates[0], gates[1]);
  nl->prepare_for_use();
  nl->sweep();
  EXPECT_TRUE(expect_same_function(*reference, *nl));
  EXPECT_EQ(live_nodes_of(nl.get(), CDB_SGATE_COMB_ENUM), 1u);
}

// The steps reach the pass through the script engine.
TEST(OptDupesPass, ScriptSteps) {
  const std::string text = two_gates("and : 1.0 2.0", "and : 1.0 2.0");
  for (const char* step : {"extract_dupe_ops", "extract_dupe_ops_and_comb"}) {
    CDB_SGATE_HIERARCHY hierarchy("top");
    hierarchy.set_netlist(cdb_read_netlist_string(text, "fixture").release());
    auto before = clone_netlist(*hierarchy.get_netlist());
    const RTL_SCRIPT_STEP rows[] = {{step, "", ""}};
    RTL_SCRIPT script;
    script.process_script(hierarchy.get_netlist(), &hierarchy, nullptr, nullptr, SCRIPT_FROM_ARRAY, rows, 1, nullptr,
                          nullptr);
    EXPECT_TRUE(expect_same_function(*before, *hierarchy.get_netlist()));
    EXPECT_EQ(live_nodes_of(hierarchy.get_netlist(), CDB_SGATE_COMB_ENUM), std::string(step).size() > 16 ? 1u : 2u)
        << step;
  }
}
