// Priority chains of three 2:1 MUXes packed into seven-input LUT cells, checked by the simulator
// (and through the BLIF writer) against the chain of MUXes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cdb_blif.h"
#include "cdb_wysiwyg_cells.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "opt_mux.h"
#include "opt_rtl_script.h"
#include "sutil_decsel.h"
#include "test_op_mux_net.h"

using namespace muxnet;

namespace {

constexpr unsigned k_plm_family = 8;

enum CHAIN_KIND {
  PLAIN,             // p ? a : (q ? b : (r ? c : z))
  LAST_D0_TIED,      // z is GND
  SELECT_AS_DATA,    // c is r
  HEAD_FEEDS_MUX,    // the head's only fanout is the select of another 2:1 MUX
  THROUGH_D1,        // the head is !p ? (q ? ...) : a, so the chain continues through its d1
  FOUR_MUXES,        // z is a fourth MUX s ? w : v
  INVERTED_LINK,     // the second MUX is read inverted by the head
  SHARED_LINK,       // the second MUX also drives a pin
};

struct CHAIN {
  std::unique_ptr<CDB_SGATE_NETLIST> nl;
  CDB_SGATE_NODE* head = nullptr;
};

CHAIN build_chain(CHAIN_KIND kind) {
  NB nb;
  S p = nb.in("p"), q = nb.in("q"), r = nb.in("r"), a = nb.in("a"), b = nb.in("b"), c = nb.in("c");
  S z = nb.in("z");
  if (kind == LAST_D0_TIED) z = GND;
  if (kind == SELECT_AS_DATA) c = r;
  if (kind == FOUR_MUXES) z = nb.mux21(nb.in("s"), nb.in("v"), nb.in("w"));
  S m3 = nb.mux21(r, z, c);
  S m2 = nb.mux21(q, m3, b);
  if (kind == SHARED_LINK) nb.out("m2", m2);
  CHAIN ch;
  S y;
  if (kind == THROUGH_D1)
    y = nb.mux21(~p, a, m2, &ch.head);
  else
    y = nb.mux21(p, kind == INVERTED_LINK ? ~m2 : m2, a, &ch.head);
  // The destination MUX reads the head on its select, so no chain starts from it.
  if (kind == HEAD_FEEDS_MUX) y = nb.mux21(y, nb.in("e"), nb.in("f"));
  nb.out("y", y);
  ch.nl = std::move(nb.nl);
  return ch;
}

unsigned count_cells(const CDB_SGATE_NETLIST& nl) {
  return count_if(nl, [](CDB_SGATE_NODE* n) { return n->is_wysiwyg() && n->has_fanout(); });
}

CDB_SGATE_WYSIWYG* only_cell(const CDB_SGATE_NETLIST& nl) {
  CDB_SGATE_WYSIWYG* cell = nullptr;
  for (CDB_SGATE_NODE* n : nl.get_nodes())
    if (n->is_wysiwyg()) cell = n->cast_to_wysiwyg();
  return cell;
}

struct LUT7_CASE {
  const char* name;
  CHAIN_KIND kind;
  bool no_dest_check;
  int converted;
};

const LUT7_CASE k_cases[] = {
    {"plain", PLAIN, false, 1},
    {"last_d0_tied", LAST_D0_TIED, false, 0},
    {"select_as_data", SELECT_AS_DATA, false, 0},
    {"head_feeds_mux", HEAD_FEEDS_MUX, false, 0},
    {"head_feeds_mux_unchecked", HEAD_FEEDS_MUX, true, 1},
    {"through_d1", THROUGH_D1, false, 1},
    {"four_muxes", FOUR_MUXES, false, 1},
    {"inverted_link", INVERTED_LINK, false, 0},
    {"shared_link", SHARED_LINK, false, 0},
};

class PrioMuxesToLut7 : public ::testing::TestWithParam<LUT7_CASE> {};

}  // namespace

