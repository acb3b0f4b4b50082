// Pooling, PoolingSpecific and the plane padding copy against scalar references.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "kernel_test.h"
#include "kl/pooling_kernels.h"
#include "pooling/pooling_simd.h"

using kgt::Floats;
using kgt::Same;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct Geo {
  int n, C, H, W, winH, winW, sH, sW, padH, padW;
  bool roundUp;
  int outH, outW;
};

int outExtent(int in, int win, int s, int pad, bool up) {
  const int span = in + 2 * pad - win;
  int out = (up ? (span + s - 1) / s : span / s) + 1;
  if (up && pad > 0 && (out - 1) * s >= in + pad) --out;  // last window must start inside
  return out;
}

Geo geo(int n, int C, int H, int W, int winH, int winW, int sH, int sW, int padH, int padW,
        bool up = false) {
  Geo g{n, C, H, W, winH, winW, sH, sW, padH, padW, up, 0, 0};
  g.outH = outExtent(H, winH, sH, padH, up);
  g.outW = outExtent(W, winW, sW, padW, up);
  return g;
}

// Kernel kind as the dispatch picks it: 0 general, 1..4 stride kernels, 5 the 3x3 stride-2 one.
int kindOf(const Geo& g) {
  if (g.winH == 3 && g.winW == 3 && g.sH == 2 && g.sW == 2) return 5;
  if (g.sW <= 4 && g.winW % g.sW == 0 && g.winH % g.sH == 0) return g.sW;
  return 0;
}

// The middle column range [L, M) of the fast kernels (empty for the general kernel).
void middleRange(const Geo& g, int kind, int* L, int* M) {
  *L = *M = 0;
  if (kind == 0) return;
  *L = (g.padW + g.sW - 1) / g.sW;
  const int R = (g.padW + g.W - g.winW) / g.sW;
  *M = *L + 4 * ((R - 3 - *L) / 4);
}

// Reference pooling of one plane, written from the stated scan and accumulation orders.
void refPlane(const Geo& g, int kind, const float* in, float* mx, int32_t* idx, float* ave) {
  int L, M;
  middleRange(g, kind, &L, &M);
  for (int oy = 0; oy < g.outH; ++oy) {
    const int ys = oy * g.sH - g.padH;
    const int y0 = std::max(ys, 0), y1 = std::min(ys + g.winH, g.H);
    const int areaH = std::min(ys + g.winH, g.H + g.padH) - ys;
    for (int ox = 0; ox < g.outW; ++ox) {
      const int xs = ox * g.sW - g.padW;
      const int x0 = std::max(xs, 0), x1 = std::min(xs + g.winW, g.W);
      float m = -FLT_MAX;
      int32_t at = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          if (in[y * g.W + x] > m) {
            m = in[y * g.W + x];
            at = y * g.W + x;
          }
      const int o = oy * g.outW + ox;
      mx[o] = m;
      idx[o] = at;
      const bool middle = kind != 0 && M > L && ox >= L && ox < M;
      if (!middle) {
        float s = 0.0f;
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) s += in[y * g.W + x];
        const float area = float(areaH * (std::min(xs + g.winW, g.W + g.padW) - xs));
        ave[o] = (y0 >= y1 || x0 >= x1) ? 0.0f : kind == 0 ? s / area : s * (1.0f / area);
        continue;
      }
      float acc = 0.0f;
      for (int y = y0; y < y1; ++y) {
        const float* v = in + y * g.W + xs;
        if (kind == 1) {
          for (int k = 0; k < g.winW; ++k) acc = acc + v[k];
        } else if (kind == 2) {
          for (int k = 0; k < g.winW; k += 2) acc = acc + (v[k] + v[k + 1]);
        } else if (kind == 3) {
          for (int k = 0; k < g.winW; k += 3) acc = (acc + v[k + 2]) + (v[k] + v[k + 1]);
        } else if (kind == 4) {
          for (int k = 0; k < g.winW; k += 4)
            acc = acc + ((v[k] + v[k + 1]) + (v[k + 2] + v[k + 3]));
        } else {
          acc = (acc + (v[0] + v[1])) + v[2];
        }
      }
      ave[o] = acc * (1.0f / float(areaH * g.winW));
    }
  }
}

