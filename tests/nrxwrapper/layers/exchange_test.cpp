#include "nrxwrapper/layers/exchange.h"

#include <gtest/gtest.h>

#include <vector>

#include "layers/layer_test_util.h"

namespace {

TEST(Exchange, InnermostAxisBecomesTheOutermost) {
  nrx_test::EngineNet e = nrx_test::oneLayer("Exchange", {1, 1, 3, 2}).build();  // (2, 3, 1, 1)
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(nrx_test::dims(e.tensor("y")), (std::vector<uint32_t>{3, 1, 1, 2}));
  // Input (w, h) = h * 2 + w lands at (h, 0, 0, w).
  EXPECT_EQ(nrx_test::runOne(e, nrx_test::iota(6)), (std::vector<float>{0, 2, 4, 1, 3, 5}));
}

}  // namespace
