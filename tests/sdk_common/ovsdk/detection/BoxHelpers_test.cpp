/*
 * Checks the numeric helpers around a detection network: histogram equalisation, box decoding from
 * offsets, overlap ratios, sort orders and the conversion of an image to planar floats. Each test
 * builds its input in memory, calls a helper directly and compares with values worked out by hand
 * or by a plain formula written in the test. Two small builders supply the boxes and image
 * records; apart from them the tests share nothing and can run in any order.
 */
#include "ovsdk/detection/BoxHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ov_test.h"

namespace ovsdk::detection {
namespace {

// Corners are inclusive pixel positions, so a side is r - l + 1 long: Box(0, 0, 15, 7) is 16 x 8.
CandidateBox Box(float l, float t, float r, float b) {
  CandidateBox c;
  c.left = l;
  c.top = t;
  c.right = r;
  c.bottom = b;
  return c;
}

TEST(EqualizeHistogram, Cases) {
  struct Case {
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
  };
  // A level maps to (c - c0) * 255 / n in integers, c being the running count up to it. The first
  // row gives (4 - 2) * 255 / 4 = 127, and a uniform image goes to 0 because c equals c0. In the
  // last row c0 is 2, covering levels 0 and 1, so both become 0 and level 2 becomes 1 * 255 / 4 =
  // 63.
  const Case cases[] = {
      {{0, 0, 255, 255}, {0, 0, 127, 127}},
      // Odd length: the last byte is neither counted nor changed, the divisor is still 3.
      // Counted {10, 20}: c0 = 1 at level 10, level 20 maps to (2 - 1) * 255 / 3 = 85.
      {{10, 20, 200}, {0, 85, 200}},
      {{7, 7, 7, 7, 7, 7}, {0, 0, 0, 0, 0, 0}},
      {{0, 1, 2, 3}, {0, 0, 63, 127}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> px = c.in;
    equalizeHistogram(px.data(), static_cast<int32_t>(px.size()));
    EXPECT_EQ(px, c.out);
  }
  // Null must return without a read. A single pixel is the odd last byte, so it keeps its value.
  equalizeHistogram(nullptr, 4);
  uint8_t one = 9;
  equalizeHistogram(&one, 1);
  EXPECT_EQ(one, 9);
}

// A frame large enough that (c - c0) * 255 overflows 32 bits: the darkest level holds half the
// pixels and the brightest the other half, so the brightest maps to 127.
TEST(EqualizeHistogram, LargeFrameSumsIn64Bits) {
  // Half the pixels times 255 is 2,167,500,000, just above the signed 32-bit limit of
  // 2,147,483,647.
  const int32_t n = 17000000;
  std::vector<uint8_t> px(static_cast<size_t>(n), 255);
  for (int32_t i = 0; i < n / 2; ++i) px[static_cast<size_t>(i)] = 0;
  equalizeHistogram(px.data(), n);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[static_cast<size_t>(n) - 1], 127);
}

TEST(ApplyBoxDeltas, ZeroOffsetsKeepTheBox) {
  CandidateBox b = Box(10.25f, 3.5f, 19.75f, 40.0f);
  // Compared exactly below: the trip through centre and size must give fractional corners back
  // unchanged.
  applyBoxDeltas(b, 0, 0, 0, 0);
  EXPECT_EQ(b.left, 10.25f);
  EXPECT_EQ(b.top, 3.5f);
  EXPECT_EQ(b.right, 19.75f);
  EXPECT_EQ(b.bottom, 40.0f);
}

TEST(ApplyBoxDeltas, ShiftAndScale) {
  // 16 x 8 box: centre (7.5, 3.5); dx 0.25 shifts by 4, dw ln 2 doubles the width to 32,
  // dy -0.5 shifts by -4, dh 0 keeps the height.
  CandidateBox b = Box(0, 0, 15, 7);
  applyBoxDeltas(b, 0.25f, -0.5f, static_cast<float>(std::log(2.0)), 0);
  // The new centre is 7.5 + 4 = 11.5 and half the inclusive width is (32 - 1) / 2 = 15.5, so left
  // is -4: the helper does not clamp to an image. The tolerance absorbs the rounding of ln 2 and
  // its exponential.
  EXPECT_NEAR(b.left, 11.5f - 15.5f, 1e-5);
  EXPECT_NEAR(b.right, 11.5f + 15.5f, 1e-5);
  EXPECT_FLOAT_EQ(b.top, -4.0f);
  EXPECT_FLOAT_EQ(b.bottom, 3.0f);
}

TEST(BoxOverlap, Cases) {
  const CandidateBox a = Box(10, 10, 19, 19);
  EXPECT_FLOAT_EQ(boxIoU(a, a), 1.0f);
  // Touching along the line x = 20: one column in common with inclusive corners.
  const CandidateBox touching = Box(19, 10, 28, 19);
  // The union is 100 + 100 - 10 = 190 pixels.
  EXPECT_FLOAT_EQ(boxIoU(a, touching), 10.0f / 190.0f);
  EXPECT_EQ(boxIoU(a, Box(30, 30, 39, 39)), 0.0f);
  EXPECT_FLOAT_EQ(boxIoU(a, Box(15, 10, 24, 19)), 50.0f / 150.0f);
  const CandidateBox inner = Box(12, 12, 15, 15);
  // The divisor is the smaller area, here 16 / 16, so a box inside another scores 1 in either
  // argument order.
  EXPECT_FLOAT_EQ(boxOverlapMax(a, inner), 1.0f);
  EXPECT_FLOAT_EQ(boxOverlapMax(inner, a), 1.0f);
  EXPECT_FLOAT_EQ(boxOverlapMax(a, Box(15, 10, 34, 19)), 50.0f / 100.0f);
  // Degenerate boxes give 0, not a division by zero.
  const CandidateBox empty = Box(5, 5, 4, 4);
  EXPECT_EQ(boxIoU(empty, empty), 0.0f);
  EXPECT_EQ(boxOverlapMax(empty, a), 0.0f);
}

TEST(Orderings, GreaterScoreFirstNaNLast) {
  const float nan = std::nanf("");
  EXPECT_TRUE(scoredIndexBefore({0.9f, 1}, {0.5f, 0}));
  EXPECT_FALSE(scoredIndexBefore({0.5f, 1}, {0.5f, 0}));
  // A plain > is false both ways against NaN, which would make NaN equivalent to every score and
  // break the strict weak ordering that std::sort requires.
  EXPECT_TRUE(scoredIndexBefore({-5.0f, 1}, {nan, 0}));
  EXPECT_FALSE(scoredIndexBefore({nan, 1}, {nan, 0}));
  CandidateBox hi, lo;
  hi.score = 2;
  lo.score = 1;
  EXPECT_TRUE(candidateBefore(hi, lo));
  EXPECT_FALSE(candidateBefore(lo, hi));
}

// The record only points into px, so the vector must outlive it and must not reallocate. Rows have
// no padding; NV21 passes bpp 1 because its stride is that of the luma row.
cv_image_t Image(std::vector<uint8_t>& px, cv_pixel_format f, int w, int h, int bpp) {
  cv_image_t im{};
  im.data = px.data();
  im.pixel_format = f;
  im.width = w;
  im.height = h;
  im.stride = w * bpp;
  return im;
}

TEST(ImageToBlob, GreyAndBgr) {
  const float mean[3] = {10, 20, 30};
  const float stdv[3] = {2, 4, 5};
  std::vector<uint8_t> grey = {10, 12, 30, 0, 255, 11};
  std::vector<float> out(6, -99);
  cv_image_t im = Image(grey, CV_PIX_FMT_GRAY8, 3, 2, 1);
  // Success returns the position just past the last float written, one per pixel for grey. Grey
  // uses only the first mean and deviation: (255 - 10) / 2 = 122.5.
  EXPECT_EQ(imageToBlob(im, mean, stdv, out.data()), out.data() + 6);
  EXPECT_EQ(out, (std::vector<float>{0, 1, 10, -5, 122.5f, 0.5f}));

  std::vector<uint8_t> bgr = {10, 20, 30, 12, 24, 35};  // two pixels
  std::vector<float> planes(6, -99);
  im = Image(bgr, CV_PIX_FMT_BGR888, 2, 1, 3);
  EXPECT_EQ(imageToBlob(im, mean, stdv, planes.data()), planes.data() + 6);
  // Interleaved pixels become one plane per channel in the source order B, G, R, each with its own
  // mean and deviation: (24 - 20) / 4 = 1.
  EXPECT_EQ(planes, (std::vector<float>{0, 1, 0, 1, 0, 1}));
}

TEST(ImageToBlob, Nv21UpsamplesChroma) {
  const int w = 4, h = 4;
  ov::test::Rng rng(7);
  std::vector<uint8_t> px = rng.bytes(static_cast<size_t>(w * h * 3 / 2));
  const float mean[3] = {1, 2, 3};
  const float stdv[3] = {1, 2, 4};
  ov::test::GuardedBuffer buf(3 * w * h * sizeof(float));
  float* out = buf.as<float>();
  cv_image_t im = Image(px, CV_PIX_FMT_NV21, w, h, 1);
  ASSERT_EQ(imageToBlob(im, mean, stdv, out), out + 3 * w * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Each 2 x 2 block of luma shares one chroma pair, stored after the w * h luma bytes. Pixel
      // (3, 2) reads the pair at 16 + 1 * 4 + 1 * 2 = 22.
      const size_t pair = static_cast<size_t>(w * h + (y / 2) * w + (x / 2) * 2);
      const float Y = px[static_cast<size_t>(y * w + x)];
      const float V = px[pair];
      const float U = px[pair + 1];
      EXPECT_EQ(out[y * w + x], (Y - 1) / 1) << x << "," << y;
      // The pair holds V before U, but the output planes run Y, U, V, so the two are swapped.
      EXPECT_EQ(out[w * h + y * w + x], (U - 2) / 2) << x << "," << y;
      EXPECT_EQ(out[2 * w * h + y * w + x], (V - 3) / 4) << x << "," << y;
    }
  }
}

// Every byte value in every plane, with settings whose divisions round: the formula per pixel,
// bit for bit (a zero deviation gives the same infinities and NaN).
TEST(ImageToBlob, EveryByteValueAsTheFormulaGivesIt) {
  const float settings[][2][3] = {{{127.5f, 103.94f, 116.78f}, {57.375f, 57.12f, 58.395f}},
                                  {{0.3f, -1.7f, 255.0f}, {0.0f, 3.0f, -0.1f}}};
  // Subtract, then divide, in float: multiplying by a reciprocal could round differently and fail
  // the bitwise comparison.
  const auto formula = [](uint8_t v, float m, float s) { return (static_cast<float>(v) - m) / s; };
  // Bytes are compared because == would reject matching NaNs and accept 0 for -0, which byte 255
  // gives with mean 255 and deviation -0.1.
  const auto same = [](const float* a, const float* b, size_t n) {
    return std::memcmp(a, b, n * sizeof(float)) == 0;
  };
  for (const auto& st : settings) {
    const float* mean = st[0];
    const float* stdv = st[1];
    std::vector<uint8_t> grey(256);
    // 7 is odd, so the products modulo 256 visit every byte value once.
    for (int i = 0; i < 256; ++i) grey[size_t(i)] = uint8_t(i * 7 % 256);
    std::vector<float> out(256), want(256);
    ASSERT_EQ(imageToBlob(Image(grey, CV_PIX_FMT_GRAY8, 16, 16, 1), mean, stdv, out.data()),
              out.data() + 256);
    for (size_t i = 0; i < 256; ++i) want[i] = formula(grey[i], mean[0], stdv[0]);
    EXPECT_TRUE(same(out.data(), want.data(), 256));

    std::vector<uint8_t> bgr(3 * 256);
    // Within a channel the step is 15, also odd, so each channel sees all 256 values.
    for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = uint8_t(i * 5 % 256);
    out.assign(3 * 256, 0.0f);
    want.assign(3 * 256, 0.0f);
    ASSERT_EQ(imageToBlob(Image(bgr, CV_PIX_FMT_BGR888, 16, 16, 3), mean, stdv, out.data()),
              out.data() + 3 * 256);
    for (size_t c = 0; c < 3; ++c)
      for (size_t i = 0; i < 256; ++i)
        want[c * 256 + i] = formula(bgr[3 * i + c], mean[c], stdv[c]);
    EXPECT_TRUE(same(out.data(), want.data(), 3 * 256));

    // 32 x 16: 256 V, U pairs in the chroma rows.
    const int w = 32, h = 16;
    std::vector<uint8_t> nv21(size_t(w * h * 3 / 2));
    for (size_t i = 0; i < nv21.size(); ++i) nv21[i] = uint8_t(i * 3 % 256);
    out.assign(size_t(3 * w * h), 0.0f);
    want.assign(size_t(3 * w * h), 0.0f);
    ASSERT_EQ(imageToBlob(Image(nv21, CV_PIX_FMT_NV21, w, h, 1), mean, stdv, out.data()),
              out.data() + 3 * w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y * w + x), pair = size_t(w * h + (y / 2) * w + (x / 2) * 2);
        want[i] = formula(nv21[i], mean[0], stdv[0]);
        want[size_t(w * h) + i] = formula(nv21[pair + 1], mean[1], stdv[1]);
        want[size_t(2 * w * h) + i] = formula(nv21[pair], mean[2], stdv[2]);
      }
    EXPECT_TRUE(same(out.data(), want.data(), size_t(3 * w * h)));
  }
}

