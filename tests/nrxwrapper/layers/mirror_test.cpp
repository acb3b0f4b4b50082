#include "nrxwrapper/layers/mirror.h"

#include <gtest/gtest.h>

#include <vector>

#include "layers/layer_test_util.h"

namespace {

TEST(Mirror, EveryRowIsReversed) {
  nrx_test::EngineNet e = nrx_test::oneLayer("Mirror", {2, 1, 2, 5}).build();
  ASSERT_TRUE(e.ok);
  std::vector<float> expected;
  for (int r = 0; r < 4; ++r)
    for (int j = 4; j >= 0; --j) expected.push_back(float(r * 5 + j));
  EXPECT_EQ(nrx_test::runOne(e, nrx_test::iota(20)), expected);

  nrx_test::EngineNet column = nrx_test::oneLayer("Mirror", {1, 1, 3, 1}).build();
  ASSERT_TRUE(column.ok);
  EXPECT_EQ(nrx_test::runOne(column, {1, 2, 3}), (std::vector<float>{1, 2, 3}));
}

TEST(Mirror, EveryWidthAcrossTheVectorSteps) {
  for (int64_t w = 1; w <= 13; ++w) {
    nrx_test::EngineNet e = nrx_test::oneLayer("Mirror", {1, 2, 3, w}).build();
    ASSERT_TRUE(e.ok);
    const std::vector<float> out = nrx_test::runOne(e, nrx_test::iota(size_t(6 * w)));
    for (int64_t r = 0; r < 6; ++r)
      for (int64_t j = 0; j < w; ++j)
        ASSERT_EQ(out[size_t(r * w + j)], float(r * w + (w - 1 - j))) << "width " << w;
  }
}

TEST(Mirror, InPlaceIsRefused) {
  nrx_test::NetBuilder b;
  b.input("x", {1, 1, 1, 4});
  b.layer("l", "Mirror", {"x"}, {"x"});
  EXPECT_TRUE(nrx_test::refused(b));
}

}  // namespace
