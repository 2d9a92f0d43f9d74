// The netlist's node list: bunches of 100 slots linked both ways. A deleted entry holds all ones, so
// walks skip it and a node deleted right after the walk stepped past it is harmless. New entries go
// behind the last used slot, so nodes added during a walk are visited later in the same walk.
#pragma once

#include <cstddef>
#include <cstdint>

template <class T>
struct WTL_BUNCH {
  static constexpr unsigned SLOTS = 100;
  WTL_BUNCH* m_prev = nullptr;
  uintptr_t m_word = 0;
  T* m_slot[SLOTS] = {};
  WTL_BUNCH* m_next = nullptr;
};

template <class T>
inline T* wtl_deleted_slot() {
  return reinterpret_cast<T*>(~uintptr_t(0));
}

template <class T>
class WTL_BUNCHED_LIST;

template <class T>
class WTL_BUNCHED_LIST_ITERATOR {
 public:
  using BUNCH = WTL_BUNCH<T>;
  WTL_BUNCHED_LIST_ITERATOR() = default;
  WTL_BUNCHED_LIST_ITERATOR(const WTL_BUNCHED_LIST<T>* list, BUNCH* bunch, T** slot)
      : m_list(list), m_bunch(bunch), m_slot(slot) {
    set_stop();
  }

  T* operator*() const { return *m_slot; }
  T* operator->() const { return *m_slot; }
  bool operator==(const WTL_BUNCHED_LIST_ITERATOR& o) const { return m_slot == o.m_slot; }
  bool operator!=(const WTL_BUNCHED_LIST_ITERATOR& o) const { return m_slot != o.m_slot; }

  WTL_BUNCHED_LIST_ITERATOR& operator++() {
    advance();
    return *this;
  }
  // Post-increment: the old position comes back, the iterator moves on.
  WTL_BUNCHED_LIST_ITERATOR operator++(int) {
    WTL_BUNCHED_LIST_ITERATOR old = *this;
    advance();
    return old;
  }
  // Pre-decrement: back to the previous live entry, or null before the first node.
  WTL_BUNCHED_LIST_ITERATOR& operator--();

  T** slot() const { return m_slot; }
  BUNCH* bunch() const { return m_bunch; }

 private:
  void advance();
  bool next_stretch();
  void set_stop();

  static constexpr ptrdiff_t k_prefetch_distance = 32;
  static constexpr size_t k_prefetch_bytes = sizeof(T) < 128 ? sizeof(T) : 128;
  const WTL_BUNCHED_LIST<T>* m_list = nullptr;
  BUNCH* m_bunch = nullptr;
  T** m_slot = nullptr;
  // One past the last slot of this bunch that was in use when the walk last looked: the end of
  // the bunch, or in the last bunch the end of its used part. The list may grow behind it during
  // the walk, so reaching it is checked against the list again.
  T** m_stop = nullptr;
};

template <class T>
class WTL_BUNCHED_LIST {
 public:
  using BUNCH = WTL_BUNCH<T>;
  using ITERATOR = WTL_BUNCHED_LIST_ITERATOR<T>;

  WTL_BUNCHED_LIST() = default;
  WTL_BUNCHED_LIST(const WTL_BUNCHED_LIST&) = delete;
  WTL_BUNCHED_LIST& operator=(const WTL_BUNCHED_LIST&) = delete;
  ~WTL_BUNCHED_LIST() { free_bunches(); }

  // Appends v and returns the address of its slot (stable until compact()).
  T** push_back(T* v) {
    if (!m_last || m_last_used == BUNCH::SLOTS) {
      BUNCH* b = new BUNCH;
      b->m_prev = m_last;
      if (m_last) m_last->m_next = b;
      else m_first = b;
      m_last = b;
      m_last_used = 0;
    }
    T** s = &m_last->m_slot[m_last_used++];
    *s = v;
    ++m_live;
    return s;
  }

  // Marks a slot deleted.
  void erase_slot(T** s) {
    if (*s != wtl_deleted_slot<T>()) {
      *s = wtl_deleted_slot<T>();
      --m_live;
      ++m_dead;
    }
  }

  ITERATOR begin() const {
    ITERATOR it(this, m_first, m_first ? &m_first->m_slot[0] : nullptr);
    if (!m_first || (m_last_used == 0 && m_first == m_last)) return end();
    if (*it.slot() == wtl_deleted_slot<T>()) ++it;
    return it;
  }
  ITERATOR end() const { return ITERATOR(this, nullptr, nullptr); }

  size_t live_count() const { return m_live; }
  size_t dead_count() const { return m_dead; }
  BUNCH* last_bunch() const { return m_last; }
  unsigned last_used() const { return m_last_used; }

