// The heavy sweep: one walk over the node list that gives every node the cheapest local
// simplification known for its kind, and the single-gate rewrites it uses.
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "gen_profiler.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "rtl_host_calls.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

// ---------------------------------------------------------------------------------------------
// 2:1 MUXes
// ---------------------------------------------------------------------------------------------

// A 2:1 MUX with a constant select, equal data sources, or a data input read from its own select
// becomes logic; the MUX is left without fanout.
bool opt_simplify_21mux(CDB_SGATE_NODE* sgate, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(sutil_is_a_mux (sgate));
  CDB_SGATE_ITERM* d0 = sgate->get_input_term(CDB_MUX_D0);
  CDB_SGATE_ITERM* d1 = sgate->get_input_term(CDB_MUX_D1);
  CDB_SGATE_ITERM* sel = sgate->get_input_term(CDB_MUX_SEL);
  if (!cdb_is_connected(d0) || !cdb_is_connected(d1) || !cdb_is_connected(sel)) {
    opt_debug("%s", sgate->get_string_hpath().c_str());
    sutil_vdebug_iterm(d0);
    sutil_vdebug_iterm(d1);
    sutil_vdebug_iterm(sel);
    MSG_INTERNAL_ERROR::report("Missing input connections on a 2:1 MUX", "OPT", __FILE__, __LINE__);
  }
  return sutil_change_mux_to_comb(sgate, netlist, MEM_MANAGER::get_default_segment(), false, true);
}

// ---------------------------------------------------------------------------------------------
// Comb trees and XORs
// ---------------------------------------------------------------------------------------------

bool opt_normalize_xor_inversions(CDB_SGATE_NODE* sgate) {
  OPT_ASSERT(sutil_is_a_xor (sgate));
  bool parity = false;
  for (CDB_SGATE_ITERM* iterm : sgate->iterms()) {
    OPT_ASSERT(cdb_is_connected (iterm));
    if (iterm->is_inverted()) {
      iterm->set_inverted(false);
      parity = !parity;
    }
  }
  if (parity) {
    // An output that is inverted already (the sweep folds VCC inputs of XORs into the output)
    // keeps its value by toggling.
    CDB_SGATE_OTERM* oterm = sgate->get_single_oterm();
    oterm->toggle_inverted();
    oterm->move_invert_to_fanouts();
  }
  return parity;
}

// The leaves of the tree of single-fanout gates of the same comb type below the gate, in input
// order; an input is expanded only when neither it nor its source's output is inverted.
void opt_collect_comb_tree_leaves(RTL_OPERATOR* op, CDB_SGATE_NODE* sgate, std::vector<CDB_SGATE_ITERM*>* leaves,
                                  int depth) {
  OPT_ASSERT(sutil_is_a_comb (sgate));
  const CDB_COMB_TYPE type = sgate->cast_to_comb()->get_comb_type();
  for (CDB_SGATE_ITERM* iterm : sgate->iterms()) {
    OPT_ASSERT(cdb_is_connected (iterm));
    CDB_SGATE_OTERM* src = iterm->get_source();
    // The input's own inversion is tested first: it needs no read of the source, which is most
    // often not in the cache on a large netlist.
    CDB_SGATE_NODE* g = nullptr;
    if (depth >= 1 && src && !iterm->is_inverted() && src->has_fanout_exactly(1) && !src->is_inverted()) {
      g = src->get_my_node();
      if (g == sgate || !sutil_is_a_comb(g) || g->cast_to_comb()->get_comb_type() != type) g = nullptr;
    }
    if (g) opt_collect_comb_tree_leaves(op, g, leaves, depth - 1);
    else leaves->push_back(iterm);
  }
}

