// The 53-balance pass: every carved comb subgraph is mapped again with LUT costs that follow the
// design-wide balance of 5-input and 3-input LUTs (a 5-LUT and a 3-LUT share one logic element),
// by a balance-aware mapping, a DAG mapping and random multi-level decompositions; the first
// variant strictly cheaper under those costs replaces the subgraph.
// Reads opt_soml_ignore_synth_critical_clock, opt_soml_disable_dagmap, opt_soml_allow_dagmap,
// opt_several_decomps, opt_soml_no_lsmap, opt_soml_lsmap, opt_soml_dump_more, opt_soml_remove_dups,
// opt_53bal_dump, opt_soml_use_timing_info.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gen_profiler.h"
#include "mem_tracked.h"
#include "msg_internal_error.h"
#include "opt_bdd.h"
#include "opt_msgs.h"
#include "opt_other_subnet.h"
#include "opt_rtl_script.h"
#include "sutil_ops.h"
#include "sutil_subnet.h"
#include "sutil_timing.h"
#include "sutil_unmapper.h"

namespace {

// Whole seconds, truncated, so a pass of under a second logs as 0. The steady clock keeps the
// result from going negative when the wall clock is set back.
long seconds_since(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
}

// For log text only: any value other than 35 or 66 reads as area.
const char* target_name(int t) { return t == 35 ? "speed" : t == 66 ? "balanced" : "area"; }

}  // namespace

// Puts each non-pin gate in exactly one class. num_ari and num_cons hold the gates that have no
// LUT size here; one of either makes opt_bdd_53_cost answer -1 for the netlist.
void opt_bdd_count_lut_classes(CDB_SGATE_NETLIST* netlist, uint32_t* num_3s, uint32_t* num_4s, uint32_t* num_5s,
                               uint32_t* num_6s, uint32_t* num_7s, uint32_t* num_ari, uint32_t* num_cons) {
  *num_3s = *num_4s = *num_5s = *num_6s = *num_7s = *num_ari = *num_cons = 0;
  uint32_t members = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (sutil_is_a_input_pin(n) || sutil_is_a_output_pin(n)) continue;
    ++members;
    unsigned ins = 0;
    if (sutil_is_a_lut(n)) {
      // Used inputs count, not the LUT's size: a 6-LUT with four used inputs goes to the 4 class.
      ins = sutil_count_used_lut_inputs(n);
      if (ins > 6) MSG_INTERNAL_ERROR::report("ins <= 6", "OPT", "opt_bdd", __LINE__);
    } else if (sutil_is_plm_wys_comb(n)) {
      // A comb cell that passes this test goes to the arithmetic class whatever its input count,
      // so the test has to come before the inputs are counted.
      if (opt_plm_wys_comb_is_cheap(n)) {
        ++*num_ari;
        continue;
      }
      ins = static_cast<unsigned>(opt_count_plm_wys_comb_inputs(n));
      if (ins > 7) {
        ++*num_cons;
        continue;
      }
    } else {
      ++*num_cons;
      continue;
    }
    // Zero to two inputs fall in the 3 class as well. Only a comb cell can be a 7, as a LUT with
    // more than six used inputs was already reported above.
    if (ins <= 3) ++*num_3s;
    else if (ins == 4) ++*num_4s;
    else if (ins == 5) ++*num_5s;
    else if (ins == 6) ++*num_6s;
    else if (ins == 7 && !sutil_is_a_lut(n)) ++*num_7s;
    else ++*num_cons;
  }
  // Each path of the loop must raise one counter; a new gate kind that skips its counter trips
  // this check.
  if (*num_3s + *num_4s + *num_5s + *num_6s + *num_7s + *num_ari + *num_cons != members)
    MSG_INTERNAL_ERROR::report("(num_3s + num_4s + num_5s + num_6s + num_7s + num_ari + num_cons) == members", "OPT",
                               "opt_bdd", __LINE__);
}

