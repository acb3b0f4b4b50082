/*
 * Runs AffineTransPoint on small point blobs and checks the mapped values, the refusals and the
 * text parser. Tests with one matrix go through run(), which packs the values into a single sample
 * and lets mapPoints fill the layer settings. The per-sample matrix tests call runOneLayer
 * directly with a second input and leave the matrix setting empty. The parser test needs no net
 * and reads the parameter struct straight from tokens.
 */
#include "nrxwrapper/layers/ext/affine_trans_point_layer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

#include "nrxwrapper/tokenparser.h"
#include "ov_test.h"
#include "support/one_layer.h"

namespace {

using nrx_test::LayerInput;

// The returned lambda holds copies of mat and inverse, so it stays valid after the caller's vector
// is gone.
auto mapPoints(std::vector<float> mat, bool inverse) {
  return [=](caffe::LayerParameter& l) {
    auto* p = l.mutable_affine_trans_point_param();
    for (float m : mat) p->add_affine_mat(m);
    p->set_inverse(inverse);
  };
}

const std::vector<float> kPoints = {1.5f, -2.0f, 10.0f, 3.25f, -7.0f, 0.5f, 4.0f, 4.0f};

std::vector<float> run(const std::vector<float>& mat, bool inverse, const std::vector<float>& pts) {
  return nrx_test::values(
      nrx_test::runOneLayer("AffineTransPoint", mapPoints(mat, inverse),
                            {LayerInput{"pts", {1, int64_t(pts.size()), 1, 1}, pts}})
          .tensor("out"));
}

TEST(AffineTransPoint, IdentityEitherWayKeepsThePoints) {
  EXPECT_EQ(run({1, 0, 0, 0, 1, 0}, false, kPoints), kPoints);
  EXPECT_EQ(run({1, 0, 0, 0, 1, 0}, true, kPoints), kPoints);
}

TEST(AffineTransPoint, ForwardThenInverseComesBack) {
  // The 2 x 3 matrix is stored row by row, and its left part is a rotation (0.8² + 0.6² = 1). The
  // first point (1.5, -2) goes to (1.2 + 1.2 + 12, 0.9 - 1.6 - 3) = (14.4, -3.7).
  const std::vector<float> m = {0.8f, -0.6f, 12.0f, 0.6f, 0.8f, -3.0f};
  const std::vector<float> there = run(m, false, kPoints);
  EXPECT_FLOAT_EQ(there[0], (-2.0f * -0.6f + 1.5f * 0.8f) + 12.0f);
  EXPECT_FLOAT_EQ(there[1], (-2.0f * 0.8f + 1.5f * 0.6f) - 3.0f);
  const std::vector<float> back = run(m, true, there);
  for (size_t i = 0; i < kPoints.size(); ++i) EXPECT_NEAR(back[i], kPoints[i], 1e-5) << i;
}

TEST(AffineTransPoint, SecondBottomGivesEachSampleItsMatrix) {
  const std::vector<float> mats = {1, 0, 1, 0, 1, 2,   // shift (1, 2)
                                   2, 0, 0, 0, 2, 0};  // scale 2
  nrx_test::EngineNet e = nrx_test::runOneLayer(
      "AffineTransPoint", mapPoints({}, false),
      {LayerInput{"pts", {2, 2, 1, 1}, {1, 1, 3, 4}}, LayerInput{"mat", {2, 1, 2, 3}, mats}});
  // Sample 0 moves (1, 1) to (2, 3) and sample 1 doubles (3, 4) to (6, 8); using one matrix for
  // both would fail.
  EXPECT_EQ(nrx_test::values(e.tensor("out")), (std::vector<float>{2, 3, 6, 8}));
}

TEST(AffineTransPoint, RefusesShortMatricesAndHalfPoints) {
  // Five matrix values are one short of 2 x 3, three point values leave an x without its y, and
  // one matrix cannot serve two samples.
  EXPECT_THROW(run({1, 0, 0, 0, 1}, false, kPoints), std::invalid_argument);
  EXPECT_THROW(run({1, 0, 0, 0, 1, 0}, false, {1, 2, 3}), std::invalid_argument);
  EXPECT_THROW(nrx_test::runOneLayer("AffineTransPoint", mapPoints({}, false),
                                     {LayerInput{"pts", {2, 2, 1, 1}, {1, 1, 3, 4}},
                                      LayerInput{"mat", {1, 1, 2, 3}, std::vector<float>(6)}}),
               std::invalid_argument);
}

TEST(AffineTransPoint, UnreadableTextValuesAreReportedAndReadAsZero) {
  hpc::nrxwrapper::TokenTree tree;
  std::istringstream text(
      "affine_trans_point_param { inverse: true affine_mat: 2 affine_mat: \"3\" affine_mat: 4 }");
  ASSERT_TRUE(hpc::nrxwrapper::TokenParser::parse(text, tree));
  ov::test::LogCapture log;
  AffineTransPointParameter p;
  p.parseFromTokens(tree);
  EXPECT_TRUE(p.inverse);
  // The quoted 3 keeps its slot as 0, so the values after it do not shift.
  EXPECT_EQ(p.affine_mat, (std::vector<float>{2, 0, 4}));
  EXPECT_EQ(log.count("[sdk_model/src/NRX_ext/affine_trans_point_layer line #54] affine_mat get "
                      "value failed"),
            1u);
}

}  // namespace
