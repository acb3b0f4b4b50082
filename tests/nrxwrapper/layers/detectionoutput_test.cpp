/*
 * Runs the detection output layer on hand-made boxes and checks the rows it writes, the settings
 * it refuses and its text form. detectionNet() builds a net with location, confidence and prior
 * inputs, run() fills them, does one forward pass and returns a snapshot, and expectRows()
 * compares the rows. A row is seven floats: image, label, score, then left, top, right and bottom.
 * The optional oracle test builds a two-scale single-shot head and compares its detections with
 * OpenCV's.
 */
#include "nrxwrapper/layers/detectionoutput.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "layers/layer_test_util.h"

#ifdef OV_HAVE_DNN_ORACLE
#include <algorithm>

#include "dnn_oracle.h"
#endif

namespace {

using hpc::nrxwrapper::DetectionOutput;
using hpc::nrxwrapper::DetectionOutputParameter;
using hpc::nrxwrapper::Tensor;
using nrx_test::EngineNet;
using nrx_test::NetBuilder;

using DetectionSettings = std::function<void(caffe::DetectionOutputParameter&)>;

// Baseline settings that tests override after calling this. Scores must pass 0.5 to count, and a
// top_k of -1 sets no cap: the seventy-box test still counts 70 detections with it.
void usual(caffe::DetectionOutputParameter& p) {
  p.set_num_classes(3);
  p.set_background_label_id(0);
  p.mutable_nms_param()->set_nms_threshold(0.45f);
  p.mutable_nms_param()->set_top_k(-1);
  p.set_confidence_threshold(0.5f);
}

// Locations (1, 1, 4P, N), confidences (1, 1, PC, N), priors (4P, 2, 1, 1).
NetBuilder detectionNet(uint32_t priors, uint32_t classes, const DetectionSettings& settings,
                        uint32_t images = 1, uint32_t locFloats = 0, uint32_t priorRows = 2) {
  NetBuilder b;
  // A locFloats of 0 means the matching size, four floats per prior; another value lets a refusal
  // case pass a wrong size.
  b.input("loc", {images, locFloats ? locFloats : 4 * priors, 1, 1});
  b.input("conf", {images, priors * classes, 1, 1});
  // With two rows, the first holds the boxes and the second their variances.
  b.input("priors", {1, 1, priorRows, 4 * priors});
  caffe::LayerParameter& l = b.layer("det", "DetectionOutput", {"loc", "conf", "priors"}, {"out"});
  settings(*l.mutable_detection_output_param());
  return b;
}

// Copies taken right after a forward pass, so a test can run the same net again and still compare.
// count can exceed the rows held in the top: 70 detections leave 64 rows.
struct Outcome {
  std::vector<float> rows;
  std::vector<uint32_t> dims;
  bool changed;
  uint32_t count;
};

// The vectors must match the input blobs in size: 4 floats per prior and image for loc, one per
// class, prior and image for conf, 8 per prior for priors.
Outcome run(EngineNet& e, const std::vector<float>& loc, const std::vector<float>& conf,
            const std::vector<float>& priors) {
  nrx_test::fill(e.tensor("loc"), loc);
  nrx_test::fill(e.tensor("conf"), conf);
  nrx_test::fill(e.tensor("priors"), priors);
  e.net->forward();
  const Tensor* out = e.tensor("out");
  // The cast is unchecked and relies on "det" being the name detectionNet() gives its
  // DetectionOutput layer.
  auto* layer = static_cast<DetectionOutput*>(e.net->getLayerByName("det"));
  return {nrx_test::values(out), nrx_test::dims(out), out->shapeChanged, layer->detectionCount};
}

// Boxes, then variances 0.1, 0.1, 0.2, 0.2 for each.
std::vector<float> priorRows(const std::vector<std::vector<float>>& boxes) {
  std::vector<float> v;
  for (const auto& b : boxes) v.insert(v.end(), b.begin(), b.end());
  // A second pass, because the variances form their own row after the last box: two boxes give 8
  // coordinates, then 8 variances.
  for (size_t i = 0; i < boxes.size(); ++i) v.insert(v.end(), {0.1f, 0.1f, 0.2f, 0.2f});
  return v;
}

void expectRows(const std::vector<float>& actual, const std::vector<std::vector<float>>& rows) {
  // The size check must come first and stop the helper, since the loop below indexes actual by the
  // expected row count.
  ASSERT_EQ(actual.size(), rows.size() * 7);
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t k = 0; k < 7; ++k)
      EXPECT_NEAR(actual[r * 7 + k], rows[r][k], 1e-6) << r << "," << k;
}

