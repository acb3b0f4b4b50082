/*
 * Checks the projective, one-channel affine and masked four-channel warps against slow per-pixel
 * references and small cases worked by hand. A matrix maps a destination pixel back to a source
 * position, so each reference walks the destination, computes that position, decides whether the
 * source covers it, and then blends or falls back to a border or 0. The references are compared
 * byte for byte, which makes their order of float operations and their rounding part of the
 * expected result. One matrix table feeds the three families, and the affine references read only
 * its first six values.
 */
#include "ImageResize.h"

#include <gtest/gtest.h>
#include <ov_test.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#ifdef OV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

using namespace imgbase;
using ov::test::GuardedBuffer;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Packed image of w x h pixels of cn bytes in a buffer that ends at a guard page.
struct GImage {
  // The buffer holds exactly w * h * cn bytes, so a 37 x 29 image of 3 channels has 3219 bytes and
  // no padding to hide an overrun. Widening w first keeps the product out of int arithmetic.
  GImage(int w, int h, int cn) : w(w), h(h), cn(cn), buf(static_cast<size_t>(w) * h * cn) {}
  uint8_t* data() { return buf.data(); }
  uint8_t& at(int x, int y, int c) { return buf.data()[(static_cast<size_t>(y) * w + x) * cn + c]; }
  int w, h, cn;
  GuardedBuffer buf;
};

// Transcription of the projective warp: per-pixel source position, coverage by truncated
// indices, bilinear weights; saturated stores. Grey uses the tile-row bases.
void refProjective(const uint8_t* src, int Ws, int Hs, uint8_t* dst, int W, int H, int cn,
                   const float* m, int mode, const uint8_t* border, bool grey) {
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      float sx, sy;
      const float fy = static_cast<float>(y);
      // Float addition is not associative, so the grouping matters: row and column terms first,
      // then the constant. Regrouping can shift a position by its last bit and change an output
      // byte.
      if (!grey) {
        const float fx = static_cast<float>(x);
        const float w = (fy * m[7] + fx * m[6]) + m[8];
        sx = ((fy * m[1] + fx * m[0]) + m[2]) / w;
        sy = ((fy * m[4] + fx * m[3]) + m[5]) / w;
      } else {
        // Grey positions start from the first column of a 32-pixel tile and add the offset inside
        // it: x = 69 splits into x0 = 64 and t = 5. In exact arithmetic this equals the colour
        // formula, but the rounding differs, so the two branches cannot be merged.
        const float x0 = static_cast<float>(x / 32 * 32), t = static_cast<float>(x % 32);
        const float w = ((fy * m[7] + x0 * m[6]) + m[8]) + t * m[6];
        sx = (((fy * m[1] + x0 * m[0]) + m[2]) + t * m[0]) / w;
        sy = (((fy * m[4] + x0 * m[3]) + m[5]) + t * m[3]) / w;
      }
      uint8_t* out = dst + (static_cast<size_t>(y) * W + x) * cn;
      // A w of 0 gives an infinite or NaN quotient, which is caught here. The -10 below can never
      // be covered, so no index is taken from a non-finite position.
      const bool finite = std::isfinite(sx) && std::isfinite(sy);
      const double ix = finite ? std::trunc(sx) : -10, iy = finite ? std::trunc(sy) : -10;
      // The range check stays in double because a position such as 1e30 does not fit an int.
      // Truncation goes toward zero, so sx = -0.5 gives index 0 and counts as covered, with a
      // negative fraction. The right neighbour must exist too: with Ws = 6, sx = 4.9 is covered
      // and sx = 5 is not.
      const bool covered = finite && ix >= 0 && ix + 1 < Ws && iy >= 0 && iy + 1 < Hs;
      int x0, x1, y0, y1;
      if (covered) {
        x0 = static_cast<int>(ix);
        x1 = x0 + 1;
        y0 = static_cast<int>(iy);
        y1 = y0 + 1;
      } else if (mode == WARP_BORDER_CONSTANT) {
        for (int c = 0; c < cn; ++c) out[c] = border[c];
        continue;
      } else if (mode == WARP_BORDER_REPLICATE && finite) {
        auto cl = [](double v, int n) {
          return static_cast<int>(std::max(0.0, std::min(v, n - 1.0)));
        };
        // Both neighbours are clamped separately, while ix stays unclamped for the fraction below.
        // For sx = -2.25, ix is -2 and both columns become 0; their weights 1.25 and -0.25 add up
        // to 1, so the edge pixel comes back unchanged.
        x0 = cl(ix, Ws);
        x1 = cl(ix + 1, Ws);
        y0 = cl(iy, Hs);
        y1 = cl(iy + 1, Hs);
      } else {
        // Zero mode, an unlisted mode such as 7, and replicate with a non-finite position all end
        // here; a NaN has no nearest edge to repeat.
        for (int c = 0; c < cn; ++c) out[c] = 0;
        continue;
      }
      const float fx = sx - static_cast<float>(ix), fyy = sy - static_cast<float>(iy);
      for (int c = 0; c < cn; ++c) {
        auto p = [&](int xx, int yy) {
          return static_cast<float>(src[(static_cast<size_t>(yy) * Ws + xx) * cn + c]);
        };
        // The two weights are multiplied together before the pixel value, unlike in
        // refAffineBilinear, and the top-right term comes first.
        float v = (fx * (1 - fyy)) * p(x1, y0) + ((1 - fx) * (1 - fyy)) * p(x0, y0) +
                  (fyy * (1 - fx)) * p(x0, y1) + (fx * fyy) * p(x1, y1);
        // Colour rounds to nearest and grey truncates: a blend of 11.75 is stored as 12 in colour
        // and as 11 in grey.
        if (!grey) v += 0.5f;
        // Negative fractions extrapolate, so v can leave 0..255. The clamp has to come before the
        // cast, because converting an out-of-range float to an integer is undefined.
        out[c] = static_cast<uint8_t>(v <= 0 ? 0 : (v >= 255 ? 255 : static_cast<int>(v)));
      }
    }
}

