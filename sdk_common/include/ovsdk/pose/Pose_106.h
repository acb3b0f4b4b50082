// Head pose from the 106 landmarks: the points are brought onto the pack's mean shape by a
// least-squares similarity, a small network ("pose") turns the result into three angles, and
// the rotation that the fit removed is added back into the third.
#ifndef OVSDK_POSE_POSE_106_H
#define OVSDK_POSE_POSE_106_H

#include <cstdint>
#include <istream>
#include <vector>

#include "ovsdk/pose/PoseBase.h"

namespace protector {
class CaffeModel;
}

namespace posesdk {

class Pose_106 : public PoseBase {
 public:
  Pose_106() = default;
  ~Pose_106() override;
  Pose_106(const Pose_106&) = delete;
  Pose_106& operator=(const Pose_106&) = delete;

  // True when the pack holds the network (output 0 of 3 channels) and a mean shape with as
  // many points as the network takes (input channels / 2).
  bool Init(protector::ModelPack* pack) override;
  // -1 for a point count other than point_count, points that are not finite, a degenerate fit
  // (all points alike), a failed network run or outputs that are not finite.
  int32_t Estimate(std::vector<cv_pointf_t>& points, float* out) override;

  // Fills mean_pose from {"mean_pose": [[x, y], ...]}; 0 for text that is not JSON, else 1. A
  // point with fewer than two numbers reads the missing ones as 0.
  int ParseMeanPose(std::istream& in);

  protector::CaffeModel* pose_net = nullptr;
  std::vector<cv_pointf_t> mean_pose;
  int32_t point_count = 0;
};

}  // namespace posesdk

#endif
