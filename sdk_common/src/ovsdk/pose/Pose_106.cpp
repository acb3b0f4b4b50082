#include "ovsdk/pose/Pose_106.h"

#include <string>

#include "CaffeModel.h"
#include "ModelLoader.h"
#include "cv_common_model.h"
#include "ov/json.h"
#include "ovsdk/pose/PoseFit.h"

namespace posesdk {
namespace {

bool meanPoseCallback(const std::string&, std::istream& in, void* user) {
  return static_cast<Pose_106*>(user)->ParseMeanPose(in) != 0;
}

}  // namespace

Pose_106::~Pose_106() { delete pose_net; }

int Pose_106::ParseMeanPose(std::istream& in) {
  ov::Json j;
  if (!cv_common_parse_settings(in, &j)) return 0;
  const std::vector<ov::Json> points = j["mean_pose"].array_items();
  mean_pose.assign(points.size(), cv_pointf_t{0.0f, 0.0f});
  for (size_t i = 0; i < points.size(); ++i) {
    // Indexing past an element's end reads null, which reads as 0.
    mean_pose[i].x = static_cast<float>(points[i][size_t(0)].number_value());
    mean_pose[i].y = static_cast<float>(points[i][size_t(1)].number_value());
  }
  return 1;
}

bool Pose_106::Init(protector::ModelPack* pack) {
  delete pose_net;
  protector::Model* m = protector::LoadModelByName(pack, "pose", false);
  pose_net = dynamic_cast<protector::CaffeModel*>(m);
  if (pose_net == nullptr) {
    delete m;
    return false;
  }
  point_count = pose_net->GetInputShape(0)[1] / 2;
  if (pose_net->GetOutputShape(0)[1] != 3) return false;
  if (!protector::LoadCustomModelByName(pack, "mean_pose", meanPoseCallback, this)) return false;
  return point_count >= 0 && size_t(point_count) == mean_pose.size();
}

int32_t Pose_106::Estimate(std::vector<cv_pointf_t>& points, float* out) {
  if (pose_net == nullptr || out == nullptr || point_count < 1 ||
      points.size() != size_t(point_count) || mean_pose.size() != points.size())
    return -1;
  const size_t N = points.size();
  Similarity<float> t;
  if (!FitSimilarityF(points.data(), mean_pose.data(), N, &t)) return -1;
  std::vector<float> input(2 * N);
  for (size_t i = 0; i < N; ++i) {
    const float x = points[i].x, y = points[i].y;
    input[2 * i] = t.a * x + t.b * y + t.tx;
    input[2 * i + 1] = t.a * y - t.b * x + t.ty;
  }
  const protector::ShadowBlob blob(input.data(), 1, int(2 * N), 1, 1, protector::BLOB_RESHAPE_SHAPE,
                                   true);
  const protector::ShadowBlob o = pose_net->RunWithBlob(blob, nullptr, nullptr);
  if (o.data == nullptr || o.count < 3) return -1;
  return PoseAngles106(t.a, t.b, o.data, out) ? 0 : -1;
}

}  // namespace posesdk
