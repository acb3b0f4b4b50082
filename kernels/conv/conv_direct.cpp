// Direct convolution: weight interleave, tile walk, store steps, dispatch, and the 3x3/5x5
// inner kernels and single-threaded runs. Every output value is the sum, from 0, of the
// products in the order (input channel, kernel row, kernel column), then the bias; splitting
// the channels over several kernel calls does not change it because the accumulators are
// stored and reloaded, so every thread split gives the same bits.
// Keep the multiply-adds in source order at expansion: folding each single-use product into
// its add regroups the 2x2 blocks' updates into long per-accumulator chains and spills. The
// short zero and copy loops of the tile fills stay loops: a library call per row costs more.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-ter", "no-tree-loop-distribute-patterns")
#endif

#include "conv_detail.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "kl/rectifier_forms.h"
#include "ov/compiler.h"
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
void pointwiseCore(const float* tile, size_t cs, int rs, int oh, int ow, int n, const float* w,
                   float* acc) {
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

template void pointwiseCore<8>(const float*, size_t, int, int, int, int, const float*, float*);
template void pointwiseCore<4>(const float*, size_t, int, int, int, int, const float*, float*);

template <int L>
static void direct1x1Kernel(const float* tile, int oh, int ow, int n, const float* w, float* acc) {
  pointwiseCore<L>(tile, (size_t)oh * ow, ow, oh, ow, n, w, acc);
}

// ---- Store steps ----------------------------------------------------------------------------

// Four pixels of L lanes (a, b, c, d, each 4 lanes from lane j0) become four lane vectors of
// 4 pixels, plus the lane's bias, stored at out + lane plane.
void transposeStore4(const float* a, const float* b, const float* c, const float* d,
                     const float* bias, int lanes, float* out, size_t plane) {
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
        transposeStore4(p0 + j0, p0 + L + j0, p2 + j0, p2 + L + j0, bias + j0, std::min(4, n - j0),
                        orow + j0 * plane + x, plane);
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
                  float* acc, int rows, int cols, float* out, int outH, int outW, const float* bias,
                  int n) {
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

#define KL_INSTANTIATE(KS, S)                                                                  \
  template void computeBlock<KS, S, 8>(const float*, int, int, int, int, int, const float*,    \
                                       float*, int, int, float*, int, int, const float*, int); \
  template void computeBlock<KS, S, 4>(const float*, int, int, int, int, int, const float*,    \
                                       float*, int, int, float*, int, int, const float*, int);
KL_INSTANTIATE(1, 1)
KL_INSTANTIATE(1, 2)
KL_INSTANTIATE(3, 1)
KL_INSTANTIATE(3, 2)
KL_INSTANTIATE(5, 1)
KL_INSTANTIATE(5, 2)
#undef KL_INSTANTIATE

// ---- Single-threaded engine: output-major register blocks --------------------------------
//
// The single-threaded runs keep the partial sums of 4 adjacent output pixels of up to 8 output
// channels in registers across all input channels: accumulator j holds pixels x..x+3 of
// channel j, each tap multiplies one vector of 4 input values by channel j's weight taken as a
// lane operand, and the finished vectors get their bias and go straight to the output planes.
// Every output is still its (channel, ky, kx) products summed in order from 0, then the bias.
// The tiles are this engine's own (any tiling gives the same bits); they fit the same
// workspace as the tile scheme above.

#if defined(__GNUC__)
#define KL_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define KL_ALWAYS_INLINE inline
#endif

// a + b * v[lane]. On ARMv7 VMLA.F32 rounds the product before the add and flushes like the
// separate multiply and add, so the one instruction gives the same bits as ov_vmlaq_lane_f32.
#if OV_NATIVE_NEON
#define KL_MLA_LANE(a, b, v, lane) vmlaq_lane_f32((a), (b), (v), (lane))
#else
#define KL_MLA_LANE(a, b, v, lane) ov_vmlaq_lane_f32((a), (b), (v), (lane))
#endif

// The weights of one tap for one block: WL = 8 loads lanes 0..7 as {0,2,4,6}, {1,3,5,7} with a
// single de-interleaving load; WL = 4 loads lanes 0..3.
template <int WL>
static KL_ALWAYS_INLINE float32x4x2_t loadTap(const float* w) {
  if constexpr (WL == 8) {
    return vld2q_f32(w);
  } else {
    float32x4x2_t r;
    r.val[0] = vld1q_f32(w);
    r.val[1] = r.val[0];
    return r;
  }
}

// a + x * (weight of lane J).
template <int J, int WL>
static KL_ALWAYS_INLINE float32x4_t mlaLane(float32x4_t a, float32x4_t x, const float32x4x2_t& w) {
  constexpr int v = WL == 8 ? (J & 1) : 0;
  constexpr int k = WL == 8 ? (J >> 1) : J;
  if constexpr (k < 2)
    return KL_MLA_LANE(a, x, vget_low_f32(w.val[v]), k & 1);
  else
    return KL_MLA_LANE(a, x, vget_high_f32(w.val[v]), k & 1);
}

template <int WL, int... J>
static KL_ALWAYS_INLINE void mlaLanes(float32x4_t* a, float32x4_t x, const float32x4x2_t& w,
                                      std::integer_sequence<int, J...>) {
  ((a[J] = mlaLane<J, WL>(a[J], x, w)), ...);
}

// Pixel p's value of a tap: lane p of x (NP <= 2) or of its low and high halves (NP = 3).
template <int P>
static KL_ALWAYS_INLINE float32x2_t pixelHalf(float32x2_t x) {
  return x;
}
template <int P>
static KL_ALWAYS_INLINE float32x2_t pixelHalf(float32x4_t x) {
  return P < 2 ? vget_low_f32(x) : vget_high_f32(x);
}

// a[p * V + v] + x[p] * w.val[v] for the NP pixels p and V vectors v of one tap (I = p * V + v).
template <int V, typename X, int... I>
static KL_ALWAYS_INLINE void mlaPixels(float32x4_t* a, X x, const float32x4x2_t& w,
                                       std::integer_sequence<int, I...>) {
  ((a[I] = KL_MLA_LANE(a[I], w.val[I % V], pixelHalf<I / V>(x), I / V % 2)), ...);
}

// NL output channels (lanes 0..NL-1 of a block of WL lanes) x NP pixels, over n input channels:
// t points at the pixels' first tap in the first channel, rows rs and channels cs floats apart.
// NP = 4: a[j] holds lane j's 4 pixels; the input vectors of one kernel row are row[S*p + kx]
// for the 4 pixels p, which stride 2 reads with de-interleaving loads (the last one reads one
// float past its taps). NP = 1 to 3 (the last pixels of a row): a[p * V + v] holds pixel p's
// lanes (WL = 8: the even lanes in v = 0, the odd ones in v = 1, as the weights load), each
// tap's pixel values are the lanes of one load and each multiplies the whole weight vector, so
// no lane is discarded; the loads (de-interleaving at stride 2) read no further than the
// 4-pixel form's. The products and their order are the same either way.
template <int KS, int S, int NL, int NP = 4>
static KL_ALWAYS_INLINE void convGroup(const float* t, int rs, size_t cs, int n, const float* w,
                                       float32x4_t* a) {
  constexpr int WL = NL > 4 ? 8 : 4;
  constexpr int last = KS - 1;  // offset of the last load of a kernel row
  const auto lanes = std::make_integer_sequence<int, NL>();
  const auto pixels = std::make_integer_sequence<int, NP*(WL / 4)>();
  // The input pointer walks every load of a channel in order: along a kernel row, to the
  // next row, to the next channel.
  ptrdiff_t along = NP == 4 ? S : 1, down = (ptrdiff_t)rs - last,
            next = (ptrdiff_t)cs - (ptrdiff_t)last * rs - last;
  OV_OPAQUE_ON_ARM(along);
  OV_OPAQUE_ON_ARM(down);
  OV_OPAQUE_ON_ARM(next);
  const float* p = t;
  if constexpr (KS == 1 && NP < 4) {
    // A 1x1 row end's channel is a handful of instructions: two per pass halve the loop's share.
    const auto channel = [&]() __attribute__((always_inline)) {
      if constexpr (NP < 3)
        mlaPixels<WL / 4>(a,
                          NP == 1  ? vld1_dup_f32(p)
                          : S == 1 ? vld1_f32(p)
                                   : vld2_f32(p).val[0],
                          loadTap<WL>(w), pixels);
      else
        mlaPixels<WL / 4>(a, S == 1 ? vld1q_f32(p) : vld2q_f32(p).val[0], loadTap<WL>(w), pixels);
      p += next;
      OV_OPAQUE_ON_ARM(p);
      w += WL;
      OV_OPAQUE_ON_ARM(w);
    };
    if (n & 1) channel();
    for (int k = n >> 1; k != 0; --k) {
      channel();
      channel();
    }
    return;
  }
  for (int c = n; c > 0; --c) {
#pragma GCC unroll 5
    for (int ky = 0; ky < KS; ++ky) {
      float32x4_t v[KS];
      float32x2_t x[KS];
      if constexpr (NP < 3) {
#pragma GCC unroll 5
        for (int kx = 0; kx < KS; ++kx) {
          x[kx] = NP == 1 ? vld1_dup_f32(p) : S == 1 ? vld1_f32(p) : vld2_f32(p).val[0];
          p += kx < last ? along : ky < last ? down : next;
          OV_OPAQUE_ON_ARM(p);
        }
      } else if constexpr (NP == 3) {
#pragma GCC unroll 5
        for (int kx = 0; kx < KS; ++kx) {
          v[kx] = S == 1 ? vld1q_f32(p) : vld2q_f32(p).val[0];
          p += kx < last ? along : ky < last ? down : next;
          OV_OPAQUE_ON_ARM(p);
        }
      } else if constexpr (S == 1) {
#pragma GCC unroll 5
        for (int kx = 0; kx < KS; ++kx) {
          v[kx] = vld1q_f32(p);
          p += kx < last ? along : ky < last ? down : next;
          OV_OPAQUE_ON_ARM(p);
        }
      } else {
#pragma GCC unroll 3
        for (int kx = 0; kx < KS; kx += 2) {
          const float32x4x2_t d = vld2q_f32(p);
          v[kx] = d.val[0];
          if (kx + 1 < KS) v[kx + 1] = d.val[1];
          p += kx < last ? along : ky < last ? down : next;
          OV_OPAQUE_ON_ARM(p);
        }
      }
#pragma GCC unroll 5
      for (int kx = 0; kx < KS; ++kx) {
        const float32x4x2_t wt = loadTap<WL>(w);
        w += WL;
        OV_OPAQUE_ON_ARM(w);
        if constexpr (NP < 3)
          mlaPixels<WL / 4>(a, x[kx], wt, pixels);
        else if constexpr (NP == 3)
          mlaPixels<WL / 4>(a, v[kx], wt, pixels);
        else
          mlaLanes<WL>(a, v[kx], wt, lanes);
      }
    }
  }
}

// The 8-lane groups of the 1x1 and 3x3 kernels in ARMv7 assembly (conv_direct_aarch32.h):
// group8Asm in place of convGroup and its store, the 1x1 stride-1 rows in steps of 6 pixels
// (pointwise8x6Asm) and the rows that end in groups of 5; the tile loops below take them where
// OV_AARCH32_ASM is 1.
#if OV_AARCH32_ASM
}  // namespace kl_conv_detail
#include "conv_direct_aarch32.h"
namespace kl_conv_detail {
#endif

// Lane j's 4 pixels plus its bias, through the store rectifier R (slope sv), stored at
// out + j * plane.
template <int R, int... J>
static KL_ALWAYS_INLINE void storeLanes4(const float32x4_t* a, const float* bias, float* out,
                                         size_t plane, float32x4_t sv,
                                         std::integer_sequence<int, J...>) {
  ((vst1q_f32(out + J * plane, kl_store_lanes<R>(vaddq_f32(a[J], vld1q_dup_f32(bias + J)), sv))),
   ...);
}

// Stride 2 keeps its loads in program order: hoisting the de-interleaving loads ahead of the
// multiply-adds runs out of registers and spills in the inner loop.
#if defined(__GNUC__) && !defined(__clang__) && OV_NATIVE_NEON
#define KL_NO_PRESCHED __attribute__((optimize("no-schedule-insns")))
#else
#define KL_NO_PRESCHED
#endif

// Lane j < NL of b (b[0] lanes 0..3, b[1] lanes 4..7) from v[j].
template <int... J>
static KL_ALWAYS_INLINE void loadLanes(float32x4_t* b, const float* v,
                                       std::integer_sequence<int, J...>) {
  ((b[J / 4] = vld1q_lane_f32(v + J, b[J / 4], J % 4)), ...);
}

// Lane j < NL of pixel vectors c (c[0] lanes 0..3, c[1] lanes 4..7), at out + j * plane.
template <int... J>
static KL_ALWAYS_INLINE void storeLanes1(const float32x4_t* c, float* out, size_t plane,
                                         std::integer_sequence<int, J...>) {
  ((vst1q_lane_f32(out + J * plane, c[J / 4], J % 4)), ...);
}

// The last NP (1 to 3) pixels of a row from convGroup's per-pixel accumulators, plus the
// lanes' bias (b, lanes 0..7 as c above), at out + j * plane for each lane j < NL.
template <int NL, int NP, int R>
static KL_ALWAYS_INLINE void storeTail(const float32x4_t* a, const float32x4_t* b, float* out,
                                       size_t plane, float32x4_t sv) {
  constexpr int V = NL > 4 ? 2 : 1;
  float32x4_t c[NP][2];
#pragma GCC unroll 4
  for (int q = 0; q < NP; ++q) {
    if constexpr (V == 2) {
      const float32x4x2_t z = vzipq_f32(a[q * 2], a[q * 2 + 1]);  // even, odd -> 0..3, 4..7
      c[q][0] = kl_store_lanes<R>(vaddq_f32(z.val[0], b[0]), sv);
      c[q][1] = kl_store_lanes<R>(vaddq_f32(z.val[1], b[1]), sv);
    } else {
      c[q][0] = kl_store_lanes<R>(vaddq_f32(a[q], b[0]), sv);
    }
  }
  if constexpr (NP == 1) {
    storeLanes1(c[0], out, plane, std::make_integer_sequence<int, NL>());
  } else {
    if constexpr (NP == 3) storeLanes1(c[2], out + 2, plane, std::make_integer_sequence<int, NL>());
    // Lane pairs (pixel 0, pixel 1) per lane.
    float32x2_t pr[8];
#pragma GCC unroll 2
    for (int v = 0; v < V; ++v) {
      const float32x4x2_t z = vzipq_f32(c[0][v], c[1][v]);
      pr[4 * v] = vget_low_f32(z.val[0]);
      pr[4 * v + 1] = vget_high_f32(z.val[0]);
      pr[4 * v + 2] = vget_low_f32(z.val[1]);
      pr[4 * v + 3] = vget_high_f32(z.val[1]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < NL; ++j) vst1_f32(out + j * plane, pr[j]);
  }
}

// The last 1 to 3 pixels of a row, with no discarded lanes, for the first nl lanes of a block
// of WL. One function per weight width rather than per lane count (the sums do not depend on
// it, only the store does).
template <int KS, int S, int WL, int NP, int R = KL_STORE_PLAIN>
static KL_ALWAYS_INLINE void tailPixelsBody(const float* t, int rs, size_t cs, int Cin,
                                            const float* w, const float32x4_t* b, float* out,
                                            size_t plane, int nl,
                                            float32x4_t sv = vdupq_n_f32(0.0f)) {
  constexpr int V = WL / 4;
  float32x4_t a[NP * V];
#pragma GCC unroll 8
  for (int i = 0; i < NP * V; ++i) a[i] = vdupq_n_f32(0.0f);
  convGroup<KS, S, WL, NP>(t, rs, cs, Cin, w, a);
  switch (nl) {
    case 1:
    case 5:
      storeTail<WL == 8 ? 5 : 1, NP, R>(a, b, out, plane, sv);
      break;
    case 2:
    case 6:
      storeTail<WL == 8 ? 6 : 2, NP, R>(a, b, out, plane, sv);
      break;
    case 3:
    case 7:
      storeTail<WL == 8 ? 7 : 3, NP, R>(a, b, out, plane, sv);
      break;
    default:
      storeTail<WL, NP, R>(a, b, out, plane, sv);
      break;
  }
}

// Out of line and with its loads in program order for the 3x3 and 5x5 kernels (at stride 2 the
// row loop's registers would crowd their accumulators); the short 1x1 ones stay inline.
template <int KS, int S, int WL, int NP>
static __attribute__((noinline)) KL_NO_PRESCHED void tailPixelsApart(
    const float* t, int rs, size_t cs, int Cin, const float* w, const float32x4_t* b, float* out,
    size_t plane, int nl) {
  tailPixelsBody<KS, S, WL, NP>(t, rs, cs, Cin, w, b, out, plane, nl);
}

template <int KS, int S, int WL, int NP, int R = KL_STORE_PLAIN>
static KL_ALWAYS_INLINE void tailPixels(const float* t, int rs, size_t cs, int Cin, const float* w,
                                        const float32x4_t* b, float* out, size_t plane, int nl,
                                        float32x4_t sv) {
  if constexpr (KS == 1)
    tailPixelsBody<KS, S, WL, NP, R>(t, rs, cs, Cin, w, b, out, plane, nl, sv);
  else
    tailPixelsApart<KS, S, WL, NP>(t, rs, cs, Cin, w, b, out, plane, nl);
}

// 1x1 at stride 1 for a block of NL <= 4 lanes: NG groups of 4 adjacent pixels (4 * NG floats
// from t in each channel, channels cs apart) share each channel's weight load; a[g][j] holds
// lane j's pixels 4g..4g+3. The sums are convGroup's and the stores storeLanes4's.
template <int NL, int NG, int R>
static KL_ALWAYS_INLINE void pointwiseGroups(const float* t, size_t cs, int n, const float* w,
                                             const float* bias, float* out, size_t plane,
                                             float32x4_t sv) {
  const auto lanes = std::make_integer_sequence<int, NL>();
  float32x4_t a[NG][NL];
#pragma GCC unroll 16
  for (int i = 0; i < NG * NL; ++i) a[i / NL][i % NL] = vdupq_n_f32(0.0f);
  ptrdiff_t next = (ptrdiff_t)cs - 4 * (NG - 1);
  OV_OPAQUE_ON_ARM(next);
  const float* p = t;
  const auto channel = [&]() __attribute__((always_inline)) {
    const float32x4x2_t wt = loadTap<4>(w);
    w += 4;
    OV_OPAQUE_ON_ARM(w);
#pragma GCC unroll 4
    for (int g = 0; g < NG; ++g) {
      const float32x4_t x = vld1q_f32(p);
      p += g + 1 < NG ? 4 : next;
      OV_OPAQUE_ON_ARM(p);
      mlaLanes<4>(a[g], x, wt, lanes);
    }
  };
  if (n & 1) channel();
  for (int k = n >> 1; k != 0; --k) {
    channel();
    channel();
  }
#pragma GCC unroll 4
  for (int j = 0; j < NL; ++j) {
    const float32x4_t b = vld1q_dup_f32(bias + j);
#pragma GCC unroll 4
    for (int g = 0; g < NG; ++g)
      vst1q_f32(out + j * plane + 4 * g, kl_store_lanes<R>(vaddq_f32(a[g][j], b), sv));
  }
}

// One block of NL channels over the tile: every output row, 4 pixels at a time; a row's last
// 1 to 3 pixels on their own.
template <int KS, int S, int NL, int R = KL_STORE_PLAIN>
static KL_ALWAYS_INLINE void tileBlockBody(const float* buf, int rs, size_t cs, int Cin,
                                           const float* w, int rows, int cols, const float* bias,
                                           float* out, int outW, size_t plane,
                                           float32x4_t sv = vdupq_n_f32(0.0f)) {
  const auto lanes = std::make_integer_sequence<int, NL>();
  // The bias of the lanes as two vectors, for the row ends (lanes past NL are not read).
  float32x4_t b[2];
  const int tail = cols % 4, body = cols - tail;
  if (tail) {
    b[0] = b[1] = vdupq_n_f32(0.0f);
    loadLanes(b, bias, lanes);
  }
  for (int y = 0; y < rows; ++y) {
    const float* t = buf + (size_t)(S * y) * rs;
    float* o = out + (size_t)y * outW;
    if (tail) {
      constexpr int WL = NL > 4 ? 8 : 4;
      const float* tt = t + S * body;
      if (tail == 1)
        tailPixels<KS, S, WL, 1, R>(tt, rs, cs, Cin, w, b, o + body, plane, NL, sv);
      else if (tail == 2)
        tailPixels<KS, S, WL, 2, R>(tt, rs, cs, Cin, w, b, o + body, plane, NL, sv);
      else
        tailPixels<KS, S, WL, 3, R>(tt, rs, cs, Cin, w, b, o + body, plane, NL, sv);
    }
    // tileBlock runs the 4-pixel groups of these blocks itself and gives only row ends here.
    if constexpr (KS == 1 && S == 1 && NL <= 4) continue;
    for (int x = 0; x < body; x += 4, t += 4 * S) {
      float32x4_t a[NL];
#if OV_AARCH32_ASM
      if constexpr (NL == 8 && (KS == 1 || KS == 3)) {
        if (Cin > 0) {
          group8Asm<KS, S, R>(t, rs, cs, Cin, w, o + x, bias, plane, sv);
          continue;
        }
      }
#endif
#pragma GCC unroll 8
      for (int j = 0; j < NL; ++j) a[j] = vdupq_n_f32(0.0f);
      convGroup<KS, S, NL>(t, rs, cs, Cin, w, a);
      storeLanes4<R>(a, bias, o + x, plane, sv, lanes);
    }
  }
}

template <int KS, int S, int NL, int R = KL_STORE_PLAIN>
static KL_ALWAYS_INLINE void tileBlockImpl(const float* buf, int rs, size_t cs, int Cin,
                                           const float* w, int rows, int cols, const float* bias,
                                           float* out, int outW, size_t plane, float32x4_t sv) {
  if constexpr (KS == 1 && S == 1 && NL <= 4) {
    // Several groups of 4 pixels per weight load, the row ends as tileBlockBody's.
    constexpr int NG = NL <= 3 ? 4 : 3;
    const int body = cols & ~3;
    for (int y = 0; y < rows; ++y) {
      const float* t = buf + (size_t)y * rs;
      float* o = out + (size_t)y * outW;
      int x = 0;
      for (; x + 4 * NG <= body; x += 4 * NG, t += 4 * NG)
        pointwiseGroups<NL, NG, R>(t, cs, Cin, w, bias, o + x, plane, sv);
      for (; x < body; x += 4, t += 4)
        pointwiseGroups<NL, 1, R>(t, cs, Cin, w, bias, o + x, plane, sv);
    }
    if (cols == body) return;
    buf += body;
    out += body;
    cols -= body;
  }
#if OV_AARCH32_ASM
  if constexpr (KS == 1 && S == 1 && NL == 8) {
    // Steps of 6 pixels, the rest as tileBlockBody's groups of 4 and row ends.
    if (const int steps = cols / 6; steps > 0 && Cin > 0) {
      for (int y = 0; y < rows; ++y)
        pointwise8x6Asm<R>(buf + (size_t)y * rs, cs, Cin, w, out + (size_t)y * outW, bias, plane,
                           steps, sv);
      if (cols == 6 * steps) return;
      buf += 6 * steps;
      out += 6 * steps;
      cols -= 6 * steps;
    }
  }
#endif
  tileBlockBody<KS, S, NL, R>(buf, rs, cs, Cin, w, rows, cols, bias, out, outW, plane, sv);
}

template <int KS, int S, int NL>
static void tileBlock(const float* buf, int rs, size_t cs, int Cin, const float* w, int rows,
                      int cols, const float* bias, float* out, int outW, size_t plane) {
  tileBlockImpl<KS, S, NL>(buf, rs, cs, Cin, w, rows, cols, bias, out, outW, plane,
                           vdupq_n_f32(0.0f));
}

// The 1x1 stride-1 block with the store rectifier R (R > 0) of the given slope.
template <int NL, int R>
static void tileBlockRectified(const float* buf, int rs, size_t cs, int Cin, const float* w,
                               int rows, int cols, const float* bias, float* out, int outW,
                               size_t plane, float slope) {
  tileBlockImpl<1, 1, NL, R>(buf, rs, cs, Cin, w, rows, cols, bias, out, outW, plane,
                             vdupq_n_f32(slope));
}

template <int KS, int NL>
static KL_NO_PRESCHED void tileBlockS2(const float* buf, int rs, size_t cs, int Cin, const float* w,
                                       int rows, int cols, const float* bias, float* out, int outW,
                                       size_t plane) {
  tileBlockBody<KS, 2, NL>(buf, rs, cs, Cin, w, rows, cols, bias, out, outW, plane);
}

// A full 8-lane block; on ARM, a 3x3 tile whose rows end in groups of 5 goes by
// rowsEndingInFives.
template <int KS, int S>
static void fullBlockEnds(const float* buf, int rs, size_t cs, int Cin, const float* w, int rows,
                          int cols, const float* bias, float* out, int outW, size_t plane) {
#if OV_AARCH32_ASM
  if constexpr (KS == 3)
    if (const int e = endsInFives(cols); e && Cin > 0)
      return (e == 1 ? rowsEndingInFives<S, 1> : rowsEndingInFives<S, 2>)(buf, rs, cs, Cin, w, rows,
                                                                          cols, bias, out, outW,
                                                                          plane);
#endif
  (S == 2 ? tileBlockS2<KS, 8> : tileBlock<KS, S, 8>)(buf, rs, cs, Cin, w, rows, cols, bias, out,
                                                      outW, plane);
}

// The blocks of a tile: 8-lane blocks (the last one storing Cout - 8b channels), then the
// 4-lane tail; only the lanes that are stored are computed.
// F (3x3 rows that end in groups of 5, ARM builds): the full 8-lane blocks of such a tile take
// each row's last 1 or 2 pixels with its last groups of 4.
template <int KS, int S, bool F = false>
static KL_ALWAYS_INLINE void tileBlocksBody(const float* buf, int rs, size_t cs, int Cin,
                                            const float* packed, int Cout, int rows, int cols,
                                            const float* bias, float* out, int outW, size_t plane) {
  const size_t K = (size_t)Cin * KS * KS;
  const int C4 = round4(Cout);
  const int blocks8 = C4 / 8;
  typedef void (*Block)(const float*, int, size_t, int, const float*, int, int, const float*,
                        float*, int, size_t);
#define KL_BLOCK(n) (S == 2 ? tileBlockS2<KS, n> : tileBlock<KS, S, n>)
  static const Block kBlocks[9] = {nullptr,
                                   KL_BLOCK(1),
                                   KL_BLOCK(2),
                                   KL_BLOCK(3),
                                   KL_BLOCK(4),
                                   KL_BLOCK(5),
                                   KL_BLOCK(6),
                                   KL_BLOCK(7),
                                   []() -> Block {
                                     if constexpr (F)
                                       return fullBlockEnds<KS, S>;
                                     else
                                       return KL_BLOCK(8);
                                   }()};
#undef KL_BLOCK
  for (int b = 0; b < blocks8; ++b)
    kBlocks[std::min(Cout - 8 * b, 8)](buf, rs, cs, Cin, packed + 8 * b * K, rows, cols,
                                       bias + 8 * b, out + 8 * b * plane, outW, plane);
  if (C4 % 8 == 4)
    kBlocks[Cout - 8 * blocks8](buf, rs, cs, Cin, packed + 8 * blocks8 * K, rows, cols,
                                bias + 8 * blocks8, out + 8 * blocks8 * plane, outW, plane);
}

// tileBlocksBody<1, 1> with the store rectifier R (R > 0) of the given slope.
template <int R>
static KL_ALWAYS_INLINE void pointwiseBlocksRectified(const float* buf, size_t cs, int Cin,
                                                      const float* packed, int Cout, int cols,
                                                      const float* bias, float* out, int outW,
                                                      size_t plane, float slope) {
  const size_t K = (size_t)Cin;
  const int C4 = round4(Cout);
  const int blocks8 = C4 / 8;
  typedef void (*Block)(const float*, int, size_t, int, const float*, int, int, const float*,
                        float*, int, size_t, float);
  static const Block kBlocks[9] = {
      nullptr,
      tileBlockRectified<1, R>,
      tileBlockRectified<2, R>,
      tileBlockRectified<3, R>,
      tileBlockRectified<4, R>,
      tileBlockRectified<5, R>,
      tileBlockRectified<6, R>,
      tileBlockRectified<7, R>,
      tileBlockRectified<8, R>,
  };
  for (int b = 0; b < blocks8; ++b)
    kBlocks[std::min(Cout - 8 * b, 8)](buf, 0, cs, Cin, packed + 8 * b * K, 1, cols, bias + 8 * b,
                                       out + 8 * b * plane, outW, plane, slope);
  if (C4 % 8 == 4)
    kBlocks[Cout - 8 * blocks8](buf, 0, cs, Cin, packed + 8 * blocks8 * K, 1, cols,
                                bias + 8 * blocks8, out + 8 * blocks8 * plane, outW, plane, slope);
}

template <int KS, int S, bool F = false>
static void tileBlocks(const float* buf, int rs, size_t cs, int Cin, const float* packed, int Cout,
                       int rows, int cols, const float* bias, float* out, int outW, size_t plane) {
  tileBlocksBody<KS, S, F>(buf, rs, cs, Cin, packed, Cout, rows, cols, bias, out, outW, plane);
}

// n floats from src to dst, or zeros when src is null.
static inline void copyOrZero(float* dst, const float* src, int n) {
  int i = 0;
  if (src) {
    for (; i + 4 <= n; i += 4) vst1q_f32(dst + i, vld1q_f32(src + i));
    for (; i < n; ++i) dst[i] = src[i];
  } else {
    const float32x4_t z = vdupq_n_f32(0.0f);
    for (; i + 4 <= n; i += 4) vst1q_f32(dst + i, z);
    for (; i < n; ++i) dst[i] = 0.0f;
  }
}

// Input rows y0.. (nr of them) and columns x0.. (rs of them) of every channel, zero outside the
// input, into buf (channel c at c * cs).
// All channels but the last are written in 4-float steps that may run up to 3 floats past the
// part they fill, into the rest of the row or the rows after it, which are written later, and
// read up to 3 floats past a source row, inside the next channel at most. The last channel
// takes exact steps, so nothing past the buffer or the input is touched.
static void padRegion(const float* in, int H, int W, int C, int y0, int x0, int nr, int rs,
                      size_t cs, float* buf) {
  const int cx0 = std::max(x0, 0), cx1 = std::min(x0 + rs, W);
  const int left = std::min(cx0 - x0, rs), ncopy = std::max(cx1 - cx0, 0);
  const int mid = left + ncopy;
  // Rows rlo..rhi-1 come from the input; the rows before and after are zero.
  const int rlo = ncopy > 0 ? std::min(std::max(-y0, 0), nr) : nr;
  const int rhi = ncopy > 0 ? std::max(std::min(H - y0, nr), rlo) : nr;
  const float32x4_t z = vdupq_n_f32(0.0f);
  const size_t plane = (size_t)H * W;
  const float* src = in + (size_t)(y0 + rlo) * W + cx0;
  // A plane of fewer than 3 floats would let the reads pass the next one.
  const int fast = plane >= 3 ? C - 1 : 0;
  int c = 0;
  // Left and right parts of at most 4 floats (the usual padding) take one store each, whatever
  // their size: the left store runs into the copied part and the right one into the next row,
  // both written after it.
  const bool narrowEdges = left <= 4 && rs - mid <= 4;
  for (; c < fast; ++c, src += plane) {
    float* d = buf + c * cs;
    for (int i = 0; i < rlo * rs; i += 4) vst1q_f32(d + i, z);
    d += rlo * rs;
    const float* s = src;
    if (narrowEdges) {
      for (int r = rlo; r < rhi; ++r, d += rs, s += W) {
        vst1q_f32(d, z);
        for (int i = 0; i < ncopy; i += 4) vst1q_f32(d + left + i, vld1q_f32(s + i));
        vst1q_f32(d + mid, z);
      }
    } else {
      for (int r = rlo; r < rhi; ++r, d += rs, s += W) {
        for (int i = 0; i < left; i += 4) vst1q_f32(d + i, z);
        for (int i = 0; i < ncopy; i += 4) vst1q_f32(d + left + i, vld1q_f32(s + i));
        for (int i = mid; i < rs; i += 4) vst1q_f32(d + i, z);
      }
    }
    for (int i = 0; i < (nr - rhi) * rs; i += 4) vst1q_f32(d + i, z);
  }
  for (; c < C; ++c, src += plane) {
    float* d = buf + c * cs;
    copyOrZero(d, nullptr, rlo * rs);
    d += rlo * rs;
    const float* s = src;
    for (int r = rlo; r < rhi; ++r, d += rs, s += W) {
      copyOrZero(d, nullptr, left);
      copyOrZero(d + left, s, ncopy);
      copyOrZero(d + mid, nullptr, rs - mid);
    }
    copyOrZero(d, nullptr, (nr - rhi) * rs);
  }
}

// The samples (S*y - pad, S*x - pad) of output rows oy0.. (nr) and columns ox0.. (rs) of a
// 1x1 convolution, zero outside the input (channel c at c * cs).
template <int S>
static void sampleRegion(const float* in, int H, int W, int C, int oy0, int ox0, int nr, int rs,
                         int pad_h, int pad_w, size_t cs, float* buf) {
  if (S == 1) {
    padRegion(in, H, W, C, oy0 - pad_h, ox0 - pad_w, nr, rs, cs, buf);
    return;
  }
  const int pad = pad_w;
  for (int c = 0; c < C; ++c) {
    const float* src = in + (size_t)c * H * W;
    float* d = buf + c * cs;
    for (int r = 0; r < nr; ++r, d += rs) {
      const int iy = 2 * (oy0 + r) - pad_h;
      if (iy < 0 || iy >= H) {
        copyOrZero(d, nullptr, rs);
        continue;
      }
      const float* srow = src + (size_t)iy * W;
      int q = 0;
      for (; q < rs; ++q) {
        const int ix = 2 * (ox0 + q) - pad;
        if (ix >= 0) break;
        d[q] = 0.0f;
      }
      // Eight source floats per 4 samples while all of them lie inside the row.
      for (; q + 4 <= rs && 2 * (ox0 + q) - pad + 8 <= W; q += 4)
        vst1q_f32(d + q, vld2q_f32(srow + 2 * (ox0 + q) - pad).val[0]);
      for (; q < rs; ++q) {
        const int ix = 2 * (ox0 + q) - pad;
        d[q] = ix < W ? srow[ix] : 0.0f;
      }
    }
  }
}

// Unpadded 1x1 at stride 1: the input planes are read in place, 4 pixels at a time; a last
// partial group is recomputed from 4 pixels back (the same sums), and a plane of fewer than 4
// pixels is copied into the workspace first.
template <int R = KL_STORE_PLAIN>
static KL_ALWAYS_INLINE void pointwiseRun(const float* in, int HW, int Cin, const float* packed,
                                          int Cout, float* buf, float* out, const float* bias,
                                          float slope = 0.0f) {
  // The 4-pixel groups of the blocks, with or without the store rectifier.
  const auto blocks = [&](const float* src, size_t cs, int cols, float* o, int outW)
      __attribute__((always_inline)) {
    if constexpr (R == KL_STORE_PLAIN)
      tileBlocksBody<1, 1>(src, 0, cs, Cin, packed, Cout, 1, cols, bias, o, outW, (size_t)HW);
    else
      pointwiseBlocksRectified<R>(src, cs, Cin, packed, Cout, cols, bias, o, outW, (size_t)HW,
                                  slope);
  };
  const float* src = in;
  size_t cs = (size_t)HW;
  if (HW < 4) {
    for (int c = 0; c < Cin; ++c) {
      copyOrZero(buf + 4 * c, in + (size_t)c * HW, HW);
      copyOrZero(buf + 4 * c + HW, nullptr, 4 - HW);
    }
    src = buf;
    cs = 4;
  }
  // One "row" of round4(HW) pixels; the overlapping last group needs HW >= 4.
  if (HW >= 4 && HW % 4) {
    const int full = HW & ~3;
    blocks(src, cs, full, out, full);
    blocks(src + HW - 4, cs, 4, out + HW - 4, 4);
    return;
  }
  blocks(src, cs, HW, out, HW);
}

// Column matrix of a small output (N = outH * outW pixels, rows N4 = round4(N) floats apart,
// zero past N): row (c*KS + ky)*KS + kx holds input (S*y + ky - pad_h, S*x + kx - pad_w) of
// channel c at column y*outW + x, 0 outside the input.
template <int KS, int S>
static void smallColumns(const float* in, int H, int W, int Cin, int pad_h, int pad_w, int outH,
                         int outW, int N4, float* buf) {
  const int N = outH * outW;
  float* d = buf;
  for (int c = 0; c < Cin; ++c) {
    const float* src = in + (size_t)c * H * W;
    for (int ky = 0; ky < KS; ++ky)
      for (int kx = 0; kx < KS; ++kx, d += N4) {
        // Output columns whose source column lies inside the input.
        int x0 = 0, x1 = outW;
        while (x0 < outW && S * x0 + kx - pad_w < 0) ++x0;
        while (x1 > x0 && S * (x1 - 1) + kx - pad_w >= W) --x1;
        for (int y = 0; y < outH; ++y) {
          float* row = d + y * outW;
          const int iy = S * y + ky - pad_h;
          if (iy < 0 || iy >= H) {
            for (int x = 0; x < outW; ++x) row[x] = 0.0f;
            continue;
          }
          const float* s = src + (size_t)iy * W + kx - pad_w;
          for (int x = 0; x < x0; ++x) row[x] = 0.0f;
          for (int x = x0; x < x1; ++x) row[x] = s[S * x];
          for (int x = x1; x < outW; ++x) row[x] = 0.0f;
        }
        for (int i = N; i < N4; ++i) d[i] = 0.0f;
      }
  }
}

// The input with a zero border of 1 for a 3x3 stride-1 kernel, every channel at once, rows
// W + 1 floats apart: a row's right border is the next row's left one, and a channel's bottom
// border row is the next channel's top one, so each row costs its copy and one zero. Channel c
// starts (with its top border row) at buf + c * (H + 1) * (W + 1); a last zero row, with room
// for the loads that run past its end, follows the last channel (rs + 8 floats). A row of
// W = 4m + R floats is m vector copies, then its last R floats and the zero after it in exact
// scalar stores (nothing past the source row is read); M > 0 fixes m at compile time.
template <int M, int R>
static void padPlanesShared(const float* in, int H, int W, int C, float* buf) {
  const int rs = W + 1, m = M > 0 ? M : W / 4;
  const float32x4_t z = vdupq_n_f32(0.0f);
  const float* s = in;
  float* d = buf;
  for (int c = 0; c < C; ++c) {
    // The top border row and the first row's left border; the stores that run past them land
    // in the rows after it, written next (or, for the last channel, in the last zero row).
    vst1q_f32(d, z);
    vst1q_f32(d + 4, z);
    for (int i = 8; i <= rs; i += 4) vst1q_f32(d + i, z);
    d += rs + 1;
    for (int r = H; r > 0; --r) {
#pragma GCC unroll 2
      for (int k = 0; k < m; ++k, s += 4, d += 4) vst1q_f32(d, vld1q_f32(s));
#pragma GCC unroll 3
      for (int k = 0; k < R; ++k) d[k] = s[k];
      d[R] = 0.0f;
      s += R;
      d += R + 1;
    }
    d -= 1;
  }
  for (int i = 0; i < rs + 8; i += 4) vst1q_f32(d + i, z);
}

// True when padPlanesShared's layout of every channel fits the tile budget (floats per
// channel) of the workspace.
static inline bool sharedPlanesFit(int H, int W, int Cin, int budget) {
  const int64_t per = (int64_t)(H + 1) * (W + 1);
  return per <= budget && (int64_t)Cin * (budget - per) >= (int64_t)W + 1 + 8 + 3;
}

// A padded 3x3 stride-1 input (padding 1) that padPlanesShared lays out whole: one tile of
// outH x outW = H x W outputs.
template <bool F>
static __attribute__((noinline)) void sharedPlanesRun(const float* in, int H, int W, int Cin,
                                                      const float* packed, int Cout, float* buf,
                                                      float* out, const float* bias) {
  typedef void (*Pad)(const float*, int, int, int, float*);
  static const Pad pads[3][4] = {
      {padPlanesShared<0, 0>, padPlanesShared<0, 1>, padPlanesShared<0, 2>, padPlanesShared<0, 3>},
      {padPlanesShared<1, 0>, padPlanesShared<1, 1>, padPlanesShared<1, 2>, padPlanesShared<1, 3>},
      {padPlanesShared<2, 0>, padPlanesShared<2, 1>, padPlanesShared<2, 2>, padPlanesShared<2, 3>}};
  const int m = W / 4;
  pads[m == 1 ? 1 : m == 2 ? 2 : 0][W % 4](in, H, W, Cin, buf);
  tileBlocks<3, 1, F>(buf, W + 1, (size_t)(H + 1) * (W + 1), Cin, packed, Cout, H, W, bias, out, W,
                      (size_t)H * W);
}

template <int KS, int S, bool F = false>
static void engineRun(const float* in, int H, int W, int Cin, int pad_h, int pad_w,
                      const float* packed, int Cout, void* ws, float* out, const float* bias) {
  using G = Geometry<KS, S>;
  const int outH = G::outExtent(H, pad_h), outW = G::outExtent(W, pad_w);
  if (outH <= 0 || outW <= 0 || Cout <= 0) return;
#if OV_AARCH32_ASM
  // Only the last tile of a row can end in groups of 5 (the others are 4k wide).
  if constexpr (KS == 3 && !F)
    if (outW % 4 == 1 || outW % 4 == 2)
      return engineRun<KS, S, true>(in, H, W, Cin, pad_h, pad_w, packed, Cout, ws, out, bias);
#endif
  const size_t plane = (size_t)outH * outW;
  float* buf = static_cast<float*>(ws);
  if (KS == 1 && S == 1 && pad_h == 0 && pad_w == 0) {
    pointwiseRun(in, H * W, Cin, packed, Cout, buf, out, bias);
    return;
  }
  // Floats per input channel that the workspace holds (the tile scheme's tile buffer).
  // (Cin times these, and a few floats more; constants, as division is a library call here.)
  constexpr int budget = KS == 1 ? 324 : KS == 3 ? (S == 1 ? 256 : 289) : (S == 1 ? 484 : 529);
  const int N4 = round4(outH * outW);
  // Lanes of a row's last 4-pixel group left empty (a row's last 1 or 2 pixels have their own
  // step, with no empty lanes).
  const int emptyLanes = outW % 4 == 3 ? 1 : 0;
  if (KS > 1 && (int64_t)N4 * KS * KS <= budget && 4 * emptyLanes >= outW && Cout >= 16) {
    // A small output whose rows would leave a quarter or more of their 4-pixel groups empty,
    // as one product with its column matrix: the groups run over all pixels. The column rows
    // come in the weights' (channel, ky, kx) order, so the sums are the same; the matrix is
    // built once for all output channels.
    smallColumns<KS, S>(in, H, W, Cin, pad_h, pad_w, outH, outW, N4, buf);
    tileBlocks<1, 1>(buf, 0, (size_t)N4, Cin * KS * KS, packed, Cout, 1, outH * outW, bias, out,
                     outH * outW, plane);
    return;
  }
  int oy0 = 0;
  if (KS == 1 && S == 2 && pad_h == 0 && pad_w == 0) {
    // Unpadded 1x1 at stride 2 reads the input in place, 8 floats per 4 samples: every row but
    // the last has a next input row for the loads that run past its end (into unused lanes),
    // and so has the last one when the height is even and that row is as wide as the loads.
    const int inPlace = H % 2 == 0 && round4(outW) <= W ? outH : outH - 1;
    if (inPlace > 0)
      tileBlocks<1, 2>(in, W, (size_t)H * W, Cin, packed, Cout, inPlace, outW, bias, out, outW,
                       plane);
    oy0 = inPlace;
  }
  // Tile: tw output columns (a multiple of 4) and th output rows; the buffer rows hold every
  // float that the 4-pixel loads of the last group read. A stride-2 row that ends in two groups
  // of 5 is one tile wide when three of its buffer rows fit, so that its end is not split off.
  const bool wholeRow = F && S == 2 && outW % 4 == 2 && 3 * (2 * outW + 2) <= budget;
  const int tw = wholeRow ? outW
                          : std::min(round4(outW),
                                     KS == 1 ? std::max(4, (budget / 4) & ~3) : (S == 1 ? 16 : 8));
  const int rs = KS == 1 ? tw : S * tw + KS - 1;
  const int maxRows = budget / rs;
  const int th = std::min(outH, KS == 1 ? maxRows : (maxRows - (KS - S)) / S);
  const int nr = KS == 1 ? th : S * th + KS - S;
  const size_t cs = (size_t)nr * rs;  // every tile keeps the full tile's channel stride
  for (int oy = oy0; oy < outH; oy += th) {
    const int rows = std::min(th, outH - oy);
    const int rowsIn = KS == 1 ? rows : S * rows + KS - S;
    for (int ox = 0; ox < outW; ox += tw) {
      const int cols = std::min(tw, outW - ox);
      const int y0 = S * oy - pad_h, x0 = S * ox - pad_w;
      if (KS > 1 && y0 >= 0 && x0 >= 0 && y0 + rowsIn <= H && x0 + rs <= W) {
        // Every float the tile's loads read lies inside the input: read it in place.
        tileBlocks<KS, S, F>(in + (size_t)y0 * W + x0, W, (size_t)H * W, Cin, packed, Cout, rows,
                             cols, bias, out + (size_t)oy * outW + ox, outW, plane);
        continue;
      }
      if (KS == 1)
        sampleRegion<S>(in, H, W, Cin, oy, ox, rowsIn, rs, pad_h, pad_w, cs, buf);
      else
        padRegion(in, H, W, Cin, y0, x0, rowsIn, rs, cs, buf);
      // A 1x1 tile holds its samples densely.
      tileBlocks<KS, KS == 1 ? 1 : S, F>(buf, rs, cs, Cin, packed, Cout, rows, cols, bias,
                                         out + (size_t)oy * outW + ox, outW, plane);
    }
  }
}

// The inline part of sharedPlanesEntry's test: padding 1 and a plane small enough.
static KL_ALWAYS_INLINE bool sharedPlanesFirst(int H, int W, int pad_h, int pad_w) {
  return pad_h == 1 && pad_w == 1 && (int64_t)(H + 1) * (W + 1) <= 256;
}

// A small 3x3 stride-1 input with padding 1 (sharedPlanesFirst holds) goes whole by
// sharedPlanesRun, unless engineRun takes it by its column matrix (a 3-wide output of 16 or
// more channels whose matrix fits). The callers pick this function or engineRun by a pointer,
// so that the tile loop of engineRun stays as it is for every other shape.
static void sharedPlanesEntry(const float* in, int H, int W, int Cin, int pad_h, int pad_w,
                              const float* packed, int Cout, void* ws, float* out,
                              const float* bias) {
  if (H > 0 && W > 0 && Cout > 0 && !(W == 3 && round4(H * 3) * 9 <= 256 && Cout >= 16) &&
      sharedPlanesFit(H, W, Cin, 256))
    return (OV_AARCH32_ASM && (W % 4 == 1 || W % 4 == 2)
                ? sharedPlanesRun<true>
                : sharedPlanesRun<false>)(in, H, W, Cin, packed, Cout, static_cast<float*>(ws), out,
                                          bias);
  engineRun<3, 1>(in, H, W, Cin, pad_h, pad_w, packed, Cout, ws, out, bias);
}

// ---- Single-threaded run (all six variants) ------------------------------------------------

void directRunNeonSource(int KS, int S, const float* in, int H, int W, int Cin, int pad_h,
                         int pad_w, const float* packed, int Cout, void* ws, float* out,
                         const float* bias) {
  typedef void (*Run)(const float*, int, int, int, int, int, const float*, int, void*, float*,
                      const float*);
  static const Run runs[3][2] = {{engineRun<1, 1>, engineRun<1, 2>},
                                 {engineRun<3, 1>, engineRun<3, 2>},
                                 {engineRun<5, 1>, engineRun<5, 2>}};
  const Run run = KS == 3 && S == 1 && sharedPlanesFirst(H, W, pad_h, pad_w) ? sharedPlanesEntry
                                                                             : runs[KS / 2][S - 1];
  run(in, H, W, Cin, pad_h, pad_w, packed, Cout, ws, out, bias);
}

template <int KS, int S>
static void directRun(const float* in, int H, int W, int Cin, int pad_h, int pad_w,
                      const float* packed, int Cout, void* ws, float* out, const float* bias) {
#if OV_X86_PATHS
  directRunX86(KS, S, in, H, W, Cin, pad_h, pad_w, packed, Cout, ws, out, bias);
#else
  (KS == 3 && S == 1 && sharedPlanesFirst(H, W, pad_h, pad_w)
       ? sharedPlanesEntry
       : engineRun<KS, S>)(in, H, W, Cin, pad_h, pad_w, packed, Cout, ws, out, bias);
#endif
}

}  // namespace kl_conv_detail

using namespace kl_conv_detail;

// ---- Public entry points ------------------------------------------------------------------

int convDirectSupported(int, int H, int W, int, int kh, int kw, int stride_h, int stride_w,
                        int pad_h, int pad_w, int) {
  if (directVariant(kh, kw, stride_h, stride_w) < 0) return 0;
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

void convDirectStore8(const float* acc, const float* bias, int rows, int cols, float* out, int outH,
                      int outW, int n) {
  storeBlocked<8>(acc, bias, rows, cols, out, outH, outW, n);
}
void convDirectStore4(const float* acc, const float* bias, int rows, int cols, float* out, int outH,
                      int outW, int n) {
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

#define KL_DIRECT_PUBLIC(name, KS, S)                                                      \
  void convDirect##name##Kernel8(const float* tile, int oh, int ow, int n, const float* w, \
                                 float* acc) {                                             \
    directKernel<KS, S, 8>(tile, oh, ow, n, w, acc);                                       \
  }                                                                                        \
  void convDirect##name##Kernel4(const float* tile, int oh, int ow, int n, const float* w, \
                                 float* acc) {                                             \
    directKernel<KS, S, 4>(tile, oh, ow, n, w, acc);                                       \
  }                                                                                        \
  void convDirect##name##Run(const float* in, int H, int W, int Cin, int pad_h, int pad_w, \
                             const float* packed, int Cout, void* ws, float* out,          \
                             const float* bias) {                                          \
    directRun<KS, S>(in, H, W, Cin, pad_h, pad_w, packed, Cout, ws, out, bias);            \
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

void kl_conv_detail::pointwiseRun1(const float* in, int H, int W, int Cin, const float* packed,
                                   int Cout, void* ws, float* out, const float* bias) {
#if OV_X86_PATHS
  directRunX86(1, 1, in, H, W, Cin, 0, 0, packed, Cout, ws, out, bias);
#else
  pointwiseRun(in, H * W, Cin, packed, Cout, static_cast<float*>(ws), out, bias);
#endif
}

void kl_conv_detail::pointwiseRun1Rectified(const float* in, int H, int W, int Cin,
                                            const float* packed, int Cout, void* ws, float* out,
                                            const float* bias, int form, float slope) {
#if OV_X86_PATHS
  // The x86 twin stores plainly; the rectifier's vector form over its output gives the same
  // bytes as the NEON source's rectified stores.
  directRunX86(1, 1, in, H, W, Cin, 0, 0, packed, Cout, ws, out, bias);
  rectifyPass(out, (size_t)Cout * H * W, form, slope);
#else
  float* buf = static_cast<float*>(ws);
  if (form == KL_STORE_RELU)
    pointwiseRun<KL_STORE_RELU>(in, H * W, Cin, packed, Cout, buf, out, bias, slope);
  else if (form == KL_STORE_LEAKY)
    pointwiseRun<KL_STORE_LEAKY>(in, H * W, Cin, packed, Cout, buf, out, bias, slope);
  else
    pointwiseRun(in, H * W, Cin, packed, Cout, buf, out, bias);
#endif
}

// ---- Dispatch by kernel size and stride ----------------------------------------------------

DirectRunFn kl_conv_detail::directRunFor(int v) {
  static const DirectRunFn runs[6] = {convDirect1x1s1Run, convDirect1x1s2Run, convDirect3x3s1Run,
                                      convDirect3x3s2Run, convDirect5x5s1Run, convDirect5x5s2Run};
  return runs[v];
}

int64_t convDirectWorkspaceSize(int threads, int H, int W, int Cin, int stride_h, int stride_w,
                                int pad_h, int pad_w, int kh, int kw, int Cout) {
  switch (directVariant(kh, kw, stride_h, stride_w)) {
    case 0:
      return convDirect1x1s1WorkspaceSize(threads, H, W, Cin, pad_h, pad_w, Cout);
    case 1:
      return convDirect1x1s2WorkspaceSize(threads, H, W, Cin, pad_h, pad_w, Cout);
    case 2:
      return convDirect3x3s1WorkspaceSize(threads, H, W, Cin, pad_h, pad_w, Cout);
    case 3:
      return convDirect3x3s2WorkspaceSize(threads, H, W, Cin, pad_h, pad_w, Cout);
    case 4:
      return convDirect5x5s1WorkspaceSize(threads, H, W, Cin, pad_h, pad_w, Cout);
    case 5:
      return convDirect5x5s2WorkspaceSize(threads, H, W, Cin, pad_h, pad_w, Cout);
    default:
      return 0;
  }
}

void convDirectRun(const float* in, int H, int W, int Cin, int stride_h, int stride_w, int pad_h,
                   int pad_w, const float* packed, int kh, int kw, int Cout, void* workspace,
                   float* out, const float* bias) {
  const int v = directVariant(kh, kw, stride_h, stride_w);
  if (v >= 0) directRunFor(v)(in, H, W, Cin, pad_h, pad_w, packed, Cout, workspace, out, bias);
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
static int64_t directWorkspace(int threads, int H, int W, int Cin, int pad_h, int pad_w, int Cout) {
  using G = Geometry<KS, S>;
  if (threads <= 1) return singleWorkspace<KS, S>(Cin);
  const int64_t A = align64(G::tileBuf(Cin));
  const int64_t ceil8 = ((int64_t)Cout + 7) / 8;
  const int64_t BR = KL_DIRECT_BLOCK_RECORD_BYTES, TR = KL_DIRECT_TILE_RECORD_BYTES;
  if (H <= G::kTile && W <= G::kTile)
    return satAdd(satAdd(A, satMul(G::kAccSmall, threads)), satMul(BR, ceil8));
  const int outH = G::outExtent(H, pad_h), outW = G::outExtent(W, pad_w);
  const int64_t tiles = convDirectTileCount(KS, KS, S, S, -pad_w, G::regionEndX(W, pad_w, outW),
                                            -pad_h, G::regionEndY(H, pad_h, outH), G::kTile);
  if (Cout > 8)
    return satAdd(satAdd(satMul(G::kAccWide, threads), satMul(A, tiles)),
                  satAdd(satMul(TR, tiles), satMul(satMul(BR, tiles), ceil8)));
  return satAdd(satMul(A + G::kAccLayout, threads), satMul(TR, tiles));
}

#define KL_DIRECT_SIZE(name, KS, S)                                                      \
  int64_t convDirect##name##WorkspaceSize(int threads, int H, int W, int Cin, int pad_h, \
                                          int pad_w, int Cout) {                         \
    return directWorkspace<KS, S>(threads, H, W, Cin, pad_h, pad_w, Cout);               \
  }
KL_DIRECT_SIZE(1x1s1, 1, 1)
KL_DIRECT_SIZE(1x1s2, 1, 2)
KL_DIRECT_SIZE(3x3s1, 3, 1)
KL_DIRECT_SIZE(3x3s2, 3, 2)
KL_DIRECT_SIZE(5x5s1, 5, 1)
KL_DIRECT_SIZE(5x5s2, 5, 2)
#undef KL_DIRECT_SIZE
