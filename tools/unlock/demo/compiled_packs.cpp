#include "compiled_packs.h"

#include <ov/json.h>

#include <cmath>
#include <cstdio>
#include <istream>
#include <iterator>

#include "ModelLoader.h"
#include "PackWriter.h"
#include "hardcode/PosePack.h"

namespace unlockdemo {
namespace {

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c == '\n' ? ' ' : c;
  }
  return out + "\"";
}

// Grey input, all-in-one decoding over three groups of three anchors, the longer side capped
// at 640. The generated weights give every anchor a tiny score, so the proposal stage keeps one
// candidate; with the handle's threshold set just above 0 every frame gives one box.
std::string detectorParams() {
  std::string anchors;
  for (int s : {32, 64, 128}) {
    const float a = float(s);
    char group[256];
    std::snprintf(group, sizeof group, "[[%g, %g, %g, %g], [%g, %g, %g, %g], [%g, %g, %g, %g]]",
                  -a / 2, -a / 2, a * 1.5f, a * 1.5f, -a, -a, 2 * a, 2 * a, -1.5f * a, -1.5f * a,
                  2.5f * a, 2.5f * a);
    anchors += (anchors.empty() ? "" : ", ") + std::string(group);
  }
  return R"({"scale": [[0, 640]], "resize_type": "default", "inputimage_format": "gray",
    "image_mean": [0], "image_std": [1], "all_in_one": true, "multi_anchors": true,
    "rpn_output_name": [["chance0", "chance1"], ["chance2", "chance3"], ["chance4", "chance5"]],
    "stride": [[32, 32], [64, 64], [128, 128]], "anchors": [)" +
         anchors + R"(], "rpn": {"rpn_mod": "proposal_final", "rpn_pre_topk": 300,
    "rpn_aft_topk": 1, "rpn_thres": 0.0, "rpn_nms": 0.4}})";
}

// A 106-point mean shape spread over the 112 x 112 patch, score and occlusion outputs.
std::string alignerParam() {
  std::string pose = "[";
  for (int i = 0; i < 106; ++i) {
    const float a = 6.2831853f * float(i) / 106.0f, k = 0.35f + 0.6f * float((i * 37) % 106) / 106;
    char p[64];
    std::snprintf(p, sizeof p, "%s[%.4f, %.4f]", i ? ", " : "", 55.5f + 42.0f * k * std::cos(a),
                  55.5f + 47.0f * k * std::sin(a));
    pose += p;
  }
  return R"({"mean_pose": )" + pose +
         R"(], "crop_ratio": 0.1, "has_score": true, "has_occlusion": true})";
}

// The manifests: each pack and model name is the pair the library routes to its compiled-in
// network; the settings are the packs' own.
std::string manifest(const std::string& name) {
  if (name == "detect")
    return R"({"name": "M_Detect_Vashmire_SmallFace_IR_AND_RGB", "type": "demo",
      "models": [{"name": "parameters", "type": 1, "files": ["parameters"]},
                 {"name": "proposal_final", "type": 2, "files": []}],
      "entries": [{"name": "parameters", "text": )" +
           quoted(detectorParams()) + "}]}";
  if (name == "align")
    return R"({"name": "M_Align_occlusion_106", "type": "demo",
      "models": [{"name": "param", "type": 1, "files": ["param"]},
                 {"name": "align", "type": 2, "files": [],
                  "caffe_param": {"output_layer_names": ["result", "face_score", "reshape_ip3"]}}],
      "entries": [{"name": "param", "text": )" +
           quoted(alignerParam()) + "}]}";
  if (name == "eye")
    return R"({"name": "M_Align_Ulbrask_Eye_State_Analysis", "type": "demo",
      "models": [{"name": "param", "type": 1, "files": ["param"]},
                 {"name": "align", "type": 2, "files": []}],
      "entries": [{"name": "param", "text": )" +
           quoted(R"({"open_thr": 9.0, "valid_thr": 9.0})") + "}]}";
  if (name == "antispoof")
    // The landmark-driven predictor: the face's landmark box cut square, widened by half, at
    // the network's 224 x 224 input; the score is the live class of the softmax.
    return R"({"name": "M_Liveness_Antispoofing_General", "type": "demo",
      "models": [{"name": "config.json", "type": 1, "files": ["config.json"]},
                 {"name": "caffe_model", "type": 2, "files": [],
                  "caffe_param": {"output_specified": false}}],
      "entries": [{"name": "config.json", "text": )" +
           quoted(R"({"config_version_major": 9, "config_version_minor": 1, "model": "caffe_model",
             "input": [{"crop": {"turn_on": true, "multi_w": 1.5, "ratio_w": 1, "ratio_h": 1}}],
             "output": [{"blob_name": "softmax", "score_index": 1, "score_map": ""}],
             "final_map": ""})") +
           "}]}";
  if (name == "verify")
    // One network on a 160-pixel crop of the aligned face resized to its 224 x 224 input; the
    // "normal" curve maps the cosine from [0, 1] to [10, 20].
    return R"({"name": "M_Verify_Mobilenetv2Pruned_RGB", "type": "demo",
      "models": [{"name": "param", "type": 1, "files": ["param"]},
                 {"name": "net_001", "type": 2, "files": []},
                 {"name": "normal", "type": 5, "files": [], "knots": [0, 1], "values": [10, 20]}],
      "entries": [{"name": "param", "text": )" +
           quoted(R"({"net": [{"net_name": "net_001", "crop_size": 160,
             "crop_center_y_offset": 0, "final_size": 224, "channel": 3}]})") +
           "}]}";
  return "";
}

bool parseMeanShape(const std::string&, std::istream& stream, void* user) {
  const std::string text((std::istreambuf_iterator<char>(stream)),
                         std::istreambuf_iterator<char>());
  std::string err;
  const ov::Json j = ov::Json::parse(text, err);
  auto* out = static_cast<std::vector<cv_pointf_t>*>(user);
  for (const ov::Json& p : j["mean_pose"].array_items()) {
    const std::vector<ov::Json> xy = p.array_items();
    if (xy.size() != 2) return false;
    out->push_back({float(xy[0].number_value()), float(xy[1].number_value())});
  }
  return out->size() == 106;
}

bool inEllipse(int x, int y, float cx, float cy, float rx, float ry) {
  const float dx = (float(x) - cx) / rx, dy = (float(y) - cy) / ry;
  return dx * dx + dy * dy <= 1.0f;
}

}  // namespace

