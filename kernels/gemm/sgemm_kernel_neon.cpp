// The 4x8 tile loop and the quadrant multiply as they run on ARM: A values broadcast straight
// from their lanes by the lane-operand multiplies. Layouts in sgemm_kernel.cpp.
//
// A tile's accumulators stay in registers across every k sub-block of a panel: the sub-blocks
// are visited in ascending k, so each element still receives its products one k at a time in
// ascending k, and the slot is read and written once per panel instead of once per sub-block.
#include <ov/neon.h>

#include <cstddef>

#include "sgemm_internal.h"

using kl::kSgemmSlotFloats;
using kl::kSgemmSub;

static_assert(!OV_X86_PATHS, "the x86 build uses sgemm_kernel_x86.cpp");

namespace {

inline int ceilDiv(int a, int b) { return (a + b - 1) / b; }
inline int roundUp(int a, int m) { return ceilDiv(a, m) * m; }

// The tile loops must inline into their callers: a call would keep the accumulators in memory.
#define OV_SGEMM_INLINE inline __attribute__((always_inline))

// The eight accumulators of a 4 x 8 tile: row r, columns 0-3 (c[r][0]) and 4-7 (c[r][1]).
struct Acc8 {
  float32x4_t c00, c01, c10, c11, c20, c21, c30, c31;
};
// The left halves only, for a last strip with at most 4 live columns.
struct Acc4 {
  float32x4_t c0, c1, c2, c3;
};

// Loaders and k loops are overloaded per tile width, so that one tile loop serves both.
inline void loadTile(Acc8& t, const float* c) {
  t = {vld1q_f32(c),      vld1q_f32(c + 4),  vld1q_f32(c + 8),  vld1q_f32(c + 12),
       vld1q_f32(c + 16), vld1q_f32(c + 20), vld1q_f32(c + 24), vld1q_f32(c + 28)};
}
inline void storeTile8(float* c, const Acc8& t) {
  vst1q_f32(c, t.c00);
  vst1q_f32(c + 4, t.c01);
  vst1q_f32(c + 8, t.c10);
  vst1q_f32(c + 12, t.c11);
  vst1q_f32(c + 16, t.c20);
  vst1q_f32(c + 20, t.c21);
  vst1q_f32(c + 24, t.c30);
  vst1q_f32(c + 28, t.c31);
}
inline void loadTile(Acc4& t, const float* c) {
  t = {vld1q_f32(c), vld1q_f32(c + 8), vld1q_f32(c + 16), vld1q_f32(c + 24)};
}
inline void storeTile4(float* c, const Acc4& t) {
  vst1q_f32(c, t.c0);
  vst1q_f32(c + 8, t.c1);
  vst1q_f32(c + 16, t.c2);
  vst1q_f32(c + 24, t.c3);
}

// The k loops and the strip copy: ARMv7 assembly where OV_AARCH32_ASM is 1
// (sgemm_kernel_aarch32.h), else their intrinsic twins here, same signatures.
#if OV_AARCH32_ASM
}  // namespace
#include "sgemm_kernel_aarch32.h"
namespace {
#else
// The same products in the same order through the lane forms of the vector header.
OV_SGEMM_INLINE void kRun(Acc8& t, const float* a, const float* b, int n4) {
  for (; n4 > 0; --n4, a += 16, b += 32) {
    const float32x4_t a0 = vld1q_f32(a), a1 = vld1q_f32(a + 4);
    const float32x4_t a2 = vld1q_f32(a + 8), a3 = vld1q_f32(a + 12);
#define OV_SGEMM_STEP(kk, lohi, lane)                     \
  {                                                       \
    const float32x4_t b0 = vld1q_f32(b + (kk)*8);         \
    const float32x4_t b1 = vld1q_f32(b + (kk)*8 + 4);     \
    t.c00 = ov_vmlaq_lane_f32(t.c00, b0, lohi(a0), lane); \
    t.c01 = ov_vmlaq_lane_f32(t.c01, b1, lohi(a0), lane); \
    t.c10 = ov_vmlaq_lane_f32(t.c10, b0, lohi(a1), lane); \
    t.c11 = ov_vmlaq_lane_f32(t.c11, b1, lohi(a1), lane); \
    t.c20 = ov_vmlaq_lane_f32(t.c20, b0, lohi(a2), lane); \
    t.c21 = ov_vmlaq_lane_f32(t.c21, b1, lohi(a2), lane); \
    t.c30 = ov_vmlaq_lane_f32(t.c30, b0, lohi(a3), lane); \
    t.c31 = ov_vmlaq_lane_f32(t.c31, b1, lohi(a3), lane); \
  }
    OV_SGEMM_STEP(0, vget_low_f32, 0)
    OV_SGEMM_STEP(1, vget_low_f32, 1)
    OV_SGEMM_STEP(2, vget_high_f32, 0)
    OV_SGEMM_STEP(3, vget_high_f32, 1)
#undef OV_SGEMM_STEP
  }
}

OV_SGEMM_INLINE void kRun(Acc4& t, const float* a, const float* b, int n4) {
  for (; n4 > 0; --n4, a += 16, b += 32) {
    const float32x4_t a0 = vld1q_f32(a), a1 = vld1q_f32(a + 4);
    const float32x4_t a2 = vld1q_f32(a + 8), a3 = vld1q_f32(a + 12);
#define OV_SGEMM_STEP(kk, lohi, lane)                   \
  {                                                     \
    const float32x4_t b0 = vld1q_f32(b + (kk)*8);       \
    t.c0 = ov_vmlaq_lane_f32(t.c0, b0, lohi(a0), lane); \
    t.c1 = ov_vmlaq_lane_f32(t.c1, b0, lohi(a1), lane); \
    t.c2 = ov_vmlaq_lane_f32(t.c2, b0, lohi(a2), lane); \
    t.c3 = ov_vmlaq_lane_f32(t.c3, b0, lohi(a3), lane); \
  }
    OV_SGEMM_STEP(0, vget_low_f32, 0)
    OV_SGEMM_STEP(1, vget_low_f32, 1)
    OV_SGEMM_STEP(2, vget_high_f32, 0)
    OV_SGEMM_STEP(3, vget_high_f32, 1)
#undef OV_SGEMM_STEP
  }
}

// Rows of 8 floats of a strip of B (rows floats ld apart) into the packed panel.
OV_SGEMM_INLINE void copyStripRows(const float* src, int ld, float* dst, int rows) {
  for (int k = 0; k < rows; ++k, src += ld, dst += 8) {
    vst1q_f32(dst, vld1q_f32(src));
    vst1q_f32(dst + 4, vld1q_f32(src + 4));
  }
}
#endif

// The k sub-blocks of one panel as seen by one tile: sub-block ks of the tile's A group starts
// at a0 + ks * kSgemmSlotFloats + g * kp * 4 and of its B strip at b0 + ks * kSgemmSlotFloats
// + s * kp * 8, kp being 40 for every sub-block but the last (depth lastKp).
struct KRun {
  int nks;     // k sub-blocks
  int lastKp;  // packed depth of the last one
};

template <bool First, class Acc>
OV_SGEMM_INLINE Acc tileRun(const float* a0, const float* b0, const float* c, int g, int s,
                            KRun k) {
  Acc t{};  // the first K block sums from +0
  if (!First) loadTile(t, c);
  for (int ks = 0; ks < k.nks; ++ks) {
    const int kp = ks + 1 < k.nks ? kSgemmSub : k.lastKp;
    kRun(t, a0 + ks * kSgemmSlotFloats + g * kp * 4, b0 + ks * kSgemmSlotFloats + s * kp * 8,
         kp / 4);
  }
  return t;
}

}  // namespace