TEST_P(PrioMuxesToLut7, ConvertsChainsOfThree) {
  const LUT7_CASE& c = GetParam();
  if (c.no_dest_check) cfg_set_value("opt_no_check_p7_dests", "on");
  CHAIN ch = build_chain(c.kind);
  auto before = clone_netlist(*ch.nl);
  OPT_MUX_XFORM xform;
  EXPECT_EQ(xform.prio_muxes_to_lut7(ch.nl.get(), nullptr, k_plm_family), c.converted);
  EXPECT_EQ(count_cells(*ch.nl), static_cast<unsigned>(c.converted));
  EXPECT_TRUE(same_after_sweep(*before, ch.nl.get()));
  if (c.converted) {
    // The three chain MUXes are gone; a fourth MUX or a destination MUX stays.
    const unsigned muxes_left = count_if(*ch.nl, [](CDB_SGATE_NODE* n) { return n->get_sgate_type() == CDB_SGATE_MUX_ENUM; });
    EXPECT_EQ(muxes_left, (c.kind == FOUR_MUXES || c.kind == HEAD_FEEDS_MUX) ? 1u : 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PrioMuxesToLut7, ::testing::ValuesIn(k_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The cell: mask, mode and each port on its chain input.
TEST(PrioMuxLut7Cell, PortsMaskAndMode) {
  CHAIN ch = build_chain(PLAIN);
  OPT_MUX_XFORM xform;
  ASSERT_EQ(xform.prio_muxes_to_lut7(ch.nl.get(), nullptr, k_plm_family), 1);
  CDB_SGATE_WYSIWYG* cell = only_cell(*ch.nl);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->get_lut_mask(), 0xFF00FF00F0F0D8D8ull);
  EXPECT_TRUE(cell->mode_is_set(CDB_WYS_MODE_LUT7));
  const std::pair<unsigned, const char*> ports[] = {{17, "p"}, {16, "q"}, {12, "r"}, {15, "a"},
                                                    {18, "b"}, {13, "c"}, {14, "z"}};
  for (const auto& [port, pin] : ports) {
    CDB_SGATE_ITERM* t = cell->get_iterm_by_type(port);
    ASSERT_TRUE(t && t->get_source()) << port;
    EXPECT_EQ(t->get_source()->get_my_node()->get_name(), pin) << port;
    EXPECT_FALSE(t->is_inverted()) << port;
  }
  for (unsigned port : {9u, 8u, 0u, 252u}) EXPECT_TRUE(cell->get_oterm_by_type(port)) << port;
  EXPECT_TRUE(cell->get_oterm_by_type(9)->has_fanout());
}

// The cell computes p ? a : (q ? b : (r ? c : z)) in the simulator and through the BLIF writer;
// with any two of its ports exchanged it does not.
TEST(PrioMuxLut7Cell, ComputesThePriorityChainAndSwappedPortsFail) {
  CHAIN ch = build_chain(PLAIN);
  auto chain = clone_netlist(*ch.nl);
  OPT_MUX_XFORM xform;
  ASSERT_EQ(xform.prio_muxes_to_lut7(ch.nl.get(), nullptr, k_plm_family), 1);
  EXPECT_TRUE(expect_same_function(*chain, *ch.nl, exhaustive_options()));

  std::ostringstream out;
  cdb_write_blif(ch.nl.get(), out, "lut7.blif");
  std::istringstream in(out.str());
  auto back = cdb_read_blif(in, "lut7.blif");
  ASSERT_TRUE(back);
  EXPECT_TRUE(expect_same_function(*chain, *back, exhaustive_options()));

  const unsigned ins[] = {17, 16, 12, 15, 18, 13, 14};
  for (unsigned i = 0; i < 7; ++i) {
    for (unsigned j = i + 1; j < 7; ++j) {
      auto swapped = clone_netlist(*ch.nl);
      CDB_SGATE_WYSIWYG* cell = only_cell(*swapped);
      sutil_swap_iterm_connections(cell->get_iterm_by_type(ins[i]), cell->get_iterm_by_type(ins[j]));
      EXPECT_FALSE(expect_same_function(*chain, *swapped, exhaustive_options())) << ins[i] << " <-> " << ins[j];
    }
  }
}

// A bus of priority chains, as RTL writes y = p ? a : q ? b : r ? c : z over vectors.
TEST(PrioMuxesToLut7Bus, EveryBitBecomesOneCell) {
  for (unsigned w : {1u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    SCOPED_TRACE(w);
    NB nb;
    S p = nb.in("p"), q = nb.in("q"), r = nb.in("r");
    for (unsigned i = 0; i < w; ++i) {
      S m3 = nb.mux21(r, nb.in(numbered("z", i)), nb.in(numbered("c", i)));
      S m2 = nb.mux21(q, m3, nb.in(numbered("b", i)));
      nb.out(numbered("y", i), nb.mux21(p, m2, nb.in(numbered("a", i))));
    }
    auto before = clone_netlist(*nb.nl);
    OPT_MUX_XFORM xform;
    EXPECT_EQ(xform.prio_muxes_to_lut7(nb.nl.get(), nullptr, k_plm_family), static_cast<int>(w));
    EXPECT_TRUE(same_after_sweep(*before, nb.nl.get()));
  }
}

// The script step runs the pass on pellmar families with opt_7lut_mux on, and only there.
TEST(PrioMuxesToLut7Step, RunsOnlyWhenSwitchedOnForPellmarFamilies) {
  const struct {
    unsigned family;
    bool switch_on;
    unsigned cells;
  } cases[] = {{k_plm_family, true, 1}, {k_plm_family, false, 0}, {6, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family * 10 + c.switch_on);
    cfg_set_value("opt_7lut_mux", c.switch_on ? "on" : "off");
    CHAIN ch = build_chain(PLAIN);
    auto before = clone_netlist(*ch.nl);
    CDB_SGATE_HIERARCHY hierarchy("top");
    hierarchy.set_netlist(ch.nl.release());
    CMP_FACADE_STANDIN facade(c.family);
    const RTL_SCRIPT_STEP rows[] = {{"7lut_prio_muxes", "", ""}};
    GW_DEBUG_CAPTURE log;
    RTL_SCRIPT script;
    script.process_script(hierarchy.get_netlist(), &hierarchy, nullptr, &facade, SCRIPT_FROM_ARRAY, rows, 1, nullptr,
                          nullptr);
    EXPECT_EQ(count_cells(*hierarchy.get_netlist()), c.cells);
    EXPECT_EQ(log.has("-- Skipping 7lut_prio_muxes"), !c.switch_on);
    EXPECT_TRUE(same_after_sweep(*before, hierarchy.get_netlist()));
  }
}
