// Structure loads and stores of the Winograd stages, and the transform constants as vector
// lanes: each structure access is one instruction (or two), each multiply-add by a constant one
// lane-operand VMLA or VMLS. x86 twin: winograd_x86.h. Included inside winograd.cpp's unnamed
// namespace.
#ifndef KL_WINOGRAD_NEON_H
#define KL_WINOGRAD_NEON_H

constexpr bool kLaneConstants = true;

// val[k][i] = p[4i + k].
KL_WINOGRAD_INLINE float32x4x4_t load4Deinterleaved(const float* p) { return vld4q_f32(p); }

// val[k][i] = p[2i + k].
KL_WINOGRAD_INLINE float32x4x2_t load2Deinterleaved(const float* p) { return vld2q_f32(p); }

// p[2i + k] = v[k][i].
KL_WINOGRAD_INLINE void store2Interleaved(float* p, float32x4_t v0, float32x4_t v1) {
  vst2q_f32(p, (float32x4x2_t{{v0, v1}}));
}

// p[4i + k] = v[k][i].
KL_WINOGRAD_INLINE void store4Interleaved(float* p, float32x4_t v0, float32x4_t v1, float32x4_t v2,
                                          float32x4_t v3) {
  vst4q_f32(p, (float32x4x4_t{{v0, v1, v2, v3}}));
}

#endif
