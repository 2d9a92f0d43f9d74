// BDD rebuilding of sub-netlists: the sanity check of output functions, the variable orders (node
// order, cofactor percentage, rank) and the swap search that improves them, and the rebuilding of
// LUTs as 2:1 MUX trees taken from the BDDs of the outputs.
// Reads bdd_sanity_check.
#include <algorithm>
#include <bit>
#include <climits>
#include <string>
#include <cstdio>
#include <vector>

#include "bdd_sgate.h"
#include "bdd_wbdd.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gen_debug.h"
#include "mem_tracked.h"
#include "mls_interface.h"
#include "msg_internal_error.h"
#include "opt_bdd.h"
#include "opt_msgs.h"
#include "opt_other_subnet.h"
#include "opt_root.h"
#include "rtl_host_calls.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_rand.h"
#include "sutil_sort.h"
#include "sutil_subnet.h"

// The do/while wrapper makes the check one statement, so it can stand in an unbraced if with its
// semicolon. The text is what gets reported and is written by hand; it does not follow a change of
// the condition.
#define RESYN_ASSERT(cond, text) \
  do {                           \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", "opt_other_subnet", __LINE__); \
  } while (0)

namespace {

// An input can be connected and still have no source, when it is tied to a constant. Such inputs
// are passed over wherever a driver terminal is needed.
bool counts(const CDB_SGATE_ITERM* t) { return t && cdb_is_connected(t) && t->get_source(); }

DEV_FAMILY_ENUM family_of(const CMP_FACADE* facade) { return facade ? facade->get_device_family() : 0; }

bool hpath_node_less(const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b) {
  return a->get_string_hpath() < b->get_string_hpath();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sanity check
// ---------------------------------------------------------------------------------------------

CDB_SGATE_NODE* OPT_OTHER_SUBNET::insert_inverter(CDB_SGATE_ITERM* i) {
  // The inverter is an AND gate with one inverted input, and the pin's own inversion is flipped to
  // make up for it, so the pin sees the same value as before. For a pin that reads source a
  // inverted, the gate puts out not a and the pin reads it plainly; for a plain pin, the gate puts
  // out not a and the pin inverts it back.
  RESYN_ASSERT(cdb_is_connected(i), "cdb_is_connected (iterm)");
  CDB_SGATE_OTERM* src = i->get_source();
  auto* gate = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND);
  sutil_create_synthesized_name(gate, src ? src->get_my_node() : i->get_my_node(), "inverter");
  m_subnet->add_node(gate, true);
  CDB_SGATE_OTERM* out = gate->get_output_term(0) ? gate->get_output_term(0) : gate->create_output_term();
  // The old polarity is read before the pin is moved and its complement is set at the end; the
  // gate and this flip have to stay together, or the pin's function changes.
  const bool inv = i->is_inverted();
  if (src) {
    gate->insert_unordered_fanin(src, true);
  } else {
    // The tie that i sees through its inversion, so that the AND sees its complement.
    CDB_SGATE_ITERM* t = gate->insert_unordered_fanin(nullptr, false);
    i->is_vcc() ? t->set_gnd() : t->set_vcc();
  }
  i->disconnect_from_source(2);
  out->insert_fanout(i);
  i->set_inverted(!inv);
  return gate;
}

// The first call that succeeds records the output functions, and later calls on the same object
// compare against them, so a call before and one after a rewrite check the rewrite. The check also
// sweeps and sorts the sub-netlist and can add inverters, so lists of nodes should be gathered
// after it, not before.
void OPT_OTHER_SUBNET::bdd_sanity_check(FILE* log) {
  if (!cfg_is_on("bdd_sanity_check", false)) return;
  m_subnet->prepare_for_use();
  m_subnet->sweep();
  m_subnet->sort_by_dag_order(0);
  std::vector<CDB_SGATE_NODE*> ipins, opins;
  std::vector<CDB_SGATE_OTERM*> members;
  for (auto it = m_subnet->begin_node_list(); it != m_subnet->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (sutil_is_a_input_pin(n)) ipins.push_back(n);
    else if (sutil_is_a_output_pin(n)) opins.push_back(n);
    else if (n->get_output_term(0)) members.push_back(n->get_output_term(0));
  }
  // Pins are matched by name between the recording and the verification.
  std::sort(ipins.begin(), ipins.end(), hpath_node_less);
  // Position in the sorted lists fixes both the variable number of an input and the slot of an
  // output. If a rewrite renamed a pin, the comparison would pair up different signals.
  std::sort(opins.begin(), opins.end(), hpath_node_less);
  std::vector<CDB_SGATE_OTERM*> inputs, heads;
  for (CDB_SGATE_NODE* p : ipins) inputs.push_back(p->get_output_term(0));
  for (CDB_SGATE_NODE* p : opins) {
    CDB_SGATE_ITERM* t = p->get_input_term(0);
    RESYN_ASSERT(t && cdb_is_connected(t), "cdb_is_connected (iterm)");
    // A head is a terminal and does not carry the inversion of the pin that reads it. The inverter
    // puts the pin's real function on a terminal, and also gives a constant-fed pin a terminal to
    // stand for it. The source has to be read after the insertion, as the pin has moved.
    if (t->is_inverted() || !t->get_source()) members.push_back(insert_inverter(t)->get_output_term(0));
    heads.push_back(t->get_source());
  }
  // The manager pointer doubles as the state: null means that nothing is recorded yet.
  const bool recording = m_sanity_bdd_mgr == nullptr;
  if (recording) m_sanity_bdd_mgr = new BDD_WBDD_MGR(static_cast<unsigned>(inputs.size()), 1000, 1000, false, false);
  std::vector<BDD_WBDD> bdds;
  // The node budget grows with the logic: 10 members allow 500 nodes.
  const unsigned limit = 50 * static_cast<unsigned>(members.size());
  if (!bdd_make_bdds_from_sgate_subnet(m_sanity_bdd_mgr, inputs, members, heads, &bdds, limit, false)) {
    if (log) std::fprintf(log, "VERF - BDD exploded.  Sorry\n");
    // A recording that ran over the budget is undone, so that the next call tries to record again.
    // In a verifying call the recorded functions stay, and only this comparison is skipped.
    if (recording) {
      delete m_sanity_bdd_mgr;
      m_sanity_bdd_mgr = nullptr;
    }
    return;
  }
  if (recording) {
    for (BDD_WBDD& b : bdds) m_sanity_bdd_heads.push_back(b);
    if (log) std::fprintf(log, "VERF - Saved golden BDD\n");
    return;
  }
  RESYN_ASSERT(bdds.size() == m_sanity_bdd_heads.size(), "bdd_heads.size() == m_sanity_bdd_heads.size()");
  for (size_t i = 0; i < bdds.size(); ++i) {
    // Comparing handles is enough because both sets live in one manager under one variable order,
    // where a function has a single reduced BDD. A second manager for the new functions would make
    // this test meaningless.
    if (bdds[i] == m_sanity_bdd_heads[i]) continue;
    if (log) {
      std::fprintf(log, "VERF - Extern %d is different\n", static_cast<int>(i));
      // The indexes are printed before the vector is cleared below, since after that there is no
      // bdds[i] to read.
      std::fprintf(log, "VERF - got %d expected %d\n", static_cast<int>(bdds[i].node_index()),
                   static_cast<int>(m_sanity_bdd_heads[i].node_index()));
      std::fflush(log);
      bdds.clear();
      m_sanity_bdd_mgr->garbage_collect();
      m_sanity_bdd_mgr->fprint_table_as_dot("bdd_panic.dot");
    }
    MSG_INTERNAL_ERROR::report("Mismatch", "OPT", "opt_other_subnet", __LINE__);
  }
  if (log) std::fprintf(log, "VERF - Verified BDD (%ld outs) OK\n", static_cast<long>(bdds.size()));
}

// ---------------------------------------------------------------------------------------------
// Variable orders
// ---------------------------------------------------------------------------------------------

void opt_propagate_lut_cofactor_pct(CDB_SGATE_NODE* lut) {
  // Passes a LUT's percentage on to its drivers, scaled by how often each input matters, that is,
  // the share of input rows in which flipping that input changes the output. At 100 percent, a
  // two-input AND gives each driver 50 (1 of 2 row pairs differs) and a two-input XOR gives 100 (2
  // of 2). The LUT's own percentage must be set already.
  if (!sutil_is_a_lut(lut)) MSG_INTERNAL_ERROR::report("sutil_is_a_lut (target)", "OPT", "opt_other_subnet", __LINE__);
  const int64_t x = lut->get_output_term(0)->get_scratch();
  RESYN_ASSERT(x >= 0, "x >= 0");
  const CDB_LUTMASK& mask = lut->cast_to_lut()->get_lut_mask();
  const unsigned n = mask.get_num_inputs();
  if (n == 0) return;
  // With six inputs the table fills all 64 bits, and a shift by 64 would be undefined, hence the
  // separate case. Two inputs give the mask 0xF.
  const uint64_t rows = n >= 6 ? ~0ull : ((1ull << (1u << n)) - 1);
  for (unsigned i = 0; i < n; ++i) {
    const CDB_LUTMASK im = CDB_LUTMASK::imask(n, i);
    CDB_LUTMASK low = mask & ~im;
    // Moves the half of the table with input i at 0 onto the rows with input i at 1, so that the
    // XOR below compares the two cofactors row by row.
    low.invert_input(i);
    const CDB_LUTMASK d = (mask & im) ^ low;
    const int64_t c = std::popcount(d.get_value() & rows);
    // Both divisions round down: one differing pair out of 4 gives 25, and with x at 50 the driver
    // gets 1250 / 100 = 12.
    const int64_t p = ((c * 100) / (int64_t{1} << (n - 1))) * x / 100;
    CDB_SGATE_ITERM* t = lut->get_input_term(i);
    if (!counts(t)) continue;
    CDB_SGATE_OTERM* s = t->get_source();
    // A driver of several LUTs keeps the largest percentage offered. Scratch values start at -1,
    // so even an offer of 0 marks the driver as reached.
    if (p > s->get_scratch()) s->set_scratch(static_cast<int32_t>(p));
  }
}

bool opt_pin_pct_greater(const CDB_SGATE_OTERM* a, const CDB_SGATE_OTERM* b) { return a->get_scratch() > b->get_scratch(); }

// Both ranks must have been assigned, as UINT_MAX marks an unset one. The comparison is signed, so
// a rank above INT_MAX counts as negative and sorts ahead of 0.
bool opt_oterm_rank_less(const CDB_SGATE_OTERM* a, const CDB_SGATE_OTERM* b) {
  RESYN_ASSERT(a->m_rank != UINT_MAX && b->m_rank != UINT_MAX, "m_rank != UINT_MAX");
  return static_cast<int32_t>(a->m_rank) < static_cast<int32_t>(b->m_rank);
}

// Ranks the input pins by how strongly the outputs depend on them, largest percentage first. The
// values live in the scratch fields of the output terminals, so whatever was stored there before
// is lost, and the sub-netlist is swept and sorted again on the way.
void OPT_OTHER_SUBNET::order_inputs_by_cofactor_pct(std::vector<CDB_SGATE_OTERM*>* inputs) {
  RESYN_ASSERT(inputs->size() == 0, "ipins->size() == 0");
  m_subnet->prepare_for_use();
  m_subnet->sweep();
  m_subnet->sort_by_dag_order(1);
  const std::vector<CDB_SGATE_NODE*> nodes = m_subnet->get_nodes();
  for (CDB_SGATE_NODE* n : nodes)
    if (n->get_output_term(0)) n->get_output_term(0)->set_scratch(-1);
  // This needs a loop of its own after the reset: in a single loop, the reset of a node met later
  // could wipe out the 100 that an output pin had just given it.
  for (CDB_SGATE_NODE* n : nodes) {
    if (sutil_is_a_output_pin(n)) {
      if (n->get_output_term(0)) n->get_output_term(0)->set_scratch(100);
      CDB_SGATE_ITERM* t = n->get_input_term(0);
      if (counts(t)) t->get_source()->set_scratch(100);
    } else if (sutil_is_a_input_pin(n)) {
      inputs->push_back(n->get_output_term(0));
    }
  }
  // Drivers come before the gates they feed, so the walk runs from the outputs backwards: every
  // LUT is reached after the LUTs it feeds have passed their percentages on to it.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
    if (sutil_is_a_lut(*it) && (*it)->get_output_term(0)->get_scratch() != -1) opt_propagate_lut_cofactor_pct(*it);
  // Inputs that no output depends on through LUTs are still at -1 and end up last. The sort is not
  // stable, so the order among equal percentages is not to be relied on.
  std::sort(inputs->begin(), inputs->end(), opt_pin_pct_greater);
  if (m_debug)
    for (size_t i = 0; i < inputs->size(); ++i)
      opt_debug("  order %d : UID %s  (%d pct)", static_cast<int>(i), (*inputs)[i]->get_my_node()->get_debug_name().c_str(),
                static_cast<int>((*inputs)[i]->get_scratch()));
}

int opt_bdd_widest_level(BDD_WBDD_MGR* mgr) {
  const std::vector<int> counts_by_level = mgr->node_counts_by_level();
  int best = 0, widest = -1;
  // The strict comparison returns the first of several equally wide levels: counts of 1, 3, 3 and
  // 2 give level 1. Without levels the result is 0.
  for (int l = 0; l < mgr->support_size() && l < static_cast<int>(counts_by_level.size()); ++l)
    if (counts_by_level[l] > widest) {
      widest = counts_by_level[l];
      best = l;
    }
  return best;
}

// Makes ten swaps of neighbouring levels, keeps each one even when the BDD grows, and remembers
// the smallest order seen, so the search can pass over a bad step. Callers collect garbage first,
// so that size() reflects live nodes.
void opt_bdd_improve_order_by_swaps(BDD_WBDD_MGR* mgr) {
  const int n = mgr->support_size();
  // No adjacent pair to swap below two variables.
  if (n >= 1000 || n < 2) return;
  // Both lists map a level to the variable placed on it, and cur must follow each swap made in the
  // manager. They start as the identity, so the manager is expected to be in its initial order.
  std::vector<int> cur(n), best(n);
  for (int i = 0; i < n; ++i) cur[i] = best[i] = i;
  int best_size = mgr->size();
  int32_t prev = 0;
  for (int r = 0; r < 10; ++r) {
    const int32_t v = prev + mgr->size() + best[0] + cur[0] + r;
    prev = v % 1000;
    int k;
    if (r % 2 == 0) {
      k = opt_bdd_widest_level(mgr);
      // Pairs the widest level with the one above it: level 3 gives k = 2 and swaps levels 2 and
      // 3. The step back also keeps k in range when the bottom level is the widest, as k + 1 must
      // be a level too.
      if (k != 0) k -= 1;
    } else {
      // With five variables there are four pairs, so a prev of 437 picks pair 437 % 4 = 1.
      k = prev % (n - 1);
    }
    if (!(k >= 0 && k < (n - 1)))
      MSG_INTERNAL_ERROR::report("k >= 0 && k < (num_vars-1)", "OPT", "opt_other_subnet", __LINE__);
    mgr->swap_adjacent_variables(cur[k], cur[k + 1]);
    std::swap(cur[k], cur[k + 1]);
    if (mgr->size() < best_size) {
      best_size = mgr->size();
      best = cur;
    }
  }
  // The last swaps may have led away from the best order, so it is put back. For a given order the
  // reduced BDD has a fixed size, which is why the size must match again.
  mgr->order_variables(best.data(), n);
  if (mgr->size() != best_size) MSG_INTERNAL_ERROR::report("bm->size() == best_node_num", "OPT", "opt_other_subnet", __LINE__);
}

// ---------------------------------------------------------------------------------------------
// LUTs to MUXes
// ---------------------------------------------------------------------------------------------

namespace {

// Input list by BDD method; the node-order list of methods 0, 3 and 4 is given.
void order_by_method(OPT_OTHER_SUBNET* sub, unsigned method, std::vector<CDB_SGATE_OTERM*>* inputs) {
  if (method == 1 || method == 2) {
    // The percentage ordering insists on an empty list and collects the input pins itself.
    inputs->clear();
    sub->order_inputs_by_cofactor_pct(inputs);
    if (method == 2) std::reverse(inputs->begin(), inputs->end());
  } else if (method == 3 || method == 4) {
    // Method 4 has the lowest rank first, and method 3 the highest. Method 0 falls through and
    // keeps the order in which the nodes were listed.
    std::sort(inputs->begin(), inputs->end(), opt_oterm_rank_less);
    if (method == 3) std::reverse(inputs->begin(), inputs->end());
  }
}

}  // namespace

// Replaces the LUTs behind the output pins by 2:1 MUXes read off a shared BDD. False means that
// the BDD ran over its budget and the LUTs are still in place; callers should not count MUXes
// then.
bool OPT_OTHER_SUBNET::bdd_luts_to_muxes(unsigned bdd_method, FILE* stream) {
  bdd_sanity_check(stream);
  m_subnet->prepare_for_use();
  m_subnet->sweep();
  m_subnet->sort_by_dag_order(0);
  std::vector<CDB_SGATE_OTERM*> inputs, gates, outputs;
  unsigned luts = 0;
  for (auto it = m_subnet->begin_node_list(); it != m_subnet->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (sutil_is_a_input_pin(n)) {
      if (bdd_method == 0 || bdd_method == 3 || bdd_method == 4) inputs.push_back(n->get_output_term(0));
    } else if (sutil_is_a_output_pin(n)) {
      CDB_SGATE_ITERM* t = n->get_input_term(0);
      // Output pins fed by an input pin or a constant have no LUT to rebuild and keep their
      // connection.
      if (counts(t) && sutil_is_a_lut(t->get_source()->get_my_node())) outputs.push_back(t->get_source());
    } else {
      RESYN_ASSERT(sutil_is_a_lut(n), "sutil_is_a_lut (sgate)");
      gates.push_back(n->get_output_term(0));
      ++luts;
    }
  }
  order_by_method(this, bdd_method, &inputs);
  bool ok = false;
  {
    // The manager is declared before the table, so it is destroyed after the handles that point
    // into it.
    BDD_WBDD_MGR mgr(static_cast<unsigned>(inputs.size()), 1000, 50000, true, false);
    std::vector<BDD_WBDD> table;
    // 100 nodes per LUT up to a ceiling: 5 LUTs may use 500 nodes, and from 20 LUTs on the limit
    // stays at 2000.
    const unsigned limit = std::min(100u * luts, 2000u);
    if (!bdd_make_bdds_from_sgate_subnet(&mgr, inputs, gates, outputs, &table, limit, false)) {
      if (stream) std::fprintf(stream, "    BDD aborted for node count\n");
    } else {
      ok = true;
      mgr.garbage_collect();
      if (stream) std::fprintf(stream, "    BDD using %d nodes on entry\n", mgr.size());
      opt_bdd_improve_order_by_swaps(&mgr);
      mgr.garbage_collect();
      if (stream) std::fprintf(stream, "    BDD using %d nodes after %d improvement swaps\n", mgr.size(), 10);
      std::vector<CDB_SGATE_OTERM*> fresh;
      CDB_SGATE_NODE* reference = outputs.empty() ? nullptr : outputs[0]->get_my_node();
      // The swaps above reorder levels inside the manager; inputs stays indexed by variable number
      // and must not be permuted to match.
      bdd_make_sgates_for_bdd_table(&mgr, inputs, table, m_subnet, &fresh, reference, 4, family_of(m_facade));
      // fresh[i] computes the function of outputs[i]. Moving the fanouts over leaves the old LUTs
      // without readers, and the sweep below removes them before the MUXes are counted.
      for (size_t i = 0; i < fresh.size() && i < outputs.size(); ++i) fresh[i]->adopt_fanouts(outputs[i], false);
      if (m_debug) {
        opt_debug("BDDd - dump");
        if (gen_debug_enabled(2)) sutil_print_nodes(m_subnet, "After BDD", nullptr);
      }
      table.clear();
      m_subnet->prepare_for_use();
      m_subnet->sweep();
      if (stream) std::fprintf(stream, "    BDD implemented in %d 2:1 MUX sgate\n", count_21_muxes());
      if (m_debug) {
        opt_debug("swept - dump");
        if (gen_debug_enabled(2)) sutil_print_nodes(m_subnet, "After BDD and sweep", nullptr);
        opt_debug("created %d 2:1 MUXes", count_21_muxes());
      }
    }
  }
  // Runs after a failed attempt too, where it confirms that the logic was left equivalent.
  bdd_sanity_check(stream);
  return ok;
}

// Puts a one-input AND between an input pin and the output pin it feeds directly, so that the
// output has a gate behind it that can be rebuilt like any other.
void opt_wire_outputs_fed_by_inputs(CDB_SGATE_NETLIST* netlist) {
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    if (!sutil_is_a_output_pin(n)) continue;
    CDB_SGATE_ITERM* t = n->get_input_term(0);
    if (!counts(t) || !sutil_is_a_input_pin(t->get_source()->get_my_node())) continue;
    CDB_SGATE_OTERM* src = t->get_source();
    opt_debug("Output %s is fed by input pin %s -- insert wire and", n->get_debug_name().c_str(),
              src->get_my_node()->get_debug_name().c_str());
    auto* gate = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND);
    sutil_create_synthesized_name(gate, n, "and");
    netlist->add_node(gate, true);
    CDB_SGATE_OTERM* out = gate->get_output_term(0) ? gate->get_output_term(0) : gate->create_output_term();
    // The gate takes over the pin's source together with its inversion, which is why this comes
    // before the disconnect and the pin is set to plain afterwards. Leaving the pin inverted would
    // apply the inversion twice.
    rtl_insert_comb_fanin(gate, t);
    t->disconnect_from_source(2);
    out->insert_fanout(t);
    t->set_inverted(false);
  }
}

