// Adder clean-up: the driver of the step work_over_adders, adder construction and port
// operations, carry-in and carry-out absorption, and the value bounds of adders.
//
// The rules themselves live in opt_op_add_simplify.cpp (per-adder simplification and the low
// end), opt_op_add_lower.cpp (lowering to logic, silly adders, ADDSUB twins) and
// opt_op_add_chain.cpp (cascades, pairs, chains, splicing, muxed increments, special adders).
#include <algorithm>
#include <vector>

#include "cfg_ini.h"
#include "gen_profiler.h"
#include "mem_tracked.h"
#include "opt_op_add_int.h"
#include "opt_pending.h"
#include "sutil_ops.h"

using namespace opt_add;

bool opt_add::depends_on(const CDB_SGATE_ITERM* t, const CDB_SGATE_NODE* node) {
  if (!t || !t->get_source()) return false;
  constexpr size_t k_budget = 256;
  std::vector<const CDB_SGATE_NODE*> stack{t->get_source()->get_my_node()};
  std::vector<const CDB_SGATE_NODE*> seen;
  while (!stack.empty()) {
    const CDB_SGATE_NODE* n = stack.back();
    stack.pop_back();
    if (n == node) return true;
    if (std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
    seen.push_back(n);
    if (seen.size() > k_budget) return true;
    // A register or latch ends the combinational path.
    if (n->get_sgate_type() == CDB_SGATE_DFF_ENUM || n->get_sgate_type() == CDB_SGATE_LATCH_ENUM) continue;
    for (const CDB_SGATE_ITERM* in : n->iterms())
      if (in && in->get_source()) stack.push_back(in->get_source()->get_my_node());
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Construction and port operations
// ---------------------------------------------------------------------------------------------

CDB_SGATE_NODE* opt_create_adder_operator(const CDB_SGATE_NODE* name_gate, unsigned how_wide,
                                          CDB_SGATE_NETLIST* netlist) {
  OPT_ADD_CHECK(name_gate && netlist, "name_gate && netlist");
  OPT_ADD_CHECK(how_wide > 0, "how_wide > 0");
  auto* adder = new CDB_SGATE_OPERATOR(name_gate->get_name().c_str(), CDB_OPER_ADDITION);
  netlist->add_node(adder, true);
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(adder);
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(adder);
  OPT_ADD_CHECK(pa && pb && po, "port_a && port_b && port_o");
  for (unsigned i = 0; i < how_wide; ++i) {
    new_port_iterm(pa, i)->set_gnd();
    new_port_iterm(pb, i)->set_gnd();
    new_port_oterm(po, i);
  }
  rtl_synth_op_name(adder, name_gate);
  return adder;
}

CDB_SGATE_ITERM* opt_fetch_or_create_cin_iterm(CDB_SGATE_NODE* op) {
  OPT_ADD_CHECK(sutil_is_a_op(op), "sutil_is_a_op (op)");
  rtl_check_create_iterm(port_of(op, CDB_OPER_PORT_TYPE_CIN), op, 0, false);
  return sutil_fetch_cin_iterm(op);
}

void opt_drop_iport_high_bit(CDB_SGATE_OPER_PORT_ENTRY* port, CDB_SGATE_NODE* node) {
  OPT_ADD_CHECK(port && port->get_dir() == CDB_OPER_PORT_DIR_IN, "port->get_dir() == CDB_OPER_PORT_DIR_IN");
  OPT_ADD_CHECK(port->get_owner() == node, "port->get_owner() == node");
  const unsigned width = port->get_width();
  OPT_ADD_CHECK(width >= 2, "width >= 2");
  CDB_SGATE_ITERM* iterm = port->get_iterm(width - 1);
  OPT_ADD_CHECK(cdb_is_connected(iterm), "cdb_is_connected (iterm)");
  iterm->disconnect_from_source();
  port->drop_high_bit();  // removes the terminal from the node's fan-in and destroys it
  OPT_ADD_CHECK(port->get_width() == width - 1, "port->get_width() == width-1");
}

void opt_delete_oterm(CDB_SGATE_OTERM* oterm) {
  if (!oterm) return;
  if (CDB_SGATE_NODE* node = oterm->get_my_node()) {
    node->remove_unordered_fanout_term(oterm);
  } else {
    mem_delete_object(oterm);
  }
}

static void check_adder_with_gnd_cin(CDB_SGATE_NODE* adder) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  OPT_ADD_CHECK(cin_is_zero(adder), "!cin_iterm || cin_iterm->is_gnd()");
}

bool opt_adder_adds_zero(CDB_SGATE_NODE* adder) {
  check_adder_with_gnd_cin(adder);
  return port_is_zero(port_a(adder)) || port_is_zero(port_b(adder));
}

bool opt_adder_adds_one(CDB_SGATE_NODE* adder) {
  check_adder_with_gnd_cin(adder);
  unsigned pos = 0;
  if (sutil_port_is_one_hot(port_a(adder), &pos) && pos == 0) return true;
  return sutil_port_is_one_hot(port_b(adder), &pos) && pos == 0;
}

CDB_SGATE_NODE* opt_adder_feeding_iport(CDB_SGATE_OPER_PORT_ENTRY* port) {
  CDB_SGATE_NODE* adder = sutil_get_port_owner(port);
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  const unsigned w = width_of(port_a(adder));
  if (w < 2 || width_of(port_b(adder)) != w) return nullptr;
  uint32_t count = 0;
  CDB_SGATE_OPER_PORT_ENTRY* src = opt_get_dominant_source_oport(port, &count);
  if (!src || !opt_iport_fed_by_oport(port, src, true)) return nullptr;
  CDB_SGATE_NODE* feeder = sutil_get_port_owner(src);
  if (!sutil_is_a_add_op(feeder) || src->get_type() != CDB_OPER_PORT_TYPE_O) return nullptr;
  if (width_of(port_a(feeder)) != w || width_of(port_b(feeder)) != w) return nullptr;
  // The port must read the feeder's outputs as they are computed.
  for (unsigned i = 0; i < port->get_width(); ++i)
    if (!is_fed_by(port->get_iterm(i), src->get_oterm(i))) return nullptr;
  return feeder;
}

void opt_create_full_adder_cells(CDB_SGATE_OTERM* a, bool invert_a, CDB_SGATE_OTERM* b, bool invert_b,
                                 CDB_SGATE_OTERM* c, bool invert_c, CDB_SGATE_OTERM** carry_out,
                                 CDB_SGATE_OTERM** sum_out, CDB_SGATE_NETLIST* netlist,
                                 const CDB_SGATE_NODE* name_gate) {
  OPT_ADD_CHECK(carry_out, "carry_out");
  OPT_ADD_CHECK(sum_out, "sum_out");
  OPT_ADD_CHECK(netlist, "netlist");
  auto make = [&](CDB_COMB_TYPE type, const char* suffix) {
    auto* gate = new CDB_SGATE_COMB(nullptr, type, true);
    sutil_create_synthesized_name(gate, name_gate, suffix);
    netlist->add_node(gate, true);
    return gate;
  };
  CDB_SGATE_COMB* sum = make(CDB_COMB_XOR, "xor");
  CDB_SGATE_COMB* carry = make(CDB_COMB_OR, "or");
  CDB_SGATE_COMB* ab = make(CDB_COMB_AND, "and");
  CDB_SGATE_COMB* bc = make(CDB_COMB_AND, "and");
  CDB_SGATE_COMB* ac = make(CDB_COMB_AND, "and");
  opt_add_comb_input(sum, a, invert_a);
  opt_add_comb_input(sum, b, invert_b);
  opt_add_comb_input(sum, c, invert_c);
  opt_add_comb_input(ab, a, invert_a);
  opt_add_comb_input(ab, b, invert_b);
  opt_add_comb_input(bc, b, invert_b);
  opt_add_comb_input(bc, c, invert_c);
  opt_add_comb_input(ac, a, invert_a);
  opt_add_comb_input(ac, c, invert_c);
  carry->insert_unordered_fanin(ab->get_output_term(0), false);
  carry->insert_unordered_fanin(ac->get_output_term(0), false);
  carry->insert_unordered_fanin(bc->get_output_term(0), false);
  *carry_out = carry->get_output_term(0);
  *sum_out = sum->get_output_term(0);
}

// ---------------------------------------------------------------------------------------------
// Carry-in and carry-out absorption
// ---------------------------------------------------------------------------------------------

// A live carry-in becomes a new bit 0 of A and B whose carry into bit 1 is the old carry-in: the
// bits of a two-input AND that feeds only the carry-in, or the carry-in itself and VCC.
bool opt_absorb_adder_cin(CDB_SGATE_NODE* adder) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  CDB_SGATE_ITERM* c = sutil_fetch_cin_iterm(adder);
  if (cin_is_zero(adder)) return false;
  CDB_SGATE_ITERM* x = nullptr;
  CDB_SGATE_ITERM* y = nullptr;
  CDB_SGATE_OTERM* src = c->get_source();
  if (src && !c->is_inverted() && !src->is_inverted() && src->has_fanout_exactly(1) &&
      sutil_is_a_two_and(src->get_my_node())) {
    sutil_grab_both_iterms(src->get_my_node(), &x, &y);
    opt_debug_level(3, "Absorbing 2AND UID %s feeding CIN", src->get_my_node()->get_debug_name().c_str());
  }
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(adder);
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(adder);
  sutil_shift_port(pa, 1);
  sutil_shift_port(pb, 1);
  sutil_shift_port(po, 1);
  CDB_SGATE_ITERM* new_a = new CDB_SGATE_ITERM(adder);
  new_a->set_port_type(CDB_OPER_PORT_TYPE_A);
  pa->set_iterm(0, new_a);
  sutil_copy_fanin(x ? x : c, new_a);
  CDB_SGATE_ITERM* new_b = new CDB_SGATE_ITERM(adder);
  new_b->set_port_type(CDB_OPER_PORT_TYPE_B);
  pb->set_iterm(0, new_b);
  if (y) sutil_copy_fanin(y, new_b);
  else new_b->set_vcc();
  c->disconnect_from_source();
  c->set_gnd();
  CDB_SGATE_OTERM* new_o = new CDB_SGATE_OTERM(adder);
  new_o->set_port_type(CDB_OPER_PORT_TYPE_O);
  po->set_oterm(0, new_o);
  return true;
}

// Merges the first input gate of the same kind that feeds only this gate, uninverted.
bool opt_flatten_nested_comb(CDB_SGATE_NODE* base_gate) {
  OPT_ADD_CHECK(sutil_is_a_comb(base_gate), "sutil_is_a_comb (base_gate)");
  CDB_SGATE_ITERM* link = nullptr;
  for (CDB_SGATE_ITERM* iterm : base_gate->iterms()) {
    OPT_ADD_CHECK(cdb_is_connected(iterm), "cdb_is_connected (iterm)");
    CDB_SGATE_OTERM* src = iterm->get_source();
    if (!src || iterm->is_inverted() || src->is_inverted() || !src->has_fanout_exactly(1)) continue;
    CDB_SGATE_NODE* drv = src->get_my_node();
    if (drv == base_gate || !sutil_is_a_comb(drv) || !same_kind_of_gate(drv, base_gate)) continue;
    link = iterm;
    break;
  }
  if (!link) return false;
  CDB_SGATE_NODE* drv = link->get_source()->get_my_node();
  const unsigned expected_fanin = base_gate->get_number_of_fanin() - 1 + drv->get_number_of_fanin();
  link->disconnect_from_source();
  base_gate->remove_unordered_fanin_term(link);
  for (CDB_SGATE_ITERM* iterm : drv->iterms()) {
    OPT_ADD_CHECK(cdb_is_connected(iterm), "cdb_is_connected (iterm)");
    if (iterm->get_source()) {
      opt_add_comb_input(base_gate, iterm->get_source(), iterm->is_inverted());
    } else {
      // A constant input: VCC is no driver uninverted, GND no driver inverted.
      opt_add_comb_input(base_gate, nullptr, iterm->is_gnd());
    }
  }
  OPT_ADD_CHECK(expected_fanin == base_gate->get_number_of_fanin(),
                "expected_fanin == base_gate->get_number_of_fanin()");
  return true;
}

void opt_normalize_cout_xor(CDB_SGATE_ITERM* cin_iterm, CDB_SGATE_NETLIST* netlist) {
  OPT_ADD_CHECK(cdb_is_connected(cin_iterm), "cdb_is_connected (cin_iterm)");
  OPT_ADD_CHECK(cin_iterm->get_source() && cin_iterm->get_source()->has_fanout_exactly(1),
                "cin_iterm->get_source()->has_fanout_exactly (1)");
  CDB_SGATE_NODE* xor_gate = cin_iterm->get_my_node();
  OPT_ADD_CHECK(sutil_is_a_xor(xor_gate), "sutil_is_a_xor (xor_gate)");
  unsigned num_inputs = xor_gate->get_number_of_fanin();
  OPT_ADD_CHECK(num_inputs > 0, "num_inputs > 0");
  while (num_inputs < 3 && opt_flatten_nested_comb(xor_gate)) num_inputs = xor_gate->get_number_of_fanin();
  while (num_inputs < 3) {
    opt_add_comb_input(xor_gate, nullptr, true);  // a constant 0
    ++num_inputs;
  }
  if (num_inputs > 3) {
    auto* extra = new CDB_SGATE_COMB(nullptr, CDB_COMB_XOR, true);
    sutil_create_synthesized_name(extra, xor_gate, "xor");
    netlist->add_node(extra, true);
    CDB_SGATE_ITERM* new_link = opt_add_comb_input(xor_gate, extra->get_output_term(0), false);
    ++num_inputs;
    while (num_inputs > 3) {
      CDB_SGATE_ITERM* move = nullptr;
      for (CDB_SGATE_ITERM* t : xor_gate->iterms()) {
        if (t != new_link && t != cin_iterm) {
          move = t;
          break;
        }
      }
      OPT_ADD_CHECK(move, "iter_iterm != xor_gate->end_iterm()");
      if (move->get_source()) opt_add_comb_input(extra, move->get_source(), move->is_inverted());
      else opt_add_comb_input(extra, nullptr, move->is_gnd());
      move->disconnect_from_source();
      xor_gate->remove_unordered_fanin_term(move);
      --num_inputs;
    }
  }
  OPT_ADD_CHECK(num_inputs == xor_gate->get_number_of_fanin(), "num_inputs == xor_gate->get_number_of_fanin()");
  OPT_ADD_CHECK(num_inputs == 3, "num_inputs == 3");
}

// Brings A, B and O of an adder to one width, n = the widest of the three, without changing what
// it computes: operand bits are extended as the operator reads them (GND, or the top bit when it
// is signed) and new output bits have no fanout. The carry-out stays the carry out of bit n - 1.
static void equalize_adder_widths(CDB_SGATE_NODE* adder) {
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(adder);
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(adder);
  const bool sgn = is_signed_op(adder);
  const unsigned n = std::max({width_of(pa), width_of(pb), width_of(po)});
  for (CDB_SGATE_OPER_PORT_ENTRY* p : {pa, pb}) {
    const unsigned w = p->get_width();
    for (unsigned i = w; i < n; ++i) {
      CDB_SGATE_ITERM* t = new_port_iterm(p, i);
      if (sgn && w > 0) sutil_copy_fanin(p->get_iterm(w - 1), t);
      else t->set_gnd();
    }
  }
  for (unsigned i = width_of(po); i < n; ++i) new_port_oterm(po, i);
}

// A used carry-out becomes a new top sum bit (adding GND and GND, or the two other inputs of a
// three-input XOR that the carry-out alone feeds, which the new bit then replaces). The XOR is
// taken in only when its other inputs are not computed from the adder itself, which would then
// read its own outputs; otherwise the carry-out is widened as a plain bit.
static bool xor_inputs_independent(const CDB_SGATE_ITERM* link, const CDB_SGATE_NODE* adder) {
  for (const CDB_SGATE_ITERM* t : link->get_my_node()->iterms())
    if (t != link && depends_on(t, adder)) return false;
  return true;
}

bool opt_widen_adder_cout(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  CDB_SGATE_OTERM* k = sutil_fetch_cout_oterm(adder);
  if (!has_fanout(k)) return false;
  if (!is_regular(adder)) equalize_adder_widths(adder);
  CDB_SGATE_OTERM* source = k;
  CDB_SGATE_ITERM* a = nullptr;
  CDB_SGATE_ITERM* b = nullptr;
  CDB_SGATE_ITERM* f = k->first_fanout();
  if (k->has_fanout_exactly(1) && sutil_is_a_xor(f->get_my_node()) && xor_inputs_independent(f, adder)) {
    CDB_SGATE_NODE* xor_gate = f->get_my_node();
    opt_normalize_cout_xor(f, netlist);
    source = xor_gate->get_output_term(0);
    const bool link_inverted = f->is_inverted() != k->is_inverted();
    f->disconnect_from_source();
    xor_gate->remove_unordered_fanin_term(f);
    sutil_grab_both_iterms(xor_gate, &a, &b);
    if (link_inverted) a->toggle_inverted();
  }
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(adder);
  const unsigned w = po->get_width();
  CDB_SGATE_OTERM* top = new_port_oterm(po, w);
  // The new bit computes the carry-out (a and b GND) or the XOR's value before its output inversion.
  move_fanouts(top, source);
  CDB_SGATE_ITERM* ta = new_port_iterm(port_a(adder), w);
  CDB_SGATE_ITERM* tb = new_port_iterm(port_b(adder), w);
  if (a) sutil_copy_fanin(a, ta);
  else ta->set_gnd();
  if (b) sutil_copy_fanin(b, tb);
  else tb->set_gnd();
  return true;
}

// Turns 2:1 MUXes fed twice by one carry-out into logic, then absorbs every adder's carry-in and
// widens every used carry-out. Returns the number of carry-ins absorbed plus carry-outs widened.
int RTL_OPERATOR::absorb_adder_couts(CDB_SGATE_NETLIST* netlist) {
  int converted = 0;
  if (sutil_has_operators(netlist, CDB_OPER_ADDITION))
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
      CDB_SGATE_NODE* node = *it++;
      if (!sutil_is_a_add_op(node)) continue;
      CDB_SGATE_OTERM* k = sutil_fetch_cout_oterm(node);
      if (!k || !k->has_fanout_exactly(2)) continue;
      CDB_SGATE_ITERM* f0 = k->first_fanout();
      CDB_SGATE_ITERM* f1 = f0->next_fanout();
      CDB_SGATE_NODE* mux = f0->get_my_node();
      if (mux != f1->get_my_node() || !sutil_is_a_mux(mux)) continue;
      if (!sutil_change_mux_to_comb(mux, netlist, MEM_MANAGER::get_default_segment(), false, true)) continue;
      if (!k->has_fanout()) sutil_isolate_orphaned_gates(k, netlist, false);
      ++converted;
      if (m_verbose) opt_debug("Changed 2:1 MUX %s to XOR to facilitate COUT absorb", mux->get_debug_name().c_str());
    }
  if (converted > 0) {
    netlist->prepare_for_use();
    netlist->sweep();
  }
  int count = 0;
  if (sutil_has_operators(netlist, CDB_OPER_ADDITION))
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
      CDB_SGATE_NODE* node = *it++;
      if (!sutil_is_a_add_op(node)) continue;
      if (opt_absorb_adder_cin(node)) ++count;
      if (opt_widen_adder_cout(node, netlist)) ++count;
    }
  if (count >= 1) opt_debug("Changed %d adder cin/cout ports to wider data", count);
  return count;
}

