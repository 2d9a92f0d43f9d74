// Duplicate-gate extraction: structural hashing of the netlist. Two gates of the same kind that
// read the same inputs compute the same function, so the earlier one in topological order takes
// over the other's fanouts and the sweep removes the orphan. Candidates are found only through
// the fanouts of one input (the least-used source), never by comparing all pairs.
#include <climits>
#include <ctime>
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "cdb_sgate_sys.h"
#include "gen_profiler.h"
#include "opt_operator.h"
#include "opt_operator_util.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"
#include "sutil_sort.h"

namespace {

// Sources with more fanouts than this are not scanned for duplicates.
constexpr unsigned DUPE_MAX_PIVOT_FANOUT = 512;
constexpr unsigned DUPE_PIVOT_FANOUT_CAP = 1000;
// LUTs with this bit of their flag byte set take no part in duplicate extraction; nor do locked
// LUTs (clock muxes), which every LUT pass leaves as they are.
constexpr uint8_t DUPE_LUT_KEEP_FLAG = 0x02 | CDB_LUT_FLAG_LOCKED;
// How many gates ahead of the filter's walk its terminal lists are fetched (the terminals: half as many).
constexpr unsigned DUPE_FETCH_AHEAD = 16;

// The rank of a node: that of its first output terminal (every output of a node gets the node's
// rank); UINT_MAX when it has none or the ranks were set before it was made.
uint32_t node_rank(const CDB_SGATE_NODE* node) {
  for (const CDB_SGATE_OTERM* o : node->oterms())
    if (o) return o->get_rank(true);
  return UINT_MAX;
}

// Whether the reader of an input may be moved onto an output of `driver` without closing a
// combinational loop: the reader must not lie in the driver's fanin. A register or a node without
// outputs cannot; otherwise its rank must lie above the driver's (everything in the driver's fanin
// ranks below it). A reader that ranks below or with the driver may still be outside its fanin,
// but it keeps its old source.
bool reader_may_follow(const CDB_SGATE_NODE* reader, const CDB_SGATE_NODE* driver, uint32_t driver_rank) {
  if (reader == driver) return false;
  if (sutil_sort_is_sequential(reader)) return true;
  const uint32_t rank = node_rank(reader);
  bool has_output = false;
  for (const CDB_SGATE_OTERM* o : reader->oterms()) has_output = has_output || o;
  if (!has_output) return true;
  return driver_rank != UINT_MAX && rank != UINT_MAX && rank > driver_rank;
}

bool adder_has_live_carry_in(const CDB_SGATE_NODE* adder) {
  const CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(adder);
  return cin && cin->is_connected() && !cin->is_gnd();
}

// The pivot of a gate's duplicate scan: the connected input with a real source whose source has
// the fewest fanouts. None (the scan finds nothing) when that source has one fanout (no other gate
// reads it) or more than DUPE_MAX_PIVOT_FANOUT; two duplicates always have the same pivot count.
CDB_SGATE_ITERM* scan_pivot(const CDB_SGATE_NODE* sgate) {
  CDB_SGATE_ITERM* best_iterm = nullptr;
  unsigned best_count = 0;
  for (CDB_SGATE_ITERM* t : sgate->iterms()) {
    if (!t || !cdb_is_connected(t) || !t->get_source()) continue;
    unsigned count = t->get_source()->get_fanout_count();
    if (!best_iterm) {
      best_iterm = t;
      best_count = count > DUPE_PIVOT_FANOUT_CAP ? DUPE_PIVOT_FANOUT_CAP : count;
    } else if (count < best_count) {
      best_iterm = t;
      best_count = count;
    }
    if (best_count == 1) break;
  }
  if (best_count < 2 || best_count > DUPE_MAX_PIVOT_FANOUT) return nullptr;
  return best_iterm;
}

// Whether opt_extract_xors_to_adder_sum0 may find an XOR to take over on the adder: a two-input
// XOR with fanout reading the sources of A0 and B0. Adders it would reject as malformed count too.
bool adder_may_take_xors(CDB_SGATE_OPERATOR* adder) {
  CDB_SGATE_OPER_PORT_ENTRY* port_a = adder->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* port_b = adder->get_port(CDB_OPER_PORT_TYPE_B);
  if (!port_a || !port_b || port_a->get_width() == 0 || port_b->get_width() == 0) return true;
  const CDB_SGATE_ITERM* a0 = port_a->get_iterm(0);
  const CDB_SGATE_ITERM* b0 = port_b->get_iterm(0);
  if (!a0 || !b0 || !cdb_is_connected(a0) || !cdb_is_connected(b0)) return true;
  if (!a0->get_source() || !b0->get_source()) return false;
  for (CDB_SGATE_ITERM* f = a0->get_source()->first_fanout(); f; f = f->next_fanout()) {
    CDB_SGATE_NODE* x = f->get_my_node();
    if (!sutil_is_a_two_xor(x) || !x->has_fanout() || x == adder) continue;
    for (const CDB_SGATE_ITERM* t : x->iterms())
      if (t && t != f && t->get_source() == b0->get_source()) return true;
  }
  return false;
}

// Storage for the filter's table. The table of a large netlist is tens of megabytes, read at a
// random place for every gate, and on ordinary pages nearly every such read also waited for an
// address-translation walk. A table of 2 MB or more is taken straight from the system and
// marked as a candidate for huge pages (a hint: without them it still works); smaller ones, other
// systems and builds with the address sanitizer use the heap.
#if defined(__SANITIZE_ADDRESS__)
#define DUPE_HUGE_TABLE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DUPE_HUGE_TABLE 0
#endif
#endif
#if !defined(DUPE_HUGE_TABLE) && defined(__linux__) && defined(MADV_HUGEPAGE)
#define DUPE_HUGE_TABLE 1
#elif !defined(DUPE_HUGE_TABLE)
#define DUPE_HUGE_TABLE 0
#endif
template <class T>
struct DUPE_TABLE_ALLOCATOR {
  using value_type = T;
  static constexpr size_t k_huge = size_t{2} << 20;
  DUPE_TABLE_ALLOCATOR() = default;
  template <class U>
  DUPE_TABLE_ALLOCATOR(const DUPE_TABLE_ALLOCATOR<U>&) {}
  static constexpr bool k_mapped = DUPE_HUGE_TABLE != 0;
  static bool mapped(size_t bytes) { return k_mapped && bytes >= k_huge; }
  static size_t rounded(size_t bytes) { return (bytes + k_huge - 1) & ~(k_huge - 1); }
  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (!mapped(bytes)) return static_cast<T*>(::operator new(bytes));
#if DUPE_HUGE_TABLE
    void* m = mmap(nullptr, rounded(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    (void)madvise(m, rounded(bytes), MADV_HUGEPAGE);
    return static_cast<T*>(m);
#else
    return static_cast<T*>(::operator new(bytes));  // not reached: nothing is mapped here
#endif
  }
  void deallocate(T* p, size_t n) {
    const size_t bytes = n * sizeof(T);
    if (!mapped(bytes)) {
      ::operator delete(p);
      return;
    }
#if DUPE_HUGE_TABLE
    munmap(p, rounded(bytes));
#endif
  }
  template <class U>
  bool operator==(const DUPE_TABLE_ALLOCATOR<U>&) const {
    return true;
  }
};

// A filter in front of the pivot scan of comb gates, 2:1 MUXes and LUTs, and the test whether a
// pass of duplicate extraction can find anything at all. It counts the gates of each key: a
// 64-bit hash of what two gates share when they are duplicates (sgate type, comb type or LUT
// mask, input count, and each input's source and inversion; for operators their kind and, taken
// in any port order, each input port's type, width and bits). Every gate adds its key when the
// filter is built and adds it again each time a merge moves one of its inputs, so two gates that are
// duplicates at any moment both count under their common key; a gate alone under its key has no
// duplicate and its scan would find nothing. Stale counts and hash collisions only cost a scan:
// the filter never changes what is merged or kept.
class DUPE_FILTER {
 public:
  // The table's storage is kept for the next filter of the thread: a table of a large netlist is
  // tens of megabytes, and storage taken afresh from the system each pass costs more than the
  // pass's walk (the system clears every page on first touch).
  explicit DUPE_FILTER(size_t gates) {
    m_slots.swap(spare_slots());
    size_t size = 1024;
    while (size < gates * 2 + 1024) size *= 2;
    m_slots.assign(size, SLOT{});
    m_mask = size - 1;
  }
  ~DUPE_FILTER() { m_slots.swap(spare_slots()); }
  DUPE_FILTER(const DUPE_FILTER&) = delete;
  DUPE_FILTER& operator=(const DUPE_FILTER&) = delete;
  static bool applies(const CDB_SGATE_NODE* n) { return sutil_is_a_comb(n) || sutil_is_a_mux(n) || sutil_is_a_lut(n); }
  // A gate that can never merge is left out, so that it makes no key shared: one none of whose
  // inputs has a source (the scan finds no pivot on it, and no scan finds it among the readers of
  // a pivot), one whose sources all have more fanouts than a pivot may have (it and every duplicate
  // of it have no pivot; during a pass a source's fanout count only grows, or falls to none when
  // its gate merges into another, and then its readers are added again), and a LUT kept as it is.
  void add(CDB_SGATE_NODE* n) {
    if (!kept_lut(n) && sources_may_merge(n)) add_key(gate_key(n), n, true);
  }
  // The same while the filter is built, before the pass changes anything: the sources' fanouts
  // are looked at only when a second gate comes under the key, so that building the filter reads
  // no other gate's terminals for the many gates that are alone under their key.
  void add_while_building(CDB_SGATE_NODE* n) {
    if (!kept_lut(n)) add_key(gate_key(n), n, false);
  }
  // The filter is built: from here on the netlist changes, and a gate added while building whose
  // sources were not looked at counts as one that may merge (a count too high only costs a scan).
  void built() {
    flush();
    m_built = true;
  }
  void add_operator(CDB_SGATE_OPERATOR* op) {
    add_key(operator_key(op, true), nullptr, true);
    if (op->get_oper_type() == CDB_OPER_MUX) add_key(operator_key(op, false), nullptr, true);
  }
  // From here on every gate known to share its key with another that may merge is appended to
  // found (null: none is): when a key first turns shared, the gate kept under it and the gate
  // added; after that, each gate added under it. A gate may come more than once.
  void note_shared_into(std::vector<CDB_SGATE_NODE*>* found) { m_found = found; }
  bool may_have_duplicate(const CDB_SGATE_NODE* n) {
    flush();
    return is_shared(gate_key(n));
  }
  // Whether some key was added twice.
  bool any_shared() {
    flush();
    return m_shared;
  }

