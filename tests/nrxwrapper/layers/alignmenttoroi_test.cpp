/*
 * Checks that AlignmentToRoi turns 212 landmark values per image into one mouth box and two eye
 * boxes. referenceBoxes recomputes the boxes independently, syntheticLandmarks supplies plausible
 * faces, and boxesNet wraps the layer in a net whose input must be filled before forward().
 * Hand-worked mouth boxes come first, then several images at once, then the refused shapes. The
 * last test chains the layer into two pooling layers and compares their outputs with reference
 * loops fed from the same recomputed boxes.
 */
#include "nrxwrapper/layers/alignmenttoroi.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// One image's landmarks as 106 interleaved x, y pairs: point k sits at 2k and 2k + 1.
struct Points {
  std::vector<float> v = std::vector<float>(212, 0.0f);
  void set(int k, float x, float y) {
    v[2 * size_t(k)] = x;
    v[2 * size_t(k) + 1] = y;
  }
};

// The three boxes of each image, written out plainly.
std::vector<RegionRows> referenceBoxes(const std::vector<float>& all, int n, float mouthScale,
                                       float eyeScale, int maxW, int maxH) {
  // Index 0 is the mouth, 1 and 2 are the eyes, matching the order of the layer's tops. Each row
  // holds the image index, then x1, y1, x2, y2.
  std::vector<RegionRows> boxes(3, RegionRows{n, 5, {}});
  for (int i = 0; i < n; ++i) {
    const float* p = &all[size_t(i) * 212];
    auto x = [p](int k) { return p[2 * k]; };
    auto y = [p](int k) { return p[2 * k + 1]; };
    // The far corner is taken from the unclamped near corner, so a box cut at the left or top edge
    // gets smaller instead of sliding inwards. With x1 = -20 and s = 60 the row runs from 0 to 40,
    // not to 60. Coordinates are truncated to whole pixels after clamping.
    auto emit = [&](int which, float x1, float y1, float s) {
      const float row[5] = {
          float(i), x1 < 0 ? 0.0f : float(int(x1)), y1 < 0 ? 0.0f : float(int(y1)),
          float(int(std::min(x1 + s, float(maxW)))), float(int(std::min(y1 + s, float(maxH))))};
      boxes[which].data.insert(boxes[which].data.end(), row, row + 5);
    };
    // The box is a square, 1.5 times the larger of mouth width and height before scaling. The
    // tests compare truncated coordinates exactly, so a different order of float operations could
    // move a value across a whole number and change a row.
    const float ms = mouthScale * (std::max(x(90) - x(84), y(93) - y(87)) * 1.5f);
    emit(0, (x(84) + x(90)) * 0.5f - ms * 0.5f, (y(87) + y(93)) * 0.5f - ms * 0.5f, ms);
    // Each eye corner takes the smaller x of two landmarks, while the height comes from one top
    // and one bottom point. The scale is multiplied in double and rounded to float once, at the
    // end.
    auto eye = [&](int which, int a0, int a1, int b0, int b1, int top, int bottom) {
      const float xa = std::min(x(a0), x(a1)), xb = std::min(x(b0), x(b1));
      const float s =
          float(double(std::max(xb - xa, y(bottom) - y(top))) * (double(eyeScale) * 1.2));
      emit(which, (xa + xb) * 0.5f - s * 0.5f, (y(top) + y(bottom)) * 0.5f - s * 0.5f, s);
    };
    eye(1, 33, 52, 37, 55, 35, 73);
    eye(2, 38, 58, 42, 61, 40, 76);
  }
  return boxes;
}

