// The default anti-spoofing predictor over tiny classifier networks, the general predictor
// that wraps it, and the adapter's choice between the two anti-spoofing predictors.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "antispoofing_pack.h"
#include "frame_fixtures.h"
#include "live/frame_predictor_antispoofing_adapter.h"
#include "live/frame_predictor_antispoofing_default.h"
#include "live/frame_predictor_antispoofing_face_data_layer.h"
#include "live/general_face_predictor_default.h"

namespace {

using live_test::AntispoofingPack;
using live_test::BrightnessNet;
using live_test::ConstNet;
using live_test::FillFrame;
using ov::kit::Render;

std::string Classifier(const std::string& file, int index, const std::string& transforms = "",
                       const std::string& map = "", bool softmax = false,
                       const std::string& layer = "prob") {
  return R"({"name": "c", "classifier_file": ")" + file + R"(", "classifier_output_layer": ")" +
         layer + R"(", "classifier_output_index": )" + std::to_string(index) +
         R"(, "classifier_output_ext_softmax": )" + (softmax ? "true" : "false") +
         R"(, "map_file": ")" + map + R"(", "transform_vector": [)" + transforms + "]}";
}

std::string Conf(const std::string& each, const std::string& combine = "",
                 const std::string& extra = "") {
  return R"({"each": [)" + each + R"(], "combine": {"map_file": ")" + combine + "\"}" + extra + "}";
}

// cls_a reads 32 x 32 grey and scores (0.1, 0.3); cls_b reads the 16 x 16 BGR test frame as it
// is and scores (0.7, 0.2); cls_s scores (2, 0) for the softmax.
AntispoofingPack Pack(const std::string& conf) {
  AntispoofingPack p;
  p.conf = conf;
  p.tables = {{"map_b", "0 0  1 0.5"}, {"final", "0 1  1 0"}};
  p.nets = {{"cls_a", ConstNet(1, 32, 32, 0.1f, 0.3f)},
            {"cls_b", ConstNet(3, 16, 16, 0.7f, 0.2f)},
            {"cls_s", ConstNet(3, 16, 16, 2.0f, 0.0f)}};
  return p;
}

const std::string kTwo =
    Classifier("cls_a", 1, R"("resize_32_32", "color_gray")") + ", " + Classifier("cls_b", 0);

void BgrFrame(live::Frame* f, cv_pixel_format format = CV_PIX_FMT_BGR888) {
  FillFrame(Render(ov::kit::Ramp(), format, 16, 16), {{4, 4}, {12, 12}}, f);
}

TEST(FramePredictorAntispoofingDefault, ScoresMapsAndMaximum) {
  struct Case {
    std::string conf;
    std::vector<float> expect;
  };
  const Case cases[] = {
      {Conf(kTwo), {0.7f, 0.3f, 0.7f}},
      // cls_b through "map_b" (x / 2), the maximum through "final" (1 - x).
      {Conf(Classifier("cls_a", 1, R"("resize_32_32", "color_gray")") + ", " +
                Classifier("cls_b", 0, "", "map_b"),
            "final"),
       {0.65f, 0.3f, 0.35f}},
  };
  live::Frame frame;
  BgrFrame(&frame);
  for (const Case& c : cases) {
    auto pack = Pack(c.conf).Load();
    auto p = std::make_shared<live::FramePredictorAntispoofingDefault>();
    ASSERT_EQ(p->Init(pack->pack.get()), 0) << c.conf;
    std::vector<std::vector<float>> results = {{9, 9}, {9}};
    ASSERT_EQ(p->Predict(&frame, &results), 0) << c.conf;
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].size(), c.expect.size());
    for (size_t i = 0; i < c.expect.size(); ++i)
      EXPECT_NEAR(results[0][i], c.expect[i], 1e-6) << c.conf << " element " << i;
    // Classifiers start from the caller's frame each time: it is not changed.
    EXPECT_EQ(frame.image->width, 16);
    EXPECT_EQ(frame.image->pixel_format, CV_PIX_FMT_BGR888);
  }
}

