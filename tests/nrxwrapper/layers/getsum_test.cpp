#include "nrxwrapper/layers/getsum.h"

#include <gtest/gtest.h>

#include <vector>

#include "layers/layer_test_util.h"

namespace {

TEST(GetSum, SumsBelowOneGiveZero) {
  nrx_test::EngineNet e = nrx_test::oneLayer("GetSum", {4, 1, 1, 2}).build();
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(nrx_test::dims(e.tensor("y")), (std::vector<uint32_t>{1, 1, 1, 4}));
  EXPECT_EQ(nrx_test::runOne(e, {0.5f, 0.499f, 0.5f, 0.5f, -2.0f, 0.5f, 1.5f, 1.0f}),
            (std::vector<float>{0.0f, 1.0f, 0.0f, 2.5f}));
}

}  // namespace
