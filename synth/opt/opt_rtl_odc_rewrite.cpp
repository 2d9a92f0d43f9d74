// Per-gate observability rewriting and stuck-signal learning of the ODC engine.
//
// Each input of a gate is taken with the condition under which it is observable at the gate's
// output. A contradictory condition makes the input a don't-care (a register input becomes GND);
// otherwise the facts implied by the condition tie the signals of the input's single-fanout cone
// whose value they fix.
#include <initializer_list>
#include <string>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "mem_tracked.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_rtl_odc.h"
#include "opt_rtl_odc_int.h"
#include "sutil_adder.h"
#include "sutil_carry.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

// ---------------------------------------------------------------------------------------------
// Netlist operations
// ---------------------------------------------------------------------------------------------

void RTL_ODC::make_input_dont_care(CDB_SGATE_ITERM* iterm, CDB_SGATE_NETLIST* netlist) {
  // The input ends up reading the output of a new buffer of type CDB_BUFFER_DONT_CARE whose own
  // input is GND. The old source is fetched before the disconnect, because the cleanup at the end
  // still needs it to remove logic that lost its last reader. The inversion is cleared so that the
  // input takes the buffer's output as it stands.
  OPT_ASSERT(cdb_is_connected(iterm));
  auto* buf = new CDB_SGATE_BUFFER(nullptr, CDB_BUFFER_DONT_CARE, true);
  buf->get_input_term(0)->set_gnd();
  netlist->add_node(buf, true);
  CDB_SGATE_OTERM* old = iterm->get_source();
  iterm->disconnect_from_source();
  iterm->set_inverted(false);
  iterm->insert_fanin(buf->get_output_term(0));
  buf->get_output_term(0)->set_aux(0);
  if (old) sutil_isolate_orphaned_gates(old, nullptr, false);
}

// Counterpart of make_input_dont_care for a whole output: one don't-care buffer takes over every
// reader of `oterm`. The readers must move before sutil_isolate_orphaned_gates runs, since only
// then is the old output without fanout.
void RTL_ODC::make_output_dont_care(CDB_SGATE_OTERM* oterm, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(oterm);
  auto* buf = new CDB_SGATE_BUFFER(nullptr, CDB_BUFFER_DONT_CARE, true);
  buf->get_input_term(0)->set_gnd();
  netlist->add_node(buf, true);
  buf->get_output_term(0)->adopt_fanouts(oterm);
  buf->get_output_term(0)->set_aux(0);
  sutil_isolate_orphaned_gates(oterm, nullptr, false);
}

// `value` is the value of the source signal, not what the gate sees, so an inverted input gets the
// opposite constant. For example, a source known to be 1 on an inverted input leaves a plain,
// non-inverted 0. The input must still have a live source; callers test for constants first.
void RTL_ODC::tie_input_constant(CDB_SGATE_ITERM* iterm, bool value) {
  OPT_ASSERT(cdb_is_connected (iterm));
  OPT_ASSERT(!iterm->is_vcc_or_gnd());
  if (iterm->is_inverted()) value = !value;
  CDB_SGATE_OTERM* old = iterm->get_source();
  iterm->disconnect_from_source();
  iterm->set_inverted(false);
  iterm->set_constant(value);
  if (old) sutil_isolate_orphaned_gates(old, nullptr, false);
}

namespace {

// The input reads the constant `value` (whatever its inversion was); the old source's orphaned
// logic goes.
void tie_as_seen(CDB_SGATE_ITERM* iterm, bool value) {
  // Unlike tie_input_constant, the value is not flipped for an inverted input: it is the level the
  // gate itself must see. Select inputs are tied this way.
  CDB_SGATE_OTERM* old = iterm->get_source();
  iterm->disconnect_from_source();
  iterm->set_inverted(false);
  iterm->set_constant(value);
  if (old) sutil_isolate_orphaned_gates(old, nullptr, false);
}

}  // namespace

// Tells whether the input already has a don't-care buffer to itself. rewrite_input uses this to
// report no change on a second visit; otherwise each pass would swap one don't-care buffer for
// another and count it as progress.
bool RTL_ODC::fed_by_dont_care(CDB_SGATE_ITERM* iterm) {
  OPT_ASSERT(cdb_is_connected (iterm));
  if (iterm->is_vcc_or_gnd()) return false;
  CDB_SGATE_OTERM* src = iterm->get_source();
  return src->has_fanout_exactly(1) && sutil_is_a_dont_care_buffer(src->get_my_node());
}

// Appends an input to a combinational gate and returns it. A null `oterm` asks for a constant VCC
// input instead of a signal; `invert` is applied last in both cases.
CDB_SGATE_ITERM* RTL_ODC::add_comb_input(CDB_SGATE_NODE* comb, CDB_SGATE_OTERM* oterm, bool invert) {
  OPT_ASSERT(comb);
  CDB_SGATE_ITERM* iterm = nullptr;
  if (oterm) {
    iterm = comb->insert_unordered_fanin(oterm, false);
  } else {
    // The new input is first hooked to the gate's own output, merely to have a source to insert,
    // and is detached at once. Until it is set to VCC the gate briefly feeds itself, so nothing
    // may walk the netlist between these lines.
    iterm = comb->insert_unordered_fanin(comb->get_output_term(0), false);
    iterm->disconnect_from_source();
    iterm->set_vcc();
  }
  OPT_ASSERT(!iterm->is_inverted());
  if (invert) iterm->set_inverted(true);
  return iterm;
}

// ---------------------------------------------------------------------------------------------
// Rewriting one input
// ---------------------------------------------------------------------------------------------

