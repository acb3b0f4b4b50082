// Products with few rows, little depth or few columns: the convolutions of the first layers
// (4 x 76800 x 9), the small Winograd products (10 x 140 x 10) and the deep layers with tiny
// planes (80 x 16 x 720). There, packing B into panels and the blocked driver's tile glue cost
// more than the products, so A is packed once into the workspace, B is read in place row by
// row, and each 4 x 8 tile of C keeps its accumulators in registers from its first k to its
// write-back.
//
// The values are the blocked path's, bit for bit. Every element is +0 plus its products in
// ascending k, each rounded before its add (VMLA.F32 in both paths). The blocked path also adds
// the products of its zero padding (k up to a multiple of 4 and at least 8): each is 0 x 0 = +0,
// and adding +0 changes no sum that started from +0, since such a sum is never -0 ((+0) + (-0)
// is +0, and x + 0 is x for x != 0). The write-back is the blocked one too: vector products for
// whole strips of 8 columns, scalar ones for the columns of a last partial strip (they differ
// where NEON flushes a subnormal product and the scalar unit does not).
//
// Workspace (floats): per group of 4 rows of A a block of 36 + 4K: alpha, beta, two unused,
// 32 zeros (the accumulators' start, one load), then A k-major: a(4g + r, k) at 4k + r, the
// rows past M zero. After the groups, the last partial strip of B: K rows of 8, zero-padded.
#include <ov/neon.h>

#include <cstddef>
#include <cstdint>

#include "sgemm_internal.h"

namespace {

#define OV_SGEMM_INLINE inline __attribute__((always_inline))

constexpr int kHeadFloats = 36;  // alpha, beta, two unused, 32 zeros
// Strips of 8 columns per pass over the row groups: about 32 KB of B, so that the groups after
// the first find it in the cache.
inline int chunkStrips(int K) {
  const int s = 1024 / K;
  return s < 4 ? 4 : (s > 32 ? 32 : s);
}
constexpr int kWorkspaceFloats = SGEMM_WORKSPACE_BYTES / sizeof(float);

inline int groupFloats(int K) { return kHeadFloats + 4 * K; }
inline int groupsOf(int M) { return (M + 3) / 4; }

// Group g of A (rows 4g .. 4g + rows - 1) into its block, k-major, 4 k at a time by one
// interleaving store.
void packGroup(const float* A, ptrdiff_t lda, int rows, int K, float alpha, float beta,
               float* dst) {
  const float32x4_t z = vdupq_n_f32(0.0f);
  dst[0] = alpha;
  dst[1] = beta;
  dst[2] = dst[3] = 0.0f;
  for (int i = 4; i < kHeadFloats; i += 4) vst1q_f32(dst + i, z);
  float* d = dst + kHeadFloats;
  const float* r0 = A;
  const float* r1 = rows > 1 ? A + lda : A;
  const float* r2 = rows > 2 ? A + 2 * lda : A;
  const float* r3 = rows > 3 ? A + 3 * lda : A;
  int k = 0;
  if (rows == 4) {
#if OV_NATIVE_NEON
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
#else
    for (; k + 4 <= K; k += 4, d += 16, r0 += 4, r1 += 4, r2 += 4, r3 += 4) {
      const float32x4x4_t v = {{vld1q_f32(r0), vld1q_f32(r1), vld1q_f32(r2), vld1q_f32(r3)}};
      vst4q_f32(d, v);
    }
#endif
  } else {
    for (; k + 4 <= K; k += 4, d += 16) {
      float32x4x4_t v;
      v.val[0] = vld1q_f32(r0 + k);
      v.val[1] = rows > 1 ? vld1q_f32(r1 + k) : z;
      v.val[2] = rows > 2 ? vld1q_f32(r2 + k) : z;
      v.val[3] = z;
      vst4q_f32(d, v);
    }
    r0 += k, r1 += k, r2 += k, r3 += k;
  }
  for (; k < K; ++k, d += 4, ++r0, ++r1, ++r2, ++r3) {
    d[0] = *r0;
    d[1] = rows > 1 ? *r1 : 0.0f;
    d[2] = rows > 2 ? *r2 : 0.0f;
    d[3] = rows > 3 ? *r3 : 0.0f;
  }
}

#if OV_NATIVE_NEON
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
#else
enum Finish { kAlpha, kAlphaBeta, kRaw, kRawHalf };

// The accumulators of a tile of R rows: row r, columns 0-3 in c[r][0], 4-7 in c[r][1].
struct Tile {
  float32x4_t c[4][2];
};

// R rows by 8 columns: +0, then k = 0 .. K-1 in order, A k-major in a, B rows ldb floats apart
// from b.
template <int R>
OV_SGEMM_INLINE Tile tileSum(const float* a, const float* b, ptrdiff_t ldb, int K) {
  Tile t;
  for (int r = 0; r < 4; ++r) t.c[r][0] = t.c[r][1] = vdupq_n_f32(0.0f);
  for (int k = 0; k < K; ++k, a += 4, b += ldb) {
    const float32x4_t av = vld1q_f32(a);
    const float32x4_t b0 = vld1q_f32(b);
    const float32x4_t b1 = vld1q_f32(b + 4);
#define OV_SGEMM_ROW(r)                                   \
  if (R > (r)) {                                          \
    t.c[r][0] = ov_vmlaq_laneq_f32(t.c[r][0], b0, av, r); \
    t.c[r][1] = ov_vmlaq_laneq_f32(t.c[r][1], b1, av, r); \
  }
    OV_SGEMM_ROW(0)
    OV_SGEMM_ROW(1)
    OV_SGEMM_ROW(2)
    OV_SGEMM_ROW(3)
#undef OV_SGEMM_ROW
  }
  return t;
}

// A finished tile into memory, rows 8 floats apart, as the blocked write-back reads a tile.
template <int R>
OV_SGEMM_INLINE void spill(const Tile& t, float* tmp) {
  for (int r = 0; r < R; ++r) {
    vst1q_f32(tmp + r * 8, t.c[r][0]);
    vst1q_f32(tmp + r * 8 + 4, t.c[r][1]);
  }
}

// The same products in the same order, through the lane forms of the vector header, and the
// blocked write-back.
template <int R, Finish F>
void strips(const float* a0, const float* bs, int ldbBytes, float* cs, int ldcBytes, int K,
            int ns) {
  const float alpha = a0[-4], beta = F == kAlphaBeta ? a0[-3] : 0.0f;
  for (; ns > 0; --ns, bs += 8, cs += 8) {
    const Tile t = tileSum<R>(a0 + 32, bs, ldbBytes / 4, K);
    if (F == kRaw || F == kRawHalf) {
      spill<R>(t, cs);  // rows 8 floats apart
    } else {
      float tmp[32];
      spill<R>(t, tmp);
      sgemmStoreSubBlock(tmp, R, 8, cs, ldcBytes / 4, alpha, beta);
    }
  }
}
#endif

// One group of R rows over the strips [s0, s0 + ns) of the product.
template <int R>
void groupStrips(const float* a0, const float* B, int ldb, float* C, int ldc, int K, int s0, int ns,
                 bool readC) {
  const float* bs = B + s0 * 8;
  float* cs = C + s0 * 8;
  if (readC)
    strips<R, kAlphaBeta>(a0, bs, ldb * 4, cs, ldc * 4, K, ns);
  else
    strips<R, kAlpha>(a0, bs, ldb * 4, cs, ldc * 4, K, ns);
}

// The last partial strip (cols 1..7 live) from its zero-padded copy: the sums, then the blocked
// path's scalar write-back.
template <int R>
void tailStrip(const float* a0, const float* strip, int K, int cols, float* C, int ldc, float alpha,
               float beta) {
  float tmp[32];
  if (cols <= 4)
    strips<R, kRawHalf>(a0, strip, 32, tmp, 32, K, 1);
  else
    strips<R, kRaw>(a0, strip, 32, tmp, 32, K, 1);
  sgemmStoreSubBlock(tmp, R, cols, C, ldc, alpha, beta);
}

using GroupFn = void (*)(const float*, const float*, int, float*, int, int, int, int, bool);
using TailFn = void (*)(const float*, const float*, int, int, float*, int, float, float);
const GroupFn kGroup[4] = {groupStrips<1>, groupStrips<2>, groupStrips<3>, groupStrips<4>};
const TailFn kTail[4] = {tailStrip<1>, tailStrip<2>, tailStrip<3>, tailStrip<4>};

}  // namespace

