/*
 * Checks the three unpooling methods, the optional index map and size input, and the parsing of
 * window settings. Most nets use a 2 × 2 window with stride 2, so windows do not overlap and an
 * output cell (r, c) belongs to input cell (r / 2, c / 2). Shapes are compared innermost first, as
 * (w, h, c, n).
 */
#include "nrxwrapper/layers/unpooling.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "layers/layer_test_util.h"

namespace {

using nrx_test::NetBuilder;

// The output side is (3 - 1) · 2 + 2 = 6 for the 3 × 3 input used here.
void window(caffe::UnpoolingParameter* p, caffe::UnpoolingParameter::UnpoolMethod method) {
  p->set_unpool(method);
  p->set_kernel_size(2);
  p->set_stride(2);
}

NetBuilder unpoolNet(caffe::UnpoolingParameter::UnpoolMethod method) {
  NetBuilder b = nrx_test::oneLayer("Unpooling", {1, 1, 3, 3});
  window(nrx_test::layerOf(b).mutable_unpooling_param(), method);
  return b;
}

const std::vector<float> kInput = {1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST(Unpooling, MaxWithoutIndicesWritesTheWindowCorner) {
  nrx_test::EngineNet e = unpoolNet(caffe::UnpoolingParameter::MAX).build();
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(nrx_test::dims(e.tensor("y")), (std::vector<uint32_t>{6, 6, 1, 1}));
  const std::vector<float> out = nrx_test::runOne(e, kInput);
  // Only cells with an even row and column are window corners; the other three cells of a window
  // stay 0.
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c)
      EXPECT_EQ(out[r * 6 + c], (r % 2 || c % 2) ? 0.0f : kInput[(r / 2) * 3 + c / 2]);
}

TEST(Unpooling, AverageAndSumSpreadOverTheWindowAndRepeatExactly) {
  for (auto method : {caffe::UnpoolingParameter::AVE, caffe::UnpoolingParameter::REPLICATE}) {
    nrx_test::EngineNet e = unpoolNet(method).build();
    ASSERT_TRUE(e.ok);
    // AVE divides a value over the 4 cells, while REPLICATE writes it whole to each.
    const float share = method == caffe::UnpoolingParameter::AVE ? 0.25f : 1.0f;
    const std::vector<float> first = nrx_test::runOne(e, kInput);
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 6; ++c) EXPECT_EQ(first[r * 6 + c], share * kInput[(r / 2) * 3 + c / 2]);
    // The second run must match the first, so nothing may add up on top of the old output.
    EXPECT_EQ(nrx_test::runOne(e, kInput), first);
  }
}

TEST(Unpooling, IndexMapPlacesValuesAndDropsIndicesOutsideThePlane) {
  NetBuilder b;
  b.input("x", {1, 1, 1, 3});
  b.input("idx", {1, 1, 1, 3});
  b.layer("l", "Unpooling", {"x", "idx"}, {"y"});
  caffe::UnpoolingParameter* p = b.description().mutable_layer(0)->mutable_unpooling_param();
  p->set_unpool_h(2);
  p->set_unpool_w(2);
  nrx_test::EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  const uint32_t indices[3] = {3, 4, 0};  // 4 is past the 2 x 2 plane
  // The index blob holds integer bits in float storage. memcpy keeps those bits, where a
  // conversion to float would change them.
  std::vector<float> bits(3);
  std::memcpy(bits.data(), indices, sizeof(indices));
  nrx_test::fill(e.tensor("idx"), bits);
  // 7 goes to index 3, 8 is dropped for its index 4, and 9 goes to index 0.
  EXPECT_EQ(nrx_test::runOne(e, {7, 8, 9}), (std::vector<float>{9, 0, 0, 7}));
}

TEST(Unpooling, ThirdBottomGivesTheOutputSize) {
  NetBuilder b;
  b.input("x", {1, 2, 3, 3});
  b.input("idx", {1, 2, 3, 3});
  // Only height and width are taken from this input: the window alone would give 6 × 6, and the
  // top keeps the 2 channels of x.
  b.input("like", {1, 1, 5, 7});
  b.layer("l", "Unpooling", {"x", "idx", "like"}, {"y"});
  window(b.description().mutable_layer(0)->mutable_unpooling_param(),
         caffe::UnpoolingParameter::MAX);
  nrx_test::EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(nrx_test::dims(e.tensor("y")), (std::vector<uint32_t>{7, 5, 2, 1}));
}

TEST(Unpooling, SizesThatCannotHoldTheInputAreRefused) {
  NetBuilder negative = nrx_test::oneLayer("Unpooling", {1, 1, 3, 3});
  caffe::UnpoolingParameter* p = nrx_test::layerOf(negative).mutable_unpooling_param();
  p->set_kernel_size(1);
  p->set_pad(5);  // 1 + 2 - 10 < 0
  EXPECT_TRUE(nrx_test::refused(negative));

  NetBuilder shortMap;
  shortMap.input("x", {1, 1, 3, 3});
  // The index map has 2 rows against 3 in x, so some values would have no index.
  shortMap.input("idx", {1, 1, 2, 3});
  shortMap.layer("l", "Unpooling", {"x", "idx"}, {"y"});
  window(shortMap.description().mutable_layer(0)->mutable_unpooling_param(),
         caffe::UnpoolingParameter::MAX);
  EXPECT_TRUE(nrx_test::refused(shortMap));
}

TEST(Unpooling, ReshapedInputSizesTheTopByItsOwnChannels) {
  nrx_test::EngineNet e = unpoolNet(caffe::UnpoolingParameter::AVE).build();
  ASSERT_TRUE(e.ok);
  // Channels go from 1 to 4 and samples from 1 to 2, so sizes kept from the first build would be
  // too small.
  e.tensor("x")->reshape(3, 3, 4, 2);
  e.net->prepare(false);
  EXPECT_EQ(nrx_test::dims(e.tensor("y")), (std::vector<uint32_t>{6, 6, 4, 2}));
  const std::vector<float> out = nrx_test::runOne(e, nrx_test::iota(72));
  EXPECT_EQ(out.size(), 6u * 6 * 4 * 2);
  // The last of the 72 inputs is 71, and its quarter fills the last window.
  EXPECT_EQ(out.back(), 71.0f / 4);
}

TEST(UnpoolingParse, TextFormPairsAndMethods) {
  hpc::nrxwrapper::UnpoolingParameter p;
  p.parseFromTokens(nrx_test::tokens(
      "unpooling_param { unpool: AVE kernel_h: 3 kernel_w: 2 stride: 2 pad_h: 1 unpool_h: 9 }"));
  EXPECT_EQ(p.unpool, 1);
  EXPECT_EQ(p.kernel_h, 3);
  EXPECT_EQ(p.kernel_w, 2);
  EXPECT_EQ(p.stride_h, 2);
  EXPECT_EQ(p.stride_w, 2);
  // An _h key counts only together with its _w partner. kernel_h and kernel_w are both given and
  // used, but pad_h and unpool_h stand alone and are ignored.
  EXPECT_EQ(p.pad_h, 0);  // pad_w missing: the single key (absent) for both
  EXPECT_EQ(p.unpool_h, -1);
  // Parsing again into the same object must clear the earlier values: the kernel returns to 0 and
  // the stride to 1. An unknown method name gives 2 and does not throw.
  p.parseFromTokens(nrx_test::tokens("unpooling_param { unpool: OTHER }"));
  EXPECT_EQ(p.unpool, 2);
  EXPECT_EQ(p.kernel_h, 0);
  EXPECT_EQ(p.stride_w, 1);
}

}  // namespace