struct Result {
  std::vector<float> mx, ave;
  std::vector<int32_t> idx;
};

Result reference(const Geo& g, const std::vector<float>& in) {
  const size_t inPlane = size_t(g.H) * g.W, outPlane = size_t(g.outH) * g.outW;
  const size_t planes = size_t(g.n) * g.C;
  Result r{std::vector<float>(planes * outPlane), std::vector<float>(planes * outPlane),
           std::vector<int32_t>(planes * outPlane)};
  for (size_t p = 0; p < planes; ++p)
    refPlane(g, kindOf(g), in.data() + p * inPlane, r.mx.data() + p * outPlane,
             r.idx.data() + p * outPlane, r.ave.data() + p * outPlane);
  return r;
}

// Runs the three entry points (one thread, or threaded over a pool of T).
Result run(const Geo& g, const std::vector<float>& input, int T) {
  const size_t outN = size_t(g.n) * g.C * g.outH * g.outW;
  Floats in(input), mx(outN), ave(outN), mi(outN);
  ov::test::GuardedBuffer idxBuf(outN * 4 + 4);
  int32_t* idx = reinterpret_cast<int32_t*>(idxBuf.data() + 4);
  if (T == 1) {
    maxPoolKernel(g.n, g.C, g.H, g.W, g.outH, g.outW, g.winH, g.winW, g.sH, g.sW, g.padH, g.padW,
                  in.data(), nullptr, mx.data());
    avePoolKernel(g.n, g.C, g.H, g.W, g.outH, g.outW, g.winH, g.winW, g.sH, g.sW, g.padH, g.padW,
                  in.data(), ave.data());
    maxPoolIndexKernel(g.n, g.C, g.H, g.W, g.outH, g.outW, g.winH, g.winW, g.sH, g.sW, g.padH,
                       g.padW, in.data(), idx, mi.data());
  } else {
    auto pool = kgt::makePool(T);
    maxPoolKernelMt(pool.get(), T, g.n, g.C, g.H, g.W, g.outH, g.outW, g.winH, g.winW, g.sH, g.sW,
                    g.padH, g.padW, in.data(), mx.data());
    avePoolKernelMt(pool.get(), T, g.n, g.C, g.H, g.W, g.outH, g.outW, g.winH, g.winW, g.sH, g.sW,
                    g.padH, g.padW, in.data(), ave.data());
    maxPoolIndexKernelMt(pool.get(), T, g.n, g.C, g.H, g.W, g.outH, g.outW, g.winH, g.winW, g.sH,
                         g.sW, g.padH, g.padW, in.data(), idx, mi.data());
  }
  EXPECT_TRUE(Same(mx.vec(), mi.vec()));
  return Result{mx.vec(), ave.vec(), std::vector<int32_t>(idx, idx + outN)};
}

std::vector<Geo> geometries() {
  std::vector<Geo> v = {
      geo(1, 2, 17, 19, 3, 3, 2, 2, 0, 0),        // 3x3 stride 2
      geo(1, 1, 16, 41, 3, 3, 2, 2, 1, 1),        // 3x3 stride 2, padded, long middle
      geo(1, 1, 7, 6, 3, 3, 2, 2, 0, 0, true),    // round-up: last window cut at the edge
      geo(2, 2, 12, 40, 2, 2, 2, 2, 0, 0),        // stride-2 kernel
      geo(1, 1, 9, 37, 2, 2, 1, 2, 0, 0),         // stride-2 kernel, strideH 1
      geo(1, 1, 9, 35, 4, 4, 2, 2, 1, 1),         // stride-2 kernel, two groups
      geo(1, 2, 11, 30, 3, 3, 1, 1, 1, 1),        // stride-1 kernel
      geo(1, 1, 8, 23, 2, 5, 1, 1, 1, 2),         // stride-1 kernel, 5 wide
      geo(1, 1, 5, 13, 1, 1, 1, 1, 0, 0),         // stride-1 kernel, 1 wide
      geo(1, 1, 9, 40, 3, 3, 3, 3, 0, 0),         // stride-3 kernel
      geo(1, 1, 12, 61, 6, 6, 3, 3, 2, 2, true),  // stride-3 kernel, two groups, round-up
      geo(1, 1, 8, 70, 4, 4, 4, 4, 0, 0),         // stride-4 kernel
      geo(1, 1, 9, 67, 8, 8, 4, 4, 3, 3, true),   // stride-4 kernel, two groups
      geo(1, 2, 13, 29, 5, 5, 2, 2, 2, 2),        // general
      geo(1, 1, 10, 31, 3, 2, 2, 3, 1, 1),        // general: window not a stride multiple
      geo(1, 1, 6, 1, 5, 5, 1, 1, 2, 2),          // W = 1 under a 5-wide padded window
      geo(1, 1, 5, 5, 2, 2, 1, 1, 2, 2),          // windows wholly in the padding
      geo(3, 5, 4, 4, 2, 2, 2, 2, 0, 0),          // several images and planes
  };
  return v;
}