int RTL_OPERATOR::move_constant_port_to_b(CDB_SGATE_NODE* adder) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  if (sutil_op_iport_is_constant(adder, CDB_OPER_PORT_TYPE_A) && !sutil_op_iport_is_constant(adder, CDB_OPER_PORT_TYPE_B)) {
    sutil_swap_ports(port_a(adder), port_b(adder), m_verbose);
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Value bounds and topological ranking
// ---------------------------------------------------------------------------------------------

namespace {

// The first output terminal carries the rank and the auxiliary word of an adder.
CDB_SGATE_OTERM* rank_oterm(const CDB_SGATE_NODE* adder) { return adder->get_single_oterm(); }

// Auxiliary word of an adder that has no recorded bound (its rank is then 0).
constexpr uint32_t ADD_NO_BOUND = 1;

// Records a bound on the adder's first output terminal. A mask of all 32 bits bounds nothing a
// 32-bit output can carry, and in the rank it would read as "no rank": it is kept as no bound,
// which every reader of the bounds treats alike (each bit of the output may be 1).
void record_bound(CDB_SGATE_OTERM* oterm, uint32_t max_out) {
  if (max_out == UINT32_MAX) {
    oterm->set_aux(ADD_NO_BOUND);
    oterm->set_rank(0);
    return;
  }
  oterm->set_aux(ADD_VALID_NUM);
  oterm->set_rank(max_out);
}

unsigned bit_length(uint32_t v) {
  unsigned n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

uint32_t live_mask(CDB_SGATE_OPER_PORT_ENTRY* p) { return width_of(p) ? max_iport_value(p) : 0; }
uint32_t used_mask(CDB_SGATE_OPER_PORT_ENTRY* p) { return width_of(p) ? opt_get_oport_used_mask(p) : 0; }

}  // namespace

CDB_SGATE_NODE* opt_first_unranked_fanin_adder(CDB_SGATE_NODE* adder) {
  for (CDB_SGATE_ITERM* t : adder->iterms()) {
    if (!t || !t->is_connected() || !t->get_source()) continue;
    CDB_SGATE_NODE* drv = t->get_source()->get_my_node();
    if (!sutil_is_a_add_op(drv)) continue;
    if (rank_oterm(drv)->get_rank(false) == 0) return drv;
  }
  return nullptr;
}

bool opt_adder_rank_less(const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b) {
  return rank_oterm(a)->get_rank(false) < rank_oterm(b)->get_rank(false);
}

// Ranks the adder after every unranked adder that feeds it, depth first; an adder being ranked
// is not picked again, so a cycle of adders ends. The walk keeps its own stack, so long chains
// of adders need no deep recursion.
uint32_t RTL_OPERATOR::rank_adder(CDB_SGATE_NODE* adder, uint32_t now_serving) {
  OPT_ADD_CHECK(rank_oterm(adder)->get_rank(false) == 0, "rank == 0");
  std::vector<CDB_SGATE_NODE*> stack{adder};
  rank_oterm(adder)->set_rank(ADD_BEING_RANKED);
  while (!stack.empty()) {
    CDB_SGATE_NODE* top = stack.back();
    if (CDB_SGATE_NODE* f = opt_first_unranked_fanin_adder(top)) {
      rank_oterm(f)->set_rank(ADD_BEING_RANKED);
      stack.push_back(f);
      continue;
    }
    rank_oterm(top)->set_rank(now_serving++);
    stack.pop_back();
  }
  return now_serving;
}

void RTL_OPERATOR::collect_ranked_adders(CDB_SGATE_NETLIST* netlist, std::vector<CDB_SGATE_NODE*>& adders) {
  netlist->prepare_for_use();
  uint32_t num_adders = 0;
  if (sutil_has_operators(netlist, CDB_OPER_ADDITION))
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
      CDB_SGATE_NODE* node = *it++;
      // An adder without any output terminal can drive nothing and has nowhere to keep a rank.
      if (!sutil_is_a_add_op(node) || !rank_oterm(node)) continue;
      adders.push_back(node);
      rank_oterm(node)->set_rank(0);
      ++num_adders;
    }
  uint32_t now_serving = 1;
  for (CDB_SGATE_NODE* adder : adders)
    if (rank_oterm(adder)->get_rank(false) == 0) now_serving = rank_adder(adder, now_serving);
  OPT_ADD_CHECK(now_serving == num_adders + 1, "now_serving == num_adders+1");
  std::stable_sort(adders.begin(), adders.end(), opt_adder_rank_less);
  opt_debug_level(3, "There are %d adders in the netlist", static_cast<int>(num_adders));
}

// A bound from the live operand bits (operands narrower than 32 bits) and the used output bits.
// Adders whose value these masks do not bound are left without one: a live carry-in adds to the
// sum, and a signed adder that extends an operand can set output bits above both operands.
bool opt_adder_simple_max_out(CDB_SGATE_NODE* adder, uint32_t* max_out) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  OPT_ADD_CHECK(max_out, "max_out");
  *max_out = 0;
  if (sign_matters(adder) || !cin_is_zero(adder)) return false;
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(adder);
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(adder);
  bool found = false;
  if (width_of(pa) < RTL_BITS_IN_UINT && width_of(pb) < RTL_BITS_IN_UINT) {
    *max_out = live_mask(pa) + live_mask(pb);
    found = true;
  }
  if (width_of(po) > RTL_BITS_IN_UINT) return found;
  const uint32_t used = used_mask(po);
  if (found && used >= *max_out) return true;
  *max_out = used;
  return true;
}

