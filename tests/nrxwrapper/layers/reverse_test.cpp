#include "nrxwrapper/layers/reverse.h"

#include <gtest/gtest.h>

#include <vector>

#include "layers/layer_test_util.h"

namespace {

using nrx_test::NetBuilder;

TEST(Reverse, OneBottomReversesTheOutermostAxis) {
  nrx_test::EngineNet e = nrx_test::oneLayer("Reverse", {4, 3, 1, 1}).build();
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(nrx_test::runOne(e, nrx_test::iota(12)),
            (std::vector<float>{9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2}));
}

NetBuilder sequenceNet() {
  NetBuilder b;
  b.input("markers", {4, 1, 1, 1});  // T = 4 steps of one stream
  b.input("x", {4, 1, 1, 2});        // (W, H, N, T) = (2, 1, 1, 4)
  b.layer("l", "Reverse", {"markers", "x"}, {"y"});
  return b;
}

TEST(Reverse, MarkersReverseEachSequence) {
  nrx_test::EngineNet e = sequenceNet().build();
  ASSERT_TRUE(e.ok);
  nrx_test::fill(e.tensor("markers"), {-2, 1, -2, 1});
  EXPECT_EQ(nrx_test::runOne(e, nrx_test::iota(8)), (std::vector<float>{2, 3, 0, 1, 6, 7, 4, 5}));
}

TEST(Reverse, MarkersThatContradictTheirLengthFailTheRun) {
  nrx_test::EngineNet e = sequenceNet().build();
  ASSERT_TRUE(e.ok);
  nrx_test::fill(e.tensor("markers"), {-3, 1, -2, 1});
  nrx_test::fill(e.tensor("x"), nrx_test::iota(8));
  EXPECT_THROW(e.net->forward(), std::runtime_error);
}

TEST(Reverse, MarkersOfAnotherStreamCountAreRefused) {
  NetBuilder b;
  b.input("markers", {4, 2, 1, 1});
  b.input("x", {4, 1, 1, 2});
  b.layer("l", "Reverse", {"markers", "x"}, {"y"});
  EXPECT_TRUE(nrx_test::refused(b));
}

}  // namespace
