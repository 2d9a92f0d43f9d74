// Random netlists of 2:1 MUX trees, N:1 muxes on shared selects, AND-OR groups, adders and comb
// gates on selects, ORs of minterms and registers through the mux merging, unmapping, select
// and constant-mux steps of the script engine; the simulator finds no change of function.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cfg_ini.h"
#include "cmp_facade.h"
#include "mux_fuzz_fixture.h"
#include "opt_operator.h"
#include "opt_rtl_script.h"
#include "test_op_mux_net.h"

using namespace muxnet;

namespace {

std::vector<S> add(NB& nb, const std::vector<S>& a, const std::vector<S>& b) {
  auto* op = new CDB_SGATE_OPERATOR("add", CDB_OPER_ADDITION);
  nb.nl->add_node(op);
  for (unsigned i = 0; i < a.size(); ++i) connect(op->get_port(CDB_OPER_PORT_TYPE_A)->create_iterm(i), a[i]);
  for (unsigned i = 0; i < b.size(); ++i) connect(op->get_port(CDB_OPER_PORT_TYPE_B)->create_iterm(i), b[i]);
  std::vector<S> o;
  for (unsigned i = 0; i < a.size(); ++i) o.push_back(S{op->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(i)});
  return o;
}

std::unique_ptr<CDB_SGATE_NETLIST> random_netlist(std::mt19937& rng) {
  NB nb;
  std::vector<S> sel, pool;
  for (unsigned i = 0; i < 4; ++i) sel.push_back(nb.in(numbered("s", i)));
  const unsigned pins = 3 + rng() % 4;
  for (unsigned i = 0; i < pins; ++i) pool.push_back(nb.in(numbered("p", i)));
  S clk = nb.in("clk");
  auto pick = [&]() {
    unsigned r = rng() % 100;
    if (r < 8) return (r & 1) ? VCC : GND;
    S s = pool[rng() % pool.size()];
    return (rng() % 5 == 0) ? ~s : s;
  };
  auto pick_sel = [&]() {
    S s = sel[rng() % sel.size()];
    return rng() % 6 == 0 ? ~s : s;
  };
  const unsigned gates = 3 + rng() % 8;
  for (unsigned k = 0; k < gates; ++k) {
    const unsigned r = rng() % 12;
    S y;
    if (r < 2) {  // a 2:1 MUX triple
      // Drawn one after another: the order of function arguments is the compiler's.
      const S t = pick_sel(), s = pick_sel();
      const S a0 = pick(), a1 = pick();
      const S lower = nb.mux21(t, a0, a1);
      const S u = rng() % 3 ? t : ~t;
      const S b0 = pick(), b1 = pick();
      y = nb.mux21(s, lower, nb.mux21(u, b0, b1));
    } else if (r < 4) {  // a 2:1 MUX over mux operators on common selects
      const unsigned sw = 1 + rng() % 2;
      std::vector<S> sels(sel.begin(), sel.begin() + sw), d0, d1;
      for (unsigned i = 0; i < (1u << sw); ++i) {
        d0.push_back(pick());
        d1.push_back(pick());
      }
      S a = out_of(nb.muxop(sels, d0));
      S b = rng() % 3 ? out_of(nb.muxop(sels, d1)) : d0[rng() % d0.size()];
      y = nb.mux21(sel[3], a, b);
    } else if (r < 5) {  // an AND-OR group
      S s = pick_sel();
      y = nb.comb(CDB_COMB_OR, {nb.comb(CDB_COMB_AND, {s, pick()}), nb.comb(CDB_COMB_AND, {pick(), ~s})});
    } else if (r < 6) {  // an adder with a constant on the top selects
      std::vector<S> sum = add(nb, {sel[0], sel[1]}, {rng() % 2 ? VCC : GND, rng() % 2 ? VCC : GND});
      std::vector<S> dats;
      for (unsigned i = 0; i < 16; ++i) dats.push_back(pick());
      y = out_of(nb.muxop({sel[2], sel[3], sum[0], sum[1]}, dats));
    } else if (r < 7) {  // a comb gate over another select on a select
      S g = nb.comb(rng() % 2 ? CDB_COMB_AND : CDB_COMB_OR, {sel[0], pick()});
      std::vector<S> dats;
      for (unsigned i = 0; i < 4; ++i) dats.push_back(pick());
      y = out_of(nb.muxop({sel[0], g}, dats));
      if (rng() % 2) pool.push_back(g);
    } else if (r < 8) {  // an OR of minterms over the selects
      std::vector<S> terms;
      for (unsigned t = 0; t < 5 + rng() % 3; ++t) {
        const unsigned m = rng() % 16;
        std::vector<S> lits;
        for (unsigned i = 0; i < 4; ++i) lits.push_back((m >> i) & 1 ? sel[i] : ~sel[i]);
        terms.push_back(nb.comb(CDB_COMB_AND, lits));
      }
      y = nb.comb(CDB_COMB_OR, terms);
    } else if (r < 10) {
      const unsigned sw = 1 + rng() % 3;
      std::vector<S> sels, dats;
      for (unsigned i = 0; i < sw; ++i) sels.push_back(rng() % 4 ? pick_sel() : pick());
      for (unsigned i = 0; i < (1u << sw); ++i) dats.push_back(pick());
      y = out_of(nb.muxop(sels, dats));
    } else if (r < 11) {
      const S a = pick(), b = pick(), c = pick();
      y = nb.mux21(a, b, c);
    } else {
      const S d = pick();
      const S e = rng() % 2 ? VCC : pick();
      y = nb.dff(d, clk, e);
    }
    pool.push_back(y);
  }
  return with_random_outputs(nb, pool, pins, rng);
}

const std::vector<RTL_SCRIPT_STEP>& step_pool() {
  static const std::vector<RTL_SCRIPT_STEP> steps = {
      {"combine_21_muxes", "", ""},      {"extract_21_muxes", "", ""},
      {"extract_21_muxes", "no_fanout", ""}, {"glue_muxes_together", "", ""},
      {"convert_muxes_to_sops", "", ""}, {"absorb_add_on_mux_sel", "", ""},
      {"absorb_comb_on_mux_sel", "", ""}, {"find_constant_muxes", "", ""},
  };
  return steps;
}

}  // namespace

TEST(MuxMergeFuzz, RandomNetlistsKeepTheirFunctionThroughTheMuxSteps) {
  std::mt19937 rng(0x22A);
  const SIM_EQUIV_OPTIONS o = mux_fuzz_options();
  unsigned changed = 0;
  for (unsigned trial = 0; trial < 520; ++trial) {
    cfg_set_value("rtl_find_constant_muxes", trial % 2 ? "on" : "off");
    cfg_set_value("rtl_21mux_thru_fanout", trial % 3 ? "off" : "on");
    auto owned = random_netlist(rng);
    CDB_SGATE_NETLIST* nl = owned.get();
    CMP_FACADE_STANDIN facade(8);
    // Every fourth result is unmapped as well and compared with the netlist as it was.
    std::unique_ptr<CDB_SGATE_NETLIST> kept;
    ASSERT_TRUE(mux_fuzz_trial(nl, rng, step_pool(), &facade, o, &changed, trial % 4 == 0 ? &kept : nullptr))
        << "trial " << trial;
    if (kept) {
      RTL_OPERATOR op;
      op.unmap_wide_muxes(nl);
      ASSERT_TRUE(expect_same_function(*kept, *nl, o)) << "trial " << trial << " unmapped";
    }
  }
  // the steps find work in most netlists
  EXPECT_GT(changed, 300u);
}