 private:
  // One multiply and shift per value: the filter hashes every gate of every pass, and a weaker
  // mix only adds collisions, which cost a scan.
  static uint64_t mix(uint64_t h, uint64_t v) {
    h = (h ^ v) * 0xff51afd7ed558ccdull;
    return h ^ (h >> 32);
  }
  // Absent and unconnected inputs match only their own kind; a constant tie has no source.
  static uint64_t input_key(const CDB_SGATE_ITERM* t, bool inversion = true) {
    if (!t) return 1;
    if (!t->is_connected()) return 2;
    return (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(t->get_source())) << 2) |
           (inversion && t->is_inverted() ? 5 : 4);
  }
  static bool kept_lut(const CDB_SGATE_NODE* n) { return sutil_is_a_lut(n) && (n->m_lut_flags & DUPE_LUT_KEEP_FLAG); }
  static bool sources_may_merge(const CDB_SGATE_NODE* n) {
    for (const CDB_SGATE_ITERM* t : n->iterms())
      if (t && t->get_source() && t->get_source()->get_fanout_count() <= DUPE_MAX_PIVOT_FANOUT) return true;
    return false;
  }
  static uint64_t gate_key(const CDB_SGATE_NODE* n) {
    uint64_t h = mix(n->get_sgate_type(), n->get_input_count());
    if (const CDB_SGATE_COMB* g = const_cast<CDB_SGATE_NODE*>(n)->cast_to_comb()) h = mix(h, g->get_comb_type());
    else if (const CDB_SGATE_LUT* l = const_cast<CDB_SGATE_NODE*>(n)->cast_to_lut())
      h = mix(h, l->get_lut_mask().get_value());
    for (const CDB_SGATE_ITERM* t : n->iterms()) h = mix(h, input_key(t));
    return h;
  }
  // Without inversions the key also matches the mux operators that differ only in the inversion
  // of their inputs (the twins that opt_merge_duplicate_mux_ops merges).
  static uint64_t operator_key(CDB_SGATE_OPERATOR* op, bool inversion) {
    uint64_t ports = 0;
    for (const CDB_SGATE_OPER_PORT_ENTRY* port : op->port_entries()) {
      if (port->get_dir() != CDB_OPER_PORT_DIR_IN) continue;
      uint64_t h = mix(port->get_type(), port->get_width());
      for (unsigned i = 0; i < port->get_width(); ++i) h = mix(h, input_key(port->get_iterm(i), inversion));
      ports += h;
    }
    return mix(mix(inversion ? CDB_SGATE_OPERATOR_ENUM : CDB_SGATE_MUX_ENUM, op->get_oper_type()), ports);
  }
  // Each slot holds a key with its two lowest bits replaced by the count of the gates under it
  // that may merge: none, one, two or more (shared), or one gate not looked at yet, kept in the
  // slot; with a count of one the slot keeps that gate (none for an operator's key). A slot of 0
  // is free. Dropping bits of the key only adds collisions, which cost a scan.
  static constexpr uint64_t k_unchecked = 0, k_none = 1, k_one = 2, k_shared = 3;
  struct SLOT {
    uint64_t m_key = 0;
    CDB_SGATE_NODE* m_gate = nullptr;  // the gate not looked at yet, or the one that may merge
  };
  using TABLE = std::vector<SLOT, DUPE_TABLE_ALLOCATOR<SLOT>>;
  struct PENDING {
    uint64_t m_key;          // masked; the lowest bit set: the gate is known to be one that may merge
    CDB_SGATE_NODE* m_gate;  // null only for an operator's key
  };
  static uint64_t masked_key(uint64_t key) {
    key &= ~uint64_t{3};
    return key ? key : 4;
  }
  size_t home_of(uint64_t masked) const { return static_cast<size_t>(masked * 0x9e3779b97f4a7c15ull >> 20) & m_mask; }
  size_t slot_of(uint64_t masked) const {
    size_t i = home_of(masked);
    while (m_slots[i].m_key != 0 && (m_slots[i].m_key & ~uint64_t{3}) != masked) i = (i + 1) & m_mask;
    return i;
  }
  bool is_shared(uint64_t key) const { return (m_slots[slot_of(masked_key(key))].m_key & 3) == k_shared; }
  // Keys wait in a short queue while their slots are fetched from memory; the table answers
  // nothing before the queue is emptied into it. The order keys go in does not change the answers.
  void add_key(uint64_t key, CDB_SGATE_NODE* gate, bool checked) {
    const uint64_t masked = masked_key(key);
    const PENDING p{masked | (checked ? 1 : 0), gate};
    __builtin_prefetch(&m_slots[home_of(masked)], 1);
    if (m_pending_count < k_pending) {
      m_pending[(m_pending_next + m_pending_count++) % k_pending] = p;
      return;
    }
    insert(m_pending[m_pending_next]);
    m_pending[m_pending_next] = p;
    m_pending_next = (m_pending_next + 1) % k_pending;
  }
  void flush() {
    for (; m_pending_count > 0; --m_pending_count, m_pending_next = (m_pending_next + 1) % k_pending)
      insert(m_pending[m_pending_next]);
  }
  void note_found(CDB_SGATE_NODE* gate) {
    if (m_found && gate) m_found->push_back(gate);
  }
  void insert(const PENDING& p) {
    const uint64_t masked = p.m_key & ~uint64_t{3};
    SLOT& slot = m_slots[slot_of(masked)];
    if (slot.m_key == 0) {
      slot.m_key = masked | (p.m_key & 1 ? k_one : k_unchecked);
      slot.m_gate = p.m_gate;
      if (++m_used * 2 > m_slots.size()) resize(m_slots.size() * 2);
      return;
    }
    count_again(slot, p);
  }
  // A key that has a slot already: most keys come once, so this stays out of the walk's loop.
  [[gnu::noinline]] void count_again(SLOT& slot, const PENDING& p) {
    uint64_t count = slot.m_key & 3;
    if (count == k_shared) {
      note_found(p.m_gate);
      return;
    }
    if (count == k_unchecked) {
      // The gate kept in the slot is looked at now; once the netlist changes it counts as one.
      count = m_built || sources_may_merge(slot.m_gate) ? k_one : k_none;
      if (count == k_none) slot.m_gate = nullptr;
    }
    if ((p.m_key & 1) || sources_may_merge(p.m_gate)) {
      if (count == k_none) {
        count = k_one;
        slot.m_gate = p.m_gate;
      } else {
        count = k_shared;
        m_shared = true;
        note_found(slot.m_gate);
        note_found(p.m_gate);
      }
    }
    slot.m_key = (slot.m_key & ~uint64_t{3}) | count;
  }
  void resize(size_t wanted) {
    size_t size = 1024;
    while (size < wanted) size *= 2;
    TABLE slots(size);
    slots.swap(m_slots);
    m_mask = size - 1;
    for (const SLOT& s : slots)
      if (s.m_key) m_slots[slot_of(s.m_key & ~uint64_t{3})] = s;
  }
  static TABLE& spare_slots() {
    thread_local TABLE spare;
    return spare;
  }
  static constexpr unsigned k_pending = 16;
  TABLE m_slots;
  size_t m_mask = 0;
  size_t m_used = 0;
  PENDING m_pending[k_pending] = {};
  unsigned m_pending_next = 0;
  unsigned m_pending_count = 0;
  bool m_shared = false;
  bool m_built = false;
  std::vector<CDB_SGATE_NODE*>* m_found = nullptr;
};

// Merges into sgate the duplicates found among the readers of its pivot input (see the public
// function below). With a filter, a comb gate, MUX or LUT alone in its bucket is not scanned, and
// the readers a merge moves onto sgate add their new keys. fanouts and readers are scratch space.
int extract_duplicates_of_gate(CDB_SGATE_NODE* sgate, bool rank_order, DUPE_FILTER* filter,
                               std::vector<CDB_SGATE_ITERM*>& fanouts, std::vector<CDB_SGATE_NODE*>& readers);

}  // namespace

