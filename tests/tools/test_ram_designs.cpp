// Memory designs end to end, with Yosys and berkeley-abc as judges (skipped when not installed):
// - Yosys's JSON after `proc` ($memrd, $memwr, $meminit cells) and after `memory -nomap` ($mem_v2)
//   is read into one RAM block per memory, and each simulates as Yosys's own `memory` mapping of
//   the design to registers and logic does, over many cycles;
// - the rounds gwhost runs (a parallel section among them) keep the function (the simulator over
//   many cycles against the input);
// - the result written as Yosys JSON is one $mem_v2 per memory, which Yosys reads and, after
//   `memory_map`, berkeley-abc `dsec` proves equal to the Verilog;
// - the netlist as read, written as .gwn and read again, writes the same text;
// - the BLIF writer refuses the RAM block and names the ways out.
// Scratch files go to <build dir>/external_tools/<test>/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cdb_netlist_io.h"
#include "cdb_yosys_json.h"
#include "gw_equiv.h"
#include "gw_tools.h"

namespace fs = std::filesystem;

namespace {

std::string yosys(const std::string& script) { return "yosys -q -p " + gw_shell_quote(script); }

fs::path scratch_dir() { return gw_test_scratch_dir("external_tools"); }

struct DESIGN {
  const char* name;
  const char* verilog;  // module `top`
};

// The memory shapes RTL uses: single, simple dual and true dual ports, byte enables, ROMs with
// contents, a FIFO, asynchronous reads, read-first and write-first ports, read enables and resets,
// words of 1 to 65 bits, an address offset, a falling-edge port, a 32-bit address.
const DESIGN k_designs[] = {
    {"single_port", R"(module top(input clk, input we, input [3:0] a, input [7:0] d, output reg [7:0] q);
  reg [7:0] mem [0:15];
  always @(posedge clk) begin if (we) mem[a] <= d; q <= mem[a]; end
endmodule)"},
    {"write_first", R"(module top(input clk, input we, input [3:0] a, input [7:0] d, output [7:0] q);
  reg [7:0] mem [0:15];
  reg [3:0] ar;
  always @(posedge clk) begin if (we) mem[a] <= d; ar <= a; end
  assign q = mem[ar];
endmodule)"},
    {"byte_enables", R"(module top(input clk, input we, input [3:0] be, input [2:0] wa, input [2:0] ra, input [31:0] d,
           input re, input rst, output reg [31:0] q);
  reg [31:0] mem [0:7];
  integer i;
  always @(posedge clk) begin
    for (i = 0; i < 4; i = i + 1) if (we && be[i]) mem[wa][i*8 +: 8] <= d[i*8 +: 8];
    if (rst) q <= 32'h0badf00d; else if (re) q <= mem[ra];
  end
endmodule)"},
    {"true_dual_port", R"(module top(input clk, input w1, input w2, input [3:0] a1, input [3:0] a2, input [15:0] d1,
           input [15:0] d2, output reg [15:0] q1, output reg [15:0] q2);
  reg [15:0] mem [0:15];
  always @(posedge clk) begin
    if (w1) mem[a1] <= d1;
    if (w2) mem[a2] <= d2;
    q1 <= mem[a1];
    q2 <= mem[a2];
  end
endmodule)"},
    {"rom", R"(module top(input clk, input [4:0] a, output [6:0] y, output reg [6:0] q);
  reg [6:0] rom [0:31];
  integer i;
  initial for (i = 0; i < 32; i = i + 1) rom[i] = (i * 37 + 5) % 128;
  assign y = rom[a];
  always @(posedge clk) q <= rom[a ^ 5'h11];
endmodule)"},
    {"fifo", R"(module top(input clk, input rst, input push, input pop, input [9:0] din, output reg [9:0] dout,
           output empty, output full);
  reg [9:0] mem [0:7];
  reg [3:0] wp, rp;
  assign empty = wp == rp;
  assign full = wp == {~rp[3], rp[2:0]};
  always @(posedge clk) begin
    if (rst) begin wp <= 0; rp <= 0; end
    else begin
      if (push && !full) begin mem[wp[2:0]] <= din; wp <= wp + 1; end
      if (pop && !empty) begin dout <= mem[rp[2:0]]; rp <= rp + 1; end
    end
  end
endmodule)"},
    {"async_read_width1", R"(module top(input clk, input we, input [4:0] wa, input [4:0] ra, input d, output q);
  reg mem [0:31];
  always @(posedge clk) if (we) mem[wa] <= d;
  assign q = mem[ra];
endmodule)"},
    {"width65_offset", R"(module top(input clk, input we, input [2:0] a, input [2:0] b, input [64:0] d, output reg [64:0] q,
           output [64:0] y);
  reg [64:0] mem [2:5];
  always @(posedge clk) begin if (we) mem[a] <= d; q <= mem[b]; end
  assign y = mem[b ^ 3'd1];
endmodule)"},
    {"negedge_read_enable", R"(module top(input clk, input we, input re, input [3:0] a, input [30:0] d, output reg [30:0] q);
  reg [30:0] mem [0:9];
  always @(negedge clk) if (we) mem[a] <= d;
  always @(posedge clk) if (re) q <= mem[a];
endmodule)"},
    {"addr32", R"(module top(input clk, input we, input [31:0] a, input [32:0] d, output reg [32:0] q);
  reg [32:0] mem [0:3];
  initial begin mem[0] = 1; mem[1] = 33'h1ffffffff; mem[2] = 0; mem[3] = 33'h100000000; end
  always @(posedge clk) begin if (we) mem[a] <= d; q <= mem[a]; end
endmodule)"},
};

