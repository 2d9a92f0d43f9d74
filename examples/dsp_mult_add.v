// A sum of two registered signed 6x5 products, the kind of multiply-add a DSP block of the older
// families holds: both products pass a pipeline register, the sum a register of its own.
module dsp_mult_add (
    input clk,
    input signed [5:0] a0, a1,
    input signed [4:0] b0, b1,
    output reg signed [11:0] y
);
  reg signed [10:0] p0, p1;
  always @(posedge clk) begin
    p0 <= a0 * b0;
    p1 <= a1 * b1;
    y <= p0 + p1;
  end
endmodule
