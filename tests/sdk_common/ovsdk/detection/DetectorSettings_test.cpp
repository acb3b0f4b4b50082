/*
 * Follows detector configuration from JSON text to a working detector. The first tests put one
 * JSON string at a time into a pack, parse it into a fresh settings struct and check the fields
 * that the string should affect, including fallbacks between related keys. The stage 2 tests feed
 * its JSON and its binary mean/std record through string streams. The remaining tests assemble
 * whole packs from tiny networks and expect Init either to accept the pack and report the
 * threshold of the latest stage present, or to refuse it and expose no network. The Init rows
 * share their JSON strings, so an edit to one of those shifts several rows.
 */
#include "ovsdk/detection/DetectorSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ModelLoader.h"
#include "kit/pack_builder.h"
#include "kit/tiny_net.h"
#include "ovsdk/detection/DetectionVashmire.h"

namespace ovsdk::detection {
namespace {

using ov::kit::LoadedPack;
using ov::kit::PackBuilder;
using ov::kit::TinyNet;

// Settings read from a "parameters" entry of a real pack.
DetectorSettings ParseThroughPack(const std::string& json) {
  // The text travels through a tar and the real loader, so the parser is fed the stream that the
  // loader opens for the entry, not one made up by the test.
  LoadedPack lp(PackBuilder("TEST_Det").custom("parameters", json).tar());
  // EXPECT is required here: the ASSERT macros return without a value, which does not compile in a
  // function that returns settings.
  EXPECT_EQ(lp.code, 0);
  DetectorSettings s;
  // Adapter between the parser's int result and the loader's true/false callback. It captures
  // nothing; the destination struct arrives through the untyped user pointer.
  const auto parse = [](const std::string& f, std::istream& in, void* user) {
    return parseDetectorParameters(f, in, static_cast<DetectorSettings*>(user)) != 0;
  };
  EXPECT_TRUE(protector::LoadCustomModelByName(lp.pack.get(), "parameters", parse, &s)) << json;
  return s;
}

// A row pairs one JSON text with its own checker. Fields that a checker does not mention are not
// verified for that row.
struct SettingsRow {
  const char* json;
  std::function<void(const DetectorSettings&)> check;
};

// Each row starts from a newly built struct, so nothing carries over between rows. An ASSERT
// inside a row's lambda leaves just that lambda: it protects the indexing after a size check while
// the later rows still run.
TEST(ParseDetectorParameters, Table) {
  const SettingsRow rows[] = {
      {"{}",
       [](const DetectorSettings& s) {
         // The value 5 stands when the key is absent and also when it has the wrong type, as the
         // row with the number 0 shows.
         EXPECT_EQ(s.inputimage_format, 5);
         EXPECT_TRUE(s.scale.empty());
         EXPECT_FALSE(s.equalize_hist);
         EXPECT_EQ(s.equalize_threshold, 255);
         EXPECT_EQ(s.equalize_threshold2, 0);
         EXPECT_FALSE(s.clahe);
         EXPECT_EQ(s.resize_type, "");
         EXPECT_EQ(s.image_mean[0], 0.0f);
         // Divisors are zero unless "image_std" or "image_mean" supplies them; a mean given alone
         // sets the matching divisors to 1, as the mean rows show.
         EXPECT_EQ(s.image_std[0], 0.0f);
         EXPECT_EQ(s.rpn_output_count, 1);
         EXPECT_TRUE(s.stride_x.empty());
         ASSERT_EQ(s.anchors.size(), 1u);  // one empty group
         EXPECT_TRUE(s.anchors[0].empty());
         EXPECT_TRUE(s.rpn_only);
         EXPECT_FALSE(s.filter_enabled);
         // True without a "filter" object, but false once a "filter" object is present that does
         // not mention the key.
         EXPECT_TRUE(s.equalize_hist_global);
         EXPECT_EQ(s.filter_low_thres, 0.0f);
         EXPECT_EQ(s.detection_stds[0], 0.0f);  // "det" keys not read
         EXPECT_FALSE(s.all_in_one);
         EXPECT_FALSE(s.multi_anchors);
       }},
      {R"({"inputimage_format": "rgb"})",
       [](const DetectorSettings& s) { EXPECT_EQ(s.inputimage_format, 5); }},
      {R"({"inputimage_format": "nv21"})",
       [](const DetectorSettings& s) { EXPECT_EQ(s.inputimage_format, 3); }},
      {R"({"inputimage_format": "gray"})",
       [](const DetectorSettings& s) { EXPECT_EQ(s.inputimage_format, 0); }},
      {R"({"inputimage_format": 0})",
       [](const DetectorSettings& s) { EXPECT_EQ(s.inputimage_format, 5); }},
      {R"({"equalize_hist": true})",
       [](const DetectorSettings& s) {
         // The flag alone does not switch equalization on. It needs "equalize_threshold" as well;
         // without it both the flag and the threshold keep their defaults.
         EXPECT_FALSE(s.equalize_hist);
         EXPECT_EQ(s.equalize_threshold, 255);
       }},
      {R"({"equalize_hist": true, "equalize_threshold": 60.9})",
       [](const DetectorSettings& s) {
         EXPECT_TRUE(s.equalize_hist);
         // Fractions are cut off, not rounded: 60.9 becomes 60. The second threshold has no key of
         // its own here and copies the first after the conversion.
         EXPECT_EQ(s.equalize_threshold, 60);
         EXPECT_EQ(s.equalize_threshold2, 60);
       }},
      {R"({"equalize_hist": true, "equalize_threshold": 60, "equalize_threshold2": 30, "clahe": true})",
       [](const DetectorSettings& s) {
         EXPECT_EQ(s.equalize_threshold2, 30);
         EXPECT_TRUE(s.clahe);
         EXPECT_EQ(s.equalize_level, 0);
       }},
      {R"({"image_mean": [104, 117, 123]})",
       [](const DetectorSettings& s) {
         EXPECT_EQ(s.image_mean[2], 123.0f);
         EXPECT_EQ(s.image_std[0], 1.0f);
         EXPECT_EQ(s.image_std[1], 1.0f);
         EXPECT_EQ(s.image_std[2], 1.0f);
       }},
      {R"({"image_mean": [127.5]})",
       [](const DetectorSettings& s) {
         // One mean value sets one divisor. Channels 1 and 2 keep a divisor of 0, the state that
         // the "zero divisor for a used channel" row of the Init table expects to be refused.
         EXPECT_EQ(s.image_mean[0], 127.5f);
         EXPECT_EQ(s.image_std[0], 1.0f);
         EXPECT_EQ(s.image_std[1], 0.0f);
         EXPECT_EQ(s.image_std[2], 0.0f);
       }},
      {R"({"image_mean": [1, 2, 3, 4, 5], "image_std": [2, 3, 4, 5]})",  // extras ignored
       [](const DetectorSettings& s) {
         EXPECT_EQ(s.image_mean[2], 3.0f);
         EXPECT_EQ(s.image_std[2], 4.0f);
       }},
      {R"({"scale": [[240.7, 1000], [120]], "resize_type": "fix_range"})",
       [](const DetectorSettings& s) {
         // Inner lists may differ in length and are stored as given; 240.7 is cut to 240.
         ASSERT_EQ(s.scale.size(), 2u);
         EXPECT_EQ(s.scale[0], (std::vector<int32_t>{240, 1000}));
         EXPECT_EQ(s.scale[1], (std::vector<int32_t>{120}));
         EXPECT_EQ(s.resize_type, "fix_range");
       }},
      {R"({"rpn": {"rpn_mod": "p", "rpn_drop_boxes_runoff_image": true, "rpn_pre_topk": 300,
                  "rpn_output_orientation": true, "rpn_aft_topk": 20, "rpn_thres": 0.6,
                  "rpn_nms": 0.4}})",
       [](const DetectorSettings& s) {
         EXPECT_EQ(s.rpn_mod, "p");
         EXPECT_TRUE(s.rpn_drop_boxes_runoff_image);
         EXPECT_EQ(s.rpn_pre_topk, 300);
         EXPECT_TRUE(s.rpn_output_orientation);
         EXPECT_EQ(s.rpn_aft_topk, 20);
         EXPECT_EQ(s.rpn_thres, 0.6f);
         // Missing thresholds fall back in a chain: low takes the main value, low2 takes low. The
         // next row tells the two steps apart: with 0.6 and a low of 0.4, low2 becomes 0.4, not
         // 0.6.
         EXPECT_EQ(s.rpn_thres_low, 0.6f);
         EXPECT_EQ(s.rpn_thres_low2, 0.6f);
         EXPECT_EQ(s.rpn_nms, 0.4f);
       }},
      {R"({"rpn": {"rpn_thres": 0.6, "rpn_thres_low": 0.4}})",
       [](const DetectorSettings& s) { EXPECT_EQ(s.rpn_thres_low2, 0.4f); }},
      {R"({"rpn": {"rpn_thres": 0.6, "rpn_thres_low": null, "rpn_thres_low2": 0.2}})",
       [](const DetectorSettings& s) {
         // A null counts as a missing key, so low falls back to 0.6, while the explicit low2 of
         // 0.2 is untouched by the chain.
         EXPECT_EQ(s.rpn_thres_low, 0.6f);
         EXPECT_EQ(s.rpn_thres_low2, 0.2f);
       }},
      {R"({"rpn": 7, "stride": [16, 8], "anchors": [[0, 0, 15, 15], [1, 2, 3, 4]]})",
       [](const DetectorSettings& s) {
         // A "rpn" that is not an object is ignored without failing the parse; the other keys are
         // still read.
         EXPECT_EQ(s.rpn_mod, "");
         // A flat pair is one group's stride, x first and then y. With a single group the flat
         // anchor list likewise belongs wholly to that group, hence one group of two anchors.
         EXPECT_EQ(s.stride_x, (std::vector<int32_t>{16}));
         EXPECT_EQ(s.stride_y, (std::vector<int32_t>{8}));
         ASSERT_EQ(s.anchors.size(), 1u);
         ASSERT_EQ(s.anchors[0].size(), 2u);
         EXPECT_EQ(s.anchors[0][1], (std::vector<float>{1, 2, 3, 4}));
       }},
      {R"({"rpn_output_name": [["s0", "b0"], ["s1", "b1"]], "stride": [[16, 16], [32, 24]],
           "anchors": [[0, 0, 15, 15], [0, 0, 31, 31]], "all_in_one": true,
           "horizontal_padding": 4})",
       [](const DetectorSettings& s) {
         // The number of name lists sets the number of groups, and that changes how the flat
         // anchor list is read: entry i becomes the lone anchor of group i.
         EXPECT_EQ(s.rpn_output_count, 2);
         EXPECT_EQ(s.rpn_output_name[1], (std::vector<std::string>{"s1", "b1"}));
         // Pairs are split by column: [[16, 16], [32, 24]] gives x strides 16, 32 and y strides
         // 16, 24.
         EXPECT_EQ(s.stride_x, (std::vector<int32_t>{16, 32}));
         EXPECT_EQ(s.stride_y, (std::vector<int32_t>{16, 24}));
         ASSERT_EQ(s.anchors.size(), 2u);  // one anchor per group
         ASSERT_EQ(s.anchors[1].size(), 1u);
         EXPECT_EQ(s.anchors[1][0], (std::vector<float>{0, 0, 31, 31}));
         EXPECT_TRUE(s.all_in_one);
       }},
      {R"({"rpn_output_name": [["s0", "b0"], ["s1", "b1"]], "multi_anchors": true,
           "anchors": [[[0, 0, 15, 15], [1, 1, 8, 8]], [[0, 0, 31.5, 31]]]})",
       [](const DetectorSettings& s) {
         EXPECT_TRUE(s.multi_anchors);
         // With multi_anchors the nesting is group, anchor, coordinate, so groups can hold
         // different numbers of anchors. Coordinates stay floats: 31.5 keeps its fraction, unlike
         // the scale values.
         ASSERT_EQ(s.anchors.size(), 2u);
         ASSERT_EQ(s.anchors[0].size(), 2u);
         EXPECT_EQ(s.anchors[0][1], (std::vector<float>{1, 1, 8, 8}));
         EXPECT_EQ(s.anchors[1][0][2], 31.5f);
         EXPECT_TRUE(s.stride_x.empty());  // several groups without "stride": nothing appended
       }},
      {R"({"det": {"shared_rpn_layer": "pool16", "det_mod": "d", "det_thres": 0.3, "det_nms": 0.5}})",
       [](const DetectorSettings& s) {
         // The presence of a "det" object is what ends rpn_only; the row with the string "yes"
         // shows that another type does not count.
         EXPECT_FALSE(s.rpn_only);
         // A bare string is accepted as a list of one, giving the same result as the array form in
         // the next row.
         EXPECT_EQ(s.shared_rpn_layer, (std::vector<std::string>{"pool16"}));
         EXPECT_EQ(s.det_mod, "d");
         EXPECT_EQ(s.det_thres_low, 0.3f);
         EXPECT_EQ(s.det_thres_low2, 0.3f);
         EXPECT_EQ(s.det_nms, 0.5f);
         // With "det" present but no "detection_stds" the values are 1, a neutral scale; without
         // "det" they stay 0.
         for (float v : s.detection_stds) EXPECT_EQ(v, 1.0f);
         EXPECT_EQ(s.filter_low_thres, 0.0f);  // no "filter"
       }},
      {R"({"det": {"shared_rpn_layer": ["pool16"], "det_thres": 0.3, "det_thres_low": 0.2,
                  "detection_stds": [0.1, 0.1, 0.2, 0.2, 9]}})",
       [](const DetectorSettings& s) {
         EXPECT_EQ(s.shared_rpn_layer, (std::vector<std::string>{"pool16"}));
         EXPECT_EQ(s.det_thres_low2, 0.2f);
         EXPECT_EQ(s.detection_stds[3], 0.2f);
       }},
      {R"({"det": "yes"})", [](const DetectorSettings& s) { EXPECT_TRUE(s.rpn_only); }},
      {R"({"filter": {"det_thres_high": 0.9, "filter_thres": 0.5}})",
       [](const DetectorSettings& s) {
         EXPECT_TRUE(s.filter_enabled);
         EXPECT_EQ(s.det_thres_high, 0.9f);
         // Without "det" there is no det_thres to borrow and 0.1 is used; the next row has a
         // det_thres of 0.35 and gets that instead.
         EXPECT_FLOAT_EQ(s.filter_low_thres, 0.1f);
         EXPECT_FALSE(s.equalize_hist_global);
         EXPECT_EQ(s.filter_thres_low, 0.5f);
         EXPECT_EQ(s.filter_thres_low2, 0.5f);
       }},
      {R"({"det": {"det_thres": 0.35}, "filter": {"equalize_hist_global": true,
           "filter_thres": 0.5, "filter_thres_low": 0.4, "filter_thres_low2": 0.3}})",
       [](const DetectorSettings& s) {
         EXPECT_EQ(s.filter_low_thres, 0.35f);
         EXPECT_TRUE(s.equalize_hist_global);
         EXPECT_EQ(s.filter_thres_low, 0.4f);
         EXPECT_EQ(s.filter_thres_low2, 0.3f);
       }},
  };
  for (const SettingsRow& row : rows) {
    SCOPED_TRACE(row.json);
    row.check(ParseThroughPack(row.json));
  }
}