// No two of these boxes overlap, so suppression removes nothing unless a test repeats or widens a
// box.
const std::vector<std::vector<float>> kBoxes = {
    {0.1f, 0.1f, 0.3f, 0.3f}, {0.5f, 0.5f, 0.9f, 0.9f}, {0.6f, 0.1f, 0.8f, 0.3f}};

TEST(DetectionOutput, RowsGoLabelByLabelWithClampedCoordinates) {
  EngineNet e = detectionNet(3, 3, usual).build();
  ASSERT_TRUE(e.ok);
  std::vector<float> loc(12, 0.0f);
  // The width offset is scaled by variance 0.2, so 10 gives e^2, about 7.39. Prior 2 has centre
  // 0.7 and width 0.2, which becomes about 1.48: it spans -0.04 to 1.44 and is written as 0 to 1.
  loc[2 * 4 + 2] = 10.0f;  // prior 2: width e^2 times the prior's, beyond both borders
  const std::vector<float> conf = {0.0f, 0.9f, 0.2f,    // prior 0
                                   0.0f, 0.3f, 0.7f,    // prior 1
                                   0.0f, 0.6f, 0.55f};  // prior 2
  const Outcome r = run(e, loc, conf, priorRows(kBoxes));
  EXPECT_EQ(r.dims, (std::vector<uint32_t>{7, 4, 1, 1}));
  EXPECT_EQ(r.count, 4u);
  // Scores 0.2 and 0.3 fall below the threshold, leaving two rows per label. The widened box
  // covers prior 0, but their overlap ratio is at most 0.04 / 0.2 = 0.2, under 0.45, so both stay.
  expectRows(r.rows, {{0, 1, 0.9f, 0.1f, 0.1f, 0.3f, 0.3f},
                      {0, 1, 0.6f, 0.0f, 0.1f, 1.0f, 0.3f},
                      {0, 2, 0.7f, 0.5f, 0.5f, 0.9f, 0.9f},
                      {0, 2, 0.55f, 0.0f, 0.1f, 1.0f, 0.3f}});
}

TEST(DetectionOutput, OverlapsAreSuppressedPerLabelAndKeepTopKCapsTheImage) {
  const std::vector<std::vector<float>> boxes = {kBoxes[0], kBoxes[0], kBoxes[1]};
  // The label 2 scores of priors 0 and 1 tie at 0.6. As their boxes are equal too, the expected
  // row is the same whichever one survives.
  const std::vector<float> conf = {0, 0.9f, 0.6f, 0, 0.8f, 0.6f, 0, 0.7f, 0.95f};
  EngineNet all = detectionNet(3, 3, usual).build();
  ASSERT_TRUE(all.ok);
  // Prior 1 repeats prior 0's box: each label keeps the better of the two only.
  expectRows(run(all, std::vector<float>(12, 0.0f), conf, priorRows(boxes)).rows,
             {{0, 1, 0.9f, 0.1f, 0.1f, 0.3f, 0.3f},
              {0, 1, 0.7f, 0.5f, 0.5f, 0.9f, 0.9f},
              {0, 2, 0.95f, 0.5f, 0.5f, 0.9f, 0.9f},
              {0, 2, 0.6f, 0.1f, 0.1f, 0.3f, 0.3f}});

  EngineNet capped = detectionNet(3, 3, [](caffe::DetectionOutputParameter& p) {
                       usual(p);
                       // The cap picks by score across labels: of 0.9, 0.7, 0.95 and 0.6, the
                       // survivors are 0.9 and 0.95. They are still written label by label, so 0.9
                       // comes first.
                       p.set_keep_top_k(2);
                     }).build();
  ASSERT_TRUE(capped.ok);
  expectRows(run(capped, std::vector<float>(12, 0.0f), conf, priorRows(boxes)).rows,
             {{0, 1, 0.9f, 0.1f, 0.1f, 0.3f, 0.3f}, {0, 2, 0.95f, 0.5f, 0.5f, 0.9f, 0.9f}});
}

