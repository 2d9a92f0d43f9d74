// BDD clock-enable extraction, second half: for one label group (the registers' data inputs and
// outputs, the support and member terminals of their cones) the data functions are built as BDDs
// over the support, each is split into a clock enable and new data, the enables worth having are
// kept and built as gates, and the netlist is garbage-collected when it has grown too much.
//
// For a data function d of the register's own output q: q0 = d(q = 0), q1 = d(q = 1). When
// q1 OR NOT q0 holds everywhere, e = NOT q1 OR q0 is an enable: with e off, q0 = 0 and q1 = 1, so
// d = q and the register holds; with e on, q0 = q1 and d does not depend on q.
#include "opt_dff_signal.h"

#include <algorithm>
#include <climits>

#include "bdd_sgate.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "rtl_host_calls.h"
#include "sutil_delay_expert.h"
#include "sutil_netlist.h"

namespace {

#define BDDFN_CHECK(cond)                                                      \
  do {                                                                         \
    if (!(cond)) MSG_INTERNAL_ERROR::report(#cond, "OPT", __FILE__, __LINE__); \
  } while (0)

// BDD building of one group gives up past this many nodes.
constexpr unsigned k_bdd_node_limit = 50000;
// Enables over more support variables than this are not worth their gates.
constexpr int k_max_enable_support = 16;
// The data must lose at least this many literals for an enable to pay.
constexpr int k_min_literal_gain = 2;

int var_of_oterm(const OPT_DFF_SIGNAL_CTX& ctx, CDB_SGATE_OTERM* t, const char* condition) {
  auto it = ctx.m_support_oterm_index_map.find(t);
  if (it == ctx.m_support_oterm_index_map.end()) MSG_INTERNAL_ERROR::report(condition, "OPT", __FILE__, __LINE__);
  return it->second;
}

}  // namespace

bool opt_oterm_rank_id_less(const CDB_SGATE_OTERM* a, const CDB_SGATE_OTERM* b) {
  const uint32_t ra = a->get_rank();
  const uint32_t rb = b->get_rank();
  if (ra != rb) return ra < rb;
  const uint32_t ia = a->get_my_node()->get_id();
  const uint32_t ib = b->get_my_node()->get_id();
  if (ia != ib) return ia < ib;
  return a->get_port_index() < b->get_port_index();
}

void opt_name_bdd_enable_gates(CDB_SGATE_OTERM* oterm, CDB_SGATE_OTERM* name_oterm) {
  if (!name_oterm) MSG_INTERNAL_ERROR::report("name_oterm != 0", "OPT", __FILE__, __LINE__);
  if (!oterm) return;
  CDB_SGATE_NODE* node = oterm->get_my_node();
  if (!node || node->get_sgate_type() != CDB_SGATE_COMB_ENUM) return;
  if (oterm->get_instance_name() || node->get_instance_name()) return;
  sutil_create_synthesized_name(node, name_oterm->get_my_node(), "bdd_ena");
  for (const CDB_SGATE_ITERM* in : node->iterms())
    if (in && in->get_source()) opt_name_bdd_enable_gates(in->get_source(), name_oterm);
}

// ---------------------------------------------------------------------------------------------
// One group
// ---------------------------------------------------------------------------------------------

bool OPT_DFF_SIGNAL_CTX::process_label_group(unsigned family) {
  if (!prepare_bdd_manager()) return false;
  bool result = false;
  if (compute_enable_bdds() && select_enables()) {
    implement_enables(family);
    if (m_verbose) opt_debug("ENA_STAT: %d BDD nodes exist in current manager", m_bdd_mgr->size());
    result = true;
  }
  m_bdd_old_d_vec.clear();
  m_bdd_ena_vec.clear();
  m_bdd_new_d_vec.clear();
  return result;
}

// Reads rtl_bdd_use_complement_edges and opt_infer_dff_cache_size (default 50000, 6000 when
// synthesis runs in parallel). The manager of the first group serves the later ones; its variable
// count only grows, so a smaller group pads its support with its first terminal.
bool OPT_DFF_SIGNAL_CTX::prepare_bdd_manager() {
  const bool complement_edges = cfg_is_on("rtl_bdd_use_complement_edges", false);
  const int cache_size =
      cfg_get_int_value("opt_infer_dff_cache_size", cdb_sgate_synthesis_is_running_in_parallel() ? 6000 : 50000);

  m_support_oterm_vec.clear();
  m_member_oterm_vec.clear();
  for (const auto& entry : m_support_oterm_map) m_support_oterm_vec.push_back(entry.first);
  for (const auto& entry : m_member_oterm_map) m_member_oterm_vec.push_back(entry.first);
  std::sort(m_support_oterm_vec.begin(), m_support_oterm_vec.end(), opt_oterm_rank_id_less);
  std::sort(m_member_oterm_vec.begin(), m_member_oterm_vec.end(), opt_oterm_rank_id_less);
  BDDFN_CHECK(this->m_support_oterm_vec.size() > 0);
  BDDFN_CHECK(this->m_member_oterm_vec.size() > 0);

  const unsigned n = static_cast<unsigned>(m_support_oterm_vec.size());
  if (m_bdd_mgr) {
    if (m_bdd_mgr->support_size() >= static_cast<int>(n)) {
      CDB_SGATE_OTERM* first = m_support_oterm_vec.front();
      m_support_oterm_vec.resize(static_cast<size_t>(m_bdd_mgr->support_size()), first);
    } else {
      m_bdd_mgr->raise_num_vars(n);
    }
  } else {
    m_bdd_mgr = new BDD_WBDD_MGR(n, 1000, static_cast<unsigned>(cache_size > 0 ? cache_size : 50000),
                                 complement_edges, false);
  }
  if (!m_bdd_mgr) {
    opt_debug("ENA_STAT: couldn't create a BDD manager");
    return false;
  }
  return true;
}

bool OPT_DFF_SIGNAL_CTX::compute_enable_bdds() {
  BDDFN_CHECK(this->m_extern_oterm_vec.size() == this->m_q_oterm_vec.size());
  m_support_oterm_index_map.clear();
  m_bdd_table_vec.clear();
  m_dff_change_vec.clear();
  for (size_t k = 0; k < m_support_oterm_vec.size(); ++k)
    m_support_oterm_index_map.emplace(m_support_oterm_vec[k], static_cast<int>(k));

  if (!bdd_make_bdds_from_sgate_subnet(m_bdd_mgr, m_support_oterm_vec, m_member_oterm_vec, m_extern_oterm_vec,
                                       &m_bdd_table_vec, k_bdd_node_limit, false)) {
    if (m_verbose)
      opt_debug("ENA_STAT: couldn't create BDDs with %u total support and %u total members",
                static_cast<unsigned>(m_support_oterm_vec.size()), static_cast<unsigned>(m_member_oterm_vec.size()));
    return false;
  }
  if (m_verbose) opt_debug("ENA_STAT: %d BDD nodes in manager after bdd_make_bdds_from_sgate_subnet", m_bdd_mgr->size());

  bool result = false;
  for (size_t i = 0; i < m_extern_oterm_vec.size(); ++i) {
    CDB_SGATE_NODE* r = m_q_oterm_vec[i]->get_my_node();
    BDD_WBDD d = m_bdd_table_vec[i];
    if (r->get_input_term(CDB_DFF_D)->is_inverted()) d = !d;
    const int q = var_of_oterm(*this, m_q_oterm_vec[i], "map_iter != this->m_support_oterm_index_map.end()");
    if (!d.depends_on(q)) continue;
    BDD_WBDD q0_bdd = d.Restrict(m_bdd_mgr->nithvar(q));
    BDD_WBDD q1_bdd = d.Restrict(m_bdd_mgr->ithvar(q));
    BDDFN_CHECK(q1_bdd != q0_bdd);
    if (!(q1_bdd | (!q0_bdd)).is_true()) continue;
    BDD_WBDD ena = (!q1_bdd) | q0_bdd;
    BDD_WBDD new_d;
    if (q0_bdd.is_false())
      new_d = m_bdd_mgr->false_bdd();
    else if (q1_bdd.is_true())
      new_d = m_bdd_mgr->true_bdd();
    else
      new_d = q0_bdd.Simplify(ena);
    m_dff_change_vec.push_back(r);
    m_bdd_old_d_vec.push_back(d);
    m_bdd_ena_vec.push_back(ena);
    m_bdd_new_d_vec.push_back(new_d);
    result = true;
  }
  m_bdd_table_vec.clear();
  return result;
}

// Reads rtl_find_common_ena_terms. An enable stays when its register's new data is constant, or
// when enough registers of the group share it, the data loses at least two literals, the enable
// has at most 16 and the new data is no larger than the old.
bool OPT_DFF_SIGNAL_CTX::select_enables() {
  const size_t dff_count = m_dff_change_vec.size();
  BDDFN_CHECK(this->m_bdd_old_d_vec.size() == dff_count);
  BDDFN_CHECK(this->m_bdd_ena_vec.size() == dff_count);
  BDDFN_CHECK(this->m_bdd_new_d_vec.size() == dff_count);
  if (cfg_is_on("rtl_find_common_ena_terms", false)) find_common_enable_terms();

  m_ena_usage_map.clear();
  for (size_t i = 0; i < dff_count; ++i) {
    const int literal_reduction = m_bdd_old_d_vec[i].support_size() - m_bdd_new_d_vec[i].support_size() - 1;
    BDDFN_CHECK(literal_reduction >= 0);
    ++m_ena_usage_map[static_cast<int>(m_bdd_ena_vec[i].node_index())];
  }
  size_t kept = 0;
  for (size_t i = 0; i < dff_count; ++i) {
    if (!keep_enable(m_dff_change_vec[i], m_bdd_ena_vec[i], m_bdd_new_d_vec[i], m_bdd_old_d_vec[i])) continue;
    if (kept != i) {
      m_dff_change_vec[kept] = m_dff_change_vec[i];
      m_bdd_old_d_vec[kept] = m_bdd_old_d_vec[i];
      m_bdd_ena_vec[kept] = m_bdd_ena_vec[i];
      m_bdd_new_d_vec[kept] = m_bdd_new_d_vec[i];
    }
    ++kept;
  }
  m_dff_change_vec.resize(kept);
  m_bdd_old_d_vec.resize(kept);
  m_bdd_ena_vec.resize(kept);
  m_bdd_new_d_vec.resize(kept);
  return kept > 0;
}

bool OPT_DFF_SIGNAL_CTX::keep_enable(CDB_SGATE_NODE* dff, const BDD_WBDD& ena, const BDD_WBDD& new_d,
                                     const BDD_WBDD& old_d) {
  auto map_iter = m_ena_usage_map.find(static_cast<int>(ena.node_index()));
  if (map_iter == m_ena_usage_map.end())
    MSG_INTERNAL_ERROR::report("map_iter != this->m_ena_usage_map.end()", "OPT", __FILE__, __LINE__);
  const int users = map_iter->second;
  const int old_terms = old_d.support_size();
  const int new_terms = new_d.support_size();
  const int ena_terms = ena.support_size();
  const int literal_reduction = old_terms - new_terms;
  bool keep;
  if (new_terms == 0)
    keep = true;
  else if (!m_allow_singleton_enables && users < m_min_enable_width)
    keep = false;
  else if (literal_reduction < k_min_literal_gain)
    keep = false;
  else if (ena_terms > k_max_enable_support)
    keep = false;
  else
    keep = new_d.size() <= old_d.size();

  if (m_delay_expert) {
    report_support_delays(dff, ena, "ENA");
    report_support_delays(dff, new_d, "NEW D");
    report_support_delays(dff, old_d, "OLD D");
  }
  if (m_verbose)
    opt_debug("ENA_STAT: DFF %s ena (%d) %s : old d terms %u ena terms %u new d terms %u (%u %u %u nodes) LR %d",
              dff->get_debug_name().c_str(), users, keep ? "kept" : "dropped", static_cast<unsigned>(old_terms),
              static_cast<unsigned>(ena_terms), static_cast<unsigned>(new_terms),
              static_cast<unsigned>(old_d.size()), static_cast<unsigned>(ena.size()),
              static_cast<unsigned>(new_d.size()), literal_reduction);
  return keep;
}

int OPT_DFF_SIGNAL_CTX::report_support_delays(CDB_SGATE_NODE* dff, const BDD_WBDD& bdd, const char* label) {
  bdd.build_support(m_support_var_vec);
  int worst = 0;
  for (auto support_iter = m_support_var_vec.begin(); support_iter != m_support_var_vec.end(); ++support_iter) {
    BDDFN_CHECK(*support_iter < static_cast<int>(this->m_support_oterm_vec.size()));
    const CDB_SGATE_OTERM* t = m_support_oterm_vec[static_cast<size_t>(*support_iter)];
    const int fanin_delay = m_delay_expert->compute_fanin_delay(t, 300);
    if (m_verbose)
      opt_debug("ENA_STAT: DFF %s %s oterm %s:%d : FI %d FO %d", dff->get_debug_name().c_str(), label,
                t->get_my_node()->get_string_hpath().c_str(), static_cast<int>(t->get_port_index()), fanin_delay,
                m_delay_expert->compute_fanout_delay(t, 300));
    worst = std::max(worst, fanin_delay);
  }
  return worst;
}

// Widens enables towards the variables most enables of the group read: a variable of an enable
// that fewer enables read than its most shared one is quantified away, and the hold this adds to
// the enable goes into the new data as the register's own output.
void OPT_DFF_SIGNAL_CTX::find_common_enable_terms() {
  m_support_usage_map.clear();
  std::vector<int> vars;
  for (const BDD_WBDD& e : m_bdd_ena_vec) {
    e.build_support(vars);
    for (int v : vars) ++m_support_usage_map[v];
  }
  for (size_t i = 0; i < m_bdd_ena_vec.size(); ++i) {
    const BDD_WBDD e = m_bdd_ena_vec[i];
    e.build_support(vars);
    int most = 0;
    for (int v : vars) {
      auto support_usage_iter = m_support_usage_map.find(v);
      if (support_usage_iter == m_support_usage_map.end())
        MSG_INTERNAL_ERROR::report("support_usage_iter != this->m_support_usage_map.end()", "OPT", __FILE__,
                                   __LINE__);
      most = std::max(most, support_usage_iter->second);
    }
    BDD_WBDD e2 = e;
    unsigned removed = 0;
    for (int v : vars) {
      if (m_support_usage_map[v] >= most) continue;
      e2 = e2.Restrict(m_bdd_mgr->nithvar(v)) | e2.Restrict(m_bdd_mgr->ithvar(v));
      ++removed;
    }
    if (e2 == e) continue;
    const int q = var_of_oterm(*this, m_dff_change_vec[i]->get_output_term(0), "oterm_map_iter != this->m_support_oterm_index_map.end()");
    const BDD_WBDD extra = e2 & !e;
    const BDD_WBDD candidate = ((m_bdd_new_d_vec[i] & !extra) | (m_bdd_mgr->ithvar(q) & extra)).Simplify(e2);
    if (candidate.support_size() < m_bdd_old_d_vec[i].support_size()) {
      m_bdd_ena_vec[i] = e2;
      m_bdd_new_d_vec[i] = candidate;
      opt_debug("ENA_STAT: removed %u of %u ena terms from dff %s", removed, static_cast<unsigned>(vars.size()),
                m_dff_change_vec[i]->get_debug_name().c_str());
    }
  }
}

// Reads rtl_use_old_d_bdd (rebuild the old data with the new enable), rtl_bdd_to_sgate_style and
// opt_bdd_enable_dumb_naming (name the new gates after the group's first register rather than
// "bdd_ena" after each register's data driver). Each register's data input and clock enable move
// to the new gates; the old logic is left for the sweep. Reads opt_dff_signal_gc_ratio through
// m_gc_ratio: the netlist is garbage-collected once it has grown that much since the last time.
void OPT_DFF_SIGNAL_CTX::implement_enables(unsigned family) {
  const bool use_old_d = cfg_is_on("rtl_use_old_d_bdd", false);
  const int style = cfg_get_int_value("rtl_bdd_to_sgate_style", 1);
  const bool dumb_naming = cfg_is_on("opt_bdd_enable_dumb_naming", false);

  m_bdd_table_vec.clear();
  m_ena_oterm_vec.clear();
  m_bdd_mgr->garbage_collect();
  for (size_t i = 0; i < m_dff_change_vec.size(); ++i) {
    m_bdd_table_vec.push_back(m_bdd_ena_vec[i]);
    m_bdd_table_vec.push_back(use_old_d ? m_bdd_old_d_vec[i] : m_bdd_new_d_vec[i]);
  }
  CDB_SGATE_NODE* naming_node = dumb_naming && !m_dff_change_vec.empty() ? m_dff_change_vec.front() : nullptr;
  bdd_make_sgates_for_bdd_table(m_bdd_mgr, m_support_oterm_vec, m_bdd_table_vec, m_netlist, &m_ena_oterm_vec,
                                naming_node, style, static_cast<DEV_FAMILY_ENUM>(family));
  BDDFN_CHECK(2 * this->m_dff_change_vec.size() == this->m_ena_oterm_vec.size());

  for (size_t i = 0; i < m_dff_change_vec.size(); ++i) {
    CDB_SGATE_NODE* r = m_dff_change_vec[i];
    CDB_SGATE_OTERM* ena_oterm = m_ena_oterm_vec[2 * i];
    CDB_SGATE_OTERM* data_oterm = m_ena_oterm_vec[2 * i + 1];
    CDB_SGATE_ITERM* clock_enable_iterm = r->get_input_term(CDB_DFF_ENA);
    if (!clock_enable_iterm) {
      clock_enable_iterm = new CDB_SGATE_ITERM(r);
      r->set_input_term(clock_enable_iterm, CDB_DFF_ENA);
      clock_enable_iterm->set_vcc();
    }
    CDB_SGATE_ITERM* data_iterm = r->get_input_term(CDB_DFF_D);
    if (!dumb_naming) {
      CDB_SGATE_OTERM* name_oterm = data_iterm->get_source() ? data_iterm->get_source() : r->get_output_term(0);
      if (!name_oterm) MSG_INTERNAL_ERROR::report("name_oterm != 0", "OPT", __FILE__, __LINE__);
      opt_name_bdd_enable_gates(data_oterm, name_oterm);
      opt_name_bdd_enable_gates(ena_oterm, name_oterm);
    }
    data_iterm->disconnect_from_source(2);
    data_oterm->insert_fanout(data_iterm);
    data_iterm->set_inverted(false);
    ena_oterm->insert_fanout(clock_enable_iterm);
    BDDFN_CHECK(!clock_enable_iterm->is_inverted());
    ++m_enable_count;
  }
  m_bdd_table_vec.clear();

  if (static_cast<double>(m_netlist->get_node_count()) > static_cast<double>(m_gc_node_count) * m_gc_ratio) {
    if (m_verbose) opt_debug("ENA_STAT: garbage collecting the sgate netlist");
    save_dff_ids();
    m_netlist->garbage_collect(false);
    restore_dff_ids();
    m_gc_node_count = m_netlist->get_node_count();
  }
}

void OPT_DFF_SIGNAL_CTX::save_dff_ids() {
  m_debug_number_vec.clear();
  m_debug_number_used_map.clear();
  for (CDB_SGATE_NODE* r : m_ena_dff_vec) {
    m_debug_number_vec.push_back(static_cast<int>(r->get_id()));
    m_debug_number_used_map[r->get_id()] = false;
  }
}

// The pending registers that a garbage collection took away leave m_ena_dff_vec, found by id.
void OPT_DFF_SIGNAL_CTX::restore_dff_ids() {
  for (auto it = m_netlist->begin_node_list(); it != m_netlist->end_node_list(); ++it)
    if (auto found = m_debug_number_used_map.find((*it)->get_id()); found != m_debug_number_used_map.end())
      found->second = true;
  size_t kept = 0;
  for (size_t i = 0; i < m_ena_dff_vec.size(); ++i) {
    auto map_iter = m_debug_number_used_map.find(static_cast<uint32_t>(m_debug_number_vec[i]));
    if (map_iter == m_debug_number_used_map.end())
      MSG_INTERNAL_ERROR::report("map_iter != this->m_debug_number_used_map.end()", "OPT", __FILE__, __LINE__);
    if (!map_iter->second) continue;
    m_ena_dff_vec[kept] = m_ena_dff_vec[i];
    m_debug_number_vec[kept] = m_debug_number_vec[i];
    ++kept;
  }
  m_ena_dff_vec.resize(kept);
  m_debug_number_vec.resize(kept);
}
