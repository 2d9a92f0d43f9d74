// Memory of the netlist database's nodes and terminals. A large netlist is millions of small
// objects that every pass walks by pointer; taken one by one from the general heap they spread
// over many small pages, and past the address-translation caches nearly every step of a walk waits
// for a page-table lookup as well as for the line itself. The database takes them instead from
// large stretches that the kernel may back with huge pages, in size classes of 16 bytes with one
// free list per class (no per-object header, freed objects reused first); objects of 128 bytes or
// more (nodes) take whole cache lines and start on one. The stretches stay with the process: a
// netlist built after another one reuses them.
//
// Builds with the address sanitizer take every object from the general heap, so that a use of a
// freed node or terminal is still reported.
#include "cdb_sgate_sys.h"

#include <cstdint>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define CDB_POOL_BYPASS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CDB_POOL_BYPASS 1
#endif
#endif
#ifndef CDB_POOL_BYPASS
#define CDB_POOL_BYPASS 0
#endif

namespace {

constexpr size_t k_grain = 16;
constexpr size_t k_classes = 64;  // objects up to 1,008 bytes (lined up: 960); larger ones come from the heap
constexpr size_t k_stretch = size_t{32} << 20;
constexpr size_t k_line = 64;
constexpr size_t k_line_from = 128;

struct CDB_POOL_FREE {
  CDB_POOL_FREE* m_next;
};

class CDB_SGATE_POOL {
 public:
  void* allocate(size_t size) {
    const size_t c = class_of(size);
    std::lock_guard<std::mutex> hold(m_lock);
    if (CDB_POOL_FREE* f = m_free[c]) {
      m_free[c] = f->m_next;
      return f;
    }
    const size_t bytes = c * k_grain;
    if (bytes >= k_line_from) {
      // Lined-up objects start on a cache line; the bytes skipped to get there (less than a
      // line) become a free object of the class that size has.
      auto skip = [&] { return (k_line - reinterpret_cast<uintptr_t>(m_next) % k_line) % k_line; };
      if (static_cast<size_t>(m_end - m_next) < skip() + bytes) new_stretch();
      if (const size_t gap = skip()) {
        give_back(m_next, gap / k_grain);
        m_next += gap;
      }
    } else if (static_cast<size_t>(m_end - m_next) < bytes) {
      new_stretch();
    }
    void* p = m_next;
    m_next += bytes;
    return p;
  }
  void release(void* p, size_t size) {
    const size_t c = class_of(size);
    std::lock_guard<std::mutex> hold(m_lock);
    give_back(p, c);
  }
  static bool takes(size_t size) { return size > 0 && class_of(size) < k_classes; }

 private:
  // Objects of k_line_from bytes or more (nodes; terminals are smaller) take whole cache lines
  // and start on one, so that the members a walk reads first share a line; smaller ones take
  // steps of k_grain. Every object of a class is lined up or none is.
  static size_t class_of(size_t size) {
    if (size >= k_line_from) size = (size + k_line - 1) / k_line * k_line;
    return (size + k_grain - 1) / k_grain;
  }
  void give_back(void* p, size_t c) {
    CDB_POOL_FREE* f = static_cast<CDB_POOL_FREE*>(p);
    f->m_next = m_free[c];
    m_free[c] = f;
  }
  // The rest of the stretch in use (less than one object) is left unused.
  void new_stretch() {
    char* p = nullptr;
#if defined(__linux__)
    void* m = mmap(nullptr, k_stretch, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    (void)madvise(m, k_stretch, MADV_HUGEPAGE);  // a hint: without huge pages the pool still works
#endif
    p = static_cast<char*>(m);
#else
    p = static_cast<char*>(::operator new(k_stretch));
#endif
    m_next = p;
    m_end = p + k_stretch;
  }

  std::mutex m_lock;
  CDB_POOL_FREE* m_free[k_classes] = {};
  char* m_next = nullptr;
  char* m_end = nullptr;
};

// Never destroyed: nodes of netlists that static objects own may be freed during exit.
CDB_SGATE_POOL& cdb_sgate_pool() {
  static CDB_SGATE_POOL* pool = new CDB_SGATE_POOL;
  return *pool;
}

}  // namespace

void* cdb_pool_allocate(size_t size) {
  if (CDB_POOL_BYPASS || !CDB_SGATE_POOL::takes(size)) return ::operator new(size);
  return cdb_sgate_pool().allocate(size);
}

void cdb_pool_release(void* p, size_t size) {
  if (!p) return;
  if (CDB_POOL_BYPASS || !CDB_SGATE_POOL::takes(size)) {
    ::operator delete(p);
    return;
  }
  cdb_sgate_pool().release(p, size);
}