TEST(Pooling, EveryKernelMatchesItsOrderedReference) {
  for (const Geo& g : geometries()) {
    SCOPED_TRACE(::testing::Message() << g.H << "x" << g.W << " win " << g.winH << "x" << g.winW
                                      << " s " << g.sH << "," << g.sW << " pad " << g.padH << ","
                                      << g.padW << " out " << g.outH << "x" << g.outW);
    ov::test::Rng rng(g.H * 131 + g.W);
    std::vector<float> in = rng.floats(size_t(g.n) * g.C * g.H * g.W, -4.0f, 4.0f);
    const Result want = reference(g, in);
    const Result got = run(g, in, 1);
    EXPECT_TRUE(Same(want.mx, got.mx));
    EXPECT_TRUE(Same(want.ave, got.ave));
    EXPECT_EQ(want.idx, got.idx);
    for (int T : {2, 3, 8}) {
      const Result mt = run(g, in, T);
      EXPECT_TRUE(Same(got.mx, mt.mx)) << "T=" << T;
      EXPECT_TRUE(Same(got.ave, mt.ave)) << "T=" << T;
      EXPECT_EQ(got.idx, mt.idx) << "T=" << T;
    }
  }
}

TEST(Pooling, FastKernelsAgreeWithGeneralOnMaxAndIndex) {
  // strideH 1, strideW 2, 2x2 window: stride-2 kernel gives the general kernel's max and index.
  const Geo g = geo(1, 1, 6, 44, 2, 2, 1, 2, 0, 0);
  ov::test::Rng rng(5);
  Floats in(rng.floats(size_t(g.H) * g.W));
  const size_t outN = size_t(g.outH) * g.outW;
  std::vector<float> a(outN), b(outN);
  std::vector<int32_t> ia(outN), ib(outN);
  maxPoolIndexStride2Kernel(1, 1, 1, g.H, g.W, g.outH, g.outW, 2, 2, 1, 2, 0, 0, in.data(),
                            ia.data(), a.data());
  maxPoolIndexGeneralKernel(1, 1, 1, g.H, g.W, g.outH, g.outW, 2, 2, 1, 2, 0, 0, in.data(),
                            ib.data(), b.data());
  EXPECT_TRUE(Same(a, b));
  EXPECT_EQ(ia, ib);
}