namespace {

// The work of opt_simplify_comb_tree_pairs, the leaves collected into the given storage: the heavy
// sweep asks this of every comb gate and keeps one for its whole walk.
bool simplify_comb_tree_pairs(RTL_OPERATOR* op, CDB_SGATE_NODE* sgate, std::vector<CDB_SGATE_ITERM*>& leaves) {
  OPT_ASSERT(sutil_is_a_comb (sgate));
  const CDB_COMB_TYPE type = sgate->cast_to_comb()->get_comb_type();
  if (type != CDB_COMB_AND && type != CDB_COMB_OR && type != CDB_COMB_XOR) return false;
  leaves.clear();
  opt_collect_comb_tree_leaves(op, sgate, &leaves, 5);
  bool tied = false;
  for (size_t i = 0; i < leaves.size(); ++i) {
    CDB_SGATE_ITERM* iterm = leaves[i];
    OPT_ASSERT(cdb_is_connected(iterm));
    for (size_t j = i + 1; j < leaves.size(); ++j) {
      if (!iterm->get_source()) break;  // tied, perhaps just now
      CDB_SGATE_ITERM* iterm_b = leaves[j];
      OPT_ASSERT(cdb_is_connected(iterm_b));
      if (!iterm_b->get_source() || iterm_b->get_source() != iterm->get_source()) continue;
      OPT_ASSERT(iterm != iterm_b);
      const bool same = iterm->is_inverted() == iterm_b->is_inverted();
      switch (type) {
        case CDB_COMB_XOR:
          iterm->set_gnd();
          if (same) iterm_b->set_gnd();
          else iterm_b->set_vcc();
          break;
        case CDB_COMB_OR:
          if (same) {
            iterm_b->set_gnd();
          } else {
            iterm->set_vcc();
            iterm_b->set_vcc();
          }
          break;
        default:  // AND
          if (same) {
            iterm_b->set_vcc();
          } else {
            iterm->set_gnd();
            iterm_b->set_gnd();
          }
          break;
      }
      tied = true;
    }
  }
  return tied;
}

}  // namespace

// Leaves of a comb tree that read the same source are tied to the constants that keep the tree's
// value: x, x -> one x; x, ~x -> the constant of the pair.
bool opt_simplify_comb_tree_pairs(RTL_OPERATOR* op, CDB_SGATE_NODE* sgate) {
  std::vector<CDB_SGATE_ITERM*> leaves;
  return simplify_comb_tree_pairs(op, sgate, leaves);
}

// ---------------------------------------------------------------------------------------------
// State buffers
// ---------------------------------------------------------------------------------------------

namespace {

// The machine of the hierarchy that owns the state buffer (or the buffer it was cloned from).
const CDB_STATE_MACHINE* machine_of(const CDB_SGATE_NODE* s) {
  CDB_SGATE_NETLIST* nl = s->get_netlist();
  CDB_SGATE_HIERARCHY* h = nl ? nl->m_hierarchy : nullptr;
  if (!h) return nullptr;
  for (const CDB_STATE_MACHINE* m : h->get_machines())
    for (const CDB_SGATE_NODE* state : m->m_states)
      if (state == s || (s->m_source_node && state == s->m_source_node)) return m;
  return nullptr;
}

CDB_SGATE_OTERM* single_protected_fanout(CDB_SGATE_OTERM* o) {
  if (!o->has_fanout_exactly(1)) return nullptr;
  CDB_SGATE_ITERM* f = o->first_fanout();
  if (f->is_inverted() || !sutil_is_a_protect_buffer(f->get_my_node())) return nullptr;
  return f->get_my_node()->get_single_oterm();
}

}  // namespace

