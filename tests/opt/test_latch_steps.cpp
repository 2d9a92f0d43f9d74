// Netlists with latches through the script steps that meet them (the stuck-latch removal, the
// sweeps, duplicate extraction, the register masher) and through the whole standard script:
// random designs of gates, registers and latches (transparent and held, with clear and preset,
// in loops through their data and enable, behind and in front of registers, in banks of the
// widths RTL uses), each checked by the simulator over many cycles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cmp_facade.h"
#include "gw_equiv.h"
#include "gw_script_fuzz.h"
#include "opt_msgs.h"
#include "opt_root.h"
#include "opt_rtl_script.h"
#include "rtl_host_calls.h"
#include "sutil_rand.h"

namespace {

unsigned draw(unsigned n) { return static_cast<unsigned>(sutil_rand_byte()) % n; }
bool chance(unsigned percent) { return draw(100) < percent; }

// One random design as netlist text. Gates read earlier signals; a latch's data and enable read
// earlier signals, register outputs, or its own output through a gate in the shapes that settle
// (a hold: D = Q OR x, cleared by a pin; a latch that closes once it took a 1: EN = NOT Q);
// registers read any signal. Clear and preset read pins or earlier signals, so no loop runs
// through them. A bank of latches of one width shares its enable and clear, as RTL makes them.
std::string random_design() {
  std::string text = "gwn 1\nnetlist \"latches\"\n";
  const unsigned inputs = 4 + draw(4);
  std::vector<std::string> signals, pins;
  unsigned id = 1;
  for (unsigned i = 0; i < inputs; ++i, ++id) {
    text += "input " + std::to_string(id) + " \"i" + std::to_string(i) + "\"\n";
    signals.push_back(std::to_string(id) + ".0");
    pins.push_back(std::to_string(id) + ".0");
  }
  const unsigned clk = id++;
  text += "input " + std::to_string(clk) + " \"clk\"\n";
  auto inv = [](const std::string& s) { return chance(30) ? "~" + s : s; };
  auto any_signal = [&]() -> std::string {
    unsigned r = draw(100);
    if (r < 5) return "VCC";
    if (r < 10) return "GND";
    return inv(signals[draw(static_cast<unsigned>(signals.size()))]);
  };
  auto control = [&]() -> std::string {  // clear or preset: mostly off, else a pin
    unsigned r = draw(100);
    if (r < 55) return "GND";
    if (r < 60) return "VCC";
    return inv(pins[draw(static_cast<unsigned>(pins.size()))]);
  };
  std::vector<unsigned> registers;  // ids, for data that comes around through a register
  const unsigned nodes = 10 + draw(20);
  std::string pending_dff;  // registers read any signal: written after every node has its id
  std::vector<std::pair<unsigned, bool>> later;  // registers whose data is decided at the end
  for (unsigned g = 0; g < nodes; ++g, ++id) {
    const std::string sid = std::to_string(id);
    const unsigned kind = draw(100);
    std::string line;
    if (kind < 30) {
      static const char* const k_comb[] = {"and", "or", "xor"};
      line = std::string(k_comb[draw(3)]) + " " + sid + " :";
      for (unsigned k = 0, n = 1 + draw(3); k < n; ++k) line += " " + any_signal();
    } else if (kind < 40) {
      line = "mux " + sid + " : d0=" + any_signal() + " d1=" + any_signal() + " sel=" + any_signal();
    } else if (kind < 55) {
      line = "dff " + sid + " \"r" + sid + "\"" + (chance(25) ? " powerup=high,has_setting" : "") + " : d=@ clk=" +
             std::to_string(clk) + ".0";
      if (chance(30)) line += " ena=" + any_signal();
      if (chance(15)) line += " aclr=" + control();
      later.emplace_back(id, false);
      registers.push_back(id);
    } else if (kind < 85) {
      // A latch: plain, a hold, or one that closes on its own output; any clear and preset.
      const unsigned shape = draw(4);
      std::string d = any_signal(), en = any_signal();
      if (!registers.empty() && chance(30)) d = inv(std::to_string(registers[draw(static_cast<unsigned>(registers.size()))]) + ".0");
      if (shape == 1) {
        text += "or " + sid + " : " + std::to_string(id + 1) + ".0 " + any_signal() + "\n";
        signals.push_back(sid + ".0");
        d = sid + ".0";
        en = "VCC";
        ++id;
      } else if (shape == 2) {
        en = "~" + std::to_string(id) + ".0";
      }
      const std::string lid = std::to_string(id);
      line = "latch " + lid + " \"l" + lid + "\" : " + d + " " + en + " " + (shape == 1 ? inv(pins[0]) : control()) +
             " " + control();
      if (shape != 1 && chance(20)) line += "\n  out 0 ~";
    } else {
      // A bank of latches of an RTL width behind registers, sharing enable and clear, read by
      // an XOR over the bank.
      static const unsigned k_widths[] = {1, 31, 32, 33, 63, 64, 65};
      const unsigned w = k_widths[draw(7)];
      const std::string en = any_signal(), clr = control();
      std::string x = "xor ";
      const unsigned first = id;
      for (unsigned b = 0; b < w; ++b, ++id) {
        const std::string bid = std::to_string(id);
        text += "latch " + bid + " \"bank" + std::to_string(first) + "[" + std::to_string(b) + "]\" : " +
                any_signal() + " " + en + " " + clr + " GND\n";
      }
      x += std::to_string(id) + " :";
      for (unsigned b = 0; b < w; ++b) x += " " + std::to_string(first + b) + ".0";
      line = x;
    }
    text += line + "\n";
    signals.push_back(std::to_string(id) + ".0");
  }
  // Register data: any signal, their own output included.
  for (auto& [rid, done] : later) {
    (void)done;
    const std::string key = "dff " + std::to_string(rid) + " ";
    const size_t at = text.find(key);
    const size_t hole = text.find("d=@", at);
    std::string d = signals[draw(static_cast<unsigned>(signals.size()))];
    text.replace(hole, 3, "d=" + inv(d));
  }
  unsigned o = 0;
  for (size_t k = inputs; k < signals.size(); ++k, ++id) {
    if (k + 1 != signals.size() && !chance(40)) continue;
    text += "output " + std::to_string(id) + " \"o" + std::to_string(o++) + "\" : " + signals[k] + "\n";
  }
  return text + "end\n";
}

SIM_EQUIV_OPTIONS fuzz_options() {
  SIM_EQUIV_OPTIONS o;
  o.m_min_vectors = 1024;
  o.m_cycles = 16;
  return o;
}

// The standard rounds as the host runs them (first, revisit and final), on a facade of the family.
void run_rounds(CDB_SGATE_HIERARCHY* hierarchy, unsigned family) {
  CMP_FACADE_STANDIN facade(family);
  opt_reread_load_options();
  BASEX_ELABORATE_INFO elab_info(facade.get_design_name());
  RTL_ROOT root;
  for (RTL_PASS_ENUM pass : {static_cast<RTL_PASS_ENUM>(0), static_cast<RTL_PASS_ENUM>(1), static_cast<RTL_PASS_ENUM>(2)})
    root.process_sgate_netlist(&facade, hierarchy, &elab_info, pass);
}

}  // namespace

