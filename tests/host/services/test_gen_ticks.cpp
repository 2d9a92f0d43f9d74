// The millisecond tick count: it follows the steady clock it reads.
#include <gtest/gtest.h>

#include <chrono>

#include "gen_ticks.h"

TEST(GenTicks, CountsMillisecondsOfTheSteadyClock) {
  const auto clock_start = std::chrono::steady_clock::now();
  const uint32_t start = gen_get_tick_count();
  while (std::chrono::steady_clock::now() - clock_start < std::chrono::milliseconds(20)) {
  }
  const uint32_t end = gen_get_tick_count();
  const auto clock_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clock_start).count();
  // Unsigned difference: right across a wrap of the 32-bit count. Whole milliseconds of the same
  // clock differ from the elapsed time by less than one.
  EXPECT_GE(end - start, 19u);
  EXPECT_LE(static_cast<long long>(end - start), clock_ms + 1);
}
