// Decoder construction, simplification and recognition in AND/OR logic, the recognition step and
// the MUX data file. Every rewrite is checked against the netlist before it by the simulator,
// exhaustively over the pins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_script_fuzz.h"
#include "msg_service.h"
#include "opt_op_decsel.h"
#include "opt_operator.h"
#include "opt_rtl_script.h"
#include "gw_test_env.h"
#include "plat_fs.h"
#include "sutil_ops.h"
#include "test_op_mux_net.h"

using namespace muxnet;

namespace {

// Passed straight to count_if this also counts decoders that have lost their loads, which makes it
// the strict check after lowering; live_decoders adds the fanout test.
bool is_decoder(CDB_SGATE_NODE* n) { return sutil_is_a_decode_op(n); }
// Counts decoders with at least one load. A decoder whose outputs have been rewired elsewhere can
// stay in the node list without fanout, and it must not count as a result.
unsigned live_decoders(const CDB_SGATE_NETLIST& nl) {
  return count_if(nl, [](CDB_SGATE_NODE* n) { return is_decoder(n) && n->has_fanout(); });
}

// A decoder over the signals (input bit i reads ins[i]) whose outputs are returned, bit k = output k.
std::vector<S> decoder(NB& nb, const std::vector<S>& ins, CDB_SGATE_OPERATOR** node = nullptr) {
  auto* dec = new CDB_SGATE_OPERATOR("dec", CDB_OPER_DECODE);
  nb.nl->add_node(dec);
  CDB_SGATE_OPER_PORT_ENTRY* in = dec->get_port(CDB_OPER_PORT_TYPE_A);
  for (unsigned i = 0; i < ins.size(); ++i) connect(in->create_iterm(i), ins[i]);
  std::vector<S> outs;
  CDB_SGATE_OPER_PORT_ENTRY* out = dec->get_port(CDB_OPER_PORT_TYPE_O);
  // Every output term is created, used or not, so that the index into the returned vector equals
  // the output number: 3 inputs give outs[0] to outs[7]. An output that no test connects simply
  // has no fanout.
  for (unsigned k = 0; k < (1u << ins.size()); ++k) outs.push_back(S{out->create_oterm(k)});
  if (node) *node = dec;
  return outs;
}

std::vector<S> pins(NB& nb, unsigned n, const char* stem = "p") {
  std::vector<S> p;
  for (unsigned i = 0; i < n; ++i) p.push_back(nb.in(numbered(stem, i)));
  return p;
}

// The gate of minterm `code` over the pins: input j reads pin j, uninverted where bit n-1-j of
// code is 1 (the first input is the top bit).
S minterm_gate(NB& nb, CDB_COMB_TYPE type, const std::vector<S>& p, unsigned code) {
  const unsigned n = static_cast<unsigned>(p.size());
  std::vector<S> ins;
  for (unsigned j = 0; j < n; ++j) {
    const bool one = (code >> (n - 1 - j)) & 1u;
    ins.push_back(one ? p[j] : ~p[j]);
  }
  return nb.comb(type, ins);
}

// The node that drives the signal; the inversion that S may carry is dropped.
CDB_SGATE_NODE* node_of(const S& s) { return s.o->get_my_node(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Simplification of one decoder
// ---------------------------------------------------------------------------------------------

struct OR_CASE {
  const char* what;
  std::vector<unsigned> outs;  // decoder outputs ORed
  bool select_line;            // rewired to decoder inputs
  bool mux;                    // replaced by a constant-data mux
};

class DecoderOrs : public ::testing::TestWithParam<OR_CASE> {};

// Builds one OR over chosen outputs of a 2-input decoder and runs the rewrite on that decoder. As
// there is a single OR, the returned count of changes can only be 0 or 1.
TEST_P(DecoderOrs, OrsFedByTwoInputDecoderAreRewrittenAndKeepTheirFunction) {
  const OR_CASE& c = GetParam();
  NB nb;
  std::vector<S> p = pins(nb, 2);
  CDB_SGATE_OPERATOR* dec = nullptr;
  std::vector<S> o = decoder(nb, p, &dec);
  std::vector<S> ins;
  for (unsigned k : c.outs) ins.push_back(o[k]);
  S y = nb.comb(CDB_COMB_OR, ins);
  nb.out("y", y);
  // Output 0 gets a load besides the OR, so the decoder has a user that the rewrite of the OR does
  // not concern.
  nb.out("other", o[0]);
  auto before = clone_netlist(*nb.nl);
  RTL_OPERATOR op;
  const int changed = op.rewrite_ors_fed_by_decoder(dec, nb.nl.get());
  EXPECT_EQ(changed, (c.select_line || c.mux) ? 1 : 0);
  EXPECT_EQ(count_live_mux_ops(*nb.nl), c.mux ? 1u : 0u);
  // In the select line form the OR gate itself survives and its inputs are rewired in place, so y
  // still names it and none of its terms may read the decoder. In the mux form the gate is
  // replaced, so its inputs say nothing.
  if (c.select_line) {
    for (CDB_SGATE_ITERM* t : node_of(y)->iterms()) EXPECT_NE(t->get_source()->get_my_node(), dec);
  }
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
}

// Outputs 1 and 3 (01 and 11) share bit 0 = 1, so their OR is input 0; outputs 0 and 2 share bit 0
// = 0, so theirs is input 0 inverted. Outputs 1 and 2 (01 and 10) have no bit in common and form
// an XOR, which needs the mux.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderOrs,
    ::testing::Values(OR_CASE{"out1_out3_reads_input0", {1, 3}, true, false},
                      OR_CASE{"out0_out2_reads_input0_inverted", {0, 2}, true, false},
                      OR_CASE{"all_outputs", {0, 1, 2, 3}, true, false},
                      OR_CASE{"out1_out2_is_a_mux", {1, 2}, false, true},
                      OR_CASE{"single_output_too_few_for_a_line", {3}, false, true}),
    [](const ::testing::TestParamInfo<OR_CASE>& i) { return std::string(i.param.what); });

// The mux selects with the decoder's inputs, so data input i has to be the value of the OR when
// output i is active: codes 1 and 2 give VCC, codes 0 and 3 do not.
TEST(DecoderMux, ConstantDataMuxOfOr1And2HasDataGndVccVccGnd) {
  NB nb;
  std::vector<S> p = pins(nb, 2);
  CDB_SGATE_OPERATOR* dec = nullptr;
  std::vector<S> o = decoder(nb, p, &dec);
  S y = nb.comb(CDB_COMB_OR, {o[1], o[2]});
  nb.out("y", y);
  RTL_OPERATOR op;
  ASSERT_TRUE(op.decoder_or_to_mux(dec, node_of(y), nb.nl.get()));
  CDB_SGATE_NODE* mux = nullptr;
  // decoder_or_to_mux is used here only for its success result, so the new operator is found by
  // walking the node list. The netlist starts without a mux operator, so one that turns up comes
  // from the rewrite.
  for (CDB_SGATE_NODE* n : nb.nl->get_nodes())
    if (is_mux_op(n)) mux = n;
  ASSERT_NE(mux, nullptr);
  CDB_SGATE_OPER_PORT_ENTRY* d = mux->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_B);
  const bool want[] = {false, true, true, false};
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(d->get_iterm(i)->is_vcc(), want[i]) << i;
}

// n-input decoders with some inputs constant or inverted, a few outputs used: simplify_decoder
// keeps the function, and a constant line leaves a narrower decoder.
struct SIMPLIFY_CASE {
  const char* what;
  unsigned n;
  std::vector<int> ins;  // per input: 0 GND, 1 VCC, 2 pin, 3 inverted pin
  // Only these outputs get an output pin; the others have no fanout, and the number of used
  // outputs is itself one of the things that decides the result.
  std::vector<unsigned> used;
  // Expected return value: 1 where the decoder is rewritten, 0 where it stays as it is.
  int result;
  unsigned width_after;  // input width of the live decoder after (0: none left)
};

class DecoderSimplify : public ::testing::TestWithParam<SIMPLIFY_CASE> {};

// Builds the decoder from the input codes of the case, simplifies it once and checks the return
// value, the width of the decoder that remains and the function.
TEST_P(DecoderSimplify, KeepsTheFunction) {
  const SIMPLIFY_CASE& c = GetParam();
  NB nb;
  std::vector<S> p = pins(nb, c.n);
  std::vector<S> ins;
  for (unsigned i = 0; i < c.n; ++i)
    ins.push_back(c.ins[i] == 0 ? GND : c.ins[i] == 1 ? VCC : c.ins[i] == 2 ? p[i] : ~p[i]);
  CDB_SGATE_OPERATOR* dec = nullptr;
  std::vector<S> o = decoder(nb, ins, &dec);
  for (unsigned k : c.used) nb.out(numbered("y", k), o[k]);
  auto before = clone_netlist(*nb.nl);
  RTL_OPERATOR op;
  EXPECT_EQ(op.simplify_decoder(dec, nb.nl.get()), c.result);
  // Stays 0 when no decoder with fanout is left, which is what width_after 0 means. The original
  // may still be in the list without loads beside a narrower replacement, hence the fanout test in
  // the loop.
  unsigned width = 0;
  for (CDB_SGATE_NODE* n : nb.nl->get_nodes())
    if (is_decoder(n) && n->has_fanout()) width = n->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_A)->get_width();
  EXPECT_EQ(width, c.width_after);
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
}

