/*
 * Checks ROIAlignPooling, which takes the largest of several bilinear samples in a bin, in two
 * ways: against a plain reference loop on random maps, and against answers derived by hand on
 * linear and constant maps. Both go through runRegionLayer with a closure that sets the layer's
 * parameters. The remaining tests build a net by hand, because they look at what happens at build
 * time: which row lengths are reported or refused, and that a zero pooled size is refused.
 */
#include "nrxwrapper/layers/roialignpooling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "ov_test.h"
#include "support/net_builder.h"
#include "support/region_net.h"
#include "support/region_reference.h"

namespace {

using nrx_test::FeatureMap;
using nrx_test::RegionRows;

auto alignPooling(uint32_t pw, uint32_t ph, float scale, int samples) {
  return [=](caffe::LayerParameter& l) {
    auto* p = l.mutable_roi_align_pooling_param();
    p->set_pooled_w(pw);
    p->set_pooled_h(ph);
    p->set_spatial_scale(scale);
    p->set_sample_num(samples);
  };
}

// The tolerance is relative for values above 1 and absolute below, so values near zero are not
// held to an impossible precision. The size assertion returns early from this helper, which keeps
// the loop from reading past a short result.
void expectNear(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-5f * std::max(1.0f, std::fabs(want[i]))) << i;
}

TEST(ROIAlignPooling, MatchesThePlainLoop) {
  ov::test::Rng rng(3);
  // Five channels: one group of four and a remainder of one.
  const FeatureMap f{2, 5, 9, 11, rng.floats(2 * 5 * 9 * 11)};
  const RegionRows rows{5, 5, {0,    0.0f,  0.0f,  21.0f, 17.0f,   //
                               1,    3.3f,  2.7f,  12.9f, 9.1f,    //
                               1.9f, -6.0f, -4.0f, 5.5f,  7.25f,   // image 1, straddling
                               0,    6.2f,  6.1f,  6.4f,  6.3f,    // smaller than a cell
                               0,    30.0f, 2.0f,  40.0f, 8.0f}};  // right of the map: zeros
  struct Case {
    uint32_t pw, ph;
    float scale;
    int samples;
  };
  // Covers wide, tall, square and single-bin grids. The last case passes a sample count of 0 to
  // the layer and the reference alike, so the two must treat it the same way.
  for (const Case& k : {Case{2, 2, 0.5f, 1}, Case{3, 2, 0.5f, 2}, Case{4, 4, 0.5f, 3},
                        Case{1, 1, 1.0f, 2}, Case{2, 3, 0.5f, 0}}) {
    SCOPED_TRACE(testing::Message() << k.pw << "x" << k.ph << " s" << k.scale << " S" << k.samples);
    expectNear(
        nrx_test::runRegionLayer("ROIAlignPooling", alignPooling(k.pw, k.ph, k.scale, k.samples), f,
                                 rows),
        nrx_test::referenceRoiAlignPooling(f, rows, int(k.pw), int(k.ph), k.scale, k.samples));
  }
}

TEST(ROIAlignPooling, KnownAnswers) {
  // A linear map is reproduced exactly by bilinear sampling: v(x, y) = x + 10 y.
  FeatureMap f{1, 1, 8, 8, {}};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) f.data.push_back(float(x + 10 * y));
  // Corners count as inclusive: 0..5 spans 6 cells, so two bins are 3 wide with centres 1.5 and
  // 4.5, while a single bin of 6 has its two samples at 2 and 4.
  const RegionRows rows{1, 5, {0, 0.0f, 0.0f, 5.0f, 5.0f}};  // bins of 3 x 3 cells
  // One sample per bin: the bin's centre.
  EXPECT_EQ(nrx_test::runRegionLayer("ROIAlignPooling", alignPooling(2, 2, 1.0f, 1), f, rows),
            (std::vector<float>{1.5f + 15.0f, 4.5f + 15.0f, 1.5f + 45.0f, 4.5f + 45.0f}));
  // Two per axis: the largest is the one at two thirds along each axis.
  EXPECT_EQ(nrx_test::runRegionLayer("ROIAlignPooling", alignPooling(1, 1, 1.0f, 2), f, rows),
            (std::vector<float>{4.0f + 40.0f}));
  // A constant map gives the constant wherever a sample is taken.
  const FeatureMap k{1, 2, 4, 4, std::vector<float>(32, 2.5f)};
  // Two channels of 2 x 2 bins make the eight expected values.
  EXPECT_EQ(nrx_test::runRegionLayer("ROIAlignPooling", alignPooling(2, 2, 1.0f, 2), k,
                                     RegionRows{1, 5, {0, 0.0f, 0.0f, 2.0f, 2.0f}}),
            std::vector<float>(8, 2.5f));
}

// Both lengths print the same message, but rows of six still build, with one output per row, while
// rows of four make the build throw.
TEST(ROIAlignPooling, RecordsOtherThanFiveAreReportedShorterOnesRefused) {
  for (int values : {6, 4}) {
    nrx_test::NetBuilder b;
    b.input("data", {1, 1, 4, 4});
    b.input("rois", {2, values, 1, 1});
    alignPooling(2, 2, 1.0f, 1)(b.layer("pool", "ROIAlignPooling", {"data", "rois"}, {"out"}));
    // Has to exist before build() is called, since the message is printed during the build.
    nrx_test::StderrCapture err;
    if (values == 6) {
      nrx_test::EngineNet e = b.build();
      ASSERT_TRUE(e.ok);
      EXPECT_EQ(e.tensor("out")->n(), 2u);
    } else {
      EXPECT_THROW(b.build(), std::runtime_error);
    }
    EXPECT_NE(err.text().find("The channels of roi must be 5, but actually it is " +
                              std::to_string(values) + "."),
              std::string::npos);
    EXPECT_NE(err.text().find("[nrxwrapper/src/nrxwrapper/layers/roialignpooling: "),
              std::string::npos);
  }
}

TEST(ROIAlignPooling, ZeroPooledSizeIsRefused) {
  nrx_test::NetBuilder b;
  b.input("data", {1, 1, 4, 4});
  b.input("rois", {1, 5, 1, 1});
  // The height is valid, so the zero width alone must cause the refusal.
  alignPooling(0, 2, 1.0f, 1)(b.layer("pool", "ROIAlignPooling", {"data", "rois"}, {"out"}));
  EXPECT_THROW(b.build(), std::runtime_error);
}

}  // namespace
