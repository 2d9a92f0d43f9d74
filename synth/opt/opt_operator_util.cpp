// Operator-port and gate helpers, and the bus-link repair of step clean_bus_links.
#include "opt_operator_util.h"

#include <algorithm>
#include <vector>

#include "cdb_sgate_sys.h"
#include "gen_profiler.h"
#include "opt_operator.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

// ---------------------------------------------------------------------------------------------
// Ports
// ---------------------------------------------------------------------------------------------

uint32_t opt_get_iport_bit_mask(CDB_SGATE_OPER_PORT_ENTRY* iport) {
  OPT_ASSERT(iport);
  OPT_ASSERT(iport->get_dir() == CDB_OPER_PORT_DIR_IN);
  const unsigned width = iport->get_width();
  OPT_ASSERT(width > 0 && width <= static_cast<unsigned int>(RTL_BITS_IN_UINT));
  uint32_t mask = 0;
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_ITERM* iterm = iport->get_iterm(i);
    OPT_ASSERT(cdb_is_connected(iterm));
    if (!iterm->is_gnd()) mask |= 1u << i;
  }
  return mask;
}

uint32_t max_iport_value(CDB_SGATE_OPER_PORT_ENTRY* iport) { return opt_get_iport_bit_mask(iport); }

uint32_t opt_get_oport_used_mask(CDB_SGATE_OPER_PORT_ENTRY* oport) {
  OPT_ASSERT(oport);
  OPT_ASSERT(oport->get_dir() == CDB_OPER_PORT_DIR_OUT);
  const unsigned width = oport->get_width();
  OPT_ASSERT(width > 0 && width <= static_cast<unsigned int>(RTL_BITS_IN_UINT));
  uint32_t mask = 0;
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_OTERM* oterm = oport->get_oterm(i);
    OPT_ASSERT(oterm);
    if (oterm->has_fanout()) mask |= 1u << i;
  }
  return mask;
}

uint32_t opt_count_low_gnd_bits(CDB_SGATE_OPER_PORT_ENTRY* iport) {
  OPT_ASSERT(iport);
  OPT_ASSERT(iport->get_dir() == CDB_OPER_PORT_DIR_IN);
  uint32_t count = 0;
  for (unsigned i = 0; i < iport->get_width(); ++i) {
    CDB_SGATE_ITERM* iterm = iport->get_iterm(i);
    OPT_ASSERT(cdb_is_connected(iterm));
    if (!iterm->is_gnd()) break;
    ++count;
  }
  return count;
}

CDB_SGATE_ITERM* opt_get_zero_extended_bit(CDB_SGATE_OPER_PORT_ENTRY* port_in) {
  OPT_ASSERT(port_in);
  OPT_ASSERT(port_in->get_dir() == CDB_OPER_PORT_DIR_IN);
  const unsigned width = port_in->get_width();
  OPT_ASSERT(width > 0);
  CDB_SGATE_ITERM* bit0 = port_in->get_iterm(0);
  if (!cdb_is_connected(bit0)) return nullptr;
  for (unsigned i = 1; i < width; ++i) {
    CDB_SGATE_ITERM* t = port_in->get_iterm(i);
    if (!cdb_is_connected(t) || !t->is_gnd()) return nullptr;
  }
  return bit0;
}

bool opt_iport_fed_by_oport(CDB_SGATE_OPER_PORT_ENTRY* port_in, CDB_SGATE_OPER_PORT_ENTRY* port_out,
                            bool single_fanout) {
  OPT_ASSERT(port_in && port_out);
  OPT_ASSERT(port_in->get_dir() == CDB_OPER_PORT_DIR_IN);
  OPT_ASSERT(port_out->get_dir() == CDB_OPER_PORT_DIR_OUT);
  const unsigned width = port_in->get_width();
  if (width == 0 || width != port_out->get_width()) return false;
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_ITERM* t = port_in->get_iterm(i);
    CDB_SGATE_OTERM* o = port_out->get_oterm(i);
    if (!t || !o || !t->get_source() || t->is_inverted() || t->get_source() != o) return false;
    if (single_fanout && o->has_fanout_greater_than(1)) return false;
  }
  return true;
}