extern "C" {

bool sgemmDirectSuits(int M, int N, int K) {
  if (M <= 0 || N < 8 || K <= 0) return false;
  // In 64 bits: sizes near the int range must not wrap to a small request.
  const int64_t floats = (int64_t{M} + 3) / 4 * (kHeadFloats + 4 * int64_t{K}) + 8 * int64_t{K};
  if (floats > kWorkspaceFloats) return false;
  // Few rows or columns: B (or A) is used too few times to repay its packing; little depth:
  // the blocked tile glue outweighs the products.
  return M <= 48 || N <= 64 || K <= 16;
}

void sgemmDirectNN(int M, int N, int K, float alpha, const float* A, int lda, const float* B,
                   int ldb, void* workspace, float beta, float* C, int ldc) {
  float* ws = static_cast<float*>(workspace);
  const int groups = groupsOf(M);
  const int gf = groupFloats(K);
  for (int g = 0; g < groups; ++g) {
    const int rows = M - 4 * g < 4 ? M - 4 * g : 4;
    packGroup(A + static_cast<ptrdiff_t>(4 * g) * lda, lda, rows, K, alpha, beta, ws + g * gf);
  }
  const bool readC = beta != 0.0f;
  const int full = N / 8;
  const int chunk = chunkStrips(K);
  for (int s0 = 0; s0 < full; s0 += chunk) {
    const int ns = full - s0 < chunk ? full - s0 : chunk;
    for (int g = 0; g < groups; ++g) {
      const int rows = M - 4 * g < 4 ? M - 4 * g : 4;
      kGroup[rows - 1](ws + g * gf + 4, B, ldb, C + static_cast<ptrdiff_t>(4 * g) * ldc, ldc, K, s0,
                       ns, readC);
    }
  }
  const int cols = N - full * 8;
  if (cols == 0) return;
  float* strip = ws + groups * gf;
  const float* bt = B + full * 8;
  for (int k = 0; k < K; ++k, bt += ldb)
    for (int j = 0; j < 8; ++j) strip[k * 8 + j] = j < cols ? bt[j] : 0.0f;
  for (int g = 0; g < groups; ++g) {
    const int rows = M - 4 * g < 4 ? M - 4 * g : 4;
    kTail[rows - 1](ws + g * gf + 4, strip, K, cols,
                    C + static_cast<ptrdiff_t>(4 * g) * ldc + full * 8, ldc, alpha, beta);
  }
}

}  // extern "C"
