// Adder tree: eight 6-bit operands (the upper four signed) summed pairwise into a 10-bit total,
// with a registered, rounded average.
module adder_tree (
    input clk,
    input [5:0] a0, a1, a2, a3,
    input signed [5:0] b0, b1, b2, b3,
    output [9:0] total,
    output reg [6:0] average
);
  wire [6:0] s01 = a0 + a1;
  wire [6:0] s23 = a2 + a3;
  wire [7:0] sa = s01 + s23;
  wire signed [6:0] t01 = b0 + b1;
  wire signed [6:0] t23 = b2 + b3;
  wire signed [7:0] sb = t01 + t23;
  assign total = $signed({2'b00, sa}) + sb;

  always @(posedge clk) average <= (total + 10'd4) >> 3;
endmodule
