#include "live/frame_predictor_region.h"

#include <algorithm>
#include <cstring>

#include "CaffeModel.h"
#include "ImageResize.h"
#include "ModelLoader.h"
#include "live/blob.h"
#include "live/messages.h"

namespace live {

const Point2f liveFaceTemplate21[21] = {
    {13.7033f, 16.671f},  {30.4758f, 12.5936f}, {49.4828f, 17.0663f}, {77.3963f, 16.2806f},
    {96.0747f, 11.1543f}, {113.412f, 14.3097f}, {22.765f, 29.7737f},  {47.6365f, 30.3461f},
    {80.6844f, 29.6988f}, {105.275f, 28.1353f}, {48.1454f, 65.2725f}, {64.8271f, 73.7766f},
    {81.1373f, 64.8805f}, {64.7944f, 84.6744f}, {65.2175f, 92.9841f}, {65.4613f, 104.054f},
    {34.9618f, 28.0176f}, {92.3712f, 26.8753f}, {63.75f, 63.75f},     {36.5422f, 92.8654f},
    {87.956f, 91.9989f}};

namespace {

constexpr int kInvalid = -1;
constexpr int kFailed = -4;
constexpr int kUnsupported = -8;
constexpr int kPoints = 21;

Point2f shifted(int i) {
  return {liveFaceTemplate21[i].x + 16.0f, liveFaceTemplate21[i].y + 16.0f};
}

// The network's model, loaded now; null (after the not-found line) when the pack lacks it.
std::shared_ptr<ModelForwarder> loadForwarder(protector::ModelPack* pack, const char* name) {
  protector::Model* model = pack ? protector::LoadModelByName(pack, name, false) : nullptr;
  auto forwarder = std::make_shared<ModelForwarder>(model);
  if (model == nullptr) printError(std::string(msg::kModelNotFound) + name);
  return forwarder;
}

bool hasModel(const std::shared_ptr<ModelForwarder>& f) { return f && f->model != nullptr; }

// The only face of a frame when it has exactly one, with 21 points.
const cv_landmarks_t* singleFace(const Frame* frame) {
  if (frame == nullptr || frame->faces.size() != 1) return nullptr;
  const cv_landmarks_t* f = frame->faces[0];
  if (f == nullptr || f->points_count != kPoints || f->points_array == nullptr) return nullptr;
  return f;
}

// The network input is one grey plane of the patch's size.
bool takesPatch(const ModelForwarder& f, int width, int height) {
  auto* net = dynamic_cast<protector::CaffeModel*>(f.model);
  if (net == nullptr || net->GetInputCount() != 1) return false;
  const std::vector<int> s = net->GetInputShape(0);
  return s.size() == 4 && s[0] == 1 && s[1] == 1 && s[2] == height && s[3] == width;
}

}  // namespace

RegionGeometry eyeRegionGeometry() {
  RegionGeometry g;
  const Point2f t8 = shifted(8), t9 = shifted(9), t17 = shifted(17);
  g.patch_left = static_cast<int>(t8.x - 11.0f);
  g.patch_top = static_cast<int>(t17.y - 14.0f);
  const int right = static_cast<int>(t9.x + 11.0f);
  const int bottom = static_cast<int>(t17.y + 17.0f);
  g.patch_width = right - g.patch_left + 1;
  g.patch_height = bottom - g.patch_top + 1;
  g.landmark_indices = {8, 17, 9};
  for (int i : g.landmark_indices) {
    const Point2f t = shifted(i);
    g.template_points.push_back(
        {t.x - static_cast<float>(g.patch_left), t.y - static_cast<float>(g.patch_top)});
  }
  return g;
}

RegionGeometry mouthRegionGeometry() {
  RegionGeometry g;
  g.patch_left = 48;
  g.patch_top = 96;
  g.patch_width = 64;
  g.patch_height = 32;
  for (int i = 0; i < kPoints; ++i) {
    const Point2f t = shifted(i);
    g.template_points.push_back({t.x - 48.0f, t.y - 96.0f});
  }
  return g;
}

void warpRegionPatch(const uint8_t* grey, int width, int height, int stride, const float m[6],
                     int patch_width, int patch_height, bool mirror, uint8_t* patch) {
  if (patch == nullptr || patch_width < 1 || patch_height < 1) return;
  const size_t pw = static_cast<size_t>(patch_width);
  std::memset(patch, 0, pw * static_cast<size_t>(patch_height));
  if (grey != nullptr && width >= 1 && height >= 1 && stride >= width) {
    const imgbase::CImageRef<unsigned char> src(const_cast<uint8_t*>(grey), width, height, stride);
    imgbase::CImageRef<unsigned char> dst(patch, patch_width, patch_height);
    imgbase::warpAffineBilinear(src, dst, m, false);
  }
  if (!mirror) return;
  for (int y = 0; y < patch_height; ++y) {
    uint8_t* row = patch + static_cast<size_t>(y) * pw;
    std::reverse(row, row + pw);
  }
}

int FramePredictorRegion::initRegion(protector::ModelPack* pack, const RegionGeometry& g,
                                     const char* net) {
  patch_left = g.patch_left;
  patch_top = g.patch_top;
  patch_width = g.patch_width;
  patch_height = g.patch_height;
  landmark_indices = g.landmark_indices;
  template_points = g.template_points;
  forwarder = loadForwarder(pack, net);
  return hasModel(forwarder) ? 0 : kUnsupported;
}

int FramePredictorRegion::Predict(const Frame* input, std::vector<std::vector<float>>* results) {
  if (!hasModel(forwarder)) return kFailed;
  if (results == nullptr || singleFace(input) == nullptr || input->image == nullptr)
    return kInvalid;
  Frame grey;
  grey.CopyFrom(*input);
  grey.ToGray();
  const cv_image_t* img = grey.image;
  // A frame that could not be copied or converted keeps its old image (or none).
  if (img == nullptr || img->pixel_format != CV_PIX_FMT_GRAY8 || singleFace(&grey) == nullptr)
    return kUnsupported;

  std::vector<Point2f> points;
  float m[6];
  if (!imagePoints(grey.faces[0], &points) ||
      !solveSimilarityLeastSquares(template_points, points, m))
    return kInvalid;

  if (!takesPatch(*forwarder, patch_width, patch_height)) return kUnsupported;
  std::vector<uint8_t> patch(static_cast<size_t>(patch_width) * static_cast<size_t>(patch_height));
  warpRegionPatch(img->data, img->width, img->height, img->stride, m, patch_width, patch_height,
                  mirrored(), patch.data());
  const int rc = forwarder->ForwardImage(patch.data(), static_cast<int>(patch.size()));
  if (rc != 0) return rc;

  std::vector<float> scores;
  const int sc = readScores(&scores);
  if (sc != 0) return sc;
  results->assign(1, scores);
  return 0;
}

int FramePredictorEye::Init(protector::ModelPack* pack) {
  return initRegion(pack, eyeRegionGeometry(), "image_eye");
}

bool FramePredictorEye::imagePoints(const cv_landmarks_t* face,
                                    std::vector<Point2f>* points) const {
  points->clear();
  for (int i : landmark_indices) {
    if (i < 0 || i >= face->points_count) return false;
    points->push_back({face->points_array[i].x, face->points_array[i].y});
  }
  return true;
}

int FramePredictorEye::readScores(std::vector<float>* scores) {
  std::vector<float> live, hack;
  forwarder->GetOutput("loss_layer_1", &live);
  forwarder->GetOutput("loss_layer_1_hack", &hack);
  if (live.size() < 2 || hack.size() < 2) return kUnsupported;
  softmaxInPlace(&live);
  softmaxInPlace(&hack);
  scores->assign({live[1], hack[1]});
  return 0;
}

int FramePredictorMouth::Init(protector::ModelPack* pack) {
  return initRegion(pack, mouthRegionGeometry(), "image_mouth");
}

bool FramePredictorMouth::imagePoints(const cv_landmarks_t* face,
                                      std::vector<Point2f>* points) const {
  points->clear();
  for (int i = 0; i < face->points_count; ++i)
    points->push_back({face->points_array[i].x, face->points_array[i].y});
  return true;
}

int FramePredictorMouth::readScores(std::vector<float>* scores) {
  std::vector<float> out;
  forwarder->GetOutput("loss_layer_1", &out);
  if (out.empty()) return kUnsupported;
  scores->assign(1, out[0]);
  return 0;
}

float headPoseDegrees(float radians) {
  return static_cast<float>(static_cast<double>(radians * 180.0f) / 3.14159);
}

int FramePredictorHeadPose::Init(protector::ModelPack* pack) {
  forwarder = loadForwarder(pack, "image_head");
  return hasModel(forwarder) ? 0 : kUnsupported;
}

int FramePredictorHeadPose::Predict(const Frame* input, std::vector<std::vector<float>>* results) {
  if (!hasModel(forwarder)) return kFailed;
  // Only the first face is used.
  if (results == nullptr || input == nullptr || input->faces.empty()) return kInvalid;
  const cv_landmarks_t* face = input->faces[0];
  if (face == nullptr || face->points_count != kPoints || face->points_array == nullptr)
    return kInvalid;
  std::vector<Point2f> points;
  for (int i = 0; i < kPoints; ++i)
    points.push_back({face->points_array[i].x, face->points_array[i].y});
  float values[42];
  float theta = 0;
  if (!headPoseInput(points, values, &theta)) return kInvalid;
  const int rc = forwarder->ForwardFloatImage(values, 42);
  if (rc != 0) return rc;
  std::vector<float> ip3;
  forwarder->GetOutput("ip3", &ip3);
  if (ip3.size() < 2) return kUnsupported;
  results->assign(1, {headPoseDegrees(ip3[0]), headPoseDegrees(ip3[1]), headPoseDegrees(theta)});
  return 0;
}

}  // namespace live
