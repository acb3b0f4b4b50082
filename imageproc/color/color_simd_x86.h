// x86 twins of color_simd_neon.h: SIMDe runs the structure loads and stores byte by byte, so
// they are built from byte shuffles and packs (SSE4.1, within x86-64-v2). Same results bit for
// bit; tested against the NEON build.
#ifndef IMAGEPROC_COLOR_SIMD_X86_H
#define IMAGEPROC_COLOR_SIMD_X86_H

#include <ov/neon.h>

#include <stdint.h>

#include <smmintrin.h>

namespace ov_color {

// Turns interleaved pixels into one vector per channel and back, and supplies the widening and
// saturating narrowing steps used in between. The three-channel paths run on the shuffle tables
// built here: gather3 picks bytes from three vectors through one set of masks and merges them, and
// both ld3q and st3q call it. Four-channel data is transposed with unpacks instead, and
// two-channel data goes through ld2split, whose even and odd halves interleaveHalves joins again.
// Functions exchange NEON vector types, which m and n convert to and from __m128i.
struct Masks3 {
  // ld[k][s]: gathers channel k from source vector s; st[s][k]: places channel k into output s.
  alignas(16) int8_t ld[3][3][16];
  // Each 16-byte mask starts on a 16-byte boundary because the whole array does; the aligned load
  // in lq depends on that.
  alignas(16) int8_t st[3][3][16];
  constexpr Masks3() : ld(), st() {
    for (int k = 0; k < 3; ++k)
      for (int s = 0; s < 3; ++s)
        for (int i = 0; i < 16; ++i) {
          // Byte i of channel k lies at position 3 * i + k of the 48 loaded bytes. For k = 1, i =
          // 5 that is 16, so source 1 gets index 0 while sources 0 and 2 get -128, whose set top
          // bit makes the shuffle write zero.
          const int g = 3 * i + k;
          ld[k][s][i] = static_cast<int8_t>(g / 16 == s ? g % 16 : -128);
          const int go = 16 * s + i;
          // The reverse mapping: output byte 16 (s = 1, i = 0) comes from channel 16 % 3 = 1,
          // pixel 16 / 3 = 5.
          st[s][k][i] = static_cast<int8_t>(go % 3 == k ? go / 3 : -128);
        }
  }
};
inline constexpr Masks3 kMasks3{};

inline __m128i lq(const int8_t* m) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m)); }
inline __m128i loadu(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void storeu(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i m(uint8x16_t v) { return simde_uint8x16_to_m128i(v); }
inline uint8x16_t n(__m128i v) { return simde_uint8x16_from_m128i(v); }

inline __m128i gather3(__m128i a, __m128i b, __m128i c, const int8_t (*mk)[16]) {
  // For each output byte one mask holds an index and the other two yield zero, so OR merges the
  // three without mixing values.
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, lq(mk[0])), _mm_shuffle_epi8(b, lq(mk[1]))),
                      _mm_shuffle_epi8(c, lq(mk[2])));
}
inline uint8x16x3_t ld3q(const uint8_t* p) {
  // Reads 48 bytes, so p must have 16 whole pixels left.
  const __m128i a = loadu(p), b = loadu(p + 16), c = loadu(p + 32);
  uint8x16x3_t r;
  r.val[0] = n(gather3(a, b, c, kMasks3.ld[0]));
  r.val[1] = n(gather3(a, b, c, kMasks3.ld[1]));
  r.val[2] = n(gather3(a, b, c, kMasks3.ld[2]));
  return r;
}
inline void st3q(uint8_t* p, uint8x16x3_t v) {
  const __m128i c0 = m(v.val[0]), c1 = m(v.val[1]), c2 = m(v.val[2]);
  storeu(p, gather3(c0, c1, c2, kMasks3.st[0]));
  storeu(p + 16, gather3(c0, c1, c2, kMasks3.st[1]));
  storeu(p + 32, gather3(c0, c1, c2, kMasks3.st[2]));
}
// 4 channels: group each vector's bytes by channel, then transpose 4 x 4 words.
inline uint8x16x4_t ld4q(const uint8_t* p) {
  const __m128i g = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m128i a = _mm_shuffle_epi8(loadu(p), g), b = _mm_shuffle_epi8(loadu(p + 16), g);
  const __m128i c = _mm_shuffle_epi8(loadu(p + 32), g), d = _mm_shuffle_epi8(loadu(p + 48), g);
  // Each of a to d now holds four words, one per channel, for four pixels. Pairing words and then
  // 64-bit halves lines up word 0 of a, b, c, d as channel 0 of pixels 0 to 15.
  const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
  const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
  uint8x16x4_t r;
  r.val[0] = n(_mm_unpacklo_epi64(ab0, cd0));
  r.val[1] = n(_mm_unpackhi_epi64(ab0, cd0));
  r.val[2] = n(_mm_unpacklo_epi64(ab1, cd1));
  r.val[3] = n(_mm_unpackhi_epi64(ab1, cd1));
  return r;
}
inline void st4q(uint8_t* p, uint8x16x4_t v) {
  const __m128i c0 = m(v.val[0]), c1 = m(v.val[1]), c2 = m(v.val[2]), c3 = m(v.val[3]);
  // Bytes pair up as c0 c1 and c2 c3, then the 16-bit unpacks join the pairs into whole pixels,
  // four per store.
  const __m128i a0 = _mm_unpacklo_epi8(c0, c1), a1 = _mm_unpackhi_epi8(c0, c1);
  const __m128i b0 = _mm_unpacklo_epi8(c2, c3), b1 = _mm_unpackhi_epi8(c2, c3);
  storeu(p, _mm_unpacklo_epi16(a0, b0));
  storeu(p + 16, _mm_unpackhi_epi16(a0, b0));
  storeu(p + 32, _mm_unpacklo_epi16(a1, b1));
  storeu(p + 48, _mm_unpackhi_epi16(a1, b1));
}
inline uint8x16_t ld2split(const uint8_t* p) {
  const __m128i g = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
  return n(_mm_shuffle_epi8(loadu(p), g));
}
inline __m128i m(int16x8_t v) { return simde_int16x8_to_m128i(v); }
inline __m128i m(uint16x8_t v) { return simde_uint16x8_to_m128i(v); }
inline __m128i m(int32x4_t v) { return simde_int32x4_to_m128i(v); }
inline uint16x8_t wlo(uint8x16_t v) { return simde_uint16x8_from_m128i(_mm_cvtepu8_epi16(m(v))); }
inline uint16x8_t whi(uint8x16_t v) {
  // The SSE4.1 widening instruction takes the low half, so the high half is widened by
  // interleaving it with zero bytes.
  return simde_uint16x8_from_m128i(_mm_unpackhi_epi8(m(v), _mm_setzero_si128()));
}
inline int32x4_t wlo(uint16x8_t v) { return simde_int32x4_from_m128i(_mm_cvtepu16_epi32(m(v))); }
inline int32x4_t whi(uint16x8_t v) {
  return simde_int32x4_from_m128i(_mm_unpackhi_epi16(m(v), _mm_setzero_si128()));
}
// Keeps a constant vector in a register, so that multiplies by it stay one instruction
// instead of the compiler's shift-and-add expansion.
inline uint16x8_t opaque(uint16x8_t v) {
  __m128i x = m(v);
  // The empty asm claims to read and change x, so the compiler can no longer treat it as a known
  // constant.
  __asm__("" : "+x"(x));
  return simde_uint16x8_from_m128i(x);
}
inline int16x8_t opaque(int16x8_t v) {
  __m128i x = m(v);
  __asm__("" : "+x"(x));
  return simde_int16x8_from_m128i(x);
}
inline uint16x8_t ld8w(const uint8_t* p) {
  return simde_uint16x8_from_m128i(
      _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
template <int N>
inline uint8x16_t qshrun2(int16x8_t a, int16x8_t b) {
  // The arithmetic shift keeps the sign and the pack clamps: with N = 6, 30322 becomes 473 and
  // then 255, while -14048 becomes -220 and then 0.
  return n(_mm_packus_epi16(_mm_srai_epi16(m(a), N), _mm_srai_epi16(m(b), N)));
}
inline uint8x16_t qmovun2(int16x8_t a, int16x8_t b) { return n(_mm_packus_epi16(m(a), m(b))); }
// Equal to the truncating narrow while (lane >> N) <= 255, as at every call.
template <int N>
inline uint8x16_t shrn2(uint16x8_t a, uint16x8_t b) {
  return n(_mm_packus_epi16(_mm_srli_epi16(m(a), N), _mm_srli_epi16(m(b), N)));
}
// Lanes >> 20 lie in -2048..2047, so the signed 16-bit pack saturates exactly as NEON does.
inline uint8x16_t narrow20(int32x4_t a, int32x4_t b, int32x4_t c, int32x4_t d) {
  // Negative lanes become 0 in this first pack; values above 255 survive it and are cut to 255 by
  // the final byte pack.
  __m128i lo = _mm_packus_epi32(_mm_srai_epi32(m(a), 20), _mm_srai_epi32(m(b), 20));
  __m128i hi = _mm_packus_epi32(_mm_srai_epi32(m(c), 20), _mm_srai_epi32(m(d), 20));
  return n(_mm_packus_epi16(lo, hi));
}
inline uint8x16_t interleaveHalves(uint8x16_t v) {
  // Undoes the order made by ld2split: byte 0 of the low half is followed by byte 0 of the high
  // half.
  const __m128i g = _mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  return n(_mm_shuffle_epi8(m(v), g));
}
inline uint8x16x2_t ld2q(const uint8_t* p) {
  const __m128i a = m(ld2split(p)), b = m(ld2split(p + 16));
  uint8x16x2_t r;
  r.val[0] = n(_mm_unpacklo_epi64(a, b));
  r.val[1] = n(_mm_unpackhi_epi64(a, b));
  return r;
}
inline void st2(uint8_t* p, uint8x8_t a, uint8x8_t b) {
  // Each input is doubled just to fill a full vector; the unpack uses the low eight bytes of each
  // and writes 16 bytes, a0 b0 a1 b1 and so on.
  const __m128i lo = m(vcombine_u8(a, a)), hi = m(vcombine_u8(b, b));
  storeu(p, _mm_unpacklo_epi8(lo, hi));
}

}  // namespace ov_color

#endif