TEST(DetectionOutput, RowsOfEveryImageCarryTheirIndex) {
  EngineNet e = detectionNet(2, 3, usual, 2).build();
  ASSERT_TRUE(e.ok);
  const std::vector<float> conf = {0, 0.8f, 0, 0, 0, 0,       // image 0: prior 0, label 1
                                   0, 0,    0, 0, 0, 0.75f};  // image 1: prior 1, label 2
  // 16 location floats are 2 images * 2 priors * 4. The priors are given once and serve both
  // images.
  const Outcome r = run(e, std::vector<float>(16, 0.0f), conf, priorRows({kBoxes[0], kBoxes[1]}));
  expectRows(r.rows, {{0, 1, 0.8f, 0.1f, 0.1f, 0.3f, 0.3f}, {1, 2, 0.75f, 0.5f, 0.5f, 0.9f, 0.9f}});
}

// The same net runs four times, going from 0 rows to 64, 64 again and then 2. This shows that the
// change flag compares with the previous pass and that a following layer takes the new shape.
TEST(DetectionOutput, TopHoldsTheWrittenRowsAndFlagsEveryChange) {
  const uint32_t P = 70;
  NetBuilder b = detectionNet(P, 2, [](caffe::DetectionOutputParameter& p) {
    usual(p);
    // Must come after usual(), which sets three classes; conf holds two per prior here.
    p.set_num_classes(2);
  });
  b.layer("after", "Mirror", {"out"}, {"mirrored"});  // follows the row count
  EngineNet e = b.build();
  ASSERT_TRUE(e.ok);
  // Seventy small boxes that do not overlap.
  std::vector<std::vector<float>> boxes;
  for (uint32_t i = 0; i < P; ++i) {
    // Boxes are 0.005 wide at steps of 0.01, so gaps of 0.005 keep suppression out of the count.
    // The last one ends at 0.695, inside the image.
    const float x = 0.01f * float(i);
    boxes.push_back({x, 0.0f, x + 0.005f, 0.005f});
  }
  std::vector<float> conf(2 * P, 0.0f), loc(4 * P, 0.0f);
  const std::vector<float> priors = priorRows(boxes);

  Outcome r = run(e, loc, conf, priors);
  EXPECT_EQ(r.dims, (std::vector<uint32_t>{7, 0, 1, 1}));
  EXPECT_EQ(r.count, 0u);
  EXPECT_TRUE(r.changed);

  // Index 2 * i + 1 is label 1 of prior i. Scores rise from 0.6 to 0.669, so every prior passes
  // the 0.5 threshold and the last prior is the best.
  for (uint32_t i = 0; i < P; ++i) conf[2 * i + 1] = 0.6f + 0.001f * float(i);
  r = run(e, loc, conf, priors);
  // The count reports all 70 detections, while the top stops at 64 rows.
  EXPECT_EQ(r.count, P);
  EXPECT_EQ(r.dims, (std::vector<uint32_t>{7, 64, 1, 1}));
  EXPECT_TRUE(r.changed);
  EXPECT_FLOAT_EQ(r.rows[2], 0.6f + 0.001f * 69);  // best first
  EXPECT_EQ(e.tensor("out")->desc.count, 7u * 64);
  EXPECT_EQ(nrx_test::dims(e.tensor("mirrored")), (std::vector<uint32_t>{7, 64, 1, 1}));

  r = run(e, loc, conf, priors);
  // Same inputs, same row count: the flag has to be cleared again, not stay set from the pass
  // before.
  EXPECT_FALSE(r.changed);

  // Priors 0 and 1 keep their scores of 0.6 and 0.601, so two rows remain.
  for (uint32_t i = 2; i < P; ++i) conf[2 * i + 1] = 0.0f;
  r = run(e, loc, conf, priors);
  EXPECT_EQ(r.dims, (std::vector<uint32_t>{7, 2, 1, 1}));
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(nrx_test::dims(e.tensor("mirrored")), (std::vector<uint32_t>{7, 2, 1, 1}));
}

