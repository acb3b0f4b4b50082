/*
 * Checks the shared logger returned by sdkLogger and the SDK_LOGE and SDK_LOGI macros. Concurrent
 * callers must get one instance with one sink, errors must reach the Android log, and info must be
 * dropped. The err level must also apply to spdlog loggers created afterwards.
 */
#include <sdk_logger.h>
#include <android/log.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>

#include <thread>
#include <vector>

#include "ov_test.h"

TEST(SdkLogger, OneLoggerForConcurrentFirstCalls) {
  std::vector<std::shared_ptr<spdlog::logger>> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    // Each thread writes its own element of a vector that is already full size, so no lock is
    // needed.
    threads.emplace_back([&got, i] { got[i] = sdkLogger(); });
  }
  for (auto& t : threads) t.join();
  for (const auto& l : got) {
    ASSERT_TRUE(l);
    EXPECT_EQ(l.get(), got[0].get());
  }
  EXPECT_EQ(got[0]->name(), "ovsdk-logger");
  EXPECT_EQ(got[0]->level(), spdlog::level::err);
  EXPECT_EQ(got[0]->sinks().size(), 1u);
}

TEST(SdkLogger, ErrReachesTheLogUnderItsTagAndInfoIsDropped) {
  auto logger = sdkLogger();
  ASSERT_TRUE(logger);
  ov::test::LogCapture cap;
  SDK_LOGI("begin to load model.");
  EXPECT_TRUE(cap.lines().empty());
  SDK_LOGE("the file path {} is a nullptr", "pack_fn");
  auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].prio, ANDROID_LOG_ERROR);
  EXPECT_EQ(lines[0].tag, "orvanta-sdk");
  // The default pattern wraps the message: "[time] [ovsdk-logger] [error] [path line #n] text".
  EXPECT_NE(lines[0].text.find("[ovsdk-logger] [error] "), std::string::npos) << lines[0].text;
  EXPECT_NE(lines[0].text.find("[tests/sdk_base/sdk_logger_test.cpp line #"), std::string::npos)
      << lines[0].text;
  EXPECT_NE(lines[0].text.find("] the file path pack_fn is a nullptr"), std::string::npos);
  EXPECT_EQ(lines[0].text.back(), '\n');
}

TEST(SdkLogger, LaterLoggersStartAtErr) {
  // This call comes first because it is what must raise the level for later loggers; spdlog's own
  // default is info.
  ASSERT_TRUE(sdkLogger());
  auto later = spdlog::create<spdlog::sinks::null_sink_mt>("later-logger");
  EXPECT_EQ(later->level(), spdlog::level::err);
  // spdlog refuses a duplicate name, so dropping it lets the test run again in the same process.
  spdlog::drop("later-logger");
}
