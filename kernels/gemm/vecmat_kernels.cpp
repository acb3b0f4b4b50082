// Vector and matrix helpers: four lanes from index 0, then the 0 to 3 remaining elements one at
// a time. Every product is rounded before the add that uses it.
#include "kl/vecmat_kernels.h"

#include <cstddef>
#include <cmath>
#include <cstring>

#include "kl/lane_pairs.h"
#include "kl/rectifier_forms.h"
#include "kl/softmax_kernels.h"
#include "ov/neon.h"

// Each group of four is loaded before it is stored and each lane depends on its own index alone,
// so y may be the same array as a or b. A y shifted against an input by fewer than four elements
// would overwrite values still to be loaded.
void vecAdd(uint32_t n, const float* a, const float* b, float* y) {
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) vst1q_f32(y + i, vaddq_f32(vld1q_f32(a + i), vld1q_f32(b + i)));
  for (; i < n; ++i) y[i] = a[i] + b[i];
}

void vecAddScalar(uint32_t n, const float* x, float s, float* y) {
  uint32_t i = 0;
  const float32x4_t vs = vdupq_n_f32(s);
  for (; i + 4 <= n; i += 4) vst1q_f32(y + i, vaddq_f32(vld1q_f32(x + i), vs));
  for (; i < n; ++i) y[i] = x[i] + s;
}

void vecMul(uint32_t n, const float* a, const float* b, float* y) {
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) vst1q_f32(y + i, vmulq_f32(vld1q_f32(a + i), vld1q_f32(b + i)));
  for (; i < n; ++i) y[i] = a[i] * b[i];
}

// ARMv7 NEON has no exact vector division or square root: these stay scalar.
void vecDiv(int32_t n, const float* a, const float* b, float* y) {
  // The count is signed, so zero or a negative n runs no iteration. A zero divisor gives the IEEE
  // infinity or NaN without any check.
  for (int32_t i = 0; i < n; ++i) y[i] = a[i] / b[i];
}

// A negative input gives NaN, and there is no clamp at zero.
void vecSqrt(int32_t n, const float* x, float* y) {
  for (int32_t i = 0; i < n; ++i) y[i] = std::sqrt(x[i]);
}

void vecSqr(uint32_t n, const float* x, float* y) {
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    float32x4_t v = vld1q_f32(x + i);
    vst1q_f32(y + i, vmulq_f32(v, v));
  }
  for (; i < n; ++i) y[i] = x[i] * x[i];
}

void vecPow(uint32_t n, const float* x, float e, float* y) {
  // Only e == -0.75 exactly passes this test; the LRN exponent takes the reciprocal-root chain.
  if (std::fabs(e + 0.75f) < 1e-30f) {
    // The chain forms v^-0.75 from divisions and square roots alone. For v = 16: t = 1/16, t3 =
    // 1/4096, u = 1/64, w = sqrt(64) = 8 and y = 0.125. A negative v makes t3 negative, so the
    // first root yields NaN.
    for (uint32_t i = 0; i < n; ++i) {
      const float v = x[i];
      // Zero is answered with 1 before the division. Through the chain it would become infinity at
      // t and come out as infinity.
      if (std::fabs(v) < 1e-30f) {
        y[i] = 1.0f;
        continue;
      }
      const float t = 1.0f / v;
      const float t3 = (t * t) * t;
      const float u = std::sqrt(t3);
      const float w = std::sqrt(1.0f / u);
      y[i] = 1.0f / w;
    }
    return;
  }
  for (uint32_t i = 0; i < n; ++i) y[i] = powf(x[i], e);
}

// memcpy needs ranges that do not overlap, so src and dst must be separate. With n == 0 the call
// is skipped and neither pointer is used.
void vecCopy(uint32_t n, const float* src, float* dst) {
  if (n) std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(float));
}

void vecFill(uint32_t n, float value, float* dst) {
  uint32_t i = 0;
  const float32x4_t v = vdupq_n_f32(value);
  for (; i + 4 <= n; i += 4) vst1q_f32(dst + i, v);
  for (; i < n; ++i) dst[i] = value;
}

