/*
 * Checks that a failing OV_ASSERT ends the process after printing its path, line and condition.
 */
#include <android/log.h>
#include <ov/assert.h>
#include <gtest/gtest.h>

#include <string>

#include "ov_test.h"

TEST(AssertDeathTest, LogsPathLineAndCondition) {
  EXPECT_DEATH(
      {
        int iter1 = 0;
        OV_ASSERT(iter1 != 0);
      },
      "WARNING \\[tests/common/assert_test.cpp:[0-9]+\\]: Assert failed: iter1 != 0");
}