// Picks the warp by channel count; anything other than 3 or 4 is treated as grey. No stride is
// passed, so both buffers must be packed. The image views are built from mutable pointers, hence
// the const_cast on the source.
void runWarp(int cn, const uint8_t* src, int Ws, int Hs, uint8_t* dst, int W, int H, const float* m,
             int mode, const uint8_t* border) {
  if (cn == 3) {
    CRGBImageRef<Pixel_BGR_888> s(reinterpret_cast<Pixel_BGR_888*>(const_cast<uint8_t*>(src)), Ws,
                                  Hs);
    CRGBImageRef<Pixel_BGR_888> d(reinterpret_cast<Pixel_BGR_888*>(dst), W, H);
    warpImageBGR888Mode(s, d, m, mode, border);
  } else if (cn == 4) {
    CRGBAImageRef<Pixel_RGBA_8888> s(reinterpret_cast<Pixel_RGBA_8888*>(const_cast<uint8_t*>(src)),
                                     Ws, Hs);
    CRGBAImageRef<Pixel_RGBA_8888> d(reinterpret_cast<Pixel_RGBA_8888*>(dst), W, H);
    warpImageRGBA8888Mode(s, d, m, mode, border);
  } else {
    CImageRef<uint8_t> s(const_cast<uint8_t*>(src), Ws, Hs), d(dst, W, H);
    warpImageGray8Mode(s, d, m, mode, border);
  }
}

struct WarpCase {
  const char* name;
  float m[9];
};

