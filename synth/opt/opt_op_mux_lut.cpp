// Mux operators to LUTs and logic: constant 64:1 muxes to one 6-input LUT, select reduction over
// the distinct select signals, small muxes to sums of products, 4:1 muxes to a pair of 4-input
// LUTs or one 6-input LUT, sums of products of whole netlists; and the services on mux operators:
// same selects, inverted data, merging of inverted duplicates, data tied by the select it reads,
// and the text dump of all muxes.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_op_mux.h"
#include "opt_op_mux_int.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "sutil_decsel.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

// ---------------------------------------------------------------------------------------------
// Constant 64:1 muxes
// ---------------------------------------------------------------------------------------------

namespace {

// Distinct 6-bit windows of the cyclic data bit string; 0 when a data input is not tied.
unsigned slot_count(const OPT_MUX_PORTS& p) {
  // Every start position j yields one window, and positions past the end wrap to the front, so at
  // most min(d, 64) windows can differ. The constant pattern 0101... over 64 inputs has just two,
  // 010101 and 101010. The 0 for a data input that is not tied stays below both limits in
  // const_mux_fits_6lut, which therefore rejects such a mux.
  const unsigned d = p.m_dw;
  std::vector<unsigned> bits(d);
  for (unsigned j = 0; j < d; ++j) {
    CDB_SGATE_ITERM* t = p.dat(j);
    if (!cdb_is_connected(t) || !t->is_vcc_or_gnd()) return 0;
    bits[j] = t->is_vcc() ? 1 : 0;
  }
  bool seen[64] = {};
  unsigned count = 0;
  for (unsigned j = 0; j < d; ++j) {
    unsigned w = 0;
    // The earliest data bit of the window ends up as its highest bit, which keeps w in 0..63, the
    // range of seen. The modulo also serves muxes with fewer than six data inputs, whose windows
    // go round more than once.
    for (unsigned k = 0; k < 6; ++k) w = (w << 1) | bits[(j + k) % d];
    if (!seen[w]) {
      seen[w] = true;
      ++count;
    }
  }
  return count;
}

}  // namespace

// Decides by how irregular the constants are: a repetitive pattern gives few windows and is left
// alone. As a mux has no more windows than data inputs, the normal limit of 28 needs at least 32
// of them, and the limit of 10 under opt_6lutmux_agro at least 16.
bool RTL_OPERATOR::const_mux_fits_6lut(CDB_SGATE_NODE* mux) {
  const bool agro = cfg_is_on("opt_6lutmux_agro", false);
  OPT_ASSERT(sutil_is_a_mux_op (mux));
  const OPT_MUX_PORTS p = opt_mux_ports(mux);
  const unsigned dat_width = p.m_dw, sel_width = p.m_sw;
  OPT_ASSERT(sel_width < MAX_SELS && dat_width == ((unsigned)1 << sel_width));
  const unsigned slots = slot_count(p);
  if (m_verbose) opt_debug("MUX UID %s at %d slots", mux->get_debug_name().c_str(), slots);
  return slots >= 28 || (agro && slots >= 10);
}

// Accepts only a mux with 6 selects and 64 tied data inputs; const_64to1_muxes_to_6luts makes sure
// of both first. The old mux loses its fanouts but stays in the netlist, so the caller has to
// clean up.
CDB_SGATE_LUT* opt_const_mux_to_6lut(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist) {
  const OPT_MUX_PORTS p = opt_mux_ports(mux);
  const unsigned sel_width = p.m_sw, dat_width = p.m_dw;
  OPT_ASSERT(sel_width == 6);
  OPT_ASSERT(dat_width == 64);
  uint64_t mask = 0;
  for (unsigned j = 0; j < 64; ++j) {
    CDB_SGATE_ITERM* t = p.dat(j);
    if (!t->is_vcc_or_gnd()) MSG_INTERNAL_ERROR::report("Mux data was supposed to be all const", "OPT", __FILE__, __LINE__);
    // Data input j becomes mask bit j, because select i becomes bit i of the LUT's index. With
    // only data 0 and 5 at VCC the mask is 0x21.
    if (t->is_vcc()) mask |= uint64_t(1) << j;
  }
  auto* lut = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(6, mask));
  netlist->add_node(lut, true);
  sutil_create_synthesized_name(lut, mux, "muxie");
  for (unsigned i = 0; i < 6; ++i) {
    CDB_SGATE_ITERM* iterm = p.sel(i);
    OPT_ASSERT(cdb_is_connected (iterm));
    sutil_copy_fanin(iterm, lut->create_input_term(i < 4 ? 0 : 12 + i));
  }
  opt_mux_hand_fanouts(lut->get_single_oterm(), p.out());
  return lut;
}

