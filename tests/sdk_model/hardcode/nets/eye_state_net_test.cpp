// The compiled-in eye-state network: its blob table, lookups, valid shapes and score pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../hc_test_util.h"
#include "hardcode/nets/eye_state_layout.h"
#include "raw_weights.h"

namespace {

using hctest::Instance;
namespace eye = hardcode::nets::eye_state;
const char* const kEye = "M_Align_Ulbrask_Eye_State_Analysis_align";

// The default input is a batch of two, which is why the output and the blobs checked in the
// lookups report 2 as their last dimension.
TEST(EyeStateNet, BlobTableAtTheDefaultInput) {
  Instance net(kEye);
  ASSERT_TRUE(net.ok);
  uint64_t total = 0;
  for (const hardcode::BlobSpec& b : eye::kBlobs) {
    TensorDesc d{};
    ASSERT_EQ(net.t.getTensorByName(net.c(), b.name, nullptr, &d), 0) << b.name;
    hctest::expectDims(d, b.w, b.h, b.c, b.n);
    total += d.bytes;
  }
  EXPECT_EQ(total, 329888u);
  EXPECT_GE(hardcode::bufferCapacity(net.c(), 23), 71808u);
  TensorDesc d{};
  net.output(0, &d);
  hctest::expectDims(d, 1, 1, 4, 2);
}

TEST(EyeStateNet, LayerLookups) {
  Instance net(kEye);
  ASSERT_TRUE(net.ok);
  HardcodeNetContext* c = net.c();
  float *p = nullptr, *q = nullptr;
  TensorDesc d{};
  // The slice layer has two outputs, and the index picks the blob: 0 is ip3_cls and 1 is
  // ip3_valid.
  ASSERT_EQ(net.t.getLayerByName(c, "slice_output", 1, &p, &d), 0);
  ASSERT_EQ(net.t.getTensorByName(c, "ip3_valid", &q, nullptr), 0);
  EXPECT_EQ(p, q);
  hctest::expectDims(d, 1, 1, 2, 2);
  ASSERT_EQ(net.t.getLayerByName(c, "slice_output", 0, &p, nullptr), 0);
  ASSERT_EQ(net.t.getTensorByName(c, "ip3_cls", &q, nullptr), 0);
  EXPECT_EQ(p, q);
  EXPECT_EQ(net.t.getLayerByName(c, "cls_raw", 1, &p, &d), 8);
  // Index 2 is the first one past the slice's two outputs, just as index 1 is for the single
  // output of cls_raw.
  EXPECT_EQ(net.t.getLayerByName(c, "slice_output", 2, &p, &d), 8);
  // The activation overwrites its input, so its name is known as a layer but not as a tensor, and
  // both names lead to one buffer.
  EXPECT_EQ(net.t.getTensorByName(c, "eye_vgg/conv1_0/bn/relu", &p, &d), 16);
  ASSERT_EQ(net.t.getLayerByName(c, "eye_vgg/conv1_0/bn/relu", 0, &p, &d), 0);
  ASSERT_EQ(net.t.getTensorByName(c, "eye_vgg/conv1_0", &q, nullptr), 0);
  EXPECT_EQ(p, q);
  hctest::expectDims(d, 32, 32, 8, 2);
  int layers = 0;
  for (const hardcode::LayerSpec& l : eye::kLayers)
    layers += net.t.getLayerByName(c, l.name, 0, nullptr, nullptr) == 0;
  EXPECT_EQ(layers, 35);
}

// Every valid side reaches the 4 x 4 x 64 map; one step outside on any axis is refused.
TEST(EyeStateNet, ValidShapesAndScorePairs) {
  Instance net(kEye);
  ASSERT_TRUE(net.ok);
  struct Case {
    int w, h, c, n, status;
  };
  const Case cases[] = {{64, 64, 1, 2, 0}, {49, 49, 1, 1, 0}, {49, 64, 1, 2, 0}, {64, 49, 1, 1, 0},
                        {48, 64, 1, 1, 8}, {64, 65, 1, 1, 8}, {64, 64, 2, 1, 8}, {64, 64, 3, 2, 8}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << "x" << k.c << "x" << k.n);
    ASSERT_EQ(net.shape(k.w, k.h, k.c, k.n), k.status);
    if (k.status) {
      // A refused shape must leave the network unable to run, even though the cases before it ran
      // at valid shapes.
      EXPECT_EQ(net.t.forward(net.c()), 8);
      continue;
    }
    TensorDesc d{};
    float* in = net.input(&d);
    // Weighting the width keeps transposed shapes apart: 49 x 64 gives 407 and 64 x 49 gives 497,
    // while a plain sum would give 113 for both.
    hctest::fillGrid(in, d.count, uint32_t(k.w * 7 + k.h), 1.0f);
    ASSERT_EQ(net.t.forward(net.c()), 0);
    // The limits fit four halvings that round up: 49 goes to 25, 13, 7 and 4, while 48 would end
    // at 3 and 65 at 5.
    net.blob("eye_vgg/conv4_0", &d);
    hctest::expectDims(d, 4, 4, 64, uint32_t(k.n));
    const std::vector<float> s = net.output(0, &d);
    hctest::expectDims(d, 1, 1, 4, uint32_t(k.n));
    for (int b = 0; b < k.n; ++b) {
      // Each image has two score pairs, and each pair sums to 10 rather than 1. For the second
      // image the pairs are s[4], s[5] and s[6], s[7].
      EXPECT_NEAR(s[4 * b] + s[4 * b + 1], 10.0f, 1e-5f);
      EXPECT_NEAR(s[4 * b + 2] + s[4 * b + 3], 10.0f, 1e-5f);
      for (int i = 0; i < 4; ++i) EXPECT_TRUE(s[4 * b + i] > 0.0f && s[4 * b + i] < 10.0f);
    }
  }
}

