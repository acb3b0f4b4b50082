// Helpers of the GEMM-side kernel tests: guard-paged float arrays, pools, exact comparison.
#ifndef OV_TESTS_KERNEL_TEST_H
#define OV_TESTS_KERNEL_TEST_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kl/handle.h"
#include "ov_test.h"

namespace kgt {

// n floats that end at an inaccessible page, filled from v (or left as 0xA5 bytes).
class Floats {
 public:
  explicit Floats(size_t n) : buf_(n ? n * sizeof(float) : 1), n_(n) {}
  explicit Floats(const std::vector<float>& v) : Floats(v.size()) {
    if (!v.empty()) std::memcpy(data(), v.data(), v.size() * sizeof(float));
  }
  float* data() { return reinterpret_cast<float*>(buf_.data() + buf_.size() - n_ * sizeof(float)); }
  float& operator[](size_t i) { return data()[i]; }
  size_t size() const { return n_; }
  std::vector<float> vec() { return std::vector<float>(data(), data() + n_); }
  void fill(float v) {
    for (size_t i = 0; i < n_; ++i) data()[i] = v;
  }

 private:
  ov::test::GuardedBuffer buf_;
  size_t n_;
};

// Bit-identical floats, except that any NaN matches any NaN (payloads differ between targets).
inline ::testing::AssertionResult Same(const float* e, const float* a, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (std::isnan(e[i]) && std::isnan(a[i])) continue;
    uint32_t be, ba;
    std::memcpy(&be, e + i, 4);
    std::memcpy(&ba, a + i, 4);
    if (be != ba)
      return ::testing::AssertionFailure()
             << "element " << i << ": expected " << e[i] << " (0x" << std::hex << be << "), got "
             << a[i] << " (0x" << ba << std::dec << ")";
  }
  return ::testing::AssertionSuccess();
}
inline ::testing::AssertionResult Same(const std::vector<float>& e, const std::vector<float>& a) {
  if (e.size() != a.size()) return ::testing::AssertionFailure() << "sizes differ";
  return Same(e.data(), a.data(), e.size());
}

struct PoolDeleter {
  void operator()(KernelThreadPool* p) const { threadPoolDestroy(p); }
};
using Pool = std::unique_ptr<KernelThreadPool, PoolDeleter>;
inline Pool makePool(int n) {
  KernelThreadPool* p = nullptr;
  EXPECT_EQ(threadPoolCreate(&p, n), KL_STATUS_SUCCESS);
  return Pool(p);
}

inline float bitsToFloat(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

}  // namespace kgt

#endif
