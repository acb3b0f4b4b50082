// The 4x8 tile loop and the quadrant multiply as they run on ARM: A values broadcast straight
// from their lanes by the lane-operand multiplies. Layouts in sgemm_kernel.cpp.
#include <ov/neon.h>

#include "kl/sgemm_internal.h"

using kl::kSgemmSlotFloats;
using kl::kSgemmSub;

static_assert(!OV_X86_PATHS, "the x86 build uses sgemm_kernel_x86.cpp");

namespace {

inline int ceilDiv(int a, int b) { return (a + b - 1) / b; }
inline int roundUp(int a, int m) { return ceilDiv(a, m) * m; }

// One 4 x 8 tile over K: A values broadcast straight from their lanes.
inline void tile4x8(const float* a, const float* b, float* c, int K) {
  float32x4_t c00 = vld1q_f32(c), c01 = vld1q_f32(c + 4);
  float32x4_t c10 = vld1q_f32(c + 8), c11 = vld1q_f32(c + 12);
  float32x4_t c20 = vld1q_f32(c + 16), c21 = vld1q_f32(c + 20);
  float32x4_t c30 = vld1q_f32(c + 24), c31 = vld1q_f32(c + 28);
  for (int q = 0; q < K; q += 4, a += 16, b += 32) {
    const float32x4_t a0 = vld1q_f32(a), a1 = vld1q_f32(a + 4);
    const float32x4_t a2 = vld1q_f32(a + 8), a3 = vld1q_f32(a + 12);
#define OV_SGEMM_STEP(kk, lohi, lane)                                         \
  {                                                                           \
    const float32x4_t b0 = vld1q_f32(b + (kk) * 8);                          \
    const float32x4_t b1 = vld1q_f32(b + (kk) * 8 + 4);                      \
    c00 = ov_vmlaq_lane_f32(c00, b0, lohi(a0), lane);                         \
    c01 = ov_vmlaq_lane_f32(c01, b1, lohi(a0), lane);                         \
    c10 = ov_vmlaq_lane_f32(c10, b0, lohi(a1), lane);                         \
    c11 = ov_vmlaq_lane_f32(c11, b1, lohi(a1), lane);                         \
    c20 = ov_vmlaq_lane_f32(c20, b0, lohi(a2), lane);                         \
    c21 = ov_vmlaq_lane_f32(c21, b1, lohi(a2), lane);                         \
    c30 = ov_vmlaq_lane_f32(c30, b0, lohi(a3), lane);                         \
    c31 = ov_vmlaq_lane_f32(c31, b1, lohi(a3), lane);                         \
  }
    OV_SGEMM_STEP(0, vget_low_f32, 0)
    OV_SGEMM_STEP(1, vget_low_f32, 1)
    OV_SGEMM_STEP(2, vget_high_f32, 0)
    OV_SGEMM_STEP(3, vget_high_f32, 1)
#undef OV_SGEMM_STEP
  }
  vst1q_f32(c, c00); vst1q_f32(c + 4, c01);
  vst1q_f32(c + 8, c10); vst1q_f32(c + 12, c11);
  vst1q_f32(c + 16, c20); vst1q_f32(c + 20, c21);
  vst1q_f32(c + 24, c30); vst1q_f32(c + 28, c31);
}

// The left half of a 4 x 8 tile: for a last strip with at most 4 live columns. The right
// half of the tile is left as it is; it is never written back.
inline void tile4x4(const float* a, const float* b, float* c, int K) {
  float32x4_t c0 = vld1q_f32(c), c1 = vld1q_f32(c + 8);
  float32x4_t c2 = vld1q_f32(c + 16), c3 = vld1q_f32(c + 24);
  for (int q = 0; q < K; q += 4, a += 16, b += 32) {
    const float32x4_t a0 = vld1q_f32(a), a1 = vld1q_f32(a + 4);
    const float32x4_t a2 = vld1q_f32(a + 8), a3 = vld1q_f32(a + 12);
#define OV_SGEMM_STEP(kk, lohi, lane)                                         \
  {                                                                           \
    const float32x4_t b0 = vld1q_f32(b + (kk) * 8);                          \
    c0 = ov_vmlaq_lane_f32(c0, b0, lohi(a0), lane);                           \
    c1 = ov_vmlaq_lane_f32(c1, b0, lohi(a1), lane);                           \
    c2 = ov_vmlaq_lane_f32(c2, b0, lohi(a2), lane);                           \
    c3 = ov_vmlaq_lane_f32(c3, b0, lohi(a3), lane);                           \
  }
    OV_SGEMM_STEP(0, vget_low_f32, 0)
    OV_SGEMM_STEP(1, vget_low_f32, 1)
    OV_SGEMM_STEP(2, vget_high_f32, 0)
    OV_SGEMM_STEP(3, vget_high_f32, 1)
#undef OV_SGEMM_STEP
  }
  vst1q_f32(c, c0); vst1q_f32(c + 8, c1);
  vst1q_f32(c + 16, c2); vst1q_f32(c + 24, c3);
}

// One group of 4 rows across the strips of a C sub-block (A: the group's packed rows). A last strip with at most 4 live columns runs only its
// left half: same products in the same order for every column that is written back.
inline void groupRow(const float* a, const float* b, float* c, int strips, bool narrowLast,
                     int K) {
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
    for (int s = 0; s < strips; ++s, tile += 32) tile4x8(ag, B + s * K * 8, tile, K);
  }
}

void sgemmQuadrantPartial(int rows, int cols, int k, const float* A, const float* B, float* C) {
  const int nrb = ceilDiv(rows, kSgemmSub);
  const int ncb = ceilDiv(cols, kSgemmSub);
  const int nks = ceilDiv(k, kSgemmSub);
  for (int rb = 0; rb < nrb; ++rb) {
    const int re = rows - rb * kSgemmSub < kSgemmSub ? rows - rb * kSgemmSub : kSgemmSub;
    // Rows of a partial block are run to the next multiple of 4 only: the packers zero-pad
    // that far and nothing beyond it is ever written back.
    const int kr = roundUp(re, 4);
    for (int ks = 0; ks < nks; ++ks) {
      const int ke = k - ks * kSgemmSub < kSgemmSub ? k - ks * kSgemmSub : kSgemmSub;
      const int kp = kl::sgemmPackedDepth(ke);
      const float* a = A + (rb * nks + ks) * kSgemmSlotFloats;
      for (int cb = 0; cb < ncb; ++cb) {
        const int ce = cols - cb * kSgemmSub < kSgemmSub ? cols - cb * kSgemmSub : kSgemmSub;
        const int strips = roundUp(ce, 8) / 8;
        const bool narrowLast = ce - (strips - 1) * 8 <= 4;
        const float* b = B + (cb * nks + ks) * kSgemmSlotFloats;
        float* c = C + (rb * ncb + cb) * kSgemmSlotFloats;
        for (int g = 0; g < kr / 4; ++g) {
          const float* ag = a + g * kp * 4;
          groupRow(ag, b, c + g * strips * 32, strips, narrowLast, kp);
        }
      }
    }
  }
}

}  // extern "C"
