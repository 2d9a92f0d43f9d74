#include "sutil_yynet.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "cdb_wysiwyg_cells.h"
#include "rtl_host_calls.h"
#include "sutil_ops.h"

namespace {

// The combinational WYSIWYG function of a cell, or unknown.
CDB_WYS_CELL_FUNCTION comb_cell_function(const CDB_SGATE_NODE* node, CDB_WYS_CELL_MODEL* model) {
  if (!node->is_wysiwyg()) return CDB_WYS_FUNC_UNKNOWN;
  std::string error;
  const auto* cell = static_cast<const CDB_SGATE_WYSIWYG*>(node);
  if (!cdb_wys_build_model(cell, model, &error)) return CDB_WYS_FUNC_UNKNOWN;
  return model->m_function == CDB_WYS_FUNC_REGISTER ? CDB_WYS_FUNC_UNKNOWN : model->m_function;
}

// A stable key of a terminal for ordering: node id, then the terminal's place on its node.
uint64_t oterm_key(const CDB_SGATE_OTERM* o) {
  const CDB_SGATE_NODE* n = o->get_my_node();
  uint64_t place = 0;
  if (n)
    for (unsigned i = 0; i < n->get_output_count(); ++i)
      if (n->get_output_term(i) == o) place = i;
  return (static_cast<uint64_t>(n ? n->get_id() : 0) << 20) | place;
}

// Calls fn with each of the node's cone input terminals, in order: a LUT's inputs that its mask
// reads, a combinational WYSIWYG cell's data inputs by role, any other node's inputs.
template <class FN>
void for_each_cone_input(const CDB_SGATE_NODE* node, FN&& fn) {
  if (node->get_sgate_type() == CDB_SGATE_LUT_ENUM) {
    unsigned n = static_cast<const CDB_SGATE_LUT*>(node)->get_lut_mask().get_num_inputs();
    for (unsigned i = 0; i < n; ++i)
      if (const CDB_SGATE_ITERM* t = node->get_input_term(i)) fn(t);
    return;
  }
  if (node->is_wysiwyg()) {
    CDB_WYS_CELL_MODEL model;
    if (comb_cell_function(node, &model) != CDB_WYS_FUNC_UNKNOWN) {
      for (unsigned r = 0; r < CDB_WYS_IN_DATAIN; ++r) {
        if (model.m_in_index[r] < 0) continue;
        if (const CDB_SGATE_ITERM* t = node->get_input_term(static_cast<unsigned>(model.m_in_index[r]))) fn(t);
      }
      return;
    }
  }
  for (const CDB_SGATE_ITERM* t : node->iterms())
    if (t) fn(t);
}

// The distinct drivers of the node's cone inputs, in input order.
void cone_sources(const CDB_SGATE_NODE* node, std::vector<CDB_SGATE_OTERM*>& sources) {
  sources.clear();
  for_each_cone_input(node, [&](const CDB_SGATE_ITERM* t) {
    CDB_SGATE_OTERM* s = t->get_source();
    if (s && std::find(sources.begin(), sources.end(), s) == sources.end()) sources.push_back(s);
  });
}

template <class SET>
bool fanouts_inside(const CDB_SGATE_NODE* node, const SET& inside) {
  for (const CDB_SGATE_OTERM* o : node->oterms()) {
    if (!o) continue;
    for (CDB_SGATE_ITERM* f : o->fanouts())
      if (!inside.count(f->get_my_node())) return false;
  }
  return true;
}

// The nodes of a growing cone. Most cones are a few nodes, looked up in a short list; a cone that
// grows past it moves into a hash set.
class CONE_SET {
 public:
  void clear() {
    m_small.clear();
    m_big.clear();
    m_is_big = false;
  }
  size_t count(const CDB_SGATE_NODE* n) const {
    if (m_is_big) return m_big.count(n);
    return std::find(m_small.begin(), m_small.end(), n) != m_small.end() ? 1 : 0;
  }
  void insert(const CDB_SGATE_NODE* n) {
    if (!m_is_big && m_small.size() < k_small) {
      if (!count(n)) m_small.push_back(n);
      return;
    }
    if (!m_is_big) {
      m_big.insert(m_small.begin(), m_small.end());
      m_is_big = true;
    }
    m_big.insert(n);
  }

