// Eltwise N-input kernels: four results stay in one register across all n inputs, so every
// input element is loaded once and the output written once.
#include "kl/eltwise_kernels.h"

#include <cstddef>
#include <cfloat>

#include "ov/neon.h"

namespace {

enum class Op { kMax, kSum, kProd };

template <Op op>
inline float startValue() {
  return op == Op::kMax ? -FLT_MAX : (op == Op::kSum ? 0.0f : 1.0f);
}

template <Op op, bool scaled>
void eltwiseRun(uint32_t n, uint32_t begin, uint32_t end, const float* const* inputs, float* out,
                const float* coeffs, float alpha, float beta) {
  if (end <= begin) return;
  const bool readOut = scaled && beta != 0.0f;
  const float32x4_t va = vdupq_n_f32(alpha);
  const float32x4_t vb = vdupq_n_f32(beta);
  uint32_t i = begin;
  for (; end - i >= 4; i += 4) {
    float32x4_t r = vdupq_n_f32(startValue<op>());
    for (uint32_t k = 0; k < n; ++k) {
      const float32x4_t v = vld1q_f32(inputs[k] + i);
      if (op == Op::kMax)
        r = vmaxq_f32(r, v);
      else if (op == Op::kSum)
        r = ov_vmlaq_n_f32(r, v, coeffs[k]);
      else
        r = vmulq_f32(r, v);
    }
    if (scaled) {
      r = vmulq_f32(va, r);
      if (readOut) r = vaddq_f32(r, vmulq_f32(vb, vld1q_f32(out + i)));
    }
    vst1q_f32(out + i, r);
  }
  for (; i < end; ++i) {
    float r = startValue<op>();
    for (uint32_t k = 0; k < n; ++k) {
      const float v = inputs[k][i];
      if (op == Op::kMax) {
        if (v > r) r = v;
      } else if (op == Op::kSum) {
        r = r + coeffs[k] * v;
      } else {
        r = r * v;
      }
    }
    if (scaled) r = readOut ? alpha * r + beta * out[i] : alpha * r;
    out[i] = r;
  }
}

}  // namespace

void eltwiseMaxN(uint32_t n, uint32_t begin, uint32_t end, const float* const* inputs, float* out) {
  eltwiseRun<Op::kMax, false>(n, begin, end, inputs, out, nullptr, 1.0f, 0.0f);
}
void eltwiseMaxNScaled(uint32_t n, uint32_t begin, uint32_t end, const float* const* inputs,
                       float* out, float alpha, float beta) {
  eltwiseRun<Op::kMax, true>(n, begin, end, inputs, out, nullptr, alpha, beta);
}
void eltwiseWeightedSumN(uint32_t n, uint32_t begin, uint32_t end, const float* const* inputs,
                         float* out, const float* coeffs) {
  eltwiseRun<Op::kSum, false>(n, begin, end, inputs, out, coeffs, 1.0f, 0.0f);
}
void eltwiseWeightedSumNScaled(uint32_t n, uint32_t begin, uint32_t end, const float* const* inputs,
                               float* out, const float* coeffs, float alpha, float beta) {
  eltwiseRun<Op::kSum, true>(n, begin, end, inputs, out, coeffs, alpha, beta);
}
void eltwiseProdN(uint32_t n, uint32_t begin, uint32_t end, const float* const* inputs,
                  float* out) {
  eltwiseRun<Op::kProd, false>(n, begin, end, inputs, out, nullptr, 1.0f, 0.0f);
}
void eltwiseProdNScaled(uint32_t n, uint32_t begin, uint32_t end, const float* const* inputs,
                        float* out, float alpha, float beta) {
  eltwiseRun<Op::kProd, true>(n, begin, end, inputs, out, nullptr, alpha, beta);
}
