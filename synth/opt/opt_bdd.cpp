// BDD cone resynthesis: cone records, cone traversal and comb subgraph carving.
//
// A cone record is filled from the cut descriptions of the min-cut search: the cut terminals are
// the support, a walk from each cone output back to the support collects the members, the members
// with a use outside are the outputs, and for a cone of a single output the members that only that
// output needs are its exclusive members. Carving labels every comb gate of a netlist with a group
// number by a flood fill over comb connections and describes each group.
#include "opt_bdd.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>

#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "sutil_ops.h"
#include "sutil_sort.h"
#include "sutil_yynet.h"

// The do-while wrapper makes the check one statement, so it also fits an if or else without
// braces. __LINE__ is that of the place of use.
#define BDD_ASSERT(cond, text) \
  do {                         \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", "opt_bdd", __LINE__); \
  } while (0)

namespace {

const char* const k_cone_logic_text = "sutil_is_a_lut (sgate) || sutil_is_a_comb (sgate) || sutil_is_plm_wys_comb (sgate)";

// Shared filter for inputs that take part in cones and groups. A true result guarantees a non-null
// source, which the callers dereference without another test.
bool counts(const CDB_SGATE_ITERM* t) { return t && cdb_is_connected(t) && t->get_source(); }

int counting_inputs(const CDB_SGATE_NODE* g) {
  int n = 0;
  for (const CDB_SGATE_ITERM* t : g->iterms()) n += counts(t);
  return n;
}

// UINT_MAX is reserved as an invalid rank, so ranking and comparing both reject it before using
// the value.
void check_rank(const CDB_SGATE_OTERM* t) {
  if (t->m_rank == UINT_MAX) MSG_INTERNAL_ERROR::report("m_rank != UINT_MAX", "OPT", "cdb_sgate_sys", __LINE__);
}

}  // namespace

bool opt_bdd_is_cone_logic(const CDB_SGATE_NODE* gate) {
  return sutil_is_a_lut(gate) || sutil_is_a_comb(gate) || sutil_is_plm_wys_comb(gate);
}

// ---------------------------------------------------------------------------------------------
// Cone record
// ---------------------------------------------------------------------------------------------

bool opt_bdd_fill_cone(const std::vector<OPT_CONE_DESCRIPTION>& descriptions, OPT_BDD_CONE* c) {
  // Every list and set is emptied first because callers reuse one record for many cones, as
  // opt_bdd_walk_small_cones does.
  c->m_support_terms.clear();
  c->m_member_terms.clear();
  c->m_exclusive_terms.clear();
  c->m_output_terms.clear();
  c->m_stack.clear();
  c->m_in_support.clear();
  c->m_in_members.clear();
  c->m_in_exclusive.clear();
  c->m_in_outputs.clear();
  c->m_visited.clear();

  // The cone outputs seed the walk. Cuts of several descriptions may share terminals, and the set
  // insertion lets each enter the support list once, in order of first sight.
  for (const OPT_CONE_DESCRIPTION& d : descriptions) {
    BDD_ASSERT(d.m_output && opt_bdd_is_cone_logic(d.m_output->get_my_node()), k_cone_logic_text);
    c->m_stack.push_back(d.m_output);
    c->m_visited.insert(d.m_output);
    for (CDB_SGATE_OTERM* t : d.m_cut)
      if (c->m_in_support.insert(t)) c->m_support_terms.push_back(t);
  }

  bool valid = true;
  while (valid && !c->m_stack.empty()) {
    CDB_SGATE_OTERM* t = c->m_stack.back();
    c->m_stack.pop_back();
    // The support bounds the walk: a terminal in it is neither a member nor expanded. The member
    // test also catches an output named by two descriptions, since the seeds are pushed without
    // asking the visited set.
    if (c->m_in_members.contains(t) || c->m_in_support.contains(t)) continue;
    CDB_SGATE_NODE* g = t->get_my_node();
    if (!opt_bdd_is_cone_logic(g)) {
      opt_debug("Traversal hit UID %s.%d", g->get_debug_name().c_str(), static_cast<int>(t->get_port_index()));
      opt_debug("Not in support and not a recognized COMB equivalent");
      opt_debug("Results are being flagged invalid");
      valid = false;
    }
    // The terminal is recorded even when it has just made the cone invalid. After a false return
    // the record is therefore partial: members may include the offending terminal, and outputs,
    // ranks and exclusive members have not been computed.
    c->m_member_terms.push_back(t);
    c->m_in_members.insert(t);
    if (!valid) break;
    for (CDB_SGATE_ITERM* in : g->iterms())
      if (counts(in) && c->m_visited.insert(in->get_source())) c->m_stack.push_back(in->get_source());
  }
  if (!valid) return false;

  for (CDB_SGATE_OTERM* m : c->m_member_terms) {
    bool outside = false;
    for (CDB_SGATE_ITERM* f : m->fanouts()) {
      // A reader is recognized by its output 0. A reader without that output, such as a pure sink,
      // counts as outside, while a member without fanout does not become an output.
      CDB_SGATE_OTERM* first = f->get_my_node()->get_output_term(0);
      if (!first || !c->m_in_members.contains(first)) {
        outside = true;
        break;
      }
    }
    if (!outside) continue;
    c->m_output_terms.push_back(m);
    c->m_in_outputs.insert(m);
  }

  // Ranking reorders m_member_terms, so it comes after the output search. m_output_terms thus
  // keeps the order of the walk, which the next test relies on.
  opt_bdd_rank_members(c->m_member_terms, c->m_in_members);

  // With one description its output is the first terminal walked, so it leads the output list if
  // it has an outside reader. If it does not lead, the cone is still valid, but its exclusive list
  // stays empty.
  if (descriptions.size() != 1 || c->m_output_terms.empty() || c->m_output_terms[0] != descriptions[0].m_output)
    return true;
  CDB_SGATE_OTERM* r = descriptions[0].m_output;
  c->m_stack.clear();
  c->m_visited.clear();
  BDD_ASSERT(opt_bdd_is_cone_logic(r->get_my_node()), k_cone_logic_text);
  c->m_stack.push_back(r);
  c->m_visited.insert(r);
  while (!c->m_stack.empty()) {
    CDB_SGATE_OTERM* t = c->m_stack.back();
    c->m_stack.pop_back();
    if (c->m_in_exclusive.contains(t) || c->m_in_support.contains(t)) continue;
    // The walk does not pass through other outputs, because their logic is needed outside anyway.
    // The root is an output itself and must be exempt. If r reads a and b, b reads c, and b is
    // also used outside, the exclusive members are r and a.
    if (t != r && c->m_in_outputs.contains(t)) continue;
    CDB_SGATE_NODE* g = t->get_my_node();
    BDD_ASSERT(opt_bdd_is_cone_logic(g), k_cone_logic_text);
    c->m_exclusive_terms.push_back(t);
    c->m_in_exclusive.insert(t);
    for (CDB_SGATE_ITERM* in : g->iterms())
      if (counts(in) && c->m_visited.insert(in->get_source())) c->m_stack.push_back(in->get_source());
  }
  return true;
}

// Ranks are reset first, since 0 means not yet ranked and values from an earlier cone would make
// the recursion skip members. Numbering is post-order from 1, so after the sort drivers stand
// before their readers: if r reads a and a reads b, then b, a, r get 1, 2, 3.
void opt_bdd_rank_members(std::vector<CDB_SGATE_OTERM*>& members, const WTL_HASH_SET_LITE<CDB_SGATE_OTERM*>& in_members) {
  for (CDB_SGATE_OTERM* m : members) m->set_rank(0);
  unsigned c = 1;
  for (CDB_SGATE_OTERM* m : members) c = opt_bdd_rank_cone_term(m, in_members, c);
  std::sort(members.begin(), members.end(), opt_bdd_rank_less);
}

// Returns the next free number, which the caller must pass on to keep ranks unique. An already
// ranked terminal returns the number unchanged.
unsigned opt_bdd_rank_cone_term(CDB_SGATE_OTERM* t, const WTL_HASH_SET_LITE<CDB_SGATE_OTERM*>& in_members,
                                unsigned c) {
  BDD_ASSERT(t, "oterm_to_rank");
  check_rank(t);
  if (t->m_rank != 0) return c;
  // A provisional nonzero rank ends the recursion if it comes back to this terminal. It is
  // replaced below by a number higher than those its inputs took.
  t->set_rank(c);  // being visited
  for (CDB_SGATE_ITERM* in : t->get_my_node()->iterms())
    if (counts(in) && in_members.contains(in->get_source())) c = opt_bdd_rank_cone_term(in->get_source(), in_members, c);
  t->set_rank(c);
  return c + 1;
}

bool opt_bdd_rank_less(const CDB_SGATE_OTERM* a, const CDB_SGATE_OTERM* b) {
  check_rank(a);
  check_rank(b);
  const int32_t ra = static_cast<int32_t>(a->m_rank), rb = static_cast<int32_t>(b->m_rank);
  if (ra != rb) return ra < rb;
  // A sort may compare an element with itself, and a strict order must answer false then. Equal
  // ranks on two different terminals mean that the ranking was skipped or broken, so they are
  // reported.
  if (a == b) return false;
  for (const CDB_SGATE_OTERM* t : {a, b})
    opt_debug("Oterm %s.%d rank = %d", t->get_my_node()->get_debug_name().c_str(), static_cast<int>(t->get_port_index()),
              static_cast<int>(t->m_rank));
  MSG_INTERNAL_ERROR::report("These oterms should not have equal rank", "OPT", "cdb_sgate_sys", __LINE__);
  return false;
}

// Finds the first gate that opt_bdd_cone_cost has no price for. Call it first when a cone may hold
// such gates, because the cost function asserts on them.
const CDB_SGATE_NODE* opt_bdd_first_uncosted_gate(const std::vector<CDB_SGATE_OTERM*>& terms) {
  for (const CDB_SGATE_OTERM* t : terms) {
    const CDB_SGATE_NODE* g = t->get_my_node();
    if (!sutil_is_plm_wys_comb(g) && !sutil_is_a_lut(g)) return g;
  }
  return nullptr;
}

// The cost is in tenths of an ALE, which keeps it an integer. A comb cell without mode 120 (7) and
// a LUT with four connected inputs (5) give 12, which opt_bdd_dump_cone prints as 1.2.
int opt_bdd_cone_cost(const std::vector<CDB_SGATE_OTERM*>& terms) {
  int cost = 0;
  for (CDB_SGATE_OTERM* t : terms) {
    CDB_SGATE_NODE* g = t->get_my_node();
    if (sutil_is_plm_wys_comb(g)) {
      cost += g->cast_to_wysiwyg()->mode_is_set(120) ? 10 : 7;
      continue;
    }
    BDD_ASSERT(sutil_is_a_lut(g), "sutil_is_a_lut (sgate)");
    // Indexed by connected inputs, 0 to 6; a LUT with none or one of them is free. The check below
    // must stay ahead of the table read, because 7 would lie past its end.
    static const int k_by_inputs[7] = {0, 0, 5, 5, 5, 8, 10};
    const int n = counting_inputs(g);
    BDD_ASSERT(n <= 6, "How many LUT inputs?");
    cost += k_by_inputs[n];
  }
  return cost;
}

void opt_bdd_dump_cone(const std::vector<CDB_SGATE_OTERM*>& support, const std::vector<CDB_SGATE_OTERM*>& members,
                       const std::vector<CDB_SGATE_OTERM*>& outputs, FILE* log) {
  if (!log) return;
  std::fprintf(log, "  Subnet is %ld ins %ld members %ld outs\n", static_cast<long>(support.size()),
               static_cast<long>(members.size()), static_cast<long>(outputs.size()));
  std::fprintf(log, "    members - ");
  for (CDB_SGATE_OTERM* m : members) std::fprintf(log, " %s ", m->get_my_node()->get_debug_name().c_str());
  std::fprintf(log, "\n    support - ");
  for (CDB_SGATE_OTERM* s : support)
    std::fprintf(log, " %s.%d ", s->get_my_node()->get_debug_name().c_str(), static_cast<int>(s->get_port_index()));
  std::fprintf(log, "\n    outputs - ");
  for (CDB_SGATE_OTERM* o : outputs) std::fprintf(log, " %s ", o->get_my_node()->get_debug_name().c_str());
  std::fprintf(log, "\n");
  // The estimate knows LUTs and comb cells only; a COMB gate or a 2:1 MUX of a cone (which the
  // traversal and the carving accept) leaves the cone without an estimate.
  if (const CDB_SGATE_NODE* g = opt_bdd_first_uncosted_gate(members)) {
    opt_debug("No cost estimate for the cone: UID %s is not a LUT", g->get_debug_name().c_str());
    return;
  }
  const int c = opt_bdd_cone_cost(members);
  std::fprintf(log, "  Estimated cost is %d.%d ALE\n", c / 10, c % 10);
}

// For each cone output, tries cuts from size 7 down to m_min_size and gives each one to remap.
// Returns how often remap reported success, so one output can count several times. The loop goes
// on using the output and the gates still ahead in the order after remap returns, so remap must
// leave them alive.
int opt_bdd_walk_small_cones(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade, const OPT_BDD_CONE_WALK& walk, bool log,
                             const std::function<CDB_SGATE_OTERM*(CDB_SGATE_NODE*)>& cone_output,
                             const std::function<bool(const std::vector<OPT_CONE_DESCRIPTION>&, FILE*, OPT_BDD_CONE*)>& remap) {
  SUTIL_SORT sorter(facade, false);
  std::vector<CDB_SGATE_NODE*> order;
  sorter.get_topological_order(netlist, order, 0);
  opt_debug("Cutting %d to %d...", walk.m_min_size, 7);
  FILE* f = nullptr;
  if (log) {
    // The dump file is opened on request; otherwise remap receives a null file, which
    // opt_bdd_dump_cone accepts.
    f = std::fopen(walk.m_dump_file, "w");
    if (!f) MSG_INTERNAL_ERROR::report("Unable to dump cut info", "OPT", "opt_bdd", __LINE__);
  }
  OPT_BDD_CONE cone;
  SUTIL_YYNET_MANAGER cuts;
  std::vector<OPT_CONE_DESCRIPTION> descriptions;
  int redone = 0;
  for (size_t i = order.size(); i-- > 0;) {
    CDB_SGATE_OTERM* out = cone_output(order[i]);
    if (!out) continue;
    int k = 7;
    while (k >= walk.m_min_size) {
      // Tested again in each round because remap runs in between and may have taken the output's
      // readers away. An output without fanout just counts down to the end without a search.
      if (out->get_fanout_count() == 0) {
        --k;
        continue;
      }
      std::vector<CDB_SGATE_OTERM*> cut;
      int volume = 0;
      if (!cuts.sutil_get_largest_volume_mincut_of_size(out, walk.m_max_depth, k, cut, volume, true, false, false,
                                                        true)) {
        // The setting decides whether one size without a cut ends the work on this output or the
        // next smaller size is tried.
        if (!walk.m_smaller_after_no_cut) break;
        --k;
        continue;
      }
      const int s = static_cast<int>(cut.size());
      // A cut below the minimum ends the work on this output, since later rounds would ask for
      // still smaller ones.
      if (s < walk.m_min_cut) break;
      // The list holds exactly one description per call, which is the case where opt_bdd_fill_cone
      // can also collect exclusive members.
      descriptions.push_back(OPT_CONE_DESCRIPTION{out, volume, cut});
      if (remap(descriptions, f, &cone)) ++redone;
      descriptions.clear();
      // Continuing below the size actually found avoids asking for the same cut again. If size 7
      // yields a cut of 5 terminals, size 6 is skipped and 4 comes next.
      k = s - 1;
    }
  }
  if (f) std::fclose(f);
  return redone;
}

// ---------------------------------------------------------------------------------------------
// Carving into comb subgraphs
// ---------------------------------------------------------------------------------------------

bool opt_bdd_is_carvable(const CDB_SGATE_NODE* g) {
  if (!g) return false;
  const CDB_SGATE_TYPE type = g->get_sgate_type();
  if (type == CDB_SGATE_LUT_ENUM || type == CDB_SGATE_COMB_ENUM || type == CDB_SGATE_MUX_ENUM) return true;
  // With this setting on, comb cells must pass the narrower "normal" tests, so the others no
  // longer join or connect groups.
  if (cfg_is_on("carve_exclude_plm_arithmetic", false))
    return sutil_is_plm_wys_comb_normal(g, false, true) || sutil_is_q6_wys_comb_normal(g, true);
  return sutil_is_plm_wys_comb(g) || sutil_is_q6_wys_comb(g);
}

namespace {

CDB_SGATE_OTERM* first_out(const CDB_SGATE_NODE* g) { return g->get_output_term(0); }

}  // namespace

// Spreads a group number from the seed over connected carvable gates, in both directions. A gate's
// state lives on its output 0: aux holds the group, 0 meaning none, and the flag says that the
// gate is waiting on the stack. A gate without output 0 is passed over.
void opt_bdd_flood_group(CDB_SGATE_NODE* seed, unsigned group, uint32_t flag) {
  const bool larger = cfg_is_on("carve_larger_subgraphs", false);
  // atoi yields 0 for text that is not a number. As a driver reached here has at least one reader,
  // a limit of 0 lets no driver through.
  const int max_fanout = cfg_has_value("carve_larger_subgraphs_max_fanout")
                             ? std::atoi(cfg_get_value("carve_larger_subgraphs_max_fanout"))
                             : 50;

  std::vector<CDB_SGATE_NODE*> stack;
  auto push = [&](CDB_SGATE_NODE* h) {
    CDB_SGATE_OTERM* o = first_out(h);
    if (!o || o->get_aux() == group || (o->get_flags() & flag)) return;
    o->get_flag_ref() |= flag;
    stack.push_back(h);
  };
  if (!first_out(seed)) return;
  first_out(seed)->get_flag_ref() |= flag;
  stack.push_back(seed);
  while (!stack.empty()) {
    CDB_SGATE_NODE* n = stack.back();
    stack.pop_back();
    CDB_SGATE_OTERM* o = first_out(n);
    // Clearing the flag at every pop leaves it clear everywhere once the stack is empty, so the
    // next flood can use the same flag.
    o->get_flag_ref() &= ~flag;
    // Neighbours are pushed without a carvability test and dropped here, so registers and pins end
    // the flood. A gate that already has a group keeps it.
    if (o->get_aux() != 0 || !opt_bdd_is_carvable(n)) continue;
    o->set_aux(group);
    for (CDB_SGATE_OTERM* out : n->oterms())
      if (out)
        for (CDB_SGATE_ITERM* f : out->fanouts()) push(f->get_my_node());
    for (CDB_SGATE_ITERM* in : n->iterms()) {
      if (!counts(in)) continue;
      CDB_SGATE_NODE* s = in->get_source()->get_my_node();
      push(s);
      // The larger mode also joins gates that merely share a driver outside the comb logic. A
      // register feeding two otherwise separate LUTs has fanout 2, within the default of 50, so
      // both land in one group. The limit keeps widely used signals from merging unrelated logic.
      if (larger && !opt_bdd_is_carvable(s) && static_cast<int>(sutil_count_total_fanout(s)) <= max_fanout)
        for (CDB_SGATE_OTERM* out : s->oterms())
          if (out)
            for (CDB_SGATE_ITERM* f : out->fanouts()) push(f->get_my_node());
    }
  }
}

// Gives every carvable gate with an output 0 a group number and lists those outputs in node-list
// order. The numbers stay in the terminals' aux values, where opt_bdd_build_subgraphs reads them,
// so aux must not be changed in between.
void opt_bdd_carve_groups(CDB_SGATE_NETLIST* netlist, std::vector<CDB_SGATE_OTERM*>* nodes) {
  GEN_DYN_FLAG_MANAGER& flags = netlist->get_dyn_flag_manager();
  const uint32_t todo = flags.create_flag("todo");
  unsigned next = 1;
  opt_debug("Carving into comb subgraphs...");
  BDD_ASSERT(nodes->size() == 0, "nodes->size() == 0");
  // Old aux values would pass for group numbers and stop the floods, so each terminal starts at 0.
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    for (CDB_SGATE_OTERM* o : (*it)->oterms())
      if (o) o->set_aux(0);
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* g = *it;
    if (!first_out(g) || !opt_bdd_is_carvable(g)) continue;
    // The terminal is listed before the group test, because gates reached by an earlier flood
    // belong in the list too.
    nodes->push_back(first_out(g));
    if (first_out(g)->get_aux() != 0) continue;
    opt_bdd_flood_group(g, next, todo);
    ++next;
  }
  opt_debug("Done carving.");
  for (CDB_SGATE_OTERM* o : *nodes)
    if (o->get_aux() == 0) {
      opt_debug("Look at UID %s", o->get_my_node()->get_debug_name().c_str());
      MSG_INTERNAL_ERROR::report("Comb node was not grouped?", "OPT", "opt_bdd", __LINE__);
    }
  opt_debug("Verified non-zero IDs on comb cells");
  opt_debug("Identified %d subnets", static_cast<int>(next - 1));
  flags.destroy_flag(todo);
}