TEST(FramePredictorAntispoofingDefault, SoftmaxAndRefusals) {
  struct Case {
    std::string second;  // after a classifier that scores 0.7
    cv_pixel_format format;
    int rc;
    float score;  // element 2 on success
  };
  const Case cases[] = {
      {Classifier("cls_s", 1, "", "", true), CV_PIX_FMT_BGR888, 0, 1.0f / (1.0f + std::exp(2.0f))},
      {Classifier("cls_s", 0, "", "", false), CV_PIX_FMT_BGR888, 0, 2.0f},
      // Grey image into a three-channel network.
      {Classifier("cls_b", 0, R"("color_gray")"), CV_PIX_FMT_BGR888, -8, 0},
      // 32 x 32 into a 16 x 16 one.
      {Classifier("cls_b", 0, R"("resize_32_32")"), CV_PIX_FMT_BGR888, -8, 0},
      {Classifier("cls_b", 0, R"("flip")"), CV_PIX_FMT_BGR888, -8, 0},
      {Classifier("cls_b", 2), CV_PIX_FMT_BGR888, -8, 0},
      {Classifier("cls_b", -1), CV_PIX_FMT_BGR888, -8, 0},
      {Classifier("cls_b", 0, "", "", false, "no_such_blob"), CV_PIX_FMT_BGR888, -8, 0},
  };
  for (const Case& c : cases) {
    const std::string conf = Conf(Classifier("cls_b", 0) + ", " + c.second);
    auto pack = Pack(conf).Load();
    auto p = std::make_shared<live::FramePredictorAntispoofingDefault>();
    ASSERT_EQ(p->Init(pack->pack.get()), 0) << conf;
    live::Frame frame;
    BgrFrame(&frame, c.format);
    std::vector<std::vector<float>> results;
    ASSERT_EQ(p->Predict(&frame, &results), c.rc) << conf;
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].size(), 3u);
    EXPECT_NEAR(results[0][1], 0.7f, 1e-6) << conf;  // kept from before the failure
    if (c.rc == 0) {
      EXPECT_NEAR(results[0][2], c.score, 1e-6) << conf;
      EXPECT_NEAR(results[0][0], std::max(0.7f, c.score), 1e-6) << conf;
    } else {
      EXPECT_EQ(results[0][0], 0.0f) << conf;  // never set
    }
  }
  EXPECT_NEAR(1.0f / (1.0f + std::exp(2.0f)), 0.1192f, 1e-4);

  // A frame in a format no network reads as it is, and no output vector.
  auto pack = Pack(Conf(Classifier("cls_b", 0))).Load();
  auto p = std::make_shared<live::FramePredictorAntispoofingDefault>();
  ASSERT_EQ(p->Init(pack->pack.get()), 0);
  live::Frame nv21;
  BgrFrame(&nv21, CV_PIX_FMT_NV21);
  std::vector<std::vector<float>> results;
  EXPECT_EQ(p->Predict(&nv21, &results), -8);
  EXPECT_EQ(p->Predict(&nv21, nullptr), -1);
  live::Frame empty;
  EXPECT_EQ(p->Predict(&empty, &results), -1);
}