bool opt_propagate_state_constant(CDB_SGATE_NODE* sgate) {
  OPT_ASSERT(sutil_is_a_state_buffer( sgate ));
  CDB_SGATE_OTERM* o = sgate->get_single_oterm();
  if (!o) return false;
  // Fanouts of the buffer see its input's value through its output inversion.
  bool out_inv = o->is_inverted();
  if (CDB_SGATE_OTERM* p = single_protected_fanout(o)) {
    out_inv = out_inv != p->is_inverted();
    o = p;
  }
  if (!o->has_fanout()) return false;
  CDB_SGATE_ITERM* iterm = sgate->get_single_iterm();
  OPT_ASSERT(cdb_is_connected( iterm ));
  bool value;
  if (CDB_SGATE_OTERM* src = iterm->get_source()) {
    CDB_SGATE_NODE* feeder = src->get_my_node();
    if (!sutil_is_a_protect_buffer(feeder)) return false;
    CDB_SGATE_ITERM* feeder_iterm = feeder->get_single_iterm();
    OPT_ASSERT(cdb_is_connected( feeder_iterm ));
    if (!feeder_iterm->is_vcc_or_gnd()) return false;
    value = feeder_iterm->is_vcc() != src->is_inverted();
    value = value != iterm->is_inverted();
  } else {
    value = iterm->is_vcc();
  }
  const CDB_STATE_MACHINE* machine = machine_of(sgate);
  if (!machine || !machine->get_reset_state()) return false;
  const CDB_SGATE_NODE* reset = machine->get_reset_state();
  const bool is_reset = sgate == reset;
  const bool is_clone = !is_reset && sgate->m_source_node == reset;
  if (value) {
    if (!is_reset && !is_clone) return false;
    if (is_clone) opt_debug("This is a clone of the reset state buffer");
  } else {
    if (is_clone) {
      opt_debug("This is a clone of the reset state buffer");
      return false;
    }
    if (is_reset) return false;
  }
  const char* text = value ? "VCC" : "GND";
  for (CDB_SGATE_ITERM* f : o->fanouts()) {
    CDB_SGATE_NODE* g = f->get_my_node();
    for (CDB_SGATE_OTERM* go : g->oterms()) {
      if (!go || !go->has_fanout_exactly(1)) continue;
      CDB_SGATE_NODE* pb = go->first_fanout()->get_my_node();
      if (!sutil_is_a_protect_buffer(pb)) continue;
      opt_debug_level(3,
                      "Can't propagate constant %s for state %s: it fans out to gate %s %s that is protected by "
                      "protect buffer %s %s",
                      text, sgate->get_string_hpath().c_str(), g->get_type_name(), g->get_debug_name().c_str(),
                      pb->get_string_hpath().c_str(), pb->get_debug_name().c_str());
      return false;
    }
  }
  opt_debug_level(3, "Setting all fanouts of state %s %s to %s", sgate->get_string_hpath().c_str(),
                  sgate->get_debug_name().c_str(), text);
  o->set_all_fanouts_constant(value != out_inv);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The heavy sweep
// ---------------------------------------------------------------------------------------------

// One walk over the node list: 2:1 MUXes with equal or select-driven data become logic (unless
// skip_21muxes), comb trees lose repeated and complementary leaves, XORs move their input
// inversions to the output, word-level operators get their per-operator minimisation, and state
// buffers known to be constant drive constants (unless ini opt_no_heavy_sweep_states). Sweeps when
// anything changed, and says so.
namespace {

// How many gates ahead of the heavy sweep's walk input terminals and their sources are fetched.
constexpr unsigned HEAVY_FETCH_FAR = 12;
constexpr unsigned HEAVY_FETCH_NEAR = 6;

}  // namespace

bool opt_heavy_sweep(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, bool skip_21muxes) {
  GEN_PROFILER scope("OPT", "opt_heavy_sweep");
  const bool states_on = !cfg_is_on("opt_no_heavy_sweep_states");
  bool changed = false;
  std::vector<CDB_SGATE_ITERM*> leaves;  // the comb-tree leaves of the gate at hand
  auto note = [&](bool did, const char* reason) {
    if (!did) return;
    if (!changed && reason && op->m_verbose) opt_debug("%s", reason);
    changed = true;
  };
  // Most gates are looked at through their inputs' sources, which on a large netlist are rarely in
  // the cache: the input terminals of the gate HEAVY_FETCH_FAR places ahead, and the sources of
  // the gate HEAVY_FETCH_NEAR places ahead, are fetched from memory while this one is worked on.
  // The look-ahead keeps the list slots it passed: only gates still in the list when this one is
  // taken are read (the work may remove gates; their slots then read as deleted).
  CDB_SGATE_NODE** ahead[HEAVY_FETCH_FAR] = {};
  auto far = netlist->begin_node_list();
  auto live = [](CDB_SGATE_NODE** slot) -> const CDB_SGATE_NODE* {
    return slot && *slot != wtl_deleted_slot<CDB_SGATE_NODE>() ? *slot : nullptr;
  };
  auto take_far = [&](unsigned place) {
    CDB_SGATE_NODE** slot = nullptr;
    if (far != netlist->end_node_list()) {
      slot = far.slot();
      ++far;
    }
    ahead[place % HEAVY_FETCH_FAR] = slot;
    if (const CDB_SGATE_NODE* n = live(slot))
      for (const CDB_SGATE_ITERM* t : n->iterms()) __builtin_prefetch(t);
  };
  for (unsigned place = 0; place < HEAVY_FETCH_FAR; ++place) take_far(place);
  unsigned place = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++place) {
    CDB_SGATE_NODE* node = *it++;
    if (const CDB_SGATE_NODE* n = live(ahead[(place + HEAVY_FETCH_NEAR) % HEAVY_FETCH_FAR]))
      for (const CDB_SGATE_ITERM* t : n->iterms())
        if (t) __builtin_prefetch(t->get_source());
    take_far(place + HEAVY_FETCH_FAR);
    switch (node->get_sgate_type()) {
      case CDB_SGATE_MUX_ENUM:
        if (!skip_21muxes) note(opt_simplify_21mux(node, netlist), "  reentry based on 21 mux");
        break;
      case CDB_SGATE_COMB_ENUM:
        if (sutil_is_a_xor(node)) {
          opt_normalize_xor_inversions(node);
          note(simplify_comb_tree_pairs(op, node, leaves), "  reentry based on XOR sweep");
        } else {
          note(simplify_comb_tree_pairs(op, node, leaves), "  reentry based on comb_sweep");
        }
        break;
      case CDB_SGATE_STATE_ENUM:
        if (states_on) note(opt_propagate_state_constant(node), "  reentry based on state");
        break;
      case CDB_SGATE_OPERATOR_ENUM:
        switch (node->cast_to_operator()->get_oper_type()) {
          case CDB_OPER_MULTIPLY:
            note(opt_simplify_mult_op(node, netlist), "  reentry based on mult");
            break;
          case CDB_OPER_ADDITION:
            note(op->simplify_adder(node, netlist) != 0, "  reentry based on adder");
            break;
          case CDB_OPER_DECODE:
            note(op->simplify_decoder(node, netlist) != 0, "  reentry based on decoder");
            break;
          case CDB_OPER_EQUAL:
            note(op->equal_comparator_to_logic(node, netlist), nullptr);
            break;
          case CDB_OPER_SELECT:
            note(op->minimize_selector(node, netlist) != 0, "  reentry based on select");
            break;
          case CDB_OPER_MUX:
            if (sutil_op_has_some_fanout(node))
              note(opt_convert_21mux_op_to_mux(node, netlist) || opt_tie_mux_data_driven_by_select(node) ||
                       op->remove_constant_mux_select_lines(node, netlist, nullptr) ||
                       opt_reduce_mux_selects(node, netlist),
                   "  reentry based on nto1 MUX");
            break;
          case CDB_OPER_SHIFT_LEFT:
          case CDB_OPER_SHIFT_RIGHT:
          case CDB_OPER_ROTATE_LEFT:
          case CDB_OPER_ROTATE_RIGHT:
            note(opt_minimize_shift_op(node, netlist), "  reentry based on shift");
            break;
          default:
            break;
        }
        break;
      default:
        break;
    }
  }
  if (changed) {
    netlist->prepare_for_use();
    netlist->sweep();
  }
  return changed;
}
