#include "Standardize.h"

#include <ov/neon.h>

#include <cmath>
#include <cstring>

namespace imgbase {
namespace {

// Sum in the fixed order: two four-lane accumulators over groups of eight, one more group of
// four, the pairwise lane sum, then the tail one by one. sq squares each value first.
template <bool SQ>
float orderedSum(const float* x, int n) {
  auto load = [&](int i) {
    float32x4_t v = vld1q_f32(x + i);
    return SQ ? vmulq_f32(v, v) : v;
  };
  if (n < 4) {
    float s = 0.0f;
    for (int i = 0; i < n; ++i) s += SQ ? x[i] * x[i] : x[i];
    return s;
  }
  float32x4_t A = load(0);
  int i = 4;
  if (n >= 8) {
    float32x4_t B = load(4);
    const int n8 = n & ~7;
    for (i = 8; i < n8; i += 8) {
      A = vaddq_f32(A, load(i));
      B = vaddq_f32(B, load(i + 4));
    }
    A = vaddq_f32(A, B);
  }
  const int n4 = n & ~3;
  if (i < n4) {
    A = vaddq_f32(A, load(i));
    i += 4;
  }
  float s = ov_vaddvq_f32(A);
  for (; i < n; ++i) s += SQ ? x[i] * x[i] : x[i];
  return s;
}

}  // namespace

void convertU8ToFloat(const uint8_t* src, float* dst, int width, int height) {
  if (src == nullptr || dst == nullptr || width < 1 || height < 1) return;
  const int64_t n64 = static_cast<int64_t>(width) * height;
  if (n64 > INT32_MAX) return;
  const int n = static_cast<int>(n64);
  int i = 0;
  const uintptr_t s = reinterpret_cast<uintptr_t>(src), d = reinterpret_cast<uintptr_t>(dst);
  const bool aligned = ((s | d) & 15u) == 0;
  const bool apart = d + static_cast<uintptr_t>(n) * 4 <= s || s + static_cast<uintptr_t>(n) <= d;
  if (n >= 16 && aligned && apart) {
    for (; i + 16 <= n; i += 16) {
      uint8x16_t b = vld1q_u8(src + i);
      uint16x8_t lo = vmovl_u8(vget_low_u8(b)), hi = vmovl_u8(vget_high_u8(b));
      vst1q_f32(dst + i, vcvtq_f32_u32(vmovl_u16(vget_low_u16(lo))));
      vst1q_f32(dst + i + 4, vcvtq_f32_u32(vmovl_u16(vget_high_u16(lo))));
      vst1q_f32(dst + i + 8, vcvtq_f32_u32(vmovl_u16(vget_low_u16(hi))));
      vst1q_f32(dst + i + 12, vcvtq_f32_u32(vmovl_u16(vget_high_u16(hi))));
    }
  }
  for (; i < n; ++i) dst[i] = static_cast<float>(src[i]);
}

void standardizeVector(float* x, int n) {
  if (x == nullptr || n < 1) return;
  const float mean = orderedSum<false>(x, n) / static_cast<float>(n);
  for (int i = 0; i < n; ++i) x[i] = x[i] - mean;
  const float Q = orderedSum<true>(x, n);
  const float sd = std::sqrt(Q / static_cast<float>(n - 1)) + 0.000001f;
  // Exact division on the unaligned head and the tail, reciprocal estimate with one
  // Newton-Raphson step on the aligned groups of four.
  const uintptr_t addr = reinterpret_cast<uintptr_t>(x);
  int head = n;
  if ((addr & 3u) == 0) {
    head = static_cast<int>(((16u - (addr & 15u)) & 15u) / 4u);
    if (head > n) head = n;
  }
  int i = 0;
  for (; i < head; ++i) x[i] = x[i] / sd;
  const float32x4_t vsd = vdupq_n_f32(sd);
  float32x4_t r = vrecpeq_f32(vsd);
  r = vmulq_f32(r, vrecpsq_f32(vsd, r));
  for (; i + 4 <= n; i += 4) vst1q_f32(x + i, vmulq_f32(vld1q_f32(x + i), r));
  for (; i < n; ++i) x[i] = x[i] / sd;
}

void standardizeFloatImage(const CImageRef<unsigned char>& src, CImageRef<float>& dst) {
  const int w = src.Width(), h = src.Height();
  if (src.IsNull() || dst.IsNull() || w < 1 || h < 1) return;
  if (static_cast<int64_t>(w) * h > INT32_MAX) return;
  // The standardisation treats the destination as one packed vector: it must hold the source.
  if (dst.Width() != w || dst.Height() < h ||
      dst.Stride() != static_cast<int64_t>(w) * static_cast<int64_t>(sizeof(float)))
    return;
  for (int y = 0; y < h; ++y) convertU8ToFloat(src.Row(y), dst.Row(y), w, 1);
  standardizeVector(dst.Row(0), static_cast<int>(static_cast<int64_t>(w) * h));
}

}  // namespace imgbase
