// Face mask, spline arcs and polyline helpers, against a double-precision reference.
#include <gtest/gtest.h>

#include <cv_common.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "live/face_mask.h"

namespace {

using live::Point2f;

struct Pd {
  double x, y;
};

// Natural cubic spline by chord length (dense solve), sampled and resampled as the mask does.
std::vector<Pd> ReferenceCurve(const std::vector<Pd>& p, int n) {
  const size_t k = p.size();
  std::vector<double> h(k - 1);
  for (size_t i = 0; i + 1 < k; ++i) h[i] = std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
  auto moments = [&](auto get) {
    Eigen::MatrixXd A = Eigen::MatrixXd::Zero(Eigen::Index(k), Eigen::Index(k));
    Eigen::VectorXd r = Eigen::VectorXd::Zero(Eigen::Index(k));
    A(0, 0) = A(Eigen::Index(k - 1), Eigen::Index(k - 1)) = 1;
    for (size_t i = 1; i + 1 < k; ++i) {
      const auto ii = Eigen::Index(i);
      A(ii, ii - 1) = h[i - 1];
      A(ii, ii) = 2 * (h[i - 1] + h[i]);
      A(ii, ii + 1) = h[i];
      r(ii) = 6 * ((get(p[i + 1]) - get(p[i])) / h[i] - (get(p[i]) - get(p[i - 1])) / h[i - 1]);
    }
    return Eigen::VectorXd(A.fullPivLu().solve(r));
  };
  const Eigen::VectorXd mx = moments([](const Pd& q) { return q.x; });
  const Eigen::VectorXd my = moments([](const Pd& q) { return q.y; });
  const size_t m = (100u * unsigned(n)) / unsigned(k - 1) + 1;
  std::vector<Pd> dense;
  for (size_t i = 0; i + 1 < k; ++i) {
    auto eval = [&](double a, double a1, double m0, double m1, double s) {
      const double hh = h[i];
      return a + ((a1 - a) / hh - hh * (m1 + 2 * m0) / 6) * s + m0 / 2 * s * s +
             (m1 - m0) / (6 * hh) * s * s * s;
    };
    for (size_t j = 0; j < m; ++j) {
      const double s = double(j) * h[i] / double(m);
      const auto ii = Eigen::Index(i);
      dense.push_back({eval(p[i].x, p[i + 1].x, mx(ii), mx(ii + 1), s),
                       eval(p[i].y, p[i + 1].y, my(ii), my(ii + 1), s)});
    }
  }
  std::vector<double> c{0};
  for (size_t i = 0; i + 1 < dense.size(); ++i)
    c.push_back(c.back() + std::hypot(dense[i + 1].x - dense[i].x, dense[i + 1].y - dense[i].y));
  std::vector<Pd> out{dense.front()};
  size_t q = 1;
  for (int j = 1; j <= n - 2; ++j) {
    const double t = j * c.back() / (n - 1);
    while (q < dense.size() - 1 && t > c[q]) ++q;
    const double f = (t - c[q - 1]) / (c[q] - c[q - 1]);
    out.push_back(
        {f * dense[q].x + (1 - f) * dense[q - 1].x, f * dense[q].y + (1 - f) * dense[q - 1].y});
  }
  out.push_back(dense.back());
  return out;
}

TEST(InterpolateCurve, AgainstReference) {
  const std::vector<std::vector<Point2f>> controls = {
      {{10, 80}, {12, 60}, {30, 25}, {56, 10}},
      {{0, 0}, {40, 5}, {41, 60}, {90, 62}, {91, 0}},
      {{5, 5}, {5, 5}, {25, 45}},  // a duplicate is dropped: one straight segment
  };
  for (const auto& ctl : controls) {
    std::vector<Pd> ref_in;
    for (size_t i = 0; i < ctl.size(); ++i)
      if (i == 0 || std::hypot(ctl[i].x - ctl[i - 1].x, ctl[i].y - ctl[i - 1].y) > 0.001)
        ref_in.push_back({ctl[i].x, ctl[i].y});
    const std::vector<Point2f> got = live::interpolateCurve(ctl, 10);
    const std::vector<Pd> ref = ReferenceCurve(ref_in, 10);
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got.front().x, ctl.front().x);
    EXPECT_EQ(got.front().y, ctl.front().y);
    for (size_t i = 0; i < 10; ++i) {
      EXPECT_NEAR(got[i].x, ref[i].x, 2e-3) << i;
      EXPECT_NEAR(got[i].y, ref[i].y, 2e-3) << i;
    }
    // The last point is the last dense sample, just short of the last control point.
    const double gap = std::hypot(got.back().x - ctl.back().x, got.back().y - ctl.back().y);
    EXPECT_GT(gap, 0.0);
    EXPECT_LT(gap, 0.5);
  }
  const std::vector<Point2f> same = live::interpolateCurve({{3, 4}, {3, 4}, {3, 4}, {3, 4}}, 10);
  ASSERT_EQ(same.size(), 10u);
  for (const Point2f& p : same) EXPECT_TRUE(p.x == 3 && p.y == 4);
  EXPECT_TRUE(live::interpolateCurve({}, 10).empty());
  // Points that return exactly onto an earlier one never make a chord of length 0.
  const std::vector<Point2f> back =
      live::interpolateCurve({{0, 0}, {0.001f, 0}, {0.002f, 0}, {0, 0}}, 10);
  for (const Point2f& p : back) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST(ResamplePolyline, Spacing) {
  const std::vector<Point2f> r = live::resamplePolyline({{0, 0}, {10, 0}}, 3);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].x, 5);
  EXPECT_EQ(r[2].x, 10);
  // An L of total length 20 into 5 points: every 5 units along it.
  const std::vector<Point2f> l = live::resamplePolyline({{0, 0}, {10, 0}, {10, 10}}, 5);
  const float want[5][2] = {{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}};
  ASSERT_EQ(l.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(l[i].x, want[i][0], 1e-5);
    EXPECT_NEAR(l[i].y, want[i][1], 1e-5);
  }
  const std::vector<Point2f> zero = live::resamplePolyline({{2, 2}, {2, 2}}, 4);
  ASSERT_EQ(zero.size(), 4u);
  for (const Point2f& p : zero) EXPECT_TRUE(p.x == 2 && p.y == 2);
  EXPECT_TRUE(live::resamplePolyline({}, 3).empty());
}

