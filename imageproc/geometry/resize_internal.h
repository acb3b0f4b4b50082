// Pieces shared by the two resize families.
#ifndef IMAGEPROC_GEOMETRY_RESIZE_INTERNAL_H
#define IMAGEPROC_GEOMETRY_RESIZE_INTERNAL_H

#include <imageproc/image_kernels.h>
#include <ov/checked.h>
#include <ov/neon.h>

#include <cstdint>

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

}  // namespace ov_imageproc

#define vld1_u8_lane4 ::ov_imageproc::vld1_u8_lane4_impl

#endif
