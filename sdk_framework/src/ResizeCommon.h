// Internal pieces shared by the bilinear and area resizes: coordinate rules and the row loops
// with their two-row cache.
#ifndef IMGBASE_RESIZECOMMON_H
#define IMGBASE_RESIZECOMMON_H

#include <cstdint>

namespace imgbase {
namespace detail {

// True when w * cn and w * cn * h elements fit 32 bits and all sizes are at least 1.
bool resizeSizesOk(int dw, int dh, int sw, int sh, int cn);

// How a destination index maps to its left (upper) source index and the fraction past it.
enum class AxisRule {
  kBilinear,  // f = (d + 0.5) * scale - 0.5 in double, rounded to float
  kAreaUp,    // s = floor(d * scale), f = (d + 1) - (s + 1) * (dsize / ssize)
};

// Row loops: the column table (cn entries per pixel, edges clamped) and the row table (raw
// indices, clamped when used) are built by the rules given, then each destination row is made
// from two horizontally resized source rows.
void rowLoop8u(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh, int cn,
               AxisRule xrule, AxisRule yrule);
void rowLoop32f(float* dst, int dw, int dh, const float* src, int sw, int sh, int cn,
                AxisRule xrule, AxisRule yrule);

// Taps of eight consecutive elements of an 8-bit row that lie in one 32-byte stretch of the
// source row, for the table-lookup horizontal pass.
struct TapWindow {
  int32_t base;     // window start in the row; -1: the taps are too far apart
  uint8_t pos[16];  // first then second tap of each element, as positions in the loaded window
  uint8_t wt[32];   // the weights a = 16 h + l split: h0, h1, l0, l1, eight of each
};

}  // namespace detail
}  // namespace imgbase

#endif
