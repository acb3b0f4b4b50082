// The face-data-layer predictor: which crop lands in which input plane (read back through a
// network of one-hot 1x1 weights), its outputs and maps, and what hostile frames and settings
// give.
#include <cv_common.h>
#include <cv_common_image_utilities.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "antispoofing_pack.h"
#include "frame_fixtures.h"
#include "live/frame_predictor_antispoofing_face_data_layer.h"

namespace {

using live_test::AntispoofingPack;
using live_test::FillFrame;
using ov::kit::Bgr;
using ov::kit::Render;
using FramePredictorAntispoofingFaceDataLayerConfig =
    live::FramePredictorAntispoofingFaceDataLayer::Config;

constexpr int kSide = 8;  // every crop is 8 x 8
constexpr int kPlane = kSide * kSide;

// Input (1, 9, 8, 8); "planes" = a 1x1 convolution whose output k takes plane k alone.
ov::kit::TinyNet OneHotNet() {
  ov::kit::TinyNet n;
  n.input("data", {1, 9, kSide, kSide});
  std::vector<float> w(81, 0.0f);
  for (int k = 0; k < 9; ++k) w[static_cast<size_t>(k * 9 + k)] = 1.0f;
  n.conv("onehot", "data", "planes", 9, 9, 1, 1, 0, w, {});
  return n;
}

std::string FdlConf(const std::string& scales, const std::string& outputs,
                    const std::string& combine = "", bool color = true, bool global = true,
                    int width = kSide) {
  return std::string(R"({"type": "face_data_layer", "is_color": )") + (color ? "true" : "false") +
         R"(, "global": )" + (global ? "true" : "false") + R"(, "local_scale": [)" + scales +
         R"(], "new_height": 8, "new_width": )" + std::to_string(width) +
         R"(, "model": "fdl", "output": [)" + outputs + R"(], "combine": {"map_file": ")" +
         combine + "\"}}";
}

std::string Output(int index, const std::string& map = "") {
  return R"({"blob_name": "planes", "blob_index": )" + std::to_string(index) +
         R"(, "map_file": ")" + map + "\"}";
}

std::unique_ptr<ov::kit::LoadedPack> Load(const std::string& conf) {
  AntispoofingPack p;
  p.conf = conf;
  p.tables = {{"div", "0 0  255 1"}, {"half", "0 0  1000 500"}};
  p.nets = {{"fdl", OneHotNet()}};
  return p.Load();
}

// 64 x 48 frame of (10, 20, 30) with the face square [16, 48) x [8, 40) in (100, 150, 200);
// the landmarks are its corners: mean (31.5, 23.5), size 31.
const Bgr kBack{10, 20, 30}, kFace{100, 150, 200};
void FaceFrame(live::Frame* f, std::vector<live::Point2f> points = {}) {
  if (points.empty()) points = {{16, 8}, {47, 8}, {16, 39}, {47, 39}};
  FillFrame(Render(ov::kit::Square(ov::kit::Flat(kBack), 16, 8, 32, 32, kFace), CV_PIX_FMT_BGR888,
                   64, 48),
            points, f);
}