TEST(ParseDetectorParameters, InvalidJsonFails) {
  // A valid prefix is not enough: the third text has a complete object followed by extra
  // characters, and the fourth a comment before a valid object. Both must fail as the empty and
  // the cut-off text do.
  for (const char* text : {"", "{", "{\"a\": 1} x", "// c\n{}"}) {
    DetectorSettings s;
    EXPECT_FALSE(parseDetectorParametersText(text, &s)) << text;
  }
}

TEST(ParseStage2, ScoreThresholdAndMeanStd) {
  Stage2Settings s;
  std::istringstream in(
      R"({"score_threshold": [0.5, 0.6, 0.7], "image_means": [1, 2, 3, 4], "nms_threshold": 0.6,
          "overlap_threshold": 0.5})");
  // These readers return 1 for success and 0 for failure, the int form that the loader adapter
  // above turns into a bool.
  EXPECT_EQ(parseStage2Parameters("f", in, &s), 1);
  EXPECT_EQ(s.input_size, 48);
  // The third element is the one taken, so 0.7 and not 0.5. The input size of 48 is not in the
  // text and must come from a default.
  EXPECT_EQ(s.score_threshold, 0.7f);
  EXPECT_EQ(s.image_means[2], 3.0f);
  EXPECT_EQ(s.nms_threshold, 0.6f);
  EXPECT_EQ(s.overlap_threshold, 0.5f);
  std::istringstream shortArray(R"({"score_threshold": [0.5, 0.6]})");
  EXPECT_EQ(parseStage2Parameters("f", shortArray, &s), 1);
  // The same struct is parsed again on purpose: an array too short to have a third element must
  // reset the threshold to 0, not leave the 0.7 of the first parse.
  EXPECT_EQ(s.score_threshold, 0.0f);
  std::istringstream bad("{");
  EXPECT_EQ(parseStage2Parameters("f", bad, &s), 0);

  float values[16];
  // Value i is i + 0.5, so a field's content tells which position it was read from: offset_stds[0]
  // = 8.5 means position 8, right after the eight means.
  for (int i = 0; i < 16; ++i) values[i] = float(i) + 0.5f;
  std::istringstream bin(std::string(reinterpret_cast<const char*>(values), sizeof values));
  Stage2Settings m;
  EXPECT_EQ(readStage2MeanStd("f", bin, &m), 1);
  EXPECT_EQ(m.offset_means[7], 7.5f);
  EXPECT_EQ(m.offset_stds[0], 8.5f);
  EXPECT_EQ(m.offset_stds[7], 15.5f);
  // A short entry leaves what it does not reach.
  Stage2Settings part;
  // The -1 marks the field so that the 8.5 below can only come from the read.
  part.offset_stds[0] = -1;
  // 36 bytes are nine floats: all eight means and the first std. The call still reports success,
  // and offset_stds[1] keeps its initial 0.
  std::istringstream partial(std::string(reinterpret_cast<const char*>(values), 36));
  EXPECT_EQ(readStage2MeanStd("f", partial, &part), 1);
  EXPECT_EQ(part.offset_means[7], 7.5f);
  EXPECT_EQ(part.offset_stds[0], 8.5f);
  EXPECT_EQ(part.offset_stds[1], 0.0f);
}

