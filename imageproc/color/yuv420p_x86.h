// x86 twins of yuv420p_neon.h: pixels gathered straight into 32-bit lanes by byte shuffles
// (SSE4.1), with no structure loads or widening steps. Same bytes; tested against the NEON
// build. Included by yuv420p.cpp after its encoder and decoder.
#ifndef IMAGEPROC_COLOR_YUV420P_X86_H
#define IMAGEPROC_COLOR_YUV420P_X86_H

#include <smmintrin.h>

namespace {

// Byte gathers that take 4 pixels of one 16-byte load to 32-bit lanes of one channel:
// g[k][c] for pixels 4k..4k+3, channel c, from the load at loadOffset(k).
template <int Px>
struct WideGathers {
  static constexpr int loadOffset(int k) { return Px == 4 ? 16 * k : (k == 3 ? 32 : 12 * k); }
  alignas(16) int8_t g[4][3][16];
  constexpr WideGathers() : g() {
    for (int k = 0; k < 4; ++k)
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 16; ++i)
          g[k][c][i] =
              static_cast<int8_t>(i % 4 == 0 ? Px * (4 * k + i / 4) + c - loadOffset(k) : -128);
  }
};
template <int Px>
inline constexpr WideGathers<Px> kWideGathers{};

// 16 pixels as 32-bit lanes, four to a vector, straight from the packed bytes: no
// structure load and no widening steps. The 3-byte loads stay within the 48-byte block.
template <int Px, int Q>
inline void gather4(const uint8_t* p, bool blue_first, int32x4_t* r, int32x4_t* g, int32x4_t* b) {
  const WideGathers<Px>& wg = kWideGathers<Px>;
  const __m128i v = ov_color::loadu(p + WideGathers<Px>::loadOffset(Q));
  const __m128i c0 = _mm_shuffle_epi8(v, ov_color::lq(wg.g[Q][0]));
  const __m128i c2 = _mm_shuffle_epi8(v, ov_color::lq(wg.g[Q][2]));
  b[Q] = simde_int32x4_from_m128i(blue_first ? c0 : c2);
  r[Q] = simde_int32x4_from_m128i(blue_first ? c2 : c0);
  g[Q] = simde_int32x4_from_m128i(_mm_shuffle_epi8(v, ov_color::lq(wg.g[Q][1])));
}
template <int Px>
inline void load16x32(const uint8_t* p, bool blue_first, int32x4_t* r, int32x4_t* g, int32x4_t* b) {
  gather4<Px, 0>(p, blue_first, r, g, b);
  gather4<Px, 1>(p, blue_first, r, g, b);
  gather4<Px, 2>(p, blue_first, r, g, b);
  gather4<Px, 3>(p, blue_first, r, g, b);
}
// Lanes 0 and 2 of a, then of b: the even columns.
inline int32x4_t evens(int32x4_t a, int32x4_t b) {
  const __m128 x = _mm_castsi128_ps(ov_color::m(a)), y = _mm_castsi128_ps(ov_color::m(b));
  const __m128 e = _mm_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0));
  return simde_int32x4_from_m128i(_mm_castps_si128(e));
}

template <int Px>
inline void Encoder<Px>::rows16(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1,
                                uint8_t* up, uint8_t* vp, int32_t x) const {
  int32x4_t r[4], g[4], b[4];
  load16x32<Px>(s0 + Px * x, k->blue_pos == 0, r, g, b);
  vst1q_u8(y0 + x, ov_color::narrow20(luma4(r[0], g[0], b[0]), luma4(r[1], g[1], b[1]),
                                      luma4(r[2], g[2], b[2]), luma4(r[3], g[3], b[3])));
  // Chroma from the even columns of the upper row only.
  const int32x4_t rl = evens(r[0], r[1]), rh = evens(r[2], r[3]);
  const int32x4_t gl = evens(g[0], g[1]), gh = evens(g[2], g[3]);
  const int32x4_t bl = evens(b[0], b[1]), bh = evens(b[2], b[3]);
  uint8x16_t uv =
      ov_color::narrow20(chroma4(rl, gl, bl, kUR, kUG, kUB), chroma4(rh, gh, bh, kUR, kUG, kUB),
                         chroma4(rl, gl, bl, kVR, kVG, kVB), chroma4(rh, gh, bh, kVR, kVG, kVB));
  vst1_u8(up + x / 2, vget_low_u8(uv));
  vst1_u8(vp + x / 2, vget_high_u8(uv));
  load16x32<Px>(s1 + Px * x, k->blue_pos == 0, r, g, b);
  vst1q_u8(y1 + x, ov_color::narrow20(luma4(r[0], g[0], b[0]), luma4(r[1], g[1], b[1]),
                                      luma4(r[2], g[2], b[2]), luma4(r[3], g[3], b[3])));
}

// Bytes 4Q..4Q+3 of v zero-extended to 32-bit lanes.
template <int Q>
inline int32x4_t bytesToLanes(__m128i v) {
  constexpr char a = 4 * Q, z = -128;
  const __m128i g = _mm_setr_epi8(a, z, z, z, a + 1, z, z, z, a + 2, z, z, z, a + 3, z, z, z);
  return simde_int32x4_from_m128i(_mm_shuffle_epi8(v, g));
}

template <int Px>
inline int32_t Encoder<Px>::rowsFast(const uint8_t*, const uint8_t*, uint8_t*, uint8_t*, uint8_t*,
                                     uint8_t*, int32_t) const {
  return 0;
}

template <int Px>
inline int32_t Decoder<Px>::blocks8(const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                                    uint8_t*, uint8_t*, int32_t) const {
  return 0;
}

template <int Px>
inline void Decoder<Px>::row16(const uint8_t* yp, uint8_t* d, const int32x4_t* tr,
                               const int32x4_t* tg, const int32x4_t* tb) const {
  // max(Y - 16, 0) as one saturating byte subtract.
  uint8x16_t yy = vqsubq_u8(vld1q_u8(yp), vdupq_n_u8(16));
  // Bytes straight to 32-bit lanes, one gather for each four.
  const __m128i yb = ov_color::m(yy);
  int32x4_t y4[4] = {vmulq_s32(simde_int32x4_from_m128i(_mm_cvtepu8_epi32(yb)), ys),
                     vmulq_s32(bytesToLanes<1>(yb), ys), vmulq_s32(bytesToLanes<2>(yb), ys),
                     vmulq_s32(bytesToLanes<3>(yb), ys)};
  using ov_color::narrow20;
  uint8x16_t r = narrow20(vaddq_s32(y4[0], tr[0]), vaddq_s32(y4[1], tr[1]), vaddq_s32(y4[2], tr[2]),
                          vaddq_s32(y4[3], tr[3]));
  uint8x16_t g = narrow20(vaddq_s32(y4[0], tg[0]), vaddq_s32(y4[1], tg[1]), vaddq_s32(y4[2], tg[2]),
                          vaddq_s32(y4[3], tg[3]));
  uint8x16_t b = narrow20(vaddq_s32(y4[0], tb[0]), vaddq_s32(y4[1], tb[1]), vaddq_s32(y4[2], tb[2]),
                          vaddq_s32(y4[3], tb[3]));
  store16(d, r, g, b);
}

}  // namespace

#endif
