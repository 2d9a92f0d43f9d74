// Decoder-fed selectors: a selector whose select lines are the outputs of one decoder, line i
// being output i, is the form the selector-decoder passes turn into N:1 muxes. This file builds
// that form: it completes a selector to every decoder output, orders its pairs by decoder output,
// adds the pair that applies when no select is active, and, for selectors whose select logic does
// not come from a decoder yet, builds a decoder over a min cut of the select cone (peeling off
// head 2:1 MUXes on wide selectors first) and rewrites every select as an OR of its outputs.
#include <ctime>
#include <string>
#include <vector>

#include "bdd_sgate.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "opt_msgs.h"
#include "opt_op_decsel.h"
#include "opt_op_decsel_int.h"
#include "opt_operator.h"
#include "sutil_decsel.h"
#include "rtl_host_calls.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_yynet.h"

namespace {

// Gives each selector whose select lines have no common decoder one of its own, and offers the
// tools that bring decoder-fed selectors into standard order. The walk over the netlist in
// recognize_decoders_feeding_selectors skips selectors that already read one decoder or mostly
// read state, and passes the rest to insert_decoder_for_selector. That method cuts the select
// cones, tabulates each select over the cut, may peel head MUXes, then builds the decoder and the
// ORs. Tables and cut variables travel together: table bit v always belongs to support entry v.
// Select line i and data i form one pair, so both ports grow and swap together.
void report(const char* condition, int line) { MSG_INTERNAL_ERROR::report(condition, "OPT", __FILE__, line); }

// A new input of the port at its top, driven by oterm (uninverted) or copying `model`.
CDB_SGATE_ITERM* grow_port(CDB_SGATE_OPER_PORT_ENTRY* port) { return port->create_iterm(port->get_width()); }
// Without a model the new input reads 0, so a selector pair added for a case the caller gave no
// value for contributes nothing.
void copy_or_gnd(CDB_SGATE_ITERM* model, CDB_SGATE_ITERM* to) {
  if (model)
    sutil_copy_fanin(model, to);
  else
    to->set_gnd();
}

// Exchanges pairs i and j of the selector.
void swap_pairs(const OPT_SEL_PORTS& p, unsigned i, unsigned j) {
  // Both ports must be swapped at the same indices; moving only the select line would make it pick
  // another pair's data.
  sutil_swap_iterm_connections(p.m_sel->get_iterm(i), p.m_sel->get_iterm(j));
  sutil_swap_iterm_connections(p.m_dat->get_iterm(i), p.m_dat->get_iterm(j));
}

std::string support_line(CDB_SGATE_OTERM* t) {
  CDB_SGATE_NODE* g = t->get_my_node();
  return std::string(" ") + (g ? g->get_type_name() : "") + " " + (g ? g->get_debug_name() : "") + " " +
         t->get_string_hpath();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Completing and ordering
// ---------------------------------------------------------------------------------------------

unsigned opt_complete_selector_from_decoder(CDB_SGATE_NODE* sel, CDB_SGATE_OPER_PORT_ENTRY* dec_out_port,
                                            CDB_SGATE_ITERM* default_iterm) {
  // Appends one pair for each decoder output the selector does not read yet, with the default as
  // its data. The existing lines have to read distinct outputs of this decoder for the result to
  // cover them all. With four outputs and selects on 0 and 2, outputs 1 and 3 are appended and the
  // order becomes 0, 2, 1, 3, so a caller that needs line i on output i still has to order the
  // pairs. Returns the number of pairs added.
  OPT_ASSERT(sutil_is_a_select_op (sel));
  OPT_ASSERT(dec_out_port);
  CDB_SGATE_OPERATOR* op = sel->cast_to_operator();
  CDB_SGATE_OPER_PORT_ENTRY* port_sel = op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* port_dat = op->get_port(CDB_OPER_PORT_TYPE_B);
  const unsigned width = dec_out_port->get_width();
  unsigned added = 0;
  for (unsigned i = 0; i < width && port_sel->get_width() < width; ++i) {
    CDB_SGATE_OTERM* oterm = dec_out_port->get_oterm(i);
    OPT_ASSERT(oterm);
    bool used = false;
    // An output without fan-out cannot be read by this selector, which spares the scan over its
    // select lines.
    if (oterm->has_fanout()) {
      for (unsigned k = 0; k < port_sel->get_width() && !used; ++k) {
        CDB_SGATE_ITERM* iterm = port_sel->get_iterm(k);
        OPT_ASSERT(cdb_is_connected(iterm));
        used = iterm->get_source() == oterm;
      }
    }
    if (used) continue;
    oterm->insert_fanout(grow_port(port_sel));
    copy_or_gnd(default_iterm, grow_port(port_dat));
    ++added;
  }
  OPT_ASSERT(port_sel->get_width() == width);
  OPT_ASSERT(port_dat->get_width() == width);
  return added;
}

// Builds the AND of all complemented select lines, which is 1 exactly when no select is active,
// and appends it as a last pair carrying the default. For selects a and !b the new select is !a &
// b. The width in p is read before the ports grow, so the new line does not become an input of its
// own AND.
void opt_add_none_selected_pair(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* sel, CDB_SGATE_ITERM* default_iterm) {
  const OPT_SEL_PORTS p = opt_checked_selector_ports(sel);
  CDB_SGATE_COMB* none = sutil_create_new_comb(netlist, sel, CDB_COMB_AND);
  for (unsigned i = 0; i < p.m_width; ++i) {
    CDB_SGATE_ITERM* sel_iterm = p.m_sel->get_iterm(i);
    OPT_ASSERT(cdb_is_connected(sel_iterm));
    // A driven line enters with its inversion flipped. A constant line has no source and enters as
    // the opposite constant: a GND select gives a neutral 1, while a VCC select gives 0, so the
    // none-selected case can never arise.
    if (sel_iterm->get_source())
      none->add_unordered_fanin_from_oterm(0, !sel_iterm->is_inverted(), sel_iterm->get_source());
    else
      none->add_unordered_fanin_from_oterm(0, sel_iterm->is_vcc(), nullptr);
  }
  none->get_single_oterm()->insert_fanout(grow_port(p.m_sel));
  copy_or_gnd(default_iterm, grow_port(p.m_dat));
}

// Sorts by swapping: position i receives the pair that reads output i, and positions below i are
// already final, so the search starts at i + 1. Outputs 2, 0, 1 become 0, 2, 1 after the first
// swap and 0, 1, 2 after the second. The selector must read every decoder output exactly once and
// be as wide as the decoder.
void opt_order_selector_by_decoder(CDB_SGATE_NODE* dec, CDB_SGATE_NODE* sel) {
  OPT_ASSERT(sutil_is_a_decode_op (dec));
  const OPT_SEL_PORTS p = opt_checked_selector_ports(sel);
  CDB_SGATE_OPER_PORT_ENTRY* port_out = dec->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_O);
  CDB_SGATE_OPER_PORT_ENTRY* port_dat = p.m_dat;
  const unsigned width = p.m_width;
  OPT_ASSERT(width == port_out->get_width());
  OPT_ASSERT(width == port_dat->get_width());
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_ITERM* sel_iterm = p.m_sel->get_iterm(i);
    CDB_SGATE_OTERM* out_oterm = port_out->get_oterm(i);
    if (sel_iterm->get_source() == out_oterm) continue;
    if (!sel_iterm->get_source() || sel_iterm->get_source()->get_my_node() != dec)
      report("sel_iterm->get_source()->get_my_node() == dec", __LINE__);
    CDB_SGATE_ITERM* other_sel_iterm = nullptr;
    unsigned j = i + 1;
    for (; j < width; ++j)
      if (p.m_sel->get_iterm(j)->get_source() == out_oterm) {
        other_sel_iterm = p.m_sel->get_iterm(j);
        break;
      }
    // A failure here means that no later line reads output i, so the select lines are not a
    // permutation of the decoder outputs.
    OPT_ASSERT(other_sel_iterm && other_sel_iterm != sel_iterm);
    OPT_ASSERT(other_sel_iterm->get_source() == out_oterm);
    swap_pairs(p, i, j);
  }
}