// Descending by group, then node id, then port. Equal groups become neighbours, and the order
// rests on ids instead of addresses, which matters for the order-dependent signature.
bool opt_bdd_carve_order(const CDB_SGATE_OTERM* a, const CDB_SGATE_OTERM* b) {
  const int32_t ga = static_cast<int32_t>(a->get_aux()), gb = static_cast<int32_t>(b->get_aux());
  if (ga != gb) return ga > gb;
  const uint32_t ia = a->get_my_node()->get_id(), ib = b->get_my_node()->get_id();
  if (ia != ib) return ia > ib;
  return a->get_port_index() > b->get_port_index();
}

// Sorts the terminals in place and cuts them into runs of equal group number. Groups 3, 3, 2, 1, 1
// give three subgraphs with 2, 1 and 2 members.
void opt_bdd_build_subgraphs(CDB_SGATE_NETLIST* netlist, std::vector<CDB_SGATE_OTERM*>& nodes,
                             std::vector<OPT_SUBGRAPH_DESCRIPTION>* subs) {
  std::sort(nodes.begin(), nodes.end(), opt_bdd_carve_order);
  BDD_ASSERT(subs->size() == 0, "subs->size() == 0");
  GEN_DYN_FLAG_MANAGER& flags = netlist->get_dyn_flag_manager();
  const uint32_t member = flags.create_flag("member");
  const uint32_t support = flags.create_flag("support");
  std::vector<CDB_SGATE_OTERM*> run;
  int32_t last = 0;
  for (CDB_SGATE_OTERM* o : nodes) {
    const int32_t k = static_cast<int32_t>(o->get_aux());
    if (!run.empty() && k != last) {
      opt_bdd_make_subgraph(last, run, subs, member, support);
      run.clear();
    }
    // After the sort the numbers can only fall or repeat. A 0 means an ungrouped gate and a rise
    // means a broken order; last is 0 just before the first terminal, when there is nothing to
    // compare.
    if (k == 0 || (last != 0 && k > last)) {
      opt_debug("AUX value is %d", static_cast<int>(k));
      opt_debug("Last one is %d", static_cast<int>(last));
      MSG_INTERNAL_ERROR::report("Subgraph numbering problem", "OPT", "opt_bdd", __LINE__);
    }
    last = k;
    run.push_back(o);
  }
  // The loop emits a run when the number changes, so the final run has to be emitted here.
  if (!run.empty()) opt_bdd_make_subgraph(last, run, subs, member, support);
  // The stable sort leaves subgraphs with equal statistics in their order of creation, highest
  // group number first.
  std::stable_sort(subs->begin(), subs->end(), opt_bdd_subgraph_less);
  flags.destroy_flag(member);
  flags.destroy_flag(support);
}