// With input 1 at VCC, only outputs with bit 1 set can be active: 2, 3, 6 and 7 become outputs 0
// to 3 of a decoder over inputs 0 and 2, and output 0 is constant 0. An inverted input permutes
// the outputs instead: inverting input 0 swaps k with k ^ 1, and inverting inputs 0 and 2 of three
// swaps k with k ^ 5, so output 7 becomes output 2. Output 5 (101) used alone is just AND(p0, !p1,
// p2).
INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderSimplify,
    ::testing::Values(SIMPLIFY_CASE{"one_input", 1, {2}, {0, 1}, 1, 0},
                      SIMPLIFY_CASE{"one_input_inverted", 1, {3}, {0, 1}, 1, 0},
                      SIMPLIFY_CASE{"one_input_vcc", 1, {1}, {0, 1}, 1, 0},
                      SIMPLIFY_CASE{"one_input_gnd", 1, {0}, {0, 1}, 1, 0},
                      SIMPLIFY_CASE{"single_used_output_to_ands", 3, {2, 2, 2}, {5}, 1, 0},
                      SIMPLIFY_CASE{"two_used_outputs_stay", 3, {2, 2, 2}, {5, 6}, 0, 3},
                      SIMPLIFY_CASE{"input1_vcc_drops_a_line", 3, {2, 1, 2}, {0, 2, 3, 6, 7}, 1, 2},
                      SIMPLIFY_CASE{"input0_gnd_drops_a_line", 3, {0, 2, 2}, {0, 1, 4, 5}, 1, 2},
                      SIMPLIFY_CASE{"input0_inverted_swaps_outputs", 2, {3, 2}, {0, 1, 3}, 1, 2},
                      SIMPLIFY_CASE{"two_inverted_inputs", 3, {3, 2, 3}, {0, 1, 2, 5, 7}, 1, 3}),
    [](const ::testing::TestParamInfo<SIMPLIFY_CASE>& i) { return std::string(i.param.what); });

