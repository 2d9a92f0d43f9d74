// Choice gates: offering (a lowered, LUT-mapped copy of a small netlist, or an unmapped copy of
// given cells, beside the original), their resolution by area, and the repair of register
// feedbacks that run through a choice between two registers.
#include "opt_choice.h"

#include <vector>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_choice_int.h"
#include "opt_msgs.h"
#include "opt_other_subnet.h"
#include "sutil_choice.h"
#include "sutil_dff.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_subnet.h"
#include "sutil_unmapper.h"

namespace {

[[noreturn]] void choice_internal_error(const char* condition, int line) {
  MSG_INTERNAL_ERROR::report(condition, "OPT", "opt_choice", line);
}
#define CHOICE_ASSERT(cond, text)                           \
  do {                                                      \
    if (!(cond)) choice_internal_error(text, __LINE__);     \
  } while (0)

// The device family code the host's unmapper is built with for the unmapped copies.
constexpr unsigned k_unmap_family = 58;

std::vector<CDB_SGATE_OPERATOR*> collect_choice_gates(const CDB_SGATE_NETLIST* netlist) {
  std::vector<CDB_SGATE_OPERATOR*> gates;
  if (!sutil_has_operators(netlist, CDB_OPER_CHOICE)) return gates;
  for (CDB_SGATE_NODE* n : netlist->get_nodes())
    if (sutil_is_a_choice_op(n)) gates.push_back(n->cast_to_operator());
  return gates;
}

// The connected, driven inputs of a side's port.
std::vector<CDB_SGATE_ITERM*> driven_inputs(const CDB_SGATE_OPER_PORT_ENTRY* port) {
  std::vector<CDB_SGATE_ITERM*> list;
  if (!port) return list;
  for (unsigned i = 0; i < port->get_width(); ++i) {
    CDB_SGATE_ITERM* t = port->get_iterm(i);
    if (cdb_is_connected(t) && t->get_source()) list.push_back(t);
  }
  return list;
}

// Every bit resolved through one side (bits without readers are left for the detaching pass).
void resolve_all_bits(CDB_SGATE_OPERATOR* gate, bool side_a) {
  const OPT_CHOICE_PORTS p = opt_choice_ports(gate);
  const CDB_SGATE_OPER_PORT_ENTRY* from = side_a ? p.a : p.b;
  for (unsigned i = 0; i < p.width; ++i) {
    CDB_SGATE_OTERM* o = p.o->get_oterm(i);
    if (o && o->has_fanout()) sutil_short_thru(from->get_iterm(i), o);
  }
}

}  // namespace

OPT_CHOICE_PORTS opt_choice_ports(CDB_SGATE_OPERATOR* gate) {
  OPT_CHOICE_PORTS p;
  p.a = gate->get_port(CDB_OPER_PORT_TYPE_A);
  p.b = gate->get_port(CDB_OPER_PORT_TYPE_B);
  p.o = gate->get_port(CDB_OPER_PORT_TYPE_O);
  CHOICE_ASSERT(p.a && p.b && p.o, "port_a && port_b && port_o");
  p.width = p.a->get_width();
  CHOICE_ASSERT(p.width == p.b->get_width(), "width == port_b->get_width()");
  CHOICE_ASSERT(p.width == p.o->get_width(), "width == port_o->get_width()");
  return p;
}

// ---------------------------------------------------------------------------------------------
// Area
// ---------------------------------------------------------------------------------------------

int opt_choice_gate_cost(const CDB_SGATE_NODE* gate) {
  switch (gate->get_sgate_type()) {
    case CDB_SGATE_LUT_ENUM:
      switch (sutil_count_used_lut_inputs(gate)) {
        case 2: return 10;
        case 3: return 30;
        case 4: return 40;
        case 5: return 50;
        case 6: return 90;
        default: return 0;
      }
    case CDB_SGATE_COMB_ENUM: {
      const unsigned n = gate->get_input_count();
      return n >= 2 ? 10 * static_cast<int>(n - 1) : 0;
    }
    case CDB_SGATE_MUX_ENUM: return 30;
    case CDB_SGATE_OPERATOR_ENUM: {
      const auto* op = static_cast<const CDB_SGATE_OPERATOR*>(gate);
      const unsigned kind = op->get_oper_type();
      if (kind != CDB_OPER_ADDITION && kind != CDB_OPER_LESS_THAN && kind != CDB_OPER_ADDSUB) return -1;
      const CDB_SGATE_OPER_PORT_ENTRY* a = op->get_port(CDB_OPER_PORT_TYPE_A);
      return 30 * static_cast<int>(a ? a->get_width() : 0);
    }
    default: return -1;
  }
}

