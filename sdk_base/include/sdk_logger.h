// The SDK's shared logger "ovsdk-logger" (Android tag "orvanta-sdk", level err).
#ifndef OV_SDK_LOGGER_H
#define OV_SDK_LOGGER_H

#include <spdlog/spdlog.h>

#include <memory>

// Made on first use; every call looks the logger up in spdlog's registry and returns what it
// finds (empty once the registry has dropped it).
std::shared_ptr<spdlog::logger> sdkLogger();

// Logs "[<source path> line #<line>] <text>" at the given level through sdkLogger(), if the
// logger still exists.
#define SDK_LOG(level, fmtstr, ...)                                                           \
  do {                                                                                        \
    auto ov_sdk_logger_ = sdkLogger();                                                        \
    if (ov_sdk_logger_)                                                                       \
      ov_sdk_logger_->log(level, "[{} line #{}] " fmtstr, __FILE__, __LINE__, ##__VA_ARGS__); \
  } while (0)
#define SDK_LOGE(fmtstr, ...) SDK_LOG(spdlog::level::err, fmtstr, ##__VA_ARGS__)
#define SDK_LOGI(fmtstr, ...) SDK_LOG(spdlog::level::info, fmtstr, ##__VA_ARGS__)
#define SDK_LOGD(fmtstr, ...) SDK_LOG(spdlog::level::debug, fmtstr, ##__VA_ARGS__)

#endif
