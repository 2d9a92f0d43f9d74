// The host's shared random generator. Every random choice of the library draws from it, so a run
// repeats exactly: the same seed text gives the same sequence of bytes on every platform.
#pragma once

#include "gw_export.h"

#include <cstdint>

// Draws the next byte value (0..255). With reseed set the generator is first reseeded from
// seed_text (a null text counts as empty), so the byte returned is the first of that seed's sequence.
GW_HOST_API int sutil_rand_byte(bool reseed = false, const char* seed_text = nullptr);

// Reseeds the generator from a text, without drawing.
void sutil_rand_reseed(const char* seed_text);

// Back to the generator's state at process start (tests).
void sutil_rand_reset();
