// A symmetric FIR filter of six taps with constant 12-bit coefficients: the pairs of samples that
// share a coefficient are added before they are multiplied, and the sum is registered.
module fir_symmetric (
    input clk,
    input signed [7:0] x,
    output reg signed [23:0] y
);
  reg signed [7:0] d0, d1, d2, d3, d4, d5;
  wire signed [8:0] s0 = d0 + d5;
  wire signed [8:0] s1 = d1 + d4;
  wire signed [8:0] s2 = d2 + d3;
  always @(posedge clk) begin
    d0 <= x;
    d1 <= d0;
    d2 <= d1;
    d3 <= d2;
    d4 <= d3;
    d5 <= d4;
    y <= s0 * 12'sd1013 + s1 * -12'sd517 + s2 * 12'sd301;
  end
endmodule
