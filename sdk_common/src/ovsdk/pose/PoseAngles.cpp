// Angle conversions and the 21-point layout of the head-pose estimators.
#include <algorithm>
#include <cmath>

#include "ovsdk/pose/PoseFit.h"

namespace posesdk {

const cv_pointf_t kReference21[21] = {
    {13.7033f, 16.671f},  {30.4758f, 12.5936f}, {49.4828f, 17.0663f}, {77.3963f, 16.2806f},
    {96.0747f, 11.1543f}, {113.412f, 14.3097f}, {22.765f, 29.7737f},  {47.6365f, 30.3461f},
    {80.6844f, 29.6988f}, {105.275f, 28.1353f}, {48.1454f, 65.2725f}, {64.8271f, 73.7766f},
    {81.1373f, 64.8805f}, {64.7944f, 84.6744f}, {65.2175f, 92.9841f}, {65.4613f, 104.054f},
    {34.9618f, 28.0176f}, {92.3712f, 26.8753f}, {63.75f, 63.75f},     {36.5422f, 92.8654f},
    {87.956f, 91.9989f},
};

namespace {

// Each 21-point entry: one 106-point index, or two whose mean it is (second -1 for one).
struct Source {
  int first, second;
};
constexpr Source kFrom106[21] = {
    {33, -1},  {35, 65}, {37, 67},  {38, 68},  {40, 70}, {42, -1}, {52, -1},
    {55, -1},  {58, -1}, {61, -1},  {82, -1},  {49, -1}, {83, -1}, {87, -1},
    {98, 102}, {93, -1}, {104, -1}, {105, -1}, {46, -1}, {84, -1}, {90, -1},
};

bool finite3(const float* o) {
  return std::isfinite(o[0]) && std::isfinite(o[1]) && std::isfinite(o[2]);
}

}  // namespace

void Reduce106To21(const cv_pointf_t* p, cv_pointf_t* q) {
  for (int k = 0; k < 21; ++k) {
    const Source s = kFrom106[k];
    if (s.second < 0) {
      q[k] = p[s.first];
    } else {
      q[k].x = (p[s.first].x + p[s.second].x) / 2.0f;
      q[k].y = (p[s.first].y + p[s.second].y) / 2.0f;
    }
  }
}

bool PoseAngles106(float a, float b, const float* o, float* out) {
  const float s = std::sqrt(a * a + b * b);
  if (!(s > 0.0f) || !std::isfinite(s) || !finite3(o)) return false;
  // Rounding can put a / s just past 1 for an unrotated face.
  const float theta = std::acos(std::min(1.0f, std::max(-1.0f, a / s)));
  const float r = b > 0.0f ? o[2] + theta : o[2] - theta;
  float v[3];
  v[0] = -(o[1] * 180.0f) / 3.1415925f;
  v[1] = -(o[0] * 180.0f) / 3.1415925f;
  v[2] = -(r * 180.0f) / 3.1415925f;
  if (!finite3(v)) return false;
  std::copy(v, v + 3, out);
  return true;
}

bool PoseAngles21(double a, double b, const float* o, float* out) {
  const float n = static_cast<float>(std::sqrt(a * a + b * b));
  if (!(n > 0.0f) || !std::isfinite(n) || !std::isfinite(o[0]) || !std::isfinite(o[1]))
    return false;
  double phi = std::acos(std::min(1.0, std::max(-1.0, a / n)));
  if (b / n > 0.0) phi = -phi;
  float v[3];
  v[0] = o[0] * 180.0f / 3.14159f;
  v[1] = o[1] * 180.0f / 3.14159f;
  v[2] = static_cast<float>(phi) * 180.0f / 3.14159f;
  if (!finite3(v)) return false;
  std::copy(v, v + 3, out);
  return true;
}

}  // namespace posesdk
