// LUT mapping at scale: time, memory and quality of the cut-based mapper on random logic of 10,000
// to 100,000 gates and on array multipliers, and a driver for the comparison with a reference mapper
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

MAP_RESULT map_for_area(CDB_SGATE_NETLIST* nl, unsigned k, unsigned* subject_nodes = nullptr) {
  MAP_RESULT r;
  const unsigned saved = MAP_LUT_ANNOTATOR::s_map_max_cutsize;
  MAP_LUT_ANNOTATOR::s_map_max_cutsize = k;
  auto t0 = std::chrono::steady_clock::now();
  uint32_t flag = nl->get_dyn_flag_manager().create_flag("implement");
  MAP_DPMAP annotator(0, 0, nullptr, false);
  annotator.annotate_network(nl, flag, false, true, nullptr);
  if (subject_nodes) *subject_nodes = annotator.get_stats().m_subject_nodes;
  MAP_LUT_MAPPER mapper(0, 0, nullptr, false);
  mapper.map_netlist_new(nl, flag, MAP_LUT_MAP_ALL);
  nl->get_dyn_flag_manager().destroy_flag(flag);
  r.m_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  r.m_count = map_count_luts(nl);
  MAP_LUT_ANNOTATOR::s_map_max_cutsize = saved;
  return r;
}

MAP_RANDOM_NETLIST_SHAPE random_spec(unsigned gates, uint64_t seed, bool aig) {
  MAP_RANDOM_NETLIST_SHAPE shape;
  shape.m_inputs = 64 + gates / 500;
  shape.m_gates = gates;
  shape.m_outputs = 16;
  shape.m_window = 256;
  shape.m_aig_only = aig;
  shape.m_seed = seed;
  return shape;
}

// Mapping of random mixed logic (comb gates of up to five inputs, LUTs of up to six, MUXes,
// buffers) from 10,000 to 100,000 gates: time, resident memory added while mapping, the size of
// the two-input subject graph, LUTs and depth. Random two-input AND logic is not used for scaling:
// it collapses to constants under structural hashing.
void BM_MapRandomMixed(benchmark::State& state) {
  const unsigned gates = static_cast<unsigned>(state.range(0));
  const unsigned k = static_cast<unsigned>(state.range(1));
  MAP_RESULT last;
  double rss_growth = 0;
  unsigned subject = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto nl = map_random_logic_netlist(random_spec(gates, 9, false));
    const double rss0 = rss_mib();
    state.ResumeTiming();
    last = map_for_area(nl.get(), k, &subject);
    state.PauseTiming();
    rss_growth = std::max(rss_growth, rss_mib() - rss0);
    nl.reset();
    state.ResumeTiming();
  }
  state.counters["gates"] = gates;
  state.counters["subject_nodes"] = subject;
  state.counters["luts"] = last.m_count.m_luts;
  state.counters["depth"] = last.m_count.m_depth;
  state.counters["rss_growth_MiB"] = rss_growth;
  state.counters["us_per_gate"] = last.m_ms * 1000.0 / gates;
}
BENCHMARK(BM_MapRandomMixed)
    ->Args({10000, 6})
    ->Args({30000, 6})
    ->Args({100000, 6})
    ->Args({10000, 4})
    ->Unit(benchmark::kMillisecond);

// The EPFL-like two-input case at scale: a multiplier-shaped array of adders built as AND/XOR.
void BM_MapArrayMultiplier(benchmark::State& state) {
  const unsigned bits = static_cast<unsigned>(state.range(0));
  MAP_RESULT last;
  unsigned subject = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto nl = std::make_unique<CDB_SGATE_NETLIST>("mult");
    std::vector<CDB_SGATE_OTERM*> a, b;
    for (unsigned i = 0; i < 2 * bits; ++i) {
      auto* pin = new CDB_SGATE_IO(nullptr, CDB_IO_INPUT);
      std::string name = i < bits ? "a" : "b";
      name += std::to_string(i % bits);
      pin->set_instance_name(name);
      nl->add_node(pin);
      (i < bits ? a : b).push_back(pin->get_single_oterm());
    }
    auto gate = [&](CDB_COMB_TYPE t, CDB_SGATE_OTERM* x, CDB_SGATE_OTERM* y) {
      auto* g = new CDB_SGATE_COMB(nullptr, t);
      g->insert_unordered_fanin(x);
      g->insert_unordered_fanin(y);
      nl->add_node(g);
      return g->get_single_oterm();
    };
    std::vector<CDB_SGATE_OTERM*> acc;
    for (unsigned j = 0; j < bits; ++j) acc.push_back(gate(CDB_COMB_AND, a[j], b[0]));
    std::vector<CDB_SGATE_OTERM*> outs{acc[0]};
    for (unsigned i = 1; i < bits; ++i) {
      std::vector<CDB_SGATE_OTERM*> next;
      CDB_SGATE_OTERM* carry = nullptr;
      for (unsigned j = 0; j < bits; ++j) {
        CDB_SGATE_OTERM* p = gate(CDB_COMB_AND, a[j], b[i]);
        CDB_SGATE_OTERM* s = j + 1 < bits ? acc[j + 1] : nullptr;
        CDB_SGATE_OTERM* sum = p;
        CDB_SGATE_OTERM* c = nullptr;
        if (s) {
          sum = gate(CDB_COMB_XOR, p, s);
          c = gate(CDB_COMB_AND, p, s);
        }
        if (carry) {
          CDB_SGATE_OTERM* t = gate(CDB_COMB_XOR, sum, carry);
          CDB_SGATE_OTERM* c2 = gate(CDB_COMB_AND, sum, carry);
          c = c ? gate(CDB_COMB_OR, c, c2) : c2;
          sum = t;
        }
        next.push_back(sum);
        carry = c;
      }
      outs.push_back(next[0]);
      acc = next;
      if (carry) acc.push_back(carry);
    }
    for (size_t j = 1; j < acc.size(); ++j) outs.push_back(acc[j]);
    for (size_t j = 0; j < outs.size(); ++j) {
      auto* pin = new CDB_SGATE_IO(nullptr, CDB_IO_OUTPUT);
      std::string name = "p";
      name += std::to_string(j);
      pin->set_instance_name(name);
      outs[j]->insert_fanout(pin->get_input_term(0));
      nl->add_node(pin);
    }
    state.ResumeTiming();
    last = map_for_area(nl.get(), 6, &subject);
  }
  state.counters["subject_nodes"] = subject;
  state.counters["luts"] = last.m_count.m_luts;
  state.counters["depth"] = last.m_count.m_depth;
}
BENCHMARK(BM_MapArrayMultiplier)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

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