// The entries steer pixels into different paths of the coverage test. With "zero", the projective
// quotients are 0/0 and so NaN, while the affine formulas send every pixel to source (0, 0). With
// "neg-inf-w", finite values divided by minus infinity give -0.0, which counts as covered index 0,
// so each projective pixel copies source pixel (0, 0).
const WarpCase kMatrices[] = {
    {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    {"half-shift", {1, 0, 0.5f, 0, 1, 0.5f, 0, 0, 1}},
    {"similarity", {0.8f, 0.3f, 4.2f, -0.3f, 0.8f, 9.7f, 0, 0, 1}},
    {"shrink-rotate", {2.1f, -0.9f, 10.3f, 0.9f, 2.1f, -15.6f, 0, 0, 1}},
    {"perspective", {0.9f, 0.1f, 3.0f, -0.05f, 1.1f, 2.0f, 0.001f, 0.002f, 1.0f}},
    {"left-of-image", {1, 0, -2.25f, 0, 1, 0.5f, 0, 0, 1}},
    {"far-away", {1, 0, 1e6f, 0, 1, -3e7f, 0, 0, 1}},
    {"huge-scale", {1e30f, 0, 0, 0, 1e30f, 0, 0, 0, 1}},
    {"zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"nan", {kNaN, 0, 0, 0, 1, 0, 0, 0, 1}},
    {"inf", {1, 0, kInf, 0, 1, 0, 0, 0, 1}},
    {"neg-inf-w", {1, 0, 0, 0, 1, 0, 0, 0, -kInf}},
};

}  // namespace

TEST(WarpProjective, ColourVariantsMatchReference) {
  ov::test::Rng rng(21);
  const uint8_t border4[4] = {1, 2, 3, 4};
  for (int cn : {3, 4}) {
    GImage src(37, 29, cn);
    rng.fill_bytes(src.data(), src.buf.size());
    for (const WarpCase& wc : kMatrices)
      for (int mode : {WARP_BORDER_ZERO, WARP_BORDER_CONSTANT, WARP_BORDER_REPLICATE, 7}) {
        // The destination is larger than the source, so even the identity leaves uncovered columns
        // at the right and rows at the bottom, and the border mode matters for it.
        GImage dst(45, 34, cn);
        runWarp(cn, src.data(), 37, 29, dst.data(), 45, 34, wc.m, mode, border4);
        std::vector<uint8_t> ref(dst.buf.size());
        refProjective(src.data(), 37, 29, ref.data(), 45, 34, cn, wc.m, mode, border4, false);
        EXPECT_TRUE(ov::test::BytesEqual(ref.data(), dst.data(), ref.size()))
            << wc.name << " cn " << cn << " mode " << mode;
      }
  }
}

TEST(WarpProjective, GreyMatchesReference) {
  ov::test::Rng rng(22);
  GImage src(41, 33, 1);
  rng.fill_bytes(src.data(), src.buf.size());
  const uint8_t b = 9;
  for (const WarpCase& wc : kMatrices)
    for (int mode : {WARP_BORDER_ZERO, WARP_BORDER_CONSTANT, WARP_BORDER_REPLICATE}) {
      // A width of 70 spans two full 32-pixel tiles and a partial one of 6, so the tile bases 0,
      // 32 and 64 are all used.
      GImage dst(70, 35, 1);
      runWarp(1, src.data(), 41, 33, dst.data(), 70, 35, wc.m, mode, &b);
      std::vector<uint8_t> ref(dst.buf.size());
      refProjective(src.data(), 41, 33, ref.data(), 70, 35, 1, wc.m, mode, &b, true);
      EXPECT_TRUE(ov::test::BytesEqual(ref.data(), dst.data(), ref.size()))
          << wc.name << " mode " << mode;
    }
}

TEST(WarpProjective, WorkedEdgeCases) {
  // Identity: pixels below the last row and column reproduce the source; the last ones get
  // the border (constant), the source edge (replicate) or 0 (zero).
  const int W = 6, H = 5;
  std::vector<uint8_t> src(W * H * 3);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 3);
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::vector<uint8_t> out(src.size());
  CRGBImageRef<Pixel_BGR_888> s(reinterpret_cast<Pixel_BGR_888*>(src.data()), W, H);
  CRGBImageRef<Pixel_BGR_888> d(reinterpret_cast<Pixel_BGR_888*>(out.data()), W, H);
  // A null border stands for 127 in all three channels. Column 5 and row 4 lie on real source
  // pixels but have no right or lower neighbour, so they are uncovered.
  warpImageBGR888(s, d, id, nullptr);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = (y * W + x) * 3 + c;
        EXPECT_EQ(out[i], (x < W - 1 && y < H - 1) ? src[i] : 127) << x << "," << y;
      }
  // The missing neighbour clamps onto the pixel itself and the fraction is 0, so the whole image
  // comes back. Border values play no part in this mode, so the pointer may be null.
  warpImageBGR888Mode(s, d, id, WARP_BORDER_REPLICATE, nullptr);
  EXPECT_EQ(out, src);
  warpImageBGR888Mode(s, d, id, WARP_BORDER_ZERO, nullptr);
  EXPECT_EQ(out[((H - 1) * W + 2) * 3], 0);
  EXPECT_EQ(out[(2 * W + W - 1) * 3 + 1], 0);

  // Null border of a four-channel image is (127, 127, 127, 255).
  Pixel_RGBA_8888 rgba[4] = {};
  Pixel_RGBA_8888 rout[4];
  CRGBAImageRef<Pixel_RGBA_8888> rs(rgba, 2, 2), rd(rout, 2, 2);
  // A shift of 100 puts every pixel outside the 2 x 2 source, so the output shows nothing but the
  // border.
  const float away[9] = {1, 0, 100, 0, 1, 100, 0, 0, 1};
  warpImageRGBA8888(rs, rd, away, nullptr);
  for (const auto& p : rout) EXPECT_TRUE(p.r == 127 && p.g == 127 && p.b == 127 && p.a == 255);

  // Half-pixel shift: rounded mean (colour), truncated mean (grey).
  uint8_t g[4] = {10, 11, 12, 14};  // mean 11.75
  uint8_t go[1];
  CImageRef<uint8_t> gs(g, 2, 2), gd(go, 1, 1);
  // The single destination pixel samples (0.5, 0.5), which gives each of the four source pixels a
  // weight of 0.25.
  const float half[9] = {1, 0, 0.5f, 0, 1, 0.5f, 0, 0, 1};
  warpImageGray8(gs, gd, half, nullptr);
  EXPECT_EQ(go[0], 11);
  uint8_t c2[12] = {10, 0, 0, 11, 0, 0, 12, 0, 0, 14, 0, 0};
  uint8_t co[3];
  CRGBImageRef<Pixel_BGR_888> cs(reinterpret_cast<Pixel_BGR_888*>(c2), 2, 2);
  CRGBImageRef<Pixel_BGR_888> cd(reinterpret_cast<Pixel_BGR_888*>(co), 1, 1);
  warpImageBGR888(cs, cd, half, nullptr);
  EXPECT_EQ(co[0], 12);

  // Replicate left of the image at a whole row repeats source pixel (0, y).
  const float left[9] = {1, 0, -50, 0, 1, 2, 0, 0, 1};
  warpImageBGR888Mode(s, d, left, WARP_BORDER_REPLICATE, nullptr);
  // Destination row y reads source row y + 2, so only rows 0 to 2 have a source row of their own;
  // the lower ones clamp to the last row.
  for (int y = 0; y + 2 < H; ++y)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[(y * W) * 3 + c], src[((y + 2) * W) * 3 + c]);
}

