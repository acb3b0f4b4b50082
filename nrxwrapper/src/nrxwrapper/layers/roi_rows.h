// Reading region rows (batch index, x1, y1, x2, y2, ...) safely. The rows are computed at run
// time from camera frames (detections, landmarks), so any of them may be NaN, name an image the
// batch lacks, or be far outside the feature map; such a region pools nothing.
#ifndef NRXWRAPPER_LAYERS_ROI_ROWS_H
#define NRXWRAPPER_LAYERS_ROI_ROWS_H

#include <cmath>
#include <cstdint>

#include "ov/coordinates.h"

namespace hpc::nrxwrapper::roi {

// Every pooling type reads the first five values of a row.
constexpr uint32_t kRowValues = 5;

// The image a row names: its first value truncated toward zero. False when that is not an
// image of a batch of n (NaN included); the comparison stays in float, so nothing out of range
// is ever converted.
inline bool batchIndex(float v, uint32_t n, uint32_t* out) {
  if (!(v > -1.0f && v < static_cast<float>(n))) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// True when the row's four corners are numbers (infinities included: they clamp).
inline bool cornersAreNumbers(const float* row) {
  return !std::isnan(row[1]) && !std::isnan(row[2]) && !std::isnan(row[3]) && !std::isnan(row[4]);
}

// Coordinates are kept inside +-2^30 (ov::limitCoordinate) before they become integers, so
// that the bin arithmetic of every type stays exact in 64 bits; every result is clamped to the
// map afterwards.
using ov::limitCoordinate;

// Nearest integer, halves away from zero; NaN must have been excluded by the caller.
inline int64_t roundCoordinate(float v) {
  return static_cast<int64_t>(std::round(limitCoordinate(v)));
}
inline int64_t floorCoordinate(float v) {
  return static_cast<int64_t>(std::floor(limitCoordinate(v)));
}
inline int64_t ceilCoordinate(float v) {
  return static_cast<int64_t>(std::ceil(limitCoordinate(v)));
}

// floor(v) and ceil(v) clamped to [0, hi], for bin edges computed in float: NaN gives 0, so a
// bin with a NaN edge comes out empty instead of converting a NaN.
inline int64_t floorIn(float v, int64_t hi) {
  if (!(v > 0.0f)) return 0;
  if (v >= static_cast<float>(hi)) return hi;
  const int64_t r = static_cast<int64_t>(std::floor(v));
  return r > hi ? hi : r;
}
inline int64_t ceilIn(float v, int64_t hi) {
  if (!(v > 0.0f)) return 0;
  if (v >= static_cast<float>(hi)) return hi;
  const int64_t r = static_cast<int64_t>(std::ceil(v));
  return r > hi ? hi : r;
}

inline int64_t clampIndex(int64_t v, int64_t lo, int64_t hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace hpc::nrxwrapper::roi

#endif
