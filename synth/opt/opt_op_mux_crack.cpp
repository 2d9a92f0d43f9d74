// Netlist passes over N:1 mux operators: the widest mux, the break-down into 4:1 muxes, the
// silly-mux pass, and family-aware cracking with the mapping of 8:1 muxes onto logic cells.
#include <algorithm>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cdb_wysiwyg_cells.h"
#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_op_mux.h"
#include "opt_op_mux_int.h"
#include "opt_operator.h"
#include "rtl_family_info.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

// ---------------------------------------------------------------------------------------------
// Break-down and silly muxes
// ---------------------------------------------------------------------------------------------

uint32_t opt_get_max_mux_data_width(CDB_SGATE_NETLIST* netlist) {
  // The result is 0 when the netlist has no mux operators, which makes the width loop of
  // family_aware_mux_cracking end before its first round.
  OPT_ASSERT(netlist);
  uint32_t widest = 0;
  if (sutil_has_operators(netlist, CDB_OPER_MUX))
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
      if (sutil_is_a_mux_op(*it)) widest = std::max(widest, opt_mux_ports(*it).m_dw);
  return widest;
}

// Works through a stack of muxes with at least width data inputs. Each one is simplified, replaced
// or split, and the pieces of a split go back on the stack until nothing wider than 4:1 remains. A
// limited run does not requeue pieces, so each collected mux is handled once and the closing
// reorder pass is left out.
void RTL_OPERATOR::break_down_mux_ops(CDB_SGATE_NETLIST* netlist, bool limited, uint32_t width) {
  OPT_ASSERT(netlist);
  std::vector<CDB_SGATE_NODE*> muxes_todo;
  if (sutil_has_operators(netlist, CDB_OPER_MUX))
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
      if (sutil_is_a_mux_op(*it) && opt_mux_ports(*it).m_dw >= width) muxes_todo.push_back(*it);
  opt_debug("Found %d MUX OPs.  Breaking down...", static_cast<int>(muxes_todo.size()));
  if (m_verbose) {
    opt_debug("There are %d gates on netlist", netlist->get_gate_count());
    opt_debug("Min data size is %d", width);
  }
  if (limited && m_verbose) opt_debug("Only one cracking pass is allowed");
  // Passing a null work list is how the limited mode keeps the rewrites from queueing their
  // pieces.
  std::vector<CDB_SGATE_NODE*>* work = limited ? nullptr : &muxes_todo;
  while (!muxes_todo.empty()) {
    CDB_SGATE_NODE* sgate = muxes_todo.back();
    muxes_todo.pop_back();
    OPT_ASSERT(sutil_is_a_mux_op (sgate));
    // A mux without readers needs no work; the sweep at the end takes care of it.
    if (!sgate->has_fanout()) continue;
    const OPT_MUX_PORTS p = opt_checked_mux_ports(sgate);
    if (p.m_dw == 2) {
      opt_convert_21mux_op_to_mux(sgate, netlist);
      continue;
    }
    // When all data inputs agree the select value is irrelevant. Grounding the selects turns this
    // into the constant-select case tested next, so one conversion serves both.
    if (opt_mux_data_range_uniform(sgate, 0, p.m_dw)) opt_ground_mux_selects(sgate);
    if (sutil_op_iport_is_constant(sgate, CDB_OPER_PORT_TYPE_A)) {
      opt_convert_mux_op_to_sop(sgate, netlist);
      continue;
    }
    if (remove_constant_mux_select_lines(sgate, netlist, work)) continue;
    if (opt_convert_oddball_mux_op(sgate, netlist)) continue;
    // Has to run before the uniform-half tests, since they look at the data as split by the
    // current top select. A 4:1 mux gets its select chosen as well, although it is not split
    // further.
    choose_mux_split_select(sgate);
    if (p.m_dw <= 4) continue;
    const size_t before = muxes_todo.size();
    // A half that reads one signal collapses when its piece is popped, so halving is preferred
    // here even where the select count would allow quarters.
    if (opt_mux_data_range_uniform(sgate, 0, p.m_dw / 2) || opt_mux_data_range_uniform(sgate, p.m_dw / 2, p.m_dw)) {
      opt_halve_mux_op(sgate, netlist, work);
    } else if (p.m_sw % 2 == 1) {
      opt_halve_mux_op(sgate, netlist, work);
      if (!limited) OPT_ASSERT(muxes_todo.size() == before+2);
    } else {
      opt_quarter_mux_op(sgate, netlist, work);
      if (!limited) OPT_ASSERT(muxes_todo.size() == before+4);
    }
  }
  if (m_verbose) opt_debug("The MUXes are broken down.  %d gates on netlist presweep", netlist->get_gate_count());
  netlist->prepare_for_use();
  netlist->sweep();
  if (m_verbose) opt_debug("There are %d gates on netlist post sweep", netlist->get_gate_count());
  // The checks below hold only after a full break-down; a limited run may leave wide pieces.
  if (limited) return;
  bool reordered = false;
  if (sutil_has_operators(netlist, CDB_OPER_MUX))
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
      if (!sutil_is_a_mux_op(*it)) continue;
      CDB_SGATE_OPER_PORT_ENTRY* port_data = opt_mux_ports(*it).m_dat;
      // This covers every mux operator left in the netlist, including any that was below width
      // when the work was collected, so a caller of the full mode must choose width with that in
      // mind.
      OPT_ASSERT(port_data->get_width() == 4);
      // The call stands to the left of the || so that it runs for each mux even after one was
      // reordered.
      reordered = choose_mux_split_select(*it) || reordered;
    }
  if (reordered) {
    netlist->prepare_for_use();
    netlist->sweep();
  }
}

