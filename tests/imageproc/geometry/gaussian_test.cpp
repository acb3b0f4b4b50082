/*
 * Checks the Gaussian coefficients and the blur drivers for one, three and four channels, in bytes
 * and floats. The reference filters rows into an intermediate image and then columns. It takes its
 * coefficients from gaussianKernel itself, so it verifies only the filtering, and a separate test
 * pins the coefficients. Hand-worked rows then fix edge mirroring, rounding, the even-size shift
 * and sigma truncation.
 */
#include <imageproc/image_kernels.h>

#include <cmath>
#include <vector>

#include "geometry_test_util.h"

using geo_test::Image;

namespace {

std::vector<float> coefficients(double sigma, int size) {
  std::vector<float> c(size);
  gaussianKernel(c.data(), sigma, size);
  return c;
}

// Folds once about the edge sample: -1 becomes 1 and n becomes n - 2. The index must lie within
// -(n - 1) to 2n - 2, so size 7, which reaches 3, needs a side of at least 4.
int reflect(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); }

// No lower clamp is needed, since byte inputs and positive coefficients can't sum below zero.
uint8_t roundByte(float s) {
  const float v = s + 0.5f;
  return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

// Two passes written per output sample; 8-bit results rounded in both passes.
template <typename T>
std::vector<T> refBlur(const std::vector<T>& in, int w, int h, int cn, int size, float sigma) {
  // gaussianKernel honours a fractional sigma, so the fraction has to be dropped before the call
  // to match the drivers.
  const std::vector<float> k = coefficients(std::trunc(static_cast<double>(sigma)), size);
  // For even sizes the window leans left: size 4 reads x - 2 to x + 1.
  const int half = size / 2;
  auto finish = [](float s) -> T {
    if constexpr (std::is_same_v<T, uint8_t>)
      return roundByte(s);
    else
      return s;
  };
  // mid has the sample type, so for bytes the second pass reads values that have already lost
  // their fraction.
  std::vector<T> mid(in.size()), out(in.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < cn; ++c) {
        float s = 0;
        for (int t = 0; t < size; ++t)
          s += k[t] * static_cast<float>(in[(y * w + reflect(x - half + t, w)) * cn + c]);
        mid[(y * w + x) * cn + c] = finish(s);
      }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < cn; ++c) {
        float s = 0;
        for (int t = 0; t < size; ++t)
          s += k[t] * static_cast<float>(mid[(reflect(y - half + t, h) * w + x) * cn + c]);
        out[(y * w + x) * cn + c] = finish(s);
      }
  return out;
}

using BlurU8 = void (*)(int32_t, int32_t, int32_t, const uint8_t*, int32_t, float, int32_t,
                        uint8_t*);
using BlurF32 = void (*)(int32_t, int32_t, int32_t, const float*, int32_t, float, int32_t, float*);

// The destination gets one more padding byte than the source, so a driver that mixed up the two
// strides would fail.
std::vector<uint8_t> runU8(BlurU8 fn, const std::vector<uint8_t>& in, int w, int h, int cn,
                           int size, float sigma, int pad = 0) {
  Image src(w, h, cn, pad), dst(w, h, cn, pad + 1);
  for (int y = 0; y < h; ++y) std::memcpy(src.row(y), &in[static_cast<size_t>(y) * w * cn], w * cn);
  fn(h, w, src.stride, src.data(), size, sigma, dst.stride, dst.data());
  EXPECT_TRUE(dst.paddingUntouched());
  return dst.packed();
}

}  // namespace

TEST(GaussianKernel, FixedTableAndComputedCoefficients) {
  EXPECT_EQ(coefficients(0, 1), std::vector<float>({1.0f}));
  EXPECT_EQ(coefficients(0, 3), std::vector<float>({0.25f, 0.5f, 0.25f}));
  EXPECT_EQ(coefficients(-1, 5), std::vector<float>({0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f}));
  EXPECT_EQ(coefficients(0, 7), std::vector<float>({0.03125f, 0.109375f, 0.21875f, 0.28125f,
                                                    0.21875f, 0.109375f, 0.03125f}));
  // A positive sigma bypasses the fixed values even at size 3: exp(-1/8) is 0.8825, and 1 / (1 + 2
  // * 0.8825) gives the centre 0.3617.
  const std::vector<float> s2 = coefficients(2, 3);
  EXPECT_NEAR(s2[0], 0.3191678f, 1e-7);
  EXPECT_NEAR(s2[1], 0.3616645f, 1e-7);
  EXPECT_EQ(s2[0], s2[2]);
  // Size 9 without sigma uses sigma 1.7; size 4 uses 0.95.
  EXPECT_EQ(coefficients(0, 9), coefficients(1.7, 9));
  EXPECT_EQ(coefficients(0, 4), coefficients(0.95, 4));
  // The computed form: exp(-x^2 / (2 sigma^2)) normalised in double.
  const std::vector<float> c = coefficients(1.3, 6);
  double raw[6], sum = 0;
  for (int i = 0; i < 6; ++i) {
    // Six samples centre on 2.5, so x runs from -2.5 to 2.5. The comparison is exact, so rounding
    // each term to float before summing and multiplying by the reciprocal are both part of the
    // expected result.
    const double x = i - 2.5, s = -0.5 / (1.3 * 1.3);
    raw[i] = static_cast<float>(std::exp((s * x) * x));
    sum += raw[i];
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c[i], static_cast<float>(raw[i] * (1.0 / sum)));
}

