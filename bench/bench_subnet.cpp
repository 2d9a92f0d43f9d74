// Sub-netlists at scale: cut a window of gates out of a large netlist and stitch it straight back,
// in each stitch mode, for windows of 10 to 10,000 gates in netlists of 10,000 to 1,000,000 gates.
// One iteration is one cut and one stitch; the time per iteration set against both sizes shows
// what a stitch costs beyond the fanout of its pins (the plain stitch also sweeps the parent).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cmp_facade.h"
#include "opt_other_subnet.h"

namespace {

// Layered random logic over 64 inputs; every gate reads recent gates, and one gate in a hundred
// drives an output, so windows of consecutive gates are connected cones with outside fanout.
std::unique_ptr<CDB_SGATE_NETLIST> build_logic(unsigned gates, std::vector<CDB_SGATE_NODE*>& order) {
  auto nl = std::make_unique<CDB_SGATE_NETLIST>("bench");
  std::mt19937 rng(12345);
  std::vector<CDB_SGATE_OTERM*> live;
  for (int i = 0; i < 64; ++i) {
    std::string name = "i";
    name += std::to_string(i);
    auto* io = new CDB_SGATE_IO(name.c_str(), CDB_IO_INPUT);
    nl->add_node(io);
    live.push_back(io->get_single_oterm());
  }
  auto pick = [&]() { return live[live.size() - 1 - rng() % std::min<size_t>(live.size(), 256)]; };
  for (unsigned g = 0; g < gates; ++g) {
    CDB_SGATE_NODE* n = (g % 3 == 0) ? static_cast<CDB_SGATE_NODE*>(new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(4, rng())))
                                     : new CDB_SGATE_COMB(nullptr, static_cast<CDB_COMB_TYPE>(rng() % 3));
    nl->add_node(n);
    const unsigned k = n->get_sgate_type() == CDB_SGATE_LUT_ENUM ? 4 : 2;
    for (unsigned i = 0; i < k; ++i) n->insert_unordered_fanin(pick(), rng() & 1);
    live.push_back(n->get_single_oterm());
    order.push_back(n);
    if (g % 100 == 99) {
      std::string name = "o";
      name += std::to_string(g);
      auto* io = new CDB_SGATE_IO(name.c_str(), CDB_IO_OUTPUT);
      nl->add_node(io);
      n->get_single_oterm()->insert_fanout(io->create_input_term());
    }
  }
  return nl;
}

enum BENCH_MODE { PLAIN, KEEP, KEEP_NAMES, CHOICE };

void BM_CutAndStitch(benchmark::State& state) {
  const unsigned netlist_gates = static_cast<unsigned>(state.range(0));
  const unsigned subnet_gates = static_cast<unsigned>(state.range(1));
  const BENCH_MODE mode = static_cast<BENCH_MODE>(state.range(2));
  std::vector<CDB_SGATE_NODE*> order;
  std::unique_ptr<CDB_SGATE_NETLIST> nl = build_logic(netlist_gates, order);
  nl->prepare_for_use();
  nl->sweep();
  // The sweep keeps everything that reaches an output; the window walks the kept gates.
  std::vector<CDB_SGATE_NODE*> gates;
  for (CDB_SGATE_NODE* n : order)
    if (nl->contains(n)) gates.push_back(n);
  CMP_FACADE_STANDIN facade;
  size_t offset = 0;
  for (auto _ : state) {
    if (offset + subnet_gates > gates.size()) offset = 0;
    std::vector<CDB_SGATE_NODE*> window(gates.begin() + static_cast<long>(offset),
                                        gates.begin() + static_cast<long>(offset + subnet_gates));
    OPT_OTHER_SUBNET sub(nl.get(), &facade);
    sub.create_subnetlist(&window);
    switch (mode) {
      case PLAIN: sub.stitch_back(false, false); break;
      case KEEP: sub.stitch_back(true, false); break;
      case KEEP_NAMES: sub.stitch_back(true, true); break;
      case CHOICE: sub.stitch_back_with_choice(); break;
    }
    state.PauseTiming();
    // The clones now stand for the members: the next windows walk them. Kept members are dead
    // logic and go, so the netlist keeps its size.
    for (size_t i = 0; i < subnet_gates && mode != CHOICE; ++i) gates[offset + i] = sub.m_clone_map.at(window[i]);
    if (mode == KEEP || mode == KEEP_NAMES) sub.delete_original_gates();
    sub.clear();
    offset += subnet_gates;
    state.ResumeTiming();
  }
  state.counters["netlist_gates"] = netlist_gates;
  state.counters["subnet_gates"] = subnet_gates;
}

void subnet_args(benchmark::internal::Benchmark* b) {
  for (int64_t n : {10000, 100000, 1000000})
    for (int64_t s : {10, 100, 1000, 10000})
      if (s <= n / 4)
        for (int64_t m : {PLAIN, KEEP, KEEP_NAMES, CHOICE}) b->Args({n, s, m});
  b->ArgNames({"netlist", "subnet", "mode"});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_CutAndStitch)->Apply(subnet_args);

}  // namespace

BENCHMARK_MAIN();
