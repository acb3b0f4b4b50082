// The version 7 predictor: settings and messages, the three renderings, the combination rules,
// the concatenated output, smoothing over frames, and settings that do not fit the network.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "face_predictor_packs.h"
#include "live/general_face_predictor_v7.h"

namespace {

using face_test::ByName;

constexpr int kSide = 8;

// "bright": {0, 0.01 * mean grey}; constants "o_a" {0.1, 0.3}, "o_b" {0.2, 0.7} and "cat"
// {0, 0.11, 0, 0, 0.44, 0}.
ov::kit::TinyNet V7Net(int inputs = 1) {
  ov::kit::TinyNet n("v7");
  n.input("data", {1, 3, kSide, kSide});
  n.pool("gpool", "data", "g", ov::kit::PoolMethod::Ave, 0, 1, true);
  const float k = 0.01f / 3;
  n.innerProduct("bright", "g", "bright", 2, {0, 0, 0, k, k, k}, {0, 0});
  const std::vector<float> zeros(6, 0.0f);
  n.innerProduct("o_a", "g", "o_a", 2, zeros, {0.1f, 0.3f});
  n.innerProduct("o_b", "g", "o_b", 2, zeros, {0.2f, 0.7f});
  n.innerProduct("cat", "g", "cat", 6, std::vector<float>(18, 0.0f), {0, 0.11f, 0, 0, 0.44f, 0});
  if (inputs == 2) {
    n.input("grey", {1, 1, kSide, kSide});
    n.pool("gpool2", "grey", "g2", ov::kit::PoolMethod::Ave, 0, 1, true);
  }
  return n;
}

const char kTwoOutputs[] =
    R"("output": [{"blob_name": "o_a", "score_index": 1, "score_map": ""},
                  {"blob_name": "o_b", "score_index": 1, "score_map": ""}])";

std::string V7Config(const std::string& members, const std::string& input = R"(["image"])",
                     const std::string& combine_map = "") {
  return R"({"type": "v7", "model_name": "v7_net", "input": )" + input + ", " + members +
         R"(, "combine_map": ")" + combine_map + R"("})";
}

std::string Pack(const std::string& config, const ov::kit::TinyNet& net = V7Net()) {
  return ov::kit::PackBuilder("TEST_live")
      .custom("config.json", config)
      .custom("half", "0 0  0.5 0.9  1 1")
      .caffe("v7_net", net, ByName())
      .tar();
}

