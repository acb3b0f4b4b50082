/*
 * Implements helpers that tests share: memory beside a guard page, repeatable random data,
 * comparisons that stop at the first mismatch, log capture, and a memory and time meter for one
 * call. GuardedBuffer and LogCapture each hold a resource, a mapping or the log hook, from
 * constructor to destructor. Captured lines arrive through a static sink and are read back under
 * the same mutex. RunInChild forks, measures inside the child and sends a plain struct back
 * through a pipe.
 */
#include "ov_test.h"

#include <android/log.h>
#include <fcntl.h>
#include <ov/platform_log.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace ov::test {

namespace {
size_t page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
}  // namespace

GuardedBuffer::GuardedBuffer(size_t n, bool front) : size_(n) {
  const size_t page = page_size();
  // Whole pages for the data, then one more for the guard: with 4096-byte pages, n = 5000 gives a
  // body of 8192 and a mapping of 12288 bytes.
  const size_t body = (n + page - 1) / page * page;
  mapped_ = body + page;
  void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) std::abort();
  base_ = static_cast<uint8_t*>(p);
  if (front) {
    mprotect(base_, page, PROT_NONE);
    data_ = base_ + page;
  } else {
    mprotect(base_ + body, page, PROT_NONE);
    // Ending at the guard costs alignment: n = 5000 starts at offset 3192, so data_ is only as
    // aligned as n allows.
    data_ = base_ + body - n;
  }
  std::memset(data_, 0xA5, n);
}

GuardedBuffer::~GuardedBuffer() { munmap(base_, mapped_); }

void Rng::fill_bytes(void* p, size_t n) {
  auto* b = static_cast<uint8_t*>(p);
  // One draw per byte, so the length of a fill decides which values later calls on the same Rng
  // see.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(next() >> 24);
}

float Rng::uniform(float lo, float hi) {
  // The top 24 bits divided by 2^24 give an exact double from 0 to 1 - 2^-24.
  const double u = static_cast<double>(next() >> 8) / 16777216.0;
  return static_cast<float>(lo + (hi - lo) * u);
}

void Rng::fill_floats(float* p, size_t n, float lo, float hi) {
  for (size_t i = 0; i < n; ++i) p[i] = uniform(lo, hi);
}

std::vector<uint8_t> Rng::bytes(size_t n) {
  std::vector<uint8_t> v(n);
  fill_bytes(v.data(), n);
  return v;
}

std::vector<float> Rng::floats(size_t n, float lo, float hi) {
  std::vector<float> v(n);
  fill_floats(v.data(), n, lo, hi);
  return v;
}

uint32_t ulp_distance(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return UINT32_MAX;
  if (a == b) return 0;
  int32_t ia, ib;
  std::memcpy(&ia, &a, 4);
  std::memcpy(&ib, &b, 4);
  // Map the sign-magnitude bit patterns onto a monotonic integer line.
  int64_t la = ia < 0 ? -static_cast<int64_t>(ia & 0x7fffffff) : ia;
  int64_t lb = ib < 0 ? -static_cast<int64_t>(ib & 0x7fffffff) : ib;
  // The widest gap, between the two infinities, is 2 * 0x7f800000 = 0xff000000. That overflows
  // int32_t, hence the 64-bit line, but stays below UINT32_MAX, which only a NaN returns.
  int64_t d = la > lb ? la - lb : lb - la;
  return d > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(d);
}