bool same_kind_of_gate(const CDB_SGATE_NODE* sgate_a, const CDB_SGATE_NODE* sgate_b) {
  OPT_ASSERT(sgate_a && sgate_b);
  if (sgate_a->get_sgate_type() != sgate_b->get_sgate_type()) return false;
  if (sutil_is_a_lut(sgate_a))
    return const_cast<CDB_SGATE_NODE*>(sgate_a)->cast_to_lut()->get_lut_mask() ==
           const_cast<CDB_SGATE_NODE*>(sgate_b)->cast_to_lut()->get_lut_mask();
  if (sutil_is_a_comb(sgate_a))
    return const_cast<CDB_SGATE_NODE*>(sgate_a)->cast_to_comb()->get_comb_type() ==
           const_cast<CDB_SGATE_NODE*>(sgate_b)->cast_to_comb()->get_comb_type();
  if (sutil_is_a_op(sgate_a)) return sutil_same_type_of_op(sgate_a, sgate_b) && sutil_ops_use_same_modes(sgate_a, sgate_b);
  OPT_ASSERT(sutil_is_a_op (sgate_a) || sutil_is_a_comb (sgate_a) || sutil_is_a_mux (sgate_a) || sutil_is_a_lut (sgate_a));
  return true;
}

bool opt_gates_are_duplicates(const CDB_SGATE_NODE* sgate_a, const CDB_SGATE_NODE* sgate_b) {
  OPT_ASSERT(same_kind_of_gate (sgate_a,sgate_b));
  if (sutil_is_a_op(sgate_a)) return sutil_ops_use_same_inputs(sgate_a, sgate_b);
  if (sgate_a->get_input_count() != sgate_b->get_input_count()) return false;
  for (unsigned i = 0; i < sgate_a->get_input_count(); ++i) {
    const CDB_SGATE_ITERM* a = sgate_a->get_input_term(i);
    const CDB_SGATE_ITERM* b = sgate_b->get_input_term(i);
    if (!a || !b) {
      if (a != b) return false;
      continue;
    }
    // Both unconnected, or both connected to the same source (or constant) with one inversion.
    if (!sutil_same_source(a, b)) return false;
  }
  return true;
}

