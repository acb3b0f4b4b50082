// Internal pieces shared by the bilinear and area resizes: coordinate tables and the row loop
// with its two-row cache.
#ifndef IMGBASE_RESIZECOMMON_H
#define IMGBASE_RESIZECOMMON_H

#include <cstdint>
#include <vector>

namespace imgbase {
namespace detail {

// True when w * cn and w * cn * h elements fit 32 bits and all sizes are at least 1.
bool resizeSizesOk(int dw, int dh, int sw, int sh, int cn);

// Per-axis coordinate entry: left (upper) index and the two weights.
struct AxisTab {
  std::vector<int> ofs;     // per destination element (columns: dx*cn+k; rows: dy)
  std::vector<float> w0;    // weight of the left (upper) sample
  std::vector<float> w1;    // weight of the right (lower) sample
  int xmax = 0;             // first column whose right neighbour lies outside the source
};

// cn is the channel count of a column table; 0 builds a row table (raw indices and weights).
// Bilinear rule: f = (d + 0.5) * scale - 0.5 in double, rounded to float.
void bilinearAxis(int dsize, int ssize, int cn, AxisTab& t);
// Area two-tap rule: s = floor(d * scale), f = (d + 1) - (s + 1) * (dsize / ssize).
void areaUpAxis(int dsize, int ssize, int cn, AxisTab& t);

// Row loops over prepared tables (column table with cn entries per pixel, row table).
void rowLoop8u(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh, int cn,
               const AxisTab& xt, const AxisTab& yt);
void rowLoop32f(float* dst, int dw, int dh, const float* src, int sw, int sh, int cn,
                const AxisTab& xt, const AxisTab& yt);

}  // namespace detail
}  // namespace imgbase

#endif