int RTL_OPERATOR::const_64to1_muxes_to_6luts(CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(netlist);
  int count = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    // The iterator moves on before the conversion adds a LUT to the list being walked. Cleanup
    // waits until the loop is over, so no node is swept from under the iterator.
    CDB_SGATE_NODE* node = *it++;
    // The order of the tests matters: opt_mux_ports is an internal error on anything but a mux
    // operator, and the window count is worth its cost only for muxes with six selects.
    if (!sutil_is_a_mux_op(node) || opt_mux_ports(node).m_sw != 6 || !const_mux_fits_6lut(node)) continue;
    opt_const_mux_to_6lut(node, netlist);
    ++count;
  }
  if (count >= 1) {
    opt_debug("Changed %d MUX into single 6 LUTs", count);
    netlist->prepare_for_use();
    netlist->sweep();
  }
  return count;
}

// ---------------------------------------------------------------------------------------------
// Select reduction and small muxes
// ---------------------------------------------------------------------------------------------

CDB_SGATE_NODE* opt_create_mux_over_signals(CDB_SGATE_NODE* old_mux, const std::vector<CDB_SGATE_OTERM*>& signals,
                                            CDB_SGATE_NETLIST* netlist) {
  // Signal i becomes select bit i, uninverted. The data inputs of the new mux are left unconnected
  // although it already drives the old fanouts, so the caller must connect all 2^m of them. The
  // old mux keeps its inputs, from which opt_reduce_mux_selects still reads. An empty signal list
  // gives a mux with no select and one data input.
  const unsigned m = static_cast<unsigned>(signals.size());
  OPT_ASSERT(m < MAX_SELS);
  CDB_SGATE_NODE* mux = opt_create_nto1_mux_op(1u << m, m, old_mux, netlist);
  const OPT_MUX_PORTS q = opt_mux_ports(mux);
  for (unsigned i = 0; i < m; ++i) opt_mux_drive(q.sel(i), signals[i]);
  opt_mux_hand_fanouts(q.out(), old_mux->get_single_oterm());
  return mux;
}

