/*
 * Points the debug channel at a temporary file and answers questions about the captured text. Each
 * query rereads the whole file through lines(), so it also sees output written since the last one.
 */
#include "gw_debug_capture.h"

#include <algorithm>

#include "gen_debug.h"
#include "plat_fs.h"

GW_DEBUG_CAPTURE::GW_DEBUG_CAPTURE(int level) : m_file(plat_temp_file()) {
  gen_debug_set_stream(m_file);
  gen_debug_set_level(level);
}

GW_DEBUG_CAPTURE::~GW_DEBUG_CAPTURE() {
  // The channel lets go of the stream before fclose; otherwise later debug output would go to a
  // closed file.
  gen_debug_set_stream(nullptr);
  gen_debug_set_level(0);
  std::fclose(m_file);
}

std::vector<std::string> GW_DEBUG_CAPTURE::lines() const {
  std::fflush(m_file);
  std::rewind(m_file);
  std::vector<std::string> out;
  std::string line;
  for (int c; (c = std::fgetc(m_file)) != EOF;) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  // Back to the end, so that further debug output is appended after the reading. Text without a
  // closing newline is not returned.
  std::fseek(m_file, 0, SEEK_END);
  return out;
}

bool GW_DEBUG_CAPTURE::has(const std::string& line) const {
  auto all = lines();
  return std::find(all.begin(), all.end(), line) != all.end();
}

unsigned GW_DEBUG_CAPTURE::count(const std::string& line) const {
  auto all = lines();
  return static_cast<unsigned>(std::count(all.begin(), all.end(), line));
}

unsigned GW_DEBUG_CAPTURE::count_prefix(const std::string& prefix) const {
  unsigned n = 0;
  for (const std::string& l : lines())
    if (l.rfind(prefix, 0) == 0) ++n;
  return n;
}

std::string GW_DEBUG_CAPTURE::first_out_of_order(const std::vector<GW_WANTED_LINE>& wanted) const {
  auto all = lines();
  auto at = all.begin();
  for (const GW_WANTED_LINE& w : wanted) {
    auto found = std::find(at, all.end(), w.m_text);
    if (found == all.end()) {
      // An optional line found only before `at` is misplaced, not missing: wanting A, then
      // optional B, from captured B, A returns B.
      if (w.m_optional && std::find(all.begin(), all.end(), w.m_text) == all.end()) continue;
      return w.m_text;
    }
    at = found + 1;
  }
  return "";
}

GW_WANTED_LINE GW_DEBUG_CAPTURE::optional(std::string line) {
  GW_WANTED_LINE w(std::move(line));
  w.m_optional = true;
  return w;
}
