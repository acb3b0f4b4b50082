// Occlusion-aware landmarks: a 5x5 stride-2 convolution and five 3x3 convolutions with PReLUs
// and average poolings down to a 4 x 4 map, then three heads (212 landmark values, a value
// pair per point, a two-way face score scaled by 10).
#ifndef OV_SDK_MODEL_HARDCODE_NETS_OCCLUSION_LAYOUT_H
#define OV_SDK_MODEL_HARDCODE_NETS_OCCLUSION_LAYOUT_H

#include "hardcode/net_layout.h"

namespace hardcode {
namespace nets {
namespace occlusion {

enum : int16_t {
  kData,
  kConv11,
  kPool1,
  kConv21,
  kConv22,
  kPool2,
  kConv31,
  kConv32,
  kPool3,
  kConv41,
  kConv42,
  kPool4,
  kIp3,
  kConv42NewCls,
  kPool4NewCls,
  kIp3NewCls,
  kIp3NewClsReshape,
  kConv42Cls,
  kPool4Cls,
  kIp3Cls,
  kResult,
  kFaceScoreRaw,
  kFaceScore
};

inline constexpr BlobSpec kBlobs[] = {
    {"data", 112, 112, 1, 1, -1},
    {"conv1_1", 54, 54, 8, 1, -1},
    {"pool1", 27, 27, 8, 1, -1},
    {"conv2_1", 25, 25, 16, 1, -1},
    {"conv2_2", 23, 23, 16, 1, -1},
    {"pool2", 12, 12, 16, 1, -1},
    {"conv3_1", 10, 10, 48, 1, -1},
    {"conv3_2", 8, 8, 48, 1, -1},
    {"pool3", 4, 4, 48, 1, -1},
    {"conv4_1", 4, 4, 80, 1, -1},
    {"conv4_2", 4, 4, 80, 1, -1},
    {"pool4", 1, 1, 80, 1, -1},
    {"ip3", 1, 1, 212, 1, -1},
    {"conv4_2_newcls", 4, 4, 40, 1, -1},
    {"pool4_newcls", 1, 1, 40, 1, -1},
    {"ip3_newcls", 1, 1, 212, 1, -1},
    {"ip3_newcls_reshape", 1, 2, 106, 1, kIp3NewCls},
    {"conv4_2_cls", 4, 4, 40, 1, -1},
    {"pool4_cls", 1, 1, 40, 1, -1},
    {"ip3_cls", 1, 1, 2, 1, -1},
    {"result", 1, 1, 212, 1, -1},
    {"face_score_raw", 1, 1, 2, 1, -1},
    {"face_score", 1, 1, 2, 1, -1},
};

inline constexpr LayerSpec kLayers[] = {
    Conv("conv1_1_new", kData, kConv11, 5, 2, 0, 1, 8),
    PRelu("relu_conv1_1_new", kConv11, 8),
    Pool("pool1", kConv11, kPool1, 2, 2, 2, 0),
    Conv("conv2_1_new_new", kPool1, kConv21, 3, 1, 0, 8, 16),
    PRelu("relu_conv2_1_new", kConv21, 16),
    Conv("conv2_2_new_new", kConv21, kConv22, 3, 1, 0, 16, 16),
    PRelu("relu_conv2_2_new", kConv22, 16),
    Pool("pool2", kConv22, kPool2, 2, 2, 2, 0),
    Conv("conv3_1_new", kPool2, kConv31, 3, 1, 0, 16, 48),
    PRelu("relu_conv3_1", kConv31, 48),
    Conv("conv3_2", kConv31, kConv32, 3, 1, 0, 48, 48),
    PRelu("relu_conv3_2", kConv32, 48),
    Pool("pool3", kConv32, kPool3, 2, 2, 2, 0),
    Conv("conv4_1", kPool3, kConv41, 3, 1, 1, 48, 80),
    PRelu("relu_conv4_1", kConv41, 80),
    Conv("conv4_2_new", kConv41, kConv42, 3, 1, 1, 80, 80),
    PRelu("relu_conv4_2_new", kConv42, 80),
    Pool("pool4", kConv42, kPool4, 2, 4, 1, 0),
    Fc("ip3_new", kPool4, kIp3, 80, 212),
    Conv("conv4_2_newcls", kConv41, kConv42NewCls, 3, 1, 1, 80, 40),
    PRelu("relu_conv4_2_newcls", kConv42NewCls, 40),
    Pool("pool4_newcls", kConv42NewCls, kPool4NewCls, 2, 4, 1, 0),
    Fc("ip3_newcls", kPool4NewCls, kIp3NewCls, 40, 212),
    Reshape("reshape_ip3", kIp3NewCls, kIp3NewClsReshape, 0, 106, 2, 1),
    Conv("conv4_2_cls", kConv41, kConv42Cls, 3, 1, 1, 80, 40),
    PRelu("relu_conv4_2_cls", kConv42Cls, 40),
    Pool("pool4_cls", kConv42Cls, kPool4Cls, 2, 4, 1, 0),
    Fc("ip3_cls", kPool4Cls, kIp3Cls, 40, 2),
    Sum2("result", kIp3, kIp3, kResult, 1.0f, 0.0f),
    Softmax("face_score_raw", kIp3Cls, kFaceScoreRaw),
    Sum2("face_score", kFaceScoreRaw, kFaceScoreRaw, kFaceScore, 10.0f, 0.0f),
};

// Output order: the score, the per-point pairs, the landmarks. Packs name their outputs where
// an algorithm wants another order.
inline constexpr int16_t kOutputs[] = {kFaceScore, kIp3NewClsReshape, kResult};

// One channel; exactly the sides 101 to 116 bring the three heads to 4 x 4 maps, which their
// 4 x 4 poolings take to the fully connected layers' inputs.
inline bool validInput(uint32_t w, uint32_t h, uint32_t c, uint32_t n) {
  return c == 1 && n >= 1 && w >= 101 && w <= 116 && h >= 101 && h <= 116;
}

inline constexpr NetSpec kSpec = {"M_Align_occlusion_106_align",
                                  "occlusion",
                                  kBlobs,
                                  23,
                                  kLayers,
                                  31,
                                  kOutputs,
                                  3,
                                  88192,
                                  validInput};

static_assert(storedFloats(kLayers, 31, ArrayRole::Filter, LayerKind::Convolution) == 181064,
              "occlusion filter floats");
static_assert(storedFloats(kLayers, 31, ArrayRole::Bias, LayerKind::Convolution) == 376,
              "occlusion convolution bias floats");
static_assert(storedFloats(kLayers, 31, ArrayRole::Slope, LayerKind::PReLU) == 376,
              "occlusion slopes");
static_assert(storedFloats(kLayers, 31, ArrayRole::FcWeights, LayerKind::InnerProduct) == 25600,
              "occlusion FC weight floats");
static_assert(storedFloats(kLayers, 31, ArrayRole::Bias, LayerKind::InnerProduct) == 426,
              "occlusion FC bias floats");
static_assert(defaultBlobBytes(kBlobs, 23) == 303016, "occlusion blob bytes at the default input");

}  // namespace occlusion
}  // namespace nets
}  // namespace hardcode

#endif