// y is both input and output, so it must hold valid values on entry; matColSum fills or scales it
// first. An alpha of zero takes no shortcut, so an infinity or NaN in x still reaches y.
void vecAxpy(uint32_t n, float alpha, const float* x, float* y) {
  uint32_t i = 0;
  const float32x4_t va = vdupq_n_f32(alpha);
  for (; i + 4 <= n; i += 4) vst1q_f32(y + i, ov_vmlaq_f32(vld1q_f32(y + i), va, vld1q_f32(x + i)));
  for (; i < n; ++i) y[i] = y[i] + alpha * x[i];
}

// Computes y = alpha * x + beta * y. Passing the same array as x and y is allowed, since every
// group is read in full before it is written; matColSum relies on this to scale a vector in place.
void vecAxpby(uint32_t n, float alpha, const float* x, float beta, float* y) {
  uint32_t i = 0;
  const float32x4_t va = vdupq_n_f32(alpha);
  // With beta zero, y is only written. Multiplying by zero instead would let a NaN or infinity
  // left in an unset buffer survive into the result.
  if (beta == 0.0f) {
    for (; i + 4 <= n; i += 4) vst1q_f32(y + i, vmulq_f32(va, vld1q_f32(x + i)));
    for (; i < n; ++i) y[i] = alpha * x[i];
    return;
  }
  const float32x4_t vb = vdupq_n_f32(beta);
  for (; i + 4 <= n; i += 4)
    vst1q_f32(y + i, vaddq_f32(vmulq_f32(va, vld1q_f32(x + i)), vmulq_f32(vb, vld1q_f32(y + i))));
  for (; i < n; ++i) y[i] = alpha * x[i] + beta * y[i];
}

// Sixteen elements per step where the plane allows (the per-channel affine of whole networks),
// in two eight-float loads and stores (kl/lane_pairs.h), then groups of four and the tail; the
// groups of four start at 0 either way.
void vecScaleShift(uint32_t n, float alpha, const float* x, float beta, float* y) {
  uint32_t i = 0;
  const float32x4_t va = vdupq_n_f32(alpha);
  const float32x4_t vb = vdupq_n_f32(beta);
  // Testing n - i instead of i + 16 cannot wrap, because i never passes n. For n = 23 this loop
  // runs once, the next takes four elements, and three are left for the scalar loop.
  for (; n - i >= 16; i += 16) {
    float32x4x2_t a = kl_load8_f32(x + i), b = kl_load8_f32(x + i + 8);
    a.val[0] = ov_vmlaq_f32(vb, va, a.val[0]);
    a.val[1] = ov_vmlaq_f32(vb, va, a.val[1]);
    b.val[0] = ov_vmlaq_f32(vb, va, b.val[0]);
    b.val[1] = ov_vmlaq_f32(vb, va, b.val[1]);
    kl_store8_f32(y + i, a);
    kl_store8_f32(y + i + 8, b);
  }
  for (; n - i >= 4; i += 4) vst1q_f32(y + i, ov_vmlaq_f32(vb, va, vld1q_f32(x + i)));
  for (; i < n; ++i) y[i] = beta + alpha * x[i];
}

