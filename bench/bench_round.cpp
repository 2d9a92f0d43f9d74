// The standard round (passes 0, 1 and 2, as `gwhost --standard` runs them) through the library:
// on the EPFL memory controller when the shared benchmark files are there, and on random mixed
// logic with registers from 10,000 to 1,000,000 gates, fixed seeds, to read how the time grows.
// The growth exponent between two sizes is log(t2 / t1) / log(n2 / n1) of the reported times.
//
// BM_ReferenceStrashDc2MemCtrl times the independent optimiser's `strash; dc2` on the same file
// (the whole process, reading included) when that program is installed, for comparison.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "cdb_blif.h"
#include "cdb_sgate_sys.h"
#include "cmp_facade.h"
#include "map_lut.h"
#include "msg_service.h"
#include "opt_msgs.h"
#include "opt_operator.h"
#include "opt_root.h"
#include "rtl_host_calls.h"

#ifndef GW_BENCHMARK_DIR
#define GW_BENCHMARK_DIR ""
#endif

namespace {

const std::string k_mem_ctrl = std::string(GW_BENCHMARK_DIR) + "/epfl/mem_ctrl.blif";

bool have_mem_ctrl() { return std::string(GW_BENCHMARK_DIR).size() && std::filesystem::exists(k_mem_ctrl); }

// One standard round on the netlist, which the hierarchy takes over; returns the nodes left.
unsigned run_standard_round(std::unique_ptr<CDB_SGATE_NETLIST> nl) {
  opt_reread_load_options();
  CMP_FACADE_STANDIN facade(0, "top");
  CDB_SGATE_HIERARCHY hierarchy("top");
  hierarchy.set_netlist(nl.release());
  BASEX_ELABORATE_INFO elab_info(facade.get_design_name());
  RTL_ROOT root;
  for (int pass : {0, 1, 2}) root.process_sgate_netlist(&facade, &hierarchy, &elab_info, static_cast<RTL_PASS_ENUM>(pass));
  const unsigned left = hierarchy.get_netlist()->get_node_count();
  msg_reset();
  return left;
}

void BM_StandardRoundMemCtrl(benchmark::State& state) {
  if (!have_mem_ctrl()) {
    state.SkipWithError("the EPFL benchmark files are not there");
    return;
  }
  CDB_LUTMASK::max_num_inputs = 6;
  unsigned nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto nl = cdb_read_blif_file(k_mem_ctrl);
    nodes = nl->get_node_count();
    state.ResumeTiming();
    benchmark::DoNotOptimize(run_standard_round(std::move(nl)));
  }
  state.counters["nodes"] = nodes;
}
BENCHMARK(BM_StandardRoundMemCtrl)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reading the file and the round, the same work the reference run below does.
void BM_ReadAndStandardRoundMemCtrl(benchmark::State& state) {
  if (!have_mem_ctrl()) {
    state.SkipWithError("the EPFL benchmark files are not there");
    return;
  }
  CDB_LUTMASK::max_num_inputs = 6;
  for (auto _ : state) benchmark::DoNotOptimize(run_standard_round(cdb_read_blif_file(k_mem_ctrl)));
}
BENCHMARK(BM_ReadAndStandardRoundMemCtrl)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReferenceStrashDc2MemCtrl(benchmark::State& state) {
  const char* tool = "/usr/bin/berkeley-abc";
  if (!have_mem_ctrl() || access(tool, X_OK) != 0) {
    state.SkipWithError("the benchmark file or the reference optimiser is not there");
    return;
  }
  const std::string script = "read_blif " + k_mem_ctrl + "; strash; dc2";
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      std::freopen("/dev/null", "w", stdout);
      execl(tool, tool, "-q", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the reference optimiser failed");
      return;
    }
  }
}
BENCHMARK(BM_ReferenceStrashDc2MemCtrl)->Unit(benchmark::kMillisecond)->Iterations(3);

