// Products read in place (few rows or columns, little depth): bit for bit the blocked driver's
// values, on random data over the tails of rows, k and columns, and on signed zeros, subnormals,
// infinities and NaN, where a padded sum, a sum started from a product or a write-back in the other
// (vector or scalar) form would differ. B ends at a guard page, so a read past column N faults.
#include <kl/sgemm.h>
#include "gemm/sgemm_internal.h"
#include <ov/neon.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "sgemm_ref.h"

#if !OV_X86_PATHS

namespace {

using namespace sgemm_test;

struct Shape {
  int M, N, K;
};

// Runs the direct and the blocked product on the same operands and compares every float of
// C, gaps included. fill(i) gives the i-th value of A, B and C when set, else random values.
template <class Fill>
void check(Shape s, float alpha, float beta, uint32_t seed, Fill fill) {
  ov::test::Rng rng(seed);
  Matrix A(s.M, s.K, s.K + 1, rng, kNaN);
  Matrix B(s.K, s.N, s.N + 3, rng, kNaN);
  Matrix C0(s.M, s.N, s.N + 2, rng, kGapMark);
  int n = 0;
  for (Matrix* m : {&A, &B, &C0})
    for (int r = 0; r < m->rows; ++r)
      for (int c = 0; c < m->cols; ++c) fill(n++, m->at(r, c));
  if (beta == 0.0f)
    for (int r = 0; r < s.M; ++r)
      for (int c = 0; c < s.N; ++c) C0.at(r, c) = kNaN;  // must not be read
  const size_t bytes = C0.buf.size();
  std::vector<unsigned char> want(bytes), got(bytes);
  std::vector<unsigned char> ws(SGEMM_WORKSPACE_BYTES, 0xff);  // NaN everywhere
  std::memcpy(want.data(), C0.data(), bytes);
  sgemmBlockedNN(s.M, s.N, s.K, alpha, A.data(), A.ld, B.data(), B.ld, ws.data(), beta,
                 reinterpret_cast<float*>(want.data()), C0.ld);
  ASSERT_TRUE(sgemmDirectSuits(s.M, s.N, s.K)) << s.M << "x" << s.N << "x" << s.K;
  std::memset(ws.data(), 0xff, ws.size());
  std::memcpy(got.data(), C0.data(), bytes);
  sgemmDirectNN(s.M, s.N, s.K, alpha, A.data(), A.ld, B.data(), B.ld, ws.data(), beta,
                reinterpret_cast<float*>(got.data()), C0.ld);
  for (size_t e = 0; e < bytes / 4; ++e) {
    uint32_t w, g;
    std::memcpy(&w, want.data() + 4 * e, 4);
    std::memcpy(&g, got.data() + 4 * e, 4);
    // NEON always gives the default NaN. Through SIMDe the NaN that survives depends on the
    // operand order of a commutative x86 add or multiply, which the compiler may swap.
    const bool bothNaN = (w & 0x7fffffffu) > 0x7f800000u && (g & 0x7fffffffu) > 0x7f800000u;
    if (w != g && !(bothNaN && !OV_NATIVE_NEON)) {
      ADD_FAILURE() << s.M << "x" << s.N << "x" << s.K << " alpha=" << alpha << " beta=" << beta
                    << ": C(" << e / C0.ld << "," << e % C0.ld << ") bits " << std::hex << g
                    << ", blocked " << w;
      return;
    }
  }
}

void keepRandom(int, float&) {}

// Rows 1..10 (every remainder of 4), depths around the 4- and 8-k passes, widths with every
// partial strip, and more columns than one pass of 32 strips.
TEST(SgemmDirect, MatchesBlocked) {
  const int ms[] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
  const int ks[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 16, 25, 27, 72};
  const int ns[] = {8, 9, 12, 13, 15, 16, 20, 31, 300};
  int n = 0;
  for (int m : ms)
    for (int k : ks) {
      const int cols = ns[n % 9];
      const float beta = n % 3 == 0 ? 0.0f : (n % 3 == 1 ? 1.0f : -0.5f);
      check({m, cols, k}, n % 2 ? 1.0f : -1.25f, beta, 600 + n, keepRandom);
      ++n;
    }
  // The shapes of the networks' first layers and Winograd products, many rows at k <= 16 or
  // with few columns, and several passes over the row groups.
  const Shape shapes[] = {{4, 1203, 9}, {10, 140, 10}, {16, 257, 8}, {8, 291, 25},
                          {83, 75, 16}, {61, 49, 45},  {10, 300, 72}};
  for (const Shape& s : shapes) check(s, 1.0f, 0.0f, 700 + n++, keepRandom);
}

// The values where sums and write-backs could part: every product of a -0 row is -0 or +0
// and the sum stays +0; subnormal products and alpha products (flushed by NEON, kept by the
// scalar unit in the columns of a last partial strip); infinities, NaN and overflow.
TEST(SgemmDirect, SpecialValuesMatchBlocked) {
  const float inf = std::numeric_limits<float>::infinity();
  const float pool[] = {-0.0f, 0.0f, 1e-20f, -3e-21f, 1.5f,   -2.0f,
                        3e38f, -inf, inf,    kNaN,    1e-39f, 0.75f};
  auto special = [&](int i, float& v) { v = pool[(i * 7 + i / 13) % 12]; };
  auto negZeros = [](int i, float& v) { v = (i & 1) ? -0.0f : 0.0f; };
  const Shape shapes[] = {{4, 13, 9}, {3, 12, 5}, {6, 20, 1}, {5, 9, 16}, {2, 15, 3}};
  int n = 0;
  for (const Shape& s : shapes) {
    check(s, 1.0f, 0.0f, 800 + n, special);
    check(s, 1e-20f, 0.5f, 820 + n, special);
    check(s, -1.0f, 0.0f, 840 + n, negZeros);
    check(s, 1e-38f, 0.0f, 860 + n, keepRandom);  // alpha products below the normal range
    ++n;
  }
  // A row of -0 times positive B: both paths give +0 (the sum starts from +0), not -0.
  ov::test::Rng rng(2);
  Matrix A(4, 9, 9, rng, kNaN);
  Matrix B(9, 16, 16, rng, kNaN);
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 9; ++k) A.at(r, k) = -0.0f;
  for (int k = 0; k < 9; ++k)
    for (int j = 0; j < 16; ++j) B.at(k, j) = 1.0f + j;
  std::vector<float> C(4 * 16, kNaN);
  std::vector<unsigned char> ws(SGEMM_WORKSPACE_BYTES);
  sgemmDirectNN(4, 16, 9, 1.0f, A.data(), 9, B.data(), 16, ws.data(), 0.0f, C.data(), 16);
  for (float c : C) EXPECT_EQ(bitsOf(c), 0u);
}

// The shapes the entry point sends here, and the ones it keeps on the blocked driver.
TEST(SgemmDirect, ChosenByShape) {
  struct Row {
    Shape s;
    bool direct;
  };
  const Row rows[] = {
      {{4, 76800, 9}, true},    {{24, 12544, 27}, true},       {{216, 3136, 16}, true},
      {{256, 256, 256}, false}, {{49, 300, 17}, false},        {{8, 7, 72}, false},
      {{8, 300, 0}, false},     {{0, 300, 9}, false},          {{80, 16, 720}, true},
      {{889, 49, 160}, true},   {{2147483647, 64, 16}, false}, {{16, 64, 1073741823}, false},
      {{24, 64, 20000}, false}};
  for (const Row& r : rows)
    EXPECT_EQ(sgemmDirectSuits(r.s.M, r.s.N, r.s.K), r.direct)
        << r.s.M << "x" << r.s.N << "x" << r.s.K;
}

}  // namespace

#endif  // !OV_X86_PATHS