void opt_bdd_make_subgraph(int32_t k, const std::vector<CDB_SGATE_OTERM*>& run,
                           std::vector<OPT_SUBGRAPH_DESCRIPTION>* subs, uint32_t member, uint32_t support_flag) {
  BDD_ASSERT(k != 0, "x != 0");
  // The whole run is marked before any input is examined, since otherwise a driver later in the
  // run would be mistaken for support.
  for (CDB_SGATE_OTERM* t : run) t->get_flag_ref() |= member;
  OPT_SUBGRAPH_DESCRIPTION d;
  d.m_group = k;
  for (CDB_SGATE_OTERM* t : run)
    for (CDB_SGATE_ITERM* in : t->get_my_node()->iterms()) {
      if (!counts(in)) continue;
      CDB_SGATE_OTERM* s = in->get_source();
      // One test does two jobs: it skips drivers inside the group and support terminals already
      // listed.
      if (s->get_flags() & (member | support_flag)) continue;
      s->get_flag_ref() |= support_flag;
      d.m_support.push_back(s);
    }
  for (CDB_SGATE_OTERM* t : run)
    for (CDB_SGATE_OTERM* o : t->get_my_node()->oterms()) {
      if (!o || !o->has_fanout()) continue;
      for (CDB_SGATE_ITERM* f : o->fanouts()) {
        CDB_SGATE_OTERM* first = first_out(f->get_my_node());
        if (!first || !(first->get_flags() & member)) {
          // One outside reader is enough, and stopping here lists the output once however many
          // such readers it has.
          d.m_outputs.push_back(o);
          break;
        }
      }
    }
  uint64_t h = 0;
  // Rotating by 16 bits after each XOR makes the signature depend on the order of the masks. Masks
  // 1 then 2 give 0x100020000, while 2 then 1 give 0x200010000. Gates that are neither LUTs nor
  // PLM comb cells leave it unchanged.
  auto mix = [&h](uint64_t mask) {
    h ^= mask;
    h = (h << 16) | (h >> 48);
  };
  for (CDB_SGATE_OTERM* t : run) {
    CDB_SGATE_NODE* g = t->get_my_node();
    if (sutil_is_a_lut(g)) mix(g->cast_to_lut()->get_lut_mask().get_value());
    else if (sutil_is_plm_wys_comb(g)) mix(g->cast_to_wysiwyg()->get_lut_mask());
  }
  d.m_signature = h;
  // The same two flags serve every group, so marks left behind would make the next group take
  // these terminals for its own.
  for (CDB_SGATE_OTERM* t : run) t->get_flag_ref() &= ~member;
  for (CDB_SGATE_OTERM* s : d.m_support) s->get_flag_ref() &= ~support_flag;
  d.m_members = run;
  subs->push_back(std::move(d));
}

