// The host side of the choice-gate passes: the netlist's high-speed register set and how the
// critical-register query reads it, instance-name ids, ranking from the pins, the choice and
// register queries, and the timing analysis of netlists with duplicated registers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cdb_high_speed.h"
#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gw_internal_error.h"
#include "rtl_family_info.h"
#include "sutil_choice.h"
#include "sutil_dff_signal.h"
#include "sutil_plm.h"

namespace {

// Scans the whole node list for the id and gives null when nothing has it. The tests use the
// result unchecked, so an id they ask for has to exist in the netlist text.
CDB_SGATE_NODE* node_id(const CDB_SGATE_NETLIST* nl, uint32_t id) {
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_id() == id) return n;
  return nullptr;
}

// r1 -> AND -> XOR -> r2 is the longest path; r3 ends a shorter one; r4 only feeds itself.
const char* k_paths = R"(gwn 1
netlist "hs"
input 1 "a"
input 2 "b"
input 3 "c"
input 4 "clk"
dff 10 inst="top|r1" : d=1.0 clk=4.0
and 11 : 10.0 2.0
xor 12 : 11.0 3.0
dff 13 inst="top|r2" : d=12.0 clk=4.0
and 14 : 1.0 2.0
dff 15 inst="top|r3" : d=14.0 clk=4.0
xor 16 : 17.0 1.0
dff 17 inst="top|r4" : d=16.0 clk=4.0
output 20 "q2" : 13.0
output 21 "q3" : 15.0
end
)";

TEST(SutilChoice, HighSpeedSetKnowsWhichEndEachRegisterIs) {
  // The option is process-wide, and the cfg_reset at the end takes it back. The timing test
  // further down expects the analysis to be unavailable until it sets the option itself, so a
  // leftover setting would break it.
  cfg_set_value("timing_driven_synthesis", "on");
  auto nl = cdb_read_netlist_string(k_paths, "paths");
  // The set goes in empty. The call below fills it, and the size check at the end counts what it
  // added.
  nl->set_high_speed_registers(new CDB_SGATE_HIGH_SPEED_REGISTERS());
  CMP_FACADE_STANDIN facade;
  sutil_compute_high_speed_regs(&facade, nullptr, nl.get());
  const struct {
    uint32_t id;
    bool critical, source, destination;
  } rows[] = {{10, true, true, false}, {13, true, false, true}, {15, false, false, false}, {17, false, false, false}};
  // Registers 10 and 13 have two gates between them, the AND and the XOR. The path into 15 and the
  // loop around 17 have only one gate each, so neither register is critical.
  for (const auto& r : rows) {
    CDB_SGATE_HIGH_SPEED_REGISTER record;
    // Both flags start true on purpose: a query that left the record untouched for a register that
    // is not critical would then fail on rows 15 and 17.
    record.m_is_high_speed_source = record.m_is_high_speed_destination = true;
    EXPECT_EQ(sutil_dff_is_critical(nl.get(), node_id(nl.get(), r.id), nullptr, &record), r.critical) << r.id;
    EXPECT_EQ(record.m_is_high_speed_source, r.source) << r.id;
    EXPECT_EQ(record.m_is_high_speed_destination, r.destination) << r.id;
  }
  EXPECT_EQ(nl->get_high_speed_registers()->size(), 2u);
  cfg_reset();
}

