// Dual-pixel prediction: whole frames (version 1) or landmark-placed face crops (versions 2
// and 3) as planar float inputs, one network run, and the configured outputs as scores.
#include <cv_common.h>
#include <cv_common_image_utilities.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "CaffeModel.h"
#include "live/blob.h"
#include "live/dual_pd.h"
#include "live/frame.h"
#include "live/messages.h"

namespace live {

namespace {

constexpr int kInvalid = -1;
constexpr int kFailed = -4;
constexpr int kUnsupported = -8;
constexpr float kNoScore = -1000000.0f;

struct ImageRelease {
  void operator()(cv_image_t* image) const { cv_image_release(image); }
};
using OwnedImage = std::unique_ptr<cv_image_t, ImageRelease>;

int allocate(int width, int height, cv_pixel_format format, OwnedImage* out) {
  cv_image_t* image = nullptr;
  const int rc = cv_image_allocate(width, height, format, &image);
  if (rc != CV_OK) return rc;
  out->reset(image);
  return 0;
}

int convert(const cv_image_t* src, cv_pixel_format format, OwnedImage* out) {
  const int rc = allocate(src->width, src->height, format, out);
  return rc != 0 ? rc : cv_common_color_convert(src, out->get());
}

int resize(const cv_image_t* src, int width, int height, OwnedImage* out) {
  const int rc = allocate(width, height, static_cast<cv_pixel_format>(src->pixel_format), out);
  return rc != 0 ? rc : cv_common_image_resize(src, out->get(), 0);
}

bool hasModel(const std::shared_ptr<ModelForwarder>& f) { return f && f->model != nullptr; }

// Height and width of network input index.
bool inputSize(const ModelForwarder& f, int index, int* height, int* width) {
  auto* net = dynamic_cast<protector::CaffeModel*>(f.model);
  if (net == nullptr || index < 0 || index >= net->GetInputCount()) return false;
  const std::vector<int> s = net->GetInputShape(static_cast<unsigned>(index));
  if (s.size() != 4 || s[2] < 1 || s[3] < 1) return false;
  *height = s[2];
  *width = s[3];
  return true;
}

bool hasArea(const cv_image_t* image) { return image->width >= 1 && image->height >= 1; }

bool hasPoints(const cv_landmarks_t* l) { return l->points_count >= 1 && l->points_array; }

// The points scaled from a (from_w x from_h) image into a (to_w x to_h) one, multiply first.
std::vector<cv_point3f_t> scaledPoints(const cv_landmarks_t* l, int to_w, int to_h, int from_w,
                                       int from_h) {
  std::vector<cv_point3f_t> out(static_cast<size_t>(l->points_count));
  for (size_t i = 0; i < out.size(); ++i) {
    out[i].x = l->points_array[i].x * static_cast<float>(to_w) / static_cast<float>(from_w);
    out[i].y = l->points_array[i].y * static_cast<float>(to_h) / static_cast<float>(from_h);
    out[i].z = l->points_array[i].z;
  }
  return out;
}

cv_landmarks_t landmarksOver(std::vector<cv_point3f_t>& points) {
  cv_landmarks_t l{};
  l.points_array = points.data();
  l.points_count = static_cast<int>(points.size());
  return l;
}

void append(std::vector<float>* to, const std::vector<float>& from) {
  to->insert(to->end(), from.begin(), from.end());
}

// The run, then element 0 the (mapped) maximum and element i + 1 the score of output i.
int forwardAndScore(ModelForwarder& forwarder, const std::vector<std::vector<float>>& inputs,
                    const std::vector<DualPDOutputSpec>& outputs,
                    const std::vector<std::shared_ptr<ScoreMapper>>& output_maps,
                    const std::shared_ptr<ScoreMapper>& combine_map,
                    const std::string& combine_score_map, std::vector<float>* scores) {
  const int rc = forwarder.Forward(inputs);
  if (rc != 0) return rc;
  std::vector<float> result(outputs.size() + 1);
  result[0] = kNoScore;
  std::vector<float> values;
  for (size_t i = 0; i < outputs.size(); ++i) {
    const DualPDOutputSpec& o = outputs[i];
    forwarder.GetOutput(o.score_blob, &values);
    // A blob the network lacks, or an index outside it, is a pack that does not fit.
    if (o.score_index < 0 || static_cast<size_t>(o.score_index) >= values.size())
      return kUnsupported;
    float s = values[static_cast<size_t>(o.score_index)];
    if (!o.score_map.empty() && i < output_maps.size() && output_maps[i])
      s = output_maps[i]->Map(s);
    result[i + 1] = s;
    result[0] = std::max(result[0], s);
  }
  if (!combine_score_map.empty() && combine_map) result[0] = combine_map->Map(result[0]);
  scores->swap(result);
  return 0;
}

}  // namespace

int FaceRectFromLandmarks(const cv_landmarks_t* landmarks, int image_width, int image_height,
                          cv_rect_t* out) {
  if (landmarks == nullptr || out == nullptr || !hasPoints(landmarks)) return kInvalid;
  // Truncation toward zero is defined only inside the int range.
  auto toInt = [](float v, int64_t* i) {
    if (!(v > -2147483649.0f && v < 2147483648.0f)) return false;
    *i = static_cast<int64_t>(v);
    return true;
  };
  int64_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  for (int i = 0; i < landmarks->points_count; ++i) {
    int64_t x = 0, y = 0;
    if (!toInt(landmarks->points_array[i].x, &x) || !toInt(landmarks->points_array[i].y, &y))
      return kInvalid;
    if (i == 0 || x < min_x) min_x = x;
    if (i == 0 || x > max_x) max_x = x;
    if (i == 0 || y < min_y) min_y = y;
    if (i == 0 || y > max_y) max_y = y;
  }
  const int64_t dx = (max_x - min_x) / 8;
  const int64_t dy = (2 * (max_y - min_y)) / 3;
  auto clamp = [](int64_t v, int size) {
    v = std::min<int64_t>(v, static_cast<int64_t>(size) - 1);
    return static_cast<int>(std::max<int64_t>(v, 0));
  };
  out->left = clamp(min_x - dx, image_width);
  out->right = clamp(max_x + dx, image_width);
  out->top = clamp(min_y - dy, image_height);
  out->bottom = clamp(max_y, image_height);
  return 0;
}

int ImageToPlanarFloats(const cv_image_t* image, std::vector<float>* out) {
  if (image == nullptr || out == nullptr) return kInvalid;
  int channels = 0;
  if (image->pixel_format == CV_PIX_FMT_GRAY8) {
    channels = 1;
  } else if (image->pixel_format == CV_PIX_FMT_BGR888) {
    channels = 3;
  } else {
    return kUnsupported;
  }
  const int w = image->width, h = image->height;
  if (image->data == nullptr || w < 1 || h < 1) return kInvalid;
  const int64_t row = static_cast<int64_t>(w) * channels;
  const int64_t plane = static_cast<int64_t>(w) * h;
  // A caller's record may have padded rows; one whose rows are shorter than its width is not
  // an image.
  if (image->stride < row || plane > std::numeric_limits<int>::max() / 4) return kInvalid;
  out->resize(static_cast<size_t>(plane * channels));
  float* dst = out->data();
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = image->data + static_cast<size_t>(y) * static_cast<size_t>(image->stride);
    for (int c = 0; c < channels; ++c) {
      float* d = dst + static_cast<size_t>(c) * static_cast<size_t>(plane) +
                 static_cast<size_t>(y) * static_cast<size_t>(w);
      for (int x = 0; x < w; ++x) d[x] = static_cast<float>(src[x * channels + c]);
    }
  }
  return 0;
}