// Both decoder inputs are functions of the same two pins, so a decoder over the pins can take
// over. Reading a as bit 0 and b as bit 1, pins 00 give code 2, pins 11 give code 3 and the two
// mixed patterns give code 0. Code 1 cannot occur, so y1 has to be constant 0 afterwards, while y0
// joins two of the new decoder's outputs.
TEST(DecoderSimplify, InputConeIsAbsorbedIntoADecoderOverTheCut) {
  NB nb;
  std::vector<S> p = pins(nb, 2);
  S a = nb.comb(CDB_COMB_AND, {p[0], p[1]});
  S b = nb.comb(CDB_COMB_XOR, {p[0], ~p[1]});
  CDB_SGATE_OPERATOR* dec = nullptr;
  std::vector<S> o = decoder(nb, {a, b}, &dec);
  for (unsigned k = 0; k < 4; ++k) nb.out(numbered("y", k), o[k]);
  auto before = clone_netlist(*nb.nl);
  nb.nl->prepare_for_use();
  opt_absorb_decoder_input_cone(dec, nb.nl.get());
  // The old decoder loses its loads but is still allocated here, so it can be asked for its
  // fanout.
  EXPECT_FALSE(dec->has_fanout());
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
}

// ---------------------------------------------------------------------------------------------
// Recognition
// ---------------------------------------------------------------------------------------------

struct RECOG_CASE {
  unsigned n;
  // Compared with the smallest run of distinct gates that recognition accepts for n inputs.
  unsigned gates;  // distinct minterm gates over the same n pins
  // Turns on opt_tight_decoder_rules, which in the table below raises the limit for 7 inputs from
  // 50 gates to 84.
  bool tight;
  CDB_COMB_TYPE type;
  // Whether recognition should report success and leave exactly one live decoder.
  bool found;
};

class Recognize : public ::testing::TestWithParam<RECOG_CASE> {};

