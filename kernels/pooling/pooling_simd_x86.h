// x86 twins of pooling_simd_neon.h, same bits; tested against the NEON build.
#ifndef KL_POOLING_SIMD_X86_H
#define KL_POOLING_SIMD_X86_H

#include <ov/neon.h>

#include <smmintrin.h>

namespace kl {

// NEON's maximum lets a NaN through. SIMDe spends about six instructions on it; on SSE the same
// bits come from maxps (the tap on a tie or a NaN tap) with the accumulator kept where it
// already holds a NaN.
inline float32x4_t poolMax(float32x4_t acc, float32x4_t c) {
  const __m128 a = simde_float32x4_to_m128(acc);
  const __m128 m = _mm_max_ps(a, simde_float32x4_to_m128(c));
  return simde_float32x4_from_m128(_mm_blendv_ps(m, a, _mm_cmpunord_ps(a, a)));
}

// cmpgtps is the scalar comparison (false where either is NaN).
inline uint32x4_t poolGreater(float32x4_t c, float32x4_t acc) { return vcgtq_f32(c, acc); }

// maxps gives its second operand unless the first is strictly greater: the scalar rule.
inline float32x4_t poolOrderedMax(float32x4_t acc, float32x4_t c) {
  return simde_float32x4_from_m128(
      _mm_max_ps(simde_float32x4_to_m128(c), simde_float32x4_to_m128(acc)));
}

// One instruction: the maxima that may take the scalar rule take it straight away.
constexpr bool kPoolOrderedMaxIsCheap = true;

}  // namespace kl

#endif
