// WYSIWYG cell kinds and their functions: which cells are logic cells, which hold registers, and
// what every kind computes (see cdb_wysiwyg_cells.h for the definitions).
#include "cdb_wysiwyg_cells.h"

#include <cstdio>

#include "rtl_family_info.h"

// ---------------------------------------------------------------------------------------------
// Kind predicates
// ---------------------------------------------------------------------------------------------

static bool cdb_wys_is_register_kind(unsigned kind) {
  return kind == RTL_WYS_PLM_FF || kind == RTL_WYS_Q6_FF;
}

// Gates the predicates below: a kind missing from this list is neither a register cell nor a comb
// cell, whatever outputs it has.
bool CDB_SGATE_WYSIWYG::is_lcell() const {
  switch (m_wys_type) {
    case RTL_WYS_LCELL:
    case RTL_WYS_PLM_COMB:
    case RTL_WYS_PLM_FF:
    case RTL_WYS_Q6_COMB:
    case RTL_WYS_Q6_FF:
    case CDB_DWK_SORVIK_CELL_ENUM:
      return true;
    default:
      return false;
  }
}

// The two register kinds qualify by kind alone. Any other logic cell qualifies once it has a
// registered output terminal, connected or not, so a LUT cell with such an output counts as FF
// even though it also computes logic.
bool CDB_SGATE_WYSIWYG::is_lcell_ff() const {
  if (!is_lcell()) return false;
  if (cdb_wys_is_register_kind(m_wys_type)) return true;
  for (const CDB_SGATE_OTERM* t : m_oterms)
    if (t && (t->get_port_type() == DB_OPORT_REGOUT || t->get_port_type() == DB_OPORT_REGOUT1)) return true;
  return false;
}

bool CDB_SGATE_WYSIWYG::is_lcell_comb() const { return is_lcell() && !is_lcell_ff(); }

bool CDB_SGATE_WYSIWYG::is_ff() const { return is_lcell_ff(); }

// Any kind that is neither PLL nor clock buffer ends up as LCELL or LCELL_FF, including kinds that
// is_lcell rejects.
const char* CDB_SGATE_WYSIWYG::get_type_name() const {
  if (is_pll()) return "PLL";
  if (is_clkbuf()) return "CLKBUF";
  return is_lcell_ff() ? "LCELL_FF" : "LCELL";
}

// ---------------------------------------------------------------------------------------------
// Roles
// ---------------------------------------------------------------------------------------------

static const unsigned k_in_role_port[CDB_WYS_NUM_IN_ROLES] = {
    DB_IPORT_DATAA, DB_IPORT_DATAB, DB_IPORT_DATAC,  DB_IPORT_DATAD,   DB_IPORT_DATAE,
    DB_IPORT_DATAF, DB_IPORT_DATAG, DB_IPORT_CIN,    DB_IPORT_SHAREIN, DB_IPORT_INVERTA,
    DB_IPORT_DATAC1, DB_IPORT_DATAD1, DB_IPORT_DATAIN, DB_IPORT_CLK,   DB_IPORT_ENA,
    DB_IPORT_ACLR,  DB_IPORT_PRESET, DB_IPORT_ALOAD, DB_IPORT_ADATA,   DB_IPORT_ADATA_Q6,
    DB_IPORT_SCLR,  DB_IPORT_SLOAD,
};

// Both role tables are indexed by the enum value, so their entries must stay in enum order. The
// last two entries stand for the register data roles, which have no port.
static const unsigned k_out_role_port[CDB_WYS_NUM_OUT_ROLES] = {
    DB_OPORT_COUT,      DB_OPORT_CASCADE,  DB_OPORT_SUM,      DB_OPORT_COMBOUT,
    DB_OPORT_REGOUT,    DB_OPORT_GENERIC0, DB_OPORT_GENERIC1, DB_OPORT_COMBOUT1,
    DB_OPORT_REGOUT1,   DB_OPORT_SHAREOUT, CDB_ILLEGAL_PORT,  CDB_ILLEGAL_PORT,
};

unsigned cdb_wys_in_role_port(CDB_WYS_IN_ROLE role) {
  return role < CDB_WYS_NUM_IN_ROLES ? k_in_role_port[role] : CDB_ILLEGAL_PORT;
}

unsigned cdb_wys_out_role_port(CDB_WYS_OUT_ROLE role) {
  return role < CDB_WYS_NUM_OUT_ROLES ? k_out_role_port[role] : CDB_ILLEGAL_PORT;
}