TEST(SutilChoice, CriticalRegisterFromEachSource) {
  auto nl = cdb_read_netlist_string(k_paths, "paths");
  CDB_SGATE_NODE* r3 = node_id(nl.get(), 15);
  CDB_SGATE_HIGH_SPEED_REGISTER record;
  // The netlist has no high-speed set yet and the caller passes no names, so nothing can make r3
  // critical.
  EXPECT_FALSE(sutil_dff_is_critical(nl.get(), r3, nullptr, &record)) << "no set, no mark";
  // An entry by the output's name counts as well as one by the register's.
  r3->get_output_term(0)->set_instance_name("top|r3_q");
  auto* set = new CDB_SGATE_HIGH_SPEED_REGISTERS();
  // The entry is keyed by the output's name, top|r3_q, while the register itself is still called
  // top|r3. The two flags are source and then destination, as the checks below read them back.
  set->add(cdb_instance_name_id(r3->get_output_term(0)->get_instance_name()), false, true);
  nl->set_high_speed_registers(set);
  EXPECT_TRUE(sutil_dff_is_critical(nl.get(), r3, nullptr, &record));
  EXPECT_FALSE(record.m_is_high_speed_source);
  EXPECT_TRUE(record.m_is_high_speed_destination);
  // A name set of the caller, or a mark, says nothing about the end: both flags.
  CDB_SGATE_NODE* r1 = node_id(nl.get(), 10);
  SUTIL_CRITICAL_REG_NAMES names{r1->get_instance_name()};
  // The netlist's set holds only the entry for r3's output, so it is the caller's names that make
  // r1 critical here.
  EXPECT_TRUE(sutil_dff_is_critical(nl.get(), r1, &names, &record));
  EXPECT_TRUE(record.m_is_high_speed_source && record.m_is_high_speed_destination);
  // Register 17 is in neither set. The record still holds two true flags from the call before, so
  // the next check shows that a negative answer clears them.
  EXPECT_FALSE(sutil_dff_is_critical(nl.get(), node_id(nl.get(), 17), &names, &record));
  EXPECT_FALSE(record.m_is_high_speed_source || record.m_is_high_speed_destination);
  // A second set replaces the first.
  nl->set_high_speed_registers(new CDB_SGATE_HIGH_SPEED_REGISTERS());
  // The same register was critical under the first set, and the new one is empty. The null last
  // argument shows that a caller may ask without wanting the flags.
  EXPECT_FALSE(sutil_dff_is_critical(nl.get(), r3, nullptr, nullptr));
}

TEST(SutilChoice, InstanceNameIdsStandForTheText) {
  HDB_INSTANCE_NAME a("top|q"), b("top|q"), c("top|r");
  EXPECT_EQ(cdb_instance_name_id(nullptr), 0u);
  EXPECT_NE(cdb_instance_name_id(&a), 0u);
  // a and b are separate objects with equal text, so equal ids here cannot come from comparing
  // addresses.
  EXPECT_EQ(cdb_instance_name_id(&a), cdb_instance_name_id(&b));
  EXPECT_NE(cdb_instance_name_id(&a), cdb_instance_name_id(&c));
  EXPECT_TRUE(cdb_same_instance_name(&a, &b));
  EXPECT_FALSE(cdb_same_instance_name(&a, &c));
  EXPECT_FALSE(cdb_same_instance_name(&a, nullptr));
  // Two null names both have id 0 and still do not count as the same name, so comparing ids alone
  // is no substitute for this call.
  EXPECT_FALSE(cdb_same_instance_name(nullptr, nullptr));
}

// A rank is the distance back from an output pin: 13 drives output 20 and gets 1, then 12 gets 2,
// 11 gets 3 and 10 gets 4. Rank 0 means the walk never arrived, as for 16 and 17, which only feed
// each other.
TEST(SutilChoice, RanksFromTheOutputPins) {
  auto nl = cdb_read_netlist_string(k_paths, "paths");
  const struct {
    bool through_registers;
    uint32_t id, rank;
  } rows[] = {
      {true, 13, 1}, {true, 15, 1}, {true, 12, 2}, {true, 14, 2}, {true, 11, 3}, {true, 10, 4}, {true, 1, 3},
      {true, 17, 0}, {true, 16, 0}, {false, 13, 1}, {false, 12, 0}, {false, 10, 0},
  };
  for (const auto& r : rows) {
    // The walk is repeated for each row. When it may not pass registers it stops at 13, so 12 and
    // 10 must read 0 although earlier rows left them at 2 and 4; old ranks have to be cleared.
    nl->dfs(CDB_IO_OUTPUT, false, r.through_registers, false);
    EXPECT_EQ(node_id(nl.get(), r.id)->get_output_term(0)->m_rank, r.rank) << r.id << " " << r.through_registers;
  }
  // The topological ranks come back with the next use.
  auto fresh = cdb_read_netlist_string(k_paths, "paths");
  // This copy is never ranked from its outputs, so its ranks are the reference for what
  // prepare_for_use must restore in the first netlist.
  fresh->prepare_for_use();
  nl->prepare_for_use();
  for (uint32_t id : {1u, 10u, 12u, 16u})
    EXPECT_EQ(node_id(nl.get(), id)->get_output_term(0)->get_rank(), node_id(fresh.get(), id)->get_output_term(0)->get_rank()) << id;
}

