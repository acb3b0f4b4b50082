#include "live/general_face_predictor_v7.h"

#include <cv_common.h>

#include "CaffeModel.h"
#include "ModelLoader.h"
#include "live/blob.h"
#include "live/config.h"
#include "live/frame.h"
#include "live/messages.h"
#include "live/model_forwarder.h"
#include "live/score_mapper.h"
#include "live/score_smoother.h"

namespace live {

namespace {

constexpr float kCombineStart = -1000000.0f;

bool parseThunk(const std::string& file_name, std::istream& stream, void* user) {
  return parseV7Config(file_name, stream, static_cast<GeneralFacePredictorV7::Config*>(user));
}

bool readOutput(const ov::Json& obj, GeneralFacePredictorV7::Config::Output* out) {
  if (!readConfigString(obj, "blob_name", &out->blob_name, true) ||
      !readConfigInt(obj, "score_index", &out->score_index, true) ||
      !readConfigString(obj, "score_map", &out->score_map, true))
    return false;
  readConfigBool(obj, "external_softmax", &out->external_softmax, false);
  return true;
}

// The frame in the input's colour and size, or -8 (-1 for no frame).
int renderInput(const cv_image_t* image, const std::vector<int>& shape, std::vector<float>* blob,
                bool dark_enhance, bool grey_first) {
  if (image == nullptr || image->data == nullptr) return CV_ERR_INVALID_ARG;
  if (blob == nullptr || shape.size() != 4) return CV_ERR_UNSUPPORTED;
  const int colour = workingColourOf(shape[1]);
  if (colour < 0) return CV_ERR_UNSUPPORTED;
  const int w = shape[3], h = shape[2];
  Frame f;
  f.SetImage(*image);
  if (grey_first) f.ToGray();
  if (colour == CV_PIX_FMT_GRAY8)
    f.ToGray();
  else
    f.ToBGR();
  if (dark_enhance) f.EnhanceDark();
  f.Resize(w, h);
  // Each step leaves the frame as it was when it cannot be done: only an image of the input's
  // colour and size goes on.
  if (f.image == nullptr || f.image->pixel_format != colour || f.image->width != w ||
      f.image->height != h)
    return CV_ERR_UNSUPPORTED;
  return imageToPlanarBlob(f.image, blob, false);
}

}  // namespace

bool parseV7Config(const std::string& /*file_name*/, std::istream& stream,
                   GeneralFacePredictorV7::Config* config) {
  ov::Json j;
  if (config == nullptr || !parseConfigStream(stream, &j)) return false;
  std::string type;
  if (!readConfigString(j, "type", &type, false) || type != "v7") return false;
  if (!readConfigString(j, "model_name", &config->model_name, true) ||
      !readConfigStringArray(j, "input", &config->input, true))
    return false;
  const ov::Json concat = j["output_concat"];
  if (!concat.is_null()) {
    config->has_output_concat = true;
    if (!readConfigString(concat, "top", &config->top, true) ||
        !readConfigInt(concat, "bottom_num", &config->bottom_num, true) ||
        !readConfigInt(concat, "bottom_len", &config->bottom_len, true) ||
        !readConfigInt(concat, "score_index", &config->score_index, true) ||
        !readConfigStringArray(concat, "score_map", &config->score_map, true))
      return false;
    if (config->bottom_num < 0 ||
        static_cast<size_t>(config->bottom_num) != config->score_map.size()) {
      printError(msg::kBottomNumMismatch);
      return false;
    }
  } else {
    const ov::Json output = j["output"];
    if (output.is_null()) {
      printError(msg::kNoOutputItem);
      return false;
    }
    const std::vector<ov::Json> outputs = output.array_items();
    config->outputs.assign(outputs.size(), GeneralFacePredictorV7::Config::Output());
    for (size_t i = 0; i < outputs.size(); ++i)
      if (!readOutput(outputs[i], &config->outputs[i])) return false;
  }
  if (!readConfigString(j, "combine_map", &config->combine_map, true)) return false;
  const ov::Json opt = j["combine_opt"];
  if (!opt.is_null()) {
    if (!readConfigString(opt, "type", &config->combine_type, true) ||
        !readConfigFloat(opt, "threshold_major", &config->threshold_major, true))
      return false;
  }
  const ov::Json smooth = j["score_smooth"];
  if (!smooth.is_null()) {
    config->has_score_smooth = true;
    if (!readConfigFloat(smooth, "threshold_distance", &config->threshold_distance, true) ||
        !readConfigInt(smooth, "threshold_frames", &config->threshold_frames, true) ||
        !readConfigFloat(smooth, "threshold_score", &config->threshold_score, true) ||
        !readConfigInt(smooth, "buffer_size", &config->buffer_size, true))
      return false;
    // A window that is never trimmed would grow without end.
    if (config->buffer_size < 1) {
      printError(msg::kBufferSizeBelowOne);
      return false;
    }
  }
  return true;
}

int combineScores(const std::string& combine_type, float threshold_major,
                  std::vector<float>* scores) {
  std::vector<float>& s = *scores;
  if (s.empty()) return CV_ERR_UNSUPPORTED;
  const bool first_major = combine_type == "first_major";
  if (!first_major && combine_type != "max") return CV_ERR_UNSUPPORTED;
  if (first_major && s.size() > 1 && s[1] < threshold_major) {
    s[0] = s[1];
    return 0;
  }
  s[0] = kCombineStart;
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i] > s[0]) s[0] = s[i];
  return 0;
}

