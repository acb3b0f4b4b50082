/*
 * Fits a 2 x 3 matrix from detected points to reference landmarks through the CalcAffineMat layer
 * and checks it from both directions. referencePoints moves the reference by a known scale,
 * rotation and shift, fitMatrix runs the layer on the result, and the tests expect the matrix that
 * takes the points back. Degenerate and non-finite points, landmark lists that are too short, and
 * both parsers are covered as well.
 */
#include "nrxwrapper/layers/ext/calc_affine_mat_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "nrxwrapper/tokenparser.h"
#include "ov_test.h"
#include "support/one_layer.h"

namespace {

using nrx_test::LayerInput;

const std::vector<float> kRefX = {10, 30, 20, 12, 28}, kRefY = {12, 12, 22, 32, 32};

// Captures the lists by value, so the returned callback does not depend on the arguments still
// being alive when the layer is configured.
auto fit(const std::vector<float>& rx, const std::vector<float>& ry) {
  return [=](caffe::LayerParameter& l) {
    auto* p = l.mutable_calc_affine_mat_param();
    for (float v : rx) p->add_landmark_x(v);
    for (float v : ry) p->add_landmark_y(v);
  };
}

// The channel count is the number of coordinates, so five points give an input of 1 x 10 x 1 x 1.
// The six returned values are the matrix row by row.
std::vector<float> fitMatrix(const std::vector<float>& points) {
  return nrx_test::values(
      nrx_test::runOneLayer("CalcAffineMat", fit(kRefX, kRefY),
                            {LayerInput{"pts", {1, int64_t(points.size()), 1, 1}, points}})
          .tensor("out"));
}

// Coordinates are interleaved as x0, y0, x1, y1 and so on. With scale 2 and a quarter turn, the
// landmark (10, 12) becomes about (-24, 20).
std::vector<float> referencePoints(float scale, float angle, float tx, float ty) {
  std::vector<float> pts;
  for (size_t i = 0; i < kRefX.size(); ++i) {
    const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    pts.push_back(c * kRefX[i] - s * kRefY[i] + tx);
    pts.push_back(s * kRefX[i] + c * kRefY[i] + ty);
  }
  return pts;
}

TEST(CalcAffineMat, PointsOnTheReferenceGiveTheIdentity) {
  const std::vector<float> m = fitMatrix(referencePoints(1, 0, 0, 0));
  const float want[6] = {1, 0, 0, 0, 1, 0};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(m[size_t(k)], want[k], 1e-4) << k;
}

// The forward map is x' = -2y, y' = 2x, so its inverse is x = y' / 2, y = -x' / 2: zeros on the
// diagonal and 0.5 in size beside it.
TEST(CalcAffineMat, UndoesARotationByAQuarterTurnAndAScaleOfTwo) {
  const std::vector<float> m = fitMatrix(referencePoints(2, 1.57079633f, 0, 0));
  EXPECT_NEAR(m[0], 0.0f, 1e-4);
  EXPECT_NEAR(std::fabs(m[1]), 0.5f, 1e-4);
  EXPECT_NEAR(m[2], 0.0f, 1e-3);
  EXPECT_NEAR(m[5], 0.0f, 1e-3);
  // Compared exactly, because the rows must share their values as [a, b, tx] and [-b, a, ty]; a
  // fit with shear or unequal scales would break this form.
  EXPECT_EQ(m[3], -m[1]);
  EXPECT_EQ(m[4], m[0]);
  // And a general similarity with a translation: the points map back onto the reference.
  const std::vector<float> pts = referencePoints(0.7f, 0.4f, 5, -9);
  const std::vector<float> g = fitMatrix(pts);
  for (size_t i = 0; i < kRefX.size(); ++i) {
    EXPECT_NEAR(g[0] * pts[2 * i] + g[1] * pts[2 * i + 1] + g[2], kRefX[i], 1e-3);
    EXPECT_NEAR(g[3] * pts[2 * i] + g[4] * pts[2 * i + 1] + g[5], kRefY[i], 1e-3);
  }
}

TEST(CalcAffineMat, DegenerateAndNonFinitePoints) {
  // All points on one spot: rank-deficient, the minimum-norm solution is finite.
  std::vector<float> same;
  for (size_t i = 0; i < kRefX.size(); ++i) same.insert(same.end(), {4.0f, 4.0f});
  for (float v : fitMatrix(same)) EXPECT_TRUE(std::isfinite(v));
  std::vector<float> bad = referencePoints(1, 0, 0, 0);
  // Index 3 is the y of the second point. One bad coordinate must turn all six entries into NaN,
  // and an infinite one must also give NaN rather than infinity.
  bad[3] = std::numeric_limits<float>::quiet_NaN();
  for (float v : fitMatrix(bad)) EXPECT_TRUE(std::isnan(v));
  bad[3] = std::numeric_limits<float>::infinity();
  for (float v : fitMatrix(bad)) EXPECT_TRUE(std::isnan(v));
}

// Ten values are five points, so four landmark_x entries leave the last point without a partner
// even though landmark_y is long enough.
TEST(CalcAffineMat, ReferenceListsShorterThanThePointsAreRefused) {
  EXPECT_THROW(nrx_test::runOneLayer("CalcAffineMat", fit({1, 2, 3, 4}, kRefY),
                                     {LayerInput{"pts", {1, 10, 1, 1}, std::vector<float>(10)}}),
               std::invalid_argument);
  // Longer lists are fine: the first values are used.
  EXPECT_NO_THROW(
      nrx_test::runOneLayer("CalcAffineMat", fit({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}),
                            {LayerInput{"pts", {1, 10, 1, 1}, std::vector<float>(10, 1)}}));
}

TEST(CalcAffineMat, ParsingReadsBothListsAndReportsUnreadableText) {
  CalcAffineMatParameter p;
  // A leftover value shows that parsing replaces the list instead of appending to it.
  p.landmark_x = {9};
  caffe::LayerParameter none;
  p.parseFromCaffe(none);
  EXPECT_TRUE(p.landmark_x.empty());
  EXPECT_TRUE(p.landmark_y.empty());

  hpc::nrxwrapper::TokenTree tree;
  std::istringstream text(
      "calc_affine_mat_param { landmark_x: 1 landmark_x: 2 landmark_y: 3 landmark_y: nope }");
  ASSERT_TRUE(hpc::nrxwrapper::TokenParser::parse(text, tree));
  ov::test::LogCapture log;
  CalcAffineMatParameter q;
  q.parseFromTokens(tree);
  EXPECT_EQ(q.landmark_x, (std::vector<float>{1, 2}));
  // The unreadable entry still takes its place as 0, so later landmarks would keep their index;
  // the failure is logged once, for landmark_y alone.
  EXPECT_EQ(q.landmark_y, (std::vector<float>{3, 0}));
  EXPECT_EQ(log.count("[sdk_model/src/NRX_ext/calc_affine_mat_layer line #65] landmark_y get "
                      "value failed"),
            1u);
  EXPECT_EQ(log.count("landmark_x get value failed"), 0u);
}

}  // namespace
