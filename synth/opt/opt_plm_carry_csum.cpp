// Carry-sum translation: the logic in front of each carry-sum buffer (a sum and a carry signal
// passed through) is recognised as a full adder, a half adder or an adder with a constant operand;
// the buffer becomes a four-input arithmetic cell fed by that logic's inputs, every such cell a
// one-bit ADD operator, and one-bit adders chained carry to carry are spliced into wider ones.
#include <algorithm>
#include <vector>

#include "cdb_sgate_sys.h"
#include "opt_plm_carry_int.h"
#include "sutil_adder.h"
#include "sutil_carry.h"
#include "sutil_decsel.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_plm.h"
#include "sutil_subnet.h"

namespace {

// The 0x96 half is the parity of three bits, 1 in rows 1, 2, 4 and 7, and the 0xE8 half their
// majority, 1 in rows 3, 5, 6 and 7: the sum and the carry of a full adder.
constexpr unsigned k_full_adder = 0x96E8;
constexpr unsigned k_mode_csum_cell[] = {1, 4, 105};

CDB_SGATE_NODE* driver(const CDB_SGATE_ITERM* t) {
  return t && t->get_source() ? t->get_source()->get_my_node() : nullptr;
}

bool single_fanout_driver(const CDB_SGATE_ITERM* t) { return t && t->get_source() && t->get_source()->has_fanout_exactly(1); }

bool is_comb_of(const CDB_SGATE_NODE* n, CDB_COMB_TYPE type) {
  return n && n->get_sgate_type() == CDB_SGATE_COMB_ENUM &&
         const_cast<CDB_SGATE_NODE*>(n)->cast_to_comb()->get_comb_type() == type;
}

bool two_xor(const CDB_SGATE_NODE* n) { return sutil_is_a_two_xor(n); }
bool two_and(const CDB_SGATE_NODE* n) { return sutil_is_a_two_and(n); }
bool two_or(const CDB_SGATE_NODE* n) { return sutil_is_a_two_or(n); }

void both(CDB_SGATE_NODE* g, CDB_SGATE_ITERM** a, CDB_SGATE_ITERM** b) { sutil_grab_both_iterms(g, a, b); }

bool same_driver(const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b) {
  return a && b && a->get_source() && a->get_source() == b->get_source();
}

// A LUT that computes the majority of its inputs 0, 1 and 2 (and reads no other input).
bool is_majority_lut(CDB_SGATE_NODE* n) {
  if (!n || n->get_sgate_type() != CDB_SGATE_LUT_ENUM || sutil_count_used_lut_inputs(n) != 3) return false;
  // A quick filter on the low 16 rows; the loop below checks the whole table. Row 3 (binary 011)
  // has two ones and must hold 1, row 4 (100) has one and must hold 0.
  if ((n->cast_to_lut()->get_lut_mask().get_value() & 0xFFFF) != 0xE8E8) return false;
  for (unsigned i = 3; i < n->get_input_count(); ++i)
    if (cdb_is_connected(n->get_input_term(i))) return false;
  const CDB_LUTMASK& m = n->cast_to_lut()->get_lut_mask();
  for (unsigned r = 0; r < (1u << m.get_num_inputs()); ++r) {
    const unsigned ones = (r & 1) + ((r >> 1) & 1) + ((r >> 2) & 1);
    if (m.get_bit(r) != (ones >= 2)) return false;
  }
  return n->get_input_count() >= 3;
}

// C = (a AND b) OR (x AND (a OR b)), with a and b as the given terminals read them.
bool majority_form(CDB_SGATE_NODE* c, const CDB_SGATE_ITERM* x, const CDB_SGATE_ITERM* a, const CDB_SGATE_ITERM* b) {
  // This is the carry of a + b + x: with a = 1, b = 0 and x = 1, a AND b is 0 but x AND (a OR b)
  // is 1, matching a total of 2.
  if (!two_or(c)) return false;
  CDB_SGATE_ITERM *o0 = nullptr, *o1 = nullptr;
  both(c, &o0, &o1);
  for (CDB_SGATE_ITERM* t : {o0, o1}) {
    // NOT (p OR q) equals (NOT p) AND (NOT q), so an inverted OR becomes an AND in place, and the
    // inversion left on its output moves to its readers, where it cancels the one on t. The
    // rewrite stays even if the match then fails.
    if (t->is_inverted() && two_or(driver(t))) {
      CDB_SGATE_NODE* g = driver(t);
      g->cast_to_comb()->demorgan();
      g->get_single_oterm()->move_invert_to_fanouts();
    }
  }
  if (o0->is_inverted() || o1->is_inverted() || !two_and(driver(o0)) || !two_and(driver(o1))) return false;
  CDB_SGATE_NODE* and_x = driver(o0);
  CDB_SGATE_NODE* and_ab = driver(o1);
  auto has_x = [&](CDB_SGATE_NODE* g, CDB_SGATE_ITERM** other) {
    CDB_SGATE_ITERM *p = nullptr, *q = nullptr;
    both(g, &p, &q);
    if (sutil_same_source(p, x)) *other = q;
    else if (sutil_same_source(q, x)) *other = p;
    else return false;
    return true;
  };
  CDB_SGATE_ITERM* other = nullptr;
  // The two products can come in either order. After this step and_x is the one that reads x, and
  // other, its second input, must be a OR b.
  if (!has_x(and_x, &other)) {
    std::swap(and_x, and_ab);
    if (!has_x(and_x, &other)) return false;
  }
  if (!cdb_is_connected(other) || other->is_inverted() || !two_or(driver(other))) return false;
  CDB_SGATE_ITERM *p = nullptr, *q = nullptr;
  if (!rtl_fed_by_common_pair(driver(other), and_ab, &p, &q, false)) return false;
  return (sutil_same_source(p, a) && sutil_same_source(q, b)) || (sutil_same_source(p, b) && sutil_same_source(q, a));
}

}  // namespace