// Repeats passes over the mux operators until one changes nothing. The result is true only if some
// mux was turned into logic and a sweep followed; absorbed inversions, 2:1 conversions and removed
// select lines alone still give false.
bool RTL_OPERATOR::convert_silly_muxes(CDB_SGATE_NETLIST* netlist, bool sweep_nasty_muxes) {
  OPT_ASSERT(netlist);
  bool result = false;
  int total = 0;
  bool changed = true;
  while (changed) {
    changed = false;
    int counted = 0;
    if (sutil_has_operators(netlist, CDB_OPER_MUX))
      for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
        // The iterator moves on before the mux is rewritten, so the walk does not depend on what
        // happens to the current node.
        CDB_SGATE_NODE* mux = *it++;
        // A replaced mux stays in the list without readers until a sweep. Skipping it here keeps
        // it from being converted again and lets the outer loop come to an end.
        if (!sutil_is_a_mux_op(mux) || !sutil_op_has_some_fanout(mux)) continue;
        const OPT_MUX_PORTS p = opt_checked_mux_ports(mux);
        if (opt_absorb_mux_select_inversions(mux)) changed = true;
        if (p.m_dw == 2) {
          opt_convert_21mux_op_to_mux(mux, netlist);
          changed = true;
          continue;
        }
        if (sweep_nasty_muxes) {
          if (opt_reduce_mux_selects(mux, netlist)) {
            changed = true;
            continue;
          }
          if (small_mux_op_to_logic(mux, netlist)) {
            changed = true;
            ++counted;
            continue;
          }
        }
        if (sutil_op_iport_is_constant(mux, CDB_OPER_PORT_TYPE_A)) {
          if (m_verbose) opt_debug("MUX OP %s has a stuck select port", mux->get_string_hpath().c_str());
          opt_convert_mux_op_to_sop(mux, netlist);
          changed = true;
          ++counted;
          continue;
        }
        if (opt_mux_data_range_uniform(mux, 0, p.m_dw)) {
          if (m_verbose) opt_debug("MUX OP %s has completely uniform data", mux->get_string_hpath().c_str());
          // The constant-select test has already been passed for this mux, so the conversion to
          // logic happens in the next pass, which setting changed guarantees.
          opt_ground_mux_selects(mux);
          changed = true;
          continue;
        }
        if (remove_constant_mux_select_lines(mux, netlist, nullptr) || opt_convert_oddball_mux_op(mux, netlist))
          changed = true;
      }
    // The costlier select reduction and small-mux rewrites are tried in the first pass only.
    sweep_nasty_muxes = false;
    if (counted > 0) {
      netlist->prepare_for_use();
      netlist->sweep();
      result = true;
      total += counted;
    }
  }
  if (total != 0) opt_debug("Converted %d silly muxes to logic", total);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Family-aware cracking
// ---------------------------------------------------------------------------------------------

namespace {

// The single reader must be the data input of a register, not another of its inputs. An enable
// that is unconnected or tied to VCC does not count as an enable.
bool feeds_enabled_register_only(CDB_SGATE_OTERM* out) {
  if (!out->has_fanout_exactly(1)) return false;
  CDB_SGATE_ITERM* f = out->first_fanout();
  CDB_SGATE_NODE* reg = f->get_my_node();
  if (!sutil_is_a_dff(reg) || reg->get_input_term(CDB_DFF_D) != f) return false;
  CDB_SGATE_ITERM* ena = reg->get_input_term(CDB_DFF_ENA);
  return ena && cdb_is_connected(ena) && !ena->is_vcc();
}

}  // namespace

