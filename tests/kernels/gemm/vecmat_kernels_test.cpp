// Vector and matrix helpers against plain loops written from their formulas.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "kernel_test.h"
#include "kl/activation_kernels.h"
#include "kl/rectifier_forms.h"
#include "kl/softmax_kernels.h"
#include "kl/vecmat_kernels.h"

using kgt::Floats;
using kgt::Same;

namespace {

// Checks the element-wise, row, column, softmax and transpose helpers by working out the expected
// result in plain loops and comparing it with what the kernel wrote. Most comparisons are bit for
// bit through Same, so the reference loops must keep the rounding steps of the kernels: which
// products are rounded to float, which sums run in double, and the order of additions. Expected
// values that depend on the old output are taken before the kernel overwrites it. Strides wider
// than the row leave gap cells, which several tests compare as well to show that they stay
// untouched.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// The counts sit on and beside multiples of 4, 8 and 16, so whole vector passes, leftovers of
// different lengths and the empty array are all met.
const uint32_t kCounts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 21, 33, 37};

// Kernel and reference share one signature: (n, a, b, y) with alpha/beta fixed per row.
struct ElementCase {
  const char* name;
  std::function<void(uint32_t, const float*, const float*, float*)> kernel;
  std::function<float(float, float, float)> ref;  // (a, b, old y) -> y
};

TEST(VecHelpers, ElementWiseMatchesFormulaForEveryTail) {
  const float alpha = 0.75f, beta = -1.25f;
  const ElementCase cases[] = {
      {"vecAdd", [](uint32_t n, const float* a, const float* b, float* y) { vecAdd(n, a, b, y); },
       [](float a, float b, float) { return a + b; }},
      {"vecAddScalar",
       [](uint32_t n, const float* a, const float*, float* y) { vecAddScalar(n, a, 0.3f, y); },
       [](float a, float, float) { return a + 0.3f; }},
      {"vecMul", [](uint32_t n, const float* a, const float* b, float* y) { vecMul(n, a, b, y); },
       [](float a, float b, float) { return a * b; }},
      {"vecDiv",
       [](uint32_t n, const float* a, const float* b, float* y) { vecDiv(int32_t(n), a, b, y); },
       [](float a, float b, float) { return a / b; }},
      {"vecSqr", [](uint32_t n, const float* a, const float*, float* y) { vecSqr(n, a, y); },
       [](float a, float, float) { return a * a; }},
      {"vecSqrt",
       [](uint32_t n, const float* a, const float*, float* y) { vecSqrt(int32_t(n), a, y); },
       [](float a, float, float) { return std::sqrt(a); }},
      {"vecPow", [](uint32_t n, const float* a, const float*, float* y) { vecPow(n, a, 0.5f, y); },
       [](float a, float, float) { return powf(a, 0.5f); }},
      {"vecCopy", [](uint32_t n, const float* a, const float*, float* y) { vecCopy(n, a, y); },
       [](float a, float, float) { return a; }},
      {"vecFill", [](uint32_t n, const float*, const float*, float* y) { vecFill(n, 2.5f, y); },
       [](float, float, float) { return 2.5f; }},
      {"vecAxpy",
       [=](uint32_t n, const float* a, const float*, float* y) { vecAxpy(n, alpha, a, y); },
       [=](float a, float, float y) { return y + alpha * a; }},
      {"vecAxpby",
       [=](uint32_t n, const float* a, const float*, float* y) { vecAxpby(n, alpha, a, beta, y); },
       [=](float a, float, float y) { return alpha * a + beta * y; }},
      {"vecScaleShift",
       [=](uint32_t n, const float* a, const float*, float* y) {
         vecScaleShift(n, alpha, a, beta, y);
       },
       [=](float a, float, float) { return beta + alpha * a; }},
      {"vecSigmoid",
       [=](uint32_t n, const float* a, const float*, float* y) {
         vecSigmoid(n, alpha, a, beta, y);
       },
       [=](float a, float, float y) {
         // The quotient is formed in double, but beta * y is rounded to float before it is
         // widened, and the sum is narrowed once at the end. For a = 0 the first term is 0.75 / (1
         // + 1) = 0.375. Moving any of these roundings can change the last bit and fail the exact
         // comparison.
         const float neg = -a;
         return float(double(alpha) / (std::exp(double(neg)) + 1.0) + double(beta * y));
       }},
      {"vecTanh",
       [=](uint32_t n, const float* a, const float*, float* y) { vecTanh(n, alpha, a, beta, y); },
       [=](float a, float, float y) {
         // Same rounding pattern as the sigmoid: double for the tanh term, a float product for
         // beta * y, one narrowing at the end.
         return float(std::tanh(double(a)) * double(alpha) + double(beta * y));
       }},
  };
  ov::test::Rng rng(7);
  for (const ElementCase& c : cases)
    for (uint32_t n : kCounts) {
      SCOPED_TRACE(::testing::Message() << c.name << " n=" << n);
      // The range of a stays positive for the square root and the power, and b starts at 0.5 so
      // the division never meets zero. The arrays end at a guard page, so an access past element n
      // - 1 faults instead of passing unnoticed.
      Floats a(rng.floats(n, 0.1f, 4.0f)), b(rng.floats(n, 0.5f, 2.0f)), y(rng.floats(n));
      std::vector<float> expect(n);
      // Must run before the kernel, because the references of vecAxpy, vecAxpby, vecSigmoid and
      // vecTanh read the old y that the kernel replaces.
      for (uint32_t i = 0; i < n; ++i) expect[i] = c.ref(a[i], b[i], y[i]);
      c.kernel(n, a.data(), b.data(), y.data());
      EXPECT_TRUE(Same(expect, y.vec()));
    }
}

