// Random netlists with reconvergent logic, 2:1 and N:1 MUXes, decoders, selectors, registers and
// don't-cares through the don't-care script steps; the simulator compares every result with its
// netlist over several cycles (the reference reads its don't-cares as unknown).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cmp_facade.h"
#include "gw_net_builder.h"
#include "gw_script_fuzz.h"
#include "opt_rtl_odc.h"
#include "opt_rtl_script.h"

namespace {

using gwnet::NB;
using gwnet::S;

// Grows one random netlist per object. Each signal made goes into m_pool and later nodes draw
// their inputs from there, so a node reads only signals that existed before it and the netlist has
// no cycles, not even through registers.
class ODC_FUZZ_NET : public NB {
 public:
  explicit ODC_FUZZ_NET(std::mt19937& rng) : m_rng(rng) {}

  // Uniform in 0 to n - 1. n must be at least 1, since n - 1 wraps for 0; pick(1) gives 0.
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(m_rng); }
  bool coin(unsigned percent) { return pick(100) < percent; }

  // A signal of the pool, inverted now and then; recent signals are favoured so that cones
  // reconverge.
  S any() {
    const unsigned n = static_cast<unsigned>(m_pool.size());
    // Half the draws come from the last four signals: with 20 in the pool, indices 16 to 19. The
    // min keeps the subtraction from wrapping while the pool is small. The pool must not be empty.
    const unsigned i = coin(50) ? n - 1 - pick(std::min(n, 4u)) : pick(n);
    S s = m_pool[i];
    if (coin(25)) s = ~s;
    return s;
  }

  // Makes 2^width output signals: a width of 2 gives four, as many as the selector in build() has
  // data inputs.
  std::vector<S> dec(unsigned width) {
    CDB_SGATE_OPERATOR* d = op(CDB_OPER_DECODE, "dec");
    std::vector<S> ins;
    for (unsigned i = 0; i < width; ++i) ins.push_back(any());
    port_in(d, CDB_OPER_PORT_TYPE_A, ins);
    return port_out(d, CDB_OPER_PORT_TYPE_O, 1u << width);
  }

  // The buffer type marks the value as a don't-care; the input is just tied to ground.
  S dont_care() {
    auto* b = new CDB_SGATE_BUFFER(nullptr, CDB_BUFFER_DONT_CARE, true);
    nl->add_node(b);
    b->get_input_term(0)->set_gnd();
    return S{b->get_output_term(0)};
  }

  // D and the clock are connected on every register. The other controls are drawn independently,
  // so one register may carry several of them.
  S reg(const S& clk) {
    auto* r = new CDB_SGATE_DFF(nullptr);
    nl->add_node(r);
    gwnet::connect(r->get_input_term(CDB_DFF_D), any());
    gwnet::connect(r->get_input_term(CDB_DFF_CLK), clk);
    if (coin(40)) gwnet::connect(r->get_input_term(CDB_DFF_ENA), any());
    if (coin(25)) gwnet::connect(r->get_input_term(CDB_DFF_ACLR), coin(20) ? gwnet::VCC : any());
    if (coin(15)) gwnet::connect(r->get_input_term(CDB_DFF_PRESET), any());
    if (coin(20)) {
      gwnet::connect(r->get_input_term(CDB_DFF_ALOAD), any());
      gwnet::connect(r->get_input_term(CDB_DFF_ADATA), any());
    }
    // Both load controls share ADATA, so it is connected here only if the asynchronous load above
    // has not done it.
    if (coin(15)) {
      gwnet::connect(r->get_input_term(CDB_DFF_SLOAD), any());
      if (!r->get_input_term(CDB_DFF_ADATA)->is_connected()) gwnet::connect(r->get_input_term(CDB_DFF_ADATA), any());
    }
    if (coin(30)) r->set_power_up_high(true);
    return S{r->get_output_term(0)};
  }

