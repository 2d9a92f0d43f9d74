// Malformed .gwn files for reader tests: a valid file with one piece of text replaced, which the
// reader must refuse naming the file, the line and the problem.
//
//   expect_edited_gwn_refused(k_good, "abits=2", "abits=99", 8, "at most 20 address bits");
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "cdb_netlist_io.h"

// Replaces the first `from` in `text` by `to` and reads the result as "bad.gwn": the reader must
// throw a file error on line `line` whose problem contains `problem`.
inline void expect_edited_gwn_refused(std::string text, const std::string& from, const std::string& to, size_t line,
                                      const std::string& problem) {
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  try {
    cdb_read_netlist_string(text, "bad.gwn");
    FAIL() << "read: " << to;
  } catch (const CDB_NETLIST_FILE_ERROR& e) {
    EXPECT_EQ(e.file(), "bad.gwn");
    EXPECT_EQ(e.line(), line) << e.what();
    EXPECT_NE(e.problem().find(problem), std::string::npos) << e.what();
  }
}