TEST(Pooling, SpecialTaps) {
  // 2x2 stride 2 over one 2 x 40 row: outputs 0..15 are the middle range, 16..19 the right.
  const Geo g = geo(1, 1, 2, 40, 2, 2, 2, 2, 0, 0);
  std::vector<float> in(80, 1.0f);
  in[2] = kNaN;       // output 1, middle range: NaN wins
  in[36] = kNaN;      // output 18, right range: skipped
  in[40 + 8] = 5.0f;  // output 4: equal maxima, the first in scan order keeps the index
  in[40 + 9] = 5.0f;
  for (int x = 24; x < 26; ++x) in[x] = in[40 + x] = -kInf;  // output 12: all -inf
  const Result r = run(g, in, 1);
  EXPECT_TRUE(std::isnan(r.mx[1]));
  EXPECT_TRUE(std::isnan(r.ave[1]));
  EXPECT_EQ(r.mx[18], 1.0f);
  EXPECT_EQ(r.idx[18], 37);
  EXPECT_EQ(r.mx[4], 5.0f);
  EXPECT_EQ(r.idx[4], 48);
  EXPECT_EQ(r.mx[12], -FLT_MAX);
  EXPECT_EQ(r.idx[12], 0);

  // 3x3 average with padding 1 at a corner: 4 taps over an area of 9.
  const Geo c = geo(1, 1, 4, 4, 3, 3, 1, 1, 1, 1);
  const Result rc = run(c, std::vector<float>(16, 9.0f), 1);
  EXPECT_EQ(rc.ave[0], 4.0f);

  // Round-up: W = 6, 3 wide, stride 2 gives 3 outputs; the last area is 2 columns wide.
  const Geo u = geo(1, 1, 3, 6, 3, 3, 2, 2, 0, 0, true);
  ASSERT_EQ(u.outW, 3);
  const Result ru = run(u, std::vector<float>(18, 3.0f), 1);
  EXPECT_EQ(ru.ave[2], 3.0f);  // 6 taps of 3 over an area of 3 x 2
}

// Max pooling as the kernels define it lane by lane: in the middle range the running maximum
// of NEON (kl::poolMax, which lets a NaN through) from -FLT_MAX over the taps in scan order,
// the index moving where a tap is greater than that maximum; elsewhere the scalar rule (the
// larger value kept only when strictly greater, NaN taps skipped).
void refMaxByRange(const Geo& g, const float* in, float* mx, int32_t* idx) {
  int L, M;
  middleRange(g, kindOf(g), &L, &M);
  for (int oy = 0; oy < g.outH; ++oy) {
    const int ys = oy * g.sH - g.padH;
    const int y0 = std::max(ys, 0), y1 = std::min(ys + g.winH, g.H);
    for (int ox = 0; ox < g.outW; ++ox) {
      const int xs = ox * g.sW - g.padW;
      const int x0 = std::max(xs, 0), x1 = std::min(xs + g.winW, g.W);
      const bool middle = kindOf(g) != 0 && M > L && ox >= L && ox < M;
      float32x4_t lanes = vdupq_n_f32(-FLT_MAX);
      float m = -FLT_MAX;
      int32_t at = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          const float v = in[y * g.W + x];
          if (middle) {
            if (v > vgetq_lane_f32(lanes, 0)) at = y * g.W + x;
            lanes = kl::poolMax(lanes, vdupq_n_f32(v));
          } else if (v > m) {
            m = v;
            at = y * g.W + x;
          }
        }
      mx[oy * g.outW + ox] = middle ? vgetq_lane_f32(lanes, 0) : m;
      idx[oy * g.outW + ox] = at;
    }
  }
}