// Compares support, output and member counts before the signature. A result of 0 means equal
// statistics, not proven equal logic, because the connections are not compared.
int opt_bdd_compare_subgraphs(const OPT_SUBGRAPH_DESCRIPTION& a, const OPT_SUBGRAPH_DESCRIPTION& b) {
  const uint64_t av[4] = {a.m_support.size(), a.m_outputs.size(), a.m_members.size(), a.m_signature};
  const uint64_t bv[4] = {b.m_support.size(), b.m_outputs.size(), b.m_members.size(), b.m_signature};
  for (int i = 0; i < 4; ++i)
    if (av[i] != bv[i]) return av[i] < bv[i] ? -1 : 1;
  return 0;
}

bool opt_bdd_subgraph_less(const OPT_SUBGRAPH_DESCRIPTION& a, const OPT_SUBGRAPH_DESCRIPTION& b) {
  return opt_bdd_compare_subgraphs(a, b) == -1;
}

void opt_bdd_dump_subgraphs(FILE* f, std::vector<OPT_SUBGRAPH_DESCRIPTION>* subs) {
  if (!f) return;
  for (size_t i = 0; i < subs->size(); ++i) {
    const OPT_SUBGRAPH_DESCRIPTION& d = (*subs)[i];
    // A six-input mask has 64 bits, exactly enough to print the signature.
    std::fprintf(f, "group id %d mask %s\n", static_cast<int>(d.m_group),
                 CDB_LUTMASK(6, d.m_signature).get_string_value().c_str());
    opt_bdd_dump_cone(d.m_support, d.m_members, d.m_outputs, f);
    // Looking at the next entry suffices because the list is sorted and equal ones are adjacent.
    // Three equal subgraphs print 1, 1 and 0, so the number is a yes or no, not a count.
    const bool friend_next = i + 1 < subs->size() && opt_bdd_compare_subgraphs(d, (*subs)[i + 1]) == 0;
    std::fprintf(f, "  %d friends with the same stats\n", friend_next ? 1 : 0);
    // A copy is sorted so that the description keeps its support order. Address order is enough
    // here, as it brings repeated terminals together.
    std::vector<CDB_SGATE_OTERM*> sorted = d.m_support;
    std::sort(sorted.begin(), sorted.end());
    const bool common = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
    std::fprintf(f, common ? "  some common inputs\n" : "  fully independent\n");
    std::fprintf(f, "\n");
  }
  std::fflush(f);
}

// The steps must run in this order, because the grouping leaves its numbers in aux for the
// building step. The caller passes an empty list and receives it sorted; with a null file just the
// printing is skipped.
void opt_bdd_carve(CDB_SGATE_NETLIST* netlist, std::vector<OPT_SUBGRAPH_DESCRIPTION>* subs, FILE* f) {
  BDD_ASSERT(subs->size() == 0, "subs->size() == 0");
  std::vector<CDB_SGATE_OTERM*> nodes;
  opt_bdd_carve_groups(netlist, &nodes);
  opt_bdd_build_subgraphs(netlist, nodes, subs);
  opt_bdd_dump_subgraphs(f, subs);
}
