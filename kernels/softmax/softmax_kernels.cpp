// Single-precision exponential (range reduction by ln 2, degree-5 polynomial, power of two
// built in the exponent field) and the softmax step kernels.
#include "kl/softmax_kernels.h"

#include <cstddef>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "ov/neon.h"

namespace {

// Turns a row of scores into softmax weights through separate passes: find the maximum, subtract
// it, take exponentials while summing them, then scale by the reciprocal of that sum. The passes
// share no state; the caller carries the maximum and the sum from one to the next. Whole groups of
// four go through NEON and the remainder through scalar code, and the two exponentials round
// differently. An element's last bits can therefore depend on its position, so splitting a row
// differently can change results.
constexpr float kExpHi = 88.3762589f;
constexpr float kExpLo = -88.3762589f;
constexpr float kLog2e = 1.44269502f;
// kC1 and kC2 add up to ln 2. kC1 has so few significant bits that f * kC1 is exact, which keeps
// the reduced argument accurate when x is large.
constexpr float kC1 = 0.693359375f;
constexpr float kC2 = -2.12194442e-4f;
constexpr float kP0 = 1.98756912e-4f;
constexpr float kP1 = 1.39819994e-3f;
constexpr float kP2 = 8.33345205e-3f;
constexpr float kP3 = 4.16657962e-2f;
constexpr float kP4 = 1.66666657e-1f;
constexpr float kP5 = 0.5f;
constexpr float kExpOverflow = 2.40614363e+38f;

// Gives 2^n for n from -126 to 127: n = 3 puts 130 in the exponent field, which is 8.0. At n =
// -127 the field is 0 and the result is 0.0, so expTail(-88) returns 0.
inline float scaleOf(int n) {
  const uint32_t bits = static_cast<uint32_t>(n + 127) << 23;
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

inline float expTail(float x) {
  // A NaN fails both range tests below and would reach the conversion to int, which is undefined
  // for it.
  if (x != x) return x;
  if (x > kExpHi) return kExpOverflow;
  if (x < kExpLo) return 0.0f;
  const float t = x * kLog2e;
  // Rounds to the nearest integer, leaving r within about half of ln 2 of zero. For x = 1, t is
  // 1.4427, f is 1 and r is 0.3069; exp(r) is 1.3591, doubled to 2.7183.
  const float f = static_cast<float>(std::floor(static_cast<double>(t) + 0.5));
  const float r = (x - f * kC1) - f * kC2;
  const int n = static_cast<int>(f);  // |f| <= 128 after the clamps above
  const double rd = r;
  const double rr = static_cast<double>(r * r);
  double y = 1.9875691500e-4 * rd + 1.3981999507e-3;
  y = y * rd + 8.3334519073e-3;
  y = y * rd + 4.1665795894e-2;
  y = y * rd + 1.6666665459e-1;
  y = y * rd + 5.0000001201e-1;
  double e = rd + y * rr;
  e = e + 1.0;
  return static_cast<float>(e) * scaleOf(n);
}

inline float32x4_t expLanes(float32x4_t x) {
  // ARMv7 NEON flushes subnormal operands and results; do it explicitly so every target agrees.
  x = ov_vflushq_f32(x);
  x = vminq_f32(x, vdupq_n_f32(kExpHi));
  x = vmaxq_f32(x, vdupq_n_f32(kExpLo));
  const float32x4_t fx = ov_vmlaq_f32(vdupq_n_f32(0.5f), x, vdupq_n_f32(kLog2e));
  // The conversion truncates toward zero, so negative fractions come out one too high. The mask
  // selects 1.0 in just those lanes: -1.3 truncates to -1, which is greater, and becomes -2.
  float32x4_t f = vcvtq_f32_s32(vcvtq_s32_f32(fx));
  const uint32x4_t gt = vcgtq_f32(f, fx);
  f = vsubq_f32(f, vreinterpretq_f32_u32(vandq_u32(gt, vreinterpretq_u32_f32(vdupq_n_f32(1.0f)))));
  const int32x4_t n = vcvtq_s32_f32(f);
  float32x4_t r = ov_vmlsq_f32(x, f, vdupq_n_f32(kC1));
  r = ov_vmlsq_f32(r, f, vdupq_n_f32(kC2));
  float32x4_t y = ov_vmlaq_f32(vdupq_n_f32(kP1), vdupq_n_f32(kP0), r);
  y = ov_vmlaq_f32(vdupq_n_f32(kP2), y, r);
  y = ov_vmlaq_f32(vdupq_n_f32(kP3), y, r);
  y = ov_vmlaq_f32(vdupq_n_f32(kP4), y, r);
  y = ov_vmlaq_f32(vdupq_n_f32(kP5), y, r);
  float32x4_t e = ov_vmlaq_f32(r, y, vmulq_f32(r, r));
  e = vaddq_f32(e, vdupq_n_f32(1.0f));
  const int32x4_t bits = vshlq_n_s32(vaddq_s32(n, vdupq_n_s32(127)), 23);
  return ov_vflushq_f32(vmulq_f32(e, vreinterpretq_f32_s32(bits)));
}

}  // namespace

// x and y may be the same array, as each group is loaded before it is stored.
void vecExp(int n, const float* x, float* y) {
  if (n <= 0) return;
  int i = 0;
  for (; i + 4 <= n; i += 4) vst1q_f32(y + i, expLanes(vld1q_f32(x + i)));
  for (; i < n; ++i) y[i] = expTail(x[i]);
}

// An empty row gives -FLT_MAX.
void softmaxMaxKernel(uint32_t n, const float* x, float* out) {
  float32x4_t lanes = vdupq_n_f32(-FLT_MAX);
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) lanes = vmaxq_f32(lanes, vld1q_f32(x + i));
  float m = -FLT_MAX;
  for (; i < n; ++i)
    if (x[i] > m) m = x[i];
  float l[4];
  vst1q_f32(l, lanes);
  for (int k = 0; k < 4; ++k)
    if (l[k] > m) m = l[k];
  *out = m;
}

