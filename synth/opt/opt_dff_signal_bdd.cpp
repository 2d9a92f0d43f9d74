// BDD clock-enable extraction, first half: the driver, the collection of registers whose data
// input is computed from their own output, the depth search of each register's feedback cone and
// the label groups of registers whose cones read common logic. The enable functions of a group
// are in opt_dff_signal_bddfn.cpp.
//
// Labels live in the output terminals' scratch integers (0: none) from clear_oterm_labels to the
// end of build_label_group_enables; a label absorbed by a newer one is kept in m_label_map.
#include "opt_dff_signal.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gen_ticks.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "rtl_dump.h"
#include "sutil_delay_expert.h"

namespace {

#define BDDCE_CHECK(cond)                                                      \
  do {                                                                         \
    if (!(cond)) MSG_INTERNAL_ERROR::report(#cond, "OPT", __FILE__, __LINE__); \
  } while (0)

// A group is closed once its support reaches this many terminals.
constexpr size_t k_group_support_limit = 1000;
// The depth search takes the deepest cone with fewer support terminals than this.
constexpr size_t k_cone_support_limit = 10;

// Comb gates, 2:1 MUXes and the N:1 MUX and selector operators.
bool is_cone_gate(const CDB_SGATE_NODE* n) {
  if (!n) return false;
  switch (n->get_sgate_type()) {
    case CDB_SGATE_COMB_ENUM:
    case CDB_SGATE_MUX_ENUM:
      return true;
    case CDB_SGATE_OPERATOR_ENUM: {
      const unsigned kind = const_cast<CDB_SGATE_NODE*>(n)->cast_to_operator()->get_oper_type();
      return kind == CDB_OPER_MUX || kind == CDB_OPER_SELECT;
    }
    default:
      return false;
  }
}

// The terminal driving the register's data input when the register qualifies for a feedback
// cone: a driver other than the register's own output with one fanout. Null otherwise.
CDB_SGATE_OTERM* feedback_source(const CDB_SGATE_NODE* dff) {
  const CDB_SGATE_ITERM* d = dff->get_input_term(CDB_DFF_D);
  CDB_SGATE_OTERM* s = d ? d->get_source() : nullptr;
  if (!s || s == dff->get_output_term(0) || s->get_fanout_count() > 1) return nullptr;
  return s;
}

// The register output the cone reads. An inverted output terminal hands its readers NOT Q, so
// that "holds" would not be D = (what the cone reads): such registers are left alone.
CDB_SGATE_OTERM* usable_q(const CDB_SGATE_NODE* dff) {
  CDB_SGATE_OTERM* q = dff->get_output_term(0);
  return q && !q->is_inverted() ? q : nullptr;
}

int depth_of(const OPT_DFF_SIGNAL_CTX& ctx, const CDB_SGATE_NODE* dff) {
  auto it = ctx.m_search_depth_map.find(static_cast<int>(dff->get_id()));
  if (it == ctx.m_search_depth_map.end())
    MSG_INTERNAL_ERROR::report("map_iter != this->m_search_depth_map.end()", "OPT", __FILE__, __LINE__);
  return it->second;
}

// What the shared skeleton of the two cone walks found on the inputs of one gate.
struct CONE_STEP {
  bool reads_q = false;
  bool shared = false;
  bool found = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Free helpers
// ---------------------------------------------------------------------------------------------

bool opt_node_has_kept_fanin(const CDB_SGATE_NODE* gate) {
  for (const CDB_SGATE_ITERM* t : gate->iterms()) {
    const CDB_SGATE_OTERM* u = t ? t->get_source() : nullptr;
    const CDB_SGATE_NODE* n = u ? u->get_my_node() : nullptr;
    if (!n) continue;
    const HDB_BOOL_OPTION* keep = HDB_BOOL_OPTION::get_bool_option(n->get_instance_name(), HDB_OPTION_KEEP_ENABLE_SOURCE);
    if (keep && keep->get_value()) return true;
  }
  return false;
}

bool opt_oterm_is_mux_data_of(const CDB_SGATE_OTERM* oterm, const CDB_SGATE_NODE* gate) {
  if (!gate || gate->get_sgate_type() != CDB_SGATE_MUX_ENUM) return false;
  const CDB_SGATE_ITERM* d0 = gate->get_input_term(CDB_MUX_D0);
  const CDB_SGATE_ITERM* d1 = gate->get_input_term(CDB_MUX_D1);
  return (d1 && d1->get_source() == oterm) || (d0 && d0->get_source() == oterm);
}

bool opt_dff_label_greater(const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b) {
  const int la = a->get_output_term(0)->get_scratch();
  const int lb = b->get_output_term(0)->get_scratch();
  if (la != lb) return la > lb;
  return a->get_id() > b->get_id();
}

// ---------------------------------------------------------------------------------------------
// The driver
// ---------------------------------------------------------------------------------------------

// Finds registers whose data input holds a clock enable in its feedback logic and gives them that
// enable and simpler data, built as new gates; the old logic is left for the caller's sweep.
// Reads rtl_mega_dump, rtl_check_clock_enable_delay, rtl_allow_singleton_clock_enables and
// project option 494 (minimum number of registers per enable). Cost: a cone walk per depth and
// register, BDDs bounded by 50000 nodes per group.
bool OPT_DFF_SIGNAL_CTX::create_bdd_clock_enables(unsigned family, bool high_speed_check) {
  const bool mega_dump = cfg_is_on("rtl_mega_dump", false);
  const bool check_delay = cfg_is_on("rtl_check_clock_enable_delay", false);
  const uint32_t start = gen_get_tick_count();

  if (m_facade) {
    const HDB_INT_OPTION* width = HDB_INT_OPTION::get_int_option(m_facade->get_action_point(),
                                                                 HDB_OPTION_MIN_REGS_PER_BDD_ENABLE);
    if (width && width->get_value() > 0) m_min_enable_width = width->get_value();
  }
  opt_debug("Minimum width for enable is %d", static_cast<int>(m_min_enable_width));
  m_allow_singleton_enables = cfg_is_on("rtl_allow_singleton_clock_enables", false);

  m_netlist->sort_by_dag_order(0);
  if (mega_dump) rtl_dump_sgate_netlist(m_hierarchy, m_netlist, "pre_bdd");
  if (check_delay) opt_debug("ENA_STAT: max_delay = %d", make_unit_delay_expert());

  bool changed = false;
  if (collect_enable_dffs(high_speed_check)) {
    changed = build_label_group_enables(family);
    // Every handle goes back to the manager before it goes.
    m_bdd_old_d_vec.clear();
    m_bdd_ena_vec.clear();
    m_bdd_new_d_vec.clear();
    m_bdd_table_vec.clear();
    delete m_bdd_mgr;
    m_bdd_mgr = nullptr;
  }
  opt_debug("ENA_STAT: spent %u ms in create_bdd_clock_enables", gen_get_tick_count() - start);
  return changed;
}

bool OPT_DFF_SIGNAL_CTX::collect_enable_dffs(bool high_speed_check) {
  m_next_label = 1;
  m_ena_dff_vec.clear();
  m_label_map.clear();
  m_search_depth_map.clear();
  clear_oterm_labels();

  std::vector<CDB_SGATE_NODE*> registers;
  for (auto it = m_netlist->begin_node_list(); it != m_netlist->end_node_list(); ++it)
    if ((*it)->get_sgate_type() == CDB_SGATE_DFF_ENUM) registers.push_back(*it);

  OPT_DFF_ENABLE_COUNTS counts;
  for (CDB_SGATE_NODE* r : registers) {
    if (!dff_allows_clock_enable(r, &counts, high_speed_check)) continue;
    if (!find_search_depth(r) || !label_dff_cone(r)) continue;
    m_ena_dff_vec.push_back(r);
    ++m_next_label;
  }
  opt_debug("Clock enable allowed stats: allowed: %d, disallowed: %d for user ce, %d for sld-sclr, %d for io reg, "
            "%d for setting off, %d for high-speed",
            static_cast<int>(counts.m_allowed), static_cast<int>(counts.m_user_ce),
            static_cast<int>(counts.m_sld_sclr), static_cast<int>(counts.m_io_reg),
            static_cast<int>(counts.m_setting_off), static_cast<int>(counts.m_high_speed));
  return m_next_label > 1;
}

void OPT_DFF_SIGNAL_CTX::clear_oterm_labels() {
  for (auto it = m_netlist->begin_node_list(); it != m_netlist->end_node_list(); ++it)
    for (CDB_SGATE_OTERM* t : (*it)->oterms())
      if (t) t->set_scratch(0);
}

// The deepest cone, up to m_max_search_depth, whose support has fewer than ten terminals. A depth
// at which no cone reaches the register's output ends the search: smaller ones find none either.
bool OPT_DFF_SIGNAL_CTX::find_search_depth(CDB_SGATE_NODE* dff) {
  const CDB_SGATE_ITERM* ena = dff->get_input_term(CDB_DFF_ENA);
  if (ena && cdb_is_connected(ena) && !ena->is_vcc()) return false;
  CDB_SGATE_OTERM* q = usable_q(dff);
  CDB_SGATE_OTERM* s = feedback_source(dff);
  if (!q || !s) return false;
  for (int depth = m_max_search_depth; depth >= 1; --depth) {
    m_visited_oterm_map.clear();
    m_support_oterm_map.clear();
    m_member_oterm_map.clear();
    if (!collect_cone(s, q, depth)) return false;
    if (m_support_oterm_map.size() < k_cone_support_limit) {
      m_search_depth_map[static_cast<int>(dff->get_id())] = depth;
      return true;
    }
  }
  return false;
}

bool OPT_DFF_SIGNAL_CTX::label_dff_cone(CDB_SGATE_NODE* dff) {
  const CDB_SGATE_ITERM* clock_enable_iterm = dff->get_input_term(CDB_DFF_ENA);
  BDDCE_CHECK(!cdb_is_connected(clock_enable_iterm) || clock_enable_iterm->is_vcc());
  CDB_SGATE_OTERM* q = usable_q(dff);
  CDB_SGATE_OTERM* s = feedback_source(dff);
  if (!q || !s) return false;
  m_visited_oterm_map.clear();
  return label_cone(s, q, depth_of(*this, dff));
}

// ---------------------------------------------------------------------------------------------
// Cone walks
// ---------------------------------------------------------------------------------------------

namespace {

// The shared skeleton: enters the gate of t, walks its single-fanout inputs (unless a source keeps
// its enables) and tells whether the cone below t reaches q. walk(u) walks input u one level
// deeper. Null when t cannot be entered.
template <class WALK>
const CDB_SGATE_NODE* cone_step(OPT_DFF_SIGNAL_CTX& ctx, CDB_SGATE_OTERM* t, const CDB_SGATE_OTERM* q, int depth,
                                CONE_STEP* step, WALK&& walk) {
  if (depth < 1) return nullptr;
  if (ctx.m_visited_oterm_map.count(t)) return nullptr;
  ctx.m_visited_oterm_map[t] = 1;
  const CDB_SGATE_NODE* node = t->get_my_node();
  if (!is_cone_gate(node)) return nullptr;
  const bool kept = opt_node_has_kept_fanin(node);
  for (const CDB_SGATE_ITERM* in : node->iterms()) {
    CDB_SGATE_OTERM* u = in ? in->get_source() : nullptr;
    if (u == q) {
      step->reads_q = true;
    } else if (u) {
      if (u->get_fanout_count() > 1)
        step->shared = true;
      else if (!kept && walk(u))
        step->found = true;
    }
  }
  return node;
}

bool step_succeeds(const OPT_DFF_SIGNAL_CTX& ctx, const CONE_STEP& step) {
  return step.found || (step.reads_q && (step.shared || ctx.m_allow_singleton_enables));
}

}  // namespace

bool OPT_DFF_SIGNAL_CTX::label_cone(CDB_SGATE_OTERM* oterm, CDB_SGATE_OTERM* q_oterm, int depth) {
  CONE_STEP step;
  const CDB_SGATE_NODE* node = cone_step(*this, oterm, q_oterm, depth, &step,
                                         [&](CDB_SGATE_OTERM* u) { return label_cone(u, q_oterm, depth - 1); });
  if (!node || !step_succeeds(*this, step)) return false;
  const int label = static_cast<int>(m_next_label);
  merge_label(oterm, label);
  for (const CDB_SGATE_ITERM* in : node->iterms()) {
    CDB_SGATE_OTERM* u = in ? in->get_source() : nullptr;
    if (u && u != q_oterm && !opt_oterm_is_mux_data_of(u, node)) merge_label(u, label);
  }
  return true;
}

bool OPT_DFF_SIGNAL_CTX::collect_cone(CDB_SGATE_OTERM* oterm, CDB_SGATE_OTERM* q_oterm, int depth) {
  CONE_STEP step;
  // Inputs whose walk found no way to q: they join the cone as side logic when this gate does.
  std::vector<CDB_SGATE_OTERM*> side;
  const CDB_SGATE_NODE* node = cone_step(*this, oterm, q_oterm, depth, &step, [&](CDB_SGATE_OTERM* u) {
    if (collect_cone(u, q_oterm, depth - 1)) return true;
    side.push_back(u);
    return false;
  });
  if (!node || !step_succeeds(*this, step)) return false;
  add_member_oterm(oterm);
  for (const CDB_SGATE_ITERM* in : node->iterms()) {
    CDB_SGATE_OTERM* u = in ? in->get_source() : nullptr;
    if (u && u != q_oterm) add_support_oterm(u);
  }
  for (CDB_SGATE_OTERM* u : side) collect_side_cone(u, q_oterm, depth - 1);
  return true;
}

// Side logic stops at multi-fanout terminals, at gates that are no cone gates or read a kept
// source, and at the depth limit; what it stops at is support.
void OPT_DFF_SIGNAL_CTX::collect_side_cone(CDB_SGATE_OTERM* oterm, CDB_SGATE_OTERM* q_oterm, int depth) {
  if (m_member_oterm_map.count(oterm)) return;
  const CDB_SGATE_NODE* node = oterm->get_my_node();
  if (depth < 1 || oterm->get_fanout_count() != 1 || !is_cone_gate(node) || opt_node_has_kept_fanin(node)) {
    add_support_oterm(oterm);
    return;
  }
  add_member_oterm(oterm);
  for (const CDB_SGATE_ITERM* in : node->iterms()) {
    CDB_SGATE_OTERM* u = in ? in->get_source() : nullptr;
    if (!u || u == q_oterm) continue;
    if (u->get_fanout_count() > 1)
      add_support_oterm(u);
    else
      collect_side_cone(u, q_oterm, depth - 1);
  }
}

void OPT_DFF_SIGNAL_CTX::add_support_oterm(CDB_SGATE_OTERM* oterm) {
  if (m_member_oterm_map.count(oterm) || m_support_oterm_map.count(oterm)) return;
  m_support_oterm_map[oterm] = 1;
}

void OPT_DFF_SIGNAL_CTX::add_member_oterm(CDB_SGATE_OTERM* oterm) {
  if (m_member_oterm_map.count(oterm)) return;
  m_support_oterm_map.erase(oterm);
  m_member_oterm_map[oterm] = 1;
  if (oterm->get_fanout_count() != 1)
    opt_debug("ENA_STAT: member oterm does not have single fanout!!!  Call the SWAT team!");
}

void OPT_DFF_SIGNAL_CTX::merge_label(CDB_SGATE_OTERM* oterm, int label) {
  const int old = oterm->get_scratch();
  if (old == 0) {
    oterm->set_scratch(label);
    return;
  }
  if (old == label) return;
  int current = old;
  for (auto it = m_label_map.find(current); it != m_label_map.end(); it = m_label_map.find(current)) {
    const int next = it->second;
    it->second = label;
    current = next;
  }
  if (current != label) m_label_map[current] = label;
}

// ---------------------------------------------------------------------------------------------
// Label groups
// ---------------------------------------------------------------------------------------------

bool OPT_DFF_SIGNAL_CTX::build_label_group_enables(unsigned family) {
  collapse_label_map();
  assign_dff_labels();
  std::sort(m_ena_dff_vec.begin(), m_ena_dff_vec.end(), opt_dff_label_greater);
  m_gc_node_count = m_netlist->get_node_count();
  while (!m_ena_dff_vec.empty() && m_ena_dff_vec.back()->get_output_term(0)->get_scratch() == 0)
    m_ena_dff_vec.pop_back();

  bool changed = false;
  while (!m_ena_dff_vec.empty()) {
    m_support_oterm_map.clear();
    m_member_oterm_map.clear();
    m_extern_oterm_vec.clear();
    m_q_oterm_vec.clear();
    CDB_SGATE_NODE* first = m_ena_dff_vec.back();
    m_ena_dff_vec.pop_back();
    const int current_label = first->get_output_term(0)->get_scratch();
    BDDCE_CHECK(current_label > 0);
    int count = add_dff_to_group(first) ? 1 : 0;
    while (!m_ena_dff_vec.empty() && m_support_oterm_map.size() < k_group_support_limit) {
      const int label = m_ena_dff_vec.back()->get_output_term(0)->get_scratch();
      BDDCE_CHECK(label > 0);
      if (label != current_label) break;
      CDB_SGATE_NODE* r = m_ena_dff_vec.back();
      m_ena_dff_vec.pop_back();
      if (add_dff_to_group(r)) ++count;
    }
    if (count == 0) continue;
    if (m_verbose)
      opt_debug("ENA_STAT: creating BDDs for %d DFFs with %u support and %u members in label group %d", count,
                static_cast<unsigned>(m_support_oterm_map.size()), static_cast<unsigned>(m_member_oterm_map.size()),
                current_label);
    if (process_label_group(family)) changed = true;
  }
  return changed;
}

void OPT_DFF_SIGNAL_CTX::collapse_label_map() {
  opt_debug_level(3, "BDD CE: label_map size = %d", static_cast<int>(m_label_map.size()));
  const bool compress = !cfg_is_on("opt_dont_speedup_bddce_collapse_label_map", false);
  for (auto& entry : m_label_map) {
    int final_label = entry.second;
    for (auto it = m_label_map.find(final_label); it != m_label_map.end(); it = m_label_map.find(final_label))
      final_label = it->second;
    // Path compression: every label passed on the way goes straight to the final one.
    if (compress) {
      for (auto it = m_label_map.find(entry.second); it != m_label_map.end();) {
        const int next = it->second;
        it->second = final_label;
        it = m_label_map.find(next);
      }
    }
    entry.second = final_label;
  }
}

void OPT_DFF_SIGNAL_CTX::assign_dff_labels() {
  m_label_vec.clear();
  for (CDB_SGATE_NODE* r : m_ena_dff_vec) {
    const CDB_SGATE_ITERM* d = r->get_input_term(CDB_DFF_D);
    CDB_SGATE_OTERM* source_oterm = d ? d->get_source() : nullptr;
    const CDB_SGATE_OTERM* q_oterm = r->get_output_term(0);
    BDDCE_CHECK((source_oterm != NULL) && (source_oterm != q_oterm));
    int label = source_oterm->get_scratch();
    BDDCE_CHECK(label != 0);
    if (auto it = m_label_map.find(label); it != m_label_map.end()) {
      label = it->second;
      BDDCE_CHECK(label != 0);
      source_oterm->set_scratch(label);
    }
    m_label_vec.push_back(label);
  }
  BDDCE_CHECK(this->m_ena_dff_vec.size() == this->m_label_vec.size());
  for (size_t i = 0; i < m_ena_dff_vec.size(); ++i) m_ena_dff_vec[i]->get_output_term(0)->set_scratch(m_label_vec[i]);
}

bool OPT_DFF_SIGNAL_CTX::add_dff_to_group(CDB_SGATE_NODE* dff) {
  if (!dff->has_fanout()) return false;
  CDB_SGATE_OTERM* q = usable_q(dff);
  CDB_SGATE_OTERM* s = feedback_source(dff);
  if (!q || !s) return false;
  m_visited_oterm_map.clear();
  if (!collect_cone(s, q, depth_of(*this, dff))) return false;
  add_member_oterm(s);
  add_support_oterm(q);
  m_extern_oterm_vec.push_back(s);
  m_q_oterm_vec.push_back(q);
  return true;
}