  // The five inputs go in first so that any() has something to draw. The clock stays out of the
  // pool, which keeps data logic from reading it.
  void build() {
    for (unsigned i = 0; i < 5; ++i) m_pool.push_back(in("i" + std::to_string(i)));
    const S clk = in("clk");
    const unsigned gates = 8 + pick(22);
    for (unsigned g = 0; g < gates; ++g) {
      const unsigned kind = pick(100);
      // The thresholds are cumulative: 40 % plain gates, 15 % 2:1 MUXes, 8 % decoders, 8 %
      // selectors, 8 % N:1 MUXes, 13 % registers and 8 % don't-cares.
      if (kind < 40) {
        static const CDB_COMB_TYPE types[] = {CDB_COMB_AND, CDB_COMB_OR, CDB_COMB_XOR};
        std::vector<S> ins;
        // pick(1) is 0, so four gates in five have two inputs; the rest have two to four.
        const unsigned n = 2 + pick(coin(20) ? 3 : 1);
        for (unsigned i = 0; i < n; ++i) ins.push_back(any());
        m_pool.push_back(comb(types[pick(3)], ins));
      } else if (kind < 55) {
        auto* m = new CDB_SGATE_MUX(nullptr);
        nl->add_node(m);
        gwnet::connect(m->get_input_term(CDB_MUX_D0), any());
        gwnet::connect(m->get_input_term(CDB_MUX_D1), any());
        gwnet::connect(m->get_input_term(CDB_MUX_SEL), any());
        m_pool.push_back(S{m->get_output_term(0)});
      } else if (kind < 63) {
        for (const S& s : dec(2)) m_pool.push_back(s);
      } else if (kind < 71) {
        // A selector over the outputs of a decoder. The engine takes select lines to be one-hot;
        // other select lines give unknowns that the three-valued judge cannot follow through
        // reconvergent logic in the result.
        std::vector<S> sel = dec(2);
        std::vector<S> dat;
        for (unsigned i = 0; i < 4; ++i) dat.push_back(coin(20) ? dont_care() : any());
        CDB_SGATE_OPERATOR* s = op(CDB_OPER_SELECT, "sel");
        port_in(s, CDB_OPER_PORT_TYPE_A, sel);
        port_in(s, CDB_OPER_PORT_TYPE_B, dat);
        m_pool.push_back(port_out(s, CDB_OPER_PORT_TYPE_O, 1)[0]);
      } else if (kind < 79) {
        // One or two select lines, hence two or four data inputs, so every select code has its
        // data.
        const unsigned w = 1 + pick(2);
        std::vector<S> sel, dat;
        for (unsigned i = 0; i < w; ++i) sel.push_back(coin(10) ? dont_care() : any());
        for (unsigned i = 0; i < (1u << w); ++i) dat.push_back(coin(25) ? dont_care() : any());
        CDB_SGATE_OPERATOR* m = op(CDB_OPER_MUX, "mux");
        port_in(m, CDB_OPER_PORT_TYPE_A, sel);
        port_in(m, CDB_OPER_PORT_TYPE_B, dat);
        m_pool.push_back(port_out(m, CDB_OPER_PORT_TYPE_O, 1)[0]);
      } else if (kind < 92) {
        m_pool.push_back(reg(clk));
      } else {
        m_pool.push_back(dont_care());
      }
    }
    const unsigned outs = 2 + pick(3);
    // The first output takes the newest signal, so the end of the pool has a reader.
    for (unsigned k = 0; k < outs; ++k) out("y" + std::to_string(k), k == 0 ? m_pool.back() : any());
  }

 private:
  std::mt19937& m_rng;
  std::vector<S> m_pool;
};

const RTL_SCRIPT_STEP k_rows[] = {{"odc", "", ""},
                                  {"local_odc_sweep", "", ""},
                                  {"set_dont_cares", "", ""},
                                  {"get_rid_of_selectors_dont_cares", "", ""}};

TEST(OdcFuzz, ScriptStepsKeepTheFunction) {
  // The generator runs on from trial to trial, so a failing trial number is reproduced only by
  // running from trial 0 with this seed.
  std::mt19937 rng(0x0DC0FFEEu);
  CMP_FACADE_STANDIN facade;
  for (unsigned trial = 0; trial < 600; ++trial) {
    ODC_FUZZ_NET net(rng);
    net.build();
    CDB_SGATE_NETLIST* nl = net.nl.get();
    // The lambda edits the netlist in place. ASSERT ends the test at the first mismatch.
    ASSERT_TRUE(gw_fuzz_trial(nl, [&] {
      opt_insert_dont_care_buffers(nl);
      gw_run_script_rows(nl, &facade, k_rows, 4);
    })) << "trial " << trial;
  }
}

}  // namespace
