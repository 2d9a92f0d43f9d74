// Multiply-accumulate on a DSP block: the sum of two signed 8x8 products added into a 24-bit
// accumulator on every cycle with `en` high.
module dsp_accumulator (
    input clk,
    input en,
    input signed [7:0] a,
    input signed [7:0] b,
    input signed [7:0] c,
    input signed [7:0] d,
    output reg signed [23:0] acc
);
  wire signed [15:0] ab = a * b;
  wire signed [15:0] cd = c * d;
  wire signed [23:0] p = ab + cd;
  always @(posedge clk)
    if (en) acc <= acc + p;
endmodule