// The scale step with the rectifier in its stores gives the bytes of vecScaleShift followed by
// the rectifier kernel over a length padded to a multiple of four (its vector form on every
// element), for every tail, in place and apart, over NaN, infinities, signed zeros and
// subnormals in the input, the scale and the shift.
TEST(VecHelpers, ScaleShiftRectifiedGivesTheScaleThenRectifierBytes) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float alpha, beta;
  } affine[] = {{0.75f, -1.25f}, {-0.0f, 0.0f}, {1e-20f, 1e-40f}, {kNaN, 1.0f},
                {inf, -0.0f},    {-1.5f, inf},  {-3.0f, -1e-39f}};
  const struct {
    int form;
    float slope;
  } forms[] = {{KL_STORE_RELU, 0.0f}, {KL_STORE_LEAKY, 0.1f}, {KL_STORE_LEAKY, -2.5f}};
  const float special[] = {kNaN, -kNaN, inf, -inf, -0.0f, 0.0f, 1e-40f, -1e-40f, 1e-30f};
  ov::test::Rng rng(11);
  for (uint32_t n : kCounts)
    for (const auto& f : forms)
      for (const auto& ab : affine)
        for (const bool inPlace : {false, true}) {
          SCOPED_TRACE(::testing::Message()
                       << "n=" << n << " form " << f.form << " slope " << f.slope << " alpha "
                       << ab.alpha << " beta " << ab.beta << (inPlace ? " in place" : ""));
          Floats x(rng.floats(n, -4.0f, 4.0f)), y(n);
          // Special values go to the even positions and random ones stay at the odd, so both kinds
          // share a vector. A count of 17 has nine even positions and is the first in kCounts to
          // hold all nine values; at 37 the list wraps, with x[18] taking special[0] again.
          for (uint32_t i = 0; i < n; i += 2) x[i] = special[(i / 2) % 9];
          // Rounds up to a multiple of four: 5 gives 8, 8 stays 8, 0 stays 0. The added zeros only
          // keep the rectifier out of its tail code and are cut off again by the resize below.
          const uint32_t n4 = (n + 3) & ~3u;
          std::vector<float> want(n4, 0.0f);
          // The reference has to be finished before the combined kernel runs, since the in-place
          // case overwrites x.
          vecScaleShift(n, ab.alpha, x.data(), ab.beta, want.data());
          if (f.form == KL_STORE_RELU)
            reluKernel(want.data(), int32_t(n4), want.data());
          else
            leakyReluKernel(want.data(), int32_t(n4), f.slope, want.data());
          want.resize(n);
          float* out = inPlace ? x.data() : y.data();
          vecScaleShiftRectified(n, ab.alpha, x.data(), ab.beta, out, f.form, f.slope);
          // Bit for bit; NaN payloads too on ARM, where every NaN result is the default NaN (on
          // x86 the compiler may commute an add and keep the other operand's NaN).
#if defined(__arm__)
          EXPECT_TRUE(n == 0 || std::memcmp(want.data(), out, n * sizeof(float)) == 0);
#else
          EXPECT_TRUE(Same(want.data(), out, n));
#endif
        }
}