namespace {

// vecScaleShift's steps with the store rectifier R of slope on every result: the same split into
// sixteens, fours and the scalar tail, each value rounded as there, then the rectifier's vector
// form (one lane for the tail).
template <int R>
void scaleShiftRectified(uint32_t n, float alpha, const float* x, float beta, float* y,
                         float slope) {
  // The shift vb is the accumulator operand, so each lane is beta + alpha * x before the rectifier
  // sees it. The tail passes the same slope vector vs to the one-lane form, which keeps the last
  // elements under the same rule as the full groups.
  uint32_t i = 0;
  const float32x4_t va = vdupq_n_f32(alpha);
  const float32x4_t vb = vdupq_n_f32(beta);
  const float32x4_t vs = vdupq_n_f32(slope);
  for (; n - i >= 16; i += 16) {
    float32x4x2_t a = kl_load8_f32(x + i), b = kl_load8_f32(x + i + 8);
    a.val[0] = kl_store_lanes<R>(ov_vmlaq_f32(vb, va, a.val[0]), vs);
    a.val[1] = kl_store_lanes<R>(ov_vmlaq_f32(vb, va, a.val[1]), vs);
    b.val[0] = kl_store_lanes<R>(ov_vmlaq_f32(vb, va, b.val[0]), vs);
    b.val[1] = kl_store_lanes<R>(ov_vmlaq_f32(vb, va, b.val[1]), vs);
    kl_store8_f32(y + i, a);
    kl_store8_f32(y + i + 8, b);
  }
  for (; n - i >= 4; i += 4)
    vst1q_f32(y + i, kl_store_lanes<R>(ov_vmlaq_f32(vb, va, vld1q_f32(x + i)), vs));
  for (; i < n; ++i) y[i] = kl_store_one<R>(beta + alpha * x[i], vs);
}

}  // namespace

// The form is resolved once here and becomes a template argument, so the element loops carry no
// branch on it. A value other than the two tested runs the plain affine and leaves slope unused.
void vecScaleShiftRectified(uint32_t n, float alpha, const float* x, float beta, float* y, int form,
                            float slope) {
  if (form == KL_STORE_RELU)
    scaleShiftRectified<KL_STORE_RELU>(n, alpha, x, beta, y, slope);
  else if (form == KL_STORE_LEAKY)
    scaleShiftRectified<KL_STORE_LEAKY>(n, alpha, x, beta, y, slope);
  else
    vecScaleShift(n, alpha, x, beta, y);
}

// Computes alpha / (1 + exp(-x)) + beta * y, with the exponential and division in double. For x =
// -100 the exponential is about 2.7e43, beyond float range but well within double, so the quotient
// stays a tiny nonzero value. With x = 0 and alpha = 1 the result is 0.5.
void vecSigmoid(uint32_t n, float alpha, const float* x, float beta, float* y) {
  const double a = alpha;
  for (uint32_t i = 0; i < n; ++i) {
    const float neg = -x[i];
    const double t = a / (std::exp(static_cast<double>(neg)) + 1.0);
    // Adding 0.0 turns a negative zero into positive zero, and y is not read when beta is zero.
    // Otherwise beta * y is a float product, widened only for the final add.
    y[i] = beta == 0.0f ? static_cast<float>(t + 0.0)
                        : static_cast<float>(t + static_cast<double>(beta * y[i]));
  }
}

// Follows vecSigmoid's scheme: the function value is scaled in double, y is read only for a
// nonzero beta, and the sum is rounded to float once at the end.
void vecTanh(uint32_t n, float alpha, const float* x, float beta, float* y) {
  const double a = alpha;
  for (uint32_t i = 0; i < n; ++i) {
    const double t = std::tanh(static_cast<double>(x[i])) * a;
    y[i] = beta == 0.0f ? static_cast<float>(t + 0.0)
                        : static_cast<float>(t + static_cast<double>(beta * y[i]));
  }
}

// Prepares y first, then adds the rows one after another, each scaled by alpha on its own. For
// rows {1, 2} and {3, 4}, alpha = 2 and beta = 0, y goes from {0, 0} to {2, 4} to {8, 12}. With no
// rows, y is still cleared or scaled.
void matColSum(int, int rows, int cols, int ld, float alpha, const float* A, float beta, float* y) {
  if (cols <= 0) return;
  const uint32_t n = static_cast<uint32_t>(cols);
  if (beta == 0.0f)
    vecFill(n, 0.0f, y);
  else
    vecAxpby(n, beta, y, 0.0f, y);
  for (int i = 0; i < rows; ++i) vecAxpy(n, alpha, A + static_cast<ptrdiff_t>(i) * ld, y);
}

