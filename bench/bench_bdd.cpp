// BDD package: an n-bit adder's outputs, a multiplier's middle product bit, and sifting a
// badly ordered carry chain. Counters give node counts and cache behaviour.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bdd_sgate.h"
#include "bdd_wbdd.h"

namespace {

// Operand bit i of a is variable 2i, of b variable 2i+1 (interleaved).
struct OPERANDS {
  std::vector<BDD_WBDD> a, b;
  OPERANDS(BDD_WBDD_MGR& mgr, int n) {
    for (int i = 0; i < n; ++i) {
      a.push_back(mgr.ithvar(2 * i));
      b.push_back(mgr.ithvar(2 * i + 1));
    }
  }
};

// Sum bits and carry out of x + y (ripple), truncated to width bits when width > 0.
std::vector<BDD_WBDD> add(BDD_WBDD_MGR& mgr, const std::vector<BDD_WBDD>& x,
                          const std::vector<BDD_WBDD>& y, bool with_carry) {
  std::vector<BDD_WBDD> s;
  // A false carry-in turns bit 0 into a half adder, so the loop needs no special case for it.
  BDD_WBDD c = mgr.false_bdd();
  for (size_t i = 0; i < x.size(); ++i) {
    // The XOR is built once and used twice, in the sum bit and in the carry. With x = 1, y = 1 and
    // carry 0, t is 0, the sum bit is 0 and the next carry is 1.
    BDD_WBDD t = x[i] ^ y[i];
    // The sum bit has to be taken before c is overwritten with the carry into the next bit.
    s.push_back(t ^ c);
    c = (x[i] & y[i]) | (c & t);
  }
  // Without the carry the result keeps the width of x, which gives the sum modulo 2^n; the
  // multiplier relies on this to keep its accumulator at n bits.
  if (with_carry) s.push_back(c);
  return s;
}

// Counters are assigned, not accumulated, so a benchmark that calls this in each iteration shows
// the values of its last one.
void report(benchmark::State& state, BDD_WBDD_MGR& mgr, const std::vector<BDD_WBDD>& outs) {
  state.counters["bdd_nodes"] = mgr.size(outs);
  state.counters["table_nodes"] = mgr.table_nodes();
  state.counters["collections"] = mgr.num_garbage_collections();
  state.counters["cache_hit_pct"] =
      mgr.cache_lookups() ? 100.0 * mgr.cache_hits() / mgr.cache_lookups() : 0.0;
}

void BM_AdderOutputs(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool comp = state.range(1) != 0;
  for (auto _ : state) {
    // A fresh manager per iteration keeps nodes and cached results of one run from speeding up the
    // next. Its construction lies in the timed part.
    BDD_WBDD_MGR mgr(2 * n, 1000, 50000, comp, false);
    OPERANDS op(mgr, n);
    std::vector<BDD_WBDD> outs = add(mgr, op.a, op.b, true);
    // add() was called with the carry, so the last element is the carry out, the function that
    // depends on all 2n variables.
    benchmark::DoNotOptimize(outs.back().node_index());
    state.PauseTiming();
    report(state, mgr, outs);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AdderOutputs)->ArgsProduct({{16, 64, 256}, {0, 1}})->Unit(benchmark::kMicrosecond);

// Bit n-1 of the product of two n-bit numbers, by shift-and-add truncated to n bits.
void BM_MultiplierMiddleBit(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool comp = state.range(1) != 0;
  for (auto _ : state) {
    BDD_WBDD_MGR mgr(2 * n, 1000, 50000, comp, false);
    OPERANDS op(mgr, n);
    std::vector<BDD_WBDD> acc(n, mgr.false_bdd());
    for (int j = 0; j < n; ++j) {
      std::vector<BDD_WBDD> pp(n, mgr.false_bdd());
      // Partial product j is a shifted left by j. Bits at n and above are dropped because they
      // cannot influence bit n-1. With n = 8 and j = 3, i runs from 0 to 4 and fills pp[3] to
      // pp[7], while pp[0] to pp[2] stay false.
      for (int i = 0; i + j < n; ++i) pp[i + j] = op.a[i] & op.b[j];
      acc = add(mgr, acc, pp, false);
    }
    // The wanted bit is copied out before acc is cleared, so a handle to it still exists when the
    // collection runs and the other product bits have been let go.
    std::vector<BDD_WBDD> mid{acc[n - 1]};
    acc.clear();
    mgr.garbage_collect();
    benchmark::DoNotOptimize(mid[0].node_index());
    state.PauseTiming();
    report(state, mgr, mid);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MultiplierMiddleBit)->ArgsProduct({{8, 10, 12}, {0, 1}})->Unit(benchmark::kMillisecond);

// Carry out of a + b with all of a above all of b (exponential), then sifted.
void BM_SiftSeparatedCarry(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    BDD_WBDD_MGR mgr(2 * n, 1000, 50000, true, false);
    BDD_WBDD c = mgr.false_bdd();
    for (int i = 0; i < n; ++i) {
      // Operand bits that meet in the same carry step lie n variables apart: with n = 10, bit 0
      // pairs variables 0 and 10, and bit 9 pairs 9 and 19.
      BDD_WBDD x = mgr.ithvar(i), y = mgr.ithvar(n + i);
      c = (x & y) | (c & (x ^ y));
    }
    // Collecting here, with the clock stopped, keeps the clean-up after the construction loop out
    // of the sifting time.
    mgr.garbage_collect();
    const int before = mgr.size();
    state.ResumeTiming();
    int swaps = mgr.sifting_reorder(0, 0, -1);
    state.PauseTiming();
    state.counters["nodes_before"] = before;
    state.counters["nodes_after"] = mgr.size();
    state.counters["swaps"] = swaps;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SiftSeparatedCarry)->Arg(10)->Arg(14)->Unit(benchmark::kMillisecond);

// A cone of gates random LUTs of four inputs over 16 input pins.
struct LUT_CONE {
  std::unique_ptr<CDB_SGATE_NETLIST> nl = std::make_unique<CDB_SGATE_NETLIST>("cone");
  // Raw pointers to terminals of nodes in nl, to be used only while this object lives.
  std::vector<CDB_SGATE_OTERM*> pins, gates;
  explicit LUT_CONE(int gate_count) {
    // The fixed seed gives the same cone for a given gate count, so runs can be compared.
    std::mt19937 rng(12345);
    std::vector<CDB_SGATE_OTERM*> live;
    for (int i = 0; i < 16; ++i) {
      std::string name = "i";
      name += std::to_string(i);
      auto* p = new CDB_SGATE_IO(name.c_str(), CDB_IO_INPUT);
      nl->add_node(p);
      pins.push_back(p->get_single_oterm());
      live.push_back(pins.back());
    }
    for (int g = 0; g < gate_count; ++g) {
      auto* l = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(4, rng()));
      nl->add_node(l);
      // Fanins come from the 40 newest signals, or from all of them while there are fewer. The
      // first gate sees just the 16 pins; from gate index 40 on, the pins have left the window and
      // only gates are picked. The new gate joins live after its fanins are chosen, so no cycle
      // can form. One signal may be drawn more than once for the same LUT.
      for (int k = 0; k < 4; ++k)
        live[live.size() - 1 - rng() % std::min<size_t>(live.size(), 40)]->insert_fanout(
            l->create_input_term(12 + k));
      gates.push_back(l->get_single_oterm());
      live.push_back(gates.back());
    }
  }
};

void BM_ConeTable16(benchmark::State& state) {
  LUT_CONE cone(static_cast<int>(state.range(0)));
  std::vector<CDB_SGATE_NODE*> members;
  for (auto _ : state) {
    // The vector is reused, so it is emptied to keep the members of one call from mixing with
    // those of the one before.
    members.clear();
    SUTIL_01TBL t = sutil_cone_01tbl(cone.gates.back(), cone.pins, &members);
    benchmark::DoNotOptimize(t.words().data());
  }
  state.counters["cone_nodes"] = static_cast<double>(members.size());
}
BENCHMARK(BM_ConeTable16)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_SubnetBdds16(benchmark::State& state) {
  // The cone is built once, outside the loop; each iteration repeats the conversion on it with a
  // new manager of 16 variables, as many as there are pins.
  LUT_CONE cone(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    BDD_WBDD_MGR mgr(16, 1000, 50000, true, false);
    std::vector<BDD_WBDD> table;
    bool ok = bdd_make_bdds_from_sgate_subnet(&mgr, cone.pins, cone.gates, cone.gates, &table, 0,
                                              false);
    benchmark::DoNotOptimize(ok);
    state.PauseTiming();
    state.counters["bdd_nodes"] = mgr.size(table);
    // Handles are dropped while the clock is stopped and while the manager they belong to still
    // exists.
    table.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SubnetBdds16)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
