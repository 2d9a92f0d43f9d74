// N:1 mux operators, one mux at a time: sums of products, halves and quarters, constant and
// useless select lines, 2:1 conversion, select rotation and the choice of the split line, the
// odd-one-out rewrite; mux creation, select ordering and fraction cracking.
#include "opt_op_mux.h"

#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_op_mux_int.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "sutil_decsel.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

// ---------------------------------------------------------------------------------------------
// Shared helpers
// ---------------------------------------------------------------------------------------------

OPT_MUX_PORTS opt_mux_ports(CDB_SGATE_NODE* mux) {
  OPT_ASSERT(sutil_is_a_mux_op (mux));
  OPT_MUX_PORTS p;
  p.m_op = mux->cast_to_operator();
  p.m_sel = p.m_op->get_port(CDB_OPER_PORT_TYPE_A);
  p.m_dat = p.m_op->get_port(CDB_OPER_PORT_TYPE_B);
  p.m_out = p.m_op->get_port(CDB_OPER_PORT_TYPE_O);
  OPT_ASSERT(p.m_sel && p.m_dat && p.m_out);
  p.m_sw = p.m_sel->get_width();
  p.m_dw = p.m_dat->get_width();
  return p;
}

// Stricter variant of opt_mux_ports for code that indexes data by select bits: the data width must
// be exactly 2^select width and an output must exist. A mux that breaks this is reported as an
// internal error. The select width is tested first, so the shift is not evaluated for widths of
// MAX_SELS or more.
OPT_MUX_PORTS opt_checked_mux_ports(CDB_SGATE_NODE* mux) {
  OPT_MUX_PORTS p = opt_mux_ports(mux);
  if (p.m_sw >= MAX_SELS || p.m_dw != (1u << p.m_sw) || !p.out()) {
    opt_debug("%s", mux->get_string_hpath().c_str());
    opt_debug("Data = %d Sel = %d", static_cast<int>(p.m_dw), static_cast<int>(p.m_sw));
    MSG_INTERNAL_ERROR::report("Clean these ugly MUX ports earlier", "OPT", __FILE__, __LINE__);
  }
  return p;
}

// The inversion argument is true when exactly one of the two outputs is inverted, so the readers
// keep their polarity when they change driver. The node behind the old output is not deleted here;
// it stays in the netlist without these readers.
void opt_mux_hand_fanouts(CDB_SGATE_OTERM* to, CDB_SGATE_OTERM* from) {
  to->adopt_fanouts(from, from->is_inverted() != to->is_inverted());
}

CDB_SGATE_COMB* opt_mux_new_comb(CDB_COMB_TYPE type, CDB_SGATE_NODE* model, const char* suffix,
                                 CDB_SGATE_NETLIST* netlist) {
  auto* gate = new CDB_SGATE_COMB(nullptr, type, true);
  netlist->add_node(gate, true);
  sutil_create_synthesized_name(gate, model, suffix);
  return gate;
}

// With a null suffix the node keeps the name that sutil_synth_mux_sgate gave it.
CDB_SGATE_NODE* opt_mux_new_21mux(CDB_SGATE_NODE* model, CDB_SGATE_NETLIST* netlist, const char* suffix) {
  CDB_SGATE_NODE* m = sutil_synth_mux_sgate(netlist, model);
  if (suffix) sutil_create_synthesized_name(m, model, suffix);
  return m;
}

// Clears the pin's invert flag after connecting it, so the pin reads the source's plain value
// whatever polarity it had before.
void opt_mux_drive(CDB_SGATE_ITERM* t, CDB_SGATE_OTERM* source) {
  source->insert_fanout(t);
  sutil_set_invert_flag(t, false);
}