extern "C" {

void sgemmKernel4x8(const float* A, const float* B, float* C, int rows, int cols, int K) {
  const int strips = cols / 8;
  const KRun k{1, K};
  for (int g = 0; g < rows / 4; ++g) {
    float* tile = C + g * strips * 32;
    for (int s = 0; s < strips; ++s, tile += 32)
      storeTile8(tile, tileRun<false, Acc8>(A, B, tile, g, s, k));
  }
}

}  // extern "C"

namespace {

// Where the last K block sends a tile: the quadrant's origin in C, with alpha and beta.
struct Out {
  float* C;
  int ldc;
  float alpha, beta;
};

// A finished tile of `live` rows and `cols` live columns (8 means the strip is inside the
// vector part of the write-back) written as sgemmStoreSubBlock writes it: vector products for
// whole strips, scalar ones for the columns of a last partial strip.
OV_SGEMM_INLINE void finishRow(float* o, float32x4_t lo, float32x4_t hi, const Out& out) {
  lo = vmulq_f32(lo, vdupq_n_f32(out.alpha));
  hi = vmulq_f32(hi, vdupq_n_f32(out.alpha));
  if (out.beta != 0.0f) {
    const float32x4_t vb = vdupq_n_f32(out.beta);
    lo = vaddq_f32(lo, vmulq_f32(vld1q_f32(o), vb));
    hi = vaddq_f32(hi, vmulq_f32(vld1q_f32(o + 4), vb));
  }
  vst1q_f32(o, lo);
  vst1q_f32(o + 4, hi);
}

void finishScalar(const float* t, float* o, int live, int cols, const Out& out) {
  for (int r = 0; r < live; ++r, t += 8, o += out.ldc) {
    for (int c = 0; c < cols; ++c) {
      const float p = out.alpha * t[c];
      if (out.beta != 0.0f) {
        const float q = out.beta * o[c];
        o[c] = p + q;
      } else {
        o[c] = p;
      }
    }
  }
}

OV_SGEMM_INLINE void finish8(const Acc8& t, float* o, int live, int cols, const Out& out) {
  if (cols == 8) {
    finishRow(o, t.c00, t.c01, out);
    if (live > 1) finishRow(o + out.ldc, t.c10, t.c11, out);
    if (live > 2) finishRow(o + 2 * out.ldc, t.c20, t.c21, out);
    if (live > 3) finishRow(o + 3 * out.ldc, t.c30, t.c31, out);
    return;
  }
  float tmp[32];
  storeTile8(tmp, t);
  finishScalar(tmp, o, live, cols, out);
}

OV_SGEMM_INLINE void finish4(const Acc4& t, float* o, int live, int cols, const Out& out) {
  float tmp[32];
  storeTile4(tmp, t);
  finishScalar(tmp, o, live, cols, out);
}

// Tiles start from the slot, or from +0 (First: the first K block). Without Last they go back
// to the slot; with Last (the last K block) they go to C instead.
template <bool First, bool Last>
void quadrant(int rows, int cols, int k, const float* A, const float* B, float* C, Out out) {
  const int nrb = ceilDiv(rows, kSgemmSub);
  const int ncb = ceilDiv(cols, kSgemmSub);
  const int nks = ceilDiv(k, kSgemmSub);
  const KRun kr{nks, kl::sgemmPackedDepth(k - (nks - 1) * kSgemmSub)};
  for (int rb = 0; rb < nrb; ++rb) {
    const int re = rows - rb * kSgemmSub < kSgemmSub ? rows - rb * kSgemmSub : kSgemmSub;
    // Rows of a partial block are run to the next multiple of 4 only: the packers zero-pad
    // that far and nothing beyond it is ever written back.
    const int groups = roundUp(re, 4) / 4;
    const float* a = A + rb * nks * kSgemmSlotFloats;
    for (int cb = 0; cb < ncb; ++cb) {
      const int ce = cols - cb * kSgemmSub < kSgemmSub ? cols - cb * kSgemmSub : kSgemmSub;
      const int strips = roundUp(ce, 8) / 8;
      // A last strip with at most 4 live columns runs only its left half: the same products
      // in the same order for every column that is written back.
      const int wide = ce - (strips - 1) * 8 <= 4 ? strips - 1 : strips;
      const float* b = B + cb * nks * kSgemmSlotFloats;
      float* c = C + (rb * ncb + cb) * kSgemmSlotFloats;
      for (int g = 0; g < groups; ++g) {
        float* tile = c + g * strips * 32;
        const int live = re - g * 4 < 4 ? re - g * 4 : 4;
        float* o =
            Last ? out.C + static_cast<ptrdiff_t>(rb * kSgemmSub + g * 4) * out.ldc + cb * kSgemmSub
                 : nullptr;
        for (int s = 0; s < wide; ++s) {
          Acc8 t = tileRun<First, Acc8>(a, b, tile + s * 32, g, s, kr);
          if (Last) {
            finish8(t, o + s * 8, live, ce - s * 8 >= 8 ? 8 : ce - s * 8, out);
          } else {
            storeTile8(tile + s * 32, t);
          }
        }
        if (wide < strips) {
          Acc4 t = tileRun<First, Acc4>(a, b, tile + wide * 32, g, wide, kr);
          if (Last) {
            finish4(t, o + wide * 8, live, ce - wide * 8, out);
          } else {
            storeTile4(tile + wide * 32, t);
          }
        }
      }
    }
  }
}

}  // namespace

extern "C" {

void sgemmCopyStripRows(const float* src, int ld, float* dst, int rows) {
  copyStripRows(src, ld, dst, rows);
}

void sgemmQuadrantPartial(int rows, int cols, int k, const float* A, const float* B, float* C) {
  quadrant<false, false>(rows, cols, k, A, B, C, Out{});
}

void sgemmQuadrantFirst(int rows, int cols, int k, const float* A, const float* B, float* C) {
  quadrant<true, false>(rows, cols, k, A, B, C, Out{});
}

void sgemmQuadrantLast(int rows, int cols, int k, const float* A, const float* B, const float* C,
                       bool fromZero, float* Cout, int ldc, float alpha, float beta) {
  // The slot is only read here (by tiles that do not start from zero).
  float* slot = const_cast<float*>(C);
  const Out out{Cout, ldc, alpha, beta};
  if (fromZero) {
    quadrant<true, true>(rows, cols, k, A, B, slot, out);
  } else {
    quadrant<false, true>(rows, cols, k, A, B, slot, out);
  }
}

}  // extern "C"
