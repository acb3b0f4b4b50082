// References for the face-patch warp: a plain double-precision warp from the formula, and a
// float model of the exact operations of the four-pixel steps (reciprocal estimate as ARMv7's
// VRECPE defines it, two Newton-Raphson steps) and of the exact-division pixels.
#ifndef OV_TESTS_OVSDK_WARP_REFERENCE_H
#define OV_TESTS_OVSDK_WARP_REFERENCE_H

#include <cmath>
#include <cstdint>
#include <vector>

namespace ovsdk_test {

struct GreyImage {
  int w = 0, h = 0, stride = 0;
  std::vector<uint8_t> px;  // h rows of stride bytes
  uint8_t at(int x, int y) const { return px[size_t(y) * size_t(stride) + size_t(x)]; }
};

// Destination rows of dstStride bytes, padding 0.
inline std::vector<uint8_t> ReferenceWarp(const GreyImage& s, int W, int H, int dstStride,
                                          const float* m, uint8_t border) {
  std::vector<uint8_t> out(size_t(H) * size_t(dstStride), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double q = double(m[6]) * x + double(m[7]) * y + m[8];
      const double sx = (double(m[0]) * x + double(m[1]) * y + m[2]) / q;
      const double sy = (double(m[3]) * x + double(m[4]) * y + m[5]) / q;
      uint8_t v = border;
      if (sx >= 0 && sy >= 0 && sx < s.w - 1 && sy < s.h - 1) {
        const int ix = int(sx), iy = int(sy);
        const double fx = sx - ix, fy = sy - iy;
        const double val = (1 - fx) * (1 - fy) * s.at(ix, iy) + fx * (1 - fy) * s.at(ix + 1, iy) +
                           (1 - fx) * fy * s.at(ix, iy + 1) + fx * fy * s.at(ix + 1, iy + 1);
        v = uint8_t(unsigned(val));
      }
      out[size_t(y) * size_t(dstStride) + size_t(x)] = v;
    }
  return out;
}

// VRECPE from the architecture's definition (double arithmetic on the scaled operand).
inline float ArmRecipEstimate(float x) {
  if (std::isnan(x)) return NAN;
  if (std::isinf(x)) return std::copysign(0.0f, x);
  if (std::fpclassify(x) == FP_ZERO || std::fpclassify(x) == FP_SUBNORMAL)
    return std::copysign(INFINITY, x);
  if (std::fabs(x) >= std::ldexp(1.0f, 126)) return std::copysign(0.0f, x);
  int e = 0;
  const double m = std::frexp(std::fabs(double(x)), &e);  // [0.5, 1)
  const double q = std::floor(m * 512.0);
  const double r = 1.0 / ((q + 0.5) / 512.0);
  const double s = std::floor(256.0 * r + 0.5);
  return std::copysign(float(std::ldexp(s / 256.0, -e)), x);
}

inline float ArmRecipStep(float a, float b) {
  if ((std::isinf(a) && b == 0.0f) || (std::isinf(b) && a == 0.0f)) return 2.0f;
  const float p = a * b;
  return 2.0f - p;
}

inline uint8_t ModelSample(const GreyImage& s, float sx, float sy, uint8_t border) {
  if (!(sx >= 0.0f && sx < float(s.w - 1) && sy >= 0.0f && sy < float(s.h - 1))) return border;
  const int ix = int(sx), iy = int(sy);
  if (ix >= s.w - 1 || iy >= s.h - 1) return border;
  const float fx = sx - float(ix), fy = sy - float(iy);
  const float gx = 1.0f - fx, gy = 1.0f - fy;
  const float a = (gx * gy) * float(s.at(ix, iy));
  const float b = (fx * gy) * float(s.at(ix + 1, iy));
  const float c = (gx * fy) * float(s.at(ix, iy + 1));
  const float d = (fx * fy) * float(s.at(ix + 1, iy + 1));
  const float v = ((a + b) + c) + d;
  return uint8_t(unsigned(v));
}

// The warp's own arithmetic, pixel by pixel: groups of four in each 32-pixel tile row take the
// refined reciprocal, the rest divide.
inline std::vector<uint8_t> ModelWarp(const GreyImage& s, int W, int H, int dstStride,
                                      const float* m, uint8_t border) {
  std::vector<uint8_t> out(size_t(H) * size_t(dstStride), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int tx = x / 32 * 32, tw = std::min(32, W - tx);
      const bool grouped = x - tx < tw / 4 * 4;
      const float fxp = float(x), fyp = float(y);
      const float q = (m[6] * fxp + m[7] * fyp) + m[8];
      const float nx = (m[0] * fxp + m[1] * fyp) + m[2];
      const float ny = (m[3] * fxp + m[4] * fyp) + m[5];
      float sx, sy;
      if (grouped) {
        float r = ArmRecipEstimate(q);
        r = r * ArmRecipStep(q, r);
        r = r * ArmRecipStep(q, r);
        sx = nx * r;
        sy = ny * r;
      } else {
        sx = nx / q;
        sy = ny / q;
      }
      out[size_t(y) * size_t(dstStride) + size_t(x)] = ModelSample(s, sx, sy, border);
    }
  return out;
}

}  // namespace ovsdk_test

#endif
