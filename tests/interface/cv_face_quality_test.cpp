// The quality entry end to end: hand-built frames and face records, every filter's pass
// rule, codes and scores, the group's stop rule, and the trace lines.
#include <gtest/gtest.h>
#include <ovfaceunlock.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "caller_frames.h"
#include "ov_test.h"
#include "quality_fixtures.h"

namespace {

using ov::test::LogCapture;
using ov::test::quality::checkerboard;
using ov::test::quality::Face;
using ov::test::quality::Frame;

// Stored and compared as the same exact constant, so a plain equality check shows that the entry
// never wrote to a slot. Real scores of 0 cannot be mistaken for it.
constexpr float kUnset = -12345.0f;  // what the caller left in a score slot

// What one call left behind: the returned code, the verdict written through the result pointer,
// and one score per config in config order. A result of 1 means the group passed and 0 means it
// stopped. The starting value -7 means the entry returned without writing a verdict.
struct Outcome {
  int code;
  int result;
  std::vector<float> scores;
};

// Runs the entry twice, with and without scores, and checks that the verdict is the same.
Outcome run(const std::vector<QualityFilterConfig>& configs, Frame& frame, const Face& face) {
  // -7 is neither verdict value, so a call that leaves the result alone can be told from one that
  // writes 0.
  Outcome o{0, -7, std::vector<float>(configs.size(), kUnset)};
  cv_image_t im = frame.record();
  o.code = ovmobile_faceunlock_quality_detect(configs.data(), static_cast<int>(configs.size()),
                                              im.data, im.pixel_format, im.width, im.height,
                                              im.stride, face.get(), o.scores.data(), &o.result);
  // A variable of its own, so that the second call has to write the verdict itself and cannot
  // inherit it from the first.
  int result2 = -7;
  // The score pointer is optional: null is accepted here, while a null result pointer is refused.
  // The second call also means that a run under an open log traces two calls, which matters to the
  // trace tests.
  const int code2 = ovmobile_faceunlock_quality_detect(
      configs.data(), static_cast<int>(configs.size()), im.data, im.pixel_format, im.width,
      im.height, im.stride, face.get(), nullptr, &result2);
  EXPECT_EQ(code2, o.code) << "without scores";
  EXPECT_EQ(result2, o.result) << "without scores";
  return o;
}

// The sizes behind the expected scores below: the centre is (320, 240), the shorter side is 480
// and half of it is 240. The level 128 gives a brightness of 128 / 255.
Frame vga() { return Frame::gray(640, 480, 128); }

// ---- arguments and configurations ----

TEST(QualityEntry, RefusesMissingArgumentsWithoutTracing) {
  LogCapture cap;
  // The log has to be open here. With it closed, finding no trace lines would say nothing about
  // where the arguments are checked.
  cv_face_open_log();
  Frame f = vga();
  Face face;
  // The fields are type, min and max, so this asks for a yaw between -20 and 20.
  const QualityFilterConfig c = {1, -20, 20};
  float s = kUnset;
  int result = -7;
  // Each call below spoils one argument and keeps the others valid, so the refusal can be tied to
  // that argument.
  EXPECT_EQ(ovmobile_faceunlock_quality_detect(&c, 0, f.data.data(), f.format, 640, 480, 640,
                                               face.get(), &s, &result),
            CV_ERR_INVALID_ARG);
  EXPECT_EQ(ovmobile_faceunlock_quality_detect(&c, -1, f.data.data(), f.format, 640, 480, 640,
                                               face.get(), &s, &result),
            CV_ERR_INVALID_ARG);
  EXPECT_EQ(ovmobile_faceunlock_quality_detect(nullptr, 1, f.data.data(), f.format, 640, 480, 640,
                                               face.get(), &s, &result),
            CV_ERR_INVALID_ARG);
  EXPECT_EQ(ovmobile_faceunlock_quality_detect(&c, 1, nullptr, f.format, 640, 480, 640, face.get(),
                                               &s, &result),
            CV_ERR_INVALID_ARG);
  EXPECT_EQ(ovmobile_faceunlock_quality_detect(&c, 1, f.data.data(), f.format, 640, 480, 640,
                                               nullptr, &s, &result),
            CV_ERR_INVALID_ARG);
  EXPECT_EQ(ovmobile_faceunlock_quality_detect(&c, 1, f.data.data(), f.format, 640, 480, 640,
                                               face.get(), &s, nullptr),
            CV_ERR_INVALID_ARG);
  cv_face_close_log();
  // The same result and score variables went through the calls above, so one check at the end
  // covers them: a refused call leaves both untouched.
  EXPECT_EQ(result, -7);
  EXPECT_EQ(s, kUnset);
  EXPECT_EQ(cap.count("FACE_SDK"), 0u);
}

// The types accepted in these tests are the single bits from 1 to 128. The lists try a combination
// of two bits (3), zero, the next bit up (256), a negative, and bad types before and after good
// ones.
TEST(QualityEntry, UnknownTypeAnywhereGivesConfigErrorAndWritesNothing) {
  Frame f = vga();
  Face face;
  // A yaw of 0 lies inside the range of the valid configs, so a yaw filter that ran would write a
  // 0 to its slot.
  face.angles(0, 0);
  const std::vector<std::vector<QualityFilterConfig>> lists = {
      {{3, 0, 1}},
      {{0, 0, 1}},
      {{256, 0, 1}},
      {{-1, 0, 1}},
      {{1, -20, 20}, {3, 0, 1}},
      {{3, 0, 1}, {1, -20, 20}},
      {{1, -20, 20}, {2, -20, 20}, {4, 0, 1}, {5, 0, 1}},
  };
  for (const auto& configs : lists) {
    const Outcome o = run(configs, f, face);
    // The whole list is turned into filters before the first one measures anything. In {1, 3} the
    // yaw filter is valid and comes first, yet its slot stays unset because creating type 3 fails.
    // Running filters while creating them would break this.
    EXPECT_EQ(o.code, CV_ERR_CONFIG);
    EXPECT_EQ(o.result, -7);
    for (float s : o.scores) EXPECT_EQ(s, kUnset);
  }
}

// ---- yaw and pitch ----

TEST(QualityEntry, AnglesPassOnlyStrictlyInside) {
  // The frame plays no part in the angles, but the entry still needs a valid one, so a single
  // plain frame serves the whole table.
  Frame f = vga();
  struct Case {
    int type;
    // Rows with 99 in the other angle show that each filter reads its own: type 1 passes at yaw
    // 19.5 although the pitch is 99. The bounds themselves fail, so 20 and -20 are both refused.
    float yaw, pitch;
    int code;
  };
  const Case cases[] = {
      {1, 25, 0, CV_QUALITY_ERR_ANGLE},  {1, 20, 0, CV_QUALITY_ERR_ANGLE},
      {1, -20, 0, CV_QUALITY_ERR_ANGLE}, {1, 19.5f, 99, CV_OK},
      {2, 0, 20, CV_QUALITY_ERR_ANGLE},  {2, 99, -19.5f, CV_OK},
      {2, 0, NAN, CV_QUALITY_ERR_ANGLE},
  };
  for (const Case& c : cases) {
    Face face;
    face.angles(c.yaw, c.pitch);
    const Outcome o = run({{c.type, -20, 20}}, f, face);
    EXPECT_EQ(o.code, c.code) << c.type << " " << c.yaw << " " << c.pitch;
    // A quality failure does write a verdict, 0, unlike a configuration error, which leaves the -7
    // in place.
    EXPECT_EQ(o.result, c.code == CV_OK ? 1 : 0);
    // The score is the raw angle in its own units, not scaled to the range, and it is written on
    // failure too.
    const float measured = c.type == 1 ? c.yaw : c.pitch;
    // NaN fails the range test and is still reported as the score. It never equals itself, so it
    // needs its own check.
    if (std::isnan(measured))
      EXPECT_TRUE(std::isnan(o.scores[0]));
    else
      EXPECT_EQ(o.scores[0], measured);
  }
}

// ---- location and size ----

TEST(QualityEntry, LocationIsCentreDistanceOverHalfShorterSide) {
  // The score is the distance from box centre to frame centre, divided by 240. For the box (0, 0,
  // 100, 100) the centre is (50, 50), the offsets are 270 and 190, the distance is about 330.15
  // and the score about 1.3756. A max equal to the score fails.
  Frame f = vga();
  struct Case {
    cv_rect_t box;
    float max;
    float score;
    int code;
  };
  const Case cases[] = {
      {{270, 190, 370, 290}, 0.01f, 0.0f, CV_OK},
      {{0, 0, 100, 100}, 2.0f, 1.3756312f, CV_OK},
      {{0, 0, 100, 100}, 1.3756312f, 1.3756312f, CV_QUALITY_ERR_LOCATION},
      // The centre truncates toward zero: (-1 + 0) / 2 is 0.
      {{-1, -1, 0, 0}, 2.0f, 400.0f / 240.0f, CV_OK},
      // Extreme boxes: their sums do not overflow, the centre is (0, 0) or (-1, -1).
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 2.0f, 400.0f / 240.0f, CV_OK},
      {{INT_MIN, INT_MIN, INT_MIN, INT_MIN}, 1e9f, 0, CV_OK},
  };
  for (const Case& c : cases) {
    Face face;
    face.box(c.box.left, c.box.top, c.box.right, c.box.bottom);
    // The location filter has an upper bound only, so the min of 0 is just a filler.
    const Outcome o = run({{4, 0, c.max}}, f, face);
    EXPECT_EQ(o.code, c.code) << c.box.left;
    // Skips the score for one row, the box with INT_MIN in all four fields, where the table's 0 is
    // a placeholder and the code alone is checked. The centred box also expects 0 but has a left
    // of 270, so it is still compared.
    if (c.score != 0 || c.box.left != INT_MIN) {
      EXPECT_FLOAT_EQ(o.scores[0], c.score);
    }
  }
}

