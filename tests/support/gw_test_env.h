// Shared test environment: the host's process-wide state goes back to its defaults before every
// test, so no test sees settings, messages or profile records of another.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

void gw_reset_host_state();

// A scratch file open for writing and reading back, for the logs the passes write to a FILE*.
// std::tmpfile() comes first; where it gives none (under wine it now and then does), a named file
// in the test's temporary folder is opened instead and removed when the test program ends. The
// caller closes it.
std::FILE* gw_scratch_file();

class GW_TEST_ENVIRONMENT : public ::testing::Environment {
 public:
  void SetUp() override;
};

class GW_RESET_LISTENER : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { gw_reset_host_state(); }
};

// A test whose files land in the current directory runs in a directory of its own, so tests
// running side by side do not see each other's files; the directory goes at the end.
class GW_PRIVATE_DIR_TEST : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  std::filesystem::path m_old_dir;
  std::string m_dir;
};
