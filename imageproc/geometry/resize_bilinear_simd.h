// The bilinear resize's x86-only fast paths (resize_bilinear_x86.cpp) over 16-bit work rows
// (D >> 4): column taps gathered by byte shuffles and multiplied by pmaddwd, and the vertical
// pass. The NEON
// code of resize_bilinear.cpp ships on ARM and finishes every row behind them; on ARM and in
// NEON-only builds these are empty and the NEON code does all the work.
#ifndef IMAGEPROC_GEOMETRY_RESIZE_BILINEAR_SIMD_H
#define IMAGEPROC_GEOMETRY_RESIZE_BILINEAR_SIMD_H

#include <ov/neon.h>

#include <cstddef>
#include <cstdint>

namespace ov_imageproc {

// Four consecutive samples whose taps all lie in one 16-byte window of the source row.
struct TapBlock {
  int32_t base;         // window start in the row; -1 when the taps are too far apart
  uint8_t shuffle[16];  // per sample: first tap, zero, second tap, zero (offsets in the window)
};

#if OV_X86_PATHS
inline size_t tapBlockCount(int e) { return e > 0 ? static_cast<size_t>(e / 4) : 0; }

// Windows for the samples [0, e) in blocks of four. A window never reaches past the row's
// rowBytes bytes, so the 16-byte load stays inside the row.
void buildTapBlocks(TapBlock* blocks, const int32_t* xofs, int e, int cn, int64_t rowBytes);

// (w0 * s[k] + w1 * s[k + cn]) >> 4 for the leading samples of one row (s1 null) or two, in
// steps of eight (the caller guarantees the value fits in 16 bits); returns where it stopped.
int hresizeFast(const uint8_t* s0, const uint8_t* s1, int16_t* d0, int16_t* d1, const int32_t* xofs,
                const int16_t* xw, const TapBlock* blocks, int e, int cn);

// The leading outputs of the vertical pass over 16-bit work rows; returns where it stopped.
int vresize16(const int16_t* d0, const int16_t* d1, uint8_t* out, int16_t b0, int16_t b1, int n);

// The leading pixels of one row of the exact half (rows r0, r1 of the source), 2x2 sums plus
// 2 (round) or not, shifted by 2; returns where it stopped.
int halfFast(const uint8_t* r0, const uint8_t* r1, uint8_t* d, int dw, int cn, bool round);

// The leading pixels of one row of the exact quarter for 2 to 4 channels (rows r0, r1: the
// centre pair of each block of four rows); returns where it stopped.
int quarterFast(const uint8_t* r0, const uint8_t* r1, uint8_t* d, int dw, int cn);
#else
inline int halfFast(const uint8_t*, const uint8_t*, uint8_t*, int, int, bool) { return 0; }
inline int quarterFast(const uint8_t*, const uint8_t*, uint8_t*, int, int) { return 0; }
inline size_t tapBlockCount(int) { return 0; }
inline void buildTapBlocks(TapBlock*, const int32_t*, int, int, int64_t) {}
inline int hresizeFast(const uint8_t*, const uint8_t*, int16_t*, int16_t*, const int32_t*,
                       const int16_t*, const TapBlock*, int, int) {
  return 0;
}
inline int vresize16(const int16_t*, const int16_t*, uint8_t*, int16_t, int16_t, int) { return 0; }
#endif

}  // namespace ov_imageproc

#endif
