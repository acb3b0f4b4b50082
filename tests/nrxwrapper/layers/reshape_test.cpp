#include "nrxwrapper/layers/reshape.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "caffe.pb.h"
#include "nrxwrapper/tokenparser.h"
#include "support/net_builder.h"

namespace hpc::nrxwrapper {
namespace {

struct ReshapeCase {
  const char* what;
  std::vector<int64_t> shape;
  bool setAxis;
  int32_t axis;
  bool setNumAxes;
  int32_t numAxes;
  // Expected (n, c, h, w), or a message when refused.
  std::vector<uint32_t> nchw;
  const char* message;
};

class ReshapeRule : public testing::TestWithParam<ReshapeCase> {};

TEST_P(ReshapeRule, ShapesOrRefusesWithItsMessage) {
  const ReshapeCase k = GetParam();
  caffe::LayerParameter l;
  caffe::ReshapeParameter* rp = l.mutable_reshape_param();
  for (int64_t d : k.shape) rp->mutable_shape()->add_dim(d);
  if (k.setAxis) rp->set_axis(k.axis);
  if (k.setNumAxes) rp->set_num_axes(k.numAxes);
  ReshapeParameter p;
  p.parseFromCaffe(l);
  Tensor bottom, top;
  bottom.reshape(5, 4, 3, 2);  // (n, c, h, w) = (2, 3, 4, 5)
  p.bottoms = {&bottom};
  p.tops = {&top};
  nrx_test::StderrCapture err;
  if (k.message) {
    EXPECT_THROW(p.calculate(), std::runtime_error);
    EXPECT_NE(err.text().find(k.message), std::string::npos) << err.text();
    return;
  }
  p.calculate();
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(top.desc.dims[3], k.nchw[0]);
  EXPECT_EQ(top.desc.dims[2], k.nchw[1]);
  EXPECT_EQ(top.desc.dims[1], k.nchw[2]);
  EXPECT_EQ(top.desc.dims[0], k.nchw[3]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReshapeRule,
    testing::Values(
        ReshapeCase{"CopyAndInfer", {0, -1}, false, 0, false, 0, {2, 60, 1, 1}, nullptr},
        ReshapeCase{"InferInTheMiddle", {-1}, true, 1, true, 2, {2, 12, 5, 1}, nullptr},
        ReshapeCase{"NegativeAxis", {-1}, true, -3, true, 2, {2, 12, 5, 1}, nullptr},
        ReshapeCase{"Explicit", {6, 20}, false, 0, false, 0, {6, 20, 1, 1}, nullptr},
        ReshapeCase{"FewerElementsView", {2, 3}, false, 0, false, 0, {2, 3, 1, 1}, nullptr},
        ReshapeCase{"NoShapeKeepsAll", {}, true, 0, true, 0, {2, 3, 4, 5}, nullptr},
        ReshapeCase{"LowBitsOnly", {0x100000002LL, -1}, false, 0, false, 0, {2, 60, 1, 1}, nullptr},
        ReshapeCase{
            "TwoInferred", {2, -1, -1}, false, 0, false, 0, {}, "more than one -1 specified\n"},
        ReshapeCase{"NotDivisible",
                    {7, -1},
                    false,
                    0,
                    false,
                    0,
                    {},
                    "reshape layer error. infered axis must be divisible.\n"},
        ReshapeCase{"ZerosCopy", {0, 0, 0, -1}, false, 0, false, 0, {2, 3, 4, 5}, nullptr},
        ReshapeCase{"AxisOutOfRange", {1}, true, 5, true, 0, {}, ": axis 5 out of range."},
        ReshapeCase{"RangePastTheEnd", {1}, true, 2, true, 3, {}, ": num_axes 3 out of range."},
        ReshapeCase{
            "MoreThanFour", {1, 1, 1, 1, 1}, true, 0, true, 4, {}, "get more than four dims: 5\n"},
        ReshapeCase{"NegativeDim", {-2, 60}, false, 0, false, 0, {}, "dim -2 is not allowed"},
        ReshapeCase{"MoreElements",
                    {4, 60},
                    false,
                    0,
                    false,
                    0,
                    {},
                    "the shape holds more elements than its input"},
        ReshapeCase{"Huge",
                    {0x7FFFFFFF, 0x7FFFFFFF, -1},
                    false,
                    0,
                    false,
                    0,
                    {},
                    "infered axis must be divisible"}),
    [](const testing::TestParamInfo<ReshapeCase>& info) { return std::string(info.param.what); });

TEST(Reshape, ZeroExtentInputsInferNothing) {
  caffe::LayerParameter l;
  for (int64_t d : {0, -1}) l.mutable_reshape_param()->mutable_shape()->add_dim(d);
  ReshapeParameter p;
  p.parseFromCaffe(l);
  Tensor bottom, top;
  bottom.reshape(5, 4, 3, 0);  // n = 0 is copied: the divisor is 0
  p.bottoms = {&bottom};
  p.tops = {&top};
  nrx_test::StderrCapture err;
  EXPECT_THROW(p.calculate(), std::runtime_error);
  EXPECT_NE(err.text().find("infered axis must be divisible"), std::string::npos);
}

TEST(Reshape, TokenForm) {
  std::istringstream in("reshape_param { shape { dim: 0 dim: -1 } axis: -4 }");
  TokenTree t;
  ASSERT_TRUE(TokenParser::parse(in, t));
  ReshapeParameter p;
  p.parseFromTokens(t);
  EXPECT_EQ(p.shape, (std::vector<int32_t>{0, -1}));
  EXPECT_EQ(p.axis, 0);
  EXPECT_EQ(p.num_axes, 4);
}

TEST(Reshape, TopAliasesTheBottomInANetAndInPlace) {
  nrx_test::NetBuilder b;
  b.input("x", {2, 3, 4, 5});
  b.layer("r", "Reshape", {"x"}, {"y"}).mutable_reshape_param()->mutable_shape()->add_dim(-1);
  auto& same = b.layer("same", "Reshape", {"y"}, {"y"});
  same.mutable_reshape_param()->mutable_shape()->add_dim(0);
  same.mutable_reshape_param()->mutable_shape()->add_dim(-1);
  nrx_test::EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.tensor("y")->memory, e.net->getInputTensors()[0]->memory);
  EXPECT_EQ(e.tensor("y")->desc.dims[3], 120u);
  EXPECT_EQ(e.net->blocks.size(), 1u);
}

}  // namespace
}  // namespace hpc::nrxwrapper