int opt_choice_cone_cost(const std::vector<CDB_SGATE_NODE*>& gates) {
  int total = 0;
  for (const CDB_SGATE_NODE* g : gates) {
    const int c = opt_choice_gate_cost(g);
    if (c < 0) return -1;
    total += c;
  }
  return total;
}

// The gates that would die if the listed inputs were cut: each level cuts the inputs the level
// before appended, at most five levels, and every cut is made good again afterwards.
void opt_choice_fanout_free_cone(std::vector<CDB_SGATE_ITERM*> list, std::vector<CDB_SGATE_NODE*>* fo_free_gates) {
  CHOICE_ASSERT(fo_free_gates->size() == 0, "fo_free_gates->size() == 0");
  std::vector<std::pair<CDB_SGATE_ITERM*, CDB_SGATE_OTERM*>> cut;
  size_t begin = 0;
  for (int level = 0; level < 5 && begin < list.size(); ++level) {
    const size_t end = list.size();
    for (size_t k = begin; k < end; ++k) {
      CDB_SGATE_ITERM* iterm = list[k];
      CHOICE_ASSERT(iterm, "iterm");
      if (!cdb_is_connected(iterm) || !iterm->get_source()) continue;
      CDB_SGATE_OTERM* driver = iterm->get_source();
      cut.emplace_back(iterm, driver);
      iterm->disconnect_from_source(2);
      CDB_SGATE_NODE* gate = driver->get_my_node();
      if (driver->has_fanout() || gate->has_fanout()) continue;
      fo_free_gates->push_back(gate);
      for (CDB_SGATE_ITERM* in : gate->iterms())
        if (cdb_is_connected(in)) list.push_back(in);
    }
    begin = end;
  }
  // insert_fanin keeps each input's inversion.
  for (auto& [iterm, driver] : cut) iterm->insert_fanin(driver);
}

OPT_CHOICE_AREA opt_choice_compare_area(CDB_SGATE_OPERATOR* gate) {
  const OPT_CHOICE_PORTS p = opt_choice_ports(gate);
  opt_debug("Considering Area for choice %s", gate->get_debug_name().c_str());
  std::vector<CDB_SGATE_NODE*> cone_a, cone_b;
  opt_debug("  side A");
  opt_choice_fanout_free_cone(driven_inputs(p.a), &cone_a);
  opt_debug("  side B");
  opt_choice_fanout_free_cone(driven_inputs(p.b), &cone_b);
  opt_debug("  %d gates vs %d gates", static_cast<int>(cone_a.size()), static_cast<int>(cone_b.size()));
  for (const CDB_SGATE_NODE* g : cone_a) opt_debug("   A: %s %s", g->get_type_name(), g->get_debug_name().c_str());
  for (const CDB_SGATE_NODE* g : cone_b) opt_debug("   B: %s %s", g->get_type_name(), g->get_debug_name().c_str());
  if (cone_a.empty()) return OPT_CHOICE_AREA::PREFER_B;
  if (cone_b.empty()) return OPT_CHOICE_AREA::PREFER_A;
  const int ca = opt_choice_cone_cost(cone_a), cb = opt_choice_cone_cost(cone_b);
  opt_debug("   cost estimate %d vs %d", ca, cb);
  return opt_choice_area_decision(ca, cb);
}

