// The host BDD package: reduced ordered binary decision diagrams with a shared unique table, one
// computed cache, reference-counted value handles and in-place variable reordering.
//
// - BDD_WBDD_MGR owns every node. A BDD_WBDD handle is a value type: copying, assigning and
//   destroying a handle carry the node's reference count, and a node that no handle (directly or
//   through its parents) keeps alive is dead. Dead nodes stay in the unique table, where a later
//   operation may revive them, until a garbage collection frees them.
// - Complement edges are optional (constructor flag). Without them every function has its own
//   node and negation is a cached recursive operation; with them a function and its complement
//   share one node and negation is free.
// - Levels count from 0 at the root of the order; variable v sits at level `level_of_var(v)`.
//   Until the order is changed, variable i sits at level i. Reordering works in place: every
//   handle keeps its node index and its function.
// - The node index of a handle (`node_index`) is a 32-bit identity: two handles of one manager
//   hold the same index exactly when they are the same function. It survives reordering and
//   garbage collection for as long as some handle keeps the node alive.
// - An operation that would grow the manager past its node limit (`set_node_limit`) gives up and
//   returns a null handle (`is_null`). Without a limit only running out of the table's address
//   space aborts an operation.
// - Managers are not thread-safe; handles of different managers never mix (internal error).
//   Every handle must be released before its manager: destroying a manager while handles are
//   alive is an internal error (which ends the program, since it happens in a destructor).
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class BDD_WBDD_MGR;

class GW_HOST_API BDD_WBDD {
 public:
  BDD_WBDD() = default;
  BDD_WBDD(const BDD_WBDD& other);
  BDD_WBDD(BDD_WBDD&& other) noexcept;
  BDD_WBDD& operator=(const BDD_WBDD& other);
  BDD_WBDD& operator=(BDD_WBDD&& other) noexcept;
  ~BDD_WBDD();

  // A null handle holds no function: default-constructed, moved from, or an aborted result.
  bool is_null() const { return m_mgr == nullptr; }
  BDD_WBDD_MGR* get_manager() const { return m_mgr; }
  // The 32-bit identity of the function (node and complement bit).
  uint32_t node_index() const { return m_edge; }

  bool is_constant() const;
  bool is_true() const;
  bool is_false() const;
  // Top variable and its level; a constant has variable -1 and level BDD_WBDD::CONST_LEVEL,
  // below every real level.
  static constexpr int CONST_LEVEL = 0x7fffffff;
  int variable() const;
  int level() const;
  // The cofactors of the function by its top variable (= 0 and = 1); a constant returns itself.
  BDD_WBDD low_child() const;
  BDD_WBDD high_child() const;

  BDD_WBDD operator!() const;
  BDD_WBDD operator~() const { return !*this; }
  BDD_WBDD operator&(const BDD_WBDD& g) const;
  BDD_WBDD operator|(const BDD_WBDD& g) const;
  BDD_WBDD operator^(const BDD_WBDD& g) const;
  BDD_WBDD& operator&=(const BDD_WBDD& g);
  BDD_WBDD& operator|=(const BDD_WBDD& g);
  BDD_WBDD& operator^=(const BDD_WBDD& g);
  bool operator==(const BDD_WBDD& g) const { return m_mgr == g.m_mgr && m_edge == g.m_edge; }
  bool operator!=(const BDD_WBDD& g) const { return !(*this == g); }

  // this ? then_f : else_f.
  BDD_WBDD Ite(const BDD_WBDD& then_f, const BDD_WBDD& else_f) const;
  // The function with variable var replaced by g.
  BDD_WBDD Compose(const BDD_WBDD& g, int var) const;
  // Generalised cofactor by c: agrees with the function wherever c holds; constrain by a
  // literal is the cofactor. Constrain(false) is false.
  BDD_WBDD Constrain(const BDD_WBDD& c) const;
  // Restrict by c: agrees with the function wherever c holds and depends on no variable the
  // function does not depend on. Restrict(false) is false.
  BDD_WBDD Restrict(const BDD_WBDD& c) const;
  // A function that agrees with this one wherever care holds, no larger than this one and
  // with no support variable this one lacks.
  BDD_WBDD Simplify(const BDD_WBDD& care) const;
  // Quantification over the variables of cube (any conjunction of literals; only its support
  // counts).
  BDD_WBDD Exist(const BDD_WBDD& cube) const;
  BDD_WBDD ForAll(const BDD_WBDD& cube) const;
  // One satisfying path as a cube of the literals on it (false for the false function).
  BDD_WBDD satisfy() const;

