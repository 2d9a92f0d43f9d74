// One-hot runs of sticks: a stick (a chain of 2:1 MUXes, or of OR gates over AND terms) is a list
// of select/data pairs in priority order. The select lines are tabulated over a small min cut of
// their fan-in cones, runs of consecutive pairs whose tables pairwise do not intersect are found,
// and the longest runs are replaced by SELECT operators. A cache of cone tables lets the candidate
// sticks of one pass run share tables.
#include <cstdlib>
#include <string>
#include <vector>

#include "bdd_sgate.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "opt_msgs.h"
#include "opt_op_decsel.h"
#include "opt_op_decsel_int.h"
#include "opt_operator.h"
#include "plat_proc.h"
#include "sutil_ops.h"
#include "sutil_yynet.h"

// Turns stretches of a MUX or OR chain whose selects exclude one another into SELECT operators.
// Control runs from stick_subsequences_to_selectors, which finds the cut, through
// find_one_hot_subsequences, which tabulates the selects and collects runs, to
// opt_replace_one_hot_subsequences, which rewires the netlist. Entry i of the select and data
// lists describes one pair, and for a MUX stick entry i of the gate list is the MUX holding it.
// Runs are passed as two parallel lists of starts and ends, the end being one past the last pair.
// Tables can be compared only when built over the same support in the same order.
int opt_ini_text_value(const char* key, int fallback) {
  const char* text = cfg_get_value(key);
  if (!text || !*text) return fallback;
  return std::atoi(text);
}

int opt_selector_cut_depth() {
  const char* text = cfg_get_value("rtl_mux_cut_depth");
  if (text && *text) return std::atoi(text);
  return cfg_is_on("mux_patch", false) ? 100 : 10;
}

namespace {

int elapsed_ms(uint64_t since) { return static_cast<int>(plat_ticks_ms() - since); }

std::string hpaths(const std::vector<CDB_SGATE_OTERM*>& terms) {
  std::string s;
  for (CDB_SGATE_OTERM* t : terms) {
    s += t->get_string_hpath();
    s += ' ';
  }
  return s;
}

// The table of what the select terminal reads over the support. The cache, when used, holds the
// driver's own table; the terminal's inversion is applied after the look-up.
SUTIL_01TBL select_table(CDB_SGATE_ITERM* sel, const std::vector<CDB_SGATE_OTERM*>& support,
                         OPT_CONE_TABLE_CACHE* cache, bool use_cache) {
  CDB_SGATE_OTERM* driver = sel->get_source();
  // A constant select has no driver to tabulate. Its constant table still gets the full number of
  // variables so that it can be ANDed with the tables of the other lines.
  if (!driver) return SUTIL_01TBL(static_cast<unsigned>(support.size()), sel->is_vcc());
  SUTIL_01TBL t;
  if (use_cache && cache) {
    OPT_CONE_TABLE key;
    // The driver's address serves as its identity, so an entry is valid only while that terminal
    // exists and its cone over this support keeps its function.
    key.m_id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(driver));
    key.m_support = support;
    auto it = cache->m_entries.find(key);
    if (it != cache->m_entries.end()) {
      t = opt_copy_cached_table(it->first);
      ++it->second;
    } else {
      t = sutil_cone_01tbl(driver, support);
      key.m_table = t;
      // The count starts at 1 for the look-up that built the table, so a driver looked up three
      // times over the same support ends with 3.
      cache->m_entries.emplace(std::move(key), 1u);
    }
  } else {
    t = sutil_cone_01tbl(driver, support);
  }
  // Inverting only the local copy lets one entry serve both polarities. Were the inverted table
  // stored, a later reader of the plain driver would get the wrong function.
  if (sel->is_inverted()) t.inv();
  return t;
}

}  // namespace

