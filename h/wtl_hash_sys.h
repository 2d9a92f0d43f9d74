// Chained hash map with back links. The creator picks the initial bucket count; every node is its own
// allocation and carries links to both neighbours in its chain. A new key goes to the head of its
// chain, and an insert into a bucket that already had a chain counts as a collision. With n entries
// after an insert, the map grows when (n / 4) * 5 exceeds the bucket count, to the host's size about
// half as large again as (n / 4) * 5, relinking the nodes bucket by bucket and each chain from its head
// to the head of its new chain; the collision count then starts again from 0. Iteration runs bucket by
// bucket and each chain from its head.
//
// Keys are hashed and compared through TRAITS (hash to 32 bits, equality); the default hashes pointers
// and integers as the lite tables do. A map whose keys point to records compared by content passes
// traits that hash and compare those contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "msg_internal_error.h"
#include "wtl_hash_set_lite_sys.h"
#include "wtl_sizing.h"

template <class K, class V>
struct WTL_HASH_NODE {
  K m_key;
  V m_value;
  WTL_HASH_NODE* m_next;
  WTL_HASH_NODE* m_prev;
};

template <class K, class V, class TRAITS = WTL_HASH_KEY_TRAITS<K>>
class WTL_HASH {
 public:
  using NODE = WTL_HASH_NODE<K, V>;

  // Yields the nodes: it->m_key, it->m_value.
  template <class N>
  class ITERATOR {
   public:
    using iterator_category = std::forward_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using value_type = NODE;
    using reference = N&;
    using pointer = N*;

    ITERATOR() = default;
    ITERATOR(NODE* const* buckets, uint32_t nbuckets, uint32_t bucket, NODE* node)
        : m_buckets(buckets), m_nbuckets(nbuckets), m_bucket(bucket), m_node(node) {}
    N& operator*() const { return *m_node; }
    N* operator->() const { return m_node; }
    bool operator==(const ITERATOR& o) const { return m_node == o.m_node; }
    bool operator!=(const ITERATOR& o) const { return m_node != o.m_node; }
    ITERATOR& operator++() {
      m_node = m_node->m_next;
      while (!m_node && ++m_bucket < m_nbuckets) m_node = m_buckets[m_bucket];
      return *this;
    }
    ITERATOR operator++(int) {
      ITERATOR old = *this;
      ++*this;
      return old;
    }

   private:
    NODE* const* m_buckets = nullptr;
    uint32_t m_nbuckets = 0;
    uint32_t m_bucket = 0;
    NODE* m_node = nullptr;
  };
  using iterator = ITERATOR<NODE>;
  using const_iterator = ITERATOR<const NODE>;

  explicit WTL_HASH(uint32_t initial_buckets)
      : m_bucket_count(initial_buckets), m_count(0), m_buckets(nullptr), m_collisions(0) {
    OPT_ASSERT(initial_buckets > 0);
    m_buckets = static_cast<NODE**>(std::calloc(m_bucket_count, sizeof(NODE*)));
  }
  WTL_HASH(const WTL_HASH&) = delete;
  WTL_HASH& operator=(const WTL_HASH&) = delete;
  ~WTL_HASH() { destroy(); }

  uint32_t size() const { return m_count; }
  bool empty() const { return m_count == 0; }
  uint32_t bucket_count() const { return m_bucket_count; }
  // Inserts into an occupied bucket since the last growth.
  uint32_t collision_count() const { return m_collisions; }

  // The key's value; an absent key is entered with a zero value. Nodes never move, so the reference
  // stays valid while the map lives.
  V& operator[](const K& key) {
    uint32_t b = TRAITS::hash(key) % m_bucket_count;
    for (NODE* n = m_buckets[b]; n; n = n->m_next)
      if (TRAITS::equal(n->m_key, key)) return n->m_value;
    NODE* n = new NODE{key, V{}, m_buckets[b], nullptr};
    if (n->m_next) {
      n->m_next->m_prev = n;
      ++m_collisions;
    }
    m_buckets[b] = n;
    ++m_count;
    uint64_t want = uint64_t(m_count / 4) * 5;
    if (want > m_bucket_count) {
      uint32_t grown = wtl_hash_50_percent_increase_size(want > UINT32_MAX ? UINT32_MAX : uint32_t(want));
      if (grown > m_bucket_count) grow(grown);
    }
    return n->m_value;
  }

  // The key's value, or null when the key is absent.
  V* find(const K& key) {
    NODE* n = find_node(key);
    return n ? &n->m_value : nullptr;
  }
  const V* find(const K& key) const {
    const NODE* n = find_node(key);
    return n ? &n->m_value : nullptr;
  }
  bool contains(const K& key) const { return find_node(key) != nullptr; }

  iterator begin() { return make_begin<iterator>(); }
  iterator end() { return iterator(); }
  const_iterator begin() const { return make_begin<const_iterator>(); }
  const_iterator end() const { return const_iterator(); }

 private:
  NODE* find_node(const K& key) const {
    for (NODE* n = m_buckets[TRAITS::hash(key) % m_bucket_count]; n; n = n->m_next)
      if (TRAITS::equal(n->m_key, key)) return n;
    return nullptr;
  }

  void grow(uint32_t new_count) {
    NODE** fresh = static_cast<NODE**>(std::calloc(new_count, sizeof(NODE*)));
    for (uint32_t b = 0; b < m_bucket_count; ++b) {
      NODE* n = m_buckets[b];
      while (n) {
        NODE* next = n->m_next;
        uint32_t nb = TRAITS::hash(n->m_key) % new_count;
        n->m_prev = nullptr;
        n->m_next = fresh[nb];
        if (n->m_next) n->m_next->m_prev = n;
        fresh[nb] = n;
        n = next;
      }
    }
    std::free(m_buckets);
    m_buckets = fresh;
    m_bucket_count = new_count;
    m_collisions = 0;
  }

  template <class IT>
  IT make_begin() const {
    if (!m_count) return IT();
    for (uint32_t b = 0; b < m_bucket_count; ++b)
      if (m_buckets[b]) return IT(m_buckets, m_bucket_count, b, m_buckets[b]);
    return IT();
  }

  void destroy() {
    if (!m_buckets) return;
    for (uint32_t b = 0; b < m_bucket_count; ++b) {
      NODE* n = m_buckets[b];
      while (n) {
        NODE* next = n->m_next;
        delete n;
        n = next;
      }
    }
    std::free(m_buckets);
    m_buckets = nullptr;
    m_count = 0;
  }

  uint32_t m_bucket_count;
  uint32_t m_count;
  NODE** m_buckets;
  uint32_t m_collisions;
};
