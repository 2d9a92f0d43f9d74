// Text helpers of the host's general services.
#include "gen_string.h"

namespace {

unsigned char gen_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

}  // namespace

int gen_stricmp(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b ? b : "");
  // Testing only p is enough: if q ends first, its 0 differs from a nonzero *p and stops the loop.
  // "ab" against "abc" gives 0 - 99.
  while (*p && gen_lower(*p) == gen_lower(*q)) {
    ++p;
    ++q;
  }
  return static_cast<int>(gen_lower(*p)) - static_cast<int>(gen_lower(*q));
}
