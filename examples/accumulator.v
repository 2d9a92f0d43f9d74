// Signed accumulator: adds or subtracts a sign-extended 8-bit sample into a 12-bit sum, with a
// synchronous load of a start value and a saturation flag.
module accumulator (
    input clk,
    input load,
    input sub,
    input signed [7:0] sample,
    input signed [11:0] start,
    output reg signed [11:0] sum,
    output negative,
    output big
);
  wire signed [11:0] step = sub ? -sample : sample;
  always @(posedge clk)
    if (load) sum <= start;
    else sum <= sum + step;

  assign negative = sum < 0;
  assign big = sum >= 12'sd1000 || sum <= -12'sd1000;
endmodule
