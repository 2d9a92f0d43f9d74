// Combinational CRC-8 (polynomial 0x07) update over a 16-bit data word, the bit-serial loop
// unrolled by synthesis.
module crc8_update (
    input [7:0] crc_in,
    input [15:0] data,
    output reg [7:0] crc_out
);
  integer i;
  reg fb;
  always @* begin
    crc_out = crc_in;
    for (i = 15; i >= 0; i = i - 1) begin
      fb = crc_out[7] ^ data[i];
      crc_out = {crc_out[6:0], 1'b0} ^ (fb ? 8'h07 : 8'h00);
    end
  end
endmodule