// The values where maxima part: NaN, both zeros, infinities, subnormals, the seed -FLT_MAX,
// over the windows of the networks (2x2 stride 2 with one and two rows, the 2x2 stride-1 window
// padded by 1, 3x3 stride 2) and a 3-wide stride-1 window.
TEST(Pooling, MaxOfSpecialValuesByRange) {
  const float pool[] = {kNaN, -0.0f,    0.0f,    kInf,  -kInf,  1e-40f, -1e-40f,
                        1.5f, -FLT_MAX, FLT_MAX, -2.0f, 1e-38f, 0.0f,   -0.0f};
  const Geo geos[] = {
      geo(1, 2, 5, 44, 2, 2, 2, 2, 0, 0, true),  // one input row in the last output row; the
                                                 // last two maxima in a group ending the row
      geo(1, 1, 4, 37, 2, 2, 2, 2, 0, 0, true),  // odd width: a scalar right edge
      geo(1, 1, 13, 13, 2, 2, 1, 1, 1, 1, true),
      geo(1, 1, 7, 39, 3, 3, 2, 2, 0, 0),
      geo(1, 1, 7, 40, 3, 3, 2, 2, 0, 0),       // the last three maxima as a group ending the row
      geo(1, 1, 4, 7, 2, 2, 2, 2, 1, 1, true),  // no such group: it would start in the padding
      geo(1, 1, 5, 29, 3, 3, 1, 1, 1, 1),
      // 2x2 stride 2: an odd width ending on a one-column window, after two groups of eight
      // and one of four; an odd height (a one-row last output row)
      geo(1, 1, 5, 23, 2, 2, 2, 2, 0, 0, true),
      geo(1, 1, 3, 63, 2, 2, 2, 2, 0, 0, true),
      geo(1, 2, 3, 9, 2, 2, 2, 2, 0, 0, true),  // the ending group rewrites a group's lanes
      geo(1, 1, 4, 52, 2, 2, 2, 2, 0, 0, true),
      geo(1, 1, 1, 31, 2, 2, 2, 2, 0, 0, true),  // one-row plane
      geo(1, 1, 6, 1, 2, 2, 2, 2, 0, 0, true),   // one-column plane
      geo(1, 1, 7, 72, 3, 3, 2, 2, 0, 0),
      // stride 1, padded: the one-column edge windows down the plane (the last group of four
      // output rows overlapping), 4 output rows, a 3-tall window padded top and bottom
      geo(1, 2, 9, 11, 2, 2, 1, 1, 1, 1, true),
      geo(1, 1, 3, 5, 2, 2, 1, 1, 1, 1, true),
      geo(1, 1, 6, 9, 3, 2, 1, 1, 1, 1),
      geo(1, 1, 7, 40, 3, 3, 3, 3, 0, 0, true),
  };
  for (const Geo& g : geos)
    for (int seed = 0; seed < 6; ++seed) {
      SCOPED_TRACE(::testing::Message() << g.H << "x" << g.W << " win " << g.winH << "x" << g.winW
                                        << " s " << g.sH << " seed " << seed);
      const size_t inPlane = size_t(g.H) * g.W, outPlane = size_t(g.outH) * g.outW;
      const size_t planes = size_t(g.n) * g.C;
      std::vector<float> in(planes * inPlane);
      ov::test::Rng rng(seed + g.W);
      // Seeds 0 to 2 put a value of the pool at every third tap; 3 to 5 at every seventeenth,
      // so that most groups of four hold none and some one.
      const size_t every = seed < 3 ? 3 : 17;
      for (size_t i = 0; i < in.size(); ++i)
        in[i] = (i * 7 + seed) % every == 0 ? pool[(i * 5 + seed) % 14] : rng.uniform(-1.0f, 1.0f);
      std::vector<float> wantMx(planes * outPlane);
      std::vector<int32_t> wantIdx(planes * outPlane);
      for (size_t p = 0; p < planes; ++p)
        refMaxByRange(g, in.data() + p * inPlane, wantMx.data() + p * outPlane,
                      wantIdx.data() + p * outPlane);
      const Result r = run(g, in, 1);
      EXPECT_TRUE(Same(wantMx, r.mx));
      EXPECT_EQ(wantIdx, r.idx);
    }
}

TEST(Pooling, MiddleRangeStopsAtTheOutputRow) {
  // An output narrower than the shape rule: nothing may be written past its rows.
  const int H = 4, W = 64, outH = 2, outW = 5;
  std::vector<float> in(H * W, 1.0f);
  Floats out(outH * outW);
  avePoolKernel(1, 1, H, W, outH, outW, 2, 2, 2, 2, 0, 0, in.data(), out.data());
  maxPoolKernel(1, 1, H, W, outH, outW, 2, 2, 2, 2, 0, 0, in.data(), nullptr, out.data());
  EXPECT_TRUE(Same(std::vector<float>(outH * outW, 1.0f), out.vec()));
  int supported = 0, size = -1;
  EXPECT_EQ(poolingKernelWorkspaceSize(1, H, W, outH, outW, 2, 2, 2, 2, 0, 0, 1, &supported, &size),
            1);
  EXPECT_EQ(supported, 1);
  EXPECT_EQ(size, 0);
}

