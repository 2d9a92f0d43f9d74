// The condition of the internal error a piece of code raises, for tests that expect one.
#pragma once

#include <functional>
#include <string>

#include "msg_internal_error.h"

// The condition of the internal error that run raises, or "" when it raises none.
inline std::string internal_error_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& e) {
    return e.condition();
  }
  return "";
}