// Each pin also feeds enough extra loads of both polarities, so that only the run size decides.
TEST_P(Recognize, FoundAtTheThresholdAndNotBelowThenLoweredWithTheSameFunction) {
  const RECOG_CASE& c = GetParam();
  if (c.tight) cfg_set_value("opt_tight_decoder_rules", "on");
  NB nb;
  std::vector<S> p = pins(nb, c.n);
  const unsigned num_outs = 1u << c.n;
  for (unsigned k = 0; k < c.gates; ++k) {
    // For n = 2 the first three codes are 1, 2 and 3. The codes stay distinct only while gates is
    // at most num_outs; after that they repeat, and repeated gates count once.
    const unsigned code = (k * 37u + 5u) % num_outs;  // 37 is odd, so the codes are distinct
    nb.out(numbered("y", k), minterm_gate(nb, c.type, p, code));
  }
  // Just over 30 percent of the output count, for each polarity: 2 loads for 2 inputs, 5 for 4 and
  // 308 for 10. Without them a pin with few inverted or uninverted loads could be turned down by
  // the fanout test before the number of gates matters.
  const unsigned pol = 30 * num_outs / 100 + 1;
  for (unsigned i = 0; i < c.n; ++i) {
    // Each XOR reads the same pin pol times, so it adds pol loads of one polarity with a single
    // gate. Copies cancel in pairs: for even pol the output is a constant, for odd pol it follows
    // the pin or its inverse.
    std::vector<S> pos(pol, p[i]), neg(pol, ~p[i]);
    pos.push_back(VCC);
    neg.push_back(GND);
    nb.out(numbered("u", i), nb.comb(CDB_COMB_XOR, pos));
    nb.out(numbered("v", i), nb.comb(CDB_COMB_XOR, neg));
  }
  auto before = clone_netlist(*nb.nl);
  EXPECT_EQ(opt_recognize_decoders(nb.nl.get(), c.n), c.found);
  EXPECT_EQ(live_decoders(*nb.nl), c.found ? 1u : 0u);
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
  RTL_OPERATOR op;
  op.replace_decoders_with_comb(nb.nl.get());
  // Counted without the fanout test: lowering has to remove the decoders from the list, not just
  // unload them. It also runs when nothing was recognised and then must change nothing in the
  // function.
  EXPECT_EQ(count_if(*nb.nl, is_decoder), 0u);
  // The reference is still the netlist from before recognition, so this covers recognition and
  // lowering together.
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
}

// Rows come in pairs, one at the limit and one a gate below it: 3 of 4 outputs, 5 of 8, 10 of 16,
// 21 of 32 and 42 of 64, then a flat 50 from 7 inputs on. The tight rules give 84 of 128 instead.
// A change of a limit has to move both rows of its pair.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, Recognize,
    ::testing::Values(RECOG_CASE{2, 3, false, CDB_COMB_AND, true}, RECOG_CASE{2, 2, false, CDB_COMB_AND, false},
                      RECOG_CASE{3, 5, false, CDB_COMB_AND, true}, RECOG_CASE{3, 4, false, CDB_COMB_AND, false},
                      RECOG_CASE{3, 5, false, CDB_COMB_OR, true}, RECOG_CASE{3, 4, false, CDB_COMB_OR, false},
                      RECOG_CASE{4, 10, false, CDB_COMB_AND, true}, RECOG_CASE{4, 9, false, CDB_COMB_AND, false},
                      RECOG_CASE{5, 21, false, CDB_COMB_AND, true}, RECOG_CASE{5, 20, false, CDB_COMB_AND, false},
                      RECOG_CASE{6, 42, false, CDB_COMB_AND, true}, RECOG_CASE{6, 41, false, CDB_COMB_AND, false},
                      RECOG_CASE{7, 50, false, CDB_COMB_AND, true}, RECOG_CASE{7, 49, false, CDB_COMB_AND, false},
                      RECOG_CASE{7, 84, true, CDB_COMB_AND, true}, RECOG_CASE{7, 83, true, CDB_COMB_AND, false},
                      RECOG_CASE{8, 50, false, CDB_COMB_OR, true}, RECOG_CASE{8, 49, false, CDB_COMB_OR, false},
                      RECOG_CASE{9, 50, false, CDB_COMB_AND, true}, RECOG_CASE{9, 49, false, CDB_COMB_AND, false},
                      RECOG_CASE{10, 50, false, CDB_COMB_AND, true}, RECOG_CASE{10, 49, false, CDB_COMB_AND, false}),
    [](const ::testing::TestParamInfo<RECOG_CASE>& i) {
      // Test names must be unique within the suite, so the name carries every field that tells
      // rows apart, such as n3_g5_and against n3_g5_or, or n7_g84_tight_and.
      std::string s = numbered("n", i.param.n) + numbered("_g", i.param.gates);
      s += i.param.tight ? "_tight" : "";
      s += i.param.type == CDB_COMB_OR ? "_or" : "_and";
      return s;
    });

