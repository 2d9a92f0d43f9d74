// The host's regression-test mode: a process-wide switch and a table of values by section and
// key that the regression scripts read and the tools write.
#pragma once

#include "gw_export.h"

#include <string>

GW_HOST_API bool tst_is_regtest_mode();
void tst_set_regtest_mode(bool on);
// The value of key in section ("" when unset).
GW_HOST_API std::string tst_get_value(const char* section, const char* key);
GW_HOST_API void tst_set_value(const char* section, const char* key, const char* value);
// Regression mode off, every value forgotten.
void tst_reset();