OPT_CHOICE_AREA opt_choice_area_decision(int cost_a, int cost_b) {
  if (cost_a < 0 || cost_b < 0) return OPT_CHOICE_AREA::UNDECIDED;
  if (cost_a == 0) return OPT_CHOICE_AREA::PREFER_B;
  // Side B wins ties and near-ties; side A must be at least 30 % cheaper.
  if (cost_b * 100 / cost_a <= 100) return OPT_CHOICE_AREA::PREFER_B;
  if (cost_b == 0) return OPT_CHOICE_AREA::PREFER_A;
  if (cost_a * 100 / cost_b <= 70) return OPT_CHOICE_AREA::PREFER_A;
  return OPT_CHOICE_AREA::UNDECIDED;
}

bool opt_choice_resolve_by_area(CDB_SGATE_OPERATOR* choice_gate) {
  CHOICE_ASSERT(sutil_is_a_choice_op(choice_gate), "sutil_is_a_choice_op (choice_gate)");
  const OPT_CHOICE_PORTS p = opt_choice_ports(choice_gate);
  // Bits with one answer whatever the area: both sides the same signal, or a constant side.
  for (unsigned i = 0; i < p.width; ++i) {
    CDB_SGATE_OTERM* o = p.o->get_oterm(i);
    if (!o || !o->has_fanout()) continue;
    CDB_SGATE_ITERM *a = p.a->get_iterm(i), *b = p.b->get_iterm(i);
    if (!sutil_same_source(a, b) && !a->is_vcc_or_gnd() && !b->is_vcc_or_gnd()) continue;
    sutil_short_thru(a->get_source() && b->is_vcc_or_gnd() ? b : a, o);
  }
  // Bits without readers let go of both sides, so that their cones can be swept.
  bool changed = false;
  for (unsigned i = 0; i < p.width; ++i) {
    CDB_SGATE_OTERM* o = p.o->get_oterm(i);
    if (o && o->has_fanout()) continue;
    CDB_SGATE_ITERM *a = p.a->get_iterm(i), *b = p.b->get_iterm(i);
    if (a->is_vcc() && b->is_vcc()) continue;
    for (CDB_SGATE_ITERM* t : {a, b}) {
      t->disconnect_from_source(2);
      t->set_inverted(false);
      t->set_vcc();
    }
    changed = true;
  }
  if (!choice_gate->has_fanout()) return changed;
  switch (opt_choice_compare_area(choice_gate)) {
    case OPT_CHOICE_AREA::PREFER_A:
      opt_debug("Choice %s side A has a clear area advantage", choice_gate->get_debug_name().c_str());
      resolve_all_bits(choice_gate, true);
      return true;
    case OPT_CHOICE_AREA::PREFER_B:
      opt_debug("Choice %s side B has a clear area advantage", choice_gate->get_debug_name().c_str());
      resolve_all_bits(choice_gate, false);
      return true;
    case OPT_CHOICE_AREA::UNDECIDED: break;
  }
  return changed;
}

// ---------------------------------------------------------------------------------------------
// Offering
// ---------------------------------------------------------------------------------------------

bool opt_choice_netlist_qualifies(const CDB_SGATE_NETLIST* netlist) {
  if (netlist->get_gate_count() > 1000) return false;
  unsigned logic = 0, operators = 0, registers = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    switch (n->get_sgate_type()) {
      case CDB_SGATE_COMB_ENUM:
      case CDB_SGATE_MUX_ENUM: ++logic; continue;
      case CDB_SGATE_DFF_ENUM: ++registers; continue;
      case CDB_SGATE_OPERATOR_ENUM: {
        const unsigned kind = n->cast_to_operator()->get_oper_type();
        if (kind == CDB_OPER_ADDITION || kind == CDB_OPER_LESS_THAN || kind == CDB_OPER_MUX ||
            kind == CDB_OPER_SELECT || kind == CDB_OPER_DECODE) {
          ++operators;
          continue;
        }
        return false;
      }
      case CDB_SGATE_IO_ENUM:
        if (n->cast_to_io()->get_io_type() == CDB_IO_INPUT || sutil_is_a_output_pin(n)) continue;
        return false;
      default: return false;
    }
  }
  return logic + operators + registers > 0;
}

