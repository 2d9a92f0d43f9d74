// 8-bit counter with an asynchronous clear (active low), an asynchronous preset to all ones, a
// clock enable and a synchronous load; `q_sr` is a 4-bit shift register cleared asynchronously.
module async_counter (
    input clk,
    input rst_n,
    input set,
    input en,
    input load,
    input [7:0] d,
    input sin,
    output reg [7:0] count,
    output reg [3:0] q_sr,
    output top
);
  always @(posedge clk or negedge rst_n or posedge set)
    if (!rst_n) count <= 8'd0;
    else if (set) count <= 8'hFF;
    else if (en) count <= load ? d : count + 8'd1;

  always @(posedge clk or negedge rst_n)
    if (!rst_n) q_sr <= 4'b0101;
    else if (en) q_sr <= {q_sr[2:0], sin};

  assign top = count[7] ^ q_sr[3];
endmodule