uint32_t opt_bounded_iport_max_value(const CDB_SGATE_OPER_PORT_ENTRY* iport) {
  OPT_ADD_CHECK(iport, "iport");
  OPT_ADD_CHECK(iport->get_dir() == CDB_OPER_PORT_DIR_IN, "iport->get_dir() == CDB_OPER_PORT_DIR_IN");
  const unsigned width = iport->get_width();
  OPT_ADD_CHECK(width > 0 && width <= static_cast<unsigned int>(RTL_BITS_IN_UINT),
                "width > 0 && width <= static_cast<unsigned int>(RTL_BITS_IN_UINT)");
  struct SOURCE {
    CDB_SGATE_NODE* m_adder;
    uint32_t m_mask;
  };
  std::vector<SOURCE> sources;
  uint32_t max_value = 0;
  for (unsigned b = width; b-- > 0;) {
    CDB_SGATE_ITERM* iterm = iport->get_iterm(b);
    OPT_ADD_CHECK(cdb_is_connected(iterm), "cdb_is_connected(iterm)");
    const uint32_t bit = 1u << b;
    if (iterm->is_vcc_or_gnd()) {
      if (iterm->is_vcc()) max_value |= bit;
      continue;
    }
    CDB_SGATE_OTERM* src = iterm->get_source();
    CDB_SGATE_NODE* src_gate = src->get_my_node();
    if (!sutil_is_a_add_op(src_gate) || rank_oterm(src_gate)->get_aux() == ADD_NO_BOUND) {
      max_value |= bit;
      continue;
    }
    OPT_ADD_CHECK(src_gate->get_single_oterm()->get_aux() == ADD_VALID_NUM,
                  "src_gate->get_single_oterm()->get_aux() == ADD_VALID_NUM");
    CDB_SGATE_OPER_PORT_ENTRY* port = nullptr;
    unsigned k = 0;
    sutil_get_oterm_port_and_index(src, &port, &k);
    OPT_ADD_CHECK(port, "port");
    // Only sum bits are bounded; the carry-out and inverted readings may be 1.
    if (port->get_type() != CDB_OPER_PORT_TYPE_O || k >= RTL_BITS_IN_UINT || iterm->is_inverted() ||
        src->is_inverted()) {
      max_value |= bit;
      continue;
    }
    auto it = std::find_if(sources.begin(), sources.end(), [&](const SOURCE& s) { return s.m_adder == src_gate; });
    if (it == sources.end()) {
      sources.push_back({src_gate, 0});
      it = sources.end() - 1;
    }
    const uint32_t with = it->m_mask | (1u << k);
    if (with > rank_oterm(src_gate)->get_rank(false)) continue;
    it->m_mask = with;
    max_value |= bit;
  }
  OPT_ADD_CHECK(max_value <= max_iport_value(const_cast<CDB_SGATE_OPER_PORT_ENTRY*>(iport)), "max_value <= max_iport_value (iport)");
  return max_value;
}

