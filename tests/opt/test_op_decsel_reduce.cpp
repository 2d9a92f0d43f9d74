// Decoder input reduction and the dead pairs of small selectors, checked by the simulator against
// the netlist before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opt_op_decsel.h"
#include "opt_operator.h"
#include "test_op_decsel_net.h"

using namespace muxnet;

namespace {

// A decoder over inputs given as codes (0 GND, 1 VCC, k >= 2 pin p(k-2), -k that pin inverted);
// the outputs listed in `used` (all when empty) drive pins.
struct DEC_NET {
  std::unique_ptr<CDB_SGATE_NETLIST> nl;
  CDB_SGATE_OPERATOR* dec = nullptr;
};
DEC_NET build_decoder(const std::vector<int>& codes, const std::vector<unsigned>& used, bool fanout = true) {
  NB nb;
  int top = 1;
  for (int v : codes) top = std::max(top, std::abs(v));
  std::vector<S> pins;
  for (int k = 2; k <= top; ++k) pins.push_back(nb.in(numbered("p", static_cast<unsigned>(k - 2))));
  std::vector<S> ins;
  for (int v : codes) {
    if (v == 0 || v == 1) {
      ins.push_back(v ? VCC : GND);
    } else {
      S s = pins[static_cast<unsigned>(std::abs(v) - 2)];
      ins.push_back(v < 0 ? ~s : s);
    }
  }
  DEC_NET net;
  std::vector<S> outs = decoder(nb, ins, &net.dec);
  if (!fanout) {
  } else if (used.empty()) {
    for (unsigned k = 0; k < outs.size(); ++k) nb.out(numbered("y", k), outs[k]);
  } else {
    for (unsigned k : used) nb.out(numbered("y", k), outs[k]);
  }
  net.nl = std::move(nb.nl);
  return net;
}

// The input widths of the decoders that still have fanout.
std::vector<unsigned> live_decoder_widths(const CDB_SGATE_NETLIST& nl) {
  std::vector<unsigned> w;
  for (CDB_SGATE_NODE* n : nl.get_nodes())
    if (is_op_of_kind(n, CDB_OPER_DECODE) && n->has_fanout())
      w.push_back(n->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_A)->get_width());
  return w;
}

struct REDUCE_CASE {
  const char* name;
  std::vector<int> codes;
  std::vector<unsigned> used;  // decoder outputs with fanout; empty: all
  bool result;
  std::vector<unsigned> widths_after;  // live decoders left (dissolved ones are gone)
  bool fanout = true;                  // false: no output is used
};

const REDUCE_CASE k_reduce_cases[] = {
    {"repeated_input", {2, 2}, {}, true, {}},
    {"inverted_input", {2, -3, 4}, {}, true, {3}},
    {"vcc_input", {2, 1}, {}, true, {}},
    {"gnd_input_high", {2, 3, 0}, {}, true, {2}},
    {"plain_inputs", {2, 3}, {}, false, {2}},
    {"plain_one_input", {2}, {}, false, {}},
    {"inverted_one_input", {-2}, {}, true, {}},
    {"all_constant", {1, 0, 1}, {}, true, {}},
    {"mixed", {2, 3, 2, -3, 0}, {}, true, {2}},
    {"six_inputs_one_repeat", {2, 3, 4, 5, 6, 2}, {}, true, {5}},
    {"ten_inputs_some_outputs", {2, 3, 4, 5, 6, 7, 8, 9, -10, 3}, {0, 7, 100, 511, 512, 777, 1023}, true, {9}},
    {"no_fanout", {2, 2}, {}, false, {}, false},
};

class DecoderReduction : public ::testing::TestWithParam<REDUCE_CASE> {};

}  // namespace

