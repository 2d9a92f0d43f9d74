/*
 * Counts allocations on their way to the global operator new, in total and per site, and keeps a
 * process-wide list of tags that MEM_INITIALIZER objects extend and shrink.
 */
#include "mem_tracked.h"

#include <algorithm>
#include <cstring>

namespace {

// Built on first use, so a static MEM_INITIALIZER can register during start-up.
std::vector<std::string>& mem_tags() {
  static std::vector<std::string> tags;
  return tags;
}

uint64_t g_mem_total_allocations = 0;

}  // namespace

void* mem_new_wrapper(size_t size, MEM_SITE_RECORD* site, const char*) {
  void* p = ::operator new(size ? size : 1);
  ++g_mem_total_allocations;
  if (site) {
    ++site->m_allocations;
    site->m_bytes += size;
  }
  return p;
}

void mem_delete_wrapper(void* p) { ::operator delete(p); }

MEM_INITIALIZER::MEM_INITIALIZER(const char* tag) : m_tag(tag ? tag : "") {
  mem_tags().push_back(m_tag);
}

MEM_INITIALIZER::~MEM_INITIALIZER() {
  auto& tags = mem_tags();
  auto it = std::find(tags.rbegin(), tags.rend(), m_tag);
  // Removes the latest equal tag: with A, B, A the last A goes. next(it).base() turns the reverse
  // iterator into a forward one to the same element.
  if (it != tags.rend()) tags.erase(std::next(it).base());
}

std::vector<std::string> mem_registered_tags() { return mem_tags(); }

bool mem_tag_is_registered(const char* tag) {
  auto& tags = mem_tags();
  return std::find(tags.begin(), tags.end(), std::string(tag ? tag : "")) != tags.end();
}

uint64_t mem_total_allocations() { return g_mem_total_allocations; }
