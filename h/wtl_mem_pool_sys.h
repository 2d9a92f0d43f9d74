// Bump-pointer memory pool: the node allocator of the lite hash tables. Memory is handed out in
// 8-byte steps from a list of blocks and is never freed singly; it all goes back when the pool is
// destroyed.
//
// Block list: the first block is the one in use; behind it the blocks are ordered by decreasing free
// bytes, and blocks with no more than the nearly-full threshold left sit at the tail. New blocks start
// at the initial block size (256 bytes for a hash set, 512 for a hash map); every fourth new block
// doubles the size up to 4096. A request of at least the current block size gets a block of its own,
// of exactly that size, and leaves the size ladder alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

struct WTL_MEM_BLOCK {
  WTL_MEM_BLOCK* m_next;
  char* m_data;
  char* m_next_free;
  uint32_t m_free_bytes;
};

class WTL_MEM_POOL {
 public:
  static constexpr uint8_t COUNTDOWN = 4;
  static constexpr uint32_t MAX_BLOCK_SIZE = 4096;
  static constexpr uint32_t NEARLY_FULL = 7;

  explicit WTL_MEM_POOL(uint32_t initial_block_size)
      : m_countdown(COUNTDOWN),
        m_countdown_reload(COUNTDOWN),
        m_block_size(initial_block_size),
        m_max_block_size(MAX_BLOCK_SIZE),
        m_nearly_full(NEARLY_FULL),
        m_first(nullptr),
        m_last(nullptr) {}
  WTL_MEM_POOL(const WTL_MEM_POOL&) = delete;
  WTL_MEM_POOL& operator=(const WTL_MEM_POOL&) = delete;
  ~WTL_MEM_POOL() { free_blocks(); }

  // A pool on the heap, as the hash tables keep it; give it back with destroy().
  static WTL_MEM_POOL* create(uint32_t initial_block_size) { return new WTL_MEM_POOL(initial_block_size); }
  // Frees every block's data and the blocks, then the pool itself (a pool made by create()).
  void destroy() { delete this; }

  // An 8-byte aligned stretch of at least n bytes.
  void* allocate(size_t n) {
    uint32_t need = static_cast<uint32_t>((n + 7) & ~size_t(7));
    WTL_MEM_BLOCK* first = m_first;
    if (first && first->m_free_bytes >= need) return take(first, need);
    WTL_MEM_BLOCK* second = first ? first->m_next : nullptr;
    if (second && second->m_free_bytes >= need) {
      void* p = take(second, need);
      unlink_head();  // first
      unlink_head();  // second
      push_front(second);
      reinsert(first);
      return p;
    }
    uint32_t size = need;
    if (need < m_block_size) {
      size = m_block_size;
      if (--m_countdown == 0) {
        m_countdown = m_countdown_reload;
        uint32_t doubled = m_block_size * 2;
        m_block_size = doubled < m_max_block_size ? doubled : m_max_block_size;
      }
    }
    WTL_MEM_BLOCK* block = new_block(size);
    void* p = take(block, need);
    if (block->m_free_bytes <= m_nearly_full) {
      append(block);
    } else {
      if (first) unlink_head();
      push_front(block);
      if (first) reinsert(first);
    }
    return p;
  }

  // Observers for accounting and tests.
  uint32_t current_block_size() const { return m_block_size; }
  uint8_t countdown() const { return m_countdown; }
  const WTL_MEM_BLOCK* first_block() const { return m_first; }
  const WTL_MEM_BLOCK* last_block() const { return m_last; }
  size_t block_count() const {
    size_t n = 0;
    for (const WTL_MEM_BLOCK* b = m_first; b; b = b->m_next) ++n;
    return n;
  }
  // Bytes held in blocks, used or not.
  size_t bytes_reserved() const {
    size_t n = 0;
    for (const WTL_MEM_BLOCK* b = m_first; b; b = b->m_next)
      n += static_cast<size_t>(b->m_next_free - b->m_data) + b->m_free_bytes;
    return n;
  }
  // Bytes handed out.
  size_t bytes_used() const {
    size_t n = 0;
    for (const WTL_MEM_BLOCK* b = m_first; b; b = b->m_next) n += static_cast<size_t>(b->m_next_free - b->m_data);
    return n;
  }

 private:
  static WTL_MEM_BLOCK* new_block(uint32_t size) {
    WTL_MEM_BLOCK* b = static_cast<WTL_MEM_BLOCK*>(std::malloc(sizeof(WTL_MEM_BLOCK)));
    b->m_next = nullptr;
    b->m_data = static_cast<char*>(std::malloc(size ? size : 1));
    b->m_next_free = b->m_data;
    b->m_free_bytes = size;
    return b;
  }
  static void* take(WTL_MEM_BLOCK* b, uint32_t n) {
    void* p = b->m_next_free;
    b->m_next_free += n;
    b->m_free_bytes -= n;
    return p;
  }
  void unlink_head() {
    WTL_MEM_BLOCK* h = m_first;
    m_first = h->m_next;
    if (!m_first) m_last = nullptr;
    h->m_next = nullptr;
  }
  void push_front(WTL_MEM_BLOCK* b) {
    b->m_next = m_first;
    m_first = b;
    if (!m_last) m_last = b;
  }
  void append(WTL_MEM_BLOCK* b) {
    b->m_next = nullptr;
    if (m_last) m_last->m_next = b;
    else m_first = b;
    m_last = b;
  }
  // Puts a block that is no longer in use back in the list: in front of the first block behind the
  // head that has no more free bytes than it, or at the tail when it is nearly full or none follows.
  void reinsert(WTL_MEM_BLOCK* b) {
    if (b->m_free_bytes > m_nearly_full && m_first) {
      WTL_MEM_BLOCK* prev = m_first;
      for (WTL_MEM_BLOCK* cur = prev->m_next; cur; prev = cur, cur = cur->m_next) {
        if (b->m_free_bytes >= cur->m_free_bytes) {
          b->m_next = cur;
          prev->m_next = b;
          return;
        }
      }
    }
    append(b);
  }
  void free_blocks() {
    WTL_MEM_BLOCK* b = m_first;
    while (b) {
      WTL_MEM_BLOCK* n = b->m_next;
      std::free(b->m_data);
      std::free(b);
      b = n;
    }
    m_first = m_last = nullptr;
  }

  uint8_t m_countdown;
  uint8_t m_countdown_reload;
  uint32_t m_block_size;
  uint32_t m_max_block_size;
  uint32_t m_nearly_full;
  WTL_MEM_BLOCK* m_first;
  WTL_MEM_BLOCK* m_last;
};
