/*
 * Normalizes small inputs with the ChannelNormalize layer, first against values worked out by hand
 * and then in place against a run with separate input and output tensors.
 */
#include "nrxwrapper/layers/ext/channel_normalize_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/net_builder.h"
#include "support/one_layer.h"

namespace {

using nrx_test::LayerInput;

TEST(ChannelNormalize, EachPlaneToZeroMeanAndUnitDeviation) {
  // Two planes: 1, 2, 3, 4 and a constant plane whose rounded variance is not exactly 0.
  std::vector<float> in = {1, 2, 3, 4};
  in.insert(in.end(), 4, 0.1f);
  const std::vector<float> out = nrx_test::values(
      nrx_test::runOneLayer("ChannelNormalize", nullptr, {LayerInput{"x", {1, 2, 2, 2}, in}})
          .tensor("out"));
  // The plane 1, 2, 3, 4 has mean 2.5 and variance 5 / 4 = 1.25, dividing by the count and not by
  // the count less one.
  const float sd = std::sqrt(1.25f);
  const float want[4] = {-1.5f / sd, -0.5f / sd, 0.5f / sd, 1.5f / sd};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[size_t(i)], want[i]);
  EXPECT_NEAR(want[0], -1.342f, 1e-3);
  // A constant plane must give exact zeros, since dividing rounding residue by a tiny deviation
  // could produce large values.
  for (int i = 4; i < 8; ++i) EXPECT_EQ(out[size_t(i)], 0.0f) << i;
}

TEST(ChannelNormalize, InPlaceGivesTheSameResult) {
  std::vector<float> in;
  for (int i = 0; i < 2 * 3 * 5; ++i) in.push_back(std::sin(float(i)) * 3.0f + float(i % 4));
  const std::vector<float> apart = nrx_test::values(
      nrx_test::runOneLayer("ChannelNormalize", nullptr, {LayerInput{"x", {2, 3, 1, 5}, in}})
          .tensor("out"));
  nrx_test::NetBuilder b;
  b.input("x", {2, 3, 1, 5});
  // Bottom and top are one tensor, so the layer overwrites its input; statistics must be taken
  // before the values they depend on are replaced.
  b.layer("norm", "ChannelNormalize", {"x"}, {"x"});
  nrx_test::EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  nrx_test::fill(e.tensor("x"), in);
  e.net->forward();
  EXPECT_EQ(nrx_test::values(e.tensor("x")), apart);
}

}  // namespace
