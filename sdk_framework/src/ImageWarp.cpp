// Warps: projective warps with border modes, the one-channel affine warp, and the masked
// affine warp of four-byte pixels. Every coverage test is made in float before any
// conversion to int, so non-finite or far-away source positions are simply uncovered.
#include "ImageResize.h"

#include <ov/neon.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#if OV_X86_PATHS
#include <smmintrin.h>
#endif

namespace imgbase {
namespace {

template <typename T>
void clearRows(CImageRef<T>& dst) {
  if (dst.IsNull() || dst.Width() < 1) return;
  const size_t n = static_cast<size_t>(dst.Width()) * sizeof(T);
  for (int y = 0; y < dst.Height(); ++y) std::memset(dst.Row(y), 0, n);
}

// Index trunc(v) when it lies in [0, limit - 1]; NaN, infinities and far positions fail the
// float test before any conversion.
inline bool truncIndex(float v, int limit, int* out) {
  if (limit < 1 || !(v > -1.0f && v < 2147483520.0f)) return false;
  const int i = static_cast<int>(v);
  if (i >= limit) return false;
  *out = i;
  return true;
}

// Colour rounding: v + 0.5 truncated; the one-channel variants truncate without the half.
// Extrapolated positions (fraction in (-1, 0)) can leave 0..255: saturate instead of wrapping.
inline uint8_t colourValue(float v) {
  float r = v + 0.5f;
  if (!(r > 0.0f)) return 0;
  if (r >= 255.0f) return 255;
  return static_cast<uint8_t>(static_cast<int>(r));
}
inline uint8_t greyValue(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(static_cast<unsigned>(v));
}

// Source positions far outside any image are pulled in to +-2^30 before conversion; there the
// fraction is 0 and the clamped sample is the edge one either way.
inline float clampCoord(float v) {
  const float lim = 1073741824.0f;
  return v < -lim ? -lim : (v > lim ? lim : v);
}

template <int CN, bool GREY>
inline void samplePixel(const uint8_t* srcData, int32_t srcStride, int Ws, int Hs, float sx,
                        float sy, int mode, const uint8_t* border, uint8_t* out) {
  const bool srcOk = srcData != nullptr && Ws > 0 && Hs > 0;
  int ix = 0, iy = 0;
  if (srcOk && truncIndex(sx, Ws - 1, &ix) && truncIndex(sy, Hs - 1, &iy)) {
    const float fx = sx - static_cast<float>(ix), fy = sy - static_cast<float>(iy);
    const uint8_t* r0 = srcData + static_cast<std::ptrdiff_t>(iy) * srcStride + ix * CN;
    const uint8_t* r1 = r0 + srcStride;
    const float w10 = fx * (1.0f - fy), w00 = (1.0f - fx) * (1.0f - fy);
    const float w01 = fy * (1.0f - fx), w11 = fx * fy;
    for (int c = 0; c < CN; ++c) {
      float v = w10 * r0[CN + c] + w00 * r0[c] + w01 * r1[c] + w11 * r1[CN + c];
      out[c] = GREY ? greyValue(v) : colourValue(v);
    }
    return;
  }
  if (mode == WARP_BORDER_CONSTANT) {
    for (int c = 0; c < CN; ++c) out[c] = border[c];
    return;
  }
  if (mode != WARP_BORDER_REPLICATE || !srcOk || !std::isfinite(sx) || !std::isfinite(sy)) return;
  sx = clampCoord(sx);
  sy = clampCoord(sy);
  ix = static_cast<int>(sx);
  iy = static_cast<int>(sy);
  const float fx = sx - static_cast<float>(ix), fy = sy - static_cast<float>(iy);
  auto clampTo = [](int v, int n) {
    if (v > n - 1) v = n - 1;
    return v < 0 ? 0 : v;
  };
  const int x0 = clampTo(ix, Ws), x1 = clampTo(ix + 1, Ws);
  const int y0 = clampTo(iy, Hs), y1 = clampTo(iy + 1, Hs);
  const uint8_t* r0 = srcData + static_cast<std::ptrdiff_t>(y0) * srcStride;
  const uint8_t* r1 = srcData + static_cast<std::ptrdiff_t>(y1) * srcStride;
  const float w10 = fx * (1.0f - fy), w00 = (1.0f - fx) * (1.0f - fy);
  const float w01 = fy * (1.0f - fx), w11 = fx * fy;
  for (int c = 0; c < CN; ++c) {
    float v = w10 * r0[x1 * CN + c] + w00 * r0[x0 * CN + c] + w01 * r1[x0 * CN + c] +
              w11 * r1[x1 * CN + c];
    out[c] = GREY ? greyValue(v) : colourValue(v);
  }
}

#if OV_X86_PATHS
// x86: the vector header's emulation builds lanes and converts element by element, so the
// all-inside groups of four run here in SSE4.1 with the same operations in the same order.
// Truncating conversions agree for the in-range values they see, and min/max agree on the
// finite sums.
namespace sse {

inline uint32_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline __m128i set4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  __m128i v = _mm_cvtsi32_si128(static_cast<int>(a));
  v = _mm_insert_epi32(v, static_cast<int>(b), 1);
  v = _mm_insert_epi32(v, static_cast<int>(c), 2);
  return _mm_insert_epi32(v, static_cast<int>(d), 3);
}
// Byte k of every lane as a float.
template <int K>
inline __m128 byteAt(__m128i v) {
  const __m128i b = K == 3 ? _mm_srli_epi32(v, 24)
                           : _mm_and_si128(_mm_srli_epi32(v, 8 * K), _mm_set1_epi32(0xff));
  return _mm_cvtepi32_ps(b);
}
// Every lane with trunc(sx) in [0, wl - 1] and trunc(sy) in [0, hl - 1] (wl, hl exact).
inline bool allInside(__m128 sx, __m128 sy, float wl, float hl) {
  const __m128 m1 = _mm_set1_ps(-1.0f);
  const __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(sx, m1), _mm_cmplt_ps(sx, _mm_set1_ps(wl))),
                               _mm_and_ps(_mm_cmpgt_ps(sy, m1), _mm_cmplt_ps(sy, _mm_set1_ps(hl))));
  return _mm_movemask_ps(in) == 0xf;
}
// Saturated store value of v: 0..255, truncated.
inline __m128i toByteLanes(__m128 v) {
  return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
}
// Four lanes (each 0..255) of CN channel vectors stored as CN-byte pixels.
template <int CN>
inline void storePixels(uint8_t* out, const __m128i (&r)[CN]) {
  if constexpr (CN == 1) {
    const __m128i b = _mm_packus_epi16(_mm_packus_epi32(r[0], r[0]), _mm_setzero_si128());
    const uint32_t v = static_cast<uint32_t>(_mm_cvtsi128_si32(b));
    std::memcpy(out, &v, 4);
  } else {
    // Channel-major bytes c0 l0..l3, c1 l0..l3, ... reordered to pixel-major.
    const __m128i b =
        _mm_packus_epi16(_mm_packus_epi32(r[0], r[1]), _mm_packus_epi32(r[2], r[CN - 1]));
    if constexpr (CN == 4) {
      const __m128i sh = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(b, sh));
    } else {
      const __m128i sh = _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
      const __m128i p = _mm_shuffle_epi8(b, sh);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), p);
      const uint32_t t = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(p, 8)));
      std::memcpy(out + 8, &t, 4);
    }
  }
}

