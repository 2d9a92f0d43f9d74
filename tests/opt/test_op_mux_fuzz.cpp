// Random netlists rich in N:1 muxes, 2:1 MUX trees, constants and registers through the mux steps
// of the script engine; the simulator finds no change of function.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cmp_facade.h"
#include "mux_fuzz_fixture.h"
#include "opt_operator.h"
#include "opt_rtl_script.h"
#include "test_op_mux_net.h"

using namespace muxnet;

namespace {

std::unique_ptr<CDB_SGATE_NETLIST> random_netlist(std::mt19937& rng) {
  NB nb;
  std::vector<S> pool;
  const unsigned pins = 3 + rng() % 6;
  for (unsigned i = 0; i < pins; ++i) pool.push_back(nb.in(numbered("p", i)));
  S clk = nb.in("clk");
  auto pick = [&]() {
    unsigned r = rng() % 100;
    if (r < 10) return (r & 1) ? VCC : GND;
    S s = pool[rng() % pool.size()];
    return (rng() % 5 == 0) ? ~s : s;
  };
  const unsigned gates = 3 + rng() % 10;
  for (unsigned k = 0; k < gates; ++k) {
    const unsigned r = rng() % 10;
    S y;
    if (r < 4) {
      const unsigned sw = 1 + rng() % 4;
      std::vector<S> sels, dats;
      for (unsigned i = 0; i < sw; ++i) sels.push_back(pick());
      for (unsigned i = 0; i < (1u << sw); ++i) dats.push_back(pick());
      y = out_of(nb.muxop(sels, dats));
    } else if (r < 8) {
      // The random picks in a fixed order (the order of a call's arguments is the compiler's),
      // so that every compiler builds the same netlists.
      const S c = pick(), b = pick(), a = pick();
      y = nb.mux21(a, b, c);
    } else if (r < 9) {
      const S a = pick(), b = pick();
      const auto type = static_cast<CDB_COMB_TYPE>(rng() % 3);
      y = nb.comb(type, {a, b});
    } else {
      const S ena = rng() % 2 ? VCC : pick();
      const S d = pick();
      y = nb.dff(d, clk, ena);
    }
    pool.push_back(y);
  }
  return with_random_outputs(nb, pool, pins, rng);
}

const std::vector<RTL_SCRIPT_STEP>& step_pool() {
  static const std::vector<RTL_SCRIPT_STEP> steps = {
      {"sweep_muxes", "", ""},        {"minimize_and_merge_mostly_muxes", "", ""},
      {"convert_silly_muxes", "", ""}, {"convert_silly_muxes", "sweep_nasty_muxes", ""},
      {"push_up_21_data", "", ""},    {"push_comb_thru_21", "", ""},
      {"transform_21_muxes", "", ""}, {"exit_process_muxes", "", ""},
  };
  return steps;
}

}  // namespace

TEST(MuxFuzz, RandomNetlistsKeepTheirFunctionThroughTheMuxSteps) {
  std::mt19937 rng(0xC0FFEE);
  const unsigned families[] = {4, 8, 14};
  const SIM_EQUIV_OPTIONS o = mux_fuzz_options();
  unsigned changed = 0;
  for (unsigned trial = 0; trial < 520; ++trial) {
    auto owned = random_netlist(rng);
    CDB_SGATE_NETLIST* nl = owned.get();
    CMP_FACADE_STANDIN facade(families[trial % 3]);
    ASSERT_TRUE(mux_fuzz_trial(nl, rng, step_pool(), &facade, o, &changed)) << "trial " << trial;
  }
  // the steps find work in most netlists
  EXPECT_GT(changed, 400u);
}