// The carry output of a carry-sum buffer counts but its sum output does not. Accepting a cell's
// COUT lets translate_csum_buffers match a bit whose lower neighbour it has already turned into a
// cell. An inverted term gives false.
bool opt_iterm_is_carry_driven(const CDB_SGATE_ITERM* iterm) {
  PLM_CHECK(iterm && cdb_is_connected(iterm), "cdb_is_connected(iterm)");
  if (iterm->is_inverted() || !iterm->get_source()) return false;
  const CDB_SGATE_OTERM* src = iterm->get_source();
  const CDB_SGATE_NODE* n = src->get_my_node();
  if (sutil_is_a_carry_sum_buffer(n)) return n->get_output_term(CDB_CSUM_CARRY) == src;
  if (sutil_is_a_buffer_of_type(n, CDB_BUFFER_CARRY)) return true;
  return sutil_is_wysiwyg_lcell(n) && src->get_port_type() == DB_OPORT_COUT;
}

// Looks behind the buffer's inputs for logic that adds and returns the operands as terminals of
// that logic. Where b or cin stays null, mask tells opt_csum_to_lcell which constant to use. A
// false result can still leave inversions and XOR inputs moved, with the logic's function
// unchanged.
bool opt_csum_match_inputs(CDB_SGATE_ITERM* c, CDB_SGATE_ITERM* s, CDB_SGATE_ITERM** a, CDB_SGATE_ITERM** b,
                           CDB_SGATE_ITERM** cin, unsigned* mask, CDB_SGATE_NETLIST* netlist) {
  *a = *b = *cin = nullptr;
  PLM_CHECK(cdb_is_connected(s), "cdb_is_connected (s_iterm)");
  PLM_CHECK(cdb_is_connected(c), "cdb_is_connected (c_iterm)");
  // Inversion pushed into an XOR.
  if (s->is_inverted() && single_fanout_driver(s) && is_comb_of(driver(s), CDB_COMB_XOR)) {
    // Inverting one input of an XOR inverts its output, which cancels the inversion taken off s.
    // Another reader of the XOR would see the change, hence the single-fanout test.
    driver(s)->get_input_term(0)->toggle_inverted();
    s->set_inverted(false);
  }
  // Turns (carry XOR y) XOR z into (z XOR y) XOR carry, so that the carry feeds the outer XOR
  // directly, where the patterns below look for it. The result is unchanged, but the inner XOR's
  // value is not, so it may feed only the outer one.
  auto carry_lift = [](CDB_SGATE_ITERM* sum) {
    if (sum->is_inverted() || !single_fanout_driver(sum) || !two_xor(driver(sum))) return;
    CDB_SGATE_ITERM *i0 = nullptr, *i1 = nullptr;
    both(driver(sum), &i0, &i1);
    if (opt_iterm_is_carry_driven(i0) || opt_iterm_is_carry_driven(i1)) return;
    for (int k = 0; k < 2; ++k) {
      CDB_SGATE_ITERM* first = k == 0 ? i0 : i1;
      CDB_SGATE_ITERM* second = k == 0 ? i1 : i0;
      if (first->is_inverted() || !single_fanout_driver(first) || !two_xor(driver(first))) continue;
      CDB_SGATE_ITERM *j0 = nullptr, *j1 = nullptr;
      both(driver(first), &j0, &j1);
      CDB_SGATE_ITERM* carried = opt_iterm_is_carry_driven(j0) ? j0 : opt_iterm_is_carry_driven(j1) ? j1 : nullptr;
      if (!carried) continue;
      sutil_swap_iterm_connections(carried, second);
      return;
    }
  };
  carry_lift(s);
  // The sum is the inverted carry of the previous bit.
  if (c->get_source() && same_driver(s, c) && s->is_inverted() && !c->is_inverted() && opt_iterm_is_carry_driven(c)) {
    // Sum NOT c with carry c is 1 + 0 + c: c = 0 gives sum 1 and carry 0, c = 1 gives sum 0 and
    // carry 1. The gate drives nothing; it supplies constant terminals that opt_csum_to_lcell can
    // copy.
    auto* gate = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND, true);
    netlist->add_node(gate, true);
    CDB_SGATE_ITERM* vcc = gate->create_input_term();
    vcc->set_vcc();
    CDB_SGATE_ITERM* gnd = gate->create_input_term();
    gnd->set_gnd();
    PLM_CHECK(vcc->is_vcc(), "(*vcc_iterm)->is_vcc()");
    PLM_CHECK(gnd->is_gnd(), "(*gnd_iterm)->is_gnd()");
    *a = vcc;
    *b = gnd;
    *cin = c;
    *mask = k_full_adder;
    return true;
  }
  if (s->is_vcc_or_gnd() || c->is_vcc_or_gnd() || s->is_inverted() || c->is_inverted()) return false;
  // A registered sum: the pattern is looked for at the register's data input.
  CDB_SGATE_ITERM* entry = nullptr;
  if (sutil_is_a_dff(driver(s))) {
    // entry keeps the buffer's own terminal while s moves to the register's data input. If that
    // input is unusable, s stays on the register output and no pattern below matches.
    entry = s;
    CDB_SGATE_ITERM* d = driver(s)->get_input_term(CDB_DFF_D);
    if (cdb_is_connected(d) && !d->is_inverted() && d->get_source()) {
      s = d;
      carry_lift(s);
    }
  }
  CDB_SGATE_NODE* sg = driver(s);
  CDB_SGATE_NODE* cg = driver(c);
  bool matched = false;
  if (is_comb_of(sg, CDB_COMB_XOR) && sg->get_input_count() == 3 && is_majority_lut(cg)) {
    opt_debug("  input checking full adder");
    bool ok = true;
    for (unsigned i = 0; i < 3 && ok; ++i) {
      const CDB_SGATE_ITERM* t = cg->get_input_term(i);
      ok = cdb_is_connected(t) && !t->is_inverted() && !t->is_vcc_or_gnd();
    }
    bool parity = false, toggled_any = false;
    // Each LUT input must pair with a different XOR input; used stops one XOR input from answering
    // twice.
    std::vector<bool> used(3, false);
    for (unsigned i = 0; i < 3 && ok; ++i) {
      const CDB_SGATE_ITERM* t = cg->get_input_term(i);
      const CDB_SGATE_NODE* buf = driver(t);
      if (sutil_is_a_buffer_of_type(buf, CDB_BUFFER_SOFT) && single_fanout_driver(t)) t = buf->get_input_term(0);
      int found = -1;
      for (unsigned j = 0; j < 3 && found < 0; ++j)
        if (!used[j] && sutil_same_source(sg->get_input_term(j), t)) found = static_cast<int>(j);
      for (unsigned j = 0; j < 3 && found < 0; ++j)
        if (!used[j] && sutil_opposite_source(sg->get_input_term(j), t)) {
          // Two inversions on an XOR cancel, one does not: (NOT a) XOR (NOT b) XOR c is the sum
          // bit of a, b and c, while (NOT a) XOR b XOR c is its complement. parity is true while
          // the number of toggles is odd.
          sg->get_input_term(j)->toggle_inverted();
          parity = !parity;
          toggled_any = true;
          found = static_cast<int>(j);
        }
      if (found < 0) ok = false;
      else used[static_cast<unsigned>(found)] = true;
    }
    if (ok && parity) {
      // An odd count means that the XOR gives the complement of the sum, so this is no full adder.
      // One more toggle restores its function.
      sg->get_input_term(0)->toggle_inverted();
      ok = false;
    } else if (!ok && parity) {
      sg->get_input_term(0)->toggle_inverted();  // the XOR keeps its function
    }
    (void)toggled_any;
    if (ok) {
      CDB_SGATE_ITERM* x[3] = {sg->get_input_term(0), sg->get_input_term(1), sg->get_input_term(2)};
      // The carry-driven input goes to cin so that the new cell continues the chain. Without one
      // the third input serves, as the operands of a full adder are interchangeable.
      if (opt_iterm_is_carry_driven(x[0])) {
        *a = x[2], *b = x[1], *cin = x[0];
      } else if (opt_iterm_is_carry_driven(x[1])) {
        *a = x[2], *b = x[0], *cin = x[1];
      } else {
        *a = x[0], *b = x[1], *cin = x[2];
        if (!opt_iterm_is_carry_driven(x[2])) {
          opt_debug("Carry in probably not optimal");
          for (CDB_SGATE_ITERM* t : x) sutil_vdebug_iterm(t);
        }
      }
      *mask = k_full_adder;
      matched = true;
    }
  } else if (two_xor(sg) && two_and(cg)) {
    CDB_SGATE_ITERM *p = nullptr, *q = nullptr;
    if (rtl_fed_by_common_pair(cg, sg, &p, &q, false)) {
      // With no carry-driven input this is a + b with carry-in 0. With just one, that input
      // becomes cin and b is 0: a = 1 and cin = 1 give sum 0 and carry 1, as the XOR and the AND
      // do. Two carries are rejected, since a cell has one carry input.
      const bool cp = opt_iterm_is_carry_driven(p), cq = opt_iterm_is_carry_driven(q);
      if (!cp && !cq) {
        *a = p, *b = q, *mask = 0x6688;
        matched = true;
      } else if (cp != cq) {
        *cin = cp ? p : q;
        *a = cp ? q : p;
        *mask = 0x5AA0;
        matched = true;
      }
    }
  } else if (two_xor(sg) && two_or(cg)) {
    CDB_SGATE_ITERM *s0 = nullptr, *s1 = nullptr;
    both(sg, &s0, &s1);
    CDB_SGATE_ITERM* x = opt_iterm_is_carry_driven(s1) ? s1 : s0;
    CDB_SGATE_ITERM* y = x == s1 ? s0 : s1;
    const bool x_carry = opt_iterm_is_carry_driven(x);
    CDB_SGATE_ITERM *ya = nullptr, *yb = nullptr;
    // If y is itself an XOR, the sum may be ya XOR yb XOR x, a full adder, provided that the OR
    // behind c is the majority of the same three signals.
    if (x_carry && !y->is_inverted() && two_xor(driver(y))) both(driver(y), &ya, &yb);
    if (ya && majority_form(cg, x, ya, yb)) {
      *a = ya, *b = yb, *cin = x, *mask = k_full_adder;
      matched = true;
    } else if (x_carry) {
      // This is a + 1 + cin, with sum NOT (a XOR cin) and carry a OR cin. The NOT shows as
      // opposite polarity between y at the XOR and z at the OR. With a = 0 and cin = 1 the total
      // is 2, so sum 0 and carry 1.
      CDB_SGATE_ITERM *c0 = nullptr, *c1 = nullptr;
      both(cg, &c0, &c1);
      CDB_SGATE_ITERM* u = opt_iterm_is_carry_driven(c1) ? c1 : c0;
      CDB_SGATE_ITERM* z = u == c1 ? c0 : c1;
      if (sutil_same_source(u, x) && same_driver(z, y) && z->is_inverted() != y->is_inverted()) {
        *a = z, *cin = x, *mask = 0xA5FA;
        matched = true;
      }
    } else {
      CDB_SGATE_ITERM *o0 = nullptr, *o1 = nullptr;
      both(cg, &o0, &o1);
      if (same_driver(s0, o1)) std::swap(o0, o1);
      if (same_driver(s0, o0) && same_driver(s1, o1)) {
        // a + b + 1 has the sum NOT (a XOR b) and the carry a OR b, so exactly one XOR input must
        // be opposite to its OR partner. With none or two the XOR would give the sum without the
        // carry-in. The operands come from the OR, which reads them in their true polarity.
        const bool d0 = s0->is_inverted() != o0->is_inverted(), d1 = s1->is_inverted() != o1->is_inverted();
        if (d0 != d1) {
          *a = d0 ? o0 : o1;
          *b = d0 ? o1 : o0;
          *mask = 0x99EE;
          matched = true;
        }
      }
    }
  }
  if (matched && entry) {
    // The register moves behind the carry-sum buffer's sum output.
    PLM_CHECK(entry != nullptr, "entry_s_iterm");
    PLM_CHECK(!entry->is_inverted(), "!entry_s_iterm->is_inverted()");
    PLM_CHECK(!entry->is_vcc_or_gnd(), "!entry_s_iterm->is_vcc_or_gnd()");
    PLM_CHECK(!s->is_inverted(), "!s_iterm->is_inverted()");
    PLM_CHECK(!s->is_vcc_or_gnd(), "!s_iterm->is_vcc_or_gnd()");
    CDB_SGATE_NODE* reg = driver(entry);
    PLM_CHECK(sutil_is_a_dff(reg), "sutil_is_a_dff(sum_src)");
    PLM_CHECK(reg->get_input_term(CDB_DFF_D) == s, "iterm == s_iterm");
    CDB_SGATE_NODE* csum = entry->get_my_node();
    CDB_SGATE_OTERM* sum_out = csum->get_output_term(CDB_CSUM_SUM);
    // The source of s is saved first, because s is disconnected below and then driven by the
    // buffer.
    CDB_SGATE_OTERM* d_src = s->get_source();
    entry->disconnect_from_source();
    d_src->insert_fanout(entry);
    // The register must take over the readers of the sum output before its own data input is
    // attached there; the other way round, that input would move along and the register would feed
    // itself.
    reg->get_single_oterm()->adopt_fanouts(sum_out, false);
    s->disconnect_from_source();
    sum_out->insert_fanout(s);
  }
  return matched;
}

