// The host BDD package (see bdd_wbdd.h for the model).
//
// Storage: one node array; node 0 is the constant true node and, without complement edges, node
// 1 the constant false node. An edge is (node index << 1) | complement bit. Every variable has a
// unique subtable of chained buckets keyed by (low, high). A node's reference count counts its
// live parents and the handles on it; a node with count 0 is dead and does not count its
// children. Operations never free nodes, so their intermediate results need no protection: the
// garbage collector runs only between operations (at their start, or when asked).
//
// Reordering swaps adjacent levels in place: the nodes of the upper variable that depend on the
// lower one are rewritten as nodes of the lower variable, keeping their index and function, and
// nodes of the former lower level that lose their last parent are freed at once, so during a
// reordering every node in the table is live and the live count is exact after every swap.
#include "bdd_wbdd.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "gen_debug.h"
#include "msg_internal_error.h"

namespace {

// Values start at 1 so that OP_NONE can mark an empty cache entry. They must also stay below 256,
// because compose_rec packs the variable number into the bits above the low eight of its operation
// key.
enum BDD_OP : uint32_t {
  OP_NONE = 0,
  OP_NOT,
  OP_AND,
  OP_OR,
  OP_XOR,
  OP_ITE,
  OP_COMPOSE,
  OP_CONSTRAIN,
  OP_RESTRICT,
  OP_EXIST,
  OP_FORALL,
};

// An edge is the node index shifted left by one, so 2^28 nodes need 29 bits and fit in the 32-bit
// edge.
constexpr size_t MAX_NODES = size_t(1) << 28;
constexpr size_t MAX_CACHE = size_t(1) << 21;
constexpr size_t MIN_CACHE = size_t(1) << 12;
// compose_rec stores the variable as var << 8 in a 32-bit key. The largest variable, 2^24 - 1,
// just fills the upper 24 bits; a higher bound would make different variables share cache entries.
constexpr unsigned MAX_VARS = 1u << 24;

// Smallest power of two not below n: 5 gives 8, 8 gives 8 and 0 gives 1. The cache size must be
// such a power because its index is taken with a mask.
size_t pow2_at_least(size_t n) {
  size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// The final shift folds high bits into the low ones, which matters because both users, bucket_of
// and the computed cache, keep just the low bits of the result.
inline uint64_t mix(uint64_t h) {
  h ^= h >> 31;
  h *= 0x7fb5d329728ea185ull;
  h ^= h >> 27;
  h *= 0x81dadef4bc2dd44dull;
  h ^= h >> 33;
  return h;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------------------------

BDD_WBDD::BDD_WBDD(BDD_WBDD_MGR* mgr, uint32_t edge) : m_mgr(mgr), m_edge(edge) {
  // A handle owns one reference on its edge, which keeps the node and everything below it through
  // garbage collection. The separate handle count lets the manager's destructor detect handles
  // that are still alive.
  m_mgr->ref_edge(m_edge);
  ++m_mgr->m_handles;
}

BDD_WBDD::BDD_WBDD(const BDD_WBDD& other) : m_mgr(other.m_mgr), m_edge(other.m_edge) {
  if (m_mgr) {
    m_mgr->ref_edge(m_edge);
    ++m_mgr->m_handles;
  }
}

// The reference and the handle count pass to the new object unchanged, so no counter is touched;
// the source becomes a null handle and its destructor then does nothing.
BDD_WBDD::BDD_WBDD(BDD_WBDD&& other) noexcept : m_mgr(other.m_mgr), m_edge(other.m_edge) {
  other.m_mgr = nullptr;
  other.m_edge = 0;
}

BDD_WBDD& BDD_WBDD::operator=(const BDD_WBDD& other) {
  if (this == &other) return *this;
  // The new edge is referenced before the old one is released. When both share nodes, this spares
  // the shared part from dropping to zero and being revived again.
  if (other.m_mgr) {
    other.m_mgr->ref_edge(other.m_edge);
    ++other.m_mgr->m_handles;
  }
  if (m_mgr) {
    m_mgr->deref_edge(m_edge);
    --m_mgr->m_handles;
  }
  m_mgr = other.m_mgr;
  m_edge = other.m_edge;
  return *this;
}

BDD_WBDD& BDD_WBDD::operator=(BDD_WBDD&& other) noexcept {
  if (this == &other) return *this;
  if (m_mgr) {
    m_mgr->deref_edge(m_edge);
    --m_mgr->m_handles;
  }
  m_mgr = other.m_mgr;
  m_edge = other.m_edge;
  other.m_mgr = nullptr;
  other.m_edge = 0;
  return *this;
}

BDD_WBDD::~BDD_WBDD() {
  if (m_mgr) {
    m_mgr->deref_edge(m_edge);
    --m_mgr->m_handles;
  }
}

bool BDD_WBDD::is_constant() const {
  CDB_ASSERT(m_mgr);
  return m_mgr->is_const_edge(m_edge);
}

bool BDD_WBDD::is_true() const {
  CDB_ASSERT(m_mgr);
  // Nodes are unique and reduced, so equal functions in one manager have equal edges, and one
  // integer comparison decides the question.
  return m_edge == m_mgr->true_edge();
}

bool BDD_WBDD::is_false() const {
  CDB_ASSERT(m_mgr);
  return m_edge == m_mgr->false_edge();
}

int BDD_WBDD::variable() const {
  CDB_ASSERT(m_mgr);
  return m_mgr->is_const_edge(m_edge) ? -1 : static_cast<int>(m_mgr->var_of(m_edge));
}

int BDD_WBDD::level() const {
  CDB_ASSERT(m_mgr);
  return m_mgr->level_of_edge(m_edge);
}

// A constant is its own child, so a caller that walks down must test is_constant to stop; there is
// no null handle at the bottom.
BDD_WBDD BDD_WBDD::low_child() const {
  CDB_ASSERT(m_mgr);
  if (m_mgr->is_const_edge(m_edge)) return *this;
  return BDD_WBDD(m_mgr, m_mgr->low_of(m_edge));
}

BDD_WBDD BDD_WBDD::high_child() const {
  CDB_ASSERT(m_mgr);
  if (m_mgr->is_const_edge(m_edge)) return *this;
  return BDD_WBDD(m_mgr, m_mgr->high_of(m_edge));
}

BDD_WBDD BDD_WBDD::operator!() const {
  CDB_ASSERT(m_mgr);
  uint32_t f = m_edge;
  // With complement edges this only flips bit 0 of the edge and makes no node; without them it
  // builds the negated graph and can run into the node limit.
  return m_mgr->run_op([&] { return m_mgr->neg(f); });
}

// Shared entry of the binary operators. The edges are copied out first and rec runs inside run_op,
// which may collect garbage beforehand; the operands survive that because their handles hold
// references.
BDD_WBDD BDD_WBDD::apply(const BDD_WBDD& g, uint32_t (BDD_WBDD_MGR::*rec)(uint32_t, uint32_t)) const {
  BDD_WBDD_MGR::check_pair(*this, g);
  uint32_t f = m_edge, e = g.m_edge;
  return m_mgr->run_op([&] { return (m_mgr->*rec)(f, e); });
}

BDD_WBDD BDD_WBDD::operator&(const BDD_WBDD& g) const { return apply(g, &BDD_WBDD_MGR::and_rec); }

BDD_WBDD BDD_WBDD::operator|(const BDD_WBDD& g) const { return apply(g, &BDD_WBDD_MGR::or_rec); }

BDD_WBDD BDD_WBDD::operator^(const BDD_WBDD& g) const { return apply(g, &BDD_WBDD_MGR::xor_rec); }

// If the node limit stops the operation, the result is a null handle and replaces the left
// operand, whose old function is then lost to this handle. Callers working under a limit must test
// for null before using it again.
BDD_WBDD& BDD_WBDD::operator&=(const BDD_WBDD& g) { return *this = *this & g; }
BDD_WBDD& BDD_WBDD::operator|=(const BDD_WBDD& g) { return *this = *this | g; }
BDD_WBDD& BDD_WBDD::operator^=(const BDD_WBDD& g) { return *this = *this ^ g; }

// Computes (this AND then_f) OR (NOT this AND else_f) in one recursion. All three handles must
// belong to the same manager.
BDD_WBDD BDD_WBDD::Ite(const BDD_WBDD& then_f, const BDD_WBDD& else_f) const {
  BDD_WBDD_MGR::check_pair(*this, then_f);
  BDD_WBDD_MGR::check_pair(*this, else_f);
  uint32_t f = m_edge, g = then_f.m_edge, h = else_f.m_edge;
  return m_mgr->run_op([&] { return m_mgr->ite_rec(f, g, h); });
}

BDD_WBDD BDD_WBDD::Compose(const BDD_WBDD& g, int var) const {
  BDD_WBDD_MGR::check_pair(*this, g);
  CDB_ASSERT(var >= 0);
  if (var >= m_mgr->num_vars()) return *this;  // no node tests a variable that does not exist
  uint32_t f = m_edge, e = g.m_edge;
  // The level is looked up once here and passed down the recursion; that holds because no
  // reordering runs inside an operation.
  int vl = m_mgr->m_var2level[var];
  return m_mgr->run_op(
      [&] { return m_mgr->compose_rec(f, static_cast<uint32_t>(var), vl, e); });
}

BDD_WBDD BDD_WBDD::Constrain(const BDD_WBDD& c) const { return apply(c, &BDD_WBDD_MGR::constrain_rec); }

BDD_WBDD BDD_WBDD::Restrict(const BDD_WBDD& c) const { return apply(c, &BDD_WBDD_MGR::restrict_rec); }

BDD_WBDD BDD_WBDD::Simplify(const BDD_WBDD& care) const {
  // Restrict never adds support and keeps the function on the care set; it can still come out
  // larger than the function itself, and then the function is the simpler answer.
  BDD_WBDD r = Restrict(care);
  // A null result means the node limit was hit, and the unsimplified function is still a correct
  // answer, so this method hands back the original instead of a null handle. On equal size the
  // restricted form is taken.
  if (r.is_null() || r.size() > size()) return *this;
  return r;
}

// Quantification runs over the positive cube of the cube's support.
BDD_WBDD BDD_WBDD::quantify(const BDD_WBDD& cube, uint32_t (BDD_WBDD_MGR::*rec)(uint32_t, uint32_t)) const {
  BDD_WBDD_MGR::check_pair(*this, cube);
  uint32_t f = m_edge, c = cube.m_edge;
  return m_mgr->run_op([&] {
    // The cube is rebuilt inside the operation because making its nodes can also hit the limit.
    // INVALID is passed on so that run_op can collect garbage and try both steps again.
    uint32_t pc = m_mgr->positive_cube(c);
    return pc == BDD_WBDD_MGR::INVALID ? pc : (m_mgr->*rec)(f, pc);
  });
}

BDD_WBDD BDD_WBDD::Exist(const BDD_WBDD& cube) const { return quantify(cube, &BDD_WBDD_MGR::exist_rec); }

BDD_WBDD BDD_WBDD::ForAll(const BDD_WBDD& cube) const { return quantify(cube, &BDD_WBDD_MGR::forall_rec); }

// Returns one satisfying cube, or false for the false function. For x OR y with x on top, the low
// edge of x is not false, so x is set to 0; the low edge of y is false, so y is set to 1, giving
// NOT x AND y. Variables that the path skips do not appear in the cube.
BDD_WBDD BDD_WBDD::satisfy() const {
  CDB_ASSERT(m_mgr);
  uint32_t f = m_edge;
  BDD_WBDD_MGR* mgr = m_mgr;
  return mgr->run_op([&] {
    if (f == mgr->false_edge()) return f;
    // Walk one path to true, preferring the low edge, then build its cube bottom-up.
    std::vector<std::pair<uint32_t, bool>> lits;
    uint32_t e = f;
    while (!mgr->is_const_edge(e)) {
      uint32_t lo = mgr->low_of(e);
      // The two edges of a node always differ, so when the low edge is false the high one is not,
      // and the walk cannot end in false.
      if (lo != mgr->false_edge()) {
        lits.emplace_back(mgr->var_of(e), false);
        e = lo;
      } else {
        lits.emplace_back(mgr->var_of(e), true);
        e = mgr->high_of(e);
      }
    }
    uint32_t r = mgr->true_edge();
    // The literals were collected from the top down, so going backwards puts each new node above
    // the ones already built, as mk needs. A positive literal sends its low edge to false, a
    // negative one its high edge.
    for (size_t i = lits.size(); i-- > 0;) {
      r = lits[i].second ? mgr->mk(lits[i].first, mgr->false_edge(), r)
                         : mgr->mk(lits[i].first, r, mgr->false_edge());
      if (r == BDD_WBDD_MGR::INVALID) return r;
    }
    return r;
  });
}

void BDD_WBDD::build_support(std::vector<int>& vars) const {
  CDB_ASSERT(m_mgr);
  m_mgr->support_of(m_edge, vars);
}

int BDD_WBDD::support_size() const {
  std::vector<int> vars;
  build_support(vars);
  return static_cast<int>(vars.size());
}

// Constant nodes are counted too. A single variable has size 2 with complement edges (its node and
// the true node) and 3 without them, and a constant has size 1.
int BDD_WBDD::size() const {
  CDB_ASSERT(m_mgr);
  return m_mgr->dag_size(&m_edge, 1);
}

bool BDD_WBDD::depends_on(int var) const {
  CDB_ASSERT(m_mgr);
  // A variable the manager does not have is answered with false here, because edge_depends_on
  // indexes the level table without a check.
  if (var < 0 || var >= m_mgr->num_vars()) return false;
  return m_mgr->edge_depends_on(m_edge, var);
}

void BDD_WBDD::get_cut_nodes(int level, std::vector<BDD_WBDD>* cut) const {
  CDB_ASSERT(m_mgr);
  m_mgr->get_cut_nodes(*this, level, cut);
}

void BDD_WBDD::print_dot(FILE* out) const {
  CDB_ASSERT(m_mgr);
  m_mgr->write_dot(out, std::vector<uint32_t>{m_edge}, true);
}

bool BDD_WBDD::print_dot(const char* file_name) const {
  FILE* out = std::fopen(file_name, "wb");
  if (!out) return false;
  print_dot(out);
  std::fclose(out);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Manager: construction, variables, node table
// ---------------------------------------------------------------------------------------------

BDD_WBDD_MGR::BDD_WBDD_MGR(unsigned num_vars, unsigned node_capacity, unsigned cache_size,
                           bool complement_edges, bool auto_reorder)
    : m_comp(complement_edges),
      m_auto_reorder(auto_reorder),
      m_false(complement_edges ? 1u : 2u),
      m_num_consts(complement_edges ? 1u : 2u) {
  // The starting capacity is kept between 1024 and half the maximum, so a request of 0 still gives
  // a usable table and there is room to double at least once.
  size_t cap = std::max<size_t>(std::min<size_t>(node_capacity, MAX_NODES / 2), 1024);
  m_nodes.resize(cap);
  // The constants point to themselves and carry the saturated count. Without complement edges the
  // false node is node 1, whose edge is 2; with them false is edge 1, the complement of node 0.
  m_nodes[0] = NODE{CONST_VAR, 0, 0, 0, REF_MAX};
  if (!m_comp) m_nodes[1] = NODE{CONST_VAR, 2, 2, 0, REF_MAX};
  m_free.reserve(cap);
  // Slots are pushed from the highest index down because mk takes them from the back, so low
  // indices are used first.
  for (size_t i = cap; i-- > m_num_consts;) {
    m_nodes[i].var = FREE_VAR;
    m_free.push_back(static_cast<uint32_t>(i));
  }
  m_mark.assign(cap, 0);
  // A request of 5000 entries becomes 8192. Anything below 4096 is raised to it, and anything
  // above 2^21 is cut to that.
  cache_resize(std::min(pow2_at_least(std::max<size_t>(cache_size, MIN_CACHE)), MAX_CACHE));
  raise_num_vars(num_vars);
}

BDD_WBDD_MGR::~BDD_WBDD_MGR() {
  // A handle that outlives its manager would later touch freed memory.
  if (m_handles != 0)
    MSG_INTERNAL_ERROR::report("BDD manager destroyed while BDD handles are alive", "CDB", __FILE__,
                               __LINE__);
}

// Only adds variables; a smaller n changes nothing. Each new variable goes to the bottom level,
// even after a reordering, so existing nodes and the order among the old variables stay as they
// are.
void BDD_WBDD_MGR::raise_num_vars(unsigned n) {
  CDB_ASSERT(n <= MAX_VARS);
  while (m_var2level.size() < n) {
    int v = static_cast<int>(m_var2level.size());
    m_sub.emplace_back();
    // The bucket count must be a power of two, since bucket_of masks with the size minus one. It
    // starts at 8 and later only doubles.
    m_sub.back().buckets.assign(8, 0);
    m_var2level.push_back(static_cast<int>(m_level2var.size()));
    m_level2var.push_back(v);
  }
}

BDD_WBDD BDD_WBDD_MGR::true_bdd() { return BDD_WBDD(this, true_edge()); }
BDD_WBDD BDD_WBDD_MGR::false_bdd() { return BDD_WBDD(this, false_edge()); }

BDD_WBDD BDD_WBDD_MGR::ithvar(int i) {
  CDB_ASSERT(i >= 0);
  // Asking for an unknown variable creates it along with those below its number: ithvar(9) in a
  // manager with 3 variables leaves 10.
  if (i >= num_vars()) raise_num_vars(static_cast<unsigned>(i) + 1);
  return run_op([&] { return var_edge(static_cast<uint32_t>(i)); });
}

BDD_WBDD BDD_WBDD_MGR::nithvar(int i) {
  CDB_ASSERT(i >= 0);
  if (i >= num_vars()) raise_num_vars(static_cast<unsigned>(i) + 1);
  // With complement edges mk turns this into the same node that ithvar uses: low 0 and high 1 are
  // flipped to low 1 and high 0, and the returned edge carries the complement bit.
  return run_op([&] { return mk(static_cast<uint32_t>(i), true_edge(), false_edge()); });
}

uint32_t BDD_WBDD_MGR::var_edge(uint32_t var) { return mk(var, false_edge(), true_edge()); }

int BDD_WBDD_MGR::variable_at(int level) const {
  CDB_ASSERT(level >= 0 && level < num_vars());
  return m_level2var[level];
}

int BDD_WBDD_MGR::level_of_var(int var) const {
  CDB_ASSERT(var >= 0 && var < num_vars());
  return m_var2level[var];
}

uint32_t BDD_WBDD_MGR::bucket_of(const SUBTABLE& st, uint32_t low, uint32_t high) const {
  uint64_t h = mix((uint64_t(low) << 32) | high);
  return static_cast<uint32_t>(h) & static_cast<uint32_t>(st.buckets.size() - 1);
}

// Relinks the existing nodes into a new bucket array without moving them in the node array, so
// edges stay valid. The next index is read before the link is overwritten, as the rest of the old
// chain would be lost otherwise.
void BDD_WBDD_MGR::resize_subtable(SUBTABLE& st, size_t buckets) {
  std::vector<uint32_t> old;
  old.swap(st.buckets);
  st.buckets.assign(buckets, 0);
  for (uint32_t head : old) {
    for (uint32_t n = head; n;) {
      uint32_t next = m_nodes[n].next;
      uint32_t b = bucket_of(st, m_nodes[n].low, m_nodes[n].high);
      m_nodes[n].next = st.buckets[b];
      st.buckets[b] = n;
      n = next;
    }
  }
}

// Makes at least min_free new slots, normally by doubling the array. Returns false, with nothing
// changed, when the maximum leaves no room. The array may be reallocated, so no NODE reference or
// pointer may be kept across a call.
bool BDD_WBDD_MGR::grow_nodes(size_t min_free) {
  size_t old = m_nodes.size();
  size_t want = std::max(old * 2, old + min_free);
  size_t cap = std::min(want, MAX_NODES);
  if (cap < old + min_free) return false;
  m_nodes.resize(cap);
  m_mark.resize(cap, 0);
  // Lowest index handed out first.
  std::vector<uint32_t> fresh;
  fresh.reserve(cap - old);
  for (size_t i = cap; i-- > old;) {
    m_nodes[i].var = FREE_VAR;
    fresh.push_back(static_cast<uint32_t>(i));
  }
  // Slots that were already free go to the end of the list, where mk takes from, so they are used
  // up before the new higher indices.
  fresh.insert(fresh.end(), m_free.begin(), m_free.end());
  m_free.swap(fresh);
  // Keep the computed cache in proportion to the table.
  size_t want_cache = std::min(pow2_at_least(cap / 2), MAX_CACHE);
  // Growing the cache throws its contents away. That is allowed in the middle of a recursion,
  // because a lost entry only means that a result is computed again.
  if (want_cache > m_cache.size()) cache_resize(want_cache);
  return true;
}

// m_keys counts dead nodes as well as live ones, so garbage alone can reach the limit. That is why
// run_op collects and tries once more.
bool BDD_WBDD_MGR::over_limit() const { return m_node_limit != 0 && m_keys >= m_node_limit; }

// The only place where a new node enters the table, which keeps the graph reduced and free of
// duplicates. The variable must lie above the top variables of both children; this is not checked
// here. Returns INVALID when the limit is reached or the array cannot grow.
uint32_t BDD_WBDD_MGR::mk(uint32_t var, uint32_t low, uint32_t high) {
  if (low == high) return low;
  uint32_t c = 0;
  // Keeps the rule that a stored high edge is never complemented: both children are flipped and
  // the returned edge is complemented instead. Without one fixed form, a function and its negation
  // could each get their own node and edge comparison would no longer decide equality.
  if (m_comp && (high & 1)) {
    low ^= 1;
    high ^= 1;
    c = 1;
  }
  SUBTABLE& st = m_sub[var];
  uint32_t b = bucket_of(st, low, high);
  // Index 0 ends a chain; it is the true constant, which is in no subtable. The lookup comes
  // before the limit test, so existing nodes are still found when the table is full.
  for (uint32_t n = st.buckets[b]; n; n = m_nodes[n].next) {
    if (m_nodes[n].low == low && m_nodes[n].high == high) return (n << 1) | c;
  }
  if (over_limit()) return INVALID;
  if (m_free.empty() && !grow_nodes(1)) return INVALID;
  uint32_t n = m_free.back();
  m_free.pop_back();
  // The node starts with count 0 and does not yet reference its children. ref_edge adds those
  // references when the first parent or handle takes it.
  m_nodes[n] = NODE{var, low, high, st.buckets[b], 0};
  st.buckets[b] = n;
  ++st.keys;
  ++m_keys;
  ++m_dead;  // nothing references it yet
  // Doubling when there are more nodes than buckets keeps the average chain at one node or less.
  if (st.keys > st.buckets.size()) resize_subtable(st, st.buckets.size() * 2);
  return (n << 1) | c;
}

void BDD_WBDD_MGR::ref_edge(uint32_t e) {
  uint32_t n = e >> 1;
  NODE& nd = m_nodes[n];
  if (nd.var == CONST_VAR) return;
  CDB_ASSERT(nd.var != FREE_VAR);
  if (nd.ref != 0) {
    // A count that reaches REF_MAX stays there: neither ref_edge nor deref_edge changes it again,
    // so such a node is never freed. Counting on would wrap around and could free a node in use.
    if (nd.ref != REF_MAX) ++nd.ref;
    return;
  }
  // Reviving a dead node makes it count its children again.
  std::vector<uint32_t>& stack = m_stack;
  // The explicit stack avoids deep recursion on tall graphs. It is shared by several traversals,
  // so each one works only above the height it found on entry.
  size_t base = stack.size();
  stack.push_back(n);
  while (stack.size() > base) {
    uint32_t x = stack.back();
    stack.pop_back();
    NODE& d = m_nodes[x];
    if (d.var == CONST_VAR) continue;
    if (d.ref == 0) {
      d.ref = 1;
      --m_dead;
      stack.push_back(d.low >> 1);
      stack.push_back(d.high >> 1);
    } else if (d.ref != REF_MAX) {
      ++d.ref;
    }
  }
}

// Mirror of ref_edge: a node whose count reaches zero gives up its references on its children,
// which may die in turn. Nothing is freed here, so the edge stays readable and can be revived
// until the next collection.
void BDD_WBDD_MGR::deref_edge(uint32_t e) {
  uint32_t n = e >> 1;
  if (m_nodes[n].var == CONST_VAR) return;
  std::vector<uint32_t>& stack = m_stack;
  size_t base = stack.size();
  stack.push_back(n);
  while (stack.size() > base) {
    uint32_t x = stack.back();
    stack.pop_back();
    NODE& d = m_nodes[x];
    if (d.var == CONST_VAR || d.ref == REF_MAX) continue;
    CDB_ASSERT(d.ref > 0 && d.var != FREE_VAR);
    if (--d.ref == 0) {
      ++m_dead;
      stack.push_back(d.low >> 1);
      stack.push_back(d.high >> 1);
    }
  }
}

// Frees the nodes with count 0. Edges held only in local variables do not survive this, so it must
// not run while a recursion is in progress; indices of surviving nodes do not change.
void BDD_WBDD_MGR::free_dead_nodes() {
  if (m_dead == 0) return;
  // One pass over the node array in index order rebuilds every subtable from the survivors;
  // walking the chains instead would visit the nodes in hash order.
  for (SUBTABLE& st : m_sub) {
    std::fill(st.buckets.begin(), st.buckets.end(), 0u);
    st.keys = 0;
  }
  uint32_t freed = 0;
  m_free.clear();
  for (size_t i = m_num_consts; i < m_nodes.size(); ++i) {
    NODE& nd = m_nodes[i];
    if (nd.var == FREE_VAR) continue;
    // No parent needs updating: a node with a live parent has a count above zero, so the parents
    // of a dead node are dead themselves and go in the same pass.
    if (nd.ref == 0) {
      nd.var = FREE_VAR;
      ++freed;
      continue;
    }
    SUBTABLE& st = m_sub[nd.var];
    uint32_t b = bucket_of(st, nd.low, nd.high);
    nd.next = st.buckets[b];
    st.buckets[b] = static_cast<uint32_t>(i);
    ++st.keys;
  }
  CDB_ASSERT(freed == m_dead);
  m_keys -= freed;
  m_dead = 0;
  ++m_gc_count;
  // Drop cached results that mention a freed node.
  for (CACHE_ENTRY& ce : m_cache) {
    // A freed index will be given to another function, so an entry that kept it would return a
    // wrong result later. Unused operands are stored as 0, the true node, which is never free.
    if (ce.op == OP_NONE) continue;
    if (m_nodes[ce.f >> 1].var == FREE_VAR || m_nodes[ce.g >> 1].var == FREE_VAR ||
        m_nodes[ce.h >> 1].var == FREE_VAR || m_nodes[ce.r >> 1].var == FREE_VAR) {
      ce.op = OP_NONE;
    }
  }
  // Free slots in descending order, so the lowest index is handed out first.
  for (size_t i = m_nodes.size(); i-- > m_num_consts;)
    if (m_nodes[i].var == FREE_VAR) m_free.push_back(static_cast<uint32_t>(i));
}

// Runs before each operation, when only handles and their descendants need to survive. After a
// reordering the cache must be emptied first, since it may name nodes that the swaps freed.
void BDD_WBDD_MGR::begin_op() {
  if (m_cache_dirty) {
    cache_clear();
    m_cache_dirty = false;
  }
  // Collect when the table is nearly full and enough of it is garbage; otherwise let it grow.
  if (m_dead >= 1024 && m_free.size() < m_nodes.size() / 8 && m_dead > m_keys / 2) {
    free_dead_nodes();
  } else if (m_node_limit != 0 && m_dead != 0 && m_keys >= m_node_limit - m_node_limit / 4) {
    // With a limit set, garbage is removed once the table is three quarters full: for a limit of
    // 1000, from 750 nodes on. This leaves the coming operation more room before it is stopped.
    free_dead_nodes();
  }
}

template <class FN>
BDD_WBDD BDD_WBDD_MGR::run_op(FN&& fn) {
  // fn may run twice, with a collection in between, so it must start from edges held by handles
  // and keep no intermediate edges from the first run. If the second run fails as well, the caller
  // gets a null handle.
  begin_op();
  uint32_t r = fn();
  if (r == INVALID && m_dead != 0) {
    // The node limit stopped the operation; retry once with the garbage gone.
    free_dead_nodes();
    r = fn();
  }
  return wrap(r);
}

BDD_WBDD BDD_WBDD_MGR::wrap(uint32_t e) {
  if (e == INVALID) return BDD_WBDD();
  return BDD_WBDD(this, e);
}

void BDD_WBDD_MGR::check_handle(const BDD_WBDD& f) const {
  CDB_ASSERT(f.m_mgr == this);
}

void BDD_WBDD_MGR::check_pair(const BDD_WBDD& f, const BDD_WBDD& g) {
  CDB_ASSERT(f.m_mgr != nullptr && f.m_mgr == g.m_mgr);
}

int BDD_WBDD_MGR::size() const { return live_size(); }

int BDD_WBDD_MGR::size(const std::vector<BDD_WBDD>& bdds) const {
  std::vector<uint32_t> roots;
  roots.reserve(bdds.size());
  for (const BDD_WBDD& b : bdds) {
    if (b.is_null()) continue;
    CDB_ASSERT(b.m_mgr == this);
    roots.push_back(b.m_edge);
  }
  return dag_size(roots.data(), roots.size());
}

std::vector<int> BDD_WBDD_MGR::node_counts_by_level() const {
  std::vector<int> counts(m_level2var.size(), 0);
  for (size_t l = 0; l < m_level2var.size(); ++l) {
    const SUBTABLE& st = m_sub[m_level2var[l]];
    // Without dead nodes the subtable's key count is already the live count; otherwise the chains
    // must be walked to leave the dead ones out.
    if (m_dead == 0) {
      counts[l] = static_cast<int>(st.keys);
      continue;
    }
    int live = 0;
    for (uint32_t head : st.buckets)
      for (uint32_t n = head; n; n = m_nodes[n].next) live += m_nodes[n].ref != 0;
    counts[l] = live;
  }
  return counts;
}

void BDD_WBDD_MGR::garbage_collect() {
  free_dead_nodes();
  // Reordering starts only when the live size is more than twice that after the last reordering,
  // with 2048 as the smallest base, so never at 4096 or below. This keeps a slowly growing table
  // from being sifted at every collection.
  if (m_auto_reorder && !m_reorder_disabled &&
      live_size() > 2 * std::max(m_size_at_reorder, 2048)) {
    sifting_reorder(0, 0, -1);
  }
}

// Stops the automatic reordering in garbage_collect. A direct call to one of the reordering
// methods does not test these flags and still works.
void BDD_WBDD_MGR::disable_reorder() {
  m_reorder_disabled = true;
  m_auto_reorder = false;
}

// ---------------------------------------------------------------------------------------------
// Computed cache
// ---------------------------------------------------------------------------------------------

void BDD_WBDD_MGR::cache_resize(size_t entries) {
  m_cache.assign(entries, CACHE_ENTRY{});
  m_cache_mask = static_cast<uint32_t>(entries - 1);
}

void BDD_WBDD_MGR::cache_clear() { std::fill(m_cache.begin(), m_cache.end(), CACHE_ENTRY{}); }

// Each key has exactly one slot. The full key is compared, so two keys that meet in one slot cost
// a recomputation but never give a wrong result.
bool BDD_WBDD_MGR::cache_lookup(uint32_t op, uint32_t f, uint32_t g, uint32_t h, uint32_t& r) {
  ++m_cache_lookups;
  uint64_t k = mix((uint64_t(f) << 32 | g) ^ (uint64_t(h) << 21) ^ (uint64_t(op) << 53) ^ op);
  const CACHE_ENTRY& ce = m_cache[k & m_cache_mask];
  if (ce.op == op && ce.f == f && ce.g == g && ce.h == h) {
    ++m_cache_hits;
    r = ce.r;
    return true;
  }
  return false;
}

void BDD_WBDD_MGR::cache_insert(uint32_t op, uint32_t f, uint32_t g, uint32_t h, uint32_t r) {
  // This must stay the same expression as in cache_lookup; otherwise results are stored in slots
  // where they are not looked for.
  uint64_t k = mix((uint64_t(f) << 32 | g) ^ (uint64_t(h) << 21) ^ (uint64_t(op) << 53) ^ op);
  m_cache[k & m_cache_mask] = CACHE_ENTRY{op, f, g, h, r};
}

// ---------------------------------------------------------------------------------------------
// Recursive workers. Each returns INVALID when the node limit stopped it.
// ---------------------------------------------------------------------------------------------

uint32_t BDD_WBDD_MGR::neg(uint32_t f) { return m_comp ? f ^ 1 : not_rec(f); }

// Used in managers without complement edges. It rebuilds the graph with the constants exchanged,
// and the cache keeps shared subgraphs from being visited again for each path.
uint32_t BDD_WBDD_MGR::not_rec(uint32_t f) {
  if (f == true_edge()) return false_edge();
  if (f == false_edge()) return true_edge();
  uint32_t r;
  if (cache_lookup(OP_NOT, f, 0, 0, r)) return r;
  uint32_t var = var_of(f), lo = low_of(f), hi = high_of(f);
  uint32_t t = not_rec(hi);
  if (t == INVALID) return INVALID;
  uint32_t e = not_rec(lo);
  if (e == INVALID) return INVALID;
  r = mk(var, e, t);
  if (r == INVALID) return INVALID;
  cache_insert(OP_NOT, f, 0, 0, r);
  return r;
}

// The step of a binary operator whose terminal cases are done: the computed cache, else the
// operator over the cofactors of both operands by their top variable (rec on each pair, high
// first), joined by a node of that variable.
template <class REC>
uint32_t BDD_WBDD_MGR::split2(uint32_t op, uint32_t f, uint32_t g, REC&& rec) {
  uint32_t r;
  if (cache_lookup(op, f, g, 0, r)) return r;
  // Splitting at the upper of the two top variables keeps the result ordered; cofactors takes the
  // level because an operand that starts lower does not test that variable.
  int top = std::min(level_of_edge(f), level_of_edge(g));
  uint32_t f0, f1, g0, g1;
  cofactors(f, top, f0, f1);
  cofactors(g, top, g0, g1);
  uint32_t t = rec(f1, g1);
  if (t == INVALID) return INVALID;
  uint32_t e = rec(f0, g0);
  if (e == INVALID) return INVALID;
  r = mk(static_cast<uint32_t>(m_level2var[top]), e, t);
  if (r == INVALID) return INVALID;
  cache_insert(op, f, g, 0, r);
  return r;
}

uint32_t BDD_WBDD_MGR::and_rec(uint32_t f, uint32_t g) { return and_or_rec(f, g, false); }

uint32_t BDD_WBDD_MGR::or_rec(uint32_t f, uint32_t g) {
  if (m_comp) {
    // By De Morgan, f OR g is NOT(NOT f AND NOT g). Negation only flips a bit here, so OR needs no
    // nodes or cache entries of its own and shares those of AND.
    uint32_t r = and_rec(f ^ 1, g ^ 1);
    return r == INVALID ? INVALID : r ^ 1;
  }
  return and_or_rec(f, g, true);
}

// AND, or OR with is_or: one recursion with the roles of the constants swapped. The dominant
// constant decides the result, the neutral one leaves the other operand.
uint32_t BDD_WBDD_MGR::and_or_rec(uint32_t f, uint32_t g, bool is_or) {
  const uint32_t dominant = is_or ? true_edge() : false_edge();
  const uint32_t neutral = is_or ? false_edge() : true_edge();
  const uint32_t op = is_or ? OP_OR : OP_AND;
  if (f == g) return f;
  if (f == dominant || g == dominant) return dominant;
  if (f == neutral) return g;
  if (g == neutral) return f;
  if (m_comp && f == (g ^ 1)) return dominant;
  // Both operators are commutative, so ordering the operands lets f AND g and g AND f use the same
  // cache entry.
  if (f > g) std::swap(f, g);
  return split2(op, f, g, [&](uint32_t a, uint32_t b) { return and_or_rec(a, b, is_or); });
}

uint32_t BDD_WBDD_MGR::xor_rec(uint32_t f, uint32_t g) {
  const uint32_t T = true_edge(), F = false_edge();
  uint32_t c = 0;
  if (m_comp) {
    // XOR passes complements through: strip them and complement the result instead.
    c = (f ^ g) & 1;
    f &= ~1u;
    g &= ~1u;
    if (f == g) return F ^ c;
    if (f == T) return g ^ 1 ^ c;
    if (g == T) return f ^ 1 ^ c;
  } else {
    if (f == g) return F;
    if (f == F) return g;
    if (g == F) return f;
    if (f == T) return not_rec(g);
    if (g == T) return not_rec(f);
  }
  if (f > g) std::swap(f, g);
  const uint32_t r = split2(OP_XOR, f, g, [&](uint32_t a, uint32_t b) { return xor_rec(a, b); });
  return r == INVALID ? INVALID : r ^ c;
}

uint32_t BDD_WBDD_MGR::ite_rec(uint32_t f, uint32_t g, uint32_t h) {
  const uint32_t T = true_edge(), F = false_edge();
  if (f == T) return g;
  if (f == F) return h;
  // Inside the then branch f is known to be true and inside the else branch false, so a branch
  // equal to f or to its complement becomes a constant. That exposes the simpler cases below: x ?
  // x : h becomes x ? true : h, which is x OR h.
  if (f == g) {
    g = T;
  } else if (m_comp && f == (g ^ 1)) {
    g = F;
  }
  if (f == h) {
    h = F;
  } else if (m_comp && f == (h ^ 1)) {
    h = T;
  }
  // These cases hand two-operand forms to AND, OR and XOR, whose cache entries are shared with
  // direct calls of those operators.
  if (g == h) return g;
  if (g == T && h == F) return f;
  if (g == F && h == T) return neg(f);
  if (g == T) return or_rec(f, h);
  if (h == F) return and_rec(f, g);
  if (g == F) {
    uint32_t nf = neg(f);
    return nf == INVALID ? INVALID : and_rec(nf, h);
  }
  if (h == T) {
    uint32_t nf = neg(f);
    return nf == INVALID ? INVALID : or_rec(nf, g);
  }
  if (m_comp && g == (h ^ 1)) return xor_rec(f, h);
  uint32_t c = 0;
  if (m_comp) {
    // Brings equivalent calls to one cache key: a complemented condition exchanges the branches,
    // and a complemented then branch flips both branches and the result. The cached value is the
    // one before c is applied, so each return below must apply it.
    if (f & 1) {
      f ^= 1;
      std::swap(g, h);
    }
    if (g & 1) {
      g ^= 1;
      h ^= 1;
      c = 1;
    }
  }
  uint32_t r;
  if (cache_lookup(OP_ITE, f, g, h, r)) return r ^ c;
  int top = std::min({level_of_edge(f), level_of_edge(g), level_of_edge(h)});
  uint32_t f0, f1, g0, g1, h0, h1;
  cofactors(f, top, f0, f1);
  cofactors(g, top, g0, g1);
  cofactors(h, top, h0, h1);
  uint32_t t = ite_rec(f1, g1, h1);
  if (t == INVALID) return INVALID;
  uint32_t e = ite_rec(f0, g0, h0);
  if (e == INVALID) return INVALID;
  r = mk(static_cast<uint32_t>(m_level2var[top]), e, t);
  if (r == INVALID) return INVALID;
  cache_insert(OP_ITE, f, g, h, r);
  return r ^ c;
}

uint32_t BDD_WBDD_MGR::compose_rec(uint32_t f, uint32_t var, int var_level, uint32_t g) {
  int lf = level_of_edge(f);
  // f starts below the variable and so cannot test it, which makes it its own result.
  if (lf > var_level) return f;
  uint32_t c = 0;
  if (m_comp) {
    c = f & 1;
    f ^= c;
  }
  const uint32_t op = OP_COMPOSE | (var << 8);
  uint32_t r;
  if (cache_lookup(op, f, g, 0, r)) return r ^ c;
  if (lf == var_level) {
    // The variable is at the top of f, so g now chooses between the two cofactors. ite_rec is
    // needed rather than mk because g may depend on variables at other levels.
    r = ite_rec(g, high_of(f), low_of(f));
  } else {
    // g is split together with f, so when the recursion reaches the variable, g has already been
    // reduced to the part that belongs to this path.
    int top = std::min(lf, level_of_edge(g));
    uint32_t f0, f1, g0, g1;
    cofactors(f, top, f0, f1);
    cofactors(g, top, g0, g1);
    uint32_t t = compose_rec(f1, var, var_level, g1);
    if (t == INVALID) return INVALID;
    uint32_t e = compose_rec(f0, var, var_level, g0);
    if (e == INVALID) return INVALID;
    r = mk(static_cast<uint32_t>(m_level2var[top]), e, t);
  }
  if (r == INVALID) return INVALID;
  cache_insert(op, f, g, 0, r);
  return r ^ c;
}

uint32_t BDD_WBDD_MGR::constrain_rec(uint32_t f, uint32_t c) { return care_rec(f, c, false); }

uint32_t BDD_WBDD_MGR::restrict_rec(uint32_t f, uint32_t c) { return care_rec(f, c, true); }

// Constrain, or restrict with is_restrict: f where the care set c holds, split at the top variable
// of either; a half whose care set is false takes the other half. Restrict does not split on a
// variable only the care set tests: it goes on with the care set's projection (the OR of its
// cofactors).
uint32_t BDD_WBDD_MGR::care_rec(uint32_t f, uint32_t c, bool is_restrict) {
  const uint32_t T = true_edge(), F = false_edge();
  // With an empty care set the result is false, whatever f is. The recursive calls never pass one:
  // a false half is skipped below, and the OR of the cofactors of a care set that is not false is
  // not false either.
  if (c == F) return F;
  if (c == T || is_const_edge(f)) return f;
  if (f == c) return T;
  if (m_comp && f == (c ^ 1)) return F;
  uint32_t cm = 0;
  // Only the complement of f can be moved to the result. Complementing c would describe the
  // opposite care set, so c keeps its bit.
  if (m_comp) {
    cm = f & 1;
    f ^= cm;
  }
  const uint32_t op = is_restrict ? OP_RESTRICT : OP_CONSTRAIN;
  uint32_t r;
  if (cache_lookup(op, f, c, 0, r)) return r ^ cm;
  int lf = level_of_edge(f), lc = level_of_edge(c);
  if (is_restrict && lc < lf) {
    uint32_t cc = or_rec(low_of(c), high_of(c));
    if (cc == INVALID) return INVALID;
    r = care_rec(f, cc, true);
  } else {
    int top = std::min(lf, lc);
    uint32_t f0, f1, c0, c1;
    cofactors(f, top, f0, f1);
    cofactors(c, top, c0, c1);
    // c is not false, so at most one of its halves is.
    if (c0 == F) {
      // For f = x AND y with care set x, the low half of the care set is false, so the result is
      // the high cofactor y under care set true, which is y; the test of x disappears.
      r = care_rec(f1, c1, is_restrict);
    } else if (c1 == F) {
      r = care_rec(f0, c0, is_restrict);
    } else {
      uint32_t t = care_rec(f1, c1, is_restrict);
      if (t == INVALID) return INVALID;
      uint32_t e = care_rec(f0, c0, is_restrict);
      if (e == INVALID) return INVALID;
      r = mk(static_cast<uint32_t>(m_level2var[top]), e, t);
    }
  }
  if (r == INVALID) return INVALID;
  cache_insert(op, f, c, 0, r);
  return r ^ cm;
}

// Reduces any BDD to the AND of the variables it tests, so x AND NOT y quantifies the same
// variables as x AND y. A constant has no support and gives true, which leaves the quantified
// function unchanged.
uint32_t BDD_WBDD_MGR::positive_cube(uint32_t cube) {
  std::vector<int> vars;
  support_of(cube, vars);
  // Deepest variable first, so each mk places its node above the chain built so far.
  std::sort(vars.begin(), vars.end(),
            [&](int a, int b) { return m_var2level[a] > m_var2level[b]; });
  uint32_t r = true_edge();
  for (int v : vars) {
    r = mk(static_cast<uint32_t>(v), false_edge(), r);
    if (r == INVALID) return INVALID;
  }
  return r;
}

uint32_t BDD_WBDD_MGR::exist_rec(uint32_t f, uint32_t cube) { return quantify_rec(f, cube, false); }

uint32_t BDD_WBDD_MGR::forall_rec(uint32_t f, uint32_t cube) {
  if (m_comp) {
    // Uses the identity that f holds for all values exactly when no value makes NOT f true. The
    // cache entries of exist are shared this way.
    uint32_t r = exist_rec(f ^ 1, cube);
    return r == INVALID ? INVALID : r ^ 1;
  }
  return quantify_rec(f, cube, true);
}

uint32_t BDD_WBDD_MGR::quantify_rec(uint32_t f, uint32_t cube, bool universal) {
  const uint32_t T = true_edge();
  // A cofactor equal to this value decides the result without the other one.
  const uint32_t decisive = universal ? false_edge() : T;
  const auto op = universal ? OP_FORALL : OP_EXIST;
  if (is_const_edge(f) || cube == T) return f;
  int lf = level_of_edge(f);
  // Variables that lie above f are not tested by it, and quantifying over them changes nothing.
  // Dropping them before the lookup lets calls with different leading cube variables share one
  // entry.
  while (level_of_edge(cube) < lf) {
    cube = high_of(cube);
    if (cube == T) return f;
  }
  uint32_t r;
  if (cache_lookup(op, f, cube, 0, r)) return r;
  uint32_t f0 = low_of(f), f1 = high_of(f);
  if (level_of_edge(cube) == lf) {
    uint32_t rest = high_of(cube);
    uint32_t t = quantify_rec(f1, rest, universal);
    if (t == INVALID) return INVALID;
    // For the existential case a true half makes the OR true, and for the universal case a false
    // half makes the AND false, so the other half need not be visited.
    if (t == decisive) {
      r = decisive;
    } else {
      uint32_t e = quantify_rec(f0, rest, universal);
      if (e == INVALID) return INVALID;
      r = universal ? and_rec(t, e) : or_rec(t, e);
    }
  } else {
    uint32_t t = quantify_rec(f1, cube, universal);
    if (t == INVALID) return INVALID;
    uint32_t e = quantify_rec(f0, cube, universal);
    if (e == INVALID) return INVALID;
    r = mk(var_of(f), e, t);
  }
  if (r == INVALID) return INVALID;
  cache_insert(op, f, cube, 0, r);
  return r;
}

// ---------------------------------------------------------------------------------------------
// Traversals
// ---------------------------------------------------------------------------------------------

uint32_t BDD_WBDD_MGR::next_epoch() const {
  if (m_mark.size() < m_nodes.size()) m_mark.resize(m_nodes.size(), 0);
  // When the counter wraps, old marks could equal the numbers now given out again, so they are
  // cleared and counting restarts at 1, leaving 0 to mean never visited.
  if (++m_epoch == 0) {
    std::fill(m_mark.begin(), m_mark.end(), 0);
    m_epoch = 1;
  }
  return m_epoch;
}

int BDD_WBDD_MGR::dag_size(const uint32_t* roots, size_t n) const {
  uint32_t ep = next_epoch();
  std::vector<uint32_t>& stack = m_stack;
  size_t base = stack.size();
  int count = 0;
  // The complement bit is dropped, so a function and its negation count as the same nodes, and
  // nodes shared between roots are counted once.
  for (size_t i = 0; i < n; ++i) stack.push_back(roots[i] >> 1);
  while (stack.size() > base) {
    uint32_t x = stack.back();
    stack.pop_back();
    if (m_mark[x] == ep) continue;
    m_mark[x] = ep;
    ++count;
    if (m_nodes[x].var == CONST_VAR) continue;
    stack.push_back(m_nodes[x].low >> 1);
    stack.push_back(m_nodes[x].high >> 1);
  }
  return count;
}

void BDD_WBDD_MGR::support_of(uint32_t f, std::vector<int>& vars) const {
  vars.clear();
  uint32_t ep = next_epoch();
  std::vector<char> seen(m_var2level.size(), 0);
  std::vector<uint32_t>& stack = m_stack;
  size_t base = stack.size();
  stack.push_back(f >> 1);
  while (stack.size() > base) {
    uint32_t x = stack.back();
    stack.pop_back();
    if (m_mark[x] == ep) continue;
    m_mark[x] = ep;
    const NODE& nd = m_nodes[x];
    if (nd.var == CONST_VAR) continue;
    if (!seen[nd.var]) {
      seen[nd.var] = 1;
      vars.push_back(static_cast<int>(nd.var));
    }
    stack.push_back(nd.low >> 1);
    stack.push_back(nd.high >> 1);
  }
  // The result is in order of variable number, not of level; positive_cube therefore sorts it
  // again.
  std::sort(vars.begin(), vars.end());
}

bool BDD_WBDD_MGR::edge_depends_on(uint32_t f, int var) const {
  int vl = m_var2level[var];
  if (level_of_edge(f) > vl) return false;
  uint32_t ep = next_epoch();
  std::vector<uint32_t>& stack = m_stack;
  size_t base = stack.size();
  stack.push_back(f >> 1);
  bool found = false;
  while (stack.size() > base) {
    uint32_t x = stack.back();
    stack.pop_back();
    if (found || m_mark[x] == ep) continue;
    m_mark[x] = ep;
    const NODE& nd = m_nodes[x];
    // Levels only increase on the way down, so nothing below a node deeper than the variable's
    // level can test it, and the search can stop there.
    if (nd.var == CONST_VAR || m_var2level[nd.var] > vl) continue;
    if (static_cast<int>(nd.var) == var) {
      found = true;
      continue;
    }
    stack.push_back(nd.low >> 1);
    stack.push_back(nd.high >> 1);
  }
  stack.resize(base);
  return found;
}

void BDD_WBDD_MGR::cut_edges(uint32_t head, int level, std::vector<uint32_t>& cut) const {
  cut.clear();
  // A head that already lies at or below the level gives an empty cut; it is not listed itself.
  // assign_cut_node_values treats that case on its own.
  if (level_of_edge(head) >= level) return;
  // Edges are tracked rather than nodes, because with complement edges a node reached in both
  // polarities stands for two functions, and both must appear in the cut.
  std::unordered_set<uint32_t> visited, in_cut;
  // Depth-first, low edge first: a frame is (edge, next child to look at).
  std::vector<std::pair<uint32_t, int>> frames;
  frames.emplace_back(head, 0);
  visited.insert(head);
  while (!frames.empty()) {
    auto& fr = frames.back();
    if (fr.second == 2) {
      frames.pop_back();
      continue;
    }
    uint32_t child = fr.second == 0 ? low_of(fr.first) : high_of(fr.first);
    // The position is advanced before a frame may be added, because emplace_back can move the
    // frames and leave fr dangling.
    ++fr.second;
    if (level_of_edge(child) >= level) {
      if (in_cut.insert(child).second) cut.push_back(child);
    } else if (visited.insert(child).second) {
      frames.emplace_back(child, 0);
    }
  }
}

void BDD_WBDD_MGR::get_cut_nodes(const BDD_WBDD& head, int level,
                                 std::vector<BDD_WBDD>* cut) const {
  CDB_ASSERT(head.m_mgr == this && cut);
  std::vector<uint32_t> edges;
  cut_edges(head.m_edge, level, edges);
  cut->clear();
  cut->reserve(edges.size());
  BDD_WBDD_MGR* self = const_cast<BDD_WBDD_MGR*>(this);
  for (uint32_t e : edges) cut->push_back(BDD_WBDD(self, e));
}

BDD_WBDD BDD_WBDD_MGR::assign_cut_node_values(const BDD_WBDD& head, int level,
                                              const std::vector<BDD_WBDD>& cut,
                                              const std::vector<bool>& values) {
  check_handle(head);
  CDB_ASSERT(cut.size() == values.size());
  std::unordered_map<uint32_t, uint32_t> value_of;
  for (size_t i = 0; i < cut.size(); ++i) {
    check_handle(cut[i]);
    // If the cut lists the same function twice, emplace keeps the value given first.
    value_of.emplace(cut[i].m_edge, values[i] ? true_edge() : false_edge());
  }
  uint32_t h = head.m_edge;
  if (level_of_edge(h) >= level) {
    auto it = value_of.find(h);
    return it == value_of.end() ? head : wrap(it->second);
  }
  // Rebuilds the part above the level with each cut function replaced by its constant. For a ? g :
  // h the cut is h, g, since the low edge comes first; the values false, true give a, and true,
  // false give NOT a.
  return run_op([&] {
    // The memo lives inside the operation so that a second run after garbage collection starts
    // empty. Its edges are not protected by handles and may have been freed.
    std::unordered_map<uint32_t, uint32_t> memo;
    // Post-order over the part of the BDD above the level.
    std::vector<std::pair<uint32_t, int>> frames;
    frames.emplace_back(h, 0);
    std::vector<uint32_t> results;
    auto result_of = [&](uint32_t e) -> uint32_t {
      if (level_of_edge(e) >= level) {
        auto it = value_of.find(e);
        CDB_ASSERT(it != value_of.end());  // every function reached below the cut is listed
        return it->second;
      }
      return memo.at(e);
    };
    while (!frames.empty()) {
      auto& fr = frames.back();
      uint32_t e = fr.first;
      if (fr.second < 2) {
        uint32_t child = fr.second == 0 ? low_of(e) : high_of(e);
        ++fr.second;
        if (level_of_edge(child) < level && !memo.count(child)) frames.emplace_back(child, 0);
        continue;
      }
      frames.pop_back();
      // The same edge can be pushed by several parents before its first copy is finished, so a
      // later copy is dropped here.
      if (memo.count(e)) continue;
      uint32_t lo = result_of(low_of(e)), hi = result_of(high_of(e));
      uint32_t r = mk(var_of(e), lo, hi);
      if (r == INVALID) return INVALID;
      memo.emplace(e, r);
    }
    return memo.at(h);
  });
}

// ---------------------------------------------------------------------------------------------
// Reordering
// ---------------------------------------------------------------------------------------------

void BDD_WBDD_MGR::prepare_reorder() {
  // Dead nodes would distort the size that reordering tries to reduce, so they are removed before
  // the first swap.
  if (m_dead) free_dead_nodes();
}

void BDD_WBDD_MGR::finish_reorder() {
  // Inside a begin_reorder/end_reorder pair the inner reorderings leave this value alone; it is
  // recorded when the outermost pair ends. garbage_collect compares later sizes with it.
  if (m_reorder_depth == 0) m_size_at_reorder = live_size();
}

void BDD_WBDD_MGR::begin_reorder() {
  prepare_reorder();
  ++m_reorder_depth;
}

void BDD_WBDD_MGR::end_reorder() {
  CDB_ASSERT(m_reorder_depth > 0);
  --m_reorder_depth;
  finish_reorder();
}

// Exchanges levels l and l + 1. Returns false, with the order and all nodes as before, only when
// the node array cannot grow enough. Edges held by handles stay valid and keep their functions.
bool BDD_WBDD_MGR::swap_levels(int l) {
  if (m_dead) free_dead_nodes();
  const uint32_t vx = static_cast<uint32_t>(m_level2var[l]);
  const uint32_t vy = static_cast<uint32_t>(m_level2var[l + 1]);
  SUBTABLE& sx = m_sub[vx];
  SUBTABLE& sy = m_sub[vy];
  // If one variable has no nodes, or no upper node points to a lower one, no node needs rewriting;
  // exchanging the two level entries is enough and the cache stays valid.
  if (sx.keys != 0 && sy.keys != 0) {
    std::vector<uint32_t>& dep = m_scratch;
    dep.clear();
    for (uint32_t head : sx.buckets) {
      for (uint32_t n = head; n; n = m_nodes[n].next) {
        if (var_of(m_nodes[n].low) == vy || var_of(m_nodes[n].high) == vy) dep.push_back(n);
      }
    }
    if (!dep.empty()) {
      // Every rewritten node may need two new nodes; reserve them so the swap cannot stop
      // half-way.
      if (m_free.size() < 2 * dep.size() && !grow_nodes(2 * dep.size() - m_free.size()))
        return false;
      // The affected nodes are taken out of the upper subtable before mk is called, because their
      // link field is used again when they are put into the lower one.
      for (uint32_t& head : sx.buckets) {
        uint32_t* link = &head;
        while (*link) {
          uint32_t n = *link;
          if (var_of(m_nodes[n].low) == vy || var_of(m_nodes[n].high) == vy) {
            *link = m_nodes[n].next;
          } else {
            link = &m_nodes[n].next;
          }
        }
      }
      sx.keys -= static_cast<uint32_t>(dep.size());
      m_keys -= static_cast<uint32_t>(dep.size());
      uint32_t saved_limit = m_node_limit;
      // The node limit is switched off because mk must not fail once nodes have been unlinked; the
      // new slots were reserved above.
      m_node_limit = 0;
      for (uint32_t n : dep) {
        uint32_t f0 = m_nodes[n].low, f1 = m_nodes[n].high;
        // A child that does not test the lower variable is the same for both of its values, so
        // both cofactors start as the child itself.
        uint32_t f00 = f0, f01 = f0, f10 = f1, f11 = f1;
        if (var_of(f0) == vy) {
          f00 = low_of(f0);
          f01 = high_of(f0);
        }
        if (var_of(f1) == vy) {
          f10 = low_of(f1);
          f11 = high_of(f1);
        }
        // f = x ? (y ? f11 : f10) : (y ? f01 : f00) = y ? (x ? f11 : f01) : (x ? f10 : f00)
        uint32_t nh = mk(vx, f01, f11);
        uint32_t nl = mk(vx, f00, f10);
        CDB_ASSERT(nh != INVALID && nl != INVALID);
        // The new children take their references first; this keeps the grandchildren they share
        // with the old children from dying and being revived.
        ref_edge(nh);
        ref_edge(nl);
        deref_edge(f0);
        deref_edge(f1);
        NODE& nd = m_nodes[n];
        // The node is changed in place, so parents and handles need no update. No lookup for a
        // duplicate is needed: its function depends on the upper variable, while the nodes already
        // in the lower subtable did not, and two rewritten nodes have different functions.
        nd.var = vy;
        nd.low = nl;
        nd.high = nh;
        uint32_t b = bucket_of(sy, nl, nh);
        nd.next = sy.buckets[b];
        sy.buckets[b] = n;
        ++sy.keys;
        ++m_keys;
        if (sy.keys > sy.buckets.size()) resize_subtable(sy, sy.buckets.size() * 2);
      }
      m_node_limit = saved_limit;
      // Former nodes of the lower variable that lost their last parent go at once.
      if (m_dead) {
        std::vector<uint32_t> freed;
        for (uint32_t& head : sy.buckets) {
          uint32_t* link = &head;
          while (*link) {
            uint32_t n = *link;
            if (m_nodes[n].ref == 0) {
              *link = m_nodes[n].next;
              m_nodes[n].var = FREE_VAR;
              freed.push_back(n);
            } else {
              link = &m_nodes[n].next;
            }
          }
        }
        sy.keys -= static_cast<uint32_t>(freed.size());
        m_keys -= static_cast<uint32_t>(freed.size());
        m_dead -= static_cast<uint32_t>(freed.size());
        std::sort(freed.begin(), freed.end(), std::greater<uint32_t>());
        m_free.insert(m_free.end(), freed.begin(), freed.end());
        if (m_dead) free_dead_nodes();
      }
      // Freed indices may be used again by later swaps, so cached results can no longer be relied
      // on. Only the flag is set here, which means a long run of swaps clears the cache once, at
      // the next operation.
      m_cache_dirty = true;
    }
  }
  std::swap(m_level2var[l], m_level2var[l + 1]);
  m_var2level[m_level2var[l]] = l;
  m_var2level[m_level2var[l + 1]] = l + 1;
  return true;
}

// Moves the variable one level at a time. The variables it passes each shift by one level and keep
// their order among themselves.
void BDD_WBDD_MGR::move_var_to_level(int var, int level) {
  int cur = m_var2level[var];
  while (cur > level) {
    CDB_ASSERT(swap_levels(cur - 1));
    --cur;
  }
  while (cur < level) {
    CDB_ASSERT(swap_levels(cur));
    ++cur;
  }
}

void BDD_WBDD_MGR::swap_adjacent_variables(int v, int w) {
  CDB_ASSERT(v >= 0 && v < num_vars() && w >= 0 && w < num_vars());
  int lv = m_var2level[v], lw = m_var2level[w];
  CDB_ASSERT(lv - lw == 1 || lw - lv == 1);
  prepare_reorder();
  CDB_ASSERT(swap_levels(std::min(lv, lw)));
  finish_reorder();
}

void BDD_WBDD_MGR::order_variables(const int* order, int n) {
  CDB_ASSERT(n >= 0 && n <= num_vars());
  std::vector<char> seen(m_var2level.size(), 0);
  for (int i = 0; i < n; ++i) {
    CDB_ASSERT(order[i] >= 0 && order[i] < num_vars() && !seen[order[i]]);
    seen[order[i]] = 1;
  }
  prepare_reorder();
  // Levels above t are already settled, so order[t] lies at t or deeper and only moves up.
  // Variables that are not listed follow in their old order: with 0 1 2 3 and the order 2, 0 the
  // result is 2 0 1 3.
  for (int t = 0; t < n; ++t) move_var_to_level(order[t], t);
  finish_reorder();
}

void BDD_WBDD_MGR::order_variables(const unsigned* order, int n) {
  std::vector<int> o(order, order + std::max(n, 0));
  order_variables(o.data(), n);
}

// Moves one variable at a time through the allowed levels and leaves it where the table was
// smallest. max_vars of 0 or less means no bound on the variables, and level_limit keeps the
// levels from that number on untouched; a negative one allows all levels. Returns the number of
// swaps, including those that move a variable back.
int BDD_WBDD_MGR::sifting_reorder(int max_vars, int max_growth_pct, int level_limit) {
  prepare_reorder();
  const int nlev = num_vars();
  const int top = (level_limit < 0 || level_limit > nlev) ? nlev : level_limit;
  int swaps = 0;
  if (top >= 2) {
    // The percentage is relative to the best size seen, so 150 gives 1.5, and 0 or less gives 1.2.
    // With 1.2 and a best size of 1000, a direction is given up once the table exceeds 1200 nodes.
    const double growth = max_growth_pct > 0 ? max_growth_pct / 100.0 : 1.2;
    std::vector<std::pair<uint32_t, int>> by_size;  // (nodes, level)
    for (int l = 0; l < top; ++l) by_size.emplace_back(m_sub[m_level2var[l]].keys, l);
    // Variables with the most nodes go first, as they offer the largest gain. Ties are broken by
    // level, which keeps the result repeatable.
    std::sort(by_size.begin(), by_size.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<int> vars;
    // Levels are turned into variable numbers before any swap, because sifting one variable
    // changes the levels of others.
    for (const auto& p : by_size) vars.push_back(m_level2var[p.second]);
    if (max_vars > 0 && static_cast<size_t>(max_vars) < vars.size()) vars.resize(max_vars);
    for (int v : vars) {
      int cur = m_var2level[v];
      int best_size = live_size(), best_level = cur;
      auto step = [&](bool down) {
        bool ok = down ? swap_levels(cur) : swap_levels(cur - 1);
        if (!ok) return false;
        cur += down ? 1 : -1;
        ++swaps;
        int s = live_size();
        if (s < best_size) {
          best_size = s;
          best_level = cur;
        }
        return s <= growth * best_size;
      };
      auto go_down = [&] {
        while (cur < top - 1 && step(true)) {
        }
      };
      auto go_up = [&] {
        while (cur > 0 && step(false)) {
        }
      };
      // The nearer end is visited first, so fewer swaps are repeated on the way back: with 10
      // levels and the variable at level 7 it goes down first.
      if (top - 1 - cur < cur) {
        go_down();
        go_up();
      } else {
        go_up();
        go_down();
      }
      // Only one of these two loops does any work. It returns the variable to the level with the
      // smallest size seen.
      while (cur < best_level && swap_levels(cur)) {
        ++cur;
        ++swaps;
      }
      while (cur > best_level && swap_levels(cur - 1)) {
        --cur;
        ++swaps;
      }
    }
  }
  finish_reorder();
  return swaps;
}

void BDD_WBDD_MGR::exhaustive_perm() {
  const int n = num_vars();
  // Trying every order takes n! - 1 swaps, 40319 for 8 variables, so larger managers are sifted
  // instead.
  if (n > 8) {
    sifting_reorder(0, 0, -1);
    return;
  }
  if (n < 2) return;
  prepare_reorder();
  // Every permutation by adjacent transpositions (plain changes); p holds labels whose
  // direction says where each label moves next.
  std::vector<int> p(n), dir(n, -1), pos(n);
  // The labels are the starting levels, not variable numbers: p maps a position to its label and
  // pos maps a label back to its position.
  for (int i = 0; i < n; ++i) p[i] = pos[i] = i;
  int best_size = live_size();
  std::vector<int> best_order = m_level2var;
  for (;;) {
    int mobile = -1;
    // Finds the largest label whose neighbour in its direction is smaller. For three levels the
    // orders are 012, 021, 201, 210, 120 and 102; then no label can move and the search ends after
    // 5 swaps.
    for (int k = n - 1; k >= 0 && mobile < 0; --k) {
      int i = pos[k], j = i + dir[k];
      if (j >= 0 && j < n && p[j] < k) mobile = k;
    }
    if (mobile < 0) break;
    int i = pos[mobile], j = i + dir[mobile];
    CDB_ASSERT(swap_levels(std::min(i, j)));
    std::swap(p[i], p[j]);
    pos[p[i]] = i;
    pos[p[j]] = j;
    // Larger labels turn round after each move, so that they sweep back through the new
    // arrangement of the smaller ones.
    for (int k = mobile + 1; k < n; ++k) dir[k] = -dir[k];
    int s = live_size();
    if (s < best_size) {
      best_size = s;
      best_order = m_level2var;
    }
  }
  // The loop ends at the last order tried, not at the best one, so the best order is restored
  // here. On equal size the order found first was kept.
  for (int t = 0; t < n; ++t) move_var_to_level(best_order[t], t);
  finish_reorder();
}

// ---------------------------------------------------------------------------------------------
// Text and dot output
// ---------------------------------------------------------------------------------------------

void BDD_WBDD_MGR::dump_variable_order() const {
  std::string line;
  for (int v : m_level2var) line += std::to_string(v) + " ";
  if (m_dump) {
    std::fprintf(m_dump, "%s\n", line.c_str());
  } else {
    msg_local_debug("CDB", 2, "%s", line.c_str());
  }
}

void BDD_WBDD_MGR::debug_dump_table(FILE* out) const {
  if (!out) return;
  std::fprintf(out, "BDD manager: %d variables, %d live nodes, %u dead, complement edges %s\n",
               num_vars(), live_size(), m_dead, m_comp ? "on" : "off");
  for (size_t l = 0; l < m_level2var.size(); ++l) {
    const SUBTABLE& st = m_sub[m_level2var[l]];
    if (st.keys == 0) continue;
    std::vector<uint32_t> nodes;
    for (uint32_t head : st.buckets)
      for (uint32_t n = head; n; n = m_nodes[n].next) nodes.push_back(n);
    std::sort(nodes.begin(), nodes.end());
    std::fprintf(out, "level %zu var %d: %zu nodes\n", l, m_level2var[l], nodes.size());
    // Dead nodes are listed too and show ref 0. The printed numbers are edges, twice the node
    // index, so they match the child values; only low needs a complement sign because stored high
    // edges never carry one.
    for (uint32_t n : nodes) {
      const NODE& nd = m_nodes[n];
      std::fprintf(out, "  %u: low %s%u high %u ref %u\n", n << 1, (nd.low & 1) ? "~" : "",
                   nd.low & ~1u, nd.high, nd.ref);
    }
  }
}

void bdd_debug_dump_table(const BDD_WBDD_MGR* mgr, FILE* out) {
  CDB_ASSERT(mgr);
  mgr->debug_dump_table(out);
}

void BDD_WBDD_MGR::write_dot(FILE* out, const std::vector<uint32_t>& roots,
                             bool label_roots) const {
  if (!out) return;
  // Nodes reached from the roots, by level.
  uint32_t ep = next_epoch();
  std::vector<std::vector<uint32_t>> by_level(m_level2var.size());
  std::vector<uint32_t> consts;
  std::vector<uint32_t> stack;
  for (uint32_t r : roots) stack.push_back(r >> 1);
  while (!stack.empty()) {
    uint32_t x = stack.back();
    stack.pop_back();
    if (m_mark[x] == ep) continue;
    m_mark[x] = ep;
    const NODE& nd = m_nodes[x];
    if (nd.var == CONST_VAR) {
      consts.push_back(x);
      continue;
    }
    by_level[m_var2level[nd.var]].push_back(x);
    stack.push_back(nd.low >> 1);
    stack.push_back(nd.high >> 1);
  }
  std::fprintf(out, "digraph BDD {\n  ordering = out;\n");
  for (size_t l = 0; l < by_level.size(); ++l) {
    if (by_level[l].empty()) continue;
    std::sort(by_level[l].begin(), by_level[l].end());
    std::fprintf(out, "  { rank = same;");
    // Nodes are named by their uncomplemented edge, and each list is sorted first, so the text
    // does not depend on the order of the traversal.
    for (uint32_t x : by_level[l]) std::fprintf(out, " n%u;", x << 1);
    std::fprintf(out, " }\n");
    for (uint32_t x : by_level[l])
      std::fprintf(out, "  n%u [label = \"x%d\"];\n", x << 1, m_level2var[l]);
  }
  std::sort(consts.begin(), consts.end());
  // Node 0 is the true constant and gets label 1. A box labelled 0 can appear only without
  // complement edges; with them false is drawn as a complemented edge to the box labelled 1.
  for (uint32_t x : consts)
    std::fprintf(out, "  n%u [shape = box, label = \"%d\"];\n", x << 1, x == 0 ? 1 : 0);
  for (const auto& lvl : by_level) {
    for (uint32_t x : lvl) {
      const NODE& nd = m_nodes[x];
      std::fprintf(out, "  n%u -> n%u;\n", x << 1, nd.high & ~1u);
      // The low edge is dashed, and a small circle at its head marks a complement. The high edge
      // above needs no such mark.
      std::fprintf(out, "  n%u -> n%u [style = dashed%s];\n", x << 1, nd.low & ~1u,
                   (nd.low & 1) ? ", arrowhead = odot" : "");
    }
  }
  if (label_roots) {
    for (size_t i = 0; i < roots.size(); ++i) {
      std::fprintf(out, "  f%zu [shape = plaintext, label = \"%u\"];\n", i, roots[i]);
      std::fprintf(out, "  f%zu -> n%u%s;\n", i, roots[i] & ~1u,
                   (roots[i] & 1) ? " [arrowhead = odot]" : "");
    }
  }
  std::fprintf(out, "}\n");
}

void BDD_WBDD_MGR::fprint_table_as_dot(FILE* out) const {
  std::vector<uint32_t> roots;
  for (const SUBTABLE& st : m_sub)
    for (uint32_t head : st.buckets)
      for (uint32_t n = head; n; n = m_nodes[n].next)
        if (m_nodes[n].ref != 0) roots.push_back(n << 1);
  std::sort(roots.begin(), roots.end());
  // Every live node is a root here, so labelling the roots would only add one extra label for each
  // node.
  write_dot(out, roots, false);
}

bool BDD_WBDD_MGR::fprint_table_as_dot(const char* file_name) const {
  FILE* out = std::fopen(file_name, "wb");
  if (!out) return false;
  fprint_table_as_dot(out);
  std::fclose(out);
  return true;
}

void BDD_WBDD_MGR::fprint_bdds_as_dot(FILE* out, const std::vector<BDD_WBDD>& bdds) const {
  std::vector<uint32_t> roots;
  for (const BDD_WBDD& b : bdds) {
    // Null handles are skipped, and root labels count the remaining ones, so after a null entry
    // the label number is no longer the index in the vector.
    if (b.is_null()) continue;
    CDB_ASSERT(b.m_mgr == this);
    roots.push_back(b.m_edge);
  }
  write_dot(out, roots, true);
}

bool BDD_WBDD_MGR::fprint_bdds_as_dot(const char* file_name,
                                      const std::vector<BDD_WBDD>& bdds) const {
  FILE* out = std::fopen(file_name, "wb");
  if (!out) return false;
  fprint_bdds_as_dot(out, bdds);
  std::fclose(out);
  return true;
}
