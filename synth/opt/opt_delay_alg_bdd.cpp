// The critical-signal mover's third rebuild: the BDD of the function the boundary input receives,
// with the critical variables at the bottom of the order, is cut at a level L; the k distinct
// sub-functions below the cut get codes of ceil(log2 k) bits, each code bit becomes an encoding
// BDD over the (non-critical) variables above the cut, and the head selects the sub-function by
// the code. The head's cone then sees only the encoding bits and the variables below the cut and
// is mapped to LUTs; the encoding logic depends on non-critical signals only.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "mem_tracked.h"
#include "msg_internal_error.h"
#include "opt_delay_alg.h"
#include "opt_msgs.h"
#include "opt_other_subnet.h"
#include "opt_rtl_script.h"
#include "sutil_adder.h"
#include "sutil_crit_pins.h"

// The do/while(0) makes the macro a single statement, so it can be the whole body of an unbraced
// for, as in the loops that check one level at a time. The text is reported as written and is not
// derived from cond, so its names can differ from the variables tested.
#define CRIT_ASSERT(cond, text)                                                              \
  do {                                                                                       \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", "synth/opt/opt_delay_alg", __LINE__); \
  } while (0)

namespace {

bool g_heuristic_read = false;

// The nested script that cleans the sub-netlist up after the BDD rebuild.
const RTL_SCRIPT_STEP k_bdd_cleanup_rows[] = {
    {"sweep", "", ""},      {"mux_sgates_to_comb", "", "smart"},
    {"sweep", "", ""},      {"widen", "", ""},
    {"sweep", "", ""},      {"create_names_for_everyone", "", ""},
    {"widen", "", ""},      {"sweep", "", ""},
    {"make_sop", "", ""},   {"eliminate", "5", ""},
    {"sweep", "", ""},      {"make_sop", "", ""},
    {"check_sop", "", ""},  {"minimize_all_sop", "", ""},
    {"sweep", "", ""},
};

// Lists the variable at each level, level 0 (the top) first. This is also the layout
// order_variables takes, so the result serves as a snapshot that can be handed back to restore an
// order.
std::vector<int> current_order(const BDD_WBDD_MGR* bm) {
  std::vector<int> order;
  for (int l = 0; l < bm->num_vars(); ++l) order.push_back(bm->variable_at(l));
  return order;
}

}  // namespace

// Smallest e with 2^e >= k, found by doubling in integers so that exact powers of two cannot be
// spoiled by floating-point rounding: k = 5 gives 3, k = 8 gives 3, k = 9 gives 4. An empty cut (k
// = 0) also yields 0.
unsigned OPT_CRIT_SIGNAL_MOVER::encoding_bits(size_t k) {
  // One cut node is the head itself below the cut: it needs no code.
  if (k <= 1) return 0;
  // The logarithm feeds the range assertion alone; the result comes from the integer loop below.
  const double bits = std::log(static_cast<double>(k)) / std::log(2.0);
  CRIT_ASSERT(bits > 0 && bits < std::pow(2.0, 32), "tmp_double > 0 && tmp_double < pow((double)2,32)");
  unsigned e = 0;
  while (e < 64 && (uint64_t{1} << e) < static_cast<uint64_t>(k)) ++e;
  // Callers compute 1u << e on a 32-bit value, which is defined only for e below 32.
  CRIT_ASSERT(e < 32, "Can't handle 32 or more encoding bits");
  return e;
}

// The number is padded to three digits: counter 7 gives bdds_007.dot with partition -1 and
// bdd_007_PART003.dot with partition 3. Partition -1 is the one negative value accepted.
std::string OPT_CRIT_SIGNAL_MOVER::bdd_dump_name(uint32_t counter, int partition_id, bool table) {
  (void)table;
  // The longest name, with ten digits for both numbers, has 33 characters, so 64 bytes hold it
  // with its terminator.
  char name[64];
  if (partition_id == -1) {
    std::snprintf(name, sizeof name, "bdds_%03u.dot", counter);
  } else {
    CRIT_ASSERT(partition_id >= 0, "partition_id >= -1");
    std::snprintf(name, sizeof name, "bdd_%03u_PART%03d.dot", counter, partition_id);
  }
  return name;
}

// Needs both an open trace and the ini switch. The counter belongs to the caller and advances only
// when a dump is really made, so skipped calls leave no gaps in the numbering. The graph goes to
// its own file; the trace gets just a line naming it.
void OPT_CRIT_SIGNAL_MOVER::dump_bdd_dot(const BDD_WBDD& bdd, FILE* trace, uint32_t& counter, int partition_id) {
  if (!trace || !cfg_is_on("ftm_bdd_dump_tables", false)) return;
  const std::string name = bdd_dump_name(counter++, partition_id, false);
  std::fprintf(trace, "dumping bdd %u to %s\n", bdd.node_index(), name.c_str());
  bdd.print_dot(name.c_str());
}

// Same conditions and counter handling as dump_bdd_dot, but a whole set of functions goes into one
// graph, so nodes they share can be seen.
void OPT_CRIT_SIGNAL_MOVER::dump_bdd_table_dot(BDD_WBDD_MGR* bm, const std::vector<BDD_WBDD>& bdds, FILE* trace,
                                               uint32_t& counter, int partition_id) {
  if (!trace || !cfg_is_on("ftm_bdd_dump_tables", false)) return;
  const std::string name = bdd_dump_name(counter++, partition_id, true);
  std::fprintf(trace, "dumping bdds to %s\n", name.c_str());
  bm->fprint_bdds_as_dot(name.c_str(), bdds);
}

// Runs the whole rebuild: unmap, build one BDD per head, cut and encode the head that feeds opin,
// look for a smaller variable order, write all BDDs back as muxes, then map the critical cone and
// clean up. It returns false when no BDD can be built, and by then the sub-netlist has already
// been unmapped, so a caller must not expect its earlier structure back.
bool OPT_CRIT_SIGNAL_MOVER::fix_by_bdd_decomposition(OPT_OTHER_SUBNET* subnet, CDB_SGATE_NODE* opin,
                                                     const std::vector<CDB_SGATE_NODE*>& critical_pins, FILE* trace) {
  const bool crit_to_top = cfg_is_on("opt_crit_signal_move_crit_to_top", false);
  if (trace) std::fprintf(trace, "Start BDD process for opin %s\n", opin->get_string_hpath().c_str());
  subnet->bdd_sanity_check(trace);
  m_unmapper.unmap_netlist(subnet->m_subnet, true, false, false, true, false, false);
  std::vector<CDB_SGATE_OTERM*> vars, internals, heads;
  std::vector<BDD_WBDD> bdds;
  BDD_WBDD_MGR* bm = build_bdds(subnet, vars, internals, heads, bdds, trace);
  if (!bm) return false;
  // Taken before the decomposition because vars then grows by one entry per encoding bit. The
  // later code relies on this old count to tell original variables from encoding variables.
  const unsigned num_vars = static_cast<unsigned>(vars.size());
  CRIT_ASSERT(num_vars < static_cast<unsigned>(k_max_vars), "num_vars < static_cast<unsigned int>(max_vars)");
  // Snapshot of the order the BDDs were built with. The cut search reorders the manager, and this
  // order is tried again as a starting point once the cut has been used.
  const std::vector<int> original_order = current_order(bm);
  opt_debug("Original order ");
  bm->dump_variable_order();

  CDB_SGATE_ITERM* t = opin->get_input_term(0);
  CRIT_ASSERT(t && cdb_is_connected(t) && !t->is_vcc_or_gnd(), "cdb_is_connected( iterm ) && !iterm->is_vcc_or_gnd()");
  // heads and bdds are parallel, so h selects both the driver of opin and its function. It stays
  // valid through the decomposition, which replaces bdds[h] in place and appends new entries at
  // the end.
  const int h = sutil_index_in_oterm_vec(t->get_source(), heads);
  CRIT_ASSERT(h >= 0, "success");

  std::vector<bool> flags;
  flag_critical_variables(bm, vars, critical_pins, flags);
  int level = 0;
  std::vector<BDD_WBDD> cut;
  // Fills level and cut and leaves the manager in the order that belongs to them. That order must
  // not change before decompose_by_encoding runs, since level is a position in it. Level 0 means
  // the head is kept as one piece.
  find_best_cut_level(bm, bdds[static_cast<size_t>(h)], flags, vars, static_cast<unsigned>(critical_pins.size()), level,
                      cut, trace);
  if (level > 0) {
    if (opt_crit_sig_debug()) opt_debug("Start functional decomposition for cut level %d", level);
    decompose_by_encoding(bm, level, static_cast<unsigned>(h), cut, subnet, bdds, heads, vars, trace);
  } else if (opt_crit_sig_debug()) {
    opt_debug("Best cut level is 0: skip functional decomposition");
  }
  // The cut nodes have served their purpose; their handles are dropped before the manager's size
  // is measured and compared below.
  cut.clear();

  CRIT_ASSERT(original_order.size() == num_vars, "original_order.size() == num_vars");
  const int s0 = bm->size();
  // n counts the encoding variables as well, num_vars does not. With 9 original variables and 2
  // encoding bits n is 11, and the order tried is 10, 9 and then the nine variables in their
  // original order.
  const int n = static_cast<int>(vars.size());
  const std::vector<int> saved = current_order(bm);
  std::vector<int> order;
  for (int v = n - 1; v >= static_cast<int>(num_vars); --v) order.push_back(v);
  order.insert(order.end(), original_order.begin(), original_order.end());
  // Sifting is a local search whose result depends on where it starts, so a second start from the
  // original order may reach a smaller BDD than the order left by the decomposition.
  bm->order_variables(order.data(), n);
  bm->sifting_reorder(0, 0, -1);
  // The new order is kept only when it is strictly smaller; on a tie or a loss the saved order is
  // put back.
  if (bm->size() < s0) {
    opt_debug("Size of final BDD improved from %d to %d by restoring the original order. Order = ", s0, bm->size());
    bm->dump_variable_order();
  } else {
    opt_debug("Reordering could not improve final BDD. Restore. Order = ");
    bm->order_variables(saved.data(), n);
    if (bm->size() != s0) opt_debug("Unexpected: New BDD size %d different from current %d", bm->size(), s0);
    bm->dump_variable_order();
  }
  // Done after the size comparison, since that step would otherwise replace this order. flags
  // covers the original variables; encoding variables lie past its end and are treated as
  // non-critical.
  if (crit_to_top) move_critical_variables_to_top(bm, vars, flags, static_cast<unsigned>(critical_pins.size()));

  // No sweep here: it would bypass the one-input encoding gates that stand for the encoding
  // variables (vars holds their outputs); the script below sweeps once the cone is mapped.
  subnet->implement_bdds_as_muxes(&vars, &heads, bm, &bdds, trace);
  subnet->m_subnet->garbage_collect(true);
  dump(subnet->m_subnet, "After stitching back the bdds");

  std::vector<CDB_SGATE_OTERM*> leaves;
  // The reference is taken after the decomposition has finished appending to bdds, as growth of
  // the vector could move its elements. It therefore names the encoded head when a cut was made.
  const BDD_WBDD& head = bdds[static_cast<size_t>(h)];
  // The loop runs over variable numbers, not levels, because vars is indexed by number. The
  // variables the head really depends on become the boundary of the cone to map; after a
  // decomposition these can include encoding variables.
  for (int v = 0; v < n; ++v)
    if (head.depends_on(v)) leaves.push_back(vars[static_cast<size_t>(v)]);
  map_cone_in_sub_subnet(subnet, opin, leaves);
  subnet->run_script(m_sgate_hier, SCRIPT_FROM_ARRAY, k_bdd_cleanup_rows,
                     static_cast<int>(sizeof k_bdd_cleanup_rows / sizeof k_bdd_cleanup_rows[0]), nullptr);
  dump(subnet->m_subnet, "After mapping critical part to LUTs (BDD)");
  subnet->bdd_sanity_check(trace);
  // The BDD handles refer to nodes of the manager, so they are released before the manager itself
  // is deleted.
  bdds.clear();
  mem_delete_object(bm);
  return true;
}

// On success vars[v] is the signal behind BDD variable v, and bdds[i] is the function of heads[i];
// the rest of the rebuild depends on both pairings. The caller receives the manager and must
// delete it. A null return means failure, and the caller then has nothing to delete.
BDD_WBDD_MGR* OPT_CRIT_SIGNAL_MOVER::build_bdds(OPT_OTHER_SUBNET* subnet, std::vector<CDB_SGATE_OTERM*>& vars,
                                                std::vector<CDB_SGATE_OTERM*>& internals,
                                                std::vector<CDB_SGATE_OTERM*>& heads, std::vector<BDD_WBDD>& bdds,
                                                FILE* trace) {
  unsigned heuristic = 3;
  if (!g_heuristic_read) {
    const char* value = cfg_get_value("opt_bdd_order_heuristic");
    if (value && *value) {
      g_heuristic_read = true;
      heuristic = static_cast<unsigned>(std::atoi(value));
      opt_debug("Using ordering heuristic %d for creating BDD", static_cast<int>(heuristic));
    }
  }
  BDD_WBDD_MGR* bm = subnet->bdd_outputs_to_muxes(heuristic, &vars, &internals, &heads, &bdds, trace);
  if (!bm) {
    opt_debug("Failed to create BDD");
    if (trace) std::fprintf(trace, "Failed to create BDD\n");
    return nullptr;
  }
  if (opt_crit_sig_debug()) {
    opt_debug("Variables of BDD (size %d): ", bm->size());
    opt_debug("----------------------");
    for (int l = 0; l < bm->num_vars(); ++l) {
      // Level and variable number are different things once the order has changed: the level says
      // where the variable sits, the number is the index into vars.
      const int v = bm->variable_at(l);
      opt_debug(" level %4d : var %d, gate %s", l, v, vars[static_cast<size_t>(v)]->get_string_hpath().c_str());
    }
    opt_debug("----------------------");
    opt_debug("Visible oterms: ");
    opt_debug("----------------------");
    for (size_t i = 0; i < heads.size(); ++i)
      opt_debug(" %4d : index %u, name %s", static_cast<int>(i), bdds[i].node_index(),
                heads[i]->get_my_node()->get_debug_name().c_str());
    opt_debug("----------------------");
    if (trace) {
      std::fprintf(trace, "BDD after reordering for area (size %d)\n", bm->size());
      bdd_debug_dump_table(bm, trace);
      dump_bdd_table_dot(bm, bdds, trace, m_bdd_table_dump_count, m_partition_id);
    }
  }
  opt_debug("After building initial BDDs: Number of nodes for known %d heads = %d. Num vars = %d. BDD manager size = %d.",
            static_cast<int>(bdds.size()), bm->size(bdds), static_cast<int>(vars.size()), bm->size());
  return bm;
}

// The flags are indexed by variable number, so they remain valid however the order changes later.
// A variable is critical when the node driving it is one of the critical pins.
void OPT_CRIT_SIGNAL_MOVER::flag_critical_variables(BDD_WBDD_MGR* bm, const std::vector<CDB_SGATE_OTERM*>& vars,
                                                    const std::vector<CDB_SGATE_NODE*>& critical_pins,
                                                    std::vector<bool>& flags) {
  flags.assign(vars.size(), false);
  for (int l = 0; l < bm->num_vars(); ++l) {
    const int v = bm->variable_at(l);
    if (v < static_cast<int>(vars.size()))
      flags[static_cast<size_t>(v)] = sutil_in_sgate_vec(vars[static_cast<size_t>(v)]->get_my_node(), critical_pins);
  }
}

// Moves the non-critical variables to the top and the critical ones to the bottom, shrinks the
// upper part by sifting, and then searches for the cut, either in this one order or with further
// variables pulled below it. The result is a level and its cut nodes; level 0 with an empty cut
// means that no decomposition is worthwhile.
void OPT_CRIT_SIGNAL_MOVER::find_best_cut_level(BDD_WBDD_MGR* bm, const BDD_WBDD& head, const std::vector<bool>& flags,
                                                const std::vector<CDB_SGATE_OTERM*>& vars, unsigned num_crit,
                                                int& level, std::vector<BDD_WBDD>& cut, FILE* trace) {
  const bool all_orders = !cfg_is_on("opt_critical_try_one_order", false);
  const unsigned k = CDB_LUTMASK::max_num_inputs;
  cut.clear();
  // A head that depends on no more variables than a LUT has inputs already fits, so encoding could
  // only add logic. The order is left untouched in this case.
  if (static_cast<unsigned>(head.support_size()) <= k) {
    opt_debug("Support size of critical BDD is %d which fits in a LUT. Take cut level 0.", head.support_size());
    level = 0;
    return;
  }
  const unsigned num_levels = static_cast<unsigned>(bm->num_vars());
  CRIT_ASSERT(num_levels <= static_cast<unsigned>(k_max_vars), "num_levels <= static_cast<unsigned int>(max_vars)");
  // The first level of the critical block. With 10 variables of which 3 are critical it is 7:
  // levels 0 to 6 take the non-critical variables and levels 7 to 9 the critical ones.
  const int lc = static_cast<int>(num_levels) - static_cast<int>(num_crit);
  std::vector<int> order(num_levels);
  // Two write positions fill the new order in one pass, so each group keeps its relative order.
  // The assertions require the number of flagged variables to equal num_crit; a critical pin that
  // is no BDD variable would push the non-critical group past lc.
  int cur_crit = lc, cur_non = 0;
  for (unsigned l = 0; l < num_levels; ++l) {
    const int v = bm->variable_at(static_cast<int>(l));
    const bool crit = v < static_cast<int>(flags.size()) && flags[static_cast<size_t>(v)];
    if (crit) {
      CRIT_ASSERT(cur_crit < static_cast<int>(num_levels), "cur_crit_level < (int)num_levels");
      order[static_cast<size_t>(cur_crit++)] = v;
    } else {
      CRIT_ASSERT(cur_non < lc, "cur_non_crit_level < critical_level");
      order[static_cast<size_t>(cur_non++)] = v;
    }
  }
  CRIT_ASSERT(cur_crit == static_cast<int>(num_levels), "cur_crit_level == (int)num_levels");
  CRIT_ASSERT(cur_non == lc, "cur_non_crit_level == critical_level");
  bm->order_variables(order.data(), static_cast<int>(num_levels));
  bm->garbage_collect();
  opt_debug("Reordering critical levels...");
  bm->dump_variable_order();
  const int s0 = bm->size();
  // The bound lc confines the sifting to the non-critical levels above it. The debug check that
  // follows verifies that the critical block came through unchanged.
  bm->sifting_reorder(0, 0, lc);
  const int s1 = bm->size();
  bm->dump_variable_order();
  if (opt_crit_sig_debug()) {
    for (unsigned l = static_cast<unsigned>(lc); l < num_levels; ++l)
      CRIT_ASSERT(order[l] == bm->variable_at(static_cast<int>(l)), "new_order[i] == bm->variable_at(i)");
    if (s1 < s0) opt_debug("Reordering improved from %d nodes to %d", s0, s1);
    else opt_debug("Reordering did not improve");
    if (trace) {
      std::fprintf(trace, "BDD after reordering critical signals to bottom and some extra reordering (size %d)\n", s1);
      bdd_debug_dump_table(bm, trace);
      dump_bdd_dot(head, trace, m_bdd_dump_count, m_partition_id);
    }
    opt_debug("Variables of BDD after reordering critical signals to bottom (size %d): ", s1);
    opt_debug("-----------------------------");
    for (unsigned l = 0; l < num_levels; ++l) {
      const int v = bm->variable_at(static_cast<int>(l));
      opt_debug(" level %4d : var %d, gate %s", static_cast<int>(l), v,
                v < static_cast<int>(vars.size()) ? vars[static_cast<size_t>(v)]->get_string_hpath().c_str() : "");
    }
    opt_debug("----------------------");
  }
  // Trying several orders is the default; opt_critical_try_one_order limits the search to the
  // order just made, which saves the recursive search.
  if (all_orders) find_best_cut_with_reordering(bm, head, num_levels, lc, level, cut, trace);
  else find_best_cut_for_order(bm, head, num_levels, lc, level, cut, trace);
  if (opt_crit_sig_debug()) {
    opt_debug("------------------------------");
    // The max with 1 avoids the logarithm of zero when no cut was chosen. Five cut nodes at level
    // 7 of 10 give 3 code bits plus 3 variables, so 6 inputs.
    const double inputs = std::ceil(std::log(static_cast<double>(std::max<size_t>(cut.size(), 1))) / std::log(2.0)) +
                          static_cast<double>(num_levels) - level;
    opt_debug(" Best cut level = %d for critical BDD = %u: number of cut nodes is %d, number of inputs for critical "
              "graph is %.0f. ",
              level, head.node_index(), static_cast<int>(cut.size()), inputs);
    // In this case some non-critical variables ended up below the cut and feed the head directly.
    if (level < lc) opt_debug("Best cut level %d is higher than critical level %d", level, lc);
    std::string line = "Cut nodes (" + std::to_string(cut.size()) + "): ";
    for (const BDD_WBDD& c : cut) line += std::to_string(c.node_index()) + " ";
    opt_debug("%s", line.c_str());
    opt_debug("------------------------------");
    if (trace) {
      std::fprintf(trace, "BDDs after finding the best cut level");
      bdd_debug_dump_table(bm, trace);
      dump_bdd_dot(head, trace, m_bdd_dump_count, m_partition_id);
    }
  }
}

// Walks the cut upwards from start_level to level 1 in the present order. The cost of a cut is the
// number of inputs the head would have: the variables at or below the cut plus the code bits.
// Moving up adds a variable each time but may need fewer code bits.
void OPT_CRIT_SIGNAL_MOVER::find_best_cut_for_order(BDD_WBDD_MGR* bm, const BDD_WBDD& head, unsigned num_levels,
                                                    int start_level, int& best_level, std::vector<BDD_WBDD>& cut,
                                                    FILE* trace) {
  const bool debug = opt_crit_sig_debug();
  const int k = static_cast<int>(CDB_LUTMASK::max_num_inputs);
  if (debug) {
    opt_debug("Find the best cut for the given order with critical level = %d", start_level);
    bm->dump_variable_order();
  }
  cut.clear();
  CRIT_ASSERT(cut.empty(), "best_cut_nodes->empty()");
  // The starting point is no cut at all: every variable feeds the head and there is no encoding.
  // If nothing is accepted, this level 0 with an empty cut is the result.
  best_level = 0;
  int best_inputs = static_cast<int>(num_levels), best_bits = 0;
  bool stop = false;
  for (int l = start_level; l >= 1 && !stop; --l) {
    std::vector<BDD_WBDD> nodes;
    head.get_cut_nodes(l, &nodes);
    // An empty cut is reported but does not end the search. It counts as zero code bits, and
    // decompose_by_encoding leaves the head alone if such a cut is chosen.
    if (nodes.empty()) {
      opt_debug("Hey I found an empty cut at level %d in BDD %u", l, head.node_index());
      bm->dump_variable_order();
      if (trace) {
        std::fprintf(trace, "Found empty cut set at level %d in BDD %u", l, head.node_index());
        dump_bdd_dot(head, trace, m_bdd_dump_count, m_partition_id);
      }
    }
    const int e = static_cast<int>(encoding_bits(nodes.size()));
    const int free = static_cast<int>(num_levels) - l;
    const int inputs = free + e;
    bool accept = false;
    // A tie goes to the later, higher cut. With 10 levels, level 7 with 5 nodes costs 3 + 3 and
    // level 6 with 4 nodes costs 4 + 2: both need 6 inputs, but the second saves an encoding
    // function.
    if (inputs <= best_inputs) {
      accept = true;
      if (debug)
        opt_debug("Found new best at level %d: %d inputs obtained from %d free variables and %d cut nodes", l, inputs,
                  free, static_cast<int>(nodes.size()));
    } else if (inputs <= k && e <= best_bits) {
      // More inputs are accepted as long as one LUT still holds the head and no code bit is added.
      // With 6-input LUTs, going from 3 variables and 1 bit to 4 variables and 1 bit raises the
      // inputs from 4 to 5 at no cost in LUT levels for the head, and leaves less logic above the
      // cut.
      accept = true;
      if (debug)
        opt_debug("Found better level %d that still fits in a LUT and doesn't need more encoding bdds: %d inputs from %d "
                  "free variables and %d cut nodes",
                  l, inputs, free, static_cast<int>(nodes.size()));
    } else if (free > best_inputs) {
      // The variables below the cut alone now outnumber the best input count, and their number
      // only grows on the way up, so no higher cut can match that count again.
      stop = true;
    }
    if (accept) {
      best_level = l;
      best_inputs = inputs;
      best_bits = e;
      cut = nodes;
    }
  }
  if (debug)
    opt_debug("Best cut found is at level %d with %d cut nodes, %d free variables -> %d inputs", best_level,
              static_cast<int>(cut.size()), static_cast<int>(num_levels) - best_level, best_inputs);
}

// Works in three stages: a recursive search decides which non-critical variables go below the cut,
// sifting then shrinks the part above it, and a final walk in the resulting order fetches the cut
// nodes and may move the cut still higher.
void OPT_CRIT_SIGNAL_MOVER::find_best_cut_with_reordering(BDD_WBDD_MGR* bm, const BDD_WBDD& head, unsigned num_levels,
                                                          int critical_level, int& best_level,
                                                          std::vector<BDD_WBDD>& cut, FILE* trace) {
  const bool debug = opt_crit_sig_debug();
  // The candidates are kept as variable numbers because their levels change with each swap the
  // search makes.
  std::vector<int> free_vars;
  for (int l = 0; l < critical_level; ++l) free_vars.push_back(bm->variable_at(l));
  // Starts as the present order, so there is a valid order to go back to even if the search finds
  // nothing better.
  std::vector<int> best_order = current_order(bm);
  best_level = 0;
  int best_inputs = static_cast<int>(num_levels), best_bits = 0;
  if (debug) opt_debug("Try to find the best cut with reordering");
  // The search swaps adjacent variables directly, so it is bracketed by begin_reorder and
  // end_reorder together with the final ordering.
  bm->begin_reorder();
  search_cut_orders(bm, head, num_levels, critical_level, free_vars, 0, best_order, best_level, best_inputs, best_bits);
  // The search leaves the manager in whatever order it tried last; the best order has to be
  // installed before its level means anything.
  bm->order_variables(best_order.data(), static_cast<int>(num_levels));
  // Only the levels above the cut are up for sifting. Which variables lie below stays the same,
  // and with it the set of distinct sub-functions at the cut.
  bm->sifting_reorder(0, 0, best_level);
  bm->end_reorder();
  if (debug) opt_debug("Try to find the best cut with levels %d and up fixed", best_level);
  const int previous = best_level;
  // The search recorded a level and an order but no nodes, so this call is what fills cut.
  // start_level is passed by value, so resetting best_level inside does not disturb the walk. With
  // level 0 the loop does not run and the cut stays empty.
  find_best_cut_for_order(bm, head, num_levels, best_level, best_level, cut, trace);
  if (debug) {
    if (best_level < previous) opt_debug("Found better level %d instead of %d and using it", best_level, previous);
    else opt_debug("Did not find a better cut");
    opt_debug("Best cut at level %d with %d free variables and %d cut nodes. Order:", best_level,
              static_cast<int>(num_levels) - best_level, static_cast<int>(cut.size()));
    bm->dump_variable_order();
  }
}

// Rates the cut at this level, then tries each remaining candidate as the next variable to go
// below it and recurses one level higher. As each call only considers candidates from start
// onwards, a set of variables is tried once and not in every permutation: for a, b, c the sequence
// is a, ab, abc, ac, b, bc, c.
void OPT_CRIT_SIGNAL_MOVER::search_cut_orders(BDD_WBDD_MGR* bm, const BDD_WBDD& head, unsigned num_levels, int level,
                                              const std::vector<int>& free_vars, unsigned start,
                                              std::vector<int>& best_order, int& best_level, int& best_inputs,
                                              int& best_bits) {
  const int k = static_cast<int>(CDB_LUTMASK::max_num_inputs);
  std::vector<BDD_WBDD> nodes;
  head.get_cut_nodes(level, &nodes);
  if (nodes.empty()) {
    opt_debug("Hey I found an empty cut at level %d in BDD %u", level, head.node_index());
    bm->dump_variable_order();
  }
  const int e = static_cast<int>(encoding_bits(nodes.size()));
  const int free = static_cast<int>(num_levels) - level;
  const int inputs = free + e;
  // Until a cut fits in a LUT, fewer inputs win. Once one fits, a candidate must fit too and is
  // judged by its code bits, with ties going to the higher cut. For 6-input LUTs, 6 inputs with 2
  // bits beat 6 inputs with 3 bits, although the input count is equal.
  bool better;
  if (best_inputs <= k)
    better = inputs <= k && (e < best_bits || (e == best_bits && level < best_level));
  else
    better = inputs < best_inputs || (inputs == best_inputs && level < best_level);
  if (better) {
    best_inputs = inputs;
    best_bits = e;
    best_level = level;
    // The order is stored with the level because further swaps will destroy it and the level is
    // meaningless without it.
    best_order = current_order(bm);
    if (opt_crit_sig_debug()) {
      opt_debug("Current cut is better at level %d with %d inputs, %d variables and %d encoding nodes", level, inputs,
                free, e);
      std::string line = "Fixed part of order =  ";
      for (int l = level; l < static_cast<int>(num_levels); ++l) line += std::to_string(bm->variable_at(l)) + " ";
      opt_debug("%s", line.c_str());
    }
  }
  // The recursion goes to level - 1, which must be at least 1. It also ends at k - 1 variables
  // below the cut: with 6-input LUTs and 5 such variables, one more would take the last input and
  // leave none for a code bit.
  if (level < 2 || free >= k - 1 || start >= free_vars.size()) return;
  for (unsigned i = start; i < free_vars.size(); ++i) {
    const int var = free_vars[i];
    if (bm->level_of_var(var) > level - 1) continue;  // already below the cut
    // Sinks the variable by adjacent swaps until it sits directly above the cut. At level 7 a
    // variable on level 3 passes levels 4 and 5 and stops on level 6, after three swaps.
    while (bm->level_of_var(var) < level - 1) {
      const int var_lvl = bm->level_of_var(var) + 1;
      bm->swap_adjacent_variables(var, bm->variable_at(var_lvl));
      CRIT_ASSERT(bm->variable_at(var_lvl) == var, "bm->variable_at(var_lvl) == var");
    }
    // With the cut one level higher, the sunk variable now lies below it. The swaps are not undone
    // on return: the deeper calls touch only levels above their own cut, and the order up there
    // does not affect which sub-functions the cut at this level sees.
    search_cut_orders(bm, head, num_levels, level - 1, free_vars, i + 1, best_order, best_level, best_inputs, best_bits);
  }
}

// Mirror image of the ordering in find_best_cut_level: critical variables take the first num_crit
// positions and all others follow, each group in its present relative order. With 3 critical
// variables out of 11 they get positions 0 to 2 and the rest 3 to 10.
void OPT_CRIT_SIGNAL_MOVER::move_critical_variables_to_top(BDD_WBDD_MGR* bm, const std::vector<CDB_SGATE_OTERM*>& vars,
                                                           const std::vector<bool>& flags, unsigned num_crit) {
  (void)vars;
  const unsigned num_vars = static_cast<unsigned>(bm->num_vars());
  std::vector<int> order(num_vars);
  unsigned crit_index = 0, non_crit_index = num_crit;
  for (unsigned l = 0; l < num_vars; ++l) {
    const int v = bm->variable_at(static_cast<int>(l));
    // The bounds test comes first because encoding variables have numbers beyond the end of flags.
    if (v < static_cast<int>(flags.size()) && flags[static_cast<size_t>(v)]) {
      CRIT_ASSERT(crit_index < num_crit, "crit_index < num_crit");
      order[crit_index++] = v;
    } else {
      CRIT_ASSERT(non_crit_index < num_vars, "non_crit_index < num_vars");
      order[non_crit_index++] = v;
    }
  }
  CRIT_ASSERT(crit_index == num_crit && non_crit_index == num_vars, "crit_index == num_crit && non_crit_index == num_vars");
  const int before = bm->size();
  bm->order_variables(order.data(), static_cast<int>(num_vars));
  bm->sifting_reorder(0, 0, -1);
  opt_debug("Size of BDD changed from %d to %d by moving critical signals to top. Order = ", before, bm->size());
  bm->dump_variable_order();
}

// ---------------------------------------------------------------------------------------------
// Functional decomposition by encoding
// ---------------------------------------------------------------------------------------------

void OPT_CRIT_SIGNAL_MOVER::order_constant_cut_nodes(BDD_WBDD_MGR* bm, std::vector<BDD_WBDD>& cut) {
  // Puts the constant false first and the constant true last, so that their codes become all zeros
  // and all ones. compose_encoded_head gives the last node every code left over, and all ones is
  // among them, which keeps both places consistent.
  bool zero_found = false, one_found = false;
  const BDD_WBDD f = bm->false_bdd(), t = bm->true_bdd();
  for (size_t i = 0; i < cut.size(); ++i)
    if (cut[i] == f) {
      CRIT_ASSERT(!zero_found, "!zero_found");
      zero_found = true;
      // The node moved from position 0 to i has already been tested, so the scan can go on. Equal
      // functions share one node in a BDD, so a second false would mean that the cut holds
      // duplicates.
      std::swap(cut[i], cut[0]);
    }
  for (size_t i = 0; i < cut.size(); ++i)
    if (cut[i] == t) {
      CRIT_ASSERT(!one_found, "!one_found");
      one_found = true;
      // Runs after false has been placed and cannot displace it: with false at 0, true is at 1 or
      // later and is swapped only with a node behind it.
      if (i + 1 != cut.size()) std::swap(cut[i], cut.back());
      break;
    }
}

// Builds the OR, over all 2^e codes, of the code's product term and the sub-function it selects.
// The cut must not be empty, since k - 1 is used as an index. With one node e is 0, the single
// term has no literals, and the result is that node itself.
BDD_WBDD OPT_CRIT_SIGNAL_MOVER::compose_encoded_head(BDD_WBDD_MGR* bm, const std::vector<BDD_WBDD>& cut,
                                                     const std::vector<int>& enc_vars, unsigned e) {
  BDD_WBDD result = bm->false_bdd();
  const size_t k = cut.size();
  for (uint32_t c = 0; c < (1u << e); ++c) {
    // Codes beyond the last node select the last node again. With k = 5 and e = 3 the codes 4 to 7
    // all give cut[4], so bits 0 and 1 drop out of the function whenever bit 2 is set.
    BDD_WBDD term = cut[std::min<size_t>(c, k - 1)];
    for (unsigned j = 0; j < e; ++j) term &= ((c >> j) & 1u) ? bm->ithvar(enc_vars[j]) : !bm->ithvar(enc_vars[j]);
    result |= term;
  }
  return result;
}

// Replaces bdds[h] by a function of the encoding variables and the variables below the cut, and
// adds each encoding function as a new head. The encoding functions must be made first, while
// level still refers to the present order; only then are variables added and the order changed.
void OPT_CRIT_SIGNAL_MOVER::decompose_by_encoding(BDD_WBDD_MGR* bm, int level, unsigned h, std::vector<BDD_WBDD>& cut,
                                                  OPT_OTHER_SUBNET* subnet, std::vector<BDD_WBDD>& bdds,
                                                  std::vector<CDB_SGATE_OTERM*>& heads,
                                                  std::vector<CDB_SGATE_OTERM*>& vars, FILE* trace) {
  const size_t k = cut.size();
  if (k == 0) {
    // The head has no node above the cut: it stays as it is.
    opt_debug("I've got zero encoding bits");
    return;
  }
  // A single cut node gives e = 0: no encoding function or variable is made, and the head simply
  // becomes that node.
  const unsigned e = encoding_bits(k);
  order_constant_cut_nodes(bm, cut);
  // A node's code is its position, except that true gets all ones. Five nodes with true last
  // receive 0, 1, 2, 3 and 7.
  std::vector<uint32_t> codes(k);
  for (size_t i = 0; i < k; ++i) {
    codes[i] = static_cast<uint32_t>(i);
    if (cut[i] == bm->true_bdd()) {
      CRIT_ASSERT(i == k - 1, "i == num_cut_nodes-1");
      codes[i] = (1u << e) - 1u;
    }
  }
  const BDD_WBDD head = bdds[h];
  // Remembered before the encoding variables are added, so the check below covers the levels of
  // the original order.
  const int old_vars = bm->num_vars();
  std::vector<BDD_WBDD> encoding(e);
  for (unsigned b = 0; b < e; ++b) {
    // Bit b of every node's code, in cut order. For the codes 0, 1, 2, 3, 7 the values are 0 1 0 1
    // 1 for bit 0, 0 0 1 1 1 for bit 1 and 0 0 0 0 1 for bit 2.
    std::vector<bool> values(k);
    for (size_t i = 0; i < k; ++i) values[i] = (codes[i] >> b) & 1u;
    // Gives a function that follows the head down to the cut and returns the value listed for the
    // node it reaches there.
    encoding[b] = bm->assign_cut_node_values(head, level, cut, values);
    // This is the point of the whole rebuild: if an encoding function depended on a variable at or
    // below the cut, a critical signal would have to pass through the encoding logic before it
    // reached the head.
    for (int lvl = level; lvl < old_vars; ++lvl)
      CRIT_ASSERT(!encoding[b].depends_on(bm->variable_at(lvl)), "!encoding_bdd[i].depends_on( bm->variable_at(lvl) )");
  }
  m_stats.m_encoding_bits += e;
  if (opt_crit_sig_debug()) {
    const char* sep = "---------------------------------";
    opt_debug("%s", sep);
    opt_debug(" Encoded cut nodes ");
    opt_debug("%s", sep);
    for (size_t i = 0; i < k; ++i)
      opt_debug("Cut node %u: encoding_vec 0x%0*x", cut[i].node_index(), static_cast<int>(e / 4), codes[i]);
    opt_debug("%s", sep);
    opt_debug(" Encoding BDDs ");
    opt_debug("%s", sep);
    for (unsigned b = 0; b < e; ++b)
      opt_debug("Encoding bit %u: encoding_bdd %u with size %d", b, encoding[b].node_index(), encoding[b].size());
    opt_debug("%s", sep);
    if (trace) {
      std::fprintf(trace, "BDD after creating encoding_vec BDDs (size %d)\n", bm->size());
      bdd_debug_dump_table(bm, trace);
      dump_bdd_table_dot(bm, bdds, trace, m_bdd_table_dump_count, m_partition_id);
    }
  }
  const unsigned new_num_vars = static_cast<unsigned>(vars.size()) + e;
  CRIT_ASSERT(new_num_vars <= static_cast<unsigned>(k_max_vars), "new_num_vars <= max_vars");
  bm->raise_num_vars(new_num_vars);
  std::vector<int> enc_vars(e);
  // The new numbers follow directly on the existing variables: with 10 variables and 3 bits they
  // are 10, 11 and 12. create_encoding_nodes must append to vars in the same sequence, or a
  // variable would stand for the wrong signal.
  for (unsigned b = 0; b < e; ++b) enc_vars[b] = static_cast<int>(vars.size() + b);
  // The encoding variables on top, bit e - 1 first; the old variables keep their order below.
  std::vector<int> order;
  for (unsigned b = e; b-- > 0;) order.push_back(enc_vars[b]);
  // The manager's order already contains the added variables, so they are filtered out here;
  // otherwise they would be listed twice.
  for (int l = 0; l < bm->num_vars(); ++l)
    if (bm->variable_at(l) < static_cast<int>(vars.size())) order.push_back(bm->variable_at(l));
  bm->order_variables(order.data(), static_cast<int>(new_num_vars));
  bdds[h] = compose_encoded_head(bm, cut, enc_vars, e);
  opt_debug("New head node = %u.", bdds[h].node_index());
  const int s0 = bm->size();
  bm->sifting_reorder(0, 0, -1);
  const int s1 = bm->size();
  if (trace) {
    if (s1 < s0) opt_debug("Reordering after func decomp improved number of nodes from %d to %d", s0, s1);
    else opt_debug("Reordering after func decomp did not improve");
    std::fprintf(trace, "New head node = %u. BDD after created head node (size %d):\n", bdds[h].node_index(), s1);
    bdd_debug_dump_table(bm, trace);
    opt_debug("Printing BDD %u (size %d)", bdds[h].node_index(), bdds[h].size());
    dump_bdd_dot(bdds[h], trace, m_bdd_dump_count, m_partition_id);
  }
  // Called last because it lengthens vars, whose old size was used above to number the encoding
  // variables and to recognise them.
  create_encoding_nodes(encoding, subnet, heads, vars, bdds);
  opt_debug("After functional decomp: Number of nodes for known %d heads = %d. Num vars = %d. BDD manager size = %d.",
            static_cast<int>(bdds.size()), bm->size(bdds), static_cast<int>(vars.size()), bm->size());
}

// Makes two one-input gates per code bit. The output of the second gate is the BDD variable the
// head reads; the output of the first is a new head whose function is the encoding BDD. This lets
// a bit act both as a function to implement and as an input of another one.
void OPT_CRIT_SIGNAL_MOVER::create_encoding_nodes(const std::vector<BDD_WBDD>& encoding, OPT_OTHER_SUBNET* subnet,
                                                  std::vector<CDB_SGATE_OTERM*>& heads,
                                                  std::vector<CDB_SGATE_OTERM*>& vars, std::vector<BDD_WBDD>& bdds) {
  CDB_SGATE_NETLIST* sub = subnet->m_subnet;
  for (size_t b = 0; b < encoding.size(); ++b) {
    const std::string dummy_name = sutil_create_name_under_action_point(m_facade, "Dummy_var_" + std::to_string(b));
    auto* dummy = new CDB_SGATE_COMB(dummy_name.c_str(), CDB_COMB_AND, true);
    dummy->set_instance_name(dummy_name);
    dummy->insert_unordered_fanin_term(new CDB_SGATE_ITERM());
    sub->add_node(dummy, true);
    const std::string enc_name = sutil_create_name_under_action_point(m_facade, "Encoding_bdd_" + std::to_string(b));
    auto* enc = new CDB_SGATE_COMB(enc_name.c_str(), CDB_COMB_AND, true);
    enc->set_instance_name(enc_name);
    enc->insert_unordered_fanin_term(new CDB_SGATE_ITERM());
    sub->add_node(enc, true);
    // Connects the encoding gate to the dummy gate, so the variable carries the value of the
    // encoding function. The input of the encoding gate itself is left unconnected here.
    enc->get_output_term(0)->insert_fanout(dummy->get_input_term(0));
    // The three appends keep vars in step with the numbers in enc_vars, and heads in step with
    // bdds.
    vars.push_back(dummy->get_output_term(0));
    heads.push_back(enc->get_output_term(0));
    bdds.push_back(encoding[b]);
  }
  dump(sub, "After creating dummy nodes");
}
