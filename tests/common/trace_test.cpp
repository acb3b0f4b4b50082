/*
 * Checks that trace output reaches the Android log only while the global switch is on, and turns
 * the switch off again for whatever runs next.
 */
#include <android/log.h>
#include <ov/trace.h>
#include <gtest/gtest.h>

#include <string>

#include "ov_test.h"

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
