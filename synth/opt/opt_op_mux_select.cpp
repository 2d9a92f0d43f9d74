// Logic in front of mux operator selects moved into the data wiring: a constant added to the top
// select lines becomes a rotation of the data, and a select line that is an AND or OR of another
// select line and other signals loses that select line while the data are rewired to match.
#include <cstdint>
#include <vector>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_op_mux.h"
#include "opt_op_mux_int.h"
#include "opt_operator.h"
#include "sutil_arith.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

// Takes the condition and its text separately: the text is reported exactly as given and may be
// worded differently from the condition. The reported line number is the one inside this helper,
// so the text is what tells one failed check from another.
void check(bool ok, const char* text) {
  if (!ok) MSG_INTERNAL_ERROR::report(text, "OPT", __FILE__, __LINE__);
}

// Gives null for a null terminal and for one without a source, such as a tied input, so callers
// need not test these first.
CDB_SGATE_NODE* driver_of(const CDB_SGATE_ITERM* t) {
  return t && t->get_source() ? t->get_source()->get_my_node() : nullptr;
}

// What an input reads, kept while its neighbours are rewired.
struct CONN {
  // The three fields tell three states apart: a source with its polarity; a tie, which is
  // connected without a source and is GND when the inversion flag is set and VCC when it is clear;
  // and an open input, which has just its flag.
  CDB_SGATE_OTERM* m_src = nullptr;
  bool m_inv = false;
  bool m_connected = false;
};
CONN read_conn(const CDB_SGATE_ITERM* t) { return CONN{t->get_source(), t->is_inverted(), cdb_is_connected(t)}; }
// Drops the present connection first, then rebuilds whichever of the three states was recorded.
// The source pointer in the record must still be valid, since the terminal is inserted on it
// again.
void write_conn(CDB_SGATE_ITERM* t, const CONN& c) {
  t->disconnect_from_source();
  if (c.m_src) {
    c.m_src->insert_fanout(t);
    t->set_inverted(c.m_inv);
  } else if (c.m_connected) {
    c.m_inv ? t->set_gnd() : t->set_vcc();
  } else {
    t->set_inverted(c.m_inv);
  }
}

// A carry-in that is missing or GND adds nothing.
bool carry_in_is_dead(const CDB_SGATE_NODE* adder) {
  const CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(adder);
  return !cin || cin->is_gnd();
}

bool is_and_or(const CDB_SGATE_NODE* n) { return sutil_is_a_and(n) || sutil_is_a_or(n); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Adder offsets
// ---------------------------------------------------------------------------------------------

bool RTL_OPERATOR::absorb_add_offsets_into_mux_selects(CDB_SGATE_NETLIST* netlist) {
  bool result = false;
  if (sutil_has_operators(netlist, CDB_OPER_MUX))
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
      CDB_SGATE_NODE* mux = *it;
      if (!sutil_is_a_mux_op(mux)) continue;
      const OPT_MUX_PORTS p = opt_mux_ports(mux);
      CDB_SGATE_NODE* adder = nullptr;
      unsigned lines = 0;
      // Counts, from the top select line down, the lines driven by one and the same adder. Tied
      // and inverted lines are passed over without ending the run. This is only a prefilter:
      // absorb_add_offset_into_mux later compares the top lines with the sum bits one by one.
      for (unsigned k = p.m_sw; k-- > 0;) {
        CDB_SGATE_ITERM* iterm = p.sel(k);
        check(cdb_is_connected (iterm), "cdb_is_connected (iterm)");
        if (iterm->is_vcc_or_gnd() || iterm->is_inverted()) continue;
        CDB_SGATE_NODE* n = driver_of(iterm);
        if (!adder) {
          // Leaving here keeps the line count at 0, so the test after the loop stops at the count
          // and does not look at a null adder.
          if (!sutil_is_a_add_op(n)) break;
          adder = n;
        } else if (n != adder) {
          break;
        }
        ++lines;
      }
      // The rotation is exact only for a plain sum: an adder with a live carry-in is left alone.
      if (lines >= 2 && carry_in_is_dead(adder) && absorb_add_offset_into_mux(adder, mux)) result = true;
    }
  return result;
}

