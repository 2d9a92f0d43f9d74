// Profiling scopes. A GEN_PROFILER object times the scope it lives in and adds the time and one
// call to the record of its (group, name); GEN_PROFILE_BINS does the same for an explicitly opened
// and closed bin. A scope nested in another of the same (group, name) counts a call but adds no
// time of its own, so recursion is not counted twice. The limit and tag arguments are kept with
// the record for reports; they do not change the timing.
#pragma once

#include "gw_export.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct GEN_PROFILE_RECORD {
  std::string m_group;
  std::string m_name;
  std::string m_tag;  // the first tag given for this record, if any
  uint64_t m_calls = 0;
  double m_seconds = 0.0;
};

struct GEN_PROFILE_ENTRY;

// The limit the script engine gives the profiling scope of each script step; a watcher tells the
// step scopes from the others by it.
constexpr long long GEN_PROFILE_STEP_LIMIT = 0x7ffffeff;

// A watcher of the GEN_PROFILER scopes (the host program's step table and progress line): told
// when a scope opens and when it closes, with its group, name and limit, and on closing the time
// the scope ran. One watcher at a time; the watcher must not open scopes itself.
class GW_HOST_API GEN_PROFILE_WATCHER {
 public:
  virtual ~GEN_PROFILE_WATCHER() = default;
  virtual void scope_opened(const std::string& group, const std::string& name, long long limit) = 0;
  virtual void scope_closed(const std::string& group, const std::string& name, long long limit,
                            double seconds) = 0;
};
// Installs the watcher (null removes it); returns the one it replaces.
GW_HOST_API GEN_PROFILE_WATCHER* gen_profile_set_watcher(GEN_PROFILE_WATCHER* watcher);

class GW_HOST_API GEN_PROFILER {
 public:
  GEN_PROFILER(const char* group, const char* name, long long limit = 0x7fffffff,
               const char* tag = nullptr);
  ~GEN_PROFILER();
  GEN_PROFILER(const GEN_PROFILER&) = delete;
  GEN_PROFILER& operator=(const GEN_PROFILER&) = delete;

 private:
  GEN_PROFILE_ENTRY* m_entry;
  long long m_limit;
  std::chrono::steady_clock::time_point m_start;
};

// The template library's profiling scope; it records like GEN_PROFILER.
class GW_HOST_API WTL_PROFILER {
 public:
  WTL_PROFILER(const char* group, const char* name, long long limit = -1, bool enabled = true);
  GEN_PROFILER m_scope;
};

class GW_HOST_API GEN_PROFILE_BINS {
 public:
  // Starts timing the bin. A bin that is still open starts again (the time since its first
  // opening is dropped), so a bin whose close was skipped by an internal error does not stick.
  static void open_with_tag(const char* group, const char* name, long long limit, const char* tag);
  static void open(const char* group, const char* name) { open_with_tag(group, name, 0x7fffffff, nullptr); }
  // Stops timing the open bin of this name; closing a bin that is not open is an internal error.
  static void close(const char* name);
  static bool is_open(const char* name);
};

// Every record, sorted by group and name.
std::vector<GEN_PROFILE_RECORD> gen_profile_records();
// One record, or null when nothing was recorded under (group, name).
const GEN_PROFILE_RECORD* gen_profile_find(const char* group, const char* name);
// Forgets every record and every open bin (tests, a new host run).
void gen_profile_reset();
