// Shared test environment: the host's process-wide state goes back to its defaults before every
// test, so no test sees settings, messages or profile records of another.
#pragma once

#include <gtest/gtest.h>

void gw_reset_host_state();

class GW_TEST_ENVIRONMENT : public ::testing::Environment {
 public:
  void SetUp() override;
};

class GW_RESET_LISTENER : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { gw_reset_host_state(); }
};
