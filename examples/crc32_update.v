// Combinational CRC-32 (polynomial 0x04C11DB7, MSB first) update over one data byte: the next
// CRC from the current CRC and eight data bits, written as the bit-serial loop RTL usually has.
module crc32_update (
    input [31:0] crc_in,
    input [7:0] data,
    output reg [31:0] crc_out
);
  integer i;
  reg fb;
  always @* begin
    crc_out = crc_in;
    for (i = 7; i >= 0; i = i - 1) begin
      fb = crc_out[31] ^ data[i];
      crc_out = {crc_out[30:0], 1'b0} ^ (fb ? 32'h04C11DB7 : 32'h0);
    end
  end
endmodule