// Returns the decoder that directly drives every select line, or null when a line is constant,
// comes from another kind of node or from a second decoder, or when the widths differ. The port
// must have at least one connected line. Equal widths do not prove that each output is read once,
// since two lines may share an output.
CDB_SGATE_NODE* opt_select_port_decoder(CDB_SGATE_OPER_PORT_ENTRY* sel_port) {
  const unsigned width = sel_port ? sel_port->get_width() : 0;
  if (width == 0) report("src_dec", __LINE__);
  CDB_SGATE_NODE* src_dec = nullptr;
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_ITERM* iterm = sel_port->get_iterm(i);
    OPT_ASSERT(cdb_is_connected(iterm));
    if (iterm->is_vcc_or_gnd()) return nullptr;
    CDB_SGATE_NODE* node = iterm->get_source()->get_my_node();
    if (!sutil_is_a_decode_op(node)) return nullptr;
    if (src_dec && node != src_dec) return nullptr;
    src_dec = node;
  }
  if (src_dec->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_O)->get_width() != width) return nullptr;
  return src_dec;
}

// Like opt_order_selector_by_decoder, but a position whose decoder output no later select line
// reads stays as it is.
void opt_order_selector_by_its_decoder(CDB_SGATE_NODE* sel) {
  OPT_ASSERT(sutil_is_a_select_op (sel));
  CDB_SGATE_OPERATOR* op = sel->cast_to_operator();
  CDB_SGATE_OPER_PORT_ENTRY* port_sel = op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* port_dat = op->get_port(CDB_OPER_PORT_TYPE_B);
  const unsigned width = port_sel->get_width();
  OPT_ASSERT(width == port_dat->get_width());
  // An empty selector has nothing to order and has to leave here, because opt_select_port_decoder
  // reports an error for a port of width 0.
  if (width == 0) return;
  CDB_SGATE_NODE* src_dec = opt_select_port_decoder(port_sel);
  if (!src_dec) return;
  CDB_SGATE_OPER_PORT_ENTRY* port_out = src_dec->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_O);
  OPT_ASSERT(port_out->get_width() == width);
  const OPT_SEL_PORTS p = opt_checked_selector_ports(sel);
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_ITERM* sel_iterm = port_sel->get_iterm(i);
    CDB_SGATE_OTERM* out_oterm = port_out->get_oterm(i);
    if (sel_iterm->get_source() == out_oterm) continue;
    OPT_ASSERT(sel_iterm->get_source()->get_my_node() == src_dec);
    // When two lines share an output, some other output has no reader and the search for it ends
    // without a swap. Lines reading outputs 0, 0, 1, 2 of a four-output decoder become 0, 1, 2, 0:
    // the duplicate drifts to the end, and position 3 stays as it is because nothing reads output
    // 3.
    for (unsigned j = i + 1; j < width; ++j)
      if (port_sel->get_iterm(j)->get_source() == out_oterm) {
        swap_pairs(p, i, j);
        break;
      }
  }
}

