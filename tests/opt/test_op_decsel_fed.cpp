// Decoder-fed selectors: SOP cones over a decoder, decoder expansion, decoders built for a
// selector's select logic (with head MUXes), completing and ordering selectors by their decoder,
// and selector-decoder pairs to N:1 muxes. Every rewrite is checked by the simulator against the
// netlist before it, exhaustively over the pins where they allow.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cfg_ini.h"
#include "gw_debug_capture.h"
#include "gw_test_env.h"
#include "opt_op_decsel.h"
#include "opt_operator.h"
#include "rtl_host_calls.h"
#include "sutil_decsel.h"
#include "sutil_ops.h"
#include "test_op_decsel_net.h"

using namespace muxnet;
using namespace decselnet;

namespace {

// Builds a selector whose pair i is select i on port A and data i on port B. The two loops run
// independently, so the caller passes lists of equal length. The single output term is created but
// not connected; tests that simulate the selector hang it on an output pin.
CDB_SGATE_OPERATOR* selector(NB& nb, const std::vector<S>& sels, const std::vector<S>& dats) {
  auto* o = new CDB_SGATE_OPERATOR("sel", CDB_OPER_SELECT);
  nb.nl->add_node(o);
  for (unsigned i = 0; i < sels.size(); ++i) connect(o->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i), sels[i]);
  for (unsigned i = 0; i < dats.size(); ++i) connect(o->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i), dats[i]);
  o->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(0);
  return o;
}

std::vector<S> data_pins(NB& nb, unsigned n, const char* stem = "d") { return pins(nb, n, stem); }

// Precondition for this and dat_port(): the node is an operator, because the result of the cast is
// used without a check.
CDB_SGATE_OPER_PORT_ENTRY* sel_port(CDB_SGATE_NODE* n) { return n->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_A); }
CDB_SGATE_OPER_PORT_ENTRY* dat_port(CDB_SGATE_NODE* n) { return n->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_B); }

// Whether select line i of the selector reads decoder output i for every i.
bool in_decoder_order(CDB_SGATE_NODE* sel, CDB_SGATE_OPERATOR* dec) {
  CDB_SGATE_OPER_PORT_ENTRY* out = dec->get_port(CDB_OPER_PORT_TYPE_O);
  // The width test comes first so that the loop below never indexes past the selector's last
  // select.
  if (select_width(sel) != out->get_width()) return false;
  // Reading the right output through an inversion also counts as out of order, since such a select
  // is on for every code but its own.
  for (unsigned i = 0; i < out->get_width(); ++i)
    if (sel_port(sel)->get_iterm(i)->get_source() != out->get_oterm(i) || sel_port(sel)->get_iterm(i)->is_inverted())
      return false;
  return true;
}