bool RTL_ODC::rewrite_input(CDB_SGATE_ITERM* cond, bool value, CDB_SGATE_ITERM* check, bool& contra,
                            RTL_ODC_KNOWN* set, int depth, CDB_SGATE_NETLIST* netlist) {
  // Handles one input `check` that matters only while the facts in `set`, plus `cond` = `value` if
  // `cond` is given, hold. `contra` goes in and out: callers pass true when their facts already
  // clash, and it comes back true if a clash is found here. The set is left holding the derived
  // facts, which callers may read but must clear. The result is true only if the netlist changed.
  CDB_SGATE_ITERM* check_iterm = check;
  OPT_ASSERT(cdb_is_connected(check_iterm));
  if (cond && add_known_iterm(cond, value, set)) {
    contra = true;
  } else if (!contra) {
    // Propagation may expose a clash that the bare conditions do not show, so an input counts as
    // observable only after this has passed. It also adds the derived facts that
    // replace_known_sources looks up.
    if (propagate_known_signals(set, m_implication_depth)) {
      contra = true;
    } else {
      if (!replace_known_sources(set, check, depth)) return false;
      if (m_verbose) {
        opt_debug("    Known set follows.  Contradiction = %s ", "FALSE");
        dump_known(set);
      }
      ++m_num_mods;
      return true;
    }
  }
  // The checked input is never observable.
  if (!sutil_is_a_dff(check->get_my_node())) {
    // An input that already reads a don't-care is left alone and counts as unchanged, so repeated
    // passes can settle.
    if (fed_by_dont_care(check)) return false;
    if (m_verbose) {
      opt_debug("    Known set follows.  Contradiction = %s ", "TRUE");
      dump_known(set);
    }
    make_input_dont_care(check, netlist);
  } else {
    // A constant register input stays as it is, which also keeps the no-constant precondition of
    // tie_input_constant.
    if (check->is_vcc_or_gnd()) return false;
    if (m_verbose) {
      opt_debug_level(3, "    Known set follows.  Contradiction = %s ", "TRUE");
      dump_known(set);
    }
    // tie_input_constant flips the value on an inverted input. Clearing the inversion first makes
    // the register input GND in either case.
    check->set_inverted(false);
    tie_input_constant(check, false);
  }
  ++m_num_mods;
  return true;
}

// Walks backwards from `head` and ties each input whose source has a known value. `depth` bounds
// the recursion: at 0 the source of `head` itself is still looked up, but its gate is not entered.
// Returns true if anything was tied.
bool RTL_ODC::replace_known_sources(RTL_ODC_KNOWN* set, CDB_SGATE_ITERM* head, int depth) {
  OPT_ASSERT(cdb_is_connected(head));
  if (head->is_vcc_or_gnd()) return false;
  CDB_SGATE_OTERM* oterm = head->get_source();
  // A source with an output inversion never enters a known set.
  if (oterm->is_inverted()) return false;
  for (const RTL_OTERM_VAL_PAIR* p : *set) {
    if (p->m_oterm != oterm) continue;
    if (m_verbose) {
      const CDB_SGATE_NODE* s = oterm->get_my_node();
      const CDB_SGATE_NODE* h = head->get_my_node();
      opt_debug_level(3, "Found known source ot.%d %s UID %s=%s at it.%d %s UID %s",
                      static_cast<int>(oterm->get_port_index()), s->get_type_name(), s->get_debug_name().c_str(),
                      p->m_value ? "VCC" : "GND", static_cast<int>(head->get_port_index()), h->get_type_name(),
                      h->get_debug_name().c_str());
    }
    // This match comes before the fanout test on purpose. Tying `head` affects this one input
    // only, so the source may have other readers, which keep the real signal.
    tie_input_constant(head, p->m_value);
    return true;
  }
  // Going deeper needs a single fanout. The facts hold only while `head` is observable, and a gate
  // with a second reader would carry the changed function to a place where they may not hold.
  if (!oterm->has_fanout_exactly(1) || depth < 1) return false;
  CDB_SGATE_NODE* n = oterm->get_my_node();
  bool changed = false;
  if (sutil_is_a_comb(n) || sutil_is_a_mux(n) || sutil_is_a_mux_op(n)) {
    for (CDB_SGATE_ITERM* t : n->iterms())
      if (cdb_is_connected(t) && replace_known_sources(set, t, depth - 1)) changed = true;
  } else if (sutil_is_a_select_op(n)) {
    // Of a selector only the data port is searched; its select inputs are left as they are.
    CDB_SGATE_OPER_PORT_ENTRY* dat = n->cast_to_operator()->get_port(CDB_OPER_PORT_TYPE_B);
    for (unsigned i = 0; dat && i < dat->get_width(); ++i) {
      CDB_SGATE_ITERM* t = dat->get_iterm(i);
      if (cdb_is_connected(t) && replace_known_sources(set, t, depth - 1)) changed = true;
    }
  }
  return changed;
}

// ---------------------------------------------------------------------------------------------
// The per-gate driver
// ---------------------------------------------------------------------------------------------

