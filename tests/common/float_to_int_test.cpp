/*
 * Pins three float to int32 conversions at the edges of the int range through tables of cases.
 * truncToInt and clampToInt report success and leave the output alone when they refuse, while
 * roundToInt has no failure result and saturates instead.
 */
#include <ov/float_to_int.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

constexpr float kNaN = NAN;
constexpr float kInf = INFINITY;
// No accepted case yields this value, so finding it afterwards proves that the output was not
// written.
constexpr int32_t kUntouched = -7;

}  // namespace

// The bounds are part of each rule: callers' results at the edges of the int range depend on
// them (a written box, a face square, a patch corner).
TEST(FloatToInt, TruncatesInsideTheLimitOnly) {
  struct Case {
    float v, limit;
    bool ok;
    int32_t out;
  };
  // Floats just below 2^31 are 128 apart. The default limit accepts 2^31 - 256 but refuses 2^31 -
  // 128, which the wider limit k2p31 accepts. A value equal to the limit is refused on both sides,
  // so -2^31 fails although int32 can hold it.
  const float kDefault = ov::kIntConversionLimit, k2p31 = 2147483648.0f, k2p24 = 16777216.0f;
  const Case cases[] = {
      {1.9f, kDefault, true, 1},
      {-1.9f, kDefault, true, -1},
      {-0.5f, kDefault, true, 0},
      {2147483392.0f, kDefault, true, 2147483392},
      {-2147483392.0f, kDefault, true, -2147483392},
      {2147483520.0f, kDefault, false, kUntouched},
      {-2147483520.0f, kDefault, false, kUntouched},
      {kNaN, kDefault, false, kUntouched},
      {-kInf, kDefault, false, kUntouched},
      {2147483520.0f, k2p31, true, 2147483520},
      {-2147483520.0f, k2p31, true, -2147483520},
      {2147483648.0f, k2p31, false, kUntouched},
      {-2147483648.0f, k2p31, false, kUntouched},
      {16777215.0f, k2p24, true, 16777215},
      {-16777215.0f, k2p24, true, -16777215},
      {16777216.0f, k2p24, false, kUntouched},
      {-16777216.0f, k2p24, false, kUntouched},
  };
  for (const Case& c : cases) {
    int32_t out = kUntouched;
    EXPECT_EQ(ov::truncToInt(c.v, &out, c.limit), c.ok) << c.v << " below " << c.limit;
    EXPECT_EQ(out, c.out) << c.v << " below " << c.limit;
  }
  int32_t out = kUntouched;
  EXPECT_TRUE(ov::truncToInt(-2147483392.0f, &out));  // the default limit
  EXPECT_EQ(out, -2147483392);
}

// Saturation starts before the int range ends: 2147483520 would fit an int32 but gives INT32_MAX.
// NaN gives INT32_MIN.
TEST(FloatToInt, RoundsHalvesAwayAndSaturatesBeyondTheLimit) {
  const struct {
    float v;
    int32_t out;
  } cases[] = {
      {2.5f, 3},
      {-2.5f, -3},
      {2.49f, 2},
      {-0.4f, 0},
      {2147483392.0f, 2147483392},
      {-2147483392.0f, -2147483392},
      {2147483520.0f, INT32_MAX},
      {-2147483520.0f, INT32_MIN},
      {kInf, INT32_MAX},
      {-kInf, INT32_MIN},
      {kNaN, INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(ov::roundToInt(c.v), c.out) << c.v;
}

// Out-of-range values and infinities succeed with the nearer bound, and only NaN is refused.
// INT32_MAX has no exact float, so 2147483648.0f must still come out as INT32_MAX.
TEST(FloatToInt, ClampsThenTruncates) {
  const struct {
    float v;
    int32_t lo, hi;
    bool ok;
    int32_t out;
  } cases[] = {
      {3.9f, 0, 10, true, 3},
      {-3.9f, -10, 10, true, -3},
      {-5.7f, 0, 10, true, 0},
      {12.3f, 0, 10, true, 10},
      {-0.9f, 0, 10, true, 0},
      {1e10f, INT32_MIN, INT32_MAX, true, INT32_MAX},
      {2147483648.0f, INT32_MIN, INT32_MAX, true, INT32_MAX},
      {-1e10f, INT32_MIN, INT32_MAX, true, INT32_MIN},
      {kInf, -(1 << 30), 99, true, 99},
      {-kInf, -(1 << 30), 99, true, -(1 << 30)},
      {kNaN, INT32_MIN, INT32_MAX, false, kUntouched},
  };
  for (const auto& c : cases) {
    int32_t out = kUntouched;
    EXPECT_EQ(ov::clampToInt(c.v, c.lo, c.hi, &out), c.ok) << c.v;
    EXPECT_EQ(out, c.out) << c.v;
  }
}
