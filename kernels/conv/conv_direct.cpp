// Direct convolution: weight interleave, tile walk, store steps, dispatch, and the 3x3/5x5
// inner kernels and single-threaded runs. Every output value is the sum, from 0, of the
// products in the order (input channel, kernel row, kernel column), then the bias; splitting
// the channels over several kernel calls does not change it because the accumulators are
// stored and reloaded, so every thread split gives the same bits.
// Keep the multiply-adds in source order at expansion: folding each single-use product into
// its add regroups the 2x2 blocks' updates into long per-accumulator chains and spills.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-ter")
#endif

#include "kl/conv_detail.h"

#include <string.h>

#include <algorithm>

#include "ov/neon.h"

namespace kl_conv_detail {

// ---- Inner kernels: 2x2 output pixels x L lanes per register block -------------------------

// The 2x2 block reads a (S + KS) x (S + KS) input patch. Each patch value is broadcast once and
// added into every output of the block whose window covers it; walking the patch row by row,
// left to right, visits each output's taps in ascending (ky, kx) order, so the sums keep the
// stated order while the broadcasts are shared between taps.
template <int KS, int S, int L>
static void directKernel(const float* tile, int oh, int ow, int n, const float* w, float* acc) {
  constexpr int P = S + KS;
  constexpr int V = L / 4;
  const int tw = S * ow + KS - S;
  const int th = S * oh + KS - S;
  const int cs = th * tw;
  const int wcs = KS * KS * L;
  const int qn = ow / 2;
  for (int p = 0; p < oh / 2; ++p) {
    for (int q = 0; q < qn; ++q) {
      float* a = acc + (p * qn + q) * 4 * L;
      float32x4_t r[2][2][V];
#pragma GCC unroll 2
      for (int y = 0; y < 2; ++y)
#pragma GCC unroll 2
        for (int x = 0; x < 2; ++x)
#pragma GCC unroll 2
          for (int v = 0; v < V; ++v) r[y][x][v] = vld1q_f32(a + (y * 2 + x) * L + 4 * v);
      const float* t = tile + (2 * p * S) * tw + 2 * q * S;
      const float* wc = w;
      for (int c = 0; c < n; ++c, t += cs, wc += wcs) {
#pragma GCC unroll 7
        for (int pr = 0; pr < P; ++pr) {
#pragma GCC unroll 7
          for (int pc = 0; pc < P; ++pc) {
            const float32x4_t b = vdupq_n_f32(t[pr * tw + pc]);
#pragma GCC unroll 2
            for (int y = 0; y < 2; ++y) {
              const int ky = pr - S * y;
              if (ky < 0 || ky >= KS) continue;
#pragma GCC unroll 2
              for (int x = 0; x < 2; ++x) {
                const int kx = pc - S * x;
                if (kx < 0 || kx >= KS) continue;
                const float* wt = wc + (ky * KS + kx) * L;
#pragma GCC unroll 2
                for (int v = 0; v < V; ++v)
                  r[y][x][v] = ov_vmlaq_f32(r[y][x][v], vld1q_f32(wt + 4 * v), b);
              }
            }
          }
        }
      }
#pragma GCC unroll 2
      for (int y = 0; y < 2; ++y)
#pragma GCC unroll 2
        for (int x = 0; x < 2; ++x)
#pragma GCC unroll 2
          for (int v = 0; v < V; ++v) vst1q_f32(a + (y * 2 + x) * L + 4 * v, r[y][x][v]);
    }
  }
}

// 1x1: pixel-major accumulator, blocks of 2 rows x 3 columns, the 6 pixels' accumulators
// held in named registers across the channels of the call.
// The source rows are rs floats apart and its channels cs floats apart.
template <int L>
static void pointwiseCore(const float* tile, size_t cs, int rs, int oh, int ow, int n,
                          const float* w, float* acc) {
  for (int y = 0; y < oh; y += 2) {
    for (int x = 0; x < ow; x += 3) {
      float* a0 = acc + ((size_t)y * ow + x) * L;
      float* a1 = a0 + (size_t)ow * L;
      const float* t = tile + (size_t)y * rs + x;
      if (L == 8) {
        float32x4_t p0 = vld1q_f32(a0), p1 = vld1q_f32(a0 + 4), p2 = vld1q_f32(a0 + 8),
                    p3 = vld1q_f32(a0 + 12), p4 = vld1q_f32(a0 + 16), p5 = vld1q_f32(a0 + 20);
        float32x4_t q0 = vld1q_f32(a1), q1 = vld1q_f32(a1 + 4), q2 = vld1q_f32(a1 + 8),
                    q3 = vld1q_f32(a1 + 12), q4 = vld1q_f32(a1 + 16), q5 = vld1q_f32(a1 + 20);
        const float* wc = w;
        for (int c = 0; c < n; ++c, t += cs, wc += 8) {
          const float32x4_t w0 = vld1q_f32(wc), w1 = vld1q_f32(wc + 4);
          float32x4_t b = vdupq_n_f32(t[0]);
          p0 = ov_vmlaq_f32(p0, w0, b);
          p1 = ov_vmlaq_f32(p1, w1, b);
          b = vdupq_n_f32(t[1]);
          p2 = ov_vmlaq_f32(p2, w0, b);
          p3 = ov_vmlaq_f32(p3, w1, b);
          b = vdupq_n_f32(t[2]);
          p4 = ov_vmlaq_f32(p4, w0, b);
          p5 = ov_vmlaq_f32(p5, w1, b);
          b = vdupq_n_f32(t[rs]);
          q0 = ov_vmlaq_f32(q0, w0, b);
          q1 = ov_vmlaq_f32(q1, w1, b);
          b = vdupq_n_f32(t[rs + 1]);
          q2 = ov_vmlaq_f32(q2, w0, b);
          q3 = ov_vmlaq_f32(q3, w1, b);
          b = vdupq_n_f32(t[rs + 2]);
          q4 = ov_vmlaq_f32(q4, w0, b);
          q5 = ov_vmlaq_f32(q5, w1, b);
        }
        vst1q_f32(a0, p0);
        vst1q_f32(a0 + 4, p1);
        vst1q_f32(a0 + 8, p2);
        vst1q_f32(a0 + 12, p3);
        vst1q_f32(a0 + 16, p4);
        vst1q_f32(a0 + 20, p5);
        vst1q_f32(a1, q0);
        vst1q_f32(a1 + 4, q1);
        vst1q_f32(a1 + 8, q2);
        vst1q_f32(a1 + 12, q3);
        vst1q_f32(a1 + 16, q4);
        vst1q_f32(a1 + 20, q5);
      } else {
        float32x4_t p0 = vld1q_f32(a0), p1 = vld1q_f32(a0 + 4), p2 = vld1q_f32(a0 + 8);
        float32x4_t q0 = vld1q_f32(a1), q1 = vld1q_f32(a1 + 4), q2 = vld1q_f32(a1 + 8);
        const float* wc = w;
        for (int c = 0; c < n; ++c, t += cs, wc += 4) {
          const float32x4_t w0 = vld1q_f32(wc);
          p0 = ov_vmlaq_f32(p0, w0, vdupq_n_f32(t[0]));
          p1 = ov_vmlaq_f32(p1, w0, vdupq_n_f32(t[1]));
          p2 = ov_vmlaq_f32(p2, w0, vdupq_n_f32(t[2]));
          q0 = ov_vmlaq_f32(q0, w0, vdupq_n_f32(t[rs]));
          q1 = ov_vmlaq_f32(q1, w0, vdupq_n_f32(t[rs + 1]));
          q2 = ov_vmlaq_f32(q2, w0, vdupq_n_f32(t[rs + 2]));
        }
        vst1q_f32(a0, p0);
        vst1q_f32(a0 + 4, p1);
        vst1q_f32(a0 + 8, p2);
        vst1q_f32(a1, q0);
        vst1q_f32(a1 + 4, q1);
        vst1q_f32(a1 + 8, q2);
      }
    }
  }
}

template <int L>
static void direct1x1Kernel(const float* tile, int oh, int ow, int n, const float* w, float* acc) {
  pointwiseCore<L>(tile, (size_t)oh * ow, ow, oh, ow, n, w, acc);
}

// ---- Store steps ----------------------------------------------------------------------------

// Four pixels of L lanes (a, b, c, d, each 4 lanes from lane j0) become four lane vectors of
// 4 pixels, plus the lane's bias, stored at out + lane plane.
static inline void transposeStore4(const float* a, const float* b, const float* c,
                                   const float* d, const float* bias, int lanes, float* out,
                                   size_t plane) {
  const float32x4x2_t ac = vzipq_f32(vld1q_f32(a), vld1q_f32(c));
  const float32x4x2_t bd = vzipq_f32(vld1q_f32(b), vld1q_f32(d));
  const float32x4x2_t lo = vzipq_f32(ac.val[0], bd.val[0]);
  const float32x4x2_t hi = vzipq_f32(ac.val[1], bd.val[1]);
  const float32x4_t r[4] = {lo.val[0], lo.val[1], hi.val[0], hi.val[1]};
  for (int k = 0; k < lanes; ++k) vst1q_f32(out + k * plane, vaddq_f32(r[k], vdupq_n_f32(bias[k])));
}

// 2x2-blocked accumulator of round2(rows) x round2(cols) pixels.
template <int L>
static void storeBlocked(const float* acc, const float* bias, int rows, int cols, float* out,
                         int outH, int outW, int n) {
  const int qn = (cols + 1) / 2;
  const size_t plane = (size_t)outH * outW;
  for (int y = 0; y < rows; ++y) {
    const float* arow = acc + ((y / 2) * qn * 4 + (y & 1) * 2) * L;
    float* orow = out + (size_t)y * outW;
    int x = 0;
    // Pixels x, x+1 are adjacent in the accumulator, x+2, x+3 one 2x2 block further.
    for (; x + 4 <= cols; x += 4) {
      const float* p0 = arow + (x / 2) * 4 * L;
      const float* p2 = p0 + 4 * L;
      for (int j0 = 0; j0 < n; j0 += 4)
        transposeStore4(p0 + j0, p0 + L + j0, p2 + j0, p2 + L + j0, bias + j0,
                        std::min(4, n - j0), orow + j0 * plane + x, plane);
    }
    for (; x < cols; ++x) {
      const float* px = arow + ((x / 2) * 4 + (x & 1)) * L;
      for (int j = 0; j < n; ++j) orow[j * plane + x] = px[j] + bias[j];
    }
  }
}

// Pixel-major accumulator of round3(cols) pixels per row.
template <int L>
static void storePixelMajor(const float* acc, const float* bias, int rows, int cols, float* out,
                            int outH, int outW, int n) {
  const int stride = (cols + 2) / 3 * 3;
  const size_t plane = (size_t)outH * outW;
  for (int y = 0; y < rows; ++y) {
    const float* arow = acc + (size_t)y * stride * L;
    float* orow = out + (size_t)y * outW;
    int x = 0;
    for (; x + 4 <= cols; x += 4) {
      const float* p0 = arow + x * L;
      for (int j0 = 0; j0 < n; j0 += 4)
        transposeStore4(p0 + j0, p0 + L + j0, p0 + 2 * L + j0, p0 + 3 * L + j0, bias + j0,
                        std::min(4, n - j0), orow + j0 * plane + x, plane);
    }
    for (; x < cols; ++x)
      for (int j = 0; j < n; ++j) orow[j * plane + x] = arow[x * L + j] + bias[j];
  }
}

template <int KS, int S, int L>
static KernelFn kernelFor() {
  if (KS == 1) return L == 8 ? convDirect1x1Kernel8 : convDirect1x1Kernel4;
  return directKernel<KS, S, L>;
}

template <int KS, int S, int L>
void computeBlock(const float* tile, int th, int tw, int oh, int ow, int Cin, const float* w,
                  float* acc, int rows, int cols, float* out, int outH, int outW,
                  const float* bias, int n) {
  memset(acc, 0, sizeof(float) * (size_t)oh * ow * L);
  const int group = KS == 1 ? 32 : 8;
  const size_t cs = (size_t)th * tw;
  const size_t wc = (size_t)KS * KS * L;
  const KernelFn k = kernelFor<KS, S, L>();
  int c = 0;
  for (; c + group <= Cin; c += group) k(tile + c * cs, oh, ow, group, w + c * wc, acc);
  if (c < Cin) k(tile + c * cs, oh, ow, Cin - c, w + c * wc, acc);
  if (KS == 1) {
    if (L == 8)
      convDirect1x1Store8(acc, bias, rows, cols, out, outH, outW, n);
    else
      convDirect1x1Store4(acc, bias, rows, cols, out, outH, outW, n);
  } else {
    if (L == 8)
      convDirectStore8(acc, bias, rows, cols, out, outH, outW, n);
    else
      convDirectStore4(acc, bias, rows, cols, out, outH, outW, n);
  }
}

#define KL_INSTANTIATE(KS, S)                                                                \
  template void computeBlock<KS, S, 8>(const float*, int, int, int, int, int, const float*,  \
                                       float*, int, int, float*, int, int, const float*, int); \
  template void computeBlock<KS, S, 4>(const float*, int, int, int, int, int, const float*,  \
                                       float*, int, int, float*, int, int, const float*, int);
KL_INSTANTIATE(1, 1)
KL_INSTANTIATE(1, 2)
KL_INSTANTIATE(3, 1)
KL_INSTANTIATE(3, 2)
KL_INSTANTIATE(5, 1)
KL_INSTANTIATE(5, 2)
#undef KL_INSTANTIATE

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
      transposeStore4(p0 + j, p0 + stride + j, p0 + 2 * stride + j, p0 + 3 * stride + j,
                      bias + j, std::min(4, n - j), out + j * plane + x, plane);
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
                        packed + 8 * b * K + 8 * c, packed + 8 * (b + 1) * K + 8 * c, acc,
                        c == 0);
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
                       int Cin, const float* wa, const float* wb, float* acc, float* out,
                       int outH, int outW, const float* bias, int n2) {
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

// ---- Single-threaded run (all six variants) ------------------------------------------------

template <int KS, int S>
static void directRun(const float* in, int H, int W, int Cin, int pad_h, int pad_w,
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
  while (padTileFor<KS, S>(in, H, W, Cin, -pad_w, x_end, -pad_h, y_end, &ty, &tx, buf, &th,
                           &tw)) {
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

}  // namespace kl_conv_detail

using namespace kl_conv_detail;

// ---- Public entry points ------------------------------------------------------------------

int convDirectSupported(int, int H, int W, int, int kh, int kw, int stride_h, int stride_w,
                        int pad_h, int pad_w, int) {
  if (stride_h != stride_w || (stride_h != 1 && stride_h != 2)) return 0;
  if (kh != kw || (kh != 1 && kh != 3 && kh != 5)) return 0;
  // Padded extents compared in 64 bits: a pad from a model pack must not wrap the sum.
  return (int64_t)H + 2 * (int64_t)pad_h >= kh && (int64_t)W + 2 * (int64_t)pad_w >= kw;
}

int64_t convDirectPackedWeightSize(int kh, int kw, int, int, int Cin, int Cout) {
  return (int64_t)round4(Cout) * Cin * kh * kw * 4;
}

void convDirectPackWeights(const float* raw, int Cout, int Cin, int kh, int kw, int, int,
                           float* packed) {
  const size_t K = (size_t)Cin * kh * kw;
  const int full = Cout / 8;
  for (int b = 0; b < full; ++b) {
    float* dst = packed + (size_t)8 * b * K;
    for (int j = 0; j < 8; ++j) {
      const float* src = raw + (size_t)(8 * b + j) * K;
      for (size_t k = 0; k < K; ++k) dst[k * 8 + j] = src[k];
    }
  }
  const int r = Cout - 8 * full;
  if (r == 0) return;
  const int L = r <= 4 ? 4 : 8;
  float* dst = packed + (size_t)8 * full * K;
  for (int j = 0; j < L; ++j) {
    const float* src = raw + (size_t)(8 * full + j) * K;
    for (size_t k = 0; k < K; ++k) dst[k * L + j] = j < r ? src[k] : 0.0f;
  }
}

int convDirectPadTile(const float* in, int H, int W, int C, int kh, int kw, int sh, int sw, int x0,
                      int x_end, int, int y_end, int T, int* ty, int* tx, float* buffer, int* th,
                      int* tw) {
  const int y = *ty, x = *tx;
  if (y + kh - sh >= y_end) return 0;
  const int h = std::min(y_end - y, T), w = std::min(x_end - x, T);
  const int cx0 = std::max(x, 0), cx1 = std::min(x + w, W);
  const int left = cx0 - x;
  const int ncopy = cx1 > cx0 ? cx1 - cx0 : 0;
  for (int c = 0; c < C; ++c) {
    const float* src = in + (size_t)c * H * W;
    float* dst = buffer + (size_t)c * h * w;
    for (int r = 0; r < h; ++r) {
      float* d = dst + (size_t)r * w;
      const int iy = y + r;
      if (iy < 0 || iy >= H || ncopy == 0) {
        memset(d, 0, sizeof(float) * w);
        continue;
      }
      if (left > 0) memset(d, 0, sizeof(float) * left);
      memcpy(d + left, src + (size_t)iy * W + cx0, sizeof(float) * ncopy);
      const int right = w - left - ncopy;
      if (right > 0) memset(d + left + ncopy, 0, sizeof(float) * right);
    }
  }
  if (x + w >= x_end) {
    *tx = x0;
    *ty = y + h - kh + sh;
  } else {
    *tx = x + w - kw + sw;
  }
  *th = h;
  *tw = w;
  return 1;
}

int convDirectTileCount(int kh, int kw, int sh, int sw, int x0, int x_end, int y0, int y_end,
                        int T) {
  int n = 0;
  int ty = y0, tx = x0;
  while (ty + kh - sh < y_end) {
    const int h = std::min(y_end - ty, T), w = std::min(x_end - tx, T);
    ++n;
    if (tx + w >= x_end) {
      tx = x0;
      ty = ty + h - kh + sh;
    } else {
      tx = tx + w - kw + sw;
    }
  }
  return n;
}

void convDirectBuildTileRecords(int kh, int kw, int sh, int sw, int x0, int x_end, int y0,
                                int y_end, int T, DirectConvTileRecord* records) {
  int ty = y0, tx = x0, oy = 0, ox = 0, i = 0;
  while (ty + kh - sh < y_end) {
    const int h = std::min(y_end - ty, T), w = std::min(x_end - tx, T);
    records[i].ty = ty;
    records[i].tx = tx;
    records[i].oy = oy;
    records[i].ox = ox;
    ++i;
    if (tx + w >= x_end) {
      tx = x0;
      ty = ty + h - kh + sh;
      ox = 0;
      oy += (h - kh + sh) / sh;
    } else {
      tx = tx + w - kw + sw;
      ox += (w - kw + sw) / sw;
    }
  }
}

int convDirectPadTileSubsample2(const float* in, int H, int W, int C, int x0, int x_end, int,
                                int y_end, int T, int* ty, int* tx, float* buffer, int* th,
                                int* tw) {
  const int y = *ty, x = *tx;
  if (y > y_end) return 0;
  const int h = std::min(y_end - y, T), w = std::min(x_end - x, T);
  const int hs = (h + 1) >> 1, ws = (w + 1) >> 1;
  for (int c = 0; c < C; ++c) {
    const float* src = in + (size_t)c * H * W;
    float* dst = buffer + (size_t)c * hs * ws;
    for (int r = 0; r < hs; ++r) {
      const int iy = y + 2 * r;
      float* d = dst + (size_t)r * ws;
      if (iy < 0 || iy >= H) {
        memset(d, 0, sizeof(float) * ws);
        continue;
      }
      const float* srow = src + (size_t)iy * W;
      for (int q = 0; q < ws; ++q) {
        const int ix = x + 2 * q;
        d[q] = (ix >= 0 && ix < W) ? srow[ix] : 0.0f;
      }
    }
  }
  if (x + w >= x_end) {
    *tx = x0;
    *ty = y + h + 1;
  } else {
    *tx = x + w + 1;
  }
  *th = hs;
  *tw = ws;
  return 1;
}

void convDirect1x1s2BuildTileRecords(int x0, int x_end, int y0, int y_end, int T,
                                     DirectConvTileRecord* records) {
  int ty = y0, tx = x0, oy = 0, ox = 0, i = 0;
  while (ty <= y_end) {
    const int h = std::min(y_end - ty, T), w = std::min(x_end - tx, T);
    records[i].ty = ty;
    records[i].tx = tx;
    records[i].oy = oy;
    records[i].ox = ox;
    ++i;
    if (tx + w >= x_end) {
      tx = x0;
      ty = ty + h + 1;
      ox = 0;
      oy += (h + 1) >> 1;
    } else {
      tx = tx + w + 1;
      ox += (w + 1) >> 1;
    }
  }
}

void convDirectStore8(const float* acc, const float* bias, int rows, int cols, float* out,
                      int outH, int outW, int n) {
  storeBlocked<8>(acc, bias, rows, cols, out, outH, outW, n);
}
void convDirectStore4(const float* acc, const float* bias, int rows, int cols, float* out,
                      int outH, int outW, int n) {
  storeBlocked<4>(acc, bias, rows, cols, out, outH, outW, n);
}
void convDirect1x1Store8(const float* acc, const float* bias, int rows, int cols, float* out,
                         int outH, int outW, int n) {
  storePixelMajor<8>(acc, bias, rows, cols, out, outH, outW, n);
}
void convDirect1x1Store4(const float* acc, const float* bias, int rows, int cols, float* out,
                         int outH, int outW, int n) {
  storePixelMajor<4>(acc, bias, rows, cols, out, outH, outW, n);
}

void convDirect1x1Kernel8(const float* tile, int oh, int ow, int n, const float* w, float* acc) {
  direct1x1Kernel<8>(tile, oh, ow, n, w, acc);
}
void convDirect1x1Kernel4(const float* tile, int oh, int ow, int n, const float* w, float* acc) {
  direct1x1Kernel<4>(tile, oh, ow, n, w, acc);
}

#define KL_DIRECT_PUBLIC(name, KS, S)                                                         \
  void convDirect##name##Kernel8(const float* tile, int oh, int ow, int n, const float* w,   \
                                 float* acc) {                                               \
    directKernel<KS, S, 8>(tile, oh, ow, n, w, acc);                                         \
  }                                                                                          \
  void convDirect##name##Kernel4(const float* tile, int oh, int ow, int n, const float* w,   \
                                 float* acc) {                                               \
    directKernel<KS, S, 4>(tile, oh, ow, n, w, acc);                                         \
  }                                                                                          \
  void convDirect##name##Run(const float* in, int H, int W, int Cin, int pad_h, int pad_w,   \
                             const float* packed, int Cout, void* ws, float* out,            \
                             const float* bias) {                                            \
    directRun<KS, S>(in, H, W, Cin, pad_h, pad_w, packed, Cout, ws, out, bias);              \
  }