// The cell gets the full-adder mask whatever the pattern; mask only picks the constant for a
// missing operand. The buffer loses its readers but is not deleted.
CDB_SGATE_WYSIWYG* opt_csum_to_lcell(CDB_SGATE_NODE* csum, CDB_SGATE_ITERM* a, CDB_SGATE_ITERM* b,
                                     CDB_SGATE_ITERM* cin, unsigned* mask, CDB_SGATE_NETLIST* netlist) {
  PLM_CHECK(sutil_is_a_carry_sum_buffer(csum), "sutil_is_a_carry_sum_buffer (csum_buffer)");
  auto* cell = new CDB_SGATE_WYSIWYG(csum->get_name().c_str(), CDB_DWK_LCELL_ENUM);
  for (unsigned m : k_mode_csum_cell) cell->set_mode(m);
  if (a) sutil_copy_fanin(a, plm_iterm(cell, DB_IPORT_DATAA));
  if (b) sutil_copy_fanin(b, plm_iterm(cell, DB_IPORT_DATAB));
  if (cin) sutil_copy_fanin(cin, plm_iterm(cell, DB_IPORT_CIN));
  // 0x5AA0 and 0xA5FA stand for a + cin with b = 0 or 1, 0x6688 and 0x99EE for a + b with carry-in
  // 0 or 1.
  switch (*mask) {
    case 0x5AA0: plm_iterm(cell, DB_IPORT_DATAB)->set_gnd(); break;
    case 0xA5FA: plm_iterm(cell, DB_IPORT_DATAB)->set_vcc(); break;
    case 0x6688: plm_iterm(cell, DB_IPORT_CIN)->set_gnd(); break;
    case 0x99EE: plm_iterm(cell, DB_IPORT_CIN)->set_vcc(); break;
    default: break;
  }
  // opt_full_adder_lcell_to_add_bit demands three connected inputs, so one still open here reads
  // 0.
  for (unsigned port : {DB_IPORT_DATAA, DB_IPORT_DATAB, DB_IPORT_CIN}) {
    CDB_SGATE_ITERM* t = plm_iterm(cell, port);
    if (!cdb_is_connected(t)) t->set_gnd();
  }
  cell->set_lut_mask(k_full_adder);
  plm_oterm(cell, DB_OPORT_COUT)->adopt_fanouts(csum->get_output_term(CDB_CSUM_CARRY), false);
  plm_oterm(cell, DB_OPORT_COMBOUT)->adopt_fanouts(csum->get_output_term(CDB_CSUM_SUM), false);
  netlist->add_node(cell, true);
  return cell;
}

