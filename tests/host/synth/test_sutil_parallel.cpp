// Partitioning for parallel sections: boundary nodes on register outputs, partition netlists that
// meet only through their pins, and the merge that puts one netlist back together with the
// function kept, also when the partitions were rewritten in between.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "gw_equiv.h"
#include "gw_parallel_design.h"
#include "rtl_host_calls.h"
#include "sutil_parallel.h"

namespace {

SIM_EQUIV_OPTIONS with_registers() {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  return o;
}

unsigned count_type(const CDB_SGATE_NETLIST& nl, CDB_SGATE_TYPE type) {
  unsigned n = 0;
  for (CDB_SGATE_NODE* node : nl.get_nodes()) n += node->get_sgate_type() == type;
  return n;
}

class SutilParallel : public ::testing::TestWithParam<unsigned> {};

TEST_P(SutilParallel, CutRewriteAndMergeKeepTheFunction) {
  const unsigned n = GetParam();
  auto nl = cdb_read_netlist_string(gw_parallel_design(n), "par");
  auto before = clone_netlist(*nl);
  const unsigned pins = count_type(*nl, CDB_SGATE_IO_ENUM);
  // Each register's loading logic and each output gate is a group of its own once the register
  // outputs are cut; the constant output gate is one more.
  EXPECT_EQ(sutil_get_num_partitions(nl.get()), static_cast<int>(std::min(2 * n + 1, SUTIL_MAX_PARTITIONS)));

  EXPECT_FALSE(sutil_netlist_has_boundary_sgates(nl.get()));
  sutil_partition_on_reg_boundary(nl.get(), nullptr, false);
  EXPECT_TRUE(sutil_netlist_has_boundary_sgates(nl.get()));
  EXPECT_EQ(count_type(*nl, CDB_SGATE_BOUNDARY_ENUM), n);
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));

  SUTIL_PARTITION_BOUNDARIES boundaries;
  std::vector<CDB_SGATE_NETLIST*> parts;
  sutil_get_partition_netlists(nullptr, nl.get(), boundaries, parts, false);
  EXPECT_TRUE(cdb_sgate_synthesis_is_running_in_parallel());
  ASSERT_EQ(parts.size(), std::min<size_t>(2 * n + 1, SUTIL_MAX_PARTITIONS));
  // Only the frame stays behind; every partition is a valid netlist of its own that sweeps.
  EXPECT_EQ(nl->get_node_count(), pins + n);
  unsigned gates = 0;
  for (CDB_SGATE_NETLIST* p : parts) {
    EXPECT_EQ(cdb_check_netlist(p), "");
    EXPECT_EQ(count_type(*p, CDB_SGATE_BOUNDARY_ENUM), 0u);
    p->sweep();
    gates += p->get_gate_count();
  }
  EXPECT_LT(gates, 5 * n + 1);  // the sweep folded the constant gate
  EXPECT_TRUE(sutil_merge_netlists(nl.get(), boundaries, parts));
  EXPECT_TRUE(parts.empty());
  EXPECT_EQ(cdb_check_netlist(nl.get()), "");
  sutil_check_name_ids(nl.get(), 0);
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));

  sutil_delete_partition_on_reg_boundary(nl.get());
  EXPECT_FALSE(sutil_netlist_has_boundary_sgates(nl.get()));
  EXPECT_TRUE(expect_same_function(*before, *nl, with_registers()));
}

INSTANTIATE_TEST_SUITE_P(Widths, SutilParallel, ::testing::Values(1u, 31u, 32u, 33u, 63u, 64u, 65u),
                         [](const auto& info) { return "w" + std::to_string(info.param); });

TEST(SutilParallelIds, NewNodesOfEachPartitionGetIdsOfTheirOwnAndFollowTheNetlistsOnceMerged) {
  auto nl = cdb_read_netlist_string(gw_parallel_design(8), "par");
  sutil_partition_on_reg_boundary(nl.get(), nullptr, false);
  SUTIL_PARTITION_BOUNDARIES boundaries;
  std::vector<CDB_SGATE_NETLIST*> parts;
  sutil_get_partition_netlists(nullptr, nl.get(), boundaries, parts, false);
  ASSERT_EQ(parts.size(), SUTIL_MAX_PARTITIONS);
  // A new register in every partition, without a name; each partition numbers from a range of
  // its own, far above the netlist's ids.
  std::vector<CDB_SGATE_NODE*> added;
  for (CDB_SGATE_NETLIST* p : parts) {
    added.push_back(new CDB_SGATE_DFF());
    p->add_node(added.back());
  }
  for (size_t i = 1; i < added.size(); ++i) EXPECT_GT(added[i]->get_id(), added[i - 1]->get_id() + 1000000u);
  EXPECT_TRUE(sutil_merge_netlists(nl.get(), boundaries, parts));
  // Merged, the new nodes follow the netlist's own ids in the order of their partitions, so that
  // the next id stays small (the host's LUT mapper sizes its tables by it).
  for (size_t i = 0; i < added.size(); ++i) EXPECT_EQ(added[i]->get_id(), boundaries.m_first_new_id + i);
  EXPECT_EQ(nl->next_id(), boundaries.m_first_new_id + added.size());
  sutil_check_name_ids(nl.get(), boundaries.m_first_new_id);
  sutil_fix_new_dff_and_latch_names(nl.get(), boundaries.m_first_new_id);
  unsigned renamed = 0;
  for (CDB_SGATE_NODE* node : nl->get_nodes())
    if (node->get_id() >= boundaries.m_first_new_id) {
      EXPECT_EQ(node->get_name(), "syn_" + std::to_string(node->get_id()));
      ++renamed;
    }
  EXPECT_EQ(renamed, SUTIL_MAX_PARTITIONS);
}

}  // namespace
