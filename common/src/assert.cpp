/*
 * Logs a failed assertion's file, line and expression at info priority, then aborts the process.
 */
#include <android/log.h>
#include <ov/assert.h>

#include <cstdlib>

extern "C" void ov_assert_fail(const char* file, int line, const char* expr) {
  __android_log_print(ANDROID_LOG_INFO, "imagefw_android", "WARNING [%s:%d]: Assert failed: %s\n",
                      file, line, expr);
  std::abort();
}