// Moves the cell's function to a one-bit ADD. Constant operands already sit on the cell's
// terminals, so the full-adder mask is the only one to handle. The cell loses its readers but
// keeps its own input connections.
CDB_SGATE_NODE* opt_full_adder_lcell_to_add_bit(CDB_SGATE_NODE* node, CDB_SGATE_NETLIST* netlist) {
  PLM_CHECK(sutil_is_wysiwyg_lcell(node) && node->cast_to_wysiwyg()->get_wysiwyg_type() == CDB_DWK_LCELL_ENUM,
            "sutil_is_wysiwyg_lcell (wys) && wys->cast_to_wysiwyg()->get_wysiwyg_type() == CDB_DWK_LCELL_ENUM");
  CDB_SGATE_WYSIWYG* cell = node->cast_to_wysiwyg();
  PLM_CHECK(cell->get_lut_mask() == k_full_adder, "wys->cast_to_wysiwyg()->get_lut_mask() == 0x96e8");
  CDB_SGATE_ITERM* ia = plm_iterm(cell, DB_IPORT_DATAA);
  CDB_SGATE_ITERM* ib = plm_iterm(cell, DB_IPORT_DATAB);
  CDB_SGATE_ITERM* ic = plm_iterm(cell, DB_IPORT_CIN);
  PLM_CHECK(cdb_is_connected(ia), "cdb_is_connected (iterm_a)");
  PLM_CHECK(cdb_is_connected(ib), "cdb_is_connected (iterm_b)");
  PLM_CHECK(cdb_is_connected(ic), "cdb_is_connected (iterm_cin)");
  auto* op = new CDB_SGATE_OPERATOR(nullptr, CDB_OPER_ADDITION);
  CDB_SGATE_OPER_PORT_ENTRY* pa = op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* pb = op->get_port(CDB_OPER_PORT_TYPE_B);
  CDB_SGATE_OPER_PORT_ENTRY* pc = op->get_port(CDB_OPER_PORT_TYPE_CIN);
  CDB_SGATE_OPER_PORT_ENTRY* po = op->get_port(CDB_OPER_PORT_TYPE_O);
  CDB_SGATE_OPER_PORT_ENTRY* pco = op->get_port(CDB_OPER_PORT_TYPE_COUT);
  PLM_CHECK(pa && pb && pc && po && pco, "port_a && port_b && port_cin && port_o && port_cout");
  sutil_copy_fanin(ia, pa->create_iterm(0));
  sutil_copy_fanin(ib, pb->create_iterm(0));
  sutil_copy_fanin(ic, pc->create_iterm(0));
  pco->create_oterm(0)->adopt_fanouts(plm_oterm(cell, DB_OPORT_COUT), false);
  po->create_oterm(0)->adopt_fanouts(plm_oterm(cell, DB_OPORT_COMBOUT), false);
  rtl_synth_op_name(op, cell);
  netlist->add_node(op, true);
  return op;
}

