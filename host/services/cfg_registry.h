// The registry of the ini switches the library and the stand-in host read: one table with each
// key's type, default and the components that read it, and the key patterns that are built from
// step, script-kind or argument names. The host program lists it (--list-ini) and checks its -D
// settings against it; the configuration service itself accepts any key.
#pragma once

#include "gw_export.h"

#include <string>
#include <vector>

enum CFG_KEY_TYPE { CFG_KEY_BOOL, CFG_KEY_INT, CFG_KEY_TEXT };

struct CFG_KEY_INFO {
  const char* m_name;     // lower case
  CFG_KEY_TYPE m_type;
  const char* m_default;  // as the readers use it ("" for a text)
  const char* m_read_by;  // the components that read it
  const char* m_what;     // "" when the key has no description yet
};

// Keys made of a fixed prefix and a name chosen at run time.
struct CFG_KEY_PATTERN {
  const char* m_prefix;
  const char* m_suffix_is;  // what follows the prefix
  CFG_KEY_TYPE m_type;
  const char* m_what;
};

GW_HOST_API const std::vector<CFG_KEY_INFO>& cfg_key_registry();
GW_HOST_API const std::vector<CFG_KEY_PATTERN>& cfg_key_patterns();

// "bool", "int", "text".
GW_HOST_API const char* cfg_key_type_name(CFG_KEY_TYPE type);

// Checks one setting against the registry (key compared without regard to case). Returns ""
// when the key is known and the value fits its type, else a warning that names the key.
GW_HOST_API std::string cfg_check_setting(const std::string& key, const std::string& value);
