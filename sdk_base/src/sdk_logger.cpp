#include <sdk_logger.h>

#include <android/log.h>
#include <spdlog/sinks/base_sink.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace {

constexpr const char* kLoggerName = "ovsdk-logger";
constexpr const char* kTag = "orvanta-sdk";

// Writes each formatted message (the logger's pattern, newline included) to the Android log
// under one tag, retrying a busy log twice as the platform sink does.
class AndroidLogSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit AndroidLogSink(std::string tag) : tag_(std::move(tag)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    formatted.push_back('\0');
    const int prio = priority(msg.level);
    int rc = __android_log_write(prio, tag_.c_str(), formatted.data());
    for (int retry = 0; rc == -EAGAIN && retry < 2; ++retry) {
      rc = __android_log_write(prio, tag_.c_str(), formatted.data());
    }
  }
  void flush_() override {}

 private:
  static int priority(spdlog::level::level_enum level) {
    switch (level) {
      case spdlog::level::trace:
        return ANDROID_LOG_VERBOSE;
      case spdlog::level::debug:
        return ANDROID_LOG_DEBUG;
      case spdlog::level::info:
        return ANDROID_LOG_INFO;
      case spdlog::level::warn:
        return ANDROID_LOG_WARN;
      case spdlog::level::err:
        return ANDROID_LOG_ERROR;
      case spdlog::level::critical:
        return ANDROID_LOG_FATAL;
      default:
        return ANDROID_LOG_DEFAULT;
    }
  }
  std::string tag_;
};

// Drops every logger from the registry when the library goes away.
struct RegistryDropper {
  ~RegistryDropper() { spdlog::drop_all(); }
};

void make_logger() {
  // A synchronous logger over the one sink, registered under its name.
  spdlog::create<AndroidLogSink>(kLoggerName, std::string(kTag));
  spdlog::set_level(spdlog::level::err);  // every logger, and the default for later ones
}

}  // namespace

std::shared_ptr<spdlog::logger> sdkLogger() {
  static RegistryDropper dropper = [] {
    make_logger();
    return RegistryDropper{};
  }();
  (void)dropper;
  return spdlog::get(kLoggerName);
}
