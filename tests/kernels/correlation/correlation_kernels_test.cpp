// Correlation kernels against a reference written from the patch rule.
#include <cmath>

#include "kernel_test.h"
#include "kl/correlation_kernels.h"
#include "kl/vecmat_kernels.h"

using kgt::Floats;
using kgt::Same;

namespace {

// Pixel (y, x) of a C x H x W image as its C values; zeros outside.
struct Image {
  int C, H, W;
  std::vector<float> v;  // planar
  float at(int c, int y, int x) const {
    return (y < 0 || y >= H || x < 0 || x >= W) ? 0.0f : v[(size_t(c) * H + y) * W + x];
  }
};

// The patch rule: each patch row's k*C values (pixel-major) go into four lanes, the last
// kC mod 4 into a scalar, over all rows; ((((l0 + l1) + l2) + l3) + s) / (k*k*C).
float patch(const Image& a, int ay, int ax, const Image& b, int by, int bx, int k, bool mul) {
  const int kc = k * a.C, kc4 = kc / 4 * 4;
  float l[4] = {0, 0, 0, 0}, s = 0.0f;
  for (int r = 0; r < k; ++r)
    for (int q = 0; q < kc; ++q) {
      const int px = q / a.C, c = q % a.C;
      const float va = a.at(c, ay + r, ax + px), vb = b.at(c, by + r, bx + px);
      const float t = mul ? va * vb : std::fabs(va - vb);
      if (q < kc4)
        l[q % 4] = l[q % 4] + t;
      else
        s = s + t;
    }
  return ((((l[0] + l[1]) + l[2]) + l[3]) + s) / float(kc * k);
}

Image randomImage(int C, int H, int W, uint32_t seed) {
  ov::test::Rng rng(seed);
  return Image{C, H, W, rng.floats(size_t(C) * H * W, -1.0f, 1.0f)};
}

struct Corr2 {
  int W, H, C, k, pad, md, s1, s2, type;
};

TEST(Correlation, MatchesPatchRuleAndDisplacementOrder) {
  const Corr2 cases[] = {{9, 8, 3, 1, 2, 2, 1, 1, 0},
                         {10, 9, 2, 3, 3, 4, 2, 2, 1},
                         {12, 11, 5, 3, 1, 2, 1, 1, 0},
                         {7, 7, 4, 1, 0, 1, 2, 1, 1}};
  for (const Corr2& c : cases) {
    SCOPED_TRACE(::testing::Message() << "W" << c.W << " C" << c.C << " k" << c.k << " pad" << c.pad
                                      << " md" << c.md << " s" << c.s1 << c.s2);
    const CorrelationShape s = correlationShape(c.W, c.H, c.C, c.k, c.pad, c.md, c.s1, c.s2);
    ASSERT_TRUE(s.valid);
    const Image a = randomImage(c.C, c.H, c.W, 1), b = randomImage(c.C, c.H, c.W, 2);
    const int P = s.outH * s.outW;
    std::vector<float> want(size_t(s.channels) * P);
    for (int oy = 0; oy < s.outH; ++oy)
      for (int ox = 0; ox < s.outW; ++ox)
        for (int d = 0; d < s.channels; ++d) {
          // Patch top-left in image coordinates; vertical displacement outer, horizontal inner.
          const int y1 = c.md + oy * c.s1 - c.pad, x1 = c.md + ox * c.s1 - c.pad;
          const int dy = (d / s.D - s.r) * c.s2, dx = (d % s.D - s.r) * c.s2;
          want[size_t(d) * P + oy * s.outW + ox] =
              0.0f + 1.0f * patch(a, y1, x1, b, y1 + dy, x1 + dx, c.k, c.type == 0);
        }
    ov::test::GuardedBuffer ws(
        correlationWorkspaceSize(c.W, c.H, c.C, c.k, c.pad, c.md, c.s1, c.s2));
    Floats y(want.size());
    y.fill(std::nanf(""));  // beta 0: y is not read
    correlationKernel(c.pad, c.md, c.k, c.s1, c.s2, c.W, c.H, c.C, 1.0f, a.v.data(), b.v.data(),
                      0.0f, y.data(), ws.data(), c.type);
    EXPECT_TRUE(Same(want, y.vec()));
  }
  // md 4, stride_2 2: r = 2, 25 channels; channel 12 is no displacement.
  const CorrelationShape s = correlationShape(20, 20, 1, 1, 4, 4, 1, 2);
  EXPECT_EQ(s.r, 2);
  EXPECT_EQ(s.channels, 25);
}

TEST(Correlation, WorkspaceSizes) {
  EXPECT_EQ(correlationWorkspaceSize(48, 48, 64, 1, 4, 4, 1, 1), 2352128u);
  const CorrelationShape s = correlationShape(48, 48, 64, 1, 4, 4, 1, 1);
  EXPECT_EQ(s.outW, 48);
  EXPECT_EQ(s.channels, 81);
  const uint32_t one = correlation1dWorkspaceSize(2, 64, 32, 32, 1, 8, 8, -1, 1, 1);
#if defined(__arm__)
  EXPECT_EQ(one, 3977360u);
#else
  EXPECT_GE(one, 3977360u);
  EXPECT_LE(one, 3977360u + 2 * 16);
#endif
  const CorrelationShape s1 = correlation1dShape(64, 32, 32, 1, 8, 8, -1, 1, 1, 0);
  EXPECT_EQ(s1.outW, 64);
  EXPECT_EQ(s1.outH, 32);
  EXPECT_EQ(s1.channels, 9);
}

TEST(Correlation, RefusesParametersThatWouldLeaveTheBuffers) {
  struct Case {
    int k, pad, md, s1, s2, padShift;
  } cases[] = {
      {2, 2, 2, 1, 1, 0},  // even kernel size: patches run one pixel past the padded copy
      {1, 2, 2, 0, 1, 0},  // zero stride_1
      {1, 2, 2, 1, 0, 0},  // zero stride_2
      {1, 2, 2, 1, 1, 3},  // pad shift beyond the pad (1-d)
      {1, 2, 2, 1, 1, -3}, {1, 0, 9, 1, 1, 0},  // displacement larger than the image: empty output
  };
  for (const Case& c : cases) {
    const bool shiftOnly = c.padShift != 0;
    if (!shiftOnly) {
      EXPECT_FALSE(correlationShape(8, 8, 2, c.k, c.pad, c.md, c.s1, c.s2).valid);
      EXPECT_EQ(correlationWorkspaceSize(8, 8, 2, c.k, c.pad, c.md, c.s1, c.s2), 0u);
    }
    EXPECT_FALSE(correlation1dShape(8, 8, 2, c.k, c.pad, c.md, 0, c.s1, c.s2, c.padShift).valid);
    // The kernels compute nothing: y keeps its contents, the workspace is not touched.
    std::vector<float> x(128, 1.0f), y(64, 7.0f);
    if (!shiftOnly)
      correlationKernel(c.pad, c.md, c.k, c.s1, c.s2, 8, 8, 2, 1.0f, x.data(), x.data(), 0.0f,
                        y.data(), nullptr, 0);
    correlation1dKernel(nullptr, 1, 0, c.pad, c.md, c.k, c.s1, c.s2, 0, c.padShift, 8, 8, 2, 1.0f,
                        x.data(), x.data(), 0.0f, y.data(), nullptr, 0);
    EXPECT_TRUE(Same(std::vector<float>(64, 7.0f), y));
  }
  // Sizes from a hostile description: products that overflow or pass 32-bit byte counts.
  EXPECT_FALSE(correlationShape(8, 8, 2, 1, 1 << 28, 1 << 28, 1, 1).valid);
  EXPECT_FALSE(correlationShape(1 << 20, 1 << 20, 1 << 20, 1, 0, 0, 1, 1).valid);
  EXPECT_FALSE(correlation1dShape(64, 4, 1 << 30, 1, 1, 1, 0, 1, 1, 0).valid);
  EXPECT_EQ(correlation1dWorkspaceSize(1, 1 << 16, 1 << 16, 4, 1, 1, 1, 0, 1, 1), 0u);
}

struct Corr1 {
  int W, H, C, k, pad, md, s1, s2, sd, padShift, type, mvn;
};

std::vector<float> run1d(const Corr1& c, const Image& a, const Image& b, int T, float beta,
                         std::vector<float> y) {
  ov::test::GuardedBuffer ws(
      correlation1dWorkspaceSize(T, c.W, c.H, c.C, c.k, c.pad, c.md, c.sd, c.s1, c.s2));
  kgt::Pool pool;
  if (T > 1) pool = kgt::makePool(T);
  Floats out(y);
  correlation1dKernel(pool.get(), T, c.mvn, c.pad, c.md, c.k, c.s1, c.s2, c.sd, c.padShift, c.W,
                      c.H, c.C, 1.0f, a.v.data(), b.v.data(), beta, out.data(), ws.data(), c.type);
  return out.vec();
}

// mvn: every pixel's C values centred on their mean and divided by their rms plus 1e-9.
Image normalised(const Image& im) {
  Image out = im;
  std::vector<float> px(im.C), t(im.C);
  for (int y = 0; y < im.H; ++y)
    for (int x = 0; x < im.W; ++x) {
      for (int c = 0; c < im.C; ++c) px[c] = im.at(c, y, x);
      matSubRowMean(0, 1, im.C, im.C, px.data(), t.data());
      matNormalizeRowsRms(1, im.C, im.C, 1e-9f, t.data(), px.data());
      for (int c = 0; c < im.C; ++c) out.v[(size_t(c) * im.H + y) * im.W + x] = px[c];
    }
  return out;
}

TEST(Correlation1d, DirectFormMatchesPatchRuleAndThreads) {
  const Corr1 cases[] = {
      {9, 6, 3, 3, 3, 3, 1, 1, -1, 0, 0, 0},  // displacements -3..0
      {9, 6, 3, 3, 3, 3, 1, 1, 1, 0, 1, 0},   // 0..3, absolute differences
      {11, 5, 2, 1, 4, 4, 2, 2, 0, 2, 0, 1},  // pad shift, strides 2, mvn
      {10, 7, 5, 3, 2, 2, 1, 1, 0, -1, 1, 0},
  };
  for (const Corr1& c : cases) {
    SCOPED_TRACE(::testing::Message() << "W" << c.W << " k" << c.k << " sd" << c.sd << " shift"
                                      << c.padShift << " type" << c.type);
    const CorrelationShape s =
        correlation1dShape(c.W, c.H, c.C, c.k, c.pad, c.md, c.sd, c.s1, c.s2, c.padShift);
    ASSERT_TRUE(s.valid);
    Image a = randomImage(c.C, c.H, c.W, 3), b = randomImage(c.C, c.H, c.W, 4);
    if (c.mvn) {
      a = normalised(a);
      b = normalised(b);
    }
    const int P = s.outH * s.outW, offset = c.sd == 1 ? 0 : -s.r;
    std::vector<float> old(size_t(s.channels) * P, 0.5f), want(old.size());
    for (int oy = 0; oy < s.outH; ++oy)
      for (int ox = 0; ox < s.outW; ++ox)
        for (int d = 0; d < s.channels; ++d) {
          // Padded column X is image column X - pad + pad_shift; padded row Y is Y - kr.
          const int y1 = oy * c.s1 - s.kr, x1 = c.md + ox * c.s1 - c.pad + c.padShift;
          const int x2 = x1 + (d + offset) * c.s2;
          const size_t o = size_t(d) * P + oy * s.outW + ox;
          want[o] = patch(a, y1, x1, b, y1, x2, c.k, c.type == 0) + 0.25f * old[o];
        }
    const Image ra = randomImage(c.C, c.H, c.W, 3), rb = randomImage(c.C, c.H, c.W, 4);
    const std::vector<float> one = run1d(c, ra, rb, 1, 0.25f, old);
    EXPECT_TRUE(Same(want, one));
    for (int T : {2, 3}) EXPECT_TRUE(Same(one, run1d(c, ra, rb, T, 0.25f, old))) << "T=" << T;
  }
}

TEST(Correlation1d, ProductFormAgreesWithDirectPairs) {
  // Unit strides, kernel 1, displacement = pad, products: the matrix-product form.
  for (int sd : {0, -1}) {
    const Corr1 c{21, 5, 7, 1, 4, 4, 1, 1, sd, 0, 0, 0};
    const Image a = randomImage(c.C, c.H, c.W, 5), b = randomImage(c.C, c.H, c.W, 6);
    const CorrelationShape s = correlation1dShape(c.W, c.H, c.C, 1, 4, 4, sd, 1, 1, 0);
    const int P = c.H * c.W;
    const std::vector<float> got = run1d(c, a, b, 1, 0.0f, std::vector<float>(s.channels * P));
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x)
        for (int d = 0; d < s.channels; ++d) {
          const int x2 = x - c.md + d;
          double dot = 0.0, mag = 0.0;
          for (int ch = 0; ch < c.C; ++ch) {
            dot += double(a.at(ch, y, x)) * b.at(ch, y, x2);
            mag += std::fabs(double(a.at(ch, y, x)) * b.at(ch, y, x2));
          }
          const float v = got[size_t(d) * P + y * c.W + x];
          ASSERT_NEAR(v, dot / c.C, 4 * c.C * 6e-8 * mag / c.C + 1e-7)
              << "sd " << sd << " at " << y << "," << x << " d " << d;
        }
    for (int T : {2, 4})
      EXPECT_TRUE(Same(got, run1d(c, a, b, T, 0.0f, std::vector<float>(s.channels * P))));
  }
  // An all-equal pixel normalises to zeros, so all its correlations are 0.
  Corr1 c{6, 1, 8, 1, 2, 2, 1, 1, 0, 0, 0, 1};
  Image a{8, 1, 6, std::vector<float>(48, 2.0f)};
  const Image b = randomImage(8, 1, 6, 9);
  for (float v : run1d(c, a, b, 1, 0.0f, std::vector<float>(5 * 6, 1.0f))) EXPECT_EQ(v, 0.0f);
}

}  // namespace
