// Selector minimisation and implementation, and decoders to comb logic.
//
// Two judges of function:
// - The simulator's equivalence check against the netlist before the pass, on fixtures whose
//   selects come from a decoder (one-hot by construction). The simulator takes a reference
//   selector with none (or several) of its selects active as a don't care, so the check grants
//   exactly the freedom of a selector whose decoder does not cover every value; everywhere else
//   it is strict.
// - A one-hot oracle for selectors whose selects are free signals: on every input vector with
//   exactly one active select the output must be that pair's data, and with none active it must
//   be what the chosen form promises (0, 1 or the dropped pair's data). Vectors with several
//   active selects are outside a selector's meaning and are not judged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gw_debug_capture.h"
#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "gen_debug.h"
#include "gw_equiv.h"
#include "gw_net_builder.h"
#include "msg_internal_error.h"
#include "opt_op_decsel.h"
#include "opt_operator.h"
#include "sim_netlist.h"
#include "sutil_netlist.h"
#include "gw_internal_error.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Debug log capture
// ---------------------------------------------------------------------------------------------

class LOG : public GW_DEBUG_CAPTURE {
 public:
  bool has_prefix(const std::string& p) const { return count_prefix(p) > 0; }
};

// ---------------------------------------------------------------------------------------------
// Netlist building
// ---------------------------------------------------------------------------------------------

using gwnet::connect;
using gwnet::count_if;
using gwnet::GND;
using gwnet::NB;
using gwnet::numbered;
using gwnet::S;
using gwnet::VCC;

bool is_op_of(CDB_SGATE_NODE* n, unsigned kind) {
  CDB_SGATE_OPERATOR* o = n->cast_to_operator();
  return o && o->get_oper_type() == kind;
}
unsigned count_ops(const CDB_SGATE_NETLIST& nl, unsigned kind) {
  return count_if(nl, [kind](CDB_SGATE_NODE* n) { return is_op_of(n, kind); });
}
unsigned count_luts(const CDB_SGATE_NETLIST& nl, unsigned inputs) {
  return count_if(nl, [inputs](CDB_SGATE_NODE* n) {
    return n->get_sgate_type() == CDB_SGATE_LUT_ENUM && n->get_input_count() == inputs;
  });
}
CDB_SGATE_IO* find_pin(const CDB_SGATE_NETLIST& nl, const std::string& name) {
  for (CDB_SGATE_NODE* n : nl.get_nodes())
    if (n->get_sgate_type() == CDB_SGATE_IO_ENUM && n->get_name() == name) return n->cast_to_io();
  return nullptr;
}
// The node that drives output pin `name`.
CDB_SGATE_NODE* driver_of(const CDB_SGATE_NETLIST& nl, const std::string& name) {
  CDB_SGATE_IO* pin = find_pin(nl, name);
  if (!pin || !pin->get_input_term(0)->get_source()) return nullptr;
  return pin->get_input_term(0)->get_source()->get_my_node();
}

// ---------------------------------------------------------------------------------------------
// Selector fixtures
// ---------------------------------------------------------------------------------------------

// A pair of a selector fixture, written as two characters: the select ('d' a decoder output, in
// order, 'p' an input pin of its own, '1' VCC, '0' GND) and the data ('p' an input pin of its own,
// 'u' the shared pin "u", '1' VCC, '0' GND).
struct SEL_NET {
  std::unique_ptr<CDB_SGATE_NETLIST> nl;
  CDB_SGATE_OPERATOR* sel = nullptr;
  std::vector<S> sels, dats;  // what the selector reads, pair by pair
  bool none_possible = false;  // an input vector exists with no active select
};

SEL_NET build_selector(const std::vector<std::string>& pairs) {
  NB nb;
  SEL_NET net;
  unsigned decoded = 0;
  for (const std::string& p : pairs) decoded += p[0] == 'd';
  std::vector<S> dec_out;
  if (decoded > 0) {
    unsigned k = 1;
    while ((1u << k) < decoded) ++k;
    std::vector<S> addr;
    for (unsigned i = 0; i < k; ++i) addr.push_back(nb.in(numbered("a", i)));
    CDB_SGATE_OPERATOR* dec = nb.op(CDB_OPER_DECODE, "dec");
    NB::port_in(dec, CDB_OPER_PORT_TYPE_A, addr);
    dec_out = NB::port_out(dec, CDB_OPER_PORT_TYPE_O, 1u << k);
    if ((1u << k) > decoded) net.none_possible = true;
  }
  S u;
  bool have_u = false;
  unsigned next_decoded = 0;
  bool vcc_select = false;
  for (unsigned i = 0; i < pairs.size(); ++i) {
    const std::string& p = pairs[i];
    switch (p[0]) {
      case 'd': net.sels.push_back(dec_out[next_decoded++]); break;
      case 'p': net.sels.push_back(nb.in(numbered("s", i))); net.none_possible = true; break;
      case '1': net.sels.push_back(VCC); vcc_select = true; break;
      default: net.sels.push_back(GND); break;
    }
    switch (p[1]) {
      case 'p': net.dats.push_back(nb.in(numbered("d", i))); break;
      case 'u':
        if (!have_u) u = nb.in("u");
        have_u = true;
        net.dats.push_back(u);
        break;
      case '1': net.dats.push_back(VCC); break;
      default: net.dats.push_back(GND); break;
    }
  }
  if (decoded == 0 && !vcc_select) net.none_possible = true;
  if (vcc_select) net.none_possible = false;
  net.sel = nb.op(CDB_OPER_SELECT, "sel");
  NB::port_in(net.sel, CDB_OPER_PORT_TYPE_A, net.sels);
  NB::port_in(net.sel, CDB_OPER_PORT_TYPE_B, net.dats);
  S y = NB::port_out(net.sel, CDB_OPER_PORT_TYPE_O, 1)[0];
  net.sel->get_single_oterm()->set_instance_name("top|sel_out");
  net.sel->m_sel_none_dont_care = net.none_possible;
  nb.out("y", y);
  net.nl = std::move(nb.nl);
  return net;
}

// `width` pairs of one kind.
std::vector<std::string> pairs_of(unsigned width, const char* pair) { return std::vector<std::string>(width, pair); }

// ---------------------------------------------------------------------------------------------
// The one-hot oracle
// ---------------------------------------------------------------------------------------------

// What the output must be when no select is active.
struct NONE_RULE {
  enum KIND { ANY, ZERO, ONE, DATA } m_kind = ANY;
  unsigned m_pair = 0;  // for DATA
};

// Variable i of the 64 vectors of one word.
const uint64_t k_low_patterns[6] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
                                    0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};

// Every input pin gets the exhaustive patterns (pin i = bit i of the vector number).
void apply_exhaustive(SIM_NETLIST& sim) {
  const unsigned n = sim.num_inputs();
  const unsigned words = sim.words();
  for (unsigned i = 0; i < n; ++i) {
    uint64_t* w = sim.input_words(i);
    for (unsigned k = 0; k < words; ++k) w[k] = i < 6 ? k_low_patterns[i] : (((k >> (i - 6)) & 1) ? ~0ull : 0ull);
  }
}

uint64_t word_of(const SIM_NETLIST& sim, const S& s, unsigned w) {
  if (!s.o) return s.c == 1 ? ~0ull : 0ull;
  const uint64_t v = sim.oterm_words(s.o)[w];
  return (s.o->is_inverted() != s.inv) ? ~v : v;
}