void RTL_OPERATOR::tighten_adder_max_out(CDB_SGATE_NODE* adder) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  // The same adders as opt_adder_simple_max_out are left without a bound.
  if (sign_matters(adder) || !cin_is_zero(adder)) return;
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(adder);
  CDB_SGATE_OPER_PORT_ENTRY* po = port_o(adder);
  uint32_t max_out = 0;
  bool found = false;
  if (width_of(pa) < RTL_BITS_IN_UINT && width_of(pb) < RTL_BITS_IN_UINT) {
    max_out = (width_of(pa) ? opt_bounded_iport_max_value(pa) : 0) + (width_of(pb) ? opt_bounded_iport_max_value(pb) : 0);
    found = true;
  }
  if (width_of(po) <= RTL_BITS_IN_UINT) {
    const uint32_t used = used_mask(po);
    max_out = found ? std::min(max_out, used) : used;
  } else if (!found) {
    return;
  }
  CDB_SGATE_OTERM* oterm = rank_oterm(adder);
  if (max_out == UINT32_MAX && oterm->get_aux() != ADD_VALID_NUM) {
    record_bound(oterm, max_out);  // still no bound
    return;
  }
  if (oterm->get_aux() != ADD_VALID_NUM) {
    if (m_verbose) opt_debug("Adder %s max out tightened from none to %d", adder->get_name().c_str(), static_cast<int>(max_out));
  } else if (max_out >= oterm->get_rank(false)) {
    OPT_ADD_CHECK(max_out == oterm->get_rank(false), "max_out == oterm->get_rank(false)");
  } else if (m_verbose) {
    opt_debug("Adder UID %s %s max out tightened to %d", adder->get_debug_name().c_str(), adder->get_name().c_str(),
              static_cast<int>(max_out));
  }
  record_bound(oterm, max_out);
}

