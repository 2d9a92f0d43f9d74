// Shared test environment: process-wide host statics reset to their defaults.
#pragma once

#include <gtest/gtest.h>

class GW_TEST_ENVIRONMENT : public ::testing::Environment {
 public:
  void SetUp() override;
};
