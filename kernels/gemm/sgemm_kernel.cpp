// Clearing of the accumulator slots, the quadrant multiplies' partial-block forms and the
// write-back with alpha and beta; the 4x8 micro-kernel and the quadrant multiply itself are in
// sgemm_kernel_neon.cpp (and its x86 twin).
//
// Packed A sub-block: groups of 4 rows, each Kp/4 blocks of 16 floats (4 rows x 4 k, row after
// row). Packed B sub-block: strips of 8 columns, each Kp rows of 8 floats. Tiled C sub-block:
// groups of 4 rows, each ceil(cols/8) tiles of 4 x 8 floats. Every tile element receives its
// products one k at a time in ascending k, so the sum is the plain sequential one.
#include <ov/neon.h>

#include <cstddef>
#include <cstring>

#include "sgemm_internal.h"

using kl::kSgemmHalf;
using kl::kSgemmPanelFloats;
using kl::kSgemmSlotFloats;
using kl::kSgemmSub;

namespace {

inline int ceilDiv(int a, int b) { return (a + b - 1) / b; }

// The output rows of one sub-block: Cout = alpha * acc, or alpha * acc + beta * Cout. Rows are
// walked group by group so a row's tiles are 32 floats apart; beta is tested once per row.
void storeSubBlock(const float* acc, int rows, int cols, float* out, int ldc, float alpha,
                   float beta) {
  const int tiles = ceilDiv(cols, 8);
  const int full = cols & ~7;
  const float32x4_t va = vdupq_n_f32(alpha);
  const float32x4_t vb = vdupq_n_f32(beta);
  const bool readC = beta != 0.0f;
  for (int i = 0; i < rows; ++i) {
    const float* t = acc + (i / 4) * tiles * 32 + (i % 4) * 8;
    float* o = out + static_cast<ptrdiff_t>(i) * ldc;
    float* const end = o + full;
    if (readC) {
      for (; o != end; o += 8, t += 32) {
        const float32x4_t lo = vmulq_f32(vld1q_f32(t), va);
        const float32x4_t hi = vmulq_f32(vld1q_f32(t + 4), va);
        vst1q_f32(o, vaddq_f32(lo, vmulq_f32(vld1q_f32(o), vb)));
        vst1q_f32(o + 4, vaddq_f32(hi, vmulq_f32(vld1q_f32(o + 4), vb)));
      }
    } else {
      for (; o != end; o += 8, t += 32) {
        vst1q_f32(o, vmulq_f32(vld1q_f32(t), va));
        vst1q_f32(o + 4, vmulq_f32(vld1q_f32(t + 4), va));
      }
    }
    for (int c = 0; c < cols - full; ++c) {
      const float p = alpha * t[c];
      if (readC) {
        const float q = beta * o[c];
        o[c] = p + q;
      } else {
        o[c] = p;
      }
    }
  }
}

}  // namespace

extern "C" {

void sgemmQuadrantPartialCols(int cols, int k, const float* A, const float* B, float* C) {
  sgemmQuadrantPartial(kSgemmHalf, cols, k, A, B, C);
}
void sgemmQuadrantPartialRows(int rows, int k, const float* A, const float* B, float* C) {
  sgemmQuadrantPartial(rows, kSgemmHalf, k, A, B, C);
}
void sgemmQuadrantPartialFullK(int rows, int cols, const float* A, const float* B, float* C) {
  sgemmQuadrantPartial(rows, cols, kl::kSgemmKBlock, A, B, C);
}

void sgemmMacroPartialRows(int rows, int cols, int k, const float* A, const float* B, float* C) {
  const float* A1 = A + kSgemmPanelFloats;
  if (cols > kSgemmHalf) {
    const float* B1 = B + kSgemmPanelFloats;
    sgemmQuadrantPartialCols(kSgemmHalf, k, A, B, C);
    sgemmQuadrantPartialCols(cols - kSgemmHalf, k, A, B1, C + kSgemmPanelFloats);
    sgemmQuadrantPartialRows(rows - kSgemmHalf, k, A1, B, C + 2 * kSgemmPanelFloats);
    sgemmQuadrantPartial(rows - kSgemmHalf, cols - kSgemmHalf, k, A1, B1,
                         C + 3 * kSgemmPanelFloats);
  } else {
    // At most 200 columns: the lower half lives in the second slot.
    sgemmQuadrantPartialCols(cols, k, A, B, C);
    sgemmQuadrantPartial(rows - kSgemmHalf, cols, k, A1, B, C + kSgemmPanelFloats);
  }
}

void sgemmZeroQuadrant(float* C, int rows, int cols) {
  const int slots = (rows / kSgemmSub) * (cols / kSgemmSub);
  std::memset(C, 0, static_cast<size_t>(slots) * kSgemmSlotFloats * sizeof(float));
}
void sgemmZeroQuadrantCols(float* C, int cols) { sgemmZeroQuadrant(C, kSgemmHalf, cols); }
void sgemmZeroQuadrantRows(float* C, int rows) { sgemmZeroQuadrant(C, rows, kSgemmHalf); }

void sgemmStoreSubBlock(const float* Cacc, int rows, int cols, float* Cout, int ldc, float alpha,
                        float beta) {
  storeSubBlock(Cacc, rows, cols, Cout, ldc, alpha, beta);
}

void sgemmStoreQuadrant(const float* Cacc, int rows, int cols, float* Cout, int ldc, float alpha,
                        float beta) {
  const int nrb = ceilDiv(rows, kSgemmSub);
  const int ncb = ceilDiv(cols, kSgemmSub);
  for (int rb = 0; rb < nrb; ++rb) {
    const int re = rows - rb * kSgemmSub < kSgemmSub ? rows - rb * kSgemmSub : kSgemmSub;
    for (int cb = 0; cb < ncb; ++cb) {
      const int ce = cols - cb * kSgemmSub < kSgemmSub ? cols - cb * kSgemmSub : kSgemmSub;
      storeSubBlock(Cacc + (rb * ncb + cb) * kSgemmSlotFloats, re, ce,
                    Cout + static_cast<ptrdiff_t>(rb) * kSgemmSub * ldc + cb * kSgemmSub, ldc,
                    alpha, beta);
    }
  }
}

void sgemmStoreMacro(const float* Cacc, int rows, int cols, float* Cout, int ldc, float alpha,
                     float beta) {
  // Quadrant slots in the order upper left, upper right, lower left, lower right, skipping
  // none: a block of at most 200 columns keeps its lower half in the second slot.
  const int halvesR = rows > kSgemmHalf ? 2 : 1;
  const int halvesC = cols > kSgemmHalf ? 2 : 1;
  for (int h = 0; h < halvesR; ++h) {
    const int rq = h == 0 ? (rows < kSgemmHalf ? rows : kSgemmHalf) : rows - kSgemmHalf;
    for (int j = 0; j < halvesC; ++j) {
      const int cq = j == 0 ? (cols < kSgemmHalf ? cols : kSgemmHalf) : cols - kSgemmHalf;
      sgemmStoreQuadrant(Cacc + (h * halvesC + j) * kSgemmPanelFloats, rq, cq,
                         Cout + static_cast<ptrdiff_t>(h) * kSgemmHalf * ldc + j * kSgemmHalf, ldc,
                         alpha, beta);
    }
  }
}

}  // extern "C"