// Ranks every adder, bounds each one's output, tightens the bounds with those of the adders that
// feed it (in rank order) and ties to GND the used output bits above each bound. The rank and
// auxiliary word of every adder's first output terminal keep the bound afterwards.
bool RTL_OPERATOR::pull_fanout_off_bounded_adders(CDB_SGATE_NETLIST* netlist) {
  std::vector<CDB_SGATE_NODE*> adders;
  collect_ranked_adders(netlist, adders);
  for (CDB_SGATE_NODE* adder : adders) {
    CDB_SGATE_OTERM* oterm = rank_oterm(adder);
    OPT_ADD_CHECK(oterm->get_rank(false) != 0, "rank != 0");
    uint32_t max_out = 0;
    if (opt_adder_simple_max_out(adder, &max_out)) {
      record_bound(oterm, max_out);
    } else {
      oterm->set_aux(ADD_NO_BOUND);
      oterm->set_rank(0);
    }
  }
  bool pulled = false;
  for (CDB_SGATE_NODE* adder : adders) {
    tighten_adder_max_out(adder);
    CDB_SGATE_OTERM* oterm = rank_oterm(adder);
    if (oterm->get_aux() != ADD_VALID_NUM) continue;
    CDB_SGATE_OPER_PORT_ENTRY* po = port_o(adder);
    for (unsigned i = bit_length(oterm->get_rank(false)); i < width_of(po); ++i) {
      CDB_SGATE_OTERM* t = po->get_oterm(i);
      if (!has_fanout(t)) continue;
      tie_fanouts(t, false);
      pulled = true;
      if (m_verbose) opt_debug("Pulled fanout off UID %s %s", adder->get_debug_name().c_str(), adder->get_name().c_str());
    }
  }
  return pulled;
}