unsigned live_mux_ops(const CDB_SGATE_NETLIST& nl) { return count_live_mux_ops(nl); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// SOP cones
// ---------------------------------------------------------------------------------------------

struct SOP_CASE {
  const char* what;
  std::vector<unsigned> leaves;   // decoder output of each product
  std::vector<bool> swapped;      // the product has its decoder input second
  int inverted_leaf;              // that product reads its decoder output inverted (-1: none)
  // True if the pass must replace the cone with one selector; false if it must leave no selector
  // at all.
  bool converts;
};

class SopCones : public ::testing::TestWithParam<SOP_CASE> {};

// Builds an OR of AND(decoder output, x) products, runs the conversion and checks both the
// structure and the function. Product i reads output leaves[i], so the data pins start out in
// product order and have to end up in decoder order.
TEST_P(SopCones, ConeOverEveryOutputBecomesAnOrderedSelector) {
  const SOP_CASE& c = GetParam();
  NB nb;
  std::vector<S> p = pins(nb, 2);
  CDB_SGATE_OPERATOR* dec = nullptr;
  std::vector<S> o = decoder(nb, p, &dec);
  std::vector<S> x = data_pins(nb, static_cast<unsigned>(c.leaves.size()), "x");
  std::vector<S> prods;
  for (unsigned i = 0; i < c.leaves.size(); ++i) {
    // For leaves {2, 0, 1, 3}, product 0 reads output 2 and product 1 reads output 0. With
    // inverted_leaf 1, product 1 reads the inverse of output 0 instead.
    S d = static_cast<int>(i) == c.inverted_leaf ? ~o[c.leaves[i]] : o[c.leaves[i]];
    prods.push_back(c.swapped[i] ? nb.comb(CDB_COMB_AND, {x[i], d}) : nb.comb(CDB_COMB_AND, {d, x[i]}));
  }
  // A tree: OR(p0, OR(p1, p2), p3...) so that an intermediate OR is climbed through.
  std::vector<S> top = {prods[0], nb.comb(CDB_COMB_OR, {prods[1], prods[2]})};
  // Needs at least three products, as prods[1] and prods[2] are used unconditionally above. Four
  // leaves give OR(p0, OR(p1, p2), p3); three give OR(p0, OR(p1, p2)) and this loop adds nothing.
  for (unsigned i = 3; i < prods.size(); ++i) top.push_back(prods[i]);
  nb.out("y", nb.comb(CDB_COMB_OR, top));
  // The copy is taken before the pass because the pass edits the netlist in place and the
  // comparisons below need the old function.
  auto before = clone_netlist(*nb.nl);
  GW_DEBUG_CAPTURE log(2);
  RTL_OPERATOR op;
  op.sop_cones_to_selectors(nb.nl.get());
  EXPECT_EQ(live_selectors(*nb.nl), c.converts ? 1u : 0u);
  EXPECT_EQ(log.has("Converted 1 SOP cones to selectors"), c.converts);
  if (c.converts) {
    // Only a converted cone has a selector behind y; otherwise the driver is still the OR and the
    // port accessors do not apply.
    CDB_SGATE_NODE* sel = pin_driver(*nb.nl, "y");
    ASSERT_TRUE(in_decoder_order(sel, dec));
    // Pair k carries the data of the product over output k.
    for (unsigned i = 0; i < c.leaves.size(); ++i)
      EXPECT_EQ(dat_port(sel)->get_iterm(c.leaves[i])->get_source(), x[i].o) << i;
  }
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
  // The same reference is used again after the selector and the decoder have been lowered to
  // gates, so the two replacement passes are checked on the newly ordered selector as well.
  op.replace_selectors_with_comb(nb.nl.get());
  op.replace_decoders_with_comb(nb.nl.get());
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
}

// The refused cases each break the one-select-per-output rule in another way. Three leaves leave
// output 3 without a product. Leaves {2, 0, 1, 1} have the right count but still miss output 3, so
// counting products is not enough. An inverted leaf is on for three of the four codes, so it
// overlaps the other products.
INSTANTIATE_TEST_SUITE_P(
    Cases, SopCones,
    ::testing::Values(SOP_CASE{"any_order_any_side", {2, 0, 1, 3}, {false, true, false, false}, -1, true},
                      SOP_CASE{"three_leaves", {2, 0, 1}, {false, false, false}, -1, false},
                      SOP_CASE{"output_1_twice_3_never", {2, 0, 1, 1}, {false, false, false, false}, -1, false},
                      SOP_CASE{"inverted_decoder_input", {2, 0, 1, 3}, {false, false, false, false}, 1, false}),
    [](const ::testing::TestParamInfo<SOP_CASE>& i) { return std::string(i.param.what); });

// ---------------------------------------------------------------------------------------------
// Decoder expansion
// ---------------------------------------------------------------------------------------------

struct EXPAND_CASE {
  const char* what;
  // Per decoder output: 0 unused, 1 AND(d, extras), 2 OR(!d, !extras) into a MUX select,
  // 3 OR(!d, !extras) into a data input, 4 AND(d, extras in the other order), 5 AND(d, first extra)
  std::vector<int> gates;
  // True if the decoder must grow from two inputs to three; false if it must keep two.
  bool expands;
};

class DecoderExpansion : public ::testing::TestWithParam<EXPAND_CASE> {};

// Gates the decoder outputs according to the case table and expects the shared condition to move
// into the decoder. AND(o[i], a, !b) is on when the code is i and a & !b is 1, which is exactly
// what one output of a decoder with a & !b as a third input computes.
TEST_P(DecoderExpansion, CommonAndBecomesTheTopInput) {
  const EXPAND_CASE& c = GetParam();
  NB nb;
  std::vector<S> p = pins(nb, 2);
  S a = nb.in("a"), b = nb.in("b");
  CDB_SGATE_OPERATOR* dec = nullptr;
  std::vector<S> o = decoder(nb, p, &dec);
  for (unsigned i = 0; i < c.gates.size(); ++i) {
    const std::string name = numbered("y", i);
    switch (c.gates[i]) {
      case 1: nb.out(name, nb.comb(CDB_COMB_AND, {o[i], a, ~b})); break;
      case 4: nb.out(name, nb.comb(CDB_COMB_AND, {~b, o[i], a})); break;
      case 5: nb.out(name, nb.comb(CDB_COMB_AND, {o[i], a})); break;
      case 2:
      // By De Morgan, OR(!o, !a, b) is the inverse of AND(o, a, !b). On a MUX select the inversion
      // can be absorbed by swapping the two data inputs; on a data input there is no such swap, so
      // kind 3 has to block the expansion.
      case 3: {
        S g = nb.comb(CDB_COMB_OR, {~o[i], ~a, b});
        S m = c.gates[i] == 2 ? nb.mux21(g, nb.in(numbered("u", i)), nb.in(numbered("v", i)))
                              : nb.mux21(nb.in(numbered("s", i)), g, nb.in(numbered("v", i)));
        nb.out(name, m);
        break;
      }
      // Kind 0 creates no reader and no output pin. An unused output does not stop the expansion,
      // as the {1, 1, 0, 1} case shows.
      default: break;
    }
  }
  auto before = clone_netlist(*nb.nl);
  GW_DEBUG_CAPTURE log(3);
  opt_expand_decoders(nb.nl.get());
  EXPECT_TRUE(log.has(c.expands ? "Expanded 1 decoders" : "Expanded 0 decoders"));
  // The operator pointer from before the pass is read again here, so the expansion has to widen
  // the existing decoder in place rather than build another one.
  EXPECT_EQ(dec->get_port(CDB_OPER_PORT_TYPE_A)->get_width(), c.expands ? 3u : 2u);
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
  RTL_OPERATOR op;
  op.replace_decoders_with_comb(nb.nl.get());
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
}

// The kinds within a case decide the result. {1, 4, 1, 4} differs only in the input order of the
// AND gates, so the extras still match as a set. In {1, 5, 1, 1} output 1 is gated by a alone, so
// a & !b is not common to all the used outputs.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderExpansion,
    ::testing::Values(EXPAND_CASE{"outputs_0_1_3_and_2_unused", {1, 1, 0, 1}, true},
                      EXPAND_CASE{"same_set_other_order", {1, 4, 1, 4}, true},
                      EXPAND_CASE{"or_into_mux_select_matches", {1, 2, 1, 2}, true},
                      EXPAND_CASE{"or_into_data_does_not", {1, 3, 1, 1}, false},
                      EXPAND_CASE{"different_sets", {1, 5, 1, 1}, false}),
    [](const ::testing::TestParamInfo<EXPAND_CASE>& i) { return std::string(i.param.what); });

