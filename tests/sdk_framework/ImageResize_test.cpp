/*
 * Holds the resize functions to slow references that redo the arithmetic pixel by pixel. A
 * coordinate function turns one destination index into two source indices with weights, and ref8u
 * and ref32f apply one such function to columns and another to rows. Bilinear resizing and area
 * resizing that grows a side must match these references exactly, while area shrinking is compared
 * with a coverage mean computed in double. The strided and CImageRef entry points are then
 * compared with the packed functions or the same references. Random input comes from fixed seeds,
 * so a failing shape can be reproduced.
 */
#include "ImageResize.h"

#include <gtest/gtest.h>
#include <ov_test.h>

#include <cmath>
#include <cstdint>
#include <vector>

#ifdef OV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

using namespace imgbase;
using ov::test::GuardedBuffer;

namespace {

// Per-pixel transcription of the bilinear rules: no tables, no row cache, no vectors.
struct Coord {
  // Indices of the two source samples; both name the same pixel where an edge has been clamped.
  int s0, s1;
  // Weights for s0 and s1, with w0 formed as 1 - w1.
  float w0, w1;
};

// Maps pixel centres, so index d lands at (d + 0.5) * scale - 0.5. Growing 2 pixels to 4, d = 1
// gives 0.25: sample 0 with weight 0.75 and sample 1 with 0.25. For d = 0 the position is -0.25,
// so s = -1 and f = 0.75, and clampEdges decides what becomes of that.
Coord bilinearCoord(int d, int dsize, int ssize, bool clampEdges) {
  // The scale is the reciprocal of a rounded float ratio. Dividing ssize by dsize directly can
  // differ in the last bit and move a weight, which the exact comparisons would report.
  const float scale = 1.0f / (static_cast<float>(dsize) / static_cast<float>(ssize));
  // The product is taken in double and narrowed once at the end; doing it all in float would round
  // differently.
  float f = static_cast<float>((d + 0.5) * static_cast<double>(scale) - 0.5);
  int s = static_cast<int>(std::floor(f));
  f -= static_cast<float>(s);
  if (!clampEdges) {  // rows: indices clamped when used, weights kept
    // With both indices on the same row the split weights still count in ref8u, because each
    // product is truncated separately before the two are added.
    return {std::clamp(s, 0, ssize - 1), std::clamp(s + 1, 0, ssize - 1), 1.0f - f, f};
  }
  // Left of the first centre, column 0 takes the full weight. The second index has weight zero but
  // is still read, so it must stay inside a source one pixel wide.
  if (s < 0) return {0, std::min(1, ssize - 1), 1.0f, 0.0f};
  if (s + 1 >= ssize) return {ssize - 1, ssize - 1, 1.0f, 0.0f};
  return {s, s + 1, 1.0f - f, f};
}

// Aligns cells instead of centres: f is how far the end of destination pixel d reaches past the
// end of source cell s, in destination pixels. Growing 2 to 3 gives inv = 1.5. Pixel 0 ends before
// 1.5 and copies sample 0, pixel 1 ends at 2 and blends both samples with f = 0.5, and pixel 2
// falls in the last cell and copies sample 1.
Coord areaUpCoord(int d, int dsize, int ssize) {
  const float inv = static_cast<float>(dsize) / static_cast<float>(ssize);
  const float scale = 1.0f / inv;
  int s = static_cast<int>(std::floor(static_cast<float>(d) * scale));
  float f = static_cast<float>(d + 1) - static_cast<float>(s + 1) * inv;
  // A pixel that ends inside its cell gets no share of the next one; otherwise only the fraction
  // is kept, so the weight stays below 1.
  f = f <= 0.0f ? 0.0f : f - std::floor(f);
  if (s + 1 >= ssize) return {ssize - 1, ssize - 1, 1.0f, 0.0f};
  return {s, s + 1, 1.0f - f, f};
}

// Converts a weight to fixed point with 11 fraction bits, so 0.25 becomes 512 and 1.0 becomes
// 2048. In the default rounding mode nearbyint sends exact halves to the even integer, unlike
// adding 0.5 and truncating.
int q11(float w) { return static_cast<int>(std::nearbyint(static_cast<double>(w * 2048.0f))); }

using CoordFn = Coord (*)(int, int, int);
// Columns drop the fraction at an edge while rows keep it, so the two directions need separate
// adapters for the CoordFn signature.
Coord colBilinear(int d, int ds, int ss) { return bilinearCoord(d, ds, ss, true); }
Coord rowBilinear(int d, int ds, int ss) { return bilinearCoord(d, ds, ss, false); }
// Follows the same cell rule as areaUpCoord, but the last source row does not force the weights to
// 1 and 0.
Coord rowAreaUp(int d, int ds, int ss) {
  Coord c = areaUpCoord(d, ds, ss);
  // Rows keep their weights; only the indices are clamped.
  const float inv = static_cast<float>(ds) / static_cast<float>(ss);
  int s = static_cast<int>(std::floor(static_cast<float>(d) * (1.0f / inv)));
  float f = static_cast<float>(d + 1) - static_cast<float>(s + 1) * inv;
  f = f <= 0.0f ? 0.0f : f - std::floor(f);
  c = {std::clamp(s, 0, ss - 1), std::clamp(s + 1, 0, ss - 1), 1.0f - f, f};
  return c;
}

// Reference for interleaved 8-bit pixels: two column samples are combined in each of two rows,
// then the two row sums are combined. Source and output are packed, and the caller picks the
// column and row rules separately.
std::vector<uint8_t> ref8u(const uint8_t* src, int sw, int sh, int dw, int dh, int cn,
                           CoordFn colFn, CoordFn rowFn) {
  std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * cn);
  for (int dy = 0; dy < dh; ++dy) {
    Coord r = rowFn(dy, dh, sh);
    const int b0 = q11(r.w0), b1 = q11(r.w1);
    for (int dx = 0; dx < dw; ++dx) {
      Coord c = colFn(dx, dw, sw);
      const int a0 = q11(c.w0), a1 = q11(c.w1);
      for (int k = 0; k < cn; ++k) {
        // Horizontal sum for one source row, still scaled by 2048. Stepping by cn and adding k
        // keeps both samples on the same channel.
        auto h = [&](int row) {
          const uint8_t* S = src + static_cast<size_t>(row) * sw * cn;
          return S[c.s0 * cn + k] * a0 + S[c.s1 * cn + k] * a1;
        };
        // The places where bits are dropped are part of the expected result. For a flat area of
        // 255, h is 522240, the shift by 4 leaves 32640, and a row weight of 2048 followed by the
        // shift by 16 gives 1020, which is 4 * 255. Adding 2 and shifting by 2 rounds that back to
        // 255.
        int v = (((b0 * (h(r.s0) >> 4)) >> 16) + ((b1 * (h(r.s1) >> 4)) >> 16) + 2) >> 2;
        out[(static_cast<size_t>(dy) * dw + dx) * cn + k] =
            static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  return out;
}

std::vector<float> ref32f(const float* src, int sw, int sh, int dw, int dh, int cn, CoordFn colFn,
                          CoordFn rowFn) {
  std::vector<float> out(static_cast<size_t>(dw) * dh * cn);
  for (int dy = 0; dy < dh; ++dy) {
    Coord r = rowFn(dy, dh, sh);
    for (int dx = 0; dx < dw; ++dx) {
      Coord c = colFn(dx, dw, sw);
      for (int k = 0; k < cn; ++k) {
        auto h = [&](int row) {
          const float* S = src + static_cast<size_t>(row) * sw * cn;
          return S[c.s0 * cn + k] * c.w0 + S[c.s1 * cn + k] * c.w1;
        };
        // Columns are combined first and rows second, with no rounding to integers. Callers allow
        // no difference at all, so regrouping these sums could fail the tests.
        out[(static_cast<size_t>(dy) * dw + dx) * cn + k] = r.w0 * h(r.s0) + r.w1 * h(r.s1);
      }
    }
  }
  return out;
}

// Source width and height, destination width and height in pixels, then the number of interleaved
// channels.
struct Shape {
  int sw, sh, dw, dh, cn;
};

// Shared by the 8-bit and float bilinear tests. The list mixes growing, shrinking and unchanged
// sizes, single rows and columns, and one to four channels.
const Shape kBilinearShapes[] = {
    {1, 1, 2, 2, 1},
    {4, 4, 4, 4, 3},
    {17, 9, 5, 3, 1},
    {5, 3, 17, 9, 3},
    {53, 37, 31, 20, 4},
    {7, 5, 16, 11, 2},
    {33, 1, 15, 1, 1},
    {1, 33, 1, 15, 1},
    {16, 16, 48, 48, 3},
    {64, 48, 32, 24, 1},
    {40, 30, 17, 13, 3},
    {3, 2, 37, 19, 4},
    {70, 30, 35, 15, 3},
    {38, 10, 19, 5, 4},
    {2, 2, 1, 1, 3},  // exact halving
    {150, 20, 48, 7, 3},
    {64, 12, 48, 9, 3},
    {9, 3, 3, 2, 3},  // face crops, a short row
    // Horizontal windows: blocks of eight apart, some or all of them too wide for one window,
    // paired blocks with an odd one left over, a row shorter than a window.
    {100, 4, 22, 3, 1},
    {200, 6, 24, 5, 3},
    {40, 5, 24, 4, 1},
    {10, 4, 16, 3, 1},
    // Weights w * 2048 that end in exactly one half (rounded to the even integer).
    {19, 19, 141, 141, 1},
    {22, 3, 161, 5, 3},
};

}  // namespace

TEST(ResizeBilinear, EightBitMatchesPerPixelRules) {
  ov::test::Rng rng(7);
  for (const Shape& s : kBilinearShapes) {
    // The buffers hold exactly the pixels of the shape, so a wide load or store that runs past the
    // last pixel leaves the buffer.
    GuardedBuffer src(static_cast<size_t>(s.sw) * s.sh * s.cn);
    rng.fill_bytes(src.data(), src.size());
    GuardedBuffer dst(static_cast<size_t>(s.dw) * s.dh * s.cn);
    resizeBilinear8u(dst.data(), s.dw, s.dh, src.data(), s.sw, s.sh, s.cn);
    auto ref = ref8u(src.data(), s.sw, s.sh, s.dw, s.dh, s.cn, colBilinear, rowBilinear);
    EXPECT_TRUE(ov::test::BytesEqual(ref.data(), dst.data(), ref.size()))
        << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh << " cn " << s.cn;
  }
}

TEST(ResizeBilinear, FloatMatchesPerPixelRules) {
  ov::test::Rng rng(8);
  for (const Shape& s : kBilinearShapes) {
    const size_t sn = static_cast<size_t>(s.sw) * s.sh * s.cn,
                 dn = static_cast<size_t>(s.dw) * s.dh * s.cn;
    GuardedBuffer src(sn * 4), dst(dn * 4);
    // The range includes negative samples, which the 8-bit test cannot supply.
    rng.fill_floats(src.as<float>(), sn, -100.0f, 100.0f);
    resizeBilinear32f(dst.as<float>(), s.dw, s.dh, src.as<float>(), s.sw, s.sh, s.cn);
    auto ref = ref32f(src.as<float>(), s.sw, s.sh, s.dw, s.dh, s.cn, colBilinear, rowBilinear);
    // A tolerance of zero ULP demands the same float values as the reference, not merely close
    // ones.
    EXPECT_TRUE(ov::test::FloatsWithinUlp(ref.data(), dst.as<float>(), dn, 0))
        << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh;
  }
}

TEST(ResizeBilinear, EdgeCases) {
  // Equal sizes reproduce the source; one pixel doubled gives four copies; channels never mix.
  ov::test::Rng rng(9);
  auto src = rng.bytes(13 * 7 * 3);
  std::vector<uint8_t> dst(src.size());
  resizeBilinear8u(dst.data(), 13, 7, src.data(), 13, 7, 3);
  EXPECT_EQ(dst, src);
  uint8_t one[3] = {9, 200, 77};
  uint8_t four[12];
  resizeBilinear8u(four, 2, 2, one, 1, 1, 3);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(ov::test::BytesEqual(one, four + 3 * i, 3));
  // A source whose channels hold constants keeps them after any resize.
  std::vector<uint8_t> planes(11 * 6 * 3);
  // The three channels hold 10, 50 and 90, so any mixing between them shifts a value.
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<uint8_t>(40 * (i % 3) + 10);
  std::vector<uint8_t> out(5 * 9 * 3);
  resizeBilinear8u(out.data(), 5, 9, planes.data(), 11, 6, 3);
  // Truncation does not disturb a constant. For 50 the shifted row sum is 6400; row weights 1500
  // and 548 give 146 and 53, and (199 + 2) >> 2 is 50 again.
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], 40 * (i % 3) + 10);
}

