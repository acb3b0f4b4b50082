// Structure loads and stores and saturating narrows of the colour kernels: the NEON
// instructions themselves. This is the code that ships on ARM.
#ifndef IMAGEPROC_COLOR_SIMD_NEON_H
#define IMAGEPROC_COLOR_SIMD_NEON_H

#include <ov/neon.h>

#include <stdint.h>

namespace ov_color {

inline uint8x16x3_t ld3q(const uint8_t* p) { return vld3q_u8(p); }
inline uint8x16x4_t ld4q(const uint8_t* p) { return vld4q_u8(p); }
inline void st3q(uint8_t* p, uint8x16x3_t v) { vst3q_u8(p, v); }
inline void st4q(uint8_t* p, uint8x16x4_t v) { vst4q_u8(p, v); }
// 16 bytes split into even bytes (low half) and odd bytes (high half).
inline uint8x16_t ld2split(const uint8_t* p) {
  uint8x8x2_t t = vld2_u8(p);
  return vcombine_u8(t.val[0], t.val[1]);
}
// Interleaves a (even bytes) and b (odd bytes) into 16 bytes.
inline void st2(uint8_t* p, uint8x8_t a, uint8x8_t b) {
  uint8x8x2_t t = {{a, b}};
  vst2_u8(p, t);
}
inline uint8x16x2_t ld2q(const uint8_t* p) { return vld2q_u8(p); }
// Zero-extending widening of the low and high halves.
inline uint16x8_t wlo(uint8x16_t v) { return vmovl_u8(vget_low_u8(v)); }
inline uint16x8_t whi(uint8x16_t v) { return vmovl_u8(vget_high_u8(v)); }
inline int32x4_t wlo(uint16x8_t v) { return vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(v))); }
inline int32x4_t whi(uint16x8_t v) { return vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(v))); }
// 8 bytes loaded and widened.
inline uint16x8_t ld8w(const uint8_t* p) { return vmovl_u8(vld1_u8(p)); }
inline uint16x8_t opaque(uint16x8_t v) { return v; }
inline int16x8_t opaque(int16x8_t v) { return v; }
// [a | b] narrowed with unsigned saturation after an arithmetic shift by N.
template <int N>
inline uint8x16_t qshrun2(int16x8_t a, int16x8_t b) {
  return vcombine_u8(vqshrun_n_s16(a, N), vqshrun_n_s16(b, N));
}
inline uint8x16_t qmovun2(int16x8_t a, int16x8_t b) {
  return vcombine_u8(vqmovun_s16(a), vqmovun_s16(b));
}
// [a | b] >> N narrowed to bytes; the callers' values fit a byte after the shift.
template <int N>
inline uint8x16_t shrn2(uint16x8_t a, uint16x8_t b) {
  return vcombine_u8(vshrn_n_u16(a, N), vshrn_n_u16(b, N));
}
// Four vectors of 32-bit lanes shifted right by 20, each clamped to 0..255.
inline uint8x16_t narrow20(int32x4_t a, int32x4_t b, int32x4_t c, int32x4_t d) {
  uint16x8_t lo = vcombine_u16(vqmovun_s32(vshrq_n_s32(a, 20)), vqmovun_s32(vshrq_n_s32(b, 20)));
  uint16x8_t hi = vcombine_u16(vqmovun_s32(vshrq_n_s32(c, 20)), vqmovun_s32(vshrq_n_s32(d, 20)));
  return vcombine_u8(vqmovn_u16(lo), vqmovn_u16(hi));
}
// [x0..x7 | y0..y7] -> x0 y0 x1 y1 ...
inline uint8x16_t interleaveHalves(uint8x16_t v) {
  uint8x8x2_t z = vzip_u8(vget_low_u8(v), vget_high_u8(v));
  return vcombine_u8(z.val[0], z.val[1]);
}

}  // namespace ov_color

#endif
