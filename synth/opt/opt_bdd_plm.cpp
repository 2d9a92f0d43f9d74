// Small cone resynthesis for six-input LUT devices: after the 53-balance pass, the largest cone of
// at most 7 (then 6) signals behind every LUT and plain-used pellmar comb cell, from the outputs
// towards the inputs, is cut out and its BDD built; when the cone's exclusive gates are dearer
// than the replacement it becomes one 6-LUT, a seven-input pellmar cell, a 2:1 MUX of two 6-LUTs
// or a 4:1 MUX of four 6-LUTs (the host's builders). Costs are in tenths of an ALE.
// Reads opt_dump_soml_stats, ftm_no_53_balance, ftm_bdd_log.
#include <chrono>
#include <cstdio>
#include <vector>

#include "bdd_cells.h"
#include "bdd_sgate.h"
#include "bdd_wbdd.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gen_profiler.h"
#include "msg_internal_error.h"
#include "opt_bdd.h"
#include "opt_msgs.h"
#include "opt_other_subnet.h"
#include "sutil_arith.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_stats.h"
#include "sutil_subnet.h"

namespace {

constexpr unsigned k_port_cout = 0;
constexpr unsigned k_port_sum = 8;
constexpr unsigned k_port_combout = 9;
constexpr unsigned k_port_shareout = 252;

// The node's first output terminal of the port type, or null.
CDB_SGATE_OTERM* oterm_of_port(const CDB_SGATE_NODE* node, unsigned port) {
  for (CDB_SGATE_OTERM* t : node->oterms())
    if (t && t->get_port_type() == port) return t;
  return nullptr;
}

bool port_unused(const CDB_SGATE_NODE* node, unsigned port) {
  const CDB_SGATE_OTERM* t = oterm_of_port(node, port);
  return !t || t->get_fanout_count() == 0;
}

// The terminal a head's cone ends in: a LUT's output, a pellmar cell's LUT output.
CDB_SGATE_OTERM* head_output(CDB_SGATE_NODE* head) {
  return sutil_is_a_lut(head) ? head->get_output_term(0) : oterm_of_port(head, k_port_combout);
}

// The cost of the single LUT that replaces a cone of s real inputs.
int single_lut_cost(int s) { return s == 6 ? 10 : s == 5 ? 8 : 5; }

}  // namespace

bool opt_bdd_is_plm_cone_head(const CDB_SGATE_NODE* node) {
  if (!sutil_is_plm_wys_comb(node)) return false;
  const CDB_SGATE_OTERM* lut_out = oterm_of_port(node, k_port_combout);
  if (!lut_out || lut_out->get_fanout_count() == 0) return false;
  return port_unused(node, k_port_cout) && port_unused(node, k_port_sum) && port_unused(node, k_port_shareout);
}

bool opt_bdd_remap_small_plm_cone(const std::vector<OPT_CONE_DESCRIPTION>& descriptions, CDB_SGATE_NETLIST* netlist,
                                  CMP_FACADE* facade, FILE* log, OPT_BDD_CONE* cone) {
  if (!opt_bdd_fill_cone(descriptions, cone) || cone->m_output_terms.empty() || cone->m_exclusive_terms.empty())
    return false;
  // The decision weighs the exclusive members by the LUT and comb-cell estimate: a cone whose
  // exclusive members hold a COMB gate has no cost to weigh and is left as it is.
  if (const CDB_SGATE_NODE* g = opt_bdd_first_uncosted_gate(cone->m_exclusive_terms)) {
    opt_debug("Cone at UID %s left alone: its member UID %s is not a LUT",
              cone->m_output_terms[0]->get_my_node()->get_debug_name().c_str(), g->get_debug_name().c_str());
    return false;
  }
  opt_bdd_dump_cone(cone->m_support_terms, cone->m_member_terms, cone->m_output_terms, log);
  CDB_SGATE_OTERM* output = cone->m_output_terms[0];
  const std::vector<CDB_SGATE_OTERM*>& support = cone->m_support_terms;
  bool result = false;
  {
    BDD_WBDD_MGR mgr(static_cast<unsigned>(support.size()), 1000, 1000, true, false);
    std::vector<BDD_WBDD> table;
    if (!bdd_make_bdds_from_sgate_subnet(&mgr, support, cone->m_member_terms, cone->m_output_terms, &table, 5000,
                                         false)) {
      if (log) std::fprintf(log, "BDD was aborted for size at %d nodes\n", mgr.size());
      return false;
    }
    if (log) std::fprintf(log, "  BDDs built.  %d nodes (unclean)\n", mgr.size());
    bdd_debug_dump_table(&mgr, log);
    const BDD_WBDD fn = table[0];
    const int s = fn.support_size();
    if (log) std::fprintf(log, "    %d real dependent inputs\n", s);
    const int cost = opt_bdd_cone_cost(cone->m_exclusive_terms);
    if (s == 8) {
      if (cost >= 51) {
        bdd_use_pellmar_6666mux(fn, output, support, netlist, log);
        if (log) std::fprintf(log, "  Replaced as MUX(6,6,6,6)\n");
        result = true;
      }
    } else if (s == 7) {
      CDB_SGATE_OTERM* fresh = nullptr;
      if (support.size() == 7 && cost > 10)
        fresh = bdd_try_pellmar7_cell(fn, output, support, netlist, facade ? facade->get_device_family() : 0, log);
      if (fresh) {
        fresh->adopt_fanouts(output, false);
        if (log) std::fprintf(log, "  Replaced as 7 input PLM cell\n");
        result = true;
      } else {
        if (log) std::fprintf(log, "    7 input PLM reorder failed\n");
        if (cost >= 26) {
          bdd_use_pellmar_66mux(fn, output, support, netlist, log);
          if (log) std::fprintf(log, "  Replaced as MUX(6,6)\n");
          result = true;
        }
      }
    } else if (s <= 6) {
      const int bound = single_lut_cost(s);
      if (cost > bound || (cost == bound && cone->m_exclusive_terms.size() >= 2)) {
        CDB_SGATE_OTERM* fresh = bdd_make_pellmar_6lut(fn, support, netlist, output->get_my_node(), log);
        fresh->adopt_fanouts(output, false);
        if (log) std::fprintf(log, "  Replaced as 6 LUT\n");
        result = true;
      }
    }
  }
  if (output->get_fanout_count() == 0) sutil_isolate_orphaned_gates(output, netlist, false);
  return result;
}