 private:
  static constexpr size_t k_small = 32;
  std::vector<const CDB_SGATE_NODE*> m_small;
  std::unordered_set<const CDB_SGATE_NODE*> m_big;
  bool m_is_big = false;
};

// A leaf of a growing cone: a source, and the fewest gates between it and the root.
struct CUT_LEAF {
  CDB_SGATE_OTERM* m_oterm;
  int m_depth;
};

// The lists of the cut search, kept for the next search of the thread: the passes ask for a cut
// at most gates, and lists taken afresh each time cost about as much as the search. Reached
// through a call of its own, so that the thread's storage is looked up once per search.
struct CUT_SCRATCH {
  CONE_SET m_inside;
  std::vector<CUT_LEAF> m_leaves, m_best, m_kept, m_fresh;
  std::vector<CDB_SGATE_OTERM*> m_sources;
};
[[gnu::noinline]] CUT_SCRATCH& cut_scratch() {
  thread_local CUT_SCRATCH scratch;
  return scratch;
}

using CUT_KEYS = std::vector<CDB_SGATE_OTERM*>;  // leaves sorted by oterm_key

bool key_less(const CDB_SGATE_OTERM* a, const CDB_SGATE_OTERM* b) { return oterm_key(a) < oterm_key(b); }

// Union of two sorted leaf lists; false when it has more than k leaves.
bool unite(const CUT_KEYS& a, const CUT_KEYS& b, size_t k, CUT_KEYS& out) {
  out.clear();
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out), key_less);
  return out.size() <= k;
}

}  // namespace

bool SUTIL_YYNET_MANAGER::is_cone_logic(const CDB_SGATE_NODE* node, const CDB_SGATE_OTERM* via,
                                        bool through_decoders) {
  if (!node) return false;
  if (through_decoders && sutil_is_a_decode_op(node)) return true;
  switch (node->get_sgate_type()) {
    case CDB_SGATE_COMB_ENUM:
    case CDB_SGATE_LUT_ENUM:
    case CDB_SGATE_MUX_ENUM:
      return true;
    case CDB_SGATE_BUFFER_ENUM: {
      unsigned t = static_cast<const CDB_SGATE_BUFFER*>(node)->get_buffer_type();
      return t == CDB_BUFFER_PLAIN || t == CDB_BUFFER_SOFT;
    }
    default:
      break;
  }
  if (!node->is_wysiwyg()) return false;
  CDB_WYS_CELL_MODEL model;
  if (comb_cell_function(node, &model) == CDB_WYS_FUNC_UNKNOWN) return false;
  if (!via) return true;
  CDB_WYS_OUT_ROLE role = cdb_wys_out_role_of_port(via->get_port_type());
  return role != CDB_WYS_OUT_REGOUT && role != CDB_WYS_OUT_REGOUT1 && role != CDB_WYS_NUM_OUT_ROLES;
}

void SUTIL_YYNET_MANAGER::cone_inputs(const CDB_SGATE_NODE* node, std::vector<const CDB_SGATE_ITERM*>& inputs) {
  inputs.clear();
  for_each_cone_input(node, [&](const CDB_SGATE_ITERM* t) { inputs.push_back(t); });
}

