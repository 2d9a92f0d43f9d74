// The observability don't-care engine: per-gate rewriting, implication, stuck learning, the cone
// cache, the XOR collapse, the local ODC sweep, cloning, don't-care buffers and the pass driver.
// Every rewrite is checked with the simulator against the netlist before it (registers over
// cycles; the reference reads its don't-care buffers as unknown).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "gw_internal_error.h"
#include "opt_rtl_odc.h"
#include "sutil_carry.h"
#include "sutil_ops.h"

namespace {

using TRACE = GW_DEBUG_CAPTURE;
using PRED = std::function<bool(CDB_SGATE_NETLIST*)>;

SIM_EQUIV_OPTIONS with_registers() {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  return o;
}

// Pins a b c d e (ids 1-5) and clk (6); the body's nodes; output pins y0, y1, ... (ids 90 on)
// reading the given terminals.
std::string design(const std::string& body, const std::vector<std::string>& outs) {
  std::string t = "gwn 1\nnetlist \"t\"\ninput 1 \"a\"\ninput 2 \"b\"\ninput 3 \"c\"\ninput 4 \"d\"\ninput 5 \"e\"\n"
                  "input 6 \"clk\"\n" + body + "\n";
  for (size_t i = 0; i < outs.size(); ++i)
    t += "output " + std::to_string(90 + i) + " \"y" + std::to_string(i) + "\" : " + outs[i] + "\n";
  return t + "end\n";
}

CDB_SGATE_NODE* node(CDB_SGATE_NETLIST* nl, uint32_t id) {
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_id() == id) return n;
  return nullptr;
}

CDB_SGATE_ITERM* in(CDB_SGATE_NETLIST* nl, uint32_t id, unsigned k) { return node(nl, id)->get_input_term(k); }

// The node id that input k of node id reads, or 0 for a constant or unconnected input.
uint32_t reads(CDB_SGATE_NETLIST* nl, uint32_t id, unsigned k) {
  CDB_SGATE_ITERM* t = in(nl, id, k);
  return t->get_source() ? t->get_source()->get_my_node()->get_id() : 0;
}

unsigned count_comb(CDB_SGATE_NETLIST* nl, CDB_COMB_TYPE type) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* g : nl->get_nodes()) n += sutil_is_comb_of_type(g, type) && g->get_output_term(0)->has_fanout();
  return n;
}

unsigned count_dont_cares(CDB_SGATE_NETLIST* nl) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* g : nl->get_nodes()) n += sutil_is_a_dont_care_buffer(g);
  return n;
}

// The output pin y<k> reads a constant.
bool output_constant(CDB_SGATE_NETLIST* nl, unsigned k, bool value) {
  nl->prepare_for_use();
  nl->sweep();
  CDB_SGATE_ITERM* t = in(nl, 90 + k, 0);
  if (t->is_vcc_or_gnd()) return t->is_vcc() == value;
  return false;
}

struct ODC_CASE {
  const char* title;
  std::string text;
  PRED effect;
};

// Reads the case, runs `pass`, checks the netlist is valid and computes what it computed.
void check_rewrite(const ODC_CASE& c, const std::function<void(CDB_SGATE_NETLIST*)>& pass) {
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_string(c.text, "fixture");
  nl->prepare_for_use();
  auto before = clone_netlist(*nl);
  pass(nl.get());
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
  EXPECT_TRUE(c.effect(nl.get()));
}

std::string title_of(const ::testing::TestParamInfo<ODC_CASE>& info) { return info.param.title; }

// ---------------------------------------------------------------------------------------------
// The per-gate driver on one gate
// ---------------------------------------------------------------------------------------------

struct GATE_CASE {
  ODC_CASE c;
  uint32_t gate;  // the node handed to the per-gate driver
};

class ProcessGate : public ::testing::TestWithParam<GATE_CASE> {};

TEST_P(ProcessGate, RewritesUnderTheObservabilityCondition) {
  const GATE_CASE& g = GetParam();
  check_rewrite(g.c, [&](CDB_SGATE_NETLIST* nl) {
    RTL_ODC odc;
    odc.clear_all_marks(nl);
    EXPECT_TRUE(odc.process_gate(node(nl, g.gate), odc.m_cone_depth, nl));
    EXPECT_TRUE(odc.m_marked_oterms.empty());
    for (CDB_SGATE_NODE* n : nl->get_nodes())
      for (CDB_SGATE_OTERM* o : n->oterms()) EXPECT_EQ(o->get_aux(), 0u);
  });
}

