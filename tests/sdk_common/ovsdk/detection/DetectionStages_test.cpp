#include "ovsdk/detection/DetectionStages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "kit/pack_builder.h"
#include "ov_test.h"
#include "ovsdk/detection/DetectionVashmire.h"

namespace ovsdk::detection {
namespace {

using protector::ShadowBlob;

CandidateBox Box(float l, float t, float r, float b, float score = 0, int32_t label = 0) {
  CandidateBox c;
  c.left = l;
  c.top = t;
  c.right = r;
  c.bottom = b;
  c.score = score;
  c.label = label;
  return c;
}

TEST(BrightnessMean, MatchesAPlainSumOverTails) {
  ov::test::Rng rng(3);
  for (int n : {0, 1, 15, 16, 17, 33, 255, 4099}) {
    std::vector<uint8_t> v(size_t(n) + 1);
    for (auto& b : v) b = uint8_t(rng.next());
    const uint64_t sum = std::accumulate(v.begin(), v.begin() + n, uint64_t(0));
    EXPECT_EQ(brightnessMean(v.data(), n), n > 0 ? int32_t(sum / uint64_t(n)) : 0) << n;
  }
  // Beyond 32-bit lane sums: 2^20 blocks of 255 and a tail.
  const int64_t big = (int64_t(1) << 24) + 7;
  std::vector<uint8_t> bright(size_t(big), 255);
  EXPECT_EQ(brightnessMean(bright.data(), big), 255);
}

struct TargetRow {
  const char* type;
  int a, b, W, H, format;
  bool usable;
  float ratio;
  int w, h;
};

TEST(ScaleTarget, Table) {
  const TargetRow rows[] = {
      {"fix_width", 0, 320, 640, 480, 0, true, 0.5f, 320, 240},
      {"default", 240, 1000, 640, 480, 0, true, 1.0f, 640, 480},
      {"default", 960, 1000, 640, 480, 0, true, 1000.0f / 640, 1000, 750},  // enlarged, capped
      {"fix_range", 240, 1000, 640, 480, 0, true, 0.5f, 320, 240},
      {"fix_range", 240, 300, 640, 480, 0, true, 300.0f / 640, 300, 225},
      {"fix_width", 0, 321, 642, 482, 3, true, 0.5f, 320, 240},  // 4:2:0: even sides
      {"fix_width", 0, 321, 642, 482, 0, true, 0.5f, 321, 241},
      {"none", 5, 5, 321, 241, 3, true, 1.0f, 321, 241},
      {"other", 5, 5, 160, 120, 0, true, 1.0f, 160, 120},
      // Entries that cannot be used.
      {"fix_width", 0, -320, 640, 480, 0, false, 0, 0, 0},
      {"fix_width", 0, 0, 640, 480, 0, false, 0, 0, 0},
      {"fix_range", -240, 1000, 640, 480, 0, false, 0, 0, 0},
      {"default", 240, -5, 640, 480, 0, false, 0, 0, 0},
      {"fix_range", 2000000000, 2000000000, 640, 480, 0, false, 0, 0, 0},  // beyond the limit
      {"fix_width", 0, 1, 640, 480, 0, false, 0, 0, 0},                    // a side of 1
      {"fix_width", 0, 3, 640, 480, 3, true, 3.0f / 640, 2, 2},            // 3 x 2 -> 2 x 2
      {"none", 0, 0, 1, 120, 0, false, 0, 0, 0},
  };
  for (const TargetRow& r : rows) {
    SCOPED_TRACE(testing::Message() << r.type << " " << r.a << " " << r.b << " " << r.W << "x"
                                    << r.H << " fmt " << r.format);
    const ScaleTarget t = scaleTarget(r.type, r.a, r.b, r.W, r.H, r.format);
    EXPECT_EQ(t.usable, r.usable);
    if (!r.usable) continue;
    EXPECT_FLOAT_EQ(t.ratio, r.ratio);
    EXPECT_EQ(t.width, r.w);
    EXPECT_EQ(t.height, r.h);
    EXPECT_EQ(t.resize, std::string(r.type) != "none");
  }
}

// Second-network outputs for n regions: offsets (n, 4C) and scores (n, C).
struct DetOut {
  int C;
  std::vector<float> offsets, scores;
  int rows;
  ShadowBlob off() const { return ov::kit::MakeBlob({rows, 4 * C, 1, 1}, offsets); }
  ShadowBlob cls() const { return ov::kit::MakeBlob({rows, C, 1, 1}, scores); }
};

DetectorSettings DetSettings() {
  DetectorSettings s;
  s.det_thres = 0.04f;
  s.det_thres_low = 0.5f;
  s.det_thres_low2 = 0.9f;
  s.det_nms = 0.5f;
  for (float& v : s.detection_stds) v = 1.0f;
  return s;
}

TEST(RefineDetOutputs, ClassZeroSkippedAndSuppressionPerClass) {
  const DetectorSettings s = DetSettings();
  // Region 0: (0.9, 0.05, 0.05) -> class 1 (not 0), score 0.05, orientation 0; offsets of
  // class 1 shift it by a tenth of its width. Region 1 inside region 0, same class, lower
  // score: gone over the smaller box. Region 2 same place, class 2: kept.
  DetOut o{3, std::vector<float>(36, 0.0f), {0.9f, 0.05f, 0.05f, 0, 0.04f, 0, 0, 0, 0.3f}, 3};
  o.offsets[4] = 0.1f;
  o.offsets[12 + 0] = 9;  // class 0 of region 1: never read
  const std::vector<CandidateBox> in = {Box(10, 10, 29, 29, 0.99f), Box(12, 12, 20, 20, 0.98f),
                                        Box(10, 10, 29, 29, 0.97f)};
  const auto out = refineDetOutputs(s, 100, 100, in, o.off(), o.cls());
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[0].score, 0.3f);  // sorted by score
  EXPECT_EQ(out[0].label, 2);
  EXPECT_EQ(out[0].orientation, 1);
  EXPECT_FLOAT_EQ(out[1].score, 0.05f);
  EXPECT_EQ(out[1].label, 1);
  EXPECT_EQ(out[1].orientation, 0);
  EXPECT_FLOAT_EQ(out[1].left, 12.0f);
  EXPECT_FLOAT_EQ(out[1].right, 31.0f);
}

TEST(RefineDetOutputs, ThresholdByLevelStableOrderAndClamp) {
  DetectorSettings s = DetSettings();
  DetOut o{2, std::vector<float>(24, 0.0f), {0, 0.6f, 0, 0.6f, 0, 0.95f}, 3};
  o.offsets[2 * 8 + 4] = -1.0f;  // region 2 moves left past 0: clamped
  const std::vector<CandidateBox> in = {Box(10, 10, 20, 20, 0.9f), Box(50, 50, 60, 60, 0.9f),
                                        Box(5, 90, 15, 99, 0.1f)};
  struct Row {
    int level;
    size_t kept;
  };
  for (Row r : {Row{0, 3}, Row{1, 3}, Row{2, 1}}) {
    s.equalize_level = r.level;
    const auto out = refineDetOutputs(s, 100, 100, in, o.off(), o.cls());
    ASSERT_EQ(out.size(), r.kept) << r.level;
    EXPECT_FLOAT_EQ(out[0].score, 0.95f);
    EXPECT_FLOAT_EQ(out[0].left, 0.0f);
    EXPECT_FLOAT_EQ(out[0].right, 4.0f);  // only left and top are clamped from below
    EXPECT_FLOAT_EQ(out[0].bottom, 99.0f);
    if (r.kept == 3) {
      EXPECT_FLOAT_EQ(out[1].left, 10.0f);  // equal scores keep their order
      EXPECT_FLOAT_EQ(out[2].left, 50.0f);
    }
  }
}

TEST(RefineDetOutputs, MalformedOutputsGiveNoCandidates) {
  const DetectorSettings s = DetSettings();
  const std::vector<CandidateBox> in = {Box(10, 10, 20, 20, 0.9f)};
  // One class only; offsets shorter than four per class; scores too short for the rows.
  const DetOut one{1, std::vector<float>(4, 0.0f), {0.9f}, 1};
  EXPECT_TRUE(refineDetOutputs(s, 100, 100, in, one.off(), one.cls()).empty());
  const ShadowBlob short_off = ov::kit::MakeBlob({1, 4, 1, 1}, {0, 0, 0, 0});
  const DetOut two{2, std::vector<float>(8, 0.0f), {0, 0.9f}, 1};
  EXPECT_TRUE(refineDetOutputs(s, 100, 100, in, short_off, two.cls()).empty());
  // More rows than candidates: the extra rows are ignored.
  DetOut many{2, std::vector<float>(8 * 5, 0.0f), std::vector<float>(10, 0.8f), 5};
  EXPECT_EQ(refineDetOutputs(s, 100, 100, in, many.off(), many.cls()).size(), 1u);
  // No class above -1 (or NaN): the region has no class and is dropped.
  DetOut nan{2, std::vector<float>(8, 0.0f), {0, std::nanf("")}, 1};
  EXPECT_TRUE(refineDetOutputs(s, 100, 100, in, nan.off(), nan.cls()).empty());
}

Stage2Settings CropSettings() {
  Stage2Settings s;
  s.input_size = 48;
  s.score_threshold = 0.5f;
  s.nms_threshold = 0.6f;
  s.overlap_threshold = 0.5f;
  for (float& v : s.offset_stds) v = 1.0f;
  return s;
}

TEST(RefineCropOutputs, ThresholdsOffsetsAndGreedyOverlap) {
  const Stage2Settings s = CropSettings();
  const std::vector<CandidateBox> in = {Box(0, 0, 10, 10), Box(20, 0, 30, 10), Box(40, 0, 50, 10),
                                        Box(60, 0, 70, 10), Box(62, 2, 68, 8)};
  // Scores at position 1 of 2-value rows: 0.5 (= score_threshold: out), 0.6 (= nms: kept),
  // 0.59 (out), 0.7 and 0.8 (the inner box wins, the outer one overlaps it fully).
  const ShadowBlob scores =
      ov::kit::MakeBlob({5, 2, 1, 1}, {0, 0.5f, 0, 0.6f, 0, 0.59f, 0, 0.7f, 0, 0.8f});
  std::vector<float> off(5 * 8, 0.0f);
  off[1 * 8 + 4] = 0.5f;  // box 1 moves half its width right
  const ShadowBlob offsets = ov::kit::MakeBlob({5, 8, 1, 1}, off);
  const std::vector<bool> filled(5, true);
  auto out = refineCropOutputs(s, in, filled, &offsets, scores);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[0].score, 0.8f);
  EXPECT_FLOAT_EQ(out[0].left, 62.0f);
  EXPECT_FLOAT_EQ(out[1].score, 0.6f);
  EXPECT_FLOAT_EQ(out[1].left, 25.0f);
  EXPECT_FLOAT_EQ(out[1].right, 35.0f);
  // Without offset data the boxes are rescored, not moved; unfilled crops are dropped.
  const ShadowBlob empty = ov::kit::MakeBlob({0, 8, 1, 1}, {});
  std::vector<bool> some = {true, true, true, false, true};
  out = refineCropOutputs(s, in, some, &empty, scores);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[1].left, 20.0f);
  // Scores shorter than the candidates: the ones without a row are dropped.
  const ShadowBlob few = ov::kit::MakeBlob({2, 2, 1, 1}, {0, 0.9f, 0, 0.9f});
  EXPECT_EQ(refineCropOutputs(s, in, filled, &offsets, few).size(), 2u);
}