// Prices a mapped netlist by whether its 5-LUTs can find 3-LUT partners in the rest of the design.
// Example: n3=3, n4=2, n5=4, n6=1 with ctx5=10 and ctx3=9 gives a surplus of 3-10+9=2. The 6-LUT
// costs 185, two paired 5s 200, the other two 280, the 4s 200 and the 3s 300, in total 1165.
int opt_bdd_53_cost(CDB_SGATE_NETLIST* netlist, int g5, int g3, int* own5, int* own3, bool subtract_own, FILE* log) {
  uint32_t n3, n4, n5, n6, n7, nari, ncons;
  opt_bdd_count_lut_classes(netlist, &n3, &n4, &n5, &n6, &n7, &nari, &ncons);
  // Written only when both pointers are given, and even when the cost ends up as -1.
  if (own5 && own3) {
    *own5 = static_cast<int>(n5);
    *own3 = static_cast<int>(n3);
  }
  int ctx5 = g5, ctx3 = g3;
  // Pass true while g5 and g3 still include this netlist's own LUTs, false when the caller has
  // already taken them out. Otherwise its LUTs would count as their own partners, or be subtracted
  // twice.
  if (subtract_own) {
    ctx5 = g5 - static_cast<int>(n5);
    ctx3 = g3 - static_cast<int>(n3);
  }
  int cost = -1;
  if (nari == 0 && ncons == 0) {
    cost = 200 * static_cast<int>(n7) + 185 * static_cast<int>(n6);
    // The 3-LUTs left for this netlist's 5-LUTs once the 5s of the rest have taken theirs. Zero or
    // less means that no 5-LUT here finds a partner, so each costs 140.
    const int surplus = static_cast<int>(n3) - ctx5 + ctx3;
    int five = static_cast<int>(n5);
    if (surplus > 0) {
      const int pairs = std::min(five, surplus);
      cost += 100 * pairs;
      five -= pairs;
    }
    cost += 140 * five;
    // The 4-LUT price moves only from 100 to 102 when there is no surplus, a slight bias that
    // matters between otherwise close mappings.
    cost += (surplus < 1 ? 102 : 100) * static_cast<int>(n4) + 100 * static_cast<int>(n3);
    if (log) {
      std::fprintf(log, "    there are %d surplus 3 LUTs\n", surplus);
      std::fprintf(log, "    %d of new 5 LUTs need to find other 5's\n", five);
    }
  }
  if (log)
    std::fprintf(log, "  sub cost is ~%d centi-BLE - 3=>%d 4=>%d 5=>%d 6=>%d 7=>%d arith=%d unsure=%d\n", cost, n3, n4,
                 n5, n6, n7, nari, ncons);
  return cost;
}

// d itself stays unmapped while the candidates are built from copies of it. It changes only when a
// candidate with a valid cost is found; the caller gets no result and has to cost d again.
void opt_bdd_try_decomps(OPT_OTHER_SUBNET* d, CMP_FACADE* facade, int ctx3, int ctx5, FILE* log, unsigned* seed) {
  std::vector<std::unique_ptr<OPT_OTHER_SUBNET>> candidates;
  bool changed = true;
  for (int i = 0; i < 5 && changed; ++i) {
    auto c = std::make_unique<OPT_OTHER_SUBNET>(d->m_subnet, facade);
    c->create_from_subnet(d);
    *seed = (*seed + 1) % 1000;
    // The seed advances once per candidate and wraps from 999 to 0, so runs are repeatable. A
    // false answer ends the loop, but only after this candidate has been mapped and kept.
    changed = c->random_resynthesize(static_cast<int>(*seed), log);
    c->lut_map(1, 6, 34);
    candidates.push_back(std::move(c));
  }
  int best = -1, best_cost = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    uint32_t n3, n4, n5, n6, n7, nari, ncons;
    opt_bdd_count_lut_classes(candidates[i]->m_subnet, &n3, &n4, &n5, &n6, &n7, &nari, &ncons);
    if (nari != 0 || ncons != 0) continue;
    // The context counts already leave out the subgraph's LUTs, hence no subtraction here.
    const int cost = opt_bdd_53_cost(candidates[i]->m_subnet, ctx5, ctx3, nullptr, nullptr, false, nullptr);
    if (cost < 0) continue;
    if (log) std::fprintf(log, "  Decomp candidate %d costs %d\n", static_cast<int>(i), cost);
    // On a tie the earlier candidate stays.
    if (best < 0 || cost < best_cost) {
      best = static_cast<int>(i);
      best_cost = cost;
    }
  }
  // The winner has to be stitched into d before the loop below clears all candidates.
  if (best >= 0) candidates[best]->stitch_back(false, false);
  for (auto& c : candidates) c->clear();
}

