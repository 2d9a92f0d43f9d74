// 3-to-8 one-hot decoder with enable, its priority-encoded inverse, and a parity bit.
module decoder (
    input [2:0] code,
    input en,
    input [7:0] req,
    output [7:0] onehot,
    output reg [2:0] first,
    output reg any,
    output parity
);
  assign onehot = en ? (8'b1 << code) : 8'b0;

  integer i;
  always @* begin
    first = 3'd0;
    any = 1'b0;
    for (i = 7; i >= 0; i = i - 1)
      if (req[i]) begin
        first = i[2:0];
        any = 1'b1;
      end
  end

  assign parity = ^req;
endmodule
