// The eye-state analyser: the score mapping, the eye boxes, the two patches (right one
// mirrored), the settings and the multi-frame history, with packs whose networks give
// constants or read one standardised pixel of each patch.
#include "ovsdk/EyeStateAnalyzer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit/oracles.h"
#include "ov_test.h"
#include "ovsdk/Common/Exception.h"
#include "kit/pack_builder.h"
#include "kit/tiny_net.h"

namespace {

using ov::kit::PackBuilder;
using ov::kit::TinyNet;
using ovsdk::EyeDecision;
using ovsdk::EyeStateAnalyzer;
using ovsdk::EyeTransform;

constexpr int S = 8;  // patch side of the test networks

// (2, 1, S, S) -> InnerProduct -> 4 values per patch: value 1 = open_w x pixel(S/2, 0) + open_b,
// value 3 = valid_b; values 0 and 2 are 0.
TinyNet EyeNet(float open_w, float open_b, float valid_b, int outputs = 4, int side = S) {
  TinyNet n("eye");
  n.input("data", {2, 1, side, side});
  const int k = side * side;
  std::vector<float> w(size_t(outputs) * size_t(k), 0.0f), b(size_t(outputs), 0.0f);
  if (outputs >= 4) {
    w[size_t(k) + size_t(side / 2 * side)] = open_w;
    b[1] = open_b;
    b[3] = valid_b;
  }
  n.innerProduct("ip", "data", TinyNet::outputName(0, "eye"), outputs, w, b);
  return n;
}

std::string EyePack(const TinyNet& net, const std::string& param = "{}") {
  return PackBuilder("TEST_Eye").caffe("align", net).custom("param", param).tar();
}

struct Analyzer {
  ov::kit::LoadedPack lp;
  EyeStateAnalyzer a;
  explicit Analyzer(const std::string& bytes) : lp(bytes) {
    EXPECT_EQ(lp.code, 0);
    EXPECT_TRUE(a.Init(lp.pack.get()));
  }
};

// A 64 x 40 grey image with identity face matrix: the left eye box covers x 16..23, the right
// one x 40..47 (both y 16..23, side 8, so patch pixel (x, y) is image pixel (x + 16|40, y + 16)).
// In each box the columns of one half are bright and the others dark.
struct EyeScene {
  std::vector<uint8_t> px;
  cv_image_t image{};
  std::vector<cv_point3f_t> points;
  cv_landmarks_ext_t lm{};
  explicit EyeScene(bool bright_left_halves) : px(size_t(70) * 40, 100), points(106) {
    for (int y = 16; y < 24; ++y)
      for (int x0 : {16, 40})
        for (int x = x0; x < x0 + 8; ++x)
          px[size_t(y) * 70 + size_t(x)] = ((x - x0 < 4) == bright_left_halves) ? 250 : 10;
    image = {px.data(), CV_PIX_FMT_GRAY8, 64, 40, 70, {}};
    for (int i = 0; i < 106; ++i) points[size_t(i)] = {float(i % 10), float(i / 10), 0.0f};
    points[104] = {20, 20, 0};
    points[105] = {44, 20, 0};
    points[55].x = 16;  // reference x: 24 for the left eye, 40 for the right
    points[58].x = 48;
    points[35].y = 16;  // brow 4 above the centres: the width (8) decides the side
    points[40].y = 16;
    const float I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(I, I + 9, lm.transform);
    lm.points_array = points.data();
    lm.points_count = 106;
  }
};

std::vector<cv_pointf_t> Points2(const std::vector<cv_point3f_t>& p) {
  std::vector<cv_pointf_t> q;
  for (const cv_point3f_t& v : p) q.push_back({v.x, v.y});
  return q;
}

// ---- free functions ----

TEST(EyeScoreMapping, SendsTheThresholdToTheAnchorLinearly) {
  struct Case {
    float v, t, want;
  };
  const Case cases[] = {
      {5.0f, 5.0f, 9.5f},   {2.5f, 5.0f, 4.75f},
      {7.5f, 5.0f, 9.75f},  {0.0f, 5.0f, 0.0f},
      {10.0f, 5.0f, 10.0f}, {3.0f, 9.5f, 3.0f},
      {9.5f, 9.5f, 9.5f},   {10.0f, 9.5f, 10.0f},
      {1.0f, 2.0f, 4.75f},  {6.0f, 2.0f, 9.5f + 4.0 / 8.0 * 0.5},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(ovsdk::mapEyeScore(c.v, c.t, 9.5f), c.want) << c.v << " " << c.t;
  // Default thresholds: the identity.
  for (float v = 0.0f; v <= 10.0f; v += 0.37f)
    EXPECT_NEAR(ovsdk::mapEyeScore(v, 9.5f, 9.5f), v, 1e-5);
}

TEST(EyeHistory, AnEyeReadsOpenOnlyIfOpenInEveryKeptFrame) {
  struct Case {
    const char* name;
    int length;
    std::vector<int> left;  // this frame's decision (right is always open)
    std::vector<int> want;
  };
  const Case cases[] = {
      {"length 0", 0, {1, 0, 1, 1}, {1, 0, 1, 1}},
      {"length 2", 2, {1, 0, 1, 1, 1, 1}, {1, 0, 0, 0, 1, 1}},
      {"length 1", 1, {0, 1, 1, 0, 1}, {0, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    std::deque<EyeDecision> h;
    for (size_t i = 0; i < c.left.size(); ++i) {
      const EyeDecision d = ovsdk::applyEyeHistory(h, c.length, {uint8_t(c.left[i]), 1});
      EXPECT_EQ(d.left, c.want[i]) << c.name << " frame " << i;
      EXPECT_EQ(d.right, 1);
      EXPECT_LE(h.size(), size_t(c.length));
    }
  }
}

TEST(EyeHistory, ALoweredLengthRemovesOneEntryPerCall) {
  std::deque<EyeDecision> h;
  for (int i = 0; i < 7; ++i) ovsdk::applyEyeHistory(h, 5, {1, 1});
  ASSERT_EQ(h.size(), 5u);
  h.front().left = 0;  // the oldest kept frame: closed
  // Lowered to 1: each call adds its frame and removes only the oldest one.
  EyeDecision d = ovsdk::applyEyeHistory(h, 1, {1, 1});
  EXPECT_EQ(d.left, 0);
  EXPECT_EQ(h.size(), 5u);
  d = ovsdk::applyEyeHistory(h, 1, {1, 1});
  EXPECT_EQ(d.left, 1);
}

TEST(EyeTransformTest, TheBoxSideIsTheLargerOfWidthAndHeight) {
  EyeScene scene(true);
  std::vector<cv_pointf_t> p = Points2(scene.points);
  const float M[9] = {2, 0, 10, 0, 2, -4, 0, 0, 1};  // image to face: scale 2 and shift
  EyeTransform t;
  // Width decides: a = 2 |24 - 20| = 8, v = 20 - 16 = 4; s = 16 / 8, corner (16, 16).
  ASSERT_TRUE(ovsdk::computeEyeTransform(0, p, M, 16, &t));
  const float want[9] = {4, 0, (10 - 16) * 2.0f, 0, 4, (-4 - 16) * 2.0f, 0, 0, 1};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(t.to_eye[k], want[k]) << k;
  const std::array<double, 9> inv =
      ov::kit::ref::Inverse({want[0], want[1], want[2], want[3], want[4], want[5], 0, 0, 1});
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(t.from_eye[k], inv[size_t(k)], 1e-6) << k;
  // Height decides for the right eye when its brow lies far above: v = 20 - (-12) = 32 (y of
  // 40 at -12, so m = 4), a = 8; corner (44 - 16, 20 - 16).
  p[40].y = -12;
  ASSERT_TRUE(ovsdk::computeEyeTransform(1, p, M, 16, &t));
  EXPECT_EQ(t.to_eye[0], 2 * 0.5f);
  EXPECT_EQ(t.to_eye[2], (10 - 28) * 0.5f);
  EXPECT_EQ(t.to_eye[5], (-4 - 4) * 0.5f);
  // No box: a side of 0, a point list of another length, an eye other than 0 or 1.
  std::vector<cv_pointf_t> flat(106, cv_pointf_t{5, 5});
  EXPECT_FALSE(ovsdk::computeEyeTransform(0, flat, M, 16, &t));
  EXPECT_FALSE(
      ovsdk::computeEyeTransform(0, std::vector<cv_pointf_t>(p.begin(), p.end() - 1), M, 16, &t));
  EXPECT_FALSE(ovsdk::computeEyeTransform(2, p, M, 16, &t));
  const float singular[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_FALSE(ovsdk::computeEyeTransform(0, p, singular, 16, &t));
}

TEST(EyePatches, LeftPatchAsWarpedRightPatchMirrored) {
  ov::test::Rng rng(3);
  const int W = 40, H = 30, stride = 43;
  std::vector<uint8_t> px = rng.bytes(size_t(stride) * H);
  const imgbase::CImageRef<uint8_t> img(px.data(), W, H, stride);
  EyeTransform l, r;
  // Binary fractions: the float warp and the double reference sample the same points.
  const std::array<double, 9> ml = {0.875, 0.125, 3.25, -0.125, 0.875, 4.5, 0, 0, 1};
  const std::array<double, 9> mr = {1.25, 0, 20.5, 0, 1.25, 6.25, 0, 0, 1};
  for (int k = 0; k < 9; ++k) {
    l.from_eye[k] = float(ml[size_t(k)]);
    r.from_eye[k] = float(mr[size_t(k)]);
  }
  const int P = 9;  // odd: the second patch starts off a 16-byte boundary
  std::vector<float> buf(2 * P * P);
  ASSERT_TRUE(ovsdk::extractEyePatches(img, l, r, P, buf.data()));
  const std::vector<double> wl =
      ov::kit::ref::WarpBilinear(px.data(), W, H, stride, 1, ml, P, P, {127});
  const std::vector<double> wr =
      ov::kit::ref::WarpBilinear(px.data(), W, H, stride, 1, mr, P, P, {127});
  std::vector<double> ql, qr;
  for (int y = 0; y < P; ++y)
    for (int x = 0; x < P; ++x) {
      ql.push_back(std::floor(wl[size_t(y * P + x)]));
      qr.push_back(std::floor(wr[size_t(y * P + (P - 1 - x))]));
    }
  const std::vector<double> sl = ov::kit::ref::Standardize(ql), sr = ov::kit::ref::Standardize(qr);
  // The standardisation divides by a refined reciprocal estimate on ARM: a few ulps.
  for (int i = 0; i < P * P; ++i) {
    EXPECT_NEAR(buf[size_t(i)], sl[size_t(i)], 3e-5) << i;
    EXPECT_NEAR(buf[size_t(P * P + i)], sr[size_t(i)], 3e-5) << i;
  }
  EXPECT_FALSE(ovsdk::extractEyePatches(img, l, r, 0, buf.data()));
  EXPECT_FALSE(ovsdk::extractEyePatches(img, l, r, 1025, buf.data()));
}

// ---- the analyser ----

TEST(EyeStateParam, OnlyNumbersInsideTheScoreRangeMoveTheThresholds) {
  struct Case {
    const char* text;
    bool ok;
    float open, valid;
  };
  const Case cases[] = {
      {R"({"open_thr": 5.0})", true, 5.0f, 9.5f},
      {R"({"open_thr": 2.5, "valid_thr": 7})", true, 2.5f, 7.0f},
      {R"({"open_thr": 0, "valid_thr": 10})", true, 9.5f, 9.5f},
      {R"({"open_thr": -3, "valid_thr": 1e9})", true, 9.5f, 9.5f},
      {R"({"open_thr": "5", "valid_thr": null})", true, 9.5f, 9.5f},
      {R"({"open_thr": 9.999999999})", true, 9.5f, 9.5f},  // rounds to 10 in float
      {R"([1, 2])", true, 9.5f, 9.5f},
      {R"({"open_thr": 5.0)", false, 9.5f, 9.5f},
      {R"({"open_thr": 5.0} // note)", false, 9.5f, 9.5f},
  };
  for (const Case& c : cases) {
    EyeStateAnalyzer a;
    std::istringstream in(c.text);
    EXPECT_EQ(a.ParseParam(in), c.ok) << c.text;
    EXPECT_EQ(a.open_thr, c.open) << c.text;
    EXPECT_EQ(a.valid_thr, c.valid) << c.text;
    EXPECT_EQ(a.score_anchor, 9.5f);
  }
}

TEST(EyeStateInit, NetworkAndParamAreRequired) {
  {
    Analyzer ok(EyePack(EyeNet(0, 5, 9.7f)));
    EXPECT_EQ(ok.a.input_size, S);
  }
  {
    ov::kit::LoadedPack lp(PackBuilder("TEST_Eye").custom("param", "{}").tar());
    EyeStateAnalyzer a;
    EXPECT_FALSE(a.Init(lp.pack.get()));
  }
  for (const char* param : {"", "not json"}) {
    PackBuilder b("TEST_Eye");
    b.caffe("align", EyeNet(0, 5, 9.7f));
    if (*param) b.custom("param", param);
    ov::kit::LoadedPack lp(b.tar());
    EyeStateAnalyzer a;
    try {
      a.Init(lp.pack.get());
      ADD_FAILURE() << "no exception for param '" << param << "'";
    } catch (const ovsdk::core::CV_Common_Exception& e) {
      EXPECT_EQ(e.code, -8);
    }
  }
}

TEST(EyeStateAnalyzerTest, ConstantScoresAreMappedThroughTheThresholds) {
  Analyzer t(EyePack(EyeNet(0, 7.5f, 9.7f), R"({"open_thr": 5.0})"));
  EyeScene scene(true);
  float lo = 0, lv = 0, ro = 0, rv = 0;
  ASSERT_TRUE(t.a.DetectWithRect(&scene.image, &scene.lm, &lo, &lv, &ro, &rv));
  EXPECT_FLOAT_EQ(lo, 9.75f);
  EXPECT_FLOAT_EQ(ro, 9.75f);
  EXPECT_NEAR(lv, 9.7f, 1e-5);  // valid_thr 9.5: the identity
  EXPECT_NEAR(rv, 9.7f, 1e-5);
  EXPECT_EQ(t.a.left_open_score, lo);
}

TEST(EyeStateAnalyzerTest, TheRightPatchReachesTheNetworkMirrored) {
  // Open score 5 + 4 x the standardised pixel at column 0 of row S/2.
  Analyzer t(EyePack(EyeNet(4.0f, 5.0f, 9.7f)));
  for (bool bright_left : {true, false}) {
    EyeScene scene(bright_left);
    float lo, lv, ro, rv;
    ASSERT_TRUE(t.a.DetectWithRect(&scene.image, &scene.lm, &lo, &lv, &ro, &rv));
    // Half 250, half 10: standardised +-0.992.
    const float bright = 5.0f + 4.0f * 0.99215674f, dark = 5.0f - 4.0f * 0.99215674f;
    EXPECT_NEAR(lo, bright_left ? bright : dark, 1e-4);
    EXPECT_NEAR(ro, bright_left ? dark : bright, 1e-4);
  }
}

TEST(EyeStateAnalyzerTest, RefusesWhatItCannotMeasureAndKeepsTheOutputs) {
  Analyzer t(EyePack(EyeNet(0, 7.5f, 9.7f)));
  Analyzer few(EyePack(EyeNet(0, 7.5f, 9.7f, 2)));  // 4 values for the two patches
  struct Case {
    const char* name;
    void (*spoil)(EyeScene&);
    bool short_net;
  };
  const Case cases[] = {
      {"null points", [](EyeScene& s) { s.lm.points_array = nullptr; }, false},
      {"105 points", [](EyeScene& s) { s.lm.points_count = 105; }, false},
      {"colour image", [](EyeScene& s) { s.image.pixel_format = CV_PIX_FMT_BGR888; }, false},
      {"stride below the row", [](EyeScene& s) { s.image.stride = 63; }, false},
      {"no pixels", [](EyeScene& s) { s.image.data = nullptr; }, false},
      {"eye box of side 0",
       [](EyeScene& s) {
         for (auto& p : s.points) p = {30, 20, 0};
       },
       false},
      {"fewer than 8 outputs", [](EyeScene&) {}, true},
  };
  for (const Case& c : cases) {
    EyeScene scene(true);
    c.spoil(scene);
    EyeStateAnalyzer& a = c.short_net ? few.a : t.a;
    float o[4] = {-7, -7, -7, -7};
    int32_t l = -7, r = -7;
    EXPECT_FALSE(a.DetectWithRect(&scene.image, &scene.lm, &o[0], &o[1], &o[2], &o[3])) << c.name;
    EXPECT_FALSE(
        a.DetectWithRectMultiFrame(&scene.image, &scene.lm, &o[0], &o[1], &o[2], &o[3], &l, &r))
        << c.name;
    EXPECT_EQ(o[0], -7.0f) << c.name;
    EXPECT_EQ(l, -7) << c.name;
    EXPECT_TRUE(a.history.empty()) << c.name;
  }
  EyeScene scene(true);
  float o[4];
  EXPECT_FALSE(t.a.DetectWithRect(nullptr, &scene.lm, &o[0], &o[1], &o[2], &o[3]));
  EXPECT_FALSE(t.a.DetectWithRect(&scene.image, nullptr, &o[0], &o[1], &o[2], &o[3]));
  EyeStateAnalyzer no_net;  // never initialised: no scores are made up
  EXPECT_FALSE(no_net.DetectWithRect(&scene.image, &scene.lm, &o[0], &o[1], &o[2], &o[3]));
}

TEST(EyeStateAnalyzerTest, SettingsClampAndResetRestoresTheAnchor) {
  EyeStateAnalyzer a;
  struct Case {
    int value, applied;
    float thr;
  };
  const Case cases[] = {{-5, 0, 0.0f}, {20000, 10000, 10.0f}, {9500, 9500, 9.5f}};
  for (const Case& c : cases) {
    EXPECT_EQ(a.SetOpenThreshold(c.value), c.applied);
    EXPECT_EQ(a.decision_open_thr, c.thr);
    EXPECT_EQ(a.SetValidThreshold(c.value), c.applied);
    EXPECT_EQ(a.decision_valid_thr, c.thr);
  }
  EXPECT_EQ(a.SetHistoryLength(9), 5);
  EXPECT_EQ(a.SetHistoryLength(-1), 0);
  EXPECT_EQ(a.SetHistoryLength(3), 3);
  a.history.push_back({1, 0});
  a.Reset();
  EXPECT_EQ(a.decision_open_thr, 9.5f);
  EXPECT_EQ(a.decision_valid_thr, 9.5f);
  EXPECT_TRUE(a.history.empty());
  EXPECT_EQ(a.history_length, 3);
}

TEST(EyeStateAnalyzerTest, MultiFrameVerdictsUseStrictThresholdsAndTheHistory) {
  // Both eyes: open 9.75, valid 9.7 after mapping.
  Analyzer t(EyePack(EyeNet(0, 7.5f, 9.7f), R"({"open_thr": 5.0})"));
  EyeScene scene(true);
  float o[4];
  int32_t l, r;
  auto frame = [&]() {
    EXPECT_TRUE(
        t.a.DetectWithRectMultiFrame(&scene.image, &scene.lm, &o[0], &o[1], &o[2], &o[3], &l, &r));
    return std::make_pair(l, r);
  };
  EXPECT_EQ(frame(), std::make_pair(1, 1));
  t.a.SetOpenThreshold(9750);  // 9.75 is not above 9.75
  EXPECT_EQ(frame(), std::make_pair(0, 0));
  t.a.SetOpenThreshold(9500);
  EXPECT_EQ(frame(), std::make_pair(0, 0));  // history length 2: the closed frame counts
  EXPECT_EQ(frame(), std::make_pair(0, 0));
  EXPECT_EQ(frame(), std::make_pair(1, 1));
  EXPECT_EQ(t.a.history.size(), 2u);
  t.a.SetValidThreshold(9800);  // validity 9.7 fails it
  EXPECT_EQ(frame(), std::make_pair(0, 0));
  t.a.Reset();
  EXPECT_TRUE(t.a.history.empty());
  EXPECT_EQ(frame(), std::make_pair(1, 1));
  // Single-frame calls leave the history alone.
  float s[4];
  ASSERT_TRUE(t.a.DetectWithRect(&scene.image, &scene.lm, &s[0], &s[1], &s[2], &s[3]));
  EXPECT_EQ(t.a.history.size(), 1u);
}

}  // namespace