// The output port of an operator that holds the terminal at bit `bit`, or null.
static CDB_SGATE_OPER_PORT_ENTRY* port_holding(const CDB_SGATE_OTERM* oterm, unsigned bit) {
  CDB_SGATE_OPERATOR* op = oterm->get_my_node()->cast_to_operator();
  if (!op) return nullptr;
  for (CDB_SGATE_OPER_PORT_ENTRY* p : op->port_entries())
    if (p->get_dir() == CDB_OPER_PORT_DIR_OUT && bit < p->get_width() && p->get_oterm(bit) == oterm) return p;
  return nullptr;
}

CDB_SGATE_OPER_PORT_ENTRY* opt_get_dominant_source_oport(CDB_SGATE_OPER_PORT_ENTRY* port_in,
                                                         uint32_t* num_wires) {
  OPT_ASSERT(port_in);
  OPT_ASSERT(port_in->get_dir() == CDB_OPER_PORT_DIR_IN);
  OPT_ASSERT(port_in->get_width() > 1);
  OPT_ASSERT(num_wires);
  // Ports in the order they are first met, with their counts; the best is replaced only when a
  // port's count rises strictly above it, so a tie stays with the port that got there first.
  std::vector<std::pair<CDB_SGATE_OPER_PORT_ENTRY*, uint32_t>> counts;
  CDB_SGATE_OPER_PORT_ENTRY* best = nullptr;
  uint32_t best_count = 0;
  for (unsigned i = 0; i < port_in->get_width(); ++i) {
    CDB_SGATE_ITERM* t = port_in->get_iterm(i);
    if (!cdb_is_connected(t) || !t->get_source() || t->is_inverted()) continue;
    CDB_SGATE_OPER_PORT_ENTRY* src = port_holding(t->get_source(), i);
    if (!src || src->get_width() < 2) continue;
    uint32_t* c = nullptr;
    for (auto& pc : counts)
      if (pc.first == src) c = &pc.second;
    if (!c) {
      counts.emplace_back(src, 0);
      c = &counts.back().second;
    }
    if (++*c > best_count) {
      best_count = *c;
      best = src;
    }
  }
  *num_wires = best_count;
  return best;
}

bool opt_ports_have_same_sources(CDB_SGATE_OPER_PORT_ENTRY* port_a, CDB_SGATE_OPER_PORT_ENTRY* port_b) {
  const unsigned width_a = port_a ? port_a->get_width() : 0;
  const unsigned width_b = port_b ? port_b->get_width() : 0;
  OPT_ASSERT(width_a > 0 && width_b > 0);
  if (width_a != width_b) return false;
  for (unsigned i = 0; i < width_a; ++i) {
    CDB_SGATE_ITERM* iterm_a = port_a->get_iterm(i);
    CDB_SGATE_ITERM* iterm_b = port_b->get_iterm(i);
    OPT_ASSERT(cdb_is_connected (iterm_a));
    OPT_ASSERT(cdb_is_connected (iterm_b));
    if (!sutil_same_source(iterm_a, iterm_b)) return false;
  }
  return true;
}

