// Packs, frames and faces for the general face predictors: a tiny brightness network (global
// average pooling and an InnerProduct), a dark 16 x 16 frame with a bright square, and 106
// landmarks whose box, eyes and mouth lie inside the square.
#ifndef OV_TESTS_LIVENESS_FACE_PREDICTOR_PACKS_H
#define OV_TESTS_LIVENESS_FACE_PREDICTOR_PACKS_H

#include <ovfaceunlock.h>

#include <cmath>
#include <string>
#include <vector>

#include "kit/images.h"
#include "kit/pack_builder.h"
#include "kit/tiny_net.h"

namespace face_test {

constexpr int kSide = 16;           // frame and network input side
constexpr int kSquare = 4;          // the bright square is [4, 12) x [4, 12)
constexpr uint8_t kDarkLevel = 20;  // outside the square
constexpr float kGain = 0.01f;      // score 1 = kGain * mean grey + kBias
constexpr float kBias = 0.5f;

// Output "score": {-0.5, kGain * mean + kBias}; output "aux": {-0.2, 0.3}. The grey of a BGR
// input is the mean of its three channel means.
inline ov::kit::TinyNet BrightnessNet(int channels = 3, int side = kSide) {
  ov::kit::TinyNet n("brightness");
  n.input("data", {1, channels, side, side});
  n.pool("gpool", "data", "g", ov::kit::PoolMethod::Ave, 0, 1, true);
  std::vector<float> w(size_t(2 * channels), 0.0f);
  for (int c = 0; c < channels; ++c) w[size_t(channels + c)] = kGain / float(channels);
  n.innerProduct("score", "g", "score", 2, w, {-0.5f, kBias});
  n.innerProduct("aux", "g", "aux", 2, std::vector<float>(size_t(2 * channels), 0.0f),
                 {-0.2f, 0.3f});
  return n;
}

// Outputs are read by name, so the engine keeps every blob.
inline ov::kit::CaffeOptions ByName() {
  ov::kit::CaffeOptions o;
  o.has_caffe_param = true;
  o.caffe_param.set_output_specified(false);
  return o;
}

// The score of a grey input of this mean.
inline float ScoreOfMean(double mean) { return float(kGain * mean + kBias); }

inline ov::kit::Image Frame(uint8_t face_level, cv_pixel_format format = CV_PIX_FMT_BGR888) {
  using namespace ov::kit;
  return Render(Square(Dark(kDarkLevel), kSquare, kSquare, kSide - 2 * kSquare, kSide - 2 * kSquare,
                       Bgr::grey(face_level)),
                format, kSide, kSide);
}

// A jaw arc of radius 3 around (8, 7), nose bridge and brows for the forehead, eyes at (6, 6) and
// (7.2857, 6) and the mouth centre at (6.7143, 7.5): the warp of face length 16 then samples a
// 16 x 16 window within x 4.7 .. 9.7, y 4.7 .. 9.8, inside the square. The landmark box is
// x 5 .. 11, y 6 .. 10: a 1:1 crop of factor 1 takes [5, 11) x [5, 11).
inline std::vector<cv_point3f_t> FacePoints() {
  std::vector<cv_point3f_t> p(106, cv_point3f_t{8.0f, 7.0f, 0.0f});
  for (int i = 0; i <= 32; ++i) {
    const double a = M_PI * i / 32.0;
    p[size_t(i)] = {float(8.0 - 3.0 * std::cos(a)), float(7.0 + 3.0 * std::sin(a)), 0.0f};
  }
  p[43] = {8.0f, 6.0f, 0.0f};
  p[49] = {8.0f, 8.0f, 0.0f};
  p[74] = {6.0f, 6.5f, 0.0f};
  p[77] = {10.0f, 6.5f, 0.0f};
  p[104] = {6.0f, 6.0f, 0.0f};
  p[105] = {6.0f + 9.0f / 7.0f, 6.0f, 0.0f};
  p[84] = {6.0f + 5.0f / 7.0f - 0.5f, 7.5f, 0.0f};
  p[90] = {6.0f + 5.0f / 7.0f + 0.5f, 7.5f, 0.0f};
  return p;
}

inline cv_landmarks_t Landmarks(std::vector<cv_point3f_t>& points) {
  cv_landmarks_t lm{};
  lm.points_array = points.data();
  lm.points_count = int(points.size());
  return lm;
}

// Input recipes as JSON members.
constexpr char kMaskOn[] = R"("mask": true)";
constexpr char kNormalizeOn[] = R"("normalize": true)";
constexpr char kCropOn[] =
    R"("crop": {"turn_on": true, "multi_w": 1.0, "ratio_w": 1, "ratio_h": 1})";
constexpr char kWarpOn[] =
    R"("warp": {"turn_on": true, "face_len": 16, "crop_x": 0, "crop_y": 0, "crop_w": 16, "crop_h": 16})";

// A version 9 settings text with one input of these members and the output rules given.
inline std::string V9Config(
    const std::string& input_members,
    const std::string& outputs = R"([{"blob_name": "score", "score_index": 1, "score_map": ""}])",
    const std::string& final_map = "") {
  return R"({"config_version_major": 9, "config_version_minor": 1, "model": "live_net", "input": [{)" +
         input_members + R"(}], "output": )" + outputs + R"(, "final_map": ")" + final_map +
         R"("})";
}

inline std::string Pack(const std::string& config, const ov::kit::TinyNet& net = BrightnessNet(),
                        const std::vector<std::pair<std::string, std::string>>& tables = {}) {
  ov::kit::PackBuilder b("TEST_live");
  b.custom("config.json", config);
  for (const auto& t : tables) b.custom(t.first, t.second);
  b.caffe("live_net", net, ByName());
  return b.tar();
}

}  // namespace face_test

#endif
