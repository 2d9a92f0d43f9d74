// The XOR optimiser (collection, grouping, necessity check, flattening) and its factoring engine
// (divisors over the 0/1 matrix, helpers as XOR gates or parity LUTs, rewiring). Every rewrite
// is checked with the simulator against the netlist before it, and every result must be a valid
// netlist without combinational cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "gw_net_builder.h"
#include "opt_rtl_script.h"
#include "opt_xor.h"
#include "gw_test_env.h"
#include "sutil_aux.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

using NL = CDB_SGATE_NETLIST;
using gwnet::NB;
using gwnet::S;

class LUT_SIZE {
 public:
  explicit LUT_SIZE(unsigned n) : m_old(CDB_LUTMASK::max_num_inputs) { CDB_LUTMASK::max_num_inputs = n; }
  ~LUT_SIZE() { CDB_LUTMASK::max_num_inputs = m_old; }

 private:
  unsigned m_old;
};

// Input pins p0 ... p<n-1> (ids 1 .. n), the body, output pins y0, y1, ... (ids 900 on).
std::string design(unsigned n, const std::string& body, const std::vector<std::string>& outs) {
  std::string t = "gwn 1\nnetlist \"t\"\n";
  for (unsigned i = 0; i < n; ++i) t += "input " + std::to_string(i + 1) + " \"p" + std::to_string(i) + "\"\n";
  t += body + "\n";
  for (size_t i = 0; i < outs.size(); ++i)
    t += "output " + std::to_string(900 + i) + " \"y" + std::to_string(i) + "\" : " + outs[i] + "\n";
  return t + "end\n";
}

// "xor <id> : <pin ids>" with each pin read from output 0.
std::string xor_line(unsigned id, const std::vector<unsigned>& ins) {
  std::string t = "xor " + std::to_string(id) + " :";
  for (unsigned i : ins) t += " " + std::to_string(i) + ".0";
  return t + "\n";
}

CDB_SGATE_NODE* node(NL* nl, uint32_t id) {
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_id() == id) return n;
  return nullptr;
}

std::vector<CDB_SGATE_OTERM*> outs_of(NL* nl, const std::vector<uint32_t>& ids) {
  std::vector<CDB_SGATE_OTERM*> v;
  for (uint32_t id : ids) v.push_back(node(nl, id)->get_output_term(0));
  return v;
}

// The drivers of a node's driven inputs, by node id, sorted.
std::vector<uint32_t> drivers(const CDB_SGATE_NODE* n) {
  std::vector<uint32_t> v;
  for (const CDB_SGATE_ITERM* t : n->iterms())
    if (t->get_source()) v.push_back(t->get_source()->get_my_node()->get_id());
  std::sort(v.begin(), v.end());
  return v;
}

// The node that drives output pin y<k>.
CDB_SGATE_NODE* output_driver(NL* nl, unsigned k) {
  CDB_SGATE_ITERM* t = node(nl, 900 + k)->get_input_term(0);
  return t->get_source() ? t->get_source()->get_my_node() : nullptr;
}

// Runs the engine on the listed XORs as the optimiser does (auxiliary integers reset first);
// checks validity and function. Returns whether it extracted.
bool run_engine(NL* nl, const std::vector<uint32_t>& rows, const NL& before) {
  nl->prepare_for_use();
  sutil_reset_aux_and_aux2_values(nl);
  std::vector<CDB_SGATE_OTERM*> list = outs_of(nl, rows);
  OPT_XOR_FACTOR_ENGINE engine(&list, 1, nullptr, nullptr, nl);
  const bool changed = engine.run();
  nl->prepare_for_use();
  nl->sweep();
  EXPECT_EQ(cdb_check_netlist(nl), "");
  EXPECT_TRUE(expect_same_function(before, *nl));
  return changed;
}

// ---------------------------------------------------------------------------------------------
// The factoring engine
// ---------------------------------------------------------------------------------------------