// Two reasons to refuse. In the first netlist, output 1 drives both an AND with a and the pin y2
// directly; folding a into the decoder would force y2 low whenever a is 0. In the second, the
// decoder already has twelve inputs.
TEST(DecoderExpansion, TwoFanoutsOrTwelveInputsLeaveTheDecoder) {
  NB nb;
  std::vector<S> p = pins(nb, 2);
  S a = nb.in("a");
  CDB_SGATE_OPERATOR* dec = nullptr;
  std::vector<S> o = decoder(nb, p, &dec);
  nb.out("y0", nb.comb(CDB_COMB_AND, {o[0], a}));
  nb.out("y1", nb.comb(CDB_COMB_AND, {o[1], a}));
  nb.out("y2", o[1]);
  opt_expand_decoders(nb.nl.get());
  EXPECT_EQ(dec->get_port(CDB_OPER_PORT_TYPE_A)->get_width(), 2u);
  NB nb2;
  std::vector<S> q = pins(nb2, 12);
  S e = nb2.in("e");
  CDB_SGATE_OPERATOR* wide = nullptr;
  std::vector<S> w = decoder(nb2, q, &wide);
  // One gated output with a single reader; the others are unused, which alone would not block
  // expansion. That leaves the width of twelve inputs as the reason to refuse.
  nb2.out("y", nb2.comb(CDB_COMB_AND, {w[7], e}));
  opt_expand_decoders(nb2.nl.get());
  EXPECT_EQ(wide->get_port(CDB_OPER_PORT_TYPE_A)->get_width(), 12u);
}

// ---------------------------------------------------------------------------------------------
// Completing and ordering by decoder
// ---------------------------------------------------------------------------------------------

TEST(DecoderFedSelectors, CompletionAddsTheMissingOutputsThenOrderingSortsThem) {
  NB nb;
  std::vector<S> p = pins(nb, 3);
  CDB_SGATE_OPERATOR* dec = nullptr;
  std::vector<S> o = decoder(nb, p, &dec);
  // The completion call takes its default data as an input term, so the pin dflt is first hung on
  // an output to obtain one.
  nb.out("dflt_out", nb.in("dflt"));
  // back() is the output pin added just above, so this has to run before nb.out() adds another.
  CDB_SGATE_ITERM* dflt = nb.nl->get_output_pins().back()->get_input_term(0);
  // Starts with two pairs in descending decoder order, (output 5, d5) and (output 2, d2), so that
  // both completion and sorting have work to do.
  CDB_SGATE_OPERATOR* sel = selector(nb, {o[5], o[2]}, {nb.in("d5"), nb.in("d2")});
  nb.out("y", S{sel->get_single_oterm()});
  auto before = clone_netlist(*nb.nl);
  // The return value is the number of pairs added: eight outputs less the two already read gives
  // six.
  EXPECT_EQ(opt_complete_selector_from_decoder(sel, dec->get_port(CDB_OPER_PORT_TYPE_O), dflt), 6u);
  // New pairs go after the two existing ones, in rising output order. For k = 2, select 4 must
  // read output 3.
  const unsigned added[] = {0, 1, 3, 4, 6, 7};
  for (unsigned k = 0; k < 6; ++k)
    EXPECT_EQ(sel_port(sel)->get_iterm(2 + k)->get_source(), o[added[k]].o) << k;
  // Sorting has to move each data input along with its select: d5 goes from pair 0 to pair 5, d2
  // from pair 1 to pair 2, and the default fills the remaining six pairs. Completion comes first
  // because in_decoder_order() requires as many selects as outputs.
  opt_order_selector_by_decoder(dec, sel);
  EXPECT_TRUE(in_decoder_order(sel, dec));
  EXPECT_EQ(dat_port(sel)->get_iterm(5)->get_source()->get_my_node()->get_name(), "d5");
  EXPECT_EQ(dat_port(sel)->get_iterm(2)->get_source()->get_my_node()->get_name(), "d2");
  EXPECT_EQ(dat_port(sel)->get_iterm(0)->get_source()->get_my_node()->get_name(), "dflt");
  // Before: the two-pair selector gives no known value on the other six outputs; after, every
  // output selects its pair, so the reference's known values are kept.
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
}

