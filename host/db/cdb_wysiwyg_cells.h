// The function of every WYSIWYG cell kind the host knows, and of the registers inside cells and
// of plain registers (sgate type 2). The simulator, and anything else that needs to know what a
// cell computes, reads it from here.
//
// Values are 64-pattern words: bit k of every word belongs to pattern k. An input terminal's value
// is (source value XOR source-output inversion XOR input inversion); a tied input reads
// (1 XOR inversion). An input that is absent or unconnected reads 0 unless a rule below gives it a
// default (the register controls, the carry-in of an invert-A cell).
//
// Cell kinds (CDB_SGATE_WYSIWYG::get_wysiwyg_type, RTL_WYS_CELL_KIND of rtl_family_info.h):
//
// 10, LCELL of the four-input families. Data inputs A=12, B=13, C=14, D=15, E=16, F=17.
//   Arithmetic when mode RTL_WYS_MODE_ARITHMETIC (3, set by flag_as_arith) or mode 105 (a
//   translated carry-sum cell) is set and mode 104 (normal LUT mode) is not.
//   - Normal: one LUT over (A, B, C, D, E, F) = index bits 0..5 of the 64-bit mask; a 16-bit mask
//     over A..D is the same LUT with E and F unconnected. Outputs 9 (comb), 2 (second output),
//     16 and 17 (generic outputs not yet retyped) carry the LUT; 0 (carry out) is 0.
//   - One-bit arithmetic cell: a 16-bit mask over (A', B, CIN, half): the lower byte, indexed by
//     A' + 2B + 4CIN, is the carry out (port 0); the upper byte is the sum, which drives outputs
//     9, 8, 2, 16 and 17 and the register. A' = A XOR INVERTA (port 167). The carry in is port 2;
//     when it is unconnected and INVERTA is connected, the carry in is the INVERTA value, so the
//     first cell of an add/subtract chain adds the +1 of a subtraction. Examples: 0x96E8 full
//     adder, 0x69E8 with inverted sum, 0xD4D4 less-than (carry = not A and B, or A xnor B and
//     CIN; the last cell's output 9 carries it), 0xAAD4/0x55D4/0xCCD4/0x33D4 viterbi cells,
//     0xF0FF chain end (carry 1, output = carry in), 0xCCAA is a normal-mode D ? B : A cell.
//   - Two-bit arithmetic cell (it has an output of port type 248 or 249, or an input of port type
//     263 or 264): the 64-bit mask is four 16-bit quadrant tables over (A, B, Cq, main):
//       quadrant 0 = bits 48-63, main D0 (15), Cq = C0 (14): operand a of bit 0
//       quadrant 1 = bits 32-47, main E (16),  Cq = C0 (14): operand b of bit 0
//       quadrant 2 = bits 16-31, main D1 (264), Cq = C1 (263): operand a of bit 1
//       quadrant 3 = bits 0-15,  main F (17),  Cq = C1 (263): operand b of bit 1
//     sum0 = q0 ^ q1 ^ CIN (outputs 9, 10), carry c1 = maj(q0, q1, CIN); sum1 = q2 ^ q3 ^ c1
//     (outputs 248, 249); carry out (0) = maj(q2, q3, c1). 0xFF00FF00FF00FF00 passes the main
//     inputs through: D0 + E and D1 + F.
//
// 0 (pellmar comb cell), 2 (q6 comb cell), 326 (sea-of-mux library cell): 64-bit mask over data
//   inputs a=12, b=13, c=14, d=15, e=16, f=17 (g=18 in mode 120).
//   - LUT output (port 9, also 2, 16, 17): the mask read as a six-input LUT, index bits 0..5 =
//     (a, b, c', d, e, f), where c' = c, except in mode 120 (seven-input cells) where
//     c' = e ? g : c. So 0x7654321076543210 over (s0, s1, x0, x1, x2) passes x[s0 + 2 s1]
//     (0 for s0 + 2 s1 = 3), and 0xFF00FF00F0F0D8D8 in mode 120 with r=12, c=13, z=14, a=15,
//     q=16, p=17, b=18 is p ? a : (q ? b : (r ? c : z)).
//   - Arithmetic outputs: lower table L = bits 0-15 over (a, b, c, d), upper table U = bits 32-47
//     over (a, b, c, f) (over (a, b, c, d) in shared-arithmetic mode 118).
//       normal:      op0 = L, op1 = NOT U, shared out (252) = 0
//       mode 118:    op0 = L, op1 = shared in (271), shared out (252) = U
//     sum (8) = op0 ^ op1 ^ CIN, carry out (0) = maj(op0, op1, CIN); CIN = port 2.
//     So 0x000000FF0000FF00 adds d + f; 0x0000FCC00000C33C in mode 118 makes the ternary cell
//     (L = b ^ c ^ d into the sum, U = maj(b, c, d) to the next cell's shared in);
//     0xF0F0F0F0AAAAAAAA with f tied to VCC adds a + NOT c and passes c on port 9 (compare
//     chains); 0x000000000000FFFF adds 1 + 1 and 0x0000FFFF00000000 adds 0 + 0.
//
// 1 (pellmar register cell), 3 (q6 register cell): a register whose data is port 19.
//
// Registers of cells: a cell has one register per registered output it has: port 10 (bit 0) and
// port 249 (bit 1, two-bit cells). Register cells (kinds 1 and 3) always have the bit-0 register.
//   - data: port 19 when the cell has that input, else the cell's combinational result of that
//     bit (the LUT, the sum, or sum0/sum1);
//   - controls: clock 7, clock enable 8, asynchronous clear 6, preset 26, asynchronous load 1,
//     synchronous clear 29, synchronous load 31;
//   - load data (asynchronous and synchronous load): bit 0 takes port 0 when the cell has that
//     input, else port 30, else data C (14); bit 1 takes C1 (263);
//   - power-up: the cell's m_power_up byte, 0x02 high, 0x04 don't care (don't care powers up low).
//
// Register function (plain registers and cell registers alike), per pattern:
//   output  = aclr ? 0 : preset ? 1 : aload ? load data : state       (asynchronous, immediate)
//   at a rising edge of the clock input:
//   state   = !ena ? state : sclr ? 0 : sload ? load data : d
// An unconnected control is not in use: enable reads 1, the others 0. Asynchronous controls also
// set the state (the register keeps the cleared, preset or loaded value after they go away).
#pragma once

