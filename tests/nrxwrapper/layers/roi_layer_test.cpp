#include "nrxwrapper/layers/ext/roi_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nrxwrapper/tokenparser.h"
#include "ov_test.h"
#include "support/one_layer.h"

namespace {

using nrx_test::LayerInput;

constexpr int kSide = 6;

// 6 x 6 planes of v = 100 ch + 10 y + x.
std::vector<float> image(int n, int c) {
  std::vector<float> v;
  for (int b = 0; b < n; ++b)
    for (int k = 0; k < c; ++k)
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) v.push_back(float(1000 * b + 100 * k + 10 * y + x));
  return v;
}
float pixel(int b, int k, int y, int x) { return float(1000 * b + 100 * k + 10 * y + x); }

auto crop(int w, int h, int type, std::vector<float> cx = {}, std::vector<float> cy = {}) {
  return [=](caffe::LayerParameter& l) {
    auto* p = l.mutable_roi_param();
    p->set_crop_w(uint32_t(w));
    p->set_crop_h(uint32_t(h));
    p->set_type(type ? caffe::ROIParameter::INTERP_NEAREST : caffe::ROIParameter::INTERP_BILINEAR);
    for (float v : cx) p->add_center_x(v);
    for (float v : cy) p->add_center_y(v);
  };
}

// The window of centre i of sample b, channel k, as the output holds it.
std::vector<float> window(const std::vector<float>& out, int b, int i, int k, int channels,
                          int centres, int w, int h) {
  const size_t base = ((size_t(b) * centres + i) * channels + k) * size_t(w) * h;
  return std::vector<float>(out.begin() + long(base), out.begin() + long(base) + w * h);
}

// The window cut by hand: (x0, y0) its top-left image pixel, copied w x h pixels with zeros
// outside [0, xEnd) x [0, yEnd).
std::vector<float> expected(int b, int k, int x0, int y0, int w, int h, int xEnd, int yEnd) {
  std::vector<float> v;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int sx = x0 + x, sy = y0 + y;
      v.push_back(sx >= 0 && sy >= 0 && sx < xEnd && sy < yEnd ? pixel(b, k, sy, sx) : 0.0f);
    }
  return v;
}

TEST(ROI, WholePixelWindowsCopyExactlyWithZerosOutside) {
  struct Case {
    int type, w, h;
    float cx, cy;
    int x0, y0, xEnd, yEnd;
  };
  for (const Case& k : {
           Case{0, 4, 4, 3.0f, 3.0f, 1, 1, kSide - 1, kSide - 1},  // even window, whole pixel
           Case{0, 3, 3, 2.5f, 2.5f, 1, 1, kSide - 1, kSide - 1},  // odd window, half pixel
           Case{0, 4, 4, 0.0f, 0.0f, -2, -2, kSide - 1, kSide - 1},
           Case{1, 4, 4, 0.0f, 0.0f, -2, -2, kSide, kSide},
           // At the right edge bilinear copies one column less than nearest.
           Case{0, 4, 2, 5.0f, 3.0f, 3, 2, kSide - 1, kSide - 1},
           Case{1, 4, 2, 5.0f, 3.0f, 3, 2, kSide, kSide},
       }) {
    SCOPED_TRACE(testing::Message() << "type " << k.type << " centre " << k.cx << "," << k.cy);
    nrx_test::EngineNet e =
        nrx_test::runOneLayer("ROI", crop(k.w, k.h, k.type, {k.cx}, {k.cy}),
                              {LayerInput{"img", {1, 2, kSide, kSide}, image(1, 2)}});
    const std::vector<float> out = nrx_test::values(e.tensor("out"));
    ASSERT_EQ(out.size(), size_t(2) * k.w * k.h);
    for (int ch = 0; ch < 2; ++ch)
      EXPECT_EQ(window(out, 0, 0, ch, 2, 1, k.w, k.h),
                expected(0, ch, k.x0, k.y0, k.w, k.h, k.xEnd, k.yEnd))
          << "channel " << ch;
  }
}

TEST(ROI, BilinearWindowsBlendFourPixels) {
  // Top-left corner at (1.25, 0.5): a linear image is sampled exactly.
  nrx_test::EngineNet e =
      nrx_test::runOneLayer("ROI", crop(2, 2, 0, {2.25f}, {1.5f}),
                            {LayerInput{"img", {1, 1, kSide, kSide}, image(1, 1)}});
  EXPECT_EQ(nrx_test::values(e.tensor("out")), (std::vector<float>{6.25f, 7.25f, 16.25f, 17.25f}));
}

TEST(ROI, NearestWithTwoTopsWritesTheRoundingOffsets) {
  nrx_test::EngineNet e = nrx_test::runOneLayer(
      "ROI", crop(4, 4, 1, {2.3f, 4.5f}, {3.7f, 1.0f}),
      {LayerInput{"img", {1, 1, kSide, kSide}, image(1, 1)}}, {"out", "offsets"});
  const auto* t = e.tensor("offsets");
  EXPECT_EQ(t->c(), 4u);
  EXPECT_EQ(t->n(), 1u);
  const std::vector<float> o = nrx_test::values(t);
  // Corners (0.3, 1.7) and (2.5, -1): rounded to (0, 2) and (3, -1).
  EXPECT_NEAR(o[0], -0.3f, 1e-6);
  EXPECT_NEAR(o[1], 0.3f, 1e-6);
  EXPECT_EQ(o[2], 0.5f);
  EXPECT_EQ(o[3], 0.0f);
}

