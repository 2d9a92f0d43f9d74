// What the random-netlist fuzz loops over the mux steps share: the outputs of a random netlist and
// the options of each trial's function check.
#pragma once

#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "gw_equiv.h"
#include "test_op_mux_net.h"

namespace muxnet {

// Drives an output y<k> from the gates of the pool after its `pins` inputs, each one at random and
// the last one always, so that every netlist has an output; hands the netlist over.
inline std::unique_ptr<CDB_SGATE_NETLIST> with_random_outputs(NB& nb, const std::vector<S>& pool, unsigned pins,
                                                              std::mt19937& rng) {
  for (unsigned k = pins; k < pool.size(); ++k)
    if (rng() % 2 == 0 || k + 1 == pool.size()) nb.out(numbered("y", k), pool[k]);
  return std::move(nb.nl);
}

// A trial's function check: 256 vectors, registers over 16 clock cycles.
inline SIM_EQUIV_OPTIONS mux_fuzz_options() {
  SIM_EQUIV_OPTIONS o;
  o.m_min_vectors = 256;
  o.m_cycles = 16;
  return o;
}

}  // namespace muxnet
