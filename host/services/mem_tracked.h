// Tracked memory: thin wrappers over the global new and delete. Allocations go through
// mem_new_wrapper with a per-site record (which counts the site's allocations) and the source
// file; mem_delete_wrapper frees them. Memory from mem_new_wrapper is ordinary operator-new
// memory, so an object built in it may also be destroyed with delete (the netlist destroys nodes
// that way), and vice versa.
#pragma once

#include "gw_export.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

// A memory segment handle; the stand-in has one segment.
using MEM_SEGMENT = int;

class MEM_MANAGER {
 public:
  static MEM_SEGMENT get_default_segment() { return 0; }
};

// Allocation record of one source site.
struct MEM_SITE_RECORD {
  const char* m_tag;  // the facility, e.g. "OPT"
  const char* m_file;
  int m_line;
  uint64_t m_allocations = 0;
  uint64_t m_bytes = 0;
};

GW_HOST_API void* mem_new_wrapper(size_t size, MEM_SITE_RECORD* site = nullptr, const char* file = nullptr);
GW_HOST_API void mem_delete_wrapper(void* p);

// Typed forms: construct / destroy one object through the tracked allocation.
template <class T, class... A>
T* mem_new_object(MEM_SITE_RECORD* site, A&&... args) {
  void* p = mem_new_wrapper(sizeof(T), site, site ? site->m_file : nullptr);
  try {
    return ::new (p) T(std::forward<A>(args)...);
  } catch (...) {
    mem_delete_wrapper(p);
    throw;
  }
}

template <class T>
void mem_delete_object(T* p) {
  if (!p) return;
  p->~T();
  mem_delete_wrapper(p);
}

// Defines a site record for the current source line; use as MEM_NEW(T, args...).
#define MEM_SITE_HERE(tag)                                  \
  ([]() -> MEM_SITE_RECORD* {                               \
    static MEM_SITE_RECORD s_site{tag, __FILE__, __LINE__}; \
    return &s_site;                                         \
  }())
#define MEM_NEW(T, ...) mem_new_object<T>(MEM_SITE_HERE("OPT") __VA_OPT__(, ) __VA_ARGS__)

// Standard-library allocator over the tracked allocation.
template <class T>
class MEM_STL_ALLOCATOR {
 public:
  using value_type = T;
  MEM_STL_ALLOCATOR() noexcept = default;
  template <class U>
  MEM_STL_ALLOCATOR(const MEM_STL_ALLOCATOR<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(mem_new_wrapper(n * sizeof(T)));
  }
  void deallocate(T* p, size_t) noexcept { mem_delete_wrapper(p); }
  template <class U>
  bool operator==(const MEM_STL_ALLOCATOR<U>&) const noexcept {
    return true;
  }
  template <class U>
  bool operator!=(const MEM_STL_ALLOCATOR<U>&) const noexcept {
    return false;
  }
};

// Registers a memory-tracking facility under a tag for the lifetime of the object (a library
// creates one at load and destroys it at unload).
class GW_HOST_API MEM_INITIALIZER {
 public:
  explicit MEM_INITIALIZER(const char* tag);
  ~MEM_INITIALIZER();
  MEM_INITIALIZER(const MEM_INITIALIZER&) = delete;
  MEM_INITIALIZER& operator=(const MEM_INITIALIZER&) = delete;

 private:
  std::string m_tag;
};

// The tags registered now, in order of registering.
std::vector<std::string> mem_registered_tags();
bool mem_tag_is_registered(const char* tag);

// Totals over every tracked allocation since process start.
uint64_t mem_total_allocations();
