// The two kinds of "hackness_conf": what each parser accepts, what it stores, and the lines it
// prints for what is missing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "live/frame_predictor_antispoofing_default.h"
#include "live/frame_predictor_antispoofing_face_data_layer.h"

namespace {

using DefaultConfig = live::FramePredictorAntispoofingDefault::Config;
using FaceDataConfig = live::FramePredictorAntispoofingFaceDataLayer::Config;

// The values are picked to show conversions: index 2.9 must be cut to 2, and c2 leaves out the
// softmax and transform keys to show their defaults. It has no "type", so the face data parser
// must refuse it, which its rejection test relies on.
const char kClassifierText[] = R"({
  "each": [ { "name": "c1", "classifier_file": "cls_a", "classifier_output_layer": "prob",
              "classifier_output_index": 2.9, "classifier_output_ext_softmax": true,
              "map_file": "", "transform_vector": ["resize_32_32", "color_gray"] },
            { "name": "c2", "classifier_file": "cls_b", "classifier_output_layer": "prob",
              "classifier_output_index": 0, "map_file": "map_b" } ],
  "combine": { "map_file": "final" },
  "score_smooth": { "threshold_distance": 0.1, "threshold_frames": 100,
                    "threshold_score": 0.5, "buffer_size": 4 } })";

// There is no "each" here, so the default parser refuses this text as well. The two outputs differ
// in index and map, which would expose swapped or repeated entries.
const char kFaceDataText[] = R"({
  "type": "face_data_layer", "is_color": true, "global": true, "local_scale": [1.0, 1.5],
  "new_height": 96, "new_width": 112, "model": "fdl",
  "output": [ { "blob_name": "a", "blob_index": 1, "map_file": "" },
              { "blob_name": "b", "blob_index": 0, "map_file": "map_b" } ],
  "combine": { "map_file": "" } })";

// The parsers take the config as void*, so the compiler cannot check that Config is the type the
// parser writes. Each caller has to pair them correctly.
template <typename Config>
bool Parse(bool (*parser)(const std::string&, std::istream&, void*), const std::string& text,
           Config* config, std::string* printed) {
  std::istringstream in(text);
  // The capture spans just the parser call and is closed before returning, because gtest allows
  // one stderr capture at a time.
  testing::internal::CaptureStderr();
  const bool ok = parser("hackness_conf", in, config);
  *printed = testing::internal::GetCapturedStderr();
  return ok;
}

// Two parses run into the same config: a full text first, then a minimal one that has to replace
// what the first stored.
TEST(AntispoofingDefaultConfig, StoresTheExample) {
  DefaultConfig c;
  std::string printed;
  ASSERT_TRUE(Parse(live::parseAntispoofingDefaultConfig, kClassifierText, &c, &printed));
  EXPECT_EQ(printed, "");
  ASSERT_EQ(c.classifiers.size(), 2u);
  EXPECT_EQ(c.classifiers[0].name, "c1");
  EXPECT_EQ(c.classifiers[0].classifier_file, "cls_a");
  EXPECT_EQ(c.classifiers[0].output_layer, "prob");
  EXPECT_EQ(c.classifiers[0].output_index, 2);  // truncated
  EXPECT_TRUE(c.classifiers[0].external_softmax);
  EXPECT_EQ(c.classifiers[0].transforms, (std::vector<std::string>{"resize_32_32", "color_gray"}));
  // Optional keys absent: no softmax, no transforms.
  EXPECT_FALSE(c.classifiers[1].external_softmax);
  EXPECT_TRUE(c.classifiers[1].transforms.empty());
  EXPECT_EQ(c.classifiers[1].map_file, "map_b");
  EXPECT_EQ(c.combine_map_file, "final");
  EXPECT_TRUE(c.smoothing);
  // An exact comparison: the field must hold the float nearest to 0.1, which a double 0.1 would
  // not equal.
  EXPECT_EQ(c.smooth.threshold_distance, 0.1f);
  EXPECT_EQ(c.smooth.threshold_frames, 100);
  EXPECT_EQ(c.smooth.threshold_score, 0.5f);
  EXPECT_EQ(c.smooth.buffer_size, 4);

  // An empty "each" and no "score_smooth": no classifiers, smoothing off.
  c.smoothing = true;
  // c still holds two classifiers from the first parse, so this passes only if the parser clears
  // old entries and switches smoothing off itself.
  ASSERT_TRUE(Parse(live::parseAntispoofingDefaultConfig,
                    R"({"each": [], "combine": {"map_file": ""}})", &c, &printed));
  EXPECT_TRUE(c.classifiers.empty());
  EXPECT_FALSE(c.smoothing);
}

// printed is the whole expected stderr text, so an empty string demands a silent refusal.
struct Rejected {
  std::string text;
  std::string printed;
};