bool opt_operator_has_data_port_like(CDB_SGATE_NODE* op, CDB_SGATE_OPER_PORT_ENTRY* port) {
  CDB_SGATE_OPERATOR* o = op ? op->cast_to_operator() : nullptr;
  OPT_ASSERT(o && port);
  for (unsigned type : {unsigned(CDB_OPER_PORT_TYPE_A), unsigned(CDB_OPER_PORT_TYPE_B)}) {
    CDB_SGATE_OPER_PORT_ENTRY* p = o->get_port(type);
    if (p && p != port && p->get_width() > 0 && port->get_width() > 0 && opt_ports_have_same_sources(p, port))
      return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Gates and 2:1 MUXes
// ---------------------------------------------------------------------------------------------

CDB_SGATE_ITERM* opt_add_comb_input(CDB_SGATE_NODE* comb, CDB_SGATE_OTERM* source, bool invert) {
  OPT_ASSERT(comb);
  CDB_SGATE_ITERM* iterm = comb->insert_unordered_fanin(source);
  OPT_ASSERT(!iterm->is_inverted());
  if (invert) iterm->set_inverted(true);
  return iterm;
}

bool opt_gate_has_fanout(const CDB_SGATE_NODE* sgate) {
  OPT_ASSERT(sgate);
  return sgate->has_fanout();
}

static void copy_lut_inputs(CDB_SGATE_LUT* lut, CDB_SGATE_ITERM* const* ins, unsigned n) {
  for (unsigned i = 0; i < n; ++i) sutil_copy_fanin(ins[i], lut->create_input_term());
}

CDB_SGATE_LUT* opt_create_lut4(CDB_SGATE_ITERM* a, CDB_SGATE_ITERM* b, CDB_SGATE_ITERM* c,
                               CDB_SGATE_ITERM* d, uint32_t mask, const CDB_SGATE_NODE* naming_node) {
  OPT_ASSERT(cdb_is_connected (a));
  OPT_ASSERT(cdb_is_connected (b));
  OPT_ASSERT(cdb_is_connected (c));
  OPT_ASSERT(cdb_is_connected (d));
  CDB_SGATE_LUT* lut = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(4, mask & 0xFFFFu));
  sutil_create_synthesized_name(lut, naming_node, "lut");
  CDB_SGATE_ITERM* ins[] = {a, b, c, d};
  copy_lut_inputs(lut, ins, 4);
  return lut;
}

CDB_SGATE_LUT* opt_create_lut6(CDB_SGATE_ITERM* a, CDB_SGATE_ITERM* b, CDB_SGATE_ITERM* c,
                               CDB_SGATE_ITERM* d, CDB_SGATE_ITERM* e, CDB_SGATE_ITERM* f,
                               const CDB_SGATE_NODE* naming_node) {
  OPT_ASSERT(cdb_is_connected (a));
  OPT_ASSERT(cdb_is_connected (b));
  OPT_ASSERT(cdb_is_connected (c));
  OPT_ASSERT(cdb_is_connected (d));
  OPT_ASSERT(cdb_is_connected (e));
  OPT_ASSERT(cdb_is_connected (f));
  CDB_SGATE_LUT* lut = new CDB_SGATE_LUT(nullptr, CDB_LUTMASK(6, 0xFF00F0F0CCCCAAAAull));
  sutil_create_synthesized_name(lut, naming_node, "lut");
  CDB_SGATE_ITERM* ins[] = {a, b, c, d, e, f};
  copy_lut_inputs(lut, ins, 6);
  lut->get_input_term(4)->set_port_type(16);
  lut->get_input_term(5)->set_port_type(17);
  return lut;
}

CDB_SGATE_ITERM* opt_get_other_mux_data_iterm(CDB_SGATE_ITERM* iterm_a) {
  OPT_ASSERT(iterm_a);
  CDB_SGATE_NODE* mux_gate = iterm_a->get_my_node();
  OPT_ASSERT(sutil_is_a_mux (mux_gate));
  switch (iterm_a->get_port_index()) {
    case CDB_MUX_D0: return mux_gate->get_input_term(CDB_MUX_D1);
    case CDB_MUX_D1: return mux_gate->get_input_term(CDB_MUX_D0);
    default: return nullptr;
  }
}

bool opt_oterms_feed_one_mux(CDB_SGATE_OTERM* a, CDB_SGATE_OTERM* b, CDB_SGATE_ITERM** sel_slot,
                             bool* swapped) {
  OPT_ASSERT(a && b && sel_slot && swapped);
  if (!a->has_fanout_exactly(1) || !b->has_fanout_exactly(1)) return false;
  CDB_SGATE_ITERM* fa = a->first_fanout();
  CDB_SGATE_ITERM* fb = b->first_fanout();
  CDB_SGATE_NODE* mux = fa->get_my_node();
  if (!sutil_is_a_mux(mux) || fb->get_my_node() != mux) return false;
  CDB_SGATE_ITERM* sel = mux->get_input_term(CDB_MUX_SEL);
  CDB_SGATE_ITERM* d0 = mux->get_input_term(CDB_MUX_D0);
  CDB_SGATE_ITERM* d1 = mux->get_input_term(CDB_MUX_D1);
  OPT_ASSERT(cdb_is_connected (sel));
  OPT_ASSERT(cdb_is_connected (d0));
  OPT_ASSERT(cdb_is_connected (d1));
  if (fa->is_inverted() || fb->is_inverted()) return false;
  const bool a_on_d0 = fa == d0 && fb == d1;
  const bool a_on_d1 = fa == d1 && fb == d0;
  if (!a_on_d0 && !a_on_d1) return false;
  if (!*sel_slot) {
    *sel_slot = sel;
    *swapped = a_on_d1;
    return true;
  }
  if (!sutil_same_source(sel, *sel_slot)) return false;
  return a_on_d0 == !*swapped;
}

void opt_insert_muxes_before_iport(CDB_SGATE_OPER_PORT_ENTRY* port_a, CDB_SGATE_OPER_PORT_ENTRY* port_b,
                                   CDB_SGATE_ITERM* sel, bool swap, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(port_a && port_b);
  OPT_ASSERT(port_a->get_dir() == CDB_OPER_PORT_DIR_IN);
  OPT_ASSERT(port_b->get_dir() == CDB_OPER_PORT_DIR_IN);
  OPT_ASSERT(port_a != port_b);
  const unsigned width_a = port_a->get_width();
  const unsigned width_b = port_b->get_width();
  OPT_ASSERT(width_a == width_b);
  OPT_ASSERT(sel && netlist);
  for (unsigned i = 0; i < width_a; ++i) {
    CDB_SGATE_ITERM* iterm_a = port_a->get_iterm(i);
    CDB_SGATE_ITERM* iterm_b = port_b->get_iterm(i);
    OPT_ASSERT(cdb_is_connected (iterm_a));
    OPT_ASSERT(cdb_is_connected (iterm_b));
    CDB_SGATE_NODE* mux = sutil_synth_mux_sgate(netlist, port_a->get_owner());
    sutil_copy_fanin(swap ? iterm_b : iterm_a, mux->get_input_term(CDB_MUX_D0));
    sutil_copy_fanin(swap ? iterm_a : iterm_b, mux->get_input_term(CDB_MUX_D1));
    sutil_copy_fanin(sel, mux->get_input_term(CDB_MUX_SEL));
    iterm_a->disconnect_from_source();
    mux->get_single_oterm()->insert_fanout(iterm_a);
    iterm_a->set_inverted(false);
  }
}

void opt_collect_muxes_fed_by_oport(CDB_SGATE_OPER_PORT_ENTRY* port, std::vector<CDB_SGATE_NODE*>* muxes,
                                    std::vector<CDB_SGATE_NODE*>* others, bool* saw_multi_fanout_oterms,
                                    bool* saw_fanout_to_non_mux) {
  OPT_ASSERT(port && muxes);
  OPT_ASSERT(muxes->size() == 0);
  OPT_ASSERT(port->get_dir() == CDB_OPER_PORT_DIR_OUT);
  OPT_ASSERT(saw_multi_fanout_oterms);
  OPT_ASSERT(saw_fanout_to_non_mux);
  *saw_multi_fanout_oterms = false;
  *saw_fanout_to_non_mux = false;
  for (unsigned i = 0; i < port->get_width(); ++i) {
    CDB_SGATE_OTERM* oterm = port->get_oterm(i);
    OPT_ASSERT(oterm);
    if (oterm->has_fanout_greater_than(1)) {
      *saw_multi_fanout_oterms = true;
    } else if (oterm->has_fanout_exactly(1)) {
      CDB_SGATE_NODE* g = oterm->first_fanout()->get_my_node();
      if (sutil_is_a_mux(g)) {
        muxes->push_back(g);
      } else {
        if (others) others->push_back(g);
        *saw_fanout_to_non_mux = true;
      }
    }
  }
}

CDB_SGATE_NODE* opt_and_or_to_mux_on_select(CDB_SGATE_NODE* sgate, CDB_SGATE_ITERM* sel_iterm,
                                            CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(sgate);
  OPT_ASSERT(cdb_is_connected (sel_iterm));
  const bool is_and = sutil_is_a_and(sgate);
  if ((!is_and && !sutil_is_a_or(sgate)) || sgate->get_input_count() != 2) return nullptr;
  if (!sel_iterm->get_source()) return nullptr;
  CDB_SGATE_ITERM* sel = nullptr;
  CDB_SGATE_ITERM* other = nullptr;
  for (unsigned i = 0; i < 2; ++i)
    if (sgate->get_input_term(i)->get_source() == sel_iterm->get_source()) {
      sel = sgate->get_input_term(i);
      other = sgate->get_input_term(1 - i);
      break;
    }
  if (!sel) return nullptr;
  OPT_ASSERT(sel->get_source() == sel_iterm->get_source());
  OPT_ASSERT(cdb_is_connected (other));
  CDB_SGATE_NODE* mux = sutil_synth_mux_sgate(netlist, sgate);
  sutil_copy_fanin(sel, mux->get_input_term(CDB_MUX_SEL));
  // AND: sel ? other : 0. OR: sel ? 1 : other.
  if (is_and) {
    sutil_copy_fanin(other, mux->get_input_term(CDB_MUX_D1));
    mux->get_input_term(CDB_MUX_D0)->set_gnd();
  } else {
    sutil_copy_fanin(other, mux->get_input_term(CDB_MUX_D0));
    mux->get_input_term(CDB_MUX_D1)->set_vcc();
  }
  if (mux->get_input_term(CDB_MUX_SEL)->is_inverted() != sel_iterm->is_inverted()) rtl_flip_mux_sel_polarity(mux);
  CDB_SGATE_OTERM* out = sgate->get_single_oterm();
  mux->get_single_oterm()->adopt_fanouts(out, out->is_inverted());
  return mux;
}

// ---------------------------------------------------------------------------------------------
// Bus links
// ---------------------------------------------------------------------------------------------

bool opt_repair_bus_wire(RTL_OPERATOR* op, CDB_SGATE_OTERM* oterm, CDB_SGATE_ITERM* iterm) {
  OPT_ASSERT(oterm && iterm);
  OPT_ASSERT(cdb_is_connected (iterm));
  if (iterm->get_source() == oterm && !iterm->is_inverted()) return true;
  CDB_SGATE_NODE* adder = oterm->get_my_node();
  if (!sutil_is_a_add_op(adder)) return false;
  CDB_SGATE_OPERATOR* add = adder->cast_to_operator();
  CDB_SGATE_OPER_PORT_ENTRY* out = add->get_port(CDB_OPER_PORT_TYPE_O);
  if (!out || out->get_width() == 0 || out->get_oterm(0) != oterm) return false;
  CDB_SGATE_OPER_PORT_ENTRY* pa = add->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* pb = add->get_port(CDB_OPER_PORT_TYPE_B);
  if (!pa || !pb || pa->get_width() == 0 || pb->get_width() == 0) return false;
  CDB_SGATE_ITERM* a0_iterm = pa->get_iterm(0);
  CDB_SGATE_ITERM* b0_iterm = pb->get_iterm(0);
  OPT_ASSERT(cdb_is_connected (a0_iterm));
  OPT_ASSERT(cdb_is_connected (b0_iterm));
  if (!b0_iterm->is_vcc()) return false;
  // A live carry-in changes the sum bit, so such an adder links nothing.
  CDB_SGATE_ITERM* cin_iterm = sutil_fetch_cin_iterm(adder);
  if (!(!cin_iterm || !cin_iterm->is_connected() || cin_iterm->is_gnd())) return false;
  // Sum bit 0 of A + 1 is the complement of A0.
  if (!a0_iterm->get_source() || iterm->get_source() != a0_iterm->get_source() ||
      iterm->is_inverted() == a0_iterm->is_inverted())
    return false;
  oterm->insert_fanout(iterm);
  iterm->set_inverted(oterm->is_inverted());
  if (op && op->m_verbose) opt_debug("1 bus wire corrected");
  return true;
}

bool opt_link_bus_ports(RTL_OPERATOR* op, CDB_SGATE_OPER_PORT_ENTRY* port_src,
                        CDB_SGATE_OPER_PORT_ENTRY* port_dst) {
  OPT_ASSERT(port_src && port_dst);
  OPT_ASSERT(port_src->get_dir() == CDB_OPER_PORT_DIR_OUT);
  OPT_ASSERT(port_dst->get_dir() == CDB_OPER_PORT_DIR_IN);
  OPT_ASSERT(port_dst->get_width() > 1);
  OPT_ASSERT(port_src->get_width() > 1);
  const unsigned width = std::max(port_src->get_width(), port_dst->get_width());
  bool linked = true;
  for (unsigned i = 0; i < width; ++i) {
    CDB_SGATE_OTERM* o = port_src->get_oterm(i);
    CDB_SGATE_ITERM* t = port_dst->get_iterm(i);
    if (!o || !t) {
      linked = false;
      continue;
    }
    if (!opt_repair_bus_wire(op, o, t)) linked = false;
  }
  return linked;
}

int opt_bus_mux_and_or_to_muxes(CDB_SGATE_OPER_PORT_ENTRY* port, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(port);
  const unsigned width = port->get_width();
  OPT_ASSERT(width > 1);
  std::vector<CDB_SGATE_NODE*> muxes, others;
  bool multi = false, non_mux = false;
  opt_collect_muxes_fed_by_oport(port, &muxes, &others, &multi, &non_mux);
  if (multi || muxes.empty() || others.empty()) return 0;
  CDB_SGATE_ITERM* select = nullptr;
  for (CDB_SGATE_NODE* mux : muxes) {
    OPT_ASSERT(sutil_is_a_mux (mux));
    CDB_SGATE_ITERM* s = mux->get_input_term(CDB_MUX_SEL);
    if (!select) select = s;
    else if (!sutil_same_source(select, s)) return 0;
  }
  if (!cdb_is_connected(select) || !select->get_source()) return 0;
  int turned = 0;
  for (CDB_SGATE_NODE* g : others)
    if (opt_and_or_to_mux_on_select(g, select, netlist)) ++turned;
  return turned;
}

// Bus-link repair: input buses that are almost driven bit for bit by one output bus are linked to
// it where the odd bits carry the same signal, buses that feed 2:1 MUXes on one select have the
// ANDs and ORs of that select among their other fanouts turned into MUXes, and cascaded adders are
// merged. Sweeps at the end, always.
void opt_repair_buses(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist) {
  GEN_PROFILER scope("OPT", "opt_repair_buses");
  int installed = 0, padded = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
    CDB_SGATE_NODE* node = *it++;
    CDB_SGATE_OPERATOR* oper = node->cast_to_operator();
    if (!oper) continue;
    // The port table may not change while we walk it: take a copy.
    std::vector<CDB_SGATE_OPER_PORT_ENTRY*> ports(oper->begin_const_port_entry_table(),
                                                  oper->end_const_port_entry_table());
    for (CDB_SGATE_OPER_PORT_ENTRY* port : ports) {
      if (port->get_width() < 2) continue;
      if (port->get_dir() == CDB_OPER_PORT_DIR_IN) {
        uint32_t wires = 0;
        CDB_SGATE_OPER_PORT_ENTRY* src = opt_get_dominant_source_oport(port, &wires);
        if (src && wires < port->get_width()) opt_link_bus_ports(op, src, port);
      } else {
        installed += opt_bus_mux_and_or_to_muxes(port, netlist);
      }
    }
    if (sutil_is_a_add_op(node) && opt_merge_cascaded_adders(node)) ++padded;
  }
  if (op->m_verbose) {
    opt_debug("Installed %d 2:1 MUXes during bus repair", installed);
    opt_debug("Padded %d adders to make bus links", padded);
  }
  netlist->prepare_for_use();
  netlist->sweep();
}
