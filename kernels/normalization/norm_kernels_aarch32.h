// The normalisation step of norm_kernels.cpp on ARMv7: the groups of four of normalizeGroups
// (same signature as the portable twin there), picked where OV_AARCH32_ASM is 1. The division
// stays in the scalar unit, on the four single registers that alias the vector's lanes, which
// the intrinsics cannot name (GCC moves each lane out through a core register and back).
#ifndef KL_NORMALIZATION_NORM_KERNELS_AARCH32_H
#define KL_NORMALIZATION_NORM_KERNELS_AARCH32_H

#include <ov/neon.h>

#include <stddef.h>

static_assert(OV_AARCH32_ASM, "ARMv7 assembly: picked only where OV_AARCH32_ASM is 1");

namespace {

// y = a ((x - m) / root) (+ b y) over the first count / 4 groups of four; returns the count
// done. Per element: VSUB, VDIV, VMUL (then VMUL and VADD with the blend), as the portable
// twin and the scalar tail do.
template <bool kBlend>
size_t normalizeGroups(size_t count, const float* x, float m, float root, float a, float b,
                       float* y) {
  size_t groups = count / 4;
  if (groups == 0) return 0;
  const float32x4_t vm = vdupq_n_f32(m), va = vdupq_n_f32(a), vb = vdupq_n_f32(b);
  if (kBlend) {
    __asm__ __volatile__(
        "1:\n"
        "vld1.32 {d0-d1}, [%[x]]!\n"
        "vld1.32 {d2-d3}, [%[y]]\n"
        "vsub.f32 q0, q0, %q[vm]\n"
        "vmul.f32 q1, %q[vb], q1\n"
        "vdiv.f32 s0, s0, %[root]\n"
        "vdiv.f32 s1, s1, %[root]\n"
        "vdiv.f32 s2, s2, %[root]\n"
        "vdiv.f32 s3, s3, %[root]\n"
        "vmul.f32 q0, %q[va], q0\n"
        "vadd.f32 q0, q0, q1\n"
        "vst1.32 {d0-d1}, [%[y]]!\n"
        "subs %[n], %[n], #1\n"
        "bne 1b\n"
        : [x] "+r"(x), [y] "+r"(y), [n] "+r"(groups)
        : [vm] "w"(vm), [va] "w"(va), [vb] "w"(vb), [root] "t"(root)
        : "d0", "d1", "d2", "d3", "cc", "memory");
  } else {
    __asm__ __volatile__(
        "1:\n"
        "vld1.32 {d0-d1}, [%[x]]!\n"
        "vsub.f32 q0, q0, %q[vm]\n"
        "vdiv.f32 s0, s0, %[root]\n"
        "vdiv.f32 s1, s1, %[root]\n"
        "vdiv.f32 s2, s2, %[root]\n"
        "vdiv.f32 s3, s3, %[root]\n"
        "vmul.f32 q0, %q[va], q0\n"
        "vst1.32 {d0-d1}, [%[y]]!\n"
        "subs %[n], %[n], #1\n"
        "bne 1b\n"
        : [x] "+r"(x), [y] "+r"(y), [n] "+r"(groups)
        : [vm] "w"(vm), [va] "w"(va), [root] "t"(root)
        : "d0", "d1", "cc", "memory");
    (void)vb;
  }
  return count / 4 * 4;
}

}  // namespace

#endif
