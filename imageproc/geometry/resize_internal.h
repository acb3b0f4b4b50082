// Helpers shared by the two resize families.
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
// 32-bit work rows; the row loop keeps D >> 4 in 16-bit rows whenever the column weights allow.
void vresizeLinear(const int32_t* d0, const int32_t* d1, uint8_t* out, int16_t b0, int16_t b1,
                   int n);

// True when no work-row value made with these column weights (the first e sample pairs;
// the rest copy a pixel times 2048) leaves [-2^19, 2^19), so that D >> 4 fits in 16 bits.
// Weights from buildBilinearTables (0..2048) always pass.
bool workRowsFit16(const int16_t* xw, int e);

// Leading outputs of (a + b + c + d) >> 2 over the 2x2 blocks of rows r0 and r1 of one plane
// (dw outputs in all); returns where it stopped.
int truncatedHalfPlane(const uint8_t* r0, const uint8_t* r1, uint8_t* d, int dw);

// w * 2048 rounded to the nearest integer, ties to even, saturated to int16.
int16_t quantiseWeight(float w);

// Bytes of the bilinear tables plus work rows for a destination of dw x dh pixels of cn
// samples; false when they do not fit in 32 bits.
bool bilinearWorkspace(int64_t dw, int64_t dh, int64_t cn, int64_t* bytes);

// Sums of the 2x2 blocks of eight interleaved pairs (cn = 2): 32 source bytes of two rows
// split into first and second channel, adjacent pixels added pairwise.
inline void pairBlockSums(const uint8_t* r0, const uint8_t* r1, uint16x8_t* first,
                          uint16x8_t* second) {
  const uint8x16x2_t a = vuzpq_u8(vld1q_u8(r0), vld1q_u8(r0 + 16));
  const uint8x16x2_t b = vuzpq_u8(vld1q_u8(r1), vld1q_u8(r1 + 16));
  *first = vaddq_u16(vpaddlq_u8(a.val[0]), vpaddlq_u8(b.val[0]));
  *second = vaddq_u16(vpaddlq_u8(a.val[1]), vpaddlq_u8(b.val[1]));
}

// Eight pairs back in interleaved order from per-channel values 0..255.
inline uint8x16_t interleavePairs(uint16x8_t first, uint16x8_t second) {
  return vreinterpretq_u8_u16(vorrq_u16(first, vshlq_n_u16(second, 8)));
}

// Low bytes of sixteen 16-bit lanes holding values 0..255.
inline uint8x16_t lowBytes(uint16x8_t a, uint16x8_t b) {
  return vuzpq_u8(vreinterpretq_u8_u16(a), vreinterpretq_u8_u16(b)).val[0];
}

}  // namespace ov_imageproc

#define vld1_u8_lane4 ::ov_imageproc::vld1_u8_lane4_impl

#endif
