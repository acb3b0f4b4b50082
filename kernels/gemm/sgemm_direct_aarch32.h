// The ARMv7 assembly steps of the direct product (sgemm_direct_neon.cpp): the strips of one
// group of rows and the packing of four rows of A, twins of the intrinsic steps there (same
// signatures), picked where OV_AARCH32_ASM is 1.
#ifndef KL_GEMM_SGEMM_DIRECT_AARCH32_H
#define KL_GEMM_SGEMM_DIRECT_AARCH32_H

#include <ov/neon.h>

static_assert(OV_AARCH32_ASM, "ARMv7 assembly: picked only where OV_AARCH32_ASM is 1");

namespace {

// Four rows of A from r0 .. r3 into d, k-major, 4 k at a time by one interleaving store; the
// pointers advance past what was packed. Returns the k packed (a multiple of 4).
OV_SGEMM_INLINE int packRows4(const float*& r0, const float*& r1, const float*& r2,
                              const float*& r3, float*& d, int K) {
  int k;
  // Post-incremented loads and stores: GCC 12 adds an address register per access.
  int n4 = K / 4;
  k = n4 * 4;
  if (n4 > 0)
    __asm__ volatile(
        "1:\n\t"
        "vld1.32 {d0-d1}, [%[r0]]!\n\t"
        "vld1.32 {d2-d3}, [%[r1]]!\n\t"
        "vld1.32 {d4-d5}, [%[r2]]!\n\t"
        "vld1.32 {d6-d7}, [%[r3]]!\n\t"
        "subs %[n], %[n], #1\n\t"
        "vst4.32 {d0, d2, d4, d6}, [%[d]]!\n\t"
        "vst4.32 {d1, d3, d5, d7}, [%[d]]!\n\t"
        "bne 1b\n\t"
        : [r0] "+r"(r0), [r1] "+r"(r1), [r2] "+r"(r2), [r3] "+r"(r3), [d] "+r"(d), [n] "+r"(n4)
        :
        : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "cc", "memory");
  return k;
}

// GCC 12 gives every vector load its own address register and cannot post-increment by a
// register stride, so the strips of a group run in one block: accumulators in q8-q15 (row r in
// q(8+2r), q(9+2r)), A in d0-d7 (k-major: row r of k j is lane r of q j), B rows in q4-q7.
//
// One k for R rows: A of that k in the d pair (L, H), B in (B0, B1).
#define OV_D1(L, H, B0, B1) "vmla.f32 q8, " B0 ", " L "[0]\n\tvmla.f32 q9, " B1 ", " L "[0]\n\t"
#define OV_D2(L, H, B0, B1) \
  OV_D1(L, H, B0, B1) "vmla.f32 q10, " B0 ", " L "[1]\n\tvmla.f32 q11, " B1 ", " L "[1]\n\t"
#define OV_D3(L, H, B0, B1) \
  OV_D2(L, H, B0, B1) "vmla.f32 q12, " B0 ", " H "[0]\n\tvmla.f32 q13, " B1 ", " H "[0]\n\t"
#define OV_D4(L, H, B0, B1) \
  OV_D3(L, H, B0, B1) "vmla.f32 q14, " B0 ", " H "[1]\n\tvmla.f32 q15, " B1 ", " H "[1]\n\t"
// The left halves only (columns 0-3), for a last strip with at most 4 live columns.
#define OV_H1(L, H, B0, B1) "vmla.f32 q8, " B0 ", " L "[0]\n\t"
#define OV_H2(L, H, B0, B1) OV_H1(L, H, B0, B1) "vmla.f32 q10, " B0 ", " L "[1]\n\t"
#define OV_H3(L, H, B0, B1) OV_H2(L, H, B0, B1) "vmla.f32 q12, " B0 ", " H "[0]\n\t"
#define OV_H4(L, H, B0, B1) OV_H3(L, H, B0, B1) "vmla.f32 q14, " B0 ", " H "[1]\n\t"
#define OV_DLOADB(Q) "vld1.32 {" Q "}, [%[b]], %[ldb]\n\t"
// Four k: A in one load, each B row (into registers LA or LB) loaded one k ahead of its
// products.
#define OV_DPASS4(DK, LA, LB)                                                                      \
  "vldmia %[a]!, {d0-d7}\n\t" OV_DLOADB(LA) OV_DLOADB(LB) DK("d0", "d1", "q4", "q5") OV_DLOADB(LA) \
      DK("d2", "d3", "q6", "q7") OV_DLOADB(LB) DK("d4", "d5", "q4", "q5")                          \
          DK("d6", "d7", "q6", "q7")
#define OV_DPASS1(DK, LA) "vld1.32 {d0-d1}, [%[a]]!\n\t" OV_DLOADB(LA) DK("d0", "d1", "q4", "q5")
// Write-back of row r from (QL, QH) = registers DR; d0 holds alpha, beta.
#define OV_DSTORE0(QL, QH, DR)                             \
  "vmul.f32 " QL ", " QL ", d0[0]\n\tvmul.f32 " QH ", " QH \
  ", d0[0]\n\t"                                            \
  "vst1.32 {" DR "}, [%[c]], %[ldc]\n\t"
#define OV_DSTOREB(QL, QH, DR)                                                      \
  "vmul.f32 " QL ", " QL ", d0[0]\n\tvmul.f32 " QH ", " QH                          \
  ", d0[0]\n\t"                                                                     \
  "vld1.32 {d4-d7}, [%[c]]\n\tvmul.f32 q2, q2, d0[1]\n\tvmul.f32 q3, q3, d0[1]\n\t" \
  "vadd.f32 " QL ", " QL ", q2\n\tvadd.f32 " QH ", " QH                             \
  ", q3\n\t"                                                                        \
  "vst1.32 {" DR "}, [%[c]], %[ldc]\n\t"
#define OV_DSTORER(QL, QH, DR) "vst1.32 {" DR "}, [%[c]], %[ldc]\n\t"
#define OV_DST1(S) S("q8", "q9", "d16-d19")
#define OV_DST2(S) OV_DST1(S) S("q10", "q11", "d20-d23")
#define OV_DST3(S) OV_DST2(S) S("q12", "q13", "d24-d27")
#define OV_DST4(S) OV_DST3(S) S("q14", "q15", "d28-d31")
// ns >= 1 strips: zeros and A from the group block; 8 k per loop pass after an odd pass of 4
// (LSRS #3 leaves bit 2 of K in C and n8 == 0 in Z, and no vector instruction touches the
// flags), then the K mod 4 last k one by one; alpha and beta sit 16 bytes before the zeros.
#define OV_DSTRIPS(DK, LA, LB, STORE) \
  "1:\n\t"                                                                                 \
  "mov %[a], %[a0]\n\t"                                                                    \
  "vldmia %[a]!, {d16-d31}\n\t"                                                            \
  "mov %[b], %[bs]\n\t"                                                                    \
  "lsrs %[n], %[k], #3\n\t"                                                                \
  "bcc 2f\n\t" OV_DPASS4(DK, LA, LB) "2:\n\t"                                              \
  "beq 4f\n\t"                                                                             \
  "3:\n\t" OV_DPASS4(DK, LA, LB) OV_DPASS4(DK, LA, LB)                                     \
  "subs %[n], %[n], #1\n\t"                                                                \
  "bne 3b\n\t"                                                                             \
  "4:\n\t"                                                                                 \
  "ands %[n], %[k], #3\n\t"                                                                \
  "beq 6f\n\t"                                                                             \
  "5:\n\t" OV_DPASS1(DK, LA)                                                               \
  "subs %[n], %[n], #1\n\t"                                                                \
  "bne 5b\n\t"                                                                             \
  "6:\n\t"                                                                                 \
  "vldr d0, [%[a0], #-16]\n\t"                                                             \
  "mov %[c], %[cs]\n\t" STORE                                                              \
  "add %[bs], %[bs], #32\n\t"                                                              \
  "add %[cs], %[cs], #32\n\t"                                                              \
  "subs %[ns], %[ns], #1\n\t"                                                              \
  "bne 1b\n\t"
#define OV_DOPS                                                                             \
  : [a] "=&r"(a), [b] "=&r"(b), [c] "=&r"(c), [n] "=&r"(n), [bs] "+r"(bs), [cs] "+r"(cs),   \
    [ns] "+r"(ns)                                                                          \
  : [a0] "r"(a0), [k] "r"(K), [ldb] "r"(ldbBytes), [ldc] "r"(ldcBytes)                     \
  : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12", "d13", \
    "d14", "d15", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25",     \
    "d26", "d27", "d28", "d29", "d30", "d31", "cc", "memory"

// How a finished strip leaves the registers: alpha * acc, alpha * acc + beta * C, or the sums
// themselves (for the scalar write-back of a last partial strip; kRawHalf: columns 0-3 only,
// the right half of the tile left as it is).
enum Finish { kAlpha, kAlphaBeta, kRaw, kRawHalf };

// ns >= 1 whole strips of R rows from column pointer bs of B and cs of C; a0: the group's
// zeros (alpha and beta before them).
template <int R, Finish F>
void strips(const float* a0, const float* bs, int ldbBytes, float* cs, int ldcBytes, int K,
            int ns) {
  const float* a;
  const float* b;
  float* c;
  int n;
#define OV_DCASE(r, f, DK, LA, LB, S) \
  if (R == r && F == f) __asm__ volatile(OV_DSTRIPS(DK##r, LA, LB, OV_DST##r(S)) OV_DOPS);
#define OV_DCASES(f, DK, LA, LB, S) \
  OV_DCASE(4, f, DK, LA, LB, S)     \
  OV_DCASE(3, f, DK, LA, LB, S) OV_DCASE(2, f, DK, LA, LB, S) OV_DCASE(1, f, DK, LA, LB, S)
  OV_DCASES(kAlpha, OV_D, "d8-d11", "d12-d15", OV_DSTORE0)
  OV_DCASES(kAlphaBeta, OV_D, "d8-d11", "d12-d15", OV_DSTOREB)
  OV_DCASES(kRaw, OV_D, "d8-d11", "d12-d15", OV_DSTORER)
  OV_DCASES(kRawHalf, OV_H, "d8-d9", "d12-d13", OV_DSTORER)
#undef OV_DCASES
#undef OV_DCASE
}
#undef OV_D1
#undef OV_D2
#undef OV_D3
#undef OV_D4
#undef OV_H1
#undef OV_H2
#undef OV_H3
#undef OV_H4
#undef OV_DLOADB
#undef OV_DPASS4
#undef OV_DPASS1
#undef OV_DSTORE0
#undef OV_DSTOREB
#undef OV_DSTORER
#undef OV_DST1
#undef OV_DST2
#undef OV_DST3
#undef OV_DST4
#undef OV_DSTRIPS
#undef OV_DOPS

}  // namespace

#endif