// Adds to the set without clearing it, so terminals found earlier stay critical and are part of
// the logged count.
void opt_bdd_find_critical_oterms(const SSC_TIMING_MAP& timing, int target, CDB_SGATE_NETLIST* netlist, int base,
                                  std::set<CDB_SGATE_OTERM*>* critical) {
  int factor = 0;
  switch (target) {
    case 34: factor = 37; break;
    case 35: factor = 222; break;
    case 66: factor = 74; break;
    default: MSG_INTERNAL_ERROR::report("Unexpected optimization technique", "OPT", "opt_bdd", __LINE__);
  }
  // With a base of 1000 the threshold is 370 for area, 740 for balanced and 2220 for speed; a
  // higher share marks more terminals as critical.
  const int threshold = base * factor / 100;
  opt_debug("SOML is using threshold slack %d", threshold);
  int counted = 0;
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
    for (CDB_SGATE_OTERM* t : (*it)->oterms()) {
      if (!t || t->get_fanout_count() == 0) continue;
      ++counted;
      // Fanouts without a timing entry are passed over. A terminal with none at all keeps the
      // infinite slack and is not marked.
      int32_t worst = SSC_INFINITE_SLACK;
      for (CDB_SGATE_ITERM* f : t->fanouts()) {
        auto found = timing.find(f);
        if (found != timing.end()) worst = std::min(worst, found->second.m_slack);
      }
      if (worst < threshold) critical->insert(t);
    }
  opt_debug("Found %d out of %d critical oterms.", static_cast<int>(critical->size()), counted);
}