// Orders entries by driver, then support size, then the support terminals one by one. The table
// itself takes no part, so a key without a table finds the stored entry. The same terminals in
// another order make a different key, as they must, because the position of a terminal is its
// variable number in the table.
bool OPT_CONE_TABLE_CMP::operator()(const OPT_CONE_TABLE& a, const OPT_CONE_TABLE& b) const {
  if (a.m_id != b.m_id) return a.m_id < b.m_id;
  if (a.m_support.size() != b.m_support.size()) return a.m_support.size() < b.m_support.size();
  for (size_t i = 0; i < a.m_support.size(); ++i) {
    // The addresses are compared as integers because the language does not define the result of <
    // on pointers to unrelated objects.
    const auto x = reinterpret_cast<uintptr_t>(a.m_support[i]);
    const auto y = reinterpret_cast<uintptr_t>(b.m_support[i]);
    if (x != y) return x < y;
  }
  return false;
}

SUTIL_01TBL opt_copy_cached_table(const OPT_CONE_TABLE& entry) { return entry.m_table; }

void opt_print_table_cache_stats(const OPT_CONE_TABLE_CACHE* cache) {
  OPT_ASSERT(cache);
  uint32_t sum = 0, most = 0, least = 0;
  bool first = true;
  for (const auto& e : cache->m_entries) {
    sum += e.second;
    if (first || e.second > most) most = e.second;
    // The first entry sets both extremes; starting the minimum from its initial 0 would keep it at
    // 0. An empty cache prints zeros throughout.
    if (first || e.second < least) least = e.second;
    first = false;
  }
  const size_t size = cache->m_entries.size();
  const double average = size ? static_cast<double>(sum) / static_cast<double>(size) : 0.0;
  opt_debug("Table cache has size %d. Average # hits = %.1f, max # hits = %d, min # hits = %d",
            static_cast<int>(size), average, static_cast<int>(most), static_cast<int>(least));
}

// Cuts the select cones at a min cut, finds the one-hot runs over it and replaces them. The
// temporary AND that roots the cut never enters the netlist. Cost: the min cut, one table per
// select line and one table AND per pair of lines tested.
int RTL_OPERATOR::stick_subsequences_to_selectors(CDB_SGATE_NODE* head, CDB_SGATE_NETLIST* netlist,
                                                  std::vector<CDB_SGATE_NODE*>* muxes,
                                                  std::vector<CDB_SGATE_ITERM*>* sel_iterms,
                                                  std::vector<CDB_SGATE_ITERM*>* dat_iterms,
                                                  OPT_CONE_TABLE_CACHE* cache) {
  // Returns the number of SELECTs built, which is 0 when no cut or no run is found. The three
  // lists must describe the same stick, ordered from its head. Every select terminal must be
  // connected, though it may be a constant.
  OPT_ASSERT(head && muxes && sel_iterms && dat_iterms);
  const int max_depth = opt_selector_cut_depth();
  int max_cut_size = 16;
  const char* width_text = cfg_get_value("rtl_sel_cut_width");
  if (width_text && *width_text) {
    max_cut_size = std::atoi(width_text);
    OPT_ASSERT(max_cut_size > 0);
  }
  const uint64_t t0 = m_verbose ? plat_ticks_ms() : 0;

  auto* tmp_and = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND, true);
  for (CDB_SGATE_ITERM* sel_iterm : *sel_iterms) {
    OPT_ASSERT(cdb_is_connected( sel_iterm ));
    // Constant selects have no cone and are left out of the cut; select_table gives them constant
    // tables later.
    if (sel_iterm->get_source()) tmp_and->add_unordered_fanin_from_oterm(0, false, sel_iterm->get_source());
  }
  const int n = static_cast<int>(sel_iterms->size());
  std::vector<CDB_SGATE_OTERM*> support;
  int volume = 0;
  bool found = false;
  {
    SUTIL_YYNET_MANAGER manager;
    // The cut is asked for no more variables than there are select lines, and for at most 16 by
    // default. A stick of 5 pairs is searched with a limit of 5, one of 40 pairs with 16.
    found = manager.sutil_get_largest_volume_mincut_of_size(tmp_and->get_single_oterm(), max_depth,
                                                            n < max_cut_size ? n : max_cut_size, support, volume, true,
                                                            true, true, true);
  }
  const uint64_t t1 = m_verbose ? plat_ticks_ms() : 0;
  int result = 0;
  std::vector<uint32_t> one_hot_start, one_hot_end;
  uint64_t t2 = t1, t3 = t1;
  if (!found) {
    if (m_verbose) opt_debug("No min cut found");
  } else {
    if (m_verbose)
      opt_debug("Min cut for stick of size %d has size %d: %s", n, static_cast<int>(support.size()),
                hpaths(support).c_str());
    find_one_hot_subsequences(sel_iterms, &support, &one_hot_start, &one_hot_end, cache);
    t2 = m_verbose ? plat_ticks_ms() : 0;
    if (!one_hot_start.empty()) {
      result = opt_replace_one_hot_subsequences(netlist, muxes, sel_iterms, dat_iterms, &one_hot_start, &one_hot_end);
      if (m_verbose)
        opt_debug("Replaced %d subsequences by selectors in mux stick of length %d headed by %s %s", result, n,
                  head->get_debug_name().c_str(), head->get_string_hpath().c_str());
    }
    t3 = m_verbose ? plat_ticks_ms() : 0;
  }
  if (m_verbose)
    opt_debug("Spent %d ms in finding & replacing selectors (found %d in mux stick of length %d): %d in min-cut, %d "
              "in checking one-hot subseqs, %d in replacing one-hot subseqs",
              elapsed_ms(t0), static_cast<int>(one_hot_start.size()), n, static_cast<int>(t1 - t0),
              static_cast<int>(t2 - t1), static_cast<int>(t3 - t2));
  // The temporary AND stays attached to the select drivers during the replacement and is taken
  // apart here whether or not a cut was found. Its inputs are detached first so that no driver is
  // left with a fan-out into the deleted gate.
  OPT_ASSERT(!tmp_and->has_fanout());
  for (CDB_SGATE_ITERM* t : tmp_and->iterms())
    if (t) t->disconnect_from_source();
  delete tmp_and;
  return result;
}