// Random mixed logic (comb gates, LUTs, MUXes, buffers) with one register per 50 gates; the round
// starts from the netlist as built.
void BM_StandardRoundRandom(benchmark::State& state) {
  const unsigned gates = static_cast<unsigned>(state.range(0));
  CDB_LUTMASK::max_num_inputs = 6;
  MAP_RANDOM_NETLIST_SHAPE shape;
  shape.m_inputs = 64 + gates / 500;
  shape.m_gates = gates;
  shape.m_outputs = 16 + gates / 100;
  shape.m_registers = gates / 50;
  shape.m_window = 256;
  shape.m_seed = 12;
  unsigned nodes = 0, left = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto nl = map_random_logic_netlist(shape);
    nodes = nl->get_node_count();
    state.ResumeTiming();
    left = run_standard_round(std::move(nl));
  }
  state.counters["gates"] = gates;
  state.counters["nodes"] = nodes;
  state.counters["nodes_left"] = left;
}
BENCHMARK(BM_StandardRoundRandom)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StandardRoundRandom)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The functional math check on a balanced tree of 1,023 adders of `width` bits over input pins, a
// 1,024th adding a constant at the top; every sum bit of every adder also drives an output pin, so
// every bit is looked at. Reported per adder.
std::unique_ptr<CDB_SGATE_NETLIST> adder_tree(unsigned width) {
  auto nl = std::make_unique<CDB_SGATE_NETLIST>("tree");
  unsigned pins = 0;
  auto output = [&](CDB_SGATE_OTERM* src) {
    std::string name = "o";
    name += std::to_string(pins++);
    auto* pin = new CDB_SGATE_IO(name.c_str(), CDB_IO_OUTPUT);
    nl->add_node(pin);
    src->insert_fanout(pin->get_single_iterm());
  };
  auto add = [&](const std::vector<CDB_SGATE_OTERM*>& a, const std::vector<CDB_SGATE_OTERM*>* b, uint64_t k) {
    auto* op = new CDB_SGATE_OPERATOR("add", CDB_OPER_ADDITION);
    nl->add_node(op);
    op->get_port(CDB_OPER_PORT_TYPE_CIN)->create_iterm(0)->set_gnd();
    std::vector<CDB_SGATE_OTERM*> sum;
    for (unsigned i = 0; i < width; ++i) {
      a[i]->insert_fanout(op->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i));
      CDB_SGATE_ITERM* t = op->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i);
      if (b) (*b)[i]->insert_fanout(t);
      else t->set_constant((k >> i) & 1);
      sum.push_back(op->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i));
      output(sum.back());
    }
    return sum;
  };
  std::vector<std::vector<CDB_SGATE_OTERM*>> level;
  for (unsigned w = 0; w < 1024; ++w) {
    std::vector<CDB_SGATE_OTERM*> bus;
    for (unsigned i = 0; i < width; ++i) {
      std::string name = "i";
      name += std::to_string(w * width + i);
      auto* pin = new CDB_SGATE_IO(name.c_str(), CDB_IO_INPUT);
      nl->add_node(pin);
      bus.push_back(pin->get_single_oterm());
    }
    level.push_back(bus);
  }
  while (level.size() > 1) {
    std::vector<std::vector<CDB_SGATE_OTERM*>> next;
    for (size_t i = 0; i + 1 < level.size(); i += 2) next.push_back(add(level[i], &level[i + 1], 0));
    level.swap(next);
  }
  add(level[0], nullptr, 0x5A5A5A5A5A5A5A5Aull);
  return nl;
}

void BM_FunctionalMathCheckAdderTree(benchmark::State& state) {
  const unsigned width = static_cast<unsigned>(state.range(0));
  double ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto nl = adder_tree(width);
    RTL_OPERATOR op;
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(opt_functional_math_check(&op, nl.get()));
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    nl.reset();
    state.ResumeTiming();
  }
  state.counters["ms_per_adder"] = ms / (1024.0 * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FunctionalMathCheckAdderTree)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