// Rebuilds the mux when a select is constant, inverted or a repeat of another one. Returns false
// and changes nothing when the selects are already distinct, uninverted signals, so a second call
// on the result finds no more work.
bool opt_reduce_mux_selects(CDB_SGATE_NODE* muxie, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(sutil_is_a_mux_op (muxie));
  const OPT_MUX_PORTS p = opt_mux_ports(muxie);
  const unsigned width_sel = p.m_sw, width_dat = p.m_dw;
  OPT_ASSERT(width_sel < MAX_SELS && ((unsigned)1 << width_sel) == width_dat);
  if (width_sel == 0) return false;
  bool reducible = false;
  std::vector<CDB_SGATE_OTERM*> signals;
  for (unsigned i = 0; i < width_sel; ++i) {
    CDB_SGATE_ITERM* iterm_a = p.sel(i);
    OPT_ASSERT(cdb_is_connected (iterm_a));
    if (!iterm_a->get_source() || iterm_a->is_inverted()) reducible = true;
    if (!iterm_a->get_source()) continue;
    bool known = false;
    for (CDB_SGATE_OTERM* o : signals) known = known || o == iterm_a->get_source();
    if (known)
      reducible = true;
    else
      signals.push_back(iterm_a->get_source());
  }
  if (!reducible) return false;
  CDB_SGATE_NODE* fresh = opt_create_mux_over_signals(muxie, signals, netlist);
  const OPT_MUX_PORTS q = opt_mux_ports(fresh);
  // For each index k of the new mux, works out which old data input the same signal values would
  // have selected. With selects (a, !a) the only signal is a: k = 0 gives old bits 0 and 1, thus
  // old input 2, and k = 1 gives old input 1. Old inputs 0 and 3 can never be selected and drop
  // out.
  for (unsigned k = 0; k < q.m_dw; ++k) {
    unsigned old = 0;
    for (unsigned i = 0; i < width_sel; ++i) {
      CDB_SGATE_ITERM* s = p.sel(i);
      unsigned bit;
      if (!s->get_source()) {
        bit = s->is_vcc() ? 1 : 0;
      } else {
        unsigned pos = 0;
        while (pos < signals.size() && signals[pos] != s->get_source()) ++pos;
        // Cannot happen while signals holds the source of every driven select, as gathered above;
        // the check guards that agreement between the two loops.
        if (pos == signals.size()) MSG_INTERNAL_ERROR::report("Problem reducing MUX selects", "OPT", __FILE__, __LINE__);
        bit = rtl_gimmie_bit(k, pos) ^ (s->is_inverted() ? 1u : 0u);
      }
      old |= bit << i;
    }
    CDB_SGATE_ITERM* iterm_a = q.dat(k);
    OPT_ASSERT(!cdb_is_connected(iterm_a));
    sutil_copy_fanin(p.dat(old), iterm_a);
  }
  return true;
}

// Turns a mux into logic when the count of its real inputs is at most two. Muxes without fanout
// are refused first, so nothing is built for an output that nobody reads.
bool RTL_OPERATOR::small_mux_op_to_logic(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist) {
  if (!sutil_op_has_some_fanout(mux)) return false;
  const unsigned count = sutil_count_real_op_inputs(mux, 3);
  if (count > 2) return false;
  if (m_verbose) opt_debug("MUX OP %s only %d in sigs -> logic", mux->get_string_hpath().c_str(), count);
  opt_convert_mux_op_to_sop(mux, netlist);
  return true;
}

// ---------------------------------------------------------------------------------------------
// 4:1 muxes to LUTs and sums of products
// ---------------------------------------------------------------------------------------------

bool opt_convert_41mux_op_to_luts(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist, unsigned lut_size) {
  // Needs a 4:1 mux whose six inputs are all driven by different signals, none of them its own
  // output. Returns false before any change when that fails, or when no branch serves lut_size.
  // The option rtl_force_4lut_4to1_mux selects the LUT pair whatever lut_size says.
  const bool force = cfg_is_on("rtl_force_4lut_4to1_mux", false);
  const OPT_MUX_PORTS p = opt_mux_ports(mux);
  const unsigned data_width = p.m_dw, sel_width = p.m_sw;
  OPT_ASSERT(data_width == 4);
  OPT_ASSERT(sel_width == 2);
  CDB_SGATE_ITERM* ins[6] = {p.sel(0), p.sel(1), p.dat(0), p.dat(1), p.dat(2), p.dat(3)};
  for (unsigned i = 0; i < 6; ++i) {
    OPT_ASSERT(cdb_is_connected (ins[i]));
    if (!ins[i]->get_source() || ins[i]->get_source() == p.out()) return false;
    // Sources are compared without regard to inversion, so a signal and its inverse count as the
    // same one.
    for (unsigned k = 0; k < i; ++k)
      if (ins[k]->get_source() == ins[i]->get_source()) return false;
  }
  if (lut_size == 4 || force) {
    // Select 0 is read by both LUTs below and select 1 only by the first, so the select with fewer
    // fanouts is moved to position 0. Exchanging the selects turns index 01 into 10, hence data 1
    // and 2 must be exchanged with them or the mux would pick the wrong input.
    if (p.sel(0)->get_source()->get_fanout_count() >= p.sel(1)->get_source()->get_fanout_count()) {
      sutil_swap_iterm_connections(p.sel(0), p.sel(1));
      sutil_swap_iterm_connections(p.dat(1), p.dat(2));
    }
    // Taking the first input as the lowest bit of the mask index, this LUT gives (s1 ? d2 : d0)
    // while s0 is 0, and s1 itself while s0 is 1. The second LUT passes that value on for s0 = 0
    // and uses it to choose d3 or d1 for s0 = 1. The masks hold only for this order of the
    // arguments.
    CDB_SGATE_LUT* lut_a = opt_create_lut4(p.sel(0), p.dat(2), p.sel(1), p.dat(0), 0xE5E0, mux);
    CDB_SGATE_ITERM link(nullptr);
    opt_mux_drive(&link, lut_a->get_single_oterm());
    CDB_SGATE_LUT* lut_b = opt_create_lut4(p.dat(1), p.sel(0), &link, p.dat(3), 0xF838, mux);
    // The link is a local terminal that only served to describe the connection to the second LUT.
    // It must let go of the first LUT's output before it goes out of scope, or it would remain
    // there as a fanout.
    link.disconnect_from_source();
    netlist->add_node(lut_a, true);
    netlist->add_node(lut_b, true);
    opt_mux_hand_fanouts(lut_b->get_single_oterm(), p.out());
    return true;
  }
  if (lut_size == 6) {
    CDB_SGATE_LUT* lut = opt_create_lut6(p.dat(0), p.dat(1), p.dat(2), p.dat(3), p.sel(0), p.sel(1), mux);
    netlist->add_node(lut, true);
    opt_mux_hand_fanouts(lut->get_single_oterm(), p.out());
    return true;
  }
  return false;
}