TEST(ResizeBilinear, ReferenceEntryPoints) {
  ov::test::Rng rng(10);
  std::vector<Pixel_BGR_888> bgr(20 * 12);
  rng.fill_bytes(bgr.data(), bgr.size() * 3);
  CImageRef<Pixel_BGR_888> src(bgr.data(), 20, 12);
  CImageRef<Pixel_BGR_888> dst(nullptr, 48, 48);
  ASSERT_TRUE(dst.Allocate());
  resizeBGR888(src, dst);
  auto ref =
      ref8u(reinterpret_cast<uint8_t*>(bgr.data()), 20, 12, 48, 48, 3, colBilinear, rowBilinear);
  // The destination was created without a stride, so its rows are packed and can be compared as
  // one block.
  EXPECT_TRUE(ov::test::BytesEqual(ref.data(), dst.Data(), ref.size()));
  dst.Release();

  auto grey = rng.bytes(30 * 10);
  std::vector<uint8_t> gout(7 * 4);
  CImageRef<uint8_t> gs(grey.data(), 30, 10), gd(gout.data(), 7, 4);
  resizeGray8(gs, gd);
  auto gref = ref8u(grey.data(), 30, 10, 7, 4, 1, colBilinear, rowBilinear);
  EXPECT_EQ(gout, gref);
}