// First half of a two-step rebuild: collects the terminals, builds their BDDs and reorders them,
// but creates no MUXes. The lists, the table and the returned manager belong together and go to
// implement_bdds_as_muxes unchanged. On failure the result is null, although the lists have been
// filled.
BDD_WBDD_MGR* OPT_OTHER_SUBNET::bdd_outputs_to_muxes(unsigned bdd_method, std::vector<CDB_SGATE_OTERM*>* inputs,
                                                     std::vector<CDB_SGATE_OTERM*>* gates,
                                                     std::vector<CDB_SGATE_OTERM*>* outputs,
                                                     std::vector<BDD_WBDD>* table, FILE* stream) {
  bdd_sanity_check(stream);
  m_subnet->prepare_for_use();
  m_subnet->sweep();
  opt_wire_outputs_fed_by_inputs(m_subnet);
  m_subnet->prepare_for_use();
  m_subnet->sort_by_dag_order(0);
  for (auto it = m_subnet->begin_node_list(); it != m_subnet->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (sutil_is_a_input_pin(n)) {
      // The lists are appended to, and a position in inputs becomes a variable number, so callers
      // should pass them in empty.
      if (bdd_method == 0 || bdd_method == 3 || bdd_method == 4) inputs->push_back(n->get_output_term(0));
    } else if (sutil_is_a_output_pin(n)) {
      CDB_SGATE_ITERM* t = n->get_input_term(0);
      if (!counts(t)) continue;
      if (t->get_source()->get_my_node()->get_sgate_type() == CDB_SGATE_IO_ENUM) opt_debug("This shouldn't happen");
      else outputs->push_back(t->get_source());
    } else {
      // Each gate is represented by its one output terminal, so a gate with several outputs, or
      // with none, cannot be described here and stops the run.
      if (n->get_output_count() != 1) {
        opt_debug("Sgate %s %s %s has output count %d", n->get_type_name(), n->get_debug_name().c_str(),
                  n->get_string_hpath().c_str(), static_cast<int>(n->get_output_count()));
        MSG_INTERNAL_ERROR::report("sgate->get_output_count() == 1", "OPT", "opt_other_subnet", __LINE__);
      }
      gates->push_back(n->get_output_term(0));
    }
  }
  order_by_method(this, bdd_method, inputs);
  // Allocated on the heap because it outlives this function: the caller owns it, and should let go
  // of the table's handles before deleting it.
  auto* mgr = mem_new_object<BDD_WBDD_MGR>(MEM_SITE_HERE("OPT"), static_cast<unsigned>(inputs->size()), 1000u, 50000u,
                                           false, false);
  if (bdd_make_bdds_from_sgate_subnet(mgr, *inputs, *gates, *outputs, table, 10000, false)) {
    mgr->garbage_collect();
    if (stream) std::fprintf(stream, "    BDD using %d nodes on entry\n", mgr->size());
    mgr->sifting_reorder(0, 0, -1);
    mgr->garbage_collect();
    if (stream) std::fprintf(stream, "    BDD using %d nodes after %d improvement swaps\n", mgr->size(), 20);
    return mgr;
  }
  if (stream) std::fprintf(stream, "    BDD aborted for node count\n");
  opt_debug("BDD aborted for node count");
  mem_delete_object(mgr);
  return nullptr;
}

