// Mux merging: a 2:1 MUX over two mux operators with the same selects, or over a mux operator and
// one of its own data signals, becomes one mux operator with one more select line; a mux
// operator whose data all come from child mux operators with common selects is flattened.
#include <utility>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_op_mux.h"
#include "opt_op_mux_int.h"
#include "opt_operator.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

CDB_SGATE_NODE* driver_of(const CDB_SGATE_ITERM* t) {
  return t && t->get_source() ? t->get_source()->get_my_node() : nullptr;
}

// The mux operator that feeds the input and nothing else: a connected, driven, uninverted
// input whose driver (an uninverted output) has this one fanout. Null otherwise.
CDB_SGATE_NODE* child_mux_op(const CDB_SGATE_ITERM* t) {
  // The single fanout matters because callers grow the child in place or fold it into a larger
  // mux; a second reader would then see a different function.
  if (!cdb_is_connected(t) || t->is_vcc_or_gnd() || t->is_inverted()) return nullptr;
  CDB_SGATE_OTERM* o = t->get_source();
  if (o->is_inverted() || !o->has_fanout_exactly(1)) return nullptr;
  CDB_SGATE_NODE* n = o->get_my_node();
  return sutil_is_a_mux_op(n) ? n : nullptr;
}

// A mux operator whose data width is 2^select width and that can take one more select line.
bool can_grow(const OPT_MUX_PORTS& p) { return p.m_sw + 1 < MAX_SELS && p.m_dw == (1u << p.m_sw) && p.out(); }

// Adds a select line (the new top bit) copying sel and dat_width data inputs copying data(i).
template <typename DATA>
void expand_in_place(const OPT_MUX_PORTS& p, const CDB_SGATE_ITERM* sel, bool toggle_sel, DATA data) {
  // The widths in p were read before the ports grow, so they still mark the first free positions.
  // A 4:1 mux gets select 2 and data 4 to 7. The old data remain chosen while the new select is 0
  // and the added half when it is 1; toggle_sel is for callers that need it the other way round.
  CDB_SGATE_ITERM* s = p.m_sel->create_iterm(p.m_sw);
  sutil_copy_fanin(sel, s);
  if (toggle_sel) s->toggle_inverted();
  for (unsigned i = 0; i < p.m_dw; ++i) {
    CDB_SGATE_ITERM* d = p.m_dat->create_iterm(p.m_dw + i);
    sutil_copy_fanin(data(i), d);
  }
}

}  // namespace

// The pair merge runs again after flattening, since a flattened mux may form a new pair. A
// flattening pass adds one to the result however many muxes it changed, so the sum says whether
// anything changed rather than how much: two merges, a flattening and one more merge give 4.
int RTL_OPERATOR::absorb_21muxes(CDB_SGATE_NETLIST* netlist) {
  int n = merge_mux_pair_into_mux(netlist);
  if (flatten_mux_children(netlist)) n = n + merge_mux_pair_into_mux(netlist) + 1;
  if (!cfg_is_on("rtl_no_21_mux_absorb", false)) n += absorb_fanout_side_21muxes(netlist);
  return n;
}

// Looks for a 2:1 MUX with a mux operator on each data input, both on the same selects. The D0
// operator is grown in place and takes over the output, while the D1 operator only has its data
// copied.
int RTL_OPERATOR::merge_mux_pair_into_mux(CDB_SGATE_NETLIST* netlist) {
  int count = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* m21 = *it;
    if (!sutil_is_a_mux(m21) || !m21->get_single_oterm()->has_fanout()) continue;
    CDB_SGATE_NODE* a = child_mux_op(m21->get_input_term(CDB_MUX_D0));
    CDB_SGATE_NODE* b = child_mux_op(m21->get_input_term(CDB_MUX_D1));
    if (!a || !b || a == b || !opt_mux_ops_have_same_selects(a, b)) continue;
    const OPT_MUX_PORTS pa = opt_mux_ports(a);
    const OPT_MUX_PORTS pb = opt_mux_ports(b);
    const unsigned sel_width = pa.m_sw;
    const unsigned dat_width = pa.m_dw;
    OPT_ASSERT(sel_width == pb.m_sel->get_width());
    OPT_ASSERT(dat_width == pb.m_dat->get_width());
    if (!can_grow(pa) || !cdb_is_connected(m21->get_input_term(CDB_MUX_SEL))) continue;
    // The 2:1 select becomes the top select bit, so D0's data keep the lower half and D1's fill
    // the upper one. Two 4:1 muxes become an 8:1 mux in which data 4 to 7 come from b.
    expand_in_place(pa, m21->get_input_term(CDB_MUX_SEL), false, [&](unsigned i) { return pb.dat(i); });
    opt_mux_hand_fanouts(pa.out(), m21->get_single_oterm());
    if (m_verbose)
      opt_debug("Expanded %d to 1 MUX UID %s to absorb MUX UID %s", static_cast<int>(dat_width),
                a->get_debug_name().c_str(), b->get_debug_name().c_str());
    ++count;
  }
  // Absorbed gates are left in place during the walk and swept only here, so the iterator stays
  // valid.
  if (count != 0) {
    netlist->prepare_for_use();
    netlist->sweep();
  }
  return count;
}

