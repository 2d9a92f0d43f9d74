// Random XOR networks with shared sub-XORs, XOR outputs feeding other XORs, inversions, a few
// AND gates and registers, through the XOR optimiser (per hierarchy and as one group, with XOR
// helpers or parity LUTs) and through the ODC pass with XOR widening. The simulator compares
// every result with the network before it, registers over several cycles; every result must be
// a valid netlist without combinational cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_equiv.h"
#include "cdb_netlist_io.h"
#include "gw_net_builder.h"
#include "gw_test_env.h"
#include "opt_rtl_odc.h"
#include "opt_xor.h"
#include "sutil_netlist.h"

namespace {

using gwnet::NB;
using gwnet::S;

class XOR_FUZZ_NET {
 public:
  explicit XOR_FUZZ_NET(uint32_t seed) : m_rng(seed) {}

  unsigned pick(unsigned n) { return static_cast<unsigned>(m_rng() % n); }

  // Inputs, then XORs over earlier signals (inputs, XORs, and now and then an AND or a register
  // output), spread over two hierarchies; every fifth signal and every XOR without a reader
  // becomes an output.
  std::unique_ptr<CDB_SGATE_NETLIST> build() {
    NB nb;
    std::vector<S> sig;
    const unsigned inputs = 5 + pick(8);
    for (unsigned i = 0; i < inputs; ++i) sig.push_back(nb.in("i" + std::to_string(i)));
    S clk = nb.in("clk");
    const unsigned gates = 22 + pick(40);
    std::vector<S> xors;
    for (unsigned g = 0; g < gates; ++g) {
      const unsigned kind = pick(20);
      if (kind == 0 && sig.size() > 2) {
        S a = sig[pick(static_cast<unsigned>(sig.size()))], b = sig[pick(static_cast<unsigned>(sig.size()))];
        sig.push_back(nb.comb(CDB_COMB_AND, {a, b}));
        continue;
      }
      if (kind == 1) {
        const std::string name = "r" + std::to_string(g);
        auto* reg = new CDB_SGATE_DFF(name.c_str());
        nb.nl->add_node(reg);
        gwnet::connect(reg->get_input_term(CDB_DFF_D), sig[pick(static_cast<unsigned>(sig.size()))]);
        gwnet::connect(reg->get_input_term(CDB_DFF_CLK), clk);
        sig.push_back(S{reg->get_output_term(0)});
        continue;
      }
      // Recent signals are likelier, so that XORs feed XORs in deep trees.
      std::vector<S> ins;
      const unsigned width = 2 + pick(pick(4) == 0 ? 6 : 2);
      for (unsigned k = 0; k < width; ++k) {
        const unsigned n = static_cast<unsigned>(sig.size());
        const unsigned at = pick(3) ? n - 1 - pick(std::min(n, 6u)) : pick(n);
        S s = sig[at];
        if (pick(6) == 0) s = ~s;
        ins.push_back(s);
      }
      S x = nb.comb(CDB_COMB_XOR, ins);
      x.o->get_my_node()->set_instance_name("top|h" + std::to_string(pick(2)) + "|x" + std::to_string(g));
      sig.push_back(x);
      xors.push_back(x);
    }
    unsigned k = 0;
    for (size_t i = inputs; i < sig.size(); ++i)
      if (i % 5 == 0 || !sig[i].o->has_fanout()) nb.out("y" + std::to_string(k++), pick(4) ? sig[i] : ~sig[i]);
    nb.out("y" + std::to_string(k), sig.back());
    return std::move(nb.nl);
  }

 private:
  std::mt19937 m_rng;
};

SIM_EQUIV_OPTIONS with_registers() {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  return o;
}

TEST(XorFuzz, OptimiserAndWideningKeepTheFunction) {
  const unsigned lut_sizes[] = {6, 4, 5};
  bool factored = false, widened = false;
  for (uint32_t seed = 1; seed <= 510; ++seed) {
    gw_reset_host_state();
    XOR_FUZZ_NET gen(seed * 2654435761u);
    std::unique_ptr<CDB_SGATE_NETLIST> nl = gen.build();
    nl->prepare_for_use();
    auto before = clone_netlist(*nl);
    CDB_LUTMASK::max_num_inputs = lut_sizes[seed % 3];
    cfg_set_value("xor_num_random_iters", "200");
    if (seed % 4 == 1) cfg_set_value("convert_to_lut", "on");
    if (seed % 5 == 2) cfg_set_value("xor_factor_small_gate", "on");
    const unsigned mode = seed % 3;
    SCOPED_TRACE("seed " + std::to_string(seed) + " mode " + std::to_string(mode));
    if (mode == 2) cfg_set_value("opt_handle_crc", "on");
    // The same pass on a copy gives the same netlist, byte for byte.
    std::unique_ptr<CDB_SGATE_NETLIST> twin = clone_netlist(*nl);
    std::string written[2];
    for (int copy = 0; copy < 2; ++copy) {
      CDB_SGATE_NETLIST* target = copy == 0 ? nl.get() : twin.get();
      sutil_reset_synthesized_names();
      if (mode == 2) {
        CDB_SGATE_HIERARCHY hier("top");
        RTL_ODC odc;
        odc.run(target, &hier, true);
        if (copy == 0) widened |= target->get_node_count() != before->get_node_count();
      } else {
        CMP_FACADE_STANDIN facade;
        OPT_XOR_OPTIMIZER opt(target, nullptr, &facade);
        opt.m_single_hier = mode == 1;
        const bool changed = opt.opt_xor_factor_xor();
        if (copy == 0) factored |= changed;
        // A second run of the same optimiser starts afresh.
        opt.opt_xor_factor_xor();
      }
      written[copy] = cdb_write_netlist_string(target);
    }
    ASSERT_EQ(written[0], written[1]);
    ASSERT_EQ(cdb_check_netlist(nl.get()), "");
    ASSERT_TRUE(expect_same_function(*before, *nl, with_registers()));
  }
  CDB_LUTMASK::max_num_inputs = 6;
  // The networks reach the rewrites at all.
  EXPECT_TRUE(factored);
  EXPECT_TRUE(widened);
}

}  // namespace
