// Small vector of pointers with three in-place slots: the terminal lists of every netlist node.
// Up to three elements sit in the slots themselves; the fourth spills them to a heap array, after
// which the count field only says "spilled" (4 or more) and the slots hold begin, end and capacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "msg_internal_error.h"

template <class T>
class WTL_SMALL_VECTOR {
  static_assert(sizeof(T) == sizeof(void*), "WTL_SMALL_VECTOR holds pointers");

 public:
  static constexpr unsigned MAX_LOCAL_SIZE = 3;

  WTL_SMALL_VECTOR() : m_count(0) { m_slot[0] = m_slot[1] = m_slot[2] = nullptr; }
  ~WTL_SMALL_VECTOR() { release(); }
  WTL_SMALL_VECTOR(const WTL_SMALL_VECTOR& other) : m_count(0) {
    m_slot[0] = m_slot[1] = m_slot[2] = nullptr;
    for (T v : other) push_back(v);
  }
  WTL_SMALL_VECTOR& operator=(const WTL_SMALL_VECTOR& other) {
    if (this != &other) {
      clear();
      for (T v : other) push_back(v);
    }
    return *this;
  }

  T* begin() { return spilled() ? heap_begin() : reinterpret_cast<T*>(&m_slot[0]); }
  T* end() { return spilled() ? heap_end() : reinterpret_cast<T*>(&m_slot[0]) + m_count; }
  const T* begin() const { return const_cast<WTL_SMALL_VECTOR*>(this)->begin(); }
  const T* end() const { return const_cast<WTL_SMALL_VECTOR*>(this)->end(); }

  size_t size() const {
    if (!spilled()) return m_count;
    return heap_begin() ? static_cast<size_t>(heap_end() - heap_begin()) : 0;
  }
  bool empty() const { return size() == 0; }

  T& operator[](size_t i) {
    if (spilled()) return heap_begin()[i];
    if (i >= MAX_LOCAL_SIZE) MSG_INTERNAL_ERROR::report("_Off < MAX_LOCAL_SIZE", "OPT", __FILE__, __LINE__);
    return reinterpret_cast<T*>(&m_slot[0])[i];
  }
  T operator[](size_t i) const { return const_cast<WTL_SMALL_VECTOR*>(this)->operator[](i); }
  T back() const { return begin()[size() - 1]; }

  void push_back(T v) {
    if (!spilled()) {
      if (m_count < MAX_LOCAL_SIZE) {
        reinterpret_cast<T*>(&m_slot[0])[m_count++] = v;
        return;
      }
      spill(8);
    }
    if (heap_end() == heap_cap()) grow(2 * (heap_cap() - heap_begin()));
    *heap_end() = v;
    m_slot[1] = heap_end() + 1;
  }

  // Inserts v at position i (0 <= i <= size), shifting the later elements up.
  void insert_at(size_t i, T v) {
    size_t n = size();
    push_back(v);
    T* b = begin();
    for (size_t k = n; k > i; --k) b[k] = b[k - 1];
    b[i] = v;
  }

  // Removes the element at position i, keeping the order of the rest.
  void erase_at(size_t i) {
    size_t n = size();
    T* b = begin();
    for (size_t k = i + 1; k < n; ++k) b[k - 1] = b[k];
    pop_back();
  }

  // Removes the first element equal to v; false when v is not present.
  bool erase_value(T v) {
    size_t n = size();
    T* b = begin();
    for (size_t k = 0; k < n; ++k)
      if (b[k] == v) {
        erase_at(k);
        return true;
      }
    return false;
  }

  void pop_back() {
    if (!spilled()) {
      if (m_count) reinterpret_cast<T*>(&m_slot[0])[--m_count] = nullptr;
      return;
    }
    m_slot[1] = heap_end() - 1;
  }

  // Grows (with nulls) or shrinks to n elements.
  void resize(size_t n) {
    while (size() < n) push_back(nullptr);
    while (size() > n) pop_back();
  }

  void clear() {
    release();
    m_count = 0;
    m_slot[0] = m_slot[1] = m_slot[2] = nullptr;
  }

 private:
  bool spilled() const { return m_count > MAX_LOCAL_SIZE; }
  T* heap_begin() const { return static_cast<T*>(m_slot[0]); }
  T* heap_end() const { return static_cast<T*>(m_slot[1]); }
  T* heap_cap() const { return static_cast<T*>(m_slot[2]); }

  void spill(size_t cap) {
    T* mem = static_cast<T*>(std::malloc(cap * sizeof(T)));
    T local[MAX_LOCAL_SIZE];
    std::memcpy(local, &m_slot[0], sizeof(local));
    std::memcpy(mem, local, m_count * sizeof(T));
    m_slot[0] = mem;
    m_slot[1] = mem + m_count;
    m_slot[2] = mem + cap;
    m_count = MAX_LOCAL_SIZE + 1;
  }
  void grow(size_t cap) {
    size_t n = size();
    T* mem = static_cast<T*>(std::realloc(heap_begin(), cap * sizeof(T)));
    m_slot[0] = mem;
    m_slot[1] = mem + n;
    m_slot[2] = mem + cap;
  }
  void release() {
    if (spilled()) std::free(m_slot[0]);
  }

  uint16_t m_count;
  void* m_slot[MAX_LOCAL_SIZE];
};