// A copy of the whole netlist is lowered and mapped afresh to LUTs; the copy's outputs stand
// beside the originals as side B of one choice gate, whose readers are the original readers. The
// netlist roughly doubles until decide_choices sweeps the losing side. The mappers are not made
// thread-safe: a parallel run skips the step before anything is cut.
void opt_offer_choices(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade) {
  if (!opt_choice_netlist_qualifies(netlist)) return;
  opt_debug("Accepted for choice gating.");
  if (!opt_mappers_may_run("offer_choices")) return;
  std::vector<CDB_SGATE_NODE*> gates;
  for (CDB_SGATE_NODE* n : netlist->get_nodes())
    if (!sutil_is_a_pin(n)) gates.push_back(n);
  OPT_OTHER_SUBNET subnet(netlist, facade);
  subnet.create_subnetlist(&gates);
  opt_splatter(subnet.m_subnet, facade, false);
  subnet.lut_map(1, 6, 35);
  subnet.stitch_back_with_choice();
}

void opt_create_choices_for_all_sgates_based_on_unmapping(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade,
                                                          std::vector<CDB_SGATE_NODE*>& gates) {
  SUTIL_WYSIWYG_UNMAPPER unmapper(false, false, false, false, 1, true, false, k_unmap_family);
  OPT_OTHER_SUBNET subnet(netlist, facade);
  subnet.create_subnetlist(&gates);
  unmapper.unmap_netlist(subnet.m_subnet, true, true, true, true, false, false);
  subnet.stitch_back_with_choice();
}

// ---------------------------------------------------------------------------------------------
// Area resolution
// ---------------------------------------------------------------------------------------------

// Passes over the choice gates until one changes nothing: each pass resolves the bits that have
// one answer, picks a side where one is clearly smaller, and lets dead bits go. Effort 10 then
// forces side A on what is left; a negative effort only sweeps. Reads no ini switch.
void opt_decide_choices(CDB_SGATE_NETLIST* netlist, int effort) {
  std::vector<CDB_SGATE_OPERATOR*> gates = collect_choice_gates(netlist);
  if (!gates.empty() && effort >= 0) {
    bool changed = true;
    while (changed) {
      changed = false;
      for (CDB_SGATE_OPERATOR* g : gates) changed = opt_choice_resolve_by_area(g) || changed;
    }
  }
  if (effort == 10)
    for (CDB_SGATE_OPERATOR* g : gates)
      if (g->has_fanout()) resolve_all_bits(g, true);
  if (!gates.empty()) netlist->sweep();
  opt_debug("Looked at %d choice gates", static_cast<int>(gates.size()));
}

// ---------------------------------------------------------------------------------------------
// Feedback repair
// ---------------------------------------------------------------------------------------------

namespace {

bool feeds_through_cone(CDB_SGATE_NODE* gate) {
  switch (gate->get_sgate_type()) {
    case CDB_SGATE_LUT_ENUM:
    case CDB_SGATE_COMB_ENUM:
    case CDB_SGATE_BUFFER_ENUM:
    case CDB_SGATE_CSUM_ENUM:
    case CDB_SGATE_OPERATOR_ENUM: return true;
    default: return false;
  }
}

// Whether every path from f stays inside the data cone of the register (outputs marked with
// walk) and ends at the register's data input.
bool reaches_only_data_input(CDB_SGATE_ITERM* f, const CDB_SGATE_ITERM* data, uint32_t walk) {
  std::vector<CDB_SGATE_ITERM*> stack{f};
  std::vector<CDB_SGATE_OTERM*> expanded;
  while (!stack.empty()) {
    CDB_SGATE_ITERM* t = stack.back();
    stack.pop_back();
    if (t == data) continue;
    CDB_SGATE_NODE* gate = t->get_my_node();
    const CDB_SGATE_TYPE type = gate->get_sgate_type();
    if (type != CDB_SGATE_LUT_ENUM && type != CDB_SGATE_COMB_ENUM && !sutil_is_a_buffer(gate, true) &&
        type != CDB_SGATE_OPERATOR_ENUM)
      return false;
    for (CDB_SGATE_OTERM* o : gate->oterms()) {
      if (!o) continue;
      if (o->get_aux() != walk) return false;
      // Outputs are marked at most once per feedback input: their second word says so.
      if (o->get_aux2() == 1) continue;
      o->set_aux2(1);
      expanded.push_back(o);
      for (CDB_SGATE_ITERM* r : o->fanouts()) stack.push_back(r);
    }
  }
  for (CDB_SGATE_OTERM* o : expanded) o->set_aux2(0);
  return true;
}

}  // namespace