// ---------------------------------------------------------------------------------------------
// Which selectors get a decoder
// ---------------------------------------------------------------------------------------------

bool opt_selects_fed_by_one_decoder(CDB_SGATE_OPER_PORT_ENTRY* sel_port) {
  // Accepts a select line that is a decoder output, or an OR whose inputs are decoder outputs, as
  // long as one decoder serves all of them and nothing is inverted. Unconnected and constant lines
  // are passed over, so a port with only such lines answers true. This is also the shape
  // insert_decoder_for_selector leaves behind, so a selector it has rewritten is recognized here
  // on a later run.
  OPT_ASSERT(sel_port);
  CDB_SGATE_NODE* dec = nullptr;
  // The first decoder met is remembered in dec, and every later one is compared with it.
  auto fed_by_decoder = [&dec](CDB_SGATE_NODE* node) {
    if (!sutil_is_a_decode_op(node)) return false;
    if (!dec) dec = node;
    return node == dec;
  };
  bool answer = true;
  for (unsigned i = 0; i < sel_port->get_width() && answer; ++i) {
    CDB_SGATE_ITERM* iterm = sel_port->get_iterm(i);
    if (!cdb_is_connected(iterm) || iterm->is_vcc_or_gnd()) continue;
    if (iterm->is_inverted()) {
      answer = false;
      continue;
    }
    CDB_SGATE_NODE* node = iterm->get_source()->get_my_node();
    if (sutil_is_a_decode_op(node)) {
      answer = fed_by_decoder(node);
    } else if (sutil_is_a_or(node)) {
      for (CDB_SGATE_ITERM* t : node->iterms()) {
        if (!cdb_is_connected(t) || t->is_vcc_or_gnd()) continue;
        if (t->is_inverted() || !fed_by_decoder(t->get_source()->get_my_node())) {
          answer = false;
          break;
        }
      }
    } else {
      answer = false;
    }
  }
  return answer;
}

