// Wide-mux unmapping (2:1 MUX trees, sums of products, the growth guards) and the conversion of
// every mux to a sum of products, checked by the simulator against the netlist before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cfg_ini.h"
#include "gw_debug_capture.h"
#include "opt_op_mux.h"
#include "opt_operator.h"
#include "test_op_mux_net.h"

using namespace muxnet;

namespace {

unsigned live_muxes21(const CDB_SGATE_NETLIST& nl) {
  return count_if(nl, [](CDB_SGATE_NODE* n) { return n->get_sgate_type() == CDB_SGATE_MUX_ENUM && n->has_fanout(); });
}

// Muxes of the given select counts over shared select and data pins, one output each.
std::unique_ptr<CDB_SGATE_NETLIST> muxes_of(const std::vector<unsigned>& select_counts, unsigned data_pins = 8) {
  NB nb;
  unsigned top = 0;
  for (unsigned sw : select_counts) top = std::max(top, sw);
  std::vector<S> s, d;
  for (unsigned i = 0; i < top; ++i) s.push_back(nb.in(numbered("s", i)));
  for (unsigned i = 0; i < data_pins; ++i) d.push_back(nb.in(numbered("d", i)));
  for (unsigned k = 0; k < select_counts.size(); ++k) {
    std::vector<S> sels(s.begin(), s.begin() + select_counts[k]), dats;
    if (k % 2) sels[0] = ~sels[0];
    for (unsigned j = 0; j < (1u << select_counts[k]); ++j) {
      S v = d[(j + k) % data_pins];
      dats.push_back(j % 3 == 0 ? ~v : v);
    }
    nb.out(numbered("y", k), out_of(nb.muxop(sels, dats)));
  }
  return std::move(nb.nl);
}

std::string summary(int trees, int sops, int skipped) {
  return "Converted " + std::to_string(trees + sops) + " n:1 muxes into logic and skipped " + std::to_string(skipped) +
         ". " + std::to_string(trees) + " into trees of 2:1 muxes and " + std::to_string(sops) + " into sum-of-products";
}

SIM_EQUIV_OPTIONS random_options() {
  SIM_EQUIV_OPTIONS o;
  o.m_exhaustive_limit = 16;
  o.m_min_vectors = 512;
  return o;
}

}  // namespace

// With the default threshold of 6 selects a 64:1 mux becomes 63 2:1 MUXes and a 32:1 mux a sum
// of products.
TEST(MuxUnmap, WideMuxesBecomeTreesAndTheOthersSumsOfProducts) {
  struct CASE {
    std::vector<unsigned> selects;
    int trees, sops;
    unsigned muxes21;
  } cases[] = {
      {{6}, 1, 0, 63}, {{5}, 0, 1, 0}, {{1, 2, 3}, 0, 3, 0}, {{7, 6, 2}, 2, 1, 127 + 63}, {{}, 0, 0, 0},
  };
  for (const CASE& c : cases) {
    auto nl = muxes_of(c.selects);
    auto before = clone_netlist(*nl);
    GW_DEBUG_CAPTURE debug;
    RTL_OPERATOR op;
    EXPECT_EQ(op.unmap_wide_muxes(nl.get()), c.trees + c.sops > 0);
    EXPECT_TRUE(debug.has(summary(c.trees, c.sops, 0))) << c.selects.size();
    ASSERT_TRUE(same_after_sweep(*before, nl.get(), random_options())) << c.selects.size();
    EXPECT_EQ(count_live_mux_ops(*nl), 0u);
    EXPECT_EQ(live_muxes21(*nl), c.muxes21);
  }
}

// A mux with more than 32 select lines is never expanded: it is counted as skipped.
TEST(MuxUnmap, MuxesWithMoreThan32SelectsAreSkipped) {
  NB nb;
  S s = nb.in("s"), d = nb.in("d");
  CDB_SGATE_OPERATOR* m = nb.muxop(std::vector<S>(33, s), {d, ~d});
  nb.out("y", out_of(m));
  GW_DEBUG_CAPTURE debug;
  RTL_OPERATOR op;
  EXPECT_FALSE(op.unmap_wide_muxes(nb.nl.get()));
  EXPECT_TRUE(debug.has(summary(0, 0, 1)));
  EXPECT_TRUE(m->has_fanout());
}