// Greedy growth of the cone: at each step the leaf whose expansion leaves the fewest leaves (then
// the one nearest the root, then the first listed) is replaced by its node's drivers. Every cut of
// at most max_size leaves met on the way is a candidate; the largest cone wins, the smaller cut on
// equal volume. Cost: the number of steps times the cut size times the fan-in and fanout of the
// expanded nodes.
bool SUTIL_YYNET_MANAGER::sutil_get_largest_volume_mincut_of_size(CDB_SGATE_OTERM* root, int max_depth,
                                                                   int max_size, std::vector<CDB_SGATE_OTERM*>& cut,
                                                                   int& volume, bool allow_shared, bool through_decoders,
                                                                   bool rank_order, bool) {
  CDB_ASSERT(root != nullptr && root->get_my_node() != nullptr);
  rtl_host_record_call("SUTIL_YYNET_MANAGER::sutil_get_largest_volume_mincut_of_size");
  cut.clear();
  volume = 0;
  const size_t limit = static_cast<size_t>(std::max(0, max_size));
  using LEAF = CUT_LEAF;
  CDB_SGATE_NODE* head = root->get_my_node();
  CUT_SCRATCH& work = cut_scratch();
  CONE_SET& inside = work.m_inside;
  inside.clear();
  inside.insert(head);
  size_t cone_size = 1;
  std::vector<LEAF>& leaves = work.m_leaves;
  leaves.clear();
  std::vector<CDB_SGATE_OTERM*>& sources = work.m_sources;
  cone_sources(head, sources);
  for (CDB_SGATE_OTERM* s : sources) leaves.push_back(LEAF{s, 1});
  std::vector<LEAF>& best = work.m_best;
  best.clear();
  std::vector<LEAF>& kept = work.m_kept;  // the leaves of each step
  std::vector<LEAF>& fresh = work.m_fresh;
  size_t best_volume = 0;
  const size_t trivial_size = leaves.size();
  if (leaves.size() <= limit) {
    best = leaves;
    best_volume = 1;
  }
  for (;;) {
    int choice = -1;
    size_t choice_size = 0;
    int choice_depth = 0;
    for (size_t i = 0; i < leaves.size(); ++i) {
      const LEAF& l = leaves[i];
      CDB_SGATE_NODE* m = l.m_oterm->get_my_node();
      if (!m || inside.count(m) || l.m_depth >= max_depth || !is_cone_logic(m, l.m_oterm, through_decoders)) continue;
      if (!allow_shared && !fanouts_inside(m, inside)) continue;
      size_t removed = 0;
      for (const LEAF& x : leaves) removed += x.m_oterm->get_my_node() == m;
      cone_sources(m, sources);
      size_t added = 0;
      for (CDB_SGATE_OTERM* s : sources) {
        bool present = inside.count(s->get_my_node()) != 0;
        for (const LEAF& x : leaves) present |= x.m_oterm == s;
        added += !present;
      }
      size_t new_size = leaves.size() - removed + added;
      if (choice < 0 || new_size < choice_size || (new_size == choice_size && l.m_depth < choice_depth)) {
        choice = static_cast<int>(i);
        choice_size = new_size;
        choice_depth = l.m_depth;
      }
    }
    // While no cut within the size has been met (a root with more distinct drivers than the
    // size), the growth may pass through larger cuts, up to twice the trivial cut.
    const size_t ceiling = best_volume == 0 ? 2 * trivial_size + limit + 2 : limit + 2;
    if (choice < 0 || choice_size > ceiling) break;
    CDB_SGATE_NODE* m = leaves[static_cast<size_t>(choice)].m_oterm->get_my_node();
    inside.insert(m);
    ++cone_size;
    int depth = max_depth;
    size_t at = leaves.size();
    kept.clear();
    for (size_t i = 0; i < leaves.size(); ++i) {
      if (leaves[i].m_oterm->get_my_node() == m) {
        depth = std::min(depth, leaves[i].m_depth);
        if (at == leaves.size()) at = kept.size();
      } else {
        kept.push_back(leaves[i]);
      }
    }
    cone_sources(m, sources);
    fresh.clear();
    for (CDB_SGATE_OTERM* s : sources) {
      bool present = inside.count(s->get_my_node()) != 0;  // computed inside the cone already
      for (LEAF& x : kept)
        if (x.m_oterm == s) {
          present = true;
          x.m_depth = std::min(x.m_depth, depth + 1);
        }
      if (!present) fresh.push_back(LEAF{s, depth + 1});
    }
    kept.insert(kept.begin() + static_cast<long>(std::min(at, kept.size())), fresh.begin(), fresh.end());
    leaves.swap(kept);
    if (leaves.size() <= limit &&
        (cone_size > best_volume || (cone_size == best_volume && leaves.size() < best.size()))) {
      best = leaves;
      best_volume = cone_size;
    }
  }
  if (best_volume == 0) return false;
  for (const LEAF& l : best) cut.push_back(l.m_oterm);
  if (rank_order)
    std::stable_sort(cut.begin(), cut.end(), [](const CDB_SGATE_OTERM* a, const CDB_SGATE_OTERM* b) {
      if (a->m_rank != b->m_rank) return a->m_rank < b->m_rank;
      return oterm_key(a) < oterm_key(b);
    });
  volume = static_cast<int>(best_volume);
  return true;
}

