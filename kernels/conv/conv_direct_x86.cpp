// x86 twin of the direct convolution's single-threaded run: the input-major tile scheme (one
// broadcast input value feeds 8 or 16 output channels), which SSE runs faster than the NEON
// source's lane-operand form. Every output is the same sum in the same order, then the bias,
// so the bits are the NEON source's; the tests run both.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-ter")
#endif

#include <string.h>

#include <algorithm>

#include "conv_detail.h"
#include "ov/neon.h"

static_assert(OV_X86_PATHS, "ARM and NEON-only builds run conv_direct.cpp alone");

namespace kl_conv_detail {

// Two 8-channel blocks at once (weights wa and wb), pixels in pairs: one broadcast feeds four
// multiply-adds. The accumulator is pixel-major with 16 lanes per pixel; cnt is even.
static void pointwiseCore16(const float* t, size_t cs, int cnt, int n, const float* wa,
                            const float* wb, float* acc, bool first) {
  const float32x4_t z = vdupq_n_f32(0.0f);
  for (int p = 0; p < cnt; p += 2) {
    float* a = acc + (size_t)p * 16;
    float32x4_t x0 = z, x1 = z, x2 = z, x3 = z, y0 = z, y1 = z, y2 = z, y3 = z;
    if (!first) {
      x0 = vld1q_f32(a);
      x1 = vld1q_f32(a + 4);
      x2 = vld1q_f32(a + 8);
      x3 = vld1q_f32(a + 12);
      y0 = vld1q_f32(a + 16);
      y1 = vld1q_f32(a + 20);
      y2 = vld1q_f32(a + 24);
      y3 = vld1q_f32(a + 28);
    }
    const float* s = t + p;
    for (int c = 0; c < n; ++c, s += cs) {
      const float32x4_t a0 = vld1q_f32(wa + 8 * c), a1 = vld1q_f32(wa + 8 * c + 4);
      const float32x4_t b0 = vld1q_f32(wb + 8 * c), b1 = vld1q_f32(wb + 8 * c + 4);
      const float32x4_t u = vdupq_n_f32(s[0]);
      x0 = ov_vmlaq_f32(x0, a0, u);
      x1 = ov_vmlaq_f32(x1, a1, u);
      x2 = ov_vmlaq_f32(x2, b0, u);
      x3 = ov_vmlaq_f32(x3, b1, u);
      const float32x4_t v = vdupq_n_f32(s[1]);
      y0 = ov_vmlaq_f32(y0, a0, v);
      y1 = ov_vmlaq_f32(y1, a1, v);
      y2 = ov_vmlaq_f32(y2, b0, v);
      y3 = ov_vmlaq_f32(y3, b1, v);
    }
    vst1q_f32(a, x0);
    vst1q_f32(a + 4, x1);
    vst1q_f32(a + 8, x2);
    vst1q_f32(a + 12, x3);
    vst1q_f32(a + 16, y0);
    vst1q_f32(a + 20, y1);
    vst1q_f32(a + 24, y2);
    vst1q_f32(a + 28, y3);
  }
}

// Four 8-channel blocks at once (weights w + k * K for block k), one pixel at a time: one
// broadcast feeds eight multiply-adds, and each weight vector is used once per pixel.
static void pointwiseCore32(const float* t, size_t cs, int cnt, int n, const float* w, size_t K,
                            float* acc, bool first) {
  const float32x4_t z = vdupq_n_f32(0.0f);
  for (int p = 0; p < cnt; ++p) {
    float* a = acc + (size_t)p * 32;
    float32x4_t x0 = z, x1 = z, x2 = z, x3 = z, x4 = z, x5 = z, x6 = z, x7 = z;
    if (!first) {
      x0 = vld1q_f32(a);
      x1 = vld1q_f32(a + 4);
      x2 = vld1q_f32(a + 8);
      x3 = vld1q_f32(a + 12);
      x4 = vld1q_f32(a + 16);
      x5 = vld1q_f32(a + 20);
      x6 = vld1q_f32(a + 24);
      x7 = vld1q_f32(a + 28);
    }
    const float* s = t + p;
    const float* w0 = w;
    const float* w1 = w + 8 * K;
    const float* w2 = w + 16 * K;
    const float* w3 = w + 24 * K;
    for (int c = 0; c < n; ++c, s += cs, w0 += 8, w1 += 8, w2 += 8, w3 += 8) {
      const float32x4_t u = vdupq_n_f32(s[0]);
      x0 = ov_vmlaq_f32(x0, vld1q_f32(w0), u);
      x1 = ov_vmlaq_f32(x1, vld1q_f32(w0 + 4), u);
      x2 = ov_vmlaq_f32(x2, vld1q_f32(w1), u);
      x3 = ov_vmlaq_f32(x3, vld1q_f32(w1 + 4), u);
      x4 = ov_vmlaq_f32(x4, vld1q_f32(w2), u);
      x5 = ov_vmlaq_f32(x5, vld1q_f32(w2 + 4), u);
      x6 = ov_vmlaq_f32(x6, vld1q_f32(w3), u);
      x7 = ov_vmlaq_f32(x7, vld1q_f32(w3 + 4), u);
    }
    vst1q_f32(a, x0);
    vst1q_f32(a + 4, x1);
    vst1q_f32(a + 8, x2);
    vst1q_f32(a + 12, x3);
    vst1q_f32(a + 16, x4);
    vst1q_f32(a + 20, x5);
    vst1q_f32(a + 24, x6);
    vst1q_f32(a + 28, x7);
  }
}

// Stores lanes [j0, j0 + n) of a pixel-major accumulator with `stride` lanes per pixel.
static void storeLanes(const float* acc, int stride, int j0, const float* bias, int cols,
                       float* out, size_t plane, int n) {
  int x = 0;
  for (; x + 4 <= cols; x += 4) {
    const float* p0 = acc + (size_t)x * stride + j0;
    for (int j = 0; j < n; j += 4)
      transposeStore4(p0 + j, p0 + stride + j, p0 + 2 * stride + j, p0 + 3 * stride + j, bias + j,
                      std::min(4, n - j), out + j * plane + x, plane);
  }
  for (; x < cols; ++x)
    for (int j = 0; j < n; ++j) out[j * plane + x] = acc[(size_t)x * stride + j0 + j] + bias[j];
}

// Unpadded 1x1 at stride 1 on one thread: the input planes already are the dense tile, so the
// kernel reads them in place, 60 pixels at a time, and only the last partial chunk is copied
// (zero-filled) into the tile buffer. Every output is still its channels' sum in ascending
// order, then the bias.
static void pointwiseRun(const float* in, size_t HW, int H, int W, int Cin, const float* packed,
                         int Cout, float* acc, float* buf, float* out, const float* bias) {
  // 60 pixels of 32 lanes fill 7680 of the accumulator tile's 10368 bytes.
  constexpr int kChunk = 60, kRow = 30, kGroup = 32;
  const int C4 = round4(Cout);
  const int blocks8 = C4 / 8;
  const bool tail = (C4 % 8) == 4;
  const size_t K = (size_t)Cin;
  for (size_t p0 = 0; p0 < HW; p0 += kChunk) {
    const int cnt = (int)std::min<size_t>(kChunk, HW - p0);
    const float* src = in + p0;
    size_t cs = HW;
    if (cnt < kChunk) {
      for (int c = 0; c < Cin; ++c) {
        memcpy(buf + (size_t)c * kChunk, in + c * HW + p0, sizeof(float) * cnt);
        memset(buf + (size_t)c * kChunk + cnt, 0, sizeof(float) * (kChunk - cnt));
      }
      src = buf;
      cs = kChunk;
    }
    // A short last chunk is computed as two rows of round3(cnt / 2) pixels, zero-filled.
    const int row = cnt < kChunk ? round3((cnt + 1) / 2) : kRow;
    int b = 0;
    for (; b + 4 <= blocks8; b += 4) {
      // The first channel group starts its sums from 0 instead of a zeroed accumulator.
      for (int c = 0; c < Cin; c += kGroup)
        pointwiseCore32(src + c * cs, cs, cnt, std::min(kGroup, Cin - c),
                        packed + 8 * b * K + 8 * c, K, acc, c == 0);
      for (int k = 0; k < 4; ++k)
        storeLanes(acc, 32, 8 * k, bias + 8 * (b + k), cnt, out + 8 * (b + k) * HW + p0, HW,
                   std::min(Cout - 8 * (b + k), 8));
    }
    for (; b + 2 <= blocks8; b += 2) {
      const int even = (cnt + 1) & ~1;
      for (int c = 0; c < Cin; c += kGroup)
        pointwiseCore16(src + c * cs, cs, even, std::min(kGroup, Cin - c),
                        packed + 8 * b * K + 8 * c, packed + 8 * (b + 1) * K + 8 * c, acc, c == 0);
      storeLanes(acc, 16, 0, bias + 8 * b, cnt, out + 8 * b * HW + p0, HW, 8);
      storeLanes(acc, 16, 8, bias + 8 * b + 8, cnt, out + 8 * (b + 1) * HW + p0, HW,
                 std::min(Cout - 8 * (b + 1), 8));
    }
    for (; b < blocks8; ++b) {
      memset(acc, 0, sizeof(float) * 2 * row * 8);
      for (int c = 0; c < Cin; c += kGroup)
        pointwiseCore<8>(src + c * cs, cs, row, 2, row, std::min(kGroup, Cin - c),
                         packed + 8 * b * K + 8 * c, acc);
      convDirect1x1Store8(acc, bias + 8 * b, 1, cnt, out + 8 * b * HW + p0, H, W,
                          std::min(Cout - 8 * b, 8));
    }
    if (tail) {
      memset(acc, 0, sizeof(float) * 2 * row * 4);
      for (int c = 0; c < Cin; c += kGroup)
        pointwiseCore<4>(src + c * cs, cs, row, 2, row, std::min(kGroup, Cin - c),
                         packed + 8 * blocks8 * K + 4 * c, acc);
      convDirect1x1Store4(acc, bias + 8 * blocks8, 1, cnt, out + 8 * blocks8 * HW + p0, H, W,
                          Cout - 8 * blocks8);
    }
  }
}

// Two 8-channel blocks at once (weights wa, wb) over output rows [y0, y0 + nrows) of a padded
// tile, pixels in pairs along a row; the accumulator is pixel-major with 16 lanes, row stride
// ow. Per output the taps are added in (channel, ky, kx) order as everywhere else.
template <int KS, int S>
static void directCore16(const float* tile, int tw, size_t cs, int y0, int nrows, int ow, int n,
                         const float* wa, const float* wb, float* acc, bool first) {
  constexpr int P = S + KS;  // patch columns of a pixel pair
  constexpr int WC = KS * KS * 8;
  const float32x4_t z = vdupq_n_f32(0.0f);
  for (int y = 0; y < nrows; ++y) {
    for (int x = 0; x < ow; x += 2) {
      float* a = acc + ((size_t)y * ow + x) * 16;
      float32x4_t r[2][4];
      for (int q = 0; q < 2; ++q)
        for (int v = 0; v < 4; ++v) r[q][v] = first ? z : vld1q_f32(a + 16 * q + 4 * v);
      const float* t = tile + (size_t)(S * (y0 + y)) * tw + S * x;
      const float* pa = wa;
      const float* pb = wb;
      for (int c = 0; c < n; ++c, t += cs, pa += WC, pb += WC) {
#pragma GCC unroll 5
        for (int ky = 0; ky < KS; ++ky) {
#pragma GCC unroll 7
          for (int pc = 0; pc < P; ++pc) {
            const float32x4_t b = vdupq_n_f32(t[ky * tw + pc]);
#pragma GCC unroll 2
            for (int q = 0; q < 2; ++q) {
              const int kx = pc - S * q;
              if (kx < 0 || kx >= KS) continue;
              const int o = (ky * KS + kx) * 8;
              r[q][0] = ov_vmlaq_f32(r[q][0], vld1q_f32(pa + o), b);
              r[q][1] = ov_vmlaq_f32(r[q][1], vld1q_f32(pa + o + 4), b);
              r[q][2] = ov_vmlaq_f32(r[q][2], vld1q_f32(pb + o), b);
              r[q][3] = ov_vmlaq_f32(r[q][3], vld1q_f32(pb + o + 4), b);
            }
          }
        }
      }
      for (int q = 0; q < 2; ++q)
        for (int v = 0; v < 4; ++v) vst1q_f32(a + 16 * q + 4 * v, r[q][v]);
    }
  }
}

// Both blocks of a pair over one padded tile, in row bands that fit the accumulator tile.
template <int KS, int S>
static void directPair(const float* buf, int th, int tw, int oh, int ow, int rows, int cols,
                       int Cin, const float* wa, const float* wb, float* acc, float* out, int outH,
                       int outW, const float* bias, int n2) {
  using G = Geometry<KS, S>;
  const int band = std::max(1, G::kAccLayout / (ow * 64));
  const size_t cs = (size_t)th * tw;
  const size_t plane = (size_t)outH * outW;
  const size_t wc = (size_t)KS * KS * 8;
  for (int y0 = 0; y0 < rows; y0 += band) {
    const int nrows = std::min(band, rows - y0);
    for (int c = 0; c < Cin; c += 8)
      directCore16<KS, S>(buf + c * cs, tw, cs, y0, nrows, ow, std::min(8, Cin - c), wa + c * wc,
                          wb + c * wc, acc, c == 0);
    for (int y = 0; y < nrows; ++y) {
      const float* arow = acc + (size_t)y * ow * 16;
      float* orow = out + (size_t)(y0 + y) * outW;
      storeLanes(arow, 16, 0, bias, cols, orow, plane, 8);
      storeLanes(arow, 16, 8, bias + 8, cols, orow + 8 * plane, plane, n2);
    }
  }
  (void)oh;
}

template <int KS, int S>
static void directRunTwin(const float* in, int H, int W, int Cin, int pad_h, int pad_w,
                          const float* packed, int Cout, void* ws, float* out, const float* bias) {
  using G = Geometry<KS, S>;
  const int outH = G::outExtent(H, pad_h), outW = G::outExtent(W, pad_w);
  if (outH <= 0 || outW <= 0 || Cout <= 0) return;
  const int x_end = G::regionEndX(W, pad_w, outW);
  const int y_end = G::regionEndY(H, pad_h, outH);
  const int C4 = round4(Cout);
  const int blocks8 = C4 / 8;
  const bool tail = (C4 % 8) == 4;
  const size_t K = (size_t)Cin * KS * KS;
  const size_t plane = (size_t)outH * outW;
  float* acc = static_cast<float*>(ws);
  float* buf = reinterpret_cast<float*>(static_cast<char*>(ws) + G::kAccLayout);
  if (KS == 1 && S == 1 && pad_h == 0 && pad_w == 0) {
    pointwiseRun(in, (size_t)H * W, H, W, Cin, packed, Cout, acc, buf, out, bias);
    return;
  }
  int ty = -pad_h, tx = -pad_w, th = 0, tw = 0, oy = 0, ox = 0;
  while (padTileFor<KS, S>(in, H, W, Cin, -pad_w, x_end, -pad_h, y_end, &ty, &tx, buf, &th, &tw)) {
    const int oh = G::tileOut(th), ow = G::tileOut(tw);
    const int rows = std::min(outH - oy, oh), cols = std::min(outW - ox, ow);
    float* o = out + (size_t)oy * outW + ox;
    int b = 0;
    if (KS > 1)
      for (; b + 2 <= blocks8; b += 2)
        directPair<KS, S>(buf, th, tw, oh, ow, rows, cols, Cin, packed + 8 * b * K,
                          packed + 8 * (b + 1) * K, acc, o + 8 * b * plane, outH, outW,
                          bias + 8 * b, std::min(Cout - 8 * (b + 1), 8));
    for (; b < blocks8; ++b)
      computeBlock<KS, S, 8>(buf, th, tw, oh, ow, Cin, packed + 8 * b * K, acc, rows, cols,
                             o + 8 * b * plane, outH, outW, bias + 8 * b,
                             std::min(Cout - 8 * b, 8));
    if (tail)
      computeBlock<KS, S, 4>(buf, th, tw, oh, ow, Cin, packed + 8 * blocks8 * K, acc, rows, cols,
                             o + 8 * blocks8 * plane, outH, outW, bias + 8 * blocks8,
                             Cout - 8 * blocks8);
    ox += ow;
    if (ox >= outW) {
      ox = 0;
      oy += oh;
    }
  }
}

void directRunX86(int KS, int S, const float* in, int H, int W, int Cin, int pad_h, int pad_w,
                  const float* packed, int Cout, void* ws, float* out, const float* bias) {
  typedef void (*Run)(const float*, int, int, int, int, int, const float*, int, void*, float*,
                      const float*);
  static const Run runs[3][2] = {{directRunTwin<1, 1>, directRunTwin<1, 2>},
                                 {directRunTwin<3, 1>, directRunTwin<3, 2>},
                                 {directRunTwin<5, 1>, directRunTwin<5, 2>}};
  runs[KS / 2][S - 1](in, H, W, Cin, pad_h, pad_w, packed, Cout, ws, out, bias);
}

}  // namespace kl_conv_detail