TEST(CropRects, RefineAndFilter) {
  cv_rect_t r{};
  EXPECT_TRUE(refineCropRect(Box(-0.5f, 0.9f, 99.9f, 50), 100, 60, &r));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 99);
  EXPECT_FALSE(refineCropRect(Box(-1.5f, 0, 10, 10), 100, 60, &r));
  EXPECT_TRUE(refineCropRect(Box(0, 0, 100.5f, 10), 100, 60, &r));  // right 100: the edge
  EXPECT_FALSE(refineCropRect(Box(0, 0, 101.5f, 10), 100, 60, &r));
  EXPECT_FALSE(refineCropRect(Box(20, 0, 20.5f, 10), 100, 60, &r));
  EXPECT_FALSE(refineCropRect(Box(NAN, 0, 20, 10), 100, 60, &r));
  EXPECT_FALSE(refineCropRect(Box(0, 0, 3e38f, 10), 100, 60, &r));

  // Corner box: -2.5 truncates to -2, clamped to 0; 12.5 to 12.
  ASSERT_TRUE(filterCropRect(Box(0, 0, 10, 10), 100, 60, &r));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 12);
  EXPECT_EQ(r.bottom, 12);
  // Past the right edge: the largest even coordinate not above W - 1.
  ASSERT_TRUE(filterCropRect(Box(80, 10, 120, 30), 100, 60, &r));
  EXPECT_EQ(r.left, 70);
  EXPECT_EQ(r.right, 98);
  EXPECT_EQ(r.bottom, 34);
  EXPECT_FALSE(filterCropRect(Box(200, 10, 220, 30), 100, 60, &r));
  EXPECT_FALSE(filterCropRect(Box(NAN, 10, 20, 30), 100, 60, &r));
  EXPECT_FALSE(filterCropRect(Box(-3e38f, -3e38f, -1e38f, 3e38f), 100, 60, &r));
  ASSERT_TRUE(filterCropRect(Box(-3e38f, -3e38f, 3e38f, 3e38f), 100, 60, &r));
  EXPECT_EQ(r.right, 98);
}