// The keeper's first output takes the orphan's fanouts; a difference between the two outputs'
// inversion flags is folded into the moved fanouts so that each keeps seeing its value.
static void merge_first_outputs(CDB_SGATE_NODE* keeper, CDB_SGATE_NODE* orphan, bool invert) {
  CDB_SGATE_OTERM* to = keeper->get_single_oterm();
  CDB_SGATE_OTERM* from = orphan->get_single_oterm();
  OPT_ASSERT(to && from);
  to->adopt_fanouts(from, invert != (to->is_inverted() != from->is_inverted()));
}

void opt_merge_duplicate(CDB_SGATE_NODE* sgate_piggy, CDB_SGATE_NODE* sgate_orphan) {
  OPT_ASSERT(same_kind_of_gate (sgate_piggy,sgate_orphan));
  if (sutil_is_a_op(sgate_piggy)) sutil_op_annex_outputs(sgate_piggy, sgate_orphan);
  else merge_first_outputs(sgate_piggy, sgate_orphan, false);
}

void opt_merge_inverted_duplicate(CDB_SGATE_NODE* sgate_piggy, CDB_SGATE_NODE* sgate_orphan) {
  OPT_ASSERT(same_kind_of_gate (sgate_piggy,sgate_orphan));
  if (sutil_is_a_op(sgate_piggy)) sutil_op_annex_outputs_inverted(sgate_piggy, sgate_orphan);
  else merge_first_outputs(sgate_piggy, sgate_orphan, true);
}

