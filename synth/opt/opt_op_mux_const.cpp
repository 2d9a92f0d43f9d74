// Constant-data muxes: a wide OR of minterms over one set of 4 to 12 signals (ANDs, NORs, decoder
// outputs or other constant-data muxes) becomes one mux operator over those signals with data
// tied to VCC and GND; and registers behind wide constant-data muxes are pushed in front of them
// so that the host's ROM inference finds registered ROMs.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_op_mux.h"
#include "opt_op_mux_int.h"
#include "opt_operator.h"
#include "sutil_arith.h"
#include "sutil_carry.h"
#include "sutil_decsel.h"
#include "sutil_fib_manager.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_rom.h"

namespace {

void check(bool ok, const char* text) {
  if (!ok) MSG_INTERNAL_ERROR::report(text, "OPT", __FILE__, __LINE__);
}

// A term read through an inversion of its input or of its driver's output.
bool term_negated(const CDB_SGATE_ITERM* iterm) {
  // Two inversions cancel: an inverted input that reads an inverted output counts as a plain term.
  return iterm->is_inverted() != iterm->get_source()->is_inverted();
}

// For a decoder this is the width of its encoded input, for a mux operator its select count; in
// both cases it is the number of signals the term depends on, comparable with the input count of
// an AND or OR.
unsigned port1_width(CDB_SGATE_NODE* node) {
  return node->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_A)->get_width();
}

// The new mux has 2^n data inputs for n signals, so this limit caps it at 4096 data terminals.
constexpr unsigned MAX_CONSTANT_MUX_SIGNALS = 12;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Terms
// ---------------------------------------------------------------------------------------------

bool opt_is_constant_mux_term(CDB_SGATE_ITERM* iterm, unsigned* term_size) {
  CDB_SGATE_NODE* source = nullptr;
  if (!rtl_get_iterm_source(iterm, &source, nullptr) || !source) return false;
  const bool negated = term_negated(iterm);
  unsigned size = 0;
  // An AND read plainly and an OR read inverted are both 1 for a single combination of their
  // inputs, so each can become one data bit of a mux.
  if ((sutil_is_a_and(source) && !negated) || (sutil_is_a_or(source) && negated)) {
    size = source->get_input_count();
  } else if ((sutil_is_a_decode_op(source) && !negated) || rtl_is_constant_data_mux(source)) {
    // A decoder output must be read plainly, since its complement would be 1 at all addresses but
    // one. A constant-data mux passes in either polarity, because complementing its data gives
    // constant data again.
    size = port1_width(source);
  } else {
    return false;
  }
  if (size < 4) return false;
  // The caller starts *term_size at 0 and passes the same variable for each term: the first
  // accepted term fixes the size and later terms must match it.
  if (*term_size == 0) *term_size = size;
  return size == *term_size;
}

// Gathers the signals without regard to inversions; the add_*_term helpers deal with polarity
// later. When the result is false the vector may be partly filled, so callers must drop it.
bool opt_collect_term_signals(CDB_SGATE_ITERM* iterm, std::vector<CDB_SGATE_OTERM*>* signals) {
  CDB_SGATE_NODE* source_node = nullptr;
  rtl_get_iterm_source(iterm, &source_node, nullptr);
  check(source_node != NULL, "source_node != NULL");
  if (sutil_is_a_and(source_node) || sutil_is_a_or(source_node)) {
    for (CDB_SGATE_ITERM* t : source_node->iterms()) {
      if (!t || !t->get_source()) return false;
      signals->push_back(t->get_source());
    }
  } else if (sutil_is_a_decode_op(source_node) || rtl_is_constant_data_mux(source_node)) {
    CDB_SGATE_OPER_PORT_ENTRY* port = source_node->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_A);
    for (unsigned i = 0; i < port->get_width(); ++i) {
      CDB_SGATE_ITERM* t = port->get_iterm(i);
      if (!t || !t->get_source()) return false;
      signals->push_back(t->get_source());
    }
  } else {
    MSG_INTERNAL_ERROR::report("Unexpected input node", "OPT", __FILE__, __LINE__);
  }
  // The fixed order lets try_constant_mux_at_or compare two signal sets as plain vectors, and it
  // also decides which select line each signal gets. The port index separates different outputs of
  // one node, which share an id.
  std::sort(signals->begin(), signals->end(), [](const CDB_SGATE_OTERM* a, const CDB_SGATE_OTERM* b) {
    const uint32_t ia = a->get_my_node()->get_id(), ib = b->get_my_node()->get_id();
    if (ia != ib) return ia < ib;
    return a->get_port_index() < b->get_port_index();
  });
  // A signal read twice by one term would take two select lines whose address bits collide.
  for (size_t i = 1; i < signals->size(); ++i)
    if ((*signals)[i] == (*signals)[i - 1]) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Select exchange
