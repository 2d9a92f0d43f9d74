// Per-group BDD remap and the BDD cone export: every carved comb subgraph is cut out and tried
// again as small LUT chunks, unmapped and LUT-mapped, rebuilt from BDDs as 2:1 MUXes under four
// variable orders and LUT-mapped, and restructured as MUX trees; a variant travels back towards
// the netlist only while it is strictly cheaper in centi-BLE than what it would replace.
// Reads ftm_carve, ftm_subnet.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "map_lut.h"
#include "mem_tracked.h"
#include "msg_internal_error.h"
#include "opt_bdd.h"
#include "opt_msgs.h"
#include "opt_other_subnet.h"
#include "sutil_arith.h"
#include "sutil_ops.h"

namespace {

long elapsed_seconds(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

// Works on nested copies: s is cut from the netlist, u from s, r from u, and the four bm copies,
// mutant and remap from r. Each stitch_back carries a winner one level outwards, so the netlist
// keeps its logic until replace is set. With standing 380, unmap 350, BDD remap 360 and mutant
// 340, the mutant goes into r, 340 < 350 takes r into u, 340 < 380 takes u into s, and s then goes
// into the netlist.
void opt_bdd_remap_group(CDB_SGATE_NETLIST* netlist, OPT_SUBGRAPH_DESCRIPTION* g, CMP_FACADE* facade, FILE* log) {
  OPT_OTHER_SUBNET s(netlist, facade);
  const auto start = std::chrono::steady_clock::now();
  if (log)
    std::fprintf(log, "\nLooking at group ID %d - %ld members %ld ins %ld outs\n", g->m_group,
                 static_cast<long>(g->m_members.size()), static_cast<long>(g->m_support.size()),
                 static_cast<long>(g->m_outputs.size()));
  std::vector<CDB_SGATE_NODE*> gates;
  bool replace = false;
  // The body runs once; a break drops to the replace test at the end, so an early exit leaves the
  // netlist's gates alone unless replace was set first.
  do {
    if (g->m_members.size() >= 300) {
      if (log) std::fprintf(log, "  too big - pass\n");
      break;
    }
    const bool big = g->m_members.size() >= 25;
    for (CDB_SGATE_OTERM* m : g->m_members) gates.push_back(m->get_my_node());
    s.create_subnetlist(&gates);
    // Taken before s is rewritten, so that both later comparisons are made against the logic as it
    // was carved. A cost of -1 means there is no figure to compare, and the group is given up.
    const int standing = s.compute_cost();
    if (standing == -1) break;
    if (log) std::fprintf(log, "  standing cost is %d centi-ble\n", standing);
    // Rewrites s in place. When that does not pay, the run goes on from the rewritten s, but the
    // bar to beat stays at standing.
    opt_small_lut_chunks(&s, log);
    const int chunks = s.compute_cost();
    if (chunks != -1 && chunks < standing) {
      if (log) std::fprintf(log, "  cost is now %d keepit.\n", chunks);
      replace = true;
      break;
    }
    if (!s.unmap_and_lut_map(6)) break;
    OPT_OTHER_SUBNET u(s.m_subnet, facade);
    u.create_from_subnet(&s);
    int unmap = u.compute_cost();
    if (unmap == -1) break;
    if (log) std::fprintf(log, "    unmap remap cost is %d centi-ble\n", unmap);
    {
      OPT_OTHER_SUBNET r(u.m_subnet, facade);
      r.create_from_subnet(&u);
      if (log) std::fprintf(log, "  %ld seconds elapsed\n", elapsed_seconds(start));
      OPT_OTHER_SUBNET* bm[4] = {};
      int best_method = -1, best_muxes = 0;
      // Each order works on its own copy of r, so one attempt cannot disturb the next. A method
      // that returns false is skipped, and a tie goes to the lower number: counts of 12, 9, 9 and
      // 11 select method 1.
      for (unsigned m = 0; m < 4; ++m) {
        bm[m] = MEM_NEW(OPT_OTHER_SUBNET, r.m_subnet, facade);
        bm[m]->create_from_subnet(&r);
        if (!bm[m]->bdd_luts_to_muxes(m, log)) continue;
        const int n = bm[m]->count_21_muxes();
        if (best_method < 0 || n < best_muxes) {
          best_method = static_cast<int>(m);
          best_muxes = n;
        }
      }
      if (log) std::fprintf(log, "  %ld seconds elapsed\n", elapsed_seconds(start));
      if (best_method < 0) {
        if (log) std::fprintf(log, "    No BDD solution found\n");
      } else {
        bm[best_method]->stitch_back(false, false);
        // With the winner put back, r must hold exactly the MUXes that were counted in it; the
        // choice of method rests on that count.
        if (r.count_21_muxes() != best_muxes)
          MSG_INTERNAL_ERROR::report("best_bddre_subnet.count_21_muxes() == best_cost_in_mux", "OPT", "opt_bdd",
                                     __LINE__);
        if (log) std::fprintf(log, "    used BDD method %d for %d MUXes\n", best_method, best_muxes);
        // Both copies are taken before either is worked on, so the restructuring and the LUT
        // mapping start from the same MUX network.
        auto mutant = std::make_unique<OPT_OTHER_SUBNET>(r.m_subnet, facade);
        mutant->create_from_subnet(&r);
        auto remap = std::make_unique<OPT_OTHER_SUBNET>(r.m_subnet, facade);
        remap->create_from_subnet(&r);
        remap->lut_map(1, 6, 34);
        const int bdd = remap->compute_cost();
        if (log) {
          std::fprintf(log, "    BDD remap cost is %d centi-ble\n", bdd);
          std::fprintf(log, "  %ld seconds elapsed\n", elapsed_seconds(start));
        }
        int mutant_cost = -1;
        if (!big && mutant->random_mux_restructure(unmap, log)) {
          const int mc = mutant->compute_cost();
          if (mc != -1) {
            if (log) {
              std::fprintf(log, "    Mutant remap cost is %d centi-ble\n", mc);
              std::fprintf(log, "  Keep mutant instead of BDD\n");
            }
            mutant_cost = mc;
          }
        }
        if (log) std::fprintf(log, "  %ld seconds elapsed\n", elapsed_seconds(start));
        int best = -1;
        // A tie goes to the plain remap, and a cost of -1 on one side leaves the field to the
        // other. With both at -1 best stays -1, and r is not passed on to u.
        if (mutant_cost != -1 && (bdd == -1 || mutant_cost < bdd)) {
          mutant->stitch_back(false, false);
          best = mutant_cost;
          if (log) {
            std::fprintf(log, "  The BDD Mutant LUTs are cheaper than normal unmap.  Save 'em\n");
            std::fprintf(log, "    %d BDD Mut vs %d unmap\n", mutant_cost, unmap);
          }
        } else if (bdd != -1) {
          remap->stitch_back(false, false);
          best = bdd;
          if (log) {
            std::fprintf(log, "  The BDD Remap LUTs are cheaper than normal unmap.  Save 'em\n");
            std::fprintf(log, "    %d BDD Re vs %d unmap\n", bdd, unmap);
          }
        }
        if (best != -1 && best < unmap) {
          r.stitch_back(false, false);
          if (log) {
            std::fprintf(log, "  The best BDD remap is better than unre.  Save 'em\n");
            std::fprintf(log, "    %d BDD Re vs %d unmap\n", best, unmap);
          }
          // From here unmap is the cost of what u now holds, which is the figure the test against
          // standing needs.
          unmap = best;
        }
      }
      // The copies were built on r.m_subnet, so they are cleared and freed while r still exists.
      for (OPT_OTHER_SUBNET* b : bm) {
        if (!b) continue;
        b->clear();
        mem_delete_object(b);
      }
    }
    if (unmap < standing) {
      u.stitch_back(false, false);
      if (log) {
        std::fprintf(log, "  The best variant is cheaper than standing.  Save 'em\n");
        std::fprintf(log, "    %d modified vs %d standing\n", unmap, standing);
      }
      replace = true;
    }
  } while (false);
  if (replace) {
    if (log) std::fprintf(log, "  Stitching back cheaper subnet\n");
    // The subgraph's gates go; the sweep of what they leave without fanout waits for the end of
    // the pass, since a register that only this subgraph read can be the last reader of a gate of
    // a subgraph still to come.
    s.stitch_back(true, false);
    s.delete_original_gates();
  }
  if (log) std::fprintf(log, "  %ld seconds final\n", elapsed_seconds(start));
}

void opt_bdd_entry(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade) {
  if (!opt_mappers_may_run("Son of MUX LUT")) return;
  opt_debug("Entering Son of MUX LUT...");
  sutil_dump_time();
  if (cfg_is_on("ftm_carve", false)) {
    std::vector<OPT_SUBGRAPH_DESCRIPTION> subs;
    FILE* f = std::fopen("carve_dump.txt", "w");
    if (!f) MSG_INTERNAL_ERROR::report("f", "OPT", "opt_bdd", __LINE__);
    // All groups are carved before the first is rebuilt, so the descriptions still waiting point
    // into a netlist that is already changing. Rebuilding one group must therefore leave the
    // members of the later ones alive.
    opt_bdd_carve(netlist, &subs, f);
    std::fclose(f);
    // Has an effect only under ftm_carve; with carving alone the groups are dumped and none is
    // remapped.
    if (cfg_is_on("ftm_subnet", false)) {
      f = std::fopen("subnet_dump.txt", "w");
      if (!f) MSG_INTERNAL_ERROR::report("f", "OPT", "opt_bdd", __LINE__);
      for (OPT_SUBGRAPH_DESCRIPTION& g : subs) opt_bdd_remap_group(netlist, &g, facade, f);
      std::fclose(f);
    }
  }
  opt_bdd_record_luts_in_ftm_info(netlist);
  // Takes out what the rebuilt groups left without fanout, now that no group description is in use
  // any more.
  netlist->sweep();
  sutil_dump_time();
  opt_debug("Leaving Son of MUX LUT.");
}

void opt_bdd_record_luts_in_ftm_info(CDB_SGATE_NETLIST* netlist) {
  for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
    CDB_SGATE_NODE* n = *it;
    if (!sutil_is_a_lut(n)) continue;
    FTM_INFO* info = n->get_output_term(0)->get_ftm_info();
    if (!info) MSG_INTERNAL_ERROR::report("ftm_info", "OPT", "opt_bdd", __LINE__);
    // A reference that is already set is kept, so a repeated call fills in only the LUTs that have
    // none.
    if (!info->get_node_ref()) info->set_node_ref(n);
  }
}
