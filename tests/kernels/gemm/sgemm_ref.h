// Plain reference loops for the matrix product tests, written from the formulas: one
// ascending-k sum per element, each product rounded before its add.
#ifndef OV_TEST_SGEMM_REF_H
#define OV_TEST_SGEMM_REF_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "ov_test.h"

namespace sgemm_test {

// Storage of A and B: plain (A: M x K, B: K x N) or transposed (A: K x M, B: N x K).
struct Form {
  bool transA;
  bool transB;
  const char* name;
};

inline float aAt(const float* A, int lda, bool t, int i, int k) {
  return t ? A[static_cast<ptrdiff_t>(k) * lda + i] : A[static_cast<ptrdiff_t>(i) * lda + k];
}
inline float bAt(const float* B, int ldb, bool t, int k, int j) {
  return t ? B[static_cast<ptrdiff_t>(j) * ldb + k] : B[static_cast<ptrdiff_t>(k) * ldb + j];
}

inline float naiveSum(const float* A, int lda, bool ta, const float* B, int ldb, bool tb, int i,
                      int j, int K) {
  float s = 0.0f;
  for (int k = 0; k < K; ++k) {
    const float p = aAt(A, lda, ta, i, k) * bAt(B, ldb, tb, k, j);
    s = s + p;
  }
  return s;
}

// Blocked-path result: alpha * acc, or (alpha * acc) + (beta * C).
inline float blockedStore(float alpha, float acc, float beta, float c) {
  const float p = alpha * acc;
  if (beta == 0.0f) return p;
  const float q = beta * c;
  return p + q;
}

inline uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// A matrix of rows x cols with row stride ld in a guard-paged buffer that ends right after the
// last element; the gaps between cols and ld hold `gap`.
struct Matrix {
  Matrix(int rows, int cols, int ld, ov::test::Rng& rng, float gap)
      : rows(rows),
        cols(cols),
        ld(ld),
        buf(rows > 0 && cols > 0 ? (static_cast<size_t>(rows - 1) * ld + cols) * sizeof(float)
                                 : sizeof(float)) {
    float* p = data();
    const size_t n = buf.size() / sizeof(float);
    for (size_t e = 0; e < n; ++e) p[e] = gap;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) p[static_cast<ptrdiff_t>(r) * ld + c] = rng.uniform(-1, 1);
  }
  float* data() { return buf.as<float>(); }
  float& at(int r, int c) { return data()[static_cast<ptrdiff_t>(r) * ld + c]; }
  int rows, cols, ld;
  ov::test::GuardedBuffer buf;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kGapMark = 12345.5f;

}  // namespace sgemm_test

#endif