KL_DIRECT_PUBLIC(3x3s1, 3, 1)
KL_DIRECT_PUBLIC(3x3s2, 3, 2)
KL_DIRECT_PUBLIC(5x5s1, 5, 1)
KL_DIRECT_PUBLIC(5x5s2, 5, 2)
#undef KL_DIRECT_PUBLIC

void convDirect1x1s1Run(const float* in, int H, int W, int Cin, int pad_h, int pad_w,
                        const float* packed, int Cout, void* ws, float* out, const float* bias) {
  directRun<1, 1>(in, H, W, Cin, pad_h, pad_w, packed, Cout, ws, out, bias);
}
void convDirect1x1s2Run(const float* in, int H, int W, int Cin, int pad_h, int pad_w,
                        const float* packed, int Cout, void* ws, float* out, const float* bias) {
  directRun<1, 2>(in, H, W, Cin, pad_h, pad_w, packed, Cout, ws, out, bias);
}

// ---- Dispatch by kernel size and stride ----------------------------------------------------

static int variantOf(int kh, int kw, int sh, int sw) {
  if (kh != kw || sh != sw || (sh != 1 && sh != 2)) return -1;
  switch (kh) {
    case 1: return sh == 1 ? 0 : 1;
    case 3: return sh == 1 ? 2 : 3;
    case 5: return sh == 1 ? 4 : 5;
    default: return -1;
  }
}

