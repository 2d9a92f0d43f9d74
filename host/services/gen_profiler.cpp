/*
 * Keeps call counts and running times per (group, name) in one store that scopes and bins share.
 * Both start through gen_profile_start, which finds or creates the entry and raises its depth, and
 * end through gen_profile_stop, which lowers it and adds time only when the entry falls idle. A
 * scope holds its entry for its lifetime, while an open bin is looked up by name in the store.
 */
#include "gen_profiler.h"

#include <algorithm>
#include <map>
#include <memory>

#include "msg_internal_error.h"

// Running scopes and open bins keep plain pointers to entries, so an entry may be erased only
// while m_depth is 0.
struct GEN_PROFILE_ENTRY {
  GEN_PROFILE_RECORD m_record;
  int m_depth = 0;  // scopes and bins of this record now running
};

namespace {

using GEN_CLOCK = std::chrono::steady_clock;

struct GEN_OPEN_BIN {
  GEN_PROFILE_ENTRY* m_entry;
  GEN_CLOCK::time_point m_start;
};

struct GEN_PROFILE_STORE {
  std::map<std::pair<std::string, std::string>, std::unique_ptr<GEN_PROFILE_ENTRY>> m_entries;
  // Keyed by bin name alone, so bins of the same name in different groups cannot be open together.
  std::map<std::string, GEN_OPEN_BIN> m_open_bins;
  GEN_PROFILE_WATCHER* m_watcher = nullptr;
};

GEN_PROFILE_STORE& gen_profile_store() {
  static GEN_PROFILE_STORE store;
  return store;
}

GEN_PROFILE_ENTRY* gen_profile_entry(const char* group, const char* name, const char* tag) {
  auto key = std::make_pair(std::string(group ? group : ""), std::string(name ? name : ""));
  auto& slot = gen_profile_store().m_entries[key];
  if (!slot) {
    slot = std::make_unique<GEN_PROFILE_ENTRY>();
    slot->m_record.m_group = key.first;
    slot->m_record.m_name = key.second;
  }
  // The first non-empty tag stays; later ones are ignored.
  if (tag && slot->m_record.m_tag.empty()) slot->m_record.m_tag = tag;
  return slot.get();
}

GEN_PROFILE_ENTRY* gen_profile_start(const char* group, const char* name, const char* tag) {
  GEN_PROFILE_ENTRY* e = gen_profile_entry(group, name, tag);
  ++e->m_record.m_calls;
  ++e->m_depth;
  return e;
}

void gen_profile_stop(GEN_PROFILE_ENTRY* e, GEN_CLOCK::time_point start) {
  // Only the last run to end adds time. With an outer scope of 5 s around an inner one of 2 s, the
  // inner takes the depth from 2 to 1 and adds nothing, then the outer reaches 0 and adds 5 s.
  if (--e->m_depth == 0)
    e->m_record.m_seconds += std::chrono::duration<double>(GEN_CLOCK::now() - start).count();
}

}  // namespace

GEN_PROFILER::GEN_PROFILER(const char* group, const char* name, long long limit, const char* tag)
    : m_entry(gen_profile_start(group, name, tag)), m_limit(limit) {
  if (GEN_PROFILE_WATCHER* w = gen_profile_store().m_watcher)
    w->scope_opened(m_entry->m_record.m_group, m_entry->m_record.m_name, m_limit);
  m_start = GEN_CLOCK::now();
}

GEN_PROFILER::~GEN_PROFILER() {
  // Taken for nested scopes too, so the watcher gets a time even where the record gains none.
  const double seconds = std::chrono::duration<double>(GEN_CLOCK::now() - m_start).count();
  gen_profile_stop(m_entry, m_start);
  // The watcher's own work is timed by neither end of the scope.
  if (GEN_PROFILE_WATCHER* w = gen_profile_store().m_watcher)
    w->scope_closed(m_entry->m_record.m_group, m_entry->m_record.m_name, m_limit, seconds);
}

GEN_PROFILE_WATCHER* gen_profile_set_watcher(GEN_PROFILE_WATCHER* watcher) {
  GEN_PROFILE_WATCHER* old = gen_profile_store().m_watcher;
  gen_profile_store().m_watcher = watcher;
  return old;
}

WTL_PROFILER::WTL_PROFILER(const char* group, const char* name, long long limit, bool)
    : m_scope(group, name, limit, nullptr) {}

void GEN_PROFILE_BINS::open_with_tag(const char* group, const char* name, long long,
                                     const char* tag) {
  std::string key = name ? name : "";
  auto& bins = gen_profile_store().m_open_bins;
  auto it = bins.find(key);
  if (it != bins.end()) {
    // A bin left open (its closer was unwound by an error) starts again; its open time is lost.
    --it->second.m_entry->m_depth;
    bins.erase(it);
  }
  GEN_PROFILE_ENTRY* entry = gen_profile_start(group, name, tag);
  bins.emplace(key, GEN_OPEN_BIN{entry, GEN_CLOCK::now()});
}

void GEN_PROFILE_BINS::close(const char* name) {
  auto& bins = gen_profile_store().m_open_bins;
  auto it = bins.find(name ? name : "");
  if (it == bins.end()) MSG_INTERNAL_ERROR::report("bin_is_open", "GEN", __FILE__, __LINE__);
  // Copied because the erase destroys the element that the iterator refers to.
  GEN_OPEN_BIN bin = it->second;
  bins.erase(it);
  gen_profile_stop(bin.m_entry, bin.m_start);
}

bool GEN_PROFILE_BINS::is_open(const char* name) {
  return gen_profile_store().m_open_bins.count(name ? name : "") != 0;
}

std::vector<GEN_PROFILE_RECORD> gen_profile_records() {
  std::vector<GEN_PROFILE_RECORD> out;
  for (auto& kv : gen_profile_store().m_entries) out.push_back(kv.second->m_record);
  return out;
}

const GEN_PROFILE_RECORD* gen_profile_find(const char* group, const char* name) {
  auto& entries = gen_profile_store().m_entries;
  auto it = entries.find({group ? group : "", name ? name : ""});
  // The pointer leads into the store, and gen_profile_reset invalidates it if the entry is idle.
  return it == entries.end() ? nullptr : &it->second->m_record;
}

void gen_profile_reset() {
  // Records of scopes still running stay alive until those scopes end; their counts restart.
  GEN_PROFILE_STORE& store = gen_profile_store();
  // Each open bin holds one level of depth, given back here because no close can do so once the
  // bins are cleared. An entry with one running scope and one open bin goes from 2 to 1 and is
  // kept; one with only the bin reaches 0 and is erased below.
  for (auto& kv : store.m_open_bins) --kv.second.m_entry->m_depth;
  store.m_open_bins.clear();
  for (auto it = store.m_entries.begin(); it != store.m_entries.end();) {
    if (it->second->m_depth > 0) {
      GEN_PROFILE_RECORD& r = it->second->m_record;
      r.m_calls = 0;
      r.m_seconds = 0.0;
      ++it;
    } else {
      it = store.m_entries.erase(it);
    }
  }
}
