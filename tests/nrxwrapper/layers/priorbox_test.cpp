#include "nrxwrapper/layers/priorbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "layers/layer_test_util.h"

namespace {

using nrx_test::EngineNet;
using nrx_test::NetBuilder;

// Feature map 2 x 1 over a 20 x 10 image: steps of 10, cell centres (5, 5) and (15, 5).
NetBuilder priorNet(const std::function<void(caffe::PriorBoxParameter&)>& settings) {
  NetBuilder b;
  b.input("feature", {1, 3, 1, 2});
  b.input("image", {1, 3, 10, 20});
  settings(
      *b.layer("prior", "PriorBox", {"feature", "image"}, {"priors"}).mutable_prior_box_param());
  return b;
}

std::vector<float> runPriors(EngineNet& e) {
  e.net->forward();
  return nrx_test::values(e.tensor("priors"));
}

void expectNear(const std::vector<float>& actual, const std::vector<float>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) EXPECT_FLOAT_EQ(actual[i], expected[i]) << i;
}

TEST(PriorBox, RatioBoxesAreWiderByTheRootAndFlipsFollowEachRatio) {
  EngineNet e = priorNet([](caffe::PriorBoxParameter& p) {
                  p.set_min_size(4);
                  p.add_aspect_ratio(4);
                  p.set_clip(false);
                }).build();
  ASSERT_TRUE(e.ok);
  // Three priors per cell (ratios 1, 4, 1/4), two cells, four values each.
  EXPECT_EQ(nrx_test::dims(e.tensor("priors")), (std::vector<uint32_t>{24, 2, 1, 1}));
  std::vector<float> expected = {
      0.15f, 0.3f, 0.35f, 0.7f, 0.05f, 0.4f, 0.45f, 0.6f, 0.2f, 0.1f, 0.3f, 0.9f,   // cell 0
      0.65f, 0.3f, 0.85f, 0.7f, 0.55f, 0.4f, 0.95f, 0.6f, 0.7f, 0.1f, 0.8f, 0.9f};  // cell 1
  expected.insert(expected.end(), 24, 0.1f);  // no variance given
  expectNear(runPriors(e), expected);
}

TEST(PriorBox, MaxSizeAddsASquareAndClipClampsRowZero) {
  EngineNet e = priorNet([](caffe::PriorBoxParameter& p) {
                  p.set_min_size(4);
                  p.set_max_size(16);  // second square of side 8
                  p.set_flip(false);
                  p.add_aspect_ratio(9);  // 12 x 4/3
                  for (float v : {0.1f, 0.2f, 0.3f, 0.4f}) p.add_variance(v);
                }).build();
  ASSERT_TRUE(e.ok);
  const std::vector<float> got = runPriors(e);
  ASSERT_EQ(got.size(), 48u);
  const std::vector<float> cell0 = {0.15f, 0.3f,
                                    0.35f, 0.7f,
                                    0.05f, 0.1f,
                                    0.45f, 0.9f,
                                    0.0f,  5.0f / 10 - 2.0f / 30,
                                    0.55f, 5.0f / 10 + 2.0f / 30};
  expectNear(std::vector<float>(got.begin(), got.begin() + 12), cell0);
  const float variances[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  for (size_t i = 0; i < 24; ++i) EXPECT_EQ(got[24 + i], variances[i % 4]) << i;
}

TEST(PriorBox, MaxSizeNotAboveMinSizeAddsNoSquare) {
  EngineNet e = priorNet([](caffe::PriorBoxParameter& p) {
                  p.set_min_size(4);
                  p.set_max_size(4);
                  p.add_aspect_ratio(2);
                }).build();
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.tensor("priors")->desc.dims[0], 3u * 2 * 4);
}

TEST(PriorBox, MoreThanFourRatiosAreKeptWhole) {
  EngineNet e = priorNet([](caffe::PriorBoxParameter& p) {
                  p.set_min_size(4);
                  for (float r : {2.0f, 3.0f, 4.0f, 5.0f, 7.0f}) p.add_aspect_ratio(r);
                }).build();
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.tensor("priors")->desc.dims[0], 11u * 2 * 4);
  const std::vector<float> got = runPriors(e);
  // The last prior of cell 0 has ratio 1/7: width 4/sqrt(7), height 4 sqrt(7), clipped.
  const float halfW = 2.0f / std::sqrt(7.0f) / 20.0f;
  EXPECT_NEAR(got[40], 0.25f - halfW, 1e-6);
  EXPECT_NEAR(got[42], 0.25f + halfW, 1e-6);
  EXPECT_EQ(got[41], 0.0f);
  EXPECT_EQ(got[43], 1.0f);
}

struct RefusalCase {
  const char* name;
  std::function<void(caffe::PriorBoxParameter&)> settings;
};

class PriorBoxRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(PriorBoxRefusals, AreRefusedWhenTheModelIsBuilt) {
  EXPECT_TRUE(nrx_test::refused(priorNet(GetParam().settings)));
}

INSTANTIATE_TEST_SUITE_P(Cases, PriorBoxRefusals,
                         testing::Values(RefusalCase{"NoMinSize", [](caffe::PriorBoxParameter&) {}},
                                         RefusalCase{"RatioAndItsFlip",
                                                     [](caffe::PriorBoxParameter& p) {
                                                       p.set_min_size(4);
                                                       p.add_aspect_ratio(2);
                                                       p.add_aspect_ratio(0.5f);
                                                     }},
                                         RefusalCase{"RatioOne",
                                                     [](caffe::PriorBoxParameter& p) {
                                                       p.set_min_size(4);
                                                       p.add_aspect_ratio(1);
                                                     }},
                                         RefusalCase{"TwoVariances",
                                                     [](caffe::PriorBoxParameter& p) {
                                                       p.set_min_size(4);
                                                       p.add_variance(0.1f);
                                                       p.add_variance(0.2f);
                                                     }},
                                         RefusalCase{"NegativeVariance",
                                                     [](caffe::PriorBoxParameter& p) {
                                                       p.set_min_size(4);
                                                       p.add_variance(-0.1f);
                                                     }}),
                         [](const testing::TestParamInfo<RefusalCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(PriorBoxParse, TextFormGivesTheSameBoxesAsTheDescription) {
  EngineNet fromDescription = priorNet([](caffe::PriorBoxParameter& p) {
                                p.set_min_size(4);
                                p.set_max_size(9);
                                p.add_aspect_ratio(2);
                                p.add_variance(0.2f);
                              }).build();
  ASSERT_TRUE(fromDescription.ok);
  const std::vector<float> expected = runPriors(fromDescription);

  // The same settings read from the text form into the model's parameter.
  auto* p = static_cast<hpc::nrxwrapper::PriorBoxParameter*>(
      fromDescription.model->getLayerParameterByName("prior"));
  p->parseFromTokens(nrx_test::tokens(
      "prior_box_param { min_size: 4 max_size: 9 aspect_ratio: 2 variance: 0.2 }"));
  EXPECT_EQ(runPriors(fromDescription), expected);
  p->parseFromTokens(
      nrx_test::tokens("prior_box_param { min_size: 4 aspect_ratio: 2 flip: false }"));
  fromDescription.net->prepare(false);
  EXPECT_EQ(fromDescription.tensor("priors")->desc.dims[0], 2u * 2 * 4);
}

}  // namespace
