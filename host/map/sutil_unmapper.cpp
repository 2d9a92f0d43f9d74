/*
 * Replaces device cells, LUTs, MUXes and buffers in a netlist with plain gates, LUTs and registers
 * that compute the same values. Each node's inputs are read as signals, its function is held as a
 * 64-bit truth table, and a builder turns the table into new nodes beside the old one. The old
 * output's fanouts then move to the result, and only after that is the old node deleted. Cells go
 * first because they may produce LUTs that the LUT step can break down further.
 */
#include "sutil_unmapper.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cdb_wysiwyg_cells.h"
#include "map_lut.h"
#include "rtl_host_calls.h"
#include "sim_netlist.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Truth tables of up to six variables (row r: variable i = bit i of r), 64-bit words.
// ---------------------------------------------------------------------------------------------

constexpr uint64_t k_var[6] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
                               0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};

// Six variables are handled apart because a shift by 64 is undefined. For n = 2 the result is 0xF.
uint64_t tt_full(unsigned n) { return n >= 6 ? ~0ull : ((1ull << (1u << n)) - 1); }

// The table replicated over 64 rows.
uint64_t tt_expand(uint64_t t, unsigned n) {
  // Replicating makes tables of different sizes comparable with k_var and with all ones. For n = 1
  // the table 2 grows to 0xA, then 0xAA, and ends as k_var[0].
  t &= tt_full(n);
  for (unsigned w = 1u << n; w < 64; w <<= 1) t |= t << w;
  return t;
}

// Copies the half where variable i equals v over the other half, so the result no longer depends
// on i. For a two-input AND (0x8 repeated), fixing variable 0 to 1 gives 0xC repeated, which is
// variable 1.
uint64_t tt_cofactor(uint64_t t, unsigned i, bool v) {
  const unsigned s = 1u << i;
  return v ? ((t & k_var[i]) | ((t & k_var[i]) >> s)) : ((t & ~k_var[i]) | ((t & ~k_var[i]) << s));
}

bool tt_depends(uint64_t t, unsigned i) { return tt_cofactor(t, i, false) != tt_cofactor(t, i, true); }

// Drops variable i (which the expanded table does not depend on): variables above move down.
uint64_t tt_drop(uint64_t t, unsigned n, unsigned i) {
  uint64_t r = 0;
  for (unsigned row = 0; row < (1u << (n - 1)); ++row) {
    // Opens a gap at bit i and reads the row where that variable is 0. With i = 1, new row 3
    // splits into lo = 1 and hi = 1 and reads old row 5.
    unsigned lo = row & ((1u << i) - 1), hi = row >> i;
    unsigned old = lo | (hi << (i + 1));
    if ((t >> old) & 1) r |= 1ull << row;
  }
  return tt_expand(r, n - 1);
}

// A signal a new gate input reads: a driver with an inversion, or a constant.
struct SIGNAL {
  // The inversion applies where the signal is read, on top of any inversion the driver's output
  // already has.
  CDB_SGATE_OTERM* m_src = nullptr;
  bool m_inv = false;
  bool m_value = false;  // the constant when m_src is null
};

// A null terminal gives constant 0. For a constant the inversion is folded into m_value, so m_inv
// stays false.
SIGNAL signal_of(const CDB_SGATE_ITERM* t) {
  SIGNAL s;
  if (!t) return s;
  if (t->get_source()) {
    s.m_src = t->get_source();
    s.m_inv = t->is_inverted();
  } else {
    s.m_value = t->is_tied() && !t->is_inverted();  // unconnected reads 0
  }
  return s;
}

SIGNAL driven(CDB_SGATE_OTERM* o, bool inv = false) {
  SIGNAL s;
  s.m_src = o;
  s.m_inv = inv;
  return s;
}

// m_inv is ignored for a constant, so code that complements a signal must flip m_value when there
// is no driver.
void connect(CDB_SGATE_ITERM* t, const SIGNAL& s) {
  if (s.m_src) {
    s.m_src->insert_fanout(t);
    t->set_inverted(s.m_inv);
  } else {
    t->set_constant(s.m_value);
  }
}