// Tells whether the terminal reads a state element directly or through one protect buffer. A null,
// unconnected or constant terminal also counts as fed, so it never tips the answer against a gate
// whose other inputs are state.
bool opt_iterm_fed_by_state(CDB_SGATE_ITERM* iterm) {
  auto plain = [](CDB_SGATE_ITERM* t) {
    if (!t || !cdb_is_connected(t) || t->is_vcc_or_gnd()) return 1;
    return t->get_source()->get_my_node()->get_sgate_type() == CDB_SGATE_STATE_ENUM ? 1 : 0;
  };
  if (plain(iterm)) return true;
  CDB_SGATE_NODE* node = iterm->get_source()->get_my_node();
  if (sutil_is_a_protect_buffer(node)) return plain(node->get_single_iterm()) != 0;
  return false;
}

// True when at least half of the select lines come from state, either directly or through a single
// AND or OR whose inputs all do. At width 5 three such lines are needed, since 2 * 2 is below 5.
bool opt_selects_fed_by_state_machine(CDB_SGATE_OPER_PORT_ENTRY* sel_port) {
  OPT_ASSERT(sel_port);
  const unsigned width = sel_port->get_width();
  if (width == 0) return true;
  unsigned count = 0;
  for (unsigned i = 0; i < width; ++i) {
    // Stops once even a full score on the remaining lines could not reach half. At width 8 with
    // none found, i = 4 still goes on because 2 * 4 equals 8, while i = 5 ends the loop because 2
    // * 3 is below 8.
    if (2 * (count + (width - i)) < width) break;
    CDB_SGATE_ITERM* iterm = sel_port->get_iterm(i);
    bool fed = opt_iterm_fed_by_state(iterm);
    if (!fed && cdb_is_connected(iterm) && !iterm->is_vcc_or_gnd()) {
      CDB_SGATE_NODE* node = iterm->get_source()->get_my_node();
      if (sutil_is_a_and(node) || sutil_is_a_or(node)) {
        fed = true;
        for (CDB_SGATE_ITERM* t : node->iterms()) fed = fed && opt_iterm_fed_by_state(t);
      }
    }
    if (fed) ++count;
  }
  return 2 * count >= width;
}

// ---------------------------------------------------------------------------------------------
// A decoder for one selector's select logic
// ---------------------------------------------------------------------------------------------

CDB_SGATE_NODE* opt_create_21mux(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* name_gate) {
  return sutil_synth_mux_sgate(netlist, name_gate);
}

// Chooses how many variables the cut may have, and with it the largest decoder, 2^size outputs.
// Width 16 starts at 6 and becomes 8 without the tighter setting. Width 4 starts at 3, becomes 5,
// and is then held to 2 by the width - 2 limit unless all sizes are allowed. The result never
// exceeds 11, which bounds the decoder at 2048 outputs.
unsigned opt_selector_cut_size(unsigned width, bool tighter, bool allow_all) {
  unsigned size = width <= 4 ? 3 : width <= 8 ? 5 : width <= 16 ? 6 : width <= 32 ? 7 : width <= 64 ? 8
                  : width <= 128 ? 9 : width <= 256 ? 10 : 11;
  if (!tighter) size = size + 2 > 11 ? 11 : size + 2;
  if (!allow_all && width >= 2 && size > width - 2) size = width - 2;
  return size;
}