// Second half of the rebuild that bdd_outputs_to_muxes prepares. The table's entries and the
// outputs are matched by position. Nothing is swept here, so the replaced gates stay in the
// sub-netlist without fanout until a later sweep.
void OPT_OTHER_SUBNET::implement_bdds_as_muxes(std::vector<CDB_SGATE_OTERM*>* inputs, std::vector<CDB_SGATE_OTERM*>* outputs,
                                               BDD_WBDD_MGR* mgr, std::vector<BDD_WBDD>* table, FILE* stream) {
  // The first output's gate serves as the reference for the new gates, so there has to be one.
  RESYN_ASSERT(!outputs->empty(), "!extern_visibles.empty()");
  std::vector<CDB_SGATE_OTERM*> fresh;
  bdd_make_sgates_for_bdd_table(mgr, *inputs, *table, m_subnet, &fresh, (*outputs)[0]->get_my_node(), 4,
                                family_of(m_facade));
  for (size_t i = 0; i < fresh.size() && i < outputs->size(); ++i) fresh[i]->adopt_fanouts((*outputs)[i], false);
  if (m_debug) {
    opt_debug("BDDd - dump");
    if (gen_debug_enabled(2)) sutil_print_nodes(m_subnet, "After BDD", nullptr);
  }
  if (stream) std::fprintf(stream, "    BDD implemented in %d 2:1 MUX sgate\n", count_21_muxes());
  if (m_debug) {
    opt_debug("swept - dump");
    if (gen_debug_enabled(2)) sutil_print_nodes(m_subnet, "After BDD and sweep", nullptr);
    opt_debug("created %d 2:1 MUXes", count_21_muxes());
  }
}