TEST(PolylineMaps, TransformAndFitEnds) {
  const float M[6] = {2, 0, 1, 0, -1, 3};
  const std::vector<Point2f> t = live::transformPoints(M, {{1, 1}, {0, 2}});
  EXPECT_TRUE(t[0].x == 3 && t[0].y == 2 && t[1].x == 1 && t[1].y == 1);

  // (0,0) -> (10,10) and (2,0) -> (10,14): scale 2, a quarter turn.
  const std::vector<Point2f> f =
      live::fitPolylineEnds({{0, 0}, {1, 1}, {2, 0}}, {10, 10}, {10, 14});
  ASSERT_EQ(f.size(), 3u);
  const float want[3][2] = {{10, 10}, {8, 12}, {10, 14}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(f[i].x, want[i][0], 1e-4);
    EXPECT_NEAR(f[i].y, want[i][1], 1e-4);
  }
  EXPECT_TRUE(live::fitPolylineEnds({{1, 1}, {5, 5}, {1, 1}}, {0, 0}, {3, 3}).empty());
  EXPECT_TRUE(live::fitPolylineEnds({{1, 1}}, {0, 0}, {3, 3}).empty());
}

// A synthetic 106-point face: jaw contour 0..32 on the lower half of an ellipse, nose bridge
// 43 above nose point 49, brow points 74 and 77 to either side.
std::vector<cv_point3f_t> SyntheticFace(float cx, float cy, float r) {
  std::vector<cv_point3f_t> p(106, cv_point3f_t{cx, cy, 0});
  for (int i = 0; i <= 32; ++i) {
    const double a = M_PI * i / 32.0;  // from the left temple under the chin to the right
    p[size_t(i)] = {cx - r * float(std::cos(a)), cy + r * float(std::sin(a)), 0};
  }
  p[43] = {cx, cy - 0.1f * r, 0};
  p[49] = {cx, cy + 0.3f * r, 0};
  p[74] = {cx - 0.6f * r, cy - 0.2f * r, 0};
  p[77] = {cx + 0.6f * r, cy - 0.2f * r, 0};
  return p;
}

