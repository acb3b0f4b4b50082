// The face road of the extension layers in one network: CalcAffineMat fits the landmarks to
// reference points, AffineTrans warps the image with that matrix and ChannelNormalize
// standardises the crop, each checked against a double-precision reference.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "ov_test.h"
#include "support/net_builder.h"

namespace {

constexpr int kN = 2, kC = 3, kH = 64, kW = 56, kOutW = 24, kOutH = 28;
const std::vector<std::pair<double, double>> kReference = {
    {7, 10}, {17, 10}, {12, 15}, {8, 21}, {16, 21}};

// A smooth synthetic face image (engine order), so that float and double coordinates give
// values within a hair of each other.
std::vector<float> syntheticImage() {
  std::vector<float> img;
  for (int b = 0; b < kN; ++b)
    for (int c = 0; c < kC; ++c)
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          img.push_back(float(0.5 + 0.3 * std::sin(0.21 * x + 0.13 * y + c + b) +
                              0.2 * std::cos(0.17 * y - 0.05 * x * (c + 1))));
  return img;
}

// Landmarks: the reference points under a known similarity per image, plus seeded noise.
std::vector<float> syntheticLandmarks() {
  const double scale[kN] = {1.2, 0.9}, angle[kN] = {0.21, -0.14};
  const double tx[kN] = {10, 20}, ty[kN] = {8, 15};
  ov::test::Rng rng(31);
  std::vector<float> pts;
  for (int b = 0; b < kN; ++b)
    for (const auto& [rx, ry] : kReference) {
      const double c = std::cos(angle[b]) * scale[b], s = std::sin(angle[b]) * scale[b];
      pts.push_back(float(c * rx - s * ry + tx[b] + rng.uniform(-0.3f, 0.3f)));
      pts.push_back(float(s * rx + c * ry + ty[b] + rng.uniform(-0.3f, 0.3f)));
    }
  return pts;
}

// Least squares for x' = t0 x + t1 y + t2, y' = -t1 x + t0 y + t3 through the normal equations,
// in double.
std::vector<double> referenceFit(const float* pts) {
  double m[4][5] = {};
  auto add = [&m](const double a[4], double r) {
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) m[i][j] += a[i] * a[j];
      m[i][4] += a[i] * r;
    }
  };
  for (size_t i = 0; i < kReference.size(); ++i) {
    const double px = pts[2 * i], py = pts[2 * i + 1];
    const double a[4] = {px, py, 1, 0}, b[4] = {py, -px, 0, 1};
    add(a, kReference[i].first);
    add(b, kReference[i].second);
  }
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
    std::swap(m[col], m[pivot]);
    for (int r = 0; r < 4; ++r) {
      if (r == col) continue;
      const double f = m[r][col] / m[col][col];
      for (int k = col; k < 5; ++k) m[r][k] -= f * m[col][k];
    }
  }
  std::vector<double> t(4);
  for (int i = 0; i < 4; ++i) t[i] = m[i][4] / m[i][i];
  return {t[0], t[1], t[2], -t[1], t[0], t[3]};
}

TEST(FaceAlignmentChain, FitWarpAndNormaliseMatchDoublePrecision) {
  nrx_test::NetBuilder b;
  b.input("image", {kN, kC, kH, kW});
  b.input("points", {kN, 2 * int(kReference.size()), 1, 1});
  auto* fit = b.layer("fit", "CalcAffineMat", {"points"}, {"mat"}).mutable_calc_affine_mat_param();
  for (const auto& [x, y] : kReference) {
    fit->add_landmark_x(float(x));
    fit->add_landmark_y(float(y));
  }
  auto* warp =
      b.layer("warp", "AffineTrans", {"image", "mat"}, {"crop"}).mutable_affine_trans_param();
  warp->set_output_w(kOutW);
  warp->set_output_h(kOutH);
  warp->set_border_value(-5.0f);
  b.layer("norm", "ChannelNormalize", {"crop"}, {"out"});
  nrx_test::BuildOptions options;
  options.keptBlobs = {"mat", "crop"};
  nrx_test::EngineNet e = b.build(options);
  ASSERT_TRUE(e.ok);
  const std::vector<float> image = syntheticImage(), points = syntheticLandmarks();
  nrx_test::fill(e.tensor("image"), image);
  nrx_test::fill(e.tensor("points"), points);
  e.net->forward();

  const std::vector<float> mat = nrx_test::values(e.tensor("mat"));
  const std::vector<float> crop = nrx_test::values(e.tensor("crop"));
  const std::vector<float> out = nrx_test::values(e.tensor("out"));
  ASSERT_EQ(mat.size(), size_t(6 * kN));
  ASSERT_EQ(crop.size(), size_t(kN) * kC * kOutH * kOutW);
  ASSERT_EQ(out.size(), crop.size());
  for (int n = 0; n < kN; ++n) {
    SCOPED_TRACE(n);
    const std::vector<double> want = referenceFit(&points[size_t(n) * 2 * kReference.size()]);
    for (int k = 0; k < 6; ++k)
      EXPECT_NEAR(mat[size_t(6 * n + k)], want[size_t(k)],
                  1e-4 * std::max(1.0, std::fabs(want[size_t(k)])));
    // The warp with the network's own matrix, inverted and sampled in double.
    const std::vector<double> md(mat.begin() + 6 * n, mat.begin() + 6 * n + 6);
    const double* m = md.data();
    const double d = m[0] * m[4] - m[1] * m[3];
    for (int c = 0; c < kC; ++c) {
      std::vector<double> plane;
      for (int y = 0; y < kOutH; ++y)
        for (int x = 0; x < kOutW; ++x) {
          const double u = (m[4] * (x - m[2]) - m[1] * (y - m[5])) / d;
          const double v = (-m[3] * (x - m[2]) + m[0] * (y - m[5])) / d;
          const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
          ASSERT_TRUE(x0 >= 0 && y0 >= 0 && x0 < kW - 1 && y0 < kH - 1) << "crop leaves the image";
          const double fx = u - x0, fy = v - y0;
          auto at = [&](int xx, int yy) {
            return double(image[((size_t(n) * kC + c) * kH + yy) * kW + xx]);
          };
          plane.push_back((1 - fx) * (1 - fy) * at(x0, y0) + fx * (1 - fy) * at(x0 + 1, y0) +
                          (1 - fx) * fy * at(x0, y0 + 1) + fx * fy * at(x0 + 1, y0 + 1));
        }
      double mean = 0, sq = 0;
      for (double v : plane) mean += v;
      mean /= double(plane.size());
      for (double v : plane) sq += (v - mean) * (v - mean);
      const double sd = std::sqrt(sq / double(plane.size()));
      const size_t base = (size_t(n) * kC + c) * kOutH * kOutW;
      for (size_t i = 0; i < plane.size(); ++i) {
        EXPECT_NEAR(crop[base + i], plane[i], 1e-4) << "c " << c << " i " << i;
        EXPECT_NEAR(out[base + i], (plane[i] - mean) / sd, 1e-4) << "c " << c << " i " << i;
      }
    }
  }
}

}  // namespace
