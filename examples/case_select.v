// A case statement over a 3-bit opcode choosing one of eight 8-bit words, a second case with a
// default arm over a 2-bit field, and a registered copy of the first result.
module case_select (
    input clk,
    input [2:0] op,
    input [1:0] mode,
    input [7:0] a, b, c, d, e, f, g, h,
    output reg [7:0] y,
    output reg [7:0] z,
    output reg [7:0] q
);
  always @* begin
    case (op)
      3'd0: y = a;
      3'd1: y = b;
      3'd2: y = c;
      3'd3: y = d;
      3'd4: y = e;
      3'd5: y = f;
      3'd6: y = g;
      default: y = h;
    endcase
  end

  always @* begin
    case (mode)
      2'd0: z = a ^ b;
      2'd2: z = c & d;
      default: z = 8'h5a;
    endcase
  end

  always @(posedge clk) q <= y;
endmodule
