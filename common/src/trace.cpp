#include <android/log.h>
#include <ov/trace.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {
// One byte, off at load; relaxed is enough: a line either sees the switch or the next one does.
std::atomic<unsigned char> g_trace_flag{0};
}  // namespace

extern "C" void ov_trace_set(int on) { g_trace_flag.store(on ? 1 : 0, std::memory_order_relaxed); }

extern "C" int ov_trace_enabled(void) { return g_trace_flag.load(std::memory_order_relaxed) != 0; }

extern "C" void ov_trace(const char* fmt, ...) {
  if (!ov_trace_enabled()) return;
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  const int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    __android_log_write(ANDROID_LOG_ERROR, "imagefw_android", small);
  } else if (n >= 0) {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&big[0], big.size(), fmt, ap2);
    big.resize(static_cast<size_t>(n));
    __android_log_write(ANDROID_LOG_ERROR, "imagefw_android", big.c_str());
  }
  va_end(ap2);
}
