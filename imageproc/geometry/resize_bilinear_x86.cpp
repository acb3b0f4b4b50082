// x86 twins of the bilinear resize's NEON steps (see resize_bilinear_simd.h): the same integer
// results, tested against the NEON build.
#include <ov/neon.h>

#include <smmintrin.h>

#include <cstdint>

#include "resize_bilinear_simd.h"

static_assert(OV_X86_PATHS, "ARM and NEON-only builds run resize_bilinear.cpp alone");

namespace ov_imageproc {
namespace {

inline __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// The taps of four samples as 16-bit lanes (first, second, first, ...): one load and one
// byte shuffle when they share a window, else gathered one by one.
inline __m128i taps4(const uint8_t* s, const TapBlock& t, const int32_t* k, int cn) {
  if (t.base >= 0) return _mm_shuffle_epi8(load128(s + t.base), load128(t.shuffle));
  return _mm_setr_epi16(s[k[0]], s[k[0] + cn], s[k[1]], s[k[1] + cn], s[k[2]], s[k[2] + cn],
                        s[k[3]], s[k[3] + cn]);
}

// (w0 * s[k] + w1 * s[k + cn]) >> 4 for the samples [0, e) of one or two rows, eight per
// step: the taps against the interleaved weight pairs by pmaddwd (8-bit x 16-bit products,
// exact), shifted and packed to 16 bits (exact: the caller has checked that they fit).
template <bool kTwoRows>
int hresizeGroups(const uint8_t* s0, const uint8_t* s1, int16_t* d0, int16_t* d1,
                  const int32_t* xofs, const int16_t* xw, const TapBlock* t, int e, int cn) {
  int i = 0;
  for (; i + 8 <= e; i += 8, t += 2) {
    const __m128i wa = load128(xw + 2 * i), wb = load128(xw + 2 * i + 8);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(d0 + i),
        _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(taps4(s0, t[0], xofs + i, cn), wa), 4),
                        _mm_srai_epi32(_mm_madd_epi16(taps4(s0, t[1], xofs + i + 4, cn), wb), 4)));
    if (kTwoRows)
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(d1 + i),
          _mm_packs_epi32(
              _mm_srai_epi32(_mm_madd_epi16(taps4(s1, t[0], xofs + i, cn), wa), 4),
              _mm_srai_epi32(_mm_madd_epi16(taps4(s1, t[1], xofs + i + 4, cn), wb), 4)));
  }
  return i;
}

}  // namespace

void buildTapBlocks(TapBlock* blocks, const int32_t* xofs, int e, int cn, int64_t rowBytes) {
  for (int b = 0; b < e / 4; ++b) {
    const int32_t* k = xofs + 4 * b;
    TapBlock& t = blocks[b];
    t.base = -1;
    int64_t lo = k[0], hi = k[0];
    for (int j = 1; j < 4; ++j) {
      lo = k[j] < lo ? k[j] : lo;
      hi = k[j] > hi ? k[j] : hi;
    }
    const int64_t base = lo < rowBytes - 16 ? lo : rowBytes - 16;
    if (base < 0 || lo < base || hi + cn - base > 15) continue;
    t.base = static_cast<int32_t>(base);
    for (int j = 0; j < 4; ++j) {
      t.shuffle[4 * j] = static_cast<uint8_t>(k[j] - base);
      t.shuffle[4 * j + 1] = 0x80;
      t.shuffle[4 * j + 2] = static_cast<uint8_t>(k[j] + cn - base);
      t.shuffle[4 * j + 3] = 0x80;
    }
  }
}

int hresizeFast(const uint8_t* s0, const uint8_t* s1, int16_t* d0, int16_t* d1, const int32_t* xofs,
                const int16_t* xw, const TapBlock* blocks, int e, int cn) {
  return s1 != nullptr ? hresizeGroups<true>(s0, s1, d0, d1, xofs, xw, blocks, e, cn)
                       : hresizeGroups<false>(s0, s1, d0, d1, xofs, xw, blocks, e, cn);
}

// The vertical pass in 16-bit lanes: (a * b) >> 16 is exactly pmulhw. The two terms plus 2
// can pass 32767 only for results that clamp to 255 anyway, so saturating adds keep every
// output; packus then does the clamp.
int vresize16(const int16_t* d0, const int16_t* d1, uint8_t* out, int16_t b0, int16_t b1, int n) {
  const __m128i w0 = _mm_set1_epi16(b0), w1 = _mm_set1_epi16(b1), two = _mm_set1_epi16(2);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i r[2];
    for (int q = 0; q < 2; ++q) {
      const __m128i p0 = _mm_mulhi_epi16(load128(d0 + i + 8 * q), w0);
      const __m128i p1 = _mm_mulhi_epi16(load128(d1 + i + 8 * q), w1);
      r[q] = _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(p0, p1), two), 2);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(r[0], r[1]));
  }
  return i;
}

