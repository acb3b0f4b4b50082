// Eltwise N-input kernels: four results stay in one register across all n inputs, so every
// input element is loaded once and the output written once.
#include "kl/eltwise_kernels.h"

#include <cstddef>
#include <cfloat>

#include "kl/lane_pairs.h"
#include "kl/rectifier_forms.h"
#include "ov/neon.h"

namespace {

// Folds n input arrays into one output by maximum, weighted sum or product, optionally scaled by
// alpha and beta or passed through a rectifier. The public functions choose template arguments for
// eltwiseRun, which settles the operation at compile time. It hands two to four unscaled inputs to
// eltwiseFixed for the groups of eight, then finishes the range in groups of four and single
// elements. Indices are absolute, so a caller can split one array into [begin, end) ranges that
// share the same pointers.
enum class Op { kMax, kSum, kProd };
// A rectifier applied to each result before it is stored (the fused Eltwise + ReLU pass).
enum class Rect { kNone, kRelu, kLeaky };

template <Op op>
inline float startValue() {
  // The value that leaves the first finite input unchanged under each operation; with n = 0 it is
  // the result itself.
  return op == Op::kMax ? -FLT_MAX : (op == Op::kSum ? 0.0f : 1.0f);
}

template <Op op>
OV_VINLINE float32x4_t combine(float32x4_t r, float32x4_t v, float32x4_t c) {
  // c matters to the sum alone; the other operations ignore it.
  if (op == Op::kMax) return vmaxq_f32(r, v);
  if (op == Op::kSum) return ov_vmlaq_f32(r, v, c);
  return vmulq_f32(r, v);
}

template <Rect rect>
OV_VINLINE float32x4_t rectify(float32x4_t r, float32x4_t slope) {
  if (rect == Rect::kRelu) return kl_relu_lanes(r);
  if (rect == Rect::kLeaky) return kl_leaky_lanes(r, slope);
  return r;
}

template <Rect rect>
inline float rectify(float r, float slope) {
  if (rect == Rect::kRelu) return kl_relu_scalar(r);
  if (rect == Rect::kLeaky) return kl_leaky_scalar(r, slope);
  return r;
}

// Two to four unscaled inputs (the residual and dense-block sums and the maxima of most
// networks): the input pointers and coefficients stay in registers and eight results are made
// per step (eight-float loads and stores, kl/lane_pairs.h), with the same operations in the
// same order per element as the general loop below.
template <Op op, Rect rect, uint32_t N>
uint32_t eltwiseFixed(uint32_t begin, uint32_t end, const float* const* inputs, float* out,
                      const float* coeffs, float32x4_t slope) {
  const float* in[N];
  float32x4_t c[N];
  for (uint32_t k = 0; k < N; ++k) {
    in[k] = inputs[k];
    // coeffs may be null for a maximum, so it is read for sums only.
    c[k] = vdupq_n_f32(op == Op::kSum ? coeffs[k] : 0.0f);
  }
  const float32x4_t start = vdupq_n_f32(startValue<op>());
  uint32_t i = begin;
  // Subtracting keeps the test free of overflow near the top of uint32_t. It relies on begin <=
  // end, which eltwiseRun has checked.
  for (; end - i >= 8; i += 8) {
    float32x4x2_t r = {{start, start}};
#pragma GCC unroll 4
    for (uint32_t k = 0; k < N; ++k) {
      const float32x4x2_t v = kl_load8_f32(in[k] + i);
      r.val[0] = combine<op>(r.val[0], v.val[0], c[k]);
      r.val[1] = combine<op>(r.val[1], v.val[1], c[k]);
    }
    r.val[0] = rectify<rect>(r.val[0], slope);
    r.val[1] = rectify<rect>(r.val[1], slope);
    kl_store8_f32(out + i, r);
  }
  // First index not yet written, where the caller's loops carry on. For the range 0 to 21 it is
  // 16; the four-lane loop then does 16 to 19 and the scalar loop 20.
  return i;
}

template <Op op, bool scaled, Rect rect = Rect::kNone>
void eltwiseRun(uint32_t n, uint32_t begin, uint32_t end, const float* const* inputs, float* out,
                const float* coeffs, float alpha, float beta, float slope = 0.0f) {
  static_assert(!scaled || rect == Rect::kNone, "a rectified pass is unscaled");
  if (end <= begin) return;
  // With beta zero the old output is never loaded, so out may be uninitialised.
  const bool readOut = scaled && beta != 0.0f;
  const float32x4_t va = vdupq_n_f32(alpha);
  const float32x4_t vb = vdupq_n_f32(beta);
  const float32x4_t vs = vdupq_n_f32(slope);
  uint32_t i = begin;
  // At most one of the three tests matches. Products, scaled passes and other values of n start
  // the general loop at begin.
  if (!scaled && op != Op::kProd) {
    if (n == 2) i = eltwiseFixed<op, rect, 2>(begin, end, inputs, out, coeffs, vs);
    if (n == 3) i = eltwiseFixed<op, rect, 3>(begin, end, inputs, out, coeffs, vs);
    if (n == 4) i = eltwiseFixed<op, rect, 4>(begin, end, inputs, out, coeffs, vs);
  }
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
    // The inputs of a group are loaded before its store, so out may be the same array as one of
    // the inputs. An overlap at a different offset would read results already written.
    vst1q_f32(out + i, rectify<rect>(r, vs));
  }
  for (; i < end; ++i) {
    float r = startValue<op>();
    for (uint32_t k = 0; k < n; ++k) {
      const float v = inputs[k][i];
      if (op == Op::kMax) {
        if (v > r) r = v;
      } else if (op == Op::kSum) {
        // Adds the inputs in ascending k from the same start as the vector loops; keep that order,
        // since reordering a float sum can change its result.
        r = r + coeffs[k] * v;
      } else {
        r = r * v;
      }
    }
    if (scaled) r = readOut ? alpha * r + beta * out[i] : alpha * r;
    out[i] = rectify<rect>(r, slope);
  }
}

template <Op op>
void rectifiedRun(uint32_t n, uint32_t count, const float* const* inputs, float* out,
                  const float* coeffs, bool leaky, float slope) {
  // Turns the run-time flag into a template argument once, outside the element loops.
  if (leaky)
    eltwiseRun<op, false, Rect::kLeaky>(n, 0, count, inputs, out, coeffs, 1.0f, 0.0f, slope);
  else
    eltwiseRun<op, false, Rect::kRelu>(n, 0, count, inputs, out, coeffs, 1.0f, 0.0f);
}

}  // namespace

void eltwiseMaxN(uint32_t n, uint32_t begin, uint32_t end, const float* const* inputs, float* out) {
  eltwiseRun<Op::kMax, false>(n, begin, end, inputs, out, nullptr, 1.0f, 0.0f);
}
// Stores alpha * max + beta * out, so out must hold valid values unless beta is 0.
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

// op 0 is the maximum, 1 the weighted sum and any other value the product. coeffs is read for the
// sum only, and slope is used only when leaky is set.
void eltwiseRectifiedN(uint32_t op, uint32_t n, uint32_t count, const float* const* inputs,
                       float* out, const float* coeffs, bool leaky, float slope) {
  if (op == 0)
    rectifiedRun<Op::kMax>(n, count, inputs, out, coeffs, leaky, slope);
  else if (op == 1)
    rectifiedRun<Op::kSum>(n, count, inputs, out, coeffs, leaky, slope);
  else
    rectifiedRun<Op::kProd>(n, count, inputs, out, coeffs, leaky, slope);
}