TEST(DecoderFedSelectors, NoneSelectedPairAndPortDecoder) {
  NB nb;
  S a = nb.in("a"), b = nb.in("b");
  CDB_SGATE_OPERATOR* sel = selector(nb, {~a, b}, {nb.in("d0"), nb.in("d1")});
  nb.out("y", S{sel->get_single_oterm()});
  // With a null third argument the new pair's data is ground, as the check on pair 2 shows.
  opt_add_none_selected_pair(nb.nl.get(), sel, nullptr);
  ASSERT_EQ(select_width(sel), 3u);
  EXPECT_TRUE(dat_port(sel)->get_iterm(2)->is_gnd());
  // The added select is on when both others are off. The first select is !a, so its inverse is
  // plain a, and the gate reads a without an inversion: for a = 1, b = 0 both original selects are
  // 0 and AND(a, !b) is 1.
  CDB_SGATE_NODE* none = sel_port(sel)->get_iterm(2)->get_source()->get_my_node();
  ASSERT_TRUE(sutil_is_a_and(none));
  EXPECT_EQ(none->get_input_term(0)->get_source(), a.o);
  EXPECT_FALSE(none->get_input_term(0)->is_inverted());  // AND(a, !b)
  EXPECT_EQ(none->get_input_term(1)->get_source(), b.o);
  EXPECT_TRUE(none->get_input_term(1)->is_inverted());

  std::vector<S> p = pins(nb, 2, "q");
  std::vector<S> o = decoder(nb, p);
  // A single select tied to VCC is enough for the port to have no decoder, although the other
  // three read outputs of the same one.
  CDB_SGATE_OPERATOR* with_vcc = selector(nb, {o[0], VCC, o[2], o[3]}, data_pins(nb, 4, "e"));
  EXPECT_EQ(opt_select_port_decoder(sel_port(with_vcc)), nullptr);
  // Three selects from a four-output decoder are refused too: the lookup wants the full width, not
  // just a common source.
  CDB_SGATE_OPERATOR* narrow = selector(nb, {o[0], o[1], o[2]}, data_pins(nb, 3, "f"));
  EXPECT_EQ(opt_select_port_decoder(sel_port(narrow)), nullptr);
  // d1, d1, d2, d3: nothing to move, no error.
  CDB_SGATE_OPERATOR* repeat = selector(nb, {o[1], o[1], o[2], o[3]}, data_pins(nb, 4, "g"));
  // The width matches the decoder's four outputs, but output 1 is read twice and output 0 never,
  // so no permutation of the pairs gives decoder order.
  opt_order_selector_by_its_decoder(repeat);
  EXPECT_EQ(sel_port(repeat)->get_iterm(0)->get_source(), o[1].o);
  EXPECT_EQ(sel_port(repeat)->get_iterm(3)->get_source(), o[3].o);
}

TEST(DecoderFedSelectors, FedByOneDecoderAndByAStateMachine) {
  NB nb;
  std::vector<S> p = pins(nb, 2);
  std::vector<S> o = decoder(nb, p);
  // An OR of two outputs of the same decoder still counts as fed by that decoder, while in the
  // next selector a single inverted output is enough for a no.
  S orr = nb.comb(CDB_COMB_OR, {o[2], o[3]});
  EXPECT_TRUE(opt_selects_fed_by_one_decoder(sel_port(selector(nb, {o[0], o[1], orr}, data_pins(nb, 3)))));
  EXPECT_FALSE(opt_selects_fed_by_one_decoder(sel_port(selector(nb, {o[0], ~o[1], orr}, data_pins(nb, 3, "e")))));
  // A second decoder over the same two pins in swapped order. Mixing its outputs with those of the
  // first gives a no, even though both depend on the same signals.
  std::vector<S> q = decoder(nb, {p[1], p[0]});
  EXPECT_FALSE(opt_selects_fed_by_one_decoder(sel_port(selector(nb, {o[0], q[1]}, data_pins(nb, 2, "f")))));

  // Makes a one-input, one-output state node driven by a new pin of its own and returns its output
  // as a signal.
  auto state = [&](const char* name) {
    auto* st = new CDB_SGATE_SIMPLE(CDB_SGATE_STATE_ENUM, name, 1, 1);
    nb.nl->add_node(st);
    connect(st->get_input_term(0), nb.in(std::string(name) + "_in"));
    return S{st->get_output_term(0)};
  };
  S s0 = state("s0"), s1 = state("s1");
  // Puts a protect buffer between s1 and its reader; the state must still be recognised through
  // it.
  auto* protect = new CDB_SGATE_BUFFER(nullptr, RTL_PROTECT_BUFFER_TYPE);
  nb.nl->add_node(protect);
  connect(protect->get_input_term(0), s1);
  S guarded{protect->get_single_oterm()};
  S logic = nb.comb(CDB_COMB_XOR, {p[0], p[1]});
  // Two of the four selects come from states here and the answer is yes; in the next selector it
  // is one of four and the answer is no.
  EXPECT_TRUE(opt_selects_fed_by_state_machine(sel_port(selector(nb, {s0, logic, guarded, logic}, data_pins(nb, 4, "g")))));
  EXPECT_FALSE(opt_selects_fed_by_state_machine(sel_port(selector(nb, {s0, logic, logic, logic}, data_pins(nb, 4, "h")))));
  // An AND of states counts as a state-fed select, so here one select of two is enough.
  S both = nb.comb(CDB_COMB_AND, {s0, guarded});
  EXPECT_TRUE(opt_selects_fed_by_state_machine(sel_port(selector(nb, {both, logic}, data_pins(nb, 2, "k")))));
}

