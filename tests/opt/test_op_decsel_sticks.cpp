// Selector recognition in sticks: one-hot runs found by truth tables (with and without the table
// cache), MUX sticks with and without decoders, and OR sticks. Every rewrite is checked by the
// simulator against the gates it replaced; the recognised SELECT must give a known value equal to
// the gates' under every input (the simulator reads a SELECT with none or several selects active
// as unknown, which fails the comparison), and again after the selectors are lowered.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cfg_ini.h"
#include "gw_debug_capture.h"
#include "gw_test_env.h"
#include "opt_op_decsel.h"
#include "opt_operator.h"
#include "sutil_decsel.h"
#include "sutil_ops.h"
#include "test_op_decsel_net.h"

using namespace muxnet;
using namespace decselnet;

namespace {

// The select terminals of a fresh stick of 2:1 MUXes over the select signals, for the search.
struct SEARCH_NET {
  NB nb;
  std::vector<CDB_SGATE_ITERM*> sels;
  std::vector<CDB_SGATE_OTERM*> support;
};

// Builds a MUX stick over the select signals and returns the terms of its select inputs; the
// support is the pins.
void stick_terms(SEARCH_NET& net, const std::vector<S>& pins, const std::vector<S>& selects) {
  std::vector<S> dats;
  for (unsigned i = 0; i < selects.size(); ++i) dats.push_back(net.nb.in(numbered("d", i)));
  std::vector<CDB_SGATE_NODE*> muxes;
  net.nb.out("y", mux_stick(net.nb, selects, dats, GND, &muxes));
  for (CDB_SGATE_NODE* m : muxes) net.sels.push_back(m->get_input_term(CDB_MUX_SEL));
  for (const S& p : pins) net.support.push_back(p.o);
}

struct RUN_CASE {
  const char* what;
  // Select line i: a list of minterm codes over three pins (the line is their OR).
  std::vector<std::vector<unsigned>> lines;
  bool limit;
  std::vector<uint32_t> start, end;
};

class OneHotRuns : public ::testing::TestWithParam<RUN_CASE> {};

TEST_P(OneHotRuns, FoundWithAndWithoutTheCacheAlike) {
  const RUN_CASE& c = GetParam();
  if (c.limit) cfg_set_value("rtl_select_limit_search", "on");
  for (bool cache_on : {false, true}) {
    SCOPED_TRACE(cache_on);
    cfg_set_value("rtl_use_table_cache", cache_on ? "on" : "off");
    SEARCH_NET net;
    std::vector<S> p = pins(net.nb, 3);
    std::vector<S> selects;
    for (const std::vector<unsigned>& codes : c.lines) {
      std::vector<S> terms;
      for (unsigned code : codes) terms.push_back(minterm(net.nb, p, code));
      selects.push_back(terms.size() == 1 ? terms[0] : net.nb.comb(CDB_COMB_OR, terms));
    }
    stick_terms(net, p, selects);
    OPT_CONE_TABLE_CACHE cache;
    std::vector<uint32_t> start, end;
    RTL_OPERATOR op;
    // Twice over the same cache: the second search reads every table from it.
    for (int round = 0; round < 2; ++round) {
      start.clear();
      end.clear();
      op.find_one_hot_subsequences(&net.sels, &net.support, &start, &end, &cache);
      EXPECT_EQ(start, c.start);
      EXPECT_EQ(end, c.end);
    }
    EXPECT_EQ(cache.m_entries.size(), cache_on ? c.lines.size() : 0u);
    for (const auto& e : cache.m_entries) EXPECT_EQ(e.second, 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneHotRuns,
    ::testing::Values(
        RUN_CASE{"four_minterms_of_two_signals", {{0, 4}, {1, 5}, {2, 6}, {3, 7}}, false, {0}, {4}},
        // s2 and s4 overlap (minterm 7): [0, 4) when line 4 meets line 2, then [3, 5).
        RUN_CASE{"only_2_and_4_overlap", {{0}, {1}, {2, 7}, {3}, {4, 7}}, false, {0, 3}, {4, 5}},
        RUN_CASE{"only_2_and_4_overlap_limited", {{0}, {1}, {2, 7}, {3}, {4, 7}}, true, {0}, {4}},
        RUN_CASE{"all_the_same_line", {{1}, {1}, {1}}, false, {}, {}},
        RUN_CASE{"two_overlapping_pairs", {{0}, {0, 1}, {2}, {2, 3}}, false, {1}, {3}}),
    [](const ::testing::TestParamInfo<RUN_CASE>& i) { return std::string(i.param.what); });

TEST(OneHotRuns, CacheStatisticsLineAndOrder) {
  GW_DEBUG_CAPTURE log(2);
  OPT_CONE_TABLE_CACHE cache;
  opt_print_table_cache_stats(&cache);
  EXPECT_TRUE(log.has("Table cache has size 0. Average # hits = 0.0, max # hits = 0, min # hits = 0"));
  OPT_CONE_TABLE a, b;
  a.m_id = b.m_id = 5;
  b.m_support.push_back(nullptr);
  OPT_CONE_TABLE_CMP less;
  EXPECT_TRUE(less(a, b));
  EXPECT_FALSE(less(b, a));
  EXPECT_FALSE(less(a, a));
  cache.m_entries.emplace(a, 3u);
  cache.m_entries.emplace(b, 1u);
  opt_print_table_cache_stats(&cache);
  EXPECT_TRUE(log.has("Table cache has size 2. Average # hits = 2.0, max # hits = 3, min # hits = 1"));
}

TEST(OneHotRuns, CutWidthZeroIsAnInternalError) {
  cfg_set_value("rtl_sel_cut_width", "0");
  SEARCH_NET net;
  std::vector<S> p = pins(net.nb, 2);
  stick_terms(net, p, {minterm(net.nb, p, 0), minterm(net.nb, p, 1), minterm(net.nb, p, 2)});
  std::vector<CDB_SGATE_NODE*> muxes;
  std::vector<CDB_SGATE_ITERM*> dats;
  RTL_OPERATOR op;
  OPT_CONE_TABLE_CACHE cache;
  EXPECT_EQ(internal_error_of([&] {
              op.stick_subsequences_to_selectors(p[0].o->get_my_node(), net.nb.nl.get(), &muxes, &net.sels, &dats,
                                                 &cache);
            }),
            "max_cut_size > 0");
}

// ---------------------------------------------------------------------------------------------
// MUX sticks without decoders
// ---------------------------------------------------------------------------------------------

struct WO_CASE {
  unsigned pairs;       // MUXes in the stick
  unsigned pins;        // select pins; select i is minterm i over them
  int overlap_at;       // a select that also covers minterm 0 (-1: none)
  unsigned selectors;   // SELECT operators expected
  unsigned sel_width;   // pairs of the SELECT at the head (0: none there)
};

class MuxSticksWithoutDecoders : public ::testing::TestWithParam<WO_CASE> {};

TEST_P(MuxSticksWithoutDecoders, OneHotRunsBecomeSelectorsWithTheGatesFunction) {
  const WO_CASE& c = GetParam();
  for (bool cache_on : {false, true}) {
    SCOPED_TRACE(cache_on);
    cfg_set_value("rtl_use_table_cache", cache_on ? "on" : "off");
    NB nb;
    std::vector<S> p = pins(nb, c.pins);
    std::vector<S> sels, dats;
    for (unsigned i = 0; i < c.pairs; ++i) {
      S s = minterm(nb, p, i);
      if (static_cast<int>(i) == c.overlap_at) s = nb.comb(CDB_COMB_OR, {s, sels[0]});
      sels.push_back(s);
      dats.push_back(nb.in(numbered("d", i)));
    }
    S dflt = nb.in("dflt");
    nb.out("y", mux_stick(nb, sels, dats, dflt));
    auto before = clone_netlist(*nb.nl);
    RTL_OPERATOR op;
    op.mux_sticks_wo_decoders_to_selectors(nb.nl.get());
    EXPECT_EQ(live_selectors(*nb.nl), c.selectors);
    if (c.sel_width) {
      EXPECT_EQ(select_width(pin_driver(*nb.nl, "y")), c.sel_width);
    }
    EXPECT_TRUE(same_after_sweep(*before, nb.nl.get(), wide_options()));
    op.replace_selectors_with_comb(nb.nl.get());
    EXPECT_TRUE(same_after_sweep(*before, nb.nl.get(), wide_options()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, MuxSticksWithoutDecoders,
    ::testing::Values(WO_CASE{1, 2, -1, 0, 0}, WO_CASE{2, 2, -1, 1, 3}, WO_CASE{4, 2, -1, 1, 5},
                      WO_CASE{31, 5, -1, 1, 32}, WO_CASE{32, 5, -1, 1, 33}, WO_CASE{33, 6, -1, 1, 34},
                      WO_CASE{63, 6, -1, 1, 64}, WO_CASE{64, 6, -1, 1, 65}, WO_CASE{65, 7, -1, 1, 66},
                      // Line 5 also covers minterm 0 (line 0's): [0, 5) and [1, 8) are found, the
                      // longer [1, 8) at MUX 1 is replaced and [0, 5) overlaps it.
                      WO_CASE{8, 3, 5, 1, 0}),
    [](const ::testing::TestParamInfo<WO_CASE>& i) {
      return numbered("pairs", i.param.pairs) + (i.param.overlap_at >= 0 ? "_overlap" : "");
    });

TEST(MuxSticksWithoutDecoders, MinimumLengthAndDataInputSideNormalisation) {
  // With the minimum at 5, a stick of three pairs (4 data inputs) is skipped.
  cfg_set_value("opt_min_stick_length", "5");
  {
    NB nb;
    std::vector<S> p = pins(nb, 2);
    nb.out("y", mux_stick(nb, {minterm(nb, p, 0), minterm(nb, p, 1), minterm(nb, p, 2)},
                          {nb.in("d0"), nb.in("d1"), nb.in("d2")}, nb.in("dflt")));
    RTL_OPERATOR op;
    op.mux_sticks_wo_decoders_to_selectors(nb.nl.get());
    EXPECT_EQ(live_selectors(*nb.nl), 0u);
  }
  cfg_set_value("opt_min_stick_length", "");
  // The chain continues on data input 1 of every MUX, under inverted selects: the walk swaps the
  // data inputs and toggles the select, and the stick still converts.
  NB nb;
  std::vector<S> p = pins(nb, 2);
  S chain = nb.in("dflt");
  for (unsigned i = 0; i < 3; ++i) chain = nb.mux21(~minterm(nb, p, i), nb.in(numbered("d", i)), chain);
  nb.out("y", chain);
  auto before = clone_netlist(*nb.nl);
  GW_DEBUG_CAPTURE log(2);
  RTL_OPERATOR op;
  op.mux_sticks_wo_decoders_to_selectors(nb.nl.get());
  EXPECT_EQ(live_selectors(*nb.nl), 1u);
  EXPECT_EQ(log.count_prefix("Converted 1 2:1 MUX sticks w/o decoders to selectors in "), 1u);
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
}

// ---------------------------------------------------------------------------------------------
// MUX sticks over one decoder
// ---------------------------------------------------------------------------------------------

struct DEC_STICK_CASE {
  const char* what;
  unsigned n;                  // decoder inputs
  std::vector<unsigned> outs;  // decoder output of each MUX, head first
  bool tight;
  bool invert_one;             // the second MUX's select reads its output inverted (data swapped)
  bool converts;
};

class DecoderMuxSticks : public ::testing::TestWithParam<DEC_STICK_CASE> {};

TEST_P(DecoderMuxSticks, ConvertAtTheThresholdIntoACompleteOrderedSelector) {
  const DEC_STICK_CASE& c = GetParam();
  if (c.tight) cfg_set_value("opt_tight_selector_rules", "on");
  NB nb;
  std::vector<S> p = pins(nb, c.n);
  CDB_SGATE_OPERATOR* dec = nullptr;
  std::vector<S> o = decoder(nb, p, &dec);
  std::vector<S> sels, dats;
  for (unsigned i = 0; i < c.outs.size(); ++i) {
    sels.push_back(o[c.outs[i]]);
    dats.push_back(nb.in(numbered("d", i)));
  }
  std::vector<CDB_SGATE_NODE*> muxes;
  nb.out("y", mux_stick(nb, sels, dats, nb.in("dflt"), &muxes));
  if (c.invert_one) {
    CDB_SGATE_NODE* m = muxes[1];
    m->get_input_term(CDB_MUX_SEL)->toggle_inverted();
    sutil_swap_iterm_connections(m->get_input_term(CDB_MUX_D0), m->get_input_term(CDB_MUX_D1));
  }
  auto before = clone_netlist(*nb.nl);
  RTL_OPERATOR op;
  op.mux_sticks_to_selectors(nb.nl.get());
  ASSERT_EQ(live_selectors(*nb.nl), c.converts ? 1u : 0u);
  if (c.converts) {
    CDB_SGATE_NODE* sel = pin_driver(*nb.nl, "y");
    ASSERT_TRUE(sutil_is_a_select_op(sel));
    CDB_SGATE_OPER_PORT_ENTRY* sp = sel->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_A);
    CDB_SGATE_OPER_PORT_ENTRY* dp = dec->get_port(CDB_OPER_PORT_TYPE_O);
    ASSERT_EQ(sp->get_width(), dp->get_width());
    for (unsigned i = 0; i < sp->get_width(); ++i) EXPECT_EQ(sp->get_iterm(i)->get_source(), dp->get_oterm(i)) << i;
  }
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get(), wide_options()));
  op.replace_selectors_with_comb(nb.nl.get());
  op.replace_decoders_with_comb(nb.nl.get());
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get(), wide_options()));
}

std::vector<unsigned> first_outputs(unsigned count, unsigned stride, unsigned mod) {
  std::vector<unsigned> v;
  for (unsigned i = 0; i < count; ++i) v.push_back((i * stride + 3) % mod);
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderMuxSticks,
    ::testing::Values(DEC_STICK_CASE{"two_of_eight_below_five", 3, {3, 5}, false, false, false},
                      DEC_STICK_CASE{"four_of_eight_below_five", 3, {3, 5, 0, 6}, false, false, false},
                      DEC_STICK_CASE{"five_of_eight", 3, {3, 5, 0, 6, 1}, false, false, true},
                      DEC_STICK_CASE{"five_of_eight_one_inverted", 3, {3, 5, 0, 6, 1}, false, true, true},
                      DEC_STICK_CASE{"repeated_output", 3, {3, 5, 0, 6, 3}, false, false, false},
                      DEC_STICK_CASE{"fifty_of_128_capped", 7, first_outputs(50, 5, 128), false, false, true},
                      DEC_STICK_CASE{"fifty_of_128_tight", 7, first_outputs(50, 5, 128), true, false, false},
                      DEC_STICK_CASE{"sixty_five_of_128_tight", 7, first_outputs(65, 5, 128), true, false, true}),
    [](const ::testing::TestParamInfo<DEC_STICK_CASE>& i) { return std::string(i.param.what); });

TEST(DecoderMuxSticks, SecondDecoderStopsTheStickAndTheHeadIsNearestTheOutput) {
  NB nb;
  std::vector<S> p = pins(nb, 2);
  std::vector<S> a = decoder(nb, p);
  std::vector<S> b = decoder(nb, {p[1], p[0]});
  std::vector<S> sels = {a[0], a[1], b[2], a[3]};
  std::vector<S> dats = {nb.in("d0"), nb.in("d1"), nb.in("d2"), nb.in("d3")};
  nb.out("y", mux_stick(nb, sels, dats, nb.in("dflt")));
  RTL_OPERATOR op;
  op.mux_sticks_to_selectors(nb.nl.get());
  EXPECT_EQ(live_selectors(*nb.nl), 0u);
  // Three MUXes over one decoder: only the one nearest the output is a head.
  NB nb2;
  std::vector<S> q = pins(nb2, 2);
  std::vector<S> o = decoder(nb2, q);
  nb2.out("y", mux_stick(nb2, {o[2], o[0], o[1]}, {nb2.in("d0"), nb2.in("d1"), nb2.in("d2")}, nb2.in("dflt")));
  auto before = clone_netlist(*nb2.nl);
  GW_DEBUG_CAPTURE log(2);
  op.mux_sticks_to_selectors(nb2.nl.get());
  EXPECT_TRUE(log.has("Converted 1 2:1 MUX sticks to selectors"));
  EXPECT_EQ(select_width(pin_driver(*nb2.nl, "y")), 4u);
  EXPECT_TRUE(same_after_sweep(*before, nb2.nl.get()));
}

// ---------------------------------------------------------------------------------------------
// OR sticks
// ---------------------------------------------------------------------------------------------

struct OR_CASE {
  const char* what;
  unsigned terms;
  bool inner_on_second;  // the chain continues on the second input of each OR
  int overlap;           // a select that also covers minterm 0 (-1: none)
  unsigned selectors;
};

class OrSticks : public ::testing::TestWithParam<OR_CASE> {};

TEST_P(OrSticks, WholeOneHotSticksBecomeSelectors) {
  const OR_CASE& c = GetParam();
  NB nb;
  std::vector<S> p = pins(nb, 3);
  std::vector<S> terms;
  for (unsigned i = 0; i < c.terms; ++i) {
    S s = minterm(nb, p, i);
    if (static_cast<int>(i) == c.overlap) s = nb.comb(CDB_COMB_OR, {s, minterm(nb, p, 0)});
    terms.push_back(nb.comb(CDB_COMB_AND, {s, nb.in(numbered("r", i))}));
  }
  // OR(OR(... OR(t[n-2], t[n-1]) ...), t[0]), the inner chain on the first or second input.
  S chain = nb.comb(CDB_COMB_OR, {terms[c.terms - 2], terms[c.terms - 1]});
  for (int i = static_cast<int>(c.terms) - 3; i >= 0; --i)
    chain = c.inner_on_second ? nb.comb(CDB_COMB_OR, {terms[static_cast<unsigned>(i)], chain})
                              : nb.comb(CDB_COMB_OR, {chain, terms[static_cast<unsigned>(i)]});
  nb.out("y", chain);
  auto before = clone_netlist(*nb.nl);
  RTL_OPERATOR op;
  op.or_sticks_to_selectors(nb.nl.get());
  EXPECT_EQ(live_selectors(*nb.nl), c.selectors);
  if (c.selectors) {
    CDB_SGATE_NODE* sel = pin_driver(*nb.nl, "y");
    EXPECT_EQ(select_width(sel), c.terms + 1);
    // The none-selected pair selects GND.
    EXPECT_TRUE(sel->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(c.terms)->is_gnd());
  }
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
  op.replace_selectors_with_comb(nb.nl.get());
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
}

INSTANTIATE_TEST_SUITE_P(Cases, OrSticks,
                         ::testing::Values(OR_CASE{"three_terms", 3, false, -1, 1},
                                           OR_CASE{"three_terms_inner_second", 3, true, -1, 1},
                                           OR_CASE{"five_terms", 5, false, -1, 1},
                                           OR_CASE{"five_terms_four_one_hot", 5, false, 4, 0},
                                           OR_CASE{"eight_terms", 8, true, -1, 1}),
                         [](const ::testing::TestParamInfo<OR_CASE>& i) { return std::string(i.param.what); });

TEST(OrSticks, TermsOverLogicOnlyOrASharedOrEndTheWalk) {
  // Both inputs of the AND terms are logic (no data source): the walk ends, nothing converts.
  NB nb;
  std::vector<S> p = pins(nb, 3);
  std::vector<S> t;
  for (unsigned i = 0; i < 3; ++i) t.push_back(nb.comb(CDB_COMB_AND, {minterm(nb, p, i), nb.comb(CDB_COMB_XOR, {p[0], p[1]})}));
  nb.out("y", nb.comb(CDB_COMB_OR, {nb.comb(CDB_COMB_OR, {t[1], t[2]}), t[0]}));
  RTL_OPERATOR op;
  op.or_sticks_to_selectors(nb.nl.get());
  EXPECT_EQ(live_selectors(*nb.nl), 0u);
  // The inner OR also feeds a pin: the stick ends there, incomplete, and is skipped.
  NB nb2;
  std::vector<S> q = pins(nb2, 3);
  std::vector<S> u;
  for (unsigned i = 0; i < 4; ++i) u.push_back(nb2.comb(CDB_COMB_AND, {minterm(nb2, q, i), nb2.in(numbered("r", i))}));
  S inner = nb2.comb(CDB_COMB_OR, {u[2], u[3]});
  nb2.out("z", inner);
  nb2.out("y", nb2.comb(CDB_COMB_OR, {nb2.comb(CDB_COMB_OR, {inner, u[1]}), u[0]}));
  auto before = clone_netlist(*nb2.nl);
  op.or_sticks_to_selectors(nb2.nl.get());
  EXPECT_EQ(live_selectors(*nb2.nl), 0u);
  EXPECT_TRUE(same_after_sweep(*before, nb2.nl.get()));
}

TEST(OrSticks, DataSourceGates) {
  auto* reg = new CDB_SGATE_DFF();
  auto* pin = new CDB_SGATE_IO("p", CDB_IO_INPUT);
  auto* comb = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND);
  auto* lut = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(2, 8));
  auto* vcc_buf = new CDB_SGATE_BUFFER(nullptr, CDB_BUFFER_VCC_LCELL);
  auto* soft = new CDB_SGATE_BUFFER(nullptr, CDB_BUFFER_SOFT);
  EXPECT_TRUE(opt_is_data_source_gate(reg));
  EXPECT_TRUE(opt_is_data_source_gate(pin));
  EXPECT_TRUE(opt_is_data_source_gate(vcc_buf));
  EXPECT_FALSE(opt_is_data_source_gate(comb));
  EXPECT_FALSE(opt_is_data_source_gate(lut));
  EXPECT_FALSE(opt_is_data_source_gate(soft));
  for (CDB_SGATE_NODE* n : std::vector<CDB_SGATE_NODE*>{reg, pin, comb, lut, vcc_buf, soft}) delete n;
}