// The window [start, j] is kept pairwise disjoint; a conflict of line j with line k records the
// run before j (when long enough) and moves the window past k, or with the limited search to j.
// Cost: n tables and up to n^2 / 2 table ANDs.
void RTL_OPERATOR::find_one_hot_subsequences(const std::vector<CDB_SGATE_ITERM*>* sel_iterms,
                                             const std::vector<CDB_SGATE_OTERM*>* support,
                                             std::vector<uint32_t>* one_hot_start, std::vector<uint32_t>* one_hot_end,
                                             OPT_CONE_TABLE_CACHE* cache) {
  const bool print_too_much = cfg_is_on("opt_dec_sel_print_too_much", false) && m_verbose;
  const bool limit_search = cfg_is_on("rtl_select_limit_search", false);
  const bool use_cache = cfg_is_on("rtl_use_table_cache", false);
  OPT_ASSERT(one_hot_start->empty() && one_hot_end->empty());
  if (m_verbose) opt_debug("Support set = %s", hpaths(*support).c_str());
  const uint64_t t0 = plat_ticks_ms();
  const uint32_t n = static_cast<uint32_t>(sel_iterms->size());
  std::vector<SUTIL_01TBL> tables;
  tables.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    CDB_SGATE_ITERM* sel = (*sel_iterms)[i];
    tables.push_back(select_table(sel, *support, cache, use_cache));
    if (print_too_much) {
      opt_debug("Table %d is (select iterm %s%s):", static_cast<int>(i), sel->is_inverted() ? "!" : "",
                sel->get_source() ? sel->get_source()->get_string_hpath().c_str() : "");
      opt_debug("%s", tables.back().get_binary_string().c_str());
    }
  }
  const uint64_t t1 = plat_ticks_ms();
  if (m_verbose)
    opt_debug("Spent %d ms in computing %d truth tables with %d variables", static_cast<int>(t1 - t0),
              static_cast<int>(n), static_cast<int>(support->size()));
  uint32_t num_one_hots = 0;
  uint32_t start = 0;
  for (uint32_t j = 0; j < n; ++j) {
    for (uint32_t k = start; k < j; ++k) {
      // The tables treat the cut variables as free. An empty AND therefore proves that the two
      // selects are never 1 together, while a non-empty one may rest on a combination the logic in
      // front of the cut never produces. Such a pair only splits a run; it cannot yield a wrong
      // SELECT.
      if ((tables[j] & tables[k]).is_gnd()) {
        if (print_too_much) opt_debug("  Tables %d and %d are disjoint", static_cast<int>(j), static_cast<int>(k));
        continue;
      }
      // Line j may conflict with several lines of the window. Only the first conflict records the
      // run, as it still has the earliest start; the check on the last end keeps shorter runs with
      // the same end out of the list.
      if (j - start >= 2 && (one_hot_end->empty() || one_hot_end->back() != j)) {
        one_hot_start->push_back(start);
        one_hot_end->push_back(j);
        ++num_one_hots;
      }
      if (print_too_much) opt_debug("  Tables %d and %d are NOT disjoint", static_cast<int>(j), static_cast<int>(k));
      if (!limit_search) {
        // The scan over k goes on after the move, so a later conflict pushes the start further and
        // the window ends up free of every line that conflicts with j.
        start = k + 1;
      } else {
        start = j;
        break;
      }
    }
  }
  // No conflict closes the run that reaches the end of the stick, so it is recorded here. Its end
  // n differs from every end recorded in the loop, where j stays below n.
  if (n >= start + 2) {
    one_hot_start->push_back(start);
    one_hot_end->push_back(n);
    ++num_one_hots;
  }
  if (m_verbose)
    opt_debug("Spent %d ms in comparing %d tables with %d variables", elapsed_ms(t1), static_cast<int>(n),
              static_cast<int>(support->size()));
  OPT_ASSERT(num_one_hots == one_hot_start->size());
  OPT_ASSERT(num_one_hots == one_hot_end->size());
  if (m_verbose)
    opt_debug("Found %d one-hot subsequences in mux-stick of length %d with support size %d. Took %d ms",
              static_cast<int>(num_one_hots), static_cast<int>(n), static_cast<int>(support->size()), elapsed_ms(t0));
}