TEST(FramePredictorAntispoofingFaceDataLayer, PlanesInOrder) {
  // Global, then scale 1 (the face square exactly), then scale 2 (62 x 62 from (0, -7): its
  // rows above the frame are zero).
  const std::string conf = FdlConf(
      "1.0, 2.0", Output(3 * kPlane, "div") + ", " + Output(8 * kPlane + 4 * kSide + 4), "half");
  auto pack = Load(conf);
  auto p = std::make_shared<live::FramePredictorAntispoofingFaceDataLayer>();
  ASSERT_EQ(p->Init(pack->pack.get()), 0);
  live::Frame frame;
  FaceFrame(&frame);
  std::vector<std::vector<float>> results;
  ASSERT_EQ(p->Predict(&frame, &results), 0);
  // Output 0: face blue 100 through "div"; output 1: face red 200; the maximum 200 through
  // "half".
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0].size(), 3u);
  EXPECT_FLOAT_EQ(results[0][1], 100.0f / 255.0f);
  EXPECT_FLOAT_EQ(results[0][2], 200.0f);
  EXPECT_FLOAT_EQ(results[0][0], 100.0f);

  std::vector<float> planes;
  p->forwarder->GetOutput("planes", &planes);
  ASSERT_EQ(planes.size(), static_cast<size_t>(9 * kPlane));
  const float face[3] = {float(kFace.b), float(kFace.g), float(kFace.r)};
  const float back[3] = {float(kBack.b), float(kBack.g), float(kBack.r)};
  auto at = [&](int plane, int x, int y) { return planes[size_t(plane * kPlane + y * kSide + x)]; };
  for (int ch = 0; ch < 3; ++ch) {
    EXPECT_EQ(at(ch, 0, 0), back[ch]) << ch;  // global: the frame's corner
    EXPECT_EQ(at(ch, 4, 4), face[ch]) << ch;
    for (int i = 0; i < kPlane; ++i) EXPECT_EQ(planes[size_t((3 + ch) * kPlane + i)], face[ch]);
    EXPECT_EQ(at(6 + ch, 0, 0), 0.0f) << ch;  // above the frame
    EXPECT_EQ(at(6 + ch, 4, 4), face[ch]) << ch;
  }

  // A grey frame is converted for the colour planes (B = G = R); the caller's frame stays grey.
  live::Frame grey;
  grey.CopyFrom(frame);
  grey.ToGray();
  ASSERT_EQ(p->Predict(&grey, &results), 0);
  EXPECT_EQ(grey.image->pixel_format, CV_PIX_FMT_GRAY8);
  p->forwarder->GetOutput("planes", &planes);
  const float face_grey = static_cast<float>(grey.image->data[20 * 64 + 30]);
  for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(at(3 + ch, 2, 2), face_grey) << ch;
}

// A square inside the frame is resized from the frame in place; it must give what cutting it
// out first and resizing the cut-out gives, on a frame with distinct values everywhere.
TEST(FramePredictorAntispoofingFaceDataLayer, SquareInsideMatchesCropThenResize) {
  FramePredictorAntispoofingFaceDataLayerConfig config;
  config.is_color = true;
  config.local_scales = {1.0f};
  config.new_width = config.new_height = kSide;
  live::Frame frame;
  // Points (13, 7) to (44, 38): mean (28.5, 22.5), size 31, so the square is [13, 44) x [7, 38).
  FillFrame(Render(ov::kit::Ramp(3, 5, 1), CV_PIX_FMT_BGR888, 64, 48), {{13, 7}, {44, 38}}, &frame);
  std::vector<float> input;
  ASSERT_EQ(live::makeFaceDataLayerInput(config, frame, &input), 0);

  cv_image_t *cut = nullptr, *crop = nullptr;
  ASSERT_EQ(cv_image_allocate(31, 31, CV_PIX_FMT_BGR888, &cut), 0);
  ASSERT_EQ(cv_image_allocate(kSide, kSide, CV_PIX_FMT_BGR888, &crop), 0);
  const cv_rect_t rect{13, 7, 44, 38};
  ASSERT_EQ(cv_common_image_crop(frame.image, &rect, cut), 0);
  ASSERT_EQ(cv_common_image_resize(cut, crop, 0), 0);
  std::vector<float> expect(3 * kPlane);
  live::stackCropPlanes({crop->data}, 3, kSide, kSide, expect.data());
  cv_image_release(cut);
  cv_image_release(crop);
  EXPECT_EQ(input, expect);
}