// ---------------------------------------------------------------------------------------------
// Resynthesis rounds
// ---------------------------------------------------------------------------------------------

void OPT_OTHER_SUBNET::bdd_resynthesize_rounds(FILE* log, CDB_SGATE_NODE* naming_gate) {
  // Tries 25 variable orders, one random neighbour swap apart, and for each rebuilds the logic as
  // MUXes, maps a copy to LUTs and takes its cost. The parent is changed only if some order beats
  // the entry cost. With 300 on entry, 280 in round 3 and 260 in round 9, the order of round 9 is
  // restored and built again in round 24.
  m_subnet->prepare_for_use();
  m_subnet->sweep();
  m_subnet->sort_by_dag_order(0);
  int best = compute_cost();
  RESYN_ASSERT(best != -1, "Should be able to compute the cost of this?");
  if (log) std::fprintf(log, "\nOn entry cost - %d centi-ble\n", best);

  std::vector<CDB_SGATE_OTERM*> support, members, heads;
  std::vector<CDB_SGATE_NODE*> output_pins;
  // The BDDs describe the LUT outputs, not what the pins see, so each pin's inversion is noted
  // here and set again after every rebuild.
  std::vector<bool> pin_inverted;
  // Counts all pins, including output pins that are not rebuilt, for the check that only pins are
  // left once the old logic is gone.
  unsigned pins = 0;
  for (auto it = m_subnet->begin_node_list(); it != m_subnet->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (sutil_is_a_input_pin(n)) {
      support.push_back(n->get_output_term(0));
      ++pins;
    } else if (sutil_is_a_output_pin(n)) {
      ++pins;
      CDB_SGATE_ITERM* t = n->get_input_term(0);
      if (!counts(t) || !sutil_is_a_lut(t->get_source()->get_my_node())) continue;
      heads.push_back(t->get_source());
      output_pins.push_back(n);
      pin_inverted.push_back(t->is_inverted());
    } else {
      RESYN_ASSERT(sutil_is_a_lut(n), "sutil_is_a_lut (sgate)");
      members.push_back(n->get_output_term(0));
    }
  }
  RESYN_ASSERT(heads.size() == output_pins.size(), "Extern visible oterms to opins not 1:1");
  if (log)
    std::fprintf(log, "Building BDD for %ld in %ld out...\n", static_cast<long>(support.size()),
                 static_cast<long>(heads.size()));
  bool keeper = false;
  {
    BDD_WBDD_MGR mgr(static_cast<unsigned>(support.size()), 1000, 50000, true, false);
    std::vector<BDD_WBDD> bdds;
    // 6 members allow 600 nodes. Going over the limit returns before anything has been stitched
    // back, so the parent keeps its logic.
    if (!bdd_make_bdds_from_sgate_subnet(&mgr, support, members, heads, &bdds,
                                         100 * static_cast<unsigned>(members.size()), false)) {
      if (log) std::fprintf(log, "    BDD aborted for node count\n");
      return;
    }
    const int max_vars = 1000;
    const unsigned nvars = static_cast<unsigned>(mgr.support_size());
    RESYN_ASSERT(nvars < static_cast<unsigned int>(max_vars), "num_vars < static_cast<unsigned int>(max_vars)");
    mgr.garbage_collect();
    if (log) std::fprintf(log, "    BDD using %d nodes on entry\n", mgr.size());
    // As in the swap search, these map levels to variables; current mirrors the manager, and
    // best_order belongs to the lowest cost so far.
    std::vector<int> current(nvars), best_order(nvars);
    for (unsigned i = 0; i < nvars; ++i) current[i] = best_order[i] = static_cast<int>(i);
    const int last = 24;
    for (int r = 0; r <= last; ++r) {
      // The last round builds the winner again, since the earlier rounds' logic was thrown away.
      // If nothing has been kept yet, it is simply one more trial.
      if (r == last && keeper) {
        mgr.order_variables(best_order.data(), static_cast<int>(nvars));
        if (log) std::fprintf(log, "restored best var order\n");
      }
      if (log) std::fprintf(log, "    round %d : %d BDD nodes -> ", r, mgr.size());
      // Only the rebuilt outputs are taken off their logic; a pin fed by an input pin or a
      // constant keeps its connection.
      for (CDB_SGATE_NODE* p : output_pins) p->get_input_term(0)->disconnect_from_source(2);
      m_subnet->prepare_for_use();
      m_subnet->sweep();
      RESYN_ASSERT(m_subnet->get_node_count() == pins,
                   "netlist->size() == (combined_support.size() + output_pins.size())");
      std::vector<CDB_SGATE_OTERM*> fresh;
      bdd_make_sgates_for_bdd_table(&mgr, support, bdds, m_subnet, &fresh, naming_gate, 4, family_of(m_facade));
      for (size_t i = 0; i < output_pins.size(); ++i) {
        RESYN_ASSERT(i < fresh.size() && fresh[i], "oterm");
        CDB_SGATE_ITERM* t = output_pins[i]->get_input_term(0);
        fresh[i]->insert_fanout(t);
        t->set_inverted(pin_inverted[i]);
      }
      m_subnet->prepare_for_use();
      m_subnet->sweep();
      if (log) std::fprintf(log, " %d muxes -> ", count_21_muxes());
      {
        // The mapping is done on a copy; only the final winner is stitched into this sub-netlist,
        // which otherwise still holds the MUXes.
        OPT_OTHER_SUBNET copy(m_subnet, m_facade);
        copy.create_from_subnet(this);
        copy.lut_map(0, 6, 34);
        const int used = copy.compute_cost();
        if (log) std::fprintf(log, "    %d centi-ble used", used);
        if (used != -1 && used < best) {
          keeper = true;
          best = used;
          best_order = current;
          if (log) std::fprintf(log, " - KEEPER");
        }
        if (r == last && keeper) {
          // The restored order must give the same cost again. This relies on the building and
          // mapping being repeatable, so a random step in either would trip it.
          RESYN_ASSERT(used == best, "used == best_used");
          copy.stitch_back(false, false);
        }
      }
      if (log) std::fprintf(log, " \n");
      // Leaves before the swap, so the manager stays in the order that was just built.
      if (r == last) break;
      // With fewer than two variables there is no adjacent pair to swap.
      if (nvars < 2) continue;
      // Five variables have four neighbouring pairs, so a byte of 203 picks pair 203 % 4 = 3,
      // which swaps levels 3 and 4.
      const unsigned n = static_cast<unsigned>(sutil_rand_byte()) % (nvars - 1);
      RESYN_ASSERT(n < nvars - 1, "n >= 0 && n < (num_vars-1)");
      mgr.swap_adjacent_variables(current[n], current[n + 1]);
      std::swap(current[n], current[n + 1]);
    }
  }
  // Without a keeper, the rebuilt MUXes stay in this sub-netlist and are dropped with it.
  if (keeper) stitch_back(true, false);
}

