#include "nrxwrapper/layers/ext/affine_trans_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "nrxwrapper/tokenparser.h"
#include "support/one_layer.h"

namespace {

using nrx_test::LayerInput;

std::vector<float> ramp(size_t n) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = float(i) * 1.5f + 1.0f;
  return v;
}

auto warp(std::vector<float> mat, int outW = 0, int outH = 0, float border = 7.0f) {
  return [=](caffe::LayerParameter& l) {
    auto* p = l.mutable_affine_trans_param();
    for (float m : mat) p->add_affine_mat(m);
    if (outW) p->set_output_w(uint32_t(outW));
    if (outH) p->set_output_h(uint32_t(outH));
    p->set_border_value(border);
  };
}

// Runs one AffineTrans over a (1, 1, h, w) image and returns the output (and its shape).
std::vector<float> warpImage(const std::vector<float>& mat, int h, int w, int outW = 0,
                             int outH = 0, uint32_t* shape = nullptr) {
  nrx_test::EngineNet e = nrx_test::runOneLayer(
      "AffineTrans", warp(mat, outW, outH), {LayerInput{"img", {1, 1, h, w}, ramp(size_t(h) * w)}});
  if (shape) {
    shape[0] = e.tensor("out")->w();
    shape[1] = e.tensor("out")->h();
  }
  return nrx_test::values(e.tensor("out"));
}

TEST(AffineTrans, IdentityCopiesAllButTheLastRowAndColumn) {
  const int h = 4, w = 5;
  uint32_t shape[2];
  const std::vector<float> out = warpImage({1, 0, 0, 0, 1, 0}, h, w, 0, 0, shape);
  EXPECT_EQ(shape[0], uint32_t(w));
  EXPECT_EQ(shape[1], uint32_t(h));
  const std::vector<float> in = ramp(size_t(h) * w);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      EXPECT_EQ(out[size_t(y) * w + x], (x == w - 1 || y == h - 1) ? 7.0f : in[size_t(y) * w + x]);
}

TEST(AffineTrans, HalfPixelTranslationAveragesFourNeighbours) {
  const int h = 4, w = 5;
  const std::vector<float> out = warpImage({1, 0, -0.5f, 0, 1, -0.5f}, h, w);
  const std::vector<float> in = ramp(size_t(h) * w);
  auto at = [&](int x, int y) { return in[size_t(y) * w + x]; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float want = (x == w - 1 || y == h - 1)
                             ? 7.0f
                             : (at(x, y) + at(x + 1, y) + at(x, y + 1) + at(x + 1, y + 1)) / 4;
      EXPECT_FLOAT_EQ(out[size_t(y) * w + x], want) << x << "," << y;
    }
}

TEST(AffineTrans, OutputSizeNeedsBothSettings) {
  uint32_t shape[2];
  warpImage({1, 0, 0, 0, 1, 0}, 4, 5, 0, 32, shape);
  EXPECT_EQ(shape[0], 5u);
  EXPECT_EQ(shape[1], 4u);
  warpImage({1, 0, 0, 0, 1, 0}, 4, 5, 3, 2, shape);
  EXPECT_EQ(shape[0], 3u);
  EXPECT_EQ(shape[1], 2u);
}

TEST(AffineTrans, MatricesThatReachNothingGiveTheBorderEverywhere) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const std::vector<float>& m : std::vector<std::vector<float>>{
           {1, 0, 100, 0, 1, 0},         // everything maps outside
           {1, 2, 0, 2, 4, 0},           // singular
           {0, 0, 0, 0, 0, 0},           //
           {nan, 0, 0, 0, 1, 0},         // not a number
           {1, 0, 1e38f, 0, 1, -1e38f},  // far away
       })
    EXPECT_EQ(warpImage(m, 4, 5), std::vector<float>(20, 7.0f)) << m[0] << " " << m[1];
}

TEST(AffineTrans, SecondBottomGivesEachImageItsMatrix) {
  // Image b is shifted left by b whole pixels.
  const int n = 4, h = 3, w = 6;
  std::vector<float> mats;
  for (int b = 0; b < n; ++b) mats.insert(mats.end(), {1, 0, -float(b), 0, 1, 0});
  const std::vector<float> in = ramp(size_t(n) * h * w);
  nrx_test::EngineNet e = nrx_test::runOneLayer(
      "AffineTrans", warp({}),
      {LayerInput{"img", {n, 1, h, w}, in}, LayerInput{"mat", {n, 1, 2, 3}, mats}});
  EXPECT_EQ(e.tensor("out")->n(), uint32_t(n));
  const std::vector<float> out = nrx_test::values(e.tensor("out"));
  for (int b = 0; b < n; ++b)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool inside = x + b < w - 1 && y < h - 1;
        const size_t k = (size_t(b) * h + y) * w + x;
        EXPECT_EQ(out[k], inside ? in[k + b] : 7.0f) << b << " " << x << "," << y;
      }
}

TEST(AffineTrans, MissingMatrixValuesAreRefused) {
  EXPECT_THROW(warpImage({1, 0, 0, 0, 1}, 4, 5), std::invalid_argument);
  // Bottom 1 with fewer than six floats per image, or more matrices than images.
  EXPECT_THROW(nrx_test::runOneLayer("AffineTrans", warp({}),
                                     {LayerInput{"img", {2, 1, 3, 3}, std::vector<float>(18)},
                                      LayerInput{"mat", {2, 1, 1, 5}, std::vector<float>(10)}}),
               std::invalid_argument);
  EXPECT_THROW(nrx_test::runOneLayer("AffineTrans", warp({}),
                                     {LayerInput{"img", {1, 1, 3, 3}, std::vector<float>(9)},
                                      LayerInput{"mat", {2, 1, 2, 3}, std::vector<float>(12)}}),
               std::invalid_argument);
}

TEST(AffineTrans, ParsingKeepsCreatorValuesForWhatIsAbsent) {
  AffineTransParameter p;
  caffe::LayerParameter none;
  p.parseFromCaffe(none);
  EXPECT_TRUE(p.affine_mat.empty());
  caffe::LayerParameter some;
  some.mutable_affine_trans_param()->add_affine_mat(2.0f);
  some.mutable_affine_trans_param()->set_output_w(9);
  p.parseFromCaffe(some);
  EXPECT_EQ(p.affine_mat, std::vector<float>{2.0f});
  EXPECT_EQ(p.output_w, 9);
  EXPECT_EQ(p.output_h, 0);
  EXPECT_EQ(p.border_value, 0.0f);

  hpc::nrxwrapper::TokenTree tree;
  std::istringstream text(
      "affine_trans_param { affine_mat: 1 affine_mat: x affine_mat: 0.5 output_w: 4 }");
  ASSERT_TRUE(hpc::nrxwrapper::TokenParser::parse(text, tree));
  AffineTransParameter q;
  q.parseFromTokens(tree);
  EXPECT_EQ(q.affine_mat, (std::vector<float>{1.0f, 0.5f}));  // the word is skipped
  EXPECT_EQ(q.output_w, 4);
  EXPECT_EQ(q.output_h, 0);
}

}  // namespace