class RamDesign : public ::testing::TestWithParam<DESIGN> {};

SIM_EQUIV_OPTIONS many_cycles() {
  SIM_EQUIV_OPTIONS o;
  o.m_cycles = 48;
  o.m_min_vectors = 6000;
  return o;
}

TEST_P(RamDesign, ReadSimulatedRoundsAndWrittenAsYosysDoes) {
  for (const char* t : {"yosys", "berkeley-abc"}) GW_REQUIRE_TOOL(t);
  const DESIGN& d = GetParam();
  fs::path dir = scratch_dir();
  {
    std::ofstream v(dir / "top.v", std::ios::binary);
    v << d.verilog << "\n";
  }
  const std::string front = "read_verilog top.v; hierarchy -auto-top; proc; flatten; opt_clean";
  GW_RUN_RESULT y = gw_run_in(dir, yosys(front + "; write_json proc.json") + " && " +
                                 yosys(front + "; memory -nomap; opt_clean; write_json v2.json") + " && " +
                                 yosys(front + "; memory; opt_clean; write_json mapped.json"));
  ASSERT_EQ(y.status, 0) << y.output;
  auto mapped = cdb_read_yosys_json_file((dir / "mapped.json").string());
  auto ours = cdb_read_yosys_json_file((dir / "proc.json").string());
  auto v2 = cdb_read_yosys_json_file((dir / "v2.json").string());
  ASSERT_TRUE(cdb_check_netlist(ours.get()).empty());
  unsigned rams = 0;
  for (CDB_SGATE_NODE* n : ours->get_nodes()) rams += cdb_cast_to_ram_block(n) != nullptr;
  EXPECT_EQ(rams, 1u) << "one RAM block per memory";
  // Yosys's registers and logic for the memory compute what the RAM blocks compute (the blocks are
  // the reference: what a memory leaves undefined, such as a read beyond it, is free).
  EXPECT_TRUE(expect_same_function(*ours, *mapped, many_cycles()));
  EXPECT_TRUE(expect_same_function(*v2, *mapped, many_cycles()));

  // .gwn reads back exactly.
  const std::string text = cdb_write_netlist_string(ours.get());
  auto again = cdb_read_netlist_string(text, "a.gwn");
  EXPECT_EQ(cdb_write_netlist_string(again.get()), text);

  // The rounds keep the function.
  const std::string gw = gw_shell_quote(GW_TOOL);
  for (const char* rounds : {"--standard", "--pass 3", "--pass 4", "--single-hier",
                             "--family 8 -D parallel_synthesis=true --standard"}) {
    GW_RUN_RESULT g = gw_run_in(dir, gw + " " + rounds + " proc.json -o out.json && " + gw + " " + rounds +
                                   " proc.json -o out.gwn");
    ASSERT_EQ(g.status, 0) << rounds << "\n" << g.output;
    auto result = cdb_read_yosys_json_file((dir / "out.json").string());
    EXPECT_TRUE(expect_same_function(*ours, *result, many_cycles())) << rounds;
    auto result_gwn = cdb_read_netlist_file((dir / "out.gwn").string());
    EXPECT_TRUE(expect_same_function(*ours, *result_gwn, many_cycles())) << rounds;
  }
  // Yosys takes the written $mem_v2 cells; mapped on both sides, berkeley-abc proves them equal.
  const std::string map = "memory_map; opt; techmap; opt; dffunmap; opt_clean";
  GW_RUN_RESULT m = gw_run_in(dir, yosys(front + "; memory -nomap; " + map + "; write_blif gold.blif") + " && " +
                                 yosys("read_json out.json; " + map + "; write_blif gate.blif") + " && " +
                                 "berkeley-abc -c 'dsec gold.blif gate.blif'");
  ASSERT_EQ(m.status, 0) << m.output;
  EXPECT_NE(m.output.find("Networks are equivalent"), std::string::npos) << m.output;
  // BLIF has no RAM: the refusal names the block and the ways out.
  GW_RUN_RESULT f = gw_run_in(dir, gw + " --convert proc.json -o out.blif");
  EXPECT_NE(f.status, 0);
  EXPECT_NE(f.output.find("has no BLIF form"), std::string::npos) << f.output;
  EXPECT_NE(f.output.find("memory_map"), std::string::npos) << f.output;
  EXPECT_FALSE(fs::exists(dir / "out.blif"));
}

INSTANTIATE_TEST_SUITE_P(Memories, RamDesign, ::testing::ValuesIn(k_designs),
                         [](const ::testing::TestParamInfo<DESIGN>& i) { return std::string(i.param.name); });

}  // namespace
