// Cell helpers of the sea-of-MUX pass: buffer excisions over a netlist, the adder-bit test and the
// ZLE counts of the device records.
#include <gtest/gtest.h>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "dev_device.h"
#include "gw_equiv.h"
#include "sutil_cells.h"

namespace {

unsigned count_kind(const CDB_SGATE_NETLIST& nl, CDB_SGATE_TYPE t) {
  unsigned c = 0;
  for (CDB_SGATE_NODE* n : nl.get_nodes()) c += n->get_sgate_type() == t;
  return c;
}

TEST(SutilCells, ExcisionsRemoveOnlyPassThroughBuffersAndKeepTheFunction) {
  // 10: a cut buffer; 11: an LCELL passing its datab through (inverted on its way in); 12: an
  // LCELL computing a and b, which stays; 13: a plain buffer, which stays.
  const char* text = R"(gwn 1
netlist "b"
input 1 "a"
input 2 "b"
buf 10 type=cut : 1.0
wys 11 cell=10 mask=0xCCCCCCCCCCCCCCCC outs=1 : 1.0@dataa ~2.0@datab
  out 0 type=combout
wys 12 cell=10 mask=0x8888888888888888 outs=1 : 1.0@dataa 2.0@datab
  out 0 type=combout
buf 13 : 2.0
output 20 "o0" : 10.0
output 21 "o1" : ~11.0
output 22 "o2" : 12.0
output 23 "o3" : 13.0
end
)";
  auto nl = cdb_read_netlist_string(text, "b");
  auto before = clone_netlist(*nl);
  EXPECT_EQ(sutil_excise_cut_buffers(nl.get()), 1);
  EXPECT_EQ(sutil_excise_lcell_buffers(nl.get()), 1);
  EXPECT_EQ(count_kind(*nl, CDB_SGATE_WYSIWYG_ENUM), 1u);
  EXPECT_EQ(count_kind(*nl, CDB_SGATE_BUFFER_ENUM), 1u);
  EXPECT_TRUE(expect_same_function(*before, *nl));
}

TEST(SutilCells, AdderBitTest) {
  const char* text = R"(gwn 1
netlist "a"
input 1 "a"
input 2 "b"
wys 10 cell=0 mask=0x6 outs=1 : 1.0@dataa 2.0@datab
  out 0 type=combout
wys 11 cell=0 mask=0x000000FF0000FF00 outs=2 : 1.0@datad 2.0@dataf
  out 0 type=sum
  out 1 type=cout
wys 12 cell=0 modes=118 mask=0x6 outs=1 : 1.0@dataa 2.0@datab
  out 0 type=combout
output 20 "o0" : 10.0
output 21 "o1" : 11.0
output 22 "o2" : 12.0
end
)";
  auto nl = cdb_read_netlist_string(text, "a");
  const std::pair<uint32_t, bool> cases[] = {{10, false}, {11, true}, {12, true}, {20, false}};
  for (const auto& [id, adder] : cases)
    for (CDB_SGATE_NODE* n : nl->get_nodes())
      if (n->get_id() == id) {
        EXPECT_EQ(sutil_wys_is_an_adder_bit(n), adder) << id;
      }
}

TEST(DevDevice, ZleCountsOfTheFabricRecords) {
  const struct {
    unsigned n;
    uint64_t v;
    unsigned zles;
  } cases[] = {{1, 0x2, 0}, {2, 0x8, 1}, {2, 0x6, 1}, {3, 0xCA, 1}, {3, 0x96, 3}, {4, 0x8000, 3}};
  for (const auto& c : cases) EXPECT_EQ(dev_min_mux_count(c.v, c.n), c.zles) << c.v;
  DMGR_UTILITY::create_typical_device(30);
  DEV_KS_INFO* ks = DMGR_UTILITY::get_current_device()->get_ks_info();
  std::vector<int> records;
  ks->get_matching_records(0, 14, CDB_LUTMASK(3, 0xCA).get_value(), records, false);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(ks->get_record_value(0, records[0], 3), 3u);
  EXPECT_EQ(ks->get_record_value(0, records[0], 1), 1u);
  // A function that ignores one of its inputs has no record over that input count.
  ks->get_matching_records(0, 14, CDB_LUTMASK(3, 0x66).get_value(), records, false);
  for (int r : records) EXPECT_NE(ks->get_record_value(0, r, 3), 3u);
  DMGR_UTILITY::create_typical_device(3);
  DMGR_UTILITY::get_current_device()->get_ks_info()->get_matching_records(0, 14, CDB_LUTMASK(3, 0xCA).get_value(),
                                                                          records, false);
  EXPECT_TRUE(records.empty());
}

}  // namespace