// Top-left bytes of four neighbourhoods, indices taken straight from the registers.
template <int CN>
inline void corners(const uint8_t* src, std::ptrdiff_t S, __m128i ixv, __m128i iyv,
                    const uint8_t* (&a)[4]) {
  auto at = [&](int iy, int ix) { return src + static_cast<std::ptrdiff_t>(iy) * S + ix * CN; };
  a[0] = at(_mm_cvtsi128_si32(iyv), _mm_cvtsi128_si32(ixv));
  a[1] = at(_mm_extract_epi32(iyv, 1), _mm_extract_epi32(ixv, 1));
  a[2] = at(_mm_extract_epi32(iyv, 2), _mm_extract_epi32(ixv, 2));
  a[3] = at(_mm_extract_epi32(iyv, 3), _mm_extract_epi32(ixv, 3));
}

// Four pixels whose 2x2 neighbourhoods all lie inside the source; false (nothing written)
// when one does not.
template <int CN, bool GREY>
inline bool sampleFourInside(const uint8_t* src, std::ptrdiff_t S, int Ws, int Hs,
                             float32x4_t sxn, float32x4_t syn, uint8_t* out) {
  const __m128 sx = simde_float32x4_to_m128(sxn), sy = simde_float32x4_to_m128(syn);
  if (!allInside(sx, sy, static_cast<float>(Ws - 1), static_cast<float>(Hs - 1))) return false;
  const __m128i ixv = _mm_cvttps_epi32(sx), iyv = _mm_cvttps_epi32(sy);
  const __m128 fx = _mm_sub_ps(sx, _mm_cvtepi32_ps(ixv));
  const __m128 fy = _mm_sub_ps(sy, _mm_cvtepi32_ps(iyv));
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 gx = _mm_sub_ps(one, fx), gy = _mm_sub_ps(one, fy);
  const __m128 w10 = _mm_mul_ps(fx, gy), w00 = _mm_mul_ps(gx, gy);
  const __m128 w01 = _mm_mul_ps(fy, gx), w11 = _mm_mul_ps(fx, fy);
  const uint8_t* a[4];
  corners<CN>(src, S, ixv, iyv, a);
  __m128i r[CN];
  auto blend = [&](__m128 q10, __m128 q00, __m128 q01, __m128 q11) {
    __m128 v = _mm_mul_ps(w10, q10);
    v = _mm_add_ps(v, _mm_mul_ps(w00, q00));
    v = _mm_add_ps(v, _mm_mul_ps(w01, q01));
    v = _mm_add_ps(v, _mm_mul_ps(w11, q11));
    if (!GREY) v = _mm_add_ps(v, _mm_set1_ps(0.5f));
    return toByteLanes(v);
  };
  if constexpr (CN == 1) {
    // Per lane the bytes top-left, top-right, bottom-left, bottom-right.
    const __m128i q = set4(load16(a[0]) | load16(a[0] + S) << 16, load16(a[1]) | load16(a[1] + S) << 16,
                           load16(a[2]) | load16(a[2] + S) << 16, load16(a[3]) | load16(a[3] + S) << 16);
    r[0] = blend(byteAt<1>(q), byteAt<0>(q), byteAt<2>(q), byteAt<3>(q));
  } else {
    // Left pixel from its first byte; right pixel from the four bytes ending at its last,
    // so no load passes the neighbourhood.
    const int ro = CN == 4 ? 4 : 2;
    const __m128i l0 = set4(load32(a[0]), load32(a[1]), load32(a[2]), load32(a[3]));
    const __m128i l1 = set4(load32(a[0] + S), load32(a[1] + S), load32(a[2] + S), load32(a[3] + S));
    const __m128i h0 = set4(load32(a[0] + ro), load32(a[1] + ro), load32(a[2] + ro), load32(a[3] + ro));
    const __m128i h1 = set4(load32(a[0] + S + ro), load32(a[1] + S + ro), load32(a[2] + S + ro),
                            load32(a[3] + S + ro));
    constexpr int k = CN == 4 ? 0 : 1;
    r[0] = blend(byteAt<k>(h0), byteAt<0>(l0), byteAt<0>(l1), byteAt<k>(h1));
    r[1] = blend(byteAt<k + 1>(h0), byteAt<1>(l0), byteAt<1>(l1), byteAt<k + 1>(h1));
    r[2] = blend(byteAt<k + 2>(h0), byteAt<2>(l0), byteAt<2>(l1), byteAt<k + 2>(h1));
    if constexpr (CN == 4) r[CN - 1] = blend(byteAt<3>(h0), byteAt<3>(l0), byteAt<3>(l1), byteAt<3>(h1));
  }
  storePixels<CN>(out, r);
  return true;
}

