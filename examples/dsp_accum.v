// An unsigned 5x4 product accumulated into 12 bits; start begins a new sum with the current
// product (the feedback is zeroed), as the accumulator of an older DSP block loads.
module dsp_accum (
    input clk,
    input start,
    input [4:0] a,
    input [3:0] b,
    output reg [11:0] acc
);
  wire [8:0] p = a * b;
  always @(posedge clk) acc <= (start ? 12'd0 : acc) + p;
endmodule