// ---------------------------------------------------------------------------------------------
// A decoder for a selector's select logic
// ---------------------------------------------------------------------------------------------

TEST(DecoderForSelector, CutSizes) {
  struct CASE {
    unsigned width;
    bool tighter, allow_all;
    unsigned size;
  };
  // The entries sit on both sides of each step: 32 gives 9 and 33 gives 10, 64 gives 10 and 65
  // gives 11, and 300 stays at 11. The tighter flag lowers width 16 from 8 to 6 but leaves 300
  // unchanged, and allow_all raises width 4 from 2 to 5.
  for (const CASE& c : {CASE{4, false, false, 2}, CASE{4, false, true, 5}, CASE{16, false, false, 8},
                        CASE{16, true, false, 6}, CASE{32, false, false, 9}, CASE{33, false, false, 10},
                        CASE{63, false, false, 10}, CASE{64, false, false, 10}, CASE{65, false, false, 11},
                        CASE{300, false, false, 11}, CASE{300, true, false, 11}})
    EXPECT_EQ(opt_selector_cut_size(c.width, c.tighter, c.allow_all), c.size) << c.width;
}

struct INSERT_CASE {
  const char* what;
  unsigned width;       // selects: minterms 0..width-1 over `pins` pins, through an XOR layer
  unsigned pins;
  bool vcc_select;      // select 1 tied to VCC
  bool zero_select;     // the last select is constant 0 over the support
  // The expected return value of the insertion; false means the selector is left without a new
  // decoder.
  bool built;
};

class DecoderForSelector : public ::testing::TestWithParam<INSERT_CASE> {};

// Gives a selector ordinary gate logic on its selects, asks for a decoder to be inserted, and
// compares the function before and after, first with the operators in place and then with them
// lowered to gates.
TEST_P(DecoderForSelector, SelectsBecomeOrsOfDecoderOutputsWithTheSameFunction) {
  const INSERT_CASE& c = GetParam();
  NB nb;
  std::vector<S> p = pins(nb, c.pins);
  std::vector<S> sels;
  for (unsigned i = 0; i < c.width; ++i) sels.push_back(minterm(nb, p, i));
  // The two special selects replace minterms after the list is built, so the other selects keep
  // their index and their function.
  if (c.vcc_select) sels[1] = VCC;
  // AND(p0, !p0) is 0 for every input but is still a gate, not a tied constant, so the pass can
  // only find this out from the function of the select.
  if (c.zero_select) sels.back() = nb.comb(CDB_COMB_AND, {p[0], ~p[0]});
  CDB_SGATE_OPERATOR* sel = selector(nb, sels, data_pins(nb, c.width));
  nb.out("y", S{sel->get_single_oterm()});
  auto before = clone_netlist(*nb.nl);
  GW_DEBUG_CAPTURE log(2);
  RTL_OPERATOR op;
  EXPECT_EQ(op.insert_decoder_for_selector(nb.nl.get(), sel), c.built);
  if (c.built) {
    EXPECT_EQ(live_decoders(*nb.nl), 1u);
  }
  if (c.vcc_select) {
    EXPECT_EQ(log.count_prefix("Select 1 on selector "), 1u);
  }
  // The message carries the index of the select. For width 8 the constant one is the last, so the
  // prefix is "Select 7 on selector ".
  if (c.zero_select) {
    EXPECT_EQ(log.count_prefix("Select " + std::to_string(c.width - 1) + " on selector "), 1u);
  }
  // The widest case has 5 select pins and 32 data pins, 37 inputs in all, which is too many to try
  // every pattern; hence the separate simulation options.
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get(), wide_options()));
  op.replace_selectors_with_comb(nb.nl.get());
  op.replace_decoders_with_comb(nb.nl.get());
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get(), wide_options()));
}

