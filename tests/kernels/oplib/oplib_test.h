// Fixtures of the operator tests: float tensors in buffers that end at a guard page, 64-byte
// aligned workspaces, handles of several thread counts, and result comparisons.
#ifndef OV_TESTS_OPLIB_TEST_H
#define OV_TESTS_OPLIB_TEST_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kl/handle.h"
#include "kl/tensor.h"
#include "ov_test.h"

namespace oplib_test {

struct Tensor {
  TensorDesc desc{};
  std::unique_ptr<ov::test::GuardedBuffer> buf;

  Tensor(uint32_t w, uint32_t h, uint32_t c, uint32_t n, DataTypeCode type = KL_DATA_FLOAT32) {
    EXPECT_EQ(kl_tensor_desc_set_4d(type, w, h, c, n, &desc), KL_STATUS_SUCCESS);
    buf = std::make_unique<ov::test::GuardedBuffer>(desc.bytes);
  }
  Tensor(uint32_t w, uint32_t h, DataTypeCode type = KL_DATA_FLOAT32) {
    EXPECT_EQ(kl_tensor_desc_set_2d(type, w, h, &desc), KL_STATUS_SUCCESS);
    buf = std::make_unique<ov::test::GuardedBuffer>(desc.bytes);
  }
  float* f() { return buf->as<float>(); }
  uint32_t count() const { return desc.count; }
  const float* f() const { return reinterpret_cast<const float*>(buf->data()); }
  uint8_t* bytes() { return buf->data(); }
  uint32_t w() const { return desc.dims[0]; }
  uint32_t h() const { return desc.dims[1]; }
  uint32_t c() const { return desc.dims[2]; }
  uint32_t n() const { return desc.dims[3]; }
  size_t index(uint32_t x, uint32_t y, uint32_t z, uint32_t b) const {
    return x + size_t(w()) * (y + size_t(h()) * (z + size_t(c()) * b));
  }
  float& at(uint32_t x, uint32_t y, uint32_t z, uint32_t b) { return f()[index(x, y, z, b)]; }
  // Distinct values that are exact in float: the position itself, offset by a seed.
  void fillIota(float seed = 0.0f) {
    for (uint32_t i = 0; i < desc.count; ++i) f()[i] = seed + static_cast<float>(i);
  }
  void fillValue(float v) {
    for (uint32_t i = 0; i < desc.count; ++i) f()[i] = v;
  }
  void fill(float v) { fillValue(v); }
  void random(uint32_t seed, float lo = -1.0f, float hi = 1.0f) {
    ov::test::Rng rng(seed);
    rng.fill_floats(f(), desc.count, lo, hi);
  }
  std::vector<float> values() const { return std::vector<float>(f(), f() + desc.count); }
};

// Handles of 1, 2, 4 and 128 threads, created once per test.
class Handles {
 public:
  Handles() {
    for (int32_t n : {1, 2, 4, 128}) {
      KernelHandle* h = nullptr;
      EXPECT_EQ(kl_handle_create(&h, n), KL_STATUS_SUCCESS);
      handles_.push_back(h);
    }
  }
  ~Handles() {
    for (KernelHandle* h : handles_) kl_handle_destroy(h);
  }
  const std::vector<KernelHandle*>& all() const { return handles_; }
  KernelHandle* one() const { return handles_[0]; }

 private:
  std::vector<KernelHandle*> handles_;
};

// A 64-byte aligned block of the queried size rounded up to 64 (at least 64), ending at a guard
// page: a kernel that uses more than the query answered faults.
struct Workspace {
  ov::test::GuardedBuffer buf;
  void* p;
  explicit Workspace(uint32_t bytes)
      : buf(bytes ? (size_t(bytes) + 63) / 64 * 64 : 64), p(buf.data()) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  }
};

struct Handle {
  KernelHandle* h = nullptr;
  explicit Handle(int32_t threads) { EXPECT_EQ(kl_handle_create(&h, threads), KL_STATUS_SUCCESS); }
  ~Handle() { kl_handle_destroy(h); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

// Largest |a - b| / max(1, |b|) over two arrays of equal length.
inline double maxRelError(const float* a, const std::vector<double>& b) {
  double worst = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    const double d = std::fabs((double)a[i] - b[i]) / std::max(1.0, std::fabs(b[i]));
    if (!(d <= worst)) worst = d;  // NaN sticks
  }
  return worst;
}

inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace oplib_test

#endif