// The netlist's output "y" against the meaning of a selector over the signals sels and dats.
::testing::AssertionResult keeps_one_hot_meaning(const CDB_SGATE_NETLIST& nl, const std::vector<S>& sels,
                                                 const std::vector<S>& dats, NONE_RULE none) {
  SIM_NETLIST sim(nl, 1);
  const unsigned n = sim.num_inputs();
  if (n > 16) return ::testing::AssertionFailure() << "too many inputs for the oracle: " << n;
  sim.set_words(n > 6 ? 1u << (n - 6) : 1u);
  apply_exhaustive(sim);
  sim.reset();
  sim.evaluate();
  const int y = sim.find_output("y");
  if (y < 0) return ::testing::AssertionFailure() << "no output y";
  const unsigned vectors = 1u << n;
  for (unsigned v = 0; v < vectors; ++v) {
    const unsigned w = v / 64, b = v % 64;
    auto bit = [&](const S& s) { return (word_of(sim, s, w) >> b) & 1; };
    const unsigned out = (sim.output_words(y)[w] >> b) & 1;
    unsigned active = 0, which = 0;
    for (unsigned i = 0; i < sels.size(); ++i)
      if (bit(sels[i])) ++active, which = i;
    int want = -1;
    if (active == 1) {
      want = static_cast<int>(bit(dats[which]));
    } else if (active == 0) {
      if (none.m_kind == NONE_RULE::ZERO) want = 0;
      if (none.m_kind == NONE_RULE::ONE) want = 1;
      if (none.m_kind == NONE_RULE::DATA) want = static_cast<int>(bit(dats[none.m_pair]));
    }
    if (want >= 0 && static_cast<unsigned>(want) != out) {
      std::string inputs;
      for (unsigned i = 0; i < n; ++i) inputs += sim.input_name(i) + "=" + std::to_string((v >> i) & 1) + " ";
      return ::testing::AssertionFailure() << "y=" << out << " but " << want << " with " << active
                                           << " active select(s): " << inputs;
    }
  }
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------------
// Selector lowering over widths 1 to 8
// ---------------------------------------------------------------------------------------------

enum SEL_PASS { P_SOP, P_POS, P_STICK, P_IMPLEMENT, P_MINIMIZE, P_REPLACE_ALL };
const char* const k_pass_names[] = {"sop", "pos", "stick", "implement", "minimize_then_replace", "replace_all"};

void run_pass(SEL_PASS pass, RTL_OPERATOR& op, CDB_SGATE_OPERATOR* sel, CDB_SGATE_NETLIST* nl) {
  switch (pass) {
    case P_SOP: opt_selector_to_sop(sel, nl); break;
    case P_POS: opt_selector_to_pos(sel, nl); break;
    case P_STICK: op.selector_to_mux_stick(sel, nl); break;
    case P_IMPLEMENT: op.implement_selector(sel, nl); break;
    case P_MINIMIZE:
      op.minimize_selector(sel, nl);
      op.replace_selectors_with_comb(nl);
      break;
    case P_REPLACE_ALL: op.replace_selectors_with_comb(nl); break;
  }
}

struct WIDTH_CASE {
  unsigned width;
  SEL_PASS pass;
};

class SelectorWidths : public ::testing::TestWithParam<WIDTH_CASE> {};

// Decoder-driven selects: the simulator's check against the selector itself.
TEST_P(SelectorWidths, KeepTheFunctionOfDecodedSelects) {
  const WIDTH_CASE c = GetParam();
  for (const char* data : {"dp", "du"}) {
    SCOPED_TRACE(data);
    SEL_NET net = build_selector(pairs_of(c.width, data));
    auto before = clone_netlist(*net.nl);
    RTL_OPERATOR op;
    run_pass(c.pass, op, net.sel, net.nl.get());
    net.nl->prepare_for_use();
    net.nl->sweep();
    EXPECT_TRUE(expect_same_function(*before, *net.nl));
    EXPECT_EQ(cdb_check_netlist(net.nl.get()), "");
    EXPECT_EQ(count_ops(*net.nl, CDB_OPER_SELECT), 0u) << "the selector is gone after the sweep";
  }
}

// Free selects: the one-hot oracle, with the none-active value each form promises.
TEST_P(SelectorWidths, KeepTheOneHotMeaningOfFreeSelects) {
  const WIDTH_CASE c = GetParam();
  SEL_NET net = build_selector(pairs_of(c.width, "pp"));
  RTL_OPERATOR op;
  run_pass(c.pass, op, net.sel, net.nl.get());
  NONE_RULE none;
  if (c.pass == P_SOP) none.m_kind = NONE_RULE::ZERO;
  if (c.pass == P_POS) none.m_kind = NONE_RULE::ONE;
  if (c.pass == P_STICK) none = {NONE_RULE::DATA, 0};  // all selects pins: select 0 is dropped
  EXPECT_TRUE(keeps_one_hot_meaning(*net.nl, net.sels, net.dats, none));
  net.nl->prepare_for_use();
  net.nl->sweep();
  EXPECT_EQ(cdb_check_netlist(net.nl.get()), "");
}

std::vector<WIDTH_CASE> width_cases() {
  std::vector<WIDTH_CASE> cases;
  for (unsigned w = 1; w <= 8; ++w)
    for (SEL_PASS p : {P_SOP, P_POS, P_STICK, P_IMPLEMENT, P_MINIMIZE, P_REPLACE_ALL}) cases.push_back({w, p});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(All, SelectorWidths, ::testing::ValuesIn(width_cases()),
                         [](const ::testing::TestParamInfo<WIDTH_CASE>& info) {
                           return std::string(k_pass_names[info.param.pass]) + "_w" +
                                  std::to_string(info.param.width);
                         });

// ---------------------------------------------------------------------------------------------
// The vote
// ---------------------------------------------------------------------------------------------

enum FORM { SOP, POS, STICK };

struct VOTE_CASE {
  const char* name;
  std::vector<std::string> pairs;
  int sop_votes, pos_votes;
  FORM form;
  bool small_mux;  // opt_small_mux_for_sel
};

// The form that drives the output pin right after an implementation.
FORM form_of(const CDB_SGATE_NETLIST& nl) {
  CDB_SGATE_NODE* top = driver_of(nl, "y");
  if (top && top->get_sgate_type() == CDB_SGATE_MUX_ENUM) return STICK;
  CDB_SGATE_COMB* comb = top ? top->cast_to_comb() : nullptr;
  return comb && comb->get_comb_type() == CDB_COMB_AND ? POS : SOP;
}

class SelectorVote : public ::testing::TestWithParam<VOTE_CASE> {};

TEST_P(SelectorVote, ChoosesTheVotedForm) {
  const VOTE_CASE& c = GetParam();
  if (c.small_mux) cfg_set_value("opt_small_mux_for_sel", "on");
  SEL_NET net = build_selector(c.pairs);
  auto before = clone_netlist(*net.nl);
  const OPT_SEL_VOTES votes = opt_count_selector_votes(net.sel);
  EXPECT_EQ(votes.m_sop, c.sop_votes);
  EXPECT_EQ(votes.m_pos, c.pos_votes);
  RTL_OPERATOR op;
  op.m_verbose = 1;
  LOG log;
  op.implement_selector(net.sel, net.nl.get());
  EXPECT_FALSE(net.sel->has_fanout());
  EXPECT_EQ(form_of(*net.nl), c.form);
  const char* const line[] = {"    using SOP", "    using POS", "    using MUX stick"};
  EXPECT_TRUE(log.has(line[c.form]));
  EXPECT_TRUE(log.has(std::to_string(c.pairs.size()) + " bit SEL UID " + net.sel->get_debug_name() + " - " +
                      std::to_string(c.sop_votes) + " votes for SOP " + std::to_string(c.pos_votes) + " for POS"));
  net.nl->prepare_for_use();
  net.nl->sweep();
  EXPECT_TRUE(expect_same_function(*before, *net.nl));
  EXPECT_EQ(cdb_check_netlist(net.nl.get()), "");
}

const VOTE_CASE k_vote_cases[] = {
    {"SelectVccDataVcc", {"11", "0p", "0p", "0p"}, 100, 0, SOP, false},
    {"SelectVccDataGnd", {"10", "0p", "0p", "0p"}, 0, 100, POS, false},
    {"SelectVccDataVccOverDataVcc", {"11", "01", "01", "0p"}, 100, 2, SOP, false},
    {"DataGnd", {"d0", "dp", "dp", "dp"}, 1, 0, SOP, false},
    {"DataVcc", {"d1", "dp", "dp", "dp"}, 0, 1, POS, false},
    {"DataVccTwiceOverDataGnd", {"d1", "d1", "d0", "dp", "dp"}, 1, 2, POS, false},
    {"TieGoesToSop", {"d1", "d0", "dp", "dp"}, 1, 1, SOP, false},
    {"WideWithoutVotesIsSop", {"dp", "dp", "dp", "dp"}, 0, 0, SOP, false},
    {"ThreeWithoutVotesIsStick", {"dp", "dp", "dp"}, 0, 0, STICK, false},
    {"TwoWithoutVotesIsStick", {"dp", "dp"}, 0, 0, STICK, false},
    {"OneWithoutVotesIsStick", {"dp"}, 0, 0, STICK, false},
    {"ThreeWithAVoteIsNoStick", {"d1", "dp", "dp"}, 0, 1, POS, false},
    {"SmallMuxSwitchMakesThreeAStick", {"d1", "dp", "dp"}, 0, 1, STICK, true},
    {"SmallMuxSwitchLeavesFourAlone", {"d1", "dp", "dp", "dp"}, 0, 1, POS, true},
    {"TwoWithSelectVccDataVccIsSop", {"11", "0p"}, 100, 0, SOP, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, SelectorVote, ::testing::ValuesIn(k_vote_cases),
                         [](const ::testing::TestParamInfo<VOTE_CASE>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// The MUX stick's drop rule
// ---------------------------------------------------------------------------------------------

// Selects from a 2-input AND (fanout 1), a 5-input AND (fanout 3) and a register that follows
// pin x through its asynchronous load (fanout 2).
const char* const k_drop_fixture = R"(gwn 1
netlist "drop"
input 1 "a"
input 2 "b"
input 3 "c"
input 4 "e"
input 5 "f"
input 6 "g"
input 7 "h"
input 8 "x"
input 9 "clk"
input 10 "d0"
input 11 "d1"
input 12 "d2"
and 20 : 1.0 2.0
and 21 : 3.0 4.0 5.0 6.0 7.0
dff 22 : d=GND clk=9.0 aload=VCC adata=8.0
op 30 "sel" kind=SELECT
  port A in : 20.0 21.0 22.0
  port B in : 10.0 11.0 12.0
  port O out 1
output 40 "y" : 30.0
output 41 "o1" : 21.0
output 42 "o2" : 21.0
output 43 "q" : 22.0
end
)";

struct DROP_CASE {
  const char* name;
  const char* switch_on;  // or null
  unsigned dropped;
  unsigned fanout, size;
};

class SelectorDrop : public ::testing::TestWithParam<DROP_CASE> {};

TEST_P(SelectorDrop, DropsThePairTheRuleChooses) {
  const DROP_CASE& c = GetParam();
  if (c.switch_on) cfg_set_value(c.switch_on, "on");
  auto nl = cdb_read_netlist_string(k_drop_fixture, "drop");
  CDB_SGATE_NODE* sel = driver_of(*nl, "y");
  ASSERT_TRUE(sel && is_op_of(sel, CDB_OPER_SELECT));
  CDB_SGATE_OPER_PORT_ENTRY* sp = sel->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* dp = sel->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_B);
  std::vector<S> sels, dats;
  for (unsigned i = 0; i < 3; ++i) {
    sels.push_back(S{sp->get_iterm(i)->get_source()});
    dats.push_back(S{dp->get_iterm(i)->get_source()});
  }
  const OPT_SEL_DROP_CHOICE choice = opt_choose_dropped_select(sel, opt_read_sel_options());
  EXPECT_EQ(choice.m_index, c.dropped);
  EXPECT_EQ(choice.m_fanout, c.fanout);
  EXPECT_EQ(choice.m_size, c.size);

  RTL_OPERATOR op;
  op.m_verbose = 1;
  LOG log;
  op.selector_to_mux_stick(sel, nl.get());
  EXPECT_TRUE(log.has("   elected to drop Sel[" + std::to_string(c.dropped) + "] with fanout " +
                      std::to_string(c.fanout) + " and size " + std::to_string(c.size) + " (sel width 3)"));
  // MUX 0 passes the dropped pair's data whatever its select.
  CDB_SGATE_NODE* last = driver_of(*nl, "y");
  ASSERT_EQ(last->get_sgate_type(), CDB_SGATE_MUX_ENUM);
  CDB_SGATE_NODE* mux1 = last->get_input_term(CDB_MUX_D0)->get_source()->get_my_node();
  CDB_SGATE_NODE* mux0 = mux1->get_input_term(CDB_MUX_D0)->get_source()->get_my_node();
  EXPECT_EQ(mux0->get_input_term(CDB_MUX_D0)->get_source(), dats[c.dropped].o);
  EXPECT_EQ(mux0->get_input_term(CDB_MUX_D1)->get_source(), dats[c.dropped].o);
  EXPECT_EQ(mux0->get_input_term(CDB_MUX_SEL)->get_source(), sels[c.dropped].o);
  EXPECT_TRUE(keeps_one_hot_meaning(*nl, sels, dats, {NONE_RULE::DATA, c.dropped}));
}

const DROP_CASE k_drop_cases[] = {
    {"DefaultTakesTheLargestSize", nullptr, 1, 3, 5},
    {"AreaTakesTheSmallestFanout", "opt_sel_optimize_area", 0, 1, 2},
    {"OldStyleTakesTheNextCombGateAfterAFanoutOfOne", "opt_sel_old_style", 1, 3, 5},
};

INSTANTIATE_TEST_SUITE_P(Cases, SelectorDrop, ::testing::ValuesIn(k_drop_cases),
                         [](const ::testing::TestParamInfo<DROP_CASE>& info) { return info.param.name; });

// The old rule: fanouts 3, 2, 1 give the third select; once the best fanout is 1, the next select
// driven by a comb gate is taken. The first select here is constant and no candidate.
TEST(SelectorDropRule, OldStyleFollowsFallingFanoutsThenTheNextCombGate) {
  cfg_set_value("opt_sel_old_style", "on");
  NB nb;
  S a = nb.in("a"), b = nb.in("b"), c = nb.in("c");
  S g3 = nb.comb(CDB_COMB_AND, {a, b}), g2 = nb.comb(CDB_COMB_AND, {a, c}), g1 = nb.comb(CDB_COMB_OR, {b, c});
  S g4 = nb.comb(CDB_COMB_XOR, {a, c});
  nb.out("x1", g3);
  nb.out("x2", g3);
  nb.out("x3", g2);
  CDB_SGATE_OPERATOR* sel = nb.op(CDB_OPER_SELECT, "sel");
  NB::port_in(sel, 1, {GND, g3, g2, g1, a, g4});
  NB::port_in(sel, 2, {nb.in("d0"), nb.in("d1"), nb.in("d2"), nb.in("d3"), nb.in("d4"), nb.in("d5")});
  nb.out("y", NB::port_out(sel, 3, 1)[0]);
  const OPT_SEL_DROP_CHOICE choice = opt_choose_dropped_select(sel, opt_read_sel_options());
  EXPECT_EQ(choice.m_index, 5u) << "the pin of pair 4 is skipped, the XOR of pair 5 ends the scan";
}

// Every select constant: the all-constants line, and pair 0 is dropped.
TEST(SelectorDropRule, AllConstantSelectsDropPairZero) {
  for (const std::vector<std::string>& pairs :
       {std::vector<std::string>{"1p", "0p"}, {"0p", "1p"}, {"0p", "0p", "0p"}, {"0p", "1p", "0p"}}) {
    SEL_NET net = build_selector(pairs);
    std::vector<S> sels = net.sels, dats = net.dats;
    RTL_OPERATOR op;
    LOG log;
    op.implement_selector(net.sel, net.nl.get());
    EXPECT_TRUE(log.has("Selector " + net.sel->get_debug_name() + " of width " + std::to_string(pairs.size()) +
                        " has all constants on the selects"));
    EXPECT_EQ(form_of(*net.nl), STICK);
    EXPECT_TRUE(keeps_one_hot_meaning(*net.nl, sels, dats, {NONE_RULE::DATA, 0}));
  }
}

// ---------------------------------------------------------------------------------------------
// Minimisation
// ---------------------------------------------------------------------------------------------

class SelectorMinimize : public ::testing::Test {
 protected:
  // Minimises, checks the result and the function, after lowering what is left when asked.
  void minimise_and_lower(SEL_NET& net, int want, bool none_dont_care = true, bool lower = true) {
    auto before = clone_netlist(*net.nl);
    RTL_OPERATOR op;
    op.m_sel_none_dont_care = none_dont_care;
    EXPECT_EQ(op.minimize_selector(net.sel, net.nl.get()), want);
    EXPECT_EQ(cdb_check_netlist(net.nl.get()), "");
    if (!lower) {
      net.nl->sweep();
      EXPECT_TRUE(expect_same_function(*before, *net.nl));
      return;
    }
    op.replace_selectors_with_comb(net.nl.get());
    net.nl->prepare_for_use();
    net.nl->sweep();
    EXPECT_TRUE(expect_same_function(*before, *net.nl));
    EXPECT_EQ(count_ops(*net.nl, CDB_OPER_SELECT), 0u);
  }
};

TEST_F(SelectorMinimize, WithoutFanoutNothingHappens) {
  NB nb;
  CDB_SGATE_OPERATOR* sel = nb.op(CDB_OPER_SELECT, "sel");
  NB::port_in(sel, 1, {GND, nb.in("s1"), nb.in("s2")});
  NB::port_in(sel, 2, {nb.in("d0"), nb.in("d1"), nb.in("d2")});
  NB::port_out(sel, 3, 1);
  const unsigned nodes = nb.nl->get_node_count();
  RTL_OPERATOR op;
  EXPECT_EQ(op.minimize_selector(sel, nb.nl.get()), 0);
  EXPECT_EQ(nb.nl->get_node_count(), nodes);
  EXPECT_FALSE(sel->get_port(2)->get_iterm(0)->is_gnd()) << "untouched";
}

TEST_F(SelectorMinimize, OneOrTwoPairsAreImplementedAtOnce) {
  for (unsigned width : {1u, 2u}) {
    SEL_NET net = build_selector(pairs_of(width, "dp"));
    auto before = clone_netlist(*net.nl);
    RTL_OPERATOR op;
    EXPECT_EQ(op.minimize_selector(net.sel, net.nl.get()), 1);
    EXPECT_FALSE(net.sel->has_fanout());
    EXPECT_EQ(form_of(*net.nl), STICK);
    net.nl->sweep();
    EXPECT_TRUE(expect_same_function(*before, *net.nl));
  }
  // Select VCC and data VCC: a sum of products that drives a constant 1.
  SEL_NET net = build_selector({"11", "0p"});
  RTL_OPERATOR op;
  EXPECT_EQ(op.minimize_selector(net.sel, net.nl.get()), 1);
  EXPECT_EQ(form_of(*net.nl), SOP);
  net.nl->prepare_for_use();
  net.nl->sweep();
  CDB_SGATE_IO* y = find_pin(*net.nl, "y");
  EXPECT_TRUE(y->get_input_term(0)->is_vcc());
}

// Uniform data: AND(data, OR(selects, VCC)), which the sweep reduces to the data pin itself;
// without the none-active freedom the OR has no VCC input and the cone keeps the 0 of no select.
TEST_F(SelectorMinimize, UniformDataBecomesACone) {
  for (unsigned width : {3u, 5u, 8u}) {
    SCOPED_TRACE(width);
    SEL_NET net = build_selector(pairs_of(width, "du"));
    ASSERT_TRUE(net.none_possible || width == 8);
    auto before = clone_netlist(*net.nl);
    RTL_OPERATOR op;
    LOG log;
    EXPECT_EQ(op.minimize_selector(net.sel, net.nl.get()), 1);
    EXPECT_TRUE(log.has_prefix("Replaced uniform data SEL[" + std::to_string(width) + "] UID " +
                               net.sel->get_debug_name() + " with UID "));
    net.nl->prepare_for_use();
    net.nl->sweep();
    EXPECT_TRUE(expect_same_function(*before, *net.nl));
    EXPECT_EQ(driver_of(*net.nl, "y"), find_pin(*net.nl, "u")) << "the data signal itself";
  }
  // The freedom withheld: the cone is exact, so the check runs without don't cares.
  SEL_NET net = build_selector(pairs_of(3, "du"));
  net.sel->m_sel_none_dont_care = false;
  auto before = clone_netlist(*net.nl);
  RTL_OPERATOR op;
  op.m_sel_none_dont_care = false;
  EXPECT_TRUE(op.uniform_data_selector_to_cone(net.sel, net.nl.get()));
  net.nl->prepare_for_use();
  net.nl->sweep();
  EXPECT_TRUE(expect_same_function(*before, *net.nl));
  EXPECT_NE(driver_of(*net.nl, "y"), find_pin(*net.nl, "u"));
}

TEST_F(SelectorMinimize, UniformDataNeedsOneSignalAndThreePairs) {
  RTL_OPERATOR op;
  SEL_NET two = build_selector(pairs_of(2, "du"));
  EXPECT_FALSE(op.uniform_data_selector_to_cone(two.sel, two.nl.get()));
  SEL_NET mixed = build_selector({"du", "du", "dp"});
  EXPECT_FALSE(op.uniform_data_selector_to_cone(mixed.sel, mixed.nl.get()));
  EXPECT_TRUE(mixed.sel->has_fanout());
}

TEST_F(SelectorMinimize, AllGndDataOrSelectsGiveGnd) {
  for (const std::vector<std::string>& pairs :
       {pairs_of(4, "d0"), pairs_of(4, "0p"), std::vector<std::string>{"0p", "d0", "d0", "0p"}}) {
    SEL_NET net = build_selector(pairs);
    auto before = clone_netlist(*net.nl);
    RTL_OPERATOR op;
    EXPECT_EQ(op.minimize_selector(net.sel, net.nl.get()), 1);
    EXPECT_FALSE(net.sel->has_fanout());
    net.nl->prepare_for_use();
    net.nl->sweep();
    EXPECT_TRUE(find_pin(*net.nl, "y")->get_input_term(0)->is_gnd());
    EXPECT_TRUE(expect_same_function(*before, *net.nl));
  }
}

// (GND, x), (a, u), (b, v), (c, w): rebuilt without the first pair under the old output's name.
TEST_F(SelectorMinimize, GndSelectPairsAreDroppedByRebuilding) {
  SEL_NET net = build_selector({"0p", "dp", "dp", "dp"});
  auto before = clone_netlist(*net.nl);
  RTL_OPERATOR op;
  EXPECT_EQ(op.minimize_selector(net.sel, net.nl.get()), 1);
  EXPECT_FALSE(net.sel->has_fanout());
  CDB_SGATE_NODE* smaller = driver_of(*net.nl, "y");
  ASSERT_TRUE(smaller && is_op_of(smaller, CDB_OPER_SELECT));
  EXPECT_NE(smaller, net.sel);
  EXPECT_EQ(smaller->cast_to_operator()->get_port(1)->get_width(), 3u);
  EXPECT_EQ(smaller->cast_to_operator()->get_port(1)->get_iterm(0)->get_source(), net.sels[1].o);
  EXPECT_EQ(smaller->cast_to_operator()->get_port(2)->get_iterm(2)->get_source(), net.dats[3].o);
  ASSERT_NE(smaller->get_single_oterm()->get_instance_name(), nullptr);
  EXPECT_EQ(smaller->get_single_oterm()->get_instance_name()->get_string(), "top|sel_out");
  EXPECT_EQ(smaller->get_name(), "sel");
  net.nl->sweep();
  EXPECT_TRUE(expect_same_function(*before, *net.nl));
  EXPECT_EQ(count_ops(*net.nl, CDB_OPER_SELECT), 1u);
}

// (GND, x), (a, u), (GND, z): the rebuilt selector holds only (a, u) and is implemented by the
// same call, as a MUX stick of one 2:1 MUX that passes u; no selector keeps any fanout.
TEST_F(SelectorMinimize, OnePairLeftIsImplementedAtOnce) {
  SEL_NET net = build_selector({"0p", "dp", "0p"});
  auto before = clone_netlist(*net.nl);
  RTL_OPERATOR op;
  EXPECT_EQ(op.minimize_selector(net.sel, net.nl.get()), 1);
  EXPECT_EQ(cdb_check_netlist(net.nl.get()), "");
  EXPECT_EQ(count_if(*net.nl, [](CDB_SGATE_NODE* n) { return is_op_of(n, CDB_OPER_SELECT) && n->has_fanout(); }),
            0u);
  ASSERT_EQ(form_of(*net.nl), STICK);
  CDB_SGATE_NODE* mux = driver_of(*net.nl, "y");
  for (unsigned input : {CDB_MUX_D0, CDB_MUX_D1}) EXPECT_EQ(mux->get_input_term(input)->get_source(), net.dats[1].o);
  EXPECT_EQ(mux->get_input_term(CDB_MUX_SEL)->get_source(), net.sels[1].o);
  net.nl->prepare_for_use();
  net.nl->sweep();
  EXPECT_TRUE(expect_same_function(*before, *net.nl));
  EXPECT_EQ(count_ops(*net.nl, CDB_OPER_SELECT), 0u);
}

// (s, GND) keeps its select while no active select is free; without that freedom the select is
// tied to GND and the pair dropped.
TEST_F(SelectorMinimize, GndDataKeepsItsSelectOnlyWithTheFreedom) {
  for (bool none_dont_care : {true, false}) {
    SCOPED_TRACE(none_dont_care);
    SEL_NET net = build_selector({"d0", "dp", "dp", "dp"});
    RTL_OPERATOR op;
    op.m_sel_none_dont_care = none_dont_care;
    EXPECT_EQ(op.minimize_selector(net.sel, net.nl.get()), none_dont_care ? 0 : 1);
    CDB_SGATE_NODE* top = driver_of(*net.nl, "y");
    EXPECT_EQ(top->cast_to_operator()->get_port(1)->get_width(), none_dont_care ? 4u : 3u);
    EXPECT_EQ(net.sel->get_port(1)->get_iterm(0)->is_gnd(), !none_dont_care);
  }
  SEL_NET kept = build_selector({"d0", "dp", "dp", "dp"});
  minimise_and_lower(kept, 0, true);
  // Without the freedom the smaller selector read as a sum of products gives 0 with no select
  // active, which is what the dropped pair gave: exact, so the check has no don't cares once it is
  // lowered that way (as a SELECT it would be free there, as the check takes every SELECT).
  SEL_NET dropped = build_selector({"d0", "dp", "dp", "dp"});
  ASSERT_FALSE(dropped.none_possible);
  auto before = clone_netlist(*dropped.nl);
  RTL_OPERATOR op;
  op.m_sel_none_dont_care = false;
  EXPECT_EQ(op.minimize_selector(dropped.sel, dropped.nl.get()), 1);
  CDB_SGATE_NODE* smaller = driver_of(*dropped.nl, "y");
  ASSERT_TRUE(smaller && smaller->cast_to_operator());
  EXPECT_EQ(smaller->cast_to_operator()->get_port(1)->get_width(), 3u);
  opt_selector_to_sop(smaller, dropped.nl.get());
  dropped.nl->prepare_for_use();
  dropped.nl->sweep();
  EXPECT_EQ(count_ops(*dropped.nl, CDB_OPER_SELECT), 0u);
  EXPECT_TRUE(expect_same_function(*before, *dropped.nl));
}

// A GND select grounds its data on the selector itself; the rebuilt selector then holds the other
// pairs in order, and the function holds before and after lowering.
TEST_F(SelectorMinimize, GndSelectGroundsItsData) {
  for (const std::vector<std::string>& pairs :
       {std::vector<std::string>{"0p", "dp", "dp", "dp", "dp"}, std::vector<std::string>{"dp", "0p", "dp", "0p", "dp"}}) {
    SCOPED_TRACE(pairs.size());
    SEL_NET net = build_selector(pairs);
    auto before = clone_netlist(*net.nl);
    RTL_OPERATOR op;
    EXPECT_EQ(op.minimize_selector(net.sel, net.nl.get()), 1);
    EXPECT_EQ(cdb_check_netlist(net.nl.get()), "");
    std::vector<unsigned> kept;
    for (unsigned i = 0; i < pairs.size(); ++i) {
      const CDB_SGATE_ITERM* data = net.sel->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(i);
      if (pairs[i][0] == '0') {
        EXPECT_TRUE(data->is_gnd()) << "pair " << i;
      } else {
        EXPECT_EQ(data->get_source(), net.dats[i].o) << "pair " << i;
        kept.push_back(i);
      }
    }
    EXPECT_FALSE(net.sel->has_fanout());
    CDB_SGATE_NODE* smaller = driver_of(*net.nl, "y");
    ASSERT_TRUE(smaller && is_op_of(smaller, CDB_OPER_SELECT));
    CDB_SGATE_OPER_PORT_ENTRY* data = smaller->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_B);
    ASSERT_EQ(data->get_width(), kept.size());
    for (unsigned j = 0; j < kept.size(); ++j) EXPECT_EQ(data->get_iterm(j)->get_source(), net.dats[kept[j]].o);
    net.nl->prepare_for_use();
    net.nl->sweep();
    EXPECT_TRUE(expect_same_function(*before, *net.nl));
    op.replace_selectors_with_comb(net.nl.get());
    EXPECT_TRUE(expect_same_function(*before, *net.nl));
    EXPECT_EQ(count_ops(*net.nl, CDB_OPER_SELECT), 0u);
  }
}

// An inverted selector output keeps its meaning through the rewrites that move its fanouts.
TEST_F(SelectorMinimize, InvertedOutputKeepsItsMeaning) {
  for (const std::vector<std::string>& pairs :
       {pairs_of(3, "du"), std::vector<std::string>{"0p", "dp", "dp", "dp"}, pairs_of(4, "d0"),
        std::vector<std::string>{"0p", "d0", "d0", "0p"}}) {
    SEL_NET net = build_selector(pairs);
    net.sel->get_single_oterm()->set_inverted(true);
    auto before = clone_netlist(*net.nl);
    RTL_OPERATOR op;
    EXPECT_EQ(op.minimize_selector(net.sel, net.nl.get()), 1);
    net.nl->prepare_for_use();
    net.nl->sweep();
    EXPECT_TRUE(expect_same_function(*before, *net.nl));
  }
}

// ---------------------------------------------------------------------------------------------
// Lowering every selector, and the checks
// ---------------------------------------------------------------------------------------------

TEST(SelectorReplace, WithoutSelectorsNothingIsPrintedOrSwept) {
  NB nb;
  S a = nb.in("a");
  nb.comb(CDB_COMB_AND, {a, a});  // no fanout: a sweep would remove it
  nb.out("y", a);
  const unsigned nodes = nb.nl->get_node_count();
  RTL_OPERATOR op;
  LOG log;
  EXPECT_EQ(op.replace_selectors_with_comb(nb.nl.get()), 0);
  EXPECT_EQ(nb.nl->get_node_count(), nodes);
  EXPECT_TRUE(log.lines().empty());
}

TEST(SelectorReplace, EverySelectorIsLoweredDeletedAndCounted) {
  NB nb;
  std::vector<S> addr = {nb.in("a0"), nb.in("a1"), nb.in("a2")};
  CDB_SGATE_OPERATOR* dec = nb.op(CDB_OPER_DECODE, "dec");
  NB::port_in(dec, 1, addr);
  std::vector<S> one_hot = NB::port_out(dec, 3, 8);
  for (unsigned s = 0; s < 4; ++s) {
    CDB_SGATE_OPERATOR* sel = nb.op(CDB_OPER_SELECT, "sel");
    std::vector<S> data;
    for (unsigned i = 0; i < 8; ++i) data.push_back(i % 4 == s ? VCC : nb.in(numbered("d", s * 8 + i)));
    NB::port_in(sel, 1, one_hot);
    NB::port_in(sel, 2, data);
    nb.out(numbered("y", s), NB::port_out(sel, 3, 1)[0]);
  }
  CDB_SGATE_OPERATOR* dead = nb.op(CDB_OPER_SELECT, "dead");
  NB::port_in(dead, 1, {addr[0], addr[1]});
  NB::port_in(dead, 2, {addr[2], VCC});
  NB::port_out(dead, 3, 1);
  auto before = clone_netlist(*nb.nl);
  RTL_OPERATOR op;
  LOG log;
  EXPECT_EQ(op.replace_selectors_with_comb(nb.nl.get()), 5);
  EXPECT_TRUE(log.has("Replaced 5 selectors with raw comb"));
  EXPECT_EQ(count_ops(*nb.nl, CDB_OPER_SELECT), 0u);
  EXPECT_TRUE(expect_same_function(*before, *nb.nl));
  EXPECT_EQ(cdb_check_netlist(nb.nl.get()), "");
  EXPECT_FALSE(nb.nl->is_dirty()) << "swept";
}

TEST(SelectorChecks, BrokenSelectorsAreInternalErrors) {
  RTL_OPERATOR op;
  {
    SEL_NET net = build_selector(pairs_of(3, "dp"));
    net.sel->get_single_oterm()->set_inverted(true);
    EXPECT_EQ(internal_error_of([&] { op.implement_selector(net.sel, net.nl.get()); }),
              "!sel->get_single_oterm()->is_inverted()");
  }
  {
    SEL_NET net = build_selector(pairs_of(3, "dp"));
    net.sel->get_port(2)->drop_high_bit();
    EXPECT_EQ(internal_error_of([&] { op.implement_selector(net.sel, net.nl.get()); }),
              "width == port_data->get_width()");
    EXPECT_EQ(internal_error_of([&] { op.minimize_selector(net.sel, net.nl.get()); }),
              "port_b->get_width() == width");
  }
  {
    SEL_NET net = build_selector(pairs_of(4, "dp"));
    net.sel->get_port(2)->get_iterm(1)->disconnect_from_source();
    EXPECT_EQ(internal_error_of([&] { op.minimize_selector(net.sel, net.nl.get()); }),
              "cdb_is_connected (dat_iterm)");
    EXPECT_EQ(internal_error_of([&] { opt_selector_to_sop(net.sel, net.nl.get()); }),
              "cdb_is_connected (dat_iterm)");
  }
  {
    NB nb;
    CDB_SGATE_OPERATOR* sel = nb.op(CDB_OPER_SELECT, "empty");
    NB::port_out(sel, 3, 1);
    EXPECT_EQ(internal_error_of([&] { opt_selector_to_pos(sel, nb.nl.get()); }), "width >= 1");
    CDB_SGATE_OPERATOR* dec = nb.op(CDB_OPER_DECODE, "dec");
    EXPECT_EQ(internal_error_of([&] { op.implement_selector(dec, nb.nl.get()); }), "sutil_is_a_select_op (sel)");
  }
  {
    NB nb;
    std::vector<CDB_SGATE_ITERM*> none;
    EXPECT_EQ(internal_error_of([&] { opt_create_select_op(&none, &none, nullptr, nullptr); }), "netlist");
    EXPECT_EQ(internal_error_of([&] { opt_create_select_op(&none, nullptr, nullptr, nb.nl.get()); }),
              "sel_iterms && dat_iterms");
    EXPECT_EQ(internal_error_of([&] { opt_create_select_op(&none, &none, nullptr, nb.nl.get()); }),
              "sel_iterms->size() >= 1");
  }
}

// ---------------------------------------------------------------------------------------------
// Decoders
// ---------------------------------------------------------------------------------------------

enum USED { ALL, TOP_HALF, SPARSE };
const char* const k_used_names[] = {"all", "top_half", "sparse"};

bool is_used(USED used, unsigned k, unsigned n) {
  switch (used) {
    case ALL: return true;
    case TOP_HALF: return n == 0 || ((k >> (n - 1)) & 1);
    default: return k % 7 == 3 || (n < 3 && k == 0);
  }
}

struct DEC_NET {
  std::unique_ptr<CDB_SGATE_NETLIST> nl;
  CDB_SGATE_OPERATOR* dec = nullptr;
  std::vector<S> in;
};

// A decoder of n input pins "a<i>" whose used outputs k drive output pins "y<k>"; `constants`
// ties the inputs whose bit is set (to VCC when the matching bit of `values` is set).
DEC_NET build_decoder(unsigned n, USED used, unsigned constants = 0, unsigned values = 0) {
  NB nb;
  DEC_NET net;
  for (unsigned i = 0; i < n; ++i)
    net.in.push_back((constants >> i) & 1 ? (((values >> i) & 1) ? VCC : GND) : nb.in(numbered("a", i)));
  net.dec = nb.op(CDB_OPER_DECODE, "dec");
  NB::port_in(net.dec, 1, net.in);
  std::vector<S> outs = NB::port_out(net.dec, 3, 1u << n);
  for (unsigned k = 0; k < outs.size(); ++k)
    if (is_used(used, k, n)) nb.out(numbered("y", k), outs[k]);
  net.nl = std::move(nb.nl);
  return net;
}

struct DEC_CASE {
  unsigned n;
  unsigned lut_size;
  USED used;
};

class DecoderLowering : public ::testing::TestWithParam<DEC_CASE> {};

// Every output pin "y<k>" of the netlist is 1 exactly when the pins "a<i>" read k, over every
// input vector. The simulator runs the lowered netlist alone, in batches, and each output is
// checked against its own index, so wide decoders cost no more than their gates.
::testing::AssertionResult decodes_exhaustively(const CDB_SGATE_NETLIST& nl, unsigned n, unsigned outputs) {
  const unsigned total_words = n > 6 ? 1u << (n - 6) : 1u;
  const unsigned words = std::min(16u, total_words);
  SIM_NETLIST sim(nl, words);
  if (sim.num_inputs() != n) return ::testing::AssertionFailure() << sim.num_inputs() << " inputs";
  if (sim.num_outputs() != outputs) return ::testing::AssertionFailure() << sim.num_outputs() << " outputs";
  std::vector<unsigned> var(n), index(outputs);
  for (unsigned i = 0; i < n; ++i) var[i] = static_cast<unsigned>(std::stoul(sim.input_name(i).substr(1)));
  for (unsigned o = 0; o < outputs; ++o) index[o] = static_cast<unsigned>(std::stoul(sim.output_name(o).substr(1)));
  const uint64_t rows = n >= 6 ? ~0ull : (1ull << (1u << n)) - 1;
  for (unsigned first = 0; first < total_words; first += words) {
    for (unsigned i = 0; i < n; ++i) {
      uint64_t* w = sim.input_words(i);
      for (unsigned k = 0; k < words; ++k)
        w[k] = var[i] < 6 ? k_low_patterns[var[i]] : ((((first + k) >> (var[i] - 6)) & 1) ? ~0ull : 0ull);
    }
    sim.reset();
    sim.evaluate();
    for (unsigned o = 0; o < outputs; ++o) {
      const uint64_t* got = sim.output_words(o);
      for (unsigned k = 0; k < words; ++k) {
        const unsigned word = first + k;
        const uint64_t want = index[o] / 64 == word ? uint64_t(1) << (index[o] % 64) : 0;
        if ((got[k] & rows) != want)
          return ::testing::AssertionFailure() << "output y" << index[o] << " wrong in vectors " << word * 64
                                               << " to " << word * 64 + 63;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_P(DecoderLowering, KeepsTheFunctionExhaustively) {
  const DEC_CASE c = GetParam();
  CDB_LUTMASK::max_num_inputs = c.lut_size;
  DEC_NET net = build_decoder(c.n, c.used);
  unsigned used = 0;
  for (unsigned k = 0; k < (1u << c.n); ++k) used += is_used(c.used, k, c.n);
  std::unique_ptr<CDB_SGATE_NETLIST> before;
  if (c.n <= 12) before = clone_netlist(*net.nl);
  RTL_OPERATOR op;
  LOG log;
  EXPECT_EQ(op.replace_decoders_with_comb(net.nl.get()), 1);
  EXPECT_TRUE(log.has("Replaced 1 decoders with raw comb"));
  EXPECT_EQ(count_ops(*net.nl, CDB_OPER_DECODE), 0u);
  EXPECT_EQ(cdb_check_netlist(net.nl.get()), "");
  EXPECT_TRUE(decodes_exhaustively(*net.nl, c.n, used));
  // The simulator's own check against the decoder operator, where matching thousands of output
  // pins by name stays cheap.
  if (before) {
    EXPECT_TRUE(expect_same_function(*before, *net.nl));
  }
}

std::vector<DEC_CASE> decoder_cases() {
  std::vector<DEC_CASE> cases;
  for (unsigned n = 1; n <= 16; ++n)
    for (unsigned lut : {4u, 5u, 6u})
      for (USED used : {ALL, TOP_HALF, SPARSE}) cases.push_back({n, lut, used});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(All, DecoderLowering, ::testing::ValuesIn(decoder_cases()),
                         [](const ::testing::TestParamInfo<DEC_CASE>& info) {
                           std::string name = numbered("n", info.param.n);
                           name += "_lut";
                           name += std::to_string(info.param.lut_size);
                           name += "_";
                           name += k_used_names[info.param.used];
                           return name;
                         });

// ---------------------------------------------------------------------------------------------
// Group layout
// ---------------------------------------------------------------------------------------------

struct GROUP_CASE {
  unsigned n, lut_size;
  std::vector<unsigned> groups;
};

class DecoderGroups : public ::testing::TestWithParam<GROUP_CASE> {};

// The layout, and the gates the LUT form builds for it: 2^g minterm LUTs of g inputs per group and
// one AND gate per output over VCC, one LUT per group and the inputs left over.
TEST_P(DecoderGroups, LayoutAndGates) {
  const GROUP_CASE& c = GetParam();
  EXPECT_EQ(opt_decoder_lut_groups(c.n, c.lut_size), c.groups);
  cfg_set_value("opt_dec_reorder", "off");
  CDB_LUTMASK::max_num_inputs = c.lut_size;
  DEC_NET net = build_decoder(c.n, ALL);
  RTL_OPERATOR op;
  op.decoder_to_lut_comb(net.dec, net.nl.get());
  unsigned grouped = 0;
  for (unsigned g = 4; g <= 6; ++g) {
    unsigned want = 0;
    for (unsigned size : c.groups) want += size == g ? 1u << g : 0u;
    EXPECT_EQ(count_luts(*net.nl, g), want) << g << "-input LUTs";
  }
  for (unsigned size : c.groups) grouped += size;
  CDB_SGATE_NODE* and_k = driver_of(*net.nl, numbered("y", (1u << c.n) - 1));
  ASSERT_TRUE(and_k && and_k->get_sgate_type() == CDB_SGATE_COMB_ENUM);
  EXPECT_EQ(and_k->get_input_count(), 1 + c.groups.size() + (c.n - grouped));
  EXPECT_TRUE(and_k->get_input_term(0)->is_vcc());
}

const GROUP_CASE k_group_cases[] = {
    {7, 6, {6}},        {8, 6, {6}},       {9, 6, {6}},       {10, 6, {6, 4}}, {11, 6, {6, 5}},
    {16, 6, {6, 6, 4}}, {6, 6, {6}},       {12, 6, {6, 6}},   {5, 6, {}},      {4, 6, {}},
    {7, 4, {4}},        {8, 4, {4, 4}},    {16, 4, {4, 4, 4, 4}}, {3, 4, {}},
    {5, 5, {5}},        {9, 5, {5, 4}},    {13, 5, {5, 5}},   {14, 5, {5, 5, 4}}, {16, 5, {5, 5, 5}},
    {4, 5, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DecoderGroups, ::testing::ValuesIn(k_group_cases),
                         [](const ::testing::TestParamInfo<GROUP_CASE>& info) {
                           std::string name = numbered("n", info.param.n);
                           name += "_lut";
                           name += std::to_string(info.param.lut_size);
                           return name;
                         });

TEST(DecoderGroupsWiring, TenInputsReadLutKMod64AndLutKDiv64) {
  cfg_set_value("opt_dec_reorder", "off");
  DEC_NET net = build_decoder(10, ALL);
  auto before = clone_netlist(*net.nl);
  RTL_OPERATOR op;
  op.decoder_to_lut_comb(net.dec, net.nl.get());
  for (unsigned k : {0u, 1u, 63u, 64u, 100u, 1023u}) {
    CDB_SGATE_NODE* and_k = driver_of(*net.nl, numbered("y", k));
    ASSERT_EQ(and_k->get_input_count(), 3u);
    CDB_SGATE_NODE* lo = and_k->get_input_term(1)->get_source()->get_my_node();
    CDB_SGATE_NODE* hi = and_k->get_input_term(2)->get_source()->get_my_node();
    ASSERT_EQ(lo->get_input_count(), 6u);
    ASSERT_EQ(hi->get_input_count(), 4u);
    EXPECT_EQ(lo->cast_to_lut()->get_lut_mask().get_value(), uint64_t(1) << (k % 64));
    EXPECT_EQ(hi->cast_to_lut()->get_lut_mask().get_value() & 0xFFFF, uint64_t(1) << (k / 64));
    EXPECT_EQ(lo->get_input_term(0)->get_source(), net.in[0].o);
    EXPECT_EQ(hi->get_input_term(3)->get_source(), net.in[9].o);
  }
  net.nl->sweep();
  EXPECT_TRUE(expect_same_function(*before, *net.nl));
}

// The mended fault: with 5-input LUTs the LUT form uses groups of 5 (and a last group of 4)
// instead of stopping with an internal error, at the end of every standard run as well.
TEST(DecoderLutSize, FiveInputLutsUseGroupsOfFiveAndFour) {
  CDB_LUTMASK::max_num_inputs = 5;
  for (unsigned n : {5u, 9u, 12u}) {
    SCOPED_TRACE(n);
    DEC_NET net = build_decoder(n, ALL);
    auto before = clone_netlist(*net.nl);
    RTL_OPERATOR op;
    op.decoder_to_lut_comb(net.dec, net.nl.get());
    EXPECT_EQ(count_luts(*net.nl, 5), (n / 5) * 32u);
    EXPECT_EQ(count_luts(*net.nl, 4), n == 9 ? 16u : 0u);
    net.nl->prepare_for_use();
    net.nl->sweep();
    EXPECT_TRUE(expect_same_function(*before, *net.nl));
  }
}

// LUT sizes outside 4 to 6 have no minterm LUTs: the lowering of every decoder takes the generic
// form, and the LUT form itself refuses them.
TEST(DecoderLutSize, OtherLutSizesTakeTheGenericForm) {
  for (unsigned lut : {3u, 7u}) {
    CDB_LUTMASK::max_num_inputs = lut;
    DEC_NET net = build_decoder(8, ALL);
    auto before = clone_netlist(*net.nl);
    RTL_OPERATOR op;
    EXPECT_EQ(op.replace_decoders_with_comb(net.nl.get()), 1);
    EXPECT_EQ(count_if(*net.nl, [](CDB_SGATE_NODE* n) { return n->get_sgate_type() == CDB_SGATE_LUT_ENUM; }), 0u);
    EXPECT_TRUE(expect_same_function(*before, *net.nl));
    DEC_NET other = build_decoder(8, ALL);
    EXPECT_EQ(internal_error_of([&] { op.decoder_to_lut_comb(other.dec, other.nl.get()); }),
              "lut_size >= 4 && lut_size <= 6");
  }
}

// ---------------------------------------------------------------------------------------------
// Choosing the form
// ---------------------------------------------------------------------------------------------

TEST(DecoderForm, WorthProtectingFromHalfTheOutputs) {
  RTL_OPERATOR op;
  op.m_verbose = 1;
  NB nb;
  std::vector<S> in = {nb.in("a0"), nb.in("a1"), nb.in("a2")};
  CDB_SGATE_OPERATOR* dec = nb.op(CDB_OPER_DECODE, "dec");
  NB::port_in(dec, 1, in);
  std::vector<S> outs = NB::port_out(dec, 3, 8);
  for (unsigned k : {1u, 4u, 6u}) nb.out(numbered("y", k), outs[k]);
  LOG log;
  EXPECT_FALSE(op.decoder_worth_protecting(dec));
  EXPECT_TRUE(log.has("Decoder UID " + dec->get_debug_name() + " will not be protected due to 3/8 fanout"));
  nb.out("y7", outs[7]);
  EXPECT_TRUE(op.decoder_worth_protecting(dec));
}

// A 4-input decoder with 6-input LUTs takes the LUT form, but every input goes straight to the AND
// gates: the gates of the generic form, no LUTs and no reordering.
TEST(DecoderForm, FewerInputsThanTheLutSizeAreAllDirect) {
  DEC_NET lut = build_decoder(4, TOP_HALF), generic = build_decoder(4, TOP_HALF);
  RTL_OPERATOR op;
  op.decoder_to_lut_comb(lut.dec, lut.nl.get());
  op.decoder_to_generic_comb(generic.dec, generic.nl.get());
  EXPECT_EQ(lut.nl->get_node_count(), generic.nl->get_node_count());
  EXPECT_EQ(count_if(*lut.nl, [](CDB_SGATE_NODE* n) { return n->get_sgate_type() == CDB_SGATE_LUT_ENUM; }), 0u);
  CDB_SGATE_NODE* and8 = driver_of(*lut.nl, "y8");
  ASSERT_EQ(and8->get_input_count(), 5u);
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_EQ(and8->get_input_term(1 + i)->get_source(), lut.in[i].o) << "in order: no reordering";
    EXPECT_EQ(and8->get_input_term(1 + i)->is_inverted(), i != 3);
  }
}

// Six inputs, 6-input LUTs, 40 used outputs: one group of 64 minterm LUTs; AND k reads VCC and
// LUT k.
TEST(DecoderForm, SixInputsMakeOneGroupOf64Luts) {
  NB nb;
  std::vector<S> in;
  for (unsigned i = 0; i < 6; ++i) in.push_back(nb.in(numbered("a", i)));
  CDB_SGATE_OPERATOR* dec = nb.op(CDB_OPER_DECODE, "dec");
  NB::port_in(dec, 1, in);
  std::vector<S> outs = NB::port_out(dec, 3, 64);
  for (unsigned k = 0; k < 40; ++k) nb.out(numbered("y", k), outs[k]);
  auto before = clone_netlist(*nb.nl);
  RTL_OPERATOR op;
  EXPECT_TRUE(op.decoder_worth_protecting(dec));
  op.decoder_to_lut_comb(dec, nb.nl.get());
  EXPECT_EQ(count_luts(*nb.nl, 6), 64u);
  CDB_SGATE_NODE* and5 = driver_of(*nb.nl, "y5");
  ASSERT_EQ(and5->get_input_count(), 2u);
  EXPECT_TRUE(and5->get_input_term(0)->is_vcc());
  EXPECT_EQ(and5->get_input_term(1)->get_source()->get_my_node()->cast_to_lut()->get_lut_mask().get_value(),
            uint64_t(1) << 5);
  nb.nl->prepare_for_use();
  nb.nl->sweep();
  EXPECT_EQ(count_luts(*nb.nl, 6), 40u) << "the LUTs of unused outputs are swept";
  EXPECT_TRUE(expect_same_function(*before, *nb.nl));
}

TEST(DecoderForm, ForcedGenericMakesNoLuts) {
  cfg_set_value("rtl_force_generic_decoder", "on");
  DEC_NET net = build_decoder(8, ALL);
  auto before = clone_netlist(*net.nl);
  RTL_OPERATOR op;
  EXPECT_EQ(op.replace_decoders_with_comb(net.nl.get()), 1);
  EXPECT_EQ(count_if(*net.nl, [](CDB_SGATE_NODE* n) { return n->get_sgate_type() == CDB_SGATE_LUT_ENUM; }), 0u);
  EXPECT_TRUE(expect_same_function(*before, *net.nl));
}

TEST(DecoderForm, ConstantInputsWarnAndKeepTheFunction) {
  for (bool force_generic : {false, true}) {
    cfg_set_value("rtl_force_generic_decoder", force_generic ? "on" : "off");
    DEC_NET net = build_decoder(9, ALL, 0x104, 0x100);  // input 2 GND, input 8 VCC
    auto before = clone_netlist(*net.nl);
    RTL_OPERATOR op;
    op.m_verbose = 1;
    LOG log;
    EXPECT_EQ(op.replace_decoders_with_comb(net.nl.get()), 1);
    EXPECT_TRUE(log.has("WARNING - QOR constant decoder input"));
    EXPECT_TRUE(log.has("9 to 512 decoder dec replaced with equiv comb gates"));
    EXPECT_TRUE(expect_same_function(*before, *net.nl));
  }
}

TEST(DecoderForm, WithoutDecodersNothingIsPrintedOrSwept) {
  NB nb;
  S a = nb.in("a");
  nb.comb(CDB_COMB_AND, {a, a});
  nb.out("y", a);
  const unsigned nodes = nb.nl->get_node_count();
  RTL_OPERATOR op;
  LOG log;
  EXPECT_EQ(op.replace_decoders_with_comb(nb.nl.get()), 0);
  EXPECT_EQ(nb.nl->get_node_count(), nodes);
  EXPECT_TRUE(log.lines().empty());
}

TEST(DecoderForm, BrokenDecodersAreInternalErrors) {
  RTL_OPERATOR op;
  {
    DEC_NET net = build_decoder(3, ALL);
    net.dec->get_port(3)->get_oterm(2)->set_inverted(true);
    EXPECT_EQ(internal_error_of([&] { op.decoder_to_generic_comb(net.dec, net.nl.get()); }), "!oterm->is_inverted()");
  }
  {
    DEC_NET net = build_decoder(3, ALL);
    net.dec->get_port(3)->drop_high_bit();
    EXPECT_EQ(internal_error_of([&] { op.decoder_to_lut_comb(net.dec, net.nl.get()); }),
              "((unsigned)1<<in_width) == out_width");
  }
  {
    NB nb;
    CDB_SGATE_OPERATOR* dec = nb.op(CDB_OPER_DECODE, "wide");
    std::vector<S> in;
    for (unsigned i = 0; i < 17; ++i) in.push_back(nb.in(numbered("a", i)));
    NB::port_in(dec, 1, in);
    EXPECT_EQ(internal_error_of([&] { op.decoder_to_generic_comb(dec, nb.nl.get()); }), "in_width <= 16");
    CDB_SGATE_OPERATOR* sel = nb.op(CDB_OPER_SELECT, "sel");
    EXPECT_EQ(internal_error_of([&] { op.decoder_to_generic_comb(sel, nb.nl.get()); }), "sutil_is_a_decode_op (dec)");
    EXPECT_EQ(internal_error_of([&] { op.decoder_worth_protecting(sel); }), "sutil_is_a_decode_op(dec)");
  }
  {
    DEC_NET net = build_decoder(4, ALL);
    net.dec->get_port(1)->get_iterm(1)->disconnect_from_source();
    EXPECT_EQ(internal_error_of([&] { op.decoder_to_generic_comb(net.dec, net.nl.get()); }),
              "cdb_is_connected (iterm)");
  }
  {
    NB nb;
    std::vector<CDB_SGATE_OTERM*> outs;
    std::vector<CDB_SGATE_ITERM*> three(3, nullptr);
    EXPECT_EQ(internal_error_of([&] { opt_create_minterm_luts(nb.nl.get(), nullptr, &three, &outs); }),
              "num_inputs >= 4 && num_inputs <=6");
    EXPECT_EQ(internal_error_of([&] { opt_create_minterm_luts(nb.nl.get(), nullptr, nullptr, &outs); }),
              "inputs && outputs");
  }
}

// ---------------------------------------------------------------------------------------------
// Reordering
// ---------------------------------------------------------------------------------------------

// Eight inputs, 6-input LUTs, the used outputs all with input 7 set and balanced in the others:
// input 7 moves to position 0 and every output keeps its meaning; the sanity check agrees.
TEST(DecoderReorder, TheMostOneSidedInputMovesFirst) {
  cfg_set_value("opt_dec_reorder_sanity_check", "on");
  DEC_NET net = build_decoder(8, TOP_HALF);
  std::vector<CDB_SGATE_ITERM*> old_in;
  for (unsigned i = 0; i < 8; ++i) old_in.push_back(net.dec->get_port(1)->get_iterm(i));
  auto before = clone_netlist(*net.nl);
  RTL_OPERATOR op;
  op.m_verbose = 1;
  LOG log;
  op.reorder_decoder_inputs(net.dec);
  EXPECT_TRUE(log.has("Reorder decoder " + net.dec->get_debug_name() +
                      " of width 8 with 128 out of 256 real outputs has these counts for the selects: "
                      "(0:0) (1:0) (2:0) (3:0) (4:0) (5:0) (6:0) (7:128) "));
  EXPECT_TRUE(log.has("New index to old index map: (0:7) (1:0) (2:1) (3:2) (4:3) (5:4) (6:5) (7:6) "));
  EXPECT_TRUE(log.has("All truth tables match."));
  EXPECT_EQ(net.dec->get_port(1)->get_iterm(0), old_in[7]);
  EXPECT_EQ(net.dec->get_port(1)->get_iterm(1), old_in[0]);
  // New output k carries old output j, with bit 7 of j = bit 0 of k and bits 0-6 of j = bits 1-7
  // of k: the used outputs (j of 128 and more) are now the odd ones.
  for (unsigned k = 0; k < 256; ++k) {
    CDB_SGATE_OTERM* o = net.dec->get_port(3)->get_oterm(k);
    const unsigned j = ((k & 1) << 7) | (k >> 1);
    ASSERT_EQ(o->get_fanout_count(), k & 1) << k;
    if (k & 1) {
      EXPECT_EQ(o->first_fanout()->get_my_node()->get_name(), numbered("y", j)) << k;
    }
  }
  EXPECT_EQ(cdb_check_netlist(net.nl.get()), "");
  EXPECT_TRUE(expect_same_function(*before, *net.nl));
  // The LUT form then puts input 7 into the first group.
  op.replace_decoders_with_comb(net.nl.get());
  EXPECT_TRUE(expect_same_function(*before, *net.nl));
}

struct REORDER_CASE {
  const char* name;
  unsigned n, lut_size;
  USED used;
  bool reorders;
};

class DecoderReorderWhen : public ::testing::TestWithParam<REORDER_CASE> {};

TEST_P(DecoderReorderWhen, OnlyAboveTheLutSizeWithSomeOutputsUnused) {
  const REORDER_CASE& c = GetParam();
  CDB_LUTMASK::max_num_inputs = c.lut_size;
  DEC_NET net = build_decoder(c.n, c.used);
  CDB_SGATE_ITERM* first = net.dec->get_port(1)->get_iterm(0);
  RTL_OPERATOR op;
  op.reorder_decoder_inputs(net.dec);
  EXPECT_EQ(net.dec->get_port(1)->get_iterm(0) != first, c.reorders);
}

const REORDER_CASE k_reorder_cases[] = {
    {"AtTheLutSize", 6, 6, TOP_HALF, false},   {"BelowTheLutSize", 5, 6, TOP_HALF, false},
    {"AboveAllUsed", 8, 6, ALL, false},        {"AboveSomeUsed", 7, 6, TOP_HALF, true},
    {"AboveFourSomeUsed", 5, 4, TOP_HALF, true}, {"AboveFiveSomeUsed", 6, 5, TOP_HALF, true},
    {"AboveFiveAllUsed", 6, 5, ALL, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, DecoderReorderWhen, ::testing::ValuesIn(k_reorder_cases),
                         [](const ::testing::TestParamInfo<REORDER_CASE>& info) { return info.param.name; });

// Minterm LUT m is 1 exactly when group input i equals bit i of m.
TEST(DecoderMinterms, LutMIsOneAtRowM) {
  for (unsigned g = 4; g <= 6; ++g) {
    NB nb;
    std::vector<CDB_SGATE_ITERM*> group;
    CDB_SGATE_COMB* holder = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND);
    nb.nl->add_node(holder);
    std::vector<S> pins;
    for (unsigned i = 0; i < g; ++i) {
      pins.push_back(nb.in(numbered("a", i)));
      CDB_SGATE_ITERM* t = holder->create_input_term();
      connect(t, i == 1 ? ~pins[i] : pins[i]);
      group.push_back(t);
    }
    std::vector<CDB_SGATE_OTERM*> outs;
    opt_create_minterm_luts(nb.nl.get(), holder, &group, &outs);
    ASSERT_EQ(outs.size(), 1u << g);
    for (unsigned m = 0; m < outs.size(); ++m) nb.out(numbered("m", m), S{outs[m]});
    SIM_NETLIST sim(*nb.nl, 1);
    apply_exhaustive(sim);
    sim.reset();
    sim.evaluate();
    for (unsigned m = 0; m < outs.size(); ++m) {
      const uint64_t w = sim.output_words(sim.find_output(numbered("m", m)))[0];
      for (unsigned v = 0; v < 64 && v < (1u << g); ++v) {
        const unsigned group_value = v ^ 2u;  // group input 1 reads pin 1 inverted
        EXPECT_EQ((w >> v) & 1, unsigned(group_value == m)) << "g=" << g << " m=" << m << " v=" << v;
      }
    }
  }
}

}  // namespace
