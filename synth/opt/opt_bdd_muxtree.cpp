// MUX-tree restructuring of sub-netlists of 2:1 MUXes: the support search over the tree above a
// head (every cut of at most seven signals, scored by how many MUXes it re-implements), the local
// moves on 4:1 trees and XOR-like heads, and the random walk that applies one move per step until
// every MUX has been rebuilt as a 6-LUT or a seven-input pellmar cell.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <vector>

#include "bdd_cells.h"
#include "bdd_sgate.h"
#include "bdd_wbdd.h"
#include "cdb_sgate_sys.h"
#include "cmp_facade.h"
#include "mem_tracked.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_other_subnet.h"
#include "sutil_adder.h"
#include "sutil_carry.h"
#include "sutil_decsel.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_rand.h"
#include "sutil_subnet.h"

// The do/while wrapper makes the macro one statement, so it can stand under an unbraced if, as
// check_mux_inputs does. __LINE__ expands where the macro is used, so the report points at the
// failed check.
#define MUX_ASSERT(cond, text) \
  do {                         \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", "opt_other_subnet", __LINE__); \
  } while (0)

namespace {

// Port numbers of a 2:1 MUX: the output is d0 when the select is 0 and d1 when it is 1. Loops from
// 0 to 2 rely on these being the only three ports.
constexpr unsigned k_d0 = 0, k_d1 = 1, k_sel = 2;
// The head itself uses up one level, so a tree holds at most six levels of MUXes; a MUX below that
// is treated as a plain input signal.
constexpr int k_tree_depth = 6;
const char* const k_seed_text = "mux tree restructure";

// Filters the inputs that matter to a cut: an unconnected input or one without a source, such as a
// tied constant, adds no signal and is not followed.
bool counts(const CDB_SGATE_ITERM* t) { return t && cdb_is_connected(t) && t->get_source(); }

bool drives_mux(const CDB_SGATE_OTERM* t) { return t && sutil_is_a_mux(t->get_my_node()); }

bool in_vec(const CDB_SGATE_OTERM* t, const std::vector<CDB_SGATE_OTERM*>& v) {
  return std::find(v.begin(), v.end(), t) != v.end();
}

// Gate id and port index of a slot; an empty slot is id 0.
bool slot_before(const CDB_SGATE_OTERM* a, const CDB_SGATE_OTERM* b) {
  const uint32_t ia = a ? a->get_my_node()->get_id() : 0, ib = b ? b->get_my_node()->get_id() : 0;
  if (ia != ib) return ia < ib;
  // Both arguments may be empty slots here, so this return must come before the port comparison,
  // which would dereference null.
  if (ia == 0) return false;
  return a->get_port_index() < b->get_port_index();
}

int used_slots(const OPT_MUX_SUPPORT& r) {
  int n = 0;
  for (CDB_SGATE_OTERM* s : r.m_support) n += s != nullptr;
  return n;
}

// Compares position by position and ignores the members, so two records with the same signals
// match only if both have been sorted.
bool same_slots(const OPT_MUX_SUPPORT& a, const OPT_MUX_SUPPORT& b) {
  for (int i = 0; i < 7; ++i)
    if (a.m_support[i] != b.m_support[i]) return false;
  return true;
}

DEV_FAMILY_ENUM family_of(const CMP_FACADE* facade) { return facade ? facade->get_device_family() : 0; }

// "connect": the input leaves its source and becomes a plain fanout of out.
void connect_to(CDB_SGATE_ITERM* in, CDB_SGATE_OTERM* out) {
  in->disconnect_from_source(2);
  out->insert_fanout(in);
  in->set_inverted(false);
}

void check_mux_inputs(const CDB_SGATE_NODE* g, bool with_select) {
  MUX_ASSERT(cdb_is_connected(g->get_input_term(k_d0)), "cdb_is_connected (iterm_d0)");
  MUX_ASSERT(cdb_is_connected(g->get_input_term(k_d1)), "cdb_is_connected (iterm_d1)");
  if (with_select) MUX_ASSERT(cdb_is_connected(g->get_input_term(k_sel)), "cdb_is_connected (iterm_sel)");
}

// The 4:1 condition: both data inputs come from other 2:1 MUXes whose selects share a source.
bool is_mux41(const CDB_SGATE_OTERM* head) {
  const CDB_SGATE_NODE* h = head->get_my_node();
  const CDB_SGATE_ITERM* d0 = h->get_input_term(k_d0);
  const CDB_SGATE_ITERM* d1 = h->get_input_term(k_d1);
  if (d0->is_vcc_or_gnd() || d1->is_vcc_or_gnd() || !d0->get_source() || !d1->get_source()) return false;
  const CDB_SGATE_NODE* a = d0->get_source()->get_my_node();
  const CDB_SGATE_NODE* b = d1->get_source()->get_my_node();
  // Excluding h itself rejects a MUX that feeds its own data input, which the 4:1 moves could not
  // rewire.
  if (!sutil_is_a_mux(a) || !sutil_is_a_mux(b) || a == h || b == h) return false;
  const CDB_SGATE_ITERM* sa = a->get_input_term(k_sel);
  const CDB_SGATE_ITERM* sb = b->get_input_term(k_sel);
  return sa->get_source() && sa->get_source() == sb->get_source();
}

void check_finder(const CDB_SGATE_OTERM* head, const move_list* moves, bool with_select) {
  MUX_ASSERT(head && moves, "head && move_list");
  MUX_ASSERT(sutil_is_a_mux(head->get_my_node()), "sutil_is_a_mux (sgate)");
  check_mux_inputs(head->get_my_node(), with_select);
}

// The map owns its sets. Pointers obtained from opt_get_support_sets dangle after this call.
void free_sets(OPT_MUX_SUPPORT_MAP* map) {
  for (auto& kv : *map) delete kv.second;
  map->clear();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Support records
// ---------------------------------------------------------------------------------------------

bool opt_support_add_signal(CDB_SGATE_OTERM* sig, OPT_MUX_SUPPORT* r) {
  // Returns false only when the signal is new and all seven slots are taken. The whole record is
  // searched before a slot is filled because empty slots may precede the signal: adding B to {A,
  // empty, B} must leave the record alone, not store B twice.
  MUX_ASSERT(sig, "sig");
  for (CDB_SGATE_OTERM* s : r->m_support)
    if (s == sig) return true;
  for (CDB_SGATE_OTERM*& s : r->m_support)
    if (!s) {
      s = sig;
      return true;
    }
  return false;
}

// Exchange sort by gate id and port that packs the used slots to the front. Empty slots need their
// own case because slot_before ranks them as id 0, which would put them first. Afterwards slot 6
// is filled exactly when the record has seven signals.
void opt_support_sort_signals(OPT_MUX_SUPPORT* r) {
  for (int i = 0; i < 6; ++i)
    for (int j = i + 1; j < 7; ++j) {
      CDB_SGATE_OTERM*& a = r->m_support[i];
      CDB_SGATE_OTERM*& b = r->m_support[j];
      if (!a && b) {
        a = b;
        b = nullptr;
      } else if (a && b && slot_before(b, a)) {
        std::swap(a, b);
      }
    }
}

// Unites two cuts. A signal that is also a member is now computed inside the cut, so it stops
// being an input: {S, M} without members merged with {S, P, Q} that has member M gives {S, P, Q}.
// On false, out holds a partial, unsorted union and must be discarded. out must not be b, since
// the first statement overwrites it.
bool opt_support_merge(const OPT_MUX_SUPPORT& a, const OPT_MUX_SUPPORT& b, OPT_MUX_SUPPORT* out) {
  *out = a;
  bool ok = true;
  for (CDB_SGATE_OTERM* s : b.m_support)
    if (s && !opt_support_add_signal(s, out)) {
      ok = false;
      break;
    }
  for (CDB_SGATE_OTERM* m : b.m_members)
    if (!in_vec(m, out->m_members)) out->m_members.push_back(m);
  if (!ok) return false;
  for (CDB_SGATE_OTERM*& s : out->m_support)
    if (s && in_vec(s, out->m_members)) s = nullptr;
  opt_support_sort_signals(out);
  return true;
}

// Orders records so that those with equal slots become neighbours, the one with more members
// first. opt_merge_support_sets depends on both properties when it drops duplicates.
bool opt_support_less(const OPT_MUX_SUPPORT& a, const OPT_MUX_SUPPORT& b) {
  for (int i = 0; i < 7; ++i) {
    if (slot_before(a.m_support[i], b.m_support[i])) return true;
    if (slot_before(b.m_support[i], a.m_support[i])) return false;
  }
  if (a.m_members.size() > b.m_members.size()) {
    opt_debug("used member count tie break");
    return true;
  }
  return false;
}

// Best record first: more members wins, then fewer signals. The first slot that is empty in either
// record decides the second part, which equals a signal count only while used slots are packed to
// the front. Records with no members end up last.
bool opt_support_rank_less(const OPT_MUX_SUPPORT& a, const OPT_MUX_SUPPORT& b) {
  if (a.m_members.size() != b.m_members.size()) return a.m_members.size() > b.m_members.size();
  for (int i = 0; i < 7; ++i) {
    const bool ua = a.m_support[i] != nullptr, ub = b.m_support[i] != nullptr;
    if (ua && ub) continue;
    return !ua && ub;
  }
  return false;
}

// A signal without an entry gets a set holding one record: itself as the only input, no members.
// The new set is stored in the map, which keeps ownership, so callers must not delete the result.
OPT_MUX_SUPPORT_SET* opt_get_support_sets(CDB_SGATE_OTERM* t, OPT_MUX_SUPPORT_MAP* map) {
  auto it = map->find(t);
  if (it == map->end()) {
    auto* set = new OPT_MUX_SUPPORT_SET(1);
    (*set)[0].m_support[0] = t;
    it = map->emplace(t, set).first;
  }
  MUX_ASSERT(it->second, "result");
  return it->second;
}

// Forms the cross product of two sets and drops pairs that need more than seven signals. If one
// set is empty, the other is merged with a blank record, so its records still get member removal
// and sorting.
void opt_merge_support_sets(OPT_MUX_SUPPORT_SET* set_a, OPT_MUX_SUPPORT_SET* set_b, OPT_MUX_SUPPORT_SET* merge_set) {
  MUX_ASSERT(set_a && set_b && merge_set, "set_a && set_b && merge_set");
  MUX_ASSERT(merge_set->size() == 0, "merge_set->size() == 0");
  OPT_MUX_SUPPORT out;
  if (!set_a->empty() && !set_b->empty()) {
    for (const OPT_MUX_SUPPORT& x : *set_a)
      for (const OPT_MUX_SUPPORT& y : *set_b)
        if (opt_support_merge(x, y, &out)) merge_set->push_back(out);
  } else {
    const OPT_MUX_SUPPORT_SET* one = set_a->empty() ? set_b : set_a;
    const OPT_MUX_SUPPORT empty;
    for (const OPT_MUX_SUPPORT& y : *one)
      if (opt_support_merge(empty, y, &out)) merge_set->push_back(out);
  }
  // Sorting brings equal slot lists together with the largest member count first, so the loop
  // below needs to compare only with the last kept record and keeps the one that re-implements the
  // most MUXes.
  std::stable_sort(merge_set->begin(), merge_set->end(), opt_support_less);
  OPT_MUX_SUPPORT_SET kept;
  for (OPT_MUX_SUPPORT& r : *merge_set)
    if (kept.empty() || !same_slots(kept.back(), r)) kept.push_back(std::move(r));
  merge_set->swap(kept);
}

// ---------------------------------------------------------------------------------------------
// Tree collection and the suggestion builder
// ---------------------------------------------------------------------------------------------

void OPT_OTHER_SUBNET::collect_mux_tree(CDB_SGATE_OTERM* t, int depth, std::vector<CDB_SGATE_OTERM*>* tree) {
  // Depth-first collection that appends a MUX after the MUXes feeding it, so
  // suggest_support_rebuilds normally finds the input sets ready. A MUX already in the tree is not
  // entered again.
  if (depth < 1 || !drives_mux(t) || in_vec(t, *tree)) return;
  CDB_SGATE_NODE* g = t->get_my_node();
  for (unsigned i = 0; i < 3; ++i)
    if (counts(g->get_input_term(i))) collect_mux_tree(g->get_input_term(i)->get_source(), depth - 1, tree);
  // Checked a second time because a loop in the netlist can lead back to t and append it during
  // the recursion above.
  if (!in_vec(t, *tree)) tree->push_back(t);
}

// Walks back from t through MUXes and marks each slot it reaches. The slots are tested before the
// gate type, so a MUX that is itself a support signal ends the path. Reaching a gate that is
// neither a slot nor a MUX means the record does not cut off the cone, which is an internal error.
void OPT_OTHER_SUBNET::search_support(CDB_SGATE_OTERM* t, OPT_MUX_SUPPORT* r, bool* hits,
                                      std::vector<CDB_SGATE_OTERM*>* visited) {
  for (int i = 0; i < 7; ++i)
    if (r->m_support[i] == t) {
      hits[i] = true;
      return;
    }
  CDB_SGATE_NODE* g = t->get_my_node();
  if (sutil_is_a_mux(g)) {
    // The visited list keeps shared MUXes from being walked twice and stops the recursion on a
    // loop.
    if (in_vec(t, *visited)) return;
    visited->push_back(t);
    for (unsigned i = 0; i < 3; ++i)
      if (counts(g->get_input_term(i))) search_support(g->get_input_term(i)->get_source(), r, hits, visited);
    return;
  }
  opt_debug("Search back to support hit non MUX %s uid %s", g->get_type_name(), g->get_debug_name().c_str());
  MSG_INTERNAL_ERROR::report("Incomplete support set", "OPT", "opt_other_subnet", __LINE__);
}

int OPT_OTHER_SUBNET::count_support_hits(CDB_SGATE_OTERM* t, OPT_MUX_SUPPORT* r, bool* hits) {
  std::fill(hits, hits + 7, false);
  std::vector<CDB_SGATE_OTERM*> visited;
  search_support(t, r, hits, &visited);
  return static_cast<int>(std::count(hits, hits + 7, true));
}

// Tests whether a seven-signal record splits at the head: the head's select must be one of the
// signals, each data side may read at most five of the seven, and each side needs a signal the
// other does not read. False can be returned after slots were already swapped, so the caller then
// drops the record.
bool OPT_OTHER_SUBNET::arrange_mux41_support(CDB_SGATE_OTERM* head, OPT_MUX_SUPPORT* r) {
  MUX_ASSERT(head, "head");
  CDB_SGATE_NODE* h = head->get_my_node();
  CDB_SGATE_ITERM* sel = h->get_input_term(k_sel);
  CDB_SGATE_ITERM* d0 = h->get_input_term(k_d0);
  CDB_SGATE_ITERM* d1 = h->get_input_term(k_d1);
  if (!counts(sel) || !counts(d0) || !counts(d1)) return false;
  int at = -1;
  for (int i = 0; i < 7; ++i)
    if (r->m_support[i] == sel->get_source()) at = i;
  if (at < 0) return false;
  // The hit arrays are indexed by slot, so this swap has to precede both counts.
  std::swap(r->m_support[at], r->m_support[4]);
  bool hits0[7], hits1[7];
  if (count_support_hits(d0->get_source(), r, hits0) > 5) return false;
  if (count_support_hits(d1->get_source(), r, hits1) > 5) return false;
  int i0 = -1, i1 = -1;
  for (int i = 0; i < 7; ++i) {
    if (hits0[i] && !hits1[i]) i0 = i;
    if (hits1[i] && !hits0[i]) i1 = i;
  }
  if (i0 < 0 || i1 < 0) return false;
  std::swap(r->m_support[6], r->m_support[i1]);
  std::swap(r->m_support[2], r->m_support[i0]);
  return true;
}

// Builds the cut sets from the bottom of the tree up to the head, then turns the head's records
// into scored moves. Each move owns a copy of its record, because the sets are freed before
// returning.
void OPT_OTHER_SUBNET::suggest_support_rebuilds(CDB_SGATE_OTERM* head, move_list* moves) {
  MUX_ASSERT(head, "head");
  MUX_ASSERT(sutil_is_a_mux(head->get_my_node()), "sutil_is_a_mux (head->get_my_node())");
  std::vector<CDB_SGATE_OTERM*> tree;
  collect_mux_tree(head, k_tree_depth, &tree);
  OPT_MUX_SUPPORT_MAP sets;
  for (CDB_SGATE_OTERM* t : tree) {
    CDB_SGATE_NODE* g = t->get_my_node();
    MUX_ASSERT(sutil_is_a_mux(g), "sutil_is_a_mux (sgate)");
    // Starting from one empty record gives the same records as starting from none when the MUX
    // has inputs, and still a record of the MUX itself when every input is tied to a constant.
    auto* acc = new OPT_MUX_SUPPORT_SET(1);
    for (unsigned i = 0; i < 3; ++i) {
      if (!counts(g->get_input_term(i))) continue;
      auto* merged = new OPT_MUX_SUPPORT_SET;
      // The accumulator grows by one input at a time: after d0 it holds the cuts of d0, after d1
      // the combinations of d0 and d1 cuts, and so on. The result goes into a fresh set because
      // the merge requires an empty target.
      opt_merge_support_sets(opt_get_support_sets(g->get_input_term(i)->get_source(), &sets), acc, merged);
      delete acc;
      acc = merged;
    }
    // Every combination of input cuts becomes a cut of t once t itself is counted as
    // re-implemented.
    for (OPT_MUX_SUPPORT& r : *acc) r.m_members.push_back(t);
    // Added after the loop above so that it has no members: it lets a reader use t as a plain
    // input. It also keeps the merges from coming out empty, since three single signals always fit
    // into seven slots.
    acc->emplace_back();
    acc->back().m_support[0] = t;
    // An entry can already exist: if t was first met at the depth limit, it was given a leaf
    // record, and a shorter path collected it later. The full set replaces that leaf.
    auto it = sets.find(t);
    if (it != sets.end()) {
      delete it->second;
      it->second = acc;
    } else {
      sets.emplace(t, acc);
    }
  }
  OPT_MUX_SUPPORT_SET* records = opt_get_support_sets(head, &sets);
  // A seven-signal record that cannot be split at the head loses its members, which sorts it to
  // the end, where the loop below removes it together with the bare record of the head.
  for (OPT_MUX_SUPPORT& r : *records)
    if (used_slots(r) == 7 && !arrange_mux41_support(head, &r)) r.m_members.clear();
  std::stable_sort(records->begin(), records->end(), opt_support_rank_less);
  // Taken from the front because the best record comes first. It cannot be zero in the division
  // below: if it were, every record would have been popped.
  const size_t max = records->empty() ? 0 : records->front().m_members.size();
  while (!records->empty() && records->back().m_members.empty()) records->pop_back();
  bool mux_only = true;
  for (CDB_SGATE_ITERM* f : head->fanouts())
    if (!sutil_is_a_mux(f->get_my_node())) mux_only = false;
  for (const OPT_MUX_SUPPORT& r : *records) {
    auto* copy = MEM_NEW(OPT_MUX_SUPPORT);
    *copy = r;
    const int pct = static_cast<int>(r.m_members.size() * 100 / max);
    // Squaring favours the larger cuts. With a best record of 5 members, one of 3 gets 60 percent
    // and scores 36, or 18 when the head feeds only MUXes; the best one scores 100 or 50.
    int score = pct * pct / 100;
    if (mux_only) score /= 2;
    moves->push_back(OPT_MUX_MOVE{MUX_SUPPORT_REBUILD, score, copy});
  }
  free_sets(&sets);
}

// ---------------------------------------------------------------------------------------------
// MUX operations
// ---------------------------------------------------------------------------------------------

bool opt_percent_chance(int p) {
  // Succeeds for p of 100 and fails for p of 0. Each call consumes at least one byte of the shared
  // random stream, so adding, removing or reordering calls changes all later choices of the walk.
  int v = sutil_rand_byte(false, nullptr);
  while (v > 200) v = sutil_rand_byte(false, nullptr);
  return v % 100 < p;
}

// Non-null data is taken to be an OPT_MUX_SUPPORT and is deleted as such, so a new move kind with
// another payload needs its own handling here. Pointers to list entries are invalid afterwards.
void opt_clear_move_list(move_list* moves) {
  for (OPT_MUX_MOVE& m : *moves)
    if (m.data) mem_delete_object(static_cast<OPT_MUX_SUPPORT*>(m.data));
  moves->clear();
  moves->shrink_to_fit();
}

// Brings a MUX to a form with neither select nor d1 inverted. The return value is true only when
// the output polarity was moved into the fanouts; exchanging the data inputs alone returns false.
bool opt_normalize_mux(CDB_SGATE_OTERM* t) {
  CDB_SGATE_NODE* g = t->get_my_node();
  MUX_ASSERT(sutil_is_a_mux(g), "sutil_is_a_mux (sgate)");
  CDB_SGATE_ITERM* d0 = g->get_input_term(k_d0);
  CDB_SGATE_ITERM* d1 = g->get_input_term(k_d1);
  CDB_SGATE_ITERM* sel = g->get_input_term(k_sel);
  MUX_ASSERT(cdb_is_connected(d0), "cdb_is_connected (iterm_d0)");
  MUX_ASSERT(cdb_is_connected(d1), "cdb_is_connected (iterm_d1)");
  MUX_ASSERT(cdb_is_connected(sel), "cdb_is_connected (iterm_sel)");
  // Selecting with the inverted signal equals selecting with the plain one and exchanged data.
  // This must precede the d1 test, because the exchange decides which input is d1.
  if (sel->is_inverted()) {
    sutil_swap_iterm_connections(d0, d1);
    sel->set_inverted(false);
  }
  if (!d1->is_inverted()) return false;
  // Complementing both data inputs and the output keeps the function: s ? !b : a becomes !(s ? b :
  // !a). The readers then absorb the output inversion.
  d0->toggle_inverted();
  d1->toggle_inverted();
  t->toggle_inverted();
  t->move_invert_to_fanouts();
  return true;
}

// Equal MUXes are recognised by their input sources, so normalisation runs over the whole subnet
// first; otherwise two MUXes with the same function but different inversions would not match.
void OPT_OTHER_SUBNET::normalize_and_merge_muxes() {
  m_subnet->sweep();
  m_subnet->prepare_for_use();
  m_subnet->sweep();
  // The order matters because normalising a MUX can push an inversion onto the d1 of a reader that
  // was already normalised.
  m_subnet->sort_by_dag_order(0);
  for (auto it = m_subnet->begin_node_list(); it != m_subnet->end_node_list(); ++it)
    if (sutil_is_a_mux(*it)) opt_normalize_mux((*it)->get_output_term(0));
  bool merged = false;
  for (auto it = m_subnet->begin_node_list(); it != m_subnet->end_node_list(); ++it) {
    CDB_SGATE_NODE* m = *it;
    if (!sutil_is_a_mux(m)) continue;
    CDB_SGATE_ITERM* sel = m->get_input_term(k_sel);
    MUX_ASSERT(cdb_is_connected(sel), "cdb_is_connected (iterm_sel) && !iterm_sel->is_vcc_or_gnd()");
    // A MUX of a constant function (select tied) has no select signal to share.
    if (sel->is_vcc_or_gnd()) continue;
    CDB_SGATE_OTERM* mo = m->get_output_term(0);
    // A MUX already merged into another one has nothing left to share.
    if (mo->get_fanout_count() == 0) continue;
    // Any equal MUX must read the same select source, so only its fanouts are compared instead of
    // all pairs. The same source may also feed data inputs, hence the port test.
    for (CDB_SGATE_ITERM* f : sel->get_source()->fanouts()) {
      CDB_SGATE_NODE* g = f->get_my_node();
      if (g == m || !sutil_is_a_mux(g) || f != g->get_input_term(k_sel)) continue;
      CDB_SGATE_OTERM* go = g->get_output_term(0);
      if (go->get_fanout_count() == 0) continue;
      if (sutil_same_source(sel, g->get_input_term(k_sel)) &&
          sutil_same_source(m->get_input_term(k_d0), g->get_input_term(k_d0)) &&
          sutil_same_source(m->get_input_term(k_d1), g->get_input_term(k_d1))) {
        // The fanouts move over without any polarity change, so the two outputs must agree in
        // inversion.
        if (go->is_inverted() != mo->is_inverted()) continue;
        mo->adopt_fanouts(go, false);
        merged = true;
      }
    }
  }
  // Merged MUXes stay in the node list without fanouts until here, so the loops above do not
  // delete nodes from the list they iterate over.
  if (merged) m_subnet->sweep();
}

// Gives the input a private copy of the MUX driving it, so a move can rewire that MUX without
// changing other readers. The original keeps the remaining fanouts, and the signals feeding it
// gain one more reader each.
void OPT_OTHER_SUBNET::make_single_fanout(CDB_SGATE_ITERM* i) {
  MUX_ASSERT(cdb_is_connected(i) && !i->is_vcc_or_gnd(), "cdb_is_connected (iterm) && !iterm->is_vcc_or_gnd()");
  CDB_SGATE_OTERM* src = i->get_source();
  if (src->get_fanout_count() > 1) {
    CDB_SGATE_NODE* g = src->get_my_node();
    MUX_ASSERT(sutil_is_a_mux(g), "sutil_is_a_mux (sgate)");
    CDB_SGATE_NODE* dup = sutil_duplicate_gate(g, m_subnet);
    // Saved and restored so the input keeps its polarity when moved to the copy.
    const bool inv = i->is_inverted();
    i->disconnect_from_source(2);
    dup->get_output_term(0)->insert_fanout(i);
    i->set_inverted(inv);
  }
  MUX_ASSERT(i->get_source()->has_fanout_exactly(1), "iterm->get_source()->has_fanout_exactly(1)");
}

// Numbers the members in post-order from 1, with c as the count so far: if the head H reads
// members A and B, these get 1 and 2 and H gets 3. Rank 0 means not visited, so the caller must
// clear the ranks first.
int OPT_OTHER_SUBNET::rank_members(CDB_SGATE_OTERM* t, std::vector<CDB_SGATE_OTERM*>* members, int c) {
  if (!in_vec(t, *members)) return c;
  if (t->get_rank(false) != 0) return c;
  // A temporary non-zero mark, so a path leading back to t stops instead of recursing forever.
  t->set_rank(1);
  CDB_SGATE_NODE* g = t->get_my_node();
  for (CDB_SGATE_ITERM* in : g->iterms())
    if (counts(in)) c = rank_members(in->get_source(), members, c);
  t->set_rank(static_cast<uint32_t>(c + 1));
  return c + 1;
}

// ---------------------------------------------------------------------------------------------
// Suggestions and moves
// ---------------------------------------------------------------------------------------------

void OPT_OTHER_SUBNET::suggest_xor_swap(CDB_SGATE_OTERM* head, move_list* moves) {
  // The shape looked for is one signal on both data inputs with opposite polarity, which makes the
  // MUX an XOR of that signal and the select. The select is not checked here; execute_xor_swap
  // does that.
  check_finder(head, moves, false);
  const CDB_SGATE_NODE* h = head->get_my_node();
  const CDB_SGATE_ITERM* d0 = h->get_input_term(k_d0);
  const CDB_SGATE_ITERM* d1 = h->get_input_term(k_d1);
  if (d0->get_source() && d0->get_source() == d1->get_source() && d0->is_inverted() != d1->is_inverted())
    moves->push_back(OPT_MUX_MOVE{MUX_XOR_SWAP, 25, nullptr});
}

void OPT_OTHER_SUBNET::suggest_select_swap(CDB_SGATE_OTERM* head, move_list* moves) {
  check_finder(head, moves, true);
  if (is_mux41(head)) moves->push_back(OPT_MUX_MOVE{MUX_41_SELECT_SWAP, 50, nullptr});
}

// Offers two mirrored variants: the decomposition can start from either data side of the head.
void OPT_OTHER_SUBNET::suggest_mux41_decomp(CDB_SGATE_OTERM* head, move_list* moves) {
  check_finder(head, moves, true);
  if (!is_mux41(head)) return;
  moves->push_back(OPT_MUX_MOVE{MUX_41_DECOMP_D0, 75, nullptr});
  moves->push_back(OPT_MUX_MOVE{MUX_41_DECOMP_D1, 75, nullptr});
}

void OPT_OTHER_SUBNET::suggest_mux41_hoist(CDB_SGATE_OTERM* head, move_list* moves) {
  check_finder(head, moves, true);
  if (is_mux41(head)) moves->push_back(OPT_MUX_MOVE{MUX_41_HOIST_D11, 75, nullptr});
}

// The order is a priority, since the walk takes the first move that passes its draws. For a 4:1
// head without the XOR shape, the four local moves are all refused in about 0.625 * 0.75 * 0.625 *
// 0.625, or 18 percent of the steps, and only then is a rebuild considered.
void OPT_OTHER_SUBNET::build_move_list(CDB_SGATE_OTERM* head, move_list* moves) {
  MUX_ASSERT(head, "head");
  MUX_ASSERT(moves->size() == 0, "move_list->size() == 0");
  if (!drives_mux(head)) return;
  suggest_mux41_hoist(head, moves);
  suggest_xor_swap(head, moves);
  suggest_select_swap(head, moves);
  suggest_mux41_decomp(head, moves);
  suggest_support_rebuilds(head, moves);
}

namespace {

struct MUX41 {
  CDB_SGATE_NODE* h;
  CDB_SGATE_NODE* a;
  CDB_SGATE_NODE* b;
};

}  // namespace

// The preparation of every 4:1 move: private data MUXes, all three in normal form, H's d0 not
// inverted; returns H and the MUXes A (behind d0) and B (behind d1).
static MUX41 prepare_mux41(OPT_OTHER_SUBNET* sub, CDB_SGATE_OTERM* head, uint32_t kind) {
  MUX_ASSERT(head, "head");
  CDB_SGATE_NODE* h = head->get_my_node();
  MUX_ASSERT(sutil_is_a_mux(h), "sutil_is_a_mux (sgate)");
  check_mux_inputs(h, true);
  CDB_SGATE_ITERM* d0 = h->get_input_term(k_d0);
  CDB_SGATE_ITERM* d1 = h->get_input_term(k_d1);
  MUX_ASSERT(!d0->is_vcc_or_gnd(), "!iterm_d0->is_vcc_or_gnd()");
  MUX_ASSERT(!d1->is_vcc_or_gnd(), "!iterm_d1->is_vcc_or_gnd()");
  // Also separates the two sides when one MUX feeds both d0 and d1: its fanout is then at least
  // two, so one side gets a copy.
  if (d0->get_source()->get_fanout_count() > 1) sub->make_single_fanout(d0);
  if (d1->get_source()->get_fanout_count() > 1) sub->make_single_fanout(d1);
  // Has to come before the head is normalised, because that step turns an inverted select into
  // exchanged data inputs.
  if (kind == MUX_41_DECOMP_D1) sub->insert_inverter(h->get_input_term(k_sel));
  // The data MUXes go first: normalising them can push an inversion onto d0 or d1 of the head,
  // which normalising the head then deals with.
  opt_normalize_mux(d0->get_source());
  opt_normalize_mux(d1->get_source());
  opt_normalize_mux(head);
  // Normalising H may have exchanged its data inputs: A is what d0 reads now.
  CDB_SGATE_NODE* a = d0->get_source()->get_my_node();
  CDB_SGATE_NODE* b = d1->get_source()->get_my_node();
  // Moves the inversion through A: !(s ? y : x) equals s ? !y : !x. Only the head reads A at this
  // point, so no other reader sees the change. A's own d1 may be left inverted.
  if (d0->is_inverted()) {
    d0->set_inverted(false);
    a->get_input_term(k_d0)->toggle_inverted();
    a->get_input_term(k_d1)->toggle_inverted();
  }
  MUX_ASSERT(!d1->is_inverted(), "!iterm_d1->is_inverted()");
  MUX_ASSERT(sutil_same_source(a->get_input_term(k_sel), b->get_input_term(k_sel)),
             "sutil_same_source (iterm_d0_sel,iterm_d1_sel)");
  return MUX41{h, a, b};
}

// Exchanges the two select levels. With head t ? (s ? b1 : b0) : (s ? a1 : a0), the result is s ?
// (t ? b1 : a1) : (t ? b0 : a0). That is why a1 and b0 trade places: s = 1 and t = 0 must still
// give a1.
void OPT_OTHER_SUBNET::execute_select_swap(CDB_SGATE_OTERM* head) {
  const MUX41 m = prepare_mux41(this, head, MUX_41_SELECT_SWAP);
  sutil_swap_iterm_connections(m.a->get_input_term(k_sel), m.h->get_input_term(k_sel));
  CDB_SGATE_ITERM* bsel = m.b->get_input_term(k_sel);
  bsel->disconnect_from_source(2);
  sutil_copy_fanin(m.a->get_input_term(k_sel), bsel);
  sutil_swap_iterm_connections(m.a->get_input_term(k_d1), m.b->get_input_term(k_d0));
}

// Splits t ? (s ? b1 : b0) : A into N = t ? s : A and head = t ? (N ? b1 : b0) : N. With t = 0 the
// head passes N, which is A; with t = 1, N equals s and selects inside B. N depends on just s, t
// and A's two data inputs, and is returned so the walk can rebuild it next.
CDB_SGATE_OTERM* OPT_OTHER_SUBNET::execute_mux41_decomp(CDB_SGATE_OTERM* head, OPT_MUX_MOVE* move) {
  MUX_ASSERT(move->move_type == MUX_41_DECOMP_D0 || move->move_type == MUX_41_DECOMP_D1,
             "sug->move_type == MUX_41_DECOMP_D0");
  const MUX41 m = prepare_mux41(this, head, move->move_type);
  CDB_SGATE_NODE* n = sutil_duplicate_gate(m.h, m_subnet);
  CDB_SGATE_OTERM* a_out = m.a->get_output_term(0);
  CDB_SGATE_OTERM* n_out = n->get_output_term(0);
  connect_to(n->get_input_term(k_d0), a_out);
  CDB_SGATE_ITERM* nd1 = n->get_input_term(k_d1);
  nd1->disconnect_from_source(2);
  sutil_copy_fanin(m.a->get_input_term(k_sel), nd1);
  connect_to(m.h->get_input_term(k_d0), n_out);
  connect_to(m.b->get_input_term(k_sel), n_out);
  return n_out;
}

// Takes b1 out of the tree. With B's d1 grounded, H = t ? (s ? 0 : b0) : A; then Y = t ? b1 : H
// and X = s ? Y : H replace the old output. For s = t = 1 this gives b1, otherwise H is right by
// itself. H now reads at most five signals and is returned for a rebuild.
CDB_SGATE_OTERM* OPT_OTHER_SUBNET::execute_mux41_hoist(CDB_SGATE_OTERM* head) {
  const MUX41 m = prepare_mux41(this, head, MUX_41_HOIST_D11);
  CDB_SGATE_NODE* x = sutil_duplicate_gate(m.h, m_subnet);
  CDB_SGATE_NODE* y = sutil_duplicate_gate(m.h, m_subnet);
  CDB_SGATE_ITERM* ysel = y->get_input_term(k_sel);
  ysel->disconnect_from_source(2);
  sutil_copy_fanin(m.h->get_input_term(k_sel), ysel);
  CDB_SGATE_ITERM* xsel = x->get_input_term(k_sel);
  xsel->disconnect_from_source(2);
  sutil_copy_fanin(m.a->get_input_term(k_sel), xsel);
  CDB_SGATE_OTERM* h_out = m.h->get_output_term(0);
  // Must precede the two connections to h_out below; otherwise the inputs of X and Y would move
  // along with the old readers and X would feed itself.
  x->get_output_term(0)->adopt_fanouts(h_out, false);
  connect_to(x->get_input_term(k_d0), h_out);
  connect_to(y->get_input_term(k_d0), h_out);
  connect_to(x->get_input_term(k_d1), y->get_output_term(0));
  CDB_SGATE_ITERM* yd1 = y->get_input_term(k_d1);
  yd1->disconnect_from_source(2);
  // b1 has to be copied to Y before B's d1 is disconnected and grounded.
  sutil_copy_fanin(m.b->get_input_term(k_d1), yd1);
  CDB_SGATE_ITERM* bd1 = m.b->get_input_term(k_d1);
  bd1->disconnect_from_source(2);
  bd1->set_gnd();
  return h_out;
}

void OPT_OTHER_SUBNET::execute_xor_swap(CDB_SGATE_OTERM* head) {
  CDB_SGATE_NODE* h = head->get_my_node();
  check_mux_inputs(h, true);
  CDB_SGATE_ITERM* d0 = h->get_input_term(k_d0);
  CDB_SGATE_ITERM* d1 = h->get_input_term(k_d1);
  CDB_SGATE_ITERM* sel = h->get_input_term(k_sel);
  MUX_ASSERT(d0->get_source() == d1->get_source(), "iterm_d0->get_source() == iterm_d1->get_source()");
  MUX_ASSERT(d0->is_inverted() != d1->is_inverted(), "iterm_d0->is_inverted() != iterm_d1->is_inverted()");
  // Computed before any rewiring, because the inversions are overwritten below. The function is x
  // XOR s, complemented when parity is set. With x as the new select, x = 0 must give s or !s
  // accordingly, so parity puts the inversion on d0, and no parity puts it on d1.
  const bool parity = d0->is_inverted() != sel->is_inverted();
  // The order lets the inputs trade sources without a temporary: d0 takes the select's source, the
  // select takes the shared signal still held by d1, and d1 then copies d0.
  d0->disconnect_from_source(2);
  sutil_copy_fanin(sel, d0);
  sel->disconnect_from_source(2);
  sutil_copy_fanin(d1, sel);
  d1->disconnect_from_source(2);
  sutil_copy_fanin(d0, d1);
  d0->set_inverted(false);
  d1->set_inverted(false);
  sel->set_inverted(false);
  (parity ? d0 : d1)->set_inverted(true);
}

// Replaces the logic between the support signals and the head by one cell computed from a BDD. The
// slot order is handed on as the variable order, so the arrangement made for seven-signal records
// must not be disturbed here.
void OPT_OTHER_SUBNET::rebuild_from_support(CDB_SGATE_OTERM* head, OPT_MUX_SUPPORT* r) {
  std::vector<CDB_SGATE_OTERM*> support;
  for (CDB_SGATE_OTERM* s : r->m_support)
    if (s) support.push_back(s);
  const bool seven = r->m_support[6] != nullptr;
  std::vector<CDB_SGATE_OTERM*> members = r->m_members;
  for (CDB_SGATE_OTERM* m : members) m->set_rank(0);
  rank_members(head, &members, 0);
  // Rank order puts a member after the members feeding it, so the BDDs of its inputs can be built
  // first.
  std::stable_sort(members.begin(), members.end(),
                   [](const CDB_SGATE_OTERM* a, const CDB_SGATE_OTERM* b) { return a->get_rank() < b->get_rank(); });
  const std::vector<CDB_SGATE_OTERM*> outputs{head};
  CDB_SGATE_OTERM* fresh = nullptr;
  {
    // Declared before the table, so the BDDs are destroyed before their manager.
    BDD_WBDD_MGR mgr(static_cast<unsigned>(support.size()), 1000, 50000, true, false);
    std::vector<BDD_WBDD> table;
    const bool bdd_built = bdd_make_bdds_from_sgate_subnet(&mgr, support, members, outputs, &table, 10000, false);
    MUX_ASSERT(bdd_built, "bdd_built");
    mgr.garbage_collect();
    if (seven) {
      // The seven-input cell may turn out not to fit, in which case the result is null and the
      // netlist keeps its MUXes. For six signals or fewer, failure is an internal error.
      fresh = bdd_try_pellmar7_cell(table[0], head, support, m_subnet, family_of(m_facade), nullptr);
    } else {
      fresh = bdd_make_pellmar_6lut(table[0], support, m_subnet, head->get_my_node(), nullptr);
      MUX_ASSERT(fresh, "new_oterm");
    }
  }
  // Only the head's readers move to the new cell. The old MUXes lose their use from the top down
  // and are left to a later sweep; members read from elsewhere remain.
  if (fresh) fresh->adopt_fanouts(head, false);
}

// Returns an output only for the decomposition and hoist moves, as the head of a smaller cone
// ready for an immediate rebuild; null means no follow-up.
CDB_SGATE_OTERM* OPT_OTHER_SUBNET::execute_move(CDB_SGATE_OTERM* head, OPT_MUX_MOVE* move) {
  MUX_ASSERT(head, "head");
  MUX_ASSERT(move, "sug");
  switch (move->move_type) {
    case MUX_SUPPORT_REBUILD:
      rebuild_from_support(head, static_cast<OPT_MUX_SUPPORT*>(move->data));
      return nullptr;
    case MUX_XOR_SWAP:
      execute_xor_swap(head);
      return nullptr;
    case MUX_41_SELECT_SWAP:
      execute_select_swap(head);
      return nullptr;
    case MUX_41_DECOMP_D0:
    case MUX_41_DECOMP_D1:
      return execute_mux41_decomp(head, move);
    case MUX_41_HOIST_D11:
      return execute_mux41_hoist(head);
    default:
      MSG_INTERNAL_ERROR::report("Not sure how to execute suggestion", "OPT", "opt_other_subnet", __LINE__);
  }
}

// ---------------------------------------------------------------------------------------------
// Head choice and the walk
// ---------------------------------------------------------------------------------------------

CDB_SGATE_NODE* OPT_OTHER_SUBNET::pick_random_mux() {
  // Draws as many random bits as are needed to cover n. A value beyond the end is halved, which
  // always lands in range because limit / 2 is below n: for n = 5, limit is 8 and a draw of 6
  // becomes 3. Indexes reached by halving are therefore more likely.
  const int n = count_21_muxes();
  if (n == 0) return nullptr;
  int limit = 1, v = 0;
  while (limit < n) {
    limit *= 2;
    v = 2 * v + (opt_percent_chance(50) ? 1 : 0);
  }
  if (v >= n) v >>= 1;
  int i = 0;
  for (auto it = m_subnet->begin_node_list(); it != m_subnet->end_node_list(); ++it)
    if (sutil_is_a_mux(*it) && i++ == v) return *it;
  MSG_INTERNAL_ERROR::report("result", "OPT", "opt_other_subnet", __LINE__);
}

// Accepts only a closed tree: its inputs come from input pins, constants or tree MUXes, and no MUX
// except the head is read outside it. A tree deeper than the depth limit fails, since its cut-off
// MUX is neither pin nor member. On false the output vectors may be partly filled.
bool OPT_OTHER_SUBNET::get_tree_support(CDB_SGATE_OTERM* head, std::vector<CDB_SGATE_OTERM*>* support,
                                        std::vector<CDB_SGATE_OTERM*>* exclusive) {
  MUX_ASSERT(support->size() == 0, "support->size() == 0");
  MUX_ASSERT(exclusive->size() == 0, "exclusive_support->size() == 0");
  std::vector<CDB_SGATE_OTERM*> tree;
  collect_mux_tree(head, k_tree_depth, &tree);
  auto feeds_tree_only = [&](const CDB_SGATE_OTERM* t) {
    for (CDB_SGATE_ITERM* f : t->fanouts()) {
      CDB_SGATE_NODE* g = f->get_my_node();
      if (!sutil_is_a_mux(g) || !in_vec(g->get_output_term(0), tree)) return false;
    }
    return true;
  };
  for (CDB_SGATE_OTERM* t : tree) {
    CDB_SGATE_NODE* g = t->get_my_node();
    MUX_ASSERT(sutil_is_a_mux(g), "sutil_is_a_mux (sgate)");
    for (unsigned i = 0; i < 3; ++i) {
      CDB_SGATE_ITERM* in = g->get_input_term(i);
      if (!counts(in)) continue;
      CDB_SGATE_OTERM* s = in->get_source();
      if (sutil_is_a_input_pin(s->get_my_node())) {
        if (!in_vec(s, *support)) support->push_back(s);
      } else if (!in_vec(s, tree)) {
        return false;
      }
    }
    if (t != head && !feeds_tree_only(t)) return false;
  }
  if (support->empty()) return false;
  for (CDB_SGATE_OTERM* s : *support) {
    MUX_ASSERT(sutil_is_a_input_pin(s->get_my_node()), "sutil_is_a_input_pin (sgate)");
    // An input pin counts as exclusive when the tree is its only reader, so the rest of the subnet
    // does not need it.
    if (feeds_tree_only(s)) exclusive->push_back(s);
  }
  return true;
}

CDB_SGATE_NODE* OPT_OTHER_SUBNET::pick_closed_mux_tree() {
  m_subnet->prepare_for_use();
  m_subnet->sweep();
  m_subnet->sort_by_dag_order(1);
  CDB_SGATE_NODE* choice = nullptr;
  for (auto it = m_subnet->begin_node_list(); it != m_subnet->end_node_list(); ++it) {
    CDB_SGATE_NODE* m = *it;
    if (!sutil_is_a_mux(m)) continue;
    std::vector<CDB_SGATE_OTERM*> support, exclusive;
    if (!get_tree_support(m->get_output_term(0), &support, &exclusive)) continue;
    if (support.size() < 4 || support.size() > 6 || exclusive.size() < 3) continue;
    // Later candidates are favoured: with three of them, the chances are about 1/4, 1/4 and 1/2.
    // The preceding sort therefore influences the choice.
    if (!choice || opt_percent_chance(50)) choice = m;
  }
  return choice;
}

// Repeats normalise, pick a head, list moves, apply at most one move, and ends only when no MUX is
// left.
void OPT_OTHER_SUBNET::random_mux_walk() {
  bdd_sanity_check(nullptr);
  normalize_and_merge_muxes();
  move_list moves;
  for (;;) {
    normalize_and_merge_muxes();
    CDB_SGATE_NODE* g = nullptr;
    if (opt_percent_chance(50)) g = pick_closed_mux_tree();
    if (!g) g = pick_random_mux();
    if (!g) {
      MUX_ASSERT(count_21_muxes() == 0, "count_21_muxes() == 0");
      bdd_sanity_check(nullptr);
      m_subnet->sweep();
      return;
    }
    CDB_SGATE_OTERM* head = g->get_output_term(0);
    build_move_list(head, &moves);
    OPT_MUX_MOVE* chosen = nullptr;
    // Even a score of 100 is accepted only half the time because of the second draw, so a step may
    // change nothing.
    for (OPT_MUX_MOVE& m : moves)
      if (opt_percent_chance(m.score) && opt_percent_chance(50)) {
        chosen = &m;
        break;
      }
    if (chosen) {
      CDB_SGATE_OTERM* next = execute_move(head, chosen);
      if (next) {
        // Frees the old records and invalidates chosen, which must not be used after this point.
        opt_clear_move_list(&moves);
        suggest_support_rebuilds(next, &moves);
        // The first entry has the highest member count, and it is applied without a draw.
        if (!moves.empty()) execute_move(next, &moves[0]);
      }
    }
    opt_clear_move_list(&moves);
  }
}

// Tries up to ten random walks, each on its own copy, and stitches back the first one that is
// strictly cheaper, not the best of all. A rejected trial is just cleared.
bool OPT_OTHER_SUBNET::random_mux_restructure(int cost_to_beat, FILE* log) {
  // Seeded once from a fixed text, so runs are repeatable, while the trials continue the same
  // stream and thus differ from one another.
  sutil_rand_byte(true, k_seed_text);
  bdd_sanity_check(log);
  if (log) std::fprintf(log, "  Cost to beat is %d centi-ble\n", cost_to_beat);
  bool kept = false;
  for (int trial = 0; trial < 10 && !kept; ++trial) {
    auto copy = std::make_unique<OPT_OTHER_SUBNET>(m_subnet, m_facade);
    copy->create_from_subnet(this);
    copy->random_mux_walk();
    const int cost = copy->compute_cost();
    // A cost of -1 marks a result without a usable cost; without this test it would count as
    // cheaper than any non-negative target.
    if (cost != -1) {
      if (log) std::fprintf(log, "    Cost is %d centi-ble\n", cost);
      if (cost < cost_to_beat) {
        copy->stitch_back(false, false);
        if (log) std::fprintf(log, "Keeping this subnet for profit\n");
        kept = true;
      }
    }
    copy->clear();
  }
  bdd_sanity_check(log);
  return kept;
}
