#include "nrxwrapper/layers/permute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layers/layer_test_util.h"

namespace {

using nrx_test::NetBuilder;

NetBuilder permuteNet(const std::vector<uint32_t>& order) {
  NetBuilder b = nrx_test::oneLayer("Permute", {1, 2, 3, 4});  // (w, h, c, n) = (4, 3, 2, 1)
  for (uint32_t o : order) nrx_test::layerOf(b).mutable_permute_param()->add_order(o);
  return b;
}

TEST(Permute, IdentityOrderCopies) {
  nrx_test::EngineNet e = permuteNet({0, 1, 2, 3}).build();
  ASSERT_TRUE(e.ok);
  auto* p = static_cast<hpc::nrxwrapper::PermuteParameter*>(e.model->params[0]);
  EXPECT_EQ(std::vector<uint32_t>(p->order, p->order + 4), (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(nrx_test::runOne(e, nrx_test::iota(24)), nrx_test::iota(24));
}

TEST(Permute, ChannelsBecomeTheInnermostAxis) {
  nrx_test::EngineNet e = permuteNet({0, 2, 3, 1}).build();
  ASSERT_TRUE(e.ok);
  auto* p = static_cast<hpc::nrxwrapper::PermuteParameter*>(e.model->params[0]);
  EXPECT_EQ(std::vector<uint32_t>(p->order, p->order + 4), (std::vector<uint32_t>{2, 0, 1, 3}));
  EXPECT_EQ(nrx_test::dims(e.tensor("y")), (std::vector<uint32_t>{2, 4, 3, 1}));
  const std::vector<float> out = nrx_test::runOne(e, nrx_test::iota(24));
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 4; ++x)
      for (uint32_t c = 0; c < 2; ++c)
        EXPECT_EQ(out[c + 2 * (x + 4 * y)], float(x + 4 * (y + 3 * c))) << x << y << c;
}

TEST(Permute, TextFormMatchesTheDescription) {
  hpc::nrxwrapper::PermuteParameter p;
  p.parseFromTokens(nrx_test::tokens("permute_param { order: 0 order: 2 order: 3 order: 1 }"));
  EXPECT_EQ(p.axisCount, 4u);
  EXPECT_EQ(std::vector<uint32_t>(p.order, p.order + 4), (std::vector<uint32_t>{2, 0, 1, 3}));
}

class PermuteRefusals : public testing::TestWithParam<std::vector<uint32_t>> {};

TEST_P(PermuteRefusals, OrdersThatAreNotPermutationsOfTheAxes) {
  EXPECT_TRUE(nrx_test::refused(permuteNet(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Cases, PermuteRefusals,
                         testing::Values(std::vector<uint32_t>{0, 2, 1},        // rank 3 of 4
                                         std::vector<uint32_t>{0, 1, 2, 3, 0},  // five axes
                                         std::vector<uint32_t>{0, 1, 1, 3},     // repeated
                                         std::vector<uint32_t>{0, 1, 2, 7},     // no axis 7
                                         std::vector<uint32_t>{}));

}  // namespace
