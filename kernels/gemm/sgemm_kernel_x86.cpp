// x86 twin of sgemm_kernel_neon.cpp: the same products in the same order, with A spread into
// broadcast vectors first since SSE has no lane-operand multiply. Layouts in sgemm_kernel.cpp.
#include <ov/neon.h>

#include "sgemm_internal.h"

using kl::kSgemmSlotFloats;
using kl::kSgemmSub;

static_assert(OV_X86_PATHS, "ARM and NEON-only builds use sgemm_kernel_neon.cpp");

namespace {

inline int ceilDiv(int a, int b) { return (a + b - 1) / b; }
inline int roundUp(int a, int m) { return ceilDiv(a, m) * m; }

// Without lane-operand multiplies every broadcast costs a shuffle, so a group of A is first
// spread into broadcast vectors (k major, then row) and the tile loop only loads them. The
// products and their order are the same as in the lane form.
inline void spreadGroup(const float* a, float* spread, int K) {
  for (int q = 0; q < K; q += 4, a += 16) {
    for (int r = 0; r < 4; ++r) {
      const float32x4_t v = vld1q_f32(a + r * 4);
      vst1q_f32(spread + ((q + 0) * 4 + r) * 4, vdupq_laneq_f32(v, 0));
      vst1q_f32(spread + ((q + 1) * 4 + r) * 4, vdupq_laneq_f32(v, 1));
      vst1q_f32(spread + ((q + 2) * 4 + r) * 4, vdupq_laneq_f32(v, 2));
      vst1q_f32(spread + ((q + 3) * 4 + r) * 4, vdupq_laneq_f32(v, 3));
    }
  }
}

// An empty asm that claims to change v keeps it in a register: without it the compiler reloads
// each broadcast from memory for its second product, and the extra loads cost about a fifth
// of the kernel's speed on two-operand SSE. It emits no instruction and changes no value.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define OV_SGEMM_KEEP(v) __asm__("" : "+x"(v))
#else
#define OV_SGEMM_KEEP(v) ((void)0)
#endif

inline void tile4x8(const float* s, const float* b, float* c, int K) {
  float32x4_t c00 = vld1q_f32(c), c01 = vld1q_f32(c + 4);
  float32x4_t c10 = vld1q_f32(c + 8), c11 = vld1q_f32(c + 12);
  float32x4_t c20 = vld1q_f32(c + 16), c21 = vld1q_f32(c + 20);
  float32x4_t c30 = vld1q_f32(c + 24), c31 = vld1q_f32(c + 28);
  for (int k = 0; k < K; ++k, s += 16, b += 8) {
    float32x4_t b0 = vld1q_f32(b), b1 = vld1q_f32(b + 4);
    OV_SGEMM_KEEP(b0);
    OV_SGEMM_KEEP(b1);
    float32x4_t a = vld1q_f32(s);
    OV_SGEMM_KEEP(a);
    c00 = ov_vmlaq_f32(c00, a, b0);
    c01 = ov_vmlaq_f32(c01, a, b1);
    a = vld1q_f32(s + 4);
    OV_SGEMM_KEEP(a);
    c10 = ov_vmlaq_f32(c10, a, b0);
    c11 = ov_vmlaq_f32(c11, a, b1);
    a = vld1q_f32(s + 8);
    OV_SGEMM_KEEP(a);
    c20 = ov_vmlaq_f32(c20, a, b0);
    c21 = ov_vmlaq_f32(c21, a, b1);
    a = vld1q_f32(s + 12);
    OV_SGEMM_KEEP(a);
    c30 = ov_vmlaq_f32(c30, a, b0);
    c31 = ov_vmlaq_f32(c31, a, b1);
  }
  vst1q_f32(c, c00);
  vst1q_f32(c + 4, c01);
  vst1q_f32(c + 8, c10);
  vst1q_f32(c + 12, c11);
  vst1q_f32(c + 16, c20);
  vst1q_f32(c + 20, c21);
  vst1q_f32(c + 24, c30);
  vst1q_f32(c + 28, c31);
}

// The left half of a 4 x 8 tile: for a last strip with at most 4 live columns. The right
// half of the tile is left as it is; it is never written back.
inline void tile4x4(const float* s, const float* b, float* c, int K) {
  float32x4_t c0 = vld1q_f32(c), c1 = vld1q_f32(c + 8);
  float32x4_t c2 = vld1q_f32(c + 16), c3 = vld1q_f32(c + 24);
  for (int k = 0; k < K; ++k, s += 16, b += 8) {
    float32x4_t b0 = vld1q_f32(b);
    OV_SGEMM_KEEP(b0);
    c0 = ov_vmlaq_f32(c0, vld1q_f32(s), b0);
    c1 = ov_vmlaq_f32(c1, vld1q_f32(s + 4), b0);
    c2 = ov_vmlaq_f32(c2, vld1q_f32(s + 8), b0);
    c3 = ov_vmlaq_f32(c3, vld1q_f32(s + 12), b0);
  }
  vst1q_f32(c, c0);
  vst1q_f32(c + 8, c1);
  vst1q_f32(c + 16, c2);
  vst1q_f32(c + 24, c3);
}

// A sub-block of one or two strips shares a spread group among too few tiles to repay its
// stores: these forms broadcast each A value from the packed rows inside the tile instead,
// with the same products in the same order.
inline void tile4x8Direct(const float* a, const float* b, float* c, int K) {
  float32x4_t c00 = vld1q_f32(c), c01 = vld1q_f32(c + 4);
  float32x4_t c10 = vld1q_f32(c + 8), c11 = vld1q_f32(c + 12);
  float32x4_t c20 = vld1q_f32(c + 16), c21 = vld1q_f32(c + 20);
  float32x4_t c30 = vld1q_f32(c + 24), c31 = vld1q_f32(c + 28);
  for (int q = 0; q < K; q += 4, a += 16) {
    for (int kk = 0; kk < 4; ++kk, b += 8) {
      const float32x4_t b0 = vld1q_f32(b), b1 = vld1q_f32(b + 4);
      float32x4_t x = vdupq_n_f32(a[kk]);
      c00 = ov_vmlaq_f32(c00, x, b0);
      c01 = ov_vmlaq_f32(c01, x, b1);
      x = vdupq_n_f32(a[4 + kk]);
      c10 = ov_vmlaq_f32(c10, x, b0);
      c11 = ov_vmlaq_f32(c11, x, b1);
      x = vdupq_n_f32(a[8 + kk]);
      c20 = ov_vmlaq_f32(c20, x, b0);
      c21 = ov_vmlaq_f32(c21, x, b1);
      x = vdupq_n_f32(a[12 + kk]);
      c30 = ov_vmlaq_f32(c30, x, b0);
      c31 = ov_vmlaq_f32(c31, x, b1);
    }
  }
  vst1q_f32(c, c00);
  vst1q_f32(c + 4, c01);
  vst1q_f32(c + 8, c10);
  vst1q_f32(c + 12, c11);
  vst1q_f32(c + 16, c20);
  vst1q_f32(c + 20, c21);
  vst1q_f32(c + 24, c30);
  vst1q_f32(c + 28, c31);
}

inline void tile4x4Direct(const float* a, const float* b, float* c, int K) {
  float32x4_t c0 = vld1q_f32(c), c1 = vld1q_f32(c + 8);
  float32x4_t c2 = vld1q_f32(c + 16), c3 = vld1q_f32(c + 24);
  for (int q = 0; q < K; q += 4, a += 16) {
    for (int kk = 0; kk < 4; ++kk, b += 8) {
      const float32x4_t b0 = vld1q_f32(b);
      c0 = ov_vmlaq_f32(c0, vdupq_n_f32(a[kk]), b0);
      c1 = ov_vmlaq_f32(c1, vdupq_n_f32(a[4 + kk]), b0);
      c2 = ov_vmlaq_f32(c2, vdupq_n_f32(a[8 + kk]), b0);
      c3 = ov_vmlaq_f32(c3, vdupq_n_f32(a[12 + kk]), b0);
    }
  }
  vst1q_f32(c, c0);
  vst1q_f32(c + 8, c1);
  vst1q_f32(c + 16, c2);
  vst1q_f32(c + 24, c3);
}

inline void groupRowDirect(const float* a, const float* b, float* c, int strips, bool narrowLast,
                           int K) {
  const int wide = narrowLast ? strips - 1 : strips;
  for (int s = 0; s < wide; ++s) tile4x8Direct(a, b + s * K * 8, c + s * 32, K);
  if (narrowLast) tile4x4Direct(a, b + wide * K * 8, c + wide * 32, K);
}

// One group of 4 rows across the strips of a C sub-block (A: the group's packed rows, or its
// spread form without lane multiplies). A last strip with at most 4 live columns runs only its
// left half: same products in the same order for every column that is written back.
inline void groupRow(const float* a, const float* b, float* c, int strips, bool narrowLast, int K) {
  const int wide = narrowLast ? strips - 1 : strips;
  for (int s = 0; s < wide; ++s) tile4x8(a, b + s * K * 8, c + s * 32, K);
  if (narrowLast) tile4x4(a, b + wide * K * 8, c + wide * 32, K);
}

}  // namespace

