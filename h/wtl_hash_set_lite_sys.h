// Open hash set with prime bucket counts and pooled nodes, and the layout it shares with the lite hash
// map (wtl_hash_lite_sys.h). Also the key hashing that every table of the template library uses.
//
// A table starts with 67 buckets (the host's prime for 60) and a growth limit of 80 % of its buckets;
// the bucket array and the node pool are made on first use. A new key goes to the head of its
// bucket's chain; when the count passes the growth limit the table rehashes to about half as many
// buckets again, moving the nodes bucket by bucket and each chain from its head to the head of its new
// chain. Nodes never move in memory and are never freed singly. Iteration runs bucket by bucket and
// each chain from its head.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

#include "wtl_mem_pool_sys.h"
#include "wtl_sizing.h"

// Hashing of a key to 32 bits and key equality. The bucket is the hash modulo the bucket count.
// Pointer keys: (high 32 bits >> 1) XOR (low 32 bits << 1). Unsigned and other integer keys of up
// to 32 bits: the key itself. A table whose keys compare by content supplies its own traits with the
// same two members.
template <class K, class = void>
struct WTL_HASH_KEY_TRAITS;

inline uint32_t wtl_hash_word(uint64_t v) {
  return (static_cast<uint32_t>(v >> 32) >> 1) ^ (static_cast<uint32_t>(v) << 1);
}

template <class K>
struct WTL_HASH_KEY_TRAITS<K*> {
  static uint32_t hash(K* k) { return wtl_hash_word(reinterpret_cast<uintptr_t>(k)); }
  static bool equal(K* a, K* b) { return a == b; }
};

template <class K>
struct WTL_HASH_KEY_TRAITS<K, std::enable_if_t<std::is_integral_v<K> || std::is_enum_v<K>>> {
  static uint32_t hash(K k) {
    if constexpr (sizeof(K) <= 4) return static_cast<uint32_t>(k);
    else return wtl_hash_word(static_cast<uint64_t>(k));
  }
  static bool equal(K a, K b) { return a == b; }
};

inline uint32_t wtl_hash_growth_limit(uint32_t buckets) {
  return static_cast<uint32_t>(uint64_t(4) * buckets / 5);
}

// The layout and the shared workings of WTL_HASH_SET_LITE and WTL_HASH_LITE. NODE has m_key and
// m_next; POOL_BLOCK is the first block size of the node pool.
template <class NODE, class K, class TRAITS, uint32_t POOL_BLOCK>
class WTL_HASH_LITE_TABLE {
  static_assert(std::is_trivially_copyable_v<NODE> && std::is_trivially_destructible_v<NODE>,
                "lite hash nodes die with their pool and are never destroyed one by one");

 public:
  // A position in the walk over the table: bucket by bucket, each chain from its head. The end
  // position has a null node.
  struct CURSOR {
    NODE* const* m_buckets = nullptr;
    uint32_t m_nbuckets = 0;
    uint32_t m_bucket = 0;
    NODE* m_node = nullptr;
    void next() {
      m_node = m_node->m_next;
      while (!m_node && ++m_bucket < m_nbuckets) m_node = m_buckets[m_bucket];
    }
  };

