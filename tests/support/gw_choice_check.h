// The simulator's check of choice operators for tests: a choice claims its two sides equal, and a
// pass that offers, moves or stitches choices must keep the claim true.
//
//   EXPECT_EQ(gw_choice_mismatches(*nl, 16, seed), 0u);
#pragma once

#include <cstdint>

#include "cdb_sgate_sys.h"
#include "sim_netlist.h"

// Random stimulus over `cycles` clock cycles with the choice check on: the number of (pattern,
// bit) pairs on which a choice operator's two sides differed. The inputs (clocks aside) get a new
// xorshift word from `seed` each cycle; the registers start from their reset values.
inline uint64_t gw_choice_mismatches(const CDB_SGATE_NETLIST& nl, unsigned cycles, uint64_t seed) {
  SIM_NETLIST sim(nl, 4);
  sim.set_check_choices(true);
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  sim.reset();
  for (unsigned c = 0; c < cycles; ++c) {
    sim.set_clocks(false);
    sim.settle();
    for (unsigned i = 0; i < sim.num_inputs(); ++i)
      if (!sim.input_is_clock(i))
        for (unsigned w = 0; w < sim.words(); ++w) sim.input_words(i)[w] = next();
    sim.settle();
    sim.set_clocks(true);
    sim.settle();
  }
  return sim.choice_mismatches();
}