TEST(WarpProjective, ExtrapolatedValuesSaturate) {
  // sx in (-1, 0) passes with index 0 and a negative fraction: 1.5 * 255 must not wrap.
  uint8_t g[4] = {255, 0, 255, 0};
  uint8_t out[1];
  CImageRef<uint8_t> s(g, 2, 2), d(out, 1, 1);
  // Position (-0.5, 0) gives weights 1.5 and -0.5. The first image yields 382.5, whose low byte
  // alone would be 126; the swapped one yields -127.5 and must become 0.
  const float m[9] = {1, 0, -0.5f, 0, 1, 0, 0, 0, 1};
  warpImageGray8(s, d, m, nullptr);
  EXPECT_EQ(out[0], 255);
  uint8_t inv[4] = {0, 255, 0, 255};
  CImageRef<uint8_t> s2(inv, 2, 2);
  warpImageGray8(s2, d, m, nullptr);
  EXPECT_EQ(out[0], 0);
  uint8_t c[12] = {255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0};
  uint8_t co[3];
  CRGBImageRef<Pixel_BGR_888> cs(reinterpret_cast<Pixel_BGR_888*>(c), 2, 2);
  CRGBImageRef<Pixel_BGR_888> cd(reinterpret_cast<Pixel_BGR_888*>(co), 1, 1);
  warpImageBGR888(cs, cd, m, nullptr);
  EXPECT_EQ(co[0], 255);
}

