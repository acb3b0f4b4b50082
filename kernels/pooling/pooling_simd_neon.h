// The pooling kernels' maxima as they run on ARM.
#ifndef KL_POOLING_SIMD_NEON_H
#define KL_POOLING_SIMD_NEON_H

#include <ov/neon.h>

namespace kl {

// The running maximum of a window's lanes: NEON's, which lets a NaN through.
inline float32x4_t poolMax(float32x4_t acc, float32x4_t c) { return vmaxq_f32(acc, c); }

// The larger value kept only when strictly greater (NaN taps are skipped): the scalar rule.
inline float32x4_t poolOrderedMax(float32x4_t acc, float32x4_t c) {
  return vbslq_f32(vcgtq_f32(c, acc), c, acc);
}

}  // namespace kl

#endif
