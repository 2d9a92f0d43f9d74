// Multiply-accumulate: a signed 4x4 product added into a 10-bit accumulator with a synchronous
// clear and a clock enable, and an unsigned 3x3 product on an output of its own.
module mac (
    input clk,
    input clr,
    input en,
    input signed [3:0] a,
    input signed [3:0] b,
    input [2:0] c,
    input [2:0] d,
    output reg signed [9:0] acc,
    output [5:0] cd
);
  wire signed [7:0] ab = a * b;
  assign cd = c * d;
  always @(posedge clk)
    if (clr) acc <= 0;
    else if (en) acc <= acc + ab;
endmodule
