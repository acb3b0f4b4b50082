/*
 * Shuffles six channels whose values name their sample and channel, so a misplaced plane shows up
 * directly in the output. The other tests check which group counts are refused and what the text
 * parser leaves in the parameter.
 */
#include "nrxwrapper/layers/channelshuffle.h"

#include <gtest/gtest.h>

#include <vector>

#include "layers/layer_test_util.h"

namespace {

using nrx_test::NetBuilder;

NetBuilder shuffleNet(uint32_t group, int64_t channels = 6) {
  NetBuilder b = nrx_test::oneLayer("ChannelShuffle", {2, channels, 1, 2});
  nrx_test::layerOf(b).mutable_channel_shuffle_param()->set_group(group);
  return b;
}

// Planes of two values, channel ch of sample b holding 100 b + ch.
std::vector<float> planes(int channels) {
  std::vector<float> v;
  for (int b = 0; b < 2; ++b)
    for (int ch = 0; ch < channels; ++ch) v.insert(v.end(), 2, float(100 * b + ch));
  return v;
}

// Each order lists the source channel of every output plane. With two groups, {0, 1, 2} and {3, 4,
// 5} are read in turn, giving 0, 3, 1, 4, 2, 5; one group leaves the order as it was.
TEST(ChannelShuffle, GroupsAreInterleaved) {
  struct Case {
    uint32_t group;
    std::vector<int> order;
  };
  for (const Case& c :
       {Case{2, {0, 3, 1, 4, 2, 5}}, Case{3, {0, 2, 4, 1, 3, 5}}, Case{1, {0, 1, 2, 3, 4, 5}}}) {
    nrx_test::EngineNet e = shuffleNet(c.group).build();
    ASSERT_TRUE(e.ok);
    std::vector<float> expected;
    for (int b = 0; b < 2; ++b)
      for (int ch : c.order) expected.insert(expected.end(), 2, float(100 * b + ch));
    EXPECT_EQ(nrx_test::runOne(e, planes(6)), expected) << c.group;
  }
}

TEST(ChannelShuffle, GroupsThatDoNotDivideTheChannelsAreRefused) {
  // Zero cannot be a divisor, and six channels leave a remainder with both 4 and 7.
  EXPECT_TRUE(nrx_test::refused(shuffleNet(0)));
  EXPECT_TRUE(nrx_test::refused(shuffleNet(4)));
  EXPECT_TRUE(nrx_test::refused(shuffleNet(7)));
}

TEST(ChannelShuffle, TextFormReadsOnlyTheEmptyKey) {
  hpc::nrxwrapper::ChannelShuffleParameter p;
  p.group = 5;
  p.parseFromTokens(nrx_test::tokens("channel_shuffle_param { group: 3 }"));
  // Neither the written 3 nor the earlier 5 survives: parsing resets the group to 1.
  EXPECT_EQ(p.group, 1u);
}

}  // namespace