TEST_P(DecoderReduction, KeepsFunctionOverDistinctDrivers) {
  const REDUCE_CASE& c = GetParam();
  DEC_NET net = build_decoder(c.codes, c.used, c.fanout);
  auto before = clone_netlist(*net.nl);
  const unsigned gates_before = net.nl->get_gate_count();
  EXPECT_EQ(opt_reduce_decoder_inputs(net.dec, net.nl.get()), c.result);
  if (!c.fanout) {
    EXPECT_EQ(net.nl->get_gate_count(), gates_before);
  }
  EXPECT_TRUE(same_after_sweep(*before, net.nl.get()));
  EXPECT_EQ(live_decoder_widths(*net.nl), c.widths_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecoderReduction, ::testing::ValuesIn(k_reduce_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The reduced decoder over (a, NOT b, c) serves old output k from new output k XOR 2.
TEST(DecoderReductionMap, InvertedInputFlipsItsIndexBit) {
  DEC_NET net = build_decoder({2, -3, 4}, {});
  std::vector<CDB_SGATE_IO*> pins(8);
  for (CDB_SGATE_OTERM* o : net.dec->oterms()) {
    unsigned k = o->get_port_index();
    pins[k] = o->first_fanout()->get_my_node()->cast_to_io();
  }
  ASSERT_TRUE(opt_reduce_decoder_inputs(net.dec, net.nl.get()));
  for (unsigned k = 0; k < 8; ++k) {
    CDB_SGATE_OTERM* src = pins[k]->get_input_term(0)->get_source();
    ASSERT_TRUE(src);
    EXPECT_NE(src->get_my_node(), net.dec);
    EXPECT_EQ(src->get_port_index(), k ^ 2u) << "old output " << k;
  }
}

namespace {

// A SELECT of w pairs on one-hot lines, every third select tied to GND, data from own pins.
struct SEL_NET {
  std::unique_ptr<CDB_SGATE_NETLIST> nl;
  CDB_SGATE_OPERATOR* sel = nullptr;
};
SEL_NET build_dead_pair_selector(unsigned w, unsigned extra_live_pairs_on_one_signal) {
  NB nb;
  std::vector<S> lines = one_hot_lines(nb, w);
  std::vector<S> sels, dats;
  S shared = nb.in("shared");
  for (unsigned i = 0; i < w; ++i) {
    sels.push_back(i % 3 == 1 ? GND : lines[i]);
    dats.push_back(i < extra_live_pairs_on_one_signal ? shared : nb.in(numbered("d", i)));
  }
  SEL_NET net;
  net.sel = select_op(nb, sels, dats);
  nb.out("y", out_of(net.sel));
  net.nl = std::move(nb.nl);
  return net;
}

}  // namespace

TEST(DeadSelectPairs, GroundsDataOfDeadPairsAndCountsLiveSignals) {
  // (s0, GND, s2) over (d0, d1, d2): four live signals.
  {
    NB nb;
    S s0 = nb.in("s0"), s2 = nb.in("s2"), d0 = nb.in("d0"), d1 = nb.in("d1"), d2 = nb.in("d2");
    CDB_SGATE_OPERATOR* sel = select_op(nb, {s0, GND, s2}, {d0, d1, d2});
    nb.out("y", out_of(sel));
    EXPECT_TRUE(opt_ground_dead_select_pairs(sel));
    EXPECT_TRUE(sel->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(1)->is_gnd());
    EXPECT_FALSE(sel->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(0)->is_gnd());
  }
  // One more live pair on new signals: six.
  {
    NB nb;
    S s0 = nb.in("s0"), s2 = nb.in("s2"), s3 = nb.in("s3");
    S d0 = nb.in("d0"), d1 = nb.in("d1"), d2 = nb.in("d2"), d3 = nb.in("d3");
    CDB_SGATE_OPERATOR* sel = select_op(nb, {s0, GND, s2, s3}, {d0, d1, d2, d3});
    nb.out("y", out_of(sel));
    EXPECT_FALSE(opt_ground_dead_select_pairs(sel));
    EXPECT_TRUE(sel->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(1)->is_gnd());
  }
  // A live pair whose data is GND adds nothing; a select shared by two pairs counts once.
  {
    NB nb;
    S s0 = nb.in("s0"), s1 = nb.in("s1"), d0 = nb.in("d0"), d1 = nb.in("d1");
    CDB_SGATE_OPERATOR* sel = select_op(nb, {s0, s1, s0, nb.in("s3")}, {d0, d1, d0, GND});
    nb.out("y", out_of(sel));
    EXPECT_TRUE(opt_ground_dead_select_pairs(sel));
  }
}

TEST(DeadSelectPairs, WideSelectorsKeepTheirFunction) {
  for (unsigned w : {1u, 2u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    SCOPED_TRACE(w);
    SEL_NET net = build_dead_pair_selector(w, 0);
    auto before = clone_netlist(*net.nl);
    // Live pairs: select line and data each a signal of their own.
    const unsigned live = w - w / 3;
    EXPECT_EQ(opt_ground_dead_select_pairs(net.sel), 2 * live <= 4);
    for (unsigned i = 1; i < w; i += 3) EXPECT_TRUE(net.sel->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(i)->is_gnd());
    EXPECT_TRUE(same_after_sweep(*before, net.nl.get()));
  }
}

// The fold pass implements a selector with few live signals at once.
TEST(DeadSelectPairs, FoldPassImplementsSmallSelectors) {
  SEL_NET net = build_dead_pair_selector(3, 3);  // live pairs 0 and 2 share their data
  auto before = clone_netlist(*net.nl);
  RTL_OPERATOR op;
  opt_fold_stuck_operators(&op, net.nl.get(), nullptr);
  EXPECT_TRUE(same_after_sweep(*before, net.nl.get()));
  EXPECT_EQ(count_if(*net.nl, [](CDB_SGATE_NODE* n) { return is_op_of_kind(n, CDB_OPER_SELECT) && n->has_fanout(); }),
            0u);
}

// The fold pass rebuilds decoders over repeated and constant inputs.
TEST(DecoderReductionFold, FoldPassKeepsFunction) {
  for (const std::vector<int>& codes : {std::vector<int>{2, 2, 3}, std::vector<int>{-2, 1, 3, 3}, std::vector<int>{0, 2}}) {
    DEC_NET net = build_decoder(codes, {});
    auto before = clone_netlist(*net.nl);
    RTL_OPERATOR op;
    opt_fold_stuck_operators(&op, net.nl.get(), nullptr);
    EXPECT_TRUE(same_after_sweep(*before, net.nl.get()));
    for (unsigned w : live_decoder_widths(*net.nl)) EXPECT_LT(w, codes.size());
  }
}
