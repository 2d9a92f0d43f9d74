// Multiply-accumulate on a DSP block: the sum of two signed 4x4 products added into a 12-bit
// accumulator on every cycle with `en` high.
module dsp_accumulator (
    input clk,
    input en,
    input signed [3:0] a,
    input signed [3:0] b,
    input signed [3:0] c,
    input signed [3:0] d,
    output reg signed [11:0] acc
);
  wire signed [7:0] ab = a * b;
  wire signed [7:0] cd = c * d;
  wire signed [11:0] p = ab + cd;
  always @(posedge clk)
    if (en) acc <= acc + p;
endmodule
