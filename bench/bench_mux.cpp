// The mux sweep and the exit mux flow at scale: netlists of 1,000 to 100,000 mux operators (4:1
// to 64:1, with repeated and constant data, some chained, some behind registers) and 2:1 MUXes.
// Each rule looks at one gate and its inputs and every pass walks the netlist once, so the work
// per mux stays flat as the netlist grows. The netlists grow like real designs: more pins and
// gates, not more readers per signal.
//
// The time per mux (counter time_per_mux) still rises with the size, because a netlist of 10,000
// muxes or more no longer fits in the caches and every walk waits on memory; the host's own linear
// pass (BM_PrepareForUse, one topological ordering) rises the same way. The counter
// per_host_order divides a pass's time by the time of that ordering on the same netlist: it stays
// flat (or falls) where the growth is the machine's and would rise with work that grows faster
// than the netlist. Instruction counts (valgrind --tool=callgrind) give the work itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "opt_operator.h"
#include "rtl_family_info.h"

namespace {

std::unique_ptr<CDB_SGATE_NETLIST> build(unsigned muxes, uint32_t seed) {
  auto nl = std::make_unique<CDB_SGATE_NETLIST>("bench");
  std::mt19937 rng(seed);
  std::vector<CDB_SGATE_OTERM*> pool;
  // as many pins as a design of that size has, so that the fanout of a signal stays bounded
  const unsigned pins = std::max(512u, muxes / 2);
  for (unsigned i = 0; i < pins; ++i) {
    std::string name = "i";
    name += std::to_string(i);
    auto* pin = new CDB_SGATE_IO(name.c_str(), CDB_IO_INPUT);
    nl->add_node(pin);
    pool.push_back(pin->get_single_oterm());
  }
  auto* clk = new CDB_SGATE_IO("clk", CDB_IO_INPUT);
  nl->add_node(clk);
  auto connect = [&](CDB_SGATE_ITERM* t) {
    const unsigned r = rng() % 100;
    if (r < 5) {
      t->set_constant(r & 1);
      return;
    }
    // mostly pins, sometimes a recent gate
    CDB_SGATE_OTERM* src = (r < 20 && pool.size() > pins + 64) ? pool[pool.size() - 1 - rng() % 64] : pool[rng() % pins];
    src->insert_fanout(t);
    if (rng() % 8 == 0) t->set_inverted(true);
  };
  for (unsigned m = 0; m < muxes; ++m) {
    CDB_SGATE_OTERM* out;
    if (m % 4 == 3) {
      auto* mux = new CDB_SGATE_MUX();
      nl->add_node(mux);
      for (unsigned i = 0; i < 3; ++i) connect(mux->get_input_term(i));
      out = mux->get_single_oterm();
    } else {
      const unsigned sw = 2 + rng() % 5;
      auto* op = new CDB_SGATE_OPERATOR("mux", CDB_OPER_MUX);
      nl->add_node(op);
      for (unsigned i = 0; i < sw; ++i) connect(op->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i));
      for (unsigned i = 0; i < (1u << sw); ++i) connect(op->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i));
      out = op->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(0);
    }
    if (m % 16 == 5) {
      auto* reg = new CDB_SGATE_DFF();
      nl->add_node(reg);
      out->insert_fanout(reg->get_input_term(CDB_DFF_D));
      clk->get_single_oterm()->insert_fanout(reg->get_input_term(CDB_DFF_CLK));
      reg->get_input_term(CDB_DFF_ENA)->set_vcc();
      out = reg->get_single_oterm();
    }
    pool.push_back(out);
    if (m % 3 == 0) {
      std::string name = "o";
      name += std::to_string(m);
      auto* pin = new CDB_SGATE_IO(name.c_str(), CDB_IO_OUTPUT);
      nl->add_node(pin);
      out->insert_fanout(pin->get_input_term(0));
    }
  }
  return nl;
}

template <bool EXIT_FLOW>
void BM_Mux(benchmark::State& state) {
  const unsigned muxes = static_cast<unsigned>(state.range(0));
  RTL_FAMILY_INFO family(4);
  const unsigned saved = CDB_LUTMASK::max_num_inputs;
  CDB_LUTMASK::max_num_inputs = 4;
  double pass_seconds = 0, order_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      // the host's linear ordering of the same netlist, for the ratio
      auto twin = build(muxes, 7);
      const auto start = std::chrono::steady_clock::now();
      twin->prepare_for_use();
      order_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    auto nl = build(muxes, 7);
    RTL_OPERATOR op;
    op.m_fam_info = &family;
    const auto start = std::chrono::steady_clock::now();
    state.ResumeTiming();
    if (EXIT_FLOW)
      exit_process_muxes(&op, nl.get(), nullptr);
    else
      op.mux_sweep(nl.get());
    state.PauseTiming();
    pass_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    nl.reset();
    state.ResumeTiming();
  }
  CDB_LUTMASK::max_num_inputs = saved;
  state.counters["muxes"] = muxes;
  state.counters["per_host_order"] = order_seconds > 0 ? pass_seconds / order_seconds : 0;
  state.counters["time_per_mux"] =
      benchmark::Counter(static_cast<double>(muxes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The host's own linear pass over the same netlist, for reference: one topological ordering.
void BM_PrepareForUse(benchmark::State& state) {
  const unsigned muxes = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto nl = build(muxes, 7);
    state.ResumeTiming();
    nl->prepare_for_use();
    state.PauseTiming();
    nl.reset();
    state.ResumeTiming();
  }
  state.counters["time_per_mux"] =
      benchmark::Counter(static_cast<double>(muxes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MuxSweep(benchmark::State& state) { BM_Mux<false>(state); }
void BM_ExitMuxFlow(benchmark::State& state) { BM_Mux<true>(state); }

BENCHMARK(BM_PrepareForUse)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MuxSweep)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExitMuxFlow)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
