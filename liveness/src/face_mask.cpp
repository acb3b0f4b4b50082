/*
 * Fills the face area of a gray image from 106 landmarks. buildFaceMask checks the image, gets an
 * outline from faceMaskPolygon and hands its vertices to a ScanLine to fill. The outline joins
 * landmarks 0 to 32 to two arcs from interpolateCurve, which fits a natural cubic spline, samples
 * it densely and lets resamplePolyline space the result evenly. Unusable landmarks give an empty
 * polygon, which becomes an error code.
 */
#include "live/face_mask.h"

#include <cmath>

#include "live/scan_line.h"

namespace live {

namespace {

float distance(const Point2f& a, const Point2f& b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Second derivatives of the natural spline through v over chord lengths h (Thomas algorithm).
std::vector<float> splineMoments(const std::vector<float>& v, const std::vector<float>& h) {
  const size_t k = v.size();
  std::vector<float> m(k, 0.0f);
  // The first and last moments stay 0, which makes the spline natural. Below three points there is
  // no interior unknown, and k - 2 would be 0 or wrap around.
  if (k < 3) return m;
  const size_t n = k - 2;  // interior unknowns
  std::vector<float> c(n), d(n);
  for (size_t j = 0; j < n; ++j) {
    const size_t i = j + 1;
    const float a = h[i - 1], b = 2.0f * (h[i - 1] + h[i]), cc = h[i];
    const float r = 6.0f * ((v[i + 1] - v[i]) / h[i] - (v[i] - v[i - 1]) / h[i - 1]);
    if (j == 0) {
      c[j] = cc / b;
      d[j] = r / b;
    } else {
      const float den = b - a * c[j - 1];
      c[j] = cc / den;
      d[j] = (r - a * d[j - 1]) / den;
    }
  }
  // Back substitution; c and d are indexed one behind m. For k = 4, n is 2: m[2] = d[1], then m[1]
  // = d[0] - c[0] * m[2].
  m[n] = d[n - 1];
  for (size_t j = n - 1; j-- > 0;) m[j + 1] = d[j] - c[j] * m[j + 2];
  return m;
}

}  // namespace

std::vector<Point2f> resamplePolyline(const std::vector<Point2f>& q, int n) {
  std::vector<Point2f> out;
  if (q.empty() || n < 1) return out;
  const size_t N = q.size();
  std::vector<float> len(N > 1 ? N - 1 : 0), cum(N, 0.0f);
  // Lengths first (independent square roots), then their running sum.
  for (size_t i = 0; i + 1 < N; ++i) len[i] = distance(q[i], q[i + 1]);
  for (size_t i = 0; i + 1 < N; ++i) cum[i + 1] = cum[i] + len[i];
  const float total = cum[N - 1];
  // The negated comparison also catches a NaN total. The result still has n points, as callers
  // expect.
  if (n == 1 || !(total > 0.0f)) return std::vector<Point2f>(static_cast<size_t>(n), q[0]);
  const float step = total / static_cast<float>(n - 1);
  out.reserve(static_cast<size_t>(n));
  out.push_back(q[0]);
  size_t k = 1;
  // t only grows, so k never moves back. For points at x = 0, 1, 3 and n = 4 the step is 1: at t =
  // 2, k becomes 2 and f = (2 - 1) / 2 = 0.5 gives x = 2.
  for (int j = 1; j <= n - 2; ++j) {
    const float t = static_cast<float>(j) * step;
    while (k < N - 1 && t > cum[k]) ++k;
    const float l = len[k - 1];
    const float f = l > 0.0f ? (t - cum[k - 1]) / l : 0.0f;
    out.push_back({f * q[k].x + (1.0f - f) * q[k - 1].x, f * q[k].y + (1.0f - f) * q[k - 1].y});
  }
  out.push_back(q[N - 1]);
  return out;
}

std::vector<Point2f> interpolateCurve(const std::vector<Point2f>& control, int n) {
  if (control.empty() || n < 1) return {};
  // A point stays when it is more than 0.001 from the point before it in the input; one that
  // falls exactly on the last kept point is dropped too, so that no chord has length 0.
  std::vector<Point2f> p{control[0]};
  for (size_t i = 1; i < control.size(); ++i) {
    if (distance(control[i - 1], control[i]) > 0.001f && distance(p.back(), control[i]) > 0.0f)
      p.push_back(control[i]);
  }
  const size_t k = p.size();
  if (k == 1) return std::vector<Point2f>(static_cast<size_t>(n), p[0]);

  const size_t segments = k - 1;
  std::vector<float> h(segments);
  for (size_t i = 0; i < segments; ++i) h[i] = distance(p[i], p[i + 1]);
  std::vector<float> xs(k), ys(k);
  for (size_t i = 0; i < k; ++i) {
    xs[i] = p[i].x;
    ys[i] = p[i].y;
  }
  const std::vector<float> mx = splineMoments(xs, h), my = splineMoments(ys, h);

  // About 100 samples per requested point, shared among the segments, and at least 1 each. Ten
  // points over three segments give 1000 / 3 + 1 = 334 per segment.
  const unsigned m = (100u * static_cast<unsigned>(n)) / static_cast<unsigned>(segments) + 1u;
  std::vector<Point2f> dense(static_cast<size_t>(m) * segments);
  for (size_t i = 0; i < segments; ++i) {
    const float hh = h[i];
    float bx, cx, dx, by, cy, dy;
    if (k == 2) {  // one straight segment
      bx = (xs[1] - xs[0]) / hh;
      by = (ys[1] - ys[0]) / hh;
      cx = dx = cy = dy = 0.0f;
    } else {
      // These coefficients make the cubic pass through p[i] at s = 0 and p[i + 1] at s = hh, with
      // the moments as its second derivatives there.
      bx = (xs[i + 1] - xs[i]) / hh - hh * (mx[i + 1] + 2.0f * mx[i]) / 6.0f;
      cx = mx[i] / 2.0f;
      dx = (mx[i + 1] - mx[i]) / (6.0f * hh);
      by = (ys[i + 1] - ys[i]) / hh - hh * (my[i + 1] + 2.0f * my[i]) / 6.0f;
      cy = my[i] / 2.0f;
      dy = (my[i + 1] - my[i]) / (6.0f * hh);
    }
    const float ds = hh / static_cast<float>(m);
    Point2f* out = dense.data() + i * m;
    const float x0 = xs[i], y0 = ys[i];
    // s stops one step short of hh, so a joint is sampled once, as the start of the next segment.
    for (unsigned j = 0; j < m; ++j) {
      const float s = static_cast<float>(j) * ds;
      out[j] = {x0 + bx * s + cx * s * s + dx * s * s * s,
                y0 + by * s + cy * s * s + dy * s * s * s};
    }
  }
  return resamplePolyline(dense, n);
}

std::vector<Point2f> transformPoints(const float M[6], const std::vector<Point2f>& points) {
  std::vector<Point2f> out;
  out.reserve(points.size());
  for (const Point2f& p : points)
    out.push_back({M[0] * p.x + M[1] * p.y + M[2], M[3] * p.x + M[4] * p.y + M[5]});
  return out;
}

std::vector<Point2f> faceMaskPolygon(const cv_landmarks_t* landmarks) {
  std::vector<Point2f> poly;
  if (landmarks == nullptr || landmarks->points_array == nullptr || landmarks->points_count != 106)
    return poly;
  const cv_point3f_t* lm = landmarks->points_array;
  auto at = [&](int i) { return Point2f{lm[i].x, lm[i].y}; };
  const Point2f p43 = at(43), p49 = at(49), p74 = at(74), p77 = at(77);
  // A extends the line from point 49 through point 43 by 1.3 times their distance: with 43 at y =
  // 80 and 49 at y = 120, A lies at y = 80 - 52 = 28.
  const Point2f A{p43.x + 1.3f * (p43.x - p49.x), p43.y + 1.3f * (p43.y - p49.y)};
  const Point2f B{A.x + 0.5f * (p74.x - p43.x), A.y + 0.5f * (p74.y - p43.y)};
  const Point2f C{A.x + 0.5f * (p77.x - p43.x), A.y + 0.5f * (p77.y - p43.y)};
  const std::vector<Point2f> arc1 = interpolateCurve({at(1), at(0), B, A}, 10);
  const std::vector<Point2f> arc2 = interpolateCurve({at(31), at(32), C, A}, 10);
  poly.reserve(51);
  for (int i = 0; i <= 32; ++i) poly.push_back(at(i));
  // Index 0 of each arc is landmark 31 or 1, already in the outline, so it is skipped. arc1 is
  // added backwards to lead from the A end back to the start: 33 + 9 + 9 = 51 vertices.
  for (size_t i = 1; i < arc2.size(); ++i) poly.push_back(arc2[i]);
  for (size_t i = arc1.size(); i-- > 1;) poly.push_back(arc1[i]);
  return poly;
}

int buildFaceMask(const cv_landmarks_t* landmarks, cv_image_t* mask) {
  if (mask == nullptr || mask->data == nullptr || mask->pixel_format != CV_PIX_FMT_GRAY8 ||
      mask->width < 1 || mask->height < 1)
    return CV_ERR_INVALID_ARG;
  const std::vector<Point2f> poly = faceMaskPolygon(landmarks);
  if (poly.empty()) return CV_ERR_INVALID_ARG;
  ScanLine scan(mask->height, mask->width);
  for (const Point2f& v : poly) scan.AddVertex(v);
  scan.Fill(mask);
  return 0;
}

}  // namespace live
