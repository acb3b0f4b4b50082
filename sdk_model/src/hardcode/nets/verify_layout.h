// Verification features: a 3x3 stride-2 stem, seventeen inverted-residual blocks (1x1
// expansion, 3x3 depthwise, 1x1 linear projection, a sum with the input where the shapes agree)
// generated from the block table, a 1x1 convolution to 239 channels, a global average pooling
// and one fully connected layer to the 128 feature values.
#ifndef OV_SDK_MODEL_HARDCODE_NETS_VERIFY_LAYOUT_H
#define OV_SDK_MODEL_HARDCODE_NETS_VERIFY_LAYOUT_H

#include "hardcode/net_layout.h"

namespace hardcode {
namespace nets {
namespace verify {

constexpr int kBlobCount = 66;
constexpr int kLayerCount = 101;

// Names of one block: layers P followed by each suffix; a convolution's top adds "_bn".
struct BlockNames {
  const char *conv1, *conv1_relu, *conv2, *conv2_relu, *conv3, *add, *conv1_bn, *conv2_bn,
      *conv3_bn;
};
#define OV_VERIFY_BLOCK_NAMES(P)                                                                   \
  {                                                                                                \
    P "_conv1", P "_conv1_relu", P "_conv2", P "_conv2_relu", P "_conv3", P "_add", P "_conv1_bn", \
        P "_conv2_bn", P "_conv3_bn"                                                               \
  }

// One row of the block table. Each block's input is the previous block's output (the stem's
// for the first).
struct Block {
  BlockNames names;
  uint32_t side_in, cin, expand, stride, cout;
  bool sum;
  int32_t projection_algorithm;  // 3 direct, 2 im2col on the raw filter
};

inline constexpr Block kBlocks[] = {
    {OV_VERIFY_BLOCK_NAMES("resx1"), 112, 8, 16, 1, 16, false, 3},
    {OV_VERIFY_BLOCK_NAMES("resx2"), 112, 16, 83, 2, 16, false, 3},
    {OV_VERIFY_BLOCK_NAMES("resx3"), 56, 16, 109, 1, 16, true, 3},
    {OV_VERIFY_BLOCK_NAMES("resx4"), 56, 16, 216, 2, 32, false, 3},
    {OV_VERIFY_BLOCK_NAMES("resx5"), 28, 32, 301, 1, 32, true, 3},
    {OV_VERIFY_BLOCK_NAMES("resx6"), 28, 32, 283, 1, 32, true, 3},
    {OV_VERIFY_BLOCK_NAMES("resx7"), 28, 32, 267, 1, 64, false, 3},
    {OV_VERIFY_BLOCK_NAMES("resx8"), 28, 64, 410, 1, 64, true, 3},
    {OV_VERIFY_BLOCK_NAMES("resx9"), 28, 64, 405, 1, 64, true, 3},
    {OV_VERIFY_BLOCK_NAMES("resx10"), 28, 64, 376, 1, 64, true, 3},
    {OV_VERIFY_BLOCK_NAMES("resx11"), 28, 64, 526, 2, 96, false, 3},
    {OV_VERIFY_BLOCK_NAMES("resx12"), 14, 96, 663, 1, 96, true, 3},
    {OV_VERIFY_BLOCK_NAMES("resx13"), 14, 96, 625, 1, 96, true, 3},
    {OV_VERIFY_BLOCK_NAMES("resx14"), 14, 96, 706, 2, 160, false, 2},
    {OV_VERIFY_BLOCK_NAMES("resx15"), 7, 160, 889, 1, 160, true, 2},
    {OV_VERIFY_BLOCK_NAMES("resx16"), 7, 160, 769, 1, 160, true, 2},
    {OV_VERIFY_BLOCK_NAMES("resx17"), 7, 160, 813, 1, 320, false, 2},
};
constexpr int kBlockCount = 17;

struct Tables {
  BlobSpec blobs[kBlobCount];
  LayerSpec layers[kLayerCount];
  int blob_count;
  int layer_count;
  int16_t output;

