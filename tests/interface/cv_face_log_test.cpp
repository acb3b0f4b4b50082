/*
 * Checks that the log switch gates ov_trace: text sent while it is closed is dropped, and text
 * sent while it is open is logged unchanged at error priority.
 */
#include <ovfaceunlock.h>
#include <ov/trace.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include "ov_test.h"

TEST(TraceSwitch, OpenAndCloseLog) {
  ov::test::LogCapture cap;
  cv_face_close_log();
  EXPECT_FALSE(ov_trace_enabled());
  ov_trace("FACE_SDK cv_verify_get_version in >>>>>>>>>>>>>>>>>>>>\n");
  EXPECT_EQ(cap.count("FACE_SDK "), 0u);
  cv_face_open_log();
  EXPECT_TRUE(ov_trace_enabled());
  ov_trace("FACE_SDK cv_verify_get_version in >>>>>>>>>>>>>>>>>>>>\n");
  cv_face_close_log();
  ov_trace("FACE_SDK cv_verify_get_version in >>>>>>>>>>>>>>>>>>>>\n");
  auto lines = cap.lines();
  // Three identical traces were sent, so the count shows the last was dropped too.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].prio, ANDROID_LOG_ERROR);
  EXPECT_EQ(lines[0].tag, "imagefw_android");
  EXPECT_EQ(lines[0].text, "FACE_SDK cv_verify_get_version in >>>>>>>>>>>>>>>>>>>>\n");
}
