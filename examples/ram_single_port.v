// Single-port RAM, 32 words of 16 bits, with a byte enable per byte of the word and a
// synchronous read: `dout` gives the word at the address of the previous clock edge, as it was
// before that edge's write (read-first).
module ram_single_port (
    input clk,
    input we,
    input [1:0] be,
    input [4:0] addr,
    input [15:0] din,
    output reg [15:0] dout
);
  reg [15:0] mem[0:31];

  always @(posedge clk) begin
    if (we) begin
      if (be[0]) mem[addr][7:0] <= din[7:0];
      if (be[1]) mem[addr][15:8] <= din[15:8];
    end
    dout <= mem[addr];
  end
endmodule