bool RTL_ODC::process_gate(CDB_SGATE_NODE* node, int depth, CDB_SGATE_NETLIST* netlist) {
  // Tries the rewrites for one gate in two stages: the type-specific input rewriting, which runs
  // only when collect_cone reports true for the output's cone, and then check_stuck_and_invisible,
  // which runs for each gate. The marks set for the first stage are cleared before the second sets
  // its own.
  m_cone_messages = m_verbose && cfg_is_on("odc_cone_verbose");
  bool changed = false;
  CDB_SGATE_OTERM* o = node->get_output_count() ? node->get_output_term(0) : nullptr;
  if (o) {
    mark_interesting(o);
    std::vector<CDB_SGATE_OTERM*> cone;
    const bool reconvergent = collect_cone(o, depth + 1, m_use_cone_cache ? &cone : nullptr);
    if (reconvergent) {
      bool skip = false;
      OPT_ODC_CONE* record = nullptr;
      if (m_use_cone_cache) {
        auto* key = new OPT_ODC_CONE;
        // The key must be built before any rewriting, because it describes the cone as it looks
        // now and the rewrite may change that cone.
        key->build(cone, m_cache_max_cone_size);
        if (m_cone_messages) {
          opt_debug("-------------------------------");
          opt_debug("Doing gate %s %s. Cone size = %d", node->get_type_name(), node->get_debug_name().c_str(),
                    static_cast<int>(cone.size()));
          key->print();
        }
        auto ins = m_cone_cache.insert(key);
        // A successful insert hands the key over to the cache, and `record` remembers it so that
        // the outcome can be filled in below. On a duplicate the stored entry is used and the new
        // key is deleted here.
        if (ins.second) {
          key->m_hits = 1;
          record = key;
          if (m_cone_messages) opt_debug(" -- Did not find cone yet");
        } else {
          OPT_ODC_CONE* stored = *ins.first;
          ++stored->m_hits;
          if (m_cone_messages) opt_debug(stored->m_success ? " -- Found cone and SUCCESS" : " -- Found cone and FAIL");
          delete key;
          // An equal cone that gave no change before is skipped. One that succeeded is worked on
          // again, because this is another place in the netlist that can gain from the same
          // rewrite.
          skip = !stored->m_success;
        }
      }
      if (!skip && o->has_fanout()) {
        switch (node->get_sgate_type()) {
          case CDB_SGATE_DFF_ENUM:
            changed = rewrite_register_inputs(node, depth, netlist);
            break;
          case CDB_SGATE_COMB_ENUM:
            // The stuck and XOR checks come first. If they changed something, the inputs are not
            // rewritten in this call, since the gate may have lost its readers or changed its
            // type.
            changed = dumb_stuck_check(o, m_implication_depth);
            if (!changed) changed = rewrite_comb_inputs(node, depth, netlist);
            break;
          case CDB_SGATE_MUX_ENUM:
            changed = rewrite_mux_inputs(node, depth, netlist);
            break;
          case CDB_SGATE_LATCH_ENUM:
            changed = rewrite_latch_inputs(node, depth, netlist);
            break;
          case CDB_SGATE_OPERATOR_ENUM:
            if (sutil_is_a_select_op(node))
              changed = rewrite_selector_inputs(node, depth, netlist);
            else if (sutil_is_a_mux_op(node))
              changed = rewrite_nto1_mux_inputs(node, depth, netlist);
            break;
          default:
            break;
        }
      }
      if (m_use_cone_cache && record) {
        OPT_ASSERT(record != 0);
        // Only the gate that created the entry writes the result. Later gates with an equal cone
        // read it and raise the hit count.
        record->m_success = changed;
        if (m_cone_messages) opt_debug("-- Setting cone to %s", changed ? "SUCCESS" : "FAIL");
      }
    }
    clear_marks();
  }
  if (check_stuck_and_invisible(node, depth, netlist)) changed = true;
  return changed;
}

// A register counts as user assigned only if both it and its output carry an instance name and its
// preserve flag is set. rewrite_register_inputs leaves such a register alone.
bool RTL_ODC::user_assigned_register(CDB_SGATE_NODE* reg) const {
  CDB_SGATE_DFF* dff = reg->cast_to_dff();
  CDB_SGATE_OTERM* q = reg->get_output_count() ? reg->get_output_term(0) : nullptr;
  const bool user = dff && reg->get_instance_name() && q && q->get_instance_name() && dff->preserve();
  if (user && m_verbose) opt_debug("RTL will not edit reg UID %s by user assignment", reg->get_debug_name().c_str());
  return user;
}

namespace {

// An unused register control (unconnected) reads its inactive value: ENA 1, the others 0.
bool inactive_value(unsigned port) { return port == CDB_DFF_ENA; }

}  // namespace

// Visits the inputs in the order PRESET, ALOAD, ENA, D, ADATA. The first two are conditioned on
// the controls that override them, and the set grows from step to step. After a successful rewrite
// it is rebuilt from the plain conditions, because by then it also holds facts derived from the
// logic that was just changed, and `contra` may be set.
bool RTL_ODC::rewrite_register_inputs(CDB_SGATE_NODE* dff, int depth, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(sutil_is_a_dff(dff));
  if (user_assigned_register(dff)) return false;
  RTL_ODC_KNOWN set;
  bool contra = false;
  bool changed = false;
  // The fact that control `port` carries v; an unused control is its inactive value.
  auto add_cond = [&](unsigned port, bool v) -> bool {
    CDB_SGATE_ITERM* t = dff->get_input_term(port);
    // Returns true for a contradiction, like add_known_iterm. An unconnected ENA asked to be 0
    // clashes, because it reads 1; an unconnected ACLR asked to be 0 agrees and adds no fact.
    if (!cdb_is_connected(t)) return inactive_value(port) != v;
    return add_known_iterm(t, v, &set);
  };
  auto refill = [&](std::initializer_list<unsigned> zeros) {
    clear_known(&set);
    contra = false;
    for (unsigned p : zeros)
      if (!contra) contra = add_cond(p, false);
  };
  // One step: the checked input under control cond = v; an unused checked input only adds the
  // condition.
  auto step = [&](unsigned cond, bool v, unsigned check) -> bool {
    CDB_SGATE_ITERM* c = dff->get_input_term(cond);
    CDB_SGATE_ITERM* k = dff->get_input_term(check);
    if (!cdb_is_connected(k)) {
      // The condition still has to enter the set when the checked input is unused, because later
      // steps build on it. With no PRESET, for instance, ACLR = 0 must still be known when ALOAD
      // is examined.
      if (add_cond(cond, v)) contra = true;
      return false;
    }
    if (!cdb_is_connected(c)) {
      // An unused control cannot leave its inactive value. With ALOAD unconnected, the step for
      // ADATA asks for ALOAD = 1, gets a contradiction, and a connected ADATA becomes GND.
      if (inactive_value(cond) != v) contra = true;
      return rewrite_input(nullptr, v, k, contra, &set, depth, netlist);
    }
    return rewrite_input(c, v, k, contra, &set, depth, netlist);
  };
  const std::string debug_name = dff->get_debug_name();
  const char* name = debug_name.c_str();
  if (step(CDB_DFF_ACLR, false, CDB_DFF_PRESET)) {
    changed = true;
    if (m_verbose) opt_debug("  Modified preset logic on UID %s", name);
    refill({CDB_DFF_ACLR});
  }
  // The set still holds ACLR = 0 from the step before, so ALOAD is examined with both ACLR and
  // PRESET inactive.
  if (step(CDB_DFF_PRESET, false, CDB_DFF_ALOAD)) {
    changed = true;
    if (m_verbose) opt_debug("  Modified aload logic on UID %s", name);
  }
  // The clock enable and D are sampled at the clock edge, and an asynchronous control that a
  // register of the same clock releases at that edge lets the sample through. Only a tied
  // asynchronous control is a condition for them.
  auto tied = [&](unsigned port) {
    CDB_SGATE_ITERM* t = dff->get_input_term(port);
    return !cdb_is_connected(t) || t->is_vcc_or_gnd();
  };
  auto refill_tied = [&]() {
    clear_known(&set);
    contra = false;
    for (unsigned p : {CDB_DFF_ACLR, CDB_DFF_PRESET})
      if (!contra && tied(p)) contra = add_cond(p, false);
  };
  // Drops the facts of the asynchronous steps, ACLR = 0 and PRESET = 0 among them, unless the
  // control is tied or unconnected. A live control gives no condition for ENA and D.
  refill_tied();
  // Read only now, because the ALOAD step above may just have tied that input to GND.
  const bool aload_tied = tied(CDB_DFF_ALOAD);
  bool ena_changed = false;
  if (aload_tied) {
    ena_changed = step(CDB_DFF_ALOAD, false, CDB_DFF_ENA);
  } else if (cdb_is_connected(dff->get_input_term(CDB_DFF_ENA))) {
    // With a live ALOAD, the enable is examined under the tied controls alone. No condition input
    // is passed, so the `false` argument has no effect.
    ena_changed = rewrite_input(nullptr, false, dff->get_input_term(CDB_DFF_ENA), contra, &set, depth, netlist);
  }
  if (ena_changed) {
    changed = true;
    if (m_verbose) opt_debug("  Modified clock enable logic on UID %s", name);
    refill_tied();
    if (!contra && aload_tied) contra = add_cond(CDB_DFF_ALOAD, false);
  }
  // D matters only while the enable is 1, on top of the tied controls gathered above. A
  // contradiction left from those steps carries over, so a register held by a constant ACLR gets
  // its D input tied as well.
  if (step(CDB_DFF_ENA, true, CDB_DFF_D)) {
    changed = true;
    if (m_verbose) opt_debug("  Modified D input logic on UID %s", name);
  }
  // The set may contain ALOAD = 0 from the steps above, which would clash with the ALOAD = 1
  // needed for ADATA, so this step starts from nothing.
  clear_known(&set);
  contra = false;
  // The load data also feeds the synchronous load: it is observable under ALOAD = 1 alone only
  // while the synchronous load is not in use.
  CDB_SGATE_ITERM* sload = dff->get_input_term(CDB_DFF_SLOAD);
  const bool sload_in_use = cdb_is_connected(sload) && !sload->is_gnd();
  if (dff->get_output_term(0)->has_fanout() && !sload_in_use) {
    contra = add_cond(CDB_DFF_PRESET, false);
    if (!contra) contra = add_cond(CDB_DFF_ACLR, false);
    if (step(CDB_DFF_ALOAD, true, CDB_DFF_ADATA)) {
      changed = true;
      if (m_verbose) opt_debug("  Modified ADATA input logic on UID %s", name);
    }
  }
  clear_known(&set);
  return changed;
}