// Three gates are just enough for 2 inputs. The first pin has to land on the top decoder input, so
// the gates AND(a, b), AND(a, !b) and AND(!a, b) move to outputs 3, 2 and 1.
TEST(Recognize, TwoInputDecoderReadsTheSortedSourcesTopFirst) {
  NB nb;
  std::vector<S> p = pins(nb, 2);
  S g_ab = nb.comb(CDB_COMB_AND, {p[0], p[1]});
  S g_anb = nb.comb(CDB_COMB_AND, {p[0], ~p[1]});
  S g_nab = nb.comb(CDB_COMB_AND, {~p[0], p[1]});
  nb.out("y0", g_ab);
  nb.out("y1", g_anb);
  nb.out("y2", g_nab);
  auto before = clone_netlist(*nb.nl);
  ASSERT_TRUE(opt_recognize_decoders(nb.nl.get(), 2));
  CDB_SGATE_NODE* dec = nullptr;
  for (CDB_SGATE_NODE* n : nb.nl->get_nodes())
    if (is_decoder(n)) dec = n;
  ASSERT_NE(dec, nullptr);
  CDB_SGATE_OPER_PORT_ENTRY* in = dec->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_A);
  EXPECT_EQ(in->get_iterm(1)->get_source(), p[0].o);
  EXPECT_EQ(in->get_iterm(0)->get_source(), p[1].o);
  CDB_SGATE_OPER_PORT_ENTRY* out = dec->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_O);
  // Output 0 stands for AND(!a, !b), which no gate computes, so nothing may be attached to it.
  EXPECT_FALSE(out->get_oterm(0)->has_fanout());
  EXPECT_TRUE(out->get_oterm(2)->has_fanout());  // AND(a, !b)
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
}

TEST(Recognize, DuplicatesMergeAndMixedTypesOrConstantsOrThinSourcesMakeNoDecoder) {
  struct CASE {
    const char* what;
    std::function<void(NB&, const std::vector<S>&)> build;
    bool found;
  };
  // All cases use 2 inputs, where three distinct gates of one type are needed. The tests differ in
  // what spoils or completes that run.
  const std::vector<CASE> cases = {
      {"duplicates_count_once",
       [](NB& nb, const std::vector<S>& p) {
         // Three gates but only the codes 3 and 1, so the run has length two.
         nb.out("y0", minterm_gate(nb, CDB_COMB_AND, p, 3));
         nb.out("y1", minterm_gate(nb, CDB_COMB_AND, p, 3));
         nb.out("y2", minterm_gate(nb, CDB_COMB_AND, p, 1));
       },
       false},
      {"duplicates_then_a_third",
       [](NB& nb, const std::vector<S>& p) {
         // Codes 3, 1 and 2 are distinct and reach the limit; the second gate of code 3 must then
         // share the decoder output of the first.
         nb.out("y0", minterm_gate(nb, CDB_COMB_AND, p, 3));
         nb.out("y1", minterm_gate(nb, CDB_COMB_AND, p, 3));
         nb.out("y2", minterm_gate(nb, CDB_COMB_AND, p, 1));
         nb.out("y3", minterm_gate(nb, CDB_COMB_AND, p, 2));
       },
       true},
      {"and_and_or_never_together",
       [](NB& nb, const std::vector<S>& p) {
         // Four gates, but two of each type: a run may not mix AND with OR, and neither type
         // reaches three alone.
         nb.out("y0", minterm_gate(nb, CDB_COMB_AND, p, 3));
         nb.out("y1", minterm_gate(nb, CDB_COMB_AND, p, 1));
         nb.out("y2", minterm_gate(nb, CDB_COMB_OR, p, 2));
         nb.out("y3", minterm_gate(nb, CDB_COMB_OR, p, 0));
       },
       false},
      {"constant_input_is_no_candidate",
       [](NB& nb, const std::vector<S>& p) {
         nb.out("y0", minterm_gate(nb, CDB_COMB_AND, p, 3));
         nb.out("y1", minterm_gate(nb, CDB_COMB_AND, p, 1));
         // This gate reads one pin and a constant, so it is no minterm of both pins and the run
         // stays at two.
         nb.out("y2", nb.comb(CDB_COMB_AND, {p[0], VCC}));
       },
       false},
      {"source_without_an_inverted_load",
       [](NB& nb, const std::vector<S>& p) {
         // Every gate reads p[0] uninverted, so only codes 2 and 3 can occur, and p[0] has no
         // inverted load at all.
         nb.out("y0", minterm_gate(nb, CDB_COMB_AND, p, 3));
         nb.out("y1", minterm_gate(nb, CDB_COMB_AND, p, 2));
         nb.out("y2", nb.comb(CDB_COMB_AND, {p[0], p[1]}));
       },
       false},
  };
  for (const CASE& c : cases) {
    NB nb;
    std::vector<S> p = pins(nb, 2);
    c.build(nb, p);
    auto before = clone_netlist(*nb.nl);
    EXPECT_EQ(opt_recognize_decoders(nb.nl.get(), 2), c.found) << c.what;
    EXPECT_TRUE(same_after_sweep(*before, nb.nl.get())) << c.what;
  }
}