TEST(XorEngine, SharedTripleBecomesOneHelper) {
  LUT_SIZE six(6);
  cfg_set_value("xor_factor_small_gate", "on");
  // Rows {a,b,c,d} and {a,b,c,e}: t = a ^ b ^ c gains 2 + 2.
  auto nl = cdb_read_netlist_string(design(5, xor_line(10, {1, 2, 3, 4}) + xor_line(11, {1, 2, 3, 5}), {"10.0", "11.0"}),
                                    "fixture");
  auto before = clone_netlist(*nl);
  ASSERT_TRUE(run_engine(nl.get(), {10, 11}, *before));
  std::vector<uint32_t> r0 = drivers(node(nl.get(), 10)), r1 = drivers(node(nl.get(), 11));
  ASSERT_EQ(r0.size(), 2u);
  ASSERT_EQ(r1.size(), 2u);
  EXPECT_EQ(r0[0], 4u);
  EXPECT_EQ(r1[0], 5u);
  EXPECT_EQ(r0[1], r1[1]);
  CDB_SGATE_NODE* t = node(nl.get(), r0[1]);
  EXPECT_TRUE(sutil_is_a_xor(t));
  EXPECT_EQ(drivers(t), (std::vector<uint32_t>{1, 2, 3}));
}

TEST(XorEngine, SmallRowsStayWithoutSmallGateFactoring) {
  LUT_SIZE six(6);
  auto nl = cdb_read_netlist_string(design(5, xor_line(10, {1, 2, 3, 4}) + xor_line(11, {1, 2, 3, 5}), {"10.0", "11.0"}),
                                    "fixture");
  auto before = clone_netlist(*nl);
  EXPECT_FALSE(run_engine(nl.get(), {10, 11}, *before));
  before->prepare_for_use();
  before->sweep();
  EXPECT_EQ(cdb_write_netlist_string(nl.get()), cdb_write_netlist_string(before.get()));
}

