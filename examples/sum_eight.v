// Sum of eight operands of mixed widths (1 to 16 bits) into an 18-bit total, written as one
// left-to-right chain of additions, with a registered copy of the total.
module sum_eight (
    input clk,
    input [15:0] a,
    input [11:0] b,
    input [7:0] c,
    input [3:0] d,
    input [0:0] e,
    input [15:0] f,
    input [8:0] g,
    input [2:0] h,
    output [17:0] total,
    output reg [17:0] total_q
);
  assign total = a + b + c + d + e + f + g + h;
  always @(posedge clk) total_q <= total;
endmodule
