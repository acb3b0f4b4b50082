// The ARMv7 assembly step of the 8-bit area sums (AreaResize.cpp), twin of laneSumsLead there
// (same signature), picked where OV_AARCH32_ASM is 1.
#ifndef IMGBASE_AREA_RESIZE_AARCH32_H
#define IMGBASE_AREA_RESIZE_AARCH32_H

#include <ov/neon.h>

#include <cstdint>

static_assert(OV_AARCH32_ASM, "ARMv7 assembly: picked only where OV_AARCH32_ASM is 1");

namespace imgbase {
namespace {

// The running sums in assembly (q14: the block's sums, [sum] walks the row).
#define OV_AREA_FIRST_SUMS          \
  "vmul.f32 q15, %q[beta], q14\n\t" \
  "vst1.32 {d30-d31}, [%[sum]]!\n\t"
#define OV_AREA_NEXT_SUMS           \
  "vld1.32 {d30-d31}, [%[sum]]\n\t" \
  "vmul.f32 q14, %q[beta], q14\n\t" \
  "vadd.f32 q15, q15, q14\n\t"      \
  "vst1.32 {d30-d31}, [%[sum]]!\n\t"

// The leading blocks (those with windows) of laneSums: buf[e] for their elements and the
// running sums updated with vbeta; returns the first block left.
template <bool kFirst>
inline __attribute__((always_inline)) int laneSumsLead(const uint8_t* S, const LaneSteps& ls,
                                                       float* buf, float* sum, float32x4_t vbeta) {
  const int m = ls.steps;
  int g = 0;
  // The leading blocks with windows in assembly, the same steps as windowSum and addRowSums:
  // GCC 12 re-derives the table addresses of every step (about 25 instructions a pair of
  // steps where this takes 14).
  if (ls.lead > 0 && m > 0) {
    const int32_t* base = ls.base;
    const uint8_t* pos = ls.pos;
    const float* al = ls.alpha;
    float* out = buf;
    float* acc = sum;
    int left = ls.lead, k;
    const uint8_t* p;
#define OV_AREA_LOOP(STEPS, SUMS)                                                                \
  asm volatile(                                                                                  \
      "1:\n\t"                                                                                   \
      "ldr %[p], [%[base]], #4\n\t"                                                              \
      "add %[p], %[s], %[p]\n\t"                                                                 \
      "vld4.8 {d0-d3}, [%[p]]\n\t"                                                               \
      "vmov.i32 q14, #0\n\t" STEPS "vst1.32 {d28-d29}, [%[out]]!\n\t" SUMS                       \
      "subs %[n], %[n], #1\n\t"                                                                  \
      "bgt 1b\n\t"                                                                               \
      : [base] "+r"(base), [pos] "+r"(pos), [al] "+r"(al), [out] "+r"(out), [sum] "+r"(acc),     \
        [n] "+r"(left), [k] "=&r"(k), [p] "=&r"(p)                                               \
      : [s] "r"(S), [pairs] "r"(m / 2), [beta] "w"(vbeta)                                        \
      : "cc", "memory", "d0", "d1", "d2", "d3", "d16", "d17", "d18", "d19", "d20", "d21", "d22", \
        "d23", "d24", "d25", "d28", "d29", "d30", "d31")
    // Two steps: one lookup, both widened, converted, weighed and added in order.
#define OV_AREA_PAIR                \
  "vld1.8 {d16}, [%[pos]]!\n\t"     \
  "vld1.32 {d18-d21}, [%[al]]!\n\t" \
  "vtbl.8 d16, {d0-d3}, d16\n\t"    \
  "vmovl.u8 q8, d16\n\t"            \
  "vmovl.u16 q11, d16\n\t"          \
  "vmovl.u16 q12, d17\n\t"          \
  "vcvt.f32.u32 q11, q11\n\t"       \
  "vcvt.f32.u32 q12, q12\n\t"       \
  "vmul.f32 q11, q11, q9\n\t"       \
  "vmul.f32 q12, q12, q10\n\t"      \
  "vadd.f32 q14, q14, q11\n\t"      \
  "vadd.f32 q14, q14, q12\n\t"
#define OV_AREA_PAIRS       \
  "mov %[k], %[pairs]\n\t"  \
  "2:\n\t" OV_AREA_PAIR     \
  "subs %[k], %[k], #1\n\t" \
  "bgt 2b\n\t"
    // Cells of up to four samples a side (shrinking by less than 3) run without the inner loop.
    if (kFirst && m == 4)
      OV_AREA_LOOP(OV_AREA_PAIR OV_AREA_PAIR, OV_AREA_FIRST_SUMS);
    else if (m == 4)
      OV_AREA_LOOP(OV_AREA_PAIR OV_AREA_PAIR, OV_AREA_NEXT_SUMS);
    else if (kFirst)
      OV_AREA_LOOP(OV_AREA_PAIRS, OV_AREA_FIRST_SUMS);
    else
      OV_AREA_LOOP(OV_AREA_PAIRS, OV_AREA_NEXT_SUMS);
#undef OV_AREA_PAIRS
#undef OV_AREA_PAIR
#undef OV_AREA_LOOP
    g = ls.lead;
  }
  return g;
}

#undef OV_AREA_FIRST_SUMS
#undef OV_AREA_NEXT_SUMS

}  // namespace
}  // namespace imgbase

#endif
