// Head-pose estimators: landmarks in, three angles in degrees out (yaw, pitch and the in-plane
// angle). The estimators differ in how many points they take and in their networks.
#ifndef OVSDK_POSE_POSE_BASE_H
#define OVSDK_POSE_POSE_BASE_H

#include <ovfaceunlock.h>

#include <cstdint>
#include <vector>

namespace protector {
class ModelPack;
}

namespace posesdk {

class PoseBase {
 public:
  virtual ~PoseBase() = default;
  // Loads what the estimator needs from the pack, which it does not keep.
  virtual bool Init(protector::ModelPack* pack) = 0;
  // 0 with out[0..2] written, else a negative code and out untouched. An estimator may
  // rewrite the point vector (Pose_21 reduces 106 points to its 21).
  virtual int32_t Estimate(std::vector<cv_pointf_t>& points, float* out) = 0;
};

}  // namespace posesdk

#endif
