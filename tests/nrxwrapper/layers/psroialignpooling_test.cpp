#include "nrxwrapper/layers/psroialignpooling.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

#include "nrxwrapper/tokenparser.h"
#include "support/net_builder.h"
#include "support/region_net.h"

namespace {

using nrx_test::FeatureMap;
using nrx_test::RegionRows;

auto psAlign(int dim, int group, float scale, int samples) {
  return [=](caffe::LayerParameter& l) {
    auto* p = l.mutable_psroi_align_pooling_param();
    p->set_output_dim(dim);
    p->set_group_size(group);
    p->set_spatial_scale(scale);
    p->set_sample_num(samples);
  };
}

// Channel k holds 100 k + x + 10 y: each output shows which channel and where it sampled.
FeatureMap channelMap(int c, int h, int w) {
  FeatureMap f{1, c, h, w, {}};
  for (int k = 0; k < c; ++k)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) f.data.push_back(float(100 * k + x + 10 * y));
  return f;
}

TEST(PSROIAlignPooling, OneSampleAtEachBinCentreFromItsOwnChannel) {
  // An 8 x 8 region, bins of 4: samples at 2 and 6; output channel 1 reads channels 4..7.
  const std::vector<float> got =
      nrx_test::runRegionLayer("PSROIAlignPooling", psAlign(2, 2, 1.0f, 1), channelMap(8, 8, 8),
                               RegionRows{1, 5, {0, 0.0f, 0.0f, 7.0f, 7.0f}});
  EXPECT_EQ(got, (std::vector<float>{22, 126, 262, 366, 422, 526, 662, 766}));
}

TEST(PSROIAlignPooling, SamplesAtOrPastTheClampedEndDoNotCount) {
  // A 10 x 10 region on an 8 x 8 map: the lower and right bins clamp to 7 and their single
  // sample (at 7.5) does not count.
  const std::vector<float> got =
      nrx_test::runRegionLayer("PSROIAlignPooling", psAlign(1, 2, 1.0f, 1), channelMap(4, 8, 8),
                               RegionRows{1, 5, {0, 0.0f, 0.0f, 9.0f, 9.0f}});
  EXPECT_EQ(got, (std::vector<float>{27.5f, 0, 0, 0}));
  // Four samples per axis (at 6, 7, 8, 9 in the last bin): only the one at 6 counts.
  const std::vector<float> four =
      nrx_test::runRegionLayer("PSROIAlignPooling", psAlign(1, 2, 1.0f, 4), channelMap(4, 8, 8),
                               RegionRows{1, 5, {0, 0.0f, 0.0f, 9.0f, 9.0f}});
  EXPECT_NEAR(four[3], 300 + 6.0f + 60.0f, 1e-4);
}

TEST(PSROIAlignPooling, ChannelCountsAreReportedAndTooFewRefused) {
  for (int c : {5, 3}) {
    nrx_test::StderrCapture err;
    const auto run = [&] {
      return nrx_test::runRegionLayer("PSROIAlignPooling", psAlign(1, 2, 1.0f, 1),
                                      channelMap(c, 4, 4), RegionRows{1, 5, {0, 0, 0, 3, 3}});
    };
    if (c > 4) {
      EXPECT_EQ(run().size(), 4u);
    } else {
      EXPECT_THROW(run(), std::runtime_error);
    }
    EXPECT_NE(err.text().find("The psroi_align_poolng's input channel is " + std::to_string(c) +
                              ", but output_dim * pooled_height * pooled_width is 4."),
              std::string::npos);
  }
}

TEST(PSROIAlignPooling, TextFormDefaultsOneSample) {
  hpc::nrxwrapper::TokenTree tree;
  std::istringstream text("psroi_align_pooling_param { output_dim: 3 group_size: 2 }");
  ASSERT_TRUE(hpc::nrxwrapper::TokenParser::parse(text, tree));
  hpc::nrxwrapper::PSROIAlignPoolingParameter p;
  p.parseFromTokens(tree);
  EXPECT_EQ(p.output_dim, 3);
  EXPECT_EQ(p.group_size, 2);
  EXPECT_EQ(p.sample_num, 1);
  EXPECT_EQ(p.spatial_scale, 0.0f);
}

}  // namespace
