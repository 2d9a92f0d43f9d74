// Priority chains of 2:1 muxes whose selects are one-hot: the outputs of a decoded 3-bit code
// (one equality compare per output), and equality compares of a 2-bit field, so that the
// priority never matters.
module onehot_sticks (
    input [2:0] code,
    input [1:0] sel,
    input [5:0] a, b, c, d, e, f, g, h,
    input [5:0] dflt,
    output [5:0] y,
    output [5:0] z
);
  wire [7:0] hot;
  assign hot[0] = code == 3'd0;
  assign hot[1] = code == 3'd1;
  assign hot[2] = code == 3'd2;
  assign hot[3] = code == 3'd3;
  assign hot[4] = code == 3'd4;
  assign hot[5] = code == 3'd5;
  assign hot[6] = code == 3'd6;
  assign hot[7] = code == 3'd7;

  assign y = hot[0] ? a :
             hot[1] ? b :
             hot[2] ? c :
             hot[3] ? d :
             hot[4] ? e :
             hot[5] ? f :
             hot[6] ? g : dflt;

  assign z = (sel == 2'd0) ? a ^ h :
             (sel == 2'd1) ? b :
             (sel == 2'd2) ? c | g : dflt;
endmodule
