// Winograd F(2x2,3x3), F(4x4,3x3), F(4x4,5x5) and F(6x6,3x3) against a double-precision
// correlation, threaded runs against one thread, and the workspace sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "kl/conv_winograd.h"
#include "kl/handle.h"
#include "winograd_test_util.h"

namespace {

using wgtest::Conv;
using wgtest::Data;

struct Variant {
  const char* name;
  int k, m;
  double tol;  // of the sum of absolute products
  int64_t (*workspace)(int, int, int, int, int, int, int);
  int64_t (*weightSize)(int, int);
  void (*transform)(const float*, int, int, void*, float*);
  void (*run)(const float*, int, int, int, int, int, const float*, int, const float*, void*,
              float*);
  void (*runMt)(KernelThreadPool*, const float*, int, int, int, int, int, const float*, int,
                const float*, void*, float*);
};

const Variant kVariants[] = {
    {"F(2x2,3x3)", 3, 2, 1e-6, convWinograd23WorkspaceSize, convWinograd23PackedWeightSize,
     convWinograd23TransformWeights, convWinograd23Run, convWinograd23RunMt},
    {"F(4x4,3x3)", 3, 4, 2e-5, convWinograd43WorkspaceSize, convWinograd43PackedWeightSize,
     convWinograd43TransformWeights, convWinograd43Run, convWinograd43RunMt},
    {"F(4x4,5x5)", 5, 4, 3e-5, convWinograd45WorkspaceSize, convWinograd45PackedWeightSize,
     convWinograd45TransformWeights, convWinograd45Run, convWinograd45RunMt},
    {"F(6x6,3x3)", 3, 6, 5e-5, convWinograd63WorkspaceSize, convWinograd63PackedWeightSize,
     convWinograd63TransformWeights, convWinograd63Run, convWinograd63RunMt},
};

struct Pool {
  KernelThreadPool* p = nullptr;
  explicit Pool(int n) { EXPECT_EQ(threadPoolCreate(&p, n), 0); }
  ~Pool() { threadPoolDestroy(p); }
};

// Transforms the weights and runs one image in buffers that end at a guard page, with the
// workspace and output poisoned with NaN, so an over-run, a read of stale scratch or a missed
// output shows. pool null: the one-thread run.
std::vector<float> runVariant(const Variant& v, const Conv& s, const Data& d,
                              KernelThreadPool* pool) {
  const int T = pool ? threadPoolSize(pool) : 1;
  const int64_t wbytes = v.weightSize(s.Cin, s.Cout);
  ov::test::GuardedBuffer U(wbytes);
  ov::test::GuardedBuffer scratch(864);  // the largest of the four minimums
  v.transform(d.w.data(), s.Cin, s.Cout, scratch.data(), U.as<float>());
  const int64_t ws = v.workspace(T, s.H, s.W, s.Cin, s.ph, s.pw, s.Cout);
  ov::test::GuardedBuffer work(ws);
  wgtest::fillNaN(work.data(), ws);
  ov::test::GuardedBuffer in(d.in.size() * 4);
  memcpy(in.data(), d.in.data(), d.in.size() * 4);
  ov::test::GuardedBuffer bias(d.bias.size() * 4);
  memcpy(bias.data(), d.bias.data(), d.bias.size() * 4);
  const size_t n = (size_t)s.Cout * s.outH() * s.outW();
  ov::test::GuardedBuffer out(n * 4);
  wgtest::fillNaN(out.data(), n * 4);
  if (pool)
    v.runMt(pool, in.as<float>(), s.H, s.W, s.Cin, s.ph, s.pw, U.as<float>(), s.Cout,
            bias.as<float>(), work.data(), out.as<float>());
  else
    v.run(in.as<float>(), s.H, s.W, s.Cin, s.ph, s.pw, U.as<float>(), s.Cout, bias.as<float>(),
          work.data(), out.as<float>());
  return std::vector<float>(out.as<float>(), out.as<float>() + n);
}

Conv conv(int Cin, int Cout, int H, int W, int k, int pad) {
  return Conv{Cin, Cout, H, W, k, k, 1, 1, pad, pad, 1, 1};
}

// Shapes (Cin, Cout, H, W): odd and even extents that leave partial tile rows and columns,
// channel counts from 1 to 33 so that the four-tile lane groups end anywhere in a channel and
// span channels, and kernel counts Cout * Cin of 1 to 3 for the partial weight groups.
struct Extent {
  int Cin, Cout, H, W;
};
#if defined(__arm__)
const Extent kExtents[] = {{1, 1, 5, 6}, {3, 2, 7, 9}, {2, 5, 8, 12}, {9, 3, 6, 6}, {2, 3, 4, 26}};
#else
const Extent kExtents[] = {{1, 1, 5, 6},   {1, 3, 4, 4},     {3, 1, 7, 9},   {3, 2, 8, 12},
                           {2, 5, 9, 8},   {5, 7, 6, 6},     {8, 8, 12, 12}, {16, 12, 13, 11},
                           {33, 9, 10, 7}, {17, 33, 15, 14}, {4, 4, 3, 20},  {2, 3, 4, 26},
                           {3, 2, 9, 41}};
#endif

TEST(Winograd, MatchesDoublePrecisionCorrelationWithinTolerance) {
  for (const Variant& v : kVariants)
    for (const Extent& e : kExtents)
      for (int pad = 0; pad <= v.k / 2 + 1; ++pad) {
        const Conv s = conv(e.Cin, e.Cout, e.H, e.W, v.k, pad);
        if (s.outH() < 1 || s.outW() < 1) continue;
        SCOPED_TRACE(std::string(v.name) + " " + s.str());
        const Data d(s, 11 + e.Cin * 7 + pad);
        const std::vector<float> got = runVariant(v, s, d, nullptr);
        ASSERT_TRUE(wgtest::withinTolerance(s, d, got.data(), v.tol));
      }
}

TEST(Winograd, ZeroBiasGivesPlainConvolutionAndBiasOffsetsEachPlane) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    const Conv s = conv(3, 4, 9, 10, v.k, 1);
    Data d(s, 5);
    for (float& b : d.bias) b = 0.0f;
    const std::vector<float> plain = runVariant(v, s, d, nullptr);
    for (int o = 0; o < s.Cout; ++o) d.bias[o] = 0.5f * (o + 1);
    const std::vector<float> biased = runVariant(v, s, d, nullptr);
    const size_t plane = (size_t)s.outH() * s.outW();
    for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(biased[i], plain[i] + d.bias[i / plane]);
  }
}