const char* const k_reg_inputs = "and 11 : 1.0 2.0\nand 12 : 2.0 3.0\nand 13 : 3.0 4.0\nand 14 : 4.0 5.0\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessGate,
    ::testing::Values(
        // Under b = 1 the OR reads 1: AND(b, OR(b, c)) keeps b alone.
        GATE_CASE{{"and_of_or_ties_the_or_input",
                   design("or 10 : 2.0 3.0\nand 11 : 2.0 10.0", {"11.0", "10.0"}),
                   [](CDB_SGATE_NETLIST* nl) { return in(nl, 11, 1)->is_vcc(); }},
                  11},
        // A clear tied to VCC hides every other input: each becomes GND in turn.
        GATE_CASE{{"clear_at_vcc_ties_the_other_inputs",
                   design(std::string(k_reg_inputs) + "dff 20 \"q\" : d=11.0 clk=6.0 aclr=VCC preset=12.0 ena=13.0 "
                          "adata=14.0 aload=5.0",
                          {"20.0"}),
                   [](CDB_SGATE_NETLIST* nl) {
                     for (unsigned k : {CDB_DFF_D, CDB_DFF_PRESET, CDB_DFF_ENA, CDB_DFF_ADATA, CDB_DFF_ALOAD})
                       if (!in(nl, 20, k)->is_gnd()) return false;
                     return true;
                   }},
                  20},
        // The load data is seen only under ALOAD = 1, so its AND with the load signal loses it.
        // Clear, preset and clock enable are unconnected (a register as Yosys JSON gives it):
        // unused controls read inactive.
        GATE_CASE{{"load_data_under_aload_with_unused_controls",
                   design("and 10 : 2.0 4.0\ndff 20 \"q\" : d=1.0 clk=6.0 aload=2.0 adata=10.0", {"20.0"}),
                   [](CDB_SGATE_NETLIST* nl) { return in(nl, 10, 0)->is_vcc(); }},
                  20},
        // With the clock enable on b, D = AND(b, c) loses b.
        GATE_CASE{{"data_under_clock_enable",
                   design("and 10 : 2.0 3.0\ndff 20 \"q\" : d=10.0 clk=6.0 ena=2.0", {"20.0"}),
                   [](CDB_SGATE_NETLIST* nl) { return in(nl, 10, 0)->is_vcc(); }},
                  20},
        // Two outputs of one decoder are never 1 together.
        GATE_CASE{{"decoder_outputs_never_both_hot",
                   design("op 12 \"dec\" kind=DECODE\n  port A in : 1.0 2.0\n  port O out 4\nand 13 : 12.0 12.1",
                          {"13.0", "12.2"}),
                   [](CDB_SGATE_NETLIST* nl) { return output_constant(nl, 0, false); }},
                  13},
        // Output 3 hot makes the others 0, so their OR is 0 too.
        GATE_CASE{{"decoder_hot_output_clears_the_others",
                   design("op 12 \"dec\" kind=DECODE\n  port A in : 1.0 2.0\n  port O out 4\nor 13 : 12.0 12.1\n"
                          "and 14 : 12.3 13.0",
                          {"14.0", "13.0"}),
                   [](CDB_SGATE_NETLIST* nl) { return output_constant(nl, 0, false); }},
                  14},
        // One of a one-hot group is always 1.
        GATE_CASE{{"one_hot_group_is_never_all_zero",
                   design("op 12 \"dec\" kind=DECODE\n  port A in : 1.0 2.0\n  port O out 4\n"
                          "or 13 : 12.0 12.1 12.2 12.3",
                          {"13.0"}),
                   [](CDB_SGATE_NETLIST* nl) { return output_constant(nl, 0, true); }},
                  13},
        // The inputs of the XOR are never both 1: it becomes an OR.
        GATE_CASE{{"xor_to_or",
                   design("and 10 : 1.0 2.0\nand 11 : 1.0 ~2.0\nxor 12 : 10.0 11.0", {"12.0", "10.0", "11.0"}),
                   [](CDB_SGATE_NETLIST* nl) { return sutil_is_a_or(node(nl, 12)); }},
                  12},
        // D0 is seen under SEL = 0, where AND(!c, d) is d: the MUX input loses !c.
        GATE_CASE{{"mux_data_under_select",
                   design("and 10 : ~3.0 4.0\nmux 11 : d0=10.0 d1=1.0 sel=3.0", {"11.0"}),
                   [](CDB_SGATE_NETLIST* nl) { return in(nl, 10, 0)->is_vcc(); }},
                  11},
        // A selector's data input is seen only with its own select line 1.
        GATE_CASE{{"selector_data_under_its_select",
                   design("op 12 \"dec\" kind=DECODE\n  port A in : 1.0 2.0\n  port O out 4\n"
                          "and 13 : 12.0 3.0\nand 14 : 12.1 4.0\n"
                          "op 15 \"sel\" kind=SELECT\n  port A in : 12.0 12.1 12.2 12.3\n"
                          "  port B in : 13.0 14.0 5.0 GND\n  port O out 1",
                          {"15.0"}),
                   [](CDB_SGATE_NETLIST* nl) { return in(nl, 13, 0)->is_vcc() && in(nl, 14, 0)->is_vcc(); }},
                  15},
        // Data input 3 of a 4:1 MUX is seen under select 11: AND(a, b, c) there is c.
        GATE_CASE{{"nto1_mux_data_under_its_select_pattern",
                   design("and 10 : 1.0 2.0 3.0\nop 12 \"mux\" kind=MUX\n  port A in : 1.0 2.0\n"
                          "  port B in : 4.0 5.0 4.0 10.0\n  port O out 1",
                          {"12.0"}),
                   [](CDB_SGATE_NETLIST* nl) { return in(nl, 10, 0)->is_vcc() && in(nl, 10, 1)->is_vcc(); }},
                  12},
        // A gate whose single-fanout chain ends in an AND with a GND side input is never seen.
        GATE_CASE{{"invisible_output_becomes_dont_care",
                   design("or 10 : 1.0 2.0\nand 11 : 10.0 GND 1.0", {"11.0"}),
                   [](CDB_SGATE_NETLIST* nl) { return count_dont_cares(nl) == 1; }},
                  10}),
    [](const ::testing::TestParamInfo<GATE_CASE>& info) { return std::string(info.param.c.title); });

// The load data also feeds the synchronous load: with SLD in use it is not rewritten under
// ALOAD = 1, and what the register loads synchronously stays right over the cycles.
TEST(OdcRegister, LoadDataIsLeftAloneWhileTheSynchronousLoadIsInUse) {
  ODC_CASE c{"sld", design("and 10 : 2.0 4.0\ndff 20 \"q\" : d=1.0 clk=6.0 aload=2.0 adata=10.0 sload=3.0", {"20.0"}),
             [](CDB_SGATE_NETLIST* nl) { return reads(nl, 10, 0) == 2; }};
  check_rewrite(c, [](CDB_SGATE_NETLIST* nl) {
    RTL_ODC odc;
    odc.clear_all_marks(nl);
    odc.process_gate(node(nl, 20), odc.m_cone_depth, nl);
  });
}