int64_t convDirectWorkspaceSize(int threads, int H, int W, int Cin, int stride_h, int stride_w,
                                int pad_h, int pad_w, int kh, int kw, int Cout) {
  switch (variantOf(kh, kw, stride_h, stride_w)) {
    case 0: return convDirect1x1s1WorkspaceSize(threads, H, W, Cin, pad_h, pad_w, Cout);
    case 1: return convDirect1x1s2WorkspaceSize(threads, H, W, Cin, pad_h, pad_w, Cout);
    case 2: return convDirect3x3s1WorkspaceSize(threads, H, W, Cin, pad_h, pad_w, Cout);
    case 3: return convDirect3x3s2WorkspaceSize(threads, H, W, Cin, pad_h, pad_w, Cout);
    case 4: return convDirect5x5s1WorkspaceSize(threads, H, W, Cin, pad_h, pad_w, Cout);
    case 5: return convDirect5x5s2WorkspaceSize(threads, H, W, Cin, pad_h, pad_w, Cout);
    default: return 0;
  }
}

void convDirectRun(const float* in, int H, int W, int Cin, int stride_h, int stride_w, int pad_h,
                   int pad_w, const float* packed, int kh, int kw, int Cout, void* workspace,
                   float* out, const float* bias) {
  typedef void (*Run)(const float*, int, int, int, int, int, const float*, int, void*, float*,
                      const float*);
  static const Run runs[6] = {convDirect1x1s1Run, convDirect1x1s2Run, convDirect3x3s1Run,
                              convDirect3x3s2Run, convDirect5x5s1Run, convDirect5x5s2Run};
  const int v = variantOf(kh, kw, stride_h, stride_w);
  if (v >= 0) runs[v](in, H, W, Cin, pad_h, pad_w, packed, Cout, workspace, out, bias);
}