int PrepareFaceCropBlob(const cv_image_t* image, const cv_landmarks_t* landmarks, int channels,
                        int height, int width, bool normalize, std::vector<float>* out) {
  if (image == nullptr || landmarks == nullptr || out == nullptr) return kInvalid;
  if (channels != 1 && channels != 3) return kInvalid;
  const cv_pixel_format format = channels == 1 ? CV_PIX_FMT_GRAY8 : CV_PIX_FMT_BGR888;
  OwnedImage converted;
  const cv_image_t* src = image;
  if (image->pixel_format != format) {
    const int rc = convert(image, format, &converted);
    if (rc != 0) return rc;
    src = converted.get();
  }
  cv_rect_t rect{};
  if (FaceRectFromLandmarks(landmarks, src->width, src->height, &rect) != 0) return kInvalid;
  // A box of no area has no crop (the crop call refuses it the same way).
  if (rect.right <= rect.left || rect.bottom <= rect.top) return kInvalid;
  OwnedImage crop, resized;
  int rc = allocate(rect.right - rect.left, rect.bottom - rect.top, format, &crop);
  if (rc == 0) rc = cv_common_image_crop(src, &rect, crop.get());
  if (rc == 0) rc = resize(crop.get(), width, height, &resized);
  if (rc != 0) return rc;
  return imageToPlanarBlob(resized.get(), out, normalize);
}

int PrepareGrayFaceCropBlob(const cv_image_t* image, const cv_landmarks_t* landmarks, int height,
                            int width, bool normalize, std::vector<float>* out) {
  return PrepareFaceCropBlob(image, landmarks, 1, height, width, normalize, out);
}