TEST(WarpProjective, DestinationRulesAndStrides) {
  // A bottom-up destination (negative stride) is cleared and written row by row.
  std::vector<uint8_t> src(8 * 8, 50);
  std::vector<uint8_t> buf(6 * 10, 0xEE);
  CImageRef<uint8_t> s(src.data(), 8, 8);
  // The view starts at the last buffer row and steps back 10 bytes per row, so image row 0 lies at
  // buf + 50 and row 5 at buf. The 4 bytes after each 6-pixel row belong to no pixel and must keep
  // 0xEE.
  CImageRef<uint8_t> d(buf.data() + 5 * 10, 6, 6, -10);
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  warpImageGray8Mode(s, d, id, WARP_BORDER_ZERO, nullptr);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(buf[y * 10 + x], x < 6 ? 50 : 0xEE);
  // A colour destination without storage is a programming error; grey just returns.
  CRGBImageRef<Pixel_BGR_888> cs(reinterpret_cast<Pixel_BGR_888*>(src.data()), 2, 2);
  CRGBImageRef<Pixel_BGR_888> empty(nullptr, 2, 2);
  // EXPECT_DEATH runs the call in a child process and matches its error output against a regular
  // expression, so the parentheses are escaped and the assertion text is itself under test.
  EXPECT_DEATH(warpImageBGR888(cs, empty, id, nullptr), "Assert failed: !dst.IsNull\\(\\)");
  CImageRef<uint8_t> gempty(nullptr, 4, 4);
  // No expectation follows: returning without a crash is the check.
  warpImageGray8(s, gempty, id, nullptr);
  // An empty source leaves everything uncovered.
  CImageRef<uint8_t> snull(nullptr, 8, 8);
  // Starting from 1 makes the zeros below proof of a write. Replicate gives 0 here because there
  // is no edge pixel to repeat.
  uint8_t o[4] = {1, 1, 1, 1};
  CImageRef<uint8_t> od(o, 2, 2);
  warpImageGray8Mode(snull, od, id, WARP_BORDER_REPLICATE, nullptr);
  for (uint8_t v : o) EXPECT_EQ(v, 0);
}

// ---- one-channel affine warp ----

