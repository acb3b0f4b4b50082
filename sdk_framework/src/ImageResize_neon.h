// The NEON steps of the 8-bit resize: the table-lookup horizontal pass, the 16-bit vertical
// pass and the exact halving of three- and four-channel rows. Included by ImageResize.cpp.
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

#if OV_NATIVE_NEON
// One row of a block in assembly: the window de-interleaved into d0-d3, the taps looked up by
// the positions in d16-d17, weighed by the split weights in d18-d21, stored with
// post-increment. GCC 12 re-derives every table and row address of the intrinsics below
// (32 instructions per block of two rows where these take 25).
#define OV_FW_WINDOW_ROW(src, out) \
  "add %[p], " src                 \
  ", %[b]\n\t"                     \
  "vld4.8 {d0-d3}, [%[p]]\n\t"     \
  "vtbl.8 d4, {d0-d3}, d16\n\t"    \
  "vtbl.8 d5, {d0-d3}, d17\n\t"    \
  "vmull.u8 q3, d4, d18\n\t"       \
  "vmull.u8 q12, d4, d20\n\t"      \
  "vmlal.u8 q3, d5, d19\n\t"       \
  "vmlal.u8 q12, d5, d21\n\t"      \
  "vsra.u16 q3, q12, #4\n\t"       \
  "vst1.16 {d6-d7}, [" out "]!\n\t"
#define OV_FW_WINDOW_TABLES       \
  "1:\n\t"                        \
  "ldr %[b], [%[w]], #4\n\t"      \
  "vld1.8 {d16-d17}, [%[w]]!\n\t" \
  "vld1.8 {d18-d21}, [%[w]]!\n\t"
// A pair of blocks sharing one window: the tables of both (skipping the second base) in
// d16-d27, one window load, four lookups and one 32-byte store per row.
#define OV_FW_PAIR_TABLES         \
  "1:\n\t"                        \
  "ldr %[b], [%[w]], #4\n\t"      \
  "vld1.8 {d16-d17}, [%[w]]!\n\t" \
  "vld1.8 {d20-d23}, [%[w]]!\n\t" \
  "add %[w], %[w], #4\n\t"        \
  "vld1.8 {d18-d19}, [%[w]]!\n\t" \
  "vld1.8 {d24-d27}, [%[w]]!\n\t"
#define OV_FW_PAIR_ROW(src, out) \
  "add %[p], " src               \
  ", %[b]\n\t"                   \
  "vld4.8 {d0-d3}, [%[p]]\n\t"   \
  "vtbl.8 d4, {d0-d3}, d16\n\t"  \
  "vtbl.8 d5, {d0-d3}, d17\n\t"  \
  "vtbl.8 d6, {d0-d3}, d18\n\t"  \
  "vtbl.8 d7, {d0-d3}, d19\n\t"  \
  "vmull.u8 q0, d4, d20\n\t"     \
  "vmull.u8 q14, d4, d22\n\t"    \
  "vmull.u8 q1, d6, d24\n\t"     \
  "vmull.u8 q15, d6, d26\n\t"    \
  "vmlal.u8 q0, d5, d21\n\t"     \
  "vmlal.u8 q14, d5, d23\n\t"    \
  "vmlal.u8 q1, d7, d25\n\t"     \
  "vmlal.u8 q15, d7, d27\n\t"    \
  "vsra.u16 q0, q14, #4\n\t"     \
  "vsra.u16 q1, q15, #4\n\t"     \
  "vst1.16 {d0-d3}, [" out "]!\n\t"
#define OV_FW_WINDOW_CLOBBERS                                                                 \
  "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d16", "d17", "d18", "d19", \
      "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31"
#endif

