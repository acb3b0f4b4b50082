// Batch normalisation, LRN and L2 normalisation arithmetic.
#include "kl/norm_kernels.h"

#include <cmath>
#include <cstring>

#include "kl/pooling_kernels.h"
#include "kl/vecmat_kernels.h"
#include "ov/neon.h"

namespace {

// y = alpha x (+ beta y), the operator library's blend of a result into its output.
void blend(size_t n, float alpha, const float* x, float beta, float* y) {
  // With beta 0 (or -0) y is not read: 0 * NaN is NaN, so stale contents of y would otherwise
  // reach the result.
  if (beta == 0.0f) {
    for (size_t i = 0; i < n; ++i) y[i] = alpha * x[i];
  } else {
    for (size_t i = 0; i < n; ++i) y[i] = alpha * x[i] + beta * y[i];
  }
}

// y = a ((x - m) / root) (+ b y) over groups of four from the plane's start: the subtraction
// and the products in vector lanes, the division in the scalar unit (ARMv7 NEON has no exact
// division); on ARMv7 in assembly (norm_kernels_aarch32.h). Returns the count done.
#if OV_AARCH32_ASM
}  // namespace
#include "norm_kernels_aarch32.h"
namespace {
#else
template <bool kBlend>
size_t normalizeGroups(size_t count, const float* x, float m, float root, float a, float b,
                       float* y) {
  const float32x4_t vm = vdupq_n_f32(m), va = vdupq_n_f32(a), vb = vdupq_n_f32(b);
  size_t i = 0;
  // i never exceeds count, so the unsigned difference cannot wrap. A count of 10 does groups at 0
  // and 4 and returns 8.
  for (; count - i >= 4; i += 4) {
    const float32x4_t d = vsubq_f32(vld1q_f32(x + i), vm);
    const float32x4_t v = {vgetq_lane_f32(d, 0) / root, vgetq_lane_f32(d, 1) / root,
                           vgetq_lane_f32(d, 2) / root, vgetq_lane_f32(d, 3) / root};
    float32x4_t r = vmulq_f32(va, v);
    if (kBlend) r = vaddq_f32(r, vmulq_f32(vb, vld1q_f32(y + i)));
    vst1q_f32(y + i, r);
  }
  return i;
}
#endif

// One plane: the groups of four, then the 0 to 3 last elements one at a time, with the same
// operations in the same order for every element. In place (y == x) is allowed.
template <bool kBlend>
void normalizePlane(size_t count, const float* x, float m, float root, float a, float b, float* y) {
  // The returned count is the index of the first element left over: for 10 elements the loop
  // handles 8 and 9.
  for (size_t i = normalizeGroups<kBlend>(count, x, m, root, a, b, y); i < count; ++i) {
    const float v = (x[i] - m) / root;
    y[i] = kBlend ? a * v + b * y[i] : a * v;
  }
}

}  // namespace

// Fills one mean and one variance per channel, then normalises every plane with them. The
// workspace holds 2 * C floats, means first. All statistics are finished before y is written, so y
// may be x.
void batchNormPlanes(size_t W, size_t H, size_t C, size_t N, const float* x, bool globalStats,
                     const float* meanData, const float* varData, float scaleFactor, float eps,
                     float alpha, float beta, float* y, float* workspace) {
  float* mean = workspace;
  float* var = mean + C;
  const size_t plane = W * H;
  if (globalStats) {
    const float s = scaleFactor;
    // The stored statistics are divided by scaleFactor: a stored 8 with factor 4 gives 2. A factor
    // of 0 makes both statistics 0 instead of dividing by zero.
    const float f = s == 0.0f ? 0.0f : 1.0f / s;
    for (size_t c = 0; c < C; ++c) {
      mean[c] = f * meanData[c];
      var[c] = f * varData[c];
    }
  } else {
    // The divisor is the full sample count, not one less: samples 1 and 3 give mean 2 and variance
    // 1.
    const float inv = 1.0f / float(N * plane);
    for (size_t c = 0; c < C; ++c) {
      float sum = 0.0f;
      for (size_t n = 0; n < N; ++n) {
        const float* p = x + (n * C + c) * plane;
        for (size_t i = 0; i < plane; ++i) sum += p[i];
      }
      const float m = inv * sum;
      // A second pass is needed because the deviations use the finished mean over all N images.
      float sq = 0.0f;
      for (size_t n = 0; n < N; ++n) {
        const float* p = x + (n * C + c) * plane;
        for (size_t i = 0; i < plane; ++i) {
          const float d = p[i] - m;
          sq += d * d;
        }
      }
      mean[c] = m;
      var[c] = inv * sq;
    }
  }
  for (size_t n = 0; n < N; ++n)
    for (size_t c = 0; c < C; ++c) {
      // A positive eps keeps the divisor above zero for a channel whose values are all equal.
      const float root = std::sqrt(var[c] + eps);
      const size_t at = (n * C + c) * plane;
      if (beta == 0.0f)
        normalizePlane<false>(plane, x + at, mean[c], root, alpha, beta, y + at);
      else
        normalizePlane<true>(plane, x + at, mean[c], root, alpha, beta, y + at);
    }
}