// If the select is v + offset, the mux picks old slot v + offset; moving that slot's data to slot
// v lets v drive the select directly. Every refusal comes before the first change, so a false
// return leaves the mux as it was. The adder is not removed here, as its sum may have other
// readers.
bool RTL_OPERATOR::absorb_add_offset_into_mux(CDB_SGATE_NODE* adder, CDB_SGATE_NODE* muxie) {
  check(sutil_is_a_mux_op (muxie), "sutil_is_a_nto1_mux_op (muxie)");
  check(sutil_is_a_add_op (adder), "sutil_is_a_add_op (adder)");
  const CDB_SGATE_ITERM* cin_iterm = sutil_fetch_cin_iterm(adder);
  check(!cin_iterm || cin_iterm->is_gnd(), "!cin_iterm || cin_iterm->is_gnd()");
  const OPT_MUX_PORTS p = opt_mux_ports(muxie);
  CDB_SGATE_OPERATOR* op = adder->cast_to_operator();
  CDB_SGATE_OPER_PORT_ENTRY* port_a = op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* port_b = op->get_port(CDB_OPER_PORT_TYPE_B);
  CDB_SGATE_OPER_PORT_ENTRY* port_o = op->get_port(CDB_OPER_PORT_TYPE_O);
  if (!port_a || !port_b || !port_o) return false;
  const unsigned s = p.m_sw;
  const unsigned w = port_o->get_width();
  // The adder may be narrower than the select but not wider, and both operands must have the width
  // of the sum. The limit of 30 keeps the shifts by select width within 32 bits.
  if (s >= 30 || w > s || w == 0 || port_a->get_width() != w || port_b->get_width() != w) return false;
  // The rotation wraps around and can read every slot, so the data table must be full.
  if (p.m_dw != (1u << s)) return false;
  const bool a_constant = sutil_op_iport_is_constant(adder, CDB_OPER_PORT_TYPE_A);
  const bool b_constant = sutil_op_iport_is_constant(adder, CDB_OPER_PORT_TYPE_B);
  if (!a_constant && !b_constant) return false;
  for (unsigned i = 0; i < w; ++i) {
    CDB_SGATE_ITERM* sel = p.sel(s - w + i);
    CDB_SGATE_OTERM* bit = port_o->get_oterm(i);
    if (!cdb_is_connected(sel) || !sel->get_source() || sel->is_inverted() || sel->get_source() != bit ||
        bit->is_inverted())
      return false;
  }
  uint64_t value = 0;
  CDB_SGATE_OPER_PORT_ENTRY* varying = nullptr;
  // When both operands are constant, A gives the offset and B is treated as the varying one, which
  // still yields the right sum.
  if (a_constant) {
    rtl_oper_port_has_constant_value(adder, CDB_OPER_PORT_TYPE_A, &value);
    varying = port_b;
  } else if (b_constant) {
    rtl_oper_port_has_constant_value(adder, CDB_OPER_PORT_TYPE_B, &value);
    varying = port_a;
  } else {
    MSG_INTERNAL_ERROR::report("One of these ports was supposed to be constant", "OPT", __FILE__, __LINE__);
  }
  const unsigned k_mask = (1u << w) - 1;
  // Reduced modulo 2^w because the select never sees the carry out of the sum. With w = 2, adding
  // 3 is the same as stepping back by 1.
  const unsigned offset = static_cast<unsigned>(value) & k_mask;
  for (unsigned i = 0; i < w; ++i) {
    CDB_SGATE_ITERM* sel = p.sel(s - w + i);
    sel->disconnect_from_source();
    sutil_copy_fanin(varying->get_iterm(i), sel);
  }
  const unsigned low_bits = s - w;
  const unsigned low_mask = (1u << low_bits) - 1;
  const unsigned dat_width = p.m_dw;
  // Snapshot of all data before any is written: with an offset of 1 on four slots, slot 3 needs
  // old slot 0, which has been overwritten by then.
  std::vector<CONN> old(dat_width);
  for (unsigned j = 0; j < dat_width; ++j) old[j] = read_conn(p.dat(j));
  for (unsigned j = 0; j < dat_width; ++j) {
    // Only the upper part of the slot number is rotated; the low bits belong to select lines the
    // adder does not feed. With s = 3, w = 2 and offset 1, slot 6 has top 3 and low 0, so top
    // becomes (3 + 1) & 3 = 0 and slot 6 takes old data 0.
    const unsigned top = (((j >> low_bits) + offset) & k_mask);
    const unsigned k = (top << low_bits) | (j & low_mask);
    check(k<dat_width, "k<dat_width");
    write_conn(p.dat(j), old[k]);
  }
  if (m_verbose) {
    opt_debug("MUX UID %s select used ADD %s as constant offset +%d. Shuffled data", muxie->get_debug_name().c_str(),
              adder->get_debug_name().c_str(), static_cast<int>(offset));
    opt_debug("  the add fed the most sig %d of %d sel lines", static_cast<int>(w), static_cast<int>(s));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Comb gates on selects
// ---------------------------------------------------------------------------------------------

void opt_dupe_comb_for_select(CDB_SGATE_ITERM* iterm, CDB_SGATE_NETLIST* netlist) {
  // Leaves the gate with this one select as its fanout, as pull_comb_input_into_mux_select demands
  // before it changes a gate input. The precondition is a gate with more than one fanout and an
  // output that is not inverted.
  check(cdb_is_connected(iterm) && !iterm->is_vcc_or_gnd(), "cdb_is_connected(iterm) && !iterm->is_vcc_or_gnd()");
  CDB_SGATE_OTERM* old_oterm = iterm->get_source();
  check(!old_oterm->is_inverted(), "!old_oterm->is_inverted()");
  CDB_SGATE_NODE* old_comb = old_oterm->get_my_node();
  check(sutil_is_a_comb(old_comb), "sutil_is_a_comb(old_comb)");
  check(old_oterm->has_fanout_greater_than (1), "old_oterm->has_fanout_greater_than (1)");
  CDB_SGATE_COMB* copy = opt_mux_new_comb(old_comb->cast_to_comb()->get_comb_type(), old_comb, "dupe", netlist);
  for (unsigned i = 0; i < old_comb->get_input_count(); ++i)
    rtl_insert_comb_fanin(copy, old_comb->get_input_term(i));
  // The copy takes over all fanouts, and the select is then moved back to the original gate. The
  // caller therefore can go on using the gate and input terminal pointers it already holds.
  copy->get_single_oterm()->adopt_fanouts(old_oterm, false);
  const bool inverted = iterm->is_inverted();
  iterm->disconnect_from_source();
  old_oterm->insert_fanout(iterm);
  iterm->set_inverted(inverted);
}

void RTL_OPERATOR::pull_comb_input_into_mux_select(CDB_SGATE_NODE* mux, CDB_SGATE_NODE* comb_gate, unsigned c,
                                                   unsigned b, CDB_SGATE_ITERM* comb_iterm) {
  // The gate drives select c and one of its inputs reads the same signal as select b. That input
  // is neutralised, which changes the value of select c in some cases, and the data slots reached
  // in those cases are rewired to compensate. These checks must hold before anything is touched,
  // above all the single fanout: another reader of the gate would see its function change.
  check(sutil_is_a_mux_op(mux), "sutil_is_a_nto1_mux_op (mux)");
  check(sutil_is_a_and (comb_gate) || sutil_is_a_or (comb_gate), "sutil_is_a_and (comb_gate) || sutil_is_a_or (comb_gate)");
  const OPT_MUX_PORTS p = opt_mux_ports(mux);
  CDB_SGATE_ITERM* bridged_sel = p.sel(b);
  CDB_SGATE_ITERM* comb_fed_sel = p.sel(c);
  check(sutil_same_source (bridged_sel,comb_iterm), "sutil_same_source (bridged_sel,comb_iterm)");
  check(comb_fed_sel->get_source() == comb_gate->get_single_oterm(),
        "comb_fed_sel->get_source() == comb_gate->get_single_oterm()");
  check(!bridged_sel->is_inverted(), "!bridged_sel->is_inverted()");
  check(!comb_fed_sel->is_inverted(), "!comb_fed_sel->is_inverted()");
  check(comb_iterm->get_my_node() == comb_gate, "comb_iterm->get_my_node() == comb_gate");
  check(comb_gate->get_single_oterm()->has_fanout_exactly (1),
        "comb_gate->get_single_oterm()->has_fanout_exactly (1)");
  if (m_verbose) {
    opt_debug("Pulling %s UID %s into MUX UID %s select port", comb_gate->get_type_name(),
              comb_gate->get_debug_name().c_str(), mux->get_debug_name().c_str());
    opt_debug("  A comb gate fed by sel[%d] drives sel[%d]", static_cast<int>(b), static_cast<int>(c));
  }
  const bool is_and = sutil_is_a_and(comb_gate);
  // The input is tied to the value that has no effect on the gate, VCC for AND and GND for OR, so
  // the output depends on the remaining inputs alone.
  comb_iterm->disconnect_from_source();
  if (is_and)
    comb_iterm->set_vcc();
  else
    comb_iterm->set_gnd();
  // AND: where select b is 0 the gate forced select c to 0; OR: where b is 1 it forced c to 1.
  const unsigned want_b = is_and ? 0 : 1;
  const unsigned want_c = is_and ? 1 : 0;
  // With AND, b = 0 and c = 1, slot 1 of a 4:1 mux keeps its data, but slot 2 needs attention: for
  // b = 1 and c = 0 it is the one reached with b at 0 the other way round. In general the slots
  // written have c at want_c and the slots read have the opposite c, so copying in place never
  // reads a slot already changed.
  for (unsigned j = 0; j < p.m_dw; ++j) {
    if (((j >> b) & 1u) != want_b || ((j >> c) & 1u) != want_c) continue;
    const unsigned from = is_and ? (j & ~(1u << c)) : (j | (1u << c));
    if (m_verbose) opt_debug("  Data index %d will be driven by old data at %d", static_cast<int>(j), static_cast<int>(from));
    const CONN src = read_conn(p.dat(from));
    write_conn(p.dat(j), src);
  }
}

bool RTL_OPERATOR::pull_comb_into_mux_selects(CDB_SGATE_NETLIST* netlist) {
  bool pulled_any = false;
  if (sutil_has_operators(netlist, CDB_OPER_MUX))
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
      CDB_SGATE_NODE* mux = *it;
      if (!sutil_is_a_mux_op(mux)) continue;
      const OPT_MUX_PORTS p = opt_mux_ports(mux);
      // The slot arithmetic flips single select bits and assumes that every resulting index
      // exists, hence the full table.
      if (p.m_sw >= MAX_SELS || p.m_dw != (1u << p.m_sw)) continue;
      bool pulled = true;
      // The scan starts over after each pull, since the gate and the data have changed. It ends
      // because each pull ties off one gate input, and tied inputs have no source and are skipped.
      while (pulled) {
        pulled = false;
        for (unsigned c = 0; c < p.m_sw && !pulled; ++c) {
          CDB_SGATE_ITERM* iterm = p.sel(c);
          check(cdb_is_connected (iterm), "cdb_is_connected (iterm)");
          if (iterm->is_vcc_or_gnd() || iterm->is_inverted()) continue;
          CDB_SGATE_NODE* gate = driver_of(iterm);
          // A gate read through an inverted output is a NAND or NOR: not this rewrite's form.
          if (!is_and_or(gate) || iterm->get_source()->is_inverted()) continue;
          // Bounds the gate size relative to the mux: with 2 select lines, gates of up to 4 inputs
          // are considered.
          if (gate->get_input_count() >= p.m_sw + 3) continue;
          for (unsigned k = 0; k < gate->get_input_count() && !pulled; ++k) {
            CDB_SGATE_ITERM* t = gate->get_input_term(k);
            if (!cdb_is_connected(t) || !t->get_source() || t->is_inverted()) continue;
            for (unsigned b = 0; b < p.m_sw; ++b) {
              if (b == c || !sutil_same_source(p.sel(b), t)) continue;
              // Must come before the pull, which accepts only a gate with a single fanout. The
              // original gate stays on this select, so gate and t remain the right ones to pass
              // on.
              if (gate->get_single_oterm()->has_fanout_greater_than(1)) opt_dupe_comb_for_select(iterm, netlist);
              pull_comb_input_into_mux_select(mux, gate, c, b, t);
              pulled = true;
              pulled_any = true;
              break;
            }
          }
        }
      }
    }
  return pulled_any;
}
