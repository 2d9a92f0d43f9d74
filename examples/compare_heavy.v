// Comparator-heavy logic: range tests of a 12-bit value, signed and unsigned orderings of two
// 16-bit words, a pair of opposite tests on one gate, a compare against itself and a 32-bit bound.
module compare_heavy (
    input [11:0] value,
    input [15:0] a,
    input [15:0] b,
    input [31:0] count,
    input [31:0] limit,
    output in_range,
    output below_or_at,
    output signed_less,
    output unsigned_greater_equal,
    output differ,
    output never,
    output full,
    output [15:0] larger
);
  assign in_range = value > 12'd100 && value <= 12'd900;
  assign below_or_at = value <= 12'd4095;
  assign signed_less = $signed(a) < $signed(b);
  assign unsigned_greater_equal = a >= b;
  assign differ = (a < b) ^ (b < a);
  assign never = a < a;
  assign full = count >= limit;
  assign larger = a > b ? a : b;
endmodule
