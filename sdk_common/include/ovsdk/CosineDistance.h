// Feature distances. The cosine distance of two L2-normalised representations is their dot
// product.
#ifndef OVSDK_COSINE_DISTANCE_H
#define OVSDK_COSINE_DISTANCE_H

#include <ov/assert.h>
#include <ov/neon.h>

#include <cstddef>

namespace ovsdk {
namespace recognition {

class DistanceBase {
 public:
  virtual ~DistanceBase() = default;
};

}  // namespace recognition

class CosineDistance : public recognition::DistanceBase {
 public:
  // Summation order (binding, so that every target gives the same bits): two four-lane
  // accumulators take values 8i..8i+3 and 8i+4..8i+7 with unfused multiply-adds; they are
  // added lane by lane, the lanes summed as (l0 + l1) + (l2 + l3), and the remaining values
  // added one by one. The sizes are equal in every call (the callers check the records).
  static float Compare(const float* a, size_t Representation0Size, const float* b,
                       size_t Representation1Size) {
    OV_ASSERT(Representation0Size == Representation1Size);
    const size_t n = Representation0Size;
    size_t i = 0;
    float sum = 0.0f;
    if (n >= 8) {
      float32x4_t acc0 = vdupq_n_f32(0.0f), acc1 = vdupq_n_f32(0.0f);
      for (; i + 8 <= n; i += 8) {
        acc0 = ov_vmlaq_f32(acc0, vld1q_f32(a + i), vld1q_f32(b + i));
        acc1 = ov_vmlaq_f32(acc1, vld1q_f32(a + i + 4), vld1q_f32(b + i + 4));
      }
      const float32x4_t acc = vaddq_f32(acc0, acc1);
      sum = (vgetq_lane_f32(acc, 0) + vgetq_lane_f32(acc, 1)) +
            (vgetq_lane_f32(acc, 2) + vgetq_lane_f32(acc, 3));
    }
    for (; i < n; ++i) sum += a[i] * b[i];
    return sum;
  }
};

}  // namespace ovsdk

#endif
