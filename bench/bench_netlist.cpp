// Netlist database at scale: build, walk, sweep and free a netlist of a million gates.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"

namespace {

// A layered random netlist of comb gates, LUTs and MUXes over 64 inputs; half of the gates feed
// outputs, the rest form dead cones that a sweep removes.
std::unique_ptr<CDB_SGATE_NETLIST> build_random(unsigned gates, uint32_t seed) {
  auto nl = std::make_unique<CDB_SGATE_NETLIST>("bench");
  std::mt19937 rng(seed);
  // Position matters: the inputs take indices 0 to 63 and gate g lands at 64 + g, which the choice
  // of output drivers below depends on.
  std::vector<CDB_SGATE_OTERM*> live;
  for (int i = 0; i < 64; ++i) {
    std::string name = "i";
    name += std::to_string(i);
    auto* io = new CDB_SGATE_IO(name.c_str(), CDB_IO_INPUT);
    nl->add_node(io);
    live.push_back(io->get_single_oterm());
  }
  // Draws from the newest 4096 signals at most. A gate is appended only after its fanins are
  // connected, so edges always run from older to newer and the netlist is acyclic.
  auto pick = [&]() { return live[live.size() - 1 - rng() % std::min<size_t>(live.size(), 4096)]; };
  for (unsigned g = 0; g < gates; ++g) {
    CDB_SGATE_NODE* n;
    // On average a quarter of the gates are LUTs, a quarter MUXes and half comb gates.
    switch (rng() % 4) {
      case 0: n = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(4, rng())); break;
      case 1: n = new CDB_SGATE_MUX(); break;
      default: n = new CDB_SGATE_COMB(nullptr, static_cast<CDB_COMB_TYPE>(rng() % 3)); break;
    }
    nl->add_node(n);
    // The input terms of a MUX exist once it is constructed, so they are walked and connected; the
    // other kinds get their fanins added one by one.
    if (n->get_sgate_type() == CDB_SGATE_MUX_ENUM) {
      for (CDB_SGATE_ITERM* t : n->iterms()) pick()->insert_fanout(t);
    } else {
      unsigned k = n->get_sgate_type() == CDB_SGATE_LUT_ENUM ? 4 : 2;
      for (unsigned i = 0; i < k; ++i) n->insert_unordered_fanin(pick(), rng() & 1);
    }
    live.push_back(n->get_single_oterm());
  }
  // One output per 1000 gates, so 1000 outputs for a million. Drivers are taken from the first
  // half of the gates, and since fanins are older than their gate, no gate of the second half can
  // reach an output. Below 1000 gates the body does not run, so gates / 2 is never zero in the
  // modulo.
  for (unsigned i = 0; i < gates / 1000; ++i) {
    std::string name = "o";
    name += std::to_string(i);
    auto* io = new CDB_SGATE_IO(name.c_str(), CDB_IO_OUTPUT);
    nl->add_node(io);
    live[64 + rng() % (gates / 2)]->insert_fanout(io->get_single_iterm());
  }
  return nl;
}

void BM_BuildWalkSweepFree(benchmark::State& state) {
  unsigned gates = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    auto nl = build_random(gates, 1);
    uint64_t fanin = 0;
    // The sum makes the walk read every node, and DoNotOptimize keeps the compiler from dropping
    // it.
    for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it) fanin += (*it)->get_input_count();
    benchmark::DoNotOptimize(fanin);
    nl->prepare_for_use();
    int removed = nl->sweep();
    state.counters["removed"] = removed;
    state.counters["left"] = nl->get_node_count();
    // Freed explicitly inside the timed loop, after the counters have read the netlist, because
    // freeing is part of what is measured.
    nl.reset();
  }
  state.SetItemsProcessed(state.iterations() * gates);
}
BENCHMARK(BM_BuildWalkSweepFree)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Writing and reading the netlist file of a million-gate netlist.
void BM_WriteReadFile(benchmark::State& state) {
  unsigned gates = static_cast<unsigned>(state.range(0));
  // Built once before the loop, so only the text round trip is timed, including the release of the
  // netlist read back.
  auto nl = build_random(gates, 2);
  for (auto _ : state) {
    std::string text = cdb_write_netlist_string(nl.get());
    auto back = cdb_read_netlist_string(text, "bench.gwn");
    state.counters["bytes"] = static_cast<double>(text.size());
    // Counted on the netlist that was read back, so it reflects the result of the round trip.
    state.counters["nodes"] = back->get_node_count();
  }
  state.SetItemsProcessed(state.iterations() * gates);
}
BENCHMARK(BM_WriteReadFile)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
