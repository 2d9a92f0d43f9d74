// The MAC budget of the DSP WYSIWYG flow: cells turned back into operators while the design, its
// partition or a floorplan region uses more MAC blocks than it may, smallest cells first; cells the
// project keeps or forces; chains with a dynamic add/sub control kept. Every conversion is checked
// against the netlist before it by the simulator.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cfg_ini.h"
#include "cdb_yosys_json.h"
#include "cmp_facade.h"
#include "dsp_flow_fixture.h"
#include "gw_equiv.h"
#include "opt_dsp_resource_mgr.h"
#include "msg_service.h"
#include "opt_msgs.h"
#include "sutil_crit_pins.h"
#include "sutil_device.h"

using namespace dsptest;

namespace {

SIM_EQUIV_OPTIONS cycles() { return flow_cycles(32, 2048); }

// The modes of the MAC cells at sub-location 0, in node order.
std::string cell_modes(const CDB_SGATE_NETLIST* nl) {
  CUT_MAC_UNIFIED_UTIL util;
  std::string s;
  for (CDB_SGATE_WYSIWYG_GENERIC* c : macs(nl)) {
    if (util.get_mode_sub_location(c) != 0) continue;
    s += (s.empty() ? "" : " ") + std::to_string(util.get_basic_mode(c));
  }
  return s;
}

bool warning_posted() {
  for (const MSG_RECORD& r : msg_get_posted())
    if (r.m_id == WOPT_DSP_RESOURCES_NOT_SATISFIED && r.m_type == MSG_POST_WARNING) return true;
  return false;
}

enum SHAPE { THREE_LONE, ADDSUB_PAIR, REGION_PAIR };

// Three lone multipliers, largest first: 27x27 (mode 9), 9x9 (mode 0), 18x18 (mode 2); or two
// 27x27 products under an add/sub control (a chained mode-10 pair) beside a 9x9; or two 18x18
// multipliers in region "top|r1" beside a 27x27 outside it.
void build(TREE& t, SHAPE shape) {
  switch (shape) {
    case THREE_LONE:
      t.outs(t.mult(27, 27, true), "p");
      t.outs(t.mult(9, 9, false), "q");
      t.outs(t.mult(18, 18, true), "r");
      break;
    case ADDSUB_PAIR: {
      BITS a = t.mult(27, 27, true), b = t.mult(27, 27, true);
      t.outs(t.addsub(a, b, 56, true, t.nb.in("add")), "p");
      t.outs(t.mult(9, 9, false), "q");
      break;
    }
    case REGION_PAIR:
      t.outs(t.mult(27, 27, true), "p");
      t.outs(t.mult(18, 18, true, nullptr, "top|r1"), "q");
      t.outs(t.mult(12, 12, true, nullptr, "top|r1"), "r");
      break;
  }
}

struct BUDGET_CASE {
  const char* name;
  SHAPE shape;
  int ini_available;  // opt_num_mac_available, -1 unset
  std::function<void(CMP_FACADE_STANDIN&)> setup;
  int option_cell;    // the cell (node order) that gets option 329, -1 none
  const char* option_value;
  const char* remaining;  // modes of the cells left
  bool warning;
};

class DspBudget : public ::testing::TestWithParam<BUDGET_CASE> {};

TEST_P(DspBudget, CellsConvertedUntilTheBudgetHolds) {
  const BUDGET_CASE& c = GetParam();
  TREE t;
  build(t, c.shape);
  CDB_SGATE_NETLIST* nl = t.nb.nl.get();
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  if (c.ini_available >= 0) cfg_set_value("opt_num_mac_available", std::to_string(c.ini_available).c_str());
  msg_clear_posted();
  bool converted = false;
  std::string initial;
  {
    FLOW f(nl, 48);
    if (c.setup) c.setup(f.facade);
    f.wys.infer_mac_wysiwygs();
    nl->sweep();
    if (c.option_cell >= 0) {
      CUT_MAC_UNIFIED_UTIL util;
      std::vector<CDB_SGATE_WYSIWYG_GENERIC*> cells;
      for (CDB_SGATE_WYSIWYG_GENERIC* m : macs(nl))
        if (util.get_mode_sub_location(m) == 0) cells.push_back(m);
      ASSERT_LT(c.option_cell, static_cast<int>(cells.size()));
      std::string error;
      ASSERT_TRUE(f.facade.set_instance_option(HDB_OPTION_MAC_CONVERSION,
                                               cells[c.option_cell]->get_instance_name()->get_string(),
                                               c.option_value, &error))
          << error;
    }
    initial = cell_modes(nl);
    converted = f.wys.fit_mac_resources();
  }
  nl->sweep();
  cfg_unset_value("opt_num_mac_available");
  SUTIL_DEVICE::reset_device();
  WTK_UTIL::reset_floorplan();
  IDU_PARTITION_MANAGER::destroy_instance();
  EXPECT_EQ(cell_modes(nl), c.remaining);
  EXPECT_EQ(warning_posted(), c.warning);
  EXPECT_TRUE(expect_same_function(*before, *nl, cycles()));
  EXPECT_EQ(converted, cell_modes(nl) != initial);
}

const std::function<void(CMP_FACADE_STANDIN&)> k_none;

INSTANTIATE_TEST_SUITE_P(
    Budgets, DspBudget,
    ::testing::Values(
        BUDGET_CASE{"unlimited", THREE_LONE, -1, k_none, -1, "", "9 0 2", false},
        BUDGET_CASE{"none_available_all_converted", THREE_LONE, 0, k_none, -1, "", "", false},
        BUDGET_CASE{"one_available_smallest_go_first", THREE_LONE, 1, k_none, -1, "", "9", false},
        BUDGET_CASE{"two_available", THREE_LONE, 2, k_none, -1, "", "9 2", false},
        BUDGET_CASE{"kept_cell_leaves_budget_unmet", THREE_LONE, 0, k_none, 1, "56", "0", true},
        BUDGET_CASE{"forced_cell_converted_within_budget", THREE_LONE, -1, k_none, 0, "57", "0 2", false},
        BUDGET_CASE{"dynamic_addsub_keeps_the_chain", ADDSUB_PAIR, 0, k_none, -1, "", "10", true},
        BUDGET_CASE{"device_mac_count", THREE_LONE, -1, [](CMP_FACADE_STANDIN&) { SUTIL_DEVICE::configure_device({{262, 2}}); }, -1, "",
                    "9 2", false},
        BUDGET_CASE{"device_without_mac_count_unlimited", THREE_LONE, -1,
                    [](CMP_FACADE_STANDIN&) { SUTIL_DEVICE::configure_device({{1284, 0}}); }, -1, "", "9 0 2", false},
        BUDGET_CASE{"ini_overrides_device", THREE_LONE, 3, [](CMP_FACADE_STANDIN&) { SUTIL_DEVICE::configure_device({{262, 0}}); }, -1,
                    "", "9 0 2", false},
        BUDGET_CASE{"partition_option_330", THREE_LONE, -1,
                    [](CMP_FACADE_STANDIN& f) {
                      SUTIL_DEVICE::configure_device({{262, 0}});
                      IDU_PARTITION_MANAGER::create_instance()->add_partition("top", "root_partition", 1);
                      std::string error;
                      ASSERT_TRUE(f.set_instance_option(HDB_OPTION_PARTITION_MAC_COUNT, "top", "1", &error)) << error;
                    },
                    -1, "", "9", false},
        BUDGET_CASE{"region_takes_1284_when_262_is_0", REGION_PAIR, -1,
                    [](CMP_FACADE_STANDIN&) { WTK_UTIL::configure_region(1, "top|r1", {{262, 0}, {1284, 1}}); }, -1, "", "9 2", false},
        BUDGET_CASE{"region_with_room", REGION_PAIR, -1,
                    [](CMP_FACADE_STANDIN&) { WTK_UTIL::configure_region(1, "top|r1", {{262, 2}}); }, -1, "", "9 2 2", false},
        BUDGET_CASE{"region_full", REGION_PAIR, -1,
                    [](CMP_FACADE_STANDIN&) { WTK_UTIL::configure_region(1, "top|r1", {{262, 0}, {1284, 0}}); },
                    -1, "", "9", false}),
    [](const ::testing::TestParamInfo<BUDGET_CASE>& i) { return std::string(i.param.name); });

// Among cells of equal weight the one met later in the node list goes first.
TEST(DspBudget, LaterCellGoesFirstAmongEquals) {
  TREE t;
  t.outs(t.mult(18, 18, true), "p");
  t.outs(t.mult(18, 18, true), "q");
  CDB_SGATE_NETLIST* nl = t.nb.nl.get();
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  cfg_set_value("opt_num_mac_available", "1");
  {
    FLOW f(nl, 48);
    f.wys.infer_mac_wysiwygs();
    nl->sweep();
    EXPECT_TRUE(f.wys.fit_mac_resources());
  }
  cfg_unset_value("opt_num_mac_available");
  nl->sweep();
  EXPECT_TRUE(expect_same_function(*before, *nl, cycles()));
  auto driver_is_mac = [&](const char* pin) {
    for (CDB_SGATE_NODE* n : nl->get_nodes())
      if (n->get_name() == pin) return cdb_cast_to_mac(n->get_input_term(0)->get_source()->get_my_node()) != nullptr;
    ADD_FAILURE() << "no pin " << pin;
    return false;
  };
  EXPECT_TRUE(driver_is_mac("p0"));
  EXPECT_FALSE(driver_is_mac("q0"));
}

// A cell whose mode describes no multipliers, or a mode beyond the last, is never converted, also
// when the project forces it.
TEST(DspBudget, ModesWithoutMultipliersAreNeverConverted) {
  struct CASE {
    unsigned mode;
    bool gnd_3197;
  };
  for (const CASE& c : {CASE{1, true}, CASE{3, true}, CASE{4, true}, CASE{5, true}, CASE{8, true}, CASE{12, false},
                        CASE{14, true}, CASE{15, true}}) {
    TREE t;
    t.outs(t.mult(9, 9, false), "q");
    t.outs(t.mult(18, 18, true), "r");
    CDB_SGATE_NETLIST* nl = t.nb.nl.get();
    cfg_set_value("opt_num_mac_available", "0");
    {
      FLOW f(nl, 48);
      f.wys.infer_mac_wysiwygs();
      nl->sweep();
      std::vector<CDB_SGATE_WYSIWYG_GENERIC*> cells = macs(nl);
      ASSERT_EQ(cells.size(), 2u);
      CDB_SGATE_WYSIWYG_GENERIC* odd = cells[0];
      odd->set_param_string(WYS_PARAM_BASIC_MODE, cdb_mac_mode_text(c.mode));
      odd->get_iterm_by_type(DB_IPORT_MAC_3197, 0)->set_constant(!c.gnd_3197);
      std::string error;
      ASSERT_TRUE(f.facade.set_instance_option(HDB_OPTION_MAC_CONVERSION, odd->get_instance_name()->get_string(), "57",
                                               &error));
      bool forced = true;
      EXPECT_FALSE(opt_dsp_mac_can_be_unmapped(odd, &forced)) << c.mode;
      EXPECT_FALSE(forced) << c.mode;
      msg_clear_posted();
      EXPECT_TRUE(f.wys.fit_mac_resources()) << c.mode;
      EXPECT_TRUE(warning_posted()) << c.mode;
    }
    cfg_unset_value("opt_num_mac_available");
    nl->sweep();
    ASSERT_EQ(macs(nl).size(), 1u) << c.mode;
    EXPECT_EQ(CUT_MAC_UNIFIED_UTIL().get_basic_mode(macs(nl)[0]), c.mode);
  }
}

// With no MAC block available the three cells go back to operators smallest first: the 9x9 cell,
// then the 18x18, then the 27x27, so their multipliers join the node list in that order.
TEST(DspBudget, NoneAvailableConvertsSmallestFirst) {
  TREE t;
  build(t, THREE_LONE);
  CDB_SGATE_NETLIST* nl = t.nb.nl.get();
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  cfg_set_value("opt_num_mac_available", "0");
  {
    FLOW f(nl, 48);
    f.wys.infer_mac_wysiwygs();
    nl->sweep();
    ASSERT_EQ(cell_modes(nl), "9 0 2");
    EXPECT_TRUE(f.wys.fit_mac_resources());
  }
  cfg_unset_value("opt_num_mac_available");
  nl->sweep();
  std::string order;
  for (CDB_SGATE_NODE* n : nl->get_nodes()) {
    CDB_SGATE_OPERATOR* op = n->cast_to_operator();
    if (!op || op->get_type() != CDB_OPER_MULTIPLY) continue;
    order += (order.empty() ? "" : " ") + std::to_string(op->get_port(CDB_OPER_PORT_TYPE_A)->get_width()) + "x" +
             std::to_string(op->get_port(CDB_OPER_PORT_TYPE_B)->get_width());
  }
  EXPECT_EQ(order, "9x9 18x18 27x27");
  EXPECT_TRUE(macs(nl).empty());
  EXPECT_TRUE(expect_same_function(*before, *nl, cycles()));
}

// A later round meets the cells the first one packed. The symmetric FIR filter's pre-adder and
// coefficient cells cannot be rebuilt from their multiplier descriptions, so they stay when no MAC
// block is available (the budget stays unmet), and the function holds.
TEST(DspBudget, PackedPreadderCellSurvivesALaterRound) {
  std::unique_ptr<CDB_SGATE_NETLIST> nl =
      cdb_read_yosys_json_file(std::string(GW_SOURCE_DIR) + "/examples/fir_symmetric.json");
  std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*nl);
  run_flow(nl.get(), 48);
  CUT_MAC_UNIFIED_UTIL util;
  auto packed = [&] {
    unsigned n = 0;
    for (CDB_SGATE_WYSIWYG_GENERIC* c : macs(nl.get())) n += util.is_preadder_used(c) && util.is_coefficient_used(c);
    return n;
  };
  ASSERT_EQ(packed(), 3u);
  const unsigned packed_cells = packed();
  cfg_set_value("opt_num_mac_available", "0");
  msg_clear_posted();
  run_flow(nl.get(), 48);
  cfg_unset_value("opt_num_mac_available");
  EXPECT_EQ(packed(), packed_cells);
  EXPECT_EQ(macs(nl.get()).size(), packed_cells);
  EXPECT_TRUE(warning_posted());
  EXPECT_TRUE(expect_same_function(*before, *nl, cycles()));
}

}  // namespace