int DualPDFramePredictorV1::Predict(const cv_image_t* color, const cv_image_t* left,
                                    const cv_image_t* right, const cv_image_t* depth,
                                    const cv_landmarks_t*, const cv_landmarks_t*, const void*,
                                    std::vector<float>* scores) {
  if (color == nullptr || left == nullptr || right == nullptr || depth == nullptr ||
      scores == nullptr)
    return kInvalid;
  if (!hasModel(forwarder)) return kFailed;
  int h = 0, w = 0;
  if (!inputSize(*forwarder, 0, &h, &w)) return kUnsupported;
  const cv_image_t* images[4] = {color, left, right, depth};
  std::vector<float> planes[4];
  for (int k = 0; k < 4; ++k) {
    const cv_pixel_format format = k == 0 ? CV_PIX_FMT_BGR888 : CV_PIX_FMT_GRAY8;
    OwnedImage converted, resized;
    const cv_image_t* img = images[k];
    if (img->pixel_format != format) {
      const int rc = convert(img, format, &converted);
      if (rc != 0) return rc;
      img = converted.get();
    }
    if (img->width != w || img->height != h) {
      const int rc = resize(img, w, h, &resized);
      if (rc != 0) return rc;
      img = resized.get();
    }
    const int rc = ImageToPlanarFloats(img, &planes[k]);
    if (rc != 0) return rc;
  }
  std::vector<float> stacked;
  for (const std::string& name : config.input) {
    if (name == "left") {
      append(&stacked, planes[1]);
    } else if (name == "right") {
      append(&stacked, planes[2]);
    } else if (name == "depth") {
      append(&stacked, planes[3]);
    } else {
      printOutput(msg::kInputFormat);
      return kUnsupported;
    }
  }
  std::vector<std::vector<float>> inputs(2);
  inputs[0].swap(planes[0]);
  inputs[1].swap(stacked);
  return forwardAndScore(*forwarder, inputs, config.output, output_maps, combine_map,
                         config.combine_score_map, scores);
}

int DualPDFramePredictorV2::PrepareColorFrame(const cv_image_t* image, std::vector<float>* out) {
  if (image == nullptr || out == nullptr) return kInvalid;
  if (!hasModel(forwarder)) return kFailed;
  int h = 0, w = 0;
  if (!inputSize(*forwarder, 0, &h, &w)) return kUnsupported;
  OwnedImage bgr, frame;
  int rc = convert(image, CV_PIX_FMT_BGR888, &bgr);
  if (rc == 0) rc = resize(bgr.get(), w, h, &frame);
  if (rc != 0) return rc;
  if (config.enhance_dark) {
    // Odd sizes have no NV21 form: the allocation's refusal is the result.
    OwnedImage yuv, back;
    rc = convert(frame.get(), CV_PIX_FMT_NV21, &yuv);
    if (rc != 0) return rc;
    const int64_t n = static_cast<int64_t>(w) * h;
    int64_t sum = 0;
    for (int64_t i = 0; i < n; ++i) sum += yuv->data[i];
    if (sum / n <= 89) equalizeHistogramInPlace(yuv->data, static_cast<int>(n));
    rc = convert(yuv.get(), CV_PIX_FMT_BGR888, &back);
    if (rc != 0) return rc;
    frame.swap(back);
  }
  return ImageToPlanarFloats(frame.get(), out);
}

int DualPDFramePredictorV2::PrepareFaceCrop(const cv_image_t* image,
                                            const cv_landmarks_t* landmarks,
                                            std::vector<float>* out) {
  if (!hasModel(forwarder)) return kFailed;
  int h = 0, w = 0;
  if (!inputSize(*forwarder, 0, &h, &w)) return kUnsupported;
  return PrepareFaceCropBlob(image, landmarks, 1, h, w, false, out);
}

