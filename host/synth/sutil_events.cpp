/*
 * Appends events to one function-local list, made on first use; readers get a reference to the
 * live list, not a copy.
 */
#include "sutil_events.h"

namespace {

std::vector<SUTIL_TAGGED_EVENT>& events() {
  static std::vector<SUTIL_TAGGED_EVENT> list;
  return list;
}

}  // namespace

void tag_it(int tag, int count, const char* text) {
  events().push_back(SUTIL_TAGGED_EVENT{tag, count, text ? text : "", static_cast<double>(count), 0.0});
}

// The count is the first value cut toward zero: 2.7 gives count 2.
void tag_it(int tag, double a, double b) {
  events().push_back(SUTIL_TAGGED_EVENT{tag, static_cast<int>(a), "", a, b});
}

const std::vector<SUTIL_TAGGED_EVENT>& sutil_tagged_events() { return events(); }
void sutil_clear_tagged_events() { events().clear(); }
