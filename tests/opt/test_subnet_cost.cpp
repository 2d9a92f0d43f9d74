// Centi-BLE cost of sub-netlists: single gates of every priced kind and small packings, against
// the cost model's integer arithmetic.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cmp_facade.h"
#include "gw_equiv.h"
#include "msg_internal_error.h"
#include "opt_other_subnet.h"

namespace {

// Input pins 201..216 ("i1".."i16", read as "N.0" through pin(N)), the gates, and one output pin per gate output (ids from 100).
std::string netlist_of(const std::vector<std::string>& gates, const std::vector<std::string>& outputs) {
  std::string s = "gwn 1\nnetlist \"c\"\n";
  for (int i = 1; i <= 16; ++i) s += "input " + std::to_string(200 + i) + " \"i" + std::to_string(i) + "\"\n";
  for (const std::string& g : gates) s += g + "\n";
  int id = 100;
  for (const std::string& o : outputs) {
    s += "output " + std::to_string(id) + " \"o" + std::to_string(id) + "\" : " + o + "\n";
    ++id;
  }
  return s + "end\n";
}

// Cuts every gate of the netlist (no pins) out and prices it.
struct PRICED {
  std::unique_ptr<CDB_SGATE_NETLIST> nl;
  CMP_FACADE_STANDIN facade;
  std::unique_ptr<OPT_OTHER_SUBNET> sub;
  int cost = 0;
};

void price(PRICED& p, const std::string& text) {
  p.nl = cdb_read_netlist_string(text, "fixture");
  std::vector<CDB_SGATE_NODE*> gates;
  for (CDB_SGATE_NODE* n : p.nl->get_nodes())
    if (n->get_sgate_type() != CDB_SGATE_IO_ENUM) gates.push_back(n);
  p.sub = std::make_unique<OPT_OTHER_SUBNET>(p.nl.get(), &p.facade);
  p.sub->create_subnetlist(&gates);
  p.cost = p.sub->compute_cost();
}

std::string inputs(int from, int count, const char* port = "") {
  std::string s;
  for (int i = 0; i < count; ++i) s += " " + std::to_string(200 + from + i) + ".0" + port;
  return s;
}

std::string lut(int id, const char* mask, int first_input, int count) {
  return "lut " + std::to_string(id) + " mask=" + mask + " :" + inputs(first_input, count);
}

struct COST_CASE {
  const char* name;
  std::vector<std::string> gates;
  std::vector<std::string> outputs;
  int cost;
};

class SubnetCost : public ::testing::TestWithParam<COST_CASE> {};

TEST_P(SubnetCost, MatchesTheModel) {
  const COST_CASE& c = GetParam();
  PRICED p;
  price(p, netlist_of(c.gates, c.outputs));
  EXPECT_EQ(p.cost, c.cost);
}

const COST_CASE k_cost_cases[] = {
    {"pins_only", {}, {"201.0"}, 0},
    // (250 x 4A - 250 B + 90 S) / 100, truncated: one gate of each LUT size.
    {"lut0", {"lut 10 mask=0x1"}, {"10.0"}, 100},
    {"lut1_rounds_down", {lut(10, "0x2", 1, 1)}, {"10.0"}, 100},         // 100.9
    {"lut2", {lut(10, "0x8", 1, 2)}, {"10.0"}, 101},                     // 101.8
    {"lut3_rounds_down", {lut(10, "0x80", 1, 3)}, {"10.0"}, 102},        // 102.7
    {"lut4", {lut(10, "0x8000", 1, 4)}, {"10.0"}, 103},                  // 103.6
    {"lut5", {lut(10, "0x80000000", 1, 5)}, {"10.0"}, 112},              // 112.9
    {"lut6", {lut(10, "0x8000000000000000", 1, 6)}, {"10.0"}, 182},
    // A four-input LUT that ignores its last input prices as three inputs.
    {"lut4_three_used", {lut(10, "0x8080", 1, 4)}, {"10.0"}, 102},
    // Two five-input LUTs on two common sources share an element: A = 2, B = 0.
    {"lut5_pair", {lut(10, "0x80000000", 1, 5), lut(11, "0x80000000", 4, 5)}, {"10.0", "11.0"}, 210},
    // Without two common sources each is alone: A = 4, B = 2.
    {"lut5_apart", {lut(10, "0x80000000", 1, 5), lut(11, "0x80000000", 6, 5)}, {"10.0", "11.0"}, 225},
    // A five-input LUT beside a small one: m = 1, A = 2, B = 0.
    {"lut5_with_lut2", {lut(10, "0x80000000", 1, 5), lut(11, "0x8", 7, 2)}, {"10.0", "11.0"}, 207},
    {"lut4_and_lut3", {lut(10, "0x8000", 1, 4), lut(11, "0x80", 7, 3)}, {"10.0", "11.0"}, 206},  // 206.3
    // Pellmar comb cells: by data inputs, seven and more at 200, arithmetic ones at 25.
    {"wys_four",
     {"wys 10 cell=0 mask=0xFF outs=1 :" + inputs(1, 1, "@dataa") + inputs(2, 1, "@datab") + inputs(3, 1, "@datac") +
      inputs(4, 1, "@datad") + "\n  out 0 type=combout"},
     {"10.0"},
     103},
    {"wys_seven",
     {"wys 10 cell=0 modes=120 mask=0xFF outs=1 :" + inputs(1, 1, "@dataa") + inputs(2, 1, "@datab") +
      inputs(3, 1, "@datac") + inputs(4, 1, "@datad") + inputs(5, 1, "@datae") + inputs(6, 1, "@dataf") +
      inputs(7, 1, "@datag") + "\n  out 0 type=combout"},
     {"10.0"},
     200},
    {"wys_cheap_rounds_down",
     {"wys 10 cell=0 mask=0x000000FF0000FF00 outs=1 :" + inputs(1, 1, "@datad") + inputs(2, 1, "@dataf") +
      "\n  out 0 type=sum"},
     {"10.0"},
     32},  // 32.5
    // Gates the model cannot price.
    {"mux", {"mux 10 : 201.0 202.0 203.0"}, {"10.0"}, -1},
    {"register", {"dff 10 : d=201.0 clk=202.0"}, {"10.0"}, -1},
    {"comb", {"and 10 : 201.0 202.0"}, {"10.0"}, -1},
    {"lut_beside_comb", {lut(10, "0x8", 1, 2), "or 11 : 10.0 203.0"}, {"11.0"}, -1},
};

INSTANTIATE_TEST_SUITE_P(Cases, SubnetCost, ::testing::ValuesIn(k_cost_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SubnetCostPacking, FiveInputPairingAndSmallSharing) {
  struct ROW {
    std::vector<std::string> gates;
    int a, b;
  };
  const std::vector<ROW> rows = {
      {{lut(10, "0x80000000", 1, 5)}, 2, 1},
      {{lut(10, "0x80000000", 1, 5), lut(11, "0x80000000", 4, 5)}, 2, 0},
      {{lut(10, "0x80000000", 1, 5), lut(11, "0x8", 7, 2)}, 2, 0},
      {{lut(10, "0x80000000", 1, 5), lut(11, "0x80000000", 6, 5), lut(12, "0x80", 12, 3)}, 4, 1},
      {{lut(10, "0x8000", 1, 4), lut(11, "0x8", 5, 2), lut(12, "0x2", 7, 1)}, 3, 0},
  };
  for (const ROW& r : rows) {
    std::vector<std::string> outs;
    for (size_t i = 0; i < r.gates.size(); ++i) outs.push_back(std::to_string(10 + i) + ".0");
    PRICED p;
    price(p, netlist_of(r.gates, outs));
    int a = -7, b = -7;
    ASSERT_TRUE(p.sub->count_packing_units(a, b));
    EXPECT_EQ(a, r.a) << r.gates[0];
    EXPECT_EQ(b, r.b) << r.gates[0];
  }
}

// Mask over six inputs of f = s0 & s1 & s2 & s3 & p & !n, where role[i] says which of s0..s3 (0-3),
// p (4) or n (5) input i carries.
std::string mask_for(const int role[6]) {
  uint64_t m = 0;
  for (unsigned r = 0; r < 64; ++r) {
    bool v[6];
    for (unsigned i = 0; i < 6; ++i) v[role[i]] = (r >> i) & 1;
    if (v[0] && v[1] && v[2] && v[3] && v[4] && !v[5]) m |= 1ull << r;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%016llX", static_cast<unsigned long long>(m));
  return buf;
}

TEST(SubnetCostPacking, SixInputLutsWithTheSameFunctionShareASlotPair) {
  const int role_a[6] = {0, 1, 2, 3, 4, 5};
  const int role_b_same[6] = {1, 0, 2, 3, 4, 5};     // shared inputs reordered
  const int role_b_swapped[6] = {2, 0, 1, 3, 5, 4};  // and the private ones swapped
  for (const int* role_b : {role_b_same, role_b_swapped}) {
    // Shared sources 1-4, a's private 5, 6, b's private 7, 8.
    std::string b = "lut 11 mask=" + mask_for(role_b) + " :";
    for (int i = 0; i < 6; ++i) {
      // Input i of b carries role role_b[i]: shared role k reads source k + 1, p reads 7, n reads 8.
      const int role = role_b[i];
      b += " " + std::to_string(200 + (role < 4 ? role + 1 : (role == 4 ? 7 : 8))) + ".0";
    }
    PRICED p;
    price(p, netlist_of({"lut 10 mask=" + mask_for(role_a) + " :" + inputs(1, 6), b}, {"10.0", "11.0"}));
    std::unique_ptr<CDB_SGATE_NETLIST> before = clone_netlist(*p.sub->m_subnet);
    EXPECT_EQ(p.cost, (250 * 8 + 90 * 360) / 100);
    // The rotations stay, and keep each LUT's function.
    EXPECT_TRUE(expect_same_function(*before, *p.sub->m_subnet));
  }
  // Different functions over the same sources take two slots each.
  PRICED q;
  price(q, netlist_of({"lut 10 mask=" + mask_for(role_a) + " :" + inputs(1, 6),
                       "lut 11 mask=0x8000000000000000 :" + inputs(1, 4) + inputs(7, 2)},
                      {"10.0", "11.0"}));
  EXPECT_EQ(q.cost, (250 * 16 + 90 * 360) / 100);
}

TEST(SubnetCostPacking, CellQueriesRefuseOtherGates) {
  PRICED p;
  price(p, netlist_of({"and 10 : 201.0 202.0"}, {"10.0"}));
  CDB_SGATE_NODE* gate = p.nl->get_nodes().at(16);
  EXPECT_THROW(opt_plm_wys_comb_is_cheap(gate), MSG_INTERNAL_ERROR_EXCEPTION);
  EXPECT_THROW(opt_count_plm_wys_comb_inputs(gate), MSG_INTERNAL_ERROR_EXCEPTION);
}

}  // namespace
