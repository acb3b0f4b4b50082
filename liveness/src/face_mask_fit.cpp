// The end-point similarity fit, in a unit of its own for Eigen's build time.
#include <Eigen/Dense>

#include "live/face_mask.h"

namespace live {

std::vector<Point2f> fitPolylineEnds(const std::vector<Point2f>& points, const Point2f& p,
                                     const Point2f& q) {
  if (points.size() < 2) return {};
  const Point2f& s = points.front();
  const Point2f& e = points.back();
  Eigen::Matrix4f A;
  Eigen::Vector4f b;
  A << s.x, s.y, 1, 0, s.y, -s.x, 0, 1, e.x, e.y, 1, 0, e.y, -e.x, 0, 1;
  b << p.x, p.y, q.x, q.y;
  const Eigen::ColPivHouseholderQR<Eigen::Matrix4f> qr(A);
  if (qr.rank() < 4) return {};  // the ends coincide: no unique similarity
  const Eigen::Vector4f u = qr.solve(b);
  const float M[6] = {u(0), u(1), u(2), -u(1), u(0), u(3)};
  return transformPoints(M, points);
}

}  // namespace live
