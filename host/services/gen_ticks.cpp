/*
 * Keeps the low 32 bits of a steady millisecond count, which wrap about every 49.7 days.
 */
#include "gen_ticks.h"

#include <chrono>

uint32_t gen_get_tick_count() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}