// The expected text is the condition that failed. The netlist is empty, so the range has to be
// checked before any gate is looked at.
TEST(Recognize, InputCountOutsideTwoToSixteenIsAnInternalError) {
  NB nb;
  EXPECT_EQ(internal_error_of([&] { opt_recognize_decoders(nb.nl.get(), 1); }), "num_ins > 1");
  EXPECT_EQ(internal_error_of([&] { opt_recognize_decoders(nb.nl.get(), 17); }), "num_ins <= 16");
}

// Signal a has three uninverted loads and one inverted load, four in total. The arguments are the
// minimum total, uninverted and inverted counts, and falling short of any one of them is enough:
// (4, 3, 1) is met exactly, while (4, 3, 2) fails on the inverted loads and (4, 4, 0) on the
// uninverted ones.
TEST(Recognize, FanoutTest) {
  NB nb;
  S a = nb.in("a");
  for (int i = 0; i < 3; ++i) nb.out(numbered("y", i), a);
  nb.out("z", ~a);
  EXPECT_FALSE(opt_oterm_lacks_fanout(a.o, 4, 0, 0));
  EXPECT_TRUE(opt_oterm_lacks_fanout(a.o, 5, 0, 0));
  EXPECT_FALSE(opt_oterm_lacks_fanout(a.o, 4, 3, 1));
  EXPECT_TRUE(opt_oterm_lacks_fanout(a.o, 4, 3, 2));
  EXPECT_TRUE(opt_oterm_lacks_fanout(a.o, 4, 4, 0));
}

// ---------------------------------------------------------------------------------------------
// The MUX data file
// ---------------------------------------------------------------------------------------------

