// Shared test support: guard-paged buffers, seeded random fills, ulp comparison, log capture, a
// call measured in a child process.
#ifndef OV_TEST_SUPPORT_H
#define OV_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace ov::test {

// A buffer of n bytes that ends exactly at an inaccessible page, so a read or write one byte
// past the end faults. With front=true the inaccessible page sits right before the first byte
// instead. The bytes start as 0xA5 so tests can see what a kernel left alone.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t n, bool front = false);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  template <typename T>
  T* as() {
    return reinterpret_cast<T*>(data_);
  }

 private:
  uint8_t* base_ = nullptr;
  size_t mapped_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Deterministic random data: the same seed gives the same bytes on every platform.
class Rng {
 public:
  explicit Rng(uint32_t seed = 12345) : gen_(seed) {}
  uint32_t next() { return static_cast<uint32_t>(gen_()); }
  void fill_bytes(void* p, size_t n);
  // Uniform in [lo, hi), built from integer draws so it does not depend on the library.
  float uniform(float lo, float hi);
  void fill_floats(float* p, size_t n, float lo = -1.0f, float hi = 1.0f);
  std::vector<uint8_t> bytes(size_t n);
  std::vector<float> floats(size_t n, float lo = -1.0f, float hi = 1.0f);

 private:
  std::mt19937 gen_;
};

// Distance in units in the last place between two floats (NaN is infinitely far; +0 and -0
// are 0 apart).
uint32_t ulp_distance(float a, float b);

::testing::AssertionResult FloatsWithinUlp(const float* expected, const float* actual, size_t n,
                                           uint32_t max_ulp);
::testing::AssertionResult BytesEqual(const void* expected, const void* actual, size_t n);

// Captures every line written to the platform log while it is alive.
struct LogLine {
  int prio;
  std::string tag;
  std::string text;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<LogLine> lines() const;
  // Lines whose text contains needle.
  size_t count(const std::string& needle) const;
  // The texts in order; a line that is not a trace line of the C interface (error priority,
  // tag "imagefw_android") fails the calling test.
  std::vector<std::string> traceTexts() const;
  void clear();

 private:
  static void sink(void* ctx, int prio, const char* tag, const char* text);
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

// One call run in a forked child, with the most it added to the child's resident size. The
// child's peak starts at its own resident size, with the heap's free pages given back first, so
// neither the peaks of earlier tests in the process nor memory they freed hide the call's; the
// child first touches a probe block to see that the meter follows allocations. Make in the call
// whatever runs threads: a child has only the forking thread.
struct ChildRun {
  bool ran = false;      // the child reported
  bool metered = false;  // the peak rose by the probe
  int code = 0;          // what the call returned
  long growthKib = 0;    // the peak over the child's start, probe included
  double ms = 0;         // the call's time
};
ChildRun RunInChild(const std::function<int()>& call);

}  // namespace ov::test

#endif
