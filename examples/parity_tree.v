// Parity of a 64-bit word built as a chain of two-input XORs, the byte parities on the way and
// the parity of each half: shared sub-XORs inside deep XOR chains.
module parity_tree (
    input [63:0] word,
    output [7:0] byte_parity,
    output low_parity,
    output high_parity,
    output parity
);
  wire [64:0] chain;
  assign chain[0] = 1'b0;
  genvar i;
  generate
    for (i = 0; i < 64; i = i + 1) begin : g
      assign chain[i + 1] = chain[i] ^ word[i];
    end
    for (i = 0; i < 8; i = i + 1) begin : b
      assign byte_parity[i] = ^word[8 * i +: 8];
    end
  endgenerate
  assign low_parity = chain[32];
  assign high_parity = ^word[63:32];
  assign parity = chain[64];
endmodule