TEST(ResizeBilinear, BadSizesWriteNothing) {
  // Covers zero and negative sizes, no channels, and sizes whose element counts do not fit in 32
  // bits: 2^20 * 2^20 * 4 is 2^42, and one row of 2^30 pixels with 4 channels is 2^32.
  const Shape bad[] = {{0, 4, 4, 4, 1},
                       {4, 0, 4, 4, 1},
                       {4, 4, 0, 4, 1},
                       {4, 4, 4, -1, 1},
                       {-4, 4, 4, 4, 1},
                       {4, 4, 4, 4, 0},
                       {4, 4, 1 << 20, 1 << 20, 4},
                       {1 << 30, 1, 4, 4, 4}};
  GuardedBuffer src(64), dst(64);
  for (const Shape& s : bad) {
    resizeBilinear8u(dst.data(), s.dw, s.dh, src.data(), s.sw, s.sh, s.cn);
    resizeBilinear32f(dst.as<float>(), s.dw, s.dh, src.as<float>(), s.sw, s.sh, s.cn);
    resizeArea8u(dst.data(), s.dw, s.dh, src.data(), s.sw, s.sh, s.cn);
    resizeArea32f(dst.as<float>(), s.dw, s.dh, src.as<float>(), s.sw, s.sh, s.cn);
    // The destination is expected to hold its initial 0xA5 fill still, so a single byte written by
    // any of the four calls shows up.
    for (size_t i = 0; i < dst.size(); ++i) ASSERT_EQ(dst.data()[i], 0xA5) << s.sw << "," << s.dw;
  }
}

