// Float coordinates from outside input (network outputs, caller landmarks and matrices) are
// pulled into +-2^30 before they become integers: there every index computed from them is exact
// in 64 bits, and a position that far out still lies wholly outside any image or map, so the
// clamped result is the one the unclamped value would give. NaN passes through unchanged; the
// caller rules it out first.
#ifndef OV_COORDINATES_H
#define OV_COORDINATES_H

namespace ov {

constexpr float kCoordinateLimit = 1073741824.0f;  // 2^30

inline float limitCoordinate(float v) {
  if (v > kCoordinateLimit) return kCoordinateLimit;
  if (v < -kCoordinateLimit) return -kCoordinateLimit;
  return v;
}

}  // namespace ov

#endif