TEST(WarpAffineBilinear, NearestAndBilinear) {
  const int W = 5, H = 4;
  GImage src(W, H, 1);
  for (int i = 0; i < W * H; ++i) src.data()[i] = static_cast<uint8_t>(10 + i);
  std::vector<uint8_t> out(W * H);
  CImageRef<uint8_t> s(src.data(), W, H), d(out.data(), W, H);
  // The expected values follow trunc(sx + 0.5). Column 0 has sx = -0.6, giving -0.1 and index 0;
  // column 1 has 0.4, giving 0.9 and index 0 again; column 2 has 1.4, giving 1.9 and index 1. The
  // first source pixel therefore appears twice.
  const float shift[6] = {1, 0, -0.6f, 0, 1, 0};
  warpAffineBilinear(s, d, shift, false);
  for (int y = 0; y < H; ++y) {
    EXPECT_EQ(out[y * W + 0], src.at(0, y, 0));
    EXPECT_EQ(out[y * W + 1], src.at(0, y, 0));
    for (int x = 2; x < W; ++x) EXPECT_EQ(out[y * W + x], src.at(x - 1, y, 0));
  }
  const float id[6] = {1, 0, 0, 0, 1, 0};
  warpAffineBilinear(s, d, id, true);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      EXPECT_EQ(out[y * W + x], (x < W - 1 && y < H - 1) ? src.at(x, y, 0) : 0);
  const float half[6] = {1, 0, 0.5f, 0, 1, 0.5f};
  warpAffineBilinear(s, d, half, true);
  EXPECT_EQ(out[0], (10 + 11 + 15 + 16) / 4);  // 13, truncated
  // Non-finite and far-away matrices leave every pixel 0 and read nothing outside.
  const float bad[][6] = {{kNaN, 0, 0, 0, 1, 0},
                          {1, 0, kInf, 0, 1, 0},
                          {1e30f, 1e30f, 1e30f, 0, 1, 0},
                          {1, 0, -3e9f, 0, 1, 0},
                          {0, 0, 0, 0, 0, 2e9f}};
  // The matrices include an offset below the int range (-3e9) and one that fits an int but is far
  // outside (2e9). NaN times column 0 is still NaN, so the first column is no exception.
  for (const auto& m : bad)
    for (bool bil : {false, true}) {
      // The fill differs from 0, so a pixel that was skipped without being cleared would show.
      std::fill(out.begin(), out.end(), 0xEE);
      warpAffineBilinear(s, d, m, bil);
      for (uint8_t v : out) ASSERT_EQ(v, 0) << m[0] << " " << m[2] << " " << m[5] << " " << bil;
    }
}

// Transcription of the one-channel bilinear affine warp: its own product order, uncovered
// pixels 0.
void refAffineBilinear(const uint8_t* src, int Ws, int Hs, uint8_t* dst, int W, int H,
                       const float* m) {
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      const float sx = (fy * m[1] + fx * m[0]) + m[2];
      const float sy = (fy * m[4] + fx * m[3]) + m[5];
      uint8_t& out = dst[static_cast<size_t>(y) * W + x];
      // Stored first, so that both early exits below leave the pixel at 0.
      out = 0;
      if (!std::isfinite(sx) || !std::isfinite(sy)) continue;
      const double ix = std::trunc(sx), iy = std::trunc(sy);
      if (!(ix >= 0 && ix + 1 < Ws && iy >= 0 && iy + 1 < Hs)) continue;
      const float ax = sx - static_cast<float>(ix), ay = sy - static_cast<float>(iy);
      auto p = [&](double xx, double yy) {
        return static_cast<float>(src[static_cast<size_t>(yy) * Ws + static_cast<size_t>(xx)]);
      };
      // Each pixel is multiplied by its x weight and then by its y weight, and the top pair is
      // summed before the bottom terms join one at a time. There is no 0.5 term, so the result
      // truncates.
      float v = ((p(ix + 1, iy) * ax) * (1 - ay) + (p(ix, iy) * (1 - ax)) * (1 - ay)) +
                (p(ix, iy + 1) * (1 - ax)) * ay + (p(ix + 1, iy + 1) * ax) * ay;
      out = static_cast<uint8_t>(v <= 0 ? 0 : (v >= 255 ? 255 : static_cast<int>(v)));
    }
}

// Rows that start, end or pass outside the source mix four-pixel groups and single pixels.
TEST(WarpAffineBilinear, BilinearMatchesReference) {
  ov::test::Rng rng(23);
  GImage src(41, 33, 1);
  rng.fill_bytes(src.data(), src.buf.size());
  // The reference ignores the last three values of a matrix, so "neg-inf-w" acts as a plain
  // identity here.
  for (const WarpCase& wc : kMatrices) {
    GImage dst(70, 35, 1);
    CImageRef<uint8_t> s(src.data(), 41, 33), d(dst.data(), 70, 35);
    warpAffineBilinear(s, d, wc.m, true);
    std::vector<uint8_t> ref(dst.buf.size());
    refAffineBilinear(src.data(), 41, 33, ref.data(), 70, 35, wc.m);
    EXPECT_TRUE(ov::test::BytesEqual(ref.data(), dst.data(), ref.size())) << wc.name;
  }
}

