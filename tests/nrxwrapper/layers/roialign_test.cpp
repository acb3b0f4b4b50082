/*
 * Checks ROIAlign pooling against values worked out by hand, and the input and output counts its
 * parser accepts. A small closure fills the protobuf parameter, then runRegionLayer runs the layer
 * on a feature map and a list of region rows and returns the pooled values. Expected results come
 * from two maps whose bin maxima are easy to derive: one rising along both axes and one with a
 * single peak. The parser test calls parseFromCaffe directly on hand-set tensor lists, without
 * building a net.
 */
#include "nrxwrapper/layers/roialign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "ov_test.h"
#include "support/net_builder.h"
#include "support/region_net.h"

namespace {

using hpc::nrxwrapper::ROIAlignLayerParameter;
using hpc::nrxwrapper::Tensor;
using nrx_test::FeatureMap;
using nrx_test::RegionRows;

// Captures by value, so the returned closure stays valid after these arguments are gone.
auto roiAlign(uint32_t pw, uint32_t ph, float scale) {
  return [=](caffe::LayerParameter& l) {
    auto* p = l.mutable_roi_align_param();
    p->set_pooled_w(pw);
    p->set_pooled_h(ph);
    p->set_spatial_scale(scale);
  };
}

// v(x, y) = x + 10 y + 100 ch: increasing along both axes, so a bin's maximum is the value at
// its far corner (clamped into the map), which bilinear interpolation reproduces.
FeatureMap linearMap(int c, int h, int w) {
  FeatureMap f{1, c, h, w, {}};
  for (int k = 0; k < c; ++k)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) f.data.push_back(float(x + 10 * y + 100 * k));
  return f;
}

TEST(ROIAlign, BinMaximaOfAnIncreasingMapSitAtTheFarCorners) {
  const FeatureMap f = linearMap(2, 7, 9);
  const RegionRows rows{4, 5, {0, 0.0f, 0.0f, 4.0f,  4.0f,     // integral bin edges
                               0, 1.3f, 0.7f, 6.1f,  5.9f,     // fractional edges
                               0, 5.5f, 4.5f, 12.0f, 11.0f,    // past the right and lower edges
                               0, 2.2f, 2.4f, 2.3f,  2.45f}};  // no integer point inside
  for (auto [pw, ph, scale] :
       {std::tuple{2u, 2u, 1.0f}, std::tuple{3u, 2u, 0.8f}, std::tuple{1u, 3u, 1.0f}}) {
    SCOPED_TRACE(testing::Message() << pw << "x" << ph << " scale " << scale);
    const std::vector<float> got =
        nrx_test::runRegionLayer("ROIAlign", roiAlign(pw, ph, scale), f, rows);
    // Walks the output in region, channel, row, column order; the check after the loops then shows
    // that no values are left over.
    size_t i = 0;
    for (int r = 0; r < rows.count; ++r) {
      const float* row = &rows.data[size_t(r) * 5];
      const float sx = scale * row[1], sy = scale * row[2];
      const float bw = std::max(scale * row[3] - sx, 0.0f) / float(pw);
      const float bh = std::max(scale * row[4] - sy, 0.0f) / float(ph);
      for (int c = 0; c < f.c; ++c)
        for (uint32_t y = 0; y < ph; ++y)
          for (uint32_t x = 0; x < pw; ++x, ++i) {
            // For the third region in 2 x 2 bins at scale 1, bw is (12 - 5.5) / 2 = 3.25, so the
            // first far edge 8.75 is clamped to column 8; the row 4.5 + 3.25 = 7.75 is clamped to
            // 6, giving 8 + 60 = 68 in channel 0.
            const float xb = std::min(sx + bw * float(x + 1), float(f.w - 1));
            const float yb = std::min(sy + bh * float(y + 1), float(f.h - 1));
            EXPECT_NEAR(got[i], xb + 10 * yb + 100 * c, 1e-4) << "region " << r;
          }
    }
    EXPECT_EQ(i, got.size());
  }
}

TEST(ROIAlign, InteriorMaximumAndIntegralCorners) {
  // A peak at (3, 3): a bin containing it returns the peak; one whose corners are integral
  // returns the map's maximum over those whole rows and columns.
  FeatureMap peak{1, 1, 7, 7, {}};
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) peak.data.push_back(-float((x - 3) * (x - 3) + (y - 3) * (y - 3)));
  EXPECT_EQ(nrx_test::runRegionLayer("ROIAlign", roiAlign(1, 1, 1.0f), peak,
                                     RegionRows{1, 5, {0, 0.5f, 0.5f, 5.5f, 5.5f}}),
            std::vector<float>{0.0f});
  // Bins cover 0..2 and 2..4 on both axes. Their points nearest the peak are (2, 2) at -2, (3, 2)
  // and (2, 3) at -1, and the peak itself at 0.
  EXPECT_EQ(nrx_test::runRegionLayer("ROIAlign", roiAlign(2, 2, 1.0f), peak,
                                     RegionRows{1, 5, {0, 0.0f, 0.0f, 4.0f, 4.0f}}),
            (std::vector<float>{-2.0f, -1.0f, -1.0f, 0.0f}));
}

TEST(ROIAlign, ParsingRefusesOtherBottomAndTopCounts) {
  caffe::LayerParameter l;
  roiAlign(2, 2, 1.0f)(l);
  Tensor a, b, c;
  ROIAlignLayerParameter p;
  p.bottoms = {&a};
  p.tops = {&c};
  EXPECT_THROW(
      {
        try {
          p.parseFromCaffe(l);
        } catch (const std::invalid_argument& e) {
          // Checks the text, then rethrows so that EXPECT_THROW still sees the exception type.
          EXPECT_STREQ(e.what(), "ROIAlign: The number of bottoms must be 2");
          throw;
        }
      },
      std::invalid_argument);
  // Two bottoms now, so the parser gets past that check and reaches the one on the tops.
  p.bottoms = {&a, &b};
  p.tops = {&c, &a};
  try {
    p.parseFromCaffe(l);
    ADD_FAILURE() << "two tops accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "ROIAlign: The number of tops must be 1");
  }
  p.tops = {&c};
  EXPECT_NO_THROW(p.parseFromCaffe(l));
  EXPECT_EQ(p.pooled_w, 2);
}

}  // namespace