namespace {

// What an input reads, to be written back after its neighbours were rewired.
struct CONN {
  // Three states are told apart: a source with its polarity; no source but connected, which is a
  // constant; and neither, which is an open pin.
  CDB_SGATE_OTERM* m_src = nullptr;
  bool m_inv = false;
  bool m_connected = false;
};
CONN read_conn(const CDB_SGATE_ITERM* t) { return CONN{t->get_source(), t->is_inverted(), cdb_is_connected(t)}; }
void write_conn(CDB_SGATE_ITERM* t, const CONN& c) {
  if (c.m_src) {
    c.m_src->insert_fanout(t);
    t->set_inverted(c.m_inv);
  } else if (c.m_connected) {
    // A constant pin has no source and counts as 1, so the inverted form is ground and the plain
    // form is vcc.
    c.m_inv ? t->set_gnd() : t->set_vcc();
  } else {
    t->disconnect_from_source();
    t->set_inverted(c.m_inv);
  }
}

// A copy of the model's instance name for a node that replaces it.
void copy_instance_name(CDB_SGATE_NODE* to, const CDB_SGATE_NODE* model) {
  // The name object is duplicated, so the two nodes do not share one. A model without an instance
  // name leaves the target untouched.
  if (model->get_instance_name()) to->set_instance_name(new HDB_INSTANCE_NAME(*model->get_instance_name()));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sum of products
// ---------------------------------------------------------------------------------------------

void opt_convert_mux_op_to_sop(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist) {
  // Builds one AND per data input that is not grounded, feeds them all to one OR, and moves the
  // mux's readers to the OR. In a 4:1 mux, data 2 (binary 10) becomes the term d2 & !s0 & s1.
  const OPT_MUX_PORTS p = opt_checked_mux_ports(mux);
  CDB_SGATE_COMB* sum = opt_mux_new_comb(CDB_COMB_OR, mux, "sopmux", netlist);
  opt_add_comb_input(sum, nullptr, true);  // the OR reads 0 with no product
  for (unsigned i = 0; i < p.m_dw; ++i) {
    CDB_SGATE_ITERM* d = p.dat(i);
    OPT_ASSERT(cdb_is_connected (d));
    // A grounded data input would give a product that is 0 for every select value, so it needs no
    // term. If all data are grounded, the OR is left with its constant 0 input.
    if (d->is_gnd()) continue;
    CDB_SGATE_COMB* term = opt_mux_new_comb(CDB_COMB_AND, mux, "pterm", netlist);
    opt_add_comb_input(term, d->get_source(), d->is_inverted());
    for (unsigned j = 0; j < p.m_sw; ++j) {
      CDB_SGATE_ITERM* s = p.sel(j);
      OPT_ASSERT(cdb_is_connected (s));
      CDB_SGATE_ITERM* lit = opt_add_comb_input(term, s->get_source(), s->is_inverted());
      // The literal starts with the select pin's own polarity, so a 0 bit in the index has to
      // toggle it rather than set it. Setting it would lose the inversion of a select that is
      // already inverted.
      if (rtl_gimmie_bit(i, j) == 0) lit->toggle_inverted();
    }
    opt_add_comb_input(sum, term->get_single_oterm(), false);
  }
  opt_mux_hand_fanouts(sum->get_single_oterm(), p.out());
}

// ---------------------------------------------------------------------------------------------
// Mux creation
// ---------------------------------------------------------------------------------------------

CDB_SGATE_NODE* opt_create_nto1_mux_op(unsigned dat_width, unsigned sel_width, CDB_SGATE_NODE* reference,
                                       CDB_SGATE_NETLIST* netlist) {
  // The data width must be 2^sel_width. Only the pins are created here; the caller has to connect
  // every select and data pin and the output.
  OPT_ASSERT(netlist);
  OPT_ASSERT(sel_width < MAX_SELS);
  OPT_ASSERT(((unsigned)1<<sel_width) == dat_width);
  auto* op = new CDB_SGATE_OPERATOR(reference ? reference->get_name().c_str() : nullptr, CDB_OPER_MUX);
  CDB_SGATE_OPER_PORT_ENTRY* new_port_sel = op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* new_port_dat = op->get_port(CDB_OPER_PORT_TYPE_B);
  OPT_ASSERT(new_port_sel && new_port_dat);
  // Both ports must start empty so that the pin numbers created below run from 0 and match the bit
  // positions used when indexing.
  OPT_ASSERT(new_port_sel->get_width() == 0);
  OPT_ASSERT(new_port_dat->get_width() == 0);
  for (unsigned i = 0; i < sel_width; ++i) new_port_sel->create_iterm(i);
  for (unsigned i = 0; i < dat_width; ++i) new_port_dat->create_iterm(i);
  OPT_ASSERT(op->get_output_count() == 0);
  CDB_SGATE_OTERM* oterm = op->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(0);
  OPT_ASSERT(op->get_single_oterm() == oterm && op->get_output_count() == 1);
  rtl_synth_op_name(op, reference);
  netlist->add_node(op, true);
  return op;
}

namespace {

// A new mux whose select k copies sels[k] and data k copies dats[k].
CDB_SGATE_NODE* new_mux_over(const std::vector<CDB_SGATE_ITERM*>& sels, const std::vector<CDB_SGATE_ITERM*>& dats,
                             CDB_SGATE_NODE* model, CDB_SGATE_NETLIST* netlist) {
  CDB_SGATE_NODE* m = opt_create_nto1_mux_op(static_cast<unsigned>(dats.size()),
                                             static_cast<unsigned>(sels.size()), model, netlist);
  const OPT_MUX_PORTS q = opt_mux_ports(m);
  for (unsigned k = 0; k < sels.size(); ++k) sutil_copy_fanin(sels[k], q.sel(k));
  for (unsigned k = 0; k < dats.size(); ++k) sutil_copy_fanin(dats[k], q.dat(k));
  return m;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Halves and quarters
// ---------------------------------------------------------------------------------------------

CDB_SGATE_NODE* opt_create_partial_mux_op(CDB_SGATE_NODE* mux, bool do_a_half, bool do_a_quarter, bool upper,
                                          bool second_quarter, CDB_SGATE_NETLIST* netlist) {
  // Exactly one of half and quarter must be asked for. The new mux reads a contiguous block of the
  // data and the low select lines; its output is left unconnected, and the caller must wire it to
  // a mux driven by the dropped top lines.
  OPT_ASSERT(do_a_half || do_a_quarter);
  OPT_ASSERT(!do_a_half || !do_a_quarter);
  const OPT_MUX_PORTS p = opt_checked_mux_ports(mux);
  const unsigned drop = do_a_half ? 1 : 2;
  // At least one select line must remain after the top one or two are dropped, so a half needs a
  // 4:1 mux or larger and a quarter needs 8:1 or larger.
  OPT_ASSERT(p.m_sw >= drop + 1);
  const unsigned width = p.m_dw >> drop;
  OPT_ASSERT(width >= 2);
  // For an 8:1 mux, the upper second quarter starts at 4 + 2 = 6 and has width 2, so it reads data
  // 6 and 7 under select 0. For a half, second_quarter has no effect.
  unsigned start = upper ? p.m_dw / 2 : 0;
  if (do_a_quarter && second_quarter) start += p.m_dw / 4;
  std::vector<CDB_SGATE_ITERM*> sels, dats;
  for (unsigned k = 0; k + drop < p.m_sw; ++k) sels.push_back(p.sel(k));
  for (unsigned k = 0; k < width; ++k) dats.push_back(p.dat(start + k));
  return new_mux_over(sels, dats, mux, netlist);
}

// The range is half open: last_index itself is not compared. An empty range or a single input
// counts as uniform.
bool opt_mux_data_range_uniform(CDB_SGATE_NODE* mux, unsigned first_index, unsigned last_index) {
  const OPT_MUX_PORTS p = opt_mux_ports(mux);
  const unsigned data_width = p.m_dw;
  OPT_ASSERT(first_index <= last_index);
  OPT_ASSERT(last_index <= data_width);
  for (unsigned i = first_index + 1; i < last_index; ++i)
    if (!sutil_same_source(p.dat(first_index), p.dat(i))) return false;
  return true;
}

CDB_SGATE_NODE* opt_halve_mux_op(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist,
                                 std::vector<CDB_SGATE_NODE*>* work_list) {
  // The top select line carries the weight of half the data, so it can choose between two muxes
  // that share the remaining lines. In an 8:1 mux, select 2 high picks data 4 to 7, which is why
  // the upper half goes to D1.
  const OPT_MUX_PORTS p = opt_checked_mux_ports(mux);
  OPT_ASSERT(p.m_dw >= 4);
  CDB_SGATE_NODE* hi = opt_create_partial_mux_op(mux, true, false, true, false, netlist);
  CDB_SGATE_NODE* lo = opt_create_partial_mux_op(mux, true, false, false, false, netlist);
  CDB_SGATE_NODE* m21 = opt_mux_new_21mux(mux, netlist);
  copy_instance_name(m21, mux);
  m21->get_single_oterm()->swap_instance_name(p.out());
  // Only the two halves are queued, not the 2:1 mux that joins them. A null list is allowed.
  if (work_list) {
    work_list->push_back(hi);
    work_list->push_back(lo);
  }
  opt_mux_drive(m21->get_input_term(CDB_MUX_D1), hi->get_single_oterm());
  opt_mux_drive(m21->get_input_term(CDB_MUX_D0), lo->get_single_oterm());
  sutil_copy_fanin(p.sel(p.m_sw - 1), m21->get_input_term(CDB_MUX_SEL));
  // The old mux loses its readers but keeps its own input connections, so callers can still look
  // at its pins.
  opt_mux_hand_fanouts(m21->get_single_oterm(), p.out());
  return m21;
}

void opt_quarter_mux_op(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist, std::vector<CDB_SGATE_NODE*>* work_list) {
  // Needs at least three select lines, which opt_create_partial_mux_op asserts. The array index
  // equals the value of the top two lines: in a 16:1 mux, q[2] holds data 8 to 11, chosen when the
  // top line is 1 and the one below it is 0.
  const OPT_MUX_PORTS p = opt_checked_mux_ports(mux);
  CDB_SGATE_NODE* q[4];
  q[0] = opt_create_partial_mux_op(mux, false, true, false, false, netlist);
  q[1] = opt_create_partial_mux_op(mux, false, true, false, true, netlist);
  q[2] = opt_create_partial_mux_op(mux, false, true, true, false, netlist);
  q[3] = opt_create_partial_mux_op(mux, false, true, true, true, netlist);
  if (work_list)
    for (CDB_SGATE_NODE* n : q) work_list->push_back(n);
  CDB_SGATE_NODE* top = opt_create_nto1_mux_op(4, 2, mux, netlist);
  const OPT_MUX_PORTS t = opt_mux_ports(top);
  for (unsigned i = 0; i < 4; ++i) opt_mux_drive(t.dat(i), q[i]->get_single_oterm());
  // The order matters: the lower of the two top lines must be bit 0 of the new mux, otherwise q[1]
  // and q[2] would change places.
  sutil_copy_fanin(p.sel(p.m_sw - 2), t.sel(0));
  sutil_copy_fanin(p.sel(p.m_sw - 1), t.sel(1));
  opt_mux_hand_fanouts(t.out(), p.out());
}

// ---------------------------------------------------------------------------------------------
// Constant and useless select lines
// ---------------------------------------------------------------------------------------------

bool RTL_OPERATOR::remove_constant_mux_select_lines(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist,
                                                    std::vector<CDB_SGATE_NODE*>* work_list) {
  // Removes one select line per successful call. A line qualifies if it is constant or if no data
  // pair depends on it; it is rotated to the top, the mux is halved there, and the half that can't
  // be chosen is cut off. Further constant lines remain in the halves, which are put on work_list.
  const OPT_MUX_PORTS p = opt_checked_mux_ports(mux);
  // One select line leaves nothing to halve: the 2:1 conversion handles that mux.
  if (p.m_sw < 2) return false;
  bool changed = false;
  for (unsigned j = 0; j < p.m_sw; ++j) {
    CDB_SGATE_ITERM* s = p.sel(j);
    OPT_ASSERT(cdb_is_connected (s));
    if (s->is_vcc_or_gnd()) {
      changed = true;
      if (m_verbose) opt_debug("MUX %s output rm const select line %d", mux->get_string_hpath().c_str(), j);
      continue;
    }
    bool useless = true;
    for (unsigned i = 0; i < p.m_dw && useless; ++i)
      if (!rtl_gimmie_bit(i, j) && !sutil_same_source(p.dat(i), p.dat(i | (1u << j)))) useless = false;
    if (useless) {
      if (m_verbose) opt_debug("MUX %s output is independent of select line %d", mux->get_string_hpath().c_str(), j);
      // Tying the line to ground keeps the function, because both partners read the same source,
      // and lets the rotation below treat it like any other constant line.
      s->set_gnd();
      changed = true;
    }
  }
  if (!changed) return false;
  // The pins in p are live, so each pass sees the rotated selects. At least one line is constant
  // by now, and m_sw rotations would bring back the starting order, so the loop reaches a constant
  // line within the bound.
  for (unsigned r = 0; r < p.m_sw && !p.sel(p.m_sw - 1)->is_vcc_or_gnd(); ++r) crack_mux_low_select(mux);
  CDB_SGATE_NODE* m21 = opt_halve_mux_op(mux, netlist, work_list);
  CDB_SGATE_ITERM* sel = m21->get_input_term(CDB_MUX_SEL);
  OPT_ASSERT(sel->is_vcc_or_gnd());
  // The 2:1 select is a copy of the constant line: vcc never picks D0 and ground never picks D1.
  // Grounding that input releases the unused half, although it has already been put on the work
  // list.
  CDB_SGATE_ITERM* never = m21->get_input_term(sel->is_vcc() ? CDB_MUX_D0 : CDB_MUX_D1);
  never->disconnect_from_source();
  never->set_gnd();
  return true;
}

// ---------------------------------------------------------------------------------------------
// 2:1 conversion
// ---------------------------------------------------------------------------------------------

bool opt_convert_21mux_op_to_mux(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist) {
  // Uses the unchecked port lookup, so a mux of another size is declined with false and left
  // unchanged instead of being reported.
  const OPT_MUX_PORTS p = opt_mux_ports(mux);
  if (p.m_sw != 1 || p.m_dw != 2) return false;
  CDB_SGATE_NODE* m21 = opt_mux_new_21mux(mux, netlist);
  copy_instance_name(m21, mux);
  m21->get_single_oterm()->swap_instance_name(p.out());
  sutil_copy_fanin(p.sel(0), m21->get_input_term(CDB_MUX_SEL));
  sutil_copy_fanin(p.dat(0), m21->get_input_term(CDB_MUX_D0));
  sutil_copy_fanin(p.dat(1), m21->get_input_term(CDB_MUX_D1));
  opt_mux_hand_fanouts(m21->get_single_oterm(), p.out());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Select rotation and the split line
// ---------------------------------------------------------------------------------------------

void RTL_OPERATOR::crack_mux_low_select(CDB_SGATE_NODE* mux) {
  const OPT_MUX_PORTS p = opt_checked_mux_ports(mux);
  OPT_ASSERT(p.m_sw > 0);
  if (!cdb_is_connected(p.sel(0))) {
    opt_debug("Check out mux UID %s", mux->get_debug_name().c_str());
    MSG_INTERNAL_ERROR::report("Nto1 MUX has no select connection", "OPT", __FILE__, __LINE__);
  }
  const CONN low = read_conn(p.sel(0));
  for (unsigned j = 0; j + 1 < p.m_sw; ++j) {
    if (m_verbose && p.sel(j)->is_vcc_or_gnd()) opt_debug("WARNING constant MUX sel input");
    write_conn(p.sel(j), read_conn(p.sel(j + 1)));
  }
  CDB_SGATE_ITERM* top = p.sel(p.m_sw - 1);
  if (m_verbose && top->is_vcc_or_gnd()) opt_debug("WARNING constant MUX sel input");
  write_conn(top, low);
  // All data connections are read before the first is written; writing in place would overwrite
  // inputs still to be moved. Even inputs come first because old select 0 is now the top bit. An
  // 8:1 mux ends up as d0 d2 d4 d6 d1 d3 d5 d7, so old data 6 (110) sits at 3 (011).
  std::vector<CONN> copies;
  copies.reserve(p.m_dw);
  for (unsigned i = 0; i < p.m_dw; i += 2) copies.push_back(read_conn(p.dat(i)));
  for (unsigned i = 1; i < p.m_dw; i += 2) copies.push_back(read_conn(p.dat(i)));
  for (unsigned k = 0; k < p.m_dw; ++k) write_conn(p.dat(k), copies[k]);
}

// Counts the distinct sources of the lower half that also appear in the upper half. With data a a
// b c in the lower half and a b d d in the upper half the result is 2, for a and b. A low count
// means that splitting on the top line separates the sources well.
unsigned opt_count_mux_halves_shared_sources(CDB_SGATE_NODE* mux) {
  const OPT_MUX_PORTS p = opt_mux_ports(mux);
  const unsigned data_width = p.m_dw;
  const unsigned half_data = data_width / 2;
  OPT_ASSERT(2*half_data == data_width);
  unsigned count = 0;
  for (unsigned i = 0; i < half_data; ++i) {
    // A source repeated in the lower half is counted at its last occurrence there, so it adds at
    // most one.
    bool later = false;
    for (unsigned k = i + 1; k < half_data && !later; ++k) later = sutil_same_source(p.dat(i), p.dat(k));
    if (later) continue;
    for (unsigned k = half_data; k < data_width; ++k)
      if (sutil_same_source(p.dat(i), p.dat(k))) {
        ++count;
        break;
      }
  }
  return count;
}

// Tries the rotations one after another and keeps the one whose halves share the fewest sources,
// stopping early at 0. Returns true if the mux is left with a different top line, and false if it
// is back in its original order.
bool RTL_OPERATOR::choose_mux_split_select(CDB_SGATE_NODE* mux) {
  const OPT_MUX_PORTS p = opt_checked_mux_ports(mux);
  OPT_ASSERT(p.m_sw > 0);
  if (p.m_sw == 1) return false;
  const unsigned c0 = opt_count_mux_halves_shared_sources(mux);
  unsigned m = c0, best = 0, pos = 0;
  while (pos + 1 < p.m_sw && m != 0) {
    crack_mux_low_select(mux);
    ++pos;
    const unsigned c = opt_count_mux_halves_shared_sources(mux);
    // The strict comparison keeps the earliest of equally good rotations, and the original order
    // wins a tie with any of them.
    if (c < m) {
      m = c;
      best = pos;
    }
  }
  const unsigned target = (m == c0) ? 0 : best;
  // Rotation goes one way only, so an earlier position is reached by going round. With three lines
  // and shared counts 3, 1, 2 the search ends at position 2 and the target is 1, which takes two
  // more rotations, through 0.
  while (pos != target) {
    crack_mux_low_select(mux);
    pos = (pos + 1) % p.m_sw;
  }
  return target != 0;
}

// ---------------------------------------------------------------------------------------------
// Tied selects and the odd one out
// ---------------------------------------------------------------------------------------------

void opt_ground_mux_selects(CDB_SGATE_NODE* mux) {
  // With all selects low the mux passes data 0, so the output function is kept only if the other
  // selectable data equal data 0. Nothing here checks that; it is up to the caller.
  const OPT_MUX_PORTS p = opt_mux_ports(mux);
  for (unsigned j = 0; j < p.m_sw; ++j) {
    OPT_ASSERT(cdb_is_connected (p.sel(j)));
    p.sel(j)->set_gnd();
  }
}

bool opt_find_oddball_mux_data(CDB_SGATE_NODE* mux, CDB_SGATE_ITERM** iterm_odd, CDB_SGATE_ITERM** iterm_rest,
                               unsigned* oddball_index) {
  OPT_ASSERT(iterm_odd && iterm_rest && oddball_index);
  *iterm_odd = nullptr;
  *iterm_rest = nullptr;
  *oddball_index = 0;
  // Succeeds when exactly one data input differs from all the others. The returned pins belong to
  // the mux itself, so they must be used before it is rewired. On failure the outputs stay null
  // and 0.
  const OPT_MUX_PORTS p = opt_mux_ports(mux);
  if (p.m_dw < 4 || !p.out() || !p.out()->has_fanout()) return false;
  CDB_SGATE_ITERM* common = nullptr;
  // If at most one input is odd, at least two of the first three must agree, so these three
  // comparisons are enough to find the common source. For x b b b the match is d1 with d2.
  if (sutil_same_source(p.dat(0), p.dat(1)) || sutil_same_source(p.dat(0), p.dat(2)))
    common = p.dat(0);
  else if (sutil_same_source(p.dat(1), p.dat(2)))
    common = p.dat(1);
  else
    return false;
  CDB_SGATE_ITERM* odd = nullptr;
  unsigned index = 0;
  for (unsigned i = 0; i < p.m_dw; ++i) {
    if (sutil_same_source(common, p.dat(i))) continue;
    if (odd) return false;
    odd = p.dat(i);
    index = i;
  }
  // All inputs are alike, so there is no odd one to report.
  if (!odd) return false;
  OPT_ASSERT(!sutil_same_source(odd, common));
  *iterm_odd = odd;
  *iterm_rest = common;
  *oddball_index = index;
  return true;
}

bool opt_convert_oddball_mux_op(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist) {
  CDB_SGATE_ITERM* odd = nullptr;
  CDB_SGATE_ITERM* rest = nullptr;
  unsigned index = 0;
  if (!opt_find_oddball_mux_data(mux, &odd, &rest, &index)) return false;
  const OPT_MUX_PORTS p = opt_checked_mux_ports(mux);
  // The whole mux becomes one 2:1 mux: D1 reads the odd input, D0 the common one, and an AND over
  // all select lines detects the odd index. For index 2 of a 4:1 mux the AND is !s0 & s1.
  CDB_SGATE_NODE* m21 = opt_mux_new_21mux(mux, netlist, "odd");
  sutil_copy_fanin(odd, m21->get_input_term(CDB_MUX_D1));
  sutil_copy_fanin(rest, m21->get_input_term(CDB_MUX_D0));
  CDB_SGATE_COMB* hit = opt_mux_new_comb(CDB_COMB_AND, mux, "sel", netlist);
  for (unsigned j = 0; j < p.m_sw; ++j) {
    CDB_SGATE_ITERM* s = p.sel(j);
    OPT_ASSERT(cdb_is_connected (s));
    CDB_SGATE_ITERM* lit = opt_add_comb_input(hit, s->get_source(), s->is_inverted());
    if (rtl_gimmie_bit(index, j) == 0) lit->toggle_inverted();
  }
  opt_mux_drive(m21->get_input_term(CDB_MUX_SEL), hit->get_single_oterm());
  opt_mux_hand_fanouts(m21->get_single_oterm(), p.out());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Select ordering and fraction cracking
// ---------------------------------------------------------------------------------------------

namespace {

// Number of top select lines that address the parts, the base 2 logarithm of num_parts. Only 2, 4
// and 8 are accepted.
unsigned fraction_lines(unsigned num_parts) {
  switch (num_parts) {
    case 2:
      return 1;
    case 4:
      return 2;
    case 8:
      return 3;
    default:
      MSG_INTERNAL_ERROR::report("Mux fraction is not half,quarter,or eighth", "OPT", __FILE__, __LINE__);
  }
}

}  // namespace

// Reorders the selects in place so that the lines on which equal data inputs cluster best become
// the top lines, then permutes the data to keep the function. Each cracked part then tends to see
// fewer different sources.
void opt_order_selects_for_fraction(CDB_SGATE_NODE* mux, unsigned num_parts) {
  const unsigned num_lines_wanted = fraction_lines(num_parts);
  const OPT_MUX_PORTS p = opt_mux_ports(mux);
  const unsigned sel_width = p.m_sw, dat_width = p.m_dw;
  OPT_ASSERT(sel_width > 0);
  OPT_ASSERT(sel_width <= MAX_SELS);
  OPT_ASSERT(sel_width < MAX_SELS && dat_width == (1u << sel_width));
  OPT_ASSERT(num_lines_wanted <= sel_width);
  std::vector<uint64_t> score(sel_width, 0);
  std::vector<unsigned> order(sel_width);
  for (unsigned i = 0; i < sel_width; ++i) order[i] = i;
  // Sweep 0 groups data by source and polarity; sweep 1 ignores polarity, so constant 0 and
  // constant 1 fall into one group as well.
  for (int sweep = 0; sweep < 2; ++sweep) {
    auto same = [&](unsigned a, unsigned b) {
      const CDB_SGATE_ITERM* x = p.dat(a);
      const CDB_SGATE_ITERM* y = p.dat(b);
      if (x->get_source() != y->get_source()) return false;
      return sweep == 1 || x->is_inverted() == y->is_inverted();
    };
    // A line's sum in one sweep is even and at most dat_width. Lines that differ in sweep 0 are
    // therefore at least 2 * dat_width apart after weighting, and sweep 1 decides only between
    // lines that tied there.
    const uint64_t weight = sweep == 0 ? dat_width : 1;
    for (unsigned j = 0; j < dat_width; ++j) {
      bool seen = false;
      for (unsigned k = 0; k < j && !seen; ++k) seen = same(k, j);
      if (seen) continue;
      std::vector<unsigned> c0(sel_width, 0), c1(sel_width, 0);
      for (unsigned k = j; k < dat_width; ++k) {
        if (!same(j, k)) continue;
        for (unsigned i = 0; i < sel_width; ++i) (rtl_gimmie_bit(k, i) ? c1 : c0)[i]++;
      }
      for (unsigned i = 0; i < sel_width; ++i)
        score[i] += weight * (c0[i] > c1[i] ? c0[i] - c1[i] : c1[i] - c0[i]);
    }
  }
  // A partial selection sort that fills only the top places, from the highest down. On a tie the
  // later position wins, so a top line that is already as good as the others is not moved.
  for (unsigned t = 0; t < num_lines_wanted; ++t) {
    const unsigned n = sel_width - t;
    unsigned best = 0;
    for (unsigned i = 1; i < n; ++i)
      if (score[i] >= score[best]) best = i;
    if (best != n - 1) {
      std::swap(score[best], score[n - 1]);
      std::swap(order[best], order[n - 1]);
    }
  }
  // Every connection is read before any is written, because old and new positions overlap in the
  // same pins.
  std::vector<CONN> sels(sel_width), dats(dat_width);
  for (unsigned i = 0; i < sel_width; ++i) sels[i] = read_conn(p.sel(order[i]));
  for (unsigned j = 0; j < dat_width; ++j) {
    unsigned old = 0;
    // Here order[i] is the old number of the line now at position i, so bit i of the new index
    // becomes bit order[i] of the old one. With order {1, 0}, new data 1 reads old data 2.
    for (unsigned i = 0; i < sel_width; ++i)
      if (rtl_gimmie_bit(j, i)) old |= 1u << order[i];
    dats[j] = read_conn(p.dat(old));
  }
  for (unsigned i = 0; i < sel_width; ++i) write_conn(p.sel(i), sels[i]);
  for (unsigned j = 0; j < dat_width; ++j) write_conn(p.dat(j), dats[j]);
}

bool opt_crack_mux_by_fraction(CDB_SGATE_NODE* mux, unsigned num_parts, CDB_SGATE_NETLIST* netlist,
                               std::vector<CDB_SGATE_OTERM*>* outs) {
  // Has to run before the fanins are copied below, since it moves the chosen split lines to the
  // top. It changes the given mux itself, not just the new ones.
  opt_order_selects_for_fraction(mux, num_parts);
  const unsigned k = fraction_lines(num_parts);
  const OPT_MUX_PORTS p = opt_checked_mux_ports(mux);
  CDB_SGATE_NODE* top = opt_create_nto1_mux_op(num_parts, k, mux, netlist);
  const OPT_MUX_PORTS t = opt_mux_ports(top);
  // The top k lines keep their relative order, so the value on the new mux's selects equals the
  // part number.
  for (unsigned i = 0; i < k; ++i) sutil_copy_fanin(p.sel(p.m_sw - k + i), t.sel(i));
  const unsigned part_width = p.m_dw / num_parts;
  for (unsigned part = 0; part < num_parts; ++part) {
    // The parts share the low select lines, and each reads its own block of data. A 16:1 mux cut
    // in 4 has parts of width 4; part 2 reads data 8 to 11.
    CDB_SGATE_NODE* pm = opt_create_nto1_mux_op(part_width, p.m_sw - k, mux, netlist);
    const OPT_MUX_PORTS q = opt_mux_ports(pm);
    for (unsigned i = 0; i < q.m_sw; ++i) sutil_copy_fanin(p.sel(i), q.sel(i));
    for (unsigned i = 0; i < part_width; ++i) sutil_copy_fanin(p.dat(part * part_width + i), q.dat(i));
    opt_mux_drive(t.dat(part), q.out());
    if (outs) outs->push_back(q.out());
  }
  opt_mux_hand_fanouts(t.out(), p.out());
  // The list receives the part outputs in order and the joining mux's output last; callers that
  // index it rely on this order. A null list is allowed.
  if (outs) outs->push_back(t.out());
  return true;
}
