// The compiled-in verification feature network: its blob table, lookups, the pooling window
// that follows the input, buffer growth, batches, and agreement with the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../hc_test_util.h"
#include "equivalence.h"
#include "hardcode/nets/verify_layout.h"

namespace {

using hctest::Instance;
namespace vf = hardcode::nets::verify;
const char* const kName = "M_Verify_Mobilenetv2Pruned_RGB_net_001";

// Under the sanitizers and qemu every forward is slow: small sides there.
#if defined(__SANITIZE_ADDRESS__) || defined(__arm__)
constexpr bool kLight = true;
#else
// Light mode leaves out the forward at the default size, uses side 40 for the batch test and gives
// the engine comparison two small shapes. The 112 x 112 case runs in both modes.
constexpr bool kLight = false;
#endif

// Takes the current address of every blob buffer in table order, so two snapshots compared element
// by element show which buffers a shape change replaced.
std::vector<float*> buffers(Instance& net) {
  std::vector<float*> v;
  for (const hardcode::BlobSpec& b : vf::kTables.blobs) {
    float* p = nullptr;
    net.t.getTensorByName(net.c(), b.name, &p, nullptr);
    v.push_back(p);
  }
  return v;
}

TEST(VerifyNet, BlobTableAndLookupsAtTheDefaultInput) {
  Instance net(kName);
  ASSERT_TRUE(net.ok);
  HardcodeNetContext* c = net.c();
  uint64_t total = 0;
  for (const hardcode::BlobSpec& b : vf::kTables.blobs) {
    TensorDesc d{};
    ASSERT_EQ(net.t.getTensorByName(c, b.name, nullptr, &d), 0) << b.name;
    hctest::expectDims(d, b.w, b.h, b.c, b.n);
    total += d.bytes;
  }
  EXPECT_EQ(total, 36441592u);
  // The blobs' own buffers have indices 0 to kBlobCount - 1, so this index is one more buffer
  // after them, with a capacity in bytes.
  EXPECT_GE(hardcode::bufferCapacity(c, vf::kBlobCount), 1280000u);
  TensorDesc d{};
  net.blob("resx2_conv1_bn", &d);
  EXPECT_EQ(d.bytes, 4164608u);
  net.blob("conv2_bn", &d);
  hctest::expectDims(d, 7, 7, 239, 1);

  float *p = nullptr, *q = nullptr;
  // A layer name is not a blob name: "conv1" and "conv1_relu" both leave their result in the blob
  // "conv1_bn". The tensor lookup therefore answers 16, while the layer lookup below finds that
  // shared buffer.
  EXPECT_EQ(net.t.getTensorByName(c, "conv1_relu", &p, &d), 16);
  EXPECT_EQ(net.t.getTensorByName(c, "conv1", &p, &d), 16);
  ASSERT_EQ(net.t.getTensorByName(c, "conv1_bn", &q, nullptr), 0);
  for (const char* layer : {"conv1", "conv1_relu"}) {
    // Cleared on each round so that a pointer left from the previous layer cannot make the
    // comparison pass.
    p = nullptr;
    ASSERT_EQ(net.t.getLayerByName(c, layer, 0, &p, &d), 0) << layer;
    EXPECT_EQ(p, q) << layer;
    hctest::expectDims(d, 112, 112, 8, 1);
  }
  // Same split at the end of the network: "feature_ga" is the layer, "feature" the blob it fills,
  // and that blob is also output 0.
  EXPECT_EQ(net.t.getTensorByName(c, "feature_ga", &p, &d), 16);
  ASSERT_EQ(net.t.getLayerByName(c, "feature_ga", 0, &p, &d), 0);
  hctest::expectDims(d, 1, 1, 128, 1);
  ASSERT_EQ(net.t.getOutput(c, 0, &q, nullptr), 0);
  EXPECT_EQ(p, q);
  ASSERT_EQ(net.t.getTensorByName(c, "feature", &q, nullptr), 0);
  EXPECT_EQ(p, q);
  // A known layer or output list with an index past its end answers 8, unlike the 16 for an
  // unknown tensor name.
  EXPECT_EQ(net.t.getLayerByName(c, "feature_ga", 1, &p, &d), 8);
  EXPECT_EQ(net.t.getOutput(c, 1, &p, &d), 8);
  int layers = 0;
  for (const hardcode::LayerSpec& l : vf::kTables.layers)
    layers += net.t.getLayerByName(c, l.name, 0, nullptr, nullptr) == 0;
  EXPECT_EQ(layers, 101);
}

// "pool_ave" is the mean of each channel of "conv2_bn" whatever the final map's size.
void expectGlobalMean(Instance& net, uint32_t side, uint32_t batch) {
  TensorDesc d{};
  const std::vector<float> map = net.blob("conv2_bn", &d);
  hctest::expectDims(d, side, side, 239, batch);
  const std::vector<float> pooled = net.blob("pool_ave", &d);
  hctest::expectDims(d, 1, 1, 239, batch);
  // Channels are stored as whole planes with no padding between them, and batch entries follow
  // each other. With side 7 and batch 1, channel 2 starts at float 98.
  const size_t plane = size_t(side) * side;
  for (size_t ch = 0; ch < 239 * batch; ++ch) {
    double s = 0;
    for (size_t i = 0; i < plane; ++i) s += map[ch * plane + i];
    // The allowed error grows with the mean: 1e-5 near zero, 4e-5 for a mean of 3.
    ASSERT_NEAR(pooled[ch], s / double(plane), 1e-5 * (1 + std::fabs(s / double(plane))))
        << "channel " << ch;
  }
  net.output(0, &d);
  hctest::expectDims(d, 1, 1, 128, batch);
}

TEST(VerifyNet, PoolingWindowFollowsTheInput) {
  Instance net(kName);
  ASSERT_TRUE(net.ok);
  TensorDesc d{};
  if (!kLight) {  // straight after create: the default 224 input with a 7 x 7 window
    float* in = net.input(&d);
    hctest::fillGrid(in, d.count, 1);
    ASSERT_EQ(net.t.forward(net.c()), 0);
    expectGlobalMean(net, 7, 1);
  }
  // Every blob shrinks, so nothing is replaced; then sizes whose final map is 4, 1 and 2.
  const std::vector<float*> before = buffers(net);
  struct Case {
    int w, h;
    uint32_t side;
  };
  // The expected side is the input side divided by 32 and rounded up: 112 gives 4, 33 gives 2,
  // while 17 and 1 give 1. The default 224 gives 7 in the same way.
  const Case cases[] = {{112, 112, 4}, {1, 1, 1}, {33, 33, 2}, {17, 17, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.w << "x" << k.h);
    ASSERT_EQ(net.shape(k.w, k.h, 3, 1), 0);
    // Going to a smaller shape must keep every address, including when a later case is larger than
    // the one before it, such as 33 after 1, because the capacity is still there.
    EXPECT_EQ(buffers(net), before);
    float* in = net.input(&d);
    hctest::fillGrid(in, d.count, uint32_t(k.w));
    ASSERT_EQ(net.t.forward(net.c()), 0);
    expectGlobalMean(net, k.side, 1);
  }
  // Other channel counts and inputs above 1 GiB are refused; nothing runs until a valid shape.
  struct Refused {
    int w, h, c, n;
  };
  // The last two are refused for size: 20000 x 20000 x 3 floats take 4.8 billion bytes, more than
  // 32 bits can count, and the batch of 3000 takes 1,806,336,000 bytes, which does fit in 32 bits
  // but is above 1 GiB.
  for (const Refused& r : {Refused{64, 64, 1, 1}, Refused{64, 64, 4, 1},
                           Refused{20000, 20000, 3, 1}, Refused{224, 224, 3, 3000}}) {
    SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << "x" << r.c << "x" << r.n);
    EXPECT_EQ(net.shape(r.w, r.h, r.c, r.n), 8);
    // A refused shape also blocks forward, although an earlier shape was valid and had run.
    EXPECT_EQ(net.t.forward(net.c()), 8);
  }
  EXPECT_EQ(net.t.setInputShape(net.c(), 0, 0, 64, 3, 1), 8);
  // One valid shape is enough to make the same instance usable again.
  ASSERT_EQ(net.shape(33, 33, 3, 1), 0);
  EXPECT_EQ(net.t.forward(net.c()), 0);
}