// The 240 x 300 box gives 240 / 480 = 0.5. The oversized box gives 1100 / 480, which is clamped to
// 1, so a max of 1.0 refuses it and a max of 1.5 lets it through. An empty box scores 0 and fails
// against a min of 0, since both bounds are strict.
TEST(QualityEntry, SizeIsShorterBoxSideOverShorterFrameSideClamped) {
  Frame f = vga();
  struct Case {
    cv_rect_t box;
    float min, max;
    float score;
    int code;
  };
  const Case cases[] = {
      {{100, 100, 340, 400}, 0.4f, 0.6f, 0.5f, CV_OK},
      {{100, 100, 340, 400}, 0.5f, 0.6f, 0.5f, CV_QUALITY_ERR_SIZE},  // strict
      {{100, 100, 340, 400}, 0.4f, 0.5f, 0.5f, CV_QUALITY_ERR_SIZE},
      {{340, 400, 100, 100}, 0.4f, 0.6f, 0.5f, CV_OK},  // sides taken as magnitudes
      {{-100, -100, 1000, 1000}, 0.0f, 1.0f, 1.0f, CV_QUALITY_ERR_SIZE},
      {{-100, -100, 1000, 1000}, 0.0f, 1.5f, 1.0f, CV_OK},
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 0.0f, 1.5f, 1.0f, CV_OK},
      {{5, 5, 5, 5}, 0.0f, 1.0f, 0.0f, CV_QUALITY_ERR_SIZE},
  };
  for (const Case& c : cases) {
    Face face;
    face.box(c.box.left, c.box.top, c.box.right, c.box.bottom);
    const Outcome o = run({{8, c.min, c.max}}, f, face);
    EXPECT_EQ(o.code, c.code) << c.box.left << " " << c.min << " " << c.max;
    // Exact equality holds because the expected values 0, 0.5 and 1 have exact float forms.
    EXPECT_EQ(o.scores[0], c.score);
  }
}

