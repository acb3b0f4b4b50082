/*
 * Checks ROIMaskPooling, max pooling over a rescaled region that can be cut to one half or have
 * its centre masked out. MaskSettings carries the parameters of a case, maskPooling turns them
 * into the closure runRegionLayer needs, and results are compared with hand-derived answers on a 4
 * x 4 ramp or with a plain reference loop on random maps. Invalid pooled sizes must make the run
 * throw.
 */
#include "nrxwrapper/layers/roimaskpooling.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "ov_test.h"
#include "support/net_builder.h"
#include "support/region_net.h"
#include "support/region_reference.h"

namespace {

using nrx_test::FeatureMap;
using nrx_test::RegionRows;

// The defaults describe a plain 2 x 2 pooling: no scaling, the whole region, no mask. A test
// changes just the field it is about.
struct MaskSettings {
  int pw = 2, ph = 2;
  float scale = 1.0f;
  int half = 0;
  float roiScale = 1.0f, maskScale = 0.0f;
};

auto maskPooling(const MaskSettings& s) {
  return [=](caffe::LayerParameter& l) {
    auto* p = l.mutable_roi_mask_pooling_param();
    p->set_pooled_w(s.pw);
    p->set_pooled_h(s.ph);
    p->set_spatial_scale(s.scale);
    p->set_half_part(s.half);
    p->set_roi_scale(s.roiScale);
    p->set_mask_scale(s.maskScale);
  };
}

// 4 x 4 map of 0..15 (row-major).
FeatureMap ramp4() {
  FeatureMap f{1, 1, 4, 4, {}};
  for (int i = 0; i < 16; ++i) f.data.push_back(float(i));
  return f;
}

TEST(ROIMaskPooling, KnownAnswers) {
  // In the first case the bins cover rows and columns -1..1 and 2..4, clamped to 0..1 and 2..3.
  // Their maxima sit at the lower right cell: row 1, column 1 holds 5, and row 3, column 3 holds
  // 15.
  const RegionRows whole{1, 5, {0, 0.0f, 0.0f, 3.0f, 3.0f}};
  // The extent -0.5..3.5 rounds to -1..4: bins of three cells, clamped to the quarters.
  EXPECT_EQ(nrx_test::runRegionLayer("ROIMaskPooling", maskPooling({}), ramp4(), whole),
            (std::vector<float>{5, 7, 13, 15}));
  // Left half: -0.5..1.5 rounds to -1..2, bins of two columns: 0 (clamped) and 1..2.
  MaskSettings left;
  left.half = 1;
  EXPECT_EQ(nrx_test::runRegionLayer("ROIMaskPooling", maskPooling(left), ramp4(), whole),
            (std::vector<float>{4, 6, 12, 14}));
  // A map of negative values with the central half masked: bins touching the mask give 0.
  FeatureMap negative = ramp4();
  // Values become -100..-85. A masked cell counts as 0, which now beats the unmasked cells; on the
  // original ramp the larger positive values could hide the mask.
  for (float& v : negative.data) v -= 100.0f;
  MaskSettings masked;
  masked.maskScale = 0.5f;
  EXPECT_EQ(nrx_test::runRegionLayer("ROIMaskPooling", maskPooling(masked), negative, whole),
            (std::vector<float>{0, 0, 0, 0}));
  // A region beyond the map pools 0.
  EXPECT_EQ(nrx_test::runRegionLayer("ROIMaskPooling", maskPooling({}), ramp4(),
                                     RegionRows{1, 5, {0, 9.0f, 9.0f, 12.0f, 12.0f}}),
            (std::vector<float>{0, 0, 0, 0}));
}

TEST(ROIMaskPooling, MatchesThePlainLoop) {
  ov::test::Rng rng(8);
  const FeatureMap f{2, 3, 10, 12, rng.floats(2 * 3 * 10 * 12)};
  const RegionRows rows{4, 5, {0, 2.0f,  3.0f,  15.0f, 12.0f,  //
                               1, 0.4f,  0.6f,  23.4f, 19.2f,  //
                               1, -5.0f, 7.0f,  4.0f,  30.0f,  //
                               0, 10.0f, 10.0f, 10.0f, 10.0f}};
  // The cases pair half settings 0, 2, 3 and 4 with enlarged, shrunk and unchanged regions, with
  // and without a mask; setting 1 is covered by the known answers.
  for (const MaskSettings& s :
       {MaskSettings{2, 2, 0.5f, 0, 1.0f, 0.0f}, MaskSettings{3, 2, 0.5f, 2, 1.3f, 0.4f},
        MaskSettings{2, 3, 0.5f, 3, 0.8f, 0.0f}, MaskSettings{1, 4, 0.5f, 4, 1.5f, 0.6f}}) {
    SCOPED_TRACE(testing::Message() << "half " << s.half << " mask " << s.maskScale);
    // Compared exactly, without a tolerance: max pooling picks stored values and does no
    // arithmetic on them.
    EXPECT_EQ(nrx_test::runRegionLayer("ROIMaskPooling", maskPooling(s), f, rows),
              nrx_test::referenceRoiMaskPooling(f, rows, s.pw, s.ph, s.scale, s.half, s.roiScale,
                                                s.maskScale));
  }
}

TEST(ROIMaskPooling, ZeroOrNegativePooledSizesAreRefused) {
  // One bad axis at a time, so a check on the width alone or the height alone would not pass.
  for (auto [pw, ph] : {std::pair{0, 2}, std::pair{2, -1}}) {
    MaskSettings s;
    s.pw = pw;
    s.ph = ph;
    EXPECT_THROW(nrx_test::runRegionLayer("ROIMaskPooling", maskPooling(s), ramp4(),
                                          RegionRows{1, 5, {0, 0, 0, 3, 3}}),
                 std::runtime_error);
  }
}

}  // namespace