// Unlike matColSum, alpha is applied once to the finished sum, which is taken strictly left to
// right. A row with no columns sums to zero, yet y[i] is still written.
void matRowSum(int, int rows, int cols, int ld, float alpha, const float* A, float beta, float* y) {
  for (int i = 0; i < rows; ++i) {
    const float* row = A + static_cast<ptrdiff_t>(i) * ld;
    float s = 0.0f;
    for (int j = 0; j < cols; ++j) s += row[j];
    const float t = beta == 0.0f ? 0.0f : beta * y[i];
    y[i] = t + alpha * s;
  }
}

// The row {1, 3, 2} becomes {-2, 0, -1}, so the largest entry lands on zero. The maximum is
// complete before the first write, so out may equal in. The early return protects the read of
// r[0]; a NaN there wins every comparison and spreads over the row, while a later NaN is passed
// over in the search.
void matSubRowMax(int, int rows, int cols, int ld, const float* in, float* out) {
  if (cols <= 0) return;
  for (int i = 0; i < rows; ++i) {
    const float* r = in + static_cast<ptrdiff_t>(i) * ld;
    float* o = out + static_cast<ptrdiff_t>(i) * ld;
    float m = r[0];
    for (int j = 1; j < cols; ++j)
      if (r[j] > m) m = r[j];
    vecAddScalar(static_cast<uint32_t>(cols), r, -m, o);
  }
}

// The mean is the sum times a rounded reciprocal, which can differ in the last bit from dividing
// by cols. It is fixed before the row is written, so in and out may be the same matrix.
void matSubRowMean(int, int rows, int cols, int ld, const float* in, float* out) {
  if (cols <= 0) return;
  const float c = static_cast<float>(1.0 / static_cast<double>(cols));
  for (int i = 0; i < rows; ++i) {
    const float* r = in + static_cast<ptrdiff_t>(i) * ld;
    float* o = out + static_cast<ptrdiff_t>(i) * ld;
    float s = 0.0f;
    for (int j = 0; j < cols; ++j) s += r[j];
    const float mean = s * c;
    for (int j = 0; j < cols; ++j) o[j] = r[j] - mean;
  }
}

// Four lane sums over the whole groups, ((l0 + l1) + l2) + l3, then the tail in order.
static float sumLanes4(uint32_t n, const float* v) {
  float32x4_t acc = vdupq_n_f32(0.0f);
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) acc = vaddq_f32(acc, vld1q_f32(v + i));
  float s = ((vgetq_lane_f32(acc, 0) + vgetq_lane_f32(acc, 1)) + vgetq_lane_f32(acc, 2)) +
            vgetq_lane_f32(acc, 3);
  for (; i < n; ++i) s += v[i];
  return s;
}

// Neither path shifts the inputs, so the exponentials of a row and their sum must fit in a float.
// Running matSubRowMax first meets this for ordinary row lengths, since no exponential then
// exceeds 1.
void matSoftmaxRows(int, int rows, int cols, int ld, float alpha, const float* in, float beta,
                    float* out) {
  // Inside these tolerances alpha and beta are treated as exactly 1 and 0: the fast path applies
  // neither, and the old contents of out are ignored even for a beta such as 5e-6.
  const bool fast = static_cast<double>(std::fabs(alpha - 1.0f)) < 1e-5 &&
                    static_cast<double>(std::fabs(beta)) < 1e-5;
  if (fast) {
    for (int i = 0; i < rows; ++i) {
      const float* r = in + static_cast<ptrdiff_t>(i) * ld;
      float* o = out + static_cast<ptrdiff_t>(i) * ld;
      vecExp(cols, r, o);
      if (cols <= 0) continue;
      const uint32_t n = static_cast<uint32_t>(cols);
      // The output row already holds the exponentials, so it is summed and rescaled in place. Two
      // equal inputs of 0 give {1, 1}, a sum of 2, a factor of 0.5 and the result {0.5, 0.5}.
      const float inv = 1.0f / sumLanes4(n, o);
      const float32x4_t vr = vdupq_n_f32(inv);
      uint32_t j = 0;
      for (; j + 4 <= n; j += 4) vst1q_f32(o + j, vmulq_f32(vld1q_f32(o + j), vr));
      for (; j < n; ++j) o[j] = o[j] * inv;
    }
    return;
  }
  if (cols <= 0) return;
  for (int i = 0; i < rows; ++i) {
    const float* r = in + static_cast<ptrdiff_t>(i) * ld;
    float* o = out + static_cast<ptrdiff_t>(i) * ld;
    float s = 0.0f;
    // Each add is done in double but rounded back to float, so the order of the columns affects s.
    // The exponentials are not kept; the next loop evaluates them again.
    for (int j = 0; j < cols; ++j)
      s = static_cast<float>(static_cast<double>(s) + std::exp(static_cast<double>(r[j])));
    for (int j = 0; j < cols; ++j) {
      const double v =
          std::exp(static_cast<double>(r[j])) * static_cast<double>(alpha) / static_cast<double>(s);
      o[j] = beta == 0.0f ? static_cast<float>(v + 0.0)
                          : static_cast<float>(static_cast<double>(beta * o[j]) + v);
    }
  }
}

