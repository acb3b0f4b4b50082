/*
 * Checks that LogCapture records what goes through __android_log_print and __android_log_write:
 * priority, tag and text, in call order, with format arguments expanded, the trailing newline kept
 * and a 2000-character message left whole.
 */
#include <android/log.h>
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