TEST(FramePredictorAntispoofingDefault, InitFailures) {
  struct Case {
    std::string conf;
    int rc;
    std::string printed;
  };
  const Case cases[] = {
      {"", -1, ""},
      {"{}", -1, "config error: no item: each\n"},
      // No classifier would score every frame alike.
      {Conf(""), -8, "config error: empty item: each\n"},
      {Conf(Classifier("cls_b", 0) + ", " + Classifier("cls_x", 0)), -8,
       "cnn model not found: cls_x\n"},
      // A table that is not in the pack maps nothing; the predictor still starts.
      {Conf(Classifier("cls_b", 0, "", "no_table")), 0, "Failed to load ScoreMapper file.\n"},
      {Conf(Classifier("cls_b", 0), "no_table"), 0, "Failed to load ScoreMapper file.\n"},
  };
  for (const Case& c : cases) {
    auto pack = Pack(c.conf).Load();
    auto p = std::make_shared<live::FramePredictorAntispoofingDefault>();
    testing::internal::CaptureStderr();
    EXPECT_EQ(p->Init(pack->pack.get()), c.rc) << c.conf;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed) << c.conf;
    live::Frame frame;
    BgrFrame(&frame);
    std::vector<float> scores;
    if (c.rc != 0) {
      // No classifier, or one that failed to load, has no network to run.
      EXPECT_EQ(p->PredictFlat(&frame, &scores), -4);
      EXPECT_TRUE(scores.empty());
      continue;
    }
    ASSERT_EQ(p->PredictFlat(&frame, &scores), 0);
    EXPECT_EQ(scores, std::vector<float>{0.7f});
  }
}

// The general predictor over a pack with only "hackness_conf" and its networks: one brightness
// classifier, smoothed over a buffer of four frames.
class GeneralDefault : public testing::Test {
 protected:
  void SetUp() override {
    AntispoofingPack p;
    p.conf = Conf(Classifier("bright", 0, R"("color_gray")"), "",
                  R"(, "score_smooth": {"threshold_distance": 0.1, "threshold_frames": 100,
                                           "threshold_score": 0.5, "buffer_size": 4})");
    p.nets = {{"bright", BrightnessNet(8, 8)}};
    pack_ = p.Load();
    ASSERT_EQ(predictor_->Init(pack_->pack.get()), 0);
  }

  // SetImage and Predict on a flat 8 x 8 frame of that grey value, in BGR.
  int Detect(uint8_t grey, std::vector<float>* scores) {
    ov::kit::Image img = Render(ov::kit::Flat(grey), CV_PIX_FMT_BGR888, 8, 8);
    const cv_image_t rec = img.record();
    const int rc = predictor_->SetImage(&rec);
    if (rc != 0) return rc;
    return predictor_->Predict(&landmarks_, scores);
  }

  std::unique_ptr<ov::kit::LoadedPack> pack_;
  std::shared_ptr<live::GeneralFacePredictorDefault> predictor_ =
      std::make_shared<live::GeneralFacePredictorDefault>();
  std::vector<cv_point3f_t> points_{{2, 2, 0}, {5, 5, 0}};
  cv_landmarks_t landmarks_{points_.data(), nullptr, 2, 0, 0, 0, nullptr, nullptr, 0, 0};
};

TEST_F(GeneralDefault, SmoothsUntilReset) {
  // Scores 230/255 ... 153/255: the fourth frame completes a run of four high scores and
  // reports the run's maximum.
  const uint8_t greys[] = {230, 204, 179, 153};
  const float expect[] = {230 / 255.0f, 204 / 255.0f, 179 / 255.0f, 230 / 255.0f};
  for (int i = 0; i < 4; ++i) {
    std::vector<float> scores;
    ASSERT_EQ(Detect(greys[i], &scores), 0);
    ASSERT_EQ(scores.size(), 2u);
    EXPECT_NEAR(scores[0], expect[i], 1e-5) << i;
    EXPECT_NEAR(scores[1], greys[i] / 255.0f, 1e-5) << i;
  }
  std::vector<float> scores;
  ASSERT_EQ(Detect(153, &scores), 0);
  EXPECT_NEAR(scores[0], 230 / 255.0f, 1e-5);  // still held
  EXPECT_EQ(predictor_->Reset(), 0);
  ASSERT_EQ(Detect(153, &scores), 0);
  EXPECT_NEAR(scores[0], 153 / 255.0f, 1e-5);
}

