#include "sutil_rand.h"

namespace {

// xorshift64* over a 64-bit state; the seed text is hashed with FNV-1a and spread with one
// splitmix64 step so that similar texts start far apart. The state is never zero.
constexpr uint64_t SUTIL_RAND_START_STATE = 0x9E3779B97F4A7C15ull;

uint64_t g_sutil_rand_state = SUTIL_RAND_START_STATE;

uint64_t sutil_rand_mix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t sutil_rand_next() {
  uint64_t x = g_sutil_rand_state;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  g_sutil_rand_state = x;
  return x * 0x2545F4914F6CDD1Dull;
}

}  // namespace

void sutil_rand_reseed(const char* seed_text) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (const char* p = seed_text ? seed_text : ""; *p; ++p) {
    h ^= static_cast<unsigned char>(*p);
    h *= 0x100000001B3ull;
  }
  uint64_t s = sutil_rand_mix(h);
  g_sutil_rand_state = s ? s : SUTIL_RAND_START_STATE;
}

int sutil_rand_byte(bool reseed, const char* seed_text) {
  if (reseed) sutil_rand_reseed(seed_text);
  return static_cast<int>(sutil_rand_next() >> 56);
}

void sutil_rand_reset() { g_sutil_rand_state = SUTIL_RAND_START_STATE; }