// ---- masked four-channel warp ----

namespace {

// Reference for the masked warp: mode 0 copies the nearest pixel, any other mode blends four.
// Clearing the destination up front lets a rejected pixel simply be skipped.
void refMasked(const uint8_t* src, int Ws, int Hs, uint8_t* dst, int W, int H, const float* m,
               int mode) {
  std::fill(dst, dst + static_cast<size_t>(W) * H * 4, 0);
  for (int y = 0; y < H; ++y) {
    // The position starts afresh on each row and is then stepped by m[0] and m[3] per column.
    // Rounding errors build up along the row, so computing x * m[0] directly could give different
    // bytes.
    float fx = m[2] + static_cast<float>(y) * m[1];
    float fy = m[5] + static_cast<float>(y) * m[4];
    for (int x = 0; x < W; ++x, fx += m[0], fy += m[3]) {
      auto P = [&](int xx, int yy) { return src + (static_cast<size_t>(yy) * Ws + xx) * 4; };
      uint8_t* d = dst + (static_cast<size_t>(y) * W + x) * 4;
      if (mode == 0) {
        const double ax = std::trunc(fx + 0.5f), ay = std::trunc(fy + 0.5f);
        // The test is negated so that NaN, which fails every comparison, is rejected as well.
        // Truncation toward zero also lets fx = -1.2 through: adding 0.5 gives -0.7, which becomes
        // index 0.
        if (!(ax >= 0 && ax < Ws && ay >= 0 && ay < Hs)) continue;
        const uint8_t* p = P(static_cast<int>(ax), static_cast<int>(ay));
        // A transparent pixel is dropped whole, so the output is 0 even where its colour bytes are
        // not.
        if (p[3] == 0) continue;
        std::memcpy(d, p, 4);
      } else {
        const double sx = std::trunc(fx), sy = std::trunc(fy);
        if (!(sx >= 0 && sx < Ws - 1 && sy >= 0 && sy < Hs - 1)) continue;
        const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
        // Only the top-left corner's alpha is tested. Other corners with alpha 0 still enter the
        // blend with their colour and alpha bytes.
        if (P(ix, iy)[3] == 0) continue;
        const float ax = fx - ix, ay = fy - iy;
        for (int c = 0; c < 4; ++c) {
          float v = P(ix + 1, iy)[c] * (ax * (1 - ay));
          v = v + P(ix, iy)[c] * ((1 - ax) * (1 - ay));
          v = v + P(ix, iy + 1)[c] * ((1 - ax) * ay);
          v = v + P(ix + 1, iy + 1)[c] * (ax * ay);
          d[c] = static_cast<uint8_t>(v <= 0 ? 0 : (v >= 255 ? 255 : static_cast<unsigned>(v)));
        }
      }
    }
  }
}

}  // namespace

TEST(WarpMasked, MatchesReference) {
  ov::test::Rng rng(23);
  GImage src(23, 17, 4);
  rng.fill_bytes(src.data(), src.buf.size());
  // The width of 23 is not a multiple of 5, so the holes shift from row to row.
  for (int i = 0; i < 23 * 17; i += 5) src.data()[i * 4 + 3] = 0;  // transparent holes
  for (const WarpCase& wc : kMatrices)
    for (int mode : {0, 1}) {
      GImage dst(29, 19, 4);
      CImageRef<Pixel_RGBA_8888> s(reinterpret_cast<Pixel_RGBA_8888*>(src.data()), 23, 17);
      CImageRef<Pixel_RGBA_8888> d(reinterpret_cast<Pixel_RGBA_8888*>(dst.data()), 29, 19);
      warpAffineMasked8888(s, d, wc.m, mode);
      std::vector<uint8_t> ref(dst.buf.size());
      refMasked(src.data(), 23, 17, ref.data(), 29, 19, wc.m, mode);
      EXPECT_TRUE(ov::test::BytesEqual(ref.data(), dst.data(), ref.size()))
          << wc.name << " mode " << mode;
    }
}

