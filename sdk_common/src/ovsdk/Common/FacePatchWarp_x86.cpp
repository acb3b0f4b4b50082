// x86 twin of FacePatchWarp_neon.cpp: the same operations in SSE, with the reciprocal estimate
// and step computed as VRECPE and VRECPS do, and subnormals flushed (FTZ and DAZ for the
// duration of the call) as NEON arithmetic flushes them, so that both give the same bytes.
#include <ov/neon.h>
#include <smmintrin.h>

#include <cstring>

#include "FacePatchWarp_simd.h"

static_assert(OV_X86_PATHS, "ARM and NEON-only builds run FacePatchWarp_neon.cpp");

namespace ovsdk {
namespace warp_detail {
namespace {

class FlushSubnormals {
 public:
  FlushSubnormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }
  ~FlushSubnormals() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
};

// VRECPE in four lanes. The 9-bit scaled operand q gives the estimate (2^19 / (2q + 1) + 1) / 2;
// the float quotient is never within rounding of an integer (2q + 1 is odd), so its truncation
// is the integer quotient.
inline __m128 recpe(__m128 x) {
  const __m128i bits = _mm_castps_si128(x);
  const __m128i sign = _mm_and_si128(bits, _mm_set1_epi32(int32_t(0x80000000u)));
  const __m128i e = _mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xff));
  const __m128i f = _mm_and_si128(bits, _mm_set1_epi32(0x7fffff));
  const __m128i a = _mm_add_epi32(_mm_set1_epi32(513), _mm_slli_epi32(_mm_srli_epi32(f, 15), 1));
  const __m128i b = _mm_cvttps_epi32(_mm_div_ps(_mm_set1_ps(524288.0f), _mm_cvtepi32_ps(a)));
  const __m128i r = _mm_srli_epi32(_mm_add_epi32(b, _mm_set1_epi32(1)), 1);
  __m128i out =
      _mm_or_si128(_mm_or_si128(sign, _mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(253), e), 23)),
                   _mm_slli_epi32(_mm_and_si128(r, _mm_set1_epi32(0xff)), 15));
  // Results that flush to zero (253 <= e < 255), zeros and flushed subnormals (infinity), NaN
  // (the default NaN) and infinities (zero).
  const __m128i zero_e = _mm_cmpeq_epi32(e, _mm_setzero_si128());
  const __m128i max_e = _mm_cmpeq_epi32(e, _mm_set1_epi32(0xff));
  const __m128i big_e = _mm_cmpgt_epi32(e, _mm_set1_epi32(252));
  const __m128i nan = _mm_andnot_si128(_mm_cmpeq_epi32(f, _mm_setzero_si128()), max_e);
  out = _mm_blendv_epi8(out, sign, big_e);
  out = _mm_blendv_epi8(out, _mm_or_si128(sign, _mm_set1_epi32(0x7f800000)), zero_e);
  out = _mm_blendv_epi8(out, _mm_set1_epi32(0x7fc00000), nan);
  return _mm_castsi128_ps(out);
}

// VRECPS: 2 - a b, 2 for infinity times zero (subnormals are zeros under DAZ).
inline __m128 recps(__m128 a, __m128 b) {
  const __m128 zero = _mm_setzero_ps();
  const __m128 absmask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 inf = _mm_castsi128_ps(_mm_set1_epi32(0x7f800000));
  const __m128 ainf = _mm_cmpeq_ps(_mm_and_ps(a, absmask), inf);
  const __m128 binf = _mm_cmpeq_ps(_mm_and_ps(b, absmask), inf);
  const __m128 special =
      _mm_or_ps(_mm_and_ps(ainf, _mm_cmpeq_ps(b, zero)), _mm_and_ps(binf, _mm_cmpeq_ps(a, zero)));
  const __m128 two = _mm_set1_ps(2.0f);
  return _mm_blendv_ps(_mm_sub_ps(two, _mm_mul_ps(a, b)), two, special);
}

}  // namespace

