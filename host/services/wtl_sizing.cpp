/*
 * Rounds a requested bucket count up to an entry of a fixed ascending prime table by binary
 * search, and derives the growth step of both hash table kinds from that same lookup. It keeps no
 * mutable state, so calls may come in any order.
 */
#include "wtl_sizing.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// Ascending primes; from 67 on each is the next prime at or above 1.5 times its predecessor. The
// last entry is the largest prime below 2^32, where the ladder stops.
constexpr uint32_t WTL_PRIME_LADDER[] = {
    2u,         3u,         5u,         7u,          11u,         17u,         23u,
    31u,        43u,        67u,        101u,        151u,        227u,        347u,
    521u,       787u,       1181u,      1777u,       2671u,       4007u,       6011u,
    9029u,      13553u,     20333u,     30509u,      45763u,      68659u,      103001u,
    154501u,    231779u,    347671u,    521519u,     782297u,     1173463u,    1760203u,
    2640317u,   3960497u,   5940761u,   8911141u,    13366711u,   20050081u,   30075127u,
    45112693u,  67669079u,  101503627u, 152255461u,  228383273u,  342574909u,  513862367u,
    770793589u, 1156190419u, 1734285653u, 2601428513u, 3902142817u, 4294967291u,
};

uint32_t ladder_at_least(uint64_t n) {
  const uint32_t* end = std::end(WTL_PRIME_LADDER);
  // Capping here keeps the narrowing cast below lossless and the search from returning end.
  if (n > end[-1]) return end[-1];
  return *std::lower_bound(std::begin(WTL_PRIME_LADDER), end, static_cast<uint32_t>(n));
}

uint32_t grow_by_half(uint32_t n) {
  uint64_t want = uint64_t(n) + n / 2;
  // For n of 0 or 1, n / 2 adds nothing, so n + 1 is asked for: 1 grows to 2. Larger counts skip
  // this: 67 wants 100 and gets 101.
  if (want <= n) want = uint64_t(n) + 1;
  return ladder_at_least(want);
}

}  // namespace

unsigned int wtl_hash_lite_get_next_prime(unsigned int n) { return ladder_at_least(n); }

unsigned int wtl_hash_lite_50_percent_increase_size(unsigned int n) { return grow_by_half(n); }

unsigned int wtl_hash_50_percent_increase_size(unsigned int n) { return grow_by_half(n); }