// The growth guards: a sweep once the netlist has more than doubled by more than 10000 gates, and
// the stop of tree expansion past 50000 gates and twice the entry size (unless switched off). A
// 15-select mux gives 32767 2:1 MUXes: the first tree sweeps at 32770 gates, the third at 98302.
TEST(MuxUnmap, GrowthSweepsAndStopsTheTreeExpansion) {
  struct CASE {
    const char* what;
    std::vector<unsigned> selects;
    bool dont_limit;
    int trees, sops, skipped;
    bool swept, stopped;
  } cases[] = {
      {"14 selects: a sweep, no stop", {14, 3}, false, 1, 1, 0, true, false},
      {"15 selects four times: stop after the third", {15, 15, 15, 15, 3}, false, 3, 1, 1, true, true},
      {"15 selects four times, no limit", {15, 15, 15, 15, 3}, true, 4, 1, 0, true, false},
  };
  for (const CASE& c : cases) {
    cfg_set_value("opt_big_mux_dont_limit", c.dont_limit ? "on" : "off");
    auto nl = muxes_of(c.selects, 6);
    auto before = clone_netlist(*nl);
    GW_DEBUG_CAPTURE debug;
    RTL_OPERATOR op;
    EXPECT_TRUE(op.unmap_wide_muxes(nl.get())) << c.what;
    EXPECT_TRUE(debug.has(summary(c.trees, c.sops, c.skipped))) << c.what;
    EXPECT_EQ(debug.count_prefix("Netlist has grown from size ") > 0, c.swept) << c.what;
    EXPECT_EQ(debug.count_prefix("Stop unmapping wide muxes. Netlist has grown from ") > 0, c.stopped) << c.what;
    SIM_EQUIV_OPTIONS o = random_options();
    o.m_min_vectors = 128;
    ASSERT_TRUE(expect_same_function(*before, *nl, o)) << c.what;
    EXPECT_EQ(count_live_mux_ops(*nl), static_cast<unsigned>(c.skipped)) << c.what;
  }
}

// The walk starts again after a growth sweep and meets a skipped mux a second time: it is counted
// as skipped once.
TEST(MuxUnmap, AMuxSkippedBeforeARestartIsCountedOnce) {
  NB nb;
  S s = nb.in("s"), d = nb.in("d");
  CDB_SGATE_OPERATOR* wide = nb.muxop(std::vector<S>(33, s), {d, ~d});
  nb.out("w", out_of(wide));
  std::vector<S> sels, dats;
  for (unsigned i = 0; i < 14; ++i) sels.push_back(nb.in(numbered("t", i)));
  for (unsigned j = 0; j < (1u << 14); ++j) dats.push_back(j % 3 ? d : ~d);
  nb.out("y", out_of(nb.muxop(sels, dats)));
  GW_DEBUG_CAPTURE debug;
  RTL_OPERATOR op;
  EXPECT_TRUE(op.unmap_wide_muxes(nb.nl.get()));
  EXPECT_GT(debug.count_prefix("Netlist has grown from size "), 0u);
  EXPECT_TRUE(debug.has(summary(1, 0, 1)));
  EXPECT_TRUE(wide->has_fanout());
}

// The threshold is read from the ini once per process; later values are not seen. Run in a child
// process so that no other test sees the threshold it fixes.
TEST(MuxUnmap, TheSelectThresholdIsReadOncePerProcess) {
  EXPECT_EXIT(
      {
        cfg_set_value("opt_big_mux_select_size", "4");
        auto first = muxes_of({4});
        RTL_OPERATOR op;
        op.unmap_wide_muxes(first.get());
        const bool tree_first = live_muxes21(*first) == 15;
        cfg_set_value("opt_big_mux_select_size", "8");
        auto second = muxes_of({4});
        op.unmap_wide_muxes(second.get());
        const bool tree_second = live_muxes21(*second) == 15;
        std::exit(tree_first && tree_second ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MuxUnmap, ConvertMuxesToSopsLeavesNoMux) {
  auto nl = muxes_of({1, 2, 3, 4, 6}, 6);
  auto before = clone_netlist(*nl);
  RTL_OPERATOR op;
  EXPECT_TRUE(op.convert_muxes_to_sops(nl.get()));
  ASSERT_TRUE(same_after_sweep(*before, nl.get(), random_options()));
  EXPECT_EQ(count_live_mux_ops(*nl), 0u);
  auto empty = muxes_of({});
  EXPECT_FALSE(op.convert_muxes_to_sops(empty.get()));
}