// Counts the distinct drivers of a group of LUTs and, if asked, the sum of their used inputs; a
// gap between the two shows that a signal is read more than once. If LUT A reads a, b and c, and
// its reader uses A, c and d, that makes 6 used inputs but 5 distinct drivers, because c is
// shared.
int opt_count_unique_sources(const std::vector<CDB_SGATE_OTERM*>& terms, int* used_inputs) {
  if (used_inputs) *used_inputs = 0;
  std::vector<CDB_SGATE_OTERM*> seen;
  for (CDB_SGATE_OTERM* t : terms) {
    CDB_SGATE_NODE* g = t->get_my_node();
    if (used_inputs) *used_inputs += static_cast<int>(sutil_count_used_lut_inputs(g));
    for (CDB_SGATE_ITERM* in : g->iterms())
      if (counts(in) && std::find(seen.begin(), seen.end(), in->get_source()) == seen.end()) seen.push_back(in->get_source());
  }
  return static_cast<int>(seen.size());
}

// Tries to shrink each LUT together with the LUTs that feed it alone. The node list is a snapshot
// of pointers, so nothing may be swept until the loop is over; the replaced gates stay around
// without fanout and are skipped when their turn comes.
void opt_small_lut_chunks(OPT_OTHER_SUBNET* s, FILE* log) {
  sutil_rand_byte(true, "silly small cone op");
  if (gen_debug_enabled(2)) sutil_print_nodes(s->m_subnet, "small lut chunks", nullptr);
  s->bdd_sanity_check(log);
  const int entry = s->compute_cost();
  // A snapshot: a chunk stitched back adds gates and leaves the ones it replaced without fanout.
  const std::vector<CDB_SGATE_NODE*> nodes = s->m_subnet->get_nodes();
  std::vector<CDB_SGATE_OTERM*> srcs;
  for (CDB_SGATE_NODE* l : nodes) {
    if (!sutil_is_a_lut(l) || !l->get_output_term(0)->has_fanout()) continue;
    for (CDB_SGATE_ITERM* in : l->iterms()) {
      if (!counts(in)) continue;
      CDB_SGATE_OTERM* src = in->get_source();
      // A driver with one fanout is read by this LUT only, so it can be merged without keeping a
      // copy for other readers.
      if (src->has_fanout_exactly(1) && sutil_is_a_lut(src->get_my_node()) && src == src->get_my_node()->get_output_term(0))
        srcs.push_back(src);
    }
    if (!srcs.empty()) {
      srcs.push_back(l->get_output_term(0));
      int used = 0;
      const int unique = opt_count_unique_sources(srcs, &used);
      // Equal counts mean that no signal is shared within the chunk, and only chunks with sharing
      // are tried.
      if (unique != used) {
        if (log) {
          std::fprintf(log, "\nLooking at %d-LUT %s and single fo srces", static_cast<int>(sutil_count_used_lut_inputs(l)),
                       l->get_debug_name().c_str());
          std::fprintf(log, "  using %d unique support of possible %d", unique, used);
        }
        std::vector<CDB_SGATE_NODE*> gates;
        for (CDB_SGATE_OTERM* t : srcs) gates.push_back(t->get_my_node());
        OPT_OTHER_SUBNET chunk(s->m_subnet, s->m_facade);
        chunk.create_subnetlist(&gates);
        chunk.bdd_resynthesize_rounds(log, gates[0]);
      }
    }
    // The list is declared outside the loop, so it must be emptied for every LUT, including those
    // that were not tried.
    srcs.clear();
  }
  s->m_subnet->prepare_for_use();
  s->m_subnet->sweep();
  if (log) std::fprintf(log, "Small lut chunks - cost %d to %d\n", entry, s->compute_cost());
  s->bdd_sanity_check(log);
}

