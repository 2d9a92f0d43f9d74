// Simple dual-port RAM: one write port and one read port with addresses of their own, 16 words
// of 32 bits, a byte enable per byte, and a synchronous read with a read enable.
module ram_dual_port (
    input clk,
    input we,
    input [3:0] be,
    input [3:0] waddr,
    input [31:0] din,
    input re,
    input [3:0] raddr,
    output reg [31:0] dout
);
  reg [31:0] mem[0:15];
  integer i;

  always @(posedge clk) begin
    for (i = 0; i < 4; i = i + 1)
      if (we && be[i]) mem[waddr][8*i+:8] <= din[8*i+:8];
    if (re) dout <= mem[raddr];
  end
endmodule