// An AND or OR input shows at the output only while each other input has its non-controlling
// value, and only while the output itself is observable. Other gate types are left alone. Take a
// AND b, where a is b AND c with a single fanout: a matters only while b = 1, so the b input
// inside a's cone becomes VCC and a shrinks to c.
bool RTL_ODC::rewrite_comb_inputs(CDB_SGATE_NODE* comb, int depth, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(sutil_is_a_comb(comb));
  if (!sutil_is_a_and(comb) && !sutil_is_a_or(comb)) return false;
  // The non-controlling value: 1 for an AND, 0 for an OR.
  const bool nc = sutil_is_a_and(comb);
  CDB_SGATE_OTERM* out = comb->get_output_term(0);
  RTL_ODC_KNOWN set;
  bool changed = false;
  for (unsigned i = 0; i < comb->get_input_count(); ++i) {
    CDB_SGATE_ITERM* in = comb->get_input_term(i);
    if (!cdb_is_connected(in)) continue;
    // The set is built anew for each input from the current state of the gate, so an input tied
    // earlier in the loop counts as a constant for the later ones. This matters for b AND b: the
    // first input becomes VCC thanks to the second, and the second must stay b. Working from
    // conditions gathered beforehand would tie both and lose b.
    bool contra = add_observability_conditions(out, &set, m_observe_depth);
    for (unsigned j = 0; j < comb->get_input_count(); ++j) {
      if (j == i) continue;
      CDB_SGATE_ITERM* iterm = comb->get_input_term(j);
      OPT_ASSERT(cdb_is_connected(iterm));
      if (add_known_iterm(iterm, nc, &set)) contra = true;
    }
    if (rewrite_input(nullptr, false, in, contra, &set, depth, netlist)) {
      changed = true;
      if (m_verbose)
        opt_debug("  Modified iterm.%d cone on UID %s", static_cast<int>(in->get_port_index()),
                  comb->get_debug_name().c_str());
    }
    clear_known(&set);
  }
  return changed;
}

