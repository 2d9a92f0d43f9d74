// Transparent latches from an incomplete `always @*`: `q` follows `d` while `en` is high and holds
// its value while it is low; `flag` is latched only for the one select value that assigns it.
module latch_enable (
    input en,
    input [7:0] d,
    input [1:0] sel,
    input a,
    input b,
    output reg [7:0] q,
    output reg flag
);
  always @* begin
    if (en) q = d;
  end

  always @* begin
    case (sel)
      2'd1: flag = a & b;
      2'd2: flag = a | b;
    endcase
  end
endmodule
