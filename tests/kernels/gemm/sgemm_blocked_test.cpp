// Blocked product: bit for bit against the naive ascending-k loop for every storage form,
// across the 40/200/400 block boundaries, with alpha and beta cases, leading dimensions above
// the minimum, NaN-poisoned workspace and gaps, and buffers that end at a guard page.
#include <kl/sgemm.h>
#include "gemm/sgemm_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sgemm_ref.h"

namespace {

using namespace sgemm_test;
using Driver = void (*)(int, int, int, float, const float*, int, const float*, int, void*, float,
                        float*, int);

struct Storage {
  Form form;
  Driver driver;
};
const Storage kStorages[] = {
    {{false, false, "NN"}, sgemmBlockedNN},
    {{false, true, "NT"}, sgemmBlockedNT},
    {{true, false, "TN"}, sgemmBlockedTN},
    {{true, true, "TT"}, sgemmBlockedTT},
};

// Adapters so the entry points run through the same check.
void viaSgemm(int M, int N, int K, float alpha, const float* A, int lda, const float* B, int ldb,
              void* ws, float beta, float* C, int ldc) {
  sgemm(1, M, N, K, alpha, lda, A, ldb, B, ws, beta, ldc, C);
}
void viaTransB(int M, int N, int K, float alpha, const float* A, int lda, const float* B, int ldb,
               void* ws, float beta, float* C, int ldc) {
  sgemmTransB(0, M, N, K, alpha, lda, A, ldb, B, ws, beta, ldc, C);
}

struct Shape {
  int M, N, K;
};

// Runs one product and compares every element, and the gaps of C, with the reference.
void check(const Storage& s, Shape sh, float alpha, float beta, uint32_t seed) {
  const int M = sh.M, N = sh.N, K = sh.K;
  ov::test::Rng rng(seed);
  const bool ta = s.form.transA, tb = s.form.transB;
  // Gaps of A and B hold NaN: a packer that reads past its extent poisons the result.
  Matrix A = ta ? Matrix(K, M, M + 2, rng, kNaN) : Matrix(M, K, K + 3, rng, kNaN);
  Matrix B = tb ? Matrix(N, K, K + 1, rng, kNaN) : Matrix(K, N, N + 5, rng, kNaN);
  Matrix C(M, N, N + 3, rng, kGapMark);
  if (beta == 0.0f)
    for (int i = 0; i < M; ++i)
      for (int j = 0; j < N; ++j) C.at(i, j) = kNaN;  // must not be read
  std::vector<float> before(C.buf.size() / sizeof(float));
  std::memcpy(before.data(), C.data(), C.buf.size());

  ov::test::GuardedBuffer ws(SGEMM_WORKSPACE_BYTES);
  std::memset(ws.data(), 0xff, ws.size());  // NaN everywhere: results must not depend on it
  s.driver(M, N, K, alpha, A.data(), A.ld, B.data(), B.ld, ws.data(), beta, C.data(), C.ld);

  if (M == 0 || N == 0) {  // C is a single untouched marker
    EXPECT_EQ(C.data()[0], before[0]) << s.form.name << " M=" << M << " N=" << N;
    return;
  }
  for (int i = 0; i < M; ++i) {
    for (int j = 0; j < C.ld && (i < M - 1 || j < N); ++j) {
      const float got = C.at(i, j);
      float want;
      if (j < N) {
        want = blockedStore(alpha, naiveSum(A.data(), A.ld, ta, B.data(), B.ld, tb, i, j, K), beta,
                            before[static_cast<size_t>(i) * C.ld + j]);
      } else {
        want = kGapMark;
      }
      if (bitsOf(got) != bitsOf(want)) {
        ADD_FAILURE() << s.form.name << " M=" << M << " N=" << N << " K=" << K << " alpha=" << alpha
                      << " beta=" << beta << ": C(" << i << "," << j << ") = " << got
                      << ", expected " << want;
        return;
      }
    }
  }
}

#if defined(__arm__)
constexpr int kSweepStep = 2;  // qemu runs NEON floats slowly: a strided subset
#else
constexpr int kSweepStep = 1;
#endif

// Every extent from 1 to 67 in each dimension: partial tiles, groups, strips and k depths.
TEST(SgemmBlocked, SmallExtentsEveryForm) {
  for (const Storage& s : kStorages) {
    for (int d = 1; d <= 67; d += kSweepStep) {
      check(s, {d, 13, 29}, 1.0f, 0.0f, 100 + d);
      check(s, {7, d, 45}, 1.0f, 1.0f, 200 + d);
      check(s, {11, 17, d}, -0.75f, 0.5f, 300 + d);
      check(s, {d, d, d}, 1.0f, 0.0f, 400 + d);
    }
  }
}

// One or two strips of columns (the products of small output planes) over several K blocks,
// with row counts that leave partial groups and sub-blocks.
TEST(SgemmBlocked, NarrowColumnsDeepK) {
  for (int n = 1; n <= 17; n += kSweepStep)
    check(kStorages[n % 4], {43 + n % 5, n, 203 + n}, 1.0f, n % 2 ? 0.0f : 0.5f, 3000 + n);
}

// Extents on both sides of the sub-block (40), quadrant (200) and macro-block (400) edges.
TEST(SgemmBlocked, BlockBoundaries) {
#if defined(__arm__)
  const int edges[] = {1, 40, 41, 200, 201, 400, 401};
  const int depths[] = {0, 3, 41, 201};
#else
  const int edges[] = {1, 39, 40, 41, 199, 200, 201, 399, 400, 401};
  const int depths[] = {0, 1, 3, 4, 8, 39, 40, 41, 199, 200, 201, 400, 401};
#endif
  int n = 0;
  for (int m : edges)
    for (int c : edges) {
      const Storage& s = kStorages[n % 4];
      check(s, {m, c, 41}, 1.0f, n % 2 ? 0.0f : 1.0f, 1000 + n);
      ++n;
    }
  for (int k : depths)
    for (const Storage& s : kStorages) check(s, {45, 43, k}, 1.25f, 0.5f, 2000 + k);
}

// Whole-block shapes, several macro blocks and K blocks, and the 300 x 150 corner block whose
// lower half sits in the second slot.
TEST(SgemmBlocked, LargeShapes) {
#if defined(__arm__)
  const Shape shapes[] = {{300, 150, 45}, {401, 203, 203}};
#else
  const Shape shapes[] = {{400, 400, 400}, {401, 400, 201}, {400, 250, 200}, {400, 150, 77},
                          {300, 150, 201}, {801, 403, 203}, {150, 801, 600}};
#endif
  int n = 0;
  for (const Shape& sh : shapes)
    for (const Storage& s : kStorages) {
      check(s, sh, 1.0f, n % 2 ? 0.0f : 0.75f, 3000 + n);
      ++n;
    }
}

// alpha is applied once after the sum with no shortcut; beta == 0 and -0 do not read C.
TEST(SgemmBlocked, AlphaBetaCases) {
  const float alphas[] = {1.0f, 0.0f, -1.5f};
  const float betas[] = {0.0f, -0.0f, 1.0f, 0.3f};
  const Shape shapes[] = {{45, 50, 47}, {9, 3, 1}};
  int n = 0;
  for (const Shape& sh : shapes)
    for (float a : alphas)
      for (float b : betas) {
        check(kStorages[n % 4], sh, a, b, 4000 + n);
        ++n;
      }
}

// K = 0: nothing is multiplied, C becomes alpha * 0 + beta * C; M or N = 0 touch nothing.
TEST(SgemmBlocked, EmptyExtents) {
  for (const Storage& s : kStorages) {
    check(s, {5, 7, 0}, 2.0f, 0.5f, 1);
    check(s, {5, 7, 0}, 2.0f, 0.0f, 2);
    check(s, {0, 7, 5}, 1.0f, 0.0f, 3);
    check(s, {7, 0, 5}, 1.0f, 0.0f, 4);
  }
}

// The public entry points: sgemm is the plain driver for every M, sgemmTransB the transposed-B
// driver from M = 9 on.
TEST(SgemmEntry, RouteToBlockedDrivers) {
  const Storage viaS = {{false, false, "sgemm"}, viaSgemm};
  const Storage viaT = {{false, true, "sgemmTransB"}, viaTransB};
  const Shape shapes[] = {{1, 9, 13}, {8, 31, 19}, {9, 31, 19}, {67, 41, 203}};
  int n = 0;
  for (const Shape& sh : shapes) {
    check(viaS, sh, 1.0f, n % 2 ? 0.0f : 1.0f, 5000 + n);
    if (sh.M >= 9) check(viaT, sh, 0.5f, n % 2 ? 1.0f : 0.0f, 5100 + n);
    ++n;
  }
}

TEST(SgemmEntry, WorkspaceQueries) {
  struct Row {
    int threads;
    uint32_t bytes;
  };
  const Row rows[] = {
      {1, 1280000u}, {0, 1280000u}, {-3, 1280000u}, {4, 5120000u}, {3356, 4294967295u}};
  for (const Row& r : rows) {
    EXPECT_EQ(sgemmWorkspaceSize(r.threads, 10, 20, 30), r.bytes) << r.threads;
    EXPECT_EQ(sgemmTransBWorkspaceSize(r.threads, 1, 2, 3), r.bytes) << r.threads;
  }
}

}  // namespace
