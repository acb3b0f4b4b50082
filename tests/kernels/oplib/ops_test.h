// Fixtures for the operator tests: float tensors in guard-paged buffers, 64-byte aligned
// workspaces, and one- and four-thread handles.
#ifndef OV_TESTS_KERNELS_OPS_TEST_H
#define OV_TESTS_KERNELS_OPS_TEST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "kl/handle.h"
#include "kl/tensor.h"
#include "ov_test.h"

namespace ops_test {

struct Tensor {
  TensorDesc desc{};
  std::unique_ptr<ov::test::GuardedBuffer> buf;

  Tensor(uint32_t w, uint32_t h, uint32_t c, uint32_t n, DataTypeCode type = KL_DATA_FLOAT32) {
    EXPECT_EQ(kl_tensor_desc_set_4d(type, w, h, c, n, &desc), KL_STATUS_SUCCESS);
    alloc();
  }
  Tensor(uint32_t w, uint32_t h, DataTypeCode type = KL_DATA_FLOAT32) {
    EXPECT_EQ(kl_tensor_desc_set_2d(type, w, h, &desc), KL_STATUS_SUCCESS);
    alloc();
  }
  void alloc() { buf = std::make_unique<ov::test::GuardedBuffer>(desc.bytes ? desc.bytes : 4); }
  float* f() { return buf->as<float>(); }
  uint32_t count() const { return desc.count; }
  void random(uint32_t seed, float lo = -1.0f, float hi = 1.0f) {
    ov::test::Rng rng(seed);
    rng.fill_floats(f(), desc.count, lo, hi);
  }
  void fill(float v) {
    for (uint32_t i = 0; i < desc.count; ++i) f()[i] = v;
  }
  std::vector<float> values() { return std::vector<float>(f(), f() + desc.count); }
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

}  // namespace ops_test

#endif