// Every stage adds exactly T tasks, empty ranges included; with T above the channel counts and
// above the 16 to 64 positions the record area must still hold T records (the workspace ends at
// a guard page, right after the records).
TEST(Winograd, ThreadedRunsEqualOneThreadBitForBit) {
#if defined(__arm__)
  const int threadCounts[] = {2, 3};
  // the second with F(2x2,3x3) rows that go straight to the output
  const Conv shapes[] = {conv(2, 3, 7, 9, 0, 1), conv(2, 3, 10, 29, 0, 1), conv(6, 5, 6, 12, 0, 1)};
#else
  const int threadCounts[] = {2, 3, 4, 16, 40, 70};
  const Conv shapes[] = {conv(2, 3, 7, 9, 0, 1),   conv(13, 17, 15, 12, 0, 0),
                         conv(1, 1, 6, 6, 0, 2),   conv(2, 3, 10, 29, 0, 1),
                         conv(9, 7, 17, 17, 0, 1), conv(6, 5, 6, 12, 0, 1)};
#endif
  for (int T : threadCounts) {
    Pool pool(T);
    ASSERT_NE(pool.p, nullptr);
    for (const Variant& v : kVariants)
      for (Conv s : shapes) {
        s.kh = s.kw = v.k;
        if (s.outH() < 1 || s.outW() < 1) continue;
        SCOPED_TRACE(std::string(v.name) + " T " + std::to_string(T) + " " + s.str());
        const Data d(s, 3 + T);
        const std::vector<float> one = runVariant(v, s, d, nullptr);
        const std::vector<float> many = runVariant(v, s, d, pool.p);
        ASSERT_TRUE(ov::test::BytesEqual(one.data(), many.data(), one.size() * 4));
      }
  }
}