// ---- mouth ----

TEST(QualityEntry, MouthNeeds106PointsAndPassesBelowMax) {
  Frame f = vga();
  {
    Face face;
    // Landmarks whose mouth score is exactly 0.5, used below on both sides of the bound.
    face.mouthExample();
    Outcome o = run({{128, 0, 0.6f}}, f, face);
    EXPECT_EQ(o.code, CV_OK);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.scores[0], 0.5f);
    // A max equal to the score fails, so the bound is strict. The score is still reported.
    o = run({{128, 0, 0.5f}}, f, face);
    EXPECT_EQ(o.code, CV_QUALITY_ERR_MOUTH);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.scores[0], 0.5f);
  }
  // The neighbours 105 and 107 pin the count to exactly 106. The negative and the huge count must
  // be refused before a point is read, because the array holds just 21.
  for (int count : {21, 0, -5, 105, 107, 1 << 30}) {
    Face face(21);
    face.rec().landmarks.points_count = count;  // only 21 points behind it
    const Outcome o = run({{128, 0, 1}}, f, face);
    EXPECT_EQ(o.code, CV_ERR_INVALID_ARG) << count;
    // The code is the one used for bad arguments, but here the filter itself reports it. The
    // verdict and the score are therefore written as 0 instead of staying unset.
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.scores[0], 0.0f);
  }
  Face none;
  // The point count keeps its default, so the null array alone causes the refusal.
  none.rec().landmarks.points_array = nullptr;
  EXPECT_EQ(run({{128, 0, 1}}, f, none).code, CV_ERR_INVALID_ARG);
}

// ---- occlusion ----

TEST(QualityEntry, OcclusionRunsAddUpGroupsOfEqualWeight) {
  Frame f = vga();
  float contour = 0.0f;
  // Adds the weights one by one in float, as the sum depends on the rounding of each step. The
  // result falls slightly short of 0.66, and the exact comparisons further down rely on getting
  // the same value.
  for (int i = 0; i < 33; ++i) contour += 0.02f;
  ASSERT_FLOAT_EQ(contour, 0.6599999f);
  struct Case {
    std::vector<int> occluded;
    // Here the max itself is allowed, unlike for location, size and mouth: with nothing occluded,
    // a score of 0 passes a max of 0.
    float max;
    // The score is the largest run, not the total over the face: points 43 and 44 share a run and
    // give 0.4, while 43, 47 and 84 together still give 0.2.
    float score;
    int code;
  };
  const std::vector<Case> cases = {
      {{}, 0.0f, 0.0f, CV_OK},
      {{43, 44}, 0.3f, 0.4f, CV_QUALITY_ERR_OCCLUSION},
      {{77}, 0.3f, 0.4f, CV_QUALITY_ERR_OCCLUSION},  // listed twice in its group
      {{47, 84}, 0.2f, 0.2f, CV_OK},
      {{47, 84}, 0.15f, 0.2f, CV_QUALITY_ERR_OCCLUSION},
      // The eye run (0.2) stays the largest seen when a later, smaller run fails.
      {{43, 47, 84}, 0.19f, 0.2f, CV_QUALITY_ERR_OCCLUSION},
      {{50, 51, 52, 53}, 0.5f, 0.3f, CV_OK},
  };
  for (const Case& c : cases) {
    Face face;
    for (int i : c.occluded) face.occluded({i});
    const Outcome o = run({{16, 0, c.max}}, f, face);
    EXPECT_EQ(o.code, c.code) << c.occluded.size();
    EXPECT_EQ(o.result, c.code == CV_OK ? 1 : 0);
    EXPECT_FLOAT_EQ(o.scores[0], c.score);
  }
  Face all;
  // Both ends are included, which makes 33 points and matches the 33 additions above.
  all.occludedRange(0, 32);
  Outcome o = run({{16, 0, 0.66f}}, f, all);
  EXPECT_EQ(o.code, CV_OK);
  EXPECT_EQ(o.scores[0], contour);
  o = run({{16, 0, 0.6f}}, f, all);
  EXPECT_EQ(o.code, CV_QUALITY_ERR_OCCLUSION);
  EXPECT_EQ(o.scores[0], contour);
}

