// x86 twin of winograd_neon.h: the vector header spells structure loads and stores as element
// loops, so here the same data moves through plain loads and stores around a transpose, a zip
// or an unzip, and the transform constants are immediate operands. Same values in the same
// places; the Winograd tests hold both builds to the same scalar references. Included
// inside winograd.cpp's unnamed namespace, after transpose4.
#ifndef KL_WINOGRAD_X86_H
#define KL_WINOGRAD_X86_H

constexpr bool kLaneConstants = false;

// val[k][i] = p[4i + k].
KL_WINOGRAD_INLINE float32x4x4_t load4Deinterleaved(const float* p) {
  return transpose4(vld1q_f32(p), vld1q_f32(p + 4), vld1q_f32(p + 8), vld1q_f32(p + 12));
}

// val[k][i] = p[2i + k].
KL_WINOGRAD_INLINE float32x4x2_t load2Deinterleaved(const float* p) {
  return vuzpq_f32(vld1q_f32(p), vld1q_f32(p + 4));
}

// p[2i + k] = v[k][i].
KL_WINOGRAD_INLINE void store2Interleaved(float* p, float32x4_t v0, float32x4_t v1) {
  const float32x4x2_t z = vzipq_f32(v0, v1);
  vst1q_f32(p, z.val[0]);
  vst1q_f32(p + 4, z.val[1]);
}

// p[4i + k] = v[k][i].
KL_WINOGRAD_INLINE void store4Interleaved(float* p, float32x4_t v0, float32x4_t v1, float32x4_t v2,
                                          float32x4_t v3) {
  const float32x4x4_t t = transpose4(v0, v1, v2, v3);
  for (int i = 0; i < 4; ++i) vst1q_f32(p + 4 * i, t.val[i]);
}

#endif