// The role count doubles as "not found", so callers must test for it before using the result as an
// array index.
CDB_WYS_IN_ROLE cdb_wys_in_role_of_port(unsigned port_type) {
  for (unsigned r = 0; r < CDB_WYS_NUM_IN_ROLES; ++r)
    if (k_in_role_port[r] == port_type) return static_cast<CDB_WYS_IN_ROLE>(r);
  return CDB_WYS_NUM_IN_ROLES;
}

CDB_WYS_OUT_ROLE cdb_wys_out_role_of_port(unsigned port_type) {
  // The search stops before the register data roles; otherwise looking up CDB_ILLEGAL_PORT would
  // match their placeholder entries.
  for (unsigned r = 0; r < CDB_WYS_OUT_REG_D0; ++r)
    if (k_out_role_port[r] == port_type) return static_cast<CDB_WYS_OUT_ROLE>(r);
  return CDB_WYS_NUM_OUT_ROLES;
}

// ---------------------------------------------------------------------------------------------
// Models
// ---------------------------------------------------------------------------------------------

CDB_WYS_CELL_MODEL::CDB_WYS_CELL_MODEL() {
  for (unsigned r = 0; r < CDB_WYS_NUM_IN_ROLES; ++r) {
    // Zero is a valid terminal index, so absence needs -1.
    m_in_index[r] = -1;
    m_in_connected[r] = false;
  }
}

static bool cdb_wys_has_oterm(const CDB_SGATE_WYSIWYG* cell, unsigned port_type) {
  return cell->get_oterm_by_type(port_type) != nullptr;
}

static bool cdb_wys_has_iterm(const CDB_SGATE_WYSIWYG* cell, unsigned port_type) {
  return cell->get_iterm_by_type(port_type) != nullptr;
}

CDB_WYS_CELL_FUNCTION cdb_wys_cell_function(const CDB_SGATE_WYSIWYG* cell) {
  if (!cell) return CDB_WYS_FUNC_UNKNOWN;
  switch (cell->get_wysiwyg_type()) {
    case RTL_WYS_LCELL: {
      // The normal-LUT mode wins over both arithmetic modes.
      bool arith = !cell->mode_is_set(CDB_WYS_MODE_NORMAL_LUT) &&
                   (cell->mode_is_set(RTL_WYS_MODE_ARITHMETIC) ||
                    cell->mode_is_set(CDB_WYS_MODE_CSUM_ARITH));
      if (!arith) return CDB_WYS_FUNC_LCELL_LUT;
      // No mode bit separates one-bit from two-bit cells. The presence of any one of these four
      // terminals decides it, even if the terminal is unconnected.
      if (cdb_wys_has_oterm(cell, DB_OPORT_COMBOUT1) || cdb_wys_has_oterm(cell, DB_OPORT_REGOUT1) ||
          cdb_wys_has_iterm(cell, DB_IPORT_DATAC1) || cdb_wys_has_iterm(cell, DB_IPORT_DATAD1))
        return CDB_WYS_FUNC_LCELL_ARITH2;
      return CDB_WYS_FUNC_LCELL_ARITH;
    }
    case RTL_WYS_PLM_COMB:
    case RTL_WYS_Q6_COMB:
    case CDB_DWK_SORVIK_CELL_ENUM:
      return CDB_WYS_FUNC_SIX_INPUT;
    case RTL_WYS_PLM_FF:
    case RTL_WYS_Q6_FF:
      return CDB_WYS_FUNC_REGISTER;
    default:
      return CDB_WYS_FUNC_UNKNOWN;
  }
}

const char* cdb_wys_cell_function_name(CDB_WYS_CELL_FUNCTION f) {
  switch (f) {
    case CDB_WYS_FUNC_LCELL_LUT: return "logic cell";
    case CDB_WYS_FUNC_LCELL_ARITH: return "one-bit arithmetic cell";
    case CDB_WYS_FUNC_LCELL_ARITH2: return "two-bit arithmetic cell";
    case CDB_WYS_FUNC_SIX_INPUT: return "six-input comb cell";
    case CDB_WYS_FUNC_REGISTER: return "register cell";
    default: return "unknown cell";
  }
}