// Moves the fanouts of `from` to a signal, keeping what each fanout reads.
void hand_over(CDB_SGATE_OTERM* from, const SIGNAL& to) {
  // The new signal stands for the old function before its output inversion, so that inversion must
  // be pushed into the fanouts. If both the old output and the new signal are inverted, the two
  // cancel and the fanouts keep their own setting.
  const bool out_inv = from->is_inverted();
  if (to.m_src) {
    to.m_src->adopt_fanouts(from, out_inv != to.m_inv);
  } else {
    // Each reader gets its final value. A constant 1 behind an inverted output reads 0 on a plain
    // input and 1 on an inverted one.
    for (CDB_SGATE_ITERM* t : from->fanouts()) t->set_constant(to.m_value != (out_inv != t->is_inverted()));
  }
}

// Builds new gates next to a replaced one.
class LOGIC_BUILDER {
 public:
  // Keeps a reference to the statistics, so they must outlive the builder. The records flag is
  // taken from the replaced node so that new nodes carry records exactly when it did.
  LOGIC_BUILDER(CDB_SGATE_NETLIST* netlist, bool records, SUTIL_UNMAP_STATS& stats)
      : m_netlist(netlist), m_records(records), m_stats(stats) {}

  // A LUT computing table t over the signals (constants folded, unused inputs dropped); a constant
  // or a plain signal when nothing is left to compute.
  SIGNAL lut(uint64_t t, std::vector<SIGNAL> ins) {
    // Signal i is variable i of the table, so the order of ins matters. Two entries with the same
    // driver remain separate variables.
    unsigned n = static_cast<unsigned>(ins.size());
    CDB_ASSERT(n <= 6);
    t = tt_expand(t, n);
    for (unsigned i = 0; i < n; ++i)
      if (!ins[i].m_src) t = tt_cofactor(t, i, ins[i].m_value);
    // Constants fixed, every variable the table no longer depends on goes (highest first, so the
    // lower indices stay valid).
    for (unsigned i = n; i-- > 0;)
      if (!tt_depends(t, i)) {
        // Table and signal list shrink together, which keeps variable i matched to ins[i].
        t = tt_drop(t, n, i);
        ins.erase(ins.begin() + i);
        --n;
      }
    // With no variables left the table is all zeros or all ones, so bit 0 tells which.
    if (n == 0) {
      SIGNAL c;
      c.m_value = t & 1;
      return c;
    }
    if (n == 1) {
      // Low bits 10 mean the output equals the input. Constants were dropped above, so the only
      // other case is 01, the complement, which needs no gate, just an inversion.
      if ((t & 3) == 2) return ins[0];
      SIGNAL s = ins[0];
      s.m_inv = !s.m_inv;
      return s;
    }
    // The mask removes the replicated rows, leaving only the 2^n that belong to this LUT.
    auto* g = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(n, t & tt_full(n)));
    m_netlist->add_node(g);
    for (unsigned i = 0; i < n; ++i) connect(g->create_input_term(DB_IPORT_DATAA + i), ins[i]);
    return made(g);
  }

  // Does no folding: constants and duplicates in ins are wired as given.
  SIGNAL comb(CDB_COMB_TYPE type, const std::vector<SIGNAL>& ins) {
    auto* g = new CDB_SGATE_COMB(nullptr, type);
    m_netlist->add_node(g);
    for (const SIGNAL& s : ins) connect(g->create_input_term(), s);
    return made(g);
  }

  CDB_SGATE_NETLIST* netlist() const { return m_netlist; }

  // Also called directly for new registers, so they count in m_gates_made too. The node must have
  // a single output.
  SIGNAL made(CDB_SGATE_NODE* g) {
    ++m_stats.m_gates_made;
    if (m_records)
      for (CDB_SGATE_OTERM* o : g->oterms()) map_ftm_allocate_transient_info(o);
    return driven(g->get_single_oterm());
  }

 private:
  CDB_SGATE_NETLIST* m_netlist;
  bool m_records;
  SUTIL_UNMAP_STATS& m_stats;
};

bool has_records(const CDB_SGATE_NODE* n) {
  for (const CDB_SGATE_OTERM* o : n->oterms())
    if (o && o->get_ftm_info()) return true;
  return false;
}

