// The grey of 16 pixels of 3 or 4 bytes as it runs on ARM: one structure load, then grey16 of
// packed.cpp in 16-bit lanes. Included by packed.cpp after its grey helpers.
#ifndef IMAGEPROC_COLOR_PACKED_NEON_H
#define IMAGEPROC_COLOR_PACKED_NEON_H

namespace {

// Blue, green, red.
inline void grey16x3(const uint8_t* s, uint8_t* d) {
  uint8x16x3_t p = ov_color::ld3q(s);
  vst1q_u8(d, grey16(p.val[0], p.val[1], p.val[2]));
}

// 4-byte pixels with blue at byte B (green B + 1, red B + 2).
template <int B>
inline void grey16x4(const uint8_t* s, uint8_t* d) {
  uint8x16x4_t p = ov_color::ld4q(s);
  vst1q_u8(d, grey16(p.val[B], p.val[B + 1], p.val[B + 2]));
}

}  // namespace

#endif
