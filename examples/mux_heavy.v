// Mux-rich design: a register file of eight bytes with one write port and two read ports (one a
// tree of 2:1 multiplexers, one a case statement), a barrel of 8:1 byte multiplexers over a
// 64-bit bus, and a registered case statement choosing among operation results.
module mux_heavy (
    input clk,
    input we,
    input [2:0] waddr, raddr_a, raddr_b,
    input [7:0] wdata,
    input [2:0] lane_sel0, lane_sel1, lane_sel2, lane_sel3,
    input [63:0] lanes,
    input [3:0] op,
    input [7:0] x, y,
    output [7:0] rd_a,
    output reg [7:0] rd_b,
    output [7:0] b0, b1, b2, b3,
    output reg [7:0] result_q
);
  reg [7:0] r0, r1, r2, r3, r4, r5, r6, r7;
  always @(posedge clk)
    if (we)
      case (waddr)
        3'd0: r0 <= wdata;
        3'd1: r1 <= wdata;
        3'd2: r2 <= wdata;
        3'd3: r3 <= wdata;
        3'd4: r4 <= wdata;
        3'd5: r5 <= wdata;
        3'd6: r6 <= wdata;
        default: r7 <= wdata;
      endcase

  // read port A: a tree of 2:1 multiplexers
  assign rd_a = raddr_a[2] ? (raddr_a[1] ? (raddr_a[0] ? r7 : r6) : (raddr_a[0] ? r5 : r4))
                           : (raddr_a[1] ? (raddr_a[0] ? r3 : r2) : (raddr_a[0] ? r1 : r0));

  // read port B: a case statement
  always @(*)
    case (raddr_b)
      3'd0: rd_b = r0;
      3'd1: rd_b = r1;
      3'd2: rd_b = r2;
      3'd3: rd_b = r3;
      3'd4: rd_b = r4;
      3'd5: rd_b = r5;
      3'd6: rd_b = r6;
      default: rd_b = r7;
    endcase

  // the barrel: 8:1 byte multiplexers over the lanes of the bus
  function [7:0] pick8(input [2:0] s, input [63:0] l);
    pick8 = s[2] ? (s[1] ? (s[0] ? l[63:56] : l[55:48]) : (s[0] ? l[47:40] : l[39:32]))
                 : (s[1] ? (s[0] ? l[31:24] : l[23:16]) : (s[0] ? l[15:8] : l[7:0]));
  endfunction
  assign b0 = pick8(lane_sel0, lanes);
  assign b1 = pick8(lane_sel1, {lanes[7:0], lanes[63:8]});
  assign b2 = pick8(lane_sel2, {lanes[15:0], lanes[63:16]});
  assign b3 = pick8(lane_sel3, {lanes[31:0], lanes[63:32]});

  reg [7:0] result;
  always @(*)
    case (op)
      4'd0: result = x;
      4'd1: result = y;
      4'd2: result = x & y;
      4'd3: result = x | y;
      4'd4: result = x ^ y;
      4'd5: result = ~x;
      4'd6: result = {x[3:0], y[3:0]};
      4'd7: result = {y[0], x[7:1]};
      4'd8: result = rd_a;
      4'd9: result = rd_b;
      4'd10: result = b0;
      4'd11: result = b1;
      default: result = 8'h00;
    endcase
  always @(posedge clk) result_q <= result;
endmodule
