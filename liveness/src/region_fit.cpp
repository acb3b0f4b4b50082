// The least-squares fits of the region and head-pose predictors, in a unit of their own for
// Eigen's build time.
#include <Eigen/Dense>

#include <cmath>

#include "live/frame_predictor_region.h"

namespace live {

namespace {

bool finite(const Point2f& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

bool solveSimilarityLeastSquares(const std::vector<Point2f>& t, const std::vector<Point2f>& p,
                                 float m[6]) {
  const Eigen::Index n = static_cast<Eigen::Index>(t.size());
  if (m == nullptr || n == 0 || p.size() < t.size()) return false;
  // Rows [tx, ty, 1, 0] -> px and [ty, -tx, 0, 1] -> py. A QR solve of the system itself in
  // double gives the normal equations' answer without squaring the condition number.
  Eigen::MatrixXd a(2 * n, 4);
  Eigen::VectorXd b(2 * n);
  for (Eigen::Index i = 0; i < n; ++i) {
    const Point2f& ti = t[static_cast<size_t>(i)];
    const Point2f& pi = p[static_cast<size_t>(i)];
    if (!finite(ti) || !finite(pi)) return false;
    a.row(i) << ti.x, ti.y, 1.0, 0.0;
    a.row(n + i) << ti.y, -static_cast<double>(ti.x), 0.0, 1.0;
    b(i) = pi.x;
    b(n + i) = pi.y;
  }
  const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(a);
  if (qr.rank() < 4) return false;
  const Eigen::Vector4d x = qr.solve(b);
  const float s[6] = {static_cast<float>(x(0)), static_cast<float>(x(1)),
                      static_cast<float>(x(2)), -static_cast<float>(x(1)),
                      static_cast<float>(x(0)), static_cast<float>(x(3))};
  for (float v : s)
    if (!std::isfinite(v)) return false;
  for (int i = 0; i < 6; ++i) m[i] = s[i];
  return true;
}

bool headPoseInput(const std::vector<Point2f>& landmarks, float input[42], float* theta) {
  if (landmarks.size() != 21 || input == nullptr || theta == nullptr) return false;
  Eigen::MatrixXd a(42, 4);
  Eigen::VectorXd c(42);
  for (int i = 0; i < 21; ++i) {
    const Point2f& l = landmarks[static_cast<size_t>(i)];
    if (!finite(l)) return false;
    a.row(i) << l.x, l.y, 1.0, 0.0;
    a.row(21 + i) << l.y, -static_cast<double>(l.x), 0.0, 1.0;
    c(i) = liveFaceTemplate21[i].x;
    c(21 + i) = liveFaceTemplate21[i].y;
  }
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
  // Coincident points leave the system rank 2: no rotation can be read from them.
  if (svd.rank() < 4) return false;
  const Eigen::Vector4d x = svd.solve(c);
  const double sa = x(0), sb = x(1), tx = x(2), ty = x(3);
  const float kHalfPi = 1.570795f;
  float th = static_cast<float>(std::atan(sa / sb) - static_cast<double>(kHalfPi));
  if (th < -kHalfPi) th = th + 3.14159f;
  if (!std::isfinite(th)) return false;
  float values[42];
  for (int i = 0; i < 21; ++i) {
    const double lx = landmarks[static_cast<size_t>(i)].x, ly = landmarks[static_cast<size_t>(i)].y;
    const float mx = static_cast<float>(sa * lx + sb * ly + tx);
    const float my = static_cast<float>(-sb * lx + sa * ly + ty);
    values[2 * i] = (mx - 64.0f) * 0.0078125f;
    values[2 * i + 1] = (my - 64.0f) * 0.0078125f;
  }
  for (float v : values)
    if (!std::isfinite(v)) return false;
  for (int i = 0; i < 42; ++i) input[i] = values[i];
  *theta = th;
  return true;
}

}  // namespace live