int GeneralFacePredictorV7::Init(protector::ModelPack* pack) {
  Config c;
  if (!readConfigEntry(pack, parseThunk, &c)) return CV_ERR_UNSUPPORTED;
  std::shared_ptr<ModelForwarder> f;
  const int rc = loadFaceNet(pack, c.model_name, c.input.size(), &f);
  if (rc != 0) return rc;
  std::vector<std::string> names;
  if (c.has_output_concat) {
    names = c.score_map;
  } else {
    for (const Config::Output& o : c.outputs) names.push_back(o.score_map);
  }
  // Without a score to combine every frame would get the same fixed one.
  if (names.empty()) {
    printError(c.has_output_concat ? msg::kBottomNumBelowOne : msg::kEmptyOutputItem);
    return CV_ERR_UNSUPPORTED;
  }
  std::vector<std::shared_ptr<ScoreMapper>> tables(names.size());
  for (size_t i = 0; i < names.size(); ++i)
    if (!names[i].empty()) tables[i] = LoadScoreMapper(pack, names[i]);
  std::shared_ptr<ScoreMapper> combine;
  if (!c.combine_map.empty()) combine = LoadScoreMapper(pack, c.combine_map);
  std::shared_ptr<ScoreSmoother> sm;
  if (c.has_score_smooth) {
    ScoreSmoothSettings s;
    s.threshold_distance = c.threshold_distance;
    s.threshold_frames = c.threshold_frames;
    s.threshold_score = c.threshold_score;
    s.buffer_size = c.buffer_size;
    sm = ScoreSmoother::Create(s);
    if (!sm) return CV_ERR_UNSUPPORTED;
  }
  config = std::move(c);
  forwarder = std::move(f);
  output_tables = std::move(tables);
  combine_table = std::move(combine);
  smoother = std::move(sm);
  scores.clear();
  return 0;
}

int GeneralFacePredictorV7::PrepareImageBlob(const cv_image_t* image, const std::vector<int>& shape,
                                             std::vector<float>* blob, bool dark_enhance) {
  return renderInput(image, shape, blob, dark_enhance, false);
}

int GeneralFacePredictorV7::PrepareGrayBlob(const cv_image_t* image, const std::vector<int>& shape,
                                            std::vector<float>* blob) {
  return renderInput(image, shape, blob, false, true);
}