void RTL_OPERATOR::convert_41muxes_to_luts(CDB_SGATE_NETLIST* netlist, unsigned lut_size) {
  OPT_ASSERT(netlist);
  if (m_verbose) opt_debug(" ----> Starting convert 4:1 muxes to luts for AREA");
  // The outputs are collected before any conversion, so LUTs added on the way are not visited.
  // Replaced muxes stay in the netlist without fanouts; no sweep is done here.
  std::vector<CDB_SGATE_OTERM*> snapshot;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if ((*it)->get_output_count() > 0) snapshot.push_back((*it)->get_output_term(0));
  int count = 0;
  for (CDB_SGATE_OTERM* o : snapshot) {
    CDB_SGATE_NODE* node = o->get_my_node();
    if (!sutil_is_a_mux_op(node) || !node->has_fanout() || opt_mux_ports(node).m_dw != 4) continue;
    if (opt_convert_41mux_op_to_luts(node, netlist, lut_size)) ++count;
  }
  if (count >= 1) opt_debug("Replaced %d 4:1 MUXes with LUT equivalents", count);
  if (m_verbose) opt_debug(" ----> Done with convert 4:1 muxes to luts for AREA");
}

namespace {

// Common loop of the two entry points below, which differ only in whether muxes of other widths
// than 4:1 are passed over. Muxes without fanout are skipped.
int convert_muxes_to_sops(CDB_SGATE_NETLIST* netlist, bool only_41) {
  OPT_ASSERT(netlist);
  int count = 0;
  for (CDB_SGATE_NODE* node : netlist->get_nodes()) {
    if (!sutil_is_a_mux_op(node) || !node->has_fanout()) continue;
    if (only_41 && opt_mux_ports(node).m_dw != 4) continue;
    opt_convert_mux_op_to_sop(node, netlist);
    ++count;
  }
  return count;
}

}  // namespace

void opt_convert_41muxes_to_sops(CDB_SGATE_NETLIST* netlist) {
  const int count = convert_muxes_to_sops(netlist, true);
  if (count >= 1) opt_debug("Replaced %d 4:1 MUXes with SOP equivalents", count);
}

void opt_convert_all_muxes_to_sops(CDB_SGATE_NETLIST* netlist) {
  const int count = convert_muxes_to_sops(netlist, false);
  if (count >= 1) opt_debug("Replaced %d MUXes with SOP equivalents", count);
}

// ---------------------------------------------------------------------------------------------
// Mux services
// ---------------------------------------------------------------------------------------------

