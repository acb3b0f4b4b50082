// The measures on their own: the sharpness mapping, the mouth score, the composite scores and
// the view helper.
#include <gtest/gtest.h>
#include <quality/QualityMeasures.h>

#include <cmath>
#include <vector>

#include "quality_fixtures.h"

namespace {

using ov::test::quality::Face;
using ov::test::quality::Frame;

TEST(SharpnessMapping, PinnedValues) {
  // Half of 10,000 bytes at k, half at 0: sigma = k / 2.
  auto score = [](uint64_t k) { return ov_mobile::sharpnessFromMoments(5000 * k, 5000 * k * k); };
  EXPECT_EQ(score(0), 0.46666667f);
  EXPECT_FLOAT_EQ(score(20), 0.79560876f);  // sigma 10
  EXPECT_FLOAT_EQ(score(40), 0.88431275f);  // sigma 20
  EXPECT_LT(score(94), 1.0f);               // sigma 47
  EXPECT_EQ(score(96), 1.0f);               // sigma 48
  EXPECT_EQ(score(255), 1.0f);
  // Rounding can make the variance of a near-flat plane negative.
  EXPECT_EQ(ov_mobile::sharpnessFromMoments(1, 0), 0.46666667f);
}

TEST(MouthScore, OpeningOverNoseToLipDistance) {
  struct Case {
    float openTo;  // y of point 93 (point 87 at y 70)
    float p49y;    // y of point 49 (midpoint of 74 and 77 at y 40)
    float score;
  };
  const Case cases[] = {{80, 60, 0.5f}, {70, 60, 0.0f}, {200, 60, 1.0f}, {80, 40, 0.0f}};
  for (const Case& c : cases) {
    std::vector<cv_pointf_t> p(106, cv_pointf_t{0, 0});
    p[49] = {50, c.p49y};
    p[74] = {40, 40};
    p[77] = {60, 40};
    p[87] = {50, 70};
    p[93] = {50, c.openTo};
    float s = -1;
    EXPECT_EQ(ov_mobile::computeMouthScore(p.data(), 106, &s), 0);
    EXPECT_EQ(s, c.score) << c.openTo << " " << c.p49y;
  }
  std::vector<cv_pointf_t> p(106, cv_pointf_t{0, 0});
  float s = 7;
  EXPECT_EQ(ov_mobile::computeMouthScore(p.data(), 21, &s), -1);
  EXPECT_EQ(ov_mobile::computeMouthScore(nullptr, 106, &s), -1);
  EXPECT_EQ(ov_mobile::computeMouthScore(p.data(), 106, nullptr), -1);
  EXPECT_EQ(s, 7);
  // Points that are not finite give NaN, which passes no threshold.
  p[87] = {NAN, 0};
  p[49] = {1, 1};
  EXPECT_EQ(ov_mobile::computeMouthScore(p.data(), 106, &s), 0);
  EXPECT_TRUE(std::isnan(s));
}

TEST(ImageMeasures, RegionRules) {
  Frame f = Frame::gray(64, 48, 200);
  cv_image_t im = f.record();
  float s = -1;
  // Inside with a positive size only; a single column is empty after the even cut.
  EXPECT_EQ(ov_mobile::computeBrightness(&im, -1, 0, 10, 10, &s), -1);
  EXPECT_EQ(ov_mobile::computeBrightness(&im, 0, 0, 65, 10, &s), -1);
  EXPECT_EQ(ov_mobile::computeBrightness(&im, 0, 0, 10, 49, &s), -1);
  EXPECT_EQ(ov_mobile::computeBrightness(&im, 5, 0, 5, 10, &s), -1);
  EXPECT_EQ(ov_mobile::computeBrightness(&im, 5, 0, 6, 10, &s), -1);
  EXPECT_EQ(ov_mobile::computeBrightness(&im, 0, 0, 10, 10, nullptr), -1);
  EXPECT_EQ(ov_mobile::computeBrightness(nullptr, 0, 0, 10, 10, &s), -1);
  EXPECT_EQ(ov_mobile::computeSharpness(&im, 0, 0, 64, 49, &s), -1);
  EXPECT_EQ(s, -1);
  EXPECT_EQ(ov_mobile::computeBrightness(&im, 0, 0, 64, 48, &s), 0);
  EXPECT_FLOAT_EQ(s, 200.0f / 255.0f);
  // The sharpness measure takes a region of any size, odd ones of packed formats too.
  EXPECT_EQ(ov_mobile::computeSharpness(&im, 3, 3, 10, 20, &s), 0);
  EXPECT_EQ(s, 0.46666667f);
  // A 4:2:0 region must be even-sized for its crop.
  Frame nv = Frame::nv21(64, 48, 10);
  cv_image_t nim = nv.record();
  EXPECT_EQ(ov_mobile::computeSharpness(&nim, 3, 3, 10, 20, &s), CV_ERR_UNSUPPORTED);
}

TEST(QualityScores, OnlyTheCoverageSlotIsFilled) {
  Frame f = Frame::gray(100, 80, 0);
  cv_image_t im = f.record();
  Face face;
  for (int i = 0; i < 106; ++i) face.point(i, 0.9f * static_cast<float>(i), 10.0f + (i % 7));
  // Four points outside [0, 100) x [0, 80).
  face.point(0, -1, 5).point(1, 100, 5).point(2, 5, 80).point(3, NAN, 5);
  std::vector<float> scores(7, -3.0f);
  const cv_landmarks_t& lm = face.rec().landmarks;
  EXPECT_EQ(
      ov_mobile::computeQualityScores(&im, &lm, 1024 | 4 | 8 | 16 | 32 | 64 | 128, scores.data()),
      0);
  EXPECT_FLOAT_EQ(scores[6], 1.0f - 4.0f / 106.0f);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(scores[i], -3.0f) << i;

  Face few(21);
  for (int i = 0; i < 21; ++i) few.point(i, static_cast<float>(i), static_cast<float>(i));
  EXPECT_EQ(ov_mobile::computeQualityScores(&im, &few.rec().landmarks, 16, scores.data()), -1);
  EXPECT_EQ(ov_mobile::computeQualityScores(&im, &few.rec().landmarks, 1024, scores.data()), 0);
  EXPECT_EQ(scores[6], 1.0f);
  // Points on one line span no area.
  Face flat(106);
  EXPECT_EQ(ov_mobile::computeQualityScores(&im, &flat.rec().landmarks, 1024, scores.data()),
            CV_ERR_FAILED);
  EXPECT_EQ(ov_mobile::computeQualityScores(&im, nullptr, 1024, scores.data()), -1);
  EXPECT_EQ(ov_mobile::computeQualityScores(&im, &lm, 1024, nullptr), -1);
}

TEST(ImageViewHelper, StrideBelowTheWidthIsRefused) {
  uint8_t data[60] = {};
  ImageView v{};
  const int32_t dims[2] = {10, 6};
  EXPECT_EQ(ov_mobile::initImageView(&v, dims, 2, data, 9), 10);
  EXPECT_EQ(ov_mobile::initImageView(&v, dims, 2, data, 0), 0);
  EXPECT_EQ(v.width, 10);
  EXPECT_EQ(v.height, 6);
  EXPECT_EQ(v.row_stride, 10);
  EXPECT_EQ(v.data, data);
  EXPECT_EQ(ov_mobile::initImageView(&v, dims, 2, data, 12), 0);
  EXPECT_EQ(v.row_stride, 12);
  EXPECT_EQ(ov_mobile::initImageView(&v, dims, 3, data, 0), IMAGE_KERNEL_BAD_ARGUMENT);
}

}  // namespace