// First tries to get rid of the mux by simpler rewrites, then picks a number of parts and splits
// it. True means it was split; false covers both a mux replaced by something simpler and one left
// alone on purpose, so it does not signal failure.
bool RTL_OPERATOR::crack_one_mux(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist) {
  if (!m_fam_info) MSG_INTERNAL_ERROR::report("m_fam_info", "OPT", __FILE__, __LINE__);
  const OPT_MUX_PORTS p = opt_checked_mux_ports(mux);
  if (!p.out()->has_fanout()) return false;
  if (opt_mux_data_range_uniform(mux, 0, p.m_dw)) opt_ground_mux_selects(mux);
  if (sutil_op_iport_is_constant(mux, CDB_OPER_PORT_TYPE_A)) {
    opt_collapse_constant_select_mux(mux);
    return false;
  }
  if (remove_dumb_select_lines(mux, netlist)) return false;
  if (p.m_dw == 2) {
    opt_convert_21mux_op_to_mux(mux, netlist);
    return false;
  }
  opt_absorb_mux_select_inversions(mux);
  if (opt_convert_oddball_mux_op(mux, netlist)) return false;
  // Puts the select that best separates the data on top, which gives the uniform-half test below
  // its best chance.
  opt_order_selects_for_fraction(mux, 2);
  const unsigned dat_width = p.m_dw;
  const bool plm = m_fam_info->use_plm_style_mux();
  unsigned parts;
  if (opt_mux_data_range_uniform(mux, 0, dat_width / 2) || opt_mux_data_range_uniform(mux, dat_width / 2, dat_width)) {
    parts = 2;
  } else if (m_fam_info->halve_muxes_into_enabled_dffs() && feeds_enabled_register_only(p.out())) {
    parts = 2;
  } else if (dat_width == 4) {
    // A 4:1 mux is left whole unless LUTs have just three inputs; two parts then yield 2:1 muxes,
    // which need one select and two data inputs.
    if (CDB_LUTMASK::max_num_inputs != 3) return false;
    parts = 2;
  } else if (dat_width == 8 && plm) {
    return false;
  } else {
    OPT_ASSERT(dat_width >= 8);
    // In the plm style, 512:1 with 9 selects splits into 8 parts of 64:1, while 64:1 is an
    // exception and gives 4 parts of 16:1. Otherwise an odd select count is halved first: 8:1
    // gives two 4:1 parts, 16:1 gives four.
    if (plm)
      parts = dat_width == 64 ? 4 : (p.m_sw % 3 == 0 ? 8 : 4);
    else
      parts = p.m_sw % 2 == 1 ? 2 : 4;
  }
  opt_crack_mux_by_fraction(mux, parts, netlist, nullptr);
  return true;
}

namespace {

// A new logic cell of the family named after the mux.
CDB_SGATE_WYSIWYG* new_cell(CDB_SGATE_NODE* mux, const char* suffix, unsigned family, uint64_t mask, bool lut7) {
  CDB_SGATE_WYSIWYG* cell = RTL_FAMILY_INFO::make_lc_comb_for_family(family, nullptr);
  sutil_create_synthesized_name(cell, mux, suffix);
  cell->set_lut_mask(mask);
  if (lut7) cell->set_mode(CDB_WYS_MODE_LUT7);
  return cell;
}

// The cell's inputs 12 to 18 read the given terminals (copies) or cell outputs (uninverted);
// every cell also gets its outputs 8, 0 and 252.
struct CELL_IN {
  // Exactly one of the two pointers is set, by cp for a copied terminal and by ln for a link from
  // another cell; wire_cell tests only m_copy.
  CDB_SGATE_ITERM* m_copy = nullptr;
  CDB_SGATE_OTERM* m_link = nullptr;
};
// Entry k goes to the k-th input counted from DB_IPORT_DATAA. The LUT masks are written for that
// order, so swapping entries in a caller's list changes the function unless the mask changes too.
void wire_cell(CDB_SGATE_WYSIWYG* cell, const std::vector<CELL_IN>& ins) {
  for (unsigned k = 0; k < ins.size(); ++k) {
    CDB_SGATE_ITERM* t = cell->fetch_create_iterm(DB_IPORT_DATAA + k);
    if (ins[k].m_copy)
      sutil_copy_fanin(ins[k].m_copy, t);
    else
      opt_mux_drive(t, ins[k].m_link);
  }
}
void add_outputs(CDB_SGATE_WYSIWYG* cell) {
  cell->fetch_create_oterm(DB_OPORT_COMBOUT);
  cell->fetch_create_oterm(DB_OPORT_SUM);
  cell->fetch_create_oterm(DB_OPORT_COUT);
  cell->fetch_create_oterm(DB_OPORT_SHAREOUT);
}
CELL_IN cp(CDB_SGATE_ITERM* t) { return CELL_IN{t, nullptr}; }
CELL_IN ln(CDB_SGATE_WYSIWYG* cell) { return CELL_IN{nullptr, cell->fetch_create_oterm(DB_OPORT_COMBOUT)}; }

}  // namespace