// These two take a signed count, so a negative length can reach them; the 9.0 fill must survive
// both calls.
TEST(VecHelpers, NegativeCountsDoNothingForDivAndSqrt) {
  Floats y(4);
  y.fill(9.0f);
  const float a[4] = {1, 2, 3, 4};
  vecDiv(-3, a, a, y.data());
  vecSqrt(-1, a, y.data());
  EXPECT_TRUE(Same(std::vector<float>(4, 9.0f), y.vec()));
}

// An exponent of exactly -0.75 takes a special path. There 0 and 1e-31 are expected to give 1,
// although the plain chain of reciprocals and roots would give infinity for 0, and -1 gives NaN
// through the square root of a negative cube. The float -0.7500001 is a different value from
// -0.75, so its expected result comes from powf.
TEST(VecHelpers, PowThreeQuarterPathAndPowfPath) {
  struct Case {
    float x, e, want;
  } cases[] = {
      {0.0f, -0.75f, 1.0f},
      {1e-31f, -0.75f, 1.0f},
      {16.0f, -0.75f, 0.125f},
      {-1.0f, -0.75f, kNaN},
      {16.0f, -0.7500001f, powf(16.0f, -0.7500001f)},
      {2.0f, 2.0f, 4.0f},
  };
  for (const Case& c : cases) {
    float y = 0.0f;
    vecPow(1, &c.x, c.e, &y);
    EXPECT_TRUE(Same(&c.want, &y, 1)) << "x=" << c.x << " e=" << c.e;
  }
  // The chain of reciprocals and roots, step by step in float.
  ov::test::Rng rng(3);
  std::vector<float> x = rng.floats(13, 0.01f, 100.0f), y(13);
  vecPow(13, x.data(), -0.75f, y.data());
  for (int i = 0; i < 13; ++i) {
    // In exponents of x the steps are -1, -3, -1.5, 1.5, 0.75 and -0.75. For x = 16 that is 1/16,
    // 1/4096, 1/64, 64, 8 and 0.125. Each step rounds to float, so a shorter formula with the same
    // mathematical value need not match in the last bit.
    const float t = 1.0f / x[i], t3 = (t * t) * t, u = std::sqrt(t3), v = 1.0f / u,
                w = std::sqrt(v), want = 1.0f / w;
    EXPECT_TRUE(Same(&want, &y[i], 1));
  }
}