// The flags are looked at before the point count. A face without flags passes with a score of 0,
// even with 21 points as in the group test, while a face that has flags but too few points is
// refused.
TEST(QualityEntry, OcclusionWithoutFlagsPassesAndWithTooFewPointsIsRefused) {
  Frame f = vga();
  // The constructor takes the number of points and whether occlusion flags are present.
  Face noFlags(106, false);
  Outcome o = run({{16, 0, 0.1f}}, f, noFlags);
  EXPECT_EQ(o.code, CV_OK);
  EXPECT_EQ(o.scores[0], 0.0f);
  Face few(21);
  o = run({{16, 0, 0.1f}}, f, few);
  EXPECT_EQ(o.code, CV_ERR_INVALID_ARG);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.scores[0], 0.0f);
}

// ---- brightness ----

TEST(QualityEntry, BrightnessIsMeanLumaOverBothEndsInclusive) {
  // Also used as a min and as a max below. Both must pass, so the measured mean has to reach this
  // very float and not just come close to it.
  const float mid = 128.0f / 255.0f;
  ASSERT_FLOAT_EQ(mid, 0.5019608f);
  struct Case {
    // In the last row the range is reversed, so 0.502 is both below the min of 0.6 and above the
    // max of 0.5. The expected code shows that the upper bound decides first.
    float min, max;
    int code;
  };
  const Case cases[] = {{0.5f, 0.6f, CV_OK},
                        {mid, 0.6f, CV_OK},
                        {0.4f, mid, CV_OK},
                        {0.51f, 0.6f, CV_QUALITY_ERR_DARK},
                        {0.1f, 0.5f, CV_QUALITY_ERR_BRIGHT},
                        {0.6f, 0.5f, CV_QUALITY_ERR_BRIGHT}};
  Frame grey = vga();
  Frame nv = Frame::nv21(640, 480, 128);
  Face inside;
  inside.box(100, 100, 300, 300);
  Face whole;
  whole.box(-5, -5, 700, 700);  // clipped to the whole frame: the luma plane read in place
  for (const Case& c : cases) {
    // Two formats times two boxes: the verdict and the mean must not depend on the route by which
    // the luma is reached.
    for (Frame* fr : {&grey, &nv}) {
      for (const Face* face : {&inside, &whole}) {
        const Outcome o = run({{32, c.min, c.max}}, *fr, *face);
        EXPECT_EQ(o.code, c.code) << fr->format << " " << c.min << " " << c.max;
        EXPECT_EQ(o.result, c.code == CV_OK ? 1 : 0);
        EXPECT_FLOAT_EQ(o.scores[0], mid);
      }
    }
  }
}

TEST(QualityEntry, BrightnessClipsTheBoxAndCutsItToEvenSizes) {
  // Only the 50 x 40 corner is black: the box (-10, -10, 51, 41) becomes (0, 0, 50, 40).
  Frame f = Frame::gray(640, 480, [](int x, int y) { return x < 50 && y < 40 ? 0 : 255; });
  Face face;
  face.box(-10, -10, 51, 41);
  // Keeping the odd 51st column or 41st row would take in white pixels and lift the mean above 0.
  // The score of 0 passes because the min is inclusive.
  Outcome o = run({{32, 0, 1}}, f, face);
  EXPECT_EQ(o.code, CV_OK);
  EXPECT_EQ(o.scores[0], 0.0f);
  // Half of the 100 x 100 box is white.
  Frame half = Frame::gray(640, 480, [](int x, int) { return x < 150 ? 0 : 255; });
  // Columns 100 to 149 are black and 150 to 199 white, so the mean is 127.5 / 255 = 0.5.
  face.box(100, 100, 200, 200);
  o = run({{32, 0, 1}}, half, face);
  EXPECT_FLOAT_EQ(o.scores[0], 0.5f);
}

TEST(QualityEntry, BrightnessOfColourAndYuvFramesGoesThroughTheEncoder) {
  Face face;
  // The box reaches below the 48 rows of these frames, so it is clipped to 50 x 38 before
  // measuring.
  face.box(10, 10, 60, 60);
  // Grey colour pixels and a neutral NV21 region come back as (about) their grey level.
  Frame bgr = Frame::packed(CV_PIX_FMT_BGR888, 64, 48, {128, 128, 128});
  Frame rgba = Frame::packed(CV_PIX_FMT_RGBA8888, 64, 48, {128, 128, 128, 255});
  Frame nv = Frame::nv21(64, 48, 128);
  for (Frame* fr : {&bgr, &rgba, &nv}) {
    const Outcome o = run({{32, 0, 1}}, *fr, face);
    EXPECT_EQ(o.code, CV_OK) << fr->format;
    // The tolerance is one and a half grey levels, which leaves room for a rounding step of one
    // level in a conversion.
    EXPECT_NEAR(o.scores[0], 128.0f / 255.0f, 1.5f / 255.0f) << fr->format;
  }
  // The NV21 encoder's luma, Y = (38 R + 74 G + 16 B + 64) >> 7: 32 for blue, 147 for green.
  Frame blue = Frame::packed(CV_PIX_FMT_BGR888, 64, 48, {255, 0, 0});
  Frame green = Frame::packed(CV_PIX_FMT_RGB888, 64, 48, {0, 255, 0});
  // Blue is (16 * 255 + 64) >> 7 = 4144 >> 7 = 32, and green is (74 * 255 + 64) >> 7 = 18934 >> 7
  // = 147. The shift drops the fraction, so the expected values are whole levels. Swapping red and
  // blue would change the first one.
  EXPECT_FLOAT_EQ(run({{32, 0, 1}}, blue, face).scores[0], 32.0f / 255.0f);
  EXPECT_FLOAT_EQ(run({{32, 0, 1}}, green, face).scores[0], 147.0f / 255.0f);
}

