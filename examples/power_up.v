// Registers with power-up values that drive output ports of their own names, the way
// `output reg q = 1'b1` reads in Verilog: a single bit and a bus that shifts when enabled.
module power_up (
    input clk,
    input d,
    input en,
    output reg q = 1'b1,
    output reg [2:0] b = 3'b101
);
  always @(posedge clk) begin
    q <= d & q;
    if (en) b <= {b[1:0], d ^ q};
  end
endmodule