#include <cstdint>
#include <string>

#include "cdb_sgate_sys.h"

// Mode bits that change a cell's function (besides RTL_WYS_MODE_ARITHMETIC of rtl_family_info.h).
constexpr unsigned CDB_WYS_MODE_NORMAL_LUT = 104;     // LCELL: plain LUT even if flagged arithmetic
constexpr unsigned CDB_WYS_MODE_CSUM_ARITH = 105;     // LCELL: arithmetic (translated carry-sum cell)
constexpr unsigned CDB_WYS_MODE_LUT7 = 120;           // six-input cells: seven-input LUT mode
constexpr unsigned CDB_DWK_SORVIK_CELL_ENUM = 326;    // sea-of-mux library cell
constexpr unsigned DB_IPORT_ADATA_Q6 = 30;           // load data of the q6 register cell

// How the host evaluates a cell.
enum CDB_WYS_CELL_FUNCTION : uint8_t {
  CDB_WYS_FUNC_UNKNOWN = 0,
  CDB_WYS_FUNC_LCELL_LUT,    // kind 10, normal LUT
  CDB_WYS_FUNC_LCELL_ARITH,  // kind 10, one adder bit
  CDB_WYS_FUNC_LCELL_ARITH2, // kind 10, two adder bits
  CDB_WYS_FUNC_SIX_INPUT,    // kinds 0, 2, 326: six-input LUT with arithmetic outputs
  CDB_WYS_FUNC_REGISTER,     // kinds 1, 3: register only
};

// Input roles: the port types a cell's function reads.
enum CDB_WYS_IN_ROLE : uint8_t {
  CDB_WYS_IN_DATAA, CDB_WYS_IN_DATAB, CDB_WYS_IN_DATAC, CDB_WYS_IN_DATAD, CDB_WYS_IN_DATAE,
  CDB_WYS_IN_DATAF, CDB_WYS_IN_DATAG, CDB_WYS_IN_CIN, CDB_WYS_IN_SHAREIN, CDB_WYS_IN_INVERTA,
  CDB_WYS_IN_DATAC1, CDB_WYS_IN_DATAD1, CDB_WYS_IN_DATAIN, CDB_WYS_IN_CLK, CDB_WYS_IN_ENA,
  CDB_WYS_IN_ACLR, CDB_WYS_IN_PRESET, CDB_WYS_IN_ALOAD, CDB_WYS_IN_ADATA, CDB_WYS_IN_ADATA_Q6,
  CDB_WYS_IN_SCLR, CDB_WYS_IN_SLOAD,
  CDB_WYS_NUM_IN_ROLES
};

