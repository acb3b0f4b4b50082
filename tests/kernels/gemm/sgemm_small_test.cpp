// Small-M path of sgemmTransB (M <= 8): bit for bit against a scalar model of its summation
// rule, the packed and in-place forms identical, and close to the naive sum.
#include <kl/sgemm.h>
#include "gemm/sgemm_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sgemm_ref.h"

namespace {

using namespace sgemm_test;

// Which elements a kernel computes with vectors, and over which k: (Kv, vector columns).
struct Rule {
  int Kv;
  int vecCols;
};
Rule ruleFor(int rowsInBlock, int N, int K) {
  switch (rowsInBlock) {
    case 4:
      return {(K / 12) * 12, N - N % 2};
    case 3:
      return {K - K % 4, (N / 3) * 3};
    case 2:
      return {K - K % 4, N - N % 4};
    default:
      return {K - K % 16, N - N % 8};
  }
}

// Element (i, j) of A * B^T with A M x K (lda) and B stored N x K (ldb), by the stated rule.
float ruleSum(const float* a, const float* b, int K, bool vector, int Kv) {
  if (!vector) {
    float s = 0.0f;
    for (int k = 0; k < K; ++k) {
      const float p = a[k] * b[k];
      s = s + p;
    }
    return s;
  }
  float L[4] = {0, 0, 0, 0};
  for (int k = 0; k < Kv; ++k) {
    const float p = a[k] * b[k];
    L[k % 4] = L[k % 4] + p;
  }
  float T = 0.0f;
  for (int k = Kv; k < K; ++k) {
    const float p = a[k] * b[k];
    T = T + p;
  }
  return ((L[0] + L[1]) + (L[2] + L[3])) + T;
}

struct Run {
  int M, N, K;
  float alpha, beta;
};

void checkSmall(Run r, uint32_t seed) {
  const int M = r.M, N = r.N, K = r.K;
  ov::test::Rng rng(seed);
  Matrix A(M, K, K + 3, rng, kNaN);
  Matrix B(N, K, K + 2, rng, kNaN);
  Matrix C(M, N, N + 1, rng, kGapMark);
  if (r.beta == 0.0f)
    for (int i = 0; i < M; ++i)
      for (int j = 0; j < N; ++j) C.at(i, j) = kNaN;
  std::vector<float> before(C.buf.size() / sizeof(float));
  std::memcpy(before.data(), C.data(), C.buf.size());
  Matrix C2(M, N, N + 1, rng, kGapMark);
  std::memcpy(C2.data(), before.data(), C.buf.size());

  // The workspace is not used on this path: a null pointer shows it is never touched.
  sgemmTransB(1, M, N, K, r.alpha, A.ld, A.data(), B.ld, B.data(), nullptr, r.beta, C.ld, C.data());
  sgemmSmallMUnpacked(M, N, K, r.alpha, A.ld, A.data(), B.ld, B.data(), r.beta, C2.ld, C2.data());
  const int M4 = M - M % 4;
  for (int i = 0; i < M; ++i) {
    const Rule rule = ruleFor(i < M4 ? 4 : M - M4, N, K);
    for (int j = 0; j < C.ld && (i < M - 1 || j < N); ++j) {
      float want = kGapMark;
      const float old = before[static_cast<size_t>(i) * C.ld + j];
      if (j < N) {
        const float s = ruleSum(&A.at(i, 0), &B.at(j, 0), K, j < rule.vecCols, rule.Kv);
        const float q = r.beta != 0.0f ? r.beta * old : 0.0f;
        const float p = r.alpha * s;
        want = p + q;
        // Independent sanity bound against the naive sequential sum.
        float naive = 0.0f, mag = 0.0f;
        for (int k = 0; k < K; ++k) {
          const float pr = A.at(i, k) * B.at(j, k);
          naive = naive + pr;
          mag += std::fabs(pr);
        }
        EXPECT_LE(std::fabs(s - naive), 2.0f * K * 5.97e-8f * mag + 1e-30f);
      }
      const float got = C.data()[static_cast<ptrdiff_t>(i) * C.ld + j];
      const float got2 = C2.data()[static_cast<ptrdiff_t>(i) * C2.ld + j];
      if (bitsOf(got) != bitsOf(want) || bitsOf(got2) != bitsOf(want)) {
        ADD_FAILURE() << "M=" << M << " N=" << N << " K=" << K << " alpha=" << r.alpha
                      << " beta=" << r.beta << ": C(" << i << "," << j << ") = " << got
                      << " / in place " << got2 << ", expected " << want;
        return;
      }
    }
  }
}

// Every row count 0..8 (each kernel and the four-row passes before it), N around the B-row
// groupings of 2, 3, 4 and 8, K around the vector passes of 4, 12 and 16.
TEST(SgemmSmallM, MatchesSummationRule) {
  const int Ns[] = {1, 2, 3, 4, 5, 7, 8, 9, 13, 17};
#if defined(__arm__)
  const int Ks[] = {0, 3, 12, 13, 16, 37};
#else
  const int Ks[] = {0, 1, 3, 4, 11, 12, 13, 15, 16, 17, 24, 35, 37, 64, 203};
#endif
  const float alphas[] = {1.0f, -0.5f, 0.0f};
  const float betas[] = {0.0f, 1.0f, -0.0f, 0.25f};
  int n = 0;
  for (int M = 0; M <= 8; ++M)
    for (int N : Ns)
      for (int K : Ks) {
        checkSmall({M, N, K, alphas[n % 3], betas[n % 4]}, 7000 + n);
        ++n;
      }
}

// With beta == 0 the small path adds +0, so alpha * sum = -0 comes out as +0.
TEST(SgemmSmallM, BetaZeroAddsPositiveZero) {
  const float a[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  const float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float c = kNaN;
  sgemmTransB(1, 1, 1, 4, -1.0f, 4, a, 4, b, nullptr, 0.0f, 1, &c);
  EXPECT_EQ(bitsOf(c), 0u);
}

}  // namespace