// Call this only after the fanouts have moved. The timing records are released first, while the
// outputs that hold them still exist.
void delete_replaced(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* n) {
  for (CDB_SGATE_OTERM* o : n->oterms())
    if (o) map_ftm_delete_transient_info(o);
  netlist->destroy_node(n);
}

// A sum of products of the table over n <= 6 variables (Minato-Morreale irredundant cover).
struct CUBE {
  // Bit i set in m_pos means variable i as it is, in m_neg its complement, and in neither means
  // the product ignores it. A cube with no bits set is constant 1.
  uint8_t m_pos = 0, m_neg = 0;
};

// Appends cubes whose sum covers every row of lower and none outside upper, and returns the table
// they cover. Lower must lie within upper, and neither may depend on a variable above top.
uint64_t isop(uint64_t lower, uint64_t upper, int top, std::vector<CUBE>& cubes) {
  if (lower == 0) return 0;
  if (upper == ~0ull) {
    cubes.push_back(CUBE());
    return ~0ull;
  }
  // Skips variables that neither bound depends on. Running out would need two constant bounds with
  // lower all ones and upper 0, which the precondition rules out.
  int v = top;
  while (v >= 0 && !tt_depends(lower, static_cast<unsigned>(v)) && !tt_depends(upper, static_cast<unsigned>(v))) --v;
  CDB_ASSERT(v >= 0);
  const unsigned u = static_cast<unsigned>(v);
  uint64_t l0 = tt_cofactor(lower, u, false), l1 = tt_cofactor(lower, u, true);
  uint64_t u0 = tt_cofactor(upper, u, false), u1 = tt_cofactor(upper, u, true);
  size_t first0 = cubes.size();
  // Rows needed at u = 0 but forbidden at u = 1 can only be covered by cubes holding the
  // complemented literal. For a two-input OR this set is empty.
  uint64_t f0 = isop(l0 & ~u1, u0, v - 1, cubes);
  // Starts at first0 so that cubes added by callers do not pick up this literal.
  for (size_t i = first0; i < cubes.size(); ++i) cubes[i].m_neg |= 1u << u;
  size_t first1 = cubes.size();
  uint64_t f1 = isop(l1 & ~u0, u1, v - 1, cubes);
  for (size_t i = first1; i < cubes.size(); ++i) cubes[i].m_pos |= 1u << u;
  // What neither half covered yet goes to cubes without this variable, so they must fit under both
  // upper bounds. A two-input OR leaves variable 0 here, after variable 1 became a cube of its
  // own.
  uint64_t rest = (l0 & ~f0) | (l1 & ~f1);
  uint64_t fs = isop(rest, u0 & u1, v - 1, cubes);
  return (f0 & ~k_var[u]) | (f1 & k_var[u]) | fs;
}

// Builds the comb gates of a table over the signals (sum of products, the smaller of the cover
// of the table and of its complement, or one XOR for a parity function).
SIGNAL comb_of_table(LOGIC_BUILDER& b, uint64_t t, const std::vector<SIGNAL>& ins) {
  const unsigned n = static_cast<unsigned>(ins.size());
  t = tt_expand(t, n);
  for (unsigned i = 0; i < n; ++i)
    if (!ins[i].m_src) t = tt_cofactor(t, i, ins[i].m_value);  // constants fold first
  if (t == 0 || t == ~0ull) {
    SIGNAL c;
    c.m_value = t != 0;
    return c;
  }
  // Parity of the variables it depends on?
  std::vector<SIGNAL> support;
  // The XOR of the variables the table depends on. For two inputs it is 0x6 repeated, so an XNOR,
  // 0x9 repeated, matches its complement.
  uint64_t parity = 0;
  for (unsigned i = 0; i < n; ++i)
    if (tt_depends(t, i)) {
      support.push_back(ins[i]);
      parity ^= k_var[i];
    }
  if (t == parity || t == ~parity) {
    // A single variable is a parity of one, so a wire or an inverter ends here without a gate.
    if (support.size() == 1) {
      SIGNAL s = support[0];
      s.m_inv = s.m_inv != (t != parity);
      return s;
    }
    SIGNAL x = b.comb(CDB_COMB_XOR, support);
    x.m_inv = t != parity;
    return x;
  }
  // Both covers are computed and the shorter one wins, with ties going to the direct form. A
  // three-input OR needs three cubes but its complement only one, so it becomes a single AND read
  // inverted.
  std::vector<CUBE> on, off;
  isop(t, t, 5, on);
  isop(~t, ~t, 5, off);
  const bool use_off = off.size() < on.size();
  const std::vector<CUBE>& cover = use_off ? off : on;
  std::vector<SIGNAL> terms;
  for (const CUBE& c : cover) {
    std::vector<SIGNAL> lits;
    for (unsigned i = 0; i < n; ++i) {
      if (!((c.m_pos | c.m_neg) & (1u << i))) continue;
      SIGNAL s = ins[i];
      // A complemented literal flips the inversion the signal already has, so no inverter gates
      // are made.
      if (c.m_neg & (1u << i)) s.m_inv = !s.m_inv;
      lits.push_back(s);
    }
    // A cube of one literal is just a wire. Empty cubes cannot occur since constant tables
    // returned earlier.
    terms.push_back(lits.size() == 1 ? lits[0] : b.comb(CDB_COMB_AND, lits));
  }
  SIGNAL r = terms.size() == 1 ? terms[0] : b.comb(CDB_COMB_OR, terms);
  if (use_off) r.m_inv = !r.m_inv;
  return r;
}

}  // namespace

