// The registered dot products of dot_product.v at 4x4 bits, small enough for a sequential
// equivalence proof of the DSP-cell result: two pairs summed behind two register stages on every
// product, and four pairs summed with registered operands.
module dot_product_small (
    input clk,
    input signed [3:0] a0, a1, a2, a3,
    input signed [3:0] b0, b1, b2, b3,
    output reg signed [8:0] y2,
    output reg signed [9:0] y4
);
  reg signed [3:0] ra0, ra1, ra2, ra3, rb0, rb1, rb2, rb3;
  reg signed [7:0] p0, p1, q0, q1;
  always @(posedge clk) begin
    ra0 <= a0; ra1 <= a1; ra2 <= a2; ra3 <= a3;
    rb0 <= b0; rb1 <= b1; rb2 <= b2; rb3 <= b3;
    p0 <= a0 * b0;
    p1 <= a1 * b1;
    q0 <= p0;
    q1 <= p1;
    y2 <= q0 + q1;
    y4 <= ra0 * rb0 + ra1 * rb1 + ra2 * rb2 + ra3 * rb3;
  end
endmodule
