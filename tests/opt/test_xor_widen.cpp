// XOR widening and factoring inside the ODC pass: inversions pushed out of XORs, XOR trees
// widened into wide XORs, equal XORs merged and wide XORs reusing the XORs they contain; and the
// gate's own sweep that these rely on. Every rewrite is checked with the simulator against the
// netlist before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "gw_internal_error.h"
#include "opt_rtl_odc.h"
#include "sutil_aux.h"
#include "sutil_ops.h"

namespace {

using NL = CDB_SGATE_NETLIST;

// Pins a b c d e (ids 1-5); the body; output pins y0, y1, ... (ids 90 on) reading the terminals.
std::string design(const std::string& body, const std::vector<std::string>& outs) {
  std::string t = "gwn 1\nnetlist \"t\"\ninput 1 \"a\"\ninput 2 \"b\"\ninput 3 \"c\"\ninput 4 \"d\"\ninput 5 \"e\"\n" +
                  body + "\n";
  for (size_t i = 0; i < outs.size(); ++i)
    t += "output " + std::to_string(90 + i) + " \"y" + std::to_string(i) + "\" : " + outs[i] + "\n";
  return t + "end\n";
}

CDB_SGATE_NODE* node(NL* nl, uint32_t id) {
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_id() == id) return n;
  return nullptr;
}

// The ids of the nodes that drive the node's inputs, sorted; 0 for a constant input.
std::vector<uint32_t> drivers(NL* nl, uint32_t id) {
  std::vector<uint32_t> v;
  for (CDB_SGATE_ITERM* t : node(nl, id)->iterms())
    v.push_back(t->get_source() ? t->get_source()->get_my_node()->get_id() : 0);
  std::sort(v.begin(), v.end());
  return v;
}

bool any_inverted_input(NL* nl, uint32_t id) {
  for (CDB_SGATE_ITERM* t : node(nl, id)->iterms())
    if (t->is_inverted()) return true;
  return false;
}

// Output pin y<k> reads node id (through any inversion).
bool output_reads(NL* nl, unsigned k, uint32_t id) {
  CDB_SGATE_ITERM* t = node(nl, 90 + k)->get_input_term(0);
  return t->get_source() && t->get_source()->get_my_node()->get_id() == id;
}

struct WIDEN_CASE {
  const char* title;
  std::string text;
  std::function<bool(NL*)> pass;    // the call, with its expected result checked inside
  std::function<bool(NL*)> effect;  // what the call did
};

class XorWiden : public ::testing::TestWithParam<WIDEN_CASE> {};