// The one-channel affine warp's bilinear sum, in its own order, for four pixels whose
// neighbourhoods lie inside the source; false (nothing written) when one does not.
inline bool affineGreyFour(const uint8_t* src, std::ptrdiff_t S, float wl, float hl, __m128 sx,
                           __m128 sy, uint8_t* out) {
  if (!allInside(sx, sy, wl, hl)) return false;
  const __m128i ixv = _mm_cvttps_epi32(sx), iyv = _mm_cvttps_epi32(sy);
  const __m128 ax = _mm_sub_ps(sx, _mm_cvtepi32_ps(ixv));
  const __m128 ay = _mm_sub_ps(sy, _mm_cvtepi32_ps(iyv));
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 gx = _mm_sub_ps(one, ax), gy = _mm_sub_ps(one, ay);
  const uint8_t* a[4];
  corners<1>(src, S, ixv, iyv, a);
  const __m128i q = set4(load16(a[0]) | load16(a[0] + S) << 16, load16(a[1]) | load16(a[1] + S) << 16,
                         load16(a[2]) | load16(a[2] + S) << 16, load16(a[3]) | load16(a[3] + S) << 16);
  __m128 v = _mm_mul_ps(_mm_mul_ps(byteAt<1>(q), ax), gy);
  v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(byteAt<0>(q), gx), gy));
  v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(byteAt<2>(q), gx), ay));
  v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(byteAt<3>(q), ax), ay));
  const __m128i r[1] = {toByteLanes(v)};
  storePixels<1>(out, r);
  return true;
}

}  // namespace sse
#endif

