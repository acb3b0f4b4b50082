// The NEON steps of the 8-bit resize: the table-lookup horizontal pass, the 16-bit vertical
// pass and the exact halving of three- and four-channel rows. Picked by ImageResize_simd.h.
#ifndef IMGBASE_IMAGE_RESIZE_NEON_H
#define IMGBASE_IMAGE_RESIZE_NEON_H

#include <ov/neon.h>

#include <cstddef>
#include <cstdint>

#include "ResizeCommon.h"

namespace imgbase {
namespace detail {

constexpr bool kTapWindows = true;     // horizontal pass by table lookups in 32-byte windows
constexpr bool kHalveScratch = false;  // no row of sums needed
constexpr bool kAreaLanes = true;      // area sums four elements a step by table lookups

// Start of a 32-byte window of the row (srow bytes) holding both taps of the elements
// [0, 8 * groups) of xofs, or -1 when they lie too far apart.
static inline int64_t windowBase(const int32_t* xofs, int groups, int cn, int64_t srow) {
  int32x4_t lo = vld1q_s32(xofs), hi = lo;
  for (int k = 1; k < 2 * groups; ++k) {
    const int32x4_t v = vld1q_s32(xofs + 4 * k);
    lo = vminq_s32(lo, v);
    hi = vmaxq_s32(hi, v);
  }
  int32x2_t l = vpmin_s32(vget_low_s32(lo), vget_high_s32(lo));
  int32x2_t h = vpmax_s32(vget_low_s32(hi), vget_high_s32(hi));
  l = vpmin_s32(l, l);
  h = vpmax_s32(h, h);
  const int64_t first = vget_lane_s32(l, 0), last = vget_lane_s32(h, 0);
  const int64_t base = first < srow - 32 ? first : srow - 32;
  return base < 0 || last + cn - base > 31 ? -1 : base;
}

// Windows of the blocks [8j, 8j + 8) for j below nb (xofs, a0, a1: the column table). When
// every pair of blocks (2m, 2m + 1) fits one window, both get that window's start and the
// result is true: the pass then loads one window per pair. vld4 loads a window
// de-interleaved, so byte o of it sits at table position (o & 3) * 8 + (o >> 2).
static inline bool buildTapWindows(TapWindow* w, int nb, const int32_t* xofs, const int16_t* a0,
                                   const int16_t* a1, int cn, int64_t srow) {
  bool pairs = nb >= 2;
  int j = 0;
  for (; pairs && j + 1 < nb; j += 2) {
    w[j].base = w[j + 1].base = static_cast<int32_t>(windowBase(xofs + 8 * j, 2, cn, srow));
    pairs = w[j].base >= 0;
  }
  for (j = pairs ? j : 0; j < nb; ++j)
    w[j].base = static_cast<int32_t>(windowBase(xofs + 8 * j, 1, cn, srow));
  const uint16x8_t three = vdupq_n_u16(3), fifteen = vdupq_n_u16(15);
  const uint16x8_t step = vdupq_n_u16(static_cast<uint16_t>(cn));
  for (j = 0; j < nb; ++j) {
    const int32_t base = w[j].base;
    if (base < 0) continue;
    const int32x4_t b = vdupq_n_s32(base);
    const int32x4_t k0 = vld1q_s32(xofs + 8 * j), k1 = vld1q_s32(xofs + 8 * j + 4);
    const uint16x8_t o0 = vcombine_u16(vmovn_u32(vreinterpretq_u32_s32(vsubq_s32(k0, b))),
                                       vmovn_u32(vreinterpretq_u32_s32(vsubq_s32(k1, b))));
    const uint16x8_t o1 = vaddq_u16(o0, step);
    const uint16x8_t p0 = vsraq_n_u16(vshlq_n_u16(vandq_u16(o0, three), 3), o0, 2);
    const uint16x8_t p1 = vsraq_n_u16(vshlq_n_u16(vandq_u16(o1, three), 3), o1, 2);
    vst1q_u8(w[j].pos, vcombine_u8(vmovn_u16(p0), vmovn_u16(p1)));
    const uint16x8_t w0 = vreinterpretq_u16_s16(vld1q_s16(a0 + 8 * j));
    const uint16x8_t w1 = vreinterpretq_u16_s16(vld1q_s16(a1 + 8 * j));
    vst1q_u8(w[j].wt, vcombine_u8(vshrn_n_u16(w0, 4), vshrn_n_u16(w1, 4)));
    vst1q_u8(w[j].wt + 16,
             vcombine_u8(vmovn_u16(vandq_u16(w0, fifteen)), vmovn_u16(vandq_u16(w1, fifteen))));
  }
  return pairs;
}

// (a0 p + a1 q) >> 4 of eight elements, p and q looked up in the window at s: with a = 16 h + l
// that is h0 p + h1 q + ((l0 p + l1 q) >> 4), byte products in 16-bit lanes (weights 0..2048).
static inline int16x8_t windowTaps(const uint8_t* s, uint8x16_t pos, uint8x16_t hw, uint8x16_t lw) {
  const uint8x8x4_t win = vld4_u8(s);
  const uint8x8_t p = vtbl4_u8(win, vget_low_u8(pos)), q = vtbl4_u8(win, vget_high_u8(pos));
  const uint16x8_t hi = vmlal_u8(vmull_u8(p, vget_low_u8(hw)), q, vget_high_u8(hw));
  const uint16x8_t lo = vmlal_u8(vmull_u8(p, vget_low_u8(lw)), q, vget_high_u8(lw));
  return vreinterpretq_s16_u16(vsraq_n_u16(hi, lo, 4));
}

// The leading blocks of the horizontal pass and the leading outputs of the vertical pass:
// ARMv7 assembly where OV_AARCH32_ASM is 1, else twins that leave them all to the intrinsic
// loops below (which also finish every row behind the assembly).
#if OV_AARCH32_ASM
}  // namespace detail
}  // namespace imgbase
#include "ImageResize_aarch32.h"
namespace imgbase {
namespace detail {
#else
template <bool kTwo>
static inline int windowBlocksLead(const uint8_t* __restrict, const uint8_t* __restrict,
                                   int16_t* __restrict, int16_t* __restrict,
                                   const TapWindow* __restrict, int j, int, bool) {
  return j;
}
static inline size_t vertical16Lead(const int16_t* __restrict, const int16_t* __restrict,
                                    uint8_t* __restrict, int16x8_t, int16x8_t, size_t) {
  return 0;
}
#endif

// Blocks j, j + 1, ... of one row (kTwo false) or two sharing the tables, up to nb or the first
// block without a window (blocks below lead all have one; pairs: blocks 2m and 2m + 1 share
// theirs); returns where it stopped.
template <bool kTwo>
static inline int windowBlocks(const uint8_t* __restrict s0, const uint8_t* __restrict s1,
                               int16_t* __restrict d0, int16_t* __restrict d1,
                               const TapWindow* __restrict w, int j, int nb, int lead, bool pairs) {
  j = windowBlocksLead<kTwo>(s0, s1, d0, d1, w, j, lead, pairs);
  // The same steps through intrinsics (a pair's blocks carry the same window start).
  for (; j < nb && w[j].base >= 0; ++j) {
    const uint8x16_t pos = vld1q_u8(w[j].pos);
    const uint8x16_t hw = vld1q_u8(w[j].wt), lw = vld1q_u8(w[j].wt + 16);
    vst1q_s16(d0 + 8 * j, windowTaps(s0 + w[j].base, pos, hw, lw));
    if (kTwo) vst1q_s16(d1 + 8 * j, windowTaps(s1 + w[j].base, pos, hw, lw));
  }
  return j;
}

// Vertical pass over 16-bit work rows (X = H >> 4, 0..32767) with weights 0..2048: (b X) >> 16
// is the doubling multiply-high (which cannot saturate here) halved, the two terms' sum fits
// 16 bits and the rounding narrow adds the 2, shifts by 2 and saturates. Returns the
// elements done.
static inline size_t vertical16(const int16_t* __restrict h0, const int16_t* __restrict h1,
                                uint8_t* __restrict out, int16_t b0, int16_t b1, size_t n) {
  const int16x8_t w0 = vdupq_n_s16(b0), w1 = vdupq_n_s16(b1);
  auto eight = [&](size_t i) {
    const int16x8_t t0 = vshrq_n_s16(vqdmulhq_s16(vld1q_s16(h0 + i), w0), 1);
    return vqrshrun_n_s16(vsraq_n_s16(t0, vqdmulhq_s16(vld1q_s16(h1 + i), w1), 1), 2);
  };
  size_t i = vertical16Lead(h0, h1, out, w0, w1, n);
  // The same steps through intrinsics.
  for (; i + 16 <= n; i += 16) vst1q_u8(out + i, vcombine_u8(eight(i), eight(i + 8)));
  for (; i + 8 <= n; i += 8) vst1_u8(out + i, eight(i));
  return i;
}

// (a + b + c + d + 2) >> 2 of eight horizontal pairs of two rows.
static inline uint8x8_t cellMeans(uint8x16_t top, uint8x16_t bottom) {
  return vrshrn_n_u16(vpadalq_u8(vpaddlq_u8(top), bottom), 2);
}

// Channel planes of 16 pixels (vld3/vld4): pairwise sums of both rows give eight 2x2 cells.
// cn is 3 or 4; returns the columns done, the rest being left to the caller's scalar loop.
static inline int halveColourRow(const uint8_t* s0, const uint8_t* s1, uint8_t* d, int dw, int cn,
                                 uint8_t* /*scratch*/) {
  int x = 0;
  if (cn == 3) {
    for (; x + 8 <= dw; x += 8) {
      const uint8x16x3_t a = vld3q_u8(s0 + 6 * x), b = vld3q_u8(s1 + 6 * x);
      uint8x8x3_t o;
      o.val[0] = cellMeans(a.val[0], b.val[0]);
      o.val[1] = cellMeans(a.val[1], b.val[1]);
      o.val[2] = cellMeans(a.val[2], b.val[2]);
      vst3_u8(d + 3 * x, o);
    }
  } else {
    for (; x + 8 <= dw; x += 8) {
      const uint8x16x4_t a = vld4q_u8(s0 + 8 * x), b = vld4q_u8(s1 + 8 * x);
      uint8x8x4_t o;
      o.val[0] = cellMeans(a.val[0], b.val[0]);
      o.val[1] = cellMeans(a.val[1], b.val[1]);
      o.val[2] = cellMeans(a.val[2], b.val[2]);
      o.val[3] = cellMeans(a.val[3], b.val[3]);
      vst4_u8(d + 4 * x, o);
    }
  }
  return x;
}

}  // namespace detail
}  // namespace imgbase

#endif