// Three selects are below the size worth a decoder, and four over two pins is the smallest case
// here that gets one. The eight_over_three_pins case also has its last select constant 0, and the
// insertion must still succeed.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderForSelector,
    ::testing::Values(INSERT_CASE{"three_selects_too_small", 3, 2, false, false, false},
                      INSERT_CASE{"four_over_two_pins", 4, 2, false, false, true},
                      INSERT_CASE{"eight_over_three_pins", 8, 3, false, true, true},
                      INSERT_CASE{"vcc_select_is_left", 8, 3, true, false, true},
                      INSERT_CASE{"sixteen_over_four_pins", 16, 4, false, false, true},
                      INSERT_CASE{"thirty_two_over_five_pins", 32, 5, false, false, true}),
    [](const ::testing::TestParamInfo<INSERT_CASE>& i) { return std::string(i.param.what); });

TEST(DecoderForSelector, HeadMuxesPeelOffSignalsThatForceOneSelect) {
  // Nine selects: select 0 is pin h, the other eight are the minterms of three pins with h low.
  NB nb;
  std::vector<S> p = pins(nb, 3);
  S h = nb.in("h");
  std::vector<S> sels = {h};
  // Each minterm is gated with !h, so h = 1 turns all eight off and leaves select 0 alone: y is
  // then data 0. With h = 0 exactly one minterm is on. The selector is therefore a 2:1 choice by h
  // in front of an eight-way choice over three pins.
  for (unsigned i = 0; i < 8; ++i) sels.push_back(nb.comb(CDB_COMB_AND, {minterm(nb, p, i), ~h}));
  CDB_SGATE_OPERATOR* sel = selector(nb, sels, data_pins(nb, 9));
  nb.out("y", S{sel->get_single_oterm()});
  auto before = clone_netlist(*nb.nl);
  GW_DEBUG_CAPTURE log(2);
  RTL_OPERATOR op;
  ASSERT_TRUE(op.insert_decoder_for_selector(nb.nl.get(), sel));
  // The select logic depends on four signals, the three pins and h. Taking h out leaves three for
  // the decoder.
  EXPECT_EQ(log.count_prefix("Extracted head muxes for 1 out of 4 support for selector of width 9"), 1u);
  // The head MUX must be the last stage, driving y, because h overrides whatever the remaining
  // selector picks.
  EXPECT_TRUE(sutil_is_a_mux(pin_driver(*nb.nl, "y")));
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get(), wide_options()));
  op.replace_selectors_with_comb(nb.nl.get());
  op.replace_decoders_with_comb(nb.nl.get());
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get(), wide_options()));
}

TEST(DecoderForSelector, RecognitionPassSkipsDecoderFedAndStateFedSelectors) {
  NB nb;
  std::vector<S> p = pins(nb, 2);
  std::vector<S> o = decoder(nb, p);
  // This selector already reads all four outputs of a decoder directly, so the pass must not build
  // another one for it.
  CDB_SGATE_OPERATOR* fed = selector(nb, {o[0], o[1], o[2], o[3]}, data_pins(nb, 4));
  nb.out("y", S{fed->get_single_oterm()});
  std::vector<S> q = pins(nb, 2, "q");
  std::vector<S> sels;
  for (unsigned i = 0; i < 4; ++i) sels.push_back(minterm(nb, q, i));
  CDB_SGATE_OPERATOR* logic = selector(nb, sels, data_pins(nb, 4, "e"));
  nb.out("z", S{logic->get_single_oterm()});
  auto before = clone_netlist(*nb.nl);
  GW_DEBUG_CAPTURE log(2);
  RTL_OPERATOR op;
  op.recognize_decoders_feeding_selectors(nb.nl.get());
  EXPECT_EQ(log.count_prefix("Found 1 decoders feeding selectors in "), 1u);
  // Two decoders in total: the one built by the test and the one inserted for the second selector.
  // A third would mean the first selector had been processed too.
  EXPECT_EQ(live_decoders(*nb.nl), 2u);
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
}

// ---------------------------------------------------------------------------------------------
// Selector-decoder pairs to N:1 muxes
// ---------------------------------------------------------------------------------------------

struct PAIR_CASE {
  const char* what;
  unsigned width;                 // selector pairs
  std::vector<unsigned> outs;     // decoder output of each select (3-input decoder)
  int inverted;                   // that select reads its output inverted (-1: none)
  // True if the pair must become one N:1 mux; false if the netlist must hold no mux operator
  // afterwards.
  bool mux;
};

class DecSelPairs : public ::testing::TestWithParam<PAIR_CASE> {};