  constexpr int16_t blob(const char* name, uint32_t side, uint32_t c) {
    blobs[blob_count] = BlobSpec{name, side, side, c, 1, -1};
    return int16_t(blob_count++);
  }
  constexpr void layer(const LayerSpec& l) { layers[layer_count++] = l; }
};

// The 6 layers of one block (5 without a sum). Returns the block's output blob.
constexpr int16_t addBlock(Tables& t, const Block& b, int16_t x) {
  const BlockNames& n = b.names;
  const uint32_t in = b.side_in, out = (b.side_in - 1) / b.stride + 1;
  const int16_t c1 = t.blob(n.conv1_bn, in, b.expand);
  t.layer(Conv(n.conv1, x, c1, 1, 1, 0, b.cin, b.expand));
  t.layer(Relu(n.conv1_relu, c1, c1));
  const int16_t c2 = t.blob(n.conv2_bn, out, b.expand);
  t.layer(Conv(n.conv2, c1, c2, 3, b.stride, 1, b.expand, b.expand, b.expand));
  t.layer(Relu(n.conv2_relu, c2, c2));
  const int16_t c3 = t.blob(n.conv3_bn, out, b.cout);
  t.layer(Conv(n.conv3, c2, c3, 1, 1, 0, b.expand, b.cout, 1, b.projection_algorithm));
  if (!b.sum) return c3;
  const int16_t add = t.blob(n.add, out, b.cout);
  t.layer(Sum2(n.add, x, c3, add, 1.0f, 1.0f));  // the shortcut first: its shape is the top's
  return add;
}

constexpr Tables build() {
  Tables t{};
  const int16_t data = t.blob("data", 224, 3);
  const int16_t c1 = t.blob("conv1_bn", 112, 8);
  t.layer(Conv("conv1", data, c1, 3, 2, 1, 3, 8));
  t.layer(Relu("conv1_relu", c1, c1));
  int16_t x = c1;
  for (const Block& b : kBlocks) x = addBlock(t, b, x);
  const int16_t c2 = t.blob("conv2_bn", 7, 239);
  t.layer(Conv("conv2", x, c2, 1, 1, 0, 320, 239));
  t.layer(Relu("conv2_relu", c2, c2));
  const int16_t pool = t.blob("pool_ave", 1, 239);
  t.layer(GlobalPool("pool_ave", c2, pool, 2, 7));
  t.output = t.blob("feature", 1, 128);
  t.layer(Fc("feature_ga", pool, t.output, 239, 128));
  return t;
}

inline constexpr Tables kTables = build();
inline constexpr int16_t kOutputs[] = {kTables.output};

// Three channels and any size: the pooling window follows the final map, so the fully
// connected layer always receives 239 values.
inline bool validInput(uint32_t w, uint32_t h, uint32_t c, uint32_t n) {
  return c == 3 && n >= 1 && w >= 1 && h >= 1;
}

inline constexpr NetSpec kSpec = {"M_Verify_Mobilenetv2Pruned_RGB_net_001",
                                  "verify",
                                  kTables.blobs,
                                  kBlobCount,
                                  kTables.layers,
                                  kLayerCount,
                                  kOutputs,
                                  1,
                                  1280000,
                                  validInput};

// Stored filter floats by form: direct (id 3, group 1), depthwise 4-channel blocks, raw (id 2).
enum class FilterForm { Direct, Depthwise, Raw };
constexpr uint64_t filterFloatsOf(FilterForm form) {
  uint64_t sum = 0;
  for (const LayerSpec& l : kTables.layers) {
    if (l.kind != LayerKind::Convolution) continue;
    const FilterForm f = l.algorithm == KL_CONV_ALGO_IM2COL ? FilterForm::Raw
                         : isDepthwise(l)                   ? FilterForm::Depthwise
                                                            : FilterForm::Direct;
    if (f == form) sum += filterFloats(l);
  }
  return sum;
}
constexpr int countKind(LayerKind kind) {
  int n = 0;
  for (const LayerSpec& l : kTables.layers) n += l.kind == kind;
  return n;
}
constexpr bool sumsWhereShapesAgree() {
  for (const Block& b : kBlocks)
    if (b.sum != (b.stride == 1 && b.cin == b.cout)) return false;
  for (int i = 1; i < kBlockCount; ++i)
    if (kBlocks[i].cin != kBlocks[i - 1].cout ||
        kBlocks[i].side_in != (kBlocks[i - 1].side_in - 1) / kBlocks[i - 1].stride + 1)
      return false;
  return true;
}

static_assert(kTables.blob_count == kBlobCount && kTables.layer_count == kLayerCount,
              "verification blob and layer counts");
static_assert(countKind(LayerKind::Convolution) == 53 && countKind(LayerKind::ReLU) == 36 &&
                  countKind(LayerKind::Eltwise) == 10 && countKind(LayerKind::Pooling) == 1 &&
                  countKind(LayerKind::InnerProduct) == 1,
              "verification layer kinds");
static_assert(sumsWhereShapesAgree(), "verification block table");
static_assert(filterFloats(kTables.layers[0]) == 216, "conv1 packed filter");
static_assert(filterFloatsOf(FilterForm::Direct) == 1106648, "verification direct filter floats");
static_assert(filterFloatsOf(FilterForm::Depthwise) == 67392,
              "verification depthwise filter floats");
static_assert(filterFloatsOf(FilterForm::Raw) == 638400, "verification raw filter floats");
static_assert(storedFloats(kTables.layers, kLayerCount, ArrayRole::Bias, LayerKind::Convolution) ==
                  16649,
              "verification convolution bias floats");
static_assert(storedFloats(kTables.layers, kLayerCount, ArrayRole::FcWeights,
                           LayerKind::InnerProduct) == 30720,
              "verification FC weight floats");
static_assert(storedFloats(kTables.layers, kLayerCount, ArrayRole::Bias, LayerKind::InnerProduct) ==
                  128,
              "verification FC bias floats");
static_assert(storedFloats(kTables.layers, kLayerCount, ArrayRole::Slope, LayerKind::ReLU) == 36,
              "verification slopes");
static_assert(defaultBlobBytes(kTables.blobs, kBlobCount) == 36441592,
              "verification blob bytes at the default input");

}  // namespace verify
}  // namespace nets
}  // namespace hardcode

#endif
