// The compiled-in pose regressor against a naive double-precision chain over the generator's
// raw weights, and its shape rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../hc_test_util.h"
#include "hardcode/nets/pose_layout.h"
#include "raw_weights.h"

namespace {

using hardcode::ArrayRole;
using hctest::Instance;
namespace pose = hardcode::nets::pose;
const char* const kPose = "M_Align_CalcPose_Ann_106_pose";

// One batch entry through ip1 -> relu -> ip2 -> relu -> ip3, in double.
std::vector<double> naive(const float* x) {
  std::vector<double> v(x, x + 212);
  // Positions in kLayers of the three fully connected layers; the two ReLUs between them sit at 1
  // and 3 and are folded into the loop below.
  const int fcs[] = {0, 2, 4};
  for (int li : fcs) {
    const hardcode::LayerSpec& l = pose::kLayers[li];
    const std::vector<float> w = weightgen::rawArray(pose::kSpec, li, ArrayRole::FcWeights);
    const std::vector<float> b = weightgen::rawArray(pose::kSpec, li, ArrayRole::Bias);
    std::vector<double> y(l.cout);
    for (uint32_t o = 0; o < l.cout; ++o) {
      double s = b[o];
      // Raw weights are stored output by output, so the weight from input k to output o is at o *
      // cin + k. The packed arrays of the network use another order.
      for (uint32_t k = 0; k < l.cin; ++k) s += double(w[o * l.cin + k]) * v[k];
      // Layers 0 and 2 are followed by a ReLU, layer 4 is not, so the final three values may be
      // negative.
      y[o] = (li < 4) ? std::max(s, 0.0) : s;
    }
    // The outputs become the next layer's inputs, so each layer's cin has to equal the cout of the
    // one before.
    v = y;
  }
  return v;
}

// The tolerance follows the largest expected magnitude, not each value: with a peak of 50 every
// output may differ by 0.000501. The 1e-6 term keeps the bound above zero when all expected values
// are zero. A size mismatch ends only this helper, and the calling test goes on.
void expectNear(const std::vector<float>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  double peak = 0;
  for (double w : want) peak = std::max(peak, std::fabs(w));
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5 * peak + 1e-6) << i;
}

TEST(PoseNet, MatchesDoubleChainAtBatchFour) {
  Instance net(kPose);
  ASSERT_TRUE(net.ok);
  ASSERT_EQ(net.shape(1, 1, 212, 4), 0);
  TensorDesc d{};
  float* in = net.input(&d);
  hctest::expectDims(d, 1, 1, 212, 4);
  hctest::fillGrid(in, 212 * 4, 11, 2.0f);
  ASSERT_EQ(net.t.forward(net.c()), 0);
  const std::vector<float> out = net.output(0, &d);
  hctest::expectDims(d, 1, 1, 3, 4);
  // Entries lie one after another: entry 2 has its inputs from float 424 and its outputs at floats
  // 6 to 8. The reference reads the network's own input buffer after the run, so this also relies
  // on forward leaving the input unchanged.
  for (int b = 0; b < 4; ++b) {
    SCOPED_TRACE(b);
    expectNear(std::vector<float>(out.begin() + 3 * b, out.begin() + 3 * b + 3),
               naive(in + 212 * b));
  }
  // Some output actually depends on the input: the chain is not stuck in the bias path.
  EXPECT_NE(std::vector<float>(out.begin(), out.begin() + 3),
            std::vector<float>(out.begin() + 3, out.begin() + 6));
}

TEST(PoseNet, OnlyTheProductOfTheInputShapeCounts) {
  Instance net(kPose);
  ASSERT_TRUE(net.ok);
  std::vector<float> x(212);
  hctest::fillGrid(x.data(), x.size(), 5);
  std::memcpy(net.input(), x.data(), 212 * 4);
  ASSERT_EQ(net.t.forward(net.c()), 0);
  const std::vector<float> ref = net.output(0);
  // Each shape multiplies to 212, the input count of the first layer, so the flattened values are
  // the same.
  const int shapes[][3] = {{212, 1, 1}, {2, 106, 1}, {1, 2, 106}};
  for (const auto& s : shapes) {
    ASSERT_EQ(net.shape(s[0], s[1], s[2], 1), 0);
    // The input is written again after every shape change, through a newly fetched pointer, so the
    // test does not depend on the old contents or address surviving.
    std::memcpy(net.input(), x.data(), 212 * 4);
    ASSERT_EQ(net.t.forward(net.c()), 0);
    // Exact equality is meant here: the same floats go through the same arithmetic, and only the
    // shape label differs.
    EXPECT_EQ(net.output(0), ref);
  }
}