// Pairs a three-input decoder with a selector and expects one mux steered directly by the
// decoder's own inputs.
TEST_P(DecSelPairs, PairsBecomeBinaryMuxes) {
  const PAIR_CASE& c = GetParam();
  NB nb;
  std::vector<S> p = pins(nb, 3);
  CDB_SGATE_OPERATOR* dec = nullptr;
  std::vector<S> o = decoder(nb, p, &dec);
  std::vector<S> sels;
  for (unsigned i = 0; i < c.width; ++i)
    sels.push_back(static_cast<int>(i) == c.inverted ? ~o[c.outs[i]] : o[c.outs[i]]);
  CDB_SGATE_OPERATOR* sel = selector(nb, sels, data_pins(nb, c.width));
  // The name is set on the selector's output term before the rewrite; the mux that takes its place
  // must carry the same path, so later lookups by name still work.
  sel->get_single_oterm()->set_instance_name("top|y_out");
  nb.out("y", S{sel->get_single_oterm()});
  auto before = clone_netlist(*nb.nl);
  RTL_OPERATOR op;
  rtl_operator_replace_dec_sels(&op, nb.nl.get());
  EXPECT_EQ(live_mux_ops(*nb.nl), c.mux ? 1u : 0u);
  if (c.mux) {
    CDB_SGATE_NODE* mux = pin_driver(*nb.nl, "y");
    ASSERT_TRUE(is_mux_op(mux));
    EXPECT_EQ(mux_data_width(mux), 8u);
    EXPECT_EQ(mux->get_single_oterm()->get_string_hpath(), "top|y_out");
    // The mux selects have to be the pins themselves, in decoder input order; swapping two would
    // misroute data. The data order is covered by the simulation below.
    for (unsigned i = 0; i < 3; ++i)
      EXPECT_EQ(mux->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(i)->get_source(), p[i].o);
  }
  EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
}

// In the permuted case data 0 belongs to output 3 and has to land on mux input 3. The refused
// cases are not one-to-one: an inverted output 3 is on for seven codes, reading output 4 twice
// leaves code 3 with no select, and six pairs leave codes 6 and 7 uncovered.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecSelPairs,
    ::testing::Values(PAIR_CASE{"in_order", 8, {0, 1, 2, 3, 4, 5, 6, 7}, -1, true},
                      PAIR_CASE{"permuted_is_reordered", 8, {3, 1, 7, 0, 4, 6, 5, 2}, -1, true},
                      PAIR_CASE{"inverted_output", 8, {0, 1, 2, 3, 4, 5, 6, 7}, 3, false},
                      PAIR_CASE{"output_4_twice", 8, {0, 1, 2, 4, 4, 5, 6, 7}, -1, false},
                      PAIR_CASE{"six_of_eight", 6, {0, 1, 2, 3, 4, 5}, -1, false}),
    [](const ::testing::TestParamInfo<PAIR_CASE>& i) { return std::string(i.param.what); });

TEST(DecSelPairs, OrSelectsAreFlattenedUnlessAnInputIsConstantOrFromAnotherDecoder) {
  struct CASE {
    const char* what;
    int variant;  // 0 OR of two outputs, 1 OR with a GND input (netlist not swept), 2 OR over a second decoder
    bool mux;
  };
  for (const CASE& c : {CASE{"or_of_outputs_2_and_5", 0, true}, CASE{"constant_or_input", 1, false},
                        CASE{"two_decoders", 2, false}}) {
    SCOPED_TRACE(c.what);
    NB nb;
    std::vector<S> p = pins(nb, 3);
    CDB_SGATE_OPERATOR* dec = nullptr;
    std::vector<S> o = decoder(nb, p, &dec);
    // The same pins in reverse order, so the second decoder is a separate operator over the same
    // signals.
    std::vector<S> other = decoder(nb, {p[2], p[1], p[0]});
    // Outputs 0..7 without 5; select 2 is OR(output 2, output 5).
    std::vector<S> sels = {o[0], o[1], o[2], o[3], o[4], o[6], o[7]};
    // With the OR, the seven selects cover all eight outputs. Flattening it gives outputs 2 and 5
    // the same data input, d2, and the mux is complete.
    if (c.variant == 0) sels[2] = nb.comb(CDB_COMB_OR, {o[2], o[5]});
    if (c.variant == 1) sels[2] = nb.comb(CDB_COMB_OR, {o[2], o[5], GND});
    // Code 5 is 101, which reads the same in reverse, so other[5] has the same function as o[5]
    // and the netlist behaves like variant 0. It is still refused, because the OR inputs come from
    // two different decoder operators.
    if (c.variant == 2) sels[2] = nb.comb(CDB_COMB_OR, {o[2], other[5]});
    CDB_SGATE_OPERATOR* sel = selector(nb, sels, data_pins(nb, 7));
    nb.out("y", S{sel->get_single_oterm()});
    auto before = clone_netlist(*nb.nl);
    RTL_OPERATOR op;
    EXPECT_EQ(internal_error_of([&] { rtl_operator_replace_dec_sels(&op, nb.nl.get()); }), "");
    EXPECT_EQ(live_mux_ops(*nb.nl), c.mux ? 1u : 0u);
    EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
  }
}

// The MUX data file lands in the current directory: each test writes it in a directory of its own.
using MuxDataLines = GW_PRIVATE_DIR_TEST;

