// The carry pass at scale: process_adders on netlists of 1,000 to 100,000 adder bits, on a
// one-bit and on a two-bit carry family. Every adder is 32 bits wide, reads pins or an earlier
// sum, adds a constant in every fourth adder, and feeds pins, a register bank or a MUX bank into
// registers. The walks of the pass are linear and the work per adder is local; time_per_bit
// rises with the netlist's memory footprint, and most of the time at 100,000 bits is the host's
// own preparation and sweep of the netlist between the stages (its topological order, and
// freeing the replaced operators, registers and MUXes).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cmp_facade.h"
#include "opt_carry.h"

namespace {

constexpr unsigned kWidth = 32;

// A letter followed by a number, built in place.
std::string numbered(char stem, unsigned i) {
  std::string name(1, stem);
  name += std::to_string(i);
  return name;
}

class BUILDER {
 public:
  explicit BUILDER(uint32_t seed) : m_nl(std::make_unique<CDB_SGATE_NETLIST>("bench")), m_rng(seed) {
    for (unsigned i = 0; i < 256; ++i) m_inputs.push_back(pin(numbered('i', i)));
    m_clk = pin("clk");
    m_sel = pin("sel");
  }

  CDB_SGATE_OTERM* pin(const std::string& name) {
    auto* p = new CDB_SGATE_IO(name.c_str(), CDB_IO_INPUT);
    m_nl->add_node(p);
    return p->get_single_oterm();
  }
  void out(CDB_SGATE_OTERM* s) {
    auto* p = new CDB_SGATE_IO(numbered('o', m_outs++).c_str(), CDB_IO_OUTPUT);
    m_nl->add_node(p);
    s->insert_fanout(p->get_input_term(0));
  }
  CDB_SGATE_OTERM* reg(CDB_SGATE_OTERM* d) {
    auto* r = new CDB_SGATE_DFF(numbered('r', m_regs++).c_str());
    m_nl->add_node(r);
    d->insert_fanout(r->get_input_term(CDB_DFF_D));
    m_clk->insert_fanout(r->get_input_term(CDB_DFF_CLK));
    return r->get_single_oterm();
  }
  CDB_SGATE_OTERM* mux(CDB_SGATE_OTERM* d0, CDB_SGATE_OTERM* d1) {
    auto* m = new CDB_SGATE_MUX(nullptr);
    m_nl->add_node(m);
    d0->insert_fanout(m->get_input_term(CDB_MUX_D0));
    d1->insert_fanout(m->get_input_term(CDB_MUX_D1));
    m_sel->insert_fanout(m->get_input_term(CDB_MUX_SEL));
    return m->get_single_oterm();
  }
  CDB_SGATE_OTERM* any_input() { return m_inputs[m_rng() % m_inputs.size()]; }

  void adder(unsigned k) {
    auto* op = new CDB_SGATE_OPERATOR("add", CDB_OPER_ADDITION);
    m_nl->add_node(op);
    const bool constant = k % 4 == 3;
    const uint32_t value = static_cast<uint32_t>(m_rng());
    std::vector<CDB_SGATE_OTERM*> sums;
    for (unsigned i = 0; i < kWidth; ++i) {
      CDB_SGATE_OTERM* a = !m_last.empty() && k % 2 ? m_last[i] : any_input();
      a->insert_fanout(op->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i));
      CDB_SGATE_ITERM* b = op->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i);
      if (constant) b->set_constant((value >> i) & 1);
      else any_input()->insert_fanout(b);
      sums.push_back(op->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i));
    }
    m_last.clear();
    for (unsigned i = 0; i < kWidth; ++i) {
      CDB_SGATE_OTERM* s = sums[i];
      switch (k % 3) {
        case 0: m_last.push_back(reg(s)); out(m_last.back()); break;
        case 1: m_last.push_back(reg(mux(s, any_input()))); out(m_last.back()); break;
        default: out(s); break;
      }
    }
  }

  std::unique_ptr<CDB_SGATE_NETLIST> take() { return std::move(m_nl); }

 private:
  std::unique_ptr<CDB_SGATE_NETLIST> m_nl;
  std::mt19937 m_rng;
  std::vector<CDB_SGATE_OTERM*> m_inputs, m_last;
  CDB_SGATE_OTERM* m_clk;
  CDB_SGATE_OTERM* m_sel;
  unsigned m_outs = 0, m_regs = 0;
};

void BM_CarryPass(benchmark::State& state) {
  const unsigned bits = static_cast<unsigned>(state.range(0));
  const unsigned family = static_cast<unsigned>(state.range(1));
  const unsigned old_lut = CDB_LUTMASK::max_num_inputs;
  CDB_LUTMASK::max_num_inputs = 4;
  double seconds = 0;
  unsigned runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BUILDER b(7);
    for (unsigned k = 0; k * kWidth < bits; ++k) b.adder(k);
    std::unique_ptr<CDB_SGATE_NETLIST> nl = b.take();
    CMP_FACADE_STANDIN facade(family);
    RTL_CARRY carry(&facade);
    CDB_SGATE_HIERARCHY hierarchy("top");
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    carry.process_adders(nl.get(), &hierarchy);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
    state.PauseTiming();
    nl.reset();
    state.ResumeTiming();
  }
  CDB_LUTMASK::max_num_inputs = old_lut;
  state.counters["bits"] = bits;
  state.counters["time_per_bit"] = runs ? seconds / runs / bits : 0;
}

// Arguments: adder bits, family (6: one adder bit per cell, 5: two).
BENCHMARK(BM_CarryPass)
    ->Args({1000, 6})->Args({10000, 6})->Args({100000, 6})
    ->Args({1000, 5})->Args({10000, 5})->Args({100000, 5})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