// A face in a 64 x 64 image: eyes and mouth around their usual places, seeded jitter.
std::vector<float> syntheticLandmarks(int n, uint32_t seed) {
  ov::test::Rng rng(seed);
  std::vector<float> all;
  for (int i = 0; i < n; ++i) {
    Points p;
    // Landmarks that no box uses keep this noise, so reading a wrong index is likely to change a
    // box. It must run before the set() calls, which overwrite the points that matter.
    for (float& v : p.v) v = rng.uniform(8.0f, 56.0f);
    auto j = [&rng](float v) { return v + rng.uniform(-1.5f, 1.5f); };
    p.set(33, j(14), j(22));
    p.set(52, j(16), j(23));
    p.set(37, j(28), j(22));
    p.set(55, j(27), j(24));
    p.set(35, j(21), j(19));
    p.set(73, j(21), j(26));
    p.set(38, j(36), j(22));
    p.set(58, j(37), j(24));
    p.set(42, j(50), j(22));
    p.set(61, j(49), j(23));
    p.set(40, j(43), j(19));
    p.set(76, j(43), j(26));
    // With a jitter of 1.5 either way the mouth is 17 to 23 wide but only 8 to 14 high, so its
    // width decides the box size here.
    p.set(84, j(22), j(46));
    p.set(90, j(42), j(46));
    p.set(87, j(32), j(41));
    p.set(93, j(32), j(52));
    all.insert(all.end(), p.v.begin(), p.v.end());
  }
  return all;
}

nrx_test::EngineNet boxesNet(int n, const caffe::AlignmentToROIParameter& settings) {
  nrx_test::NetBuilder b;
  b.input("points", {n, 212, 1, 1});
  *b.layer("boxes", "AlignmentToRoi", {"points"}, {"mouth", "eye1", "eye2"})
       .mutable_alignment_to_roi_param() = settings;
  return b.build();
}

// The mouth is 20 wide and 10 high, centred at y = 75. For x from 40 to 60 at scale 1 the side is
// 20 * 1.5 = 30, giving 35..65 by 60..90. The last case would reach x = 265 and stops at 256, the
// limit that applies when no maximum width is set.
TEST(AlignmentToRoi, MouthBoxExamples) {
  struct Case {
    float x84, x90, mouthScale;
    std::vector<float> row;
  };
  for (const Case& k :
       {Case{40, 60, 1.0f, {0, 35, 60, 65, 90}}, Case{0, 20, 2.0f, {0, 0, 45, 40, 105}},
        Case{230, 250, 1.0f, {0, 225, 60, 255, 90}}, Case{240, 260, 1.0f, {0, 235, 60, 256, 90}}}) {
    Points p;
    p.set(84, k.x84, 0);
    p.set(90, k.x90, 0);
    // Only the y of points 87 and 93 enters the mouth box, so their x can stay 0.
    p.v[2 * 87 + 1] = 70;
    p.v[2 * 93 + 1] = 80;
    caffe::AlignmentToROIParameter s;
    s.set_mouth_scale(k.mouthScale);
    nrx_test::EngineNet e = boxesNet(1, s);
    ASSERT_TRUE(e.ok);
    nrx_test::fill(e.tensor("points"), p.v);
    e.net->forward();
    EXPECT_EQ(nrx_test::values(e.tensor("mouth")), k.row) << k.x84;
  }
}

TEST(AlignmentToRoi, EveryImageGetsItsRowsInAllThreeTops) {
  const std::vector<float> points = syntheticLandmarks(3, 4);
  caffe::AlignmentToROIParameter s;
  s.set_mouth_scale(1.2f);
  s.set_eye_scale(0.9f);
  s.set_max_width(60);
  // A mouth about 20 wide gives a side near 36 around y = 46.5, so its lower edge passes 50 and
  // the height limit takes effect.
  s.set_max_height(50);
  nrx_test::EngineNet e = boxesNet(3, s);
  ASSERT_TRUE(e.ok);
  nrx_test::fill(e.tensor("points"), points);
  e.net->forward();
  const std::vector<RegionRows> want = referenceBoxes(points, 3, 1.2f, 0.9f, 60, 50);
  // k advances with the top names, so their order in the loop must match the order of the
  // reference boxes.
  int k = 0;
  for (const char* top : {"mouth", "eye1", "eye2"}) {
    EXPECT_EQ(e.tensor(top)->n(), 3u);
    EXPECT_EQ(e.tensor(top)->c(), 5u);
    EXPECT_EQ(nrx_test::values(e.tensor(top)), want[size_t(k++)].data) << top;
  }
}