// Keeps a running sum of squares over L neighbouring channels. The workspace holds (C + L - 1) *
// plane floats of padded squares, then count floats for the result; scale receives count floats. L
// must be at least 1.
void lrnAcrossChannels(size_t W, size_t H, size_t C, size_t N, const float* x, uint32_t L,
                       float lrnAlpha, float lrnBeta, float k, float alpha, float beta, float* out,
                       float* scale, float* workspace) {
  const size_t plane = W * H, count = plane * C * N;
  float* chan = workspace;
  float* result = chan + (C + L - 1) * plane;
  // The zeros matter in the padding planes at both ends of chan; each image overwrites only the C
  // planes between them, so one clearing serves all images.
  std::memset(workspace, 0, sizeof(float) * (count + (C + L - 1) * plane));
  for (size_t i = 0; i < count; ++i) scale[i] = k;
  const float a = lrnAlpha / float(L);
  // For an even L the window leans to later channels: L = 4 gives p = 1 and covers channels c - 1
  // to c + 2.
  const size_t p = (L - 1) / 2;
  for (size_t n = 0; n < N; ++n) {
    const float* xi = x + n * C * plane;
    float* si = scale + n * C * plane;
    for (size_t i = 0; i < C * plane; ++i) chan[p * plane + i] = xi[i] * xi[i];
    // Channel 0 gets the full window sum on top of k; later channels derive theirs from it.
    for (size_t j = 0; j < L; ++j)
      for (size_t i = 0; i < plane; ++i) si[i] = si[i] + a * chan[j * plane + i];
    for (size_t c = 1; c < C; ++c) {
      float* cur = si + c * plane;
      const float* prev = si + (c - 1) * plane;
      const float* add = chan + (c + L - 1) * plane;
      const float* sub = chan + (c - 1) * plane;
      // Slides the window by one plane, carrying k along. With L = 3 and c = 1 it adds plane 3
      // (channel 2) and drops plane 0 (padding). Channels must run in ascending order.
      for (size_t i = 0; i < plane; ++i) cur[i] = (prev[i] + a * add[i]) - a * sub[i];
    }
  }
  vecPow(uint32_t(count), scale, -lrnBeta, result);
  // x is still needed here; out is first written by the blend, so out may be x.
  for (size_t i = 0; i < count; ++i) result[i] = result[i] * x[i];
  blend(count, alpha, result, beta, out);
}

// The window is L x L within each plane. scale must hold 4 * count floats: squares, averages,
// powers and products in turn.
void lrnWithinChannel(size_t W, size_t H, size_t C, size_t N, const float* x, uint32_t L,
                      float lrnAlpha, float lrnBeta, float alpha, float beta, float* out,
                      float* scale) {
  const size_t count = W * H * C * N;
  float* sq = scale;
  float* avg = scale + count;
  float* pw = scale + 2 * count;
  float* prod = scale + 3 * count;
  for (size_t i = 0; i < count; ++i)
    sq[i] = static_cast<float>(std::pow(static_cast<double>(x[i]), 2.0));
  const int pad = int((L - 1) / 2);
  // Batch and channels are passed as N * C planes, with equal input and output sizes. For odd L
  // the padding fits that: width 5, L = 3, pad 1 gives 5 + 2 - 3 + 1 = 5.
  avePoolKernel(1, int(N * C), int(H), int(W), int(H), int(W), int(L), int(L), 1, 1, pad, pad, sq,
                avg);
  // The base is fixed at 1, and lrnAlpha is not divided by L as it is in lrnAcrossChannels.
  for (size_t i = 0; i < count; ++i)
    pw[i] = static_cast<float>(
        std::pow(1.0 + static_cast<double>(lrnAlpha * avg[i]), -static_cast<double>(lrnBeta)));
  for (size_t i = 0; i < count; ++i) prod[i] = x[i] * pw[i];
  blend(count, alpha, prod, beta, out);
}

// Scales each row to Euclidean length scale: 3, 4 with scale 1 becomes about 0.6, 0.8. The factor
// is complete before the row is written, so y may be x.
void normalizeRows(size_t n, size_t len, float scale, const float* x, float* y) {
  for (size_t r = 0; r < n; ++r) {
    const float* p = x + r * len;
    float32x4_t acc = vdupq_n_f32(0.0f);
    size_t i = 0;
    for (; i + 4 <= len; i += 4) {
      const float32x4_t v = vld1q_f32(p + i);
      acc = ov_vmlaq_f32(acc, v, v);
    }
    float s = ov_vaddvq_f32(acc);
    for (; i < len; ++i) s += p[i] * p[i];
    // The small term keeps an all-zero row at zero: the norm is then 1e-6, not 0, and 0 * f stays
    // 0.
    const double norm = std::sqrt(static_cast<double>(s) + 1e-12);
    const float f = static_cast<float>(static_cast<double>(scale) / norm);
    float* q = y + r * len;
    for (i = 0; i < len; ++i) q[i] = p[i] * f;
  }
}