TEST(QualityEntry, BrightnessOfAPaddedYuvFrameReadsRowsAtTheStride) {
  // Luma 0 with padding bytes of 255: the padding is not part of the image.
  Frame f = Frame::nv21(
      64, 48, [](int, int) { return 0; }, 128, 80, 255);
  Face face;
  // The box covers the full 64 columns of each 80-byte row. Stepping by the width instead of the
  // stride would pull 255 bytes into the mean and make it nonzero.
  face.box(0, 0, 64, 48);
  const Outcome o = run({{32, 0, 1}}, f, face);
  EXPECT_EQ(o.code, CV_OK);
  EXPECT_EQ(o.scores[0], 0.0f);
}

// ---- sharpness ----

TEST(QualityEntry, SharpnessMapsTheLaplacianSpread) {
  // A flat image does not score 0: the mapping starts at 0.4667 for no spread and reaches 1 at a
  // spread of 50. A min below 0.4667 therefore lets a featureless region pass.
  struct Case {
    uint8_t a, b;
    float score;
  };
  // sigma = 2 (b - a): 0, 10, 20 and 50.
  const Case cases[] = {
      {128, 128, 0.46666667f}, {100, 105, 0.79560876f}, {100, 110, 0.88431275f}, {100, 125, 1.0f}};
  for (const Case& c : cases) {
    // The 100 x 100 box of a grey frame, and of an NV21 frame (read as it is).
    Frame grey = Frame::gray(300, 200, checkerboard(c.a, c.b));
    Frame nv = Frame::nv21(300, 200, checkerboard(c.a, c.b));
    Face face;
    // Exactly 100 x 100, so no scaling comes between the checkerboard and the measure.
    face.box(100, 50, 200, 150);
    for (Frame* f : {&grey, &nv}) {
      // The sharpness filter has a lower bound only: the max of 0 would otherwise refuse each of
      // these scores.
      Outcome o = run({{64, 0.3f, 0}}, *f, face);
      EXPECT_EQ(o.code, CV_OK) << f->format << " " << int(c.b);
      EXPECT_FLOAT_EQ(o.scores[0], c.score) << f->format << " " << int(c.b);
      // Equal to min fails.
      o = run({{64, o.scores[0], 0}}, *f, face);
      EXPECT_EQ(o.code, CV_QUALITY_ERR_BLUR);
      EXPECT_EQ(o.result, 0);
    }
  }
}

TEST(QualityEntry, SharpnessScalesOtherSizesTo100) {
  // Two-pixel cells over a 200 x 200 box halve to the one-pixel checkerboard.
  for (cv_pixel_format fmt : {CV_PIX_FMT_GRAY8, CV_PIX_FMT_NV21}) {
    Frame f = fmt == CV_PIX_FMT_GRAY8 ? Frame::gray(400, 300, checkerboard(100, 105, 2))
                                      : Frame::nv21(400, 300, checkerboard(100, 105, 2));
    Face face;
    // The box starts at even coordinates, in step with the two-pixel cells. Each 2 x 2 block that
    // is merged then lies inside one cell, and the score equals that of the 100 / 105 one-pixel
    // board. A start at an odd coordinate would mix neighbouring cells.
    face.box(100, 50, 300, 250);
    const Outcome o = run({{64, 0, 0}}, f, face);
    EXPECT_EQ(o.code, CV_OK);
    EXPECT_FLOAT_EQ(o.scores[0], 0.79560876f) << fmt;
  }
  // Any box of a uniform frame, in any format with a route to NV21, is flat.
  Face face;
  // Clipped to the 64 x 48 frames this leaves 33 x 45, an odd size that also needs scaling. A
  // uniform region must remain flat through both steps.
  face.box(-7, 3, 33, 60);
  Frame frames[] = {Frame::gray(64, 48, 77), Frame::nv21(64, 48, 77),
                    Frame::packed(CV_PIX_FMT_BGR888, 64, 48, {9, 99, 199}),
                    Frame::packed(CV_PIX_FMT_BGRA8888, 64, 48, {9, 99, 199, 0})};
  for (Frame& f : frames) {
    const Outcome o = run({{64, 0, 0}}, f, face);
    EXPECT_EQ(o.code, CV_OK) << f.format;
    EXPECT_FLOAT_EQ(o.scores[0], 0.46666667f) << f.format;
  }
}

// ---- regions and formats the image measures cannot use ----

