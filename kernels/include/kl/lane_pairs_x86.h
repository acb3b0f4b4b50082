// x86 twins of lane_pairs_neon.h: the same elements, held in order.
#ifndef KL_LANE_PAIRS_X86_H
#define KL_LANE_PAIRS_X86_H

#include "ov/neon.h"

OV_VINLINE float32x4x2_t kl_load8_f32(const float* p) {
  float32x4x2_t v;
  v.val[0] = vld1q_f32(p);
  v.val[1] = vld1q_f32(p + 4);
  return v;
}
OV_VINLINE void kl_store8_f32(float* p, float32x4x2_t v) {
  vst1q_f32(p, v.val[0]);
  vst1q_f32(p + 4, v.val[1]);
}

#endif