// The embedded bytes are the packing this build's operator library does itself.
TEST(EyeStateNet, EmbeddedWeightsAreThisBuildsPacking) {
  Instance net(kEye);
  ASSERT_TRUE(net.ok);
  const hardcode::UnitState* unit = hardcode::unitOf(net.c());
  std::vector<float> packed;
  std::string error;
  ASSERT_TRUE(weightgen::packNet(eye::kSpec, &packed, &error)) << error;
  // The embedded range is measured in bytes and the packed vector in floats, hence the factor of
  // 4. The sizes must match before memcmp, or it could read past the shorter array.
  ASSERT_EQ(size_t(unit->weights_end - unit->weights_begin), packed.size() * 4);
  EXPECT_EQ(std::memcmp(unit->weights_begin, packed.data(), packed.size() * 4), 0);
}

// The first stride-2 convolution and its PReLU against a naive double-precision computation
// over the generator's raw arrays.
TEST(EyeStateNet, FirstStageMatchesNaiveConvolution) {
  Instance net(kEye);
  ASSERT_TRUE(net.ok);
  TensorDesc d{};
  float* in = net.input(&d);
  hctest::fillGrid(in, d.count, 17);
  ASSERT_EQ(net.t.forward(net.c()), 0);
  // This blob holds the values after the PReLU, which works in place on the convolution's output,
  // so the reference below has to apply the slope too.
  const std::vector<float> got = net.blob("eye_vgg/conv1_0");
  ASSERT_EQ(got.size(), 32u * 32 * 8 * 2);
  // The numbers 0 and 1 are positions in the layer table: the first convolution, then its PReLU.
  // Reordering that table would make these calls fetch other arrays.
  const std::vector<float> w = weightgen::rawArray(eye::kSpec, 0, hardcode::ArrayRole::Filter);
  const std::vector<float> b = weightgen::rawArray(eye::kSpec, 0, hardcode::ArrayRole::Bias);
  const std::vector<float> slope = weightgen::rawArray(eye::kSpec, 1, hardcode::ArrayRole::Slope);
  double worst = 0;
  for (int n = 0; n < 2; ++n)
    for (int o = 0; o < 8; ++o)
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
          double s = b[size_t(o)];
          for (int ky = 0; ky < 3; ++ky)
            for (int kx = 0; kx < 3; ++kx) {
              // Stride 2 with a padding of 1: output row 0 reads input rows -1, 0 and 1, and row
              // 31 reads 61, 62 and 63. Samples outside the image count as zero, so they are
              // skipped.
              const int iy = 2 * y - 1 + ky, ix = 2 * x - 1 + kx;
              if (iy < 0 || iy >= 64 || ix < 0 || ix >= 64) continue;
              // With one input channel a filter is 9 values and an image 64 * 64 = 4096. The input
              // is read after forward, so this relies on the run leaving the input buffer
              // unchanged.
              s += double(w[size_t(o * 9 + ky * 3 + kx)]) * in[n * 4096 + iy * 64 + ix];
            }
          if (s < 0) s *= slope[size_t(o)];
          // Values lie in n, channel, row, column order: image 1, channel 2, row 3, column 4 is
          // element ((1 * 8 + 2) * 32 + 3) * 32 + 4 = 10340.
          worst = std::max(worst, std::fabs(s - got[size_t(((n * 8 + o) * 32 + y) * 32 + x)]));
        }
  EXPECT_LT(worst, 1e-5);
}