// Merges an adder into the one that feeds its carry-in. The absorbed adder stays in the list
// without fanout, so a later visit skips it.
void opt_splice_chained_add_bits(CDB_SGATE_NETLIST* netlist) {
  // An adder absorbs at most one neighbour per visit, so list order matters. If a chain b0, b1, b2
  // is met from the top, b1 takes b2 and b0 then takes both; if met from the bottom, b0 takes b1
  // and b2 stays separate.
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* lsb = *it;
    if (!sutil_is_a_add_op(lsb)) continue;
    CDB_SGATE_OPERATOR* l = lsb->cast_to_operator();
    CDB_SGATE_OPER_PORT_ENTRY* l_cout = l->get_port(CDB_OPER_PORT_TYPE_COUT);
    CDB_SGATE_OTERM* co = l_cout && l_cout->get_width() > 0 ? l_cout->get_oterm(0) : nullptr;
    // A second reader would still need the carry between the two adders, which is internal after
    // the merge.
    if (!co || !co->has_fanout_exactly(1)) continue;
    CDB_SGATE_ITERM* f = co->first_fanout();
    CDB_SGATE_NODE* msb = f->get_my_node();
    if (msb == lsb || !sutil_is_a_add_op(msb)) continue;
    CDB_SGATE_OPERATOR* m = msb->cast_to_operator();
    CDB_SGATE_OPER_PORT_ENTRY* m_cin = m->get_port(CDB_OPER_PORT_TYPE_CIN);
    if (!m_cin || m_cin->get_width() == 0 || m_cin->get_iterm(0) != f || f->is_inverted()) continue;
    CDB_SGATE_OPER_PORT_ENTRY *la = l->get_port(CDB_OPER_PORT_TYPE_A), *lb = l->get_port(CDB_OPER_PORT_TYPE_B),
                              *lo = l->get_port(CDB_OPER_PORT_TYPE_O);
    CDB_SGATE_OPER_PORT_ENTRY *ma = m->get_port(CDB_OPER_PORT_TYPE_A), *mb = m->get_port(CDB_OPER_PORT_TYPE_B),
                              *mo = m->get_port(CDB_OPER_PORT_TYPE_O);
    const unsigned lw = la ? la->get_width() : 0, mw = ma ? ma->get_width() : 0;
    // Adders whose operands and sum differ in width are not spliced (the bits would not line up).
    if (!lb || !lo || !mb || !mo || lb->get_width() != lw || lo->get_width() != lw || mb->get_width() != mw ||
        mo->get_width() != mw)
      continue;
    PLM_CHECK(m_cin->get_iterm(0)->get_source() == co, "ms_port_cin->get_iterm(0)->get_source() == ls_port_cout->get_oterm(0)");
    // The upper adder's bits go above the lower ones: with lw = 2 and mw = 1, its bit 0 becomes
    // bit 2.
    for (unsigned i = 0; i < mw; ++i) {
      sutil_copy_fanin(ma->get_iterm(i), la->create_iterm(lw + i));
      sutil_copy_fanin(mb->get_iterm(i), lb->create_iterm(lw + i));
      CDB_SGATE_OTERM* o = lo->create_oterm(lw + i);
      if (mo->get_oterm(i)) o->adopt_fanouts(mo->get_oterm(i), false);
    }
    CDB_SGATE_ITERM* mc = m_cin->get_iterm(0);
    PLM_CHECK(!mc->is_inverted(), "!iterm->is_inverted()");
    // co must drop this reader before it takes over the upper carry-out, so that it drives only
    // what lies beyond the merged adder.
    mc->disconnect_from_source();
    mc->set_gnd();
    CDB_SGATE_OTERM* m_co = sutil_fetch_cout_oterm(msb);
    if (m_co) co->adopt_fanouts(m_co, false);
    PLM_CHECK(!sutil_op_has_some_fanout(msb), "!sutil_op_has_some_fanout (msb_adder)");
  }
}

