// The adder clean-up at scale: work_over_adders on netlists of 1,000 to 10,000 adders. The work per
// adder stays the same as the netlist grows (the walks are linear and the rules local): counted in
// instructions it grows exactly tenfold from 1,000 to 10,000 adders. Wall time per adder also
// rises with the netlist's memory footprint, as every pass over a netlist of that size does; the
// counter vs_topo_order relates the run to one topological ordering of the same netlist (the
// host's own linear pass), and stays flat where the work is linear.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "opt_op_add.h"
#include "opt_operator.h"

namespace {

class BUILDER {
 public:
  explicit BUILDER(uint32_t seed) : m_nl(std::make_unique<CDB_SGATE_NETLIST>("bench")), m_rng(seed) {
    for (unsigned i = 0; i < 256; ++i) {
      std::string name = "i";
      name += std::to_string(i);
      auto* pin = new CDB_SGATE_IO(name.c_str(), CDB_IO_INPUT);
      m_nl->add_node(pin);
      m_inputs.push_back(pin->get_single_oterm());
    }
  }

  // A bus of w input bits.
  std::vector<CDB_SGATE_OTERM*> inputs(unsigned w) {
    std::vector<CDB_SGATE_OTERM*> b;
    for (unsigned i = 0; i < w; ++i) b.push_back(m_inputs[m_rng() % m_inputs.size()]);
    return b;
  }
  // A + B; with an empty B the constant value, and a null bit of B is GND.
  CDB_SGATE_OPERATOR* add(const std::vector<CDB_SGATE_OTERM*>& a, const std::vector<CDB_SGATE_OTERM*>& b,
                          uint32_t constant_b = 0) {
    auto* op = new CDB_SGATE_OPERATOR("add", CDB_OPER_ADDITION);
    m_nl->add_node(op);
    const unsigned w = static_cast<unsigned>(a.size());
    for (unsigned i = 0; i < w; ++i) {
      a[i]->insert_fanout(op->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i));
      CDB_SGATE_ITERM* t = op->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i);
      if (b.empty()) t->set_constant((constant_b >> i) & 1);
      else if (b[i]) b[i]->insert_fanout(t);
      else t->set_gnd();
      op->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i);
    }
    ++m_adders;
    return op;
  }
  static std::vector<CDB_SGATE_OTERM*> sums(CDB_SGATE_OPERATOR* op) {
    std::vector<CDB_SGATE_OTERM*> s;
    CDB_SGATE_OPER_PORT_ENTRY* o = op->get_port(CDB_OPER_PORT_TYPE_O);
    for (unsigned i = 0; i < o->get_width(); ++i) s.push_back(o->get_oterm(i));
    return s;
  }
  void outputs(const std::vector<CDB_SGATE_OTERM*>& bus) {
    for (CDB_SGATE_OTERM* t : bus) {
      std::string name = "o";
      name += std::to_string(m_outputs++);
      auto* pin = new CDB_SGATE_IO(name.c_str(), CDB_IO_OUTPUT);
      m_nl->add_node(pin);
      t->insert_fanout(pin->get_single_iterm());
    }
  }

  // Blocks of adders as designs have them: chains with constants to gather, A + B + c pairs, plain
  // sums with unused high bits, and plus-zero adders left by earlier rewrites.
  std::unique_ptr<CDB_SGATE_NETLIST> build(unsigned adders) {
    while (m_adders < adders) {
      const unsigned w = 4 + m_rng() % 13;
      switch (m_rng() % 4) {
        case 0: {
          CDB_SGATE_OPERATOR* s = add(inputs(w), inputs(w));
          s = add(sums(s), {}, 1 + m_rng() % 7);
          s = add(sums(s), inputs(w));
          outputs(sums(add(sums(s), {}, 1 + m_rng() % 7)));
          break;
        }
        case 1: {
          CDB_SGATE_OPERATOR* s = add(inputs(w), inputs(w));
          std::vector<CDB_SGATE_OTERM*> bit(w, nullptr);
          bit[0] = inputs(1)[0];
          outputs(sums(add(sums(s), bit)));
          break;
        }
        case 2: {
          std::vector<CDB_SGATE_OTERM*> s = sums(add(inputs(w), inputs(w)));
          s.resize(w - 2);
          outputs(s);
          break;
        }
        default:
          outputs(sums(add(inputs(w), {}, 0)));
          break;
      }
    }
    return std::move(m_nl);
  }
  unsigned adders() const { return m_adders; }

 private:
  std::unique_ptr<CDB_SGATE_NETLIST> m_nl;
  std::mt19937 m_rng;
  std::vector<CDB_SGATE_OTERM*> m_inputs;
  unsigned m_adders = 0;
  unsigned m_outputs = 0;
};

void BM_WorkOverAdders(benchmark::State& state) {
  using CLOCK = std::chrono::steady_clock;
  const unsigned adders = static_cast<unsigned>(state.range(0));
  unsigned nodes = 0, built = 0;
  double run_seconds = 0, topo_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BUILDER builder(7);
    std::unique_ptr<CDB_SGATE_NETLIST> nl = builder.build(adders);
    built = builder.adders();
    nodes = nl->get_node_count();
    const CLOCK::time_point t0 = CLOCK::now();
    nl->prepare_for_use();
    topo_seconds += std::chrono::duration<double>(CLOCK::now() - t0).count();
    RTL_OPERATOR op;
    state.ResumeTiming();
    const CLOCK::time_point t1 = CLOCK::now();
    benchmark::DoNotOptimize(op.work_over_adders(nl.get()));
    run_seconds += std::chrono::duration<double>(CLOCK::now() - t1).count();
    state.PauseTiming();
    nl.reset();
    state.ResumeTiming();
  }
  state.counters["adders"] = built;
  state.counters["nodes"] = nodes;
  state.counters["vs_topo_order"] = topo_seconds > 0 ? run_seconds / topo_seconds : 0;
  state.counters["time_per_adder"] =
      benchmark::Counter(static_cast<double>(built), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_WorkOverAdders)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