// The figures of the 32-bit build; where records are wider, the record area grows to T records
// of their real size but the other regions keep their figures.
TEST(Winograd, WorkspaceSizes) {
  struct Case {
    const char* name;
    int64_t (*size)(int, int, int, int, int, int, int);
    int H, pad, C;
    int64_t one, two, recordMinimum;
  };
  const Case cases[] = {
      {"F(2x2,3x3)", convWinograd23WorkspaceSize, 8, 1, 16, 1313280, 2594496, 576},
      {"F(4x4,5x5)", convWinograd45WorkspaceSize, 12, 2, 8, 1318912, 2603264, 2304},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.size(1, c.H, c.H, c.C, c.pad, c.pad, c.C), c.one);
    const int64_t two = c.size(2, c.H, c.H, c.C, c.pad, c.pad, c.C);
#if UINTPTR_MAX == 0xFFFFFFFFu
    EXPECT_EQ(two, c.two);
#else
    const int64_t literalArea = std::max<int64_t>({44 * c.C, c.recordMinimum, 40 * c.C});
    const int64_t records = two - (c.two - literalArea);
    EXPECT_GE(records, literalArea);
    EXPECT_GE(records, (int64_t)(2 * sizeof(WinogradInputTaskRecord)));
    EXPECT_GE(records, (int64_t)(c.C * sizeof(WinogradInputTaskRecord)));
#endif
  }
  // T = 4, Cin = 2, Cout = 3 with F(4x4,3x3): the record minimum holds the records.
  EXPECT_EQ(convWinogradRecordAreaBytes(1, 2, 3, 1296), 0);
#if UINTPTR_MAX == 0xFFFFFFFFu
  EXPECT_EQ(convWinogradRecordAreaBytes(4, 2, 3, 1296), 1296);
  // More threads than the formula holds: T records of 44 bytes.
  EXPECT_EQ(convWinogradRecordAreaBytes(40, 2, 3, 1296), 40 * 44);
#endif
  EXPECT_GE(convWinogradRecordAreaBytes(200, 1, 1, 576),
            (int64_t)(200 * sizeof(WinogradInputTaskRecord)));
  // Sizes that pass 32 bits are reported, not wrapped.
  EXPECT_GT(convWinograd63WorkspaceSize(1, 30000, 30000, 512, 1, 1, 512), (int64_t)INT32_MAX);
}

TEST(Winograd, EligibilityAndWeightSizes) {
  EXPECT_EQ(convWinograd23Supported(8, 8, 4, 3, 3, 1, 1, 1, 1, 4), 1);
  EXPECT_EQ(convWinograd23Supported(8, 8, 4, 5, 5, 1, 1, 1, 1, 4), 0);
  EXPECT_EQ(convWinograd23Supported(8, 8, 4, 3, 3, 2, 2, 1, 1, 4), 0);
  EXPECT_EQ(convWinograd43Supported(8, 8, 4, 5, 5, 1, 1, 0, 0, 4), 1);
  EXPECT_EQ(convWinograd43Supported(8, 8, 4, 3, 3, 1, 1, 0, 0, 4), 1);
  EXPECT_EQ(convWinograd43Supported(8, 8, 4, 3, 5, 1, 1, 0, 0, 4), 0);
  EXPECT_EQ(convWinograd43Supported(8, 8, 4, 3, 3, 1, 2, 0, 0, 4), 0);
  EXPECT_EQ(convWinograd63Supported(8, 8, 4, 3, 3, 1, 1, 0, 0, 4), 1);
  EXPECT_EQ(convWinograd63Supported(8, 8, 4, 1, 1, 1, 1, 0, 0, 4), 0);
  EXPECT_EQ(convWinograd23PackedWeightSize(3, 5), 64 * 15);
  EXPECT_EQ(convWinograd43PackedWeightSize(3, 5), 144 * 15);
  EXPECT_EQ(convWinograd45PackedWeightSize(3, 5), 256 * 15);
  EXPECT_EQ(convWinograd63PackedWeightSize(3, 5), 256 * 15);
}

}  // namespace