TEST_P(XorWiden, KeepsTheFunction) {
  const WIDEN_CASE& c = GetParam();
  std::unique_ptr<NL> nl = cdb_read_netlist_string(c.text, "fixture");
  nl->prepare_for_use();
  auto before = clone_netlist(*nl);
  EXPECT_TRUE(c.pass(nl.get()));
  nl->prepare_for_use();
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_TRUE(expect_same_function(*before, *nl));
  EXPECT_TRUE(c.effect(nl.get()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XorWiden,
    ::testing::Values(
        // XOR(!a, !b) is XOR(a, b): the two inversions cancel and nothing reaches the fanouts.
        WIDEN_CASE{"two_inversions_cancel", design("xor 10 : ~1.0 ~2.0", {"10.0"}),
                   [](NL* nl) { return !opt_push_xor_input_inversions(node(nl, 10)); },
                   [](NL* nl) {
                     return !any_inverted_input(nl, 10) && !node(nl, 90)->get_input_term(0)->is_inverted();
                   }},
        // XOR(!a, b) is !XOR(a, b): every fanout input's inversion toggles.
        WIDEN_CASE{"one_inversion_moves_to_the_fanouts", design("xor 10 : ~1.0 2.0\nand 11 : ~10.0 3.0", {"10.0", "11.0"}),
                   [](NL* nl) { return opt_push_xor_input_inversions(node(nl, 10)); },
                   [](NL* nl) {
                     return !any_inverted_input(nl, 10) && node(nl, 90)->get_input_term(0)->is_inverted() &&
                            !node(nl, 11)->get_input_term(0)->is_inverted() && !node(nl, 10)->get_output_term(0)->is_inverted();
                   }},
        // An XOR without fanout keeps its inversions and is not widened.
        WIDEN_CASE{"no_fanout_no_change", design("xor 10 : 1.0 2.0\nxor 11 : ~1.0 10.0", {"1.0"}),
                   [](NL* nl) { return !opt_push_xor_input_inversions(node(nl, 11)) && !opt_widen_xor(node(nl, 11)); },
                   [](NL* nl) { return any_inverted_input(nl, 11) && drivers(nl, 11) == std::vector<uint32_t>{1, 10}; }},
        // XOR(XOR(a, b), c) is XOR(a, b, c); the inner XOR is left for the sweep.
        WIDEN_CASE{"xor_of_xor_widened", design("xor 10 : 1.0 2.0\nxor 11 : 10.0 3.0", {"11.0"}),
                   [](NL* nl) { return opt_widen_xor(node(nl, 11)); },
                   [](NL* nl) {
                     return drivers(nl, 11) == std::vector<uint32_t>{1, 2, 3} && !node(nl, 10)->has_fanout();
                   }},
        // The inner XOR's inverted input comes along and is pushed out again.
        WIDEN_CASE{"inner_inversion_comes_along", design("xor 10 : ~1.0 2.0\nxor 11 : 10.0 3.0", {"11.0"}),
                   [](NL* nl) { return opt_widen_xor(node(nl, 11)); },
                   [](NL* nl) {
                     return drivers(nl, 11) == std::vector<uint32_t>{1, 2, 3} && !any_inverted_input(nl, 11) &&
                            node(nl, 90)->get_input_term(0)->is_inverted();
                   }},
        // An inverted input is never absorbed.
        WIDEN_CASE{"inverted_input_not_absorbed", design("xor 10 : 1.0 2.0\nxor 11 : ~10.0 3.0", {"11.0"}),
                   [](NL* nl) { return !opt_widen_xor(node(nl, 11)); },
                   [](NL* nl) { return drivers(nl, 11) == std::vector<uint32_t>{3, 10}; }},
        // An XOR read through an inverted output terminal is not absorbed either: its readers
        // see its complement.
        WIDEN_CASE{"inverted_output_not_absorbed", design("xor 10 : 1.0 2.0\n  out 0 ~\nxor 11 : 10.0 3.0", {"11.0"}),
                   [](NL* nl) { return !opt_widen_xor(node(nl, 11)); },
                   [](NL* nl) { return drivers(nl, 11) == std::vector<uint32_t>{3, 10}; }},
        // A VCC input of the inner XOR comes along as a VCC input, which the sweep folds into an
        // inversion.
        WIDEN_CASE{"inner_vcc_comes_along", design("xor 10 : 1.0 VCC 2.0\nxor 11 : 10.0 3.0", {"11.0"}),
                   [](NL* nl) { return opt_widen_xor(node(nl, 11)); },
                   [](NL* nl) {
                     return drivers(nl, 11) == std::vector<uint32_t>{1, 2, 3} && node(nl, 90)->get_input_term(0)->is_inverted();
                   }},
        // XOR(XOR(a, b), a) is b: the repeated input cancels and the gate reads b alone.
        WIDEN_CASE{"repeated_input_cancels", design("xor 10 : 1.0 2.0\nxor 11 : 10.0 1.0", {"11.0"}),
                   [](NL* nl) { return opt_widen_xor(node(nl, 11)); },
                   [](NL* nl) { return drivers(nl, 11) == std::vector<uint32_t>{2}; }},
        // The shared inner XOR keeps serving its other fanout.
        WIDEN_CASE{"shared_inner_xor_stays", design("xor 10 : 1.0 2.0\nxor 11 : 10.0 3.0", {"11.0", "10.0"}),
                   [](NL* nl) { return opt_widen_xor(node(nl, 11)); },
                   [](NL* nl) { return drivers(nl, 11) == std::vector<uint32_t>{1, 2, 3} && output_reads(nl, 1, 10); }},
        // The entry: a chain of XORs becomes one wide XOR.
        WIDEN_CASE{"entry_widens_a_chain", design("xor 10 : 1.0 2.0\nxor 11 : 10.0 3.0\nxor 12 : 4.0 11.0", {"12.0"}),
                   [](NL* nl) { return opt_widen_and_factor_xors(nl); },
                   [](NL* nl) {
                     return drivers(nl, 12) == std::vector<uint32_t>{1, 2, 3, 4} && !node(nl, 10) && !node(nl, 11);
                   }},
        // Two XORs of the same three inputs: the second one's fanouts read the first.
        WIDEN_CASE{"equal_input_sets_merged", design("xor 10 : 1.0 2.0 3.0\nxor 11 : 3.0 1.0 2.0", {"10.0", "11.0"}),
                   [](NL* nl) { return !opt_widen_and_factor_xors(nl); },
                   [](NL* nl) { return output_reads(nl, 0, 10) && output_reads(nl, 1, 10) && !node(nl, 11); }},
        // XOR(a, b, c) is reused inside XOR(a, b, c, d, e).
        WIDEN_CASE{"sub_xor_reused", design("xor 10 : 1.0 2.0 3.0\nxor 11 : 1.0 2.0 3.0 4.0 5.0", {"10.0", "11.0"}),
                   [](NL* nl) { return !opt_widen_and_factor_xors(nl); },
                   [](NL* nl) { return drivers(nl, 11) == std::vector<uint32_t>{4, 5, 10}; }},
        // The narrower one may come second.
        WIDEN_CASE{"sub_xor_reused_backwards", design("xor 10 : 1.0 2.0 3.0 4.0\nxor 11 : 2.0 4.0", {"10.0", "11.0"}),
                   [](NL* nl) { return !opt_widen_and_factor_xors(nl); },
                   [](NL* nl) { return drivers(nl, 10) == std::vector<uint32_t>{1, 3, 11}; }},
        // XOR(a, b, c) and XOR(a, b, d): neither holds the other.
        WIDEN_CASE{"no_subset_no_change", design("xor 10 : 1.0 2.0 3.0\nxor 11 : 1.0 2.0 4.0", {"10.0", "11.0"}),
                   [](NL* nl) { return !opt_widen_and_factor_xors(nl); },
                   [](NL* nl) {
                     return drivers(nl, 10) == std::vector<uint32_t>{1, 2, 3} && drivers(nl, 11) == std::vector<uint32_t>{1, 2, 4};
                   }},
        // A VCC input is no driver: a subset test over drivers would miss it.
        WIDEN_CASE{"vcc_input_blocks_reuse", design("xor 10 : 1.0 2.0 VCC\nxor 11 : 1.0 2.0 3.0", {"10.0", "11.0"}),
                   [](NL* nl) { return !opt_factor_xor_pair(node(nl, 10), node(nl, 11)); },
                   [](NL* nl) { return drivers(nl, 11) == std::vector<uint32_t>{1, 2, 3}; }},
        // An XOR read inverted is not a sub-XOR of another (its fanouts see its complement).
        WIDEN_CASE{"inverted_output_not_reused",
                   design("xor 10 : 1.0 2.0\n  out 0 ~\nxor 11 : 1.0 2.0 3.0", {"10.0", "11.0"}),
                   [](NL* nl) { return !opt_factor_xor_pair(node(nl, 10), node(nl, 11)); },
                   [](NL* nl) { return drivers(nl, 11) == std::vector<uint32_t>{1, 2, 3}; }}),
    [](const ::testing::TestParamInfo<WIDEN_CASE>& info) { return std::string(info.param.title); });

TEST(XorWidenEntry, WithoutXorsNothingIsReported) {
  std::unique_ptr<NL> nl = cdb_read_netlist_string(design("and 10 : 1.0 2.0\nxor 11 : 3.0", {"10.0", "11.0"}), "fixture");
  GW_DEBUG_CAPTURE trace(3);
  EXPECT_FALSE(opt_widen_and_factor_xors(nl.get()));
  EXPECT_FALSE(trace.has("XOR REPORT - "));
}

TEST(XorWidenEntry, ReportCountsWidths) {
  std::unique_ptr<NL> nl = cdb_read_netlist_string(
      design("xor 10 : 1.0 2.0\nxor 11 : 10.0 3.0\nxor 12 : 4.0 5.0", {"11.0", "12.0"}), "fixture");
  GW_DEBUG_CAPTURE trace(3);
  EXPECT_TRUE(opt_widen_and_factor_xors(nl.get()));
  EXPECT_TRUE(trace.has("   There are 2 widend XORs"));
  EXPECT_TRUE(trace.has("   Width min 2 max 3"));
  EXPECT_TRUE(trace.has("   0 in bin CRC-32 256 bit with init"));
}

TEST(XorWidenEntry, NonXorArgumentsAreInternalErrors) {
  std::unique_ptr<NL> nl = cdb_read_netlist_string(design("and 10 : 1.0 2.0\nxor 11 : 1.0 2.0", {"10.0", "11.0"}), "fixture");
  CDB_SGATE_NODE* a = node(nl.get(), 10);
  EXPECT_EQ(internal_error_of([&] { opt_widen_xor(a); }), "sutil_is_a_xor (xor_gate)");
  EXPECT_EQ(internal_error_of([&] { opt_sweep_xor(a); }), "sutil_is_a_xor(xor_gate)");
  EXPECT_EQ(internal_error_of([&] { opt_push_xor_input_inversions(a); }), "sutil_is_a_xor (xor_gate)");
  std::vector<CDB_SGATE_OTERM*> list{nullptr};
  EXPECT_EQ(internal_error_of([&] { opt_collect_xors(nl.get(), &list); }), "xor_list->size() == 0");
  std::vector<CDB_SGATE_OTERM*> toggles{node(nl.get(), 1)->get_output_term(0)};
  node(nl.get(), 11)->get_input_term(0)->set_inverted(true);
  EXPECT_EQ(internal_error_of([&] { opt_toggle_xor_inputs(node(nl.get(), 11), &toggles); }), "!iterm->is_inverted()");
}

// ---------------------------------------------------------------------------------------------
// The gate's own sweep
// ---------------------------------------------------------------------------------------------

struct SWEEP_CASE {
  const char* title;
  std::string body;
  bool changes;
  std::vector<uint32_t> left;  // drivers of node 10 afterwards
};

class GateSweep : public ::testing::TestWithParam<SWEEP_CASE> {};

TEST_P(GateSweep, FoldsOwnInputs) {
  const SWEEP_CASE& c = GetParam();
  std::unique_ptr<NL> nl = cdb_read_netlist_string(design(c.body, {"10.0"}), "fixture");
  auto before = clone_netlist(*nl);
  EXPECT_EQ(node(nl.get(), 10)->mls_sweep(false), c.changes);
  EXPECT_EQ(drivers(nl.get(), 10), c.left);
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GateSweep,
    ::testing::Values(SWEEP_CASE{"xor_constants", "xor 10 : 1.0 GND VCC 2.0", true, {1, 2}},
                      SWEEP_CASE{"xor_pair_cancels", "xor 10 : 1.0 2.0 1.0", true, {2}},
                      SWEEP_CASE{"xor_opposite_pair_inverts", "xor 10 : 1.0 2.0 ~1.0", true, {2}},
                      SWEEP_CASE{"xor_everything_cancels", "xor 10 : ~1.0 1.0", true, {}},
                      SWEEP_CASE{"xor_three_of_one_driver", "xor 10 : 1.0 1.0 1.0 2.0", true, {1, 2}},
                      SWEEP_CASE{"xor_nothing_to_do", "xor 10 : 1.0 2.0", false, {1, 2}},
                      SWEEP_CASE{"and_neutral_and_repeat", "and 10 : 1.0 VCC 1.0 ~1.0", true, {1, 1}},
                      SWEEP_CASE{"or_neutral", "or 10 : GND 2.0", true, {2}},
                      SWEEP_CASE{"and_dominating_left_to_the_netlist_sweep", "and 10 : GND 2.0", false, {0, 2}}),
    [](const ::testing::TestParamInfo<SWEEP_CASE>& info) { return std::string(info.param.title); });

TEST(HostNames, ParentsAndTheirIds) {
  HDB_INSTANCE_NAME cell("top|sub|cell"), other("top|sub|x"), up("top|y"), root("z");
  EXPECT_EQ(cell.get_parent()->get_string(), "top|sub");
  EXPECT_EQ(root.get_parent()->get_string(), "");
  const unsigned sub = HDB_NAME_MGR::get_iname_id(cell.get_parent().get());
  EXPECT_NE(sub, 0u);
  EXPECT_EQ(HDB_NAME_MGR::get_iname_id(other.get_parent().get()), sub);
  EXPECT_NE(HDB_NAME_MGR::get_iname_id(up.get_parent().get()), sub);
  EXPECT_EQ(HDB_NAME_MGR::get_iname_id(nullptr), 0u);

  std::unique_ptr<NL> nl = cdb_read_netlist_string(design("xor 10 : 1.0 2.0", {"10.0"}), "fixture");
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    for (CDB_SGATE_OTERM* o : n->oterms()) {
      o->set_aux(7);
      o->set_aux2(9);
    }
  sutil_reset_aux_and_aux2_values(nl.get());
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    for (CDB_SGATE_OTERM* o : n->oterms()) EXPECT_EQ(o->get_aux() + o->get_aux2(), 0u);
}

}  // namespace
