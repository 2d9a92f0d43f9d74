// Collects the lines the debug channel writes while the object lives, for tests that check debug
// lines and their order.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// One line that GW_DEBUG_CAPTURE::first_out_of_order looks for. A plain text is required; a line
// made with GW_DEBUG_CAPTURE::optional may be missing altogether.
// Implicit from a text, so that a braced list of texts is a list of required lines.
struct GW_WANTED_LINE {
  GW_WANTED_LINE(const char* text) : m_text(text) {}
  GW_WANTED_LINE(std::string text) : m_text(std::move(text)) {}
  std::string m_text;
  bool m_optional = false;
};

class GW_DEBUG_CAPTURE {
 public:
  explicit GW_DEBUG_CAPTURE(int level = 3);
  virtual ~GW_DEBUG_CAPTURE();
  GW_DEBUG_CAPTURE(const GW_DEBUG_CAPTURE&) = delete;
  GW_DEBUG_CAPTURE& operator=(const GW_DEBUG_CAPTURE&) = delete;

  std::vector<std::string> lines() const;
  bool has(const std::string& line) const;
  unsigned count(const std::string& line) const;
  unsigned count_prefix(const std::string& prefix) const;
  // The first line of `wanted` that does not follow the previous ones in order, or "" when all
  // do. Every line must be there, except one marked optional that the capture holds nowhere; an
  // optional line that is there must be in its place like any other.
  std::string first_out_of_order(const std::vector<GW_WANTED_LINE>& wanted) const;
  // A line that first_out_of_order accepts as missing.
  static GW_WANTED_LINE optional(std::string line);

 protected:
  std::FILE* file() const { return m_file; }

 private:
  std::FILE* m_file;
};