// Each step alone, and the standard rounds of two families, on the same designs.
TEST(LatchSteps, RandomLatchNetlistsKeepTheirFunction) {
  const std::vector<RTL_SCRIPT_STEP> steps = {
      {"stuck_or_latch", "", ""},   {"sweep", "", ""},           {"heavy_sweep_pass", "", ""},
      {"extract_dupe_ops_and_comb", "", ""}, {"super_dupe", "", ""}, {"remove_duplicate_dffs", "", ""},
      {"stuck_q_feedback", "", ""}, {"register_masher", "", ""},
  };
  const auto same = [](const CDB_SGATE_NETLIST& before, CDB_SGATE_NETLIST* after) {
    return expect_same_function(before, *after, fuzz_options());
  };
  auto latches = [](const CDB_SGATE_NETLIST& nl) {
    unsigned k = 0;
    for (CDB_SGATE_NODE* x : nl.get_nodes()) k += cdb_is_a_latch(x);
    return k;
  };
  unsigned latches_gone = 0;
  for (int n = 0; n < 150; ++n) {
    // Each design and each run from a seed of its own, so that a failure repeats alone.
    sutil_rand_reseed(("gatewright latch design " + std::to_string(n)).c_str());
    const std::string text = random_design();
    SCOPED_TRACE(testing::Message() << "netlist " << n << ":\n" << text);
    for (size_t s = 0; s < steps.size(); ++s) {
      SCOPED_TRACE(steps[s].name);
      auto nl = cdb_read_netlist_string(text, "latches");
      CMP_FACADE_STANDIN facade;
      sutil_rand_reseed(("gatewright latch run " + std::to_string(n) + " " + std::to_string(s)).c_str());
      ASSERT_TRUE(gw_fuzz_trial(nl.get(), [&] { gw_run_script_rows(nl.get(), &facade, &steps[s], 1); }, {}, same));
    }
    for (unsigned family : {0u, 8u}) {
      SCOPED_TRACE(testing::Message() << "the standard rounds of family " << family);
      sutil_rand_reseed(("gatewright latch rounds " + std::to_string(n)).c_str());
      CDB_SGATE_HIERARCHY hierarchy("top");
      hierarchy.set_netlist(cdb_read_netlist_string(text, "latches").release());
      auto before = clone_netlist(*hierarchy.get_netlist());
      run_rounds(&hierarchy, family);
      ASSERT_EQ(cdb_check_netlist(hierarchy.get_netlist()), "");
      ASSERT_TRUE(expect_same_function(*before, *hierarchy.get_netlist(), fuzz_options()));
      latches_gone += family == 0 && latches(*hierarchy.get_netlist()) < latches(*before);
    }
  }
  // The rounds find latches to remove (never open, duplicates, unread) on a share of the designs.
  EXPECT_GT(latches_gone, 10u);
}