// Four consecutive destination pixels. When all four lie inside the source the weights and
// sums run four lanes at a time, with the scalar operations in the scalar order; otherwise
// each lane takes the scalar path.
template <int CN, bool GREY>
inline void sampleFour(const uint8_t* srcData, int32_t srcStride, int Ws, int Hs, bool vecOk,
                       float32x4_t sxv, float32x4_t syv, int mode, const uint8_t* border,
                       uint8_t* out) {
  float sxs[4], sys[4];
#if OV_X86_PATHS
  if (vecOk && sse::sampleFourInside<CN, GREY>(srcData, srcStride, Ws, Hs, sxv, syv, out)) return;
#else
  if (vecOk) {
    const uint32x4_t in = vandq_u32(
        vandq_u32(vcgtq_f32(sxv, vdupq_n_f32(-1.0f)), vcltq_f32(sxv, vdupq_n_f32(static_cast<float>(Ws - 1)))),
        vandq_u32(vcgtq_f32(syv, vdupq_n_f32(-1.0f)), vcltq_f32(syv, vdupq_n_f32(static_cast<float>(Hs - 1)))));
    uint32x2_t all = vand_u32(vget_low_u32(in), vget_high_u32(in));
    all = vand_u32(all, vrev64_u32(all));
    if (vget_lane_u32(all, 0) != 0) {
      const int32x4_t ixv = vcvtq_s32_f32(sxv), iyv = vcvtq_s32_f32(syv);
      const float32x4_t fx = vsubq_f32(sxv, vcvtq_f32_s32(ixv));
      const float32x4_t fy = vsubq_f32(syv, vcvtq_f32_s32(iyv));
      const float32x4_t one = vdupq_n_f32(1.0f);
      const float32x4_t gx = vsubq_f32(one, fx), gy = vsubq_f32(one, fy);
      const float32x4_t w10 = vmulq_f32(fx, gy), w00 = vmulq_f32(gx, gy);
      const float32x4_t w01 = vmulq_f32(fy, gx), w11 = vmulq_f32(fx, fy);
      int ix[4], iy[4];
      vst1q_s32(ix, ixv);
      vst1q_s32(iy, iyv);
      const uint8_t* r0[4];
      for (int l = 0; l < 4; ++l)
        r0[l] = srcData + static_cast<std::ptrdiff_t>(iy[l]) * srcStride + ix[l] * CN;
      const uint8_t* a0 = r0[0];
      const uint8_t* a1 = r0[1];
      const uint8_t* a2 = r0[2];
      const uint8_t* a3 = r0[3];
      const std::ptrdiff_t S = srcStride;
      for (int c = 0; c < CN; ++c) {
        // Lanes built in registers: no store-to-load round trip through memory.
        const int32x4_t q10 = {a0[CN + c], a1[CN + c], a2[CN + c], a3[CN + c]};
        const int32x4_t q00 = {a0[c], a1[c], a2[c], a3[c]};
        const int32x4_t q01 = {a0[S + c], a1[S + c], a2[S + c], a3[S + c]};
        const int32x4_t q11 = {a0[S + CN + c], a1[S + CN + c], a2[S + CN + c], a3[S + CN + c]};
        float32x4_t v = vmulq_f32(w10, vcvtq_f32_s32(q10));
        v = vaddq_f32(v, vmulq_f32(w00, vcvtq_f32_s32(q00)));
        v = vaddq_f32(v, vmulq_f32(w01, vcvtq_f32_s32(q01)));
        v = vaddq_f32(v, vmulq_f32(w11, vcvtq_f32_s32(q11)));
        if (!GREY) v = vaddq_f32(v, vdupq_n_f32(0.5f));
        v = vminq_f32(vmaxq_f32(v, vdupq_n_f32(0.0f)), vdupq_n_f32(255.0f));
        const int32x4_t r = vcvtq_s32_f32(v);
        out[c] = static_cast<uint8_t>(vgetq_lane_s32(r, 0));
        out[CN + c] = static_cast<uint8_t>(vgetq_lane_s32(r, 1));
        out[2 * CN + c] = static_cast<uint8_t>(vgetq_lane_s32(r, 2));
        out[3 * CN + c] = static_cast<uint8_t>(vgetq_lane_s32(r, 3));
      }
      return;
    }
  }
#endif
  vst1q_f32(sxs, sxv);
  vst1q_f32(sys, syv);
  for (int l = 0; l < 4; ++l)
    samplePixel<CN, GREY>(srcData, srcStride, Ws, Hs, sxs[l], sys[l], mode, border, out + l * CN);
}

