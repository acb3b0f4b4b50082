#include "ovsdk/pose/Pose_21.h"

#include <cmath>

#include "CaffeModel.h"
#include "ModelLoader.h"
#include "ovsdk/pose/PoseFit.h"

namespace posesdk {
namespace {

constexpr int kPoints = 21;
constexpr int kValues = 2 * kPoints;

// The run wraps exactly the 42 values in the input's shape: a larger input would be read past
// them.
bool holdsTheValues(const std::vector<int>& shape) {
  int64_t count = 1;
  for (int d : shape) {
    if (d < 1) return false;
    count *= int64_t(d);
  }
  return shape.size() == 4 && count == kValues;
}

}  // namespace

Pose_21::~Pose_21() { delete net; }

bool Pose_21::Init(protector::ModelPack* pack) {
  delete net;
  protector::Model* m = protector::LoadModelByName(pack, "headpose", false);
  net = dynamic_cast<protector::CaffeModel*>(m);
  if (net == nullptr) {
    delete m;
    return false;
  }
  return holdsTheValues(net->GetInputShape(0));
}

int32_t Pose_21::Estimate(std::vector<cv_pointf_t>& points, float* out) {
  if (points.size() == 106) {
    cv_pointf_t reduced[kPoints];
    Reduce106To21(points.data(), reduced);
    points.assign(reduced, reduced + kPoints);
  } else if (points.size() != size_t(kPoints)) {
    return -1;
  }
  if (net == nullptr || out == nullptr) return -1;
  Similarity<double> t;
  if (!FitSimilarityD(points.data(), kReference21, kPoints, &t)) return -1;
  float input[kValues];
  for (int i = 0; i < kPoints; ++i) {
    const double x = points[size_t(i)].x, y = points[size_t(i)].y;
    const float mx = static_cast<float>(t.a * x + t.b * y + t.tx);
    const float my = static_cast<float>(t.a * y - t.b * x + t.ty);
    input[2 * i] = static_cast<float>((double(mx) - 64.0) * 0.0078125);
    input[2 * i + 1] = static_cast<float>((double(my) - 64.0) * 0.0078125);
  }
  const std::vector<int> shape = net->GetInputShape(0);
  if (!holdsTheValues(shape)) return -1;
  const protector::ShadowBlob blob(input, shape, protector::BLOB_RESHAPE_SHAPE, true);
  const protector::ShadowBlob ran = net->RunWithBlob(blob, nullptr, nullptr);
  if (ran.data == nullptr) return -1;
  const protector::ShadowBlob ip3 = net->GetBlobByName("ip3");
  if (ip3.data == nullptr || ip3.count < 2) return -1;
  return PoseAngles21(t.a, t.b, ip3.data, out) ? 0 : -1;
}

}  // namespace posesdk