bool opt_choice_repair_feedbacks(CDB_SGATE_NODE* dff, CDB_SGATE_OTERM* choice_oterm, uint32_t walk) {
  CHOICE_ASSERT(sutil_is_a_dff(dff, true), "sutil_is_a_dff(dff,true)");
  CDB_SGATE_ITERM* data = sutil_get_dff_data(dff);
  std::vector<CDB_SGATE_ITERM*> feedbacks;
  std::vector<CDB_SGATE_OTERM*> queue;
  auto mark = [&](CDB_SGATE_OTERM* t) {
    t->set_aux(walk);
    t->set_aux2(0);
    queue.push_back(t);
  };
  if (data && data->get_source() == choice_oterm)
    feedbacks.push_back(data);
  else if (data && data->get_source())
    mark(data->get_source());
  for (size_t k = 0; k < queue.size(); ++k) {
    CDB_SGATE_OTERM* oterm = queue[k];
    CHOICE_ASSERT(oterm != choice_oterm, "oterm != choice_oterm");
    CDB_SGATE_NODE* gate = oterm->get_my_node();
    if (!feeds_through_cone(gate)) continue;
    for (CDB_SGATE_ITERM* in : gate->iterms()) {
      if (!cdb_is_connected(in) || !in->get_source()) continue;
      if (in->get_source() == choice_oterm) {
        feedbacks.push_back(in);
      } else if (in->get_source()->get_aux() != walk) {
        mark(in->get_source());
      }
    }
  }
  CDB_SGATE_OTERM* q = dff->get_output_term(0);
  bool rewired = false;
  for (CDB_SGATE_ITERM* f : feedbacks) {
    if (f->get_source() != choice_oterm || !reaches_only_data_input(f, data, walk)) continue;
    const bool invert = f->is_inverted();
    f->disconnect_from_source(2);
    f->insert_fanin(q);
    CHOICE_ASSERT(invert == f->is_inverted(), "invert == iterm->is_inverted()");
    rewired = true;
  }
  return rewired;
}

// Where a bit chooses between two registers, a register whose next-state logic reads the choice
// output can read its own output instead: if the choice keeps that register it is the same value,
// and if it drops it the register dies with its logic. Uses the output terminals' aux words.
void opt_fix_dazo_choice_fbks(CDB_SGATE_NETLIST* netlist) {
  for (CDB_SGATE_NODE* n : netlist->get_nodes())
    for (CDB_SGATE_OTERM* t : n->oterms())
      if (t) {
        t->set_aux(0);
        t->set_aux2(0);
      }
  uint32_t walk = 1;
  int gates_fixed = 0;
  for (CDB_SGATE_OPERATOR* gate : collect_choice_gates(netlist)) {
    const OPT_CHOICE_PORTS p = opt_choice_ports(gate);
    bool replaced = false;
    for (unsigned i = 0; i < p.width; ++i) {
      CDB_SGATE_ITERM *a = p.a->get_iterm(i), *b = p.b->get_iterm(i);
      CHOICE_ASSERT(cdb_is_connected(a) && cdb_is_connected(b), "cdb_is_connected(iterm_a) && cdb_is_connected(iterm_b)");
      if (!a->get_source() || !b->get_source()) continue;
      CDB_SGATE_NODE *ra = a->get_source()->get_my_node(), *rb = b->get_source()->get_my_node();
      if (!sutil_is_a_dff(ra, true) || !sutil_is_a_dff(rb, true) || ra == rb) continue;
      CDB_SGATE_OTERM* o = p.o->get_oterm(i);
      replaced = opt_choice_repair_feedbacks(ra, o, walk) || replaced;
      ++walk;
      replaced = opt_choice_repair_feedbacks(rb, o, walk) || replaced;
      ++walk;
    }
    if (replaced) ++gates_fixed;
  }
  if (gates_fixed >= 1) opt_debug("Replaced %d qfbks on choice gates", gates_fixed);
}
