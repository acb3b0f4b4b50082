// Head pose from 21 landmarks (or from 106, reduced to the 21): the points are fitted onto a
// fixed 128 x 128 reference shape in double precision, centred and scaled to about -0.5..0.5,
// and the network "headpose" gives yaw and pitch in its blob "ip3"; the third angle is the
// rotation of the fit.
#ifndef OVSDK_POSE_POSE_21_H
#define OVSDK_POSE_POSE_21_H

#include <cstdint>
#include <vector>

#include "ovsdk/pose/PoseBase.h"

namespace protector {
class CaffeModel;
}

namespace posesdk {

class Pose_21 : public PoseBase {
 public:
  Pose_21() = default;
  ~Pose_21() override;
  Pose_21(const Pose_21&) = delete;
  Pose_21& operator=(const Pose_21&) = delete;

  // True when the pack holds "headpose" as a network whose input 0 takes exactly the 42
  // values.
  bool Init(protector::ModelPack* pack) override;
  // 106 points are first reduced in place (the vector is cut to the 21). -1 for another count,
  // points that are not finite, a degenerate fit, a failed run or an "ip3" without two finite
  // values.
  int32_t Estimate(std::vector<cv_pointf_t>& points, float* out) override;

  protector::CaffeModel* net = nullptr;
};

}  // namespace posesdk

#endif
