// The ARMv7 assembly steps of the bilinear resize (resize_bilinear.cpp), twins of the intrinsic
// steps there (same signatures), picked where OV_AARCH32_ASM is 1: GCC 12 moves every pointer
// of the structure loads and stores separately and has no 32-byte vld1 intrinsic.
#ifndef IMAGEPROC_GEOMETRY_RESIZE_BILINEAR_AARCH32_H
#define IMAGEPROC_GEOMETRY_RESIZE_BILINEAR_AARCH32_H

#include <ov/neon.h>

#include <cstdint>

static_assert(OV_AARCH32_ASM, "ARMv7 assembly: picked only where OV_AARCH32_ASM is 1");

namespace {

// One block of 16 samples of one row: the window (de-interleaved by vld4) in d28-d31, the
// positions in d16-d19, the split weights in d20-d27; the 16 results go out in one store.
#define OV_WIDE_ROW(src, out)     \
  "add %[t], " src                \
  ", %[b]\n\t"                    \
  "vld4.8 {d28-d31}, [%[t]]\n\t"  \
  "vtbl.8 d0, {d28-d31}, d16\n\t" \
  "vtbl.8 d1, {d28-d31}, d17\n\t" \
  "vtbl.8 d2, {d28-d31}, d18\n\t" \
  "vtbl.8 d3, {d28-d31}, d19\n\t" \
  "vmull.u8 q2, d0, d20\n\t"      \
  "vmull.u8 q3, d0, d22\n\t"      \
  "vmlal.u8 q2, d1, d21\n\t"      \
  "vmlal.u8 q3, d1, d23\n\t"      \
  "vsra.u16 q2, q3, #4\n\t"       \
  "vmull.u8 q3, d2, d24\n\t"      \
  "vmull.u8 q0, d2, d26\n\t"      \
  "vmlal.u8 q3, d3, d25\n\t"      \
  "vmlal.u8 q0, d3, d27\n\t"      \
  "vsra.u16 q3, q0, #4\n\t"       \
  "vst1.16 {d4-d7}, [" out "]!\n\t"
#define OV_WIDE_TABLES             \
  "ldr %[b], [%[base]], #4\n\t"    \
  "vld4.8 {d16-d19}, [%[ix]]!\n\t" \
  "vld4.8 {d20-d23}, [%[w]]!\n\t"  \
  "vld4.8 {d24-d27}, [%[w]]!\n\t"
#define OV_WIDE_CLOBBERS                                                                      \
  "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d16", "d17", "d18", "d19", \
      "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31"

// Blocks of 16 samples from one 32-byte window per row. On ARM in assembly: GCC 12 moves
// every pointer of the structure loads and stores separately (50 instructions per block of
// two rows where this takes 40); elsewhere the same steps through intrinsics.
template <bool kTwo>
int gatherRowsWide(const uint8_t* __restrict s0, const uint8_t* __restrict s1,
                   int16_t* __restrict d0, int16_t* __restrict d1, const GatherTables& g, int j) {
  const int blocks = g.blocks;
  if (j >= blocks) return j;
  const int32_t* base = g.base + j;
  const uint8_t* ix = g.index + 32 * j;
  const uint8_t* w = g.weight + 64 * j;
  int16_t* o0 = d0 + 16 * j;
  int16_t* o1 = kTwo ? d1 + 16 * j : nullptr;
  int left = blocks - j;
  int32_t b, t;
  if (kTwo) {
    asm volatile("1:\n\t" OV_WIDE_TABLES OV_WIDE_ROW("%[s0]", "%[o0]") OV_WIDE_ROW("%[s1]", "%[o1]")
                 "subs %[n], %[n], #1\n\t"
                 "bgt 1b\n\t"
                 : [base] "+r"(base), [ix] "+r"(ix), [w] "+r"(w), [o0] "+r"(o0), [o1] "+r"(o1),
                   [n] "+r"(left), [b] "=&r"(b), [t] "=&r"(t)
                 : [s0] "r"(s0), [s1] "r"(s1)
                 : OV_WIDE_CLOBBERS);
  } else {
    asm volatile("1:\n\t" OV_WIDE_TABLES OV_WIDE_ROW("%[s0]", "%[o0]")
                 "subs %[n], %[n], #1\n\t"
                 "bgt 1b\n\t"
                 : [base] "+r"(base), [ix] "+r"(ix), [w] "+r"(w), [o0] "+r"(o0), [n] "+r"(left),
                   [b] "=&r"(b), [t] "=&r"(t)
                 : [s0] "r"(s0)
                 : OV_WIDE_CLOBBERS);
  }
  return blocks;
}

// The leading outputs of the vertical pass over 16-bit work rows from i on, 32 a step; returns
// where it stopped.
inline __attribute__((always_inline)) int vresizeRows16Lead(const int16_t* __restrict d0,
                                                            const int16_t* __restrict d1,
                                                            uint8_t* __restrict out, int16x8_t w0,
                                                            int16x8_t w1, int i, int n) {
  // 32 outputs a step in assembly, with 32-byte loads and stores that post-increment (27
  // instructions where GCC 12 takes 34 for the intrinsics below).
  if (i + 32 <= n) {
    int left = (n - i) / 32;
    const int16_t* a0 = d0 + i;
    const int16_t* a1 = d1 + i;
    uint8_t* o = out + i;
    i += 32 * left;
    asm volatile(
        "1:\n\t"
        "vld1.16 {d0-d3}, [%[a0]]!\n\t"
        "vld1.16 {d4-d7}, [%[a0]]!\n\t"
        "vld1.16 {d16-d19}, [%[a1]]!\n\t"
        "vld1.16 {d20-d23}, [%[a1]]!\n\t"
        "vqdmulh.s16 q0, q0, %q[w0]\n\t"
        "vqdmulh.s16 q1, q1, %q[w0]\n\t"
        "vqdmulh.s16 q2, q2, %q[w0]\n\t"
        "vqdmulh.s16 q3, q3, %q[w0]\n\t"
        "vqdmulh.s16 q8, q8, %q[w1]\n\t"
        "vqdmulh.s16 q9, q9, %q[w1]\n\t"
        "vqdmulh.s16 q10, q10, %q[w1]\n\t"
        "vqdmulh.s16 q11, q11, %q[w1]\n\t"
        "vshr.s16 q0, q0, #1\n\t"
        "vshr.s16 q1, q1, #1\n\t"
        "vshr.s16 q2, q2, #1\n\t"
        "vshr.s16 q3, q3, #1\n\t"
        "vsra.s16 q0, q8, #1\n\t"
        "vsra.s16 q1, q9, #1\n\t"
        "vsra.s16 q2, q10, #1\n\t"
        "vsra.s16 q3, q11, #1\n\t"
        "vqrshrun.s16 d0, q0, #2\n\t"
        "vqrshrun.s16 d1, q1, #2\n\t"
        "vqrshrun.s16 d2, q2, #2\n\t"
        "vqrshrun.s16 d3, q3, #2\n\t"
        "vst1.8 {d0-d3}, [%[o]]!\n\t"
        "subs %[n], %[n], #1\n\t"
        "bgt 1b\n\t"
        : [a0] "+r"(a0), [a1] "+r"(a1), [o] "+r"(o), [n] "+r"(left)
        : [w0] "w"(w0), [w1] "w"(w1)
        : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d16", "d17", "d18",
          "d19", "d20", "d21", "d22", "d23");
  }
  return i;
}

// The 2x2 block sums of the half loops: the bytes of the upper rows in q0-q3, of the lower rows
// in q8-q11; pairs added into 16-bit lanes, then the lower pairs on top.
#define OV_HALF_SUMS                                                                 \
  "vpaddl.u8 q0, q0\n\tvpaddl.u8 q1, q1\n\tvpaddl.u8 q2, q2\n\tvpaddl.u8 q3, q3\n\t" \
  "vpadal.u8 q0, q8\n\tvpadal.u8 q1, q9\n\tvpadal.u8 q2, q10\n\tvpadal.u8 q3, q11\n\t"

// Leading outputs of the exact half of one plane in steps of 32, (a + b + c + d + 2) >> 2
// (kRound) or (a + b + c + d) >> 2; returns where it stopped. On ARM in assembly: GCC 12 has
// no 32-byte vld1 intrinsic and splits or re-addresses the structure loads, 23 instructions a
// step where this takes 19; elsewhere the same sums through intrinsics.
template <bool kRound>
int halfPlaneRun(const uint8_t* r0, const uint8_t* r1, uint8_t* d, int dw) {
  const int steps = dw / 32;
#define OV_HALF1_LOOP(NARROW)                                                                \
  asm volatile(                                                                              \
      "1:\n\t"                                                                               \
      "vld1.8 {d0-d3}, [%[a]]!\n\t"                                                          \
      "vld1.8 {d4-d7}, [%[a]]!\n\t"                                                          \
      "vld1.8 {d16-d19}, [%[b]]!\n\t"                                                        \
      "vld1.8 {d20-d23}, [%[b]]!\n\t" OV_HALF_SUMS NARROW " d0, q0, #2\n\t" NARROW           \
      " d1, q1, #2\n\t" NARROW " d2, q2, #2\n\t" NARROW                                      \
      " d3, q3, #2\n\t"                                                                      \
      "vst1.8 {d0-d3}, [%[o]]!\n\t"                                                          \
      "subs %[n], %[n], #1\n\t"                                                              \
      "bgt 1b\n\t"                                                                           \
      : [a] "+r"(r0), [b] "+r"(r1), [o] "+r"(d), [n] "+r"(left)                              \
      :                                                                                      \
      : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d16", "d17", "d18", \
        "d19", "d20", "d21", "d22", "d23")
  if (steps > 0) {
    int left = steps;
    if (kRound)
      OV_HALF1_LOOP("vrshrn.u16");
    else
      OV_HALF1_LOOP("vshrn.u16");
  }
#undef OV_HALF1_LOOP
  return 32 * steps;
}

// Leading pixels of the exact half of a four-channel image in steps of 16; returns where it
// stopped. vld4 splits the channels, so vpaddl adds the two pixels of a block; on ARM in
// assembly (GCC 12 moves the pointers of its vld4 pairs separately, 24 instructions per 8
// pixels where this takes 18), elsewhere the same sums through intrinsics.
inline int halfFourRun(const uint8_t* r0, const uint8_t* r1, uint8_t* d, int dw) {
  const int steps = dw / 16;
  if (steps > 0) {
    int left = steps;
#define OV_HALF4_STEP                                     \
  "vld4.8 {d0, d2, d4, d6}, [%[a]]!\n\t"                  \
  "vld4.8 {d1, d3, d5, d7}, [%[a]]!\n\t"                  \
  "vld4.8 {d16, d18, d20, d22}, [%[b]]!\n\t"              \
  "vld4.8 {d17, d19, d21, d23}, [%[b]]!\n\t" OV_HALF_SUMS \
  "vrshrn.u16 d0, q0, #2\n\t"                             \
  "vrshrn.u16 d1, q1, #2\n\t"                             \
  "vrshrn.u16 d2, q2, #2\n\t"                             \
  "vrshrn.u16 d3, q3, #2\n\t"                             \
  "vst4.8 {d0, d1, d2, d3}, [%[o]]!\n\t"
    asm volatile("1:\n\t" OV_HALF4_STEP OV_HALF4_STEP
                 "subs %[n], %[n], #1\n\t"
                 "bgt 1b\n\t"
                 : [a] "+r"(r0), [b] "+r"(r1), [o] "+r"(d), [n] "+r"(left)
                 :
                 : "cc", "memory", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d16", "d17",
                   "d18", "d19", "d20", "d21", "d22", "d23");
#undef OV_HALF4_STEP
  }
  return 16 * steps;
}

#undef OV_WIDE_ROW
#undef OV_WIDE_TABLES
#undef OV_WIDE_CLOBBERS
#undef OV_HALF_SUMS

}  // namespace

#endif
