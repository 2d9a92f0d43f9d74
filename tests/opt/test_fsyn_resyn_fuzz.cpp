// Timing-driven LUT resynthesis on random LUT netlists: for both LUT sizes and every timing model
// the rewritten netlist computes what the original did (registers compared over several cycles).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_equiv.h"
#include "gw_test_env.h"
#include "opt_fsyn_resyn.h"
#include "opt_msgs.h"
#include "sutil_tobrin.h"

namespace {

// Only the engine's raw output is used, so every standard library makes the same netlists.
struct RNG {
  std::mt19937_64 engine;
  explicit RNG(uint64_t seed) : engine(seed) {}
  uint64_t next() { return engine(); }
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
};

// Inputs 1..n (and a clock), up to two registers (ids 200+), LUTs from id 20 that read inputs,
// registers and earlier LUTs (half of the time the LUT just before, so that deep chains arise),
// some connections and LUT outputs inverted, and outputs on the last LUTs and a few others.
std::string random_netlist(RNG& rng, unsigned k) {
  const unsigned inputs = 3 + rng.below(6);
  const unsigned regs = rng.below(3);
  const unsigned luts = 4 + rng.below(22);
  std::string s = "gwn 1\nnetlist \"fuzz\"\n";
  for (unsigned i = 1; i <= inputs; ++i) s += "input " + std::to_string(i) + " \"i" + std::to_string(i) + "\"\n";
  if (regs) s += "input 100 \"clk\"\n";
  std::vector<std::string> signals;
  for (unsigned i = 1; i <= inputs; ++i) signals.push_back(std::to_string(i) + ".0");
  for (unsigned r = 0; r < regs; ++r) signals.push_back(std::to_string(200 + r) + ".0");
  std::vector<std::string> lut_outs;
  for (unsigned l = 0; l < luts; ++l) {
    const unsigned fanin = 1 + rng.below(k);
    std::string line = "lut " + std::to_string(20 + l);
    std::vector<std::string> ins;
    for (unsigned f = 0; f < fanin; ++f) {
      if (f == 0 && !lut_outs.empty() && rng.below(2)) {
        ins.push_back(lut_outs.back());
      } else {
        std::vector<std::string> pool = signals;
        pool.insert(pool.end(), lut_outs.begin(), lut_outs.end());
        ins.push_back(pool[rng.below(static_cast<unsigned>(pool.size()))]);
      }
    }
    uint64_t mask = rng.next();
    if (fanin < 6) mask &= (uint64_t{1} << (1u << fanin)) - 1;
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(mask));
    line += std::string(" mask=") + hex + " :";
    // A quarter of the connections are inverted, and one LUT output in six.
    for (const std::string& in : ins) line += (rng.below(4) == 0 ? " ~" : " ") + in;
    s += line + "\n";
    if (rng.below(6) == 0) s += "  out 0 ~\n";
    lut_outs.push_back(std::to_string(20 + l) + ".0");
  }
  for (unsigned r = 0; r < regs; ++r)
    s += "dff " + std::to_string(200 + r) + " \"r" + std::to_string(r) + "\" : d=" +
         lut_outs[rng.below(static_cast<unsigned>(lut_outs.size()))] + " clk=100.0\n";
  unsigned outs = 0;
  auto output = [&](const std::string& sig) {
    s += "output " + std::to_string(300 + outs) + " \"o" + std::to_string(outs) + "\" : " + sig + "\n";
    ++outs;
  };
  output(lut_outs.back());
  if (lut_outs.size() > 1) output(lut_outs[lut_outs.size() - 2]);
  for (unsigned e = rng.below(3); e > 0; --e) output(lut_outs[rng.below(static_cast<unsigned>(lut_outs.size()))]);
  for (unsigned r = 0; r < regs; ++r) output(std::to_string(200 + r) + ".0");
  return s + "end\n";
}

// What the pass may change: the LUTs, their masks and connections.
std::string shape_of(const CDB_SGATE_NETLIST& nl) {
  std::string s;
  for (CDB_SGATE_NODE* n : nl.get_nodes()) {
    s += std::to_string(n->get_id()) + ":";
    if (n->get_sgate_type() == CDB_SGATE_LUT_ENUM)
      s += std::to_string(static_cast<CDB_SGATE_LUT*>(n)->get_lut_mask().get_value());
    for (CDB_SGATE_ITERM* t : n->iterms())
      s += "," + (t && t->get_source() ? std::to_string(t->get_source()->get_my_node()->get_id()) : std::string("-"));
    s += ";";
  }
  return s;
}

TEST(FsynFuzz, RandomLutNetlistsKeepTheirFunction) {
  struct MODEL {
    const char* name;
    std::vector<std::pair<const char*, const char*>> settings;
  };
  const MODEL models[] = {
      {"unit_delays", {{"opt_fsyn_use_sta", "off"}}},
      {"static_timing", {{"timing_driven_synthesis", "on"}, {"opt_fsyn_tobrin_force_off", "on"}}},
      {"estimator", {{"timing_driven_synthesis", "on"}}},
  };
  SIM_EQUIV_OPTIONS options;
  options.m_compare_registers = true;
  options.m_min_vectors = 2000;
  RNG rng(0xF5E0C0DEull);
  for (unsigned k : {4u, 6u}) {
    for (const MODEL& model : models) {
      unsigned changed = 0, built = 0;
      for (unsigned round = 0; round < 90; ++round) {
        cfg_reset();
        sutil_cleanup_tobrin_estimator();
        CDB_LUTMASK::max_num_inputs = k;
        for (auto& [key, value] : model.settings) cfg_set_value(key, value);
        // Every other netlist with the aggressive bounds, which try every LUT.
        if (round % 2) cfg_set_value("opt_fsyn_aggressive_resyn", "on");
        const std::string text = random_netlist(rng, k);
        SCOPED_TRACE(std::string(model.name) + " k=" + std::to_string(k) + " round " + std::to_string(round) + "\n" + text);
        CDB_SGATE_HIERARCHY hierarchy("top");
        hierarchy.set_netlist(cdb_read_netlist_string(text, "fuzz").release());
        CMP_FACADE_STANDIN facade(15);
        CDB_SGATE_NETLIST* nl = hierarchy.get_netlist();
        std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
        const std::string shape = shape_of(*nl);
        opt_fsyn_resyn(nl, &hierarchy, &facade);
        ASSERT_TRUE(expect_same_function(*before, *nl, options));
        changed += shape_of(*nl) != shape;
        for (CDB_SGATE_NODE* n : nl->get_nodes())
          if (n->get_sgate_type() == CDB_SGATE_LUT_ENUM && n->get_string_hpath().find("RESYN") != std::string::npos) ++built;
      }
      // The netlists exercise the rewriting and the building of new LUTs, not only the visits.
      EXPECT_GT(changed, 0u) << model.name << " k=" << k;
      EXPECT_GT(built, 0u) << model.name << " k=" << k;
    }
  }
  cfg_reset();
  sutil_cleanup_tobrin_estimator();
}

}  // namespace
