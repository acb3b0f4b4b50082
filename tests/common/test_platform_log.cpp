/*
 * Checks the logging path from both ends: what a LogCapture records from direct Android log calls,
 * and what the trace and assert helpers send to the log. The trace switch is global state, so its
 * test sets it before each step and leaves it off.
 */
#include <android/log.h>
#include <ov/assert.h>
#include <ov/trace.h>
#include <gtest/gtest.h>

#include <string>

#include "ov_test.h"

TEST(PlatformLog, CaptureSeesPriorityTagAndFormattedText) {
  ov::test::LogCapture cap;
  __android_log_print(ANDROID_LOG_ERROR, "tagA", "value %d and %s\n", 42, "text");
  __android_log_write(ANDROID_LOG_INFO, "tagB", "plain");
  std::string big(2000, 'x');
  __android_log_print(ANDROID_LOG_WARN, "tagC", "%s", big.c_str());
  auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].prio, ANDROID_LOG_ERROR);
  EXPECT_EQ(lines[0].tag, "tagA");
  EXPECT_EQ(lines[0].text, "value 42 and text\n");
  EXPECT_EQ(lines[1].prio, ANDROID_LOG_INFO);
  EXPECT_EQ(lines[1].text, "plain");
  EXPECT_EQ(lines[2].text, big);  // longer than any fixed buffer
}

TEST(Trace, WritesOnlyWhileOn) {
  ov::test::LogCapture cap;
  ov_trace_set(0);
  ov_trace("FACE_SDK x in %d\n", 1);
  EXPECT_TRUE(cap.lines().empty());
  ov_trace_set(1);
  ov_trace("FACE_SDK x in %d\n", 2);
  ov_trace_set(0);
  auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].prio, ANDROID_LOG_ERROR);
  EXPECT_EQ(lines[0].tag, "imagefw_android");
  EXPECT_EQ(lines[0].text, "FACE_SDK x in 2\n");
}

TEST(AssertDeathTest, LogsPathLineAndCondition) {
  // EXPECT_DEATH runs the block in a child process and matches the pattern against its stderr, so
  // the message has to reach stderr before the process ends.
  EXPECT_DEATH(
      {
        int iter1 = 0;
        OV_ASSERT(iter1 != 0);
      },
      "WARNING \\[tests/common/test_platform_log.cpp:[0-9]+\\]: Assert failed: iter1 != 0");
}
