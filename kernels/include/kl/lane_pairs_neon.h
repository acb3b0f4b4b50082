// The eight-float loads and stores of lane_pairs.h as they run on ARM.
#ifndef KL_LANE_PAIRS_NEON_H
#define KL_LANE_PAIRS_NEON_H

#include "ov/neon.h"

OV_VINLINE float32x4x2_t kl_load8_f32(const float* p) { return vld2q_f32(p); }
OV_VINLINE void kl_store8_f32(float* p, float32x4x2_t v) { vst2q_f32(p, v); }

#endif