TEST(GeneralFacePredictorV7, SettingsAndMessages) {
  const struct {
    const char* what;
    std::string config;
    int code;
    std::string message;
    ov::kit::TinyNet net = V7Net();
  } cases[] = {
      {"two outputs", V7Config(kTwoOutputs), 0, ""},
      {"type v8", R"({"type": "v8", "model": "v7_net"})", -8, ""},
      {"version 9 settings", face_test::V9Config(""), -8, ""},
      {"no model_name", R"({"type": "v7", "input": ["image"]})", -8,
       "error config: no item: model_name\n"},
      {"no input", R"({"type": "v7", "model_name": "v7_net"})", -8,
       "error config: no item: input\n"},
      {"no output", R"({"type": "v7", "model_name": "v7_net", "input": ["image"]})", -8,
       "config error: no item: output\n"},
      {"output without score_map",
       V7Config(R"("output": [{"blob_name": "o_a", "score_index": 1}])"), -8,
       "error config: no item: score_map\n"},
      {"bottom_num against score_map",
       V7Config(R"("output_concat": {"top": "cat", "bottom_num": 3, "bottom_len": 3,
                                     "score_index": 1, "score_map": ["", ""]})"),
       -8, "error: bottom_num != output_concat.score_map.size\n"},
      {"concat without top",
       V7Config(R"("output_concat": {"bottom_num": 2, "bottom_len": 3, "score_index": 1,
                                     "score_map": ["", ""]})"),
       -8, "error config: no item: top\n"},
      {"no combine_map",
       R"({"type": "v7", "model_name": "v7_net", "input": ["image"], )" + std::string(kTwoOutputs) +
           "}",
       -8, "error config: no item: combine_map\n"},
      {"combine_opt without threshold_major",
       V7Config(std::string(kTwoOutputs) + R"(, "combine_opt": {"type": "max"})"), -8,
       "error config: no item: threshold_major\n"},
      {"score_smooth without buffer_size",
       V7Config(std::string(kTwoOutputs) +
                R"(, "score_smooth": {"threshold_distance": 1, "threshold_frames": 100,
                                      "threshold_score": 0.5})"),
       -8, "error config: no item: buffer_size\n"},
      {"buffer_size 0 would never trim",
       V7Config(std::string(kTwoOutputs) +
                R"(, "score_smooth": {"threshold_distance": 1, "threshold_frames": 100,
                                      "threshold_score": 0.5, "buffer_size": 0})"),
       -8, "error: score_smooth.buffer_size < 1\n"},
      {"two kinds, one network input", V7Config(kTwoOutputs, R"(["image", "gray"])"), -8, ""},
      {"unknown network",
       R"({"type": "v7", "model_name": "ghost", "input": [], )" + std::string(kTwoOutputs) +
           R"(, "combine_map": ""})",
       -8, "cnn model not found: ghost\n"},
      {"missing tables do not fail",
       V7Config(R"("output_concat": {"top": "cat", "bottom_num": 2, "bottom_len": 3,
                                     "score_index": 1, "score_map": ["", "nope"]})",
                R"(["image"])", "none"),
       0, "Failed to load ScoreMapper file.\nFailed to load ScoreMapper file.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ov::kit::LoadedPack p(Pack(c.config, c.net));
    ASSERT_EQ(p.code, 0);
    auto v7 = std::make_shared<live::GeneralFacePredictorV7>();
    testing::internal::CaptureStderr();
    EXPECT_EQ(v7->Init(p.pack.get()), c.code);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST(GeneralFacePredictorV7, CombinationsAndConcatenatedOutput) {
  const struct {
    const char* what;
    std::string config;
    std::vector<float> expected;
  } cases[] = {
      {"max", V7Config(kTwoOutputs), {0.7f, 0.3f, 0.7f}},
      {"first_major below the threshold",
       V7Config(std::string(kTwoOutputs) +
                R"(, "combine_opt": {"type": "first_major", "threshold_major": 0.5})"),
       {0.3f, 0.3f, 0.7f}},
      {"first_major at the threshold is max",
       V7Config(std::string(kTwoOutputs) +
                R"(, "combine_opt": {"type": "first_major", "threshold_major": 0.3})"),
       {0.7f, 0.3f, 0.7f}},
      {"per-output table",
       V7Config(R"("output": [{"blob_name": "o_a", "score_index": 1, "score_map": "half"}])"),
       {0.54f, 0.54f}},
      {"concat takes positions 1 and 4",
       V7Config(R"("output_concat": {"top": "cat", "bottom_num": 2, "bottom_len": 3,
                                     "score_index": 1, "score_map": ["", "half"]})"),
       {0.792f, 0.11f, 0.792f}},  // 0.44 through the table: 0.792
      {"combined score through its table",
       V7Config(kTwoOutputs, R"(["image"])", "half"),
       {0.94f, 0.3f, 0.7f}},  // 0.7: 0.9 + 0.2 * 0.1 / 0.5
  };
  ov::kit::Image frame = ov::kit::Render(ov::kit::Flat(100), CV_PIX_FMT_BGR888, 12, 10);
  cv_image_t rec = frame.record();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ov::kit::LoadedPack p(Pack(c.config));
    auto v7 = std::make_shared<live::GeneralFacePredictorV7>();
    ASSERT_EQ(v7->Init(p.pack.get()), 0);
    ASSERT_EQ(v7->SetImage(&rec), 0);
    std::vector<float> scores;
    ASSERT_EQ(v7->Predict(nullptr, &scores), 0);  // no smoothing: landmarks not read
    ASSERT_EQ(scores.size(), c.expected.size());
    for (size_t i = 0; i < scores.size(); ++i) EXPECT_NEAR(scores[i], c.expected[i], 1e-6) << i;
  }
}

// Settings the network cannot serve give -8 from SetImage, never a value read from outside the
// blob; Predict then has nothing to report.
TEST(GeneralFacePredictorV7, RefusalsWhenScoring) {
  ov::kit::Image frame = ov::kit::Render(ov::kit::Flat(100), CV_PIX_FMT_BGR888, 8, 8);
  cv_image_t rec = frame.record();
  const struct {
    const char* what;
    std::string config;
    int code;
  } cases[] = {
      {"index past the blob",
       V7Config(R"("output": [{"blob_name": "o_a", "score_index": 2, "score_map": ""}])"), -8},
      {"unknown blob",
       V7Config(R"("output": [{"blob_name": "nope", "score_index": 0, "score_map": ""}])"), -8},
      {"parts past the blob",
       V7Config(R"("output_concat": {"top": "cat", "bottom_num": 2, "bottom_len": 5,
                                     "score_index": 1, "score_map": ["", ""]})"),
       -8},
      {"negative part length",
       V7Config(R"("output_concat": {"top": "cat", "bottom_num": 2, "bottom_len": -3,
                                     "score_index": 1, "score_map": ["", ""]})"),
       -8},
      {"unknown combine type",
       V7Config(std::string(kTwoOutputs) +
                R"(, "combine_opt": {"type": "mean", "threshold_major": 0.5})"),
       -8},
      {"unknown input kind", V7Config(kTwoOutputs, R"(["image", "depth"])"), -8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool two = std::string(c.what) == "unknown input kind";
    ov::kit::LoadedPack p(Pack(c.config, V7Net(two ? 2 : 1)));
    auto v7 = std::make_shared<live::GeneralFacePredictorV7>();
    ASSERT_EQ(v7->Init(p.pack.get()), 0);
    EXPECT_EQ(v7->SetImage(&rec), c.code);
    std::vector<float> scores{5.0f};
    EXPECT_EQ(v7->Predict(nullptr, &scores), -1);
    EXPECT_EQ(scores, std::vector<float>{5.0f});
  }
  ov::kit::LoadedPack p(Pack(V7Config(kTwoOutputs)));
  auto v7 = std::make_shared<live::GeneralFacePredictorV7>();
  ASSERT_EQ(v7->Init(p.pack.get()), 0);
  std::vector<float> scores;
  EXPECT_EQ(v7->Predict(nullptr, &scores), -1);  // before any frame
  EXPECT_EQ(v7->SetImage(nullptr), -1);
}

