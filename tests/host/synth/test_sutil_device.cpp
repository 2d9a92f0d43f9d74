// The device, floorplan and partition queries of the MAC budget, the adder operand repair and the
// register pipeline behind a bus.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "gw_net_builder.h"
#include "sutil_crit_pins.h"
#include "sutil_device.h"
#include "sutil_dsp_bus.h"

using gwnet::NB;
using gwnet::S;

namespace {

TEST(SutilDevice, DeviceIsLegalOnceConfigured) {
  // The object is built before any configuration and still sees it later, because the resource
  // data is static and shared by the instances.
  SUTIL_DEVICE device(nullptr);
  EXPECT_FALSE(device.is_legal());
  EXPECT_EQ(device.get_resource_count(DEV_ELEMENT_TYPE_MAC), -1);
  SUTIL_DEVICE::configure_device({{DEV_ELEMENT_TYPE_MAC, 12}});
  EXPECT_TRUE(device.is_legal());
  EXPECT_EQ(device.get_resource_count(DEV_ELEMENT_TYPE_MAC), 12);
  // A type left out of the configuration gives -1, the same answer as with no device at all, so
  // callers must not read it as a count of zero.
  EXPECT_EQ(device.get_resource_count(DEV_ELEMENT_TYPE_DSP_BLOCK), -1);
  SUTIL_DEVICE::reset_device();
  EXPECT_FALSE(device.is_legal());
}

TEST(SutilDevice, NodeBelongsToTheInnermostRegion) {
  WTK_UTIL::configure_region(1, "top|a", {{DEV_ELEMENT_TYPE_MAC, 4}});
  // Region 2 lies inside region 1 and allows no MAC at all. It still claims the nodes below it, so
  // a limit of 0 does not pass them on to the outer region.
  WTK_UTIL::configure_region(2, "top|a|b", {{DEV_ELEMENT_TYPE_MAC, 0}, {DEV_ELEMENT_TYPE_DSP_BLOCK, 2}});
  WTK_UTIL wtk(nullptr);
  struct CASE {
    const char* path;
    int region;
  };
  // Paths match by whole hierarchy levels: top|a itself belongs to region 1, but top|ab|x does
  // not, although its text starts the same way. Region 0 stands for no region.
  for (const CASE& c : {CASE{"top|a|x", 1}, CASE{"top|a", 1}, CASE{"top|a|b|m~mac_3", 2}, CASE{"top|ab|x", 0},
                        CASE{"top", 0}, CASE{"", 0}})
    EXPECT_EQ(wtk.get_floorplan_region_for_node(c.path, DEV_ELEMENT_TYPE_MAC), c.region) << c.path;
  EXPECT_EQ(wtk.get_max_resources_in_floorplan_region_of_type(2, DEV_ELEMENT_TYPE_DSP_BLOCK), 2);
  // Region 1 sets no DSP block limit, which gives -1 and not the limit of the region nested in it.
  EXPECT_EQ(wtk.get_max_resources_in_floorplan_region_of_type(1, DEV_ELEMENT_TYPE_DSP_BLOCK), -1);
  EXPECT_EQ(wtk.get_max_resources_in_floorplan_region_of_type(0, DEV_ELEMENT_TYPE_MAC), -1);
  // The regions are static, so the reset also reaches the wtk object that already exists and keeps
  // them out of other tests.
  WTK_UTIL::reset_floorplan();
  EXPECT_EQ(wtk.get_floorplan_region_for_node("top|a|x", DEV_ELEMENT_TYPE_MAC), 0);
}

TEST(SutilDevice, PartitionHoldsItsSubtree) {
  IDU_PARTITION_MANAGER* mgr = IDU_PARTITION_MANAGER::create_instance();
  mgr->add_partition("top|p", "p", 3);
  // The lookup climbs from a path two levels below to the partition that holds it. A sibling with
  // a longer name, top|pq, and the parent, top, both find nothing.
  IDU_PARTITION* p = mgr->get_partition_by_short_hpath("top|p|q|r");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->get_id(), 3);
  EXPECT_EQ(mgr->get_partition_short_hpath(p), "top|p");
  EXPECT_EQ(mgr->get_partition_by_short_hpath("top|pq"), nullptr);
  EXPECT_EQ(mgr->get_partition_by_short_hpath("top"), nullptr);
  IDU_PARTITION_MANAGER::destroy_instance();