TEST(QualityEntry, ImageMeasuresRefuseWhatTheyCannotMeasure) {
  struct Case {
    const char* what;
    Frame frame;
    cv_rect_t box;
    // The codes expected from the two image filters. A box that leaves no usable region gives -1,
    // and a pixel format without a route to luma gives the format error.
    int brightness, sharpness;
  };
  std::vector<Case> cases;
  cases.push_back({"outside", vga(), {700, 10, 800, 100}, -1, -1});
  cases.push_back({"above", vga(), {10, -200, 100, -100}, -1, -1});
  // Refused here, although the size filter accepts a reversed box by taking its sides as
  // magnitudes.
  cases.push_back({"inverted", vga(), {300, 300, 200, 200}, -1, -1});
  // One column wide, so cutting the width to an even number leaves nothing to measure.
  cases.push_back({"one column", vga(), {10, 10, 11, 100}, -1, -1});
  cases.push_back({"extreme", vga(), {INT_MAX, INT_MAX, INT_MIN, INT_MIN}, -1, -1});
  cases.push_back({"GRAY16",
                   Frame::packed(CV_PIX_FMT_GRAY16, 64, 48, {1, 2}),
                   {0, 0, 32, 32},
                   CV_ERR_PIXEL_FORMAT,
                   CV_ERR_PIXEL_FORMAT});
  cases.push_back({"RGB565",
                   Frame::packed(CV_PIX_FMT_RGB565, 64, 48, {1, 2}),
                   {0, 0, 32, 32},
                   CV_ERR_PIXEL_FORMAT,
                   CV_ERR_PIXEL_FORMAT});
  cases.push_back({"ABGR",
                   Frame::packed(CV_PIX_FMT_ABGR8888, 64, 48, {1, 2, 3, 4}),
                   {0, 0, 32, 32},
                   CV_ERR_PIXEL_FORMAT,
                   CV_ERR_PIXEL_FORMAT});
  // Records the entry refuses before any filter runs (an odd NV21 size, format 11, a short
  // stride) are in the caller-frame table below.
  for (Case& c : cases) {
    Face face;
    face.box(c.box.left, c.box.top, c.box.right, c.box.bottom);
    // The range 0 to 1 takes in the whole brightness scale, so a failure here comes from the
    // measuring and not from the bounds.
    Outcome o = run({{32, 0, 1}}, c.frame, face);
    EXPECT_EQ(o.code, c.brightness) << c.what;
    EXPECT_EQ(o.result, o.code == CV_OK ? 1 : 0) << c.what;
    EXPECT_EQ(o.scores[0], o.code == CV_OK ? o.scores[0] : 0.0f) << c.what;
    // A min of -1 lies below the scores of this measure, so again the bounds cannot be what fails.
    o = run({{64, -1, 0}}, c.frame, face);
    EXPECT_EQ(o.code, c.sharpness) << c.what;
    EXPECT_EQ(o.result, 0) << c.what;
    // A measure that could not run still writes its slot, as 0. An unset slot would mean that the
    // filter was never reached.
    EXPECT_EQ(o.scores[0], 0.0f) << c.what;
  }
}

// ---- the group ----

TEST(QualityEntry, GroupStopsAtTheFirstFailingFilter) {
  Frame f = vga();
  Face face;
  // The centre (50, 50) scores about 1.3756 for location, above the max of 1 used next.
  face.angles(0, 0).box(0, 0, 100, 100);
  // Yaw passes, location fails, size does not run.
  Outcome o = run({{1, -20, 20}, {4, 0, 1}, {8, 0, 1}}, f, face);
  EXPECT_EQ(o.code, CV_QUALITY_ERR_LOCATION);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.scores[0], 0.0f);
  EXPECT_FLOAT_EQ(o.scores[1], 1.3756312f);
  // The slot of a filter that did not run keeps the caller's value, so callers have to go by the
  // code before they read later scores.
  EXPECT_EQ(o.scores[2], kUnset);
  // Yaw then pitch with the yaw outside: pitch writes nothing.
  face.angles(30, 0);
  o = run({{1, -20, 20}, {2, -20, 20}}, f, face);
  EXPECT_EQ(o.code, CV_QUALITY_ERR_ANGLE);
  EXPECT_EQ(o.scores[0], 30.0f);
  EXPECT_EQ(o.scores[1], kUnset);
  // A failing measure stops the group with its own code.
  Face few(21, false);
  o = run({{16, 0, 1}, {128, 0, 1}, {1, -20, 20}}, f, few);
  EXPECT_EQ(o.code, CV_ERR_INVALID_ARG);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.scores[0], 0.0f);  // occlusion passed without flags
  EXPECT_EQ(o.scores[1], 0.0f);  // the mouth measure could not run
  EXPECT_EQ(o.scores[2], kUnset);
}

TEST(QualityEntry, AllEightFiltersPassOnAGoodFace) {
  // Two-pixel cells: the 200 x 200 box halves to a one-pixel checkerboard (sigma 20).
  Frame f = Frame::nv21(640, 480, checkerboard(120, 130, 2));
  Face face;
  // The box is centred on (320, 240), so location scores 0, and its side gives a size of 200 /
  // 480, about 0.417.
  face.angles(3, -4).box(220, 140, 420, 340).mouthExample();
  const std::vector<QualityFilterConfig> all = {{1, -20, 20},    {2, -20, 20},  {4, 0, 0.5f},
                                                {8, 0.2f, 0.9f}, {16, 0, 0.5f}, {32, 0.2f, 0.8f},
                                                {64, 0.5f, 0},   {128, 0, 0.6f}};
  const Outcome o = run(all, f, face);
  EXPECT_EQ(o.code, CV_OK);
  EXPECT_EQ(o.result, 1);
  // In config order. The brightness is the mean of 120 and 130, so 125 / 255, and the sharpness is
  // the value of the 100 / 110 board, as the difference of 10 is the same.
  const float expected[] = {3, -4, 0, 200.0f / 480.0f, 0, 125.0f / 255.0f, 0.88431275f, 0.5f};
  // The tolerance is about one luma level, 1 / 255.
  for (size_t i = 0; i < all.size(); ++i) EXPECT_NEAR(o.scores[i], expected[i], 4e-3f) << i;
}

// ---- trace lines ----