TEST(SutilChoice, ChoiceRegisterAndBufferQueries) {
  auto nl = cdb_read_netlist_string(R"(gwn 1
netlist "q"
input 1 "a"
input 2 "clk"
op 3 kind=CHOICE
  port A in : 1.0
  port B in : 1.0
  port O out 1
op 4 kind=MUX
  port A in : 1.0
  port B in : 1.0 2.0
  port O out 1
buf 5 type=soft : 1.0
csum 6 : s=1.0 c=1.0
dff 7 : d=1.0 clk=2.0
output 8 "y" : 3.0
end
)", "q");
  RTL_FAMILY_INFO family(8);
  // This flip-flop is never added to the netlist, so the unique_ptr has to delete it.
  std::unique_ptr<CDB_SGATE_WYSIWYG> ff(family.make_family_wys_lc_ff(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(sutil_is_a_choice_op(node_id(nl.get(), 3)));
  // Node 4 has ports with the same names as node 3, so the kind decides the answer and not the
  // port layout.
  EXPECT_FALSE(sutil_is_a_choice_op(node_id(nl.get(), 4)));
  EXPECT_FALSE(sutil_is_a_choice_op(nullptr));
  EXPECT_TRUE(sutil_is_a_dff(node_id(nl.get(), 7), false));
  EXPECT_TRUE(sutil_is_a_dff(ff.get(), true));
  // The second argument decides whether a family cell counts as a register; the plain dff above
  // counts without it.
  EXPECT_FALSE(sutil_is_a_dff(ff.get(), false));
  EXPECT_TRUE(sutil_is_a_buffer(node_id(nl.get(), 5), false));
  EXPECT_FALSE(sutil_is_a_buffer(node_id(nl.get(), 6), false));
  // With the flag set, the carry-sum node counts as a buffer too; without it only the ordinary
  // buffer does.
  EXPECT_TRUE(sutil_is_a_buffer(node_id(nl.get(), 6), true));
}

TEST(SutilChoice, TimingWithDuplicatedRegisters) {
  auto nl = cdb_read_netlist_string(k_paths, "paths");
  CMP_FACADE_STANDIN facade;
  EXPECT_FALSE(sutil_ssc_can_run_timing_analysis_in_dazo(&facade, nullptr));
  cfg_set_value("timing_driven_synthesis", "on");
  EXPECT_TRUE(sutil_ssc_can_run_timing_analysis_in_dazo(&facade, nullptr));
  SSC_TIMING_MAP map;
  SSC_DUPLICATE_REGISTER_PAIRS pairs = {{node_id(nl.get(), 10)->get_output_term(0), node_id(nl.get(), 13)->get_output_term(0)}};
  int base = 0;
  EXPECT_TRUE(sutil_ssc_perform_timing_analysis(&facade, nullptr, nl.get(), &map, &pairs, &base, nullptr, true, nullptr, false));
  // The base delay equals the two gates between r1 and r2. The data input of r2 ends that longest
  // path, so its slack is 0.
  EXPECT_EQ(base, 2);
  EXPECT_EQ(map.at(node_id(nl.get(), 13)->get_input_term(0)).m_slack, 0);
  cfg_set_value("ssc_dazo_timing_fails", "on");
  EXPECT_FALSE(sutil_ssc_perform_timing_analysis(&facade, nullptr, nl.get(), &map, &pairs, &base, nullptr, true, nullptr, false));
  // A failed analysis also empties the map that the successful run filled, so results from an
  // earlier run cannot be read after a failure.
  EXPECT_TRUE(map.empty());
  // Node 11 is an AND gate, and a pair that names a gate where a register belongs raises an
  // internal error instead of returning false.
  pairs.push_back({node_id(nl.get(), 11)->get_output_term(0), node_id(nl.get(), 13)->get_output_term(0)});
  EXPECT_NE(internal_error_of([&] {
              sutil_ssc_perform_timing_analysis(&facade, nullptr, nl.get(), &map, &pairs, &base, nullptr, true, nullptr, false);
            }),
            "");
  cfg_reset();
}

}  // namespace
