// The grey of runs of 3- or 4-byte pixels as it runs on ARM. Included by packed.cpp after its
// grey helpers.
//
// On 32-bit ARM the 32-pixel steps are assembly (packed_aarch32.h); elsewhere their twins below
// run grey16's intrinsics.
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

// The 32-pixel steps: ARMv7 assembly, or their intrinsic twins below.
#if OV_AARCH32_ASM
#include "packed_aarch32.h"

namespace {
#else  // the same steps in intrinsics, for the vector header's emulation

namespace {

inline void grey32x3Run(const uint8_t* s, uint8_t* d, int32_t n32) {
  for (int32_t x = 0; x < n32; x += 16) grey16x3(s + 3 * x, d + x);
}
template <int B>
inline void grey32x4Run(const uint8_t* s, uint8_t* d, int32_t n32) {
  for (int32_t x = 0; x < n32; x += 16) grey16x4<B>(s + 4 * x, d + x);
}

#endif

// Grey of the first n - n % 16 pixels of a run; returns that count.
inline int32_t greyRun3(const uint8_t* s, uint8_t* d, int32_t n) {
  const int32_t n32 = n & ~31;
  if (n32 > 0) grey32x3Run(s, d, n32);
  if (n - n32 >= 16) grey16x3(s + 3 * n32, d + n32);
  return n & ~15;
}
template <int B>
inline int32_t greyRun4(const uint8_t* s, uint8_t* d, int32_t n) {
  const int32_t n32 = n & ~31;
  if (n32 > 0) grey32x4Run<B>(s, d, n32);
  if (n - n32 >= 16) grey16x4<B>(s + 4 * n32, d + n32);
  return n & ~15;
}

}  // namespace

#endif
