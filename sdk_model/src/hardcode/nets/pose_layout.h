// Pose regression: 212 landmark values -> 96 -> 64 -> 3 head-pose values.
#ifndef OV_SDK_MODEL_HARDCODE_NETS_POSE_LAYOUT_H
#define OV_SDK_MODEL_HARDCODE_NETS_POSE_LAYOUT_H

#include "hardcode/net_layout.h"

namespace hardcode {
namespace nets {
namespace pose {

enum : int16_t { kData, kIp1, kIp2, kIp3 };

inline constexpr BlobSpec kBlobs[] = {
    {"data", 1, 1, 212, 1, -1},
    {"ip1", 1, 1, 96, 1, -1},
    {"ip2", 1, 1, 64, 1, -1},
    {"ip3", 1, 1, 3, 1, -1},
};

inline constexpr LayerSpec kLayers[] = {
    Fc("ip1", kData, kIp1, 212, 96), Relu("relu_ip1", kIp1, kIp1), Fc("ip2", kIp1, kIp2, 96, 64),
    Relu("relu_ip2", kIp2, kIp2),    Fc("ip3", kIp2, kIp3, 64, 3),
};

inline constexpr int16_t kOutputs[] = {kIp3};

// Only the product enters the first layer.
inline bool validInput(uint32_t w, uint32_t h, uint32_t c, uint32_t n) {
  return n >= 1 && uint64_t(w) * h * c == 212;
}

inline constexpr NetSpec kSpec = {
    "M_Align_CalcPose_Ann_106_pose", "pose", kBlobs, 4, kLayers, 5, kOutputs, 1, 384, validInput};

static_assert(storedFloats(kLayers, 5, ArrayRole::FcWeights, LayerKind::InnerProduct) == 26752,
              "pose FC weight floats");
static_assert(storedFloats(kLayers, 5, ArrayRole::Bias, LayerKind::InnerProduct) == 163,
              "pose FC bias floats");
static_assert(defaultBlobBytes(kBlobs, 4) == 1500, "pose blob bytes at the default input");

}  // namespace pose
}  // namespace nets
}  // namespace hardcode

#endif
