// Layer-table layout and the frame's less common operator kinds, on small synthetic units.
#include "hardcode/net_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "hardcode/HardcodeFrame.h"
#include "raw_weights.h"

namespace {

using namespace hardcode;

// The layout's packed sizes are the operator library's (the generator packs with its calls and
// refuses any size the layout does not predict), with zeros in the padding slots.
TEST(NetLayout, PackedFormsMatchTheOperatorLibrary) {
  static constexpr BlobSpec blobs[] = {{"data", 8, 8, 4, 1, -1}, {"c", 8, 8, 10, 1, -1},
                                       {"d", 8, 8, 10, 1, -1},   {"dw_in", 8, 8, 83, 1, -1},
                                       {"dw", 8, 8, 83, 1, -1},  {"f", 1, 1, 3, 1, -1}};
  static constexpr LayerSpec layers[] = {
      Conv("conv", 0, 1, 3, 1, 1, 4, 10),            // direct: 3 x 3 x 4 x round4(10)
      Conv("im2col", 1, 2, 3, 1, 1, 10, 10, 1, 2),   // raw, filter first
      Conv("depthwise", 3, 4, 3, 1, 1, 83, 83, 83),  // four-channel blocks
      Fc("fc", 2, 5, 64, 3),
  };
  static constexpr int16_t outputs[] = {5};
  const NetSpec spec = {"test_layout", "test_layout", blobs, 6, layers, 4, outputs, 1, 0, nullptr};
  EXPECT_EQ(arraySpec(layers[0], 1).floats, 432u);
  EXPECT_EQ(arraySpec(layers[1], 0).role, ArrayRole::Filter);
  EXPECT_EQ(arraySpec(layers[1], 0).floats, 900u);
  EXPECT_EQ(arraySpec(layers[2], 1).floats, 756u);
  EXPECT_EQ(arraySpec(layers[3], 0).floats, 256u);
  for (int li = 0; li < 4; ++li)
    for (int a = 0; a < arrayCount(layers[li]); ++a)
      EXPECT_EQ(arrayOffset(layers, li, a) % 16, 0u) << li << "/" << a;  // 64-byte starts

  std::vector<float> packed;
  std::string error;
  ASSERT_TRUE(weightgen::packNet(spec, &packed, &error)) << error;
  EXPECT_EQ(packed.size(), weightFloats(layers, 4));
  // Direct 4 -> 10: panels of 8 and 4 wide; the slots of channels 10 and 11 are zero.
  const float* conv = packed.data() + arrayOffset(layers, 0, 1);
  const float* last = conv + 3 * 3 * 4 * 8;  // the 4-wide panel
  for (int tap = 0; tap < 36; ++tap) {
    EXPECT_EQ(last[4 * tap + 2], 0.0f);
    EXPECT_EQ(last[4 * tap + 3], 0.0f);
    EXPECT_NE(last[4 * tap], 0.0f);
  }
  // The im2col filter is the raw array.
  EXPECT_EQ(std::memcmp(packed.data() + arrayOffset(layers, 1, 0),
                        weightgen::rawArray(spec, 1, ArrayRole::Filter).data(), 900 * 4),
            0);
}

// Raw weights are deterministic and exact halves: a 10-bit integer times a power of two.
TEST(NetLayout, RawWeightsAreHalfExact) {
  static constexpr BlobSpec blobs[] = {{"data", 1, 1, 300, 1, -1}, {"f", 1, 1, 40, 1, -1}};
  static constexpr LayerSpec layers[] = {Fc("fc", 0, 1, 300, 40), PRelu("p", 1, 40)};
  static constexpr int16_t outputs[] = {1};
  const NetSpec spec = {"t", "t", blobs, 2, layers, 2, outputs, 1, 0, nullptr};
  for (ArrayRole role : {ArrayRole::FcWeights, ArrayRole::Bias}) {
    const std::vector<float> v = weightgen::rawArray(spec, 0, role);
    EXPECT_EQ(v, weightgen::rawArray(spec, 0, role));
    for (float x : v) {
      int e = 0;
      const float m = std::frexp(x, &e);
      EXPECT_EQ(std::ldexp(m, 11), std::trunc(std::ldexp(m, 11))) << x;  // 11 significant bits
      EXPECT_GE(e, -14) << x;  // within the normal half range
      EXPECT_LT(std::fabs(x), 1.0f);
    }
  }
  for (float s : weightgen::rawArray(spec, 1, ArrayRole::Slope)) {
    EXPECT_GE(s, 0.05f);
    EXPECT_LE(s, 0.45f);
  }
}

// A weightless unit built directly on the frame: average pooling, a reshape that shares its
// bottom's buffer, a sigmoid, and a pooling method without a kernel. The first failing call
// stops the forward with its status and nothing after it runs.
bool anyInput(uint32_t, uint32_t, uint32_t c, uint32_t n) { return c == 2 && n >= 1; }

TEST(NetLayout, FrameRunsPoolReshapeSigmoidAndStopsAtTheFirstFailure) {
  static constexpr BlobSpec blobs[] = {{"data", 4, 4, 2, 1, -1},
                                       {"pool", 2, 2, 2, 1, -1},
                                       {"flat", 1, 1, 8, 1, 1},
                                       {"sig", 1, 1, 8, 1, -1}};
  static constexpr LayerSpec ok_layers[] = {
      Pool("pool", 0, 1, 2, 2, 2, 0), Reshape("flat", 1, 2, 0, -1, 1, 1), Sigmoid("sig", 2, 3)};
  static constexpr LayerSpec bad_layers[] = {
      Pool("pool", 0, 1, 1, 2, 2, 0), Reshape("flat", 1, 2, 0, -1, 1, 1), Sigmoid("sig", 2, 3)};
  static constexpr int16_t outputs[] = {3};
  static const unsigned char none[64] = {};
  for (const LayerSpec* layers : {ok_layers, bad_layers}) {
    const NetSpec spec = {"t_frame", "t_frame", blobs, 4, layers, 3, outputs, 1, 0, anyInput};
    UnitState unit = {&spec, none, none, PTHREAD_ONCE_INIT, false, nullptr, {}, 0};
    initUnit(&unit, [] {});
    ASSERT_TRUE(unit.ready);
    HardcodeNetTable t{};
    ASSERT_EQ(createInstance(&unit, &t), 0);
    float* in = nullptr;
    ASSERT_EQ(getInput(t.context, 0, &in, nullptr), 0);
    for (int i = 0; i < 32; ++i) in[i] = float(i % 7) - 3.0f;
    float *pool = nullptr, *flat = nullptr, *sig = nullptr;
    TensorDesc d{};
    ASSERT_EQ(getTensorByName(t.context, "pool", &pool, nullptr), 0);
    ASSERT_EQ(getTensorByName(t.context, "flat", &flat, &d), 0);
    EXPECT_EQ(flat, pool);  // the reshape top reads its bottom's buffer
    EXPECT_EQ(d.dims[2], 8u);
    ASSERT_EQ(getOutput(t.context, 0, &sig, nullptr), 0);
    std::fill(sig, sig + 8, -1.0f);
    if (layers == ok_layers) {
      ASSERT_EQ(forward(t.context), 0);
      for (int c = 0; c < 2; ++c)
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < 2; ++x) {
            float s = 0;
            for (int dy = 0; dy < 2; ++dy)
              for (int dx = 0; dx < 2; ++dx) s += in[c * 16 + (2 * y + dy) * 4 + 2 * x + dx];
            const int o = c * 4 + y * 2 + x;
            EXPECT_FLOAT_EQ(pool[o], s / 4);
            EXPECT_NEAR(sig[o], 1.0 / (1.0 + std::exp(-double(s / 4))), 1e-6);
          }
    } else {
      EXPECT_NE(forward(t.context), 0);
      EXPECT_EQ(sig[0], -1.0f);
    }
    destroyInstance(&t);
    releaseUnit(&unit);
  }
}

}  // namespace
