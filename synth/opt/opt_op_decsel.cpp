// Selector minimisation and implementation: the SELECT operator's constructor, the minimisation
// of one selector, its three gate-level forms (sum of products, product of sums, MUX stick), the
// vote that chooses among them, and the lowering of every selector of a netlist.
//
// The select lines of a selector are one-hot. With no select active the three forms differ: the
// sum of products gives 0, the product of sums 1, the MUX stick the data of the pair whose select
// it dropped; that is the freedom the pass context's m_sel_none_dont_care grants.
#include "opt_op_decsel.h"

#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "opt_msgs.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "rtl_host_calls.h"
#include "sutil_decsel.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

// The ports of a checked selector.
struct SEL_PORTS {
  CDB_SGATE_OPERATOR* m_op = nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* m_sel = nullptr;
  CDB_SGATE_OPER_PORT_ENTRY* m_dat = nullptr;
  unsigned m_width = 0;
};

// The selector's ports, checked as the implementations need them.
SEL_PORTS implementation_ports(CDB_SGATE_NODE* sel) {
  OPT_ASSERT(sutil_is_a_select_op (sel));
  SEL_PORTS p;
  p.m_op = sel->cast_to_operator();
  p.m_sel = p.m_op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* port_data = p.m_op->get_port(CDB_OPER_PORT_TYPE_B);
  OPT_ASSERT(p.m_sel && port_data);
  const unsigned width = p.m_sel->get_width();
  OPT_ASSERT(width >= 1);
  OPT_ASSERT(width == port_data->get_width());
  p.m_dat = port_data;
  p.m_width = width;
  return p;
}

// The selector's ports, checked as minimisation needs them.
SEL_PORTS minimisation_ports(CDB_SGATE_NODE* sel) {
  OPT_ASSERT(sutil_is_a_select_op (sel));
  SEL_PORTS p;
  p.m_op = sel->cast_to_operator();
  p.m_sel = p.m_op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* port_b = p.m_op->get_port(CDB_OPER_PORT_TYPE_B);
  OPT_ASSERT(p.m_sel && port_b);
  const unsigned width = p.m_sel->get_width();
  OPT_ASSERT(port_b->get_width() == width);
  p.m_dat = port_b;
  p.m_width = width;
  return p;
}

// A new comb gate of the netlist, named after the selector.
CDB_SGATE_COMB* new_comb(CDB_COMB_TYPE type, CDB_SGATE_NODE* model, CDB_SGATE_NETLIST* netlist) {
  auto* gate = new CDB_SGATE_COMB(nullptr, type, true);
  netlist->add_node(gate, true);
  sutil_create_synthesized_name(gate, model, type == CDB_COMB_AND ? "and" : "or");
  return gate;
}

// An input of `gate` that reads what t reads, its inversion flipped when asked.
void add_copy(CDB_SGATE_COMB* gate, const CDB_SGATE_ITERM* t, bool flip = false) {
  opt_add_comb_input(gate, t->get_source(), t->is_inverted() != flip);
}

// The top gate's output takes over the selector's fanouts; whatever the selector alone fed is
// isolated for the sweep. The selector stays in the netlist without fanout.
void hand_over(CDB_SGATE_NODE* sel, CDB_SGATE_OTERM* top, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(!sel->get_single_oterm()->is_inverted());
  top->adopt_fanouts(sel->get_single_oterm(), false);
  sutil_isolate_orphaned_gates(sel->get_single_oterm(), netlist, false);
}

// Fanout count and size of a select signal: the number of inputs of its source gate when that is
// a comb gate, an operator or a 2:1 MUX, else 0.
unsigned select_fanout(const CDB_SGATE_ITERM* t) { return t->get_source()->get_fanout_count(); }
unsigned select_size(const CDB_SGATE_ITERM* t) {
  const CDB_SGATE_NODE* g = t->get_source()->get_my_node();
  switch (g->get_sgate_type()) {
    case CDB_SGATE_COMB_ENUM:
    case CDB_SGATE_OPERATOR_ENUM:
    case CDB_SGATE_MUX_ENUM:
      return g->get_input_count();
    default:
      return 0;
  }
}

}  // namespace

OPT_SEL_OPTIONS opt_read_sel_options() {
  OPT_SEL_OPTIONS o;
  o.m_optimize_area = cfg_is_on("opt_sel_optimize_area", false);
  o.m_old_style = cfg_is_on("opt_sel_old_style", false);
  o.m_small_mux_for_sel = cfg_is_on("opt_small_mux_for_sel", false);
  return o;
}

