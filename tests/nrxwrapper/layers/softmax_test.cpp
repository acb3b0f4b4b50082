/*
 * Compares the softmax layer with a plain double-precision version along each of the four axes,
 * and checks how the axis is read from both description forms. A description counts axes from the
 * outermost dim (n, c, h, w), while the engine counts from the innermost, so the engine's number
 * is 3 minus the description's. The last test changes the input shape of a built net, which needs
 * a new prepare before forward.
 */
#include "nrxwrapper/layers/softmax.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "caffe.pb.h"
#include "nrxwrapper/tokenparser.h"
#include "ov_test.h"
#include "support/net_builder.h"

namespace hpc::nrxwrapper {
namespace {

using nrx_test::NetBuilder;

// Softmax over description axis `axis` of an (n, c, h, w) blob, in double.
std::vector<float> reference(const std::vector<float>& x, const int dims[4], int axis) {
  // The blob is seen as outer × len × inner. For dims {2, 3, 4, 5} and axis 1 that is 2 × 3 × 20,
  // and neighbours along the axis lie 20 floats apart.
  const int outer = [&] {
    int p = 1;
    for (int k = 0; k < axis; ++k) p *= dims[k];
    return p;
  }();
  const int len = dims[axis];
  int inner = 1;
  for (int k = axis + 1; k < 4; ++k) inner *= dims[k];
  std::vector<float> y(x.size());
  for (int o = 0; o < outer; ++o)
    for (int i = 0; i < inner; ++i) {
      // After subtracting the maximum the largest exponent is 0, so the sum is at least 1 and the
      // division is well defined.
      double m = -1e300, sum = 0;
      for (int a = 0; a < len; ++a) m = std::max(m, double(x[(o * len + a) * inner + i]));
      for (int a = 0; a < len; ++a) sum += std::exp(double(x[(o * len + a) * inner + i]) - m);
      for (int a = 0; a < len; ++a)
        y[(o * len + a) * inner + i] =
            float(std::exp(double(x[(o * len + a) * inner + i]) - m) / sum);
    }
  return y;
}

// refAxis is the axis after defaults and negatives are resolved, and engine is 3 - refAxis. For
// axis -1 they are 3 and 0. When present is false, axis is ignored.
struct AxisCase {
  bool present;
  int axis;  // description axis
  int refAxis;
  uint32_t engine;
};

class SoftmaxAxis : public testing::TestWithParam<AxisCase> {};

TEST_P(SoftmaxAxis, MatchesTheReferenceAlongTheChosenAxis) {
  const AxisCase c = GetParam();
  const int dims[4] = {2, 3, 4, 5};
  NetBuilder b;
  b.input("x", {2, 3, 4, 5});
  auto& l = b.layer("sm", "Softmax", {"x"}, {"y"});
  // Leaving the field unset is a case of its own: it must act like axis 1.
  if (c.present) l.mutable_softmax_param()->set_axis(c.axis);
  nrx_test::EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(static_cast<SoftMaxParameter*>(e.model->params[0])->axis, c.engine);
  ov::test::Rng rng(7);
  // Large values: the maximum is subtracted first, so nothing overflows.
  std::vector<float> x = rng.floats(120, -80.0f, 80.0f);
  nrx_test::fill(e.net->getInputTensors()[0], x);
  e.net->forward();
  const std::vector<float> got = nrx_test::values(e.tensor("y"));
  const std::vector<float> want = reference(x, dims, c.refAxis);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << i;
}

INSTANTIATE_TEST_SUITE_P(Axes, SoftmaxAxis,
                         testing::Values(AxisCase{false, 0, 1, 2}, AxisCase{true, 1, 1, 2},
                                         AxisCase{true, 0, 0, 3}, AxisCase{true, 3, 3, 0},
                                         AxisCase{true, -1, 3, 0}, AxisCase{true, 2, 2, 1}));

TEST(Softmax, AxesOutsideTheFourDimsAreRefused) {
  // 4 and -5 are the first values outside the accepted range of -4 to 3.
  for (int axis : {4, -5, 1000}) {
    caffe::LayerParameter l;
    l.mutable_softmax_param()->set_axis(axis);
    SoftMaxParameter p;
    EXPECT_THROW(p.parseFromCaffe(l), std::runtime_error) << axis;
  }
}

TEST(Softmax, TokenFormReadsTheAxis) {
  auto parse = [](const char* text) {
    std::istringstream in(text);
    TokenTree t;
    EXPECT_TRUE(TokenParser::parse(in, t));
    SoftMaxParameter p;
    p.parseFromTokens(t);
    return p.axis;
  };
  EXPECT_EQ(parse(""), 2u);
  EXPECT_EQ(parse("softmax_param { }"), 2u);
  EXPECT_EQ(parse("softmax_param { axis: 0 }"), 3u);
  EXPECT_EQ(parse("softmax_param { axis: 3 }"), 0u);
  // A quoted number is not taken as an axis: it gives the default 2, where a plain 0 gives 3.
  EXPECT_EQ(parse("softmax_param { axis: \"0\" }"), 2u);
}

TEST(Softmax, ReshapeBetweenRunsRecomputesTheWorkspace) {
  NetBuilder b;
  b.input("x", {1, 4});
  b.layer("sm", "Softmax", {"x"}, {"y"});
  nrx_test::EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  const uint32_t small = e.net->layers[0]->workspaceBytes;
  Tensor* in = e.net->getInputTensors()[0];
  // reshape takes its sizes innermost first (w, h, c, n), so this is three samples of four
  // channels.
  in->reshape(1, 1, 4, 3);  // classifier scores for three samples
  // prepare must follow the reshape, since it updates the layer's workspace size and the net's
  // shared block.
  e.net->prepare(false);
  EXPECT_GT(e.net->layers[0]->workspaceBytes, small);
  EXPECT_GE(e.net->workspace.bytes, e.net->layers[0]->workspaceBytes);
  nrx_test::fill(in, {0, 0, 0, 0, 1, 2, 3, 4, -1, -1, 5, -1});
  e.net->forward();
  const auto y = nrx_test::values(e.tensor("y"));
  for (int s = 0; s < 3; ++s) {
    double sum = 0;
    for (int c = 0; c < 4; ++c) sum += y[s * 4 + c];
    EXPECT_NEAR(sum, 1.0, 1e-6);
  }
  // The first sample is four equal scores, so each gets 1/4.
  EXPECT_NEAR(y[0], 0.25f, 1e-7);
}

}  // namespace
}  // namespace hpc::nrxwrapper
