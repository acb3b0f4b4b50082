// The compiled-in anti-spoofing network: its blob table, lookups, valid sides, class
// probabilities, and agreement with the same graph built through the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../hc_test_util.h"
#include "equivalence.h"
#include "hardcode/nets/antispoof_layout.h"

namespace {

using hctest::Instance;
namespace as = hardcode::nets::antispoof;
// The pack name and the model name joined by an underscore; AgreesWithTheEngine passes the same
// two parts separately.
const char* const kName = "M_Liveness_Antispoofing_General_caffe_model";

// Under the sanitizers and qemu every forward is slow: run the smallest valid side there.
#if defined(__SANITIZE_ADDRESS__) || defined(__arm__)
constexpr bool kLight = true;
#else
constexpr bool kLight = false;
#endif

TEST(AntispoofNet, BlobTableAndLookupsAtTheDefaultInput) {
  Instance net(kName);
  ASSERT_TRUE(net.ok);
  HardcodeNetContext* c = net.c();
  uint64_t total = 0;
  for (const hardcode::BlobSpec& b : as::kTables.blobs) {
    TensorDesc d{};
    ASSERT_EQ(net.t.getTensorByName(c, b.name, nullptr, &d), 0) << b.name;
    hctest::expectDims(d, b.w, b.h, b.c, b.n);
    total += d.bytes;
  }
  // The sum of the reported byte sizes also catches a wrong element size, which the dimension
  // checks above cannot see.
  EXPECT_EQ(total, 12659080u);
  EXPECT_GE(hardcode::bufferCapacity(c, as::kBlobCount), 541760u);
  // The six blocks run at 28, 28, 14, 14, 7 and 7.
  const char* const sums[] = {"inception_res_a1", "inception_res_a2", "inception_res_b1",
                              "inception_res_b2", "inception_res_d1", "inception_res_d2"};
  const uint32_t sides[] = {28, 28, 14, 14, 7, 7};
  for (int i = 0; i < 6; ++i) {
    TensorDesc d{};
    net.blob(sums[i], &d);
    EXPECT_EQ(d.dims[0], sides[i]) << sums[i];
  }
  TensorDesc d{};
  net.output(0, &d);
  hctest::expectDims(d, 1, 1, 2, 1);
  EXPECT_EQ(net.t.getOutput(c, 1, nullptr, nullptr), 8);

  float *p = nullptr, *q = nullptr;
  // An in-place layer has no blob name of its own, so the tensor lookup gives 16, while the layer
  // lookup resolves to the buffer of conv1_1.
  EXPECT_EQ(net.t.getTensorByName(c, "conv1_1_bn_relu", &p, &d), 16);
  ASSERT_EQ(net.t.getLayerByName(c, "conv1_1_bn_relu", 0, &p, &d), 0);
  ASSERT_EQ(net.t.getTensorByName(c, "conv1_1", &q, nullptr), 0);
  EXPECT_EQ(p, q);
  // The descriptor still holds what the layer lookup wrote, since the tensor lookup after it
  // passed null in that place.
  hctest::expectDims(d, 112, 112, 24, 1);
  // An output index past the layer's single output gives 8, where an unknown name gives 16.
  EXPECT_EQ(net.t.getLayerByName(c, "conv1_1_bn_relu", 1, &p, &d), 8);
  // Block a1's rectified branch ends are blobs of their own; the other blocks rectify in place.
  ASSERT_EQ(net.t.getTensorByName(c, "inception_res_a1_conv1a_1x1_bn_relu", &p, nullptr), 0);
  ASSERT_EQ(net.t.getTensorByName(c, "inception_res_a1_conv1a_1x1", &q, nullptr), 0);
  EXPECT_NE(p, q);
  EXPECT_EQ(net.t.getTensorByName(c, "inception_res_a2_conv1a_1x1_bn_relu", &p, nullptr), 16);
  // The last block's ReLU works on the first pooled map.
  ASSERT_EQ(net.t.getLayerByName(c, "inception_res_d2_relu", 0, &p, &d), 0);
  ASSERT_EQ(net.t.getTensorByName(c, "inception_res_d2_ave_pool", &q, nullptr), 0);
  EXPECT_EQ(p, q);
  hctest::expectDims(d, 3, 3, 250, 1);
  // One extra trailing character must miss, so a name has to match whole and not by prefix.
  EXPECT_EQ(net.t.getLayerByName(c, "inception_res_d2_relu_", 0, &p, &d), 16);
  int layers = 0;
  for (const hardcode::LayerSpec& l : as::kTables.layers)
    layers += net.t.getLayerByName(c, l.name, 0, nullptr, nullptr) == 0;
  EXPECT_EQ(layers, 114);
}

// Call it only after a successful forward, as it just reads output 0. Image b owns elements 2b and
// 2b + 1, so a batch of two checks s[0] + s[1] and s[2] + s[3]. A pair saturated at 0 and 1 would
// pass the sum but fail the strict bounds.
void expectProbabilities(Instance& net, int batch) {
  TensorDesc d{};
  const std::vector<float> s = net.output(0, &d);
  hctest::expectDims(d, 1, 1, 2, uint32_t(batch));
  for (int b = 0; b < batch; ++b) {
    EXPECT_NEAR(s[2 * b] + s[2 * b + 1], 1.0f, 1e-6f);
    EXPECT_TRUE(s[2 * b] > 0.0f && s[2 * b] < 1.0f) << s[2 * b];
  }
}

// No shape is set here: a new instance must already be laid out for its default input.
TEST(AntispoofNet, ForwardRightAfterCreateGivesTwoProbabilities) {
  Instance net(kName);
  ASSERT_TRUE(net.ok);
  TensorDesc d{};
  float* in = net.input(&d);
  hctest::fillGrid(in, d.count, 3);
  ASSERT_EQ(net.t.forward(net.c()), 0);
  expectProbabilities(net, 1);
}

// Sides 165 to 228 reach the 1 x 1 x 250 map the head needs; one step outside is refused and
// nothing runs until a valid reshape.
TEST(AntispoofNet, ValidSides) {
  Instance net(kName);
  ASSERT_TRUE(net.ok);
  struct Case {
    int w, h, c, n, status;
  };
  const Case cases[] = {{164, 200, 3, 1, 8}, {229, 200, 3, 1, 8}, {200, 164, 3, 1, 8},
                        {200, 200, 1, 1, 8}, {200, 200, 4, 1, 8}, {165, 165, 3, 1, 0},
                        {228, 228, 3, 1, 0}, {165, 228, 3, 2, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << "x" << k.c << "x" << k.n);
    // Slow builds keep the refused shapes and 165 x 165, so the batch of two does not run there.
    if (kLight && k.status == 0 && (k.w > 165 || k.h > 165)) continue;
    ASSERT_EQ(net.shape(k.w, k.h, k.c, k.n), k.status);
    if (k.status) {
      // The first refusal comes right after creation, when the network could run, so the earlier
      // valid shape must not stay in use.
      EXPECT_EQ(net.t.forward(net.c()), 8);
      continue;
    }
    TensorDesc d{};
    float* in = net.input(&d);
    hctest::fillGrid(in, d.count, uint32_t(k.w + k.h));
    ASSERT_EQ(net.t.forward(net.c()), 0);
    net.blob("ave_pool", &d);
    hctest::expectDims(d, 1, 1, 250, uint32_t(k.n));
    expectProbabilities(net, k.n);
  }
}

TEST(AntispoofNet, AgreesWithTheEngine) {
  hctest::LoadedModel engine =
      hctest::engineModel(as::kSpec, "caffe_model", hctest::WeightForm::Raw);
  hctest::LoadedModel compiled =
      hctest::compiledModel("M_Liveness_Antispoofing_General", "caffe_model");
  ASSERT_TRUE(engine.model && compiled.model);
  // These shapes are n, c, h, w, the reverse of the w, h, c, n order used above: {2, 3, 200, 170}
  // is two images 170 wide and 200 high.
  std::vector<std::vector<int>> shapes = {{1, 3, 165, 165}};
  if (!kLight) shapes = {{1, 3, 224, 224}, {1, 3, 165, 165}, {1, 3, 228, 228}, {2, 3, 200, 170}};
  for (const std::vector<int>& s : shapes) {
    SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << "x" << s[2] << "x" << s[3]);
    // With scale 1 the inputs run from -1 to 127/128; each blob may differ by 1e-4 of its
    // reference peak plus 1e-6.
    hctest::expectEquivalent(as::kSpec, *engine.model, *compiled.model, s, 5, 1.0f);
  }
}

}  // namespace