void opt_short_single_carry_buffers(CDB_SGATE_NETLIST* netlist) {
  // Bypassing one buffer can bring the buffer before it up to the CIN, and the walk may already
  // have gone past that one. Hence the repeats, ending early once a pass changes nothing.
  for (int iteration = 0; iteration < 5; ++iteration) {
    int shorted = 0;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
      CDB_SGATE_NODE* n = *it;
      CDB_SGATE_ITERM* in = nullptr;
      CDB_SGATE_OTERM* out = nullptr;
      if (sutil_is_a_carry_sum_buffer(n) && !n->get_output_term(CDB_CSUM_SUM)->has_fanout()) {
        in = n->get_input_term(CDB_CSUM_CARRY);
        out = n->get_output_term(CDB_CSUM_CARRY);
      } else if (sutil_is_a_buffer_of_type(n, CDB_BUFFER_CARRY)) {
        in = n->get_input_term(0);
        out = n->get_output_term(0);
      } else {
        continue;
      }
      if (!in || !out || !out->has_fanout_exactly(1)) continue;
      CDB_SGATE_ITERM* f = out->first_fanout();
      CDB_SGATE_NODE* op = f->get_my_node();
      if (!sutil_is_a_add_op(op)) continue;
      CDB_SGATE_OPER_PORT_ENTRY* pc = op->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_CIN);
      CDB_SGATE_ITERM* cin = pc && pc->get_width() == 1 ? pc->get_iterm(0) : nullptr;
      if (cin && cin == f && cdb_is_connected(cin) && !cin->is_gnd()) {
        opt_debug("Shorted - Single CAR UID %s to ADD OP %s CIN", n->get_debug_name().c_str(),
                  op->get_debug_name().c_str());
        // Toggling, rather than setting, lets an inversion already on the buffer's input cancel
        // the one taken from the CIN.
        if (cin->is_inverted()) {
          cin->set_inverted(false);
          in->toggle_inverted();
        }
        cin->disconnect_from_source();
        sutil_copy_fanin(in, cin);
        // The bypassed buffer has to let go of its source, or a buffer in front of it would show
        // two readers and fail the single-fanout test. Nothing reads its output now, so the
        // constant has no effect.
        if (cdb_is_connected(in)) in->disconnect_from_source();
        in->set_vcc();
        in->set_inverted(false);
        ++shorted;
        continue;
      }
      CDB_SGATE_OPER_PORT_ENTRY* pa = op->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_A);
      CDB_SGATE_OPER_PORT_ENTRY* pb = op->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_B);
      if ((pa && pa->get_width() > 0 && pa->get_iterm(0) == f) || (pb && pb->get_width() > 0 && pb->get_iterm(0) == f))
        opt_debug("Note - Single CAR UID %s to ADD OP %s bit 0.", n->get_debug_name().c_str(),
                  op->get_debug_name().c_str());
    }
    if (shorted == 0) break;
  }
}