TEST(AlignmentToRoi, FewerThan212ValuesAndOtherCountsAreRefused) {
  nrx_test::NetBuilder b;
  b.input("points", {1, 210, 1, 1});
  b.layer("boxes", "AlignmentToRoi", {"points"}, {"mouth", "eye1", "eye2"});
  EXPECT_THROW(b.build(), std::invalid_argument);

  hpc::nrxwrapper::Tensor in, t0, t1;
  // The sizes go in as width, height, channels, count, so this is one image with 212 channels.
  // Calling calculate() directly allows top counts that the net tests above do not use.
  in.reshape(1, 1, 212, 1);
  hpc::nrxwrapper::AlignmentToRoiParameter p;
  p.bottoms = {&in};
  p.tops = {&t0, &t1};
  try {
    p.calculate();
    ADD_FAILURE() << "two tops accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "AlignmentToROI: The number of tops must be 3");
  }
  // Two tops are still set, yet the message is about bottoms, which shows that the bottom count is
  // checked first.
  p.bottoms = {};
  try {
    p.calculate();
    ADD_FAILURE() << "no bottom accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "AlignmentToROI: The number of bottoms must be 1");
  }
}

// Landmarks to boxes to pooled eye and mouth features, against the plain loops.
TEST(AlignmentToRoi, FeedsROIAlignPoolingAndROIMaskPooling) {
  const int n = 2;
  const std::vector<float> points = syntheticLandmarks(n, 12);
  ov::test::Rng rng(13);
  const FeatureMap features{n, 3, 32, 32, rng.floats(size_t(n) * 3 * 32 * 32)};
  nrx_test::NetBuilder b;
  b.input("points", {n, 212, 1, 1});
  b.input("features", {n, 3, 32, 32});
  b.layer("boxes", "AlignmentToRoi", {"points"}, {"mouth", "eye1", "eye2"})
      .mutable_alignment_to_roi_param()
      ->set_max_width(63);
  auto* align = b.layer("mouth_pool", "ROIAlignPooling", {"features", "mouth"}, {"mouth_out"})
                    .mutable_roi_align_pooling_param();
  align->set_pooled_w(4);
  align->set_pooled_h(3);
  // The landmarks lie in a 64 x 64 image and the feature maps are 32 x 32, so box coordinates are
  // halved.
  align->set_spatial_scale(0.5f);
  align->set_sample_num(2);
  auto* mask = b.layer("eye_pool", "ROIMaskPooling", {"features", "eye1"}, {"eye_out"})
                   .mutable_roi_mask_pooling_param();
  mask->set_pooled_w(3);
  mask->set_pooled_h(3);
  mask->set_spatial_scale(0.5f);
  mask->set_roi_scale(1.25f);
  mask->set_mask_scale(0.3f);
  nrx_test::EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  nrx_test::fill(e.tensor("points"), points);
  nrx_test::fill(e.tensor("features"), features.data);
  e.net->forward();

  // Both scales left unset count as 1 and the unset height limit as 256; only the width limit of
  // 63 was given in the net.
  const std::vector<RegionRows> boxes = referenceBoxes(points, n, 1.0f, 1.0f, 63, 256);
  const std::vector<float> mouth =
      nrx_test::referenceRoiAlignPooling(features, boxes[0], 4, 3, 0.5f, 2);
  const std::vector<float> got = nrx_test::values(e.tensor("mouth_out"));
  ASSERT_EQ(got.size(), mouth.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], mouth[i], 1e-5) << i;
  EXPECT_EQ(nrx_test::values(e.tensor("eye_out")),
            nrx_test::referenceRoiMaskPooling(features, boxes[1], 3, 3, 0.5f, 0, 1.25f, 0.3f));
}

}  // namespace