// Handles a 2:1 MUX that chooses between a mux operator and a constant or a signal this operator
// already reads as data. The operator doubles its data inputs, with the whole new half reading
// that one signal.
int RTL_OPERATOR::absorb_fanout_side_21muxes(CDB_SGATE_NETLIST* netlist) {
  int count = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* m21 = *it;
    if (!sutil_is_a_mux(m21) || !m21->get_single_oterm()->has_fanout()) continue;
    CDB_SGATE_ITERM* m = m21->get_input_term(CDB_MUX_D0);
    CDB_SGATE_ITERM* o = m21->get_input_term(CDB_MUX_D1);
    bool exchanged = false;
    // Only a driver with a single fanout can be grown, so when D1 alone qualifies the two roles
    // are exchanged. The grown mux keeps its old data at select 0, where the 2:1 MUX had the other
    // signal, so the new select has to be inverted.
    if (m->get_source() && o->get_source() && m->get_source()->has_fanout_greater_than(1) &&
        o->get_source()->has_fanout_exactly(1)) {
      std::swap(m, o);
      exchanged = true;
    }
    CDB_SGATE_NODE* big = child_mux_op(m);
    if (!big || !cdb_is_connected(o) || !cdb_is_connected(m21->get_input_term(CDB_MUX_SEL))) continue;
    const OPT_MUX_PORTS p = opt_mux_ports(big);
    if (!can_grow(p)) continue;
    // A driven signal must already be among the data, so that growing brings in no new signal but
    // the select. Only the source is compared, so an inverted use qualifies too. Constants need no
    // such match.
    if (o->get_source()) {
      bool shared = false;
      for (unsigned i = 0; i < p.m_dw && !shared; ++i) shared = p.dat(i)->get_source() == o->get_source();
      if (!shared) continue;
    }
    // Two cases are left alone: the operator's present top select comes from an adder, or the
    // other data signal comes from a flip-flop. Lower selects are not examined.
    CDB_SGATE_NODE* top_driver = p.m_sw ? driver_of(p.sel(p.m_sw - 1)) : nullptr;
    if (sutil_is_a_add_op(top_driver)) continue;
    if (sutil_is_a_dff(driver_of(o))) continue;
    expand_in_place(p, m21->get_input_term(CDB_MUX_SEL), exchanged, [&](unsigned) { return o; });
    opt_mux_hand_fanouts(p.out(), m21->get_single_oterm());
    if (m_verbose)
      opt_debug("Expanded %d to 1 MUX UID %s to absorb fo side 2:1", static_cast<int>(p.m_dw),
                big->get_debug_name().c_str());
    ++count;
  }
  if (count != 0) {
    netlist->prepare_for_use();
    netlist->sweep();
  }
  return count;
}

// Every data input must be fed by its own mux operator, and all of these must agree with the first
// in selects and data width, because the flat mux has just one set of child selects.
bool mux_has_flattenable_children(CDB_SGATE_NODE* muxie) {
  const OPT_MUX_PORTS p = opt_mux_ports(muxie);
  CDB_SGATE_NODE* first = nullptr;
  for (unsigned j = 0; j < p.m_dw; ++j) {
    CDB_SGATE_NODE* child = child_mux_op(p.dat(j));
    if (!child || child == muxie) return false;
    if (!first) {
      first = child;
      const OPT_MUX_PORTS c = opt_mux_ports(first);
      // The flat mux must stay a well-formed mux operator.
      if (c.m_sw + p.m_sw >= MAX_SELS || c.m_dw != (1u << c.m_sw)) return false;
    } else if (!opt_mux_ops_have_same_selects(first, child) ||
               opt_mux_ports(child).m_dw != opt_mux_ports(first).m_dw) {
      return false;
    }
  }
  return true;
}