TEST(ResizeNearest, PicksTruncatedPositions) {
  uint8_t px[16];
  for (int i = 0; i < 16; ++i) px[i] = static_cast<uint8_t>(i);
  uint8_t out[4];
  CImageRef<uint8_t> s(px, 4, 4), d(out, 2, 2);
  resizeNearestGray8(s, d);
  EXPECT_EQ(out[0], 0);   // (0,0)
  EXPECT_EQ(out[1], 2);   // (2,0)
  EXPECT_EQ(out[2], 8);   // (0,2)
  EXPECT_EQ(out[3], 10);  // (2,2)
  // Strides are honoured on both sides, and an upscale stays inside the source.
  uint8_t padded[3 * 5] = {1, 2, 3, 0, 0, 4, 5, 6, 0, 0, 7, 8, 9, 0, 0};
  CImageRef<uint8_t> ps(padded, 3, 3, 5);
  uint8_t big[7 * 7];
  CImageRef<uint8_t> pd(big, 7, 7);
  resizeNearestGray8(ps, pd);
  // The expected position multiplies before dividing: column 6 reads 6 * 3 / 7 = 2, the last
  // source column. Rows step by the stride of 5, and the zero padding differs from every real
  // pixel, so reading it would be noticed.
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(big[y * 7 + x], padded[(y * 3 / 7) * 5 + x * 3 / 7]);
}