namespace {

// All cuts of the root's node over a region of cone logic: per node, the products of its drivers'
// options (the driver itself, or a cut of the driver's node when that node is in the region), at
// most `cap` per node, smallest first.
std::vector<CUT_KEYS> enumerate_cuts(CDB_SGATE_OTERM* root, int max_depth, size_t k, bool fanout_free, size_t cap) {
  CDB_SGATE_NODE* head = root->get_my_node();
  std::unordered_set<const CDB_SGATE_NODE*> region{head};
  std::unordered_map<const CDB_SGATE_NODE*, int> depth{{head, 0}};
  std::vector<CDB_SGATE_OTERM*> sources;
  // Grow the region until nothing more may join.
  for (bool grew = true; grew;) {
    grew = false;
    std::vector<const CDB_SGATE_NODE*> members(region.begin(), region.end());
    std::sort(members.begin(), members.end(),
              [](const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b) { return a->get_id() < b->get_id(); });
    for (const CDB_SGATE_NODE* n : members) {
      cone_sources(n, sources);
      for (CDB_SGATE_OTERM* s : sources) {
        CDB_SGATE_NODE* m = s->get_my_node();
        if (!m || region.count(m) || depth[n] + 1 >= max_depth) continue;
        if (!SUTIL_YYNET_MANAGER::is_cone_logic(m, s)) continue;
        if (fanout_free && !fanouts_inside(m, region)) continue;
        region.insert(m);
        depth[m] = depth[n] + 1;
        grew = true;
      }
    }
    if (!fanout_free) {
      // Depths may shrink through reconvergence; keep the smallest.
      for (const CDB_SGATE_NODE* n : members) {
        cone_sources(n, sources);
        for (CDB_SGATE_OTERM* s : sources)
          if (region.count(s->get_my_node()) && depth[s->get_my_node()] > depth[n] + 1)
            depth[s->get_my_node()] = depth[n] + 1;
      }
    }
  }
  // Drivers first.
  std::vector<const CDB_SGATE_NODE*> order;
  std::unordered_set<const CDB_SGATE_NODE*> placed;
  std::vector<std::pair<const CDB_SGATE_NODE*, size_t>> stack{{head, 0}};
  std::unordered_map<const CDB_SGATE_NODE*, std::vector<CDB_SGATE_OTERM*>> drivers;
  while (!stack.empty()) {
    auto& [n, next] = stack.back();
    auto& ds = drivers[n];
    if (next == 0) cone_sources(n, ds);
    if (next < ds.size()) {
      CDB_SGATE_NODE* m = ds[next++]->get_my_node();
      if (m && region.count(m) && !placed.count(m) && m != head) {
        bool open = false;
        for (const auto& f : stack) open |= f.first == m;
        if (!open) stack.push_back({m, 0});
      }
      continue;
    }
    placed.insert(n);
    order.push_back(n);
    stack.pop_back();
  }
  std::unordered_map<const CDB_SGATE_NODE*, std::vector<CUT_KEYS>> cuts;
  CUT_KEYS merged;
  for (const CDB_SGATE_NODE* n : order) {
    std::vector<CUT_KEYS> acc{CUT_KEYS()};
    for (CDB_SGATE_OTERM* s : drivers[n]) {
      std::vector<CUT_KEYS> options{CUT_KEYS{s}};
      auto found = cuts.find(s->get_my_node());
      if (found != cuts.end()) options.insert(options.end(), found->second.begin(), found->second.end());
      std::set<CUT_KEYS, bool (*)(const CUT_KEYS&, const CUT_KEYS&)> next(
          [](const CUT_KEYS& a, const CUT_KEYS& b) {
            if (a.size() != b.size()) return a.size() < b.size();
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), key_less);
          });
      for (const CUT_KEYS& a : acc)
        for (const CUT_KEYS& o : options)
          if (unite(a, o, k, merged)) next.insert(merged);
      acc.assign(next.begin(), next.end());
      if (acc.size() > cap) acc.resize(cap);
    }
    cuts[n] = std::move(acc);
  }
  return cuts[head];
}

}  // namespace