// Works on D0 under select 0, D1 under select 1, and then on the select where a constant data
// input limits when it matters. A mux whose data inputs end up as complements of one signal is
// turned into an XOR gate at the end.
bool RTL_ODC::rewrite_mux_inputs(CDB_SGATE_NODE* muxie, int depth, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(sutil_is_a_mux(muxie));
  CDB_SGATE_ITERM* d0 = muxie->get_input_term(CDB_MUX_D0);
  CDB_SGATE_ITERM* d1 = muxie->get_input_term(CDB_MUX_D1);
  CDB_SGATE_ITERM* sel = muxie->get_input_term(CDB_MUX_SEL);
  if (!cdb_is_connected(d0) || !cdb_is_connected(d1) || !cdb_is_connected(sel)) return false;
  CDB_SGATE_OTERM* out = muxie->get_output_term(0);
  const std::string name = muxie->get_debug_name();
  RTL_ODC_KNOWN set;
  bool changed = false;
  bool xor_candidate = false;
  // One data side: rewritten under its select value; then, when it is a constant and the other
  // side's value is known there, either its complement (an XOR) or a short through the other side.
  auto data_side = [&](CDB_SGATE_ITERM* mine, CDB_SGATE_ITERM* other, bool sel_value, const char* modified,
                       const char* shorted) {
    bool contra = add_observability_conditions(out, &set, m_observe_depth);
    if (rewrite_input(sel, sel_value, mine, contra, &set, depth, netlist)) {
      changed = true;
      if (m_verbose) opt_debug(modified, name.c_str());
    }
    bool other_value = false;
    // Uses the facts rewrite_input left in the set, which hold only for this select value. After a
    // contradiction they mean nothing, hence the test of `contra`.
    if (!contra && mine->is_vcc_or_gnd() && get_known_value(other, &set, &other_value) && !sel->is_vcc_or_gnd()) {
      if (mine->is_vcc() != other_value) {
        if (!other->is_vcc_or_gnd()) {
          if (m_verbose) opt_debug("  2:1 MUX UID %s rewired as XOR function", name.c_str());
          // While this side is selected, its constant equals the complement of the other side, so
          // it may as well read that complement. With D0 = 0 and D1 known to be 1 under select 0,
          // D0 becomes NOT D1, and both data inputs then share one source.
          sutil_copy_fanin(other, mine);
          mine->toggle_inverted();
          xor_candidate = true;
          changed = true;
        }
      } else {
        if (m_verbose) opt_debug(shorted, name.c_str());
        // Both sides agree whenever this one is selected, so the other can be used at all times.
        // With D0 = 0 and D1 = select AND x, D1 is 0 under select 0; the select is tied to 1 and
        // the mux passes D1.
        tie_as_seen(sel, !sel_value);
        ++m_num_mods;
        changed = true;
      }
    }
    clear_known(&set);
  };
  data_side(d0, d1, false, "  Modified Data 0 cone on 2:1 MUX UID %s", "  2:1 MUX UID %s shorted through D1");
  // The D0 side may just have tied the select. The other side is then no longer a question of a
  // select value.
  if (!sel->is_vcc_or_gnd())
    data_side(d1, d0, true, "  Modified Data 1 cone on 2:1 MUX UID %s", "  2:1 MUX UID %s shorted through D0");
  if (!sel->is_vcc_or_gnd()) {
    bool contra = add_observability_conditions(out, &set, m_observe_depth);
    bool done = false;
    // With D0 = 0 the mux computes select AND D1, so the select matters only while D1 = 1. With D1
    // = 1 it computes select OR D0, and the select matters only while D0 = 0. Other data values
    // give no condition here.
    if (d0->is_gnd())
      done = rewrite_input(d1, true, sel, contra, &set, depth, netlist);
    else if (d1->is_vcc())
      done = rewrite_input(d0, false, sel, contra, &set, depth, netlist);
    if (done) {
      changed = true;
      if (m_verbose) opt_debug("  Modified Select cone on 2:1 MUX UID %s", name.c_str());
    }
    clear_known(&set);
  }
  // The sources and inversions are compared again, because the D1 and select steps that followed
  // the rewiring may have changed an input.
  if (xor_candidate && d0->get_source() && d0->get_source() == d1->get_source() &&
      d0->is_inverted() != d1->is_inverted() && out->has_fanout()) {
    // The mux is replaced by another gate, so one of its readers is remembered beforehand. Its
    // source afterwards is the output of the new XOR gate.
    CDB_SGATE_ITERM* reader = out->first_fanout();
    if (sutil_change_mux_to_comb(muxie, netlist, MEM_MANAGER::get_default_segment(), false, true)) {
      CDB_SGATE_OTERM* oterm = reader->get_source();
      OPT_ASSERT(oterm && sutil_is_a_two_xor (oterm->get_my_node()));
      if (m_verbose)
        opt_debug("  2:1 MUX UID %s replaced with XOR gate UID %s", name.c_str(),
                  oterm->get_my_node()->get_debug_name().c_str());
      m_num_mods += 2;
    }
  }
  return changed;
}

// The conditions follow a fixed priority: input 2 (clear) overrides input 3 (preset), both
// override the enable, and the enable gates the data. Clear and preset may be unconnected and then
// add no condition; data and enable must be connected.
bool RTL_ODC::rewrite_latch_inputs(CDB_SGATE_NODE* latch, int depth, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(latch->get_input_count() >= 4);
  CDB_SGATE_ITERM* iterm_d1 = latch->get_input_term(0);
  CDB_SGATE_ITERM* iterm_sel = latch->get_input_term(1);
  OPT_ASSERT(cdb_is_connected(iterm_sel) && cdb_is_connected(iterm_d1));
  CDB_SGATE_ITERM* clr = latch->get_input_term(2);
  CDB_SGATE_ITERM* pre = latch->get_input_term(3);
  const std::string name = latch->get_debug_name();
  RTL_ODC_KNOWN set;
  bool contra = false;
  bool changed = false;
  if (cdb_is_connected(clr)) {
    bool done = false;
    if (cdb_is_connected(pre)) {
      done = rewrite_input(clr, false, pre, contra, &set, depth, netlist);
      if (done && m_verbose) opt_debug("  Modified PRE cone on LATCH %s", name.c_str());
    } else {
      // Without a preset, the enable is next in line after the clear. With one, the enable is
      // examined further down, where preset = 0 is also known.
      done = rewrite_input(clr, false, iterm_sel, contra, &set, depth, netlist);
      if (done && m_verbose) opt_debug("  Modified EN cone on LATCH %s", name.c_str());
    }
    if (done) {
      changed = true;
      // The change may have removed logic behind some derived facts, so only the plain clear = 0
      // is put back for the following steps.
      clear_known(&set);
      contra = add_known_iterm(clr, false, &set);
    }
  }
  if (cdb_is_connected(pre)) {
    if (rewrite_input(pre, false, iterm_sel, contra, &set, depth, netlist)) {
      changed = true;
      if (m_verbose) opt_debug("  Modified EN cone on LATCH %s", name.c_str());
      clear_known(&set);
      contra = false;
      if (cdb_is_connected(clr)) contra = add_known_iterm(clr, false, &set);
      if (!contra) contra = add_known_iterm(pre, false, &set);
    }
  }
  // By now the set holds clear = 0 and preset = 0 for whichever of them is connected; enable = 1
  // completes the condition under which the data passes.
  if (rewrite_input(iterm_sel, true, iterm_d1, contra, &set, depth, netlist)) {
    changed = true;
    if (m_verbose) opt_debug("  Modified Data 1 cone on LATCH %s", name.c_str());
  }
  clear_known(&set);
  return changed;
}