// Going from the default batch of two down to one must not move a blob, so the addresses are
// recorded before the reshape and compared after it.
TEST(EyeStateNet, BatchOneReusesEveryBuffer) {
  Instance net(kEye);
  ASSERT_TRUE(net.ok);
  std::vector<float*> before;
  for (const hardcode::BlobSpec& b : eye::kBlobs) {
    float* p = nullptr;
    net.t.getTensorByName(net.c(), b.name, &p, nullptr);
    before.push_back(p);
  }
  ASSERT_EQ(net.shape(64, 64, 1, 1), 0);
  for (size_t i = 0; i < before.size(); ++i) {
    float* p = nullptr;
    net.t.getTensorByName(net.c(), eye::kBlobs[i].name, &p, nullptr);
    EXPECT_EQ(p, before[i]) << eye::kBlobs[i].name;
  }
  TensorDesc d{};
  net.output(0, &d);
  hctest::expectDims(d, 1, 1, 4, 1);
}

}  // namespace

#include "equivalence.h"

namespace {

TEST(EyeStateNet, AgreesWithTheEngineAndWeightFormsAgree) {
  hctest::LoadedModel engine = hctest::engineModel(eye::kSpec, "align", hctest::WeightForm::Raw);
  hctest::LoadedModel compiled =
      hctest::compiledModel("M_Align_Ulbrask_Eye_State_Analysis", "align");
  ASSERT_TRUE(engine.model && compiled.model);
  // The default, both ends of the valid sides, and batch 2.
  const std::vector<std::vector<int>> shapes = {
      {2, 1, 64, 64}, {1, 1, 49, 49}, {1, 1, 64, 49}, {2, 1, 49, 64}};
  for (const std::vector<int>& s : shapes) {
    SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << "x" << s[2] << "x" << s[3]);
    hctest::expectEquivalent(eye::kSpec, *engine.model, *compiled.model, s, 21, 1.0f);
  }
  std::vector<float> input(64 * 64);
  hctest::fillGrid(input.data(), input.size(), 8);
  protector::ShadowBlob in(input.data(), {1, 1, 64, 64}, protector::BLOB_RESHAPE_SHAPE, false);
  // Setting 0 picks the convolution algorithms by shape alone. With timed choices two models could
  // run different kernels and differ in rounding, and the exact comparison below would fail.
  hctest::LoadedModel fixed = hctest::engineModel(eye::kSpec, "align", hctest::WeightForm::Raw, 0);
  ASSERT_TRUE(fixed.model);
  const std::vector<float> ref = hctest::blobValues(fixed.model->RunWithBlob(in, nullptr, nullptr));
  // blobValues returns an empty vector for a missing blob, so without this check two empty results
  // would compare as equal.
  ASSERT_EQ(ref.size(), 4u);
  for (hctest::WeightForm form : {hctest::WeightForm::Packed, hctest::WeightForm::Compressed}) {
    hctest::LoadedModel other = hctest::engineModel(eye::kSpec, "align", form, 0);
    ASSERT_TRUE(other.model);
    EXPECT_EQ(hctest::blobValues(other.model->RunWithBlob(in, nullptr, nullptr)), ref);
  }
}

}  // namespace