namespace {
// Returns the whole file, or an empty string when it cannot be opened, so a missing file shows up
// as a failed comparison.
std::string slurp(const char* name) {
  std::ifstream f(name);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
}  // namespace

// The MUX data file lands in the current directory: each test writes it in a directory of its own.
// The recognition step looks for decoders of 2 to 10 inputs in one call, the gates of every input
// count taken from one walk of the node list: decoders of 2, 3 and 4 inputs over separate pins are
// all built in that call (each after the one before has replaced its gates), and the netlist keeps
// its function.
TEST(Recognize, OneStepBuildsDecodersOfSeveralInputCounts) {
  cfg_set_value("rtl_dont_expand_decoders", "on");
  NB nb;
  // Each gate count is the smallest one that Recognize accepts for its input count, so losing a
  // single gate of a group would lose its decoder.
  const std::vector<std::pair<unsigned, unsigned>> groups = {{2, 3}, {3, 5}, {4, 10}};  // inputs, gates
  // Runs on through all groups, so the names of the output pins stay unique in the netlist.
  unsigned stem = 0;
  for (auto [n, gates] : groups) {
    // The input count is part of the stem, which gives p20 and p21 for the first group and p30 to
    // p32 for the second. The groups therefore share no pin.
    std::vector<S> p = pins(nb, n, numbered("p", n).c_str());
    const unsigned num_outs = 1u << n;
    for (unsigned k = 0; k < gates; ++k)
      nb.out(numbered("y", stem++), minterm_gate(nb, CDB_COMB_AND, p, (k * 37u + 5u) % num_outs));
    // The same padding of loads as in the threshold test: 2, 3 and 5 loads of each polarity for 2,
    // 3 and 4 inputs.
    const unsigned pol = 30 * num_outs / 100 + 1;
    for (unsigned i = 0; i < n; ++i) {
      std::vector<S> pos(pol, p[i]), neg(pol, ~p[i]);
      pos.push_back(VCC);
      neg.push_back(GND);
      nb.out(numbered("u", stem), nb.comb(CDB_COMB_XOR, pos));
      nb.out(numbered("v", stem++), nb.comb(CDB_COMB_XOR, neg));
    }
  }
  auto before = clone_netlist(*nb.nl);
  RTL_OPERATOR op;
  opt_decsel_recognition(&op, nb.nl.get(), false);
  EXPECT_EQ(live_decoders(*nb.nl), 3u);
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
}

using MuxDataFile = GW_PRIVATE_DIR_TEST;

// Follows one file through open, write, close and a second open. The source id picks the name: 7
// gives a two-digit suffix, and 0xFFFFFFFF gives the name without a number.
TEST_F(MuxDataFile, NamedBySourceIdOpenedOnceAtATimeAndAppendedAfterTheFirstOpen) {
  MSG_POST::s_source_id = 7;
  // Clears any leftover, so the text read back below can only come from the two writes of this
  // test.
  std::remove("mux_data_07.txt");
  opt_open_mux_data_file();
  ASSERT_NE(opt_mux_data_file(), nullptr);
  // Opening while the file is open is an internal error, and it must leave the first handle
  // usable: the next line writes through it.
  EXPECT_EQ(internal_error_of([] { opt_open_mux_data_file(); }), "f_debug == 0");
  std::fputs("one\n", opt_mux_data_file());
  opt_close_mux_data_file();
  // Closing resets the handle to null, which is also what allows the next open to pass its check.
  EXPECT_EQ(opt_mux_data_file(), nullptr);
  opt_open_mux_data_file();
  std::fputs("two\n", opt_mux_data_file());
  opt_close_mux_data_file();
  // Both lines are there, so the second open appended and did not truncate.
  EXPECT_EQ(slurp("mux_data_07.txt"), "one\ntwo\n");
  MSG_POST::s_source_id = 0xFFFFFFFFu;
  std::remove("mux_data.txt");
  opt_open_mux_data_file();
  opt_close_mux_data_file();
  EXPECT_TRUE(std::ifstream("mux_data.txt").good());
  std::remove("mux_data_07.txt");
  std::remove("mux_data.txt");
}

TEST_F(MuxDataFile, RecognitionAndSelectorLoweringOpenAndCloseItUnderMuxPatch) {
  // mux_patch makes the steps write the data file; the other setting turns off recognition alone.
  // The file must therefore appear even though the first call builds nothing.
  cfg_set_value("mux_patch", "on");
  cfg_set_value("rtl_skip_decsel_rec", "on");
  std::remove("mux_data.txt");
  NB nb;
  std::vector<S> p = pins(nb, 2);
  // Codes 3, 1 and 2 are enough for a 2-input decoder, so finding none after the first call is due
  // to the skip setting. The last call, on the same gates, confirms it.
  nb.out("y0", minterm_gate(nb, CDB_COMB_AND, p, 3));
  nb.out("y1", minterm_gate(nb, CDB_COMB_AND, p, 1));
  nb.out("y2", minterm_gate(nb, CDB_COMB_AND, p, 2));
  RTL_OPERATOR op;
  opt_decsel_recognition(&op, nb.nl.get(), true);
  EXPECT_EQ(opt_mux_data_file(), nullptr);
  EXPECT_TRUE(std::ifstream("mux_data.txt").good());
  EXPECT_EQ(live_decoders(*nb.nl), 0u);  // recognition skipped
  // Removed between the steps, so that finding it again proves the lowering step opened it itself,
  // although the netlist has no selector to lower.
  std::remove("mux_data.txt");
  op.replace_selectors_with_comb(nb.nl.get());
  EXPECT_EQ(opt_mux_data_file(), nullptr);
  EXPECT_TRUE(std::ifstream("mux_data.txt").good());
  std::remove("mux_data.txt");
  cfg_set_value("rtl_skip_decsel_rec", "off");
  opt_decsel_recognition(&op, nb.nl.get(), false);
  EXPECT_EQ(live_decoders(*nb.nl), 1u);
  EXPECT_EQ(opt_mux_data_file(), nullptr);
  std::remove("mux_data.txt");
}

// ---------------------------------------------------------------------------------------------
// Fuzz through the script engine
// ---------------------------------------------------------------------------------------------

namespace {

// Makes a random netlist of 2 to 4 pins, minterm gates over the first m of them, small decoders
// and AND/OR gates. Inputs come only from signals that already exist, so there are no
// combinational loops.
std::unique_ptr<CDB_SGATE_NETLIST> random_decoder_netlist(std::mt19937& rng) {
  NB nb;
  const unsigned n = 2 + rng() % 3;
  std::vector<S> p = pins(nb, n);
  std::vector<S> pool = p;
  auto pick = [&]() {
    S s = pool[rng() % pool.size()];
    return (rng() % 3 == 0) ? ~s : s;
  };
  // Minterm gates over a subset of the pins, often enough to make a decoder.
  const unsigned m = std::min(n, 2 + static_cast<unsigned>(rng() % 3));
  std::vector<S> sub(p.begin(), p.begin() + m);
  // From 1 to 2^m gates whose codes may repeat, so the number of distinct codes falls on both
  // sides of the recognition limit.
  const unsigned minterms = rng() % (1u << m) + 1;
  const CDB_COMB_TYPE type = rng() % 3 == 0 ? CDB_COMB_OR : CDB_COMB_AND;
  for (unsigned k = 0; k < minterms; ++k) pool.push_back(minterm_gate(nb, type, sub, rng() % (1u << m)));
  const unsigned gates = 2 + rng() % 8;
  for (unsigned k = 0; k < gates; ++k) {
    const unsigned r = rng() % 10;
    // About one gate in five is a ready-made decoder. Its inputs may be constant, inverted or the
    // same signal twice, and at most two of its outputs are used, which gives simplification
    // something to work on.
    if (r < 2) {
      std::vector<S> ins;
      const unsigned w = 1 + rng() % 3;
      for (unsigned i = 0; i < w; ++i) ins.push_back(rng() % 8 == 0 ? VCC : pick());
      std::vector<S> o = decoder(nb, ins);
      for (unsigned j = 0; j < 2; ++j) pool.push_back(o[rng() % o.size()]);
    } else {
      std::vector<S> ins;
      const unsigned w = 1 + rng() % 4;
      for (unsigned i = 0; i < w; ++i) ins.push_back(pick());
      pool.push_back(nb.comb(rng() % 2 ? CDB_COMB_AND : CDB_COMB_OR, ins));
    }
  }
  // Starts behind the pins and always exports the last signal, so at least one output exists to
  // compare.
  for (unsigned k = n; k < pool.size(); ++k)
    if (rng() % 2 == 0 || k + 1 == pool.size()) nb.out(numbered("y", k), pool[k]);
  // nl is a member of the local builder, so it is not moved implicitly; the unique_ptr needs the
  // explicit move.
  return std::move(nb.nl);
}

}  // namespace

TEST(DecoderFuzz, RecognitionAndLoweringThroughTheScriptEngineKeepTheFunction) {
  // A fixed seed and plain modulo draws give the same netlists on every run. An extra draw
  // anywhere changes all the trials after it.
  std::mt19937 rng(0x5EED16);
  const std::vector<RTL_SCRIPT_STEP> pool = {
      {"recognize_decs_and_sels", "", ""}, {"recognize_decs_and_sels", "extra_effort", ""},
      {"heavy_cleaning", "", ""},          {"replace_decoders", "", ""},
  };
  unsigned found = 0;
  for (unsigned trial = 0; trial < 520; ++trial) {
    auto owned = random_decoder_netlist(rng);
    CDB_SGATE_NETLIST* nl = owned.get();
    // The generator places decoders of its own, so recognition can only be seen as an increase
    // over this count.
    const unsigned decoders_before = live_decoders(*nl);
    // Entries 0 and 1 are the two recognition variants, 2 is the cleaning step and 3 the lowering
    // step. Recognition comes first and lowering last, so that lowering also gets the decoders
    // just built.
    std::vector<RTL_SCRIPT_STEP> rows = {pool[rng() % 2]};
    if (rng() % 2) rows.push_back(pool[2]);
    const bool lower = trial % 4 != 0;  // every fourth netlist keeps what recognition built
    if (lower) rows.push_back(pool[3]);
    CMP_FACADE_STANDIN facade(trial % 2 ? 4 : 8);
    auto run = [&] { gw_run_script_rows(nl, &facade, rows.data(), static_cast<int>(rows.size())); };
    auto look = [&](const CDB_SGATE_NETLIST&) {
      if (lower) {
        EXPECT_EQ(count_if(*nl, is_decoder), 0u) << "trial " << trial;
      }
    };
    auto same = [](const CDB_SGATE_NETLIST& before, CDB_SGATE_NETLIST* after) { return same_after_sweep(before, after); };
    // Stops at the first failure; with the fixed seed the trial number is enough to find the
    // netlist again.
    ASSERT_TRUE(gw_fuzz_trial(nl, run, look, same)) << "trial " << trial;
    if (!lower) found += live_decoders(*nl) > decoders_before;
  }
  // recognition builds decoders in a good share of the netlists that keep them
  EXPECT_GT(found, 20u);
}
