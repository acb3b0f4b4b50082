// Dual-pixel predictors: configuration parsing and loading, the face rectangle, and scoring of
// synthetic dual-pixel halves of different brightness through networks that report means.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "dual_pd_pack.h"
#include "kit/images.h"
#include "live/dual_pd.h"

namespace {

using dual_pd_test::ConfigV1;
using dual_pd_test::ConfigV2;
using dual_pd_test::ConfigV3;
using dual_pd_test::DualPack;
using ov::kit::Render;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Each text goes to one parser, and both the result and the exact stderr text are checked. A false
// result with an empty message means the text belongs to another version, which is not an error
// for a caller trying the versions in turn.
TEST(DualPDConfig, ParsersAndTheirMessages) {
  // Supplies valid output and combine sections without the closing brace, so that the item under
  // test is the only thing wrong.
  const std::string tail = R"("output": [], "combine": {"score_map": ""})";
  struct Case {
    int version;
    std::string text;
    bool ok;
    const char* message;
  };
  // With no "type", version 3 prints a line, version 2 stays silent and version 1 accepts. A null
  // enhance_dark counts as missing. One input group with two normalize flags is a size mismatch.
  // Unreadable JSON and a bare null give the same message.
  const Case cases[] = {
      {3, ConfigV1(), false, "error config: no item: type\n"},
      {2, ConfigV1(), false, ""},
      {1, ConfigV1(), true, ""},
      {3, ConfigV2(true), false, ""},  // another version's type: quiet
      {2, ConfigV2(true), true, ""},
      {3, ConfigV3(), true, ""},
      {2, ConfigV3(), false, ""},
      {3, R"({"type": "v3", "model_name": "m", "input": [], "combine": {"score_map": ""}})", false,
       "config error: no item: output\n"},
      {1, R"({"model_name": "m", "input": [], "output": []})", false,
       "config error: no item: combine\n"},
      {1, R"({"model_name": "m", "input": [], "output": [{"score_blob": "b", "score_map": ""}],
              "combine": {"score_map": ""}})",
       false, "error config: no item: score_index\n"},
      {2, R"({"type": "v2", "model_name": "m", "enhance_dark": null, "input": [], )" + tail + "}",
       false, "error config: no item: enhance_dark\n"},
      {3,
       R"({"type": "v3", "model_name": "m", "input": [["a"]], "input_normalize": [true, false],
              )" +
           tail + "}",
       false, "error: input.size != input_normalize.size\n"},
      {1, "{not json", false, "error config file parse\n"},
      {3, "null", false, "error config file parse\n"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    // One config per version, new for each case. The version number decides which one is passed.
    live::DualPDConfigV1 v1;
    live::DualPDConfigV2 v2;
    live::DualPDConfigV3 v3;
    CaptureStderr();
    const bool ok = c.version == 1   ? live::ParseDualPDConfigV1("config.json", in, &v1)
                    : c.version == 2 ? live::ParseDualPDConfigV2("config.json", in, &v2)
                                     : live::ParseDualPDConfigV3("config.json", in, &v3);
    EXPECT_EQ(GetCapturedStderr(), c.message) << c.version << " " << c.text;
    EXPECT_EQ(ok, c.ok) << c.version << " " << c.text;
  }
  // "{}" is valid JSON with every field missing, yet only the null line is printed, so the pointer
  // is checked before any field.
  std::istringstream in("{}");
  CaptureStderr();
  EXPECT_FALSE(live::ParseDualPDConfigV1("config.json", in, nullptr));
  EXPECT_EQ(GetCapturedStderr(), "error config null\n");
}