// Select k gates data k, and both ports must have the same width. The first two shortcuts rest on
// m_one_hot_selects, that is, on exactly one select being active; the loop over the legs works
// with or without it.
bool RTL_ODC::rewrite_selector_inputs(CDB_SGATE_NODE* sel, int depth, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(sutil_is_a_select_op (sel));
  CDB_SGATE_OPERATOR* op = sel->cast_to_operator();
  CDB_SGATE_OPER_PORT_ENTRY* port_sel = op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* port_data = op->get_port(CDB_OPER_PORT_TYPE_B);
  CDB_SGATE_OPER_PORT_ENTRY* port_out = op->get_port(CDB_OPER_PORT_TYPE_O);
  const unsigned width = port_sel ? port_sel->get_width() : 0;
  OPT_ASSERT(width > 0);
  OPT_ASSERT(width == port_data->get_width());
  CDB_SGATE_OTERM* y = port_out && port_out->get_width() ? port_out->get_oterm(0) : nullptr;
  const std::string name = sel->get_debug_name();
  // If all data inputs carry the same signal, it does not matter which leg is active, and the
  // readers can take that signal directly. This needs an active leg at all times, hence the
  // one-hot condition.
  if (m_one_hot_selects && y && y->has_fanout()) {
    CDB_SGATE_ITERM* d0 = port_data->get_iterm(0);
    bool uniform = cdb_is_connected(d0);
    for (unsigned k = 1; k < width && uniform; ++k) {
      CDB_SGATE_ITERM* dk = port_data->get_iterm(k);
      uniform = cdb_is_connected(dk) && sutil_same_source(d0, dk);
    }
    if (uniform) {
      if (d0->is_vcc_or_gnd())
        y->set_all_fanouts_constant(d0->is_vcc() != y->is_inverted());
      else
        d0->get_source()->adopt_fanouts(y, d0->is_inverted() != y->is_inverted());
      if (m_verbose) opt_debug("Shorted uniform data selector UID %s", name.c_str());
      // The readers have moved away, so there is nothing left to rewrite on this selector.
      return true;
    }
  }
  bool changed = false;
  if (m_one_hot_selects && width >= 2) {
    bool any_vcc = false;
    for (unsigned k = 0; k < width; ++k) any_vcc = any_vcc || port_sel->get_iterm(k)->is_vcc();
    // With one-hot selects, one that is constantly 1 forces the others to 0. They are tied with
    // tie_as_seen, so an inverted select also reads 0.
    if (any_vcc)
      for (unsigned k = 0; k < width; ++k) {
        CDB_SGATE_ITERM* s = port_sel->get_iterm(k);
        if (s->is_vcc() || s->is_gnd()) continue;
        if (!cdb_is_connected(s)) continue;
        if (m_verbose) opt_debug("GND sel %d on selector UID %s, because VCC is known", static_cast<int>(k), name.c_str());
        tie_as_seen(s, false);
        ++m_num_mods;
        changed = true;
      }
  }
  if (y && y->has_fanout()) {
    RTL_ODC_KNOWN set;
    for (unsigned k = 0; k < width; ++k) {
      CDB_SGATE_ITERM* sel_iterm = port_sel->get_iterm(k);
      CDB_SGATE_ITERM* dat_iterm = port_data->get_iterm(k);
      OPT_ASSERT(cdb_is_connected (sel_iterm));
      OPT_ASSERT(cdb_is_connected (dat_iterm));
      bool contra = false;
      // Data k matters only while select k is 1. The set is cleared after each step, so no leg
      // sees the conditions of another.
      if (rewrite_input(sel_iterm, true, dat_iterm, contra, &set, depth, netlist)) {
        changed = true;
        if (m_verbose) opt_debug("  Modified data[%d] cone on selector UID %s", static_cast<int>(k), name.c_str());
      }
      clear_known(&set);
      contra = false;
      // Without the one-hot property, an active leg with data 0 contributes nothing, so select k
      // matters only while data k is 1. With it this step is left out, because altering a select
      // where its data is 0 could break the very property the shortcuts above depend on.
      if (!m_one_hot_selects) {
        if (rewrite_input(dat_iterm, true, sel_iterm, contra, &set, depth, netlist)) {
          changed = true;
          if (m_verbose) opt_debug("  Modified sel[%d] cone on selector UID %s", static_cast<int>(k), name.c_str());
        }
        clear_known(&set);
      }
    }
  }
  return changed;
}

// Data input j is chosen by exactly one select code, so each select bit gives a fact for it,
// together with what makes the output observable. There must be 2^width_sel data inputs, and the
// width limit keeps the shift within 32 bits.
bool RTL_ODC::rewrite_nto1_mux_inputs(CDB_SGATE_NODE* muxie, int depth, CDB_SGATE_NETLIST* netlist) {
  OPT_ASSERT(sutil_is_a_nto1_mux_op (muxie));
  CDB_SGATE_OPERATOR* op = muxie->cast_to_operator();
  CDB_SGATE_OPER_PORT_ENTRY* port_sel = op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* port_dat = op->get_port(CDB_OPER_PORT_TYPE_B);
  CDB_SGATE_OPER_PORT_ENTRY* port_out = op->get_port(CDB_OPER_PORT_TYPE_O);
  if (!port_sel || !port_dat || !port_out || port_out->get_width() == 0) return false;
  const unsigned width_sel = port_sel->get_width();
  const unsigned width_dat = port_dat->get_width();
  OPT_ASSERT(width_sel < 32);
  OPT_ASSERT(width_dat == ((unsigned)1 << width_sel));
  CDB_SGATE_OTERM* out = port_out->get_oterm(0);
  const std::string name = muxie->get_debug_name();
  RTL_ODC_KNOWN set;
  bool changed = false;
  for (unsigned j = 0; j < width_dat; ++j) {
    bool contra = false;
    CDB_SGATE_ITERM* dat_iterm = port_dat->get_iterm(j);
    OPT_ASSERT(cdb_is_connected (dat_iterm));
    for (unsigned k = 0; k < width_sel; ++k) {
      CDB_SGATE_ITERM* sel_iterm = port_sel->get_iterm(k);
      OPT_ASSERT(cdb_is_connected (sel_iterm));
      // Bit k of j is the value select k needs, lowest bit first: data 2 of a 4:1 mux needs select
      // 0 = 0 and select 1 = 1. If both selects come from the same signal, codes 1 and 2 demand
      // opposite values of it, so data 1 and data 2 become don't-cares.
      if (add_known_iterm(sel_iterm, ((j >> k) & 1u) != 0, &set)) contra = true;
    }
    if (out && add_observability_conditions(out, &set, m_observe_depth)) contra = true;
    if (rewrite_input(nullptr, false, dat_iterm, contra, &set, depth, netlist)) {
      changed = true;
      if (m_verbose) opt_debug("  Modified data[%d] input cone on MUX UID %s", static_cast<int>(j), name.c_str());
    }
    clear_known(&set);
  }
  return changed;
}