void softmaxSubtractKernel(uint32_t n, float s, const float* x, float* y) {
  const float32x4_t vs = vdupq_n_f32(s);
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) vst1q_f32(y + i, vsubq_f32(vld1q_f32(x + i), vs));
  for (; i < n; ++i) y[i] = x[i] - s;
}

void softmaxExpSumKernel(uint32_t n, const float* x, float* y, float* sumOut) {
  // vecExp takes a signed count: go in whole groups of four below INT32_MAX so that the lane
  // and tail split stays the one of a single call.
  constexpr uint32_t kChunk = 0x40000000u;
  uint32_t done = 0;
  // The strict comparison leaves at most kChunk values for the last call, and n - done cannot
  // wrap.
  for (; n - done > kChunk; done += kChunk) vecExp(static_cast<int>(kChunk), x + done, y + done);
  vecExp(static_cast<int>(n - done), x + done, y + done);
  // Float addition is not associative, so this order fixes the sum's last bits. For n = 10, lane 0
  // adds y[0] and y[4], while y[8] and y[9] form the tail, added last.
  float32x4_t acc = vdupq_n_f32(0.0f);
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) acc = vaddq_f32(acc, vld1q_f32(y + i));
  float tail = 0.0f;
  for (; i < n; ++i) tail += y[i];
  *sumOut = (((vgetq_lane_f32(acc, 0) + vgetq_lane_f32(acc, 1)) + vgetq_lane_f32(acc, 2)) +
             vgetq_lane_f32(acc, 3)) +
            tail;
}

void softmaxScaleKernel(uint32_t n, float s, float* y) {
  // Multiplying by a rounded reciprocal can differ from y[i] / s in the last bit. s must not be 0.
  const float r = 1.0f / s;
  const float32x4_t vr = vdupq_n_f32(r);
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) vst1q_f32(y + i, vmulq_f32(vld1q_f32(y + i), vr));
  for (; i < n; ++i) y[i] = y[i] * r;
}
