#include "nrxwrapper/layers/relu.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "caffe.pb.h"
#include "nrxwrapper/tokenparser.h"
#include "support/net_builder.h"

namespace hpc::nrxwrapper {
namespace {

using nrx_test::NetBuilder;

struct SlopeCase {
  bool present;
  float slope;
  uint32_t mode;
  float minus2;  // output for an input of -2
};

class ReluSlope : public testing::TestWithParam<SlopeCase> {};

TEST_P(ReluSlope, InPlaceRunGivesTheRectifiedValues) {
  const SlopeCase c = GetParam();
  NetBuilder b;
  b.input("x", {1, 1, 1, 4});
  auto& l = b.layer("relu", "ReLU", {"x"}, {"x"});
  if (c.present) l.mutable_relu_param()->set_negative_slope(c.slope);
  nrx_test::EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(static_cast<ReLUParameter*>(e.model->params[0])->mode, c.mode);
  Tensor* x = e.net->getInputTensors()[0];
  nrx_test::fill(x, {-2, 3, 0, -0.5f});
  e.net->forward();
  const auto y = nrx_test::values(e.tensor("x"));
  EXPECT_FLOAT_EQ(y[0], c.minus2);
  EXPECT_EQ(y[1], 3.0f);
  EXPECT_EQ(y[2], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Slopes, ReluSlope,
                         testing::Values(SlopeCase{false, 0, 0, 0}, SlopeCase{true, 0, 0, 0},
                                         SlopeCase{true, 1e-31f, 0, 0},
                                         SlopeCase{true, 0.1f, 1, -0.2f}));

TEST(ReLU, TokenForm) {
  std::istringstream in("relu_param { negative_slope: 0.25 }");
  TokenTree t;
  ASSERT_TRUE(TokenParser::parse(in, t));
  ReLUParameter p;
  p.parseFromTokens(t);
  EXPECT_EQ(p.mode, 1u);
  EXPECT_EQ(p.negative_slope, 0.25f);
  p.parseFromTokens(TokenTree());
  EXPECT_EQ(p.mode, 0u);
  EXPECT_EQ(p.negative_slope, 0.0f);
}

TEST(ReLU, AnotherDataTypeFailsInForward) {
  NetBuilder b;
  b.input("x", {1, 4});
  b.layer("relu", "ReLU", {"x"}, {"y"});
  nrx_test::EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  e.net->getInputTensors()[0]->desc.dataType = 111;
  try {
    e.net->forward();
    FAIL();
  } catch (const std::runtime_error& err) {
    EXPECT_STREQ(err.what(), "[6.7.1.Jun  8 2018.19:01:30] nrx error code: 2\n");
  }
}

}  // namespace
}  // namespace hpc::nrxwrapper
