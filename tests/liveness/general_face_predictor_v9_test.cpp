// The version 9 predictor: settings and their messages, the input recipes against scores worked
// out from the frame, output scoring, and settings that do not fit the network.
#include <gtest/gtest.h>

#include <cv_common.h>

#include <string>
#include <vector>

#include "face_predictor_packs.h"
#include "live/face_mask.h"
#include "live/general_face_predictor_v9.h"

namespace {

using face_test::Pack;
using face_test::ScoreOfMean;
using face_test::V9Config;

// One row of the settings table. The default network has a single input, so a row names its own
// network only when the number of inputs is what it tests.
struct InitCase {
  const char* what;
  std::string config;
  int code;
  std::string message;  // standard error, exactly
  ov::kit::TinyNet net = face_test::BrightnessNet();
};

// Two kinds of refusal share the code -8 and are told apart by standard error. Settings that are
// not version 9, or not JSON, fail silently so that they can belong to another version; settings
// recognised as version 9 name the first missing item. The order is model, input, output,
// final_map, then the network lookup, so each row supplies everything checked before the item it
// leaves out.
TEST(GeneralFacePredictorV9, SettingsAndMessages) {
  const std::string out = R"([{"blob_name": "score", "score_index": 1, "score_map": ""}])";
  // A network that needs two inputs, paired below with settings that configure one. Init compares
  // the two counts and refuses with -8 and no message, before a frame is ever set.
  ov::kit::TinyNet two_inputs = face_test::BrightnessNet();
  two_inputs.input("extra", {1, 1, 4, 4});
  two_inputs.pool("gpool2", "extra", "g2", ov::kit::PoolMethod::Ave, 0, 1, true);
  const InitCase cases[] = {
      {"example", V9Config(face_test::kWarpOn + std::string(", ") + face_test::kMaskOn), 0, ""},
      {"minor 2", R"({"config_version_major": 9, "config_version_minor": 2, "model": "live_net"})",
       -8, "error config: max minor version of V9 is 1, but your minor is 2\n"},
      {"no minor", R"({"config_version_major": 9, "model": "live_net"})", -8, ""},
      {"major 8", R"({"config_version_major": 8, "config_version_minor": 0})", -8, ""},
      {"version 8 settings", R"({"type": "v8", "model": "live_net"})", -8, ""},
      {"not JSON", "{", -8, ""},
      {"crop without turn_on", V9Config(R"("crop": {"multi_w": 1.5})"), -8,
       "error config: no item: turn_on\n"},
      {"crop on without ratio_h",
       V9Config(R"("crop": {"turn_on": true, "multi_w": 1.5, "ratio_w": 1})"), -8,
       "error config: no item: ratio_h\n"},
      {"crop off needs no sizes", V9Config(R"("crop": {"turn_on": false})"), 0, ""},
      {"warp on without crop_w",
       V9Config(R"("warp": {"turn_on": true, "face_len": 16, "crop_x": 0, "crop_y": 0})"), -8,
       "error config: no item: crop_w\n"},
      {"no model", R"({"config_version_major": 9, "config_version_minor": 0, "input": []})", -8,
       "error config: no item: model\n"},
      {"no input", R"({"config_version_major": 9, "config_version_minor": 0, "model": "live_net"})",
       -8, "error config: no input\n"},
      {"no output",
       R"({"config_version_major": 9, "config_version_minor": 0, "model": "live_net", "input": [{}]})",
       -8, "error config: no output\n"},
      {"output without score_index", V9Config("", R"([{"blob_name": "score", "score_map": ""}])"),
       -8, "error config: no item: score_index\n"},
      {"null counts as missing", V9Config("", R"([{"blob_name": null}])"), -8,
       "error config: no item: blob_name\n"},
      {"no final_map",
       R"({"config_version_major": 9, "config_version_minor": 0, "model": "live_net", "input": [{}], "output": )" +
           out + "}",
       -8, "error config: no item: final_map\n"},
      {"unknown network",
       R"({"config_version_major": 9, "config_version_minor": 0, "model": "ghost", "input": [{}], "output": [], "final_map": ""})",
       -8, "cnn model not found: ghost\n"},
      {"input that is not a list: no inputs for a one-input network",
       R"({"config_version_major": 9, "config_version_minor": 0, "model": "live_net", "input": 3, "output": [], "final_map": ""})",
       -8, ""},
      {"two network inputs, one configured", V9Config(""), -8, "", two_inputs},
      {"missing tables do not fail",
       V9Config("", R"([{"blob_name": "score", "score_index": 1, "score_map": "nope"}])", "none"),
       0, "Failed to load ScoreMapper file.\nFailed to load ScoreMapper file.\n"},
  };
  for (const InitCase& c : cases) {
    SCOPED_TRACE(c.what);
    ov::kit::LoadedPack p(Pack(c.config, c.net));
    ASSERT_EQ(p.code, 0);
    auto v9 = std::make_shared<live::GeneralFacePredictorV9>();
    // Standard error is compared exactly, so capture starts after the pack is loaded. The row with
    // missing tables expects the same line twice, once for the output's table and once for the
    // final one, while Init still returns 0.
    testing::internal::CaptureStderr();
    EXPECT_EQ(v9->Init(p.pack.get()), c.code);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

// Parses the text directly, with no pack or network, so only the mapping from JSON members to
// fields is tested. The table name in final_map is therefore just stored, not looked up.
TEST(GeneralFacePredictorV9, ReadsTheExampleSettings) {
  std::istringstream in(
      R"({ "config_version_major": 9, "config_version_minor": 1, "model": "live_net",
    "input": [ { "crop": {"turn_on": true, "multi_w": 1.5, "ratio_w": 3, "ratio_h": 4},
                 "warp": { "turn_on": true, "face_len": 112, "crop_x": 1, "crop_y": 2,
                           "crop_w": 110, "crop_h": 111 },
                 "mask": true, "normalize": false } ],
    "output": [ { "blob_name": "score", "external_softmax": true, "score_index": 1,
                  "score_map": "" } ],
    "final_map": "final_map_txt" })");
  live::GeneralFacePredictorV9::Config c;
  ASSERT_TRUE(live::parseV9Config("config.json", in, &c));
  ASSERT_EQ(c.inputs.size(), 1u);
  const auto& i = c.inputs[0];
  EXPECT_TRUE(i.crop_turn_on && i.warp_turn_on && i.mask && !i.normalize);
  EXPECT_EQ(i.multi_w, 1.5f);
  // Checks both ratios at once: 3 * 10 + 4 is 34, while swapped fields would give 43.
  EXPECT_EQ(i.ratio_w * 10 + i.ratio_h, 34);
  // The five sizes are all different, so a value stored in the wrong field shows up as a mismatch.
  EXPECT_EQ(std::vector<int>({i.face_len, i.crop_x, i.crop_y, i.crop_w, i.crop_h}),
            std::vector<int>({112, 1, 2, 110, 111}));
  ASSERT_EQ(c.outputs.size(), 1u);
  EXPECT_TRUE(c.outputs[0].external_softmax);
  EXPECT_EQ(c.outputs[0].score_index, 1);
  EXPECT_EQ(c.final_map, "final_map_txt");
  EXPECT_FALSE(live::parseV9Config("config.json", in, nullptr));
}

// The mean grey of the frame with everything outside the face's mask set to 0.
double MaskedMean(const ov::kit::Image& frame, cv_landmarks_t lm) {
  // Built with the library's own mask function, so the expected score follows the same outline as
  // the predictor. What the test checks independently is how the mask is applied and averaged, not
  // the shape of the outline.
  cv_image_t* mask = nullptr;
  EXPECT_EQ(cv_image_allocate(frame.width, frame.height, CV_PIX_FMT_GRAY8, &mask), 0);
  EXPECT_EQ(live::buildFaceMask(&lm, mask), 0);
  double sum = 0;
  int inside = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x)
      if (mask->data[y * frame.width + x] == 255) {
        // Reads the first of the three bytes of a pixel, which is enough because the frame is
        // grey. The frame is indexed by its stride, the mask by its width.
        sum += frame.bytes[size_t(y * frame.stride + 3 * x)];
        ++inside;
      }
  cv_image_release(mask);
  // The limits show that the mask is neither empty nor the whole 256-pixel frame; at either
  // extreme the masked mean would prove nothing. They are EXPECT checks because the fatal ASSERT
  // forms cannot be used in a function that returns a value.
  EXPECT_GT(inside, 8);
  EXPECT_LT(inside, 100);
  // Divides by every pixel, not by the number inside, since the network averages the whole input
  // with the blackened pixels counted as 0. With 50 pixels inside at 200, the mean would be 10000
  // / 256, about 39.
  return sum / (frame.width * frame.height);
}

// Each recipe on its own, for a bright and a dark face: the plain frame's mean, the masked mean,
// the square's level for the crop and the warp (both sample inside it only), and the bias for
// the standardised input.
TEST(GeneralFacePredictorV9, RecipesScoreAsWorkedOut) {
  std::vector<cv_point3f_t> pts = face_test::FacePoints();
  const cv_landmarks_t lm = face_test::Landmarks(pts);
  // Two levels show that the score follows the pixels: a recipe returning a constant could match
  // one of them but not both, apart from the standardised input, which must give the same score
  // each time.
  for (const uint8_t level : {uint8_t(200), uint8_t(60)}) {
    SCOPED_TRACE(int(level));
    const ov::kit::Image frame = face_test::Frame(level);
    // The square covers 64 of the 256 pixels. At level 200 the mean is 65 and the score 1.15; at
    // level 60 they are 30 and 0.8.
    const double plain = (64.0 * level + 192.0 * face_test::kDarkLevel) / 256.0;
    // A standardised input has mean 0, so the weights contribute nothing and only the bias is
    // left, whatever the level. Crop and warp see the square alone and score 2.5 at level 200 and
    // 1.1 at level 60.
    const struct {
      const char* members;
      double expected;
    } cases[] = {
        {"", ScoreOfMean(plain)},
        {face_test::kMaskOn, ScoreOfMean(MaskedMean(frame, lm))},
        {face_test::kCropOn, ScoreOfMean(level)},
        {face_test::kWarpOn, ScoreOfMean(level)},
        {face_test::kNormalizeOn, face_test::kBias},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.members);
      ov::kit::LoadedPack p(Pack(V9Config(c.members)));
      auto v9 = std::make_shared<live::GeneralFacePredictorV9>();
      ASSERT_EQ(v9->Init(p.pack.get()), 0);
      // A fresh copy for each recipe, because its bytes are zeroed below once the predictor has
      // taken the frame.
      ov::kit::Image copy = frame;
      cv_image_t rec = copy.record();
      ASSERT_EQ(v9->SetImage(&rec), 0);
      copy.bytes.assign(copy.bytes.size(), 0);  // the predictor holds its own copy
      std::vector<float> scores;
      ASSERT_EQ(v9->Predict(&lm, &scores), 0);
      ASSERT_EQ(scores.size(), 2u);
      EXPECT_NEAR(scores[1], c.expected, 1e-4);
      EXPECT_EQ(scores[0], scores[1]);  // above the start value 0
    }
  }
}