// A cut variable that on its own (at 1, or at 0) makes one select's table 1 becomes a 2:1 MUX in
// front of the selector passing that select's data; the variable leaves the support and every
// table keeps its cofactor where the selector is still used. Cost: O(support * selects) cofactor
// tests per MUX built.
bool RTL_OPERATOR::extract_selector_head_muxes(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* sel,
                                               std::vector<SUTIL_01TBL>* tables,
                                               std::vector<CDB_SGATE_OTERM*>* support) {
  const OPT_SEL_PORTS p = opt_checked_selector_ports(sel);
  const size_t num_sels = tables->size();
  if (num_sels <= 8) return false;
  int count = 0;
  // At least one variable stays in the support, because the caller still has to build a decoder
  // from what is left.
  while (support->size() > 1) {
    size_t found_support = support->size();
    size_t found_select = num_sels;
    bool positive = false;
    for (size_t v = 0; v < support->size() && found_select == num_sels; ++v) {
      for (size_t t = 0; t < num_sels; ++t) {
        const SUTIL_01TBL c1 = (*tables)[t].cofactor(static_cast<unsigned>(v), true);
        if (c1.is_vcc()) {
          found_support = v, found_select = t, positive = true;
          break;
        }
        const bool zero1 = c1.is_gnd();
        const SUTIL_01TBL c0 = (*tables)[t].cofactor(static_cast<unsigned>(v), false);
        if (c0.is_vcc()) {
          found_support = v, found_select = t, positive = false;
          break;
        }
        // A table with minterms at both values of the variable, but full at neither, rules the
        // variable out: among selects that exclude one another, no other select can then be
        // constant 1 at either value. The remaining tables need no test.
        if (!zero1 && !c0.is_gnd()) break;
      }
    }
    if (found_select == num_sels) break;
    OPT_ASSERT(found_support < support->size() && found_select < num_sels);
    CDB_SGATE_OTERM* var = (*support)[found_support];
    CDB_SGATE_NODE* mux = opt_create_21mux(netlist, sel);
    CDB_SGATE_OTERM* sel_out = sel->get_single_oterm();
    // The readers move to the MUX before the selector output is wired to D0. In the other order D0
    // would be moved along with them and the MUX would feed itself. Each further MUX lands between
    // the selector and the one built before it, so the first variable found decides last, at the
    // output.
    opt_adopt_as_seen(mux->get_single_oterm(), sel_out);
    sel_out->insert_fanout(mux->get_input_term(CDB_MUX_D0));
    // D1 takes the data as the selector sees it, so D0 has to cancel an inversion on the selector
    // output; the moved readers carry that inversion themselves.
    if (sel_out->is_inverted()) mux->get_input_term(CDB_MUX_D0)->set_inverted(true);
    sutil_copy_fanin(p.m_dat->get_iterm(static_cast<unsigned>(found_select)), mux->get_input_term(CDB_MUX_D1));
    var->insert_fanout(mux->get_input_term(CDB_MUX_SEL));
    mux->get_input_term(CDB_MUX_SEL)->set_inverted(!positive);
    // Keeps the cofactor for the value at which the MUX passes the selector. If a select's table
    // is a | b, then a = 1 makes it constant 1; the MUX takes a as its select, and the table
    // shrinks to b, its value at a = 0. All tables lose the same variable, so their numbering
    // still matches the support after the erase.
    for (SUTIL_01TBL& t : *tables) t.delete_var(static_cast<unsigned>(found_support), !positive);
    support->erase(support->begin() + static_cast<long>(found_support));
    ++count;
    if (m_verbose) {
      CDB_SGATE_NODE* g = var->get_my_node();
      opt_debug("Extracted 2:1 mux with select (%s) %s %s", positive ? "pos" : "neg",
                g ? g->get_debug_name().c_str() : "", g ? g->get_string_hpath().c_str() : "");
    }
  }
  if (count != 0)
    opt_debug("Extracted head muxes for %d out of %d support for selector of width %d", count,
              count + static_cast<int>(support->size()), static_cast<int>(num_sels));
  return count != 0;
}