// The output starts as NaN, and NaN times zero is still NaN, so a routine that multiplied the old
// value by beta would leave a NaN behind. Some calls pass -0.0f, which compares equal to zero and
// must behave the same way.
TEST(VecHelpers, ZeroBetaNeverReadsTheOutput) {
  const int rows = 3, cols = 6, ld = 7;
  ov::test::Rng rng(11);
  std::vector<float> A = rng.floats(rows * ld, 0.5f, 1.5f);
  const std::function<void(float*)> calls[] = {
      [&](float* y) { vecAxpby(cols, 2.0f, A.data(), -0.0f, y); },
      [&](float* y) { vecSigmoid(cols, 1.0f, A.data(), 0.0f, y); },
      [&](float* y) { vecTanh(cols, 1.0f, A.data(), 0.0f, y); },
      [&](float* y) { matColSum(0, rows, cols, ld, 1.0f, A.data(), 0.0f, y); },
      [&](float* y) { matRowSum(0, rows, cols, ld, 1.0f, A.data(), -0.0f, y); },
      [&](float* y) { matAddRowVector(0, rows, cols, ld, 1.0f, A.data(), 0.0f, y); },
      [&](float* y) { matAddColVector(0, rows, cols, ld, 1.0f, A.data(), 0.0f, y); },
      [&](float* y) { matSoftmaxRows(0, rows, cols, ld, 2.0f, A.data(), 0.0f, y); },
      [&](float* y) { getSumKernel(0, rows, cols, 1.0f, A.data(), 0.0f, y); },
  };
  int k = 0;
  for (const auto& call : calls) {
    // Filled afresh for each call, so values written by one routine cannot hide a NaN left by the
    // next.
    std::vector<float> y(rows * ld, kNaN);
    call(y.data());
    // Every routine writes at least its first row or first three values.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(std::isnan(y[i])) << "call " << k << " at " << i;
    ++k;
  }
}

TEST(MatHelpers, SumsAndRowVectorsMatchFormula) {
  const int rows = 5, cols = 7, ld = 9;
  ov::test::Rng rng(5);
  // x holds ld = 9 floats, enough to serve both as a row vector of 7 and as a column vector of 5.
  std::vector<float> A = rng.floats(rows * ld), x = rng.floats(ld);
  const float alpha = 1.5f, beta = 0.25f;
  {
    std::vector<float> y = rng.floats(cols), want = y;
    for (int j = 0; j < cols; ++j) {
      // The old value is scaled first, then the rows are added from top to bottom with alpha
      // applied to each element. Summing the column first and scaling once would round
      // differently.
      want[j] = beta * want[j];
      for (int i = 0; i < rows; ++i) want[j] = want[j] + alpha * A[i * ld + j];
    }
    matColSum(0, rows, cols, ld, alpha, A.data(), beta, y.data());
    EXPECT_TRUE(Same(want, y));
    // No rows: y is still scaled.
    std::vector<float> z = {2.0f, 4.0f}, zwant = {0.5f, 1.0f};
    // With beta = 0.25 the values 2 and 4 become 0.5 and 1.
    matColSum(0, 0, 2, 2, alpha, A.data(), beta, z.data());
    EXPECT_TRUE(Same(zwant, z));
  }
  {
    std::vector<float> y = rng.floats(rows), want = y;
    for (int i = 0; i < rows; ++i) {
      float s = 0.0f;
      for (int j = 0; j < cols; ++j) s += A[i * ld + j];
      // Unlike the column sum, alpha is applied once, to the finished row sum.
      want[i] = beta * want[i] + alpha * s;
    }
    matRowSum(0, rows, cols, ld, alpha, A.data(), beta, y.data());
    EXPECT_TRUE(Same(want, y));
  }
  {
    // want starts as a copy of the whole of C, so the two gap cells at the end of each row are
    // compared too and must keep their old values.
    std::vector<float> C = rng.floats(rows * ld), want = C;
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) want[i * ld + j] = alpha * x[j] + beta * want[i * ld + j];
    matAddRowVector(0, rows, cols, ld, alpha, x.data(), beta, C.data());
    EXPECT_TRUE(Same(want, C));
  }
  {
    std::vector<float> C = rng.floats(rows * ld), want = C;
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) want[i * ld + j] = alpha * x[i] + beta * want[i * ld + j];
    matAddColVector(0, rows, cols, ld, alpha, x.data(), beta, C.data());
    EXPECT_TRUE(Same(want, C));
  }
}