// Batch 2 doubles every blob: each buffer is replaced, and each entry's feature equals the
// feature of the same image alone.
TEST(VerifyNet, BatchTwoGivesOneFeaturePerEntry) {
  Instance net(kName);
  ASSERT_TRUE(net.ok);
  const int side = kLight ? 40 : 224;
  const size_t image = size_t(side) * side * 3;
  std::vector<float> images(2 * image);
  hctest::fillGrid(images.data(), images.size(), 77);
  std::vector<std::vector<float>> alone;
  TensorDesc d{};
  // The single-image features come first, so they can serve as the reference for the batch run on
  // the same instance.
  ASSERT_EQ(net.shape(side, side, 3, 1), 0);
  for (int b = 0; b < 2; ++b) {
    std::copy(images.begin() + long(b * image), images.begin() + long((b + 1) * image),
              net.input(&d));
    ASSERT_EQ(net.t.forward(net.c()), 0);
    alone.push_back(net.output(0));
  }
  EXPECT_NE(alone[0], alone[1]);  // distinct images give distinct features
  const std::vector<float*> before = buffers(net);
  std::vector<uint64_t> caps;
  // Capacities are recorded before the shape grows, since afterwards the old values can no longer
  // be read.
  for (int i = 0; i < vf::kBlobCount; ++i) caps.push_back(hardcode::bufferCapacity(net.c(), i));
  ASSERT_EQ(net.shape(side, side, 3, 2), 0);
  const std::vector<float*> after = buffers(net);
  for (int i = 0; i < vf::kBlobCount; ++i) {
    TensorDesc bd{};
    net.blob(vf::kTables.blobs[i].name, &bd);
    // Only at side 224 does batch 2 exceed what the default input reserved. Two images of side 40
    // hold 3,200 pixels against 50,176, so light mode cannot expect new buffers and checks just
    // capacity and alignment.
    if (side == 224) {
      EXPECT_NE(after[size_t(i)], before[size_t(i)]) << vf::kTables.blobs[i].name;
      EXPECT_EQ(hardcode::bufferCapacity(net.c(), i), 2 * caps[size_t(i)]);
    }
    EXPECT_GE(hardcode::bufferCapacity(net.c(), i), bd.bytes);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(after[size_t(i)]) % 64, 0u);
  }
  // The input pointer is fetched after the shape change, because one taken earlier could refer to
  // a replaced buffer.
  std::copy(images.begin(), images.end(), net.input(&d));
  ASSERT_EQ(net.t.forward(net.c()), 0);
  const std::vector<float> both = net.output(0, &d);
  hctest::expectDims(d, 1, 1, 128, 2);
  for (int b = 0; b < 2; ++b)
    for (int i = 0; i < 128; ++i) EXPECT_EQ(both[size_t(b * 128 + i)], alone[size_t(b)][size_t(i)]);
}

TEST(VerifyNet, AgreesWithTheEngine) {
  hctest::LoadedModel engine = hctest::engineModel(vf::kSpec, "net_001", hctest::WeightForm::Raw);
  hctest::LoadedModel compiled = hctest::compiledModel("M_Verify_Mobilenetv2Pruned_RGB", "net_001");
  ASSERT_TRUE(engine.model && compiled.model);
  // Sides such as 20 x 27, and 61 x 45 in the full list, are neither square nor multiples of 32,
  // so rounding in the strided layers is compared as well.
  std::vector<std::vector<int>> shapes = {{1, 3, 32, 32}, {2, 3, 20, 27}};
  if (!kLight) shapes = {{1, 3, 224, 224}, {1, 3, 112, 112}, {2, 3, 224, 224}, {1, 3, 61, 45}};
  for (const std::vector<int>& s : shapes) {
    SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << "x" << s[2] << "x" << s[3]);
    hctest::expectEquivalent(vf::kSpec, *engine.model, *compiled.model, s, 9, 1.0f);
  }
}

}  // namespace
