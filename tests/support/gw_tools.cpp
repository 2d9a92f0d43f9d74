/*
 * Probes for shell tools, runs commands with their output captured in a log, and prepares folders
 * and files for them. A test usually asks for the tool, makes its folder, writes its inputs there
 * and runs the command.
 */
#include "gw_tools.h"

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include "plat_proc.h"

std::string gw_tool_missing(const std::string& name) {
#ifdef _WIN32
  return "Linux only: needs a POSIX shell and " + name;
#else
  // Each name is probed once per process; later calls reuse the stored answer.
  static std::map<std::string, bool> known;
  auto it = known.find(name);
  if (it == known.end()) it = known.emplace(name, plat_run("command -v " + name + " > /dev/null 2>&1") == 0).first;
  return it->second ? "" : name + " is not installed";
#endif
}

std::string gw_read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void gw_write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::string gw_shell_quote(const std::string& s) {
  std::string q = "'";
  // A single quote cannot be escaped inside single quotes, so it closes the word, adds \' and
  // reopens it: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

GW_RUN_RESULT gw_run_in(const std::filesystem::path& dir, const std::string& cmd, const std::string& log) {
  // The parentheses make the redirection cover the whole of cmd, even several commands. The log
  // name is resolved after the cd and is not quoted, so it must be one plain shell word.
  const int status = plat_run("cd " + gw_shell_quote(dir.string()) + " && (" + cmd + ") > " + log + " 2>&1");
  return {status, gw_read_text(dir / log)};
}

std::filesystem::path gw_test_scratch_dir(const char* folder) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised tests have '/' in their names, which would otherwise nest folders. The cast is
  // needed because isalnum is undefined for negative char values.
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '.' && ch != '_') ch = '_';
  std::filesystem::path dir = std::filesystem::path(GW_BINARY_DIR) / folder / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}