int GeneralFacePredictorV7::SetImage(const cv_image_t* image) {
  // A frame that is not scored leaves nothing for Predict to report.
  scores.clear();
  if (image == nullptr) return CV_ERR_INVALID_ARG;
  protector::CaffeModel* net = forwarder ? forwarderNet(*forwarder) : nullptr;
  if (net == nullptr) return CV_ERR_FAILED;
  std::vector<std::vector<float>> blobs(config.input.size());
  for (size_t k = 0; k < config.input.size(); ++k) {
    const std::vector<int> shape = net->GetInputShape(static_cast<unsigned>(k));
    const std::string& kind = config.input[k];
    int rc;
    if (kind == "image") {
      rc = PrepareImageBlob(image, shape, &blobs[k], false);
    } else if (kind == "image_darkenhance") {
      rc = PrepareImageBlob(image, shape, &blobs[k], true);
    } else if (kind == "gray") {
      rc = PrepareGrayBlob(image, shape, &blobs[k]);
    } else {
      rc = CV_ERR_UNSUPPORTED;
    }
    if (rc != 0) return rc;
  }
  int rc = forwarder->Forward(blobs);
  if (rc != 0) return rc;

  std::vector<float> s;
  if (!config.has_output_concat) {
    s.assign(config.outputs.size() + 1, 0.0f);
    std::vector<float> values;
    for (size_t i = 0; i < config.outputs.size(); ++i) {
      const Config::Output& o = config.outputs[i];
      forwarder->GetOutput(o.blob_name, &values);
      rc = scoreOutputValues(std::move(values), o.external_softmax, o.score_index,
                             output_tables[i].get(), &s[i + 1]);
      if (rc != 0) return rc;
    }
  } else {
    std::vector<float> values;
    forwarder->GetOutput(config.top, &values);
    s.assign(config.score_map.size() + 1, 0.0f);
    for (int k = 0; k < config.bottom_num; ++k) {
      const int64_t at = int64_t{config.score_index} + int64_t{config.bottom_len} * k;
      // Parts that do not lie inside the blob are not scored from whatever follows it.
      if (at < 0 || at >= static_cast<int64_t>(values.size())) return CV_ERR_UNSUPPORTED;
      float v = values[static_cast<size_t>(at)];
      if (output_tables[static_cast<size_t>(k)]) v = output_tables[static_cast<size_t>(k)]->Map(v);
      s[static_cast<size_t>(k) + 1] = v;
    }
  }
  rc = combineScores(config.combine_type, config.threshold_major, &s);
  if (rc != 0) return rc;
  if (combine_table) s[0] = combine_table->Map(s[0]);
  scores = std::move(s);
  return 0;
}

int GeneralFacePredictorV7::Predict(const cv_landmarks_t* landmarks, std::vector<float>* out) {
  if (out == nullptr || scores.empty()) return CV_ERR_INVALID_ARG;
  if (!config.has_score_smooth || !smoother) {
    *out = scores;
    return 0;
  }
  if (landmarks == nullptr || landmarks->points_count < 0 ||
      (landmarks->points_count > 0 && landmarks->points_array == nullptr))
    return CV_ERR_INVALID_ARG;
  std::vector<Point2f> points(static_cast<size_t>(landmarks->points_count));
  for (int i = 0; i < landmarks->points_count; ++i)
    points[static_cast<size_t>(i)] = {landmarks->points_array[i].x, landmarks->points_array[i].y};
  std::vector<float> result = scores;
  result[0] = smoother->Update(scores[0], points);
  *out = std::move(result);
  return 0;
}

int GeneralFacePredictorV7::Reset() {
  if (smoother) smoother->Reset();
  return 0;
}

void GeneralFacePredictorV7::ReleaseNets() { releaseForwarderNet(forwarder.get()); }

}  // namespace live
