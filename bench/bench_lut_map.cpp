// LUT mapping at scale: time, memory and quality of the cut-based mapper on random logic of 10,000
// to 100,000 gates, and a driver for the comparison with a reference mapper
// (scripts/bench_lut_vs_reference.sh):
//
//   bench_lut_map --map FILE [K [OUT]]   map FILE (.blif, .gwn or Yosys .json) with K-input LUTs
//                                        (default 6) for area; prints "luts N depth D ms T"; writes
//                                        the mapped netlist as BLIF to OUT when given
//   bench_lut_map --to-blif FILE OUT     writes FILE bit-blasted as BLIF (what both mappers read)
//   bench_lut_map --random-blif DIR      writes the random comparison netlists into DIR
//
// Without these options it runs the Google benchmarks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "cdb_blif.h"
#include "cdb_netlist_io.h"
#include "cdb_yosys_json.h"
#include "map_lut.h"

namespace {

// Resident set size in MiB (Linux).
double rss_mib() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

std::unique_ptr<CDB_SGATE_NETLIST> read_any(const std::string& path) {
  auto ends = [&](const char* s) {
    size_t n = std::strlen(s);
    return path.size() >= n && path.compare(path.size() - n, n, s) == 0;
  };
  if (ends(".blif")) return cdb_read_blif_file(path);
  if (ends(".json")) return cdb_read_yosys_json_file(path);
  return cdb_read_netlist_file(path);
}

struct MAP_RESULT {
  MAP_LUT_COUNT m_count;
  double m_ms = 0;
};

MAP_RESULT map_for_area(CDB_SGATE_NETLIST* nl, unsigned k) {
  MAP_RESULT r;
  const unsigned saved = MAP_LUT_ANNOTATOR::s_map_max_cutsize;
  MAP_LUT_ANNOTATOR::s_map_max_cutsize = k;
  auto t0 = std::chrono::steady_clock::now();
  uint32_t flag = nl->get_dyn_flag_manager().create_flag("implement");
  MAP_DPMAP annotator(0, 0, nullptr, false);
  annotator.annotate_network(nl, flag, false, true, nullptr);
  MAP_LUT_MAPPER mapper(0, 0, nullptr, false);
  mapper.map_netlist_new(nl, flag, MAP_LUT_MAP_ALL);
  nl->get_dyn_flag_manager().destroy_flag(flag);
  r.m_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  r.m_count = map_count_luts(nl);
  MAP_LUT_ANNOTATOR::s_map_max_cutsize = saved;
  return r;
}

MAP_RANDOM_NETLIST_SPEC random_spec(unsigned gates, uint64_t seed, bool aig) {
  MAP_RANDOM_NETLIST_SPEC spec;
  spec.m_inputs = 64 + gates / 500;
  spec.m_gates = gates;
  spec.m_outputs = 16;
  spec.m_window = 256;
  spec.m_aig_only = aig;
  spec.m_seed = seed;
  return spec;
}

// Mapping of random two-input logic, 10,000 to 100,000 gates.
void BM_MapRandomAig(benchmark::State& state) {
  const unsigned gates = static_cast<unsigned>(state.range(0));
  MAP_RESULT last;
  double rss_growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto nl = map_random_logic_netlist(random_spec(gates, 7, true));
    const double rss0 = rss_mib();
    state.ResumeTiming();
    last = map_for_area(nl.get(), 6);
    state.PauseTiming();
    rss_growth = std::max(rss_growth, rss_mib() - rss0);
    nl.reset();
    state.ResumeTiming();
  }
  state.counters["gates"] = gates;
  state.counters["luts"] = last.m_count.m_luts;
  state.counters["depth"] = last.m_count.m_depth;
  state.counters["rss_growth_MiB"] = rss_growth;
  state.counters["ns_per_gate"] = benchmark::Counter(static_cast<double>(gates),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_MapRandomAig)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Mapping of random mixed logic (wide gates, LUTs, MUXes) for 4- and 6-input LUTs.
void BM_MapRandomMixed(benchmark::State& state) {
  const unsigned gates = static_cast<unsigned>(state.range(0));
  const unsigned k = static_cast<unsigned>(state.range(1));
  MAP_RESULT last;
  for (auto _ : state) {
    state.PauseTiming();
    auto nl = map_random_logic_netlist(random_spec(gates, 9, false));
    state.ResumeTiming();
    last = map_for_area(nl.get(), k);
  }
  state.counters["luts"] = last.m_count.m_luts;
  state.counters["depth"] = last.m_count.m_depth;
}
BENCHMARK(BM_MapRandomMixed)->Args({10000, 4})->Args({10000, 6})->Args({100000, 6})->Unit(benchmark::kMillisecond);

int run_map(const std::string& path, unsigned k, const char* out) {
  auto nl = read_any(path);
  MAP_RESULT r = map_for_area(nl.get(), k);
  if (out) cdb_write_blif_file(nl.get(), out);
  std::printf("luts %u depth %u ms %.1f\n", r.m_count.m_luts, r.m_count.m_depth, r.m_ms);
  return 0;
}

int run_to_blif(const std::string& in, const std::string& out) {
  auto nl = read_any(in);
  cdb_write_blif_file(nl.get(), out);
  return 0;
}

int run_random_blif(const std::string& dir) {
  struct CASE {
    const char* name;
    unsigned gates;
    uint64_t seed;
    bool aig;
  };
  const CASE cases[] = {{"rand_aig_2k", 2000, 1, true},    {"rand_aig_20k", 20000, 2, true},
                        {"rand_mixed_2k", 2000, 3, false}, {"rand_mixed_10k", 10000, 4, false},
                        {"rand_mixed_30k", 30000, 5, false}};
  for (const CASE& c : cases) {
    auto nl = map_random_logic_netlist(random_spec(c.gates, c.seed, c.aig));
    cdb_write_blif_file(nl.get(), dir + "/" + c.name + ".blif");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc >= 3 && std::strcmp(argv[1], "--map") == 0)
      return run_map(argv[2], argc >= 4 ? static_cast<unsigned>(std::atoi(argv[3])) : 6, argc >= 5 ? argv[4] : nullptr);
    if (argc >= 4 && std::strcmp(argv[1], "--to-blif") == 0) return run_to_blif(argv[2], argv[3]);
    if (argc >= 3 && std::strcmp(argv[1], "--random-blif") == 0) return run_random_blif(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_lut_map: %s\n", e.what());
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
