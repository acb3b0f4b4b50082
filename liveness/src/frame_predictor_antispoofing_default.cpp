#include "live/frame_predictor_antispoofing_default.h"

#include <ovfaceunlock.h>

#include "CaffeModel.h"
#include "ModelLoader.h"
#include "live/blob.h"
#include "live/messages.h"
#include "live/transforms.h"

namespace live {

namespace {

constexpr float kNoScore = -1000000.0f;

int channelsOf(const cv_image_t* image) {
  if (image == nullptr || image->data == nullptr) return 0;
  if (image->pixel_format == CV_PIX_FMT_GRAY8) return 1;
  if (image->pixel_format == CV_PIX_FMT_BGR888) return 3;
  return 0;
}

// The (x, y) of face 0's points, none without a face.
std::vector<Point2f> facePoints(const Frame& frame) {
  std::vector<Point2f> points;
  if (frame.faces.empty() || frame.faces[0] == nullptr) return points;
  const cv_landmarks_t* f = frame.faces[0];
  points.reserve(static_cast<size_t>(f->points_count > 0 ? f->points_count : 0));
  for (int i = 0; i < f->points_count; ++i)
    points.push_back({f->points_array[i].x, f->points_array[i].y});
  return points;
}

}  // namespace

int FramePredictorAntispoofingDefault::Init(protector::ModelPack* pack) {
  if (!protector::LoadCustomModelByName(pack, "hackness_conf", parseAntispoofingDefaultConfig,
                                        &config))
    return CV_ERR_INVALID_ARG;
  const size_t n = config.classifiers.size();
  // Without a classifier every frame would get the same fixed score.
  if (n == 0) {
    printError(msg::kEmptyItemEach);
    return CV_ERR_UNSUPPORTED;
  }
  forwarders.resize(n);
  score_maps.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const Config::Classifier& c = config.classifiers[i];
    forwarders[i] = std::make_shared<ModelForwarder>(
        protector::LoadModelByName(pack, c.classifier_file, /*defer=*/false));
    if (forwarders[i]->model == nullptr) {
      printError(msg::kModelNotFound + c.classifier_file);
      return CV_ERR_UNSUPPORTED;
    }
    if (!c.map_file.empty()) score_maps[i] = LoadScoreMapper(pack, c.map_file);
  }
  if (config.smoothing) smoother = ScoreSmoother::Create(config.smooth);
  if (!config.combine_map_file.empty())
    combine_map = LoadScoreMapper(pack, config.combine_map_file);
  return 0;
}

int FramePredictorAntispoofingDefault::Predict(const Frame* frame,
                                               std::vector<std::vector<float>>* results) {
  if (results == nullptr) return CV_ERR_INVALID_ARG;
  const size_t n = config.classifiers.size();
  // Only a successful Init gives every classifier its slot, and there is at least one: anything
  // else would answer with a score that no network computed.
  if (n == 0 || forwarders.size() != n) return CV_ERR_FAILED;
  results->resize(1);
  std::vector<float>& out = (*results)[0];
  out.resize(n + 1);
  if (frame == nullptr || frame->image == nullptr) return CV_ERR_INVALID_ARG;

  float best = kNoScore;
  std::vector<float> values;
  for (size_t i = 0; i < n; ++i) {
    const Config::Classifier& c = config.classifiers[i];
    // Every classifier starts from the caller's frame.
    Frame working;
    int rc = applyTransforms(c.transforms, frame, &working);
    if (rc != 0) return rc;
    const cv_image_t* image = working.image;
    const int channels = channelsOf(image);
    if (channels == 0) return CV_ERR_UNSUPPORTED;
    // A slot that a failed Init left empty has no model to run.
    auto* model =
        forwarders[i] ? dynamic_cast<protector::CaffeModel*>(forwarders[i]->model) : nullptr;
    if (model == nullptr) return CV_ERR_FAILED;
    const std::vector<int> shape = model->GetInputShape(0);
    if (shape.size() != 4 || shape[0] != 1 || shape[1] != channels || shape[2] != image->height ||
        shape[3] != image->width)
      return CV_ERR_UNSUPPORTED;
    // Rows of frame images are packed, so the pixels are one run of bytes.
    rc = forwarders[i]->ForwardImage(image->data, channels * image->width * image->height);
    if (rc != 0) return rc;
    forwarders[i]->GetOutput(c.output_layer, &values);
    float score = 0.0f;
    rc = scoreOutputValues(std::move(values), c.external_softmax, c.output_index,
                           i < score_maps.size() ? score_maps[i].get() : nullptr, &score);
    if (rc != 0) return rc;
    out[i + 1] = score;
    if (score > best) best = score;
  }
  if (combine_map) best = combine_map->Map(best);
  out[0] = smoother ? smoother->Update(best, facePoints(*frame)) : best;
  return 0;
}

void FramePredictorAntispoofingDefault::Reset() {
  if (smoother) smoother->Reset();
}

void FramePredictorAntispoofingDefault::ReleaseNets() {
  for (const std::shared_ptr<ModelForwarder>& f : forwarders) {
    auto* model = f ? dynamic_cast<protector::CaffeModel*>(f->model) : nullptr;
    if (model != nullptr) model->ReleaseNet();
  }
}

}  // namespace live