// Cells a and b each take the two low selects and three data inputs, d0 to d2 and d4 to d6. The
// remaining d3 and d7 enter h directly, together with both cell outputs and all three selects, so
// h uses seven inputs and drives the mux's former readers.
void opt_build_81_mux_three_cells(CDB_SGATE_NODE* mux, CDB_SGATE_OPER_PORT_ENTRY* port_dat,
                                  CDB_SGATE_OPER_PORT_ENTRY* port_sel, CDB_SGATE_NETLIST* netlist, unsigned family) {
  OPT_ASSERT(port_dat->get_width() == 8);
  auto d = [&](unsigned i) { return port_dat->get_iterm(i); };
  auto s = [&](unsigned i) { return port_sel->get_iterm(i); };
  CDB_SGATE_WYSIWYG* a = new_cell(mux, "m8a", family, 0x7654321076543210ull, false);
  CDB_SGATE_WYSIWYG* b = new_cell(mux, "m8b", family, 0x7654321076543210ull, false);
  CDB_SGATE_WYSIWYG* h = new_cell(mux, "m8h", family, 0xF7F7F7808080F780ull, true);
  for (CDB_SGATE_WYSIWYG* c : {h, a, b}) sutil_create_synthesized_name(c, mux, "wys");
  for (CDB_SGATE_WYSIWYG* c : {a, b, h}) {
    add_outputs(c);
    netlist->add_node(c, true);
  }
  wire_cell(a, {cp(s(0)), cp(s(1)), cp(d(0)), cp(d(1)), cp(d(2))});
  wire_cell(b, {cp(s(0)), cp(s(1)), cp(d(4)), cp(d(5)), cp(d(6))});
  wire_cell(h, {cp(s(0)), cp(s(1)), cp(d(3)), ln(a), cp(s(2)), ln(b), cp(d(7))});
  opt_mux_hand_fanouts(h->fetch_create_oterm(DB_OPORT_COMBOUT), mux->get_single_oterm());
}

// Cell t reads d0 to d3 and all three selects; h reads d4 to d7, the two upper selects and the
// output of t. Select 0 is not wired to h, so when select 2 is 1 its value can reach h only
// through t. Masks and input order therefore have to be changed together in both cells.
void opt_build_81_mux_two_cells(CDB_SGATE_NODE* mux, CDB_SGATE_OPER_PORT_ENTRY* port_dat,
                                CDB_SGATE_OPER_PORT_ENTRY* port_sel, CDB_SGATE_NETLIST* netlist, unsigned family) {
  OPT_ASSERT(port_dat->get_width() == 8);
  auto d = [&](unsigned i) { return port_dat->get_iterm(i); };
  auto s = [&](unsigned i) { return port_sel->get_iterm(i); };
  CDB_SGATE_WYSIWYG* h = new_cell(mux, "m8h", family, 0xCCFFAAFFF000F000ull, true);
  CDB_SGATE_WYSIWYG* t = new_cell(mux, "m8t", family, 0xFF00FF00CCF0AAF0ull, true);
  for (CDB_SGATE_WYSIWYG* c : {h, t}) {
    add_outputs(c);
    netlist->add_node(c, true);
  }
  wire_cell(t, {cp(d(1)), cp(d(3)), cp(d(0)), cp(s(0)), cp(s(1)), cp(s(2)), cp(d(2))});
  wire_cell(h, {cp(d(5)), cp(d(7)), cp(d(4)), cp(s(2)), cp(s(1)), ln(t), cp(d(6))});
  opt_mux_hand_fanouts(h->fetch_create_oterm(DB_OPORT_COMBOUT), mux->get_single_oterm());
}

