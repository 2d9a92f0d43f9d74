// The critical-signal mover, reached as the multi-level layer reaches it (callback slot 2), and its
// parts: the choice among rebuilds, the good-enough test, the encodings, the dump names and the
// trace. Every rebuild is checked against the netlist before it by the simulator, registers over
// several cycles.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_debug_capture.h"
#include "gw_equiv.h"
#include "gw_internal_error.h"
#include "map_lut.h"
#include "mls_interface.h"
#include "opt_delay_alg.h"
#include "opt_other_subnet.h"
#include "opt_root.h"
#include "rtl_host_calls.h"
#include "sutil_crit_pins.h"

namespace {

SIM_EQUIV_OPTIONS with_registers() {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  return o;
}

struct DESIGN {
  std::unique_ptr<CDB_SGATE_HIERARCHY> hierarchy;
  CDB_SGATE_NETLIST* nl = nullptr;
  std::unique_ptr<CDB_SGATE_NETLIST> before;
};

DESIGN read_design(const std::string& text, const char* hier = "top") {
  DESIGN d;
  d.hierarchy = std::make_unique<CDB_SGATE_HIERARCHY>(hier);
  d.nl = cdb_read_netlist_string(text, "fixture").release();
  d.hierarchy->set_netlist(d.nl);
  d.before = clone_netlist(*d.nl);
  return d;
}

// The multi-level layer's call of slot 2 on the design.
bool move_through_slot_2(DESIGN& d, CMP_FACADE* facade) {
  MLS_INTERFACE mls;
  mls.get_ready(d.nl, d.hierarchy.get(), facade, opt_get_mls_helpers());
  return mls.helper_move_critical_signals();
}

CDB_SGATE_NODE* node_id(const CDB_SGATE_NETLIST* nl, uint32_t id) {
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_id() == id) return n;
  return nullptr;
}

// The node that drives the first input of the register or output pin of that id.
CDB_SGATE_NODE* driver_of(const CDB_SGATE_NETLIST* nl, uint32_t id) {
  CDB_SGATE_NODE* n = node_id(nl, id);
  if (!n || !n->get_input_term(0) || !n->get_input_term(0)->get_source()) return nullptr;
  return n->get_input_term(0)->get_source()->get_my_node();
}

// A register r feeds a three-level cone with side inputs b..e into register q; gate 10 is also
// read by the output y, outside the cone of q.
const char* k_three_levels = R"(gwn 1
netlist "t"
input 1 "a"
input 2 "b"
input 3 "c"
input 4 "d"
input 5 "e"
input 6 "clk"
dff 7 "r" : d=1.0 clk=6.0
and 10 : 7.0 2.0 ~3.0
or 11 : 10.0 4.0
xor 12 : 11.0 5.0
dff 20 "q" : d=12.0 clk=6.0
output 30 "y" : 10.0
output 31 "z" : 20.0
end
)";

TEST(DelayAlg, OneCriticalSignalIntoAThreeLevelConeBecomesOneLut) {
  cfg_set_value("sutil_super_critical_pins", "r");
  DESIGN d = read_design(k_three_levels);
  CMP_FACADE_STANDIN facade;
  GW_DEBUG_CAPTURE trace;
  EXPECT_TRUE(move_through_slot_2(d, &facade));
  EXPECT_EQ(cdb_check_netlist(d.nl), "");
  EXPECT_TRUE(expect_same_function(*d.before, *d.nl, with_registers()));
  // q reads one LUT of r, d, e and the AND that b and c were split off into.
  CDB_SGATE_NODE* q_driver = driver_of(d.nl, 20);
  ASSERT_NE(q_driver, nullptr);
  EXPECT_EQ(q_driver->get_sgate_type(), CDB_SGATE_LUT_ENUM);
  EXPECT_EQ(q_driver->get_input_count(), 4u);
  EXPECT_TRUE(q_driver->m_lut_flags & 4);
  EXPECT_EQ(trace.count_prefix("Splitting off AND"), 1u);
  EXPECT_EQ(trace.count_prefix("Cloning gate AND 10"), 1u);
  EXPECT_TRUE(trace.has("Result move_critical_signals: moved 1 critical signals in 2 cones"));
}

}  // namespace