// ---------------------------------------------------------------------------------------------

void opt_swap_mux_select_lines(CDB_SGATE_NODE* mux, unsigned select_index0, unsigned select_index1) {
  const OPT_MUX_PORTS p = opt_mux_ports(mux);
  const unsigned select_width = p.m_sw;
  const unsigned data_width = p.m_dw;
  check(select_index0 < select_width, "select_index0 < select_width");
  check(select_index1 < select_width, "select_index1 < select_width");
  if (select_index0 == select_index1) return;
  const unsigned bit_a = 1u << select_index0;
  const unsigned bit_b = 1u << select_index1;
  // Data inputs whose index has equal values in the two bits stay put. Looking only at indices
  // with bit_a set and bit_b clear visits each pair once; visiting both partners would swap them
  // back. Exchanging selects 0 and 2 of an 8:1 mux gives bit_a = 1 and bit_b = 4, so data 1 trades
  // with 4 and data 3 with 6.
  for (unsigned data_index0 = 0; data_index0 < data_width; ++data_index0) {
    if (!(data_index0 & bit_a) || (data_index0 & bit_b)) continue;
    // The index contains bit_a, so the unsigned subtraction cannot wrap.
    const unsigned data_index1 = data_index0 - bit_a + bit_b;
    check(data_index1 < data_width, "data_index1 < data_width");
    check(data_index0 != data_index1, "data_index0 != data_index1");
    sutil_swap_iterm_connections(p.dat(data_index0), p.dat(data_index1));
  }
  // The select exchange belongs with the data permutation above; either one alone would change
  // what the mux computes.
  sutil_swap_iterm_connections(p.sel(select_index0), p.sel(select_index1));
}

// ---------------------------------------------------------------------------------------------
// Building constant muxes
// ---------------------------------------------------------------------------------------------

void RTL_OPERATOR::create_constant_muxes(CDB_SGATE_NETLIST* netlist) {
  m_const_mux_netlist = netlist;
  int total = 0;
  int iterations = 0;
  int made = 0;
  // A mux built in one pass can be a term of another OR further on, so the netlist is walked again
  // until a pass makes nothing, at most four times.
  do {
    made = 0;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
      CDB_SGATE_NODE* node = *it;
      // An OR that was already replaced has given its fanouts away, so the fanout test also keeps
      // later passes from converting it again.
      if (!sutil_is_a_or(node) || !node->has_fanout() || node->get_input_count() <= 4) continue;
      if (try_constant_mux_at_or(node)) ++made;
    }
    total += made;
    ++iterations;
  } while (made > 0 && iterations < 4);
  opt_debug("created %d constant muxes", total);
}