TEST(PoseNet, ZeroInputGivesTheBiasPath) {
  Instance net(kPose);
  ASSERT_TRUE(net.ok);
  std::memset(net.input(), 0, 212 * 4);
  ASSERT_EQ(net.t.forward(net.c()), 0);
  const std::vector<float> zeros(212, 0.0f);
  // With zero input the first layer yields just its biases, but the later layers still apply their
  // weights to what the ReLU lets through, so the full reference chain is needed.
  expectNear(net.output(0), naive(zeros.data()));
}

// The embedded bytes are exactly what the generator's packing gives, and the packed forms are
// the operator library's: FC 64 -> 3 stores one panel of 4 with a zero in every fourth slot.
TEST(PoseNet, EmbeddedWeightsAreTheGeneratorsPackedArrays) {
  Instance net(kPose);
  ASSERT_TRUE(net.ok);
  const hardcode::UnitState* unit = hardcode::unitOf(net.c());
  std::vector<float> packed;
  std::string error;
  ASSERT_TRUE(weightgen::packNet(pose::kSpec, &packed, &error)) << error;
  // The embedded range is measured in bytes and the packed vector in floats, hence the factor 4.
  // The sizes must match before memcmp may read that many bytes.
  ASSERT_EQ(size_t(unit->weights_end - unit->weights_begin), packed.size() * 4);
  EXPECT_EQ(std::memcmp(unit->weights_begin, packed.data(), packed.size() * 4), 0);

  const float* ip3 = packed.data() + hardcode::arrayOffset(pose::kLayers, 4, 0);
  const std::vector<float> raw = weightgen::rawArray(pose::kSpec, 4, ArrayRole::FcWeights);
  // 64 inputs times a panel of 4 outputs gives 256 floats: 192 real weights and 64 zeros of
  // padding.
  EXPECT_EQ(hardcode::arraySpec(pose::kLayers[4], 0).floats, 256u);
  for (int k = 0; k < 64; ++k) {
    // Packing turns the order round to input first: for k = 5 and o = 2, packed slot 22 must hold
    // raw weight 133.
    for (int o = 0; o < 3; ++o) EXPECT_EQ(ip3[4 * k + o], raw[o * 64 + k]);
    EXPECT_EQ(ip3[4 * k + 3], 0.0f);
  }
  // Stored floats as the network's tables give them: 26,752 weights, 163 biases, 2 slopes.
  EXPECT_EQ(hardcode::storedFloats(pose::kLayers, 5, ArrayRole::Slope, hardcode::LayerKind::ReLU),
            2u);
}

}  // namespace

#include "equivalence.h"

namespace {

TEST(PoseNet, AgreesWithTheEngineAndWeightFormsAgree) {
  hctest::LoadedModel engine = hctest::engineModel(pose::kSpec, "pose", hctest::WeightForm::Raw);
  hctest::LoadedModel compiled = hctest::compiledModel("M_Align_CalcPose_Ann_106", "pose");
  ASSERT_TRUE(engine.model && compiled.model);
  // Batch comes first and channels second here, while net.shape takes the batch last. The last
  // shape moves the 212 values out of the channel dimension.
  const std::vector<std::vector<int>> shapes = {{1, 212, 1, 1}, {2, 212, 1, 1}, {1, 1, 1, 212}};
  for (const std::vector<int>& s : shapes) {
    SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << "x" << s[2] << "x" << s[3]);
    hctest::expectEquivalent(pose::kSpec, *engine.model, *compiled.model, s, 9, 2.0f);
  }
  // Half-exact weights: the packed and compressed entries give the engine the same bits.
  std::vector<float> input(212 * 2);
  hctest::fillGrid(input.data(), input.size(), 4);
  protector::ShadowBlob in(input.data(), {2, 212, 1, 1}, protector::BLOB_RESHAPE_SHAPE, false);
  // All three engines get the same setting 0, so the weight form is the only difference between
  // them and the outputs can be compared exactly.
  hctest::LoadedModel fixed = hctest::engineModel(pose::kSpec, "pose", hctest::WeightForm::Raw, 0);
  ASSERT_TRUE(fixed.model);
  const std::vector<float> ref = hctest::blobValues(fixed.model->RunWithBlob(in, nullptr, nullptr));
  // Two batch entries with three outputs each.
  ASSERT_EQ(ref.size(), 6u);
  for (hctest::WeightForm form : {hctest::WeightForm::Packed, hctest::WeightForm::Compressed}) {
    hctest::LoadedModel other = hctest::engineModel(pose::kSpec, "pose", form, 0);
    ASSERT_TRUE(other.model);
    EXPECT_EQ(hctest::blobValues(other.model->RunWithBlob(in, nullptr, nullptr)), ref);
  }
}

}  // namespace