// Entries of the wrong type are read as empty instead of failing the parse, and the group count is
// kept: three entries in, three groups out.
TEST(DualPDConfig, FieldsAndNestedLists) {
  std::istringstream in(R"({"type": "v3", "model_name": "net", "input": [["a", 7], "x", []],
      "output": [{"score_blob": "s", "score_index": 2.9, "score_map": "m"}],
      "combine": {"score_map": "c"}})");
  live::DualPDConfigV3 c;
  ASSERT_TRUE(live::ParseDualPDConfigV3("config.json", in, &c));
  EXPECT_EQ(c.model_name, "net");
  // A name that is not a string reads "", a group that is not an array reads empty.
  EXPECT_EQ(c.input, (std::vector<std::vector<std::string>>{{"a", ""}, {}, {}}));
  // input_normalize is absent from the text, which is allowed: it is filled with false, one flag
  // per input group.
  EXPECT_EQ(c.input_normalize, (std::vector<bool>{false, false, false}));
  ASSERT_EQ(c.output.size(), 1u);
  EXPECT_EQ(c.output[0].score_blob, "s");
  // 2.9 is cut to 2, not rounded to 3.
  EXPECT_EQ(c.output[0].score_index, 2);
  EXPECT_EQ(c.output[0].score_map, "m");
  EXPECT_EQ(c.combine_score_map, "c");
}

// Covers what Init tolerates and what it refuses. A missing score map is only reported, while a
// missing network or a wrong number of input groups fails with -8.
TEST(DualPDInit, NetworksAndMaps) {
  {
    ov::kit::LoadedPack p(DualPack(ConfigV3("[false, false]", "cmap")));
    auto v3 = std::make_shared<live::DualPDFramePredictorV3>();
    ASSERT_EQ(v3->Init(p.pack.get()), 0);
    // There is one slot per output even when no map is loaded, so map indices stay in step with
    // output indices.
    ASSERT_EQ(v3->output_maps.size(), 2u);
    EXPECT_EQ(v3->output_maps[0], nullptr);  // "" loads no map
    ASSERT_NE(v3->combine_map, nullptr);
    // The map text "0 0 100 1" is read as pairs, 0 to 0 and 100 to 1, so the knots are the first
    // number of each pair.
    EXPECT_EQ(v3->combine_map->knots, (std::vector<float>{0, 100}));
  }
  struct Case {
    std::string config;
    int code;
    const char* message;
  };
  std::string missing_map = ConfigV3();
  // The 15 is the length of the text being replaced. find returns the first match, so only the
  // first output gets the unknown map and the combine map stays empty.
  missing_map.replace(missing_map.find(R"("score_map": "")"), 15, R"("score_map": "nope")");
  std::string missing_net = ConfigV3();
  missing_net.replace(missing_net.find("dp3"), 3, "dpx");
  // Three flags go with the three groups, so the parser accepts the text and the failure comes
  // from the network, which has two inputs.
  std::string three_groups = ConfigV3("[false, false, false]");
  three_groups.replace(three_groups.find(R"(["color_bgr_face"])"), 18,
                       R"(["color_bgr_face"], ["pd_left_face"])");
  const Case cases[] = {
      {missing_map, 0, "Failed to load ScoreMapper file.\n"},
      {missing_net, -8, "cnn model not found: dpx\nerror model init\n"},
      {three_groups, -8, "error: config.input.size != input num\n"},
  };
  for (const Case& c : cases) {
    ov::kit::LoadedPack p(DualPack(c.config));
    auto v3 = std::make_shared<live::DualPDFramePredictorV3>();
    CaptureStderr();
    EXPECT_EQ(v3->Init(p.pack.get()), c.code) << c.config;
    EXPECT_EQ(GetCapturedStderr(), c.message) << c.config;
  }
  auto v1 = std::make_shared<live::DualPDFramePredictorV1>();
  EXPECT_EQ(v1->Init(nullptr), -8);
}

// The result points into pts and copies nothing, so the vector must outlive it and must not be
// resized. The non-const reference also keeps temporaries out.
cv_landmarks_t Landmarks(std::vector<cv_point3f_t>& pts) {
  cv_landmarks_t l{};
  l.points_array = pts.data();
  l.points_count = static_cast<int>(pts.size());
  return l;
}

