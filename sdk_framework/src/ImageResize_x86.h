// x86 twin of ImageResize_neon.h: the vector header's emulation of the structure loads works
// lane by lane, so on x86 the halving rounds every element of both rows with the one cn bytes
// on in plain 16-byte vectors and then copies out the cells' results. Same (a + b + c + d + 2)
// >> 2; tested against the same per-pixel rule as the NEON build. Included by ImageResize.cpp.
#ifndef IMGBASE_IMAGE_RESIZE_X86_H
#define IMGBASE_IMAGE_RESIZE_X86_H

#include <ov/neon.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace imgbase {
namespace detail {

constexpr bool kPixelLoads3 = false;  // the emulated widening and lane moves lose to the scalar pass on x86
constexpr bool kVertical16 = false;  // x86 keeps the 32-bit lanes, which its emulation does faster
constexpr bool kHalveScratch = true;  // a row of sums, dw * 2 * cn bytes

static inline int halveColourRow(const uint8_t* s0, const uint8_t* s1, uint8_t* d, int dw, int cn,
                                 uint8_t* sums) {
  const size_t srow = static_cast<size_t>(dw) * 2 * cn;
  const size_t m = srow - cn;
  size_t k = 0;
  // With x, y the halved pair sums (dropping bits la, lc), the rounded mean of x and y is
  // exact except when both bits were lost and x + y is even, which needs one more.
  const uint8x16_t one = vdupq_n_u8(1);
  for (; k + 16 <= m; k += 16) {
    const uint8x16_t a = vld1q_u8(s0 + k), b = vld1q_u8(s0 + k + cn);
    const uint8x16_t c = vld1q_u8(s1 + k), e = vld1q_u8(s1 + k + cn);
    const uint8x16_t x = vhaddq_u8(a, b), y = vhaddq_u8(c, e);
    const uint8x16_t lost = vandq_u8(vandq_u8(veorq_u8(a, b), veorq_u8(c, e)), one);
    const uint8x16_t fix = vbicq_u8(lost, veorq_u8(x, y));
    vst1q_u8(sums + k, vaddq_u8(vrhaddq_u8(x, y), fix));
  }
  for (; k < m; ++k)
    sums[k] = static_cast<uint8_t>((s0[k] + s1[k] + s0[k + cn] + s1[k + cn] + 2) >> 2);
  // Four-byte copies; for three channels the fourth byte is overwritten by the next pixel.
  const size_t stepS = 2 * static_cast<size_t>(cn);
  int p = 0;
  for (; p + 1 < dw; ++p) std::memcpy(d + static_cast<size_t>(p) * cn, sums + p * stepS, 4);
  std::memcpy(d + static_cast<size_t>(p) * cn, sums + p * stepS, static_cast<size_t>(cn));
  return dw;
}

}  // namespace detail
}  // namespace imgbase

#endif