int opt_extract_duplicates_of_gate(CDB_SGATE_NODE* sgate, bool rank_order) {
  std::vector<CDB_SGATE_ITERM*> fanouts;
  std::vector<CDB_SGATE_NODE*> readers;
  return extract_duplicates_of_gate(sgate, rank_order, nullptr, fanouts, readers);
}

namespace {

int extract_duplicates_of_gate(CDB_SGATE_NODE* sgate, bool rank_order, DUPE_FILTER* filter,
                               std::vector<CDB_SGATE_ITERM*>& fanouts, std::vector<CDB_SGATE_NODE*>& readers) {
  OPT_ASSERT(sutil_is_a_op (sgate) || sutil_is_a_comb (sgate) || sutil_is_a_mux (sgate) || sutil_is_a_lut (sgate));
  if (!sgate->has_fanout()) return 0;
  const bool filtered = filter && DUPE_FILTER::applies(sgate);
  if (filtered && !filter->may_have_duplicate(sgate)) return 0;
  CDB_SGATE_ITERM* best_iterm = scan_pivot(sgate);
  if (!best_iterm) return 0;
  OPT_ASSERT(cdb_is_connected(best_iterm) && !best_iterm->is_vcc_or_gnd());
  const bool comb = sutil_is_a_comb(sgate);
  CDB_SGATE_OPERATOR* oper = sgate->cast_to_operator();
  int merged = 0;
  // A copy of the pivot's fanouts: the merges below move fanouts around.
  fanouts.clear();
  for (CDB_SGATE_ITERM* f = best_iterm->get_source()->first_fanout(); f; f = f->next_fanout()) fanouts.push_back(f);
  for (CDB_SGATE_ITERM* f : fanouts) {
    CDB_SGATE_NODE* c = f->get_my_node();
    if (!c || c == sgate || !c->has_fanout() || !same_kind_of_gate(sgate, c)) continue;
    if (sutil_is_a_lut(c) && (c->m_lut_flags & DUPE_LUT_KEEP_FLAG)) continue;  // kept as it is
    if (rank_order && sgate->get_single_oterm()->get_rank() > c->get_single_oterm()->get_rank()) continue;
    if (!opt_gates_are_duplicates(sgate, c)) continue;
    if (comb && sutil_has_cascade_fanout(sgate->get_single_oterm()) &&
        sutil_has_cascade_fanout(c->get_single_oterm())) {
      opt_debug("WARNING - dupe extract waived due to cascade");
      continue;
    }
    if (oper) {
      CDB_SGATE_OPERATOR* other = c->cast_to_operator();
      if (other->m_partition != oper->m_partition || other->m_attribute != oper->m_attribute) continue;
    }
    if (filtered) {
      readers.clear();
      for (CDB_SGATE_ITERM* r = c->get_single_oterm()->first_fanout(); r; r = r->next_fanout())
        if (r->get_my_node() && DUPE_FILTER::applies(r->get_my_node())) readers.push_back(r->get_my_node());
    }
    opt_merge_duplicate(sgate, c);
    if (filtered)
      for (CDB_SGATE_NODE* r : readers) filter->add(r);
    ++merged;
  }
  return merged;
}

// The scan of a pass without operators: the gates found under shared keys, by node id, then the
// gates that the merges bring under shared keys (found holds them as they come), in the order they
// come. Two duplicates read the same sources and so lie at the same depth: the first of a pair to
// be scanned keeps it, and no rank is read. Returns the comb gates and MUXes merged, the LUTs
// merged in *luts.
int scan_shared_gates(DUPE_FILTER* filter, std::vector<CDB_SGATE_NODE*>& found, bool operators_only,
                      std::vector<CDB_SGATE_ITERM*>& fanouts, std::vector<CDB_SGATE_NODE*>& readers, int* luts) {
  std::vector<CDB_SGATE_NODE*> queue;
  queue.swap(found);
  std::sort(queue.begin(), queue.end(),
            [](const CDB_SGATE_NODE* a, const CDB_SGATE_NODE* b) { return a->get_id() < b->get_id(); });
  queue.erase(std::unique(queue.begin(), queue.end()), queue.end());
  int combs = 0;
  for (size_t next = 0; next < queue.size(); ++next) {
    CDB_SGATE_NODE* node = queue[next];
    if (sutil_is_a_comb(node) || sutil_is_a_mux(node)) {
      if (!operators_only) combs += extract_duplicates_of_gate(node, false, filter, fanouts, readers);
    } else if (sutil_is_a_lut(node) && !(node->m_lut_flags & DUPE_LUT_KEEP_FLAG)) {
      *luts += extract_duplicates_of_gate(node, false, filter, fanouts, readers);
    }
    queue.insert(queue.end(), found.begin(), found.end());
    found.clear();
  }
  return combs;
}

}  // namespace