const std::vector<std::string>& CompiledPackNames() {
  static const std::vector<std::string> names = {"detect", "align", "eye", "antispoof", "verify"};
  return names;
}

bool CompiledPack(const std::string& name, std::string& tar, std::string& err) {
  const std::string m = manifest(name);
  if (m.empty()) {
    err = "no built-in pack named \"" + name + "\"";
    return false;
  }
  // Every entry is inline text: the base folder is never read.
  return packwriter::BuildTar(m, ".", tar, err);
}

bool StandInFace(std::vector<cv_point3f_t>& points, cv_detected_face_t& face) {
  const unsigned char *b = nullptr, *e = nullptr;
  protector::GetBuiltinPosePack(&b, &e);
  protector::ModelPack pack;
  std::vector<cv_pointf_t> shape;
  if (protector::LoadModelPackFromMemory(&pack, b, e) != 0 ||
      !protector::LoadCustomModelByName(&pack, "mean_pose", parseMeanShape, &shape))
    return false;
  // The shape is in face-centred units (about 0.92 across): scaled to the box's width.
  const cv_rect_t r = kStandInBox;
  const float side = float(r.right - r.left), cx = 0.5f * float(r.left + r.right),
              cy = 0.5f * float(r.top + r.bottom);
  points.resize(shape.size());
  for (size_t i = 0; i < shape.size(); ++i)
    points[i] = {cx + side * shape[i].x, cy + side * shape[i].y, 0.0f};
  face = cv_detected_face_t{};
  face.rect = r;
  face.score = 1.0f;
  face.eye_dist = std::hypot(points[105].x - points[104].x, points[105].y - points[104].y);
  face.landmarks.points_array = points.data();
  face.landmarks.points_count = int(points.size());
  face.landmarks.score = 1.0f;
  return true;
}

std::vector<unsigned char> CameraFrame() {
  const int W = kFrameWidth, H = kFrameHeight;
  std::vector<unsigned char> f(size_t(W) * H * 3 / 2);
  // A lit oval face with darker eyes and mouth in the stand-in box, over a textured background.
  const cv_rect_t r = kStandInBox;
  const float cx = 0.5f * float(r.left + r.right), cy = 0.5f * float(r.top + r.bottom);
  const float side = float(r.right - r.left);
  const float ex = 0.2f * side, ey = cy - 0.165f * side, my = cy + 0.24f * side;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      int v = 40 + (x * 3 + y * 5) % 64;
      if (inEllipse(x, y, cx, cy + 0.02f * side, 0.47f * side, 0.52f * side)) {
        v = 150 + ((x ^ y) & 15);
        if (inEllipse(x, y, cx - ex, ey, 0.06f * side, 0.035f * side) ||
            inEllipse(x, y, cx + ex, ey, 0.06f * side, 0.035f * side))
          v = 45;
        else if (inEllipse(x, y, cx, my, 0.17f * side, 0.04f * side))
          v = 95;
      }
      f[size_t(y) * W + size_t(x)] = static_cast<unsigned char>(v);
    }
  // Chroma at half resolution, V then U: neutral, a warm tone on the face.
  unsigned char* vu = f.data() + size_t(W) * H;
  for (int y = 0; y < H / 2; ++y)
    for (int x = 0; x < W / 2; ++x) {
      const bool skin = inEllipse(2 * x, 2 * y, cx, cy + 0.02f * side, 0.47f * side, 0.52f * side);
      vu[size_t(y) * W + 2 * size_t(x)] = skin ? 150 : 128;
      vu[size_t(y) * W + 2 * size_t(x) + 1] = skin ? 112 : 128;
    }
  return f;
}

}  // namespace unlockdemo
