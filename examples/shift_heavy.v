// Shifter-heavy logic: shifts and arithmetic shifts of a 32-bit word by a 5-bit amount and by
// an amount wider than needed, a rotation written as a case over the amount, a one-hot select
// built by shifting a single 1, and a variable part-select.
module shift_heavy (
    input [31:0] data,
    input [4:0] amount,
    input [7:0] wide_amount,
    input [2:0] rot,
    input [7:0] byte_in,
    output [31:0] left,
    output [31:0] right_arith,
    output [31:0] left_wide,
    output reg [7:0] rotated,
    output [7:0] one_hot,
    output [3:0] nibble
);
  assign left = data << amount;
  assign right_arith = $signed(data) >>> amount;
  assign left_wide = data << wide_amount;
  always @*
    case (rot)
      3'd0: rotated = byte_in;
      3'd1: rotated = {byte_in[0], byte_in[7:1]};
      3'd2: rotated = {byte_in[1:0], byte_in[7:2]};
      3'd3: rotated = {byte_in[2:0], byte_in[7:3]};
      3'd4: rotated = {byte_in[3:0], byte_in[7:4]};
      3'd5: rotated = {byte_in[4:0], byte_in[7:5]};
      3'd6: rotated = {byte_in[5:0], byte_in[7:6]};
      default: rotated = {byte_in[6:0], byte_in[7]};
    endcase
  assign one_hot = 8'd1 << rot;
  assign nibble = data[amount +: 4];
endmodule
