// The 3x3 matrices of the alignment code (row-major): the identity, and a point through a
// matrix with the projective divide. Single precision, evaluated left to right and never
// fused (the build turns contraction off), so a point maps to the same bits wherever it is
// mapped: the aligner's results and crop checks, the detector glue's face square.
#ifndef OVSDK_COMMON_PROJECTIVE_MAP_H
#define OVSDK_COMMON_PROJECTIVE_MAP_H

namespace ovsdk {

inline constexpr float kIdentity3x3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// q = m6 x + m7 y + m8; ox = (m0 x + m1 y + m2) / q, oy = (m3 x + m4 y + m5) / q. x and y are
// taken by value, so ox and oy may be the point's own fields.
inline void mapPoint(const float* m, float x, float y, float& ox, float& oy) {
  const float q = m[6] * x + m[7] * y + m[8];
  ox = (m[0] * x + m[1] * y + m[2]) / q;
  oy = (m[3] * x + m[4] * y + m[5]) / q;
}

}  // namespace ovsdk

#endif