bool cdb_wys_build_model(const CDB_SGATE_WYSIWYG* cell, CDB_WYS_CELL_MODEL* model,
                         std::string* error) {
  // The error pointer may be null, unlike the other two. The model is reset before it is filled,
  // so it can be reused, but after a false return it is only partly filled and must not be
  // evaluated.
  CDB_ASSERT(cell != nullptr && model != nullptr);
  char buf[200];
  *model = CDB_WYS_CELL_MODEL();
  model->m_function = cdb_wys_cell_function(cell);
  if (model->m_function == CDB_WYS_FUNC_UNKNOWN) {
    std::snprintf(buf, sizeof buf, "WYSIWYG cell UID %s has cell kind %u, whose function is unknown",
                  cell->get_debug_name().c_str(), cell->get_wysiwyg_type());
    if (error) *error = buf;
    return false;
  }
  model->m_mask = cell->get_lut_mask();
  model->m_shared_arith = cell->mode_is_set(CDB_WYSIWYG_SHARED_ARITH);
  model->m_lut7 = cell->mode_is_set(CDB_WYS_MODE_LUT7);
  const auto& ins = cell->iterms();
  for (unsigned i = 0; i < ins.size(); ++i) {
    const CDB_SGATE_ITERM* t = ins[i];
    if (!t) continue;
    CDB_WYS_IN_ROLE r = cdb_wys_in_role_of_port(t->get_port_type());
    // The role count is tested first because it would index past the array. Inputs without a role
    // are skipped silently, and of several terminals with the same port type the first one wins.
    if (r == CDB_WYS_NUM_IN_ROLES || model->m_in_index[r] >= 0) continue;
    model->m_in_index[r] = static_cast<int>(i);
    model->m_in_connected[r] = cdb_is_connected(t);
  }
  // Outputs are treated more strictly than inputs: one with no role fails the whole model, since
  // evaluation would have no value to give it.
  for (const CDB_SGATE_OTERM* o : cell->oterms()) {
    if (!o) continue;
    if (cdb_wys_out_role_of_port(o->get_port_type()) == CDB_WYS_NUM_OUT_ROLES) {
      std::snprintf(buf, sizeof buf, "WYSIWYG cell UID %s (%s) has an output of port type %u, "
                    "which that cell does not drive",
                    cell->get_debug_name().c_str(), cdb_wys_cell_function_name(model->m_function),
                    o->get_port_type());
      if (error) *error = buf;
      return false;
    }
  }
  // A register kind has its bit-0 register even when no registered output terminal exists.
  model->m_has_reg[0] = model->m_function == CDB_WYS_FUNC_REGISTER ||
                        cdb_wys_has_oterm(cell, DB_OPORT_REGOUT);
  model->m_has_reg[1] = cdb_wys_has_oterm(cell, DB_OPORT_REGOUT1);
  // Only the two-bit arithmetic branch of cdb_wys_eval_comb computes data for the second register.
  if (model->m_has_reg[1] && model->m_function != CDB_WYS_FUNC_LCELL_ARITH2) {
    std::snprintf(buf, sizeof buf, "WYSIWYG cell UID %s (%s) has a second registered output, "
                  "which only two-bit arithmetic cells have",
                  cell->get_debug_name().c_str(), cdb_wys_cell_function_name(model->m_function));
    if (error) *error = buf;
    return false;
  }
  // Presence of the terminal decides here, not its connection: an unconnected data input still
  // replaces the cell's own result. The load data choice below works the same way.
  model->m_reg_din_port = model->m_in_index[CDB_WYS_IN_DATAIN] >= 0;
  if (model->m_in_index[CDB_WYS_IN_ADATA] >= 0) model->m_reg_load_data[0] = CDB_WYS_IN_ADATA;
  else if (model->m_in_index[CDB_WYS_IN_ADATA_Q6] >= 0) model->m_reg_load_data[0] = CDB_WYS_IN_ADATA_Q6;
  else model->m_reg_load_data[0] = CDB_WYS_IN_DATAC;
  model->m_reg_load_data[1] = CDB_WYS_IN_DATAC1;
  // The don't-care bit overrides the high bit: 0x02 powers up high, 0x06 powers up low.
  model->m_powers_up_high = (cell->m_power_up & 0x02) && !(cell->m_power_up & 0x04);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------------------------

uint64_t cdb_lut_eval(uint64_t mask, unsigned n, const uint64_t* inputs) {
  // Splits the table on its highest input and recurses on the halves, working on all 64 patterns
  // at once. For mask 0x8 with n = 2, lo is 0 and hi is 0x2, which reduces to inputs[1] &
  // inputs[0].
  if (n == 0) return (mask & 1) ? ~0ull : 0;
  CDB_ASSERT(n <= 6);
  const unsigned rows = 1u << n;
  // A 64-row table is handled apart because shifting a 64-bit value by 64 is undefined.
  const uint64_t all = rows == 64 ? ~0ull : ((1ull << rows) - 1);
  // Bits above the table are dropped so that the all-ones test below can match.
  mask &= all;
  if (mask == 0) return 0;
  if (mask == all) return ~0ull;
  const unsigned half = rows / 2;
  const uint64_t half_bits = (1ull << half) - 1;
  uint64_t lo = mask & half_bits, hi = (mask >> half) & half_bits;
  // Equal halves mean the highest input has no effect, so it is never read. Mask 0xAAAA with n = 4
  // shrinks this way to 0x2 with n = 1, which is inputs[0].
  if (lo == hi) return cdb_lut_eval(lo, n - 1, inputs);
  uint64_t s = inputs[n - 1];
  return (s & cdb_lut_eval(hi, n - 1, inputs)) | (~s & cdb_lut_eval(lo, n - 1, inputs));
}

static inline uint64_t cdb_maj(uint64_t a, uint64_t b, uint64_t c) {
  return (a & b) | (a & c) | (b & c);
}

void cdb_wys_eval_comb(const CDB_WYS_CELL_MODEL& m, const uint64_t* in, uint64_t* out) {
  // Clearing every role first gives a defined 0 to outputs a branch does not set, such as the
  // carry out of a normal LUT cell.
  for (unsigned r = 0; r < CDB_WYS_NUM_OUT_ROLES; ++r) out[r] = 0;
  const uint64_t mask = m.m_mask;
  uint64_t d0 = 0, d1 = 0;
  switch (m.m_function) {
    case CDB_WYS_FUNC_LCELL_LUT: {
      const uint64_t v[6] = {in[CDB_WYS_IN_DATAA], in[CDB_WYS_IN_DATAB], in[CDB_WYS_IN_DATAC],
                             in[CDB_WYS_IN_DATAD], in[CDB_WYS_IN_DATAE], in[CDB_WYS_IN_DATAF]};
      uint64_t lut = cdb_lut_eval(mask, 6, v);
      out[CDB_WYS_OUT_COMBOUT] = out[CDB_WYS_OUT_CASCADE] = out[CDB_WYS_OUT_SUM] = lut;
      out[CDB_WYS_OUT_GENERIC0] = out[CDB_WYS_OUT_GENERIC1] = lut;
      d0 = lut;
      break;
    }
    case CDB_WYS_FUNC_LCELL_ARITH: {
      const bool inva = m.m_in_connected[CDB_WYS_IN_INVERTA];
      const uint64_t inv_a = inva ? in[CDB_WYS_IN_INVERTA] : 0;
      // Connection must be tested because an unconnected carry-in already reads 0. Example for
      // mask 0x96E8 with A = B = INVERTA = 1 and no CIN: A' = 0 and the carry in is 1, so the row
      // is 0 + 2 + 4 = 6, giving carry 1 and sum 0, which is B - A = 0 without a borrow.
      uint64_t cin = m.m_in_connected[CDB_WYS_IN_CIN] ? in[CDB_WYS_IN_CIN] : inv_a;
      const uint64_t v[3] = {in[CDB_WYS_IN_DATAA] ^ inv_a, in[CDB_WYS_IN_DATAB], cin};
      uint64_t carry = cdb_lut_eval(mask & 0xFF, 3, v);
      uint64_t sum = cdb_lut_eval((mask >> 8) & 0xFF, 3, v);
      out[CDB_WYS_OUT_COUT] = carry;
      out[CDB_WYS_OUT_COMBOUT] = out[CDB_WYS_OUT_CASCADE] = out[CDB_WYS_OUT_SUM] = sum;
      out[CDB_WYS_OUT_GENERIC0] = out[CDB_WYS_OUT_GENERIC1] = sum;
      d0 = sum;
      break;
    }
    case CDB_WYS_FUNC_LCELL_ARITH2: {
      const uint64_t a = in[CDB_WYS_IN_DATAA], b = in[CDB_WYS_IN_DATAB];
      const uint64_t c0 = in[CDB_WYS_IN_DATAC], c1 = in[CDB_WYS_IN_DATAC1];
      // The main input is the top index bit, so a quadrant of 0xFF00 simply passes it through.
      auto quad = [&](unsigned base, uint64_t c, uint64_t main) {
        const uint64_t v[4] = {a, b, c, main};
        return cdb_lut_eval((mask >> base) & 0xFFFF, 4, v);
      };
      uint64_t q0 = quad(48, c0, in[CDB_WYS_IN_DATAD]);
      uint64_t q1 = quad(32, c0, in[CDB_WYS_IN_DATAE]);
      uint64_t q2 = quad(16, c1, in[CDB_WYS_IN_DATAD1]);
      uint64_t q3 = quad(0, c1, in[CDB_WYS_IN_DATAF]);
      uint64_t cin = in[CDB_WYS_IN_CIN];
      // The carry k1 ripples from bit 0 into bit 1 within the cell. With pass-through quadrants,
      // D0 = E = 1 and the other inputs 0, s0 is 0, k1 is 1, s1 is 1 and k2 is 0: 1 + 1 = 2.
      uint64_t s0 = q0 ^ q1 ^ cin, k1 = cdb_maj(q0, q1, cin);
      uint64_t s1 = q2 ^ q3 ^ k1, k2 = cdb_maj(q2, q3, k1);
      out[CDB_WYS_OUT_COMBOUT] = out[CDB_WYS_OUT_SUM] = out[CDB_WYS_OUT_CASCADE] = s0;
      out[CDB_WYS_OUT_GENERIC0] = out[CDB_WYS_OUT_GENERIC1] = s0;
      out[CDB_WYS_OUT_COMBOUT1] = s1;
      out[CDB_WYS_OUT_COUT] = k2;
      d0 = s0;
      d1 = s1;
      break;
    }
    case CDB_WYS_FUNC_SIX_INPUT: {
      const uint64_t a = in[CDB_WYS_IN_DATAA], b = in[CDB_WYS_IN_DATAB], c = in[CDB_WYS_IN_DATAC];
      const uint64_t d = in[CDB_WYS_IN_DATAD], e = in[CDB_WYS_IN_DATAE], f = in[CDB_WYS_IN_DATAF];
      uint64_t c_lut = c;
      // Only the six-input LUT sees the substituted C; the arithmetic tables below keep the plain
      // one.
      if (m.m_lut7) c_lut = (e & in[CDB_WYS_IN_DATAG]) | (~e & c);
      const uint64_t v6[6] = {a, b, c_lut, d, e, f};
      uint64_t lut = cdb_lut_eval(mask, 6, v6);
      const uint64_t vl[4] = {a, b, c, d};
      const uint64_t vu[4] = {a, b, c, m.m_shared_arith ? d : f};
      uint64_t lower = cdb_lut_eval(mask & 0xFFFF, 4, vl);
      uint64_t upper = cdb_lut_eval((mask >> 32) & 0xFFFF, 4, vu);
      uint64_t op0 = lower, op1, share = 0;
      if (m.m_shared_arith) {
        // The upper table goes out on the share output and stays out of this cell's own sum, which
        // takes the incoming share instead.
        op1 = in[CDB_WYS_IN_SHAREIN];
        share = upper;
      } else {
        // Mask 0x000000FF0000FF00 shows the inversion: the lower table 0xFF00 is d, the upper
        // 0x00FF is NOT f, and inverting it gives f, so the cell adds d + f.
        op1 = ~upper;
      }
      uint64_t cin = in[CDB_WYS_IN_CIN];
      out[CDB_WYS_OUT_SUM] = op0 ^ op1 ^ cin;
      out[CDB_WYS_OUT_COUT] = cdb_maj(op0, op1, cin);
      out[CDB_WYS_OUT_SHAREOUT] = share;
      out[CDB_WYS_OUT_COMBOUT] = out[CDB_WYS_OUT_CASCADE] = lut;
      out[CDB_WYS_OUT_GENERIC0] = out[CDB_WYS_OUT_GENERIC1] = lut;
      // The register takes the LUT result, not the adder's sum.
      d0 = lut;
      break;
    }
    // No combinational logic here; register data can come only from the data port below and is
    // otherwise 0.
    case CDB_WYS_FUNC_REGISTER:
    case CDB_WYS_FUNC_UNKNOWN:
      break;
  }
  // Runs after the switch so that the data port overrides the bit-0 result for the register only;
  // the combinational outputs keep their values, and bit 1 is unaffected.
  if (m.m_reg_din_port) d0 = in[CDB_WYS_IN_DATAIN];
  out[CDB_WYS_OUT_REG_D0] = d0;
  out[CDB_WYS_OUT_REG_D1] = d1;
}