// Works through the carved subgraphs one by one while g5 and g3 track the LUT counts of the whole
// design, so each replacement shifts the costs seen by the later subgraphs. The order of the
// subgraphs therefore affects the result.
void opt_bdd_53_balance(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, CMP_FACADE* facade, int target) {
  const bool ignore_crit_clock = cfg_is_on("opt_soml_ignore_synth_critical_clock", false);
  const bool disable_dagmap = cfg_is_on("opt_soml_disable_dagmap", false);
  const bool allow_dagmap = cfg_is_on("opt_soml_allow_dagmap", false);
  const bool several_decomps = cfg_is_on("opt_several_decomps", false);
  const bool no_lsmap = cfg_is_on("opt_soml_no_lsmap", false);
  const bool lsmap = cfg_is_on("opt_soml_lsmap", false);
  const bool dump_more = cfg_is_on("opt_soml_dump_more", false);
  const bool remove_dups = cfg_is_on("opt_soml_remove_dups", false);
  const bool bal_dump = cfg_is_on("opt_53bal_dump", false);
  const bool use_timing = cfg_is_on("opt_soml_use_timing_info", false);
  SUTIL_WYSIWYG_UNMAPPER unmapper(false, false, false, false, true, true, false, 58);
  opt_debug((target == 66 && (!no_lsmap || lsmap)) || (target != 66 && lsmap) ? "Do iterative improvement after DPmap"
                                                                               : "No iterative improvement after DPmap");
  opt_debug((target == 35 && allow_dagmap) || (target != 35 && !disable_dagmap) ? "DagMap is allowed"
                                                                                : "DagMap is NOT allowed");
  opt_debug(several_decomps ? "Multiple decompositions allowed" : "Multiple decompositions NOT allowed");
  const auto start = std::chrono::steady_clock::now();
  FILE* dump = nullptr;
  if (bal_dump) {
    dump = std::fopen("53bal.txt", "w");
    if (!dump) MSG_INTERNAL_ERROR::report("f", "OPT", "opt_bdd", __LINE__);
  }
  std::set<CDB_SGATE_OTERM*> critical;
  // Under target 35 each subgraph is mapped for speed anyway, so the critical set is needed only
  // for the other targets, or when timing analysis fills it below.
  if (target != 35 && !ignore_crit_clock)
    sutil_find_critical_oterms_for_crit_clock_assignment(facade, netlist, &critical, false);
  {
    GEN_PROFILER scope("OPT", "opt_run_timing_analysis");
    if (use_timing) {
      opt_debug("Computing timing info by running STA");
      SSC_TIMING_MAP timing;
      int base = 0;
      if (sutil_ssc_perform_timing_analysis(facade, hierarchy, netlist, &timing, nullptr, &base, nullptr, true,
                                            nullptr)) {
        opt_bdd_find_critical_oterms(timing, target, netlist, base, &critical);
        // Once slacks are known, speed mapping can be kept for the critical subgraphs, which get
        // 35 again in the loop; the others use the balanced settings. If the analysis fails,
        // target stays 35 for all.
        if (target == 35) {
          target = 66;
          opt_debug(
              "Using balanced mapping in soml for non-critical subnets. Iterative improvement allowed as well, and "
              "so is DagMap.");
        }
      }
    }
  }
  std::vector<CDB_SGATE_OTERM*> nodes;
  std::vector<OPT_SUBGRAPH_DESCRIPTION> subs;
  opt_bdd_carve_groups(netlist, &nodes);
  opt_bdd_build_subgraphs(netlist, nodes, &subs);
  if (dump) opt_bdd_dump_subgraphs(dump, &subs);
  opt_debug("53bal is running. Carved netlist to %d subs in %ld sec.", static_cast<int>(subs.size()), seconds_since(start));
  if (dump) std::fprintf(dump, "Netlist carving to %ld subs took %ld sec\n", static_cast<long>(subs.size()), seconds_since(start));
  int g5 = 0, g3 = 0;
  {
    // Starting totals for the whole netlist, including the gates of subgraphs that are skipped
    // later; those still offer or need partners.
    uint32_t n3, n4, n5, n6, n7, nari, ncons;
    opt_bdd_count_lut_classes(netlist, &n3, &n4, &n5, &n6, &n7, &nari, &ncons);
    g5 = static_cast<int>(n5);
    g3 = static_cast<int>(n3);
  }
  opt_debug("  The toplevel netlist is %d 5's %d 3's", g5, g3);
  if (dump) std::fprintf(dump, "Toplevel netlist is %d 5's : %d 3's\n", g5, g3);
  int modified = 0;
  unsigned seed = 0;
  for (OPT_SUBGRAPH_DESCRIPTION& g : subs) {
    if (dump)
      std::fprintf(dump, "\nLooking at group ID %d - %ld members %ld ins %ld outs\n", g.m_group,
                   static_cast<long>(g.m_members.size()), static_cast<long>(g.m_support.size()),
                   static_cast<long>(g.m_outputs.size()));
    // Runs once; a break skips the subgraph and still reaches the closing dump line.
    do {
      // With a single member, or with every member an output, there is no inner gate to absorb.
      if (g.m_members.size() < 2 || g.m_outputs.size() == g.m_members.size()) break;
      OPT_OTHER_SUBNET s(netlist, facade);
      std::vector<CDB_SGATE_NODE*> gates;
      bool protect = false;
      for (CDB_SGATE_OTERM* m : g.m_members) {
        CDB_SGATE_NODE* n = m->get_my_node();
        gates.push_back(n);
        // One protected gate keeps its entire subgraph from being remapped. The check comes before
        // create_subnetlist, so there is nothing to clear on that break.
        if (sutil_is_plm_wys_comb(n) && static_cast<CDB_SGATE_WYSIWYG*>(n)->mode_is_set(119)) protect = true;
        if (sutil_is_a_lut(n) && (n->m_lut_flags & 7)) {
          opt_debug("Protecting LUT %s %s", n->get_debug_name().c_str(), n->get_string_hpath().c_str());
          protect = true;
        }
      }
      if (protect) break;
      bool crit = false;
      // One critical output is enough to have the whole subgraph mapped for speed; critical inner
      // members are not looked at.
      if (!critical.empty())
        for (CDB_SGATE_OTERM* o : g.m_outputs)
          if (critical.count(o)) crit = true;
      s.create_subnetlist(&gates);
      int own5 = 0, own3 = 0;
      // Must be taken before the unmapping below, because the cost is defined on the existing
      // LUTs. It is the figure each variant has to beat.
      const int base = opt_bdd_53_cost(s.m_subnet, g5, g3, &own5, &own3, true, dump);
      if (base < 0) {
        s.clear();
        break;
      }
      const int t = crit ? 35 : target;
      const bool dagmap = (crit || t == 35) ? allow_dagmap : !disable_dagmap;
      // Uses the subgraph's own target. With both lsmap switches off, a non-critical subgraph
      // under target 66 gets methods 5 and 6, while a critical one has t=35 and gets 2 and 3.
      const bool local_search = t == 66 ? (!no_lsmap || lsmap) : lsmap;
      const unsigned low = local_search ? 5 : 2, high = local_search ? 6 : 3;
      if (dump_more)
        opt_debug("SOML on %s subnet with opt_target %s, allow dagmap %s, local search %s, low 5-cost method %d, high "
                  "5-cost method %d",
                  crit ? "critical" : "non-critical", target_name(t), dagmap ? "ON" : "OFF",
                  local_search ? "ON" : "OFF", low, high);
      unmapper.unmap_netlist(s.m_subnet, true, true, true, true, false, false);
      // Done on s before any variant is copied from it, so all variants start from the cleaned
      // logic.
      if (remove_dups) {
        const RTL_SCRIPT_STEP steps[3] = {{"sweep", "", ""}, {"dup_logic", "", ""}, {"sweep", "", ""}};
        s.run_script(hierarchy, SCRIPT_FROM_ARRAY, steps, 3, nullptr);
      }
      // LUT counts of the rest of the design, fixed while the variants are tried. With g5=40,
      // g3=30, own5=6 and own3=2 they are 34 and 28; a variant with three 5s and seven 3s then
      // leaves totals of 37 and 35.
      const int ctx5 = g5 - own5, ctx3 = g3 - own3;
      const char* crit_text = crit ? "subnet critical" : "subnet NOT critical";
      const char* not_text = crit ? "" : "not ";
      bool done = false;
      // Commits a variant in two steps whose order matters: first into s, then s into the netlist.
      // It must run before the variant is cleared, and at most once per subgraph, which the done
      // flag ensures.
      auto take = [&](OPT_OTHER_SUBNET* variant, int new5, int new3, const char* dump_line, const char* debug_line,
                      int cost) {
        if (dump) std::fprintf(dump, "%s", dump_line);
        opt_debug_level(3, debug_line, base, cost, crit_text);
        ++modified;
        variant->stitch_back(false, false);
        s.stitch_back(true, false);
        g5 = ctx5 + new5;
        g3 = ctx3 + new3;
        done = true;
      };
      {
        OPT_OTHER_SUBNET a(s.m_subnet, facade);
        a.create_from_subnet(&s);
        // When the rest has at least as many 3-LUTs as 5-LUTs, partners are at hand and the mapper
        // may treat 5-LUTs as cheap; otherwise it gets the high 5-cost method.
        a.lut_map(ctx5 <= ctx3 ? low : high, 6, static_cast<unsigned>(t));
        int new5 = 0, new3 = 0;
        const int cost = opt_bdd_53_cost(a.m_subnet, ctx5, ctx3, &new5, &new3, false, dump);
        if (cost >= 0 && cost < base)
          take(&a, new5, new3, "IMPROVED using 53 wt change - replacing\n", "improved sub using 53 wt change %d to %d (%s)",
               cost);
        else if (dump_more)
          opt_debug("53 wt gave change of %d to %d (subnet %scritical)", base, cost, not_text);
        a.clear();
      }
      if (!done) {
        int cost = -1;
        // Subgraphs of 1000 or more members skip the DAG mapping; cost then stays -1 in the debug
        // line.
        if (dagmap && g.m_members.size() < 1000) {
          OPT_OTHER_SUBNET c(s.m_subnet, facade);
          c.create_from_subnet(&s);
          c.lut_map(0, 6, static_cast<unsigned>(t));
          int new5 = 0, new3 = 0;
          cost = opt_bdd_53_cost(c.m_subnet, ctx5, ctx3, &new5, &new3, false, nullptr);
          if (cost >= 0 && cost < base)
            take(&c, new5, new3, "IMPROVED using DAGmap - replacing\n", "improved sub using DAGMAP %d to %d (%s)", cost);
          c.clear();
        }
        if (!done && dump_more) opt_debug("DAGMAP gave change of %d to %d (subnet %scritical)", base, cost, not_text);
      }
      if (!done && several_decomps) {
        OPT_OTHER_SUBNET dd(s.m_subnet, facade);
        dd.create_from_subnet(&s);
        // The seed runs on across subgraphs, so each one draws different decompositions.
        opt_bdd_try_decomps(&dd, facade, ctx3, ctx5, dump, &seed);
        int new5 = 0, new3 = 0;
        const int cost = opt_bdd_53_cost(dd.m_subnet, ctx5, ctx3, &new5, &new3, false, nullptr);
        if (cost >= 0 && cost < base)
          take(&dd, new5, new3, "IMPROVED using different decomps - replacing\n",
               "improved sub using different decomp %d to %d (%s)", cost);
        dd.clear();
      }
      // Nothing was stitched back, so the netlist keeps the original gates and the totals keep
      // their old values.
      if (!done) {
        g5 = ctx5 + own5;
        g3 = ctx3 + own3;
        if (dump_more) opt_debug("did not improve sub with area %d (subnet %scritical)", base, not_text);
      }
      s.clear();
    } while (false);
    if (dump) std::fprintf(dump, "\n");
  }
  opt_debug("53bal modified %d subs.", modified);
  opt_debug("Total 53 bal runtime %ld sec", seconds_since(start));
  // Sweeping waits until the loop is over, since the descriptions in subs hold raw terminal
  // pointers into the netlist that a sweep could leave dangling.
  netlist->sweep();
  if (dump) {
    std::fprintf(dump, "Total runtime %ld sec\n", seconds_since(start));
    std::fclose(dump);
  }
}
