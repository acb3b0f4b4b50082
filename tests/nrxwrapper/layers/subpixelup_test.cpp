#include "nrxwrapper/layers/subpixelup.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

#include "nrxwrapper/netmodel.h"
#include "nrxwrapper/tokenparser.h"
#include "ov_test.h"
#include "support/net_builder.h"

namespace {

using nrx_test::NetBuilder;

NetBuilder upNet(int c, int hw, uint32_t scale) {
  NetBuilder b;
  b.input("data", {2, c, hw, hw});
  b.layer("up", "SubpixelUp", {"data"}, {"out"}).mutable_subpixel_up_param()->set_upsample(scale);
  return b;
}

// Depth to space: output (x, y, c) = input (x / s, y / s, ((y % s) * s + x % s) * Co + c).
TEST(SubpixelUp, MovesChannelBlocksIntoSpace) {
  const int s = 2, Ci = 8, Co = 2, H = 4, W = 4;
  auto e = upNet(Ci, H, s).build();
  ASSERT_TRUE(e.ok);
  const auto* top = e.tensor("out");
  ASSERT_EQ(top->w(), 8u);
  ASSERT_EQ(top->h(), 8u);
  ASSERT_EQ(top->c(), 2u);
  std::vector<float> x(size_t(2 * Ci * H * W));
  for (size_t i = 0; i < x.size(); ++i) x[i] = float(i);
  nrx_test::fill(e.tensor("data"), x);
  e.net->forward();
  const std::vector<float> out = nrx_test::values(top);
  for (int n = 0; n < 2; ++n)
    for (int c = 0; c < Co; ++c)
      for (int y = 0; y < H * s; ++y)
        for (int xo = 0; xo < W * s; ++xo) {
          const int ci = ((y % s) * s + xo % s) * Co + c;
          EXPECT_EQ(out[size_t(((n * Co + c) * H * s + y) * W * s + xo)],
                    x[size_t(((n * Ci + ci) * H + y / s) * W + xo / s)]);
        }
  // Output channel 0 at (1, 0) comes from input channel 2.
  EXPECT_EQ(out[1], x[size_t(2 * H * W)]);
}

// A channel count that s^2 does not divide, and a scale of 0, are refused.
TEST(SubpixelUp, RefusesScalesThatDoNotFit) {
  for (auto [c, scale] : {std::pair<int, uint32_t>{6, 2}, {8, 0}}) {
    hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
    EXPECT_THROW(model.initWithoutWeights(upNet(c, 4, scale).description()), std::runtime_error)
        << c << " " << scale;
  }
  std::istringstream in("subpixel_up_param { upsample: 0 }");
  hpc::nrxwrapper::TokenTree tree;
  ASSERT_TRUE(hpc::nrxwrapper::TokenParser::parse(in, tree));
  hpc::nrxwrapper::SubpixelUpParameter p;
  EXPECT_THROW(p.parseFromTokens(tree), std::runtime_error);
}

}  // namespace
