// Bank of 4:1 multiplexers: four 6-bit lanes, each picking one of four sources with its own
// select, and a shared registered copy of lane 0.
module mux_bank (
    input clk,
    input [5:0] s0, s1, s2, s3,
    input [1:0] sel0, sel1, sel2, sel3,
    output [5:0] y0, y1, y2, y3,
    output reg [5:0] y0_q
);
  function [5:0] pick(input [1:0] sel, input [5:0] a, b, c, d);
    case (sel)
      2'd0: pick = a;
      2'd1: pick = b;
      2'd2: pick = c;
      default: pick = d;
    endcase
  endfunction

  assign y0 = pick(sel0, s0, s1, s2, s3);
  assign y1 = pick(sel1, s1, s2, s3, s0);
  assign y2 = pick(sel2, s2, s3, s0, s1);
  assign y3 = sel3[1] ? (sel3[0] ? s0 : s1) : (sel3[0] ? s2 : s3);

  always @(posedge clk) y0_q <= y0;
endmodule