// ---------------------------------------------------------------------------------------------
// Building a selector
// ---------------------------------------------------------------------------------------------

// A SELECT operator over copies of the given select and data terminals, added to the netlist and
// named after the model gate. Cost: one terminal per bit.
CDB_SGATE_OPERATOR* opt_create_select_op(const std::vector<CDB_SGATE_ITERM*>* sel_iterms,
                                         const std::vector<CDB_SGATE_ITERM*>* dat_iterms,
                                         CDB_SGATE_NODE* model, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(netlist);
  OPT_ASSERT(sel_iterms && dat_iterms);
  OPT_ASSERT(sel_iterms->size() >= 1);
  OPT_ASSERT(sel_iterms->size() == dat_iterms->size());
  auto* op = new CDB_SGATE_OPERATOR(model ? model->get_name().c_str() : nullptr, CDB_OPER_SELECT);
  netlist->add_node(op, true);
  CDB_SGATE_OPER_PORT_ENTRY* sel_port = op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* dat_port = op->get_port(CDB_OPER_PORT_TYPE_B);
  for (unsigned i = 0; i < sel_iterms->size(); ++i) sutil_copy_fanin((*sel_iterms)[i], sel_port->create_iterm(i));
  for (unsigned i = 0; i < dat_iterms->size(); ++i) sutil_copy_fanin((*dat_iterms)[i], dat_port->create_iterm(i));
  op->get_port(CDB_OPER_PORT_TYPE_O)->create_oterm(0);
  rtl_synth_op_name(op, model);
  return op;
}

// ---------------------------------------------------------------------------------------------
// Uniform data
// ---------------------------------------------------------------------------------------------

