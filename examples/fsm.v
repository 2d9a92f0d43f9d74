// Comparator-driven state machine: waits for `start`, counts up to `limit`, holds while the
// level is above the threshold, and reports done. Synchronous reset.
module fsm (
    input clk,
    input rst,
    input start,
    input [5:0] limit,
    input [5:0] level,
    input [5:0] threshold,
    output reg [1:0] state,
    output reg [5:0] count,
    output busy,
    output done
);
  localparam IDLE = 2'd0, RUN = 2'd1, HOLD = 2'd2, DONE = 2'd3;

  always @(posedge clk)
    if (rst) begin
      state <= IDLE;
      count <= 6'd0;
    end else begin
      case (state)
        IDLE:
          if (start) begin
            state <= RUN;
            count <= 6'd0;
          end
        RUN:
          if (level > threshold) state <= HOLD;
          else if (count >= limit) state <= DONE;
          else count <= count + 6'd1;
        HOLD:
          if (level <= threshold) state <= RUN;
        DONE:
          if (!start) state <= IDLE;
      endcase
    end

  assign busy = state == RUN || state == HOLD;
  assign done = state == DONE;
endmodule