extern "C" {

void sgemmKernel4x8(const float* A, const float* B, float* C, int rows, int cols, int K) {
  const int strips = cols / 8;
  for (int g = 0; g < rows / 4; ++g) {
    const float* ag = A + g * K * 4;
    float* tile = C + g * strips * 32;
    // The spread buffer holds 40 k; deeper calls go through it 40 k at a time, which only
    // splits the tile's ascending k run.
    float spread[kSgemmSub * 16];
    for (int k0 = 0; k0 < K; k0 += kSgemmSub) {
      const int kc = K - k0 < kSgemmSub ? K - k0 : kSgemmSub;
      spreadGroup(ag + k0 * 4, spread, kc);
      for (int s = 0; s < strips; ++s) tile4x8(spread, B + s * K * 8 + k0 * 8, tile + s * 32, kc);
    }
  }
}

void sgemmQuadrantPartial(int rows, int cols, int k, const float* A, const float* B, float* C) {
  const int nrb = ceilDiv(rows, kSgemmSub);
  const int ncb = ceilDiv(cols, kSgemmSub);
  const int nks = ceilDiv(k, kSgemmSub);
  // One A sub-block spread for all column blocks: k sub-blocks outside the column blocks
  // still reach every C sub-block in ascending k.
  float spread[kSgemmSub * kSgemmSub * 4];
  for (int rb = 0; rb < nrb; ++rb) {
    const int re = rows - rb * kSgemmSub < kSgemmSub ? rows - rb * kSgemmSub : kSgemmSub;
    // Rows of a partial block are run to the next multiple of 4 only: the packers zero-pad
    // that far and nothing beyond it is ever written back.
    const int kr = roundUp(re, 4);
    for (int ks = 0; ks < nks; ++ks) {
      const int ke = k - ks * kSgemmSub < kSgemmSub ? k - ks * kSgemmSub : kSgemmSub;
      const int kp = kl::sgemmPackedDepth(ke);
      const float* a = A + (rb * nks + ks) * kSgemmSlotFloats;
      if (ncb == 1 && cols <= 16) {
        const int strips = roundUp(cols, 8) / 8;
        const bool narrowLast = cols - (strips - 1) * 8 <= 4;
        const float* b = B + ks * kSgemmSlotFloats;
        float* c = C + rb * kSgemmSlotFloats;
        for (int g = 0; g < kr / 4; ++g)
          groupRowDirect(a + g * kp * 4, b, c + g * strips * 32, strips, narrowLast, kp);
        continue;
      }
      for (int g = 0; g < kr / 4; ++g) spreadGroup(a + g * kp * 4, spread + g * kp * 16, kp);
      for (int cb = 0; cb < ncb; ++cb) {
        const int ce = cols - cb * kSgemmSub < kSgemmSub ? cols - cb * kSgemmSub : kSgemmSub;
        const int strips = roundUp(ce, 8) / 8;
        const bool narrowLast = ce - (strips - 1) * 8 <= 4;
        const float* b = B + (cb * nks + ks) * kSgemmSlotFloats;
        float* c = C + (rb * ncb + cb) * kSgemmSlotFloats;
        for (int g = 0; g < kr / 4; ++g) {
          const float* ag = spread + g * kp * 16;
          groupRow(ag, b, c + g * strips * 32, strips, narrowLast, kp);
        }
      }
    }
  }
}

void sgemmCopyStripRows(const float* src, int ld, float* dst, int rows) {
  for (int k = 0; k < rows; ++k, src += ld, dst += 8) {
    vst1q_f32(dst, vld1q_f32(src));
    vst1q_f32(dst + 4, vld1q_f32(src + 4));
  }
}

void sgemmQuadrantFirst(int rows, int cols, int k, const float* A, const float* B, float* C) {
  // Cleared slots and the adding form: the same +0 start for every tile.
  sgemmZeroQuadrant(C, roundUp(rows, kSgemmSub), roundUp(cols, kSgemmSub));
  sgemmQuadrantPartial(rows, cols, k, A, B, C);
}

void sgemmQuadrantLast(int rows, int cols, int k, const float* A, const float* B, const float* C,
                       bool fromZero, float* Cout, int ldc, float alpha, float beta) {
  // Through the slot: the products of sgemmQuadrantPartial, the write-back of the slot.
  float* slot = const_cast<float*>(C);
  (fromZero ? sgemmQuadrantFirst : sgemmQuadrantPartial)(rows, cols, k, A, B, slot);
  sgemmStoreQuadrant(slot, rows, cols, Cout, ldc, alpha, beta);
}

}  // extern "C"