// Converts the OR only if each input is an acceptable term and all terms read exactly the same
// signals. Nothing in the netlist is touched until all checks have passed, so a false result
// leaves the OR as it was.
bool RTL_OPERATOR::try_constant_mux_at_or(CDB_SGATE_NODE* or_gate) {
  unsigned size = 0;
  for (CDB_SGATE_ITERM* t : or_gate->iterms())
    if (!t || !opt_is_constant_mux_term(t, &size)) return false;
  std::vector<CDB_SGATE_OTERM*> main_oterm_vec;
  if (!opt_collect_term_signals(or_gate->get_input_term(0), &main_oterm_vec)) return false;
  for (unsigned i = 1; i < or_gate->get_input_count(); ++i) {
    std::vector<CDB_SGATE_OTERM*> oterm_vec;
    if (!opt_collect_term_signals(or_gate->get_input_term(i), &oterm_vec)) return false;
    // The shared size variable has already forced equal term sizes, so a mismatch here means the
    // two term functions disagree about what they count.
    check(oterm_vec.size() == main_oterm_vec.size(), "oterm_vec.size() == main_oterm_vec.size()");
    if (oterm_vec != main_oterm_vec) return false;
  }
  if (size > MAX_CONSTANT_MUX_SIGNALS) {
    opt_debug("node %s could be a constant mux but is too large", or_gate->get_string_hpath().c_str());
    return false;
  }
  build_constant_mux(or_gate, main_oterm_vec);
  return true;
}

// Builds the truth table of the OR as mux data: signal i drives select i, and each term then
// raises the data bits at which it is 1. Overlapping terms are harmless and their order does not
// matter, since bits are only ever set.
void RTL_OPERATOR::build_constant_mux(CDB_SGATE_NODE* or_gate, const std::vector<CDB_SGATE_OTERM*>& signals) {
  m_oterm_int_map.clear();
  const unsigned n = static_cast<unsigned>(signals.size());
  CDB_SGATE_NODE* mux = opt_create_nto1_mux_op(1u << n, n, or_gate, m_const_mux_netlist);
  const OPT_MUX_PORTS p = opt_mux_ports(mux);
  for (unsigned i = 0; i < n; ++i) {
    opt_mux_drive(p.sel(i), signals[i]);
    // The add_*_term helpers use this map to turn a signal into its address bit, so it must
    // describe the current mux only; hence the clear at the start.
    m_oterm_int_map[signals[i]] = static_cast<int32_t>(i);
  }
  // Addresses that no term covers keep this 0. It has to come before the terms are added, or it
  // would wipe out their ones.
  for (unsigned j = 0; j < p.m_dw; ++j) p.dat(j)->set_gnd();
  // Only the readers of the OR move. Its inputs stay wired, which the loop below relies on to
  // reach the terms.
  opt_mux_hand_fanouts(p.out(), or_gate->get_single_oterm());
  for (CDB_SGATE_ITERM* iterm : or_gate->iterms()) {
    CDB_SGATE_NODE* source_node = iterm->get_source()->get_my_node();
    // A term read inverted counts as its complement: a NOR is the AND of the inverted inputs,
    // an inverted constant-data mux the mux of the complemented data.
    const bool negated = term_negated(iterm);
    if (sutil_is_a_and(source_node) || sutil_is_a_or(source_node)) {
      add_and_term_to_constant_mux(mux, source_node, negated);
    } else if (sutil_is_a_decode_op(source_node)) {
      // The input is passed instead of the node because the decoder output it reads determines the
      // address. No polarity is needed, as inverted decoder outputs were rejected earlier.
      add_decoder_term_to_constant_mux(mux, iterm);
    } else {
      check(rtl_is_constant_data_mux(source_node), "rtl_is_constant_data_mux(source_node)");
      add_mux_term_to_constant_mux(mux, source_node, negated);
    }
  }
}