// Cost: the min cut, one table per select over at most 11 variables, and one OR input per
// minterm of each table.
bool RTL_OPERATOR::insert_decoder_for_selector(CDB_SGATE_NETLIST* netlist, CDB_SGATE_NODE* sel) {
  OPT_ASSERT(sutil_is_a_select_op(sel));
  const bool print_too_much = cfg_is_on("opt_dec_sel_print_too_much", false);
  const bool skip_head_mux = cfg_is_on("opt_dec_sel_skip_extract_head_mux", false);
  const bool allow_all = cfg_is_on("opt_allow_all_size_cuts", false);
  const bool tighter = cfg_is_on("opt_tighter_cut_sizes", false);
  const char* depth_text = cfg_get_value("rtl_mux_cut_depth");
  int max_depth = cfg_is_on("mux_patch", false) ? 100 : 10;
  if (depth_text && *depth_text) {
    max_depth = std::atoi(depth_text);
    OPT_ASSERT(max_depth > 0);
  }
  const OPT_SEL_PORTS p = opt_checked_selector_ports(sel);
  const unsigned width = p.m_width;
  if (width < 4) {
    if (m_verbose)
      opt_debug("Selector %s of width %d is too small to find min cut", sel->get_debug_name().c_str(),
                static_cast<int>(width));
    return false;
  }
  const unsigned cut_size = opt_selector_cut_size(width, tighter, allow_all);

  // A temporary AND gathers the drivers of all select lines so that a single root represents every
  // cone in the cut search. Polarity does not matter for the cut, hence the plain inputs.
  auto* tmp_and = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND, true);
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_ITERM* t = p.m_sel->get_iterm(i);
    if (cdb_is_connected(t) && !t->is_vcc_or_gnd()) tmp_and->add_unordered_fanin_from_oterm(0, false, t->get_source());
  }
  std::vector<CDB_SGATE_OTERM*> support;
  int volume = 0;
  bool found = false;
  {
    SUTIL_YYNET_MANAGER manager;
    found = manager.sutil_get_largest_volume_mincut_of_size(tmp_and->get_single_oterm(), max_depth,
                                                            static_cast<int>(cut_size), support, volume, true, true,
                                                            true, true);
  }
  OPT_ASSERT(!tmp_and->has_fanout());
  // The inputs are detached before the delete so that no select driver keeps a fan-out into the
  // deleted gate.
  for (CDB_SGATE_ITERM* t : tmp_and->iterms())
    if (t) t->disconnect_from_source();
  delete tmp_and;
  if (!found || support.empty()) {
    if (m_verbose)
      opt_debug("No min cut found for selector %s of width %d (was looking for size %d)", sel->get_debug_name().c_str(),
                static_cast<int>(width), static_cast<int>(cut_size));
    return false;
  }
  if (m_verbose) {
    opt_debug("Found min cut of size %d on selector %s of width %d. Support set:", static_cast<int>(cut_size),
              sel->get_debug_name().c_str(), static_cast<int>(width));
    for (CDB_SGATE_OTERM* t : support) opt_debug("%s", support_line(t).c_str());
  }

  std::vector<SUTIL_01TBL> tables;
  bool all_signals = true;
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_ITERM* t = p.m_sel->get_iterm(i);
    if (!cdb_is_connected(t) || t->is_vcc_or_gnd()) {
      // This placeholder only keeps tables aligned with the select lines; the rewiring loop skips
      // such lines. Because it is constant 1, it would look like a match for any variable, so
      // all_signals turns the head MUX step off.
      tables.emplace_back(1, true);
      all_signals = false;
      continue;
    }
    SUTIL_01TBL tbl = sutil_cone_01tbl(t->get_source(), support);
    // The table describes what the selector pin reads, not what its driver produces, so the pin's
    // inversion is folded in here.
    if (t->is_inverted()) tbl.inv();
    if (print_too_much) {
      opt_debug("Table %d:", static_cast<int>(i));
      opt_debug("%s", tbl.get_binary_string().c_str());
    }
    tables.push_back(tbl);
  }
  OPT_ASSERT(tables.size() == width);
  if (all_signals && !skip_head_mux && extract_selector_head_muxes(netlist, sel, &tables, &support) && m_verbose) {
    opt_debug("After extracting head mux support size is %d. Support set:", static_cast<int>(support.size()));
    for (CDB_SGATE_OTERM* t : support) opt_debug("%s", support_line(t).c_str());
  }

  // The decoder is built after the head MUX step because every variable removed there halves its
  // outputs: 8 variables give 256 outputs, 6 give 64.
  CDB_SGATE_OPERATOR* dec = opt_create_decoder_from_vector(netlist, &support, sel);
  CDB_SGATE_OPER_PORT_ENTRY* port_o = dec->get_port(CDB_OPER_PORT_TYPE_O);
  const unsigned num_bits = 1u << support.size();
  OPT_ASSERT(num_bits == port_o->get_width());
  opt_debug("New decoder with %d inputs and %d outputs feeds selector %s of width %d is %s",
            static_cast<int>(support.size()), static_cast<int>(num_bits), sel->get_debug_name().c_str(),
            static_cast<int>(width), dec->get_debug_name().c_str());
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_ITERM* t = p.m_sel->get_iterm(i);
    if (!cdb_is_connected(t)) {
      opt_debug("Select %d on selector %s is unconnected???", static_cast<int>(i), sel->get_debug_name().c_str());
      continue;
    }
    if (t->is_vcc_or_gnd()) {
      opt_debug("Select %d on selector %s is %s", static_cast<int>(i), sel->get_debug_name().c_str(),
                t->is_vcc() ? "VCC" : "GND");
      continue;
    }
    const SUTIL_01TBL* tbl = &tables[i];
    CDB_SGATE_COMB* gate = sutil_create_new_comb(netlist, t->get_source()->get_my_node(), CDB_COMB_OR);
    OPT_ASSERT((1 << tbl->num_vars()) == (int)num_bits);
    // Decoder output m is 1 exactly for combination m of the support, so the OR of the outputs at
    // a table's minterms reproduces the select. A table that is 1 at 1 and 2 becomes the OR of
    // outputs 1 and 2.
    for (unsigned m = 0; m < num_bits; ++m)
      if (tbl->minterm(m)) gate->add_unordered_fanin_from_oterm(0, false, port_o->get_oterm(m));
    // A select that is 0 for every combination collects no inputs, so its OR receives a constant 0
    // instead of staying empty.
    if (gate->get_input_count() == 0) {
      OPT_ASSERT(tbl->is_gnd());
      gate->add_unordered_fanin_from_oterm(0, true, nullptr);
      opt_debug("Select %d on selector %s reduces to GND", static_cast<int>(i), sel->get_debug_name().c_str());
    }
    t->disconnect_from_source();
    gate->get_single_oterm()->insert_fanout(t);
  }
  return true;
}