// ---------------------------------------------------------------------------------------------
// Random multi-level resynthesis
// ---------------------------------------------------------------------------------------------

namespace {

int count_combs(const CDB_SGATE_NETLIST* nl) {
  int n = 0;
  for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it) n += (*it)->get_sgate_type() == CDB_SGATE_COMB_ENUM;
  return n;
}

}  // namespace

// Scrambles the logic in a way fixed by the seed, to give later mapping a different starting
// point. False means that the gate count was the same on entry, after widening and after
// decomposition; the structure itself is not compared.
bool OPT_OTHER_SUBNET::random_resynthesize(int seed, FILE* log) {
  const int e = count_combs(m_subnet);
  MLS_INTERFACE mls;
  mls.get_ready(m_subnet, nullptr, m_facade, opt_get_mls_helpers());
  const std::string seed_text = std::to_string(seed);
  mls.call_named_function("reseed_rand", seed_text.c_str(), "");
  sutil_sort_netlist_random(m_subnet, seed);
  static const std::vector<const char*> k_sequences[5] = {
      {"sweep", "extract_cubes", "extract_common_xors"},
      {"sweep", "extract_cubes", "extract_common_xors", "decompose_rand"},
      {"widen", "sweep", "resynthesize", "resynthesize_through_fanout"},
      {"widen", "dup_logic", "sweep", "extract_cubes", "extract_common_xors"},
      {"widen", "dup_logic", "sweep", "extract_cubes", "extract_common_xors", "decompose_rand"},
  };
  // The seed picks one of five scripts: 7 % 5 = 2 runs the one that starts with widen and sweep. A
  // negative seed would give a negative index, so it skips the scripts and gets only the common
  // steps below.
  if (seed >= 0)
    for (const char* name : k_sequences[seed % 5]) mls.call_named_function(name, "", "");
  mls.call_named_function("widen", "", "");
  const int w = count_combs(m_subnet);
  mls.call_named_function("decompose_rand", "", "");
  mls.call_named_function("dup_logic", "", "");
  const int d = count_combs(m_subnet);
  mls.clean_up();
  if (log) std::fprintf(log, "    Using seed %d - %d entry gates %d widened %d decomp\n", seed, e, w, d);
  return !(e == w && w == d);
}