TEST(SelectFiltered, DirectFirstAndStrictThreshold) {
  const std::vector<CandidateBox> direct = {Box(0, 0, 1, 1, 0.95f, 7)};
  const std::vector<CandidateBox> checked = {Box(0, 0, 1, 1, 0.5f, 1), Box(0, 0, 1, 1, 0.5f, 2),
                                             Box(0, 0, 1, 1, 0.5f, 3), Box(0, 0, 1, 1, 0.5f, 4)};
  const ShadowBlob scores = ov::kit::MakeBlob({3, 2, 1, 1}, {9, 0.8f, 9, 0.6f, 9, 0.9f});
  const auto out = selectFiltered(direct, checked, {true, true, false, true}, &scores, 0.6f);
  // 0.8 kept; 0.6 equals the threshold; slot 2 unfilled; slot 3 has no score.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].label, 7);
  EXPECT_EQ(out[1].label, 1);
  EXPECT_FLOAT_EQ(out[1].score, 0.8f);
  EXPECT_EQ(selectFiltered(direct, checked, {true, true, true, true}, nullptr, 0).size(), 1u);
}

TEST(WriteFaceBoxes, TruncationCapacityAndUnrepresentableBoxes) {
  const float inf = std::numeric_limits<float>::infinity();
  const float edge = 2147483392.0f;  // the largest float below the int range's top that it takes
  const std::vector<CandidateBox> list = {
      Box(-0.7f, 2.5f, 99.9f, 50.2f, 0.9f, 3), Box(NAN, 0, 1, 1, 0.8f), Box(0, 0, inf, 1, 0.8f),
      Box(0, 0, 1, 1, NAN), Box(-1e30f, 5, 1e30f, 300, 0.7f),  // finite, but beyond any int
      Box(0, 3e9f, 1, 1, 0.7f), Box(0, -3e9f, 1, 1, 0.7f),
      // Partly or wholly outside a 120 x 60 image: kept as they are, not moved onto it.
      Box(-20.9f, -5.5f, 130.7f, 70.2f, 0.65f, 4), Box(500.5f, 300.5f, 600.5f, 400.5f, 0.62f, 5),
      Box(-edge, -edge, edge, edge, 0.6f, 6), Box(1, 1, 2, 2, 0.6f, 7)};
  const struct {
    int32_t left, top, right, bottom, label;
  } want[] = {{0, 2, 99, 50, 3},
              {-20, -5, 130, 70, 4},
              {500, 300, 600, 400, 5},
              {-2147483392, -2147483392, 2147483392, 2147483392, 6},
              {1, 1, 2, 2, 7}};
  DetectedFaceBox out[6];
  std::memset(out, 0x77, sizeof out);
  ASSERT_EQ(writeFaceBoxes(list, out, 6), 5u);
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i].left, want[i].left);
    EXPECT_EQ(out[i].top, want[i].top);
    EXPECT_EQ(out[i].right, want[i].right);
    EXPECT_EQ(out[i].bottom, want[i].bottom);
    EXPECT_EQ(out[i].label, want[i].label);
    EXPECT_EQ(out[i].orientation, -1);
    EXPECT_EQ(out[i].reserved[0], 0);
    EXPECT_EQ(out[i].reserved[1], 0);
  }
  EXPECT_EQ(out[5].left, 0x77777777);  // untouched
  EXPECT_EQ(writeFaceBoxes(list, out, 2), 2u);
  EXPECT_EQ(writeFaceBoxes(list, out, 0), 0u);
  EXPECT_EQ(writeFaceBoxes(list, nullptr, 4), 0u);
}

}  // namespace
}  // namespace ovsdk::detection
