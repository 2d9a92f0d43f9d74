// 8-bit up counter with clock enable and synchronous clear; `wrap` pulses when it rolls over.
module counter (
    input clk,
    input en,
    input clr,
    output reg [7:0] count,
    output wrap
);
  always @(posedge clk)
    if (clr) count <= 8'd0;
    else if (en) count <= count + 8'd1;

  assign wrap = en & (count == 8'hFF);
endmodule