void opt_bdd_small_plm_cones(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade, bool log) {
  const auto cone_output = [](CDB_SGATE_NODE* head) -> CDB_SGATE_OTERM* {
    if (sutil_is_a_lut(head) ? (head->m_lut_flags & 7) != 0 : !opt_bdd_is_plm_cone_head(head)) return nullptr;
    return head_output(head);
  };
  const auto remap = [&](const std::vector<OPT_CONE_DESCRIPTION>& descriptions, FILE* f, OPT_BDD_CONE* cone) {
    const OPT_CONE_DESCRIPTION& d = descriptions.back();
    if (f)
      std::fprintf(f, "Looking at %s headed cone %ld ins, %d volume\n", d.m_output->get_my_node()->get_debug_name().c_str(),
                   static_cast<long>(d.m_cut.size()), d.m_volume);
    return opt_bdd_remap_small_plm_cone(descriptions, netlist, facade, f, cone);
  };
  const int redone =
      opt_bdd_walk_small_cones(netlist, facade, OPT_BDD_CONE_WALK{"cut_dump.txt", 6, 5, 2, false}, log, cone_output, remap);
  opt_debug("Done - Redid %d small PLM cones", redone);
}

void opt_bdd_small_plm_entry(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy, CMP_FACADE* facade,
                             OPTION_ENUM_VALUE option_value, bool run_53_balance) {
  // The balance pass and the cone rebuilds map with the host mappers, which a parallel run cannot use.
  if (!opt_mappers_may_run("Son of MUX LUT Pellmar")) return;
  GEN_PROFILER scope("OPT", "Son of mux lut");
  const bool dump_stats = cfg_is_on("opt_dump_soml_stats", false);
  const auto start = std::chrono::steady_clock::now();
  opt_debug("Entering Son of MUX LUT Pellmar...");
  sutil_dump_time();
  if (CDB_LUTMASK::max_num_inputs != 6)
    MSG_INTERNAL_ERROR::report("CDB_LUTMASK_MAX_INPUTS == 6", "OPT", "opt_bdd", __LINE__);
  netlist->sweep_if_dirty();
  if (dump_stats) SUTIL_STATS().report_on_netlist(netlist, -1, "BEFORE_53_BAL", false);
  if (run_53_balance && !cfg_is_on("ftm_no_53_balance", false))
    opt_bdd_53_balance(netlist, hierarchy, facade, option_value);
  if (dump_stats) SUTIL_STATS().report_on_netlist(netlist, -1, "BEFORE_SMALL_CONES", false);
  opt_bdd_small_plm_cones(netlist, facade, cfg_is_on("ftm_bdd_log", false));
  opt_bdd_record_luts_in_ftm_info(netlist);
  netlist->sweep_if_dirty();
  sutil_dump_time();
  opt_debug("Spent %d seconds in Son of MUX LUT Pellmar",
            static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count()));
  if (dump_stats) SUTIL_STATS().report_on_netlist(netlist, -1, "AFTER_SOML", false);
  opt_debug("Leaving Son of MUX LUT Pellmar.");
}