int opt_extract_xors_to_adder_sum0(CDB_SGATE_NODE* adder) {
  OPT_ASSERT(sutil_is_a_add_op (adder));
  CDB_SGATE_ITERM* cin = sutil_fetch_cin_iterm(adder);
  if (cin && cin->is_connected() && !cin->is_gnd())
    MSG_INTERNAL_ERROR::report("The carry in should be stripped already", "OPT", __FILE__, __LINE__);
  CDB_SGATE_OPERATOR* op = adder->cast_to_operator();
  CDB_SGATE_OPER_PORT_ENTRY* port_a = op->get_port(CDB_OPER_PORT_TYPE_A);
  CDB_SGATE_OPER_PORT_ENTRY* port_b = op->get_port(CDB_OPER_PORT_TYPE_B);
  OPT_ASSERT(port_a && port_b);
  CDB_SGATE_ITERM* a0_iterm = port_a->get_iterm(0);
  CDB_SGATE_ITERM* b0_iterm = port_b->get_iterm(0);
  OPT_ASSERT(cdb_is_connected (a0_iterm));
  OPT_ASSERT(cdb_is_connected (b0_iterm));
  CDB_SGATE_OPER_PORT_ENTRY* port_o = op->get_port(CDB_OPER_PORT_TYPE_O);
  CDB_SGATE_OTERM* d0_oterm = port_o ? port_o->get_oterm(0) : nullptr;
  OPT_ASSERT(d0_oterm);
  if (!a0_iterm->get_source() || !b0_iterm->get_source()) return 0;
  int moved = 0;
  const uint32_t adder_rank = node_rank(adder);
  std::vector<CDB_SGATE_ITERM*> readers;
  // Sum bit 0 is A0 XOR B0: an XOR of the two sources differs from it only by inversions.
  for (CDB_SGATE_ITERM* f : a0_iterm->get_source()->get_fanout_vector()) {
    CDB_SGATE_NODE* x = f->get_my_node();
    if (!sutil_is_a_two_xor(x) || !x->has_fanout() || x == adder) continue;
    CDB_SGATE_ITERM* other_iterm = x->get_input_term(f->get_port_index() == 0 ? 1 : 0);
    OPT_ASSERT(cdb_is_connected (other_iterm));
    if (other_iterm->get_source() != b0_iterm->get_source()) continue;
    CDB_SGATE_OTERM* xo = x->get_single_oterm();
    bool invert = a0_iterm->is_inverted() != f->is_inverted();
    invert = invert != (b0_iterm->is_inverted() != other_iterm->is_inverted());
    invert = invert != (xo->is_inverted() != d0_oterm->is_inverted());
    // Only the readers outside the adder's fanin follow: the adder itself, or a gate it reads,
    // would otherwise read the adder's own output.
    readers.clear();
    bool all = true;
    for (CDB_SGATE_ITERM* r : xo->get_fanout_vector()) {
      if (reader_may_follow(r->get_my_node(), adder, adder_rank)) readers.push_back(r);
      else all = false;
    }
    if (readers.empty()) continue;
    if (all) {
      d0_oterm->adopt_fanouts(xo, invert);
    } else {
      for (CDB_SGATE_ITERM* r : readers) {
        const bool inverted = r->is_inverted() != invert;
        d0_oterm->insert_fanout(r);
        r->set_inverted(inverted);
      }
    }
    ++moved;
  }
  return moved;
}

