// The pooling kernels' maxima as they run on ARM.
#ifndef KL_POOLING_SIMD_NEON_H
#define KL_POOLING_SIMD_NEON_H

#include <ov/neon.h>

namespace kl {

// The running maximum of a window's lanes: NEON's, which lets a NaN through.
inline float32x4_t poolMax(float32x4_t acc, float32x4_t c) { return vmaxq_f32(acc, c); }

// A float's place in the order of "greater than" as a signed integer: the magnitude, negated
// for negative values, so that both zeros share 0. Meaningful for values that are not NaN.
inline int32x4_t poolOrderKey(int32x4_t bits, int32x4_t magnitude) {
  const int32x4_t sign = vshrq_n_s32(bits, 31);
  return vsubq_s32(veorq_s32(magnitude, sign), sign);
}

// All ones where c > acc, as the scalar comparison decides it (false where either is NaN).
// Compared as integers: GCC lowers vcgtq_f32 to four scalar compares on ARMv7 (and a NEON float
// compare would treat subnormals as zero).
inline uint32x4_t poolGreater(float32x4_t c, float32x4_t acc) {
  const int32x4_t absMask = vdupq_n_s32(0x7fffffff), inf = vdupq_n_s32(0x7f800000);
  const int32x4_t ab = vreinterpretq_s32_f32(acc), cb = vreinterpretq_s32_f32(c);
  const int32x4_t am = vandq_s32(ab, absMask), cm = vandq_s32(cb, absMask);
  const uint32x4_t nan = vorrq_u32(vcgtq_s32(am, inf), vcgtq_s32(cm, inf));
  return vbicq_u32(vcgtq_s32(poolOrderKey(cb, cm), poolOrderKey(ab, am)), nan);
}

// The larger value kept only when strictly greater (NaN taps are skipped): the scalar rule.
inline float32x4_t poolOrderedMax(float32x4_t acc, float32x4_t c) {
  return vbslq_f32(poolGreater(c, acc), c, acc);
}

// The scalar rule costs about 14 instructions a tap here: maxima that may take it try the NEON
// maximum first and check the lanes.
constexpr bool kPoolOrderedMaxIsCheap = false;

}  // namespace kl

#endif