bool opt_adder_sum_fits_output(CDB_SGATE_NODE* adder) {
  OPT_ADD_CHECK(sutil_is_a_add_op(adder), "sutil_is_a_add_op (adder)");
  // A signed adder that extends an operand is not judged by its unsigned masks: no claim.
  if (sign_matters(adder)) return false;
  CDB_SGATE_ITERM* cin_iterm = sutil_fetch_cin_iterm(adder);
  OPT_ADD_CHECK(!cdb_is_connected(cin_iterm) || cin_iterm->is_gnd(), "!cdb_is_connected (cin_iterm) || cin_iterm->is_gnd()");
  CDB_SGATE_OPER_PORT_ENTRY* pa = port_a(adder);
  CDB_SGATE_OPER_PORT_ENTRY* pb = port_b(adder);
  const unsigned width_a = width_of(pa), width_b = width_of(pb), width_o = width_of(port_o(adder));
  OPT_ADD_CHECK(width_a > 0 && width_b > 0, "width_a > 0 && width_b > 0");
  if (width_a < RTL_BITS_IN_UINT && width_b < RTL_BITS_IN_UINT) {
    const uint32_t s = max_iport_value(pa) + max_iport_value(pb);
    return s == 0 || width_o >= bit_length(s);
  }
  if (width_o > width_a && width_o > width_b) return true;
  if (width_a != width_b || width_o != width_a) return false;
  return iterm_at(pa, width_a - 1)->is_gnd() && iterm_at(pb, width_b - 1)->is_gnd();
}

