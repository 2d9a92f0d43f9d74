// Fuzz of selector recognition and lowering through the script engine: random netlists of AND,
// OR and NOT gates, 2:1 MUX chains over one-hot and other selects, AND-OR sticks and small
// decoders run through the recognition steps (with and without extra effort, OR sticks and the
// table cache), the selector-decoder pair step, mux growth and the lowering steps. The function
// never changes (simulator, exhaustive over the pins), and a run that lowers leaves no SELECT
// or DECODE behind.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_script_fuzz.h"
#include "opt_operator.h"
#include "opt_rtl_script.h"
#include "test_op_decsel_net.h"

using namespace muxnet;
using namespace decselnet;

namespace {

std::unique_ptr<CDB_SGATE_NETLIST> random_selector_netlist(std::mt19937& rng) {
  NB nb;
  const unsigned n = 2 + rng() % 3;
  std::vector<S> p = pins(nb, n);
  std::vector<S> data = pins(nb, 3 + rng() % 4, "d");
  std::vector<S> pool = p;
  auto pick = [&](const std::vector<S>& from) {
    S s = from[rng() % from.size()];
    return rng() % 3 == 0 ? ~s : s;
  };
  // Select lines: minterms of a subset of the pins (one-hot), decoder outputs, or other logic.
  std::vector<S> selects;
  const unsigned m = std::min(n, 2 + static_cast<unsigned>(rng() % 2));
  std::vector<S> sub(p.begin(), p.begin() + m);
  std::vector<S> dec_outs;
  if (rng() % 2) dec_outs = decoder(nb, sub);
  for (unsigned k = 0; k < (1u << m); ++k) {
    const unsigned r = rng() % 10;
    if (r < 4 && !dec_outs.empty())
      selects.push_back(dec_outs[k]);
    else if (r < 8)
      selects.push_back(minterm(nb, sub, k));
    else
      selects.push_back(nb.comb(rng() % 2 ? CDB_COMB_AND : CDB_COMB_OR, {pick(p), pick(p)}));
  }
  std::shuffle(selects.begin(), selects.end(), rng);
  const unsigned structures = 1 + rng() % 3;
  for (unsigned s = 0; s < structures; ++s) {
    const unsigned len = 1 + rng() % static_cast<unsigned>(selects.size());
    std::vector<S> sels(selects.begin(), selects.begin() + len), dats;
    for (unsigned i = 0; i < len; ++i) dats.push_back(rng() % 5 == 0 ? pick(pool) : pick(data));
    const unsigned kind = rng() % 4;
    if (kind <= 1) {
      pool.push_back(mux_stick(nb, sels, dats, rng() % 4 == 0 ? GND : pick(data)));
    } else if (kind == 2 && len >= 2) {
      // OR stick over AND terms, data on the pins (data sources).
      std::vector<S> terms;
      for (unsigned i = 0; i < len; ++i) terms.push_back(nb.comb(CDB_COMB_AND, {sels[i], data[rng() % data.size()]}));
      S chain = nb.comb(CDB_COMB_OR, {terms[len - 2], terms[len - 1]});
      for (int i = static_cast<int>(len) - 3; i >= 0; --i)
        chain = rng() % 2 ? nb.comb(CDB_COMB_OR, {chain, terms[static_cast<unsigned>(i)]})
                          : nb.comb(CDB_COMB_OR, {terms[static_cast<unsigned>(i)], chain});
      pool.push_back(chain);
    } else {
      // A sum of products over the decoder outputs, or plain logic.
      std::vector<S> terms;
      for (unsigned i = 0; i < len; ++i) terms.push_back(nb.comb(CDB_COMB_AND, {sels[i], dats[i]}));
      pool.push_back(terms.size() == 1 ? terms[0] : nb.comb(CDB_COMB_OR, terms));
    }
  }
  for (unsigned k = 0; k < 2 + rng() % 4; ++k)
    pool.push_back(nb.comb(rng() % 2 ? CDB_COMB_AND : CDB_COMB_OR, {pick(pool), pick(pool)}));
  for (unsigned k = n; k < pool.size(); ++k)
    if (rng() % 2 == 0 || k + 1 == pool.size()) nb.out(numbered("y", k), pool[k]);
  return std::move(nb.nl);
}

}  // namespace

TEST(DecselFuzz, RecognitionPairsAndLoweringThroughTheScriptEngineKeepTheFunction) {
  std::mt19937 rng(0x5E1EC7u);
  const std::vector<RTL_SCRIPT_STEP> recognise = {{"recognize_decs_and_sels", "", ""},
                                                  {"recognize_decs_and_sels", "extra_effort", ""},
                                                  {"encourage_muxing", "", ""}};
  unsigned selectors_seen = 0, muxes_seen = 0;
  for (unsigned trial = 0; trial < 520; ++trial) {
    cfg_reset();
    cfg_set_value("rtl_extra_effort_decsel_rec", rng() % 2 ? "on" : "off");
    cfg_set_value("rtl_or_stick_decsel_rec", rng() % 2 ? "on" : "off");
    cfg_set_value("rtl_use_table_cache", rng() % 2 ? "on" : "off");
    cfg_set_value("rtl_select_limit_search", rng() % 4 == 0 ? "on" : "off");
    auto owned = random_selector_netlist(rng);
    CDB_SGATE_NETLIST* nl = owned.get();
    std::vector<RTL_SCRIPT_STEP> rows = {recognise[rng() % recognise.size()]};
    if (rng() % 2) rows.push_back({"replace_decsel_with_mux", "", ""});
    const bool lower = trial % 4 != 0;  // every fourth netlist keeps what recognition built
    if (lower) {
      rows.push_back({"replace_selectors", "", ""});
      rows.push_back({"replace_decoders", "", ""});
    }
    CMP_FACADE_STANDIN facade(trial % 2 ? 4 : 8);
    auto run = [&] { gw_run_script_rows(nl, &facade, rows.data(), static_cast<int>(rows.size())); };
    auto look = [&](const CDB_SGATE_NETLIST&) {
      if (lower) {
        EXPECT_EQ(count_if(*nl, [](CDB_SGATE_NODE* x) { return sutil_is_a_select_op(x) || sutil_is_a_decode_op(x); }),
                  0u)
            << "trial " << trial;
      } else {
        selectors_seen += live_selectors(*nl) != 0;
      }
      muxes_seen += count_live_mux_ops(*nl) != 0;
    };
    auto same = [](const CDB_SGATE_NETLIST& before, CDB_SGATE_NETLIST* after) { return same_after_sweep(before, after); };
    ASSERT_TRUE(gw_fuzz_trial(nl, run, look, same)) << "trial " << trial;
  }
  // The generator makes sticks that recognition turns into selectors, and pairs into muxes.
  EXPECT_GT(selectors_seen, 10u);
  EXPECT_GT(muxes_seen, 10u);
}
