// x86 twin of ImageResize_neon.h. The horizontal pass stays scalar (no table-lookup windows),
// and so do the area sums; the vertical pass uses the SSE2 multiply-high. The vector header's
// emulation of the structure loads works lane by lane, so on x86 the halving rounds every element
// of both rows with the one cn bytes on in plain 16-byte vectors and then copies out the cells'
// results. Same results; tested against the same per-pixel rules as the NEON build. Picked by
// ImageResize_simd.h.
#ifndef IMGBASE_IMAGE_RESIZE_X86_H
#define IMGBASE_IMAGE_RESIZE_X86_H

#include <ov/neon.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

#include "ResizeCommon.h"

namespace imgbase {
namespace detail {

constexpr bool kTapWindows = false;   // the emulated lookups lose to the scalar pass on x86
constexpr bool kHalveScratch = true;  // a row of sums, dw * 2 * cn bytes
constexpr bool kAreaLanes = false;    // the emulated lookups lose to the scalar area sums on x86

static inline bool buildTapWindows(TapWindow*, int, const int32_t*, const int16_t*, const int16_t*,
                                   int, int64_t) {
  return false;
}
template <bool kTwo>
static inline int windowBlocks(const uint8_t*, const uint8_t*, int16_t*, int16_t*, const TapWindow*,
                               int j, int, int, bool) {
  return j;
}

// Vertical pass over 16-bit work rows: the signed multiply-high is (X b) >> 16 itself, the
// two terms' sum fits 16 bits, and the saturating pack clamps (v + 2) >> 2 to 0..255. Returns
// the elements done.
static inline size_t vertical16(const int16_t* h0, const int16_t* h1, uint8_t* out, int16_t b0,
                                int16_t b1, size_t n) {
  const __m128i w0 = _mm_set1_epi16(b0), w1 = _mm_set1_epi16(b1), two = _mm_set1_epi16(2);
  auto eight = [&](size_t i) {
    const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h0 + i));
    const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h1 + i));
    const __m128i v = _mm_add_epi16(_mm_mulhi_epi16(x0, w0), _mm_mulhi_epi16(x1, w1));
    return _mm_srai_epi16(_mm_add_epi16(v, two), 2);
  };
  size_t i = 0;
  for (; i + 16 <= n; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(eight(i), eight(i + 8)));
  for (; i + 8 <= n; i += 8)
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(eight(i), eight(i)));
  return i;
}

static inline int halveColourRow(const uint8_t* s0, const uint8_t* s1, uint8_t* d, int dw, int cn,
                                 uint8_t* sums) {
  const size_t srow = static_cast<size_t>(dw) * 2 * cn;
  const size_t m = srow - cn;
  size_t k = 0;
  // With x, y the halved pair sums (dropping bits la, lc), the rounded mean of x and y is
  // exact except when both bits were lost and x + y is even, which needs one more.
  const uint8x16_t one = vdupq_n_u8(1);
  for (; k + 16 <= m; k += 16) {
    const uint8x16_t a = vld1q_u8(s0 + k), b = vld1q_u8(s0 + k + cn);
    const uint8x16_t c = vld1q_u8(s1 + k), e = vld1q_u8(s1 + k + cn);
    const uint8x16_t x = vhaddq_u8(a, b), y = vhaddq_u8(c, e);
    const uint8x16_t lost = vandq_u8(vandq_u8(veorq_u8(a, b), veorq_u8(c, e)), one);
    const uint8x16_t fix = vbicq_u8(lost, veorq_u8(x, y));
    vst1q_u8(sums + k, vaddq_u8(vrhaddq_u8(x, y), fix));
  }
  for (; k < m; ++k)
    sums[k] = static_cast<uint8_t>((s0[k] + s1[k] + s0[k + cn] + s1[k + cn] + 2) >> 2);
  // Four-byte copies; for three channels the fourth byte is overwritten by the next pixel.
  const size_t stepS = 2 * static_cast<size_t>(cn);
  int p = 0;
  for (; p + 1 < dw; ++p) std::memcpy(d + static_cast<size_t>(p) * cn, sums + p * stepS, 4);
  std::memcpy(d + static_cast<size_t>(p) * cn, sums + p * stepS, static_cast<size_t>(cn));
  return dw;
}

}  // namespace detail
}  // namespace imgbase

#endif