  // Packs the live entries to the front, in order. fix(node, new_slot) is called for every entry.
  template <class FIX>
  void compact(FIX fix) {
    BUNCH* wb = m_first;
    unsigned wi = 0;
    for (BUNCH* b = m_first; b; b = b->m_next) {
      unsigned used = (b == m_last) ? m_last_used : BUNCH::SLOTS;
      for (unsigned i = 0; i < used; ++i) {
        T* v = b->m_slot[i];
        if (v == wtl_deleted_slot<T>()) continue;
        if (wi == BUNCH::SLOTS) {
          wb = wb->m_next;
          wi = 0;
        }
        wb->m_slot[wi] = v;
        fix(v, &wb->m_slot[wi]);
        ++wi;
      }
    }
    if (!wb) return;
    // Free the bunches behind the last written one.
    BUNCH* rest = wb->m_next;
    while (rest) {
      BUNCH* n = rest->m_next;
      delete rest;
      rest = n;
    }
    wb->m_next = nullptr;
    m_last = wb;
    m_last_used = wi;
    for (unsigned i = wi; i < BUNCH::SLOTS; ++i) wb->m_slot[i] = nullptr;
    m_dead = 0;
  }

  void clear() {
    free_bunches();
    m_first = m_last = nullptr;
    m_last_used = 0;
    m_live = m_dead = 0;
  }

 private:
  friend class WTL_BUNCHED_LIST_ITERATOR<T>;
  void free_bunches() {
    BUNCH* b = m_first;
    while (b) {
      BUNCH* n = b->m_next;
      delete b;
      b = n;
    }
  }

  BUNCH* m_first = nullptr;
  BUNCH* m_last = nullptr;
  unsigned m_last_used = 0;
  size_t m_live = 0;
  size_t m_dead = 0;
};

template <class T>
void WTL_BUNCHED_LIST_ITERATOR<T>::set_stop() {
  if (!m_bunch) {
    m_stop = nullptr;
    return;
  }
  m_stop = &m_bunch->m_slot[m_bunch == m_list->m_last ? m_list->m_last_used : BUNCH::SLOTS];
}

// At the stop: on in this bunch when the list grew in it, else on to the next bunch. False at
// the end of the list (the iterator is then the end).
template <class T>
bool WTL_BUNCHED_LIST_ITERATOR<T>::next_stretch() {
  set_stop();
  if (m_slot < m_stop) return true;
  if (m_bunch == m_list->m_last || !m_bunch->m_next) {
    m_bunch = nullptr;
    m_slot = m_stop = nullptr;
    return false;
  }
  m_bunch = m_bunch->m_next;
  m_slot = &m_bunch->m_slot[0];
  set_stop();
  if (m_slot < m_stop) return true;
  m_bunch = nullptr;
  m_slot = m_stop = nullptr;
  return false;
}

template <class T>
void WTL_BUNCHED_LIST_ITERATOR<T>::advance() {
  if (!m_slot) return;
  do {
    ++m_slot;
    if (m_slot == m_stop && !next_stretch()) return;
  } while (*m_slot == wtl_deleted_slot<T>());
  // Walks go through the list in order and read each entry they reach: the entry some slots
  // ahead (in the next bunch near the end of this one) is fetched from memory while this one is
  // worked on; a netlist much larger than the caches otherwise waits for memory at every node.
  // Many walks only look at each node's kind, a few nanoseconds against a memory latency of about
  // a hundred, so the distance is large. Nodes keep what walks read in their first two cache
  // lines; the rest is left to be fetched when used.
  T** const ahead = m_slot + k_prefetch_distance;
  T** const bunch_end = &m_bunch->m_slot[BUNCH::SLOTS];
  const T* next = nullptr;
  if (ahead < bunch_end) next = *ahead;
  else if (m_bunch->m_next) next = m_bunch->m_next->m_slot[ahead - bunch_end];
  if (next && next != wtl_deleted_slot<T>()) {
    const char* bytes = reinterpret_cast<const char*>(next);
    for (size_t line = 0; line < k_prefetch_bytes; line += 64) __builtin_prefetch(bytes + line);
  }
}

template <class T>
WTL_BUNCHED_LIST_ITERATOR<T>& WTL_BUNCHED_LIST_ITERATOR<T>::operator--() {
  if (!m_slot) {
    m_bunch = m_list->m_last;
    if (!m_bunch) return *this;
    m_slot = &m_bunch->m_slot[m_list->m_last_used];
  }
  do {
    if (m_slot == &m_bunch->m_slot[0]) {
      m_bunch = m_bunch->m_prev;
      if (!m_bunch) {
        m_slot = m_stop = nullptr;
        return *this;
      }
      m_slot = &m_bunch->m_slot[BUNCH::SLOTS];
    }
    --m_slot;
  } while (*m_slot == wtl_deleted_slot<T>());
  set_stop();
  return *this;
}