// ---------------------------------------------------------------------------------------------
// Stuck signals, XOR minimisation and invisible outputs
// ---------------------------------------------------------------------------------------------

bool RTL_ODC::check_stuck_and_invisible(CDB_SGATE_NODE* node, int depth, CDB_SGATE_NETLIST* netlist) {
  // Two checks that do not depend on the gate's type-specific rewriting. A register is tested for
  // signals that its output decides; if that changes anything, the second check is skipped. Other
  // gates, and registers without such a change, are tested for an output that no reader can ever
  // observe.
  if (sutil_is_a_dff(node)) {
    CDB_SGATE_OTERM* q = node->get_output_term(0);
    bool changed = false;
    if (q && mark_fanout_region(q, depth + 1)) changed = learn_register_implications(q, m_implication_depth);
    clear_marks();
    if (changed) return true;
  }
  // Existing don't-care buffers are excluded, or each pass would replace them by new ones and
  // never come to rest.
  if (node->get_output_count() != 1 || sutil_is_a_dont_care_buffer(node)) return false;
  CDB_SGATE_OTERM* o = node->get_output_term(0);
  if (!o || !o->has_fanout_exactly(1)) return false;
  bool changed = false;
  if (collect_chain_cone(o, depth + 1)) {
    RTL_ODC_KNOWN set;
    bool contra = add_observability_conditions(o, &set, depth);
    if (!contra) contra = propagate_known_signals(&set, m_implication_depth);
    // Only the contradiction is used here. If the conditions for seeing the output along its
    // single-fanout chain cannot all hold, its value never matters. The facts gathered otherwise
    // are dropped.
    if (contra) {
      if (m_verbose) {
        opt_debug("Oterm %s.%d is not visible through single fo logic chain - Xing", node->get_debug_name().c_str(),
                  static_cast<int>(o->get_port_index()));
        dump_known(&set);
      }
      make_output_dont_care(o, netlist);
      changed = true;
    }
    clear_known(&set);
  }
  clear_marks();
  return changed;
}

// Assumes the register output to be 0 and then 1, and compares what follows from each. A signal
// fixed in both cases either has the same value, and is constant, or differs, and is the register
// output or its complement. If either assumption contradicts itself, nothing is changed.
bool RTL_ODC::learn_register_implications(CDB_SGATE_OTERM* q, int iterations) {
  OPT_ASSERT(q);
  if (!q->has_fanout() || q->is_inverted()) return false;
  RTL_ODC_KNOWN a, b;
  bool contra = add_known(q, false, &a, true) || propagate_known_signals(&a, iterations);
  if (!contra) contra = add_known(q, true, &b, true) || propagate_known_signals(&b, iterations);
  bool changed = false;
  if (!contra) {
    // Walking the smaller set is enough to find the signals in both. The register output is in
    // both by assumption and must be left out, or it would be replaced by itself.
    const RTL_ODC_KNOWN& smaller = a.size() < b.size() ? a : b;
    const RTL_ODC_KNOWN& other = a.size() < b.size() ? b : a;
    std::vector<CDB_SGATE_OTERM*> common;
    for (const RTL_OTERM_VAL_PAIR* p : smaller) {
      if (p->m_oterm == q) continue;
      for (const RTL_OTERM_VAL_PAIR* r : other)
        if (r->m_oterm == p->m_oterm) {
          common.push_back(p->m_oterm);
          break;
        }
    }
    auto value_in = [](const RTL_ODC_KNOWN& set, CDB_SGATE_OTERM* o) {
      for (const RTL_OTERM_VAL_PAIR* p : set)
        if (p->m_oterm == o) return static_cast<int>(p->m_value);
      return -1;
    };
    // Signals are replaced in the reverse of the order in which they were collected. One that has
    // no readers by the time it is reached is skipped.
    for (auto it = common.rbegin(); it != common.rend(); ++it) {
      CDB_SGATE_OTERM* o = *it;
      if (!o->has_fanout()) continue;
      const int va = value_in(a, o), vb = value_in(b, o);
      const bool found = va >= 0 && vb >= 0;
      OPT_ASSERT(found);
      const CDB_SGATE_NODE* on = o->get_my_node();
      const CDB_SGATE_NODE* qn = q->get_my_node();
      if (va == vb) {
        if (m_verbose)
          opt_debug("Oterm %s.%d is stuck as witnessed by %s.%d", on->get_debug_name().c_str(),
                    static_cast<int>(o->get_port_index()), qn->get_debug_name().c_str(),
                    static_cast<int>(q->get_port_index()));
        // Example: if o is 1 both for q = 0 and for q = 1, its readers get a constant 1.
        o->set_all_fanouts_constant(va != 0);
      } else {
        if (m_verbose)
          opt_debug("Oterm %s.%d is a wire fn of DFF %s.%d", on->get_debug_name().c_str(),
                    static_cast<int>(o->get_port_index()), qn->get_debug_name().c_str(),
                    static_cast<int>(q->get_port_index()));
        // `va` is the value for q = 0. If it is 1, then o is 0 for q = 1, so the readers move to q
        // with an inversion; if it is 0, o equals q and they move without one.
        q->adopt_fanouts(o, va != 0);
      }
      ++m_num_mods;
      changed = true;
    }
  }
  clear_known(&a);
  clear_known(&b);
  return changed;
}

