/*
 * Checks ROIPooling, max pooling of a region rounded to whole cells, against a plain loop written
 * here and, where OV_HAVE_DNN_ORACLE is defined, against OpenCV's DNN module. The value tests
 * share testRegions, whose rows hold six values to show that the layer steps by the row length and
 * reads the first five. The other tests use NetBuilder directly to check the output shape and the
 * refusal of short rows, zero pooled sizes and scales that are not positive.
 */
#include "nrxwrapper/layers/roipooling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "ov_test.h"
#include "support/net_builder.h"
#include "support/region_net.h"
#ifdef OV_HAVE_DNN_ORACLE
#include "support/dnn_oracle.h"
#endif

namespace {

using nrx_test::FeatureMap;
using nrx_test::RegionRows;

// Max pooling of each region as the layer defines it, written out plainly.
std::vector<float> referenceRoiPooling(const FeatureMap& f, const RegionRows& rows, int pw, int ph,
                                       float scale) {
  // Output order is region, channel, bin row, bin column, the order in which the layer's values
  // are compared.
  std::vector<float> out;
  for (int r = 0; r < rows.count; ++r) {
    const float* row = &rows.data[size_t(r) * rows.values];
    const int b = int(row[0]);
    // Corners are rounded to the nearest cell, halves away from zero, before the bins are laid
    // out.
    const long x1 = std::lround(row[1] * scale), y1 = std::lround(row[2] * scale);
    const long x2 = std::lround(row[3] * scale), y2 = std::lround(row[4] * scale);
    // Both corners are inclusive, hence the + 1; an inverted region still gets an extent of one
    // cell. Scaled corners 0 and 5.6 round to 0 and 6, so three bins share 7 columns and binW is
    // 2.33.
    const float binW = float(std::max(x2 - x1 + 1, 1L)) / float(pw);
    const float binH = float(std::max(y2 - y1 + 1, 1L)) / float(ph);
    for (int c = 0; c < f.c; ++c)
      for (int py = 0; py < ph; ++py)
        for (int px = 0; px < pw; ++px) {
          auto clampTo = [](long v, long hi) { return std::min(std::max(v, 0L), hi); };
          // Starts round down and ends round up, so neighbouring bins may share cells: with binW
          // 2.33 the three bins read columns 0..2, 2..4 and 4..6. The end is exclusive, which is
          // why the upper clamp is the map size and not the last index.
          const long hs = clampTo(long(std::floor(py * binH)) + y1, f.h);
          const long he = clampTo(long(std::ceil((py + 1) * binH)) + y1, f.h);
          const long ws = clampTo(long(std::floor(px * binW)) + x1, f.w);
          const long we = clampTo(long(std::ceil((px + 1) * binW)) + x1, f.w);
          // A bin with no cell inside the map gives 0. The third test region starts at column -3
          // after scaling; with three bins of two columns its first bin ends at -1, and both ends
          // clamp to 0.
          float m = 0.0f;
          if (he > hs && we > ws) {
            // Starting from minus infinity lets a bin of negative values keep its negative
            // maximum.
            m = -INFINITY;
            for (long y = hs; y < he; ++y)
              for (long x = ws; x < we; ++x) m = std::max(m, f.at(b, c, int(y), int(x)));
          }
          out.push_back(m);
        }
  }
  return out;
}

FeatureMap randomFeatures(int n, int c, int h, int w, uint32_t seed) {
  ov::test::Rng rng(seed);
  return FeatureMap{n, c, h, w, rng.floats(size_t(n) * c * h * w)};
}

// Regions inside, straddling and outside a 12 x 10 image (scaled by 0.5 onto the map), with
// coordinates whose scaled values are never halves; rows of six values (the sixth unread).
RegionRows testRegions() {
  return RegionRows{6, 6, {0, 0.0f,  0.0f,  11.2f, 9.4f,  99.0f,  //
                           1, 2.2f,  4.0f,  6.2f,  8.6f,  -7.0f,  //
                           0, -6.2f, -4.4f, 3.4f,  2.2f,  0.0f,   //
                           1, 8.2f,  0.4f,  30.4f, 30.2f, 0.0f,   //
                           0, 40.2f, 40.2f, 60.2f, 44.6f, 0.0f,   //
                           1, 5.0f,  5.0f,  5.0f,  5.0f,  0.0f}};
}

void setRoiPooling(caffe::LayerParameter& l, uint32_t pw, uint32_t ph, float scale) {
  auto* p = l.mutable_roi_pooling_param();
  p->set_pooled_w(pw);
  p->set_pooled_h(ph);
  p->set_spatial_scale(scale);
}

TEST(ROIPooling, MatchesThePlainLoopOverRegionsInsideStraddlingAndOutside) {
  const FeatureMap f = randomFeatures(2, 3, 8, 8, 11);
  const RegionRows rows = testRegions();
  for (auto [w, h] : {std::pair{3, 2}, std::pair{1, 1}, std::pair{4, 5}}) {
    const int pw = w, ph = h;  // a lambda may not capture structured bindings before C++20
    SCOPED_TRACE(testing::Message() << pw << "x" << ph);
    const std::vector<float> got = nrx_test::runRegionLayer(
        "ROIPooling", [&](caffe::LayerParameter& l) { setRoiPooling(l, pw, ph, 0.5f); }, f, rows);
    EXPECT_EQ(got, referenceRoiPooling(f, rows, pw, ph, 0.5f));
  }
}

TEST(ROIPooling, ShapeIsPooledGridTimesChannelsTimesRegions) {
  nrx_test::NetBuilder b;
  b.input("data", {2, 3, 8, 8});
  b.input("rois", {6, 5, 1, 1});
  // Three columns by two rows, unequal on purpose, so a swap of width and height would show in the
  // checks below.
  setRoiPooling(b.layer("pool", "ROIPooling", {"data", "rois"}, {"out"}), 3, 2, 1.0f);
  nrx_test::EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  const auto* out = e.tensor("out");
  EXPECT_EQ(out->w(), 3u);
  EXPECT_EQ(out->h(), 2u);
  EXPECT_EQ(out->c(), 3u);
  EXPECT_EQ(out->n(), 6u);
}

TEST(ROIPooling, RowsShorterThanFiveAreReportedAndRefused) {
  nrx_test::NetBuilder b;
  b.input("data", {1, 2, 4, 4});
  b.input("rois", {4, 4, 1, 1});
  setRoiPooling(b.layer("pool", "ROIPooling", {"data", "rois"}, {"out"}), 2, 2, 1.0f);
  // Placed before build(), because the message has to be caught while the net is being built.
  nrx_test::StderrCapture err;
  EXPECT_THROW(b.build(), std::runtime_error);
  EXPECT_NE(err.text().find("[nrxwrapper/src/nrxwrapper/layers/roipooling: 75] The channels of "
                            "roi must equal to or be greater than 5, but actually it is 4."),
            std::string::npos);
}

TEST(ROIPooling, MissingPooledSizeOrScaleIsRefusedWhenParsed) {
  // Each tuple spoils one value and leaves the other two valid, so the three conditions are tested
  // separately.
  for (auto [pw, ph, scale] : {std::tuple{0u, 2u, 1.0f}, std::tuple{2u, 0u, 1.0f},
                               std::tuple{2u, 2u, 0.0f}, std::tuple{2u, 2u, -1.0f}}) {
    nrx_test::NetBuilder b;
    b.input("data", {1, 1, 4, 4});
    b.input("rois", {1, 5, 1, 1});
    setRoiPooling(b.layer("pool", "ROIPooling", {"data", "rois"}, {"out"}), pw, ph, scale);
    EXPECT_THROW(b.build(), std::runtime_error) << pw << " " << ph << " " << scale;
  }
}

#ifdef OV_HAVE_DNN_ORACLE
TEST(ROIPooling, AgreesWithOpenCvDnn) {
  namespace oracle = ov::test::oracle;
  for (auto [pw, ph, scale] :
       {std::tuple{3, 2, 0.5f}, std::tuple{2, 2, 1.0f}, std::tuple{5, 3, 0.25f}}) {
    SCOPED_TRACE(testing::Message() << pw << "x" << ph << " scale " << scale);
    oracle::OracleNet net;
    net.addInput("data", 2, 3, 8, 8);
    net.addInput("rois", 6, 5, 1, 1);
    oracle::OracleLayer& l = net.addLayer("ROIPooling", "pool", {"data", "rois"}, {"out"});
    // The same three settings are given to both sides, once as protobuf fields and once as OpenCV
    // layer parameters; they have to stay in step or the comparison means nothing.
    setRoiPooling(l.engine, uint32_t(pw), uint32_t(ph), scale);
    l.cv.set("pooled_w", pw);
    l.cv.set("pooled_h", ph);
    l.cv.set("spatial_scale", scale);
    oracle::OracleData data = oracle::makeData(net, 5);
    const RegionRows rows = testRegions();
    // Index 1 is "rois", the second input added. Its generated values are replaced with real
    // region rows.
    data.inputs[1].clear();
    for (int r = 0; r < rows.count; ++r)
      for (int k = 0; k < 5; ++k) data.inputs[1].push_back(rows.data[size_t(r) * 6 + k]);
    oracle::EngineRun run = oracle::buildEngine(net, data, {});
    oracle::runEngine(run, data);
    cv::dnn::Net cvNet = oracle::openCvNet(net, data);
    EXPECT_TRUE(oracle::blobsAgree(oracle::openCvBlobs(net, cvNet, {"out"}),
                                   oracle::engineBlobs(run, {"out"}), 1e-6));
  }
}
#endif

}  // namespace
