// The configuration service: ini switches read by name.
//
// Values come from two layers. The file layer holds what ini files loaded (cfg_load_ini_file);
// the command layer holds single settings (cfg_set_value, the host program's -D key=value) and
// always wins over the file layer, whatever the order of loading. Keys are compared without
// regard to case. Values are text; the readers interpret them:
// - cfg_is_on: "on", "true", "yes", "1" are on; "off", "false", "no", "0" are off (any case);
//   another integer is on when it is not zero; any other text, or no setting, gives the default.
// - cfg_get_int_value: a decimal integer (optionally signed) or a 0x hexadecimal one; any other
//   text, or no setting, gives the default.
// - cfg_get_value: the text as set, or an empty text when the key is not set (never null).
//
// Ini file format: one "key=value" per line; blanks around key and value are dropped; empty lines
// and lines whose first non-blank character is '#' or ';' are ignored. A key is letters, digits,
// '_', '.' and '-'. A malformed line is an error naming the file, the line and the problem,
// and nothing of that file is applied.
#pragma once

#include "gw_export.h"

#include <string>
#include <vector>

GW_HOST_API bool cfg_is_on(const char* key, bool default_value = false);
GW_HOST_API int cfg_get_int_value(const char* key, int default_value = 0);
// The pointer stays valid until the key is set again or the service is reset.
GW_HOST_API const char* cfg_get_value(const char* key);
// Whether the key is set in either layer (an empty value counts as set).
GW_HOST_API bool cfg_has_value(const char* key);

// Command-layer settings.
void cfg_set_value(const char* key, const char* value);
void cfg_unset_value(const char* key);
// Parses one "key=value" setting (as given to -D) into the command layer. On a malformed setting
// returns false, sets nothing and describes the problem in *error.
GW_HOST_API bool cfg_parse_setting(const char* text, std::string* error);

// A setting as an ini file holds it: the key (lower case), the value and the line.
struct CFG_INI_LINE {
  std::string m_key;
  std::string m_value;
  int m_line = 0;
};

// The most bytes an ini file may have; a larger file (or a device that goes on past it) is
// refused, read no further than that.
constexpr long long CFG_MAX_INI_BYTES = 1 << 20;

// File-layer loading. On failure returns false, applies nothing and puts "<file>:<line>: <problem>"
// (or "<file>: <problem>" when the file cannot be read) into *error. A directory, a file past
// CFG_MAX_INI_BYTES and a file that starts with a UTF-8 byte-order mark are refused. With lines,
// the settings the file made are put there in the order of their lines.
GW_HOST_API bool cfg_load_ini_file(const char* path, std::string* error, std::vector<CFG_INI_LINE>* lines = nullptr);
// The same for text already in memory; file_name names it in errors.
bool cfg_load_ini_text(const std::string& text, const char* file_name, std::string* error,
                       std::vector<CFG_INI_LINE>* lines = nullptr);

// Interprets a Boolean text as cfg_is_on does; false when the text is not a Boolean.
GW_HOST_API bool cfg_parse_bool(const char* text, bool* value);

// Every key that is set, lower case, sorted, with the value that wins.
std::vector<std::pair<std::string, std::string>> cfg_get_all_values();

// Forgets every setting of both layers (tests and a new host run).
void cfg_reset();