void RTL_OPERATOR::add_and_term_to_constant_mux(CDB_SGATE_NODE* mux, CDB_SGATE_NODE* term, bool negated) {
  CDB_SGATE_OPER_PORT_ENTRY* data_port = opt_mux_ports(mux).m_dat;
  unsigned address = 0;
  for (CDB_SGATE_ITERM* t : term->iterms()) {
    CDB_SGATE_OTERM* source_oterm = t->get_source();
    auto found = m_oterm_int_map.find(source_oterm);
    check(m_oterm_int_map.find(source_oterm) != m_oterm_int_map.end(),
          "m_oterm_int_map.find(source_oterm) != m_oterm_int_map.end()");
    // A plain AND needs its uninverted inputs at 1, a negated OR its inverted ones. With signals
    // a, b, c, d on selects 0 to 3, the AND of a, not b, c, d sets address 1 + 4 + 8 = 13, while
    // the negated OR of the same inputs sets address 2. Signals are distinct within a term, so the
    // sum never carries.
    if (t->is_inverted() == negated) address += 1u << found->second;
  }
  check(address < data_port->get_width(), "address < data_port->get_width()");
  data_port->get_iterm(address)->set_vcc();
}

void RTL_OPERATOR::add_decoder_term_to_constant_mux(CDB_SGATE_NODE* mux, CDB_SGATE_ITERM* iterm) {
  CDB_SGATE_OPER_PORT_ENTRY* mux_data_port = opt_mux_ports(mux).m_dat;
  CDB_SGATE_OPERATOR* decoder = iterm->get_source()->get_my_node()->cast_to_operator();
  CDB_SGATE_OPER_PORT_ENTRY* outs = decoder->get_port(CDB_OPER_PORT_TYPE_O);
  CDB_SGATE_OPER_PORT_ENTRY* ins = decoder->get_port(CDB_OPER_PORT_TYPE_A);
  bool found = false;
  unsigned k = 0;
  // The position of the output on its port is the input code k for which the decoder raises it.
  for (unsigned i = 0; i < outs->get_width() && !found; ++i)
    if (outs->get_oterm(i) == iterm->get_source()) {
      k = i;
      found = true;
    }
  check(found, "found");
  unsigned address = 0;
  for (unsigned i = 0; i < ins->get_width(); ++i) {
    CDB_SGATE_ITERM* t = ins->get_iterm(i);
    auto at = m_oterm_int_map.find(t->get_source());
    check(at != m_oterm_int_map.end(), "m_oterm_int_map.find(source_oterm) != m_oterm_int_map.end()");
    // Input i must equal bit i of k, and an inversion on that input flips what the signal must be.
    // For k = 5 and decoder inputs wired to selects in order, the address is 5; if input 2 is read
    // inverted, its signal has to be 0 and the address becomes 1.
    if (rtl_gimmie_bit(k, i) != (t->is_inverted() ? 1u : 0u)) address += 1u << at->second;
  }
  check(address < mux_data_port->get_width(), "address < mux_data_port->get_width()");
  mux_data_port->get_iterm(address)->set_vcc();
}

// Rearranges the term mux itself until its select order matches the new mux, so that data can be
// transferred index by index. The rearrangement keeps the term's function, which matters if it has
// other readers.
void RTL_OPERATOR::add_mux_term_to_constant_mux(CDB_SGATE_NODE* mux, CDB_SGATE_NODE* term, bool negated) {
  opt_absorb_mux_select_inversions(term);
  const OPT_MUX_PORTS t = opt_mux_ports(term);
  const unsigned select_width = t.m_sw;
  unsigned swaps = 0;
  // The index stays put after a swap because the line that arrived at i must be checked too. Each
  // swap brings one line to its final place: lines wanting positions 2, 0, 1 become 1, 0, 2 and
  // then 0, 1, 2. The swap count check stops a loop that would not settle.
  for (unsigned i = 0; i < select_width;) {
    auto at = m_oterm_int_map.find(t.sel(i)->get_source());
    check(at != m_oterm_int_map.end(), "m_oterm_int_map.find(source_oterm) != m_oterm_int_map.end()");
    const unsigned j = static_cast<unsigned>(at->second);
    if (j != i) {
      check(swaps < select_width, "swaps < select_width");
      opt_swap_mux_select_lines(term, i, j);
      ++swaps;
    } else {
      ++i;
    }
  }
  CDB_SGATE_OPER_PORT_ENTRY* old_data_port = t.m_dat;
  CDB_SGATE_OPER_PORT_ENTRY* new_data_port = opt_mux_ports(mux).m_dat;
  check(old_data_port->get_width() == new_data_port->get_width(),
        "old_data_port->get_width() == new_data_port->get_width()");
  for (unsigned j = 0; j < old_data_port->get_width(); ++j)
    if (old_data_port->get_iterm(j)->is_vcc() != negated) new_data_port->get_iterm(j)->set_vcc();
}