// All six drivers against the two-pass reference: odd and even sizes, widths across the
// 8-sample step and down to the smallest the mirror allows, padded strides.
TEST(GaussianBlur, DriversMatchTheTwoPassReference) {
  // Both tables are indexed by channel count; slots 0 and 2 stay null because the loop visits only
  // 1, 3 and 4.
  const BlurU8 u8[] = {nullptr, gaussianBlurPlane, nullptr, gaussianBlur3Channels,
                       gaussianBlur4Channels};
  const BlurF32 f32[] = {nullptr, gaussianBlurPlaneF32, nullptr, gaussianBlur3ChannelsF32,
                         gaussianBlur4ChannelsF32};
  struct Case {
    int w, h, size;
    float sigma;
  } cases[] = {{1, 1, 1, 0},  {17, 3, 3, 0}, {9, 11, 7, 0}, {4, 4, 7, 0},     {23, 5, 5, 1.5f},
               {16, 9, 4, 0}, {2, 2, 2, 0},  {13, 8, 9, 0}, {31, 6, 7, 2.7f}, {8, 8, 6, 3}};
  ov::test::Rng rng(11);
  for (int cn : {1, 3, 4})
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message()
                   << "cn " << cn << " " << k.w << "x" << k.h << " size " << k.size);
      const size_t n = static_cast<size_t>(k.w) * k.h * cn;
      const std::vector<uint8_t> in = rng.bytes(n);
      EXPECT_EQ(runU8(u8[cn], in, k.w, k.h, cn, k.size, k.sigma, 3),
                refBlur<uint8_t>(in, k.w, k.h, cn, k.size, k.sigma));

      const std::vector<float> fin = rng.floats(n, -100.0f, 100.0f);
      ov::test::GuardedBuffer src(n * 4), dst(n * 4);
      std::memcpy(src.data(), fin.data(), n * 4);
      f32[cn](k.h, k.w, k.w * cn, src.as<float>(), k.size, k.sigma, k.w * cn, dst.as<float>());
      const std::vector<float> want = refBlur<float>(fin, k.w, k.h, cn, k.size, k.sigma);
      // Zero ULP allows no rounding difference, so changing the order of additions in the
      // reference could make this fail.
      EXPECT_TRUE(ov::test::FloatsWithinUlp(want.data(), dst.as<float>(), n, 0));
    }
}

// Worked rows: mirror without repeating the edge, half-up rounding in both passes, the
// half-position shift of even sizes, sigma truncated to a whole number.
TEST(GaussianBlur, WorkedRows) {
  {
    std::vector<uint8_t> in(20 * 3, 0);
    for (int y = 0; y < 3; ++y) in[y * 20 + 1] = 100;
    const std::vector<uint8_t> out = runU8(gaussianBlurPlane, in, 20, 3, 1, 3, 0);
    // At column 0 the left neighbour mirrors to column 1, so 0.25 * 100 + 0.25 * 100 gives 50.
    // Column 1 gets 0.5 * 100 and column 2 gets 25. The rows are equal, so the vertical pass
    // changes nothing.
    const uint8_t want[] = {50, 50, 25, 0, 0};
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(out[y * 20 + x], want[x]);
  }
  {
    std::vector<uint8_t> in(20 * 6, 0);
    for (int y = 0; y < 6; y += 2)
      for (int x = 0; x < 20; ++x) in[y * 20 + x] = 1;
    // Rows alternate between 1 and 0, so the vertical pass yields 0.5 on each row, either from the
    // centre or from two neighbours, and half-up rounding makes it 1.
    for (uint8_t v : runU8(gaussianBlurPlane, in, 20, 6, 1, 3, 0)) ASSERT_EQ(v, 1);
  }
  {
    std::vector<uint8_t> in(10 * 3, 0);
    for (int y = 0; y < 3; ++y) in[y * 10 + 2] = 100;
    const std::vector<uint8_t> out = runU8(gaussianBlurPlane, in, 10, 3, 1, 2, 0);
    // Size 2 averages x - 1 and x, so the spike at column 2 spreads to columns 2 and 3 at 50 each.
    const uint8_t want[] = {0, 0, 50, 50, 0, 0};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(out[10 + x], want[x]);
  }
  ov::test::Rng rng(5);
  const std::vector<uint8_t> in = rng.bytes(12 * 12);
  EXPECT_EQ(runU8(gaussianBlurPlane, in, 12, 12, 1, 1, 3), in);
  // Sigma 0.9 truncates to 0 and 1.9 to 1, so each pair must agree byte for byte.
  EXPECT_EQ(runU8(gaussianBlurPlane, in, 12, 12, 1, 7, 0.9f),
            runU8(gaussianBlurPlane, in, 12, 12, 1, 7, 0));
  EXPECT_EQ(runU8(gaussianBlurPlane, in, 12, 12, 1, 5, 1.9f),
            runU8(gaussianBlurPlane, in, 12, 12, 1, 5, 1));
  const std::vector<uint8_t> flat(9 * 7, 173);
  EXPECT_EQ(runU8(gaussianBlur3Channels, std::vector<uint8_t>(9 * 7 * 3, 173), 9, 7, 3, 7, 0),
            std::vector<uint8_t>(9 * 7 * 3, 173));
  EXPECT_EQ(runU8(gaussianBlurPlane, flat, 9, 7, 1, 9, 0), flat);
}
