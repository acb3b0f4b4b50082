// Rectifiers: four-lane groups, then the remaining elements one at a time. The vector maximum
// takes zero as its second operand so that -0 gives +0 on every target.
#include "kl/activation_kernels.h"

#include <cstddef>

#include "ov/neon.h"

void reluKernel(const float* input, int32_t count, float* output) {
  const float32x4_t zero = vdupq_n_f32(0.0f);
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) vst1q_f32(output + i, vmaxq_f32(vld1q_f32(input + i), zero));
  for (; i < count; ++i) {
    const float x = input[i];
    output[i] = x > 0.0f ? x : 0.0f;
  }
}

void leakyReluKernel(const float* input, int32_t count, float slope, float* output) {
  const float32x4_t zero = vdupq_n_f32(0.0f);
  const float32x4_t s = vdupq_n_f32(slope);
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const float32x4_t x = vld1q_f32(input + i);
    vst1q_f32(output + i, ov_vmlaq_f32(vmaxq_f32(x, zero), s, vminq_f32(x, zero)));
  }
  for (; i < count; ++i) {
    const float x = input[i];
    output[i] = x > 0.0f ? x : (x < 0.0f ? slope * x : 0.0f);
  }
}

void preluKernel(const float* input, int32_t n, int32_t C, int32_t planeSize, const float* slopes,
                 float* output) {
  for (int32_t i = 0; i < n; ++i)
    for (int32_t c = 0; c < C; ++c) {
      const ptrdiff_t off = (static_cast<ptrdiff_t>(i) * C + c) * planeSize;
      leakyReluKernel(input + off, planeSize, slopes[c], output + off);
    }
}
