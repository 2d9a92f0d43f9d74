/*
 * Checks configuration and netlists before a round starts, each function returning false with one
 * message about the first problem it meets. The script check follows the ini keys to the files
 * themselves and tests the modified script's path only when a script is in use. The option check
 * and the option listing both draw on the library's option catalogue and the local table of
 * enumerated values, so the values a message names are the ones the check accepts. The netlist
 * check only looks at node types and port widths.
 */
#include "gwhost_checks.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "opt_rtl_script.h"
#include "plat_fs.h"

namespace {

// The values of the enumerated project options the library reads; any other value is refused.
struct GWHOST_ENUM_VALUE {
  int m_number;
  int m_value;
  const char* m_meaning;
};
const GWHOST_ENUM_VALUE k_enum_values[] = {
    {HDB_OPTION_SYNTHESIS_EFFORT, OPTION_ENUM_VALUE_NORMAL, "normal"},
    {HDB_OPTION_SYNTHESIS_EFFORT, OPTION_ENUM_VALUE_FAST, "fast"},
    {HDB_OPTION_POWER_UP_LEVEL, OPTION_ENUM_VALUE_HIGH, "high"},
    {HDB_OPTION_POWER_UP_LEVEL, OPTION_ENUM_VALUE_LOW, "low"},
};

// Joins the table's values for one option into text such as "A (x) or B (y)". An empty result
// means the table has no rows for the option, and callers then take it as accepting any integer.
std::string enum_values_text(int number) {
  std::string out;
  for (const GWHOST_ENUM_VALUE& v : k_enum_values) {
    if (v.m_number != number) continue;
    if (!out.empty()) out += " or ";
    out += std::to_string(v.m_value) + " (" + v.m_meaning + ")";
  }
  return out;
}

// A decimal integer of int range, nothing else.
bool parse_decimal(const std::string& text, int* out) {
  if (text.empty()) return false;
  size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  // A sign alone, "-" or "+", has no digits and is refused.
  if (i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  // strtoll reports overflow only through errno and never clears it, so an old ERANGE would refuse
  // a good number. A value such as 3000000000 fits long long and is caught by the int limits
  // instead.
  errno = 0;
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

std::string option_title(const CMP_PROJECT_OPTION_INFO& info) {
  std::string t = std::to_string(info.m_number);
  // An option with an empty name is shown by its number alone; the name pointer is dereferenced,
  // so it must not be null.
  if (*info.m_name) t = std::string(info.m_name) + " (" + t + ")";
  return "project option " + t;
}

std::string option_values_text(const CMP_PROJECT_OPTION_INFO& info) {
  switch (info.m_type) {
    case HDB_OPTION_BOOL:
      return "on or off";
    case HDB_OPTION_INT:
      return "an integer";
    case HDB_OPTION_ENUM: {
      std::string values = enum_values_text(info.m_number);
      return values.empty() ? "an integer" : values;
    }
    case HDB_OPTION_STRING:
      return "any text";
  }
  return "";
}

std::string known_numbers() {
  std::string out;
  for (const CMP_PROJECT_OPTION_INFO& info : cmp_project_option_catalogue())
    out += (out.empty() ? "" : ", ") + std::to_string(info.m_number);
  return out;
}

// Whether a path is a regular file that can be overwritten, or a name where a regular file can be
// created: a device, a pipe, a dangling link, a name too long or a place that cannot be written
// is refused. A new file is tried by creating it and removing it again at once.
bool check_writable(const std::string& path, std::string* problem) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // symlink_status describes the link itself and status what it leads to; both are needed to tell
  // a dangling link from a name that is still free.
  const fs::file_status link = fs::symlink_status(path, ec);
  const fs::file_status st = fs::status(path, ec);
  if (fs::is_symlink(link) && !fs::exists(st)) {
    *problem = "is a link to nothing (" + fs::read_symlink(path, ec).string() + ")";
    return false;
  }
  if (fs::exists(st)) {
    if (fs::is_directory(st)) {
      *problem = "is a directory";
      return false;
    }
    if (!fs::is_regular_file(st)) {
      *problem = "is not a regular file";
      return false;
    }
    if (!plat_can_write(path)) {
      *problem = std::strerror(errno);
      return false;
    }
    return true;
  }
  fs::path dir = fs::path(path).parent_path();
  // A bare file name has an empty parent path, which stands for the current directory.
  if (dir.empty()) dir = ".";
  if (!plat_can_write(dir.string())) {
    *problem = "cannot create a file in " + dir.string() + ": " + std::strerror(errno);
    return false;
  }
  if (!plat_try_create_file(path)) {
    *problem = std::string("cannot create the file: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool gwhost_check_script_files(std::string* error) {
  bool any_file = false;
  for (int kind = 0; kind < RTL_SCRIPT_KIND_COUNT; ++kind) {
    const char* key = rtl_script_ini_key(kind);
    const std::string path = cfg_get_value(key);
    // A script kind whose key is empty is not in use and is skipped.
    if (path.empty()) continue;
    any_file = true;
    const std::string where = "script file " + path + " (ini key " + key + ")";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      *error = where + ": " + std::strerror(errno);
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      *error = where + ": is a directory, not a script file";
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      *error = where + ": is not a regular file";
      return false;
    }
    std::vector<RTL_SCRIPT_FILE_ROW> rows;
    std::string problem;
    // There are two separate failures here: a false return means the file could not be read, while
    // a true return with text in problem means it was read but its content is refused.
    if (!rtl_script_scan_file(path.c_str(), &rows, &problem)) {
      *error = where + ": cannot read: " + std::strerror(errno ? errno : EIO);
      return false;
    }
    if (!problem.empty()) {
      // The engine's own words for the file it would refuse, with the key that names it.
      *error = problem + " (ini key " + key + ")";
      return false;
    }
  }
  const std::string modified = cfg_get_value("rtl_script_modified");
  // Without any script file the modified script's path is not examined, so a bad path there is no
  // error.
  if (any_file && !modified.empty()) {
    std::string problem;
    if (!check_writable(modified, &problem)) {
      *error = "modified script " + modified + " (ini key rtl_script_modified): " + problem;
      return false;
    }
  }
  return true;
}

// Splits the setting into number, optional instance and value, then checks them in that order: the
// number must parse and be in the catalogue, the form must suit the option, and the value must
// suit its type. Nothing is stored.
bool gwhost_check_project_option(const std::string& setting, std::string* error) {
  size_t eq = setting.find('=');
  const size_t at = setting.find('@');
  // An '@' marks an instance only when it comes before the first '='; in "12=a@b" it belongs to
  // the value.
  const bool on_instance = at != std::string::npos && (eq == std::string::npos || at < eq);
  // The last '=' ends the instance name, so the name may itself contain one: "12@u=1=on" gives
  // instance "u=1" and value "on". The value of an instance option therefore cannot contain '='.
  if (on_instance) eq = setting.rfind('=');
  const size_t number_end = on_instance ? at : eq;
  int number = 0;
  if (eq == std::string::npos || (on_instance && eq < at) || !parse_decimal(setting.substr(0, number_end), &number)) {
    *error = "expected NUMBER=VALUE or NUMBER@INSTANCE=VALUE (see --list-project-options)";
    return false;
  }
  const CMP_PROJECT_OPTION_INFO* info = cmp_find_project_option(number);
  if (!info) {
    *error = "unknown project option " + setting.substr(0, number_end) + " (known: " + known_numbers() + ")";
    return false;
  }
  const bool instance_option = info->m_place == CMP_OPTION_ON_INSTANCE;
  if (on_instance != instance_option) {
    *error = option_title(*info) + (instance_option ? " is set on an instance name: NUMBER@INSTANCE=VALUE"
                                                    : " is not set on instance names: NUMBER=VALUE");
    return false;
  }
  // "12@=on" has the '=' directly after the '@', which leaves no instance name.
  if (on_instance && eq == at + 1) {
    *error = option_title(*info) + ": empty instance name";
    return false;
  }
  const std::string value = setting.substr(eq + 1);
  bool ok = true;
  int n = 0;
  switch (info->m_type) {
    case HDB_OPTION_BOOL: {
      bool b = false;
      ok = cfg_parse_bool(value.c_str(), &b);
      break;
    }
    case HDB_OPTION_INT:
      ok = parse_decimal(value, &n);
      break;
    case HDB_OPTION_ENUM: {
      ok = parse_decimal(value, &n);
      // When the table lists values for this option, the parsed integer must match a row by both
      // number and value. An option without rows keeps the result of parse_decimal, so any integer
      // passes.
      if (ok && !enum_values_text(number).empty()) {
        ok = false;
        for (const GWHOST_ENUM_VALUE& v : k_enum_values)
          if (v.m_number == number && v.m_value == n) ok = true;
      }
      break;
    }
    // Text is accepted as it stands, including an empty value.
    case HDB_OPTION_STRING:
      break;
  }
  if (!ok) {
    *error = option_title(*info) + " takes " + option_values_text(*info) + ", not '" + value + "'";
    return false;
  }
  return true;
}

std::vector<std::string> gwhost_project_option_lines() {
  std::vector<std::string> lines;
  for (const CMP_PROJECT_OPTION_INFO& info : cmp_project_option_catalogue()) {
    std::string line = std::to_string(info.m_number);
    // resize pads a short number to the column width and would cut a longer one; number 12 becomes
    // "12" and four spaces, so the names line up from the seventh character.
    line.resize(6, ' ');
    std::string name = *info.m_name ? info.m_name : "-";
    name.resize(28, ' ');
    const char* where = info.m_place == CMP_OPTION_ON_INSTANCE ? ", per instance name (NUMBER@INSTANCE=VALUE)" : "";
    lines.push_back(line + name + option_values_text(info) + where);
  }
  return lines;
}

bool gwhost_check_round_input(const CDB_SGATE_NETLIST* netlist, std::string* error) {
  // Builds the message for one node and returns false, so a caller can report and leave in a
  // single statement. The node's name is added only if it has one.
  auto refuse = [&](const CDB_SGATE_NODE* n, const std::string& problem) {
    *error = "node UID " + n->get_debug_name() + " (" + n->get_type_name() +
             (n->get_name().empty() ? "" : " \"" + n->get_name() + "\"") + "): " + problem +
             "; the rounds take no other shape (--convert writes it as it is)";
    return false;
  };
  for (CDB_SGATE_NODE* n : netlist->get_nodes()) {
    if (n->get_sgate_type() == CDB_SGATE_COMB_ENUM && n->get_number_of_fanin() == 0)
      return refuse(n, "a comb gate needs an input");
    const CDB_SGATE_OPERATOR* op = n->cast_to_operator();
    // Nodes that are not operators face only the comb gate test above.
    if (!op) continue;
    // A port the operator does not have reads as width 0, so the tests below treat a missing port
    // and an empty one alike.
    auto width = [&](unsigned type) {
      const CDB_SGATE_OPER_PORT_ENTRY* p = op->get_port(type);
      return p ? p->get_width() : 0u;
    };
    const unsigned wa = width(CDB_OPER_PORT_TYPE_A), wb = width(CDB_OPER_PORT_TYPE_B), wo = width(CDB_OPER_PORT_TYPE_O),
                   ws = width(CDB_OPER_PORT_TYPE_SEL);
    const unsigned kind = op->get_oper_type();
    std::string problem;
    // Equal widths are not enough for a comparator: if A and B are both missing, both read 0 and
    // would match, so zero is refused separately. For shifters and rotates, an 8-bit A allows an O
    // of up to 8 bits; a 9-bit O is refused. Each operator kind appears in one branch only, so at
    // most one problem is set.
    if ((kind == CDB_OPER_LESS_THAN || kind == CDB_OPER_EQUAL) && (wa != wb || wa == 0))
      problem = "a comparator needs operands A and B of one width above 0 (A has " + std::to_string(wa) +
                " bits, B " + std::to_string(wb) + ")";
    else if ((kind == CDB_OPER_SHIFT_LEFT || kind == CDB_OPER_SHIFT_RIGHT || kind == CDB_OPER_ROTATE_LEFT ||
              kind == CDB_OPER_ROTATE_RIGHT) && wo > wa)
      problem = "a shifter's output may be no wider than its data (O has " + std::to_string(wo) + " bits, A " +
                std::to_string(wa) + ")";
    else if (kind == CDB_OPER_ADDSUB && width(CDB_OPER_PORT_TYPE_ADDSUB) == 0)
      problem = "an ADDSUB operator needs its ADDSUB port (1 adds, 0 subtracts)";
    else if (kind == CDB_OPER_BUSMUX && (wa != wo || wb != wo || ws != 1))
      problem = "a BUSMUX needs A, B and O of one width and a one-bit SEL (A has " + std::to_string(wa) + " bits, B " +
                std::to_string(wb) + ", O " + std::to_string(wo) + ", SEL " + std::to_string(ws) + ")";
    if (!problem.empty()) return refuse(n, problem);
  }
  return true;
}
