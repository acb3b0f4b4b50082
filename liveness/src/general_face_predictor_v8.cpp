#include "live/general_face_predictor_v8.h"

#include "live/config.h"

namespace live {

namespace {

// Every input names its warp, so a missing one is reported as its missing "turn_on".
bool readWarp(const ov::Json& obj, FaceInputRecipe* in) {
  return readWarpSettings(obj["warp"], in);
}

}  // namespace

bool parseV8Config(const std::string& /*file_name*/, std::istream& stream,
                   FaceRecipeConfig* config) {
  ov::Json j;
  if (config == nullptr || !parseConfigStream(stream, &j)) return false;
  std::string type;
  if (!readConfigString(j, "type", &type, false) || type != "v8") return false;
  return readFaceRecipeConfig(j, readWarp, config);
}

}  // namespace live