  // Support variables in ascending variable index.
  void build_support(std::vector<int>& vars) const;
  void build_support(std::vector<int>* vars) const { build_support(*vars); }
  int support_size() const;
  // Nodes of this BDD, constant nodes included.
  int size() const;
  bool depends_on(int var) const;

  // The distinct functions at levels >= level reached by an edge from a node above level
  // (constants included), in depth-first order, low edge first. Empty when the function has no
  // node above level; otherwise at least two entries (the lowest node above the level has two
  // different children), with or without complement edges.
  void get_cut_nodes(int level, std::vector<BDD_WBDD>* cut) const;

  void print_dot(FILE* out) const;
  bool print_dot(const char* file_name) const;

 private:
  friend class BDD_WBDD_MGR;
  BDD_WBDD(BDD_WBDD_MGR* mgr, uint32_t edge);  // takes a reference on the node
  // The manager's recursive worker rec over this function and g.
  BDD_WBDD apply(const BDD_WBDD& g, uint32_t (BDD_WBDD_MGR::*rec)(uint32_t, uint32_t)) const;
  BDD_WBDD quantify(const BDD_WBDD& cube, uint32_t (BDD_WBDD_MGR::*rec)(uint32_t, uint32_t)) const;
  BDD_WBDD_MGR* m_mgr = nullptr;
  uint32_t m_edge = 0;
};

class GW_HOST_API BDD_WBDD_MGR {
 public:
  // num_vars variables at levels 0..num_vars-1; node_capacity and cache_size are initial sizes
  // (both grow on demand); auto_reorder lets garbage_collect() sift when the live node count
  // has doubled since the last reordering.
  BDD_WBDD_MGR(unsigned num_vars, unsigned node_capacity = 1000, unsigned cache_size = 50000,
               bool complement_edges = true, bool auto_reorder = false);
  ~BDD_WBDD_MGR();
  BDD_WBDD_MGR(const BDD_WBDD_MGR&) = delete;
  BDD_WBDD_MGR& operator=(const BDD_WBDD_MGR&) = delete;

  bool uses_complement_edges() const { return m_comp; }
  int num_vars() const { return static_cast<int>(m_var2level.size()); }
  // The manager's number of variables (= number of levels).
  int support_size() const { return num_vars(); }
  // Adds variables up to n at the bottom of the order, in index order.
  void raise_num_vars(unsigned n);

  BDD_WBDD true_bdd();
  BDD_WBDD false_bdd();
  // The variable i (and its complement); an index past the last variable raises the count.
  BDD_WBDD ithvar(int i);
  BDD_WBDD nithvar(int i);

  // Live nodes, constant nodes included.
  int size() const;
  // Nodes shared by a vector of BDDs, constant nodes included; null entries count nothing.
  int size(const std::vector<BDD_WBDD>& bdds) const;
  // Live nodes per level, levels 0..num_vars()-1.
  std::vector<int> node_counts_by_level() const;
  void node_counts_by_level(std::vector<int>& counts) const { counts = node_counts_by_level(); }

  int variable_at(int level) const;
  int level_of_var(int var) const;

  // ---- reordering (handles keep their functions and node indices) ----
  // Exchanges two variables that sit at adjacent levels.
  void swap_adjacent_variables(int v, int w);
  // order[l] = the variable to put at level l, for l < n; the other variables follow in their
  // current relative order.
  void order_variables(const int* order, int n);
  void order_variables(const unsigned* order, int n);
  void order_variables(const std::vector<int>& order) {
    order_variables(order.data(), static_cast<int>(order.size()));
  }
  // Sifting. max_vars: how many variables to sift, largest levels first (0 = all);
  // max_growth_pct: how far the size may grow while a variable moves (0 = 120 %);
  // level_limit: -1 sifts over all levels, L >= 0 reorders only levels 0..L-1 among
  // themselves. Returns the number of adjacent swaps made.
  int sifting_reorder(int max_vars, int max_growth_pct, int level_limit);
  // Tries every order of up to 8 variables and keeps the smallest (sifting beyond 8).
  void exhaustive_perm();
  // Bracket a series of reordering calls; the manager collects garbage once at the start.
  void begin_reorder();
  void end_reorder();
  // Keeps the creation order: no automatic reordering from here on.
  void disable_reorder();
  bool reorder_disabled() const { return m_reorder_disabled; }

