#include "live/general_face_predictor_v9.h"

#include "CaffeModel.h"
#include "ModelLoader.h"
#include "live/config.h"
#include "live/messages.h"
#include "live/model_forwarder.h"
#include "live/score_mapper.h"

namespace live {

namespace {

constexpr int kMaxMinorVersion = 1;

bool readInput(const ov::Json& obj, GeneralFacePredictorV9::Config::Input* in) {
  const ov::Json crop = obj["crop"];
  if (!crop.is_null() && !readCropSettings(crop, in)) return false;
  const ov::Json warp = obj["warp"];
  if (!warp.is_null() && !readWarpSettings(warp, in)) return false;
  readConfigBool(obj, "mask", &in->mask, false);
  readConfigBool(obj, "normalize", &in->normalize, false);
  return true;
}

bool parseThunk(const std::string& file_name, std::istream& stream, void* user) {
  return parseV9Config(file_name, stream, static_cast<GeneralFacePredictorV9::Config*>(user));
}

}  // namespace

bool parseV9Config(const std::string& /*file_name*/, std::istream& stream,
                   GeneralFacePredictorV9::Config* config) {
  ov::Json j;
  if (config == nullptr || !parseConfigStream(stream, &j)) return false;
  // Settings of other versions are not ours: no message for them.
  if (!readConfigInt(j, "config_version_major", &config->config_version_major, false) ||
      !readConfigInt(j, "config_version_minor", &config->config_version_minor, false))
    return false;
  if (config->config_version_major != 9) return false;
  if (config->config_version_minor > kMaxMinorVersion) {
    printError(std::string(msg::kMaxMinorVersionV9) + std::to_string(kMaxMinorVersion) +
               msg::kMinorVersionIs + std::to_string(config->config_version_minor));
    return false;
  }
  if (!readConfigString(j, "model", &config->model, true)) return false;
  const ov::Json input = j["input"];
  if (input.is_null()) {
    printError(msg::kNoInput);
    return false;
  }
  const std::vector<ov::Json> inputs = input.array_items();
  config->inputs.assign(inputs.size(), GeneralFacePredictorV9::Config::Input());
  for (size_t i = 0; i < inputs.size(); ++i)
    if (!readInput(inputs[i], &config->inputs[i])) return false;
  const ov::Json output = j["output"];
  if (output.is_null()) {
    printError(msg::kNoOutput);
    return false;
  }
  const std::vector<ov::Json> outputs = output.array_items();
  config->outputs.assign(outputs.size(), GeneralFacePredictorV9::Config::Output());
  for (size_t i = 0; i < outputs.size(); ++i)
    if (!readOutputRule(outputs[i], &config->outputs[i])) return false;
  return readConfigString(j, "final_map", &config->final_map, true);
}

int GeneralFacePredictorV9::Init(protector::ModelPack* pack) {
  Config c;
  if (!protector::LoadCustomModelByName(pack, "config.json", parseThunk, &c))
    return CV_ERR_UNSUPPORTED;
  FaceNetParts parts;
  const int rc = loadFaceNetParts(pack, c.model, c.inputs.size(), c.outputs, c.final_map, &parts);
  if (rc != 0) return rc;
  config = std::move(c);
  forwarder = std::move(parts.forwarder);
  output_tables = std::move(parts.output_tables);
  final_table = std::move(parts.final_table);
  return 0;
}

int GeneralFacePredictorV9::SetImage(const cv_image_t* image) { return copyFrame(image, &frame); }

int GeneralFacePredictorV9::PrepareBlob(const cv_image_t* image, const cv_landmarks_t* landmarks,
                                        const Config::Input& input, const std::vector<int>& shape,
                                        std::vector<float>* blob) {
  return prepareFaceBlob(image, landmarks, input, shape, blob);
}

int GeneralFacePredictorV9::Predict(const cv_landmarks_t* landmarks, std::vector<float>* scores) {
  if (!forwarder) return CV_ERR_FAILED;
  return predictFaceScores(*forwarder, frame.get(), landmarks, config.inputs, config.outputs,
                           output_tables, final_table.get(), scores);
}

void GeneralFacePredictorV9::ReleaseNets() {
  if (!forwarder) return;
  if (protector::CaffeModel* net = forwarderNet(*forwarder)) net->ReleaseNet();
}

}  // namespace live