// ---- Init through packs ----

TinyNet SmallNet() {
  // One channel of 4 x 4 reduced by a global average pool. The accepted rows below use this same
  // net for the proposal, second, stage 2 and filter roles, so Init is tested on finding and
  // loading models, not on whether their outputs fit.
  TinyNet n;
  n.input("data", {1, 1, 4, 4});
  n.pool("gap", "data", TinyNet::outputName(0, "g"), ov::kit::PoolMethod::Ave, 0, 1, true);
  return n;
}

// The single mean value gives channel 0 a divisor of 1, which is enough for a one-channel gray
// input.
const char* kRpnOnly =
    R"({"inputimage_format": "gray", "image_mean": [0], "stride": [16, 16], "anchors": [[0, 0, 15, 15]],
  "rpn": {"rpn_mod": "proposal", "rpn_thres": 0.5}})";

// 64 bytes are sixteen floats, the full length of a mean/std entry: eight means followed by eight
// stds.
std::string MeanStdBytes() { return std::string(64, '\0'); }

// The threshold column is compared only for rows that are expected to succeed.
struct InitRow {
  const char* name;
  std::function<void(PackBuilder&)> build;
  bool ok;
  float threshold;
};

TEST(DetectorInit, Table) {
  // The reported threshold for this text is 0.25, the det_thres_low value, and neither the 0.3 of
  // det_thres nor anything from "rpn".
  const std::string with_det =
      R"({"inputimage_format": "gray", "image_mean": [0], "stride": [16, 16], "anchors": [[0, 0, 15, 15]],
    "rpn": {"rpn_mod": "proposal", "rpn_thres": 0.5, "rpn_thres_low2": 0.4},
    "det": {"det_mod": "detnet", "det_thres": 0.3, "det_thres_low": 0.25}})";
  const std::string with_filter =
      R"({"inputimage_format": "gray", "image_mean": [0], "stride": [16, 16], "anchors": [[0, 0, 15, 15]],
    "rpn": {"rpn_mod": "proposal", "rpn_thres": 0.5},
    "filter": {"filter_thres": 0.6, "filter_thres_low": 0.55}})";
  // With stage 2 loaded, the detector reports nms_threshold, 0.65, and not the score threshold of
  // 0.5.
  const std::string stage2_json = R"({"score_threshold": [0, 0, 0.5], "nms_threshold": 0.65})";
  const InitRow rows[] = {
      {"rpn only",
       [](PackBuilder& b) { b.custom("parameters", kRpnOnly).caffe("proposal", SmallNet()); }, true,
       0.5f},
      {"det",
       [&](PackBuilder& b) {
         b.custom("parameters", with_det).caffe("proposal", SmallNet()).caffe("detnet", SmallNet());
       },
       true, 0.25f},
      {"stage 2",
       [&](PackBuilder& b) {
         // Stage 2 needs its network, its parameters and its mean/std record together; the failing
         // rows further down remove one at a time.
         b.custom("parameters", with_det)
             .caffe("proposal", SmallNet())
             .caffe("detnet", SmallNet())
             .caffe("face_deploy_x48_bbox", SmallNet())
             .custom("stage2_parameters", stage2_json)
             .custom("stage2_mean_std", MeanStdBytes());
       },
       true, 0.65f},
      {"filter",
       [&](PackBuilder& b) {
         b.custom("parameters", with_filter)
             .caffe("proposal", SmallNet())
             .caffe("filter", SmallNet());
       },
       true, 0.55f},
      {"stage 2 of a foreign type",
       [](PackBuilder& b) {
         // An entry with the stage 2 name but another model type is treated as no stage 2 at all,
         // so Init succeeds and the proposal threshold is reported. The same mismatch on the
         // mandatory proposal model makes Init fail.
         b.custom("parameters", kRpnOnly)
             .caffe("proposal", SmallNet())
             .pca("face_deploy_x48_bbox", {0, 0}, {1, 0, 0, 1}, 2, 2);
       },
       true, 0.5f},
      {"no parameters", [](PackBuilder& b) { b.caffe("proposal", SmallNet()); }, false, 0},
      {"bad JSON",
       [](PackBuilder& b) { b.custom("parameters", "{\"rpn\": ").caffe("proposal", SmallNet()); },
       false, 0},
      {"empty rpn_mod",
       [](PackBuilder& b) {
         // With no "rpn" object the module name stays empty, so the network in the pack is never
         // asked for by name and Init must refuse.
         b.custom("parameters", R"({"stride": [16, 16], "anchors": [[0, 0, 15, 15]]})")
             .caffe("proposal", SmallNet());
       },
       false, 0},
      {"missing rpn model", [](PackBuilder& b) { b.custom("parameters", kRpnOnly); }, false, 0},
      {"rpn model not a network",
       [](PackBuilder& b) { b.custom("parameters", kRpnOnly).custom("proposal", "x"); }, false, 0},
      {"det without its model",
       [&](PackBuilder& b) { b.custom("parameters", with_det).caffe("proposal", SmallNet()); },
       false, 0},
      {"stage 2 without parameters",
       [](PackBuilder& b) {
         b.custom("parameters", kRpnOnly)
             .caffe("proposal", SmallNet())
             .caffe("face_deploy_x48_bbox", SmallNet())
             .custom("stage2_mean_std", MeanStdBytes());
       },
       false, 0},
      {"stage 2 without mean/std",
       [&](PackBuilder& b) {
         b.custom("parameters", kRpnOnly)
             .caffe("proposal", SmallNet())
             .caffe("face_deploy_x48_bbox", SmallNet())
             .custom("stage2_parameters", stage2_json);
       },
       false, 0},
      {"stage 2 bad parameters",
       [](PackBuilder& b) {
         b.custom("parameters", kRpnOnly)
             .caffe("proposal", SmallNet())
             .caffe("face_deploy_x48_bbox", SmallNet())
             .custom("stage2_parameters", "[")
             .custom("stage2_mean_std", MeanStdBytes());
       },
       false, 0},
      {"filter without its model",
       [&](PackBuilder& b) { b.custom("parameters", with_filter).caffe("proposal", SmallNet()); },
       false, 0},
      {"one group without stride",
       [](PackBuilder& b) {
         b.custom("parameters", R"({"anchors": [[0, 0, 15, 15]], "rpn": {"rpn_mod": "proposal"}})")
             .caffe("proposal", SmallNet());
       },
       false, 0},
      {"anchor of three values",
       [](PackBuilder& b) {
         b.custom(
              "parameters",
              R"({"stride": [16, 16], "anchors": [[0, 0, 15]], "rpn": {"rpn_mod": "proposal"}})")
             .caffe("proposal", SmallNet());
       },
       false, 0},
      {"groups without names",
       [](PackBuilder& b) {
         // The first group names one output where a group needs two, a score and an offset blob.
         b.custom("parameters",
                  R"({"rpn_output_name": [["a"], ["c", "d"]], "stride": [[16, 16], [32, 32]],
             "anchors": [[0, 0, 15, 15], [0, 0, 31, 31]], "rpn": {"rpn_mod": "proposal"}})")
             .caffe("proposal", SmallNet());
       },
       false, 0},
      {"zero divisor for a used channel",
       [](PackBuilder& b) {
         // The one mean value leaves channels 1 and 2 with a divisor of 0, and a bgr input uses
         // them. The gray rows pass with an equally short list.
         b.custom("parameters",
                  R"({"inputimage_format": "bgr", "image_mean": [127.5], "stride": [16, 16],
             "anchors": [[0, 0, 15, 15]], "rpn": {"rpn_mod": "proposal"}})")
             .caffe("proposal", SmallNet());
       },
       false, 0},
  };
  for (const InitRow& row : rows) {
    SCOPED_TRACE(row.name);
    PackBuilder b("TEST_Det");
    row.build(b);
    LoadedPack lp(b.tar());
    // Even the packs meant to fail must load as archives; otherwise a refusal would come from the
    // loader and say nothing about Init.
    ASSERT_EQ(lp.code, 0);
    DetectorVashmire d;
    EXPECT_EQ(d.Init(lp.pack.get()), row.ok);
    EXPECT_EQ(d.initialized(), row.ok);
    if (row.ok) {
      EXPECT_FLOAT_EQ(d.GetThreshold(), row.threshold);
      EXPECT_NE(d.rpnNet(), nullptr);
    } else {
      // Several failing rows contain a loadable proposal network and break at a later stage. The
      // null checks show that such a partial result is not left visible.
      EXPECT_EQ(d.rpnNet(), nullptr);
      EXPECT_EQ(d.detNet(), nullptr);
      EXPECT_EQ(d.filterNet(), nullptr);
      EXPECT_EQ(d.stage2Settings(), nullptr);
    }
  }
}

TEST(DetectorInit, StagesAndSecondInit) {
  PackBuilder b("TEST_Det");
  b.custom("parameters", kRpnOnly).caffe("proposal", SmallNet());
  LoadedPack lp(b.tar());
  DetectorVashmire d;
  EXPECT_EQ(d.GetThreshold(), 0.0f);
  ASSERT_TRUE(d.Init(lp.pack.get(), nullptr));
  EXPECT_TRUE(d.settings().rpn_only);
  EXPECT_EQ(d.detNet(), nullptr);
  EXPECT_EQ(d.stage2Settings(), nullptr);
  // Kept to show by identity that a second Init is refused without replacing the models, and that
  // ReleaseNets leaves the model object in place. DeleteModels is what clears it, so the pointer
  // is not used after that call.
  protector::CaffeModel* first = d.rpnNet();
  EXPECT_FALSE(d.Init(lp.pack.get()));
  EXPECT_EQ(d.rpnNet(), first);
  d.ReleaseNets();
  EXPECT_EQ(d.rpnNet(), first);
  d.DeleteModels();
  EXPECT_EQ(d.rpnNet(), nullptr);
}

}  // namespace
}  // namespace ovsdk::detection