  WTL_HASH_LITE_TABLE()
      : m_count(0),
        m_bucket_count(wtl_hash_lite_get_next_prime(60)),
        m_growth_limit(wtl_hash_growth_limit(m_bucket_count)),
        m_buckets(nullptr),
        m_free_list(nullptr),
        m_pool(nullptr) {}
  WTL_HASH_LITE_TABLE(const WTL_HASH_LITE_TABLE&) = delete;
  WTL_HASH_LITE_TABLE& operator=(const WTL_HASH_LITE_TABLE&) = delete;
  WTL_HASH_LITE_TABLE(WTL_HASH_LITE_TABLE&& o) noexcept
      : m_count(o.m_count),
        m_bucket_count(o.m_bucket_count),
        m_growth_limit(o.m_growth_limit),
        m_buckets(o.m_buckets),
        m_free_list(o.m_free_list),
        m_pool(o.m_pool) {
    o.forget();
  }
  WTL_HASH_LITE_TABLE& operator=(WTL_HASH_LITE_TABLE&& o) noexcept {
    if (this != &o) {
      destroy();
      m_count = o.m_count;
      m_bucket_count = o.m_bucket_count;
      m_growth_limit = o.m_growth_limit;
      m_buckets = o.m_buckets;
      m_free_list = o.m_free_list;
      m_pool = o.m_pool;
      o.forget();
    }
    return *this;
  }
  ~WTL_HASH_LITE_TABLE() { destroy(); }

  uint32_t size() const { return m_count; }
  bool empty() const { return m_count == 0; }
  uint32_t bucket_count() const { return m_bucket_count; }
  uint32_t growth_limit() const { return m_growth_limit; }
  // The node pool (null until first use); for accounting.
  const WTL_MEM_POOL* pool() const { return m_pool; }
  bool contains(const K& key) const { return find_node(key) != nullptr; }

 protected:
  uint32_t bucket_of(const K& key) const { return TRAITS::hash(key) % m_bucket_count; }

  NODE* find_node(const K& key) const {
    if (!m_buckets) return nullptr;
    for (NODE* n = m_buckets[bucket_of(key)]; n; n = n->m_next)
      if (TRAITS::equal(n->m_key, key)) return n;
    return nullptr;
  }

  void ensure_storage() {
    if (!m_buckets) m_buckets = static_cast<NODE**>(std::calloc(m_bucket_count, sizeof(NODE*)));
    if (!m_pool) m_pool = WTL_MEM_POOL::create(POOL_BLOCK);
  }

  // Finds key, or adds a node for it at the head of its chain (zeroed but for the key). inserted
  // tells which; the table may rehash after an insert, which leaves nodes where they are.
  NODE* find_or_insert(const K& key, bool& inserted) {
    if (!m_buckets) ensure_storage();
    uint32_t b = bucket_of(key);
    for (NODE* n = m_buckets[b]; n; n = n->m_next)
      if (TRAITS::equal(n->m_key, key)) {
        inserted = false;
        return n;
      }
    NODE* n = m_free_list;
    if (n) m_free_list = n->m_next;
    else n = static_cast<NODE*>(m_pool->allocate(sizeof(NODE)));
    std::memset(static_cast<void*>(n), 0, sizeof(NODE));
    n->m_key = key;
    n->m_next = m_buckets[b];
    m_buckets[b] = n;
    ++m_count;
    if (m_count > m_growth_limit) {
      uint32_t grown = wtl_hash_lite_50_percent_increase_size(m_bucket_count);
      if (grown > m_bucket_count) rehash(grown);
    }
    inserted = true;
    return n;
  }

  void rehash(uint32_t new_count) {
    NODE** fresh = static_cast<NODE**>(std::calloc(new_count, sizeof(NODE*)));
    for (uint32_t b = 0; b < m_bucket_count; ++b) {
      NODE* n = m_buckets[b];
      while (n) {
        NODE* next = n->m_next;
        uint32_t nb = TRAITS::hash(n->m_key) % new_count;
        n->m_next = fresh[nb];
        fresh[nb] = n;
        n = next;
      }
    }
    std::free(m_buckets);
    m_buckets = fresh;
    m_bucket_count = new_count;
    m_growth_limit = wtl_hash_growth_limit(new_count);
  }

  // Hands every node to the free list (keys zeroed) and empties the buckets; the bucket count, the
  // pool and the nodes stay.
  void recycle_nodes() {
    ensure_storage();
    if (m_count) {
      for (uint32_t b = 0; b < m_bucket_count; ++b) {
        NODE* n = m_buckets[b];
        while (n) {
          NODE* next = n->m_next;
          n->m_key = K{};
          n->m_next = m_free_list;
          m_free_list = n;
          n = next;
        }
      }
      std::memset(static_cast<void*>(m_buckets), 0, sizeof(NODE*) * m_bucket_count);
    }
    m_count = 0;
  }