// Returns the number of ADD bits made; with 0, sum-only buffers may still have been bypassed. A
// buffer that matches no pattern stays as it is.
int RTL_PLM_CARRY::translate_csum_buffers(CDB_SGATE_NETLIST* netlist) {
  // The buffers are gathered first because the loop below adds cells and gates to the same
  // netlist.
  std::vector<CDB_SGATE_NODE*> csums;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if (sutil_is_a_carry_sum_buffer(*it)) csums.push_back(*it);
  int seen = 0, replaced = 0;
  std::vector<CDB_SGATE_WYSIWYG*> cells;
  for (CDB_SGATE_NODE* csum : csums) {
    ++seen;
    if (m_debug) opt_debug("This CSUM buffer should be translated- UID %s", csum->get_debug_name().c_str());
    CDB_SGATE_ITERM* s = csum->get_input_term(CDB_CSUM_SUM);
    CDB_SGATE_ITERM* c = csum->get_input_term(CDB_CSUM_CARRY);
    PLM_CHECK(cdb_is_connected(s), "cdb_is_connected (s_iterm)");
    PLM_CHECK(cdb_is_connected(c), "cdb_is_connected (c_iterm)");
    CDB_SGATE_OTERM* sum_out = csum->get_output_term(CDB_CSUM_SUM);
    // With the carry half idle the buffer is only a wire for the sum, so its readers move to the
    // sum's driver, or take its constant, and no cell is made.
    if (!csum->get_output_term(CDB_CSUM_CARRY)->has_fanout() && c->is_vcc_or_gnd()) {
      if (m_debug) opt_debug("  This CSUM does not use carry half");
      if (s->is_inverted()) {
        s->set_inverted(false);
        sum_out->toggle_inverted();
        sum_out->move_invert_to_fanouts();
      }
      if (s->get_source() == sum_out) {
        opt_debug("Warning! CSUM UID %s is a stuck latch.  Calling it GND", csum->get_debug_name().c_str());
        sum_out->set_all_fanouts_constant(false);
      } else {
        PLM_CHECK(!s->is_inverted(), "!s_iterm->is_inverted()");
        if (s->get_source()) s->get_source()->adopt_fanouts(sum_out, false);
        else sum_out->set_all_fanouts_constant(s->is_vcc());
      }
      continue;
    }
    CDB_SGATE_ITERM *a = nullptr, *b = nullptr, *cin = nullptr;
    unsigned mask = 0;
    if (!opt_csum_match_inputs(c, s, &a, &b, &cin, &mask, netlist)) continue;
    CDB_SGATE_WYSIWYG* cell = opt_csum_to_lcell(csum, a, b, cin, &mask, netlist);
    if (m_debug) {
      opt_debug("  CSUM UID %s mask %04x", csum->get_debug_name().c_str(), mask);
      opt_debug("     replaced with WYS uid %s", cell->get_debug_name().c_str());
    }
    ++replaced;
    cells.push_back(cell);
  }
  if (replaced > 0) opt_debug("Looked at %d CSUM buffers and replaced %d with WYS", seen, replaced);
  int count = 0;
  // This waits until the last buffer is tried: opt_iterm_is_carry_driven knows the COUT of a cell
  // but not that of an ADD, so converting a bit early would hide its carry from the next one.
  // Going backwards adds the later buffers' bits first, and list order decides how much the
  // splicing merges.
  for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
    CDB_SGATE_NODE* op = opt_full_adder_lcell_to_add_bit(*it, netlist);
    if (m_debug) opt_debug("    WYS UID %s to add bit UID %s", (*it)->get_debug_name().c_str(), op->get_debug_name().c_str());
    ++count;
  }
  if (count > 0) {
    opt_debug("    %d of the WYS went on to ADD OP bits", count);
    // The replaced cells still read the carries. The sweep comes before the splicing because such
    // a reader would make a carry fail its single-fanout test.
    netlist->prepare_for_use();
    netlist->sweep();
    opt_splice_chained_add_bits(netlist);
    netlist->prepare_for_use();
    netlist->sweep();
    opt_short_single_carry_buffers(netlist);
  }
  return count;
}