TEST(MatHelpers, RowMaxMeanAndRmsUseEachRowOnly) {
  const int rows = 3, cols = 6, ld = 8;
  ov::test::Rng rng(9);
  std::vector<float> in = rng.floats(rows * ld, -3.0f, 3.0f);
  in[1 * ld + 7] = 100.0f;  // past cols: must not count as row 1's maximum
  // Everything starts at 5, and both buffers are carried through the three calls below, so columns
  // 6 and 7 must still hold 5 at the end.
  std::vector<float> out(rows * ld, 5.0f), want = out;
  for (int i = 0; i < rows; ++i) {
    float m = in[i * ld];
    for (int j = 1; j < cols; ++j) m = in[i * ld + j] > m ? in[i * ld + j] : m;
    for (int j = 0; j < cols; ++j) want[i * ld + j] = in[i * ld + j] - m;
  }
  matSubRowMax(0, rows, cols, ld, in.data(), out.data());
  EXPECT_TRUE(Same(want, out));
  for (int i = 0; i < rows; ++i) {
    // After the subtraction the largest element is m - m = 0 and the others are at most 0.
    // Starting from -1 lets a row whose maximum was taken wrongly show up as a value other than 0.
    float mx = -1.0f;
    for (int j = 0; j < cols; ++j) mx = std::fmax(mx, out[i * ld + j]);
    EXPECT_EQ(mx, 0.0f);
  }

  // The mean is the sum times a float reciprocal of 6, not a division by 6, which may round
  // differently. The RMS reference below uses the same constant.
  const float c = float(1.0 / cols);
  for (int i = 0; i < rows; ++i) {
    float s = 0.0f;
    for (int j = 0; j < cols; ++j) s += in[i * ld + j];
    for (int j = 0; j < cols; ++j) want[i * ld + j] = in[i * ld + j] - s * c;
  }
  matSubRowMean(0, rows, cols, ld, in.data(), out.data());
  EXPECT_TRUE(Same(want, out));

  for (int i = 0; i < rows; ++i) {
    float q = 0.0f;
    for (int j = 0; j < cols; ++j) q += in[i * ld + j] * in[i * ld + j];
    // c * q is rounded to float, while the root and the added epsilon are in double. The epsilon
    // keeps the divisor above zero for a row of zeros.
    const float d = float(std::sqrt(double(c * q)) + double(1e-9f));
    for (int j = 0; j < cols; ++j) want[i * ld + j] = in[i * ld + j] / d;
  }
  matNormalizeRowsRms(rows, cols, ld, 1e-9f, in.data(), out.data());
  EXPECT_TRUE(Same(want, out));
}

TEST(MatHelpers, SoftmaxRowsFastAndSlowPaths) {
  // Eleven columns make two groups of four and a tail of three, so both summing loops run.
  const int rows = 2, cols = 11, ld = 12;
  ov::test::Rng rng(13);
  std::vector<float> in = rng.floats(rows * ld, -4.0f, 4.0f);
  // Fast path: exponential, four lane sums then the tail, one reciprocal.
  std::vector<float> want(rows * ld, 0.0f);
  for (int i = 0; i < rows; ++i) {
    float* w = want.data() + i * ld;
    // The reference takes its exponentials from vecExp itself, so this part tests the summing and
    // scaling around them, not the accuracy of the exponential.
    vecExp(cols, in.data() + i * ld, w);
    float l[4] = {0, 0, 0, 0};
    int j = 0;
    for (; j + 4 <= cols; j += 4)
      for (int k = 0; k < 4; ++k) l[k] += w[j + k];
    // The lanes are added strictly left to right, and the tail follows one element at a time;
    // pairing the lanes could change the last bit.
    float s = ((l[0] + l[1]) + l[2]) + l[3];
    for (; j < cols; ++j) s += w[j];
    const float r = 1.0f / s;
    for (j = 0; j < cols; ++j) w[j] = w[j] * r;
  }
  // An alpha of 1.000001 with a beta of 0.000001 must give the same bytes as exactly 1 and 0, so
  // the fast path is chosen with a tolerance and alpha is not multiplied in.
  for (auto ab : {std::pair<float, float>{1.0f, 0.0f}, {1.000001f, 0.000001f}}) {
    std::vector<float> out(rows * ld, 0.0f);
    matSoftmaxRows(0, rows, cols, ld, ab.first, in.data(), ab.second, out.data());
    EXPECT_TRUE(Same(want, out)) << "alpha " << ab.first;
  }
  // Slow path: rows sum to alpha; double-precision exponentials.
  std::vector<float> out(rows * ld, 1.0f), slow = out;
  matSoftmaxRows(0, rows, cols, ld, 2.0f, in.data(), 0.5f, out.data());
  for (int i = 0; i < rows; ++i) {
    float s = 0.0f;
    // The running sum is narrowed to float after every addition, although each addition is done in
    // double.
    for (int j = 0; j < cols; ++j) s = float(double(s) + std::exp(double(in[i * ld + j])));
    double total = 0.0;
    for (int j = 0; j < cols; ++j) {
      const double v = std::exp(double(in[i * ld + j])) * 2.0 / double(s);
      slow[i * ld + j] = float(double(0.5f * slow[i * ld + j]) + v);
      // total leaves out the beta * out share, which is why it should come to alpha = 2 and not to
      // 2 plus the old contents.
      total += v;
    }
    EXPECT_NEAR(total, 2.0, 1e-5);
  }
  EXPECT_TRUE(Same(slow, out));
}

