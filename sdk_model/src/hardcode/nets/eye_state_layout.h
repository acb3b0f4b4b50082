// Eye state: twelve 3x3 convolutions in four stages (64 -> 32 -> 16 -> 8 -> 4), PReLUs, three
// fully connected layers, and two softmax pairs scaled by 10.
#ifndef OV_SDK_MODEL_HARDCODE_NETS_EYE_STATE_LAYOUT_H
#define OV_SDK_MODEL_HARDCODE_NETS_EYE_STATE_LAYOUT_H

#include "hardcode/net_layout.h"

namespace hardcode {
namespace nets {
namespace eye_state {

enum : int16_t {
  kData,
  kC10,
  kC11,
  kC20,
  kC21,
  kC30,
  kC31,
  kC32,
  kC33,
  kC40,
  kC41,
  kC42,
  kC43,
  kIp1,
  kIp2,
  kIp3,
  kCls,
  kValid,
  kClsRaw,
  kClsScore,
  kValidRaw,
  kValidScore,
  kEyeScore
};

inline constexpr BlobSpec kBlobs[] = {
    {"data", 64, 64, 1, 2, -1},
    {"eye_vgg/conv1_0", 32, 32, 8, 2, -1},
    {"eye_vgg/conv1_1", 32, 32, 8, 2, -1},
    {"eye_vgg/conv2_0", 16, 16, 16, 2, -1},
    {"eye_vgg/conv2_1", 16, 16, 16, 2, -1},
    {"eye_vgg/conv3_0", 8, 8, 32, 2, -1},
    {"eye_vgg/conv3_1", 8, 8, 32, 2, -1},
    {"eye_vgg/conv3_2", 8, 8, 32, 2, -1},
    {"eye_vgg/conv3_3", 8, 8, 32, 2, -1},
    {"eye_vgg/conv4_0", 4, 4, 64, 2, -1},
    {"eye_vgg/conv4_1", 4, 4, 64, 2, -1},
    {"eye_vgg/conv4_2", 4, 4, 64, 2, -1},
    {"eye_vgg/conv4_3", 4, 4, 64, 2, -1},
    {"openclose/ip1", 1, 1, 128, 2, -1},
    {"openclose/ip2", 1, 1, 128, 2, -1},
    {"openclose/ip3", 1, 1, 4, 2, -1},
    {"ip3_cls", 1, 1, 2, 2, -1},
    {"ip3_valid", 1, 1, 2, 2, -1},
    {"cls_raw", 1, 1, 2, 2, -1},
    {"cls_score", 1, 1, 2, 2, -1},
    {"valid_raw", 1, 1, 2, 2, -1},
    {"valid_score", 1, 1, 2, 2, -1},
    {"eye_score", 1, 1, 4, 2, -1},
};

inline constexpr LayerSpec kLayers[] = {
    Conv("eye_vgg/conv1_0", kData, kC10, 3, 2, 1, 1, 8),
    PRelu("eye_vgg/conv1_0/bn/relu", kC10, 8),
    Conv("eye_vgg/conv1_1", kC10, kC11, 3, 1, 1, 8, 8),
    PRelu("eye_vgg/conv1_1/bn/relu", kC11, 8),
    Conv("eye_vgg/conv2_0", kC11, kC20, 3, 2, 1, 8, 16),
    PRelu("eye_vgg/conv2_0/bn/relu", kC20, 16),
    Conv("eye_vgg/conv2_1", kC20, kC21, 3, 1, 1, 16, 16),
    PRelu("eye_vgg/conv2_1/bn/relu", kC21, 16),
    Conv("eye_vgg/conv3_0", kC21, kC30, 3, 2, 1, 16, 32),
    PRelu("eye_vgg/conv3_0/bn/relu", kC30, 32),
    Conv("eye_vgg/conv3_1", kC30, kC31, 3, 1, 1, 32, 32),
    PRelu("eye_vgg/conv3_1/bn/relu", kC31, 32),
    Conv("eye_vgg/conv3_2", kC31, kC32, 3, 1, 1, 32, 32),
    PRelu("eye_vgg/conv3_2/bn/relu", kC32, 32),
    Conv("eye_vgg/conv3_3", kC32, kC33, 3, 1, 1, 32, 32),
    PRelu("eye_vgg/conv3_3/bn/relu", kC33, 32),
    Conv("eye_vgg/conv4_0", kC33, kC40, 3, 2, 1, 32, 64),
    PRelu("eye_vgg/conv4_0/bn/relu", kC40, 64),
    Conv("eye_vgg/conv4_1", kC40, kC41, 3, 1, 1, 64, 64),
    PRelu("eye_vgg/conv4_1/bn/relu", kC41, 64),
    Conv("eye_vgg/conv4_2", kC41, kC42, 3, 1, 1, 64, 64),
    PRelu("eye_vgg/conv4_2/bn/relu", kC42, 64),
    Conv("eye_vgg/conv4_3", kC42, kC43, 3, 1, 1, 64, 64),
    PRelu("eye_vgg/conv4_3/bn/relu", kC43, 64),
    Fc("openclose/ip1", kC43, kIp1, 1024, 128),
    PRelu("openclose/ip1/relu", kIp1, 128),
    Fc("openclose/ip2", kIp1, kIp2, 128, 128),
    PRelu("openclose/ip2/relu", kIp2, 128),
    Fc("openclose/ip3", kIp2, kIp3, 128, 4),
    Slice2("slice_output", kIp3, kCls, kValid, 1, 2),
    Softmax("cls_raw", kCls, kClsRaw),
    Sum2("cls_score", kClsRaw, kClsRaw, kClsScore, 10.0f, 0.0f),
    Softmax("valid_raw", kValid, kValidRaw),
    Sum2("valid_score", kValidRaw, kValidRaw, kValidScore, 10.0f, 0.0f),
    Concat2("eye_score", kClsScore, kValidScore, kEyeScore, 2),
};

inline constexpr int16_t kOutputs[] = {kEyeScore};

// One channel; sides 49 to 64 all reach the 4 x 4 x 64 map that the first fully connected
// layer's 1024 inputs expect.
inline bool validInput(uint32_t w, uint32_t h, uint32_t c, uint32_t n) {
  return c == 1 && n >= 1 && w >= 49 && w <= 64 && h >= 49 && h <= 64;
}

inline constexpr NetSpec kSpec = {"M_Align_Ulbrask_Eye_State_Analysis_align",
                                  "eye_state",
                                  kBlobs,
                                  23,
                                  kLayers,
                                  35,
                                  kOutputs,
                                  1,
                                  71808,
                                  validInput};

static_assert(storedFloats(kLayers, 35, ArrayRole::Filter, LayerKind::Convolution) == 165384,
              "eye state filter floats");
static_assert(storedFloats(kLayers, 35, ArrayRole::Bias, LayerKind::Convolution) == 432,
              "eye state convolution bias floats");
static_assert(storedFloats(kLayers, 35, ArrayRole::Slope, LayerKind::PReLU) == 688,
              "eye state slopes");
static_assert(storedFloats(kLayers, 35, ArrayRole::FcWeights, LayerKind::InnerProduct) == 147968,
              "eye state FC weight floats");
static_assert(storedFloats(kLayers, 35, ArrayRole::Bias, LayerKind::InnerProduct) == 260,
              "eye state FC bias floats");
static_assert(defaultBlobBytes(kBlobs, 23) == 329888, "eye state blob bytes at the default input");

}  // namespace eye_state
}  // namespace nets
}  // namespace hardcode

#endif
