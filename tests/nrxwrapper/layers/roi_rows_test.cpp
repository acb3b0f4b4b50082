// Region rows are computed from camera frames: every pooling type must take whatever they hold
// without reading outside its inputs (the sanitizer leg checks that), pooling nothing for a row
// that names no image or has NaN corners, and refusing rows of fewer than five values.
#include "nrxwrapper/layers/roi_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "ov_test.h"
#include "support/region_net.h"

namespace {

using nrx_test::FeatureMap;
using nrx_test::RegionRows;

struct PoolingType {
  std::string type;
  std::function<void(caffe::LayerParameter&)> configure;
  int outputsPerRegion;  // for a map of 3 channels
};

std::vector<PoolingType> poolingTypes() {
  return {
      {"ROIPooling",
       [](caffe::LayerParameter& l) {
         l.mutable_roi_pooling_param()->set_pooled_w(2);
         l.mutable_roi_pooling_param()->set_pooled_h(2);
       },
       12},
      {"PSROIPooling",
       [](caffe::LayerParameter& l) {
         auto* p = l.mutable_psroi_pooling_param();
         p->set_output_dim(3);
         p->set_group_size(1);
         p->set_spatial_scale(1.0f);
       },
       3},
      {"ROIAlignPooling",
       [](caffe::LayerParameter& l) {
         l.mutable_roi_align_pooling_param()->set_pooled_w(2);
         l.mutable_roi_align_pooling_param()->set_pooled_h(2);
         l.mutable_roi_align_pooling_param()->set_sample_num(2);
       },
       12},
      {"ROIMaskPooling",
       [](caffe::LayerParameter& l) {
         auto* p = l.mutable_roi_mask_pooling_param();
         p->set_pooled_w(2);
         p->set_pooled_h(2);
         p->set_roi_scale(1.5f);
         p->set_mask_scale(0.5f);
       },
       12},
      {"ROIAlign",
       [](caffe::LayerParameter& l) {
         l.mutable_roi_align_param()->set_pooled_w(2);
         l.mutable_roi_align_param()->set_pooled_h(2);
       },
       12},
      {"PSROIAlignPooling",
       [](caffe::LayerParameter& l) {
         auto* p = l.mutable_psroi_align_pooling_param();
         p->set_output_dim(3);
         p->set_group_size(1);
         p->set_spatial_scale(1.0f);
         p->set_sample_num(2);
       },
       3},
  };
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Sixteen rows of five (80 floats, so the tensor ends where its allocation does): a usable row,
// then rows that must pool nothing, then rows with extreme but numeric coordinates.
const std::vector<std::vector<float>>& hostileRows() {
  static const std::vector<std::vector<float>> rows = {
      {0, 1.0f, 1.0f, 6.0f, 5.0f},          // usable
      {0, kNaN, 1.0f, 6.0f, 5.0f},          // NaN corners
      {1, 1.0f, 1.0f, 6.0f, kNaN},          //
      {kNaN, 1.0f, 1.0f, 6.0f, 5.0f},       // NaN batch index
      {-1.0f, 1.0f, 1.0f, 6.0f, 5.0f},      // batch index outside the batch
      {2.0f, 1.0f, 1.0f, 6.0f, 5.0f},       //
      {1e9f, 1.0f, 1.0f, 6.0f, 5.0f},       //
      {-1e30f, 1.0f, 1.0f, 6.0f, 5.0f},     //
      {kInf, 1.0f, 1.0f, 6.0f, 5.0f},       //
      {1, -1e30f, -1e30f, 1e30f, 1e30f},    // huge coordinates
      {1, 3e38f, 3e38f, 3.4e38f, 3.4e38f},  //
      {0, -kInf, -kInf, kInf, kInf},        //
      {1, 1e9f, 1e9f, -1e9f, -1e9f},        // inverted
      {0, -2e9f, 5.0f, -1e9f, 6.0f},        // far left
      {1, 2.0f, 3e9f, 4.0f, 4e9f},          // far below
      {1.9999f, 7.9f, 7.9f, 7.9f, 7.9f},    // image 1, last pixel
  };
  return rows;
}

TEST(RegionRows, HostileRowsPoolNothingOrStayFinite) {
  ov::test::Rng rng(21);
  const FeatureMap f{2, 3, 8, 8, rng.floats(2 * 3 * 8 * 8, 0.5f, 1.5f)};
  RegionRows rows{16, 5, {}};
  for (const auto& r : hostileRows()) rows.data.insert(rows.data.end(), r.begin(), r.end());
  for (const PoolingType& t : poolingTypes()) {
    SCOPED_TRACE(t.type);
    std::vector<float> out;
    ASSERT_NO_THROW(out = nrx_test::runRegionLayer(t.type, t.configure, f, rows));
    ASSERT_EQ(out.size(), size_t(16) * t.outputsPerRegion);
    // The usable row pools the same as when it is alone.
    RegionRows one{1, 5, hostileRows()[0]};
    const std::vector<float> alone = nrx_test::runRegionLayer(t.type, t.configure, f, one);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + t.outputsPerRegion), alone);
    bool anyNonZero = false;
    for (float v : alone) anyNonZero = anyNonZero || v != 0.0f;
    EXPECT_TRUE(anyNonZero);
    for (int r = 1; r < 16; ++r)
      for (int k = 0; k < t.outputsPerRegion; ++k) {
        const float v = out[size_t(r) * t.outputsPerRegion + k];
        if (r <= 8) {
          EXPECT_EQ(v, 0.0f) << "row " << r;
        } else {
          EXPECT_TRUE(std::isfinite(v)) << "row " << r;
        }
      }
  }
}

TEST(RegionRows, RowsOfFewerThanFiveValuesAreRefused) {
  const FeatureMap f{1, 3, 4, 4, std::vector<float>(48, 1.0f)};
  const RegionRows rows{4, 4, std::vector<float>(16, 0.0f)};
  for (const PoolingType& t : poolingTypes()) {
    nrx_test::StderrCapture err;  // some types report the row length first
    EXPECT_THROW(nrx_test::runRegionLayer(t.type, t.configure, f, rows), std::exception) << t.type;
  }
}

TEST(RegionRows, BatchIndexTruncatesTowardZeroInsideTheBatch) {
  uint32_t b = 99;
  EXPECT_TRUE(hpc::nrxwrapper::roi::batchIndex(-0.5f, 2, &b));
  EXPECT_EQ(b, 0u);
  EXPECT_TRUE(hpc::nrxwrapper::roi::batchIndex(1.9f, 2, &b));
  EXPECT_EQ(b, 1u);
  for (float v : {-1.0f, 2.0f, kNaN, kInf, -kInf, 16777216.0f})
    EXPECT_FALSE(hpc::nrxwrapper::roi::batchIndex(v, 2, &b)) << v;
}

}  // namespace