template <int CN, bool GREY, typename T>
void warpProjective(const CImageRef<T>& src, CImageRef<T>& dst, const float* m, int mode,
                    const uint8_t* border) {
  static const uint8_t kDefault[4] = {127, 127, 127, 255};
  if (!GREY) IMGFW_ASSERT(!dst.IsNull(), "!dst.IsNull()");
  if (dst.IsNull() || m == nullptr) return;
  clearRows(dst);
  if (border == nullptr) border = kDefault;
  const int W = dst.Width(), H = dst.Height(), Ws = src.Width(), Hs = src.Height();
  const uint8_t* sdata = reinterpret_cast<const uint8_t*>(src.Data());
  const int32_t sstride = src.Stride();
  // Lane limits are exact floats only up to 2^24; larger sources take the scalar tests.
  const bool vecOk = sdata != nullptr && Ws > 1 && Hs > 1 && Ws <= (1 << 24) && Hs <= (1 << 24);
  // With m6 = m7 = 0 and m8 = 1, w is exactly 1 and dividing by it changes nothing.
  const bool affine = m[6] == 0.0f && m[7] == 0.0f && m[8] == 1.0f;
  const float32x4_t step = {0.0f, 1.0f, 2.0f, 3.0f};
  for (int ty = 0; ty < H; ty += 32) {
    const int th = H - ty < 32 ? H - ty : 32;
    for (int tx = 0; tx < W; tx += 32) {
      const int tw = W - tx < 32 ? W - tx : 32;
      for (int y = ty; y < ty + th; ++y) {
        uint8_t* row = reinterpret_cast<uint8_t*>(dst.Row(y));
        const float fy = static_cast<float>(y);
        if (!GREY) {
          int x = tx;
          if (affine) {
            const float32x4_t ay = vdupq_n_f32(fy * m[1]), by = vdupq_n_f32(fy * m[4]);
            for (; x + 4 <= tx + tw; x += 4) {
              const float32x4_t xv = vaddq_f32(vdupq_n_f32(static_cast<float>(x)), step);
              const float32x4_t sxv = vaddq_f32(vaddq_f32(ay, vmulq_n_f32(xv, m[0])), vdupq_n_f32(m[2]));
              const float32x4_t syv = vaddq_f32(vaddq_f32(by, vmulq_n_f32(xv, m[3])), vdupq_n_f32(m[5]));
              sampleFour<CN, GREY>(sdata, sstride, Ws, Hs, vecOk, sxv, syv, mode, border, row + x * CN);
            }
          }
          for (; x < tx + tw; ++x) {
            const float fx = static_cast<float>(x);
            const float w = (fy * m[7] + fx * m[6]) + m[8];
            const float sx = ((fy * m[1] + fx * m[0]) + m[2]) / w;
            const float sy = ((fy * m[4] + fx * m[3]) + m[5]) / w;
            samplePixel<CN, GREY>(sdata, sstride, Ws, Hs, sx, sy, mode, border, row + x * CN);
          }
          continue;
        }
        const float x0 = static_cast<float>(tx);
        const float W0 = (fy * m[7] + x0 * m[6]) + m[8];
        const float U0 = (fy * m[1] + x0 * m[0]) + m[2];
        const float V0 = (fy * m[4] + x0 * m[3]) + m[5];
        int t = 0;
        for (; t < tw - 3; t += 4) {
          float32x4_t tv = vaddq_f32(vdupq_n_f32(static_cast<float>(t)), step);
          float32x4_t uv = vaddq_f32(vdupq_n_f32(U0), vmulq_n_f32(tv, m[0]));
          float32x4_t vv = vaddq_f32(vdupq_n_f32(V0), vmulq_n_f32(tv, m[3]));
          if (!affine) {
            // A true division per lane: exact for w = 1, so the identity copies exactly.
            float32x4_t wv = vaddq_f32(vdupq_n_f32(W0), vmulq_n_f32(tv, m[6]));
            float ws[4], us[4], vs[4];
            vst1q_f32(ws, wv);
            vst1q_f32(us, uv);
            vst1q_f32(vs, vv);
            for (int l = 0; l < 4; ++l) {
              us[l] = us[l] / ws[l];
              vs[l] = vs[l] / ws[l];
            }
            uv = vld1q_f32(us);
            vv = vld1q_f32(vs);
          }
          sampleFour<CN, GREY>(sdata, sstride, Ws, Hs, vecOk, uv, vv, mode, border, row + (tx + t) * CN);
        }
        for (; t < tw; ++t) {
          const float tf = static_cast<float>(t);
          const float w = W0 + tf * m[6];
          const float sx = (U0 + tf * m[0]) / w;
          const float sy = (V0 + tf * m[3]) / w;
          samplePixel<CN, GREY>(sdata, sstride, Ws, Hs, sx, sy, mode, border,
                                row + (tx + t) * CN);
        }
      }
    }
  }
}

