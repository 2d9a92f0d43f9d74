// Multipliers to logic: replace_mult_lc on one n x n multiplier with a 2n-bit product, n from 8 to
// 64, unsigned and signed, with the pairwise adder tree (no family) and with the ternary tree and
// the pellmar triple-add replacement (family 42, ternary adds). An unsigned n x n multiplier costs
// n^2 AND gates; a signed one first extends both operands to 2n bits, so it costs 4n^2. Time
// follows the gates: doubling n multiplies both by about four, and time_per_gate stays flat
// (about 2.2 to 2.9 us per gate in a sanitizer build, 64 x 64 unsigned: 8.4k gates in 21 ms,
// signed: 33k gates in 72 ms). The signed trees sign-extend their operands inside the adders, so
// the triple-add replacement finds no triples there (counter cells 0).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "cdb_sgate_sys.h"
#include "cmp_facade.h"
#include "opt_operator.h"

namespace {

std::unique_ptr<CDB_SGATE_NETLIST> build_multiplier(unsigned n, bool is_signed) {
  auto nl = std::make_unique<CDB_SGATE_NETLIST>("bench");
  auto* op = new CDB_SGATE_OPERATOR("mul", CDB_OPER_MULTIPLY);
  op->set_signed(is_signed);
  nl->add_node(op);
  for (unsigned port : {CDB_OPER_PORT_TYPE_A, CDB_OPER_PORT_TYPE_B}) {
    for (unsigned i = 0; i < n; ++i) {
      std::string name = port == CDB_OPER_PORT_TYPE_A ? "a" : "b";
      name += std::to_string(i);
      auto* pin = new CDB_SGATE_IO(name.c_str(), CDB_IO_INPUT);
      nl->add_node(pin);
      pin->get_single_oterm()->insert_fanout(op->get_port(port)->create_iterm(i));
    }
  }
  for (unsigned i = 0; i < 2 * n; ++i) {
    std::string name = "p";
    name += std::to_string(i);
    auto* pin = new CDB_SGATE_IO(name.c_str(), CDB_IO_OUTPUT);
    nl->add_node(pin);
    op->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i)->insert_fanout(pin->get_single_iterm());
  }
  return nl;
}

unsigned count_gates(const CDB_SGATE_NETLIST& nl, CDB_SGATE_TYPE type) {
  unsigned found = 0;
  for (CDB_SGATE_NODE* node : nl.get_nodes()) found += node->get_sgate_type() == type;
  return found;
}

// range(0): n; range(1): 1 signed; range(2): the device family (0 none, 42 ternary adds).
void BM_ReplaceMultLc(benchmark::State& state) {
  const unsigned n = static_cast<unsigned>(state.range(0));
  const bool is_signed = state.range(1) != 0;
  CMP_FACADE_STANDIN facade(static_cast<unsigned>(state.range(2)));
  unsigned gates = 0, ands = 0, adders = 0, cells = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<CDB_SGATE_NETLIST> nl = build_multiplier(n, is_signed);
    RTL_OPERATOR op;
    state.ResumeTiming();
    benchmark::DoNotOptimize(op.replace_mult_ops_with_lcs(nl.get(), &facade));
    state.PauseTiming();
    gates = nl->get_gate_count();
    ands = count_gates(*nl, CDB_SGATE_COMB_ENUM);
    adders = count_gates(*nl, CDB_SGATE_OPERATOR_ENUM);
    cells = count_gates(*nl, CDB_SGATE_WYSIWYG_ENUM);
    nl.reset();
    state.ResumeTiming();
  }
  state.counters["gates"] = gates;
  state.counters["ands"] = ands;
  state.counters["adders"] = adders;
  state.counters["cells"] = cells;
  state.counters["time_per_gate"] =
      benchmark::Counter(static_cast<double>(gates), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ReplaceMultLc)
    ->ArgsProduct({{8, 16, 32, 64}, {0, 1}, {0, 42}})
    ->ArgNames({"n", "signed", "family"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