// The result holds the final score first, then one score per configured output in the order of the
// settings. Each output picks its value, after softmax if asked, and passes it through its own
// table; the final score is the largest of these and 0, passed through the final table.
TEST(GeneralFacePredictorV9, OutputsMaximumAndFinalMap) {
  std::vector<cv_point3f_t> pts = face_test::FacePoints();
  const cv_landmarks_t lm = face_test::Landmarks(pts);
  ov::kit::Image frame = face_test::Frame(200);
  cv_image_t rec = frame.record();
  const float bright = ScoreOfMean(65.0);  // 1.15
  const struct {
    const char* what;
    std::string outputs;
    std::string final_map;
    // Final score first, then the outputs. The aux blob holds -0.2 and 0.3 whatever the frame, so
    // its rows can be worked out by hand: softmax gives 1 / (1 + exp(-0.5)), about 0.6225.
    std::vector<float> expected;
  } cases[] = {
      {"two negative scores stay below the start value",
       R"([{"blob_name": "score", "score_index": 0, "score_map": ""},
           {"blob_name": "aux", "score_index": 0, "score_map": ""}])",
       "",
       {0.0f, -0.5f, -0.2f}},
      {"maximum",
       R"([{"blob_name": "aux", "score_index": 1, "score_map": ""},
                      {"blob_name": "score", "score_index": 1, "score_map": ""}])",
       "",
       {bright, 0.3f, bright}},
      // 0.3 through (0, 0) (0.5, 0.9) (1, 1) gives 0.54; the final table takes the maximum
      // 0.54 to 0.54 * 2.
      {"per-output and final tables",
       R"([{"blob_name": "aux", "score_index": 1, "score_map": "half"}])",
       "double",
       {1.08f, 0.54f}},
      {"softmax of {-0.2, 0.3}",
       R"([{"blob_name": "aux", "score_index": 1, "external_softmax": true, "score_map": ""}])",
       "",
       {0.62245935f, 0.62245935f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both tables are in every pack, but they take effect only in the row whose settings name
    // them.
    ov::kit::LoadedPack p(Pack(V9Config("", c.outputs, c.final_map), face_test::BrightnessNet(),
                               {{"half", "0 0  0.5 0.9  1 1"}, {"double", "0 0 1 2"}}));
    auto v9 = std::make_shared<live::GeneralFacePredictorV9>();
    ASSERT_EQ(v9->Init(p.pack.get()), 0);
    ASSERT_EQ(v9->SetImage(&rec), 0);
    std::vector<float> scores;
    ASSERT_EQ(v9->Predict(&lm, &scores), 0);
    ASSERT_EQ(scores.size(), c.expected.size());
    for (size_t i = 0; i < scores.size(); ++i) EXPECT_NEAR(scores[i], c.expected[i], 1e-5) << i;
  }
}

