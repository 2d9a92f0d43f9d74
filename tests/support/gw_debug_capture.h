// Collects the lines the debug channel writes while the object lives, for tests that check debug
// lines and their order.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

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
  // do. A "pass not built: <name>" line stands for a call that its pass, once built, may answer
  // silently: when the capture holds no such line at all, the call is taken as made.
  std::string first_out_of_order(const std::vector<std::string>& wanted) const;

 protected:
  std::FILE* file() const { return m_file; }

 private:
  std::FILE* m_file;
};
