// Event tags: passes tell the host of notable events (a tag number, a count and an optional text);
// the host keeps them in order for its reports and for tests.
#pragma once

#include "gw_export.h"

#include <string>
#include <vector>

struct SUTIL_TAGGED_EVENT {
  int m_tag = 0;
  int m_count = 0;
  std::string m_text;
};

GW_HOST_API void tag_it(int tag, int count = 0, const char* text = nullptr);
// The events tagged since the last clear, oldest first.
GW_HOST_API const std::vector<SUTIL_TAGGED_EVENT>& sutil_tagged_events();
GW_HOST_API void sutil_clear_tagged_events();