// The exact half: pshufb brings the two samples of a channel that a block adds next to each
// other, pmaddubsw by ones adds them (exact in 16 bits), then (+ 2 when rounding) >> 2 and
// packuswb. Sixteen output bytes per step (twelve for three channels).
int halfFast(const uint8_t* r0, const uint8_t* r1, uint8_t* d, int dw, int cn, bool round) {
  const __m128i ones = _mm_set1_epi8(1), bias = _mm_set1_epi16(round ? 2 : 0);
  auto sums = [&](__m128i a, __m128i b) {
    const __m128i s = _mm_add_epi16(_mm_maddubs_epi16(a, ones), _mm_maddubs_epi16(b, ones));
    return _mm_srli_epi16(_mm_add_epi16(s, bias), 2);
  };
  int x = 0;
  if (cn == 1 && !round) {
    // Truncating mean: no bias to add.
    for (; x + 16 <= dw; x += 16) {
      const __m128i a = _mm_add_epi16(_mm_maddubs_epi16(load128(r0 + 2 * x), ones),
                                      _mm_maddubs_epi16(load128(r1 + 2 * x), ones));
      const __m128i b = _mm_add_epi16(_mm_maddubs_epi16(load128(r0 + 2 * x + 16), ones),
                                      _mm_maddubs_epi16(load128(r1 + 2 * x + 16), ones));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x),
                       _mm_packus_epi16(_mm_srli_epi16(a, 2), _mm_srli_epi16(b, 2)));
    }
    return x;
  }
  if (cn == 1) {
    for (; x + 16 <= dw; x += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x),
                       _mm_packus_epi16(sums(load128(r0 + 2 * x), load128(r1 + 2 * x)),
                                        sums(load128(r0 + 2 * x + 16), load128(r1 + 2 * x + 16))));
    return x;
  }
  if (cn == 3) {
    // Four pixels from 24 bytes per row, read as bytes 0..15 and 8..23; the 16-byte store
    // runs 4 bytes past them, which stay inside the row while x + 6 <= dw (rewritten next).
    const __m128i first = _mm_setr_epi8(0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, -1, -1, -1, -1);
    const __m128i second = _mm_setr_epi8(4, 7, 5, 8, 6, 9, 10, 13, 11, 14, 12, 15, -1, -1, -1, -1);
    const __m128i compact = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1);
    for (; x + 6 <= dw; x += 4) {
      const uint8_t* p = r0 + 6 * x;
      const uint8_t* q = r1 + 6 * x;
      const __m128i lo =
          sums(_mm_shuffle_epi8(load128(p), first), _mm_shuffle_epi8(load128(q), first));
      const __m128i hi =
          sums(_mm_shuffle_epi8(load128(p + 8), second), _mm_shuffle_epi8(load128(q + 8), second));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * x),
                       _mm_shuffle_epi8(_mm_packus_epi16(lo, hi), compact));
    }
    return x;
  }
  if (cn != 2 && cn != 4) return 0;
  const __m128i order = cn == 2
                            ? _mm_setr_epi8(0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15)
                            : _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const int step = 16 / cn;
  for (; x + step <= dw; x += step) {
    const int o = 2 * x * cn;
    const __m128i lo =
        sums(_mm_shuffle_epi8(load128(r0 + o), order), _mm_shuffle_epi8(load128(r1 + o), order));
    const __m128i hi = sums(_mm_shuffle_epi8(load128(r0 + o + 16), order),
                            _mm_shuffle_epi8(load128(r1 + o + 16), order));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * cn), _mm_packus_epi16(lo, hi));
  }
  return x;
}

// The emulated structure loads of the NEON form cost more on x86 than per-byte code, so the
// colour quarters run the plain formula here.
int quarterFast(const uint8_t* r0, const uint8_t* r1, uint8_t* d, int dw, int cn) {
  if (cn < 2 || cn > 4) return 0;
  for (int x = 0; x < dw; ++x) {
    for (int c = 0; c < cn; ++c) {
      const int i0 = (4 * x + 1) * cn + c, i1 = i0 + cn;
      d[x * cn + c] = static_cast<uint8_t>((r0[i0] + r0[i1] + r1[i0] + r1[i1] + 2) >> 2);
    }
  }
  return dw;
}

}  // namespace ov_imageproc