bool opt_mux_ops_have_same_selects(CDB_SGATE_NODE* mux_a, CDB_SGATE_NODE* mux_b) {
  OPT_ASSERT(sutil_is_a_mux_op (mux_a));
  OPT_ASSERT(sutil_is_a_mux_op (mux_b));
  const OPT_MUX_PORTS a = opt_mux_ports(mux_a), b = opt_mux_ports(mux_b);
  // The comparison goes position by position: the same signals in another order do not match,
  // since they would address the data differently. Two muxes without selects match. Data widths
  // are not compared here.
  if (a.m_sw != b.m_sw) return false;
  for (unsigned i = 0; i < a.m_sw; ++i)
    if (!sutil_same_source(a.sel(i), b.sel(i))) return false;
  return true;
}

// Tests the data only; the outputs are inverses of each other just when the selects agree as well,
// which opt_merge_duplicate_mux_ops checks alongside. Data (x, !y) matches (!x, y), but not (!x,
// !y), because each position must differ in polarity.
bool opt_mux_ops_have_inverted_data(CDB_SGATE_NODE* mux_a, CDB_SGATE_NODE* mux_b) {
  OPT_ASSERT(sutil_is_a_mux_op (mux_a));
  OPT_ASSERT(sutil_is_a_mux_op (mux_b));
  const OPT_MUX_PORTS a = opt_mux_ports(mux_a), b = opt_mux_ports(mux_b);
  if (a.m_dw != b.m_dw) return false;
  for (unsigned i = 0; i < a.m_dw; ++i) {
    OPT_ASSERT(cdb_is_connected (a.dat(i)));
    OPT_ASSERT(cdb_is_connected (b.dat(i)));
    if (a.dat(i)->get_source() != b.dat(i)->get_source() || a.dat(i)->is_inverted() == b.dat(i)->is_inverted())
      return false;
  }
  return true;
}

// A mux with the same selects and inverted data reads every signal this one reads, so it is enough
// to search the readers of any one of them. The signal with the fewest fanouts gives the shortest
// search, and if it has fewer than two there is no other reader.
int opt_merge_duplicate_mux_ops(CDB_SGATE_NODE* mux) {
  OPT_ASSERT(sutil_is_a_mux_op (mux));
  if (!mux->has_fanout()) return 0;
  CDB_SGATE_OTERM* least = nullptr;
  for (CDB_SGATE_ITERM* t : mux->iterms()) {
    if (!t || !t->get_source()) continue;
    if (!least || t->get_source()->get_fanout_count() < least->get_fanout_count()) least = t->get_source();
  }
  if (!least || least->get_fanout_count() < 2) return 0;
  int count = 0;
  const OPT_MUX_PORTS mine = opt_mux_ports(mux);
  CDB_SGATE_ITERM* my_d0 = mine.m_dw ? mine.dat(0) : nullptr;
  // A reader that cannot pass the checks below: not a mux operator (so not of the same kind), of
  // other widths, or with a first data input that is not the inverse of this mux's. Telling these
  // apart first spares the costlier comparisons on the many readers of a shared input.
  auto cannot_match = [&](CDB_SGATE_NODE* other) {
    if (!sutil_is_a_mux_op(other)) return true;
    const OPT_MUX_PORTS theirs = opt_mux_ports(other);
    if (theirs.m_sw != mine.m_sw || theirs.m_dw != mine.m_dw) return true;
    // Without two connected first data inputs nothing can be ruled out cheaply, so the decision is
    // left to the full comparison.
    if (!my_d0 || !cdb_is_connected(my_d0) || !cdb_is_connected(theirs.dat(0))) return false;
    return my_d0->get_source() != theirs.dat(0)->get_source() || my_d0->is_inverted() == theirs.dat(0)->is_inverted();
  };
  // merging moves the other mux's outputs only, so the fanout list of the source stays as it is
  for (CDB_SGATE_ITERM* f : least->fanouts()) {
    CDB_SGATE_NODE* other = f->get_my_node();
    if (!other || other == mux || cannot_match(other)) continue;
    // A mux can show up several times among the readers, once for each input on this signal. After
    // its merge it has no fanouts left, so the fanout test keeps it from being merged and counted
    // again.
    if (!opt_gate_has_fanout(other) || !same_kind_of_gate(mux, other)) continue;
    if (!opt_mux_ops_have_same_selects(mux, other) || !opt_mux_ops_have_inverted_data(mux, other)) continue;
    opt_merge_inverted_duplicate(mux, other);
    ++count;
  }
  return count;
}

