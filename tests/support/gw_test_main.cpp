// Test entry point: resets the host's process-wide state before every test.
#include <gtest/gtest.h>

#include "gw_test_env.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new GW_TEST_ENVIRONMENT);
  ::testing::UnitTest::GetInstance()->listeners().Append(new GW_RESET_LISTENER);
  return RUN_ALL_TESTS();
}