// Only the result form is kept; 0 makes unmap_netlist break down LUTs even when its luts argument
// is false.
SUTIL_WYSIWYG_UNMAPPER::SUTIL_WYSIWYG_UNMAPPER(bool, bool, bool, bool, int result_form, bool, bool,
                                               unsigned)
    : m_result_form(result_form) {}

void SUTIL_WYSIWYG_UNMAPPER::unmap_lut(CDB_SGATE_LUT* lut) {
  CDB_SGATE_NETLIST* nl = lut->get_netlist();
  CDB_ASSERT(nl != nullptr);
  LOGIC_BUILDER b(nl, has_records(lut), m_stats);
  const CDB_LUTMASK& m = lut->get_lut_mask();
  std::vector<SIGNAL> ins;
  for (unsigned i = 0; i < m.get_num_inputs(); ++i) ins.push_back(signal_of(lut->get_input_term(i)));
  SIGNAL r = comb_of_table(b, m.get_value(), ins);
  if (r.m_src && r.m_src->get_my_node() != lut) {
    CDB_SGATE_NODE* g = r.m_src->get_my_node();
    // The result may be an existing driver rather than a new gate. The id test stops nodes older
    // than the LUT from taking its name, and names already present are kept.
    if (g->get_id() > lut->get_id() && !g->get_instance_name()) g->swap_instance_name(lut);
    if (g->get_id() > lut->get_id() && !r.m_src->get_instance_name()) r.m_src->swap_instance_name(lut->get_single_oterm());
  }
  hand_over(lut->get_single_oterm(), r);
  delete_replaced(nl, lut);
  ++m_stats.m_luts;
}

void SUTIL_WYSIWYG_UNMAPPER::unmap_mux(CDB_SGATE_MUX* mux) {
  CDB_SGATE_NETLIST* nl = mux->get_netlist();
  CDB_ASSERT(nl != nullptr);
  LOGIC_BUILDER b(nl, has_records(mux), m_stats);
  // The select is variable 0, so 0xE4 has ones at rows 2 and 6 (select 0, d0 = 1) and rows 5 and 7
  // (select 1, d1 = 1).
  std::vector<SIGNAL> ins = {signal_of(mux->get_input_term(CDB_MUX_SEL)), signal_of(mux->get_input_term(CDB_MUX_D0)),
                             signal_of(mux->get_input_term(CDB_MUX_D1))};
  // sel ? d1 : d0 over (sel, d0, d1).
  SIGNAL r = comb_of_table(b, 0xE4, ins);
  hand_over(mux->get_single_oterm(), r);
  delete_replaced(nl, mux);
  ++m_stats.m_muxes;
}

