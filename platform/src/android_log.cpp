// Host stand-in for the Android log library: lines go to standard error as "P/tag: text",
// or to the capture that a test installed.
#include <android/log.h>
#include <ov/platform_log.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

std::mutex g_mutex;
ov_log_sink_fn g_sink = nullptr;
void* g_ctx = nullptr;

char priority_letter(int prio) {
  static const char letters[] = "??VDIWEFS";
  return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? letters[prio] : '?';
}

int emit(int prio, const char* tag, const char* text) {
  if (tag == nullptr) tag = "";
  if (text == nullptr) text = "";
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_sink != nullptr) {
    g_sink(g_ctx, prio, tag, text);
    return 1;
  }
  std::string line;
  line += priority_letter(prio);
  line += '/';
  line += tag;
  line += ": ";
  line += text;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  return static_cast<int>(line.size());
}

}  // namespace

extern "C" void ov_log_set_capture(ov_log_sink_fn fn, void* ctx) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_sink = fn;
  g_ctx = ctx;
}

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  return emit(prio, tag, text);
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  if (fmt == nullptr) return emit(prio, tag, "");
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  int rc;
  if (n < 0) {
    rc = emit(prio, tag, "");
  } else if (static_cast<size_t>(n) < sizeof small) {
    rc = emit(prio, tag, small);
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&big[0], big.size(), fmt, ap2);
    big.resize(static_cast<size_t>(n));
    rc = emit(prio, tag, big.c_str());
  }
  va_end(ap2);
  return rc;
}
