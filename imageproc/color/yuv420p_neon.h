// The 16-pixel steps of yuv420p.cpp's encoder and decoder as they run on ARM: structure loads,
// then widening to 32-bit lanes. Included by yuv420p.cpp after the two structs.
#ifndef IMAGEPROC_COLOR_YUV420P_NEON_H
#define IMAGEPROC_COLOR_YUV420P_NEON_H

namespace {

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
    uint8x16_t uv = ov_color::narrow20(
        chroma4(rl, gl, bl, kUR, kUG, kUB), chroma4(rh, gh, bh, kUR, kUG, kUB),
        chroma4(rl, gl, bl, kVR, kVG, kVB), chroma4(rh, gh, bh, kVR, kVG, kVB));
    vst1_u8(up + x / 2, vget_low_u8(uv));
    vst1_u8(vp + x / 2, vget_high_u8(uv));
    load16(s1 + Px * x, r, g, b);
    vst1q_u8(y1 + x, luma16(r, g, b));
}

template <int Px>
inline void Decoder<Px>::row16(const uint8_t* yp, uint8_t* d, const int32x4_t* tr,
                             const int32x4_t* tg, const int32x4_t* tb) const {
  using ov_color::whi;
  using ov_color::wlo;
  // max(Y - 16, 0) as one saturating byte subtract.
  uint8x16_t yy = vqsubq_u8(vld1q_u8(yp), vdupq_n_u8(16));
  uint16x8_t l = wlo(yy), h = whi(yy);
  int32x4_t y4[4] = {vmulq_s32(wlo(l), ys), vmulq_s32(whi(l), ys), vmulq_s32(wlo(h), ys),
                     vmulq_s32(whi(h), ys)};
  using ov_color::narrow20;
  uint8x16_t r = narrow20(vaddq_s32(y4[0], tr[0]), vaddq_s32(y4[1], tr[1]),
                          vaddq_s32(y4[2], tr[2]), vaddq_s32(y4[3], tr[3]));
  uint8x16_t g = narrow20(vaddq_s32(y4[0], tg[0]), vaddq_s32(y4[1], tg[1]),
                          vaddq_s32(y4[2], tg[2]), vaddq_s32(y4[3], tg[3]));
  uint8x16_t b = narrow20(vaddq_s32(y4[0], tb[0]), vaddq_s32(y4[1], tb[1]),
                          vaddq_s32(y4[2], tb[2]), vaddq_s32(y4[3], tb[3]));
  store16(d, r, g, b);
}

}  // namespace

#endif