TEST(QualityEntry, TraceLinesOnlyWhileTheLogIsOpen) {
  Frame f = vga();
  Face face;
  face.angles(0, 0).box(270, 190, 370, 290);
  const std::vector<QualityFilterConfig> configs = {{1, -20, 20}, {4, 0, 0.5f}};
  {
    LogCapture cap;
    // Closed explicitly, so the check does not depend on the state that an earlier test left.
    cv_face_close_log();
    run(configs, f, face);
    // The configuration error path has trace lines of its own, which must also stay silent.
    run({{3, 0, 0}}, f, face);
    EXPECT_EQ(cap.count("FACE_SDK"), 0u);
  }
  LogCapture cap;
  cv_face_open_log();
  float scores[2];
  int result = 0;
  // Calls the entry directly, because run() would call it twice and double each expected line.
  ASSERT_EQ(ovmobile_faceunlock_quality_detect(configs.data(), 2, f.data.data(), f.format, 640, 480,
                                               640, face.get(), scores, &result),
            CV_OK);
  cv_face_close_log();
  std::vector<std::string> texts = cap.traceTexts();
  // The full sequence is compared, spelling included, so words such as <destory> must match the
  // library's text. The order shows the life of a group: both filters are created, then run, the
  // result is traced, and then the group and its filters are released in creation order.
  const std::vector<std::string> expected = {
      "FACE_SDK ovmobile_faceunlock_quality_detect config_count: 2\n",
      "FACE_SDK ImageFilterGroup-><init>() configs: 2.\n",
      "FACE_SDK FilterFactory->createFilter() type: 1.\n",
      "FACE_SDK AngleYawFilter-><init>(min: -20.000000, max: 20.000000)\n",
      "FACE_SDK ImageFilterGroup->createFilter() result: 0.\n",
      "FACE_SDK FilterFactory->createFilter() type: 4.\n",
      "FACE_SDK LocationFilter-><init>(max: 0.500000)\n",
      "FACE_SDK ImageFilterGroup->createFilter() result: 0.\n",
      "FACE_SDK ImageFilterGroup->filter() in.\n",
      "FACE_SDK AngleYawFilter->filter() score: 0.000000\n",
      "FACE_SDK ImageFilterGroup->filter() index: 0, result code: 0, ret: 1\n",
      "FACE_SDK LocationFilter->filter() score: 0.000000\n",
      "FACE_SDK ImageFilterGroup->filter() index: 1, result code: 0, ret: 1\n",
      "FACE_SDK ovmobile_faceunlock_quality_detect filterRet: 0\n",
      "FACE_SDK ovmobile_faceunlock_quality_detect result: 1\n",
      "FACE_SDK ImageFilterGroup->~<destory>().\n",
      "FACE_SDK ImageFilterGroup->releaseFilters() filters: 2.\n",
      "FACE_SDK AngleYawFilter->~<destory>()\n",
      "FACE_SDK LocationFilter->~<destory>()\n",
  };
  EXPECT_EQ(texts, expected);

  // A failed group: the filters made so far are released, then the error line.
  cap.clear();
  cv_face_open_log();
  // The first filter is created and the second is not, which leaves exactly one to release.
  const std::vector<QualityFilterConfig> bad = {{1, -20, 20}, {3, 0, 0}};
  EXPECT_EQ(ovmobile_faceunlock_quality_detect(bad.data(), 2, f.data.data(), f.format, 640, 480,
                                               640, face.get(), scores, &result),
            CV_ERR_CONFIG);
  cv_face_close_log();
  texts.clear();
  for (const auto& l : cap.lines()) texts.push_back(l.text);
  // There is no "filter() in." line, since a group that fails to build never runs.
  const std::vector<std::string> failed = {
      "FACE_SDK ovmobile_faceunlock_quality_detect config_count: 2\n",
      "FACE_SDK ImageFilterGroup-><init>() configs: 2.\n",
      "FACE_SDK FilterFactory->createFilter() type: 1.\n",
      "FACE_SDK AngleYawFilter-><init>(min: -20.000000, max: 20.000000)\n",
      "FACE_SDK ImageFilterGroup->createFilter() result: 0.\n",
      "FACE_SDK FilterFactory->createFilter() type: 3.\n",
      "FACE_SDK ImageFilterGroup->createFilter() result: -1000.\n",
      "FACE_SDK ImageFilterGroup->releaseFilters() filters: 1.\n",
      "FACE_SDK AngleYawFilter->~<destory>()\n",
      "FACE_SDK ImageFilterGroup-><init>() error!\n",
  };
  EXPECT_EQ(texts, failed);
}