// ---------------------------------------------------------------------------------------------
// The recognition step: effort rule and the MUX data file
// ---------------------------------------------------------------------------------------------

namespace {

// A stick of three MUXes over one-hot logic (no decoder) and a decoder stick of four.
std::unique_ptr<CDB_SGATE_NETLIST> two_sticks() {
  NB nb;
  std::vector<S> p = pins(nb, 2);
  // XOR, AND and NOR of two pins: pairwise exclusive.
  std::vector<S> one_hot = {nb.comb(CDB_COMB_XOR, {p[0], p[1]}), nb.comb(CDB_COMB_AND, {p[0], p[1]}),
                            ~nb.comb(CDB_COMB_OR, {p[0], p[1]})};
  nb.out("y", mux_stick(nb, one_hot, {nb.in("d0"), nb.in("d1"), nb.in("d2")}, nb.in("dflt")));
  std::vector<S> q = pins(nb, 2, "q");
  std::vector<S> o = decoder(nb, q);
  nb.out("z", mux_stick(nb, {o[3], o[1], o[0], o[2]}, {nb.in("e0"), nb.in("e1"), nb.in("e2"), nb.in("e3")},
                        nb.in("edflt")));
  return std::move(nb.nl);
}

std::string slurp(const char* name) {
  std::ifstream f(name);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

TEST(DecselRecognitionStep, ExtraEffortOnASixInputLutFamilyNeedsTheSwitch) {
  struct CASE {
    unsigned lut_size;
    bool switch_on;
    unsigned selectors;  // the decoder stick always; the stick without decoder only with effort
  };
  for (const CASE& c : {CASE{6, false, 1}, CASE{6, true, 2}, CASE{4, false, 2}}) {
    SCOPED_TRACE(c.lut_size * 10 + c.switch_on);
    cfg_reset();
    cfg_set_value("rtl_extra_effort_decsel_rec", c.switch_on ? "on" : "off");
    CDB_LUTMASK::max_num_inputs = c.lut_size;
    auto nl = two_sticks();
    auto before = clone_netlist(*nl);
    RTL_OPERATOR op;
    opt_decsel_recognition(&op, nl.get(), true);
    EXPECT_EQ(live_selectors(*nl), c.selectors);
    EXPECT_TRUE(same_after_sweep(*before, nl.get()));
    rtl_operator_replace_dec_sels(&op, nl.get());
    op.replace_selectors_with_comb(nl.get());
    op.replace_decoders_with_comb(nl.get());
    EXPECT_TRUE(same_after_sweep(*before, nl.get()));
  }
  CDB_LUTMASK::max_num_inputs = 6;
}

// The MUX data file lands in the current directory: the test writes it in a directory of its own.
using DecselMuxDataFile = GW_PRIVATE_DIR_TEST;

TEST_F(DecselMuxDataFile, ConversionLinesGoToTheMuxDataFileUnderMuxPatch) {
  cfg_set_value("mux_patch", "on");
  std::remove("mux_data.txt");
  auto nl = two_sticks();
  auto before = clone_netlist(*nl);
  RTL_OPERATOR op;
  opt_decsel_recognition(&op, nl.get(), false);
  EXPECT_EQ(opt_mux_data_file(), nullptr);
  const std::string text = slurp("mux_data.txt");
  EXPECT_NE(text.find("Converted MUX stick "), std::string::npos) << text;
  EXPECT_NE(text.find(" to selector. Data-width 4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Converted MUX stick "), text.rfind("Converted MUX stick ")) << "both sticks: " << text;
  EXPECT_TRUE(same_after_sweep(*before, nl.get()));
  std::remove("mux_data.txt");
}

}  // namespace