TEST(ResizeStrided, BridgesMatchThePackedBackEnd) {
  ov::test::Rng rng(11);
  // The width shrinks while the height grows, so one shape covers both directions.
  const int sw = 23, sh = 9, dw = 10, dh = 17;
  auto packed = rng.bytes(sw * sh);
  std::vector<uint8_t> want(dw * dh);
  resizeBilinear8u(want.data(), dw, dh, packed.data(), sw, sh, 1);

  std::vector<uint8_t> got(dw * dh);
  // A stride of 0 stands for packed rows on either side.
  resizeGray8Strided(packed.data(), sw, sh, got.data(), dw, dh, 0, 0);
  EXPECT_EQ(got, want);

  // Source with stride sw + 3 in a buffer that ends right after the last row's pixels.
  const int ss = sw + 3;
  GuardedBuffer sbuf(static_cast<size_t>(ss) * (sh - 1) + sw);
  for (int y = 0; y < sh; ++y) std::memcpy(sbuf.data() + y * ss, packed.data() + y * sw, sw);
  const int ds = dw + 5;
  std::vector<uint8_t> dbuf(static_cast<size_t>(ds) * dh, 0xEE);
  resizeGray8Strided(sbuf.data(), sw, sh, dbuf.data(), dw, dh, ss, ds);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < ds; ++x)
      ASSERT_EQ(dbuf[y * ds + x], x < dw ? want[y * dw + x] : 0xEE) << y << "," << x;

  // Float bridge: the stride is rounded down to whole floats.
  std::vector<float> fsrc(sw * sh), fwant(dw * dh), fgot(dw * dh);
  rng.fill_floats(fsrc.data(), fsrc.size(), 0.0f, 1.0f);
  resizeBilinear32f(fwant.data(), dw, dh, fsrc.data(), sw, sh, 1);
  std::vector<float> fpad(static_cast<size_t>(sw + 2) * sh);
  for (int y = 0; y < sh; ++y) std::memcpy(&fpad[y * (sw + 2)], &fsrc[y * sw], sw * 4);
  // The source stride is 103 bytes, which gives 25 whole floats, exactly the sw + 2 used to lay
  // out the rows.
  resizeFloatStrided(fpad.data(), sw, sh, fgot.data(), dw, dh, (sw + 2) * 4 + 3, 0);
  EXPECT_TRUE(ov::test::FloatsWithinUlp(fwant.data(), fgot.data(), fwant.size(), 0));

  // A stride shorter than a row is refused.
  std::vector<uint8_t> untouched(dw * dh, 0x11);
  resizeGray8Strided(packed.data(), sw, sh, untouched.data(), dw, dh, sw - 1, 0);
  EXPECT_EQ(untouched, std::vector<uint8_t>(dw * dh, 0x11));
}

#ifdef OV_HAVE_OPENCV
// Ratios whose single- and double-precision scales agree give OpenCV's bilinear bytes.
TEST(ResizeBilinear, MatchesOpenCVAtExactRatios) {
  ov::test::Rng rng(12);
  const Shape shapes[] = {
      {640, 480, 320, 240, 1}, {640, 480, 320, 240, 3}, {60, 40, 120, 80, 3}, {90, 90, 30, 30, 1}};
  for (const Shape& s : shapes) {
    cv::Mat src(s.sh, s.sw, CV_8UC(s.cn));
    // total() counts pixels rather than bytes, hence the factor cn. A freshly created Mat is
    // continuous, which lets its data be passed as packed rows.
    rng.fill_bytes(src.data, src.total() * s.cn);
    cv::Mat want;
    cv::resize(src, want, cv::Size(s.dw, s.dh), 0, 0, cv::INTER_LINEAR);
    std::vector<uint8_t> got(static_cast<size_t>(s.dw) * s.dh * s.cn);
    resizeBilinear8u(got.data(), s.dw, s.dh, src.data, s.sw, s.sh, s.cn);
    EXPECT_TRUE(ov::test::BytesEqual(want.data, got.data(), got.size())) << s.sw << " cn " << s.cn;
  }
}
#endif

// ---- area resize ----