  // Drops the free list and every chain and destroys the pool, with which the nodes go. The bucket
  // array is left to the caller.
  void free_nodes() {
    m_free_list = nullptr;
    m_count = 0;
    if (m_pool) m_pool->destroy();
    m_pool = nullptr;
  }

  // Releases everything and returns to the initial size.
  void reset_to_initial() {
    free_nodes();
    if (m_buckets) {
      std::free(m_buckets);
      m_buckets = nullptr;
      m_bucket_count = wtl_hash_lite_get_next_prime(60);
      m_growth_limit = wtl_hash_growth_limit(m_bucket_count);
    }
  }

  CURSOR first_cursor() const {
    CURSOR c;
    if (!m_buckets || !m_count) return c;
    c.m_buckets = m_buckets;
    c.m_nbuckets = m_bucket_count;
    for (uint32_t b = 0; b < m_bucket_count; ++b)
      if (m_buckets[b]) {
        c.m_bucket = b;
        c.m_node = m_buckets[b];
        break;
      }
    return c;
  }

  void destroy() {
    free_nodes();
    std::free(m_buckets);
    m_buckets = nullptr;
  }
  void forget() {
    m_count = 0;
    m_bucket_count = wtl_hash_lite_get_next_prime(60);
    m_growth_limit = wtl_hash_growth_limit(m_bucket_count);
    m_buckets = nullptr;
    m_free_list = nullptr;
    m_pool = nullptr;
  }

  uint32_t m_count;
  uint32_t m_bucket_count;
  uint32_t m_growth_limit;
  NODE** m_buckets;
  NODE* m_free_list;
  WTL_MEM_POOL* m_pool;
};

template <class K>
struct WTL_HASH_SET_LITE_NODE {
  K m_key;
  WTL_HASH_SET_LITE_NODE* m_next;
};

template <class K, class TRAITS = WTL_HASH_KEY_TRAITS<K>>
class WTL_HASH_SET_LITE : public WTL_HASH_LITE_TABLE<WTL_HASH_SET_LITE_NODE<K>, K, TRAITS, 256> {
  using BASE = WTL_HASH_LITE_TABLE<WTL_HASH_SET_LITE_NODE<K>, K, TRAITS, 256>;

 public:
  using NODE = WTL_HASH_SET_LITE_NODE<K>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using value_type = K;
    using reference = const K&;
    using pointer = const K*;

    const_iterator() = default;
    explicit const_iterator(const typename BASE::CURSOR& c) : m_cursor(c) {}
    const K& operator*() const { return m_cursor.m_node->m_key; }
    const K* operator->() const { return &m_cursor.m_node->m_key; }
    bool operator==(const const_iterator& o) const { return m_cursor.m_node == o.m_cursor.m_node; }
    bool operator!=(const const_iterator& o) const { return m_cursor.m_node != o.m_cursor.m_node; }
    const_iterator& operator++() {
      m_cursor.next();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      m_cursor.next();
      return old;
    }

   private:
    typename BASE::CURSOR m_cursor;
  };
  using iterator = const_iterator;

  WTL_HASH_SET_LITE() = default;

  // False when key is present already, else adds it.
  bool insert(const K& key) {
    bool inserted;
    this->find_or_insert(key, inserted);
    return inserted;
  }

  // Empties the set but keeps its buckets, its pool and its nodes (on the free list, for the next
  // inserts), so a set reused per item does not allocate again.
  void clear() { this->recycle_nodes(); }

  const_iterator begin() const { return const_iterator(this->first_cursor()); }
  const_iterator end() const { return const_iterator(); }
};