TEST(ImageToBlob, Refusals) {
  const float mean[3] = {0, 0, 0};
  const float stdv[3] = {1, 1, 1};
  std::vector<uint8_t> px(64, 1);
  std::vector<float> out(64);
  testing::internal::CaptureStdout();
  cv_image_t im = Image(px, CV_PIX_FMT_RGBA8888, 2, 2, 4);
  EXPECT_EQ(imageToBlob(im, mean, stdv, out.data()), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "The imagetype of model is not supported.\n");
  // A chroma pair spans two columns, so an odd width is refused with null.
  im = Image(px, CV_PIX_FMT_NV21, 3, 2, 1);  // odd width
  EXPECT_EQ(imageToBlob(im, mean, stdv, out.data()), nullptr);
  im = Image(px, CV_PIX_FMT_GRAY8, 0, 2, 1);
  EXPECT_EQ(imageToBlob(im, mean, stdv, out.data()), nullptr);
  // The 2^40 pixels claimed far exceed the 64-byte buffer, so the refusal must come before any
  // pixel is read.
  im = Image(px, CV_PIX_FMT_GRAY8, 1 << 20, 1 << 20, 1);  // too large to address
  EXPECT_EQ(imageToBlob(im, mean, stdv, out.data()), nullptr);
}

}  // namespace
}  // namespace ovsdk::detection