void RTL_OPERATOR::recognize_decoders_feeding_selectors(CDB_SGATE_NETLIST* netlist) {
  opt_debug("Try to recognize decoders feeding selectors");
  const std::time_t started = std::time(nullptr);
  int count = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    // The iterator moves on before the node is handled, since the work below adds gates to the
    // list being walked.
    CDB_SGATE_NODE* node = *it++;
    if (!sutil_is_a_select_op(node)) continue;
    CDB_SGATE_OPER_PORT_ENTRY* port = node->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_A);
    // The cheap structural tests come first; the cut search runs only for selectors that neither
    // of them claims.
    if (opt_selects_fed_by_one_decoder(port)) {
      if (m_verbose) opt_debug("Selector %s is already fed by a decoder", node->get_debug_name().c_str());
    } else if (opt_selects_fed_by_state_machine(port)) {
      if (m_verbose) opt_debug("Selector %s is fed by state machine", node->get_debug_name().c_str());
    } else if (insert_decoder_for_selector(netlist, node)) {
      ++count;
    }
  }
  // Rewired selects can leave their old logic without readers. The netlist is prepared and swept
  // once after the whole walk, and not at all when nothing was built.
  if (count != 0) {
    netlist->prepare_for_use();
    netlist->sweep();
  }
  opt_debug("Found %d decoders feeding selectors in %d seconds", count,
            static_cast<int>(std::time(nullptr) - started));
}