template <typename T>
void warpMasked(const CImageRef<T>& src, CImageRef<T>& dst, const float* m, int mode) {
  clearRows(dst);
  const int W = dst.Width(), H = dst.Height(), Ws = src.Width(), Hs = src.Height();
  if (dst.IsNull() || src.IsNull() || m == nullptr || W < 1 || H < 1 || Ws < 1 || Hs < 1) return;
  const int64_t count = static_cast<int64_t>(W) * H;
  if (count > INT32_MAX) return;
  const bool bilinear = mode != 0;
  try {
    const size_t n = static_cast<size_t>(count);
    std::vector<uint8_t> mask(n, 0);
    std::vector<int32_t> xs(n), ys(n);
    std::vector<float> wts(bilinear ? n * 4 : 0);
    const uint8_t* sdata = reinterpret_cast<const uint8_t*>(src.Data());
    auto alphaAt = [&](int x, int y) {
      return sdata[static_cast<std::ptrdiff_t>(y) * src.Stride() + x * 4 + 3];
    };
    for (int y = 0; y < H; ++y) {
      float fx = m[2] + static_cast<float>(y) * m[1];
      float fy = m[5] + static_cast<float>(y) * m[4];
      for (int x = 0; x < W; ++x, fx += m[0], fy += m[3]) {
        const size_t p = static_cast<size_t>(y) * W + x;
        if (!bilinear) {
          const float ax = fx + 0.5f, ay = fy + 0.5f;
          int sx = 0, sy = 0;
          if (!truncIndex(ax, Ws, &sx) || !truncIndex(ay, Hs, &sy)) continue;
          if (alphaAt(sx, sy) == 0) continue;
          mask[p] = 1;
          xs[p] = sx;
          ys[p] = sy;
        } else {
          int sx = 0, sy = 0;
          if (!truncIndex(fx, Ws - 1, &sx) || !truncIndex(fy, Hs - 1, &sy)) continue;
          if (alphaAt(sx, sy) == 0) continue;
          const float ax = fx - static_cast<float>(sx), ay = fy - static_cast<float>(sy);
          mask[p] = 1;
          xs[p] = sx;
          ys[p] = sy;
          wts[p * 4 + 0] = (1.0f - ax) * (1.0f - ay);
          wts[p * 4 + 1] = ax * (1.0f - ay);
          wts[p * 4 + 2] = (1.0f - ax) * ay;
          wts[p * 4 + 3] = ax * ay;
        }
      }
    }
    for (int y = 0; y < H; ++y) {
      uint8_t* drow = reinterpret_cast<uint8_t*>(dst.Row(y));
      for (int x = 0; x < W; ++x) {
        const size_t p = static_cast<size_t>(y) * W + x;
        if (!mask[p]) continue;
        const int sx = xs[p], sy = ys[p];
        const uint8_t* s0 = reinterpret_cast<const uint8_t*>(src.Row(sy)) + sx * 4;
        uint8_t* d = drow + x * 4;
        if (!bilinear) {
          std::memcpy(d, s0, 4);
          continue;
        }
        const uint8_t* s1 = reinterpret_cast<const uint8_t*>(src.Row(sy + 1)) + sx * 4;
        const float* w = &wts[p * 4];
        for (int c = 0; c < 4; ++c) {
          float v = s0[4 + c] * w[1];
          v = v + s0[c] * w[0];
          v = v + s1[c] * w[2];
          v = v + s1[4 + c] * w[3];
          d[c] = greyValue(v);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    // The destination stays cleared.
  }
}

}  // namespace

void warpImageBGR888(const CRGBImageRef<Pixel_BGR_888>& src, CRGBImageRef<Pixel_BGR_888>& dst,
                     const float* matrix, const uint8_t* border) {
  warpProjective<3, false>(src, dst, matrix, WARP_BORDER_CONSTANT, border);
}
void warpImageRGBA8888(const CRGBAImageRef<Pixel_RGBA_8888>& src,
                       CRGBAImageRef<Pixel_RGBA_8888>& dst, const float* matrix,
                       const uint8_t* border) {
  warpProjective<4, false>(src, dst, matrix, WARP_BORDER_CONSTANT, border);
}
void warpImageGray8(const CImageRef<unsigned char>& src, CImageRef<unsigned char>& dst,
                    const float* matrix, const uint8_t* border) {
  warpProjective<1, true>(src, dst, matrix, WARP_BORDER_CONSTANT, border);
}
void warpImageBGR888Mode(const CRGBImageRef<Pixel_BGR_888>& src, CRGBImageRef<Pixel_BGR_888>& dst,
                         const float* matrix, WarpBorderMode mode, const uint8_t* border) {
  warpProjective<3, false>(src, dst, matrix, mode, border);
}
void warpImageRGBA8888Mode(const CRGBAImageRef<Pixel_RGBA_8888>& src,
                           CRGBAImageRef<Pixel_RGBA_8888>& dst, const float* matrix,
                           WarpBorderMode mode, const uint8_t* border) {
  warpProjective<4, false>(src, dst, matrix, mode, border);
}
void warpImageGray8Mode(const CImageRef<unsigned char>& src, CImageRef<unsigned char>& dst,
                        const float* matrix, WarpBorderMode mode, const uint8_t* border) {
  warpProjective<1, true>(src, dst, matrix, mode, border);
}

void warpAffineBilinear(const CImageRef<unsigned char>& src, CImageRef<unsigned char>& dst,
                        const float* m, bool bilinear) {
  clearRows(dst);
  const int W = dst.Width(), H = dst.Height(), Ws = src.Width(), Hs = src.Height();
  if (dst.IsNull() || src.IsNull() || m == nullptr || Ws < 1 || Hs < 1) return;
  const uint8_t* sdata = src.Data();
  const int32_t ss = src.Stride();
#if OV_X86_PATHS
  // Lane limits are exact floats only up to 2^24.
  const bool vecOk = bilinear && Ws > 1 && Hs > 1 && Ws <= (1 << 24) && Hs <= (1 << 24);
  const float wl = static_cast<float>(Ws - 1), hl = static_cast<float>(Hs - 1);
  const __m128 step = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
#endif
  for (int y = 0; y < H; ++y) {
    uint8_t* d = dst.Row(y);
    const float fy = static_cast<float>(y);
    auto pixel = [&](int x) {
      const float fx = static_cast<float>(x);
      const float sx = (fy * m[1] + fx * m[0]) + m[2];
      const float sy = (fy * m[4] + fx * m[3]) + m[5];
      if (bilinear) {
        int ix = 0, iy = 0;
        if (!truncIndex(sx, Ws - 1, &ix) || !truncIndex(sy, Hs - 1, &iy)) return;
        const float ax = sx - static_cast<float>(ix), ay = sy - static_cast<float>(iy);
        const uint8_t* r0 = sdata + static_cast<std::ptrdiff_t>(iy) * ss + ix;
        const uint8_t* r1 = r0 + ss;
        float v = ((r0[1] * ax) * (1.0f - ay) + (r0[0] * (1.0f - ax)) * (1.0f - ay)) +
                  (r1[0] * (1.0f - ax)) * ay + (r1[1] * ax) * ay;
        d[x] = greyValue(v);
      } else {
        const float ax = sx + 0.5f, ay = sy + 0.5f;
        int ix = 0, iy = 0;
        if (!truncIndex(ax, Ws, &ix) || !truncIndex(ay, Hs, &iy)) return;
        d[x] = sdata[static_cast<std::ptrdiff_t>(iy) * ss + ix];
      }
    };
    int x = 0;
#if OV_X86_PATHS
    if (vecOk) {
      const __m128 ay = _mm_set1_ps(fy * m[1]), by = _mm_set1_ps(fy * m[4]);
      const __m128 m0 = _mm_set1_ps(m[0]), m2 = _mm_set1_ps(m[2]);
      const __m128 m3 = _mm_set1_ps(m[3]), m5 = _mm_set1_ps(m[5]);
      // Groups with a lane outside take the scalar test pixel by pixel.
      for (; x + 4 <= W; x += 4) {
        const __m128 xv = _mm_add_ps(_mm_set1_ps(static_cast<float>(x)), step);
        const __m128 sx = _mm_add_ps(_mm_add_ps(ay, _mm_mul_ps(xv, m0)), m2);
        const __m128 sy = _mm_add_ps(_mm_add_ps(by, _mm_mul_ps(xv, m3)), m5);
        if (sse::affineGreyFour(sdata, ss, wl, hl, sx, sy, d + x)) continue;
        for (int l = 0; l < 4; ++l) pixel(x + l);
      }
    }
#endif
    for (; x < W; ++x) pixel(x);
  }
}

void warpAffineMasked8888(const CImageRef<Pixel_RGBA_8888>& src, CImageRef<Pixel_RGBA_8888>& dst,
                          const float* m, int mode) {
  warpMasked(src, dst, m, mode);
}
void warpAffineMasked8888(const CImageRef<Pixel_BGRA_8888>& src, CImageRef<Pixel_BGRA_8888>& dst,
                          const float* m, int mode) {
  warpMasked(src, dst, m, mode);
}

}  // namespace imgbase
