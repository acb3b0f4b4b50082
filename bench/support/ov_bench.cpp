/*
 * Compares result buffers byte by byte and reports the first verdict under each name, to the
 * benchmark context and to stderr.
 */
#include "ov_bench.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace ov::bench {

void note(const std::string& key, const std::string& value) {
  benchmark::AddCustomContext(key, value);
}

bool checkSameOnce(const std::string& name, const void* a, const void* b, size_t bytes) {
  static std::mutex mutex;
  static std::set<std::string> done;
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  // Scanned outside the lock, which guards just the name set and the reporting; zero bytes count
  // as a match.
  size_t i = 0;
  while (i < bytes && x[i] == y[i]) ++i;
  std::lock_guard<std::mutex> lock(mutex);
  if (done.insert(name).second) {
    const std::string v =
        i == bytes ? "yes" : "NO (first difference at byte " + std::to_string(i) + ")";
    // Checks made while benchmarks run come after the printed context: print them as well.
    note("same_" + name, v);
    std::fprintf(stderr, "same_%s: %s\n", name.c_str(), v.c_str());
  }
  // Reflects this call's own scan: a later mismatch under an already reported name returns false
  // without being printed.
  return i == bytes;
}

}  // namespace ov::bench