// ---- Workspace sizes ------------------------------------------------------------------------

// Saturating 64-bit arithmetic: a shape too large for any workspace answers INT64_MAX, which
// every caller refuses, instead of a wrapped small size.
static int64_t satMul(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_mul_overflow(a, b, &r) ? INT64_MAX : r;
}
static int64_t satAdd(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_add_overflow(a, b, &r) ? INT64_MAX : r;
}

template <int KS, int S>
static int64_t directWorkspace(int threads, int H, int W, int Cin, int pad_h, int pad_w,
                               int Cout) {
  using G = Geometry<KS, S>;
  if (threads <= 1) return G::tileBuf(Cin) + G::kAccLayout;
  const int64_t A = align64(G::tileBuf(Cin));
  const int64_t ceil8 = ((int64_t)Cout + 7) / 8;
  const int64_t BR = KL_DIRECT_BLOCK_RECORD_BYTES, TR = KL_DIRECT_TILE_RECORD_BYTES;
  if (H <= G::kTile && W <= G::kTile)
    return satAdd(satAdd(A, satMul(G::kAccSmall, threads)), satMul(BR, ceil8));
  const int outH = G::outExtent(H, pad_h), outW = G::outExtent(W, pad_w);
  const int64_t tiles =
      convDirectTileCount(KS, KS, S, S, -pad_w, G::regionEndX(W, pad_w, outW), -pad_h,
                          G::regionEndY(H, pad_h, outH), G::kTile);
  if (Cout > 8)
    return satAdd(satAdd(satMul(G::kAccWide, threads), satMul(A, tiles)),
                  satAdd(satMul(TR, tiles), satMul(satMul(BR, tiles), ceil8)));
  return satAdd(satMul(A + G::kAccLayout, threads), satMul(TR, tiles));
}

#define KL_DIRECT_SIZE(name, KS, S)                                                         \
  int64_t convDirect##name##WorkspaceSize(int threads, int H, int W, int Cin, int pad_h,    \
                                          int pad_w, int Cout) {                            \
    return directWorkspace<KS, S>(threads, H, W, Cin, pad_h, pad_w, Cout);                  \
  }
KL_DIRECT_SIZE(1x1s1, 1, 1)
KL_DIRECT_SIZE(1x1s2, 1, 2)
KL_DIRECT_SIZE(3x3s1, 3, 1)
KL_DIRECT_SIZE(3x3s2, 3, 2)
KL_DIRECT_SIZE(5x5s1, 5, 1)
KL_DIRECT_SIZE(5x5s2, 5, 2)
#undef KL_DIRECT_SIZE