// A cell: the signals of its input roles, the logic of every output role that is read, the
// registers, then the outputs hand over and the cell goes.
bool SUTIL_WYSIWYG_UNMAPPER::unmap_cell(CDB_SGATE_WYSIWYG* cell, bool registers) {
  CDB_WYS_CELL_MODEL model;
  std::string error;
  // Both refusals come before any change, so a false return leaves the cell untouched.
  if (!cdb_wys_build_model(cell, &model, &error)) return false;
  if (!registers && (model.m_has_reg[0] || model.m_has_reg[1])) return false;
  CDB_SGATE_NETLIST* nl = cell->get_netlist();
  CDB_ASSERT(nl != nullptr);
  LOGIC_BUILDER b(nl, has_records(cell), m_stats);
  // A role the cell does not have reads as constant 0, which the LUT builder then folds away.
  auto in = [&](CDB_WYS_IN_ROLE r) {
    return model.m_in_index[r] >= 0 ? signal_of(cell->get_input_term(static_cast<unsigned>(model.m_in_index[r])))
                                    : SIGNAL();
  };
  auto used = [&](CDB_WYS_OUT_ROLE r) {
    for (const CDB_SGATE_OTERM* o : cell->oterms())
      if (o && cdb_wys_out_role_of_port(o->get_port_type()) == r && o->has_fanout()) return true;
    return false;
  };
  SIGNAL out[CDB_WYS_NUM_OUT_ROLES];  // default: constant 0
  const uint64_t mask = model.m_mask;
  // The LUT is needed when it feeds the register, even if no combinational output is read.
  const bool reg_data_used = model.m_has_reg[0] && !model.m_reg_din_port;
  auto lut_roles = {CDB_WYS_OUT_COMBOUT, CDB_WYS_OUT_CASCADE, CDB_WYS_OUT_SUM, CDB_WYS_OUT_GENERIC0,
                    CDB_WYS_OUT_GENERIC1};
  auto any_used = [&](std::initializer_list<CDB_WYS_OUT_ROLE> roles) {
    for (CDB_WYS_OUT_ROLE r : roles)
      if (used(r)) return true;
    return false;
  };
  SIGNAL d0, d1;
  switch (model.m_function) {
    case CDB_WYS_FUNC_LCELL_LUT: {
      if (any_used(lut_roles) || reg_data_used) {
        SIGNAL l = b.lut(mask, {in(CDB_WYS_IN_DATAA), in(CDB_WYS_IN_DATAB), in(CDB_WYS_IN_DATAC),
                                in(CDB_WYS_IN_DATAD), in(CDB_WYS_IN_DATAE), in(CDB_WYS_IN_DATAF)});
        for (CDB_WYS_OUT_ROLE r : lut_roles) out[r] = l;
        d0 = l;
      }
      break;
    }
    case CDB_WYS_FUNC_LCELL_ARITH: {
      // Variables A, B, CIN, INVERTA; the carry in defaults to INVERTA when it is unconnected.
      const bool cin_connected = model.m_in_connected[CDB_WYS_IN_CIN];
      const bool inva_connected = model.m_in_connected[CDB_WYS_IN_INVERTA];
      std::vector<SIGNAL> vars = {in(CDB_WYS_IN_DATAA), in(CDB_WYS_IN_DATAB),
                                  cin_connected ? in(CDB_WYS_IN_CIN) : SIGNAL(),
                                  inva_connected ? in(CDB_WYS_IN_INVERTA) : SIGNAL()};
      uint64_t carry = 0, sum = 0;
      for (unsigned row = 0; row < 16; ++row) {
        unsigned a = row & 1, bb = (row >> 1) & 1, c = (row >> 2) & 1, i = (row >> 3) & 1;
        unsigned cin = cin_connected ? c : i;
        // Mask bits 0 to 7 hold the carry and 8 to 15 the sum. With the carry in unconnected, row
        // 9 (A = 1, INVERTA = 1) gives a ^ i = 0 and cin = 1, so index 4: carry from bit 4, sum
        // from bit 12.
        unsigned idx = (a ^ i) | (bb << 1) | (cin << 2);
        if ((mask >> idx) & 1) carry |= 1ull << row;
        if ((mask >> (8 + idx)) & 1) sum |= 1ull << row;
      }
      if (used(CDB_WYS_OUT_COUT)) out[CDB_WYS_OUT_COUT] = b.lut(carry, vars);
      if (any_used(lut_roles) || reg_data_used) {
        SIGNAL s = b.lut(sum, vars);
        for (CDB_WYS_OUT_ROLE r : lut_roles) out[r] = s;
        d0 = s;
      }
      break;
    }
    case CDB_WYS_FUNC_LCELL_ARITH2: {
      const SIGNAL a = in(CDB_WYS_IN_DATAA), bb = in(CDB_WYS_IN_DATAB);
      const SIGNAL c0 = in(CDB_WYS_IN_DATAC), c1 = in(CDB_WYS_IN_DATAC1);
      // Each call takes a 16-bit slice of the mask as a four-input table; base 48 means bits 48 to
      // 63.
      auto quad = [&](unsigned base, const SIGNAL& c, const SIGNAL& main) {
        return b.lut((mask >> base) & 0xFFFF, {a, bb, c, main});
      };
      SIGNAL q0 = quad(48, c0, in(CDB_WYS_IN_DATAD)), q1 = quad(32, c0, in(CDB_WYS_IN_DATAE));
      SIGNAL q2 = quad(16, c1, in(CDB_WYS_IN_DATAD1)), q3 = quad(0, c1, in(CDB_WYS_IN_DATAF));
      SIGNAL cin = in(CDB_WYS_IN_CIN);
      // 0x96 is the XOR of three inputs and 0xE8 their majority, so these two lines form a two-bit
      // ripple adder with k1 as the carry between the bits.
      SIGNAL s0 = b.lut(0x96, {q0, q1, cin}), k1 = b.lut(0xE8, {q0, q1, cin});
      SIGNAL s1 = b.lut(0x96, {q2, q3, k1}), k2 = b.lut(0xE8, {q2, q3, k1});
      for (CDB_WYS_OUT_ROLE r : lut_roles) out[r] = s0;
      out[CDB_WYS_OUT_COMBOUT1] = s1;
      out[CDB_WYS_OUT_COUT] = k2;
      d0 = s0;
      d1 = s1;
      break;
    }
    case CDB_WYS_FUNC_SIX_INPUT: {
      const SIGNAL a = in(CDB_WYS_IN_DATAA), bb = in(CDB_WYS_IN_DATAB), c = in(CDB_WYS_IN_DATAC);
      const SIGNAL d = in(CDB_WYS_IN_DATAD), e = in(CDB_WYS_IN_DATAE), f = in(CDB_WYS_IN_DATAF);
      if (any_used(lut_roles) || reg_data_used) {
        // In seven-input mode the selected signal takes the place of variable C, while E still
        // drives its own table input.
        SIGNAL c_lut = model.m_lut7 ? b.lut(0xCA, {c, in(CDB_WYS_IN_DATAG), e}) : c;  // e ? g : c
        SIGNAL l = b.lut(mask, {a, bb, c_lut, d, e, f});
        for (CDB_WYS_OUT_ROLE r : lut_roles) out[r] = l;
        d0 = l;
      }
      const bool arith_used = used(CDB_WYS_OUT_SUM) || used(CDB_WYS_OUT_COUT) || used(CDB_WYS_OUT_SHAREOUT);
      if (arith_used) {
        SIGNAL lower = b.lut(mask & 0xFFFF, {a, bb, c, d});
        SIGNAL upper = b.lut((mask >> 32) & 0xFFFF, {a, bb, c, model.m_shared_arith ? d : f});
        // The adder's second operand is the complement of the upper table. In shared mode it is
        // the share input instead, and the upper table leaves through the share output.
        SIGNAL op1 = upper;
        if (model.m_shared_arith) {
          op1 = in(CDB_WYS_IN_SHAREIN);
          out[CDB_WYS_OUT_SHAREOUT] = upper;
        } else if (op1.m_src) {
          op1.m_inv = !op1.m_inv;
        } else {
          op1.m_value = !op1.m_value;
        }
        SIGNAL cin = in(CDB_WYS_IN_CIN);
        // Must follow the loop over lut_roles above, which also writes the sum role; the adder's
        // value has to replace it.
        out[CDB_WYS_OUT_SUM] = b.lut(0x96, {lower, op1, cin});
        out[CDB_WYS_OUT_COUT] = b.lut(0xE8, {lower, op1, cin});
      }
      break;
    }
    default:
      break;
  }
  // Overrides whatever the function case stored, but only for the first register.
  if (model.m_reg_din_port) d0 = in(CDB_WYS_IN_DATAIN);
  // Registers.
  CDB_SGATE_DFF* regs[2] = {nullptr, nullptr};
  for (unsigned bit = 0; bit < 2; ++bit) {
    if (!model.m_has_reg[bit]) continue;
    auto* r = new CDB_SGATE_DFF(nullptr);
    nl->add_node(r);
    // d1 is set only by the two-bit arithmetic case.
    connect(r->get_input_term(CDB_DFF_D), bit ? d1 : d0);
    struct {
      CDB_WYS_IN_ROLE role;
      CDB_DFF_PORT port;
    } controls[] = {{CDB_WYS_IN_CLK, CDB_DFF_CLK},     {CDB_WYS_IN_ACLR, CDB_DFF_ACLR}, {CDB_WYS_IN_PRESET, CDB_DFF_PRESET},
                    {CDB_WYS_IN_ENA, CDB_DFF_ENA},     {CDB_WYS_IN_ALOAD, CDB_DFF_ALOAD}, {CDB_WYS_IN_SCLR, CDB_DFF_SCLR},
                    {CDB_WYS_IN_SLOAD, CDB_DFF_SLOAD}};
    for (const auto& k : controls) {
      if (model.m_in_index[k.role] < 0) continue;
      const CDB_SGATE_ITERM* t = cell->get_input_term(static_cast<unsigned>(model.m_in_index[k.role]));
      // Passing an unconnected control on would tie it to 0, and an enable tied to 0 would stop
      // the register from ever loading.
      if (!t || !t->is_connected()) continue;  // not in use, as on the plain register
      connect(r->get_input_term(k.port), signal_of(t));
    }
    if (model.m_in_index[model.m_reg_load_data[bit]] >= 0) {
      const CDB_SGATE_ITERM* t =
          cell->get_input_term(static_cast<unsigned>(model.m_in_index[model.m_reg_load_data[bit]]));
      if (t && t->is_connected()) connect(r->get_input_term(CDB_DFF_ADATA), signal_of(t));
    }
    r->m_power_up = 0;
    if (cell->m_power_up & 0x02) r->m_power_up |= CDB_SGATE_DFF::PWRUP_HIGH;
    if (cell->m_power_up & 0x04) r->m_power_up |= CDB_SGATE_DFF::PWRUP_DONT_CARE;
    if (cell->m_power_up & 0x08) r->m_power_up |= CDB_SGATE_DFF::PWRUP_HAS_SETTING;
    r->m_attr[0] = cell->m_attr[0];
    r->m_attr[1] = cell->m_attr[1];
    r->get_single_oterm()->set_instance_name(sim_register_name(cell, bit));
    // Only the first register takes the cell's name, so two registers from one cell do not share
    // it.
    if (bit == 0 && cell->get_instance_name()) r->set_instance_name(cell->get_instance_name()->get_string());
    b.made(r);
    regs[bit] = r;
    ++m_stats.m_registers;
  }
  // Outputs hand over.
  for (CDB_SGATE_OTERM* o : cell->oterms()) {
    if (!o) continue;
    CDB_WYS_OUT_ROLE role = cdb_wys_out_role_of_port(o->get_port_type());
    SIGNAL to;
    if (role == CDB_WYS_OUT_REGOUT && regs[0]) {
      to = driven(regs[0]->get_single_oterm());
    } else if (role == CDB_WYS_OUT_REGOUT1 && regs[1]) {
      to = driven(regs[1]->get_single_oterm());
    } else if (role < CDB_WYS_NUM_OUT_ROLES) {
      to = out[role];
    }
    if (!o->has_fanout()) continue;
    if (role == CDB_WYS_OUT_REGOUT || role == CDB_WYS_OUT_REGOUT1) {
      // The register keeps the inversion of its output, so it reads as the cell's register did.
      to.m_src->set_inverted(o->is_inverted());
      // No flip is passed because the inversion now sits on the register's output.
      to.m_src->adopt_fanouts(o, false);
      continue;
    }
    // Several outputs can share one signal; the first named one gives its name and later ones find
    // it taken.
    if (to.m_src && role != CDB_WYS_OUT_REGOUT && role != CDB_WYS_OUT_REGOUT1 && o->get_instance_name() &&
        !to.m_src->get_instance_name() && to.m_src->get_my_node()->get_id() > cell->get_id())
      to.m_src->swap_instance_name(o);
    hand_over(o, to);
  }
  delete_replaced(nl, cell);
  ++m_stats.m_cells;
  return true;
}