// The name becomes the test's suffix, so it must be unique and made of characters GoogleTest
// accepts in test names.
struct RefusalCase {
  const char* name;
  NetBuilder net;
};

class DetectionOutputRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(DetectionOutputRefusals, AreRefusedWhenTheModelIsBuilt) {
  EXPECT_TRUE(nrx_test::refused(GetParam().net));
}

// Has the input shapes of detectionNet(2, 3), so the absent settings are the sole difference. It
// can't use detectionNet(), whose mutable_detection_output_param() call would create the
// sub-message.
NetBuilder withoutSubMessage() {
  NetBuilder b;
  b.input("loc", {1, 8, 1, 1});
  b.input("conf", {1, 6, 1, 1});
  b.input("priors", {1, 1, 2, 8});
  b.layer("det", "DetectionOutput", {"loc", "conf", "priors"}, {"out"});
  return b;
}

// The cases start from a valid two-prior, three-class net and break one thing. Two priors need 2 *
// 3 = 6 scores, where MoreClassesThanScores gives 4, and 2 * 4 = 8 location floats, where
// FewerLocationsThanPriors gives 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectionOutputRefusals,
    testing::Values(
        RefusalCase{"NoSubMessage", withoutSubMessage()},
        RefusalCase{"KeepTopKZero", detectionNet(2, 3,
                                                 [](caffe::DetectionOutputParameter& p) {
                                                   usual(p);
                                                   p.set_keep_top_k(0);
                                                 })},
        RefusalCase{"TopKZero", detectionNet(2, 3,
                                             [](caffe::DetectionOutputParameter& p) {
                                               usual(p);
                                               p.mutable_nms_param()->set_top_k(0);
                                             })},
        // The confidences hold two classes per prior, the description names three.
        RefusalCase{"MoreClassesThanScores",
                    detectionNet(2, 2, [](caffe::DetectionOutputParameter& p) { usual(p); })},
        RefusalCase{"FewerLocationsThanPriors", detectionNet(2, 3, usual, 1, 7)},
        RefusalCase{"PriorsWithoutVarianceRow", detectionNet(2, 3, usual, 1, 0, 1)}),
    [](const testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

TEST(DetectionOutputParse, TextFormNeedsKeepTopKAndKeepsItsLowBits) {
  Tensor loc, conf, priors, out;
  // reshape() takes width, height, channels, count: two priors give 8 location floats, 6 scores
  // and prior rows 8 wide.
  loc.reshape(1, 1, 8, 1);
  conf.reshape(1, 1, 6, 1);
  priors.reshape(8, 2, 1, 1);
  DetectionOutputParameter p;
  p.bottoms = {&loc, &conf, &priors};
  p.tops = {&out};
  const std::string common =
      "num_classes: 3 confidence_threshold: 0.5 nms_param { top_k: 10 nms_threshold: 0.4 } ";
  p.parseFromTokens(nrx_test::tokens("detection_output_param { " + common + "}"));
  // Parsing accepts the text without keep_top_k; the refusal comes from calculate().
  EXPECT_THROW(p.calculate(), std::runtime_error);

  p.parseFromTokens(nrx_test::tokens("detection_output_param { " + common + "keep_top_k: -1 }"));
  EXPECT_NO_THROW(p.calculate());
  // The start values differ from the expected results, so a getter that left one untouched would
  // fail. background starts at 7 because 0, the default for a label the text omits, is expected.
  int32_t classes = 0, background = 7, topK = 0, keepTopK = 0;
  float nms = 0, confidence = 0;
  kl_detection_output_desc_get(p.desc, &classes, &background, &nms, &topK, &keepTopK, &confidence);
  EXPECT_EQ(classes, 3);
  EXPECT_EQ(background, 0);
  EXPECT_EQ(topK, 10);
  EXPECT_EQ(keepTopK, -1);
  EXPECT_FLOAT_EQ(nms, 0.4f);
  EXPECT_FLOAT_EQ(confidence, 0.5f);
  EXPECT_EQ(nrx_test::dims(&out), (std::vector<uint32_t>{7, 64, 1, 1}));
  // The producers' tensors keep their shapes.
  EXPECT_EQ(nrx_test::dims(&loc), (std::vector<uint32_t>{1, 1, 8, 1}));
}

#ifdef OV_HAVE_DNN_ORACLE
namespace oracle = ov::test::oracle;

// One scale of a single-shot head: PriorBox over the location map, and the location and
// confidence maps permuted to (n, h, w, c) and flattened.
void addScale(oracle::OracleNet& net, const std::string& s, float minSize, float maxSize) {
  oracle::OracleLayer& prior =
      net.addLayer("PriorBox", "prior" + s, {"loc" + s, "data"}, {"priors" + s});
  // The same settings go to both engines. flip and clip are stated for OpenCV alone; the engine's
  // message leaves them unset and relies on its defaults.
  caffe::PriorBoxParameter* pp = prior.engine.mutable_prior_box_param();
  pp->set_min_size(minSize);
  pp->set_max_size(maxSize);
  pp->add_aspect_ratio(2.0f);
  const float variances[4] = {0.1f, 0.1f, 0.2f, 0.2f};
  for (float v : variances) pp->add_variance(v);
  const float ratio = 2.0f;
  prior.cv.set("min_size", minSize);
  prior.cv.set("max_size", maxSize);
  prior.cv.set("aspect_ratio", cv::dnn::DictValue::arrayReal(&ratio, 1));
  prior.cv.set("flip", true);
  prior.cv.set("clip", true);
  prior.cv.set("variance", cv::dnn::DictValue::arrayReal(variances, 4));
  for (const std::string kind : {"loc", "conf"}) {
    oracle::OracleLayer& perm =
        net.addLayer("Permute", kind + s + "_perm", {kind + s}, {kind + s + "_p"});
    // Channels go last so that one cell's values lie together, prior after prior, in the order of
    // the prior boxes.
    const int order[4] = {0, 2, 3, 1};
    for (int o : order) perm.engine.mutable_permute_param()->add_order(o);
    perm.cv.set("order", cv::dnn::DictValue::arrayInt(order, 4));
    oracle::OracleLayer& flat =
        net.addLayer("Flatten", kind + s + "_flat", {kind + s + "_p"}, {kind + s + "_f"});
    // Axis 1 keeps the images apart: the 4 x 4 location map flattens to 16 * 4 * 4 = 256 floats
    // per image.
    flat.engine.mutable_flatten_param()->set_axis(1);
    flat.cv.set("axis", 1);
  }
}

// Rows of seven sorted by image, label and descending score.
std::vector<float> byLabel(const std::vector<float>& rows) {
  std::vector<std::vector<float>> r;
  for (size_t i = 0; i + 7 <= rows.size(); i += 7)
    r.emplace_back(rows.begin() + i, rows.begin() + i + 7);
  auto before = [](const std::vector<float>& a, const std::vector<float>& b) {
    if (a[0] != b[0]) return a[0] < b[0];
    if (a[1] != b[1]) return a[1] < b[1];
    return a[2] > b[2];
  };
  // A stable sort leaves rows of equal image, label and score in the order written, so ties cannot
  // break the engine's check against its own sorted rows.
  std::stable_sort(r.begin(), r.end(), before);
  std::vector<float> out;
  for (const auto& row : r) out.insert(out.end(), row.begin(), row.end());
  return out;
}

TEST(DetectionOutputOracle, SingleShotHeadAgreesWithOpenCv) {
  const int images = 2, classes = 3, priorsPerCell = 4;  // ratios 1, 2, 1/2 and the max square
  oracle::OracleNet net;
  net.addInput("data", images, 3, 32, 32);
  const int sizes[2] = {4, 2};
  for (int i = 0; i < 2; ++i) {
    const std::string s = std::to_string(i + 1);
    net.addInput("loc" + s, images, 4 * priorsPerCell, sizes[i], sizes[i]);
    oracle::OracleInput& conf =
        net.addInput("conf" + s, images, classes * priorsPerCell, sizes[i], sizes[i]);
    conf.lo = 0.0f;
    conf.hi = 1.0f;
  }
  addScale(net, "1", 8.0f, 16.0f);
  addScale(net, "2", 16.0f, 28.0f);
  // The three joins must take the scales in the same order, or locations and scores would be
  // matched to the wrong priors. There are 4 * 16 + 4 * 4 = 80 priors, so 320 location floats and
  // 240 scores per image.
  oracle::addConcat(net, "loc_cat", {"loc1_f", "loc2_f"}, "loc", 1);
  oracle::addConcat(net, "conf_cat", {"conf1_f", "conf2_f"}, "conf", 1);
  // The engine's prior rows are (4P, 2, 1, 1): joined along the width, OpenCV's (1, 2, 4P)
  // along its third axis.
  oracle::addConcat(net, "prior_cat", {"priors1", "priors2"}, "priors", 3).cv.set("axis", 2);
  oracle::OracleLayer& det =
      net.addLayer("DetectionOutput", "det", {"loc", "conf", "priors"}, {"detections"});
  caffe::DetectionOutputParameter* dp = det.engine.mutable_detection_output_param();
  dp->set_num_classes(classes);
  dp->set_background_label_id(0);
  dp->mutable_nms_param()->set_nms_threshold(0.45f);
  dp->mutable_nms_param()->set_top_k(40);
  dp->set_keep_top_k(20);
  dp->set_confidence_threshold(0.5f);
  det.cv.set("num_classes", classes);
  det.cv.set("share_location", true);
  det.cv.set("background_label_id", 0);
  det.cv.set("nms_threshold", 0.45f);
  det.cv.set("top_k", 40);
  det.cv.set("keep_top_k", 20);
  det.cv.set("confidence_threshold", 0.5f);
  det.cv.set("code_type", "CENTER_SIZE");
  det.cv.set("variance_encoded_in_target", false);
  det.cv.set("clip", false);

  for (uint32_t seed : {1u, 2u, 3u}) {
    const oracle::OracleData data = oracle::makeData(net, seed);
    oracle::EngineRun run = oracle::buildEngine(net, data, {});
    const std::vector<float> ours = oracle::engineBlobs(run, {"detections"})["detections"];
    cv::dnn::Net cvNet = oracle::openCvNet(net, data);
    std::vector<float> theirs = oracle::openCvBlobs(net, cvNet, {"detections"})["detections"];
    // The engine writes coordinates clamped to [0, 1]; OpenCV runs unclipped. OpenCV orders a
    // capped image's rows by score alone, the engine label by label: rows are compared in
    // (image, label, score) order.
    for (size_t r = 0; r * 7 < theirs.size(); ++r)
      for (size_t k = 3; k < 7; ++k) theirs[r * 7 + k] = std::clamp(theirs[r * 7 + k], 0.0f, 1.0f);
    EXPECT_EQ(ours, byLabel(ours)) << "engine rows go label by label";
    theirs = byLabel(theirs);
    // More than one row per image on average is required, so that two empty results cannot pass as
    // agreement.
    ASSERT_GT(ours.size(), 7u * images) << seed;
    ASSERT_EQ(ours.size(), theirs.size()) << seed;
    for (size_t i = 0; i < ours.size(); ++i) {
      // Image, label and score are compared exactly; the coordinates are computed by decoding, so
      // they get a tolerance.
      if (i % 7 < 3)
        EXPECT_EQ(ours[i], theirs[i]) << "seed " << seed << " row " << i / 7;
      else
        EXPECT_NEAR(ours[i], theirs[i], 1e-5) << "seed " << seed << " row " << i / 7;
    }
  }
}
#endif

}  // namespace
