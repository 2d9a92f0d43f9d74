// The developer greeting of the standard script: debug lines only, behind two ini switches and
// the environment variable VCSID.
#include <cstdlib>
#include <ctime>
#include <string>
#include <strings.h>

#include "cfg_ini.h"
#include "opt_msgs.h"

namespace {

const char k_frame_line[] = "***************************";  // 27 asterisks

// Writes a multi-line text one debug line per line.
void opt_debug_lines(const char* text) {
  std::string line;
  for (const char* p = text;; ++p) {
    if (*p == '\n' || *p == '\0') {
      opt_debug("%s", line.c_str());
      line.clear();
      if (*p == '\0') break;
    } else {
      line += *p;
    }
  }
}

}  // namespace

void opt_debug_greeting_from(const OPT_GREETING* table, unsigned count, long long now_seconds) {
  if (!cfg_is_on("debug_msg", false) && !cfg_is_on("opt_debug_msg", false)) return;
  const char* user = std::getenv("VCSID");
  if (!user) return;
  for (unsigned i = 0; i < count; ++i) {
    const OPT_GREETING& row = table[i];
    if (!row.m_user || strcasecmp(row.m_user, user) != 0) continue;
    if (row.m_greeting) {
      opt_debug("%s", k_frame_line);
      opt_debug("*");
      opt_debug("* %s", row.m_greeting);
      opt_debug("*");
      opt_debug("%s", k_frame_line);
    }
    const char* picture = (row.m_odd_picture && (now_seconds & 1)) ? row.m_odd_picture : row.m_picture;
    if (picture) opt_debug_lines(picture);
    return;
  }
}

void opt_debug_greeting() {
  // The library greets nobody: its table has no rows.
  opt_debug_greeting_from(nullptr, 0, static_cast<long long>(std::time(nullptr)));
}