// Data input i reaches the output only while select j equals bit j of i, so a data input reading
// the signal of select j has a known value whenever it matters. The function stays the same and
// the data input no longer depends on the select.
bool opt_tie_mux_data_driven_by_select(CDB_SGATE_NODE* mux) {
  const OPT_MUX_PORTS p = opt_mux_ports(mux);
  const unsigned dat_width = p.m_dw, sel_width = p.m_sw;
  OPT_ASSERT(sel_width < MAX_SELS && dat_width == ((unsigned)1 << sel_width));
  if (sel_width == 0) return false;
  bool changed = false;
  for (unsigned j = 0; j < sel_width; ++j) {
    CDB_SGATE_ITERM* s = p.sel(j);
    OPT_ASSERT(cdb_is_connected (s));
    if (!s->get_source()) continue;
    for (unsigned i = 0; i < dat_width; ++i) {
      CDB_SGATE_ITERM* d = p.dat(i);
      OPT_ASSERT(cdb_is_connected (d));
      if (d->get_source() != s->get_source()) continue;
      // Example: select 0 is !a and data 1 is a. Data 1 is chosen when !a is 1, and 1 ^ 1 ^ 0
      // gives 0, so it is tied to GND.
      const unsigned value = rtl_gimmie_bit(i, j) ^ (s->is_inverted() ? 1u : 0u) ^ (d->is_inverted() ? 1u : 0u);
      d->disconnect_from_source();
      value ? d->set_vcc() : d->set_gnd();
      changed = true;
    }
  }
  return changed;
}

void opt_dump_mux_input(CDB_SGATE_ITERM* iterm, bool is_data, unsigned index, std::FILE* f) {
  OPT_ASSERT(cdb_is_connected (iterm));
  char start[64];
  std::snprintf(start, sizeof start, "  %s[%d] :", is_data ? "D" : "S", static_cast<int>(index));
  std::string text = start;
  if (iterm->is_vcc()) {
    text += "VCC";
  } else if (iterm->is_gnd()) {
    text += "GND";
  } else {
    // A driven input prints like "D[3] : name.0 INV", with the driver's output port index and the
    // polarity. A very long name is cut at the buffer size, and the text after it is lost.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s %s.%d %s", start, iterm->get_source()->get_my_node()->get_debug_name().c_str(),
                  static_cast<int>(iterm->get_source()->get_port_index()), iterm->is_inverted() ? "INV" : "POS");
    text = buf;
  }
  std::fprintf(f, "%s ", text.c_str());
}

void opt_dump_mux_op(CDB_SGATE_NODE* mux, std::FILE* f) {
  const OPT_MUX_PORTS p = opt_mux_ports(mux);
  std::fprintf(f, "MUX-%d UID %s : ", static_cast<int>(p.m_dw), mux->get_debug_name().c_str());
  for (unsigned i = 0; i < p.m_sw; ++i) opt_dump_mux_input(p.sel(i), false, i, f);
  for (unsigned i = 0; i < p.m_dw; ++i) opt_dump_mux_input(p.dat(i), true, i, f);
  std::fprintf(f, "\n");
}

// Writes one line per mux operator, selects before data, to the current directory, replacing an
// earlier dump. Muxes without fanout are listed too.
void opt_dump_muxes(CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(netlist);
  opt_debug("Dumping MUX information to mux_dump.txt...");
  std::FILE* f = std::fopen("mux_dump.txt", "w");
  if (!f) MSG_INTERNAL_ERROR::report("Couldn't open text file for MUX debug dump", "OPT", __FILE__, __LINE__);
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    if (sutil_is_a_mux_op(*it)) opt_dump_mux_op(*it, f);
  std::fclose(f);
  opt_debug("Done dumping.");
}
