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

/* A rectifier that a producing kernel (a convolution) applies to its results as it stores them,
 * in the vector form on every element, lane by lane, the row ends included (one element in lane
 * 0 of a vector). Its caller takes this only where the rectifier kernel would use the vector
 * form on every element (an element count that is a multiple of 4, one thread), so that the
 * stores give that kernel's bytes. form: KL_STORE_PLAIN (none), KL_STORE_RELU, KL_STORE_LEAKY. */
enum { KL_STORE_PLAIN = 0, KL_STORE_RELU = 1, KL_STORE_LEAKY = 2 };
typedef struct KlStoreRectifier {
  int form;
  float slope;
} KlStoreRectifier;

#ifdef __cplusplus
template <int R>
static inline __attribute__((always_inline)) float32x4_t kl_store_lanes(float32x4_t x,
                                                                        float32x4_t slope) {
  if constexpr (R == KL_STORE_RELU)
    return kl_relu_lanes(x);
  else if constexpr (R == KL_STORE_LEAKY)
    return kl_leaky_lanes(x, slope);
  else
    return x;
}
template <int R>
static inline __attribute__((always_inline)) float kl_store_one(float x, float32x4_t slope) {
  if constexpr (R == KL_STORE_PLAIN)
    return x;
  else
    return vgetq_lane_f32(kl_store_lanes<R>(vdupq_n_f32(x), slope), 0);
}
#endif

#endif
