#include "live/general_face_predictor_v9.h"

#include "live/config.h"
#include "live/messages.h"

namespace live {

namespace {

constexpr int kMaxMinorVersion = 1;

// Both of a version 9 input's objects are optional.
bool readCropAndWarp(const ov::Json& obj, FaceInputRecipe* in) {
  const ov::Json crop = obj["crop"];
  if (!crop.is_null() && !readCropSettings(crop, in)) return false;
  const ov::Json warp = obj["warp"];
  return warp.is_null() || readWarpSettings(warp, in);
}

}  // namespace

bool readFaceRecipeConfig(const ov::Json& j, bool (*readRecipe)(const ov::Json&, FaceInputRecipe*),
                          FaceRecipeConfig* config) {
  if (!readConfigString(j, "model", &config->model, true)) return false;
  const ov::Json input = j["input"];
  if (input.is_null()) {
    printError(msg::kNoInput);
    return false;
  }
  const std::vector<ov::Json> inputs = input.array_items();
  config->inputs.assign(inputs.size(), FaceRecipeConfig::Input());
  for (size_t i = 0; i < inputs.size(); ++i) {
    FaceInputRecipe* in = &config->inputs[i];
    if (!readRecipe(inputs[i], in)) return false;
    readConfigBool(inputs[i], "mask", &in->mask, false);
    readConfigBool(inputs[i], "normalize", &in->normalize, false);
  }
  const ov::Json output = j["output"];
  if (output.is_null()) {
    printError(msg::kNoOutput);
    return false;
  }
  const std::vector<ov::Json> outputs = output.array_items();
  config->outputs.assign(outputs.size(), FaceRecipeConfig::Output());
  for (size_t i = 0; i < outputs.size(); ++i)
    if (!readOutputRule(outputs[i], &config->outputs[i])) return false;
  return readConfigString(j, "final_map", &config->final_map, true);
}

bool parseV9Config(const std::string& /*file_name*/, std::istream& stream,
                   FaceRecipeConfigV9* config) {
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
  return readFaceRecipeConfig(j, readCropAndWarp, config);
}

}  // namespace live