// The rectangle is wider than the points and reaches further up, but not further down. In the
// first case x runs from 100 to 180 and becomes 90 to 190, while y runs from 200 to 290 and
// becomes 140 to 290.
TEST(FaceRectFromLandmarks, WidenedRaisedAndClamped) {
  struct Case {
    std::vector<cv_point3f_t> points;
    int code;
    cv_rect_t rect;
  };
  const float nan = std::nanf("");
  // In a 640 x 480 image the last column is 639 and the last row 479. Points wholly outside still
  // succeed with a rectangle collapsed onto the corner. No points, a NaN, or 3e9, which does not
  // fit a 32-bit int, give -1.
  const Case cases[] = {
      {{{100, 200, 0}, {180, 290, 0}, {150.9f, 250, 0}}, 0, {90, 140, 190, 290}},
      // Widening past the border, and points beyond it, are clamped to the last column / row.
      {{{2, 479.5f, 0}, {700, 500, 0}}, 0, {0, 465, 639, 479}},
      {{{-50, -20, 0}, {-10, -5, 0}}, 0, {0, 0, 0, 0}},
      {{}, -1, {}},
      {{{nan, 1, 0}}, -1, {}},
      {{{3e9f, 1, 0}}, -1, {}},
  };
  for (const Case& c : cases) {
    std::vector<cv_point3f_t> pts = c.points;
    const cv_landmarks_t l = Landmarks(pts);
    // Filled with sevens so that a refused call can be shown to leave the rectangle alone.
    cv_rect_t r{7, 7, 7, 7};
    ASSERT_EQ(live::FaceRectFromLandmarks(&l, 640, 480, &r), c.code);
    const cv_rect_t expect = c.code == 0 ? c.rect : cv_rect_t{7, 7, 7, 7};
    EXPECT_EQ(r.left, expect.left);
    EXPECT_EQ(r.top, expect.top);
    EXPECT_EQ(r.right, expect.right);
    EXPECT_EQ(r.bottom, expect.bottom);
  }
}

// A colour frame and two dual-pixel halves, the left darker than the right.
struct Halves {
  // The colour frame is twice the size of the halves in both directions, so positions must be
  // halved to carry over. The row paddings differ, so using one image's stride for another would
  // show.
  ov::kit::Image color = Render(ov::kit::Flat(120), CV_PIX_FMT_BGR888, 64, 48, 4);
  ov::kit::Image left = Render(ov::kit::Flat(40), CV_PIX_FMT_GRAY8, 32, 24, 3);
  ov::kit::Image right = Render(ov::kit::Flat(90), CV_PIX_FMT_GRAY8, 32, 24, 1);
  ov::kit::Image depth = Render(ov::kit::Flat(7), CV_PIX_FMT_GRAY8, 16, 16);
  // Members are initialised in declaration order, so the images must stay declared above the
  // records taken from them.
  cv_image_t c = color.record(), l = left.record(), r = right.record(), d = depth.record();
};

// The first two points are opposite corners and the rest sit at the centre, so the bounding box is
// the same for any n. n must be at least 2.
std::vector<cv_point3f_t> Box(int n, float x0, float y0, float x1, float y1) {
  std::vector<cv_point3f_t> pts(static_cast<size_t>(n), {(x0 + x1) / 2, (y0 + y1) / 2, 0});
  pts[0] = {x0, y0, 0};
  pts[1] = {x1, y1, 0};
  return pts;
}

// Reads a blob of the last forward pass, so call it after the Predict of interest and before the
// next one.
std::vector<float> Output(live::ModelForwarder& f, const char* name) {
  std::vector<float> v;
  f.GetOutput(name, &v);
  return v;
}