// The face polygon in its drawing order, from the landmarks: the contour p0..p32, then arc 2
// (p31, p32, C, A) from its second point to its last, then arc 1 (p1, p0, B, A) from its last
// point back to its second. The apex A is p43 moved on by 1.3 times the step from p49 to p43;
// B and C are A moved by half the steps from p43 to the brow points p74 and p77.
std::vector<Point2f> ReferencePolygon(const std::vector<cv_point3f_t>& pts) {
  auto p = [&](int i) { return Point2f{pts[size_t(i)].x, pts[size_t(i)].y}; };
  const Point2f b43 = p(43), b49 = p(49), e74 = p(74), e77 = p(77);
  const Point2f A{b43.x + 1.3f * (b43.x - b49.x), b43.y + 1.3f * (b43.y - b49.y)};
  const Point2f B{A.x + 0.5f * (e74.x - b43.x), A.y + 0.5f * (e74.y - b43.y)};
  const Point2f C{A.x + 0.5f * (e77.x - b43.x), A.y + 0.5f * (e77.y - b43.y)};
  const std::vector<Point2f> arc1 = live::interpolateCurve({p(1), p(0), B, A}, 10);
  const std::vector<Point2f> arc2 = live::interpolateCurve({p(31), p(32), C, A}, 10);
  std::vector<Point2f> v;
  for (int i = 0; i <= 32; ++i) v.push_back(p(i));
  for (int i = 1; i <= 9; ++i) v.push_back(arc2[size_t(i)]);
  for (int i = 9; i >= 1; --i) v.push_back(arc1[size_t(i)]);
  return v;
}

struct Pi {
  int x, y;
};

// Where a side crosses a row; `rounded` when the scan line steps to it by a slope that is not a
// short binary fraction, so that its float sum may miss x by a little.
struct Crossing {
  double x;
  bool rounded;
};

// The crossings of row r by the scan-line rule, worked out per row from the sides: a side that
// is not horizontal crosses every row from its upper end to its lower end, both included, at its
// exact x, except that a side leaving downward from a vertex the outline passes straight through
// starts a row lower (that row is the side above's). Sorted by x.
std::vector<Crossing> RowCrossings(const std::vector<Pi>& v, int r) {
  const size_t n = v.size();
  std::vector<Crossing> xs;
  for (size_t i = 0; i < n; ++i) {
    const Pi& a = v[i];
    const Pi& b = v[(i + 1) % n];
    if (a.y == b.y) continue;
    // The upper end, the lower end, and the upper end's other neighbour.
    const Pi& top = a.y < b.y ? a : b;
    const Pi& low = a.y < b.y ? b : a;
    const Pi& beyond = a.y < b.y ? v[(i + n - 1) % n] : v[(i + 2) % n];
    const int first = top.y + (beyond.y < top.y ? 1 : 0);
    if (r < first || r > low.y) continue;
    const int run = low.x - top.x, rise = low.y - top.y;
    int q = rise / std::gcd(std::abs(run), rise);
    while (q % 2 == 0) q /= 2;
    xs.push_back({top.x + double(r - top.y) * run / rise, q != 1});
  }
  std::sort(xs.begin(), xs.end(), [](const Crossing& p, const Crossing& q) { return p.x < q.x; });
  return xs;
}

// The whole mask against the reference: vertices clamped onto the image and truncated, the
// crossings of each row taken in pairs (a, b) that fill the columns from floor(a) while below b.
// A pixel whose verdict hangs on a rounded crossing within 0.01 of its edges may go either way;
// every other must agree. Returns how many were left open so.
int ExpectMaskIsReference(const cv_image_t* mask, const std::vector<Point2f>& polygon) {
  const int w = mask->width, h = mask->height;
  std::vector<Pi> v;
  for (const Point2f& p : polygon) {
    auto clampTo = [](float q, int hi) {
      return std::isnan(q) ? 0 : int(std::min(std::max(double(q), 0.0), double(hi)));
    };
    v.push_back({clampTo(p.x, w - 1), clampTo(p.y, h - 1)});
  }
  int open = 0, wrong = 0;
  for (int r = 0; r < h; ++r) {
    const std::vector<Crossing> xs = RowCrossings(v, r);
    std::vector<bool> inside(size_t(w), false), loose(size_t(w), false);
    for (size_t k = 0; k + 1 < xs.size(); k += 2)
      for (int c = int(std::floor(xs[k].x)); c < xs[k + 1].x; ++c)
        if (c >= 0 && c < w) inside[size_t(c)] = true;
    for (const Crossing& x : xs)
      for (int c = 0; c < w && x.rounded; ++c)
        if (std::fabs(x.x - c) < 0.01 || std::fabs(x.x - (c + 1)) < 0.01) loose[size_t(c)] = true;
    for (int c = 0; c < w; ++c) {
      const uint8_t got = mask->data[r * w + c];
      if (loose[size_t(c)]) {
        ++open;
        EXPECT_TRUE(got == 0 || got == 255) << c << "," << r;
      } else if (got != (inside[size_t(c)] ? 255 : 0)) {
        ADD_FAILURE() << "pixel " << c << "," << r << " is " << int(got);
        if (++wrong > 20) return open;
      }
    }
  }
  return open;
}

