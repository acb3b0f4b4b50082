// The compiled-in occlusion-aware landmark network: blob table, lookups, valid sides, batch, and
// the identities of its heads ("result" copies "ip3"; the face score pair sums to 10).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../hc_test_util.h"
#include "equivalence.h"
#include "hardcode/nets/occlusion_layout.h"

namespace {

// Convolution setting that picks kernels by size, without timing runs.
constexpr int32_t kUntimed = 8;

using hctest::Instance;
namespace occ = hardcode::nets::occlusion;
const char* const kOcc = "M_Align_occlusion_106_align";

TEST(OcclusionNet, BlobTableAtTheDefaultInput) {
  Instance net(kOcc);
  ASSERT_TRUE(net.ok);
  EXPECT_EQ(net.t.outputCount, 3);
  uint64_t total = 0;
  for (const hardcode::BlobSpec& b : occ::kBlobs) {
    TensorDesc d{};
    float* p = nullptr;
    ASSERT_EQ(net.t.getTensorByName(net.c(), b.name, &p, &d), 0) << b.name;
    hctest::expectDims(d, b.w, b.h, b.c, b.n);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << b.name;
    if (b.alias < 0) total += d.bytes;
  }
  EXPECT_EQ(total, 303016u);
  EXPECT_GE(hardcode::bufferCapacity(net.c(), 23), 88192u);
  // Outputs in table order: score, per-point pairs, landmarks.
  TensorDesc d{};
  net.output(0, &d);
  hctest::expectDims(d, 1, 1, 2, 1);
  net.output(1, &d);
  hctest::expectDims(d, 1, 2, 106, 1);
  net.output(2, &d);
  hctest::expectDims(d, 1, 1, 212, 1);
}

TEST(OcclusionNet, LookupsAndTheSharedReshapeBuffer) {
  Instance net(kOcc);
  ASSERT_TRUE(net.ok);
  HardcodeNetContext* c = net.c();
  float *p = nullptr, *q = nullptr, *r = nullptr;
  TensorDesc d{};
  ASSERT_EQ(net.t.getOutput(c, 1, &p, &d), 0);
  hctest::expectDims(d, 1, 2, 106, 1);
  ASSERT_EQ(net.t.getTensorByName(c, "ip3_newcls_reshape", &q, &d), 0);
  hctest::expectDims(d, 1, 2, 106, 1);
  ASSERT_EQ(net.t.getTensorByName(c, "ip3_newcls", &r, &d), 0);
  hctest::expectDims(d, 1, 1, 212, 1);
  EXPECT_EQ(p, r);
  EXPECT_EQ(q, r);
  ASSERT_EQ(net.t.getLayerByName(c, "reshape_ip3", 0, &q, &d), 0);
  EXPECT_EQ(q, r);
  hctest::expectDims(d, 1, 2, 106, 1);

  EXPECT_EQ(net.t.getOutput(c, 3, &p, &d), 8);
  EXPECT_EQ(net.t.getInput(c, 1, &p, &d), 8);
  EXPECT_EQ(net.t.setInputShape(c, 1, 112, 112, 1, 1), 8);
  EXPECT_EQ(net.t.getLayerByName(c, "pool4", 1, &p, &d), 8);
  EXPECT_EQ(net.t.getTensorByName(c, "conv1_1_new", &p, &d), 16);
  ASSERT_EQ(net.t.getLayerByName(c, "conv1_1_new", 0, &p, &d), 0);
  ASSERT_EQ(net.t.getTensorByName(c, "conv1_1", &q, nullptr), 0);
  EXPECT_EQ(p, q);
  // A PReLU works in place and reports the blob it works on.
  ASSERT_EQ(net.t.getLayerByName(c, "relu_conv4_2_cls", 0, &p, nullptr), 0);
  ASSERT_EQ(net.t.getTensorByName(c, "conv4_2_cls", &q, nullptr), 0);
  EXPECT_EQ(p, q);
  EXPECT_EQ(net.t.getTensorByName(c, "relu_conv4_2_cls", nullptr, nullptr), 16);
  int layers = 0;
  for (const hardcode::LayerSpec& l : occ::kLayers)
    layers += net.t.getLayerByName(c, l.name, 0, nullptr, nullptr) == 0;
  EXPECT_EQ(layers, 31);
}

// The valid sides all end the heads at 1 x 1 with the default output shapes; a batch is kept
// by the reshape's 0 and computed entry by entry; shapes outside are refused and run nothing.
TEST(OcclusionNet, ValidShapesBatchesAndHeadIdentities) {
  Instance net(kOcc);
  ASSERT_TRUE(net.ok);
  struct Case {
    int w, h, c, n, status;
  };
  const Case cases[] = {{112, 112, 1, 1, 0}, {101, 101, 1, 1, 0}, {116, 116, 1, 1, 0},
                        {101, 116, 1, 2, 0}, {112, 112, 1, 2, 0}, {100, 112, 1, 1, 8},
                        {112, 117, 1, 1, 8}, {112, 112, 3, 1, 8}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << "x" << k.c << "x" << k.n);
    ASSERT_EQ(net.shape(k.w, k.h, k.c, k.n), k.status);
    if (k.status) {
      EXPECT_EQ(net.t.forward(net.c()), 8);
      continue;
    }
    TensorDesc d{};
    float* in = net.input(&d);
    const size_t plane = size_t(k.w) * k.h;
    for (int b = 0; b < k.n; ++b) hctest::fillGrid(in + b * plane, plane, uint32_t(k.w + k.h));
    ASSERT_EQ(net.t.forward(net.c()), 0);
    for (const char* pool : {"pool4", "pool4_newcls", "pool4_cls"}) {
      net.blob(pool, &d);
      EXPECT_EQ(d.dims[0] * d.dims[1], 1u) << pool;
    }
    const std::vector<float> score = net.output(0, &d);
    hctest::expectDims(d, 1, 1, 2, uint32_t(k.n));
    net.output(1, &d);
    hctest::expectDims(d, 1, 2, 106, uint32_t(k.n));
    const std::vector<float> result = net.output(2, &d);
    hctest::expectDims(d, 1, 1, 212, uint32_t(k.n));
    EXPECT_EQ(result, net.blob("ip3"));
    for (int b = 0; b < k.n; ++b) {
      EXPECT_NEAR(score[2 * b] + score[2 * b + 1], 10.0f, 1e-5f);
      EXPECT_TRUE(score[2 * b] > 0.0f && score[2 * b] < 10.0f);
    }
    // Identical batch entries give identical results.
    if (k.n == 2) {
      for (int i = 0; i < 212; ++i) ASSERT_EQ(result[i], result[212 + i]) << i;
    }
  }
}