// Two rows of seven share six columns; the seventh of each is read by one XOR only and never
// joins the divisor.
TEST(XorEngine, SingleUseColumnsStayOutOfTheDivisor) {
  LUT_SIZE six(6);
  auto nl = cdb_read_netlist_string(
      design(8, xor_line(10, {1, 2, 3, 4, 5, 6, 7}) + xor_line(11, {1, 2, 3, 4, 5, 6, 8}), {"10.0", "11.0"}), "fixture");
  auto before = clone_netlist(*nl);
  ASSERT_TRUE(run_engine(nl.get(), {10, 11}, *before));
  std::vector<uint32_t> r0 = drivers(node(nl.get(), 10));
  ASSERT_EQ(r0.size(), 2u);
  EXPECT_EQ(r0[0], 7u);
  EXPECT_EQ(drivers(node(nl.get(), r0[1])), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

struct GAIN_CASE {
  const char* title;
  std::vector<std::vector<unsigned>> rows;  // pin ids per row
  std::vector<std::vector<unsigned>> divs;  // evaluated in order (pin ids)
  std::vector<unsigned> levels;             // column levels of pins 1.. (0 when absent)
  bool ignore_depth;
  int gain;
  std::vector<unsigned> winner;
};

class XorGain : public ::testing::TestWithParam<GAIN_CASE> {};

TEST_P(XorGain, BestDivisorOfTheCycle) {
  const GAIN_CASE& c = GetParam();
  LUT_SIZE six(6);
  cfg_set_value("xor_factor_small_gate", "on");
  if (c.ignore_depth) cfg_set_value("xor_ignore_depth", "on");
  std::string body;
  std::vector<uint32_t> ids;
  for (size_t r = 0; r < c.rows.size(); ++r) {
    body += xor_line(static_cast<unsigned>(10 + r), c.rows[r]);
    ids.push_back(static_cast<uint32_t>(10 + r));
  }
  std::vector<std::string> outs;
  for (uint32_t id : ids) outs.push_back(std::to_string(id) + ".0");
  auto nl = cdb_read_netlist_string(design(9, body, outs), "fixture");
  sutil_reset_aux_and_aux2_values(nl.get());
  std::vector<CDB_SGATE_OTERM*> list = outs_of(nl.get(), ids);
  OPT_XOR_FACTOR_ENGINE engine(&list, 1, nullptr, nullptr, nl.get());
  auto col = [&](unsigned pin) { return *engine.m_col_of_oterm.find(node(nl.get(), pin)->get_output_term(0)); };
  for (size_t p = 0; p < c.levels.size(); ++p)
    if (c.levels[p]) engine.m_col_level[col(static_cast<unsigned>(p + 1))] = c.levels[p];
  engine.reset_best();
  for (const std::vector<unsigned>& d : c.divs) {
    std::vector<uint32_t> div;
    for (unsigned pin : d) div.push_back(col(pin));
    engine.evaluate(div);
  }
  EXPECT_EQ(engine.m_best_gain, c.gain);
  std::vector<uint32_t> want;
  for (unsigned pin : c.winner) want.push_back(col(pin));
  std::vector<uint32_t> got(engine.m_best_div.begin(), engine.m_best_div.begin() + want.size());
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XorGain,
    ::testing::Values(
        // {a,b,d} scores 2 - 1 = 1 against {a,b,c} and gains nothing; {a,b,c,d,e} gains 2.
        GAIN_CASE{"partial_row_gains_nothing", {{1, 2, 4}, {1, 2, 3, 4, 5}}, {{1, 2, 3}}, {}, false, 2, {1, 2, 3}},
        GAIN_CASE{"no_gain_no_divisor", {{1, 2, 4}, {5, 6}}, {{1, 2, 5}}, {}, false, 0, {}},
        // {a,b,c} and {a,b} both gain 2 here: the smaller one wins, whichever comes first.
        GAIN_CASE{"fewer_columns_win_first", {{1, 2, 3, 4}, {1, 2, 5}}, {{1, 2, 3}, {1, 2}}, {}, false, 2, {1, 2}},
        GAIN_CASE{"fewer_columns_win_second", {{1, 2, 3, 4}, {1, 2, 5}}, {{1, 2}, {1, 2, 3}}, {}, false, 2, {1, 2}},
        // Same gain and size: the shallower wins, unless depth is ignored.
        GAIN_CASE{"shallower_wins", {{1, 2, 7}, {3, 4, 8}}, {{3, 4}, {1, 2}}, {0, 0, 2, 2}, false, 1, {1, 2}},
        GAIN_CASE{"depth_ignored", {{1, 2, 7}, {3, 4, 8}}, {{3, 4}, {1, 2}}, {0, 0, 2, 2}, true, 1, {3, 4}}),
    [](const ::testing::TestParamInfo<GAIN_CASE>& info) { return std::string(info.param.title); });

TEST(XorEngine, SeedOneGivesTheFirstRow) {
  auto nl = cdb_read_netlist_string(design(2, xor_line(10, {1, 2}) + xor_line(11, {1, 2}) + xor_line(12, {1, 2}) +
                                                  xor_line(13, {1, 2}) + xor_line(14, {1, 2}),
                                              {"10.0", "11.0", "12.0", "13.0", "14.0"}),
                                    "fixture");
  std::vector<CDB_SGATE_OTERM*> list = outs_of(nl.get(), {10, 11, 12, 13, 14});
  OPT_XOR_FACTOR_ENGINE engine(&list, 1, nullptr, nullptr, nl.get());
  const uint32_t first = static_cast<uint32_t>(uint64_t(1) + 4294967296u - 1403630843u);
  EXPECT_EQ(engine.random_row(), static_cast<uint32_t>((uint64_t(first) * 5) >> 32));
  EXPECT_EQ(engine.m_random_seed, first);
  EXPECT_EQ(first, 2891336454u);
}

// A row that feeds a divisor column never receives it: here the best divisor {o0, a, b, c}
// would make row 0 read its own output.
TEST(XorEngine, NoDivisorIntoARowThatFeedsIt) {
  LUT_SIZE six(6);
  cfg_set_value("xor_factor_small_gate", "on");
  std::string body = xor_line(10, {1, 2, 3, 7}) + "xor 11 : 10.0 1.0 2.0 3.0 4.0\nxor 12 : 10.0 1.0 2.0 3.0 5.0\n"
                     "xor 13 : 10.0 1.0 2.0 3.0 6.0\n";
  auto nl = cdb_read_netlist_string(design(7, body, {"10.0", "11.0", "12.0", "13.0"}), "fixture");
  auto before = clone_netlist(*nl);
  ASSERT_TRUE(run_engine(nl.get(), {10, 11, 12, 13}, *before));
  std::vector<uint32_t> r1 = drivers(node(nl.get(), 11));
  ASSERT_EQ(r1.size(), 2u);
  EXPECT_EQ(drivers(node(nl.get(), r1[1])), (std::vector<uint32_t>{1, 2, 3, 10}));
  for (uint32_t d : drivers(node(nl.get(), 10))) EXPECT_NE(d, r1[1]);
}

TEST(XorEngine, LutsForRowsThatFitOneXorForSevenColumns) {
  LUT_SIZE six(6);
  cfg_set_value("convert_to_lut", "on");
  // Row 0: six shared columns and six of its own; row 1: the six and one of its own.
  auto nl = cdb_read_netlist_string(design(13, xor_line(100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) +
                                                   "xor 200 : 1.0 2.0 3.0 4.0 5.0 6.0 13.0\n",
                                               {"100.0", "200.0"}),
                                    "fixture");
  auto before = clone_netlist(*nl);
  ASSERT_TRUE(run_engine(nl.get(), {100, 200}, *before));
  CDB_SGATE_NODE* y0 = output_driver(nl.get(), 0);
  CDB_SGATE_NODE* y1 = output_driver(nl.get(), 1);
  EXPECT_TRUE(sutil_is_a_xor(y0));
  EXPECT_EQ(drivers(y0).size(), 7u);
  EXPECT_TRUE(sutil_is_a_lut(y1));
  EXPECT_EQ(drivers(y1).size(), 2u);
  CDB_SGATE_NODE* helper = node(nl.get(), drivers(y1)[1]);
  EXPECT_TRUE(sutil_is_a_lut(helper));
  EXPECT_EQ(drivers(helper), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

// A row read by a later row and rebuilt as a LUT first: the later row reads the LUT.
TEST(XorEngine, LaterRowsReadTheLutsOfEarlierOnes) {
  LUT_SIZE six(6);
  cfg_set_value("convert_to_lut", "on");
  cfg_set_value("xor_factor_small_gate", "on");
  auto nl = cdb_read_netlist_string(design(5, xor_line(10, {1, 2, 3, 4}) + "xor 11 : 1.0 2.0 3.0 5.0 10.0\n",
                                           {"10.0", "11.0"}),
                                    "fixture");
  auto before = clone_netlist(*nl);
  ASSERT_TRUE(run_engine(nl.get(), {10, 11}, *before));
  EXPECT_TRUE(sutil_is_a_lut(output_driver(nl.get(), 0)));
  EXPECT_TRUE(sutil_is_a_lut(output_driver(nl.get(), 1)));
}

// Rows that the matrix alone does not show: repeated drivers cancel, inverted inputs invert.
TEST(XorEngine, RepeatedAndInvertedInputsKeepTheFunction) {
  LUT_SIZE six(6);
  for (bool luts : {false, true}) {
    gw_reset_host_state();
    CDB_LUTMASK::max_num_inputs = 6;
    cfg_set_value("xor_factor_small_gate", "on");
    if (luts) cfg_set_value("convert_to_lut", "on");
    auto nl = cdb_read_netlist_string(
        design(5, "xor 10 : 1.0 2.0 3.0 4.0 4.0 4.0\nxor 11 : ~1.0 2.0 3.0 5.0\nxor 12 : 1.0 1.0 2.0 3.0 5.0 4.0\n",
               {"10.0", "11.0", "12.0"}),
        "fixture");
    auto before = clone_netlist(*nl);
    EXPECT_TRUE(run_engine(nl.get(), {10, 11, 12}, *before));
  }
}

// Under the compare preset columns come from the numbers in pin names; names without one, a
// number already taken and one past the rows fall back to the next free column.
TEST(XorEngine, ComparePresetColumnsFromPinNames) {
  LUT_SIZE six(6);
  cfg_set_value("xor_quarl_cmp", "on");
  std::string text =
      "gwn 1\nnetlist \"t\"\ninput 1 \"a[0]\"\ninput 2 \"a[1]\"\ninput 3 \"b[0]\"\ninput 4 \"x\"\n"
      "input 5 \"e[99999]\"\ninput 6 \"d[1]\"\ninput 7 \"y[\"\n" +
      xor_line(10, {1, 2, 6, 3, 4, 5, 7}) + xor_line(11, {1, 2, 3, 4, 5, 6}) + xor_line(12, {1, 2, 3, 4, 5, 7}) +
      "output 900 \"o0\" : 10.0\noutput 901 \"o1\" : 11.0\noutput 902 \"o2\" : 12.0\nend\n";
  auto nl = cdb_read_netlist_string(text, "fixture");
  auto before = clone_netlist(*nl);
  nl->prepare_for_use();
  sutil_reset_aux_and_aux2_values(nl.get());
  std::vector<CDB_SGATE_OTERM*> list = outs_of(nl.get(), {10, 11, 12});
  OPT_XOR_FACTOR_ENGINE engine(&list, 1, nullptr, nullptr, nl.get());
  auto col = [&](unsigned pin) { return *engine.m_col_of_oterm.find(node(nl.get(), pin)->get_output_term(0)); };
  EXPECT_EQ(col(1), 0u);
  EXPECT_EQ(col(2), 1u);
  EXPECT_EQ(col(6), 4u);  // "d[1]": 1 + three rows
  std::set<uint32_t> cols;
  for (unsigned pin = 1; pin <= 7; ++pin) cols.insert(col(pin));
  EXPECT_EQ(cols.size(), 7u);
  for (uint32_t c : cols) EXPECT_LT(c, engine.m_num_cols);
  EXPECT_TRUE(engine.run());
  nl->prepare_for_use();
  nl->sweep();
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

TEST(XorEngine, TwoRunsGiveTheSameNetlist) {
  LUT_SIZE six(6);
  std::string body;
  std::vector<uint32_t> rows;
  std::vector<std::string> outs;
  for (unsigned r = 0; r < 12; ++r) {
    std::vector<unsigned> ins;
    for (unsigned i = 0; i < 16; ++i)
      if ((r * 7 + i * 3) % 5 < 3) ins.push_back(i + 1);
    body += xor_line(100 + r, ins);
    rows.push_back(100 + r);
    outs.push_back(std::to_string(100 + r) + ".0");
  }
  std::string text = design(16, body, outs);
  std::string written[2];
  for (std::string& w : written) {
    sutil_reset_synthesized_names();
    auto nl = cdb_read_netlist_string(text, "fixture");
    auto before = clone_netlist(*nl);
    EXPECT_TRUE(run_engine(nl.get(), rows, *before));
    w = cdb_write_netlist_string(nl.get());
  }
  EXPECT_EQ(written[0], written[1]);
}

// ---------------------------------------------------------------------------------------------
// The optimiser
// ---------------------------------------------------------------------------------------------

// A serial CRC update over the data bits, one XOR per tap and bit, as RTL elaborates it: deep
// trees of two-input XORs with shared parts. Gates are named under the given hierarchy.
struct CRC_NET {
  std::vector<S> state;
};

CRC_NET serial_crc(NB& nb, const std::vector<S>& crc_in, const std::vector<S>& data, uint32_t poly,
                   const std::string& hier, const std::string& tag = "") {
  std::vector<S> crc = crc_in;
  const unsigned w = static_cast<unsigned>(crc.size());
  unsigned k = 0;
  auto named_xor = [&](const S& x, const S& y) {
    S s = nb.comb(CDB_COMB_XOR, {x, y});
    s.o->get_my_node()->set_instance_name(hier + "|x" + tag + std::to_string(k++));
    return s;
  };
  for (const S& d : data) {
    S fb = named_xor(crc[w - 1], d);
    std::vector<S> next(w);
    next[0] = fb;
    for (unsigned j = 1; j < w; ++j) next[j] = ((poly >> j) & 1) ? named_xor(crc[j - 1], fb) : crc[j - 1];
    crc = next;
  }
  return CRC_NET{crc};
}

unsigned count_xors(NL* nl) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* g : nl->get_nodes()) n += sutil_is_a_xor(g) && g->has_fanout();
  return n;
}

// An AND chain of the given length beside the XORs, so that the netlist has that depth.
void and_chain(NB& nb, unsigned length) {
  S s = nb.in("chain_in");
  for (unsigned i = 0; i < length; ++i) s = nb.comb(CDB_COMB_AND, {s, nb.in("chain_" + std::to_string(i))});
  nb.out("chain_out", s);
}

bool run_optimizer(NL* nl, GW_DEBUG_CAPTURE* trace, bool single = false) {
  auto before = clone_netlist(*nl);
  CMP_FACADE_STANDIN facade;
  OPT_XOR_OPTIMIZER opt(nl, nullptr, &facade);
  opt.m_single_hier = single;
  const bool changed = opt.opt_xor_factor_xor();
  EXPECT_EQ(cdb_check_netlist(nl), "");
  EXPECT_TRUE(expect_same_function(*before, *nl));
  (void)trace;
  return changed;
}

// Chains of three XORs: every XOR lies on a path of three XORs.
void xor_chains(NB& nb, unsigned chains, const std::string& hier) {
  unsigned k = 0;
  for (unsigned c = 0; c < chains; ++c) {
    S s = nb.in("c" + std::to_string(c) + "_0");
    for (unsigned i = 1; i <= 3; ++i) {
      s = nb.comb(CDB_COMB_XOR, {s, nb.in("c" + std::to_string(c) + "_" + std::to_string(i))});
      s.o->get_my_node()->set_instance_name(hier + "|x" + std::to_string(k++));
    }
    nb.out("q" + std::to_string(c), s);
  }
}

struct BOUND_CASE {
  const char* title;
  unsigned chains;    // of three XORs each
  unsigned and_depth;
  std::vector<const char*> lines;   // expected
  std::vector<const char*> absent;  // not expected
};

class XorBounds : public ::testing::TestWithParam<BOUND_CASE> {};

TEST_P(XorBounds, NecessityCheck) {
  const BOUND_CASE& c = GetParam();
  NB nb;
  xor_chains(nb, c.chains, "top|u");
  and_chain(nb, c.and_depth);
  GW_DEBUG_CAPTURE trace(3);
  run_optimizer(nb.nl.get(), &trace);
  for (const char* l : c.lines) EXPECT_TRUE(trace.has(l)) << l;
  for (const char* l : c.absent) EXPECT_FALSE(trace.has(l)) << l;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XorBounds,
    ::testing::Values(
        // XOR depth 3 in a netlist 7 deep: 7 / 3 = 2 is not above 2, so the group goes on (and
        // 3 before flattening against 1 after is worth it).
        BOUND_CASE{"depth_three_of_seven_goes_on", 7, 7, {"Performing Quarl's algorithm ..."}, {"Not deep enough in the netlist"}},
        BOUND_CASE{"depth_three_of_nine_is_shallow", 7, 9, {"Not deep enough in the netlist", "Skipping Quarl's algorithm"}, {}}),
    [](const ::testing::TestParamInfo<BOUND_CASE>& info) { return std::string(info.param.title); });

TEST(XorOptimizer, TwentyAgainstTwentyOneXors) {
  for (unsigned n : {20u, 21u}) {
    NB nb;
    // n two-input XORs in one chain: deep enough for every depth test.
    S s = nb.in("s");
    for (unsigned i = 0; i < n; ++i) {
      s = nb.comb(CDB_COMB_XOR, {s, nb.in("i" + std::to_string(i))});
      s.o->get_my_node()->set_instance_name("top|u|x" + std::to_string(i));
    }
    nb.out("q", s);
    GW_DEBUG_CAPTURE trace(3);
    const bool changed = run_optimizer(nb.nl.get(), &trace);
    EXPECT_EQ(trace.has("Not enough number of xors to work on"), n == 20);
    EXPECT_EQ(changed, n == 21);
    EXPECT_EQ(count_xors(nb.nl.get()), n == 20 ? 20u : 1u);
  }
}

TEST(XorOptimizer, DepthTestsOfTheCheck) {
  NB nb;
  OPT_XOR_OPTIMIZER opt(nb.nl.get(), nullptr, nullptr);
  // Flattened depth 3: 5 before is already close to optimal (5 < 6), 6 is worth it.
  EXPECT_TRUE(opt.close_to_optimal(5, 3));
  EXPECT_FALSE(opt.close_to_optimal(6, 3));
  // XOR depth 3 against four LUT delays: shallow only when the netlist is more than twice deeper.
  EXPECT_FALSE(opt.too_shallow(3, 4, 7));
  EXPECT_TRUE(opt.too_shallow(3, 4, 9));
  EXPECT_FALSE(opt.too_shallow(4, 4, 90));
  EXPECT_TRUE(opt.too_shallow(0, 4, 0));
}

// CRC-32 over 8 data bits in two hierarchies: each group is checked and rebuilt on its own; the
// same logic in one hierarchy goes through the whole-netlist mode.
TEST(XorOptimizer, HierarchyGroupsAndTheWholeNetlist) {
  for (bool two : {true, false}) {
    NB nb;
    for (unsigned h = 0; h < 2; ++h) {
      const std::string tag = std::to_string(h);
      const std::string hier = two ? "top|h" + tag : std::string("top|h");
      std::vector<S> crc = nb.bus(("crc" + tag).c_str(), 32);
      std::vector<S> data = nb.bus(("data" + tag).c_str(), 8);
      CRC_NET net = serial_crc(nb, crc, data, 0x04C11DB7u, hier, tag + "_");
      for (unsigned j = 0; j < 32; ++j) nb.out("q" + tag + "_" + std::to_string(j), net.state[j]);
    }
    GW_DEBUG_CAPTURE trace(3);
    const unsigned xors_before = count_xors(nb.nl.get());
    EXPECT_TRUE(run_optimizer(nb.nl.get(), &trace));
    EXPECT_LT(count_xors(nb.nl.get()), xors_before);
    if (two) {
      EXPECT_EQ(trace.count("Performing Quarl's algorithm ..."), 2u);
      EXPECT_TRUE(trace.has("Hierarchy top|h0: found " + std::to_string(xors_before / 2) + " XORs"));
      EXPECT_TRUE(trace.has("Hierarchy top|h1: found " + std::to_string(xors_before / 2) + " XORs"));
    } else {
      EXPECT_EQ(trace.count("Performing Quarl's algorithm ..."), 1u);
      EXPECT_FALSE(trace.has("Hierarchy top|h: found " + std::to_string(xors_before) + " XORs"));
    }
  }
}

// Helpers as parity LUTs, and the single-hierarchy flag.
TEST(XorOptimizer, Crc8WithLutsInOneGroup) {
  LUT_SIZE six(6);
  cfg_set_value("convert_to_lut", "on");
  NB nb;
  std::vector<S> crc = nb.bus("crc", 8);
  std::vector<S> data = nb.bus("data", 16);
  CRC_NET net = serial_crc(nb, crc, data, 0x07u, "top|crc8");
  for (unsigned j = 0; j < 8; ++j) nb.out("q" + std::to_string(j), net.state[j]);
  GW_DEBUG_CAPTURE trace(3);
  EXPECT_TRUE(run_optimizer(nb.nl.get(), &trace, true));
  unsigned luts = 0;
  for (CDB_SGATE_NODE* g : nb.nl->get_nodes()) luts += sutil_is_a_lut(g);
  EXPECT_GT(luts, 0u);
}

// The script steps: xor only with opt_handle_xor on; xor_sgh makes the later xor steps of the run
// treat the netlist as one group.
struct STEP_CASE {
  const char* title;
  std::vector<RTL_SCRIPT_STEP> rows;
  std::vector<std::pair<const char*, const char*>> ini;
  unsigned initial_lines;  // "Initial: ..." lines: runs of the optimiser
  bool hierarchy_lines;
};

class XorSteps : public ::testing::TestWithParam<STEP_CASE> {};

TEST_P(XorSteps, RunTheOptimiser) {
  const STEP_CASE& c = GetParam();
  for (const auto& [key, value] : c.ini) cfg_set_value(key, value);
  NB nb;
  for (unsigned h = 0; h < 2; ++h) {
    const std::string tag = std::to_string(h);
    CRC_NET net = serial_crc(nb, nb.bus(("crc" + tag).c_str(), 16), nb.bus(("data" + tag).c_str(), 8), 0x1021u,
                             "top|h" + tag);
    for (unsigned j = 0; j < 16; ++j) nb.out("q" + tag + "_" + std::to_string(j), net.state[j]);
  }
  auto before = clone_netlist(*nb.nl);
  CMP_FACADE_STANDIN facade;
  GW_DEBUG_CAPTURE trace(3);
  RTL_SCRIPT script;
  script.process_script(nb.nl.get(), nullptr, nullptr, &facade, SCRIPT_FROM_ARRAY, c.rows.data(),
                        static_cast<int>(c.rows.size()), nullptr, nullptr);
  EXPECT_EQ(cdb_check_netlist(nb.nl.get()), "");
  EXPECT_TRUE(expect_same_function(*before, *nb.nl));
  unsigned initial = 0, hierarchy = 0;
  for (const std::string& l : trace.lines()) {
    initial += l.rfind("Initial: ", 0) == 0 && l.find("XORs found") != std::string::npos;
    hierarchy += l.rfind("Hierarchy top|h", 0) == 0;
  }
  EXPECT_EQ(initial, c.initial_lines);
  EXPECT_EQ(hierarchy > 0, c.hierarchy_lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XorSteps,
    ::testing::Values(STEP_CASE{"xor_by_hierarchy", {{"xor", nullptr, nullptr}}, {}, 1, true},
                      STEP_CASE{"xor_switched_off", {{"xor", nullptr, nullptr}}, {{"opt_handle_xor", "off"}}, 0, false},
                      STEP_CASE{"xor_sgh_off_by_default", {{"xor_sgh", nullptr, nullptr}}, {}, 0, false},
                      STEP_CASE{"xor_sgh_then_xor_as_one_group",
                                {{"xor_sgh", nullptr, nullptr}, {"xor", nullptr, nullptr}},
                                {{"opt_handle_xor_sgh", "on"}},
                                2,
                                false}),
    [](const ::testing::TestParamInfo<STEP_CASE>& info) { return std::string(info.param.title); });

TEST(XorOptimizer, NoXorsNoChange) {
  NB nb;
  and_chain(nb, 4);
  GW_DEBUG_CAPTURE trace(3);
  EXPECT_FALSE(run_optimizer(nb.nl.get(), &trace));
  EXPECT_FALSE(trace.has("Initial: 0 XORs found in total"));
}

}  // namespace
