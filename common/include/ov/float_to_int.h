// Float to int32 conversions of coordinates and sizes from outside input, one function per
// rule, so that no cast of a value beyond the int range (undefined behaviour) is written by hand.
#ifndef OV_FLOAT_TO_INT_H
#define OV_FLOAT_TO_INT_H

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ov {

// The bound of truncToInt and roundToInt: the largest float below 2^31, itself refused, so
// every value taken lies at most 2147483392 from 0.
constexpr float kIntConversionLimit = 2147483520.0f;

// Toward zero into *out when |v| < limit; false, *out untouched, otherwise (NaN and the
// infinities included). limit is at most 2^31, where every value below it truncates into the
// int32 range.
inline bool truncToInt(float v, int32_t* out, float limit = kIntConversionLimit) {
  if (!(std::fabs(v) < limit)) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// To the nearest, halves away from zero (lroundf), when |v| < kIntConversionLimit; beyond it
// INT32_MAX for a positive v, INT32_MIN for any other (NaN included).
inline int32_t roundToInt(float v) {
  if (!(std::fabs(v) < kIntConversionLimit)) return v > 0 ? INT32_MAX : INT32_MIN;
  return static_cast<int32_t>(std::lround(v));
}

// v clamped to [lo, hi], then toward zero; false, *out untouched, for NaN. Clamped in double,
// where every int32 bound is exact.
inline bool clampToInt(float v, int32_t lo, int32_t hi, int32_t* out) {
  if (v != v) return false;
  const double d =
      std::min(std::max(static_cast<double>(v), static_cast<double>(lo)), static_cast<double>(hi));
  *out = static_cast<int32_t>(d);
  return true;
}

}  // namespace ov

#endif
