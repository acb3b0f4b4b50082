// The 4x8 tile's k loops and the strip copy of sgemm_kernel_neon.cpp in ARMv7 assembly,
// twins of the intrinsic steps there (same signatures), picked where OV_AARCH32_ASM is 1.
#ifndef KL_GEMM_SGEMM_KERNEL_AARCH32_H
#define KL_GEMM_SGEMM_KERNEL_AARCH32_H

#include <ov/neon.h>

static_assert(OV_AARCH32_ASM, "ARMv7 assembly: picked only where OV_AARCH32_ASM is 1");

namespace {

// GCC 12 has no multi-register load intrinsics for ARMv7 and gives every vector load its own
// address register, which costs about a fifth more instructions per k than these loops: A and B
// stream in through post-incremented VLDM, and the lane-operand VMLA.F32 rounds the product
// before the add exactly like a separate VMUL and VADD (both flush subnormals).
//
// One pass of 4 k: A block in d0-d7 (row r: k 0-1 in d(2r), k 2-3 in d(2r+1)); B rows of k 0
// and 1 in q12-q15 (columns 0-3 and 4-7 of k 0 in q12/q13, of k 1 in q14/q15), then k 2 and 3.
#define OV_SGEMM_PASS8               \
  "vldmia %[a]!, {d0-d7}\n\t"        \
  "vldmia %[b]!, {d24-d31}\n\t"      \
  "vmla.f32 %q[c00], q12, d0[0]\n\t" \
  "vmla.f32 %q[c01], q13, d0[0]\n\t" \
  "vmla.f32 %q[c10], q12, d2[0]\n\t" \
  "vmla.f32 %q[c11], q13, d2[0]\n\t" \
  "vmla.f32 %q[c20], q12, d4[0]\n\t" \
  "vmla.f32 %q[c21], q13, d4[0]\n\t" \
  "vmla.f32 %q[c30], q12, d6[0]\n\t" \
  "vmla.f32 %q[c31], q13, d6[0]\n\t" \
  "vmla.f32 %q[c00], q14, d0[1]\n\t" \
  "vmla.f32 %q[c01], q15, d0[1]\n\t" \
  "vmla.f32 %q[c10], q14, d2[1]\n\t" \
  "vmla.f32 %q[c11], q15, d2[1]\n\t" \
  "vmla.f32 %q[c20], q14, d4[1]\n\t" \
  "vmla.f32 %q[c21], q15, d4[1]\n\t" \
  "vmla.f32 %q[c30], q14, d6[1]\n\t" \
  "vmla.f32 %q[c31], q15, d6[1]\n\t" \
  "vldmia %[b]!, {d24-d31}\n\t"      \
  "vmla.f32 %q[c00], q12, d1[0]\n\t" \
  "vmla.f32 %q[c01], q13, d1[0]\n\t" \
  "vmla.f32 %q[c10], q12, d3[0]\n\t" \
  "vmla.f32 %q[c11], q13, d3[0]\n\t" \
  "vmla.f32 %q[c20], q12, d5[0]\n\t" \
  "vmla.f32 %q[c21], q13, d5[0]\n\t" \
  "vmla.f32 %q[c30], q12, d7[0]\n\t" \
  "vmla.f32 %q[c31], q13, d7[0]\n\t" \
  "vmla.f32 %q[c00], q14, d1[1]\n\t" \
  "vmla.f32 %q[c01], q15, d1[1]\n\t" \
  "vmla.f32 %q[c10], q14, d3[1]\n\t" \
  "vmla.f32 %q[c11], q15, d3[1]\n\t" \
  "vmla.f32 %q[c20], q14, d5[1]\n\t" \
  "vmla.f32 %q[c21], q15, d5[1]\n\t" \
  "vmla.f32 %q[c30], q14, d7[1]\n\t" \
  "vmla.f32 %q[c31], q15, d7[1]\n\t"
#define OV_SGEMM_ACC8                                                                            \
  [c00] "+w"(t.c00), [c01] "+w"(t.c01), [c10] "+w"(t.c10), [c11] "+w"(t.c11), [c20] "+w"(t.c20), \
      [c21] "+w"(t.c21), [c30] "+w"(t.c30), [c31] "+w"(t.c31)
// The left half: the same loads (a B row is 8 floats), products for columns 0-3 only.
#define OV_SGEMM_PASS4              \
  "vldmia %[a]!, {d0-d7}\n\t"       \
  "vldmia %[b]!, {d24-d31}\n\t"     \
  "vmla.f32 %q[c0], q12, d0[0]\n\t" \
  "vmla.f32 %q[c1], q12, d2[0]\n\t" \
  "vmla.f32 %q[c2], q12, d4[0]\n\t" \
  "vmla.f32 %q[c3], q12, d6[0]\n\t" \
  "vmla.f32 %q[c0], q14, d0[1]\n\t" \
  "vmla.f32 %q[c1], q14, d2[1]\n\t" \
  "vmla.f32 %q[c2], q14, d4[1]\n\t" \
  "vmla.f32 %q[c3], q14, d6[1]\n\t" \
  "vldmia %[b]!, {d24-d31}\n\t"     \
  "vmla.f32 %q[c0], q12, d1[0]\n\t" \
  "vmla.f32 %q[c1], q12, d3[0]\n\t" \
  "vmla.f32 %q[c2], q12, d5[0]\n\t" \
  "vmla.f32 %q[c3], q12, d7[0]\n\t" \
  "vmla.f32 %q[c0], q14, d1[1]\n\t" \
  "vmla.f32 %q[c1], q14, d3[1]\n\t" \
  "vmla.f32 %q[c2], q14, d5[1]\n\t" \
  "vmla.f32 %q[c3], q14, d7[1]\n\t"
#define OV_SGEMM_ACC4 [c0] "+w"(t.c0), [c1] "+w"(t.c1), [c2] "+w"(t.c2), [c3] "+w"(t.c3)
#define OV_SGEMM_CLOBBERS                                                                          \
  "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d24", "d25", "d26", "d27", "d28", "d29", "d30", \
      "d31", "cc", "memory"

// n4 passes of 4 k (n4 >= 1): an odd pass first, then two passes per loop iteration.
OV_SGEMM_INLINE void kRun(Acc8& t, const float* a, const float* b, int n4) {
  if (n4 & 1)
    __asm__(OV_SGEMM_PASS8 : OV_SGEMM_ACC8, [a] "+r"(a), [b] "+r"(b) : : OV_SGEMM_CLOBBERS);
  int n8 = n4 >> 1;
  if (n8 > 0)
    __asm__("1:\n\t" OV_SGEMM_PASS8 OV_SGEMM_PASS8 "subs %[n], %[n], #1\n\tbne 1b\n\t"
            : OV_SGEMM_ACC8, [a] "+r"(a), [b] "+r"(b), [n] "+r"(n8)
            :
            : OV_SGEMM_CLOBBERS);
}

OV_SGEMM_INLINE void kRun(Acc4& t, const float* a, const float* b, int n4) {
  if (n4 & 1)
    __asm__(OV_SGEMM_PASS4 : OV_SGEMM_ACC4, [a] "+r"(a), [b] "+r"(b) : : OV_SGEMM_CLOBBERS);
  int n8 = n4 >> 1;
  if (n8 > 0)
    __asm__("1:\n\t" OV_SGEMM_PASS4 OV_SGEMM_PASS4 "subs %[n], %[n], #1\n\tbne 1b\n\t"
            : OV_SGEMM_ACC4, [a] "+r"(a), [b] "+r"(b), [n] "+r"(n8)
            :
            : OV_SGEMM_CLOBBERS);
}
#undef OV_SGEMM_PASS8
#undef OV_SGEMM_PASS4
#undef OV_SGEMM_ACC8
#undef OV_SGEMM_ACC4
#undef OV_SGEMM_CLOBBERS

// Rows of 8 floats of a strip of B (rows floats ld apart) into the packed panel.
OV_SGEMM_INLINE void copyStripRows(const float* src, int ld, float* dst, int rows) {
  // One 32-byte load with a register post-increment and one store per row; as intrinsics
  // each row costs two loads, two stores and their address arithmetic.
  const int ldBytes = ld * 4;
  __asm__ volatile(
      "1:\n\t"
      "vld1.32 {d0-d3}, [%[s]], %[ld]\n\t"
      "subs %[n], %[n], #1\n\t"
      "vst1.32 {d0-d3}, [%[d]]!\n\t"
      "bne 1b\n\t"
      : [s] "+r"(src), [d] "+r"(dst), [n] "+r"(rows)
      : [ld] "r"(ldBytes)
      : "d0", "d1", "d2", "d3", "cc", "memory");
}

}  // namespace

#endif
