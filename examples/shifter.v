// Barrel shifter: logical and arithmetic right shifts, left shifts and rotations of a 16-bit
// word by a 4-bit amount, and a bit pick by a variable index.
module shifter (
    input [15:0] data,
    input [3:0] amount,
    input [1:0] mode,
    input [3:0] index,
    output reg [15:0] result,
    output bit_out
);
  always @*
    case (mode)
      2'd0: result = data << amount;
      2'd1: result = data >> amount;
      2'd2: result = $signed(data) >>> amount;
      default: result = (data << amount) | (data >> (5'd16 - amount));
    endcase

  assign bit_out = data[index];
endmodule