// ---------------------------------------------------------------------------------------------
// Unmapping through BDDs
// ---------------------------------------------------------------------------------------------

int opt_remove_cut_buffers(CDB_SGATE_NETLIST* netlist) {
  int removed = 0;
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    RESYN_ASSERT(n, "sgate");
    if (n->get_sgate_type() != CDB_SGATE_BUFFER_ENUM) continue;
    CDB_SGATE_BUFFER* b = n->cast_to_buffer();
    if (!b || b->get_buffer_type() != CDB_BUFFER_CUT) continue;
    // The buffer has to be taken out of its connections before the node is destroyed. Buffers of
    // other types are left in.
    sutil_excise_buffer(n);
    netlist->destroy_node(n);
    ++removed;
  }
  if (removed) opt_debug("Removed %d CUT buffers from the netlist", removed);
  return removed;
}

// Rebuilds a single gate as a MUX tree over its own inputs: the gate is both the only member and
// the only output of the BDD. It stays in the sub-netlist without fanout until the caller sweeps.
void OPT_OTHER_SUBNET::unmap_gate_through_bdd(CDB_SGATE_OTERM* head, bool use_complement_edges) {
  RESYN_ASSERT(head, "head");
  CDB_SGATE_NODE* g = head->get_my_node();
  std::vector<CDB_SGATE_OTERM*> support;
  for (CDB_SGATE_ITERM* in : g->iterms())
    if (counts(in)) support.push_back(in->get_source());
  const std::vector<CDB_SGATE_OTERM*> members = {head}, outputs = {head};
  BDD_WBDD_MGR mgr(static_cast<unsigned>(support.size()), 1000, 10000, use_complement_edges, false);
  std::vector<CDB_SGATE_OTERM*> fresh;
  {
    std::vector<BDD_WBDD> bdds;
    const bool bdd_built = bdd_make_bdds_from_sgate_subnet(&mgr, support, members, outputs, &bdds, 10000, false);
    // There is no fallback: a gate too large for the 10000-node budget stops the run.
    RESYN_ASSERT(bdd_built, "bdd_built");
    mgr.garbage_collect();
    // Six inputs have at most 6! = 720 orders, while a seventh already makes 5040, so larger gates
    // get the sifting search instead.
    if (support.size() > 6) mgr.sifting_reorder(0, 0, -1);
    else mgr.exhaustive_perm();
    bdd_make_sgates_for_bdd_table(&mgr, support, bdds, m_subnet, &fresh, g, 4, family_of(m_facade));
  }
  for (size_t i = 0; i < fresh.size() && i < outputs.size(); ++i) fresh[i]->adopt_fanouts(outputs[i], false);
}

