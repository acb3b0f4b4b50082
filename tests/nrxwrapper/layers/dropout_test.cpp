/*
 * Checks that dropout passes its input through unchanged whatever the ratio, and that a ratio
 * outside 0 to 1 is refused when the net is prepared. A second test covers the default ratio in
 * both description forms.
 */
#include "nrxwrapper/layers/dropout.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "nrxwrapper/tokenparser.h"
#include "support/net_builder.h"

namespace hpc::nrxwrapper {
namespace {

// When present is false the sub-message is never created and ratio is ignored.
struct RatioCase {
  bool present;
  float ratio;
  bool accepted;
};

class DropoutRatio : public testing::TestWithParam<RatioCase> {};

TEST_P(DropoutRatio, IsOnlyValidatedAndTheTopIsTheBottom) {
  nrx_test::NetBuilder b;
  b.input("x", {1, 2, 2, 2});
  auto& l = b.layer("drop", "Dropout", {"x"}, {"y"});
  if (GetParam().present) l.mutable_dropout_param()->set_dropout_ratio(GetParam().ratio);
  nrx_test::BuildOptions o;
  // Building must stop short of prepare(), so that the refusal is thrown by the call the test
  // makes itself.
  o.prepare = false;
  nrx_test::EngineNet e = b.build(o);
  ASSERT_TRUE(e.ok);
  if (!GetParam().accepted) {
    EXPECT_THROW(e.net->prepare(false), std::runtime_error);
    return;
  }
  e.net->prepare(false);
  const std::vector<float> v = {1, -2, 3, -4, 5, -6, 7, -8};
  nrx_test::fill(e.net->getInputTensors()[0], v);
  e.net->forward();
  EXPECT_EQ(nrx_test::values(e.tensor("y")), v);
  // Input and output share one memory block, so nothing is copied and a write to either shows in
  // both.
  EXPECT_EQ(e.tensor("y")->memory, e.net->getInputTensors()[0]->memory);
}

INSTANTIATE_TEST_SUITE_P(Ratios, DropoutRatio,
                         testing::Values(RatioCase{false, 0, true}, RatioCase{true, 0.0f, true},
                                         RatioCase{true, 1.0f, true}, RatioCase{true, 1.5f, false},
                                         RatioCase{true, -0.1f, false}));

TEST(Dropout, Parsing) {
  caffe::LayerParameter l;
  DropOutParameter p;
  p.parseFromCaffe(l);
  EXPECT_EQ(p.dropout_ratio, 0.5f);
  std::istringstream in("dropout_param { dropout_ratio: 0.25 }");
  TokenTree t;
  ASSERT_TRUE(TokenParser::parse(in, t));
  p.parseFromTokens(t);
  EXPECT_EQ(p.dropout_ratio, 0.25f);
  // Parsing an empty tree must restore 0.5; the 0.25 from the previous parse may not linger.
  p.parseFromTokens(TokenTree());
  EXPECT_EQ(p.dropout_ratio, 0.5f);
}

}  // namespace
}  // namespace hpc::nrxwrapper