TEST(DualPDPredict, V3ScoresTheHalvesAndNormalisesPerCrop) {
  Halves h;
  // Halved, this box is 8 to 24 by 12 to 22 on the dual-pixel images, the same area the version 2
  // test gives directly in left coordinates.
  std::vector<cv_point3f_t> pts = Box(5, 16, 24, 48, 44);  // colour coordinates
  const cv_landmarks_t lm = Landmarks(pts);
  {
    ov::kit::LoadedPack p(DualPack(ConfigV3("[false, false]", "cmap")));
    auto v3 = std::make_shared<live::DualPDFramePredictorV3>();
    ASSERT_EQ(v3->Init(p.pack.get()), 0);
    std::vector<float> scores;
    // The colour landmarks are the fifth argument and the left landmarks the sixth. Version 3
    // works from the colour ones and needs neither the depth image nor the left ones.
    ASSERT_EQ(v3->Predict(&h.c, &h.l, &h.r, nullptr, &lm, nullptr, nullptr, &scores), 0);
    ASSERT_EQ(scores.size(), 3u);
    // scores[0] is the combined score and the outputs follow in config order. The larger output,
    // 90, goes through the map from 0..100 to 0..1 and gives 0.9.
    EXPECT_NEAR(scores[0], 0.9f, 1e-5);  // max(40, 90) through the combine map
    EXPECT_NEAR(scores[1], 40, 1e-4);
    EXPECT_NEAR(scores[2], 90, 1e-4);
    // Three channels of 8 x 8 make 192 values. Cropping and resizing a flat image must leave it at
    // 120.
    EXPECT_EQ(Output(*v3->forwarder, "out_b_rgb"), std::vector<float>(192, 120.0f));

    // A marker that has to survive all the refused calls below: no landmarks, no left image, zero
    // landmarks and rows that are too short.
    std::vector<float> kept = {5};
    EXPECT_EQ(v3->Predict(&h.c, &h.l, &h.r, nullptr, nullptr, nullptr, nullptr, &kept), -1);
    EXPECT_EQ(v3->Predict(&h.c, nullptr, &h.r, nullptr, &lm, nullptr, nullptr, &kept), -1);
    cv_landmarks_t none = lm;
    none.points_count = 0;
    EXPECT_EQ(v3->Predict(&h.c, &h.l, &h.r, nullptr, &none, nullptr, nullptr, &kept), -1);
    // A caller's record whose rows are shorter than its width is refused, not read past.
    cv_image_t short_rows = h.l;
    short_rows.stride = h.l.width - 1;
    CaptureStderr();
    EXPECT_EQ(v3->Predict(&h.c, &short_rows, &h.r, nullptr, &lm, nullptr, nullptr, &kept), -1);
    EXPECT_EQ(GetCapturedStderr(), "error: prepare input blob\n");
    EXPECT_EQ(kept, std::vector<float>{5});
  }
  {
    // A horizontal ramp on the left half: standardised on its own, the flat right half is 0.
    ov::kit::Image ramp = Render(ov::kit::GradientX(32, 0, 250), CV_PIX_FMT_GRAY8, 32, 24, 2);
    const cv_image_t rl = ramp.record();
    // Only the first group, the left and right pair, is normalised.
    ov::kit::LoadedPack p(DualPack(ConfigV3("[true, false]")));
    auto v3 = std::make_shared<live::DualPDFramePredictorV3>();
    ASSERT_EQ(v3->Init(p.pack.get()), 0);
    std::vector<float> scores;
    ASSERT_EQ(v3->Predict(&h.c, &rl, &h.r, nullptr, &lm, nullptr, nullptr, &scores), 0);
    // The network copies its input to this output: 64 values of the left plane, then 64 of the
    // right.
    const std::vector<float> in = Output(*v3->forwarder, "out_a_pd");
    ASSERT_EQ(in.size(), 128u);
    double mean = 0, square = 0;
    for (int i = 0; i < 64; ++i) {
      mean += in[static_cast<size_t>(i)] / 64.0;
      square += in[static_cast<size_t>(i)] * in[static_cast<size_t>(i)] / 64.0;
      // The right half is flat, so subtracting its own mean gives exactly 0. Statistics shared
      // with the left ramp would leave it at some other value.
      EXPECT_EQ(in[static_cast<size_t>(64 + i)], 0.0f);
    }
    EXPECT_NEAR(mean, 0, 1e-5);
    // With a mean of 0, the mean square is the variance, which standardising brings to 1.
    EXPECT_NEAR(square, 1, 1e-3);
  }
  {
    std::string unknown = ConfigV3();
    // Input names are not checked by Init. An unknown one surfaces in Predict with -8, whereas
    // unusable arguments give -1.
    unknown.replace(unknown.find("color_bgr_face"), 14, "color_gray_face");
    ov::kit::LoadedPack p(DualPack(unknown));
    auto v3 = std::make_shared<live::DualPDFramePredictorV3>();
    ASSERT_EQ(v3->Init(p.pack.get()), 0);
    std::vector<float> scores;
    CaptureStderr();
    EXPECT_EQ(v3->Predict(&h.c, &h.l, &h.r, nullptr, &lm, nullptr, nullptr, &scores), -8);
    EXPECT_EQ(GetCapturedStderr(),
              "error input format: color_gray_face\nerror: prepare input blob\n");
  }
}

