// x86 twins of packed_neon.h: byte gathers and multiply-adds (SSE4.1) in place of the
// structure loads and 16-bit lanes. Same bytes; tested against the NEON build. Included by
// packed.cpp after its grey helpers.
#ifndef IMAGEPROC_COLOR_PACKED_X86_H
#define IMAGEPROC_COLOR_PACKED_X86_H

#include <smmintrin.h>

namespace {

// Grey of four pixels whose blue, green, red bytes the mask gathers into (b, g, r, g): the
// byte multiply-add takes 29b + 99g and 77r + 51g (each at most 128 * 255, no saturation),
// and their sum plus 128 fits 16 unsigned bits, so the result is the 16-bit lane formula's.
inline __m128i greySums4(__m128i px, __m128i gather) {
  const __m128i w = _mm_setr_epi8(29, 99, 77, 51, 29, 99, 77, 51, 29, 99, 77, 51, 29, 99, 77, 51);
  return _mm_madd_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(px, gather), w), _mm_set1_epi16(1));
}
inline void greyStore16(uint8_t* d, __m128i s0, __m128i s1, __m128i s2, __m128i s3) {
  const __m128i half = _mm_set1_epi16(128);
  __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_packus_epi32(s0, s1), half), 8);
  __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_packus_epi32(s2, s3), half), 8);
  ov_color::storeu(d, _mm_packus_epi16(lo, hi));
}
// 4-byte pixels with blue at byte B (green B + 1, red B + 2).
template <int B>
inline void grey16x4(const uint8_t* s, uint8_t* d) {
  const __m128i g = _mm_setr_epi8(B, B + 1, B + 2, B + 1, B + 4, B + 5, B + 6, B + 5, B + 8, B + 9,
                                  B + 10, B + 9, B + 12, B + 13, B + 14, B + 13);
  using ov_color::loadu;
  greyStore16(d, greySums4(loadu(s), g), greySums4(loadu(s + 16), g), greySums4(loadu(s + 32), g),
              greySums4(loadu(s + 48), g));
}
// 3-byte pixels B, G, R: four pixels from 12 bytes; the last load starts at 32 to stay in the
// 48 bytes of the block.
inline void grey16x3(const uint8_t* s, uint8_t* d) {
  const __m128i g = _mm_setr_epi8(0, 1, 2, 1, 3, 4, 5, 4, 6, 7, 8, 7, 9, 10, 11, 10);
  const __m128i g4 = _mm_setr_epi8(4, 5, 6, 5, 7, 8, 9, 8, 10, 11, 12, 11, 13, 14, 15, 14);
  using ov_color::loadu;
  greyStore16(d, greySums4(loadu(s), g), greySums4(loadu(s + 12), g), greySums4(loadu(s + 24), g),
              greySums4(loadu(s + 32), g4));
}

// Grey of the first n - n % 16 pixels of a run; returns that count.
inline int32_t greyRun3(const uint8_t* s, uint8_t* d, int32_t n) {
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) grey16x3(s + 3 * x, d + x);
  return x;
}
template <int B>
inline int32_t greyRun4(const uint8_t* s, uint8_t* d, int32_t n) {
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) grey16x4<B>(s + 4 * x, d + x);
  return x;
}

}  // namespace

#endif
