// The rectifiers' arithmetic, one definition for every kernel that applies them: the vector
// form on groups of four, the scalar form on the elements after the last group. A kernel that
// applies a rectifier to its own results (a fused store) uses these with the same split into
// groups as the rectifier kernels, so that its output is bit for bit theirs.
#ifndef KL_RECTIFIER_FORMS_H
#define KL_RECTIFIER_FORMS_H

#include "ov/neon.h"

// The vector maximum takes zero as its second operand so that -0 gives +0 on every target.
OV_VINLINE float32x4_t kl_relu_lanes(float32x4_t x) { return vmaxq_f32(x, vdupq_n_f32(0.0f)); }
OV_VINLINE float32x4_t kl_leaky_lanes(float32x4_t x, float32x4_t slope) {
  const float32x4_t zero = vdupq_n_f32(0.0f);
  return ov_vmlaq_f32(vmaxq_f32(x, zero), slope, vminq_f32(x, zero));
}
static inline float kl_relu_scalar(float x) { return x > 0.0f ? x : 0.0f; }
static inline float kl_leaky_scalar(float x, float slope) {
  return x > 0.0f ? x : (x < 0.0f ? slope * x : 0.0f);
}

#endif
