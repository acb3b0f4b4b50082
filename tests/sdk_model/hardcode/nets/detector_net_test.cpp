// The compiled-in detector proposal network: blob table, lookups, the grids and Interp sizes at
// the Part's example shapes, and sigmoid scores that stay inside (0, 1) without saturating.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../hc_test_util.h"
#include "equivalence.h"
#include "hardcode/nets/detector_layout.h"

namespace {

// Convolution setting that picks kernels by size, without timing runs.
constexpr int32_t kUntimed = 8;

using hctest::Instance;
namespace det = hardcode::nets::detector;
const char* const kDet = "M_Detect_Vashmire_SmallFace_IR_AND_RGB_proposal_final";

// qemu and the sanitizers run the full-size forward passes too slowly; they run small shapes.
#if defined(__arm__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kFullSize = false;
#else
constexpr bool kFullSize = true;
#endif

// Image-like input: integers 0..255.
void fillImage(float* p, size_t n, uint32_t seed) {
  uint32_t s = seed * 2654435761u + 7u;
  for (size_t i = 0; i < n; ++i) {
    s = s * 1664525u + 1013904223u;
    p[i] = float(s >> 24);
  }
}

TEST(DetectorNet, BlobTableAtTheDefaultInput) {
  Instance net(kDet);
  ASSERT_TRUE(net.ok);
  EXPECT_EQ(net.t.outputCount, 6);
  uint64_t total = 0;
  for (const hardcode::BlobSpec& b : det::kBlobs) {
    TensorDesc d{};
    float* p = nullptr;
    ASSERT_EQ(net.t.getTensorByName(net.c(), b.name, &p, &d), 0) << b.name;
    hctest::expectDims(d, b.w, b.h, b.c, b.n);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << b.name;
    total += d.bytes;
  }
  EXPECT_EQ(total, 9667840u);
  EXPECT_GE(hardcode::bufferCapacity(net.c(), 125), 71808u);
  const uint32_t grids[6][3] = {{20, 15, 3}, {20, 15, 12}, {10, 8, 3},
                                {10, 8, 12}, {5, 4, 3},    {5, 4, 12}};
  for (int i = 0; i < 6; ++i) {
    TensorDesc d{};
    float* p = nullptr;
    ASSERT_EQ(net.t.getOutput(net.c(), i, &p, &d), 0);
    hctest::expectDims(d, grids[i][0], grids[i][1], grids[i][2], 1);
    float* q = nullptr;
    ASSERT_EQ(net.t.getTensorByName(net.c(), ("chance" + std::to_string(i)).c_str(), &q, nullptr),
              0);
    EXPECT_EQ(p, q) << i;
  }
}

TEST(DetectorNet, Lookups) {
  Instance net(kDet);
  ASSERT_TRUE(net.ok);
  HardcodeNetContext* c = net.c();
  float *p = nullptr, *q = nullptr;
  TensorDesc d{};
  EXPECT_EQ(net.t.getTensorByName(c, "Convolution156", &p, &d), 16);
  ASSERT_EQ(net.t.getLayerByName(c, "Convolution156", 0, &p, &d), 0);
  ASSERT_EQ(net.t.getTensorByName(c, "Scale155", &q, nullptr), 0);
  EXPECT_EQ(p, q);
  hctest::expectDims(d, 320, 240, 4, 1);

  ASSERT_EQ(net.t.getOutput(c, 5, &p, nullptr), 0);
  ASSERT_EQ(net.t.getLayerByName(c, "Convolution12", 0, &q, nullptr), 0);
  EXPECT_EQ(p, q);
  ASSERT_EQ(net.t.getTensorByName(c, "chance5", &q, nullptr), 0);
  EXPECT_EQ(p, q);
  EXPECT_EQ(net.t.getTensorByName(c, "Convolution12", &q, nullptr), 16);
  // The finest scores before the sigmoid are a blob of their own.
  ASSERT_EQ(net.t.getTensorByName(c, "Convolution13", &p, &d), 0);
  hctest::expectDims(d, 20, 15, 3, 1);
  ASSERT_EQ(net.t.getTensorByName(c, "chance0", &q, nullptr), 0);
  EXPECT_NE(p, q);

  EXPECT_EQ(net.t.getOutput(c, 6, &p, &d), 8);
  EXPECT_EQ(net.t.getInput(c, 1, &p, &d), 8);
  EXPECT_EQ(net.t.setInputShape(c, 1, 640, 480, 1, 1), 8);
  EXPECT_EQ(net.t.getLayerByName(c, "ReLU153", 1, &p, &d), 8);
  EXPECT_EQ(net.t.getLayerByName(c, "Eltwise68", 1, nullptr, nullptr), 8);
  EXPECT_EQ(net.t.getLayerByName(c, "Interp99", 0, nullptr, nullptr), 16);
  // No layer works in place: every layer reports a buffer of its own.
  std::vector<float*> seen;
  for (const hardcode::LayerSpec& l : det::kLayers) {
    ASSERT_EQ(net.t.getLayerByName(c, l.name, 0, &p, nullptr), 0) << l.name;
    for (float* s : seen) ASSERT_NE(s, p) << l.name;
    seen.push_back(p);
  }
  EXPECT_EQ(seen.size(), 124u);
}

struct ShapeCase {
  uint32_t w, h;
  uint32_t pool_w, pool_h;  // "Pooling151"
  uint32_t grid[3][2];      // finest, middle, coarsest
};

// The Part's examples: each halving rounds up, each Interp takes the size of its sum partner.
TEST(DetectorNet, GridsAndInterpSizesAtTheExampleShapes) {
  Instance net(kDet);
  ASSERT_TRUE(net.ok);
  const ShapeCase cases[] = {
      {640, 480, 160, 120, {{20, 15}, {10, 8}, {5, 4}}},
      {320, 240, 80, 60, {{10, 8}, {5, 4}, {3, 2}}},
      {432, 324, 108, 81, {{14, 11}, {7, 6}, {4, 3}}},
      {3, 3, 1, 1, {{1, 1}, {1, 1}, {1, 1}}},
      {641, 481, 161, 121, {{21, 16}, {11, 8}, {6, 4}}},
  };
  std::vector<float*> before;
  for (const hardcode::BlobSpec& b : det::kBlobs) {
    float* p = nullptr;
    net.t.getTensorByName(net.c(), b.name, &p, nullptr);
    before.push_back(p);
  }
  for (const ShapeCase& k : cases) {
    SCOPED_TRACE(testing::Message() << k.w << "x" << k.h);
    ASSERT_EQ(net.shape(int32_t(k.w), int32_t(k.h), 1, 1), 0);
    TensorDesc d{};
    net.blob("Pooling151", &d);
    hctest::expectDims(d, k.pool_w, k.pool_h, 4, 1);
    for (int level = 0; level < 3; ++level) {
      net.output(2 * level, &d);
      hctest::expectDims(d, k.grid[level][0], k.grid[level][1], 3, 1);
      net.output(2 * level + 1, &d);
      hctest::expectDims(d, k.grid[level][0], k.grid[level][1], 12, 1);
    }
    // "Interp72" takes the coarsest grid to the middle one, "Interp70" the middle to the finest.
    net.blob("Interp72", &d);
    hctest::expectDims(d, k.grid[1][0], k.grid[1][1], 8, 1);
    net.blob("Interp70", &d);
    hctest::expectDims(d, k.grid[0][0], k.grid[0][1], 8, 1);
    // Up to the default input every buffer is kept (641 x 481, last, grows them).
    if (k.w <= 640 && k.h <= 480) {
      for (size_t i = 0; i < before.size(); ++i) {
        float* p = nullptr;
        net.t.getTensorByName(net.c(), det::kBlobs[i].name, &p, nullptr);
        ASSERT_EQ(p, before[i]) << det::kBlobs[i].name;
      }
    }
  }
  // Another channel count, or a side too small for the stem's pooling, is refused and nothing
  // runs until a valid shape.
  EXPECT_EQ(net.shape(640, 480, 3, 1), 8);
  EXPECT_EQ(net.t.forward(net.c()), 8);
  EXPECT_EQ(net.shape(2, 480, 1, 1), 8);
  EXPECT_EQ(net.t.forward(net.c()), 8);
  EXPECT_EQ(net.shape(64, 48, 1, 1), 0);
  EXPECT_EQ(net.t.forward(net.c()), 0);
}

// Scores lie strictly inside (0, 1) and spread over a range: the generated weights keep the
// activations in the sigmoid's working range. A batch of two equal images gives equal halves.
TEST(DetectorNet, ScoresInsideTheUnitIntervalAndBatches) {
  Instance net(kDet);
  ASSERT_TRUE(net.ok);
  const uint32_t w = kFullSize ? 640 : 96, h = kFullSize ? 480 : 64;
  ASSERT_EQ(net.shape(int32_t(w), int32_t(h), 1, 2), 0);
  TensorDesc d{};
  float* in = net.input(&d);
  fillImage(in, size_t(w) * h, 3);
  std::memcpy(in + size_t(w) * h, in, size_t(w) * h * sizeof(float));
  ASSERT_EQ(net.t.forward(net.c()), 0);
  for (int level = 0; level < 3; ++level) {
    const std::vector<float> s = net.output(2 * level, &d);
    ASSERT_EQ(d.dims[3], 2u);
    float lo = 1.0f, hi = 0.0f;
    for (float v : s) {
      ASSERT_TRUE(v > 0.0f && v < 1.0f) << v;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    EXPECT_GT(lo, 1e-4f) << "level " << level;
    EXPECT_LT(hi, 1.0f - 1e-4f) << "level " << level;
    EXPECT_GT(hi - lo, 0.01f) << "level " << level;
    const size_t half = s.size() / 2;
    for (size_t i = 0; i < half; ++i) ASSERT_EQ(s[i], s[half + i]) << i;
  }
}

// Every output and all 125 blobs agree with the engine built from the transcribed description,
// on pixel-sized inputs, at the Part's example shapes (small shapes on the slow legs).
TEST(DetectorNet, AgreesWithTheEngine) {
  hctest::LoadedModel engine =
      hctest::engineModel(det::kSpec, "proposal_final", hctest::WeightForm::Raw);
  hctest::LoadedModel compiled =
      hctest::compiledModel("M_Detect_Vashmire_SmallFace_IR_AND_RGB", "proposal_final");
  ASSERT_TRUE(engine.model && compiled.model);
  std::vector<std::vector<int>> shapes = {{1, 1, 48, 64}, {2, 1, 35, 43}};
  if (kFullSize) {
    for (std::vector<int> s :
         {std::vector<int>{1, 1, 480, 640}, {1, 1, 240, 320}, {1, 1, 481, 641}, {1, 1, 324, 432}})
      shapes.push_back(s);
  }
  for (const std::vector<int>& s : shapes) {
    SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << "x" << s[2] << "x" << s[3]);
    hctest::expectEquivalent(det::kSpec, *engine.model, *compiled.model, s, 11, 128.0f);
  }
}

// The packed and compressed forms of the same weights give the engine identical bits (with a
// convolution setting that picks kernels without timing them).
TEST(DetectorNet, WeightFormsGiveIdenticalEngineOutputs) {
  const std::vector<int> shape = {1, 1, 48, 64};
  std::vector<float> input(size_t(shape[2]) * size_t(shape[3]));
  hctest::fillGrid(input.data(), input.size(), 8, 128.0f);
  protector::ShadowBlob in(input.data(), shape, protector::BLOB_RESHAPE_SHAPE, false);
  hctest::LoadedModel raw =
      hctest::engineModel(det::kSpec, "proposal_final", hctest::WeightForm::Raw, kUntimed);
  ASSERT_TRUE(raw.model);
  const std::vector<protector::ShadowBlob> ref = raw.model->Run({in}, nullptr, nullptr);
  ASSERT_EQ(ref.size(), size_t(det::kSpec.output_count));
  for (hctest::WeightForm form : {hctest::WeightForm::Packed, hctest::WeightForm::Compressed}) {
    hctest::LoadedModel other = hctest::engineModel(det::kSpec, "proposal_final", form, kUntimed);
    ASSERT_TRUE(other.model);
    const std::vector<protector::ShadowBlob> got = other.model->Run({in}, nullptr, nullptr);
    ASSERT_EQ(got.size(), ref.size());
    for (size_t i = 0; i < ref.size(); ++i)
      EXPECT_EQ(hctest::blobValues(got[i]), hctest::blobValues(ref[i])) << "output " << i;
  }
}

}  // namespace