  // ---- cuts of a BDD by a level ----
  void get_cut_nodes(const BDD_WBDD& head, int level, std::vector<BDD_WBDD>* cut) const;
  // head with every cut function (see get_cut_nodes) replaced by the constant values[i].
  BDD_WBDD assign_cut_node_values(const BDD_WBDD& head, int level,
                                  const std::vector<BDD_WBDD>& cut,
                                  const std::vector<bool>& values);
  template <class T>
  BDD_WBDD assign_cut_node_values(const BDD_WBDD& head, int level,
                                  const std::vector<BDD_WBDD>& cut, const std::vector<T>& values) {
    std::vector<bool> v(values.size());
    for (size_t i = 0; i < values.size(); ++i) v[i] = values[i] != 0;
    return assign_cut_node_values(head, level, cut, v);
  }

  // Frees every dead node; with automatic reordering on, may sift afterwards.
  void garbage_collect();

  // ---- limits and statistics ----
  // Operations abort (null result) when the table would hold more than limit nodes, dead
  // ones included (0 = no limit). Garbage is collected before giving up.
  void set_node_limit(unsigned limit) { m_node_limit = limit; }
  unsigned get_node_limit() const { return m_node_limit; }
  // Nodes in the table, dead ones included, and the dead among them.
  unsigned table_nodes() const { return m_keys; }
  unsigned dead_nodes() const { return m_dead; }
  unsigned num_garbage_collections() const { return m_gc_count; }
  // Handles alive on this manager.
  unsigned live_handles() const { return m_handles; }
  unsigned long long cache_lookups() const { return m_cache_lookups; }
  unsigned long long cache_hits() const { return m_cache_hits; }

  // ---- text and dot output ----
  // The variable order, level 0 first, as one line: to the stream given here, or (null, the
  // default) to the host's debug channel at level 2.
  void set_dump_stream(FILE* out) { m_dump = out; }
  void dump_variable_order() const;
  void debug_dump_table(FILE* out) const;
  void fprint_table_as_dot(FILE* out) const;
  bool fprint_table_as_dot(const char* file_name) const;
  void fprint_bdds_as_dot(FILE* out, const std::vector<BDD_WBDD>& bdds) const;
  bool fprint_bdds_as_dot(const char* file_name, const std::vector<BDD_WBDD>& bdds) const;

 private:
  friend class BDD_WBDD;

  struct NODE {
    uint32_t var;   // variable index; CONST_VAR for constants, FREE_VAR on the free list
    uint32_t low;   // edge taken when var = 0
    uint32_t high;  // edge taken when var = 1 (never complemented)
    uint32_t next;  // chain in the variable's unique subtable
    uint32_t ref;   // references from live parents and handles
  };
  struct SUBTABLE {
    std::vector<uint32_t> buckets;  // node indices, 0 = end of chain
    uint32_t keys = 0;
  };
  struct CACHE_ENTRY {
    uint32_t op = 0;  // 0 = empty
    uint32_t f = 0, g = 0, h = 0, r = 0;
  };

  static constexpr uint32_t CONST_VAR = 0xffffffffu;
  static constexpr uint32_t FREE_VAR = 0xfffffffeu;
  static constexpr uint32_t INVALID = 0xffffffffu;
  static constexpr uint32_t REF_MAX = 0xffffffffu;

  // edges
  uint32_t true_edge() const { return 0; }
  uint32_t false_edge() const { return m_false; }
  bool is_const_edge(uint32_t e) const { return m_nodes[e >> 1].var == CONST_VAR; }
  uint32_t var_of(uint32_t e) const { return m_nodes[e >> 1].var; }
  int level_of_edge(uint32_t e) const {
    uint32_t v = m_nodes[e >> 1].var;
    return v == CONST_VAR ? BDD_WBDD::CONST_LEVEL : m_var2level[v];
  }
  uint32_t low_of(uint32_t e) const { return m_nodes[e >> 1].low ^ (e & 1); }
  uint32_t high_of(uint32_t e) const { return m_nodes[e >> 1].high ^ (e & 1); }
  void cofactors(uint32_t e, int level, uint32_t& e0, uint32_t& e1) const {
    if (level_of_edge(e) == level) {
      e0 = low_of(e);
      e1 = high_of(e);
    } else {
      e0 = e1 = e;
    }
  }

