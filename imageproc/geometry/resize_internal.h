// Pieces shared by the two resize families.
#ifndef IMAGEPROC_GEOMETRY_RESIZE_INTERNAL_H
#define IMAGEPROC_GEOMETRY_RESIZE_INTERNAL_H

#include <imageproc/image_kernels.h>
#include <ov/checked.h>
#include <ov/neon.h>

#include <cstdint>
#include <initializer_list>

namespace ov_imageproc {

// Four bytes at p in the low half of a vector (no read past p + 3).
uint8x8_t vld1_u8_lane4_impl(const uint8_t* p);

// Vertical pass: out = (((D0 >> 4) * b0 >> 16) + ((D1 >> 4) * b1 >> 16) + 2) >> 2, saturated.
void vresizeLinear(const int32_t* d0, const int32_t* d1, uint8_t* out, int16_t b0, int16_t b1,
                   int n);

// w * 2048 rounded to the nearest integer, ties to even, saturated to int16.
int16_t quantiseWeight(float w);

// Bytes of the bilinear tables plus work rows for a destination of dw x dh pixels of cn
// samples; false when they do not fit in 32 bits.
bool bilinearWorkspace(int64_t dw, int64_t dh, int64_t cn, int64_t* bytes);

// Sums of 2x2 blocks of interleaved pairs (cn = 2) for 16 output samples: the even and odd
// pixels of two rows, 64 source bytes, added per channel. Full-width vectors only.
inline void pairBlockSums(const uint8_t* r0, const uint8_t* r1, uint16x8_t* lo, uint16x8_t* hi) {
  const uint8x16_t zero = vdupq_n_u8(0);
  uint16x8_t acc[2] = {vdupq_n_u16(0), vdupq_n_u16(0)};
  for (const uint8_t* r : {r0, r1}) {
    const uint16x8x2_t eo = vuzpq_u16(vreinterpretq_u16_u8(vld1q_u8(r)),
                                      vreinterpretq_u16_u8(vld1q_u8(r + 16)));
    const uint8x16x2_t e = vzipq_u8(vreinterpretq_u8_u16(eo.val[0]), zero);
    const uint8x16x2_t o = vzipq_u8(vreinterpretq_u8_u16(eo.val[1]), zero);
    for (int k = 0; k < 2; ++k)
      acc[k] = vaddq_u16(acc[k], vaddq_u16(vreinterpretq_u16_u8(e.val[k]), vreinterpretq_u16_u8(o.val[k])));
  }
  *lo = acc[0];
  *hi = acc[1];
}

// Low bytes of sixteen 16-bit lanes holding values 0..255.
inline uint8x16_t lowBytes(uint16x8_t a, uint16x8_t b) {
  return vuzpq_u8(vreinterpretq_u8_u16(a), vreinterpretq_u8_u16(b)).val[0];
}

}  // namespace ov_imageproc

#define vld1_u8_lane4 ::ov_imageproc::vld1_u8_lane4_impl

#endif