namespace {

// F(6x6,3x3) in plain scalar floats, in the order its transforms are stated: the filter
// transform sums every term (zero coefficients too) from 0; the input and output transforms
// sum the nonzero terms in index order from 0, rows before columns; the products sum the input
// channels in ascending order; the bias is one rounded addition.
const float kG63[8][3] = {{1, 0, 0},
                          {-2.0f / 9, -2.0f / 9, -2.0f / 9},
                          {-2.0f / 9, 2.0f / 9, -2.0f / 9},
                          {1.0f / 90, 1.0f / 45, 2.0f / 45},
                          {1.0f / 90, -1.0f / 45, 2.0f / 45},
                          {32.0f / 45, 16.0f / 45, 8.0f / 45},
                          {32.0f / 45, -16.0f / 45, 8.0f / 45},
                          {0, 0, 1}};
const float kBT63[8][8] = {
    {1, 0, -5.25f, 0, 5.25f, 0, -1, 0},        {0, 1, 1, -4.25f, -4.25f, 1, 1, 0},
    {0, -1, 1, 4.25f, -4.25f, -1, 1, 0},       {0, 0.5f, 0.25f, -2.5f, -1.25f, 2, 1, 0},
    {0, -0.5f, 0.25f, 2.5f, -1.25f, -2, 1, 0}, {0, 2, 4, -2.5f, -5, 0.5f, 1, 0},
    {0, -2, 4, 2.5f, -5, -0.5f, 1, 0},         {0, -1, 0, 5.25f, 0, -5.25f, 0, 1}};
const float kAT63[6][8] = {{1, 1, 1, 1, 1, 1, 1, 0},
                           {0, 1, -1, 2, -2, 0.5f, -0.5f, 0},
                           {0, 1, 1, 4, 4, 0.25f, 0.25f, 0},
                           {0, 1, -1, 8, -8, 0.125f, -0.125f, 0},
                           {0, 1, 1, 16, 16, 0.0625f, 0.0625f, 0},
                           {0, 1, -1, 32, -32, 0.03125f, -0.03125f, 1}};

// out = L * X * R^T with R = L for the data transforms; every sum from 0 over l, in order.
template <int I, int K, int J>
void sandwich(const float (&L)[I][K], const float* X, const float (&R)[J][K], bool zeros,
              float* out) {
  float E[I][K];
  for (int i = 0; i < I; ++i)
    for (int c = 0; c < K; ++c) {
      float acc = 0.0f;
      for (int l = 0; l < K; ++l)
        if (zeros || L[i][l] != 0.0f) {
          const float p = L[i][l] * X[l * K + c];
          acc = acc + p;
        }
      E[i][c] = acc;
    }
  for (int i = 0; i < I; ++i)
    for (int j = 0; j < J; ++j) {
      float acc = 0.0f;
      for (int l = 0; l < K; ++l)
        if (zeros || R[j][l] != 0.0f) {
          const float p = E[i][l] * R[j][l];
          acc = acc + p;
        }
      out[i * J + j] = acc;
    }
}

// Any variant in its stated order from given transformed weights: input and output transforms
// as chains from 0 over the nonzero terms in index order, rows before columns, the products in
// ascending channel order from 0, then one rounded bias addition.
const float kBT23[4][4] = {{1, 0, -1, 0}, {0, 1, 1, 0}, {0, -1, 1, 0}, {0, 1, 0, -1}};
const float kAT23[2][4] = {{1, 1, 1, 0}, {0, 1, -1, -1}};
const float kBT43[6][6] = {{4, 0, -5, 0, 1, 0},  {0, -4, -4, 1, 1, 0}, {0, 4, -4, -1, 1, 0},
                           {0, -2, -1, 2, 1, 0}, {0, 2, -1, -2, 1, 0}, {0, 4, 0, -5, 0, 1}};
const float kAT43[4][6] = {
    {1, 1, 1, 1, 1, 0}, {0, 1, -1, 2, -2, 0}, {0, 1, 1, 4, 4, 0}, {0, 1, -1, 8, -8, 1}};
const float kAT45[4][8] = {{1, 1, 1, 1, 1, 8, 8, 0},
                           {0, 1, -1, 2, -2, 4, -4, 0},
                           {0, 1, 1, 4, 4, 2, 2, 0},
                           {0, 1, -1, 8, -8, 1, -1, 1}};

template <int A, int Mt>
std::vector<float> orderedFromU(const float (&BT)[A][A], const float (&AT)[Mt][A], int r,
                                const Conv& s, const Data& d, const std::vector<float>& U) {
  const int OH = s.outH(), OW = s.outW(), OHr = (OH + Mt - 1) / Mt * Mt,
            OWr = (OW + Mt - 1) / Mt * Mt;
  const int tx = OWr / Mt, tiles = (OHr / Mt) * tx, PW = OWr + r - 1, PH = OHr + r - 1;
  constexpr int P = A * A;
  std::vector<float> V((size_t)P * s.Cin * tiles), plane((size_t)PH * PW);
  for (int c = 0; c < s.Cin; ++c) {
    for (int y = 0; y < PH; ++y)
      for (int x = 0; x < PW; ++x) {
        const int iy = y - s.ph, ix = x - s.pw;
        plane[(size_t)y * PW + x] = (iy >= 0 && iy < s.H && ix >= 0 && ix < s.W)
                                        ? d.in[((size_t)c * s.H + iy) * s.W + ix]
                                        : 0.0f;
      }
    for (int t = 0; t < tiles; ++t) {
      float win[P], v[P];
      for (int i = 0; i < A; ++i)
        for (int j = 0; j < A; ++j)
          win[i * A + j] = plane[(size_t)((t / tx) * Mt + i) * PW + (t % tx) * Mt + j];
      sandwich(BT, win, BT, false, v);
      for (int k = 0; k < P; ++k) V[(size_t)k * s.Cin * tiles + c * tiles + t] = v[k];
    }
  }
  std::vector<float> y((size_t)s.Cout * OH * OW);
  for (int o = 0; o < s.Cout; ++o)
    for (int t = 0; t < tiles; ++t) {
      float m[P], res[Mt * Mt];
      for (int k = 0; k < P; ++k) {
        float acc = 0.0f;
        for (int c = 0; c < s.Cin; ++c) {
          const float p = U[(size_t)k * s.Cout * s.Cin + o * s.Cin + c] *
                          V[(size_t)k * s.Cin * tiles + c * tiles + t];
          acc = acc + p;
        }
        m[k] = acc;
      }
      sandwich(AT, m, AT, false, res);
      for (int u = 0; u < Mt; ++u)
        for (int v = 0; v < Mt; ++v) {
          const int row = (t / tx) * Mt + u, col = (t % tx) * Mt + v;
          if (row < OH && col < OW)
            y[((size_t)o * OH + row) * OW + col] = res[u * Mt + v] + d.bias[o];
        }
    }
  return y;
}

// F(6x6,3x3) with its weights transformed here, in their stated order.
std::vector<float> ordered63(const Conv& s, const Data& d) {
  std::vector<float> U((size_t)64 * s.Cout * s.Cin);
  for (int o = 0; o < s.Cout; ++o)
    for (int c = 0; c < s.Cin; ++c) {
      const float* g = d.w.data() + ((size_t)o * s.Cin + c) * 9;
      // Q = G g (8 x 3), then Q G^T.
      float Q[8][3], t[64];
      for (int i = 0; i < 8; ++i)
        for (int col = 0; col < 3; ++col) {
          float acc = 0.0f;
          for (int l = 0; l < 3; ++l) {
            const float p = kG63[i][l] * g[l * 3 + col];
            acc = acc + p;
          }
          Q[i][col] = acc;
        }
      for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
          float acc = 0.0f;
          for (int l = 0; l < 3; ++l) {
            const float p = Q[i][l] * kG63[j][l];
            acc = acc + p;
          }
          t[i * 8 + j] = acc;
        }
      for (int k = 0; k < 64; ++k) U[(size_t)k * s.Cout * s.Cin + o * s.Cin + c] = t[k];
    }
  return orderedFromU(kBT63, kAT63, 3, s, d, U);
}