TEST(AntispoofingDefaultConfig, Rejections) {
  // Parsing stops at the first missing item. The entry with just a name lacks several fields, yet
  // only classifier_file is reported. Missing lists and objects print "config error", missing
  // plain fields print "error config". Text that is empty, null or followed by stray characters
  // fails without a message.
  const Rejected cases[] = {
      {"", ""},
      {"null", ""},
      {R"({"each": [], "combine": {"map_file": ""}} x)", ""},
      {R"({"combine": {"map_file": ""}})", "config error: no item: each\n"},
      {kFaceDataText, "config error: no item: each\n"},
      {R"({"each": []})", "config error: no item: combine\n"},
      {R"({"each": [], "combine": {}})", "error config: no item: map_file\n"},
      {R"({"each": [{"name": "c"}], "combine": {"map_file": ""}})",
       "error config: no item: classifier_file\n"},
      {R"({"each": [{"name": "c", "classifier_file": "f", "classifier_output_layer": "p",
                     "classifier_output_index": 0}], "combine": {"map_file": ""}})",
       "error config: no item: map_file\n"},
      {R"({"each": [], "combine": {"map_file": ""},
           "score_smooth": {"threshold_distance": 1, "threshold_frames": 1,
                            "threshold_score": 1}})",
       "error config: no item: buffer_size\n"},
      // A window of no frames would never be trimmed.
      {R"({"each": [], "combine": {"map_file": ""},
           "score_smooth": {"threshold_distance": 1, "threshold_frames": 1,
                            "threshold_score": 1, "buffer_size": 0}})",
       "error: score_smooth.buffer_size < 1\n"},
      {R"({"each": [], "combine": {"map_file": ""},
           "score_smooth": {"threshold_distance": 1, "threshold_frames": 1,
                            "threshold_score": 1, "buffer_size": -3}})",
       "error: score_smooth.buffer_size < 1\n"},
  };
  for (const Rejected& r : cases) {
    // A fresh config for each case keeps fields from an earlier, partly read text from hiding a
    // missing one.
    DefaultConfig c;
    std::string printed;
    EXPECT_FALSE(Parse(live::parseAntispoofingDefaultConfig, r.text, &c, &printed)) << r.text;
    EXPECT_EQ(printed, r.printed) << r.text;
  }
  // The text is the one accepted above, so the null config alone causes this refusal.
  std::istringstream in(kClassifierText);
  EXPECT_FALSE(live::parseAntispoofingDefaultConfig("hackness_conf", in, nullptr));
}

TEST(FaceDataLayerConfig, StoresTheExample) {
  FaceDataConfig c;
  std::string printed;
  ASSERT_TRUE(Parse(live::parseFaceDataLayerConfig, kFaceDataText, &c, &printed));
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(c.is_color);
  EXPECT_TRUE(c.global);
  // 1.0 and 1.5 are exact in binary, so the scales can be compared without a tolerance.
  EXPECT_EQ(c.local_scales, (std::vector<float>{1.0f, 1.5f}));
  EXPECT_EQ(c.new_height, 96);
  EXPECT_EQ(c.new_width, 112);
  EXPECT_EQ(c.model, "fdl");
  ASSERT_EQ(c.outputs.size(), 2u);
  EXPECT_EQ(c.outputs[0].blob_name, "a");
  EXPECT_EQ(c.outputs[0].blob_index, 1);
  EXPECT_EQ(c.outputs[1].map_file, "map_b");
  EXPECT_EQ(c.combine_map_file, "");
}

TEST(FaceDataLayerConfig, Rejections) {
  // head and sizes end in a comma with the object still open, so each case must add at least one
  // more key and the closing brace. The unused key "x" does that when nothing else is wanted.
  const std::string head = R"({"type": "face_data_layer", "is_color": false, "global": false, )";
  const std::string sizes = R"("new_height": 8, "new_width": 8, "model": "m", )";
  // The cases follow the order of the checks: type, is_color, local_scale, the sizes, output,
  // combine. Each later case supplies what the earlier ones lacked, so moving a check in the
  // parser changes which line is printed. A "type" that is another string, a number or absent is
  // refused silently, which lets a caller try another parser without noise.
  const Rejected cases[] = {
      {"[", ""},
      {"null", ""},
      // Another kind is refused without a word.
      {kClassifierText, ""},
      {R"({"type": "v8", "is_color": true})", ""},
      {R"({"type": 3})", ""},
      {R"({"type": "face_data_layer", "global": true})", "error config: no item: is_color\n"},
      {head + "\"x\": 0}", "config error: no item: local_scale\n"},
      {head + R"("local_scale": [], "new_width": 8})", "error config: no item: new_height\n"},
      {head + R"("local_scale": [], )" + sizes + "\"x\": 0}", "config error: no item: output\n"},
      {head + R"("local_scale": [], )" + sizes + R"("output": [{"blob_name": "a"}]})",
       "error config: no item: blob_index\n"},
      {head + R"("local_scale": [], )" + sizes + R"("output": []})",
       "config error: no item: combine\n"},
      {head + R"("local_scale": [], )" + sizes + R"("output": [], "combine": {}})",
       "error config: no item: map_file\n"},
  };
  for (const Rejected& r : cases) {
    FaceDataConfig c;
    std::string printed;
    // The streamed text identifies the failing case, since the loop carries on after a failed
    // expectation.
    EXPECT_FALSE(Parse(live::parseFaceDataLayerConfig, r.text, &c, &printed)) << r.text;
    EXPECT_EQ(printed, r.printed) << r.text;
  }
}

}  // namespace
