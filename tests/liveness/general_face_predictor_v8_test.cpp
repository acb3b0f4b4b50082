// The version 8 predictor: its own settings (a "type", a warp object on every input, no crop)
// over the version 9 pipeline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "face_predictor_packs.h"
#include "live/general_face_predictor_v8.h"

namespace {

using face_test::Pack;
using face_test::ScoreOfMean;

// Builds settings with exactly one input and one output. The argument is pasted as raw text
// between the braces of the input object, so it must be valid JSON members without outer braces:
// "warp": {"turn_on": false} gives an input list holding one object with that warp.
std::string V8Config(const std::string& input_members) {
  return R"({"type": "v8", "model": "live_net", "input": [{)" + input_members +
         R"(}], "output": [{"blob_name": "score", "score_index": 1, "score_map": ""}], "final_map": ""})";
}

// The settings are checked in a fixed order, and only the first missing item is reported: the row
// with just a type lacks model, input and output, yet names model alone. An empty list counts as
// present. Settings of another version or type are refused with -8 and no message.
TEST(GeneralFacePredictorV8, SettingsAndMessages) {
  const struct {
    const char* what;
    std::string config;
    int code;
    std::string message;
  } cases[] = {
      {"version 9 settings", face_test::V9Config(face_test::kWarpOn), -8, ""},
      {"type v7", R"({"type": "v7", "model": "live_net"})", -8, ""},
      {"input without warp", V8Config(face_test::kMaskOn), -8, "error config: no item: turn_on\n"},
      {"warp off needs no sizes", V8Config(R"("warp": {"turn_on": false})"), 0, ""},
      {"warp on without face_len", V8Config(R"("warp": {"turn_on": true})"), -8,
       "error config: no item: face_len\n"},
      {"no input", R"({"type": "v8", "model": "live_net"})", -8, "error config: no input\n"},
      {"no output", R"({"type": "v8", "model": "live_net", "input": []})", -8,
       "error config: no output\n"},
      {"no model", R"({"type": "v8"})", -8, "error config: no item: model\n"},
      {"unknown network",
       R"({"type": "v8", "model": "ghost", "input": [], "output": [], "final_map": ""})", -8,
       "cnn model not found: ghost\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ov::kit::LoadedPack p(Pack(c.config));
    ASSERT_EQ(p.code, 0);
    auto v8 = std::make_shared<live::GeneralFacePredictorV8>();
    // Captured only around Init, so text printed while the pack loads cannot enter the exact
    // comparison.
    testing::internal::CaptureStderr();
    EXPECT_EQ(v8->Init(p.pack.get()), c.code);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

// The warp samples inside the bright square only; without it the whole frame counts. A crop
// object is not a version 8 setting and changes nothing.
TEST(GeneralFacePredictorV8, WarpAndPlainScores) {
  std::vector<cv_point3f_t> pts = face_test::FacePoints();
  const cv_landmarks_t lm = face_test::Landmarks(pts);
  ov::kit::Image frame = face_test::Frame(200);
  cv_image_t rec = frame.record();
  const struct {
    std::string members;
    // Mean grey the network should receive. 65 is the whole 16x16 frame: 64 pixels at 200 and 192
    // at 20 give (12800 + 3840) / 256, which scores 1.15 against 2.5 for the warp.
    double mean;
  } cases[] = {
      {face_test::kWarpOn, 200.0},
      {std::string(R"("warp": {"turn_on": false}, )") + face_test::kCropOn, 65.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    ov::kit::LoadedPack p(Pack(V8Config(c.members)));
    auto v8 = std::make_shared<live::GeneralFacePredictorV8>();
    ASSERT_EQ(v8->Init(p.pack.get()), 0);
    ASSERT_EQ(v8->SetImage(&rec), 0);
    std::vector<float> scores;
    ASSERT_EQ(v8->Predict(&lm, &scores), 0);
    ASSERT_EQ(scores.size(), 2u);
    EXPECT_NEAR(scores[0], ScoreOfMean(c.mean), 1e-4);
    EXPECT_EQ(v8->Reset(), 0);
  }
}

}  // namespace
