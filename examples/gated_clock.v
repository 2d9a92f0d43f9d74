// A gated clock: the registers take their data only on the edges that the enable lets through.
module gated_clock(input clk, input en, input run, input [3:0] d, output reg [3:0] q, output reg [3:0] count);
  wire gclk = clk & en;
  wire gclk2 = gclk & run;
  always @(posedge gclk) q <= d;
  always @(posedge gclk2) count <= count + 4'd1;
endmodule
