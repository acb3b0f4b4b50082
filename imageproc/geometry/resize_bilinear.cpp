// Bilinear resize of 8-bit images in 11-bit fixed point, with exact 1/2 and 1/4 shortcuts,
// and the nearest-neighbour resize of one plane.
#include "resize_internal.h"
#include "work_buffer.h"
#include "resize_bilinear_simd.h"

#include <imageproc/image_kernels.h>
#include <ov/neon.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

using ov_imageproc::buildTapBlocks;
using ov_imageproc::halfFast;
using ov_imageproc::hresizeFast;
using ov_imageproc::quarterFast;
using ov_imageproc::TapBlock;
using ov_imageproc::tapBlockCount;

namespace {

inline int floorToInt(float f) {
  const int i = static_cast<int>(f);
  return i - (static_cast<float>(i) > f ? 1 : 0);
}

// Horizontal pass of one or two source rows into work rows (values scaled by 2048); the two
// rows share the table loads.
void hresize(const uint8_t* const* src, int32_t* const* dst, int count,
             const int32_t* __restrict xofs, const int16_t* __restrict xw, int n, int e, int cn) {
  if (count == 2) {
    const uint8_t* __restrict s0 = src[0];
    const uint8_t* __restrict s1 = src[1];
    int32_t* __restrict d0 = dst[0];
    int32_t* __restrict d1 = dst[1];
    int i = 0;
    for (; i < e; ++i) {
      const int k = xofs[i], w0 = xw[2 * i], w1 = xw[2 * i + 1];
      d0[i] = w0 * s0[k] + w1 * s0[k + cn];
      d1[i] = w0 * s1[k] + w1 * s1[k + cn];
    }
    for (; i < n; ++i) {
      d0[i] = s0[xofs[i]] * 2048;
      d1[i] = s1[xofs[i]] * 2048;
    }
    return;
  }
  const uint8_t* __restrict s = src[0];
  int32_t* __restrict d = dst[0];
  int i = 0;
  for (; i < e; ++i) {
    const int k = xofs[i];
    d[i] = xw[2 * i] * s[k] + xw[2 * i + 1] * s[k + cn];
  }
  for (; i < n; ++i) d[i] = s[xofs[i]] * 2048;
}

// Four-channel rows one pixel (four samples) per step.
void hresize4(const uint8_t* __restrict s, int32_t* __restrict d, const int32_t* __restrict xofs,
              const int16_t* __restrict xw, int n, int e) {
  int i = 0;
  for (; i < e; i += 4) {
    const int k = xofs[i];
    const int16x4_t px0 = vreinterpret_s16_u16(vget_low_u16(vmovl_u8(vld1_u8_lane4(s + k))));
    const int16x4_t px1 = vreinterpret_s16_u16(vget_low_u16(vmovl_u8(vld1_u8_lane4(s + k + 4))));
    const int32x4_t acc = vmlal_n_s16(vmull_n_s16(px0, xw[2 * i]), px1, xw[2 * i + 1]);
    vst1q_s32(d + i, acc);
  }
  for (; i < n; ++i) d[i] = s[xofs[i]] * 2048;
}

// Work rows in 16 bits: with column weights in [0, 4095] whose sums keep every D >> 4 below
// 2^15 (the tables of buildBilinearTables always do), the row loop stores D >> 4 itself, the
// only thing the vertical pass reads of D.
bool rowsFit16Bits(const int16_t* xw, int e) {
  for (int i = 0; i < 2 * e; ++i)
    if (xw[i] < 0 || xw[i] > 4095) return false;
  return ov_imageproc::workRowsFit16(xw, e);
}

// The taps of eight consecutive samples [8j, 8j + 8) gathered from one window of W source
// bytes by table lookups. With weights split as w = 16h + l (h, l bytes), D >> 4 is
// h0 a + h1 b + ((l0 a + l1 b) >> 4) exactly: byte multiplies into 16-bit lanes.
struct GatherTables {
  int size = 8;             // samples per block: 16 when every run of 16 fits one 32-byte window
  int blocks = 0;           // full blocks before e
  int window = 0;           // 16 or 32 bytes; 0: no block gathers
  bool checked = false;     // some blocks do not fit a window: their base is -1
  int32_t* base = nullptr;  // per block: window start in the row
  // per block of 8: 8 first-tap then 8 second-tap window positions; of 16: first and second
  // tap of the first eight and of the last eight, interleaved (one vld4)
  uint8_t* index = nullptr;
  uint8_t* weight = nullptr;  // per 8 samples: h0, h1, l0, l1 per sample, interleaved (one vld4)
};

// Bytes of the gather tables for e leading samples (blocks of 16 take less).
size_t gatherBytes(int e) {
  const size_t nb = e > 0 ? static_cast<size_t>(e / 8) : 0;
  return nb * (4 + 16 + 32);
}

// Position of byte o of a window loaded by vld2 (16 bytes) or vld4 (32 bytes): the structure
// loads fill the table registers directly, de-interleaved.
inline uint8_t windowPosition(int o, int window) {
  return static_cast<uint8_t>(window == 32 ? (o & 3) * 8 + (o >> 2) : (o & 1) * 8 + (o >> 1));
}

void buildGatherTables(GatherTables* g, uint8_t* mem, const int32_t* xofs, const int16_t* xw, int e,
                       int cn, int64_t rowBytes) {
  const int nb = e > 0 ? e / 8 : 0;
  g->blocks = 0;
  if (nb == 0) return;
  int64_t maxSpan = 0;
  for (int j = 0; j < nb; ++j) {
    int64_t lo = xofs[8 * j], hi = xofs[8 * j];
    for (int t = 1; t < 8; ++t) {
      lo = xofs[8 * j + t] < lo ? xofs[8 * j + t] : lo;
      hi = xofs[8 * j + t] > hi ? xofs[8 * j + t] : hi;
    }
    maxSpan = hi + cn - lo > maxSpan ? hi + cn - lo : maxSpan;
  }
  // The weights of eight samples, split into bytes for one vld4.
  auto splitWeights = [&](uint8_t* w, int i0) {
    for (int t = 0; t < 8; ++t) {
      const int w0 = xw[2 * (i0 + t)], w1 = xw[2 * (i0 + t) + 1];
      w[4 * t] = static_cast<uint8_t>(w0 >> 4);
      w[4 * t + 1] = static_cast<uint8_t>(w1 >> 4);
      w[4 * t + 2] = static_cast<uint8_t>(w0 & 15);
      w[4 * t + 3] = static_cast<uint8_t>(w1 & 15);
    }
  };
  // Runs of 16 samples in one 32-byte window share the window load and its address.
  const int nw = e / 16;
  bool wide = nw > 0 && rowBytes >= 32;
  for (int j = 0; wide && j < nw; ++j) {
    const int32_t* k = xofs + 16 * j;
    int64_t lo = k[0], hi = k[0];
    for (int t = 1; t < 16; ++t) {
      lo = k[t] < lo ? k[t] : lo;
      hi = k[t] > hi ? k[t] : hi;
    }
    const int64_t base = lo < rowBytes - 32 ? lo : rowBytes - 32;
    if (base < 0 || lo < base || hi + cn - base > 31) wide = false;
  }
  if (wide) {
    g->base = reinterpret_cast<int32_t*>(mem);
    g->index = mem + static_cast<size_t>(nw) * 4;
    g->weight = g->index + static_cast<size_t>(nw) * 32;
    for (int j = 0; j < nw; ++j) {
      const int32_t* k = xofs + 16 * j;
      int64_t lo = k[0];
      for (int t = 1; t < 16; ++t) lo = k[t] < lo ? k[t] : lo;
      const int64_t base = lo < rowBytes - 32 ? lo : rowBytes - 32;
      g->base[j] = static_cast<int32_t>(base);
      uint8_t* ix = g->index + 32 * j;
      for (int t = 0; t < 8; ++t) {
        ix[4 * t] = windowPosition(static_cast<int>(k[t] - base), 32);
        ix[4 * t + 1] = windowPosition(static_cast<int>(k[t] + cn - base), 32);
        ix[4 * t + 2] = windowPosition(static_cast<int>(k[8 + t] - base), 32);
        ix[4 * t + 3] = windowPosition(static_cast<int>(k[8 + t] + cn - base), 32);
      }
      splitWeights(g->weight + 64 * j, 16 * j);
      splitWeights(g->weight + 64 * j + 32, 16 * j + 8);
    }
    g->size = 16;
    g->window = 32;
    g->checked = false;
    g->blocks = nw;
    return;
  }
  const int window = (maxSpan < 16 && rowBytes >= 16) ? 16 : 32;
  if (rowBytes < window) return;
  g->size = 8;
  g->base = reinterpret_cast<int32_t*>(mem);
  g->index = mem + static_cast<size_t>(nb) * 4;
  g->weight = g->index + static_cast<size_t>(nb) * 16;
  g->window = window;
  g->checked = false;
  for (int j = 0; j < nb; ++j) {
    const int32_t* k = xofs + 8 * j;
    int64_t lo = k[0], hi = k[0];
    for (int t = 1; t < 8; ++t) {
      lo = k[t] < lo ? k[t] : lo;
      hi = k[t] > hi ? k[t] : hi;
    }
    const int64_t base = lo < rowBytes - window ? lo : rowBytes - window;
    if (base < 0 || lo < base || hi + cn - base > window - 1) {
      g->base[j] = -1;
      g->checked = true;
      continue;
    }
    g->base[j] = static_cast<int32_t>(base);
    uint8_t* ix = g->index + 16 * j;
    uint8_t* w = g->weight + 32 * j;
    for (int t = 0; t < 8; ++t) {
      ix[t] = windowPosition(static_cast<int>(k[t] - base), window);
      ix[8 + t] = windowPosition(static_cast<int>(k[t] + cn - base), window);
    }
    splitWeights(w, 8 * j);
  }
  g->blocks = nb;
}

template <int W>
inline uint8x8x2_t gatherTaps(const uint8_t* s, uint8x16_t ix) {
  uint8x8x2_t r;
  if (W == 16) {
    const uint8x8x2_t t = vld2_u8(s);
    r.val[0] = vtbl2_u8(t, vget_low_u8(ix));
    r.val[1] = vtbl2_u8(t, vget_high_u8(ix));
  } else {
    const uint8x8x4_t t = vld4_u8(s);
    r.val[0] = vtbl4_u8(t, vget_low_u8(ix));
    r.val[1] = vtbl4_u8(t, vget_high_u8(ix));
  }
  return r;
}

// (w0 a + w1 b) >> 4 for eight samples, from the split weights.
inline int16x8_t blendTaps(uint8x8x2_t t, uint8x8x4_t w) {
  const uint16x8_t hi = vmlal_u8(vmull_u8(t.val[0], w.val[0]), t.val[1], w.val[1]);
  const uint16x8_t lo = vmlal_u8(vmull_u8(t.val[0], w.val[2]), t.val[1], w.val[3]);
  return vreinterpretq_s16_u16(vsraq_n_u16(hi, lo, 4));
}

template <int W, bool kChecked, bool kTwo>
int gatherRows(const uint8_t* __restrict s0, const uint8_t* __restrict s1, int16_t* __restrict d0,
               int16_t* __restrict d1, const GatherTables& g, int j) {
  const int32_t* __restrict base = g.base;
  const uint8_t* __restrict index = g.index;
  const uint8_t* __restrict weight = g.weight;
  const int blocks = g.blocks;
  for (; j < blocks; ++j) {
    const int32_t b = base[j];
    if (kChecked && b < 0) break;
    const uint8x16_t ix = vld1q_u8(index + 16 * j);
    const uint8x8x4_t w = vld4_u8(weight + 32 * j);
    vst1q_s16(d0 + 8 * j, blendTaps(gatherTaps<W>(s0 + b, ix), w));
    if (kTwo) vst1q_s16(d1 + 8 * j, blendTaps(gatherTaps<W>(s1 + b, ix), w));
  }
  return j;
}

// (a0 + a1 + b0 + b1 + 2) >> 2 for the eight adjacent lane pairs of a and b.
inline uint8x8_t blockMean(uint8x16_t a, uint8x16_t b) {
  return vrshrn_n_u16(vpadalq_u8(vpaddlq_u8(a), b), 2);
}

// The steps written in ARMv7 assembly where OV_AARCH32_ASM is 1 (resize_bilinear_aarch32.h),
// else their intrinsic twins here, same signatures: the wide gathers, the vertical pass's
// leading outputs (a twin of none: the intrinsic loops do them all) and the exact halves.
#if OV_AARCH32_ASM
}  // namespace
#include "resize_bilinear_aarch32.h"
namespace {
#else
// Blocks of 16 samples from one 32-byte window per row. On ARM in assembly: GCC 12 moves
// every pointer of the structure loads and stores separately (50 instructions per block of
// two rows where this takes 40); elsewhere the same steps through intrinsics.
template <bool kTwo>
int gatherRowsWide(const uint8_t* __restrict s0, const uint8_t* __restrict s1,
                   int16_t* __restrict d0, int16_t* __restrict d1, const GatherTables& g, int j) {
  const int blocks = g.blocks;
  if (j >= blocks) return j;
  const int32_t* __restrict base = g.base;
  const uint8_t* __restrict index = g.index;
  const uint8_t* __restrict weight = g.weight;
  for (; j < blocks; ++j) {
    const int32_t b = base[j];
    const uint8x8x4_t ix = vld4_u8(index + 32 * j);
    const uint8x8x4_t wl = vld4_u8(weight + 64 * j);
    const uint8x8x4_t wh = vld4_u8(weight + 64 * j + 32);
    const uint8x8x4_t t0 = vld4_u8(s0 + b);
    uint8x8x2_t lo, hi;
    lo.val[0] = vtbl4_u8(t0, ix.val[0]);
    lo.val[1] = vtbl4_u8(t0, ix.val[1]);
    hi.val[0] = vtbl4_u8(t0, ix.val[2]);
    hi.val[1] = vtbl4_u8(t0, ix.val[3]);
    vst1q_s16(d0 + 16 * j, blendTaps(lo, wl));
    vst1q_s16(d0 + 16 * j + 8, blendTaps(hi, wh));
    if (kTwo) {
      const uint8x8x4_t t1 = vld4_u8(s1 + b);
      lo.val[0] = vtbl4_u8(t1, ix.val[0]);
      lo.val[1] = vtbl4_u8(t1, ix.val[1]);
      hi.val[0] = vtbl4_u8(t1, ix.val[2]);
      hi.val[1] = vtbl4_u8(t1, ix.val[3]);
      vst1q_s16(d1 + 16 * j, blendTaps(lo, wl));
      vst1q_s16(d1 + 16 * j + 8, blendTaps(hi, wh));
    }
  }
  return j;
}

inline int vresizeRows16Lead(const int16_t* __restrict, const int16_t* __restrict,
                             uint8_t* __restrict, int16x8_t, int16x8_t, int i, int) {
  return i;
}

// Leading outputs of the exact half of one plane in steps of 32, (a + b + c + d + 2) >> 2
// (kRound) or (a + b + c + d) >> 2; returns where it stopped. On ARM in assembly: GCC 12 has
// no 32-byte vld1 intrinsic and splits or re-addresses the structure loads, 23 instructions a
// step where this takes 19; elsewhere the same sums through intrinsics.
template <bool kRound>
int halfPlaneRun(const uint8_t* r0, const uint8_t* r1, uint8_t* d, int dw) {
  const int steps = dw / 32;
  auto mean = [](uint8x16_t a, uint8x16_t b) {
    const uint16x8_t sum = vpadalq_u8(vpaddlq_u8(a), b);
    return kRound ? vrshrn_n_u16(sum, 2) : vshrn_n_u16(sum, 2);
  };
  for (int k = 0; k < steps; ++k) {
    const uint8x8_t o0 = mean(vld1q_u8(r0 + 64 * k), vld1q_u8(r1 + 64 * k));
    const uint8x8_t o1 = mean(vld1q_u8(r0 + 64 * k + 16), vld1q_u8(r1 + 64 * k + 16));
    const uint8x8_t o2 = mean(vld1q_u8(r0 + 64 * k + 32), vld1q_u8(r1 + 64 * k + 32));
    const uint8x8_t o3 = mean(vld1q_u8(r0 + 64 * k + 48), vld1q_u8(r1 + 64 * k + 48));
    vst1q_u8(d + 32 * k, vcombine_u8(o0, o1));
    vst1q_u8(d + 32 * k + 16, vcombine_u8(o2, o3));
  }
  return 32 * steps;
}

// Leading pixels of the exact half of a four-channel image in steps of 16; returns where it
// stopped. vld4 splits the channels, so vpaddl adds the two pixels of a block; on ARM in
// assembly (GCC 12 moves the pointers of its vld4 pairs separately, 24 instructions per 8
// pixels where this takes 18), elsewhere the same sums through intrinsics.
inline int halfFourRun(const uint8_t* r0, const uint8_t* r1, uint8_t* d, int dw) {
  const int steps = dw / 16;
  for (int k = 0; k < 2 * steps; ++k) {
    const uint8x16x4_t a = vld4q_u8(r0 + 64 * k), b = vld4q_u8(r1 + 64 * k);
    uint8x8x4_t o;
    o.val[0] = blockMean(a.val[0], b.val[0]);
    o.val[1] = blockMean(a.val[1], b.val[1]);
    o.val[2] = blockMean(a.val[2], b.val[2]);
    o.val[3] = blockMean(a.val[3], b.val[3]);
    vst4_u8(d + 32 * k, o);
  }
  return 16 * steps;
}
#endif

// Horizontal pass into 16-bit work rows (D >> 4), one or two rows sharing the tables.
void hresize16(const uint8_t* const* src, int16_t* const* dst, int count,
               const int32_t* __restrict xofs, const int16_t* __restrict xw, const TapBlock* blocks,
               const GatherTables& g, int n, int e, int cn) {
  const uint8_t* s0 = src[0];
  const uint8_t* s1 = count == 2 ? src[1] : nullptr;
  int16_t* d0 = dst[0];
  int16_t* d1 = count == 2 ? dst[1] : nullptr;
  int i = hresizeFast(s0, s1, d0, d1, xofs, xw, blocks, e, cn);
  if (g.size == 16) {
    // The block holding i is redone whole when i falls inside it (same values).
    const int j = count == 2 ? gatherRowsWide<true>(s0, s1, d0, d1, g, i / 16)
                             : gatherRowsWide<false>(s0, s1, d0, d1, g, i / 16);
    if (i < 16 * j) i = 16 * j;
  }
  // Blocks of eight; a block that fits no window is done one by one, then the run goes on.
  for (int j = i / 8; g.size == 8 && j < g.blocks;) {
    if (count == 2) {
      if (g.window == 16)
        j = gatherRows<16, false, true>(s0, s1, d0, d1, g, j);
      else if (!g.checked)
        j = gatherRows<32, false, true>(s0, s1, d0, d1, g, j);
      else
        j = gatherRows<32, true, true>(s0, s1, d0, d1, g, j);
    } else {
      if (g.window == 16)
        j = gatherRows<16, false, false>(s0, s1, d0, d1, g, j);
      else if (!g.checked)
        j = gatherRows<32, false, false>(s0, s1, d0, d1, g, j);
      else
        j = gatherRows<32, true, false>(s0, s1, d0, d1, g, j);
    }
    i = 8 * j;
    if (j < g.blocks) {
      for (int t = 0; t < 8; ++t, ++i) {
        const int k = xofs[i], w0 = xw[2 * i], w1 = xw[2 * i + 1];
        d0[i] = static_cast<int16_t>((w0 * s0[k] + w1 * s0[k + cn]) >> 4);
        if (count == 2) d1[i] = static_cast<int16_t>((w0 * s1[k] + w1 * s1[k + cn]) >> 4);
      }
      ++j;
    }
  }
  if (g.size == 8 && i < 8 * g.blocks) i = 8 * g.blocks;
  for (; i < e; ++i) {
    const int k = xofs[i], w0 = xw[2 * i], w1 = xw[2 * i + 1];
    d0[i] = static_cast<int16_t>((w0 * s0[k] + w1 * s0[k + cn]) >> 4);
    if (count == 2) d1[i] = static_cast<int16_t>((w0 * s1[k] + w1 * s1[k + cn]) >> 4);
  }
  for (; i < n; ++i) {
    d0[i] = static_cast<int16_t>(s0[xofs[i]] << 7);
    if (count == 2) d1[i] = static_cast<int16_t>(s1[xofs[i]] << 7);
  }
}

// Vertical pass over 16-bit work rows (values 0..32767): (x * b) >> 16 as a saturating
// doubling multiply-high (which cannot saturate for x >= 0) halved; the two halves summed
// stay inside 16 bits, and the rounding narrow adds the 2 before the shift by 2.
inline uint8x8_t verticalRow8(int16x8_t x0, int16x8_t x1, int16x8_t w0, int16x8_t w1) {
  return vqrshrun_n_s16(vsraq_n_s16(vshrq_n_s16(vqdmulhq_s16(x0, w0), 1), vqdmulhq_s16(x1, w1), 1),
                        2);
}

void vresizeRows16(const int16_t* __restrict d0, const int16_t* __restrict d1,
                   uint8_t* __restrict out, int16_t b0, int16_t b1, int i, int n) {
  const int16x8_t w0 = vdupq_n_s16(b0), w1 = vdupq_n_s16(b1);
  i = vresizeRows16Lead(d0, d1, out, w0, w1, i, n);
  // Four lanes de-interleaved on the way in and interleaved again on the way out.
  for (; i + 32 <= n; i += 32) {
    const int16x8x4_t a = vld4q_s16(d0 + i);
    const int16x8x4_t c = vld4q_s16(d1 + i);
    uint8x8x4_t r;
    r.val[0] = verticalRow8(a.val[0], c.val[0], w0, w1);
    r.val[1] = verticalRow8(a.val[1], c.val[1], w0, w1);
    r.val[2] = verticalRow8(a.val[2], c.val[2], w0, w1);
    r.val[3] = verticalRow8(a.val[3], c.val[3], w0, w1);
    vst4_u8(out + i, r);
  }
  for (; i + 8 <= n; i += 8)
    vst1_u8(out + i, verticalRow8(vld1q_s16(d0 + i), vld1q_s16(d1 + i), w0, w1));
  for (; i < n; ++i) {
    const int v = (((d0[i] * b0) >> 16) + ((d1[i] * b1) >> 16) + 2) >> 2;
    out[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

// 32 bytes as 16-bit lanes de-interleaved by two (one vld2.16): lane j of vector k holds
// bytes 4j + 2k and 4j + 2k + 1. SIMDe reads 16-bit elements, so it gets an aligned copy.
inline uint16x8x2_t loadBytePairs2(const uint8_t* p) {
#if OV_NATIVE_NEON
  return vld2q_u16(reinterpret_cast<const uint16_t*>(p));
#else
  uint16_t t[16];
  std::memcpy(t, p, sizeof(t));
  return vld2q_u16(t);
#endif
}

// Sixteen outputs of the exact half of one plane from 32 bytes of each of two rows.
inline uint8x8x2_t halfPlane16(const uint8_t* r0, const uint8_t* r1) {
  const uint16x8x2_t a = loadBytePairs2(r0), b = loadBytePairs2(r1);
  uint8x8x2_t o;
  o.val[0] = blockMean(vreinterpretq_u8_u16(a.val[0]), vreinterpretq_u8_u16(b.val[0]));
  o.val[1] = blockMean(vreinterpretq_u8_u16(a.val[1]), vreinterpretq_u8_u16(b.val[1]));
  return o;
}

}  // namespace

namespace ov_imageproc {

uint8x8_t vld1_u8_lane4_impl(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return vreinterpret_u8_u32(vdup_n_u32(v));
}

void vresizeLinear(const int32_t* d0, const int32_t* d1, uint8_t* out, int16_t b0, int16_t b1,
                   int n) {
  int i = 0;
  const int32x4_t two = vdupq_n_s32(2);
  // 32-bit lanes: (x >> 4) * b fits in 32 bits for every work-row value (at most 255 x 2048).
  for (; i + 16 <= n; i += 16) {
    int32x4_t r[4];
    for (int q = 0; q < 4; ++q) {
      const int32x4_t a0 = vshrq_n_s32(vld1q_s32(d0 + i + 4 * q), 4);
      const int32x4_t a1 = vshrq_n_s32(vld1q_s32(d1 + i + 4 * q), 4);
      const int32x4_t p0 = vshrq_n_s32(vmulq_n_s32(a0, b0), 16);
      const int32x4_t p1 = vshrq_n_s32(vmulq_n_s32(a1, b1), 16);
      r[q] = vshrq_n_s32(vaddq_s32(vaddq_s32(p0, p1), two), 2);
    }
    // Clamp to 0..255, then keep the low byte of each lane.
    for (int q = 0; q < 4; ++q) r[q] = vminq_s32(vmaxq_s32(r[q], vdupq_n_s32(0)), vdupq_n_s32(255));
    const uint16x8_t lo =
        vuzpq_u16(vreinterpretq_u16_s32(r[0]), vreinterpretq_u16_s32(r[1])).val[0];
    const uint16x8_t hi =
        vuzpq_u16(vreinterpretq_u16_s32(r[2]), vreinterpretq_u16_s32(r[3])).val[0];
    vst1q_u8(out + i, vuzpq_u8(vreinterpretq_u8_u16(lo), vreinterpretq_u8_u16(hi)).val[0]);
  }
  for (; i < n; ++i) {
    int v = ((((d0[i] >> 4) * b0) >> 16) + (((d1[i] >> 4) * b1) >> 16) + 2) >> 2;
    out[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

int truncatedHalfPlane(const uint8_t* r0, const uint8_t* r1, uint8_t* d, int dw) {
  const int x = halfFast(r0, r1, d, dw, 1, false);
  return x + halfPlaneRun<false>(r0 + 2 * x, r1 + 2 * x, d + x, dw - x);
}

bool workRowsFit16(const int16_t* xw, int e) {
  for (int i = 0; i < e; ++i) {
    const int a = xw[2 * i], b = xw[2 * i + 1];
    const int hi = 255 * ((a > 0 ? a : 0) + (b > 0 ? b : 0));
    const int lo = 255 * ((a < 0 ? a : 0) + (b < 0 ? b : 0));
    if (hi > 524287 || lo < -524288) return false;
  }
  return true;
}

int16_t quantiseWeight(float w) {
  double v = static_cast<double>(w * 2048.0f);
  // Round to nearest, ties to even, inline: adding and taking away 1.5 * 2^52 leaves the
  // integer nearest v in the default rounding mode (|v| < 2^51; larger values are integers).
  if (std::fabs(v) < 2251799813685248.0) v = (v + 6755399441055744.0) - 6755399441055744.0;
  if (v < -32768.0) return -32768;
  if (v > 32767.0) return 32767;
  return static_cast<int16_t>(v);
}

bool bilinearWorkspace(int64_t dw, int64_t dh, int64_t cn, int64_t* bytes) {
  ov::CheckedSize tables(dw);
  tables.mul(cn).add(dh).mul(12);
  ov::CheckedSize rows(dw);
  rows.mul(cn).add(15).mul(2 * 4);
  if (!tables.ok() || !rows.ok()) return false;
  ov::CheckedSize total(tables.value());
  total.add(rows.value());
  if (!total.fits_i32()) return false;
  *bytes = total.value();
  return true;
}

}  // namespace ov_imageproc

using namespace ov_imageproc;

namespace {

template <int CN>
void bilinearGeneral(int sh, int sw, int ss, const uint8_t* src, int dh, int dw, int ds,
                     uint8_t* dst) {
  int64_t bytes = 0;
  if (!bilinearWorkspace(dw, dh, CN, &bytes)) return;
  const size_t n = static_cast<size_t>(dw) * CN;
  uint8_t* block = static_cast<uint8_t*>(workAlloc(n * 12 + static_cast<size_t>(dh) * 12));
  if (block == nullptr) return;
  int32_t* xofs = reinterpret_cast<int32_t*>(block);
  int32_t* yofs = xofs + n;
  int16_t* xw = reinterpret_cast<int16_t*>(yofs + dh);
  int16_t* yw = xw + 2 * n;
  int32_t start = dw;
  buildBilinearTables(xofs, xw, yofs, yw, &start, sw, sh, dw, dh, CN);
  resizeWithTables(src, dst, xofs, xw, yofs, yw, start, sw, sh, ss, dw, dh, ds, CN);
  std::free(block);
}

template <int CN>
void bilinearDriver(int sh, int sw, int ss, const uint8_t* src, int dh, int dw, int ds,
                    uint8_t* dst) {
  if (sh < 1 || sw < 1 || dh < 1 || dw < 1) return;
  if (sw % 2 == 0 && dw == sw / 2 && sh % 2 == 0 && dh == sh / 2) {
    downscaleHalf(dst, dw, dh, ds, src, sw, sh, ss, CN);
  } else if (sw % 4 == 0 && dw == sw / 4 && sh % 4 == 0 && dh == sh / 4) {
    downscaleQuarter(dst, dw, dh, ds, src, sw, sh, ss, CN);
  } else {
    bilinearGeneral<CN>(sh, sw, ss, src, dh, dw, ds, dst);
  }
}

}  // namespace

extern "C" {

void buildBilinearTables(int32_t* xofs, int16_t* xw, int32_t* yofs, int16_t* yw,
                         int32_t* border_start, int32_t sw, int32_t sh, int32_t dw, int32_t dh,
                         int32_t cn) {
  {
    const float scale = static_cast<float>(dw) / static_cast<float>(sw);
    const float inv = 1.0f / scale;
    for (int dx = 0; dx < dw; ++dx) {
      const double prod = (dx + 0.5) * static_cast<double>(inv);
      const float f = static_cast<float>(prod - 0.5);
      int sx = floorToInt(f);
      float fx = f - static_cast<float>(sx);
      if (sx < 0) {
        sx = 0;
        fx = 0.0f;
      }
      if (sx + 1 >= sw) {
        if (dx < *border_start) *border_start = dx;
        sx = sw - 1;
        fx = 0.0f;
      }
      const int16_t w0 = quantiseWeight(1.0f - fx), w1 = quantiseWeight(fx);
      for (int c = 0; c < cn; ++c) {
        xofs[dx * cn + c] = sx * cn + c;
        xw[2 * (dx * cn + c)] = w0;
        xw[2 * (dx * cn + c) + 1] = w1;
      }
    }
  }
  const float scale = static_cast<float>(dh) / static_cast<float>(sh);
  const float inv = 1.0f / scale;
  for (int dy = 0; dy < dh; ++dy) {
    const double prod = (dy + 0.5) * static_cast<double>(inv);
    const float f = static_cast<float>(prod - 0.5);
    const int sy = floorToInt(f);
    const float fy = f - static_cast<float>(sy);
    yofs[dy] = sy;
    yw[2 * dy] = quantiseWeight(1.0f - fy);
    yw[2 * dy + 1] = quantiseWeight(fy);
  }
}

int32_t resizeWithTables(const uint8_t* src, uint8_t* dst, const int32_t* xofs, const int16_t* xw,
                         const int32_t* yofs, const int16_t* yw, int32_t border_start, int32_t sw,
                         int32_t sh, int32_t ss, int32_t dw, int32_t dh, int32_t ds, int32_t cn) {
  const int n = dw * cn;
  const int e = border_start * cn;
  const bool rows16 = rowsFit16Bits(xw, e);
  const size_t elem = rows16 ? sizeof(int16_t) : sizeof(int32_t);
  const size_t rowLen = (static_cast<size_t>(n) + 15) & ~static_cast<size_t>(15);
  const size_t blockCount = rows16 ? tapBlockCount(e) : 0;
  const size_t gather = rows16 ? gatherBytes(e) : 0;
  uint8_t* buf =
      static_cast<uint8_t*>(workAlloc(rowLen * 2 * elem + blockCount * sizeof(TapBlock) + gather));
  if (buf == nullptr) return 0;
  TapBlock* blocks = reinterpret_cast<TapBlock*>(buf + 2 * rowLen * elem);
  GatherTables g;
  const int64_t rowBytes = static_cast<int64_t>(sw) * cn;
  if (rows16) {
    buildTapBlocks(blocks, xofs, e, cn, rowBytes);
    buildGatherTables(&g, reinterpret_cast<uint8_t*>(blocks + blockCount), xofs, xw, e, cn,
                      rowBytes);
  }
  uint8_t* rows[2] = {buf, buf + rowLen * elem};
  int tags[2] = {-1, -1};
  // One or two source rows through the horizontal pass of the work-row format.
  auto horizontal = [&](const uint8_t* const* s, uint8_t* const* d, int count) {
    if (rows16) {
      int16_t* r[2] = {reinterpret_cast<int16_t*>(d[0]),
                       count == 2 ? reinterpret_cast<int16_t*>(d[1]) : nullptr};
      hresize16(s, r, count, xofs, xw, blocks, g, n, e, cn);
    } else {
      for (int k = 0; k < count; ++k) {
        int32_t* r = reinterpret_cast<int32_t*>(d[k]);
        if (cn == 4) hresize4(s[k], r, xofs, xw, n, e);
      }
      if (cn != 4) {
        int32_t* r[2] = {reinterpret_cast<int32_t*>(d[0]),
                         count == 2 ? reinterpret_cast<int32_t*>(d[1]) : nullptr};
        hresize(s, r, count, xofs, xw, n, e, cn);
      }
    }
  };
  for (int dy = 0; dy < dh; ++dy) {
    const int sy = yofs[dy];
    const int need[2] = {sy < 0 ? 0 : (sy > sh - 1 ? sh - 1 : sy),
                         sy + 1 < 0 ? 0 : (sy + 1 > sh - 1 ? sh - 1 : sy + 1)};
    // The work rows act as a cache keyed by source row; moving down by one row takes the
    // second row as the first instead of resampling it again.
    if (tags[0] != need[0] && tags[1] == need[0]) {
      uint8_t* t = rows[0];
      rows[0] = rows[1];
      rows[1] = t;
      tags[0] = tags[1];
      tags[1] = -1;
    }
    // Rows still to resample, from the first one that is not cached on.
    int first = 2;
    for (int k = 1; k >= 0; --k)
      if (tags[k] != need[k]) first = k;
    if (first == 0 && need[1] == need[0] && tags[1] != need[1]) {
      // Bottom edge: both taps read the same source row.
      const uint8_t* s = src + static_cast<ptrdiff_t>(need[0]) * ss;
      horizontal(&s, &rows[0], 1);
      std::memcpy(rows[1], rows[0], elem * n);
    } else if (first < 2) {
      const uint8_t* s[2] = {src + static_cast<ptrdiff_t>(need[0]) * ss,
                             src + static_cast<ptrdiff_t>(need[1]) * ss};
      horizontal(s + first, rows + first, 2 - first);
    }
    tags[0] = need[0];
    tags[1] = need[1];
    uint8_t* out = dst + static_cast<ptrdiff_t>(dy) * ds;
    if (rows16) {
      const int16_t* r0 = reinterpret_cast<const int16_t*>(rows[0]);
      const int16_t* r1 = reinterpret_cast<const int16_t*>(rows[1]);
      const int i = vresize16(r0, r1, out, yw[2 * dy], yw[2 * dy + 1], n);
      vresizeRows16(r0, r1, out, yw[2 * dy], yw[2 * dy + 1], i, n);
    } else {
      vresizeLinear(reinterpret_cast<const int32_t*>(rows[0]),
                    reinterpret_cast<const int32_t*>(rows[1]), out, yw[2 * dy], yw[2 * dy + 1], n);
    }
  }
  std::free(buf);
  return 1;
}

int32_t downscaleHalf(uint8_t* dst, int32_t dw, int32_t dh, int32_t ds, const uint8_t* src,
                      int32_t sw, int32_t sh, int32_t ss, int32_t cn) {
  if (dw < 1 || dh < 1 || sw % 2 != 0 || sh % 2 != 0 || dw != sw / 2 || dh != sh / 2) return 0;
  for (int y = 0; y < dh; ++y) {
    const uint8_t* r0 = src + static_cast<ptrdiff_t>(2 * y) * ss;
    const uint8_t* r1 = r0 + ss;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * ds;
    int x = halfFast(r0, r1, d, dw, cn, true);
    // Structure loads put the two samples of one channel that a block adds side by side in a
    // lane pair, so that vpaddl / vpadal sum the block, and structure stores interleave.
    if (cn == 1) {
      x += halfPlaneRun<true>(r0 + 2 * x, r1 + 2 * x, d + x, dw - x);
      // vld2.16 puts the two bytes of each block row in one lane (vpaddl adds them) and
      // vst2.8 interleaves the even and odd outputs again.
      if (x + 16 <= dw) {
        vst2_u8(d + x, halfPlane16(r0 + 2 * x, r1 + 2 * x));
        x += 16;
      }
      for (; x + 8 <= dw; x += 8)
        vst1_u8(d + x, blockMean(vld1q_u8(r0 + 2 * x), vld1q_u8(r1 + 2 * x)));
    } else if (cn == 2) {
      for (; x + 8 <= dw; x += 8) {
        const uint8x16x2_t a = vld2q_u8(r0 + 4 * x), b = vld2q_u8(r1 + 4 * x);
        uint8x8x2_t o;
        o.val[0] = blockMean(a.val[0], b.val[0]);
        o.val[1] = blockMean(a.val[1], b.val[1]);
        vst2_u8(d + 2 * x, o);
      }
    } else if (cn == 3) {
      for (; x + 8 <= dw; x += 8) {
        const uint8x16x3_t a = vld3q_u8(r0 + 6 * x), b = vld3q_u8(r1 + 6 * x);
        uint8x8x3_t o;
        o.val[0] = blockMean(a.val[0], b.val[0]);
        o.val[1] = blockMean(a.val[1], b.val[1]);
        o.val[2] = blockMean(a.val[2], b.val[2]);
        vst3_u8(d + 3 * x, o);
      }
    } else if (cn == 4) {
      x += halfFourRun(r0 + 8 * x, r1 + 8 * x, d + 4 * x, dw - x);
      for (; x + 8 <= dw; x += 8) {
        const uint8x16x4_t a = vld4q_u8(r0 + 8 * x), b = vld4q_u8(r1 + 8 * x);
        uint8x8x4_t o;
        o.val[0] = blockMean(a.val[0], b.val[0]);
        o.val[1] = blockMean(a.val[1], b.val[1]);
        o.val[2] = blockMean(a.val[2], b.val[2]);
        o.val[3] = blockMean(a.val[3], b.val[3]);
        vst4_u8(d + 4 * x, o);
      }
    }
    for (; x < dw; ++x) {
      for (int c = 0; c < cn; ++c) {
        const int i0 = 2 * x * cn + c, i1 = i0 + cn;
        d[x * cn + c] = static_cast<uint8_t>((r0[i0] + r0[i1] + r1[i0] + r1[i1] + 2) >> 2);
      }
    }
  }
  return 1;
}

}  // extern "C"

namespace {

// Sixteen output bytes of the 2- or 4-channel quarter from 64 bytes of each of its two rows:
// whole pixels as 16- or 32-bit lanes, the second and third of every four being the centre
// pair, which then averages byte by byte.
template <int CN>
inline void quarterCentre16(const uint8_t* r0, const uint8_t* r1, uint8_t* d) {
  uint8x16_t a1, a2, b1, b2;
  if (CN == 2) {
    const uint16x8x4_t a = vld4q_u16(reinterpret_cast<const uint16_t*>(r0));
    const uint16x8x4_t b = vld4q_u16(reinterpret_cast<const uint16_t*>(r1));
    a1 = vreinterpretq_u8_u16(a.val[1]);
    a2 = vreinterpretq_u8_u16(a.val[2]);
    b1 = vreinterpretq_u8_u16(b.val[1]);
    b2 = vreinterpretq_u8_u16(b.val[2]);
  } else {
    const uint32x4x4_t a = vld4q_u32(reinterpret_cast<const uint32_t*>(r0));
    const uint32x4x4_t b = vld4q_u32(reinterpret_cast<const uint32_t*>(r1));
    a1 = vreinterpretq_u8_u32(a.val[1]);
    a2 = vreinterpretq_u8_u32(a.val[2]);
    b1 = vreinterpretq_u8_u32(b.val[1]);
    b2 = vreinterpretq_u8_u32(b.val[2]);
  }
  const uint16x8_t lo = vaddq_u16(vaddl_u8(vget_low_u8(a1), vget_low_u8(a2)),
                                  vaddl_u8(vget_low_u8(b1), vget_low_u8(b2)));
  const uint16x8_t hi = vaddq_u16(vaddl_u8(vget_high_u8(a1), vget_high_u8(a2)),
                                  vaddl_u8(vget_high_u8(b1), vget_high_u8(b2)));
  vst1q_u8(d, vcombine_u8(vrshrn_n_u16(lo, 2), vrshrn_n_u16(hi, 2)));
}

// Two 16-byte steps per pass keep the loop overhead down; returns the columns done. The
// pixel-lane loads want rows aligned to whole pixels' lanes (2 or 4 bytes); other rows are
// left to the scalar loop.
template <int CN>
int quarterCentreRun(const uint8_t* r0, const uint8_t* r1, uint8_t* d, int dw) {
  constexpr int step = 16 / CN;
  int x = 0;
  if (((reinterpret_cast<uintptr_t>(r0) | reinterpret_cast<uintptr_t>(r1)) & (CN - 1)) != 0)
    return x;
  for (; x + 2 * step <= dw; x += 2 * step) {
    quarterCentre16<CN>(r0 + 4 * CN * x, r1 + 4 * CN * x, d + CN * x);
    quarterCentre16<CN>(r0 + 4 * CN * x + 64, r1 + 4 * CN * x + 64, d + CN * x + 16);
  }
  for (; x + step <= dw; x += step)
    quarterCentre16<CN>(r0 + 4 * CN * x, r1 + 4 * CN * x, d + CN * x);
  return x;
}

// Three channels: planes of 32 pixels loaded from the centre pair's first pixel, so that
// pairwise sums hold the wanted pairs in their even lanes. The loads reach pixel
// 4 * x + 32, so the last block of a row is left to the scalar tail.
inline uint8x8_t quarterPlane(uint8x16_t a0, uint8x16_t b0, uint8x16_t a1, uint8x16_t b1) {
  const uint16x8_t s0 = vpadalq_u8(vpaddlq_u8(a0), b0);
  const uint16x8_t s1 = vpadalq_u8(vpaddlq_u8(a1), b1);
  return vrshrn_n_u16(vuzpq_u16(s0, s1).val[0], 2);
}

int quarterCentreRun3(const uint8_t* r0, const uint8_t* r1, uint8_t* d, int dw) {
  int x = 0;
  for (; x + 8 < dw; x += 8) {
    const uint8_t* p0 = r0 + 3 * (4 * x + 1);
    const uint8_t* p1 = r1 + 3 * (4 * x + 1);
    const uint8x16x3_t a0 = vld3q_u8(p0), a1 = vld3q_u8(p0 + 48);
    const uint8x16x3_t b0 = vld3q_u8(p1), b1 = vld3q_u8(p1 + 48);
    uint8x8x3_t o;
    o.val[0] = quarterPlane(a0.val[0], b0.val[0], a1.val[0], b1.val[0]);
    o.val[1] = quarterPlane(a0.val[1], b0.val[1], a1.val[1], b1.val[1]);
    o.val[2] = quarterPlane(a0.val[2], b0.val[2], a1.val[2], b1.val[2]);
    vst3_u8(d + 3 * x, o);
  }
  return x;
}

}  // namespace

extern "C" {

int32_t downscaleQuarter(uint8_t* dst, int32_t dw, int32_t dh, int32_t ds, const uint8_t* src,
                         int32_t sw, int32_t sh, int32_t ss, int32_t cn) {
  if (dw < 1 || dh < 1 || sw % 4 != 0 || sh % 4 != 0 || dw != sw / 4 || dh != sh / 4) return 0;
  for (int y = 0; y < dh; ++y) {
    const uint8_t* r0 = src + static_cast<ptrdiff_t>(4 * y + 1) * ss;
    const uint8_t* r1 = r0 + ss;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * ds;
    int x = quarterFast(r0, r1, d, dw, cn);
    if (x >= dw) {
      // the whole row was done by the x86 path
    } else if (cn == 1) {
      for (; x + 8 <= dw; x += 8) {
        const uint8x8x4_t a = vld4_u8(r0 + 4 * x);
        const uint8x8x4_t b = vld4_u8(r1 + 4 * x);
        const uint16x8_t s = vaddq_u16(vaddl_u8(a.val[1], a.val[2]), vaddl_u8(b.val[1], b.val[2]));
        vst1_u8(d + x, vrshrn_n_u16(s, 2));
      }
    } else if (cn == 2) {
      x = quarterCentreRun<2>(r0, r1, d, dw);
    } else if (cn == 3) {
      x = quarterCentreRun3(r0, r1, d, dw);
    } else if (cn == 4) {
      x = quarterCentreRun<4>(r0, r1, d, dw);
    }
    for (; x < dw; ++x) {
      for (int c = 0; c < cn; ++c) {
        const int i0 = (4 * x + 1) * cn + c, i1 = i0 + cn;
        d[x * cn + c] = static_cast<uint8_t>((r0[i0] + r0[i1] + r1[i0] + r1[i1] + 2) >> 2);
      }
    }
  }
  return 1;
}

void resizeBilinearPlane(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh,
                         int32_t dw, int32_t ds, uint8_t* dst) {
  bilinearDriver<1>(sh, sw, ss, src, dh, dw, ds, dst);
}
void resizeBilinearNvChroma(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh,
                            int32_t dw, int32_t ds, uint8_t* dst) {
  bilinearDriver<2>(sh, sw, ss, src, dh, dw, ds, dst);
}
void resizeBilinear3Channels(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh,
                             int32_t dw, int32_t ds, uint8_t* dst) {
  bilinearDriver<3>(sh, sw, ss, src, dh, dw, ds, dst);
}
void resizeBilinear4Channels(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh,
                             int32_t dw, int32_t ds, uint8_t* dst) {
  bilinearDriver<4>(sh, sw, ss, src, dh, dw, ds, dst);
}

void resizeNearestPlane(int32_t sh, int32_t sw, int32_t ss, const uint8_t* src, int32_t dh,
                        int32_t dw, int32_t ds, uint8_t* dst) {
  if (sh < 1 || sw < 1 || dh < 1 || dw < 1) return;
  int32_t* xofs = static_cast<int32_t*>(workAlloc(sizeof(int32_t) * static_cast<size_t>(dw)));
  if (xofs == nullptr) return;
  const double ix = 1.0 / (static_cast<double>(dw) / sw);
  const double iy = 1.0 / (static_cast<double>(dh) / sh);
  for (int dx = 0; dx < dw; ++dx) {
    const double f = std::floor(dx * ix);
    xofs[dx] = f >= sw - 1 ? sw - 1 : static_cast<int32_t>(f);
  }
  for (int dy = 0; dy < dh; ++dy) {
    const double f = dy * iy;  // non-negative: truncation is the floor
    const int sy = f >= sh - 1 ? sh - 1 : static_cast<int>(f);
    const uint8_t* s = src + static_cast<ptrdiff_t>(sy) * ss;
    uint8_t* d = dst + static_cast<ptrdiff_t>(dy) * ds;
    for (int dx = 0; dx < dw; ++dx) d[dx] = s[xofs[dx]];
  }
  std::free(xofs);
}

}  // extern "C"
