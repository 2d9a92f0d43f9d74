// Bit vector over 32-bit words: bit i lives in word i / 32 at position i % 32. reserve() grows the
// word array without touching the bit count and leaves the added words uncleared; resize() clears the
// bits it adds.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "msg_internal_error.h"

class WTL_BOOL_VECTOR {
 public:
  WTL_BOOL_VECTOR() : m_words(nullptr), m_num_bits(0), m_capacity(0) {}
  // n bits, all clear.
  explicit WTL_BOOL_VECTOR(uint32_t n) : WTL_BOOL_VECTOR() { resize(n); }
  WTL_BOOL_VECTOR(const WTL_BOOL_VECTOR& o) : WTL_BOOL_VECTOR() {
    reserve(o.m_num_bits);
    if (o.m_num_bits) std::memcpy(m_words, o.m_words, word_count(o.m_num_bits) * sizeof(uint32_t));
    m_num_bits = o.m_num_bits;
  }
  WTL_BOOL_VECTOR& operator=(const WTL_BOOL_VECTOR& o) {
    if (this != &o) {
      reserve(o.m_num_bits);
      if (o.m_num_bits) std::memcpy(m_words, o.m_words, word_count(o.m_num_bits) * sizeof(uint32_t));
      m_num_bits = o.m_num_bits;
    }
    return *this;
  }
  WTL_BOOL_VECTOR(WTL_BOOL_VECTOR&& o) noexcept
      : m_words(o.m_words), m_num_bits(o.m_num_bits), m_capacity(o.m_capacity) {
    o.m_words = nullptr;
    o.m_num_bits = o.m_capacity = 0;
  }
  WTL_BOOL_VECTOR& operator=(WTL_BOOL_VECTOR&& o) noexcept {
    if (this != &o) {
      destroy();
      m_words = o.m_words;
      m_num_bits = o.m_num_bits;
      m_capacity = o.m_capacity;
      o.m_words = nullptr;
      o.m_num_bits = o.m_capacity = 0;
    }
    return *this;
  }
  ~WTL_BOOL_VECTOR() { destroy(); }

  uint32_t size() const { return m_num_bits; }
  uint32_t capacity_words() const { return m_capacity; }
  const uint32_t* words() const { return m_words; }

  // Bits i below 32 x capacity may be read and written; the bit count is not checked, so a vector
  // that was only reserved can be filled too.
  bool test(uint32_t i) const {
    check(i);
    return (m_words[i >> 5] >> (i & 31)) & 1u;
  }
  bool operator[](uint32_t i) const { return test(i); }
  void set(uint32_t i) {
    check(i);
    m_words[i >> 5] |= 1u << (i & 31);
  }
  void set(uint32_t i, bool v) {
    if (v) set(i);
    else reset(i);
  }
  void reset(uint32_t i) {
    check(i);
    m_words[i >> 5] &= ~(1u << (i & 31));
  }

  // Grows the word array to hold nbits bits, copying the old words; the added words are not
  // cleared and the bit count stays.
  void reserve(uint32_t nbits) {
    if (uint64_t(nbits) <= uint64_t(m_capacity) * 32) return;
    uint32_t words = word_count(nbits);
    uint32_t* fresh = static_cast<uint32_t*>(std::malloc(size_t(words) * sizeof(uint32_t)));
    if (m_words) std::memcpy(fresh, m_words, size_t(m_capacity) * sizeof(uint32_t));
    std::free(m_words);
    m_words = fresh;
    m_capacity = words;
  }

  // Sets the bit count to n; the bits added are clear.
  void resize(uint32_t n) {
    reserve(n);
    uint32_t old = m_num_bits;
    m_num_bits = n;
    if (n > old) clear_range(old, n - 1);
  }

  // Clears bits lo to hi inclusive. The whole vector is cleared word by word, bits past the last one
  // in its last word included. hi must lie inside the word array; an empty range (lo > hi) does
  // nothing.
  void clear_range(uint32_t lo, uint32_t hi) {
    if (lo > hi) return;
    OPT_ASSERT(uint64_t(hi) < uint64_t(m_capacity) * 32);
    if (lo == 0 && m_num_bits && hi == m_num_bits - 1) {
      std::memset(m_words, 0, size_t(word_count(m_num_bits)) * sizeof(uint32_t));
      return;
    }
    uint32_t lw = lo >> 5, hw = hi >> 5;
    uint32_t lo_mask = ~0u << (lo & 31);         // bits lo.. of lo's word
    uint32_t hi_mask = ~0u >> (31 - (hi & 31));  // bits ..hi of hi's word
    if (lw == hw) {
      m_words[lw] &= ~(lo_mask & hi_mask);
      return;
    }
    m_words[lw] &= ~lo_mask;
    if (hw > lw + 1) std::memset(m_words + lw + 1, 0, size_t(hw - lw - 1) * sizeof(uint32_t));
    m_words[hw] &= ~hi_mask;
  }

  // Frees the word array; the vector is empty with no capacity afterwards.
  void destroy() {
    std::free(m_words);
    m_words = nullptr;
    m_num_bits = 0;
    m_capacity = 0;
  }

 private:
  static uint32_t word_count(uint32_t nbits) { return static_cast<uint32_t>((uint64_t(nbits) + 31) / 32); }
  void check(uint32_t i) const { OPT_ASSERT(uint64_t(i) < uint64_t(m_capacity) * 32); }

  uint32_t* m_words;
  uint32_t m_num_bits;
  uint32_t m_capacity;
};