// Longest free run first (the first found among equals); runs that overlap a replaced one are
// used up. An OR stick is replaced only as a whole. Cost: O(runs^2 + pairs).
int opt_replace_one_hot_subsequences(CDB_SGATE_NETLIST* netlist, const std::vector<CDB_SGATE_NODE*>* muxes,
                                     const std::vector<CDB_SGATE_ITERM*>* sel_iterms,
                                     const std::vector<CDB_SGATE_ITERM*>* dat_iterms,
                                     const std::vector<uint32_t>* one_hot_start,
                                     const std::vector<uint32_t>* one_hot_end) {
  const int min_length = opt_ini_text_value("opt_min_stick_length", 3);
  const size_t num_one_hots = one_hot_start->size();
  OPT_ASSERT(num_one_hots > 0);
  OPT_ASSERT(one_hot_end->size() == num_one_hots);
  std::vector<bool> used(num_one_hots, false);
  int count = 0;
  for (;;) {
    size_t best = num_one_hots;
    uint32_t best_length = 0;
    for (size_t r = 0; r < num_one_hots; ++r) {
      if (used[r]) continue;
      const uint32_t length = (*one_hot_end)[r] - (*one_hot_start)[r];
      if (best == num_one_hots || length > best_length) {
        best = r;
        best_length = length;
      }
    }
    // The none-selected pair added below counts towards the length. With the default minimum of 3
    // a run of two pairs qualifies, since 2 + 1 is 3; a minimum of 5 needs four pairs. As the
    // longest free run is tested, failing here means that no other run qualifies either.
    if (best == num_one_hots || static_cast<int>(best_length) + 1 < min_length) break;
    const uint32_t best_start = (*one_hot_start)[best];
    const uint32_t best_end = (*one_hot_end)[best];
    OPT_ASSERT(best_start < muxes->size());
    CDB_SGATE_NODE* cur_head = (*muxes)[best_start];
    const bool is_mux = sutil_is_a_mux(cur_head);
    if (!is_mux) {
      OPT_ASSERT(sutil_is_a_or(cur_head));
      // An OR stick with n terms has n - 1 gates, and its run must cover all the terms. Such a
      // stick has no D0 input through which a remaining part could enter as the default. If the
      // longest run falls short, every other run does too, so the search ends.
      if (!(best_length >= sel_iterms->size() && muxes->size() + 1 == sel_iterms->size())) {
        CDB_SGATE_NODE* first = (*muxes)[0];
        opt_debug("Skipping or-stick headed at %s %s with %d sels, %d ors, and best length %d. start = %d, end = %d",
                  first->get_debug_name().c_str(), first->get_string_hpath().c_str(),
                  static_cast<int>(sel_iterms->size()), static_cast<int>(muxes->size()), static_cast<int>(best_length),
                  static_cast<int>(best_start), static_cast<int>(best_end));
        break;
      }
    }
    OPT_ASSERT(best_end - best_start > 1);
    std::vector<CDB_SGATE_ITERM*> sels(sel_iterms->begin() + best_start, sel_iterms->begin() + best_end);
    std::vector<CDB_SGATE_ITERM*> dats(dat_iterms->begin() + best_start, dat_iterms->begin() + best_end);
    if (FILE* f = opt_mux_data_file()) {
      const char* kind = is_mux ? "MUX" : "OR";
      std::fprintf(f, "Converted %s stick %s to selector. Data-width %d\n", kind, cur_head->get_string_hpath().c_str(),
                   static_cast<int>(sels.size()));
      opt_debug("CORVANE: Converted %s stick %s to selector. Data-width %d", kind, cur_head->get_string_hpath().c_str(),
                static_cast<int>(sels.size()));
    }
    CDB_SGATE_OPERATOR* sel = opt_create_select_op(&sels, &dats, cur_head, netlist);
    CDB_SGATE_OTERM* head_out = cur_head->get_single_oterm();
    // The SELECT takes over the readers and the instance name of the run's head gate. In a MUX
    // stick a MUX above the run then reads the SELECT where it read the replaced MUX.
    opt_adopt_as_seen(sel->get_single_oterm(), head_out);
    sel->get_single_oterm()->swap_instance_name(head_out);
    CDB_SGATE_ITERM* default_iterm = nullptr;
    if (is_mux) {
      OPT_ASSERT(best_end <= muxes->size());
      // When none of the run's selects is active, the chain falls through to D0 of its last MUX.
      // For the run [1, 4) that is D0 of MUX 3, where the rest of the stick comes in. An OR stick
      // leaves the default null, which becomes GND, the value of an OR with no active term.
      default_iterm = (*muxes)[best_end - 1]->get_input_term(CDB_MUX_D0);
    } else {
      OPT_ASSERT(best_end == muxes->size()+1);
    }
    opt_add_none_selected_pair(netlist, sel, default_iterm);
    ++count;
    opt_debug("  MUX/OR stick w/o decoder headed at %s %s %s is converting to sel %s.  %d bits", cur_head->get_type_name(),
              cur_head->get_debug_name().c_str(), cur_head->get_string_hpath().c_str(), sel->get_debug_name().c_str(),
              static_cast<int>(best_length) + 1);
    // Ends are exclusive, so after [0, 3) is replaced a run [3, 6) stays available, while [2, 5)
    // is dropped because pair 2 is already taken. The replaced run overlaps itself and is marked
    // too, which is what makes the outer loop end.
    for (size_t r = 0; r < num_one_hots; ++r)
      if (!used[r] && (*one_hot_start)[r] < best_end && (*one_hot_end)[r] > best_start) used[r] = true;
  }
  return count;
}
