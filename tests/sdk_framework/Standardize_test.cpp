/*
 * Checks the scaling of float vectors to zero mean and unit sample deviation, the byte-to-float
 * conversion, and the image routine that combines the two. Vectors are overwritten in place, so
 * expected values are computed from the input before the call. Results are compared within a
 * tolerance, while the conversion must be exact.
 */
#include "Standardize.h"

#include <gtest/gtest.h>
#include <ov_test.h>

#include <cmath>
#include <vector>

using namespace imgbase;

TEST(Standardize, WorkedVectors) {
  float v[4] = {1, 2, 3, 4};
  standardizeVector(v, 4);
  // The mean is 2.5 and the squared deviations sum to 5; dividing by n - 1 = 3 gives a deviation
  // of 1.29099, and -1.5 / 1.29099 = -1.1619.
  const float want[4] = {-1.1619f, -0.3873f, 0.3873f, 1.1619f};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(v[i], want[i], 1e-4);
  std::vector<float> flat(37, 200.0f);
  standardizeVector(flat.data(), 37);
  // Each deviation is 0, and the result must be 0 rather than the NaN of 0 / 0.
  for (float x : flat) EXPECT_EQ(x, 0.0f);
  float single = 5.0f;
  standardizeVector(&single, 1);
  // With one value n - 1 is 0, so the variance is 0 / 0.
  EXPECT_TRUE(std::isnan(single));
  float keep = 3.0f;
  standardizeVector(&keep, 0);
  standardizeVector(&keep, -4);
  EXPECT_EQ(keep, 3.0f);
}

TEST(Standardize, MatchesDoubleReferenceAtEveryAlignment) {
  ov::test::Rng rng(61);
  for (int n = 2; n <= 67; n += 5)
    for (int offset = 0; offset < 4; ++offset) {
      // The vector ends at a guard page; offsets move the aligned middle around.
      ov::test::GuardedBuffer buf(static_cast<size_t>(n + offset) * 4, true);
      float* x = buf.as<float>() + offset;
      rng.fill_floats(x, n, -50.0f, 250.0f);
      double mean = 0, sq = 0;
      for (int i = 0; i < n; ++i) mean += x[i];
      mean /= n;
      for (int i = 0; i < n; ++i) sq += (x[i] - mean) * (x[i] - mean);
      // The small term keeps the divisor above zero for a constant vector.
      const double sd = std::sqrt(sq / (n - 1)) + 1e-6;
      std::vector<double> want(n);
      for (int i = 0; i < n; ++i) want[i] = (x[i] - mean) / sd;
      standardizeVector(x, n);
      for (int i = 0; i < n; ++i)
        ASSERT_NEAR(x[i], want[i], 2e-5 * (std::fabs(want[i]) + 1)) << n << "/" << offset;
    }
}

TEST(Standardize, WidenAndImage) {
  ov::test::Rng rng(62);
  for (int n : {1, 15, 16, 17, 100}) {
    ov::test::GuardedBuffer b(n), f(static_cast<size_t>(n) * 4);
    rng.fill_bytes(b.data(), n);
    convertU8ToFloat(b.data(), f.as<float>(), n, 1);
    for (int i = 0; i < n; ++i) ASSERT_EQ(f.as<float>()[i], b.data()[i]);
  }
  alignas(16) uint8_t src[32];
  alignas(16) float dst[32];
  for (int i = 0; i < 32; ++i) src[i] = static_cast<uint8_t>(i * 7);
  convertU8ToFloat(src, dst, 8, 4);  // aligned vector path
  for (int i = 0; i < 32; ++i) EXPECT_EQ(dst[i], src[i]);
  float untouched[3] = {9, 9, 9};
  convertU8ToFloat(src, untouched, 3, 0);
  EXPECT_EQ(untouched[0], 9.0f);

  // Image: rows converted through the strides, then one packed vector standardised.
  const int W = 9, H = 5;
  // Rows are 12 bytes apart but 9 wide. The 3 padding bytes are random too, so reading them as
  // pixels would disturb the result.
  std::vector<uint8_t> grey(12 * H);
  rng.fill_bytes(grey.data(), grey.size());
  CImageRef<uint8_t> s(grey.data(), W, H, 12);
  std::vector<float> out(W * H);
  CImageRef<float> d(out.data(), W, H);
  standardizeFloatImage(s, d);
  std::vector<float> want(W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) want[y * W + x] = grey[y * 12 + x];
  standardizeVector(want.data(), W * H);
  // The two vectors may be aligned differently: the reciprocal estimate covers other lanes.
  for (int i = 0; i < W * H; ++i) EXPECT_NEAR(out[i], want[i], 2e-5 * (std::fabs(want[i]) + 1));
  // A destination that cannot hold the source, or is not packed, is left alone.
  std::vector<float> small(W * (H - 1), 1.0f), padded(10 * H, 1.0f);
  // The first has one row too few; the second has a 40-byte pitch for rows of 36 bytes.
  CImageRef<float> ds(small.data(), W, H - 1), dp(padded.data(), W, H, 40);
  standardizeFloatImage(s, ds);
  standardizeFloatImage(s, dp);
  for (float v : small) EXPECT_EQ(v, 1.0f);
  for (float v : padded) EXPECT_EQ(v, 1.0f);
}