// Divides each row by the root of its mean square plus eps. For {1, 7}, q = 50, m = 25 and the
// root is 5, giving about {0.2, 1.4} for a tiny eps. Since eps is added after the root, an
// all-zero row is divided by eps itself and stays zero only if eps is nonzero.
void matNormalizeRowsRms(int rows, int cols, int ld, float eps, const float* in, float* out) {
  if (cols <= 0) return;
  const float c = static_cast<float>(1.0 / static_cast<double>(cols));
  for (int i = 0; i < rows; ++i) {
    const float* r = in + static_cast<ptrdiff_t>(i) * ld;
    float* o = out + static_cast<ptrdiff_t>(i) * ld;
    float q = 0.0f;
    for (int j = 0; j < cols; ++j) q += r[j] * r[j];
    const float m = c * q;
    const double rt = std::sqrt(static_cast<double>(m));
    const float d = static_cast<float>(rt + static_cast<double>(eps));
    for (int j = 0; j < cols; ++j) o[j] = r[j] / d;
  }
}

// The same x, holding cols values, is combined with every row of C, while ld only steps between
// rows. With alpha = 3, beta = 1 and x = {1, 2}, a row {10, 10} becomes {13, 16}.
void matAddRowVector(int, int rows, int cols, int ld, float alpha, const float* x, float beta,
                     float* C) {
  if (cols <= 0) return;
  for (int i = 0; i < rows; ++i) {
    float* c = C + static_cast<ptrdiff_t>(i) * ld;
    if (beta == 0.0f) {
      vecAxpby(static_cast<uint32_t>(cols), alpha, x, 0.0f, c);
    } else {
      vecAxpby(static_cast<uint32_t>(cols), alpha, x, beta, c);
    }
  }
}

namespace {

// vecAxpby's arithmetic, element for element, then the store rectifier R's vector form.
template <int R>
void axpbyRectified(uint32_t n, float alpha, const float* x, float beta, float* y, float slope) {
  // The rectifier is applied to the finished sum, not to the separate terms: alpha * x = -3 and
  // beta * y = 5 hand it 2. Rectifying the terms first would give different results.
  uint32_t i = 0;
  const float32x4_t va = vdupq_n_f32(alpha), s = vdupq_n_f32(slope);
  if (beta == 0.0f) {
    for (; i + 4 <= n; i += 4)
      vst1q_f32(y + i, kl_store_lanes<R>(vmulq_f32(va, vld1q_f32(x + i)), s));
    for (; i < n; ++i) y[i] = kl_store_one<R>(alpha * x[i], s);
    return;
  }
  const float32x4_t vb = vdupq_n_f32(beta);
  for (; i + 4 <= n; i += 4)
    vst1q_f32(y + i,
              kl_store_lanes<R>(
                  vaddq_f32(vmulq_f32(va, vld1q_f32(x + i)), vmulq_f32(vb, vld1q_f32(y + i))), s));
  for (; i < n; ++i) y[i] = kl_store_one<R>(alpha * x[i] + beta * y[i], s);
}

}  // namespace