TEST(Winograd, F63FollowsItsStatedOrderBitForBit) {
  const Variant& v = kVariants[3];
  const Conv shapes[] = {conv(1, 1, 8, 8, 3, 0), conv(3, 2, 3, 3, 3, 1), conv(3, 5, 9, 8, 3, 0),
                         conv(7, 3, 13, 17, 3, 1), conv(9, 4, 10, 10, 3, 2),
                         conv(2, 3, 7, 26, 3, 1), conv(3, 2, 14, 41, 3, 0),
                         // deep channels over many tiles: the product takes the packed path
                         conv(24, 5, 50, 47, 3, 1), conv(26, 6, 7, 9, 3, 1),
                         // four tiles in all, with every channel step and leftover rows
                         conv(13, 6, 8, 8, 3, 1), conv(7, 9, 8, 8, 3, 1), conv(32, 32, 8, 8, 3, 1),
                         conv(29, 5, 8, 8, 3, 1),
                         // 1, 2, 3, 5, 9 and 10 tiles: one to three tail tiles after none, one
                         // four-tile and one eight-tile block, rows left over, channels that end
                         // anywhere in a group of four
                         conv(5, 7, 6, 6, 3, 1), conv(6, 5, 6, 12, 3, 1), conv(9, 6, 6, 18, 3, 1),
                         conv(64, 8, 6, 18, 3, 1), conv(11, 9, 6, 30, 3, 1),
                         conv(70, 6, 17, 17, 3, 1), conv(23, 5, 12, 30, 3, 1)};
  for (const Conv& s : shapes) {
    SCOPED_TRACE(s.str());
    const Data d(s, 41);
    const std::vector<float> want = ordered63(s, d);
    const std::vector<float> got = runVariant(v, s, d, nullptr);
    ASSERT_TRUE(ov::test::BytesEqual(want.data(), got.data(), want.size() * 4));
  }
}

