// Timing-driven LUT resynthesis: the cone expansion of one node into a BDD, and the optional
// graph file of the expansions.
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>

#include "cdb_sgate_sys.h"
#include "msg_internal_error.h"
#include "opt_fsyn_resyn.h"
#include "opt_msgs.h"
#include "sutil_subnet.h"

namespace {

// Gathers the logic in front of one node into a single BDD and hands it to the division.
// resynthesize_node starts from the node's own function and keeps replacing the most critical
// suitable variable by the function of its driver, until a limit is reached or no candidate is
// left. m_vars is shared by all steps: the position of an entry is also its BDD variable number,
// and divisors are appended behind the signals. Graph text is collected along the way and reaches
// the file only if the solution is accepted.
long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Keeps labels to two digits: 0.874 gives 87, 1.2 gives 99 and a negative ratio gives 0.
int percent(double sr) { return std::clamp(static_cast<int>(sr * 100), 0, 99); }

}  // namespace

void OPT_FSYN_RESYN::dot_append(const char* format, ...) {
  if (!m_dot_file || !m_dot_buffer) return;
  const size_t used = static_cast<size_t>(m_dot_cursor - m_dot_buffer);
  if (used + 1 >= 10000) return;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(m_dot_cursor, 10000 - used, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text would need, so the step is limited to what was
  // stored. The cursor then stays on the terminating zero, and once the buffer is full later text
  // is dropped.
  if (n > 0) m_dot_cursor += std::min(static_cast<size_t>(n), 10000 - used - 1);
}

// Returns true if a better solution was recorded in m_cur_soln; the netlist itself is not changed.
// The caller must have set m_cur_soln, m_sr_to_base and the stage, duplicate and noise ratios for
// this node.
bool OPT_FSYN_RESYN::resynthesize_node(CDB_SGATE_NODE* node) {
  const std::string name = node->get_string_hpath();
  fsyn_debug(100, "resynthesis for %s at %s (slack ratio %.3f)", "speed", name.c_str(), m_sr_to_base);
  ++m_num_resynthesized;
  const long long t0 = now_ms();
  if (m_dot_buffer) {
    m_dot_cursor = m_dot_buffer;
    m_dot_buffer[0] = '\0';
  }
  // node_function adds one stage to the offset, so starting at minus one stage gives the node's
  // direct inputs an sr_to_base of 0.
  BDD_WBDD f = node_function(node, -m_stage_sr, false, -1);
  std::vector<int> support;
  f.build_support(support);
  m_num_expanded = m_num_duplicated = 0;
  while (m_num_expanded < m_max_expansions) {
    RESYN_VAR* v = choose_expansion_var(support);
    if (!v) break;
    // If the driver has more readers than this cone accounts for, it must stay for the others, and
    // expanding it makes a copy.
    const bool duplicate = v->fanouts > v->uses;
    fsyn_debug(100, "expansion %d {", m_num_expanded + 1);
    fsyn_debug(100, "  name: %s", v->oterm->get_string_hpath().c_str());
    fsyn_debug(100, "  sr: %.3f", v->sr);
    fsyn_debug(100, "  sr to base: %.3f", v->sr_to_base);
    if (duplicate) fsyn_debug(100, "  duplicated");
    // A variable stands for the signal as its readers see it, the output's inversion included.
    BDD_WBDD g = node_function(v->oterm->get_my_node(), v->sr_to_base, duplicate, v->index);
    if (v->oterm->is_inverted()) g = !g;
    // Puts the driver's function in place of its variable: v0 & v1 with v1 driven by v2 | v3
    // becomes v0 & (v2 | v3). The result stays a trial until both limits below have been checked.
    BDD_WBDD expanded = f.Compose(g, v->index);
    std::vector<int> new_support;
    expanded.build_support(new_support);
    if (static_cast<int32_t>(new_support.size()) > m_max_vars) {
      fsyn_debug(100, "hit max vars.");
      break;
    }
    int32_t cubes = 0, literals = 0;
    // With equal bounds the cover has no freedom, so this measures the size of the function
    // itself. Only the literal count is used.
    cover(expanded, expanded, &cubes, &literals);
    if (literals > m_max_literals) {
      fsyn_debug(100, "hit max literals.");
      break;
    }
    // Only now is the trial taken over. After either break above, f and support still describe the
    // last expansion that met the limits.
    f = expanded;
    support = new_support;
    v->expanded = true;
    if (duplicate) ++m_num_duplicated;
    ++m_num_expanded;
  }
  const long long t1 = now_ms();
  fsyn_debug(100, "expanded: %d", m_num_expanded);
  fsyn_debug(100, "duplicated: %d", m_num_duplicated);
  f.build_support(support);
  for (int v : support) m_vars[static_cast<size_t>(v)]->in_support = true;
  // From here on sr includes the stages saved between the signal and the root, so signals from
  // different depths can be compared and divisors can be rated on the same scale.
  for (RESYN_VAR* v : m_vars) v->sr += v->sr_to_base;
  // Adds the area share of each signal still read from outside, once per use in the cone. The uses
  // counts must therefore be read before they are cleared below.
  m_area_before = 0.0;
  for (RESYN_VAR* v : m_vars) {
    if (!v->oterm || v->expanded) continue;
    RESYN_OTERM key;
    key.oterm = v->oterm;
    auto it = m_oterm_records.find(&key);
    if (it != m_oterm_records.end()) m_area_before += v->uses * (*it)->area_per_fanout;
  }
  fsyn_debug(100, "Area before division: %.2f", m_area_before);
  for (RESYN_VAR* v : m_vars) v->uses = 0;
  // The expanded function is fully specified, so both bounds start out equal; freedom arises only
  // as divisors are introduced.
  m_div_data->lower = f;
  m_div_data->upper = f;
  m_div_data->lut_size = m_num_data_ports;
  const bool accepted = divide() && accept_solution();
  if (m_dot_file && accepted) {
    std::fprintf(m_dot_file, "digraph G%d {\n", m_dot_count);
    std::fprintf(m_dot_file, "  size = \"7.5,10\";\n");
    std::fprintf(m_dot_file, "  rankdir = LR;\n");
    std::fprintf(m_dot_file, "  x [style = filled, color = salmon];\n");
    std::fprintf(m_dot_file, "  y [style = filled, color = salmon];\n");
    std::fprintf(m_dot_file, "  x -> y [label = \"%d\"];\n", percent(m_stage_sr));
    std::fputs(m_dot_buffer, m_dot_file);
    std::fprintf(m_dot_file, "}\n");
    ++m_dot_count;
  }
  // m_vars owns the entries and m_var_set holds the same pointers, so both are emptied together
  // before the next node.
  for (RESYN_VAR* v : m_vars) delete v;
  m_vars.clear();
  m_var_set.clear();
  const long long t2 = now_ms();
  fsyn_debug(100, "Spent %.3f seconds in resynthesis for node %s. %.3f in expanding and %.3f in division.",
             static_cast<double>(t2 - t0) / 1000, name.c_str(), static_cast<double>(t1 - t0) / 1000,
             static_cast<double>(t2 - t1) / 1000);
  return accepted;
}

// Gives the node's function over variables for its input signals, without the inversion of its
// output. The offset is the sr_to_base of the node itself; parent is the variable being expanded,
// or -1 for the root.
BDD_WBDD OPT_FSYN_RESYN::node_function(CDB_SGATE_NODE* node, double offset, bool duplicate, int32_t parent) {
  if (!node) MSG_INTERNAL_ERROR::report("node", "OPT", __FILE__, __LINE__);
  if (parent < 0)
    dot_append("  o [style = filled, color = lavender];\n");
  else
    dot_append("  o%d [style = filled, color = lavender];\n", parent);
  const unsigned k = static_cast<unsigned>(m_num_data_ports);
  std::vector<BDD_WBDD> input(k);
  std::vector<bool> used(k, false);
  for (unsigned i = 0; i < k; ++i) {
    input[i] = m_bdd_mgr->false_bdd();
    CDB_SGATE_ITERM* t = node->get_input_term(i);
    if (!t) continue;
    if (t->get_source()) {
      double sr = connection_sr(t);
      RESYN_OTERM key;
      key.oterm = t->get_source();
      auto it = m_oterm_records.find(&key);
      // Carries over what an already visited driver has gained: if its ratio rose from 0.30 to
      // 0.45, this connection improves by 0.15.
      if (it != m_oterm_records.end()) sr += (*it)->sr_after - (*it)->sr;
      RESYN_VAR templ;
      templ.oterm = t->get_source();
      templ.sr = sr;
      // Each level of expansion adds one stage: direct inputs get 0, the inputs of their drivers
      // one stage, the next level two.
      templ.sr_to_base = offset + m_stage_sr;
      templ.from_duplicate = duplicate;
      RESYN_VAR* v = get_var(templ);
      // An inverted connection reads the complement of the signal.
      input[i] = t->is_inverted() ? !v->bdd : v->bdd;
      used[i] = true;
      if (parent < 0)
        dot_append("  o%d -> o ", v->index);
      else
        dot_append("  o%d -> o%d ", v->index, parent);
      dot_append("[label = \"%d\"];\n", percent(sr));
    } else if (t->is_vcc()) {
      input[i] = m_bdd_mgr->true_bdd();
      used[i] = true;
    } else if (t->is_gnd()) {
      // Ground keeps the constant false set above, but it must count as used so that only its 0
      // half of the mask is taken.
      used[i] = true;
    }
  }
  uint64_t mask = 0;
  if (node->get_sgate_type() == CDB_SGATE_LUT_ENUM) {
    mask = static_cast<CDB_SGATE_LUT*>(node)->get_lut_mask().get_value();
  } else {
    if (!(sutil_is_plm_wys_comb_normal(node, true, true) || sutil_is_q6_wys_comb_normal(node, true)))
      MSG_INTERNAL_ERROR::report("sutil_is_plm_wys_comb_normal(node,true,true ) || sutil_is_q6_wys_comb_normal(node,true)",
                                 "OPT", __FILE__, __LINE__);
    opt_debug("Expanding through %s %s", node->get_type_name(), node->get_debug_name().c_str());
    mask = static_cast<CDB_SGATE_WYSIWYG*>(node)->get_lut_mask();
  }
  // Shannon expansion over the inputs, highest first: an unused input ORs its two halves.
  std::vector<BDD_WBDD> level;
  const unsigned rows = 1u << k;
  level.reserve(rows);
  for (unsigned m = 0; m < rows; ++m) level.push_back((mask >> m) & 1 ? m_bdd_mgr->true_bdd() : m_bdd_mgr->false_bdd());
  for (unsigned i = 0; i < k; ++i) {
    std::vector<BDD_WBDD> next;
    next.reserve(level.size() / 2);
    // Entries m and m + 1 differ only in input i, because the lower inputs have been folded
    // already. With four ports the table shrinks from 16 entries to 8, 4, 2 and 1.
    for (size_t m = 0; m < level.size(); m += 2) {
      const BDD_WBDD& lo = level[m];
      const BDD_WBDD& hi = level[m + 1];
      next.push_back(used[i] ? input[i].Ite(hi, lo) : (lo | hi));
    }
    level.swap(next);
  }
  return level[0];
}

// Keeps one variable per signal, so that a signal reached along several paths is the same BDD
// variable on all of them. Further visits keep the largest sr_to_base and the smallest sr, and
// count the use.
RESYN_VAR* OPT_FSYN_RESYN::get_var(const RESYN_VAR& templ) {
  RESYN_VAR key;
  key.oterm = templ.oterm;
  key.key2 = templ.key2;
  auto it = m_var_set.find(&key);
  if (it != m_var_set.end()) {
    RESYN_VAR* v = *it;
    v->sr_to_base = std::max(v->sr_to_base, templ.sr_to_base);
    v->sr = std::min(v->sr, templ.sr);
    ++v->uses;
    return v;
  }
  auto* v = new RESYN_VAR(templ);
  v->expanded = false;
  v->fanouts = templ.oterm ? static_cast<int32_t>(templ.oterm->get_fanout_count()) : 1;
  // Compared with fanouts this shows whether the cone holds all readers: a signal with two
  // readers, both met here, can be expanded without a copy.
  v->uses = 1;
  v->index = static_cast<int32_t>(m_vars.size());
  v->bdd = m_bdd_mgr->ithvar(v->index);
  m_var_set.insert(v);
  m_vars.push_back(v);
  return v;
}

// Picks the variable with the lowest ratio relative to the root, or null if none can be expanded.
// On a tie the first in the support wins, and since t is at most 1.0, the start value of 1.1 lets
// any suitable one through.
RESYN_VAR* OPT_FSYN_RESYN::choose_expansion_var(const std::vector<int>& support) {
  RESYN_VAR* chosen = nullptr;
  double best = 1.1;
  for (int index : support) {
    RESYN_VAR* v = m_vars[static_cast<size_t>(index)];
    const double t = std::clamp(v->sr + v->sr_to_base, 0.0, 1.0);
    if (v->expanded || v->from_duplicate) continue;
    // A shared driver is copied only near the critical ratio. With a base of 0.30 and a margin of
    // 0.05, one at 0.36 is left alone. Inputs of a copied node are not expanded further, which the
    // test above sees to.
    if (v->fanouts > v->uses && t > m_sr_to_base + m_duplicate_sr) continue;
    if (!v->oterm) MSG_INTERNAL_ERROR::report("oterm", "OPT", __FILE__, __LINE__);
    CDB_SGATE_NODE* driver = v->oterm->get_my_node();
    if (!driver || !is_lut_like(driver)) continue;
    if (driver->get_sgate_type() == CDB_SGATE_LUT_ENUM && (driver->m_lut_flags & 7)) continue;
    if (driver->is_wysiwyg() && static_cast<CDB_SGATE_WYSIWYG*>(driver)->mode_is_set(119)) continue;
    if (t < best) {
      best = t;
      chosen = v;
    }
  }
  if (!chosen) fsyn_debug(100, "no more expandable nodes.");
  return chosen;
}