TEST(FaceMask, IsThePolygonInItsDrawingOrder) {
  struct Case {
    const char* name;
    std::vector<cv_point3f_t> points;
    int min_inside;
  };
  std::vector<cv_point3f_t> tilted = SyntheticFace(60, 52, 36);
  for (cv_point3f_t& p : tilted) p = {p.x + 0.3f * (p.y - 52), p.y - 0.2f * (p.x - 60), 0};
  const Case cases[] = {
      {"upright", SyntheticFace(56, 50, 40), 3000},
      {"tilted and fractional", tilted, 2000},
      {"past the border, clamped", SyntheticFace(56, 90, 300), 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv_landmarks_t lm{};
    lm.points_array = const_cast<cv_point3f_t*>(c.points.data());
    lm.points_count = 106;
    const std::vector<Point2f> want = ReferencePolygon(c.points);
    const std::vector<Point2f> got = live::faceMaskPolygon(&lm);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_TRUE(got[i].x == want[i].x && got[i].y == want[i].y) << "vertex " << i;
    cv_image_t* mask = nullptr;
    ASSERT_EQ(cv_image_allocate(112, 112, CV_PIX_FMT_GRAY8, &mask), 0);
    ASSERT_EQ(live::buildFaceMask(&lm, mask), 0);
    const int open = ExpectMaskIsReference(mask, want);
    int inside = 0;
    for (int i = 0; i < 112 * 112; ++i) inside += mask->data[i] == 255;
    EXPECT_GE(inside, c.min_inside);
    EXPECT_LT(open, 200);  // the boundary's rounding, not the face
    cv_image_release(mask);
  }
}

TEST(FaceMask, DrawsTheFace) {
  cv_image_t* mask = nullptr;
  ASSERT_EQ(cv_image_allocate(112, 112, CV_PIX_FMT_GRAY8, &mask), 0);
  std::vector<cv_point3f_t> pts = SyntheticFace(56, 50, 40);
  cv_landmarks_t lm{};
  lm.points_array = pts.data();
  lm.points_count = 106;
  ASSERT_EQ(live::buildFaceMask(&lm, mask), 0);
  auto at = [&](int x, int y) { return mask->data[y * 112 + x]; };
  EXPECT_EQ(at(56, 50), 255);  // centre
  EXPECT_EQ(at(56, 85), 255);  // above the chin
  EXPECT_EQ(at(56, 95), 0);    // below it
  EXPECT_EQ(at(56, 30), 255);  // forehead, under the apex at y = 46 - 1.3 * 16 = 25.2
  EXPECT_EQ(at(30, 35), 255);
  EXPECT_EQ(at(56, 15), 0);  // above the apex
  EXPECT_EQ(at(2, 50), 0);   // beside the face
  EXPECT_EQ(at(110, 50), 0);
  for (int i = 0; i < 112 * 112; ++i) ASSERT_TRUE(mask->data[i] == 0 || mask->data[i] == 255);

  // Landmarks partly outside: clamped, nothing written outside the mask (checked by ASan).
  std::vector<cv_point3f_t> big = SyntheticFace(56, 90, 300);
  lm.points_array = big.data();
  EXPECT_EQ(live::buildFaceMask(&lm, mask), 0);

  // 21 points: refused, mask untouched.
  std::memset(mask->data, 9, 112 * 112);
  lm.points_count = 21;
  EXPECT_EQ(live::buildFaceMask(&lm, mask), -1);
  EXPECT_EQ(live::buildFaceMask(nullptr, mask), -1);
  for (int i = 0; i < 112 * 112; ++i) ASSERT_EQ(mask->data[i], 9);
  cv_image_release(mask);
}

}  // namespace