bool RTL_OPERATOR::mux81_to_plm_cells(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist) {
  if (!m_fam_info) MSG_INTERNAL_ERROR::report("m_fam_info", "OPT", __FILE__, __LINE__);
  OPT_ASSERT(m_fam_info->use_plm_style_mux());
  const bool three = cfg_is_on("opt_plm_81_557", false);
  const OPT_MUX_PORTS p = opt_checked_mux_ports(mux);
  if (!p.out()->has_fanout() || p.m_dw != 8) return false;
  const unsigned real = sutil_count_real_op_inputs(mux, 15);
  // Eight data inputs plus three selects make 11. A mux where some input does not count as real
  // keeps its operator form, since the cells are laid out for the full set.
  if (real != 11) {
    if (m_verbose) opt_debug("8:1 MUX %s has %d real inputs", mux->get_string_hpath().c_str(), real);
    return false;
  }
  if (three)
    opt_build_81_mux_three_cells(mux, p.m_dat, p.m_sel, netlist, m_fam_info->get_family());
  else
    opt_build_81_mux_two_cells(mux, p.m_dat, p.m_sel, netlist, m_fam_info->get_family());
  return true;
}

// Sweeps first, then cracks the widest muxes class by class down to 8:1, then the remaining ones,
// and last maps 8:1 muxes to cells in the plm style. A sweep follows each cracking stage so that
// the next one measures and sees only live muxes. It needs m_fam_info to be set.
void RTL_OPERATOR::family_aware_mux_cracking(CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(netlist);
  if (!m_fam_info) MSG_INTERNAL_ERROR::report("m_fam_info", "OPT", __FILE__, __LINE__);
  if (m_verbose) opt_debug("--->  Starting family aware mux-cracking for AREA ");
  mux_sweep(netlist);
  if (cfg_is_on("opt_sop_mux_only", false)) opt_convert_all_muxes_to_sops(netlist);
  const bool plm = m_fam_info->use_plm_style_mux();
  // Constant 64:1 muxes are taken out before cracking would split them. The same call follows each
  // round below, because cracking a wider constant mux can produce new ones.
  if (plm) const_64to1_muxes_to_6luts(netlist);
  uint32_t w = opt_get_max_mux_data_width(netlist);
  // Only the widest class is cracked in a round, and the parts wait until their own width is the
  // largest. In the plm style a general 256:1 mux goes to four 64:1 parts, then to 16:1, and
  // finally to 4:1.
  while (w > 8) {
    if (m_verbose) opt_debug("Cracking %d:1 muxes", w);
    // The outputs are collected up front because cracking adds nodes to the list; muxes created in
    // this round are left for a later one.
    std::vector<CDB_SGATE_OTERM*> snapshot;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
      if ((*it)->get_output_count() > 0) snapshot.push_back((*it)->get_output_term(0));
    int count = 0;
    for (CDB_SGATE_OTERM* o : snapshot) {
      CDB_SGATE_NODE* node = o->get_my_node();
      if (!sutil_is_a_mux_op(node) || opt_mux_ports(node).m_dw < w) continue;
      crack_one_mux(node, netlist);
      ++count;
    }
    if (m_verbose) opt_debug("Cracked %d %d:1 muxes", count, w);
    mux_sweep(netlist);
    if (plm) const_64to1_muxes_to_6luts(netlist);
    const uint32_t next = opt_get_max_mux_data_width(netlist);
    if (next >= w) break;  // nothing of the widest class could be cracked
    w = next;
  }
  if (m_verbose) opt_debug("Cracking n:1 muxes with n <= %d", w);
  int count = 0;
  if (sutil_has_operators(netlist, CDB_OPER_MUX))
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
      CDB_SGATE_NODE* node = *it++;
      if (!sutil_is_a_mux_op(node)) continue;
      crack_one_mux(node, netlist);
      ++count;
    }
  if (m_verbose) opt_debug("Cracked %d remaining muxes (<= %d data signals)", count, w);
  mux_sweep(netlist);
  // Runs after the last sweep, on the 8:1 muxes that crack_one_mux left whole. Those that
  // mux81_to_plm_cells declines stay mux operators.
  if (plm) {
    int converted = 0;
    if (sutil_has_operators(netlist, CDB_OPER_MUX))
      for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
        CDB_SGATE_NODE* node = *it++;
        if (sutil_is_a_mux_op(node) && mux81_to_plm_cells(node, netlist)) ++converted;
      }
    if (converted >= 1) opt_debug("Converted %d 8:1's to Pellmar WYS", converted);
  }
  if (m_verbose) opt_debug("---> Done with family aware mux-cracking for AREA");
}