// Element i of each list becomes position i of its port, so the first select is the lowest index
// bit. The given terminals are only copied and stay with their gates. Both lists must be
// non-empty, and the caller still has to connect the new output.
CDB_SGATE_NODE* opt_create_mux_op_from_terms(CDB_SGATE_NODE* name_gate, const std::vector<CDB_SGATE_ITERM*>* sels,
                                             const std::vector<CDB_SGATE_ITERM*>* dats, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(name_gate && netlist);
  OPT_ASSERT(sels && dats);
  OPT_ASSERT(sels->size() > 0 && dats->size() > 0);
  auto* new_mux = new CDB_SGATE_OPERATOR(name_gate->get_name().c_str(), CDB_OPER_MUX);
  CDB_SGATE_OPER_PORT_ENTRY* new_port_sel = new_mux->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* new_port_dat = new_mux->get_port(CDB_OPER_PORT_TYPE_B);
  OPT_ASSERT(new_port_sel->get_width() == 0);
  OPT_ASSERT(new_port_dat->get_width() == 0);
  for (unsigned i = 0; i < sels->size(); ++i) sutil_copy_fanin((*sels)[i], new_port_sel->create_iterm(i));
  for (unsigned i = 0; i < dats->size(); ++i) sutil_copy_fanin((*dats)[i], new_port_dat->create_iterm(i));
  OPT_ASSERT(new_mux->get_output_count() == 0);
  CDB_SGATE_OTERM* oterm = new_mux->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(0);
  OPT_ASSERT(new_mux->get_single_oterm() == oterm);
  rtl_synth_op_name(new_mux, name_gate);
  netlist->add_node(new_mux, true);
  return new_mux;
}

// Child selects form the low index bits and the parent's own the high ones, so child data are laid
// out one child after another. With a 2:1 parent over 4:1 children, input 2 of child 1 lands at 1
// * 4 + 2 = 6.
CDB_SGATE_NODE* opt_flatten_mux_children(CDB_SGATE_NODE* muxie, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(mux_has_flattenable_children (muxie));
  const OPT_MUX_PORTS p = opt_mux_ports(muxie);
  std::vector<CDB_SGATE_ITERM*> sels, dats;
  for (unsigned j = 0; j < p.m_dw; ++j) {
    CDB_SGATE_ITERM* iterm = p.dat(j);
    OPT_ASSERT(cdb_is_connected(iterm) && !iterm->is_vcc_or_gnd() && !iterm->is_inverted());
    CDB_SGATE_OTERM* oterm = iterm->get_source();
    OPT_ASSERT(oterm->has_fanout_exactly (1) && sutil_is_a_mux_op (oterm->get_my_node()));
    const OPT_MUX_PORTS c = opt_mux_ports(oterm->get_my_node());
    // One child's selects stand for all, since mux_has_flattenable_children has found them equal.
    if (j == 0)
      for (unsigned k = 0; k < c.m_sw; ++k) sels.push_back(c.sel(k));
    for (unsigned k = 0; k < c.m_dw; ++k) {
      OPT_ASSERT(cdb_is_connected (c.dat(k)));
      dats.push_back(c.dat(k));
    }
  }
  for (unsigned k = 0; k < p.m_sw; ++k) sels.push_back(p.sel(k));
  return opt_create_mux_op_from_terms(muxie, &sels, &dats, netlist);
}

bool RTL_OPERATOR::flatten_mux_children(CDB_SGATE_NETLIST* netlist) {
  bool flattened = false;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* mux = *it;
    if (!sutil_is_a_mux_op(mux) || !mux->has_fanout() || !mux_has_flattenable_children(mux)) continue;
    // A mux without data inputs has nothing to flatten into.
    if (opt_mux_ports(mux).m_dw == 0) continue;
    CDB_SGATE_NODE* flat = opt_flatten_mux_children(mux, netlist);
    if (m_verbose) opt_debug("Flattened children into %s", mux->get_debug_name().c_str());
    CDB_SGATE_OTERM* old_out = mux->get_single_oterm();
    // The fanouts move before the old gates are isolated, because the old output counts as
    // orphaned only once nothing reads it.
    opt_mux_hand_fanouts(flat->get_single_oterm(), old_out);
    sutil_isolate_orphaned_gates(old_out, netlist, false);
    flattened = true;
  }
  if (flattened) {
    netlist->prepare_for_use();
    netlist->sweep();
  }
  return flattened;
}