TEST(DualPDPredict, V2CropsByLeftLandmarksAndEnhancesDarkFrames) {
  Halves h;
  // Version 2 takes the left landmarks and needs the full 106 points. The 105 at the end of this
  // test are refused with -1.
  std::vector<cv_point3f_t> pts = Box(106, 8, 12, 24, 22);  // left coordinates
  const cv_landmarks_t lm = Landmarks(pts);
  ov::kit::Image dark = Render(ov::kit::GradientX(64, 10, 40), CV_PIX_FMT_BGR888, 64, 48);
  const cv_image_t dc = dark.record();
  struct Case {
    bool enhance;
    const cv_image_t* color;
    float low, high;  // range of the colour frame the network receives
  };
  // The dark ramp from 10 to 40 must stay as it is with enhancement off and may fill 0 to 255 with
  // it on. The flat 120 frame must stay near 120 even with it on, so only dark frames are altered.
  const Case cases[] = {{false, &dc, 9, 41}, {true, &dc, 0, 255}, {true, &h.c, 118, 122}};
  for (const Case& c : cases) {
    ov::kit::LoadedPack p(DualPack(ConfigV2(c.enhance)));
    auto v2 = std::make_shared<live::DualPDFramePredictorV2>();
    ASSERT_EQ(v2->Init(p.pack.get()), 0);
    std::vector<float> scores;
    ASSERT_EQ(v2->Predict(c.color, &h.l, &h.r, nullptr, nullptr, &lm, nullptr, &scores), 0);
    ASSERT_EQ(scores.size(), 3u);
    // The outputs read planes 1 and 2, since plane 0 is the grey colour face. That gives left 40
    // and right 90, and without a combine map the larger one is passed on unchanged.
    EXPECT_NEAR(scores[0], 90, 1e-4);
    EXPECT_NEAR(scores[1], 40, 1e-4);
    EXPECT_NEAR(scores[2], 90, 1e-4);
    const std::vector<float> frame = Output(*v2->forwarder, "out_a_frame");
    // Checked with ASSERT because the iterators from minmax_element are dereferenced below, which
    // an empty vector would not allow.
    ASSERT_EQ(frame.size(), 192u);
    const auto mm = std::minmax_element(frame.begin(), frame.end());
    EXPECT_GE(*mm.first, c.low) << c.enhance;
    EXPECT_LE(*mm.second, c.high) << c.enhance;
    if (c.enhance && c.color == &dc) {
      // The source spans only about 30 levels, so a spread above 200 proves that the contrast was
      // stretched.
      EXPECT_GT(*mm.second - *mm.first, 200) << "equalised";
    }
  }
  ov::kit::LoadedPack p(DualPack(ConfigV2(false)));
  auto v2 = std::make_shared<live::DualPDFramePredictorV2>();
  ASSERT_EQ(v2->Init(p.pack.get()), 0);
  std::vector<cv_point3f_t> short_pts = Box(105, 8, 12, 24, 22);
  const cv_landmarks_t short_lm = Landmarks(short_pts);
  std::vector<float> scores;
  EXPECT_EQ(v2->Predict(&h.c, &h.l, &h.r, nullptr, nullptr, &short_lm, nullptr, &scores), -1);
}