// The blob of each rendering of a 2 x 1 frame at the frame's own size, and the dark
// enhancement's threshold: a flat frame of mean 89 equalises to 0, one of 90 is kept.
TEST(GeneralFacePredictorV7, Renderings) {
  std::vector<uint8_t> px = {10, 20, 30, 40, 50, 60};  // BGR, two pixels
  cv_image_t rec{px.data(), CV_PIX_FMT_BGR888, 2, 1, 6, {0, 0}};
  std::vector<float> blob;
  using V7 = live::GeneralFacePredictorV7;
  ASSERT_EQ(V7::PrepareImageBlob(&rec, {1, 3, 1, 2}, &blob, false), 0);
  EXPECT_EQ(blob, (std::vector<float>{10, 40, 20, 50, 30, 60}));
  ASSERT_EQ(V7::PrepareGrayBlob(&rec, {1, 3, 1, 2}, &blob), 0);
  ASSERT_EQ(blob.size(), 6u);
  EXPECT_EQ(blob[0], blob[2]);  // grey in all three planes
  EXPECT_EQ(blob[0], blob[4]);
  EXPECT_EQ(blob[1], blob[5]);
  EXPECT_NE(blob[0], blob[1]);
  std::vector<float> grey;
  ASSERT_EQ(V7::PrepareImageBlob(&rec, {1, 1, 1, 2}, &grey, false), 0);
  EXPECT_EQ(grey, (std::vector<float>{blob[0], blob[1]}));
  EXPECT_EQ(V7::PrepareImageBlob(&rec, {1, 2, 1, 2}, &blob, false), -8);
  EXPECT_EQ(V7::PrepareGrayBlob(nullptr, {1, 3, 1, 2}, &blob), -1);

  for (const uint8_t level : {uint8_t(89), uint8_t(90)}) {
    ov::kit::Image flat = ov::kit::Render(ov::kit::Flat(level), CV_PIX_FMT_BGR888, 4, 4);
    cv_image_t f = flat.record();
    ASSERT_EQ(V7::PrepareImageBlob(&f, {1, 3, 2, 2}, &blob, true), 0);
    EXPECT_EQ(blob, std::vector<float>(12, level == 89 ? 0.0f : 90.0f)) << int(level);
  }
}

// Flat frames of grey 90, 80, 70, 60 score 0.9 ... 0.6; a buffer of 4 above 0.5 holds 0.9 at the
// fourth frame. The kept scores stay unsmoothed; Reset forgets the held maximum.
TEST(GeneralFacePredictorV7, SmoothingOverFrames) {
  const std::string config =
      V7Config(R"("output": [{"blob_name": "bright", "score_index": 1, "score_map": ""}],
                  "score_smooth": {"threshold_distance": 5, "threshold_frames": 100,
                                   "threshold_score": 0.5, "buffer_size": 4})");
  ov::kit::LoadedPack p(Pack(config));
  auto v7 = std::make_shared<live::GeneralFacePredictorV7>();
  ASSERT_EQ(v7->Init(p.pack.get()), 0);
  std::vector<cv_point3f_t> pts = face_test::FacePoints();
  const cv_landmarks_t lm = face_test::Landmarks(pts);
  auto frameScore = [&](uint8_t level, const cv_landmarks_t* l, std::vector<float>* out) {
    ov::kit::Image img = ov::kit::Render(ov::kit::Flat(level), CV_PIX_FMT_BGR888, 8, 8);
    cv_image_t rec = img.record();
    EXPECT_EQ(v7->SetImage(&rec), 0);
    return v7->Predict(l, out);
  };
  const uint8_t levels[] = {90, 80, 70, 60};
  const float smoothed[] = {0.9f, 0.8f, 0.7f, 0.9f};
  for (int i = 0; i < 4; ++i) {
    std::vector<float> s;
    ASSERT_EQ(frameScore(levels[i], &lm, &s), 0);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_NEAR(s[0], smoothed[i], 1e-5) << i;
    EXPECT_NEAR(s[1], levels[i] / 100.0f, 1e-5) << i;
    EXPECT_NEAR(v7->scores[0], levels[i] / 100.0f, 1e-5) << i;
  }
  std::vector<float> s;
  EXPECT_EQ(frameScore(60, nullptr, &s), -1);  // smoothing needs the face
  EXPECT_EQ(v7->Reset(), 0);
  ASSERT_EQ(frameScore(60, &lm, &s), 0);
  EXPECT_NEAR(s[0], 0.6f, 1e-5);
}

}  // namespace