// ---------------------------------------------------------------------------------------------
// Registered ROMs
// ---------------------------------------------------------------------------------------------

void opt_push_regs_into_const_muxes(CDB_SGATE_NETLIST* netlist) {
  int count = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* mux = *it;
    if (!sutil_is_a_mux_op(mux) || !mux->has_fanout()) continue;
    const OPT_MUX_PORTS p = opt_mux_ports(mux);
    // At least 8 selects means 256 or more data inputs, all of them constant.
    if (p.m_sw < 8 || !sutil_op_iport_is_constant(mux, CDB_OPER_PORT_TYPE_B)) continue;
    opt_debug_level(3, "Looking at const data MUX %s", mux->get_debug_name().c_str());
    CDB_SGATE_OTERM* out = p.out();
    // Here and at the 2:1 MUX below, a single fanout ensures that no other reader sees the path
    // when the register moves back across it.
    if (!out->has_fanout_exactly(1)) continue;
    CDB_SGATE_ITERM* into_mux = out->first_fanout();
    CDB_SGATE_NODE* m21 = into_mux->get_my_node();
    if (!sutil_is_a_mux(m21)) continue;
    CDB_SGATE_OTERM* m21_out = m21->get_single_oterm();
    if (!m21_out->has_fanout_exactly(1)) continue;
    CDB_SGATE_ITERM* din = m21_out->first_fanout();
    if (!sutil_is_a_dff_din_port(din)) continue;
    CDB_SGATE_NODE* reg = din->get_my_node();
    if (!opt_dff_can_be_used_to_infer(reg)) continue;
    if (out->is_inverted() || into_mux->is_inverted() || m21_out->is_inverted() || din->is_inverted()) {
      opt_debug_level(3, "Const data MUX %s reaches DFF %s through an inversion: not retimed",
                      mux->get_debug_name().c_str(), reg->get_debug_name().c_str());
      continue;
    }
    opt_debug_level(3, "DFF %s %s should back thru %s", reg->get_debug_name().c_str(), reg->get_string_hpath().c_str(),
                    m21->get_debug_name().c_str());
    opt_debug_level(3, "  to make const MUX %s registered", mux->get_debug_name().c_str());
    // The stripping step returns the node to work on; that node, not reg, is pushed back and then
    // invalidated in the fib manager.
    CDB_SGATE_NODE* to_push = sutil_strip_sec_sigs_and_pwrup(reg);
    sutil_push_register_back(to_push, netlist);
    sutil_use_fib_manager()->invalidate_node(netlist, to_push);
    ++count;
  }
  // Without a pushed register the netlist is unchanged, so the sweep and the naming pass are
  // skipped.
  if (count < 1) return;
  opt_debug("Pushed %d regs to assist ROM recognition", count);
  netlist->prepare_for_use();
  netlist->sweep();
  // Naming runs after the sweep, so only registers that survived it are considered. It visits all
  // registers of the netlist, and the log line appears just for those whose output got a name.
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* reg = *it;
    if (!sutil_is_a_dff(reg)) continue;
    CDB_SGATE_OTERM* q = reg->get_single_oterm();
    if (sutil_create_real_name_for_oterm(q))
      opt_debug_level(3, "New register %s has name %s", reg->get_debug_name().c_str(), q->get_string_hpath().c_str());
  }
}