  HDB_INSTANCE_NAME root("top");
  EXPECT_NE(hdb_find_in_descendants(&root, "top|p"), nullptr);
  // The root counts as one of its own descendants, and the path to find is given in full, starting
  // with the root's name.
  EXPECT_NE(hdb_find_in_descendants(&root, "top"), nullptr);
  EXPECT_EQ(hdb_find_in_descendants(&root, "topx|p"), nullptr);
  EXPECT_EQ(hdb_find_in_descendants(nullptr, "top"), nullptr);
}

TEST(SutilDspBus, UnconnectedAdderBitsAreTiedToGnd) {
  NB nb;
  CDB_SGATE_OPERATOR* add = nb.op(CDB_OPER_ADDITION, "add");
  NB::port_in(add, CDB_OPER_PORT_TYPE_A, nb.bus("a", 3));
  NB::port_in(add, CDB_OPER_PORT_TYPE_B, nb.bus("b", 3));
  // Only bit 2 of B loses its driver; bit 2 of A stays connected and must come through the repair
  // unchanged.
  add->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(2)->disconnect_from_source();
  NB::port_out(add, CDB_OPER_PORT_TYPE_O, 3);
  EXPECT_TRUE(sutil_fix_constant_adder_bus(add));
  EXPECT_TRUE(add->get_port(CDB_OPER_PORT_TYPE_B)->get_iterm(2)->is_gnd());
  EXPECT_NE(add->get_port(CDB_OPER_PORT_TYPE_A)->get_iterm(2)->get_source(), nullptr);
  // The result says whether anything was changed. The first call already tied the open bit, so a
  // second one finds nothing to do.
  EXPECT_FALSE(sutil_fix_constant_adder_bus(add));
  CDB_SGATE_OPERATOR* mult = nb.op(CDB_OPER_MULTIPLY, "mult");
  EXPECT_FALSE(sutil_fix_constant_adder_bus(mult));
}

// A register stage behind every bit, with one clock and enable; a second load, an inverted data
// input or another enable leaves no stage.
TEST(SutilDspBus, SimplePipelineNeedsOneLoadPerBitAndOneSignalSet) {
  enum SPOIL { NONE, SECOND_LOAD, INVERTED_DATA, OTHER_ENABLE };
  for (SPOIL spoil : {NONE, SECOND_LOAD, INVERTED_DATA, OTHER_ENABLE}) {
    NB nb;
    const S clk = nb.in("clk"), ena = nb.in("ena"), ena2 = nb.in("ena2");
    std::vector<S> bus = nb.bus("d", 3);
    std::vector<CDB_SGATE_OTERM*> src, q;
    for (unsigned i = 0; i < bus.size(); ++i) {
      auto* r = new CDB_SGATE_DFF(nullptr);
      nb.nl->add_node(r);
      r->create_output_term();
      // The spoiled bits are 1 and 2 and not bit 0, so a check that looked only at the first
      // register would miss them. Input 0 of the register is data, 1 the clock and 4 the enable.
      gwnet::connect(r->get_input_term(0), (spoil == INVERTED_DATA && i == 1) ? ~bus[i] : bus[i]);
      gwnet::connect(r->get_input_term(1), clk);
      gwnet::connect(r->get_input_term(4), (spoil == OTHER_ENABLE && i == 2) ? ena2 : ena);
      src.push_back(bus[i].o);
      q.push_back(r->get_output_term(0));
      nb.out("q" + std::to_string(i), S{r->get_output_term(0)});
    }
    // Bit 0 now drives an output pin as well as its register. Taking the register output in place
    // of the bit would leave that pin behind.
    if (spoil == SECOND_LOAD) nb.out("extra", bus[0]);
    std::vector<CDB_SGATE_OTERM*> stage;
    OPT_SECONDARY_SIGNALS signals;
    EXPECT_EQ(sutil_bus_get_simple_pipeline(src, &stage, &signals), spoil == NONE) << spoil;
    if (spoil == NONE) {
      // The stage lists the register outputs in bus order, so entry i belongs to bit i.
      EXPECT_EQ(stage, q);
      ASSERT_NE(signals.ena_iterm, nullptr);
      EXPECT_EQ(signals.ena_iterm->get_source(), ena.o);
      EXPECT_EQ(signals.clr_iterm, nullptr);
    } else {
      // A failure on a later bit must not leave the outputs of the earlier bits in the result.
      EXPECT_TRUE(stage.empty()) << spoil;
    }
  }
}

}  // namespace
