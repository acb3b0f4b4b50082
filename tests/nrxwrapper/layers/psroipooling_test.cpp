#include "nrxwrapper/layers/psroipooling.h"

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

// Position-sensitive average pooling as the layer defines it, written out plainly in double.
std::vector<float> referencePsRoi(const FeatureMap& f, const RegionRows& rows, int D, int G,
                                  float s) {
  std::vector<float> out;
  for (int r = 0; r < rows.count; ++r) {
    const float* row = &rows.data[size_t(r) * rows.values];
    const int b = int(row[0]);
    const float sw = float(std::lround(row[1])) * s, sh = float(std::lround(row[2])) * s;
    const float rw = std::max(float(std::lround(row[3]) + 1) * s - sw, 0.1f);
    const float rh = std::max(float(std::lround(row[4]) + 1) * s - sh, 0.1f);
    const float bw = rw / float(G), bh = rh / float(G);
    for (int d = 0; d < D; ++d)
      for (int ph = 0; ph < G; ++ph)
        for (int pw = 0; pw < G; ++pw) {
          auto clampTo = [](long v, long hi) { return std::min(std::max(v, 0L), hi); };
          const long hs = clampTo(long(std::floor(sh + ph * bh)), f.h);
          const long he = clampTo(long(std::ceil(sh + (ph + 1) * bh)), f.h);
          const long ws = clampTo(long(std::floor(sw + pw * bw)), f.w);
          const long we = clampTo(long(std::ceil(sw + (pw + 1) * bw)), f.w);
          double sum = 0.0;
          const int c = (d * G + ph) * G + pw;
          for (long y = hs; y < he; ++y)
            for (long x = ws; x < we; ++x) sum += f.at(b, c, int(y), int(x));
          out.push_back(he > hs && we > ws ? float(sum / double((he - hs) * (we - ws))) : 0.0f);
        }
  }
  return out;
}

void setPsRoi(caffe::LayerParameter& l, int dim, int group, float scale) {
  auto* p = l.mutable_psroi_pooling_param();
  p->set_output_dim(dim);
  p->set_group_size(group);
  p->set_spatial_scale(scale);
}

RegionRows testRegions() {
  return RegionRows{5, 5, {0, 0.0f,  0.0f,  15.0f, 15.0f,   //
                           1, 3.2f,  2.0f,  9.6f,  12.4f,   //
                           1, -8.0f, -8.0f, 4.0f,  3.0f,    //
                           0, 30.0f, 30.0f, 40.0f, 41.0f,   // wholly outside: zeros
                           0, 6.0f,  6.0f,  6.0f,  6.0f}};  // one pixel: below 0.1 scaled
}

TEST(PSROIPooling, MatchesThePlainLoop) {
  for (auto [d, g, s] : {std::tuple{2, 3, 0.5f}, std::tuple{1, 2, 0.25f}, std::tuple{3, 1, 1.0f},
                         std::tuple{2, 2, 0.05f}}) {
    // Plain copies: a lambda may not capture structured bindings before C++20.
    const int dim = d, group = g;
    const float scale = s;
    SCOPED_TRACE(testing::Message() << dim << " " << group << " " << scale);
    ov::test::Rng rng(7);
    const int c = dim * group * group;
    const FeatureMap f{2, c, 8, 8, rng.floats(size_t(2) * c * 64)};
    const RegionRows rows = testRegions();
    const std::vector<float> got = nrx_test::runRegionLayer(
        "PSROIPooling", [&](caffe::LayerParameter& l) { setPsRoi(l, dim, group, scale); }, f, rows);
    const std::vector<float> want = referencePsRoi(f, rows, dim, group, scale);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << i;
  }
}

TEST(PSROIPooling, ChannelCountsOtherThanTheGridAreReportedAndFewerAreRefused) {
  for (int c : {1029, 1030, 1028}) {
    SCOPED_TRACE(c);
    nrx_test::NetBuilder b;
    b.input("data", {1, c, 3, 3});
    b.input("rois", {2, 5, 1, 1});
    setPsRoi(b.layer("pool", "PSROIPooling", {"data", "rois"}, {"out"}), 21, 7, 1.0f);
    nrx_test::StderrCapture err;
    if (c < 1029) {
      EXPECT_THROW(b.build(), std::runtime_error);
    } else {
      nrx_test::EngineNet e = b.build();
      ASSERT_TRUE(e.ok);
      const auto* out = e.tensor("out");
      EXPECT_EQ(out->w(), 7u);
      EXPECT_EQ(out->h(), 7u);
      EXPECT_EQ(out->c(), 21u);
      EXPECT_EQ(out->n(), 2u);
    }
    const bool reported =
        err.text().find(
            "[nrxwrapper/src/nrxwrapper/layers/psroipooling: 99] The psroi_poolng's "
            "input channel is " +
            std::to_string(c) + ", but output_dim * pooled_height * pooled_width is 1029.") !=
        std::string::npos;
    EXPECT_EQ(reported, c != 1029);
  }
}

TEST(PSROIPooling, ZeroOrNegativeSettingsAndShortRowsAreRefused) {
  struct Case {
    int dim, group;
    float scale;
    int rowValues;
  };
  for (const Case& k : {Case{0, 2, 1.0f, 5}, Case{2, 0, 1.0f, 5}, Case{-2, 2, 1.0f, 5},
                        Case{2, 2, 0.0f, 5}, Case{1, 2, 1.0f, 4}}) {
    nrx_test::NetBuilder b;
    b.input("data", {1, 4, 4, 4});
    b.input("rois", {1, k.rowValues, 1, 1});
    setPsRoi(b.layer("pool", "PSROIPooling", {"data", "rois"}, {"out"}), k.dim, k.group, k.scale);
    EXPECT_THROW(b.build(), std::runtime_error) << k.dim << " " << k.group << " " << k.scale;
  }
}

#ifdef OV_HAVE_DNN_ORACLE
TEST(PSROIPooling, AgreesWithOpenCvDnn) {
  namespace oracle = ov::test::oracle;
  for (auto [dim, group, scale] : {std::tuple{2, 3, 0.5f}, std::tuple{3, 2, 0.25f}}) {
    SCOPED_TRACE(testing::Message() << dim << " " << group << " " << scale);
    oracle::OracleNet net;
    net.addInput("data", 2, dim * group * group, 8, 8);
    net.addInput("rois", 5, 5, 1, 1);
    oracle::OracleLayer& l = net.addLayer("PSROIPooling", "pool", {"data", "rois"}, {"out"});
    setPsRoi(l.engine, dim, group, scale);
    // OpenCV takes the grid from group_size (pooled_w/pooled_h would make it plain ROI pooling).
    l.cv.set("group_size", group);
    l.cv.set("output_dim", dim);
    l.cv.set("spatial_scale", scale);
    oracle::OracleData data = oracle::makeData(net, 9);
    data.inputs[1] = testRegions().data;
    oracle::EngineRun run = oracle::buildEngine(net, data, {});
    oracle::runEngine(run, data);
    cv::dnn::Net cvNet = oracle::openCvNet(net, data);
    EXPECT_TRUE(oracle::blobsAgree(oracle::openCvBlobs(net, cvNet, {"out"}),
                                   oracle::engineBlobs(run, {"out"}), 1e-5));
  }
}
#endif

}  // namespace
