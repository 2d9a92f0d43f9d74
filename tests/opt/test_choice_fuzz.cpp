// Random small netlists of gates, MUXes, operators and registers through offering, area
// resolution and splatter: each result computes what the netlist computed, over several cycles,
// and an offered copy agrees with the original on every choice bit.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cmp_facade.h"
#include "gw_equiv.h"
#include "gw_script_fuzz.h"
#include "opt_choice.h"
#include "sim_netlist.h"
#include "sutil_choice.h"

namespace {

// Builds a netlist in text form. The signals list holds the nets that later gates may read, and a
// gate's own outputs join it only after its line is written, so no gate reads a net defined later
// and no loop can form. Ids stay apart: inputs 1 to 5, the clock 9, gates 10 to 21, outputs from
// 200.
std::string random_netlist(std::mt19937& rng) {
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  std::string t = "gwn 1\nnetlist \"fuzz\"\n";
  std::vector<std::string> signals;
  const unsigned inputs = 3 + pick(3);
  for (unsigned i = 0; i < inputs; ++i) {
    t += "input " + std::to_string(1 + i) + " \"i" + std::to_string(i) + "\"\n";
    signals.push_back(std::to_string(1 + i) + ".0");
  }
  // The clock is left out of signals, so it reaches registers as their clock but is never drawn as
  // data.
  t += "input 9 \"clk\"\n";
  auto sig = [&] { return (pick(4) == 0 ? "~" : "") + signals[pick(static_cast<unsigned>(signals.size()))]; };
  const unsigned gates = 3 + pick(10);
  for (unsigned g = 0; g < gates; ++g) {
    const std::string id = std::to_string(10 + g);
    switch (pick(8)) {
      case 0:
      case 1: {
        static const char* kinds[] = {"and", "or", "xor"};
        t += std::string(kinds[pick(3)]) + " " + id + " :";
        for (unsigned k = 0, n = 2 + pick(2); k < n; ++k) t += " " + sig();
        t += "\n";
        signals.push_back(id + ".0");
        break;
      }
      case 2:
        t += "mux " + id + " : d0=" + sig() + " d1=" + sig() + " sel=" + sig() + "\n";
        signals.push_back(id + ".0");
        break;
      case 3:
        t += "dff " + id + " \"q" + id + "\"" + (pick(2) ? " powerup=high,has_setting" : "") + " : d=" + sig() +
             " clk=9.0" + (pick(3) == 0 ? " ena=" + sig() : "") + "\n";
        signals.push_back(id + ".0");
        break;
      case 4:
        t += "op " + id + " kind=ADD\n  port A in : " + sig() + " " + sig() + "\n  port B in : " + sig() + " " + sig() +
             "\n  port O out 2\n";
        signals.push_back(id + ".0");
        signals.push_back(id + ".1");
        break;
      case 5:
        t += "op " + id + " kind=LESS_THAN\n  port CIN in : GND\n  port A in : " + sig() + " " + sig() +
             "\n  port B in : " + sig() + " " + sig() + "\n  port O out 1\n";
        signals.push_back(id + ".0");
        break;
      case 6:
        t += "op " + id + " kind=MUX\n  port A in : " + sig() + "\n  port B in : " + sig() + " " + sig() +
             "\n  port O out 1\n";
        signals.push_back(id + ".0");
        break;
      default:
        t += "op " + id + " kind=DECODE\n  port A in : " + sig() + " " + sig() + "\n  port O out 4\n";
        for (unsigned b = 0; b < 4; ++b) signals.push_back(id + "." + std::to_string(b));
        break;
    }
  }
  // The outputs read the last signals (so that most of the logic is live) and one at random.
  const unsigned outputs = 2 + pick(2);
  for (unsigned o = 0; o < outputs; ++o) {
    // With three outputs, y0 reads the last signal, y1 the one before it and y2 a random one. At
    // least three inputs and three gates give six signals or more, so the index cannot run below
    // zero.
    const std::string& s = o + 1 < outputs ? signals[signals.size() - 1 - o] : signals[pick(static_cast<unsigned>(signals.size()))];
    t += "output " + std::to_string(200 + o) + " \"y" + std::to_string(o) + "\" : " + s + "\n";
  }
  return t + "end\n";
}

// Counts the disagreements the simulator sees on choice bits over 12 clock cycles. Data inputs
// change only while the clocks are low and settle before the rising edge, so registers see steady
// data. The fixed seed gives each call the same random sequence.
uint64_t choice_mismatches(const CDB_SGATE_NETLIST& nl) {
  SIM_NETLIST sim(nl, 2);
  sim.set_check_choices(true);
  std::mt19937_64 rng(7);
  sim.reset();
  for (unsigned c = 0; c < 12; ++c) {
    sim.set_clocks(false);
    sim.settle();
    for (unsigned i = 0; i < sim.num_inputs(); ++i)
      if (!sim.input_is_clock(i))
        for (unsigned w = 0; w < sim.words(); ++w) sim.input_words(i)[w] = rng();
    sim.settle();
    sim.set_clocks(true);
    sim.settle();
  }
  return sim.choice_mismatches();
}

unsigned count_choices(const CDB_SGATE_NETLIST& nl) {
  unsigned k = 0;
  for (CDB_SGATE_NODE* n : nl.get_nodes()) k += sutil_is_a_choice_op(n);
  return k;
}

// One generator draws both the netlists and the efforts, so an extra draw anywhere changes every
// later trial.
TEST(ChoiceFuzz, OfferDecideAndSplatterKeepTheFunction) {
  std::mt19937 rng(0x51C0FFEEu);
  unsigned offered = 0;
  for (unsigned trial = 0; trial < 600; ++trial) {
    const std::string text = random_netlist(rng);
    SCOPED_TRACE(testing::Message() << "trial " << trial << ":\n" << text);
    // About a third of the trials use effort -1; the rest split between 0 and 10. Only at 10 must
    // no choice remain afterwards.
    const int effort = static_cast<int>(rng() % 3) == 0 ? -1 : (rng() % 2 ? 0 : 10);
    CMP_FACADE_STANDIN facade;
    auto nl = cdb_read_netlist_string(text, "fuzz");
    ASSERT_TRUE(gw_fuzz_trial(nl.get(), [&] {
      opt_offer_choices(nl.get(), &facade);
      offered += count_choices(*nl);
      // Has to run between offering and deciding: at effort 10 the decision removes the choice
      // nodes this check looks at.
      EXPECT_EQ(choice_mismatches(*nl), 0u);
      opt_decide_choices(nl.get(), effort);
      if (effort == 10) {
        EXPECT_EQ(count_choices(*nl), 0u);
      }
    }));
    // The first copy was rewritten in place, so the splatter starts from a fresh parse of the same
    // text.
    auto lowered = cdb_read_netlist_string(text, "fuzz");
    ASSERT_TRUE(gw_fuzz_trial(lowered.get(), [&] { opt_splatter(lowered.get(), &facade, false); }));
    EXPECT_EQ(lowered->get_node_count_of_type(CDB_SGATE_OPERATOR_ENUM), 0u);
  }
  // The total counts choice nodes over all trials, so the test cannot pass with the offering idle.
  EXPECT_GT(offered, 500u) << "nearly every random netlist qualifies";
}

}  // namespace
