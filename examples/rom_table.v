// Read-only memories: `sine` is a quarter wave of 16 entries from a case table, read through a
// register; `squares` holds n*n for n from 0 to 31, filled by an `initial` loop and read
// asynchronously.
module rom_table (
    input clk,
    input [3:0] phase,
    input [4:0] n,
    output reg [7:0] sine,
    output [9:0] square
);
  always @(posedge clk)
    case (phase)
      4'd0: sine <= 8'd0;
      4'd1: sine <= 8'd25;
      4'd2: sine <= 8'd50;
      4'd3: sine <= 8'd74;
      4'd4: sine <= 8'd98;
      4'd5: sine <= 8'd120;
      4'd6: sine <= 8'd142;
      4'd7: sine <= 8'd162;
      4'd8: sine <= 8'd180;
      4'd9: sine <= 8'd197;
      4'd10: sine <= 8'd212;
      4'd11: sine <= 8'd225;
      4'd12: sine <= 8'd236;
      4'd13: sine <= 8'd244;
      4'd14: sine <= 8'd250;
      default: sine <= 8'd254;
    endcase

  reg [9:0] squares[0:31];
  integer i;
  initial
    for (i = 0; i < 32; i = i + 1) squares[i] = i * i;
  assign square = squares[n];
endmodule