namespace {

// Area mean by exact coverage in double: the definition the fractional path approximates.
double coverageMean(const uint8_t* src, int sw, int sh, int cn, int dx, int dy, int k, int dw,
                    int dh) {
  // Each destination pixel covers a rectangle of sx by sy source pixels. Reducing 5 columns to 2
  // gives sx = 2.5, so pixel 1 spans 2.5 to 5.
  const double sx = static_cast<double>(sw) / dw, sy = static_cast<double>(sh) / dh;
  double sum = 0.0, area = 0.0;
  for (int y = 0; y < sh; ++y) {
    const double oy = std::min(y + 1.0, (dy + 1) * sy) - std::max<double>(y, dy * sy);
    if (oy <= 0) continue;
    for (int x = 0; x < sw; ++x) {
      // Length of the overlap between source column x and the destination span. With sx = 2.5 and
      // dx = 1, column 2 contributes 3 - 2.5 = 0.5; zero or less means the two do not meet.
      const double ox = std::min(x + 1.0, (dx + 1) * sx) - std::max<double>(x, dx * sx);
      if (ox <= 0) continue;
      sum += ox * oy * src[(static_cast<size_t>(y) * sw + x) * cn + k];
      area += ox * oy;
    }
  }
  // Dividing by the accumulated area, not by sx * sy, keeps the weights normalised despite
  // rounding at the cell edges.
  return sum / area;
}

}  // namespace

TEST(ResizeArea, WorkedExamples) {
  // Halving 4x2: (10+20+50+60+2)>>2 = 35, (30+40+70+80+2)>>2 = 55.
  const uint8_t half[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  uint8_t two[2];
  resizeArea8uC1(two, 2, 1, half, 4, 2);
  EXPECT_EQ(two[0], 35);
  EXPECT_EQ(two[1], 55);
  // 5 columns to 2: weights (0.4, 0.4, 0.2) and (0.2, 0.4, 0.4).
  const float five[5] = {10, 20, 30, 40, 50};
  float out[2];
  resizeArea32f(out, 2, 1, five, 5, 1, 1);
  EXPECT_NEAR(out[0], 0.4f * 10 + 0.4f * 20 + 0.2f * 30, 1e-4);
  EXPECT_NEAR(out[1], 0.2f * 30 + 0.4f * 40 + 0.4f * 50, 1e-4);
  // 9x9 to 3x3: integer cells, each 0.5 + sum * (1/9) truncated.
  uint8_t nine[81];
  for (int i = 0; i < 81; ++i) nine[i] = static_cast<uint8_t>(i * 3);
  uint8_t three[9];
  resizeArea8uC1(three, 3, 3, nine, 9, 9);
  for (int cy = 0; cy < 3; ++cy)
    for (int cx = 0; cx < 3; ++cx) {
      float sum = 0.0f;
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) sum += nine[(cy * 3 + y) * 9 + cx * 3 + x];
      // The sum is multiplied by a float reciprocal instead of being divided by 9, since the two
      // can round to different sides of an integer before truncation. The first cell sums to 270,
      // giving 30.5 and then 30.
      EXPECT_EQ(three[cy * 3 + cx], static_cast<int>(0.5f + sum * (1.0f / 9.0f)));
    }
  // Same size copies unchanged, 8-bit and float.
  ov::test::Rng rng(13);
  auto img = rng.bytes(7 * 5 * 3);
  std::vector<uint8_t> copy(img.size());
  resizeArea8u(copy.data(), 7, 5, img.data(), 7, 5, 3);
  EXPECT_EQ(copy, img);
}

TEST(ResizeArea, ShrinkFollowsCoverageAndMatchesFloat) {
  ov::test::Rng rng(14);
  // No side grows in these shapes, though one may stay the same, as the height of 6 does in the
  // 11x6 case. They include whole-number ratios as well as fractional ones.
  const Shape shapes[] = {{7, 7, 2, 3, 1},
                          {60, 40, 30, 20, 3},
                          {53, 37, 31, 20, 4},
                          {30, 30, 7, 13, 1},
                          {9, 24, 2, 8, 3},
                          {60, 45, 20, 15, 1},
                          {11, 6, 4, 6, 4},
                          {10, 10, 4, 4, 1},
                          // face boxes; cells too wide for the lookup windows
                          {150, 20, 48, 7, 3},
                          {150, 12, 48, 5, 1},
                          {200, 9, 20, 4, 1},
                          {97, 13, 41, 6, 4}};
  for (const Shape& s : shapes) {
    GuardedBuffer src(static_cast<size_t>(s.sw) * s.sh * s.cn);
    rng.fill_bytes(src.data(), src.size());
    GuardedBuffer dst(static_cast<size_t>(s.dw) * s.dh * s.cn);
    resizeArea8u(dst.data(), s.dw, s.dh, src.data(), s.sw, s.sh, s.cn);
    std::vector<float> fsrc(src.size());
    // The float run gets the same sample values as the 8-bit run, so the two results can be
    // compared directly below.
    for (size_t i = 0; i < fsrc.size(); ++i) fsrc[i] = src.data()[i];
    std::vector<float> fdst(dst.size());
    resizeArea32f(fdst.data(), s.dw, s.dh, fsrc.data(), s.sw, s.sh, s.cn);
    for (int dy = 0; dy < s.dh; ++dy)
      for (int dx = 0; dx < s.dw; ++dx)
        for (int k = 0; k < s.cn; ++k) {
          const size_t i = (static_cast<size_t>(dy) * s.dw + dx) * s.cn + k;
          const double m = coverageMean(src.data(), s.sw, s.sh, s.cn, dx, dy, k, s.dw, s.dh);
          ASSERT_NEAR(fdst[i], m, 1e-3) << s.sw << "->" << s.dw << " at " << dx << "," << dy;
          // Rounding to a whole number may add up to 0.5 to the small error already allowed for
          // the float result.
          ASSERT_NEAR(dst.data()[i], m, 0.5 + 1e-3) << s.sw << "->" << s.dw;
          // Both element types sum the same products in the same order: the 8-bit result is
          // the float one rounded.
          ASSERT_EQ(dst.data()[i], std::clamp(static_cast<int>(fdst[i] + 0.5f), 0, 255))
              << s.sw << "x" << s.sh << "->" << s.dw << "x" << s.dh << " cn " << s.cn << " at "
              << dx << "," << dy << "," << k;
        }
  }
}