void SUTIL_YYNET_MANAGER::get_all_ff_cuts(CDB_SGATE_OTERM* root, int max_depth, int max_size,
                                          std::vector<SUTIL_YYNET_CUT>& cuts, std::vector<int>& volumes) {
  CDB_ASSERT(root != nullptr && root->get_my_node() != nullptr);
  rtl_host_record_call("SUTIL_YYNET_MANAGER::get_all_ff_cuts");
  cuts.clear();
  volumes.clear();
  std::vector<CDB_SGATE_OTERM*> trivial;
  cone_sources(root->get_my_node(), trivial);
  std::vector<CUT_KEYS> all = enumerate_cuts(root, max_depth, static_cast<size_t>(std::max(0, max_size)), true, 256);
  CUT_KEYS trivial_sorted = trivial;
  std::sort(trivial_sorted.begin(), trivial_sorted.end(), key_less);
  if (trivial.size() <= static_cast<size_t>(std::max(0, max_size))) {
    cuts.push_back(SUTIL_YYNET_CUT{root, trivial});
    volumes.push_back(1);
  }
  for (CUT_KEYS& c : all) {
    if (c == trivial_sorted) continue;
    SUTIL_YYNET_CUT cut{root, std::move(c)};
    volumes.push_back(get_cone_volume(cut));
    cuts.push_back(std::move(cut));
  }
}

std::vector<SUTIL_YYNET_CUT> SUTIL_YYNET_MANAGER::get_all_cuts(CDB_SGATE_OTERM* root, int max_depth, int max_size,
                                                               CDB_SGATE_OTERM* required_leaf) {
  CDB_ASSERT(root != nullptr && root->get_my_node() != nullptr);
  rtl_host_record_call("SUTIL_YYNET_MANAGER::get_all_cuts");
  std::vector<SUTIL_YYNET_CUT> result;
  for (CUT_KEYS& c : enumerate_cuts(root, max_depth, static_cast<size_t>(std::max(0, max_size)), false, 64)) {
    if (required_leaf && std::find(c.begin(), c.end(), required_leaf) == c.end()) continue;
    result.push_back(SUTIL_YYNET_CUT{root, std::move(c)});
  }
  return result;
}

std::vector<CDB_SGATE_NODE*> SUTIL_YYNET_MANAGER::get_cone(const SUTIL_YYNET_CUT& cut) {
  return get_cone(cut.m_root, cut.m_leaves);
}

std::vector<CDB_SGATE_NODE*> SUTIL_YYNET_MANAGER::get_cone(CDB_SGATE_OTERM* root,
                                                           const std::vector<CDB_SGATE_OTERM*>& leaves) {
  CDB_ASSERT(root != nullptr && root->get_my_node() != nullptr);
  std::unordered_set<const CDB_SGATE_OTERM*> leaf_set(leaves.begin(), leaves.end());
  std::vector<CDB_SGATE_NODE*> cone;
  std::unordered_set<const CDB_SGATE_NODE*> placed;
  std::vector<std::pair<CDB_SGATE_NODE*, size_t>> stack{{root->get_my_node(), 0}};
  std::vector<std::vector<CDB_SGATE_OTERM*>> drivers(1);
  cone_sources(root->get_my_node(), drivers[0]);
  while (!stack.empty()) {
    auto& [n, next] = stack.back();
    std::vector<CDB_SGATE_OTERM*>& ds = drivers.back();
    if (next < ds.size()) {
      CDB_SGATE_OTERM* s = ds[next++];
      if (leaf_set.count(s)) continue;
      CDB_SGATE_NODE* m = s->get_my_node();
      if (placed.count(m)) continue;
      if (!is_cone_logic(m, s))
        MSG_INTERNAL_ERROR::report("the leaves do not cut the cone of the root", "CDB", __FILE__, __LINE__);
      for (const auto& f : stack)
        if (f.first == m) MSG_INTERNAL_ERROR::report("combinational cycle in a cone", "CDB", __FILE__, __LINE__);
      stack.push_back({m, 0});
      drivers.emplace_back();
      cone_sources(m, drivers.back());
      continue;
    }
    placed.insert(n);
    cone.push_back(n);
    stack.pop_back();
    drivers.pop_back();
  }
  return cone;
}
