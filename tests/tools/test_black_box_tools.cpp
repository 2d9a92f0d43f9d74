// Black boxes through gwhost's rounds and through the external judges: every round keeps the
// boxes, the logic that feeds them and the function (by simulation); Yosys reads the JSON gwhost
// writes and gives the instances back; berkeley-abc reads the BLIF and proves it equal to the
// netlist as read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cdb_blif.h"
#include "cdb_netlist_io.h"
#include "cdb_yosys_json.h"
#include "gw_equiv.h"
#include "gw_tools.h"
#include "plat_proc.h"

namespace fs = std::filesystem;

namespace {

// Two boxes with equal inputs (never merged), one with constants on its inputs, logic that only
// feeds a box, a register fed back through the boxes' outputs.
const char* const k_design = R"(module top(input clk, input rst, input [7:0] a, input [7:0] b, input [1:0] sel,
           output [7:0] y, output [7:0] w);
  wire [7:0] q1, q2, q3;
  reg [7:0] acc;
  wire [7:0] s = a + b;
  wire [7:0] m = sel[0] ? s : (a & b);
  ram8 u1 (.clk(clk), .d(m), .addr(a[3:0]), .q(q1));
  ram8 u2 (.clk(clk), .d(m), .addr(a[3:0]), .q(q2));
  ram8 #(.INIT(5)) u3 (.clk(clk), .d(8'h00), .addr({sel, 2'b10}), .q(q3));
  always @(posedge clk) if (rst) acc <= 0; else acc <= acc + (q1 ^ q2);
  assign y = acc;
  assign w = q3 | {8{sel[1]}};
endmodule
)";

fs::path scratch_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = fs::path(GW_BINARY_DIR) / "black_box_tools" / info->name();
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The design as Yosys writes it after proc and flatten, read into a netlist; the file is design.json.
std::unique_ptr<CDB_SGATE_NETLIST> design_json(const fs::path& dir) {
  std::ofstream(dir / "design.v") << k_design;
  GW_RUN_RESULT r = gw_run_in(dir, "yosys -q -p 'read_verilog design.v; hierarchy -top top; proc; flatten; opt_clean; "
                             "write_json design.json'");
  EXPECT_EQ(r.status, 0) << r.output;
  return cdb_read_yosys_json_file((dir / "design.json").string());
}

std::vector<const CDB_SGATE_BLACK_BOX*> boxes(const CDB_SGATE_NETLIST& nl) {
  std::vector<const CDB_SGATE_BLACK_BOX*> out;
  for (CDB_SGATE_NODE* n : nl.get_nodes())
    if (const CDB_SGATE_BLACK_BOX* b = cdb_cast_to_black_box(n)) out.push_back(b);
  return out;
}

TEST(BlackBoxTools, EveryRoundKeepsTheBoxesAndTheirFunction) {
  GW_REQUIRE_TOOL("yosys");
  const fs::path dir = scratch_dir();
  std::unique_ptr<CDB_SGATE_NETLIST> before = design_json(dir);
  ASSERT_EQ(boxes(*before).size(), 3u);
  const char* const rounds[] = {"--standard", "--pass 0", "--pass 1", "--pass 2", "--pass 3", "--pass 4",
                                "--single-hier", "--standard --map", "--family 8 -D parallel_synthesis=on",
                                "--family 2", "--family 14", "--family 31"};
  for (const char* round : rounds) {
    SCOPED_TRACE(round);
    GW_RUN_RESULT r = gw_run_in(dir, std::string(GW_TOOL) + " -q " + round + " design.json -o out.gwn");
    ASSERT_EQ(r.status, 0) << r.output;
    std::unique_ptr<CDB_SGATE_NETLIST> after = cdb_read_netlist_file((dir / "out.gwn").string());
    EXPECT_TRUE(expect_same_function(*before, *after));
    std::vector<const CDB_SGATE_BLACK_BOX*> kept = boxes(*after);
    ASSERT_EQ(kept.size(), 3u);
    for (const CDB_SGATE_BLACK_BOX* b : kept) {
      EXPECT_EQ(b->get_module(), "ram8");
      // Every input bit of u1 and u2 still reads logic (d, addr) or the clock pin, not a constant.
      if (b->get_name() == "u3") continue;
      for (unsigned i = 0; i < b->get_input_count(); ++i)
        EXPECT_NE(b->get_input_term(i)->get_source(), nullptr) << b->get_name() << " input " << i;
    }
  }
}

