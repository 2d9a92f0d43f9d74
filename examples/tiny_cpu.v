// A small processor-like datapath: eight 16-bit registers in a RAM (two asynchronous reads, one
// synchronous write), an ALU, a program counter with a branch, a data memory that is the hard RAM
// block `dual_port_ram` (not defined here: a black box), and a debug latch that holds the last
// ALU result seen while `dbg_en` was high.
//
// instr[15:12] opcode, [11:9] rd, [8:6] rs, [5:3] rt, [5:0] imm:
//   0 add  1 sub  2 and  3 or  4 xor  5 shift left by rt[3:0]  6 set if less (unsigned)
//   7 load immediate  8 load from data memory at rs  9 store rt at rs  10 branch by imm if rs == 0
module tiny_cpu (
    input clk,
    input rst,
    input [15:0] instr,
    input dbg_en,
    input [4:0] dbg_addr,
    output reg [7:0] pc,
    output [15:0] result,
    output [15:0] dbg_mem,
    output reg [15:0] dbg_alu
);
  wire [3:0] op = instr[15:12];
  wire [2:0] rd = instr[11:9];
  wire [2:0] rs = instr[8:6];
  wire [2:0] rt = instr[5:3];
  wire [5:0] imm = instr[5:0];

  reg [15:0] regs[0:7];
  wire [15:0] a = regs[rs];
  wire [15:0] b = regs[rt];

  wire [15:0] load_data;
  dual_port_ram u_dmem (
      .clk(clk),
      .we_a(op == 4'd9),
      .addr_a(a[4:0]),
      .din_a(b),
      .dout_a(load_data),
      .addr_b(dbg_addr),
      .dout_b(dbg_mem)
  );

  reg [15:0] alu;
  always @* begin
    case (op)
      4'd0: alu = a + b;
      4'd1: alu = a - b;
      4'd2: alu = a & b;
      4'd3: alu = a | b;
      4'd4: alu = a ^ b;
      4'd5: alu = a << b[3:0];
      4'd6: alu = {15'd0, a < b};
      4'd7: alu = {10'd0, imm};
      4'd8: alu = load_data;
      default: alu = 16'd0;
    endcase
  end
  assign result = alu;

  wire writes = op <= 4'd8;
  always @(posedge clk)
    if (writes) regs[rd] <= alu;

  wire taken = op == 4'd10 && a == 16'd0;
  always @(posedge clk)
    if (rst) pc <= 8'd0;
    else pc <= taken ? pc + {{2{imm[5]}}, imm} : pc + 8'd1;

  always @*
    if (dbg_en) dbg_alu = alu;
endmodule
