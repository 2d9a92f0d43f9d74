// Private helpers shared by the files of the script engine (opt_rtl_script*.cpp).
#pragma once

#include <string>
#include <strings.h>

#include "cfg_ini.h"
#include "gw_export.h"
#include "msg_internal_error.h"
#include "opt_rtl_script.h"

// Step names and the argument words handlers test are compared ignoring case; a null word
// counts as empty.
inline bool rtl_script_word_is(const char* word, const char* expected) {
  return strcasecmp(word ? word : "", expected ? expected : "") == 0;
}
inline bool rtl_script_word_empty(const char* word) { return !word || !*word; }

// An internal error whose condition is a fixed text (not a stringified expression).
#define OPT_INTERNAL_ERROR(text) MSG_INTERNAL_ERROR::report((text), "OPT", __FILE__, __LINE__)

// Ini switches named by a prefix and a step, tag or kind name.
inline bool rtl_script_ini_on(const char* prefix, const char* suffix, bool default_value = false) {
  std::string key = std::string(prefix) + (suffix ? suffix : "");
  return cfg_is_on(key.c_str(), default_value);
}

// printf-style formatting into a string of any length.
std::string rtl_script_format(const char* format, ...) GW_PRINTF_FORMAT(1, 2);

// Wall-clock time.
long long rtl_script_now_seconds();
long long rtl_script_now_usec();

// The rows of a script file: three words a row, held as texts.
struct RTL_SCRIPT_FILE_ROWS {
  std::vector<std::string> m_words;  // three per row
  std::vector<RTL_SCRIPT_STEP> m_rows;  // pointing into m_words
};
// Reads a script file (internal errors for an unreadable file and for too many rows).
void rtl_script_read_file(const char* path, RTL_SCRIPT_FILE_ROWS& rows);
