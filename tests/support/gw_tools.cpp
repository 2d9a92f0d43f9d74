#include "gw_tools.h"

#include <map>

#include "plat_proc.h"

std::string gw_tool_missing(const std::string& name) {
#ifdef _WIN32
  return "Linux only: needs a POSIX shell and " + name;
#else
  static std::map<std::string, bool> known;
  auto it = known.find(name);
  if (it == known.end()) it = known.emplace(name, plat_run("command -v " + name + " > /dev/null 2>&1") == 0).first;
  return it->second ? "" : name + " is not installed";
#endif
}
