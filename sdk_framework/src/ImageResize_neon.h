// Exact halving of three- and four-channel rows as it runs on ARM. Included by ImageResize.cpp.
#ifndef IMGBASE_IMAGE_RESIZE_NEON_H
#define IMGBASE_IMAGE_RESIZE_NEON_H

#include <ov/neon.h>

#include <cstdint>

namespace imgbase {
namespace detail {

constexpr bool kPixelLoads3 = true;  // three-channel horizontal pass by 8-byte pixel loads
constexpr bool kVertical16 = true;  // vertical pass in 16-bit lanes
constexpr bool kHalveScratch = false;  // no row of sums needed

// (a + b + c + d + 2) >> 2 of eight horizontal pairs of two rows.
static inline uint8x8_t cellMeans(uint8x16_t top, uint8x16_t bottom) {
  return vrshrn_n_u16(vpadalq_u8(vpaddlq_u8(top), bottom), 2);
}

// Channel planes of 16 pixels (vld3/vld4): pairwise sums of both rows give eight 2x2 cells.
// cn is 3 or 4; returns the columns done, the rest being left to the caller's scalar loop.
static inline int halveColourRow(const uint8_t* s0, const uint8_t* s1, uint8_t* d, int dw, int cn,
                                 uint8_t* /*scratch*/) {
  int x = 0;
  if (cn == 3) {
    for (; x + 8 <= dw; x += 8) {
      const uint8x16x3_t a = vld3q_u8(s0 + 6 * x), b = vld3q_u8(s1 + 6 * x);
      uint8x8x3_t o;
      o.val[0] = cellMeans(a.val[0], b.val[0]);
      o.val[1] = cellMeans(a.val[1], b.val[1]);
      o.val[2] = cellMeans(a.val[2], b.val[2]);
      vst3_u8(d + 3 * x, o);
    }
  } else {
    for (; x + 8 <= dw; x += 8) {
      const uint8x16x4_t a = vld4q_u8(s0 + 8 * x), b = vld4q_u8(s1 + 8 * x);
      uint8x8x4_t o;
      o.val[0] = cellMeans(a.val[0], b.val[0]);
      o.val[1] = cellMeans(a.val[1], b.val[1]);
      o.val[2] = cellMeans(a.val[2], b.val[2]);
      o.val[3] = cellMeans(a.val[3], b.val[3]);
      vst4_u8(d + 4 * x, o);
    }
  }
  return x;
}

}  // namespace detail
}  // namespace imgbase

#endif