// Row by row counterpart of matAddRowVector with a rectified store. An unlisted form falls to the
// plain variant of the same template.
void matAddRowVectorRectified(int rows, int cols, int ld, float alpha, const float* x, float beta,
                              float* C, int form, float slope) {
  if (cols <= 0) return;
  for (int i = 0; i < rows; ++i) {
    float* c = C + static_cast<ptrdiff_t>(i) * ld;
    if (form == KL_STORE_RELU)
      axpbyRectified<KL_STORE_RELU>(static_cast<uint32_t>(cols), alpha, x, beta, c, slope);
    else if (form == KL_STORE_LEAKY)
      axpbyRectified<KL_STORE_LEAKY>(static_cast<uint32_t>(cols), alpha, x, beta, c, slope);
    else
      axpbyRectified<KL_STORE_PLAIN>(static_cast<uint32_t>(cols), alpha, x, beta, c, slope);
  }
}

// Here x holds one value per row, and alpha * x[i] is rounded once and shared by the whole row.
// With beta zero the row is simply filled with it and C is not read; otherwise it is added to beta
// * C.
void matAddColVector(int, int rows, int cols, int ld, float alpha, const float* x, float beta,
                     float* C) {
  if (cols <= 0) return;
  const uint32_t n = static_cast<uint32_t>(cols);
  for (int i = 0; i < rows; ++i) {
    float* c = C + static_cast<ptrdiff_t>(i) * ld;
    const float a = alpha * x[i];
    const float32x4_t va = vdupq_n_f32(a);
    uint32_t j = 0;
    if (beta == 0.0f) {
      for (; j + 4 <= n; j += 4) vst1q_f32(c + j, va);
      for (; j < n; ++j) c[j] = a;
    } else {
      const float32x4_t vb = vdupq_n_f32(beta);
      for (; j + 4 <= n; j += 4) vst1q_f32(c + j, vaddq_f32(va, vmulq_f32(vb, vld1q_f32(c + j))));
      for (; j < n; ++j) c[j] = a + beta * c[j];
    }
  }
}

void matTranspose(int, int rows, int cols, int ldIn, const float* in, int ldOut, float* out) {
  matTransposeBlocked(rows, cols, ldIn, in, ldOut, out);
}

// One 64 x 64 block through 4 x 4 register transposes.
static void transposeBlock64(const float* in, int ldIn, float* out, int ldOut) {
  // The four hints per row are 16 floats, or 64 bytes, apart and so span the 64 columns of the
  // block. The argument 1 marks output rows as about to be written. Prefetches change only timing,
  // never the result.
  for (int r = 0; r < 64; ++r) {
    __builtin_prefetch(in + static_cast<ptrdiff_t>(r) * ldIn);
    __builtin_prefetch(in + static_cast<ptrdiff_t>(r) * ldIn + 16);
    __builtin_prefetch(in + static_cast<ptrdiff_t>(r) * ldIn + 32);
    __builtin_prefetch(in + static_cast<ptrdiff_t>(r) * ldIn + 48);
    __builtin_prefetch(out + static_cast<ptrdiff_t>(r) * ldOut, 1);
    __builtin_prefetch(out + static_cast<ptrdiff_t>(r) * ldOut + 16, 1);
    __builtin_prefetch(out + static_cast<ptrdiff_t>(r) * ldOut + 32, 1);
    __builtin_prefetch(out + static_cast<ptrdiff_t>(r) * ldOut + 48, 1);
  }
  for (int i = 0; i < 64; i += 4) {
    const float* s = in + static_cast<ptrdiff_t>(i) * ldIn;
    for (int j = 0; j < 64; j += 4) {
      float32x4_t r0 = vld1q_f32(s + j);
      float32x4_t r1 = vld1q_f32(s + ldIn + j);
      float32x4_t r2 = vld1q_f32(s + 2 * ldIn + j);
      float32x4_t r3 = vld1q_f32(s + 3 * ldIn + j);
      // vtrnq pairs neighbouring rows: from r0 = {a0, a1, a2, a3} and r1 = {b0, b1, b2, b3} it
      // makes {a0, b0, a2, b2} and {a1, b1, a3, b3}. Joining the low halves with those of r2 and
      // r3 then gives columns 0 and 1, and the high halves give columns 2 and 3.
      float32x4x2_t t01 = vtrnq_f32(r0, r1);
      float32x4x2_t t23 = vtrnq_f32(r2, r3);
      float32x4_t c0 = vcombine_f32(vget_low_f32(t01.val[0]), vget_low_f32(t23.val[0]));
      float32x4_t c1 = vcombine_f32(vget_low_f32(t01.val[1]), vget_low_f32(t23.val[1]));
      float32x4_t c2 = vcombine_f32(vget_high_f32(t01.val[0]), vget_high_f32(t23.val[0]));
      float32x4_t c3 = vcombine_f32(vget_high_f32(t01.val[1]), vget_high_f32(t23.val[1]));
      // Row and column offsets trade places: the tile read at row 4, column 8 is stored from row
      // 8, column 4 of the output.
      float* d = out + static_cast<ptrdiff_t>(j) * ldOut + i;
      vst1q_f32(d, c0);
      vst1q_f32(d + ldOut, c1);
      vst1q_f32(d + 2 * ldOut, c2);
      vst1q_f32(d + 3 * ldOut, c3);
    }
  }
}

