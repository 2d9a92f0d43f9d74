// A millisecond tick count for the elapsed-time lines of the passes.
#pragma once

#include "gw_export.h"

#include <cstdint>

// Milliseconds of a steady clock since an arbitrary start; the difference of two calls is the
// time between them (modulo 2^32, so unsigned subtraction stays right across a wrap).
GW_HOST_API uint32_t gen_get_tick_count();