// Blocks j, j + 1, ... of one row (kTwo false) or two sharing the tables, up to nb or the first
// block without a window (blocks below lead all have one; pairs: blocks 2m and 2m + 1 share
// theirs); returns where it stopped.
template <bool kTwo>
static inline int windowBlocks(const uint8_t* __restrict s0, const uint8_t* __restrict s1,
                               int16_t* __restrict d0, int16_t* __restrict d1,
                               const TapWindow* __restrict w, int j, int nb, int lead, bool pairs) {
#if OV_NATIVE_NEON
  // `left` steps of TABLES and one ROW per row, from block j on.
#define OV_FW_WINDOW_LOOP(TABLES, ROW)                                                               \
  do {                                                                                               \
    const TapWindow* t = w + j;                                                                      \
    int16_t* o0 = d0 + 8 * j;                                                                        \
    int16_t* o1 = kTwo ? d1 + 8 * j : nullptr;                                                       \
    int32_t b;                                                                                       \
    const uint8_t* p;                                                                                \
    if (kTwo)                                                                                        \
      asm volatile(TABLES ROW("%[s0]", "%[o0]") ROW("%[s1]", "%[o1]") "subs %[n], %[n], #1\n\t"    \
                                                                      "bgt 1b\n\t"                 \
                   : [w] "+r"(t), [o0] "+r"(o0), [o1] "+r"(o1), [n] "+r"(left), [b] "=&r"(b),      \
                     [p] "=&r"(p)                                                                  \
                   : [s0] "r"(s0), [s1] "r"(s1)                                                    \
                   : OV_FW_WINDOW_CLOBBERS); \
    else                                                                                             \
      asm volatile(TABLES ROW("%[s0]", "%[o0]") "subs %[n], %[n], #1\n\t"                          \
                                                "bgt 1b\n\t"                                       \
                   : [w] "+r"(t), [o0] "+r"(o0), [n] "+r"(left), [b] "=&r"(b), [p] "=&r"(p)        \
                   : [s0] "r"(s0)                                                                  \
                   : OV_FW_WINDOW_CLOBBERS); \
  } while (0)
  if (pairs && j + 2 <= lead && j % 2 == 0) {
    int left = (lead - j) / 2;
    OV_FW_WINDOW_LOOP(OV_FW_PAIR_TABLES, OV_FW_PAIR_ROW);
    j += 2 * ((lead - j) / 2);
  }
  if (j < lead) {
    int left = lead - j;
    OV_FW_WINDOW_LOOP(OV_FW_WINDOW_TABLES, OV_FW_WINDOW_ROW);
    j = lead;
  }
#undef OV_FW_WINDOW_LOOP
#else
  (void)lead;
  (void)pairs;
#endif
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
  size_t i = 0;
#if OV_NATIVE_NEON
  // 16 outputs a step in assembly with 32-byte loads that post-increment (15 instructions
  // where GCC 12 takes 25 for the intrinsics below).
  if (n >= 16) {
    const int16_t* a0 = h0;
    const int16_t* a1 = h1;
    uint8_t* o = out;
    size_t left = n / 16;
    i = 16 * left;
    asm volatile(
        "1:\n\t"
        "vld1.16 {d0-d3}, [%[a0]]!\n\t"
        "vld1.16 {d4-d7}, [%[a1]]!\n\t"
        "vqdmulh.s16 q0, q0, %q[w0]\n\t"
        "vqdmulh.s16 q1, q1, %q[w0]\n\t"
        "vqdmulh.s16 q2, q2, %q[w1]\n\t"
        "vqdmulh.s16 q3, q3, %q[w1]\n\t"
        "vshr.s16 q0, q0, #1\n\t"
        "vshr.s16 q1, q1, #1\n\t"
        "vsra.s16 q0, q2, #1\n\t"
        "vsra.s16 q1, q3, #1\n\t"
        "vqrshrun.s16 d0, q0, #2\n\t"
        "vqrshrun.s16 d1, q1, #2\n\t"
        "vst1.8 {d0-d1}, [%[o]]!\n\t"
        "subs %[n], %[n], #1\n\t"
        "bgt 1b\n\t"
        : [a0] "+r"(a0), [a1] "+r"(a1), [o] "+r"(o), [n] "+r"(left)
        : [w0] "w"(w0), [w1] "w"(w1)
        : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7");
  }
#endif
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