  // node table
  uint32_t mk(uint32_t var, uint32_t low, uint32_t high);
  bool grow_nodes(size_t min_free);
  void resize_subtable(SUBTABLE& st, size_t buckets);
  uint32_t bucket_of(const SUBTABLE& st, uint32_t low, uint32_t high) const;
  void ref_edge(uint32_t e);
  void deref_edge(uint32_t e);
  void free_dead_nodes();
  void begin_op();
  bool over_limit() const;

  // computed cache
  bool cache_lookup(uint32_t op, uint32_t f, uint32_t g, uint32_t h, uint32_t& r);
  void cache_insert(uint32_t op, uint32_t f, uint32_t g, uint32_t h, uint32_t r);
  void cache_clear();
  void cache_resize(size_t entries);

  // recursive workers (INVALID = aborted)
  uint32_t neg(uint32_t f);
  uint32_t not_rec(uint32_t f);
  uint32_t and_rec(uint32_t f, uint32_t g);
  uint32_t or_rec(uint32_t f, uint32_t g);
  uint32_t and_or_rec(uint32_t f, uint32_t g, bool is_or);
  template <class REC>
  uint32_t split2(uint32_t op, uint32_t f, uint32_t g, REC&& rec);
  uint32_t xor_rec(uint32_t f, uint32_t g);
  uint32_t ite_rec(uint32_t f, uint32_t g, uint32_t h);
  uint32_t compose_rec(uint32_t f, uint32_t var, int var_level, uint32_t g);
  uint32_t constrain_rec(uint32_t f, uint32_t c);
  uint32_t restrict_rec(uint32_t f, uint32_t c);
  uint32_t care_rec(uint32_t f, uint32_t c, bool is_restrict);
  uint32_t exist_rec(uint32_t f, uint32_t cube);
  uint32_t forall_rec(uint32_t f, uint32_t cube);
  // Existential (OR of the cofactors) or universal (AND) quantification over the cube's variables.
  uint32_t quantify_rec(uint32_t f, uint32_t cube, bool universal);
  uint32_t positive_cube(uint32_t cube);
  uint32_t var_edge(uint32_t var);

  // traversal helpers
  uint32_t next_epoch() const;
  int dag_size(const uint32_t* roots, size_t n) const;
  void support_of(uint32_t f, std::vector<int>& vars) const;
  bool edge_depends_on(uint32_t f, int var) const;
  void cut_edges(uint32_t head, int level, std::vector<uint32_t>& cut) const;
  void write_dot(FILE* out, const std::vector<uint32_t>& roots, bool label_roots) const;

  // reordering
  void prepare_reorder();
  void finish_reorder();
  bool swap_levels(int level);
  void move_var_to_level(int var, int level);
  int live_size() const { return static_cast<int>(m_keys - m_dead + m_num_consts); }

  BDD_WBDD wrap(uint32_t e);
  template <class FN>
  BDD_WBDD run_op(FN&& fn);
  void check_handle(const BDD_WBDD& f) const;
  static void check_pair(const BDD_WBDD& f, const BDD_WBDD& g);

  bool m_comp;
  bool m_auto_reorder;
  bool m_reorder_disabled = false;
  bool m_cache_dirty = false;
  int m_reorder_depth = 0;
  uint32_t m_false;
  uint32_t m_num_consts;
  uint32_t m_keys = 0;  // internal nodes in the table
  uint32_t m_dead = 0;
  uint32_t m_node_limit = 0;
  uint32_t m_gc_count = 0;
  uint32_t m_handles = 0;
  int m_size_at_reorder = 0;
  std::vector<NODE> m_nodes;
  std::vector<uint32_t> m_free;  // free node indices, lowest last
  std::vector<SUBTABLE> m_sub;   // by variable
  std::vector<int> m_var2level;
  std::vector<int> m_level2var;
  std::vector<CACHE_ENTRY> m_cache;
  uint32_t m_cache_mask = 0;
  unsigned long long m_cache_lookups = 0;
  unsigned long long m_cache_hits = 0;
  mutable std::vector<uint32_t> m_mark;  // traversal epochs by node
  mutable uint32_t m_epoch = 0;
  mutable std::vector<uint32_t> m_stack;
  std::vector<uint32_t> m_scratch;
  FILE* m_dump = nullptr;
};

// Writes the manager's node table, level by level, as text.
GW_HOST_API void bdd_debug_dump_table(const BDD_WBDD_MGR* mgr, FILE* out);