// Output roles: the port types a cell drives, and the data of its two registers.
enum CDB_WYS_OUT_ROLE : uint8_t {
  CDB_WYS_OUT_COUT, CDB_WYS_OUT_CASCADE, CDB_WYS_OUT_SUM, CDB_WYS_OUT_COMBOUT,
  CDB_WYS_OUT_REGOUT, CDB_WYS_OUT_GENERIC0, CDB_WYS_OUT_GENERIC1, CDB_WYS_OUT_COMBOUT1,
  CDB_WYS_OUT_REGOUT1, CDB_WYS_OUT_SHAREOUT,
  CDB_WYS_OUT_REG_D0, CDB_WYS_OUT_REG_D1,  // data of the register of bit 0 / bit 1
  CDB_WYS_NUM_OUT_ROLES
};

// Port type of a role (DB_INPUT_PORT_TYPE / DB_OUTPUT_PORT_TYPE); CDB_ILLEGAL_PORT for the
// register data roles.
unsigned cdb_wys_in_role_port(CDB_WYS_IN_ROLE role);
unsigned cdb_wys_out_role_port(CDB_WYS_OUT_ROLE role);
// Role of a port type, or the role count when the function never reads / drives that port type.
CDB_WYS_IN_ROLE cdb_wys_in_role_of_port(unsigned port_type);
CDB_WYS_OUT_ROLE cdb_wys_out_role_of_port(unsigned port_type);

// Everything the evaluation needs to know about one cell, read from the cell once.
struct CDB_WYS_CELL_MODEL {
  CDB_WYS_CELL_FUNCTION m_function = CDB_WYS_FUNC_UNKNOWN;
  uint64_t m_mask = 0;
  bool m_shared_arith = false;  // mode 118
  bool m_lut7 = false;          // mode 120
  // Per input role: index of the cell's input terminal of that port type (first one), or -1.
  int m_in_index[CDB_WYS_NUM_IN_ROLES];
  // Per input role: the terminal exists and is connected (driven or tied).
  bool m_in_connected[CDB_WYS_NUM_IN_ROLES];
  // Registers: bit 0 (output 10) and bit 1 (output 249).
  bool m_has_reg[2] = {false, false};
  CDB_WYS_IN_ROLE m_reg_load_data[2] = {CDB_WYS_IN_DATAC, CDB_WYS_IN_DATAC1};
  bool m_reg_din_port = false;  // register data from port 19
  bool m_powers_up_high = false;

  CDB_WYS_CELL_MODEL();
};

// Which function a cell has (CDB_WYS_FUNC_UNKNOWN for kinds the host cannot evaluate).
CDB_WYS_CELL_FUNCTION cdb_wys_cell_function(const CDB_SGATE_WYSIWYG* cell);
const char* cdb_wys_cell_function_name(CDB_WYS_CELL_FUNCTION f);

// Reads the model of a cell. False (with the reason in *error) for a cell kind the host does not
// know how to evaluate.
bool cdb_wys_build_model(const CDB_SGATE_WYSIWYG* cell, CDB_WYS_CELL_MODEL* model,
                         std::string* error);

// Evaluates the combinational part of a cell for 64 patterns. in[role] is the value of the input
// of that role (0 for absent or unconnected inputs; the model supplies the defaults); out[role]
// receives every output role the function drives, and the register data roles. The registered
// outputs (10, 249) are the registers' business (cdb_reg_output) and are not written.
void cdb_wys_eval_comb(const CDB_WYS_CELL_MODEL& model, const uint64_t* in, uint64_t* out);

// A LUT of n <= 6 inputs for 64 patterns: bit r of mask is the value for the row r whose bit i is
// input i.
uint64_t cdb_lut_eval(uint64_t mask, unsigned n, const uint64_t* inputs);

// The signals a register sees, one word each; controls not in use hold their inactive value
// (ena all ones, the others 0).
struct CDB_REG_SIGNALS {
  uint64_t m_d = 0, m_ena = ~0ull, m_sclr = 0, m_sload = 0, m_load_data = 0;
  uint64_t m_aclr = 0, m_preset = 0, m_aload = 0;
};

// The register's output from its state and its asynchronous controls.
inline uint64_t cdb_reg_output(uint64_t state, const CDB_REG_SIGNALS& s) {
  uint64_t q = (s.m_aload & s.m_load_data) | (~s.m_aload & state);
  q |= s.m_preset;
  return q & ~s.m_aclr;
}

// The state a register takes at a rising clock edge (before its asynchronous controls act).
inline uint64_t cdb_reg_next_state(uint64_t state, const CDB_REG_SIGNALS& s) {
  uint64_t loaded = (s.m_sload & s.m_load_data) | (~s.m_sload & s.m_d);
  loaded &= ~s.m_sclr;
  return (s.m_ena & loaded) | (~s.m_ena & state);
}