// A register the user asked to keep, with instance names, is not rewritten.
TEST(OdcRegister, UserAssignedRegisterIsKept) {
  ODC_CASE c{"kept",
             design("and 10 : 2.0 3.0\ndff 20 \"q\" inst=\"top|q\" attr=0x4,0x0 : d=10.0 clk=6.0 ena=2.0\n"
                    "  out 0 inst=\"top|q\"",
                    {"20.0"}),
             [](CDB_SGATE_NETLIST* nl) { return reads(nl, 10, 0) == 2; }};
  check_rewrite(c, [](CDB_SGATE_NETLIST* nl) {
    RTL_ODC odc;
    odc.clear_all_marks(nl);
    EXPECT_FALSE(odc.process_gate(node(nl, 20), odc.m_cone_depth, nl));
  });
}

// ---------------------------------------------------------------------------------------------
// Known-signal sets
// ---------------------------------------------------------------------------------------------

TEST(OdcKnown, FactsClashOnlyWithTheirOpposite) {
  std::unique_ptr<CDB_SGATE_NETLIST> nl =
      cdb_read_netlist_string(design("and 10 : 1.0 2.0\nand 11 : 10.0 GND", {"11.0"}), "fixture");
  RTL_ODC odc;
  odc.clear_all_marks(nl.get());
  RTL_ODC_KNOWN set;
  CDB_SGATE_OTERM* o = node(nl.get(), 10)->get_output_term(0);
  // Outside the region of interest nothing is added unless forced.
  EXPECT_FALSE(odc.add_known(o, false, &set, false));
  EXPECT_TRUE(set.empty());
  EXPECT_FALSE(odc.add_known(o, false, &set, true));
  EXPECT_TRUE(odc.add_known(o, true, &set, true));
  EXPECT_FALSE(odc.add_known(o, false, &set, true));
  EXPECT_EQ(set.size(), 1u);
  RTL_ODC::clear_known(&set);
  // An AND known 1 with a GND input is a contradiction.
  odc.mark_interesting(node(nl.get(), 11)->get_output_term(0));
  EXPECT_FALSE(odc.add_known(node(nl.get(), 11)->get_output_term(0), true, &set, false));
  EXPECT_TRUE(odc.propagate_known_signals(&set, 4));
  RTL_ODC::clear_known(&set);
  odc.clear_marks();
}

struct DECODER_CASE {
  const char* title;
  std::vector<std::pair<unsigned, bool>> facts;  // decoder output, value
  bool contradiction;
  std::vector<std::pair<unsigned, bool>> derived;  // decoder output or 100 + input bit, value
};

class OdcDecoderFacts : public ::testing::TestWithParam<DECODER_CASE> {};

TEST_P(OdcDecoderFacts, CompleteAndClash) {
  const DECODER_CASE& c = GetParam();
  std::string body = "op 12 \"dec\" kind=DECODE\n  port A in : 1.0 2.0 3.0\n  port O out 8\n";
  std::vector<std::string> outs;
  for (unsigned k = 0; k < 8; ++k) outs.push_back("12." + std::to_string(k));
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_string(design(body, outs), "fixture");
  RTL_ODC odc;
  odc.clear_all_marks(nl.get());
  CDB_SGATE_NODE* dec = node(nl.get(), 12);
  odc.mark_interesting(dec->get_output_term(0));
  for (unsigned i = 1; i <= 3; ++i) odc.mark_interesting(node(nl.get(), i)->get_output_term(0));
  RTL_ODC_KNOWN set;
  for (auto [k, v] : c.facts) EXPECT_FALSE(odc.add_known(dec->get_output_term(k), v, &set, false));
  EXPECT_EQ(odc.propagate_known_signals(&set, 4), c.contradiction);
  for (auto [k, v] : c.derived) {
    CDB_SGATE_OTERM* o = k >= 100 ? node(nl.get(), k - 99)->get_output_term(0) : dec->get_output_term(k);
    bool found = false;
    for (const RTL_OTERM_VAL_PAIR* p : set)
      if (p->m_oterm == o) {
        found = true;
        EXPECT_EQ(p->m_value, v) << k;
      }
    EXPECT_TRUE(found) << k;
  }
  RTL_ODC::clear_known(&set);
  odc.clear_marks();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OdcDecoderFacts,
    ::testing::Values(
        DECODER_CASE{"hot_output_5", {{5, true}}, false, {{100, true}, {101, false}, {102, true}, {4, false}, {0, false}}},
        DECODER_CASE{"seven_cold_make_the_eighth_hot",
                     {{0, false}, {1, false}, {2, false}, {3, false}, {4, false}, {5, false}, {7, false}},
                     false,
                     {{6, true}}},
        DECODER_CASE{"all_cold_is_a_contradiction",
                     {{0, false}, {1, false}, {2, false}, {3, false}, {4, false}, {5, false}, {6, false}, {7, false}},
                     true,
                     {}}),
    [](const ::testing::TestParamInfo<DECODER_CASE>& info) { return std::string(info.param.title); });

// ---------------------------------------------------------------------------------------------
// Stuck learning from a register output
// ---------------------------------------------------------------------------------------------

class OdcLearning : public ::testing::TestWithParam<ODC_CASE> {};