TEST(BlackBoxTools, YosysReadsTheJsonBackWithTheInstances) {
  GW_REQUIRE_TOOL("yosys");
  const fs::path dir = scratch_dir();
  std::unique_ptr<CDB_SGATE_NETLIST> before = design_json(dir);
  GW_RUN_RESULT r = gw_run_in(dir, std::string(GW_TOOL) + " -q --standard design.json -o ours.json");
  ASSERT_EQ(r.status, 0) << r.output;
  // The module is declared, so the hierarchy keeps the instances; Yosys's own JSON of them reads
  // back to the same boxes and function.
  r = gw_run_in(dir, "yosys -q -p 'read_json ours.json; hierarchy -top top; write_json yosys.json'");
  ASSERT_EQ(r.status, 0) << r.output;
  std::unique_ptr<CDB_SGATE_NETLIST> back = cdb_read_yosys_json_file((dir / "yosys.json").string(), "top");
  EXPECT_TRUE(expect_same_function(*before, *back));
  std::vector<const CDB_SGATE_BLACK_BOX*> a = boxes(*before), b = boxes(*back);
  ASSERT_EQ(b.size(), a.size());
  for (const CDB_SGATE_BLACK_BOX* x : a) {
    const CDB_SGATE_BLACK_BOX* y = nullptr;
    for (const CDB_SGATE_BLACK_BOX* c : b)
      if (c->get_name() == x->get_name()) y = c;
    ASSERT_NE(y, nullptr) << x->get_name();
    EXPECT_EQ(y->m_params, x->m_params) << x->get_name();
    EXPECT_EQ(y->m_attrs, x->m_attrs) << x->get_name();
    EXPECT_EQ(y->ports().size(), x->ports().size());
  }
  // A module without parameters passes Yosys's hierarchy check.
  std::ofstream(dir / "plain.v") << "module top(input a, output y); box u (.i(a), .o(y)); endmodule\n";
  r = gw_run_in(dir, "yosys -q -p 'read_verilog plain.v; hierarchy -top top; proc; write_json plain.json' && " +
                      std::string(GW_TOOL) + " -q --convert plain.json -o plain_ours.json && "
                      "yosys -q -p 'read_json plain_ours.json; hierarchy -check -top top; select -assert-count 1 t:box'");
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST(BlackBoxTools, AbcReadsTheBlifAndProvesTheRoundsEqual) {
  GW_REQUIRE_TOOL("yosys");
  GW_REQUIRE_TOOL("berkeley-abc");
  const fs::path dir = scratch_dir();
  std::unique_ptr<CDB_SGATE_NETLIST> before = design_json(dir);
  GW_RUN_RESULT r = gw_run_in(dir, std::string(GW_TOOL) + " -q --convert design.json -o before.blif && " +
                                 std::string(GW_TOOL) + " -q --standard design.json -o after.blif");
  ASSERT_EQ(r.status, 0) << r.output;
  std::unique_ptr<CDB_SGATE_NETLIST> back = cdb_read_blif_file((dir / "after.blif").string());
  EXPECT_TRUE(expect_same_function(*before, *back));
  EXPECT_EQ(boxes(*back).size(), 3u);
  r = gw_run_in(dir, "berkeley-abc -c 'dsec before.blif after.blif'");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Networks are equivalent"), std::string::npos) << r.output;
}

}  // namespace