// Merges duplicate operators, comb gates, 2:1 MUXes and LUTs in passes over a topological order
// (in a netlist without operators, over the gates that share a key) until a pass merges
// no operator, comb gate or XOR; sweeps after every pass that found anything.
// Registers are left alone: merging them is the register masher's work. The sorter gets the run's
// facade. Returns the operators, comb gates (2:1 MUXes included) and XORs moved to adders; LUT
// merges are not counted.
int opt_extract_duplicate_gates(RTL_OPERATOR* op, CDB_SGATE_NETLIST* netlist, bool operators_only) {
  GEN_PROFILER scope("OPT", "opt_extract_duplicate_gates");
  SUTIL_SORT sorter(op->m_facade, false);
  std::vector<CDB_SGATE_NODE*> order;
  std::vector<CDB_SGATE_ITERM*> fanouts;
  std::vector<CDB_SGATE_NODE*> readers;
  std::vector<CDB_SGATE_NODE*> found;
  int total_ops = 0, total_xors = 0, total_combs = 0, total_muxes = 0, total_luts = 0;
  int pass_ops = 1, pass_xors = 1, pass_combs = 1;
  int pass = 0;
  while (pass_ops > 0 || pass_xors > 0 || pass_combs > 0) {
    const std::time_t started = std::time(nullptr);
    pass_ops = pass_xors = pass_combs = 0;
    int pass_muxes = 0, pass_luts = 0;
    // The gates of the pass by key, before it changes anything. A pass can merge something only
    // when two gates with fanout share a key (mux operators also by their key without inversions)
    // or an adder's sum bit 0 may take over an XOR: otherwise the pass needs no topological order
    // and finds nothing.
    // The filter then follows the moves of comb-gate, MUX and LUT merges only: it is dropped for
    // the rest of the pass once an operator merge or an XOR move has changed the netlist.
    auto filter = std::make_unique<DUPE_FILTER>(netlist->get_node_count());
    bool may_merge = false;
    bool any_operator = false;
    found.clear();
    filter->note_shared_into(&found);
    // The walk reads every gate's output and input terminals, objects of their own, through the
    // gate's terminal lists (kept in the gate up to three entries, else in storage of their own),
    // and a LUT's mask (in a later cache line of the LUT). They are fetched in two stages ahead of
    // the walk: the lists and the mask of the gate DUPE_FETCH_AHEAD places ahead, the terminals of
    // the gate half as far ahead (the node list itself fetches the gates further ahead). The walk
    // changes nothing: it takes its gates from the look-ahead, one list iterator for both.
    CDB_SGATE_NODE* ahead[DUPE_FETCH_AHEAD] = {};
    auto far = netlist->begin_node_list();
    auto take_far = [&](unsigned place) {
      CDB_SGATE_NODE* a = nullptr;
      if (far != netlist->end_node_list()) a = *far++;
      ahead[place % DUPE_FETCH_AHEAD] = a;
      if (!a) return;
      __builtin_prefetch(a->oterms().begin());
      __builtin_prefetch(a->iterms().begin());
      if (const CDB_SGATE_LUT* lut = a->cast_to_lut()) __builtin_prefetch(&lut->get_lut_mask());
    };
    for (unsigned place = 0; place < DUPE_FETCH_AHEAD; ++place) take_far(place);
    for (unsigned place = 0;; ++place) {
      CDB_SGATE_NODE* node = ahead[place % DUPE_FETCH_AHEAD];
      if (!node) break;
      if (const CDB_SGATE_NODE* a = ahead[(place + DUPE_FETCH_AHEAD / 2) % DUPE_FETCH_AHEAD]) {
        for (const CDB_SGATE_OTERM* o : a->oterms()) __builtin_prefetch(o);
        for (const CDB_SGATE_ITERM* t : a->iterms()) __builtin_prefetch(t);
      }
      take_far(place + DUPE_FETCH_AHEAD);
      CDB_SGATE_OPERATOR* oper = node->cast_to_operator();
      if (oper) {
        any_operator = true;
        if (oper->get_oper_type() == CDB_OPER_ADDITION && !may_merge && !adder_has_live_carry_in(node))
          may_merge = adder_may_take_xors(oper);
      }
      // A gate without fanout is neither scanned nor merged, and no merge gives it fanout.
      if (!node->has_fanout()) continue;
      if (oper) filter->add_operator(oper);
      else if (sutil_is_a_lut(node) || (!operators_only && DUPE_FILTER::applies(node))) filter->add_while_building(node);
    }
    filter->built();
    // The walk above reads no rank. Where the pass walks the netlist in topological order, the
    // order sets every rank; else the ranks are brought up to date once, here or after the pass.
    order.clear();
    const bool shared = filter->any_shared();
    if (!any_operator && shared) {
      // Without operators only the comb gates, MUXes and LUTs under shared keys can merge: they
      // are scanned, and after them every gate that a merge brings under a shared key (a merge
      // moves readers onto the keeper). This visits the few gates that share a key instead of the
      // whole netlist in topological order, and needs no ranks; they are brought up to date after
      // the pass, as after any other.
      pass_combs = scan_shared_gates(filter.get(), found, operators_only, fanouts, readers, &pass_luts);
      if (pass_combs + pass_luts == 0) netlist->prepare_for_use();
    } else if (may_merge || shared) {
      filter->note_shared_into(nullptr);
      sorter.get_topological_order(netlist, order, 0);
    } else {
      netlist->prepare_for_use();
    }
    for (CDB_SGATE_NODE* node : order) {
      if (filter && pass_ops + pass_xors > 0) filter.reset();
      CDB_SGATE_OPERATOR* oper = node->cast_to_operator();
      if (!oper) {
        if (sutil_is_a_comb(node) || sutil_is_a_mux(node)) {
          if (!operators_only) pass_combs += extract_duplicates_of_gate(node, true, filter.get(), fanouts, readers);
        } else if (sutil_is_a_lut(node) && !(node->m_lut_flags & DUPE_LUT_KEEP_FLAG)) {
          pass_luts += extract_duplicates_of_gate(node, true, filter.get(), fanouts, readers);
        }
        continue;
      }
      const unsigned kind = oper->get_oper_type();
      // Sum bit 0 is A0 XOR B0 only without a live carry-in; adders that still have one (their
      // carry-in was not absorbed into the operands) keep their XORs.
      if (kind == CDB_OPER_ADDITION && !adder_has_live_carry_in(node))
        pass_xors += opt_extract_xors_to_adder_sum0(node);
      if (kind == CDB_OPER_MUX) {
        int m = opt_merge_duplicate_mux_ops(node);
        pass_ops += m;
        pass_muxes += m;
      }
      int n = extract_duplicates_of_gate(node, true, nullptr, fanouts, readers);
      pass_ops += n;
      if (kind == CDB_OPER_MUX) pass_muxes += n;
      if (n >= 1 && (kind == CDB_OPER_KIND_18 || kind == CDB_OPER_KIND_19))
        opt_debug("Removed %d duplicates of %s %s in partition %d", n, node->get_type_name(),
                  node->get_debug_name().c_str(), static_cast<int>(oper->m_partition));
    }
    if (pass_ops + pass_xors + pass_combs + pass_muxes + pass_luts > 0) {
      netlist->prepare_for_use();
      netlist->sweep();
    }
    ++pass;
    total_ops += pass_ops;
    total_xors += pass_xors;
    total_combs += pass_combs;
    total_muxes += pass_muxes;
    total_luts += pass_luts;
    opt_debug_level(3, "Extracted %d duplicate gates in pass %d in %d seconds: %d ops, %d xors, %d combs, %d muxes, %d LUTs",
                    pass_ops + pass_xors + pass_combs + pass_muxes + pass_luts, pass,
                    static_cast<int>(std::time(nullptr) - started), pass_ops, pass_xors, pass_combs, pass_muxes,
                    pass_luts);
  }
  opt_debug_level(3, "  dupe extract took %d passes", pass);
  if (op->m_verbose) {
    opt_debug("Extracted %d XORs to adder sum[0]'s", total_xors);
    opt_debug("Extracted %d duplicate operators of which %d were muxes", total_ops, total_muxes);
    opt_debug("Extracted %d duplicate comb gates", total_combs);
    opt_debug("Extracted %d duplicate LUTs", total_luts);
  }
  return total_combs + total_xors + total_ops;
}
