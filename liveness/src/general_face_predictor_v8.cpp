#include "live/general_face_predictor_v8.h"

#include "CaffeModel.h"
#include "ModelLoader.h"
#include "live/config.h"
#include "live/messages.h"
#include "live/model_forwarder.h"
#include "live/score_mapper.h"

namespace live {

namespace {

FaceInputRecipe recipeOf(const GeneralFacePredictorV8::Config::Input& in) {
  FaceInputRecipe r;
  r.mask = in.mask;
  r.warp_turn_on = in.warp_turn_on;
  r.face_len = in.face_len;
  r.crop_x = in.crop_x;
  r.crop_y = in.crop_y;
  r.crop_w = in.crop_w;
  r.crop_h = in.crop_h;
  r.normalize = in.normalize;
  return r;
}

bool readInput(const ov::Json& obj, GeneralFacePredictorV8::Config::Input* in) {
  // Every input names its warp, so a missing one is reported as its missing "turn_on".
  FaceInputRecipe r;
  if (!readWarpSettings(obj["warp"], &r)) return false;
  in->warp_turn_on = r.warp_turn_on;
  in->face_len = r.face_len;
  in->crop_x = r.crop_x;
  in->crop_y = r.crop_y;
  in->crop_w = r.crop_w;
  in->crop_h = r.crop_h;
  readConfigBool(obj, "mask", &in->mask, false);
  readConfigBool(obj, "normalize", &in->normalize, false);
  return true;
}

bool parseThunk(const std::string& file_name, std::istream& stream, void* user) {
  return parseV8Config(file_name, stream, static_cast<GeneralFacePredictorV8::Config*>(user));
}

}  // namespace

bool parseV8Config(const std::string& /*file_name*/, std::istream& stream,
                   GeneralFacePredictorV8::Config* config) {
  ov::Json j;
  if (config == nullptr || !parseConfigStream(stream, &j)) return false;
  std::string type;
  if (!readConfigString(j, "type", &type, false) || type != "v8") return false;
  if (!readConfigString(j, "model", &config->model, true)) return false;
  const ov::Json input = j["input"];
  if (input.is_null()) {
    printError(msg::kNoInput);
    return false;
  }
  const std::vector<ov::Json> inputs = input.array_items();
  config->inputs.assign(inputs.size(), GeneralFacePredictorV8::Config::Input());
  for (size_t i = 0; i < inputs.size(); ++i)
    if (!readInput(inputs[i], &config->inputs[i])) return false;
  const ov::Json output = j["output"];
  if (output.is_null()) {
    printError(msg::kNoOutput);
    return false;
  }
  const std::vector<ov::Json> outputs = output.array_items();
  config->outputs.assign(outputs.size(), GeneralFacePredictorV8::Config::Output());
  for (size_t i = 0; i < outputs.size(); ++i)
    if (!readOutputRule(outputs[i], &config->outputs[i])) return false;
  return readConfigString(j, "final_map", &config->final_map, true);
}

int GeneralFacePredictorV8::Init(protector::ModelPack* pack) {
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

int GeneralFacePredictorV8::SetImage(const cv_image_t* image) { return copyFrame(image, &frame); }

int GeneralFacePredictorV8::PrepareBlob(const cv_image_t* image, const cv_landmarks_t* landmarks,
                                        const Config::Input& input, const std::vector<int>& shape,
                                        std::vector<float>* blob) {
  return prepareFaceBlob(image, landmarks, recipeOf(input), shape, blob);
}

int GeneralFacePredictorV8::Predict(const cv_landmarks_t* landmarks, std::vector<float>* scores) {
  if (!forwarder) return CV_ERR_FAILED;
  std::vector<FaceInputRecipe> recipes;
  recipes.reserve(config.inputs.size());
  for (const Config::Input& in : config.inputs) recipes.push_back(recipeOf(in));
  return predictFaceScores(*forwarder, frame.get(), landmarks, recipes, config.outputs,
                           output_tables, final_table.get(), scores);
}

void GeneralFacePredictorV8::ReleaseNets() {
  if (!forwarder) return;
  if (protector::CaffeModel* net = forwarderNet(*forwarder)) net->ReleaseNet();
}

}  // namespace live