TEST(Pooling, ZeroStridesAndEmptyWindowsStayInBounds) {
  // Descriptors from a network description may hold zeros; the dispatch must not divide by
  // them and empty windows give the no-tap values.
  std::vector<float> in(16, 2.0f);
  Floats mx(4), ave(4), sm(4), sa(4);
  maxPoolKernel(1, 1, 4, 4, 2, 2, 2, 2, 0, 0, 0, 0, in.data(), nullptr, mx.data());
  avePoolKernel(1, 1, 4, 4, 2, 2, 2, 2, 0, 0, 0, 0, in.data(), ave.data());
  EXPECT_TRUE(Same(std::vector<float>(4, 2.0f), mx.vec()));
  EXPECT_TRUE(Same(std::vector<float>(4, 2.0f), ave.vec()));
  poolingSpecificMaxKernel(1, 1, 1, 4, 4, 2, 2, 0, 0, 0, 0, 0, 0, in.data(), sm.data());
  poolingSpecificAveKernel(1, 1, 1, 4, 4, 2, 2, 0, 0, 0, 0, 0, 0, in.data(), sa.data());
  EXPECT_TRUE(Same(std::vector<float>(4, -FLT_MAX), sm.vec()));
  EXPECT_TRUE(Same(std::vector<float>(4, 0.0f), sa.vec()));
}

// PoolingSpecific reference: lanes over groups of four valid columns, a scalar for the rest.
void specificRef(const Geo& g, const float* in, float* mx, float* ave) {
  for (int oy = 0; oy < g.outH; ++oy)
    for (int ox = 0; ox < g.outW; ++ox) {
      const int ys = oy * g.sH - g.padH, xs = ox * g.sW - g.padW;
      const int y0 = std::max(ys, 0), y1 = std::min(ys + g.winH, g.H);
      const int x0 = std::max(xs, 0), x1 = std::min(xs + g.winW, g.W);
      float lm[4] = {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}, sm = -FLT_MAX;
      float la[4] = {0, 0, 0, 0}, sa = 0.0f;
      for (int y = y0; y < y1; ++y) {
        int x = x0;
        for (; x + 4 <= x1; x += 4)
          for (int k = 0; k < 4; ++k) {
            lm[k] = std::max(lm[k], in[y * g.W + x + k]);
            la[k] += in[y * g.W + x + k];
          }
        for (; x < x1; ++x) {
          sm = std::max(sm, in[y * g.W + x]);
          sa += in[y * g.W + x];
        }
      }
      for (int k = 0; k < 4; ++k) sm = std::max(sm, lm[k]);
      const int o = oy * g.outW + ox;
      mx[o] = sm;
      const int area =
          (std::min(xs + g.winW, g.W + g.padW) - xs) * (std::min(ys + g.winH, g.H + g.padH) - ys);
      ave[o] =
          (y0 >= y1 || x0 >= x1) ? 0.0f : (sa + (la[3] + (la[2] + (la[0] + la[1])))) / float(area);
    }
}