TEST(WarpMasked, WorkedEdgeCases) {
  Pixel_BGRA_8888 px[6] = {{10, 1, 1, 9}, {11, 2, 2, 0}, {12, 3, 3, 9},
                           {20, 4, 4, 9}, {21, 5, 5, 9}, {22, 6, 6, 9}};
  Pixel_BGRA_8888 out[6];
  CImageRef<Pixel_BGRA_8888> s(px, 3, 2), d(out, 3, 2);
  const float id[6] = {1, 0, 0, 0, 1, 0};
  warpAffineMasked8888(s, d, id, 0);
  for (int i = 0; i < 6; ++i) {
    const bool opaque = px[i].a != 0;
    EXPECT_EQ(out[i].b, opaque ? px[i].b : 0) << i;
    EXPECT_EQ(out[i].a, opaque ? px[i].a : 0) << i;
  }
  // Bilinear: the last column and row are never a top-left corner; a transparent top-left
  // corner blocks its cell.
  warpAffineMasked8888(s, d, id, 1);
  // Before this call out held the nearest result, with 12 in out[2].b and 20 in out[3].b, so the
  // zeros below also show that the warp clears its destination.
  EXPECT_EQ(out[0].b, 10);
  EXPECT_EQ(out[1].b, 0);  // its own alpha is 0
  EXPECT_EQ(out[2].b, 0);  // last column
  EXPECT_EQ(out[3].b, 0);  // last row
  const float half[6] = {1, 0, 0.5f, 0, 1, 0};
  Pixel_BGRA_8888 row[2] = {{10, 0, 0, 255}, {11, 0, 0, 255}};
  Pixel_BGRA_8888 row2[4] = {row[0], row[1], row[0], row[1]};
  Pixel_BGRA_8888 o1[1];
  CImageRef<Pixel_BGRA_8888> rs(row2, 2, 2), rd(o1, 1, 1);
  warpAffineMasked8888(rs, rd, half, 1);
  EXPECT_EQ(o1[0].b, 10);  // 10.5 truncated
}

#ifdef OV_HAVE_OPENCV
// Loose agreement with OpenCV on a smooth image, in the interior only: OpenCV quantises
// positions and weights, and blends partly outside pixels with the border.
TEST(WarpProjective, CloseToOpenCVOnSmoothImages) {
  const int Ws = 96, Hs = 80;
  cv::Mat src(Hs, Ws, CV_8UC3);
  for (int y = 0; y < Hs; ++y)
    for (int x = 0; x < Ws; ++x)
      src.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t(x * 2 + y), uint8_t(100 + x - y), uint8_t(3 * y));
  // Over 64 x 64 pixels the source x runs from 12.3 to 69 and y from 7.5 to 64.2, inside the 96 x
  // 80 image, so no border is involved. It also stays clear of the corner where 2x + y passes 255
  // and wraps, which would break the smoothness.
  const float m[9] = {0.7f, 0.2f, 12.3f, -0.2f, 0.7f, 20.1f, 0, 0, 1};
  const int W = 64, H = 64;
  std::vector<uint8_t> ours(W * H * 3);
  // A Mat allocated by its size constructor is continuous, so it can be viewed without a stride.
  CRGBImageRef<Pixel_BGR_888> s(reinterpret_cast<Pixel_BGR_888*>(src.data), Ws, Hs);
  CRGBImageRef<Pixel_BGR_888> d(reinterpret_cast<Pixel_BGR_888*>(ours.data()), W, H);
  warpImageBGR888(s, d, m, nullptr);
  cv::Mat M = (cv::Mat_<double>(2, 3) << m[0], m[1], m[2], m[3], m[4], m[5]);
  cv::Mat theirs;
  // The matrix already maps destination to source; without WARP_INVERSE_MAP OpenCV would invert it
  // first.
  cv::warpAffine(src, theirs, M, cv::Size(W, H), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
  for (int i = 0; i < W * H * 3; ++i) ASSERT_LE(std::abs(ours[i] - theirs.data[i]), 1) << i;
}
#endif