TEST_F(MuxDataLines, EmptyNetlistAndTheDecSelPairLine) {
  {
    NB nb;
    nb.out("y", nb.in("a"));
    GW_DEBUG_CAPTURE log(2);
    RTL_OPERATOR op;
    EXPECT_EQ(rtl_operator_replace_dec_sels(&op, nb.nl.get()), 0);
    // Both passes report even when there is no selector to look at, and in this order.
    EXPECT_EQ(log.first_out_of_order({"1st pass Looked at 0 sels. Replaced 0 dec/sels with MUXes",
                                      "2nd pass Looked at 0 sels. Replaced 0 dec/sels with MUXes"}),
              "");
  }
  // The test never opens the data file itself: with this setting on, the rewrite has to open it,
  // write its line and close it again.
  cfg_set_value("mux_patch", "on");
  // Removes any earlier file so that the text found below can only come from this run.
  std::remove("mux_data.txt");
  NB nb;
  std::vector<S> p = pins(nb, 2);
  std::vector<S> o = decoder(nb, p);
  CDB_SGATE_OPERATOR* sel = selector(nb, {o[0], o[1], o[2], o[3]}, data_pins(nb, 4));
  nb.out("y", S{sel->get_single_oterm()});
  RTL_OPERATOR op;
  rtl_operator_replace_dec_sels(&op, nb.nl.get());
  // A null handle shows the file was closed, so its contents are complete on disk before they are
  // read back.
  EXPECT_EQ(opt_mux_data_file(), nullptr);
  std::ifstream f("mux_data.txt");
  std::stringstream text;
  text << f.rdbuf();
  EXPECT_NE(text.str().find("Converted selector-decoder pair "), std::string::npos) << text.str();
  // Two decoder inputs give 2^2 = 4 data inputs.
  EXPECT_NE(text.str().find(" to binary mux. Select-width 2, data-width 4\n"), std::string::npos) << text.str();
  std::remove("mux_data.txt");
}

// Each recognition writes its conversion line while the MUX data file is open, and nothing while
// it is closed.
TEST_F(MuxDataLines, EveryConversionWritesItsLineWhileTheFileIsOpen) {
  // One recognition pass per entry: build makes a netlist with exactly one convertible structure,
  // run applies the pass, and line is the start of the text it must write.
  struct CASE {
    const char* what;
    std::function<void(NB&)> build;
    std::function<void(RTL_OPERATOR&, CDB_SGATE_NETLIST*)> run;
    const char* line;
  };
  const std::vector<CASE> cases = {
      {"sop_cone",
       [](NB& nb) {
         std::vector<S> o = decoder(nb, pins(nb, 2));
         std::vector<S> x = data_pins(nb, 4, "x");
         std::vector<S> t;
         for (unsigned i = 0; i < 4; ++i) t.push_back(nb.comb(CDB_COMB_AND, {o[i], x[i]}));
         nb.out("y", nb.comb(CDB_COMB_OR, t));
       },
       [](RTL_OPERATOR& op, CDB_SGATE_NETLIST* nl) { op.sop_cones_to_selectors(nl); },
       "Converted sum-of-products "},
      {"or_stick",
       [](NB& nb) {
         std::vector<S> p = pins(nb, 2);
         std::vector<S> t;
         // Three of the four minterms of two pins, made from gates with no decoder operator. The
         // inner OR joins terms 1 and 2 before term 0, so the pass has to handle nesting and an
         // order other than that of the minterms.
         for (unsigned i = 0; i < 3; ++i) t.push_back(nb.comb(CDB_COMB_AND, {minterm(nb, p, i), nb.in(numbered("r", i))}));
         nb.out("y", nb.comb(CDB_COMB_OR, {nb.comb(CDB_COMB_OR, {t[1], t[2]}), t[0]}));
       },
       [](RTL_OPERATOR& op, CDB_SGATE_NETLIST* nl) { op.or_sticks_to_selectors(nl); }, "Converted OR stick "},
      {"mux_stick_without_decoder",
       [](NB& nb) {
         std::vector<S> p = pins(nb, 2);
         // Three selects for codes 0 to 2, with dflt as the value for the remaining code.
         nb.out("y", mux_stick(nb, {minterm(nb, p, 0), minterm(nb, p, 1), minterm(nb, p, 2)}, data_pins(nb, 3),
                               nb.in("dflt")));
       },
       [](RTL_OPERATOR& op, CDB_SGATE_NETLIST* nl) { op.mux_sticks_wo_decoders_to_selectors(nl); },
       "Converted MUX stick "},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool open : {true, false}) {
      // Has to happen on each round: otherwise the closed run would read the file left by the open
      // run before it.
      std::remove("mux_data.txt");
      NB nb;
      c.build(nb);
      auto before = clone_netlist(*nb.nl);
      if (open) opt_open_mux_data_file();
      RTL_OPERATOR op;
      c.run(op, nb.nl.get());
      // Closed before the file is read below, so that buffered text has reached the disk.
      if (open) opt_close_mux_data_file();
      // Checked in both rounds. Without it, a missing line in the closed round could simply mean
      // that nothing was converted.
      EXPECT_EQ(live_selectors(*nb.nl), 1u);
      std::ifstream f("mux_data.txt");
      std::stringstream text;
      text << f.rdbuf();
      // In the closed round no file should exist; the stream then fails to open, the text stays
      // empty and find() returns npos, which matches open being false.
      EXPECT_EQ(text.str().find(c.line) != std::string::npos, open) << text.str();
      EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
    }
  }
  std::remove("mux_data.txt");
}