TEST(ResizeArea, GrowUsesCellAlignedTwoTap) {
  ov::test::Rng rng(15);
  // Growing one side is enough to leave the coverage mean: the third shape grows only in height
  // and the fourth only in width, and both are still expected to follow the two-sample references.
  const Shape shapes[] = {
      {5, 3, 17, 9, 1}, {17, 31, 45, 70, 3}, {53, 37, 31, 40, 4}, {3, 8, 9, 2, 1}};
  for (const Shape& s : shapes) {
    auto src = rng.bytes(static_cast<size_t>(s.sw) * s.sh * s.cn);
    std::vector<uint8_t> dst(static_cast<size_t>(s.dw) * s.dh * s.cn);
    resizeArea8u(dst.data(), s.dw, s.dh, src.data(), s.sw, s.sh, s.cn);
    auto ref = ref8u(
        src.data(), s.sw, s.sh, s.dw, s.dh, s.cn,
        [](int d, int ds, int ss) { return areaUpCoord(d, ds, ss); }, rowAreaUp);
    EXPECT_EQ(dst, ref) << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh;

    std::vector<float> fsrc(src.begin(), src.end()), fdst(dst.size());
    resizeArea32f(fdst.data(), s.dw, s.dh, fsrc.data(), s.sw, s.sh, s.cn);
    // The float reference pairs cell-aligned columns with pixel-centre rows, whereas the 8-bit one
    // above uses cell alignment in both directions. The two element types therefore need not agree
    // when growing.
    auto fref = ref32f(
        fsrc.data(), s.sw, s.sh, s.dw, s.dh, s.cn,
        [](int d, int ds, int ss) { return areaUpCoord(d, ds, ss); }, rowBilinear);
    EXPECT_TRUE(ov::test::FloatsWithinUlp(fref.data(), fdst.data(), fdst.size(), 0));
  }
}

TEST(ResizeArea, StridedAndReferenceEntries) {
  ov::test::Rng rng(16);
  const int sw = 12, sh = 8, dw = 5, dh = 3;
  auto packed = rng.bytes(sw * sh);
  std::vector<uint8_t> want(dw * dh), got(dw * dh);
  resizeArea8uC1(want.data(), dw, dh, packed.data(), sw, sh);
  std::vector<uint8_t> padded(static_cast<size_t>(sw + 4) * sh);
  for (int y = 0; y < sh; ++y) std::memcpy(&padded[y * (sw + 4)], &packed[y * sw], sw);
  // The source stride of 16 leaves 4 padding bytes per row, and the destination stride of 0 means
  // packed.
  resizeAreaGray8Strided(padded.data(), sw, sh, got.data(), dw, dh, sw + 4, 0);
  EXPECT_EQ(got, want);
  CImageRef<uint8_t> s(packed.data(), sw, sh), d(got.data(), dw, dh);
  // Clearing the buffer keeps the result of the strided call from satisfying the next comparison.
  std::fill(got.begin(), got.end(), 0);
  resizeAreaGray8(s, d);
  EXPECT_EQ(got, want);
}
