// Vector exponential and the softmax step kernels.
#include <cfloat>
#include <cmath>
#include <limits>

#include "kernel_test.h"
#include "kl/softmax_kernels.h"

using kgt::Floats;
using kgt::Same;

namespace {

// Checks the vector exponential against two scalar models, because groups of four elements and the
// up to three left over follow different arithmetic and each must match bit for bit. laneModel
// stands for the groups and tailModel for the rest. The softmax steps are then run as a chain,
// where the maximum feeds the subtraction, its differences feed the exponential and sum, and that
// sum feeds the scaling.
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Expected from 88.3762589 upwards. The tail model returns it outright above that limit, while the
// lane model arrives at it by computing from the clamped input.
const float kOverflow = 2.40614363e+38f;

// Keeps the sign of the zero, and lets NaN through because the comparison is false for it.
float flushed(float v) { return std::fabs(v) < FLT_MIN ? std::copysign(0.0f, v) : v; }
// Writes the biased exponent straight into the float's bits, so n = 0 gives 127 << 23, which is
// 1.0. At n = -127 the field is 0 and the result is 0.0, which the lowest inputs rely on.
float pow2(int n) { return kgt::bitsToFloat(uint32_t(n + 127) << 23); }

// A vector lane, step by step in float.
float laneModel(float x) {
  // Must come before the clamp: fmin and fmax return the other operand for a NaN, which would turn
  // it into a limit.
  if (std::isnan(x)) return x;
  x = flushed(x);
  x = std::fmin(x, 88.3762589f);
  x = std::fmax(x, -88.3762589f);
  const float fx = x * 1.44269502f + 0.5f;
  // Truncation plus the correction makes a floor. For x = -1, fx is about -0.94, trunc gives 0,
  // which is greater, so f becomes -1 and r about -0.307.
  float f = std::trunc(fx);
  if (f > fx) f -= 1.0f;
  // ln 2 is subtracted in two parts. The first constant has so few significant bits that its
  // product with f is exact, and the second restores the small difference.
  float r = x - f * 0.693359375f;
  r = r - f * -2.12194442e-4f;
  float y = 1.98756912e-4f * r + 1.39819994e-3f;
  y = y * r + 8.33345205e-3f;
  y = y * r + 4.16657962e-2f;
  y = y * r + 1.66666657e-1f;
  y = y * r + 0.5f;
  float e = r + y * (r * r);
  e = e + 1.0f;
  return flushed(e * pow2(int(f)));
}

// The scalar tail: double polynomial, floor in double.
float tailModel(float x) {
  if (std::isnan(x)) return x;
  if (x > 88.3762589f) return kOverflow;
  if (x < -88.3762589f) return 0.0f;
  const float t = x * 1.44269502f;
  const float f = float(std::floor(double(t) + 0.5));
  const float r = x - f * 0.693359375f - f * -2.12194442e-4f;
  // r * r is rounded to float before it is widened, and e is narrowed before the scaling. Keeping
  // either in double could change the last bit.
  const double rd = r, rr = double(r * r);
  double y = 1.9875691500e-4 * rd + 1.3981999507e-3;
  y = y * rd + 8.3334519073e-3;
  y = y * rd + 4.1665795894e-2;
  y = y * rd + 1.6666665459e-1;
  y = y * rd + 5.0000001201e-1;
  const double e = rd + y * rr + 1.0;
  return float(e) * pow2(int(f));
}

#if defined(__arm__)
// Both sweep sizes are 3 past a multiple of 4, so a sweep ends with a tail of three values.
constexpr int kSweep = 2003;
#else
constexpr int kSweep = 40003;
#endif

TEST(VecExp, LanesAndTailFollowTheirModelsBitForBit) {
  ov::test::Rng rng(21);
  std::vector<float> x = rng.floats(kSweep, -90.0f, 90.0f);
  Floats y(x.size());
  vecExp(int(x.size()), x.data(), y.data());
  const size_t vec = x.size() / 4 * 4;
  std::vector<float> want(x.size());
  for (size_t i = 0; i < x.size(); ++i) want[i] = i < vec ? laneModel(x[i]) : tailModel(x[i]);
  EXPECT_TRUE(Same(want, y.vec()));
}

TEST(VecExp, WithinTwoUlpOfDoubleInTheNormalRange) {
  ov::test::Rng rng(22);
  // exp(-87) is still above FLT_MIN and 88 is below the clamp, so neither flushing nor saturation
  // disturbs the error bound.
  std::vector<float> x = rng.floats(kSweep, -87.0f, 88.0f);
  std::vector<float> y(x.size());
  vecExp(int(x.size()), x.data(), y.data());
  for (size_t i = 0; i < x.size(); ++i) {
    const float want = float(std::exp(double(x[i])));
    ASSERT_LE(ov::test::ulp_distance(want, y[i]), 2u) << "x=" << x[i];
  }
}

TEST(VecExp, SpecialValuesInLanesAndTail) {
  struct Case {
    float x, want;
  } cases[] = {
      {0.0f, 1.0f},         {88.3762589f, kOverflow}, {100.0f, kOverflow}, {kInf, kOverflow},
      {-88.3762589f, 0.0f}, {-1000.0f, 0.0f},         {-kInf, 0.0f},       {kNaN, kNaN},
  };
  for (const Case& c : cases) {
    // n = 5: four lanes and one tail value carry the same input.
    float x[5] = {c.x, c.x, c.x, c.x, c.x}, y[5];
    vecExp(5, x, y);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(Same(&c.want, &y[i], 1)) << "x=" << c.x << " i=" << i;
  }
  // Lanes flush results below the smallest normal float; the tail keeps them.
  float x[5] = {-87.5f, -87.5f, -87.5f, -87.5f, -87.5f}, y[5];
  vecExp(5, x, y);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(y[i], 0.0f);
  EXPECT_GT(y[4], 0.0f);
  EXPECT_LT(y[4], FLT_MIN);
}

TEST(VecExp, InPlaceAndShortCounts) {
  // Counts of 0 and -2 must write nothing, and n = 3 must leave y[3] at 0.5. Below four elements
  // only the tail arithmetic applies.
  for (int n : {0, -2, 1, 3}) {
    Floats y(4);
    y.fill(0.5f);
    vecExp(n, y.data(), y.data());
    for (int i = 0; i < 4; ++i) {
      const float want = i < n ? tailModel(0.5f) : 0.5f;
      EXPECT_TRUE(Same(&want, &y[i], 1)) << n;
    }
  }
}

TEST(SoftmaxSteps, MaxSubtractExpSumScale) {
  for (uint32_t n : {0u, 3u, 4u, 5u, 10u, 19u}) {
    SCOPED_TRACE(n);
    ov::test::Rng rng(n + 1);
    Floats x(rng.floats(n, -5.0f, 5.0f));
    float m = 0.0f;
    softmaxMaxKernel(n, x.data(), &m);
    float want = -FLT_MAX;
    for (uint32_t i = 0; i < n; ++i) want = std::fmax(want, x[i]);
    EXPECT_EQ(want, m);

    Floats d(n);
    softmaxSubtractKernel(n, m, x.data(), d.data());
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(x[i] - m, d[i]);

    Floats e(n);
    // A start value no sum of exponentials can have, so for n = 0 the kernel must store 0 itself.
    float sum = -1.0f;
    softmaxExpSumKernel(n, d.data(), e.data(), &sum);
    std::vector<float> ew(n);
    vecExp(int(n), d.data(), ew.data());
    EXPECT_TRUE(Same(ew, e.vec()));
    float l[4] = {0, 0, 0, 0}, tail = 0.0f;
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4)
      for (int k = 0; k < 4; ++k) l[k] += ew[i + k];
    for (; i < n; ++i) tail += ew[i];
    // Float addition depends on order, so the four lane sums are added first and the tail last.
    // With n = 10, elements 8 and 9 go to the tail.
    const float sw = (((l[0] + l[1]) + l[2]) + l[3]) + tail;
    EXPECT_TRUE(Same(&sw, &sum, 1));

    softmaxScaleKernel(n, sum, e.data());
    // The reciprocal is rounded once and then multiplied; dividing by sum directly could differ in
    // the last bit.
    const float r = 1.0f / sum;
    for (uint32_t j = 0; j < n; ++j) ASSERT_EQ(ew[j] * r, e[j]);
  }
}

TEST(SoftmaxSteps, ScaleByZeroGivesInfinityAndNaN) {
  float y[5] = {0.0f, 1.0f, 0.0f, 1.0f, 2.0f};
  softmaxScaleKernel(5, 0.0f, y);
  EXPECT_TRUE(std::isnan(y[0]));
  EXPECT_EQ(y[1], kInf);
  EXPECT_EQ(y[4], kInf);
}

}  // namespace