TEST(MatHelpers, TransposeCoversBlocksAndEdges) {
  struct Case {
    int rows, cols, ldIn, ldOut;
  } cases[] = {
      {100, 70, 70, 100}, {130, 129, 131, 133}, {64, 64, 64, 64}, {3, 5, 6, 4}, {1, 1, 1, 1}};
  for (const Case& c : cases) {
    ov::test::Rng rng(c.rows * 1000 + c.cols);
    std::vector<float> in = rng.floats(size_t(c.rows) * c.ldIn);
    Floats out(size_t(c.cols) * c.ldOut);
    out.fill(-7.0f);
    matTranspose(0, c.rows, c.cols, c.ldIn, in.data(), c.ldOut, out.data());
    for (int j = 0; j < c.cols; ++j)
      for (int i = 0; i < c.ldOut; ++i) {
        // Input element (i, j) lands at output (j, i). For {3, 5, 6, 4} the output has five rows
        // of stride 4, and index 3 in each of them is past the three input rows, so it must keep
        // -7.
        const float want = i < c.rows ? in[size_t(i) * c.ldIn + j] : -7.0f;
        ASSERT_EQ(want, out[size_t(j) * c.ldOut + i]) << c.rows << "x" << c.cols;
      }
  }
}

// alpha is 3 in every case. A sum of 0.5 + 0.5 = 1 gives 3, while 0.999 is cleared to 0 and then
// gains 2 * 1.5 = 3 from beta. The cases that pair an old NaN with beta 0 also show that the old
// output is not read.
TEST(MatHelpers, GetSumThresholdAndBeta) {
  struct Case {
    std::vector<float> row;
    float beta, old, want;
  } cases[] = {
      {{0.5f, 0.499f}, 0.0f, kNaN, 0.0f},  // below 1: cleared
      {{0.5f, 0.5f}, 0.0f, kNaN, 3.0f},    // exactly 1: scaled
      {{0.5f, 0.499f}, 2.0f, 1.5f, 3.0f},  // cleared, plus beta * out
      {{2.0f, kNaN}, 0.0f, 0.0f, kNaN},    // NaN sum is scaled, not cleared
      {{}, 1.0f, 4.0f, 4.0f},              // no columns: 0 + beta * out
  };
  for (const Case& c : cases) {
    float out = c.old;
    getSumKernel(0, 1, int(c.row.size()), 3.0f, c.row.data(), c.beta, &out);
    EXPECT_TRUE(Same(&c.want, &out, 1)) << c.row.size() << " beta " << c.beta;
  }
}

}  // namespace