// ---------------------------------------------------------------------------------------------
// The driver
// ---------------------------------------------------------------------------------------------

namespace {

struct ADDER_CLEANUP {
  RTL_OPERATOR* m_op;
  CDB_SGATE_NETLIST* m_netlist;
  OPT_ADDER_CLEANUP_STATS* m_stats;
  bool m_changed = false;
  bool m_dirty = false;
  int m_step = 0;

  void step(int number) {
    m_step = number;
    if (m_stats) m_stats->m_steps.push_back(number);
  }
  void mark_changed() {
    m_changed = true;
    if (m_stats && (m_stats->m_changed_steps.empty() || m_stats->m_changed_steps.back() != m_step))
      m_stats->m_changed_steps.push_back(m_step);
  }
  void note(bool change) {
    if (!change) return;
    mark_changed();
    m_dirty = true;
  }
  void sweep(bool prepare) {
    if (prepare) m_netlist->prepare_for_use();
    m_netlist->sweep();
    m_dirty = false;
    if (m_stats) ++m_stats->m_sweeps;
  }

  // Simplifies every adder and ADDSUB until a repetition leaves the node count as it found it;
  // returns the node count it ended with.
  unsigned simplification_loop() {
    unsigned before = 0;
    unsigned repetitions = 0;
    do {
      ++repetitions;
      before = m_netlist->get_node_count();
      if (sutil_has_operators(m_netlist, CDB_OPER_ADDITION, CDB_OPER_ADDSUB))
        for (auto it = m_netlist->begin_node_list(); it != m_netlist->end_node_list();) {
          CDB_SGATE_NODE* node = *it++;
          if (sutil_is_a_add_op(node)) note(m_op->simplify_adder(node, m_netlist) != 0);
          else if (sutil_is_a_addsub_op(node)) note(opt_replace_simple_addsub(node, m_netlist));
        }
      if (m_dirty) sweep(true);
    } while (m_netlist->get_node_count() != before);
    if (m_stats) m_stats->m_loop_repetitions.push_back(repetitions);
    return before;
  }

