// Event tags: passes tell the host of notable events (a tag number with a count and an optional
// text, or with up to two values); the host keeps them in order, in one list of the process, for
// its reports and for tests.
#pragma once

#include "gw_export.h"

#include <string>
#include <vector>

struct SUTIL_TAGGED_EVENT {
  int m_tag = 0;
  int m_count = 0;
  std::string m_text;
  double m_a = 0.0;  // the count, or the first value
  double m_b = 0.0;  // the second value
};

GW_HOST_API void tag_it(int tag, int count = 0, const char* text = nullptr);
GW_HOST_API void tag_it(int tag, double a, double b = 0.0);
// The events tagged since the last clear, oldest first.
GW_HOST_API const std::vector<SUTIL_TAGGED_EVENT>& sutil_tagged_events();
GW_HOST_API void sutil_clear_tagged_events();
