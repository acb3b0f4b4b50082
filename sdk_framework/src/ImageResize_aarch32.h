// The ARMv7 assembly steps of the 8-bit resize, twins of the lead steps of ImageResize_neon.h
// (same signatures), which picks them where OV_AARCH32_ASM is 1: the horizontal pass's blocks
// with windows and the vertical pass 16 outputs a step.
#ifndef IMGBASE_IMAGE_RESIZE_AARCH32_H
#define IMGBASE_IMAGE_RESIZE_AARCH32_H

#include <ov/neon.h>

#include <cstddef>
#include <cstdint>

#include "ResizeCommon.h"

static_assert(OV_AARCH32_ASM, "ARMv7 assembly: picked only where OV_AARCH32_ASM is 1");

namespace imgbase {
namespace detail {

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

// Blocks j, j + 1, ... below lead of one row (kTwo false) or two sharing the tables (pairs:
// blocks 2m and 2m + 1 share theirs); returns where it stopped.
template <bool kTwo>
static inline __attribute__((always_inline)) int windowBlocksLead(
    const uint8_t* __restrict s0, const uint8_t* __restrict s1, int16_t* __restrict d0,
    int16_t* __restrict d1, const TapWindow* __restrict w, int j, int lead, bool pairs) {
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
  return j;
}

#undef OV_FW_WINDOW_ROW
#undef OV_FW_WINDOW_TABLES
#undef OV_FW_PAIR_TABLES
#undef OV_FW_PAIR_ROW
#undef OV_FW_WINDOW_CLOBBERS

// The leading outputs of the vertical pass (weights w0, w1 in every lane), 16 a step; returns
// how many.
static inline __attribute__((always_inline)) size_t vertical16Lead(const int16_t* __restrict h0,
                                                                   const int16_t* __restrict h1,
                                                                   uint8_t* __restrict out,
                                                                   int16x8_t w0, int16x8_t w1,
                                                                   size_t n) {
  size_t i = 0;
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
  return i;
}

}  // namespace detail
}  // namespace imgbase

#endif
