// The 2x2 stride-2 middle range of pooling_kernels.cpp on ARMv7: pairs of groups of four
// maxima (same signature as the portable twin there), picked where OV_AARCH32_ASM is 1. GCC
// copies each post-incremented pointer before its loads, six instructions of the fifteen
// that a pair needs here.
#ifndef KL_POOLING_POOLING_KERNELS_AARCH32_H
#define KL_POOLING_POOLING_KERNELS_AARCH32_H

#include <ov/neon.h>

#include <cfloat>

static_assert(OV_AARCH32_ASM, "ARMv7 assembly: picked only where OV_AARCH32_ASM is 1");

namespace {

// pairs (at least 1) times eight maxima of 2x2 windows from rows p0 and p1 (R = 2) or p0
// alone (R = 1): the running NEON maximum from -FLT_MAX over row 0's even and odd columns,
// then row 1's.
template <int R>
void middle2x2Pairs(const float* p0, const float* p1, int pairs, float* out) {
  const float32x4_t seed = vdupq_n_f32(-FLT_MAX);
  if (R > 1) {
    __asm__ __volatile__(
        "1:\n"
        "vld2.32 {d0-d3}, [%[p0]]!\n"
        "vld2.32 {d4-d7}, [%[p0]]!\n"
        "vld2.32 {d16-d19}, [%[p1]]!\n"
        "vld2.32 {d20-d23}, [%[p1]]!\n"
        "vmax.f32 q12, %q[seed], q0\n"
        "vmax.f32 q13, %q[seed], q2\n"
        "vmax.f32 q12, q12, q1\n"
        "vmax.f32 q13, q13, q3\n"
        "vmax.f32 q12, q12, q8\n"
        "vmax.f32 q13, q13, q10\n"
        "vmax.f32 q12, q12, q9\n"
        "vmax.f32 q13, q13, q11\n"
        "vst1.32 {d24-d27}, [%[out]]!\n"
        "subs %[n], %[n], #1\n"
        "bne 1b\n"
        : [p0] "+r"(p0), [p1] "+r"(p1), [out] "+r"(out), [n] "+r"(pairs)
        : [seed] "w"(seed)
        : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d16", "d17", "d18", "d19", "d20", "d21",
          "d22", "d23", "d24", "d25", "d26", "d27", "cc", "memory");
  } else {
    __asm__ __volatile__(
        "1:\n"
        "vld2.32 {d0-d3}, [%[p0]]!\n"
        "vld2.32 {d4-d7}, [%[p0]]!\n"
        "vmax.f32 q12, %q[seed], q0\n"
        "vmax.f32 q13, %q[seed], q2\n"
        "vmax.f32 q12, q12, q1\n"
        "vmax.f32 q13, q13, q3\n"
        "vst1.32 {d24-d27}, [%[out]]!\n"
        "subs %[n], %[n], #1\n"
        "bne 1b\n"
        : [p0] "+r"(p0), [out] "+r"(out), [n] "+r"(pairs)
        : [seed] "w"(seed)
        : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d24", "d25", "d26", "d27", "cc",
          "memory");
    (void)p1;
  }
}

}  // namespace

#endif
