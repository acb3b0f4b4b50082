#include "nrxwrapper/layers/subpixeldown.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "nrxwrapper/netmodel.h"
#include "ov_test.h"
#include "support/net_builder.h"

namespace {

using nrx_test::NetBuilder;

// Space to depth: output (x, y, k * Ci + ci) = input (x * s + k % s, y * s + k / s, ci).
TEST(SubpixelDown, MovesSpaceIntoChannelBlocks) {
  const int s = 3, Ci = 2, H = 6, W = 3, Co = Ci * s * s;
  NetBuilder b;
  b.input("data", {1, Ci, H, W});
  b.layer("down", "SubpixelDown", {"data"}, {"out"})
      .mutable_subpixel_down_param()
      ->set_downsample(s);
  auto e = b.build();
  ASSERT_TRUE(e.ok);
  ov::test::Rng rng(6);
  const std::vector<float> x = rng.floats(size_t(Ci * H * W));
  nrx_test::fill(e.tensor("data"), x);
  e.net->forward();
  const auto* top = e.tensor("out");
  ASSERT_EQ(top->c(), uint32_t(Co));
  const std::vector<float> out = nrx_test::values(top);
  for (int c = 0; c < Co; ++c)
    for (int y = 0; y < H / s; ++y)
      for (int xo = 0; xo < W / s; ++xo) {
        const int k = c / Ci, ci = c % Ci;
        EXPECT_EQ(out[size_t((c * (H / s) + y) * (W / s) + xo)],
                  x[size_t((ci * H + y * s + k / s) * W + xo * s + k % s)]);
      }
}

// Down then up with the same scale gives the input back, bit for bit.
TEST(SubpixelDown, UpUndoesDown) {
  for (uint32_t s : {1u, 2u, 3u}) {
    NetBuilder b;
    b.input("data", {2, 3, 6, 12});
    b.layer("down", "SubpixelDown", {"data"}, {"d"})
        .mutable_subpixel_down_param()
        ->set_downsample(s);
    b.layer("up", "SubpixelUp", {"d"}, {"out"}).mutable_subpixel_up_param()->set_upsample(s);
    auto e = b.build();
    ASSERT_TRUE(e.ok) << s;
    ov::test::Rng rng(s);
    const std::vector<float> x = rng.floats(2 * 3 * 6 * 12);
    nrx_test::fill(e.tensor("data"), x);
    e.net->forward();
    EXPECT_EQ(nrx_test::values(e.tensor("out")), x) << s;
  }
}

// Sizes that the scale does not divide are refused.
TEST(SubpixelDown, RefusesSizesThatDoNotFit) {
  NetBuilder b;
  b.input("data", {1, 2, 4, 5});
  b.layer("down", "SubpixelDown", {"data"}, {"out"})
      .mutable_subpixel_down_param()
      ->set_downsample(2);
  hpc::nrxwrapper::NetModel model{hpc::nrxwrapper::NetModelOptions()};
  EXPECT_THROW(model.initWithoutWeights(b.description()), std::runtime_error);
}

}  // namespace