// Tries the four input combinations of a two-input XOR and keeps those that lead to no
// contradiction. The gate then becomes a constant, an OR or an AND that agrees with the XOR on
// what remains.
bool RTL_ODC::minimize_xor(CDB_SGATE_OTERM* o, int iterations) {
  CDB_SGATE_NODE* node = o->get_my_node();
  if (!sutil_is_a_two_xor(node) || !o->has_fanout()) return false;
  CDB_SGATE_ITERM* a = nullptr;
  CDB_SGATE_ITERM* b = nullptr;
  sutil_grab_both_iterms(node, &a, &b);
  if (!cdb_is_connected(a) || !cdb_is_connected(b)) return false;
  bool possible[4];
  RTL_ODC_KNOWN set;
  for (unsigned c = 0; c < 4; ++c) {
    // Bit 0 of c is the value of a and bit 1 that of b, so possible[1] stands for a = 1, b = 0.
    // Facts are propagated after a and again after b, and the set is emptied before the next
    // combination.
    bool contra = add_known_iterm(a, (c & 1) != 0, &set);
    if (!contra) contra = propagate_known_signals(&set, iterations);
    if (!contra) contra = add_known_iterm(b, (c & 2) != 0, &set);
    if (!contra) contra = propagate_known_signals(&set, iterations);
    possible[c] = !contra;
    clear_known(&set);
  }
  const std::string name = node->get_debug_name();
  const int port = static_cast<int>(o->get_port_index());
  auto stuck = [&](bool value) {
    if (m_verbose) opt_debug("XOR Oterm %s.%d is stuck at %s", name.c_str(), port, value ? "VCC" : "GND");
    // The readers are counted before they are given the constant, as the count is needed for the
    // modification total.
    m_num_mods += o->get_fanout_count();
    // `value` is the XOR result before the output inversion, which is applied here.
    o->set_all_fanouts_constant(value != o->is_inverted());
    return true;
  };
  // Inputs that are never equal give a constant 1; inputs that never differ, tested next, give a
  // constant 0.
  if (!possible[0] && !possible[3]) {
    OPT_ASSERT(possible[1] || possible[2]);
    return stuck(true);
  }
  if (!possible[1] && !possible[2]) {
    OPT_ASSERT(possible[0] || possible[3]);
    return stuck(false);
  }
  // With (1,0), (0,1) and (1,1) all possible the gate stays an XOR, whatever the state of (0,0).
  if (possible[1] && possible[2] && possible[3]) return false;
  CDB_SGATE_COMB* comb = node->cast_to_comb();
  if (possible[1] && possible[2]) {
    if (m_verbose) opt_debug("Oterm %s.%d XOR minimized to OR", name.c_str(), port);
    // Here (1,1) cannot occur. That is the one combination where OR gives 1 and XOR gives 0, so
    // the two agree on the rest.
    comb->set_comb_type(CDB_COMB_OR);
  } else if (possible[1]) {
    // (1,0) occurs, (0,1) not: a XOR b = a AND NOT b.
    if (m_verbose) opt_debug("Oterm %s.%d XOR minimized to AND", name.c_str(), port);
    comb->set_comb_type(CDB_COMB_AND);
    b->toggle_inverted();
  } else {
    if (m_verbose) opt_debug("Oterm %s.%d XOR minimized to AND", name.c_str(), port);
    comb->set_comb_type(CDB_COMB_AND);
    // The mirror case: (0,1) occurs, (1,0) does not, so a XOR b = NOT a AND b.
    a->toggle_inverted();
  }
  // The gate was changed in place, so the netlist, if the gate belongs to one, is told about the
  // edit.
  if (node->get_netlist()) node->get_netlist()->note_edit(node);
  m_num_mods += 2;
  return true;
}

// Proves a signal constant by refutation: if assuming 0 leads to a contradiction, it is stuck at
// 1, and the other way round. An AND of x and NOT x, assumed to be 1, needs x to be 1 and 0 at
// once, so it is stuck at 0. The XOR reduction comes first, and its result is returned when no
// stuck value is found.
bool RTL_ODC::dumb_stuck_check(CDB_SGATE_OTERM* oterm, int iterations) {
  OPT_ASSERT(oterm);
  if (!oterm->has_fanout()) return false;
  const bool xor_changed = minimize_xor(oterm, iterations);
  // The fanout is tested again because minimize_xor may have given all readers a constant.
  if (!oterm->has_fanout() || oterm->is_inverted()) return xor_changed;
  RTL_ODC_KNOWN set;
  bool contra = add_known(oterm, false, &set, true);
  OPT_ASSERT(!contra);
  const bool stuck_vcc = propagate_known_signals(&set, iterations);
  clear_known(&set);
  bool stuck_gnd = false;
  // The second assumption is tried only if the first one held up, so at most one of the two flags
  // is set.
  if (!stuck_vcc) {
    contra = add_known(oterm, true, &set, true);
    OPT_ASSERT(!contra);
    stuck_gnd = propagate_known_signals(&set, iterations);
    clear_known(&set);
  }
  const CDB_SGATE_NODE* node = oterm->get_my_node();
  if (stuck_vcc && m_verbose) opt_debug("dumb_stuck_check: stuck at VCC: UID %s", node->get_debug_name().c_str());
  if (stuck_gnd && m_verbose) opt_debug("dumb_stuck_check: stuck at GND: UID %s", node->get_debug_name().c_str());
  if (!stuck_vcc && !stuck_gnd) return xor_changed;
  if (m_verbose)
    opt_debug("Oterm %s.%d is stuck at %s", node->get_debug_name().c_str(), static_cast<int>(oterm->get_port_index()),
              stuck_vcc ? "VCC" : "GND");
  m_num_mods += oterm->get_fanout_count();
  oterm->set_all_fanouts_constant(stuck_vcc);
  return true;
}