void warpRowGroups4(const WarpParams& p, int y, int x0, int groups, uint8_t* out) {
  FlushSubnormals ftz;
  const float* m = p.m;
  const float fy = static_cast<float>(y);
  const __m128 m0 = _mm_set1_ps(m[0]), m3 = _mm_set1_ps(m[3]), m6 = _mm_set1_ps(m[6]);
  const __m128 m2 = _mm_set1_ps(m[2]), m5 = _mm_set1_ps(m[5]), m8 = _mm_set1_ps(m[8]);
  const __m128 ry = _mm_set1_ps(m[1] * fy), vy = _mm_set1_ps(m[4] * fy);
  const __m128 qy = _mm_set1_ps(m[7] * fy);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 xlim = _mm_set1_ps(p.xlimit), ylim = _mm_set1_ps(p.ylimit);
  const __m128i wlast = _mm_set1_epi32(p.width - 1), hlast = _mm_set1_epi32(p.height - 1);
  const __m128 step = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);

  for (int g = 0; g < groups; ++g) {
    const int x = x0 + 4 * g;
    const __m128 X = _mm_add_ps(_mm_set1_ps(static_cast<float>(x)), step);
    const __m128 q = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m6, X), qy), m8);
    const __m128 nx = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m0, X), ry), m2);
    const __m128 ny = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m3, X), vy), m5);
    __m128 r = recpe(q);
    r = _mm_mul_ps(r, recps(q, r));
    r = _mm_mul_ps(r, recps(q, r));
    __m128 sx = _mm_mul_ps(nx, r), sy = _mm_mul_ps(ny, r);

    __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(sx, zero), _mm_cmplt_ps(sx, xlim)),
                           _mm_and_ps(_mm_cmpge_ps(sy, zero), _mm_cmplt_ps(sy, ylim)));
    sx = _mm_and_ps(in, sx);
    sy = _mm_and_ps(in, sy);
    const __m128i ix = _mm_cvttps_epi32(sx), iy = _mm_cvttps_epi32(sy);
    in = _mm_and_ps(in, _mm_castsi128_ps(
                            _mm_and_si128(_mm_cmplt_epi32(ix, wlast), _mm_cmplt_epi32(iy, hlast))));

    const __m128 fx = _mm_sub_ps(sx, _mm_cvtepi32_ps(ix)),
                 fyv = _mm_sub_ps(sy, _mm_cvtepi32_ps(iy));
    const __m128 gx = _mm_sub_ps(one, fx), gy = _mm_sub_ps(one, fyv);

    alignas(16) int32_t cx[4], cy[4], inside[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(cx), ix);
    _mm_store_si128(reinterpret_cast<__m128i*>(cy), iy);
    _mm_store_si128(reinterpret_cast<__m128i*>(inside), _mm_castps_si128(in));
    alignas(16) float p00[4], p01[4], p10[4], p11[4];
    for (int l = 0; l < 4; ++l) {
      if (inside[l]) {
        const uint8_t* r0 = p.src + static_cast<ptrdiff_t>(cy[l]) * p.stride + cx[l];
        const uint8_t* r1 = r0 + p.stride;
        p00[l] = r0[0];
        p01[l] = r0[1];
        p10[l] = r1[0];
        p11[l] = r1[1];
      } else {
        p00[l] = p01[l] = p10[l] = p11[l] = 0.0f;
      }
    }
    __m128 v = _mm_mul_ps(_mm_mul_ps(gx, gy), _mm_load_ps(p00));
    v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(fx, gy), _mm_load_ps(p01)));
    v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(gx, fyv), _mm_load_ps(p10)));
    v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(fx, fyv), _mm_load_ps(p11)));
    alignas(16) int32_t vals[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(vals), _mm_cvttps_epi32(v));
    for (int l = 0; l < 4; ++l)
      out[4 * g + l] = inside[l] ? static_cast<uint8_t>(vals[l]) : p.border;
  }
}

}  // namespace warp_detail
}  // namespace ovsdk
