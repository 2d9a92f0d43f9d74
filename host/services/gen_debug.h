// The host's debug channel. Library and host code write printf-style lines under a facility
// ("OPT" for the library) and a level; a line is written when its level is at most the channel's
// threshold and a debug log is open. Each call writes one line: the formatted text, with a newline
// added when it does not end in one, and flushed. The texts are written exactly as given (no prefix).
#pragma once

#include "gw_export.h"

#include <cstdarg>
#include <cstdio>
#include <string>

// Writes one line; returns the number of characters written (0 when the line is filtered out).
GW_HOST_API int msg_local_vdebug(const char* facility, int level, const char* format, va_list args);
GW_HOST_API int msg_local_debug(const char* facility, int level, const char* format, ...)
    GW_PRINTF_FORMAT(3, 4);

// Opens (truncating) the debug log file; false when it cannot be opened (the old log stays).
GW_HOST_API bool gen_debug_open(const char* path);
// Sends the log to a stream the caller owns (e.g. stderr); null stops writing.
void gen_debug_set_stream(FILE* stream);
// Closes a log file opened by gen_debug_open; a caller's stream is only dropped.
GW_HOST_API void gen_debug_close();
// The errno of the first line that could not be written to the log file (a full disk, a write
// error, its closing included), 0 when every line reached it; kept after the close and cleared by
// the next gen_debug_open.
GW_HOST_API int gen_debug_write_error();
void gen_debug_flush();
GW_HOST_API bool gen_debug_is_open();

// Lines with level <= threshold are written; the threshold starts at 0 (no library line passes).
GW_HOST_API void gen_debug_set_level(int level);
int gen_debug_get_level();
// Whether a line of this level would be written now (lets callers skip costly formatting).
GW_HOST_API bool gen_debug_enabled(int level);