// Settings the network cannot serve are refused with -8 when the face is scored, and nothing is
// read outside a blob; recipes that cannot use the landmarks give -1.
TEST(GeneralFacePredictorV9, RefusalsWhenScoring) {
  std::vector<cv_point3f_t> pts = face_test::FacePoints();
  const cv_landmarks_t lm = face_test::Landmarks(pts);
  // Only the first 21 points, too few for the mask recipe; the other rows use the full set or
  // none.
  std::vector<cv_point3f_t> few(pts.begin(), pts.begin() + 21);
  const cv_landmarks_t lm21 = face_test::Landmarks(few);
  ov::kit::Image frame = face_test::Frame(200);
  cv_image_t rec = frame.record();
  // Every row passes Init and SetImage, so the refusal must come from Predict itself. The score
  // blob has two values, so index 2 is the first one past its end. The code separates a mismatch
  // between settings and network, -8, from a recipe that cannot work with the landmarks or sizes
  // given, -1.
  const struct {
    const char* what;
    std::string config;
    ov::kit::TinyNet net;
    const cv_landmarks_t* landmarks;
    int code;
  } cases[] = {
      {"index past the blob",
       V9Config("", R"([{"blob_name": "score", "score_index": 2, "score_map": ""}])"),
       face_test::BrightnessNet(), &lm, -8},
      {"negative index",
       V9Config("", R"([{"blob_name": "score", "score_index": -1, "score_map": ""}])"),
       face_test::BrightnessNet(), &lm, -8},
      {"unknown blob",
       V9Config("", R"([{"blob_name": "nope", "score_index": 0, "score_map": ""}])"),
       face_test::BrightnessNet(), &lm, -8},
      {"two-channel input", V9Config(""), face_test::BrightnessNet(2), &lm, -8},
      {"mask with 21 points", V9Config(face_test::kMaskOn), face_test::BrightnessNet(), &lm21, -1},
      {"crop without landmarks", V9Config(face_test::kCropOn), face_test::BrightnessNet(), nullptr,
       -1},
      {"crop of ratio 0",
       V9Config(R"("crop": {"turn_on": true, "multi_w": 1.0, "ratio_w": 0, "ratio_h": 1})"),
       face_test::BrightnessNet(), &lm, -1},
      {"warp of face length 0",
       V9Config(
           R"("warp": {"turn_on": true, "face_len": 0, "crop_x": 0, "crop_y": 0, "crop_w": 16, "crop_h": 16})"),
       face_test::BrightnessNet(), &lm, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ov::kit::LoadedPack p(Pack(c.config, c.net));
    auto v9 = std::make_shared<live::GeneralFacePredictorV9>();
    ASSERT_EQ(v9->Init(p.pack.get()), 0);
    ASSERT_EQ(v9->SetImage(&rec), 0);
    // A marker value, so that a failed Predict that cleared or partly filled the caller's vector
    // would be noticed.
    std::vector<float> scores{7.0f};
    EXPECT_EQ(v9->Predict(c.landmarks, &scores), c.code);
    EXPECT_EQ(scores, std::vector<float>{7.0f});  // untouched
  }
  // No frame: -1; a frame that cannot be copied leaves none.
  ov::kit::LoadedPack p(Pack(V9Config("")));
  auto v9 = std::make_shared<live::GeneralFacePredictorV9>();
  ASSERT_EQ(v9->Init(p.pack.get()), 0);
  std::vector<float> scores;
  EXPECT_EQ(v9->Predict(&lm, &scores), -1);
  EXPECT_EQ(v9->SetImage(nullptr), -1);
  // A good frame is set first so that the failed call after it has something to discard.
  ASSERT_EQ(v9->SetImage(&rec), 0);
  cv_image_t odd = rec;
  // NV21 shares each colour pair between two columns, so an odd width does not fit the format. The
  // record still points to the earlier pixels; only its description changes.
  odd.pixel_format = CV_PIX_FMT_NV21;
  odd.width = 15;
  EXPECT_NE(v9->SetImage(&odd), 0);
  // The failed SetImage dropped the earlier frame, so Predict reports that there is none instead
  // of scoring the old picture.
  EXPECT_EQ(v9->Predict(&lm, &scores), -1);
  EXPECT_TRUE(scores.empty());
}

// The mask works in place on the held frame when it is already BGR, so a second input of the
// same frame sees the masked pixels; a grey input masks a converted copy and leaves the frame.
TEST(GeneralFacePredictorV9, MaskChangesTheHeldFrame) {
  std::vector<cv_point3f_t> pts = face_test::FacePoints();
  const cv_landmarks_t lm = face_test::Landmarks(pts);
  ov::kit::Image frame = face_test::Frame(200);
  const double masked = MaskedMean(frame, lm);
  ov::kit::TinyNet net = face_test::BrightnessNet();
  // A second, independent branch with its own input, pooling and score, so each input's pixels can
  // be read back separately.
  net.input("second", {1, 3, 16, 16});
  net.pool("gpool2", "second", "g2", ov::kit::PoolMethod::Ave, 0, 1, true);
  // The second row of weights gives each channel 0.01 / 3 and a bias of 0.5, so index 1 of score2
  // scores a mean just as the first branch does: a mean of 65 gives 1.15.
  net.innerProduct("score2", "g2", "score2", 2, {0, 0, 0, 0.01f / 3, 0.01f / 3, 0.01f / 3},
                   {0, 0.5f});
  // Only the first input asks for the mask. The second has no recipe, so any masking it shows must
  // come from the shared frame.
  const std::string config =
      R"({"config_version_major": 9, "config_version_minor": 0, "model": "live_net",
          "input": [{"mask": true}, {}],
          "output": [{"blob_name": "score", "score_index": 1, "score_map": ""},
                     {"blob_name": "score2", "score_index": 1, "score_map": ""}],
          "final_map": ""})";
  ov::kit::LoadedPack p(Pack(config, net));
  auto v9 = std::make_shared<live::GeneralFacePredictorV9>();
  ASSERT_EQ(v9->Init(p.pack.get()), 0);
  cv_image_t rec = frame.record();
  ASSERT_EQ(v9->SetImage(&rec), 0);
  std::vector<float> scores;
  ASSERT_EQ(v9->Predict(&lm, &scores), 0);
  EXPECT_NEAR(scores[1], ScoreOfMean(masked), 1e-4);
  // The unmasked input scores the masked mean too. The held frame stays changed after Predict, so
  // SetImage must be called again to score the original pixels.
  EXPECT_NEAR(scores[2], ScoreOfMean(masked), 1e-4);
}

}  // namespace