// A selector of at least three pairs whose data inputs all carry one signal becomes
// AND(data, OR(selects[, VCC])); the VCC input is there when no active select is a don't care,
// so that the whole cone reduces to the data signal in the sweep. Cost: O(width).
bool RTL_OPERATOR::uniform_data_selector_to_cone(CDB_SGATE_NODE* sel, CDB_SGATE_NETLIST* netlist) {
  const SEL_PORTS p = minimisation_ports(sel);
  CDB_SGATE_ITERM* dat0 = p.m_width > 0 ? p.m_dat->get_iterm(0) : nullptr;
  for (unsigned i = 0; i < p.m_width; ++i) {
    CDB_SGATE_ITERM* dat_iterm = p.m_dat->get_iterm(i);
    OPT_ASSERT(cdb_is_connected (dat_iterm));
    if (!sutil_same_source(dat_iterm, dat0)) return false;
  }
  if (p.m_width < 3) return false;

  CDB_SGATE_COMB* any = new_comb(CDB_COMB_OR, sel, netlist);
  for (unsigned i = 0; i < p.m_width; ++i) {
    CDB_SGATE_ITERM* sel_iterm = p.m_sel->get_iterm(i);
    OPT_ASSERT(cdb_is_connected (sel_iterm));
    add_copy(any, sel_iterm);
  }
  if (m_sel_none_dont_care) opt_add_comb_input(any, nullptr, false);
  CDB_SGATE_COMB* top = new_comb(CDB_COMB_AND, sel, netlist);
  add_copy(top, dat0);
  opt_add_comb_input(top, any->get_single_oterm(), false);

  // An inverted selector output keeps its meaning: the fanouts take the inversion over.
  CDB_SGATE_OTERM* out = sel->get_single_oterm();
  top->get_single_oterm()->adopt_fanouts(out, out->is_inverted());
  opt_debug("Replaced uniform data SEL[%d] UID %s with UID %s cone", static_cast<int>(p.m_width),
            sel->get_debug_name().c_str(), top->get_debug_name().c_str());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Minimisation
// ---------------------------------------------------------------------------------------------

// Simplifies one selector with fanout: selectors of one or two pairs are implemented at once,
// uniform data becomes a cone, a pair whose select is GND loses its data (and, when no active
// select is not free, a pair whose data is GND loses its select), an all-GND select or data port
// makes the output GND, and the pairs with GND selects are dropped by rebuilding the selector,
// which keeps the old output's instance name. Nonzero when the netlist changed. The old
// selector is left without fanout for the sweep. Cost: O(width).
int RTL_OPERATOR::minimize_selector(CDB_SGATE_NODE* sel, CDB_SGATE_NETLIST* netlist) {
  const SEL_PORTS p = minimisation_ports(sel);
  if (!sutil_op_has_some_fanout(sel)) return 0;
  if (p.m_width == 1 || p.m_width == 2) {
    implement_selector(sel, netlist);
    return 1;
  }
  if (uniform_data_selector_to_cone(sel, netlist)) return 1;

  bool changed = false;
  bool any_gnd_select = false;
  for (unsigned i = 0; i < p.m_width; ++i) {
    CDB_SGATE_ITERM* sel_iterm = p.m_sel->get_iterm(i);
    CDB_SGATE_ITERM* dat_iterm = p.m_dat->get_iterm(i);
    OPT_ASSERT(cdb_is_connected (sel_iterm));
    OPT_ASSERT(cdb_is_connected (dat_iterm));
    if (sel_iterm->is_gnd() && !dat_iterm->is_gnd()) {
      dat_iterm->disconnect_from_source();
      dat_iterm->set_gnd();
      changed = true;
    } else if (!m_sel_none_dont_care && dat_iterm->is_gnd() && !sel_iterm->is_gnd()) {
      sel_iterm->disconnect_from_source();
      sel_iterm->set_gnd();
      changed = true;
    }
    if (sel_iterm->is_gnd()) any_gnd_select = true;
  }

  CDB_SGATE_OTERM* out = sel->get_single_oterm();
  if (sutil_port_is_all_gnds(p.m_sel) || sutil_port_is_all_gnds(p.m_dat)) {
    // The output is 0 (as its fanouts see it, through an inversion of the output itself).
    out->set_all_fanouts_constant(out->is_inverted());
    return 1;
  }
  if (!any_gnd_select) return changed ? 1 : 0;

  std::vector<CDB_SGATE_ITERM*> sels, dats;
  for (unsigned i = 0; i < p.m_width; ++i) {
    if (p.m_sel->get_iterm(i)->is_gnd()) continue;
    sels.push_back(p.m_sel->get_iterm(i));
    dats.push_back(p.m_dat->get_iterm(i));
  }
  CDB_SGATE_OPERATOR* smaller = opt_create_select_op(&sels, &dats, sel, netlist);
  smaller->m_sel_none_dont_care = p.m_op->m_sel_none_dont_care;
  CDB_SGATE_OTERM* new_out = smaller->get_single_oterm();
  new_out->adopt_fanouts(out, out->is_inverted());
  new_out->swap_instance_name(out);
  if (sels.size() == 1) implement_selector(smaller, netlist);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// The three implementations
// ---------------------------------------------------------------------------------------------

// OR(GND, AND(sel 0, data 0), ..., AND(sel n-1, data n-1)); AND gates of pairs with GND data are
// left for the sweep. Cost: O(width) gates.
void opt_selector_to_sop(CDB_SGATE_NODE* sel, CDB_SGATE_NETLIST* netlist) {
  const SEL_PORTS p = implementation_ports(sel);
  CDB_SGATE_COMB* top = new_comb(CDB_COMB_OR, sel, netlist);
  opt_add_comb_input(top, nullptr, true);
  for (unsigned i = 0; i < p.m_width; ++i) {
    CDB_SGATE_ITERM* sel_iterm = p.m_sel->get_iterm(i);
    CDB_SGATE_ITERM* dat_iterm = p.m_dat->get_iterm(i);
    OPT_ASSERT(cdb_is_connected (sel_iterm));
    OPT_ASSERT(cdb_is_connected (dat_iterm));
    CDB_SGATE_COMB* term = new_comb(CDB_COMB_AND, sel, netlist);
    add_copy(term, sel_iterm);
    add_copy(term, dat_iterm);
    opt_add_comb_input(top, term->get_single_oterm(), false);
  }
  hand_over(sel, top->get_single_oterm(), netlist);
}

// AND(VCC, OR(!sel 0, data 0), ..., OR(!sel n-1, data n-1)). Cost: O(width) gates.
void opt_selector_to_pos(CDB_SGATE_NODE* sel, CDB_SGATE_NETLIST* netlist) {
  const SEL_PORTS p = implementation_ports(sel);
  CDB_SGATE_COMB* top = new_comb(CDB_COMB_AND, sel, netlist);
  opt_add_comb_input(top, nullptr, false);
  for (unsigned i = 0; i < p.m_width; ++i) {
    CDB_SGATE_ITERM* sel_iterm = p.m_sel->get_iterm(i);
    CDB_SGATE_ITERM* dat_iterm = p.m_dat->get_iterm(i);
    OPT_ASSERT(cdb_is_connected (sel_iterm));
    OPT_ASSERT(cdb_is_connected (dat_iterm));
    CDB_SGATE_COMB* sum = new_comb(CDB_COMB_OR, sel, netlist);
    add_copy(sum, sel_iterm, true);
    add_copy(sum, dat_iterm);
    opt_add_comb_input(top, sum->get_single_oterm(), false);
  }
  hand_over(sel, top->get_single_oterm(), netlist);
}

// Which select a MUX stick drops. Candidates are the non-constant selects in index order.
// Default: select 0 first, then any select of larger size, or equal size and smaller fanout.
// opt_sel_optimize_area: select 0 first, then smaller fanout, or equal fanout and larger size.
// opt_sel_old_style (wins over the area rule): smaller fanout while the best fanout is not 1;
// then the next candidate driven by a comb gate ends the scan.
OPT_SEL_DROP_CHOICE opt_choose_dropped_select(CDB_SGATE_NODE* sel, const OPT_SEL_OPTIONS& options) {
  const SEL_PORTS p = implementation_ports(sel);
  OPT_SEL_DROP_CHOICE best;
  bool found = false;
  for (unsigned i = 0; i < p.m_width; ++i) {
    CDB_SGATE_ITERM* sel_iterm = p.m_sel->get_iterm(i);
    OPT_ASSERT(cdb_is_connected (sel_iterm));
    if (!sel_iterm->get_source()) continue;  // a constant
    const unsigned fanout = select_fanout(sel_iterm);
    const unsigned size = select_size(sel_iterm);
    bool take = false;
    bool stop = false;
    if (options.m_old_style) {
      if (best.m_fanout != 1) {
        take = fanout < best.m_fanout;
      } else if (sel_iterm->get_source()->get_my_node()->get_sgate_type() == CDB_SGATE_COMB_ENUM) {
        take = stop = true;
      }
    } else if (i == 0) {
      take = true;
    } else if (options.m_optimize_area) {
      take = fanout < best.m_fanout || (fanout == best.m_fanout && size > best.m_size);
    } else {
      take = size > best.m_size || (size == best.m_size && fanout < best.m_fanout);
    }
    if (take) {
      best.m_index = i;
      best.m_fanout = fanout;
      best.m_size = size;
      found = true;
    }
    if (stop) break;
  }
  if (!found) {
    opt_debug("Selector %s of width %d has all constants on the selects", sel->get_debug_name().c_str(),
              static_cast<int>(p.m_width));
    best = OPT_SEL_DROP_CHOICE();
  }
  return best;
}

// A chain of 2:1 MUXes: select n-1 on gives data n-1, else select n-2 on gives data n-2, and so
// on down to select 1; with none of them on, the data of the dropped pair, which is swapped into
// position 0 first. Reads opt_sel_optimize_area and opt_sel_old_style. Cost: O(width) MUXes.
void RTL_OPERATOR::selector_to_mux_stick(CDB_SGATE_NODE* sel, CDB_SGATE_NETLIST* netlist) {
  const OPT_SEL_OPTIONS options = opt_read_sel_options();
  const SEL_PORTS p = implementation_ports(sel);
  const OPT_SEL_DROP_CHOICE drop = opt_choose_dropped_select(sel, options);
  if (m_verbose)
    opt_debug("   elected to drop Sel[%d] with fanout %d and size %d (sel width %d)",
              static_cast<int>(drop.m_index), static_cast<int>(drop.m_fanout), static_cast<int>(drop.m_size),
              static_cast<int>(p.m_width));
  if (drop.m_index != 0) {
    sutil_swap_iterm_connections(p.m_sel->get_iterm(drop.m_index), p.m_sel->get_iterm(0));
    sutil_swap_iterm_connections(p.m_dat->get_iterm(drop.m_index), p.m_dat->get_iterm(0));
  }
  CDB_SGATE_OTERM* prev = nullptr;
  for (unsigned i = 0; i < p.m_width; ++i) {
    CDB_SGATE_ITERM* sel_iterm = p.m_sel->get_iterm(i);
    CDB_SGATE_ITERM* dat_iterm = p.m_dat->get_iterm(i);
    OPT_ASSERT(cdb_is_connected (sel_iterm));
    OPT_ASSERT(cdb_is_connected (dat_iterm));
    auto* mux = new CDB_SGATE_MUX(nullptr);
    netlist->add_node(mux, true);
    sutil_create_synthesized_name(mux, sel, "mux");
    if (prev)
      prev->insert_fanout(mux->get_input_term(CDB_MUX_D0));
    else
      sutil_copy_fanin(dat_iterm, mux->get_input_term(CDB_MUX_D0));
    sutil_copy_fanin(dat_iterm, mux->get_input_term(CDB_MUX_D1));
    sutil_copy_fanin(sel_iterm, mux->get_input_term(CDB_MUX_SEL));
    prev = mux->get_single_oterm();
  }
  hand_over(sel, prev, netlist);
}

// ---------------------------------------------------------------------------------------------
// Choosing an implementation
// ---------------------------------------------------------------------------------------------

// A pair with select VCC gives 100 votes to the form whose constant its data is (SOP for VCC,
// POS for GND); otherwise constant data gives one vote: GND to SOP, VCC to POS.
OPT_SEL_VOTES opt_count_selector_votes(CDB_SGATE_NODE* sel) {
  const SEL_PORTS p = implementation_ports(sel);
  OPT_SEL_VOTES v;
  for (unsigned i = 0; i < p.m_width; ++i) {
    CDB_SGATE_ITERM* iterm_a = p.m_sel->get_iterm(i);
    CDB_SGATE_ITERM* iterm = p.m_dat->get_iterm(i);
    OPT_ASSERT(cdb_is_connected(iterm_a));
    OPT_ASSERT(cdb_is_connected(iterm));
    if (iterm_a->is_vcc() && iterm->is_vcc())
      v.m_sop += 100;
    else if (iterm_a->is_vcc() && iterm->is_gnd())
      v.m_pos += 100;
    else if (iterm->is_gnd())
      v.m_sop += 1;
    else if (iterm->is_vcc())
      v.m_pos += 1;
  }
  return v;
}

// Lowers one selector to the form its constant pairs vote for: a MUX stick for at most three
// pairs when nothing votes (or always under opt_small_mux_for_sel), else the product of sums when
// it has more votes, else the sum of products. Afterwards the selector has no fanout.
void RTL_OPERATOR::implement_selector(CDB_SGATE_NODE* sel, CDB_SGATE_NETLIST* netlist) {
  const OPT_SEL_OPTIONS options = opt_read_sel_options();
  const SEL_PORTS p = implementation_ports(sel);
  const OPT_SEL_VOTES v = opt_count_selector_votes(sel);
  if (m_verbose)
    opt_debug("%d bit SEL UID %s - %d votes for SOP %d for POS", static_cast<int>(p.m_width),
              sel->get_debug_name().c_str(), v.m_sop, v.m_pos);
  if (p.m_width <= 3 && (options.m_small_mux_for_sel || (v.m_sop == 0 && v.m_pos == 0))) {
    if (m_verbose) opt_debug("    using MUX stick");
    selector_to_mux_stick(sel, netlist);
  } else if (v.m_sop < v.m_pos) {
    if (m_verbose) opt_debug("    using POS");
    opt_selector_to_pos(sel, netlist);
  } else {
    if (m_verbose) opt_debug("    using SOP");
    opt_selector_to_sop(sel, netlist);
  }
}

// ---------------------------------------------------------------------------------------------
// Every selector
// ---------------------------------------------------------------------------------------------

// Implements every SELECT operator of the netlist and deletes it; with any replaced, prints the
// count, brings the netlist up to date and sweeps it. Cost: one walk of the node list plus
// O(width) per selector.
int RTL_OPERATOR::replace_selectors_with_comb(CDB_SGATE_NETLIST* netlist) {
  if (cfg_is_on("mux_patch", false) && !cdb_sgate_synthesis_is_running_in_parallel()) opt_open_mux_data_file();
  int count = 0;
  for (CDB_NODE_LIST_ITERATOR it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    CDB_NODE_LIST_ITERATOR pos = it;
    CDB_SGATE_NODE* sgate = *it;
    if (!sutil_is_a_select_op(sgate)) {
      ++it;
      continue;
    }
    implement_selector(sgate, netlist);
    ++count;
    OPT_ASSERT(!sgate->has_fanout());
    ++it;
    sutil_isolate_orphaned_gates(sgate->get_single_oterm(), netlist, false);
    netlist->delete_node(pos);
    delete sgate;
  }
  if (count >= 1) {
    opt_debug("Replaced %d selectors with raw comb", count);
    netlist->prepare_for_use();
    netlist->sweep();
  }
  opt_close_mux_data_file();
  return count;
}