TEST(FramePredictorAntispoofingFaceDataLayer, HostileFramesAndSettings) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<live::Point2f> corners = {{16, 8}, {47, 8}, {16, 39}, {47, 39}};
  struct Case {
    const char* what;
    std::string conf;
    std::vector<live::Point2f> points;  // none: a frame without a face
    int rc;
  };
  const std::string out = Output(3 * kPlane);
  const Case cases[] = {
      {"no face", FdlConf("1.0, 2.0", out), {}, -1},
      {"negative scale", FdlConf("1.0, -1.0", out), corners, -8},
      {"huge scale", FdlConf("1.0, 1e30", out), corners, -8},
      {"side below 1", FdlConf("1.0, 0.01", out), corners, -8},
      {"all points in one place", FdlConf("1.0, 2.0", out), {{5, 5}, {5, 5}}, -8},
      {"point not a number", FdlConf("1.0, 2.0", out), {{5, 5}, {nan, 9}}, -8},
      {"crop width 0", FdlConf("1.0, 2.0", out, "", true, true, 0), corners, -8},
      {"crop width 5000", FdlConf("1.0, 2.0", out, "", true, true, 5000), corners, -8},
      {"crop width 9: input size", FdlConf("1.0, 2.0", out, "", true, true, 9), corners, -8},
      {"no crops: input size", FdlConf("", out, "", true, false), corners, -8},
      {"grey: three planes, input size", FdlConf("1.0, 2.0", out, "", false), corners, -8},
      {"blob index past the blob", FdlConf("1.0, 2.0", Output(9 * kPlane)), corners, -8},
      {"blob index negative", FdlConf("1.0, 2.0", Output(-1)), corners, -8},
      // Squares entirely outside the frame are all zero: blue of scale 1 reads 0.
      {"face far outside", FdlConf("1.0, 2.0", out), {{1e6f, 1e6f}, {1e6f + 31, 1e6f + 31}}, 0},
      {"face beyond int range", FdlConf("1.0, 2.0", out), {{3e9f, 5}, {3e9f + 31, 36}}, -8},
  };
  for (const Case& c : cases) {
    auto pack = Load(c.conf);
    auto p = std::make_shared<live::FramePredictorAntispoofingFaceDataLayer>();
    ASSERT_EQ(p->Init(pack->pack.get()), 0) << c.what;
    live::Frame frame;
    if (c.points.empty()) {
      FillFrame(Render(ov::kit::Flat(kBack), CV_PIX_FMT_BGR888, 64, 48), {}, &frame);
    } else {
      FaceFrame(&frame, c.points);
    }
    std::vector<std::vector<float>> results;
    EXPECT_EQ(p->Predict(&frame, &results), c.rc) << c.what;
    if (c.rc == 0) {
      EXPECT_EQ(results[0][1], 0.0f) << c.what;
    }
  }

  // A face without points, and no output vector.
  auto pack = Load(FdlConf("1.0", out));
  auto p = std::make_shared<live::FramePredictorAntispoofingFaceDataLayer>();
  ASSERT_EQ(p->Init(pack->pack.get()), 0);
  live::Frame frame;
  FaceFrame(&frame);
  std::vector<std::vector<float>> results;
  EXPECT_EQ(p->Predict(&frame, nullptr), -1);
  frame.SetFaceCount(1, 0);
  EXPECT_EQ(p->Predict(&frame, &results), -1);
}

TEST(FramePredictorAntispoofingFaceDataLayer, InitFailures) {
  auto pack = Load(FdlConf("1.0", Output(0)));
  auto other_kind = Load(R"({"each": [], "combine": {"map_file": ""}})");
  auto no_model = Load(
      FdlConf("1.0", Output(0)).replace(FdlConf("1.0", Output(0)).find("\"fdl\""), 5, "\"gone\""));
  auto p = std::make_shared<live::FramePredictorAntispoofingFaceDataLayer>();
  testing::internal::CaptureStderr();
  EXPECT_EQ(p->Init(other_kind->pack.get()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(p->Init(no_model->pack.get()), -8);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "cnn model not found: gone\n");
  EXPECT_EQ(p->Init(pack->pack.get()), 0);
}

}  // namespace
