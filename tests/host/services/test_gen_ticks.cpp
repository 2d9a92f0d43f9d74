// The millisecond tick count: steady, and it follows the wall of time it measures.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gen_ticks.h"

TEST(GenTicks, CountsMillisecondsOfASteadyClock) {
  const uint32_t start = gen_get_tick_count();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const uint32_t end = gen_get_tick_count();
  // Unsigned difference: right across a wrap of the 32-bit count.
  EXPECT_GE(end - start, 20u);
  EXPECT_LT(end - start, 60u * 60u * 1000u);
}
