// Latches in the simulator: level-sensitive state elements that every evaluation settles, loops
// through their data and enable (no combinational cycle), loops through their clear and preset
// (one, for the simulator and the netlist check alike), a loop that does not settle, and latches
// mixed with registers over clock cycles.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "gw_equiv.h"
#include "sim_netlist.h"

namespace {

std::unique_ptr<CDB_SGATE_NETLIST> gwn(const std::string& body) {
  return cdb_read_netlist_string("gwn 1\nnetlist \"t\"\n" + body + "end\n", "t.gwn", nullptr, CDB_READ_AS_WRITTEN);
}

// Sets pins of pattern 0 and reads outputs of pattern 0 after settle().
struct STEPPER {
  explicit STEPPER(const CDB_SGATE_NETLIST& nl) : m_sim(nl, 1) { m_sim.reset(); }
  void set(const std::vector<std::pair<std::string, int>>& pins) {
    for (auto& [name, v] : pins) {
      int i = m_sim.find_input(name);
      EXPECT_GE(i, 0) << name;
      if (i >= 0) m_sim.input_words(static_cast<unsigned>(i))[0] = v ? 1 : 0;
    }
    m_sim.settle();
  }
  int get(const std::string& name) const {
    int i = m_sim.find_output(name);
    EXPECT_GE(i, 0) << name;
    return i < 0 ? -1 : static_cast<int>(m_sim.output_words(static_cast<unsigned>(i))[0] & 1);
  }
  SIM_NETLIST m_sim;
};

// Loops through data and enable settle: a latch that holds itself once set (its data is its own
// output OR s, clear r), a latch enabled by its own output (it closes once it has taken a 1), and
// a chain of transparent latches whose values pass through in one evaluation.
TEST(SimLatch, LoopsThroughDataAndEnableSettle) {
  auto nl = gwn(
      "input 1 \"s\"\ninput 2 \"r\"\ninput 3 \"d\"\ninput 4 \"g\"\n"
      "or 10 : 11.0 1.0\nlatch 11 \"hold\" : 10.0 VCC 2.0 GND\noutput 12 \"hold_q\" : 11.0\n"
      "latch 20 \"once\" : 3.0 ~20.0 GND GND\noutput 21 \"once_q\" : 20.0\n"
      "latch 30 : 3.0 4.0\nlatch 31 : ~30.0 4.0\nlatch 32 : ~31.0 4.0\noutput 33 \"chain_q\" : 32.0\n");
  ASSERT_EQ(cdb_check_netlist(nl.get()), "");
  STEPPER st(*nl);
  struct STEP {
    std::vector<std::pair<std::string, int>> set;
    int hold, once, chain;
  };
  const STEP steps[] = {
      {{}, 0, 0, 0},
      {{{"s", 1}}, 1, 0, 0},             // set
      {{{"s", 0}}, 1, 0, 0},             // holds through its own data
      {{{"r", 1}}, 0, 0, 0},             // cleared
      {{{"r", 0}, {"d", 1}}, 0, 1, 0},   // enabled by its own low output, takes 1 and closes
      {{{"d", 0}}, 0, 1, 0},             // closed
      {{{"g", 1}}, 0, 1, 0},             // the chain opens: d through two inversions
      {{{"d", 1}}, 0, 1, 1},
      {{{"g", 0}, {"d", 0}}, 0, 1, 1},   // the chain holds
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    st.set(steps[i].set);
    EXPECT_EQ(st.get("hold_q"), steps[i].hold) << "step " << i;
    EXPECT_EQ(st.get("once_q"), steps[i].once) << "step " << i;
    EXPECT_EQ(st.get("chain_q"), steps[i].chain) << "step " << i;
  }
}

// A transparent latch feeding its own inverse does not settle: an error naming the latch, once it
// is open (closed, it simply holds).
TEST(SimLatch, LoopThatDoesNotSettleIsAnErrorNamingTheLatch) {
  for (bool ternary : {false, true}) {
    SCOPED_TRACE(ternary ? "three-valued" : "two-valued");
    std::string body = "input 1 \"g\"\nlatch 5 \"osc\" : ~5.0 1.0\noutput 6 \"q\" : 5.0\n";
    if (ternary)  // a SELECT makes the simulation three-valued
      body += "op 7 kind=SELECT\n  port A in : 1.0\n  port B in : 1.0\n  port O out 1\noutput 8 \"s\" : 7.0\n";
    auto nl = gwn(body);
    ASSERT_EQ(cdb_check_netlist(nl.get()), "");
    STEPPER st(*nl);
    EXPECT_EQ(st.m_sim.has_unknowns(), ternary);
    EXPECT_EQ(st.get("q"), 0);
    try {
      st.set({{"g", 1}});
      ADD_FAILURE() << "no error";
    } catch (const SIM_NETLIST_ERROR& e) {
      EXPECT_NE(std::string(e.what()).find("the latches do not settle: UID 5"), std::string::npos) << e.what();
    }
  }
}

// A loop back to a latch's clear or preset reaches its output at once: a combinational cycle for
// the simulator and for the netlist check, which agree.
TEST(SimLatch, LoopThroughClearOrPresetIsACombinationalCycle) {
  for (const char* latch : {"latch 5 : 1.0 2.0 6.0 GND\n", "latch 5 : 1.0 2.0 GND 6.0\n"}) {
    SCOPED_TRACE(latch);
    auto nl = gwn(std::string("input 1 \"d\"\ninput 2 \"g\"\n") + latch + "and 6 : 5.0 1.0\noutput 7 \"q\" : 5.0\n");
    EXPECT_NE(cdb_check_netlist(nl.get()).find("a loop through the latch's asynchronous inputs"), std::string::npos)
        << cdb_check_netlist(nl.get());
    try {
      SIM_NETLIST sim(*nl, 1);
      ADD_FAILURE() << "no error";
    } catch (const SIM_NETLIST_ERROR& e) {
      EXPECT_NE(std::string(e.what()).find("combinational cycle"), std::string::npos) << e.what();
    }
  }
}

// Two latches, open on opposite clock levels, make a rising-edge register with an asynchronous
// clear; a latch behind a register and a register behind that latch, over many cycles: the same
// function as the netlist with a register in the latch pair's place.
TEST(SimLatch, LatchesAndRegistersOverCycles) {
  const std::string common =
      "input 1 \"clk\"\ninput 2 \"d\"\ninput 3 \"c\"\ninput 4 \"g\"\n"
      "dff 10 \"a\" : d=2.0 clk=1.0\n"
      "latch 13 \"l\" : 10.0 4.0 3.0 GND\ndff 14 \"o\" : d=~13.0 clk=1.0\n"
      "output 20 \"q\" : 11.0\noutput 21 \"lq\" : 13.0\noutput 22 \"oq\" : 14.0\n";
  auto regs = gwn(common + "dff 11 \"b\" : d=10.0 clk=1.0 aclr=3.0\n");
  auto lat = gwn(common + "latch 30 \"bm\" : 10.0 ~1.0 3.0 GND\nlatch 11 \"b\" : 30.0 1.0 3.0 GND\n");
  ASSERT_EQ(cdb_check_netlist(regs.get()), "");
  ASSERT_EQ(cdb_check_netlist(lat.get()), "");
  EXPECT_TRUE(expect_same_function(*regs, *lat));
  // The check sees the difference when the second latch is open on the low level too.
  auto wrong = gwn(common + "latch 30 \"bm\" : 10.0 ~1.0 3.0 GND\nlatch 11 \"b\" : 30.0 ~1.0 3.0 GND\n");
  SIM_EQUIV_RESULT r = sim_check_equivalence(*regs, *wrong);
  EXPECT_FALSE(r.m_error) << r.m_message;
  EXPECT_EQ(r.m_signal, "output \"q\"") << r.m_message;
}

// A latch holds an unknown value it took while open, and a clear makes it known again.
TEST(SimLatch, HoldsAnUnknownValue) {
  auto nl = gwn(
      "input 1 \"a\"\ninput 2 \"b\"\ninput 3 \"g\"\ninput 4 \"c\"\n"
      "op 5 kind=SELECT\n  port A in : 1.0 2.0\n  port B in : VCC VCC\n  port O out 1\n"
      "latch 6 : 5.0 3.0 4.0 GND\noutput 7 \"q\" : 6.0\n");
  SIM_NETLIST sim(*nl, 1);
  sim.reset();
  auto set = [&](unsigned pin, int v) { sim.input_words(pin)[0] = v ? 1 : 0; };
  auto known = [&] { return (sim.output_unknown(0)[0] & 1) == 0; };
  set(2, 1);  // open, both selects low: unknown
  sim.settle();
  EXPECT_FALSE(known());
  set(2, 0);
  set(0, 1);  // closed: still unknown though the select is one-hot now
  sim.settle();
  EXPECT_FALSE(known());
  set(3, 1);
  sim.settle();
  EXPECT_TRUE(known());
  EXPECT_EQ(sim.output_words(0)[0] & 1, 0u);
}

}  // namespace
