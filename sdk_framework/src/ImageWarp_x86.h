// x86 twins of ImageWarp_neon.h: the vector header's emulation builds lanes and converts
// element by element, so the all-inside groups of four run here in SSE4.1 with the same
// operations in the same order. Truncating conversions agree for the in-range values they
// see, and min/max agree on the finite sums. Tested against the NEON build. Included by
// ImageWarp.cpp.
#ifndef IMGBASE_IMAGE_WARP_X86_H
#define IMGBASE_IMAGE_WARP_X86_H

#include <ov/neon.h>

#include <smmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace imgbase {
namespace {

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
inline bool sampleFourInside(const uint8_t* src, std::ptrdiff_t S, int Ws, int Hs, float32x4_t sxn,
                             float32x4_t syn, uint8_t* out) {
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
    const __m128i q =
        set4(load16(a[0]) | load16(a[0] + S) << 16, load16(a[1]) | load16(a[1] + S) << 16,
             load16(a[2]) | load16(a[2] + S) << 16, load16(a[3]) | load16(a[3] + S) << 16);
    r[0] = blend(byteAt<1>(q), byteAt<0>(q), byteAt<2>(q), byteAt<3>(q));
  } else {
    // Left pixel from its first byte; right pixel from the four bytes ending at its last,
    // so no load passes the neighbourhood.
    const int ro = CN == 4 ? 4 : 2;
    const __m128i l0 = set4(load32(a[0]), load32(a[1]), load32(a[2]), load32(a[3]));
    const __m128i l1 = set4(load32(a[0] + S), load32(a[1] + S), load32(a[2] + S), load32(a[3] + S));
    const __m128i h0 =
        set4(load32(a[0] + ro), load32(a[1] + ro), load32(a[2] + ro), load32(a[3] + ro));
    const __m128i h1 = set4(load32(a[0] + S + ro), load32(a[1] + S + ro), load32(a[2] + S + ro),
                            load32(a[3] + S + ro));
    constexpr int k = CN == 4 ? 0 : 1;
    r[0] = blend(byteAt<k>(h0), byteAt<0>(l0), byteAt<0>(l1), byteAt<k>(h1));
    r[1] = blend(byteAt<k + 1>(h0), byteAt<1>(l0), byteAt<1>(l1), byteAt<k + 1>(h1));
    r[2] = blend(byteAt<k + 2>(h0), byteAt<2>(l0), byteAt<2>(l1), byteAt<k + 2>(h1));
    if constexpr (CN == 4)
      r[CN - 1] = blend(byteAt<3>(h0), byteAt<3>(l0), byteAt<3>(l1), byteAt<3>(h1));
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
  const __m128i q =
      set4(load16(a[0]) | load16(a[0] + S) << 16, load16(a[1]) | load16(a[1] + S) << 16,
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

// Four consecutive destination pixels. When all four lie inside the source the weights and
// sums run four lanes at a time, with the scalar operations in the scalar order; otherwise
// each lane takes the scalar path.
template <int CN, bool GREY>
inline void sampleFour(const uint8_t* srcData, int32_t srcStride, int Ws, int Hs, bool vecOk,
                       float32x4_t sxv, float32x4_t syv, int mode, const uint8_t* border,
                       uint8_t* out) {
  float sxs[4], sys[4];
  if (vecOk && sse::sampleFourInside<CN, GREY>(srcData, srcStride, Ws, Hs, sxv, syv, out)) return;
  vst1q_f32(sxs, sxv);
  vst1q_f32(sys, syv);
  for (int l = 0; l < 4; ++l)
    samplePixel<CN, GREY>(srcData, srcStride, Ws, Hs, sxs[l], sys[l], mode, border, out + l * CN);
}

// Groups of four pixels of one row of the one-channel affine warp, from x = 0; a group with a
// lane outside goes to pixel one by one. Returns where it stopped.
template <typename Pixel>
inline int affineGreyGroups(const uint8_t* sdata, int32_t ss, int Ws, int Hs, bool bilinear,
                            const float* m, float fy, uint8_t* d, int W, Pixel& pixel) {
  // Lane limits are exact floats only up to 2^24.
  const bool vecOk = bilinear && Ws > 1 && Hs > 1 && Ws <= (1 << 24) && Hs <= (1 << 24);
  const float wl = static_cast<float>(Ws - 1), hl = static_cast<float>(Hs - 1);
  const __m128 step = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
  int x = 0;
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
  return x;
}

}  // namespace
}  // namespace imgbase

#endif
