// Anti-spoofing: a stem of three convolutions and a max pooling, six inception-residual blocks
// (two each at 28, 14 and 7 for a 224 input) generated from the block table, two average
// poolings down to 1x1, three fully connected layers and a softmax over the two classes.
#ifndef OV_SDK_MODEL_HARDCODE_NETS_ANTISPOOF_LAYOUT_H
#define OV_SDK_MODEL_HARDCODE_NETS_ANTISPOOF_LAYOUT_H

#include "hardcode/net_layout.h"

namespace hardcode {
namespace nets {
namespace antispoof {

constexpr int kBlobCount = 71;
constexpr int kLayerCount = 114;

// Names of one block: P followed by each suffix; the sum is named P itself.
struct BlockNames {
  const char *conv1a, *conv1a_relu, *conv1b, *conv1b_relu, *conv2b, *conv2b_relu, *conv1c,
      *conv1c_relu, *conv2c, *conv2c_relu, *conv3c, *conv3c_relu, *concat, *conv, *proj, *sum,
      *relu;
};
#define OV_ANTISPOOF_BLOCK_NAMES(P)                                                         \
  {                                                                                         \
    P "_conv1a_1x1", P "_conv1a_1x1_bn_relu", P "_conv1b_1x1", P "_conv1b_1x1_bn_relu",     \
        P "_conv2b_3x3", P "_conv2b_3x3_bn_relu", P "_conv1c_1x1", P "_conv1c_1x1_bn_relu", \
        P "_conv2c_3x3", P "_conv2c_3x3_bn_relu", P "_conv3c_3x3", P "_conv3c_3x3_bn_relu", \
        P "_concat", P "_conv_1x1", P "_conv_proj_1x1", P, P "_relu"                        \
  }

// One row of the block table. Each block's input is the previous block's output (the stem's
// pooling for the first).
struct Block {
  BlockNames names;
  uint32_t side_in, cin, stride, c1, c2, cout;
  bool projection;     // 1x1 projection shortcut, else identity
  bool own_relu_tops;  // the three rectified branch ends are blobs of their own
};

inline constexpr Block kBlocks[] = {
    {OV_ANTISPOOF_BLOCK_NAMES("inception_res_a1"), 28, 96, 1, 24, 48, 250, true, true},
    {OV_ANTISPOOF_BLOCK_NAMES("inception_res_a2"), 28, 250, 1, 24, 48, 250, false, false},
    {OV_ANTISPOOF_BLOCK_NAMES("inception_res_b1"), 28, 250, 2, 24, 48, 68, true, false},
    {OV_ANTISPOOF_BLOCK_NAMES("inception_res_b2"), 14, 68, 1, 24, 48, 68, false, false},
    {OV_ANTISPOOF_BLOCK_NAMES("inception_res_d1"), 14, 68, 2, 48, 96, 250, true, false},
    {OV_ANTISPOOF_BLOCK_NAMES("inception_res_d2"), 7, 250, 1, 82, 164, 250, false, false},
};
constexpr int kBlockCount = 6;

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

constexpr LayerSpec Concat3(const char* name, int16_t a, int16_t b, int16_t c, int16_t top) {
  return LayerSpec{LayerKind::Concat,
                   name,
                   {a, b, c, -1},
                   {top, -1},
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   1,
                   0,
                   0,
                   0,
                   0,
                   0,
                   {0, 0, 0, 0},
                   2,
                   0,
                   {0, 0, 0},
                   {0, 0, 0, 0}};
}

// The 17 layers of one block (16 without a projection; the last block's closing ReLU moves
// into the head). Returns the block's output blob.
constexpr int16_t addBlock(Tables& t, const Block& b, int16_t x, bool last) {
  const BlockNames& n = b.names;
  const uint32_t in = b.side_in, out = (b.side_in - 1) / b.stride + 1, s = b.stride;
  const int16_t c1a = t.blob(n.conv1a, out, b.c1);
  t.layer(Conv(n.conv1a, x, c1a, 1, s, 0, b.cin, b.c1));
  const int16_t r1a = b.own_relu_tops ? t.blob(n.conv1a_relu, out, b.c1) : c1a;
  t.layer(Relu(n.conv1a_relu, c1a, r1a));
  const int16_t c1b = t.blob(n.conv1b, in, b.c2);
  t.layer(Conv(n.conv1b, x, c1b, 1, 1, 0, b.cin, b.c2));
  t.layer(Relu(n.conv1b_relu, c1b, c1b));
  const int16_t c2b = t.blob(n.conv2b, out, b.c2);
  t.layer(Conv(n.conv2b, c1b, c2b, 3, s, 1, b.c2, b.c2));
  const int16_t r2b = b.own_relu_tops ? t.blob(n.conv2b_relu, out, b.c2) : c2b;
  t.layer(Relu(n.conv2b_relu, c2b, r2b));
  const int16_t c1c = t.blob(n.conv1c, in, b.c2);
  t.layer(Conv(n.conv1c, x, c1c, 1, 1, 0, b.cin, b.c2));
  t.layer(Relu(n.conv1c_relu, c1c, c1c));
  const int16_t c2c = t.blob(n.conv2c, in, b.c2);
  t.layer(Conv(n.conv2c, c1c, c2c, 3, 1, 1, b.c2, b.c2));
  t.layer(Relu(n.conv2c_relu, c2c, c2c));
  const int16_t c3c = t.blob(n.conv3c, out, b.c2);
  t.layer(Conv(n.conv3c, c2c, c3c, 3, s, 1, b.c2, b.c2));
  const int16_t r3c = b.own_relu_tops ? t.blob(n.conv3c_relu, out, b.c2) : c3c;
  t.layer(Relu(n.conv3c_relu, c3c, r3c));
  const uint32_t cat_c = b.c1 + 2 * b.c2;
  const int16_t cat = t.blob(n.concat, out, cat_c);
  t.layer(Concat3(n.concat, r1a, r2b, r3c, cat));
  const int16_t conv = t.blob(n.conv, out, b.cout);
  t.layer(Conv(n.conv, cat, conv, 1, 1, 0, cat_c, b.cout));
  int16_t shortcut = x;
  if (b.projection) {
    shortcut = t.blob(n.proj, out, b.cout);
    t.layer(Conv(n.proj, x, shortcut, 1, s, 0, b.cin, b.cout));
  }
  const int16_t sum = t.blob(n.sum, out, b.cout);
  t.layer(Sum2(n.sum, conv, shortcut, sum, 1.0f, 1.0f));
  if (!last) t.layer(Relu(n.relu, sum, sum));
  return sum;
}

constexpr Tables build() {
  Tables t{};
  const int16_t data = t.blob("data", 224, 3);
  const int16_t c11 = t.blob("conv1_1", 112, 24);
  t.layer(Conv("conv1_1", data, c11, 3, 2, 1, 3, 24));
  t.layer(Relu("conv1_1_bn_relu", c11, c11));
  const int16_t c12 = t.blob("conv1_2", 112, 12);
  t.layer(Conv("conv1_2", c11, c12, 3, 1, 1, 24, 12));
  t.layer(Relu("conv1_2_bn_relu", c12, c12));
  const int16_t c13 = t.blob("conv1_3", 56, 96);
  t.layer(Conv("conv1_3", c12, c13, 3, 2, 1, 12, 96));
  t.layer(Relu("conv1_3_bn_relu", c13, c13));
  const int16_t pool = t.blob("pool1_3x3_s2", 28, 96);
  t.layer(Pool("pool1_3x3_s2", c13, pool, 0, 3, 2, 0));

  int16_t x = pool;
  for (int i = 0; i < kBlockCount; ++i) x = addBlock(t, kBlocks[i], x, i == kBlockCount - 1);

  // The last block's ReLU acts on the first pooled map, not on the block's sum.
  const int16_t ap = t.blob("inception_res_d2_ave_pool", 3, 250);
  t.layer(Pool("inception_res_d2_ave_pool", x, ap, 2, 3, 2, 0));
  t.layer(Relu("inception_res_d2_relu", ap, ap));
  const int16_t ap2 = t.blob("ave_pool", 1, 250);
  t.layer(Pool("ave_pool", ap, ap2, 2, 3, 1, 0));
  const int16_t fc1 = t.blob("fc_ip1", 1, 196);
  t.layer(Fc("fc_ip1", ap2, fc1, 250, 196));
  t.layer(Relu("relu_ip1", fc1, fc1));
  const int16_t fc2 = t.blob("fc_ip2", 1, 100);
  t.layer(Fc("fc_ip2", fc1, fc2, 196, 100));
  t.layer(Relu("relu_ip2", fc2, fc2));
  const int16_t cls = t.blob("classifier2", 1, 2);
  t.layer(Fc("classifier2", fc2, cls, 100, 2));
  t.output = t.blob("softmax", 1, 2);
  t.layer(Softmax("softmax", cls, t.output));
  return t;
}

inline constexpr Tables kTables = build();
inline constexpr int16_t kOutputs[] = {kTables.output};

// Three channels and sides 165 to 228: exactly these bring "ave_pool" to the 1 x 1 x 250 that
// the first fully connected layer's weights expect.
inline bool validInput(uint32_t w, uint32_t h, uint32_t c, uint32_t n) {
  return c == 3 && n >= 1 && w >= 165 && w <= 228 && h >= 165 && h <= 228;
}

inline constexpr NetSpec kSpec = {"M_Liveness_Antispoofing_General_caffe_model",
                                  "antispoof",
                                  kTables.blobs,
                                  kBlobCount,
                                  kTables.layers,
                                  kLayerCount,
                                  kOutputs,
                                  1,
                                  541760,
                                  validInput};

constexpr int countKind(LayerKind kind) {
  int n = 0;
  for (const LayerSpec& l : kTables.layers) n += l.kind == kind;
  return n;
}
constexpr int layerIndex(const char* name) {
  for (int i = 0; i < kLayerCount; ++i) {
    const char* a = kTables.layers[i].name;
    const char* b = name;
    while (*a && *a == *b) ++a, ++b;
    if (*a == *b) return i;
  }
  return -1;
}

static_assert(kTables.blob_count == kBlobCount && kTables.layer_count == kLayerCount,
              "anti-spoofing blob and layer counts");
static_assert(countKind(LayerKind::Convolution) == 48 && countKind(LayerKind::ReLU) == 47 &&
                  countKind(LayerKind::Concat) == 6 && countKind(LayerKind::Eltwise) == 6 &&
                  countKind(LayerKind::Pooling) == 3 && countKind(LayerKind::InnerProduct) == 3 &&
                  countKind(LayerKind::Softmax) == 1,
              "anti-spoofing layer kinds");
static_assert(filterFloats(kTables.layers[layerIndex("conv1_1")]) == 648 &&
                  filterFloats(kTables.layers[layerIndex("inception_res_d2_conv1a_1x1")]) ==
                      21000 &&
                  filterFloats(kTables.layers[layerIndex("inception_res_d2_conv_1x1")]) == 103320,
              "anti-spoofing packed filter sizes");
static_assert(storedFloats(kTables.layers, kLayerCount, ArrayRole::Filter,
                           LayerKind::Convolution) == 1735392,
              "anti-spoofing filter floats");
static_assert(storedFloats(kTables.layers, kLayerCount, ArrayRole::Bias, LayerKind::Convolution) ==
                  4322,
              "anti-spoofing convolution bias floats");
static_assert(storedFloats(kTables.layers, kLayerCount, ArrayRole::FcWeights,
                           LayerKind::InnerProduct) == 69392,
              "anti-spoofing FC weight floats");
static_assert(storedFloats(kTables.layers, kLayerCount, ArrayRole::Bias, LayerKind::InnerProduct) ==
                  298,
              "anti-spoofing FC bias floats");
static_assert(storedFloats(kTables.layers, kLayerCount, ArrayRole::Slope, LayerKind::ReLU) == 47,
              "anti-spoofing slopes");
static_assert(defaultBlobBytes(kTables.blobs, kBlobCount) == 12659080,
              "anti-spoofing blob bytes at the default input");

}  // namespace antispoof
}  // namespace nets
}  // namespace hardcode

#endif
