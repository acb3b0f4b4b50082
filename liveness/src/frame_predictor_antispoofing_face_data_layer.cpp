#include "live/frame_predictor_antispoofing_face_data_layer.h"

#include <cv_common.h>
#include <cv_common_image_utilities.h>
#include <ovfaceunlock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "CaffeModel.h"
#include "ModelLoader.h"
#include "live/blob.h"
#include "live/messages.h"

namespace live {

namespace {

constexpr float kNoScore = -1000000.0f;
// Crop sides and local squares beyond this are no face input (and would make huge buffers).
constexpr int kMaxSide = 4096;
// Places of a square further out than this lie far outside any frame; refused before any
// conversion to int.
constexpr float kMaxPlace = 1.0e8f;

// A caller-owned pixel buffer seen as an image.
cv_image_t view(uint8_t* data, int width, int height, int channels) {
  cv_image_t v{};
  v.data = data;
  v.pixel_format = channels == 3 ? CV_PIX_FMT_BGR888 : CV_PIX_FMT_GRAY8;
  v.width = width;
  v.height = height;
  v.stride = width * channels;
  return v;
}

// The local square of one scale, into crop: the square's pixels that lie inside the image at
// their place in a zero-filled side x side image, which is then resized into the crop.
int localCrop(const cv_image_t& image, float mean_x, float mean_y, float size, float scale,
              int channels, std::vector<uint8_t>* square, cv_image_t* crop) {
  const float side = size * scale;
  const float half = side * 0.5f;
  if (!(side >= 1.0f && side <= static_cast<float>(kMaxSide))) return CV_ERR_UNSUPPORTED;
  const float fl = mean_x - half, ft = mean_y - half;
  if (!(std::fabs(fl) <= kMaxPlace && std::fabs(ft) <= kMaxPlace)) return CV_ERR_UNSUPPORTED;
  const int s = static_cast<int>(side);
  const int64_t left = static_cast<int64_t>(fl), top = static_cast<int64_t>(ft);
  // The part of the square [left, left + s) x [top, top + s) inside the image.
  const int64_t l = std::max<int64_t>(left, 0), t = std::max<int64_t>(top, 0);
  const int64_t r = std::min<int64_t>(left + s, image.width);
  const int64_t b = std::min<int64_t>(top + s, image.height);
  if (l == left && t == top && r == left + s && b == top + s) {
    // Inside the image: the square is resized straight from it.
    cv_image_t inside = view(image.data + t * image.stride + l * channels, s, s, channels);
    inside.stride = image.stride;
    return cv_common_image_resize(&inside, crop, 0) == CV_OK ? 0 : CV_ERR_UNSUPPORTED;
  }
  square->assign(static_cast<size_t>(s) * static_cast<size_t>(s) * static_cast<size_t>(channels),
                 0);
  if (l < r && t < b) {
    const cv_rect_t rect{static_cast<int>(l), static_cast<int>(t), static_cast<int>(r),
                         static_cast<int>(b)};
    // A view into the square at the inner part's place, with the square's row stride.
    cv_image_t inner = view(square->data() + ((t - top) * s + (l - left)) * channels,
                            static_cast<int>(r - l), static_cast<int>(b - t), channels);
    inner.stride = s * channels;
    const int rc = cv_common_image_crop(&image, &rect, &inner);
    if (rc != CV_OK) return CV_ERR_UNSUPPORTED;
  }
  const cv_image_t whole = view(square->data(), s, s, channels);
  return cv_common_image_resize(&whole, crop, 0) == CV_OK ? 0 : CV_ERR_UNSUPPORTED;
}

// The values of input 0 (the product of its dimensions), or -1 for a shape no input can have.
int64_t inputCount(protector::CaffeModel* model) {
  int64_t n = 1;
  for (int d : model->GetInputShape(0)) {
    if (d < 0) return -1;
    n *= d;
    if (n > std::numeric_limits<int>::max()) return -1;
  }
  return n;
}

}  // namespace

void stackCropPlanes(const std::vector<const uint8_t*>& crops, int channels, int height, int width,
                     float* out) {
  const size_t planes =
      static_cast<size_t>(channels) * static_cast<size_t>(height) * static_cast<size_t>(width);
  for (size_t j = 0; j < crops.size(); ++j)
    interleavedToPlanar(crops[j], channels, height, width, out + j * planes);
}

int FramePredictorAntispoofingFaceDataLayer::Init(protector::ModelPack* pack) {
  if (!protector::LoadCustomModelByName(pack, "hackness_conf", parseFaceDataLayerConfig, &config))
    return CV_ERR_INVALID_ARG;
  forwarder = std::make_shared<ModelForwarder>(
      protector::LoadModelByName(pack, config.model, /*defer=*/false));
  if (forwarder->model == nullptr) {
    printError(msg::kModelNotFound + config.model);
    return CV_ERR_UNSUPPORTED;
  }
  score_maps.assign(config.outputs.size() + 1, nullptr);
  for (size_t k = 0; k < config.outputs.size(); ++k)
    if (!config.outputs[k].map_file.empty())
      score_maps[k + 1] = LoadScoreMapper(pack, config.outputs[k].map_file);
  if (!config.combine_map_file.empty())
    score_maps[0] = LoadScoreMapper(pack, config.combine_map_file);
  return 0;
}

int64_t faceDataLayerInputCount(const FramePredictorAntispoofingFaceDataLayer::Config& config) {
  const int nw = config.new_width, nh = config.new_height;
  if (nw < 1 || nh < 1 || nw > kMaxSide || nh > kMaxSide) return -1;
  const int64_t crops = (config.global ? 1 : 0) + static_cast<int64_t>(config.local_scales.size());
  return crops * (config.is_color ? 3 : 1) * nw * nh;
}

int makeFaceDataLayerInput(const FramePredictorAntispoofingFaceDataLayer::Config& config,
                           const Frame& frame, std::vector<float>* input) {
  // The squares are placed by face 0's points.
  if (frame.image == nullptr || frame.faces.empty() || frame.faces[0] == nullptr ||
      frame.faces[0]->points_count < 1)
    return CV_ERR_INVALID_ARG;
  if (faceDataLayerInputCount(config) < 0) return CV_ERR_UNSUPPORTED;
  const int nw = config.new_width, nh = config.new_height;
  const int c = config.is_color ? 3 : 1;
  const cv_pixel_format format = config.is_color ? CV_PIX_FMT_BGR888 : CV_PIX_FMT_GRAY8;
  // A frame already in the working format is read in place; nothing here writes to it.
  Frame converted;
  const Frame* working = &frame;
  if (frame.image->pixel_format != format) {
    converted.CopyFrom(frame);
    if (config.is_color)
      converted.ToBGR();
    else
      converted.ToGray();
    working = &converted;
  }
  const cv_image_t* image = working->image;
  if (image == nullptr || image->pixel_format != format || working->faces.empty())
    return CV_ERR_UNSUPPORTED;

  const size_t crop_count = (config.global ? 1u : 0u) + config.local_scales.size();
  const size_t crop_bytes = static_cast<size_t>(nw) * static_cast<size_t>(nh) * c;
  std::vector<uint8_t> crops(crop_count * crop_bytes, 0);
  std::vector<cv_image_t> views(crop_count);
  for (size_t j = 0; j < crop_count; ++j) views[j] = view(crops.data() + j * crop_bytes, nw, nh, c);

  size_t next = 0;
  if (config.global) {
    if (cv_common_image_resize(image, &views[next], 0) != CV_OK) return CV_ERR_UNSUPPORTED;
    ++next;
  }
  if (!config.local_scales.empty()) {
    const cv_landmarks_t* face = working->faces[0];
    const int n = face->points_count;
    float sum_x = 0.0f, sum_y = 0.0f;
    float min_x = face->points_array[0].x, max_x = min_x;
    float min_y = face->points_array[0].y, max_y = min_y;
    for (int i = 0; i < n; ++i) {
      const float x = face->points_array[i].x, y = face->points_array[i].y;
      sum_x += x;
      sum_y += y;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
    const float mean_x = sum_x / static_cast<float>(n), mean_y = sum_y / static_cast<float>(n);
    const float size = std::max(max_x - min_x, max_y - min_y);
    std::vector<uint8_t> square;
    for (float s : config.local_scales) {
      const int rc = localCrop(*image, mean_x, mean_y, size, s, c, &square, &views[next]);
      if (rc != 0) return rc;
      ++next;
    }
  }

  std::vector<const uint8_t*> planes(crop_count);
  for (size_t j = 0; j < crop_count; ++j) planes[j] = crops.data() + j * crop_bytes;
  input->resize(crop_count * crop_bytes);
  stackCropPlanes(planes, c, nh, nw, input->data());
  return 0;
}

int FramePredictorAntispoofingFaceDataLayer::Predict(const Frame* frame,
                                                     std::vector<std::vector<float>>* results) {
  if (results == nullptr) return CV_ERR_INVALID_ARG;
  if (frame == nullptr || frame->image == nullptr || frame->faces.empty() ||
      frame->faces[0] == nullptr || frame->faces[0]->points_count < 1)
    return CV_ERR_INVALID_ARG;
  const int64_t count = faceDataLayerInputCount(config);
  if (count < 0) return CV_ERR_UNSUPPORTED;
  // The network's input size is checked before any crop is made, so nothing is built (or
  // allocated) for an input that cannot run: the forward step would refuse it the same way.
  auto* model = forwarder ? dynamic_cast<protector::CaffeModel*>(forwarder->model) : nullptr;
  if (model == nullptr) return CV_ERR_FAILED;
  if (inputCount(model) != count) return CV_ERR_UNSUPPORTED;
  int rc = makeFaceDataLayerInput(config, *frame, &input_);
  if (rc != 0) return rc;
  rc = forwarder->ForwardBlob(input_.data(), static_cast<int>(input_.size()));
  if (rc != 0) return rc;

  results->resize(1);
  std::vector<float>& out = (*results)[0];
  out.assign(config.outputs.size() + 1, 0.0f);
  float best = kNoScore;
  std::vector<float> values;
  for (size_t k = 0; k < config.outputs.size(); ++k) {
    const Config::Output& o = config.outputs[k];
    forwarder->GetOutput(o.blob_name, &values);
    if (o.blob_index < 0 || static_cast<size_t>(o.blob_index) >= values.size())
      return CV_ERR_UNSUPPORTED;
    float score = values[static_cast<size_t>(o.blob_index)];
    if (k + 1 < score_maps.size() && score_maps[k + 1]) score = score_maps[k + 1]->Map(score);
    out[k + 1] = score;
    if (score > best) best = score;
  }
  if (!score_maps.empty() && score_maps[0]) best = score_maps[0]->Map(best);
  out[0] = best;
  return 0;
}

}  // namespace live
