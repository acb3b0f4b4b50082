// Helpers for the compiled-in network tests: an instance created through the HardcodeManager
// and released with the test.
#ifndef OV_TESTS_SDK_MODEL_HARDCODE_HC_TEST_UTIL_H
#define OV_TESTS_SDK_MODEL_HARDCODE_HC_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hardcode/HardcodeFrame.h"
#include "hardcode/HardcodeManager.h"

namespace hctest {

struct Instance {
  HardcodeNetTable t{};
  bool ok = false;
  explicit Instance(const std::string& name) { ok = HardcodeManager::GetInstance().Init(name, &t); }
  ~Instance() {
    if (ok) HardcodeManager::GetInstance().Deinit(&t);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  HardcodeNetContext* c() { return t.context; }
  float* input(TensorDesc* d = nullptr) {
    float* p = nullptr;
    EXPECT_EQ(t.getInput(c(), 0, &p, d), 0);
    return p;
  }
  std::vector<float> blob(const char* name, TensorDesc* d = nullptr) {
    float* p = nullptr;
    TensorDesc desc{};
    if (t.getTensorByName(c(), name, &p, &desc) != 0 || !p) return {};
    if (d) *d = desc;
    return std::vector<float>(p, p + desc.count);
  }
  std::vector<float> output(int i, TensorDesc* d = nullptr) {
    float* p = nullptr;
    TensorDesc desc{};
    if (t.getOutput(c(), i, &p, &desc) != 0 || !p) return {};
    if (d) *d = desc;
    return std::vector<float>(p, p + desc.count);
  }
  int32_t shape(int32_t w, int32_t h, int32_t ch, int32_t n) {
    const int32_t s = t.setInputShape(c(), 0, w, h, ch, n);
    return s ? s : t.reshape(c());
  }
};

inline void expectDims(const TensorDesc& d, uint32_t w, uint32_t h, uint32_t c, uint32_t n) {
  EXPECT_EQ(d.dims[0], w);
  EXPECT_EQ(d.dims[1], h);
  EXPECT_EQ(d.dims[2], c);
  EXPECT_EQ(d.dims[3], n);
  EXPECT_EQ(d.bytes, uint64_t(w) * h * c * n * 4);
  EXPECT_EQ(d.dataType, 101u);
}

// Values on a 1/256 grid, so inputs are exact on every path.
inline void fillGrid(float* p, size_t n, uint32_t seed, float scale = 1.0f) {
  uint32_t s = seed * 2654435761u + 1u;
  for (size_t i = 0; i < n; ++i) {
    s = s * 1664525u + 1013904223u;
    p[i] = scale * float(int32_t(s >> 24) - 128) / 128.0f;
  }
}

}  // namespace hctest

#endif