TEST(PoolingSpecific, BinsMatchReference) {
  // Window = stride = ceil(D / bins), pad = (bins * window - D + 1) / 2.
  struct Case {
    int H, W, binsH, binsW;
  } cases[] = {{7, 7, 3, 3}, {8, 8, 3, 3}, {13, 29, 2, 3}, {5, 18, 1, 3}, {6, 6, 6, 6}};
  for (const Case& c : cases) {
    const int wh = (c.H + c.binsH - 1) / c.binsH, ww = (c.W + c.binsW - 1) / c.binsW;
    const int ph = (c.binsH * wh - c.H + 1) / 2, pw = (c.binsW * ww - c.W + 1) / 2;
    Geo g = geo(2, 3, c.H, c.W, wh, ww, wh, ww, ph, pw, true);
    SCOPED_TRACE(::testing::Message() << c.H << "x" << c.W << " out " << g.outH << "x" << g.outW);
    ov::test::Rng rng(c.H + c.W);
    const size_t inPlane = size_t(c.H) * c.W, outPlane = size_t(g.outH) * g.outW;
    Floats in(rng.floats(6 * inPlane, -3.0f, 3.0f));
    Floats mx(6 * outPlane), ave(6 * outPlane);
    poolingSpecificMaxKernel(2, 3, 3, c.H, c.W, g.outH, g.outW, wh, ww, wh, ww, ph, pw, in.data(),
                             mx.data());
    poolingSpecificAveKernel(2, 3, 3, c.H, c.W, g.outH, g.outW, wh, ww, wh, ww, ph, pw, in.data(),
                             ave.data());
    std::vector<float> wm(6 * outPlane), wa(6 * outPlane);
    for (int p = 0; p < 6; ++p)
      specificRef(g, in.data() + p * inPlane, wm.data() + p * outPlane, wa.data() + p * outPlane);
    EXPECT_TRUE(Same(wm, mx.vec()));
    EXPECT_TRUE(Same(wa, ave.vec()));
  }
  // D = 7, 3 bins: the first window spans rows -1..1, so its area counts 3 rows for 2 taps.
  std::vector<float> ones(49, 1.0f), out(9);
  poolingSpecificAveKernel(1, 1, 1, 7, 7, 3, 3, 3, 3, 3, 3, 1, 1, ones.data(), out.data());
  EXPECT_FLOAT_EQ(out[0], 4.0f / 9.0f);
  std::vector<float> ninf(49, -kInf);
  poolingSpecificMaxKernel(1, 1, 1, 7, 7, 3, 3, 3, 3, 3, 3, 1, 1, ninf.data(), out.data());
  EXPECT_EQ(out[4], -FLT_MAX);  // all taps -inf
}

TEST(PadCopy, BordersCropsAndThreads) {
  struct Case {
    int H, W, planes, left, right, bottom, top;
  } cases[] = {{3, 4, 2, 1, 2, 1, 2},
               {5, 3, 3, 0, -1, -2, 1},
               {4, 4, 5, 2, 0, 0, 0},
               {2, 2, 2, 0, -5, -5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.H << "x" << c.W << " l" << c.left << " r" << c.right
                                      << " b" << c.bottom << " t" << c.top);
    const int ow = c.left + c.W + c.right, oh = c.top + c.H + c.bottom;
    std::vector<float> in(size_t(c.planes) * c.H * c.W);
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(i + 1);
    std::vector<float> want(size_t(std::max(ow, 0)) * std::max(oh, 0) * c.planes, 0.0f);
    if (ow > 0 && oh > 0)
      for (int p = 0; p < c.planes; ++p)
        for (int y = 0; y < oh; ++y)
          for (int x = 0; x < ow; ++x) {
            const int sy = y - c.top, sx = x - c.left;
            if (sy >= 0 && sy < c.H && sx >= 0 && sx < c.W)
              want[(size_t(p) * oh + y) * ow + x] = in[(size_t(p) * c.H + sy) * c.W + sx];
          }
    Floats out(want.size());
    padCopyKernel(in.data(), c.H, c.W, c.planes, c.left, c.right, c.bottom, c.top, out.data());
    if (ow > 0 && oh > 0) {
      EXPECT_TRUE(Same(want, out.vec()));
    }
    for (int T : {2, 4}) {
      auto pool = kgt::makePool(T);
      Floats mt(want.size());
      PadCopyTaskRecord rec[4];
      padCopyKernelMt(pool.get(), T, in.data(), c.H, c.W, c.planes, c.left, c.right, c.bottom,
                      c.top, mt.data(), rec);
      if (ow > 0 && oh > 0) {
        EXPECT_TRUE(Same(want, mt.vec())) << "T=" << T;
      }
      // Ceil split: 5 planes on 4 threads gives 1, 1, 1, 2; 2 planes give 0, 0, 1, 1.
      if (T == 4 && c.planes == 5) {
        EXPECT_EQ(rec[0].planes, 1);
        EXPECT_EQ(rec[3].planes, 2);
      }
      if (T == 4 && c.planes == 2) {
        EXPECT_EQ(rec[1].planes, 0);
        EXPECT_EQ(rec[2].planes, 1);
      }
    }
  }
}

}  // namespace
