/*
 * Checks that Transpose turns an axis list in description order (n, c, h, w) into the engine's
 * innermost-first order, and then moves the data to match. The same list must give the same order
 * from the message and from the text form, and lists that are not a permutation of 0 to 3 are
 * refused.
 */
#include "nrxwrapper/layers/transpose.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layers/layer_test_util.h"

namespace {

using nrx_test::NetBuilder;

NetBuilder transposeNet(const std::vector<int32_t>& dim) {
  NetBuilder b = nrx_test::oneLayer("Transpose", {2, 3, 4, 5});  // (w, h, c, n) = (5, 4, 3, 2)
  caffe::TransposeParameter* p = nrx_test::layerOf(b).mutable_transpose_param();
  for (int32_t d : dim) p->add_dim(d);
  return b;
}

TEST(Transpose, ChannelsLastMovesEveryElement) {
  nrx_test::EngineNet e = transposeNet({0, 2, 3, 1}).build();
  ASSERT_TRUE(e.ok);
  auto* p = static_cast<hpc::nrxwrapper::TransposeParameter*>(e.model->params[0]);
  // Each entry is order[i] = 3 - dim[3 - i]. For {0, 2, 3, 1}, order[0] = 3 - 1 = 2, so the top's
  // innermost dim is the bottom's channels.
  EXPECT_EQ(std::vector<int32_t>(p->order, p->order + 4), (std::vector<int32_t>{2, 0, 1, 3}));
  EXPECT_EQ(nrx_test::dims(e.tensor("y")), (std::vector<uint32_t>{3, 5, 4, 2}));
  // Each input value is its own index, so a misplaced element shows where it came from. Bottom (1,
  // 0, 2, 0) holds 41 and lands at out[5].
  const std::vector<float> out = nrx_test::runOne(e, nrx_test::iota(120));
  // Bottom (x, y, ch, b) lands at top (ch, x, y, b).
  for (uint32_t b = 0; b < 2; ++b)
    for (uint32_t ch = 0; ch < 3; ++ch)
      for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 5; ++x)
          ASSERT_EQ(out[ch + 3 * (x + 5 * (y + 4 * b))], float(x + 5 * (y + 4 * (ch + 3 * b))));
}

TEST(Transpose, TextFormMatchesTheDescription) {
  hpc::nrxwrapper::TransposeParameter p;
  p.parseFromTokens(nrx_test::tokens("transpose_param { dim: 0 dim: 2 dim: 3 dim: 1 }"));
  EXPECT_EQ(std::vector<int32_t>(p.order, p.order + 4), (std::vector<int32_t>{2, 0, 1, 3}));
  // A list too short is refused even on an object that already holds a valid order.
  EXPECT_THROW(p.parseFromTokens(nrx_test::tokens("transpose_param { dim: 0 dim: 2 }")),
               std::runtime_error);
}

class TransposeRefusals : public testing::TestWithParam<std::vector<int32_t>> {};

TEST_P(TransposeRefusals, ListsThatAreNotPermutationsOfTheFourAxes) {
  EXPECT_TRUE(nrx_test::refused(transposeNet(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Cases, TransposeRefusals,
                         testing::Values(std::vector<int32_t>{},               // no dims
                                         std::vector<int32_t>{0, 2, 1},        // three
                                         std::vector<int32_t>{0, 1, 2, 3, 0},  // five
                                         std::vector<int32_t>{0, 2, 2, 1},     // repeated
                                         std::vector<int32_t>{0, 1, 2, 4},     // no axis 4
                                         std::vector<int32_t>{-1, 0, 1, 2}));  // negative

}  // namespace
