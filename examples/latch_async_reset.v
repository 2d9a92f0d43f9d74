// Latches with an asynchronous reset: while `rst` is high `q` is cleared and `p` set to 4'b1010,
// otherwise both are transparent while `g` is high and hold while it is low.
module latch_async_reset (
    input rst,
    input g,
    input [5:0] d,
    input [3:0] e,
    output reg [5:0] q,
    output reg [3:0] p
);
  always @*
    if (rst) q = 6'd0;
    else if (g) q = d;

  always @*
    if (rst) p = 4'b1010;
    else if (g) p = e ^ d[3:0];
endmodule