// Infinities, signed zeros and values whose products overflow, in the tail tiles and in the
// blocks: an infinity reaches only its own tiles' outputs, and every output has the stated
// order's bits (any NaN for a NaN: inf - inf and inf * 0 make NaNs whose bits differ between
// instruction sets).
TEST(Winograd, F63SpecialValuesFollowTheStatedOrder) {
  const Variant& v = kVariants[3];
  const Conv shapes[] = {conv(5, 7, 6, 6, 3, 1), conv(9, 6, 6, 18, 3, 1),
                         conv(13, 5, 17, 17, 3, 1)};
  const float inf = std::numeric_limits<float>::infinity();
  for (const Conv& s : shapes) {
    SCOPED_TRACE(s.str());
    Data d(s, 47);
    const size_t plane = (size_t)s.H * s.W;
    const float special[] = {inf, -inf, -0.0f, 0.0f, 3e38f, -2e38f};
    // the last pixel (a tail tile), the first (a block's, or the same one tile) and between
    for (size_t i = 0; i < sizeof special / sizeof special[0]; ++i) {
      const int c = (int)(i % (size_t)s.Cin);
      const size_t at = i % 3 == 0 ? plane - 1 : i % 3 == 1 ? 0 : plane / 2;
      d.in[(size_t)c * plane + at] = special[i];
    }
    d.w[4] = 1e30f;
    d.bias[0] = -0.0f;
    const std::vector<float> want = ordered63(s, d);
    const std::vector<float> got = runVariant(v, s, d, nullptr);
    bool sawNaN = false;
    for (size_t i = 0; i < want.size(); ++i) {
      if (std::isnan(want[i])) {
        sawNaN = true;
        ASSERT_TRUE(std::isnan(got[i])) << "output " << i << " is " << got[i];
        continue;
      }
      uint32_t a, b;
      memcpy(&a, &want[i], 4);
      memcpy(&b, &got[i], 4);
      ASSERT_EQ(a, b) << "output " << i << ": want " << want[i] << ", got " << got[i];
    }
    EXPECT_TRUE(sawNaN);
  }
}

// F(2x2,3x3), F(4x4,3x3) and F(4x4,5x5) from their own transformed weights. The shapes put lane
// groups across tile rows, end channels with one to three tiles and take both products.
TEST(Winograd, OtherVariantsFollowTheirStatedOrderBitForBit) {
  const Extent shapes[] = {{3, 5, 9, 8},
                           {7, 3, 13, 17},
                           {2, 3, 7, 26},
                           {3, 2, 14, 41},
                           {5, 6, 30, 40},
                           {26, 6, 7, 9},
                           // one and four channels: rows of U held over the tiles, every tail
                           {1, 6, 9, 11},
                           {4, 9, 10, 17},
                           // four tiles in all (F(4x4,.) on 8x8, F(2x2,3x3) on 4x4)
                           {13, 6, 8, 8},
                           {12, 5, 4, 4},
                           // one to three tail tiles after none or whole blocks, leftover rows
                           {6, 5, 2, 6},
                           {5, 9, 4, 10},
                           {70, 7, 9, 9}};
  for (int vi = 0; vi < 3; ++vi) {
    const Variant& v = kVariants[vi];
    for (const Extent& e : shapes) {
      const Conv s = conv(e.Cin, e.Cout, e.H, e.W, v.k, 1);
      SCOPED_TRACE(std::string(v.name) + " " + s.str());
      const Data d(s, 43);
      std::vector<float> U((size_t)v.weightSize(s.Cin, s.Cout) / 4);
      std::vector<float> scratch(256);
      v.transform(d.w.data(), s.Cin, s.Cout, scratch.data(), U.data());
      const std::vector<float> want = vi == 0   ? orderedFromU(kBT23, kAT23, 3, s, d, U)
                                      : vi == 1 ? orderedFromU(kBT43, kAT43, 3, s, d, U)
                                                : orderedFromU(kBT63, kAT45, 5, s, d, U);
      const std::vector<float> got = runVariant(v, s, d, nullptr);
      ASSERT_TRUE(ov::test::BytesEqual(want.data(), got.data(), want.size() * 4));
    }
  }
}

}  // namespace
