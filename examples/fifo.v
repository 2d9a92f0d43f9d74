// A first-in first-out queue of 16 bytes over a RAM: a push writes the byte at the write pointer,
// a pop loads the byte at the read pointer into `dout` (a synchronous read), and a count of the
// bytes held gives `empty` and `full`. A push when full and a pop when empty are ignored.
module fifo (
    input clk,
    input rst,
    input push,
    input pop,
    input [7:0] din,
    output reg [7:0] dout,
    output empty,
    output full
);
  reg [7:0] mem[0:15];
  reg [3:0] wptr, rptr;
  reg [4:0] count;

  wire do_push = push && !full;
  wire do_pop = pop && !empty;

  assign empty = count == 5'd0;
  assign full = count == 5'd16;

  always @(posedge clk) begin
    if (do_push) mem[wptr] <= din;
    if (do_pop) dout <= mem[rptr];
  end

  always @(posedge clk)
    if (rst) begin
      wptr <= 4'd0;
      rptr <= 4'd0;
      count <= 5'd0;
    end else begin
      if (do_push) wptr <= wptr + 4'd1;
      if (do_pop) rptr <= rptr + 4'd1;
      count <= count + {4'd0, do_push} - {4'd0, do_pop};
    end
endmodule
