#include "kit/oracles.h"

#include <cmath>
#include <stdexcept>

namespace ov::kit::ref {

std::vector<double> Standardize(const std::vector<double>& x, double eps) {
  const size_t n = x.size();
  std::vector<double> out(x);
  if (n == 0) return out;
  double mean = 0;
  for (double v : x) mean += v;
  mean /= double(n);
  double ss = 0;
  for (double& v : out) {
    v -= mean;
    ss += v * v;
  }
  if (n < 2) return out;
  const double sd = std::sqrt(ss / double(n - 1)) + eps;
  for (double& v : out) v /= sd;
  return out;
}

std::array<double, 9> SimilarityFit(const std::vector<Point>& src, const std::vector<Point>& dst) {
  if (src.size() != dst.size() || src.size() < 2)
    throw std::invalid_argument("SimilarityFit: two or more pairs");
  const double n = double(src.size());
  Point ms, md;
  for (size_t i = 0; i < src.size(); ++i) {
    ms.x += src[i].x / n;
    ms.y += src[i].y / n;
    md.x += dst[i].x / n;
    md.y += dst[i].y / n;
  }
  double s = 0, pa = 0, pb = 0;
  for (size_t i = 0; i < src.size(); ++i) {
    const double x = src[i].x - ms.x, y = src[i].y - ms.y;
    const double u = dst[i].x - md.x, v = dst[i].y - md.y;
    s += x * x + y * y;
    pa += x * u + y * v;
    pb += y * u - x * v;
  }
  if (s == 0) throw std::invalid_argument("SimilarityFit: all source points equal");
  const double a = pa / s, b = pb / s;
  const double tx = md.x - a * ms.x - b * ms.y;
  const double ty = md.y + b * ms.x - a * ms.y;
  return {a, b, tx, -b, a, ty, 0, 0, 1};
}

Point Apply(const std::array<double, 9>& m, Point p) {
  const double w = m[6] * p.x + m[7] * p.y + m[8];
  return {(m[0] * p.x + m[1] * p.y + m[2]) / w, (m[3] * p.x + m[4] * p.y + m[5]) / w};
}

std::array<double, 9> Inverse(const std::array<double, 9>& m) {
  const double c00 = m[4] * m[8] - m[5] * m[7];
  const double c01 = m[5] * m[6] - m[3] * m[8];
  const double c02 = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  const double r = 1.0 / det;
  return {c00 * r, (m[2] * m[7] - m[1] * m[8]) * r, (m[1] * m[5] - m[2] * m[4]) * r,
          c01 * r, (m[0] * m[8] - m[2] * m[6]) * r, (m[2] * m[3] - m[0] * m[5]) * r,
          c02 * r, (m[1] * m[6] - m[0] * m[7]) * r, (m[0] * m[4] - m[1] * m[3]) * r};
}

std::vector<double> WarpBilinear(const uint8_t* src, int src_w, int src_h, int src_stride,
                                 int channels, const std::array<double, 9>& m, int dst_w, int dst_h,
                                 const std::vector<double>& border) {
  if (int(border.size()) != channels) throw std::invalid_argument("WarpBilinear: border values");
  std::vector<double> out(size_t(dst_w) * size_t(dst_h) * size_t(channels));
  for (int y = 0; y < dst_h; ++y)
    for (int x = 0; x < dst_w; ++x) {
      const Point s = Apply(m, {double(x), double(y)});
      double* o = &out[(size_t(y) * size_t(dst_w) + size_t(x)) * size_t(channels)];
      const bool finite =
          std::isfinite(s.x) && std::isfinite(s.y) && std::fabs(s.x) < 1e9 && std::fabs(s.y) < 1e9;
      const long ix = finite ? long(std::trunc(s.x)) : -1;
      const long iy = finite ? long(std::trunc(s.y)) : -1;
      if (!finite || ix < 0 || ix + 1 >= src_w || iy < 0 || iy + 1 >= src_h) {
        for (int c = 0; c < channels; ++c) o[c] = border[size_t(c)];
        continue;
      }
      const double fx = s.x - double(ix), fy = s.y - double(iy);
      auto p = [&](long xx, long yy, int c) {
        return double(
            src[size_t(yy) * size_t(src_stride) + size_t(xx) * size_t(channels) + size_t(c)]);
      };
      for (int c = 0; c < channels; ++c)
        o[c] = (1 - fx) * (1 - fy) * p(ix, iy, c) + fx * (1 - fy) * p(ix + 1, iy, c) +
               (1 - fx) * fy * p(ix, iy + 1, c) + fx * fy * p(ix + 1, iy + 1, c);
    }
  return out;
}

}  // namespace ov::kit::ref
