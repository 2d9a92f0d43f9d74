// Text helpers of the host's general services.
#pragma once

#include "gw_export.h"

// Compares two texts without regard to ASCII case, as strcmp does otherwise: negative, zero or
// positive. A null text compares as the empty text.
GW_HOST_API int gen_stricmp(const char* a, const char* b);