TEST(QualityEntry, EveryFilterTracesItsOwnLines) {
  Frame f = Frame::gray(64, 48, 128);
  Face face;
  // The values behind the lines below: yaw 1, pitch 2, a size of 40 / 48 = 0.833333 and a mouth
  // score of 0.5.
  face.angles(1, 2).box(0, 0, 40, 40).mouthExample();
  struct Case {
    // Type 4 has no row here; its lines are covered by the full sequence in the test before.
    QualityFilterConfig config;
    std::vector<std::string> lines;  // in order, among the call's lines
  };
  const std::vector<Case> cases = {
      {{1, -1, 5},
       {"FACE_SDK AngleYawFilter-><init>(min: -1.000000, max: 5.000000)\n",
        "FACE_SDK AngleYawFilter->filter() score: 1.000000\n",
        "FACE_SDK AngleYawFilter->~<destory>()\n"}},
      {{2, -1, 5},
       {"FACE_SDK AnglePitchFilter-><init>(min: -1.000000, max: 5.000000)\n",
        "FACE_SDK AnglePitchFilter->filter() score: 2.000000\n",
        "FACE_SDK AnglePitchFilter->~<destory>()\n"}},
      {{8, 0.5f, 1},
       {"FACE_SDK SizeFilter-><init>(min: 0.500000, max: 1.000000)\n",
        "FACE_SDK SizeFilter->filter() face size: 40, image size:48\n",
        "FACE_SDK SizeFilter->filter() size score: 0.833333",
        "FACE_SDK SizeFilter->filter() ret: 1\n", "FACE_SDK SizeFilter->~<destory>()\n"}},
      {{16, 0, 0.5f},
       {"FACE_SDK OcclusionFilter-><init>(max: 0.500000)\n",
        "FACE_SDK OcclusionFilter index size: 5\n", "FACE_SDK OcclusionFilter calc index: 0\n",
        "FACE_SDK OcclusionFilter->filter() tmpWeight: 0.200000, src score: 0.000000\n",
        "FACE_SDK OcclusionFilter->filter() score: 0.000000\n",
        "FACE_SDK OcclusionFilter calc index: 4\n", "FACE_SDK OcclusionFilter->~<destory>()\n"}},
      {{32, 0, 1},
       {"FACE_SDK BrightnessFilter-><init>(min: 0.000000, max: 1.000000).\n",
        "FACE_SDK BrightnessFilter->filter() min brightness: 0.000000, max brightness: "
        "1.000000.\n",
        "FACE_SDK BrightnessFilter->filter() result: 0, score: 0.501961.\n",
        "FACE_SDK BrightnessFilter->~<desotry>().\n"}},
      {{64, 0.1f, 0},
       {"FACE_SDK SharpnessFilter-><init>(min: 0.100000)\n",
        "FACE_SDK SharpnessFilter->filter() result: 0, score: 0.466667\n",
        "FACE_SDK SharpnessFilter->~<destory>()\n"}},
      {{128, 0, 1},
       {"FACE_SDK MouthFilter-><init>(max: 1.000000)\n",
        "FACE_SDK MouthFilter->filter() result: 0, score: 0.500000\n",
        "FACE_SDK MouthFilter->~<destory>()\n"}},
  };
  for (const Case& c : cases) {
    LogCapture cap;
    cv_face_open_log();
    // Two calls are captured, one with scores and one without. That suits the search below, which
    // looks for the wanted lines in order and skips whatever lies between them.
    run({c.config}, f, face);
    cv_face_close_log();
    std::vector<std::string> texts;
    for (const auto& l : cap.lines()) texts.push_back(l.text);
    // Carried over from one wanted line to the next, so the search only moves forward. Once a line
    // is not found, the position stays at the end and the rest of that case fails as well.
    size_t at = 0;
    for (const std::string& want : c.lines) {
      while (at < texts.size() && texts[at] != want) ++at;
      EXPECT_LT(at, texts.size()) << "missing or out of order: " << want;
    }
  }
}

}  // namespace

namespace {

// The caller's frame is checked before any filter runs, also for filters that only read the
// face record or the frame's sizes; a refusal writes neither result nor scores. Padded rows
// measure as the packed frame does.
TEST(QualityEntry, CallerFramesCheckedFirstAndPaddedRowsHonoured) {
  const std::vector<QualityFilterConfig> configs = {
      {1, -20, 20}, {4, 0, 1}, {8, 0, 1}, {32, 0, 1}, {64, -1, 2}};
  Face face;
  // The centre (90, 80) is about 22.4 from (80, 60), giving a location score near 0.37, and the
  // size is 100 / 120. Both pass, so the group runs to its end and fills all five slots.
  face.angles(0, 0).box(40, 30, 140, 130);
  Frame frames[] = {Frame::gray(160, 120, checkerboard(100, 140, 3)),
                    Frame::nv21(160, 120, checkerboard(60, 200, 5), 90),
                    Frame::packed(CV_PIX_FMT_BGR888, 160, 120, {0, 0, 0})};
  // Gives neighbouring bytes and rows different values, so reading a row from a wrong offset would
  // change the measures.
  for (size_t i = 0; i < frames[2].data.size(); ++i) frames[2].data[i] = uint8_t(i * 13 % 251);
  for (Frame& f : frames) {
    const Outcome want = run(configs, f, face);
    // Stops the test if the reference fails, since the records below are compared with its verdict
    // and scores.
    ASSERT_EQ(want.code, CV_OK) << f.format;
    // The table is built from the packed frame and carries the expected code with each record:
    // either a refusal or a padded layout of the same picture.
    for (const frames_test::CallerFrame& c : frames_test::Table(f.record())) {
      const std::string what = c.what + ", format " + std::to_string(f.format);
      const cv_image_t& r = c.record;
      // Fresh for each record, so scores from an accepted one cannot hide a missing or an unwanted
      // write in the next.
      std::vector<float> scores(configs.size(), kUnset);
      int result = -7;
      EXPECT_EQ(c.code, ovmobile_faceunlock_quality_detect(
                            configs.data(), int(configs.size()), r.data, r.pixel_format, r.width,
                            r.height, r.stride, face.get(), scores.data(), &result))
          << what;
      EXPECT_EQ(result, c.code == CV_OK ? want.result : -7) << what;
      const std::vector<float> unset(configs.size(), kUnset);
      // Compares the bytes, so a padded frame has to give bit for bit the scores of the packed
      // one, and a refused frame has to leave the slots exactly as they were.
      EXPECT_EQ(0, std::memcmp(scores.data(), c.code == CV_OK ? want.scores.data() : unset.data(),
                               sizeof(float) * scores.size()))
          << what;
    }
  }
}

}  // namespace
