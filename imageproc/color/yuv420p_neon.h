// The 16-pixel steps of yuv420p.cpp's encoder and decoder as they run on ARM: structure loads,
// then widening to 32-bit lanes. Included by yuv420p.cpp after the two structs.
#ifndef IMAGEPROC_COLOR_YUV420P_NEON_H
#define IMAGEPROC_COLOR_YUV420P_NEON_H

namespace {

// The encoder with the library's constants, in 16-bit lanes where the sums allow: each
// coefficient c splits into c1 * 2^16 + c0 (c1 small, 0 <= c0 < 2^16), so that
//   sum + offset = 2^16 * (c1 terms) + (c0 terms + offset),
// the first part from byte multiplies in 16-bit lanes, the second from 16-bit multiplies by
// scalars into 32-bit lanes, of which VADDHN keeps floor(/ 2^16). Both parts' sum is
// floor((sum + offset) / 2^16) exactly (it lies in 0..3855, so the 16-bit lanes hold it even
// where a part alone is negative and wraps), and a shift by 4 gives the byte. The second
// parts lie in 0..2^28 with the offsets added, so nothing overflows 32 bits.
namespace enc16 {

// Luma: 269484 = 4 * 2^16 + 7340, 528482 = 8 * 2^16 + 4194, 102760 = 2^16 + 37224.
inline uint8x8_t luma8(uint8x8_t r, uint8x8_t g, uint8x8_t b, uint16x8_t r16, uint16x8_t g16,
                       uint16x8_t b16, uint32x4_t off, uint16x4_t c) {
  uint16x8_t hi = vmull_u8(r, vdup_n_u8(4));
  hi = vmlal_u8(hi, g, vdup_n_u8(8));
  hi = vaddw_u8(hi, b);
  uint32x4_t l0 = vmull_lane_u16(vget_low_u16(r16), c, 0);
  uint32x4_t l1 = vmull_lane_u16(vget_high_u16(r16), c, 0);
  l0 = vmlal_lane_u16(l0, vget_low_u16(g16), c, 1);
  l1 = vmlal_lane_u16(l1, vget_high_u16(g16), c, 1);
  l0 = vmlal_lane_u16(l0, vget_low_u16(b16), c, 2);
  l1 = vmlal_lane_u16(l1, vget_high_u16(b16), c, 2);
  uint16x8_t sum = vaddq_u16(vcombine_u16(vaddhn_u32(l0, off), vaddhn_u32(l1, off)), hi);
  return vqshrn_n_u16(sum, 4);
}

// Chroma of 8 pixels, coefficients (in the order of p, q, s) +(7 * 2^16 + c[0]),
// -(Q1 * 2^16 + c[1]), -(S1 * 2^16 + c[2]): U takes (b, r, g) with 7/1572, 2/24116, 4/42991;
// V takes (r, g, b) with 7/1572, 5/58195, 1/8912.
template <int Q1, int S1>
inline uint8x8_t chroma8(uint8x8_t p, uint8x8_t q, uint8x8_t s, uint16x8_t p16, uint16x8_t q16,
                         uint16x8_t s16, uint32x4_t off, uint16x4_t c) {
  uint16x8_t hi = vmull_u8(p, vdup_n_u8(7));
  hi = vmlsl_u8(hi, q, vdup_n_u8(Q1));
  hi = S1 == 1 ? vsubw_u8(hi, s) : vmlsl_u8(hi, s, vdup_n_u8(S1));
  uint32x4_t l0 = vmull_lane_u16(vget_low_u16(p16), c, 0);
  uint32x4_t l1 = vmull_lane_u16(vget_high_u16(p16), c, 0);
  l0 = vmlsl_lane_u16(l0, vget_low_u16(q16), c, 1);
  l1 = vmlsl_lane_u16(l1, vget_high_u16(q16), c, 1);
  l0 = vmlsl_lane_u16(l0, vget_low_u16(s16), c, 2);
  l1 = vmlsl_lane_u16(l1, vget_high_u16(s16), c, 2);
  uint16x8_t sum = vaddq_u16(vcombine_u16(vaddhn_u32(l0, off), vaddhn_u32(l1, off)), hi);
  return vqshrn_n_u16(sum, 4);
}

// 16 pixels of 3 or 4 bytes as two halves of 8, blue at byte BP.
template <int Px, int BP>
inline void load2x8(const uint8_t* p, uint8x8_t* r, uint8x8_t* g, uint8x8_t* b) {
  if (Px == 3) {
    uint8x8x3_t a = vld3_u8(p), c = vld3_u8(p + 24);
    r[0] = a.val[2 - BP], g[0] = a.val[1], b[0] = a.val[BP];
    r[1] = c.val[2 - BP], g[1] = c.val[1], b[1] = c.val[BP];
  } else {
    uint8x8x4_t a = vld4_u8(p), c = vld4_u8(p + 32);
    r[0] = a.val[2 - BP], g[0] = a.val[1], b[0] = a.val[BP];
    r[1] = c.val[2 - BP], g[1] = c.val[1], b[1] = c.val[BP];
  }
}

// Row pair j from column 0 in steps of 16; returns the columns done.
template <int Px, int BP>
inline int32_t rows(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* up,
                    uint8_t* vp, int32_t w) {
  const uint32x4_t yoff = vdupq_n_u32(16777216 + 524288), coff = vdupq_n_u32(134217728 + 524288);
  const uint16x4_t cy = {7340, 4194, 37224, 0}, cu = {1572, 24116, 42991, 0};
  const uint16x4_t cv = {1572, 58195, 8912, 0};
  int32_t x = 0;
  for (; x + 16 <= w; x += 16) {
    uint8x8_t r[2], g[2], b[2];
    // Upper row: split into even pixels (index 0) and odd pixels (index 1); the even ones
    // also give the chroma. The interleaving store puts the luma back in pixel order.
    load2x8<Px, BP>(s0 + Px * x, r, g, b);
    uint8x8x2_t ru = vuzp_u8(r[0], r[1]), gu = vuzp_u8(g[0], g[1]), bu = vuzp_u8(b[0], b[1]);
    uint8x8x2_t yy;
    uint16x8_t r16 = vmovl_u8(ru.val[0]), g16 = vmovl_u8(gu.val[0]), b16 = vmovl_u8(bu.val[0]);
    yy.val[0] = luma8(ru.val[0], gu.val[0], bu.val[0], r16, g16, b16, yoff, cy);
    const uint8x8_t u = chroma8<2, 4>(bu.val[0], ru.val[0], gu.val[0], b16, r16, g16, coff, cu);
    const uint8x8_t v = chroma8<5, 1>(ru.val[0], gu.val[0], bu.val[0], r16, g16, b16, coff, cv);
    vst1_u8(up + x / 2, u);
    vst1_u8(vp + x / 2, v);
    yy.val[1] = luma8(ru.val[1], gu.val[1], bu.val[1], vmovl_u8(ru.val[1]), vmovl_u8(gu.val[1]),
                      vmovl_u8(bu.val[1]), yoff, cy);
    vst2_u8(y0 + x, yy);
    // Lower row: luma only, pixels in order.
    load2x8<Px, BP>(s1 + Px * x, r, g, b);
    for (int h = 0; h < 2; ++h) {
      const uint8x8_t l =
          luma8(r[h], g[h], b[h], vmovl_u8(r[h]), vmovl_u8(g[h]), vmovl_u8(b[h]), yoff, cy);
      vst1_u8(y1 + x + 8 * h, l);
    }
  }
  return x;
}

}  // namespace enc16

template <int Px>
inline void Encoder<Px>::rows16(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1,
                                uint8_t* up, uint8_t* vp, int32_t x) const {
  uint8x16_t r, g, b;
  load16(s0 + Px * x, r, g, b);
  vst1q_u8(y0 + x, luma16(r, g, b));
  // Chroma from the even columns of the upper row only.
  const uint16x8_t lo = vdupq_n_u16(0x00FF);
  uint16x8_t re = vandq_u16(vreinterpretq_u16_u8(r), lo);
  uint16x8_t ge = vandq_u16(vreinterpretq_u16_u8(g), lo);
  uint16x8_t be = vandq_u16(vreinterpretq_u16_u8(b), lo);
  int32x4_t rl = ov_color::wlo(re);
  int32x4_t rh = ov_color::whi(re);
  int32x4_t gl = ov_color::wlo(ge);
  int32x4_t gh = ov_color::whi(ge);
  int32x4_t bl = ov_color::wlo(be);
  int32x4_t bh = ov_color::whi(be);
  uint8x16_t uv =
      ov_color::narrow20(chroma4(rl, gl, bl, kUR, kUG, kUB), chroma4(rh, gh, bh, kUR, kUG, kUB),
                         chroma4(rl, gl, bl, kVR, kVG, kVB), chroma4(rh, gh, bh, kVR, kVG, kVB));
  vst1_u8(up + x / 2, vget_low_u8(uv));
  vst1_u8(vp + x / 2, vget_high_u8(uv));
  load16(s1 + Px * x, r, g, b);
  vst1q_u8(y1 + x, luma16(r, g, b));
}

}  // namespace