// Every output and every blob agree with the engine built from the transcribed description, at
// the default, both ends of the valid sides and batch 2. The engine lists its outputs by blob
// name, which for this network is the table order.
TEST(OcclusionNet, AgreesWithTheEngine) {
  hctest::LoadedModel engine = hctest::engineModel(occ::kSpec, "align", hctest::WeightForm::Raw);
  hctest::LoadedModel compiled = hctest::compiledModel("M_Align_occlusion_106", "align");
  ASSERT_TRUE(engine.model && compiled.model);
  const std::vector<std::vector<int>> shapes = {
      {1, 1, 112, 112}, {1, 1, 101, 101}, {1, 1, 116, 116}, {2, 1, 112, 112}, {2, 1, 101, 116}};
  for (const std::vector<int>& s : shapes) {
    SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << "x" << s[2] << "x" << s[3]);
    hctest::expectEquivalent(occ::kSpec, *engine.model, *compiled.model, s, 5, 1.0f);
  }
}

// The packed and compressed forms of the same weights give the engine identical bits (with a
// convolution setting that picks kernels without timing them).
TEST(OcclusionNet, WeightFormsGiveIdenticalEngineOutputs) {
  const std::vector<int> shape = {1, 1, 112, 112};
  std::vector<float> input(size_t(shape[2]) * size_t(shape[3]));
  hctest::fillGrid(input.data(), input.size(), 8, 1.0f);
  protector::ShadowBlob in(input.data(), shape, protector::BLOB_RESHAPE_SHAPE, false);
  hctest::LoadedModel raw =
      hctest::engineModel(occ::kSpec, "align", hctest::WeightForm::Raw, kUntimed);
  ASSERT_TRUE(raw.model);
  const std::vector<protector::ShadowBlob> ref = raw.model->Run({in}, nullptr, nullptr);
  ASSERT_EQ(ref.size(), size_t(occ::kSpec.output_count));
  for (hctest::WeightForm form : {hctest::WeightForm::Packed, hctest::WeightForm::Compressed}) {
    hctest::LoadedModel other = hctest::engineModel(occ::kSpec, "align", form, kUntimed);
    ASSERT_TRUE(other.model);
    const std::vector<protector::ShadowBlob> got = other.model->Run({in}, nullptr, nullptr);
    ASSERT_EQ(got.size(), ref.size());
    for (size_t i = 0; i < ref.size(); ++i)
      EXPECT_EQ(hctest::blobValues(got[i]), hctest::blobValues(ref[i])) << "output " << i;
  }
}

}  // namespace