void OPT_OTHER_SUBNET::unmap_plm_wys_combs(bool use_complement_edges, bool remove_cut_buffers) {
  m_subnet->sweep();
  // This must come before the listing below, which accepts only LUTs, pellmar comb cells and pins.
  // With remove_cut_buffers off, a buffer still in the sub-netlist ends in the internal error.
  if (remove_cut_buffers) opt_remove_cut_buffers(m_subnet);
  // The gates are listed before any is rebuilt, because each rebuild adds nodes to the netlist
  // being walked.
  std::vector<CDB_SGATE_NODE*> listed;
  for (auto it = m_subnet->begin_node_list(); it != m_subnet->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (n->get_sgate_type() == CDB_SGATE_LUT_ENUM || sutil_is_plm_wys_comb(n)) {
      listed.push_back(n);
    } else if (n->get_sgate_type() != CDB_SGATE_IO_ENUM) {
      opt_debug("What is %s", n->get_type_name());
      MSG_INTERNAL_ERROR::report("Unable to unmap this type", "OPT", "opt_other_subnet", __LINE__);
    }
  }
  for (CDB_SGATE_NODE* n : listed) {
    // For a pellmar cell only the COMBOUT function is rebuilt; its other outputs are not carried
    // over to the MUXes.
    CDB_SGATE_OTERM* head = sutil_is_plm_wys_comb(n) ? n->cast_to_wysiwyg()->get_oterm_by_type(DB_OPORT_COMBOUT, 0)
                                                     : n->get_output_term(0);
    unmap_gate_through_bdd(head, use_complement_edges);
  }
  m_subnet->sweep();
  if (remove_cut_buffers) opt_remove_cut_buffers(m_subnet);
}