TEST_F(GeneralDefault, EachFrameIsScoredOnce) {
  std::vector<float> scores;
  ASSERT_EQ(Detect(100, &scores), 0);
  // The frame went with the Predict that used it.
  std::vector<float> kept = {5};
  EXPECT_EQ(predictor_->Predict(&landmarks_, &kept), -1);
  EXPECT_EQ(kept, std::vector<float>{5});
  // A failing Predict leaves the scores and drops the frame all the same.
  ov::kit::Image nv21 = Render(ov::kit::Flat(100), CV_PIX_FMT_NV21, 8, 8);
  const cv_image_t rec = nv21.record();
  ASSERT_EQ(predictor_->SetImage(&rec), 0);
  predictor_->predictor->config.classifiers[0].transforms = {"flip"};
  EXPECT_EQ(predictor_->Predict(&landmarks_, &kept), -8);
  EXPECT_EQ(kept, std::vector<float>{5});
  predictor_->predictor->config.classifiers[0].transforms = {"color_gray"};
  EXPECT_EQ(predictor_->Predict(&landmarks_, &kept), -1);
  // Landmarks whose count the array cannot back.
  cv_landmarks_t hollow = landmarks_;
  hollow.points_array = nullptr;
  for (int count : {2, -1}) {
    hollow.points_count = count;
    ASSERT_EQ(predictor_->SetImage(&rec), 0);
    EXPECT_EQ(predictor_->Predict(&hollow, &kept), -1) << count;
  }
  EXPECT_EQ(predictor_->SetImage(nullptr), -1);
  predictor_->ReleaseNets();
}

TEST(GeneralFacePredictorDefault, InitReturnsTheFramePredictorsCode) {
  auto missing_net = Pack(Conf(Classifier("cls_x", 0))).Load();
  auto no_conf = Pack("").Load();
  auto p = std::make_shared<live::GeneralFacePredictorDefault>();
  testing::internal::CaptureStderr();
  EXPECT_EQ(p->Init(missing_net->pack.get()), -8);
  EXPECT_EQ(p->Init(no_conf->pack.get()), -1);
  testing::internal::GetCapturedStderr();
}

TEST(FramePredictorAntispoofingAdapter, ChoosesByKind) {
  const std::string fdl = R"({"type": "face_data_layer", "is_color": true, "global": true,
      "local_scale": [], "new_height": 16, "new_width": 16, "model": "cls_b",
      "output": [{"blob_name": "prob", "blob_index": 1, "map_file": ""}],
      "combine": {"map_file": ""}})";
  struct Case {
    std::string conf;
    int rc;
    bool face_data_layer;
    float score;
  };
  const Case cases[] = {
      {fdl, 0, true, 0.2f},
      {Conf(kTwo), 0, false, 0.7f},
      // The face-data-layer kind without its network: the default predictor's code stands.
      {R"({"type": "face_data_layer", "is_color": true, "global": true, "local_scale": [],
           "new_height": 16, "new_width": 16, "model": "none", "output": [],
           "combine": {"map_file": ""}})",
       -1, false, 0},
      {Conf(Classifier("cls_x", 0)), -8, false, 0},
  };
  live::Frame frame;
  BgrFrame(&frame);
  for (const Case& c : cases) {
    auto pack = Pack(c.conf).Load();
    auto a = std::make_shared<live::FramePredictorAntispoofingAdapter>();
    std::vector<float> scores;
    EXPECT_EQ(a->PredictFlat(&frame, &scores), -1);  // before Init
    testing::internal::CaptureStderr();
    ASSERT_EQ(a->Init(pack->pack.get()), c.rc) << c.conf;
    testing::internal::GetCapturedStderr();
    const bool is_fdl = std::dynamic_pointer_cast<live::FramePredictorAntispoofingFaceDataLayer>(
                            a->predictor) != nullptr;
    EXPECT_EQ(is_fdl, c.face_data_layer) << c.conf;
    if (c.rc != 0) continue;
    ASSERT_EQ(a->PredictFlat(&frame, &scores), 0);
    ASSERT_EQ(scores.size(), 1u);
    EXPECT_NEAR(scores[0], c.score, 1e-6);
    std::vector<std::vector<float>> results;
    ASSERT_EQ(a->Predict(&frame, &results), 0);
    EXPECT_NEAR(results[0][0], c.score, 1e-6);
  }
}

}  // namespace