int DualPDFramePredictorV2::Predict(const cv_image_t* color, const cv_image_t* left,
                                    const cv_image_t* right, const cv_image_t*,
                                    const cv_landmarks_t*, const cv_landmarks_t* left_landmarks,
                                    const void*, std::vector<float>* scores) {
  if (color == nullptr || left == nullptr || right == nullptr || left_landmarks == nullptr ||
      scores == nullptr)
    return kInvalid;
  if (left_landmarks->points_count != 106 || left_landmarks->points_array == nullptr)
    return kInvalid;
  if (!hasArea(color) || !hasArea(left) || !hasArea(right)) return kInvalid;
  if (!hasModel(forwarder)) return kFailed;
  std::vector<cv_point3f_t> color_points =
      scaledPoints(left_landmarks, color->width, color->height, left->width, left->height);
  std::vector<cv_point3f_t> right_points =
      scaledPoints(left_landmarks, right->width, right->height, left->width, left->height);
  const cv_landmarks_t color_set = landmarksOver(color_points);
  const cv_landmarks_t right_set = landmarksOver(right_points);

  std::vector<float> frame, color_face, left_face, right_face;
  int rc = PrepareColorFrame(color, &frame);
  if (rc == 0) rc = PrepareFaceCrop(color, &color_set, &color_face);
  if (rc == 0) rc = PrepareFaceCrop(left, left_landmarks, &left_face);
  if (rc == 0) rc = PrepareFaceCrop(right, &right_set, &right_face);
  if (rc != 0) return rc;

  std::vector<std::vector<float>> inputs;
  inputs.reserve(config.input.size() + 1);
  inputs.push_back(std::move(frame));
  for (const std::vector<std::string>& group : config.input) {
    std::vector<float> stacked;
    for (const std::string& name : group) {
      if (name == "color_gray_face") {
        append(&stacked, color_face);
      } else if (name == "pd_left_face") {
        append(&stacked, left_face);
      } else if (name == "pd_right_face") {
        append(&stacked, right_face);
      } else {
        printError(msg::kInputFormat);
        return kUnsupported;
      }
    }
    inputs.push_back(std::move(stacked));
  }
  return forwardAndScore(*forwarder, inputs, config.output, output_maps, combine_map,
                         config.combine_score_map, scores);
}

int DualPDFramePredictorV3::Predict(const cv_image_t* color, const cv_image_t* left,
                                    const cv_image_t* right, const cv_image_t*,
                                    const cv_landmarks_t* color_landmarks, const cv_landmarks_t*,
                                    const void*, std::vector<float>* scores) {
  if (color == nullptr || left == nullptr || right == nullptr || color_landmarks == nullptr ||
      scores == nullptr)
    return kInvalid;
  // No points give no face box.
  if (!hasPoints(color_landmarks)) return kInvalid;
  if (!hasArea(color) || !hasArea(left) || !hasArea(right)) return kInvalid;
  if (!hasModel(forwarder)) return kFailed;
  std::vector<cv_point3f_t> left_points =
      scaledPoints(color_landmarks, left->width, left->height, color->width, color->height);
  std::vector<cv_point3f_t> right_points =
      scaledPoints(color_landmarks, right->width, right->height, color->width, color->height);
  const cv_landmarks_t left_set = landmarksOver(left_points);
  const cv_landmarks_t right_set = landmarksOver(right_points);

  std::vector<std::vector<float>> inputs;
  inputs.reserve(config.input.size());
  std::vector<float> blob;
  for (size_t g = 0; g < config.input.size(); ++g) {
    int h = 0, w = 0;
    if (!inputSize(*forwarder, static_cast<int>(g), &h, &w)) return kUnsupported;
    const bool normalize = g < config.input_normalize.size() && config.input_normalize[g];
    std::vector<float> stacked;
    for (const std::string& name : config.input[g]) {
      int rc = 0;
      if (name == "color_bgr_face") {
        rc = PrepareFaceCropBlob(color, color_landmarks, 3, h, w, normalize, &blob);
      } else if (name == "pd_left_face") {
        rc = PrepareGrayFaceCropBlob(left, &left_set, h, w, normalize, &blob);
      } else if (name == "pd_right_face") {
        rc = PrepareGrayFaceCropBlob(right, &right_set, h, w, normalize, &blob);
      } else {
        printError(msg::kInputFormatNamed + name);
        printError(msg::kPrepareInput);
        return kUnsupported;
      }
      if (rc != 0) {
        printError(msg::kPrepareInput);
        return rc;
      }
      if (stacked.empty()) stacked.reserve(blob.size() * config.input[g].size());
      append(&stacked, blob);
    }
    inputs.push_back(std::move(stacked));
  }
  return forwardAndScore(*forwarder, inputs, config.output, output_maps, combine_map,
                         config.combine_score_map, scores);
}

int DualPDFramePredictorAdapter::Init(protector::ModelPack* pack) {
  // A rejected candidate is dropped with whatever it loaded before the next one is made.
  predictor = std::make_shared<DualPDFramePredictorV3>();
  if (predictor->Init(pack) == 0) return 0;
  predictor = std::make_shared<DualPDFramePredictorV2>();
  if (predictor->Init(pack) == 0) return 0;
  predictor = std::make_shared<DualPDFramePredictorV1>();
  return predictor->Init(pack);
}

int DualPDFramePredictorAdapter::Predict(const cv_image_t* color, const cv_image_t* left,
                                         const cv_image_t* right, const cv_image_t* depth,
                                         const cv_landmarks_t* color_landmarks,
                                         const cv_landmarks_t* left_landmarks, const void* reserved,
                                         std::vector<float>* scores) {
  if (!predictor) return kInvalid;
  return predictor->Predict(color, left, right, depth, color_landmarks, left_landmarks, reserved,
                            scores);
}

}  // namespace live