TEST_P(OdcLearning, FromQZeroAndQOne) {
  check_rewrite(GetParam(), [](CDB_SGATE_NETLIST* nl) {
    RTL_ODC odc;
    odc.clear_all_marks(nl);
    CDB_SGATE_OTERM* q = node(nl, 20)->get_output_term(0);
    ASSERT_TRUE(odc.mark_fanout_region(q, odc.m_cone_depth + 1));
    EXPECT_TRUE(odc.learn_register_implications(q, odc.m_implication_depth));
    odc.clear_marks();
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OdcLearning,
    ::testing::Values(
        // q = 0 clears 10, q = 1 clears 11: their AND is 0 either way.
        ODC_CASE{"stuck_either_way",
                 design("dff 20 \"q\" : d=1.0 clk=6.0\nand 10 : 20.0 2.0\nand 11 : ~20.0 3.0\nand 12 : 10.0 11.0",
                        {"12.0", "10.0", "11.0"}),
                 [](CDB_SGATE_NETLIST* nl) { return output_constant(nl, 0, false); }},
        // OR(AND(q, b), q) follows q.
        ODC_CASE{"wire_of_the_register",
                 design("dff 20 \"q\" : d=1.0 clk=6.0\nand 10 : 20.0 2.0\nor 11 : 10.0 20.0", {"11.0", "10.0"}),
                 [](CDB_SGATE_NETLIST* nl) { return reads(nl, 90, 0) == 20; }}),
    title_of);

// ---------------------------------------------------------------------------------------------
// Cone cache
// ---------------------------------------------------------------------------------------------

TEST(OdcConeCache, SameShapesGiveEqualKeys) {
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_string(
      design("or 10 : 1.0 2.0\nor 11 : 1.0 3.0\nand 12 : 10.0 11.0\n"
             "or 20 : 4.0 5.0\nor 21 : 4.0 1.0\nand 22 : 20.0 21.0\n"
             "or 30 : 4.0 5.0\nand 31 : 4.0 1.0\nand 32 : 30.0 31.0",
             {"12.0", "22.0", "32.0"}),
      "fixture");
  RTL_ODC odc;
  odc.clear_all_marks(nl.get());
  auto key = [&](uint32_t id) {
    std::vector<CDB_SGATE_OTERM*> cone;
    CDB_SGATE_OTERM* o = node(nl.get(), id)->get_output_term(0);
    odc.mark_interesting(o);
    EXPECT_TRUE(odc.collect_cone(o, odc.m_cone_depth + 1, &cone));
    odc.clear_marks();
    auto c = std::make_unique<OPT_ODC_CONE>();
    c->build(cone, odc.m_cache_max_cone_size);
    return c;
  };
  auto a = key(12), b = key(22), other = key(32);
  OPT_ODC_CONE_CMP less;
  EXPECT_FALSE(less(a.get(), b.get()) || less(b.get(), a.get()));
  EXPECT_TRUE(less(a.get(), other.get()) || less(other.get(), a.get()));
  // The gate and its two OR gates, the four reads from outside numbered one by one.
  EXPECT_EQ(a->m_num_internal, 3u);
  EXPECT_EQ(a->m_num_support, 4u);
}

// A stored failure skips the rewriting of the second gate of the same shape.
TEST(OdcConeCache, StoredFailureSkipsTheRewrite) {
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_string(
      design("or 10 : 1.0 2.0\nor 11 : 1.0 3.0\nand 12 : 10.0 11.0\nor 20 : 4.0 5.0\nor 21 : 4.0 1.0\n"
             "and 22 : 20.0 21.0",
             {"12.0", "22.0"}),
      "fixture");
  RTL_ODC odc;
  odc.clear_all_marks(nl.get());
  EXPECT_FALSE(odc.process_gate(node(nl.get(), 12), odc.m_cone_depth, nl.get()));
  EXPECT_FALSE(odc.process_gate(node(nl.get(), 22), odc.m_cone_depth, nl.get()));
  ASSERT_EQ(odc.m_cone_cache.size(), 1u);
  EXPECT_EQ((*odc.m_cone_cache.begin())->m_hits, 2u);
  EXPECT_FALSE((*odc.m_cone_cache.begin())->m_success);
}

// ---------------------------------------------------------------------------------------------
// XOR collapse and MUX-to-XOR repair
// ---------------------------------------------------------------------------------------------

class OdcCollapse : public ::testing::TestWithParam<ODC_CASE> {};

TEST_P(OdcCollapse, CollapsesThroughFanout) {
  check_rewrite(GetParam(), [](CDB_SGATE_NETLIST* nl) {
    RTL_ODC odc;
    std::set<CDB_SGATE_OTERM*> critical;
    opt_replace_muxes_acting_as_xors(nl);
    odc.collapse_gates_through_fanout(nl, false, &critical);
    nl->prepare_for_use();
    nl->sweep();
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OdcCollapse,
    ::testing::Values(
        // a XOR (a XOR b) is b; the inner XOR stays for its other reader.
        ODC_CASE{"xor_pair_cancels", design("xor 10 : 1.0 2.0\nxor 11 : 1.0 10.0", {"11.0", "10.0"}),
                 [](CDB_SGATE_NETLIST* nl) { return reads(nl, 90, 0) == 2 || count_comb(nl, CDB_COMB_XOR) == 1; }},
        ODC_CASE{"xor_pair_flips_parity", design("xor 10 : ~1.0 2.0\nxor 11 : 1.0 10.0", {"11.0", "10.0"}),
                 [](CDB_SGATE_NETLIST* nl) { return count_comb(nl, CDB_COMB_XOR) == 1; }},
        ODC_CASE{"or_with_complement_is_one", design("or 10 : ~1.0 2.0\nor 11 : 1.0 10.0", {"11.0", "10.0"}),
                 [](CDB_SGATE_NETLIST* nl) { return output_constant(nl, 0, true); }},
        ODC_CASE{"and_with_complement_is_zero", design("and 10 : ~1.0 2.0\nand 11 : 1.0 10.0", {"11.0", "10.0"}),
                 [](CDB_SGATE_NETLIST* nl) { return output_constant(nl, 0, false); }},
        ODC_CASE{"or_repeat_is_dropped", design("or 10 : 1.0 2.0\nor 11 : 1.0 10.0", {"11.0", "10.0"}),
                 [](CDB_SGATE_NETLIST* nl) {
                   CDB_SGATE_NODE* g = in(nl, 90, 0)->get_source()->get_my_node();
                   return sutil_is_a_or(g) && g->get_input_count() == 2 && g->get_id() != 11;
                 }},
        ODC_CASE{"constant_leaf_is_left_alone", design("or 10 : GND 2.0\nor 11 : 1.0 10.0 1.0", {"11.0", "10.0"}),
                 [](CDB_SGATE_NETLIST* nl) { return node(nl, 11) != nullptr; }},
        ODC_CASE{"mux_of_complements_is_an_xor", design("mux 10 : d0=~1.0 d1=1.0 sel=2.0", {"10.0"}),
                 [](CDB_SGATE_NETLIST* nl) { return count_comb(nl, CDB_COMB_XOR) == 1; }}),
    title_of);

// A wide XOR tree over heavily shared gates is refused by the width test and reported as no
// collapse, so the driver does not meet it again.
TEST(OdcCollapseWidth, RefusedCollapseReportsNothing) {
  std::string body;
  std::vector<std::string> outs;
  // Twelve XORs of distinct pin pairs, each also read by ten outputs; their XOR tree repeats
  // one pin, which leaves a 24-input gate over 120 buried readers.
  for (unsigned k = 0; k < 24; ++k) body += "input " + std::to_string(40 + k) + " \"p" + std::to_string(k) + "\"\n";
  for (unsigned k = 0; k < 12; ++k) {
    body += "xor " + std::to_string(10 + k) + " : " + std::to_string(40 + 2 * k) + ".0 " +
            std::to_string(41 + 2 * k) + ".0\n";
    for (unsigned r = 0; r < 10; ++r) outs.push_back(std::to_string(10 + k) + ".0");
  }
  body += "xor 30 : 10.0 11.0 12.0 13.0 14.0 15.0 16.0 17.0 18.0 19.0 20.0 21.0 40.0\n";
  outs.push_back("30.0");
  ODC_CASE c{"width", design(body, outs), [](CDB_SGATE_NETLIST* nl) { return node(nl, 30) != nullptr; }};
  check_rewrite(c, [](CDB_SGATE_NETLIST* nl) {
    RTL_ODC odc;
    std::set<CDB_SGATE_OTERM*> critical;
    EXPECT_EQ(odc.collapse_gates_through_fanout(nl, false, &critical), 0);
    nl->prepare_for_use();
    nl->sweep();
  });
}

// ---------------------------------------------------------------------------------------------
// Local ODC sweep
// ---------------------------------------------------------------------------------------------

class OdcLocalSweep : public ::testing::TestWithParam<ODC_CASE> {};

TEST_P(OdcLocalSweep, RulesKeepTheFunction) {
  check_rewrite(GetParam(), [](CDB_SGATE_NETLIST* nl) {
    RTL_ODC odc;
    EXPECT_TRUE(rtl_odc_local_odc_sweep(&odc, nl));
  });
}

const char* const k_decoder = "op 12 \"dec\" kind=DECODE\n  port A in : 1.0 2.0\n  port O out 4\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, OdcLocalSweep,
    ::testing::Values(
        ODC_CASE{"and_of_or_same", design("or 10 : 2.0 3.0\nand 11 : 2.0 10.0", {"11.0", "10.0"}),
                 [](CDB_SGATE_NETLIST* nl) { return reads(nl, 90, 0) == 2; }},
        ODC_CASE{"and_of_or_complement", design("or 10 : ~2.0 3.0\nand 11 : 2.0 10.0", {"11.0", "10.0"}),
                 [](CDB_SGATE_NETLIST* nl) {
                   CDB_SGATE_NODE* g = in(nl, 90, 0)->get_source()->get_my_node();
                   return sutil_is_a_and(g) && g->get_input_count() == 2 && reads(nl, g->get_id(), 1) == 3;
                 }},
        ODC_CASE{"or_factors_a_shared_input",
                 design("and 10 : 1.0 2.0\nand 11 : 1.0 3.0\nor 12 : 10.0 11.0", {"12.0"}),
                 [](CDB_SGATE_NETLIST* nl) {
                   CDB_SGATE_NODE* g = in(nl, 90, 0)->get_source()->get_my_node();
                   return sutil_is_a_and(g) && count_comb(nl, CDB_COMB_AND) == 1;
                 }},
        ODC_CASE{"and_or_pair_is_the_or",
                 design("and 10 : 1.0 2.0\nor 11 : 1.0 2.0\nor 12 : 10.0 11.0", {"12.0", "10.0", "11.0"}),
                 [](CDB_SGATE_NETLIST* nl) {
                   CDB_SGATE_NODE* g = in(nl, 90, 0)->get_source()->get_my_node();
                   return sutil_is_a_or(g) && reads(nl, g->get_id(), 0) == 1 && reads(nl, g->get_id(), 1) == 2;
                 }},
        ODC_CASE{"mux_of_or_with_its_other_side", design("or 10 : 2.0 3.0\nmux 11 : d0=10.0 d1=2.0 sel=1.0", {"11.0"}),
                 [](CDB_SGATE_NETLIST* nl) { return nl->get_node_count_of_type(CDB_SGATE_MUX_ENUM) == 0; }},
        ODC_CASE{"mux_select_or", design("or 10 : 2.0 3.0\nmux 11 : d0=4.0 d1=2.0 sel=10.0", {"11.0"}),
                 [](CDB_SGATE_NETLIST* nl) { return nl->get_node_count_of_type(CDB_SGATE_MUX_ENUM) == 0; }},
        ODC_CASE{"back_to_back_muxes", design("mux 10 : d0=2.0 d1=3.0 sel=1.0\nmux 11 : d0=10.0 d1=4.0 sel=1.0",
                                              {"11.0", "10.0"}),
                 [](CDB_SGATE_NETLIST* nl) { return reads(nl, 11, CDB_MUX_D0) == 2; }},
        ODC_CASE{"decoder_select", design(std::string(k_decoder) + "mux 13 : d0=12.0 d1=GND sel=12.1", {"13.0"}),
                 [](CDB_SGATE_NETLIST* nl) { return reads(nl, 90, 0) == 12 || in(nl, 13, CDB_MUX_SEL)->is_gnd(); }},
        ODC_CASE{"one_hot_or", design(std::string(k_decoder) + "or 13 : 12.0 12.1 12.2 3.0", {"13.0"}),
                 [](CDB_SGATE_NETLIST* nl) {
                   for (CDB_SGATE_NODE* g : nl->get_nodes())
                     if (sutil_is_a_or(g))
                       for (CDB_SGATE_ITERM* t : g->iterms())
                         if (t->get_source() && t->get_source()->get_my_node()->get_id() == 12 &&
                             t->get_source()->get_port_index() != 3)
                           return false;
                   return true;
                 }},
        ODC_CASE{"selector_data_mux_on_its_select",
                 design(std::string(k_decoder) + "mux 13 : d0=3.0 d1=4.0 sel=12.0\n"
                        "op 15 \"sel\" kind=SELECT\n  port A in : 12.0 12.1 12.2 12.3\n"
                        "  port B in : 13.0 5.0 3.0 GND\n  port O out 1",
                        {"15.0", "13.0"}),
                 [](CDB_SGATE_NETLIST* nl) { return reads(nl, 15, 0) != 13; }}),
    title_of);

TEST(OdcLocalSweepPasses, NothingToDoReturnsFalseQuietly) {
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_string(design("and 10 : 1.0 2.0", {"10.0"}), "fixture");
  RTL_ODC odc;
  TRACE trace;
  EXPECT_FALSE(rtl_odc_local_odc_sweep(&odc, nl.get()));
  EXPECT_EQ(trace.count_prefix("    local odc sweep took"), 0u);
}

// ---------------------------------------------------------------------------------------------
// Cloning
// ---------------------------------------------------------------------------------------------

TEST(OdcCloning, SpreadAndBigMuxFeeders) {
  cfg_set_value("rtl_odc_spread", "on");
  ODC_CASE c{"spread",
             design("or 10 : 1.0 2.0\nor 11 : 1.0 3.0\nand 14 : 4.0 1.0\n"
                    "op 12 \"mux\" kind=MUX\n  port A in : 1.0 5.0\n  port B in : 14.0 14.0 4.0 3.0\n  port O out 1",
                    {"10.0", "10.0", "11.0", "11.0", "11.0", "12.0"}),
             [](CDB_SGATE_NETLIST* nl) {
               // The OR with two readers is copied once; the one with three is not; the feeder of
               // the MUX that reads its select is copied for one data input.
               unsigned fanouts_of_one = 0;
               for (CDB_SGATE_NODE* g : nl->get_nodes())
                 if (sutil_is_a_comb(g) && g->get_output_term(0)->has_fanout_exactly(1)) ++fanouts_of_one;
               return fanouts_of_one == 4 && node(nl, 11)->get_output_term(0)->has_fanout_exactly(3);
             }};
  check_rewrite(c, [](CDB_SGATE_NETLIST* nl) {
    opt_odc_spread(nl);
    opt_duplicate_big_mux_feeders(nl);
  });
}

// ---------------------------------------------------------------------------------------------
// Don't-care buffers
// ---------------------------------------------------------------------------------------------

class OdcDontCares : public ::testing::TestWithParam<ODC_CASE> {};

TEST_P(OdcDontCares, ValuesChosenByTheirConsumers) {
  check_rewrite(GetParam(), [](CDB_SGATE_NETLIST* nl) {
    RTL_ODC odc;
    opt_insert_dont_care_buffers(nl);
    odc.set_wires_to_dont_care_values(nl);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OdcDontCares,
    ::testing::Values(
        ODC_CASE{"and_takes_gnd", design("buf 10 type=dont_care : GND\nand 11 : 1.0 10.0", {"11.0"}),
                 [](CDB_SGATE_NETLIST* nl) { return in(nl, 11, 1)->is_gnd(); }},
        ODC_CASE{"or_takes_vcc", design("buf 10 type=dont_care : GND\nor 11 : 1.0 10.0", {"11.0"}),
                 [](CDB_SGATE_NETLIST* nl) { return in(nl, 11, 1)->is_vcc(); }},
        ODC_CASE{"xor_becomes_the_dont_care", design("buf 10 type=dont_care : GND\nxor 11 : 1.0 10.0", {"11.0"}),
                 [](CDB_SGATE_NETLIST* nl) { return reads(nl, 90, 0) == 10; }},
        ODC_CASE{"adder_takes_gnd",
                 design("buf 10 type=dont_care : GND\nop 11 \"add\" kind=ADD\n  port A in : 1.0 2.0\n"
                        "  port B in : 10.0 3.0\n  port O out 2",
                        {"11.0", "11.1"}),
                 [](CDB_SGATE_NETLIST* nl) {
                   return node(nl, 11)->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(0)->is_gnd();
                 }},
        // One X read three times becomes three X's.
        ODC_CASE{"one_buffer_per_reader",
                 design("buf 10 type=dont_care : GND\nand 11 : 1.0 10.0\nor 12 : 2.0 10.0\nxor 13 : 3.0 10.0",
                        {"11.0", "12.0", "13.0"}),
                 [](CDB_SGATE_NETLIST* nl) { return in(nl, 11, 1)->is_gnd() && in(nl, 12, 1)->is_vcc(); }},
        // 4:1 MUX with data (X, y, x, y): select bit 1 goes, data 0 takes x.
        ODC_CASE{"mux_x_y_x_y",
                 design("buf 10 type=dont_care : GND\nop 12 \"mux\" kind=MUX\n  port A in : 1.0 2.0\n"
                        "  port B in : 10.0 4.0 3.0 4.0\n  port O out 1",
                        {"12.0"}),
                 [](CDB_SGATE_NETLIST* nl) { return count_dont_cares(nl) == 0 || reads(nl, 90, 0) != 12; }},
        // With data (x, y, X, y) data 2 takes x through the second stage.
        ODC_CASE{"mux_x_y_dc_y",
                 design("buf 10 type=dont_care : GND\nop 12 \"mux\" kind=MUX\n  port A in : 1.0 2.0\n"
                        "  port B in : 3.0 4.0 10.0 4.0\n  port O out 1",
                        {"12.0"}),
                 [](CDB_SGATE_NETLIST* nl) { return count_dont_cares(nl) == 0 || reads(nl, 90, 0) != 12; }},
        ODC_CASE{"dont_care_select_takes_gnd",
                 design("buf 10 type=dont_care : GND\nop 12 \"mux\" kind=MUX\n  port A in : 1.0 10.0\n"
                        "  port B in : 3.0 4.0 5.0 2.0\n  port O out 1",
                        {"12.0"}),
                 [](CDB_SGATE_NETLIST* nl) { return count_dont_cares(nl) == 0 || reads(nl, 90, 0) != 12; }}),
    title_of);

// The two MUX stages on the netlist as they leave it, before remove_dumb_select_lines rebuilds it.
TEST(OdcDontCareMux, StagesOfTheResolution) {
  struct STAGE_CASE {
    const char* data;
    int count;
    unsigned input;     // the data input that took a source
    uint32_t source;    // the pin it reads
  };
  for (const STAGE_CASE& c : {STAGE_CASE{"10.0 4.0 3.0 4.0", 1, 0, 3}, STAGE_CASE{"3.0 4.0 10.0 4.0", 1, 2, 3}}) {
    SCOPED_TRACE(c.data);
    std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_string(
        design(std::string("buf 10 type=dont_care : GND\nop 12 \"mux\" kind=MUX\n  port A in : 1.0 2.0\n"
                           "  port B in : ") + c.data + "\n  port O out 1",
               {"12.0"}),
        "fixture");
    auto before = clone_netlist(*nl);
    std::vector<CDB_SGATE_OTERM*> muxes{node(nl.get(), 12)->get_output_term(0)};
    CDB_SGATE_OPERATOR* op = node(nl.get(), 12)->cast_to_operator();
    EXPECT_EQ(opt_resolve_muxes_fed_by_dont_cares(muxes, true, nl.get()), c.count);
    EXPECT_TRUE(expect_same_function(*before, *nl));
    // The old MUX stays in the netlist until the next sweep, as the stages left it.
    CDB_SGATE_ITERM* t = op->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(c.input);
    ASSERT_TRUE(t->get_source());
    EXPECT_EQ(t->get_source()->get_my_node()->get_id(), c.source);
    EXPECT_TRUE(op->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(1)->is_gnd());
  }
}

TEST(OdcDontCareBuffers, MultiFanoutIsSkippedAndSofteningSweeps) {
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_string(
      design("buf 10 type=dont_care : GND\nand 11 : 1.0 10.0\nor 12 : 2.0 10.0", {"11.0", "12.0"}), "fixture");
  auto before = clone_netlist(*nl);
  RTL_ODC odc;
  {
    TRACE trace;
    EXPECT_EQ(odc.set_wires_to_dont_care_values(nl.get()), 0);
    EXPECT_TRUE(trace.has("  UID 10 DONTCARE with multifanout"));
  }
  EXPECT_EQ(opt_soften_dont_care_buffers(nl.get()), 1);
  EXPECT_EQ(count_dont_cares(nl.get()), 0u);
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

TEST(OdcDontCareBuffers, SelectorDontCaresShareOneBuffer) {
  std::string body = std::string(k_decoder);
  for (unsigned k = 0; k < 4; ++k) body += "buf " + std::to_string(20 + k) + " type=dont_care : GND\n";
  body += "op 15 \"sel\" kind=SELECT\n  port A in : 12.0 12.1 GND GND\n  port B in : 20.0 21.0 22.0 23.0\n"
          "  port O out 1\nand 16 : 15.0 3.0";
  ODC_CASE c{"sel", design(body, {"16.0"}), [](CDB_SGATE_NETLIST* nl) { return count_dont_cares(nl) <= 1; }};
  check_rewrite(c, [](CDB_SGATE_NETLIST* nl) { opt_remove_multiple_dont_cares_driving_selectors(nl); });
}

// ---------------------------------------------------------------------------------------------
// The pass driver
// ---------------------------------------------------------------------------------------------

TEST(OdcDriver, EmptyNetlistChangesNothing) {
  CDB_SGATE_NETLIST nl("empty");
  CDB_SGATE_HIERARCHY hier("top");
  CMP_FACADE_STANDIN facade;
  RTL_ODC odc(&facade);
  TRACE trace;
  EXPECT_FALSE(odc.run(&nl, &hier, false));
  EXPECT_TRUE(trace.has("Exiting RTL ODC - 0 iterms modified - 0 sgates removed"));
  EXPECT_EQ(trace.count_prefix("Running an RTL ODC pass - 9 - 0 mods"), 1u);
  EXPECT_FALSE(trace.has("WARNING: RTL ODC hit the maximum passes cap"));
}

TEST(OdcDriver, WithoutAFacadeTheCriticalClockQueryIsAnInternalError) {
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_string(design("and 10 : 1.0 2.0", {"10.0"}), "fixture");
  RTL_ODC odc;
  EXPECT_EQ(internal_error_of([&] { odc.run(nl.get(), nullptr, false); }), "m_cmp_facade != 0");
  cfg_set_value("rtl_odc_ignore_synth_critical_clock", "on");
  EXPECT_FALSE(odc.run(nl.get(), nullptr, false));
}

// n blocks AND(a_k, OR(a_k, b_k) ten times over): ten modifications per block.
std::string many_blocks(unsigned n) {
  std::string t = "gwn 1\nnetlist \"big\"\n";
  uint32_t id = 1;
  std::string outs;
  for (unsigned k = 0; k < n; ++k) {
    const uint32_t a = id++, b = id++;
    t += "input " + std::to_string(a) + " \"a" + std::to_string(k) + "\"\n";
    t += "input " + std::to_string(b) + " \"b" + std::to_string(k) + "\"\n";
    std::string and_ins = std::to_string(a) + ".0";
    for (unsigned j = 0; j < 10; ++j) {
      const uint32_t o = id++;
      t += "or " + std::to_string(o) + " : " + std::to_string(a) + ".0 " + std::to_string(b) + ".0\n";
      and_ins += " " + std::to_string(o) + ".0";
    }
    const uint32_t g = id++;
    t += "and " + std::to_string(g) + " : " + and_ins + "\n";
    outs += "output " + std::to_string(id++) + " \"y" + std::to_string(k) + "\" : " + std::to_string(g) + ".0\n";
  }
  return t + outs + "end\n";
}

TEST(OdcDriver, ExitLineCountsTheModifiedInputsAndRemovedGates) {
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_string(many_blocks(1), "fixture");
  auto before = clone_netlist(*nl);
  CDB_SGATE_HIERARCHY hier("top");
  RTL_ODC odc;
  TRACE trace;
  EXPECT_TRUE(odc.run(nl.get(), &hier, true));
  EXPECT_TRUE(expect_same_function(*before, *nl));
  // Ten OR inputs tied; the ten ORs go, and the AND left with one input becomes a wire.
  EXPECT_EQ(odc.m_num_mods, 10u);
  EXPECT_EQ(before->get_number_of_sgates() - nl->get_number_of_sgates(), 11u);
  EXPECT_TRUE(trace.has("Exiting RTL ODC - 10 iterms modified - 11 sgates removed"));
  EXPECT_FALSE(trace.has("WARNING: RTL ODC hit the maximum passes cap"));
}

// Ten passes that each reach the modification cap end with the warning; the counter runs down
// from 9 and the directions alternate.
TEST(OdcDriver, TenFullPassesHitThePassCap) {
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_string(many_blocks(4200), "fixture");
  CDB_SGATE_HIERARCHY hier("top");
  RTL_ODC odc;
  TRACE trace;
  EXPECT_TRUE(odc.run(nl.get(), &hier, true));
  EXPECT_EQ(trace.count_prefix("Running an RTL ODC pass - "), 10u);
  EXPECT_EQ(trace.count_prefix("Running an RTL ODC pass - 0 - 36000 mods - "), 1u);
  EXPECT_TRUE(trace.has("WARNING: RTL ODC hit the maximum passes cap"));
  EXPECT_EQ(odc.m_num_mods, 40000u);
}

// Without the pass cap the counter stays at 10 and the passes end once one makes fewer than ten
// modifications.
TEST(OdcDriver, NoPassCapStillEnds) {
  cfg_set_value("rtl_odc_no_pass_cap", "on");
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_string(many_blocks(3), "fixture");
  auto before = clone_netlist(*nl);
  CDB_SGATE_HIERARCHY hier("top");
  RTL_ODC odc;
  TRACE trace;
  EXPECT_TRUE(odc.run(nl.get(), &hier, true));
  EXPECT_EQ(trace.count_prefix("Running an RTL ODC pass - 10 - "), trace.count_prefix("Running an RTL ODC pass - "));
  EXPECT_GE(trace.count_prefix("Running an RTL ODC pass - "), 2u);
  EXPECT_FALSE(trace.has("WARNING: RTL ODC hit the maximum passes cap"));
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

// The developer's stop after the XOR collapse ends the run with a debug line and keeps the
// collapse.
TEST(OdcDriver, DebugStopEndsTheRunCleanly) {
  cfg_set_value("opt_handle_crc_debug_stop", "on");
  std::unique_ptr<CDB_SGATE_NETLIST> nl =
      cdb_read_netlist_string(design("xor 10 : 1.0 2.0\nxor 11 : 1.0 10.0", {"11.0", "10.0"}), "fixture");
  auto before = clone_netlist(*nl);
  RTL_ODC odc;
  TRACE trace;
  EXPECT_TRUE(odc.run(nl.get(), nullptr, true));
  EXPECT_EQ(trace.count_prefix("Running an RTL ODC pass"), 0u);
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

}  // namespace