// Element (i, j) moves to out[j * ldOut + i], so ldIn must be at least cols and ldOut at least
// rows. The two matrices must not overlap, because blocks are written while other input is still
// unread.
void matTransposeBlocked(int rows, int cols, int ldIn, const float* in, int ldOut, float* out) {
  if (rows <= 0 || cols <= 0) return;
  // Clearing the low six bits rounds down to a multiple of 64. For 130 x 70, R = 128 and Cc = 64:
  // two full blocks are transposed, and the scalar loops handle the rest.
  const int R = rows & ~63;
  const int Cc = cols & ~63;
  for (int bj = 0; bj < Cc; bj += 64)
    for (int bi = 0; bi < R; bi += 64)
      transposeBlock64(in + static_cast<ptrdiff_t>(bi) * ldIn + bj, ldIn,
                       out + static_cast<ptrdiff_t>(bj) * ldOut + bi, ldOut);
  // Takes the leftover columns over all rows, including the corner below the blocks. In the 130 x
  // 70 case that is columns 64 to 69, 780 elements.
  for (int j = Cc; j < cols; ++j)
    for (int i = 0; i < rows; ++i)
      out[static_cast<ptrdiff_t>(j) * ldOut + i] = in[static_cast<ptrdiff_t>(i) * ldIn + j];
  // Stops at Cc because the corner is already done, leaving rows 128 and 129 of the first 64
  // columns in that example.
  for (int i = R; i < rows; ++i)
    for (int j = 0; j < Cc; ++j)
      out[static_cast<ptrdiff_t>(j) * ldOut + i] = in[static_cast<ptrdiff_t>(i) * ldIn + j];
}

// Rows are contiguous, with cols as the stride. The cut at 1 is tested on the raw sum before
// scaling: with scale = 0.5, {0.25, 0.5} sums to 0.75 and contributes 0, while {1, 2} contributes
// 1.5. An empty row contributes 0, and out is read only when beta is nonzero.
void getSumKernel(int, int rows, int cols, float scale, const float* in, float beta, float* out) {
  for (int i = 0; i < rows; ++i) {
    float s = 0.0f;
    if (cols > 0) {
      const float* r = in + static_cast<ptrdiff_t>(i) * cols;
      for (int j = 0; j < cols; ++j) s += r[j];
      s = s < 1.0f ? 0.0f : scale * s;
    }
    const float t = beta != 0.0f ? beta * out[i] : 0.0f;
    out[i] = s + t;
  }
}
