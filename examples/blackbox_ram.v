// A hard RAM block instantiated by name: `dual_port_ram` is not defined in this file (the target
// library provides it), so its instance stays a black box. Port A writes and reads, port B reads
// the mirrored address; the logic around it registers the address and checks the parity of what
// port A returns.
module blackbox_ram (
    input clk,
    input we,
    input [4:0] addr,
    input [15:0] wdata,
    output [15:0] rdata_a,
    output [15:0] rdata_b,
    output reg parity_a
);
  reg [4:0] addr_q;
  always @(posedge clk) addr_q <= addr;

  dual_port_ram u_ram (
      .clk(clk),
      .we_a(we),
      .addr_a(addr),
      .din_a(wdata),
      .dout_a(rdata_a),
      .addr_b(~addr_q),
      .dout_b(rdata_b)
  );

  always @(posedge clk) parity_a <= ^rdata_a;
endmodule