TEST(DualPDPredict, V1StacksNamedPlanesAndHonoursStrides) {
  Halves h;
  // The names are listed right before left, so the planes must follow the config and not the
  // argument order.
  ov::kit::LoadedPack p(DualPack(ConfigV1(R"(["right", "left"])")));
  auto v1 = std::make_shared<live::DualPDFramePredictorV1>();
  ASSERT_EQ(v1->Init(p.pack.get()), 0);
  // A left half of the network's size is read in place: its row padding must not be read.
  ov::kit::Image padded = Render(ov::kit::Flat(40), CV_PIX_FMT_GRAY8, 8, 8, 5);
  // The padding is set to 255, so a single padding byte read as a pixel would lift the left mean
  // above 40.
  for (int y = 0; y < 8; ++y)
    for (int x = 8; x < padded.stride; ++x) padded.row(y)[x] = 255;
  cv_image_t pl = padded.record();
  std::vector<float> scores;
  // Version 1 uses whole images without landmarks but requires the depth image: the same call with
  // a null depth returns -1 below.
  ASSERT_EQ(v1->Predict(&h.c, &pl, &h.r, &h.d, nullptr, nullptr, nullptr, &scores), 0);
  ASSERT_EQ(scores.size(), 3u);
  // The larger of 90 and 40, unchanged because the combine map is empty.
  EXPECT_NEAR(scores[0], 90, 1e-4);
  EXPECT_NEAR(scores[1], 90, 1e-4);  // "right" first
  EXPECT_NEAR(scores[2], 40, 1e-4);

  cv_image_t short_rows = pl;
  // One byte less than the width of 8, which is refused with -1.
  short_rows.stride = 7;
  EXPECT_EQ(v1->Predict(&h.c, &short_rows, &h.r, &h.d, nullptr, nullptr, nullptr, &scores), -1);
  EXPECT_EQ(v1->Predict(&h.c, &pl, &h.r, nullptr, nullptr, nullptr, nullptr, &scores), -1);

  // "pd_left_face" is a name versions 2 and 3 know but version 1 does not. Init still succeeds and
  // Predict returns -8.
  ov::kit::LoadedPack q(DualPack(ConfigV1(R"(["left", "pd_left_face"])")));
  auto wrong = std::make_shared<live::DualPDFramePredictorV1>();
  ASSERT_EQ(wrong->Init(q.pack.get()), 0);
  // Version 1 prints this message to stdout, unlike version 3, which uses stderr for its input
  // format error.
  CaptureStdout();
  EXPECT_EQ(wrong->Predict(&h.c, &pl, &h.r, &h.d, nullptr, nullptr, nullptr, &scores), -8);
  EXPECT_EQ(GetCapturedStdout(), "error input format\n");
}

// The adapter tries version 3, then 2, then 1, and keeps the first whose config parses. Version 1
// has to come last because it does not ask for a type.
TEST(DualPDFramePredictorAdapter, NewestVersionFirst) {
  struct Case {
    std::string config;
    int version;
  };
  const Case cases[] = {{ConfigV3(), 3}, {ConfigV2(true), 2}, {ConfigV1(), 1}};
  for (const Case& c : cases) {
    ov::kit::LoadedPack p(DualPack(c.config));
    auto adapter = std::make_shared<live::DualPDFramePredictorAdapter>();
    CaptureStderr();
    EXPECT_EQ(adapter->Init(p.pack.get()), 0);
    const std::string err = GetCapturedStderr();
    // A borrowed pointer, valid while the adapter lives. The three casts together demand that
    // exactly the expected class is held.
    const live::DualPDFramePredictorBase* held = adapter->predictor.get();
    EXPECT_EQ(dynamic_cast<const live::DualPDFramePredictorV3*>(held) != nullptr, c.version == 3);
    EXPECT_EQ(dynamic_cast<const live::DualPDFramePredictorV2*>(held) != nullptr, c.version == 2);
    EXPECT_EQ(dynamic_cast<const live::DualPDFramePredictorV1*>(held) != nullptr, c.version == 1);
    // Only version 3 complains about a missing type, on its way to version 1.
    EXPECT_EQ(err, c.version == 1 ? "error config: no item: type\n" : "") << c.version;
  }
  // Without Init the adapter holds no predictor, and Predict has to return -1 instead of
  // forwarding the call.
  auto empty = std::make_shared<live::DualPDFramePredictorAdapter>();
  std::vector<float> scores;
  EXPECT_EQ(empty->Predict(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &scores),
            -1);
}

}  // namespace
