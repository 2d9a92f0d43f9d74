// Open hash map with prime bucket counts and pooled nodes; same layout, hashing, growth and iteration
// order as the lite hash set (wtl_hash_set_lite_sys.h). Unlike the set, clear() gives all memory back:
// the nodes die with the pool, the bucket array is freed and the map returns to its initial 67
// buckets.
#pragma once

#include "wtl_hash_set_lite_sys.h"

template <class K, class V>
struct WTL_HASH_LITE_NODE {
  K m_key;
  V m_value;
  WTL_HASH_LITE_NODE* m_next;
};

template <class K, class V, class TRAITS = WTL_HASH_KEY_TRAITS<K>>
class WTL_HASH_LITE : public WTL_HASH_LITE_TABLE<WTL_HASH_LITE_NODE<K, V>, K, TRAITS, 512> {
  using BASE = WTL_HASH_LITE_TABLE<WTL_HASH_LITE_NODE<K, V>, K, TRAITS, 512>;

 public:
  using NODE = WTL_HASH_LITE_NODE<K, V>;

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
    explicit ITERATOR(const typename BASE::CURSOR& c) : m_cursor(c) {}
    N& operator*() const { return *m_cursor.m_node; }
    N* operator->() const { return m_cursor.m_node; }
    bool operator==(const ITERATOR& o) const { return m_cursor.m_node == o.m_cursor.m_node; }
    bool operator!=(const ITERATOR& o) const { return m_cursor.m_node != o.m_cursor.m_node; }
    ITERATOR& operator++() {
      m_cursor.next();
      return *this;
    }
    ITERATOR operator++(int) {
      ITERATOR old = *this;
      m_cursor.next();
      return old;
    }

   private:
    typename BASE::CURSOR m_cursor;
  };
  using iterator = ITERATOR<NODE>;
  using const_iterator = ITERATOR<const NODE>;

  WTL_HASH_LITE() = default;

  // The key's value; an absent key is entered with a zero value (0 or null). The reference stays
  // valid until the map is cleared or destroyed.
  V& operator[](const K& key) {
    bool inserted;
    return this->find_or_insert(key, inserted)->m_value;
  }

  // The key's value, or null when the key is absent.
  V* find(const K& key) {
    NODE* n = this->find_node(key);
    return n ? &n->m_value : nullptr;
  }
  const V* find(const K& key) const {
    const NODE* n = this->find_node(key);
    return n ? &n->m_value : nullptr;
  }

  // Drops every entry and all node memory and returns to the initial bucket count.
  void clear() { this->reset_to_initial(); }

  iterator begin() { return iterator(this->first_cursor()); }
  iterator end() { return iterator(); }
  const_iterator begin() const { return const_iterator(this->first_cursor()); }
  const_iterator end() const { return const_iterator(); }
};