// Cells first (their logic may be LUTs that the LUT step then takes), then LUTs, MUXes and buffers,
// each over a snapshot of the node list. Cost: linear in the netlist.
bool SUTIL_WYSIWYG_UNMAPPER::unmap_netlist(CDB_SGATE_NETLIST* netlist, bool luts, bool muxes, bool buffers,
                                           bool registers, bool, bool) {
  CDB_ASSERT(netlist != nullptr);
  rtl_host_record_call("SUTIL_WYSIWYG_UNMAPPER::unmap_netlist");
  bool changed = unmap_cells(netlist, registers);
  // The operator does not short-circuit, so the logic step runs even when cells have already
  // changed.
  changed |= unmap_logic(netlist, luts || m_result_form == 0, muxes, buffers);
  return changed;
}

bool SUTIL_WYSIWYG_UNMAPPER::unmap_cells(CDB_SGATE_NETLIST* netlist, bool registers) {
  bool changed = false;
  for (CDB_SGATE_NODE* n : netlist->get_nodes())
    if (n->is_wysiwyg()) changed |= unmap_cell(static_cast<CDB_SGATE_WYSIWYG*>(n), registers);
  return changed;
}

bool SUTIL_WYSIWYG_UNMAPPER::unmap_logic(CDB_SGATE_NETLIST* netlist, bool luts, bool muxes, bool buffers) {
  bool changed = false;
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    // A LUT with any of the low three flag bits set is left alone, as is one without exactly one
    // output.
    if (luts && n->get_sgate_type() == CDB_SGATE_LUT_ENUM && (n->m_lut_flags & 0x07) == 0 &&
        n->get_output_count() == 1) {
      unmap_lut(static_cast<CDB_SGATE_LUT*>(n));
      changed = true;
    } else if (muxes && n->get_sgate_type() == CDB_SGATE_MUX_ENUM && n->get_output_count() == 1) {
      unmap_mux(static_cast<CDB_SGATE_MUX*>(n));
      changed = true;
    }
  }
  if (!buffers) return changed;
  // The list is fetched again because the loop above deleted nodes that the first snapshot still
  // holds.
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    if (n->get_sgate_type() != CDB_SGATE_BUFFER_ENUM || n->get_input_count() != 1 || n->get_output_count() != 1)
      continue;
    unsigned t = static_cast<CDB_SGATE_BUFFER*>(n)->get_buffer_type();
    if (t != CDB_BUFFER_PLAIN && t != CDB_BUFFER_SOFT) continue;
    SIGNAL in = signal_of(n->get_input_term(0));
    // A buffer that drives itself has no other signal to hand its fanouts to, so it stays.
    if (in.m_src == n->get_single_oterm()) continue;
    // In a chain each removed buffer rewires the next one's input, so later buffers see the real
    // driver and the combined inversion.
    hand_over(n->get_single_oterm(), in);
    delete_replaced(netlist, n);
    ++m_stats.m_buffers;
    changed = true;
  }
  return changed;
}

bool sutil_unmap_netlist(CDB_SGATE_NETLIST* netlist, bool wys, bool luts, bool muxes, bool registers, bool, bool) {
  CDB_ASSERT(netlist != nullptr);
  rtl_host_record_call("sutil_unmap_netlist");
  // Calls the two steps directly, so the luts argument alone decides about LUTs. Buffers stay, and
  // the statistics end with this local object.
  SUTIL_WYSIWYG_UNMAPPER unmapper(false, false, false, false, 1, false, false, 0);
  bool changed = wys && unmapper.unmap_cells(netlist, registers);
  changed |= unmapper.unmap_logic(netlist, luts, muxes, false);
  return changed;
}