TEST(ROI, CentresFromTheSecondInputMayBeAnything) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Per sample: a usable centre, then NaN, huge and far-negative ones.
  const std::vector<float> centres = {3, 3, nan, 2,   1e30f,  1e30f, -3e9f, 2,  //
                                      2, 4, 3,   nan, -1e30f, 5,     5,     3e38f};
  for (int type : {0, 1}) {
    SCOPED_TRACE(type);
    nrx_test::EngineNet e =
        nrx_test::runOneLayer("ROI", crop(4, 4, type),
                              {LayerInput{"img", {2, 2, kSide, kSide}, image(2, 2)},
                               LayerInput{"c", {2, 8, 1, 1}, centres}});
    const auto* t = e.tensor("out");
    EXPECT_EQ(t->c(), 8u);  // 4 centres x 2 channels
    const std::vector<float> out = nrx_test::values(t);
    const int end = type ? kSide : kSide - 1;
    EXPECT_EQ(window(out, 0, 0, 1, 2, 4, 4, 4), expected(0, 1, 1, 1, 4, 4, end, end));
    EXPECT_EQ(window(out, 1, 0, 0, 2, 4, 4, 4), expected(1, 0, 0, 2, 4, 4, end, end));
    for (int b = 0; b < 2; ++b)
      for (int i = 1; i < 4; ++i)
        for (int k = 0; k < 2; ++k)
          EXPECT_EQ(window(out, b, i, k, 2, 4, 4, 4), std::vector<float>(16, 0.0f))
              << b << " " << i << " " << k;
  }
}

TEST(ROI, UnusableSettingsAreRefused) {
  const LayerInput img{"img", {2, 1, kSide, kSide}, image(2, 1)};
  EXPECT_THROW(nrx_test::runOneLayer("ROI", crop(0, 4, 0, {1}, {1}), {img}), std::invalid_argument);
  EXPECT_THROW(nrx_test::runOneLayer("ROI", crop(4, 4, 0, {1, 2}, {1}), {img}),
               std::invalid_argument);
  EXPECT_THROW(nrx_test::runOneLayer("ROI", crop(4, 4, 0), {img}), std::invalid_argument);
  // Centres for one sample of two.
  EXPECT_THROW(nrx_test::runOneLayer("ROI", crop(4, 4, 0),
                                     {img, LayerInput{"c", {1, 4, 1, 1}, std::vector<float>(4)}}),
               std::invalid_argument);
  // crop sizes beyond int32 read as negative.
  EXPECT_THROW(nrx_test::runOneLayer("ROI", crop(-5, 4, 0, {1}, {1}), {img}),
               std::invalid_argument);
}

TEST(ROI, AnUnknownInterpolationTypeThrowsInsteadOfExiting) {
  hpc::nrxwrapper::Tensor in(false), out(false);
  in.reshape(4, 4, 1, 1);
  ROIParameter p;
  p.crop_w = p.crop_h = 2;
  p.center_x = {1};
  p.center_y = {1};
  p.type = 5;
  p.bottoms = {&in};
  p.tops = {&out};
  ROI layer;
  layer.param = &p;
  layer.bottoms = {&in};
  layer.tops = {&out};
  try {
    layer.init();
    ADD_FAILURE() << "init accepted type 5";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unknown interpolation type.\n");
  }
}

TEST(ROI, TextFormReportsWhatItCannotRead) {
  hpc::nrxwrapper::TokenTree tree;
  std::istringstream text(
      "roi_param { crop_w: 8 type: INTERP_CUBIC center_x: 1 center_x: two center_y: 3 }");
  ASSERT_TRUE(hpc::nrxwrapper::TokenParser::parse(text, tree));
  ov::test::LogCapture log;
  ROIParameter p;
  p.type = 1;
  p.parseFromTokens(tree);
  EXPECT_EQ(p.crop_w, 8);
  EXPECT_EQ(p.crop_h, 0);
  EXPECT_EQ(p.type, 1);  // unchanged
  EXPECT_EQ(p.center_x, (std::vector<float>{1, 0}));
  EXPECT_EQ(p.center_y, std::vector<float>{3});
  EXPECT_EQ(log.count("[sdk_model/src/NRX_ext/roi_layer line #117] crop_h get value failed"), 1u);
  EXPECT_EQ(log.count("[sdk_model/src/NRX_ext/roi_layer line #131] : roi_paramter type got wrong!"),
            1u);
  EXPECT_EQ(log.count("[sdk_model/src/NRX_ext/roi_layer line #140] center_x get value failed"), 1u);

  std::istringstream nearest("roi_param { crop_w: 2 crop_h: 2 type: INTERP_NEAREST }");
  hpc::nrxwrapper::TokenTree t2;
  ASSERT_TRUE(hpc::nrxwrapper::TokenParser::parse(nearest, t2));
  ROIParameter q;
  q.parseFromTokens(t2);
  EXPECT_EQ(q.type, 1);
}

}  // namespace