// The 16-pixel encoder rows and the decoder's 8-sample blocks: ARMv7 assembly, or their
// intrinsic twins (a decoder block of 0: the 16-pixel steps do the whole row).
#if OV_AARCH32_ASM
#include "yuv420p_aarch32.h"
#else

namespace {
template <int Px>
inline int32_t Encoder<Px>::rowsFast(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1,
                                     uint8_t* up, uint8_t* vp, int32_t w) const {
  if (!standard) return 0;
  if (k->blue_pos == 0) return enc16::rows<Px, 0>(s0, s1, y0, y1, up, vp, w);
  return enc16::rows<Px, 2>(s0, s1, y0, y1, up, vp, w);
}

template <int Px>
inline int32_t Decoder<Px>::blocks8(const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                                    uint8_t*, uint8_t*, int32_t) const {
  return 0;
}

}  // namespace

#endif

namespace {

// y and each chroma term meet in one multiply-accumulate, and the clamp of (sum >> 20) to a
// byte is two saturating narrows: (sum >> 16) to unsigned 16 bits, then (that >> 4) to bytes.
// For negative sums both give 0; otherwise sum >> 16 stays below 2^15, so nothing saturates
// before the second shift and the result is the clamp of sum >> 20.
template <int Px>
inline void Decoder<Px>::row16(const uint8_t* yp, uint8_t* d, const int32x4_t* tr,
                               const int32x4_t* tg, const int32x4_t* tb) const {
  using ov_color::whi;
  using ov_color::wlo;
  // max(Y - 16, 0) as one saturating byte subtract.
  uint8x16_t yy = vqsubq_u8(vld1q_u8(yp), vdupq_n_u8(16));
  uint16x8_t l = wlo(yy), h = whi(yy);
  const int32x4_t y4[4] = {wlo(l), whi(l), wlo(h), whi(h)};
  auto channel = [&](const int32x4_t* t) {
    uint16x4_t a0 = vqshrun_n_s32(vmlaq_s32(t[0], y4[0], ys), 16);
    uint16x4_t a1 = vqshrun_n_s32(vmlaq_s32(t[1], y4[1], ys), 16);
    uint16x4_t a2 = vqshrun_n_s32(vmlaq_s32(t[2], y4[2], ys), 16);
    uint16x4_t a3 = vqshrun_n_s32(vmlaq_s32(t[3], y4[3], ys), 16);
    return vcombine_u8(vqshrn_n_u16(vcombine_u16(a0, a1), 4),
                       vqshrn_n_u16(vcombine_u16(a2, a3), 4));
  };
  const uint8x16_t r = channel(tr);
  const uint8x16_t g = channel(tg);
  const uint8x16_t b = channel(tb);
  store16(d, r, g, b);
}

}  // namespace

#endif