  // One walk calling fn on each ADD operator; returns whether any call reported a change.
  template <class FN>
  bool walk_adders(FN fn) {
    bool any = false;
    if (sutil_has_operators(m_netlist, CDB_OPER_ADDITION))
      for (auto it = m_netlist->begin_node_list(); it != m_netlist->end_node_list();) {
        CDB_SGATE_NODE* node = *it++;
        if (sutil_is_a_add_op(node) && fn(node)) any = true;
      }
    return any;
  }
};

}  // namespace

// The complete adder clean-up, in a fixed order of netlist walks (the numbered steps below). The
// per-adder simplification repeats until the node count stops changing; the netlist is prepared
// and swept after walks in which a rule changed something. Each walk is linear in the node count;
// the rules are local to one adder and its neighbours.
bool opt_work_over_adders(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, OPT_ADDER_CLEANUP_STATS* stats) {
  GEN_PROFILER profile("OPT", "rtl_operator_work_over_adders");
  ADDER_CLEANUP run{op, netlist, stats};
  // 1. Carry links between adders become wider adders.
  run.step(1);
  run.note(opt_splice_cout_cin_adder_links(netlist) > 0);
  // 2. Per-adder simplification.
  run.step(2);
  const unsigned count2 = run.simplification_loop();
  // 3-5. Cascades, constants across adder pairs, constants pushed down chains.
  run.step(3);
  run.note(run.walk_adders([](CDB_SGATE_NODE* a) { return opt_merge_cascaded_adders(a) != 0; }));
  run.step(4);
  run.note(run.walk_adders([](CDB_SGATE_NODE* a) { return opt_fold_constants_across_adder_pair(a); }));
  run.step(5);
  run.note(op->push_constants_through_adder_chains(netlist) != 0);
  // 6. Simplification again, unless the netlist was empty.
  unsigned count6 = 0;
  if (count2 != 0) {
    run.step(6);
    count6 = run.simplification_loop();
  }
  // 7. Muxed increments and ADDSUB twins.
  run.step(7);
  if (sutil_has_operators(netlist, CDB_OPER_ADDITION, CDB_OPER_ADDSUB))
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list();) {
      CDB_SGATE_NODE* node = *it++;
      if (sutil_is_a_add_op(node)) run.note(op->restructure_muxed_increment(node));
      else if (sutil_is_a_addsub_op(node)) run.note(op->merge_addsub_twins(node, netlist));
    }
  // 8. Sweep what the walks since the last sweep left.
  run.step(8);
  if (run.m_dirty) run.sweep(false);
  // 9-12. Cascades, chain rotation, A+B+c pairs, bounded outputs.
  run.step(9);
  run.note(run.walk_adders([](CDB_SGATE_NODE* a) { return opt_merge_cascaded_adders(a) != 0; }));
  run.step(10);
  run.note(run.walk_adders([op](CDB_SGATE_NODE* a) { return op->rotate_adder_chain_operands(a); }));
  run.step(11);
  run.note(run.walk_adders([op](CDB_SGATE_NODE* a) { return op->absorb_adder_pair_cin(a); }));
  run.step(12);
  run.note(op->pull_fanout_off_bounded_adders(netlist));
  // 13. Simplification once more.
  if (count6 != 0) {
    run.step(13);
    run.simplification_loop();
  }
  // 14. Final walks; what they leave dead waits for a later sweep.
  run.step(14);
  if (run.walk_adders([](CDB_SGATE_NODE* a) { return opt_merge_cascaded_adders(a) != 0; })) run.mark_changed();
  if (run.walk_adders([](CDB_SGATE_NODE* a) { return opt_fold_constants_across_adder_pair(a); })) run.mark_changed();
  if (run.walk_adders([op](CDB_SGATE_NODE* a) { return op->rotate_adder_chain_operands(a); })) run.mark_changed();
  return run.m_changed;
}

bool RTL_OPERATOR::work_over_adders(CDB_SGATE_NETLIST* netlist) { return opt_work_over_adders(this, netlist, nullptr); }

bool rtl_operator_work_over_adders(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist) {
  return op->work_over_adders(netlist);
}

// ---------------------------------------------------------------------------------------------
// The adder operations the host's bus-and-adder restructuring calls back
// ---------------------------------------------------------------------------------------------

bool OPT_DAZO_ADDER_HELPER::restructure_muxed_increment(CDB_SGATE_NODE* adder) {
  return m_operator.restructure_muxed_increment(adder);
}
bool OPT_DAZO_ADDER_HELPER::absorb_adder_pair_cin(CDB_SGATE_NODE* adder) {
  return m_operator.absorb_adder_pair_cin(adder);
}
bool OPT_DAZO_ADDER_HELPER::adder_adds_zero(CDB_SGATE_NODE* adder) { return opt_adder_adds_zero(adder); }
void OPT_DAZO_ADDER_HELPER::convert_adder_to_logic(CDB_SGATE_NODE* adder, CDB_SGATE_NETLIST* netlist) {
  m_operator.convert_adder_to_logic(adder, netlist);
}