::testing::AssertionResult FloatsWithinUlp(const float* expected, const float* actual, size_t n,
                                           uint32_t max_ulp) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t d = ulp_distance(expected[i], actual[i]);
    if (d > max_ulp) {
      std::ostringstream os;
      // Nine significant digits are enough to tell any two different floats apart in the message.
      os.precision(9);
      os << "element " << i << ": expected " << expected[i] << ", got " << actual[i] << " (" << d
         << " ulp, allowed " << max_ulp << ")";
      return ::testing::AssertionFailure() << os.str();
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult BytesEqual(const void* expected, const void* actual, size_t n) {
  const auto* e = static_cast<const uint8_t*>(expected);
  const auto* a = static_cast<const uint8_t*>(actual);
  for (size_t i = 0; i < n; ++i) {
    if (e[i] != a[i]) {
      return ::testing::AssertionFailure()
             << "byte " << i << ": expected " << int(e[i]) << ", got " << int(a[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

LogCapture::LogCapture() { ov_log_set_capture(&LogCapture::sink, this); }
LogCapture::~LogCapture() { ov_log_set_capture(nullptr, nullptr); }

void LogCapture::sink(void* ctx, int prio, const char* tag, const char* text) {
  auto* self = static_cast<LogCapture*>(ctx);
  std::lock_guard<std::mutex> lock(self->mutex_);
  // The text is copied into strings here, so the caller's pointers need not outlive the call.
  self->lines_.push_back({prio, tag, text});
}

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

size_t LogCapture::count(const std::string& needle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const auto& l : lines_) n += l.text.find(needle) != std::string::npos;
  return n;
}

std::vector<std::string> LogCapture::traceTexts() const {
  std::vector<std::string> texts;
  // Works on the copy from lines(), which takes the lock itself; holding mutex_ here as well would
  // lock a non-recursive mutex twice.
  for (const LogLine& l : lines()) {
    EXPECT_EQ(l.prio, ANDROID_LOG_ERROR) << l.text;
    EXPECT_EQ(l.tag, "imagefw_android") << l.text;
    texts.push_back(l.text);
  }
  return texts;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

namespace {
long maxResidentKib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}
}  // namespace

// Returns a default ChildRun, with ran false, if the pipe or fork fails or the child ends before
// reporting. Test failures recorded inside call stay in the child's memory, so call has to report
// through its return code.
ChildRun RunInChild(const std::function<int()>& call) {
  ChildRun r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return r;
  }
  if (pid == 0) {
    close(fds[0]);
    ChildRun c;
    // Free heap pages the parent left resident go back to the system, so that the child's
    // allocations take new pages; the peak then restarts at the resident size (Linux 4.0 on;
    // elsewhere the child's peak starts at its resident size when it was forked).
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    const int refs = open("/proc/self/clear_refs", O_WRONLY);
    if (refs >= 0) {
      const bool reset = write(refs, "5", 1) == 1;
      static_cast<void>(reset);
      close(refs);
    }
    // Read after the reset, so that an earlier peak does not become the baseline.
    const long start = maxResidentKib();
    constexpr size_t kProbe = size_t(16) << 20;
    char* probe = static_cast<char*>(std::malloc(kProbe));
    // One write per 4096 bytes makes the pages resident; volatile keeps the compiler from dropping
    // writes to a block that is freed unread.
    for (size_t i = 0; probe && i < kProbe; i += 4096) static_cast<volatile char*>(probe)[i] = 1;
    std::free(probe);
    // The probe is 16384 KiB, and a rise of 12288 KiB, three quarters of it, counts as a working
    // meter.
    c.metered = maxResidentKib() - start >= long(kProbe >> 10) * 3 / 4;
    const auto t0 = std::chrono::steady_clock::now();
    c.code = call();
    c.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // A peak, not a sum: when the probe registered, a call needing 5 MiB still shows about 16 MiB.
    c.growthKib = maxResidentKib() - start;
    c.ran = true;
    const bool sent = write(fds[1], &c, sizeof c) == ssize_t(sizeof c);
    // _exit skips the exit handlers and stdio flushing inherited from the parent, which would
    // otherwise run twice.
    _exit(sent ? 0 : 1);
  }
  // The parent must drop its write end first, or read would never see end of file when the child
  // dies silently.
  close(fds[1]);
  ChildRun got;
  const bool read_all = read(fds[0], &got, sizeof got) == ssize_t(sizeof got);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (read_all && WIFEXITED(status) && WEXITSTATUS(status) == 0) r = got;
  return r;
}

}  // namespace ov::test
